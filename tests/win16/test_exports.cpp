// What libwin16.so exports: the emulated interface, the host's calls (the
// network layer among them) and what the CUPS sink's library calls; nothing
// of its insides (the system calls, the test switches, the dialog manager)
// nor of the C++ library's templates.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The defined names of the dynamic symbol table, demangled, without their
// parameters and ABI tags: an overload shows once.
std::set<std::string> exportedNames(const std::string &sLibrary) {
  std::string sCmd =
      std::string(CMAKE_NM) + " -D --defined-only -C --format=posix '" + sLibrary + "'";
  std::set<std::string> setNames;
  FILE *lpPipe = popen(sCmd.c_str(), "r");
  if (!lpPipe)
    return setNames;
  char szLine[4096];
  while (std::fgets(szLine, sizeof szLine, lpPipe)) {
    std::string s = szLine;
    // "NAME TYPE VALUE SIZE": the type is the last word but two
    for (int i = 0; i < 3; i++)
      s.erase(s.find_last_of(' ', s.find_last_not_of(" \n")));
    setNames.insert(s.substr(0, s.find_first_of("([")));
  }
  EXPECT_EQ(pclose(lpPipe), 0) << sCmd;
  return setNames;
}

TEST(Exports, ThePlatformExportsItsInterfaceAndNothingElse) {
  std::set<std::string> setExpected = {
      // KERNEL
      "GlobalAlloc", "GlobalLock", "GlobalUnlock", "GlobalFree", "lstrlen", "lstrcpy", "lstrcat",
      "OpenFile", "_lwrite", "_lclose", "_lseek", "GetProfileString", "GetPrivateProfileString",
      "GetPrivateProfileInt", "WritePrivateProfileString", "LockPrivateProfile",
      "UnlockPrivateProfile", "LoadLibrary", "GetProcAddress", "FreeLibrary",
      // USER and KEYBOARD
      "wsprintf", "AnsiUpper", "AnsiUpperBuff", "IsCharAlpha", "AnsiToOemBuff", "MessageBox",
      "DialogBox", "EndDialog", "GetDlgItem", "SetFocus", "CheckDlgButton", "GetDlgItemText",
      // GDI
      "CreateDC", "DeleteDC", "Escape", "StartDoc", "EndDoc",
      // the C runtime's time
      "w16_time", "w16_localtime", "w16_asctime", "w16_atol",
      // the host's calls
      "win16::host::SetWindowsDir", "win16::host::WinIniPath", "win16::host::TemporaryDirectory",
      "win16::host::MapDrive", "win16::host::SetModulePath", "win16::host::SetOemCodePage",
      "win16::host::ConvertEachByte", "win16::host::OpenEmulatorDC",
      "win16::host::CheckDestinationText", "win16::host::OpenTraceOnlyDC", "win16::host::IsDCOpen",
      "win16::host::HostStartDoc", "win16::host::HostEndDoc", "win16::host::CloseEmulatorDC",
      "win16::host::DCError", "win16::host::FailedFiles", "win16::host::LastOpenFailure",
      "win16::host::SetTerminalAllowed", "win16::host::SetTrace", "win16::host::TraceLine",
      "win16::host::ModuleFileDescription", "win16::host::LastLoadError", "win16::host::SetStopFd",
      "win16::host::SetProfileLockWait", "win16::host::SetCupsSpoolWhole",
      "win16::host::HostAbortDoc", "win16::host::HandOnDC", "win16::host::DCBytesSent",
      "win16::host::DCBytesTaken", "win16::host::SetMessageHandler", "win16::host::WriteMessage",
      "win16::host::DriveDirectory", "win16::host::ResolvePath", "win16::host::ListProfile",
      "win16::host::ReadNumber", "win16::host::CheckDestination",
      // the replay tool's switches
      "win16::host::FailNextCreateDC", "win16::host::QueueDialogAnswer",
      "win16::host::PendingDialogAnswers", "win16::host::FixClock",
      // the network layer that the host's printer sessions share
      "win16::net::parseHostPort", "win16::net::msUntil", "win16::net::awaitReady",
      "win16::net::connectTo", "win16::net::sendAll",
      // the texts the host converts and writes as the trace does
      "win16::charset::cp1252ToUnicode", "win16::charset::cp1252ToUtf8",
      "win16::charset::utf8ToCp1252", "win16::charset::appendUtf8", "win16::trace::appendHex",
      "win16::trace::appendHexEscape",
      // for the sink of libwin16-cups.so
      "win16::gdi::Sink::fail"};
  EXPECT_EQ(exportedNames(WIN16_LIBRARY), setExpected);
}

} // namespace
