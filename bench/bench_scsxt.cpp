// bench_scsxt.cpp - the decoder and the extension's text path in process,
// without the program around them: where the time of a byte goes.
#include "extension.h"
#include "host.h"
#include "scsdecode.h"
#include "streamgen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kStreamSize = 4 << 20;
constexpr size_t kBlockSize = 64 * 1024; // as scsprint reads
constexpr HDC kEmulatorDC = 1;

const std::string &stream(bench::StreamKind kind) {
  static std::string aStreams[2];
  std::string &s = aStreams[kind == bench::StreamKind::Plain ? 0 : 1];
  if (s.empty()) {
    bench::StreamGenerator gen(kind);
    while (s.size() < kStreamSize)
      gen.next(s);
  }
  return s;
}

void feedAll(host::ScsDecoder &decoder, const std::string &s) {
  auto lpBytes = reinterpret_cast<const uint8_t *>(s.data());
  for (size_t i = 0; i < s.size(); i += kBlockSize)
    decoder.feed(lpBytes + i, std::min(kBlockSize, s.size() - i));
  decoder.finish();
}

class CountingSink : public host::EventSink {
public:
  void onEvent(uint16_t, uint16_t uCount, uint8_t *) override { m_cb += uCount; }
  void onWarning(uint64_t, const std::string &) override {}
  uint64_t m_cb = 0;
};

void decode(benchmark::State &state, bench::StreamKind kind) {
  const std::string &s = stream(kind);
  CountingSink sink;
  std::string sError;
  auto lpDecoder = host::ScsDecoder::create({}, sink, sError);
  for (auto _ : state) {
    feedAll(*lpDecoder, s);
    benchmark::DoNotOptimize(sink.m_cb);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK_CAPTURE(decode, plain, bench::StreamKind::Plain);
BENCHMARK_CAPTURE(decode, mixed, bench::StreamKind::Mixed);

// The extension loaded with the PCL example profile, printing on /dev/null.
host::Extension &extension() {
  static host::Extension ext;
  if (!ext.isLoaded()) {
    std::string sError;
    win16::host::SetWindowsDir(SCSXT_SOURCE_DIR "/examples/pcl");
    win16::host::SetTerminalAllowed(false);
    if (!win16::host::MapDrive("E=" SCSXT_SOURCE_DIR "/examples", sError) ||
        !win16::host::OpenEmulatorDC(kEmulatorDC, "/dev/null", false, sError) ||
        !ext.load(sError)) {
      std::fprintf(stderr, "bench_scsxt: %s\n", sError.c_str());
      std::exit(1);
    }
  }
  return ext;
}

// The hook's text path alone: a line of report text and its NL, again and
// again, in one job.
void hookText(benchmark::State &state) {
  host::Extension &ext = extension();
  const std::string sLine(100, 'A');
  std::vector<uint8_t> aRun(sLine.size());
  uint8_t aNone[1] = {};
  ext.hook(kEmulatorDC, SCS_JOBSTART, 0, aNone);
  for (auto _ : state) {
    aRun.assign(sLine.begin(), sLine.end()); // the hook converts in place
    ext.hook(kEmulatorDC, SCS_TEXT, static_cast<uint16_t>(aRun.size()), aRun.data());
    ext.hook(kEmulatorDC, SCS_NL, 0, aNone);
  }
  ext.hook(kEmulatorDC, SCS_JOBEND, 0, aNone);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sLine.size() + 1));
}
BENCHMARK(hookText);

// Decoder and hook together, as scsprint drives them, without the reading.
class HookSink : public host::EventSink {
public:
  explicit HookSink(host::Extension &ext) : m_ext(ext) {}
  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    m_ext.hook(kEmulatorDC, uCode, uCount, lpData);
  }
  void onWarning(uint64_t, const std::string &) override {}

private:
  host::Extension &m_ext;
};

void print(benchmark::State &state, bench::StreamKind kind) {
  const std::string &s = stream(kind);
  host::Extension &ext = extension();
  HookSink sink(ext);
  std::string sError;
  auto lpDecoder = host::ScsDecoder::create({}, sink, sError);
  uint8_t aNone[1] = {};
  for (auto _ : state) {
    ext.hook(kEmulatorDC, SCS_JOBSTART, 0, aNone);
    feedAll(*lpDecoder, s);
    ext.hook(kEmulatorDC, SCS_JOBEND, 0, aNone);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK_CAPTURE(print, plain, bench::StreamKind::Plain);
BENCHMARK_CAPTURE(print, mixed, bench::StreamKind::Mixed);

} // namespace

BENCHMARK_MAIN();
