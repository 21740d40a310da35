// Font and style records: adding and reusing, name forms, the cross-document
// lookup, masks, field-by-field matching, small-caps companions, scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/StyleInitMemo.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Fixture with helpers that build counted and zero-terminated font records, a 10-point copy of the
// default style, and a copy of any stored style record.
class FormatRecordsTest : public testing::DocumentFixture {
 protected:
  static font_info Counted(const std::u16string& name, const std::u16string& alternate = u"") {
    return testing::CountedFont(name, alternate);
  }
  static font_info ZeroTerminated(const std::u16string& name) {
    // Value-initialised, so the copied characters are followed by a zero unit that ends the name.
    font_info font{};
    font.font_flags = LM_FONT_NAME_CSTR;
    std::copy(name.begin(), name.end(), font.name);
    return font;
  }
  style_info PlainStyle() {
    style_info style = globals->default_style;
    // The upper 16 bits hold whole points, so 10 << 16 is 10 points.
    style.point_size = 10 << 16;
    return style;
  }
  style_info Stored(int16_t index) {
    style_info style;
    GetMemoryRecord(doc->style_list, index, &style);
    return style;
  }
};

// The first added font gets index 1 because record 0 is already taken. A different char_set or
// flag bit 0x80 still finds that same record, while a different alternate name makes record 2. A
// font with an empty name is refused with -1 and the list does not grow.
TEST_F(FormatRecordsTest, FontsAreAddedOnceByName) {
  font_info times = Counted(u"Times", u"Serif");
  int16_t first = lmAddNewFont(doc, &times);
  EXPECT_EQ(first, 1);
  font_info other = times;
  other.char_set = 177;
  other.font_flags |= 0x80;
  EXPECT_EQ(lmAddNewFont(doc, &other), first);
  font_info differentAlternate = Counted(u"Times", u"Roman");
  EXPECT_EQ(lmAddNewFont(doc, &differentAlternate), 2);

  font_info nameless{};
  int32_t size = GetMemorySize(doc->font_list);
  EXPECT_EQ(lmAddNewFont(doc, &nameless), -1);
  EXPECT_EQ(GetMemorySize(doc->font_list), size);
}

// A counted and a zero-terminated name match when their characters match, and a longer name does
// not. With the third argument set to 1, the alternates are compared too, and here both are empty.
// The two 41-unit names first differ at unit 41, so the basic compare, which stops at 31 units,
// calls them equal, while the full compare does not.
TEST_F(FormatRecordsTest, NameFormsCompareByTheirCharacters) {
  font_info counted = Counted(u"Arial");
  font_info terminated = ZeroTerminated(u"Arial");
  EXPECT_EQ(lmEqualFontNames(&counted, &terminated, 0), 1);
  font_info longer = ZeroTerminated(u"Arial Black");
  EXPECT_EQ(lmEqualFontNames(&counted, &longer, 0), 0);
  EXPECT_EQ(lmEqualFontNames(&counted, &terminated, 1), 1);  // both alternates empty

  // Only the first 31 units count for the basic compare.
  std::u16string base(40, u'x');
  font_info a = Counted(base + u"a");
  font_info b = Counted(base + u"b");
  EXPECT_EQ(lmBasicallyEqualFonts(&a, &b), 1);
  EXPECT_EQ(lmEqualFontNames(&a, &b, 0), 0);
  EXPECT_EQ(lmIsPlatformFont(0x101), 1);
  EXPECT_EQ(lmIsPlatformFont(0x201), 0);
}

// Until lmAddCrossFont copies the font into the other document, lmCrossFont finds no counterpart
// and returns -1. The target document stays locked only while the font is added.
TEST_F(FormatRecordsTest, CrossDocumentFontLookup) {
  lm_ref other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  font_info courier = Counted(u"Courier");
  int16_t index = lmAddNewFont(doc, &courier);
  EXPECT_EQ(lmCrossFont(ref, other, index), -1);
  auto* target = static_cast<lorim_rec*>(UseMemory(other));
  int16_t added = lmAddCrossFont(doc, target, &index);
  UnuseMemory(other);
  EXPECT_EQ(lmCrossFont(ref, other, index), added);
  font_info copy;
  lmGetFontInfoRec(other, added, &copy);
  EXPECT_EQ(lmEqualFontNames(&copy, &courier, 0), 1);
  lmDispose(other);
}

// Size 8 covers four 16-bit words. The first copy changes words 0 and 3 and returns 1. Word 2 has
// a zero mask word and keeps 9. A second copy changes nothing and returns 0.
TEST_F(FormatRecordsTest, MasksCopyAndMatchWords) {
  const uint16_t source[4] = {1, 2, 3, 4};
  uint16_t target[4] = {9, 2, 9, 9};
  const uint16_t mask[4] = {0xFFFF, 0xFFFF, 0, 0xFFFF};
  EXPECT_EQ(lmSetFldsFromMask(target, source, mask, 8), 1);
  EXPECT_EQ(target[0], 1);
  EXPECT_EQ(target[2], 9);
  EXPECT_EQ(target[3], 4);
  EXPECT_EQ(lmSetFldsFromMask(target, source, mask, 8), 0);

  // With the mask, word 2 (9 against 3) is ignored, so the records match. Without it, they differ.
  // With no source, the cases show a match only when a masked word is nonzero: the zeros fail, the
  // masked target passes, and an all-zero AND mask clears every word.
  EXPECT_EQ(lmStyleMatchesCriteria(target, source, mask, nullptr, 8), 1);
  EXPECT_EQ(lmStyleMatchesCriteria(target, source, nullptr, nullptr, 8), 0);
  const uint16_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(lmStyleMatchesCriteria(zeros, nullptr, nullptr, nullptr, 8), 0);
  EXPECT_EQ(lmStyleMatchesCriteria(target, nullptr, mask, nullptr, 8), 1);
  EXPECT_EQ(lmStyleMatchesCriteria(target, nullptr, nullptr, zeros, 8), 0);  // ANDed away

  style_info styleMask;
  lmInitStyleMask(&styleMask, -1);
  EXPECT_EQ(styleMask.point_size, -1);
  lmInitStyleMask(&styleMask, 0);
  EXPECT_EQ(styleMask.class_bits, 0u);
}

// Only the foreground red differs, yet each style gets its own record. Adding black again finds
// its record, and finding or storing a record counts no use.
TEST_F(FormatRecordsTest, StylesDifferingOnlyInColourAreTwoRecords) {
  style_info black = PlainStyle();
  style_info red = black;
  red.fg_color.red = 0xFFFF;
  int16_t a = lmAddStyleInfo(doc, nullptr, 9, &black);
  int16_t b = lmAddStyleInfo(doc, nullptr, 9, &red);
  EXPECT_NE(a, b);
  EXPECT_EQ(lmAddStyleInfo(doc, nullptr, 9, &black), a);  // the same style twice
  EXPECT_EQ(Stored(a).use_count, 0);
}

// A style with every procedure slot empty is stored with the default merge procedure.
TEST_F(FormatRecordsTest, AddingTakesTheDefaultProceduresAndNeverAFreeRecordAsAMatch) {
  style_info bare = PlainStyle();
  bare.procs = style_procs{};
  bare.point_size = 21 << 16;
  const int16_t index = lmAddStyleInfo(doc, nullptr, 9, &bare);
  style_info stored;
  GetMemoryRecord(doc->style_list, index, &stored);
  ASSERT_NE(globals->default_style.procs.slot[LM_STYLE_MERGE], nullptr);
  EXPECT_EQ(stored.procs.slot[LM_STYLE_MERGE], globals->default_style.procs.slot[LM_STYLE_MERGE]);
  EXPECT_EQ(stored.use_count, 0);
  // Freed, the record is a slot to reuse: an equal style is stored there
  // afresh, with no uses, rather than found.
  {
    MemoryLock styles(doc->style_list);
    // A use_count of -1 marks the record as free.
    styles.As<style_info>()[index].use_count = -1;
  }
  style_info again = stored;
  again.use_count = 5;
  // The equal style lands in the freed slot as a fresh store: its use_count is reset to 0,
  // although 5 was given.
  EXPECT_EQ(lmAddStyleInfo(doc, nullptr, 9, &again), index);
  GetMemoryRecord(doc->style_list, index, &stored);
  EXPECT_EQ(stored.use_count, 0);
}

// Counts its calls; what it sets follows from all it reads, so a style
// answered from a memo that should have been measured again shows it.
int measured = 0;
// Worked example: a 10-point style whose font name starts with unit N gets ascent 10 + 100 * N.
// Descent is the low byte of the resolution, and leading is the low four bits of the attributes.
void CountingInit(lorim_rec* doc, style_info* style, font_info* font) {
  ++measured;
  style->ascent = static_cast<int16_t>((style->point_size >> 16) + font->name[0] * 100);
  style->descent = static_cast<int16_t>(doc->resolution & 0xFF);
  style->leading = static_cast<int16_t>(doc->attributes & 0xF);
}

// Without a scope, each addition calls the init procedure. Inside a StyleInitMemoScope, a repeated
// style is measured once and the memo holds one entry. A change to any input the procedure reads
// forces a new measure.
TEST_F(FormatRecordsTest, AnImportScopeMeasuresEachStyleOnceUntilWhatItReadsChanges) {
  style_info style = PlainStyle();
  style.procs.slot[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(CountingInit);
  // lmAddStyleInfo writes the measures back into given, and the stored record must carry the same
  // ascent.
  auto add = [&](style_info given) {
    const int16_t index = lmAddStyleInfo(doc, nullptr, 9, &given);
    EXPECT_EQ(Stored(index).ascent, given.ascent) << "the caller's record carries the measures";
    return index;
  };
  const font_info first = [&] {
    font_info font;
    GetMemoryRecord(doc->font_list, 0, &font);
    return font;
  }();
  // The font record, resolution and attributes are saved because the changes below alter the
  // document, and they are restored at the end.
  const uint32_t resolution = doc->resolution;
  const uint32_t attributes = doc->attributes;

  measured = 0;
  add(style);
  add(style);
  EXPECT_EQ(measured, 2) << "no scope: every addition measures";

  {
    StyleInitMemoScope scope(doc);
    measured = 0;
    const int16_t index = add(style);
    EXPECT_EQ(add(style), index);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(StyleInitMemoSize(doc), 1u);

    struct Change {
      const char* what;
      void (*apply)(lorim_rec*, style_info*);
    };
    // Each change alters exactly one input that CountingInit reads: the style's point size, the
    // resolution, the attributes, or the first unit of font 0's name.
    const Change changes[] = {
        {"point size", [](lorim_rec*, style_info* s) { s->point_size = 30 << 16; }},
        {"resolution", [](lorim_rec* d, style_info*) { d->resolution += 7; }},
        {"attributes", [](lorim_rec* d, style_info*) { d->attributes ^= 0x2; }},
        {"font record",
         [](lorim_rec* d, style_info*) {
           font_info font;
           GetMemoryRecord(d->font_list, 0, &font);
           font.name[0] = static_cast<uint16_t>(font.name[0] + 1);
           *static_cast<font_info*>(UseMemoryRecord(d->font_list, 0, 0, 1)) = font;
           UnuseMemory(d->font_list);
         }},
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      style_info changed = style;
      change.apply(doc, &changed);
      const style_info before = changed;
      measured = 0;
      const int16_t other = add(changed);
      EXPECT_EQ(measured, 1);
      style_info fresh = before;
      font_info font;
      // A negative font index is read as record 0 in this check, which gives the measure a fresh,
      // memo-free run should produce.
      GetMemoryRecord(doc->font_list, std::max<int16_t>(fresh.font_index, 0), &font);
      CountingInit(doc, &fresh, &font);
      EXPECT_EQ(Stored(other).ascent, fresh.ascent);
      EXPECT_EQ(Stored(other).descent, fresh.descent);
      EXPECT_EQ(Stored(other).leading, fresh.leading);
      measured = 0;
      add(changed);
      EXPECT_EQ(measured, 0) << "kept from here on";
    }

    // A style with data behind a handle is measured every time.
    style_info withData = style;
    // Once the style's user_data holds a handle, the memo is bypassed and each addition measures
    // again.
    withData.user_data = lmAllocateNewRef(&memory, 1, 4, 0, 0);
    measured = 0;
    add(withData);
    add(withData);
    EXPECT_EQ(measured, 2);
    {
      // Stored records are made to drop the handle before it is disposed, so no stored style
      // points at freed memory.
      MemoryLock styles(doc->style_list);
      for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
        if (styles.As<style_info>()[i].user_data == withData.user_data)
          styles.As<style_info>()[i].user_data = 0;
      }
    }
    DisposeMemory(withData.user_data);

    { StyleInitMemoScope inner(doc); }
    EXPECT_GT(StyleInitMemoSize(doc), 0u) << "a nested scope leaves the memo to the outer one";
  }
  EXPECT_EQ(StyleInitMemoSize(doc), 0u);
  *static_cast<font_info*>(UseMemoryRecord(doc->font_list, 0, 0, 1)) = first;
  UnuseMemory(doc->font_list);
  doc->resolution = resolution;
  doc->attributes = attributes;
}

TEST_F(FormatRecordsTest, MatchingIgnoresPaddingBytes) {
  style_info style = PlainStyle();
  int16_t index = lmAddStyleInfo(doc, nullptr, 9, &style);
  style_info probe = Stored(index);
  // The two bytes between the background colour and class_bits are padding.
  size_t gap = offsetof(style_info, bg_color) + sizeof(lm_color);
  ASSERT_LT(gap, offsetof(style_info, class_bits));
  // Every padding byte in the copy is overwritten with 0xAB.
  std::memset(reinterpret_cast<uint8_t*>(&probe) + gap, 0xAB, offsetof(style_info, class_bits) - gap);
  // The result is one-based, so a match at index comes back as index + 1 and 0 means no match. The
  // padding bytes take no part in the compare, but a real field such as aux_long_5 does.
  EXPECT_EQ(lmFindMatchingStyle(doc->style_list, &probe, 0, 292), index + 1);
  probe.aux_long_5 = 3;
  EXPECT_EQ(lmFindMatchingStyle(doc->style_list, &probe, 0, 292), 0);
}

TEST_F(FormatRecordsTest, SmallCapsCompanionAndStyleSheets) {
  style_info caps = PlainStyle();
  // Storing a small-caps style also stores a companion at 75 percent size. 10 points give 7.5,
  // stored as 7 << 16, so the fraction is dropped. The companion has small caps cleared, and
  // adding the same style again returns the first record.
  caps.styles[LM_STYLE_SMALL_CAPS] = -1;  // read as 75 percent
  int16_t index = lmAddStyleInfo(doc, nullptr, 9, &caps);
  style_info stored = Stored(index);
  style_info companion = Stored(static_cast<int16_t>(stored.small_caps_index));
  EXPECT_EQ(companion.point_size, 7 << 16);  // 10 points at 75 percent
  EXPECT_EQ(companion.styles[LM_STYLE_SMALL_CAPS], 0);
  EXPECT_EQ(lmAddStyleInfo(doc, nullptr, 9, &caps), index);

  style_info derived = PlainStyle();
  derived.style_sheet_id = 4;
  // With 9, sheet id 4 is stored negated as -4. With 8, the id 5 is kept, the record starts with
  // one use, and the flags are masked with 0xF000, so 0x0102 becomes 0.
  int16_t d = lmAddStyleInfo(doc, nullptr, 9, &derived);
  EXPECT_EQ(Stored(d).style_sheet_id, -4);
  style_info sheet = PlainStyle();
  sheet.style_sheet_id = 5;
  sheet.style_flags = 0x0002 | 0x0100;
  int16_t s = lmAddStyleInfo(doc, nullptr, 8, &sheet);
  EXPECT_EQ(Stored(s).style_sheet_id, 5);
  EXPECT_EQ(Stored(s).use_count, 1);
  EXPECT_EQ(Stored(s).style_flags, 0u);  // only the bits of 0xF000 stay
}

TEST_F(FormatRecordsTest, SuperimposingAStyleSheet) {
  style_info sheet{};
  sheet.style_sheet_id = 6;
  sheet.style_flags = 0x0002;
  sheet.styles[LM_STYLE_BOLD] = -1;        // toggles
  sheet.styles[LM_STYLE_SUPERSCRIPT] = 4;  // replaces
  sheet.point_size = 18 << 16;
  sheet.fg_color = lm_color{0, 0, 0xFFFF, 0};
  lmAddStyleInfo(doc, nullptr, 8, &sheet);
  // A found sheet is returned with the style list locked, so the caller must unlock it. An unknown
  // id returns null and needs no unlock.
  EXPECT_NE(lmLocateStyleSheet(doc, 6, nullptr), nullptr);
  UnuseMemory(doc->style_list);
  EXPECT_EQ(lmLocateStyleSheet(doc, 7, nullptr), nullptr);

  style_info style = PlainStyle();
  style.font_index = 1;  // the sheet's font (0) is taken
  style.styles[LM_STYLE_BOLD] = -1;
  style.styles[LM_STYLE_SHEET_REF] = 6;
  style.small_caps_index = 3;
  style_info out;
  // A -1 bold in both the sheet and the style toggles off to 0. The sheet's superscript, size and
  // nonzero foreground replace the style's. The sheet reference, font index and small-caps index
  // come out as 0. The access counter check shows that no lock is left behind.
  lmStyleSuperImpose(doc, &style, &out, nullptr, 0);
  EXPECT_EQ(out.styles[LM_STYLE_BOLD], 0);
  EXPECT_EQ(out.styles[LM_STYLE_SUPERSCRIPT], 4);
  EXPECT_EQ(out.point_size, 18 << 16);
  EXPECT_EQ(out.fg_color.blue, 0xFFFF);
  EXPECT_EQ(out.bg_color.red, style.bg_color.red);  // an all-zero sheet colour is not taken
  EXPECT_EQ(out.styles[LM_STYLE_SHEET_REF], 0);
  EXPECT_EQ(out.font_index, 0);
  EXPECT_EQ(out.small_caps_index, 0);
  EXPECT_EQ(GetAccessCtr(doc->style_list), 0);
}

TEST_F(FormatRecordsTest, ScalingSizesOfStylesAndTheDocument) {
  style_info style = PlainStyle();
  style.aux_long_3 = 10;
  style.overhang = 3;
  // Scaling by 2/1 doubles aux_long_3 and overhang but leaves point_size as it was.
  lmScaleStyleInfo(doc, &style, 2, 1);
  EXPECT_EQ(style.aux_long_3, 20);
  EXPECT_EQ(style.overhang, 6);
  EXPECT_EQ(style.point_size, 10 << 16);

  // Rectangles are top, left, bottom, right, so bottom is the third value: 20 for the area and 100
  // for the page.
  rectangle area{10, 10, 20, 20};
  lmSetShapeRect(doc->exclude_area, &area);
  rectangle page{0, 0, 100, 50};
  lmSetShapeRect(doc->page_area, &page);
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()->flags = LM_BLOCK_LAID_OUT;
  }
  // With the last argument 0, the exclusion area doubles (bottom 20 to 40) but the page keeps 100.
  // The laid-out block is flagged for rebuilding. With 1, the page doubles as well, to 200, and
  // the area to 80. A 3/3 scale changes nothing.
  lmScaleDocument(doc, 2, 1, 0);
  rectangle scaled;
  lmShapeBounds(doc->exclude_area, &scaled);
  EXPECT_EQ(scaled.bottom, 40);
  lmShapeBounds(doc->page_area, &scaled);
  EXPECT_EQ(scaled.bottom, 100);  // the page area only with the flag
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  EXPECT_NE(block.flags & LM_BLOCK_REBUILD, 0);
  lmScaleDocument(doc, 2, 1, 1);
  lmShapeBounds(doc->page_area, &scaled);
  EXPECT_EQ(scaled.bottom, 200);
  lmScaleDocument(doc, 3, 3, 1);  // n = d: nothing
  lmShapeBounds(doc->exclude_area, &scaled);
  EXPECT_EQ(scaled.bottom, 80);
}

}  // namespace
}  // namespace npoveq::richtext
