// The test window's object: construction and destruction, the pages it
// frees, the colours the page gives, and the binding of the panels of
// "Win1" with their procedures and click handlers.
#include "delivery/TestWindow.h"
#include "TestWindowWidgets.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "delivery/AnswerField.h"
#include "delivery/BusyWindow.h"
#include "delivery/Buttons.h"
#include "delivery/DisplayContext.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/PrintingState.h"
#include "delivery/ResultsTableView.h"
#include "model/MQuizOptions.h"
#include "shell/DeliveryHooks.h"
#include "shell/LorimStartup.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "toolkit/Display.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {

namespace {

// Builds the test window's object over the host window and wires the named panels and buttons of
// its toolkit window to static procedures. SetUpPanels sets the frame colour and pen from page
// parameters, loads icons and walks each panel. Own makes this object a widget's owner so that
// static procedures can find it again, Bind sets a procedure and records the widget, and BindClick
// adds a button-to-handler entry that ClickProc looks up. The destructor clears those records
// because the toolkit window outlives the object, and ReleaseViews deletes the page views both on
// close and on destruction.
constexpr char kTestModule[] = "RMod1";

// Gives the value of one hex digit, or -1 for any other character, which ends a pair early.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The channel of the pair at offset of a colour text; a pair that lies
// past the text's end reads as 0 rather than as bytes after it.
std::uint16_t ChannelAt(const char* text, std::size_t length, std::size_t offset) {
  return offset < length ? HexPairToChannel(text + offset) : 0;
}

// Reads three hex pairs as red, green and blue; "ff8000" gives 65535, 32896 and 0. A short text
// such as "fff" gives red 65535, green 3855 from its lone "f", and blue 0, since offset 4 lies
// past its end. A null text gives 0 in all three channels.
toolkit::Colour ColourOfText(const char* text) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  toolkit::Colour colour;
  colour.red = ChannelAt(text, length, 0);
  colour.green = ChannelAt(text, length, 2);
  colour.blue = ChannelAt(text, length, 4);
  return colour;
}

// An empty text stands for a missing instance or a missing parameter set.
const char* Parameter(shell::PluginInstance* instance, const char* name) {
  shell::PageParameters* parameters = instance != nullptr ? instance->Parameters() : nullptr;
  return parameters != nullptr ? parameters->Get(name) : "";
}

// Step 2 of the binding: the background colour of the frame.
void SetFrameBackground(const char* bgColor) {
  const toolkit::Module* module = toolkit::FindModule(kTestModule);
  // Nothing changes when the test module has no colour named FrameBgColor.
  if (module == nullptr || module->FindColour("FrameBgColor") == nullptr) return;
  if (bgColor[0] != '\0') {
    // A leading '#' is skipped, so "#ffffff" and "ffffff" give the same colour.
    const char* digits = bgColor[0] == '#' ? bgColor + 1 : bgColor;
    toolkit::ChangeModuleColour(kTestModule, "FrameBgColor", ColourOfText(digits));
    return;
  }
  // Without a bgcolor, the frame takes the theme's window background, or failing that the Panel
  // module's default background; if neither exists, the module's colour stays as loaded.
  const toolkit::Module* theme = toolkit::FindModule("themeicons");
  const toolkit::ColourSpec* from = theme != nullptr ? theme->FindColour("ColorWinBackGrd") : nullptr;
  if (from == nullptr) {
    const toolkit::Module* panel = toolkit::FindModule("Panel");
    from = panel != nullptr ? panel->FindColour("DefBgColor") : nullptr;
  }
  if (from != nullptr) toolkit::ChangeModuleColour(kTestModule, "FrameBgColor", from->colour);
}

// Step 3: the frame pen takes the named pen's looks.
void SetFramePen(const char* framePen) {
  // An empty framepen leaves the module's pen as loaded, and so does a name that the Pen module
  // lacks.
  if (framePen[0] == '\0') return;
  const toolkit::Module* pens = toolkit::FindModule("Pen");
  const toolkit::PenSpec* named = pens != nullptr ? pens->FindPen(framePen) : nullptr;
  const toolkit::Module* module = toolkit::FindModule(kTestModule);
  if (named == nullptr || module == nullptr || module->FindPen("FramePen") == nullptr) return;
  toolkit::ChangeModulePen(kTestModule, "FramePen", *named);
}

}  // namespace

// Accumulates up to two leading hex digits, then multiplies by 257 to spread 0 to 255 over the
// 16-bit channel. "ff" gives 65535, "80" gives 32896, and "8" followed by a non-hex character
// gives 8 × 257 = 2056. A null text, or one that starts with a non-hex character, gives 0.
std::uint16_t HexPairToChannel(const char* text) {
  int value = 0;
  if (text != nullptr) {
    // The second digit is looked at only when the first was one, so a
    // text ending after one digit is never read past its end.
    for (int i = 0; i < 2; ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
  }
  return static_cast<std::uint16_t>(value * 257);
}

// Packs the three channels that ColourOfText reads into a colour code through
// model::PackColorCode.
ColorCode ColorCodeOfText(const char* text) {
  const toolkit::Colour colour = ColourOfText(text);
  return model::PackColorCode(colour.red, colour.green, colour.blue);
}

TestWindow::TestWindow(shell::PluginInstance* instance) : PluginHostWindow(instance) {}

TestWindow::~TestWindow() {
  ReleaseViews();
  // Deleting a null sendingBusy does nothing, so this line runs the same whether or not a send was
  // under way.
  delete sendingBusy;
  sendingBusy = nullptr;
  for (std::unique_ptr<AnswerField>& field : answerFields) field.reset();
  // The toolkit window outlives this part of the object (the host window
  // deletes it): nothing in it may reach this window any more.
  for (toolkit::Widget* widget : boundWidgets) widget->SetProc(nullptr);
  // The language button borrows its icon list from this window.
  if (languageIcon != nullptr && toolkitWindow != nullptr) {
    if (toolkit::Widget* language = FindIn(toolkitWindow->Find("PanelTest"), "IButLanguage")) {
      // Only the icon list this window set is detached; images the button got from anywhere else
      // are left in place.
      if (language->Images() == languageIcon.get()) language->SetImages(nullptr);
    }
  }
  // Image buttons lose their owner unconditionally, unlike the owned widgets below, which lose it
  // only while this window still owns them.
  for (toolkit::Widget* widget : imageButtons) widget->SetOwner(nullptr);
  for (toolkit::Widget* widget : ownedWidgets) {
    if (widget->Owner() == this) widget->SetOwner(nullptr);
  }
  // The current display is cleared only while it is still this window's, so a display that another
  // window set later is kept.
  if (display != nullptr && shell::CurrentDisplay() == display.get()) shell::SetCurrentDisplay(nullptr);
}

void TestWindow::ReleaseViews() {
  // ReleaseViews runs both on close and in the destructor; each pointer is nulled after deletion,
  // so the second call deletes nothing.
  DisownPageAreas();
  delete errorView;
  errorView = nullptr;
  delete helpView;
  helpView = nullptr;
  delete questionListView;
  questionListView = nullptr;
  delete documentView;
  documentView = nullptr;
  delete displayContext;
  displayContext = nullptr;
  delete examSession;
  examSession = nullptr;
}

toolkit::ImageList* TestWindow::ButtonImages(int index) const {
  // Any index outside 0 to kButtonImageCount − 1 gives null instead of reading the array.
  return index >= 0 && index < kButtonImageCount ? buttonImages[static_cast<std::size_t>(index)].get()
                                                 : nullptr;
}

AnswerField* TestWindow::BoundAnswerField(int which) const {
  // Slot 0 holds the test panel's answer field and slot 1 the replay panel's, as SetUpPanels fills
  // them; any other value gives null.
  return which == 0 || which == 1 ? answerFields[static_cast<std::size_t>(which)].get() : nullptr;
}

void TestWindow::Own(toolkit::Widget* widget) {
  // ClickProc, MainWindowProc and FromToolkitWindow cast this owner back to a TestWindow; the list
  // lets the destructor take the ownership back.
  widget->SetOwner(this);
  ownedWidgets.push_back(widget);
}

void TestWindow::Bind(toolkit::Widget* widget, toolkit::WidgetProc proc) {
  // The widget is recorded so the destructor can detach this procedure from a widget that outlives
  // the object.
  widget->SetProc(proc);
  boundWidgets.push_back(widget);
}

void TestWindow::BindClick(toolkit::Widget* panel, const char* name, ClickHandler handler) {
  // A missing button is skipped silently. A button bound twice keeps its first handler, since
  // HandlerOf returns the first match.
  toolkit::Widget* button = FindIn(panel, name);
  if (button == nullptr) return;
  Own(button);
  Bind(button, ClickProc);
  clickBindings.push_back({button, handler});
}

void TestWindow::BindDoneButton(toolkit::Widget* panel, const char* name, ClickHandler handler,
                                bool hasDoneUrl) {
  // Without a doneurl, the Done button stays disabled and no handler is bound to it.
  if (hasDoneUrl) {
    BindClick(panel, name, handler);
  } else if (toolkit::Widget* button = FindIn(panel, name)) {
    button->Disable();
  }
}

TestWindow::ClickHandler TestWindow::HandlerOf(const toolkit::Widget* button) const {
  for (const ClickBinding& binding : clickBindings) {
    if (binding.button == button) return binding.handler;
  }
  return nullptr;
}

TestWindow* TestWindow::FromToolkitWindow(toolkit::Window* window) {
  toolkit::Widget* panel = FindIn(window, "PanelTest");
  // This depends on SetUpPanels having made the object PanelTest's owner; before that, or after
  // the destructor has cleared the owner, it gives null.
  return panel != nullptr ? static_cast<TestWindow*>(panel->Owner()) : nullptr;
}

void TestWindow::SetUpPanels(shell::PluginInstance* instance) {
  if (toolkitWindow == nullptr) return;
  const char* doneUrl = Parameter(instance, "doneurl");
  const char* bgColor = Parameter(instance, "bgcolor");
  const char* framePen = Parameter(instance, "framepen");
  const bool hasDoneUrl = doneUrl[0] != '\0';
  Own(toolkitWindow);
  Bind(toolkitWindow, MainWindowProc);
  // Pictures and plots are made for this window's screen from now on.
  if (display == nullptr) display = std::make_unique<toolkit::Display>(toolkitWindow);
  shell::SetCurrentDisplay(display.get());
  toolkit::Widget* main = toolkitWindow->Find("PanelMain");
  // Without PanelMain, the frame colour, pen, icons and panels are all left unset, although the
  // main window is already bound and its display is current.
  if (main == nullptr) return;

  SetFrameBackground(bgColor);
  SetFramePen(framePen);

  markIcon = toolkit::ModuleImage("npIcons", "IconMark");
  correctIcon = toolkit::ModuleImage("npIcons", "IconCorrect");
  incorrectIcon = toolkit::ModuleImage("npIcons", "IconIncorrect");
  youAreHereIcon = toolkit::ModuleImage("npIcons", "IconYouAreHere");
  // PanelMain is owned by the plug-in instance, not by this object, and is not in ownedWidgets, so
  // the destructor leaves its owner as it is.
  main->SetOwner(instance);

  auto bindPageArea = [&](toolkit::Widget* panel) {
    if (toolkit::Widget* area = FindIn(panel, "SPanl1")) Bind(area, PageAreaProc);
  };
  // Returns the new field, or null when the panel has no SPanlInput; in that case the slot keeps
  // whatever it held.
  auto bindAnswerArea = [&](toolkit::Widget* panel, std::size_t which) -> AnswerField* {
    toolkit::Widget* input = FindIn(panel, "SPanlInput");
    if (input == nullptr) return nullptr;
    Bind(input, OnEquationKey);
    answerFields[which] = std::make_unique<AnswerField>(input);
    return answerFields[which].get();
  };

  if (toolkit::Widget* test = toolkitWindow->Find("PanelTest")) {
    Own(test);
    bindPageArea(test);
    bindAnswerArea(test, 0);
    if (toolkit::Widget* palette = test->Find("PanelPalette")) {
      // Buttons are numbered from 1 and stored at their own number, so slot 0 of paletteButtons is
      // not filled here; the same holds for charButtons below.
      for (int i = 1; i <= 20; ++i) {
        const std::string name = "IButPalette" + std::to_string(i);
        paletteButtons[static_cast<std::size_t>(i)].widget = palette->Find(name);
        if (toolkit::Widget* button = paletteButtons[static_cast<std::size_t>(i)].widget) {
          Bind(button, PaletteButtonProc);
        }
      }
    }
    if (toolkit::Widget* characters = test->Find("PanelLanguage")) {
      for (int i = 1; i <= 24; ++i) {
        const std::string name = "IButIntChar" + std::to_string(i);
        charButtons[static_cast<std::size_t>(i)].widget = characters->Find(name);
        if (toolkit::Widget* button = charButtons[static_cast<std::size_t>(i)].widget)
          Bind(button, CharButtonProc);
      }
      if (toolkit::Widget* close = characters->Find("IButIntCharClose")) {
        Own(close);
        Bind(close, CharPanelCloseProc);
      }
    }
    if (toolkit::Widget* language = test->Find("IButLanguage")) {
      Own(language);
      Bind(language, LanguageButtonProc);
    }
    if (toolkit::Widget* menu = test->Find("PanelLangMenu")) {
      Own(menu);
      Bind(menu, LanguageMenuProc);
      for (const char* name : {"IButSpanish", "IButFrench", "IButGerman", "IButItalian"}) {
        if (toolkit::Widget* choice = menu->Find(name)) {
          Own(choice);
          Bind(choice, LanguageChoiceProc);
        }
      }
      // The language menu starts hidden; MainWindowProc hides it again after a click outside it.
      menu->Hide();
    }
    BindClick(test, "PButNext", OnNext);
    BindClick(test, "PButPrevious", OnPrevious);
    BindClick(test, "PButSummary", OnQuestionList);
    BindClick(test, "PButMark", OnMark);
    BindClick(test, "PButPrint", PrintTest);
    BindClick(test, "PButScore", OnScore);
    BindClick(test, "PButHelp", OnHelp);
    BindClick(test, "PButCheck", OnCheck);
    BindClick(test, "PButRegen", OnRegenerate);
    BindClick(test, "PButExit", OnExit);
  }

  if (toolkit::Widget* replay = toolkitWindow->Find("PanelReplay")) {
    Own(replay);
    bindPageArea(replay);
    // The replay panel's field, in slot 1, is made read-only; the replay panel and every panel
    // bound after it start hidden.
    if (AnswerField* field = bindAnswerArea(replay, 1)) field->SetReadOnly(true);
    replay->Hide();
    BindClick(replay, "PButNext", OnNext);
    BindClick(replay, "PButPrevious", OnPrevious);
    BindClick(replay, "PButSummary", OnReviewList);
    BindClick(replay, "PButPrint", PrintTest);
    BindDoneButton(replay, "PButDone", OnDoneUrl, hasDoneUrl);
  }

  struct ListPanel {
    const char* name;
    ClickHandler onReturn;
  };
  // The summary and go-to panels differ only in their return handler, so one loop binds both.
  for (const ListPanel& list :
       {ListPanel{"PanelSummary", OnSummaryReturn}, ListPanel{"PanelGoTo", OnGoToReturn}}) {
    toolkit::Widget* panel = toolkitWindow->Find(list.name);
    if (panel == nullptr) continue;
    Own(panel);
    bindPageArea(panel);
    panel->Hide();
    BindClick(panel, "PButReturn", list.onReturn);
  }

  if (toolkit::Widget* scores = toolkitWindow->Find("PanelScores")) {
    Own(scores);
    bindPageArea(scores);
    scores->Hide();
    BindClick(scores, "PButReview", OnReview);
    BindDoneButton(scores, "PButDone", OnFinish, hasDoneUrl);
  }

  for (const ListPanel& page :
       {ListPanel{"PanelHelp", OnHelpReturn}, ListPanel{"PanelError", OnErrorReturn}}) {
    toolkit::Widget* panel = toolkitWindow->Find(page.name);
    if (panel == nullptr) continue;
    Own(panel);
    bindPageArea(panel);
    panel->Hide();
    BindClick(panel, "PButReturn", page.onReturn);
  }

  if (toolkit::Widget* document = toolkitWindow->Find("PanelIWK")) {
    Own(document);
    bindPageArea(document);
    document->Hide();
  }
}

std::intptr_t TestWindow::ClickProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  // Events other than clicks go to the default procedure; a click is reported as handled even when
  // no handler is found.
  if (event != toolkit::kEventClick) return widget->DefaultProc(event, data);
  auto* self = static_cast<TestWindow*>(widget->Owner());
  ClickHandler handler = self != nullptr ? self->HandlerOf(widget) : nullptr;
  // The handler receives the toolkit window and finds this object again through FromToolkitWindow.
  if (handler != nullptr) handler(widget->GetWindow());
  return 1;
}

std::intptr_t TestWindow::MainWindowProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  auto* self = static_cast<TestWindow*>(widget->Owner());
  // Once the destructor has cleared the owner, every event falls through to the default procedure.
  if (self == nullptr) return widget->DefaultProc(event, data);
  switch (event) {
    case toolkit::kEventMouseDown: {
      toolkit::Widget* menu = FindIn(FindIn(widget, "PanelTest"), "PanelLangMenu");
      // A mouse-down outside the open language menu closes it and resumes answer input; the point
      // is read from the event data.
      if (self->languageMenuOpen && menu != nullptr &&
          !menu->WindowRect().Contains(toolkit::PointX(data), toolkit::PointY(data))) {
        menu->Hide();
        self->languageMenuOpen = false;
        self->ResumeAnswerInput();
      }
      const std::intptr_t result = widget->DefaultProc(event, data);
      // After the default handling, the native window takes the keyboard focus.
      if (toolkit::Window* window = widget->GetWindow(); window != nullptr && window->Native() != nullptr) {
        SetFocus(window->Native());
      }
      return result;
    }
    case toolkit::kEventClose:
      // Closing ends the test for good: no tick may come after it.
      self->StopTimer(FindIn(FindIn(widget, "PanelTest"), "SPanl1"));
      self->ReleaseViews();
      return widget->DefaultProc(event, data);
    case toolkit::kEventDraw: {
      // While printing, the default drawing runs without the answer field's bracketing.
      if (IsPrinting()) return widget->DefaultProc(event, data);
      // Before a test, a document or a message shows, the frame stays as
      // the browser left it.
      if (!self->HasContent()) return 0;
      AnswerField* field = self->GetAnswerField();
      // When there is an answer field, its BeginDrawing and EndDrawing bracket the default
      // drawing.
      if (field != nullptr) field->BeginDrawing(true);
      const std::intptr_t result = widget->DefaultProc(event, data);
      if (field != nullptr) field->EndDrawing(true);
      return result;
    }
    default:
      return widget->DefaultProc(event, data);
  }
}

shell::PluginHostWindow* MakeTestWindow(shell::PluginInstance* instance) {
  // Returns null instead of throwing when the allocation fails.
  return new (std::nothrow) TestWindow(instance);
}

void InstallTestWindowFactory() {
  // Also hands the shell the static PrintTestSummary, which finds the object again from the
  // toolkit window.
  shell::SetTestWindowFactoryHook(MakeTestWindow);
  shell::SetPrintTestSummaryHook(TestWindow::PrintTestSummary);
}

namespace {

// The shell makes this window for each instance once the plug-in library
// (which links the delivery whole) has loaded.
[[maybe_unused]] const bool installedAtLoad = [] {
  InstallTestWindowFactory();
  return true;
}();

}  // namespace

}  // namespace npoveq::delivery
