// replay_script.cpp - the event script reader.
//
// The grammar, one item a line; blank lines and lines that start with # are
// ignored, words are separated by blanks:
//
//   start [dc=H]                       job start
//   end [dc=H]                         job end
//   text [dc=H] "STRING"               a run of text
//   code [dc=H] C [count=N] [B ...]    any event code C with parameter bytes
//   unload                             unload the library
//   dialog ok "PATH" [clicks=K]        the next dialog: K clicks on the check box,
//                                      PATH typed (not empty), OK
//   dialog empty "PATH"                OK on the empty field first, then as ok
//   dialog cancel [clicks=K]           K clicks, then Cancel
//   dialog fail                        the next dialog cannot be shown
//   time YYYY-MM-DDThh:mm:ss           the local time from now on
//   fail createdc                      the next CreateDC fails
//
// H is 1 to 0xFFF. C is hexadecimal, with or without 0x. N and H are decimal,
// or hexadecimal with 0x. Each B is two hexadecimal digits. STRING is UTF-8,
// turned into code page 1252, with the escapes \\ \" \n \r \t and \xNN (one
// byte, whatever its value). Without count=, the count is the number of bytes,
// plus 1 for the four two-byte codes, whose count includes the length byte
// that their data leave out. The data always hold what the count asks for;
// bytes the line does not give are 0.
//
// A trace is a script too: once one line is an event line of a trace,
// "event N: LINE", the items are the LINEs of the event lines, and every
// other line (the calls, "result R", "session ...") is skipped. Each item
// keeps the number of its line in the file.
#include "replay_script.h"

#include "host.h"
#include "scscodes.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace replay {

namespace {

// The words of a line, with a quoted string kept whole (quotes included).
bool splitWords(const std::string &sLine, std::vector<std::string> &aWords, std::string &sError) {
  size_t i = 0;
  while (i < sLine.size()) {
    if (sLine[i] == ' ' || sLine[i] == '\t') {
      i++;
      continue;
    }
    size_t j = i;
    if (sLine[i] == '"') {
      for (j = i + 1; j < sLine.size() && sLine[j] != '"'; j++)
        if (sLine[j] == '\\')
          j++;
      if (j >= sLine.size()) {
        sError = "the string has no closing quote";
        return false;
      }
      j++;
      if (j < sLine.size() && sLine[j] != ' ' && sLine[j] != '\t') {
        sError = "a blank must follow the closing quote";
        return false;
      }
    } else {
      while (j < sLine.size() && sLine[j] != ' ' && sLine[j] != '\t')
        j++;
    }
    aWords.push_back(sLine.substr(i, j - i));
    i = j;
  }
  return true;
}

// C, or a byte: hexadecimal digits.
std::optional<unsigned> parseHex(const std::string &s, unsigned uMax) {
  unsigned u = 0;
  return win16::host::ReadNumber(s, 0, uMax, u, 16) ? std::optional(u) : std::nullopt;
}

// Every other number: decimal, or hexadecimal after 0x.
std::optional<unsigned> parseNumber(const std::string &s, unsigned uMin, unsigned uMax) {
  bool bHex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  unsigned u = 0;
  return win16::host::ReadNumber(bHex ? s.substr(2) : s, uMin, uMax, u, bHex ? 16 : 10)
             ? std::optional(u)
             : std::nullopt;
}

// The bytes of a quoted string: the escapes resolved, UTF-8 made code page 1252.
bool parseString(const std::string &sWord, std::vector<uint8_t> &aOut, std::string &sError) {
  std::string sUtf8, sBytes;
  auto flush = [&]() {
    size_t cbDone = 0;
    if (!win16::charset::utf8ToCp1252(sUtf8, sBytes, &cbDone)) {
      sError = "the string holds a character that code page 1252 lacks, after \"" +
               sUtf8.substr(0, cbDone) + "\"";
      return false;
    }
    sUtf8.clear();
    return true;
  };
  for (size_t i = 1; i + 1 < sWord.size(); i++) {
    if (sWord[i] != '\\') {
      sUtf8 += sWord[i];
      continue;
    }
    char c = sWord[++i];
    if (c == '\\' || c == '"' || c == 'n' || c == 'r' || c == 't') {
      sUtf8 += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else if (c == 'x' && i + 2 < sWord.size() && parseHex(sWord.substr(i + 1, 2), 0xFF)) {
      if (!flush())
        return false;
      sBytes += static_cast<char>(*parseHex(sWord.substr(i + 1, 2), 0xFF));
      i += 2;
    } else {
      sError = std::string("unknown escape \\") + c + " (use \\\\, \\\", \\n, \\r, \\t or \\xNN)";
      return false;
    }
  }
  if (!flush())
    return false;
  aOut.assign(sBytes.begin(), sBytes.end());
  return true;
}

// Takes a leading dc=H off the words, if there is one.
bool takeDC(std::vector<std::string> &aWords, size_t &iNext, Item &item, std::string &sError) {
  if (iNext >= aWords.size() || aWords[iNext].rfind("dc=", 0) != 0)
    return true;
  auto oH = parseNumber(aWords[iNext].substr(3), 1, 0xFFF);
  if (!oH) {
    sError =
        "a device context is a number from 1 to 0xFFF, not \"" + aWords[iNext].substr(3) + "\"";
    return false;
  }
  item.hDC = static_cast<HDC>(*oH);
  iNext++;
  return true;
}

bool noMore(const std::vector<std::string> &aWords, size_t iNext, std::string &sError) {
  if (iNext < aWords.size()) {
    sError = "unexpected \"" + aWords[iNext] + "\"";
    return false;
  }
  return true;
}

bool parseText(const std::vector<std::string> &aWords, size_t iNext, Item &item,
               std::string &sError) {
  if (iNext >= aWords.size() || aWords[iNext][0] != '"') {
    sError = "text needs a quoted string";
    return false;
  }
  if (!parseString(aWords[iNext], item.aData, sError) || !noMore(aWords, iNext + 1, sError))
    return false;
  if (item.aData.size() > 0xFFFF) {
    sError = "a text run holds at most 65535 bytes";
    return false;
  }
  item.uCode = SCS_TEXT;
  item.uCount = static_cast<uint16_t>(item.aData.size());
  return true;
}

bool parseCode(const std::vector<std::string> &aWords, size_t iNext, Item &item,
               std::string &sError) {
  if (iNext >= aWords.size()) {
    sError = "code needs the event code in hexadecimal";
    return false;
  }
  std::string sCode = aWords[iNext++];
  if (sCode.size() > 2 && sCode[0] == '0' && (sCode[1] == 'x' || sCode[1] == 'X'))
    sCode = sCode.substr(2);
  auto oCode = parseHex(sCode, 0xFFFF);
  if (!oCode) {
    sError = "the event code is up to four hexadecimal digits, not \"" + aWords[iNext - 1] + "\"";
    return false;
  }
  item.uCode = static_cast<uint16_t>(*oCode);
  std::optional<unsigned> oCount;
  if (iNext < aWords.size() && aWords[iNext].rfind("count=", 0) == 0) {
    oCount = parseNumber(aWords[iNext].substr(6), 0, 0xFFFF);
    if (!oCount) {
      sError = "the count is a number from 0 to 65535, not \"" + aWords[iNext].substr(6) + "\"";
      return false;
    }
    iNext++;
  }
  for (; iNext < aWords.size(); iNext++) {
    auto oByte = aWords[iNext].size() == 2 ? parseHex(aWords[iNext], 0xFF) : std::nullopt;
    if (!oByte) {
      sError = "a parameter byte is two hexadecimal digits, not \"" + aWords[iNext] + "\"";
      return false;
    }
    item.aData.push_back(static_cast<uint8_t>(*oByte));
  }
  size_t cbLength = isTwoByteCode(item.uCode) ? 1 : 0; // the length byte the data leave out
  unsigned long uCount = oCount ? *oCount : item.aData.size() + cbLength;
  if (uCount > 0xFFFF) {
    sError = "more parameter bytes than a count can hold";
    return false;
  }
  item.uCount = static_cast<uint16_t>(uCount);
  if (item.aData.size() + cbLength < uCount)
    item.aData.resize(uCount - cbLength);
  return true;
}

// dialog ok "PATH" [clicks=K] | dialog empty "PATH" | dialog cancel [clicks=K] | dialog fail
bool parseDialog(const std::vector<std::string> &aWords, size_t iNext, Item &item,
                 std::string &sError) {
  using Answer = win16::host::DialogAnswer;
  std::string sKind = iNext < aWords.size() ? aWords[iNext++] : "";
  if (sKind == "fail") {
    item.answer.kind = Answer::Fail;
    return noMore(aWords, iNext, sError);
  }
  if (sKind != "ok" && sKind != "empty" && sKind != "cancel") {
    sError = "a dialog answer is ok, empty, cancel or fail";
    return false;
  }
  item.answer.kind = sKind == "ok"      ? Answer::Ok
                     : sKind == "empty" ? Answer::EmptyThenOk
                                        : Answer::Cancel;
  if (sKind != "cancel") {
    std::vector<uint8_t> aPath;
    if (iNext >= aWords.size() || aWords[iNext][0] != '"') {
      sError = "dialog " + sKind + " needs the path as a quoted string";
      return false;
    }
    if (!parseString(aWords[iNext++], aPath, sError))
      return false;
    if (aPath.empty()) {
      sError = "the path of a dialog answer may not be empty";
      return false;
    }
    item.answer.sPath.assign(aPath.begin(), aPath.end());
  }
  if (sKind != "empty" && iNext < aWords.size() && aWords[iNext].rfind("clicks=", 0) == 0) {
    auto oClicks = parseNumber(aWords[iNext].substr(7), 0, 1000);
    if (!oClicks) {
      sError = "clicks is a number from 0 to 1000, not \"" + aWords[iNext].substr(7) + "\"";
      return false;
    }
    item.answer.nClicks = static_cast<unsigned>(*oClicks);
    iNext++;
  }
  return noMore(aWords, iNext, sError);
}

// time YYYY-MM-DDThh:mm:ss, a date that exists
bool parseTime(const std::vector<std::string> &aWords, size_t iNext, Item &item,
               std::string &sError) {
  const std::string s = iNext < aWords.size() ? aWords[iNext++] : "";
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
  bool bShape = s.size() == sizeof kShape - 1;
  for (size_t i = 0; bShape && i < s.size(); i++)
    bShape =
        kShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(s[i])) != 0 : s[i] == kShape[i];
  static const size_t kFieldStart[] = {0, 5, 8, 11, 14, 17}; // YYYY, then two digits each
  int *a = item.aTime;
  for (size_t i = 0; bShape && i < 6; i++) {
    unsigned u = 0;
    bShape = win16::host::ReadNumber(std::string_view(s).substr(kFieldStart[i], i == 0 ? 4 : 2), 0,
                                     9999, u);
    a[i] = static_cast<int>(u);
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bLeap = a[0] % 4 == 0 && (a[0] % 100 != 0 || a[0] % 400 == 0);
  if (!bShape || a[0] < 1970 || a[1] < 1 || a[1] > 12 || a[2] < 1 || a[2] > kDays[a[1] - 1] ||
      (a[1] == 2 && a[2] == 29 && !bLeap) || a[3] > 23 || a[4] > 59 || a[5] > 59) {
    sError = "time needs a date and time from 1970 on as YYYY-MM-DDThh:mm:ss, not \"" + s + "\"";
    return false;
  }
  return noMore(aWords, iNext, sError);
}

// The LINE of a trace's "event N: LINE", or nothing for any other line.
std::optional<std::string> eventOfTraceLine(const std::string &sLine) {
  constexpr std::string_view kEvent = "event ";
  if (sLine.rfind(kEvent, 0) != 0)
    return std::nullopt;
  size_t i = kEvent.size();
  size_t iDigits = i;
  while (i < sLine.size() && std::isdigit(static_cast<unsigned char>(sLine[i])))
    i++;
  if (i == iDigits || sLine.compare(i, 2, ": ") != 0)
    return std::nullopt;
  return sLine.substr(i + 2);
}

bool parseLine(const std::string &sLine, Item &item, bool &bItem, std::string &sError) {
  std::vector<std::string> aWords;
  if (!splitWords(sLine, aWords, sError))
    return false;
  bItem = !aWords.empty() && aWords[0][0] != '#';
  if (!bItem)
    return true;
  const std::string &sVerb = aWords[0];
  size_t iNext = 1;
  item.kind = ItemKind::Hook;
  if (sVerb == "unload") {
    item.kind = ItemKind::Unload;
    return noMore(aWords, iNext, sError);
  }
  if (sVerb == "dialog") {
    item.kind = ItemKind::Dialog;
    return parseDialog(aWords, iNext, item, sError);
  }
  if (sVerb == "time") {
    item.kind = ItemKind::Time;
    return parseTime(aWords, iNext, item, sError);
  }
  if (sVerb == "fail") {
    item.kind = ItemKind::Fail;
    if (iNext >= aWords.size() || aWords[iNext] != "createdc") {
      sError = "fail needs the call that is to fail: createdc";
      return false;
    }
    return noMore(aWords, iNext + 1, sError);
  }
  if (sVerb != "start" && sVerb != "end" && sVerb != "text" && sVerb != "code") {
    sError = "unknown item \"" + sVerb + "\" (start, end, text, code or unload)";
    return false;
  }
  if (!takeDC(aWords, iNext, item, sError))
    return false;
  if (sVerb == "text")
    return parseText(aWords, iNext, item, sError);
  if (sVerb == "code")
    return parseCode(aWords, iNext, item, sError);
  item.uCode = sVerb == "start" ? SCS_JOBSTART : SCS_JOBEND;
  return noMore(aWords, iNext, sError);
}

} // namespace

bool parseScript(std::istream &in, std::vector<Item> &aItems, std::string &sError) {
  std::vector<std::string> aLines;
  for (std::string sLine; std::getline(in, sLine);) {
    if (!sLine.empty() && sLine.back() == '\r')
      sLine.pop_back();
    if (aLines.empty() &&
        sLine.rfind("\xEF\xBB\xBF", 0) == 0) // a byte-order mark some editors write
      sLine.erase(0, 3);
    aLines.push_back(std::move(sLine));
  }
  bool bTrace = std::any_of(aLines.begin(), aLines.end(), [](const std::string &sLine) {
    return eventOfTraceLine(sLine).has_value();
  });
  for (size_t i = 0; i < aLines.size(); i++) {
    std::optional<std::string> oLine = bTrace ? eventOfTraceLine(aLines[i]) : aLines[i];
    if (!oLine)
      continue;
    Item item;
    item.iLine = static_cast<int>(i + 1);
    item.sLine = *oLine;
    bool bItem = false;
    std::string sWhy;
    if (!parseLine(item.sLine, item, bItem, sWhy)) {
      sError = std::to_string(item.iLine) + ": " + sWhy;
      return false;
    }
    if (bItem)
      aItems.push_back(std::move(item));
  }
  return true;
}

} // namespace replay
