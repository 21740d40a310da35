// The file-key handler registry, working lists, the exception key, the
// packer set-up and the hexadecimal reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimDrawing.h"

namespace npoveq::richtext::objects {
namespace {

int32_t ReadA(void*, int16_t, memory_ref, int32_t*, void*, int32_t*) { return 1; }
int32_t WriteA(void*, int16_t, memory_ref, int32_t*, void*, int32_t*) { return 1; }
int32_t IoA(void*, int16_t, int32_t*, int32_t*, intptr_t) { return 0; }

class HandlerRegistryTest : public richtext::testing::EngineFixture {
 protected:
  // The fixture calls this hook to set up its layers; these tests need only the engine's.
  void InstallLayers() override { InstallEngineLayers(); }
  // Reads every record's key in stored order while the list is locked. The access-counter checks
  // after it expect zero, so the lock must end when `lock` leaves scope.
  std::vector<int16_t> Keys(memory_ref list) {
    std::vector<int16_t> keys;
    MemoryLock lock(list);
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      keys.push_back(lock.As<file_handler_rec>()[i].key);
    }
    return keys;
  }
  file_handler_rec Record(int16_t key) {
    file_handler_rec record{};
    record.key = key;
    EXPECT_EQ(lmGetHandler(globals.get(), &record), 0);
    return record;
  }
};

// Key 21 is already one of the 27 standard keys, so setting it replaces that record. Only -3, -2
// and 1052 are inserted, and they take their places by numeric order.
TEST_F(HandlerRegistryTest, NewKeysGoInSortedOrderAndNegativeKeysFirst) {
  EXPECT_EQ(lmSetHandler(globals.get(), 1052, ReadA, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lmSetHandler(globals.get(), -2, ReadA, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lmSetHandler(globals.get(), -3, ReadA, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lmSetHandler(globals.get(), 21, nullptr, WriteA, nullptr, nullptr), 0);
  std::vector<int16_t> keys = Keys(globals->file_handlers);
  EXPECT_EQ(keys.size(), 27u + 3u);
  EXPECT_EQ(keys.front(), -3);
  EXPECT_EQ(keys[1], -2);
  EXPECT_EQ(keys.back(), 1052);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(GetAccessCtr(globals->file_handlers), 0);
}

// Flag value 1 stays set while the write handler is the standard one, and 2 while the read handler
// is. Supplying only ReadA leaves 1, only WriteA leaves 2, both leave 0 and neither leaves 3.
TEST_F(HandlerRegistryTest, FlagsFollowWhichHandlersAreStandard) {
  struct Case {
    const char* name;
    int16_t key;
    lm_handler_proc read;
    lm_handler_proc write;
    lm_io_proc io;
    uint16_t flags;
  };
  const Case cases[] = {
      {"only a write procedure", 1060, nullptr, nullptr, IoA, 3},
      {"a read handler", 1061, ReadA, nullptr, nullptr, 1},
      {"a write handler", 1062, nullptr, WriteA, nullptr, 2},
      {"both handlers", 5, ReadA, WriteA, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmSetHandler(globals.get(), c.key, c.read, c.write, nullptr, c.io);
    file_handler_rec record = Record(c.key);
    EXPECT_EQ(record.flags, c.flags);
    if (c.read) {
      EXPECT_EQ(record.read_handler, c.read);
    }
    if (c.io) {
      EXPECT_EQ(record.write_proc, c.io);
      EXPECT_EQ(record.read_proc, lmStandardReadProc);  // untouched
    }
  }
  lmSetHandler(globals.get(), 1063, nullptr, nullptr, IoA, nullptr);
  EXPECT_EQ(Record(1063).read_proc, IoA);
  EXPECT_EQ(Record(1063).write_proc, lmStandardWriteProc);
}

// A miss answers LM_ERR_NO_KEY_HANDLER and leaves the caller's record untouched, which the 77
// planted in flags shows.
TEST_F(HandlerRegistryTest, QueriesAndRemovalOfMissingKeysAnswer768) {
  file_handler_rec record{};
  record.key = 3;  // not a standard key
  record.flags = 77;
  EXPECT_EQ(lmGetHandler(globals.get(), &record), LM_ERR_NO_KEY_HANDLER);
  EXPECT_EQ(record.flags, 77);
  EXPECT_EQ(lmRemoveHandler(globals.get(), 3), LM_ERR_NO_KEY_HANDLER);
  // Key 0 is a standard key, so the first removal succeeds and the second finds nothing.
  EXPECT_EQ(lmRemoveHandler(globals.get(), 0), 0);
  EXPECT_EQ(lmRemoveHandler(globals.get(), 0), LM_ERR_NO_KEY_HANDLER);
  EXPECT_EQ(GetAccessCtr(globals->file_handlers), 0);
}

TEST_F(HandlerRegistryTest, RemovingTheLastRecordDisposesTheRegistry) {
  lmInitStandardHandlers(globals.get());
  // Keys returns a copy, so removing records does not disturb the loop.
  for (int16_t key : Keys(globals->file_handlers)) {
    EXPECT_EQ(lmRemoveHandler(globals.get(), key), 0);
  }
  EXPECT_EQ(globals->file_handlers, 0u);
  EXPECT_EQ(lmRemoveHandler(globals.get(), 1), LM_ERR_NO_KEY_HANDLER);
  // The next query rebuilds the standard registry first.
  EXPECT_EQ(Record(12).flags, 3);
  EXPECT_EQ(GetMemorySize(globals->file_handlers), 27);
  lmRemoveHandler(globals.get(), 12);
  // One standard record removed and one new key added, so the count is back at 27.
  lmSetHandler(globals.get(), 3, ReadA, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetMemorySize(globals->file_handlers), 27);
}

// On a hit the record's position comes back and the registry stays locked until UnuseMemory; on a
// miss the result is null, nothing stays locked, and the index is where the key would be inserted.
// Key 3 would go at 3 because 0, 1 and 2 sit before it; key 300 would go at 27, after 299.
TEST_F(HandlerRegistryTest, FindGivesTheInsertionIndexAndLocksOnlyOnAHit) {
  lmInitStandardHandlers(globals.get());
  memory_ref registry = globals->file_handlers;
  struct Case {
    int16_t key;
    bool found;
    int16_t index;
  };
  const Case cases[] = {{-1, false, 0}, {0, true, 0},    {3, false, 3},
                        {4, true, 3},   {299, true, 26}, {300, false, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The -5 sentinel fails the check if the function leaves the index unwritten.
    int16_t index = -5;
    file_handler_rec* record = lmFindHandlerFromKey(registry, c.key, &index);
    EXPECT_EQ(record != nullptr, c.found);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(GetAccessCtr(registry), c.found ? 1 : 0);
    if (record) {
      EXPECT_EQ(record->key, c.key);
      UnuseMemory(registry);
    }
  }
  EXPECT_EQ(lmFindHandlerFromKey(0, 4, nullptr), nullptr);
}

// Keys are copied in the order asked and missing ones are skipped: 5, 99, 2 yields 5, 2. A null
// key array with count 0 copies the whole registry into a new, separate block.
TEST_F(HandlerRegistryTest, WorkingListsCopyRecordsInTheOrderAsked) {
  const int16_t keys[] = {5, 99, 2};
  memory_ref list = lmBuildHandlerList(globals.get(), keys, 3);
  EXPECT_EQ(Keys(list), (std::vector<int16_t>{5, 2}));
  EXPECT_EQ(GetMemoryExtendSize(list), 2);
  memory_ref whole = lmBuildHandlerList(globals.get(), nullptr, 0);
  EXPECT_TRUE(EqualMemory(whole, globals->file_handlers));
  EXPECT_NE(whole, globals->file_handlers);
  DisposeMemory(list);
  DisposeMemory(whole);
}

// A global, because the handler is a plain function pointer with no context argument. codes logs
// each code the handler saw; zeroesLeft counts the calls that still answer 0.
struct ExceptionCalls {
  std::vector<int32_t> codes;
  int zeroesLeft = 0;
};
ExceptionCalls exceptionCalls;

int32_t ResolvingHandler(void*, int16_t key, memory_ref, int32_t* code, void* io, int32_t* out) {
  EXPECT_EQ(key, 22);
  EXPECT_EQ(io, nullptr);
  exceptionCalls.codes.push_back(*code);
  // Post-decrement: with zeroesLeft at 2, calls one and two return 0 and the third resolves, so
  // three 768s are logged.
  if (exceptionCalls.zeroesLeft-- > 0) {
    return 0;  // asks to be called again
  }
  if (*code == 768) {
    *code = 0;
  }
  *out = 0;
  return 1;
}

// Replaces whatever code it is given with 5, so a result of 5 proves this write handler ran.
int32_t AnsweringWriter(void*, int16_t, memory_ref, int32_t* code, void*, int32_t* out) {
  *code = 5;
  *out = 0;
  return 1;
}

TEST_F(HandlerRegistryTest, TheExceptionKey) {
  // Without a key-22 record: 0, and 0 left in the error field.
  lmRemoveHandler(globals.get(), 22);
  EXPECT_EQ(lmDoExceptionKey(Doc(), 0, 768, 0, 0), 0);
  EXPECT_EQ(memory.last_error, 0);

  exceptionCalls = ExceptionCalls{};
  exceptionCalls.zeroesLeft = 2;
  lmSetHandler(globals.get(), 22, ResolvingHandler, nullptr, nullptr, nullptr);
  EXPECT_EQ(lmDoExceptionKey(Doc(), 0, 768, 0, 0), 0);
  EXPECT_EQ(exceptionCalls.codes, (std::vector<int32_t>{768, 768, 768}));
  // The handler clears only 768, so 1027 comes back and is also stored in last_error.
  EXPECT_EQ(lmDoExceptionKey(Doc(), 0, 1027, 0, 0), 1027);
  EXPECT_EQ(memory.last_error, 1027);

  // A given list is used instead of the registry.
  const int16_t none[] = {5};
  // The list holds only key 5, so the key-22 handler is not called and codes stays at 4 (three
  // calls for 768, one for 1027).
  memory_ref list = lmBuildHandlerList(globals.get(), none, 1);
  EXPECT_EQ(lmDoExceptionKey(Doc(), list, 768, 0, 0), 0);
  EXPECT_EQ(exceptionCalls.codes.size(), 4u);
  EXPECT_EQ(GetAccessCtr(globals->file_handlers), 0);
  DisposeMemory(list);  // Writing asks the record's write handler.
  lmSetHandler(globals.get(), 22, nullptr, AnsweringWriter, nullptr, nullptr);
  // The fourth argument set to 1 selects writing, which goes to the record's write handler.
  EXPECT_EQ(lmDoExceptionKey(Doc(), 0, 768, 1, 0), 5);
  EXPECT_EQ(lmDoExceptionKey(Doc(), 0, 768, 0, 0), 0) << "reading still resolves";
}

// Both dummies set *out to 0 and return 1; the read one leaves the data at 3 bytes, the write one
// empties it.
TEST_F(HandlerRegistryTest, DummyHandlers) {
  memory_ref data = Bytes2Memory(&memory, "abc", 1, 3);
  int32_t out = 9;
  EXPECT_EQ(lmDummyReadHandler(nullptr, 1, data, nullptr, nullptr, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(GetMemorySize(data), 3);
  out = 9;
  EXPECT_EQ(lmDummyWriteHandler(nullptr, 1, data, nullptr, nullptr, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(GetMemorySize(data), 0);
}

TEST_F(HandlerRegistryTest, PackerSetUp) {
  memory_ref data = Bytes2Memory(&memory, "0123456789", 1, 10);
  packer_rec packer;
  // Filling with 0xAB makes every checked field prove that lmSetupPacker wrote it.
  std::memset(&packer, 0xAB, sizeof packer);
  EXPECT_EQ(lmSetupPacker(&packer, data, 4), &packer);
  EXPECT_EQ(packer.data, data);
  EXPECT_EQ(packer.offset, 4);
  EXPECT_EQ(packer.start_offset, 4);
  // 10 bytes from offset 4 leaves 6, and position points at the byte '4'.
  EXPECT_EQ(packer.bytes_left, 6);
  EXPECT_EQ(*packer.position, '4');
  EXPECT_EQ(packer.previous_code, 0);
  EXPECT_EQ(packer.unpack_limit, 0);
  EXPECT_EQ(GetAccessCtr(data), 1);  // locked until packing ends
  UnuseMemory(data);
  // An offset past the end clamps bytes_left to 0, yet the data is locked again, hence the second
  // UnuseMemory.
  lmSetupPacker(&packer, data, 50);
  EXPECT_EQ(packer.bytes_left, 0);
  UnuseMemory(data);
}

// The result counts the characters consumed, a leading '-' included. Reading stops at the first
// non-hex character or after 8 digits, and digits accumulate unsigned, so "FFFFFFFF" wraps to -1.
// "A0G" stops at G with 0xA0 = 160; "g" consumes nothing yet still sets the value to 0.
TEST(HexReaderTest, DigitsSignsAndLimits) {
  struct Case {
    const char* text;
    int16_t consumed;
    int32_t value;
  };
  const Case cases[] = {
      {"-1F\x01", 3, -31},          {"0", 1, 0},         {"A0G", 2, 160},
      {"7FFFFFFF", 8, 0x7FFFFFFF},  {"FFFFFFFF", 8, -1},  // unsigned, wraps to -1
      {"123456789", 8, 0x12345678},                       // at most 8 digits
      {"-80000000", 9, INT32_MIN},  {"-", 1, 0},         {"g", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 12345 shows the value is written even when no digit is read.
    int32_t value = 12345;
    EXPECT_EQ(lmUnpackHex(reinterpret_cast<const uint8_t*>(c.text), &value), c.consumed);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(lmUnpackHex(reinterpret_cast<const uint8_t*>("5"), nullptr), 1);
  // The bounded reader stops at the end of the data.
  int32_t value = 0;
  // The length bound of 2 stops after "AB", giving 0xAB.
  EXPECT_EQ(UnpackHex(reinterpret_cast<const uint8_t*>("ABCD"), 2, &value), 2);
  EXPECT_EQ(value, 0xAB);
  EXPECT_EQ(lmHexToByte('7'), 7);
  EXPECT_EQ(lmHexToByte('F'), 15);
}

TEST(TextOutputCallbackTest, SetAndCleared) {
  // A lambda with no captures converts to the lm_pdf_callback function pointer.
  lm_pdf_callback callback = [](lm_ref, HENHMETAFILE, int32_t, int32_t, int32_t, int32_t) -> int32_t {
    return 0;
  };
  // The callback set here is the one both getters report, and null clears both.
  lmSetPDFCallback(callback);
  EXPECT_EQ(PdfCallback(), callback);
  EXPECT_EQ(windows::CurrentPdfCallback(), callback);  // what the draw procedure hands text to
  lmSetPDFCallback(nullptr);
  EXPECT_EQ(PdfCallback(), nullptr);
  EXPECT_EQ(windows::CurrentPdfCallback(), nullptr);
}

}  // namespace
}  // namespace npoveq::richtext::objects
