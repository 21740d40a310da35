// Making objects: data, size and descent by kind, the text kinds' choice
// between the kind area and a block, the bitmap copy, failures that leave
// nothing behind, and disposal that frees everything an object holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EmbedTestSupport.h"

namespace npoveq::richtext::objects::testing {
namespace {

class EmbedRecordsTest : public EmbedFixture {
 protected:
  /// A bitmap record as the Windows layer makes it, with a colour table.
  memory_ref Bitmap(int16_t width, int16_t height) {
    // Bounds are top, left, bottom, right, so the bitmap is width by height from the origin.
    const rectangle bounds{0, 0, height, width};
    memory_ref table = lmAllocateNewRef(&memory, 4, 2, 0, 1);
    memory_ref bitmap = lmAllocateNewRef(&memory, 1, 0, 0, 1);
    // lmInitBitMap fills the bitmap record and stores the colour table's ref in it, which the
    // bitmap tests read at kBitmapColourTable.
    lmInitBitMap(&doc->device, &bounds, 1, table, 0, 0, bitmap);
    UnuseMemory(bitmap);
    return bitmap;
  }
};

TEST_F(EmbedRecordsTest, SizesAndDescentComeFromTheDataByKind) {
  // The box is top 10, left 20, bottom 40, right 70. Moved to the origin, it is 50 wide and 30
  // high.
  const rectangle box{10, 20, 40, 70};                                 // moved to the origin: 50 x 30
  // The header frame is top 5, left 6, bottom 25, right 46, so the picture is 40 wide and 20 high.
  const std::vector<uint8_t> pict = {0, 0, 0, 5, 0, 6, 0, 25, 0, 46};  // frame 5,6 - 25,46
  memory_ref pictRef = Bytes2Memory(&memory, pict.data(), 1, static_cast<int32_t>(pict.size()));
  struct Row {
    const char* name;
    uint32_t type;
    intptr_t data;
    int32_t v;
    int32_t width;
    int32_t height;
    int32_t descent;
    int16_t extras;
  } rows[] = {
      {"box, descent given", LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), -(12 << 16), 50, 30, 12, 1},
      {"oval, half the height", LM_EMBED_OVAL_BOX, reinterpret_cast<intptr_t>(&box), 50 << 16, 50, 30, 15, 1},
      {"frame, no descent", LM_EMBED_FRAME, reinterpret_cast<intptr_t>(&box), 0, 50, 30, 0, 1},
      {"pict frame from its header", LM_EMBED_PICT, static_cast<intptr_t>(pictRef), 0, 40, 20, 0, 1},
      {"number takes no size", LM_EMBED_NUMBER, 77, -(12 << 16), 0, 0, 0, 0},
      {"placeholder takes no size", LM_EMBED_MAC_PLACEHOLDER, 0, -(12 << 16), 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The arguments give user value 5, and the final 1 makes the record with keep, hence a use
    // count of 1.
    memory_ref embed = lmNewEmbedRef(&memory, row.type, row.data, 0, 0, row.v, 5, 1);
    lm_embed_rec record = Record(embed);
    EXPECT_EQ(record.version, LM_EMBED_VERSION);
    EXPECT_EQ(record.width, row.width);
    EXPECT_EQ(record.height, row.height);
    EXPECT_EQ(record.descent, row.descent);
    EXPECT_EQ(record.left_extra, row.extras);
    EXPECT_EQ(record.bottom_extra, row.extras);
    EXPECT_EQ(record.background, 0xFFFFFFu);
    EXPECT_EQ(record.user_value, 5);
    EXPECT_EQ(record.use_count, 1);  // made with keep
    EXPECT_TRUE(record.type & LM_EMBED_KEEP);
    if (row.type == LM_EMBED_PICT) {
      // The object holds the data from now on; do not free it twice.
      record.data = 0;
      *static_cast<lm_embed_rec*>(UseMemory(embed)) = record;
      UnuseMemory(embed);
      EXPECT_EQ(PictureDesc(record).mapping_mode, MM_ANISOTROPIC);
      EXPECT_EQ(PictureDesc(record).frame.left, 6);
    }
    lmEmbedDispose(embed);
  }
  DisposeMemory(pictRef);
}

TEST_F(EmbedRecordsTest, ARoundedBoxWithoutCornerGetsSixteen) {
  const rectangle box{0, 0, 10, 10};
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_ROUNDED_BOX, reinterpret_cast<intptr_t>(&box), 2, 0, 0, 0, 0);
  // Modifier 2 with no corner in the high half gets a corner of 16 placed there.
  EXPECT_EQ(Record(embed).modifier, (16 << 16) | 2);
  lmEmbedDispose(embed);
}

TEST_F(EmbedRecordsTest, TextUpToFortyTwoUnitsStaysInTheRecord) {
  // The lengths fall on each side of the 42-unit limit, and on 0.
  for (int n : {0, 1, 42, 43, 200}) {
    SCOPED_TRACE(n);
    std::u16string text(static_cast<size_t>(n), u'x');
    if (n) {
      // A different last unit shows any text cut short at the end.
      text[static_cast<size_t>(n - 1)] = u'y';
    }
    memory_ref embed =
        lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text.c_str()), 0, 0, 0, 0, 0);
    lm_embed_rec record = Record(embed);
    EXPECT_EQ(record.data != 0, n > 42);
    EXPECT_TRUE(record.type & LM_EMBED_FLOWS_AS_TEXT);
    std::vector<uint16_t> kept = EmbedText(record);
    EXPECT_EQ(std::u16string(kept.begin(), kept.end()), text);
    if (record.data) {
      // A block holds n + 1 units, for example 44 for 43 units.
      EXPECT_EQ(GetMemorySize(record.data), n + 1);  // the text and its 0
    }
    lmEmbedDispose(embed);
  }
}

TEST_F(EmbedRecordsTest, CallbackTextChoosesByItsCountAndReadsNoFurther) {
  // The count says 60 but the text ends after 3: a block is made and
  // only the 3 units are read.
  const char16_t shortText[] = u"abc";
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_CALLBACK_TEXT, reinterpret_cast<intptr_t>(shortText), 60, 0, 0, 0, 0);
  lm_embed_rec record = Record(embed);
  ASSERT_NE(record.data, 0u);
  std::vector<uint16_t> kept = EmbedText(record);
  EXPECT_EQ(std::u16string(kept.begin(), kept.end()), u"abc");
  lmEmbedDispose(embed);
  // A count that fits keeps the text inline.
  embed =
      lmNewEmbedRef(&memory, LM_EMBED_CALLBACK_TEXT, reinterpret_cast<intptr_t>(shortText), 2, 0, 0, 0, 0);
  record = Record(embed);
  EXPECT_EQ(record.data, 0u);
  kept = KindAreaText(record);
  EXPECT_EQ(std::u16string(kept.begin(), kept.end()), u"ab");
  lmEmbedDispose(embed);
}

TEST_F(EmbedRecordsTest, KindAreaTextNeverRunsPastTheArea) {
  lm_embed_rec record{};
  // With every unit 'z' there is no terminator, so reading must stop at LM_EMBED_KIND_AREA_WORDS
  // units.
  std::fill(std::begin(record.kind_area), std::end(record.kind_area), uint16_t{'z'});  // no terminator
  EXPECT_EQ(KindAreaText(record).size(), static_cast<size_t>(LM_EMBED_KIND_AREA_WORDS));
}

TEST_F(EmbedRecordsTest, ABitmapIsCopiedWithAColourTableOfItsOwn) {
  // The bitmap is 9 pixels by 2 rows. At 8 pixels per byte, as in the 64-wide bitmap below, each
  // row takes 2 bytes, so the copy holds 2 * 2 bytes plus LM_BITMAP_EXTRA.
  memory_ref bitmap = Bitmap(9, 2);
  const int32_t held = Held();
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_BITMAP, static_cast<intptr_t>(bitmap), 0, 0, 0, 0, 0);
  lm_embed_rec record = Record(embed);
  EXPECT_EQ(record.width, 9);
  EXPECT_EQ(record.height, 2);
  EXPECT_NE(record.data, bitmap);
  EXPECT_EQ(GetByteSize(record.data), 2 * 2 + LM_BITMAP_EXTRA);
  uint32_t original = 0;
  uint32_t copied = 0;
  {
    MemoryLock a(bitmap);
    MemoryLock b(record.data);
    std::memcpy(&original, a.As<uint8_t>() + kBitmapColourTable, 4);
    std::memcpy(&copied, b.As<uint8_t>() + kBitmapColourTable, 4);
  }
  EXPECT_NE(original, 0u);
  // The copy points to a colour table of its own, not the original's.
  EXPECT_NE(copied, original);
  lmEmbedDispose(embed);
  EXPECT_EQ(Held(), held);  // the copy and its table are gone, the original stays
  EXPECT_GT(GetByteSize(original), 0);
  DisposeMemory(original);
  DisposeMemory(bitmap);
}

TEST_F(EmbedRecordsTest, AShortBitmapFailsWith776AndLeavesNothing) {
  memory_ref bitmap = Bitmap(64, 8);          // 8 rows of 8 bytes
  // 8 rows of 8 bytes need 64 bytes after the header, but only 10 are left.
  SetMemorySize(bitmap, kBitmapHeader + 10);  // rows cut off
  uint32_t table;
  {
    MemoryLock lock(bitmap);
    std::memcpy(&table, lock.As<uint8_t>() + kBitmapColourTable, 4);
  }
  const int32_t held = Held();
  const int32_t id = memory.current_id;
  int16_t code = 0;
  Protected(
      &memory, [&] { lmNewEmbedRef(&memory, LM_EMBED_BITMAP, static_cast<intptr_t>(bitmap), 0, 0, 0, 0, 0); },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, LM_ERR_BAD_FILE);
  EXPECT_EQ(Held(), held);
  // An unchanged current_id shows that the failed make left no block and used no id.
  EXPECT_EQ(memory.current_id, id);
  DisposeMemory(table);
  DisposeMemory(bitmap);
}

// Allocation failure at every step of making a long text object: the
// failure reaches the caller and nothing is left behind.
TEST_F(EmbedRecordsTest, AnAllocationFailureAtAnyStepLeavesNothing) {
  // The count is static so that the lambdas capture nothing and convert to the allocator's
  // function pointers. Each allocate or resize uses one, so at step k the first k succeed and the
  // next fails.
  static int allowed = 0;
  EngineAllocator failing;
  failing.allocate = [](std::size_t size) -> void* { return allowed-- > 0 ? std::malloc(size) : nullptr; };
  failing.resize = [](void* block, std::size_t size) -> void* {
    return allowed-- > 0 ? std::realloc(block, size) : nullptr;
  };
  failing.release = std::free;
  const std::u16string text(100, u'q');
  bool finished = false;
  for (int k = 0; k < 10 && !finished; ++k) {
    SCOPED_TRACE(k);
    const int32_t held = Held();
    allowed = k;
    InstallEngineAllocator(&failing);
    memory_ref embed = 0;
    bool failed = false;
    Protected(
        &memory,
        [&] {
          embed =
              lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text.c_str()), 0, 0, 0, 0, 0);
        },
        [&](const EngineFailure&) { failed = true; });
    // The normal allocator is back before the checks and the dispose, so cleanup cannot fail.
    InstallEngineAllocator(nullptr);
    if (failed) {
      EXPECT_EQ(Held(), held);
      continue;
    }
    finished = true;
    lmEmbedDispose(embed);
    EXPECT_EQ(Held(), held);
  }
  EXPECT_TRUE(finished);
}

TEST_F(EmbedRecordsTest, DisposingFreesDataSecondBlockAndAlternates) {
  const int32_t held = Held();
  const std::u16string text(60, u'a');
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text.c_str()), 0, 0, 0, 0, 0);
  memory_ref alternate =
      lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text.c_str()), 0, 0, 0, 0, 0);
  {
    MemoryLock lock(embed);
    // A second block and an alternate object are attached, and one dispose must free them with the
    // 60-unit text block.
    lock.As<lm_embed_rec>()->second_data = lmAllocateNewRef(&memory, 2, 8, 0, 1);
    lock.As<lm_embed_rec>()->alternate = alternate;
  }
  lmEmbedDispose(embed);
  EXPECT_EQ(Held(), held);
  lmEmbedDispose(0);  // nothing to do
}

TEST_F(EmbedRecordsTest, ANumberIsNeverFreedAsABlock) {
  memory_ref block = lmAllocateNewRef(&memory, 1, 4, 0, 1);
  // A number that happens to equal a live block's id stays a number.
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_NUMBER, static_cast<intptr_t>(block), 0, 0, 0, 0, 0);
  lmEmbedDispose(embed);
  EXPECT_EQ(GetByteSize(block), 4);
  DisposeMemory(block);
}

TEST_F(EmbedRecordsTest, BordersAreStoredWithTheirValue) {
  memory_ref embed = Box(10, 10);
  // The arguments are border, pen, background, and a value that lands in kind_area[0].
  lmSetEmbedBorders(embed, 0x01010101, 0x12, 0x00FF00, 7);
  lm_embed_rec record = Record(embed);
  EXPECT_EQ(record.border, 0x01010101u);
  EXPECT_EQ(record.border_pen, 0x12u);
  EXPECT_EQ(record.background, 0x00FF00u);
  EXPECT_EQ(record.kind_area[0], 7);
  lmEmbedDispose(embed);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
