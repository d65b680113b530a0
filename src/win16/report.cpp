// report.cpp - where the platform's own messages go.
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

win16::host::MessageHandler *s_lpHandler = nullptr;

} // namespace

namespace win16 {

void reportMessage(host::MessageKind kind, const std::string &sText) {
  if (s_lpHandler)
    s_lpHandler->platformMessage(kind, sText);
  else
    host::WriteMessage(kind, sText);
}

std::string fileFailure(int iErr) {
  std::string sReason = std::strerror(iErr);
  if (iErr == EROFS && std::getenv("INVOCATION_ID"))
    sReason += " (the service's ProtectSystem=strict makes all but its state directory "
               "read-only: allow this path with ReadWritePaths= in a drop-in, systemctl edit "
               "UNIT)";
  return sReason;
}

namespace host {

void SetMessageHandler(MessageHandler *lpHandler) {
  s_lpHandler = lpHandler;
}

void WriteMessage(MessageKind kind, const std::string &sText) {
  const char *szPrefix = kind == MessageKind::Error     ? "scsxt: "
                         : kind == MessageKind::Warning ? "scsxt: warning: "
                                                        : "";
  std::fprintf(stderr, "%s%s\n", szPrefix, sText.c_str());
}

} // namespace host

} // namespace win16
