// rcc.cpp - the resource compiler: turns the module's resource script into the
// records that the loader reads from the module file (see win16/resfmt.h).
//
// The script, one statement a line; blank lines and lines that start with //
// are ignored:
//
//   DESCRIPTION "text"         the module description
//   N DIALOG x, y, cx, cy      dialog template N, its client area's place and
//                              size in dialog units; then, in any order and
//   STYLE name | name ...      each once, its style (required),
//   CAPTION "text"             its caption
//   FONT points, "face"        and its font; then its controls in tab order:
//   BEGIN
//   CONTROL "text", id, class, style, x, y, cx, cy
//   ...
//   END
//
// Numbers are decimal or 0x hexadecimal, with an optional minus sign, and fit
// 16 bits. A class is "Button", "Edit" or "Static", in any case. A style is
// names of win16/resfmt.h joined by | and stands as written: nothing is
// implied, so FONT comes with DS_SETFONT and each control names WS_CHILD and
// WS_VISIBLE itself. In a text "" stands for one quote; texts are taken byte
// for byte (code page 1252).
//
// Contents: the lexer, a statement's reader, the two statements, main.
// Errors name the script and line and make the build fail.
#include "resfmt.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

namespace res = win16::res;

struct ScriptError {
  int iLine;
  std::string sWhat;
};

// ---- the lexer ------------------------------------------------------------------

struct Token {
  char cKind; // 'w' a word or number, '"' a text, ',' or '|'
  std::string s;
};

// A quoted text from sLine[i], which holds the opening quote; i ends past the
// closing one.
std::string quotedText(const std::string &sLine, size_t &i, int iLine) {
  std::string s;
  for (i++; i < sLine.size(); i++) {
    if (sLine[i] == '"') {
      if (i + 1 >= sLine.size() || sLine[i + 1] != '"') {
        i++;
        return s;
      }
      i++;
    }
    s += sLine[i];
  }
  throw ScriptError{iLine, "a text without its closing quote"};
}

std::vector<Token> tokens(const std::string &sLine, int iLine) {
  std::vector<Token> a;
  for (size_t i = 0; i < sLine.size();) {
    char c = sLine[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
    } else if (c == ',' || c == '|') {
      a.push_back({c, std::string(1, c)});
      i++;
    } else if (c == '"') {
      a.push_back({'"', quotedText(sLine, i, iLine)});
    } else {
      size_t iEnd = sLine.find_first_of(" \t\r,|\"", i);
      iEnd = iEnd == std::string::npos ? sLine.size() : iEnd;
      a.push_back({'w', sLine.substr(i, iEnd - i)});
      i = iEnd;
    }
  }
  return a;
}

// ---- one statement --------------------------------------------------------------

// A statement's tokens, taken in order; whatever does not fit is an error of
// its line.
class Statement {
public:
  Statement(std::vector<Token> a, int iLine) : m_a(std::move(a)), m_iLine(iLine) {}

  int line() const { return m_iLine; }
  bool peekWord(const char *sz) const {
    return m_i < m_a.size() && m_a[m_i].cKind == 'w' && m_a[m_i].s == sz;
  }
  [[noreturn]] void fail(const std::string &sWhat) const { throw ScriptError{m_iLine, sWhat}; }

  std::string word(const char *szWhat) { return take('w', szWhat).s; }
  std::string text(const char *szWhat) { return take('"', szWhat).s; }
  void comma() { take(',', "a comma"); }
  void end() {
    if (m_i < m_a.size())
      fail("unexpected \"" + m_a[m_i].s + "\" at the end");
  }

  int16_t number(const char *szWhat) {
    std::string s = word(szWhat);
    char *lpEnd = nullptr;
    errno = 0;
    long n = std::strtol(s.c_str(), &lpEnd, 0);
    if (*lpEnd != '\0' || errno != 0 || n < INT16_MIN || n > UINT16_MAX)
      fail(std::string("expected ") + szWhat + ", not \"" + s + "\"");
    return static_cast<int16_t>(n);
  }

  // Numbers separated by commas, as many as the list of targets.
  void numbers(std::initializer_list<std::pair<int16_t *, const char *>> aTargets) {
    bool bFirst = true;
    for (auto [pn, szWhat] : aTargets) {
      if (!bFirst)
        comma();
      *pn = number(szWhat);
      bFirst = false;
    }
  }

  uint32_t style() {
    uint32_t u = styleName(word("a style"));
    while (m_i < m_a.size() && m_a[m_i].cKind == '|') {
      m_i++;
      u |= styleName(word("a style"));
    }
    return u;
  }

private:
  const Token &take(char cKind, const char *szWhat) {
    if (m_i >= m_a.size() || m_a[m_i].cKind != cKind)
      fail(std::string("expected ") + szWhat +
           (m_i < m_a.size() ? ", not \"" + m_a[m_i].s + "\"" : " at the end"));
    return m_a[m_i++];
  }
  uint32_t styleName(const std::string &s) const {
    for (const res::StyleName &style : res::kStyleNames)
      if (s == style.szName)
        return style.uValue;
    fail("unknown style \"" + s + "\"");
  }

  std::vector<Token> m_a;
  size_t m_i = 0;
  int m_iLine;
};

// The script's statements, one a line.
class Script {
public:
  explicit Script(std::istream &in) : m_in(in) {}
  // The next statement; false at the end of the script.
  bool next(std::vector<Token> &a) {
    for (std::string sLine; std::getline(m_in, sLine);) {
      m_iLine++;
      a = tokens(sLine, m_iLine);
      if (!a.empty() && !(a[0].cKind == 'w' && a[0].s.rfind("//", 0) == 0))
        return true;
    }
    return false;
  }
  int line() const { return m_iLine; }

private:
  std::istream &m_in;
  int m_iLine = 0;
};

// ---- the statements -------------------------------------------------------------

void putRecord(std::vector<uint8_t> &aOut, uint16_t uType, uint16_t uId, const std::string &sData) {
  auto cb = static_cast<uint32_t>(sData.size());
  uint8_t aHeader[res::kHeaderSize] = {
      static_cast<uint8_t>(uType),    static_cast<uint8_t>(uType >> 8),
      static_cast<uint8_t>(uId),      static_cast<uint8_t>(uId >> 8),
      static_cast<uint8_t>(cb),       static_cast<uint8_t>(cb >> 8),
      static_cast<uint8_t>(cb >> 16), static_cast<uint8_t>(cb >> 24)};
  aOut.insert(aOut.end(), aHeader, aHeader + sizeof aHeader);
  aOut.insert(aOut.end(), sData.begin(), sData.end());
}

uint8_t controlClass(Statement &st) {
  std::string s = st.text("a class");
  for (auto [szName, uClass] : {std::pair{"Button", res::kClassButton},
                                {"Edit", res::kClassEdit},
                                {"Static", res::kClassStatic}})
    if (strcasecmp(s.c_str(), szName) == 0)
      return uClass;
  st.fail("unknown class \"" + s + "\"");
}

res::DialogItem control(Statement &st) {
  res::DialogItem item;
  item.sText = st.text("the control's text");
  st.comma();
  item.nId = st.number("an id");
  st.comma();
  item.uClass = controlClass(st);
  st.comma();
  item.uStyle = st.style();
  st.comma();
  st.numbers({{&item.x, "x"}, {&item.y, "y"}, {&item.cx, "a width"}, {&item.cy, "a height"}});
  st.end();
  return item;
}

// The statements between DIALOG and BEGIN; false when one was not BEGIN.
bool dialogOption(Statement &st, const std::string &sWord, res::DialogTemplate &t) {
  if (sWord == "STYLE") {
    t.uStyle = st.style();
  } else if (sWord == "CAPTION") {
    t.sCaption = st.text("the caption");
  } else if (sWord == "FONT") {
    t.uPointSize = static_cast<uint16_t>(st.number("a point size"));
    st.comma();
    t.sFace = st.text("a font name");
  } else {
    return false;
  }
  st.end();
  return true;
}

// From the DIALOG statement (st) to its END.
std::string dialog(Script &script, Statement &st) {
  res::DialogTemplate t;
  st.numbers({{&t.x, "x"}, {&t.y, "y"}, {&t.cx, "a width"}, {&t.cy, "a height"}});
  st.end();
  std::set<std::string> setSeen;
  bool bInBody = false;
  for (std::vector<Token> a; script.next(a);) {
    Statement line(a, script.line());
    std::string sWord = line.word("a statement");
    if (bInBody && sWord == "END") {
      line.end();
      if (!setSeen.count("STYLE"))
        st.fail("the dialog has no STYLE");
      if (setSeen.count("FONT") != ((t.uStyle & res::DS_SETFONT) != 0))
        st.fail("FONT and DS_SETFONT go together");
      return res::encodeDialog(t);
    }
    if (bInBody && sWord == "CONTROL") {
      t.aItems.push_back(control(line));
    } else if (!bInBody && sWord == "BEGIN") {
      line.end();
      bInBody = true;
    } else if (bInBody || !dialogOption(line, sWord, t)) {
      line.fail("unexpected \"" + sWord + "\" in a dialog");
    } else if (!setSeen.insert(sWord).second) {
      line.fail(sWord + " given twice");
    }
  }
  st.fail("the dialog has no END");
}

std::vector<uint8_t> compile(Script &script) {
  std::vector<uint8_t> aOut;
  std::set<std::pair<uint16_t, uint16_t>> setDone;
  for (std::vector<Token> a; script.next(a);) {
    Statement st(a, script.line());
    uint16_t uType = res::kTypeDescription, uId = 0;
    std::string sData;
    if (st.peekWord("DESCRIPTION")) {
      st.word("DESCRIPTION");
      sData = st.text("the description");
      st.end();
    } else {
      uId = static_cast<uint16_t>(st.number("DESCRIPTION or a resource's number"));
      if (st.word("DIALOG") != "DIALOG")
        st.fail("expected DIALOG after the resource's number");
      uType = res::kTypeDialog;
      sData = dialog(script, st);
    }
    if (!setDone.insert({uType, uId}).second)
      st.fail("resource " + std::to_string(uId) + " of this type is defined twice");
    putRecord(aOut, uType, uId, sData);
  }
  return aOut;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: scsxt-rcc SCRIPT.rc OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<uint8_t> aOut;
  try {
    Script script(in);
    aOut = compile(script);
  } catch (const ScriptError &e) {
    std::cerr << argv[1] << ":" << e.iLine << ": " << e.sWhat << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char *>(aOut.data()), static_cast<std::streamsize>(aOut.size()));
  return out ? 0 : 1;
}
