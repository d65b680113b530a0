// tn5250e_host.cpp - the scripted IBM i: the records it sends, the checks of
// the printer's NEW-ENVIRON and answers, then the script's steps.
#include "tn5250e_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace testing_support {

namespace {

constexpr uint8_t kEnvIs = 0x00, kEnvSend = 0x01;
constexpr uint8_t kEnvVar = 0x00, kEnvValue = 0x01, kEnvEsc = 0x02, kEnvUserVar = 0x03;
constexpr int kNoAnswerMs = 200; // how long the host waits to see that no answer comes

std::string bytes(std::initializer_list<uint8_t> a) {
  return std::string(a.begin(), a.end());
}

uint16_t word(const std::string &s, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]));
}

bool isIbmName(const std::string &s) {
  auto bad = [](unsigned char c) {
    return !(std::isupper(c) || std::isdigit(c)) && !std::strchr("$#@_", c);
  };
  return !s.empty() && s.size() <= 10 && !std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::none_of(s.begin(), s.end(), bad);
}

bool isSuccess(const std::string &sCode) {
  return sCode == "I901" || sCode == "I902" || sCode == "I906";
}

// A name or value of a NEW-ENVIRON list from i on, ESC undone; false when an
// ESC stands before anything but the list's codes.
bool environText(const std::string &s, size_t &i, std::string &sText) {
  for (; i < s.size() && static_cast<uint8_t>(s[i]) > kEnvUserVar; i++)
    sText += s[i];
  while (i + 1 < s.size() && s[i] == kEnvEsc) {
    if (static_cast<uint8_t>(s[i + 1]) > kEnvUserVar)
      return false;
    sText += s[i + 1];
    i += 2;
    for (; i < s.size() && static_cast<uint8_t>(s[i]) > kEnvUserVar; i++)
      sText += s[i];
  }
  return true;
}

} // namespace

std::string record5250(const std::string &sAfterLength) {
  size_t cb = sAfterLength.size() + 2;
  std::string s = bytes({static_cast<uint8_t>(cb >> 8), static_cast<uint8_t>(cb)}) + sAfterLength;
  std::string sOut;
  for (char c : s) {
    sOut += c;
    if (static_cast<uint8_t>(c) == kIac)
      sOut += c;
  }
  return sOut + bytes({kIac, kEor});
}

std::string printRecord5250(uint8_t uFlags, const std::string &sData) {
  return record5250(bytes({0x12, 0xA0, 0x01, 0x01, 0x0A, uFlags, 0x00, 0x01}) +
                    std::string(6, '\0') + sData);
}

// RFC 2877's figure: the code, a system name and the device, then zeros.
std::string startupResponse5250(const std::string &sCode, const std::string &sDevice) {
  std::string sSystem = "IBMI", sName = sDevice;
  sSystem.resize(8, ' ');
  sName.resize(10, ' ');
  return record5250(
      bytes({0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06, 0x00, 0x20, 0xC0, 0x00, 0x3D, 0x00, 0x00}) +
      ebcdic(sCode + sSystem + sName) + std::string(35, '\0'));
}

std::vector<size_t> scsFunctionEnds(const std::string &sScs) {
  std::vector<size_t> aEnds;
  for (size_t i = 0; i < sScs.size();) {
    uint8_t b = static_cast<uint8_t>(sScs[i]);
    auto at = [&](size_t j) { return j < sScs.size() ? static_cast<uint8_t>(sScs[j]) : 0; };
    size_t cb = 1;
    if (b == 0x2B) // CSP: class, then LL counting itself
      cb = 2 + std::max<size_t>(at(i + 2), 1);
    else if (b == 0x34 || b == 0x28) // PP, SA
      cb = 3;
    else if (b == 0x03 || b == 0x35) // ATRN, TRN: a count of bytes
      cb = 2 + at(i + 1);
    else if (b == 0x04) // VCS
      cb = 2;
    i = std::min(i + cb, sScs.size());
    aEnds.push_back(i);
  }
  return aEnds;
}

// ---------------------------------------------------------------------------
// The printer's NEW-ENVIRON IS and its answers.

bool Tn5250eHost::checkEnviron(const std::string &s) {
  if (s.empty() || s[0] != kEnvIs) {
    m_c.fail("a NEW-ENVIRON answer that is not IS");
    return false;
  }
  bool bOk = true;
  auto check = [&](bool bHolds, const std::string &sWhat) {
    if (!bHolds)
      m_c.fail("NEW-ENVIRON IS: " + sWhat);
    bOk = bOk && bHolds;
  };
  for (size_t i = 1; i < s.size() && bOk;) {
    uint8_t bKind = static_cast<uint8_t>(s[i++]);
    std::string sName, sValue;
    check(bKind == kEnvVar || bKind == kEnvUserVar, "a byte that starts no item");
    check(environText(s, i, sName), "ESC before a byte that needs none");
    if (i < s.size() && s[i] == kEnvValue) {
      i++;
      check(environText(s, i, sValue), "ESC before a byte that needs none");
      check(i == s.size() || s[i] != kEnvValue, sName + " with a second VALUE");
    }
    check(bKind == kEnvUserVar || (sName != "DEVNAME" && !sName.starts_with("IBM")),
          sName + " sent as VAR, not USERVAR");
    m_mapVars[sName] = sValue;
  }
  auto var = [&](const char *szName) {
    auto it = m_mapVars.find(szName);
    return it == m_mapVars.end() ? std::string("(none)") : it->second;
  };
  m_sDevice = m_mapVars.contains("DEVNAME") ? var("DEVNAME") : "";
  check(m_sDevice.empty() || isIbmName(m_sDevice), "DEVNAME " + m_sDevice + " is no IBM i name");
  check(var("IBMTRANSFORM") == "0" ||
            (var("IBMTRANSFORM") == "1" && m_mapVars.contains("IBMMFRTYPMDL")),
        "IBMTRANSFORM " + var("IBMTRANSFORM"));
  check(var("IBMFORMFEED").size() == 1 && std::strchr("CUA", var("IBMFORMFEED")[0]),
        "IBMFORMFEED " + var("IBMFORMFEED"));
  check(m_mapVars.contains("IBMMSGQNAME") && m_mapVars.contains("IBMMSGQLIB"),
        "no IBMMSGQNAME or IBMMSGQLIB");
  return bOk;
}

bool Tn5250eHost::expectEnviron(int iMs) {
  std::string s;
  return m_c.expectSubnegotiation(kOptNewEnviron, iMs, s) && checkEnviron(s);
}

// Print complete or the printer's status, in the layout of a print
// complete: its length, 12A0, flow 0102, a variable header that fits,
// opcode 01.
PrinterAnswer Tn5250eHost::nextAnswer(int iMs) {
  std::string s = m_c.nextPlainRecord(iMs);
  if (s.empty())
    return PrinterAnswer::None;
  std::string sWhy;
  if (s.size() < 10 || word(s, 0) != s.size())
    sWhy = "its length";
  else if (word(s, 2) != 0x12A0 || word(s, 4) != 0x0102)
    sWhy = "its record type or flow";
  else if (static_cast<uint8_t>(s[6]) < 4 || 6u + static_cast<uint8_t>(s[6]) > s.size())
    sWhy = "its variable header's length";
  else if (s[8] != 0 || s[9] != 0x01)
    sWhy = "its second flag byte or opcode";
  static const std::pair<uint8_t, PrinterAnswer> kFlags[] = {{0x00, PrinterAnswer::PrintComplete},
                                                             {0x40, PrinterAnswer::Intervention},
                                                             {0x20, PrinterAnswer::Ready},
                                                             {0x80, PrinterAnswer::Negative}};
  for (const auto &[bFlags, answer] : kFlags)
    if (sWhy.empty() && static_cast<uint8_t>(s[7]) == bFlags)
      return answer;
  m_c.fail("an answer broken in " + (sWhy.empty() ? std::string("its flags") : sWhy));
  return PrinterAnswer::None;
}

bool Tn5250eHost::sendRecord(const std::string &sRecord, const Split &split) {
  return m_c.sendRaw(sRecord, split);
}

// ---------------------------------------------------------------------------
// The script's steps.

bool Tn5250eHost::negotiate(const Tn5250eNegotiation &how, int iMs) {
  const std::string sSend =
      bytes({kEnvSend, kEnvUserVar}) + "IBMRSEED" + how.sSeed + bytes({kEnvVar, kEnvUserVar});
  const std::string sTtypeSend = bytes({0x01});
  std::string sTtype;
  bool bOk = how.bBurst
                 ? m_c.askAll({{true, kOptNewEnviron}, {true, kOptTerminalType}}, iMs) &&
                       m_c.sendSubnegotiation(kOptNewEnviron, sSend) &&
                       m_c.sendSubnegotiation(kOptTerminalType, sTtypeSend) && expectEnviron(iMs)
                 : m_c.ask(true, kOptNewEnviron, true, iMs) &&
                       m_c.sendSubnegotiation(kOptNewEnviron, sSend) && expectEnviron(iMs) &&
                       m_c.ask(true, kOptTerminalType, true, iMs) &&
                       m_c.sendSubnegotiation(kOptTerminalType, sTtypeSend);
  if (!bOk || !m_c.expectSubnegotiation(kOptTerminalType, iMs, sTtype))
    return false;
  if (sTtype != std::string(1, '\0') + "IBM-3812-1" &&
      sTtype != std::string(1, '\0') + "IBM-5553-B01") {
    m_c.fail("terminal type " + sTtype.substr(1) + " is no printer's");
    return false;
  }
  for (const std::string &sTaken : how.aTaken) {
    if (m_sDevice != sTaken)
      continue;
    if (!m_c.sendSubnegotiation(kOptNewEnviron, bytes({kEnvSend, kEnvUserVar}) + "DEVNAME") ||
        !expectEnviron(iMs))
      return false;
    if (m_sDevice == sTaken) {
      m_c.fail("the same DEVNAME " + sTaken + " after a collision");
      return false;
    }
  }
  return m_c.askAll({{true, kOptEor}, {false, kOptEor}, {true, kOptBinary}, {false, kOptBinary}},
                    iMs);
}

bool Tn5250eHost::startup(const std::string &sCode, int iMs) {
  if (!m_c.nextPlainRecord(0, true).empty()) {
    m_c.fail("a record before the startup response");
    return false;
  }
  if (!sendRecord(startupResponse5250(sCode, m_sDevice.empty() ? "QPADEV0001" : m_sDevice), {}))
    return false;
  return isSuccess(sCode) || m_c.expectClose(iMs);
}

PrinterAnswer Tn5250eHost::print(const std::string &sData, uint8_t uFlags, const Split &split,
                                 unsigned nResends, const std::function<bool()> &fnInside) {
  std::string sRecord = printRecord5250(uFlags, sData);
  for (unsigned n = 0;; n++) {
    size_t iHalf = fnInside ? sRecord.size() / 2 : sRecord.size();
    if (!sendRecord(sRecord.substr(0, iHalf), split) || (fnInside && !fnInside()) ||
        !sendRecord(sRecord.substr(iHalf), split))
      return PrinterAnswer::None;
    PrinterAnswer answer = nextAnswer(5000);
    if (answer != PrinterAnswer::Intervention || n >= nResends)
      return answer;
    m_nInterventions++;
    if (nextAnswer(15000) != PrinterAnswer::Ready) {
      m_c.fail("an intervention without printer ready after it");
      return PrinterAnswer::None;
    }
    if (m_fnBeforeResend)
      m_fnBeforeResend();
  }
}

bool Tn5250eHost::endOfSpooledFile(const Split &split) {
  return print(std::string(1, '\0'), 0x08, split) == PrinterAnswer::PrintComplete;
}

bool Tn5250eHost::clearPrintBuffers() {
  if (!sendRecord(record5250(bytes({0x12, 0xA0, 0x01, 0x01, 0x0A, 0x00, 0x00, 0x02}) +
                             std::string(6, '\0')),
                  {}))
    return false;
  if (m_c.nextPlainRecord(kNoAnswerMs, true).empty())
    return true;
  m_c.fail("an answer to clear print buffers");
  return false;
}

bool Tn5250eHost::spooledFile(const std::string &sScs, size_t cbRecord, bool bAligned,
                              const Split &split) {
  std::vector<size_t> aEnds = scsFunctionEnds(sScs);
  for (size_t iFrom = 0; iFrom < sScs.size();) {
    size_t iTo = std::min(iFrom + cbRecord, sScs.size());
    if (bAligned) {
      auto it = std::upper_bound(aEnds.begin(), aEnds.end(), iTo);
      iTo = it == aEnds.begin() || *(it - 1) <= iFrom ? *it : *(it - 1);
    }
    uint8_t uFlags = iFrom > 0 ? 0x00 : iTo == sScs.size() ? 0x18 : 0x10;
    if (print(sScs.substr(iFrom, iTo - iFrom), uFlags, split) != PrinterAnswer::PrintComplete)
      return false;
    iFrom = iTo;
  }
  return endOfSpooledFile(split);
}

} // namespace testing_support
