// Subref records: creation, alternatives, insertion, disposal by memory id,
// deletion of a range, disposal with the document, background lists, and
// allocation failures at every step of creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineHeap.h"
#include "SubrefTestSupport.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext::objects {
namespace {

using testing::LiveBlocks;

// Helpers that read subref lists and records back into plain values, so the tests compare copies
// rather than locked blocks; they work on the fixture's memory, doc and ref.
class SubrefRecordsTest : public testing::SubrefDocumentTest {
 protected:
  /// The refs of every list an alternative holds.
  static std::vector<memory_ref> ListsOf(const subref_rec& record) {
    // The seven list refs come first and the text block's three lists are appended after them;
    // AnAlternativeIsRecordZeroWithListsOfItsOwn compares two of these vectors index by index, so
    // this order must stay fixed.
    std::vector<memory_ref> lists{record.text_blocks,      record.style_runs,   record.par_runs,
                                  record.source_links,     record.target_links, record.char_locs.positions,
                                  record.char_locs.classes};
    text_block block;
    // Reads text block record 0, the one block an alternative is created with, to reach its text,
    // line and subref lists.
    GetMemoryRecord(record.text_blocks, 0, &block);
    lists.insert(lists.end(), {block.text, block.lines, block.subrefs});
    return lists;
  }
  /// A background list of one picture holding the bytes, under the id.
  memory_ref BackgroundList(int32_t id, const std::vector<uint8_t>& bytes) {
    // The list holds one cleared lm_background_rec and the picture holds one byte per element of
    // bytes, both under id, so LiveBlocks for that id counts two blocks per call.
    memory_ref list = MemoryAllocClearID(&memory, sizeof(lm_background_rec), 1, 1, id);
    memory_ref picture = MemoryAllocClearID(&memory, 1, static_cast<int32_t>(bytes.size()), 0, id);
    {
      MemoryLock lock(picture);
      std::copy(bytes.begin(), bytes.end(), lock.As<uint8_t>());
    }
    MemoryLock lock(list);
    // The template code 9 and the bounds right edge 4 are the values the duplication test checks
    // on the copy.
    lock.As<lm_background_rec>()->template_code = 9;
    lock.As<lm_background_rec>()->picture = picture;
    lock.As<lm_background_rec>()->bounds = rectangle{1, 2, 3, 4};
    return list;
  }
  static std::vector<uint8_t> Bytes(memory_ref ref) {
    // Sized by the block's byte size, so the vector matches the picture's whole payload.
    std::vector<uint8_t> bytes(static_cast<size_t>(GetByteSize(ref)));
    MemoryLock lock(ref);
    std::copy_n(lock.As<uint8_t>(), bytes.size(), bytes.begin());
    return bytes;
  }
  static std::vector<memory_ref> Entries(const text_block& block) {
    // GetMemorySize gives the record count; each record is one memory_ref, and an empty list is
    // not locked.
    std::vector<memory_ref> entries(static_cast<size_t>(GetMemorySize(block.subrefs)));
    if (!entries.empty()) {
      MemoryLock lock(block.subrefs);
      std::copy_n(lock.As<memory_ref>(), entries.size(), entries.begin());
    }
    return entries;
  }
  /// The range of a link list's first record.
  static select_pair LinkRange(memory_ref links) {
    select_pair range{};
    MemoryLock lock(links);
    // Copies the leading select_pair bytes of record 0 only; later records are not read.
    std::memcpy(&range, lock.As<void>(), sizeof range);
    return range;
  }
  static style_run RunAt(memory_ref runs, int32_t index) {
    style_run run;
    GetMemoryRecord(runs, index, &run);
    return run;
  }
};

// Two subrefs are made so their memory ids can be shown to differ.
TEST_F(SubrefRecordsTest, ANewSubrefHoldsOneEmptyAlternativeUnderItsOwnMemoryId) {
  const memory_ref a = lmNewSubRef(&memory);
  const memory_ref b = lmNewSubRef(&memory);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // Creation leaves current_id equal to id_counter, the same check the failure test repeats after
  // every attempt.
  EXPECT_EQ(memory.current_id, memory.id_counter);
  const subref_rec first = Record(a);
  EXPECT_EQ(GetMemorySize(a), 1);
  EXPECT_EQ(first.self, a);
  EXPECT_EQ(first.doc_flags, 1u);
  EXPECT_NE(first.mem_id, Record(b).mem_id);
  EXPECT_EQ(GetMemoryRefID(a), first.mem_id);
  // Every list, the text block's three included, lives under the subref's id, which is what lets
  // disposal by id reach them all.
  for (memory_ref list : ListsOf(first)) {
    ASSERT_NE(list, 0u);
    EXPECT_EQ(GetMemoryRefID(list), first.mem_id);
  }
  EXPECT_EQ(GetMemoryPurge(a) & 0xFF, 255);
  EXPECT_EQ(GetMemoryPurge(first.text_blocks) & 0xFF, 255);
  EXPECT_EQ(GetMemoryPurge(first.style_runs) & 0xFF, 160);
  text_block block;
  GetMemoryRecord(first.text_blocks, 0, &block);
  EXPECT_EQ(block.flags, 0x4001);
  EXPECT_EQ(block.begin, 0);
  EXPECT_EQ(block.end, 0);
  ASSERT_EQ(GetMemorySize(block.lines), 2);
  line_segment lines[2];
  GetMemoryRecord(block.lines, 0, &lines[0]);
  GetMemoryRecord(block.lines, 1, &lines[1]);
  EXPECT_EQ(lines[0].flags, 0x8400);
  EXPECT_EQ(lines[1].flags, 0xFFFF);
  EXPECT_EQ(GetMemorySize(block.subrefs), 0);
  EXPECT_EQ(GetMemoryRecSize(block.subrefs), 4);
  // An empty alternative puts the second run and the link ranges at 2; with the two characters of
  // "xy" the insertion test finds 4, so these offsets track text_size plus 2.
  EXPECT_EQ(RunAt(first.style_runs, 1).offset, 2);
  EXPECT_EQ(RunAt(first.par_runs, 1).offset, 2);
  EXPECT_EQ(LinkRange(first.source_links).begin, 2);
  EXPECT_EQ(LinkRange(first.target_links).end, 2);
  EXPECT_EQ(first.char_locs.begin, -1);
  lmDisposeSubRef(a);
  lmDisposeSubRef(b);
  // After both disposals no block remains under the first subref's id.
  EXPECT_EQ(LiveBlocks(&memory, first.mem_id), 0);
}

TEST_F(SubrefRecordsTest, AFailedCreationLeavesNothingAndAnswersZero) {
  const int32_t blocks = LiveBlocks(&memory);
  // A full create-and-dispose is run once to count how many allocations creation makes, giving the
  // range of failure points to try.
  const long before = EngineAllocationCount();
  lmDisposeSubRef(lmNewSubRef(&memory));
  const long steps = EngineAllocationCount() - before;
  // More than five steps confirms creation allocates several blocks, so each partial failure path
  // is reached.
  ASSERT_GT(steps, 5);
  for (bool failAll : {false, true}) {
    // allowed runs up to steps inclusive; at allowed equal to steps every allocation of creation
    // succeeds.
    for (long allowed = 0; allowed <= steps; ++allowed) {
      SCOPED_TRACE(::testing::Message()
                   << (failAll ? "failing all after " : "failing one after ") << allowed);
      // Next refuses only the allocation after allowed ones; AllLater refuses that one and every
      // later one.
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      const memory_ref subref = lmNewSubRef(&memory);
      // Failures are cleared before disposal so cleanup itself is never refused.
      faultsim::ClearFailures();
      // Whether creation succeeded or not, the chain is back to null and current_id matches
      // id_counter.
      EXPECT_EQ(memory.chain, nullptr);
      EXPECT_EQ(memory.current_id, memory.id_counter);
      // A single refusal may be met by giving up the reserve; a failure
      // that lasts fails the creation.
      if (failAll && allowed < steps) {
        EXPECT_EQ(subref, 0u);
      }
      if (subref) {
        EXPECT_EQ(Record(subref).self, subref);
      }
      // subref may be 0 here; the block count check after it shows nothing from a failed attempt
      // survives.
      lmDisposeSubRef(subref);
      EXPECT_EQ(LiveBlocks(&memory), blocks);
    }
  }
}

TEST_F(SubrefRecordsTest, AnAlternativeIsRecordZeroWithListsOfItsOwn) {
  const memory_ref subref = AddSubref(0, u"xy");
  {
    MemoryLock lock(subref);
    lock.As<subref_rec>()->current_alt = 0;
  }
  // Grows the subref block by one record to give room for alternative 1.
  AppendMemory(subref, 1, 1);
  UnuseMemory(subref);
  // A marker current_id shows that allocating the alternative restores it afterwards.
  memory.current_id = 4242;
  {
    MemoryLock lock(subref);
    lmAllocateAlternate(lock.As<subref_rec>(), 1);
  }
  EXPECT_EQ(memory.current_id, 4242);
  const subref_rec first = Record(subref, 0);
  const subref_rec second = Record(subref, 1);
  EXPECT_EQ(second.text_size, 0);
  EXPECT_EQ(second.insert_style, 0);
  EXPECT_EQ(second.current_alt, 0);
  // The new alternative shares unique_id and self with record 0 but, as the loop checks, none of
  // its lists.
  EXPECT_EQ(second.unique_id, first.unique_id);
  EXPECT_EQ(second.self, subref);
  const std::vector<memory_ref> mine = ListsOf(second);
  const std::vector<memory_ref> theirs = ListsOf(first);
  for (size_t i = 0; i < mine.size(); ++i) {
    EXPECT_NE(mine[i], theirs[i]) << "list " << i;
    // Its own lists still sit under record 0's mem_id, so disposing the subref frees both
    // alternatives.
    EXPECT_EQ(GetMemoryRefID(mine[i]), first.mem_id) << "list " << i;
  }
}

TEST_F(SubrefRecordsTest, InsertionPutsOnePlaceholderAndTheEntryAtItsPlaceInTheList) {
  LayOut(u"abcdef");
  const uint16_t insertion = doc->insert_style;
  int32_t styleUses = 0;
  {
    MemoryLock lock(doc->style_list);
    // Use count of the insertion style before any subref is added.
    styleUses = lock.As<style_info>()[insertion].use_count;
  }
  const memory_ref later = AddSubref(4, u"xy");
  const memory_ref earlier = AddSubref(1, u"");
  // Each placeholder is a \a; inserting at 1 after the one at 4 moves that one to index 5, giving
  // "a\abcd\aef".
  EXPECT_EQ(CurrentText(), u"a\abcd\aef");
  // Entries follow text order, not the order the subrefs were added.
  EXPECT_EQ(Entries(Block()), (std::vector<memory_ref>{earlier, later}));
  const subref_rec first = Record(later);
  // parent_offset keeps the 4 it was inserted at, although the later insertion moved its
  // placeholder to index 5.
  EXPECT_EQ(first.parent_offset, 4);
  EXPECT_EQ(first.parent, 0u);
  EXPECT_NE(first.unique_id, 0);
  EXPECT_NE(first.unique_id, Record(earlier).unique_id);
  EXPECT_EQ(first.text_size, 2);
  EXPECT_EQ(RunAt(first.style_runs, 0).index, insertion);
  EXPECT_EQ(RunAt(first.style_runs, 1).offset, 4);
  EXPECT_EQ(RunAt(first.par_runs, 1).offset, 4);
  EXPECT_EQ(LinkRange(first.source_links).end, 4);
  EXPECT_EQ(LinkRange(first.target_links).begin, 4);
  EXPECT_EQ(first.insert_style, insertion);
  {
    MemoryLock lock(doc->style_list);
    // Two insertions add at least two uses of the insertion style.
    EXPECT_GE(lock.As<style_info>()[insertion].use_count, styleUses + 2);
  }
  // Entering the subref makes its own text current, so CurrentText shows "xy".
  lmUseSubRef(doc, later, nullptr, nullptr);
  EXPECT_EQ(CurrentText(), u"xy");
}

TEST_F(SubrefRecordsTest, AStyleSheetKeyAddsItsStylesToTheInsertionStyle) {
  LayOut(u"abc");
  style_info bold = globals->default_style;
  bold.styles[LM_STYLE_BOLD] = 1;
  const int16_t sheet = lmNewStyle(ref, &bold, nullptr);
  const memory_ref subref = lmNewSubRef(&memory);
  // Inserted at offset 1 without selecting, with no text and the sheet's key, so the first style
  // run shows what the key did.
  lmInsertSubRef(ref, subref, 1, 0, sheet, nullptr, 0, 0);
  const uint16_t index = RunAt(Record(subref).style_runs, 0).index;
  style_info used;
  GetMemoryRecord(doc->style_list, index, &used);
  EXPECT_EQ(used.styles[LM_STYLE_BOLD], 1);
  EXPECT_EQ(Record(subref).insert_style, index);
  EXPECT_GE(used.use_count, 1);
  // An unknown key takes the insertion style as it is.
  const memory_ref plain = lmNewSubRef(&memory);
  // 99 names no style sheet here.
  lmInsertSubRef(ref, plain, 0, 0, 99, nullptr, 0, 0);
  EXPECT_EQ(RunAt(Record(plain).style_runs, 0).index, doc->insert_style);
}

TEST_F(SubrefRecordsTest, DuringAnImportASubrefIsOnlyAppendedToItsBlocksList) {
  LayOut(u"abcdef");
  const memory_ref placed = AddSubref(4, u"");
  doc->import_in_progress = 1;
  // With import_in_progress set no placeholder is written into the text, and the entry is appended
  // after placed even though offset 1 comes before 4.
  const memory_ref imported = AddSubref(1, u"");
  doc->import_in_progress = 0;
  EXPECT_EQ(CurrentText(), u"abcd\aef");
  EXPECT_EQ(Entries(Block()), (std::vector<memory_ref>{placed, imported}));
}

TEST_F(SubrefRecordsTest, InsertingWithSelectMovesTheFocusIntoTheNewSubref) {
  LayOut(u"abc");
  const memory_ref subref = lmNewSubRef(&memory);
  const uint16_t text[] = {u'x', u'y'};
  // Select flag 1 with the two characters "xy"; focus moves into the new subref.
  lmInsertSubRef(ref, subref, 1, 1, 0, text, 2, 0);
  EXPECT_EQ(doc->active_subref, subref);
  EXPECT_EQ(doc->focus_subref, subref);
  memory_ref where = 0;
  int32_t begin = -1;
  int32_t end = -1;
  lmGetSelectionEx(ref, &begin, &end, &where);
  EXPECT_EQ(where, subref);
  EXPECT_EQ(begin, 0);
  // The selection sits at 0 to 0 inside the subref, not after the inserted text.
  EXPECT_EQ(end, 0);
}

TEST_F(SubrefRecordsTest, DisposingASubrefFreesItsIdNestedIdsAndBackgroundPictures) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  std::vector<int32_t> ids;
  for (memory_ref level : levels) {
    ids.push_back(Record(level).mem_id);
    // Each level owns more than five blocks under its id, so the zero counts later prove real
    // freeing.
    EXPECT_GT(LiveBlocks(&memory, ids.back()), 5);
  }
  // A background picture that lives under the document's id goes too.
  const memory_ref backgrounds = BackgroundList(doc->mem_id, {1, 2, 3});
  // Counted after the background list is made, so it includes the list and its picture.
  const int32_t docBlocks = LiveBlocks(&memory, doc->mem_id);
  {
    MemoryLock lock(levels[0]);
    lock.As<subref_rec>()->background_list = backgrounds;
  }
  text_block block = Block();
  SetMemorySize(block.subrefs, 0);  // detached from the text
  // Disposing the top level frees every nested level's id and the two background blocks, list and
  // picture, even though those sit under the document's id.
  lmDisposeSubRef(levels[0]);
  for (int32_t id : ids) {
    EXPECT_EQ(LiveBlocks(&memory, id), 0) << "id " << id;
  }
  EXPECT_EQ(LiveBlocks(&memory, doc->mem_id), docBlocks - 2);
}

TEST_F(SubrefRecordsTest, DeletingARangeHoldingTwoPlaceholdersFreesBothSubrefs) {
  struct Case {
    const char* name;
    select_pair range;
    std::u16string left;
    std::vector<size_t> kept;  // of the three subrefs, in text order
  };
  // In "a\abc\adefg\ah" the placeholders sit at 1, 4 and 9. Range 1 to 5 removes the first two,
  // range 3 to 10 removes the second and third, and range 5 to 8 removes only "def".
  const Case cases[] = {
      {"the first two", {1, 5}, u"adefg\ah", {2}},
      {"the last two, after the first", {3, 10}, u"a\abh", {0}},
      {"none", {5, 8}, u"a\abc\ag\ah", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied, relaid document so subrefs from earlier cases do not shift
    // offsets.
    const select_pair all{0, doc->text_size};
    lmDelete(ref, &all, 0);
    LayOut(u"abcdefgh");
    std::vector<memory_ref> subrefs{AddSubref(1, u"x"), AddSubref(4, u"y"), AddSubref(9, u"z")};
    // The nested subref is placed inside the middle one, so it should die exactly when the middle
    // one is deleted.
    lmUseSubRef(doc, subrefs[1], nullptr, nullptr);
    const memory_ref nested = AddSubref(0, u"n");
    lmUnuseSubRef(doc);
    ASSERT_EQ(CurrentText(), u"a\abc\adefg\ah");
    std::vector<int32_t> ids;
    for (memory_ref subref : subrefs) {
      ids.push_back(Record(subref).mem_id);
    }
    const int32_t nestedId = Record(nested).mem_id;
    lmDelete(ref, &c.range, 0);
    EXPECT_EQ(CurrentText(), c.left);
    std::vector<memory_ref> expected;
    for (size_t i = 0; i < subrefs.size(); ++i) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      EXPECT_EQ(LiveBlocks(&memory, ids[i]) > 0, kept) << "subref " << i;
      if (kept) {
        expected.push_back(subrefs[i]);
      }
    }
    EXPECT_EQ(Entries(Block()), expected);
    // Only the "none" case keeps the middle subref, so only there must the nested one survive.
    EXPECT_EQ(LiveBlocks(&memory, nestedId) > 0, c.kept.size() == 3);
  }
}

TEST_F(SubrefRecordsTest, DisposingADocumentWithNestedSubrefsLeavesNoBlockBehind) {
  const int32_t blocks = LiveBlocks(&memory);
  lm_ref second = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(second, 0u);
  // The second document takes the fixture's ref and doc for a while, so helpers like
  // BuildThreeLevels act on it.
  std::swap(second, ref);
  lorim_rec* const mine = doc;
  doc = static_cast<lorim_rec*>(UseMemory(ref));
  windows::testing::UseFixedFace(doc);
  const std::vector<memory_ref> levels = BuildThreeLevels();
  std::vector<int32_t> ids{doc->mem_id};
  // The nested levels are entered before disposal, so the document is disposed while working
  // inside them.
  EnterAll(levels);
  for (memory_ref level : levels) {
    ids.push_back(Record(level).mem_id);
  }
  // The document is unlocked before lmDispose.
  UnuseMemory(ref);
  lmDispose(ref);
  ref = second;
  doc = mine;
  // The total returns to its count before the second document was made, so nothing under its own
  // id or any level's id is left.
  EXPECT_EQ(LiveBlocks(&memory), blocks);
  for (int32_t id : ids) {
    EXPECT_EQ(LiveBlocks(&memory, id), 0) << "id " << id;
  }
}

TEST_F(SubrefRecordsTest, ABackgroundListCopiesItsPicturesUnderTheDocumentsId) {
  // A null list duplicates to 0, and disposing 0 is accepted.
  EXPECT_EQ(lmDuplicateBackgroundList(ref, 0), 0u);
  lmDisposeBackgroundList(0);
  const int32_t otherId = lmUniqueMemoryID(&memory);
  const memory_ref list = BackgroundList(otherId, {5, 6, 7, 8});
  const memory_ref copy = lmDuplicateBackgroundList(ref, list);
  ASSERT_NE(copy, 0u);
  // The copy goes under the document's id whatever id the source used.
  EXPECT_EQ(GetMemoryRefID(copy), doc->mem_id);
  lm_background_rec original;
  lm_background_rec copied;
  GetMemoryRecord(list, 0, &original);
  GetMemoryRecord(copy, 0, &copied);
  EXPECT_NE(copied.picture, original.picture);
  EXPECT_EQ(GetMemoryRefID(copied.picture), doc->mem_id);
  EXPECT_EQ(Bytes(copied.picture), Bytes(original.picture));
  EXPECT_EQ(copied.template_code, 9);
  EXPECT_EQ(copied.bounds.right, 4);
  const int32_t docBlocks = LiveBlocks(&memory, doc->mem_id);
  lmDisposeBackgroundList(copy);
  // Disposing the copy frees its list and picture under the document's id and leaves the source's
  // two blocks alone.
  EXPECT_EQ(LiveBlocks(&memory, doc->mem_id), docBlocks - 2);
  EXPECT_EQ(LiveBlocks(&memory, otherId), 2);
  lmDisposeBackgroundList(list);
  EXPECT_EQ(LiveBlocks(&memory, otherId), 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects
