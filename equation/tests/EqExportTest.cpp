// Tests of the model-free half of equation export: which template codes
// are grids and which are structured, the collapsing of the evaluator's
// style markers, the finishing pass that turns position markers into
// raise and lower groups, and the finishing of an output block.
#include "equation/EquationExport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EqTreeFixture.h"
#include "base/UnicodeString.h"

namespace npoveq::equation {
namespace {

constexpr char16_t kE = 0x00C8;  // the evaluator's lowering sign

// Takes the text by value, so the in-place pass works on a copy and each row's input stays intact
// for the comparison and the trace.
std::u16string Collapsed(std::u16string text) {
  CollapseEvalMarkers(text);
  return text;
}

// Like Collapsed but runs the whole finishing pass; the "collapsing comes first" row shows that
// this pass also collapses style markers.
std::u16string Finished(std::u16string text) {
  FinishEvalExport(text);
  return text;
}

// Markers 0x05, 0x0C and 0x0E are removed when they repeat the last kept marker, even with text
// between them. A 0x06 becomes the next marker after it, and that later marker is then dropped.
// For example, "a\x06b\x0E" turns into "a\x0Eb". If the new value repeats the last kept marker,
// the 0x06 goes as well. A 0x0F ends the pass, but a 0x06 before it still looks past the 0x0F for
// its value.
TEST(EqExportPassesTest, StyleMarkersCollapse) {
  struct Row {
    const char* name;
    std::u16string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"a repeated marker goes",
       u"\x0C"
       u"a\x0C"
       u"b",
       u"\x0C"
       u"ab"},
      {"twelve twelve", u"\x0C\x0C", u"\x0C"},
      {"twelve fourteen twelve stay", u"\x0C\x0E\x0C", u"\x0C\x0E\x0C"},
      {"five repeated", u"x\x05y\x05z\x0E", u"x\x05yz\x0E"},
      // The first character stands as the last kept marker until one is
      // kept, whatever it is.
      {"at position 0 kept", u"\x05\x05", u"\x05"},
      {"a six takes the next marker",
       u"a\x06"
       u"b\x0E",
       u"a\x0E"
       u"b"},
      {"a six taking a repeat goes",
       u"\x0E"
       u"a\x06"
       u"b\x0E",
       u"\x0E"
       u"ab"},
      {"a six with no marker after it goes",
       u"a\x06"
       u"b",
       u"ab"},
      {"six six", u"\x06\x06\x0C", u"\x0C"},
      {"a six at the end", u"\x0C\x06", u"\x0C"},
      // Nothing after the end of the equation is touched.
      {"stops at fifteen", u"\x0C\x0C\x0F\x0C\x0C\x06", u"\x0C\x0F\x0C\x0C\x06"},
      {"a six looks past fifteen", u"\x06\x0F\x05", u"\x05\x0F\x05"},
      {"empty", u"", u""},
  };
  // SCOPED_TRACE adds the row's name to any failure inside the loop, so a failing expectation says
  // which row broke.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Collapsed(row.in), row.out);
  }
}

// 0x18 opens a raise, 0x1A opens a lowering and 0x19 returns to the baseline. A raise group turns
// into "^(…)" followed by kE. A lowering group turns into kE, then "(…)", then "^". A group that
// is still open is closed at the end of the text or before 0x0F. A raise or lowering with no
// content before it is removed, and so is a baseline marker when nothing is open.
TEST(EqExportPassesTest, PositionMarkersBecomeGroups) {
  struct Row {
    const char* name;
    std::u16string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"superscript",
       u"x\x18"
       u"2\x19",
       std::u16string(u"x^(2)") + kE},
      {"a raise before any content goes", u"\x18x", u"x"},
      {"a raise after only spaces and markers goes", u" \x0C\x18x",
       u" \x0C"
       u"x"},
      {"baseline with nothing open goes",
       u"a\x19"
       u"b",
       u"ab"},
      {"subscript",
       u"xy\x1A"
       u"1\x19",
       std::u16string(u"xy") + kE + u"(1)^"},
      {"subscript then superscript",
       u"xy\x1A"
       u"1\x18"
       u"2\x19",
       std::u16string(u"xy") + kE + u"(1)^^(2)" + kE},
      {"superscript then subscript",
       u"x\x18"
       u"2\x1A"
       u"1\x19",
       std::u16string(u"x^(2)") + kE + u"(1)^"},
      {"a lowering before any content goes",
       u"\x1A"
       u"a",
       u"a"},
      // Right after the leading mark a lowering stands as it is.
      {"a lowering at position 1 stays",
       u"a\x1A"
       u"b",
       u"a\x1A"
       u"b"},
      {"open superscript closed at the end",
       u"x\x18"
       u"2",
       std::u16string(u"x^(2)") + kE},
      {"open subscript closed at the end",
       u"xy\x1A"
       u"2",
       std::u16string(u"xy") + kE + u"(2)^"},
      {"closed before fifteen",
       u"x\x18"
       u"2\x0F"
       u"tail\x18",
       std::u16string(u"x^(2)") + kE +
           u"\x0F"
           u"tail\x18"},
      // A marker that takes the place of a removed one is looked at too.
      {"raise then baseline at the start", u"\x18\x19x", u"x"},
      {"two raises at the start", u"\x18\x18x\x18y", std::u16string(u"x^(y)") + kE},
      {"collapsing comes first",
       u"\x0C\x0C"
       u"a",
       u"\x0C"
       u"a"},
      {"nothing", u"", u""},
  };
  // Each row runs the full finishing pass on its own copy of the input.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Finished(row.in), row.out);
  }
}

// Checks the global overloads that take shell::UnicodeString. They give the same results as the
// u16string forms: the raise group is finished and the repeated 0x0C is dropped. In
// "q\x0E\x0E\x06", the second 0x0E goes as a repeat and the trailing 0x06 goes because no marker
// follows it.
TEST(EqExportPassesTest, TheTextFormsAnswerAsTheUnitForms) {
  shell::UnicodeString text(
      u"x\x18"
      u"2\x19\x0C\x0C");
  ::FinishEvalExport(text);
  EXPECT_EQ(std::u16string(text.Chars(), static_cast<size_t>(text.Length())),
            std::u16string(u"x^(2)") + kE + u"\x0C");
  shell::UnicodeString markers(u"q\x0E\x0E\x06");
  ::CollapseEvalMarkers(markers);
  EXPECT_EQ(std::u16string(markers.Chars(), static_cast<size_t>(markers.Length())), u"q\x0E");
}

// Sets fields at the far ends of the record, including styles[28], and checks that each one
// arrives in the copy unchanged.
TEST(EqExportPassesTest, StyleRecordsAreCopiedWhole) {
  style_info source{};
  source.styles[28] = 4;
  source.point_size = 12 << 16;
  source.embed_ref = 9;
  source.use_count = 3;
  style_info copy{};
  CopyStyleInfo(&copy, &source);
  EXPECT_EQ(copy.styles[28], 4);
  EXPECT_EQ(copy.point_size, 12 << 16);
  EXPECT_EQ(copy.embed_ref, 9u);
  EXPECT_EQ(copy.use_count, 3);
}

// Each test gets an equation tree from EqTreeFixture, which supplies ref, memory and Insert.
class EqExportTemplatesTest : public testing::EqTreeFixture {
 protected:
  // Inserts a subref and stores the template code in it. The lock is released when Coded returns.
  memory_ref Coded(int16_t code) {
    const memory_ref subref = Insert(-1);
    richtext::MemoryLock lock(subref);
    lock.As<subref_rec>()->template_code = code;
    return subref;
  }
};

// Grid codes are -107..-101 and -126..-124. Structured codes are all the grid codes plus the
// listed codes and the ranges -16..-5 and -205..-201. Every code from -206 to 0 is written into
// one reused subref and checked against both predicates. A null ref gives 0 from both.
TEST_F(EqExportTemplatesTest, GridAndStructuredCodes) {
  std::set<int> grids;
  for (int code = -107; code <= -101; ++code) grids.insert(code);
  for (int code = -126; code <= -124; ++code) grids.insert(code);
  std::set<int> structured = grids;
  for (int code : {-120, -31, -33, -69, -118, -47, -46, -3, -2, -109, -108, -112, -111})
    structured.insert(code);
  for (int code = -16; code <= -5; ++code) structured.insert(code);
  for (int code = -205; code <= -201; ++code) structured.insert(code);
  const memory_ref subref = Coded(-1);
  for (int code = -206; code <= 0; ++code) {
    SCOPED_TRACE(code);
    {
      // The lock sits in its own block, so it is released before the predicates read the subref.
      richtext::MemoryLock lock(subref);
      lock.As<subref_rec>()->template_code = static_cast<int16_t>(code);
    }
    EXPECT_EQ(eqIsGridTemplate(subref) != 0, grids.count(code) == 1);
    EXPECT_EQ(eqIsStructuredTemplate(subref) != 0, structured.count(code) == 1);
  }
  EXPECT_EQ(eqIsGridTemplate(0), 0);
  EXPECT_EQ(eqIsStructuredTemplate(0), 0);
}

// Before finishing, the units are 0xFFFE 0x0C 0x19 x 0x0C 0x18 2 0x19. The pass drops the baseline
// marker, since nothing is open. It drops the second 0x0C as a repeat of the first. It turns the
// raise after x into "^(2)" followed by kE.
TEST_F(EqExportTemplatesTest, AnOutputBlockIsFinishedInPlace) {
  const std::u16string units = std::u16string(1, char16_t{0xFFFE}) +
                               u"\x0C\x19x\x0C\x18"
                               u"2\x19";
  auto Block = [&](const std::u16string& text) {
    // The block holds two bytes per unit and stores each unit low byte first, as UTF-16LE.
    const memory_ref block = MemoryAllocClearID(&memory, 1, static_cast<int32_t>(text.size() * 2), 0, 0);
    richtext::MemoryLock lock(block);
    for (size_t i = 0; i < text.size(); ++i) {
      lock.As<uint8_t>()[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      lock.As<uint8_t>()[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return block;
  };
  auto Units = [](memory_ref block) {
    // The unit count is half the block's byte size. Each unit is rebuilt as the low byte OR'd with
    // the high byte shifted left by 8.
    std::u16string text(static_cast<size_t>(GetByteSize(block) / 2), u'\0');
    richtext::MemoryLock lock(block);
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(lock.As<uint8_t>()[2 * i] | lock.As<uint8_t>()[2 * i + 1] << 8);
    }
    return text;
  };
  // The attached text: 8-bit, its terminator no character.
  const char attachedText[] = "caf\xE9";
  // sizeof includes the terminating zero, so 5 bytes are allocated and copied. The expected output
  // shows that the zero is not turned into a character.
  const memory_ref attached = MemoryAllocClearID(&memory, 1, sizeof attachedText, 0, 0);
  {
    richtext::MemoryLock lock(attached);
    std::copy_n(attachedText, sizeof attachedText, lock.As<char>());
  }
  eqSetDocAttachedRef(ref, attached);
  DisposeMemory(attached);

  // The leading mark counts as content, so the baseline marker after it
  // is position 1 and a raise later is a real one.
  const std::u16string finished =
      u"\xFFFE\x0C"
      u"x^(2)\x00C8";
  const memory_ref outer = Block(units);
  // The outermost export appends 0x0F and then the attached bytes, each widened to one unit, so
  // 0xE9 becomes U+00E9.
  FinishEvalOutput(ref, outer, /*outermost=*/true);
  EXPECT_EQ(Units(outer), finished +
                              u"\x0F"
                              u"caf\u00E9");
  const memory_ref inner = Block(units);
  FinishEvalOutput(ref, inner, /*outermost=*/false);
  EXPECT_EQ(Units(inner), finished) << "a nested export carries no attached text";
  DisposeMemory(outer);
  DisposeMemory(inner);

  // No attached text: no end marker either.
  eqSetDocAttachedRef(ref, 0);
  const memory_ref plain = Block(units);
  FinishEvalOutput(ref, plain, true);
  EXPECT_EQ(Units(plain), finished);
  DisposeMemory(plain);
  FinishEvalOutput(ref, 0, true);  // no block: nothing to do
}

}  // namespace
}  // namespace npoveq::equation
