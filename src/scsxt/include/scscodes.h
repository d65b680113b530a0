// scscodes.h - the event codes of the hook: job start and end, text, and the
// SCS control functions, each with its mnemonic. Shared by the extension and
// the emulator side that decodes SCS streams into these events.
#pragma once

#include <cstdint>

constexpr uint16_t SCS_JOBSTART = 0x00; // job start: no count, no data
constexpr uint16_t SCS_JOBEND = 0x01;   // job end: no count, no data
constexpr uint16_t SCS_TEXT = 0x02;     // a run of text in code page 1252

constexpr uint16_t SCS_HT = 0x05;  // horizontal tab
constexpr uint16_t SCS_VT = 0x0B;  // vertical tab
constexpr uint16_t SCS_FF = 0x0C;  // form feed
constexpr uint16_t SCS_CR = 0x0D;  // carriage return
constexpr uint16_t SCS_NL = 0x15;  // new line
constexpr uint16_t SCS_BS = 0x16;  // backspace
constexpr uint16_t SCS_LF = 0x25;  // line feed
constexpr uint16_t SCS_SA = 0x28;  // set attribute: type, value (count 2)
constexpr uint16_t SCS_CSP = 0x2B; // control sequence prefix; never an event itself
constexpr uint16_t SCS_BEL = 0x2F; // bell
constexpr uint16_t SCS_TRN = 0x35; // transparent: the data go to the printer unchanged
constexpr uint16_t SCS_X36 = 0x36; // transparent as well

// Controls without a built-in action in the extension, which the SCS decoder
// frames or hands on under another code.
constexpr uint16_t SCS_ATRN = 0x03; // ASCII transparent: count byte, then that many bytes
constexpr uint16_t SCS_VCS = 0x04;  // vertical channel select: the channel byte
constexpr uint16_t SCS_RNL = 0x06;  // required new line
constexpr uint16_t SCS_GE = 0x08;   // graphic escape: one graphic of the alternate set
constexpr uint16_t SCS_IRS = 0x1E;  // interchange record separator, a new line on printers
constexpr uint16_t SCS_PP = 0x34;   // presentation position: function, value
constexpr uint16_t SCS_RFF = 0x3A;  // required form feed

// Two-byte functions: the count is the SCS length (the length byte counts
// itself), the data are the parameters behind the length byte.
constexpr uint16_t SCS_SHF = 0x2BC1; // set horizontal format
constexpr uint16_t SCS_SVF = 0x2BC2; // set vertical format
constexpr uint16_t SCS_SLD = 0x2BC6; // set line density
constexpr uint16_t SCS_SCD = 0x2BD2; // set character distance (function byte 0x29)

constexpr uint8_t SCS_SCD_FUNCTION = 0x29; // the one class D2 function that SCD stands for

constexpr uint16_t SCS_LAST_ONE_BYTE = 0x3F; // one-byte controls run from 0x03 to here

constexpr bool isTwoByteCode(uint16_t uCode) {
  return uCode == SCS_SHF || uCode == SCS_SVF || uCode == SCS_SLD || uCode == SCS_SCD;
}
