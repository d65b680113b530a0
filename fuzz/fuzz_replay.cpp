// fuzz_replay.cpp - the event script reader of scsxt-replay on any bytes.
#include "replay_script.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(lpData), cb));
  std::vector<replay::Item> aItems;
  std::string sError;
  replay::parseScript(in, aItems, sError);
  return 0;
}
