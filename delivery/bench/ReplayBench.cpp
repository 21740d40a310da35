// Printed-test layout throughput: a generated test of 200 questions
// (multiple-choice and short-answer, question texts of a few to a few
// dozen lines) laid out by ReplayView::Build on letter paper, layout only,
// in pages per second; beside it in the same run, the text engine lays out
// the same question texts joined into one document, every character
// measured again each time, at the same width. The ratio is what cells and
// question views cost over plain text layout. Run by hand: configure with
// -DNPOVEQ_BENCHMARKS=ON and start delivery_replay_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SampleBuilder.h"
#include "delivery/DisplayContext.h"
#include "delivery/ExamSession.h"
#include "delivery/ReplayView.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimPagination.h"
#include "shell/PluginStartup.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"

using namespace npoveq;
using namespace npoveq::richtext;
using model::CArxCountedRef;

namespace {

constexpr int kQuestions = 200;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "delivery_replay_bench: %s\n", why);
  std::abort();
}

const char* const kBenchWindowFile = R"(toolkit-resources 1
module B
  window W rect=0,0,900,700 text="Bench"
    panel P parent=W rect=0,0,900,700
      widget Page parent=P rect=0,0,880,680 extent=880,2000
)";

// Words of the generated texts; a fixed sequence, so every run lays out the
// same test.
std::u16string QuestionText(uint32_t& seed) {
  static const char* const words[] = {"the", "question", "answer", "variable",  "of",   "plot",
                                      "a",   "graph",    "value",  "evaluates", "and",  "student",
                                      "to",  "test",     "number", "function",  "line", "between"};
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::u16string text;
  const uint32_t paragraphs = 1 + next() % 4;
  for (uint32_t p = 0; p < paragraphs; ++p) {
    const uint32_t count = 10 + next() % 90;
    for (uint32_t w = 0; w < count; ++w) {
      for (const char* c = words[next() % 18]; *c; ++c) text.push_back(static_cast<char16_t>(*c));
      text.push_back(w + 1 < count ? u' ' : u'\r');
    }
  }
  text.pop_back();
  return text;
}

// The started plug-in with a window, a 200-question test in a store of its
// own, and a session over it; made once for the whole run.
struct Bench {
  Bench() {
    root = std::filesystem::temp_directory_path() / ("delivery-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "temp");
    std::filesystem::create_directories(root / "c" / "bench");
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = (root / "temp").string();
    win32::SetPathConfig(config);
    toolkit::SetHomeDirectory(NPOVEQ_PLUGIN_DIR);
    if (shell::PluginStartup() != 0) Fail("the plug-in did not start");
    const std::string file = (root / "bench.dat").string();
    std::ofstream(file, std::ios::binary) << kBenchWindowFile;
    if (!toolkit::OpenResourceLibrary("BenchLib", file)) Fail("no window resources");
    window = toolkit::LoadWindow("B", "W");
    if (window == nullptr || !window->Realize()) Fail("no window");

    document = CArxCountedRef<model::MDocumentFile>(
        new model::MTestDocumentFile(shell::PathString("C:\\bench\\store.tst")));
    if (!document->CreateFile() || !document->Open(/*writable=*/true)) Fail("no test store");
    auto* exam = new model::MExam();
    examHeld = CArxCountedRef<model::MProblemSet>(exam);
    document->AddObject(exam);
    CArxCountedRef<model::MNode> outline = exam->NewSectionNode();
    exam->SetRootNode(outline.Get());
    std::vector<CArxCountedRef<model::MFormattedText>> texts;
    {
      sampletest::SampleBuilder builder(*document, *exam, *outline);
      uint32_t seed = 12345;
      for (int n = 1; n <= kQuestions; ++n) {
        const bool choice = n % 2 == 1;
        const std::string name = "Q" + std::to_string(n);
        model::MQuestion& question =
            builder.NewQuestion(choice ? sampletest::kMultipleChoice : sampletest::kShortAnswer, name.c_str(),
                                QuestionText(seed));
        if (choice) {
          for (int k = 0; k < 4; ++k)
            builder.AddAnswer(question, u"answer " + std::u16string(1, u'A' + k), k == 0);
        }
        texts.push_back(question.GetQuestionText());
      }
      if (!builder.Error().empty()) Fail(builder.Error().c_str());
    }
    // The same texts joined in one text of its own, outside the store.
    auto* made = new model::MFormattedText();
    joined = CArxCountedRef<model::MFormattedText>(made);
    made->RemoveReference();
    for (const auto& text : texts) {
      const int32_t end = joined->GetRawTextSize();
      joined->SetSelection(end, end, 0);
      joined->InsertText(text, false);
      joined->AppendString(shell::UnicodeString("\r"));
    }
    session = std::make_unique<delivery::ExamSession>(window->Find("Page"), document);
    session->SetScrambleQuestions(false);
    session->SetQuestionPool(0);
    session->SetShuffleAnswers(false);
    session->SetRegenerate(false);
    session->Begin();
    if (session->GetQuestionCount() != kQuestions) Fail("the session lacks questions");
    context = std::make_unique<delivery::PrintDisplayContext>(session.get());
  }

  std::filesystem::path root;
  toolkit::Window* window = nullptr;
  CArxCountedRef<model::MDocumentFile> document;
  CArxCountedRef<model::MProblemSet> examHeld;
  CArxCountedRef<model::MFormattedText> joined;
  std::unique_ptr<delivery::ExamSession> session;
  std::unique_ptr<delivery::PrintDisplayContext> context;
};

Bench& Started() {
  // Left to the process's end: the engines stay up for every benchmark.
  static Bench* bench = new Bench();
  return *bench;
}

void BM_ReplayBuild(benchmark::State& state) {
  Bench& bench = Started();
  delivery::ReplayView view(bench.session.get(), bench.context.get());
  int32_t pages = 0;
  for (auto _ : state) {
    view.Build();
    pages = view.GetPageCount();
    benchmark::DoNotOptimize(pages);
  }
  state.counters["pages"] = pages;
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplayBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The joined question texts laid out again, every character measured, as
// the engine's own pagination benchmark drives it; pages are the text's
// height over the replay page's content height.
void BM_PaginateQuestionTexts(benchmark::State& state) {
  Bench& bench = Started();
  delivery::ReplayView view(bench.session.get(), bench.context.get());
  const int32_t width = view.PageWidth() - view.LeftMargin() - view.RightMargin();
  const int32_t height = view.PageHeight() - view.TopMargin() - view.BottomMargin();
  const lm_ref ref = bench.joined->LockDocument();
  if (ref == 0) Fail("the joined texts do not open");
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  const rectangle page{0, 0, 1000, width};
  lmSetShapeRect(doc->page_area, &page);
  int32_t pages = 0;
  for (auto _ : state) {
    MemoryLock lock(doc->text_blocks);
    auto* blocks = lock.As<text_block>();
    const int32_t count = GetMemorySize(doc->text_blocks);
    for (int32_t i = 0; i < count; ++i) {
      blocks[i].flags = static_cast<uint16_t>((blocks[i].flags | LM_BLOCK_REBUILD) & ~LM_BLOCK_LAID_OUT);
    }
    lmInvalCharLocs(doc);
    lmPaginateBlock(doc, blocks + count - 1, nullptr, 1);
    pages = (doc->text_bottom - doc->text_top + height - 1) / height;
    benchmark::DoNotOptimize(pages);
  }
  UnuseMemory(ref);
  bench.joined->UnlockDocument();
  state.counters["pages"] = pages;
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PaginateQuestionTexts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
