// Copying subrefs: every alternative and nested subref under fresh memory
// ids, unique ids against the target, styles remapped between documents,
// and allocation failures at every step.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EngineHeap.h"
#include "SubrefTestSupport.h"
#include "faultsim/FaultSim.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects {
namespace {

using testing::LiveBlocks;

// Adds an optional second document to serve as a copy target, plus helpers that read a subref's
// first text block. Copies made by the tests are disposed inside each test; only the second
// document is left for TearDown.
class SubrefCopyTest : public testing::SubrefDocumentTest {
 protected:
  // MakeOther locks the second document through UseMemory, so it is unlocked before lmDispose, and
  // the base fixture is torn down only after that.
  void TearDown() override {
    if (other) {
      UnuseMemory(other);
      lmDispose(other);
    }
    SubrefDocumentTest::TearDown();
  }
  /// A second document on the default face, locked as otherDoc.
  void MakeOther() {
    other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    // Nothing below can run without the second document, so a zero handle ends the test here.
    ASSERT_NE(other, 0u);
    // otherDoc stays valid while the lock lasts, which is until TearDown.
    otherDoc = static_cast<lorim_rec*>(UseMemory(other));
  }
  // Copies the subref list of the block list's first block into a vector. When that list is empty,
  // no lock is taken and the vector is empty.
  static std::vector<memory_ref> Entries(memory_ref blocks) {
    text_block block;
    GetMemoryRecord(blocks, 0, &block);
    std::vector<memory_ref> entries(static_cast<size_t>(GetMemorySize(block.subrefs)));
    if (!entries.empty()) {
      MemoryLock lock(block.subrefs);
      std::copy_n(lock.As<memory_ref>(), entries.size(), entries.begin());
    }
    return entries;
  }
  // Reads the whole text of a record's first block, sized by that block's text memory rather than
  // by the record's text_size.
  static std::u16string TextOf(const subref_rec& record) {
    text_block block;
    GetMemoryRecord(record.text_blocks, 0, &block);
    std::u16string text(static_cast<size_t>(GetMemorySize(block.text)), u'\0');
    if (!text.empty()) {
      MemoryLock lock(block.text);
      std::copy_n(lock.As<char16_t>(), text.size(), text.begin());
    }
    return text;
  }
  /// Gives the subref a second alternative holding text.
  static void AddAlternative(memory_ref subref, const std::u16string& text) {
    // Grows the subref from one record to two. The UnuseMemory pairs with the append, the same way
    // the style-list appends in these tests are paired, before the lock below is taken.
    AppendMemory(subref, 1, 1);
    UnuseMemory(subref);
    MemoryLock lock(subref);
    // lmAllocateAlternate gets the whole record array and index 1. Only after that does record 1
    // have a first text block whose text can be filled.
    lmAllocateAlternate(lock.As<subref_rec>(), 1);
    subref_rec& record = lock.As<subref_rec>()[1];
    text_block block;
    GetMemoryRecord(record.text_blocks, 0, &block);
    // The text memory is sized before the lock so that the copy has room. For "alt" the size is 3.
    SetMemorySize(block.text, static_cast<int32_t>(text.size()));
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<char16_t>());
    }
    // block is a local copy filled by GetMemoryRecord, so its end and the record's text_size are
    // both set to the text length (3 for "alt"). The block is then written back to the list.
    block.end = static_cast<int32_t>(text.size());
    {
      MemoryLock blocks(record.text_blocks);
      *blocks.As<text_block>() = block;
    }
    record.text_size = block.end;
  }

  // Zero means MakeOther was never called, and TearDown skips the dispose in that case.
  lm_ref other = 0;
  lorim_rec* otherDoc = nullptr;
};

// Copies the outer one of three nested levels after giving it a second alternative. Every level
// must come out as a new block, and the source must still be enterable.
TEST_F(SubrefCopyTest, ACopyHoldsEveryAlternativeAndNestedSubrefUnderFreshIds) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  AddAlternative(levels[0], u"alt");
  const subref_rec source = Record(levels[0]);
  const memory_ref copy = lmDuplicateRef(doc, doc, levels[0], 0);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(memory.current_id, memory.id_counter);
  ASSERT_EQ(GetMemorySize(copy), 2);
  const subref_rec first = Record(copy, 0);
  const subref_rec second = Record(copy, 1);
  EXPECT_NE(first.mem_id, source.mem_id);
  // The copy's own block, and each list of both alternatives checked below, sit under the first
  // record's new mem_id. That is the id the dispose below is checked against.
  EXPECT_EQ(GetMemoryRefID(copy), first.mem_id);
  for (const subref_rec& record : {first, second}) {
    EXPECT_EQ(record.self, copy);
    EXPECT_EQ(record.mem_id, first.mem_id);
    EXPECT_EQ(record.parent, 0u);
    for (memory_ref list : {record.text_blocks, record.style_runs, record.par_runs, record.source_links,
                            record.target_links, record.char_locs.positions, record.char_locs.classes}) {
      EXPECT_EQ(GetMemoryRefID(list), first.mem_id);
    }
  }
  // The position list is a new block and is not shared with the source's.
  EXPECT_NE(first.char_locs.positions, source.char_locs.positions);
  EXPECT_EQ(TextOf(first), u"x\ay");
  EXPECT_EQ(TextOf(second), u"alt");
  // The document holds the source's unique id: the copy takes one new id
  // for all its alternatives.
  EXPECT_NE(first.unique_id, source.unique_id);
  EXPECT_EQ(second.unique_id, first.unique_id);

  // Each nested level is a new block whose parent is the copy one level up, checked here down to
  // the deepest.
  const std::vector<memory_ref> nested = Entries(first.text_blocks);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_NE(nested[0], levels[1]);
  EXPECT_EQ(Record(nested[0]).parent, copy);
  EXPECT_EQ(TextOf(Record(nested[0])), u"p\aq");
  const std::vector<memory_ref> deepest = Entries(Record(nested[0]).text_blocks);
  ASSERT_EQ(deepest.size(), 1u);
  EXPECT_NE(deepest[0], levels[2]);
  EXPECT_EQ(Record(deepest[0]).parent, nested[0]);
  EXPECT_EQ(TextOf(Record(deepest[0])), u"deep");

  // The ids are read before the dispose because the records go with it. No live block may remain
  // under any of the three ids afterwards.
  const int32_t ids[] = {first.mem_id, Record(nested[0]).mem_id, Record(deepest[0]).mem_id};
  lmDisposeSubRef(copy);
  for (int32_t id : ids) {
    EXPECT_EQ(LiveBlocks(&memory, id), 0) << "id " << id;
  }
  // The source is whole.
  EnterAll(levels);
  EXPECT_EQ(CurrentText(), u"deep");
}

// The first case runs before any holder exists, so the target lacks the id; the second case plants
// it. Either way, both alternatives of the copy share one unique id.
TEST_F(SubrefCopyTest, TheUniqueIdChangesOnlyWhenTheTargetHoldsIt) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  AddAlternative(levels[2], u"other");
  const int32_t unique = Record(levels[2]).unique_id;
  MakeOther();
  struct Case {
    const char* name;
    bool targetHoldsIt;
  };
  for (const Case& c :
       {Case{"a target without the id keeps it", false}, Case{"a target with it gives a new one", true}}) {
    SCOPED_TRACE(c.name);
    if (c.targetHoldsIt) {
      // A new subref inserted into the second document and given the source's unique id makes the
      // target hold that id.
      const memory_ref holder = lmNewSubRef(&memory);
      lmInsertSubRef(other, holder, 0, 0, 0, nullptr, 0, 0);
      MemoryLock lock(holder);
      lock.As<subref_rec>()->unique_id = unique;
    }
    const memory_ref copy = lmDuplicateRef(doc, otherDoc, levels[2], 0);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(Record(copy, 0).unique_id == unique, !c.targetHoldsIt);
    EXPECT_EQ(Record(copy, 1).unique_id, Record(copy, 0).unique_id);
    lmDisposeSubRef(copy);
  }
}

// Applies a named style to the middle level's text, then copies that level into the second
// document. The style, its sheet, its named style, its font and the paragraph runs must all
// resolve inside the target.
TEST_F(SubrefCopyTest, StylesSheetsNamedStylesAndFontsAreRemappedIntoTheTarget) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  // The middle level's text takes a named style whose sheet is bold in a
  // font the other document does not have.
  style_info bold = globals->default_style;
  bold.styles[LM_STYLE_BOLD] = 1;
  const font_info font = richtext::testing::CountedFont(u"Remap Face");
  const std::u16string name = u"Heading";
  std::vector<uint16_t> stored(name.begin(), name.end());
  stored.push_back(0);
  // The name is passed zero-terminated, which is why a 0 is pushed after its characters.
  const int32_t named = lmNewNamedStyle(ref, stored.data(), &bold, &font, nullptr);
  ASSERT_GT(named, 0);
  // The outer level and then the middle level are entered, so the selection below covers the
  // middle level's text; lmRestoreSubRefs leaves both.
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  lmUseSubRef(doc, levels[1], nullptr, nullptr);
  const select_pair all{0, doc->text_size};
  lmApplyNamedStyleIndex(ref, &all, named, 0);
  lmRestoreSubRefs(doc, 0);

  MakeOther();
  const memory_ref copy = lmDuplicateRef(doc, otherDoc, levels[1], 0);
  ASSERT_NE(copy, 0u);
  style_run run;
  GetMemoryRecord(Record(copy).style_runs, 0, &run);
  ASSERT_LT(run.index, GetMemorySize(otherDoc->style_list));
  style_info mapped;
  GetMemoryRecord(otherDoc->style_list, run.index, &mapped);
  EXPECT_EQ(mapped.styles[LM_STYLE_BOLD], 1);
  EXPECT_GE(mapped.use_count, 1);
  // The font joined the target's list.
  font_info mappedFont;
  GetMemoryRecord(otherDoc->font_list, mapped.font_index, &mappedFont);
  // The font name is stored with its length in the first element and the characters after it.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(mappedFont.name + 1), mappedFont.name[0]),
            u"Remap Face");
  // Its sheet and named style exist in the target.
  ASSERT_LT(mapped.style_sheet_id, 0);
  style_info sheet;
  EXPECT_EQ(lmGetStyle(other, static_cast<int16_t>(-mapped.style_sheet_id), &sheet), 1);
  EXPECT_EQ(sheet.styles[LM_STYLE_BOLD], 1);
  ASSERT_GT(mapped.named_style_index, 0);
  named_style record{};
  ASSERT_EQ(lmGetNamedStyle(other, mapped.named_style_index, &record), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.style_name)), name);
  // The paragraph runs point into the target's list, one use more.
  style_run parRun;
  GetMemoryRecord(Record(copy).par_runs, 0, &parRun);
  ASSERT_LT(parRun.index, GetMemorySize(otherDoc->par_list));
  par_info par;
  GetMemoryRecord(otherDoc->par_list, parRun.index, &par);
  EXPECT_GE(par.use_count, 3);
  // The nested copy was remapped as well.
  const std::vector<memory_ref> nested = Entries(Record(copy).text_blocks);
  ASSERT_EQ(nested.size(), 1u);
  GetMemoryRecord(Record(nested[0]).style_runs, 0, &run);
  EXPECT_LT(run.index, GetMemorySize(otherDoc->style_list));
  lmDisposeSubRef(copy);
}

// Fails allocations at every step of a copy, in two modes. After each attempt, no block may be
// left over, no chain may remain and the id must be back at the counter.
TEST_F(SubrefCopyTest, AFailedCopyLeavesNothingOfItAndTheSourceWhole) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  AddAlternative(levels[0], u"alt");
  {
    MemoryLock lock(levels[0]);
    // Gives the outer level a background list holding a picture, both under its mem id, so the
    // copy also has these blocks to allocate and free.
    memory_ref list =
        MemoryAllocClearID(&memory, sizeof(lm_background_rec), 1, 1, lock.As<subref_rec>()->mem_id);
    lock.As<subref_rec>()->background_list = list;
    MemoryLock records(list);
    records.As<lm_background_rec>()->picture =
        MemoryAllocClearID(&memory, 1, 40, 0, lock.As<subref_rec>()->mem_id);
  }
  // A first copy fills the engine's caches (the font cache) for good.
  lmDisposeSubRef(lmDuplicateRef(doc, doc, levels[0], 0));
  const int32_t blocks = LiveBlocks(&memory);
  const long before = EngineAllocationCount();
  lmDisposeSubRef(lmDuplicateRef(doc, doc, levels[0], 0));
  const long steps = EngineAllocationCount() - before;
  ASSERT_GT(steps, 20);
  ASSERT_EQ(LiveBlocks(&memory), blocks);
  // In one mode only the next allocation after `allowed` fails; in the other, every later
  // allocation fails. With allowed equal to steps, no allocation inside the copy fails.
  for (bool failAll : {false, true}) {
    for (long allowed = 0; allowed <= steps; ++allowed) {
      SCOPED_TRACE(::testing::Message()
                   << (failAll ? "failing all after " : "failing one after ") << allowed);
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      const memory_ref copy = lmDuplicateRef(doc, doc, levels[0], 0);
      faultsim::ClearFailures();
      EXPECT_EQ(memory.chain, nullptr);
      EXPECT_EQ(memory.current_id, memory.id_counter);
      // When every later allocation fails short of the last step, the copy must come back as zero.
      // A single failure is not required to fail the copy.
      if (failAll && allowed < steps) {
        EXPECT_EQ(copy, 0u);
      }
      // lmDisposeSubRef is called on every result, including a zero one, before the live block
      // count is compared.
      lmDisposeSubRef(copy);
      EXPECT_EQ(LiveBlocks(&memory), blocks);
    }
  }
  EnterAll(levels);
  EXPECT_EQ(CurrentText(), u"deep");
}

// Whenever a copy into the second document fails, the use counts of the target's style and
// paragraph records must be exactly as they were before the attempt.
TEST_F(SubrefCopyTest, AFailedCopyGivesBackTheUsesItTookInTheTarget) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  AddAlternative(levels[0], u"alt");
  MakeOther();
  auto uses = [&] {
    std::vector<int32_t> counts;
    for (const style_info& style : testing::Records<style_info>(otherDoc->style_list)) {
      counts.push_back(style.use_count);
    }
    // The separator keeps a count that moves from one list to the other from matching by accident.
    counts.push_back(-2);  // between the two lists
    for (const par_info& par : testing::Records<par_info>(otherDoc->par_list)) {
      counts.push_back(par.use_count);
    }
    return counts;
  };
  // A first copy makes the records the copies map to in the target.
  lmDisposeSubRef(lmDuplicateRef(doc, otherDoc, levels[0], 0));
  const long before = EngineAllocationCount();
  lmDisposeSubRef(lmDuplicateRef(doc, otherDoc, levels[0], 0));
  const long steps = EngineAllocationCount() - before;
  ASSERT_GT(steps, 20);
  std::vector<int32_t> expected = uses();
  int failures = 0;
  for (long allowed = 0; allowed <= steps; ++allowed) {
    SCOPED_TRACE(::testing::Message() << "failing all after " << allowed);
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    const memory_ref copy = lmDuplicateRef(doc, otherDoc, levels[0], 0);
    faultsim::ClearFailures();
    // A copy that succeeds is disposed, and the counts after that become the new baseline for
    // later failures.
    if (copy) {
      // A copy that was made holds its uses.
      lmDisposeSubRef(copy);
      expected = uses();
      continue;
    }
    ++failures;
    EXPECT_EQ(uses(), expected);
  }
  // More than 20 of the attempts must actually fail, or the loop would prove little.
  EXPECT_GT(failures, 20);
}

// Duplicates every subref named in a block list in place. An empty slot stays zero, and the copy
// in slot 1 gets the subref passed in as its parent.
TEST_F(SubrefCopyTest, DuplicatingAllSubrefsOfABlockListReplacesEachEntry) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  // A list of one block whose subref list names the outer level.
  memory_ref blocks = lmAllocateNewRef(&memory, sizeof(text_block), 1, 1, 1);
  text_block block{};
  // A list with two slots: slot 1 names the outer level, and slot 0 is left as zero.
  block.subrefs = lmAllocateNewRef(&memory, sizeof(memory_ref), 2, 1, 1);
  {
    MemoryLock lock(block.subrefs);
    lock.As<memory_ref>()[1] = levels[0];
  }
  {
    MemoryLock lock(blocks);
    *lock.As<text_block>() = block;
  }
  // levels[2] is passed as the parent for the copies, which the parent check below confirms.
  lmDuplicateAllSubRefs(doc, doc, blocks, levels[2]);
  memory_ref entries[2];
  // block still holds the same subref list, so reading it shows the entries were replaced in
  // place.
  GetMemoryRecord(block.subrefs, 0, &entries[0]);
  GetMemoryRecord(block.subrefs, 1, &entries[1]);
  EXPECT_EQ(entries[0], 0u);
  ASSERT_NE(entries[1], 0u);
  EXPECT_NE(entries[1], levels[0]);
  EXPECT_EQ(Record(entries[1]).parent, levels[2]);
  EXPECT_EQ(TextOf(Record(entries[1])), u"x\ay");
  // Disposing all the subrefs empties the list to size 0 but leaves the list itself, so it and the
  // block list are freed afterwards.
  lmDisposeAllSubRefs(blocks);
  EXPECT_EQ(GetMemorySize(block.subrefs), 0);
  DisposeMemory(block.subrefs);
  DisposeMemory(blocks);
}

}  // namespace
}  // namespace npoveq::richtext::objects
