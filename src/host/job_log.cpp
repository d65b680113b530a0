// job_log.cpp - the job's line for the journal and for the job log, and the
// log's file.
#include "job_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

const char *outcomeName(JobRecord::Outcome outcome) {
  static const char *const kNames[] = {"printed", "not printed", "cut short"};
  return kNames[static_cast<size_t>(outcome)];
}

// "printed", "printed (WHY)", "not printed (WHY)", "cut short by WHY".
std::string outcomeText(const JobRecord &record) {
  std::string s = outcomeName(record.outcome);
  if (record.sReason.empty())
    return s;
  if (record.outcome == JobRecord::Outcome::CutShort)
    return s + " by " + record.sReason;
  return s + " (" + record.sReason + ")";
}

std::string counted(uint64_t n, const char *szOne, const char *szMany) {
  return std::to_string(n) + " " + (n == 1 ? szOne : szMany);
}

// A field of the log never holds its separators.
std::string field(const std::string &s) {
  std::string sOut;
  for (char c : s) {
    switch (c) {
    case '\t':
      sOut += "\\t";
      break;
    case '\n':
      sOut += "\\n";
      break;
    case '\r':
      sOut += "\\r";
      break;
    case '\\':
      sOut += "\\\\";
      break;
    default:
      sOut += c;
    }
  }
  return sOut;
}

} // namespace

std::string isoLocalTime(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char sz[40];
  size_t cb = std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s(sz, cb);
  if (s.size() >= 5)
    s.insert(s.size() - 2, ":"); // +0200 is +02:00 in the extended format
  return s;
}

std::string jobLine(const JobRecord &record) {
  return record.sJob + ": " + outcomeText(record) + "; " +
         counted(record.cbReceived, "byte", "bytes") + " received, " +
         counted(record.uPages, "page", "pages") + ", " + counted(record.cbSent, "byte", "bytes") +
         " sent to " + record.sDestination + "; " + isoLocalTime(record.tStart) + " to " +
         isoLocalTime(record.tEnd);
}

std::string jobLogLine(const JobRecord &record) {
  const std::string aFields[] = {
      record.sPrinter.empty() ? "-" : record.sPrinter,
      record.sPrinter.empty() ? record.sJob : std::to_string(record.uNumber),
      isoLocalTime(record.tStart),
      isoLocalTime(record.tEnd),
      std::to_string(record.cbReceived),
      std::to_string(record.uPages),
      std::to_string(record.cbSent),
      record.sDestination,
      outcomeName(record.outcome),
      record.sReason,
  };
  std::string sLine;
  for (const std::string &s : aFields) {
    sLine += field(s);
    sLine += '\t';
  }
  sLine.back() = '\n';
  return sLine;
}

JobLog::~JobLog() {
  if (m_fd >= 0)
    close(m_fd);
}

bool JobLog::open(const std::string &sPath, std::string &sError) {
  m_fd = ::open(sPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    sError = sPath + ": cannot open the job log: " + std::strerror(errno);
    return false;
  }
  m_sPath = sPath;
  return true;
}

// A line of a few hundred bytes goes into a file in one write or not at all,
// save on a full disk; a short count is said as such.
bool JobLog::write(const JobRecord &record, std::string &sError) {
  std::string sLine = jobLogLine(record);
  ssize_t cb;
  while ((cb = ::write(m_fd, sLine.data(), sLine.size())) < 0 && errno == EINTR)
    ;
  if (cb == static_cast<ssize_t>(sLine.size()))
    return true;
  sError = m_sPath + ": cannot write the job log: " +
           (cb < 0 ? std::strerror(errno) : std::string("the line was cut short"));
  return false;
}

bool JobLog::canOpen(const std::string &sPath, std::string &sError) {
  struct stat st;
  std::string sWhere = sPath;
  if (stat(sPath.c_str(), &st) != 0) {
    std::filesystem::path dir = std::filesystem::path(sPath).parent_path();
    sWhere = dir.empty() ? "." : dir.string();
  } else if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    sError = sPath + ": cannot open the job log: " + std::strerror(errno);
    return false;
  }
  if (access(sWhere.c_str(), W_OK) == 0)
    return true;
  sError = sPath + ": cannot open the job log: " + (sWhere == sPath ? "" : sWhere + ": ") +
           std::strerror(errno);
  return false;
}

} // namespace host
