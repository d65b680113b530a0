// resfmt.h - the layout of a module's resources, as the resource compiler
// writes them into the section ".scsxt.rc" of the module file and the loader
// reads them back.
//
// The section is a run of records, each: the type (16 bits), the number (16
// bits), the size of the data (32 bits), all little-endian, then the data.
//
// Contents: the record types, the style bits a dialog template uses and their
// names, and a dialog template's layout with its writer and reader (side by
// side, so that they cannot drift apart). The loader's lookup of one record is
// in loader.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace win16::res {

constexpr const char *kSection = ".scsxt.rc";
constexpr uint16_t kTypeDescription = 0xFFFF; // the module description text, number 0
constexpr uint16_t kTypeDialog = 5;           // a dialog template

constexpr uint32_t kHeaderSize = 8;

// ---- styles ---------------------------------------------------------------------

constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t DS_SETFONT = 0x40; // the template names a font
constexpr uint32_t ES_LEFT = 0;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t SS_LEFT = 0;
constexpr uint32_t BS_PUSHBUTTON = 0;
constexpr uint32_t BS_DEFPUSHBUTTON = 1;
constexpr uint32_t BS_AUTOCHECKBOX = 3;
constexpr uint32_t BS_TYPEMASK = 0x0F; // a button's kind, in the low bits of its style

struct StyleName {
  const char *szName;
  uint32_t uValue;
};

// The names a resource script may use.
inline constexpr StyleName kStyleNames[] = {
    {"WS_POPUP", WS_POPUP},
    {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"DS_MODALFRAME", DS_MODALFRAME},
    {"DS_SETFONT", DS_SETFONT},
    {"ES_LEFT", ES_LEFT},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"SS_LEFT", SS_LEFT},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
};

// ---- dialog templates -----------------------------------------------------------
//
// A dialog template, type kTypeDialog, numbered as the script numbers it; all
// numbers little-endian, texts in code page 1252, each ended by a NUL:
//
//   32  style                 WS_ and DS_ bits
//   16  x, y, cx, cy          signed; the client area, in dialog units
//   16  point size            0 without a font
//   16  number of controls
//       caption, font face    two texts
//   then for each control, in tab order:
//   32  style
//   16  x, y, cx, cy          signed, dialog units, from the client area's corner
//   16  id                    signed; -1 for a control that is never asked for
//    8  class                 kClassButton, kClassEdit or kClassStatic
//       text
//
// There is no menu and no window class of the dialog's own: the dialog manager
// knows only the standard dialog.

constexpr uint8_t kClassButton = 0x80;
constexpr uint8_t kClassEdit = 0x81;
constexpr uint8_t kClassStatic = 0x82;

struct DialogItem {
  uint32_t uStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int16_t nId = 0;
  uint8_t uClass = 0;
  std::string sText;
};

struct DialogTemplate {
  uint32_t uStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t uPointSize = 0;
  std::string sCaption, sFace;
  std::vector<DialogItem> aItems;
};

namespace detail {

inline void put(std::string &s, uint32_t u, int cBytes) {
  for (int i = 0; i < cBytes; i++)
    s += static_cast<char>(u >> (8 * i));
}

inline void put16(std::string &s, int16_t n) {
  put(s, static_cast<uint16_t>(n), 2);
}

inline void putText(std::string &s, const std::string &sText) {
  s += sText;
  s += '\0';
}

// Reads from a record, failing once for good when the record is too short.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> a) : m_a(a) {}
  uint32_t get(int cBytes) {
    uint32_t u = 0;
    for (int i = 0; i < cBytes; i++)
      u |= static_cast<uint32_t>(byte()) << (8 * i);
    return u;
  }
  int16_t get16() { return static_cast<int16_t>(get(2)); }
  std::string text() {
    std::string s;
    for (uint8_t b; (b = byte()) != 0;)
      s += static_cast<char>(b);
    return s;
  }
  bool ok() const { return m_bOk; }
  bool atEnd() const { return m_i == m_a.size(); }

private:
  uint8_t byte() {
    if (m_i < m_a.size())
      return m_a[m_i++];
    m_bOk = false;
    return 0;
  }
  std::span<const uint8_t> m_a;
  size_t m_i = 0;
  bool m_bOk = true;
};

} // namespace detail

inline std::string encodeDialog(const DialogTemplate &t) {
  std::string s;
  detail::put(s, t.uStyle, 4);
  for (int16_t n : {t.x, t.y, t.cx, t.cy})
    detail::put16(s, n);
  detail::put(s, t.uPointSize, 2);
  detail::put(s, static_cast<uint32_t>(t.aItems.size()), 2);
  detail::putText(s, t.sCaption);
  detail::putText(s, t.sFace);
  for (const DialogItem &item : t.aItems) {
    detail::put(s, item.uStyle, 4);
    for (int16_t n : {item.x, item.y, item.cx, item.cy, item.nId})
      detail::put16(s, n);
    detail::put(s, item.uClass, 1);
    detail::putText(s, item.sText);
  }
  return s;
}

// Empty for a record that is too short, too long or has a class it does not know.
inline std::optional<DialogTemplate> decodeDialog(std::span<const uint8_t> a) {
  detail::Reader r(a);
  DialogTemplate t;
  t.uStyle = r.get(4);
  for (int16_t *pn : {&t.x, &t.y, &t.cx, &t.cy})
    *pn = r.get16();
  t.uPointSize = static_cast<uint16_t>(r.get(2));
  uint32_t cItems = r.get(2);
  t.sCaption = r.text();
  t.sFace = r.text();
  for (uint32_t i = 0; i < cItems && r.ok(); i++) {
    DialogItem item;
    item.uStyle = r.get(4);
    for (int16_t *pn : {&item.x, &item.y, &item.cx, &item.cy, &item.nId})
      *pn = r.get16();
    item.uClass = static_cast<uint8_t>(r.get(1));
    item.sText = r.text();
    if (item.uClass < kClassButton || item.uClass > kClassStatic)
      return std::nullopt;
    t.aItems.push_back(std::move(item));
  }
  if (!r.ok() || !r.atEnd())
    return std::nullopt;
  return t;
}

} // namespace win16::res
