// The document writer: which records a save writes and in what order, the
// record writer's header, the exception key's say over notices and write
// errors, progress, entered subrefs, round trips through memory blocks,
// real files and cache files, and out of memory at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MemoryInt.h"
#include "PackerInt.h"
#include "SubrefTestSupport.h"
#include "faultsim/FaultSim.h"
#include "heapkit/HeapKit.h"
#include "support/FormatFixture.h"
#include "support/HeapKitMemory.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

// ---------------------------------------------------------------------------
// Reading what was written, by hand (independent of the engine's reader)

struct WrittenRecord {
  // The four hex digits at the record's start.
  int16_t key;
  // Eight hex digits after the key: the number of data bytes that follow the header.
  int32_t length;
  // The last eight hex digits of the header.
  int32_t element;
  size_t dataAt;  ///< offset of the data in the stream
  std::vector<uint8_t> data;
};

// Reads digits of upper-case hex as a big-endian number, failing the test on any other byte.
// "0019" gives 25.
uint32_t HexField(const std::vector<uint8_t>& bytes, size_t at, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    uint8_t c = bytes.at(at + static_cast<size_t>(i));
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << "byte " << at + i;
    value = (value << 4) + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}

// Headers are 20 ASCII hex digits: 4 for the key, 8 for the length, 8 for the element.
// "00190000000300000042" is key 25, 3 data bytes, element 0x42. Parsing stops once less than a
// header is left. A length that runs past the end fails the test and stops the loop, and so do
// bytes left over after the last whole record.
std::vector<WrittenRecord> RecordsIn(const std::vector<uint8_t>& bytes, size_t start = 0) {
  std::vector<WrittenRecord> records;
  size_t at = start;
  while (at + LM_KEY_HEADER_SIZE <= bytes.size()) {
    WrittenRecord record;
    record.key = static_cast<int16_t>(HexField(bytes, at, 4));
    record.length = static_cast<int32_t>(HexField(bytes, at + 4, 8));
    record.element = static_cast<int32_t>(HexField(bytes, at + 12, 8));
    record.dataAt = at + LM_KEY_HEADER_SIZE;
    if (record.length < 0 || record.dataAt + static_cast<size_t>(record.length) > bytes.size()) {
      ADD_FAILURE() << "record at " << at << " runs past the end";
      break;
    }
    record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(record.dataAt),
                       bytes.begin() + static_cast<std::ptrdiff_t>(record.dataAt + record.length));
    at = record.dataAt + static_cast<size_t>(record.length);
    records.push_back(record);
  }
  EXPECT_EQ(at, bytes.size()) << "bytes after the last whole record";
  return records;
}

std::vector<int16_t> KeysOf(const std::vector<WrittenRecord>& records) {
  std::vector<int16_t> keys;
  for (const WrittenRecord& record : records) {
    keys.push_back(record.key);
  }
  return keys;
}

// The elements of every record of key, in stream order.
std::vector<int32_t> ElementsOf(const std::vector<WrittenRecord>& records, int16_t key) {
  std::vector<int32_t> elements;
  for (const WrittenRecord& record : records) {
    if (record.key == key) {
      elements.push_back(record.element);
    }
  }
  return elements;
}

std::vector<uint8_t> Ascii(const std::string& text) { return {text.begin(), text.end()}; }

// ---------------------------------------------------------------------------
// Procs and handlers of the tests' own

/// Write calls (verbs 0 and 1) that still succeed; -1 fails every one after.
int gWritesLeft = 0;

// Each call with verb 0 or 1 uses up one of gWritesLeft, so with 2 the first two writes pass and
// the third fails, as does every one after. The count keeps dropping below zero. Calls with other
// verbs always go through to lmScrapMemoryWrite.
int32_t FailingWrite(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  if ((verb == 0 || verb == 1) && gWritesLeft-- <= 0) {
    return -1;
  }
  return lmScrapMemoryWrite(data, verb, position, size, file);
}

/// Writes what it is given and 3 bytes more.
int32_t WriteThreeMore(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  // Writes the data it was asked for, then "XYZ" at the position that write left. The header test
  // below shows the record's length counting all six bytes.
  if (int32_t error = lmScrapMemoryWrite(data, verb, position, size, file)) {
    return error;
  }
  char more[] = "XYZ";
  int32_t three = 3;
  return lmScrapMemoryWrite(more, 0, position, &three, file);
}

/// Key 25's data: one number.
int32_t AppWriteHandler(void*, int16_t, memory_ref data, int32_t* element, void*, int32_t* size) {
  SetMemorySize(data, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  lmPackNum(&packer, LM_PACK_LONG, 0x25);
  lmFinishPack(&packer);
  *element = 7;
  *size = 4;
  return 1;
}

/// An exception key that keeps every code.
int32_t KeepEveryCode(void*, int16_t, memory_ref, int32_t*, void*, int32_t*) { return 1; }

/// An exception key that drops every code.
int32_t DropEveryCode(void*, int16_t, memory_ref, int32_t* element, void*, int32_t*) {
  *element = 0;
  return 1;
}

// One wait-hook call as the save made it, with the subref active at that moment.
struct WaitCall {
  intptr_t verb;
  intptr_t position;
  intptr_t total;
  memory_ref activeSubref;
};
std::vector<WaitCall> gWaits;

void RecordWait(void* doc, void* verb, void* position, void* total) {
  gWaits.push_back({reinterpret_cast<intptr_t>(verb), reinterpret_cast<intptr_t>(position),
                    reinterpret_cast<intptr_t>(total), static_cast<lorim_rec*>(doc)->active_subref});
}

// ---------------------------------------------------------------------------
// Lock counts of every live block

using LockMap = std::map<std::pair<size_t, int>, int>;

// Maps each live block, by its directory index and slot, to its lock count. Empty slots are left
// out.
LockMap Locks(lmm_globals* memory) {
  LockMap locks;
  const auto* directory = static_cast<const MasterDirectory*>(memory->master_directory);
  for (size_t mi = 0; mi < directory->blocks.size(); ++mi) {
    for (int slot = 0; slot < LM_MASTER_SLOTS; ++slot) {
      if (memory_header* block = directory->blocks[mi][slot]) {
        locks[{mi, slot}] = block->access;
      }
    }
  }
  return locks;
}

/// The same blocks alive, each with its lock count.
void ExpectSameBlocksAndLocks(const LockMap& before, const LockMap& after) {
  for (const auto& [slot, access] : before) {
    auto found = after.find(slot);
    if (found == after.end()) {
      ADD_FAILURE() << "block " << slot.first << "/" << slot.second << " is gone";
    } else if (found->second != access) {
      ADD_FAILURE() << "block " << slot.first << "/" << slot.second << " locked " << found->second
                    << " times, was " << access;
    }
  }
  for (const auto& [slot, access] : after) {
    if (!before.count(slot)) {
      ADD_FAILURE() << "block " << slot.first << "/" << slot.second << " is new";
    }
  }
}

/// Blocks alive before keep their counts; blocks made since are unlocked.
void ExpectLocksAsBefore(const LockMap& before, const LockMap& after) {
  for (const auto& [slot, access] : after) {
    auto found = before.find(slot);
    EXPECT_EQ(access, found == before.end() ? 0 : found->second)
        << "block " << slot.first << "/" << slot.second;
  }
}

// ---------------------------------------------------------------------------

class DocumentWriterTest : public FormatFixture {
 protected:
  void SetUp() override {
    // Cleared before the fixture's setup, so any wait call made while filling the document is not
    // counted.
    gWaits.clear();
    FormatFixture::SetUp();
    // Three blocks, the last empty: "Hello " at 0, "world" at 6, "" at 11.
    SetBlocks({u"Hello ", u"world", u""});
    FillDocument(doc, &memory);
  }
  void TearDown() override {
    // Blocks from NewBlock are disposed before FormatFixture::TearDown runs.
    for (memory_ref block : blocks_) {
      DisposeMemory(block);
    }
    FormatFixture::TearDown();
  }

  /// A new empty memory block, disposed at the end of the test.
  memory_ref NewBlock(const std::vector<uint8_t>& bytes = {}) {
    memory_ref block = BlockOf(&memory, bytes);
    blocks_.push_back(block);
    return block;
  }

  struct Saved {
    int16_t code;
    std::vector<uint8_t> bytes;
    int32_t position;
  };

  /// lmSaveDoc (and lmTerminateFile when it succeeded) into a new block.
  Saved Save(lm_ref target, const std::vector<int16_t>* keys = nullptr, lm_io_proc proc = lmScrapMemoryWrite,
             int32_t element = 0, bool terminate = true) {
    // A fresh block that Save disposes itself once its bytes are copied out.
    memory_ref block = BlockOf(&memory, {});
    int32_t position = 0;
    Saved saved{};
    saved.code = lmSaveDoc(target, &position, keys ? keys->data() : nullptr,
                           static_cast<int16_t>(keys ? keys->size() : 0), proc, block, element);
    // The terminator is only added after a save that succeeded. A failing save's code and bytes
    // are returned as they stand.
    if (saved.code == 0 && terminate) {
      saved.code = lmTerminateFile(target, &position, proc, block);
    }
    saved.bytes = BytesOf(block);
    saved.position = position;
    DisposeMemory(block);
    return saved;
  }

  /// A document read from bytes with its text left in block (kept alive).
  lm_ref CachedFrom(memory_ref block) {
    lm_ref cached = NewDoc();
    int32_t position = 0;
    // The text stays in block, so the caller has to keep block alive for as long as the document
    // loads from it.
    EXPECT_EQ(lmCacheReadDoc(cached, &position, nullptr, 0, lmScrapMemoryRead, block), 0);
    return cached;
  }

  /// The document's text, loading through the engine's text load every
  /// block's text that is not in memory (all of them when drop is set).
  std::u16string LoadedText(lm_ref target, bool drop = false) {
    auto* record = static_cast<lorim_rec*>(UseMemory(target));
    int32_t count = GetMemorySize(record->text_blocks);
    for (int32_t i = 0; i < count; ++i) {
      text_block block;
      // GetMemoryRecord hands back a copy, so a loaded block has to be stored back with
      // StoreRecord or the document never sees its text.
      GetMemoryRecord(record->text_blocks, i, &block);
      if (drop) {
        DisposeNonNilMemory(block.text);
        block.text = 0;
      }
      if (!block.text) {
        lmTextLoadProc(record, &block);
        StoreRecord(record->text_blocks, i, block);
      }
    }
    UnuseMemory(target);
    return Text(target);
  }

  text_block BlockOfDoc(lm_ref target, int32_t index) {
    Locked locked(target);
    text_block block;
    GetMemoryRecord(locked->text_blocks, index, &block);
    return block;
  }

  /// The flags item of the first text block stored in a key-1 record.
  uint16_t StoredBlockFlags(const std::vector<uint8_t>& data) {
    uint16_t flags = 0;
    EXPECT_EQ(UnpackWith(&memory, data,
                         [&](packer_rec* packer) {
                           lmUnpackNum(packer);
                           lmUnpackNum(packer);
                           flags = static_cast<uint16_t>(lmUnpackNum(packer));
                         }),
              0);
    return flags;
  }

  void RestoreStandardHandlers() { lmInitStandardHandlers(globals.get()); }

 private:
  std::vector<memory_ref> blocks_;
};

// ---------------------------------------------------------------------------
// Which records, in which order

TEST_F(DocumentWriterTest, ClipboardKeysAreWrittenExactlyAndInOrder) {
  // The clipboard list: only these keys are written, in this order, then the terminator.
  const std::vector<int16_t> clipboard{0, 1, 2, 4, 5, 6, 7, 8};
  for (int32_t element : {0, 0x1234}) {
    SCOPED_TRACE(element);
    Saved saved = Save(ref, &clipboard, lmScrapMemoryWrite, element);
    ASSERT_EQ(saved.code, 0);
    std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
    // Two key-2 records come from the two non-empty blocks. The empty block writes none.
    EXPECT_EQ(KeysOf(records), (std::vector<int16_t>{0, 1, 2, 2, 4, 5, 6, 7, 8, LM_TERMINATOR_KEY}));
    EXPECT_EQ(ElementsOf(records, LM_DOC_KEY), std::vector<int32_t>{element});
    EXPECT_EQ(ElementsOf(records, LM_TEXT_BLOCKS_KEY), std::vector<int32_t>{3});
    // Each text record's element is its block's begin: 0 and 6.
    EXPECT_EQ(ElementsOf(records, LM_BLOCK_TEXT_KEY), (std::vector<int32_t>{0, 6}));
    // The terminator's element is the file version. Its data is the packed short checked on the
    // next line.
    EXPECT_EQ(ElementsOf(records, LM_TERMINATOR_KEY), std::vector<int32_t>{LM_FILE_VERSION});
    EXPECT_EQ(records.back().data, (std::vector<uint8_t>{LM_PACK_SHORT, '7', '7', 'A', 'A', LM_PACK_END}));
    // The returned position is where the last byte ended.
    EXPECT_EQ(saved.position, static_cast<int32_t>(saved.bytes.size()));
  }
}

TEST_F(DocumentWriterTest, TextBlocksOfTenAndZeroCharactersWriteOneTextRecord) {
  // A block of ten characters and an empty one: the empty block writes no text record, whatever
  // the key list.
  SetBlocks({u"0123456789", u""});
  FillDocument(doc, &memory);
  const std::vector<int16_t> clipboard{0, 1, 2, 4, 5, 6, 7, 8};
  for (const std::vector<int16_t>* keys : {static_cast<const std::vector<int16_t>*>(nullptr), &clipboard}) {
    SCOPED_TRACE(keys ? "clipboard keys" : "every key");
    Saved saved = Save(ref, keys);
    ASSERT_EQ(saved.code, 0);
    std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
    EXPECT_EQ(ElementsOf(records, LM_BLOCK_TEXT_KEY), std::vector<int32_t>{0});
    EXPECT_EQ(ElementsOf(records, LM_TEXT_BLOCKS_KEY), std::vector<int32_t>{2});
  }
}

TEST_F(DocumentWriterTest, EveryKeyWithAHandlerInAscendingOrderAndNoneWithout) {
  RestoreStandardHandlers();
  // Removing a key's handler keeps that key out of a full save.
  ASSERT_EQ(lmRemoveHandler(globals.get(), LM_STYLE_RUN_KEY), 0);
  Saved saved = Save(ref);
  ASSERT_EQ(saved.code, 0);
  std::vector<int16_t> keys = KeysOf(RecordsIn(saved.bytes));
  ASSERT_FALSE(keys.empty());
  keys.pop_back();  // the terminator
  // A full save writes keys in ascending order.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), LM_STYLE_RUN_KEY), 0);
  // Each key with a standard handler that writes is written exactly once.
  for (int16_t key : {0, 1, 5, 6, 7, 8, 9, 12, 14, 15, 16, 19, 23, 296, 297, 299}) {
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;
  }
  // Standard handlers that write nothing, and keys no handler writes.
  for (int16_t key : {-1, 3, 13, 18, 20, 21, 22, 25, 298}) {
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << key;
  }
  RestoreStandardHandlers();
}

/// Key 13's data: the slot's value, read through the extra argument.
int32_t SlotWriteHandler(void*, int16_t, memory_ref data, int32_t*, void* extra, int32_t* size) {
  SetMemorySize(data, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  lmPackNum(&packer, LM_PACK_LONG, *static_cast<const int32_t*>(extra));
  lmFinishPack(&packer);
  *size = 4;
  return 1;
}

TEST_F(DocumentWriterTest, ExtraStructKeyOncePerNonZeroSlot) {
  ASSERT_EQ(lmSetHandler(globals.get(), LM_EXTRA_STRUCT_KEY, nullptr, SlotWriteHandler, nullptr, nullptr), 0);
  // Values 5 and 9 go in the slots -16 and -14. Slot -13 gets 0 and must write no record.
  lmSetExtraStruct(ref, 5, -16);
  lmSetExtraStruct(ref, 9, -14);
  lmSetExtraStruct(ref, 0, -13);
  Saved saved = Save(ref);
  RestoreStandardHandlers();
  ASSERT_EQ(saved.code, 0);
  std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
  // One record per non-zero slot, with the slot as its element, in ascending slot order.
  EXPECT_EQ(ElementsOf(records, LM_EXTRA_STRUCT_KEY), (std::vector<int32_t>{-16, -14}));
  std::vector<int32_t> values;
  for (const WrittenRecord& record : records) {
    if (record.key == LM_EXTRA_STRUCT_KEY) {
      EXPECT_EQ(UnpackWith(&memory, record.data, [&](packer_rec* p) { values.push_back(lmUnpackNum(p)); }),
                0);
    }
  }
  EXPECT_EQ(values, (std::vector<int32_t>{5, 9}));
}

TEST_F(DocumentWriterTest, WithoutKeyThreeBlocksAreStoredForRebuildingAndEveryPassEndsWithTheBitClear) {
  const struct {
    const char* name;
    bool withLines;
    uint32_t bitBefore;
    bool failing;
  } cases[] = {{"no key 3", false, 0, false},
               {"no key 3, bit already set", false, 0x8000, false},
               {"key 3 installed", true, 0, false},
               {"key 3 installed, stale bit", true, 0x8000, false},
               {"no key 3, the write fails", false, 0, true},
               {"key 3 installed, stale bit, the write fails", true, 0x8000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreStandardHandlers();
    if (c.withLines) {
      ASSERT_EQ(lmSetHandler(globals.get(), LM_BLOCK_LINES_KEY, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // Sets or clears the tested bit as the case says. 0x10 is turned on as another attribute that
    // has to survive the save.
    doc->attributes = (doc->attributes & ~0x8000u) | c.bitBefore | 0x10u;
    const uint32_t others = doc->attributes & ~0x8000u;
    const uint16_t flags = Block(0).flags;
    // With two writes allowed, a failing case fails at its third write, inside the save's pass.
    gWritesLeft = 2;
    Saved saved = Save(ref, nullptr, c.failing ? FailingWrite : lmScrapMemoryWrite);
    gWritesLeft = 0;
    // Every pass, failed or not, ends with this one bit clear and the other attributes as they
    // were.
    EXPECT_EQ(doc->attributes, others) << "the bit goes, every other attribute stays";
    // The in-memory block flags are untouched. Only the stored copy may be marked.
    EXPECT_EQ(Block(0).flags, flags);
    if (c.failing) {
      EXPECT_NE(saved.code, 0);
      continue;
    }
    ASSERT_EQ(saved.code, 0);
    std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
    auto blocks = std::find_if(records.begin(), records.end(),
                               [](const WrittenRecord& r) { return r.key == LM_TEXT_BLOCKS_KEY; });
    ASSERT_NE(blocks, records.end());
    // The blocks are marked whenever the bit is on in the pass: a save
    // without line records, or a bit the document had when it began.
    EXPECT_EQ((StoredBlockFlags(blocks->data) & 0x80) != 0, !c.withLines || c.bitBefore != 0);
    // With the lines handler installed there is one record per block, its element the block's
    // begin: 0, 6, 11, the empty block included.
    EXPECT_EQ(ElementsOf(records, LM_BLOCK_LINES_KEY),
              c.withLines ? (std::vector<int32_t>{0, 6, 11}) : std::vector<int32_t>{});
  }
  RestoreStandardHandlers();
}

TEST_F(DocumentWriterTest, SharedListsWriteNoneOfTheirKeys) {
  // A document sharing ref's lists writes none of the list keys, but still writes its own key-1
  // record once.
  lm_ref shared = lmNewShared(ref, LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(shared, 0u);
  Saved saved = Save(shared);
  lmDispose(shared);
  ASSERT_EQ(saved.code, 0);
  std::vector<int16_t> keys = KeysOf(RecordsIn(saved.bytes));
  for (int16_t key : {0, 6, 7, 8, 15, 19, 23}) {
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << key;
  }
  EXPECT_EQ(std::count(keys.begin(), keys.end(), LM_TEXT_BLOCKS_KEY), 1);
}

TEST_F(DocumentWriterTest, SignatureKeyComesFirstWhenInstalled) {
  // Installing the signature handler makes its record come before every other record.
  ASSERT_EQ(lmSetHandler(globals.get(), LM_SIGNATURE_KEY, nullptr, nullptr, nullptr, nullptr), 0);
  Saved saved = Save(ref);
  RestoreStandardHandlers();
  ASSERT_EQ(saved.code, 0);
  // Key FFFF is -1 as an int16. Length 6 is the six packed bytes that follow.
  std::vector<uint8_t> expected = Ascii("FFFF0000000600040004");
  expected.insert(expected.end(), {LM_PACK_SHORT, '7', '7', 'A', 'A', LM_PACK_END});
  ASSERT_GE(saved.bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.bytes.begin()));
  // lmVerifyFile accepts a stream that begins with this record.
  EXPECT_EQ(lmVerifyFile(NewBlock(saved.bytes), lmScrapMemoryRead, 0), 0);
}

// ---------------------------------------------------------------------------
// One record

TEST_F(DocumentWriterTest, RecordWriterHeaderSaysWhatTheDataProcWrote) {
  const struct {
    const char* name;
    lm_io_proc dataProc;
    int32_t length;
    std::string header;
    std::string after;
  } cases[] = {
      {"as asked", lmScrapMemoryWrite, 3, "00190000000300000042", "abc"},
      {"three bytes more", WriteThreeMore, 3, "00190000000600000042", "abcXYZ"},
      {"nothing for no data", WriteThreeMore, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing starts at 4, after the "lead" already in the file, so the header must follow it
    // directly.
    memory_ref file = NewBlock(Ascii("lead"));
    int32_t position = 4;
    EXPECT_EQ(lmWriteKeyData(ref, 25, "abc", c.length, 0x42, lmScrapMemoryWrite, c.dataProc, &position, file),
              0);
    std::vector<uint8_t> expected = Ascii("lead" + c.header + c.after);
    EXPECT_EQ(BytesOf(file), expected);
    EXPECT_EQ(position, static_cast<int32_t>(expected.size()));
  }
}

TEST_F(DocumentWriterTest, RecordWriterGivesTheNoticeForAHandlerOfTheCallers) {
  ASSERT_EQ(lmSetHandler(globals.get(), 25, nullptr, AppWriteHandler, nullptr, nullptr), 0);
  memory_ref file = NewBlock();
  int32_t position = 0;
  // A caller's handler for key 25 makes the record writer return LM_ERR_NOT_STANDARD.
  EXPECT_EQ(lmWriteKeyData(ref, 25, "abc", 3, 0, lmScrapMemoryWrite, lmScrapMemoryWrite, &position, file),
            LM_ERR_NOT_STANDARD);
  // The record is written anyway: a 20-byte header plus 3 data bytes ends at 23.
  EXPECT_EQ(position, 23);  // written all the same
  EXPECT_EQ(lmWriteKeyData(ref, LM_STYLE_RUN_KEY, "abc", 3, 0, lmScrapMemoryWrite, lmScrapMemoryWrite,
                           &position, file),
            0);
  RestoreStandardHandlers();
}

/// Key 25 in three records: the handler asks to be called again twice.
int gCallsLeft = 0;
// Writes the element it gets, then adds one to it. It returns 0, asking to be called again, until
// its third call, when gCallsLeft reaches 0.
int32_t ThreeRecordsHandler(void*, int16_t, memory_ref data, int32_t* element, void*, int32_t* size) {
  SetMemorySize(data, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  lmPackNum(&packer, LM_PACK_LONG, *element);
  lmFinishPack(&packer);
  *element += 1;
  *size = 4;
  return --gCallsLeft == 0;
}

TEST_F(DocumentWriterTest, AHandlerAskingAgainWritesARecordEachTime) {
  gCallsLeft = 3;
  ASSERT_EQ(lmSetHandler(globals.get(), 25, nullptr, ThreeRecordsHandler, nullptr, nullptr), 0);
  const std::vector<int16_t> keys{24, 25, 26};
  Saved saved = Save(ref, &keys);
  RestoreStandardHandlers();
  ASSERT_EQ(saved.code, 0);
  std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
  // The element value carries over from call to call, as the handler left it.
  EXPECT_EQ(ElementsOf(records, 25), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(gCallsLeft, 0);
}

// ---------------------------------------------------------------------------
// Notices and write errors through the exception key

TEST_F(DocumentWriterTest, NoticeForAHandlerOfTheCallersReachesOnlyAnExceptionKeyThatKeepsIt) {
  const std::vector<int16_t> withoutExceptionKey{0, 1, 2, 25};
  const struct {
    const char* name;
    const std::vector<int16_t>* keys;
    // nullptr leaves the standard exception key in place.
    lm_handler_proc exceptionKey;  ///< null: the standard one
    int16_t code;
  } cases[] = {{"standard exception key", nullptr, nullptr, 0},
               {"no exception key in the list", &withoutExceptionKey, nullptr, 0},
               {"exception key keeping every code", nullptr, KeepEveryCode, LM_ERR_NOT_STANDARD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreStandardHandlers();
    ASSERT_EQ(lmSetHandler(globals.get(), 25, nullptr, AppWriteHandler, nullptr, nullptr), 0);
    if (c.exceptionKey) {
      ASSERT_EQ(lmSetHandler(globals.get(), LM_KEY22, nullptr, c.exceptionKey, nullptr, nullptr), 0);
    }
    Saved saved = Save(ref, c.keys);
    EXPECT_EQ(saved.code, c.code);
    std::vector<WrittenRecord> records = RecordsIn(saved.bytes);
    // Key 25's record is written in every case. The cases differ only in whether its notice fails
    // the save.
    EXPECT_EQ(ElementsOf(records, 25), std::vector<int32_t>{7});
    // A failed pass stops after the record that raised the notice.
    EXPECT_EQ(records.back().key, c.code ? 25 : LM_TERMINATOR_KEY);
  }
  RestoreStandardHandlers();
}

TEST_F(DocumentWriterTest, AFailedWriteFailsTheSaveWithOrWithoutAnExceptionKey) {
  const std::vector<int16_t> clipboard{0, 1, 2, 4, 5, 6, 7, 8};
  const struct {
    const char* name;
    const std::vector<int16_t>* keys;
    lm_handler_proc exceptionKey;
    int writesLeft;
    int16_t code;
    size_t recordsKept;
  } cases[] = {
      {"clipboard keys, first header fails", &clipboard, nullptr, 0, -1, 0},
      {"clipboard keys, third record's data fails", &clipboard, nullptr, 5, -1, 2},
      {"every key, second header fails", nullptr, nullptr, 2, -1, 1},
      {"exception key dropping the error", nullptr, DropEveryCode, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreStandardHandlers();
    if (c.exceptionKey) {
      ASSERT_EQ(lmSetHandler(globals.get(), LM_KEY22, nullptr, c.exceptionKey, nullptr, nullptr), 0);
    }
    gWritesLeft = c.writesLeft;
    memory_ref file = NewBlock();
    int32_t position = 0;
    int16_t code = lmSaveDoc(ref, &position, c.keys ? c.keys->data() : nullptr,
                             static_cast<int16_t>(c.keys ? c.keys->size() : 0), FailingWrite, file, 0);
    EXPECT_EQ(code, c.code);
    if (c.code) {
      // What was written stays: whole records, then the header of the record
      // whose data failed. The position is after the last byte written.
      std::vector<uint8_t> bytes = BytesOf(file);
      // An odd count left the failed record's header behind. It is cut off before parsing, then
      // counted back into the expected position.
      size_t headerOnly = c.writesLeft % 2 ? LM_KEY_HEADER_SIZE : 0;
      ASSERT_GE(bytes.size(), headerOnly);
      bytes.resize(bytes.size() - headerOnly);
      EXPECT_EQ(RecordsIn(bytes).size(), c.recordsKept);
      EXPECT_EQ(position, static_cast<int32_t>(bytes.size() + headerOnly));
    }
  }
  RestoreStandardHandlers();
  gWritesLeft = 0;
  int32_t position = 0;
  // With no writes left the terminator's own write fails, and its -1 comes back.
  EXPECT_EQ(lmTerminateFile(ref, &position, FailingWrite, NewBlock()), -1);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(DocumentWriterTest, ProgressRunsFromZeroToTheTotalAndStaysBelowItMeanwhile) {
  // The wait hook logs every progress call the save makes.
  doc->hooks.slot[LM_HOOK_WAIT] = AsSlot(RecordWait);
  const std::vector<int16_t> keys{0, 1, 2, 4};
  // The total that progress runs against: the document record's size, the block list's bytes, one
  // per character, and the style runs' bytes.
  const int32_t total = static_cast<int32_t>(sizeof(lorim_rec)) + GetByteSize(doc->text_blocks) +
                        doc->text_size + GetByteSize(doc->style_runs);
  const struct {
    const char* name;
    int writesLeft;
    size_t calls;  ///< the start, one per write, the end
  } cases[] = {{"whole save", 1000, 1 + 1 + 1 + 3 + 1 + 1}, {"failing at the second record", 2, 1 + 1 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gWaits.clear();
    gWritesLeft = c.writesLeft;
    memory_ref file = NewBlock();
    int32_t position = 0;
    int16_t code =
        lmSaveDoc(ref, &position, keys.data(), static_cast<int16_t>(keys.size()), FailingWrite, file, 0);
    EXPECT_EQ(code, c.writesLeft > 100 ? 0 : -1);
    ASSERT_EQ(gWaits.size(), c.calls);
    EXPECT_EQ(gWaits.front().position, 0);
    for (size_t i = 0; i < gWaits.size(); ++i) {
      SCOPED_TRACE(i);
      // Saving always reports verb 3.
      EXPECT_EQ(gWaits[i].verb, 3);
      EXPECT_EQ(gWaits[i].total, total);
      if (i + 1 < gWaits.size()) {
        EXPECT_LT(gWaits[i].position, total);
      }
      if (i > 0) {
        EXPECT_GE(gWaits[i].position, gWaits[i - 1].position);
      }
    }
    // Even a failed save ends its progress at the total.
    EXPECT_EQ(gWaits.back().position, total);
    if (code == 0) {
      // The text reports two bytes per character against a total of one:
      // the progress waits at the total less one.
      EXPECT_EQ(gWaits[gWaits.size() - 2].position, total - 1);
    }
  }
  // Gives the document its standard wait hook back.
  doc->hooks.slot[LM_HOOK_WAIT] = AsSlot(lmWaitProc);
}

// ---------------------------------------------------------------------------
// Round trips

/// Every part the standard keys store, field by field.
void ExpectSameDocument(const lorim_rec& a, const lorim_rec& b) {
  ExpectSameScalars(a, b);
  ExpectSameBlocks(a, b);
  ExpectSameRuns(a.style_runs, b.style_runs);
  ExpectSameRuns(a.par_runs, b.par_runs);
  ExpectSameStyles(a, b);
  ExpectSamePars(a, b);
  ExpectSameFonts(a, b);
  EXPECT_EQ(Links(a.source_links), Links(b.source_links));
  EXPECT_EQ(Links(a.target_links), Links(b.target_links));
  EXPECT_EQ(Records<int32_t>(a.container_refs), Records<int32_t>(b.container_refs));
  std::vector<rectangle> x = Records<rectangle>(a.vis_area);
  std::vector<rectangle> y = Records<rectangle>(b.vis_area);
  ASSERT_EQ(x.size(), y.size());
  EXPECT_EQ(x.back().bottom, y.back().bottom);
  std::vector<select_pair> ranges = Records<select_pair>(b.owned_block);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1].end, Records<select_pair>(a.owned_block)[1].end);
  EXPECT_EQ(b.info.refs_and_values[10], a.info.refs_and_values[10]);
  EXPECT_EQ(BytesOf(static_cast<memory_ref>(b.info.refs_and_values[0])),
            BytesOf(static_cast<memory_ref>(a.info.refs_and_values[0])));
  std::vector<lm_background_rec> backgrounds = Records<lm_background_rec>(b.background_list);
  ASSERT_EQ(backgrounds.size(), 1u);
  EXPECT_EQ(BytesOf(backgrounds[0].picture), Ascii("pic"));
}

TEST_F(DocumentWriterTest, SavedToMemoryOrAFileReadsBackAsAnEqualDocument) {
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file" : "memory");
    lm_ref target = NewDoc();
    if (toFile) {
      HFILE handle = HFILE_ERROR;
      // Saved to a temporary file. The file reference is a four-byte block holding the open
      // handle, and the proc is null.
      memory_ref descriptor = lmOpenTempFile(globals.get(), &handle);
      ASSERT_NE(handle, HFILE_ERROR);
      int32_t value = handle;
      memory_ref fileRef = Bytes2Memory(&memory, &value, 4, 1);
      int32_t position = 0;
      EXPECT_EQ(lmSaveDoc(ref, &position, nullptr, 0, nullptr, fileRef, 0), 0);
      EXPECT_EQ(lmTerminateFile(ref, &position, nullptr, fileRef), 0);
      int32_t at = 0;
      EXPECT_EQ(lmReadDoc(target, &at, nullptr, 0, nullptr, fileRef), 0);
      // The reader stops exactly where the writer's terminator ended.
      EXPECT_EQ(at, position);
      lmCloseFile(handle);
      lmDeleteFile(descriptor);
      DisposeMemory(descriptor);
      DisposeMemory(fileRef);
    } else {
      Saved saved = Save(ref);
      ASSERT_EQ(saved.code, 0);
      ASSERT_EQ(ReadFromMemory(target, saved.bytes), 0);
    }
    {
      Locked read(target);
      ExpectSameDocument(*doc, *read.rec);
    }
    // Saving what was read gives the same bytes again, but for the parts
    // the reader's fix-ups make anew.
    const std::vector<int16_t> stable{1, 2, 4, 5, 7, 9, 14, 15, 16, 23, 296, 297, 299};
    EXPECT_EQ(Save(target, &stable).bytes, Save(ref, &stable).bytes);
  }
}

TEST_F(DocumentWriterTest, AFontWithASavedCharacterSetIsWrittenWithThatSet) {
  {
    MemoryLock lock(doc->font_list);
    font_info& font = lock.As<font_info>()[GetMemorySize(doc->font_list) - 1];
    // With this flag set on the last font, its saved machine value is what gets written as its
    // character set, while char_set itself is 0.
    font.font_flags |= 0x100;
    font.char_set = 0;
    font.machine_values[LM_FONT_SAVED_CHARSET] = 238;
  }
  Saved saved = Save(ref);
  ASSERT_EQ(saved.code, 0);
  lm_ref target = NewDoc();
  {
    // Without the machine layer's font init the set read is the set written.
    Locked clear(target);
    // Without the font-init hook nothing changes the set after the read, so 238 must come straight
    // from the file.
    clear.rec->hooks.slot[LM_HOOK_INIT_FONT] = nullptr;
  }
  ASSERT_EQ(ReadFromMemory(target, saved.bytes), 0);
  Locked read(target);
  std::vector<font_info> fonts = Records<font_info>(read.rec->font_list);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts.back().char_set, 238);
}

TEST_F(DocumentWriterTest, CachedDocumentSavedAgainReadsBackEqual) {
  Saved original = Save(ref);
  ASSERT_EQ(original.code, 0);
  lm_ref cached = CachedFrom(NewBlock(original.bytes));
  // After a cached read the first block's text is still in the file, so the save that follows has
  // to fetch it.
  EXPECT_EQ(BlockOfDoc(cached, 0).text, 0u) << "the text stays in the file";
  Saved again = Save(cached);
  ASSERT_EQ(again.code, 0);
  lm_ref target = NewDoc();
  ASSERT_EQ(ReadFromMemory(target, again.bytes), 0);
  EXPECT_EQ(Text(target), u"Hello world");
  Locked read(target);
  ExpectSameDocument(*doc, *read.rec);
}

// ---------------------------------------------------------------------------
// Cache files

class CacheFileTest : public DocumentWriterTest {
 protected:
  void SetUp() override {
    DocumentWriterTest::SetUp();
    // Blocks long enough that a record moved by a few bytes lands on the
    // next block's text.
    SetBlocks({std::u16string(40, u'a'), std::u16string(40, u'b'), std::u16string(40, u'c'), u""});
    FillDocument(doc, &memory);
    original = Text(ref);
    Saved saved = Save(ref);
    ASSERT_EQ(saved.code, 0);
    file = NewBlock(saved.bytes);
    cached = CachedFrom(file);
    // What the next save writes first grows by a signature record, so every
    // record after it moves past where it was.
    ASSERT_EQ(lmSetHandler(globals.get(), LM_SIGNATURE_KEY, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    RestoreStandardHandlers();
    DocumentWriterTest::TearDown();
  }

  // Saves all keys, or the given ones, through lmCacheSaveDoc or lmSaveDoc, then adds the
  // terminator if the save succeeded.
  int16_t SaveInto(lm_ref target, memory_ref into, bool cachedSave,
                   const std::vector<int16_t>* keys = nullptr, lm_io_proc proc = lmScrapMemoryWrite) {
    int32_t position = 0;
    const int16_t* list = keys ? keys->data() : nullptr;
    auto count = static_cast<int16_t>(keys ? keys->size() : 0);
    int16_t code = cachedSave ? lmCacheSaveDoc(target, &position, list, count, proc, into, 0)
                              : lmSaveDoc(target, &position, list, count, proc, into, 0);
    if (code == 0) {
      code = lmTerminateFile(target, &position, proc, into);
    }
    return code;
  }

  std::u16string original;
  memory_ref file = 0;
  lm_ref cached = 0;
};

TEST_F(CacheFileTest, SavedOverItsOwnCacheFileLosesNoText) {
  for (bool cachedSave : {false, true}) {
    SCOPED_TRACE(cachedSave ? "lmCacheSaveDoc" : "lmSaveDoc");
    lm_ref target = CachedFrom(NewBlock(BytesOf(file)));
    Locked locked(target);
    memory_ref own = static_cast<memory_ref>(locked->cache_file);
    // The document is saved over the very file its text is cached in.
    ASSERT_EQ(SaveInto(target, own, cachedSave), 0);
    EXPECT_EQ(locked->cache_file, static_cast<int32_t>(own));
    // Afterwards the cache file is unchanged and save_target is back to 0.
    EXPECT_EQ(locked->save_target, 0);
    // The file holds the whole document again.
    lm_ref reread = NewDoc();
    ASSERT_EQ(ReadFromMemory(reread, BytesOf(own)), 0);
    EXPECT_EQ(Text(reread), original);
    // Every block's text can be dropped and read back from where it is now.
    for (int32_t i = 0; i < 3; ++i) {
      text_block block = BlockOfDoc(target, i);
      EXPECT_EQ(block.text_flags & 0x3, 0) << i;
      // Each block's file_position was moved to the rewritten file, where the byte 0xFE is
      // expected. The low two flag bits are clear.
      EXPECT_EQ(BytesOf(own).at(static_cast<size_t>(block.file_position)), 0xFE) << i;
    }
    // Dropping every block's text and loading it again from the new positions gives back the
    // original text.
    EXPECT_EQ(LoadedText(target, /*drop=*/true), original);
  }
}

TEST_F(CacheFileTest, TextNotWrittenToItsOwnCacheFileStaysInMemory) {
  const std::vector<int16_t> noText{0, 1};
  // Only keys 0 and 1 are written into the document's own cache file, so no text record is written
  // there.
  ASSERT_EQ(SaveInto(cached, file, /*cachedSave=*/true, &noText), 0);
  for (int32_t i = 0; i < 3; ++i) {
    text_block block = BlockOfDoc(cached, i);
    EXPECT_NE(block.text, 0u) << i;
    // Text that was not written stays in memory and keeps its changed flag, so freeing the cache
    // cannot drop it.
    EXPECT_NE(block.text_flags & LM_TEXT_CHANGED, 0) << i;
  }
  lmCacheFree(&memory, 0, INT32_MAX);
  EXPECT_EQ(Text(cached), original);
}

TEST_F(CacheFileTest, CachedSaveToAnotherFileMakesItTheCacheFile) {
  const struct {
    const char* name;
    lm_io_proc proc;
    bool readBack;  ///< the text may leave memory and come back from the file
  } cases[] = {{"memory procs", lmScrapMemoryWrite, true}, {"a proc of the caller's", FailingWrite, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gWritesLeft = 1000;
    memory_ref oldFile = NewBlock(BytesOf(file));
    lm_ref target = CachedFrom(oldFile);
    memory_ref other = NewBlock();
    ASSERT_EQ(SaveInto(target, other, /*cachedSave=*/true, nullptr, c.proc), 0);
    {
      Locked locked(target);
      // The new file becomes the cache file, and the document stays on the cache list.
      EXPECT_EQ(locked->cache_file, static_cast<int32_t>(other));
      EXPECT_NE(lmInCacheList(&memory, target), 0);
    }
    // The old file may go: nothing is read from it again.
    {
      MemoryLock bytes(oldFile);
      // Zeroing the old file would show up as wrong text if anything still read from it.
      std::fill_n(bytes.As<uint8_t>(), GetByteSize(oldFile), uint8_t{0});
    }
    lmCacheFree(&memory, 0, INT32_MAX);
    // After lmCacheFree, only the memory-proc case has its text out of memory. With the caller's
    // proc the text stays loaded.
    EXPECT_EQ(BlockOfDoc(target, 1).text == 0, c.readBack);
    EXPECT_EQ(LoadedText(target), original);
  }
}

// ---------------------------------------------------------------------------
// Entered subrefs

class DocumentWriterSubrefTest : public SubrefDocumentTest {
 protected:
  void SetUp() override {
    gWaits.clear();
    SubrefDocumentTest::SetUp();
    // The text "abcd" with a subref holding "xy" at 2, entered before each test. TearDown restores
    // the subrefs.
    LayOut(u"abcd");
    subref = AddSubref(2, u"xy");
    lmUseSubRef(doc, subref, nullptr, nullptr);
    // The wait hook logs which subref is active at each call.
    doc->hooks.slot[LM_HOOK_WAIT] = AsSlot(RecordWait);
  }
  void TearDown() override {
    lmRestoreSubRefs(doc, 0);
    SubrefDocumentTest::TearDown();
  }

  int16_t SaveKeys(const std::vector<int16_t>& keys, memory_ref file) {
    int32_t position = 0;
    return lmSaveDoc(ref, &position, keys.data(), static_cast<int16_t>(keys.size()), lmScrapMemoryWrite, file,
                     0);
  }

  memory_ref subref = 0;
};

TEST_F(DocumentWriterSubrefTest, APassSeesTheTopLevelAndTheEnteredSubrefsComeBack) {
  const struct {
    const char* name;
    std::vector<int16_t> keys;
    int16_t code;
  } cases[] = {{"runs only", {0, 4, 5}, 0}, {"text blocks with a subref", {0, 1, 2}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gWaits.clear();
    // The fixture's subref is entered before each save.
    ASSERT_EQ(Entered(), std::vector<memory_ref>{subref});
    memory_ref file = lmAllocateNewRef(&memory, 1, 0, 64, 0);
    EXPECT_EQ(SaveKeys(c.keys, file), c.code);
    DisposeMemory(file);
    ASSERT_FALSE(gWaits.empty());
    for (const WaitCall& call : gWaits) {
      // While the save runs every wait call sees no active subref, so each pass works at the top
      // level.
      EXPECT_EQ(call.activeSubref, 0u);
    }
    // After the save the same subref is entered again.
    EXPECT_EQ(Entered(), std::vector<memory_ref>{subref});
  }
}

class DocumentWriterSubrefMemoryTest : public DocumentWriterSubrefTest {
 protected:
  void SetUp() override {
    // The heap is installed before the fixture builds anything, and removed only after the
    // fixture's teardown.
    heap_.Install();
    DocumentWriterSubrefTest::SetUp();
  }
  void TearDown() override {
    DocumentWriterSubrefTest::TearDown();
    heap_.Remove();
  }

 private:
  HeapKitMemory heap_;
};

TEST_F(DocumentWriterSubrefMemoryTest, OutOfMemoryGivesTheEnteredSubrefsBack) {
  // Made before counting starts, so the first save's one-time setup is not among the allocations
  // checked.
  lmInitStandardHandlers(globals.get());  // made once, by the first save
  memory_ref file = lmAllocateNewRef(&memory, 1, 0, 64, 0);
  const int32_t allocationId = memory.current_id;
  // The first lambda empties the file before each run. The second saves and must leave every block
  // and lock as it was. The third checks each run's result.
  AtEveryAllocation([&] { SetMemorySize(file, 0); },
                    [&] {
                      LockMap before = Locks(&memory);
                      int16_t code = SaveKeys({0, 4, 5}, file);
                      ExpectSameBlocksAndLocks(before, Locks(&memory));
                      return code;
                    },
                    [&](int16_t code) {
                      // A run either succeeds or reports out of memory, memory.current_id is back
                      // at its starting value, and the subref is entered again.
                      EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
                      EXPECT_EQ(memory.current_id, allocationId);
                      EXPECT_EQ(Entered(), std::vector<memory_ref>{subref});
                    });
  DisposeMemory(file);
}

// ---------------------------------------------------------------------------
// Out of memory at every allocation

class DocumentWriterMemoryTest : public DocumentWriterTest {
 protected:
  void SetUp() override {
    heap_.Install();
    DocumentWriterTest::SetUp();
  }
  void TearDown() override {
    DocumentWriterTest::TearDown();
    heap_.Remove();
  }

 private:
  HeapKitMemory heap_;
};

TEST_F(DocumentWriterMemoryTest, OutOfMemoryLeavesTheDocumentAsItWas) {
  // A whole save without the terminator. Every run below must write a prefix of these bytes.
  const std::vector<uint8_t> reference = Save(ref, nullptr, lmScrapMemoryWrite, 0, false).bytes;
  const std::u16string text = Text(ref);
  const uint32_t attributes = doc->attributes;
  const int32_t allocationId = memory.current_id;
  memory_ref file = NewBlock();
  AtEveryAllocation([&] { SetMemorySize(file, 0); },
                    [&] {
                      int32_t position = 0;
                      LockMap before = Locks(&memory);
                      int16_t code = lmSaveDoc(ref, &position, nullptr, 0, lmScrapMemoryWrite, file, 0);
                      // Every block the save made is gone again, every lock given back.
                      ExpectSameBlocksAndLocks(before, Locks(&memory));
                      return code;
                    },
                    [&](int16_t code) {
                      EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
                      EXPECT_EQ(memory.current_id, allocationId);
                      // Neither the attributes nor the text change, whichever allocation fails.
                      EXPECT_EQ(doc->attributes, attributes);
                      EXPECT_EQ(Text(ref), text);
                      // What was written stays, and it is what a whole save writes.
                      std::vector<uint8_t> written = BytesOf(file);
                      // A failed run's bytes are the start of the reference. A successful run
                      // writes all of it.
                      ASSERT_LE(written.size(), reference.size());
                      EXPECT_TRUE(std::equal(written.begin(), written.end(), reference.begin()));
                      if (code == 0) {
                        EXPECT_EQ(written, reference);
                      }
                    });
  // After every failure, a normal save still reads back the same text.
  Saved saved = Save(ref);
  ASSERT_EQ(saved.code, 0);
  lm_ref target = NewDoc();
  ASSERT_EQ(ReadFromMemory(target, saved.bytes), 0);
  EXPECT_EQ(Text(target), text);
}

TEST_F(DocumentWriterMemoryTest, OutOfMemoryWhileSavingOverItsCacheFileLosesNoText) {
  SetBlocks({std::u16string(40, u'a'), std::u16string(40, u'b'), u""});
  const std::u16string text = Text(ref);
  Saved saved = Save(ref);
  ASSERT_EQ(saved.code, 0);
  memory_ref file = NewBlock(saved.bytes);
  lm_ref cached = CachedFrom(file);
  // The signature record shifts every record, so a run that fails halfway leaves the cache file
  // partly overwritten at new offsets.
  ASSERT_EQ(lmSetHandler(globals.get(), LM_SIGNATURE_KEY, nullptr, nullptr, nullptr, nullptr), 0);
  AtEveryAllocation([] {},
                    [&] {
                      int32_t position = 0;
                      LockMap before = Locks(&memory);
                      int16_t code =
                          lmCacheSaveDoc(cached, &position, nullptr, 0, lmScrapMemoryWrite, file, 0);
                      // Blocks made during the run may remain, but each must be unlocked. Old
                      // blocks keep their lock counts.
                      ExpectLocksAsBefore(before, Locks(&memory));
                      return code;
                    },
                    [&](int16_t code) {
                      EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
                      // However much of the file was written over, the text is whole.
                      lmCacheFree(&memory, 0, INT32_MAX);
                      // Freeing the cache forces the text to come back from the file, and it still
                      // comes back whole.
                      EXPECT_EQ(LoadedText(cached), text);
                    });
  RestoreStandardHandlers();
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
