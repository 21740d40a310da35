// The document reader: positions and ends of the data, keys without
// handlers, the caller's key list, signatures, versions, the exception key,
// nested documents, early ends, progress, cached text, and refusal of
// damaged or not yet readable documents without leaving them half-read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/FormatFixture.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

/// One text block record as key 1 holds it.
Items BlockItems(Items items, int32_t begin, int32_t end, int32_t subrefs = 0) {
  // Each block is begin and end as two 32-bit items, a fixed run of zeroed 16- and 32-bit items,
  // then the subref count last. Calls chain to put several blocks in one record:
  // BlockItems(BlockItems(Items(), 0, 2), 3, 5) holds the blocks 0..2 and 3..5 in that order.
  items.N32s({begin, end}).N16(0).N32(0).N16(0).N32(0).N16(0).N32(0).Repeat32(0, 4);
  items.N16s({0, 0, 0, 0}).N32(0).Repeat32(0, 4);
  return items.N32(subrefs);
}

// Every test starts from doc filled with the blocks "Hello " and "world", so each saved stream
// here is expected to read back as "Hello world".
class DocumentReaderTest : public FormatFixture {
 protected:
  void SetUp() override {
    FormatFixture::SetUp();
    // The blocks are set before FillDocument runs; the text the tests expect, "Hello world", is
    // these two blocks joined.
    SetBlocks({u"Hello ", u"world"});
    FillDocument(doc, &memory);
  }

  /// A read document is whole: blocks cover its text, runs close after it.
  void ExpectConsistent(lm_ref target) {
    // Walks the blocks in order: each must begin where the one before ended, and hold exactly end
    // minus begin characters. For "Hello " and "world" that is 0..6 and 6..11. The last end must
    // equal text_size. The last style run and the last source link must both sit two past the
    // text, at 13 for 11 characters, and the tested attribute bit must be clear. Failed reads are
    // held to the same checks.
    Locked read(target);
    int32_t expected = 0;
    for (const text_block& block : Records<text_block>(read->text_blocks)) {
      EXPECT_EQ(block.begin, expected);
      EXPECT_EQ(GetMemorySize(block.text), block.end - block.begin);
      expected = block.end;
    }
    EXPECT_EQ(expected, read->text_size);
    std::vector<style_run> runs = Records<style_run>(read->style_runs);
    // At least two runs are needed, or back() would not be a closing run distinct from the first.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.back().offset, read->text_size + 2);
    EXPECT_EQ(Records<lm_hyperlink>(read->source_links).back().start, read->text_size + 2);
    EXPECT_EQ(read->attributes & 0x20000000u, 0u);
  }

  // Key 0's record from StandardKeys with an optional leading signature and an optional
  // terminator, so the tests can build streams with either end left out.
  Bytes Saved(bool signature = false, bool terminator = true) {
    return SaveDocument(ref, StandardKeys(), signature, terminator).bytes;
  }
};

// Empty data, and a start offset equal to the data's size, both return -1 instead of reading an
// empty document.
TEST_F(DocumentReaderTest, EndsOfTheData) {
  Bytes bytes = Saved();
  lm_ref target = NewDoc();
  EXPECT_EQ(ReadFromMemory(target, {}), -1);
  EXPECT_EQ(ReadFromMemory(target, bytes, static_cast<int32_t>(bytes.size())), -1);
  // Without terminator or signature the data's end ends the read; the
  // position ends after the last record.
  for (bool terminator : {true, false}) {
    SCOPED_TRACE(terminator);
    Bytes stream = Saved(false, terminator);
    int32_t reached = 0;
    lm_ref fresh = NewDoc();
    // reached comes back as the position after the last byte read. It equals the whole stream
    // here, with or without the terminator.
    EXPECT_EQ(ReadFromMemory(fresh, stream, 0, nullptr, &reached), 0);
    EXPECT_EQ(reached, static_cast<int32_t>(stream.size()));
    EXPECT_EQ(Text(fresh), u"Hello world");
  }
  // Reading starts where the caller says and stops at the terminator.
  Bytes framed = {'x', 'y', 'z'};
  framed.insert(framed.end(), bytes.begin(), bytes.end());
  framed.insert(framed.end(), {'t', 'a', 'i', 'l'});
  int32_t reached = 0;
  lm_ref fresh = NewDoc();
  EXPECT_EQ(ReadFromMemory(fresh, framed, 3, nullptr, &reached), 0);
  // The read stops at the terminator: 3 lead bytes plus the saved size, leaving "tail" unread.
  EXPECT_EQ(reached, static_cast<int32_t>(bytes.size()) + 3);
  EXPECT_EQ(Text(fresh), u"Hello world");
}

// The stream is the keys 0, 1 and 2 without a terminator, then a record of key 500, then keys 6
// and 8 with the terminator. The read must go past the unhandled record and still take in the
// later keys.
TEST_F(DocumentReaderTest, KeysWithoutHandlersAndTheCallersKeys) {
  // A record of key 500 between standard records reads as if absent.
  KeyedStream stream;
  Bytes first = SaveDocument(ref, {0, 1, 2}, false, false).bytes;
  stream.Append(first).Record(500, 7, Items().N32(1).Bytes("whatever").End());
  stream.Append(SaveDocument(ref, {6, 8}, false, true).bytes);
  lm_ref target = NewDoc();
  ASSERT_EQ(ReadFromMemory(target, stream.bytes), 0);
  EXPECT_EQ(Text(target), u"Hello world");
  {
    Locked read(target);
    // Key 6's record adds the second style. This count shows the records after key 500 were read.
    EXPECT_EQ(GetMemorySize(read->style_list), 2);
  }
  // A key left out of the caller's list is skipped, standard or not.
  std::vector<int16_t> keys{0, 1, 2, 8};
  lm_ref partial = NewDoc();
  ASSERT_EQ(ReadFromMemory(partial, stream.bytes, 0, &keys), 0);
  Locked read(partial);
  EXPECT_EQ(GetMemorySize(read->style_list), 1);
  EXPECT_EQ(GetMemorySize(read->font_list), 2);
}

TEST_F(DocumentReaderTest, SignaturesAndVersions) {
  Bytes body = Saved();
  struct Case {
    const char* name;
    Bytes signature;
    int16_t result;
  };
  // A signature record whose check number differs from the one KeyedStream writes.
  Bytes bad = KeyedStream().Record(LM_SIGNATURE_KEY, LM_FILE_VERSION, Items().N16(0x77AB).End()).bytes;
  const Case cases[] = {
      {"signature", KeyedStream().Signature().bytes, 0},
      {"newer version", KeyedStream().Signature(0x50001).bytes, 0},
      {"no signature", {}, 0},
      {"other check number", bad, LM_ERR_BAD_FILE},
  };
  // Each case puts its signature bytes, if any, in front of the same body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = c.signature;
    stream.insert(stream.end(), body.begin(), body.end());
    lm_ref target = NewDoc();
    EXPECT_EQ(ReadFromMemory(target, stream), c.result);
    // Every case, the refused one included, leaves the version field at the current file version.
    Locked read(target);
    EXPECT_EQ(read->version, LM_FILE_VERSION);
  }
  // A document whose key 0 says a newer version reads with today's layout.
  Bytes newer = body;
  // Finds key 0's version as it is packed in the body and changes only its leading digit. The
  // packed length stays the same, so no record's length field has to change.
  Bytes versionDigits = {0x02, '4', '0', '0', '0', '4'};
  auto at = std::search(newer.begin(), newer.end(), versionDigits.begin(), versionDigits.end());
  ASSERT_NE(at, newer.end());
  at[1] = '5';  // 0x50004, same number of digits
  lm_ref target = NewDoc();
  ASSERT_EQ(ReadFromMemory(target, newer), 0);
  EXPECT_EQ(Text(target), u"Hello world");
  Locked read(target);
  // The styles still read exactly as doc holds them, so a newer version number does not change how
  // the records are read.
  ExpectSameStyles(*doc, *read.rec);
  EXPECT_EQ(read->version, LM_FILE_VERSION);
}

// Shared through a global because KeepingKey22 gets no pointer back to the test. Each test resets
// it before a read.
struct ExceptionLog {
  std::vector<int32_t> codes;
  bool keep = false;
};
ExceptionLog exceptionLog;

// Logs each code it is handed. Clearing the code to 0 lets the read go on. When keep is set the
// code is left as is, and the strict read below shows that a kept code becomes the read's result.
int32_t KeepingKey22(void*, int16_t, memory_ref, int32_t* code, void*, int32_t*) {
  exceptionLog.codes.push_back(*code);
  if (!exceptionLog.keep) {
    *code = 0;
  }
  return 1;
}

TEST_F(DocumentReaderTest, TheExceptionKeyDecidesWhatFails) {
  // The keys 0, 1 and 2, then a key-500 record that has no handler, with the globals record
  // appended below.
  Bytes stream = KeyedStream()
                     .Append(SaveDocument(ref, {0, 1, 2}, false, false).bytes)
                     .Record(500, 0, Items().End())
                     .bytes;
  // Different character definitions on file: the globals stay as they are.
  lm_globals other = *globals;
  // One character definition differs from the live globals, so the globals record on file does not
  // match them.
  other.ctl_chars[3] = 0x2222;
  memory_ref data = lmAllocateNewRef(&memory, 1, 0, 0, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  // Packs the 14 character-definition numbers into data. Its bytes become the globals record's
  // contents.
  lmPackNumbers(&packer, other.ctl_chars, 14, 1);
  lmFinishPack(&packer);
  stream = KeyedStream().Append(stream).Record(LM_GLOBALS_KEY, 0, BytesOf(data)).bytes;
  DisposeMemory(data);

  lm_ref standard = NewDoc();
  EXPECT_EQ(ReadFromMemory(standard, stream), 0);
  // The standard read succeeds and leaves the live globals unchanged.
  EXPECT_NE(globals->ctl_chars[3], 0x2222);

  lmSetHandler(globals.get(), LM_KEY22, KeepingKey22, nullptr, nullptr, nullptr);
  exceptionLog = ExceptionLog{};
  lm_ref tolerant = NewDoc();
  EXPECT_EQ(ReadFromMemory(tolerant, stream), 0);
  // Both codes reach the exception key, in the order their records come: first the unhandled key
  // 500, then the differing globals.
  EXPECT_EQ(exceptionLog.codes, (std::vector<int32_t>{LM_ERR_NO_KEY_HANDLER, LM_ERR_GLOBALS_DIFFER}));

  exceptionLog = ExceptionLog{{}, true};
  lm_ref strict = NewDoc();
  // Keeping the first code ends the read with it. The document is left consistent and empty, not
  // holding the text read before key 500.
  EXPECT_EQ(ReadFromMemory(strict, stream), LM_ERR_NO_KEY_HANDLER);
  ExpectConsistent(strict);
  EXPECT_EQ(Text(strict), u"");
}

// Shared with SupplyNested through a global: the document to hand out, and every element id the
// handler was asked about.
struct Nested {
  lm_ref doc = 0;
  std::vector<int32_t> ids;
};
Nested nested;

// Supplies nested.doc only for group 2. Writing 0 into extra for any other group means no document
// is supplied, and that group's records are skipped.
int32_t SupplyNested(void*, int16_t key, memory_ref, int32_t* element, void* extra, int32_t*) {
  EXPECT_EQ(key, LM_SUBREF_DOC_KEY);
  nested.ids.push_back(*element);
  *static_cast<lm_ref*>(extra) = *element == 2 ? nested.doc : 0;
  return 1;
}

TEST_F(DocumentReaderTest, NestedDocumentGroups) {
  // Main text, then group 1 (no document supplied: skipped, text, embeds
  // and all), then group 2 (read into the supplied document). Each group's
  // text differs, so a group read into the wrong document shows.
  auto textDoc = [&](const std::u16string& text) {
    lm_ref made = NewDoc();
    lmInsert(made, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), 0, 2, 0,
             0);
    return made;
  };
  KeyedStream stream;
  stream.Append(SaveDocument(ref, {0, 1, 2}, false, false).bytes);
  // Key 0's own record data, reused as the head of each group. The record's element is the group
  // id that SupplyNested receives.
  Bytes scalars = WriteKeyData(doc, LM_DOC_KEY, nullptr);
  // Group 1 also carries an embed record. It has to be skipped along with the group's text.
  stream.Record(LM_DOC_KEY, 1, scalars).Record(LM_EMBED_KEY, 0, Items().N32(5).End());
  stream.Append(SaveDocument(textDoc(u"skipped group"), {1, 2}, false, false).bytes);
  stream.Record(LM_DOC_KEY, 2, scalars);
  // Only the last group writes the terminator, so the whole stream ends there.
  stream.Append(SaveDocument(textDoc(u"second group"), {1, 2}, false, true).bytes);

  lm_ref target = NewDoc();
  // With the standard handler no group is read anywhere: the main text stays "Hello world".
  EXPECT_EQ(ReadFromMemory(target, stream.bytes), 0) << "the standard key 18 supplies no document";
  EXPECT_EQ(Text(target), u"Hello world");

  nested = Nested{NewDoc(), {}};
  lmSetHandler(globals.get(), LM_SUBREF_DOC_KEY, SupplyNested, nullptr, nullptr, nullptr);
  lm_ref main = NewDoc();
  EXPECT_EQ(ReadFromMemory(main, stream.bytes), 0);
  // The handler is asked once per group, in stream order, with the element from each group's head
  // record.
  EXPECT_EQ(nested.ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Text(main), u"Hello world");
  EXPECT_EQ(Text(nested.doc), u"second group");
  // The nested document is left unlocked after the read.
  EXPECT_EQ(GetAccessCtr(nested.doc), 0);
  Locked read(nested.doc);
  EXPECT_EQ(read->version, LM_FILE_VERSION);
}

// Global so the free function RecordWait can reach it. The test resets it before reading.
struct Progress {
  std::vector<std::pair<intptr_t, intptr_t>> calls;
};
Progress progress;

// The hook gets its integers cast to pointers. A read always reports verb 4, and each call's
// position and total are logged.
void RecordWait(void*, void* verb, void* position, void* total) {
  EXPECT_EQ(reinterpret_cast<intptr_t>(verb), 4);
  progress.calls.emplace_back(reinterpret_cast<intptr_t>(position), reinterpret_cast<intptr_t>(total));
}

TEST_F(DocumentReaderTest, ProgressGoesThroughTheWaitHook) {
  Bytes bytes = Saved(true);
  lm_ref target = NewDoc();
  {
    Locked read(target);
    read->hooks.slot[LM_HOOK_WAIT] = AsSlot(RecordWait);
  }
  progress = Progress{};
  ASSERT_EQ(ReadFromMemory(target, bytes), 0);
  auto total = static_cast<intptr_t>(bytes.size());
  // At least a start, one step and an end.
  ASSERT_GE(progress.calls.size(), 3u);
  // Progress starts at (0, total) and ends at (total, total), where total is the saved size with
  // its signature. Between them positions never go back and the total never changes.
  EXPECT_EQ(progress.calls.front(), std::make_pair(intptr_t{0}, total));
  EXPECT_EQ(progress.calls.back(), std::make_pair(total, total));
  for (size_t i = 1; i < progress.calls.size(); ++i) {
    EXPECT_LE(progress.calls[i - 1].first, progress.calls[i].first);
    EXPECT_EQ(progress.calls[i].second, total);
  }
}

// Raises LM_ERR_READ_STOP through lmFailure on the document's memory globals. The test below shows
// the read then ends with result 0.
int32_t StopReading(void* docRecord, int16_t, memory_ref, int32_t*, void*, int32_t*) {
  lmFailure(DocumentGlobals(static_cast<lorim_rec*>(docRecord))->mem_globals, LM_ERR_READ_STOP, 0);
  return 1;
}

TEST_F(DocumentReaderTest, CodeTenTwentyThreeEndsTheReadEarlyWithoutError) {
  // Any record of key 1060 now stops the read at that point.
  lmSetHandler(globals.get(), 1060, StopReading, nullptr, nullptr, nullptr);
  Bytes stream = KeyedStream()
                     .Append(SaveDocument(ref, {0, 1, 2}, false, false).bytes)
                     .Record(1060, 0, Items().N32(1).End())
                     .Append(SaveDocument(ref, {6, 8}, false, true).bytes)
                     .bytes;
  lm_ref target = NewDoc();
  EXPECT_EQ(ReadFromMemory(target, stream), 0);
  EXPECT_EQ(Text(target), u"Hello world");
  // An early end still leaves the document whole, holding only what came before the stop.
  ExpectConsistent(target);
  Locked read(target);
  EXPECT_EQ(GetMemorySize(read->style_list), 1) << "the styles came after the early end";
}

// Key 0, 1, 2, 4 and 5 records, then empty records for the style, paragraph and font lists. An
// empty record must not leave a list with no record at all.
TEST_F(DocumentReaderTest, FormatListsReadEmptyKeepTheDefaultRecordSoEditsWork) {
  Bytes stream = KeyedStream()
                     .Append(SaveDocument(ref, {0, 1, 2, 4, 5}, false, false).bytes)
                     .Record(LM_STYLES_KEY, 0, Bytes{})
                     .Record(LM_PARS_KEY, 0, Bytes{})
                     .Record(LM_FONTS_KEY, 0, Bytes{})
                     .Terminator()
                     .bytes;
  lm_ref target = NewDoc();
  ASSERT_EQ(ReadFromMemory(target, stream), 0);
  ExpectConsistent(target);
  {
    Locked read(target);
    // Each list keeps one record.
    EXPECT_EQ(GetMemorySize(read->style_list), 1);
    EXPECT_EQ(GetMemorySize(read->par_list), 1);
    EXPECT_EQ(GetMemorySize(read->font_list), 1);
  }
  // Deleting 2..4 removes "ll", leaving "Heo world". Inserting "xy" at 1 then gives "Hxyeo world".
  // The edits only work because each list still has a record.
  const select_pair range{2, 4};
  lmDelete(target, &range, 0);
  lmInsert(target, reinterpret_cast<const uint16_t*>(u"xy"), 2, 1, 2, 0, 0);
  EXPECT_EQ(Text(target), u"Hxyeo world");
}

TEST_F(DocumentReaderTest, CachedReadLeavesTextInTheFile) {
  Bytes bytes = Saved(true);
  lm_ref cached = NewDoc();
  // A cached read leaves each block's text in the file: no text memory, a position in the file,
  // and the wide-text flag.
  ASSERT_EQ(ReadFromMemory(cached, bytes, 0, nullptr, nullptr, /*cached=*/true), 0);
  EXPECT_NE(lmInCacheList(&memory, cached), 0);
  Locked read(cached);
  std::vector<text_block> blocks = Records<text_block>(read->text_blocks);
  ASSERT_EQ(blocks.size(), 2u);
  for (text_block& block : blocks) {
    SCOPED_TRACE(block.begin);
    EXPECT_EQ(block.text, 0u);
    EXPECT_GT(block.file_position, 0);
    EXPECT_EQ(block.text_flags & LM_TEXT_WIDE_ON_FILE, LM_TEXT_WIDE_ON_FILE);
    // Loads into the local copy of the block. The document's own block list is not changed by
    // this.
    lmTextLoadProc(read.rec, &block);
    ASSERT_NE(block.text, 0u);
  }
  std::u16string text;
  for (const text_block& block : blocks) {
    std::vector<uint8_t> units = BytesOf(block.text);
    // Each character is two bytes, low byte first. The "H" of a block loaded as 'H', 0 becomes
    // u'H'.
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
      text.push_back(static_cast<char16_t>(units[i] | (units[i + 1] << 8)));
    }
  }
  EXPECT_EQ(text, u"Hello world");
  // The same document read whole holds its text without the mark.
  lm_ref whole = NewDoc();
  ASSERT_EQ(ReadFromMemory(whole, bytes), 0);
  EXPECT_EQ(Text(whole), u"Hello world");
  // A whole read does not put the document on the cache list.
  EXPECT_EQ(lmInCacheList(&memory, whole), 0);
}

// Two files that share a file reference but are read through procs of
// their own: each proc serves one block, whatever reference it is given.
memory_ref cacheSources[2] = {0, 0};
// Ignores the file reference it is given and always reads cacheSources[N]. Two documents that
// share a reference can still only be told apart by which proc they hold.
template <int N>
int32_t ReadCacheSource(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t) {
  return lmScrapMemoryRead(data, verb, position, size, cacheSources[N]);
}

TEST_F(DocumentReaderTest, EachCachedDocumentReadsItsTextBackThroughItsOwnProc) {
  const Bytes hello = Saved(true);
  Bytes jello = hello;
  const Bytes wideH = {'H', 0, 'e', 0};
  // Finds the first wide "H", stored as 'H', 0, and makes it 'J', so the second file's text reads
  // "Jello world".
  auto at = std::search(jello.begin(), jello.end(), wideH.begin(), wideH.end());
  ASSERT_NE(at, jello.end());
  *at = 'J';
  cacheSources[0] = BlockOf(&memory, hello);
  cacheSources[1] = BlockOf(&memory, jello);
  constexpr intptr_t kSharedReference = 7;
  const lm_io_proc procs[2] = {ReadCacheSource<0>, ReadCacheSource<1>};
  lm_ref docs[2];
  for (int i = 0; i < 2; ++i) {
    docs[i] = NewDoc();
    int32_t position = 0;
    // Both documents get the same file reference, 7, and differ only in their procs.
    ASSERT_EQ(lmCacheReadDoc(docs[i], &position, nullptr, 0, procs[i], kSharedReference), 0);
  }
  // The text that each document loads later comes from its own file.
  const std::u16string expected[2] = {u"Hello world", u"Jello world"};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", document " << i);
      {
        Locked read(docs[i]);
        MemoryLock blocks(read->text_blocks);
        for (int32_t k = 0; k < GetMemorySize(read->text_blocks); ++k) {
          text_block& block = blocks.As<text_block>()[k];
          // Dropping the text first makes lmTextLoadProc fetch it from the file again.
          DisposeNonNilMemory(block.text);
          block.text = 0;
          lmTextLoadProc(read.rec, &block);
        }
      }
      EXPECT_EQ(Text(docs[i]), expected[i]);
    }
    // A third document on the same reference comes and goes; the two
    // keep their files.
    if (round == 0) {
      // A third document read on reference 7 with proc 1 and then disposed must not take either of
      // the other two documents' files with it. Round 1 checks that they still load from their
      // own.
      lm_ref passing = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
      int32_t position = 0;
      ASSERT_EQ(lmCacheReadDoc(passing, &position, nullptr, 0, procs[1], kSharedReference), 0);
      lmDispose(passing);
    }
  }
  // Both sources are disposed and zeroed so no later test sees them.
  for (memory_ref& source : cacheSources) {
    DisposeMemory(source);
    source = 0;
  }
}

TEST_F(DocumentReaderTest, DamagedDocumentsAreRefusedWhole) {
  Bytes good = Saved();
  // Swaps the first match of from for to. A missing match is recorded as a failure and the copy is
  // returned unchanged.
  auto replaced = [&](const Bytes& from, const Bytes& to) {
    Bytes out = good;
    auto at = std::search(out.begin(), out.end(), from.begin(), from.end());
    EXPECT_NE(at, out.end());
    if (at != out.end()) {
      out.erase(at, at + static_cast<ptrdiff_t>(from.size()));
      out.insert(at, to.begin(), to.end());
    }
    return out;
  };
  // A key header for key, length and element, as FormatKeyHeader formats it.
  auto header = [](int16_t key, int32_t length, int32_t element) {
    uint8_t h[LM_KEY_HEADER_SIZE];
    FormatKeyHeader(key, length, element, h);
    return Bytes(h, h + LM_KEY_HEADER_SIZE);
  };
  // Cutting the last 30 bytes leaves a record whose length runs past the data, which reads as -1.
  Bytes truncated(good.begin(), good.end() - 30);
  Bytes lower = good;
  // The first header byte in lower case is refused as a damaged file.
  lower[0] = 'a';
  Bytes hugeLength = good;
  {
    // Key 0's header now claims a length near INT32_MAX, far past the data.
    Bytes h = header(0, 0x7FFFFFF0, 0);
    std::copy(h.begin(), h.end(), hugeLength.begin());
  }
  struct Case {
    const char* name;
    Bytes bytes;
    int16_t result;
  };
  const Case cases[] = {
      {"a record past the end", truncated, -1},
      {"a header in lower case", lower, LM_ERR_BAD_FILE},
      {"a length past the end", hugeLength, -1},
      {"a block text that does not fit its block", replaced({0x00, 'E', ','}, {0x00, 'C', ','}),
       LM_ERR_BAD_FILE},
      {"blocks that do not meet",
       KeyedStream().Record(LM_TEXT_BLOCKS_KEY, 2, BlockItems(BlockItems(Items(), 0, 2), 3, 5).End()).bytes,
       LM_ERR_BAD_FILE},
      {"a huge block count",
       KeyedStream().Record(LM_TEXT_BLOCKS_KEY, 0x7FFFFFFF, Items().N32s({0, 0}).End()).bytes,
       LM_ERR_BAD_FILE},
      {"a block with subrefs",
       KeyedStream().Record(LM_TEXT_BLOCKS_KEY, 1, BlockItems(Items(), 0, 0, /*subrefs=*/1).End()).bytes,
       LM_ERR_BAD_FILE},
      // A placeholder past its block's subref list stays a bare one.
      {"a subref character without its subref",
       KeyedStream()
           .Record(LM_DOC_KEY, 0, WriteKeyData(doc, LM_DOC_KEY, nullptr))
           .Record(LM_TEXT_BLOCKS_KEY, 1, BlockItems(Items(), 0, 3).End())
           .Record(LM_BLOCK_TEXT_KEY, 0, Items().Text(u"a\u0007b").End())
           .bytes,
       0},
      // Without the embed procedures installed, objects are skipped.
      {"an embedded object",
       KeyedStream().Append(Saved(false, false)).Record(LM_EMBED_KEY, 0, Items().N32(1).End()).bytes, 0},
      {"embeds before the end",
       KeyedStream().Record(LM_EMBED_DOC_KEY, 0, Items().N32(1).End()).Append(good).bytes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    // Before a read that must fail, the document's block gets flags. Once the block is emptied by
    // the refusal, these flags have to be gone.
    if (c.result != 0) {
      // Flags of text the document held before: the emptied block it
      // keeps must not carry them.
      Locked before(target);
      MemoryLock blocks(before->text_blocks);
      blocks.As<text_block>()[0].text_flags = LM_TEXT_CHANGED | LM_TEXT_WIDE_ON_FILE;
    }
    EXPECT_EQ(ReadFromMemory(target, c.bytes), c.result);
    ExpectConsistent(target);
    // Whatever the outcome, no lock is left on the document.
    EXPECT_EQ(GetAccessCtr(target), 0);
    if (c.result != 0) {
      EXPECT_EQ(Text(target), u"");
      {
        Locked read(target);
        std::vector<text_block> blocks = Records<text_block>(read->text_blocks);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].text_flags, 0);
      }
      // The document is still good for a sound read.
      EXPECT_EQ(ReadFromMemory(target, good), 0);
      EXPECT_EQ(Text(target), u"Hello world");
    }
  }
}

// The damaged length goes through the file proc rather than memory.
TEST_F(DocumentReaderTest, LengthsPastTheEndOfAFileAreRefusedBeforeAnythingIsMade) {
  // The file proc sizes its data block before reading: a damaged length
  // must never reach it.
  Bytes bytes = Saved();
  uint8_t header[LM_KEY_HEADER_SIZE];
  FormatKeyHeader(LM_DOC_KEY, 0x7FFFFFF0, 0, header);
  // Key 0's header is overwritten with a length near INT32_MAX.
  std::copy(header, header + LM_KEY_HEADER_SIZE, bytes.begin());
  lm_ref target = NewDoc();
  EXPECT_EQ(ReadFromFile(target, bytes), -1);
  ExpectConsistent(target);
  // Total memory stays below 1 << 24 bytes, 16 MiB, so no block was sized from the damaged length.
  EXPECT_LT(GetAllMemorySize(&memory, 0, 1), 1 << 24);
}

TEST_F(DocumentReaderTest, ReferencesToEmbedsThatNeverArriveAreDropped) {
  // A style that refers to an embed.
  {
    MemoryLock lock(doc->style_list);
    // Style 1 is saved with embed_ref 77. The saved stream has no embed records for it.
    lock.As<style_info>()[1].embed_ref = 77;
  }
  Bytes bytes = SaveDocument(ref, StandardKeys()).bytes;
  {
    MemoryLock lock(doc->style_list);
    // doc gets its zero back so the fixture's document stays as it was.
    lock.As<style_info>()[1].embed_ref = 0;
  }
  lm_ref target = NewDoc();
  EXPECT_EQ(ReadFromMemory(target, bytes), 0);
  ExpectConsistent(target);
  style_info style;
  GetMemoryRecord(static_cast<lorim_rec*>(UseMemory(target))->style_list, 1, &style);
  UnuseMemory(target);
  // The saved number 77 comes back as 0.
  EXPECT_EQ(style.embed_ref, 0u) << "a saved number is never taken for an object";
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
