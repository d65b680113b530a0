// destination.cpp - a destination's text into the sink that serves it.
#include "destination.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

bool hasPrefix(const std::string &sText, const std::string &sPrefix) {
  return sText.size() >= sPrefix.size() &&
         std::equal(sPrefix.begin(), sPrefix.end(), sText.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

bool isPort(const std::string &s) {
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return false;
  unsigned long u = std::stoul(s);
  return u >= 1 && u <= 65535;
}

// HOST, HOST:PORT, [V6], [V6]:PORT
bool parseSocket(const std::string &sText, Destination &dest, std::string &sError) {
  std::string sRest = sText.substr(9); // behind "socket://"
  size_t iColon = std::string::npos;
  if (!sRest.empty() && sRest[0] == '[') {
    size_t iClose = sRest.find(']');
    if (iClose != std::string::npos && iClose + 1 < sRest.size() && sRest[iClose + 1] != ':')
      iClose = std::string::npos;
    if (iClose == std::string::npos) {
      sError = sText + ": an IPv6 address is written [ADDRESS] or [ADDRESS]:PORT";
      return false;
    }
    dest.sTarget = sRest.substr(1, iClose - 1);
    iColon = iClose + 1 < sRest.size() ? iClose + 1 : std::string::npos;
  } else {
    iColon = sRest.find(':');
    dest.sTarget = sRest.substr(0, iColon);
  }
  dest.sPort = iColon == std::string::npos ? "9100" : sRest.substr(iColon + 1);
  if (dest.sTarget.empty() || dest.sTarget.find_first_of("/[]") != std::string::npos) {
    sError = sText + ": the printer's host is missing (socket://HOST:PORT)";
    return false;
  }
  if (!isPort(dest.sPort)) {
    sError = sText + ": the port is a number from 1 to 65535 (socket://HOST:PORT)";
    return false;
  }
  dest.kind = Destination::Kind::Socket;
  return true;
}

} // namespace

bool parseDestination(const std::string &sText, Destination &dest, std::string &sError) {
  dest = Destination{};
  if (sText.empty()) {
    sError = "no destination given";
    return false;
  }
  if (sText == "-") {
    dest.kind = Destination::Kind::Stdout;
    return true;
  }
  if (hasPrefix(sText, "socket://"))
    return parseSocket(sText, dest, sError);
  if (hasPrefix(sText, "cups:")) {
    dest.kind = Destination::Kind::Cups;
    dest.sTarget = sText.substr(5);
    if (dest.sTarget.empty() || dest.sTarget.find_first_of("/# \t") != std::string::npos) {
      sError = sText + ": the queue's name is missing or holds '/', '#' or a blank";
      return false;
    }
    return true;
  }
  dest.sTarget = sText;
  return true;
}

std::unique_ptr<Sink> openDestination(const Destination &dest, bool bEmptyFile,
                                      std::string &sError) {
  switch (dest.kind) {
  case Destination::Kind::Stdout:
    return makeStdoutSink();
  case Destination::Kind::Socket:
    return makeSocketSink(dest.sTarget, dest.sPort);
  case Destination::Kind::Cups:
    return makeCupsSink(dest.sTarget, sError);
  case Destination::Kind::Path:
    break;
  }
  struct stat st;
  bool bExists = stat(dest.sTarget.c_str(), &st) == 0;
  if (bExists && S_ISCHR(st.st_mode))
    return makeDeviceSink(dest.sTarget, sError);
  if (bEmptyFile && bExists && S_ISREG(st.st_mode) && truncate(dest.sTarget.c_str(), 0) != 0) {
    sError = dest.sTarget + ": cannot empty the file: " + std::strerror(errno);
    return nullptr;
  }
  return makeFileSink(dest.sTarget, sError);
}

} // namespace win16::gdi
