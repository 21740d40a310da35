// The test window's small base.
#include "shell/TestWindow.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/HighResolutionOutput.h"
#include "base/MessageBoxes.h"
#include "equation/EquationEngine.h"
#include "model/MAnswer.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "model/MQuestion.h"
#include "plot/PlotFrame.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "shell/BrowserFunctions.h"
#include "shell/BrowserPeer.h"
#include "shell/DataBuffer.h"
#include "shell/LorimStartup.h"
#include "shell/PageParameters.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "shell/ReceivedTest.h"
#include "toolkit/Display.h"
#include "toolkit/Widget.h"

namespace npoveq::shell {

namespace {

// Room left round the text inside PanelMain.
constexpr int kTestTextMargin = 8;

// Claims the control and hands its notices to the global callback, which
// draws and measures the equations and fields in it.
intptr_t TestTextOwner(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value) {
  if (code == LM_QUERYOWNER) return 1;
  return control->instance != nullptr ? global_callback(control->instance->doc, code, id, value) : 0;
}

void AppendPlain(lm_ref document, const std::u16string& text) {
  lmSetSelection(document, lmTextSize(document), lmTextSize(document), 0, 0);
  lmInsert(document, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2,
           0, 0);
}

// Appends the formatted text's document (nothing for an empty text).
void AppendText(lm_ref document, const model::CArxCountedRef<model::MFormattedText>& text) {
  if (text.IsNull() || !text->HasText()) return;
  model::MTextLock lock(text);
  if (!lock.GetDocument()) return;
  lmPaste(document, lock.GetDocument(), lmTextSize(document), 0, 0);
}

// PanelMain draws itself, then the test's text over it.
std::intptr_t TestPanelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  std::intptr_t result = widget->DefaultProc(event, data);
  if (event != toolkit::kEventDraw || HighResolutionOutput()) return result;
  auto* instance = static_cast<PluginInstance*>(widget->Owner());
  PluginHostWindow* window = instance != nullptr ? instance->Window() : nullptr;
  if (window != nullptr && window->TestTextControl() != nullptr) {
    SendLorimMessage(window->TestTextControl(), LM_DISPLAY, 2, 0);
  }
  return result;
}

std::u16string Utf16(const UnicodeString& text) {
  return text.Chars() ? std::u16string(text.Chars(), static_cast<std::size_t>(text.Length()))
                      : std::u16string();
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The kinds as the test shows them.
std::u16string KindText(int32_t kind) {
  switch (kind) {
    case 0:
      return u"multiple choice";
    case 1:
      return u"essay";
    case 2:
    case 8:
      return u"short answer";
    case 3:
      return u"multiple answer";
    case 4:
      return u"true/false";
    default:
      return u"kind " + Ascii(std::to_string(kind));
  }
}

}  // namespace

TestWindow::TestWindow(PluginInstance* instance) : PluginDocumentWindow(instance) {}

TestWindow::~TestWindow() { CloseOpenedTest(); }

void TestWindow::BeginSending() {
  progressShown = true;
  progressStep = 0;
}

void TestWindow::SetSendingProgress(double value) {
  if (!progressShown) return;
  if (!(value >= 0)) value = 0;  // NaN too
  if (value > 100) value = 100;
  progressStep = static_cast<int>(std::lround(value));
}

void TestWindow::EndSending() { progressShown = false; }

bool TestWindow::StartTest() {
  PluginInstance* instance = Instance();
  if (instance == nullptr) return false;
  PageParameters* parameters = instance->Parameters();
  if (!instance->IsShown() && parameters != nullptr && strcasecmp(parameters->Get("hidden"), "true") == 0) {
    instance->SetShown(true);
  }
  if (!instance->IsDocumentReceived() || !instance->IsShown()) return false;
  if (reachedTestStart) return openedTest != nullptr;
  reachedTestStart = true;

  NPP npp = instance->Peer() != nullptr ? instance->Peer()->Instance() : nullptr;
  DataBuffer* data =
      instance->DataBuffers() != nullptr ? instance->DataBuffers()->Find("test_data") : nullptr;
  int status = 0;
  std::string message = kDamagedTestText;
  if (data != nullptr) openedTest = ReceivedTest::Open(*data, &message, &status);
  if (openedTest == nullptr) {
    openFailure = message;
    LogMessage("The test could not be opened (version status %d): %s\n", status, message.c_str());
    NPN_Status(npp, message.c_str());
    return false;
  }
  // TODO [TEST-WINDOW]: the test-taking window builds the test here.
  ShowOpenedTest();
  const std::size_t count = openedTest->Questions().size();
  std::string title = openedTest->Title().SystemText();
  std::string line = title + ": " + std::to_string(count) + (count == 1 ? " question" : " questions");
  NPN_Status(npp, line.c_str());
  std::fprintf(stderr, "npoveqplugin: test shown: %s [TEST-WINDOW]\n", line.c_str());
  return true;
}

void TestWindow::ShowOpenedTest() {
  toolkit::Widget* panel = toolkitWindow != nullptr ? toolkitWindow->Find("PanelMain") : nullptr;
  HWND host = toolkitWindow != nullptr ? toolkitWindow->Native() : nullptr;
  if (panel == nullptr || host == nullptr || openedTest->Questions().empty()) return;
  // The test panels lie over PanelMain, which this text stands on.
  if (toolkit::Widget* test = toolkitWindow->Find("PanelTest")) test->Hide();
  // Fields and plots measure and draw on the panel.
  testDisplay = std::make_unique<toolkit::Display>(panel);
  SetCurrentDisplay(testDisplay.get());
  plot::SetSharedPlotWidget(panel);

  const toolkit::Rect bounds = panel->Bounds();
  const rectangle view{static_cast<int16_t>(bounds.top + kTestTextMargin),
                       static_cast<int16_t>(bounds.left + kTestTextMargin),
                       static_cast<int16_t>(bounds.top + bounds.height - kTestTextMargin),
                       static_cast<int16_t>(bounds.left + bounds.width - kTestTextMargin)};
  testControl = NewLorimControl(host, 0, &view, &view,
                                LM_STYLE_BIT_READ_ONLY | LM_STYLE_BIT_VSCROLL | LM_STYLE_BIT_AUTO_VSCROLL, 0,
                                TestTextOwner, 0);
  if (testControl == nullptr) return;
  const lm_ref document = static_cast<lm_ref>(SendLorimMessage(testControl, LM_GETDOCREF, 0, 0));
  // The first question text stands for the test's texts: fields find their
  // pictures and plots through the file that holds it.
  model::CArxCountedRef<model::MFormattedText> first = openedTest->Questions().front()->GetQuestionText();
  if (first.IsSet()) eqSetGlobalRefCon(document, model::RefConOf(first.Get()));
  bool filled = false;
  richtext::Protected(
      GetLorimGlobalsPtr()->mem_globals,
      [&] {
        AppendPlain(document, Utf16(openedTest->Title()) + u"\r\r");
        int number = 0;
        for (const model::CArxCountedRef<model::MQuestion>& question : openedTest->Questions()) {
          ++number;
          AppendPlain(document, u"Question " + Ascii(std::to_string(number)) + u" (" +
                                    KindText(question->GetKind()) + u")\r");
          AppendText(document, question->GetQuestionText());
          AppendPlain(document, u"\r");
          if (question->GetKind() == 4) AppendPlain(document, u"    True    False\r");
          for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
            model::CArxCountedRef<model::MAnswer> answer = question->GetAnswer(i);
            if (answer.IsNull()) continue;
            AppendPlain(document,
                        u"    " + std::u16string(1, static_cast<char16_t>(u'a' + (i - 1) % 26)) + u") ");
            AppendText(document, answer->GetText());
            AppendPlain(document, u"\r");
          }
          AppendPlain(document, u"\r");
        }
        filled = true;
      },
      [](const richtext::EngineFailure&) {});
  if (!filled) LogMessage("The test's texts could not all be shown.\n");
  lmSetSelection(document, 0, 0, 0, 0);
  panel->SetOwner(Instance());
  panel->SetProc(TestPanelProc);
  SetLorimFocus(testControl);
  SetLorimEvents(true);
  SendLorimMessage(testControl, LM_DISPLAY, 2, 0);
}

void TestWindow::CloseOpenedTest() {
  if (testControl != nullptr) {
    if (GetLorimFocus() == testControl) SetLorimFocus(nullptr);
    DisposeLorimControl(testControl);
    testControl = nullptr;
  }
  if (testDisplay != nullptr) {
    if (CurrentDisplay() == testDisplay.get()) SetCurrentDisplay(nullptr);
    plot::SetSharedPlotWidget(nullptr);
    testDisplay.reset();
  }
  openedTest.reset();
}

void TestWindow::ShowError(const char* text, const char* title, bool) {
  ReportError("%s\n\n%s", title != nullptr ? title : "", text != nullptr ? text : "");
}

void TestWindow::SetUpPanels(PluginInstance*) {
  // The panels of "Win1" come from the resource file; binding their
  // procedures belongs to the test-taking window.
}

}  // namespace npoveq::shell
