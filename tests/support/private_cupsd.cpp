// private_cupsd.cpp - starting, using and stopping a CUPS server of a test's own.
//
// The server listens only on a unix socket in its directory. Backends run as
// the user lp, so the directory is open to all for reading and the capture
// directories for writing. cupsd starts every backend through the cups-exec
// helper of its ServerBin, so the private ServerBin links to the system's.
#include "private_cupsd.h"

#include "loopback.h"
#include "run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string findProgram(const std::string &sName) {
  const char *szPath = std::getenv("PATH");
  std::string sDirs = std::string(szPath ? szPath : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (size_t i = 0; i <= sDirs.size();) {
    size_t j = sDirs.find(':', i);
    if (j == std::string::npos)
      j = sDirs.size();
    std::string sCandidate = sDirs.substr(i, j - i) + "/" + sName;
    if (j > i && access(sCandidate.c_str(), X_OK) == 0)
      return sCandidate;
    i = j + 1;
  }
  return "";
}

// Where the system keeps its backends and helpers.
std::string serverBin() {
  std::string s;
  if (FILE *lpPipe = popen("cups-config --serverbin 2>/dev/null", "r")) {
    char aLine[256];
    if (std::fgets(aLine, sizeof aLine, lpPipe))
      s = aLine;
    pclose(lpPipe);
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s.empty() ? "/usr/lib/cups" : s;
}

// Runs the program with standard output and error appended to sLog; the pid.
// The program gets SIGTERM when the test's process ends, however it ends (a
// crash, the kill of a time-out), so that no server outlives its test. Only
// calls that are safe between fork and exec run in the child.
pid_t spawn(const std::string &sProgram, const std::vector<std::string> &aArgs,
            const std::string &sLog, char **lpEnv) {
  std::vector<char *> aArgv;
  std::string sArg0 = fs::path(sProgram).filename().string();
  aArgv.push_back(sArg0.data());
  std::vector<std::string> aCopy = aArgs;
  for (std::string &s : aCopy)
    aArgv.push_back(s.data());
  aArgv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int fdIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int fdLog = open(sLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (getppid() == parent && fdIn >= 0 && fdLog >= 0 && dup2(fdIn, 0) == 0 && dup2(fdLog, 1) == 1 &&
      dup2(fdLog, 2) == 2)
    execve(sProgram.c_str(), aArgv.data(), lpEnv);
  _exit(127);
}

bool canConnectToLoopback(uint16_t uPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uPort);
  bool bOk = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return bOk;
}

bool canConnect(const std::string &sSocket) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  sSocket.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool bOk = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return bOk;
}

// The leak checker's settings (its suppressions of the system's libraries)
// reach the filters too, which cupsd starts with an environment of its own.
std::string sanitizerSettings() {
  std::string sLines;
  for (const char *szName : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char *szValue = std::getenv(szName))
      sLines += std::string("SetEnv ") + szName + " " + szValue + "\n";
  return sLines;
}

// uPort: a loopback port to listen on as well; 0 for none.
void writeConfig(const std::string &sDir, uint16_t uPort) {
  writeFile(sDir + "/etc/cups-files.conf",
            "ServerRoot " + sDir + "/etc\nServerBin " + sDir + "/bin\nRequestRoot " + sDir +
                "/spool\nTempDir " + sDir + "/spool/tmp\nCacheDir " + sDir + "/cache\nStateDir " +
                sDir + "/state\nErrorLog " + sDir + "/log/error_log\nAccessLog " + sDir +
                "/log/access_log\nPageLog " + sDir +
                "/log/page_log\nLogFileGroup root\nSystemGroup root\nCreateSelfSignedCerts "
                "no\nServerKeychain " +
                sDir + "/etc/ssl\nPrintcap " + sDir + "/printcap\n" + sanitizerSettings());
  std::string sLoopback = uPort ? "Listen 127.0.0.1:" + std::to_string(uPort) + "\n" : "";
  writeFile(sDir + "/etc/cupsd.conf", "LogLevel info\nMaxLogSize 0\n" + sLoopback + "Listen " +
                                          sDir +
                                          "/cups.sock\nBrowsing No\nWebInterface No\n"
                                          "DefaultShared No\nDefaultAuthType None\n"
                                          "ErrorPolicy abort-job\nJobRetryLimit 0\n"
                                          "PreserveJobHistory Yes\n<Location />\n"
                                          "  Order allow,deny\n  Allow from @LOCAL\n"
                                          "</Location>\n");
}

// The private ServerBin: the system's helpers and filters (the PDF chain of a
// queue with a driver), and the capture backend.
bool makeServerBin(const std::string &sDir, std::string &sWhy) {
  std::error_code ec;
  std::string sSystem = serverBin();
  for (const char *szSub : {"daemon", "backend", "filter", "notifier", "monitor", "driver"})
    fs::create_directories(sDir + "/bin/" + szSub, ec);
  for (const char *szSub : {"daemon", "filter"})
    for (const auto &entry : fs::directory_iterator(sSystem + "/" + szSub, ec))
      fs::create_symlink(entry.path(),
                         sDir + "/bin/" + szSub + "/" + entry.path().filename().string(), ec);
  if (access((sDir + "/bin/daemon/cups-exec").c_str(), X_OK) != 0) {
    sWhy = "no cups-exec in " + sSystem + "/daemon";
    return false;
  }
  std::string sBackend = sDir + "/bin/backend/capture";
  fs::copy_file(std::string(SCSXT_SOURCE_DIR) + "/tests/support/cups/capture", sBackend, ec);
  chmod(sBackend.c_str(), 0755); // 0755: run as lp, not as root
  return true;
}

} // namespace

PrivateCupsd::~PrivateCupsd() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int iStatus = 0;
    for (int i = 0; i < 100 && waitpid(m_pid, &iStatus, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(m_pid, &iStatus, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &iStatus, 0);
    }
  }
  if (!m_sDir.empty()) {
    std::error_code ec;
    fs::remove_all(m_sDir, ec);
  }
}

bool PrivateCupsd::start(std::string &sWhy) {
  std::string sCupsd = findProgram("cupsd");
  if (sCupsd.empty() || findProgram("lpadmin").empty()) {
    sWhy = "cupsd or lpadmin is not installed (scripts/setup installs them)";
    return false;
  }
  std::string sTemplate = (fs::temp_directory_path() / "scsxt-cupsd-XXXXXX").string();
  if (!mkdtemp(sTemplate.data())) {
    sWhy = "mkdtemp failed";
    return false;
  }
  m_sDir = sTemplate;
  m_sSocket = m_sDir + "/cups.sock";
  chmod(m_sDir.c_str(), 0755);
  std::error_code ec;
  for (const char *szSub : {"etc/ppd", "spool/tmp", "log", "cache", "state", "out"})
    fs::create_directories(m_sDir + "/" + szSub, ec);
  chmod((m_sDir + "/out").c_str(), 0777);
  if (!makeServerBin(m_sDir, sWhy))
    return false;
  if (m_bLoopback) {
    // A port that is free now: the kernel's choice, given back at once.
    int fd = testing_support::listenOnLoopback(m_uPort, 1);
    if (fd < 0) {
      sWhy = "no free loopback port";
      return false;
    }
    close(fd);
  }
  writeConfig(m_sDir, m_uPort);
  for (const std::string &sFile : m_aConfigFiles)
    fs::copy_file(sFile, m_sDir + "/etc/" + fs::path(sFile).filename().string(), ec);
  for (const std::string &sFilter : m_aFilters)
    fs::create_symlink(sFilter, m_sDir + "/bin/filter/" + fs::path(sFilter).filename().string(),
                       ec);

  // Off the system's message bus, which would hear of its queues and jobs.
  std::vector<std::string> aEnv = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_sDir + "/no-dbus",
                                   "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char *> aEnvp;
  for (std::string &s : aEnv)
    aEnvp.push_back(s.data());
  aEnvp.push_back(nullptr);
  m_pid =
      spawn(sCupsd, {"-c", m_sDir + "/etc/cupsd.conf", "-s", m_sDir + "/etc/cups-files.conf", "-f"},
            m_sDir + "/log/cupsd.out", aEnvp.data());
  for (int i = 0; m_pid > 0 && i < 200; i++) {
    int iStatus = 0;
    if (waitpid(m_pid, &iStatus, WNOHANG) == m_pid) {
      m_pid = -1;
      break;
    }
    if (canConnect(m_sSocket) && (m_uPort == 0 || canConnectToLoopback(m_uPort)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sWhy = "cupsd did not come up: " + readFile(m_sDir + "/log/cupsd.out") +
         readFile(m_sDir + "/log/error_log");
  return false;
}

bool PrivateCupsd::runTool(const std::string &sTool, std::vector<std::string> aArgs,
                           std::string &sError, std::string *lpOutput) {
  aArgs.insert(aArgs.begin(), {"-h", m_sSocket});
  std::string sLog = m_sDir + "/log/tools.out";
  std::error_code ec;
  fs::remove(sLog, ec);
  pid_t pid = spawn(findProgram(sTool), aArgs, sLog, environ);
  int iStatus = 0;
  bool bOk = pid > 0 && waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus) &&
             WEXITSTATUS(iStatus) == 0;
  if (lpOutput)
    *lpOutput = readFile(sLog);
  if (!bOk)
    sError = sTool + " failed: " + readFile(sLog);
  return bOk;
}

bool PrivateCupsd::addCaptureQueue(const std::string &sQueue, std::string &sError) {
  return addQueue(sQueue, {}, sError);
}

bool PrivateCupsd::addPpdQueue(const std::string &sQueue, const std::string &sPpd,
                               std::string &sError) {
  return addQueue(sQueue, {"-P", sPpd}, sError);
}

bool PrivateCupsd::addQueue(const std::string &sQueue, const std::vector<std::string> &aMore,
                            std::string &sError) {
  std::error_code ec;
  fs::create_directories(captureDir(sQueue), ec);
  chmod(captureDir(sQueue).c_str(), 0777);
  std::vector<std::string> aArgs = {"-p", sQueue, "-v", "capture:" + captureDir(sQueue), "-E"};
  aArgs.insert(aArgs.end(), aMore.begin(), aMore.end());
  return runTool("lpadmin", aArgs, sError);
}

bool PrivateCupsd::takeJob(const std::string &sQueue, CapturedJob &job, int iSeconds) {
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
  while (std::chrono::steady_clock::now() < tEnd) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(captureDir(sQueue), ec)) {
      fs::path path = entry.path();
      if (path.extension() != ".prn")
        continue;
      job.sBytes = readFile(path.string());
      job.sTitle = readFile(fs::path(path).replace_extension(".title").string());
      fs::remove(path, ec);
      fs::remove(fs::path(path).replace_extension(".title"), ec);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

} // namespace testing_support
