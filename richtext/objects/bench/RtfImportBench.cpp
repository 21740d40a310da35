// RTF import throughput on a lab handout (styles, lists, a table and a
// paragraph format change in almost every paragraph) repeated 1, 4 and 16
// times (the bytes counter gives the sizes),
// beside unrtf converting the same bytes into styled HTML as a process.
// unrtf's figure includes its start-up: BM_UnrtfStartup times it on an
// empty document, to take off by hand. Run by hand: configure with
// -DNPOVEQ_BENCHMARKS=ON and start richtext_rtf_import_bench.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ReaderBench.h"

extern char** environ;

using namespace npoveq::richtext;

namespace {

// Enough repeats that one unit is a real handout and 16x is a long one.
constexpr int kUnitRepeats = 8;

std::string Handout(int times) {
  return bench::Grown(bench::ReadFixture("lab-handout.rtf"), "\\pard\\plain\\s2", "}", times * kUnitRepeats);
}

void BM_RtfImport(benchmark::State& state) {
  bench::TimeImport(state, Handout(static_cast<int>(state.range(0))), LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfImport)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

/// Runs unrtf --html on the file, its output thrown away.
void TimeUnrtf(benchmark::State& state, const std::string& bytes) {
  char path[] = "/tmp/rtf-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("cannot write the input");
    return;
  }
  close(fd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "unrtf";
  char html[] = "--html";
  char* argv[] = {program, html, path, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "unrtf", &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("unrtf did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_Unrtf(benchmark::State& state) { TimeUnrtf(state, Handout(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Unrtf)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnrtfStartup(benchmark::State& state) { TimeUnrtf(state, "{\\rtf1\\ansi x}"); }
BENCHMARK(BM_UnrtfStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Any file, by RTF_BENCH_FILE.
void BM_RtfFile(benchmark::State& state) {
  bench::TimeNamedFile(state, "RTF_BENCH_FILE", LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfFile)->Unit(benchmark::kMillisecond);

// Many paragraph format changes inside one paragraph: every change
// places a paragraph run at the paragraph's start.
void BM_RtfFormatChanges(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n";
  for (int64_t i = 0; i < 2000 * state.range(0); ++i) rtf += (i % 2 ? "\\qc word " : "\\ql\\li360 word ");
  rtf += "\\par}";
  bench::TimeImport(state, rtf, LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfFormatChanges)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// A paragraph format of its own for every paragraph: the document's list of
// formats grows with the input, and each new paragraph looks for its format
// in it.
void BM_RtfDistinctParFormats(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n";
  for (int64_t i = 0; i < 500 * state.range(0); ++i)
    rtf += "\\pard\\li" + std::to_string(i * 5) + " Paragraph " + std::to_string(i) + " of the text.\\par\n";
  rtf += "}";
  bench::TimeImport(state, rtf, LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfDistinctParFormats)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
