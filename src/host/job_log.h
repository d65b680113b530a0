// job_log.h - a line for every job, as print servers keep them: said in a
// printer session's journal, and appended to the file of --job-log as
// tab-separated fields.
#pragma once

#include "job.h"

#include <chrono>
#include <string>

namespace host {

// The journal's line of a job, its name first:
//   PRT1 job 4: printed; 1200 bytes received, 2 pages, 1843 bytes sent to
//   socket://printer:9100; 2024-05-01T10:02:03+02:00 to 2024-05-01T10:02:05+02:00
// with "not printed (REASON)" or "cut short by SIGTERM" in place of "printed".
std::string jobLine(const JobRecord &record);

// The job log's line of a job, ten fields separated by tabs, and the line end:
//   LU or device ("-" for a file's job), the job's number in its session (a
//   file's job: the file's name), start, end, bytes received, pages, bytes
//   sent, destination, outcome (printed, not printed, cut short), reason
//   (empty for none)
// A tab, a line end or a backslash in a field is written \t, \n, \r, \\.
std::string jobLogLine(const JobRecord &record);

// ISO 8601 in local time with the offset from UTC: 2024-05-01T10:02:03+02:00.
std::string isoLocalTime(std::chrono::system_clock::time_point t);

// The file of --job-log, opened once for appending, so that several processes
// may share it: each line goes in with one write.
class JobLog {
public:
  JobLog() = default;
  ~JobLog();
  JobLog(const JobLog &) = delete;
  JobLog &operator=(const JobLog &) = delete;

  // Opens sPath, made when it is missing; false with sError ("PATH: cannot
  // open the job log: REASON").
  bool open(const std::string &sPath, std::string &sError);
  bool isOpen() const { return m_fd >= 0; }
  // False with sError when the line could not be written whole.
  bool write(const JobRecord &record, std::string &sError);

  // Whether open() would succeed, without making the file: false with sError.
  static bool canOpen(const std::string &sPath, std::string &sError);

private:
  int m_fd = -1;
  std::string m_sPath;
};

} // namespace host
