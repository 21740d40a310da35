// Entering and leaving subrefs: what the exchange moves and what it keeps,
// the chain and saved states, nested focus and selection, clicks and the
// hit test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

// Fixture helpers that change a subref's records in place through a lock, and that reach the last
// slot of the character-location cache, where the tests below watch what entering and leaving
// move.
class SubrefNestingTest : public testing::SubrefDocumentTest {
 protected:
  /// Gives the subref's current record valid bounds.
  static void SetBounds(memory_ref subref, rectangle bounds, int16_t inset = 0) {
    // The lock keeps the subref's memory in place while the record reference is used; only the
    // first record is written.
    MemoryLock lock(subref);
    subref_rec& record = lock.As<subref_rec>()[0];
    record.bounds = bounds;
    record.left_inset = record.right_inset = record.top_inset = record.bottom_inset = inset;
    // Without this bit the box is never hit, as the inset test below shows after clearing it.
    record.flags |= SUBREF_BOUNDS_VALID;
  }
  // ORs bits into the first record's flags and never clears any.
  static void AddFlags(memory_ref subref, uint32_t flags) {
    MemoryLock lock(subref);
    lock.As<subref_rec>()->flags |= flags;
  }
  // Entering puts the subref's own cache entry in this slot, so it is the one that shows the
  // exchange.
  char_locs_slot& LastSlot() { return globals->char_locs[LM_CHAR_LOCS_SLOTS - 1]; }
};

// Gives each field a value that can be told apart, enters, checks what moved and what stayed,
// edits inside, leaves, and checks that the edit and the changed travelling bit went back into the
// subref.
TEST_F(SubrefNestingTest, EnteringExchangesTheTextFieldsAndExactlyTheDocumentFlags) {
  LayOut(u"abcd");
  const memory_ref subref = AddSubref(2, u"xy");
  {
    MemoryLock lock(subref);
    subref_rec& record = *lock.As<subref_rec>();
    // With every bit set here, the document's attributes after entering show which bits entering
    // takes from the subref: exactly LM_SUBREF_DOC_FLAGS.
    record.doc_flags = 0xFFFFFFFFu;
    record.saved_doc_word = 77;
    record.background_list = 0;
    record.insert_style = 0;
  }
  // The document starts with none of the travelling bits and with 0x10 clear, and with a bit
  // outside them set, so both what arrives and what stays can be seen.
  doc->attributes = (doc->attributes & ~LM_SUBREF_DOC_FLAGS & ~0x10u) | 0x40000000u;
  const uint32_t kept = doc->attributes;  // none of the travelling bits
  doc->subref_word = 5;
  const lorim_rec before = *doc;
  const subref_rec inside = Record(subref);
  // After entering, positions must come from the subref, begin must be -1 and taken must still be
  // 42.
  LastSlot().positions = 901;
  LastSlot().begin = 3;
  LastSlot().taken = 42;

  lmUseSubRef(doc, subref, nullptr, nullptr);
  EXPECT_EQ(doc->active_subref, subref);
  EXPECT_EQ(CurrentText(), u"xy");
  EXPECT_EQ(doc->text_size, 2);
  EXPECT_EQ(doc->text_blocks, inside.text_blocks);
  EXPECT_EQ(doc->style_runs, inside.style_runs);
  EXPECT_EQ(doc->par_runs, inside.par_runs);
  EXPECT_EQ(doc->source_links, inside.source_links);
  EXPECT_EQ(doc->target_links, inside.target_links);
  EXPECT_EQ(doc->mem_id, inside.mem_id);
  EXPECT_EQ(doc->subref_word, 77);
  EXPECT_EQ(doc->attributes, kept | LM_SUBREF_DOC_FLAGS);
  // The cache's last slot is the subref's; its clock stays.
  EXPECT_EQ(LastSlot().positions, inside.char_locs.positions);
  EXPECT_EQ(LastSlot().begin, -1);
  EXPECT_EQ(LastSlot().taken, 42u);
  // What entering does not exchange stays.
  EXPECT_EQ(doc->style_list, before.style_list);
  EXPECT_EQ(doc->selections, before.selections);
  EXPECT_EQ(doc->page_area, before.page_area);
  // One focusable level is entered.
  EXPECT_EQ(doc->focusable_depth, 1);

  // The chain record keeps what the main text had.
  ASSERT_EQ(GetMemorySize(doc->subref_states), 1);
  // The chain's only record holds the main text's fields while the subref is entered.
  subref_rec saved;
  GetMemoryRecord(doc->subref_states, 0, &saved);
  // "abcd" with one placeholder inserted at offset 2 is 5 characters.
  EXPECT_EQ(saved.text_size, 5);
  EXPECT_EQ(saved.text_blocks, before.text_blocks);
  EXPECT_EQ(saved.mem_id, before.mem_id);
  EXPECT_EQ(saved.saved_doc_word, 5);
  // The main text had none of the travelling bits.
  EXPECT_EQ(saved.doc_flags, 0u);
  EXPECT_EQ(saved.saved_active, 0u);
  EXPECT_EQ(saved.char_locs.positions, 901u);

  // An edit inside goes back into the subref on leaving.
  const uint16_t z = u'z';
  // Inserts one character at offset 1 of "xy", giving "xzy".
  lmInsert(ref, &z, 1, 1, 2, 0, 0);
  doc->subref_word = 78;
  // A travelling bit changed inside goes with the subref; another bit
  // changed inside stays with the document.
  doc->attributes = (doc->attributes & ~0x8u) | 0x10u;
  // The edit read cached positions, which moves the clock on.
  const uint32_t clock = LastSlot().taken;
  EXPECT_GT(clock, 42u);
  // Leaving returns the subref that was left.
  EXPECT_EQ(lmUnuseSubRef(doc), subref);
  EXPECT_EQ(doc->active_subref, 0u);
  EXPECT_EQ(doc->text_size, 5);
  EXPECT_EQ(doc->text_blocks, before.text_blocks);
  EXPECT_EQ(doc->mem_id, before.mem_id);
  EXPECT_EQ(doc->subref_word, 5);
  EXPECT_EQ(doc->attributes, kept | 0x10u);
  // The slot gets back the main text's positions from the chain record, but taken keeps the clock
  // the edit moved on, not 42.
  EXPECT_EQ(LastSlot().positions, 901u);
  EXPECT_EQ(LastSlot().taken, clock);
  EXPECT_EQ(doc->focusable_depth, 0);
  EXPECT_EQ(GetMemorySize(doc->subref_states), 0);
  const subref_rec after = Record(subref);
  // "xzy" is 3 characters.
  EXPECT_EQ(after.text_size, 3);
  EXPECT_EQ(after.saved_doc_word, 78);
  // doc_flags started all ones; leaving cleared only 0x8 in them, while the document kept 0x10
  // (kept | 0x10u above).
  EXPECT_EQ(after.doc_flags, ~0x8u);
  // Entering again reads the edit back out of the subref.
  lmUseSubRef(doc, subref, nullptr, nullptr);
  EXPECT_EQ(CurrentText(), u"xzy");
  lmUnuseSubRef(doc);
  // Clears the slot this test wrote by hand.
  LastSlot() = char_locs_slot{};
}

// Compares the whole document record byte for byte, so leaving with nothing entered must write
// nothing; asking for the state then gives 0.
TEST_F(SubrefNestingTest, LeavingAnEmptyChainChangesNothing) {
  LayOut(u"abcd");
  const lorim_rec before = *doc;
  EXPECT_EQ(lmUnuseSubRef(doc), 0u);
  EXPECT_EQ(std::memcmp(&before, doc, sizeof before), 0);
  EXPECT_EQ(lmGetSubrefState(doc, 1), 0u);
}

TEST_F(SubrefNestingTest, ThreeEnteredLevelsGiveAStateOfThreeOutermostFirstWhichRestores) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  EnterAll(levels);
  EXPECT_EQ(CurrentText(), u"deep");
  EXPECT_EQ(doc->focusable_depth, 3);

  // With this argument the call also leaves every level, as the checks after the loop show.
  memory_ref state = lmGetSubrefState(doc, 1);
  ASSERT_NE(state, 0u);
  // One entry per entered level, outermost first.
  ASSERT_EQ(GetMemorySize(state), 3);
  for (int32_t i = 0; i < 3; ++i) {
    memory_ref entry;
    GetMemoryRecord(state, i, &entry);
    EXPECT_EQ(entry, levels[static_cast<size_t>(i)]) << "entry " << i;
  }
  EXPECT_EQ(doc->active_subref, 0u);
  EXPECT_EQ(doc->focusable_depth, 0);
  EXPECT_EQ(CurrentText(), u"ab\acd");

  // Restoring the state enters the three levels again in order.
  lmRestoreSubRefs(doc, state);
  EXPECT_EQ(Entered(), levels);
  EXPECT_EQ(CurrentText(), u"deep");
  EXPECT_EQ(doc->focusable_depth, 3);

  // Restoring nothing leaves every level.
  lmRestoreSubRefs(doc, 0);
  EXPECT_TRUE(Entered().empty());
  EXPECT_EQ(CurrentText(), u"ab\acd");
}

// BuildThreeLevels marks one level no-focus; entering three gives depth 2, leaving the innermost
// keeps 2, and leaving the middle drops to 1, so the innermost is the uncounted one.
TEST_F(SubrefNestingTest, NoFocusLevelsAreNotCountedInTheFocusableDepth) {
  const std::vector<memory_ref> levels = BuildThreeLevels(SUBREF_NO_FOCUS);
  EnterAll(levels);
  EXPECT_EQ(doc->focusable_depth, 2);
  lmUnuseSubRef(doc);
  EXPECT_EQ(doc->focusable_depth, 2);
  lmUnuseSubRef(doc);
  EXPECT_EQ(doc->focusable_depth, 1);
}

TEST_F(SubrefNestingTest, NestedFocusEntersTheAncestorsAndSelectsInTheSubref) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  const select_pair range{1, 3};
  // Only levels[0] is entered here; focusing levels[2] enters levels[1] and levels[2] too and
  // selects 1..3 in levels[2].
  memory_ref old = lmSetNestedFocus(doc, levels[2], &range, 0);
  EXPECT_EQ(Entered(), levels);
  EXPECT_EQ(doc->focus_subref, levels[2]);
  memory_ref where = 0;
  int32_t begin = -1;
  int32_t end = -1;
  // The selection is reported with the subref it stands in.
  lmGetSelectionEx(ref, &begin, &end, &where);
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(where, levels[2]);
  // The state that was current comes back to the caller.
  ASSERT_NE(old, 0u);
  ASSERT_EQ(GetMemorySize(old), 1);
  memory_ref first;
  GetMemoryRecord(old, 0, &first);
  EXPECT_EQ(first, levels[0]);
  // The returned state holds only levels[0], so restoring it leaves the two deeper levels.
  lmRestoreSubRefs(doc, old);
  EXPECT_EQ(Entered(), std::vector<memory_ref>{levels[0]});

  // Focus on the main text leaves everything.
  DisposeNonNilMemory(lmSetNestedFocus(doc, 0, nullptr, 0));
  EXPECT_TRUE(Entered().empty());
  EXPECT_EQ(doc->focus_subref, 0u);
}

// Selecting in levels[1] enters its ancestor levels[0] first, then levels[1] itself.
TEST_F(SubrefNestingTest, SetSelectionExWithASubrefSelectsInsideIt) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  lmSetSelectionEx(ref, levels[1], 0, 2, 0, 0);
  EXPECT_EQ(Entered(), (std::vector<memory_ref>{levels[0], levels[1]}));
  EXPECT_EQ(CurrentText(), u"p\aq");
  memory_ref where = 0;
  int32_t begin = -1;
  int32_t end = -1;
  lmGetSelectionEx(ref, &begin, &end, &where);
  EXPECT_EQ(where, levels[1]);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 2);
  // Without a subref the selection goes back to the main text.
  lmSetSelectionEx(ref, 0, 1, 4, 0, 0);
  EXPECT_TRUE(Entered().empty());
  lmGetSelectionEx(ref, &begin, &end, &where);
  EXPECT_EQ(where, 0u);
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 4);
}

// Every test of this fixture starts with three entered-free levels and a document that does not
// redraw after a click.
class SubrefClickTest : public SubrefNestingTest {
 protected:
  void SetUp() override {
    SubrefNestingTest::SetUp();
    levels = BuildThreeLevels();
    doc->info.attributes |= 0x08000000;  // no redraw after a click
  }
  /// Boxes that nest around the point (10, 30), the innermost cut off
  /// before h 27, and the levels' no-focus bits as given.
  void SetLevels(uint32_t outer, uint32_t middle, uint32_t inner) {
    // Rectangles are top, left, bottom, right and points are v, h: the point (10, 30) lies in all
    // three boxes, while h 25 lies only in the outer and middle ones (the innermost starts at 27).
    SetBounds(levels[0], {0, 20, 20, 40});
    SetBounds(levels[1], {0, 24, 20, 36});
    SetBounds(levels[2], {0, 27, 20, 33});
    const uint32_t flags[] = {outer, middle, inner};
    for (size_t i = 0; i < levels.size(); ++i) {
      MemoryLock lock(levels[i]);
      subref_rec& record = *lock.As<subref_rec>();
      // Only the no-focus bit is replaced, so the valid-bounds bit SetBounds set stays.
      record.flags = (record.flags & ~static_cast<uint32_t>(SUBREF_NO_FOCUS)) | flags[i];
    }
  }
  std::vector<memory_ref> levels;
};

// Each case states which levels are no-focus and where the click lands; the click must enter down
// to the innermost focusable box under the point and focus it.
TEST_F(SubrefClickTest, AClickActivatesTheInnermostFocusableSubrefUnderIt) {
  struct Case {
    const char* name;
    uint32_t outer, middle, inner;
    co_ordinate point;
    size_t entered;  // levels left entered
  };
  const Case cases[] = {
      {"all focusable, in the innermost", 0, 0, 0, {10, 30}, 3},
      {"no-focus innermost inside a focusable one", 0, 0, SUBREF_NO_FOCUS, {10, 30}, 2},
      {"two no-focus levels under the main text", SUBREF_NO_FOCUS, SUBREF_NO_FOCUS, 0, {10, 25}, 0},
      {"no-focus middle, focusable innermost", 0, SUBREF_NO_FOCUS, 0, {10, 30}, 3},
      {"outside every box", 0, 0, 0, {10, 50}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves every level and clears the focus so each case starts from the main text.
    lmRestoreSubRefs(doc, 0);
    doc->focus_subref = 0;
    SetLevels(c.outer, c.middle, c.inner);
    // Returns 1 when the click changed what is entered, 0 otherwise.
    const int16_t changed = lmClickSelectSubRef(ref, &c.point);
    // The levels entered are a prefix of levels, outermost first; e.g. 2 means levels[0] and
    // levels[1].
    const std::vector<memory_ref> expected(levels.begin(), levels.begin() + static_cast<long>(c.entered));
    EXPECT_EQ(Entered(), expected);
    EXPECT_EQ(changed, c.entered ? 1 : 0);
    // The focus falls on the deepest entered level, or on the main text when none is entered.
    EXPECT_EQ(doc->focus_subref, c.entered ? levels[c.entered - 1] : 0u);
    // The same click again changes nothing.
    EXPECT_EQ(lmClickSelectSubRef(ref, &c.point), 0);
    EXPECT_EQ(Entered(), expected);
  }
}

// The box spans v 0..20 and h 20..40 with insets of 3, so a hit must lie from v 3 and h 23
// (inclusive) to below v 17 and h 37.
TEST_F(SubrefClickTest, ABoxIsHitInsideItsInsetsOnlyAndWithTheScrollAdded) {
  SetBounds(levels[0], {0, 20, 20, 40}, 3);
  co_ordinate inside{3, 23};
  EXPECT_EQ(lmPtInSubRef(doc, &inside), levels[0]);
  // Each inset keeps its side of the box out: top, left, bottom, right.
  for (co_ordinate edge :
       {co_ordinate{2, 30}, co_ordinate{10, 22}, co_ordinate{17, 30}, co_ordinate{10, 37}}) {
    SCOPED_TRACE(::testing::Message() << edge.v << ", " << edge.h);
    EXPECT_EQ(lmPtInSubRef(doc, &edge), 0u);
  }
  // With a vertical scroll of 100, the point at v -90 lands at v 10 of the box.
  doc->scroll = co_ordinate{100, 0};
  co_ordinate scrolled{-90, 30};
  EXPECT_EQ(lmPtInSubRef(doc, &scrolled), levels[0]);
  // Stale bounds are never hit.
  {
    MemoryLock lock(levels[0]);
    lock.As<subref_rec>()->flags &= ~static_cast<uint32_t>(SUBREF_BOUNDS_VALID);
  }
  EXPECT_EQ(lmPtInSubRef(doc, &scrolled), 0u);
}

// Clearing the bit set in SetUp lets this click redraw; once the click returns, bit 0x02000000 of
// the document's attributes must be clear again.
TEST_F(SubrefClickTest, AChangedClickRedrawsWithTheRedrawFlagOnlyForItsDuration) {
  SetLevels(0, 0, 0);
  doc->info.attributes &= ~0x08000000u;
  const co_ordinate point{10, 30};
  EXPECT_EQ(lmClickSelectSubRef(ref, &point), 1);
  EXPECT_EQ(doc->active_subref, levels[2]);
  EXPECT_EQ(doc->attributes & 0x02000000u, 0u);
}

// Enters down to the innermost box under the point but leaves the focus on levels[0]; the returned
// state restores only levels[0].
TEST_F(SubrefClickTest, SetPtToSubrefEntersWithoutMovingTheFocusAndGivesTheOldState) {
  SetLevels(0, 0, 0);
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  doc->focus_subref = levels[0];
  const co_ordinate point{10, 30};
  memory_ref saved = lmSetPtToSubref(ref, nullptr, &point);
  EXPECT_EQ(Entered(), levels);
  EXPECT_EQ(doc->focus_subref, levels[0]);
  ASSERT_NE(saved, 0u);
  lmRestoreSubRefs(doc, saved);
  EXPECT_EQ(Entered(), std::vector<memory_ref>{levels[0]});
}

}  // namespace
}  // namespace npoveq::richtext::objects
