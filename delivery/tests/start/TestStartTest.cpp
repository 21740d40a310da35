// The test start through the plug-in as the browser drives it: an instance
// made from page parameters, its window attached to a browser-like window,
// the file streamed in, the first paint. Each body runs in a process of its
// own. With NPOVEQ_DELIVERY_PNG naming a folder, the pictures of question
// 1, a second-kind document and the "not compatible" page are written
// there to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "delivery/AnswerField.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MLinkedText.h"
#include "model/MMemoryHolder.h"
#include "model/MQuizOptions.h"
#include "npapi/NPAPI.h"
#include "npapi/PlayScript.h"
#include "npapi/ScriptPlayer.h"
#include "richtext/core/Engine.h"
#include "shell/DataBuffer.h"
#include "shell/PluginInstance.h"
#include "store/testing/MemoryStore.h"
#include "support/BrowserWindowFixture.h"
#include "toolkit/Events.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;
using shell::testing::StartedPlugin;

// Binary mode keeps the bytes as they are; the iterator pair copies the whole file into one
// string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample store lives in the folder that NPOVEQ_SAMPLE_FORMS_DIR names when the tests are
// compiled.
std::string SampleBytes() { return ReadFile(fs::path(NPOVEQ_SAMPLE_FORMS_DIR) / "store.tst"); }

// Every message goes to DefWindowProcW, so the browser-like window has no behaviour beyond a plain
// window.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

using Page = std::vector<std::pair<std::string, std::string>>;

// One instance of the started plug-in on a browser-like window.
class Instance {
 public:
  // New makes the instance from the page pairs first. Only then is the browser window made and
  // handed to setwindow at 640 by 480, the order a browser follows.
  Instance(StartedPlugin& plugin, const Page& page) : plugin(plugin) {
    for (const auto& [name, value] : page) {
      names.push_back(name.c_str());
      values.push_back(value.c_str());
    }
    EXPECT_EQ(plugin.New(record, names, values), NPERR_NO_ERROR);
    browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    NPWindow window{};
    window.window = browser;
    window.width = 640;
    window.height = 480;
    // NPRect runs top, left, bottom, right, so {0, 0, 480, 640} clips to the whole 640-wide,
    // 480-high window.
    window.clipRect = NPRect{0, 0, 480, 640};
    window.type = NPWindowTypeWindow;
    EXPECT_EQ(plugin.funcs.setwindow(&record, &window), NPERR_NO_ERROR);
  }
  ~Instance() {
    // The instance is destroyed before its host window, the reverse of how they were made.
    plugin.funcs.destroy(&record, nullptr);
    DestroyWindow(browser);
  }

  shell::PluginInstance* Get() {
    // pdata is read as a PluginInstanceBase and only then cast down to the instance type.
    return static_cast<shell::PluginInstance*>(static_cast<shell::PluginInstanceBase*>(record.pdata));
  }
  // dynamic_cast gives null when the instance's window is not a TestWindow, which the tests check
  // before using it.
  TestWindow* Window() { return dynamic_cast<TestWindow*>(Get()->Window()); }

  /// Streams the bytes as the file at url, block by block, and ends the
  /// stream (which asks the window to start).
  void Stream(const std::string& url, const std::string& bytes, const char* mime = "application/x-tst-file") {
    NPStream stream{};
    stream.url = url.c_str();
    stream.end = static_cast<uint32>(bytes.size());
    uint16 type = NP_NORMAL;
    ASSERT_EQ(plugin.funcs.newstream(&record, const_cast<char*>(mime), &stream, 0, &type), NPERR_NO_ERROR);
    // Bytes go in blocks of 8192 with the offset of each block; 20000 bytes are written as 8192,
    // 8192 and 3616. Each write must report its whole block as taken.
    for (std::size_t at = 0; at < bytes.size(); at += 8192) {
      const std::size_t length = std::min<std::size_t>(8192, bytes.size() - at);
      ASSERT_EQ(plugin.funcs.write(&record, &stream, static_cast<int32>(at), static_cast<int32>(length),
                                   const_cast<char*>(bytes.data() + at)),
                static_cast<int32>(length));
    }
    ASSERT_EQ(plugin.funcs.destroystream(&record, &stream, NPRES_DONE), NPERR_NO_ERROR);
  }

  void Paint() {
    // UpdateWindow sends the paint at once for the invalidated window, so the paint has been
    // handled when Paint returns.
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
  }

  toolkit::Window* Toolkit() { return Window()->ToolkitWindow(); }
  // The panel is looked up first and the widget within it second; a missing toolkit window, panel
  // or widget gives null.
  toolkit::Widget* Find(const char* panel, const char* name) {
    toolkit::Widget* p = Toolkit() != nullptr ? Toolkit()->Find(panel) : nullptr;
    return p != nullptr ? p->Find(name) : nullptr;
  }

  /// Writes the toolkit window as name.png into NPOVEQ_DELIVERY_PNG (when
  /// set).
  void Snapshot(const std::string& name) {
    const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
    // With the variable unset, nothing is written and nothing is checked.
    if (folder == nullptr) return;
    EXPECT_TRUE(toolkit::testing::SnapshotWindow(Toolkit(), (fs::path(folder) / (name + ".png")).string()));
  }

  StartedPlugin& plugin;
  // Identifies this instance in every plug-in call; Get reads the instance from its pdata.
  NPP_t record{};
  HWND browser = nullptr;
  // Entry i here and entry i in values form one page pair, in the order the page listed them.
  std::vector<const char*> names;
  std::vector<const char*> values;
};

class TestStartTest : public shell::testing::BrowserWindowFixture {
 protected:
  TestStartTest() : BrowserWindowFixture("test-start-") {}
  // The body runs inside RunWithPlugin with BrowserProc, after InstallTestWindowFactory, so the
  // instances it makes get a TestWindow.
  void Run(const std::function<void(StartedPlugin&)>& body) {
    RunWithPlugin(BrowserProc, [&](StartedPlugin& plugin) {
      InstallTestWindowFactory();
      body(plugin);
    });
  }
};

std::string Text(const shell::UnicodeString& text) { return text.SystemText(); }

// Counts the recorded message boxes whose text contains text. Each char is widened to one UTF-16
// unit, which matches only for ASCII text.
int BoxesSaying(const char* text) {
  int count = 0;
  for (const auto& box : win32::testing::MessageBoxCalls()) {
    count += box.text.find(std::u16string(text, text + std::strlen(text))) != std::u16string::npos;
  }
  return count;
}

// The start needs both the whole file and a paint. After Stream alone StartTest answers false and
// there is no exam; after Paint the exam sits at question 1 with the page's title and user id, and
// the timer runs.
TEST_F(TestStartTest, TheSampleStartsAtTheFirstPaintWithQuestionOneAndTheTimer) {
  Run([&](StartedPlugin& plugin) {
    Instance instance(plugin, {{"src", "sample.tst"}, {"testtitle", "Sample test"}, {"userid", "student"}});
    TestWindow* window = instance.Window();
    ASSERT_NE(window, nullptr) << "the delivery's window is made for the instance";
    instance.Stream("http://h/tests/sample.tst", SampleBytes());
    EXPECT_EQ(window->Exam(), nullptr) << "not shown yet: the start waits for the first paint";
    EXPECT_FALSE(window->StartTest());
    instance.Paint();
    ExamSession* exam = window->Exam();
    ASSERT_NE(exam, nullptr);
    EXPECT_EQ(exam->GetCurrentQuestion(), 1);
    EXPECT_EQ(Text(exam->GetTitle()), "Sample test");
    EXPECT_EQ(Text(exam->GetUserId()), "student");
    EXPECT_TRUE(window->TimerRunning());
    EXPECT_EQ(window->ErrorView(), nullptr);
    EXPECT_EQ(window->DocumentPage(), nullptr);
    // The built-in colours.
    EXPECT_EQ(window->AnswerColor(), 0x00FF00FFu);
    EXPECT_EQ(window->ButtonColor(), 0x4272A2FFu);
    // A second call answers true and starts nothing again.
    EXPECT_TRUE(window->StartTest());
    EXPECT_EQ(window->Exam(), exam);
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    instance.Snapshot("question-1");
  });
}

// The order is reversed here. A paint with no bytes gives false and no exam, and a StartTest call
// after the stream ends still starts the exam, so the early refusal is not kept.
TEST_F(TestStartTest, AWindowPaintedBeforeTheTestArrivesStartsItOnceItHasArrived) {
  Run([&](StartedPlugin& plugin) {
    Instance instance(plugin, {{"src", "sample.tst"}});
    TestWindow* window = instance.Window();
    ASSERT_NE(window, nullptr);
    instance.Paint();
    EXPECT_FALSE(window->StartTest()) << "shown, but nothing has arrived: not ready yet";
    EXPECT_EQ(window->Exam(), nullptr);
    instance.Stream("http://h/tests/sample.tst", SampleBytes());
    window->StartTest();
    ASSERT_NE(window->Exam(), nullptr) << "the early call was not taken for the start";
    EXPECT_EQ(window->Exam()->GetCurrentQuestion(), 1);
  });
}

TEST_F(TestStartTest, HiddenTrueStartsBeforeAnyPaint) {
  // Hidden "true" in any case starts the exam when the stream ends, with no paint, and the
  // instance already counts as shown. "yes" is not hidden, so without a paint nothing starts.
  for (const char* hidden : {"TRUE", "true", "True"}) {
    SCOPED_TRACE(hidden);
    Run([&](StartedPlugin& plugin) {
      Instance instance(plugin, {{"hidden", hidden}});
      instance.Stream("http://h/tests/sample.tst", SampleBytes());
      EXPECT_TRUE(instance.Get()->IsShown());
      EXPECT_NE(instance.Window()->Exam(), nullptr) << "started when the stream ended";
    });
  }
  Run([&](StartedPlugin& plugin) {
    Instance instance(plugin, {{"hidden", "yes"}});
    instance.Stream("http://h/tests/sample.tst", SampleBytes());
    EXPECT_EQ(instance.Window()->Exam(), nullptr) << "only \"true\" means hidden";
  });
}

// What a page makes of the window and the exam.
struct PageCase {
  // Names the case for SCOPED_TRACE; page goes to the instance, and check sees the window and exam
  // once they have started.
  const char* what;
  Page page;
  std::function<void(Instance&, TestWindow&, ExamSession&)> check;
};

TEST_F(TestStartTest, PageParametersReachTheWindowAndTheExam) {
  // Hands out the exam's quiz options by reference; the case lambdas that use it capture it by
  // reference.
  auto options = [](ExamSession& exam) -> model::MQuizOptions& { return *exam.GetOptions(); };
  // Worked values from the rows below: testtime "90" minutes reads "01:30" and "abc" gives the
  // empty text. A questionpool of 70000 comes back as 32767. Mode names match in any case,
  // "Preview" giving 16 and "TUTORIAL" giving 1, while the unknown "exam" gives 0. A short colour
  // "#12" reads its absent pairs as 00, giving 0x120000FF.
  const PageCase cases[] = {
      {"defaults",
       {},
       [](Instance&, TestWindow& w, ExamSession&) {
         EXPECT_TRUE(w.DisplayScores());
         EXPECT_FALSE(w.Review());
         EXPECT_TRUE(w.CorrectAnswer());
         EXPECT_TRUE(w.StudentAnswer());
         EXPECT_FALSE(w.OriginalOrder());
         EXPECT_FALSE(w.Explanations());
       }},
      {"yes and no",
       {{"displayscores", "no"},
        {"review", "YES"},
        {"printtest", "yes"},
        {"instprint", "Yes"},
        {"correctanswer", "false"},
        {"studentanswer", "no"},
        {"originalorder", "yes"},
        {"explanations", "yes"}},
       [](Instance&, TestWindow& w, ExamSession&) {
         EXPECT_FALSE(w.DisplayScores());
         EXPECT_TRUE(w.Review());
         EXPECT_TRUE(w.PrintTestFlag());
         EXPECT_TRUE(w.InstPrint());
         EXPECT_FALSE(w.CorrectAnswer());
         EXPECT_FALSE(w.StudentAnswer());
         EXPECT_TRUE(w.OriginalOrder());
         EXPECT_TRUE(w.Explanations());
       }},
      {"empty yes/no values keep the defaults",
       {{"displayscores", ""}, {"review", ""}},
       [](Instance&, TestWindow& w, ExamSession&) {
         EXPECT_TRUE(w.DisplayScores());
         EXPECT_FALSE(w.Review());
       }},
      {"colours with # and either case",
       {{"answercolor", "#ff0000"}, {"buttoncolor", "#0000FF"}},
       [](Instance&, TestWindow& w, ExamSession&) {
         // A leading '#' and hex digits in either case are taken, and the fourth byte stays FF.
         EXPECT_EQ(w.AnswerColor(), 0xFF0000FFu);
         EXPECT_EQ(w.ButtonColor(), 0x0000FFFFu);
       }},
      {"a short colour reads missing pairs as 0",
       {{"answercolor", "#12"}},
       [](Instance&, TestWindow& w, ExamSession&) { EXPECT_EQ(w.AnswerColor(), 0x120000FFu); }},
      {"title from src, one dot",
       {{"src", "http://host/tests/quiz.tst"}},
       [](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(e.GetTitle()), "quiz"); }},
      {"title from src, two dots",
       {{"src", "http://host/tests/unit.2.tst"}},
       [](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(e.GetTitle()), "unit.2"); }},
      {"title from src, no dot",
       {{"src", "http://host/tests/final"}},
       [](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(e.GetTitle()), "final"); }},
      {"testtitle before src",
       {{"src", "http://host/tests/final.tst"}, {"testtitle", "Midterm"}},
       [](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(e.GetTitle()), "Midterm"); }},
      {"testtime that is no number",
       {{"testtime", "abc"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(options(e).GetTestTime()), ""); }},
      {"testtime in minutes",
       {{"testtime", "90"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(Text(options(e).GetTestTime()), "01:30"); }},
      {"questionpool",
       {{"questionpool", "12"}},
       [&](Instance&, TestWindow&, ExamSession& e) {
         // The pool also sets how many questions the exam has.
         EXPECT_EQ(options(e).GetQuestionPool(), 12);
         EXPECT_EQ(e.GetQuestionCount(), 12);
       }},
      {"questionpool beyond 16 bits",
       {{"questionpool", "70000"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(options(e).GetQuestionPool(), 32767); }},
      {"mode without case",
       {{"mode", "Preview"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(options(e).GetMode(), 16); }},
      {"mode tutorial",
       {{"mode", "TUTORIAL"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(options(e).GetMode(), 1); }},
      {"unknown mode",
       {{"mode", "exam"}},
       [&](Instance&, TestWindow&, ExamSession& e) { EXPECT_EQ(options(e).GetMode(), 0); }},
      {"rooturl",
       {{"rooturl", "http://server/results/"}},
       [](Instance& i, TestWindow&, ExamSession&) {
         // The base URL only has to contain the rooturl, not equal it.
         EXPECT_NE(std::string(i.Get()->BaseUrl()).find("http://server/results/"), std::string::npos)
             << i.Get()->BaseUrl();
       }},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new plug-in through Run, and the sample is streamed and painted before the
    // check runs.
    Run([&](StartedPlugin& plugin) {
      Instance instance(plugin, c.page);
      instance.Stream("http://h/tests/sample.tst", SampleBytes());
      instance.Paint();
      ASSERT_NE(instance.Window()->Exam(), nullptr);
      c.check(instance, *instance.Window(), *instance.Window()->Exam());
    });
  }
}

// The sample's store with its file type replaced.
std::string WithFileType(std::uint32_t type) {
  std::string bytes = SampleBytes();
  // The first four bytes are overwritten with type, most significant byte first, so 0x12345678
  // gives the bytes 12 34 56 78.
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(type >> (24 - 8 * i));
  return bytes;
}

TEST_F(TestStartTest, AFileThatCannotBeReadGetsItsMessagePage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* snapshot;
  };
  // Four stores that cannot be read: a foreign file type, a type value labelled newer, and the
  // sample cut after 200 and after 20000 bytes. Each must end with no exam, a message page,
  // StartTest true and no message box; only the first is photographed.
  const Case cases[] = {
      {"another kind of file", WithFileType(0x12345678), "not-compatible"},
      {"a newer version", WithFileType(0x4F56000C), nullptr},
      {"a store cut in its header", SampleBytes().substr(0, 200), nullptr},
      {"a store cut to half", SampleBytes().substr(0, 20000), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run([&](StartedPlugin& plugin) {
      Instance instance(plugin, {});
      instance.Stream("http://h/tests/sample.tst", c.bytes);
      TestWindow* window = instance.Window();
      instance.Paint();
      EXPECT_EQ(window->Exam(), nullptr);
      EXPECT_NE(window->ErrorView(), nullptr) << "a message page";
      EXPECT_TRUE(window->StartTest()) << "a message page is shown";
      EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
      if (c.snapshot) instance.Snapshot(c.snapshot);
    });
  }
}

// The sample saved with its options record's stamps set.
std::string WithStamps(std::int32_t stamps) {
  const std::string sample = SampleBytes();
  store::testing::MemoryFile file;
  file.bytes.assign(sample.begin(), sample.end());
  {
    // The sample is opened writable from a memory file, its quiz-options flags are ORed with
    // stamps, and it is saved and closed. The inner scope drops the document before the saved
    // bytes are read back.
    CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
    CArxCountedRef<model::MProblemSet> exam = document->GetExam();
    EXPECT_TRUE(exam.IsSet());
    if (exam.IsSet()) {
      CArxCountedRef<model::MQuizOptions> options = static_cast<model::MExam*>(exam.Get())->GetQuizOptions();
      options->SetFlags(options->GetFlags() | stamps);
    }
    exam.Release();
    EXPECT_TRUE(document->SaveDocument());
    document->Close();
  }
  return std::string(file.bytes.begin(), file.bytes.end());
}

TEST_F(TestStartTest, AnExamInProgressIsRefusedOnceAndRemembered) {
  // A store stamped as started is refused with one "Access denied" box and with neither an exam
  // nor a message page. Later paints and StartTest calls answer false and raise no second box.
  Run([&](StartedPlugin& plugin) {
    const std::string started = WithStamps(model::MQuizOptions::kStartedFlag);
    Instance instance(plugin, {});
    instance.Stream("http://h/tests/sample.tst", started);
    instance.Paint();
    TestWindow* window = instance.Window();
    EXPECT_EQ(window->Exam(), nullptr);
    EXPECT_EQ(window->ErrorView(), nullptr);
    EXPECT_EQ(BoxesSaying("Access denied: exam already in progress."), 1);
    // The shell asks again at every paint: no second box, no second start.
    instance.Paint();
    EXPECT_FALSE(window->StartTest());
    EXPECT_FALSE(window->StartTest());
    EXPECT_EQ(BoxesSaying("Access denied: exam already in progress."), 1);
    EXPECT_EQ(window->Exam(), nullptr);
  });
}

TEST_F(TestStartTest, ClosingTheWindowStopsTheTestForGood) {
  // A close event sent to the toolkit window ends the exam and stops the timer for good: neither a
  // later paint nor a StartTest call brings either back.
  Run([&](StartedPlugin& plugin) {
    Instance instance(plugin, {});
    instance.Stream("http://h/tests/sample.tst", SampleBytes());
    instance.Paint();
    TestWindow* window = instance.Window();
    ASSERT_NE(window->Exam(), nullptr);
    instance.Toolkit()->Send(toolkit::kEventClose, 0);
    EXPECT_EQ(window->Exam(), nullptr);
    EXPECT_TRUE(window->TimerStopped());
    EXPECT_FALSE(window->TimerRunning());
    // Later paints do not start the test again.
    instance.Paint();
    window->StartTest();
    EXPECT_EQ(window->Exam(), nullptr);
    EXPECT_FALSE(window->TimerRunning());
  });
}

// A second-kind document in the native format, made by the text engine.
std::string SecondKindDocument(const char* text) {
  CArxCountedRef<model::MFormattedText> made(new model::MLinkedText(CArxCountedRef<model::MFormattedText>()));
  made->RemoveReference();
  made->SetText(shell::UnicodeString(text));
  // Exported in the native kind with fields kept. A null or empty export gives the empty string,
  // which the test asserts against.
  CArxCountedRef<model::MMemoryHolder> bytes = made->Export(model::kNativeKind, model::kKeepFieldsMode);
  if (bytes.IsNull() || bytes->GetSize() <= 0) return {};
  // The memory stays locked while its bytes are copied out.
  richtext::MemoryLock lock(bytes->GetMemory());
  const char* data = lock.As<const char>();
  return std::string(data, data + bytes->GetSize());
}

TEST_F(TestStartTest, ASecondKindDocumentShowsInItsPanel) {
  // The iwk MIME type leads to a document page rather than an exam, and iwkwordwrap "no" turns
  // word wrap off. The panel must be shown, and StartTest answers true.
  Run([&](StartedPlugin& plugin) {
    const std::string document =
        SecondKindDocument("Reading for week 3.\rChapter one tells of a wheel that turns ninety times.");
    ASSERT_FALSE(document.empty());
    Instance instance(plugin, {{"iwkwordwrap", "no"}});
    instance.Stream("http://h/docs/reading.iwk", document, "application/x-iwk-file");
    instance.Paint();
    TestWindow* window = instance.Window();
    EXPECT_EQ(window->Exam(), nullptr);
    EXPECT_NE(window->DocumentPage(), nullptr);
    EXPECT_FALSE(window->IwkWordWrap());
    toolkit::Widget* panel = instance.Toolkit()->Find("PanelIWK");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsShown());
    // The view is laid out on the panel's page area, which it owns.
    DocumentView* view = window->DocumentPage();
    ASSERT_NE(view, nullptr);
    toolkit::Widget* area = panel->Find("SPanl1");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(view->GetPanel(), area);
    // Owner holds a void pointer, so the view is compared as its PageView base, whose address can
    // differ from the DocumentView address.
    EXPECT_EQ(area->Owner(), static_cast<void*>(static_cast<PageView*>(view)));
    EXPECT_TRUE(window->StartTest());
    instance.Snapshot("document");
  });
}

// The plain text of a formatted text, as UTF-16.
std::u16string PlainText(const TextRef& text) {
  // The export is read as little-endian UTF-16 pairs, so the bytes 78 00 2B 00 give u"x+". An odd
  // last byte is dropped, a leading FEFF mark is removed, and fewer than 2 bytes give the empty
  // text.
  std::u16string units;
  if (text.IsNull()) return units;
  CArxCountedRef<model::MMemoryHolder> holder = text->Export(model::kPlainTextKind, model::kKeepFieldsMode);
  if (holder.IsNull() || holder->GetSize() < 2) return units;
  richtext::MemoryLock lock(holder->GetMemory());
  const auto* bytes = lock.As<const std::uint8_t>();
  for (std::int32_t i = 0; i + 1 < holder->GetSize(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  if (!units.empty() && units[0] == 0xFEFF) units.erase(0, 1);
  return units;
}

TEST_F(TestStartTest, KeysTypedInTheStandInReachTheAnswerField) {
  Run([&](StartedPlugin& plugin) {
    Instance instance(plugin, {{"scramblequestions", "no"}});
    instance.Stream("http://h/tests/sample.tst", SampleBytes());
    instance.Paint();
    TestWindow* window = instance.Window();
    ExamSession* exam = window->Exam();
    ASSERT_NE(exam, nullptr);
    // The first question that takes its answer in the answer field.
    AnswerField* field = nullptr;
    // Questions are shown from 1 on until one of them has an answer field, or until they run out.
    for (int n = 1; n <= exam->GetQuestionCount() && field == nullptr; ++n) {
      window->ShowQuestion(n, true);
      field = window->GetAnswerField();
    }
    ASSERT_NE(field, nullptr) << "the sample has short answers";
    EXPECT_TRUE(window->LorimEventsEnabled()) << "the field may take input";
    // The script clicks the SPanlInput widget and then types "x+12".
    npapi::PlayScript script = npapi::ParsePlayScript("click SPanlInput\ntype \"x+12\"\n", "keys");
    ASSERT_TRUE(script.ok) << script.error;
    npapi::ScriptPlayer player("", nullptr);
    player.SetEmbedWindow(instance.browser);
    // The player drives the browser window set by SetEmbedWindow. Actions are numbered from 1, and
    // each must give at least one step whose first step succeeds.
    for (std::size_t i = 0; i < script.actions.size(); ++i) {
      std::vector<npapi::PlayStep> steps = player.Play(script.actions[i], static_cast<int>(i + 1));
      ASSERT_FALSE(steps.empty());
      EXPECT_TRUE(steps[0].ok) << steps[0].name << ": " << steps[0].detail;
    }
    // The typed text must be found in the field's document, read back as plain text.
    const std::u16string typed = PlainText(field->GetDocument());
    EXPECT_NE(typed.find(u"x+12"), std::u16string::npos) << std::string(typed.begin(), typed.end());
    instance.Snapshot("typed-answer");
  });
}

}  // namespace
}  // namespace npoveq::delivery
