// Walking equation trees: children, parents, depth, codes with the
// quotient rule, fences, alternatives, entering and leaving, the current
// subref, marks and focus; invalidation of chains and trees; saved
// selection states; the document's blocks; the selection font and the
// size overrides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EqTreeFixture.h"

namespace npoveq::equation::testing {
namespace {

using richtext::MemoryLock;

// Each test starts from the text "ab", laid out, with the insertion point at position 1 between
// its two characters. Insert places templates at that insertion point, which is why a first
// template's home position comes out as 1.
class EqTreeWalkTest : public EqTreeFixture {
 protected:
  void SetUp() override {
    EqTreeFixture::SetUp();
    LayOut(u"ab");
    lmSetSelection(ref, 1, 1, 0, 0);
  }
  // Copies a block of memory_ref entries into a vector, using GetMemorySize as the count of
  // entries. The lock is taken only when there is something to copy, and the block stays the
  // caller's to dispose.
  static std::vector<memory_ref> ListOf(memory_ref list) {
    std::vector<memory_ref> entries(static_cast<size_t>(GetMemorySize(list)));
    if (!entries.empty()) {
      MemoryLock lock(list);
      std::copy_n(lock.As<memory_ref>(), entries.size(), entries.begin());
    }
    return entries;
  }
  // Copies the text of one alternative of the subref into a string; -1 reads the alternative
  // currently shown. A null text block gives an empty string.
  std::u16string TextOf(memory_ref subref, int32_t alternative = -1) {
    const memory_ref text = lmGetSubRefText(nullptr, subref, alternative);
    std::u16string out(text ? static_cast<size_t>(GetMemorySize(text)) : 0, u'\0');
    if (!out.empty()) {
      MemoryLock lock(text);
      std::copy_n(lock.As<char16_t>(), out.size(), out.begin());
    }
    return out;
  }
  /// Whether the subref's current text waits for layout.
  static bool Invalid(memory_ref subref) {
    // Both marks are needed: the first text block of the record the layout uses must be flagged
    // for rebuild, and that record's bounds must not be valid. A subref whose block alone is
    // flagged counts as valid here.
    const subref_rec r = LayoutOf(subref);
    text_block block;
    GetMemoryRecord(r.text_blocks, 0, &block);
    return (block.flags & LM_BLOCK_REBUILD) && !(r.flags & SUBREF_BOUNDS_VALID);
  }
};

// The fraction goes in first and the root second at the same insertion point, yet the first block
// lists the root first, so the list follows the block's order rather than the order of insertion.
TEST_F(EqTreeWalkTest, ChildrenAreTheSubrefsOfTheFirstBlockInOrder) {
  const memory_ref fraction = Insert(-2);
  const memory_ref root = Insert(-4);
  EXPECT_EQ(TopLevel(), (std::vector<memory_ref>{root, fraction})) << "the root went in before the fraction";

  const memory_ref list = eqGetChildSubrefs(ref, fraction);
  ASSERT_NE(list, 0u);
  const std::vector<memory_ref> parts = ListOf(list);
  DisposeMemory(list);
  // A fraction has two parts, each parented to it and each reporting template code -1.
  ASSERT_EQ(parts.size(), 2u);
  for (memory_ref part : parts) {
    EXPECT_EQ(eqGetParentSubref(part), fraction);
    EXPECT_EQ(eqGetTemplateCode(part), -1);
  }
  struct Row {
    int32_t n;
    memory_ref child;
  };
  // Child numbers count from 1: 0, 3 (one past the two parts) and -1 each give 0. The two lookups
  // must agree for the fraction; they differ only when another alternative is current, as a later
  // test shows.
  for (const Row& row : {Row{0, 0}, Row{1, parts[0]}, Row{2, parts[1]}, Row{3, 0}, Row{-1, 0}}) {
    SCOPED_TRACE(row.n);
    EXPECT_EQ(eqGetChildSubref(ref, fraction, row.n), row.child);
    EXPECT_EQ(eqGetNthChildSubref(fraction, row.n), row.child);
  }
  // The index is 1-based like the child numbers; a subref that is not a child, such as the
  // top-level root, gives 0.
  EXPECT_EQ(eqIndexOfChildSubref(ref, fraction, parts[1]), 2);
  EXPECT_EQ(eqIndexOfChildSubref(ref, fraction, root), 0);
  // A null document or a null subref gives 0 from each lookup, and a top-level template has no
  // parent subref.
  EXPECT_EQ(eqGetChildSubrefs(0, fraction), 0u);
  EXPECT_EQ(eqGetChildSubref(0, fraction, 1), 0u);
  EXPECT_EQ(eqGetNthChildSubref(0, 1), 0u);
  EXPECT_EQ(eqGetParentSubref(0), 0u);
  EXPECT_EQ(eqGetParentSubref(fraction), 0u) << "top level";
}

// Overwriting entry 1 of the fraction's child list with the first child lists it at positions 1
// and 2; the answer 2 shows that the search runs from the end of the list.
TEST_F(EqTreeWalkTest, AChildListedTwiceIsFoundFromTheEnd) {
  const memory_ref fraction = Insert(-2);
  const memory_ref first = eqGetChildSubref(ref, fraction, 1);
  const memory_ref second = eqGetChildSubref(ref, fraction, 2);
  text_block block;
  // LayoutOf returns a copy, but its text_blocks handle, and the subrefs handle read from it,
  // still name the fraction's own blocks, so the writes below change the live list.
  GetMemoryRecord(LayoutOf(fraction).text_blocks, 0, &block);
  {
    MemoryLock lock(block.subrefs);
    lock.As<memory_ref>()[1] = first;
  }
  EXPECT_EQ(eqIndexOfChildSubref(ref, fraction, first), 2);
  {
    MemoryLock lock(block.subrefs);
    // Putting the second child back restores the original list, so each child is listed once again
    // when the test ends.
    lock.As<memory_ref>()[1] = second;
  }
}

TEST_F(EqTreeWalkTest, TheListOfACurrentAlternativeAndOfTheFirstDiffer) {
  const memory_ref holder = Insert(-70);
  // The container's alternative 1 holds a fraction; alternative 0 nothing.
  lmSetSubRefText(ref, holder, 1, reinterpret_cast<const uint16_t*>(u"x"), 1, 0, 0);
  // Setting alternative 1's text made it the current alternative, while alternative 0 stays empty.
  ASSERT_EQ(eqGetSubrefAlternative(ref, holder), 1);
  const select_pair at{0, 0};
  // Focusing the holder at offset 0 enters its current alternative, so the fraction is inserted
  // into alternative 1's text.
  DisposeNonNilMemory(lmSetNestedFocus(doc, holder, &at, 0));
  eq_object_rec out{};
  eqInsertTemplate(ref, -2, &out, 0, 0, 0);
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(eqGetChildSubref(ref, holder, 1), out.subref.subref) << "the current alternative's";
  EXPECT_EQ(eqGetNthChildSubref(holder, 1), 0u) << "the first alternative's";
}

// Depth counts the steps up to the main text: 0 for the main text itself, 1 for a top-level
// fraction and 2 for its part.
TEST_F(EqTreeWalkTest, DepthCountsUpToTheTopAndStopsAtTheCap) {
  const memory_ref fraction = Insert(-2);
  const memory_ref part = eqGetChildSubref(ref, fraction, 1);
  EXPECT_EQ(eqSubrefDepth(ref, 0), 0);
  EXPECT_EQ(eqSubrefDepth(ref, fraction), 1);
  EXPECT_EQ(eqSubrefDepth(ref, part), 2);
  // A cycle of parents from a damaged file ends at the cap.
  EditLayout(part, [&](subref_rec& r) { r.parent = part; });
  {
    // The parent is set to the part itself on the layout record and on record 0, so whichever
    // record the walk reads, it never reaches the top and the depth stops at LM_MAX_SUBREF_DEPTH.
    MemoryLock lock(part);
    lock.As<subref_rec>()[0].parent = part;
  }
  EXPECT_EQ(eqSubrefDepth(ref, part), LM_MAX_SUBREF_DEPTH);
  {
    // Record 0's parent goes back to the fraction; when LayoutIndex picks record 0, which it does
    // unless current_alt names another record, this undoes both edits.
    MemoryLock lock(part);
    lock.As<subref_rec>()[0].parent = fraction;
  }
}

// The stacked code -112 reads as -205 only under a parent with code -7. Under -2 or a parent with
// code 0 it stays -112, and in each row the parent's own code reads back unchanged.
TEST_F(EqTreeWalkTest, AStackedInsideALongDivisionReadsAsAQuotient) {
  struct Row {
    int16_t parent;
    int16_t expected;
  };
  for (const Row& row : {Row{-7, -205}, Row{-2, -112}, Row{0, -112}}) {
    SCOPED_TRACE(row.parent);
    // A bare subref with empty text; stacked is the last subref Nest answers for one level under
    // it. Both codes are written straight into record 0.
    const memory_ref parent = AddSubref(0, u"");
    const memory_ref stacked = Nest(parent, 1).back();
    {
      MemoryLock lock(parent);
      lock.As<subref_rec>()->template_code = row.parent;
    }
    {
      MemoryLock lock(stacked);
      lock.As<subref_rec>()->template_code = -112;
    }
    EXPECT_EQ(eqGetTemplateCode(stacked), row.expected);
    EXPECT_EQ(eqGetTemplateCode(parent), row.parent);
  }
  // A null subref reads as code 0.
  EXPECT_EQ(eqGetTemplateCode(0), 0);
}

TEST_F(EqTreeWalkTest, TheFenceIsRecordZerosFenceCode) {
  const memory_ref fraction = Insert(-2);
  {
    MemoryLock lock(fraction);
    lock.As<subref_rec>()->fence_code = 0x30507;
  }
  // The fence is record 0's fence_code returned as written; a null subref gives 0.
  EXPECT_EQ(eqGetSubrefFence(fraction), 0x30507);
  EXPECT_EQ(eqGetSubrefFence(0), 0);
}

// Writing alternative 2 of a holder that had only alternative 0 also makes alternative 1, so the
// holder grows to three records, while the shown alternative stays 0 with its text "shown".
TEST_F(EqTreeWalkTest, SettingAnotherAlternativesTextKeepsTheShownOne) {
  const memory_ref holder = Insert(-70);
  const std::u16string first = u"shown";
  lmSetSubRefText(ref, holder, 0, reinterpret_cast<const uint16_t*>(first.data()), 5, 0, 0);
  const std::u16string text = u"second";
  EXPECT_EQ(eqSetSubrefText(ref, holder, 2, reinterpret_cast<const uint16_t*>(text.data()), 6, 0), 1);
  EXPECT_EQ(eqGetSubrefAlternative(ref, holder), 0) << "alternative 0 stays shown";
  EXPECT_EQ(TextOf(holder, 2), text);
  EXPECT_EQ(TextOf(holder), first);
  EXPECT_EQ(GetMemorySize(holder), 3) << "alternatives 1 and 2 were made";
  EXPECT_TRUE(Invalid(holder)) << "its chain waits for layout";

  // Made current: the alternative's own text is shown.
  EXPECT_EQ(eqSelectSubrefAlternative(ref, holder, 2), 1);
  // Selecting 2 answered 1 and switched the shown text to alternative 2's.
  EXPECT_EQ(eqGetSubrefAlternative(ref, holder), 2);
  EXPECT_EQ(TextOf(holder), text);
  // 3 equals the record count and -1 is negative; both are refused with 0 and leave alternative 2
  // current.
  for (int32_t n : {3, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(eqSelectSubrefAlternative(ref, holder, n), 0) << "3 is the count";
    EXPECT_EQ(eqGetSubrefAlternative(ref, holder), 2);
  }
  // A null subref cannot be selected.
  EXPECT_EQ(eqSelectSubrefAlternative(ref, 0, 0), 0);
}

TEST_F(EqTreeWalkTest, TextsThatTheEngineCannotTakeAreRefused) {
  const memory_ref holder = Insert(-70);
  const std::u16string text = u"x";
  const auto* units = reinterpret_cast<const uint16_t*>(text.data());
  struct Row {
    const char* name;
    memory_ref subref;
    int32_t n;
    int32_t length;
    int16_t result;
  };
  // 0x8000 is one past the largest signed 16-bit value, so a length or alternative of 0x8000 is
  // refused, as are negatives and a null subref. Alternative 7 and an empty text for alternative 1
  // are accepted.
  const std::vector<Row> rows = {
      {"null subref", 0, 0, 1, 0},
      {"negative length", holder, 0, -1, 0},
      {"length past 16 bits", holder, 0, 0x8000, 0},
      {"negative alternative", holder, -1, 1, 0},
      {"alternative past 16 bits", holder, 0x8000, 1, 0},
      {"alternative 7", holder, 7, 1, 1},
      {"empty text", holder, 1, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(eqSetSubrefText(ref, row.subref, row.n, units, row.length, 0), row.result);
  }
  // Accepting alternative 7 grew the holder to records 0 through 7, eight in all; the row with
  // alternative 0x8000 made none.
  EXPECT_EQ(GetMemorySize(holder), 8) << "only the accepted alternatives were made";
}

// The fraction's home position is 1, where Insert placed it. With the caret there,
// eqGetCurrentSubref with 1 finds it at the insertion point; with 0 it answers only an entered
// subref, so it gives 0 until eqEnterSubref.
TEST_F(EqTreeWalkTest, EnteringLeavingAndTheCurrentSubref) {
  const memory_ref fraction = Insert(-2);
  const int32_t home = eqSubrefHomePosition(ref, fraction);
  EXPECT_EQ(home, 1);
  lmSetSelection(ref, home, home, 0, 0);
  EXPECT_EQ(eqGetCurrentSubref(ref, 1), fraction) << "the subref at the insertion point";
  EXPECT_EQ(eqGetCurrentSubref(ref, 0), 0u) << "none is active";
  eqEnterSubref(ref, fraction);
  EXPECT_EQ(doc->active_subref, fraction);
  EXPECT_EQ(eqGetCurrentSubref(ref, 0), fraction);
  const memory_ref part = eqGetChildSubref(ref, fraction, 2);
  EXPECT_EQ(eqSubrefHomePosition(ref, part), 2) << "after the numerator and the row end";
  // Entering or leaving null changes nothing; only leaving the fraction itself clears
  // active_subref.
  eqEnterSubref(ref, 0);
  EXPECT_EQ(doc->active_subref, fraction) << "nothing entered for null";
  eqLeaveSubref(ref, 0);
  EXPECT_EQ(doc->active_subref, fraction) << "nothing left for null";
  eqLeaveSubref(ref, fraction);
  EXPECT_EQ(doc->active_subref, 0u);
  // Without a document the current subref is 0 and the home position is -1.
  EXPECT_EQ(eqGetCurrentSubref(0, 1), 0u);
  EXPECT_EQ(eqSubrefHomePosition(0, fraction), -1);
}

TEST_F(EqTreeWalkTest, MarksSetOneAlignmentBitAndClearTheirVerticalModeBits) {
  EXPECT_EQ(eqMarkActiveSubref(ref, 1), 0) << "no active subref";
  const memory_ref fraction = Insert(-2);
  struct Row {
    int16_t mark;
    uint32_t bits;
  };
  // Each row first sets both mark bits, the unrelated flag 0x4 and alignment 0x1D (0x18 | 0x5),
  // then lays out so the fraction starts valid. Mark 1 keeps only 0x1000000, mark 2 only
  // 0x2000000, and marks 0 and 3 clear both. In every row alignment ends at 0x5 because 0x18 is
  // bits 3 and 4, each mark answers 1, and the fraction is left invalid.
  for (const Row& row : {Row{1, 0x1000000}, Row{2, 0x2000000}, Row{0, 0}, Row{3, 0}}) {
    SCOPED_TRACE(row.mark);
    EditLayout(fraction, [](subref_rec& r) {
      r.flags |= 0x1000000 | 0x2000000 | 0x4;
      r.alignment = 0x18 | 0x5;
    });
    LayOutAll();
    eqEnterSubref(ref, fraction);
    EXPECT_EQ(eqMarkActiveSubref(ref, row.mark), 1);
    eqLeaveSubref(ref, fraction);
    const subref_rec r = LayoutOf(fraction);
    EXPECT_EQ(r.flags & (0x1000000 | 0x2000000), row.bits);
    EXPECT_TRUE(r.flags & 0x4) << "other flags kept";
    EXPECT_EQ(r.alignment, 0x5) << "bits 3 and 4 cleared, the others kept";
    EXPECT_TRUE(Invalid(fraction));
  }
}

TEST_F(EqTreeWalkTest, TemplatesWithTheSkipBitTakeNoFocus) {
  const memory_ref fraction = Insert(-2);
  // The fraction itself answers 0, so focus steps through it. Its part answers 1 until
  // SUBREF_NO_FOCUS is set on its record 0, and a null subref answers 0.
  EXPECT_EQ(eqSubrefTakesFocus(fraction), 0) << "a fraction is stepped through";
  const memory_ref part = eqGetChildSubref(ref, fraction, 1);
  EXPECT_EQ(eqSubrefTakesFocus(part), 1);
  {
    MemoryLock lock(part);
    lock.As<subref_rec>()->flags |= SUBREF_NO_FOCUS;
  }
  EXPECT_EQ(eqSubrefTakesFocus(part), 0);
  EXPECT_EQ(eqSubrefTakesFocus(0), 0);
}

// ---------------------------------------------------------------------------
// Invalidation

TEST_F(EqTreeWalkTest, AChainMarksTheSubrefItsAncestorsAndTheMainLine) {
  const memory_ref sibling = Insert(-4);
  const memory_ref fraction = Insert(-2);
  const memory_ref part = eqGetChildSubref(ref, fraction, 1);
  const memory_ref other = eqGetChildSubref(ref, fraction, 2);
  LayOutAll();
  // Laying out and displaying the whole document leaves all four subrefs valid, as the assert
  // checks, so any invalid mark afterwards comes from the chain call.
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  for (memory_ref s : {sibling, fraction, part, other}) ASSERT_FALSE(Invalid(s));
  // The sibling is entered first so the test can see the chain call put the entered subrefs back
  // when it finishes.
  eqEnterSubref(ref, sibling);
  eqInvalidateSubrefChain(ref, part);
  EXPECT_EQ(doc->active_subref, sibling) << "the entered subrefs are restored";
  eqLeaveSubref(ref, sibling);
  // The part and its parent fraction are marked, but the fraction's other part and the sibling are
  // not, and the main text's first block is flagged for rebuild.
  EXPECT_TRUE(Invalid(part));
  EXPECT_TRUE(Invalid(fraction));
  EXPECT_FALSE(Invalid(other)) << "not in the chain";
  EXPECT_FALSE(Invalid(sibling));
  text_block main;
  GetMemoryRecord(doc->text_blocks, 0, &main);
  EXPECT_TRUE(main.flags & LM_BLOCK_REBUILD) << "the main text's line of the placeholder";
}

TEST_F(EqTreeWalkTest, ATreeMarksEveryLeafWithItsChainAndNothingBesideIt) {
  const memory_ref sibling = Insert(-4);
  const memory_ref fraction = Insert(-2);
  LayOutAll();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  // The tree call marks the fraction and both its parts but leaves the sibling valid.
  eqInvalidateSubrefTree(ref, fraction);
  EXPECT_TRUE(Invalid(fraction));
  EXPECT_TRUE(Invalid(eqGetChildSubref(ref, fraction, 1)));
  EXPECT_TRUE(Invalid(eqGetChildSubref(ref, fraction, 2)));
  EXPECT_FALSE(Invalid(sibling));

  // A leaf alone: its own chain.
  LayOutAll();
  // Each section lays out and displays again first, so marks from the previous section do not
  // carry over.
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  eqInvalidateSubrefTree(ref, sibling);
  EXPECT_TRUE(Invalid(sibling));
  EXPECT_FALSE(Invalid(fraction));

  // The current tree: the template at the insertion point.
  LayOutAll();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  // With the caret at the fraction's home position, the current tree is the fraction's.
  lmSetSelection(ref, eqSubrefHomePosition(ref, fraction), eqSubrefHomePosition(ref, fraction), 0, 0);
  eqInvalidateCurrentSubrefTree(ref);
  EXPECT_TRUE(Invalid(fraction));
  EXPECT_FALSE(Invalid(sibling));

  // Without one at the insertion point, the active one.
  LayOutAll();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  // Moving the caret to the end, entering the sibling and then putting the caret at 0 inside it
  // leaves no template at the insertion point, so the active sibling is the tree that gets marked.
  lmSetSelection(ref, doc->text_size, doc->text_size, 0, 0);
  eqEnterSubref(ref, sibling);
  lmSetSelection(ref, 0, 0, 0, 0);
  eqInvalidateCurrentSubrefTree(ref);
  eqLeaveSubref(ref, sibling);
  EXPECT_TRUE(Invalid(sibling));
  EXPECT_FALSE(Invalid(fraction));
}

TEST_F(EqTreeWalkTest, TreeWalksStopAtTheDepthCap) {
  const memory_ref root = AddSubref(0, u"");
  // A chain twenty levels deeper than LM_MAX_SUBREF_DEPTH. Each of the walks below has to return,
  // and eqNormalizeTemplateFlags answers 0 for it.
  const std::vector<memory_ref> chain = Nest(root, LM_MAX_SUBREF_DEPTH + 20);
  eqInvalidateSubrefTree(ref, root);
  EXPECT_FALSE(LayoutOf(chain.back()).flags & SUBREF_BOUNDS_VALID);
  EXPECT_EQ(eqNormalizeTemplateFlags(ref, root), 0);
  eqAssignSymbolFonts(ref, root);
  eqTranslateSymbolEmbeds(ref, root);
  SUCCEED() << "every walk ended";
}

TEST_F(EqTreeWalkTest, RelayoutLaysTheEnteredTextOutAgainAtOnce) {
  const memory_ref root = Insert(-4);
  LayOutAll();
  eqEnterSubref(ref, root);
  Type(u"xyz");
  subref_rec record = LayoutOf(root);
  text_block block;
  GetMemoryRecord(record.text_blocks, 0, &block);
  // eqRelayoutSubref works on a copy of the layout record, but that copy's text_blocks handle
  // names the root's live blocks, so reading block 0 again afterwards sees the new layout.
  eqRelayoutSubref(ref, &record);
  GetMemoryRecord(record.text_blocks, 0, &block);
  EXPECT_FALSE(block.flags & LM_BLOCK_REBUILD) << "laid out";
  std::vector<line_segment> pieces(static_cast<size_t>(GetMemorySize(block.lines)));
  {
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), pieces.size(), pieces.begin());
  }
  ASSERT_FALSE(pieces.empty());
  // 30 across three characters is 10 per character on the fixture's face.
  EXPECT_EQ(pieces.front().bounds.right - pieces.front().bounds.left, 30) << "three characters";
  eqLeaveSubref(ref, root);
  // Another text than the current one is only marked.
  const memory_ref other = Insert(-2);
  LayOutAll();
  subref_rec otherRecord = LayoutOf(other);
  eqRelayoutSubref(ref, &otherRecord);
  GetMemoryRecord(otherRecord.text_blocks, 0, &block);
  EXPECT_TRUE(block.flags & LM_BLOCK_REBUILD);
  // Both calls have to return when given a null record.
  eqInvalidateSubrefBlocks(ref, nullptr);
  eqRelayoutSubref(ref, nullptr);
}

// ---------------------------------------------------------------------------
// Selection states and the document's blocks

TEST_F(EqTreeWalkTest, ASavedSelectionStateComesBackWhole) {
  const memory_ref fraction = Insert(-2);
  const memory_ref part = eqGetChildSubref(ref, fraction, 1);
  // "hello" goes into the numerator. Focusing its part with range 1..3 enters the fraction and
  // then the part, and select_short_a gets a marker value so its return can be checked.
  TypeInto(fraction, 1, u"hello");
  const select_pair range{1, 3};
  DisposeNonNilMemory(lmSetNestedFocus(doc, part, &range, 0));
  doc->select_short_a = 17;
  // Saving answers a 20-byte block and leaves every entered subref.
  const memory_ref state = eqSaveSelectionState(ref);
  ASSERT_NE(state, 0u);
  EXPECT_EQ(GetByteSize(state), 20);
  EXPECT_EQ(doc->active_subref, 0u) << "every subref left";
  EXPECT_EQ(doc->focusable_depth, 0);
  // The marker and the selection are cleared before restoring, so the values checked afterwards
  // can only come from the saved state.
  doc->select_short_a = 0;
  lmSetSelection(ref, 0, 0, 0, 0);
  eqRestoreSelectionState(ref, state);
  EXPECT_EQ(Entered(), (std::vector<memory_ref>{fraction, part}));
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(ref, &begin, &end);
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(doc->select_short_a, 17);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(EqTreeWalkTest, AStateSavedAtTheTopLeavesEverySubrefWhenRestored) {
  Insert(-2);
  // Nothing is entered when the state is saved, and the caret is at 2.
  lmSetSelection(ref, 2, 2, 0, 0);
  const memory_ref state = eqSaveSelectionState(ref);
  const memory_ref fraction = TopLevel().front();
  // Entering the fraction and raising focusable_depth after saving shows that restoring a
  // top-level state leaves every subref and resets the depth.
  eqEnterSubref(ref, fraction);
  doc->focusable_depth = 3;
  eqRestoreSelectionState(ref, state);
  EXPECT_EQ(doc->active_subref, 0u);
  EXPECT_EQ(doc->focusable_depth, 0);
  int32_t begin = 0;
  lmGetSelection(ref, &begin, nullptr);
  EXPECT_EQ(begin, 2);
  // A null document saves nothing, and restoring a null state has to return.
  EXPECT_EQ(eqSaveSelectionState(0), 0u);
  eqRestoreSelectionState(ref, 0);
}

TEST_F(EqTreeWalkTest, TheAttachedBlockIsACopyTheDocumentOwns) {
  // Makes a block holding the given bytes, sized by their count.
  auto block = [&](const std::string& bytes) {
    const memory_ref m = lmAllocateNewRef(&memory, 1, static_cast<int32_t>(bytes.size()), 0, 0);
    MemoryLock lock(m);
    std::copy(bytes.begin(), bytes.end(), lock.As<char>());
    return m;
  };
  // Reads a block back as a string of GetMemorySize bytes.
  auto bytesOf = [](memory_ref m) {
    std::string out(static_cast<size_t>(GetMemorySize(m)), '\0');
    MemoryLock lock(m);
    std::copy_n(lock.As<char>(), out.size(), out.begin());
    return out;
  };
  EXPECT_EQ(eqGetDocAttachedRef(ref), 0u);
  const memory_ref given = block("x+1");
  // The document keeps its own copy, so the caller's handle can be disposed afterwards.
  eqSetDocAttachedRef(ref, given);
  const memory_ref kept = eqGetDocAttachedRef(ref);
  ASSERT_NE(kept, 0u);
  EXPECT_NE(kept, given) << "a copy";
  EXPECT_EQ(bytesOf(kept), "x+1");
  DisposeMemory(given);
  // Counted after the caller's block is gone: handing the document its own kept block back leaves
  // the count unchanged, so the old block is disposed as the new copy is made; clearing with 0
  // then drops one block.
  const int32_t live = richtext::objects::testing::LiveBlocks(&memory);
  eqSetDocAttachedRef(ref, kept);
  EXPECT_EQ(bytesOf(eqGetDocAttachedRef(ref)), "x+1") << "its own block given back";
  EXPECT_EQ(richtext::objects::testing::LiveBlocks(&memory), live) << "the old one disposed";
  eqSetDocAttachedRef(ref, 0);
  EXPECT_EQ(eqGetDocAttachedRef(ref), 0u);
  EXPECT_EQ(richtext::objects::testing::LiveBlocks(&memory), live - 1);
  // The application's block is the document's too.
  doc->app_ref = block("app");
  // The app_ref block is answered as the same handle, and it can also be given as the attached
  // block.
  EXPECT_EQ(eqGetDocAppRef(ref), doc->app_ref);
  eqSetDocAttachedRef(ref, doc->app_ref);
  // A null document answers 0 for both blocks, and setting on it has to return.
  EXPECT_EQ(eqGetDocAppRef(0), 0u);
  EXPECT_EQ(eqGetDocAttachedRef(0), 0u);
  eqSetDocAttachedRef(0, 0);
}

TEST_F(EqTreeWalkTest, AnAttachedBlockOutlivesTheTemplateEnteredWhenItWasGiven) {
  const memory_ref fraction = Insert(-2);
  // The block is given while the fraction is entered.
  eqEnterSubref(ref, fraction);
  const memory_ref given = lmAllocateNewRef(&memory, 1, 3, 0, 0);
  {
    MemoryLock lock(given);
    std::copy_n("abc", 3, lock.As<char>());
  }
  eqSetDocAttachedRef(ref, given);
  DisposeMemory(given);
  eqLeaveSubref(ref, fraction);
  // The template goes, and every block under its memory id with it.
  const select_pair all{0, doc->text_size};
  // Deleting the whole text removes the fraction; the attached copy must still hold its three
  // bytes afterwards.
  lmDelete(ref, &all, 0);
  ASSERT_EQ(doc->text_size, 0);
  const memory_ref kept = eqGetDocAttachedRef(ref);
  ASSERT_NE(kept, 0u);
  ASSERT_EQ(GetMemorySize(kept), 3);
  MemoryLock lock(kept);
  EXPECT_EQ(std::string(lock.As<char>(), 3), "abc");
}

TEST_F(EqTreeWalkTest, BlocksOfTheDocumentGoWithIt) {
  // The live count is taken before a second document is made, so equality at the end shows that
  // its attached copy, its app_ref block and its own blocks were all disposed with it.
  const int32_t before = richtext::objects::testing::LiveBlocks(&memory);
  const lm_ref other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  InitDirectEQRef(other);
  const memory_ref block = lmAllocateNewRef(&memory, 1, 4, 0, 0);
  eqSetDocAttachedRef(other, block);
  DisposeMemory(block);
  {
    MemoryLock lock(other);
    lock.As<lorim_rec>()->app_ref = lmAllocateNewRef(&memory, 1, 4, 0, 0);
  }
  UnInitDirectEQRef(other);
  lmDispose(other);
  EXPECT_EQ(richtext::objects::testing::LiveBlocks(&memory), before);
}

TEST_F(EqTreeWalkTest, TheSelectionFontIsSetAndReadThroughTheControl) {
  lmSetSelection(ref, 0, 2, 0, 0);
  const std::u16string arial = u"Arial";
  eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(arial.c_str()), 0);
  std::vector<uint16_t> name(EQ_FONT_NAME_UNITS, 0xFFFF);
  EXPECT_EQ(eqGetSelectionFont(ref, name.data()), 1) << "one font over the selection";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), arial);

  // Courier New at an empty selection, then Times New Roman over 0..2 and Courier New over 0..1,
  // leaves character 0 in Courier New and character 1 in Times New Roman.
  lmSetSelection(ref, 1, 1, 0, 0);
  const std::u16string courier = u"Courier New";
  eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(courier.c_str()), 0);
  lmSetSelection(ref, 0, 2, 0, 0);
  eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(u"Times New Roman"), 0);
  lmSetSelection(ref, 0, 1, 0, 0);
  eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(courier.c_str()), 0);
  lmSetSelection(ref, 0, 2, 0, 0);
  EXPECT_EQ(eqGetSelectionFont(ref, name.data()), 0) << "two fonts";
  // A null document answers 0, and after these failed reads the buffer's first unit is 0. A null
  // buffer also answers 0, and setting with a null name or a null document has to return.
  EXPECT_EQ(eqGetSelectionFont(0, name.data()), 0);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(eqGetSelectionFont(ref, nullptr), 0);
  eqSetSelectionFont(ref, nullptr, 0);
  eqSetSelectionFont(0, name.data(), 0);
}

TEST_F(EqTreeWalkTest, AFontNameOfSixtyFourUnitsFitsTheCallersBuffer) {
  // A name read from a file may fill the whole name field.
  const std::u16string longName(64, u'N');
  style_info style{};
  lmGetStyleInfo(ref, nullptr, 0, &style, nullptr);
  {
    MemoryLock lock(doc->font_list);
    font_info& font = lock.As<font_info>()[style.font_index];
    // name[0] holds the length, 64, and the units follow it, so the whole name field is used.
    font.name[0] = 64;
    std::copy(longName.begin(), longName.end(), font.name + 1);
  }
  lmSetSelection(ref, 0, 1, 0, 0);
  std::vector<uint16_t> name(EQ_FONT_NAME_UNITS, 0xFFFF);
  // The string read back ends after 63 units, so a terminator was written at index 63 over the
  // 0xFFFF fill.
  eqGetSelectionFont(ref, name.data());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), longName.substr(0, 63));
}

TEST_F(EqTreeWalkTest, ClearingTheOverridesClearsTheTwoSizeEntriesOnly) {
  style_info values{};
  style_info mask;
  lmInitStyleMask(&mask, 0);
  values.styles[LM_STYLE_RELATIVE_SIZE] = 9;
  values.styles[LM_STYLE_NESTED_SIZE] = 10;
  values.styles[LM_STYLE_BOLD] = -1;
  // The mask selects only these three entries, so lmSetStyleInfo writes relative size 9, nested
  // size 10 and bold over the whole text.
  for (int k : {LM_STYLE_RELATIVE_SIZE, LM_STYLE_NESTED_SIZE, LM_STYLE_BOLD}) mask.styles[k] = -1;
  const select_pair all{0, doc->text_size};
  lmSetStyleInfo(ref, &all, &values, &mask, 0);
  EXPECT_EQ(eqClearStyleOverrides(ref), 1);
  // After clearing answered 1, each of the two characters has both size entries at 0 while bold is
  // still set.
  for (int32_t at : {0, 1}) {
    SCOPED_TRACE(at);
    const select_pair one{at, at + 1};
    style_info style{};
    style_info got{};
    lmGetStyleInfo(ref, &one, 0, &style, &got);
    EXPECT_EQ(style.styles[LM_STYLE_RELATIVE_SIZE], 0);
    EXPECT_EQ(style.styles[LM_STYLE_NESTED_SIZE], 0);
    EXPECT_NE(style.styles[LM_STYLE_BOLD], 0) << "bold kept";
  }
  // A null document answers 0.
  EXPECT_EQ(eqClearStyleOverrides(0), 0);
}

}  // namespace
}  // namespace npoveq::equation::testing
