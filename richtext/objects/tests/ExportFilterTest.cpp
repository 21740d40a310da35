// The base export filter: plain text in 16 and 8 bits, buffer flushes,
// line-end expansion, subref characters, chunk boundaries, ending the
// output, embed data, write errors and out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmbedInt.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimExportFilter.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "support/FormatFixture.h"
#include "support/HeapKitMemory.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of the string, without its terminator.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

/// A filter that remembers every chunk and subref call.
class RecordingFilter : public LorimExportFilter {
 public:
  // One chunk as the translator handed it over, with flags for a style change and for a link
  // source or target.
  struct Chunk {
    std::u16string text;
    bool styleChanged;
    bool source;
    bool target;
  };
  // Zero keeps the base class's default features.
  explicit RecordingFilter(uint32_t wanted = 0) {
    if (wanted) {
      features = wanted;
    }
  }
  // Copies the translator's chunk under a lock, then records it.
  bool OutputText() override {
    const lm_translator_rec& rec = Translator();
    std::u16string text(static_cast<size_t>(rec.text_count), u'\0');
    {
      MemoryLock lock(rec.text);
      std::copy_n(lock.As<char16_t>(), rec.text_count, text.begin());
    }
    chunks.push_back({text, rec.style_changed != 0, rec.source_present != 0, rec.target_present != 0});
    // With stopAfter 2, the first chunk (size 1) is passed on and written. The second (size 2)
    // returns false unwritten, which ends the walk early.
    return stopAfter < 0 || static_cast<int32_t>(chunks.size()) < stopAfter ? LorimExportFilter::OutputText()
                                                                            : false;
  }
  // Records the offset of each subref, then lets the base class handle it.
  int16_t OutputSubref(int32_t offset, int32_t count) override {
    subrefs.push_back(offset);
    return LorimExportFilter::OutputSubref(offset, count);
  }
  // Used where the whole output should collect in one buffer that only grows.
  void SetGrowable() { growable = 1; }
  void SetExportFlags(uint32_t flags) { exportFlags = flags; }
  std::vector<Chunk> chunks;
  std::vector<int32_t> subrefs;
  int32_t stopAfter = -1;
};

// A memory proc that records the size of every data write.
std::vector<int32_t>* writeSizes = nullptr;
// Index of the first data write to refuse; -1 refuses none.
int32_t failWritesFrom = -1;

// Verb 0 is a data write. Once writeSizes holds failWritesFrom entries, it returns -1 without
// recording or writing; with failWritesFrom 1, the first flush succeeds and the second fails.
int32_t RecordingWrite(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  if (verb == 0 && writeSizes) {
    if (failWritesFrom >= 0 && static_cast<int32_t>(writeSizes->size()) >= failWritesFrom) {
      return -1;
    }
    writeSizes->push_back(*size);
  }
  return lmScrapMemoryWrite(data, verb, position, size, file);
}

class ExportFilterTest : public FormatFixture {
 protected:
  // Resets the write globals so that later tests record nothing, and frees the test's blocks
  // before the base teardown.
  void TearDown() override {
    writeSizes = nullptr;
    failWritesFrom = -1;
    for (memory_ref block : blocks_) {
      DisposeMemory(block);
    }
    FormatFixture::TearDown();
  }
  // Every block made here is kept for disposal in TearDown.
  memory_ref NewBlock(const Bytes& bytes = {}) {
    memory_ref block = BlockOf(&memory, bytes);
    blocks_.push_back(block);
    return block;
  }
  /// Exports the document to a memory block through the filter.
  Bytes Export(LorimExportFilter& filter, uint32_t flags, int16_t* code = nullptr, lm_io_proc proc = nullptr,
               const Bytes& before = {}) {
    // The block starts with the before bytes, so a test can check that export replaces them.
    memory_ref block = NewBlock(before);
    EXPECT_EQ(filter.BeginExport(globals.get(), 0, block, proc, 0), 0);
    int16_t result = filter.ExportText(ref, nullptr, flags, 0);
    // With a code pointer the caller checks the result; otherwise it must be 0.
    if (code) {
      *code = result;
    } else {
      EXPECT_EQ(result, 0);
    }
    return BytesOf(block);
  }
  /// The document's lock count (the fixture holds one).
  int16_t Locks() { return GetAccessCtr(ref); }
  // The point size is stored with 16 fraction bits, so 20 becomes 20 << 16. The mask of -1 sets
  // only the point size.
  void Style(int32_t begin, int32_t end, int32_t pointSize) {
    style_info style{};
    style_info mask{};
    style.point_size = pointSize << 16;
    mask.point_size = -1;
    select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }

 private:
  std::vector<memory_ref> blocks_;
};

TEST_F(ExportFilterTest, PlainTextInSixteenAndEightBits) {
  struct Case {
    std::u16string text;
    uint32_t flags;
    Bytes bytes;
  };
  // Wide output begins with FE FF, then low byte first per unit. Eight-bit output maps the euro to
  // 0x80 and é to 0xE9 and writes '?' for the Cyrillic letter. Empty text gives no bytes, not even
  // the mark.
  const Case cases[] = {
      {u"ab", kExportWide, {0xFE, 0xFF, 0x61, 0x00, 0x62, 0x00}},
      {u"ab", 0, {0x61, 0x62}},
      {u"\u20AC\u0410\u00E9", 0, {0x80, '?', 0xE9}},
      {u"\u0410", kExportWide, {0xFE, 0xFF, 0x10, 0x04}},
      {u"", kExportWide, {}},
      {u"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.text.begin(), c.text.end()) << " flags " << c.flags);
    SetText(c.text);
    LorimExportFilter filter;
    EXPECT_EQ(Export(filter, c.flags), c.bytes);
    // Each export must leave the document's export state at 0.
    EXPECT_EQ(doc->export_state, 0);
  }
}

TEST_F(ExportFilterTest, LongTextsAreFlushedInPiecesOfTheBufferSize) {
  std::u16string text;
  // 9000 characters flush as 4096 + 4096 + 808.
  for (int i = 0; i < 9000; ++i) {
    text.push_back(static_cast<char16_t>(u'a' + i % 26));
  }
  SetText(text);
  for (uint32_t flags : {0u, static_cast<uint32_t>(kExportWide)}) {
    SCOPED_TRACE(flags);
    std::vector<int32_t> sizes;
    writeSizes = &sizes;
    LorimExportFilter pieces;
    Bytes written = Export(pieces, flags, nullptr, RecordingWrite);
    writeSizes = nullptr;
    // Wide units take two bytes each, and the mark is a separate two-byte write ahead of the text.
    int32_t unit = flags ? 2 : 1;
    std::vector<int32_t> expected{4096 * unit, 4096 * unit, 808 * unit};
    if (flags) {
      expected.insert(expected.begin(), 2);  // the mark
    }
    EXPECT_EQ(sizes, expected);
    // The same bytes as one write of a buffer that only grows.
    RecordingFilter whole;
    whole.SetGrowable();
    memory_ref block = NewBlock();
    whole.BeginExport(globals.get(), 0, block, nullptr, 0);
    ASSERT_EQ(whole.ExportText(ref, nullptr, flags, 0), 0);
    Bytes expectedBytes;
    if (flags) {
      expectedBytes = {0xFE, 0xFF};
    }
    // Every character is below 0x80, so its byte is the character itself and its wide high byte is
    // 0.
    for (char16_t c : text) {
      expectedBytes.push_back(static_cast<uint8_t>(c));
      if (flags) {
        expectedBytes.push_back(0);
      }
    }
    EXPECT_EQ(written, expectedBytes);
  }
}

TEST_F(ExportFilterTest, LineEndExpansion) {
  struct Case {
    std::u16string text;
    int32_t styleSplit;  // a second style from here, 0 for none
    std::string bytes;
  };
  // A return followed by more text becomes CR LF. A final return stays alone, so "\r\r" gives
  // "\r\n\r".
  const Case cases[] = {
      {u"a\rb", 0, "a\r\nb"},
      {u"a\r", 0, "a\r"},
      {u"\r\r", 0, "\r\n\r"},
      {u"a\rb", 2, "a\r\nb"},  // the return ends one chunk, its feed starts the next
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SetText(c.text);
    if (c.styleSplit) {
      // The second style runs from the split to the end of the text.
      Style(c.styleSplit, static_cast<int32_t>(c.text.size()), 20);
    }
    RecordingFilter filter;
    memory_ref block = NewBlock();
    // The expansion is asked for before the output is readied.
    filter.SetExportFlags(kExportExpandLineEnds);
    filter.BeginExport(globals.get(), 0, block, nullptr, 0);
    ASSERT_EQ(filter.ExportText(ref, nullptr, kExportExpandLineEnds, 0), 0);
    EXPECT_EQ(BytesOf(block), B(c.bytes));
    EXPECT_EQ(filter.chunks.size(), c.styleSplit ? 2u : 1u);
  }
}

TEST_F(ExportFilterTest, SubrefCharactersGoToTheirOwnOperation) {
  // The \007 characters at offsets 1 and 3 reach OutputSubref and add no bytes.
  SetText(u"a\007b\007");
  RecordingFilter filter;
  EXPECT_EQ(Export(filter, 0), B("ab"));
  EXPECT_EQ(filter.subrefs, (std::vector<int32_t>{1, 3}));
}

TEST_F(ExportFilterTest, ChunksEndAtStylesAndLinks) {
  SetText(u"0123456789");
  // The style covers 3 to 6 and the link covers 7 to 9. Chunks always end at the style edges, and
  // at the link edges only with kExportHyperlinks.
  Style(3, 6, 20);
  select_pair link{7, 9};
  lmSetHyperlinkSource(ref, &link, reinterpret_cast<const uint16_t*>(u"u"), 0, nullptr, nullptr, 0, 5, 0, 0,
                       0, 0);
  ASSERT_EQ(GetMemorySize(doc->source_links), 2) << "the link and the sentinel";
  struct Case {
    uint32_t flags;
    std::vector<std::u16string> chunks;
    std::vector<bool> inLink;
  };
  const Case cases[] = {
      {0, {u"012", u"345", u"6789"}, {false, false, false}},
      {kExportHyperlinks, {u"012", u"345", u"6", u"78", u"9"}, {false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RecordingFilter filter;
    EXPECT_EQ(Export(filter, c.flags), B("0123456789"));
    std::vector<std::u16string> texts;
    std::vector<bool> inLink;
    for (const auto& chunk : filter.chunks) {
      texts.push_back(chunk.text);
      inLink.push_back(chunk.source);
    }
    EXPECT_EQ(texts, c.chunks);
    EXPECT_EQ(inLink, c.inLink);
    // Both the first chunk and the style change at 3 report a changed style.
    EXPECT_TRUE(filter.chunks[0].styleChanged);
    EXPECT_TRUE(filter.chunks[1].styleChanged);
  }
  // A range, and a walk a chunk ends early.
  RecordingFilter ranged;
  memory_ref block = NewBlock();
  ranged.BeginExport(globals.get(), 0, block, nullptr, 0);
  select_pair range{2, 5};
  // The range 2 to 5 writes "234".
  ASSERT_EQ(ranged.ExportText(ref, &range, 0, 1), 0);
  EXPECT_EQ(BytesOf(block), B("234"));
  RecordingFilter stopped;
  stopped.stopAfter = 2;
  // Only the first chunk, "012", is written before the stop.
  EXPECT_EQ(Export(stopped, 0), B("012")) << "the output is still finished";
}

TEST_F(ExportFilterTest, ExportingIntoALongerFileLeavesNoStaleBytes) {
  SetText(u"ab");
  LorimExportFilter intoMemory;
  // The ten X bytes are replaced, not overwritten in part, so only "ab" remains.
  EXPECT_EQ(Export(intoMemory, 0, nullptr, nullptr, B("XXXXXXXXXX")), B("ab"));

  std::string path = root + "/export.txt";
  HFILE file = _lcreat(path.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  const char stale[] = "stale stale stale";
  ASSERT_EQ(_lwrite(file, stale, sizeof stale - 1), sizeof stale - 1);
  LorimExportFilter intoFile;
  // The open file handle is given in place of a memory block.
  ASSERT_EQ(intoFile.BeginExport(globals.get(), static_cast<intptr_t>(file), 0, nullptr, 0), 0);
  ASSERT_EQ(intoFile.ExportText(ref, nullptr, kExportWide, 0), 0);
  LONG end = _llseek(file, 0, FILE_END);
  // The 17 stale bytes are cut off: mark plus two wide units is 6 bytes.
  EXPECT_EQ(end, 6);
  _llseek(file, 0, FILE_BEGIN);
  char back[6] = {};
  EXPECT_EQ(_lread(file, back, 6), 6u);
  EXPECT_EQ(Bytes(back, back + 6), (Bytes{0xFE, 0xFF, 'a', 0, 'b', 0}));
  _lclose(file);
}

TEST_F(ExportFilterTest, BytesArePairedIntoUnits) {
  SetText(u"");
  LorimExportFilter filter;
  memory_ref block = NewBlock();
  filter.BeginExport(globals.get(), 0, block, nullptr, 0);
  // Empty text writes nothing, so the direct output below starts the block.
  ASSERT_EQ(filter.ExportText(ref, nullptr, kExportWide, 0), 0);
  // 0x12 then 0x34 pair into the unit 0x1234, written low byte first as 34 12.
  filter.OutputByte(0x12);
  filter.OutputByte(0x34);
  filter.OutputByte(0x56);
  const uint16_t text[] = {u'x', 0};
  // The string's units are written ahead of the still-waiting byte 0x56.
  filter.OutputString(text, u'(', u')');
  EXPECT_EQ(filter.FinishExport(), 0);
  // 0x1234; the odd byte waits for its partner and is completed with 0
  // when the output is flushed.
  EXPECT_EQ(BytesOf(block), (Bytes{0x34, 0x12, '(', 0, 'x', 0, ')', 0, 0x00, 0x56}));
}

TEST_F(ExportFilterTest, AWriteErrorEndsTheExportWithIt) {
  std::u16string text(5000, u'w');
  SetText(text);
  std::vector<int32_t> sizes;
  writeSizes = &sizes;
  // The first 4096-byte flush succeeds and the second is refused.
  failWritesFrom = 1;
  int16_t locks = Locks();
  int32_t styleLocks = GetAccessCtr(doc->style_list);
  LorimExportFilter filter;
  int16_t code = 0;
  Export(filter, 0, &code, RecordingWrite);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(filter.Error(), -1);
  EXPECT_EQ(sizes.size(), 1u) << "nothing is written after the failed flush";
  // The failure must give back every lock taken on the document and its style list, and reset the
  // export state.
  EXPECT_EQ(Locks(), locks);
  EXPECT_EQ(GetAccessCtr(doc->style_list), styleLocks);
  EXPECT_EQ(doc->export_state, 0);
}

TEST_F(ExportFilterTest, MetafileAndBlockEmbedData) {
  // Records a small metafile through GDI, so that its bits can be compared with what kind 9 hands
  // over.
  HDC recorder = CreateMetaFileW(nullptr);
  ASSERT_NE(recorder, nullptr);
  MoveToEx(recorder, 0, 0, nullptr);
  LineTo(recorder, 10, 10);
  HMETAFILE metafile = CloseMetaFile(recorder);
  ASSERT_NE(metafile, nullptr);
  UINT bytes = GetMetaFileBitsEx(metafile, 0, nullptr);
  ASSERT_GT(bytes, 0u);
  Bytes expected(bytes);
  GetMetaFileBitsEx(metafile, bytes, expected.data());

  memory_ref data = BlockOf(&memory, B("picture"));
  struct Case {
    uint32_t kind;
    uint32_t data;
    Bytes bytes;
  };
  // Kind 9 gives the metafile bits, kinds 8 and 0x24 give the block's bytes, and kind 3 gives size
  // 0.
  const Case cases[] = {
      {9, MetafileId(metafile), expected},
      {8, data, B("picture")},
      {0x24, data, B("picture")},
      {3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    lm_embed_rec record{};
    record.type = c.kind;
    record.data = c.data;
    memory_ref embed = Bytes2Memory(&memory, &record, sizeof record, 1);
    LorimExportFilter filter;
    filter.BeginExport(globals.get(), 0, NewBlock(), nullptr, 0);
    int32_t size = -1;
    int32_t kind = -1;
    HGLOBAL handle = nullptr;
    const void* got = filter.GetEmbedData(embed, &size, &handle, &kind);
    EXPECT_EQ(kind, static_cast<int32_t>(c.kind));
    ASSERT_EQ(size, static_cast<int32_t>(c.bytes.size()));
    if (!c.bytes.empty()) {
      ASSERT_NE(got, nullptr);
      const auto* first = static_cast<const uint8_t*>(got);
      EXPECT_EQ(Bytes(first, first + size), c.bytes);
    }
    // Only kind 9 returns a handle.
    EXPECT_EQ(handle != nullptr, c.kind == 9);
    int16_t dataLocks = GetAccessCtr(data);
    filter.ReleaseEmbedData(embed, handle);
    // For kind 8, release drops the data block's lock count by one.
    if (c.kind == 8) {
      EXPECT_EQ(GetAccessCtr(data), dataLocks - 1);
    }
    DisposeMemory(embed);
  }
  DisposeMemory(data);
  DeleteMetaFile(metafile);
}

// State shared with LoadingCallback.
memory_ref gLoadedPicture = 0;
int gLoadRequests = 0;

/// Gives the image record asked for (message 19) the test's PICT block.
int32_t LoadingCallback(lorim_rec*, lm_embed_rec*, int32_t kind, int16_t message, int32_t, intptr_t param1,
                        intptr_t) {
  // param1 is the image record's reference. It is filled under a lock with the picture, its kind
  // and load_state 1.
  if (message == LM_EMBED_MSG_LOAD_IMAGE && kind == LM_EMBED_IMAGE) {
    ++gLoadRequests;
    MemoryLock lock(static_cast<memory_ref>(param1));
    lm_image_rec* image = lock.As<lm_image_rec>();
    image->picture = gLoadedPicture;
    image->picture_kind = LM_EMBED_PICT;
    image->load_state = 1;
  }
  return 0;
}

TEST_F(ExportFilterTest, ImageObjectsHandOverTheirPictureAskingForItFirst) {
  gLoadedPicture = BlockOf(&memory, B("pict"));
  gLoadRequests = 0;
  globals->embed_callback = reinterpret_cast<lm_proc>(LoadingCallback);
  lm_image_rec empty{};
  memory_ref image = Bytes2Memory(&memory, &empty, sizeof empty, 1);
  lm_embed_rec record{};
  record.type = LM_EMBED_IMAGE;
  record.data = image;
  memory_ref embed = Bytes2Memory(&memory, &record, sizeof record, 1);
  LorimExportFilter filter;
  filter.BeginExport(globals.get(), 0, NewBlock(), nullptr, 0);
  // The first pass makes the filter ask for the picture; the second finds it already loaded.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    int32_t size = -1;
    int32_t kind = -1;
    HGLOBAL handle = nullptr;
    const void* got = filter.GetEmbedData(embed, &size, &handle, &kind);
    EXPECT_EQ(kind, LM_EMBED_PICT) << "the picture's kind";
    ASSERT_EQ(size, 4);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, "pict", 4), 0);
    filter.ReleaseEmbedData(embed, handle);
    // Release leaves the picture block unlocked.
    EXPECT_EQ(GetAccessCtr(gLoadedPicture), 0);
  }
  EXPECT_EQ(gLoadRequests, 1) << "a loaded picture is not asked for again";
  globals->embed_callback = nullptr;
  DisposeMemory(embed);
  DisposeMemory(image);
  DisposeMemory(gLoadedPicture);
}

class ExportFilterMemoryTest : public ExportFilterTest {
 protected:
  void SetUp() override {
    // Installed before the base SetUp and removed after the base TearDown, so the fixture's own
    // allocations also go through the heap kit.
    heap_.Install();
    ExportFilterTest::SetUp();
  }
  void TearDown() override {
    ExportFilterTest::TearDown();
    heap_.Remove();
  }

 private:
  HeapKitMemory heap_;
};

TEST_F(ExportFilterMemoryTest, OutOfMemoryLeavesTheDocumentAsItWas) {
  SetText(std::u16string(300, u'q'));
  // The style splits the 300 characters into three runs, so the export works through more than one
  // chunk.
  Style(100, 200, 20);
  memory_ref block = 0;
  int16_t locks = 0;
  int16_t styleLocks = 0;
  int32_t id = 0;
  AtEveryAllocation(
      [&] {
        // The first lambda gives each run a fresh empty block and records the lock counts and
        // current id to check against.
        DisposeNonNilMemory(block);
        block = BlockOf(&memory, {});
        locks = GetAccessCtr(ref);
        styleLocks = GetAccessCtr(doc->style_list);
        id = memory.current_id;
      },
      [&] {
        LorimExportFilter filter;
        int16_t code = 0;
        // An engine failure thrown during the export becomes its code.
        Protected(
            &memory,
            [&] {
              filter.BeginExport(globals.get(), 0, block, nullptr, 0);
              code = filter.ExportText(ref, nullptr, kExportWide | kExportExpandLineEnds, 0);
            },
            [&](const EngineFailure& failure) { code = failure.code; });
        return code;
      },
      [&](int16_t code) {
        // A run either succeeds or fails out of memory, and either way leaves the locks, the
        // current id and the export state as they were.
        EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
        EXPECT_EQ(GetAccessCtr(ref), locks);
        EXPECT_EQ(GetAccessCtr(doc->style_list), styleLocks);
        EXPECT_EQ(memory.current_id, id);
        EXPECT_EQ(doc->export_state, 0);
        if (code == 0) {
          // 2 mark bytes + 300 × 2 = 602; the text has no returns to expand.
          EXPECT_EQ(GetByteSize(block), 602);
        }
      });
  // Frees the block made for the last run.
  DisposeNonNilMemory(block);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
