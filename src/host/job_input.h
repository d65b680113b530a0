// job_input.h - what the programs that print files share: the engine made
// ready, each input printed as one job, and the signals that stop a run.
#pragma once

#include "job.h"

#include <string>
#include <vector>

namespace host {

// A job report that also hears of a job that a signal cut short.
class InputReport : public JobReport {
public:
  virtual void jobCutShort(const std::string &sJob, int iSignal) = 0;

protected:
  ~InputReport() = default;
};

// Configures the engine and opens it: 0 when it is ready to print; 2 for
// settings that the decoder cannot take, 1 when the destination or the
// module cannot be had. sError says why.
int openEngine(JobEngine &engine, const JobSettings &settings, std::string &sError);

// SIGINT, SIGTERM and SIGHUP stop the run; with bSession SIGUSR1 ends the
// current job of a printer session. False (errno says why) when they cannot
// be caught.
bool catchStopSignals(bool bSession);
int stopSignal(); // the signal that stopped the run; 0 while none has
int stopFd();     // readable once the run is to stop
int nextJobFd();  // readable once a session's current job is to end
// "SIGTERM" for SIGTERM: how a message names a stopping signal.
std::string signalName(int iSignal);

// Every input, one job each, until a signal stops the run: a path, or "-"
// for standard input. A job whose destination failed does not stop the next,
// which makes its own connection or document; the same file named twice
// prints twice, the extension's state carried from the one to the next.
void printFiles(JobEngine &engine, InputReport &report, const std::vector<std::string> &aFiles);

} // namespace host
