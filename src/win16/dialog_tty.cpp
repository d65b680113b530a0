// dialog_tty.cpp - dialogs and message boxes on the terminal: the terminal
// itself, the keys, drawing, the dialog's key loop, then the message box.
//
// The terminal is ncurses on /dev/tty, never standard input or output, which
// may be the printer. A character cell stands for 4 x 8 dialog units; every
// control takes the one row of cells through its middle. A dialog is drawn as
// its template lays it out, centred, the caption in its top border; the
// access letters are underlined, the control with the focus is in reverse
// video (the path field shows the cursor instead), and the button that Enter
// presses is marked << >>. Input in the terminal's locale becomes code page
// 1252; a character that 1252 lacks is refused with a beep.
//
// A signal that stops the program ends what is shown at once, as a terminal
// that went away would: the wait for a key is on the terminal and the stop
// descriptor together, and ncurses only reads what has come.
#include "dialog_tty.h"

#include "charset.h"
#include "sys.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <curses.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace win16::dialog {
namespace {

constexpr int kUnitsPerCellX = 4;
constexpr int kUnitsPerCellY = 8;
// An Escape with no key this soon after it is Escape alone; with one, the
// two are Alt and that key, as terminals send Alt+letter.
constexpr int kEscapeMs = 100;

// ---- the terminal ---------------------------------------------------------------

class Terminal {
public:
  Terminal() = default;
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  ~Terminal() {
    if (m_lpScreen) {
      endwin();
      delscreen(m_lpScreen);
    }
    if (m_lpTty)
      std::fclose(m_lpTty);
  }

  // False when there is no terminal or its type is unknown.
  bool open() {
    static std::once_flag s_locale;
    std::call_once(s_locale, [] { std::setlocale(LC_CTYPE, ""); });
    int fd = sys::g_sys.pfnOpen("/dev/tty", O_RDWR | O_NOCTTY, 0);
    if (fd < 0)
      return false;
    m_lpTty = fdopen(fd, "r+");
    if (!m_lpTty) {
      ::close(fd);
      return false;
    }
    m_lpScreen = newterm(nullptr, m_lpTty, m_lpTty);
    if (!m_lpScreen)
      return false;
    cbreak(); // Ctrl+C still interrupts
    noecho();
    set_escdelay(kEscapeMs);
    return true;
  }

  // Until the terminal has input, or a signal came that ncurses must see
  // (a new size); false when it has gone away or the program is to stop.
  bool awaitInput() const {
    int iReady = sys::pollOrStop(fileno(m_lpTty), POLLIN, -1);
    if (iReady < 0)
      return errno == EINTR;
    return (iReady & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

private:
  FILE *m_lpTty = nullptr;
  SCREEN *m_lpScreen = nullptr;
};

Terminal *s_lpInUse = nullptr;

// The terminal in use: the first dialog or message box that needs it opens it,
// what opens over that one shares it, and the opener closes it again. A
// program that is to stop opens none: nothing is shown at all.
class TerminalLease {
public:
  TerminalLease() {
    if (!s_lpInUse && !sys::stopRequested() && m_terminal.open())
      s_lpInUse = &m_terminal;
    m_bOpener = s_lpInUse == &m_terminal;
  }
  ~TerminalLease() {
    if (m_bOpener)
      s_lpInUse = nullptr;
  }
  TerminalLease(const TerminalLease &) = delete;
  TerminalLease &operator=(const TerminalLease &) = delete;
  bool ok() const { return s_lpInUse != nullptr; }

private:
  Terminal m_terminal;
  bool m_bOpener = false;
};

// ---- keys -----------------------------------------------------------------------

struct Key {
  enum Kind { Char, Alt, Function, Escape, Lost } kind;
  wint_t wc = 0; // the character (Char, Alt) or the KEY_ code (Function)

  bool is(wint_t wcChar) const { return kind == Char && wc == wcChar; }
  bool isFunction(wint_t uCode) const { return kind == Function && wc == uCode; }
  bool isEnter() const { return is('\n') || is('\r') || isFunction(KEY_ENTER); }
  bool isBackspace() const { return is(0x7F) || is(0x08) || isFunction(KEY_BACKSPACE); }
};

// Lost: the terminal has gone away or the program is to stop; no key comes.
// The window never waits (CentredWindow): a key that is not there yet is
// waited for in awaitInput, and a stop wins over keys typed ahead.
Key readKey(WINDOW *lpWin) {
  for (;;) {
    if (sys::stopRequested())
      return {Key::Lost};
    wint_t wc = 0;
    int rc = wget_wch(lpWin, &wc);
    if (rc == ERR) {
      if (!s_lpInUse->awaitInput())
        return {Key::Lost};
      continue;
    }
    if (rc == KEY_CODE_YES)
      return {Key::Function, wc};
    if (wc != 0x1B)
      return {Key::Char, wc};
    // ncurses has already waited kEscapeMs for what follows the Escape.
    rc = wget_wch(lpWin, &wc);
    if (rc == ERR)
      return {Key::Escape};
    if (rc == OK)
      return {Key::Alt, wc};
    // an Escape before a function key stands for neither
  }
}

// A typed character in code page 1252; none for what 1252 lacks and for controls.
std::optional<char> typedChar(wint_t wc) {
  if (wc < 0x20 || (wc >= 0x7F && wc < 0xA0))
    return std::nullopt;
  std::string sUtf8, s1252;
  charset::appendUtf8(sUtf8, static_cast<char32_t>(wc));
  if (!charset::utf8ToCp1252(sUtf8, s1252) || s1252.size() != 1)
    return std::nullopt;
  return s1252[0];
}

// ---- drawing --------------------------------------------------------------------

// Where a control lies in its dialog's window: the row through its middle,
// its first column and its width, the border counted.
struct Cells {
  int y, x, cx;
};

Cells cellsOf(const res::DialogItem &item) {
  int x0 = item.x / kUnitsPerCellX;
  int x1 = (item.x + item.cx) / kUnitsPerCellX;
  return {1 + (item.y + item.cy / 2) / kUnitsPerCellY, 1 + x0, std::max(1, x1 - x0)};
}

int cellsFor(int nUnits, int nPerCell) {
  return (nUnits + nPerCell - 1) / nPerCell;
}

void putChar(WINDOW *lpWin, char c, attr_t uAttr) {
  wchar_t awc[2] = {static_cast<wchar_t>(charset::cp1252ToUnicode(static_cast<uint8_t>(c))), 0};
  cchar_t cc;
  setcchar(&cc, awc, uAttr, 0, nullptr);
  wadd_wch(lpWin, &cc);
}

void putText(WINDOW *lpWin, int y, int x, std::string_view s, attr_t uAttr) {
  wmove(lpWin, y, x);
  for (char c : s)
    putChar(lpWin, c, uAttr);
}

size_t labelCells(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i++, n++)
    if (s[i] == '&' && i + 1 < s.size())
      i++;
  return n;
}

// A control's text with its access letter underlined ("&&" is one '&'), in
// at most cx cells.
void putLabel(WINDOW *lpWin, int y, int x, int cx, std::string_view s, attr_t uAttr) {
  wmove(lpWin, y, x);
  for (size_t i = 0; i < s.size() && cx > 0; i++, cx--) {
    attr_t u = uAttr;
    if (s[i] == '&' && i + 1 < s.size() && s[++i] != '&')
      u |= A_UNDERLINE;
    putChar(lpWin, s[i], u);
  }
}

void drawFrame(WINDOW *lpWin, std::string_view sCaption) {
  werase(lpWin);
  box(lpWin, 0, 0);
  if (sCaption.empty())
    return;
  int cx = getmaxx(lpWin);
  std::string s =
      " " + std::string(sCaption.substr(0, static_cast<size_t>(std::max(0, cx - 4)))) + " ";
  putText(lpWin, 0, (cx - static_cast<int>(s.size())) / 2, s, A_REVERSE);
}

void drawButton(WINDOW *lpWin, Cells at, std::string_view sLabel, bool bFocus, bool bDefault) {
  attr_t uAttr = bFocus ? A_REVERSE : A_NORMAL;
  std::string sEdges = bDefault ? "<<>>" : "<>";
  size_t cEdge = sEdges.size() / 2;
  putText(lpWin, at.y, at.x, std::string(static_cast<size_t>(at.cx), ' '), uAttr);
  putText(lpWin, at.y, at.x, sEdges.substr(0, cEdge), uAttr);
  putText(lpWin, at.y, at.x + at.cx - static_cast<int>(cEdge), sEdges.substr(cEdge), uAttr);
  int cLabel = static_cast<int>(labelCells(sLabel));
  putLabel(lpWin, at.y, at.x + std::max(0, (at.cx - cLabel) / 2), at.cx, sLabel, uAttr);
}

// The field scrolls as far as the caret needs and no further; returns the
// caret's column.
int drawEdit(WINDOW *lpWin, Cells at, const Control &control) {
  auto cInner = static_cast<size_t>(std::max(1, at.cx - 2));
  size_t iFirst = control.iCaret >= cInner ? control.iCaret - cInner + 1 : 0;
  std::string sShown = control.sText.substr(std::min(iFirst, control.sText.size()), cInner);
  sShown.resize(cInner, ' ');
  putText(lpWin, at.y, at.x, "[", A_NORMAL);
  putText(lpWin, at.y, at.x + 1, sShown, A_UNDERLINE);
  putText(lpWin, at.y, at.x + 1 + static_cast<int>(cInner), "]", A_NORMAL);
  return at.x + 1 + static_cast<int>(control.iCaret - iFirst);
}

// A window of the size given, centred on the terminal; none when the terminal
// is too small for it.
class CentredWindow {
public:
  CentredWindow(int cy, int cx) : m_cy(cy), m_cx(cx) {
    if (cy <= LINES && cx <= COLS)
      m_lpWin = newwin(cy, cx, (LINES - cy) / 2, (COLS - cx) / 2);
    if (m_lpWin) {
      keypad(m_lpWin, TRUE);
      nodelay(m_lpWin, TRUE); // readKey waits, on the stop descriptor too
    }
  }
  ~CentredWindow() {
    if (m_lpWin)
      delwin(m_lpWin);
  }
  CentredWindow(const CentredWindow &) = delete;
  CentredWindow &operator=(const CentredWindow &) = delete;

  WINDOW *get() const { return m_lpWin; }
  int cy() const { return m_cy; }
  int cx() const { return m_cx; }
  // A terminal made smaller than the window keeps it where it was.
  void recentre() {
    mvwin(m_lpWin, std::max(0, (LINES - m_cy) / 2), std::max(0, (COLS - m_cx) / 2));
  }
  // Alone, whatever was drawn outside the window is cleared (a message box
  // that was over it); else it goes over what is there.
  void show(bool bAlone) {
    if (bAlone) {
      touchwin(stdscr);
      wnoutrefresh(stdscr);
    }
    touchwin(m_lpWin);
    wnoutrefresh(m_lpWin);
    doupdate();
  }

private:
  int m_cy, m_cx;
  WINDOW *m_lpWin = nullptr;
};

// ---- the dialog -----------------------------------------------------------------

class DialogView {
public:
  explicit DialogView(Dialog &dialog)
      : m_dialog(dialog), m_win(cellsFor(dialog.tmpl().cy, kUnitsPerCellY) + 2,
                                cellsFor(dialog.tmpl().cx, kUnitsPerCellX) + 2) {}

  bool fits() const { return m_win.get() != nullptr; }
  std::string tooSmall() const {
    return "scsxt: the terminal has " + std::to_string(COLS) + "x" + std::to_string(LINES) +
           " cells, too few for the dialog's " + std::to_string(m_win.cx()) + "x" +
           std::to_string(m_win.cy()) + "\n";
  }

  // Until the procedure ends the dialog; -1 when the terminal goes away or
  // the program is to stop first.
  int16_t run() {
    m_dialog.init();
    while (!m_dialog.ended()) {
      draw();
      Key key = readKey(m_win.get());
      if (key.kind == Key::Lost)
        return -1;
      if (key.isFunction(KEY_RESIZE))
        m_win.recentre();
      else
        handle(key);
    }
    return m_dialog.result();
  }

private:
  void draw() {
    WINDOW *lpWin = m_win.get();
    bool bCaption = (m_dialog.tmpl().uStyle & res::WS_CAPTION) == res::WS_CAPTION;
    drawFrame(lpWin, bCaption ? m_dialog.tmpl().sCaption : "");
    Control *lpFocus = m_dialog.focus();
    Control *lpDefault = m_dialog.defaultButton();
    int yCaret = 0, xCaret = 0;
    for (Control &control : m_dialog.controls()) {
      Cells at = cellsOf(control.item);
      bool bFocus = &control == lpFocus;
      int xFocus = at.x;
      if (control.isEdit()) {
        xFocus = drawEdit(lpWin, at, control);
      } else if (control.isCheckBox()) {
        putText(lpWin, at.y, at.x, control.uCheck != 0 ? "[X] " : "[ ] ", A_NORMAL);
        putLabel(lpWin, at.y, at.x + 4, at.cx - 4, control.sText, bFocus ? A_REVERSE : A_NORMAL);
      } else if (control.isPushButton()) {
        drawButton(lpWin, at, control.sText, bFocus, &control == lpDefault);
      } else {
        putLabel(lpWin, at.y, at.x, at.cx, control.sText, A_NORMAL);
      }
      if (bFocus) {
        yCaret = at.y;
        xCaret = xFocus;
      }
    }
    curs_set(lpFocus && lpFocus->isEdit() ? 1 : 0);
    wmove(lpWin, yCaret, xCaret);
    m_win.show(true);
  }

  void handle(const Key &key) {
    Control *lpFocus = m_dialog.focus();
    if (key.kind == Key::Escape) {
      m_dialog.command(IDCANCEL);
    } else if (key.kind == Key::Alt) {
      std::optional<char> c = typedChar(key.wc);
      if (!c || !m_dialog.accessKey(*c))
        beep();
    } else if (key.isEnter()) {
      if (Control *lpButton = m_dialog.defaultButton())
        m_dialog.click(*lpButton);
      else
        m_dialog.command(IDOK);
    } else if (key.is('\t') || key.isFunction(KEY_BTAB)) {
      m_dialog.moveFocus(key.is('\t') ? 1 : -1);
    } else if (lpFocus && lpFocus->isEdit()) {
      edit(*lpFocus, key);
    } else if (lpFocus && key.is(' ') && (lpFocus->isCheckBox() || lpFocus->isPushButton())) {
      m_dialog.click(*lpFocus);
    }
  }

  // One line, with no limit of its own: the limit is the reader's.
  static void edit(Control &control, const Key &key) {
    std::string &s = control.sText;
    size_t &i = control.iCaret;
    if (key.isBackspace()) {
      if (i > 0)
        s.erase(--i, 1);
    } else if (key.isFunction(KEY_DC)) {
      if (i < s.size())
        s.erase(i, 1);
    } else if (key.isFunction(KEY_HOME) || key.isFunction(KEY_END)) {
      i = key.isFunction(KEY_HOME) ? 0 : s.size();
    } else if (key.isFunction(KEY_LEFT)) {
      i = i > 0 ? i - 1 : 0;
    } else if (key.isFunction(KEY_RIGHT)) {
      i = std::min(i + 1, s.size());
    } else if (key.kind == Key::Char) {
      std::optional<char> c = typedChar(key.wc);
      if (c)
        s.insert(i++, 1, *c);
      else
        beep();
    }
  }

  Dialog &m_dialog;
  CentredWindow m_win;
};

// ---- the message box ------------------------------------------------------------

// The text in lines of at most cxMax cells, broken at blanks where it can be.
std::vector<std::string> wrap(std::string_view sText, size_t cxMax) {
  std::vector<std::string> aLines(1);
  for (char c : sText) {
    std::string &sLine = aLines.back();
    if (c == '\n' || (c == ' ' && sLine.size() >= cxMax)) {
      aLines.emplace_back();
    } else if (sLine.size() < cxMax) {
      sLine += c;
    } else {
      size_t iBlank = sLine.rfind(' ');
      std::string sRest = iBlank == std::string::npos ? "" : sLine.substr(iBlank + 1);
      sLine.resize(std::min(iBlank, sLine.size()));
      aLines.push_back(sRest + c);
    }
  }
  return aLines;
}

} // namespace

int16_t runOnTerminal(Dialog &dialog) {
  std::string sTooSmall;
  {
    TerminalLease lease;
    if (!lease.ok())
      return -1;
    DialogView view(dialog);
    if (view.fits())
      return view.run();
    sTooSmall = view.tooSmall();
  }
  std::fputs(sTooSmall.c_str(), stderr); // once the terminal is itself again
  return -1;
}

// The box: the caption in its border, the text, one blank row either side,
// and its only button, OK, which has the focus.
bool messageBoxOnTerminal(std::string_view sCaption, std::string_view sText) {
  TerminalLease lease;
  if (!lease.ok())
    return false;
  constexpr int kButtonCells = 10;
  std::vector<std::string> aLines = wrap(sText, static_cast<size_t>(std::max(1, COLS - 6)));
  size_t cxText = sCaption.size() + 2;
  for (const std::string &s : aLines)
    cxText = std::max(cxText, s.size());
  int cx = std::max(static_cast<int>(cxText), kButtonCells) + 4;
  CentredWindow win(static_cast<int>(aLines.size()) + 5, cx);
  if (!win.get())
    return false;
  for (;;) {
    drawFrame(win.get(), sCaption);
    for (size_t i = 0; i < aLines.size(); i++)
      putText(win.get(), 2 + static_cast<int>(i), 2, aLines[i], A_NORMAL);
    Cells at{static_cast<int>(aLines.size()) + 3, (cx - kButtonCells) / 2, kButtonCells};
    drawButton(win.get(), at, "OK", true, true);
    curs_set(0);
    win.show(false);
    Key key = readKey(win.get());
    if (key.isFunction(KEY_RESIZE))
      win.recentre();
    else if (key.isEnter() || key.is(' ') || key.kind == Key::Escape || key.kind == Key::Lost)
      return true;
  }
}

} // namespace win16::dialog
