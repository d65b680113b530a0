// gen_stream.cpp - scsxt-genstream: writes a benchmark stream to a file.
//
//   scsxt-genstream plain|mixed BYTES FILE
//
// The stream ends with the first piece that reaches BYTES.
#include "streamgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeOut(FILE *lpFile, std::string &sChunk) {
  bool bOk = std::fwrite(sChunk.data(), 1, sChunk.size(), lpFile) == sChunk.size();
  sChunk.clear();
  return bOk;
}

} // namespace

int main(int argc, char **argv) {
  bool bPlain = argc == 4 && std::strcmp(argv[1], "plain") == 0;
  if (argc != 4 || (!bPlain && std::strcmp(argv[1], "mixed") != 0)) {
    std::fprintf(stderr, "usage: scsxt-genstream plain|mixed BYTES FILE\n");
    return 2;
  }
  bench::StreamGenerator gen(bPlain ? bench::StreamKind::Plain : bench::StreamKind::Mixed);
  unsigned long long cbWanted = std::strtoull(argv[2], nullptr, 10);
  FILE *lpFile = std::fopen(argv[3], "wb");
  if (!lpFile) {
    std::perror(argv[3]);
    return 1;
  }
  std::string sChunk;
  unsigned long long cbDone = 0;
  bool bOk = true;
  while (bOk && cbDone + sChunk.size() < cbWanted) {
    gen.next(sChunk);
    if (sChunk.size() >= (1u << 16)) {
      cbDone += sChunk.size();
      bOk = writeOut(lpFile, sChunk);
    }
  }
  bOk = bOk && writeOut(lpFile, sChunk);
  if (std::fclose(lpFile) != 0 || !bOk) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
