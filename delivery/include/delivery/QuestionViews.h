// Question views: one node of a test outline measured, broken across pages
// and drawn through a drawing area. A cell makes a view with
// CreateQuestionView, asks it one thing and deletes it. Everything that
// depends on why the question is shown (fonts, number, which parts appear)
// is asked of the display context given to the factory.
//
// FormattedQuestionView owns the layout around the body: outline entry,
// kind heading, note and instruction; icon, number and answer columns and
// the body; the answer, explanation, comment and pronunciation parts; the
// information lines, the work space and the gap. The typed views supply the
// body, the answer column and the part bodies.
//
// Design notes.
//  1. Sub-areas are cut from the area given to Layout and belong to its
//     tree; the view never deletes them. Laying out without an area
//     measures only (every sub-area stays null).
//  2. Baselines are pixels from the top of their own sub-area.
//  3. The live cells a view asks for on screen (resource cells for note and
//     instruction, answer cells for answer texts) go through the small
//     functions of "Live cells" below, so the cells' code can take them over
//     without touching the layout.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"
#include "model/CArxCountedRef.h"
#include "model/MFontSpec.h"

namespace npoveq::model {
class MAnswer;
class MFormattedText;
class MQuestion;
class MResource;
class MResourceManager;
}  // namespace npoveq::model

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::delivery {

using QuestionRef = model::CArxCountedRef<model::MQuestion>;
using AnswerRef = model::CArxCountedRef<model::MAnswer>;
using ResourceRef = model::CArxCountedRef<model::MResource>;

/// View flags, given by the cell that makes the view.
inline constexpr int32_t kViewOutline = 0x1;      ///< the outline entry alone (without kViewFull)
inline constexpr int32_t kViewFull = 0x2;         ///< the whole question with its columns and parts
inline constexpr int32_t kViewAnswerOnly = 0x4;   ///< the answer body in place of the question
inline constexpr int32_t kViewDimmed = 0x8;       ///< the outline entry in light grey, nothing else
inline constexpr int32_t kViewPartsAlone = 0x10;  ///< explanation and comment without kViewFull
inline constexpr int32_t kViewNoLetters = 0x20;   ///< no display letters, no number column

/// Tags passed to the area with what is drawn (the area gives them to the
/// cells it makes).
inline constexpr int32_t kTagInstruction = 0x24000009;
inline constexpr int32_t kTagQuestionText = 0x2400000A;
inline constexpr int32_t kTagAnswerText = 0x2400000B;
inline constexpr int32_t kTagSecondText = 0x2400000C;
inline constexpr int32_t kTagCorrectMark = 0x2400000D;
inline constexpr int32_t kTagHeading = 0x24000014;
inline constexpr int32_t kTagNote = 0x24000015;
inline constexpr int32_t kTagComment = 0x24000016;
inline constexpr int32_t kTagExpectedAnswerIcon = 0x24000017;
inline constexpr int32_t kTagLockIcon = 0x24000018;
inline constexpr int32_t kTagWorkSpace = 0x24000019;

/// The text colour of a dimmed view's number and outline entry (light grey).
inline constexpr model::ColorCode kDimmedTextColor = 11;

class QuestionView {
 public:
  QuestionView(const NodeRef& node, DisplayContext* context, int32_t flags);
  virtual ~QuestionView();
  QuestionView(const QuestionView&) = delete;
  QuestionView& operator=(const QuestionView&) = delete;

  /// Height in pixels at the width; the area only measures text.
  virtual int32_t Measure(int32_t width, DrawingArea* measureArea) = 0;
  /// The largest position not after the limit (pixels from the view's top)
  /// where a page may break without cutting a line; 0 moves the whole view.
  virtual int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) = 0;
  virtual void Draw(DrawingArea* area) = 0;

  /// The question's manager for a node that carries one, else the node's;
  /// kept after the first call.
  model::CArxCountedRef<model::MResourceManager> GetResourceManager();

  const NodeRef& GetNode() const { return node; }
  DisplayContext* GetContext() const { return context; }
  int32_t GetFlags() const { return flags; }
  bool HasFlag(int32_t flag) const { return (flags & flag) != 0; }

 protected:
  NodeRef node;
  DisplayContext* context;
  int32_t flags;
  model::CArxCountedRef<model::MResourceManager> resourceManager;
};

/// A new view for the node, owned by the caller.
QuestionView* CreateQuestionView(const NodeRef& node, DisplayContext* context, int32_t flags);

/// The type name of a ClassifyQuestion result: "Multiple Choice", "Essay",
/// ... "Unknown Type".
shell::UnicodeString QuestionTypeName(int kindClass);

/// Nodes that cannot be shown: one line saying why, 16 pixels high, never
/// broken.
class UnsupportedQuestionView : public QuestionView {
 public:
  using QuestionView::QuestionView;
  int32_t Measure(int32_t width, DrawingArea* measureArea) override;
  int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) override;
  void Draw(DrawingArea* area) override;
  /// "Illegal question type: " + the type name, or "Error: Could not
  /// locate question." without a question.
  shell::UnicodeString GetMessage();
};

class FormattedQuestionView : public QuestionView {
 public:
  /// Fills the styles and the display letters from the context.
  FormattedQuestionView(const NodeRef& node, DisplayContext* context, int32_t flags);
  ~FormattedQuestionView() override;

  int32_t Measure(int32_t width, DrawingArea* measureArea) override;
  int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) override;
  void Draw(DrawingArea* area) override;

  /// The context's number text for the node.
  virtual shell::UnicodeString GetNumberText();
  /// Width of the answer column in points; 0 for none.
  virtual int32_t GetAnswerColumnPoints(DrawingArea* measureArea);
  virtual int32_t GetMinimumBodyHeight();
  /// The number text with its suffix, right-aligned on the baseline.
  virtual void DrawNumber(DrawingArea* area, int32_t baseline);
  /// Number and answer blank (with the student's letter once regenerated).
  virtual void DrawAnswerColumn(DrawingArea* area, int32_t baseline);
  virtual int32_t MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) = 0;
  /// Page breaks inside a sub-area (the part's body piece for the parts):
  /// the area's top here.
  virtual int32_t BreakInBody(DrawingArea* area, int32_t limit);
  virtual int32_t BreakInAnswer(DrawingArea* area, int32_t limit);
  virtual int32_t BreakInExplanation(DrawingArea* area, int32_t limit);
  virtual int32_t BreakInComment(DrawingArea* area, int32_t limit);
  virtual int32_t BreakInWorkSpace(DrawingArea* area, int32_t limit);
  virtual void DrawBody(DrawingArea* area) = 0;
  virtual int32_t MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) = 0;
  virtual void DrawAnswerBody(DrawingArea* area, int32_t baseline) = 0;
  virtual int32_t MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawExplanationBody(DrawingArea* area, int32_t baseline);
  virtual int32_t MeasurePronunciationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawPronunciationBody(DrawingArea* area, int32_t baseline);
  /// The question's comment text.
  virtual int32_t MeasureCommentBody(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawCommentBody(DrawingArea* area, int32_t baseline);
  /// Labelled parts: height (0 drops the part) and the part's baseline.
  virtual int32_t MeasureAnswerPart(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawAnswerPart(DrawingArea* area);
  virtual int32_t MeasureExplanationPart(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawExplanationPart(DrawingArea* area);
  virtual int32_t MeasurePronunciationPart(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawPronunciationPart(DrawingArea* area);
  virtual int32_t MeasureCommentPart(int32_t width, int32_t* baseline, DrawingArea* measureArea);
  virtual void DrawCommentPart(DrawingArea* area);
  /// 0 with kViewAnswerOnly, else R/4.
  virtual int32_t GetIconColumnWidth();
  virtual bool WantsInstruction();
  virtual bool WantsNote();
  virtual bool WantsKindHeading();
  /// Cuts the sub-areas from the area (none: measures only); the height.
  virtual int32_t Layout(DrawingArea* area, int32_t width, DrawingArea* measureArea);

  // Read by tests and by the cells.
  const QuestionRef& GetQuestion() const { return question; }
  const shell::UnicodeString& GetDisplayLetters() const { return displayLetters; }
  bool HasLetter(char16_t letter) const;
  int32_t GetBodyBaseline() const { return bodyBaseline; }

 protected:
  /// The context's field mode, given to every formatted text but the
  /// note and the instruction (those take mode 0).
  int32_t FieldMode();
  /// The label of a part ("Answer: " ...) before a body of the height and
  /// baseline: the part's height and baseline; 0 when it is dropped.
  int32_t LabelledPartHeight(const shell::UnicodeString& label, int32_t bodyHeight, int32_t bodyBaseline,
                             int32_t* partBaseline, DrawingArea* measureArea);
  /// Draws the label left in the part's area on the baseline and answers
  /// the piece right of it (null when none is left); the piece is a child
  /// of the area.
  DrawingArea* DrawPartLabel(DrawingArea* area, const shell::UnicodeString& label, int32_t baseline);
  /// The piece right of the label that a part's body lies in, as Layout
  /// cut it: for page breaks inside the part.
  DrawingArea* PartBodyPiece(DrawingArea* partArea, const shell::UnicodeString& label);
  /// Draws a formatted text into the area with its first line on the
  /// baseline (pushed down when the baseline is lower than the text's own);
  /// with a background colour other than 2 the area is narrowed to the
  /// text's natural width first.
  void DrawTextOnBaseline(DrawingArea* area, const TextRef& text, int32_t baseline, int32_t tag);
  /// The icon of the module ("OVIcons", "CExam", "TBarIcons"); null when the
  /// resources lack it (then nothing is drawn).
  static const toolkit::Image* ViewIcon(const char* module, const char* name);
  /// Draws the icon into the left `width` pixels of the area: the top
  /// max(baseline, 10) pixels narrowed to their bottom 10.
  void DrawMarkIcon(DrawingArea* area, int32_t width, int32_t baseline, const char* module, const char* name,
                    int32_t tag);
  /// The ascent and line height of one space in a style.
  int32_t SpaceAscent(const model::MFontSpec& style, DrawingArea* measureArea, int32_t* lineHeight = nullptr);
  /// The logical resolution R.
  static int32_t Resolution();

  QuestionRef question;
  shell::UnicodeString displayLetters;
  model::MFontSpec infoStyle;
  model::MFontSpec numberStyle;
  model::MFontSpec outlineStyle;
  model::MFontSpec headingStyle;
  model::MFontSpec extraStyle;
  model::MFontSpec labelStyle;
  bool laidOut = false;

  DrawingArea* headingArea = nullptr;
  DrawingArea* noteArea = nullptr;
  DrawingArea* instructionArea = nullptr;
  DrawingArea* iconArea = nullptr;
  DrawingArea* numberArea = nullptr;
  DrawingArea* answerColumnArea = nullptr;
  DrawingArea* bodyArea = nullptr;
  DrawingArea* outlineArea = nullptr;
  DrawingArea* answerArea = nullptr;
  DrawingArea* explanationArea = nullptr;
  DrawingArea* commentArea = nullptr;
  DrawingArea* pronunciationArea = nullptr;
  DrawingArea* infoArea = nullptr;
  DrawingArea* workSpaceArea = nullptr;
  DrawingArea* gapArea = nullptr;

  int32_t bodyBaseline = 0;
  int32_t answerBaseline = 0;
  int32_t explanationBaseline = 0;
  int32_t pronunciationBaseline = 0;
  int32_t commentBaseline = 0;

  ResourceRef instruction;
  ResourceRef note;
  shell::UnicodeString headingText;

 private:
  void ClearSubAreas();
  int32_t LayoutHeader(DrawingArea*& rest, int32_t width, DrawingArea* measureArea);
  int32_t InformationHeight(int32_t width, DrawingArea* measureArea);
  int32_t WorkSpaceHeight(int32_t width, DrawingArea* measureArea);
  void DrawResource(DrawingArea* area, const ResourceRef& resource, int32_t tag, bool isInstruction);
  void DrawIconColumn(DrawingArea* area, int32_t baseline);
  /// The student's answer letter in the blank, and an "X" when it is not
  /// the key.
  void DrawStudentLetter(DrawingArea* blank, int32_t baseline);
  void DrawInformation(DrawingArea* area);
  void DrawWorkSpace(DrawingArea* area);
  int32_t BreakInResource(DrawingArea* area, const ResourceRef& resource, int32_t limit);
};

/// Short answers: ruled (and lettered) answer lines in the answer column,
/// the expected answer and the answers' second texts.
class ShortAnswerView : public virtual FormattedQuestionView {
 public:
  ShortAnswerView(const NodeRef& node, DisplayContext* context, int32_t flags);

  int32_t GetAnswerColumnPoints(DrawingArea* measureArea) override;
  int32_t GetMinimumBodyHeight() override;
  void DrawAnswerColumn(DrawingArea* area, int32_t baseline) override;
  int32_t MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawBody(DrawingArea* area) override;
  int32_t MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) override;
  void DrawAnswerBody(DrawingArea* area, int32_t baseline) override;
  int32_t MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawExplanationBody(DrawingArea* area, int32_t baseline) override;
  int32_t BreakInBody(DrawingArea* area, int32_t limit) override;
  int32_t BreakInAnswer(DrawingArea* area, int32_t limit) override;
  int32_t BreakInExplanation(DrawingArea* area, int32_t limit) override;

 private:
  /// The first answer that is correct and has text; empty for none.
  AnswerRef ExpectedAnswer();
  /// The expected answer gets the icon column for its alternate parts.
  bool ShowsAlternateIcon(const AnswerRef& answer);
};

/// True/false: "T or F" blank, the two words with a mark, or the word.
class TrueFalseView : public FormattedQuestionView {
 public:
  TrueFalseView(const NodeRef& node, DisplayContext* context, int32_t flags);

  int32_t GetAnswerColumnPoints(DrawingArea* measureArea) override;
  void DrawAnswerColumn(DrawingArea* area, int32_t baseline) override;
  int32_t MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawBody(DrawingArea* area) override;
  int32_t MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) override;
  void DrawAnswerBody(DrawingArea* area, int32_t baseline) override;
  int32_t MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawExplanationBody(DrawingArea* area, int32_t baseline) override;
  int32_t BreakInBody(DrawingArea* area, int32_t limit) override;
  int32_t BreakInExplanation(DrawingArea* area, int32_t limit) override;

 private:
  /// The second text of answer 1, else the question's answer text.
  TextRef ExplanationText();
};

/// Shortens a stored date of weekday, month, day, time and year ("Wed Jan
/// 02 02:03:04 1980") to " Jan 02 1980"; a text shorter than 18 characters
/// comes back unchanged.
shell::UnicodeString ShortenDate(const shell::UnicodeString& date);

/// The failure text a save in progress would report; nothing reads it.
void SetSaveErrorText(const char* text);
void ResetSaveErrorText();
/// The text stored last (empty after a reset).
const char* GetSaveErrorText();

// ---------------------------------------------------------------------------
// Live cells and the multiple-choice branch: the functions through which
// the views reach the cells and the multiple-choice view.

/// The multiple-choice view of the question.
QuestionView* MakeMultipleChoiceView(const NodeRef& node, DisplayContext* context, int32_t flags);

/// On screen (the area answers an on-screen container), inserts a resource
/// cell of the note or instruction at the area's rectangle and answers
/// true; false draws the text directly. `questionNode` becomes the
/// instruction cell's parent node when the context attaches instruction
/// cells.
bool AddResourceCell(DrawingArea* area, const ResourceRef& resource, int32_t tag, const NodeRef& questionNode,
                     DisplayContext* context);

/// On screen, inserts an answer cell (a new answer node for each cell when
/// `newNode`) at the area's rectangle and answers the area its text is
/// recorded into (the caller deletes it); null draws into the given area.
std::unique_ptr<DrawingArea> OpenAnswerCell(DrawingArea* area, const AnswerRef& answer, bool newNode);

}  // namespace npoveq::delivery
