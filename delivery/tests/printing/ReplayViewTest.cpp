// The printed pages of the sample test in the started plug-in: the whole
// test as a replay view and its scores page, laid out at the print
// settings' paper and printed through the toolkit's job to the PDF
// printer. The PDFs are read back with poppler's tools (page count, paper
// and each page's header); with NPOVEQ_DELIVERY_PNG naming a folder their
// pages are also written there as PNG files to look at.
#include "delivery/ReplayView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTimeText.h"
#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/DisplayContext.h"
#include "delivery/DrawingCells.h"
#include "delivery/ExamSession.h"
#include "delivery/PrintPages.h"
#include "delivery/QuestionCells.h"
#include "delivery/WidgetAreas.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MQuizOptions.h"
#include "store/ArxFailure.h"
#include "store/testing/MemoryStore.h"
#include "support/CellTestSupport.h"
#include "support/StartedWindow.h"
#include "toolkit/Print.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using shell::UnicodeString;
using testing::StartedWindowTest;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadLog() { return ReadWholeFile(shell::LogFilePath()); }

std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::string PdfInfo(const std::string& pdf) { return Command("pdfinfo '" + pdf + "' 2>/dev/null"); }

int PdfPages(const std::string& pdf) {
  const std::string info = PdfInfo(pdf);
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfPageText(const std::string& pdf, int page) {
  const std::string k = std::to_string(page);
  return Command("pdftotext -layout -f " + k + " -l " + k + " '" + pdf + "' - 2>/dev/null");
}

// Where each word of the page's line that holds `label` begins.
std::vector<size_t> WordColumns(const std::string& text, const std::string& label) {
  std::vector<size_t> columns;
  const size_t at = text.find(label);
  if (at == std::string::npos) return columns;
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string line = text.substr(begin, text.find('\n', at) - begin);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) columns.push_back(i);
  }
  return columns;
}

// The PDF's pages as PNG files in NPOVEQ_DELIVERY_PNG, when set.
void SavePages(const std::string& pdf, const std::string& name) {
  const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
  if (folder == nullptr) return;
  Command("pdftoppm -r 60 -png '" + pdf + "' '" + std::string(folder) + "/" + name + "'");
}

std::string Plain(const CArxCountedRef<model::MFormattedText>& text) {
  UnicodeString out;
  if (text.IsSet()) text->GetPlainText(out);
  return out.SystemText();
}

// The view being printed answers the page area's print events, as the
// test window does: continuous, laid out anew, one page a print page.
PageView* printed = nullptr;

std::intptr_t PrintedProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (printed != nullptr && event == toolkit::kEventPrintRange) {
    printed->SetContinuous();
    printed->Refresh(false);
    auto* range = reinterpret_cast<toolkit::PrintRange*>(data);
    range->firstPage = 1;
    range->lastPage = printed->GetPageCount();
    return 1;
  }
  if (printed != nullptr && event == toolkit::kEventPrintPage) {
    printed->DrawPageInOwnArea(static_cast<int16_t>(data));
    return 1;
  }
  return widget->DefaultProc(event, data);
}

// Presses that reached the plain widget.
int presses = 0;

std::intptr_t PressProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventMouseDown) ++presses;
  return widget->DefaultProc(event, data);
}

constexpr double kInch = toolkit::kPointsPerInch;

class ReplayViewTest : public StartedWindowTest {
 protected:
  void SetUp() override {
    StartedWindowTest::SetUp();
    bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
  }

  // The sample test as stored, begun in a session over the page area with
  // `pool` questions drawn (0: all); the body runs with it and everything
  // is let go after.
  void WithSample(const std::function<void(ExamSession&)>& body, int16_t pool = 0) {
    Run([&] {
      store::testing::MemoryFile file;
      file.bytes.assign(bytes.begin(), bytes.end());
      CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
      ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
      ASSERT_TRUE(document->Open(/*writable=*/true));
      {
        ExamSession session(Find("Page"), document);
        session.SetScrambleQuestions(false);
        session.SetQuestionPool(pool);
        session.SetShuffleAnswers(false);
        session.SetRegenerate(false);
        session.SetTitle(UnicodeString("Sample Test"));
        session.SetStudentId(UnicodeString("S-1234"));
        session.SetStartTime(UnicodeString("13:05"));
        session.Begin();
        win32::testing::PrinterSettings printer = win32::testing::GetPrinterSettings();
        printer.outputDirectory = root.string();
        win32::testing::SetPrinterSettings(printer);
        Find("Page")->SetProc(PrintedProc);
        body(session);
        printed = nullptr;
      }
      document.Release();
    });
  }

  // Paper and margins of the session's print record, in inches.
  static void SetPaper(ExamSession& session, double width, double height, double margin) {
    toolkit::PageSetup setup = session.GetPrinterRecord().Setup();
    setup.paperWidth = width * kInch;
    setup.paperHeight = height * kInch;
    setup.leftMargin = setup.rightMargin = setup.topMargin = setup.bottomMargin = margin * kInch;
    session.GetPrinterRecord().SetSetup(setup);
  }

  // The toolkit prints a widget within its own bounds: the page area the
  // test window prints from is as large as the paper.
  static toolkit::Widget* PaperSized(toolkit::Widget* widget, PageView& view) {
    const toolkit::Rect bounds = widget->Bounds();
    widget->SetBounds(toolkit::Rect{bounds.left, bounds.top, view.PageWidth(), view.PageHeight()});
    return widget;
  }

  // Prints the view from the page area; the PDF's path, empty on failure.
  std::string Print(ExamSession& session, PageView& view) {
    printed = &view;
    const bool done = PrintPages(PaperSized(Find("Page"), view), &session.GetPrinterRecord(), true,
                                 kPlainPrintMode, false, "");
    printed = nullptr;
    return done ? win32::testing::LastPrintedPdf() : std::string();
  }

  // Every page's header has the title and, flush against the right
  // margin, "Page", the page's own number, "of" and the count; the footer
  // the student.
  void ExpectPrintedPages(const std::string& pdf, int count) {
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(PdfPages(pdf), count);
    EXPECT_NE(PdfInfo(pdf).find("612 x 792 pts (letter)"), std::string::npos) << PdfInfo(pdf);
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(k);
      const std::string text = PdfPageText(pdf, k);
      std::string header = text.substr(0, text.find('\n'));
      header.erase(header.find_last_not_of(' ') + 1);
      EXPECT_EQ(header.rfind("Sample Test ", 0), 0u) << header;
      const std::string page = "Page " + std::to_string(k) + " of " + std::to_string(count);
      ASSERT_GE(header.size(), page.size()) << header;
      EXPECT_EQ(header.substr(header.size() - page.size()), page) << header;
      EXPECT_EQ(header.find_first_not_of(' ', 11), header.size() - page.size()) << "only blanks between";
      EXPECT_NE(text.find("S-1234"), std::string::npos);
    }
  }

  std::string bytes;
};

TEST_F(ReplayViewTest, TheSampleTestPrintsPageAfterPageWithItsHeaderAndFooter) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  WithSample([&](ExamSession& session) {
    PrintDisplayContext context(&session);
    ReplayView view(&session, &context);
    // Letter paper at the layout's resolution, half-inch margins truncated.
    const int32_t r = LayoutResolution();
    EXPECT_EQ(view.PageWidth(), session.GetPaperWidth());
    EXPECT_EQ(view.PageHeight(), session.GetPaperHeight());
    EXPECT_EQ(view.LeftMargin(), static_cast<int16_t>(session.GetLeftMargin()));
    EXPECT_EQ(view.TopMargin(), r / 2);
    EXPECT_EQ(view.GetDisplayContext(), &context);
    auto* area = dynamic_cast<PanelArea*>(view.EnsureArea());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetWidget(), Find("Page"));

    view.Refresh(false);
    const int count = view.GetPageCount();
    ASSERT_GE(count, 2) << "the sample takes several letter pages";
    // One shared header ends in " of " and the count; the footer has the
    // student, the date and the end time on the 12-hour clock.
    const std::string header = Plain(view.GetHeaderText());
    EXPECT_EQ(header.rfind("Sample Test\tPage ", 0), 0u) << header;
    const std::string ending = " of " + std::to_string(count);
    EXPECT_NE(header.find(ending), std::string::npos) << header;
    const std::string footer = Plain(view.GetFooterText());
    const std::string end = session.GetEndTimeText().SystemText();
    int pm = 0;
    const std::string clock = shell::TimeTo12Hour(end.c_str(), &pm);
    EXPECT_EQ(footer.find("S-1234\t" + std::string(session.GetDateText().SystemText()) + " " + clock +
                          (pm ? " PM" : " AM")),
              1u)
        << footer;
    // Every question is on the pages, in order, each exactly once as a
    // start.
    std::vector<std::string> starts;
    for (int k = 1; k <= count; ++k) {
      for (QuestionCell* cell : testing::CellsBelow<QuestionCell>(*view.GetPage(k))) {
        if (cell->GetContinuedHeight() == 0) starts.push_back(cell->GetNode(false)->GetName().SystemText());
      }
      EXPECT_EQ(testing::CellsBelow<RichTextCell>(*view.GetPage(k)).size(), 2u) << "header and footer";
    }
    std::vector<std::string> outline;
    for (int n = 1; n <= session.GetQuestionCount(); ++n)
      outline.push_back(session.GetAnswerText(n).SystemText());
    EXPECT_EQ(starts, outline);

    // A second build starts afresh: the header counts the pages once.
    view.Refresh(false);
    EXPECT_EQ(view.GetPageCount(), count);
    EXPECT_EQ(Plain(view.GetHeaderText()), header);
    // and makes its footer anew from the session.
    session.SetStudentId(UnicodeString("S-5678"));
    view.Refresh(false);
    EXPECT_EQ(Plain(view.GetFooterText()).find("S-5678\t"), 1u) << Plain(view.GetFooterText());
    session.SetStudentId(UnicodeString("S-1234"));
    view.Refresh(false);

    const std::string pdf = Print(session, view);
    ExpectPrintedPages(pdf, count);
    SavePages(pdf, "replay");
  });
}

TEST_F(ReplayViewTest, AQuestionTallerThanAPageGoesOnOnTheNext) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  WithSample([&](ExamSession& session) {
    // Two inches of paper for the questions.
    SetPaper(session, 8.5, 3, 0.5);
    PrintDisplayContext context(&session);
    ReplayView view(&session, &context);
    view.Refresh(false);
    const int count = view.GetPageCount();
    ASSERT_GT(count, session.GetQuestionCount());
    // Some page begins with the rest of the question that ends the page
    // before it; what the parts show adds up to the whole question.
    int continued = 0;
    for (int k = 2; k <= count; ++k) {
      const auto before = testing::CellsBelow<QuestionCell>(*view.GetPage(k - 1));
      const auto here = testing::CellsBelow<QuestionCell>(*view.GetPage(k));
      ASSERT_FALSE(here.empty()) << "page " << k;
      if (here.front()->GetContinuedHeight() == 0) continue;
      ++continued;
      ASSERT_FALSE(before.empty());
      EXPECT_EQ(here.front()->GetNode(false).Get(), before.back()->GetNode(false).Get()) << "page " << k;
      EXPECT_GT(here.front()->GetRect().height, 0);
    }
    EXPECT_GT(continued, 0);
    const std::string pdf = Print(session, view);
    ExpectPrintedPages(pdf, count);
    SavePages(pdf, "replay-short-paper");
  });
}

TEST_F(ReplayViewTest, PaperWithoutRoomLeavesNoPagesAndEndsTheBuild) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  struct Case {
    const char* name;
    double width, height, margin;
    bool pages;
  } cases[] = {
      {"margins wider than the paper", 8.5, 11, 4.5, false},
      {"margins as tall as the paper", 8.5, 2, 1, false},
      // Room for the header and the footer and nothing else: pages would
      // never take a question.
      {"room for no question", 8.5, 1.5, 0.5, true},
  };
  // Every question drawn, or one only: then the question no page takes is
  // also the last.
  for (const int16_t pool : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "pool " << pool);
    WithSample(
        [&](ExamSession& session) {
          if (pool != 0) {
            ASSERT_EQ(session.GetQuestionCount(), pool);
          }
          for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SetPaper(session, c.width, c.height, c.margin);
            PrintDisplayContext context(&session);
            ReplayView replay(&session, &context);
            replay.Refresh(false);
            ScoresView scores(&session);
            scores.SetPanel(Find("P"));
            scores.Refresh(false);
            if (!c.pages) {
              EXPECT_EQ(replay.AddPage(), nullptr);
              EXPECT_EQ(replay.GetPageCount(), 0);
              EXPECT_EQ(scores.GetPageCount(), 0);
            } else {
              EXPECT_EQ(replay.GetPageCount(), 1) << "a page that takes nothing ends the build";
              EXPECT_EQ(scores.GetPageCount(), 1);
            }
          }
        },
        pool);
  }
}

TEST_F(ReplayViewTest, WithoutASessionThereIsNoPaperAndNoPage) {
  Run([&] {
    ReplayView replay(nullptr, nullptr);
    ScoresView scores(nullptr);
    for (PrintedPageView* view :
         {static_cast<PrintedPageView*>(&replay), static_cast<PrintedPageView*>(&scores)}) {
      EXPECT_EQ(view->PageWidth(), 0);
      EXPECT_EQ(view->PageHeight(), 0);
      EXPECT_EQ(view->TopMargin(), 0);
      EXPECT_EQ(view->LeftMargin(), 0);
      EXPECT_EQ(view->BottomMargin(), 0);
      EXPECT_EQ(view->RightMargin(), 0);
      view->Refresh(false);
      EXPECT_EQ(view->GetPageCount(), 0);
      EXPECT_EQ(view->AddPage(), nullptr);
    }
  });
}

// The print context, through which the layout meets a store failure.
class FailingPrintContext : public PrintDisplayContext {
 public:
  using PrintDisplayContext::PrintDisplayContext;
  int32_t GetFieldMode() override {
    ++calls;
    if (failWith != 0 && calls > failAfter) store::ArxFail(failWith);
    return PrintDisplayContext::GetFieldMode();
  }
  int16_t failWith = 0;
  int failAfter = 0;  // calls that pass first
  int calls = 0;
};

TEST_F(ReplayViewTest, AStoreFailureDuringABuildLeavesNoPageAndOnlyOutOfMemoryStopsThere) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  WithSample([&](ExamSession& session) {
    FailingPrintContext context(&session);
    ReplayView view(&session, &context);
    const int32_t empty = LiveCellCount();
    view.Refresh(false);
    ASSERT_GE(view.GetPageCount(), 2);

    context.failWith = store::kArxOutOfMemory;
    EXPECT_NO_THROW(view.Refresh(false));
    EXPECT_EQ(view.GetPageCount(), 0);
    EXPECT_EQ(LiveCellCount(), empty);
    EXPECT_TRUE(view.GetHeaderText().IsNull());
    EXPECT_NE(ReadLog().find("The test could not be laid out for printing: out of memory"),
              std::string::npos);

    context.failWith = store::kArxFileFailed;
    int16_t code = 0;
    try {
      view.Refresh(false);
    } catch (const store::ArxFailure& failure) {
      code = failure.Code();
    }
    EXPECT_EQ(code, store::kArxFileFailed) << "the caller hears of it";
    EXPECT_EQ(view.GetPageCount(), 0) << "but no half-built page stays";
    EXPECT_EQ(LiveCellCount(), empty);

    // Wherever the build meets it, no cell is left behind.
    context.failWith = store::kArxOutOfMemory;
    for (context.failAfter = 1;; ++context.failAfter) {
      context.calls = 0;
      view.Refresh(false);
      EXPECT_EQ(LiveCellCount() == empty, view.GetPageCount() == 0) << context.failAfter;
      if (view.GetPageCount() > 0) break;
    }
    EXPECT_GT(context.failAfter, 2) << "failures among the questions too";

    context.failWith = 0;
    view.Refresh(false);
    EXPECT_GE(view.GetPageCount(), 2);
  });
}

TEST_F(ReplayViewTest, AClickDuringABuildWaitsUntilTheBuildIsDone) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  WithSample([&](ExamSession& session) {
    presses = 0;
    Find("Plain")->SetProc(PressProc);
    const toolkit::Rect at = Find("Plain")->NativeRect();
    const LPARAM point = MAKELPARAM(at.left + at.width / 2, at.top + at.height / 2);
    PostMessageW(window->Native(), WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(window->Native(), WM_LBUTTONUP, 0, point);
    PrintDisplayContext context(&session);
    ReplayView replay(&session, &context);
    replay.Refresh(false);
    ASSERT_GE(replay.GetPageCount(), 2);
    ScoresView scores(&session);
    scores.SetPanel(Find("P"));
    scores.Refresh(false);
    ASSERT_EQ(scores.GetPageCount(), 1);
    EXPECT_EQ(presses, 0) << "the click is still queued";
    toolkit::ProcessEvents();
    EXPECT_EQ(presses, 1);
  });
}

// The scores panel's text areas, by name, as the test window fills them.
inline const char* const kScoresWindowFile = R"(toolkit-resources 1
module S
  window Scores rect=0,0,400,300 text="Scores"
    panel PanelScores parent=Scores rect=0,0,400,300
      widget SPanl1 parent=PanelScores rect=0,0,400,300
      textarea TArea6 parent=PanelScores rect=0,0,60,16 text="Correct:"
      textarea TArea11 parent=PanelScores rect=0,0,60,16 text="7"
      textarea TAreaPercent parent=PanelScores rect=0,0,60,16 text="70%"
      textarea TArea13 parent=PanelScores rect=0,0,60,16 text="Incorrect:"
      textarea TArea7 parent=PanelScores rect=0,0,60,16 text="2"
      textarea TAreaPtsCorrect parent=PanelScores rect=0,0,60,16 text="14"
      textarea TArea14 parent=PanelScores rect=0,0,60,16 text="Skipped:"
      textarea TArea8 parent=PanelScores rect=0,0,60,16 text="1"
      textarea TAreaPtsIncorrect parent=PanelScores rect=0,0,60,16 text="4"
      textarea TArea5 parent=PanelScores rect=0,0,60,16 text="Total:"
      textarea TArea10 parent=PanelScores rect=0,0,60,16 text="10"
      textarea TAreaPtsTotal parent=PanelScores rect=0,0,60,16 text="20"
      textarea TArea15 parent=PanelScores rect=0,0,60,16 text="Score:"
      textarea TArea9 parent=PanelScores rect=0,0,60,16 text="70"
)";

TEST_F(ReplayViewTest, TheScoresPanelPrintsAsOnePage) {
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  WithSample([&](ExamSession& session) {
    const std::string file = (root / "scores.dat").string();
    std::ofstream(file, std::ios::binary) << kScoresWindowFile;
    ASSERT_TRUE(toolkit::OpenResourceLibrary("ScoresLib", file));
    toolkit::Window* scores = toolkit::LoadWindow("S", "Scores");
    ASSERT_NE(scores, nullptr);
    ASSERT_TRUE(scores->Realize());
    toolkit::Widget* panel = scores->Find("PanelScores");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(
        std::string(ScoresView::BodyText(panel).SystemText()),
        "\r\tCorrect:\t7\t70%\r\r\tIncorrect:\t2\t14\r\tSkipped:\t1\t4\r\tTotal:\t10\t20\r\r\tScore:\t70");
    EXPECT_EQ(std::string(ScoresView::BodyText(nullptr).SystemText()),
              "\r\t\t\t\r\r\t\t\t\r\t\t\t\r\t\t\t\r\r\t\t")
        << "a missing area is an empty field";

    toolkit::Widget* page = scores->Find("SPanl1");
    EXPECT_EQ(ScoresView::BodyText(page), ScoresView::BodyText(panel))
        << "the page area's window has the areas";
    ScoresView view(&session);
    view.SetPanel(page);
    EXPECT_EQ(view.GetDisplayContext(), &session);
    auto* area = dynamic_cast<PanelArea*>(view.EnsureArea());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetWidget(), page);
    view.Refresh(false);
    ASSERT_EQ(view.GetPageCount(), 1);
    EXPECT_NE(Plain(view.GetHeaderText()).find(" of 1"), std::string::npos);
    // Every line of the body, and the header's and footer's last lines,
    // have the stops.
    const int32_t r = LayoutResolution();
    const int32_t right = view.PageWidth() - view.LeftMargin() - view.RightMargin() - 1;
    struct Stops {
      CArxCountedRef<model::MFormattedText> text;
      std::vector<int32_t> positions;
    } stops[] = {
        {view.GetBodyText(), {r, 2 * r, 3 * r}},
        {view.GetHeaderText(), {right}},
        {view.GetFooterText(), {right}},
    };
    for (const Stops& s : stops) {
      const int32_t size = s.text->GetRawTextSize();
      for (const int32_t at : {0, size / 2, size}) {
        s.text->SetSelection(at, at, 0);
        model::MFormattedText::ParagraphFormat format;
        s.text->GetParagraphFormat(format);
        std::vector<int32_t> positions;
        for (const auto& tab : format.tabs) {
          if (tab.position == 0) break;
          positions.push_back(tab.position);
        }
        EXPECT_EQ(positions, s.positions) << Plain(s.text) << " at " << at;
      }
    }
    const auto texts = testing::CellsBelow<RichTextCell>(*view.GetPage(1));
    ASSERT_EQ(texts.size(), 3u) << "header, body and footer";
    // A new panel forgets the area and the pages.
    view.SetPanel(panel);
    EXPECT_EQ(view.GetPageCount(), 0);
    EXPECT_EQ(view.GetArea(), nullptr);
    view.SetPanel(page);

    page->SetProc(PrintedProc);
    printed = &view;
    const bool done =
        PrintPages(PaperSized(page, view), &session.GetPrinterRecord(), true, kPlainPrintMode, false, "");
    printed = nullptr;
    ASSERT_TRUE(done);
    const std::string pdf = win32::testing::LastPrintedPdf();
    ExpectPrintedPages(pdf, 1);
    const std::string text = PdfPageText(pdf, 1);
    for (const char* field : {"Correct:", "70%", "Incorrect:", "Skipped:", "Total:", "Score:"})
      EXPECT_NE(text.find(field), std::string::npos) << field;
    // Each tab of a line reaches its own stop: the columns line up.
    const std::vector<size_t> correct = WordColumns(text, "Correct:");
    ASSERT_EQ(correct.size(), 3u) << text;
    for (const char* label : {"Incorrect:", "Skipped:", "Total:", "Score:"}) {
      std::vector<size_t> columns = WordColumns(text, label);
      EXPECT_EQ(columns, std::vector<size_t>(correct.begin(), correct.begin() + columns.size()))
          << label << "\n"
          << text;
    }
    SavePages(pdf, "scores");
    toolkit::DeleteWindow(scores);
  });
}

}  // namespace
}  // namespace npoveq::delivery
