// ds3270.h - the buffer of a 3270 data stream printer (an LU type 3 printer,
// as a 3287 is): the host's records, one whole record at a time, written into
// the buffer, and the buffer printed into the events of the extension's hook
// (text runs in code page 1252, NL, CR, FF), as the SCS decoder delivers them.
//
// No I/O: what a record asks of the host's side (an answer, a query reply to
// send) comes back from record(), so the buffer is tested without a socket.
#pragma once

#include "codepage.h"
#include "scsdecode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct Ds3270Settings {
  unsigned uCodePage = 37;  // the host code page of the text (--codepage)
  uint16_t uMpp = 132;      // the maximum print position of unformatted printing (--mpp)
  bool bBlankLines = false; // formatted lines of nothing but nulls print empty (--blank-lines)
  bool bFfAnywhere = false; // FF starts a new form wherever it stands (--ff-anywhere)
};

// What became of one record.
struct Ds3270Answer {
  enum class Outcome : uint8_t {
    Done,
    CommandReject,  // a command or structured field a printer does not take
    OperationCheck, // an address beyond the buffer, an order cut short: the rest is dropped
  };
  Outcome outcome = Outcome::Done;
  std::string sProblem; // what was wrong, in words, unless Done
  std::string sInbound; // a record for the host (query replies), to go after the answer
};

class Ds3270Buffer {
public:
  static constexpr uint16_t kMaxMpp = 256;
  static constexpr uint16_t kMaxPositions = 16384; // as far as 14-bit addresses reach

  // Null when the options name a code page that cannot be used; sError then
  // says why.
  static std::unique_ptr<Ds3270Buffer> create(const Ds3270Settings &options, EventSink &sink,
                                              std::string &sError);

  // The presentation space of a BIND image (rows and columns of the default
  // and the alternate size), or 24 x 80 for both when it gives none. Taken
  // at once while the buffer holds nothing to print, else at the next erase.
  void bind(const uint8_t *lpBind, size_t cb);
  // Whether the record writes into the buffer (a Write, an erase, or an
  // Outbound 3270DS structured field): a print job must be open for it.
  static bool writes(const uint8_t *lpRecord, size_t cb);
  // One whole record, its command first. Printing happens in here: at a
  // Write that asks for it, and at an erase of a buffer not printed yet.
  Ds3270Answer record(const uint8_t *lpRecord, size_t cb);
  // The job ends: what the buffer holds is printed, and the next job starts
  // on an empty buffer of the default size.
  void finish();
  // The command, WCC and orders of each record go to the sink's onStep().
  void traceSteps(bool bOn) { m_bTrace = bOn; }

private:
  enum class Kind : uint8_t { Null, Char, Attribute, Alternate };
  struct Cell {
    Kind kind;
    uint8_t c; // the EBCDIC byte, or the field attribute
  };
  struct Size {
    uint16_t uRows, uCols;
    uint16_t positions() const { return static_cast<uint16_t>(uRows * uCols); }
  };
  class Reader;

  Ds3270Buffer(const Ds3270Settings &options, EventSink &sink);

  void command(Reader &in, Ds3270Answer &answer, bool bInStructuredField);
  void write(Reader &in, Ds3270Answer &answer);
  bool order(Reader &in, uint8_t uOrder, Ds3270Answer &answer);
  static size_t parameterLength(uint8_t uOrder, const Reader &in);
  bool address(Reader &in, size_t uOffset, uint16_t &uAddress, Ds3270Answer &answer);
  std::string traceOrder(uint8_t uOrder, size_t uOffset, const Reader &in) const;
  void fieldAttribute(Reader &in, uint8_t uOrder);
  uint16_t distanceTo(uint16_t uTo) const;
  void repeatTo(Reader &in, uint16_t uTo);
  void eraseUnprotected(uint16_t uFrom, uint16_t uTo);
  uint16_t programTab() const;
  uint8_t attributeBefore(uint16_t uPos) const;
  void put(Kind kind, uint8_t c);
  void erase(uint16_t uPositions);
  void structuredFields(Reader &in, Ds3270Answer &answer);
  std::string queryReply() const;

  void print();
  void printFormatted(uint16_t uLength);
  void printUnformatted();
  void addGraphic(uint8_t ch);
  void newLine();
  void emitText();
  void emitControl(uint16_t uCode); // the line's text so far first
  void control(uint16_t uCode);
  void step(const std::string &sStep) const;

  Ds3270Settings m_options;
  CodePageTable m_aTable;
  EventSink &m_sink;
  std::vector<Cell> m_aCells; // kMaxPositions of them; the first uPositions in use
  uint16_t m_uPositions = 24 * 80;
  Size m_default{24, 80};
  Size m_alternate{24, 80};
  uint16_t m_uAddress = 0;   // where the next character goes
  uint8_t m_uWcc = 0;        // of the last Write: its line length decides how the buffer prints
  bool m_bUnprinted = false; // the host wrote into the buffer since it last printed
  bool m_bTrace = false;
  // The line being printed: converted characters, blanks included.
  uint8_t m_aLine[kMaxMpp];
  uint16_t m_cbLine = 0;
  uint16_t m_uCol = 0;      // unformatted: the line's next print position, from 0
  bool m_bLineUsed = false; // unformatted: something printed on the line since its start
};

} // namespace host
