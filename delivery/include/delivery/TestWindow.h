// The window object that runs a test: it owns the running exam, the pages
// shown in the page areas of the toolkit window "Win1", the display flags
// the page gives, the answer fields, palettes and button images, and binds
// every panel, widget procedure and click handler of "Win1" by name.
//
// The chain of window objects: the shell's document window, the shell's
// test-window base (what the shell calls), the shell's host window (the
// browser window, boxes, printing) and this window. Deriving from the host
// window lets the shell make one object per instance through its window
// factory and keep calling what it knows, while everything the delivery
// adds stays here.
//
// Click handlers are called with the toolkit window; they find this window
// as the owner object of the panel they work on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/ColorCodes.h"
#include "shell/DataBufferFileObject.h"
#include "shell/PluginHostWindow.h"
#include "toolkit/Widget.h"

namespace npoveq::model {
class MFormattedText;
}  // namespace npoveq::model

namespace npoveq::shell {
class DataBuffer;
class HttpConnection;
}  // namespace npoveq::shell

namespace npoveq::toolkit {
class Display;
class Image;
class ImageList;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

class AnswerField;
class BusyWindow;
class DisplayContext;
class DocumentView;
class ExamSession;
class PageView;
class ResultsTableView;

using model::ColorCode;

/// The built-in colour texts of the answer highlight and the buttons.
inline constexpr char kDefaultAnswerColor[] = "00FF00";
inline constexpr char kDefaultButtonColor[] = "4272A2";

/// The number of navigation buttons that may carry images.
inline constexpr int kButtonImageCount = 15;

/// One template button of PanelPalette or character button of
/// PanelLanguage.
struct PaletteButton {
  toolkit::Widget* widget = nullptr;  ///< null when the panel lacks it
  shell::UnicodeString name;          ///< template name, or the character text
  toolkit::Image* image = nullptr;    ///< face (palette buttons only)
  toolkit::Image* pressedImage = nullptr;
};

/// Up to two hexadecimal digits (either case) at text, stopping at the
/// first other character or at the end (a null or short text reads the
/// missing digits as nothing); the value v (0 to 255) as v * 257.
std::uint16_t HexPairToChannel(const char* text);
/// The colour code of a colour text of six hexadecimal digits (pairs at 0,
/// 2 and 4, packed by model::PackColorCode); a short text reads its
/// missing pairs as 0. The text is taken as it is: callers skip a "#"
/// first.
ColorCode ColorCodeOfText(const char* text);

class TestWindow : public shell::PluginHostWindow {
 public:
  using ClickHandler = void (*)(toolkit::Window* window);

  explicit TestWindow(shell::PluginInstance* instance);
  ~TestWindow() override;

  // Virtual operations of the test window.
  void BeginSending() override;
  void SetSendingProgress(double percent) override;
  void EndSending() override;
  bool StartTest() override;
  void ShowError(const char* text, const char* title, bool showReturn) override;

  /// Binds every panel, widget procedure and click handler of the toolkit
  /// window; nothing without a toolkit window or its "PanelMain".
  void SetUpPanels(shell::PluginInstance* instance) override;
  /// Deletes the message, help, question-list and document pages, the
  /// display context and the exam, in that order.
  void ReleaseViews();

  // Showing a question.
  void ShowQuestion(int number, bool updateNow);
  void ShowQuestionAt(int number);
  void SaveCurrentAnswer();
  /// The answer field of the exam's panel while its widget is visible.
  AnswerField* GetAnswerField();
  void UpdateCounter();
  /// True when the time text of TAreaTimeRemaining changed.
  bool UpdateTimer(const shell::UnicodeString& timeLeft);
  bool StartTimer(toolkit::Widget* pageArea);
  /// Stops the test timer for good.
  void StopTimer(toolkit::Widget* pageArea);
  void RefreshPageArea(toolkit::Widget* pageArea, bool updateNow);
  void ShowGoTo(toolkit::Widget* panel);
  bool ShowScores();
  void ShowHelp();
  /// A click in a page area: the mouse-down event of PageAreaProc.
  std::intptr_t PageAreaMouseDown(toolkit::Widget* area, std::intptr_t data);
  /// No page area keeps a view of the window's that is about to go.
  void DisownPageAreas();

  // Modes and state.
  bool IsTutorialMode() const;
  bool IsPreviewMode() const;
  bool IsEditMode() const;
  bool IsPrintMode() const;
  bool IsReviewing() const;
  bool HasContent() const;
  void ApplyModeToButtons();
  bool IsCurrentAnswered();
  void UpdateTutorialButtons();

  // Click handlers, called with the toolkit window.
  static void OnNext(toolkit::Window* window);
  static void OnPrevious(toolkit::Window* window);
  static void OnQuestionList(toolkit::Window* window);
  static void OnReviewList(toolkit::Window* window);
  static void OnMark(toolkit::Window* window);
  static void OnHelp(toolkit::Window* window);
  static void OnScore(toolkit::Window* window);
  static void OnExit(toolkit::Window* window);
  static void OnCheck(toolkit::Window* window);
  static void OnRegenerate(toolkit::Window* window);
  static void PrintTest(toolkit::Window* window);
  static void OnSummaryReturn(toolkit::Window* window);
  static void OnGoToReturn(toolkit::Window* window);
  static void OnHelpReturn(toolkit::Window* window);
  static void OnErrorReturn(toolkit::Window* window);
  static void OnReview(toolkit::Window* window);
  static void OnDoneUrl(toolkit::Window* window);
  static void OnFinish(toolkit::Window* window);
  /// Prints the scores page (offered after a post failed for good).
  static void PrintTestSummary(toolkit::Window* window);
  /// The results are being posted: scoring waits for the post to end.
  bool IsSending() const;

  // Widget procedures.
  static std::intptr_t MainWindowProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t PageAreaProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t OnEquationKey(toolkit::Widget* widget, int event, std::intptr_t data);
  /// The procedure of every bound button: a click runs its handler.
  static std::intptr_t ClickProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t CharPanelCloseProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t LanguageButtonProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t LanguageMenuProc(toolkit::Widget* widget, int event, std::intptr_t data);
  static std::intptr_t LanguageChoiceProc(toolkit::Widget* widget, int event, std::intptr_t data);

  // Palettes and language characters.
  /// The palette buttons of question n: false (buttons left alone) when
  /// there are no keys.
  bool FillPalette(int number);
  /// Fewer than 8 keys get their neighbours in the template table; true
  /// when keys were added.
  static bool CompletePalette(std::vector<shell::UnicodeString>& keys);
  /// The face and pressed images of a key's button; null when missing.
  static void LoadPaletteIcons(const shell::UnicodeString& key, toolkit::Image*& image,
                               toolkit::Image*& pressedImage);
  void FillCharButtons();
  void SetLanguageIcon();
  /// The language menu holds the keyboard: the caret is hidden and the
  /// text engine hears no events until ResumeAnswerInput.
  void SuspendAnswerInput();
  void ResumeAnswerInput();

  /// The test window of a toolkit window: the owner of its "PanelTest", or
  /// null.
  static TestWindow* FromToolkitWindow(toolkit::Window* window);
  /// The handler bound to a button, or null.
  ClickHandler HandlerOf(const toolkit::Widget* button) const;

  // Navigation-button images, in the start's order.
  /// Images of the resource file the page names ("buttondat"): true when
  /// that file was obtained, whatever it held.
  bool LoadButtonImages(shell::PluginInstance* instance, shell::HttpConnection& connection);
  /// Images of the buffers the page's image parameters were fetched into;
  /// those buffers are discarded afterwards.
  void TakeFetchedButtonImages(shell::PluginInstance* instance);
  /// Theme images for the buttons still without images.
  void FillThemeButtonImages();
  /// Image buttons and plain buttons get their procedures.
  void InstallButtonProcs();

  // Read access for the handlers and for tests.
  ExamSession* Exam() const { return examSession; }
  DocumentView* HelpView() const { return helpView; }
  DocumentView* ErrorView() const { return errorView; }
  ResultsTableView* QuestionListView() const { return questionListView; }
  DocumentView* DocumentPage() const { return documentView; }
  DisplayContext* PlainDisplayContext() const { return displayContext; }
  PageView* PrintView() const { return printView; }
  bool DisplayScores() const { return displayScores; }
  bool Review() const { return review; }
  bool PrintTestFlag() const { return printTest; }
  bool InstPrint() const { return instPrint; }
  bool CorrectAnswer() const { return correctAnswer; }
  bool StudentAnswer() const { return studentAnswer; }
  bool OriginalOrder() const { return originalOrder; }
  bool Explanations() const { return explanations; }
  bool IwkWordWrap() const { return iwkWordWrap; }
  toolkit::ImageList* ButtonImages(int index) const;
  toolkit::Image* MarkIcon() const { return markIcon; }
  toolkit::Image* CorrectIcon() const { return correctIcon; }
  toolkit::Image* IncorrectIcon() const { return incorrectIcon; }
  toolkit::Image* YouAreHereIcon() const { return youAreHereIcon; }
  ColorCode AnswerColor() const { return answerColor; }
  ColorCode ButtonColor() const { return buttonColor; }
  const shell::UnicodeString& GoToNote() const { return goToNote; }
  const PaletteButton& PaletteButtonAt(int index) const { return paletteButtons[index]; }
  const PaletteButton& CharButtonAt(int index) const { return charButtons[index]; }
  int AnswerFilter() const { return answerFilter; }
  int Language() const { return language; }
  bool LanguageMenuEntered() const { return languageMenuEntered; }
  bool LanguageMenuOpen() const { return languageMenuOpen; }
  bool AnswerInputOn() const { return answerInputOn; }
  bool TimerRunning() const { return timerRunning; }
  bool TimerStopped() const { return timerStopped; }
  BusyWindow* SendingBusy() const { return sendingBusy; }
  /// The answer field bound to "SPanlInput" of PanelTest (0) or
  /// PanelReplay (1), or null.
  AnswerField* BoundAnswerField(int which) const;

 protected:
  /// Binds a click handler to the named button of a panel (skipped when
  /// the panel or the button is missing); the window becomes the button's
  /// owner object.
  void BindClick(toolkit::Widget* panel, const char* name, ClickHandler handler);
  /// The named button of a panel: bound to handler with a non-empty done
  /// address, otherwise disabled (still shown).
  void BindDoneButton(toolkit::Widget* panel, const char* name, ClickHandler handler, bool hasDoneUrl);

  ExamSession* examSession = nullptr;
  DocumentView* helpView = nullptr;
  DocumentView* errorView = nullptr;
  ResultsTableView* questionListView = nullptr;
  DocumentView* documentView = nullptr;
  DisplayContext* displayContext = nullptr;
  PageView* printView = nullptr;
  bool displayScores = true;
  bool review = false;
  bool printTest = false;
  bool instPrint = false;
  bool correctAnswer = true;
  bool studentAnswer = true;
  bool originalOrder = false;
  bool explanations = false;
  bool iwkWordWrap = true;
  std::array<std::unique_ptr<toolkit::ImageList>, kButtonImageCount> buttonImages;
  toolkit::Image* markIcon = nullptr;
  toolkit::Image* correctIcon = nullptr;
  toolkit::Image* incorrectIcon = nullptr;
  toolkit::Image* youAreHereIcon = nullptr;
  ColorCode answerColor = 3;
  ColorCode buttonColor = 3;
  shell::UnicodeString goToNote;
  std::array<PaletteButton, 21> paletteButtons;
  std::array<PaletteButton, 25> charButtons;
  int answerFilter = 0;
  int language = 0;
  bool languageMenuEntered = false;
  bool languageMenuOpen = false;
  bool answerInputOn = true;
  // toolkitWindow: kept by the shell's base.
  bool timerRunning = false;
  bool timerStopped = false;
  BusyWindow* sendingBusy = nullptr;

  /// The answer fields of PanelTest's and PanelReplay's "SPanlInput".
  std::array<std::unique_ptr<AnswerField>, 2> answerFields;
  /// The icon list shown by IButLanguage.
  std::unique_ptr<toolkit::ImageList> languageIcon;
  /// The field whose caret SuspendAnswerInput hid, to show it again.
  AnswerField* suspendedField = nullptr;

 private:
  /// Makes the window the owner object of a widget (and remembers it, so
  /// that nothing reaches the window once it is gone).
  void Own(toolkit::Widget* widget);
  /// Installs a widget procedure (remembered likewise).
  void Bind(toolkit::Widget* widget, toolkit::WidgetProc proc);

  struct ClickBinding {
    const toolkit::Widget* button;
    ClickHandler handler;
  };
  std::vector<ClickBinding> clickBindings;
  std::vector<toolkit::Widget*> ownedWidgets;
  std::vector<toolkit::Widget*> boundWidgets;
  /// Buttons whose owner object is their image list.
  std::vector<toolkit::Widget*> imageButtons;
  /// The display of the toolkit window: what pictures and plots are made
  /// for while this window shows a test.
  std::unique_ptr<toolkit::Display> display;

  /// Shows the second-kind document of the buffer in PanelIWK.
  void ShowSecondKindDocument(shell::DataBuffer& buffer);
  /// The received test under the exam's document file; it outlives the
  /// exam.
  std::unique_ptr<shell::DataBufferFileObject> testFile;
  /// The start ran its work once: later calls answer with its result and
  /// do nothing again (no second box, fetch or unpacking).
  bool startRan = false;
  bool startResult = false;
};

/// Whether a typed character passes the answer filter (0 to 5; others
/// pass everything).
bool PassesAnswerFilter(int filter, std::uint16_t character);
/// Moves the caret of an answer text to its next answer box (or the start
/// of the text after the last); false when nothing moved.
bool StepToNextAnswerBox(const model::CArxCountedRef<model::MFormattedText>& text);

/// Makes the delivery's window for an instance (the shell's window
/// factory); installed when the plug-in library loads.
shell::PluginHostWindow* MakeTestWindow(shell::PluginInstance* instance);
void InstallTestWindowFactory();

}  // namespace npoveq::delivery
