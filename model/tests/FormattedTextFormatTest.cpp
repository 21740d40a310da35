// Formatting a formatted text's selection through the control messages, and
// typing templates, fences, symbols and characters with the fonts that hold
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <cstdlib>

#include "equation/EquationDraw.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "equation/testing/TemplateCallback.h"
#include "model/ColorCodes.h"
#include "model/EmbeddedObjects.h"
#include "model/MFormattedText.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "richtext/windows/LorimTableEditing.h"
#include "richtext/windows/LorimTables.h"
#include "richtext/windows/LorimWindows.h"
#include "support/TextEngine.h"
#include "toolkit/Toolkit.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::CharactersOf;
using testing::NewText;
using testing::TextEngineScope;
using TextRef = CArxCountedRef<MFormattedText>;

// Copies a UnicodeString's Length() characters into a std::u16string for comparison and printing.
std::u16string Utf16(const UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<size_t>(text.Length()));
}

// The operating system's major version as the toolkit records it, for the
// scope.
class OsVersionScope {
 public:
  // Saves the whole version config, changes only the major number, and resets the toolkit so it
  // picks up the new value.
  explicit OsVersionScope(DWORD major) : saved_(win32::GetVersionConfig()) {
    win32::VersionConfig config = saved_;
    config.major = major;
    win32::SetVersionConfig(config);
    toolkit::testing::ResetToolkit();
  }
  // Restores the saved config and resets again, so later tests see the version as it was before
  // the scope.
  ~OsVersionScope() {
    win32::SetVersionConfig(saved_);
    toolkit::testing::ResetToolkit();
  }
  // Not copyable: a copy would restore the saved config a second time.
  OsVersionScope(const OsVersionScope&) = delete;
  OsVersionScope& operator=(const OsVersionScope&) = delete;

 private:
  win32::VersionConfig saved_;
};

class FormattedTextFormatTest : public ::testing::Test {
 protected:
  TextEngineScope engine;

  // The engine's own style word of the selection.
  static uint32_t EngineStyle(const TextRef& text) {
    // The raw engine style word, not the model's bits. The style tests compare the two forms.
    return static_cast<uint32_t>(text->SendMessage(LM_GETSTYLE, 0, 0));
  }
  // The font of the character at the offset.
  static std::u16string FontAt(const TextRef& text, int32_t offset) {
    // FontAt selects the single character at the offset, reads that selection's face and then
    // restores the previous selection, so the caller's caret is unchanged.
    int32_t start = 0;
    int32_t end = 0;
    text->GetSelection(start, end);
    text->SetSelection(offset, offset + 1, 0);
    UnicodeString name;
    text->GetFontName(name);
    text->SetSelection(start, end, 0);
    return Utf16(name);
  }
  // A text whose insertion point is at its end, in the font.
  static TextRef TextInFont(const std::u16string& characters, const char16_t* font) {
    TextRef text = NewText(characters);
    // The whole text takes the face, and the caret then goes to the raw end, so typed characters
    // follow the existing ones.
    text->SelectAll(0);
    text->ApplyFontName(UnicodeString(font), 0);
    const int32_t size = text->GetRawTextSize();
    text->SetSelection(size, size, 0);
    return text;
  }
  // The font the next typed character takes: typed, read and taken out.
  static std::u16string TypingFont(const TextRef& text) {
    int32_t start = 0;
    int32_t end = 0;
    text->GetSelection(start, end);
    // Typed at the caret so it takes whatever typing face the caret carries.
    text->InsertString(UnicodeString("z"), -1);
    const std::u16string font = FontAt(text, start);
    const select_pair typed{start, start + 1};
    MTextLock lock(text);
    // The probe character is removed with the selection pair it was typed into, leaving the text
    // as before.
    lmDelete(lock.GetDocument(), &typed, 0);
    return font;
  }
  // Leaves every template: the walkers start from the top level.
  static void LeaveTemplates(const TextRef& text) {
    MTextLock lock(text);
    // Collapses the selection before the selection state is saved and disposed, as in the other
    // fixture.
    lmSetSelectionEx(lock.GetDocument(), 0, 0, 0, 0, 0);
    DisposeNonNilMemory(eqSaveSelectionState(lock.GetDocument()));
  }
};

// ---- Style bits.

TEST_F(FormattedTextFormatTest, TwoStyleBitsAreSwappedBetweenModelAndEngine) {
  struct Row {
    int32_t model;
    uint32_t engine;
  };
  // Bits 0x80 and 0x800 trade places and the rest pass unchanged. For example, model 0x83 is 0x80
  // plus 0x3, which becomes engine 0x800 plus 0x3, or 0x803. Model 0x880 has both bits set and
  // stays 0x880.
  for (const Row& row : {Row{0x80, 0x800}, Row{0x800, 0x80}, Row{0x880, 0x880}, Row{0x1, 0x1},
                         Row{0x83, 0x803}, Row{0x6, 0x6}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.model);
    TextRef text = NewText(u"styled");
    text->SelectAll(0);
    text->SetStyle(row.model, 0, false);
    EXPECT_EQ(EngineStyle(text), row.engine);
    // Starts at -1, so a GetStyle that wrote nothing could not pass.
    int32_t bits = -1;
    text->GetStyle(bits, false);
    EXPECT_EQ(bits, row.model);
  }
}

TEST_F(FormattedTextFormatTest, AStyleSetTwiceTogglesUnlessAskedToSet) {
  TextRef text = NewText(u"bold");
  text->SelectAll(0);
  text->SetStyle(1, 0, false);
  EXPECT_EQ(EngineStyle(text) & 1u, 1u);
  // With the last argument true, bold already on stays on.
  text->SetStyle(1, 0, true);
  EXPECT_EQ(EngineStyle(text) & 1u, 1u) << "set, not toggled";
  text->SetStyle(1, 0, false);
  EXPECT_EQ(EngineStyle(text) & 1u, 0u) << "toggled off";
  // The toggle bit given in the bits is not passed on by itself.
  text->SetStyle(static_cast<int32_t>(0x80000001u), 0, false);
  text->SetStyle(static_cast<int32_t>(0x80000001u), 0, false);
  EXPECT_EQ(EngineStyle(text) & 1u, 0u);
}

TEST_F(FormattedTextFormatTest, ClearingTheStyleWithTheToggleAskedSendsAPlainZero) {
  TextRef text = NewText(u"plain");
  text->SelectAll(0);
  text->SetStyle(0x3, 0, false);
  ASSERT_EQ(EngineStyle(text) & 3u, 3u);
  // Asked to set with bits 0, both bits set at the start of the test end up cleared.
  text->SetStyle(0, 0, true);
  EXPECT_EQ(EngineStyle(text) & 3u, 0u) << "0 clears; with bit 31 it would change nothing";
}

TEST_F(FormattedTextFormatTest, CommonStyleBitsLeaveOutWhatTheSelectionMixes) {
  TextRef text = NewText(u"ab");
  // The first character gets 0x81, then the whole text gets 0x2. So 0x2 is on both characters and
  // 0x81 only on the first.
  text->SetSelection(0, 1, 0);
  text->SetStyle(0x1 | 0x80, 0, false);
  text->SelectAll(0);
  text->SetStyle(0x2, 0, true);
  int32_t all = 0;
  text->GetStyle(all, false);
  // With false, the answer holds every bit found in the selection: all of 0x83.
  EXPECT_EQ(all & 0x83, 0x83);
  int32_t common = 0;
  text->GetStyle(common, true);
  // With true, only bits found on every character remain: 0x2 alone.
  EXPECT_EQ(common & 0x83, 0x2);
}

// ---- Font name and size.

TEST_F(FormattedTextFormatTest, FontNamesAndSizesReadBackAsSet) {
  TextRef text = NewText(u"words");
  text->SelectAll(0);
  struct Row {
    const char16_t* set;
    const char16_t* read;
  };
  // A face name holds 31 characters: the longest is kept whole, a longer
  // one is cut there.
  for (const Row& row :
       {Row{u"Courier New", u"Courier New"}, Row{u"Arial", u"Arial"},
        Row{u"Times New Roman", u"Times New Roman"},
        Row{u"Face Name Of Thirty-One Letters", u"Face Name Of Thirty-One Letters"},
        Row{u"Face Name Of Thirty-One LettersAndMore", u"Face Name Of Thirty-One Letters"}}) {
    // Traced by the name's length, since the last two rows differ only past 31 characters.
    SCOPED_TRACE(std::u16string(row.set).size());
    text->SetFontName(UnicodeString(row.set), 0);
    UnicodeString name;
    EXPECT_TRUE(text->GetFontName(name));
    EXPECT_EQ(Utf16(name), row.read);
  }
  for (int16_t points : {9, 12, 14, 24, 36}) {
    SCOPED_TRACE(points);
    // Sizes are set and read back in whole points, unchanged.
    text->SetFontSize(points, 0);
    int32_t read = -1;
    text->GetFontSize(read);
    EXPECT_EQ(read, points);
  }
  // Two fonts in the selection: the answer says so.
  text->SetSelection(0, 1, 0);
  text->SetFontName(UnicodeString("Arial"), 0);
  text->SelectAll(0);
  UnicodeString mixed;
  EXPECT_FALSE(text->GetFontName(mixed));
}

TEST_F(FormattedTextFormatTest, APalatinoRangeAlsoTakesTheSymbolFontButACaretDoesNot) {
  TextRef text = NewText(u"abc");
  text->SelectAll(0);
  text->SetFontName(UnicodeString("Palatino Linotype"), 0);
  // Over a range, the face with that prefix brings the symbol font with it, which is what the
  // character reads back.
  EXPECT_EQ(FontAt(text, 1), u"Orvanta");
  text->SetSelection(0, 1, 0);
  // In lower case the prefix does not match, so only the face given is applied.
  text->SetFontName(UnicodeString("palatino linotype"), 0);
  EXPECT_EQ(FontAt(text, 0), u"palatino linotype") << "the prefix is matched with its case";
  // A caret takes the face alone.
  text->SetSelection(3, 3, 0);
  text->SetFontName(UnicodeString("Palatino Linotype"), 0);
  UnicodeString caret;
  text->GetFontName(caret);
  EXPECT_EQ(Utf16(caret), u"Palatino Linotype");
}

// ---- Colours.

TEST_F(FormattedTextFormatTest, TextAndPageColoursReadBackAsTheirCodes) {
  struct Row {
    int32_t set;
    int32_t read;
  };
  // White reads back as itself, and codes that name no colour as Black.
  for (const Row& row : {Row{2, 2}, Row{3, 3}, Row{4, 4}, Row{5, 5}, Row{6, 6}, Row{7, 7}, Row{8, 8},
                         Row{9, 9}, Row{10, 10}, Row{11, 11}, Row{0, 3}, Row{12, 3},
                         Row{static_cast<int32_t>(0x336699FFu), static_cast<int32_t>(0x336699FFu)},
                         Row{static_cast<int32_t>(0xFFFFFFFFu), 2}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.set);
    TextRef text = NewText(u"colour");
    text->SelectAll(0);
    text->SetTextColor(row.set, 0);
    int32_t code = -1;
    text->GetTextColor(code);
    EXPECT_EQ(code, row.read);
    text->SetBackColor(row.set, 0, true);
    code = -1;
    text->GetBackColor(code);
    EXPECT_EQ(code, row.read);
  }
}

TEST_F(FormattedTextFormatTest, ThePageColourMarksTheTextChangedOnlyWhenAsked) {
  TextRef text = NewText(u"page");
  ASSERT_TRUE(text->Flush());
  ASSERT_EQ(text->GetState(), MLorim::kStateOpen);
  // With false the page colour still changes, as the read below shows, but the text stays
  // kStateOpen.
  text->SetBackColor(7, 0, false);
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
  int32_t code = 0;
  text->GetBackColor(code);
  EXPECT_EQ(code, 7);
  text->SetBackColor(8, 0, true);
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  // The page colour is not the selection's character background.
  text->SelectAll(0);
  int32_t page = 0;
  // After selecting all, the answer is still the page colour 8, not a colour taken from the
  // selected characters.
  text->GetBackColor(page);
  EXPECT_EQ(page, 8);
}

// A formatting call leaves the open document holding what the stored bytes
// do not: each marks the text changed, or a save would skip it.
TEST_F(FormattedTextFormatTest, EachFormattingCallMarksTheTextChanged) {
  struct Row {
    const char* name;
    void (*call)(MFormattedText&);
  };
  // Each call runs on a fresh text that has just been flushed, so kStateChanged afterwards can
  // only come from that call.
  const Row rows[] = {
      {"ApplyFontName", [](MFormattedText& t) { t.ApplyFontName(UnicodeString("Arial"), 0); }},
      {"SetFontName", [](MFormattedText& t) { t.SetFontName(UnicodeString("Arial"), 0); }},
      {"SetFontSize", [](MFormattedText& t) { t.SetFontSize(18, 0); }},
      {"SetStyle", [](MFormattedText& t) { t.SetStyle(1, 0, false); }},
      {"SetTextColor", [](MFormattedText& t) { t.SetTextColor(5, 0); }},
      {"SetParagraphFormat",
       [](MFormattedText& t) { t.SetParagraphFormat(MFormattedText::ParagraphFormat{}, 0); }},
      {"SetAlignment", [](MFormattedText& t) { t.SetAlignment(2); }},
      {"SetTabStop",
       [](MFormattedText& t) {
         t.SetTabStop(tab_stop{1, 90, 0, 0});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextRef text = NewText(u"marked");
    text->SelectAll(0);
    ASSERT_TRUE(text->Flush());
    ASSERT_EQ(text->GetState(), MLorim::kStateOpen);
    row.call(*text);
    EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
    // Each formatting call gives back its own access before returning.
    EXPECT_EQ(text->GetAccessCount(), 0);
  }
}

// A text in a state no document opens from.
class ClosedText : public MFormattedText {
 public:
  ClosedText() { SetState(static_cast<State>(4)); }
};

TEST_F(FormattedTextFormatTest, ATextThatCannotBeOpenedLeavesTheOutputsAsTheyWere) {
  TextRef text(new ClosedText());
  text->RemoveReference();
  // Every output is preloaded with 77 or "kept". A getter on a text that cannot be opened must
  // leave them alone.
  int32_t bits = 77;
  text->GetStyle(bits, false);
  int32_t code = 77;
  text->GetTextColor(code);
  text->GetBackColor(code);
  int32_t size = 77;
  text->GetFontSize(size);
  UnicodeString name("kept");
  // GetFontName still answers true here even though it read nothing.
  EXPECT_TRUE(text->GetFontName(name));
  EXPECT_EQ(bits, 77);
  EXPECT_EQ(code, 77);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(Utf16(name), u"kept");
  // The insert calls answer false instead of inserting into nothing.
  EXPECT_FALSE(text->InsertTemplate(EQ_FRACTION, false));
  EXPECT_FALSE(text->InsertFence(0x0101, false));
  EXPECT_FALSE(text->InsertSymbol(UnicodeString("~alpha_l"), 0));
  MFormattedText::ParagraphFormat format;
  format.spacing = 5;
  text->GetParagraphFormat(format);
  EXPECT_EQ(format.spacing, 5);
  text->SetStyle(1, 0, false);
  text->SetIndents(1, 10);
  text->InsertChar(u'=', true);
  // The setters return nothing, so the check is that the text is still closed and no access was
  // left open.
  EXPECT_TRUE(text->IsClosed());
  EXPECT_EQ(text->GetAccessCount(), 0);
}

// ---- Paragraphs.

TEST_F(FormattedTextFormatTest, TheParagraphFormatGoesThroughTheModelsRecord) {
  TextRef text = NewText(u"paragraph");
  MFormattedText::ParagraphFormat format;
  format.leftIndent = 12;
  format.rightIndent = 34;
  format.firstIndent = -5;
  format.spacing = 150;
  format.spaceAbove = 6;
  format.spaceBelow = 7;
  format.justification = 2;
  // In tab_stop the first field is the kind, read back from tab_type's low byte, and the second is
  // the position.
  format.tabs[0] = tab_stop{1, 40, 0, 0};
  format.tabs[1] = tab_stop{3, 200, 0, 0};
  // A stop after the first empty one is not counted.
  format.tabs[3] = tab_stop{1, 300, 0, 0};
  text->SetParagraphFormat(format, 0);
  MFormattedText::ParagraphFormat read;
  text->GetParagraphFormat(read);
  EXPECT_EQ(read.leftIndent, 12);
  EXPECT_EQ(read.rightIndent, 34);
  EXPECT_EQ(read.firstIndent, -5);
  EXPECT_EQ(read.spacing, 150);
  EXPECT_EQ(read.spaceAbove, 6);
  EXPECT_EQ(read.spaceBelow, 7);
  EXPECT_EQ(read.justification, 2);
  EXPECT_EQ(read.tabs[0].position, 40);
  EXPECT_EQ(read.tabs[1].position, 200);
  EXPECT_EQ(read.tabs[1].tab_type & 0xFF, 3);
  // Entry 2 was left empty, so entry 3's stop at 300 is not counted either and reads back as 0.
  EXPECT_EQ(read.tabs[2].position, 0);
  EXPECT_EQ(read.tabs[3].position, 0);
}

TEST_F(FormattedTextFormatTest, AlignmentKindsSetTheJustification) {
  TextRef text = NewText(u"aligned");
  // Each kind reads back the same through the paragraph record and through LM_GETJUSTIFY.
  for (int32_t kind : {1, 2, 0, 3}) {
    SCOPED_TRACE(kind);
    text->SetAlignment(kind);
    MFormattedText::ParagraphFormat read;
    text->GetParagraphFormat(read);
    EXPECT_EQ(read.justification, kind);
    EXPECT_EQ(text->SendMessage(LM_GETJUSTIFY, 0, 0), kind);
  }
  EXPECT_EQ(text->GetAccessCount(), 0);
}

// A caret inside a table aligns the caret's column, keeping the high half
// of its first value; a range or a caret outside sets the justification.
// Tab stops are never put into a table row: its stops are its columns.
TEST_F(FormattedTextFormatTest, InATableTheCaretsColumnIsAlignedAndNoStopIsSet) {
  TextRef text = NewText(u"a\tb\tc\rafter");
  {
    MTextLock lock(text);
    const select_pair row{0, 6};
    // Only the first line, offsets 0 to 6, becomes a table row. The "after" paragraph stays plain
    // text.
    lmConvertTableText(lock.GetDocument(), &row, 1, 0);
  }
  // Reads the tab_type of a column's stop in the paragraph at offset 2, inside the table row.
  const auto columnType = [&](int32_t column) {
    MFormattedText::ParagraphFormat read;
    text->SetSelection(2, 2, 0);
    text->GetParagraphFormat(read);
    return read.tabs[column].tab_type;
  };
  // Read before any alignment, so each row can check that the high 16 bits are kept.
  const int32_t before = columnType(1);
  text->SetSelection(2, 2, 0);  // in "b", column 1
  {
    MTextLock lock(text);
    ASSERT_TRUE(lmIsTable(lock.GetDocument(), 2));
    ASSERT_EQ(lmPositionToColumn(lock.GetDocument(), 2), 1);
  }
  const struct {
    int32_t kind;
    int32_t code;
  } rows[] = {{2, 3}, {1, 2}, {0, 1}, {3, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    text->SetSelection(2, 2, 0);
    text->SetAlignment(row.kind);
    const int32_t type = columnType(1);
    EXPECT_EQ(type & 0xFFFF, row.code);
    // Only the low 16 bits change. The column's high half is the one read before the loop.
    EXPECT_EQ(static_cast<uint32_t>(type) & 0xFFFF0000u, static_cast<uint32_t>(before) & 0xFFFF0000u);
    MFormattedText::ParagraphFormat read;
    text->GetParagraphFormat(read);
    EXPECT_EQ(read.justification, 0) << "the row's justification stays";
  }

  const auto stops = [&] {
    MFormattedText::ParagraphFormat read;
    text->SetSelection(2, 2, 0);
    text->GetParagraphFormat(read);
    std::vector<std::pair<int32_t, int32_t>> all;
    for (const auto& tab : read.tabs) all.emplace_back(tab.position, tab.tab_type);
    return all;
  };
  const auto columns = stops();
  text->SetSelection(2, 2, 0);
  text->SetTabStop(tab_stop{1, 90, 0, 0});
  // Setting a stop at a caret in the table leaves every stop of the row exactly as it was.
  EXPECT_EQ(stops(), columns);

  // Past the table the paragraph itself is aligned and takes its stop.
  const int32_t end = text->GetRawTextSize();
  text->SetSelection(end, end, 0);
  text->SetAlignment(2);
  text->SetTabStop(tab_stop{1, 90, 0, 0});
  MFormattedText::ParagraphFormat read;
  text->GetParagraphFormat(read);
  EXPECT_EQ(read.justification, 2);
  EXPECT_EQ(read.tabs[0].position, 90) << "the caret's paragraph decides, not the text's first";
  EXPECT_EQ(text->GetAccessCount(), 0);
}

TEST_F(FormattedTextFormatTest, ATabStopAtZeroDoesNothing) {
  TextRef text = NewText(u"tabs");
  ASSERT_TRUE(text->Flush());
  // A stop at position 0 is refused before anything is sent: no stop is counted and the state
  // stays kStateOpen.
  text->SetTabStop(tab_stop{1, 0, 0, 0});
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "not marked changed";
  EXPECT_EQ(text->SendMessage(LM_GETTABCOUNT, 0, 0), 0);
  // Kind 2 at 90 is a real stop, so it is set and the text is marked changed.
  text->SetTabStop(tab_stop{2, 90, 0, 0});
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  MFormattedText::ParagraphFormat read;
  text->GetParagraphFormat(read);
  EXPECT_EQ(read.tabs[0].position, 90);
  EXPECT_EQ(read.tabs[0].tab_type & 0xFF, 2);
}

TEST_F(FormattedTextFormatTest, StopsSetAsIndentsStayInOrderAndReplaceOneAtTheSamePlace) {
  TextRef text = NewText();
  // Traced: stops at 719 (kind 3), 60 (kind 1) and 300 (kind 2), then kind 4 at 300 replaces kind
  // 2. Sorted by position this reads back as kind 1 at 60, kind 4 at 300 and kind 3 at 719.
  text->SetIndents(3, 719);
  text->SetIndents(1, 60);
  text->SetIndents(2, 300);
  text->SetIndents(4, 300);
  // Positions of 0 and below set nothing.
  text->SetIndents(1, 0);
  text->SetIndents(1, -20);
  // Text with a tab is added after the stops are set. The paragraph read back still carries them.
  text->AppendString(UnicodeString("Exam:\ttitle"));
  MFormattedText::ParagraphFormat read;
  text->GetParagraphFormat(read);
  const std::vector<std::pair<int32_t, int32_t>> expected{{1, 60}, {4, 300}, {3, 719}};
  std::vector<std::pair<int32_t, int32_t>> stops;
  for (const tab_stop& tab : read.tabs) {
    // The first empty stop ends the list, as the paragraph record itself counts stops.
    if (tab.position == 0) break;
    stops.emplace_back(tab.tab_type & 0xFF, tab.position);
  }
  EXPECT_EQ(stops, expected);
}

TEST_F(FormattedTextFormatTest, AFullSetOfStopsTakesNoMore) {
  TextRef text = NewText(u"full");
  // Fills every slot with positions 10, 20 and so on up to LM_MAX_TABS times 10. The stop at 5
  // that follows finds no room.
  for (int32_t i = 1; i <= LM_MAX_TABS; ++i) text->SetIndents(1, i * 10);
  text->SetIndents(3, 5);
  MFormattedText::ParagraphFormat read;
  text->GetParagraphFormat(read);
  EXPECT_EQ(read.tabs[0].position, 10);
  EXPECT_EQ(read.tabs[LM_MAX_TABS - 1].position, LM_MAX_TABS * 10);
  // The same place is still replaced.
  text->SetIndents(3, 10);
  text->GetParagraphFormat(read);
  EXPECT_EQ(read.tabs[0].tab_type & 0xFF, 3);
}

// ---- Templates and fences.

TEST_F(FormattedTextFormatTest, TemplatesNestUpToDepthTen) {
  TextRef text = NewText(u"x");
  text->SetSelection(1, 1, 0);
  int32_t depth = 0;
  int32_t inserted = 0;
  {
    MTextLock lock(text);
    for (;;) {
      // Depth is read from the caret's current subref. Each InsertTemplate with true leaves the
      // caret inside the new template, one level deeper.
      depth = eqSubrefDepth(lock.GetDocument(), eqGetCurrentSubref(lock.GetDocument(), 0));
      if (depth >= 9) break;
      ASSERT_TRUE(text->InsertTemplate(-70, true));
      ++inserted;
      // Guards against a loop that never reaches depth 9.
      ASSERT_LT(inserted, 20);
    }
  }
  ASSERT_EQ(depth, 9);
  EXPECT_TRUE(text->InsertTemplate(-70, true)) << "depth 9 still inserts";
  {
    MTextLock lock(text);
    depth = eqSubrefDepth(lock.GetDocument(), eqGetCurrentSubref(lock.GetDocument(), 0));
  }
  ASSERT_EQ(depth, 10);
  // Flushed so that kStateOpen afterwards shows the refused insert sent nothing.
  ASSERT_TRUE(text->Flush());
  const int32_t size = text->GetTextSize(true);
  // At depth 10 a fraction is refused, and the text size and state stay as they were.
  EXPECT_FALSE(text->InsertTemplate(EQ_FRACTION, true));
  EXPECT_EQ(text->GetTextSize(true), size);
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "nothing was sent";
  EXPECT_FALSE(text->InsertFence(0x0101, false)) << "no empty fence either";
  EXPECT_EQ(text->GetTextSize(true), size);
  EXPECT_EQ(text->GetAccessCount(), 0);
}

TEST_F(FormattedTextFormatTest, AFenceAtTheCaretIsAnEmptyFencedContainer) {
  TextRef text = NewText(u"ab");
  text->SetSelection(1, 1, 0);
  // At a caret the fence makes a new container, and the caret stays inside it.
  EXPECT_TRUE(text->InsertFence(0x0101, false));
  {
    MTextLock lock(text);
    const memory_ref current = eqGetCurrentSubref(lock.GetDocument(), 0);
    EXPECT_EQ(eqGetTemplateCode(current), -70) << "the caret is inside the new container";
  }
  LeaveTemplates(text);
  EmbedEntryList list;
  CollectEmbeds(text, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(static_cast<uint16_t>(list.At(0)->GetFence()), 0x0101);
}

TEST_F(FormattedTextFormatTest, AFenceAroundASelectedFractionFencesIt) {
  TextRef text = NewText(u"a");
  text->SetSelection(1, 1, 0);
  // Inserted with false, so the caret does not stay in the fraction. The "b" appended next lands
  // after it at top level.
  ASSERT_TRUE(text->InsertTemplate(EQ_FRACTION, false));
  const int32_t size = text->GetRawTextSize();
  text->AppendString(UnicodeString("b"));
  // From 1 to the size before "b" was added: exactly the fraction, between "a" and "b".
  text->SetSelection(1, size, 0);
  EXPECT_TRUE(text->InsertFence(0x0202, false));
  int32_t start = 0;
  int32_t end = 0;
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, size) << "the fenced range stays selected";
  EXPECT_EQ(CharactersOf(text).front(), u'a');
  EXPECT_EQ(CharactersOf(text).back(), u'b');
  const auto fenceOfFirst = [&] {
    EmbedEntryList list;
    CollectEmbeds(text, list);
    EXPECT_GE(list.Count(), 1);
    if (list.Count() < 1) return uint16_t{0};
    EXPECT_EQ(list.At(0)->GetTemplateCode(), EQ_FRACTION);
    return static_cast<uint16_t>(list.At(0)->GetFence());
  };
  EXPECT_EQ(fenceOfFirst(), 0x0202);
  // A merge keeps the side the new code does not give; without it the new
  // code is the whole fence.
  struct Row {
    int32_t code;
    bool merge;
    uint16_t fence;
  };
  // Starting from 0x0202: merging 0x0300 gives 0x0302, then merging 0x0001 gives 0x0301. Without a
  // merge, 0x0100 is taken whole, and merging 0x0404 gives 0x0404. A merge takes each byte the new
  // code gives and keeps the byte it leaves at zero.
  for (const Row& row : {Row{0x0300, true, 0x0302}, Row{0x0001, true, 0x0301}, Row{0x0100, false, 0x0100},
                         Row{0x0404, true, 0x0404}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.code);
    text->SetSelection(1, size, 0);
    EXPECT_TRUE(text->InsertFence(row.code, row.merge));
    EXPECT_EQ(fenceOfFirst(), row.fence);
  }
  EXPECT_EQ(text->GetAccessCount(), 0);
}

// ---- Characters and symbols.

TEST_F(FormattedTextFormatTest, LettersTakeNoFontPathButOperatorsAndSymbolsDo) {
  // Major version 4 for the whole test. The toolkit is reset so the version is read again.
  OsVersionScope os(4);
  struct Row {
    char16_t character;
    const char16_t* font;
  };
  // Windows before 5: Palatino Linotype, then Lucida for its characters,
  // then the symbol font for its own, the later one winning.
  for (const Row& row :
       {Row{u'A', u"Courier New"}, Row{u'=', u"Orvanta"}, Row{0x00B1, u"Orvanta"},
        Row{0x03B1, u"Lucida Sans Unicode"}, Row{0x2200, u"Orvanta"}, Row{0x00E9, u"Courier New"},
        Row{0x0100, u"Orvanta"}, Row{0x25B3, u"Orvanta"}, Row{0x2011, u"Lucida Sans Unicode"}}) {
    SCOPED_TRACE(static_cast<int>(row.character));
    TextRef text = TextInFont(u"xy", u"Courier New");
    text->InsertChar(row.character, false);
    EXPECT_EQ(CharactersOf(text), std::u16string(u"xy") + row.character);
    EXPECT_EQ(FontAt(text, 2), row.font);
    int32_t start = 0;
    int32_t end = 0;
    text->GetSelection(start, end);
    // The caret ends right after the inserted character, at offset 3, and no access is left open.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(text->GetAccessCount(), 0);
  }
}

TEST_F(FormattedTextFormatTest, OnNewerSystemsTheSymbolFontIsTheFallback) {
  OsVersionScope os(5);
  {
    // A Palatino caret: the new character carries the symbol font.
    TextRef text = TextInFont(u"p", u"Palatino Linotype");
    text->InsertChar(0x03B1, false);
    EXPECT_EQ(FontAt(text, 1), u"Orvanta");
    // The typing face at the caret is still the original one, so only the inserted character
    // carries the symbol font.
    EXPECT_EQ(TypingFont(text), u"Palatino Linotype");
  }
  {
    // Any other face: the character ends in that face.
    TextRef text = TextInFont(u"q", u"Arial");
    text->InsertChar(0x03B1, false);
    EXPECT_EQ(FontAt(text, 1), u"Arial");
    EXPECT_EQ(TypingFont(text), u"Arial");
  }
}

TEST_F(FormattedTextFormatTest, TypingACharacterKeepsTheUndoRecordingAsItWas) {
  TextRef text = TextInFont(u"r", u"Arial");
  const auto recording = [&] {
    // Recording is on when the no-undo flag bit is clear in the control's flags.
    return (static_cast<uint32_t>(text->SendMessage(LM_GETFLAGS, 0, 0)) & LM_CONTROL_FLAG_NO_UNDO) == 0;
  };
  text->SendMessage(LM_SETUNDOABLE, 1, 0);
  // InsertChar with true is called with recording on here and off below. Each time the flag reads
  // back as it was set before the call.
  text->InsertChar(u'=', true);
  EXPECT_TRUE(recording()) << "on before: on again";
  text->SendMessage(LM_SETUNDOABLE, 0, 0);
  text->InsertChar(u'<', true);
  EXPECT_FALSE(recording()) << "off before: stays off";
  EXPECT_EQ(CharactersOf(text), u"r=<");
}

TEST_F(FormattedTextFormatTest, SymbolsByNameOrDecimalCode) {
  struct Row {
    const char* symbol;
    std::u16string typed;
  };
  for (const Row& row :
       {Row{"~alpha_l", u"\u03B1"}, Row{"~Omega", u"\u03A9"}, Row{"8800", u"\u2260"}, Row{"177", u"\u00B1"},
        Row{"65", u"A"}, Row{"0", u""}, Row{"-5", u""}, Row{"70000", u""}, Row{"65536", u""},
        Row{"~nothing", u""}, Row{"12abc", u""}, Row{"", u""}}) {
    SCOPED_TRACE(row.symbol);
    TextRef text = TextInFont(u"s", u"Arial");
    EXPECT_TRUE(text->InsertSymbol(UnicodeString(row.symbol), 0));
    EXPECT_EQ(CharactersOf(text), u"s" + row.typed);
  }
}

// A symbol typed by name or code is one step of the undo list: undoing it
// takes the character out again.
TEST_F(FormattedTextFormatTest, ATypedSymbolIsUndoneAsOneInsertion) {
  for (const char* symbol : {"~alpha_l", "65"}) {
    SCOPED_TRACE(symbol);
    TextRef text = TextInFont(u"s", u"Arial");
    text->SendMessage(LM_SETUNDOABLE, 1, 0);
    ASSERT_TRUE(text->InsertSymbol(UnicodeString(symbol), 0));
    ASSERT_EQ(CharactersOf(text).size(), 2u);
    // The last undo step is an object insertion, so one LM_UNDO takes the whole symbol out.
    EXPECT_EQ(text->SendMessage(LM_GETUNDOTYPE, 0, 0), kUndoInsertObject);
    text->SendMessage(LM_UNDO, 0, 0);
    EXPECT_EQ(CharactersOf(text), u"s");
  }
}

// ---- Copies keep the font of the source's selection.

TEST_F(FormattedTextFormatTest, ACopyTakesTheSourceSelectionsFontSizeStyleAndColour) {
  // Colour 2 and a code that is not in 2 to 11 are included, so both kinds of code must survive
  // the copy.
  for (int32_t colour : {5, 2, static_cast<int32_t>(0x10203FFu)}) {
    SCOPED_TRACE(colour);
    TextRef source = NewText(u"source");
    source->SelectAll(0);
    source->SetFontName(UnicodeString("Courier New"), 0);
    source->SetFontSize(18, 0);
    source->SetStyle(0x1 | 0x80, 0, true);
    source->SetTextColor(colour, 0);
    TextRef target = NewText(u"old");
    // The target's old characters are replaced by the source's, along with the source selection's
    // face, size, style and colour.
    target->CopyFrom(source);
    EXPECT_EQ(CharactersOf(target), u"source");
    UnicodeString name;
    target->GetFontName(name);
    EXPECT_EQ(Utf16(name), u"Courier New");
    int32_t size = 0;
    target->GetFontSize(size);
    EXPECT_EQ(size, 18);
    int32_t bits = 0;
    target->GetStyle(bits, false);
    // Only 0x81 is checked: those are the bits set on the source.
    EXPECT_EQ(bits & 0x81, 0x81);
    int32_t code = 0;
    target->GetTextColor(code);
    EXPECT_EQ(code, colour) << "white too: it reads back as itself";
  }
}

}  // namespace
}  // namespace npoveq::model

// ---- A picture of a text formatted and typed through these calls.

namespace npoveq::model {
namespace {

namespace gdt = npoveq::win32::testing;

// Installs the template measure-and-draw callback for the scope and clears it at the end, so later
// tests run without it.
struct CallbackScope {
  CallbackScope() { SetGlobalCallback(equation::testing::MeasureAndDrawTemplates); }
  ~CallbackScope() { SetGlobalCallback(nullptr); }
};

// Selects the first occurrence of the characters in the main text.
void SelectWords(const TextRef& text, const std::u16string& words) {
  // ASSERT_NE returns from this void helper on failure. The caller then goes on with whatever
  // selection it had.
  const size_t at = CharactersOf(text).find(words);
  ASSERT_NE(at, std::u16string::npos);
  text->SetSelection(static_cast<int32_t>(at), static_cast<int32_t>(at + words.size()), 0);
}

// The PNG is written where NPOVEQ_FORMAT_PNG names; the ink is checked
// either way.
TEST_F(FormattedTextFormatTest, AFormattedTextWithEquationsAndSymbolsDraws) {
  CallbackScope callback;
  constexpr int kWidth = 640;
  constexpr int kHeight = 260;
  gdt::MemoryCanvas canvas(kWidth, kHeight);
  // Three paragraphs separated by "\r". They are the three lines checked for ink at the end.
  TextRef text = NewText(u"Bold and centred\rItalic, red and right\rA fenced fraction: ");
  text->SelectAll(0);
  text->SetFontSize(20, 0);
  text->SetFontName(UnicodeString("Times New Roman"), 0);
  SelectWords(text, u"Bold");
  text->SetStyle(0x1, 0, true);
  text->SetAlignment(1);
  SelectWords(text, u"Italic, red and right");
  text->SetStyle(0x2, 0, true);
  text->SetTextColor(5, 0);
  text->SetAlignment(2);
  const int32_t end = text->GetRawTextSize();
  text->SetSelection(end, end, 0);
  // With true the caret stays in the fraction's first text, so the symbols and the "+" go into it.
  ASSERT_TRUE(text->InsertTemplate(EQ_FRACTION, true));
  ASSERT_TRUE(text->InsertSymbol(UnicodeString("~alpha_l"), 0));
  text->InsertChar(u'+', true);
  ASSERT_TRUE(text->InsertSymbol(UnicodeString("~beta_l"), 0));
  {
    // The denominator: the fraction's second slot.
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    // The caret's subref is the fraction's first text, and its parent is the fraction itself.
    const memory_ref fraction = eqGetParentSubref(eqGetCurrentSubref(document, 0));
    ASSERT_EQ(eqGetTemplateCode(fraction), EQ_FRACTION);
    // The caret leaves the first text and enters the fraction's second child, so pi and x go into
    // that text.
    eqLeaveSubref(document, eqGetCurrentSubref(document, 0));
    eqEnterSubref(document, eqGetNthChildSubref(fraction, 2));
  }
  text->InsertChar(0x03C0, true);
  text->InsertChar(u'x', true);
  LeaveTemplates(text);
  // The one character at the old end is the fraction, so the fence goes around it.
  text->SetSelection(end, end + 1, 0);
  ASSERT_TRUE(text->InsertFence(0x0101, false));
  const int32_t after = text->GetRawTextSize();
  text->SetSelection(after, after, 0);
  for (const char* symbol :
       {"32", "8804", "177", "~Omega", "8800", "8734", "8721", "8730", "~theta_l", "215"}) {
    // Each symbol goes in at the caret after the fenced fraction, on the third line.
    ASSERT_TRUE(text->InsertSymbol(UnicodeString(symbol), 0));
  }
  LeaveTemplates(text);
  text->SetSelection(0, 0, 0);
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    // Margins of 10 pixels on each side match the 10 to size minus 10 range scanned below.
    testing::PutOnDevice(document, canvas.dc, rectangle{10, 10, kHeight - 10, kWidth - 10});
    lmPaginateNow(document, -1, 0);
    lmDisplay(document, nullptr, 0, 0, nullptr, 2);
  }
  // The picture is only written when the variable is set. The ink checks always run.
  if (const char* png = std::getenv("NPOVEQ_FORMAT_PNG")) {
    EXPECT_TRUE(gdt::SavePng(canvas.dc, png));
  }
  // Ink on each of the three lines, and red ink on the second only.
  int inked[3] = {0, 0, 0};
  int red = 0;
  for (int y = 10; y < kHeight - 10; ++y) {
    for (int x = 10; x < kWidth - 10; ++x) {
      const uint32_t pixel = canvas.Pixel(x, y) & 0xFFFFFF;
      if (pixel == 0xFFFFFF) continue;
      const int line = std::min(2, (y - 10) / 30);
      ++inked[line];
      // 0x00RRGGBB.
      if (((pixel >> 16) & 0xFF) > 0x80 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60) {
        ++red;
        EXPECT_EQ(line, 1) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inked[0], 0);
  EXPECT_GT(inked[1], 0);
  EXPECT_GT(inked[2], 0);
  EXPECT_GT(red, 0);
}

}  // namespace
}  // namespace npoveq::model
