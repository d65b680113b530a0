// destination.cpp - a destination's text into the sink that serves it.
#include "destination.h"

#include "host.h"
#include "name_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

namespace win16::gdi {

namespace {

bool hasPrefix(const std::string &sText, const std::string &sPrefix) {
  return sText.size() >= sPrefix.size() &&
         std::equal(sPrefix.begin(), sPrefix.end(), sText.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

bool isTrue(const std::string &s) {
  return s == "on" || s == "yes" || s == "true";
}

bool isFalse(const std::string &s) {
  return s == "off" || s == "no" || s == "false";
}

// NAME=VALUE pairs joined by '&', each handed to bTake(NAME, VALUE); the
// first that it refuses is named in sError, with the options szKnown.
template <typename Take>
bool parseOptions(const std::string &sText, const std::string &sOptions, const char *szKnown,
                  Take bTake, std::string &sError) {
  size_t iStart = 0;
  while (iStart <= sOptions.size()) {
    size_t iEnd = std::min(sOptions.find('&', iStart), sOptions.size());
    std::string sPair = sOptions.substr(iStart, iEnd - iStart);
    size_t iEquals = sPair.find('=');
    std::string sName = sPair.substr(0, iEquals);
    std::string sValue = iEquals == std::string::npos ? "" : sPair.substr(iEquals + 1);
    if (!bTake(sName, sValue)) {
      sError = sText + ": \"" + sPair + "\" is not an option of " + szKnown;
      return false;
    }
    iStart = iEnd + 1;
  }
  return true;
}

bool parseSocketOptions(const std::string &sText, const std::string &sOptions,
                        SocketOptions &options, std::string &sError) {
  auto bTake = [&options](const std::string &sName, const std::string &sValue) {
    unsigned uSeconds = 0;
    if (sName == "waiteof" && (isTrue(sValue) || isFalse(sValue)))
      options.bWaitEof = isTrue(sValue);
    else if (sName == "contimeout" && host::ReadNumber(sValue, 1, 65535, uSeconds))
      options.uConnectMs = uSeconds * 1000;
    else
      return false;
    return true;
  };
  return parseOptions(sText, sOptions, "a socket (waiteof=true|false, contimeout=SECONDS)", bTake,
                      sError);
}

// A distance in inches from 0 to 1, written as a decimal number.
bool parseInches(const std::string &sText, double &dPoints) {
  char *lpEnd = nullptr;
  double dInches = std::strtod(sText.c_str(), &lpEnd);
  if (sText.empty() || *lpEnd != '\0' || !(dInches >= 0 && dInches <= 1) ||
      sText.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  dPoints = dInches * 72;
  return true;
}

// LEFT,TOP in inches.
bool parseMargins(const std::string &sText, render::Setup &setup) {
  size_t iComma = sText.find(',');
  return iComma != std::string::npos && parseInches(sText.substr(0, iComma), setup.dEscpLeft) &&
         parseInches(sText.substr(iComma + 1), setup.dEscpTop);
}

bool takeSymbolSet(const std::string &sValue, render::Setup &setup) {
  for (const char *szName : render::kSymbolSets)
    if (strcasecmp(sValue.c_str(), szName) == 0) {
      setup.sSymbolSet = szName;
      return true;
    }
  return false;
}

bool takePreviewOption(PreviewOptions &options, const std::string &sName,
                       const std::string &sValue) {
  if (sName == "paper" && (sValue == "a4" || sValue == "letter"))
    options.setup.paper = sValue == "a4" ? render::Paper::A4 : render::Paper::Letter;
  else if (sName == "symset")
    return takeSymbolSet(sValue, options.setup);
  else if (sName == "escp-margins")
    return parseMargins(sValue, options.setup);
  else if (sName == "lang" && (sValue == "pcl" || sValue == "escp"))
    options.language = sValue == "pcl" ? render::Language::Pcl : render::Language::Escp;
  else if (sName == "font" && !sValue.empty())
    options.sFont = sValue;
  else if (sName == "dpi") // no more than 600: an A3 page at 600 dpi is 280 MB of pixels
    return host::ReadNumber(sValue, 10, 600, options.uDpi);
  else if (sName == "log" && !sValue.empty())
    options.sLog = sValue;
  else
    return false;
  return true;
}

// pdf:FILE, pdf:DIR/ or png:DIR/, each followed by "?OPTIONS" or by nothing.
bool parsePreview(const std::string &sText, Destination &dest, std::string &sError) {
  PreviewOptions &options = dest.preview;
  options.bPng = hasPrefix(sText, "png:");
  std::string sRest = sText.substr(4);
  size_t iQuery = sRest.find('?');
  if (iQuery != std::string::npos) {
    auto bTake = [&options](const std::string &sName, const std::string &sValue) {
      return takePreviewOption(options, sName, sValue);
    };
    if (!parseOptions(sText, sRest.substr(iQuery + 1),
                      "a preview (paper=letter|a4, lang=pcl|escp, font=FAMILY, "
                      "symset=8U|10U|12U|19U|0N|0U|9J, escp-margins=LEFT,TOP, dpi=10..600, "
                      "log=FILE)",
                      bTake, sError))
      return false;
    sRest.erase(iQuery);
  }
  if (!sRest.empty() && sRest.back() == '\\') // a directory as a port of WIN.INI writes it
    sRest.back() = '/';
  options.sPath = sRest;
  if (sRest.empty() || (options.bPng && sRest.back() != '/')) {
    sError = sText + (options.bPng ? ": a directory is written DIR/ (png:DIR/)"
                                   : ": the file is missing (pdf:FILE or pdf:DIR/)");
    return false;
  }
  if (isNamePattern(sRest) && !checkNamePattern(sRest, sError)) {
    sError = sText + ": " + sError;
    return false;
  }
  dest.kind = Destination::Kind::Preview;
  dest.sTarget = sText; // its name in messages
  return true;
}

// QUEUE, or QUEUE?render=pdf and the preview's options but for dpi and log.
bool parseCups(const std::string &sText, Destination &dest, std::string &sError) {
  dest.kind = Destination::Kind::Cups;
  dest.sTarget = sText.substr(5);
  size_t iQuery = dest.sTarget.find('?');
  if (iQuery != std::string::npos) {
    auto bTake = [&dest](const std::string &sName, const std::string &sValue) {
      if (sName == "render")
        return (dest.bRender = sValue == "pdf");
      return sName != "dpi" && sName != "log" && takePreviewOption(dest.preview, sName, sValue);
    };
    if (!parseOptions(sText, dest.sTarget.substr(iQuery + 1),
                      "a queue (render=pdf, and with it paper=, lang=, font=, symset=, "
                      "escp-margins= as a preview takes them)",
                      bTake, sError))
      return false;
    dest.sTarget.erase(iQuery);
    if (!dest.bRender) {
      sError = sText + ": the options of a queue go with render=pdf";
      return false;
    }
  }
  if (dest.sTarget.empty() || dest.sTarget.find_first_of("/# \t") != std::string::npos) {
    sError = sText + ": the queue's name is missing or holds '/', '#' or a blank";
    return false;
  }
  return true;
}

// HOST[:PORT] as net::parseHostPort reads it, followed by "/", "?OPTIONS" or
// "/?OPTIONS" or by nothing.
bool parseSocket(const std::string &sText, Destination &dest, std::string &sError) {
  std::string sRest = sText.substr(9); // behind "socket://"
  size_t iQuery = sRest.find('?');
  if (iQuery != std::string::npos) {
    if (!parseSocketOptions(sText, sRest.substr(iQuery + 1), dest.socket, sError))
      return false;
    sRest.erase(iQuery);
  }
  if (!sRest.empty() && sRest.back() == '/')
    sRest.pop_back();
  dest.sPort = "9100";
  if (!net::parseHostPort(sRest, {"the printer's host", "socket://HOST:PORT"}, dest.sTarget,
                          dest.sPort, sError)) {
    sError = sText + ": " + sError;
    return false;
  }
  dest.kind = Destination::Kind::Socket;
  return true;
}

} // namespace

bool namesDevice(const std::string &sPath) {
  std::string s = std::filesystem::absolute(sPath).lexically_normal();
  return s.starts_with("/dev/") && !s.starts_with("/dev/shm/");
}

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
  if (hasPrefix(sText, "cups:"))
    return parseCups(sText, dest, sError);
  if (hasPrefix(sText, "pdf:") || hasPrefix(sText, "png:"))
    return parsePreview(sText, dest, sError);
  if (sText[0] == '|') {
    dest.kind = Destination::Kind::Command;
    dest.sTarget = sText.substr(1);
    if (dest.sTarget.find_first_not_of(" \t") == std::string::npos) {
      sError = sText + ": the command is missing (|COMMAND)";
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
    return makeSocketSink(dest.sTarget, dest.sPort, dest.socket);
  case Destination::Kind::Cups:
    return dest.bRender ? makeRenderedCupsSink(dest.sTarget, dest.preview, sError)
                        : makeCupsSink(dest.sTarget, sError);
  case Destination::Kind::Command:
    return makeCommandSink(dest.sTarget);
  case Destination::Kind::Preview:
    return makePreviewSink(dest.sTarget, dest.preview, sError);
  case Destination::Kind::Path:
    break;
  }
  struct stat st;
  bool bExists = stat(dest.sTarget.c_str(), &st) == 0;
  if (bExists && S_ISCHR(st.st_mode))
    return makeDeviceSink(dest.sTarget, sError);
  // A printer that is unplugged must not become a file of its name, which the
  // next job, with the printer back, would go into.
  if (namesDevice(dest.sTarget)) {
    if (bExists)
      return makeFileSink(dest.sTarget, FileSinkMode::AsItIs, sError);
    sError = dest.sTarget + ": no such device";
    return nullptr;
  }
  return makeFileSink(dest.sTarget,
                      bEmptyFile ? FileSinkMode::EmptiedFirst : FileSinkMode::Appended, sError);
}

} // namespace win16::gdi
