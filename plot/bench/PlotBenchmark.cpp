// Plot drawing speed: a plot of five functions, two of them finely
// sampled, drawn into a 400 x 400 widget, as plots per second. Beside it,
// on the same sample points: muParser evaluating the same expressions with
// cairo stroking the polylines, the floor that a mature evaluator and
// renderer give for the same work.
// Run by hand: plot_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "PlotFuzzSupport.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;

constexpr int kSize = 400;

// Each function as the author writes it (also muParser's syntax), and how
// it is sampled: mode 0 one sample per pixel column, mode 2 finely.
struct Function {
  const char16_t* display;
  const char* infix;
  std::int16_t mode;
  std::int32_t resolution;
};
const Function kFunctions[] = {
    {u"x^2/4-3", "x^2/4-3", 0, 1}, {u"3*sin(x)", "3*sin(x)", 0, 1},   {u"abs(x)-2", "abs(x)-2", 0, 1},
    {u"1/x", "1/x", 2, 1},         {u"sqrt(x+5)", "sqrt(x+5)", 2, 1},
};

toolkit::Widget* Canvas() {
  static toolkit::Widget* canvas = fuzz::MakeCanvas(kSize, kSize);
  return canvas;
}

std::unique_ptr<Plot> MakePlot() {
  auto plot = std::make_unique<Plot>();
  auto frame = std::make_unique<CartesianFrame>();
  frame->SetWidget(Canvas());
  frame->Layout({0, 0, kSize, kSize});
  auto list = std::make_unique<GraphList>();
  list->SetFrame(frame.get());
  for (const Function& f : kFunctions) {
    auto graph = std::make_unique<FunctionGraph>();
    graph->SetDisplayText(shell::UnicodeString(f.display));
    graph->SetSamplingMode(f.mode);
    graph->SetResolution(f.resolution);
    graph->SetShown(1);
    graph->SetColour(3);
    if (!graph->Refresh()) {
      std::fprintf(stderr, "%s does not convert\n", f.infix);
      std::abort();
    }
    std::unique_ptr<PlotItem> item = std::move(graph);
    list->Add(item);
  }
  plot->SetFrame(std::move(frame));
  plot->SetGraphList(std::move(list));
  return plot;
}

// The sample points of one function as the graph takes them.
struct SamplePoints {
  double from = 0;
  double to = 0;
  double step = 0;
  std::size_t count = 0;
};

// One pixel is 1/20 of a unit on the default axes; fine sampling takes a
// tenth of a pixel divided by the resolution.
std::vector<SamplePoints> SamplePointsOf(Plot& plot) {
  std::vector<SamplePoints> points;
  for (std::int16_t slot = 0; slot < 5; ++slot) {
    auto* graph = static_cast<FunctionGraph*>(plot.GetGraphList()->GetGraph(slot));
    SamplePoints p;
    graph->GetRange(p.from, p.to, true);
    p.step = graph->SamplingMode() == 0 ? 0.05 : 0.05 / 10 / graph->Resolution();
    p.count = static_cast<std::size_t>(std::ceil((p.to - p.from) / p.step)) + 1;
    points.push_back(p);
  }
  return points;
}

void SetPlotsPerSecond(benchmark::State& state) {
  state.counters["plots_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlotDraw(benchmark::State& state) {
  auto plot = MakePlot();
  for (auto _ : state) plot->Draw();
  SetPlotsPerSecond(state);
}
BENCHMARK(BM_PlotDraw)->Unit(benchmark::kMillisecond);

void BM_PlotGraphsOnly(benchmark::State& state) {
  auto plot = MakePlot();
  for (auto _ : state) plot->GetGraphList()->DrawAll();
  SetPlotsPerSecond(state);
}
BENCHMARK(BM_PlotGraphsOnly)->Unit(benchmark::kMillisecond);

void BM_MuParserAndCairo(benchmark::State& state) {
  auto plot = MakePlot();
  std::vector<SamplePoints> points = SamplePointsOf(*plot);
  double x = 0;
  std::vector<std::unique_ptr<mu::Parser>> parsers;
  for (const Function& f : kFunctions) {
    auto parser = std::make_unique<mu::Parser>();
    parser->DefineVar("x", &x);
    parser->SetExpr(f.infix);
    parsers.push_back(std::move(parser));
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, 1, 0, 0);
  const double origin = kSize / 2.0;
  const double pixelsPerUnit = 20;
  for (auto _ : state) {
    for (std::size_t i = 0; i < parsers.size(); ++i) {
      const SamplePoints& p = points[i];
      bool drawing = false;
      for (std::size_t k = 0; k < p.count; ++k) {
        x = p.from + static_cast<double>(k) * p.step;
        double y = parsers[i]->Eval();
        double py = origin - y * pixelsPerUnit;
        if (!std::isfinite(py) || std::fabs(py) > 32000) {
          drawing = false;
          continue;
        }
        double px = origin + x * pixelsPerUnit;
        if (drawing) {
          cairo_line_to(cr, px, py);
        } else {
          cairo_move_to(cr, px, py);
          drawing = true;
        }
      }
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SetPlotsPerSecond(state);
  std::size_t samples = 0;
  for (const SamplePoints& p : points) samples += p.count;
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_MuParserAndCairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
