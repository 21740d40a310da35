// The start of a test: from the received stream to question 1, a stored
// review, a print run, a message page or a second-kind document.
//
// Design notes.
//  1. The start runs its work once. A start that failed after the instance
//     was ready (the access box, a file without an exam) is remembered like
//     one that worked: the shell calls again at every paint, and must
//     neither see the box again nor make the buffer be unpacked twice.
//  2. The model is read inside one failure frame: a store damaged past its
//     header fails while its objects load, and shows the "not compatible"
//     page instead of unwinding into the browser.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/HighResolutionOutput.h"
#include "base/PathString.h"
#include "delivery/DisplayContext.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/StartParameters.h"
#include "delivery/TestWindow.h"
#include "equation/EquationEngine.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MLinkedText.h"
#include "model/MProblemSet.h"
#include "model/MQuizOptions.h"
#include "richtext/core/Engine.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/PageParameters.h"
#include "shell/PluginFieldProvider.h"
#include "shell/PluginInstance.h"
#include "shell/ReceivedTestTexts.h"
#include "store/ArxFailure.h"
#include "toolkit/Widget.h"
#include "window/TestWindowWidgets.h"

namespace npoveq::delivery {

namespace {

using model::CArxCountedRef;

// Version statuses returned by GetVersionStatus that StartTest handles specially. Any other status
// goes on to Open.
constexpr int kNotCompatible = 2;
constexpr int kOlderFormat = 3;
constexpr int kNewerVersion = 4;

constexpr char kPrintingPage[] = R"(<BR><BR><CENTER><font face="Arial" size="2">Printing...)";
constexpr char kPrintedPage[] =
    R"(<BR><BR><CENTER><font face="Arial" size="2">Your test has finished printing.)";
constexpr char kAccessDenied[] = "Access denied: exam already in progress.";

// The translator kind of the native rich-text format.
constexpr int16_t kNativeTextKind = 3;

}  // namespace

// Returns whether a test, document or error page is up. Answers true at once when a view already
// exists, and otherwise replays the stored result once the work has run.
bool TestWindow::StartTest() {
  if (examSession != nullptr || documentView != nullptr || errorView != nullptr) return true;
  if (startRan) return startResult;
  // This return and the one after the shown check do not set startRan, so a later paint tries
  // again.
  if (toolkitWindow == nullptr) return false;
  toolkit::Widget* mainPanel = toolkitWindow->Find("PanelMain");
  auto* instance = mainPanel != nullptr ? static_cast<shell::PluginInstance*>(mainPanel->Owner()) : nullptr;
  shell::PageParameters* parameters = instance != nullptr ? instance->Parameters() : nullptr;
  auto lookup = [parameters](const char* name) -> const char* {
    return parameters != nullptr ? parameters->Get(name) : "";
  };
  // A page that asks for a hidden start marks the instance shown once the document has arrived, so
  // the check below lets the start go on.
  if (instance != nullptr && instance->IsDocumentReceived() && IsHiddenStart(lookup("hidden"))) {
    instance->SetShown(true);
  }
  if (instance == nullptr || !instance->IsDocumentReceived() || !instance->IsShown()) return false;

  // From here on the work runs once, whatever comes of it.
  startRan = true;
  // Every exit after startRan stores its result here and repaints the window, so the next call
  // returns the same answer.
  auto finish = [this](bool result) {
    startResult = result;
    toolkitWindow->Update();
    return result;
  };
  shell::LoadProxySettings();
  shell::DataBuffer* buffers = instance->DataBuffers();
  shell::DataBuffer* testData = buffers != nullptr ? buffers->Find("test_data") : nullptr;
  shell::DataBuffer* iwkData = buffers != nullptr ? buffers->Find("iwk_data") : nullptr;
  // Without test data the start only shows the second-kind document, if one was sent. It counts as
  // done with true even when neither buffer exists.
  if (testData == nullptr) {
    if (iwkData != nullptr) {
      iwkWordWrap = ReadYesNo(lookup("iwkwordwrap"), iwkWordWrap);
      ShowSecondKindDocument(*iwkData);
    }
    return finish(true);
  }

  // The current member flags are copied in as defaults, read against the page parameters, and
  // copied back into the members.
  StartParameters flags;
  flags.displayScores = displayScores;
  flags.review = review;
  flags.printTest = printTest;
  flags.instPrint = instPrint;
  flags.correctAnswer = correctAnswer;
  flags.studentAnswer = studentAnswer;
  flags.originalOrder = originalOrder;
  flags.explanations = explanations;
  flags = ReadStartParameters(lookup, flags);
  displayScores = flags.displayScores;
  review = flags.review;
  printTest = flags.printTest;
  instPrint = flags.instPrint;
  correctAnswer = flags.correctAnswer;
  studentAnswer = flags.studentAnswer;
  originalOrder = flags.originalOrder;
  explanations = flags.explanations;
  if (!flags.rootUrl.empty()) instance->SetServerUrl(flags.rootUrl.c_str());
  buttonColor = ColorCodeOfText(flags.buttonColor.c_str());

  {
    // The connection is scoped so that it is destroyed before the theme images are filled. Images
    // are fetched over it only when LoadButtonImages reports failure.
    shell::HttpConnection connection(instance->StreamRouter(), instance);
    if (!LoadButtonImages(instance, connection)) {
      connection.FetchButtonImages();
      TakeFetchedButtonImages(instance);
    }
  }
  FillThemeButtonImages();
  InstallButtonProcs();

  auto notCompatible = [this, &finish] {
    ShowError(shell::kNotCompatibleText, "", false);
    return finish(false);
  };
  // A compressed buffer that fails to decompress gets the "not compatible" page, the same as a
  // store whose stream cannot be set.
  if (testData->IsCompressed() && !testData->Decompress()) return notCompatible();
  CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  // The file object is kept in a member, so the pointer handed to the database stays valid after
  // StartTest returns.
  testFile = std::make_unique<shell::DataBufferFileObject>(*testData);
  if (!document->GetDatabase()->SetStreamParameter(testFile.get())) return notCompatible();

  enum class Outcome { kOpened, kNotCompatible, kNewer, kNoExam, kInProgress };
  // The outcome starts as not compatible, so every early return in the frame that sets nothing,
  // such as status kNotCompatible or a failed Open, shows that page.
  Outcome outcome = Outcome::kNotCompatible;
  int version = 0;
  CArxCountedRef<model::MProblemSet> exam;
  // ArxCatch returns a nonzero code when a failure was raised inside. In that case the outcome is
  // forced to not compatible below, whatever it had been set to.
  const int16_t failure = store::ArxCatch([&] {
    version = document->GetVersionStatus();
    if (version == kNotCompatible) return;
    if (version == kNewerVersion) {
      outcome = Outcome::kNewer;
      return;
    }
    if (!document->Open(/*writable=*/true)) return;
    exam = document->GetExam();
    if (exam.IsNull()) {
      outcome = Outcome::kNoExam;
      return;
    }
    CArxCountedRef<model::MQuizOptions> options;
    if (exam->IsExam()) options = static_cast<model::MExam*>(exam.Get())->GetQuizOptions();
    const int32_t stamps = options.IsSet() ? options->GetFlags() : 0;
    // Started but not scored means another session holds the exam, so access is refused. Started
    // and scored, or not started, goes on.
    if ((stamps & model::MQuizOptions::kStartedFlag) != 0 &&
        (stamps & model::MQuizOptions::kScoredFlag) == 0) {
      outcome = Outcome::kInProgress;
      return;
    }
    // The second outline orders the questions; without one the root does.
    if (!originalOrder) exam->SetCurrentNode(exam->GetStartNode().Get());
    // Older-format stores get their equation symbol references fixed in the exam's linked text
    // before use.
    if (version == kOlderFormat) {
      CArxCountedRef<model::MLorim> linked = exam->GetFormattedTextRef();
      if (linked.IsSet() && linked->OpenDocument()) eqFixSymbolRefCons(linked->GetDocument());
    }
    outcome = Outcome::kOpened;
  });
  if (failure != 0) outcome = Outcome::kNotCompatible;
  switch (outcome) {
    case Outcome::kOpened:
      break;
    case Outcome::kNotCompatible:
      exam.Release();
      document->Close();
      return notCompatible();
    case Outcome::kNewer:
      ShowError(shell::kNewerVersionText, "", false);
      return finish(false);
    // The access message is reported, then the case falls through to close the document like a
    // file without an exam.
    case Outcome::kInProgress:
      ReportError("%s", kAccessDenied);
      [[fallthrough]];
    case Outcome::kNoExam:
      exam.Release();
      document->Close();
      return finish(false);
  }
  // Only the local exam reference is dropped here; the session built below keeps the open
  // document.
  exam.Release();

  toolkit::Widget* testPanel = toolkitWindow->Find("PanelTest");
  toolkit::Widget* pageArea = FindIn(testPanel, "SPanl1");
  examSession = new ExamSession(pageArea, document);
  const shell::UnicodeString title = ReadTestTitle(lookup("testtitle"), lookup("src"));
  if (!title.IsEmpty()) examSession->SetTitle(title);
  // The page parameter lookup is adapted to return UnicodeString for the session's own settings.
  ApplyPageParameters(*examSession,
                      [&lookup](const char* name) { return shell::UnicodeString(lookup(name)); });
  answerColor = ColorCodeOfText(flags.answerColor.c_str());
  examSession->SetAnswerColor(answerColor);
  ApplyModeToButtons();

  // Print mode runs synchronously: the printing page is shown, the test is printed, then the
  // finished page replaces it. A session with stored results opens the review, and any other
  // session begins at question 1 with its timer running.
  if (IsPrintMode()) {
    ShowError(kPrintingPage, "none", false);
    PrintTest(toolkitWindow);
    ShowError(kPrintedPage, "none", false);
  } else if (examSession->HasResults()) {
    if (testPanel != nullptr) testPanel->Hide();
    OnReview(toolkitWindow);
  } else {
    examSession->Begin();
    if (testPanel != nullptr) testPanel->TakeFocus();
    ShowQuestion(1, /*updateNow=*/false);
    if (testPanel != nullptr) testPanel->Redraw();
    StartTimer(pageArea);
  }
  return finish(true);
}

// Returns silently on any failure: decompression, an empty buffer, a failed allocation, a short
// read, or text that has none.
void TestWindow::ShowSecondKindDocument(shell::DataBuffer& buffer) {
  if (buffer.IsCompressed() && !buffer.Decompress()) return;
  const std::int32_t size = buffer.Size();
  if (size <= 0) return;
  void* block = std::malloc(static_cast<std::size_t>(size));
  if (block == nullptr) return;
  // The text is imported only when the whole buffer was read. The block is freed right after the
  // import either way.
  const bool read = buffer.Read(block, size, 0) == size;
  toolkit::Widget* panel = toolkitWindow->Find("PanelIWK");
  toolkit::Widget* pageArea = FindIn(panel, "SPanl1");
  CArxCountedRef<model::MFormattedText> text(new model::MLinkedText(CArxCountedRef<model::MFormattedText>()));
  text->RemoveReference();  // made with one reference: the one above holds it
  if (read) text->Import(block, size, kNativeTextKind);
  std::free(block);
  if (!read || text.IsNull() || !text->HasText()) return;

  shell::UnicodeString application;
  text->CopyAppText(application);
  // Only a document whose application text matches "npoveqplugin", in any case, has its variable
  // fields evaluated against the plugin instance.
  if (strcasecmp(application.SystemText(), "npoveqplugin") == 0) {
    // The provider's count starts at 0: the reference taken here lets the
    // text's own references come and go without freeing it.
    auto* provider = new shell::PluginFieldProvider(Instance());
    provider->AddReference();
    text->EvaluateVariableFields(provider);
    provider->Release();
    text->SetVariableFieldsMode(1);
  }
  // Without word wrap the page area is widened to 8.5 times the horizontal screen resolution. For
  // example, 96 gives 816.
  if (pageArea != nullptr && !iwkWordWrap) {
    const int width = static_cast<int>(shell::ScreenResolution().horizontal * 8.5);
    pageArea->SetExtent(width, pageArea->ExtentHeight());
  }
  // The display context is created once and reused by later views.
  if (displayContext == nullptr) displayContext = new DisplayContext();
  documentView = new DocumentView(text, displayContext);
  // The view builds into the page area only when that area exists. The area then takes the view as
  // its owner.
  if (pageArea != nullptr) {
    documentView->Build(pageArea);
    pageArea->SetOwner(static_cast<PageView*>(documentView));
  }
  RefreshPageArea(pageArea, false);
  if (panel != nullptr) panel->Show();
}

}  // namespace npoveq::delivery
