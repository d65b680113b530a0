// rcc.cpp - the resource compiler: turns the module's resource script into the
// records that the loader reads from the module file (see win16/resfmt.h).
//
// The script, one statement a line; blank lines and lines that start with //
// are ignored:
//
//   DESCRIPTION "text"      the module description
//
// Errors name the script and line and make the build fail.
#include "resfmt.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void putRecord(std::vector<uint8_t> &aOut, uint16_t uType, uint16_t uId, const std::string &sData) {
  auto cb = static_cast<uint32_t>(sData.size());
  uint8_t aHeader[win16::res::kHeaderSize] = {
      static_cast<uint8_t>(uType),    static_cast<uint8_t>(uType >> 8),
      static_cast<uint8_t>(uId),      static_cast<uint8_t>(uId >> 8),
      static_cast<uint8_t>(cb),       static_cast<uint8_t>(cb >> 8),
      static_cast<uint8_t>(cb >> 16), static_cast<uint8_t>(cb >> 24)};
  aOut.insert(aOut.end(), aHeader, aHeader + sizeof aHeader);
  aOut.insert(aOut.end(), sData.begin(), sData.end());
}

// A quoted string with "" standing for one quote, as resource scripts write it.
bool quoted(std::istringstream &in, std::string &s) {
  in >> std::ws;
  if (in.get() != '"')
    return false;
  for (int c; (c = in.get()) != EOF;) {
    if (c == '"') {
      if (in.peek() != '"')
        return true;
      in.get();
    }
    s += static_cast<char>(c);
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: scsxt-rcc SCRIPT.rc OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<uint8_t> aOut;
  std::string sLine;
  for (int iLine = 1; std::getline(in, sLine); iLine++) {
    std::istringstream ls(sLine);
    std::string sWord;
    if (!(ls >> sWord) || sWord.rfind("//", 0) == 0)
      continue;
    std::string sText;
    if (sWord == "DESCRIPTION" && quoted(ls, sText)) {
      putRecord(aOut, win16::res::kTypeDescription, 0, sText);
      continue;
    }
    std::cerr << argv[1] << ":" << iLine << ": cannot read \"" << sLine << "\"\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char *>(aOut.data()), static_cast<std::streamsize>(aOut.size()));
  return out ? 0 : 1;
}
