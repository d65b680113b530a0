// name_pattern.cpp - the escapes of pdf:DIR/PATTERN filled in (name_pattern.h
// lists them).
#include "name_pattern.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace win16::gdi {

namespace {

constexpr const char *kEscapes = "ljt%";

std::string lastComponent(const std::string &sPath) {
  return sPath.substr(sPath.rfind('/') + 1);
}

// A session's job is named "LU job N"; any other name is an input's path.
struct DocName {
  std::string sSource;
  std::string sJob; // empty for a file's job
};

DocName splitDocName(const std::string &sDocName) {
  static const std::regex kSessionJob(R"((.+) job ([0-9]+))");
  std::smatch m;
  if (std::regex_match(sDocName, m, kSessionJob))
    return {m[1], m[2]};
  std::string sName = lastComponent(sDocName);
  return {sName.empty() ? "document" : sName, ""};
}

std::string timeOf(std::time_t tBegun) {
  std::tm tm{};
  localtime_r(&tBegun, &tm);
  char sz[32];
  std::strftime(sz, sizeof sz, "%Y%m%d-%H%M%S", &tm);
  return sz;
}

} // namespace

bool isNamePattern(const std::string &sPath) {
  return lastComponent(sPath).find('%') != std::string::npos;
}

bool checkNamePattern(const std::string &sPattern, std::string &sError) {
  std::string sName = lastComponent(sPattern);
  for (size_t i = sName.find('%'); i != std::string::npos; i = sName.find('%', i + 2))
    if (i + 1 == sName.size() || !std::strchr(kEscapes, sName[i + 1])) {
      sError = "the name pattern " + sName + " has an unknown escape " + sName.substr(i, 2) +
               " (%l LU or input, %j job number, %t time, %% a percent sign)";
      return false;
    }
  return true;
}

std::string expandNamePattern(const std::string &sPattern, const std::string &sDocName,
                              unsigned long uDocument, std::time_t tBegun) {
  DocName doc = splitDocName(sDocName);
  std::replace(doc.sSource.begin(), doc.sSource.end(), '/', '_');
  size_t iName = sPattern.rfind('/') + 1;
  std::string sPath = sPattern.substr(0, iName);
  for (size_t i = iName; i < sPattern.size(); i++) {
    if (sPattern[i] != '%' || i + 1 == sPattern.size()) {
      sPath += sPattern[i];
      continue;
    }
    switch (sPattern[++i]) {
    case 'l':
      sPath += doc.sSource;
      break;
    case 'j':
      sPath += doc.sJob.empty() ? std::to_string(uDocument) : doc.sJob;
      break;
    case 't':
      sPath += timeOf(tBegun);
      break;
    default:
      sPath += sPattern[i];
    }
  }
  return sPath;
}

std::string withSuffix(const std::string &sPath, unsigned long uSuffix) {
  if (uSuffix == 0)
    return sPath;
  size_t iName = sPath.rfind('/') + 1;
  size_t iDot = sPath.rfind('.');
  if (iDot == std::string::npos || iDot <= iName)
    iDot = sPath.size();
  return sPath.substr(0, iDot) + "-" + std::to_string(uSuffix) + sPath.substr(iDot);
}

} // namespace win16::gdi
