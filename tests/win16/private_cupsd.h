// private_cupsd.h - a CUPS server of a test's own: its configuration, spool,
// logs and socket all under one temporary directory, nothing of the system's
// touched, and its raw queues on the capture backend (cups/capture), which
// writes every job to a file, since a raw queue on a file: device prints
// nothing at all.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct CapturedJob {
  std::string sBytes;
  std::string sTitle;
};

class PrivateCupsd {
public:
  PrivateCupsd() = default;
  ~PrivateCupsd(); // stops the server and removes its directory
  PrivateCupsd(const PrivateCupsd &) = delete;
  PrivateCupsd &operator=(const PrivateCupsd &) = delete;

  // False with the reason when the server cannot run on this machine.
  bool start(std::string &sWhy);
  const std::string &socketPath() const { return m_sSocket; }

  // A raw queue that accepts jobs and captures them.
  bool addCaptureQueue(const std::string &sQueue, std::string &sError);
  // A CUPS command-line tool (lpadmin, cupsreject, ...) against this server.
  bool runTool(const std::string &sTool, std::vector<std::string> aArgs, std::string &sError);

  // The next job the queue's backend completes, taken away; false when none
  // comes within the time.
  bool takeJob(const std::string &sQueue, CapturedJob &job, int iSeconds = 20);

private:
  std::string captureDir(const std::string &sQueue) const { return m_sDir + "/out/" + sQueue; }
  std::string m_sDir, m_sSocket;
  pid_t m_pid = -1;
};

} // namespace testing_support
