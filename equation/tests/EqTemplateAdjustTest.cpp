// Template adjustments: the flags made consistent after loading, the
// insets a fence needs, and every rule of the measuring hook, on records
// built by hand so that each value can tell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EqTreeFixture.h"
#include "equation/EquationDraw.h"

namespace npoveq::equation::testing {
namespace {

using richtext::MemoryLock;

class EqTemplateAdjustTest : public EqTreeFixture {
 protected:
  void SetUp() override {
    EqTreeFixture::SetUp();
    LayOut(u"ab");
  }
  void TearDown() override {
    // Putting the default hooks back keeps a test's callbacks from staying installed for later
    // tests.
    SetFieldMeasureHooks({});
    EqTreeFixture::TearDown();
  }
  /// A template of the code in the parent's text (the main text for 0),
  /// nothing entered afterwards.
  memory_ref Node(memory_ref parent, int16_t code) {
    // Returning focus to the main text first means a parent is always entered from there. The
    // second restore leaves the next caller in the main text too.
    lmRestoreSubRefs(doc, 0);
    if (parent) {
      const select_pair start{0, 0};
      DisposeNonNilMemory(lmSetNestedFocus(doc, parent, &start, 0));
    }
    const memory_ref subref = AddSubref(0, u"");
    lmRestoreSubRefs(doc, 0);
    MemoryLock lock(subref);
    lock.As<subref_rec>()->template_code = code;
    return subref;
  }
  /// The measuring record of a template, after the bounds (key 1) or
  /// before them (key 0).
  eq_object_rec Measuring(memory_ref subref, intptr_t key = 1) {
    eq_object_rec record{};
    record.subref.kind = EQ_TEMPLATE_KIND;
    record.subref.subref = subref;
    record.subref.doc = ref;
    record.subref.template_code = LayoutOf(subref).template_code;
    record.subref.style_sheet_key = key;
    return record;
  }
  // The 77 is passed on as the text argument, and the picture test checks that the size callback
  // receives it.
  bool Measure(memory_ref subref, intptr_t key = 1) {
    eq_object_rec record = Measuring(subref, key);
    return MeasureFieldTemplate(&record, nullptr, 77);
  }
  // Fills in the bounds rectangle {top, 10, top + height, 40}. `below` goes into ascent and the
  // rest of the height into descent, so Box(x, 0, 20, 5) gives ascent 5 and descent 15.
  static void Box(memory_ref subref, int32_t top, int32_t height, int16_t below) {
    EditLayout(subref, [&](subref_rec& r) {
      r.bounds = rectangle{top, 10, top + height, 40};
      r.ascent = below;
      r.descent = static_cast<int16_t>(height - below);
    });
  }
};

// ---------------------------------------------------------------------------
// Fence insets

TEST_F(EqTemplateAdjustTest, EachFenceKindRaisesItsInsetToItsLeast) {
  // This is the least inset for each fence kind from 0 to 8. The kind sits in the low byte for the
  // left side and in the next byte for the right. For example, kind 5 on the right gives
  // fence_code 0x30500 and raises right_inset from 1 to 7. Kinds 0 and 8 have a least of 0 and
  // leave the inset alone.
  const int16_t least[] = {0, 4, 4, 6, 4, 7, 4, 7, 0};
  for (int32_t kind = 0; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    for (bool right : {false, true}) {
      const memory_ref subref = Node(0, -1);
      EditLayout(subref, [](subref_rec& r) { r.left_inset = r.right_inset = 1; });
      {
        MemoryLock lock(subref);
        lock.As<subref_rec>()->fence_code = right ? (kind << 8) | 0x30000 : kind | 0x30000;
      }
      // Starting from 1, only a least above 1 counts as a raise and makes the call return 1.
      const bool raised = least[kind] > 1;
      EXPECT_EQ(eqRaiseFenceInsets(subref), raised ? 1 : 0);
      const subref_rec r = LayoutOf(subref);
      EXPECT_EQ(right ? r.right_inset : r.left_inset, raised ? least[kind] : 1);
      EXPECT_EQ(right ? r.left_inset : r.right_inset, 1) << "the other side as it was";
    }
  }
}

TEST_F(EqTemplateAdjustTest, ALeftBraceAloneRaisesTheLeftInsetOnlyAndNeverLowersOne) {
  const memory_ref subref = Node(0, -1);
  EditLayout(subref, [](subref_rec& r) {
    r.left_inset = 3;
    r.right_inset = 2;
  });
  {
    MemoryLock lock(subref);
    // Only the low byte is set, so only a left fence of kind 7 is present.
    lock.As<subref_rec>()->fence_code = 0x0007;
  }
  EXPECT_EQ(eqRaiseFenceInsets(subref), 1);
  EXPECT_EQ(LayoutOf(subref).left_inset, 7);
  EXPECT_EQ(LayoutOf(subref).right_inset, 2);
  // An inset above the least is never lowered, and one equal to it is not a change.
  EditLayout(subref, [](subref_rec& r) { r.left_inset = 9; });
  EXPECT_EQ(eqRaiseFenceInsets(subref), 0);
  EXPECT_EQ(LayoutOf(subref).left_inset, 9);
  EditLayout(subref, [](subref_rec& r) { r.left_inset = 7; });
  EXPECT_EQ(eqRaiseFenceInsets(subref), 0) << "at its least already";
  EXPECT_EQ(eqRaiseFenceInsets(0), 0);
}

// ---------------------------------------------------------------------------
// Normalizing

struct FlagRow {
  // `after` is compared on the low 28 flag bits. `raiseAfter` is the expected extra_ascent,
  // starting from 5.
  int16_t code;
  uint32_t before;
  uint32_t after;
  int16_t raiseAfter;
};

TEST_F(EqTemplateAdjustTest, LayoutFlagsFollowTheTemplateCode) {
  // The constants are bits 18, 19 and 23, plus bit 2, which every row expects to keep.
  constexpr uint32_t k18 = 0x40000, k19 = 0x80000, k23 = 0x800000, kKept = 0x4;
  const std::vector<FlagRow> rows = {
      {-201, k19 | kKept, k18 | kKept, 5},
      {-202, k19, k18, 5},
      {-203, k19, k18, 5},
      {-204, k19, k18, 5},
      {-33, k19, k18, 5},
      {-31, k19, k18, 5},
      {-2, k23 | k18 | kKept, k19 | kKept, 0},
      {-46, k23 | k18, k19, 0},
      {-120, k18, k19, 0},
      {-37, k18 | k23 | 0xFFF | kKept << 20, kKept << 20, 5},
      {-36, k18 | k23 | 0x123, 0, 5},
      {-35, k18, 0, 5},
      {-34, k23, 0, 5},
      {-32, 0x7, 0, 5},
      {-30, k18 | k23 | 0xABC, 0, 5},
      {-1, k18 | k19 | k23 | 0xFFF, k18 | k19 | k23 | 0xFFF, 5},
      {-200, k19, k19, 5},
      {-38, k18, k18, 5},
      {-205, k19, k19, 5},
      {-29, k18, k18, 5},
      {-3, k18, k18, 5},
  };
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.code);
    Fresh();
    LayOut(u"ab");
    const memory_ref subref = Node(0, row.code);
    EditLayout(subref, [&](subref_rec& r) {
      // The top four bits stay as the fixture left them; only the low 28 come from the row.
      r.flags = (r.flags & 0xF0000000u) | row.before;
      r.extra_ascent = 5;
    });
    // The call reports 1 when a flag changed or when extra_ascent was cleared. For code -1 neither
    // happens, so it returns 0.
    const bool listed = row.before != row.after || row.raiseAfter == 0;
    EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), listed ? 1 : 0);
    const subref_rec r = LayoutOf(subref);
    EXPECT_EQ(r.flags & 0x0FFFFFFFu, row.after);
    EXPECT_EQ(r.extra_ascent, row.raiseAfter);
  }
}

TEST_F(EqTemplateAdjustTest, CodesChangeOnlyInsideTheirParent) {
  struct Row {
    int16_t parent;
    int16_t code;
    int16_t after;
  };
  const std::vector<Row> rows = {
      {-7, -112, -205},
      {-2, -112, -112},
      {-5, -4, -127},
      {-2, -4, -4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Fresh();
    LayOut(u"ab");
    const memory_ref parent = Node(0, row.parent);
    const memory_ref child = Node(parent, row.code);
    // Writing text at index 1 gives the child the record that Record(child, 1) reads below.
    lmSetSubRefText(ref, child, 1, reinterpret_cast<const uint16_t*>(u"x"), 1, 0, 0);
    // -112 becomes -205 only under -7, and -4 becomes -127 only under -5. Under -2 both are left
    // unchanged and the call returns 0.
    EXPECT_EQ(eqNormalizeTemplateFlags(ref, parent), row.after != row.code ? 1 : 0);
    EXPECT_EQ(Record(child, 0).template_code, row.after);
    EXPECT_EQ(Record(child, 1).template_code, row.after) << "every alternative";
  }
}

TEST_F(EqTemplateAdjustTest, LimitsGetTheirInsetsAndTheirPartsNone) {
  for (int16_t parentCode : {-31, -33}) {
    SCOPED_TRACE(parentCode);
    Fresh();
    LayOut(u"ab");
    const memory_ref parent = Node(0, parentCode);
    const memory_ref limits = Node(parent, -111);
    const memory_ref lower = Node(limits, -1);
    const memory_ref upper = Node(limits, -1);
    EditLayout(limits, [](subref_rec& r) {
      r.flags |= 0x1000000;
      r.raise = 6;
      r.left_inset = r.right_inset = 9;
      r.top_inset = 5;
    });
    for (memory_ref part : {lower, upper}) {
      EditLayout(part, [](subref_rec& r) {
        r.left_inset = r.right_inset = r.top_inset = r.bottom_inset = 3;
        r.empty_width = 20;
      });
    }
    EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 1);
    const subref_rec r = LayoutOf(limits);
    // Bit 24 is cleared under -31 and kept under -33. In both cases the raise becomes 0, the side
    // insets become 2 and the top inset of 5 is kept.
    EXPECT_EQ((r.flags & 0x1000000) != 0, parentCode != -31) << "centred but for an integral";
    EXPECT_EQ(r.raise, 0);
    EXPECT_EQ(r.left_inset, 2);
    EXPECT_EQ(r.right_inset, 2);
    EXPECT_EQ(r.top_inset, 5);
    for (memory_ref part : {lower, upper}) {
      const subref_rec p = LayoutOf(part);
      EXPECT_EQ(p.left_inset + p.right_inset + p.top_inset + p.bottom_inset, 0);
      // Each part loses all four insets, and its empty_width of 20 becomes 8.
      EXPECT_EQ(p.empty_width, 8);
    }
  }
}

TEST_F(EqTemplateAdjustTest, ASuperscriptsPartsLoseTheirInsets) {
  const memory_ref script = Node(0, -11);
  const memory_ref second = Node(script, -115);
  const memory_ref first = Node(script, -1);
  for (memory_ref part : {first, second}) {
    EditLayout(part, [](subref_rec& r) { r.left_inset = r.right_inset = r.top_inset = r.bottom_inset = 3; });
  }
  // Laying out and drawing first makes the SUBREF_BOUNDS_VALID checks below reflect the
  // normalizing.
  LayOutAll();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 1);
  const subref_rec base = LayoutOf(first);
  // The -1 part loses only its top inset, and the -115 part only its left and right insets.
  EXPECT_EQ(base.top_inset, 0);
  EXPECT_EQ(base.left_inset, 3);
  EXPECT_EQ(base.bottom_inset, 3);
  const subref_rec raised = LayoutOf(second);
  EXPECT_EQ(raised.left_inset, 0);
  EXPECT_EQ(raised.right_inset, 0);
  EXPECT_EQ(raised.top_inset, 3);
  EXPECT_FALSE(base.flags & SUBREF_BOUNDS_VALID) << "their chains wait for layout";
  EXPECT_FALSE(raised.flags & SUBREF_BOUNDS_VALID);
}

TEST_F(EqTemplateAdjustTest, NormalizingReachesEveryLevelAndItsFences) {
  const memory_ref outer = Node(0, -1);
  const memory_ref middle = Node(outer, -1);
  const memory_ref inner = Node(middle, -2);
  EditLayout(inner, [](subref_rec& r) { r.flags |= 0x40000u; });
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 1);
  // The -2 template two levels down has bit 18 replaced by bit 19, so the walk reaches nested
  // levels.
  EXPECT_EQ(LayoutOf(inner).flags & (0x40000u | 0x80000u), 0x80000u);
  // A fence that wants more room counts as a change on its own.
  Fresh();
  LayOut(u"ab");
  const memory_ref fenced = Node(Node(0, -1), -1);
  {
    MemoryLock lock(fenced);
    // Kind 3 on both sides has a least of 6, so both insets rise to 6 and the call returns 1 even
    // though no flag changed.
    lock.As<subref_rec>()->fence_code = 0x0303;
  }
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 1);
  EXPECT_EQ(LayoutOf(fenced).left_inset, 6);
  EXPECT_EQ(LayoutOf(fenced).right_inset, 6);
  // Once everything is consistent, a second pass finds nothing to change.
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 0) << "nothing left to change";
  EXPECT_EQ(eqNormalizeTemplateFlags(0, 0), 0);
}

TEST_F(EqTemplateAdjustTest, NormalizingStopsAtTheDepthCap) {
  const memory_ref root = Node(0, -1);
  const std::vector<memory_ref> chain = Nest(root, LM_MAX_SUBREF_DEPTH + 20);
  // Both levels are given the state that normalizing changes, one within LM_MAX_SUBREF_DEPTH and
  // one beyond it. Only the first is changed.
  for (size_t level : {size_t{5}, size_t{LM_MAX_SUBREF_DEPTH + 10}}) {
    MemoryLock lock(chain[level]);
    lock.As<subref_rec>()->template_code = -2;
    lock.As<subref_rec>()->flags |= 0x40000u;
  }
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, 0), 1);
  EXPECT_EQ(LayoutOf(chain[5]).flags & 0xC0000u, 0x80000u) << "within the cap";
  EXPECT_EQ(LayoutOf(chain[LM_MAX_SUBREF_DEPTH + 10]).flags & 0xC0000u, 0x40000u) << "past it";
}

// ---------------------------------------------------------------------------
// Measuring

TEST_F(EqTemplateAdjustTest, BeforeTheBoundsARootGetsItsTopInsetAndAFractionItsFlag) {
  struct Row {
    const char* name;
    int16_t code;
    uint32_t flags;
    int16_t extra;
    uint32_t flagsAfter;
    int16_t topAfter;
  };
  // With key 0, template -4 gets a top inset of 2 and every other row keeps 9. Codes -2, -46 and
  // -120 with bit 18 switch to bit 19, but not when extra_ascent is nonzero. Other flag bits are
  // kept.
  const std::vector<Row> rows = {
      {"root", -4, 0x40000u, 0, 0x40000u, 2},
      {"fraction with bit 18", -2, 0x40000u, 0, 0x80000u, 9},
      {"fraction with bit 19", -2, 0x80000u, 0, 0x80000u, 9},
      {"stacked text", -46, 0x40000u, 0, 0x80000u, 9},
      {"small fraction", -120, 0x40000u | 1, 0, 0x80000u | 1, 9},
      {"raised fraction", -2, 0x40000u, 4, 0x40000u, 9},
      {"fraction without either", -2, 0x4, 0, 0x4, 9},
      {"superscript", -11, 0x40000u, 0, 0x40000u, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const memory_ref subref = Node(0, row.code);
    EditLayout(subref, [&](subref_rec& r) {
      r.flags = row.flags;
      r.extra_ascent = row.extra;
      r.top_inset = 9;
      r.bounds = rectangle{1, 2, 3, 4};
    });
    EXPECT_TRUE(Measure(subref, 0));
    const subref_rec r = LayoutOf(subref);
    EXPECT_EQ(r.flags, row.flagsAfter);
    EXPECT_EQ(r.top_inset, row.topAfter);
    EXPECT_EQ(r.bounds.bottom, 3) << "the bounds are not computed here";
  }
  eq_object_rec none{};
  // Both a zeroed record and nullptr return false.
  EXPECT_FALSE(MeasureFieldTemplate(&none, nullptr, 0));
  EXPECT_FALSE(MeasureFieldTemplate(nullptr, nullptr, 0));
}

// These are the answers the size callback hands back, together with what it was asked. The
// callbacks are plain functions, so they share this global.
struct SizeAnswer {
  int32_t width;
  int32_t height;
  int32_t developer;
  std::u16string name;
  intptr_t text;
};
SizeAnswer gSize;

void AnswerSize(const char16_t* name, int32_t count, toolkit::Display*, intptr_t text, int32_t* width,
                int32_t* height) {
  // The name is copied by count, with no terminator expected.
  gSize.name.assign(name, static_cast<size_t>(count));
  gSize.text = text;
  *width = gSize.width;
  *height = gSize.height;
}
int32_t AnswerDeveloper() { return gSize.developer; }

TEST_F(EqTemplateAdjustTest, APictureFieldTakesItsResourcesSizeOnTheBaseline) {
  struct Row {
    const char* name;
    int16_t code;
    std::u16string resource;
    int32_t width, height, developer;
    bool changed;
    int32_t right, bottom;
  };
  // The bounds start as top 5, left 10, bottom 88, right 99. A known size is placed from the left
  // and the top, for example 40×30 giving right 50 and bottom 35. An unknown size (-1) gives zero
  // size under developer option 6 and 96×96 under 7. The "[]" text is left as it was and no size
  // is asked for.
  const std::vector<Row> rows = {
      {"known picture", -61, u"GR:sun", 40, 30, 0, true, 10 + 40, 5 + 30},
      {"known plot", -62, u"gplot", 50, 20, 0, true, 10 + 50, 5 + 20},
      {"unknown, developer 6: nothing to show", -61, u"GR:gone", -1, -1, 6, true, 10, 5},
      {"unknown, developer 7: the stand-in size", -61, u"GR:gone", -1, -1, 7, true, 10 + 96, 5 + 96},
      {"the placeholder", -61, u"[]", 40, 30, 7, false, 99, 88},
      {"three characters", -61, u"abc", 3, 4, 0, true, 10 + 3, 5 + 4},
  };
  SetFieldMeasureHooks({AnswerSize, AnswerDeveloper});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const memory_ref field = Node(0, row.code);
    lmSetSubRefText(ref, field, 0, reinterpret_cast<const uint16_t*>(row.resource.data()),
                    static_cast<int16_t>(row.resource.size()), 0, 0);
    EditLayout(field, [](subref_rec& r) {
      r.bounds = rectangle{5, 10, 88, 99};
      r.right_inset = r.top_inset = r.left_inset = 3;
      r.natural_width = 12;
      r.extra_ascent = 4;
      r.ascent = 7;
      r.descent = 8;
    });
    // Resetting gSize for each row means a row that makes no call leaves the name empty.
    gSize = {row.width, row.height, row.developer, u"", 0};
    EXPECT_TRUE(Measure(field));
    const subref_rec r = LayoutOf(field);
    EXPECT_EQ(r.bounds.right, row.right);
    EXPECT_EQ(r.bounds.bottom, row.bottom);
    EXPECT_EQ(r.bounds.top, 5);
    EXPECT_EQ(r.left_inset, 3);
    if (!row.changed) {
      EXPECT_EQ(r.right_inset, 3);
      EXPECT_EQ(r.ascent, 7);
      EXPECT_EQ(gSize.name, u"") << "no resource asked for";
      continue;
    }
    EXPECT_EQ(gSize.name, row.resource);
    EXPECT_EQ(gSize.text, 77) << "the text the callback was given";
    EXPECT_EQ(r.right_inset, 0);
    EXPECT_EQ(r.top_inset, 0);
    EXPECT_EQ(r.natural_width, 0);
    EXPECT_EQ(r.ascent, 0) << "nothing below the baseline";
    // The descent is the height plus extra_ascent: for the known picture, 35 − 5 + 4 = 34.
    EXPECT_EQ(r.descent, row.bottom - 5 + 4) << "its height and the raise above it";
  }
}

TEST_F(EqTemplateAdjustTest, WithoutTheModelsHooksEveryResourceIsOfUnknownSize) {
  const memory_ref field = Node(0, -62);
  lmSetSubRefText(ref, field, 0, reinterpret_cast<const uint16_t*>(u"gplot"), 5, 0, 0);
  EditLayout(field, [](subref_rec& r) { r.bounds = rectangle{5, 10, 88, 99}; });
  // The hooks that were installed are returned, so the defaults can be called directly: they
  // report width -1 and developer option 0.
  const FieldMeasureHooks previous = SetFieldMeasureHooks({AnswerSize, nullptr});
  previous.resourceSize(u"x", 1, nullptr, 0, &gSize.width, &gSize.height);
  EXPECT_EQ(gSize.width, -1);
  EXPECT_EQ(previous.developerOption(), 0);
  SetFieldMeasureHooks({});
  // With the defaults the size is unknown and the developer option is 0, so the field shrinks to
  // zero size at its top-left corner (10, 5).
  EXPECT_TRUE(Measure(field));
  EXPECT_EQ(LayoutOf(field).bounds.right, 10);
  EXPECT_EQ(LayoutOf(field).bounds.bottom, 5);
}

// Only the document and the code are set. The result is the sum of the two values
// eqGetTemplateOrnamentSize gives.
int32_t SignSize(lm_ref ref, int16_t code) {
  eq_object_rec record{};
  record.subref.doc = ref;
  record.subref.template_code = code;
  int32_t a = 0;
  int32_t b = 0;
  eqGetTemplateOrnamentSize(&record, &a, &b);
  return a + b;
}

TEST_F(EqTemplateAdjustTest, BigOperatorsTakeTheirInsetAndCentreOnTheSign) {
  struct Row {
    int16_t code;
    int32_t sixths;  // the left inset in sixths of the sign
    bool centred;
  };
  // For example, -34 with sixths 5 and a sign t of 24 gets a left inset of 24 × 5 / 6 = 20. Codes
  // -31 and -33 keep their top and bottom insets.
  const std::vector<Row> rows = {
      {-30, 3, true}, {-31, 1, false}, {-32, 3, true}, {-33, 0, false},
      {-34, 5, true}, {-35, 5, true},  {-36, 3, true}, {-37, 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const int32_t t = SignSize(ref, row.code);
    // A sign taller than 12 leaves room to centre the 10-unit content.
    ASSERT_GT(t, 12);
    const memory_ref op = Node(0, row.code);
    // Content 10 high, shorter than the sign: 6 below, 4 above, with old
    // insets 1 below and 2 above.
    EditLayout(op, [](subref_rec& r) {
      r.bounds = rectangle{0, 0, 13, 30};
      r.left_inset = 1;
      r.top_inset = 2;
      r.bottom_inset = 1;
      r.ascent = 6 + 1;
      r.descent = 4 + 2;
    });
    EXPECT_TRUE(Measure(op));
    const subref_rec r = LayoutOf(op);
    EXPECT_EQ(r.left_inset, row.sixths == 1 ? t / 6 : t * row.sixths / 6);
    if (!row.centred) {
      EXPECT_EQ(r.top_inset, 2);
      EXPECT_EQ(r.bottom_inset, 1);
      continue;
    }
    // The content is 10 high: (7 − 1) + (6 − 2). With t = 20, g = 5, the ascent becomes 11 and the
    // descent 9.
    const int32_t g = (t - 10) / 2;
    EXPECT_EQ(r.top_inset, g);
    EXPECT_EQ(r.bottom_inset, g) << "equal room above and below";
    EXPECT_EQ(r.ascent, 6 + g);
    EXPECT_EQ(r.descent, 4 + g);
  }
  // Content taller than the sign is not centred further.
  const memory_ref tall = Node(0, -32);
  EditLayout(tall, [](subref_rec& r) {
    r.ascent = 200;
    r.descent = 300;
  });
  EXPECT_TRUE(Measure(tall));
  EXPECT_EQ(LayoutOf(tall).top_inset, 0);
  EXPECT_EQ(LayoutOf(tall).ascent, 200);
}

TEST_F(EqTemplateAdjustTest, ASubscriptGrowsDownToHoldItsScript) {
  struct Row {
    int32_t height, baseHeight, scriptHeight;
    int32_t bottomAfter;
  };
  // c = height - (base / 5 + script): below 0 the box grows down by -c.
  for (const Row& row :
       {Row{20, 20, 20, 24}, Row{30, 20, 20, 30}, Row{24, 20, 20, 24}, Row{23, 20, 20, 24}}) {
    SCOPED_TRACE(row.height);
    const memory_ref sub = Node(0, -12);
    const memory_ref script = Node(sub, -116);
    const memory_ref base = Node(sub, -1);
    Box(sub, 0, row.height, 5);
    Box(base, 0, row.baseHeight, 4);
    Box(script, 0, row.scriptHeight, 6);
    EditLayout(script, [](subref_rec& r) {
      r.alignment = 2;
      r.lower = 5;
    });
    EXPECT_TRUE(Measure(sub));
    const subref_rec r = LayoutOf(sub);
    EXPECT_EQ(r.bounds.bottom, row.bottomAfter);
    const bool grew = row.bottomAfter != row.height;
    // When the box grows, the descent becomes the base's 16 and the ascent the rest: for height
    // 20, 24 − 16 = 8.
    EXPECT_EQ(r.descent, grew ? row.baseHeight - 4 : row.height - 5) << "above: the base's";
    EXPECT_EQ(r.ascent, grew ? row.bottomAfter - (row.baseHeight - 4) : 5);
    EXPECT_TRUE(r.doc_flags & 0x1000000u);
    const subref_rec s = LayoutOf(script);
    EXPECT_EQ(s.alignment, 0);
    EXPECT_EQ(s.lower, 0);
    // The script's alignment and lower are cleared, and its baseline_drop becomes its ascent of 6
    // less the box's ascent.
    EXPECT_EQ(s.baseline_drop, 6 - r.ascent);
  }
}

TEST_F(EqTemplateAdjustTest, ASuperscriptGrowsUpAndDropsItsScriptFromTheTop) {
  for (int32_t height : {20, 40}) {
    SCOPED_TRACE(height);
    const memory_ref sup = Node(0, -11);
    const memory_ref script = Node(sup, -115);
    const memory_ref base = Node(sup, -1);
    Box(sup, 10, height, 5);
    Box(base, 0, 20, 4);
    Box(script, 0, 20, 3);
    EditLayout(script, [](subref_rec& r) { r.alignment = 2; });
    EXPECT_TRUE(Measure(sup));
    const subref_rec r = LayoutOf(sup);
    // For height 20, c is −4: the top moves to 6, the ascent becomes 4 and the descent 20. Height
    // 40 gives c = 16 and no growth.
    const int32_t c = height - (20 / 5 + 20);
    if (c < 0) {
      EXPECT_EQ(r.bounds.top, 10 + c);
      EXPECT_EQ(r.ascent, 4) << "below: the base's";
      EXPECT_EQ(r.descent, (height - c) - 4);
    } else {
      EXPECT_EQ(r.bounds.top, 10);
      EXPECT_EQ(r.ascent, 5);
    }
    EXPECT_EQ(r.bounds.bottom, 10 + height);
    const subref_rec s = LayoutOf(script);
    EXPECT_EQ(s.alignment, 0);
    // For height 20: 20 − 17 − 1 = 2.
    EXPECT_EQ(s.baseline_drop, height - (20 - 3) - 1) << "from the height before the growth";
  }
}

TEST_F(EqTemplateAdjustTest, AnNthRootGrowsUpForItsIndex) {
  for (int32_t height : {20, 60}) {
    SCOPED_TRACE(height);
    const memory_ref root = Node(0, -5);
    const memory_ref radicand = Node(root, -127);
    const memory_ref index = Node(root, -1);
    Box(root, 10, height, 5);
    Box(index, 0, 15, 3);
    Box(radicand, 0, 21, 4);
    EXPECT_TRUE(Measure(root));
    const int32_t c = 21 / 2;
    // For height 20, d = 20 − 27 = −7: the top moves to 3, the descent becomes 15 + 7 = 22, and
    // the index drops by 11. Height 60 gives no growth.
    const int32_t d = height - (15 + c + 2);
    const subref_rec r = LayoutOf(root);
    EXPECT_EQ(r.bounds.top, d < 0 ? 10 + d : 10);
    EXPECT_EQ(r.descent, d < 0 ? (height - 5) - d : height - 5);
    EXPECT_EQ(LayoutOf(index).baseline_drop, c + 1);
    EXPECT_EQ(LayoutOf(index).alignment, 0);
  }
}

TEST_F(EqTemplateAdjustTest, LimitsStandClearOfTheirOperatorsSign) {
  for (int16_t parentCode : {-33, -31, -201}) {
    SCOPED_TRACE(parentCode);
    const memory_ref op = Node(0, parentCode);
    const memory_ref limits = Node(op, -111);
    const memory_ref lower = Node(limits, -1);
    const memory_ref upper = Node(limits, -1);
    Box(upper, 0, 20, 4);
    Box(lower, 0, 20, 4);
    EditLayout(upper, [](subref_rec& r) { r.left_inset = 1; });
    EditLayout(limits, [](subref_rec& r) { r.forced_width = 3; });
    eq_object_rec sign{};
    sign.subref.doc = ref;
    sign.subref.template_code = parentCode;
    int32_t a = 0;
    int32_t b = 0;
    eqGetTemplateOrnamentSize(&sign, &a, &b);
    EXPECT_TRUE(Measure(limits));
    const subref_rec u = LayoutOf(upper);
    const subref_rec l = LayoutOf(lower);
    // The upper part is pushed up by a and the lower part down by b, both read from the operator's
    // sign.
    EXPECT_EQ(u.bottom_inset, a);
    EXPECT_EQ(u.ascent, 4 + a);
    EXPECT_EQ(l.top_inset, b);
    EXPECT_EQ(l.descent, 16 + b);
    // Only under -31 does the upper part's left inset become (a + b) / 2. Only under -33 does
    // forced_width become (a + b) × 4 / 6.
    EXPECT_EQ(u.left_inset, parentCode == -31 ? (a + b) / 2 : 1);
    EXPECT_EQ(LayoutOf(limits).forced_width, parentCode == -33 ? (a + b) * 4 / 6 : 3);
    // Measured again: already clear, nothing moves.
    EditLayout(upper, [](subref_rec& r) { r.left_inset = 1; });
    // A second measure finds the limits already clear of the sign, so a is not added twice.
    EXPECT_TRUE(Measure(limits));
    EXPECT_EQ(LayoutOf(upper).left_inset, 1);
    EXPECT_EQ(LayoutOf(upper).ascent, 4 + a);
  }
  // Limits without an operator are left alone.
  const memory_ref alone = Node(0, -111);
  const memory_ref part = Node(alone, -1);
  Node(alone, -1);
  // Limits at the top level have no operator, so their parts get no inset.
  EXPECT_TRUE(Measure(alone));
  EXPECT_EQ(LayoutOf(part).bottom_inset, 0);
}

TEST_F(EqTemplateAdjustTest, InsetsAndExtentsWrapToSixteenBits) {
  const memory_ref sub = Node(0, -12);
  const memory_ref script = Node(sub, -116);
  const memory_ref base = Node(sub, -1);
  Box(sub, 0, 20, 5);
  Box(base, 0, 20, 4);
  // A script 70000 high overflows the 16-bit fields. c is 20 − (4 + 70000) = −69984, so the 32-bit
  // bottom grows to 70004.
  Box(script, 0, 70000, 6);
  EditLayout(base, [](subref_rec& r) { r.descent = 30000; });
  EXPECT_TRUE(Measure(sub));
  const subref_rec r = LayoutOf(sub);
  EXPECT_EQ(r.bounds.bottom, 20 + 70000 + 4 - 20);
  EXPECT_EQ(r.descent, 30000);
  // 70004 − 30000 = 40004 does not fit in 16 bits and is stored as −25532.
  EXPECT_EQ(r.ascent, static_cast<int16_t>(r.bounds.bottom - 30000)) << "wrapped";
  // Below: 32767 less an inset of -1 wraps to -32768 before the centring.
  const memory_ref op = Node(0, -32);
  EditLayout(op, [](subref_rec& r2) {
    r2.ascent = 32767;
    r2.bottom_inset = -1;
    r2.descent = 0;
  });
  EXPECT_TRUE(Measure(op));
  // The content height is taken as 32768, so the centring gap is half of the sign size plus 32768.
  const int32_t g = (SignSize(ref, -32) + 32768) / 2;
  EXPECT_EQ(LayoutOf(op).ascent, static_cast<int16_t>(-32768 + g));
  EXPECT_EQ(LayoutOf(op).top_inset, static_cast<int16_t>(g));
}

// Through the control: templates laid out in a document are measured by
// these rules, and laying out again changes nothing more.
TEST_F(EqTemplateAdjustTest, LaidOutTemplatesKeepTheirMeasureWhenLaidOutAgain) {
  // Laying out through the document applies the same rules: -32 gets t × 3 / 6 as its left inset
  // and equal top and bottom insets.
  const memory_ref sum = Insert(-32);
  const memory_ref fraction = Insert(-2);
  LayOutAll();
  const subref_rec first = LayoutOf(sum);
  const int32_t t = SignSize(ref, -32);
  EXPECT_EQ(first.left_inset, t * 3 / 6);
  EXPECT_EQ(first.top_inset, first.bottom_inset);
  EXPECT_GT(first.top_inset, 0) << "the empty box is shorter than the sign";
  const subref_rec f = LayoutOf(fraction);
  // Laying out a second time must find the insets already in place and change no measure.
  LayOutAll();
  const subref_rec again = LayoutOf(sum);
  EXPECT_EQ(again.left_inset, first.left_inset);
  EXPECT_EQ(again.top_inset, first.top_inset);
  EXPECT_EQ(again.ascent, first.ascent);
  EXPECT_EQ(LayoutOf(fraction).ascent, f.ascent);
}

}  // namespace
}  // namespace npoveq::equation::testing
