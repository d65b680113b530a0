// scs5250.h - the 5250 reading of SCS, the stream that IBM i sends a 3812:
// presentation position, the page and spacing functions in 1/1440 inch and
// the job prologue, turned into the events the extension has. The decoder
// frames every function as its LU1 reading does; in the 5250 reading
// (DecoderSettings::bScs5250) it hands this reading each PP and CSP function,
// whole, and sends every event it makes through it, so that the page model
// here sees them before the sink does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class EventSink;

// The extension's page model as the events of a job move it: its text path
// and format functions in printer mode with the built-in actions, with the
// extension's own rules for a column or margin beyond the line and a length
// of 0. Each job
// is read on its own, so that its events depend on its bytes alone: a line
// and page length the job does not set are taken as the extension's own
// defaults (132 and 72), whatever the profile or an earlier job set. The
// escape bypass, file mode and override strings, which move the position
// otherwise or not at all, are not followed.
struct PageModel {
  static constexpr uint16_t kLineLength = 132;
  static constexpr uint16_t kPageLength = 72;

  uint16_t uLineLength = kLineLength; // uMPL
  uint16_t uPageLength = kPageLength; // uMPP
  uint8_t cLineByte = 0;              // SHF's line length as last handed on; 0: the profile's
  uint8_t cPageByte = 0;              // SVF's page length, the same way
  uint8_t cMargin = 0;                // cLeftSpace: blank columns before each line
  uint8_t cCol = 0;                   // 0-based, the margin's columns counted
  uint8_t cRow = 0;                   // 0-based line on the page
  std::array<uint8_t, 132> aHtabs{};  // as SHF gave them: 1-based, in its order
  std::array<uint8_t, 100> aVtabs{};

  bool operator==(const PageModel &) const = default;

  // One event, in the hook's layout.
  void apply(uint16_t uCode, uint16_t uCount, const uint8_t *lpData);

private:
  void text(uint16_t uCount);
  void lineStart() { cCol = cMargin; }
  void nextRow() { cRow = static_cast<uint8_t>((cRow + 1u) % uPageLength); }
  void setHorizontalFormat(uint16_t uCount, const uint8_t *lpData);
  void setVerticalFormat(uint16_t uCount, const uint8_t *lpData);
};

class Scs5250Reading {
public:
  Scs5250Reading(EventSink &sink, unsigned uCodePage) : m_sink(sink), m_uCodePage(uCodePage) {}

  // Every event of the decoder, this reading's own too, goes out here.
  void emit(uint16_t uCode, uint16_t uCount, uint8_t *lpData);
  // A PP function (34 function value) that starts at uOffset in the job.
  void presentationPosition(uint8_t cFunction, uint8_t cValue, uint64_t uOffset);
  // A whole CSP function (2B class L ...); bHandOn when the LU1 reading would
  // hand it on as an event. False when it is left to the LU1 reading.
  bool controlSequence(uint8_t *aFunc, uint64_t uOffset, bool bHandOn);
  // The job has ended: the next starts at the top of a page, with the
  // extension's own lengths, the printer's own pitch and spacing, and no
  // warnings yet.
  void endJob();

private:
  static constexpr uint32_t kTenPitch = 144; // in 1/1440 inch: 10 characters per inch
  static constexpr uint32_t kSixLines = 240; // 6 lines per inch

  void warnOnce(uint32_t uKey, uint64_t uOffset, const std::string &sMessage);
  void control(uint16_t uCode) { emit(uCode, 0, m_aEvent.data()); }
  void blanks(uint16_t cb);
  void down(uint16_t uLines);
  void horizontalTo(uint16_t uCol, uint32_t uKey, uint64_t uOffset);
  void verticalTo(uint16_t uRow, uint32_t uKey, uint64_t uOffset);
  void sendFormat(uint16_t uCode, const std::vector<uint8_t> &aParams);
  void horizontalFormat(uint8_t cLineByte, uint8_t cMargin, const std::vector<uint8_t> &aStops);
  void verticalFormat(uint8_t cPageByte);
  void fitPage(uint64_t uOffset);
  bool lineSpacing(uint32_t uDistance, uint32_t uHalfLines, bool bAlways, uint32_t uKey,
                   uint64_t uOffset);
  void pageSize(const uint8_t *lpParams, size_t cb, uint64_t uOffset);
  void margins(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset);
  void tabStops(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset);
  void font(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset);
  void lineDensity(const uint8_t *lpParams, uint8_t cLength);
  void charDistance(const uint8_t *lpParams, uint8_t cLength);

  EventSink &m_sink;
  unsigned m_uCodePage;
  PageModel m_page;
  // The job's page and spacing as the stream set them, in 1/1440 inch: the
  // page size (0: not set in this job), the character distance, and the
  // distance from line to line with the half lines that SLS takes for a line.
  uint32_t m_uPageWidth = 0;
  uint32_t m_uPageDepth = 0;
  uint32_t m_uCharDistance = kTenPitch;
  uint32_t m_uLineDistance = kSixLines;
  uint32_t m_uHalfLines = 2;
  std::vector<uint32_t> m_aWarned; // the functions warned about in this job
  // The bytes of the events this reading makes: blanks for the widest move
  // (a margin of 254 and column 255), or a format function.
  std::array<uint8_t, 512> m_aEvent{};
};

} // namespace host
