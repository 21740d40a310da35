// The control messages of the style group (0x2600 to 0x27FF): the character
// formats of the selection. A font from a LOGFONTW and back, the style word
// and its toggling, point size, colours, baseline shift, the two style
// values, style sheets from a LOGFONTW or a style spec, and the named
// styles of the document.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ControlInt.h"
#include "FontsInt.h"
#include "FormatMessagesInt.h"
#include "SelectInt.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Style elements the style word treats apart.
constexpr int kRaised = LM_STYLE_SUPERSCRIPT;          // 12
constexpr int kLowered = LM_STYLE_SUBSCRIPT;           // 13
constexpr int kSmallCaps = LM_STYLE_SMALL_CAPS;        // 17
constexpr int kRelativeSize = LM_STYLE_RELATIVE_SIZE;  // 20
constexpr int kSheetRef = LM_STYLE_SHEET_REF;          // 21
constexpr int kChoice = 28;  // held as 1, 2 or 4; the word carries it as bit 28, 29 or 30
constexpr int kChoiceTwo = 29;
constexpr int kChoiceFour = 30;
// Bits 28 to 30 of the style word, which carry kChoice's three values.
constexpr uint32_t kChoiceBits = 0x70000000;
// Bit 31: when set, SetStyle applies the word as given instead of switching off styles the
// selection already has.
constexpr uint32_t kNoToggle = 0x80000000;
// What the style word writes for an element it turns on.
constexpr int16_t kSmallCapsAmount = 75;
// The amount written for raised or lowered text when the style word turns either on.
constexpr int16_t kBaselineAmount = 3;
// Weights written to and read from LOGFONTW. Only exactly 700 counts as bold when reading one.
constexpr LONG kBoldWeight = 700;
constexpr LONG kNormalWeight = 400;
// Names are cut to 63 units so that they fit 64-unit arrays with room for a length word or a
// terminating NUL.
constexpr int kNameChars = 63;
// lfHeight beyond this would overflow the 16.16 point size.
constexpr int64_t kLargestHeight = 0x7FFF;

/// A style and font with their change masks, built on the stack.
struct StyleChange {
  // A nonzero mask field (written as -1 here) marks the matching style or font field as one to
  // change.
  style_info style{};
  style_info mask{};
  font_info font{};
  font_info fontMask{};
};

lm_globals* GlobalsOf(const lm_control_inst* instance) { return lmGetGlobals(instance->doc); }

// Marks every style element and the point size as changing. Elements left zero in the style are
// then switched off, not kept.
void MarkStylesAndSize(style_info* mask) {
  std::fill(std::begin(mask->styles), std::end(mask->styles), int16_t{-1});
  mask->point_size = -1;
}

/// Stores a name of at most 63 characters in the length-first form.
void SetFontName(font_info* font, const uint16_t* name, size_t limit) {
  // Counts up to the first NUL, the caller's limit, or 63, whichever comes first. It stores that
  // count in name[0] and the units after it: "Arial" gives name[0] = 5 and name[1..5].
  size_t length = 0;
  while (length < limit && length < kNameChars && name[length]) {
    ++length;
  }
  font->name[0] = static_cast<uint16_t>(length);
  std::copy(name, name + length, font->name + 1);
}

// The clamp keeps the shift into 16.16 within int32: 0x7FFF << 16 is 0x7FFF0000. A size of 12 is
// passed on as 0x000C0000.
int32_t PointsFromScreen(lm_ref doc, int64_t screen) {
  screen = std::clamp<int64_t>(screen, 0, kLargestHeight);
  return lmScreenToPointsize(doc, static_cast<int32_t>(screen << 16));
}

// Converts, then drops the 16-bit fraction, truncating any partial size.
int32_t ScreenFromPoints(lm_ref doc, int32_t pointSize) { return lmPointsizeToScreen(doc, pointSize) >> 16; }

// Turns a LOGFONTW into a full change. Every style element and the point size are masked, all font
// fields are masked through lmInitFontMask(-1), and the style starts from zeros with the global
// procs and background colour.
StyleChange FromLogFont(const lm_control_inst* instance, const LOGFONTW& logFont) {
  StyleChange change;
  MarkStylesAndSize(&change.mask);
  const lm_globals* globals = GlobalsOf(instance);
  change.style.procs = globals->default_style.procs;
  change.style.bg_color = globals->default_bk;
  SetFontName(&change.font, reinterpret_cast<const uint16_t*>(logFont.lfFaceName), LF_FACESIZE);
  change.font.family = logFont.lfPitchAndFamily;
  change.font.machine_values[LM_FONT_OUT_PRECISION] = logFont.lfOutPrecision;
  change.font.machine_values[LM_FONT_CLIP_PRECISION] = logFont.lfClipPrecision;
  change.font.machine_values[LM_FONT_QUALITY] = logFont.lfQuality;
  change.font.machine_values[LM_FONT_ENUM_CHARSET] = logFont.lfCharSet;
  // The absolute value is taken in 64 bits, so negative (character) and positive (cell) heights
  // convert alike and the most negative LONG cannot overflow.
  change.style.point_size = PointsFromScreen(instance->doc, std::llabs(int64_t{logFont.lfHeight}));
  // Only the exact bold weight is bold: a semibold face stays regular.
  change.style.styles[LM_STYLE_BOLD] = logFont.lfWeight == kBoldWeight ? -1 : 0;
  change.style.styles[LM_STYLE_ITALIC] = logFont.lfItalic ? -1 : 0;
  change.style.styles[LM_STYLE_UNDERLINE] = logFont.lfUnderline ? -1 : 0;
  change.style.styles[LM_STYLE_STRIKEOUT] = logFont.lfStrikeOut ? -1 : 0;
  lmInitFontMask(&change.fontMask, -1);
  return change;
}

// Unlike FromLogFont, the style starts from the global default style. It then takes the spec's
// whole-point size as 16.16, its style word, relative size and colours, and masks every style
// element, the point size and all font fields.
StyleChange FromSpec(const lm_control_inst* instance, const lm_style_spec& spec) {
  StyleChange change;
  change.style = GlobalsOf(instance)->default_style;
  MarkStylesAndSize(&change.mask);
  SetFontName(&change.font, spec.font_name, std::size(spec.font_name));
  // Whole points move into the high 16 bits: 12 becomes 0x000C0000.
  change.style.point_size = static_cast<int32_t>(static_cast<uint32_t>(spec.point_size) << 16);
  QDStyleToLorim(spec.style_word, &change.style);
  change.style.styles[kRelativeSize] = static_cast<int16_t>(spec.relative_size);
  change.style.fg_color = lm_color{spec.text_color[0], spec.text_color[1], spec.text_color[2], 0};
  change.style.bg_color = lm_color{spec.back_color[0], spec.back_color[1], spec.back_color[2], 0};
  lmInitFontMask(&change.fontMask, -1);
  return change;
}

// The spec is zeroed first, so a name shorter than its array stays NUL-padded. The point size
// keeps only its integer part.
void ToSpec(const style_info& style, const font_info& font, lm_style_spec* spec) {
  *spec = lm_style_spec{};
  const std::u16string name = FontName(font, /*alternate=*/false);
  const size_t length = std::min<size_t>(name.size(), kNameChars);
  std::copy_n(name.begin(), length, spec->font_name);
  spec->point_size = style.point_size >> 16;
  spec->relative_size = static_cast<uint16_t>(style.styles[kRelativeSize]);
  spec->style_word = LorimToQDStyle(&style);
  const lm_color& text = style.fg_color;
  const lm_color& back = style.bg_color;
  std::copy_n(&text.red, 3, spec->text_color);
  std::copy_n(&back.red, 3, spec->back_color);
}

// Starts from the global default paragraph, so fields the block lacks keep their defaults. The tab
// count is clamped to 0..LM_MAX_TABS while the whole tab array is copied.
par_info ParFromBlock(const lm_control_inst* instance, const lm_named_style_block& block) {
  par_info par = GlobalsOf(instance)->default_par;
  par.indents = par_indents{block.left_indent, block.right_indent, block.first_indent};
  par.justification = block.justification;
  par.tab_count = static_cast<uint16_t>(std::clamp<int>(block.tab_count, 0, LM_MAX_TABS));
  std::copy(std::begin(block.tabs), std::end(block.tabs), par.tabs);
  par.aux_par_long_7 = block.space_after;
  par.aux_par_long_6 = block.space_before;
  par.aux_par_long_3 = block.extra_spacing;
  par.class_word = block.par_flags;
  return par;
}

// The inverse of ParFromBlock. The three spacing values are narrowed to int16_t.
void ParToBlock(const par_info& par, lm_named_style_block* block) {
  block->left_indent = par.indents.left_indent;
  block->right_indent = par.indents.right_indent;
  block->first_indent = par.indents.first_indent;
  block->justification = par.justification;
  block->tab_count = static_cast<int16_t>(par.tab_count);
  std::copy(std::begin(par.tabs), std::end(par.tabs), block->tabs);
  block->space_after = static_cast<int16_t>(par.aux_par_long_7);
  block->space_before = static_cast<int16_t>(par.aux_par_long_6);
  block->extra_spacing = static_cast<int16_t>(par.aux_par_long_3);
  block->par_flags = par.class_word;
}

// The selection's style, and a mask whose nonzero entries SetStyle reads as elements the whole
// selection shares.
struct Selection {
  style_info style;
  style_info mask;
};

Selection SelectionStyle(lm_ref doc) {
  Selection selection;
  lmGetStyleInfo(doc, nullptr, 0, &selection.style, &selection.mask);
  return selection;
}

/// Applies a style change to the selection with its undo step and notices.
void ApplyStyle(lm_control_inst* instance, WPARAM redraw, const style_info& style, const style_info& mask,
                bool undo, Notices notices) {
  // The undo step is prepared before the change, so undo restores the format the change replaced.
  if (undo) {
    prepare_format_undo(instance);
  }
  lmSetStyleInfo(instance->doc, nullptr, &style, &mask, RedrawMode(instance, redraw));
  SendNotices(instance, redraw, notices);
}

// LM_SETFONTNAME (fontOnly) changes only the font. Otherwise the style fields FromLogFont set
// (bold, italic, underline, strikeout, point size, with the other elements masked off) change with
// it. Both ways record undo.
LRESULT SetFont(lm_control_inst* instance, WPARAM redraw, const LOGFONTW& logFont, bool fontOnly) {
  StyleChange change = FromLogFont(instance, logFont);
  prepare_format_undo(instance);
  const int16_t mode = RedrawMode(instance, redraw);
  if (fontOnly) {
    lmSetFontInfo(instance->doc, nullptr, &change.font, &change.fontMask, mode);
  } else {
    lmSetStyleAndFont(instance->doc, nullptr, &change.style, &change.mask, &change.font, &change.fontMask,
                      mode);
  }
  SendNotices(instance, redraw, Notices::ChangeAndHeight);
  return 0;
}

/// 1 when the whole selection has one font.
LRESULT SelectionFont(lm_ref doc, font_info* font) {
  font_info mask;
  lmGetFontInfo(doc, nullptr, 0, font, &mask);
  return std::all_of(std::begin(mask.name), std::end(mask.name), [](uint16_t word) { return word != 0; }) ? 1
                                                                                                          : 0;
}

// Fills a fresh LOGFONTW from the selection's style and font. lfHeight is negative, the
// character-height form, and bold maps to 700 and anything else to 400. Returns SelectionFont's 1
// or 0.
LRESULT GetLogFont(lm_ref doc, LOGFONTW* logFont) {
  font_info font;
  const LRESULT oneFont = SelectionFont(doc, &font);
  const Selection selection = SelectionStyle(doc);
  const style_info& style = selection.style;
  *logFont = LOGFONTW{};
  logFont->lfHeight = -ScreenFromPoints(doc, style.point_size);
  logFont->lfWeight = style.styles[LM_STYLE_BOLD] ? kBoldWeight : kNormalWeight;
  logFont->lfItalic = style.styles[LM_STYLE_ITALIC] ? 1 : 0;
  logFont->lfUnderline = style.styles[LM_STYLE_UNDERLINE] ? 1 : 0;
  logFont->lfStrikeOut = style.styles[LM_STYLE_STRIKEOUT] ? 1 : 0;
  const std::u16string name = FontName(font, /*alternate=*/false);
  // At most LF_FACESIZE - 1 units are copied, so the zeroed struct supplies the terminator.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), logFont->lfFaceName);
  logFont->lfPitchAndFamily = static_cast<BYTE>(font.family);
  logFont->lfOutPrecision = static_cast<BYTE>(font.machine_values[LM_FONT_OUT_PRECISION]);
  logFont->lfClipPrecision = static_cast<BYTE>(font.machine_values[LM_FONT_CLIP_PRECISION]);
  logFont->lfQuality = static_cast<BYTE>(font.machine_values[LM_FONT_QUALITY]);
  logFont->lfCharSet = static_cast<BYTE>(font.machine_values[LM_FONT_ENUM_CHARSET]);
  return oneFont;
}

// Writes the whole name and a NUL with no length limit, so the buffer must hold name.size() + 1
// units.
LRESULT GetFontName(lm_ref doc, uint16_t* buffer) {
  font_info font;
  const LRESULT oneFont = SelectionFont(doc, &font);
  const std::u16string name = FontName(font, /*alternate=*/false);
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  return oneFont;
}

bool IsOn(uint32_t word, int index) { return (word & (1u << index)) != 0; }

// A zero word switches every element off except the sheet reference and the choice bits. Otherwise
// the word's set bits are turned on, or toggled off when the selection already has them.
LRESULT SetStyle(lm_control_inst* instance, WPARAM redraw, uint32_t word) {
  style_info style{};
  style_info mask{};
  if (word == 0) {
    // Everything off but the sheet reference and the three-way choice.
    for (int k = 0; k < LM_STYLE_ELEMENTS; ++k) {
      mask.styles[k] = (k == kSheetRef || k == kChoice || k == kChoiceTwo || k == kChoiceFour) ? 0 : -1;
    }
    ApplyStyle(instance, redraw, style, mask, /*undo=*/true, Notices::ChangeAndHeight);
    return 0;
  }
  // Raised, lowered and small caps hold amounts (3, 3, 75), not -1. Setting the present ones to -1
  // lets the XOR below compare on/off states: a converted -1 XOR -1 gives 0.
  Selection current = SelectionStyle(instance->doc);
  for (int k : {kRaised, kLowered, kSmallCaps}) {
    if (current.style.styles[k]) {
      current.style.styles[k] = -1;
    }
  }
  // Bit 31 is taken out before conversion so that it never reaches QDStyleToLorim.
  const bool toggle = !(word & kNoToggle);
  word &= ~kNoToggle;
  QDStyleToLorim(word, &style);
  for (int k = 0; k < LM_STYLE_ELEMENTS; ++k) {
    if (!IsOn(word, k)) {
      continue;
    }
    mask.styles[k] = -1;
    // A style the whole selection has already is switched off.
    if (toggle && current.mask.styles[k]) {
      style.styles[k] = static_cast<int16_t>(style.styles[k] ^ current.style.styles[k]);
    }
  }
  // The style word never changes relative size or the sheet reference, even when their bits are
  // set.
  mask.styles[kRelativeSize] = 0;
  mask.styles[kSheetRef] = 0;
  if (style.styles[kSmallCaps]) {
    style.styles[kSmallCaps] = kSmallCapsAmount;
  }
  for (int k : {kRaised, kLowered}) {
    if (style.styles[k]) {
      style.styles[k] = kBaselineAmount;
    }
  }
  // Any nonzero choice from bit 28 becomes the value 1.
  if (style.styles[kChoice]) {
    style.styles[kChoice] = 1;
  }
  // Bit 30 wins over bit 29, and bit 29 over bit 28.
  for (auto [bit, value] : {std::pair{kChoiceTwo, int16_t{2}}, std::pair{kChoiceFour, int16_t{4}}}) {
    if (IsOn(word, bit)) {
      style.styles[kChoice] = value;
      mask.styles[kChoice] = -1;
      style.styles[bit] = 0;
      mask.styles[bit] = 0;
    }
  }
  ApplyStyle(instance, redraw, style, mask, /*undo=*/true, Notices::ChangeAndHeight);
  return 0;
}

// The inverse of SetStyle's mapping: 0 gives no bit, 2 gives bit 29, 4 gives bit 30, and every
// other value, 1 included, gives bit 28 (3 does too).
uint32_t ChoiceBits(int16_t choice) {
  switch (choice) {
    case 0:
      return 0;
    case 2:
      return 1u << kChoiceTwo;
    case 4:
      return 1u << kChoiceFour;
    default:
      return 1u << kChoice;
  }
}

// Bits 28 to 30 of the converted word are replaced by the one bit ChoiceBits derives from
// kChoice's value. The mask word is converted as it is.
LRESULT GetStyle(lm_ref doc, uint32_t* maskWord) {
  const Selection selection = SelectionStyle(doc);
  const uint32_t word =
      (LorimToQDStyle(&selection.style) & ~kChoiceBits) | ChoiceBits(selection.style.styles[kChoice]);
  if (maskWord) {
    *maskWord = LorimToQDStyle(&selection.mask);
  }
  return static_cast<LRESULT>(word);
}

// Both elements are masked, so setting one clears the other. A shift of -4 gives raised 4 and
// lowered 0, and 0 clears both. Negation is done in 64 bits.
LRESULT SetBaseline(lm_control_inst* instance, WPARAM redraw, int32_t shift) {
  style_info style{};
  style_info mask{};
  mask.styles[kRaised] = -1;
  mask.styles[kLowered] = -1;
  if (shift < 0) {
    style.styles[kRaised] = static_cast<int16_t>(-int64_t{shift});
  } else {
    style.styles[kLowered] = static_cast<int16_t>(shift);
  }
  ApplyStyle(instance, redraw, style, mask, /*undo=*/true, Notices::Height);
  return 0;
}

// The inverse of SetBaseline: a raised amount comes back negative and otherwise the lowered amount
// is returned, 0 for neither.
LRESULT GetBaseline(lm_ref doc) {
  const style_info style = SelectionStyle(doc).style;
  return style.styles[kRaised] ? -LRESULT{style.styles[kRaised]} : LRESULT{style.styles[kLowered]};
}

/// A style sheet made of the change: with an id that sheet is redefined
/// (no defined result); else an equal sheet, or a new one.
LRESULT StyleSheetFrom(lm_control_inst* instance, WPARAM id, StyleChange change) {
  const lm_ref doc = instance->doc;
  if (id) {
    lmChangeStyle(doc, static_cast<int16_t>(id), &change.style, &change.font, 0);
    return 0;
  }
  {
    DocLock record(doc);
    change.style.font_index = lmAddNewFont(record.get(), &change.font);
  }
  // A sheet of another font is not the same sheet.
  change.mask.font_index = -1;
  if (int16_t found = lmFindStyleSheet(doc, &change.style, &change.mask)) {
    return found;
  }
  return lmNewStyle(doc, &change.style, &change.font);
}

// The name copy takes exactly 63 units from block.name, whatever NULs it holds. Unit 63 stays zero
// as the terminator.
LRESULT NewNamedStyle(lm_control_inst* instance, const lm_named_style_block& block) {
  StyleChange change = FromSpec(instance, block.spec);
  const par_info par = ParFromBlock(instance, block);
  uint16_t name[64] = {};
  std::copy_n(block.name, kNameChars, name);
  return lmNewNamedStyle(instance->doc, name, &change.style, &change.font, &par);
}

// Index 0, or an index lmGetNamedStyle rejects, gives 0 with the block untouched. Otherwise the
// name, spec and paragraph fields are filled and the index is returned.
LRESULT GetNamedStyle(lm_control_inst* instance, int32_t index, lm_named_style_block* block) {
  named_style named{};
  if (!index || !lmGetNamedStyle(instance->doc, index, &named)) {
    return 0;
  }
  std::copy(std::begin(named.style_name), std::end(named.style_name), block->name);
  style_info style{};
  font_info font{};
  par_info par{};
  lmGetNamedStyleInfo(instance->doc, index, &style, &font, &par);
  ToSpec(style, font, &block->spec);
  ParToBlock(par, block);
  return index;
}

/// A UTF-16 name of at most 63 characters, NUL-terminated.
struct Name {
  uint16_t units[64] = {};
  // Stops at a NUL or after 63 units. The zeroed array keeps the result terminated.
  explicit Name(const uint16_t* from) {
    for (int i = 0; i < kNameChars && from[i]; ++i) {
      units[i] = from[i];
    }
  }
};

// Every message that reads or writes through lParam returns 0 when it is null, and unknown
// messages return 0. Point size, style sheet and named-style application change the selection
// without an undo step.
LRESULT StyleMessage(HWND, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  void* pointer = reinterpret_cast<void*>(lParam);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_SETFONT:
    case LM_SETFONTNAME:
      return pointer ? SetFont(instance, wParam, *static_cast<const LOGFONTW*>(pointer),
                               message == LM_SETFONTNAME)
                     : 0;
    case LM_GETLOGFONT:
      return pointer ? GetLogFont(doc, static_cast<LOGFONTW*>(pointer)) : 0;
    case LM_GETFONTNAME:
      return pointer ? GetFontName(doc, static_cast<uint16_t*>(pointer)) : 0;
    case LM_SETSTYLE:
      return SetStyle(instance, wParam, static_cast<uint32_t>(lParam));
    case LM_GETSTYLE:
      return GetStyle(doc, static_cast<uint32_t*>(pointer));
    case LM_SETPOINTSIZE: {
      style_info style{};
      style_info mask{};
      // lParam is a screen size shifted into 16.16 with no clamp, unlike PointsFromScreen.
      style.point_size = lmScreenToPointsize(doc, static_cast<int32_t>(static_cast<uint32_t>(lParam) << 16));
      mask.point_size = -1;
      ApplyStyle(instance, wParam, style, mask, /*undo=*/false, Notices::Height);
      return 0;
    }
    case LM_GETPOINTSIZE:
      return ScreenFromPoints(doc, SelectionStyle(doc).style.point_size);
    case LM_SETTEXTCOLOR:
    case LM_SETBKCOLOR: {
      style_info style{};
      style_info mask{};
      const auto color = static_cast<COLORREF>(lParam);
      const bool text = message == LM_SETTEXTCOLOR;
      lmOSToLmColor(&color, text ? &style.fg_color : &style.bg_color);
      (text ? mask.fg_color : mask.bg_color) = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
      ApplyStyle(instance, wParam, style, mask, /*undo=*/true, text ? Notices::Change : Notices::None);
      return 0;
    }
    case LM_GETTEXTCOLOR:
    case LM_GETBKCOLOR: {
      const style_info style = SelectionStyle(doc).style;
      COLORREF color = 0;
      lmColorToOS(message == LM_GETTEXTCOLOR ? &style.fg_color : &style.bg_color, &color);
      return static_cast<LRESULT>(color);
    }
    case LM_SETBASELINE:
      return SetBaseline(instance, wParam, static_cast<int32_t>(lParam));
    case LM_GETBASELINE:
      return GetBaseline(doc);
    case LM_SETSTYLEVALUEA:
    case LM_SETSTYLEVALUEB: {
      style_info style{};
      style_info mask{};
      const bool a = message == LM_SETSTYLEVALUEA;
      (a ? style.aux_long_5 : style.aux_long_6) = static_cast<int32_t>(lParam);
      (a ? mask.aux_long_5 : mask.aux_long_6) = -1;
      ApplyStyle(instance, wParam, style, mask, /*undo=*/true, Notices::Height);
      return 0;
    }
    case LM_GETSTYLEVALUEA:
      return SelectionStyle(doc).style.aux_long_5;
    case LM_GETSTYLEVALUEB:
      return SelectionStyle(doc).style.aux_long_6;
    case LM_STYLESHEETFROMLOGFONT:
      return pointer ? StyleSheetFrom(instance, wParam,
                                      FromLogFont(instance, *static_cast<const LOGFONTW*>(pointer)))
                     : 0;
    case LM_SETSTYLESHEET:
      lmSetStyleSheet(doc, nullptr, static_cast<int16_t>(lParam), RedrawMode(instance, wParam));
      SendNotices(instance, wParam, Notices::Height);
      return 0;
    case LM_STYLESHEETFROMSPEC:
      return pointer ? StyleSheetFrom(instance, wParam,
                                      FromSpec(instance, *static_cast<const lm_style_spec*>(pointer)))
                     : 0;
    case LM_NEWNAMEDSTYLE:
      return pointer ? NewNamedStyle(instance, *static_cast<const lm_named_style_block*>(pointer)) : 0;
    case LM_GETNAMEDSTYLE:
      return pointer ? GetNamedStyle(instance, static_cast<int32_t>(wParam),
                                     static_cast<lm_named_style_block*>(pointer))
                     : 0;
    case LM_GETCURNAMEDSTYLE:
      // Reads the selection's current named style. When lmGetNamedStyleIndex gives 0,
      // GetNamedStyle returns 0.
      return pointer ? GetNamedStyle(instance, lmGetNamedStyleIndex(doc, nullptr),
                                     static_cast<lm_named_style_block*>(pointer))
                     : 0;
    case LM_NUMNAMEDSTYLES:
      return lmNumNamedStyles(doc);
    case LM_APPLYNAMEDSTYLE:
      lmApplyNamedStyleIndex(doc, nullptr, static_cast<int32_t>(lParam), RedrawMode(instance, wParam));
      return 0;
    case LM_FINDNAMEDSTYLE:
      return pointer ? lmGetNamedStyleIndex(doc, Name(static_cast<const uint16_t*>(pointer)).units) : 0;
    case LM_RENAMESTYLE:
      if (pointer) {
        lmRenameStyle(doc, static_cast<int32_t>(wParam), Name(static_cast<const uint16_t*>(pointer)).units);
      }
      return 0;
    case LM_DELETENAMEDSTYLE:
      lmDeleteNamedStyle(doc, static_cast<int32_t>(wParam));
      return 0;
    default:
      return 0;
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Exported entry for the style group: ForControl dispatches the message to StyleMessage.
LRESULT handle_style_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ForControl(window, message, wParam, lParam, StyleMessage);
}

}  // extern "C"
