// Print runs of a widget that draws numbered pages, through the toolkit's
// job and the PDF printer: the pages and their text in the PDF, the job's
// name, progress in a busy window, Cancel after the current page, and the
// print dialog's answers: OK, cancel and its failures.
#include "delivery/PrintPages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delivery/BusyWindow.h"
#include "delivery/PrintingState.h"
#include "support/StartedWindow.h"
#include "toolkit/Drawing.h"
#include "toolkit/Print.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using testing::StartedWindowTest;
using toolkit::testing::DialogAnswer;

// What the page widget saw of the run.
struct Seen {
  // Pages 1 through pageCount are answered to the range event, so a run prints three pages unless
  // a test sets another count.
  int pageCount = 3;
  // PagesProc clicks the busy window's Cancel while drawing this page; 0 never matches, because
  // ranges begin at page 1.
  int cancelAtPage = 0;
  std::vector<int> pages;
  std::vector<std::string> messages;  ///< the busy window's, as each page drew
  std::vector<int32_t> positions;
  std::vector<bool> printing;
  std::vector<std::intptr_t> setups;  ///< event 130's record
  // Whether a run was already printing when each setup event arrived, kept in step with setups.
  std::vector<bool> printingAtSetup;
  std::vector<toolkit::Rect> papers;  ///< the window's print paper, as each page drew
};
// A single global, because PagesProc is a plain function with no context of its own; Prepare
// resets it, and tests that print again reassign it between runs.
Seen seen;

// Answers the three print events the runs send and records what it saw of each; every other event
// goes to the widget's default handling.
std::intptr_t PagesProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  switch (event) {
    case toolkit::kEventPrintRange: {
      // For the range event, data carries a pointer to the range that the widget fills in.
      auto* range = reinterpret_cast<toolkit::PrintRange*>(data);
      range->firstPage = 1;
      range->lastPage = seen.pageCount;
      return 1;
    }
    case toolkit::kEventPrintSetup:
      seen.setups.push_back(data);
      seen.printingAtSetup.push_back(IsPrinting());
      return 1;
    case toolkit::kEventPrintPage: {
      // For a page event, data is the page number itself, starting at 1.
      const int page = static_cast<int>(data);
      seen.pages.push_back(page);
      seen.printing.push_back(IsPrinting());
      seen.papers.push_back(widget->GetWindow()->PrintPaper());
      // With no busy window, as when the caller names the job, pages still grow but messages and
      // positions stay empty.
      if (BusyWindow* busy = NewestBusyWindow()) {
        seen.messages.push_back(busy->GetWindow()->Find("Text")->Text());
        seen.positions.push_back(busy->Position());
        // The click lands in the middle of the page, so that page still finishes and the run stops
        // before the next one.
        if (page == seen.cancelAtPage) toolkit::testing::InjectClick(busy->GetWindow(), "CPButCancel");
      }
      if (toolkit::BeginDrawing(widget)) {
        // One digit char: page 3 gives u'3', which fits the page counts these tests use.
        const std::u16string text = u"Numbered page " + std::u16string(1, static_cast<char16_t>(u'0' + page));
        toolkit::DrawText(20, 40, text);
        toolkit::EndDrawing();
      }
      return 1;
    }
    default:
      return widget->DefaultProc(event, data);
  }
}

// Runs a shell command and returns everything it wrote to stdout, read in 512-byte chunks; returns
// empty if the pipe can't be opened.
std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

// Reads the number after "Pages:" in pdfinfo's report; 6 is that label's length, and atoi skips
// the padding, so "Pages:   3" gives 3. Gives -1 when there is no report.
int PdfPages(const std::string& pdf) {
  const std::string info = Command("pdfinfo '" + pdf + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfText(const std::string& pdf) {
  // The "-" sends the text to stdout, and -layout keeps each drawn line on a line of its own.
  return Command("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

// Only the file name is kept, since the tests check that it begins with the job's name.
std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class PrintPagesTest : public StartedWindowTest {
 protected:
  // The PDF printer writes into the test's folder; the page widget draws.
  void Prepare() {
    // Starts from fresh records and defaults, so nothing from an earlier run shows up.
    seen = Seen();
    win32::testing::PrinterSettings printer = win32::testing::GetPrinterSettings();
    printer.outputDirectory = root.string();
    // At 72 dpi, 612 by 792 is letter paper: 8.5 by 11 inches.
    printer.dpi = 72;
    printer.pageWidth = 612;
    printer.pageHeight = 792;
    win32::testing::SetPrinterSettings(printer);
    page = Find("Page");
    page->SetProc(PagesProc);
  }
  // Texts of every message box shown so far, in order.
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) texts.push_back(call.text);
    return texts;
  }
  toolkit::Widget* page = nullptr;
};

TEST_F(PrintPagesTest, EveryPagePrintsWithItsProgressInABusyWindow) {
  Run([&] {
    Prepare();
    // A stopped clock keeps the busy window's animation from changing the messages between pages.
    win32::testing::UseManualClock(1000000);
    toolkit::PrintRecord record;
    // The true asks for the print dialog, so PrintDialogCount becomes 1. Calls that pass false
    // show none.
    ASSERT_TRUE(PrintPages(page, &record, true, kPlainPrintMode, false, ""));
    EXPECT_EQ(toolkit::testing::PrintDialogCount(), 1);
    EXPECT_EQ(seen.pages, (std::vector<int>{1, 2, 3}));
    // The first step's animation turns the message's dots into its own
    // count of them (none yet); on the stopped clock later pages keep theirs.
    EXPECT_EQ(seen.messages,
              (std::vector<std::string>{"Printing page #1", "Printing page #2...", "Printing page #3..."}));
    EXPECT_EQ(seen.positions, (std::vector<int32_t>{1, 2, 3})) << "one step per page";
    EXPECT_EQ(seen.printing, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(seen.setups.empty()) << "mode 0 prepares nothing";
    const std::string pdf = win32::testing::LastPrintedPdf();
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(PdfPages(pdf), 3);
    const std::string text = PdfText(pdf);
    for (const char* line : {"Numbered page 1", "Numbered page 2", "Numbered page 3"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // rfind(prefix, 0) == 0 tests for a prefix: the PDF's name begins with the job's name.
    EXPECT_EQ(FileName(pdf).rfind("Areas-", 0), 0u) << "the window's title names the job: " << pdf;
    EXPECT_TRUE(record.JobName().empty()) << "cleared after the run";
    EXPECT_EQ(NewestBusyWindow(), nullptr) << "closed at the end";
    EXPECT_FALSE(IsPrinting());
    EXPECT_FALSE(window->IsPrinting());
    EXPECT_EQ(toolkit::PrintingWidget(), nullptr);
    EXPECT_TRUE(Boxes().empty());
  });
}

TEST_F(PrintPagesTest, AJobIsNamedAfterItsWindowWithoutThePluginsName) {
  struct Case {
    const char* title;
    const char* name;
  } cases[] = {
      {"", "Orvanta Plugin"},
      {"WINDOW", "Orvanta Plugin"},
      {"Window", "Orvanta Plugin"},
      {"Windows", "Windows"},
      {"Exam 3 - Orvanta Plugin", "Exam 3"},
      {"A - Orvanta Plugin and B - Orvanta Plugin", "A and B"},
      {"Exam - Orvanta", "Exam - Orvanta"},
  };
  Run([&] {
    // PrintJobName is checked on its own before any run; the cases show that an empty title or one
    // matching "window" in any case gives the plug-in's name, while "Windows" stands as it is.
    for (const Case& c : cases) EXPECT_EQ(PrintJobName(c.title), c.name) << c.title;
    Prepare();
    seen.pageCount = 1;
    // "WINDOW" maps to the plug-in's name, and the file name shows the name's space as an
    // underscore.
    window->SetText("WINDOW");
    ASSERT_TRUE(PrintPages(page, nullptr, false, kPlainPrintMode, false, ""));
    EXPECT_EQ(FileName(win32::testing::LastPrintedPdf()).rfind("Orvanta_Plugin-", 0), 0u);
    // A record's own name stands, and is cleared after the run.
    toolkit::PrintRecord record;
    record.SetJobName("Scores");
    ASSERT_TRUE(PrintPages(page, &record, false, kPlainPrintMode, false, ""));
    EXPECT_EQ(FileName(win32::testing::LastPrintedPdf()).rfind("Scores-", 0), 0u);
    EXPECT_TRUE(record.JobName().empty());
    // A job name given by the caller names the document; no progress then.
    seen = Seen();
    seen.pageCount = 2;
    ASSERT_TRUE(PrintPages(page, nullptr, false, kPlainPrintMode, false, "Summary"));
    EXPECT_EQ(FileName(win32::testing::LastPrintedPdf()).rfind("Summary-", 0), 0u);
    EXPECT_EQ(seen.pages, (std::vector<int>{1, 2}));
    EXPECT_TRUE(seen.messages.empty()) << "no busy window";
    EXPECT_EQ(toolkit::testing::PrintDialogCount(), 0);
  });
}

TEST_F(PrintPagesTest, ACancelledDialogPrintsNothingAndSaysNothing) {
  Run([&] {
    Prepare();
    toolkit::testing::ScriptPrintDialog({DialogAnswer::Cancel});
    toolkit::PrintRecord record;
    // A cancelled dialog returns false before any page, PDF or message box.
    EXPECT_FALSE(PrintPages(page, &record, true, kPlainPrintMode, false, ""));
    EXPECT_TRUE(seen.pages.empty());
    EXPECT_TRUE(win32::testing::LastPrintedPdf().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(record.JobName().empty());
    EXPECT_FALSE(IsPrinting());
  });
}

TEST_F(PrintPagesTest, DialogFailuresShowTheirMessage) {
  struct Case {
    uint32_t code;
    const char16_t* message;
  } cases[] = {
      {0x1004, u"Failed to load printer driver"},
      {0x1007, u"Printer driver not found"},
      {0x1008, u"No default printer exists"},
      {0x1005, u"A print error has occurred."},
  };
  Run([&] {
    Prepare();
    // Each failing run adds exactly one box, so the expected count goes up by one per case.
    size_t boxes = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code);
      toolkit::testing::ScriptPrintDialog({DialogAnswer::Error}, c.code);
      toolkit::PrintRecord record;
      EXPECT_FALSE(PrintPages(page, &record, true, kPlainPrintMode, false, ""));
      const auto calls = win32::testing::MessageBoxCalls();
      ASSERT_EQ(calls.size(), ++boxes);
      EXPECT_EQ(calls.back().text, c.message);
      EXPECT_EQ(calls.back().caption, u"Orvanta Plug-in");
      EXPECT_TRUE(record.JobName().empty());
      EXPECT_FALSE(IsPrinting());
      EXPECT_EQ(toolkit::PrintingWidget(), nullptr);
    }
    EXPECT_TRUE(seen.pages.empty());
    EXPECT_TRUE(win32::testing::LastPrintedPdf().empty());
    // The next run, without a dialog, prints and says nothing.
    ASSERT_TRUE(PrintPages(page, nullptr, false, kPlainPrintMode, false, ""));
    EXPECT_EQ(win32::testing::MessageBoxCalls().size(), boxes);
  });
}

TEST_F(PrintPagesTest, CancelStopsAfterTheCurrentPage) {
  Run([&] {
    Prepare();
    seen.pageCount = 5;
    seen.cancelAtPage = 2;
    // Cancel makes the run return false; pages 3 to 5 never draw.
    EXPECT_FALSE(PrintPages(page, nullptr, true, kPlainPrintMode, false, ""));
    EXPECT_EQ(seen.pages, (std::vector<int>{1, 2}));
    EXPECT_TRUE(Boxes().empty()) << "a cancelled run is no failure";
    EXPECT_EQ(NewestBusyWindow(), nullptr);
    EXPECT_FALSE(IsPrinting());
    EXPECT_FALSE(window->IsPrinting());
  });
}

TEST_F(PrintPagesTest, PrepareModeLetsTheWidgetPrepareWhilePrinting) {
  Run([&] {
    Prepare();
    toolkit::PrintRecord record;
    // Orientation 1 is set, so the test can check the record's setup comes through the run
    // unchanged.
    toolkit::PageSetup landscape = record.Setup();
    landscape.orientation = 1;
    record.SetSetup(landscape);
    // Prepare mode sends one setup event, after printing has begun, with the record's address as
    // its data.
    ASSERT_TRUE(PrintPages(page, &record, true, kPrepareMode, false, ""));
    EXPECT_EQ(seen.setups, (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(&record)}));
    EXPECT_EQ(seen.printingAtSetup, (std::vector<bool>{true}));
    EXPECT_EQ(record.Setup(), landscape);
    EXPECT_EQ(seen.pages.size(), 3u);
  });
}

// The dialog's page setup is kept for later runs: a record set up
// otherwise is reset, its widget prepares again, and the job prints with
// the kept setup.
TEST_F(PrintPagesTest, ARunWithAnotherSetupThanTheDialogsPreparesAgain) {
  Run([&] {
    Prepare();
    toolkit::PrintRecord first;
    toolkit::PageSetup wide = first.Setup();
    // A bottom margin of 43/72 of an inch and scaling 2 give a setup that differs from the
    // defaults.
    wide.bottomMargin = 43 * toolkit::kPointsPerInch / 72;
    wide.scaling = 2;
    first.SetSetup(wide);
    // The dialog run keeps this setup for later runs; since the record already matches it, no
    // setup event is sent.
    ASSERT_TRUE(PrintPages(page, &first, true, kPlainPrintMode, false, ""));
    EXPECT_TRUE(seen.setups.empty()) << "the same setup as the dialog's";
    toolkit::PrintRecord second;
    toolkit::PageSetup landscape = second.Setup();
    landscape.orientation = 1;
    landscape.leftMargin = 2 * toolkit::kPointsPerInch;
    second.SetSetup(landscape);
    seen = Seen();
    // No dialog, but reusing the kept setup: the second record differs from it, so the record is
    // reset to a default PageSetup and its widget gets a setup event.
    ASSERT_TRUE(PrintPages(page, &second, false, kPlainPrintMode, true, ""));
    EXPECT_EQ(seen.setups, (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(&second)}));
    EXPECT_EQ(seen.printingAtSetup, (std::vector<bool>{true}));
    EXPECT_EQ(second.Setup(), toolkit::PageSetup{}) << "reset";
    EXPECT_EQ(seen.pages.size(), 3u);
    // The first record still has the margins it printed with.
    EXPECT_EQ(first.Setup(), wide) << "a run keeps its record's margins";
  });
}

// Each test's body runs in a process of its own: no dialog has left a setup
// to reuse there, and a run that asks for one prints with its record's own.
TEST_F(PrintPagesTest, BeforeAnyDialogARunThatReusesTheSetupKeepsItsRecords) {
  Run([&] {
    Prepare();
    seen.pageCount = 1;
    toolkit::PrintRecord record;
    toolkit::PageSetup setup = record.Setup();
    setup.leftMargin = 2 * toolkit::kPointsPerInch;
    setup.topMargin = 1 * toolkit::kPointsPerInch;
    record.SetSetup(setup);
    // Asked to reuse a setup when no dialog has kept one, the run prints with the record's own
    // setup and sends no setup event.
    ASSERT_TRUE(PrintPages(page, &record, false, kPlainPrintMode, true, ""));
    EXPECT_TRUE(seen.setups.empty()) << "nothing to prepare again";
    EXPECT_EQ(record.Setup(), setup);
    // The paper rectangle starts at minus the margins in device pixels: at 96 dpi, a 2-inch left
    // margin gives -192 and a 1-inch top margin gives -96.
    const int dpi = toolkit::LogicalDpi();
    ASSERT_EQ(seen.papers.size(), 1u);
    EXPECT_EQ(seen.papers[0].left, -2 * dpi) << "the record's left margin";
    EXPECT_EQ(seen.papers[0].top, -dpi) << "the record's top margin";
  });
}

}  // namespace
}  // namespace npoveq::delivery
