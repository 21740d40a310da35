// Subrefs packed with their text block and read back: three nested levels
// with alternatives compare equal field by field, through a packer and
// through a whole saved document; older layouts read by their version
// gates; damaged data refused with nothing left attached or leaked; and
// subrefs copied with their text to another document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SubrefInt.h"
#include "SubrefTestSupport.h"
#include "richtext/objects/LorimObjects.h"
#include "support/KeyedStream.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;

// Helpers pack one block to bytes, read them back into a fresh block at a chosen file version,
// build a decorated three-level tree, and compare two trees field by field.
class SubrefPackingTest : public testing::SubrefDocumentTest {
 protected:
  // Leaves every entered level so the base fixture's teardown runs with the main text current.
  void TearDown() override {
    lmRestoreSubRefs(doc, 0);
    SubrefDocumentTest::TearDown();
  }

  /// The bytes fill packs.
  Bytes Pack(const std::function<void(packer_rec*)>& fill) {
    // A fresh memory block receives the packed bytes and is freed once they are copied out.
    memory_ref data = lmAllocateNewRef(&memory, 1, 0, 0, 0);
    packer_rec packer;
    lmSetupPacker(&packer, data, 0);
    fill(&packer);
    // Finishing appends the end code, as the three bytes of the edge test show.
    lmFinishPack(&packer);
    Bytes out = testing::BytesOf(data);
    DisposeMemory(data);
    return out;
  }
  // Packs a copy of block 0; withText chooses whether the block's characters go in too.
  Bytes PackFirstBlock(memory_ref blocks, bool withText = true) {
    text_block block;
    GetMemoryRecord(blocks, 0, &block);
    return Pack([&](packer_rec* p) { lmPackTextBlock(p, &block, withText ? 1 : 0, 0); });
  }
  /// Reads a packed block into a fresh block of the document (the file
  /// version given), its text made 16-bit; the failure code.
  int16_t Unpack(const Bytes& bytes, text_block* block, int32_t version = LM_FILE_VERSION,
                 int16_t withText = 1) {
    *block = text_block{};
    // Reading gates fields on doc->version, so the version is set for the read and put back after
    // it.
    const int32_t saved = doc->version;
    doc->version = version;
    const int16_t code = testing::UnpackWith(&memory, bytes, [&](packer_rec* p) {
      lmUnpackTextBlock(doc, p, block, withText, nullptr);
      // Text is converted to 16-bit only when it was read.
      if (withText) {
        lmBlockToUnicode(doc, block);
      }
    });
    doc->version = saved;
    return code;
  }
  // Disposes of each subref in the list before the list itself, then empties the block so a second
  // call finds nothing.
  static void DisposeBlock(text_block* block) {
    for (memory_ref subref : SubrefEntries(*block)) {
      lmDisposeSubRef(subref);
    }
    DisposeNonNilMemory(block->subrefs);
    DisposeNonNilMemory(block->text);
    DisposeNonNilMemory(block->lines);
    *block = text_block{};
  }

  /// Gives every packed field of every alternative a distinct value.
  static void Decorate(memory_ref subref, int32_t seed) {
    MemoryLock lock(subref);
    // Each record of the subref is an alternative; every one is decorated.
    for (int32_t k = 0; k < GetMemorySize(subref); ++k) {
      subref_rec& r = lock.As<subref_rec>()[k];
      // seed 2 and alternative 1 give v 210, so doc_flags 211, empty_width 212, forced_width -213
      // and so on, distinct across levels and alternatives.
      const int32_t v = seed * 100 + k * 10;
      r.doc_flags = static_cast<uint32_t>(v + 1);
      r.empty_width = v + 2;
      r.forced_width = -(v + 3);
      // ExpectSameTree expects the valid-bounds bit gone after reading, and 0x100 kept.
      r.flags |= 0x100u | SUBREF_BOUNDS_VALID;
      r.ascent = static_cast<int16_t>(v + 4);
      r.descent = static_cast<int16_t>(-(v + 5));
      r.left_inset = 1;
      r.right_inset = 2;
      r.top_inset = 3;
      r.bottom_inset = 4;
      r.alignment = v + 6;
      r.template_word_1 = v + 7;
      r.template_word_2 = -(v + 8);
      r.template_code = static_cast<int16_t>(-60 + seed);
      r.fence_code = 0x28 + seed;
      // Bytes 0..4 spell "sym-" and the seed digit and byte 7 is 0xFF; bytes 5 and 6 keep what
      // they held.
      std::memcpy(r.symbol_id, "sym-", 4);
      r.symbol_id[4] = static_cast<uint8_t>('0' + seed);
      r.symbol_id[7] = 0xFF;
      r.template_word_3 = static_cast<int16_t>(v + 9);
      r.template_word_4 = static_cast<int16_t>(-(v + 10));
      r.template_word_5 = v + 11;
      r.raise = static_cast<int16_t>(seed);
      r.lower = static_cast<int16_t>(-seed);
    }
  }

  static std::u16string TextOfRecord(const subref_rec& r) { return TextOfBlocks(r.text_blocks); }
  /// Gives record 0's character runs and insertion style the index, and
  /// its paragraph runs the paragraph index.
  static void SetStyleIndexes(memory_ref subref, uint16_t index, uint16_t paragraph = 0) {
    MemoryLock lock(subref);
    subref_rec& r = *lock.As<subref_rec>();
    r.insert_style = index;
    MemoryLock runs(r.style_runs);
    // Every run is changed, the sentinel included.
    for (int32_t i = 0; i < GetMemorySize(r.style_runs); ++i) runs.As<style_run>()[i].index = index;
    MemoryLock pars(r.par_runs);
    for (int32_t i = 0; i < GetMemorySize(r.par_runs); ++i) pars.As<style_run>()[i].index = paragraph;
  }
  /// A new document read from the whole document saved; 0 when the read
  /// fails. The caller disposes of it.
  lm_ref ReadBack() {
    const Bytes bytes = testing::SaveDocument(ref, testing::StandardKeys(), true).bytes;
    lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    if (!target) return 0;
    memory_ref block = testing::BlockOf(&memory, bytes);
    int32_t position = 0;
    const int16_t code = lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, block);
    DisposeMemory(block);
    // On a failed read the new document is disposed of, so a 0 result leaves nothing to free.
    if (code != 0) {
      lmDispose(target);
      return 0;
    }
    return target;
  }
  // Each run as its (offset, style index) pair, in list order.
  static std::vector<std::pair<int32_t, int>> Runs(memory_ref runs) {
    std::vector<std::pair<int32_t, int>> out;
    for (int32_t i = 0; i < GetMemorySize(runs); ++i) {
      style_run run;
      GetMemoryRecord(runs, i, &run);
      out.emplace_back(run.offset, run.index);
    }
    return out;
  }
  // The subrefs of every text block of the record, in block and list order.
  static std::vector<memory_ref> Children(const subref_rec& r) {
    std::vector<memory_ref> out;
    for (int32_t i = 0; i < GetMemorySize(r.text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(r.text_blocks, i, &block);
      for (memory_ref child : SubrefEntries(block)) {
        out.push_back(child);
      }
    }
    return out;
  }

  /// Compares the written subref a with the read one b, field by field,
  /// their nested subrefs too; b's parent must be parent.
  void ExpectSameTree(memory_ref a, memory_ref b, memory_ref parent, int depth = 0) {
    ASSERT_NE(b, 0u);
    ASSERT_EQ(GetMemorySize(a), GetMemorySize(b));
    // Only the first record's unique id is checked.
    EXPECT_NE(Record(b).unique_id, 0);
    for (int32_t k = 0; k < GetMemorySize(a); ++k) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " alternative " + std::to_string(k));
      const subref_rec x = Record(a, k);
      const subref_rec y = Record(b, k);
      EXPECT_EQ(x.text_size, y.text_size);
      EXPECT_EQ(x.insert_style, y.insert_style);
      EXPECT_EQ(x.doc_flags, y.doc_flags);
      EXPECT_EQ(x.empty_width, y.empty_width);
      EXPECT_EQ(x.forced_width, y.forced_width);
      EXPECT_EQ(x.parent_offset, y.parent_offset);
      // Read subrefs carry SUBREF_FROM_FILE and never SUBREF_BOUNDS_VALID, whatever was written,
      // so bounds are not compared.
      EXPECT_EQ((x.flags | SUBREF_FROM_FILE) & ~SUBREF_BOUNDS_VALID, y.flags);
      EXPECT_EQ(x.ascent, y.ascent);
      EXPECT_EQ(x.descent, y.descent);
      EXPECT_EQ(x.left_inset, y.left_inset);
      EXPECT_EQ(x.right_inset, y.right_inset);
      EXPECT_EQ(x.top_inset, y.top_inset);
      EXPECT_EQ(x.bottom_inset, y.bottom_inset);
      EXPECT_EQ(x.alignment, y.alignment);
      EXPECT_EQ(x.template_word_1, y.template_word_1);
      EXPECT_EQ(x.template_word_2, y.template_word_2);
      EXPECT_EQ(x.template_code, y.template_code);
      EXPECT_EQ(x.fence_code, y.fence_code);
      EXPECT_EQ(std::memcmp(x.symbol_id, y.symbol_id, 8), 0);
      EXPECT_EQ(x.template_word_3, y.template_word_3);
      EXPECT_EQ(x.template_word_4, y.template_word_4);
      EXPECT_EQ(x.template_word_5, y.template_word_5);
      EXPECT_EQ(x.current_alt, y.current_alt);
      EXPECT_EQ(x.raise, y.raise);
      EXPECT_EQ(x.lower, y.lower);
      EXPECT_EQ(y.parent, parent);
      // The runs, but for the sentinel, which reading puts 2 past the text.
      for (auto [xr, yr] : {std::pair{x.style_runs, y.style_runs}, std::pair{x.par_runs, y.par_runs}}) {
        auto xs = Runs(xr);
        auto ys = Runs(yr);
        ASSERT_FALSE(ys.empty());
        // With a text of 4 characters the read sentinel stands at 6; the written sentinel's offset
        // is set to it so only the other runs are compared.
        EXPECT_EQ(ys.back().first, y.text_size + 2);
        xs.back().first = ys.back().first;
        EXPECT_EQ(xs, ys);
      }
      EXPECT_EQ(TextOfRecord(x), TextOfRecord(y));
      EXPECT_EQ(GetMemorySize(x.text_blocks), GetMemorySize(y.text_blocks));
      // A missing background list compares equal to an empty one; pictures are compared by their
      // bytes.
      const std::vector<lm_background_rec> xb = x.background_list
                                                    ? testing::Records<lm_background_rec>(x.background_list)
                                                    : std::vector<lm_background_rec>{};
      const std::vector<lm_background_rec> yb = y.background_list
                                                    ? testing::Records<lm_background_rec>(y.background_list)
                                                    : std::vector<lm_background_rec>{};
      ASSERT_EQ(xb.size(), yb.size());
      for (size_t i = 0; i < xb.size(); ++i) {
        EXPECT_EQ(xb[i].template_code, yb[i].template_code);
        EXPECT_EQ(xb[i].bounds.right, yb[i].bounds.right);
        EXPECT_EQ(testing::BytesOf(xb[i].picture), testing::BytesOf(yb[i].picture));
      }
      // Children are matched by position, then compared recursively.
      const std::vector<memory_ref> xc = Children(x);
      const std::vector<memory_ref> yc = Children(y);
      ASSERT_EQ(xc.size(), yc.size());
      for (size_t i = 0; i < xc.size(); ++i) {
        ExpectSameTree(xc[i], yc[i], b, depth + 1);
      }
    }
  }

  /// Three levels; the middle one has a second alternative holding its own
  /// template, the outer one a background picture.
  std::vector<memory_ref> BuildDecoratedLevels() {
    std::vector<memory_ref> levels = BuildThreeLevels();
    const std::u16string other = u"alt";
    // Adds a second alternative holding "alt" to the middle level; the first test checks two
    // records afterwards.
    lmSetSubRefText(ref, levels[1], 1, reinterpret_cast<const uint16_t*>(other.data()),
                    static_cast<int16_t>(other.size()), 0, 0);
    // Entering the outer and middle levels makes AddSubref place extra at offset 0 of the middle
    // level's current text.
    EnterAll({levels[0], levels[1]});
    extra = AddSubref(0, u"e");
    // Leaves every level before decorating, which works on the records directly.
    lmRestoreSubRefs(doc, 0);
    for (size_t i = 0; i < levels.size(); ++i) {
      Decorate(levels[i], static_cast<int32_t>(i + 1));
    }
    Decorate(extra, 7);
    {
      MemoryLock lock(levels[0]);
      subref_rec& r = *lock.As<subref_rec>();
      // The background list and its picture take the subref's memory id.
      r.background_list = MemoryAllocClearID(&memory, sizeof(lm_background_rec), 1, 0, r.mem_id);
      lm_background_rec picture{};
      picture.template_code = 9;
      picture.bounds = rectangle{1, 2, 30, 40};
      picture.picture = MemoryAllocClearID(&memory, 1, 5, 0, r.mem_id);
      {
        MemoryLock bytes(picture.picture);
        std::memcpy(bytes.As<uint8_t>(), "pict!", 5);
      }
      MemoryLock list(r.background_list);
      *list.As<lm_background_rec>() = picture;
    }
    return levels;
  }

  // The subref nested inside the middle level by BuildDecoratedLevels, decorated with seed 7.
  memory_ref extra = 0;
};

TEST_F(SubrefPackingTest, ThreeNestedLevelsWithAlternativesReadBackFieldByField) {
  const std::vector<memory_ref> levels = BuildDecoratedLevels();
  ASSERT_EQ(GetMemorySize(levels[1]), 2);
  // Packs the main text's first block with its text and subrefs.
  const Bytes bytes = PackFirstBlock(doc->text_blocks);
  text_block read;
  ASSERT_EQ(Unpack(bytes, &read), 0);
  ASSERT_EQ(GetMemorySize(read.subrefs), 1);
  EXPECT_EQ(read.end - read.begin, doc->text_size);
  // The top-level subref read must have no parent.
  ExpectSameTree(levels[0], SubrefEntries(read)[0], 0);
  // The blocks of the read subrefs are marked for layout.
  text_block inner;
  GetMemoryRecord(Record(SubrefEntries(read)[0]).text_blocks, 0, &inner);
  EXPECT_TRUE(inner.flags & 1);
  DisposeBlock(&read);
}

TEST_F(SubrefPackingTest, AWholeDocumentWithSubrefsReadsBackEqual) {
  const std::vector<memory_ref> levels = BuildDecoratedLevels();
  const Bytes bytes = testing::SaveDocument(ref, testing::StandardKeys(), true).bytes;
  lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(target, 0u);
  memory_ref block = testing::BlockOf(&memory, bytes);
  int32_t position = 0;
  // Reads from the start of the saved bytes; 0 means success.
  EXPECT_EQ(lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, block), 0);
  DisposeMemory(block);
  {
    MemoryLock lock(target);
    lorim_rec* read = lock.As<lorim_rec>();
    text_block first;
    GetMemoryRecord(read->text_blocks, 0, &first);
    ASSERT_EQ(SubrefEntries(first).size(), 1u);
    ExpectSameTree(levels[0], SubrefEntries(first)[0], 0);
  }
  lmDispose(target);
}

// A whole document's subrefs come with its text, before the style and
// paragraph lists their runs name: subrefs whose texts carry a style of the
// list keep it, nested ones too, and indexes past the lists become 0 once
// the lists are in.
TEST_F(SubrefPackingTest, AWholeDocumentsSubrefsKeepTheirStylesAndLoseIndexesPastTheLists) {
  // written is the style index put into both levels' runs and insertion style, read what must come
  // back.
  struct Case {
    const char* name;
    uint16_t written;
    uint16_t read;
    uint16_t paragraphWritten;  // the one paragraph format is index 0
  };
  // A valid index 1 survives; 9000 is past both lists, and every paragraph index reads back as 0.
  const Case cases[] = {
      {"a style of the list", 1, 1, 0},
      {"an index past the list", 9000, 0, 9000},
  };
  LayOut(u"ab");
  const std::vector<memory_ref> levels = AddTwoLevels(1, u"xy", u"pq");
  // Index 1 is a bold style, which the main text uses too.
  style_info mask{};
  const style_info bold = testing::BoldChange(&mask);
  const select_pair first{0, 1};
  // Making the first character bold adds a second style, so index 1 becomes valid.
  lmSetStyleInfo(ref, &first, &bold, &mask, 0);
  ASSERT_EQ(GetMemorySize(doc->style_list), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both levels get the case's indexes before each save.
    for (memory_ref level : levels) SetStyleIndexes(level, c.written, c.paragraphWritten);
    const lm_ref target = ReadBack();
    ASSERT_NE(target, 0u);
    {
      MemoryLock lock(target);
      lorim_rec* read = lock.As<lorim_rec>();
      EXPECT_EQ(GetMemorySize(read->style_list), 2);
      text_block main;
      GetMemoryRecord(read->text_blocks, 0, &main);
      ASSERT_EQ(SubrefEntries(main).size(), 1u);
      const subref_rec outer = Record(SubrefEntries(main)[0]);
      ASSERT_EQ(Children(outer).size(), 1u);
      for (const subref_rec& r : {outer, Record(Children(outer)[0])}) {
        EXPECT_EQ(r.insert_style, c.read);
        for (auto [offset, index] : Runs(r.style_runs)) EXPECT_EQ(index, c.read) << "run at " << offset;
        for (auto [offset, index] : Runs(r.par_runs)) EXPECT_EQ(index, 0) << "paragraph run at " << offset;
      }
    }
    lmDispose(target);
  }
}

// The check reaches the deepest subref a document may hold.
TEST_F(SubrefPackingTest, AnIndexPastTheListsIsMendedInTheDeepestSubrefToo) {
  LayOut(u"ab");
  memory_ref deepest = AddSubref(1, u"z");
  // The first AddSubref makes depth 1 and each pass adds one level inside the last, so
  // LM_MAX_SUBREF_DEPTH levels exist when the loop ends.
  for (int32_t depth = 1; depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    lmUseSubRef(doc, deepest, nullptr, nullptr);
    deepest = AddSubref(0, u"z");
  }
  lmRestoreSubRefs(doc, 0);
  // Only the deepest level gets an index past the lists.
  SetStyleIndexes(deepest, 9000);
  const lm_ref target = ReadBack();
  ASSERT_NE(target, 0u);
  {
    MemoryLock lock(target);
    text_block main;
    GetMemoryRecord(lock.As<lorim_rec>()->text_blocks, 0, &main);
    ASSERT_EQ(SubrefEntries(main).size(), 1u);
    subref_rec level = Record(SubrefEntries(main)[0]);
    // Walks down LM_MAX_SUBREF_DEPTH - 1 children to reach the deepest level.
    for (int32_t depth = 1; depth < LM_MAX_SUBREF_DEPTH; ++depth) {
      ASSERT_EQ(Children(level).size(), 1u) << "at depth " << depth;
      level = Record(Children(level)[0]);
    }
    EXPECT_EQ(level.insert_style, 0);
    for (auto [offset, index] : Runs(level.style_runs)) EXPECT_EQ(index, 0) << "run at " << offset;
  }
  lmDispose(target);
}

TEST_F(SubrefPackingTest, TheEdgesOfTheSubrefData) {
  // A block without subrefs packs the single number 0.
  LayOut(u"abc");
  {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    const Bytes bytes = Pack([&](packer_rec* p) { lmPackSubRefs(p, &block); });
    // A long-number tag, the character '0', and the end code.
    EXPECT_EQ(bytes, (Bytes{LM_PACK_LONG, '0', LM_PACK_END}));
  }
  // An alternative without a background list or links reads back without
  // a list.
  const memory_ref plain = AddSubref(1, u"p");
  {
    const Bytes bytes = PackFirstBlock(doc->text_blocks);
    text_block read{};
    ASSERT_EQ(Unpack(bytes, &read), 0);
    const subref_rec r = Record(SubrefEntries(read).at(0));
    EXPECT_EQ(r.background_list, 0u);
    // The source link list holds only its sentinel, at text_size + 2.
    EXPECT_EQ(testing::Records<lm_hyperlink>(r.source_links).size(), 1u) << "the sentinel only";
    EXPECT_EQ(testing::Records<lm_hyperlink>(r.source_links)[0].start, r.text_size + 2);
    DisposeBlock(&read);
  }
  (void)plain;
}

// Packs three subrefs for a block that claims one character, followed by a marker number, to show
// the reader consumes all the subref data yet keeps one.
TEST_F(SubrefPackingTest, SubrefsBeyondTheBlocksCharactersAreReadAndDropped) {
  LayOut(u"ab");
  AddSubref(0, u"one");
  AddSubref(0, u"two");
  AddSubref(0, u"three");
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  // The block says it holds one character: one subref is kept.
  block.end = block.begin + 1;
  const Bytes bytes = Pack([&](packer_rec* p) {
    lmPackTextBlock(p, &block, 0, 0);
    // The marker is read back after the block to prove the reader stood at the end of the subref
    // data.
    lmPackNum(p, LM_PACK_LONG, 4242);
  });
  // Live memory blocks are counted before reading so dropped subrefs can be shown freed.
  const int32_t live = testing::LiveBlocks(&memory);
  text_block read{};
  int32_t after = 0;
  const int32_t saved = doc->version;
  EXPECT_EQ(testing::UnpackWith(&memory, bytes,
                                [&](packer_rec* p) {
                                  lmUnpackTextBlock(doc, p, &read, 0, nullptr);
                                  after = lmUnpackNum(p);
                                }),
            0);
  doc->version = saved;
  EXPECT_EQ(after, 4242) << "every subref was read";
  ASSERT_EQ(SubrefEntries(read).size(), 1u);
  // Each AddSubref at offset 0 goes before the earlier ones, so the first entry is the last added,
  // "three", of 5 characters.
  EXPECT_EQ(Record(SubrefEntries(read)[0]).text_size, 5) << "the first in the list";
  DisposeBlock(&read);
  EXPECT_EQ(testing::LiveBlocks(&memory), live) << "the dropped ones are freed";
}

// A writer of older layouts, for what the reader must still take.
struct OldAlternative {
  // The alternative's own characters, after the child placeholders.
  std::u16string text;
  int32_t templateCode = 0;
  rectangle bounds{};
  std::vector<OldAlternative> children;  // placeholders at the text's start
};

void PackOld(packer_rec* p, int32_t version, const OldAlternative& alt);

/// A text block's own fields for a block of the characters from 0, without
/// lines or bounds.
void PackBlockFields(packer_rec* p, int32_t characters) {
  const text_block block{};
  for (int i = 0; i < 8; ++i) {
    lmPackNum(p, i == 2 || i == 4 || i == 6 ? LM_PACK_SHORT : LM_PACK_LONG, i == 1 ? characters : 0);
  }
  lmPackRect(p, &block.bounds);
  lmPackLineRecord(p, &block.last_line);
}

// The count of subrefs, then for each a count of one alternative followed by that alternative.
void PackOldSubrefs(packer_rec* p, int32_t version, const std::vector<OldAlternative>& subrefs) {
  lmPackNum(p, LM_PACK_LONG, static_cast<int32_t>(subrefs.size()));
  for (const OldAlternative& s : subrefs) {
    lmPackNum(p, LM_PACK_LONG, 1);
    PackOld(p, version, s);
  }
}

// Writes one alternative's fields in the order the reader expects for version, then its text block
// and its children.
void PackOld(packer_rec* p, int32_t version, const OldAlternative& alt) {
  auto L = [&](int32_t v) { lmPackNum(p, LM_PACK_LONG, v); };
  auto S = [&](int32_t v) { lmPackNum(p, LM_PACK_SHORT, v); };
  // One placeholder per child, then the text: one child and "out" gives "\7out", size 4.
  std::u16string text(alt.children.size(), u'\7');
  text += alt.text;
  const auto size = static_cast<int32_t>(text.size());
  L(size);
  // Layouts before 0x40002 carry an extra long here and, below, the bounds, which the version test
  // expects read only for them.
  if (version < 0x40002) {
    L(777);
  }
  S(0);
  L(1);
  if (version < 0x40002) {
    lmPackRect(p, &alt.bounds);
  }
  for (int i = 0; i < 4; ++i) {
    L(0);  // empty and forced width, parent offset, flags
  }
  for (int i = 0; i < 6; ++i) {
    S(0);
  }
  L(0);
  L(0);
  L(0);
  S(alt.templateCode);
  L(0);
  lmPackBytes(p, "ABCDEFGH", 8);
  S(0);
  S(0);
  L(0);
  L(0);
  // From 0x20000 on, two shorts follow; the version test expects raise 2 from them.
  if (version >= 0x20000) {
    S(2);
    S(3);
  }
  // Style runs, then paragraph runs: two runs each, (0, 0) and the sentinel at size + 2.
  for (int lists = 0; lists < 2; ++lists) {
    L(2);
    L(0);
    S(0);
    L(size + 2);
    S(0);
  }
  if (version < 0x40002) {
    L(1);
    L(0);
    L(0);
  }
  // Each later layout adds fields that only its versions carry, so each case's bytes match what
  // the reader expects.
  if (version >= 0x20004) {
    L(0);
    L(0);
  }
  if (version >= 0x30003) {
    L(0);
  }
  if (version >= 0x30009) {
    L(1);
  }
  // The text block with its text and subrefs.
  PackBlockFields(p, size);
  // Text bytes are written only for a nonempty text, two bytes per character.
  if (size > 0) {
    lmPackUnicodeBytes(p, reinterpret_cast<const uint16_t*>(text.data()), size * 2, 0);
  }
  PackOldSubrefs(p, version, alt.children);
}

/// The packed bytes fill writes, without the end code.
Bytes PackedItems(lmm_globals* memory, const std::function<void(packer_rec*)>& fill) {
  memory_ref data = lmAllocateNewRef(memory, 1, 0, 0, 0);
  packer_rec p;
  lmSetupPacker(&p, data, 0);
  fill(&p);
  lmFinishPack(&p);
  Bytes out = testing::BytesOf(data);
  DisposeMemory(data);
  // Drops the end code so the items can be joined into a longer stream.
  out.pop_back();
  return out;
}

/// A keyed document of one block whose text is count placeholders, each
/// with a subref of one empty alternative. One subref's items are packed
/// once and repeated: each begins with a number in full (its count of
/// alternatives, 1, after the 0 that ends the one before).
Bytes ManySubrefsDocument(lmm_globals* memory, int32_t count) {
  // The block fields for count characters, then the count of subrefs.
  Bytes blocks = PackedItems(memory, [&](packer_rec* p) {
    PackBlockFields(p, count);
    lmPackNum(p, LM_PACK_LONG, count);
  });
  const Bytes marker = PackedItems(memory, [](packer_rec* p) { lmPackNum(p, LM_PACK_LONG, 0); });
  // Packing a 0 first gives the 1 the bytes it has after the 0 that ends the subref before it; the
  // 0's bytes, equal to marker, are cut off below.
  Bytes one = PackedItems(memory, [](packer_rec* p) {
    lmPackNum(p, LM_PACK_LONG, 0);
    lmPackNum(p, LM_PACK_LONG, 1);
    PackOld(p, LM_FILE_VERSION, OldAlternative{});
  });
  one.erase(one.begin(), one.begin() + static_cast<ptrdiff_t>(marker.size()));
  blocks.reserve(blocks.size() + one.size() * static_cast<size_t>(count) + 1);
  for (int32_t i = 0; i < count; ++i) {
    blocks.insert(blocks.end(), one.begin(), one.end());
  }
  // One end code after all the copies.
  blocks.push_back(LM_PACK_END);
  // A signature, the text block record, a text record of count placeholder bytes (7), and the
  // terminator.
  return testing::KeyedStream()
      .Signature()
      .Record(LM_TEXT_BLOCKS_KEY, 1, blocks)
      .Record(LM_BLOCK_TEXT_KEY, 0, testing::Items().Bytes(Bytes(static_cast<size_t>(count), 7)).End())
      .Terminator()
      .bytes;
}

TEST_F(SubrefPackingTest, AFileOfAHundredThousandSubrefsReadsInOrdinaryTime) {
  // Each count is checked against what the record still holds; that check
  // costs the same wherever the reader stands, or a long record of small
  // subrefs takes time by the square of their number.
  constexpr int32_t kSubrefs = 100000;
  const Bytes bytes = ManySubrefsDocument(&memory, kSubrefs);
  lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(target, 0u);
  memory_ref block = testing::BlockOf(&memory, bytes);
  int32_t position = 0;
  EXPECT_EQ(lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, block), 0);
  DisposeMemory(block);
  {
    MemoryLock lock(target);
    const lorim_rec* read = lock.As<lorim_rec>();
    // Every character is a placeholder, so the text is kSubrefs long.
    EXPECT_EQ(read->text_size, kSubrefs);
    int32_t subrefs = 0;
    // Subrefs are counted over every block of the read text.
    for (const text_block& b : testing::Records<text_block>(read->text_blocks)) {
      subrefs += static_cast<int32_t>(SubrefEntries(b).size());
    }
    EXPECT_EQ(subrefs, kSubrefs);
  }
  lmDispose(target);
}

TEST_F(SubrefPackingTest, OlderFilesReadByTheirVersionGates) {
  LayOut(u"ab");
  struct Case {
    const char* name;
    int32_t version;
    int16_t raise;
    bool boundsRead;
  };
  // boundsRead holds for layouts before 0x40002; raise is 0 only before 0x20000.
  const Case cases[] = {
      {"before raise and lower", 0x1FFFF, 0, true},
      {"before the link lists", 0x20003, 2, true},
      {"one text block per alternative", 0x30008, 2, true},
      {"the current layout", LM_FILE_VERSION, 2, false},
  };
  // One placeholder for the outer subref, then "x".
  const std::u16string main = u"\7x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OldAlternative inner{u"in", 5, rectangle{1, 2, 3, 4}, {}};
    OldAlternative outer{u"out", 4, rectangle{5, 6, 7, 8}, {inner}};
    const Bytes bytes = Pack([&](packer_rec* p) {
      PackBlockFields(p, 2);
      // Two 16-bit characters are 4 bytes.
      lmPackUnicodeBytes(p, reinterpret_cast<const uint16_t*>(main.data()), 4, 0);
      PackOldSubrefs(p, c.version, {outer});
      lmPackNum(p, LM_PACK_LONG, 4242);
    });
    text_block read{};
    int32_t after = 0;
    const int32_t saved = doc->version;
    // The reader gates fields on the document's version.
    doc->version = c.version;
    ASSERT_EQ(testing::UnpackWith(&memory, bytes,
                                  [&](packer_rec* p) {
                                    lmUnpackTextBlock(doc, p, &read, 1, nullptr);
                                    lmBlockToUnicode(doc, &read);
                                    after = lmUnpackNum(p);
                                  }),
              0);
    doc->version = saved;
    EXPECT_EQ(after, 4242) << "the data is read to its end";
    ASSERT_EQ(SubrefEntries(read).size(), 1u);
    const memory_ref o = SubrefEntries(read)[0];
    const subref_rec r = Record(o);
    EXPECT_EQ(TextOfRecord(r), u"\7out");
    EXPECT_EQ(r.template_code, 4);
    EXPECT_EQ(r.raise, c.raise);
    // The current layout carries no bounds, so right reads as 0.
    EXPECT_EQ(r.bounds.right, c.boundsRead ? 8 : 0);
    EXPECT_EQ(GetMemorySize(r.text_blocks), 1);
    ASSERT_EQ(Children(r).size(), 1u);
    const subref_rec i = Record(Children(r)[0]);
    EXPECT_EQ(TextOfRecord(i), u"in");
    EXPECT_EQ(i.template_code, 5);
    EXPECT_EQ(i.parent, o);
    EXPECT_EQ(std::memcmp(i.symbol_id, "ABCDEFGH", 8), 0);
    DisposeBlock(&read);
  }
}

TEST_F(SubrefPackingTest, DamagedSubrefDataIsRefusedWithNothingLeftBehind) {
  const std::vector<memory_ref> levels = BuildDecoratedLevels();
  const Bytes whole = PackFirstBlock(doc->text_blocks);
  const int32_t live = testing::LiveBlocks(&memory);
  // Every cut of the data: refused or read, never a crash, never a leak,
  // never a subref half read.
  for (size_t cut = whole.size() / 3; cut + 1 < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    bytes.push_back(LM_PACK_END);
    text_block read{};
    const int16_t code = Unpack(bytes, &read);
    if (code != 0) {
      EXPECT_EQ(code, LM_ERR_BAD_FILE);
      EXPECT_EQ(read.subrefs ? GetMemorySize(read.subrefs) : 0, 0);
    }
    // The block is disposed of whatever the result, and the live count must match the one before
    // reading.
    DisposeBlock(&read);
    EXPECT_EQ(testing::LiveBlocks(&memory), live);
  }
  // Counts larger than the data.
  struct Case {
    const char* name;
    std::function<void(packer_rec*)> tail;
  };
  // Counts that the remaining data cannot hold: a huge one, a negative one, and 100000
  // alternatives for one subref.
  const Case cases[] = {
      {"subrefs", [](packer_rec* p) { lmPackNum(p, LM_PACK_LONG, 0x7FFFFFFF); }},
      {"negative subrefs", [](packer_rec* p) { lmPackNum(p, LM_PACK_LONG, -1); }},
      {"alternatives",
       [](packer_rec* p) {
         lmPackNum(p, LM_PACK_LONG, 1);
         lmPackNum(p, LM_PACK_LONG, 100000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Pack([&](packer_rec* p) {
      // The block's fields, then the damaged subref data.
      PackBlockFields(p, 1);
      c.tail(p);
    });
    text_block read{};
    // The block fields claim one character but no text is packed, so the block is read without
    // text.
    EXPECT_EQ(Unpack(bytes, &read, LM_FILE_VERSION, 0), LM_ERR_BAD_FILE);
    EXPECT_EQ(read.subrefs ? GetMemorySize(read.subrefs) : 0, 0);
    DisposeBlock(&read);
    EXPECT_EQ(testing::LiveBlocks(&memory), live);
  }
  (void)levels;
}

TEST_F(SubrefPackingTest, NestingBeyondTheCapIsRefused) {
  struct Case {
    int32_t depth;
    int16_t code;
  };
  const Case cases[] = {{LM_MAX_SUBREF_DEPTH, 0}, {LM_MAX_SUBREF_DEPTH + 1, LM_ERR_BAD_FILE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The innermost level holds "z"; each wrap adds an empty level whose only content is the
    // placeholder of the one before.
    OldAlternative chain{u"z", 0, {}, {}};
    for (int32_t i = 1; i < c.depth; ++i) {
      chain = OldAlternative{u"", 0, {}, {chain}};
    }
    const Bytes bytes = Pack([&](packer_rec* p) {
      PackBlockFields(p, 1);
      PackOldSubrefs(p, LM_FILE_VERSION, {chain});
    });
    const int32_t live = testing::LiveBlocks(&memory);
    text_block read{};
    EXPECT_EQ(Unpack(bytes, &read, LM_FILE_VERSION, 0), c.code);
    // A successful read keeps the one top-level subref.
    EXPECT_EQ(read.subrefs ? GetMemorySize(read.subrefs) : 0, c.code ? 0 : 1);
    DisposeBlock(&read);
    EXPECT_EQ(testing::LiveBlocks(&memory), live);
  }
}

TEST_F(SubrefPackingTest, RunsAreRepairedAgainstTheTextAndTheLists) {
  // One alternative of two characters whose runs are damaged in the ways
  // the repairs mend.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int>> runs;
    std::vector<std::pair<int32_t, int>> repaired;
  };
  // The text "xy" has 2 characters, so the sentinel belongs at 4; e.g. runs
  // (0,0),(1,1),(2,0),(4,0) lose the run at the text's end and become (0,0),(1,1),(4,1).
  const Case cases[] = {
      {"whole", {{0, 0}, {4, 0}}, {{0, 0}, {4, 0}}},
      {"an index past the style list", {{0, 9000}, {4, 9000}}, {{0, 0}, {4, 0}}},
      {"a run at the text's end", {{0, 0}, {1, 1}, {2, 0}, {4, 0}}, {{0, 0}, {1, 1}, {4, 1}}},
      {"too few runs", {{7, 0}}, {{0, 0}, {4, 0}}},
      {"first run not at 0", {{1, 0}, {9, 0}}, {{0, 0}, {4, 0}}},
  };
  LayOut(u"ab");
  // A second style so that index 1 is valid.
  style_info bold{};
  style_info mask{};
  bold = testing::BoldChange(&mask);
  const select_pair first{0, 1};
  lmSetStyleInfo(ref, &first, &bold, &mask, 0);
  ASSERT_GE(GetMemorySize(doc->style_list), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Paragraph runs take the same mends against the one paragraph format.
    const bool paragraphsToo =
        std::all_of(c.repaired.begin(), c.repaired.end(),
                    [](const std::pair<int32_t, int>& run) { return run.second == 0; });
    const std::vector<std::pair<int32_t, int>> paragraphRuns =
        paragraphsToo ? c.runs : std::vector<std::pair<int32_t, int>>{{0, 0}, {4, 0}};
    OldAlternative alt{u"xy", 0, {}, {}};
    Bytes bytes = Pack([&](packer_rec* p) {
      PackBlockFields(p, 1);
      // The subref, written by hand up to its runs.
      lmPackNum(p, LM_PACK_LONG, 1);
      lmPackNum(p, LM_PACK_LONG, 1);
      lmPackNum(p, LM_PACK_LONG, 2);
      lmPackNum(p, LM_PACK_SHORT, 0);
      for (int i = 0; i < 5; ++i) {
        lmPackNum(p, LM_PACK_LONG, 0);
      }
      for (int i = 0; i < 6; ++i) {
        lmPackNum(p, LM_PACK_SHORT, 0);
      }
      for (int i = 0; i < 3; ++i) {
        lmPackNum(p, LM_PACK_LONG, 0);
      }
      lmPackNum(p, LM_PACK_SHORT, 0);
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackBytes(p, "........", 8);
      lmPackNum(p, LM_PACK_SHORT, 0);
      lmPackNum(p, LM_PACK_SHORT, 0);
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackNum(p, LM_PACK_SHORT, 0);
      lmPackNum(p, LM_PACK_SHORT, 0);
      // Style runs first, then paragraph runs, each as a count then (long offset, short index)
      // pairs.
      for (const auto& runs : {c.runs, paragraphRuns}) {
        lmPackNum(p, LM_PACK_LONG, static_cast<int32_t>(runs.size()));
        for (auto [offset, index] : runs) {
          lmPackNum(p, LM_PACK_LONG, offset);
          lmPackNum(p, LM_PACK_SHORT, index);
        }
      }
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackNum(p, LM_PACK_LONG, 0);
      lmPackNum(p, LM_PACK_LONG, 1);
      // Its text block.
      PackBlockFields(p, 2);
      lmPackUnicodeBytes(p, reinterpret_cast<const uint16_t*>(alt.text.data()), 4, 0);
      // The alternative's text holds no subrefs.
      lmPackNum(p, LM_PACK_LONG, 0);
    });
    text_block read{};
    // The outer block claims one character but packs no text, so it is read without text.
    ASSERT_EQ(Unpack(bytes, &read, LM_FILE_VERSION, 0), 0);
    ASSERT_EQ(SubrefEntries(read).size(), 1u);
    EXPECT_EQ(Runs(Record(SubrefEntries(read)[0]).style_runs), c.repaired);
    if (paragraphsToo) {
      EXPECT_EQ(Runs(Record(SubrefEntries(read)[0]).par_runs), c.repaired);
    }
    DisposeBlock(&read);
  }
}

TEST_F(SubrefPackingTest, CopiedTextTakesDuplicatesOfItsSubrefs) {
  // Source "a\7b\7c\7": three templates; a copy of 1..6 into the target.
  LayOut(u"abc");
  const memory_ref one = AddSubref(1, u"one");
  const memory_ref two = AddSubref(3, u"two");
  const memory_ref three = AddSubref(5, u"three");
  {
    // The second one is missing from the list.
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    MemoryLock list(block.subrefs);
    // The second subref's list entry is zeroed, so its placeholder has no subref.
    list.As<memory_ref>()[1] = 0;
  }
  lm_ref targetRef = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(targetRef, 0u);
  {
    MemoryLock lock(targetRef);
    lorim_rec* target = lock.As<lorim_rec>();
    const std::u16string before = u"XY";
    lmInsert(targetRef, reinterpret_cast<const uint16_t*>(before.data()), 2, -1, 2, 0, 0);
    const std::u16string copied = u"\7b\7c\7";
    // Inserted at 1, the target reads "X\7b\7c\7Y", whose placeholders at 1, 3 and 5 match the
    // source's.
    lmInsert(targetRef, reinterpret_cast<const uint16_t*>(copied.data()), 5, 1, 2, 0, 0);
    const select_pair range{1, 6};
    lmCopySubRefs(doc, target, &range, 1);
    text_block block;
    GetMemoryRecord(target->text_blocks, 0, &block);
    const std::vector<memory_ref> entries = SubrefEntries(block);
    ASSERT_EQ(entries.size(), 2u) << "the missing one leaves its placeholder bare";
    EXPECT_NE(entries[0], one);
    EXPECT_EQ(TextOfRecord(Record(entries[0])), u"one");
    EXPECT_EQ(TextOfRecord(Record(entries[1])), u"three");
    EXPECT_EQ(Record(entries[0]).parent, 0u);
    // Clamped to the target's text.
    const select_pair longer{1, 100};
    // A range past the target's text adds nothing.
    lmCopySubRefs(doc, target, &longer, 7);
    GetMemoryRecord(target->text_blocks, 0, &block);
    EXPECT_EQ(SubrefEntries(block).size(), 2u);
    // A placeholder whose source character is none takes no subref, not
    // the next one of the source.
    const select_pair plain{0, 1};
    const std::u16string lone = u"\7";
    // Offset 0 of the source is 'a', no placeholder, so the new placeholder at 0 takes nothing.
    lmInsert(targetRef, reinterpret_cast<const uint16_t*>(lone.data()), 1, 0, 2, 0, 0);
    lmCopySubRefs(doc, target, &plain, 0);
    GetMemoryRecord(target->text_blocks, 0, &block);
    EXPECT_EQ(SubrefEntries(block).size(), 2u);
    {
      // The source keeps its own.
      text_block source;
      GetMemoryRecord(doc->text_blocks, 0, &source);
      // The source's third entry is still its own subref, not a duplicate.
      EXPECT_EQ(SubrefEntries(source)[2], three);
    }
  }
  lmDispose(targetRef);
  // two was taken out of the source list, so it is disposed of here.
  lmDisposeSubRef(two);
}

// Skips unless the environment names a directory for the seed files.
TEST_F(SubrefPackingTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  }
  BuildDecoratedLevels();
  const Bytes bytes = testing::SaveDocument(ref, testing::StandardKeys(), true).bytes;
  std::ofstream out(std::string(directory) + "/nested-subrefs.lmf", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // As many small subrefs as the target takes in one input: reading them
  // once took time by the square of their number.
  const Bytes many = ManySubrefsDocument(&memory, 850);
  ASSERT_LE(many.size(), size_t{1} << 16);
  std::ofstream manyOut(std::string(directory) + "/many-subrefs.lmf", std::ios::binary);
  manyOut.write(reinterpret_cast<const char*>(many.data()), static_cast<std::streamsize>(many.size()));
}

}  // namespace
}  // namespace npoveq::richtext::objects
