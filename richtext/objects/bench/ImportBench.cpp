// Plain-text import throughput: a generated 10 MB Windows-1252 text with
// CR LF line ends (words with accented letters and euro signs) imported
// with lmImportFileFromC into an empty document. Beside it, in the same
// run, the C library's iconv converts the same bytes to UTF-16 into one
// buffer: the least work any importer does. Both count characters of
// the source. Run by hand: configure with -DNPOVEQ_BENCHMARKS=ON and start
// richtext_import_bench; the figures are items_per_second.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"

using namespace npoveq::richtext;

namespace {

constexpr size_t kBytes = 10u << 20;

const std::string& Source() {
  static const std::string generated = [] {
    static const char* const kWords[] = {"answer",
                                         "the",
                                         "caf\xE9",
                                         "graph",
                                         "of",
                                         "a",
                                         "\x80"
                                         "5",
                                         "na\xEFve",
                                         "r\xF4le",
                                         "item",
                                         "score",
                                         "\x93quoted\x94"};
    std::string out;
    out.reserve(kBytes + 64);
    uint32_t state = 12345;
    int onLine = 0;
    while (out.size() < kBytes) {
      state = state * 1103515245u + 12345u;
      out += kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
      if (++onLine == 12) {
        out += "\r\n";
        onLine = 0;
      } else {
        out += ' ';
      }
    }
    out.resize(kBytes);
    return out;
  }();
  return generated;
}

class Engine {
 public:
  Engine() {
    SetLogSink([](const char*) {});
    objects::InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    const std::string& bytes = Source();
    block = Bytes2Memory(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
  }
  ~Engine() {
    DisposeMemory(block);
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Imports the whole source into a new document; its text size.
  int32_t Import() {
    lm_ref doc = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    int16_t code = lmImportFileFromC(doc, LM_FILTER_KIND_TEXT, 0, 0, block);
    int32_t size = code == 0 ? lmTextSize(doc) : -1;
    lmDispose(doc);
    return size;
  }

 private:
  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  memory_ref block = 0;
};

void BM_ImportPlainText(benchmark::State& state) {
  Engine engine;
  int32_t size = 0;
  for (auto _ : state) {
    size = engine.Import();
    benchmark::DoNotOptimize(size);
  }
  if (size <= 0) {
    state.SkipWithError("the import failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_ImportPlainText)->Unit(benchmark::kMillisecond);

void BM_IconvAnchor(benchmark::State& state) {
  const std::string& bytes = Source();
  std::vector<char> out(bytes.size() * 2 + 16);
  iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no Windows-1252");
    return;
  }
  for (auto _ : state) {
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t converted = iconv(cd, &in, &inLeft, &to, &outLeft);
    benchmark::DoNotOptimize(converted);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_IconvAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
