// Where the bytes of a device context go: the ports of WIN.INI's "ports"
// section behind CreateDC, and the destinations behind them (a file, a
// device, a network printer's raw port, a CUPS queue), each tested against
// the real thing: a pty, a listener on the loopback, a CUPS server of the
// test's own.
#include "host.h"
#include "loopback.h"
#include "private_cupsd.h"
#include "run.h"
#include "sys.h"
#include "tempdir.h"
#include "testhooks.h"
#include "trace_capture.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cups/cups.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using Lines = std::vector<std::string>;

std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; i++)
    s += static_cast<char>(i);
  return s;
}

Lines linesOf(const std::string &s) {
  Lines a;
  std::istringstream in(s);
  for (std::string sLine; std::getline(in, sLine);)
    a.push_back(sLine);
  return a;
}

// A Windows directory whose WIN.INI lists the test's ports.
class Ports : public ::testing::Test {
protected:
  void SetUp() override { win16::host::SetWindowsDir(dir.path()); }
  void TearDown() override { win16::test::SetSocketTimeouts(30000, 30000); }

  void ports(const std::string &sLines) { writeFile(dir / "WIN.INI", "[ports]\n" + sLines); }

  static HDC create(const char *szPort) {
    return CreateDC("RAW", "Raw Printer Driver 3.00", szPort, nullptr);
  }

  // One document of sBytes, in records of up to 100 bytes; EndDoc's result.
  static int16_t print(HDC hDC, const std::string &sBytes) {
    DOCINFO di = {10, "VANTO!", nullptr};
    StartDoc(hDC, &di);
    for (size_t i = 0; i < sBytes.size(); i += 100) {
      std::string sRecord = sBytes.substr(i, 100);
      auto uCount = static_cast<uint16_t>(sRecord.size());
      sRecord.insert(0, {static_cast<char>(uCount & 0xFF), static_cast<char>(uCount >> 8)});
      Escape(hDC, PASSTHROUGH, static_cast<int16_t>(uCount), sRecord.data(), nullptr);
    }
    return EndDoc(hDC);
  }

  TempDir dir;
};

// ---- ports and handles -----------------------------------------------------------

TEST_F(Ports, ACreateDCThatFailsSaysWhyOnOneLine) {
  ports("LPT1:=" + dir.path() + "/out.prn\nNODIR:=" + dir.path() +
        "/none/out.prn\nBADNET:=socket://printer:99999\nNOQUEUE:=cups:\nEMPTY:=\n"
        "UNPLUGGED:=/dev/usb/scsxt-lp9\nPIPE:=|touch " +
        dir.path() + "/ran\n");
  struct {
    const char *szDriver, *szPort, *szReason;
  } aCases[] = {
      {"PSCRIPT", "LPT1:", "no such printer driver"},
      {"RAW", "LPT2:", "no destination in the \"ports\" section of WIN.INI"},
      {"RAW", "EMPTY:", "no destination in the \"ports\" section of WIN.INI"},
      {"RAW", "NODIR:", "/none/out.prn: cannot create a file there"},
      {"RAW", "BADNET:", "socket://printer:99999: the port is a number from 1 to 65535"},
      {"RAW", "NOQUEUE:", "cups:: the queue's name is missing"},
      {"RAW", "UNPLUGGED:", "/dev/usb/scsxt-lp9: no such device"},
      // A profile is data: it never runs a program.
      {"RAW", "PIPE:", "a port of WIN.INI cannot name a command"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szPort);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateDC(c.szDriver, "Raw Printer Driver 3.00", c.szPort, nullptr), 0);
    Lines aErr = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(aErr.size(), 1u);
    EXPECT_EQ(aErr[0].rfind("scsxt: CreateDC: driver \"" + std::string(c.szDriver) + "\", port \"" +
                                c.szPort + "\": ",
                            0),
              0u)
        << aErr[0];
    EXPECT_NE(aErr[0].find(c.szReason), std::string::npos) << aErr[0];
  }
}

TEST_F(Ports, HandlesCountFrom0x1000AndOnlyTheirOwnAreDeleted) {
  ports("lpt1:=" + dir.path() + "/out.prn\n"); // port names keep their colon, in any case
  testing_support::TraceCapture trace;
  HDC h1 = CreateDC("raw", "Raw Printer Driver 3.00", "LPT1:", nullptr);
  HDC h2 = create("LPT1:");
  EXPECT_EQ(h1, 0x1000);
  EXPECT_EQ(h2, 0x1001);
  EXPECT_EQ(DeleteDC(h1), 1);
  EXPECT_EQ(create("LPT1:"), 0x1000);
  std::string sError;
  ASSERT_TRUE(win16::host::OpenTraceOnlyDC(5, sError)) << sError;
  EXPECT_EQ(DeleteDC(5), 0); // the host's context stays the host's
  EXPECT_TRUE(win16::host::IsDCOpen(5));
  EXPECT_EQ(DeleteDC(0x2345), 0);
  EXPECT_EQ(trace.lines(), (Lines{"createdc \"raw\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096",
                                  "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4097",
                                  "deletedc dc=4096",
                                  "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096",
                                  "deletedc dc=5", "deletedc dc=9029"}));
  DeleteDC(0x1000);
  DeleteDC(0x1001);
  win16::host::CloseEmulatorDC(5);
}

TEST_F(Ports, TheHostReadsDestinationsAsThePortsDo) {
  struct {
    std::string sDest;
    const char *szError; // null: accepted
  } aCases[] = {
      {"socket://127.0.0.1:9100", nullptr},
      {"SOCKET://printer", nullptr}, // the raw port's usual number
      {"socket://[::1]:9100", nullptr},
      {"Cups:Office", nullptr},
      {"socket://:9100", "the printer's host is missing"},
      {"socket://printer:0", "the port is a number from 1 to 65535"},
      {"socket://printer:9100/", nullptr},
      {"socket://printer:9100/?waiteof=false", nullptr},
      {"socket://printer?contimeout=60&waiteof=on", nullptr},
      {"socket://printer:9100/x", "the port is a number"},
      {"socket://printer:9100/?waiteof=maybe", "is not an option of a socket"},
      {"socket://printer:9100/?contimeout=0", "is not an option of a socket"},
      {"socket://printer:9100/?contimeout=+5", "is not an option of a socket"},
      {"socket://printer:9100/?contimeout=0000065535", nullptr},
      {"socket://printer:9100/?snmp=false", "is not an option of a socket"},
      {"socket://[::1", "an IPv6 address is written"},
      {"cups:a/b", "the queue's name is missing or holds"},
      {"cups:office?render=pdf&paper=a4&symset=8U", nullptr},
      {"cups:office?render=ps", "\"render=ps\" is not an option of a queue"},
      {"cups:office?paper=a4", "the options of a queue go with render=pdf"},
      {"cups:office?render=pdf&dpi=100", "\"dpi=100\" is not an option of a queue"},
      {"cups:?render=pdf", "the queue's name is missing"},
      {"|lpr -P office", nullptr},
      {"|", "the command is missing"},
      {"| \t", "the command is missing"},
      {"", "no destination given"},
      {"PDF:" + dir / "x.pdf?paper=a4&lang=escp&font=DejaVu Sans Mono&log=" + dir / "x.log",
       nullptr},
      {"png:" + dir.path() + "/?dpi=600", nullptr},
      {"png:" + dir.path() + "/?dpi=601", "\"dpi=601\" is not an option of a preview"},
      {"png:x.png", "a directory is written DIR/"},
      {"pdf:x.pdf?dpi=9", "\"dpi=9\" is not an option of a preview"},
      {"pdf:x.pdf?dpi= 150", "\"dpi= 150\" is not an option of a preview"},
      {"png:" + dir.path() + "/?dpi=0000150", nullptr},
      {dir.path(), "is a directory"},
  };
  HDC hDC = 100;
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sDest);
    std::string sError;
    EXPECT_EQ(win16::host::OpenEmulatorDC(hDC, c.sDest, false, sError), c.szError == nullptr);
    if (c.szError) {
      EXPECT_NE(sError.find(c.szError), std::string::npos) << sError;
    }
    win16::host::CloseEmulatorDC(hDC++);
  }
}

// ---- a file ----------------------------------------------------------------------

TEST_F(Ports, AFileTakesEveryDocumentBehindTheOnesBefore) {
  std::string sError;
  ASSERT_TRUE(win16::host::MapDrive("Q=" + dir.path(), sError)) << sError;
  ports("FILE:=Q:\\OUT.PRN\n"); // a path as the extension writes it
  writeFile(dir / "out.prn", "OLD");
  HDC hDC = create("FILE:");
  ASSERT_NE(hDC, 0);
  EXPECT_EQ(print(hDC, "A"), 1);
  EXPECT_EQ(readFile(dir / "out.prn"), "OLDA"); // complete at EndDoc, not only at DeleteDC
  EXPECT_EQ(print(hDC, ""), 1);
  EXPECT_EQ(print(hDC, allByteValues()), 1);
  DeleteDC(hDC);
  EXPECT_EQ(readFile(dir / "out.prn"), "OLDA" + allByteValues());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2); // and WIN.INI
}

int readOnlyOpen(const char *, int, mode_t) {
  errno = EROFS;
  return -1;
}

// Under a systemd unit, whose ProtectSystem=strict makes a path read-only
// without the operator knowing, the reason names the unit's setting.
TEST_F(Ports, AFileOnAReadOnlyFileSystemNamesTheUnitsProtectionUnderSystemd) {
  ports("FILE:=" + dir / "out.prn" + "\n");
  writeFile(dir / "out.prn", "");
  std::string sCannot = "scsxt: " + dir / "out.prn" + ": cannot open: Read-only file system";
  for (bool bService : {false, true}) {
    SCOPED_TRACE(bService);
    if (bService)
      setenv("INVOCATION_ID", "0123", 1);
    HDC hDC = create("FILE:");
    ASSERT_NE(hDC, 0);
    auto saved = win16::sys::g_sys;
    win16::sys::g_sys.pfnOpen = readOnlyOpen;
    testing::internal::CaptureStderr();
    EXPECT_LT(print(hDC, "A"), 0);
    std::string sErr = testing::internal::GetCapturedStderr();
    win16::sys::g_sys = saved;
    unsetenv("INVOCATION_ID");
    DeleteDC(hDC);
    EXPECT_EQ(sErr, bService ? sCannot + " (the service's ProtectSystem=strict makes all but its "
                                         "state directory read-only: allow this path with "
                                         "ReadWritePaths= in a drop-in, systemctl edit UNIT)\n"
                             : sCannot + "\n");
  }
}

// ---- a device --------------------------------------------------------------------

int s_fOpenFlags = 0;
int recordingOpen(const char *szPath, int fFlags, mode_t uMode) {
  s_fOpenFlags = fFlags;
  return ::open(szPath, fFlags | O_CLOEXEC, uMode);
}

// What the pty's other side has received within a short while.
std::string drain(int fdMaster, size_t cbExpected) {
  std::string s;
  char aBuf[512];
  pollfd pfd{fdMaster, POLLIN, 0};
  while (s.size() < cbExpected && poll(&pfd, 1, 2000) > 0) {
    ssize_t n = read(fdMaster, aBuf, sizeof aBuf);
    if (n <= 0)
      break;
    s.append(aBuf, static_cast<size_t>(n));
  }
  return s;
}

TEST_F(Ports, ADeviceIsWrittenAsItIsAndNeverTruncated) {
  int fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(fdMaster, 0);
  ASSERT_EQ(grantpt(fdMaster), 0);
  ASSERT_EQ(unlockpt(fdMaster), 0);
  std::string sDevice = ptsname(fdMaster);
  int fdSlave = open(sDevice.c_str(), O_RDWR | O_NOCTTY); // keeps the raw mode while it is open
  termios t;
  tcgetattr(fdSlave, &t);
  cfmakeraw(&t);
  tcsetattr(fdSlave, TCSANOW, &t);
  ports("LPT3:=" + sDevice + "\n");

  auto saved = win16::sys::g_sys;
  win16::sys::g_sys.pfnOpen = recordingOpen;
  HDC hDC = create("LPT3:");
  win16::sys::g_sys = saved;
  ASSERT_NE(hDC, 0);
  EXPECT_EQ(s_fOpenFlags & (O_TRUNC | O_CREAT | O_APPEND), 0);
  EXPECT_EQ(print(hDC, ""), 1);
  pollfd pfd{fdMaster, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 0); // an empty document sends nothing
  std::string sJob = "\x1B@\r\n" + allByteValues() + "\x0C";
  EXPECT_EQ(print(hDC, sJob), 1);
  EXPECT_EQ(drain(fdMaster, sJob.size()), sJob);
  DeleteDC(hDC);
  close(fdSlave);
  close(fdMaster);
}

// ---- a network printer's raw port ------------------------------------------------

// How a printer ends a connection: it closes its side once it has read the
// job to its end, keeps it open, resets it once it has read the job, or reads
// only the job's first bytes and then resets it.
enum class Ending { Closes, KeepsOpen, Resets, ResetsHalfWay };

// A printer's raw port on the loopback: it takes one connection after the
// other, reads each to its end, and only then, a moment later, records the
// job and ends the connection as it was told.
class Listener {
public:
  explicit Listener(uint16_t uPort = 0, Ending ending = Ending::Closes) : m_ending(ending) {
    m_fd = testing_support::listenOnLoopback(uPort);
    m_uPort = m_fd >= 0 ? uPort : 0;
    m_thread = std::thread([this] { serve(); });
  }
  ~Listener() {
    m_bStop = true;
    m_thread.join();
    for (int fd : m_aHeld)
      close(fd);
    close(m_fd);
  }
  uint16_t port() const { return m_uPort; }
  Lines jobs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aJobs;
  }

private:
  void serve() {
    while (!m_bStop) {
      pollfd pfd{m_fd, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0)
        continue;
      int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      std::string sJob = m_ending == Ending::ResetsHalfWay ? readSome(fd) : readToEnd(fd);
      if (m_ending == Ending::KeepsOpen) {
        m_aHeld.push_back(fd);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aJobs.push_back(sJob);
      }
      if (m_ending != Ending::Closes) {
        linger l{1, 0}; // the close resets the connection
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      close(fd);
    }
  }

  static std::string readSome(int fd) {
    char aBuf[1000];
    ssize_t n = read(fd, aBuf, sizeof aBuf);
    return std::string(aBuf, n > 0 ? static_cast<size_t>(n) : 0);
  }

  static std::string readToEnd(int fd) {
    std::string s;
    char aBuf[4096];
    pollfd pfd{fd, POLLIN, 0};
    while (poll(&pfd, 1, 10000) > 0) {
      ssize_t n = read(fd, aBuf, sizeof aBuf);
      if (n <= 0)
        break;
      s.append(aBuf, static_cast<size_t>(n));
    }
    return s;
  }

  int m_fd = -1;
  uint16_t m_uPort = 0;
  Ending m_ending;
  std::atomic<bool> m_bStop{false};
  std::mutex m_mutex;
  Lines m_aJobs;
  std::vector<int> m_aHeld;
  std::thread m_thread;
};

// A loopback port that nobody listens on.
uint16_t unusedPort() {
  Listener probe;
  return probe.port();
}

TEST_F(Ports, EachDocumentIsOneConnectionThatEndsWhenThePrinterCloses) {
  Listener printer;
  ports("LPT2:=socket://127.0.0.1:" + std::to_string(printer.port()) + "\n");
  HDC hDC = create("LPT2:");
  ASSERT_NE(hDC, 0);
  EXPECT_EQ(print(hDC, ""), 1);
  EXPECT_EQ(print(hDC, allByteValues()), 1);
  // EndDoc came back only after the printer had taken the whole job.
  EXPECT_EQ(printer.jobs(), (Lines{allByteValues()}));
  EXPECT_EQ(print(hDC, "second"), 1);
  EXPECT_EQ(printer.jobs(), (Lines{allByteValues(), "second"}));
  DeleteDC(hDC);
}

TEST_F(Ports, AnAbsentPrinterIsOneClearErrorAndTheNextJobArrivesWhole) {
  uint16_t uPort = unusedPort();
  std::string sName = "socket://127.0.0.1:" + std::to_string(uPort);
  ports("LPT2:=" + sName + "\n");
  win16::test::SetSocketTimeouts(300, 5000);
  HDC hDC = create("LPT2:");
  ASSERT_NE(hDC, 0);
  testing::internal::CaptureStderr();
  EXPECT_LT(print(hDC, std::string(1000, 'x')), 0);
  EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
            (Lines{"scsxt: " + sName + ": cannot connect: Connection refused"}));
  Listener printer(uPort);
  EXPECT_EQ(print(hDC, allByteValues()), 1);
  EXPECT_EQ(printer.jobs(), (Lines{allByteValues()}));
  DeleteDC(hDC);
}

// contimeout=SECONDS is how long a refusing printer is tried: to the end.
TEST_F(Ports, AConnectTimeoutIsWaitedOutWhole) {
  std::string sName = "socket://127.0.0.1:" + std::to_string(unusedPort());
  ports("LPT2:=" + sName + "/?contimeout=1\n");
  HDC hDC = create("LPT2:");
  ASSERT_NE(hDC, 0);
  testing::internal::CaptureStderr();
  auto tStart = std::chrono::steady_clock::now();
  EXPECT_LT(print(hDC, "x"), 0);
  auto waited = std::chrono::steady_clock::now() - tStart;
  testing::internal::GetCapturedStderr();
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  DeleteDC(hDC);
}

// A check tries each destination as a job would find it, and prints nothing:
// a printer's port gets a connection without a byte, no file is made.
TEST_F(Ports, ADestinationIsCheckedWithoutAJob) {
  Listener printer;
  std::string sPrinter = "socket://127.0.0.1:" + std::to_string(printer.port());
  std::string sAbsent = "socket://127.0.0.1:" + std::to_string(unusedPort()) + "?contimeout=1";
  std::filesystem::create_directory(dir / "pages");
  writeFile(dir / "old.prn", "kept");
  struct {
    std::string sDest;
    std::string sError; // how it begins; empty: the destination can take a job
  } aCases[] = {
      {"-", ""},
      {sPrinter, ""},
      {sAbsent, sAbsent + ": cannot connect: Connection refused"},
      {"socket://:9100", "socket://:9100: the printer's host is missing"},
      {dir / "new.prn", ""},
      {dir / "old.prn", ""},
      {dir / "none/new.prn", dir / "none/new.prn: " + dir / "none: No such file or directory"},
      {dir.path(), dir.path() + ": is a directory"},
      {"/dev/usb/scsxt-lp9", "/dev/usb/scsxt-lp9: no such device"},
      {"png:" + dir / "pages/", ""},
      {"pdf:" + dir / "none/x.pdf", "pdf:" + dir / "none/x.pdf: " + dir / "none: No such file"},
      {"| cat >/dev/null", ""},
      {"|" + dir / "old.prn", "|" + dir / "old.prn: " + dir / "old.prn: Permission denied"},
      {"|scsxt-no-such-program -x",
       "|scsxt-no-such-program -x: scsxt-no-such-program is not a program on PATH"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sDest);
    std::string sError;
    EXPECT_EQ(win16::host::CheckDestination(c.sDest, sError), c.sError.empty()) << sError;
    EXPECT_EQ(sError.rfind(c.sError, 0), 0u) << sError;
  }
  EXPECT_EQ(readFile(dir / "old.prn"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.prn"));
  for (int i = 0; i < 100 && printer.jobs().empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(printer.jobs(), Lines{""});
}

// A printer that resets did not take the job, even with every byte
// acknowledged; waiteof=false is for a printer that resets after every job.
TEST_F(Ports, APrinterThatResetsDidNotTakeTheJobUnlessItIsKnownToReset) {
  struct {
    Ending ending;
    size_t cbJob;
    const char *szOptions;
    bool bPrinted;
  } aCases[] = {
      {Ending::Resets, 3 << 20, "", false},
      {Ending::ResetsHalfWay, 1000, "", false}, // acknowledged, but not read
      {Ending::ResetsHalfWay, 3 << 20, "", false},
      {Ending::Resets, 3 << 20, "/?waiteof=false", true},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(std::to_string(c.cbJob) + c.szOptions);
    Listener printer(0, c.ending);
    std::string sName = "socket://127.0.0.1:" + std::to_string(printer.port());
    ports("LPT2:=" + sName + c.szOptions + "\n");
    HDC hDC = create("LPT2:");
    testing::internal::CaptureStderr();
    int16_t iEnd = print(hDC, std::string(c.cbJob, 'x'));
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(iEnd > 0, c.bPrinted) << sErr;
    if (!c.bPrinted) {
      // Sent whole before the reset, or refused on the way.
      EXPECT_TRUE(sErr.find(sName + ": the printer reset the connection: ") != std::string::npos ||
                  sErr.find(sName + ": sending failed: Connection reset") != std::string::npos)
          << sErr;
    }
    DeleteDC(hDC);
  }
}

TEST_F(Ports, APrinterThatTookTheJobButKeepsTheConnectionOpenIsAWarning) {
  Listener printer(0, Ending::KeepsOpen);
  std::string sName = "socket://127.0.0.1:" + std::to_string(printer.port());
  ports("LPT2:=" + sName + "\nLPT3:=" + sName + "/?waiteof=false&contimeout=5\n");
  win16::test::SetSocketTimeouts(5000, 200);
  HDC hDC = create("LPT2:");
  testing::internal::CaptureStderr();
  EXPECT_EQ(print(hDC, "job"), 1);
  EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
            (Lines{"scsxt: warning: " + sName +
                   ": the printer took the whole job, but it kept the connection open for 200 ms; "
                   "the job counts as printed"}));
  DeleteDC(hDC);
  // Told not to wait for the printer's end, the job ends once it is acknowledged.
  hDC = create("LPT3:");
  testing::internal::CaptureStderr();
  EXPECT_EQ(print(hDC, "job"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  DeleteDC(hDC);
}

TEST_F(Ports, APrinterThatStopsTakingDataIsGivenUp) {
  // A listening socket that never accepts: the system takes the connection and
  // fills its buffers, then nothing moves.
  uint16_t uPort = 0;
  int fd = testing_support::listenOnLoopback(uPort, 1);
  ASSERT_GE(fd, 0);
  std::string sName = "socket://127.0.0.1:" + std::to_string(uPort);
  ports("LPT2:=" + sName + "\n");
  win16::test::SetSocketTimeouts(5000, 200, 200);
  HDC hDC = create("LPT2:");
  testing::internal::CaptureStderr();
  DOCINFO di = {10, "VANTO!", nullptr};
  StartDoc(hDC, &di);
  std::string sRecord(2 + 30000, 'x');
  sRecord[0] = static_cast<char>(30000 & 0xFF);
  sRecord[1] = static_cast<char>(30000 >> 8);
  for (int i = 0; i < 4000 && Escape(hDC, PASSTHROUGH, 30000, sRecord.data(), nullptr) > 0; i++)
    ;
  EXPECT_LT(EndDoc(hDC), 0);
  EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
            (Lines{"scsxt: " + sName + ": sending failed: the printer took no data for 200 ms"}));
  DeleteDC(hDC);
  close(fd);
}

// ---- a command -------------------------------------------------------------------

// The emulator's context on "|COMMAND", which only the host may name; dir's
// files in the command as the shell reads them.
class Command : public Ports {
protected:
  void TearDown() override {
    win16::host::CloseEmulatorDC(kDC);
    Ports::TearDown();
  }
  HDC open(const std::string &sCommand) {
    std::string sError;
    EXPECT_TRUE(win16::host::OpenEmulatorDC(kDC, "|" + sCommand, false, sError)) << sError;
    return kDC;
  }
  std::string file(const char *szName) { return "'" + dir / szName + "'"; }

  static constexpr HDC kDC = 1;
};

TEST_F(Command, EachDocumentWithBytesIsPipedIntoACommandOfItsOwn) {
  HDC hDC = open("cat >>" + file("out") + "; echo >>" + file("runs"));
  std::string sLarge(3 << 20, 'x'); // many times what a pipe holds
  EXPECT_EQ(print(hDC, "A"), 1);
  EXPECT_EQ(readFile(dir / "out"), "A"); // complete at EndDoc: the command was waited for
  EXPECT_EQ(print(hDC, ""), 1);
  EXPECT_EQ(print(hDC, allByteValues() + sLarge), 1);
  EXPECT_EQ(win16::host::DCBytesSent(hDC), 256 + sLarge.size());
  EXPECT_TRUE(readFile(dir / "out") == "A" + allByteValues() + sLarge);
  EXPECT_EQ(readFile(dir / "runs"), "\n\n"); // none for the empty document
}

bool sigpipeBlockedOrPending() {
  sigset_t setMask, setPending;
  pthread_sigmask(SIG_BLOCK, nullptr, &setMask);
  sigpending(&setPending);
  return sigismember(&setMask, SIGPIPE) || sigismember(&setPending, SIGPIPE);
}

// The test program itself would die of a SIGPIPE that got through.
TEST_F(Command, ACommandThatFailsOrStopsReadingFailsTheDocumentSayingHow) {
  constexpr size_t kLarge = 4 << 20; // more than a pipe holds, whenever the command stops
  struct {
    const char *szCommand;
    size_t cbDocument;
    const char *szError; // null: printed
  } aCases[] = {
      {"cat >/dev/null; exit 3", kLarge, "the command exited with status 3"},
      {"kill -KILL $$", 1, "the command was killed by SIGKILL"},
      {"exit 0", kLarge, "the command stopped reading"},
      {"head -c1 >/dev/null", kLarge, "the command stopped reading"},
      {"cat >/dev/null; exit 0", kLarge, nullptr},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCommand);
    HDC hDC = open(c.szCommand);
    EXPECT_EQ(print(hDC, std::string(c.cbDocument, 'x')) > 0, c.szError == nullptr);
    EXPECT_EQ(win16::host::DCError(hDC),
              c.szError ? "|" + std::string(c.szCommand) + ": " + c.szError : "");
    EXPECT_FALSE(sigpipeBlockedOrPending());
    win16::host::CloseEmulatorDC(hDC);
  }
}

extern "C" void onWakeUp(int) {}

// A stop ends a write that the command does not take, but never the wait for
// the command, which may be the head of a pipeline of the user's.
TEST_F(Command, AStopEndsABlockedWriteButNotTheWaitForTheCommand) {
  int aStop[2];
  ASSERT_EQ(pipe2(aStop, O_CLOEXEC), 0);
  win16::host::SetStopFd(aStop[0]);
  struct sigaction sa = {}, saOld;
  sa.sa_handler = onWakeUp; // no SA_RESTART: the blocked write returns
  sigaction(SIGUSR1, &sa, &saOld);
  std::string sCommand = "sleep 1; echo ended >" + file("ended");
  HDC hDC = open(sCommand);
  pthread_t threadPrinting = pthread_self();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the pipe is full by then
    EXPECT_EQ(write(aStop[1], "", 1), 1);
    pthread_kill(threadPrinting, SIGUSR1);
  });
  EXPECT_LT(print(hDC, std::string(4 << 20, 'x')), 0);
  stopper.join();
  EXPECT_EQ(win16::host::DCError(hDC), "|" + sCommand + ": write failed: stopped");
  EXPECT_EQ(readFile(dir / "ended"), "ended\n");
  win16::host::SetStopFd(-1);
  sigaction(SIGUSR1, &saOld, nullptr);
  close(aStop[0]);
  close(aStop[1]);
}

// What the test's runner passed down is not the platform's to keep from the
// command: it is made close-on-exec, so that only a descriptor of the
// platform's could reach the command.
void keepInheritedFromCommands() {
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename());
    if (fd > 2)
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

TEST_F(Command, TheCommandGetsNoDescriptorButItsInputAndTheStandardOnes) {
  keepInheritedFromCommands();
  // Descriptors of the platform that are open meanwhile: a file port's
  // document in progress and a connection to a printer.
  Listener printer;
  ports("FILE:=" + dir.path() +
        "/file.prn\nLPT2:=socket://127.0.0.1:" + std::to_string(printer.port()) + "\n");
  HDC hFile = create("FILE:"), hSocket = create("LPT2:");
  DOCINFO di = {10, "VANTO!", nullptr};
  const uint8_t aRecord[] = {1, 0, 'A'};
  for (HDC h : {hFile, hSocket}) {
    StartDoc(h, &di);
    Escape(h, PASSTHROUGH, 1, aRecord, nullptr);
    win16::host::HandOnDC(h);
  }
  // It reads its input first: a command that ends before the document's
  // bytes are written makes the document fail, which is not this test's.
  HDC hDC = open("cat >/dev/null; ls /proc/self/fd >" + file("fds"));
  EXPECT_EQ(print(hDC, "x"), 1) << win16::host::DCError(hDC);
  EXPECT_EQ(linesOf(readFile(dir / "fds")), (Lines{"0", "1", "2", "3"})); // 3: the one ls reads
  DeleteDC(hFile);
  DeleteDC(hSocket);
}

// ---- a CUPS queue ----------------------------------------------------------------

// A server of the suite's own with two raw queues on the capture backend:
// "cap", and "closed", which refuses jobs.
class CupsQueue : public Ports {
protected:
  static void SetUpTestSuite() {
    s_lpServer = new testing_support::PrivateCupsd;
    if (!s_lpServer->start(s_sNoServer))
      return;
    std::string sError;
    s_bQueues = s_lpServer->addCaptureQueue("cap", sError) &&
                s_lpServer->addCaptureQueue("closed", sError) &&
                s_lpServer->runTool("cupsreject", {"closed"}, sError);
    s_sQueueError = sError;
  }
  static void TearDownTestSuite() {
    delete s_lpServer;
    s_lpServer = nullptr;
  }

  void SetUp() override {
    if (!s_sNoServer.empty())
      GTEST_SKIP() << "no CUPS server can run here: " << s_sNoServer;
    ASSERT_TRUE(s_bQueues) << s_sQueueError;
    Ports::SetUp();
    useServer(s_lpServer->socketPath());
    ports("LPT1:=cups:cap\nLPT2:=cups:nosuch\nLPT3:=cups:closed\n");
  }

  // The server as a user names it, in CUPS_SERVER; libcups reads it anew.
  static void useServer(const std::string &sServer) {
    setenv("CUPS_SERVER", sServer.c_str(), 1);
    cupsSetServer(nullptr);
  }

  static int jobsOnCap() {
    cups_job_t *lpJobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &lpJobs, "cap", 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, lpJobs);
    return n;
  }

  static testing_support::PrivateCupsd *s_lpServer;
  static std::string s_sNoServer, s_sQueueError;
  static bool s_bQueues;
};

testing_support::PrivateCupsd *CupsQueue::s_lpServer = nullptr;
std::string CupsQueue::s_sNoServer, CupsQueue::s_sQueueError;
bool CupsQueue::s_bQueues = false;

TEST_F(CupsQueue, AllByteValuesArriveAsOneRawJobTitledWithTheDocument) {
  HDC hDC = create("LPT1:");
  ASSERT_NE(hDC, 0);
  EXPECT_EQ(print(hDC, allByteValues() + allByteValues()), 1);
  DeleteDC(hDC);
  testing_support::CapturedJob job;
  ASSERT_TRUE(s_lpServer->takeJob("cap", job));
  EXPECT_EQ(job.sBytes, allByteValues() + allByteValues())
      << testing_support::diffDump(allByteValues() + allByteValues(), job.sBytes);
  EXPECT_EQ(job.sTitle, "VANTO!");
}

TEST_F(CupsQueue, AnEmptyDocumentCreatesNoJob) {
  int nBefore = jobsOnCap();
  HDC hDC = create("LPT1:");
  EXPECT_EQ(print(hDC, ""), 1);
  DeleteDC(hDC);
  EXPECT_EQ(jobsOnCap(), nBefore);
}

TEST_F(CupsQueue, AQueueThatIsNotThereIsOneClearErrorAndTheNextJobArrivesWhole) {
  struct {
    const char *szPort, *szError;
    bool bNoServer;
  } aCases[] = {
      {"LPT2:", "cups:nosuch: cannot create the job: the server has no such queue", false},
      {"LPT3:", "cups:closed: cannot create the job: Destination \"closed\" is not accepting jobs",
       false},
      {"LPT1:", "cups:cap: cannot reach the print server", true},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szError);
    if (c.bNoServer)
      useServer(dir / "no-server.sock");
    HDC hDC = create(c.szPort);
    ASSERT_NE(hDC, 0);
    testing::internal::CaptureStderr();
    EXPECT_LT(print(hDC, std::string(1000, 'x')), 0);
    Lines aErr = linesOf(testing::internal::GetCapturedStderr());
    DeleteDC(hDC);
    ASSERT_EQ(aErr.size(), 1u);
    EXPECT_EQ(aErr[0].rfind("scsxt: " + std::string(c.szError), 0), 0u) << aErr[0];
    useServer(s_lpServer->socketPath());
    hDC = create("LPT1:");
    EXPECT_EQ(print(hDC, allByteValues()), 1);
    DeleteDC(hDC);
    testing_support::CapturedJob job;
    ASSERT_TRUE(s_lpServer->takeJob("cap", job));
    EXPECT_EQ(job.sBytes, allByteValues());
  }
}

// A check asks the server for the queue, and makes no job.
TEST_F(CupsQueue, ACheckFindsTheQueueAndWhetherItTakesJobs) {
  int nBefore = jobsOnCap();
  struct {
    const char *szDest, *szError; // how the error begins; empty: none
    bool bNoServer;
  } aCases[] = {
      {"cups:cap", "", false},
      {"cups:nosuch", "cups:nosuch: the print server ", false},
      {"cups:closed", "cups:closed: the queue does not accept jobs", false},
      {"cups:cap", "cups:cap: cannot reach the print server ", true},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szDest);
    if (c.bNoServer)
      useServer(dir / "no-server.sock");
    std::string sError;
    EXPECT_EQ(win16::host::CheckDestination(c.szDest, sError), *c.szError == '\0') << sError;
    EXPECT_EQ(sError.rfind(c.szError, 0), 0u) << sError;
    useServer(s_lpServer->socketPath());
  }
  EXPECT_EQ(jobsOnCap(), nBefore);
}

// A host session may pause within a job for longer than the server waits
// for data: a spooled job is made only at the document's end.
class SpooledCupsQueue : public CupsQueue {
protected:
  static HDC createSpooled(const char *szPort) {
    win16::host::SetCupsSpoolWhole(true);
    HDC hDC = create(szPort);
    win16::host::SetCupsSpoolWhole(false); // the context keeps what it was opened with
    return hDC;
  }
};

TEST_F(SpooledCupsQueue, AJobArrivesWholeAndIsMadeOnlyAtTheDocumentsEnd) {
  int nBefore = jobsOnCap();
  HDC hDC = createSpooled("LPT1:");
  ASSERT_NE(hDC, 0);
  DOCINFO di = {10, "VANTO!", nullptr};
  StartDoc(hDC, &di);
  std::string sRecord = std::string("\x00\x01", 2) + allByteValues(); // 256 bytes
  for (int i = 0; i < 300; i++) {
    EXPECT_EQ(Escape(hDC, PASSTHROUGH, 256, sRecord.data(), nullptr), 256);
    if (i == 0) {
      EXPECT_TRUE(win16::host::HandOnDC(hDC));
      EXPECT_EQ(win16::host::DCBytesSent(hDC), 256u); // in the spool: left the sink
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(jobsOnCap(), nBefore);
    }
  }
  EXPECT_EQ(jobsOnCap(), nBefore);
  EXPECT_EQ(EndDoc(hDC), 1);
  DeleteDC(hDC);
  std::string sAll;
  for (int i = 0; i < 300; i++)
    sAll += allByteValues();
  testing_support::CapturedJob job;
  ASSERT_TRUE(s_lpServer->takeJob("cap", job));
  EXPECT_TRUE(job.sBytes == sAll) << testing_support::diffDump(sAll, job.sBytes);
  EXPECT_EQ(job.sTitle, "VANTO!");
}

TEST_F(SpooledCupsQueue, FailuresAreNamedAtTheEndAndAJobCutShortIsNeverMade) {
  int nBefore = jobsOnCap();
  struct {
    const char *szPort, *szTmpDir;
    bool bCutShort;
    const char *szError;
  } aCases[] = {
      {"LPT2:", nullptr, false, "cups:nosuch: cannot create the job: the server has no such queue"},
      {"LPT1:", "/nonexistent", false,
       "cups:cap: cannot spool the job in /nonexistent: No such file or directory"},
      {"LPT1:", nullptr, true, "cups:cap: the job was cut short: cancelled"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szError);
    if (c.szTmpDir)
      setenv("TMPDIR", c.szTmpDir, 1);
    HDC hDC = createSpooled(c.szPort);
    DOCINFO di = {10, "VANTO!", nullptr};
    StartDoc(hDC, &di);
    const uint8_t aRecord[] = {1, 0, 'A'};
    Escape(hDC, PASSTHROUGH, 1, aRecord, nullptr);
    if (c.bCutShort)
      win16::host::HostAbortDoc(hDC);
    testing::internal::CaptureStderr();
    EXPECT_LT(EndDoc(hDC), 0);
    EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
              (Lines{"scsxt: " + std::string(c.szError)}));
    DeleteDC(hDC);
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(jobsOnCap(), nBefore);
}

// The job was created and its bytes sent, but the server never took it whole.
TEST_F(CupsQueue, AServerThatGoesAwayDuringTheJobIsReportedAtEndDoc) {
  auto lpGone = std::make_unique<testing_support::PrivateCupsd>();
  std::string sError;
  ASSERT_TRUE(lpGone->start(sError) && lpGone->addCaptureQueue("cap", sError)) << sError;
  useServer(lpGone->socketPath());
  HDC hDC = create("LPT1:");
  DOCINFO di = {10, "VANTO!", nullptr};
  StartDoc(hDC, &di);
  const uint8_t aRecord[] = {1, 0, 'A'};
  EXPECT_EQ(Escape(hDC, PASSTHROUGH, 1, aRecord, nullptr), 1);
  lpGone.reset();
  testing::internal::CaptureStderr();
  EXPECT_LT(EndDoc(hDC), 0);
  Lines aErr = linesOf(testing::internal::GetCapturedStderr());
  ASSERT_EQ(aErr.size(), 1u);
  EXPECT_EQ(aErr[0].rfind("scsxt: cups:cap: the server did not take the job: ", 0), 0u) << aErr[0];
  DeleteDC(hDC);
}

} // namespace
