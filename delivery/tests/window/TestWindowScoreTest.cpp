// Scoring, sending, checking and review of the sample test through the
// started plug-in: buttons clicked on the toolkit window, boxes answered
// from the Win32 layer's script, the results posted to the loopback
// server, and the done address handed to the browser stand-in. With
// NPOVEQ_DELIVERY_PNG naming a folder, the scores page, the finish page
// and the "Sending file..." window are written there to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "base/MessageBoxes.h"
#include "delivery/BusyWindow.h"
#include "delivery/DoneUrl.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuizOptions.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/PluginInstance.h"
#include "store/testing/MemoryStore.h"
#include "support/BrowserWindowFixture.h"
#include "support/StartedInstance.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;
using npapi::testing::TestHttpServer;
using shell::testing::StartedPlugin;
using testing::Page;
using testing::SampleTestBytes;
using testing::StartedInstance;

// These are the question and notice texts whose boxes the tests count. Each is matched as a
// substring of a box's text.
constexpr char kScoreQuestion[] = "Do you wish to score a test which is incomplete?";
constexpr char kSubmitQuestion[] = "Do you wish to submit a test which is incomplete?";
constexpr char kSent[] = "Results sent successfully.";

// Each byte is widened on its own, which is right for the ASCII texts used here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Every recorded message box whose text contains the given text is counted.
int BoxesSaying(const std::string& text) {
  int count = 0;
  for (const auto& box : win32::testing::MessageBoxCalls())
    count += box.text.find(Wide(text)) != std::u16string::npos;
  return count;
}

// The browser requests of the stand-in aimed at this frame.
std::vector<std::string> SelfRequests(StartedPlugin& plugin) {
  std::vector<std::string> urls;
  for (const npapi::UrlRequest& request : plugin.browser.Requests()) {
    if (request.hasTarget && request.target == "_self") urls.push_back(request.url);
  }
  return urls;
}

// The position of the sample question of that name, or 0.
int PositionOf(ExamSession& exam, const std::string& name) {
  for (int n = 1; n <= exam.GetQuestionCount(); ++n) {
    if (exam.GetAnswerText(n).SystemText() == name) return n;
  }
  return 0;
}

// A choice question answered by its letter, as a click on the choice does.
void Choose(ExamSession& exam, const std::string& name, const char* letter) {
  const int n = PositionOf(exam, name);
  ASSERT_GT(n, 0) << name;
  // The letter is followed by two spaces, the form of identity text that marks a choice as
  // answered.
  exam.SetIdentityText(n, shell::UnicodeString((std::string(letter) + "  ").c_str()));
}

// The sample in the order it was written, its choices and values as
// stored: the letters below stay right or wrong.
Page Fixed(Page more = {}) {
  // These defaults keep questions and answers in their stored order with no regeneration. Entries
  // in more are appended after them.
  Page page = {{"src", "sample.tst"},
               {"userid", "student"},
               {"scramblequestions", "no"},
               {"shuffleanswers", "no"},
               {"regenerate", "no"}};
  page.insert(page.end(), more.begin(), more.end());
  return page;
}

// The page aimed at the loopback server.
Page Aimed(const TestHttpServer& server, Page more = {}) {
  // The page posts to the cgi/post path on the loopback address, at the test server's port.
  Page page = Fixed(std::move(more));
  page.insert(page.end(), {{"target", "cgi/post"},
                           {"target_machine", "127.0.0.1"},
                           {"target_port", std::to_string(server.Port())}});
  return page;
}

// One scripted reply: status 200 with the body "ok".
npapi::testing::ScriptedReply Ok() { return {TestHttpServer::Reply(200, "ok")}; }

class TestWindowScoreTest : public shell::testing::BrowserWindowFixture {
 protected:
  TestWindowScoreTest() : BrowserWindowFixture("test-score-") {}
  void Run(const std::function<void(StartedPlugin&)>& body) {
    RunWithPlugin(testing::BrowserWindowProc, [&](StartedPlugin& plugin) {
      InstallTestWindowFactory();
      win32::testing::SetSocketTimeout(2000);
      // Each case reads only its own lines of the log.
      std::error_code ignored;
      // The error_code form is used, so a log that does not exist yet is not an error.
      fs::remove(shell::LogFilePath(), ignored);
      body(plugin);
    });
  }
};

// ---- Scoring ----------------------------------------------------------------------

struct AskCase {
  const char* mode;
  const char* button;  // the button that scores in that mode
  const char* question;
};

TEST_F(TestWindowScoreTest, ScoringAnIncompleteTestAsksAndNoLeavesItRunning) {
  const AskCase cases[] = {
      {"", "PButScore", kScoreQuestion},
      {"tutorial", "PButExit", kSubmitQuestion},
  };
  for (const AskCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // In each mode, a No leaves the test running and a Yes scores and posts it.
    Run([&](StartedPlugin& plugin) {
      TestHttpServer server({Ok()});
      // The empty mode scores with Score, and tutorial mode scores with Exit and asks the submit
      // question.
      StartedInstance instance(plugin, Aimed(server, {{"mode", c.mode}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ExamSession* exam = window->Exam();
      ASSERT_NE(exam, nullptr);
      win32::testing::ScriptMessageBoxAnswers({IDNO});
      ASSERT_TRUE(instance.Click("PanelTest", c.button));
      // After No: one question box, no results, the timer still running, the test panel still
      // shown and no connection made.
      EXPECT_EQ(BoxesSaying(c.question), 1);
      EXPECT_FALSE(exam->HasResults());
      EXPECT_TRUE(window->TimerRunning());
      EXPECT_TRUE(instance.Shown("PanelTest"));
      EXPECT_FALSE(instance.Shown("PanelScores"));
      EXPECT_EQ(server.Connections(), 0);

      win32::testing::ScriptMessageBoxAnswers({IDYES});
      ASSERT_TRUE(instance.Click("PanelTest", c.button));
      // The box count includes the earlier No. After Yes the test is scored, the timer is stopped
      // for good and exactly one post arrives.
      EXPECT_EQ(BoxesSaying(c.question), 2);
      EXPECT_TRUE(exam->HasResults());
      EXPECT_TRUE(window->TimerStopped());
      EXPECT_EQ(server.Requests().size(), 1u);
    });
  }
}

TEST_F(TestWindowScoreTest, OneQuestionLeftUnansweredStillAsks) {
  Run([&](StartedPlugin& plugin) {
    TestHttpServer server({Ok()});
    StartedInstance instance(plugin, Aimed(server));
    instance.Start(SampleTestBytes());
    ExamSession* exam = instance.Window()->Exam();
    ASSERT_NE(exam, nullptr);
    // Every question but the one shown (whose field is saved on scoring).
    for (int n = 2; n <= exam->GetQuestionCount(); ++n) {
      // Kind 2 questions get a typed "1"; every other question gets the letter A.
      if (exam->GetQuestionKind(n) == 2) {
        CArxCountedRef<model::MFormattedText> answer(new model::MFormattedText());
        answer->RemoveReference();
        answer->InsertString(shell::UnicodeString("1"), -1);
        exam->SetStudentAnswer(n, answer);
      } else {
        exam->SetIdentityText(n, shell::UnicodeString("A  "));
      }
    }
    // Even with exactly one question left unanswered, scoring asks before it proceeds.
    ASSERT_EQ(exam->CountUnanswered(), 1);
    win32::testing::ScriptMessageBoxAnswers({IDNO});
    ASSERT_TRUE(instance.Click("PanelTest", "PButScore"));
    EXPECT_EQ(BoxesSaying(kScoreQuestion), 1);
    EXPECT_FALSE(exam->HasResults());
    EXPECT_EQ(server.Connections(), 0);
  });
}

TEST_F(TestWindowScoreTest, ScoringPostsOnceAndShowsTheScoresPage) {
  for (const bool review : {false, true}) {
    SCOPED_TRACE(review);
    Run([&](StartedPlugin& plugin) {
      TestHttpServer server({Ok()});
      // The review option decides whether the scores page offers a way into review.
      StartedInstance instance(plugin, Aimed(server, {{"review", review ? "yes" : "no"}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ExamSession* exam = window->Exam();
      ASSERT_NE(exam, nullptr);
      Choose(*exam, "Q1 wheel", "C");
      win32::testing::ScriptMessageBoxAnswers({IDYES});
      ASSERT_TRUE(instance.Click("PanelTest", "PButScore"));
      EXPECT_TRUE(exam->HasResults());
      ASSERT_EQ(server.Requests().size(), 1u);
      // Q1 was answered with C, so the posted body reports it as correct.
      EXPECT_NE(server.Requests()[0].find("x-Q1.STATUS: CORRECT"), std::string::npos);
      EXPECT_EQ(BoxesSaying(kSent), 1);
      // The busy window is gone by the time the post has finished.
      EXPECT_EQ(window->SendingBusy(), nullptr) << "the busy window goes with the post";
      EXPECT_TRUE(instance.Shown("PanelScores"));
      EXPECT_FALSE(instance.Shown("PanelTest"));
      // The review option decides whether PButReview and TArea12 are visible. The snapshot is
      // taken only once, in the case without review.
      EXPECT_EQ(instance.Find("PanelScores", "PButReview")->IsVisible(), review);
      EXPECT_EQ(instance.Find("PanelScores", "TArea12")->IsVisible(), review);
      if (!review) instance.Snapshot("scores");

      // A second Score, or Exit, finds the results and does nothing.
      const std::size_t boxes = win32::testing::MessageBoxCalls().size();
      TestWindow::OnScore(instance.Toolkit());
      TestWindow::OnExit(instance.Toolkit());
      EXPECT_EQ(win32::testing::MessageBoxCalls().size(), boxes);
      EXPECT_EQ(server.Connections(), 1);
      EXPECT_TRUE(instance.Shown("PanelScores"));
    });
  }
}

TEST_F(TestWindowScoreTest, TimeRunningOutScoresWithoutAsking) {
  Run([&](StartedPlugin& plugin) {
    // The clock is set by hand before the instance starts, so the test's one-minute limit runs on
    // ticks this test controls.
    win32::testing::UseManualClock(1000);
    TestHttpServer server({Ok()});
    StartedInstance instance(plugin, Aimed(server, {{"testtime", "1"}}));
    instance.Start(SampleTestBytes());
    TestWindow* window = instance.Window();
    ExamSession* exam = window->Exam();
    ASSERT_NE(exam, nullptr);
    ASSERT_GT(exam->CountUnanswered(), 0);
    // The loop stops as soon as results exist. Seventy ticks leave room beyond the 60 the limit
    // needs.
    for (int second = 0; second < 70 && !exam->HasResults(); ++second) toolkit::testing::AdvanceTimers(1000);
    EXPECT_TRUE(exam->HasResults());
    // Running out of time scores without the incomplete-test question, even though questions
    // remain unanswered.
    EXPECT_EQ(BoxesSaying(kScoreQuestion), 0);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(instance.Shown("PanelScores"));
    EXPECT_FALSE(window->TimerRunning());
    // The timer on PanelTest's SPanl1 is gone after the time runs out.
    EXPECT_FALSE(instance.Find("PanelTest", "SPanl1")->HasTimer("hh")) << "stopped for good";
  });
}

TEST_F(TestWindowScoreTest, TheSendingWindowCountsAHundredStepsCutNotRounded) {
  Run([&](StartedPlugin& plugin) {
    StartedInstance instance(plugin, Fixed());
    instance.Start(SampleTestBytes());
    TestWindow* window = instance.Window();
    ASSERT_NE(window->Exam(), nullptr);
    window->SetSendingProgress(50);  // nothing to move yet
    // BeginSending creates a busy window of 100 steps that reads "Sending file...".
    window->BeginSending();
    BusyWindow* busy = window->SendingBusy();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->IsShown());
    EXPECT_EQ(busy->StepCount(), 100);
    ASSERT_NE(busy->GetWindow(), nullptr);
    EXPECT_EQ(busy->GetWindow()->Find("Text")->Text(), "Sending file...");
    // The percent is cut to a whole step and held to 0..100: 42.5 gives 42, 99.9 gives 99, 250
    // gives 100 and -3 gives 0.
    const std::pair<double, int> steps[] = {{0.4, 0},   {42.5, 42}, {99.9, 99},
                                            {100, 100}, {250, 100}, {-3, 0}};
    for (const auto& [percent, step] : steps) {
      window->SetSendingProgress(percent);
      EXPECT_EQ(busy->Position(), step) << percent;
    }
    window->SetSendingProgress(63.7);
    StartedInstance::SnapshotOf(busy->GetWindow(), "sending");

    // Score and Exit while the results are on their way do nothing.
    win32::testing::ScriptMessageBoxAnswers({IDYES, IDYES});
    TestWindow::OnScore(instance.Toolkit());
    ASSERT_TRUE(instance.Click("PanelTest", "PButScore"));
    TestWindow::OnExit(instance.Toolkit());
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    EXPECT_FALSE(window->Exam()->HasResults());

    // EndSending removes the busy window. A second EndSending, or a progress update afterwards,
    // finds nothing to move.
    window->EndSending();
    EXPECT_EQ(window->SendingBusy(), nullptr);
    window->EndSending();
    window->SetSendingProgress(10);
  });
}

// ---- The scores page --------------------------------------------------------------

struct ScoresCase {
  // Each case gives a label, the questionpoints value, the letters to choose and the expected text
  // of each scores-page area.
  const char* what;
  const char* questionPoints;
  std::vector<std::pair<const char*, const char*>> choices;
  std::vector<std::pair<const char*, std::string>> areas;
};

TEST_F(TestWindowScoreTest, TheScoresPageCountsItemsAndPoints) {
  // With one of 15 questions right, 1/15 shows as 7%. With points, two right answers are worth 2
  // of 23 points, shown as "9%". Three choices are made, and the page counts two of them right.
  const ScoresCase cases[] = {
      {"one right, without question points",
       "no",
       {{"Q1 wheel", "C"}},
       {{"TArea7", "1 item"},
        {"TArea8", "14 items"},
        {"TArea10", "15 items"},
        {"TArea11", "7%"},
        {"TArea9", "00:01 min."},
        {"TAreaPtsCorrect", ""},
        {"TAreaPtsIncorrect", ""},
        {"TAreaPtsTotal", ""},
        {"TAreaPercent", ""}}},
      {"two right, with question points",
       "yes",
       {{"Q1 wheel", "C"}, {"Q6 picture", "A"}, {"Q8 pool b", "C"}},
       {{"TArea7", "2 items"},
        {"TArea8", "13 items"},
        {"TArea10", "15 items"},
        {"TArea11", "2/15"},
        {"TAreaPtsCorrect", "2 pts"},
        {"TAreaPtsIncorrect", "21 pts"},
        {"TAreaPtsTotal", "23 pts"},
        {"TAreaPercent", "2/23 pts    9%"}}},
  };
  for (const ScoresCase& c : cases) {
    SCOPED_TRACE(c.what);
    Run([&](StartedPlugin& plugin) {
      StartedInstance instance(plugin, Fixed({{"questionpoints", c.questionPoints}}));
      instance.Start(SampleTestBytes());
      ExamSession* exam = instance.Window()->Exam();
      ASSERT_NE(exam, nullptr);
      for (const auto& [name, letter] : c.choices) Choose(*exam, name, letter);
      win32::testing::ScriptMessageBoxAnswers({IDYES});
      // OnScore is called directly, and the scripted Yes answers the incomplete-test question.
      TestWindow::OnScore(instance.Toolkit());
      ASSERT_TRUE(instance.Shown("PanelScores"));
      for (const auto& [area, text] : c.areas) EXPECT_EQ(instance.TextOf("PanelScores", area), text) << area;
    });
  }
}

// ---- Without the scores page, Done and the finish page -----------------------------

struct FinishCase {
  const char* what;
  const char* doneUrl;
  bool goes;  // the browser is sent to the address
};

TEST_F(TestWindowScoreTest, WithoutScoresTheTestStillPostsThenGoesOnOrFinishes) {
  // Each case pairs a done address with whether the browser should be sent there.
  const FinishCase cases[] = {
      {"no done address", "", false},
      {"relative", "next.html?step=2", true},
      {"https", "https://example.org/done", true},
      {"script", "javascript:alert(1)", false},
      {"script hidden by a tab", "java\tscript:alert(1)", false},
      {"another scheme", "ftp://example.org/done", false},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.what);
    Run([&](StartedPlugin& plugin) {
      TestHttpServer server({Ok()});
      // With displayscores set to no, scoring still posts once but skips the scores page.
      StartedInstance instance(plugin, Aimed(server, {{"displayscores", "no"}, {"doneurl", c.doneUrl}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ASSERT_NE(window->Exam(), nullptr);
      win32::testing::ScriptMessageBoxAnswers({IDYES});
      TestWindow::OnScore(instance.Toolkit());
      const std::string log = testing::ReadBytes(shell::LogFilePath());
      EXPECT_EQ(server.Requests().size(), 1u) << "posted without the scores page";
      EXPECT_FALSE(instance.Shown("PanelScores"));
      const std::vector<std::string> sent = SelfRequests(plugin);
      // An accepted address is sent unchanged as one _self request, and no finish page is made.
      if (c.goes) {
        EXPECT_EQ(sent, std::vector<std::string>{c.doneUrl});
        EXPECT_EQ(window->ErrorView(), nullptr);
        return;
      }
      EXPECT_TRUE(sent.empty());
      if (*c.doneUrl != '\0') {
        // The address as the page gave it, its control characters made
        // harmless.
        std::string shown = c.doneUrl;
        // A tab becomes '?', so "java\tscript:alert(1)" is logged as "java?script:alert(1)" and no
        // raw tab reaches the log.
        for (char& ch : shown) ch = ch == '\t' ? '?' : ch;
        EXPECT_NE(log.find("The done address was refused: " + shown), std::string::npos) << log;
        EXPECT_EQ(log.find('\t'), std::string::npos) << "no page text forges the log's lines";
      }
      // The finish page: no title, no return.
      ASSERT_NE(window->ErrorView(), nullptr);
      EXPECT_TRUE(instance.Shown("PanelError"));
      EXPECT_FALSE(instance.Find("PanelError", "PButReturn")->IsVisible());
      // The finish page's title area holds a single space, and Return is hidden.
      EXPECT_EQ(instance.TextOf("PanelError", "TAreaTitle1"), " ");
      if (*c.doneUrl == '\0') instance.Snapshot("finished");
    });
  }
}

TEST_F(TestWindowScoreTest, DoneOnTheScoresPageGoesToTheDoneAddress) {
  Run([&](StartedPlugin& plugin) {
    // The done address is kept until the student leaves the scores page.
    StartedInstance instance(plugin, Fixed({{"doneurl", "/courses/next.html"}}));
    instance.Start(SampleTestBytes());
    win32::testing::ScriptMessageBoxAnswers({IDYES});
    TestWindow::OnScore(instance.Toolkit());
    ASSERT_TRUE(instance.Shown("PanelScores"));
    // Scoring alone sends nothing; the address goes out only when Done is clicked.
    EXPECT_TRUE(SelfRequests(plugin).empty());
    ASSERT_TRUE(instance.Click("PanelScores", "PButDone"));
    EXPECT_EQ(SelfRequests(plugin), std::vector<std::string>{"/courses/next.html"});
  });
}

TEST(DoneUrlTest, OnlyPageAddressesWebAddressesAndThePluginsOwnFilesPass) {
  // This is the plug-in directory against which file addresses are judged.
  const std::string home = "/opt/plugin";
  // Relative page addresses and http or https in any case pass. File addresses pass only inside
  // the plug-in directory, with an empty host or localhost, and never for the directory itself.
  // Dot-dot segments, even percent-encoded, are refused, as are sibling folders sharing the prefix
  // and %00. Other schemes, a leading space, an embedded newline, protocol-relative, UNC and drive
  // paths, and the empty string are all refused.
  const std::pair<const char*, bool> cases[] = {
      {"next.html", true},
      {"../up/next.html?x=1#top", true},
      {"/root/next.html", true},
      {"?again", true},
      {"http://example.org/done", true},
      {"HTTPS://example.org/done", true},
      {"file:///opt/plugin/done.html", true},
      {"file://localhost/opt/plugin/sub/done.html", true},
      {"file:/opt/plugin/done.html", true},
      {"file:///opt/plugin/", false},
      {"file:///opt/plugin/../secret.html", false},
      {"file:///opt/plugin/%2e%2e/secret.html", false},
      {"file:///opt/plugin-other/done.html", false},
      {"file:///etc/passwd", false},
      {"file://server/opt/plugin/done.html", false},
      {"file:///opt/plugin/done%00.html", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" javascript:alert(1)", false},
      {"java\nscript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"vbscript:msgbox", false},
      {"//evil.example/next.html", false},
      {"\\\\server\\share", false},
      {"c:\\windows\\win.ini", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(IsAllowedDoneUrl(url, home), allowed) << url;
  // With no plug-in directory, no file address passes.
  EXPECT_FALSE(IsAllowedDoneUrl("file:///opt/plugin/done.html", "")) << "no plug-in directory";
}

// ---- Check, Regenerate -------------------------------------------------------------

struct CheckCase {
  // Each case gives the mode, the letter chosen, the expected box text and whether the question
  // stays scored after Check.
  const char* mode;
  const char* letter;
  const char* box;
  bool staysScored;
};

TEST_F(TestWindowScoreTest, CheckTellsTheResultAndPreviewLeavesTheQuestionOpen) {
  const CheckCase cases[] = {
      {"tutorial", "C", "Your answer is correct.", true},
      {"tutorial", "A", "Sorry, your answer is incorrect.", true},
      {"preview", "C", "Your answer is correct.", false},
      {"preview", "B", "Sorry, your answer is incorrect.", false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.letter);
    Run([&](StartedPlugin& plugin) {
      StartedInstance instance(plugin, Fixed({{"mode", c.mode}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ExamSession* exam = window->Exam();
      ASSERT_NE(exam, nullptr);
      const int n = PositionOf(*exam, "Q1 wheel");
      ASSERT_GT(n, 0);
      // The question is shown and the counter updated, so that the tutorial's Check button is
      // visible before it is clicked.
      window->ShowQuestion(n, false);
      Choose(*exam, "Q1 wheel", c.letter);
      window->UpdateCounter();
      ASSERT_TRUE(instance.Click("PanelTest", "PButCheck"));
      // Exactly one box reports the result. The question stays current, and the test as a whole is
      // not scored.
      EXPECT_EQ(BoxesSaying(c.box), 1);
      EXPECT_EQ(win32::testing::MessageBoxCalls().size(), 1u);
      // Tutorial keeps the question scored; preview opens it again.
      EXPECT_EQ(exam->IsScoredAt(n), c.staysScored);
      EXPECT_EQ(exam->GetCurrentQuestion(), n);
      EXPECT_FALSE(exam->HasResults()) << "one answer checked, the test not scored";
      // In tutorial mode the navigation returns after a check. In preview, Check stays available.
      if (std::string(c.mode) == "tutorial") {
        // Checked: the navigation comes back, Check goes.
        EXPECT_FALSE(instance.Find("PanelTest", "PButCheck")->IsVisible());
        EXPECT_TRUE(instance.Find("PanelTest", "PButNext")->IsVisible());
      } else {
        EXPECT_TRUE(instance.Find("PanelTest", "PButCheck")->IsVisible());
      }
    });
  }
}

TEST_F(TestWindowScoreTest, RegenerateOpensTheQuestionAgain) {
  Run([&](StartedPlugin& plugin) {
    StartedInstance instance(plugin, Fixed({{"mode", "preview"}}));
    instance.Start(SampleTestBytes());
    TestWindow* window = instance.Window();
    ExamSession* exam = window->Exam();
    ASSERT_NE(exam, nullptr);
    const int n = exam->GetCurrentQuestion();
    // The question is scored first, so that Regenerate has something to open again.
    exam->ScoreQuestion(n);
    ASSERT_TRUE(exam->IsScoredAt(n));
    TestWindow::OnRegenerate(instance.Toolkit());
    EXPECT_FALSE(exam->IsScoredAt(n));
    EXPECT_EQ(exam->GetCurrentQuestion(), n);
    // Prepared again once: one mark, not the old one kept beside it.
    const std::string identity = exam->GetIdentityText(n).SystemText();
    // find and rfind agree only when "#regened" occurs at most once, so a second mark beside an
    // old one would fail this check.
    EXPECT_EQ(identity.find("#regened"), identity.rfind("#regened")) << identity;
  });
}

// ---- Review -----------------------------------------------------------------------

// The sample answered (Q1 right) and scored, as a test is stored after
// scoring; made inside the started plug-in, whose engines read it.
std::string ScoredSampleBytes() {
  // The sample is opened from memory, Q1 is answered with C, and GetResultsText is called so the
  // stored test carries results.
  const std::string sample = SampleTestBytes();
  store::testing::MemoryFile file;
  file.bytes.assign(sample.begin(), sample.end());
  {
    CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
    {
      // The session has no page area. It ends inside the block, before the document is saved and
      // closed back into the memory file.
      ExamSession session(nullptr, document);
      session.SetScrambleQuestions(false);
      session.Begin();
      Choose(session, "Q1 wheel", "C");
      session.GetResultsText();
    }
    EXPECT_TRUE(document->SaveDocument());
    document->Close();
  }
  return std::string(file.bytes.begin(), file.bytes.end());
}

TEST_F(TestWindowScoreTest, AScoredTestOpensInReview) {
  for (const bool printTest : {false, true}) {
    SCOPED_TRACE(printTest);
    Run([&](StartedPlugin& plugin) {
      // The test under test is one that was scored earlier, so the plug-in should open it straight
      // into review.
      const std::string scored = ScoredSampleBytes();
      StartedInstance instance(plugin, Fixed({{"printtest", printTest ? "yes" : "no"}}));
      instance.Start(scored);
      TestWindow* window = instance.Window();
      ExamSession* exam = window->Exam();
      ASSERT_NE(exam, nullptr);
      EXPECT_TRUE(exam->HasResults());
      EXPECT_TRUE(window->IsReviewing());
      // Review runs on PanelReplay's SPanl1 from question 1, with no timer and no boxes. The Print
      // button follows the printtest option.
      EXPECT_EQ(exam->GetPageArea(), instance.Find("PanelReplay", "SPanl1"));
      EXPECT_EQ(exam->GetCurrentQuestion(), 1);
      EXPECT_TRUE(instance.Shown("PanelReplay"));
      EXPECT_FALSE(instance.Shown("PanelTest"));
      EXPECT_FALSE(instance.Shown("PanelScores"));
      EXPECT_EQ(instance.Find("PanelReplay", "PButPrint")->IsVisible(), printTest);
      EXPECT_FALSE(window->TimerRunning()) << "a review has no time limit";
      EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    });
  }
}

TEST_F(TestWindowScoreTest, ReviewFollowsTheOriginalOrDeliveredOutline) {
  for (const bool original : {false, true}) {
    SCOPED_TRACE(original);
    Run([&](StartedPlugin& plugin) {
      // The originalorder option decides which outline the review follows.
      StartedInstance instance(plugin, Fixed({{"originalorder", original ? "yes" : "no"}}));
      instance.Start(SampleTestBytes());
      TestWindow* window = instance.Window();
      ExamSession* exam = window->Exam();
      ASSERT_NE(exam, nullptr);
      CArxCountedRef<model::MExam> test = exam->GetExam();
      ASSERT_TRUE(test.IsSet());
      // Whatever the test left current, the review takes its own outline.
      test->SetCurrentNode(nullptr);
      win32::testing::ScriptMessageBoxAnswers({IDYES});
      TestWindow::OnScore(instance.Toolkit());
      TestWindow::OnReview(instance.Toolkit());
      // With originalorder the review starts at the root node. Otherwise it starts at the start
      // node, falling back to the root when there is none.
      CArxCountedRef<model::MNode> expected = original ? test->GetRootNode() : test->GetStartNode();
      if (expected.IsNull()) expected = test->GetRootNode();
      EXPECT_EQ(test->GetCurrentNode().Get(), expected.Get());
      EXPECT_TRUE(window->IsReviewing());
      EXPECT_TRUE(instance.Shown("PanelReplay"));
      EXPECT_FALSE(instance.Shown("PanelScores"));
    });
  }
}

TEST_F(TestWindowScoreTest, DoneInReviewGoesOnlyToASafeAddress) {
  // A file beside the plug-in may be shown; any other local file not.
  const std::string home = std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string();
  // A relative page and a file inside the plug-in directory go through. A script address and a
  // file outside that directory are refused.
  const std::pair<std::string, bool> cases[] = {{"finished.html", true},
                                                {"javascript:void(0)", false},
                                                {"file://" + home + "/finished.html", true},
                                                {"file:///etc/passwd", false}};
  for (const auto& [address, goes] : cases) {
    const char* url = address.c_str();
    SCOPED_TRACE(url);
    Run([&](StartedPlugin& plugin) {
      const std::string scored = ScoredSampleBytes();
      StartedInstance instance(plugin, Fixed({{"doneurl", url}}));
      instance.Start(scored);
      ASSERT_TRUE(instance.Shown("PanelReplay"));
      ASSERT_TRUE(instance.Click("PanelReplay", "PButDone"));
      const std::string log = testing::ReadBytes(shell::LogFilePath());
      // An accepted address sends one _self request, and a refused one leaves "refused" in the
      // log. Either way the replay panel stays shown.
      EXPECT_EQ(SelfRequests(plugin).size(), goes ? 1u : 0u);
      EXPECT_EQ(log.find("refused") != std::string::npos, !goes) << log;
      EXPECT_TRUE(instance.Shown("PanelReplay"));
    });
  }
}

}  // namespace
}  // namespace npoveq::delivery
