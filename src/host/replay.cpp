// replay.cpp - scsxt-replay: loads the extension, feeds it the hook events of
// an event script, and prints one trace line for every call it makes that a
// printer, a file or a person could notice.
//
// The whole script is read first: a script that does not parse runs nothing.
#include "extension.h"
#include "host.h"
#include "options.h"
#include "replay_script.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const char kAbout[] =
    "Feeds the hook events of an event script to the printer extension and prints,\n"
    "call by call, what the extension does: every byte for the printer, every file\n"
    "it writes, every profile key it changes.\n"
    "\n"
    "The script, one item a line (# starts a comment line; H is 1 to 0xFFF, 1 when\n"
    "left out; C is hexadecimal; B is two hexadecimal digits):\n"
    "  start [dc=H]                      job start\n"
    "  end [dc=H]                        job end\n"
    "  text [dc=H] \"STRING\"              a run of text (UTF-8; \\\\ \\\" \\n \\r \\t \\xNN)\n"
    "  code [dc=H] C [count=N] [B ...]   any event code with its parameter bytes\n"
    "  dialog ok \"PATH\" [clicks=K]       the next file dialog: K clicks on the check\n"
    "                                    box, PATH typed, OK\n"
    "  dialog empty \"PATH\"               OK on the empty field first, then as ok\n"
    "  dialog cancel [clicks=K]          K clicks, then Cancel\n"
    "  dialog fail                       the next dialog cannot be shown\n"
    "  fail createdc                     the next CreateDC fails\n"
    "  time YYYY-MM-DDThh:mm:ss          the clock stands still at this local time\n"
    "  unload                            unload the extension; it loads again\n"
    "\n"
    "A trace (scsprint --trace) is a script too: its \"event N: LINE\" lines are\n"
    "replayed, each LINE an item, and its other lines skipped.\n"
    "\n"
    "The trace: \"event N: LINE\" and \"result R\" around each hook call, and between\n"
    "them one line per call (escape, createdc, startdoc, enddoc, deletedc, openfile,\n"
    "lwrite, lclose, profile-write, messagebox, dialogbox), bytes in hex.\n";

const char kExitStatus[] =
    "Exit status: 0, 1 when the extension cannot be loaded, 2 for a script error.\n";

// The script line for the trace: as written, its control bytes as \xNN.
std::string escapedLine(const std::string &sLine) {
  std::string s;
  for (char c : sLine) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F)
      win16::trace::appendHexEscape(s, b);
    else
      s += c;
  }
  return s;
}

class Replay {
public:
  // 0 when every item ran, 1 when the module could not be loaded, 2 when a
  // dialog answer was never asked for.
  int run(const std::vector<replay::Item> &aItems, const std::string &sScript) {
    std::vector<int> aDialogLines; // the lines of the answers queued so far
    for (const replay::Item &item : aItems) {
      switch (item.kind) {
      case replay::ItemKind::Unload:
        m_extension.unload();
        break;
      case replay::ItemKind::Dialog:
        win16::host::QueueDialogAnswer(item.answer);
        aDialogLines.push_back(item.iLine);
        break;
      case replay::ItemKind::Time:
        win16::host::FixClock(item.aTime[0], item.aTime[1], item.aTime[2], item.aTime[3],
                              item.aTime[4], item.aTime[5]);
        break;
      case replay::ItemKind::Fail: // in order: the CreateDCs before it go as they go
        win16::host::FailNextCreateDC();
        break;
      case replay::ItemKind::Hook:
        if (!hook(item))
          return 1;
        break;
      }
    }
    m_extension.unload();
    if (size_t nLeft = win16::host::PendingDialogAnswers()) {
      std::cerr << sScript << ":" << aDialogLines[aDialogLines.size() - nLeft]
                << ": this dialog answer was never asked for\n";
      return 2;
    }
    return 0;
  }

private:
  bool hook(const replay::Item &item) {
    std::string sError;
    if (!m_extension.isLoaded() && !m_extension.load(sError)) {
      std::cerr << "scsxt-replay: " << sError << "\n";
      return false;
    }
    if (!win16::host::IsDCOpen(item.hDC) && !win16::host::OpenTraceOnlyDC(item.hDC, sError)) {
      std::cerr << "scsxt-replay: " << sError << "\n";
      return false;
    }
    // The hook converts text in place: it gets a copy of its own.
    std::vector<uint8_t> aData = item.aData;
    aData.push_back(0);
    m_extension.tracedHook(item.iLine, escapedLine(item.sLine), item.hDC, item.uCode, item.uCount,
                           aData.data());
    return true;
  }

  host::Extension m_extension;
};

} // namespace

int main(int argc, char **argv) {
  host::CommandLine cl{"scsxt-replay", "SCRIPT|-", kAbout, host::sharedOptions(), kExitStatus};
  std::vector<std::string> aOperands;
  if (int iExit = host::parseCommandLine(cl, argc, argv, aOperands); iExit >= 0)
    return iExit;
  if (aOperands.size() > 1) {
    std::cerr << "scsxt-replay: one script only\n" << host::usageLine(cl);
    return 2;
  }
  if (aOperands.empty()) {
    std::cerr << host::usageLine(cl);
    return 2;
  }
  const std::string &sScript = aOperands[0];

  std::ifstream file;
  if (sScript != "-") {
    file.open(sScript, std::ios::binary);
    if (!file) {
      std::cerr << "scsxt-replay: " << sScript << ": cannot open\n";
      return 2;
    }
  }
  std::vector<replay::Item> aItems;
  std::string sError;
  if (!replay::parseScript(sScript == "-" ? std::cin : file, aItems, sError)) {
    std::cerr << (sScript == "-" ? "stdin" : sScript) << ":" << sError << "\n";
    return 2;
  }

  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  win16::host::SetTrace(stdout);
  win16::host::SetTerminalAllowed(false);
  int iExit = Replay().run(aItems, sScript == "-" ? "stdin" : sScript);
  std::fflush(stdout);
  return iExit;
}
