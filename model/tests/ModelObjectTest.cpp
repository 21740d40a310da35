// Tests of the model object base: counted pointers, memory holders with
// their locks and packing, adornments and preference records stored and
// read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/CArxCountedRef.h"
#include "model/MAdornment.h"
#include "model/MEnvironment.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/MPreference.h"
#include "model/PackCodec.h"
#include "richtext/core/Engine.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxMetaClass.h"
#include "store/CArxStream.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;

// ---- Counted pointers.

struct Counted {
  // Counts calls only; no object is ever deleted, so the tests can read the counts after every
  // pointer is gone.
  void AddReference() { ++adds; }
  void RemoveReference() { ++removes; }
  // The number of references currently held: calls to AddReference minus calls to RemoveReference.
  int Held() const { return adds - removes; }
  int adds = 0;
  int removes = 0;
};

TEST(CArxCountedRefTest, HoldingAndLettingGoCountEachReferenceOnce) {
  Counted a;
  Counted b;
  {
    CArxCountedRef<Counted> first(&a);
    CArxCountedRef<Counted> same(&a);
    EXPECT_EQ(a.Held(), 2);
    // Assigning itself, or a pointer to the same object, changes nothing.
    first = *&first;
    // Assigning a pointer to the same object also leaves the counts at 2 adds and 0 removes.
    first = same;
    EXPECT_EQ(a.adds, 2);
    EXPECT_EQ(a.removes, 0);

    CArxCountedRef<Counted> other(&b);
    // Moving first from a to b takes one reference from a and gives one to b.
    first = other;
    EXPECT_EQ(a.Held(), 1);
    EXPECT_EQ(b.Held(), 2);
    // An empty pointer assigned releases the old object.
    first = CArxCountedRef<Counted>();
    EXPECT_TRUE(first.IsNull());
    EXPECT_EQ(b.Held(), 1);

    CArxCountedRef<Counted> copy(other);
    EXPECT_EQ(b.Held(), 2);
    // Moving a pointer takes no new reference: b stays at 2 and the source becomes null.
    CArxCountedRef<Counted> moved(std::move(copy));
    EXPECT_EQ(b.Held(), 2);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(moved.Get(), &b);
  }
  EXPECT_EQ(a.Held(), 0);
  EXPECT_EQ(b.Held(), 0);

  // Null adds nothing; an empty pointer releases nothing.
  CArxCountedRef<Counted> none(nullptr);
  none.Attach(nullptr);
  none.Release();
  CArxCountedRef<Counted> cleared(&a);
  cleared.Clear();
  EXPECT_EQ(a.adds, 3);
  EXPECT_EQ(a.removes, 2);
}

// ---- Memory holders.

class MemoryHolderTest : public ::testing::Test {
 protected:
  // Holders allocate through the engine's memory globals, so each test starts them and installs
  // them first.
  void SetUp() override {
    lmMemStartup(&memory, 0);
    SetEngineMemoryGlobals(&memory);
  }
  // The size check after each test shows that every block was given back.
  void TearDown() override {
    // Every holder let go gave its block back.
    EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), 0);
    SetEngineMemoryGlobals(nullptr);
    lmMemShutdown(&memory);
  }

  // The record size is passed to the holder, which rounds the data to whole records (see the test
  // of whole records).
  static CArxCountedRef<MMemoryHolder> Holding(const std::string& bytes, int16_t recordSize = 1) {
    CArxCountedRef<MMemoryHolder> holder(new MMemoryHolder(0, recordSize, false));
    holder->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return holder;
  }
  static std::string BytesOf(MMemoryHolder& holder) {
    int32_t size = 0;
    auto* data = static_cast<const char*>(holder.Lock(&size));
    std::string bytes(data, static_cast<size_t>(size));
    holder.Unlock();
    return bytes;
  }
  // The lock count is read from the block's own access counter.
  static int16_t Locks(MMemoryHolder& holder) { return GetAccessCtr(holder.GetMemory()); }

  lmm_globals memory{};
};

// Set by the watched holder's destructor, so a test can see when the last reference deletes it.
bool holderDeleted = false;
class WatchedHolder : public MMemoryHolder {
 public:
  // A 4-byte block, which Lock reports through its size argument.
  WatchedHolder() : MMemoryHolder(4, 1, true) {}
  ~WatchedHolder() override { holderDeleted = true; }
};

TEST_F(MemoryHolderTest, LastReferenceFreesTheHolderWithItsLocks) {
  holderDeleted = false;
  auto* holder = new WatchedHolder();
  // A new holder starts with no references; only the counted pointers add them.
  EXPECT_EQ(holder->GetReferenceCount(), 0);
  {
    CArxCountedRef<MMemoryHolder> one(holder);
    CArxCountedRef<MMemoryHolder> two(one);
    EXPECT_EQ(holder->GetReferenceCount(), 2);
    // Two locks the caller never gave back.
    holder->Lock(nullptr);
    int32_t size = 0;
    holder->Lock(&size);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(Locks(*holder), 2);
    // Releasing one of the two references does not delete the holder.
    one.Release();
    EXPECT_FALSE(holderDeleted);
  }
  EXPECT_TRUE(holderDeleted);
}

TEST_F(MemoryHolderTest, DataOfWholeRecordsKeepsEveryByte) {
  // With a record size of 2, the 5 bytes are padded with a zero to 6. SetSize(3) then rounds down
  // to one whole record of 2 bytes, "ab".
  CArxCountedRef<MMemoryHolder> holder = Holding("abcde", /*recordSize=*/2);
  EXPECT_EQ(holder->GetSize(), 6);
  EXPECT_EQ(BytesOf(*holder), std::string("abcde\0", 6));
  holder->SetSize(3);
  EXPECT_EQ(holder->GetSize(), 2);
  EXPECT_EQ(BytesOf(*holder), "ab");
  holder->SetData(nullptr, 0);
  EXPECT_EQ(holder->GetSize(), 0);

  // A copy duplicates the block; from none, an empty block of bytes.
  CArxCountedRef<MMemoryHolder> original = Holding("xyz");
  // Building a holder from another's memory copies the block, so the two holders have different
  // blocks with the same bytes.
  CArxCountedRef<MMemoryHolder> copy(new MMemoryHolder(original->GetMemory()));
  EXPECT_NE(copy->GetMemory(), original->GetMemory());
  EXPECT_EQ(BytesOf(*copy), "xyz");
  // From no block, the holder gets an empty block with a record size of 1.
  CArxCountedRef<MMemoryHolder> empty(new MMemoryHolder(memory_ref{0}));
  EXPECT_EQ(empty->GetSize(), 0);
  EXPECT_EQ(GetMemoryRecSize(empty->GetMemory()), 1);
}

TEST_F(MemoryHolderTest, IsEqualComparesSizeThenBytesAndGivesItsLocksBack) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  // Blocks of different lengths compare unequal before any bytes are compared; two empty blocks
  // compare equal.
  const Row rows[] = {{"same bytes", "same bytes", true},
                      {"same bytes", "same bytez", false},
                      {"short", "longer", false},
                      {"", "", true},
                      {"", "x", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.a << " / " << row.b);
    CArxCountedRef<MMemoryHolder> a = Holding(row.a);
    CArxCountedRef<MMemoryHolder> b = Holding(row.b);
    EXPECT_EQ(a->IsEqual(b), row.equal);
    // IsEqual locks both blocks to compare them, and the counts must be back at zero afterwards.
    EXPECT_EQ(Locks(*a), 0);
    EXPECT_EQ(Locks(*b), 0);
  }
  CArxCountedRef<MMemoryHolder> one = Holding("x");
  // A null holder is never equal; a holder is always equal to itself.
  EXPECT_FALSE(one->IsEqual(CArxCountedRef<MMemoryHolder>()));
  EXPECT_TRUE(one->IsEqual(one));
}

// Repeats phrases that cycle through 37 numbers, so the text compresses well; it is cut to exactly
// the size asked for.
std::string Compressible(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "question " + std::to_string(i % 37) + " answer; ";
  text.resize(size);
  return text;
}

TEST_F(MemoryHolderTest, PackAndUnpackRestoreTheBytes) {
  struct Row {
    int32_t method;
    size_t size;
    int32_t packedMethod;
  };
  // Blocks under 25 bytes stay stored.
  const Row rows[] = {{kPackGzip, 5000, kPackGzip},
                      {kPackRdc1, 40000, kPackRdc1},
                      {kPackGzip, 24, 0},
                      {kPackStored, 5000, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "method " << row.method << ", " << row.size << " bytes");
    std::string original = Compressible(row.size);
    CArxCountedRef<MMemoryHolder> holder = Holding(original);
    holder->Pack(row.method);
    EXPECT_EQ(holder->GetPackMethod(), row.packedMethod);
    if (row.packedMethod != 0) {
      EXPECT_LT(holder->GetSize(), static_cast<int32_t>(row.size));
    }
    if (row.packedMethod != 0) {
      // Packing again would lose the first method: nothing happens.
      int32_t packedSize = holder->GetSize();
      // kPackRdc1 + kPackGzip - row.method gives the other of the two methods, so this asks for a
      // second, different packing.
      holder->Pack(kPackRdc1 + kPackGzip - row.method);
      EXPECT_EQ(holder->GetSize(), packedSize);
      EXPECT_EQ(holder->GetPackMethod(), row.packedMethod);
    }
    // Unpack clears the method and restores the bytes. A second Unpack on bytes that are already
    // unpacked also answers true and changes nothing.
    EXPECT_TRUE(holder->Unpack());
    EXPECT_EQ(holder->GetPackMethod(), 0);
    EXPECT_TRUE(BytesOf(*holder) == original);
    EXPECT_TRUE(holder->Unpack());
    EXPECT_TRUE(BytesOf(*holder) == original);
    EXPECT_EQ(Locks(*holder), 0);
  }
}

TEST_F(MemoryHolderTest, DamagedPackedDataStaysPacked) {
  struct Row {
    int32_t method;
    size_t offset;
    std::string bytes;  // written over the packed data there
  };
  const Row rows[] = {
      // An unpacked length far beyond what the data can give.
      {kPackGzip, 4, std::string("\xFF\xFF\xFF\x7F", 4)},
      {kPackRdc1, 4, std::string("\xFF\xFF\xFF\x7F", 4)},
      // A damaged zlib stream, and an RDC1 block longer than a block can be.
      {kPackGzip, 20, std::string("\x00\x00\x00\x00", 4)},
      {kPackRdc1, 8, std::string("\xFF\x7F", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "method " << row.method << ", offset " << row.offset);
    CArxCountedRef<MMemoryHolder> holder = Holding(Compressible(30000));
    holder->Pack(row.method);
    ASSERT_EQ(holder->GetPackMethod(), row.method);
    std::string packed = BytesOf(*holder);
    // The damaged bytes are put back with SetData; the checks below show that the holder still
    // reports the packing method.
    packed.replace(row.offset, row.bytes.size(), row.bytes);
    holder->SetData(packed.data(), static_cast<int32_t>(packed.size()));
    // A failed unpack leaves both the damaged bytes and the method as they were, and it holds no
    // lock.
    EXPECT_FALSE(holder->Unpack());
    EXPECT_EQ(holder->GetPackMethod(), row.method);
    EXPECT_TRUE(BytesOf(*holder) == packed);
    EXPECT_EQ(Locks(*holder), 0);
  }
}

// Without installed engine memory, constructing a holder throws.
TEST(MemoryHolderWithoutEngineTest, FailsWithoutEngineMemory) {
  SetEngineMemoryGlobals(nullptr);
  EXPECT_THROW(MMemoryHolder(4, 1, false), richtext::FatalEngineError);
}

// ---- Stored model objects.

class StoredObjectTest : public ::testing::Test {
 protected:
  // A new database on the in-memory file, created and then opened for reading and writing.
  void OpenNew() {
    database = std::make_unique<store::CArxDatabase>();
    database->SetFile(&file);
    database->Create();
    database->Open(store::kArxReadAccess | store::kArxWriteAccess, true);
  }
  // Reopening builds a new database object on the same in-memory file, so only what was committed
  // can be seen.
  void Reopen(bool writable = false) {
    if (database) database->Close();
    database = std::make_unique<store::CArxDatabase>();
    database->SetFile(&file);
    database->Open(writable ? store::kArxReadAccess | store::kArxWriteAccess : store::kArxReadAccess, false);
  }
  template <class T>
  CArxCountedRef<T> Add(T* object) {
    CArxCountedRef<T> held(object);
    database->AddObject(*object);
    object->RemoveReference();
    return held;
  }
  // The object with the id, held by the answer.
  template <class T>
  CArxCountedRef<T> Find(int32_t id, int32_t classID) {
    // Attach and the RemoveReference that follows leave the answer with the one reference
    // FindObjectByID gave. The adornment test relies on this when it expects a count of 2.
    store::CArxPersist* found = database->FindObjectByID(id, classID);
    CArxCountedRef<T> held;
    if (!found) return held;
    EXPECT_EQ(found->GetClassID(), classID);
    held.Attach(static_cast<T*>(found));
    found->RemoveReference();
    return held;
  }
  void TearDown() override {
    if (database) database->Close();
    database.reset();
  }

  MEnvironment environment;
  MemoryFile file;
  std::unique_ptr<store::CArxDatabase> database;
};

TEST_F(StoredObjectTest, AdornmentKeepsItsTextAcrossACommit) {
  OpenNew();
  CArxCountedRef<MFormattedText> text = Add(new MFormattedText());
  CArxCountedRef<MAdornment> adornment = Add(new MAdornment());
  CArxCountedRef<MAdornment> bare = Add(new MAdornment());
  adornment->SetText(text);
  EXPECT_EQ(adornment->GetTextID(), text->GetID());
  EXPECT_EQ(adornment->GetText().Get(), text.Get());
  // The adornment's file length with the database's write format.
  EXPECT_EQ(adornment->GetFileLength(database->GetWriteFormat()), 10);
  int32_t adornmentID = adornment->GetID();
  int32_t bareID = bare->GetID();
  int32_t textID = text->GetID();
  // The test's references are released before the commit, so only the database holds the objects.
  text.Release();
  adornment.Release();
  bare.Release();
  ASSERT_TRUE(database->Commit());

  Reopen();
  CArxCountedRef<MAdornment> loaded = Find<MAdornment>(adornmentID, kAdornmentClass);
  ASSERT_TRUE(loaded.IsSet());
  EXPECT_EQ(loaded->GetTextID(), textID);
  CArxCountedRef<MFormattedText> again = loaded->GetText();
  ASSERT_TRUE(again.IsSet());
  EXPECT_EQ(again->GetID(), textID);
  EXPECT_EQ(again->GetClassID(), kFormattedTextClass);
  // The link kept only the id: the store's index and the answer hold the
  // text, the link does not.
  EXPECT_EQ(again->GetRefCount(), 2);
  EXPECT_EQ(loaded->GetTextID(), textID);
  EXPECT_EQ(loaded->GetText().Get(), again.Get());
  CArxCountedRef<MAdornment> none = Find<MAdornment>(bareID, kAdornmentClass);
  // An adornment that was never given a text reads back with id 0 and no text.
  EXPECT_TRUE(none->GetText().IsNull());
  EXPECT_EQ(none->GetTextID(), 0);
}

// An adornment record as a damaged file may hold it: any id at all.
class RawAdornment : public store::CArxPersist {
 public:
  // A factory registered in place of the model's adornment class, so that arbitrary text ids can
  // be written into adornment records.
  static store::CArxPersist* Create() { return new RawAdornment(); }
  int32_t GetClassID() const override { return kAdornmentClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override {
    // The base length plus 4 bytes for the text id written below.
    return CArxPersist::GetFileLength(format) + 4;
  }
  void WriteObject(store::CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(textID, store::ArxTag("ID  "));
  }
  int32_t textID = 0;
};

TEST_F(StoredObjectTest, AdornmentLinkToAnotherClassReadsAsNoText) {
  OpenNew();
  CArxCountedRef<MPreference> preference = Add(new MPreference());
  // Records written from here on use the raw adornment. RegisterModelClasses is called after the
  // commit and before the reopen, and the adornments are then found as MAdornment.
  new store::CArxMetaClass(kAdornmentClass, 1, "MAdornment", RawAdornment::Create);
  std::vector<std::pair<int32_t, int32_t>> adornments;  // adornment id, text id
  // One id belongs to a preference, which is the wrong class; the other is 999. Both ids are kept
  // as read, and both give no text.
  for (int32_t textID : {preference->GetID(), 999}) {
    auto* raw = new RawAdornment();
    raw->textID = textID;
    database->AddObject(*raw);
    adornments.emplace_back(raw->GetID(), textID);
    raw->RemoveReference();
  }
  preference.Release();
  ASSERT_TRUE(database->Commit());
  RegisterModelClasses();

  Reopen();
  for (auto [adornmentID, textID] : adornments) {
    SCOPED_TRACE(textID);
    CArxCountedRef<MAdornment> adornment = Find<MAdornment>(adornmentID, kAdornmentClass);
    ASSERT_TRUE(adornment.IsSet());
    EXPECT_EQ(adornment->GetTextID(), textID);
    EXPECT_TRUE(adornment->GetText().IsNull());
  }
}

TEST_F(StoredObjectTest, SettingNoTextEmptiesTheLinkAndMarksTheAdornment) {
  OpenNew();
  CArxCountedRef<MFormattedText> text = Add(new MFormattedText());
  CArxCountedRef<MAdornment> adornment = Add(new MAdornment());
  adornment->SetText(text);
  ASSERT_TRUE(database->Commit());
  // The commit leaves the adornment clean, so the flag checked afterwards comes from the SetText
  // call alone.
  EXPECT_FALSE(adornment->IsDirty());
  adornment->SetText(CArxCountedRef<MFormattedText>());
  EXPECT_EQ(adornment->GetTextID(), 0);
  EXPECT_TRUE(adornment->IsDirty());
  ASSERT_TRUE(database->Commit());
  // Marked even when there was nothing to empty.
  adornment->SetText(CArxCountedRef<MFormattedText>());
  EXPECT_TRUE(adornment->IsDirty());
}

// Copies the preference's data block into a vector so it can be compared byte for byte.
std::vector<uint8_t> DataOf(MPreference& preference) {
  const uint8_t* data = preference.GetData().GetData();
  return std::vector<uint8_t>(data, data + preference.GetData().GetSize());
}

TEST_F(StoredObjectTest, PreferenceTextInAllFourForms) {
  OpenNew();
  struct Row {
    const char16_t* text;
    bool perCharacter;
    bool wide;
    std::vector<uint8_t> stored;
    const char16_t* readWide;    // GetText(true, true)
    const char16_t* readNarrow;  // GetText(false, false)
  };
  // Wide per-character text stores each unit as 2 bytes, low byte first, plus a 2-byte terminator;
  // narrow per-character text keeps only the low byte, plus a 1-byte terminator. Reading wide
  // pairs the bytes as units, so 'a','b' reads back as U+6261.
  const Row rows[] = {
      {u"ab", true, true, {'a', 0, 'b', 0, 0, 0}, u"ab", u"a"},
      {u"ab", true, false, {'a', 'b', 0}, u"\u6261", u"ab"},
      {u"ab", false, true, {'a', 'b', 0, 0, 0, 0}, u"\u6261", u"ab"},
      {u"ab", false, false, {'a', 'b', 0}, u"\u6261", u"ab"},
      // Per character a unit keeps its high byte only when wide.
      {u"a\u03B1", true, true, {'a', 0, 0xB1, 0x03, 0, 0}, u"a\u03B1", u"a"},
      {u"a\u03B1", true, false, {'a', 0xB1, 0}, u"\uB161", u"a\u00B1"},
      {u"", true, true, {0, 0}, u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.perCharacter << row.wide << " " << UnicodeString(row.text).SystemText());
    // A new preference for each row, so no data is left over from the row before.
    CArxCountedRef<MPreference> preference = Add(new MPreference());
    preference->SetText(UnicodeString(row.text), row.perCharacter, row.wide);
    EXPECT_EQ(DataOf(*preference), row.stored);
    EXPECT_EQ(std::u16string(preference->GetText(true, true).Chars()), std::u16string(row.readWide));
    EXPECT_EQ(std::u16string(preference->GetText(false, false).Chars()), std::u16string(row.readNarrow));
    EXPECT_EQ(std::u16string(preference->GetText(true, false).Chars()), std::u16string(row.readNarrow));
  }
}

TEST_F(StoredObjectTest, PreferenceTextWithoutTerminatorIsReadWithinItsData) {
  OpenNew();
  CArxCountedRef<MPreference> preference = Add(new MPreference());
  const uint8_t bytes[] = {'a', 0, 'b', 0, 'c'};
  // Five bytes read as wide give two whole units, "ab"; the odd byte 'c' is dropped.
  preference->GetData().SetBytes(bytes, 5);
  EXPECT_EQ(std::u16string(preference->GetText(true, true).Chars()), u"ab");
  // Without a terminator, narrow reading stops at the end of the data.
  preference->GetData().SetBytes("xyz", 3);
  EXPECT_STREQ(preference->GetText(false, false).SystemText(), "xyz");
  preference->GetData().SetBytes(nullptr, 0);
  EXPECT_TRUE(preference->GetText(true, true).IsEmpty());
}

TEST_F(StoredObjectTest, PreferenceStoredAndReadBack) {
  OpenNew();
  CArxCountedRef<MPreference> preference = Add(new MPreference());
  preference->SetText(UnicodeString(u"Ma\u00DFeinheit \u03C0"), true, true);
  preference->SetValue(-42);
  EXPECT_EQ(preference->GetFileLength(database->GetWriteFormat()), 18);
  int32_t id = preference->GetID();
  preference.Release();
  ASSERT_TRUE(database->Commit());

  // Opened writable so that the loaded preference can be changed and committed again.
  Reopen(/*writable=*/true);
  CArxCountedRef<MPreference> loaded = Find<MPreference>(id, kPreferenceClass);
  ASSERT_TRUE(loaded.IsSet());
  EXPECT_EQ(loaded->GetValue(), -42);
  EXPECT_EQ(std::u16string(loaded->GetText(true, true).Chars()), u"Ma\u00DFeinheit \u03C0");
  // A changed text moves with the record on the next commit.
  loaded->SetText(UnicodeString("a much longer text than before, so that it needs a new extent"), false,
                  false);
  // The preference is released before the commit, as on the first save, and the read-only reopen
  // then finds the new text.
  loaded.Release();
  ASSERT_TRUE(database->Commit());
  Reopen();
  EXPECT_STREQ(Find<MPreference>(id, kPreferenceClass)->GetText(false, false).SystemText(),
               "a much longer text than before, so that it needs a new extent");
}

}  // namespace
}  // namespace npoveq::model
