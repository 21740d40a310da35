// Equation layout benchmark (run by hand): 40 formulas of the kind test
// questions hold (fractions, roots, powers and indices, sums and integrals
// with limits, fenced groups, a 3 x 3 matrix) built in equation documents
// through the engine, measured through MeasureFieldTemplate, laid out and
// drawn into an image DC; beside it, KaTeX's renderToString on the same
// formulas in TeX, timed in a node process in the same run (KaTeX is a
// benchmark-only comparison installed by bench/install-katex.sh; without
// NPOVEQ_KATEX_DIR that benchmark is skipped).
//
// What each side does per formula. The engine: makes a document, inserts
// the formula's templates, fences and typed text through the control
// messages as an editor would, lays it out from nothing (and draws it in
// the "AndDraw" variants), and disposes of it. KaTeX: renderToString,
// which parses the TeX, builds and lays out its boxes and writes HTML.
//
// Figures are per formula: the time of one iteration over all 40 divided
// by 40 (the "per_formula" counter, in seconds): processor time for the
// engine, node's wall time for KaTeX, whose node process's processor time
// is "cpu_per_formula". Run with --benchmark_repetitions and compare the
// "_min" rows: on a shared machine the least disturbed run tells.
//
// BM_DocumentsInTurn/N starts the engines afresh and makes, lays out and
// disposes of N documents in turn, each holding every formula; it times the
// last one (processor time) and counts what the memory manager (blocks,
// masters, bytes) and the heap hold after it beyond what they held after
// the first. The heap's count is malloc's bytes in use, which include the
// chunks its per-thread caches keep: it moves by a few hundred bytes either
// way from run to run.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "equation/EquationDraw.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "win32/WinGdi.h"
#include "win32/testing/MemoryCanvas.h"

namespace {

// ---------------------------------------------------------------------------
// Formulas: what to type, which templates to insert and what goes into
// their parts, and the same in TeX.

struct Item;
using Seq = std::vector<Item>;
struct Part {
  std::vector<int32_t> path;  ///< child numbers from the template; empty: its own text
  Seq seq;
};
struct Item {
  std::u16string text;  ///< typed when code is 0
  int16_t code = 0;
  uint16_t fence = 0;
  std::vector<Part> parts;
};

constexpr int16_t kMatrix = -102;
constexpr int16_t kContainer = -70;

Item T(const std::u16string& text) { return Item{text, 0, 0, {}}; }
Item Frac(Seq num, Seq den) { return Item{{}, -2, 0, {{{1}, std::move(num)}, {{2}, std::move(den)}}}; }
Item Sqrt(Seq body) { return Item{{}, -4, 0, {{{}, std::move(body)}}}; }
Item Root(Seq index, Seq body) { return Item{{}, -5, 0, {{{1}, std::move(index)}, {{2}, std::move(body)}}}; }
Item Sup(Seq base, Seq script) {
  return Item{{}, -11, 0, {{{1}, std::move(base)}, {{2}, std::move(script)}}};
}
Item Sub(Seq base, Seq script) {
  return Item{{}, -12, 0, {{{1}, std::move(base)}, {{2}, std::move(script)}}};
}
Item Sum(Seq upper, Seq lower, Seq body) {
  return Item{{}, -33, 0, {{{1, 1}, std::move(upper)}, {{1, 2}, std::move(lower)}, {{2}, std::move(body)}}};
}
Item Int(Seq upper, Seq lower, Seq body) {
  return Item{{}, -31, 0, {{{1, 1}, std::move(upper)}, {{1, 2}, std::move(lower)}, {{2}, std::move(body)}}};
}
Item Paren(Seq body) { return Item{{}, kContainer, 0x101, {{{}, std::move(body)}}}; }
Item Bracket(Seq body) { return Item{{}, kContainer, 0x404, {{{}, std::move(body)}}}; }
Item Matrix(const std::array<const char16_t*, 9>& cells) {
  Item item{{}, kMatrix, 0, {}};
  for (int32_t n = 1; n <= 9; ++n) item.parts.push_back({{n}, {T(cells[static_cast<size_t>(n - 1)])}});
  return item;
}

struct Formula {
  Seq seq;
  const char* tex;
};

const std::vector<Formula>& Formulas() {
  static const std::vector<Formula> formulas = {
      {{T(u"x = "), Frac({T(u"a+b")}, {T(u"2")})}, "x = \\frac{a+b}{2}"},
      {{T(u"y = "), Frac({T(u"3")}, {T(u"4")}), T(u"x + 1")}, "y = \\frac{3}{4}x + 1"},
      {{Frac({T(u"x")}, {T(u"x+1")}), T(u" + "), Frac({T(u"1")}, {T(u"x-1")})},
       "\\frac{x}{x+1} + \\frac{1}{x-1}"},
      {{T(u"r = "), Sqrt({T(u"x+1")})}, "r = \\sqrt{x+1}"},
      {{Root({T(u"3")}, {T(u"27")}), T(u" = 3")}, "\\sqrt[3]{27} = 3"},
      {{T(u"d = "), Sqrt({Sup({T(u"x")}, {T(u"2")}), T(u" + "), Sup({T(u"y")}, {T(u"2")})})},
       "d = \\sqrt{x^{2} + y^{2}}"},
      {{Sup({T(u"x")}, {T(u"2")}), T(u" - 5x + 6 = 0")}, "x^{2} - 5x + 6 = 0"},
      {{Sub({T(u"a")}, {T(u"n")}), T(u" = "), Sub({T(u"a")}, {T(u"1")}), T(u" + (n-1)d")},
       "a_{n} = a_{1} + (n-1)d"},
      {{Sup({T(u"e")}, {T(u"x+1")})}, "e^{x+1}"},
      {{T(u"x = "), Frac({T(u"-b ± "), Sqrt({Sup({T(u"b")}, {T(u"2")}), T(u" - 4ac")})}, {T(u"2a")})},
       "x = \\frac{-b \\pm \\sqrt{b^{2} - 4ac}}{2a}"},
      {{Sum({T(u"n")}, {T(u"k=1")}, {T(u"k")}), T(u" = "), Frac({T(u"n(n+1)")}, {T(u"2")})},
       "\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}"},
      {{Int({T(u"1")}, {T(u"0")}, {Sup({T(u"x")}, {T(u"2")}), T(u" dx")})}, "\\int_{0}^{1} x^{2} dx"},
      {{Paren({T(u"a+b")}), Sup({T(u"")}, {T(u"2")})}, "\\left(a+b\\right)^{2}"},
      {{T(u"f(x) = "), Bracket({T(u"x - 1")}), T(u" · 2")}, "f(x) = \\left[x - 1\\right] \\cdot 2"},
      {{T(u"A = "), Matrix({u"1", u"0", u"0", u"0", u"1", u"0", u"0", u"0", u"1"})},
       "A = \\begin{bmatrix}1&0&0\\\\0&1&0\\\\0&0&1\\end{bmatrix}"},
      {{Frac({Frac({T(u"1")}, {T(u"2")})}, {T(u"3")})}, "\\frac{\\frac{1}{2}}{3}"},
      {{T(u"v = "), Frac({T(u"d")}, {T(u"t")})}, "v = \\frac{d}{t}"},
      {{T(u"E = m"), Sup({T(u"c")}, {T(u"2")})}, "E = mc^{2}"},
      {{Sub({T(u"log")}, {T(u"2")}), T(u" 8 = 3")}, "\\log_{2} 8 = 3"},
      {{Sum({T(u"∞")}, {T(u"n=0")}, {Frac({T(u"1")}, {Sup({T(u"2")}, {T(u"n")})})}), T(u" = 2")},
       "\\sum_{n=0}^{\\infty} \\frac{1}{2^{n}} = 2"},
      {{Int({T(u"b")}, {T(u"a")}, {T(u"f(x) dx")})}, "\\int_{a}^{b} f(x) dx"},
      {{T(u"P = "), Frac({T(u"k")}, {T(u"n")})}, "P = \\frac{k}{n}"},
      {{Sqrt({Frac({T(u"a")}, {T(u"b")})})}, "\\sqrt{\\frac{a}{b}}"},
      {{T(u"V = "), Frac({T(u"4")}, {T(u"3")}), T(u"π"), Sup({T(u"r")}, {T(u"3")})},
       "V = \\frac{4}{3}\\pi r^{3}"},
      {{Sup({T(u"2")}, {T(u"10")}), T(u" = 1024")}, "2^{10} = 1024"},
      {{Sub({T(u"x")}, {T(u"1")}), T(u" + "), Sub({T(u"x")}, {T(u"2")})}, "x_{1} + x_{2}"},
      {{Paren({T(u"x+1")}), Paren({T(u"x-1")})}, "\\left(x+1\\right)\\left(x-1\\right)"},
      {{T(u"m = "), Frac({Sub({T(u"y")}, {T(u"2")}), T(u" - "), Sub({T(u"y")}, {T(u"1")})},
                         {Sub({T(u"x")}, {T(u"2")}), T(u" - "), Sub({T(u"x")}, {T(u"1")})})},
       "m = \\frac{y_{2} - y_{1}}{x_{2} - x_{1}}"},
      {{T(u"A = π"), Sup({T(u"r")}, {T(u"2")})}, "A = \\pi r^{2}"},
      {{Root({T(u"4")}, {T(u"x")}), T(u" + "), Sqrt({T(u"y")})}, "\\sqrt[4]{x} + \\sqrt{y}"},
      {{Sum({T(u"10")}, {T(u"i=1")}, {Sup({T(u"i")}, {T(u"2")})})}, "\\sum_{i=1}^{10} i^{2}"},
      {{T(u"c = "), Sqrt({Sup({T(u"a")}, {T(u"2")}), T(u" + "), Sup({T(u"b")}, {T(u"2")})})},
       "c = \\sqrt{a^{2} + b^{2}}"},
      {{Frac({T(u"dy")}, {T(u"dx")}), T(u" = 2x")}, "\\frac{dy}{dx} = 2x"},
      {{T(u"y = "), Sup({T(u"x")}, {Frac({T(u"1")}, {T(u"2")})})}, "y = x^{\\frac{1}{2}}"},
      {{Int({T(u"π")}, {T(u"0")}, {T(u"sin x dx = 2")})}, "\\int_{0}^{\\pi} \\sin x dx = 2"},
      {{Bracket({T(u"0, 1")}), T(u" ∪ "), Paren({T(u"2, 3")})},
       "\\left[0, 1\\right] \\cup \\left(2, 3\\right)"},
      {{T(u"s = "), Sup({T(u"t")}, {T(u"2")}), T(u" + "), Frac({T(u"1")}, {T(u"t")})},
       "s = t^{2} + \\frac{1}{t}"},
      {{Frac({T(u"1")}, {Sqrt({T(u"2")})})}, "\\frac{1}{\\sqrt{2}}"},
      {{T(u"F = G"),
        Frac({Sub({T(u"m")}, {T(u"1")}), Sub({T(u"m")}, {T(u"2")})}, {Sup({T(u"r")}, {T(u"2")})})},
       "F = G\\frac{m_{1}m_{2}}{r^{2}}"},
      {{Sup({Paren({T(u"1 + "), Frac({T(u"1")}, {T(u"n")})})}, {T(u"n")})},
       "\\left(1 + \\frac{1}{n}\\right)^{n}"},
  };
  return formulas;
}

// ---------------------------------------------------------------------------
// The engines and the documents.

intptr_t Callback(lm_ref, int16_t message, uint16_t, intptr_t value) {
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, nullptr, 0);
  } else if (message == LMN_SUBSETDRAW && record && record->subref.template_code) {
    record->subref.flags = 0;
    record->subref.text_length = 1;
    eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
  }
  return 0;
}

std::u16string ReadDataText() {
  std::ifstream file(NPOVEQ_EQUATION_DATA_TEXT, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::u16string text;
  for (char c : bytes.str()) text += c == '\n' ? u'\r' : static_cast<char16_t>(static_cast<unsigned char>(c));
  return text;
}

/// Both engines started as the plug-in starts them, and shut down again:
/// each benchmark runs on engines of its own, as a fresh process would.
class Engines {
 public:
  Engines() {
    npoveq::richtext::objects::InstallEngineLayers();
    InitLorimLibs(nullptr, reinterpret_cast<const uint16_t*>(u"Palatino Linotype"), nullptr);
    npoveq::equation::InstallEquationEngine();
    static const std::u16string data = ReadDataText();
    lm_globals* globals = GetLorimGlobalsPtr();
    InitEQLibs(reinterpret_cast<const uint16_t*>(data.c_str()), GetEQGlobalsPtr(), globals->mem_globals,
               globals);
    SetGlobalCallback(Callback);
  }
  ~Engines() {
    CloseEQLibs(GetEQGlobalsPtr());
    CloseLorimLibs();
  }
  Engines(const Engines&) = delete;
  Engines& operator=(const Engines&) = delete;
};

/// One equation document drawing into an image DC.
class EquationDocument {
 public:
  explicit EquationDocument(HDC dc) : dc_(dc) {
    lm_globals* globals = GetLorimGlobalsPtr();
    // The document owns a device on the DC, closed when it is disposed.
    ref_ = lmNew(globals, reinterpret_cast<intptr_t>(dc_), 0, 0, 0, 0);
    InitDirectEQRef(ref_);
    auto* doc = Doc();
    const rectangle page{0, 0, 4000, 1200};
    lmSetShapeRect(doc->page_area, &page);
    lmSetShapeRect(doc->vis_area, &page);
    Release();
  }
  ~EquationDocument() {
    UnInitDirectEQRef(ref_);
    lmDispose(ref_);
  }
  EquationDocument(const EquationDocument&) = delete;
  EquationDocument& operator=(const EquationDocument&) = delete;

  void Build(const Seq& seq) { Put(seq, 0); }

  /// Everything laid out from nothing, as a freshly opened text is.
  void LayOut() {
    lorim_rec* doc = Doc();
    lmRestoreSubRefs(doc, 0);
    const select_pair all{0, doc->text_size};
    lmInvalSubrefSelect(doc, &all);
    lmInvalCharLocs(doc);
    {
      npoveq::richtext::MemoryLock blocks(doc->text_blocks);
      for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
        blocks.As<text_block>()[i].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
      }
    }
    Release();
    lmPaginateNow(ref_, -1, 0);
  }
  void Draw() { lmDisplay(ref_, nullptr, 0, 0, nullptr, 2); }

 private:
  lorim_rec* Doc() {
    locked_ = true;
    return static_cast<lorim_rec*>(UseMemory(ref_));
  }
  void Release() {
    if (locked_) UnuseMemory(ref_);
    locked_ = false;
  }
  /// The text of the level (the main text for 0) current, the insertion
  /// point at its end.
  void FocusEnd(memory_ref level) {
    lorim_rec* doc = Doc();
    DisposeNonNilMemory(lmSetNestedFocus(doc, level, nullptr, 0));
    const int32_t end = doc->text_size;
    Release();
    lmSetSelection(ref_, end, end, 0, 0);
  }
  void Put(const Seq& seq, memory_ref level) {
    for (const Item& item : seq) {
      if (item.code == 0) {
        lmInsert(ref_, reinterpret_cast<const uint16_t*>(item.text.data()),
                 static_cast<int32_t>(item.text.size()), -1, 2, 0, 0);
        continue;
      }
      eq_object_rec out{};
      memory_ref made = 0;
      if (item.code == kMatrix) {
        eqInsertMatrixTemplate(ref_, item.code, 3, 3, 0, 0, &out);
        made = eqGetParentSubref(out.subref.subref);
      } else {
        eqInsertTemplate(ref_, item.code, &out, 0, 0, 0);
        made = out.subref.subref;
        if (item.fence) eqApplyFence(ref_, &out, item.fence, 0);
      }
      for (const Part& part : item.parts) {
        memory_ref target = made;
        for (int32_t n : part.path) target = eqGetChildSubref(ref_, target, n);
        if (!target) continue;
        FocusEnd(target);
        Put(part.seq, target);
      }
      FocusEnd(level);
    }
  }

  HDC dc_;
  lm_ref ref_ = 0;
  bool locked_ = false;
};

constexpr int kFormulas = 40;

/// Time per formula: processor time, or the manual time where a
/// benchmark gives it.
void PerFormula(benchmark::State& state) {
  state.counters["per_formula"] = benchmark::Counter(
      kFormulas, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// Figures are compared by their minimums over repetitions: on a shared
/// machine the least disturbed run is the one that tells.
double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

/// Building, measuring and laying out every formula in a document of its
/// own, and drawing them when asked.
void InsertLayOut(benchmark::State& state, bool draw) {
  Engines engines;
  npoveq::win32::testing::MemoryCanvas canvas(1200, 400);
  for (auto _ : state) {
    for (const Formula& formula : Formulas()) {
      EquationDocument document(canvas.dc);
      document.Build(formula.seq);
      document.LayOut();
      if (draw) document.Draw();
    }
  }
  PerFormula(state);
}

/// The layout (and drawing) alone of formulas built once.
void LayOutAgain(benchmark::State& state, bool draw) {
  Engines engines;
  npoveq::win32::testing::MemoryCanvas canvas(1200, 400);
  std::vector<std::unique_ptr<EquationDocument>> documents;
  for (const Formula& formula : Formulas()) {
    documents.push_back(std::make_unique<EquationDocument>(canvas.dc));
    documents.back()->Build(formula.seq);
  }
  for (auto _ : state) {
    for (auto& document : documents) {
      document->LayOut();
      if (draw) document->Draw();
    }
  }
  PerFormula(state);
}

void BM_Layout(benchmark::State& state) { LayOutAgain(state, false); }
void BM_LayoutAndDraw(benchmark::State& state) { LayOutAgain(state, true); }
void BM_InsertAndLayout(benchmark::State& state) { InsertLayOut(state, false); }
void BM_InsertLayoutAndDraw(benchmark::State& state) { InsertLayOut(state, true); }
BENCHMARK(BM_Layout)->ComputeStatistics("min", Minimum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutAndDraw)->ComputeStatistics("min", Minimum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertAndLayout)->ComputeStatistics("min", Minimum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertLayoutAndDraw)->ComputeStatistics("min", Minimum)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Documents in turn: a process makes, lays out and disposes of one document
// after another, each holding every formula, one to a line. A run of N
// documents starts the engines afresh, as a new process would, and times
// the last document alone; what the manager and the heap hold after the
// last document, less what they held after the first, is counted too.

/// Makes, lays out and disposes of one document holding every formula.
void OneDocument(HDC dc) {
  EquationDocument document(dc);
  for (const Formula& formula : Formulas()) {
    document.Build(formula.seq);
    document.Build({T(u"\r")});
  }
  document.LayOut();
}

/// Processor time of this thread: what the other engine figures count,
/// and what other work on a shared machine leaves alone.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Holdings {
  npoveq::richtext::MemoryCensus census;
  int32_t managerBytes = 0;
  size_t heapBytes = 0;

  static Holdings Now() {
    lmm_globals* memory = GetLorimGlobalsPtr()->mem_globals;
    return {npoveq::richtext::TakeMemoryCensus(memory), memory->total, mallinfo2().uordblks};
  }
};

void BM_DocumentsInTurn(benchmark::State& state) {
  const int64_t count = state.range(0);
  npoveq::win32::testing::MemoryCanvas canvas(1200, 400);
  Holdings first;
  Holdings last;
  for (auto _ : state) {
    Engines engines;
    for (int64_t made = 1; made < count; ++made) {
      OneDocument(canvas.dc);
      if (made == 1) first = Holdings::Now();
    }
    const double start = ThreadSeconds();
    OneDocument(canvas.dc);
    state.SetIterationTime(ThreadSeconds() - start);
    last = Holdings::Now();
    if (count == 1) first = last;
  }
  state.counters["per_formula"] = benchmark::Counter(
      kFormulas, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["blocks_grown"] = last.census.blocks - first.census.blocks;
  state.counters["masters_grown"] = last.census.masters - first.census.masters;
  state.counters["manager_bytes_grown"] = last.managerBytes - first.managerBytes;
  state.counters["heap_bytes_grown"] =
      static_cast<double>(static_cast<int64_t>(last.heapBytes) - static_cast<int64_t>(first.heapBytes));
}
BENCHMARK(BM_DocumentsInTurn)
    ->ArgName("documents")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(10)
    ->ComputeStatistics("min", Minimum)
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// KaTeX in a node process, asked for a number of rounds over the formulas.

class KatexRunner {
 public:
  KatexRunner() {
    const char* dir = std::getenv("NPOVEQ_KATEX_DIR");
    if (!dir) return;
    const std::string command =
        std::string("NPOVEQ_KATEX_DIR='") + dir + "' node '" + NPOVEQ_KATEX_RUNNER + "'";
    // Two pipes: the formulas and the counts in, the timings out.
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    std::string json = "[";
    for (const Formula& formula : Formulas()) {
      if (json.size() > 1) json += ",";
      json += "\"";
      for (const char* c = formula.tex; *c; ++c) {
        if (*c == '\\' || *c == '"') json += '\\';
        json += *c;
      }
      json += "\"";
    }
    json += "]\n";
    std::fputs(json.c_str(), to_);
    std::fflush(to_);
    char line[64] = {};
    ready_ = std::fgets(line, sizeof line, from_) && std::string(line) == "ready\n";
  }
  ~KatexRunner() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
  }
  bool Ready() const { return ready_; }
  struct Spent {
    double seconds = 0;     ///< wall time
    double cpuSeconds = 0;  ///< processor time of the node process
  };
  /// The time rounds over every formula took.
  Spent Run(int64_t rounds) {
    std::fprintf(to_, "%lld\n", static_cast<long long>(rounds));
    std::fflush(to_);
    long long nanoseconds = 0;
    long long microseconds = 0;
    long long sink = 0;
    if (std::fscanf(from_, "%lld %lld %lld", &nanoseconds, &microseconds, &sink) != 3) return {};
    return {static_cast<double>(nanoseconds) * 1e-9, static_cast<double>(microseconds) * 1e-6};
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool ready_ = false;
};

void BM_KatexRenderToString(benchmark::State& state) {
  static KatexRunner runner;
  if (!runner.Ready()) {
    state.SkipWithError("KaTeX not found: run equation/bench/install-katex.sh and set NPOVEQ_KATEX_DIR");
    return;
  }
  double cpuSeconds = 0;
  for (auto _ : state) {
    const KatexRunner::Spent spent = runner.Run(1);
    state.SetIterationTime(spent.seconds);
    cpuSeconds += spent.cpuSeconds;
  }
  // per_formula is wall time here (node's clock); cpu_per_formula is the
  // node process's processor time, to set beside the engine's per_formula.
  PerFormula(state);
  const double formulas = static_cast<double>(state.iterations()) * kFormulas;
  state.counters["cpu_per_formula"] = formulas > 0 ? cpuSeconds / formulas : 0;
}
BENCHMARK(BM_KatexRenderToString)
    ->UseManualTime()
    ->ComputeStatistics("min", Minimum)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
