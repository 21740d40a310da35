// Templates inserted into an equation document through the real control
// layer and read back as a tree: children, their order, codes, margins,
// flags, kind bits, text and where the insertion point ends; fences and
// their room; the instance record and the vocabulary maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "equation/EquationTemplates.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::equation {
namespace {

using shell::UnicodeString;

std::string Utf8(const UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    out += static_cast<char>(text.Chars()[i]);
  }
  return out;
}

// Flag bits the engine keeps for itself while laying out and reading.
constexpr uint32_t kEngineBits = 0x20000000u | 0x40000000u;

class EqTemplatesTest : public richtext::objects::testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InstallEquationEngine();
    InitDirectEQRef(ref);
    LayOut(u"ab");
    const select_pair probe{1, 1};
    SendDirectMessage(ref, LM_SETSELECTION, 0, reinterpret_cast<LPARAM>(&probe));
    int32_t begin = -1, end = -1;
    lmGetSelection(ref, &begin, &end);
    editGroup = begin == 1;
    lmSetSelection(ref, 2, 2, 0, 0);
  }
  void TearDown() override {
    lmRestoreSubRefs(doc, 0);
    UnInitDirectEQRef(ref);
    richtext::windows::InstallEquationSeam(nullptr);
    SubrefDocumentTest::TearDown();
  }

  /// The subrefs of a text (0: the main text) in text order.
  std::vector<memory_ref> Children(memory_ref subref) {
    const auto list = static_cast<memory_ref>(SendDirectMessage(ref, 0x310B, 0, static_cast<LPARAM>(subref)));
    std::vector<memory_ref> children;
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      eq_object_rec record;
      GetMemoryRecord(list, i, &record);
      children.push_back(record.subref.subref);
    }
    DisposeMemory(list);
    return children;
  }
  static subref_rec Stored(memory_ref subref) {
    subref_rec first;
    GetMemoryRecord(subref, 0, &first);
    subref_rec current;
    GetMemoryRecord(subref, first.current_alt, &current);
    return current;
  }
  static std::string TextOf(memory_ref subref) {
    const subref_rec r = Stored(subref);
    std::string text;
    for (int32_t b = 0; b < GetMemorySize(r.text_blocks); ++b) {
      text_block block;
      GetMemoryRecord(r.text_blocks, b, &block);
      if (block.end <= block.begin) {
        continue;
      }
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
    const subref_rec r = Stored(subref);
    char head[160];
    std::snprintf(head, sizeof head, "%d{%d,%d,%d,%d f%X k%X h%d", r.template_code, r.top_inset, r.left_inset,
                  r.bottom_inset, r.right_inset, r.flags & ~kEngineBits, static_cast<unsigned>(r.alignment),
                  r.empty_width);
    std::string out = head;
    if (r.raise || r.lower) {
      out += " r" + std::to_string(r.raise) + "," + std::to_string(r.lower);
    }
    if (r.fence_code) {
      std::snprintf(head, sizeof head, " F%X", static_cast<unsigned>(r.fence_code));
      out += head;
    }
    out += " \"" + TextOf(subref) + "\"}";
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
  int32_t LineHeight() {
    style_info style{};
    style_info mask{};
    lmGetStyleInfo(ref, nullptr, 0, &style, &mask);
    return style.ascent + style.descent;
  }
  void SetTemplateStyle(uint16_t style) {
    eq_instance_rec instance{};
    SendDirectMessage(ref, LM_GETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
    instance.template_style = style;
    SendDirectMessage(ref, LM_SETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
  }

  bool editGroup = false;
};

#define NEEDS_EDIT_GROUP() \
  if (!editGroup) GTEST_SKIP() << "needs the control's selection and caret messages [CTRL-EDIT]"

TEST_F(EqTemplatesTest, EveryControlMadeGetsItsInstanceRecord) {
  eq_instance_rec instance{};
  ASSERT_EQ(SendDirectMessage(ref, LM_GETUSERDATA, 0, reinterpret_cast<LPARAM>(&instance)),
            static_cast<LRESULT>(sizeof instance));
  EXPECT_EQ(instance.globals, GetEQGlobalsPtr());
  EXPECT_EQ(instance.doc, ref);
  EXPECT_EQ(instance.template_style, 0);
  EXPECT_EQ(instance.plain_text_sheet, 0);
  EXPECT_EQ(instance.ref_con, 0);

  int owner = 0;
  eqSetGlobalRefCon(ref, reinterpret_cast<intptr_t>(&owner));
  EXPECT_EQ(eqGetGlobalRefCon(ref), reinterpret_cast<intptr_t>(&owner));
  richtext::windows::InstalledEquationSeam().setGlobalRefCon(ref, 42);
  EXPECT_EQ(eqGetGlobalRefCon(ref), 42);
  instance.plain_text_sheet = 9;
  instance.ref_con = 42;
  SendDirectMessage(ref, LM_SETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
  EXPECT_EQ(eqGetPlainTextSheet(ref), 9);
  eqDisposeInstance(ref);
  EXPECT_EQ(eqGetGlobalRefCon(ref), 42) << "the control owns the record";

  GetEQGlobalsPtr()->loaded = 1;
  richtext::windows::InstalledEquationSeam().clearGlobals();
  EXPECT_EQ(GetEQGlobalsPtr()->loaded, 0);
  EXPECT_EQ(eqGetGlobalRefCon(0), 0) << "a document without a control reads zeros";
}

TEST_F(EqTemplatesTest, TemplatesWithoutOffsetsBuildTheirOneObject) {
  const int32_t h = LineHeight();
  const std::string hs = " h" + std::to_string(h);
  struct Case {
    int16_t code;
    int32_t base;
    std::string tree;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lmRestoreSubRefs(doc, 0);
    const std::vector<memory_ref> before = Children(0);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, 0, c.base);
    const std::vector<memory_ref> after = Children(0);
    ASSERT_EQ(after.size(), before.size() + 1);
    const memory_ref made = *std::find_if(after.begin(), after.end(), [&](memory_ref s) {
      return std::find(before.begin(), before.end(), s) == before.end();
    });
    EXPECT_EQ(Tree(made), c.tree);
    EXPECT_EQ(out.subref.subref, made);
    EXPECT_EQ(CurrentCode(), 0) << "back in the main text";
  }
}

TEST_F(EqTemplatesTest, TheStayInsideFlagLeavesTheInsertionPointInTheTemplate) {
  struct Case {
    int16_t code;
    int16_t stay;
    int16_t current;
  };
  const Case cases[] = {{-1, 1, -1}, {-1, 0, 0}, {-60, 1, -60}, {-4, 1, -4}, {-30, 1, -30}, {-30, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " stay " + std::to_string(c.stay));
    lmRestoreSubRefs(doc, 0);
    eqInsertTemplate(ref, c.code, nullptr, 0, c.stay, 0);
    EXPECT_EQ(CurrentCode(), c.current);
  }
  // Stay-inside 0 inside a template comes back to that template.
  lmRestoreSubRefs(doc, 0);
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
  eqInsertTemplate(ref, -61, &out, 0, 0, 0);
  EXPECT_EQ(Tree(out.subref.subref), "-61{30,0,0,40 f1400000 k0 h0 \"\"}");

  for (int16_t code : {int16_t{-39}, int16_t{-43}}) {
    SCOPED_TRACE(code);
    eq_object_rec untouched{};
    untouched.subref.width = 5;
    eqInsertTemplate(ref, code, &untouched, 0, 0, 0);
    EXPECT_EQ(untouched.subref.subref, 0u) << "no record output";
    EXPECT_EQ(untouched.subref.width, 5);
  }
  const size_t count = Children(0).size();
  for (int16_t code : {int16_t{-113}, int16_t{-114}, int16_t{-125}, int16_t{-206}, int16_t{0}, int16_t{5}}) {
    SCOPED_TRACE(code);
    eqInsertTemplate(ref, code, nullptr, 1, 0, 0);
    EXPECT_EQ(Children(0).size(), count) << "nothing inserted";
  }
}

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
      {0x0A00, -65, 0, 10, 7} /* lower 7 added to S */,
      {0x0100, -63, 0, 10, 0} /* raise 9 added to S */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    SetTemplateStyle(c.style);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, 0, 0);
    const subref_rec r = Stored(out.subref.subref);
    EXPECT_EQ(out.subref.style_sheet_key, c.key);
    EXPECT_EQ(r.raise, c.raise);
    EXPECT_EQ(r.lower, c.lower);
  }
}

TEST_F(EqTemplatesTest, NestedRecipesBuildTheirChildrenInOrder) {
  NEEDS_EDIT_GROUP();
  const int32_t h = LineHeight();
  const std::string hs = " h" + std::to_string(h);
  const std::string def = "{0,2,0,2 ";
  struct Case {
    int16_t code;
    int16_t stay;
    std::string tree;
    int16_t current;  ///< where the insertion point ends
  };
  const Case cases[] = {
      {-2, 1,
       "-2{4,0,0,0 f1680001 k0" + hs + " \"P/P\"}(-1" + def + "f1200000 k0" + hs + " \"\"} -1" + def +
           "f1000000 k0" + hs + " \"\"})",
       -1},
      {-120, 0,
       "-2{4,0,0,0 f1680001 k0" + hs + " \"P/P\"}(-1" + def + "f1200000 k0" + hs + " \"\"} -1" + def +
           "f1000000 k0" + hs + " \"\"})",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lmRestoreSubRefs(doc, 0);
    eq_object_rec out{};
    eqInsertTemplate(ref, c.code, &out, 0, c.stay, 0);
    EXPECT_EQ(Tree(out.subref.subref), c.tree);
    EXPECT_EQ(CurrentCode(), c.current);
  }
}

TEST(EqVocabularyTest, NamesAndCodesMapBothWays) {
  std::set<int16_t> codes;
  for (const TemplateName& row : kTemplateNames) {
    SCOPED_TRACE(row.code);
    EXPECT_TRUE(codes.insert(row.code).second) << "codes are unique";
    EXPECT_LT(row.code, 0);
    EXPECT_GE(row.code, EQ_TEMPLATE_LOWEST + 1);
    EXPECT_EQ(TemplateCodeForName(TemplateNameForCode(row.code)), row.code);
  }
  struct Name {
    int16_t code;
    const char* name;
  };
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
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~Matrix")), 0) << "case counts";
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~matrix")), -102);
  EXPECT_EQ(TemplateCodeForName(UnicodeString("~matri")), 0);
  EXPECT_EQ(TemplateCodeForName(UnicodeString("")), 0);

  struct Fence {
    uint16_t value;
    int16_t sides;
    const char* name;
  };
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
    EXPECT_EQ(FenceCodeForName(UnicodeString(fence.name)), fence.value);
  }
  EXPECT_EQ(FenceCodeForName(UnicodeString("~double_Brace")), 0);
}

}  // namespace
}  // namespace npoveq::equation
