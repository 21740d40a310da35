// RTF import throughput on a lab handout (styles, lists, a table and a
// paragraph format change in almost every paragraph) repeated 1, 4 and 16
// times (the bytes counter gives the sizes),
// beside unrtf converting the same bytes into styled HTML as a process.
// unrtf's figures are the CPU time its process spent (from wait4, so the
// machine's load counts on neither side), less its start-up: the mean CPU
// time of converting a one-word document, measured just before (shown as
// startup_ms; BM_UnrtfStartup is that figure alone). Compare them with
// BM_RtfImport's CPU column. Run by hand: configure with
// -DNPOVEQ_BENCHMARKS=ON and start richtext_rtf_import_bench.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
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

/// Writes the bytes to a new temporary file; its path, empty on failure.
std::string TemporaryFile(const std::string& bytes) {
  char path[] = "/tmp/rtf-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(path);
    return {};
  }
  return path;
}

/// Runs unrtf --html on the file, its output thrown away; the CPU seconds
/// the process spent, or a negative figure when it did not run.
double UnrtfSeconds(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string file = path;
  char program[] = "unrtf";
  char html[] = "--html";
  char* argv[] = {program, html, file.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  rusage usage{};
  double seconds = -1;
  if (posix_spawnp(&pid, "unrtf", &actions, nullptr, argv, environ) == 0 &&
      wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    seconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  }
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

/// unrtf's mean CPU time on a one-word document: its start-up.
double UnrtfStartupSeconds() {
  const std::string path = TemporaryFile("{\\rtf1\\ansi x}");
  if (path.empty()) return -1;
  constexpr int kRuns = 20;
  double total = 0;
  for (int i = 0; i < kRuns && total >= 0; ++i) {
    const double seconds = UnrtfSeconds(path);
    total = seconds < 0 ? -1 : total + seconds;
  }
  unlink(path.c_str());
  return total < 0 ? -1 : total / kRuns;
}

/// Times unrtf on the bytes by its CPU time, less `startup` seconds.
void TimeUnrtf(benchmark::State& state, const std::string& bytes, double startup) {
  const std::string path = TemporaryFile(bytes);
  if (path.empty() || startup < 0) {
    state.SkipWithError(path.empty() ? "cannot write the input" : "unrtf did not run");
    if (!path.empty()) unlink(path.c_str());
    return;
  }
  for (auto _ : state) {
    const double seconds = UnrtfSeconds(path);
    if (seconds < 0) {
      state.SkipWithError("unrtf did not run");
      break;
    }
    state.SetIterationTime(std::max(seconds - startup, 0.0));
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["startup_ms"] = startup * 1e3;
}

void BM_Unrtf(benchmark::State& state) {
  TimeUnrtf(state, Handout(static_cast<int>(state.range(0))), UnrtfStartupSeconds());
}
BENCHMARK(BM_Unrtf)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UnrtfStartup(benchmark::State& state) {
  const std::string path = TemporaryFile("{\\rtf1\\ansi x}");
  for (auto _ : state) {
    const double seconds = path.empty() ? -1 : UnrtfSeconds(path);
    if (seconds < 0) {
      state.SkipWithError("unrtf did not run");
      break;
    }
    state.SetIterationTime(seconds);
  }
  if (!path.empty()) unlink(path.c_str());
}
BENCHMARK(BM_UnrtfStartup)->Unit(benchmark::kMillisecond)->UseManualTime();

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
