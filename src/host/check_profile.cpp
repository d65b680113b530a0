// check_profile.cpp - scsprint --check-profile. The extension's own reading
// (vfInitRead, linked in from its static library) fills this process's copy of
// its state through the platform's profile functions, so what is shown as made
// of a value is what a loaded module would hold; the reasons beside it are
// worked out here from the file's text.
//
// In order: texts, the reasons for each kind of key, the checker (how the
// files are found, the keys in reading order, what else the files hold), then
// the entry point.
#include "check_profile.h"
#include "profile_location.h"

#include "host.h"
#include "scsxt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

using win16::host::ProfileLine;

// ---- texts ------------------------------------------------------------------

// Names compare as the profile functions compare them.
std::string folded(std::string s) {
  AnsiUpper(s.data());
  return s;
}

bool sameName(const std::string &s1, const std::string &s2) {
  return folded(s1) == folded(s2);
}

// Profile texts are code page 1252, the terminal UTF-8; a control character
// shows as the trace shows it, so that a tab does not pass for blanks.
std::string shown(const std::string &s) {
  std::string sOut;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      win16::trace::appendHexEscape(sOut, static_cast<unsigned char>(c));
    else
      sOut += win16::charset::cp1252ToUtf8(std::string_view(&c, 1));
  }
  return sOut;
}

std::string quoted(const std::string &s) {
  return "\"" + shown(s) + "\"";
}

std::string hexBytes(const uint8_t *lpBytes, size_t cb) {
  std::string s;
  win16::trace::appendHex(s, lpBytes, cb);
  return s.empty() ? "(empty)" : s.substr(1);
}

std::string hexNumber(unsigned u) {
  char sz[16];
  std::snprintf(sz, sizeof sz, "0x%X", u);
  return sz;
}

// A character the way a reason names it.
std::string characterNamed(char c) {
  if (c == '\t')
    return "a tab";
  return "a '" + shown(std::string(1, c)) + "'";
}

constexpr const char *kUtf8 = "this looks like UTF-8, but the file is read as code page 1252: "
                              "each of its bytes is a character";

// Bytes above 0x7F that read as UTF-8 were most likely written as UTF-8; the
// extension reads them as code page 1252, one character each.
bool looksLikeUtf8(const std::string &s) {
  std::string s1252;
  return win16::charset::utf8ToCp1252(s, s1252) && s1252 != s;
}

// Levenshtein's distance, without regard to case: for the key that a
// misspelt one was meant to be.
size_t distance(const std::string &sA, const std::string &sB) {
  std::string a = folded(sA), b = folded(sB);
  std::vector<size_t> aRow(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++)
    aRow[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t uDiagonal = aRow[0];
    aRow[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t uAbove = aRow[j];
      aRow[j] = std::min({aRow[j] + 1, aRow[j - 1] + 1, uDiagonal + (a[i - 1] != b[j - 1])});
      uDiagonal = uAbove;
    }
  }
  return aRow[b.size()];
}

std::string nearestKey(const std::string &sKey) {
  const tagProfileKey *lpBest = &aProfileKeys[0];
  for (const tagProfileKey &k : aProfileKeys)
    if (distance(sKey, k.szKey) < distance(sKey, lpBest->szKey))
      lpBest = &k;
  return lpBest->szKey;
}

// ---- the reasons for each kind of key ---------------------------------------

struct Remark {
  bool bFinding;     // something is dropped, cut or changed; otherwise worth knowing
  std::string sText; // names the line where there is one
};

// Of a hex escape string: the first item among the scanned characters that is
// neither a blank nor a pair of hex digits (the low digit of a pair may be the
// character behind them), else what lies behind the scanned characters.
std::optional<std::string> escapeReason(const std::string &sValue, uint16_t uCapacity) {
  std::string s = folded(sValue);
  size_t cScanned = uCapacity - 1u, i = 0;
  std::string sRange = "inside the first " + std::to_string(cScanned) + " characters";
  while (i < cScanned && i < s.size()) {
    if (s[i] == ' ') {
      i++;
      continue;
    }
    if (!isHexDigit(s[i]))
      return characterNamed(sValue[i]) + " " + sRange + " makes the whole value empty";
    if (i + 1 == s.size())
      return "the last pair has one digit";
    if (s[i + 1] == ' ')
      return "the pair at character " + std::to_string(i + 1) + " has one digit";
    if (!isHexDigit(s[i + 1]))
      return characterNamed(sValue[i + 1]) + " " + sRange + " makes the whole value empty";
    i += 2;
  }
  size_t iRest = s.find_first_not_of(' ', i); // a value ends in no blank
  if (iRest == std::string::npos)
    return std::nullopt;
  return "only the first " + std::to_string(cScanned) +
         " characters are read: " + quoted(sValue.substr(iRest)) + " is dropped";
}

// Of a number, read as C's atoi reads it, in 16 bits (uRead).
std::optional<std::string> numberReason(const std::string &sValue, uint16_t uRead) {
  if (sValue.empty())
    return std::nullopt;
  size_t i = sValue.starts_with('-') || sValue.starts_with('+') ? 1 : 0;
  size_t iDigits = i;
  unsigned long long ullExact = 0;
  for (; i < sValue.size() && sValue[i] >= '0' && sValue[i] <= '9'; i++)
    ullExact = std::min(ullExact * 10 + static_cast<unsigned>(sValue[i] - '0'), 1ull << 32);
  if (i == iDigits)
    return quoted(sValue) + " is no decimal number: it reads as 0";
  if (i < sValue.size())
    return "only the leading digits count: " + quoted(sValue.substr(i)) + " is ignored";
  if (sValue[0] == '-' ? ullExact != 0 : ullExact != uRead)
    return "the number is kept in 16 bits: " + sValue + " reads as " + std::to_string(uRead);
  return std::nullopt;
}

// Of a translation table row, whose every character that is not a hex digit
// separates numbers of two digits: why it gives no 16 numbers.
std::optional<std::string> rowReason(const std::string &sValue) {
  std::string s = folded(sValue);
  size_t cNumbers = 0;
  for (size_t i = 0; i < s.size();) {
    size_t iEnd = i;
    while (iEnd < s.size() && isHexDigit(s[iEnd]))
      iEnd++;
    if ((iEnd - i) % 2 != 0)
      return quoted(sValue.substr(i, iEnd - i)) + " has an odd number of digits";
    cNumbers += (iEnd - i) / 2;
    i = std::max(iEnd, i + 1);
  }
  if (cNumbers == 16)
    return std::nullopt;
  return "it gives " + std::to_string(cNumbers) +
         " numbers, not 16 (every hex digit counts, also in a comment)";
}

// Of a line length that a host's full line reaches: the extension ends the
// line there, and the host's NL then ends another, empty one.
std::string lineLengthNote(uint16_t uLength) {
  std::string sLength = std::to_string(uLength);
  return "a host line of exactly " + sLength +
         " characters prints a blank line after it (the "
         "extension ends it at " +
         sLength + ", then the host's NL ends another): Col=" + std::to_string(uLength + 1) +
         " prints it as one";
}

// ---- the checker ------------------------------------------------------------------

bool isHeader(const ProfileLine &line) {
  return line.uLine == line.uHeaderLine;
}

std::string lineAt(const ProfileLine *lpLine) {
  return lpLine ? "line " + std::to_string(lpLine->uLine) + ": " : "";
}

// The header and the key lines that a lookup finds: the first of their name.
const ProfileLine *headerOf(const std::vector<ProfileLine> &aLines, const char *szSection) {
  for (const ProfileLine &line : aLines)
    if (isHeader(line) && sameName(line.sSection, szSection))
      return &line;
  return nullptr;
}

const ProfileLine *lineOf(const std::vector<ProfileLine> &aLines, const char *szSection,
                          const std::string &sKey) {
  const ProfileLine *lpHeader = headerOf(aLines, szSection);
  for (const ProfileLine &line : aLines)
    if (lpHeader && line.uHeaderLine == lpHeader->uLine && !isHeader(line) &&
        sameName(line.sKey, sKey))
      return &line;
  return nullptr;
}

struct Row {
  std::string sKey, sText, sMakes;
  std::vector<Remark> aRemarks;
};

class Checker {
public:
  explicit Checker(std::ostream &out) : m_out(out) {}
  int run();

private:
  bool findProfile();
  void readKeys();
  void checkKeyLines();
  void checkSections();
  void checkPorts();
  void checkNumberedNames();
  Row rowFor(const tagProfileKey &k);
  void addEscape(Row &row, const tagProfileKey &k, const ProfileLine *lpLine);
  void addNumber(Row &row, const tagProfileKey &k, const ProfileLine *lpLine);
  void addText(Row &row, const tagProfileKey &k, const ProfileLine *lpLine);
  void addTable(Row &row);
  void checkDirectory(Row &row, const std::string &sLineAt, const char *szPath, const char *szLost);
  void printRows(const std::vector<Row> &aRows);
  int summary();

  void remark(bool bFinding, const std::string &sText) { m_aRemarks.push_back({bFinding, sText}); }

  std::ostream &m_out;
  std::vector<ProfileLine> m_aWinIni, m_aProfile;
  std::vector<Remark> m_aRemarks; // besides the keys' rows
  unsigned m_nFindings = 0, m_nNotes = 0;
  uint16_t m_uModTableRead = 0; // "UseModTable" as read, before a bad table clears it
};

// WIN.INI's "Directory" and the file it names, found as vfInitRead finds them.
// False when there is no profile path at all: every job then prints without one.
bool Checker::findProfile() {
  ProfileLocation location = locateProfile();
  m_out << "WIN.INI     " << location.sWinIni << "\n";
  std::string sWinIni1252, sError;
  win16::charset::utf8ToCp1252(location.sWinIni, sWinIni1252);
  if (location.sDirectory.empty() ||
      !win16::host::ListProfile(sWinIni1252.c_str(), m_aWinIni, sError)) {
    remark(true, profileProblem(location) + ": every job prints without a profile");
    return false;
  }
  const std::string &sDirectory = location.sDirectory;
  const ProfileLine *lpLine = lineOf(m_aWinIni, "VANTO!", "Directory");
  std::string sAt = "WIN.INI " + lineAt(lpLine);
  m_out << "Directory   " << shown(sDirectory) << "   (WIN.INI line " << lpLine->uLine << ")\n";
  if (lpLine->sValue.size() > 126)
    remark(true, sAt + "only the first 126 characters of \"Directory\" are read");
  if (looksLikeUtf8(sDirectory))
    remark(true, sAt + kUtf8);
  if (sDirectory.size() >= 2 && sDirectory[1] == ':') {
    auto oDir = win16::host::DriveDirectory(sDirectory[0]);
    m_out << "drive " << sDirectory.substr(0, 2) << "    "
          << (oDir ? *oDir : "(not mapped: give --drive " + sDirectory.substr(0, 1) + "=DIR)")
          << "\n";
  }
  m_out << "profile     " << shown(location.sProfile)
        << (location.sPath.empty() ? "" : " = " + location.sPath) << "\n";
  if (!location.usable())
    remark(true, profileProblem(location) + ": every key takes its default");
  else if (!win16::host::ListProfile(location.sProfile.c_str(), m_aProfile, sError))
    remark(true, "the profile " + sError + ": every key takes its default");
  return true;
}

void Checker::addEscape(Row &row, const tagProfileKey &k, const ProfileLine *lpLine) {
  row.sMakes = hexBytes(k.lpBytes + 1, k.lpBytes[0]);
  if (!lpLine)
    return;
  if (lpLine->sValue.empty() && k.uKind == kOverrideKey)
    row.aRemarks.push_back({false, lineAt(lpLine) + "the code does nothing"});
  else if (auto oReason = escapeReason(lpLine->sValue, k.uSize))
    row.aRemarks.push_back({true, lineAt(lpLine) + *oReason});
}

void Checker::addNumber(Row &row, const tagProfileKey &k, const ProfileLine *lpLine) {
  uint16_t uStored = *k.lpNumber;
  row.sMakes = std::to_string(uStored);
  if (sameName(k.szKey, "Col") && uStored <= 132)
    row.aRemarks.push_back({false, lineAt(lpLine) + lineLengthNote(uStored)});
  if (!lpLine)
    return;
  auto uRead = static_cast<uint16_t>(GetPrivateProfileInt(szTopic, k.szKey, 0, szAll));
  std::string sAt = lineAt(lpLine);
  if (auto oReason = numberReason(lpLine->sValue, uRead))
    row.aRemarks.push_back({true, sAt + *oReason});
  if (k.uKind == kLengthKey && uRead > 0xFF)
    row.aRemarks.push_back(
        {true, sAt + "only the low 8 bits count (" + std::to_string(uRead) + " = " +
                   hexNumber(uRead) + ")" +
                   (uStored == k.uSize ? ", and 0 stands for the default" : "")});
  else if (k.uKind == kLengthKey && uRead == 0)
    row.aRemarks.push_back({false, sAt + "0 stands for the default, " + std::to_string(k.uSize)});
  if (uRead > 1 && sameName(k.szKey, "FilePrint"))
    row.aRemarks.push_back(
        {true, sAt + "only 1 sends the jobs to a file: " + std::to_string(uRead) + " prints them"});
  if (uRead > 1 && sameName(k.szKey, "UseOEM"))
    row.aRemarks.push_back({false, sAt + std::to_string(uRead) +
                                       " converts as 1 does; the file dialog shows it checked, "
                                       "and a click there sets 0"});
}

// A path's directory must be there for the file to be made.
void Checker::checkDirectory(Row &row, const std::string &sLineAt, const char *szPath,
                             const char *szLost) {
  std::string sPosix, sError;
  struct stat st;
  if (!win16::host::ResolvePath(szPath, sPosix, sError)) {
    row.aRemarks.push_back({true, sLineAt + sError + ": " + szLost});
    return;
  }
  std::string sDir = sPosix.substr(0, sPosix.find_last_of('/') + 1);
  if (!sDir.empty() && (stat(sDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    row.aRemarks.push_back(
        {true, sLineAt + "the directory " + sDir + " does not exist: " + szLost});
}

void Checker::addText(Row &row, const tagProfileKey &k, const ProfileLine *lpLine) {
  bool bFileMode = outputdev == 1;
  std::string sAt = lineAt(lpLine);
  if (k.uKind == kCharacterKey) {
    row.sMakes = *k.lpBytes != 0 ? quoted(std::string(1, static_cast<char>(*k.lpBytes))) : "(off)";
    if (lpLine && lpLine->sValue.size() > 1)
      row.aRemarks.push_back({true, sAt + "only the first character counts: " +
                                        quoted(lpLine->sValue.substr(1)) + " is dropped"});
    return;
  }
  row.sMakes = k.lpText[0] != '\0' ? shown(k.lpText) : "(empty)";
  if (lpLine && lpLine->sValue.size() > k.uSize - 1u)
    row.aRemarks.push_back(
        {true, sAt + "only the first " + std::to_string(k.uSize - 1) + " characters are kept"});
  if (sameName(k.szKey, "DefaultFile") && bFileMode && k.lpText[0] == '\0')
    row.aRemarks.push_back({false, sAt + "empty: the file dialog asks for the file at job start"});
  else if (sameName(k.szKey, "DefaultFile") && bFileMode)
    checkDirectory(row, sAt, k.lpText, "file jobs are declined");
  if (sameName(k.szKey, "ReportFile") && bFileMode && AutoIncFile != 0 && k.lpText[0] != '\0')
    checkDirectory(row, sAt, k.lpText, "the report lines are lost");
  char szDest[1024];
  if (sameName(k.szKey, "On") && uRaw != 0 &&
      GetProfileString("ports", k.lpText, "", szDest, static_cast<int16_t>(sizeof szDest)) == 0)
    row.aRemarks.push_back({true, sAt + "WIN.INI [ports] has no " + shown(k.lpText) +
                                      ", so raw jobs fall back to the emulator's printer"});
}

// The first row that the extension could not take is where it stopped.
void Checker::addTable(Row &row) {
  if (m_uModTableRead == 0 || uModTab != 0)
    return;
  for (char cHigh : std::string_view("0123456789ABCDEF")) {
    const char lpKey[3] = {cHigh, '0', '\0'};
    char szValue[99];
    GetPrivateProfileString("PrtXLAT", lpKey, "", szValue, static_cast<int16_t>(sizeof szValue),
                            szAll);
    const ProfileLine *lpLine = lineOf(m_aProfile, "PrtXLAT", lpKey);
    const ProfileLine *lpNamed = lpLine ? lpLine : headerOf(m_aProfile, "PrtXLAT");
    std::string sRow = std::string("[PrtXLAT] row ") + lpKey;
    std::optional<std::string> oReason =
        szValue[0] == '\0' ? (lpLine ? "empty" : "missing") : rowReason(szValue);
    if (oReason) {
      row.aRemarks.push_back({true, lineAt(lpNamed) + sRow + " is " +
                                        (szValue[0] ? "not valid: " : "") + *oReason +
                                        ", so the table is off"});
      return;
    }
  }
}

Row Checker::rowFor(const tagProfileKey &k) {
  const ProfileLine *lpLine = lineOf(m_aProfile, szTopic, k.szKey);
  Row row{k.szKey, lpLine ? shown(lpLine->sValue) : "(missing)", "", {}};
  switch (k.uKind) {
  case kEscapeKey:
  case kOverrideKey:
    addEscape(row, k, lpLine);
    break;
  case kTableKey:
    addNumber(row, k, lpLine);
    addTable(row);
    break;
  case kLengthKey:
  case kNumberKey:
    addNumber(row, k, lpLine);
    break;
  case kCharacterKey:
  case kTextKey:
    addText(row, k, lpLine);
    break;
  }
  if (lpLine && looksLikeUtf8(lpLine->sValue))
    row.aRemarks.push_back({true, lineAt(lpLine) + kUtf8});
  return row;
}

// The extension's reading, then a row for each key it reads; the override
// keys are one row while "UseCmd" is 0, since none of them is read.
void Checker::readKeys() {
  vfInitRead();
  m_uModTableRead = static_cast<uint16_t>(GetPrivateProfileInt(szTopic, "UseModTable", 0, szAll));
  std::vector<Row> aRows;
  for (const tagProfileKey &k : aProfileKeys) {
    if (k.uKind != kOverrideKey || uModCmd != 0)
      aRows.push_back(rowFor(k));
    else if (&k == &aProfileKeys[0] || k.uKind != (&k)[-1].uKind)
      aRows.push_back({"SCS03-SCS3F", "", "(not read)", {{false, "UseCmd is 0"}}});
  }
  printRows(aRows);
}

void Checker::printRows(const std::vector<Row> &aRows) {
  size_t cKey = 0, cText = 0;
  for (const Row &row : aRows) {
    cKey = std::max(cKey, row.sKey.size());
    cText = std::max(cText, std::min<size_t>(row.sText.size(), 28));
  }
  m_out << "\n[" << szTopic << "], in the order the extension reads it:\n";
  for (const Row &row : aRows) {
    std::string sLine = row.sKey + std::string(cKey + 2 - row.sKey.size(), ' ') + row.sText;
    sLine += std::string(row.sText.size() < cText + 2 ? cText + 2 - row.sText.size() : 1, ' ');
    sLine += "-> " + row.sMakes;
    for (size_t i = 0; i < row.aRemarks.size(); i++) {
      const Remark &r = row.aRemarks[i];
      size_t cPad = std::max<size_t>(10 - std::min<size_t>(row.sMakes.size(), 8), 2);
      sLine += i > 0 ? "; " : std::string(cPad, ' '); // two blanks at least before a remark
      sLine += (r.bFinding ? "" : "note: ") + r.sText;
      (r.bFinding ? m_nFindings : m_nNotes)++;
    }
    m_out << sLine << "\n";
  }
}

// The key lines of the extension's section that it never reads, or that a
// lookup never finds.
void Checker::checkKeyLines() {
  const ProfileLine *lpHeader = headerOf(m_aProfile, szTopic);
  std::vector<std::string> aUnread;
  for (const ProfileLine &line : m_aProfile) {
    std::string sAt = lineAt(&line);
    if (line.sKey.starts_with(';'))
      continue; // a comment with an '=' in it: a key that nobody asks for
    if (isHeader(line) || !lpHeader || line.uHeaderLine != lpHeader->uLine) {
      if (line.uHeaderLine == 0)
        remark(true, sAt + quoted(line.sKey) + " stands before any section and is never read");
      continue;
    }
    const ProfileLine *lpFirst = lineOf(m_aProfile, szTopic, line.sKey);
    auto itKey = std::find_if(std::begin(aProfileKeys), std::end(aProfileKeys),
                              [&](const tagProfileKey &k) { return sameName(k.szKey, line.sKey); });
    if (lpFirst != &line)
      remark(true, sAt + "a second " + quoted(line.sKey) + ": the one on line " +
                       std::to_string(lpFirst->uLine) + " counts");
    else if (sameName(line.sKey, "LastPrintOut"))
      remark(false, sAt + "LastPrintOut is written after each numbered job and never read");
    else if (itKey == std::end(aProfileKeys))
      remark(true, sAt + quoted(line.sKey) + " is never read (the nearest key that is: " +
                       quoted(nearestKey(line.sKey)) + ")");
    else if (itKey->uKind == kOverrideKey && uModCmd == 0 && !line.sValue.empty())
      aUnread.push_back(line.sKey + " (line " + std::to_string(line.uLine) + ")");
  }
  if (!aUnread.empty()) {
    std::string sList;
    for (const std::string &s : aUnread)
      sList += sList.empty() ? shown(s) : ", " + shown(s);
    remark(true, "UseCmd is 0, so these override keys are never read: " + sList);
  }
}

// Sections that are not the extension's, or that a lookup never finds.
void Checker::checkSections() {
  for (const ProfileLine &line : m_aProfile) {
    if (!isHeader(line))
      continue;
    std::string sAt = lineAt(&line), sName = "[" + shown(line.sSection) + "]";
    bool bOurs = sameName(line.sSection, szTopic) || sameName(line.sSection, "PrtXLAT");
    const ProfileLine *lpFirst = headerOf(m_aProfile, line.sSection.c_str());
    if (!bOurs)
      remark(false, sAt + sName + " is no section of the extension's");
    else if (lpFirst != &line)
      remark(true, sAt + "a second " + sName + ": only the one on line " +
                       std::to_string(lpFirst->uLine) + " is read");
    else if (sameName(line.sSection, "PrtXLAT") && m_uModTableRead == 0)
      remark(false, sAt + sName + " is not read while UseModTable is 0");
  }
}

// A port of WIN.INI that names a command can never be opened.
void Checker::checkPorts() {
  const ProfileLine *lpHeader = headerOf(m_aWinIni, "ports");
  for (const ProfileLine &line : m_aWinIni)
    if (lpHeader && line.uHeaderLine == lpHeader->uLine && line.sValue.starts_with('|'))
      remark(true, "WIN.INI " + lineAt(&line) + "the port " + quoted(line.sKey) +
                       " names a command, which a port of WIN.INI may not: raw jobs on it fall "
                       "back to the emulator's printer");
}

// Numbered file mode: which file comes next, and whether the profile can
// remember it.
void Checker::checkNumberedNames() {
  if (outputdev != 1 || AutoIncFile == 0 || szPath[0] == '\0')
    return;
  std::string sThis = szPath;
  takeFileNumber(lpPath);
  if (szFileNo[0] == '\0') {
    remark(true, "DefaultFile " + quoted(sThis) +
                     " has no digits to count: every numbered job writes the same file again");
    return;
  }
  std::string sRun = szFileNo;
  advanceFileName();
  remark(false, "numbered files: the digit run " + quoted(sRun) + " counts; the next job writes " +
                    quoted(sThis) + ", the one after it " + quoted(szPath) +
                    (szReport[0] ? ", each with a line in " + quoted(szReport) : ", no report"));
  std::string sPosix, sError;
  if (!win16::host::ResolvePath(szAll, sPosix, sError))
    return;
  std::string sDir = sPosix.substr(0, sPosix.find_last_of('/') + 1);
  if (access(sDir.empty() ? "." : sDir.c_str(), W_OK | X_OK) != 0)
    remark(true, "the profile's directory " + sDir +
                     " is not writable: the next file's name cannot be written back, so the next "
                     "run writes " +
                     quoted(sThis) + " again");
}

int Checker::summary() {
  for (bool bFindings : {true, false}) {
    bool bHeading = false;
    for (const Remark &r : m_aRemarks) {
      if (r.bFinding != bFindings)
        continue;
      if (!bHeading)
        m_out << "\n" << (bFindings ? "Findings:" : "Notes:") << "\n";
      bHeading = true;
      m_out << "  " << r.sText << "\n";
      (bFindings ? m_nFindings : m_nNotes)++;
    }
  }
  m_out << "\n"
        << m_nFindings << (m_nFindings == 1 ? " finding, " : " findings, ") << m_nNotes
        << (m_nNotes == 1 ? " note" : " notes")
        << (m_nFindings == 0 ? ": nothing is dropped, cut or changed\n" : "\n");
  return m_nFindings == 0 ? 0 : 1;
}

int Checker::run() {
  if (findProfile()) {
    readKeys();
    checkKeyLines();
    checkSections();
    checkNumberedNames();
  }
  checkPorts();
  return summary();
}

} // namespace

int checkProfile(std::ostream &out) {
  return Checker(out).run();
}

} // namespace host
