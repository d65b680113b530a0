// ds3270.cpp - the 3270 data stream printer buffer: commands, the WCC,
// orders and structured fields into the buffer; the buffer printed as a 3287
// prints it, formatted (lines of 40, 64 or 80 positions) or unformatted (the
// format controls in the data decide); the query replies of a printer.
#include "ds3270.h"
#include "trace_lines.h"

#include "scscodes.h"

#include <algorithm>
#include <string_view>

namespace host {

namespace {

enum : uint8_t { // commands as SNA sends them; a local (channel) code is taken as these
  kWrite = 0xF1,
  kEraseWrite = 0xF5,
  kEraseWriteAlternate = 0x7E,
  kEraseAllUnprotected = 0x6F,
  kWriteStructuredField = 0xF3,
  kReadBuffer = 0xF2,
  kReadModified = 0xF6,
  kReadModifiedAll = 0x6E,
  kNop = 0x03, // channel only
};
enum : uint8_t {    // orders
  kOrderSf = 0x1D,  // start field: attribute
  kOrderSfe = 0x29, // start field extended: count, then (type, value) pairs
  kOrderSba = 0x11, // set buffer address: address
  kOrderSa = 0x28,  // set attribute: type, value
  kOrderMf = 0x2C,  // modify field: count, then pairs
  kOrderIc = 0x13,  // insert cursor
  kOrderPt = 0x05,  // program tab
  kOrderRa = 0x3C,  // repeat to address: address, character (GE and one)
  kOrderEua = 0x12, // erase unprotected to address: address
  kOrderGe = 0x08,  // graphic escape: one character of the alternate set
};
enum : uint8_t { // data bytes with a meaning in the printer's buffer
  kNul = 0x00,
  kFf = 0x0C,
  kCr = 0x0D,
  kNl = 0x15,
  kEm = 0x19,
};
enum : uint8_t {         // the WCC
  kWccLineLength = 0x30, // 00 unformatted, 10 40, 20 64, 30 80 positions
  kWccStartPrint = 0x08,
};
enum : uint8_t { // the field attribute
  kAttrProtected = 0x20,
  kAttrDisplay = 0x0C, // 0C: not displayed, not printed
};
constexpr uint8_t kAttrTypeField = 0xC0; // the pair of SFE and MF that is the field attribute
constexpr uint8_t kFirstGraphic = 0x40;
constexpr uint8_t kAlternateGraphic = '?'; // the alternate set has no code page 1252 counterpart

enum : uint8_t { // structured fields
  kSfReadPartition = 0x01,
  kSfOutbound3270Ds = 0x40,
};
enum : uint8_t {
  kPartitionQueries = 0xFF, // the partition ID of Read Partition's queries
  kQuery = 0x02,
  kQueryList = 0x03,
};
enum : uint8_t { // query replies
  kAidQueryReply = 0x88,
  kQueryReply = 0x81,
  kQrSummary = 0x80,
  kQrUsableArea = 0x81,
  kQrCharacterSets = 0x85,
  kQrReplyModes = 0x88,
  kQrImplicitPartition = 0xA6,
};

uint8_t snaCommand(uint8_t c) {
  switch (c) {
  case 0x01:
    return kWrite;
  case 0x05:
    return kEraseWrite;
  case 0x0D:
    return kEraseWriteAlternate;
  case 0x0F:
    return kEraseAllUnprotected;
  case 0x11:
    return kWriteStructuredField;
  case 0x02:
    return kReadBuffer;
  case 0x06:
    return kReadModified;
  case 0x0E:
    return kReadModifiedAll;
  default:
    return c;
  }
}

// The orders and their names; a byte that is none of them is data.
struct Order {
  uint8_t uCode;
  const char *szName;
};
constexpr Order kOrders[] = {
    {kOrderSf, "SF"}, {kOrderSfe, "SFE"}, {kOrderSba, "SBA"}, {kOrderSa, "SA"},   {kOrderMf, "MF"},
    {kOrderIc, "IC"}, {kOrderPt, "PT"},   {kOrderRa, "RA"},   {kOrderEua, "EUA"}, {kOrderGe, "GE"}};

std::string_view orderName(uint8_t c) {
  for (const Order &order : kOrders)
    if (order.uCode == c)
      return order.szName;
  return {};
}

// A structured field's length, counting itself; 0 stands for the cbLeft bytes
// left in the record.
size_t fieldLength(const uint8_t *lp, size_t cbLeft) {
  size_t cb = size_t{lp[0]} << 8 | lp[1];
  return cb == 0 ? cbLeft : cb;
}

bool isHidden(uint8_t uAttribute) {
  return (uAttribute & kAttrDisplay) == kAttrDisplay;
}

void append16(std::string &s, unsigned u) {
  s += static_cast<char>(u >> 8 & 0xFF);
  s += static_cast<char>(u & 0xFF);
}

// A query reply: its length (counting itself), 81, the code, the rest.
void appendReply(std::string &s, uint8_t uCode, const std::string &sBody) {
  append16(s, 4 + static_cast<unsigned>(sBody.size()));
  s += static_cast<char>(kQueryReply);
  s += static_cast<char>(uCode);
  s += sBody;
}

// The graphic character set of the host code page: 695 for the euro pages
// (1140 to 1149), else 697.
unsigned characterSetOf(unsigned uCodePage) {
  return uCodePage >= 1140 && uCodePage <= 1149 ? 695 : 697;
}

} // namespace

// The bytes of one record, with where each lies in it.
class Ds3270Buffer::Reader {
public:
  Reader(const uint8_t *lpRecord, const uint8_t *lp, const uint8_t *lpEnd)
      : m_lpRecord(lpRecord), m_lp(lp), m_lpEnd(lpEnd) {}
  bool empty() const { return m_lp == m_lpEnd; }
  size_t left() const { return static_cast<size_t>(m_lpEnd - m_lp); }
  uint8_t take() { return *m_lp++; }
  const uint8_t *here() const { return m_lp; }
  void skip(size_t cb) { m_lp += cb; }
  size_t offset() const { return static_cast<size_t>(m_lp - m_lpRecord); }
  Reader part(size_t cb) const { return {m_lpRecord, m_lp, m_lp + cb}; }

private:
  const uint8_t *m_lpRecord;
  const uint8_t *m_lp;
  const uint8_t *m_lpEnd;
};

namespace {

void fail(Ds3270Answer &answer, Ds3270Answer::Outcome outcome, size_t uOffset,
          const std::string &sWhat) {
  answer.outcome = outcome;
  answer.sProblem =
      "byte " + std::to_string(uOffset) + " of a 3270 record: " + sWhat + "; the rest is dropped";
}

} // namespace

std::unique_ptr<Ds3270Buffer> Ds3270Buffer::create(const Ds3270Settings &options, EventSink &sink,
                                                   std::string &sError) {
  std::unique_ptr<Ds3270Buffer> lpBuffer(new Ds3270Buffer(options, sink));
  if (!buildCodePageTable(options.uCodePage, lpBuffer->m_aTable, sError))
    lpBuffer.reset();
  return lpBuffer;
}

Ds3270Buffer::Ds3270Buffer(const Ds3270Settings &options, EventSink &sink)
    : m_options(options), m_sink(sink), m_aCells(kMaxPositions, Cell{Kind::Null, 0}) {
  m_options.uMpp = std::clamp<uint16_t>(m_options.uMpp, 1, kMaxMpp);
}

void Ds3270Buffer::step(const std::string &sStep) const {
  m_sink.onStep("3270 " + sStep);
}

// ---- the BIND's presentation space ---------------------------------------------------

void Ds3270Buffer::bind(const uint8_t *lpBind, size_t cb) {
  constexpr size_t kLuType = 14, kRows = 20, kSizeFlag = 24;
  Size standard{24, 80};
  m_default = m_alternate = standard;
  uint8_t uLuType = cb > kLuType ? lpBind[kLuType] & 0x7F : 0;
  if (cb > kSizeFlag && (uLuType == 0x02 || uLuType == 0x03)) {
    Size given{lpBind[kRows], lpBind[kRows + 1]};
    Size alternate{lpBind[kRows + 2], lpBind[kRows + 3]};
    switch (lpBind[kSizeFlag]) {
    case 0x03: // the alternate is the device's largest
      m_alternate = {27, 132};
      break;
    case 0x7E:
      m_default = m_alternate = given;
      break;
    case 0x7F:
      m_default = given;
      m_alternate = alternate;
      break;
    default:
      break;
    }
  }
  for (Size *lpSize : {&m_default, &m_alternate}) {
    unsigned uPositions = unsigned{lpSize->uRows} * lpSize->uCols;
    if (uPositions == 0 || uPositions > kMaxPositions)
      *lpSize = standard;
  }
  if (!m_bUnprinted)
    erase(m_default.positions());
}

// ---- records -----------------------------------------------------------------------

bool Ds3270Buffer::writes(const uint8_t *lpRecord, size_t cb) {
  if (cb == 0)
    return false;
  switch (snaCommand(lpRecord[0])) {
  case kWrite:
  case kEraseWrite:
  case kEraseWriteAlternate:
  case kEraseAllUnprotected:
    return true;
  case kWriteStructuredField:
    for (size_t i = 1; i + 3 <= cb;) {
      size_t cbField = fieldLength(lpRecord + i, cb - i);
      if (lpRecord[i + 2] == kSfOutbound3270Ds)
        return true;
      if (cbField < 3)
        return false;
      i += cbField;
    }
    return false;
  default:
    return false;
  }
}

Ds3270Answer Ds3270Buffer::record(const uint8_t *lpRecord, size_t cb) {
  Ds3270Answer answer;
  Reader in(lpRecord, lpRecord, lpRecord + cb);
  if (!in.empty())
    command(in, answer, false);
  return answer;
}

void Ds3270Buffer::finish() {
  erase(m_default.positions());
}

void Ds3270Buffer::command(Reader &in, Ds3270Answer &answer, bool bInStructuredField) {
  uint8_t uCode = in.take();
  uint8_t uCommand = snaCommand(uCode);
  switch (uCommand) {
  case kWrite:
    if (m_bTrace)
      step("write");
    write(in, answer);
    return;
  case kEraseWrite:
  case kEraseWriteAlternate:
    if (m_bTrace)
      step(uCommand == kEraseWrite ? "erase/write" : "erase/write alternate");
    erase((uCommand == kEraseWrite ? m_default : m_alternate).positions());
    write(in, answer);
    return;
  case kEraseAllUnprotected:
    if (m_bTrace)
      step("erase all unprotected");
    erase(m_uPositions);
    return;
  case kWriteStructuredField:
    if (!bInStructuredField) {
      if (m_bTrace)
        step("write structured field");
      structuredFields(in, answer);
      return;
    }
    break;
  case kNop:
    if (!bInStructuredField)
      return;
    break;
  case kReadBuffer:
  case kReadModified:
  case kReadModifiedAll:
    fail(answer, Ds3270Answer::Outcome::CommandReject, in.offset() - 1,
         "the read command " + hexByte(uCode) + ", which a printer does not answer");
    return;
  default:
    break;
  }
  fail(answer, Ds3270Answer::Outcome::CommandReject, in.offset() - 1,
       "the command " + hexByte(uCode) + ", which a printer does not take");
}

void Ds3270Buffer::write(Reader &in, Ds3270Answer &answer) {
  if (in.empty()) {
    fail(answer, Ds3270Answer::Outcome::OperationCheck, in.offset(), "a Write without its WCC");
    return;
  }
  m_uWcc = in.take();
  if (m_bTrace)
    step("wcc " + hexByte(m_uWcc));
  while (!in.empty()) {
    uint8_t c = in.take();
    if (c >= kFirstGraphic || orderName(c).empty())
      put(Kind::Char, c);
    else if (!order(in, c, answer))
      return;
  }
  if (m_uWcc & kWccStartPrint)
    print();
}

// An address of the buffer: 14 bits when the top two bits are 00, else 12
// (six of each byte). False, with the answer, when it lies beyond the buffer;
// uOffset is that of its order.
bool Ds3270Buffer::address(Reader &in, size_t uOffset, uint16_t &uAddress, Ds3270Answer &answer) {
  uint8_t b1 = in.take(), b2 = in.take();
  uAddress = (b1 & 0xC0) == 0 ? static_cast<uint16_t>((b1 & 0x3F) << 8 | b2)
                              : static_cast<uint16_t>((b1 & 0x3F) << 6 | (b2 & 0x3F));
  if (uAddress < m_uPositions)
    return true;
  fail(answer, Ds3270Answer::Outcome::OperationCheck, uOffset,
       "the address " + std::to_string(uAddress) + " lies beyond the buffer of " +
           std::to_string(m_uPositions) + " positions");
  return false;
}

// The bytes an order takes after itself, as far as they can be told before
// they are read; 0 for a count that is not in yet.
size_t Ds3270Buffer::parameterLength(uint8_t uOrder, const Reader &in) {
  const uint8_t *lp = in.here();
  switch (uOrder) {
  case kOrderSf:
  case kOrderGe:
    return 1;
  case kOrderSba:
  case kOrderSa:
  case kOrderEua:
    return 2;
  case kOrderSfe:
  case kOrderMf:
    return in.empty() ? 1 : 1 + 2 * size_t{lp[0]};
  case kOrderRa:
    return in.left() >= 3 && lp[2] == kOrderGe ? 4 : 3;
  default:
    return 0;
  }
}

bool Ds3270Buffer::order(Reader &in, uint8_t uOrder, Ds3270Answer &answer) {
  size_t uOffset = in.offset() - 1;
  if (in.left() < parameterLength(uOrder, in)) {
    fail(answer, Ds3270Answer::Outcome::OperationCheck, uOffset,
         "the order " + std::string(orderName(uOrder)) + " (" + hexByte(uOrder) +
             ") is cut short by the record's end");
    return false;
  }
  uint16_t uTo = 0;
  switch (uOrder) {
  case kOrderSf:
    put(Kind::Attribute, in.take());
    break;
  case kOrderSfe:
  case kOrderMf:
    fieldAttribute(in, uOrder);
    break;
  case kOrderSba:
    if (!address(in, uOffset, uTo, answer))
      return false;
    m_uAddress = uTo;
    break;
  case kOrderSa:
    in.skip(2); // character attributes: the printer prints them plain
    break;
  case kOrderIc:
    break;
  case kOrderPt:
    m_uAddress = programTab();
    break;
  case kOrderRa:
  case kOrderEua:
    if (!address(in, uOffset, uTo, answer))
      return false;
    if (uOrder == kOrderRa)
      repeatTo(in, uTo);
    else
      eraseUnprotected(m_uAddress, uTo);
    break;
  default: // GE
    put(Kind::Alternate, in.take());
    break;
  }
  if (m_bTrace)
    step(traceOrder(uOrder, uOffset, in));
  return true;
}

// The order's name and its parameters, as they stand in the record.
std::string Ds3270Buffer::traceOrder(uint8_t uOrder, size_t uOffset, const Reader &in) const {
  std::string s = "order " + std::string(orderName(uOrder));
  const uint8_t *lpParameters = in.here() - (in.offset() - uOffset - 1);
  for (const uint8_t *lp = lpParameters; lp < in.here(); lp++)
    s += " " + hexByte(*lp);
  if (uOrder == kOrderSba || uOrder == kOrderRa || uOrder == kOrderEua || uOrder == kOrderPt)
    s += " (address " + std::to_string(m_uAddress) + ")";
  return s;
}

// SFE: a new field, its attribute the pair of type C0 (none: 00). MF: that
// pair changes the attribute at the address, if a field starts there; the
// address moves on by one.
void Ds3270Buffer::fieldAttribute(Reader &in, uint8_t uOrder) {
  uint8_t nPairs = in.take();
  bool bGiven = false;
  uint8_t uAttribute = 0;
  for (uint8_t i = 0; i < nPairs; i++) {
    uint8_t uType = in.take(), uValue = in.take();
    if (uType == kAttrTypeField) {
      uAttribute = uValue;
      bGiven = true;
    }
  }
  if (uOrder == kOrderSfe) {
    put(Kind::Attribute, uAttribute);
    return;
  }
  Cell &cell = m_aCells[m_uAddress];
  if (cell.kind == Kind::Attribute && bGiven)
    cell.c = uAttribute;
  m_uAddress = static_cast<uint16_t>((m_uAddress + 1) % m_uPositions);
}

// Up to the address, not including it; one at or before the current address
// fills to the buffer's end and on from its start (the same one: all of it).
uint16_t Ds3270Buffer::distanceTo(uint16_t uTo) const {
  return uTo > m_uAddress ? static_cast<uint16_t>(uTo - m_uAddress)
                          : static_cast<uint16_t>(m_uPositions - m_uAddress + uTo);
}

void Ds3270Buffer::repeatTo(Reader &in, uint16_t uTo) {
  uint8_t c = in.take();
  Kind kind = Kind::Char;
  if (c == kOrderGe) {
    c = in.take();
    kind = Kind::Alternate;
  }
  for (uint16_t n = distanceTo(uTo); n > 0; n--)
    put(kind, c);
}

// The characters of unprotected fields from uFrom up to uTo become nulls; the
// address moves to uTo.
void Ds3270Buffer::eraseUnprotected(uint16_t uFrom, uint16_t uTo) {
  bool bProtected = attributeBefore(uFrom) & kAttrProtected;
  uint16_t n = distanceTo(uTo);
  for (uint16_t u = uFrom; n > 0; n--, u = static_cast<uint16_t>((u + 1) % m_uPositions)) {
    Cell &cell = m_aCells[u];
    if (cell.kind == Kind::Attribute)
      bProtected = cell.c & kAttrProtected;
    else if (!bProtected)
      cell = {Kind::Null, 0};
  }
  m_uAddress = uTo;
}

// The first position of the next unprotected field; 0 when there is none up
// to the buffer's end.
uint16_t Ds3270Buffer::programTab() const {
  for (uint16_t u = m_uAddress; u < m_uPositions; u++)
    if (m_aCells[u].kind == Kind::Attribute && !(m_aCells[u].c & kAttrProtected))
      return static_cast<uint16_t>((u + 1) % m_uPositions);
  return 0;
}

// The attribute of the field that uPos lies in; 00 (displayed, unprotected)
// in a buffer without fields.
uint8_t Ds3270Buffer::attributeBefore(uint16_t uPos) const {
  for (uint16_t n = m_uPositions; n > 0; n--) {
    uPos = static_cast<uint16_t>((uPos + m_uPositions - 1) % m_uPositions);
    if (m_aCells[uPos].kind == Kind::Attribute)
      return m_aCells[uPos].c;
  }
  return 0;
}

void Ds3270Buffer::put(Kind kind, uint8_t c) {
  m_aCells[m_uAddress] = {kind, c};
  if (++m_uAddress == m_uPositions)
    m_uAddress = 0;
  m_bUnprinted = true;
}

// What the buffer holds is printed first: nothing the host wrote is lost.
void Ds3270Buffer::erase(uint16_t uPositions) {
  print();
  m_uPositions = uPositions;
}

// ---- structured fields ----------------------------------------------------------------

// Each field: its length (counting itself; 0: the rest of the record), its
// ID, its data.
void Ds3270Buffer::structuredFields(Reader &in, Ds3270Answer &answer) {
  while (!in.empty() && answer.outcome == Ds3270Answer::Outcome::Done) {
    size_t uOffset = in.offset();
    if (in.left() < 3) {
      fail(answer, Ds3270Answer::Outcome::CommandReject, uOffset,
           "a structured field cut short by the record's end");
      return;
    }
    const uint8_t *lp = in.here();
    size_t cbField = fieldLength(lp, in.left());
    if (cbField < 3 || cbField > in.left()) {
      fail(answer, Ds3270Answer::Outcome::CommandReject, uOffset,
           "a structured field of length " + std::to_string(cbField) + " where " +
               std::to_string(in.left()) + " bytes are left");
      return;
    }
    Reader field = in.part(cbField);
    in.skip(cbField);
    field.skip(3);
    uint8_t uId = lp[2];
    if (m_bTrace)
      step("structured field " + hexByte(uId) + " length " + std::to_string(cbField));
    if (uId == kSfReadPartition && cbField >= 5 && lp[3] == kPartitionQueries &&
        (lp[4] == kQuery || lp[4] == kQueryList)) {
      answer.sInbound = queryReply();
    } else if (uId == kSfOutbound3270Ds && cbField >= 5) {
      field.skip(1); // the partition: a printer has one
      command(field, answer, true);
    } else {
      fail(answer, Ds3270Answer::Outcome::CommandReject, uOffset,
           "the structured field " + hexByte(uId) + ", which a printer does not take");
    }
  }
}

// Summary first, then the usable area (the default size, in points of a
// tenth of an inch across and a sixth down, a character each), the
// character set of the host code page, the reply modes, the implicit
// partition (both sizes).
std::string Ds3270Buffer::queryReply() const {
  std::string s(1, static_cast<char>(kAidQueryReply));
  const uint8_t aCodes[] = {kQrSummary, kQrUsableArea, kQrCharacterSets, kQrReplyModes,
                            kQrImplicitPartition};
  appendReply(s, kQrSummary, std::string(std::begin(aCodes), std::end(aCodes)));
  std::string sArea = {0x01, 0x00}; // 12- and 14-bit addresses
  append16(sArea, m_default.uCols);
  append16(sArea, m_default.uRows);
  sArea += '\x00'; // inches
  for (unsigned u : {1u, 10u, 1u, 6u})
    append16(sArea, u);
  sArea += {0x01, 0x01};
  append16(sArea, unsigned{m_default.uRows} * m_default.uCols);
  appendReply(s, kQrUsableArea, sArea);
  std::string sSets = {static_cast<char>(0x82), 0x00, 0x01, 0x01}; // GE, CGCSGIDs; the cell
  sSets += std::string(4, '\x00');                                 // no loadable sets
  sSets += {0x07, 0x00, 0x10, 0x00};                               // set 0, single-byte
  append16(sSets, characterSetOf(m_options.uCodePage));
  append16(sSets, m_options.uCodePage);
  appendReply(s, kQrCharacterSets, sSets);
  appendReply(s, kQrReplyModes, {0x00, 0x01, 0x02}); // field, extended field, character
  std::string sPartition = {0x00, 0x00, 0x0B, 0x01, 0x00};
  for (const Size &size : {m_default, m_alternate}) {
    append16(sPartition, size.uCols);
    append16(sPartition, size.uRows);
  }
  appendReply(s, kQrImplicitPartition, sPartition);
  return s;
}

// ---- printing ------------------------------------------------------------------------

// The buffer is empty afterwards, the address 0.
void Ds3270Buffer::print() {
  if (m_bUnprinted) {
    uint16_t uLength = static_cast<uint16_t>((m_uWcc & kWccLineLength) == 0x10   ? 40
                                             : (m_uWcc & kWccLineLength) == 0x20 ? 64
                                             : (m_uWcc & kWccLineLength) == 0x30 ? 80
                                                                                 : 0);
    if (m_bTrace)
      step(uLength ? "print formatted, " + std::to_string(uLength) + " positions a line"
                   : "print unformatted");
    if (uLength)
      printFormatted(uLength);
    else
      printUnformatted();
  }
  std::fill(m_aCells.begin(), m_aCells.end(), Cell{Kind::Null, 0});
  m_uAddress = 0;
  m_bUnprinted = false;
}

// Lines of exactly uLength positions. Field attributes, the characters of
// fields not displayed, and NL, CR, EM print as blanks; an FF in a line's
// first position starts a new form; trailing blanks go; a line of nothing but
// nulls (and field attributes) is no line, or with --blank-lines an empty one
// where a line follows it.
void Ds3270Buffer::printFormatted(uint16_t uLength) {
  bool bHidden = isHidden(attributeBefore(0));
  uint16_t nNullLines = 0; // since the last line printed
  for (uint16_t uStart = 0; uStart < m_uPositions;
       uStart = static_cast<uint16_t>(uStart + uLength)) {
    uint16_t uEnd = static_cast<uint16_t>(std::min<unsigned>(uStart + uLength, m_uPositions));
    bool bUsed = false, bFormFed = false;
    for (uint16_t u = uStart; u < uEnd; u++) {
      Cell cell = m_aCells[u];
      uint8_t ch = ' ';
      if (cell.kind == Kind::Attribute) {
        bHidden = isHidden(cell.c);
      } else if (cell.kind == Kind::Alternate) {
        bUsed = true;
        ch = bHidden ? ' ' : kAlternateGraphic;
      } else if (cell.kind == Kind::Char && cell.c != kNul) {
        bUsed = true;
        if (cell.c == kFf && !bHidden && (u == uStart || m_options.bFfAnywhere)) {
          emitControl(SCS_FF);
          bFormFed = true;
        } else if (!bHidden && cell.c >= kFirstGraphic) {
          ch = m_aTable[cell.c];
        }
      }
      m_aLine[m_cbLine++] = ch;
    }
    bool bBlank = std::all_of(m_aLine, m_aLine + m_cbLine, [](uint8_t c) { return c == ' '; });
    if (!bUsed) {
      nNullLines++;
    } else {
      for (; m_options.bBlankLines && nNullLines > 0; nNullLines--)
        control(SCS_NL);
      nNullLines = 0;
      if (!(bFormFed && bBlank))
        emitControl(SCS_NL);
    }
    m_cbLine = 0;
  }
}

// From position 0 to the first EM: nulls take no position, NL starts a new
// line, CR goes back to its first position (the next characters print over
// it), FF starts a new form in a line's first position and is a blank
// elsewhere; after the maximum print position a new line starts by itself.
void Ds3270Buffer::printUnformatted() {
  bool bHidden = isHidden(attributeBefore(0));
  m_uCol = 0;
  m_bLineUsed = false;
  for (uint16_t u = 0; u < m_uPositions; u++) {
    Cell cell = m_aCells[u];
    if (cell.kind == Kind::Attribute) {
      bHidden = isHidden(cell.c);
      addGraphic(' ');
    } else if (cell.kind == Kind::Alternate) {
      addGraphic(bHidden ? ' ' : kAlternateGraphic);
    } else if (cell.kind == Kind::Char && cell.c != kNul) {
      if (cell.c == kEm)
        break;
      if (cell.c == kNl) {
        newLine();
      } else if (cell.c == kCr) {
        if (m_uCol > 0)
          emitControl(SCS_CR);
        m_uCol = 0;
      } else if (cell.c == kFf && (m_uCol == 0 || m_options.bFfAnywhere)) {
        emitControl(SCS_FF);
        m_uCol = 0;
        m_bLineUsed = false;
      } else {
        addGraphic(!bHidden && cell.c >= kFirstGraphic ? m_aTable[cell.c] : ' ');
      }
    }
  }
  if (m_bLineUsed)
    newLine();
}

void Ds3270Buffer::addGraphic(uint8_t ch) {
  m_aLine[m_cbLine++] = ch;
  m_bLineUsed = true;
  if (++m_uCol == m_options.uMpp)
    newLine();
}

void Ds3270Buffer::newLine() {
  emitControl(SCS_NL);
  m_uCol = 0;
  m_bLineUsed = false;
}

// The line's characters so far, without its trailing blanks.
void Ds3270Buffer::emitText() {
  while (m_cbLine > 0 && m_aLine[m_cbLine - 1] == ' ')
    m_cbLine--;
  if (m_cbLine > 0)
    m_sink.onEvent(SCS_TEXT, m_cbLine, m_aLine);
  m_cbLine = 0;
}

void Ds3270Buffer::emitControl(uint16_t uCode) {
  emitText();
  control(uCode);
}

void Ds3270Buffer::control(uint16_t uCode) {
  uint8_t aNone[1] = {};
  m_sink.onEvent(uCode, 0, aNone);
}

} // namespace host
