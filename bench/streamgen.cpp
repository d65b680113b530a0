// streamgen.cpp - the benchmark streams.
#include "streamgen.h"

#include <array>

namespace bench {

namespace {

constexpr unsigned kLinesPerPage = 60;
constexpr uint32_t kLineLength = 132;

// What report words are made of, in code page 037: upper-case letters,
// digits, comma, period and hyphen.
constexpr std::array<uint8_t, 39> kGraphics = {
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x6B, 0x4B, 0x60};

constexpr char kBlank = '\x40';
constexpr uint8_t kNL = 0x15;
constexpr uint8_t kFF = 0x0C;

void bytes(std::string &sOut, std::initializer_list<uint8_t> a) {
  for (uint8_t b : a)
    sOut += static_cast<char>(b);
}

} // namespace

StreamGenerator::StreamGenerator(StreamKind kind)
    : m_kind(kind), m_uState(kind == StreamKind::Plain ? 0x5C5A11CEull : 0x3270ABCDull) {}

// xorshift64*: the same numbers on every machine and library.
uint32_t StreamGenerator::random(uint32_t uBound) {
  m_uState ^= m_uState >> 12;
  m_uState ^= m_uState << 25;
  m_uState ^= m_uState >> 27;
  return static_cast<uint32_t>((m_uState * 0x2545F4914F6CDD1Dull) >> 32) % uBound;
}

// Words of 1 to 12 graphics with blanks between them, cb bytes in all.
void StreamGenerator::text(std::string &sOut, size_t cb) {
  size_t cbWord = 0;
  for (size_t i = 0; i < cb; i++) {
    if (cbWord == 0) {
      cbWord = 1 + random(12);
      if (i != 0) {
        sOut += kBlank;
        continue;
      }
    }
    sOut += static_cast<char>(kGraphics[random(static_cast<uint32_t>(kGraphics.size()))]);
    --cbWord;
  }
}

// A line of 40 to 131 columns (a full line would wrap on its own before the
// NL), the page ended every kLinesPerPage lines.
void StreamGenerator::reportLine(std::string &sOut) {
  text(sOut, 40 + random(kLineLength - 40));
  sOut += static_cast<char>(kNL);
  if (++m_uLine % kLinesPerPage == 0)
    sOut += static_cast<char>(kFF);
}

// Fields that HT moves to the stops of the format.
void StreamGenerator::tabbedLine(std::string &sOut) {
  for (int i = 0; i < 5; i++) {
    if (i != 0)
      sOut += '\x05';
    text(sOut, 4 + random(14));
  }
  sOut += static_cast<char>(kNL);
}

// One of the functions, with typical parameters.
void StreamGenerator::function(std::string &sOut) {
  switch (random(16)) {
  case 0: // SHF: line length 132, margins 1 and 132, stops
    bytes(sOut, {0x2B, 0xC1, 0x09, 0x84, 0x01, 0x84, 0x0D, 0x2D, 0x3D, 0x4F, 0x61});
    break;
  case 1: // SVF: page length 60, margins, vertical stops
    bytes(sOut, {0x2B, 0xC2, 0x06, 0x3C, 0x01, 0x3C, 0x0A, 0x14});
    break;
  case 2: // SLD 6 or 8 lines per inch
    bytes(sOut, {0x2B, 0xC6, 0x02, static_cast<uint8_t>(random(2) ? 0x0C : 0x09)});
    break;
  case 3: // SCD 10, 12, 15 characters per inch
    bytes(sOut, {0x2B, 0xD2, 0x04, 0x29, 0x00, static_cast<uint8_t>(10 + random(6))});
    break;
  case 4: // bold heading
    bytes(sOut, {0x28, 0x41, 0xF2});
    text(sOut, 30);
    bytes(sOut, {0x28, 0x41, 0x00, kNL});
    break;
  case 5: // underlined word
    bytes(sOut, {0x28, 0x41, 0xF4});
    text(sOut, 10);
    bytes(sOut, {0x28, 0x41, 0xF0});
    break;
  case 6: // TRN: a printer command
    bytes(sOut, {0x35, 0x06, 0x1B, 0x28, 0x73, 0x31, 0x32, 0x48});
    break;
  case 7: // ATRN and 36: ASCII data
    bytes(sOut, {0x03, 0x04, 'T', 'E', 'S', 'T', 0x36, 0x02, 0x1B, 0x45});
    break;
  case 8: // CR, LF, BS, BEL, VT
    bytes(sOut, {0x0D, 0x25, 0x16, 0x2F, 0x0B});
    break;
  case 9: // RNL, IRS, RFF
    bytes(sOut, {0x06, 0x1E, 0x3A});
    break;
  case 10: // other CSP functions: page presentation media, a class D1 function
    bytes(sOut, {0x2B, 0xD2, 0x04, 0x48, 0x00, 0x01, 0x2B, 0xD1, 0x03, 0x81, 0x01});
    break;
  case 11: // GE, VCS, PP
    bytes(sOut, {0x08, 0xAD, 0x04, 0xC1, 0x34, 0xC0, 0x0A});
    break;
  case 12: // SO and SI around two-byte text
    bytes(sOut, {0x0E, 0x42, 0xC1, 0x42, 0xC2, 0x0F});
    break;
  case 13: // NUL and the other dropped bytes inside text
    text(sOut, 8);
    bytes(sOut, {0x00, 0x01, 0x02});
    text(sOut, 8);
    break;
  case 14: // a long run that wraps
    text(sOut, 200 + random(200));
    sOut += static_cast<char>(kNL);
    break;
  default:
    sOut += static_cast<char>(kFF);
    break;
  }
}

void StreamGenerator::next(std::string &sOut) {
  if (m_kind == StreamKind::Plain) {
    reportLine(sOut);
    return;
  }
  // A report with tabbed lines, and a function every other line.
  if (random(2) == 0)
    function(sOut);
  if (random(2) == 0)
    tabbedLine(sOut);
  else
    reportLine(sOut);
}

} // namespace bench
