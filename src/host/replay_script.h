// replay_script.h - the event script of scsxt-replay: one item a line.
#pragma once

#include "host.h"
#include "win16.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace replay {

enum class ItemKind {
  Hook,   // one call of the hook
  Unload, // the library is unloaded; a later hook line loads it again
  Dialog, // an answer queued for the next DialogBox
  Time,   // the clock stands still at this local time from now on
  Fail,   // the next CreateDC fails ("fail createdc")
};

struct Item {
  ItemKind kind = ItemKind::Hook;
  int iLine = 0;                    // line number in the script, from 1
  std::string sLine;                // the line as written
  HDC hDC = 1;                      // the emulator's device context
  uint16_t uCode = 0;               // the event code
  uint16_t uCount = 0;              // the hook's count
  std::vector<uint8_t> aData;       // at least the bytes the count asks for
  win16::host::DialogAnswer answer; // Dialog
  int aTime[6] = {};                // Time: year, month, day, hour, minute, second
};

// Reads a whole script, or the script of a trace's event lines. False at the
// first line that does not parse; sError then holds "LINE: what is wrong".
bool parseScript(std::istream &in, std::vector<Item> &aItems, std::string &sError);

} // namespace replay
