// What the database tests share: a stored item with a long and a text
// field, its part subclass, an object that loads its neighbour while it is
// read, and the fixture that registers them over a fresh memory budget.
// Each test file that includes this gets its own copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/CArxBlob.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

using testing::MemoryFile;

constexpr int32_t kItemClass = 40;
constexpr int32_t kPartClass = 41;
constexpr int32_t kNumberTag = ArxTag("NUMB");
constexpr int32_t kNameTag = ArxTag("NAME");

// A stored object with a long field and a short text field.
class Item : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Item(); }
  int32_t GetClassID() const override { return kItemClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4 + kNameSize;
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    number = stream.ReadLong(kNumberTag);
    stream.ReadBytes(name, kNameSize, kNameTag);
    name[kNameSize - 1] = 0;
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(number, kNumberTag);
    stream.WriteBytes(name, kNameSize, kNameTag);
  }
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity) override {
    if (tag == kNumberTag) {
      ConvertValue(kArxTypeLong, &number, type, value, capacity);
      return true;
    }
    if (tag == kNameTag) {
      ConvertValue(kArxTypeText, name, type, value, capacity);
      return true;
    }
    return CArxPersist::GetField(tag, type, value, capacity);
  }
  void CopyFrom(CArxPersist& other) override {
    CArxPersist::CopyFrom(other);
    auto& item = static_cast<Item&>(other);
    number = item.number;
    std::memcpy(name, item.name, sizeof name);
  }
  void Set(int32_t n, const std::string& text) {
    number = n;
    std::memset(name, 0, sizeof name);
    std::strncpy(name, text.c_str(), kNameSize - 1);
  }

  static constexpr int32_t kNameSize = 32;
  int32_t number = 0;
  char name[kNameSize] = {};
};

class Part : public Item {
 public:
  static CArxPersist* Create() { return new Part(); }
  int32_t GetClassID() const override { return kPartClass; }
};

// An object that loads the object its reference names while it is read, as
// a model object that needs its neighbour at once would.
constexpr int32_t kLinkedClass = 42;
class Linked : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Linked(); }
  int32_t GetClassID() const override { return kLinkedClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + next.GetFileLength(format);
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    next.ReadRef(stream);
    next.GetObject();
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    next.WriteRef(stream);
  }
  CArxObjectRef next;
};

class CArxDatabaseTest : public ::testing::Test {
 protected:
  // The id of the first object the search finds (0 for none), its
  // reference given back.
  static int32_t FoundID(CArxDatabase& database, int32_t classID, CArxSelect* select, bool subclasses) {
    CArxPersist* found = database.FindObject(classID, select, subclasses);
    if (!found) return 0;
    int32_t id = found->GetID();
    found->RemoveReference();
    return id;
  }
  static void OpenStore(CArxDatabase& database, MemoryFile& file, int32_t access, bool create) {
    database.SetFile(&file);
    database.Open(access, create);
  }
  // The number of the item with the id as the file holds it (read only),
  // -1 when there is no such item.
  static int32_t StoredNumber(MemoryFile& file, int32_t id) {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess, false);
    auto* item = static_cast<Item*>(database.FindObjectByID(id));
    if (!item) return -1;
    int32_t number = item->number;
    item->RemoveReference();
    return number;
  }

  void SetUp() override {
    testing::ResetMemoryBudget();
    new CArxMetaClass(2, 1, "CArxBlob", CArxBlob::Create);
    new CArxMetaClass(kItemClass, 1, "Item", Item::Create);
    new CArxMetaClass(kPartClass, kItemClass, "Part", Part::Create);
    new CArxMetaClass(kLinkedClass, 1, "Linked", Linked::Create);
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // A new store in `file` with `count` items (every third one a part),
  // committed and closed.
  // Changes the items 1 to count and lets go of them: only the laundry
  // keeps them then.
  static void ChangeItems(CArxDatabase& database, int32_t count) {
    for (int32_t id = 1; id <= count; ++id) {
      auto* item = static_cast<Item*>(database.FindObjectByID(id));
      ASSERT_NE(item, nullptr);
      item->number = -id;
      item->SetDirty(kArxChanged);
      item->RemoveReference();
    }
  }
  void MakeStore(MemoryFile& file, int count) {
    CArxDatabase database;
    database.SetFile(&file);
    database.Create();
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    for (int i = 0; i < count; ++i) {
      Item* item = i % 3 == 2 ? new Part() : new Item();
      item->Set(1000 - i, "item" + std::to_string(i));
      database.AddObject(*item);
      item->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }

  CArxEnvironment environment;
};

// The big-endian long at the offset of the bytes.
inline int32_t HeaderLong(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int32_t>(uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                              uint32_t{bytes[at + 2]} << 8 | bytes[at + 3]);
}

}  // namespace
}  // namespace npoveq::store
