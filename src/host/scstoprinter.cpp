// scstoprinter.cpp - scstoprinter, the CUPS filter of host SCS jobs: it prints
// its job through the printer extension onto standard output, which the
// scheduler hands to the queue's device, with the profile and the options that
// the job or the queue's PPD names.
//
// Called as CUPS calls every filter: job id, user, title, copies, options and
// the job's file (standard input without it). Every message is a line that
// the scheduler reads: ERROR:, WARNING:, INFO:, DEBUG:, and PAGE: as each
// page that was printed on passes its form feed or the job's end. Exit status 0 when every copy
// printed, 1 otherwise.
//
// Built a second time as scstopdf, the conversion of SCS to PDF for queues
// with a driver: the printer's bytes are drawn as the preview draws them (the
// installed profile pcl unless the job names another, the paper of the job's
// media), every copy, and the PDF goes to standard output for the queue's own
// filters once the job is drawn; PAGE: counts the pages drawn.
#include "cups_filter.h"
#include "host.h"
#include "job_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr bool kDraws = SCSXT_FILTER_DRAWS;

// The scheduler's lines: one write each, so that nothing comes between the
// prefix and the text.
void line(const char *szPrefix, const std::string &sText) {
  std::string s = std::string(szPrefix) + ": " + sText + "\n";
  (void)!write(STDERR_FILENO, s.data(), s.size());
}

// Each copy is a job of the engine, named after its input; the scheduler
// knows the job already, so the lines do not name it. A copy that was not
// printed is said once.
class CupsReport : public host::InputReport {
public:
  void jobDeclined(const std::string &, const std::string &sWhy) override {
    failed("the printer extension declined the job (" + sWhy + ")");
  }
  void profileUnusable(const host::ProfileLocation &location) override {
    line("ERROR", host::profileProblem(location));
  }
  void bytesSent(uint64_t cbSent) override { m_cbJob = cbSent; }
  void pageEnded() override {
    if (!kDraws) // the drawn pages are counted at the end
      line("PAGE", std::to_string(++m_uPage) + " 1");
  }
  void destinationFailed(const std::string &sError) override { failed(sError); }
  void jobEnded(const host::JobRecord &record) override {
    if (!record.printed() && !m_bNamed)
      line("ERROR", "the job was not printed");
    m_bNamed = false;
    m_cbAll += m_cbJob;
    m_cbJob = 0;
  }
  void jobMessage(win16::host::MessageKind kind, const std::string &,
                  const std::string &sText) override {
    if (kind == win16::host::MessageKind::Error)
      failed(sText);
    else
      line("WARNING", sText);
  }
  void platformMessage(win16::host::MessageKind kind, const std::string &sText) override {
    line(kind == win16::host::MessageKind::Error ? "ERROR" : "WARNING", sText);
  }
  void jobCutShort(const std::string &, int iSignal) override {
    failed("cut short by " + host::signalName(iSignal));
  }

  uint64_t bytesPrinted() const { return m_cbAll; }

private:
  void failed(const std::string &sText) {
    line("ERROR", sText);
    m_bNamed = true;
  }

  bool m_bNamed = false; // a message has said why the copy fails
  uint64_t m_cbJob = 0;  // sent in the current copy
  uint64_t m_cbAll = 0;  // sent in the copies that ended
  unsigned m_uPage = 0;
};

// The installed profiles: a full path, or one from the filter's own place as
// its RPATH has it ("$ORIGIN/..."), where the filter really is (the scheduler
// may run it through a link in its filter directory).
std::string profilesDir() {
  constexpr std::string_view kOrigin = "$ORIGIN/";
  std::string_view sDir = SCSXT_FILTER_PROFILES_DIR;
  if (!sDir.starts_with(kOrigin))
    return std::string(sDir);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / sDir.substr(kOrigin.size())).lexically_normal().string();
}

// 1 to 9999 copies; 0 when the word is none.
unsigned copiesOf(const char *szCopies) {
  unsigned uCopies = 0;
  return win16::host::ReadNumber(szCopies, 1, 9999, uCopies) ? uCopies : 0;
}

// Standard input, read whole into a file that is already gone from its
// directory, so that every copy reads it from its start; a path of that file,
// or empty with sError.
std::string spoolStandardInput(std::string &sError) {
  std::string sTemplate = win16::host::TemporaryDirectory() + "/scstoprinter-XXXXXX";
  int fd = mkostemp(sTemplate.data(), O_CLOEXEC);
  if (fd < 0) {
    sError = "cannot spool the job in " + sTemplate + ": " + std::strerror(errno);
    return "";
  }
  unlink(sTemplate.c_str());
  std::vector<char> aBlock(64 * 1024);
  for (;;) {
    ssize_t cb = read(STDIN_FILENO, aBlock.data(), aBlock.size());
    if (cb < 0 && errno == EINTR && !host::stopSignal())
      continue;
    if (cb == 0)
      return "/dev/fd/" + std::to_string(fd);
    if (cb < 0 || write(fd, aBlock.data(), static_cast<size_t>(cb)) != cb) {
      sError = std::string("cannot spool the job: ") + std::strerror(errno);
      return "";
    }
  }
}

// scstopdf's drawing: a PDF and its draw log in a directory of their own,
// removed at the end.
class Drawing {
public:
  bool make(std::string &sError) {
    m_sDir = win16::host::TemporaryDirectory() + "/scstopdf-XXXXXX";
    if (mkdtemp(m_sDir.data()))
      return true;
    sError = "cannot make a directory in " + m_sDir + ": " + std::strerror(errno);
    m_sDir.clear();
    return false;
  }
  ~Drawing() {
    std::error_code ec;
    if (!m_sDir.empty())
      std::filesystem::remove_all(m_sDir, ec);
  }
  std::string printer(const std::string &sPaper) const {
    return "pdf:" + pdf() + "?log=" + m_sDir + "/pages.log" +
           (sPaper.empty() ? "" : "&paper=" + sPaper);
  }
  // The pages drawn: the draw log's "end" lines.
  unsigned pages() const {
    std::ifstream log(m_sDir + "/pages.log");
    unsigned cPages = 0;
    for (std::string sLine; std::getline(log, sLine);)
      cPages += sLine.starts_with("end ");
    return cPages;
  }
  bool copyToStandardOutput(std::string &sError) const {
    std::ifstream in(pdf(), std::ios::binary);
    std::vector<char> aBlock(64 * 1024);
    while (in.read(aBlock.data(), static_cast<std::streamsize>(aBlock.size())) || in.gcount() > 0) {
      const char *lpAt = aBlock.data();
      for (size_t cb = static_cast<size_t>(in.gcount()); cb > 0;) {
        ssize_t cbDone = write(STDOUT_FILENO, lpAt, cb);
        if (cbDone < 0 && errno == EINTR)
          continue;
        if (cbDone <= 0) {
          sError = std::string("cannot write the PDF: ") + std::strerror(errno);
          return false;
        }
        lpAt += cbDone;
        cb -= static_cast<size_t>(cbDone);
      }
    }
    return true;
  }

private:
  std::string pdf() const { return m_sDir + "/job.pdf"; }
  std::string m_sDir;
};

// The settings of the job, handed to the platform, and a profile that can
// print on a queue; false with sError.
bool prepare(const char *szOptions, host::FilterSettings &settings, std::string &sError) {
  if (!host::readFilterSettings(szOptions, std::getenv("PPD"), profilesDir(), settings, sError,
                                kDraws ? "pcl" : nullptr) ||
      !host::applyFilterSettings(settings, sError) || !host::checkProfileForQueue(sError))
    return false;
  line("DEBUG", "scstoprinter: profile " + settings.sProfile + " in " + settings.sProfileDir +
                    ", host code page " + std::to_string(settings.job.decoder.uCodePage));
  return true;
}

int handOnDrawing(const Drawing &drawing) {
  unsigned cPages = drawing.pages();
  if (cPages == 0) {
    line("ERROR", "the job drew no page");
    return 1;
  }
  for (unsigned uPage = 1; uPage <= cPages; uPage++)
    line("PAGE", std::to_string(uPage) + " 1");
  std::string sError;
  if (drawing.copyToStandardOutput(sError))
    return 0;
  line("ERROR", sError);
  return 1;
}

int run(int argc, char **argv, CupsReport &report) {
  unsigned uCopies = copiesOf(argv[4]);
  if (uCopies == 0) {
    line("ERROR", std::string("bad number of copies \"") + argv[4] + "\"");
    return 1;
  }
  host::FilterSettings settings;
  std::string sError;
  if (!prepare(argv[5], settings, sError)) {
    line("ERROR", sError);
    return 1;
  }
  if (!host::catchStopSignals(false)) {
    line("ERROR", std::string("cannot catch signals: ") + std::strerror(errno));
    return 1;
  }
  std::string sInput = argc == 7 ? argv[6] : "-";
  if (sInput == "-" && uCopies > 1 && (sInput = spoolStandardInput(sError)).empty()) {
    line("ERROR", sError);
    return 1;
  }
  Drawing drawing;
  if (kDraws) {
    if (!drawing.make(sError)) {
      line("ERROR", sError);
      return 1;
    }
    settings.job.sPrinter = drawing.printer(host::paperOfJob(argv[5]));
  }
  host::JobEngine engine(report);
  if (host::openEngine(engine, settings.job, sError) != 0) {
    line("ERROR", sError);
    return 1;
  }
  line("INFO", "printing with the profile " + settings.sProfile);
  host::printFiles(engine, report, std::vector<std::string>(uCopies, sInput));
  engine.close();
  if (host::stopSignal() || engine.exitStatus() != 0)
    return 1;
  if (report.bytesPrinted() == 0) {
    line("ERROR", "the job gave the printer nothing to print");
    return 1;
  }
  return kDraws ? handOnDrawing(drawing) : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return 1;
  }
  // Neither a file dialog nor a message box: the scheduler has no terminal.
  win16::host::SetTerminalAllowed(false);
  CupsReport report;
  win16::host::SetMessageHandler(&report);
  int iExit = run(argc, argv, report);
  win16::host::SetMessageHandler(nullptr);
  return iExit;
}
