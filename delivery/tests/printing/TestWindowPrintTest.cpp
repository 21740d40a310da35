// Printing from the test window of the started plug-in: the whole test (a
// page in print mode, the Print button), and the scores page after a post
// that failed for good. The PDF printer of the Win32 layer writes each job;
// pdftotext reads it back. With NPOVEQ_DELIVERY_PNG naming a folder, the
// printed pages are written there as PNG files (pdftoppm) to look at.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "StartedPlugin.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MQuizOptions.h"
#include "npapi/testing/TestHttpServer.h"
#include "support/BrowserWindowFixture.h"
#include "support/StartedInstance.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using npapi::testing::TestHttpServer;
using shell::testing::StartedPlugin;
using testing::Page;
using testing::SampleTestBytes;
using testing::StartedInstance;

std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

int PdfPages(const std::string& pdf) {
  const std::string info = Command("pdfinfo '" + pdf + "' 2>/dev/null");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfPageText(const std::string& pdf, int page) {
  const std::string k = std::to_string(page);
  return Command("pdftotext -layout -f " + k + " -l " + k + " '" + pdf + "' - 2>/dev/null");
}

// The PDF's pages as PNG files in NPOVEQ_DELIVERY_PNG, when set.
void SavePages(const std::string& pdf, const std::string& name) {
  const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
  if (folder == nullptr) return;
  Command("pdftoppm -r 60 -png '" + pdf + "' '" + std::string(folder) + "/" + name + "'");
}

int BoxesSaying(const char* text) {
  const std::string narrow(text);
  const std::u16string wide(narrow.begin(), narrow.end());
  int count = 0;
  for (const auto& box : win32::testing::MessageBoxCalls())
    count += box.text.find(wide) != std::u16string::npos;
  return count;
}

Page Printing(Page more = {}) {
  Page page = {{"src", "sample.tst"}, {"testtitle", "Sample Test"}, {"studentid", "S-77"}};
  page.insert(page.end(), more.begin(), more.end());
  return page;
}

// Every page of a printed test carries its header and, at the foot of the
// paper, the student: nothing is cut at the page area's size on the
// screen.
void ExpectWholePages(const std::string& pdf) {
  const int pages = PdfPages(pdf);
  ASSERT_GE(pages, 2) << "the sample takes several pages";
  for (int k = 1; k <= pages; ++k) {
    const std::string text = PdfPageText(pdf, k);
    EXPECT_NE(text.find("Sample Test"), std::string::npos) << k << "\n" << text;
    EXPECT_NE(text.find(" of " + std::to_string(pages)), std::string::npos) << k << "\n" << text;
    EXPECT_NE(text.find("S-77"), std::string::npos) << "the footer of page " << k << "\n" << text;
  }
}

class TestWindowPrintTest : public shell::testing::BrowserWindowFixture {
 protected:
  TestWindowPrintTest() : BrowserWindowFixture("test-print-") {}
  void Run(const std::function<void(StartedPlugin&)>& body) {
    RunWithPlugin(testing::BrowserWindowProc, [&](StartedPlugin& plugin) {
      InstallTestWindowFactory();
      win32::testing::SetSocketTimeout(2000);
      body(plugin);
    });
  }
};

TEST_F(TestWindowPrintTest, PrintModePrintsTheTestAtOnceAndSaysSo) {
  Run([&](StartedPlugin& plugin) {
    StartedInstance instance(plugin, Printing({{"mode", "Print"}}));
    instance.Start(SampleTestBytes());
    TestWindow* window = instance.Window();
    ASSERT_NE(window->Exam(), nullptr);
    EXPECT_EQ(toolkit::testing::PrintDialogCount(), 1);
    const std::string pdf = win32::testing::LastPrintedPdf();
    ASSERT_FALSE(pdf.empty());
    ExpectWholePages(pdf);
    SavePages(pdf, "printed-test");
    EXPECT_EQ(window->PrintView(), nullptr);
    // The page that stays, without a title or a way back; no question, no
    // clock.
    ASSERT_NE(window->ErrorView(), nullptr);
    EXPECT_TRUE(instance.Shown("PanelError"));
    EXPECT_EQ(instance.TextOf("PanelError", "TAreaTitle1"), "");
    EXPECT_FALSE(instance.Find("PanelError", "PButReturn")->IsVisible());
    EXPECT_FALSE(window->TimerRunning());
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    instance.Snapshot("printed");
  });
}

TEST_F(TestWindowPrintTest, ThePrintButtonPrintsTheWholeTestOnTheChosenPrinter) {
  Run([&](StartedPlugin& plugin) {
    StartedInstance instance(plugin, Printing({{"instprint", "yes"}}));
    instance.Start(SampleTestBytes());
    TestWindow* window = instance.Window();
    ASSERT_NE(window->Exam(), nullptr);
    // A cancelled dialog prints nothing and says nothing.
    toolkit::testing::ScriptPrintDialog({toolkit::testing::DialogAnswer::Cancel});
    ASSERT_TRUE(instance.Click("PanelTest", "PButPrint"));
    EXPECT_EQ(toolkit::testing::PrintDialogCount(), 1);
    EXPECT_EQ(win32::testing::LastPrintedPdf(), "");
    EXPECT_EQ(window->PrintView(), nullptr);

    ASSERT_TRUE(instance.Click("PanelTest", "PButPrint"));
    EXPECT_EQ(toolkit::testing::PrintDialogCount(), 2);
    const std::string pdf = win32::testing::LastPrintedPdf();
    ASSERT_FALSE(pdf.empty());
    ExpectWholePages(pdf);
    EXPECT_EQ(window->PrintView(), nullptr);
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    // The test goes on where it was.
    EXPECT_TRUE(instance.Shown("PanelTest"));
    EXPECT_EQ(window->Exam()->GetCurrentQuestion(), 1);
    EXPECT_TRUE(window->TimerRunning());
  });
}

TEST_F(TestWindowPrintTest, ATestFromAnotherWriterPrintsEveryText) {
  // Its paragraph formats put the first line of every text left of the
  // page and its equation had no place in the text: the printout held
  // only the words of bold or italic runs.
  Run([&](StartedPlugin& plugin) {
    StartedInstance instance(plugin, {{"src", "planets-store.tst"}, {"mode", "Print"}});
    instance.Start(testing::ReadBytes(NPOVEQ_OTHER_WRITER_STORE));
    ASSERT_NE(instance.Window()->Exam(), nullptr);
    const std::string pdf = win32::testing::LastPrintedPdf();
    ASSERT_FALSE(pdf.empty());
    SavePages(pdf, "printed-other-writer");
    // Compared without blanks: the reader of the PDF hears a narrow space
    // in some places and none in others.
    auto solid = [](std::string words) {
      std::erase_if(words, [](char c) { return c == ' ' || c == '\n'; });
      return words;
    };
    std::string text;
    for (int k = 1; k <= PdfPages(pdf); ++k) text += solid(PdfPageText(pdf, k));
    for (const char* words :
         {"Which planet is the largest?", "Mars", "Jupiter", "Venus", "Pick the odd number.", "2", "7", "4",
          "Venus is closer to the sun than the earth is.", "Which of these is not a planet?", "Moon", "Earth",
          "Solve for y: y-2=5", "y = 3", "y = 7", "y = 10", "How many moons has the earth?"}) {
      EXPECT_NE(text.find(solid(words)), std::string::npos) << words << "\n" << text;
    }
  });
}

TEST_F(TestWindowPrintTest, APostFailingForGoodAnsweredYesPrintsTheScoresPage) {
  for (const bool answerYes : {true, false}) {
    SCOPED_TRACE(answerYes);
    Run([&](StartedPlugin& plugin) {
      win32::testing::UseManualClock(1000);
      TestHttpServer server({});
      server.SetFallbackReply({TestHttpServer::Reply(500, "no", "Internal Server Error")});
      StartedInstance instance(plugin, Printing({{"target", "cgi/post"},
                                                 {"target_machine", "127.0.0.1"},
                                                 {"target_port", std::to_string(server.Port())},
                                                 {"serverretry", "1"}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ASSERT_NE(window->Exam(), nullptr);
      // Score the incomplete test, retry once, then print (or not).
      win32::testing::ScriptMessageBoxAnswers({IDYES, IDRETRY, answerYes ? IDYES : IDNO});
      ASSERT_TRUE(instance.Click("PanelTest", "PButScore"));
      EXPECT_EQ(server.Connections(), 2);
      EXPECT_EQ(BoxesSaying("Do you want to print the test summary?"), 1);
      EXPECT_EQ(window->SendingBusy(), nullptr);
      EXPECT_EQ(window->PrintView(), nullptr);
      EXPECT_TRUE(instance.Shown("PanelScores"));
      if (!answerYes) {
        EXPECT_EQ(toolkit::testing::PrintDialogCount(), 0);
        EXPECT_EQ(win32::testing::LastPrintedPdf(), "");
        return;
      }
      EXPECT_EQ(toolkit::testing::PrintDialogCount(), 1);
      const std::string pdf = win32::testing::LastPrintedPdf();
      ASSERT_FALSE(pdf.empty());
      ASSERT_EQ(PdfPages(pdf), 1);
      // The scores page as the panel shows it (filled before the post).
      const std::string text = PdfPageText(pdf, 1);
      EXPECT_NE(text.find("Sample Test"), std::string::npos) << text;
      EXPECT_NE(text.find("15 items"), std::string::npos) << text;
      EXPECT_NE(text.find("S-77"), std::string::npos) << text;
      SavePages(pdf, "printed-scores");
    });
  }
}

}  // namespace
}  // namespace npoveq::delivery
