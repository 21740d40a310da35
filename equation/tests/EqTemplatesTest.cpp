// Templates inserted into an equation document through the real control
// layer and read back as a tree: children, their order, codes, margins,
// flags, kind bits, text and where the insertion point ends; fences and
// their room; the instance record and the vocabulary maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "equation/EquationTemplates.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::equation {
namespace {

using shell::UnicodeString;

// Narrows each UTF-16 unit with a plain cast, so only ASCII comes through intact; every name this
// file compares through it is ASCII, such as "~variable".
std::string Utf8(const UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    out += static_cast<char>(text.Chars()[i]);
  }
  return out;
}

// Flag bits the engine keeps for itself while laying out and reading.
constexpr uint32_t kEngineBits = 0x20000000u | 0x40000000u;

// Each test starts from a laid-out main text "ab" with a collapsed selection at 2. TearDown undoes
// SetUp in reverse order: the focus goes back to the main text, the document's equation record is
// released, and the seam is cleared so no later test sees this engine.
class EqTemplatesTest : public richtext::objects::testing::SubrefDocumentTest {
 protected:
  // The engine is installed before the document's equation record is set up and the text laid out.
  // The collapsed selection at 2 is where templates inserted without a new selection land.
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InstallEquationEngine();
    InitDirectEQRef(ref);
    LayOut(u"ab");
    lmSetSelection(ref, 2, 2, 0, 0);
  }
  // The focus returns to the main text first, so UnInitDirectEQRef does not run while a template's
  // text is current.
  void TearDown() override {
    lmRestoreSubRefs(doc, 0);
    UnInitDirectEQRef(ref);
    richtext::windows::InstallEquationSeam(nullptr);
    SubrefDocumentTest::TearDown();
  }

  /// The subrefs of a text (0: the main text) in text order.
  std::vector<memory_ref> Children(memory_ref subref) {
    // The message returns a memory list of eq_object_rec records that the caller owns, which is
    // why it is disposed once the subrefs have been copied out.
    const auto list = static_cast<memory_ref>(SendDirectMessage(ref, 0x310B, 0, static_cast<LPARAM>(subref)));
    std::vector<memory_ref> children;
    // Only the subref handle of each record is kept. Its position in the list gives the text order
    // that Tree relies on.
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      eq_object_rec record;
      GetMemoryRecord(list, i, &record);
      children.push_back(record.subref.subref);
    }
    DisposeMemory(list);
    return children;
  }
  // Record 0 names the current record through current_alt. The copy returned is the record at that
  // index, which is record 0 itself when current_alt is 0.
  static subref_rec Stored(memory_ref subref) {
    subref_rec first;
    GetMemoryRecord(subref, 0, &first);
    subref_rec current;
    GetMemoryRecord(subref, first.current_alt, &current);
    return current;
  }
  // Concatenates every non-empty text block of the current record. Unit 7 prints as 'P' and unit
  // 13 as '/', so a grid of three rows of two reads "PP/PP/PP" in GridRowsEndAtTheirLineEnds.
  static std::string TextOf(memory_ref subref) {
    const subref_rec r = Stored(subref);
    std::string text;
    for (int32_t b = 0; b < GetMemorySize(r.text_blocks); ++b) {
      text_block block;
      GetMemoryRecord(r.text_blocks, b, &block);
      if (block.end <= block.begin) {
        continue;
      }
      // The lock covers only this block's read. It copies end - begin units starting from the
      // first unit of the block's text.
      richtext::MemoryLock chars(block.text);
      for (int32_t i = 0; i < block.end - block.begin; ++i) {
        const char16_t c = chars.As<char16_t>()[i];
        text += c == 7 ? 'P' : c == 13 ? '/' : static_cast<char>(c);
      }
    }
    return text;
  }
  /// code{top,left,bottom,right fFLAGS kKIND hLINE "text"}(children), with
  /// raise, lower and fence when set.
  std::string Tree(memory_ref subref) {
    // The format holds one node per template, and the call recurses into each child. A plain
    // template at the end of "ab" reads like -1{0,2,0,2 f1000000 k0 h14 ""} when the measured line
    // height is 14. The 'h' field prints empty_width and the 'k' field prints alignment.
    const subref_rec r = Stored(subref);
    char head[160];
    // The 160-byte head holds the code, four margins, the masked flags, the alignment and
    // empty_width. Flags are printed with the engine bits cleared, so the same template gives the
    // same string before and after layout.
    std::snprintf(head, sizeof head, "%d{%d,%d,%d,%d f%X k%X h%d", r.template_code, r.top_inset, r.left_inset,
                  r.bottom_inset, r.right_inset, r.flags & ~kEngineBits, static_cast<unsigned>(r.alignment),
                  r.empty_width);
    std::string out = head;
    // Raise and lower are printed only when at least one is non-zero, so most expected strings
    // carry no " r" part. -64 prints " r9,0" and -66 prints " r0,7".
    if (r.raise || r.lower) {
      out += " r" + std::to_string(r.raise) + "," + std::to_string(r.lower);
    }
    // A fence is printed in hex only when set, as " F404" on the -102 grid in
    // NestedRecipesBuildTheirChildrenInOrder.
    if (r.fence_code) {
      std::snprintf(head, sizeof head, " F%X", static_cast<unsigned>(r.fence_code));
      out += head;
    }
    out += " \"" + TextOf(subref) + "\"}";
    // Children are nested in text order, separated by single spaces and put in parentheses only
    // when there is at least one.
    const std::vector<memory_ref> children = Children(subref);
    if (!children.empty()) {
      out += "(";
      for (size_t i = 0; i < children.size(); ++i) {
        out += (i ? " " : "") + Tree(children[i]);
      }
      out += ")";
    }
    return out;
  }
  /// The trees of the main text's templates.
  std::string Document() {
    std::string out;
    for (memory_ref child : Children(0)) {
      out += (out.empty() ? "" : " ") + Tree(child);
    }
    return out;
  }
  /// The code of the text the insertion point is in (0: the main text).
  int16_t CurrentCode() { return doc->active_subref ? Stored(doc->active_subref).template_code : 0; }
  // The expected 'h' value of a text template is this ascent plus descent, read from the style of
  // an empty range at 0. Building the expectations from it keeps them free of font metrics.
  int32_t LineHeight() {
    style_info style{};
    style_info mask{};
    lmGetStyleInfo(ref, nullptr, 0, &style, &mask);
    return style.ascent + style.descent;
  }
  // Reads the whole instance record, changes only template_style and writes it back, so the other
  // fields keep their values.
  void SetTemplateStyle(uint16_t style) {
    eq_instance_rec instance{};
    SendDirectMessage(ref, LM_GETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
    instance.template_style = style;
    SendDirectMessage(ref, LM_SETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
  }
};

TEST_F(EqTemplatesTest, EveryControlMadeGetsItsInstanceRecord) {
  eq_instance_rec instance{};
  // LM_GETUSERDATA returns the record's size even when the size passed in is 0, and it still fills
  // the record.
  ASSERT_EQ(SendDirectMessage(ref, LM_GETUSERDATA, 0, reinterpret_cast<LPARAM>(&instance)),
            static_cast<LRESULT>(sizeof instance));
  EXPECT_EQ(instance.globals, GetEQGlobalsPtr());
  EXPECT_EQ(instance.doc, ref);
  EXPECT_EQ(instance.template_style, 0);
  EXPECT_EQ(instance.plain_text_sheet, 0);
  EXPECT_EQ(instance.ref_con, 0);

  // The ref-con set through eqSetGlobalRefCon and through the installed seam lands in the same
  // place: each write replaces the last one, and eqGetGlobalRefCon reads it back.
  int owner = 0;
  eqSetGlobalRefCon(ref, reinterpret_cast<intptr_t>(&owner));
  EXPECT_EQ(eqGetGlobalRefCon(ref), reinterpret_cast<intptr_t>(&owner));
  richtext::windows::InstalledEquationSeam().setGlobalRefCon(ref, 42);
  EXPECT_EQ(eqGetGlobalRefCon(ref), 42);
  // Writing through LM_SETUSERDATA changes what eqGetPlainTextSheet returns, so the accessors read
  // the control's record and keep no copy of their own.
  instance.plain_text_sheet = 9;
  instance.ref_con = 42;
  SendDirectMessage(ref, LM_SETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
  EXPECT_EQ(eqGetPlainTextSheet(ref), 9);
  // The record survives eqDisposeInstance, so the ref-con of 42 is still there afterwards.
  eqDisposeInstance(ref);
  EXPECT_EQ(eqGetGlobalRefCon(ref), 42) << "the control owns the record";

  // clearGlobals resets the loaded field that was set by hand just before.
  GetEQGlobalsPtr()->loaded = 1;
  richtext::windows::InstalledEquationSeam().clearGlobals();
  EXPECT_EQ(GetEQGlobalsPtr()->loaded, 0);
  EXPECT_EQ(eqGetGlobalRefCon(0), 0) << "a document without a control reads zeros";
}

// Each code is inserted at the end of the main text without a selection. The single new child is
// found by diffing the children, and its tree is compared. The document is never cleared between
// cases, which is why the lookup uses the before and after lists rather than a position.
TEST_F(EqTemplatesTest, TemplatesWithoutOffsetsBuildTheirOneObject) {
  // hs is the measured line height in Tree's 'h' form, appended to every expected string.
  const int32_t h = LineHeight();
  const std::string hs = " h" + std::to_string(h);
  struct Case {
    int16_t code;
    int32_t base;
    std::string tree;
  };
  // Pairs that share a code and differ in base differ only in flags. For -1, base 1 gives f1400000
  // and base 0 gives f1000000. For -70, base 1 gives f400000 and base 0 gives f0.
  const Case cases[] = {
      {-1, 1, "-1{0,2,0,2 f1400000 k0" + hs + " \"\"}"},
      {-1, 0, "-1{0,2,0,2 f1000000 k0" + hs + " \"\"}"},
      {-60, 0, "-60{0,0,0,0 f400000 k0" + hs + " \"\"}"},
      {-70, 1, "-70{0,0,0,0 f400000 k0" + hs + " \"\"}"},
      {-72, 0, "-72{0,0,0,0 f1400000 k0" + hs + " \"\"}"},
      {-4, 0, "-4{2,11,0,0 f1200000 k0" + hs + " \"\"}"},
      {-17, 1, "-17{3,0,0,0 f1600000 k0" + hs + " \"\"}"},
      {-20, 0, "-20{0,0,5,0 f1200000 k0" + hs + " \"\"}"},
      {-22, 0, "-22{5,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-25, 0, "-25{7,2,0,2 f1200000 k0" + hs + " \"\"}"},
      {-122, 0, "-122{0,2,12,2 f1200000 k0" + hs + " \"\"}"},
      {-28, 0, "-28{0,0,0,8 f1200000 k0" + hs + " \"\"}"},
      {-34, 1, "-34{0,2,0,2 f200000 k0" + hs + " \"\"}"},
      {-41, 0, "-41{6,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-57, 0, "-57{3,3,3,3 f1200000 k0" + hs + " \"\"}"},
      {-52, 0, "-52{1,6,8,6 f1200000 k0" + hs + " \"\"}"},
      {-53, 0, "-53{6,8,1,8 f1200000 k0" + hs + " \"\"}"},
      {-64, 0, "-64{9,2,0,2 f1200000 k0" + hs + " r9,0 \"\"}"},
      {-66, 0, "-66{0,2,7,2 f1200000 k0" + hs + " r0,7 \"\"}"},
      {-18, 0, "-18{0,0,3,0 f1200000 k0" + hs + " \"\"}"},
      {-19, 0, "-19{5,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-21, 0, "-21{2,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-23, 0, "-23{2,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-44, 0, "-44{2,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-45, 0, "-45{2,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-24, 0, "-24{7,2,0,2 f1200000 k0" + hs + " \"\"}"},
      {-26, 0, "-26{7,2,0,2 f1200000 k0" + hs + " \"\"}"},
      {-121, 0, "-121{0,2,12,2 f1200000 k0" + hs + " \"\"}"},
      {-123, 0, "-123{0,2,12,2 f1200000 k0" + hs + " \"\"}"},
      {-27, 0, "-27{0,0,0,4 f1200000 k0" + hs + " \"\"}"},
      {-29, 0, "-29{0,0,0,12 f1200000 k0" + hs + " \"\"}"},
      {-38, 0, "-38{6,0,0,0 f1200000 k0" + hs + " \"\"}"},
      {-39, 0, "-39{0,0,6,0 f1200000 k0" + hs + " \"\"}"},
      {-42, 0, "-42{0,0,6,0 f1200000 k0" + hs + " \"\"}"},
      {-43, 0, "-43{6,0,6,0 f1200000 k0" + hs + " \"\"}"},
      {-119, 0, "-119{6,0,6,0 f1200000 k0" + hs + " \"\"}"},
      {-40, 0, "-40{3,3,3,3 f1200000 k0" + hs + " \"\"}"},
      {-56, 0, "-56{3,3,3,3 f1200000 k0" + hs + " \"\"}"},
      {-50, 0, "-50{1,6,8,6 f1200000 k0" + hs + " \"\"}"},
      {-54, 0, "-54{1,6,8,6 f1200000 k0" + hs + " \"\"}"},
      {-51, 0, "-51{6,8,1,8 f1200000 k0" + hs + " \"\"}"},
      {-55, 0, "-55{6,8,1,8 f1200000 k0" + hs + " \"\"}"},
      {-63, 0, "-63{9,2,0,2 f1200000 k0" + hs + " r9,0 \"\"}"},
      {-68, 0, "-68{9,2,0,2 f1200000 k0" + hs + " r9,0 \"\"}"},
      {-65, 0, "-65{0,2,7,2 f1200000 k0" + hs + " r0,7 \"\"}"},
      {-67, 0, "-67{0,2,7,2 f1200000 k0" + hs + " r0,7 \"\"}"},
      {-71, 0, "-71{0,0,0,0 f1400000 k0" + hs + " \"\"}"},
      {-73, 1, "-73{0,0,0,0 f1400000 k0" + hs + " \"\"}"},
      {-70, 0, "-70{0,0,0,0 f0 k0" + hs + " \"\"}"},
      {-30, 0, "-30{0,2,0,2 f200000 k0" + hs + " \"\"}"},
      {-32, 0, "-32{0,2,0,2 f200000 k0" + hs + " \"\"}"},
      {-35, 0, "-35{0,2,0,2 f200000 k0" + hs + " \"\"}"},
      {-36, 0, "-36{0,2,0,2 f200000 k0" + hs + " \"\"}"},
      {-37, 0, "-37{0,2,0,2 f200000 k0" + hs + " \"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case first returns the focus to the main text, so the new template is a child of the
    // main text and not of the template before it.
    lmRestoreSubRefs(doc, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, 0, c.base);
    const std::vector<memory_ref> after = Children(0);
    ASSERT_EQ(after.size(), before.size() + 1);
    // The ASSERT above guarantees exactly one child that was not there before, so find_if does not
    // reach end().
    const memory_ref made = *std::find_if(after.begin(), after.end(), [&](memory_ref s) {
      return std::find(before.begin(), before.end(), s) == before.end();
    });
    EXPECT_EQ(Tree(made), c.tree);
    // Some templates give the caller no record.
    if (out.subref.subref) {
      EXPECT_EQ(out.subref.subref, made);
    }
    EXPECT_EQ(CurrentCode(), 0) << "back in the main text";
  }
}

// Walks every row of the name table. Child-only codes must add nothing; every other code must add
// one template whose stored code is its own.
TEST_F(EqTemplatesTest, EveryTemplateCodeWithARecipeInsertsOneTemplate) {
  // Codes that only ever appear inside other templates have no recipe.
  const std::set<int16_t> childOnly = {-127, -205, -110, -111, -112, -113, -114,
                                       -118, -115, -116, -117, -124, -125, -126};
  for (const TemplateName& row : kTemplateNames) {
    SCOPED_TRACE(row.code);
    lmRestoreSubRefs(doc, 0);
    // A collapsed selection at 0 puts each new template first in the main text, which is why
    // after.front() is the one inserted.
    lmSetSelection(ref, 0, 0, 0, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    // A non-zero height and width are passed so that codes that size themselves from the caller's
    // record, such as -61, get a size.
    out.subref.height = 10;
    out.subref.width = 10;
    eqInsertTemplate(ref, row.code, &out, 0, 0, 0);
    const std::vector<memory_ref> after = Children(0);
    EXPECT_EQ(CurrentCode(), 0);
    if (childOnly.count(row.code)) {
      EXPECT_EQ(after.size(), before.size());
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    // -120 is stored as -2. NestedRecipesBuildTheirChildrenInOrder shows it builds the same
    // fraction tree as -2.
    EXPECT_EQ(Stored(after.front()).template_code, row.code == -120 ? -2 : row.code);
  }
}

TEST_F(EqTemplatesTest, TheStayInsideFlagLeavesTheInsertionPointInTheTemplate) {
  struct Case {
    int16_t code;
    int16_t stay;
    int16_t current;
  };
  // With stay set to 1, the focus ends in the template just made, so the current code is that
  // template's code. With stay set to 0, it ends back in the main text, reported as 0.
  const Case cases[] = {{-1, 1, -1},   {-1, 0, 0},    {-60, 1, -60}, {-60, 0, 0},   {-4, 1, -4},
                        {-30, 1, -30}, {-30, 0, 0},   {-70, 1, -70}, {-70, 0, 0},   {-71, 1, -71},
                        {-71, 0, 0},   {-72, 1, -72}, {-72, 0, 0},   {-73, 1, -73}, {-73, 0, 0},
                        {-61, 1, -61}, {-61, 0, 0},   {-62, 1, -62}, {-62, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " stay " + std::to_string(c.stay));
    lmRestoreSubRefs(doc, 0);
    // A null record is accepted; only where the focus ends is checked.
    eqInsertTemplate(ref, c.code, nullptr, 0, c.stay, 0);
    EXPECT_EQ(CurrentCode(), c.current);
  }
  // Stay-inside 0 inside a template comes back to that template.
  lmRestoreSubRefs(doc, 0);
  // With stay set to 1, the focus is left inside -4. The -17 inserted next becomes -4's one child,
  // and with stay set to 0 the focus returns to -4, not to the main text.
  eqInsertTemplate(ref, -4, nullptr, 0, 1, 0);
  eqInsertTemplate(ref, -17, nullptr, 0, 0, 0);
  EXPECT_EQ(CurrentCode(), -4);
  EXPECT_EQ(Children(doc->active_subref).size(), 1u);
}

TEST_F(EqTemplatesTest, RecordOutputsAndUnknownCodes) {
  // The caller's record sizes a graphic: its height becomes the top and its
  // width the right margin; graphics get no line height.
  eq_object_rec out{};
  out.subref.height = 30;
  out.subref.width = 40;
  // -61 takes its top margin from height, 30, and its right margin from width, 40. Its 'h' is 0,
  // while text templates carry the line height.
  eqInsertTemplate(ref, -61, &out, 0, 0, 0);
  EXPECT_EQ(Tree(out.subref.subref), "-61{30,0,0,40 f1400000 k0 h0 \"\"}");

  // For these codes the record keeps its width of 5 and gets no subref.
  for (int16_t code : {int16_t{-39}, int16_t{-43}}) {
    SCOPED_TRACE(code);
    eq_object_rec untouched{};
    untouched.subref.width = 5;
    eqInsertTemplate(ref, code, &untouched, 0, 0, 0);
    EXPECT_EQ(untouched.subref.subref, 0u) << "no record output";
    EXPECT_EQ(untouched.subref.width, 5);
  }
  const size_t count = Children(0).size();
  // -113, -114 and -125 are child-only codes, while -206, 0 and 5 have no name-table entry. None
  // of them adds a child, even with the fourth argument set to 1.
  for (int16_t code : {int16_t{-113}, int16_t{-114}, int16_t{-125}, int16_t{-206}, int16_t{0}, int16_t{5}}) {
    SCOPED_TRACE(code);
    eqInsertTemplate(ref, code, nullptr, 1, 0, 0);
    EXPECT_EQ(Children(0).size(), count) << "nothing inserted";
  }
}

// The cases show how the style word is split. The low byte becomes the style-sheet key, for
// example 0x12. Bits 8 to 11 give the raise, so 0x0312 gives 3 and 0x0FFF gives 15. 0x1000 gives a
// lower of 1 and 0x2000 a lower of 2.
TEST_F(EqTemplatesTest, TheTemplateStyleWordGivesStyleRaiseAndLower) {
  struct Case {
    uint16_t style;
    int16_t code;
    int32_t key;
    int16_t raise;
    int16_t lower;
  };
  const Case cases[] = {
      {0x0012, -1, 0x12, 0, 0},
      {0x0312, -1, 0x12, 3, 0},
      {0x2000, -1, 0, 0, 2},
      {0x1000, -1, 0, 0, 1},
      {0x0FFF, -1, 0xFF, 15, 0},
      {0x0A00, -65, 0, 10, 7} /* lower 7 added to S */,
      {0x0100, -63, 0, 10, 0} /* raise 9 added to S */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    SetTemplateStyle(c.style);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, 0, 0);
    // The check depends on each case's code filling out.subref.subref, which -1, -65 and -63 do.
    const subref_rec r = Stored(out.subref.subref);
    EXPECT_EQ(out.subref.style_sheet_key, c.key);
    EXPECT_EQ(r.raise, c.raise);
    EXPECT_EQ(r.lower, c.lower);
  }
}

TEST_F(EqTemplatesTest, NestedRecipesBuildTheirChildrenInOrder) {
  // The expected trees are built from the measured line height, so only the structure and the
  // other fields are compared as literals.
  const std::string h = " h" + std::to_string(LineHeight());
  // One node: code, margins, flags, kind bits, extras, text, children.
  const auto N = [&](int code, const char* margins, const char* flags, const char* kind,
                     const std::string& text, const std::string& children = "", const std::string& extra = "",
                     int lineHeight = -1) {
    // A lineHeight of -1 means the measured height. The grid rows pass 8, the fixed empty width
    // that GridsHoldTheirCellsAndStartInTheFirst also checks.
    const std::string height = lineHeight < 0 ? h : " h" + std::to_string(lineHeight);
    return std::to_string(code) + "{" + margins + " f" + flags + " k" + kind + height + extra + " \"" + text +
           "\"}" + (children.empty() ? "" : "(" + children + ")");
  };
  const char* def = "0,2,0,2";
  const char* none = "0,0,0,0";
  // Rows of grid cells: plain ones, or a stacked-equal row's three.
  const auto cells = [&](int rows, int kinds) {
    std::string out;
    for (int row = 0; row < rows * 3; ++row) {
      const int column = row % 3;
      const char* flags = kinds == 3 && column == 1 ? "1000000" : "0";
      const char* kind = kinds == 3 && column == 0 ? "8" : "0";
      out += (row ? " " : "") + N(-113, def, flags, kind, "");
    }
    return out;
  };
  // The numerator and denominator pair shared by the -2, -120 and -3 trees. Only their flags
  // differ.
  const std::string fraction = N(-1, def, "1200000", "0", "") + " " + N(-1, def, "1000000", "0", "");
  struct Case {
    int16_t code;
    int16_t stay;
    int32_t base;
    std::string tree;
    int16_t current;     ///< the code of the text the insertion point ends in
    int16_t outputCode;  ///< the code of the object the output receives
  };
  // Output and focus do not always name the top template. -120 builds a -2. -3 hands back its
  // inner -2 fraction. -9 and -69 hand back their first -1 child. The grids hand back a -113 cell.
  // -8 leaves the focus in its -117 child.
  const Case cases[] = {
      {-2, 1, 0, N(-2, "4,0,0,0", "1680001", "0", "P/P", fraction), -1, -2},
      {-120, 0, 0, N(-2, "4,0,0,0", "1680001", "0", "P/P", fraction), 0, -2},
      {-46, 0, 1,
       N(-46, "4,0,0,0", "1680001", "0", "P/P",
         N(-1, def, "1600000", "0", "") + " " + N(-1, def, "1400000", "0", "")),
       0, -46},
      {-3, 1, 0,
       N(-3, none, "1640001", "0", "PP",
         N(-1, "4,0,0,0", "1A00000", "0", "") + " " + N(-2, "4,0,0,0", "1E00000", "0", "P/P", fraction)),
       -1, -2},
      {-5, 1, 0,
       N(-5, none, "1600000", "10000", "PP",
         N(-1, def, "1200000", "0", "") + " " + N(-127, "0,2,0,0", "1200000", "0", "")),
       -1, -5},
      {-6, 1, 0,
       // The divisor goes where the insertion point was before the dividend.
       N(-6, none, "1600000", "0", "PP",
         N(-1, def, "1200000", "0", "") + " " + N(-110, "3,6,0,0", "1200000", "0", "")),
       -1, -6},
      {-7, 1, 0,
       N(-7, def, "1600000", "0", "PP",
         N(-1, def, "200000", "0", "") + " " +
             N(-205, def, "600000", "0", "P/P",
               N(-1, def, "200000", "0", "") + " " + N(-110, "1,2,0,0", "0", "0", ""))),
       -1, -7},
      {-8, 1, 0,
       N(-8, def, "E00000", "0", "PP",
         N(-117, "0,0,0,3", "1200000", "2", "") + " " +
             N(-118, def, "600000", "0", "P/P",
               N(-1, def, "200000", "0", "") + " " + N(-1, def, "0", "0", ""))),
       -117, -8},
      {-102, 0, 0, N(-102, "0,4,0,4", "10E00000", "0", "PPP/PPP/PPP", cells(3, 1), " F404", 8), 0, -113},
      {-108, 0, 0, N(-108, none, "10E00000", "0", "PPP/PPP/PPP", cells(3, 3), "", 8), 0, -113},
      {-9, 1, 0,
       N(-9, none, "1600000", "20", "PP",
         N(-1, "0,8,0,2", "1200000", "20", "", "", " r0,2") + " " +
             N(-1, def, "1200000", "20", "", "", " r0,2")),
       -1, -1},
      {-11, 1, 0,
       N(-11, none, "1600000", "0", "PP",
         N(-1, none, "1200000", "0", "") + " " + N(-115, none, "1000000", "1", "")),
       -1, -11},
      {-12, 0, 0,
       N(-12, none, "1600000", "0", "PP",
         N(-1, none, "1200000", "0", "") + " " + N(-116, none, "1000000", "0", "")),
       0, -12},
      {-13, 1, 0,
       N(-13, "4,0,0,0", "600000", "0", "PP",
         N(-1, def, "1200000", "0", "") + " " +
             N(-112, "4,0,0,0", "E00000", "0", "P/P",
               N(-1, def, "1200000", "0", "") + " " + N(-1, def, "1000000", "0", "", "", " r4,0"))),
       -1, -13},
      {-14, 1, 0,
       N(-14, def, "1600000", "0", "P/P",
         N(-1, def, "1200000", "0", "", "", " r0,2") + " " + N(-1, def, "1000000", "0", "")),
       -1, -14},
      {-15, 1, 0,
       N(-15, def, "1640001", "0", "P/P",
         N(-1, def, "1200000", "0", "") + " " + N(-1, def, "1000000", "0", "", "", " r4,0")),
       -1, -15},
      {-16, 1, 0,
       N(-16, def, "1640002", "0", "P/P/P",
         N(-1, def, "1200000", "0", "", "", " r0,2") + " " + N(-1, def, "1000000", "0", "") + " " +
             N(-1, def, "1000000", "0", "", "", " r4,0")),
       -1, -16},
      {-31, 1, 0,
       N(-31, def, "1640001", "0", "PP",
         N(-111, def, "E00000", "0", "P/P",
           N(-1, none, "200000", "0", "") + " " + N(-1, none, "0", "0", "")) +
             " " + N(-1, def, "0", "0", "")),
       -1, -31},
      {-33, 0, 0,
       N(-33, def, "1640001", "0", "PP",
         N(-111, def, "1E00000", "0", "P/P",
           N(-1, none, "200000", "0", "") + " " + N(-1, none, "0", "0", "")) +
             " " + N(-1, def, "0", "0", "")),
       0, -33},
      {-47, 1, 0,
       N(-47, none, "1640002", "0", "PPP",
         N(-1, none, "1200000", "20", "") + " " + N(-1, none, "1000000", "0", "") + " " +
             N(-116, none, "1000000", "20", "")),
       -1, -47},
      {-69, 1, 0,
       N(-69, "0,0,1,0", "1600000", "0", "PP",
         N(-1, "0,2,1,4", "1200000", "0", "") + " " + N(-1, "0,4,1,2", "1200000", "0", "")),
       -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lmRestoreSubRefs(doc, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, c.stay, c.base);
    std::vector<memory_ref> made;
    // Collects every child that is new, rather than assuming one, so the ASSERT below catches a
    // recipe that adds two top-level templates.
    for (memory_ref s : Children(0)) {
      if (std::find(before.begin(), before.end(), s) == before.end()) {
        made.push_back(s);
      }
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(Tree(made[0]), c.tree);
    EXPECT_EQ(CurrentCode(), c.current);
    // Every recipe here fills the output record, so its stored code can be checked against
    // outputCode.
    ASSERT_NE(out.subref.subref, 0u);
    EXPECT_EQ(Stored(out.subref.subref).template_code, c.outputCode);
  }
}

// A fence is written into its template, which is invalidated with its
// enclosing levels; the text is not drawn again then, so fencing costs the
// template, not the length of the document.
TEST_F(EqTemplatesTest, AFenceIsWrittenBackWithoutDrawingTheText) {
  // A memory context with GDI call recording. A separate document is drawn on it, because the
  // fixture's document is not tied to a context.
  const HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(win32::testing::StartRecording(dc));
  // A document that draws on the context whenever it is redrawn.
  const lm_ref drawn = lmNew(globals.get(), reinterpret_cast<intptr_t>(dc), 0, 0, 0, 0);
  ASSERT_NE(drawn, 0u);
  InitDirectEQRef(drawn);
  {
    richtext::MemoryLock record(drawn);
    const rectangle page{0, 0, 400, 1000};
    lmSetShapeRect(record.As<lorim_rec>()->page_area, &page);
    lmSetShapeRect(record.As<lorim_rec>()->vis_area, &page);
  }
  const std::u16string text = u"some text before the template";
  lmInsert(drawn, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 0, 0,
           0);
  eq_object_rec out{};
  eqInsertTemplate(drawn, -1, &out, 0, 0, 0);
  // Paginating and displaying once gives a baseline. The ASSERT below proves this document does
  // emit text calls, so their absence later means something.
  lmPaginateNow(drawn, -1, 0);
  lmDisplay(drawn, nullptr, 0, 0, nullptr, 2);
  const auto drawsText = [](const std::vector<win32::testing::GdiCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const win32::testing::GdiCall& call) {
      return call.name.find("Text") != std::string::npos;
    });
  };
  ASSERT_TRUE(drawsText(win32::testing::RecordedCalls(dc))) << "the document draws on the context";
  // Recording restarts here so that only calls made while the fence is applied are seen.
  win32::testing::StopRecording(dc);
  ASSERT_TRUE(win32::testing::StartRecording(dc));
  eqApplyFence(drawn, &out, 0x0101, 0);
  EXPECT_EQ(Stored(out.subref.subref).fence_code, 0x0101);
  // Any recorded call whose name contains "Text" would count as drawing text, even though the
  // fence was written.
  EXPECT_FALSE(drawsText(win32::testing::RecordedCalls(dc)));
  win32::testing::StopRecording(dc);
  // The document's equation record is released before the document, and the context last.
  UnInitDirectEQRef(drawn);
  lmDispose(drawn);
  DeleteDC(dc);
}

TEST_F(EqTemplatesTest, FencesWidenAndRestoreTheMargins) {
  eq_object_rec out{};
  // The plain template starts with left and right margins of 2, so each step shows the fence's
  // room added to 2.
  eqInsertTemplate(ref, -1, &out, 0, 0, 0);
  struct Step {
    uint16_t kinds;
    uint16_t mark;
    int16_t left;
    int16_t right;
  };
  // The low byte of kinds sizes the left side and the high byte the right. 0x0703 gives 2 + 6 on
  // the left and 2 + 7 on the right, the same widths that FenceWidthsOfAValue reads for 3 on the
  // left and 7 on the right. Mark 2 adds 10 on the left: 2 + 4 + 10 = 16.
  const Step steps[] = {
      {0x101, 0, 6, 6},   // double paren: 4 a side
      {0, 0, 2, 2},       // and back
      {0x101, 2, 16, 6},  // a minus mark takes 10 more on the left
      {0x0703, 0, 8, 9},  // norm left, brace right
      {0x0009, 5, 2, 2},  // unknown kinds and marks take no room
      {0, 0, 2, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.kinds) + " mark " + std::to_string(step.mark));
    eqApplyFence(ref, &out, step.kinds, step.mark);
    const subref_rec r = Stored(out.subref.subref);
    EXPECT_EQ(r.left_inset, step.left);
    EXPECT_EQ(r.right_inset, step.right);
    EXPECT_EQ(r.top_inset, 0);
    // The stored fence code packs the mark above the kinds: mark 2 with 0x101 is 0x20101.
    EXPECT_EQ(static_cast<uint32_t>(r.fence_code), static_cast<uint32_t>(step.mark) << 16 | step.kinds);
  }

  // Without a record the template that holds the selection is changed.
  lmSetSelection(ref, 2, 2, 0, 0);
  eqApplyFence(ref, nullptr, 0x0404, 1);
  EXPECT_EQ(Stored(out.subref.subref).fence_code, 0x10404);
  // 16 is 2 from the template, plus 4 for the left kind 4, plus 10 for mark 1.
  EXPECT_EQ(Stored(out.subref.subref).left_inset, 16);
  int32_t kinds = -1, mark = -1;
  // eqGetFence splits the stored 0x10404 back into kinds 0x0404 and mark 1.
  eqGetFence(ref, &kinds, &mark);
  EXPECT_EQ(kinds, 0x0404);
  EXPECT_EQ(mark, 1);

  // Records that are not templates are left alone.
  eq_object_rec other = out;
  // A record whose kind is 0 or whose code is -207 is ignored, so the fence set through the
  // selection, 0x10404, stays.
  other.subref.kind = 0;
  eqApplyFence(ref, &other, 0x0101, 0);
  other = out;
  other.subref.template_code = -207;
  eqApplyFence(ref, &other, 0x0101, 0);
  EXPECT_EQ(Stored(out.subref.subref).fence_code, 0x10404);

  // After the last template there is none to change or read.
  lmSetSelection(ref, 3, 3, 0, 0);
  eqApplyFence(ref, nullptr, 0x0101, 0);
  eqGetFence(ref, &kinds, &mark);
  EXPECT_EQ(kinds, 0);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(Stored(out.subref.subref).fence_code, 0x10404);
}

TEST_F(EqTemplatesTest, FenceWidthsOfAValue) {
  struct Case {
    uint32_t fence;
    int32_t left, right, mark;
  };
  // The value is read as left kind in the low byte, right kind in the next byte and mark in the
  // upper 16 bits. Left kinds 1, 2, 3, 4, 6 and 7 give 4, 3, 6, 4, 4 and 7. Right kinds 5 and 7
  // give 7. 0xFF and 8 give nothing. Marks 1 and 4 give 10 on the left, while 5 and 0xFFFF give
  // nothing.
  const Case cases[] = {
      {0, 0, 0, 0},        {0x0101, 4, 4, 0},   {0x0202, 3, 3, 0},  {0x0303, 6, 6, 0},
      {0x0504, 4, 7, 0},   {0x0706, 4, 7, 0},   {0x00FF, 0, 0, 0},  {0x0800, 0, 0, 0},
      {0x40000, 0, 0, 10}, {0x10001, 4, 0, 10}, {0x50000, 0, 0, 0}, {0xFFFF0707, 7, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fence);
    eq_object_rec record{};
    record.subref.fence_code = static_cast<int32_t>(c.fence);
    // Both rectangles are filled with 9 first, so the checks prove that every field is written,
    // not left as it was.
    rectangle fences{9, 9, 9, 9};
    rectangle marks{9, 9, 9, 9};
    eqGetFenceWidths(&record, &fences, &marks);
    EXPECT_EQ(fences.top, 0);
    EXPECT_EQ(fences.bottom, 0);
    EXPECT_EQ(fences.left, c.left);
    EXPECT_EQ(fences.right, c.right);
    EXPECT_EQ(marks.left, c.mark);
    EXPECT_EQ(marks.top + marks.bottom + marks.right, 0);
    // Null outputs are accepted.
    eqGetFenceWidths(&record, nullptr, nullptr);
  }
}

TEST_F(EqTemplatesTest, TheCurrentObjectAndMessagesSentIntoIt) {
  int16_t code = 99;
  // With the focus in the main text, there is no current object: the result is 0 and the code is
  // written as 0, not left at 99.
  EXPECT_EQ(eqGetCurObjectType(ref, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SendLorimMessageToObj(ref, nullptr, LM_GETTEXTSIZE, 0, 0), 0)
      << "no current object: nothing sent";

  eq_object_rec out{};
  // With stay set to 1, the focus stays in the -4, which is then the current object.
  eqInsertTemplate(ref, -4, &out, 0, 1, 0);
  EXPECT_EQ(eqGetCurObjectType(ref, &code), 1);
  EXPECT_EQ(code, -4);
  const std::u16string inside = u"xyz";
  // "xyz" goes into the template, because the focus is still there.
  lmInsert(ref, reinterpret_cast<const uint16_t*>(inside.data()), 3, -1, 2, 0, 0);
  lmRestoreSubRefs(doc, 0);
  const LRESULT mainSize = SendDirectMessage(ref, LM_GETTEXTSIZE, 0, 0);
  // The message is answered by the template's text: 3 is the length of "xyz". The main text's size
  // is taken beforehand so the next checks can prove the focus and the main text are both
  // restored.
  EXPECT_EQ(SendLorimMessageToObj(ref, &out, LM_GETTEXTSIZE, 0, 0), 3)
      << "sent with the focus in the template";
  EXPECT_EQ(CurrentCode(), 0) << "the focus comes back";
  EXPECT_EQ(SendDirectMessage(ref, LM_GETTEXTSIZE, 0, 0), mainSize);
}

/// The grid a builder made: the one new subref of the main text.
memory_ref NewIn(const std::vector<memory_ref>& before, const std::vector<memory_ref>& after) {
  // Returns 0 when no subref is new. The callers ASSERT on that.
  for (memory_ref s : after) {
    if (std::find(before.begin(), before.end(), s) == before.end()) {
      return s;
    }
  }
  return 0;
}

int64_t Count(const std::string& text, char c) { return std::count(text.begin(), text.end(), c); }

// Each case checks a grid's stored code, flags, fence, margins, packed rows and columns, text,
// cells and where the insertion point starts.
TEST_F(EqTemplatesTest, GridsHoldTheirCellsAndStartInTheFirst) {
  struct Case {
    int16_t code;
    int16_t rows, columns, rowFlag, columnFlag;
    int32_t builtRows, builtColumns;
    int32_t stored;  ///< rows and columns as the record keeps them
    int32_t fence;
    int16_t inset;
  };
  // The stored value packs columns in the high half and rows in the low half, negating a flagged
  // dimension. The row flag with 1 row gives 0xFFFF, the column flag with 2 columns gives
  // 0xFFFE0000 | 2, and both give 0xFFFEFFFE. Out-of-range counts are clamped to 1..32: 40 rows
  // and 0 columns build 32 by 1, and -5 rows and 33 columns build 1 by 32. The inset is the
  // fence's width on each side: 0x202 gives 3 and 0x404 gives 4.
  const Case cases[] = {
      {-101, 2, 3, 0, 0, 2, 3, 0x30002, 0x202, 3},
      {-102, 3, 3, 0, 0, 3, 3, 0x30003, 0x404, 4},
      {-103, 1, 2, 1, 0, 1, 2, 0x2FFFF, 0x404, 4},
      {-124, 2, 2, 0, 1, 2, 2, static_cast<int32_t>(0xFFFE0002), 0x404, 4},
      {-107, 2, 2, 1, 1, 2, 2, static_cast<int32_t>(0xFFFEFFFE), 0, 0},
      {-126, 40, 0, 0, 0, 32, 1, 0x10020, 0, 0},
      {-105, -5, 33, 0, 0, 1, 32, 0x200001, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lmRestoreSubRefs(doc, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    eqInsertMatrixTemplate(ref, c.code, c.rows, c.columns, c.rowFlag, c.columnFlag, &out);
    const memory_ref grid = NewIn(before, Children(0));
    ASSERT_NE(grid, 0u);
    const subref_rec g = Stored(grid);
    EXPECT_EQ(g.template_code, c.code);
    EXPECT_EQ(g.flags & ~kEngineBits, 0x10E00000u);
    EXPECT_EQ(g.empty_width, 8);
    EXPECT_EQ(g.fence_code, c.fence);
    EXPECT_EQ(g.left_inset, c.inset);
    EXPECT_EQ(g.right_inset, c.inset);
    eq_object_rec read{};
    // eqGetRowsColumns reads the counts from symbol_id, so copying that field alone is enough.
    std::memcpy(read.subref.symbol_id, g.symbol_id, sizeof g.symbol_id);
    EXPECT_EQ(eqGetRowsColumns(&read), c.stored);
    const std::string text = TextOf(grid);
    // A grid's own text has a 'P' for each cell and a '/' between rows: 2 by 3 gives "PPP/PPP".
    EXPECT_EQ(Count(text, '/'), c.builtRows - 1);
    EXPECT_EQ(Count(text, 'P'), c.builtRows * c.builtColumns);
    const std::vector<memory_ref> cells = Children(grid);
    ASSERT_EQ(static_cast<int32_t>(cells.size()), c.builtRows * c.builtColumns);
    // With both flags set, the first cell holds a single space and gets flags 400000, and the
    // insertion point starts in the second cell instead.
    const bool both = c.rowFlag && c.columnFlag;
    EXPECT_EQ(doc->active_subref, cells[both ? 1 : 0]) << "the insertion point is in the first cell";
    EXPECT_EQ(out.subref.subref, cells[both ? 1 : 0]);
    EXPECT_EQ(Tree(cells[0]), std::string("-113{0,2,0,2 f") + (both ? "400000" : "0") + " k0 h" +
                                  std::to_string(Stored(cells[0]).empty_width) + " \"" + (both ? " " : "") +
                                  "\"}");
    EXPECT_EQ(TextOf(cells.back()), "");
  }
  const size_t count = Children(0).size();
  lmRestoreSubRefs(doc, 0);
  eq_object_rec out{};
  // -108 and -100 are refused by this builder: nothing is added and the output keeps a zero
  // subref.
  eqInsertMatrixTemplate(ref, -108, 2, 2, 0, 0, &out);
  eqInsertMatrixTemplate(ref, -100, 2, 2, 0, 0, &out);
  EXPECT_EQ(Children(0).size(), count) << "only grid codes";
  EXPECT_EQ(out.subref.subref, 0u);
}

TEST_F(EqTemplatesTest, StackedTemplatesClampTheirRows) {
  struct Case {
    bool equal;
    int16_t rows;
    int32_t built;
  };
  // Stacked rows are clamped: 0 or fewer gives 3, and more than 32 gives 32. 1 and 2 are kept.
  const Case cases[] = {{true, 0, 3},   {true, 40, 32},  {true, 2, 2},
                        {false, -1, 3}, {false, 33, 32}, {false, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.equal) + " " + std::to_string(c.rows));
    lmRestoreSubRefs(doc, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    if (c.equal) {
      eqInsertStackedEqual(ref, c.rows, &out);
    } else {
      eqInsertStackedText(ref, c.rows, 7, &out);
    }
    const memory_ref grid = NewIn(before, Children(0));
    ASSERT_NE(grid, 0u);
    const subref_rec g = Stored(grid);
    EXPECT_EQ(g.template_code, c.equal ? -108 : -109);
    EXPECT_EQ(g.flags & ~kEngineBits, 0x10E00000u);
    eq_object_rec read{};
    std::memcpy(read.subref.symbol_id, g.symbol_id, sizeof g.symbol_id);
    // Both builders store 3 columns in the high half. Stacked text still builds one cell per row,
    // as the cell count below shows.
    EXPECT_EQ(eqGetRowsColumns(&read), 0x30000 | c.built);
    EXPECT_EQ(Count(TextOf(grid), '/'), c.built - 1);
    const std::vector<memory_ref> cells = Children(grid);
    ASSERT_EQ(static_cast<int32_t>(cells.size()), c.built * (c.equal ? 3 : 1));
    EXPECT_EQ(out.subref.subref, cells[0]);
    EXPECT_EQ(doc->active_subref, cells[0]);
    if (c.equal) {
      // In a stacked-equal row, the first cell has alignment 8, the second flags 1000000 and the
      // third neither.
      EXPECT_EQ(Stored(cells[0]).alignment, 8) << "right-aligned lines";
      EXPECT_EQ(Stored(cells[1]).flags & ~kEngineBits, 0x1000000u) << "centred lines";
      EXPECT_EQ(Stored(cells[2]).flags & ~kEngineBits, 0u);
      EXPECT_EQ(Stored(cells[2]).alignment, 0);
    } else {
      // A stacked-text row cell has alignment 16, while a stacked-equal row's first cell has 8.
      EXPECT_EQ(Stored(cells[0]).alignment, 16) << "stacked-text rows";
    }
  }
}

TEST_F(EqTemplatesTest, GridRowsEndAtTheirLineEnds) {
  eq_object_rec out{};
  eqInsertMatrixTemplate(ref, -102, 3, 2, 0, 0, &out);
  memory_ref grid = 0;
  {
    subref_rec first;
    // Record 0 of a cell holds its parent, which is the grid. It is read directly rather than
    // through Stored.
    GetMemoryRecord(out.subref.subref, 0, &first);
    grid = first.parent;
  }
  EXPECT_EQ(TextOf(grid), "PP/PP/PP");
  lmRestoreSubRefs(doc, 0);
  // The focus is left in the first grid's cell, so it is sent back to the main text before the
  // second grid is built. The stacked-equal grid has three cells per row, hence "PPP/PPP".
  eqInsertStackedEqual(ref, 2, &out);
  {
    subref_rec first;
    GetMemoryRecord(out.subref.subref, 0, &first);
    grid = first.parent;
  }
  EXPECT_EQ(TextOf(grid), "PPP/PPP");
}

TEST(EqVocabularyTest, NamesAndCodesMapBothWays) {
  std::set<int16_t> codes;
  for (const TemplateName& row : kTemplateNames) {
    SCOPED_TRACE(row.code);
    // Each code must be unique, negative, above EQ_TEMPLATE_LOWEST and able to round-trip from
    // code to name and back.
    EXPECT_TRUE(codes.insert(row.code).second) << "codes are unique";
    EXPECT_LT(row.code, 0);
    EXPECT_GE(row.code, EQ_TEMPLATE_LOWEST + 1);
    EXPECT_EQ(TemplateCodeForName(TemplateNameForCode(row.code)), row.code);
  }
  struct Name {
    int16_t code;
    const char* name;
  };
  // -300, -206 and 0 have no name, so they map to an empty string.
  const Name names[] = {{-60, "~variable"},
                        {-2, "~fraction_templ"},
                        {-120, "~small_fraction"},
                        {-126, "~tableau3"},
                        {-300, ""},
                        {-206, ""},
                        {0, ""}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.code);
    EXPECT_EQ(Utf8(TemplateNameForCode(n.code)), n.name);
  }
  // The lookup is an exact, case-sensitive match: a different case, a prefix or an empty name each
  // give 0.
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~Matrix")), 0) << "case counts";
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~matrix")), -102);
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~matri")), 0);
  EXPECT_EQ(TemplateCodeForName(UnicodeString("")), 0);

  struct Fence {
    uint16_t value;
    int16_t sides;
    const char* name;
  };
  // With sides set to 3, both bytes must name the same known kind: 0x0404 gives "~double_bracket",
  // 0 gives "~double_none", and a mismatch or an unknown kind gives "~left_none". Sides 1 reads
  // the low byte and sides 2 the high byte, as 0x0401 shows with "~left_paren" and
  // "~right_bracket". An unknown byte, or sides 0, gives "~left_none".
  const Fence fences[] = {
      {0x0404, 3, "~double_bracket"},      {0x0401, 3, "~left_none"}, {0, 3, "~double_none"},
      {0x0707, 3, "~double_brace"},        {0x0808, 3, "~left_none"}, {0x0401, 1, "~left_paren"},
      {0x0400, 1, "~left_none"},           {0x0009, 1, "~left_none"}, {0x0401, 2, "~right_bracket"},
      {0x00FF, 2, "~right_none"},          {0x0901, 2, "~left_none"}, {0x0606, 0, "~left_none"},
      {0x0202, 3, "~double_vertical_bar"},
  };
  for (const Fence& f : fences) {
    SCOPED_TRACE(std::to_string(f.value) + " sides " + std::to_string(f.sides));
    EXPECT_EQ(Utf8(FenceNameForCode(f.value, f.sides)), f.name);
  }
  for (const FenceName& fence : kFenceNames) {
    SCOPED_TRACE(Utf8(UnicodeString(fence.name)));
    // Each name in the fence table maps back to its value, and the lookup is case-sensitive, as
    // the check after this loop shows.
    EXPECT_EQ(FenceCodeForName(UnicodeString(fence.name)), fence.value);
  }
  EXPECT_EQ(FenceCodeForName(UnicodeString("~double_Brace")), 0);
}

}  // namespace
}  // namespace npoveq::equation
