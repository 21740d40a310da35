// The default callback's freeing and copying by kind: every block,
// metafile, translated picture and image record has one owner, so a copy
// and its original each free their own and the memory and GDI counts end
// where they began; the text length answer; a null record.
#include <gtest/gtest.h>

#include <vector>

#include "EmbedTestSupport.h"
#include "support/PictSamples.h"

namespace npoveq::richtext::objects::testing {
namespace {

class EmbedCallbackTest : public EmbedFixture {
 protected:
  /// A copy of the record as the duplicate procedure makes one, message
  /// 13 sent to it.
  memory_ref Copy(memory_ref embed) {
    memory_ref copy = MemoryDuplicate(embed);
    MemoryLock lock(copy);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    lmDefaultEmbedCallback(doc, record, KindOf(*record), LM_EMBED_MSG_DUPLICATE, 0, 5, 0);
    return copy;
  }
  HMETAFILE BlueSquareMetafile(bool setsOrigin) {
    HDC recorder = CreateMetaFileW(nullptr);
    if (setsOrigin) {
      SetWindowOrgEx(recorder, 100, 100, nullptr);
      SetMapMode(recorder, MM_TEXT);
    }
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT square{0, 0, 20, 20};
    FillRect(recorder, &square, blue);
    DeleteObject(blue);
    return CloseMetaFile(recorder);
  }
};

TEST_F(EmbedCallbackTest, ANullRecordAndUnknownMessagesAnswerZero) {
  EXPECT_EQ(lmDefaultEmbedCallback(doc, nullptr, 0, LM_EMBED_MSG_DRAW, 0, 0, 0), 0);
  lm_embed_rec record{};
  EXPECT_EQ(lmDefaultEmbedCallback(doc, &record, 0, 40, 0, 0, 0), 0);
  // Message 19 is the application's: the default loads nothing.
  EXPECT_EQ(lmDefaultEmbedCallback(doc, &record, LM_EMBED_IMAGE, LM_EMBED_MSG_LOAD_IMAGE, 0, 0, 0), 0);
}

TEST_F(EmbedCallbackTest, TheTextLengthStopsAtTheEndOrTheLimit) {
  const char16_t text[] = u"hello";
  lm_embed_rec record{};
  struct Row {
    intptr_t limit;
    int32_t expected;
  } rows[] = {{10, 5}, {3, 3}, {0, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(lmDefaultEmbedCallback(doc, &record, LM_EMBED_CALLBACK_TEXT, LM_EMBED_MSG_TEXT_LENGTH, 0,
                                     reinterpret_cast<intptr_t>(text), row.limit),
              row.expected);
  }
}

// Kinds 4 and 8 keep their data when copied by the Part's rule; here each
// copy gets a block of its own, so freeing both frees each block once.
TEST_F(EmbedCallbackTest, CopiesOfBlockKindsFreeEachBlockOnce) {
  const std::vector<uint8_t> pict = windows::testing::SampleVersion2();
  struct Row {
    uint32_t kind;
    bool block;
  } rows[] = {{LM_EMBED_PICT, true},  {LM_EMBED_MAC_PLACEHOLDER, true}, {LM_EMBED_DATA, false},
              {LM_EMBED_BLOCK, true}, {LM_EMBED_HANDLE, true},          {LM_EMBED_POLYGON, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const int32_t held = Held();
    memory_ref data = Bytes2Memory(&memory, pict.data(), 1, static_cast<int32_t>(pict.size()));
    memory_ref embed = lmNewEmbedRef(
        &memory, row.kind, row.block ? static_cast<intptr_t>(data) : reinterpret_cast<intptr_t>(pict.data()),
        row.block ? 0 : static_cast<int32_t>(pict.size()), 0, 0, 0, 0);
    if (!row.block || row.kind == LM_EMBED_MAC_PLACEHOLDER) {
      if (row.kind == LM_EMBED_MAC_PLACEHOLDER) {
        MemoryLock lock(embed);
        lock.As<lm_embed_rec>()->data = data;  // a placeholder read with its data
      } else {
        DisposeMemory(data);
      }
    }
    memory_ref copy = Copy(embed);
    EXPECT_NE(Record(copy).data, Record(embed).data);
    lmEmbedDispose(embed);
    lmEmbedDispose(copy);
    EXPECT_EQ(Held(), held);
  }
}

TEST_F(EmbedCallbackTest, ATranslatedPictureIsCachedOnceAndFreedWithItsRecord) {
  const std::vector<uint8_t> pict = windows::testing::SampleVersion2();
  memory_ref data = Bytes2Memory(&memory, pict.data(), 1, static_cast<int32_t>(pict.size()));
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_PICT, static_cast<intptr_t>(data), 0, 0, 0, 0, 0);
  EXPECT_EQ(Record(embed).width, 200);
  EXPECT_EQ(Record(embed).height, 140);
  const rectangle r{10, 10, 150, 210};
  uint32_t cached = 0;
  {
    MemoryLock lock(embed);
    DrawEmbedObject(doc, lock.As<lm_embed_rec>(), r, nullptr);
    cached = lock.As<lm_embed_rec>()->cached_metafile;
    EXPECT_NE(cached, 0u);
    DrawEmbedObject(doc, lock.As<lm_embed_rec>(), r, nullptr);
    EXPECT_EQ(lock.As<lm_embed_rec>()->cached_metafile, cached);  // translated once
  }
  // A copy translates again into its own metafile.
  memory_ref copy = Copy(embed);
  EXPECT_EQ(Record(copy).cached_metafile, 0u);
  EXPECT_GT(GetMetaFileBitsEx(MetafileOf(cached), 0, nullptr), 0u);
  lmEmbedDispose(copy);
  lmEmbedDispose(embed);
  EXPECT_EQ(GetMetaFileBitsEx(MetafileOf(cached), 0, nullptr),
            0u);  // the cached metafile went with its record
  EXPECT_EQ(gdt::LiveGdiObjects(), gdiObjects);
}

TEST_F(EmbedCallbackTest, AMetafileCopyIsAMetafileOfItsOwn) {
  HMETAFILE metafile = BlueSquareMetafile(false);
  lm_metafile_block block{metafile, MM_TEXT, 0, 0, {5, 7, 45, 57}};
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0);
  lm_embed_rec record = Record(embed);
  EXPECT_EQ(record.width, 50);
  EXPECT_EQ(record.height, 40);
  EXPECT_EQ(record.modifier, (7 << 16) | 5);
  memory_ref copy = Copy(embed);
  EXPECT_NE(Record(copy).data, record.data);
  lmEmbedDispose(embed);
  lmEmbedDispose(copy);
  EXPECT_EQ(gdt::LiveGdiObjects(), gdiObjects);
  // An empty frame gives 32 x 32.
  lm_metafile_block empty{BlueSquareMetafile(false), MM_TEXT, 0, 0, {}};
  embed = lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&empty), 0, 0, 0, 0, 0);
  EXPECT_EQ(Record(embed).width, 32);
  EXPECT_EQ(Record(embed).height, 32);
  lmEmbedDispose(embed);
  EXPECT_EQ(gdt::LiveGdiObjects(), gdiObjects);
}

// A caller that hands an enhanced metafile where a 16-bit one belongs:
// nothing is drawn or freed through the wrong kind of handle.
TEST_F(EmbedCallbackTest, AnEnhancedMetafileGivenAsKind9DrawsAndFreesNothing) {
  HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT square{0, 0, 20, 20};
  FillRect(recorder, &square, blue);
  DeleteObject(blue);
  HENHMETAFILE enhanced = CloseEnhMetaFile(recorder);
  lm_metafile_block block{reinterpret_cast<HMETAFILE>(enhanced), MM_TEXT, 0, 0, {0, 0, 20, 20}};
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0);
  {
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->background = 0;
    DrawEmbedObject(doc, lock.As<lm_embed_rec>(), rectangle{10, 10, 30, 30}, nullptr);
  }
  EXPECT_EQ(Pixel(15, 15), 0xFFFFFFu);
  lmEmbedDispose(embed);
  EXPECT_GT(GetEnhMetaFileBits(enhanced, 0, nullptr), 0u);  // still the caller's
  DeleteEnhMetaFile(enhanced);
}

// The dispose message may reach a record more than once (an application's
// callback hands it on, then the engine disposes the record): the first
// leaves no handle behind in the record, so a second frees nothing.
TEST_F(EmbedCallbackTest, DisposingTwiceLeavesTheRecordEmptyAndFreesNothingMore) {
  const int32_t held = Held();
  const std::vector<uint8_t> pict = windows::testing::SampleVersion2();
  memory_ref data = Bytes2Memory(&memory, pict.data(), 1, static_cast<int32_t>(pict.size()));
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_PICT, static_cast<intptr_t>(data), 0, 0, 0, 0, 0);
  memory_ref other = Box(5, 5);
  const int32_t otherHeld = GetByteSize(other);
  {
    MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    DrawEmbedObject(doc, record, rectangle{10, 10, 150, 210}, nullptr);
    record->second_data = lmAllocateNewRef(&memory, 2, 4, 0, 1);
    record->alternate = Box(5, 5);
    ASSERT_NE(record->cached_metafile, 0u);
  }
  const int32_t withRecord = Held();
  int32_t afterFirst = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    {
      MemoryLock lock(embed);
      lm_embed_rec* record = lock.As<lm_embed_rec>();
      EXPECT_EQ(lmDefaultEmbedCallback(doc, record, LM_EMBED_PICT, LM_EMBED_MSG_DISPOSE, 0, 0, 0), 0);
    }
    const lm_embed_rec record = Record(embed);
    EXPECT_EQ(record.data, 0u);
    EXPECT_EQ(record.second_data, 0u);
    EXPECT_EQ(record.cached_metafile, 0u);
    EXPECT_EQ(record.alternate, 0u);
    // The first frees what the record held, the second nothing; another
    // block of the same memory stays.
    if (pass == 1) {
      afterFirst = Held();
      EXPECT_LT(afterFirst, withRecord);
    } else {
      EXPECT_EQ(Held(), afterFirst);
    }
    EXPECT_EQ(GetByteSize(other), otherHeld);
    EXPECT_EQ(gdt::LiveGdiObjects(), gdiObjects);
  }
  lmEmbedDispose(embed);
  lmEmbedDispose(other);
  EXPECT_EQ(Held(), held);
}

TEST_F(EmbedCallbackTest, ACopiesAlternateIsItsOwn) {
  const int32_t held = Held();
  memory_ref alternate = Box(5, 5);
  memory_ref embed = Box(10, 10);
  {
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->alternate = alternate;
    lock.As<lm_embed_rec>()->second_data = lmAllocateNewRef(&memory, 2, 4, 0, 1);
  }
  memory_ref copy = Copy(embed);
  EXPECT_NE(Record(copy).alternate, alternate);
  EXPECT_NE(Record(copy).second_data, Record(embed).second_data);
  lmEmbedDispose(embed);
  lmEmbedDispose(copy);
  EXPECT_EQ(Held(), held);
}

TEST_F(EmbedCallbackTest, AnAlternateAnswersInTheRecordsPlace) {
  memory_ref alternate = Box(5, 5);
  memory_ref embed = Box(10, 10);
  {
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->alternate = alternate;
  }
  style_info style = globals->default_style;
  style.embed_id = 77;
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  record->current_style = &style;
  EXPECT_EQ(lmDefaultEmbedCallback(doc, record, 0, LM_EMBED_MSG_MOUSE_UP, 0, 0, 0), 77);
  EXPECT_EQ(Record(alternate).current_style, nullptr);
  record->current_style = nullptr;
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
