// Equation building: equations built one after another into a document
// that already holds 1x, 4x, 16x and 64x as many, as equations per second. One
// equation is a fraction, a square root and a superscript, each built at
// the insertion point of the main text with its children; building must
// cost the same however many equations the document holds.
// Run by hand: configure with -DNPOVEQ_BENCHMARKS=ON and start
// equation_build_bench [--benchmark_repetitions=3].
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimControl.h"

using namespace npoveq::richtext;

namespace {

// Equations the document holds at 1x.
constexpr int kBaseEquations = 100;
// Equations built into one document before it is made again with the
// count it held, so the count stays within this many of its nominal size.
constexpr int kBatch = 50;

constexpr int16_t kFraction = -2;
constexpr int16_t kSquareRoot = -4;
constexpr int16_t kSuperscript = -11;

class Engine {
 public:
  Engine() {
    objects::InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    npoveq::equation::InstallEquationEngine();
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

/// A direct equation document, its insertion point at the end of its
/// main text.
class EquationDocument {
 public:
  explicit EquationDocument(Engine& engine) {
    ref = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    InitDirectEQRef(ref);
  }
  ~EquationDocument() {
    UnInitDirectEQRef(ref);
    lmDispose(ref);
  }
  EquationDocument(const EquationDocument&) = delete;
  EquationDocument& operator=(const EquationDocument&) = delete;

  /// Builds one equation; false when the main text did not grow by its
  /// three templates.
  bool Build() {
    const int32_t before = lmTextSize(ref);
    for (int16_t code : {kFraction, kSquareRoot, kSuperscript}) {
      eqInsertTemplate(ref, code, nullptr, /*redraw=*/0, /*stay_inside=*/0, /*child_base=*/0);
    }
    return lmTextSize(ref) == before + 3;
  }

  lm_ref ref = 0;
};

void BM_BuildEquations(benchmark::State& state) {
  Engine engine;
  const auto held = static_cast<int>(state.range(0));
  auto document = std::make_unique<EquationDocument>(engine);
  auto fill = [&] {
    document = std::make_unique<EquationDocument>(engine);
    for (int i = 0; i < held; ++i) document->Build();
  };
  fill();
  int built = 0;
  for (auto _ : state) {
    if (!document->Build()) {
      state.SkipWithError("an equation was not built");
      break;
    }
    if (++built == kBatch) {
      state.PauseTiming();
      document.reset();
      fill();
      built = 0;
      state.ResumeTiming();
    }
  }
  document.reset();
  state.counters["equations_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::to_string(held) + " equations held");
}
BENCHMARK(BM_BuildEquations)
    ->ArgName("held")
    ->Arg(kBaseEquations)
    ->Arg(4 * kBaseEquations)
    ->Arg(16 * kBaseEquations)
    ->Arg(64 * kBaseEquations)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
