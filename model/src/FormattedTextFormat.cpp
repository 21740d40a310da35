// Formatted texts: formatting the selection through the control messages,
// and inserting templates, fences, symbols and single characters with the
// fonts that hold them.
#include <algorithm>
#include <cstring>

#include "FormattedTextInt.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/ColorCodes.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimDrawing.h"
#include "richtext/windows/LorimSelection.h"
#include "richtext/windows/LorimTables.h"
#include "richtext/windows/LorimWindows.h"
#include "toolkit/Toolkit.h"
#include "win32/WinGdi.h"

namespace npoveq::model {
namespace {

// The model and the engine number these two style bits the other way round.
constexpr uint32_t kModelSwappedLow = 0x80;
constexpr uint32_t kModelSwappedHigh = 0x800;
// Sent along with the style word: set the bits without toggling them.
constexpr uint32_t kStyleSetBit = 0x80000000u;

// Templates nest no deeper than this.
constexpr int32_t kMaxTemplateDepth = 10;
// The template an empty fence is put around.
constexpr int16_t kContainerTemplate = -70;
// The first Windows version whose fonts cover the equation characters well
// enough for the product symbol font alone to stand in.
constexpr int kFullFontsOsVersion = 5;

// Room for the longest font name the engine keeps, and its zero.
constexpr int kFontNameUnits = 80;

// IsPalatino matches names against this as a case-sensitive prefix, so kPalatinoLinotype counts as
// one of them too.
const char16_t kPalatinoPrefix[] = u"Palatino";
const char16_t kPalatinoLinotype[] = u"Palatino Linotype";
// SetFontName applies this face after any Palatino name on a selected range, and InsertChar uses
// it for characters listed in SymbolFontCharTable.
const char16_t kSymbolFont[] = u"Orvanta";
const char16_t kLucidaFont[] = u"Lucida Sans Unicode";

// Exchanges the two bits and leaves every other bit alone; for example 0x80 becomes 0x800, while
// 0x880 stays 0x880 because both bits are set. Running it twice gives back the input, so the same
// function converts in both directions.
uint32_t SwapStyleBits(uint32_t bits) {
  const uint32_t low = bits & kModelSwappedLow;
  const uint32_t high = bits & kModelSwappedHigh;
  bits &= ~(kModelSwappedLow | kModelSwappedHigh);
  if (low) bits |= kModelSwappedHigh;
  if (high) bits |= kModelSwappedLow;
  return bits;
}

// Converts a model colour code to its RGB channels, then to the engine colour with its fourth
// component zero, and from there to the OS colour.
COLORREF OsColorOfCode(int32_t code) {
  const toolkit::Colour colour = ColorFromCode(static_cast<ColorCode>(code));
  const lm_color engine{colour.red, colour.green, colour.blue, 0};
  COLORREF os = 0;
  lmColorToOS(&engine, &os);
  return os;
}

// Reverses OsColorOfCode: the OS colour goes through the engine colour to RGB channels, and those
// are looked up as a model code.
int32_t CodeOfOsColor(COLORREF os) {
  lm_color engine{};
  lmOSToLmColor(&os, &engine);
  toolkit::Colour colour;
  colour.red = engine.red;
  colour.green = engine.green;
  colour.blue = engine.blue;
  // White is a named colour too: every colour answers a code that reads
  // back as itself, so a copy keeps it.
  return static_cast<int32_t>(CodeFromColor(colour));
}

// Membership in a sorted table that ends in 0.
bool InCharTable(const uint16_t* table, uint16_t character) {
  // The table is sorted ascending, so the scan stops at the first entry above the character. With
  // a table of 0x10, 0x20 and 0 and the character 0x15, it stops at 0x20 and answers false.
  // Character 0 is never found, because the terminator ends the loop.
  for (const uint16_t* entry = table; *entry; ++entry) {
    if (*entry == character) return true;
    if (*entry > character) return false;
  }
  return false;
}

bool IsPalatino(const shell::UnicodeString& name) {
  return name.StartsWith(shell::UnicodeString(kPalatinoPrefix), /*ignoreCase=*/false);
}

// Depth of the subref the engine reports as current, which is compared against kMaxTemplateDepth
// before templates or fences are inserted.
int32_t CurrentDepth(lm_ref document) { return eqSubrefDepth(document, eqGetCurrentSubref(document, 0)); }

}  // namespace

// ---- Character formatting.

void MFormattedText::ApplyFontName(const shell::UnicodeString& name, int16_t drawMode) {
  // Each method below opens a Use first and returns early, with outputs untouched, when the
  // document cannot be opened.
  Use use(*this);
  if (!use) return;
  LOGFONTW font{};
  // Clipped to LF_FACESIZE - 1 so the value-initialised face array keeps at least one trailing
  // zero as its terminator.
  const int32_t length = std::min<int32_t>(name.Length(), LF_FACESIZE - 1);
  std::copy_n(name.Chars(), length, font.lfFaceName);
  // The name is given: the face is chosen by it.
  font.lfCharSet = DEFAULT_CHARSET;
  // drawMode is passed through as the message's WPARAM; the LOGFONTW goes by address and is only
  // valid for this call.
  SendDirectMessage(use.Document(), LM_SETFONTNAME, static_cast<WPARAM>(drawMode),
                    reinterpret_cast<LPARAM>(&font));
  MarkChanged();
}

void MFormattedText::SetFontName(const shell::UnicodeString& name, int16_t drawMode) {
  Use use(*this);
  if (!use) return;
  ApplyFontName(name, drawMode);
  // With a range selected, a Palatino name is followed by the symbol font on the same range. A
  // caret alone gets just the requested face.
  if (HasRangeSelected() && IsPalatino(name)) ApplyFontName(shell::UnicodeString(kSymbolFont), drawMode);
  MarkChanged();
}

bool MFormattedText::GetFontName(shell::UnicodeString& out) {
  Use use(*this);
  // Answers true without touching out when the document cannot be opened.
  if (!use) return true;
  uint16_t buffer[kFontNameUnits] = {};
  const LRESULT oneFont =
      SendDirectMessage(use.Document(), LM_GETFONTNAME, 0, reinterpret_cast<LPARAM>(buffer));
  // Forces a terminator in the last unit, so the string built from the buffer never reads past its
  // end whatever the control wrote.
  buffer[kFontNameUnits - 1] = 0;
  out = shell::UnicodeString(reinterpret_cast<const char16_t*>(buffer));
  // The result reports whether the control's answer to LM_GETFONTNAME was nonzero.
  return oneFont != 0;
}

void MFormattedText::SetFontSize(int16_t points, int16_t drawMode) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  // The undo step is prepared before the size changes, so the old size can be restored.
  PrepareUndo(kUndoSizeOrParagraph, 1);
  // Points go in as 16.16 fixed and the integer part of the result is kept. For example, 12 points
  // is sent as 786432. Since points is 16-bit, the product fits in 32 bits.
  const int32_t screen = lmPointsizeToScreen(document, static_cast<int32_t>(points) * 65536) >> 16;
  SendDirectMessage(document, LM_SETPOINTSIZE, static_cast<WPARAM>(drawMode), static_cast<LPARAM>(screen));
  MarkChanged();
}

void MFormattedText::GetFontSize(int32_t& points) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  const auto screen = static_cast<int32_t>(SendDirectMessage(document, LM_GETPOINTSIZE, 0, 0));
  // Same fixed-point round trip as SetFontSize, in the other direction.
  points = lmScreenToPointsize(document, screen * 65536) >> 16;
}

void MFormattedText::SetStyle(int32_t bits, int16_t drawMode, bool toggle) {
  Use use(*this);
  if (!use) return;
  // The caller's top bit is dropped before the model's bit order is converted to the engine's.
  uint32_t word = SwapStyleBits(static_cast<uint32_t>(bits) & ~kStyleSetBit);
  // The top flag goes out only when toggle is true and some style bit remains, so an empty word is
  // always sent bare.
  if (toggle && word != 0) word |= kStyleSetBit;
  SendDirectMessage(use.Document(), LM_SETSTYLE, static_cast<WPARAM>(drawMode), static_cast<LPARAM>(word));
  MarkChanged();
}

void MFormattedText::GetStyle(int32_t& bits, bool commonOnly) {
  Use use(*this);
  if (!use) return;
  // Passed by address with every bit set. With commonOnly, the returned word is cut to whatever
  // the mask holds after the call.
  uint32_t mask = 0xFFFFFFFFu;
  auto word = static_cast<uint32_t>(
      SendDirectMessage(use.Document(), LM_GETSTYLE, 0, reinterpret_cast<LPARAM>(&mask)));
  if (commonOnly) word &= mask;
  // Converted back to the model's bit order before it reaches the caller.
  bits = static_cast<int32_t>(SwapStyleBits(word));
}

void MFormattedText::SetTextColor(int32_t code, int16_t drawMode) {
  Use use(*this);
  if (!use) return;
  SendDirectMessage(use.Document(), LM_SETTEXTCOLOR, static_cast<WPARAM>(drawMode),
                    static_cast<LPARAM>(OsColorOfCode(code)));
  MarkChanged();
}

void MFormattedText::GetTextColor(int32_t& code) {
  Use use(*this);
  if (!use) return;
  code = CodeOfOsColor(static_cast<COLORREF>(SendDirectMessage(use.Document(), LM_GETTEXTCOLOR, 0, 0)));
}

// Writes the page colour. markChanged lets a caller skip marking the text as modified.
void MFormattedText::SetBackColor(int32_t code, int16_t drawMode, bool markChanged) {
  Use use(*this);
  if (!use) return;
  SendDirectMessage(use.Document(), LM_SETPAGECOLOR, static_cast<WPARAM>(drawMode),
                    static_cast<LPARAM>(OsColorOfCode(code)));
  if (markChanged) MarkChanged();
}

void MFormattedText::GetBackColor(int32_t& code) {
  Use use(*this);
  if (!use) return;
  code = CodeOfOsColor(static_cast<COLORREF>(SendDirectMessage(use.Document(), LM_GETPAGECOLOR, 0, 0)));
}

// ---- Paragraphs.

void MFormattedText::GetParagraphFormat(ParagraphFormat& format) {
  Use use(*this);
  if (!use) return;
  par_info info{};
  par_info mask{};
  // Both records are zeroed first; only info is read afterwards.
  lmGetParInfo(use.Document(), nullptr, 0, &info, &mask);
  format.leftIndent = info.indents.left_indent;
  format.rightIndent = info.indents.right_indent;
  format.firstIndent = info.indents.first_indent;
  // SetParagraphFormat stores spacing through lmFixedRatio(spacing, 100); here it is multiplied by
  // lmFixedRatio(100, 1) and shifted to whole units, so the caller's value reads back.
  format.spacing = lmMultiplyFixed(info.aux_par_long_2, lmFixedRatio(100, 1)) >> 16;
  format.spaceAbove = info.aux_par_long_6;
  format.spaceBelow = info.aux_par_long_7;
  format.flags = info.class_word;
  format.justification = info.justification;
  // The engine's count is clamped to 0..LM_MAX_TABS before it indexes the array.
  const int32_t count = std::clamp<int32_t>(info.tab_count, 0, LM_MAX_TABS);
  for (int32_t i = 0; i < LM_MAX_TABS; ++i) {
    // Slots past the count are zeroed, so a zero position marks the end of the list, which is what
    // SetParagraphFormat and SetIndents scan for.
    format.tabs[i] = i < count ? info.tabs[i] : tab_stop{};
  }
}

void MFormattedText::SetParagraphFormat(const ParagraphFormat& format, int16_t drawMode) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  par_info info{};
  par_info mask{};
  info.indents.left_indent = format.leftIndent;
  info.indents.right_indent = format.rightIndent;
  info.indents.first_indent = format.firstIndent;
  info.aux_par_long_2 = lmFixedRatio(format.spacing, 100);
  info.aux_par_long_6 = format.spaceAbove;
  info.aux_par_long_7 = format.spaceBelow;
  info.class_word = static_cast<uint16_t>(format.flags);
  info.justification = static_cast<int16_t>(format.justification);
  int32_t count = 0;
  while (count < LM_MAX_TABS && format.tabs[count].position != 0) ++count;
  info.tab_count = static_cast<uint16_t>(count);
  std::copy_n(format.tabs, LM_MAX_TABS, info.tabs);
  // Every mask field is all ones, so every field of info is applied, including indents and tabs
  // the caller left unchanged.
  mask.indents = par_indents{-1, -1, -1};
  mask.aux_par_long_2 = -1;
  mask.aux_par_long_6 = -1;
  mask.aux_par_long_7 = -1;
  mask.class_word = 0xFFFF;
  mask.justification = -1;
  mask.tab_count = 0xFFFF;
  for (tab_stop& tab : mask.tabs) tab = tab_stop{-1, -1, -1, -1};
  // The undo step is prepared before the engine changes the paragraph, and the change is announced
  // afterwards.
  PrepareUndo(kUndoSizeOrParagraph, 1);
  lmSetParInfo(document, nullptr, &info, &mask, drawMode);
  SendDirectMessage(document, LM_NOTIFYCHANGE, static_cast<WPARAM>(drawMode), 0);
  MarkChanged();
}

void MFormattedText::SetAlignment(int32_t kind) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  // The active subref is marked before its paragraph is read, so the format read and written below
  // belongs to it.
  eqMarkActiveSubref(document, 0);
  ParagraphFormat format;
  GetParagraphFormat(format);
  int32_t start = 0;
  int32_t end = 0;
  lmGetSelection(document, &start, &end);
  // A column is looked for only when the caret has no range and sits in a table; otherwise column
  // stays -1 and the paragraph's justification is set instead.
  const int32_t column =
      start == end && lmIsTable(document, start) ? lmPositionToColumn(document, start) : -1;
  if (column >= 0 && column < LM_MAX_TABS) {
    // A caret in a table aligns its column: the code sits in the low half
    // of the column's first value.
    const int32_t code = kind == 2 ? 3 : kind == 1 ? 2 : 1;
    int32_t& value = format.tabs[column].tab_type;
    // Only the low 16 bits are replaced. For example, 0x00050001 with kind 2 becomes 0x00050003.
    value = static_cast<int32_t>((static_cast<uint32_t>(value) & 0xFFFF0000u) | static_cast<uint32_t>(code));
  } else {
    // This branch also covers a table column at or past LM_MAX_TABS.
    format.justification = kind;
  }
  SetParagraphFormat(format, 0);
  eqInvalidateCurrentSubrefTree(document);
  MarkChanged();
}

void MFormattedText::SetTabStop(const tab_stop& tab) {
  // A zero position is the list terminator in ParagraphFormat, so it is refused before the
  // document is even opened.
  if (tab.position == 0) return;
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  int32_t start = 0;
  int32_t end = 0;
  // Only the start of the selection decides whether the paragraph is a table.
  lmGetSelection(document, &start, &end);
  // A table paragraph's stops are its columns: none is set there.
  if (!lmIsTable(document, start)) {
    SendDirectMessage(document, LM_SETTAB, 0, reinterpret_cast<LPARAM>(&tab));
  }
  eqInvalidateCurrentSubrefTree(document);
  MarkChanged();
}

void MFormattedText::SetIndents(int32_t kind, int32_t position) {
  // Positions at or below zero are ignored, because zero ends the tab list.
  if (position <= 0) return;
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  int32_t start = 0;
  int32_t end = 0;
  lmGetSelection(document, &start, &end);
  // Table paragraphs keep their stops as columns, so nothing is changed there.
  if (lmIsTable(document, start)) return;
  ParagraphFormat format;
  GetParagraphFormat(format);
  // The stops stay in order of position; one at the same place is
  // replaced.
  int32_t count = 0;
  while (count < LM_MAX_TABS && format.tabs[count].position != 0) ++count;
  int32_t at = 0;
  while (at < count && format.tabs[at].position < position) ++at;
  if (at == count || format.tabs[at].position != position) {
    // With all LM_MAX_TABS slots in use, a new position is dropped; an existing stop can still be
    // retyped.
    if (count == LM_MAX_TABS) return;
    // Moves the stops from at onward up one slot; this stays within the array because count <
    // LM_MAX_TABS here. In the example, 300 moves to slot 2.
    std::copy_backward(format.tabs + at, format.tabs + count, format.tabs + count + 1);
    format.tabs[at] = tab_stop{};
  }
  format.tabs[at].tab_type = kind;
  format.tabs[at].position = position;
  // Applies the list with drawMode 0. SetParagraphFormat itself marks the text changed, so this
  // method does not.
  SetParagraphFormat(format, 0);
  eqInvalidateCurrentSubrefTree(document);
}

// ---- Templates, fences and characters.

bool MFormattedText::InsertTemplate(int16_t code, bool stay) {
  Use use(*this);
  if (!use) return false;
  const lm_ref document = use.Document();
  // A template is refused, and false returned, once the current depth reaches kMaxTemplateDepth;
  // nothing is prepared for undo in that case.
  if (CurrentDepth(document) >= kMaxTemplateDepth) return false;
  PrepareUndo(kUndoInsertObject, 1);
  // stay is passed to the engine as 1 or 0.
  eqInsertTemplate(document, code, nullptr, 0, stay ? 1 : 0, 0);
  eqInvalidateCurrentSubrefTree(document);
  SendDirectMessage(document, LM_NOTIFYCHANGE, 0, 0);
  // The change is announced and the whole text repaginated, because a template can change line
  // heights anywhere after it.
  SendDirectMessage(document, LM_PAGINATEALL, 0, 0);
  return true;
}

bool MFormattedText::InsertFence(int32_t fenceCode, bool merge) {
  Use use(*this);
  if (!use) return false;
  const lm_ref document = use.Document();
  int32_t start = 0;
  int32_t end = 0;
  lmGetSelection(document, &start, &end);
  // The low byte and the high byte of the code each give one side of the fence.
  uint32_t kinds = static_cast<uint32_t>(fenceCode);
  int32_t extra = 0;
  if (merge) {
    int32_t current = 0;
    eqGetFence(document, &current, &extra);
    // The side the new code does not give stays as it was.
    uint32_t kept = static_cast<uint32_t>(current);
    if (kinds & 0x00FFu) kept &= 0xFF00u;
    if (kinds & 0xFF00u) kept &= 0x00FFu;
    // For example, a current 0x0203 and a new 0x0005 keep 0x0200, giving 0x0205.
    kinds |= kept;
  }
  bool done = false;
  // A caret wraps an empty container template in the fence. At the depth limit nothing is inserted
  // and false is returned, though the notices below are still sent.
  if (start == end) {
    if (CurrentDepth(document) < kMaxTemplateDepth) {
      PrepareUndo(kUndoInsertObject, 1);
      eq_object_rec container{};
      eqInsertTemplate(document, kContainerTemplate, &container, 1, 1, 0);
      // kinds and extra are cut to 16 bits here; extra stays 0 unless merge read it from the
      // current fence.
      eqApplyFence(document, &container, static_cast<uint16_t>(kinds), static_cast<uint16_t>(extra));
      eqInvalidateCurrentSubrefTree(document);
      done = true;
    }
  } else {
    // A range is copied into a scratch text, fenced there, and pasted back over the same range.
    CArxCountedRef<MFormattedText> scratch(new MFormattedText());
    scratch->RemoveReference();
    // The fields of the copy find their resources in this text's store.
    scratch->SetDatabaseField(GetDatabase());
    scratch->ReplaceWithRange(CArxCountedRef<MFormattedText>(this), start, end);
    scratch->SelectAll(0);
    {
      MTextLock lock(scratch);
      const lm_ref copy = lock.GetDocument();
      const memory_ref fenced = copy ? eqGetCurrentSubref(copy, 1) : 0;
      if (fenced) {
        const int16_t shown = eqGetSubrefAlternative(copy, fenced);
        // The fence is applied to each alternative of the subref in turn; the one that was shown
        // is selected again afterwards.
        for (int32_t alternative = 0; eqSelectSubrefAlternative(copy, fenced, alternative); ++alternative) {
          eqApplyFence(copy, nullptr, static_cast<uint16_t>(kinds), static_cast<uint16_t>(extra));
          eqInvalidateCurrentSubrefTree(copy);
        }
        eqSelectSubrefAlternative(copy, fenced, shown);
      }
      // The fenced copy replaces the selection in this text, and the original range is selected
      // again.
      InsertText(scratch, true);
      SetSelection(start, end, 0);
    }
    // The store link is cleared once the copy has been pasted.
    scratch->SetDatabaseField(nullptr);
    done = true;
  }
  SendDirectMessage(document, LM_NOTIFYCHANGE, 0, 0);
  SendDirectMessage(document, LM_PAGINATEALL, 0, 0);
  return done;
}

void MFormattedText::InsertChar(uint16_t character, bool notify) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  // Byte-range characters that are not operators go straight in with the current font; everything
  // else is given fonts after insertion.
  if (character <= 0xFF && !eqIsOperatorChar(character)) {
    lmInsert(document, &character, 1, -1, 2, 0, 0);
  } else {
    shell::UnicodeString remembered;
    GetFontName(remembered);
    lmInsert(document, &character, 1, -1, 2, 0, 0);
    int32_t start = 0;
    int32_t end = 0;
    lmGetSelection(document, &start, &end);
    // After insertion the caret is just past the new character, so moving start back one selects
    // exactly that character.
    SetSelection(start - 1, end, 0);
    // The control's answer to turning recording off is its other flags, not
    // whether it was recording: that is read from the flags first.
    const bool recording = (static_cast<uint32_t>(SendDirectMessage(document, LM_GETFLAGS, 0, 0)) &
                            LM_CONTROL_FLAG_NO_UNDO) == 0;
    // Undo recording is off while fonts are tried on the character, so those steps are not
    // recorded; the state read above is put back at the end.
    SendDirectMessage(document, LM_SETUNDOABLE, 0, 0);
    // On OS versions below kFullFontsOsVersion, fonts are chosen from the character tables. Each
    // SetFontName acts on the one-character selection, and a Palatino name also brings the symbol
    // font through SetFontName.
    if (toolkit::OsMajorVersion() < kFullFontsOsVersion) {
      SetFontName(shell::UnicodeString(kPalatinoLinotype), 0);
      if (InCharTable(LucidaCharTable, character)) SetFontName(shell::UnicodeString(kLucidaFont), 0);
      if (InCharTable(SymbolFontCharTable, character)) SetFontName(shell::UnicodeString(kSymbolFont), 0);
    } else if (IsPalatino(remembered)) {
      SetFontName(remembered, 0);
      SetFontName(shell::UnicodeString(kSymbolFont), 0);
    } else {
      // Otherwise the symbol font and kPalatinoLinotype are applied first, and the caret's
      // remembered face is applied last.
      SetFontName(shell::UnicodeString(kSymbolFont), 0);
      SetFontName(shell::UnicodeString(kPalatinoLinotype), 0);
      SetFontName(remembered, 0);
    }
    SetSelection(start, end, 0);
    // Typing goes on in the font the caret had.
    SetFontName(remembered, 0);
    SendDirectMessage(document, LM_SETUNDOABLE, recording ? 1 : 0, 0);
  }
  // With notify false, the caller announces the change and repaginates itself.
  if (!notify) return;
  SendDirectMessage(document, LM_NOTIFYCHANGE, 0, 0);
  SendDirectMessage(document, LM_PAGINATEALL, 0, 0);
}

bool MFormattedText::InsertSymbol(const shell::UnicodeString& symbol, int16_t drawMode) {
  Use use(*this);
  if (!use) return false;
  const lm_ref document = use.Document();
  // The undo step is prepared before it is known whether any character will be inserted.
  PrepareUndo(kUndoInsertObject, 1);
  // The symbol is first translated as a Greek character; only a zero result falls back to reading
  // it as a decimal code.
  uint32_t character = eqTranslateGreekChar(reinterpret_cast<const uint16_t*>(symbol.Chars()));
  long code = 0;
  // A code beyond 16 bits would type some other character.
  if (character == 0 && symbol.ToLong(&code, 10) && code > 0 && code <= 0xFFFF) {
    character = static_cast<uint32_t>(code);
  }
  // Nothing is inserted for a zero or out-of-range code, yet true is still returned once the
  // document is open.
  if (character != 0 && character <= 0xFFFF) {
    InsertChar(static_cast<uint16_t>(character), true);
    SendDirectMessage(document, LM_NOTIFYCHANGE, static_cast<WPARAM>(drawMode), 0);
  }
  return true;
}

}  // namespace npoveq::model
