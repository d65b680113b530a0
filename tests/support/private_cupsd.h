// private_cupsd.h - a CUPS server of a test's own: its configuration, spool,
// logs and socket all under one temporary directory, nothing of the system's
// touched, and its raw queues on the capture backend (cups/capture), which
// writes every job to a file, since a raw queue on a file: device prints
// nothing at all.
#pragma once

#include <cstdint>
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

  // Before start: the server listens on a free loopback port as well, where
  // jobs come as from another machine (lp -h loopbackServer()).
  void listenOnLoopback() { m_bLoopback = true; }
  std::string loopbackServer() const { return "127.0.0.1:" + std::to_string(m_uPort); }

  // False with the reason when the server cannot run on this machine.
  bool start(std::string &sWhy);
  const std::string &socketPath() const { return m_sSocket; }
  const std::string &directory() const { return m_sDir; } // log/error_log is there

  // Before start: a file for the server's configuration directory (a .types
  // file), and a program that its filter directory links to (a filter, found
  // where it is installed).
  void addConfigFile(const std::string &sPath) { m_aConfigFiles.push_back(sPath); }
  void addFilter(const std::string &sPath) { m_aFilters.push_back(sPath); }

  // A raw queue that accepts jobs and captures them.
  bool addCaptureQueue(const std::string &sQueue, std::string &sError);
  // The same with a PPD, so that the filters it names run.
  bool addPpdQueue(const std::string &sQueue, const std::string &sPpd, std::string &sError);
  // A CUPS command-line tool (lpadmin, cupsreject, ...) against this server;
  // lpOutput receives what it wrote.
  bool runTool(const std::string &sTool, std::vector<std::string> aArgs, std::string &sError,
               std::string *lpOutput = nullptr);

  // The next job the queue's backend completes, taken away; false when none
  // comes within the time.
  bool takeJob(const std::string &sQueue, CapturedJob &job, int iSeconds = 20);

private:
  bool addQueue(const std::string &sQueue, const std::vector<std::string> &aMore,
                std::string &sError);
  std::string captureDir(const std::string &sQueue) const { return m_sDir + "/out/" + sQueue; }
  std::string m_sDir, m_sSocket;
  pid_t m_pid = -1;
  std::vector<std::string> m_aConfigFiles, m_aFilters;
  bool m_bLoopback = false;
  uint16_t m_uPort = 0; // 0 while the server listens on its socket only
};

} // namespace testing_support
