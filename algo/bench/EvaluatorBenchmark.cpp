// Evaluator speed over 40 expressions typical of algebra answers, beside
// muParser on the same expressions: evaluate-only (parse once, evaluate
// many times, as a plot samples a graph) and parse-and-evaluate (a fresh
// parse per evaluation, as regeneration re-parses).
// Run by hand: algo_evaluator_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"

namespace {

using npoveq::algo::EvalNode;

// Each expression as a person writes it (muParser syntax) and as evaluator
// code text, where X is the free variable x (index 51).
struct Expression {
  const char* infix;
  const char16_t* code;
};

// X expands to the variable code 0x16 followed by the digits 51, so each splice by adjacent
// string-literal concatenation reads as variable 51.
#define X u"\u001651"
// Code texts are postfix, with the operands first and the operator after them: "3*x+2" becomes 3,
// X, *, 2, +. Entry i here, trees[i] and mu.parsers[i] always describe the same expression.
const Expression kExpressions[] = {
    {"3*x+2", u"3 " X u" * 2 +"},
    {"x^2-4*x+4", X u" 2 ^ 4 " X u" * - 4 +"},
    {"2*x^3-3*x^2+x-7", u"2 " X u" 3 ^ * 3 " X u" 2 ^ * - " X u" + 7 -"},
    {"(x+1)/(x-1)", X u" 1 + " X u" 1 - /"},
    {"(x^2+1)/(2*x)", X u" 2 ^ 1 + 2 " X u" * /"},
    {"sqrt(x^2+9)", X u" 2 ^ 9 + D"},
    {"sqrt(2*x)+1", u"2 " X u" * D 1 +"},
    {"sin(x)", X u" s"},
    {"cos(2*x)", u"2 " X u" * c"},
    {"tan(x/4)", X u" 4 / t"},
    {"sin(x)^2+cos(x)^2", X u" s 2 ^ " X u" c 2 ^ +"},
    {"exp(x)", u"\u212F " X u" ^"},
    {"exp(-(x^2)/2)", u"\u212F " X u" 2 ^ i 2 / ^"},
    {"ln(x)", X u" l"},
    {"log10(x)", u"10 " X u" L"},
    {"ln(x^2+1)", X u" 2 ^ 1 + l"},
    {"1/(1+x^2)", u"1 1 " X u" 2 ^ + /"},
    {"(3*x-1)/(x^2+x+1)", u"3 " X u" * 1 - " X u" 2 ^ " X u" + 1 + /"},
    {"abs(x-3)", X u" 3 - p"},
    {"x^(1/3)", X u" 1 3 / ^"},
    {"5*x^4-2*x^2+1", u"5 " X u" 4 ^ * 2 " X u" 2 ^ * - 1 +"},
    {"(x-2)*(x+3)*(x-5)", X u" 2 - " X u" 3 + * " X u" 5 - *"},
    {"2*sin(x)*cos(x)", u"2 " X u" s * " X u" c *"},
    {"atan(x)+asin(0.5)", X u" a 0.5 S +"},
    {"sqrt(x)/x+1/x^2", X u" D " X u" / 1 " X u" 2 ^ / +"},
    {"3.5*x^2-0.25*x+12.75", u"3.5 " X u" 2 ^ * 0.25 " X u" * - 12.75 +"},
    {"(x^2-1)/(x-1)", X u" 2 ^ 1 - " X u" 1 - /"},
    {"sinh(x)/cosh(x)", X u" y " X u" T /"},
    {"10^(x/2)", u"10 " X u" 2 / ^"},
    {"2^x+3^x", u"2 " X u" ^ 3 " X u" ^ +"},
    {"x*exp(-x)", X u" \u212F " X u" i ^ *"},
    {"ln(x+sqrt(x^2+1))", X u" " X u" 2 ^ 1 + D + l"},
    {"(1+1/x)^x", u"1 1 " X u" / + " X u" ^"},
    {"4*_pi*x^2", u"4 \u03C0 * " X u" 2 ^ *"},
    {"sin(_pi*x/6)", u"\u03C0 " X u" * 6 / s"},
    {"cos(x)/(1+sin(x)^2)", X u" c 1 " X u" s 2 ^ + /"},
    {"(2*x+1)^2-(2*x-1)^2", u"2 " X u" * 1 + 2 ^ 2 " X u" * 1 - 2 ^ -"},
    {"sqrt((x-1)^2+(x+2)^2)", X u" 1 - 2 ^ " X u" 2 + 2 ^ + D"},
    {"x^3/(x^2+4)-x/2", X u" 3 ^ " X u" 2 ^ 4 + / " X u" 2 / -"},
    {"7/(x+2)-3/(x-4)", u"7 " X u" 2 + / 3 " X u" 4 - / -"},
};
#undef X

constexpr int kCount = sizeof kExpressions / sizeof kExpressions[0];
// SetPerEvaluation divides by kCount, so an entry added or removed without updating 40 stops the
// build instead of skewing per_eval.
static_assert(kCount == 40);

// x never 0: a plot value of 0 would send variables to the conversion hook.
double NextX(double x) { return x < 3 ? x + 0.001 : 1.25; }

// Benchmarks dereference every tree without checking, so a code text that fails to parse aborts
// here, before any timing.
std::vector<std::unique_ptr<EvalNode>> ParseAll() {
  std::vector<std::unique_ptr<EvalNode>> trees;
  for (const Expression& e : kExpressions) {
    trees.push_back(npoveq::algo::ParseExpression(e.code));
    if (!trees.back()) {
      std::fprintf(stderr, "code text of %s does not parse\n", e.infix);
      std::abort();
    }
  }
  return trees;
}

struct MuParsers {
  // Every parser holds this member's address through DefineVar, so a MuParsers object must stay
  // where it was built; assigning mu.x is how the next Eval sees a new value.
  double x = 1.25;
  std::vector<std::unique_ptr<mu::Parser>> parsers;
  MuParsers() {
    for (const Expression& e : kExpressions) {
      auto parser = std::make_unique<mu::Parser>();
      parser->DefineVar("x", &x);
      parser->SetExpr(e.infix);
      parsers.push_back(std::move(parser));
    }
  }
};

// Both evaluators must compute the same thing, or the figures mean nothing.
void CheckAgreement() {
  auto trees = ParseAll();
  MuParsers mu;
  // The tolerance is relative: for theirs = 100 a difference of up to 1.01e-7 passes. A set error
  // word also fails the check.
  for (double x : {1.25, 1.37, 2.9}) {
    mu.x = x;
    for (int i = 0; i < kCount; ++i) {
      npoveq::algo::SetEvalXY(x);
      npoveq::algo::ClearEvalError();
      double ours = trees[i]->Evaluate();
      double theirs = mu.parsers[i]->Eval();
      if (npoveq::algo::GetEvalError() != 0 || std::fabs(ours - theirs) > 1e-9 * (1 + std::fabs(theirs))) {
        std::fprintf(stderr, "%s at %g: %.17g against muParser %.17g\n", kExpressions[i].infix, x, ours,
                     theirs);
        std::abort();
      }
    }
  }
}

// One sample as a plot takes it: set x, clear the error word, evaluate,
// read the word.
double Sample(EvalNode& tree, double x) {
  npoveq::algo::SetEvalXY(x);
  npoveq::algo::ClearEvalError();
  double value = tree.Evaluate();
  // Reading the error word stays inside the timed loop, as it does in a plot.
  benchmark::DoNotOptimize(npoveq::algo::GetEvalError());
  return value;
}

void SetPerEvaluation(benchmark::State& state) {
  // An iteration-invariant rate multiplies 40 by the iteration count and divides by the time;
  // kInvert turns that into seconds per evaluation. For example, 1000 iterations in 0.004 s give
  // 1e7 evaluations per second, or 100 ns each.
  state.counters["per_eval"] =
      benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Evaluator_EvaluateOnly(benchmark::State& state) {
  // The agreement check runs outside the timed loop, so its parsing and aborts cost nothing in the
  // figures.
  CheckAgreement();
  auto trees = ParseAll();
  double x = 1.25;
  for (auto _ : state) {
    double sum = 0;
    // Each root is evaluated again every iteration, so from its second sample on it runs in the
    // lowered flat form the EvalNode header describes.
    for (auto& tree : trees) sum += Sample(*tree, x);
    benchmark::DoNotOptimize(sum);
    // x moves once per iteration, so all 40 expressions see the same value. NextX climbs by 0.001
    // to 3, then wraps to 1.25, and never reaches 0.
    x = NextX(x);
  }
  SetPerEvaluation(state);
}
BENCHMARK(BM_Evaluator_EvaluateOnly);

void BM_MuParser_EvaluateOnly(benchmark::State& state) {
  MuParsers mu;
  // The first Eval happens before timing, so the one-time compile is not counted.
  for (auto& parser : mu.parsers) parser->Eval();  // compiles to bytecode
  for (auto _ : state) {
    double sum = 0;
    for (auto& parser : mu.parsers) sum += parser->Eval();
    benchmark::DoNotOptimize(sum);
    mu.x = NextX(mu.x);
  }
  SetPerEvaluation(state);
}
BENCHMARK(BM_MuParser_EvaluateOnly);

void BM_Evaluator_ParseAndEvaluate(benchmark::State& state) {
  double x = 1.25;
  for (auto _ : state) {
    double sum = 0;
    for (const Expression& e : kExpressions) {
      // The temporary tree is evaluated once and then freed, so it is never lowered. Each
      // evaluation pays for parsing, walking the tree and freeing it.
      sum += Sample(*npoveq::algo::ParseExpression(e.code), x);
    }
    benchmark::DoNotOptimize(sum);
    x = NextX(x);
  }
  SetPerEvaluation(state);
}
BENCHMARK(BM_Evaluator_ParseAndEvaluate);

void BM_MuParser_ParseAndEvaluate(benchmark::State& state) {
  double x = 1.25;
  mu::Parser parser;
  parser.DefineVar("x", &x);
  for (auto _ : state) {
    double sum = 0;
    for (const Expression& e : kExpressions) {
      // SetExpr forces a new parse on the next Eval, while x, defined once, stays bound across
      // expressions.
      parser.SetExpr(e.infix);
      sum += parser.Eval();
    }
    benchmark::DoNotOptimize(sum);
    x = NextX(x);
  }
  SetPerEvaluation(state);
}
BENCHMARK(BM_MuParser_ParseAndEvaluate);

}  // namespace
