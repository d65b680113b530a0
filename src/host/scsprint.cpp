// scsprint.cpp - scsprint: prints host SCS print jobs through the printer
// extension. Each input is one job, decoded into the hook's events and printed
// on the emulator's device context at the destination.
//
// Input is read in blocks and decoded as it comes, so a job of any size runs
// in the same memory.
#include "eventline.h"
#include "extension.h"
#include "host.h"
#include "options.h"
#include "scsdecode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr HDC kEmulatorDC = 1;
constexpr size_t kBlockSize = 64 * 1024;

const char kUsage[] = "usage: scsprint [OPTIONS] [FILE...]\n";

const char kHelp[] =
    "Prints host SCS print jobs through the printer extension: each FILE (or\n"
    "standard input, also written -) is one job, decoded into the extension's\n"
    "events and printed as the printer profile says.\n"
    "\n"
    "Options:\n"
    "  --printer DEST    where the printer's bytes go: - (standard output, the\n"
    "                    default), a file (emptied once at start, then every job\n"
    "                    appended), a device file, socket://HOST:PORT, cups:QUEUE\n"
    "  --codepage N      the host code page of the jobs' text: 37 (the default),\n"
    "                    273, 500, 1047, 1140, 1141, ...\n"
    "  --atrn-as-trn     ASCII transparent data (ATRN, 03) go to the printer as\n"
    "                    TRN data do\n"
    "  --all-d2          every CSP D2 function reaches the extension, not only SCD\n"
    "  --literal-controls\n"
    "                    RNL, IRS and RFF keep their own codes instead of NL, NL\n"
    "                    and FF\n"
    "  --trace           every call of the extension on standard error, as\n"
    "                    scsxt-replay prints it; the event lines are a script\n"
    "  --no-tty          no file dialog or message box on the terminal\n";

const char kHelpEnd[] =
    "  --help            this text\n"
    "  --version         the version and the extension module's description\n"
    "\n"
    "Exit status: 0 when every job was printed, 1 when an input, the destination\n"
    "or a job failed, 2 for bad options.\n";

struct Settings {
  host::DecoderOptions decoder;
  std::string sPrinter = "-";
  bool bTrace = false;
  bool bVersion = false;
  std::vector<std::string> aFiles;
};

int badOption(const std::string &sMessage) {
  std::cerr << "scsprint: " << sMessage << "\n" << kUsage;
  return 2;
}

// 1 when argv[i] is option szName with its value (in sValue), 0 when it is
// another word, -1 when the value is missing or empty.
int ownValue(const char *szName, int argc, char **argv, int &i, std::string &sValue) {
  bool bMissing = false;
  const char *szValue = host::optionValue(szName, argc, argv, i, bMissing);
  if (!szValue && !bMissing)
    return 0;
  if (!szValue || *szValue == '\0')
    return -1;
  sValue = szValue;
  return 1;
}

bool parseCodePage(const std::string &sValue, unsigned &uCodePage) {
  char *lpEnd = nullptr;
  unsigned long ul = std::strtoul(sValue.c_str(), &lpEnd, 10);
  if (sValue.empty() || *lpEnd != '\0' || ul > 65535)
    return false;
  uCodePage = static_cast<unsigned>(ul);
  return true;
}

// The switches that change how the decoder hands controls on.
bool decoderSwitch(const std::string &sArg, host::DecoderOptions &options) {
  if (sArg == "--atrn-as-trn")
    options.bAtrnAsTrn = true;
  else if (sArg == "--all-d2")
    options.bAllD2 = true;
  else if (sArg == "--literal-controls")
    options.bLiteralControls = true;
  else
    return false;
  return true;
}

// -1 when the jobs are to be printed, otherwise the exit status.
int parseArgs(int argc, char **argv, Settings &settings) {
  bool bFilesOnly = false;
  for (int i = 1; i < argc; i++) {
    std::string sArg = argv[i], sValue, sError;
    if (bFilesOnly || sArg == "-" || sArg[0] != '-') {
      settings.aFiles.push_back(sArg);
      continue;
    }
    if (sArg == "--") {
      bFilesOnly = true;
      continue;
    }
    if (int iShared = host::sharedOption(argc, argv, i, sError)) {
      if (iShared < 0)
        return badOption(sError);
      continue;
    }
    if (int iTaken = ownValue("--printer", argc, argv, i, sValue)) {
      if (iTaken < 0)
        return badOption("--printer needs a destination");
      settings.sPrinter = sValue;
      continue;
    }
    if (int iTaken = ownValue("--codepage", argc, argv, i, sValue)) {
      if (iTaken < 0 || !parseCodePage(sValue, settings.decoder.uCodePage))
        return badOption("--codepage needs a code page number, not \"" + sValue + "\"");
      continue;
    }
    if (decoderSwitch(sArg, settings.decoder))
      continue;
    if (sArg == "--trace") {
      settings.bTrace = true;
    } else if (sArg == "--no-tty") {
      win16::host::SetTerminalAllowed(false);
    } else if (sArg == "--version") {
      settings.bVersion = true;
    } else if (sArg == "--help" || sArg == "-h") {
      std::cout << kUsage << "\n" << kHelp << host::kSharedOptionsHelp << kHelpEnd;
      return 0;
    } else {
      return badOption("unknown option " + sArg);
    }
  }
  if (settings.aFiles.empty())
    settings.aFiles.push_back("-");
  return -1;
}

// The module is not loaded for this: its load reads the profile, which the
// version does not need.
int printVersion() {
  std::string sDescription, sError;
  if (!host::Extension::description(sDescription, sError)) {
    std::cerr << "scsprint: " << sError << "\n";
    return 1;
  }
  std::cout << "scsprint " << SCSXT_VERSION << "\n"
            << "module " << host::Extension::kModuleName << ": " << sDescription << "\n";
  return 0;
}

// A file destination starts empty; every job then appends to it. Devices,
// pipes and the other destinations are left as they are.
bool emptyDestination(const std::string &sDest) {
  struct stat st;
  if (sDest == "-" || stat(sDest.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  if (truncate(sDest.c_str(), 0) == 0)
    return true;
  std::cerr << "scsprint: " << sDest << ": cannot empty the file: " << std::strerror(errno) << "\n";
  return false;
}

bool openDestination(const std::string &sDest) {
  if (!emptyDestination(sDest))
    return false;
  std::string sError;
  if (win16::host::OpenEmulatorDC(kEmulatorDC, sDest, sError))
    return true;
  std::cerr << "scsprint: " << (sError.rfind(sDest, 0) == 0 ? "" : sDest + ": ") << sError << "\n";
  return false;
}

// Prints jobs: the decoder's events go to the hook one by one, each job
// bracketed by its document and its job start and end.
class JobPrinter : public host::EventSink {
public:
  JobPrinter(const host::Extension &extension, bool bTrace)
      : m_extension(extension), m_bTrace(bTrace), m_aBlock(kBlockSize) {}

  bool init(const host::DecoderOptions &options, std::string &sError) {
    m_lpDecoder = host::ScsDecoder::create(options, *this, sError);
    return m_lpDecoder != nullptr;
  }

  // One job from an open input. False when it failed; the message is given.
  bool printJob(const std::string &sName, int fd) {
    m_sName = sName;
    m_bDeclined = false;
    unsigned uFailedFiles = win16::host::FailedFiles();
    if (!win16::host::HostStartDoc(kEmulatorDC, sName.c_str()) && !destinationWorks())
      return false;
    uint8_t aNone[1] = {};
    call(SCS_JOBSTART, 0, aNone);
    bool bOk = feed(fd);
    m_lpDecoder->finish();
    call(SCS_JOBEND, 0, aNone);
    if (!win16::host::HostEndDoc(kEmulatorDC))
      bOk = false;
    // A file of the extension's that failed was named on standard error already.
    if (win16::host::FailedFiles() != uFailedFiles)
      bOk = false;
    return bOk && !m_bDeclined && destinationWorks();
  }

  // False once the destination has failed; the message is given once.
  bool destinationWorks() {
    if (m_bDestinationReported)
      return false;
    std::string sError = win16::host::DCError(kEmulatorDC);
    if (sError.empty())
      return true;
    std::cerr << "scsprint: " << sError << "\n";
    m_bDestinationReported = true;
    return false;
  }

private:
  bool feed(int fd) {
    for (;;) {
      ssize_t cb = read(fd, m_aBlock.data(), m_aBlock.size());
      if (cb < 0 && errno == EINTR)
        continue;
      if (cb < 0) {
        std::cerr << "scsprint: " << m_sName << ": read failed: " << std::strerror(errno) << "\n";
        return false;
      }
      if (cb == 0)
        return true;
      m_lpDecoder->feed(m_aBlock.data(), static_cast<size_t>(cb));
      if (!destinationWorks())
        return false;
    }
  }

  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    call(uCode, uCount, lpData);
  }

  void onWarning(uint64_t uOffset, const std::string &sMessage) override {
    std::cerr << "scsprint: " << m_sName << ": byte " << uOffset << ": warning: " << sMessage
              << "\n";
  }

  // The trace and the message stay out of line: every event passes here.
  void call(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
    int16_t iResult = m_bTrace ? tracedCall(uCode, uCount, lpData)
                               : m_extension.hook(kEmulatorDC, uCode, uCount, lpData);
    if (iResult == 0 && !m_bDeclined)
      declined();
  }

  [[gnu::noinline]] int16_t tracedCall(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
    return m_extension.tracedHook(++m_iEvent, host::eventLine(kEmulatorDC, uCode, uCount, lpData),
                                  kEmulatorDC, uCode, uCount, lpData);
  }

  [[gnu::noinline, gnu::cold]] void declined() {
    m_bDeclined = true;
    std::cerr << "scsprint: " << m_sName
              << ": job declined by the printer extension (a cancelled file dialog, or an "
                 "output file it could not open)\n";
  }

  const host::Extension &m_extension;
  bool m_bTrace;
  std::unique_ptr<host::ScsDecoder> m_lpDecoder;
  std::vector<uint8_t> m_aBlock;
  std::string m_sName;
  bool m_bDeclined = false;
  bool m_bDestinationReported = false;
  int m_iEvent = 0; // hook calls so far, for the trace
};

// Opens one input; -1 with the message given when it cannot be read.
int openInput(const std::string &sFile) {
  if (sFile == "-")
    return STDIN_FILENO;
  int fd = open(sFile.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    fd = -1;
  }
  if (fd < 0)
    std::cerr << "scsprint: " << sFile << ": cannot open: " << std::strerror(errno) << "\n";
  return fd;
}

// 0 when every job was printed, 1 when one failed.
int printJobs(const Settings &settings, JobPrinter &printer) {
  int iExit = 0;
  for (const std::string &sFile : settings.aFiles) {
    int fd = openInput(sFile);
    if (fd < 0) {
      iExit = 1;
      continue;
    }
    if (!printer.printJob(sFile == "-" ? "stdin" : sFile, fd))
      iExit = 1;
    if (fd != STDIN_FILENO)
      close(fd);
    if (!printer.destinationWorks())
      return 1;
  }
  return iExit;
}

} // namespace

int main(int argc, char **argv) {
  Settings settings;
  if (int iExit = parseArgs(argc, argv, settings); iExit >= 0)
    return iExit;
  if (settings.bVersion)
    return printVersion();

  host::Extension extension;
  JobPrinter printer(extension, settings.bTrace);
  std::string sError;
  if (!printer.init(settings.decoder, sError))
    return badOption(sError);
  if (!openDestination(settings.sPrinter))
    return 1;
  if (settings.bTrace) {
    std::setvbuf(stderr, nullptr, _IOLBF, 1 << 16);
    win16::host::SetTrace(stderr);
  }
  if (!extension.load(sError)) {
    std::cerr << "scsprint: " << sError << "\n";
    return 1;
  }
  int iExit = printJobs(settings, printer);
  extension.unload();
  win16::host::CloseEmulatorDC(kEmulatorDC);
  return iExit;
}
