// The plug-in's start-up as a one-shot process sees it: a fresh process
// loads the plug-in library, fills its table, starts it (NP_Initialize,
// which runs PluginStartup), makes an instance from a page's parameters
// (NPP_New) and gives it its first window (NPP_SetWindow), then exits.
// Each iteration starts such a process (this program again, with
// --startup-child); the counters give the mean milliseconds of each step as
// the child measured them: process start to main, loading the library,
// NP_Initialize, NPP_New and NPP_SetWindow.
// Run by hand: configure with -DNPOVEQ_BENCHMARKS=ON and start
// shell_startup_bench [--benchmark_repetitions=3].
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "npapi/Browser.h"
#include "npapi/PluginLibrary.h"
#include "win32/LayerConfig.h"
#include "win32/WinUser.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildFlag = "--startup-child";
// Step names, in the order the child measures them.
constexpr std::array<const char*, 5> kSteps = {"exec_ms", "load_ms", "initialize_ms", "new_ms", "window_ms"};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nanoseconds of the monotonic clock, which both processes share.
long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: start-up through the first window, each step timed; the
// figures go to stdout as one line; exits without shutting down, as a
// browser that is closed does not wait for a plug-in.
int RunChild(const char* spawnedAt, const char* root) {
  const Clock::time_point mainAt = Clock::now();
  const double exec = (Now() - std::atoll(spawnedAt)) / 1e6;
  npoveq::win32::PathConfig config;
  config.root = std::string(root) + "/layer";
  npoveq::win32::SetPathConfig(config);

  std::string error;
  std::unique_ptr<npoveq::npapi::PluginLibrary> library =
      npoveq::npapi::PluginLibrary::Load(NPOVEQ_PLUGIN_PATH, &error);
  if (!library) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
    return 2;
  }
  const Clock::time_point loadedAt = Clock::now();
  npoveq::npapi::Browser browser;
  NPPluginFuncs funcs{};
  funcs.size = sizeof funcs;
  if (library->GetEntryPoints(&funcs) != NPERR_NO_ERROR || library->Initialize(browser.Functions()) != 0) {
    std::fprintf(stderr, "the plug-in did not start\n");
    return 2;
  }
  const Clock::time_point initializedAt = Clock::now();
  // The parameters of the stand-in's sample page.
  std::vector<std::string> texts = {"src", "sample.tst", "width", "640", "height", "480"};
  std::vector<char*> names;
  std::vector<char*> values;
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    names.push_back(texts[i].data());
    values.push_back(texts[i + 1].data());
  }
  std::string mime = "application/x-tst-file";
  NPP_t instance{nullptr, &browser};
  if (funcs.newp(mime.data(), &instance, NP_EMBED, static_cast<int16>(names.size()), names.data(),
                 values.data(), nullptr) != NPERR_NO_ERROR) {
    std::fprintf(stderr, "NPP_New failed\n");
    return 2;
  }
  const Clock::time_point createdAt = Clock::now();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"StartupEmbed";
  RegisterClassW(&wc);
  HWND embed = CreateWindowExW(0, u"StartupEmbed", u"embed", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
  NPWindow window{};
  window.window = embed;
  window.width = 640;
  window.height = 480;
  window.clipRect = NPRect{0, 0, 480, 640};
  window.type = NPWindowTypeWindow;
  if (funcs.setwindow(&instance, &window) != NPERR_NO_ERROR) {
    std::fprintf(stderr, "NPP_SetWindow failed\n");
    return 2;
  }
  const Clock::time_point windowAt = Clock::now();
  std::printf("%f %f %f %f %f\n", exec, Milliseconds(mainAt, loadedAt), Milliseconds(loadedAt, initializedAt),
              Milliseconds(initializedAt, createdAt), Milliseconds(createdAt, windowAt));
  std::fflush(stdout);
  std::_Exit(0);
}

// Starts the child and reads its figures; false when it failed.
bool SpawnChild(const std::string& root, std::array<double, kSteps.size()>& figures) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string spawnedAt = std::to_string(Now());
  std::vector<char*> argv = {self.data(), const_cast<char*>(kChildFlag), spawnedAt.data(),
                             const_cast<char*>(root.c_str()), nullptr};
  pid_t child = 0;
  int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2],
                     &figures[3], &figures[4]) == 5;
}

void BM_OneShotStartup(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  std::array<double, kSteps.size()> sums{};
  for (auto _ : state) {
    std::array<double, kSteps.size()> figures{};
    if (!SpawnChild(root.string(), figures)) {
      state.SkipWithError("the start-up process failed");
      break;
    }
    for (std::size_t i = 0; i < figures.size(); ++i) sums[i] += figures[i];
  }
  fs::remove_all(root);
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    state.counters[kSteps[i]] =
        sums[i] / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  }
}
BENCHMARK(BM_OneShotStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
