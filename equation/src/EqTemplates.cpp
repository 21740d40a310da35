// Building templates at the insertion point of an equation document: the
// recipe of every template code, the grid and stacked builders, fences and
// the room they take, and messages sent with the focus in a template. All
// of it goes through the document's control (direct messages), one
// eq_object_rec per template object.
#include <algorithm>
#include <cstring>

#include "equation/EquationTemplates.h"

namespace {

// Builds equation templates at the insertion point from a template code, by sending one
// eq_object_rec per object to the document's control. eqInsertTemplate reads the template style
// from the instance data and can save the entered-subref state first. BuildObjects then looks the
// code up in kSingles and, failing that, in its switch, and each Recipe::Add fills a record with
// FillRecord and sends kCreate. Grids and stacked layouts instead create one GridRecord, add their
// cells row by row and then enter a cell. The fence functions shift a template's insets by the
// change in fence widths and write the record back; the rest read the active subref or send one
// message with the focus in a template.
constexpr UINT kCreate = 0x3100;
constexpr UINT kMakeCurrent = 0x3107;
constexpr UINT kFocus = 0x3109;
constexpr UINT kRestoreState = 0x310A;
constexpr UINT kNthSubref = 0x310C;
constexpr UINT kActiveSubref = 0x310D;
constexpr UINT kUpdate = 0x310E;

// Every grid and stacked cell that AddCell creates uses this template code.
constexpr int16_t kCell = -113;
// Every record GridRecord builds gets these flags and keeps all four insets at zero.
constexpr int32_t kGridFlags = EQ_FLAG_GRID | EQ_FLAG_ALIGN_1 | EQ_FLAG_BASE | EQ_FLAG_ENTER;
constexpr int32_t kGridLineHeight = 8;
// BuildObjects hands these two codes to the stacked builders, and InsertStacked compares against
// kStackedEqual to decide whether a row gets three cells or one.
constexpr int16_t kStackedEqual = -108;
constexpr int16_t kStackedText = -109;
// RoomOf adds this to the left width only when the mark is 1 to 4.
constexpr int16_t kMarkWidth = 10;

// Every record that starts with CRs points into this one array, so a text_length above EQ_GRID_MAX
// would read past its end; FillRecord caps the count, and callers clamp rows before GridRecord
// uses rows - 1.
const uint16_t kCRs[EQ_GRID_MAX] = {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
                                    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

// The pointer travels as the LPARAM, and the control reads or fills the record in place, so
// callers get results back in their own structures.
LRESULT Send(lm_ref doc, UINT message, WPARAM wParam, const void* lParam) {
  return SendDirectMessage(doc, message, wParam, reinterpret_cast<LPARAM>(lParam));
}

// The whole instance record is read only for its style word. The low byte becomes the style sheet
// key, and bits 8 to 15 carry the raise and lower that FillRecord decodes.
uint16_t TemplateStyle(lm_ref doc) {
  eq_instance_rec instance{};
  Send(doc, LM_GETUSERDATA, sizeof instance, &instance);
  return instance.template_style;
}

// The fields are in the order FillRecord copies them into top, left, bottom and right insets.
struct Margins {
  int16_t top, left, bottom, right;
};
// Every Object starts with 2 units left and right; recipes that want none pass kNone.
constexpr Margins kDefault{0, 2, 0, 2};
constexpr Margins kNone{0, 0, 0, 0};
// Top and Bottom set a single side and leave the other three at zero, which drops the default left
// and right room.
constexpr Margins Top(int16_t n) { return {n, 0, 0, 0}; }
constexpr Margins Bottom(int16_t n) { return {0, 0, n, 0}; }

/// One template object as a recipe describes it.
struct Object {
  int16_t code;
  Margins margins = kDefault;
  int32_t offset = -1;  ///< -1: at the insertion point
  int crs = 0;          ///< initial text: this many CRs
  // Only sets EQ_FLAG_ENTER; the recipes set it on the object the caret should end up in.
  bool enter = false;
  // FillRecord maps 1 to EQ_FLAG_LINES_CENTRED, 6 to alignment 8 and 7 to alignment 16, and
  // ignores every other value.
  int lines = 0;
  int align = 0;
  // Read only for align 9 to 12, where it is ORed into the flags next to that align's high bit.
  int alignHigh = 0;
  // Only the value 1 sets EQ_FLAG_BASE, so a caller's child_base takes effect only when it is 1.
  int32_t base = 0;
  uint16_t styleAdd = 0;  ///< added to the template style word
};

// Puts n into bits 8 to 11 (Raise) or 12 to 15 (Lower) of the style word. For example, Raise(9) is
// 0x0900, and FillRecord reads it back as raise 9; Lower(7) is 0x7000 and gives lower 7.
constexpr uint16_t Raise(int n) { return static_cast<uint16_t>(n << 8); }
constexpr uint16_t Lower(int n) { return static_cast<uint16_t>(n << 12); }

/// Templates of one object: enter, lines 1, base c, the record output.
struct Single {
  int16_t code;
  Margins margins;
  // When false, BuildObjects leaves the caller's output record untouched for that code.
  bool output = true;
  uint16_t styleAdd = 0;
};
constexpr Single kSingles[] = {
    {-4, {2, 11, 0, 0}},
    {-17, Top(3)},
    {-18, Bottom(3)},
    {-19, Top(5)},
    {-22, Top(5)},
    {-20, Bottom(5)},
    {-21, Top(2)},
    {-23, Top(2)},
    {-44, Top(2)},
    {-45, Top(2)},
    {-24, {7, 2, 0, 2}},
    {-25, {7, 2, 0, 2}},
    {-26, {7, 2, 0, 2}},
    {-121, {0, 2, 12, 2}},
    {-122, {0, 2, 12, 2}},
    {-123, {0, 2, 12, 2}},
    {-27, {0, 0, 0, 4}},
    {-28, {0, 0, 0, 8}},
    {-29, {0, 0, 0, 12}},
    {-38, Top(6)},
    {-41, Top(6)},
    {-39, Bottom(6), /*output=*/false},
    {-42, Bottom(6), /*output=*/false},
    {-43, {6, 0, 6, 0}, /*output=*/false},
    {-119, {6, 0, 6, 0}, /*output=*/false},
    {-40, {3, 3, 3, 3}},
    {-56, {3, 3, 3, 3}},
    {-57, {3, 3, 3, 3}},
    {-50, {1, 6, 8, 6}},
    {-52, {1, 6, 8, 6}},
    {-54, {1, 6, 8, 6}},
    {-51, {6, 8, 1, 8}},
    {-53, {6, 8, 1, 8}},
    {-55, {6, 8, 1, 8}},
    {-63, {9, 2, 0, 2}, /*output=*/true, Raise(9)},
    {-64, {9, 2, 0, 2}, /*output=*/true, Raise(9)},
    {-68, {9, 2, 0, 2}, /*output=*/true, Raise(9)},
    {-65, {0, 2, 7, 2}, /*output=*/true, Lower(7)},
    {-66, {0, 2, 7, 2}, /*output=*/true, Lower(7)},
    {-67, {0, 2, 7, 2}, /*output=*/true, Lower(7)},
};

/// The line height of the style at the insertion point.
int32_t LineHeight(lm_ref doc) {
  // FillRecord uses ascent plus descent as the empty width of each object, so every object costs
  // one extra query to the control.
  style_info style{};
  style_info mask{};
  lmGetStyleInfo(doc, nullptr, 0, &style, &mask);
  return style.ascent + style.descent;
}

/// The record of an object, filled as the control creates it.
void FillRecord(lm_ref doc, const Object& object, uint16_t styleWord, eq_object_rec* record) {
  // Recipe::Add and AddCell pass uninitialised records, so the clear is what leaves initial_text,
  // raise, lower and alignment at zero unless set below.
  std::memset(record, 0, sizeof *record);
  eq_subref_object& r = record->subref;
  r.kind = EQ_TEMPLATE_KIND;
  r.template_code = object.code;
  // For example, style word 0x7903 gives key 3, raise 9 and lower 7.
  r.style_sheet_key = styleWord & 0xFF;
  if (styleWord & 0x0F00) {
    r.raise = static_cast<int16_t>((styleWord >> 8) & 0xF);
  }
  // Any value above 4095 has a bit in 12 to 15 set, so this tests the same nibble that is
  // extracted below.
  if (styleWord > 4095) {
    r.lower = static_cast<int16_t>((styleWord >> 12) & 0xF);
  }
  r.parent_offset = -1;
  r.top_inset = object.margins.top;
  r.left_inset = object.margins.left;
  r.bottom_inset = object.margins.bottom;
  r.right_inset = object.margins.right;
  if (object.crs > 0) {
    r.initial_text = kCRs;
    r.text_length = std::min(object.crs, static_cast<int>(EQ_GRID_MAX));
  }
  // flags becomes r.flags, and kindBits becomes r.alignment.
  int32_t flags = 0;
  int32_t kindBits = 0;
  if (object.enter) {
    flags |= EQ_FLAG_ENTER;
  }
  switch (object.lines) {
    case 1:
      flags |= EQ_FLAG_LINES_CENTRED;
      break;
    case 6:
      kindBits = 8;
      break;
    case 7:
      kindBits = 16;
      break;
    default:
      break;
  }
  switch (object.align) {
    case 1:
      flags |= EQ_FLAG_ALIGN_1;
      break;
    case 2:
      kindBits = 1;
      break;
    case 3:
      kindBits = 2;
      break;
    case 4:
      kindBits = 4;
      break;
    case 5:
      kindBits = 0x10000;
      break;
    case 8:
      kindBits = 32;
      break;
    case 9:
    case 10:
      // For example, align 11 with alignHigh 2 ORs 0x40002 into the flags.
      flags |= object.alignHigh | (object.align == 9 ? 0x10000 : 0x20000);
      break;
    case 11:
    case 12:
      flags |= object.alignHigh | (object.align == 11 ? 0x40000 : 0x80000);
      break;
    default:
      break;
  }
  if (object.base == 1) {
    flags |= EQ_FLAG_BASE;
  }
  r.flags = flags;
  r.alignment = kindBits;
  // Codes -61 and -62 take their room from the caller's record instead, so they get no empty
  // width.
  r.empty_width = (object.code == -61 || object.code == -62) ? 0 : LineHeight(doc);
}

/// Runs one recipe: objects inserted in order, with the entered chain
/// saved and restored where the recipe says.
class Recipe {
 public:
  // output may be null, in which case no record is copied out. The style is the base word that
  // each object's styleAdd is added to.
  Recipe(lm_ref doc, uint16_t style, eq_object_rec* output) : doc_(doc), style_(style), output_(output) {}

  /// Inserts the object; it receives the record output when asked.
  Recipe& Add(const Object& object, bool output = false) {
    // A non-negative offset collapses the selection to that offset before creation; -1 creates the
    // object where the insertion point already is.
    if (object.offset >= 0) {
      const select_pair at{object.offset, object.offset};
      Send(doc_, LM_SETSELECTION, 0, &at);
    }
    eq_object_rec record;
    FillRecord(doc_, object, static_cast<uint16_t>(style_ + object.styleAdd), &record);
    Send(doc_, kCreate, 0, &record);
    // The copy is made after kCreate, so the caller gets the record as the control left it.
    if (output && output_) {
      *output_ = record;
    }
    return *this;
  }
  Recipe& Save() {
    // A second Save before Restore overwrites the earlier handle, so the recipes keep Save and
    // Restore in pairs.
    saved_ = static_cast<memory_ref>(Send(doc_, LM_GETSUBREFSTATE, 0, nullptr));
    return *this;
  }
  Recipe& Restore() {
    // Clearing the handle afterwards means a Restore without a matching Save sends 0.
    Send(doc_, LM_RESTORESUBREFS, 0, reinterpret_cast<const void*>(static_cast<uintptr_t>(saved_)));
    saved_ = 0;
    return *this;
  }

 private:
  lm_ref doc_;
  uint16_t style_;
  eq_object_rec* output_;
  memory_ref saved_ = 0;
};

// s is the template style, stay becomes enter for the single-object codes in the switch, and c is
// the base given to child objects. A code found in neither the table nor the switch creates
// nothing and leaves out unchanged.
void BuildObjects(lm_ref doc, int16_t code, uint16_t s, eq_object_rec* out, bool stay, int32_t c) {
  Recipe recipe(doc, s, out);
  for (const Single& single : kSingles) {
    if (single.code == code) {
      recipe.Add({.code = code,
                  .margins = single.margins,
                  .enter = true,
                  .lines = 1,
                  .base = c,
                  .styleAdd = single.styleAdd},
                 single.output);
      return;
    }
  }
  switch (code) {
    case -1:
      recipe.Add({.code = code, .enter = stay, .lines = 1, .base = c}, /*output=*/true);
      break;
    case -60:
      recipe.Add({.code = code, .margins = kNone, .enter = stay, .base = 1}, /*output=*/true);
      break;
    case -61:
    case -62: {
      // The caller's record gives the room: its height and width.
      const Margins room{out ? out->subref.height : int16_t{0}, 0, 0, out ? out->subref.width : int16_t{0}};
      // out is read for the room before Add overwrites it with the created record.
      recipe.Add({.code = code, .margins = room, .enter = stay, .lines = 1, .base = 1}, /*output=*/true);
      break;
    }
    case -70:
      recipe.Add({.code = code, .margins = kNone, .enter = stay, .base = c}, /*output=*/true);
      break;
    case -71:
    case -72:
    case -73:
      recipe.Add({.code = code, .margins = kNone, .enter = stay, .lines = 1, .base = 1}, /*output=*/true);
      break;
    case -2:
    case -46:
    case -120:
      // -120 is created with code -2. With one CR the template holds two lines, and children are
      // added at offsets 1 and then 0; the last child is entered, so the caret ends there.
      recipe
          .Add({.code = code == -120 ? int16_t{-2} : code,
                .margins = Top(4),
                .crs = 1,
                .enter = true,
                .lines = 1,
                .align = 12,
                .alignHigh = 1,
                .base = 1},
               true)
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c});
      break;
    case -3:
      // Save runs after the outer template is created, so Restore undoes whatever the inner -2
      // group entered, and the last child is then placed at offset 0 of the outer template.
      recipe
          .Add({.code = code,
                .margins = kNone,
                .enter = true,
                .lines = 1,
                .align = 11,
                .alignHigh = 1,
                .base = 1})
          .Save()
          .Add({.code = -2, .margins = Top(4), .crs = 1, .enter = true, .lines = 1, .align = 1, .base = 1},
               true)
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c})
          .Restore()
          .Add(
              {.code = -1, .margins = Top(4), .offset = 0, .enter = true, .lines = 1, .align = 1, .base = c});
      break;
    case -5:
      recipe.Add({.code = code, .margins = kNone, .enter = true, .lines = 1, .align = 5, .base = 1}, true)
          .Save()
          .Add({.code = -127, .margins = {0, 2, 0, 0}, .enter = true, .lines = 1, .base = c})
          .Restore()
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c});
      break;
    case -6:
      recipe.Add({.code = code, .margins = kNone, .enter = true, .lines = 1, .base = 1}, true)
          .Save()
          .Add({.code = -110, .margins = {3, 6, 0, 0}, .offset = 0, .enter = true, .lines = 1, .base = c})
          .Restore()
          .Add({.code = -1, .enter = true, .lines = 1, .base = c});
      break;
    case -7:
      recipe.Add({.code = code, .enter = true, .lines = 1, .base = 1}, true)
          .Save()
          .Add({.code = -205, .crs = 1, .enter = true, .base = 1})
          .Add({.code = -110, .margins = {1, 2, 0, 0}, .offset = 1, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .base = c})
          .Restore()
          .Add({.code = -1, .offset = 0, .enter = true, .base = c});
      break;
    case -8:
      recipe.Add({.code = code, .enter = true, .align = 1, .base = 1}, true)
          .Save()
          .Add({.code = -118, .crs = 1, .enter = true, .base = 1})
          .Add({.code = -1, .offset = 2, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .base = c})
          .Restore()
          .Add({.code = -117,
                .margins = {0, 0, 0, 3},
                .offset = 0,
                .enter = true,
                .lines = 1,
                .align = 3,
                .base = c});
      break;
    case -9:
    case -10:
      // Both children are lowered by 2, and the caller's output receives the second child rather
      // than the template.
      recipe.Add({.code = code, .margins = kNone, .enter = true, .lines = 1, .align = 8, .base = 1})
          .Save()
          .Add({.code = -1,
                .margins = {0, 2, 0, 2},
                .enter = true,
                .lines = 1,
                .align = 8,
                .base = c,
                .styleAdd = Lower(2)})
          .Restore()
          .Add({.code = -1,
                .margins = {0, 8, 0, 2},
                .offset = 0,
                .enter = true,
                .lines = 1,
                .align = 8,
                .base = c,
                .styleAdd = Lower(2)},
               true);
      break;
    case -11:
    case -12:
      // The middle object depends on the code: -11 gives -115 with align 2 (alignment 1), and -12
      // gives -116 with align 0.
      recipe.Add({.code = code, .margins = kNone, .enter = true, .lines = 1, .base = 1}, true)
          .Add({.code = code == -11 ? int16_t{-115} : int16_t{-116},
                .margins = kNone,
                .lines = 1,
                .align = code == -11 ? 2 : 0,
                .base = c})
          .Add({.code = -1, .margins = kNone, .offset = 0, .enter = true, .lines = 1, .base = c});
      break;
    case -13:
      recipe.Add({.code = code, .margins = Top(4), .enter = true, .base = 1}, true)
          .Save()
          .Add({.code = -112, .margins = Top(4), .crs = 1, .enter = true, .align = 1, .base = 1})
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c, .styleAdd = Raise(4)})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c})
          .Restore()
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c});
      break;
    case -14:
      recipe.Add({.code = code, .crs = 1, .enter = true, .lines = 1, .base = 1}, true)
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c, .styleAdd = Lower(2)});
      break;
    case -15:
      recipe
          .Add({.code = code, .crs = 1, .enter = true, .lines = 1, .align = 11, .alignHigh = 1, .base = 1},
               true)
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c, .styleAdd = Raise(4)})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c});
      break;
    case -16:
      recipe
          .Add({.code = code, .crs = 2, .enter = true, .lines = 1, .align = 11, .alignHigh = 2, .base = 1},
               true)
          .Add({.code = -1, .offset = 2, .lines = 1, .base = c, .styleAdd = Raise(4)})
          .Add({.code = -1, .offset = 1, .lines = 1, .base = c})
          .Add({.code = -1, .offset = 0, .enter = true, .lines = 1, .base = c, .styleAdd = Lower(2)});
      break;
    case -30:
    case -32:
    case -34:
    case -35:
    case -36:
    case -37:
      recipe.Add({.code = code, .margins = {0, 2, 0, 2}, .enter = true}, /*output=*/true);
      break;
    case -31:
    case -33:
    case -201:
    case -202:
    case -203:
    case -204:
      recipe.Add({.code = code, .enter = true, .lines = 1, .align = 11, .alignHigh = 1, .base = 1}, true)
          .Add({.code = -1, .base = c})
          .Add({.code = -111,
                .offset = 0,
                .crs = 1,
                .enter = true,
                .lines = code == -31 ? 0 : 1,
                .align = 1,
                .base = 1})
          .Add({.code = -1, .margins = kNone, .offset = 1, .base = c})
          .Add({.code = -1, .margins = kNone, .offset = 0, .enter = true, .base = c});
      break;
    case -47:
      recipe
          .Add({.code = code,
                .margins = kNone,
                .enter = true,
                .lines = 1,
                .align = 11,
                .alignHigh = 2,
                .base = 1},
               true)
          .Add({.code = -1, .margins = kNone, .lines = 1, .base = c})
          .Add({.code = -116, .margins = kNone, .lines = 1, .align = 8, .base = c})
          .Add({.code = -1, .margins = kNone, .offset = 0, .enter = true, .lines = 1, .align = 8, .base = c});
      break;
    case -69:
      recipe.Add({.code = code, .margins = Bottom(1), .enter = true, .lines = 1, .base = 1})
          .Save()
          .Add({.code = -1, .margins = {0, 4, 1, 2}, .enter = true, .lines = 1, .base = c})
          .Restore()
          .Add({.code = -1, .margins = {0, 2, 1, 4}, .offset = 0, .enter = true, .lines = 1, .base = c},
               true);
      break;
    case -101:
    case -102:
    case -103:
    case -104:
    case -105:
    case -106:
    case -107:
      // The grid is fixed at 3 by 3 with no row or column flags. eqInsertTemplate still wraps it
      // with its own save, restore and redraw.
      eqInsertMatrixTemplate(doc, code, 3, 3, 0, 0, out);
      break;
    case kStackedEqual:
      eqInsertStackedEqual(doc, 3, out);
      break;
    case kStackedText:
      // Line mode 7 gives every stacked cell alignment 16 through FillRecord.
      eqInsertStackedText(doc, 3, 7, out);
      break;
    default:
      break;
  }
}

// Codes of 0 and above, and codes below EQ_TEMPLATE_LOWEST, are rejected even when the kind
// matches.
bool IsTemplate(const eq_object_rec& record) {
  return record.subref.kind == EQ_TEMPLATE_KIND && record.subref.template_code >= EQ_TEMPLATE_LOWEST &&
         record.subref.template_code <= -1;
}

/// The left and right fence widths and the mark width of a fence value.
struct FenceRoom {
  int16_t left, right, mark;
};
// The low byte of kinds is the left fence and the high byte the right one; bits 16 to 31 are the
// mark. For example, 0x404 gives left 4, right 4 and mark 0, and 0x202 gives 3 and 3.
FenceRoom RoomOf(uint32_t fence) {
  const uint16_t kinds = static_cast<uint16_t>(fence & 0xFFFF);
  const uint16_t mark = static_cast<uint16_t>(fence >> 16);
  return {eqFenceKindWidth(kinds & 0xFF), kinds < 256 ? int16_t{0} : eqFenceKindWidth(kinds >> 8),
          mark >= 1 && mark <= 4 ? kMarkWidth : int16_t{0}};
}

// Taking int16_t parameters makes mixed arguments such as the literal 1 convert, where std::clamp
// with them would not deduce a single type.
int16_t Clamp(int16_t value, int16_t low, int16_t high) { return std::clamp(value, low, high); }

/// The grid or stacked record: rows − 1 CRs, line height 8, margins 0.
eq_object_rec GridRecord(lm_ref doc, int16_t code, int16_t rows, int16_t storedRows, int16_t storedColumns) {
  eq_object_rec record{};
  eq_subref_object& r = record.subref;
  const uint16_t style = TemplateStyle(doc);
  r.kind = EQ_TEMPLATE_KIND;
  r.template_code = code;
  r.style_sheet_key = style & 0xFF;
  r.parent_offset = -1;
  r.flags = kGridFlags;
  r.empty_width = kGridLineHeight;
  if (rows > 1) {
    r.initial_text = kCRs;
    r.text_length = rows - 1;
  }
  eqSetRowsColumns(&record, storedRows, storedColumns);
  return record;
}

/// One cell at the insertion point.
void AddCell(lm_ref doc, int lines, bool space) {
  // The array is static so the pointer stored in the record stays valid after return.
  static const uint16_t kSpace[] = {u' '};
  const uint16_t style = TemplateStyle(doc);
  eq_object_rec cell;
  FillRecord(doc, {.code = kCell, .lines = lines, .base = space ? 1 : 0}, style, &cell);
  if (space) {
    cell.subref.initial_text = kSpace;
    cell.subref.text_length = 1;
  }
  Send(doc, kCreate, 0, &cell);
}

/// Makes the n-th cell of the current grid the current text; the result of
/// that message, the cell's record in output.
LRESULT EnterCell(lm_ref doc, WPARAM n, eq_object_rec* output) {
  eq_object_rec cell{};
  Send(doc, kNthSubref, n, &cell);
  const LRESULT result = Send(doc, kMakeCurrent, 0, &cell);
  if (output) {
    *output = cell;
  }
  return result;
}

// A row count below 1 becomes 3, and counts above EQ_GRID_MAX are cut. The grid is always stored
// with 3 columns. A stacked-equal row gets three cells with line modes 6, 1 and 0, and a text row
// gets one cell in lineMode. Cell 1 is entered before the display call, and its record goes to
// output.
LRESULT InsertStacked(lm_ref doc, int16_t code, int16_t rows, int lineMode, eq_object_rec* output) {
  if (rows < 1) {
    rows = 3;
  }
  rows = std::min<int16_t>(rows, EQ_GRID_MAX);
  eq_object_rec grid = GridRecord(doc, code, rows, rows, 3);
  Send(doc, kCreate, 0, &grid);
  for (int row = 0; row < rows; ++row) {
    if (code == kStackedEqual) {
      AddCell(doc, 6, /*space=*/false);
      AddCell(doc, 1, /*space=*/false);
      AddCell(doc, 0, /*space=*/false);
    } else {
      AddCell(doc, lineMode, /*space=*/false);
    }
    Send(doc, LM_CARETRIGHT, 0, nullptr);
  }
  eq_object_rec cell{};
  Send(doc, kNthSubref, 1, &cell);
  Send(doc, kMakeCurrent, 0, &cell);
  const LRESULT result = Send(doc, LM_DISPLAY, 5, nullptr);
  if (output) {
    *output = cell;
  }
  return result;
}

}  // namespace

extern "C" {

// Kinds outside 0 to 7 have width 0; for example, kind 3 gives 6 and kind 9 gives 0.
int16_t eqFenceKindWidth(int32_t kind) {
  static constexpr int16_t kWidths[] = {0, 4, 3, 6, 4, 7, 4, 7};
  return kind >= 0 && kind <= 7 ? kWidths[kind] : int16_t{0};
}

// With stay_inside 0, the subref state is saved before building and restored after it, so the
// entered chain ends where it started. Otherwise the caret stays in the last entered object. Only
// redraw 1 triggers the display message; any other value returns 0 without one.
LRESULT eqInsertTemplate(lm_ref doc, int16_t code, eq_object_rec* output, int16_t redraw, int16_t stay_inside,
                         int32_t child_base) {
  const uint16_t style = TemplateStyle(doc);
  memory_ref saved = 0;
  if (stay_inside == 0) {
    saved = static_cast<memory_ref>(Send(doc, LM_GETSUBREFSTATE, 0, nullptr));
  }
  BuildObjects(doc, code, style, output, stay_inside != 0, child_base);
  if (stay_inside == 0) {
    Send(doc, LM_RESTORESUBREFS, 0, reinterpret_cast<const void*>(static_cast<uintptr_t>(saved)));
  }
  if (redraw == 1) {
    return Send(doc, LM_DISPLAY, 1, nullptr);
  }
  return 0;
}

LRESULT eqInsertMatrixTemplate(lm_ref doc, int16_t code, int16_t rows, int16_t columns, int16_t row_flag,
                               int16_t column_flag, eq_object_rec* output) {
  eq_instance_rec instance{};
  // For non-grid codes the result of this read is the return value, and nothing is created.
  const LRESULT read = Send(doc, LM_GETUSERDATA, sizeof instance, &instance);
  const bool grid = (code >= -107 && code <= -101) || (code >= -126 && code <= -124);
  if (!grid) {
    return read;
  }
  // A caller's count outside the grid's room would overrun its CRs.
  rows = Clamp(rows, 1, EQ_GRID_MAX);
  columns = Clamp(columns, 1, EQ_GRID_MAX);
  // A set flag is stored by negating the count; for example, 3 rows with row_flag gives stored
  // rows -3.
  eq_object_rec record = GridRecord(doc, code, rows, static_cast<int16_t>(row_flag ? -rows : rows),
                                    static_cast<int16_t>(column_flag ? -columns : columns));
  Send(doc, kCreate, 0, &record);
  // With both flags, the first cell gets a space and the second cell is entered instead of the
  // first.
  const bool both = row_flag && column_flag;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      AddCell(doc, 0, both && row == 0 && column == 0);
    }
    Send(doc, LM_CARETRIGHT, 0, nullptr);
  }
  if (code == -101) {
    // The fence goes onto the local grid record, which eqApplyFence updates in place through
    // kUpdate.
    eqApplyFence(doc, &record, 0x202, 0);
  } else if (code == -102 || code == -103 || code == -124) {
    eqApplyFence(doc, &record, 0x404, 0);
  }
  return EnterCell(doc, both ? 2 : 1, output);
}

LRESULT eqInsertStackedEqual(lm_ref doc, int16_t rows, eq_object_rec* output) {
  // Line mode 0 is passed here but unused, because stacked-equal rows fix their own three modes.
  return InsertStacked(doc, kStackedEqual, rows, 0, output);
}

LRESULT eqInsertStackedText(lm_ref doc, int16_t rows, int16_t line_mode, eq_object_rec* output) {
  return InsertStacked(doc, kStackedText, rows, line_mode, output);
}

// With no given record, the active subref is fetched, and nothing happens when that fails or the
// record is not a template. The old fence's widths are taken off the insets before the new ones
// are added. For example, a left inset of 6 under fence 0x404 becomes 6 - 4 + 3 = 5 under 0x202,
// and a mark adds only to the left.
void eqApplyFence(lm_ref doc, eq_object_rec* given, uint16_t kinds, uint16_t mark) {
  eq_object_rec record{};
  if (given) {
    record = *given;
  } else if (!Send(doc, kActiveSubref, 1, &record)) {
    return;
  }
  if (!IsTemplate(record)) {
    return;
  }
  eq_subref_object& r = record.subref;
  const FenceRoom old = RoomOf(static_cast<uint32_t>(r.fence_code));
  r.left_inset = static_cast<int16_t>(r.left_inset - (old.left + old.mark));
  r.right_inset = static_cast<int16_t>(r.right_inset - old.right);
  // Mark goes in the high 16 bits and kinds in the low 16, matching what RoomOf and eqGetFence
  // unpack.
  r.fence_code = static_cast<int32_t>(static_cast<uint32_t>(mark) << 16 | kinds);
  const FenceRoom now = RoomOf(static_cast<uint32_t>(r.fence_code));
  r.left_inset = static_cast<int16_t>(r.left_inset + now.left + now.mark);
  r.right_inset = static_cast<int16_t>(r.right_inset + now.right);
  // Written back without a redraw of the whole text: the template and its
  // enclosing levels are invalidated, and the caller redraws when it draws.
  Send(doc, kUpdate, 0, &record);
  if (given) {
    *given = record;
  }
}

// Both outputs are zeroed first, so a caller gets 0 and 0 when there is no active template. The
// unsigned shift keeps the mark from sign extension.
void eqGetFence(lm_ref doc, int32_t* kinds, int32_t* mark) {
  *kinds = 0;
  *mark = 0;
  eq_object_rec record{};
  if (Send(doc, kActiveSubref, 1, &record) && IsTemplate(record)) {
    *kinds = record.subref.fence_code & 0xFFFF;
    *mark = static_cast<int32_t>(static_cast<uint32_t>(record.subref.fence_code) >> 16);
  }
}

// record must be non-null. Fence widths go into the second and fourth fields and the mark into the
// second field only, with every other field zero.
void eqGetFenceWidths(const eq_object_rec* record, rectangle* fence_widths, rectangle* mark_widths) {
  const FenceRoom room = RoomOf(static_cast<uint32_t>(record->subref.fence_code));
  if (fence_widths) {
    *fence_widths = rectangle{0, room.left, 0, room.right};
  }
  if (mark_widths) {
    *mark_widths = rectangle{0, room.mark, 0, 0};
  }
}

// Returns 1 with the code when the active subref is a template; otherwise it returns 0 and the
// code is 0.
int16_t eqGetCurObjectType(lm_ref doc, int16_t* code) {
  *code = 0;
  eq_object_rec record{};
  if (Send(doc, kActiveSubref, 0, &record) && IsTemplate(record)) {
    *code = record.subref.template_code;
    return 1;
  }
  return 0;
}

// The restore is sent with the state that kFocus returned, after the message, so the focus goes
// back once the message is handled. With no given record and no active subref, it returns 0
// without sending anything.
LRESULT SendLorimMessageToObj(lm_ref doc, const eq_object_rec* given, uint16_t message, uint16_t wParam,
                              LPARAM lParam) {
  eq_object_rec record{};
  if (given) {
    record = *given;
  } else if (!Send(doc, kActiveSubref, 0, &record)) {
    return 0;
  }
  const LRESULT state = Send(doc, kFocus, 0, &record);
  const LRESULT result = SendDirectMessage(doc, message, wParam, lParam);
  SendDirectMessage(doc, kRestoreState, 0, state);
  return result;
}

}  // extern "C"
