// session_options.h - the options of scsprint's printer sessions (--host and
// the ones that go with it), for its option table.
#pragma once

#include "ds3270.h"
#include "options.h"
#include "session.h"

#include <vector>

namespace host {

struct SessionConfig {
  std::string sHost; // the --host text; empty: no session
  SessionOptions session;
  ConnectionSettings connection;
  Ds3270Options buffer; // how 3270 data stream jobs print, for the job engine
};

std::vector<Option> sessionOptions(SessionConfig &config);

// After the words are read: the --host text taken apart. False with sError.
bool completeSessionConfig(SessionConfig &config, std::string &sError);

} // namespace host
