// sink_command.cpp - |COMMAND as a destination: each document is piped into a
// command of the user's (lpr -P QUEUE, or a script that files each job), run
// by /bin/sh -c.
//
// The command starts with the document's first byte, so a document without
// bytes runs nothing. It reads the document on its standard input and shares
// this program's standard output and error: its output is the user's. At the
// document's end the pipe is closed and the command waited for; the document
// is printed when the command exited with status 0. A command that stops
// reading fails the document and never ends this program by SIGPIPE. The wait
// is never cut short, not even by a stop: the command may be the head of a
// pipeline of the user's, whose job would lose its end.
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace win16::gdi {

namespace {

class CommandSink : public FdSink {
public:
  explicit CommandSink(const std::string &sCommand)
      : FdSink("|" + sCommand), m_sCommand(sCommand) {}
  ~CommandSink() override { endDoc(); }

  bool endDoc() override {
    bool bOk = flush();
    if (m_fd >= 0) {
      sys::g_sys.pfnClose(m_fd); // the end of the command's input
      m_fd = -1;
    }
    if (m_pid > 0)
      bOk = waitForCommand() && bOk;
    return bOk;
  }

protected:
  bool ensureOpen() override { return m_fd >= 0 || startCommand(); }
  bool writeOut(const uint8_t *lpBytes, size_t cb) override {
    if (sys::pipeWriteAll(m_fd, lpBytes, cb))
      return true;
    if (errno != EPIPE)
      return fail("write failed");
    m_bStoppedReading = true;
    return fail("the command stopped reading", "");
  }

private:
  bool startCommand();
  bool waitForCommand();

  std::string m_sCommand;
  pid_t m_pid = -1;               // the current document's command, until it has been waited for
  bool m_bStoppedReading = false; // a write of this document found no reader
};

// The command's standard input is the read end of a pipe; every descriptor of
// this program is close-on-exec, so it gets no other. It starts with every
// signal at its default and none blocked, as a shell starts a command,
// whatever this program does with them.
bool CommandSink::startCommand() {
  int aPipe[2];
  if (pipe2(aPipe, O_CLOEXEC) != 0)
    return fail("cannot start the command");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, aPipe[0], STDIN_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t setAll, setNone;
  sigfillset(&setAll);
  sigemptyset(&setNone);
  posix_spawnattr_setsigdefault(&attr, &setAll);
  posix_spawnattr_setsigmask(&attr, &setNone);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const char *aArgs[] = {"sh", "-c", m_sCommand.c_str(), nullptr};
  int iErr =
      posix_spawn(&m_pid, "/bin/sh", &actions, &attr, const_cast<char *const *>(aArgs), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  sys::g_sys.pfnClose(aPipe[0]);
  if (iErr != 0) {
    sys::g_sys.pfnClose(aPipe[1]);
    m_pid = -1;
    errno = iErr;
    return fail("cannot start the command");
  }
  m_fd = aPipe[1];
  return true;
}

std::string signalName(int iSignal) {
  const char *szAbbrev = sigabbrev_np(iSignal);
  return szAbbrev ? std::string("SIG") + szAbbrev : "signal " + std::to_string(iSignal);
}

bool CommandSink::waitForCommand() {
  pid_t pid = m_pid;
  m_pid = -1;
  bool bStoppedReading = m_bStoppedReading;
  m_bStoppedReading = false;
  int iStatus = 0;
  while (waitpid(pid, &iStatus, 0) < 0)
    if (errno != EINTR)
      return fail("cannot learn how the command ended");
  // A command that ended badly stopped reading because of it: its end says more.
  if (bStoppedReading && (WIFSIGNALED(iStatus) || WEXITSTATUS(iStatus) != 0))
    m_sError.clear();
  if (WIFSIGNALED(iStatus))
    return fail("the command was killed by " + signalName(WTERMSIG(iStatus)), "");
  if (WEXITSTATUS(iStatus) != 0)
    return fail("the command exited with status " + std::to_string(WEXITSTATUS(iStatus)), "");
  return true;
}

} // namespace

std::unique_ptr<Sink> makeCommandSink(const std::string &sCommand) {
  return std::make_unique<CommandSink>(sCommand);
}

} // namespace win16::gdi
