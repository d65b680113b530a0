// check_setup.h - scsprint --check: what an operator runs after editing an
// LU's configuration, before the service takes its first job.
#pragma once

#include "job.h"
#include "session_options.h"

#include <ostream>
#include <string>

namespace host {

// With a host in session: connects and negotiates as the session would, and
// ends the connection as soon as the negotiation is complete, before the host
// sends a record, so that no job is asked for. Then finds the profile as the
// extension would, and tries the destination (and the job log of sJobLog,
// when given) without printing. One line each on out, every problem with its
// reason: 0 when everything can be used, 1 otherwise, 2 (before any line)
// for settings that the job engine cannot take, sError saying why.
int checkSetup(const JobSettings &job, const SessionSettings &session, const std::string &sJobLog,
               std::ostream &out, std::string &sError);

} // namespace host
