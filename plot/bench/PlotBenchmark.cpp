// Plot drawing speed: a plot of five functions, two of them finely
// sampled, with its axes, drawn into a 400 x 400 widget, as plots per
// second. Beside it, on the same sample points: muParser evaluating the
// same expressions with cairo stroking the polylines and drawing the same
// axes, antialiased and aliased, the floor that a mature evaluator and
// renderer give for the same work.
// Run by hand: plot_benchmark [--benchmark_repetitions=5]; with
// PLOT_BENCHMARK_PICTURES=<directory> each side also leaves its last
// picture there (ours.png, cairo.png, cairo-aliased.png) for a look.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PlotFuzzSupport.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "toolkit/testing/ToolkitTesting.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;

constexpr int kSize = 400;

// Each function as the author writes it and in muParser's syntax, and how
// it is sampled: mode 0 one sample per pixel column, mode 2 finely. The
// parabola's square is bracketed: written x^2/4 the author's text raises x
// to the power 2/4.
struct Function {
  const char16_t* display;
  const char* infix;
  std::int16_t mode;
  std::int32_t resolution;
};
const Function kFunctions[] = {
    {u"(x^2)/4-3", "x^2/4-3", 0, 1}, {u"3*sin(x)", "3*sin(x)", 0, 1},   {u"abs(x)-2", "abs(x)-2", 0, 1},
    {u"1/x", "1/x", 2, 1},           {u"sqrt(x+5)", "sqrt(x+5)", 2, 1},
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
  if (const char* dir = std::getenv("PLOT_BENCHMARK_PICTURES")) {
    toolkit::testing::SnapshotWindow(Canvas()->GetWindow(), std::string(dir) + "/ours.png");
  }
  SetPlotsPerSecond(state);
}
BENCHMARK(BM_PlotDraw)->Unit(benchmark::kMillisecond);

void BM_PlotGraphsOnly(benchmark::State& state) {
  auto plot = MakePlot();
  for (auto _ : state) plot->GetGraphList()->DrawAll();
  SetPlotsPerSecond(state);
}
BENCHMARK(BM_PlotGraphsOnly)->Unit(benchmark::kMillisecond);

// What the plot's frame draws, drawn with cairo: both axes through the
// origin with their arrowheads, a tick every 20 pixels and its number, and
// the axis names, in the plot font's face and size (10 points, Arial's
// metric twin).
void DrawCairoAxes(cairo_t* cr) {
  const double origin = kSize / 2.0;
  constexpr int kSpacing = 20;
  constexpr int kTicks = 9;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  // The lines run through pixel centres, as the frame's one-pixel pen does.
  const double axis = origin + 0.5;
  cairo_move_to(cr, 0, axis);
  cairo_line_to(cr, kSize, axis);
  cairo_move_to(cr, axis, 0);
  cairo_line_to(cr, axis, kSize);
  for (int i = -kTicks; i <= kTicks; ++i) {
    if (i == 0) continue;
    const double at = origin + i * kSpacing + 0.5;
    cairo_move_to(cr, at, axis - 3);
    cairo_line_to(cr, at, axis + 4);
    cairo_move_to(cr, axis - 3, at);
    cairo_line_to(cr, axis + 4, at);
  }
  // Arrowheads of the tick length at the four ends, opening 90 degrees.
  const double end = kSize - 0.5;
  cairo_move_to(cr, end - 4, axis - 4);
  cairo_line_to(cr, end, axis);
  cairo_line_to(cr, end - 4, axis + 4);
  cairo_move_to(cr, 4.5, axis - 4);
  cairo_line_to(cr, 0.5, axis);
  cairo_line_to(cr, 4.5, axis + 4);
  cairo_move_to(cr, axis - 4, 4.5);
  cairo_line_to(cr, axis, 0.5);
  cairo_line_to(cr, axis + 4, 4.5);
  cairo_move_to(cr, axis - 4, end - 4);
  cairo_line_to(cr, axis, end);
  cairo_line_to(cr, axis + 4, end - 4);
  cairo_stroke(cr);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10 * 96 / 72.0);
  char text[8];
  cairo_text_extents_t extents;
  for (int i = -kTicks; i <= kTicks; ++i) {
    if (i == 0) continue;
    std::snprintf(text, sizeof text, "%d", i);
    cairo_text_extents(cr, text, &extents);
    // Centred below the horizontal axis's tick, right-aligned left of the
    // vertical axis's tick.
    cairo_move_to(cr, origin + i * kSpacing - extents.x_advance / 2, origin + 17);
    cairo_show_text(cr, text);
    cairo_move_to(cr, origin - 5 - extents.x_advance, origin - i * kSpacing + 5);
    cairo_show_text(cr, text);
  }
  cairo_move_to(cr, kSize - 8, origin + 12);
  cairo_show_text(cr, "x");
  cairo_move_to(cr, origin + 6, 10);
  cairo_show_text(cr, "y");
}

// muParser and cairo on the same work: the five functions evaluated at the
// plot's sample points and stroked as polylines, over the axes above.
// Argument 1 draws antialiased (cairo's default), 0 aliased.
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
  const bool antialiased = state.range(0) != 0;
  cairo_set_antialias(cr, antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  const double origin = kSize / 2.0;
  const double pixelsPerUnit = 20;
  for (auto _ : state) {
    // A fresh white page, as the frame erases its widget first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    DrawCairoAxes(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 1, 0, 0);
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
  if (const char* dir = std::getenv("PLOT_BENCHMARK_PICTURES")) {
    cairo_surface_write_to_png(
        surface, (std::string(dir) + (antialiased ? "/cairo.png" : "/cairo-aliased.png")).c_str());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SetPlotsPerSecond(state);
  std::size_t samples = 0;
  for (const SamplePoints& p : points) samples += p.count;
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_MuParserAndCairo)->ArgName("antialiased")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
