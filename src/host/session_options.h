// session_options.h - the options of scsprint's printer sessions (--host and
// the ones that go with it), for its option table.
#pragma once

#include "ds3270.h"
#include "options.h"
#include "session.h"

#include <vector>

namespace host {

struct SessionSettings {
  std::string sHost;    // the --host text; empty: no session
  bool bTn5250 = false; // the host is an IBM i: TN5250E instead of TN3270E
  Tn3270eSettings tn3270e;
  Tn5250eSettings tn5250e;
  ConnectionSettings connection;
  Ds3270Settings buffer; // how 3270 data stream jobs print, for the job engine
};

std::vector<Option> sessionOptions(SessionSettings &session);

// After the words are read: the --host text taken apart. False with sError.
bool completeSessionSettings(SessionSettings &session, std::string &sError);

} // namespace host
