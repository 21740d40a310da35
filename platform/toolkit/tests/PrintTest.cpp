// Print jobs: the scripted dialog, the page range a widget answers, the
// progress events, pages drawn on the printer device context into a PDF,
// and aborting.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Drawing.h"
#include "toolkit/Print.h"
#include "toolkit/Widget.h"

#include "win32/testing/GdiTesting.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace npoveq::toolkit {
namespace {

// Page numbers handed to each kEventPrintPage, in order; SetUp clears them.
std::vector<int> g_pages;
// Progress events in the order Progress receives them.
std::vector<int> g_progress;
// Page whose kPrintNextPage event makes Progress abort the job; SetUp resets it to 0 and only the
// abort test sets another.
int g_abortAtPage = 0;

// Proc for the page area: for kEventPrintRange, data points at the PrintRange to fill, here pages
// 1 to 3; for kEventPrintPage, data is the page number; every other event goes to DefaultProc.
std::intptr_t PagesProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventPrintRange) {
    auto* range = reinterpret_cast<PrintRange*>(data);
    range->firstPage = 1;
    range->lastPage = 3;
    return 1;
  }
  if (event == kEventPrintPage) {
    g_pages.push_back(static_cast<int>(data));
    // The page is recorded even when drawing cannot begin; EndDrawing is paired only with a
    // successful BeginDrawing.
    if (BeginDrawing(widget)) {
      SetForeColour(NamedColour(3));
      FillRectangle({0, 0, 100, 20});
      DrawText(0, 60, u"Page");
      EndDrawing();
    }
    return 1;
  }
  return widget->DefaultProc(event, data);
}

void Progress(PrintJob* job, int event) {
  g_progress.push_back(event);
  // The abort comes on the next-page event, before that page's kEventPrintPage: with first page 2
  // and abort at 3, only page 2 is drawn.
  if (event == kPrintNextPage && job->CurrentPage() == g_abortAtPage) {
    job->Abort();
  }
}

class ToolkitPrintTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    // The globals are reset per test, so one test's pages and events never reach another.
    ToolkitFixture::SetUp();
    g_pages.clear();
    g_progress.clear();
    g_abortAtPage = 0;
    win32::testing::PrinterSettings printer = win32::testing::GetPrinterSettings();
    // 612 x 792 at 72 dpi is 8.5 x 11 inches; the PDF goes into the fixture's root directory.
    printer.outputDirectory = root;
    printer.dpi = 72;
    printer.pageWidth = 612;
    printer.pageHeight = 792;
    win32::testing::SetPrinterSettings(printer);
    // Window W holds two page areas; Area receives PagesProc, and Beside keeps the default proc.
    ASSERT_TRUE(
        OpenText("toolkit-resources 1\nmodule M\n window W rect=0,0,300,200\n"
                 "  pagearea Area parent=W rect=10,10,200,150\n"
                 "  pagearea Beside parent=W rect=220,10,60,60\n"));
    window = LoadWindow("M", "W");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Realize());
    area = window->Find("Area");
    area->SetProc(PagesProc);
  }
  Window* window = nullptr;
  Widget* area = nullptr;
};

TEST_F(ToolkitPrintTest, PagesAreDrawnOnThePrinterWithProgress) {
  PrintRecord record;
  record.SetJobName("Test print");
  PrintJob job(record, area);
  job.SetDocumentName("Test print");
  job.SetProgressProc(Progress);
  // No dialog script is set here, so the dialog answers OK.
  ASSERT_TRUE(job.ShowDialog());
  ASSERT_TRUE(job.Run());
  EXPECT_EQ(job.PageCount(), 3);
  EXPECT_TRUE(job.PastPrintingStage());
  // The range 1 to 3 from PagesProc gives three pages drawn in order, and progress reports one
  // kPrintNextPage for each between start and end.
  EXPECT_EQ(g_pages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g_progress,
            (std::vector<int>{kPrintJobStart, kPrintNextPage, kPrintNextPage, kPrintNextPage, kPrintJobEnd}));
  EXPECT_FALSE(window->IsPrinting());
  std::string pdf = win32::testing::LastPrintedPdf();
  ASSERT_FALSE(pdf.empty());
  std::ifstream in(pdf, std::ios::binary);
  // The fifth byte stays zero, so head is a terminated string after four bytes are read.
  char head[5] = {0};
  in.read(head, 4);
  EXPECT_STREQ(head, "%PDF");
}

TEST_F(ToolkitPrintTest, OptionsNarrowThePagesAndAbortStops) {
  PrintRecord record;
  PrintJob job(record, area);
  PrintOptions options;
  // Only the first page is narrowed; the last still comes from PagesProc's range.
  options.firstPage = 2;
  job.SetOptions(options);
  job.SetProgressProc(Progress);
  g_abortAtPage = 3;
  // Run is called without ShowDialog; an aborted job makes it return false, yet kPrintJobEnd is
  // still the last event.
  EXPECT_FALSE(job.Run());
  EXPECT_TRUE(job.IsAborted());
  EXPECT_EQ(g_pages, (std::vector<int>{2}));
  EXPECT_EQ(g_progress.back(), kPrintJobEnd);
}

TEST_F(ToolkitPrintTest, TheDialogAnswersFromItsScript) {
  PrintRecord record;
  PrintJob job(record, area);
  // The script answers Cancel first, then Error with that extended code; once it is used up, the
  // dialog answers OK.
  testing::ScriptPrintDialog({testing::DialogAnswer::Cancel, testing::DialogAnswer::Error}, 0x1007);
  EXPECT_FALSE(job.ShowDialog());
  try {
    job.ShowDialog();
    FAIL() << "an error answer raises";
  } catch (const ToolkitError& error) {
    EXPECT_EQ(error.Code(), 0x1007);
  }
  // The extended code stays readable after the throwing call.
  EXPECT_EQ(PrintDialogExtendedError(), 0x1007u);
  EXPECT_TRUE(job.ShowDialog());  // script used up: OK
  // The call that threw counts too, so three calls give three dialogs.
  EXPECT_EQ(testing::PrintDialogCount(), 3);
}

// The whole window redrawn into another device context with a scaled
// mapping, as an embedded print draws it.
std::intptr_t RedCornerProc(Widget* widget, int event, std::intptr_t data) {
  // Paints a 20 x 20 square at the widget's own origin; the test expects NamedColour(5) to read
  // back as 0xFF0000.
  if (event == kEventDrawRequest) {
    SetForeColour(NamedColour(5));
    FillRectangle({0, 0, 20, 20});
    return 1;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitPrintTest, AWindowRedrawsScaledIntoAnotherDeviceContext) {
  area->SetProc(RedCornerProc);
  window->Update();
  HDC screen = window->OutputDC();
  // The bitmap is twice the window's 300 x 200 on each axis.
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 600, 400);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 600, 400};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  // The black fill goes first, so any pixel the redraw misses reads black rather than the window's
  // white.
  FillRect(memory, &all, black);
  DeleteObject(black);
  // SaveDC keeps the unscaled mapping, so RestoreDC can undo the scaling after the redraw.
  int saved = SaveDC(memory);
  // MM_ANISOTROPIC maps the 300 x 200 window extent onto the 600 x 400 viewport, a factor of 2 on
  // each axis.
  SetMapMode(memory, MM_ANISOTROPIC);
  SetWindowExtEx(memory, 300, 200, nullptr);
  SetViewportExtEx(memory, 600, 400, nullptr);
  window->SetOutputDC(memory);
  window->RedrawAll();
  // Passing nullptr returns drawing to the window's own DC, as checked below.
  window->SetOutputDC(nullptr);
  RestoreDC(memory, saved);
  // The page area's red corner (10,10 to 30,30 in the window) lands at
  // 20,20 to 60,60, doubled; the rest of the window is white.
  EXPECT_EQ(win32::testing::PixelAt(memory, 19, 19), 0xFFFFFFu);
  EXPECT_EQ(win32::testing::PixelAt(memory, 20, 20), 0xFF0000u);
  EXPECT_EQ(win32::testing::PixelAt(memory, 59, 59), 0xFF0000u);
  EXPECT_EQ(win32::testing::PixelAt(memory, 61, 61), 0xFFFFFFu);
  // The far corner being white shows that the whole scaled window was painted.
  EXPECT_EQ(win32::testing::PixelAt(memory, 599, 399), 0xFFFFFFu);
  EXPECT_EQ(window->OutputDC(), screen);
  // The original bitmap goes back into the DC before the bitmap is deleted, as GDI requires.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// A page taller and wider than the widget on the screen, its marks near
// the paper's far corner.
std::intptr_t TallPageProc(Widget* widget, int event, std::intptr_t data) {
  // One page only; Foot at 450, 650 lies outside the 200 x 150 area but inside the 612 x 792 page.
  if (event == kEventPrintRange) {
    auto* range = reinterpret_cast<PrintRange*>(data);
    range->firstPage = 1;
    range->lastPage = 1;
    return 1;
  }
  if (event == kEventPrintPage) {
    if (BeginDrawing(widget)) {
      DrawText(20, 20, u"Head");
      DrawText(450, 650, u"Foot");
      EndDrawing();
    }
    return 1;
  }
  return widget->DefaultProc(event, data);
}

// Runs pdftotext on the file, with text to standard output and errors discarded, and reads the
// output in 512-byte chunks; the result is empty if the pipe cannot be opened.
std::string PdfText(const std::string& pdf) {
  std::string out;
  if (FILE* pipe = ::popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// What a page sees of the paper while it prints, and whether a hidden
// widget beside the job's one could draw then.
Window* g_paperWindow = nullptr;
Rect g_paper;
bool g_besideDrew = false;

// Single-page proc that records the paper rectangle seen while printing and tries to draw on the
// hidden Beside widget.
std::intptr_t PaperProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventPrintRange) {
    auto* range = reinterpret_cast<PrintRange*>(data);
    range->firstPage = 1;
    range->lastPage = 1;
    return 1;
  }
  if (event == kEventPrintPage) {
    g_paper = g_paperWindow->PrintPaper();
    // EndDrawing is called only when BeginDrawing succeeded.
    g_besideDrew = BeginDrawing(g_paperWindow->Find("Beside"));
    if (g_besideDrew) EndDrawing();
    return 1;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitPrintTest, ThePaperIsLaidOutInLogicalPixelsAndOnlyTheJobsWidgetPrintsHidden) {
  // Letter with half-inch margins: whole logical pixels, which a rounding
  // that drifts by one would miss.
  area->SetProc(PaperProc);
  window->Find("Beside")->Hide();
  g_paperWindow = window;
  PrintRecord record;
  PrintJob job(record, area);
  ASSERT_TRUE(job.Run());
  const int dpi = LogicalDpi();
  // Rect is x, y, width, height: the origin sits half an inch up and left, and the size is 8.5 x
  // 11 inches. With a logical dpi of 96 this is {-48, -48, 816, 1056}; 17 is multiplied before the
  // division by 2, so an odd dpi is rounded once only.
  EXPECT_EQ(g_paper, (Rect{-dpi / 2, -dpi / 2, dpi * 17 / 2, dpi * 11}));
  EXPECT_FALSE(g_besideDrew) << "only the job's own widget prints while hidden";
}

TEST_F(ToolkitPrintTest, AJobsWidgetPrintsOverThePaperShownOrNot) {
  area->SetProc(TallPageProc);
  // area stays hidden once the second pass hides it, and the check after the loop relies on that.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    if (!shown) area->Hide();
    PrintRecord record;
    PrintJob job(record, area);
    ASSERT_TRUE(job.Run());
    // After Run, the window holds no print target.
    EXPECT_EQ(window->PrintTarget(), nullptr) << "the paper is the job's only";
    const std::string text = PdfText(win32::testing::LastPrintedPdf());
    EXPECT_NE(text.find("Head"), std::string::npos) << text;
    EXPECT_NE(text.find("Foot"), std::string::npos) << "nothing is cut at the widget's 200 x 150\n" << text;
  }
  // Off the job, a hidden widget draws nothing.
  EXPECT_FALSE(BeginDrawing(area));
}

TEST_F(ToolkitPrintTest, RecordsResetToLetterWithHalfInchMargins) {
  PrintRecord record;
  // setup is a local copy, so changes reach the record only through SetSetup.
  PageSetup setup = record.Setup();
  setup.orientation = 1;
  setup.leftMargin = 10;
  record.SetSetup(setup);
  EXPECT_EQ(record.Setup().orientation, 1);
  record.Reset();
  // Reset brings back a default-constructed PageSetup, whose units are 72.27 per inch: Letter is
  // 8.5 x 72.27 = 614.295 wide and the margin 0.5 x 72.27 = 36.135.
  EXPECT_EQ(record.Setup(), PageSetup{});
  EXPECT_DOUBLE_EQ(record.Setup().paperWidth, 8.5 * 72.27);
  EXPECT_DOUBLE_EQ(record.Setup().topMargin, 0.5 * 72.27);
}

}  // namespace
}  // namespace npoveq::toolkit
