// What the reader benchmarks share: an engine with its layers installed,
// a fixture read from bench/fixtures and grown by repeating its body, and
// one import of bytes into a new document.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"

namespace npoveq::richtext::bench {

class Engine {
 public:
  Engine() {
    SetLogSink([](const char*) {});
    objects::InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
  }
  ~Engine() {
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
};

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(NPOVEQ_BENCH_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

/// The file with the text between the first `from` and the last `to`
/// written `times` times.
inline std::string Grown(const std::string& file, const std::string& from, const std::string& to, int times) {
  const size_t begin = file.find(from);
  const size_t end = file.rfind(to);
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    throw std::runtime_error("no body");
  std::string out = file.substr(0, begin);
  for (int i = 0; i < times; ++i) out.append(file, begin, end - begin);
  out.append(file, end, std::string::npos);
  return out;
}

/// Imports the bytes as the kind into a new document for every iteration;
/// only the import is timed.
inline void TimeImport(benchmark::State& state, const std::string& bytes, int32_t kind) {
  Engine engine;
  memory_ref source = Bytes2Memory(&engine.memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
  for (auto _ : state) {
    state.PauseTiming();
    lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    state.ResumeTiming();
    const int16_t result = lmImportFileFromC(doc, kind, 0, 0, source);
    state.PauseTiming();
    if (result != 0) state.SkipWithError("the import failed");
    lmDispose(doc);
    state.ResumeTiming();
    if (result != 0) break;
  }
  DisposeMemory(source);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

/// Imports the file named by the variable, when it is set (a file from
/// the fuzz corpus, say).
inline void TimeNamedFile(benchmark::State& state, const char* variable, int32_t kind) {
  const char* path = std::getenv(variable);
  if (!path) {
    state.SkipWithError("no file named");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  TimeImport(state, all.str(), kind);
}

}  // namespace npoveq::richtext::bench
