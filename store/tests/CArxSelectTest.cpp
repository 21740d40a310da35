// Tests of selects: folding by mode, typed and compound comparison over
// objects and index entries, stream records, the registry and the ID key
// callback.
#include "store/CArxSelect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/CArxIndex.h"
#include "store/CArxMetaClass.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

constexpr int32_t kValue = ArxTag("valu");
constexpr int32_t kName = ArxTag("name");
// Passed as the position when Compare is given an Item itself. With a leaf, the position selects
// an entry.
constexpr int16_t kObject = static_cast<int16_t>(kArxObjectPosition);

// An object with a long field "valu" and a text field "name" (absent when
// null).
class Item : public CArxPersist {
 public:
  Item(int32_t value, const char* name = nullptr, int32_t classID = 40)
      : value_(value), name_(name), classID_(classID) {}
  int32_t GetClassID() const override { return classID_; }
  // Returns true for its two tags whatever the wanted type. ConvertValue does the typed copy and
  // throws on refused pairings. Other tags go to the base.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity) override {
    if (tag == kValue) {
      ConvertValue(kArxTypeLong, &value_, type, value, capacity);
      return true;
    }
    if (tag == kName) {
      ConvertValue(kArxTypeStringPointer, &name_, type, value, capacity);
      return true;
    }
    return CArxPersist::GetField(tag, type, value, capacity);
  }

 private:
  int32_t value_;
  const char* name_;
  int32_t classID_;
};

// A leaf whose entries are items.
class ItemLeaf : public CArxIndex {
 public:
  // The leaf's count is taken from the vector, narrowed to uint8_t.
  explicit ItemLeaf(std::vector<Item*> items) : items_(std::move(items)) {
    count_ = static_cast<uint8_t>(items_.size());
  }
  CArxPersist* GetEntry(int16_t position) override { return items_[static_cast<size_t>(position)]; }
  int16_t GetEntrySize() const override { return 0; }

 private:
  std::vector<Item*> items_;
};

class CArxSelectTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetMemoryBudget(); }
  void TearDown() override { testing::ResetMemoryBudget(); }
  CArxEnvironment environment;
};

TEST_F(CArxSelectTest, LongSelectFoldsByMode) {
  struct Row {
    int32_t mode, entry;
    int16_t code;
  };
  // The key is 5 and codes are 1 below, 2 match, 4 above. The mode acts as a set of those bits, so
  // mode 6 is 2|4 and lets equal or higher entries match.
  const Row rows[] = {
      {2, 3, 1}, {2, 9, 4}, {2, 5, 2},  // equal: look right, look left, match
      {6, 9, 2}, {6, 3, 1}, {6, 5, 2},  // equal or above
      {1, 3, 2}, {1, 9, 4}, {1, 5, 4},  // below only
      {4, 3, 1}, {4, 9, 2},             // above only
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " entry " << row.entry);
    Item item(row.entry);
    CArxLongSelect select(kValue, 5, row.mode);
    int16_t out = -1;
    EXPECT_EQ(select.Compare(&item, kObject, &out), row.code);
    // For a simple select the out code equals the return code.
    EXPECT_EQ(out, row.code);
  }
}

TEST_F(CArxSelectTest, EntriesAreReadThroughTheirNode) {
  Item low(3), high(9);
  ItemLeaf leaf({&low, &high});
  // With a leaf, Compare reads the value from the entry at the given position.
  CArxLongSelect select(kValue, 5);
  EXPECT_EQ(select.Compare(&leaf, 0, nullptr), kArxBelow);
  EXPECT_EQ(select.Compare(&leaf, 1, nullptr), kArxAbove);
  // A position past the count reads nothing: the value stays 0.
  EXPECT_EQ(select.Compare(&leaf, 5, nullptr), kArxBelow);
}

TEST_F(CArxSelectTest, IdSelectWithIdZeroMatchesAll) {
  Item item(0);
  item.SetID(12);
  int16_t out = 0;
  EXPECT_EQ(CArxIDSelect(0).Compare(&item, kObject, &out), kArxMatch);
  EXPECT_EQ(CArxIDSelect(12).Compare(&item, kObject, &out), kArxMatch);
  // The key comes first: key 13 against id 12 reports the entry below.
  EXPECT_EQ(CArxIDSelect(13).Compare(&item, kObject, &out), kArxBelow);
  // -1 as an unsigned id is 0xFFFFFFFF, so id 12 is below it.
  EXPECT_EQ(CArxIDSelect(5).Compare(&item, kObject, &out), kArxAbove);
  // Ids compare unsigned.
  EXPECT_EQ(CArxIDSelect(-1).Compare(&item, kObject, &out), kArxBelow);
}

TEST_F(CArxSelectTest, StringSelects) {
  struct Row {
    const char* key;
    const char* entry;
    int16_t code;
  };
  // A null name matches only the empty key. "B" sorts before "b", and 0xE9 is above 'e' when
  // compared unsigned.
  const Row rows[] = {
      {"", nullptr, kArxMatch},  {"", "", kArxMatch},   {"", "x", kArxAbove},
      {"b", nullptr, kArxBelow}, {"b", "a", kArxBelow}, {"b", "b", kArxMatch},
      {"b", "c", kArxAbove},     {"b", "B", kArxBelow}, {"\xE9", "e", kArxBelow},  // bytes compare unsigned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "key '" << row.key << "' entry " << (row.entry ? row.entry : "(none)"));
    Item item(0, row.entry);
    CArxStringSelect select(kName, row.key);
    EXPECT_EQ(select.Compare(&item, kObject, nullptr), row.code);
  }
  Item upper(0, "ABC");
  // Native string selects are case-sensitive until the flag is cleared.
  CArxNativeStringSelect text(kName, "abc");
  EXPECT_EQ(text.Compare(&upper, kObject, nullptr), kArxBelow);
  text.SetFlag(CArxSelect::kCaseSensitive, false);
  EXPECT_EQ(text.Compare(&upper, kObject, nullptr), kArxMatch);
  // A text that fills the whole buffer compares whole.
  const std::string longest(kArxTextSize - 1, 'n');
  // kArxTextSize - 1 characters plus the terminator fill the buffer exactly.
  Item full(0, longest.c_str());
  EXPECT_EQ(CArxNativeStringSelect(kName, longest.c_str()).Compare(&full, kObject, nullptr), kArxMatch);
}

TEST_F(CArxSelectTest, AndSearchesByItsLeadingTermAndFiltersByClass) {
  new CArxMetaClass(40, 1, "Item", nullptr);
  // Class 41 is registered with parent 40, which is what lets the subclass flag accept it.
  new CArxMetaClass(41, 40, "SubItem", nullptr);
  CArxAndSelect both;
  both.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 5));
  both.InsertTerm(std::make_unique<CArxClassSelect>(41, false));
  // A leading count of 1 makes the value term the search select.
  both.SetLeadingCount(1);
  EXPECT_EQ(both.GetSearchSelect()->GetSelectTypeCode(), ArxTag("long"));

  struct Row {
    const char* what;
    int32_t value, classID;
    int16_t code, out;
  };
  // When the key matches but the class does not, Compare returns 0 while out still says match, so
  // a search keeps scanning equal keys.
  const Row rows[] = {
      {"match", 5, 41, kArxMatch, kArxMatch},
      {"same key, other class: the run goes on", 5, 40, 0, kArxMatch},
      {"key below", 3, 41, kArxBelow, kArxBelow},
      {"key above", 9, 41, kArxAbove, kArxAbove},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Item item(row.value, nullptr, row.classID);
    int16_t out = -1;
    EXPECT_EQ(both.Compare(&item, kObject, &out), row.code);
    EXPECT_EQ(out, row.out);
  }
  // Subclasses only with the flag.
  Item sub(5, nullptr, 41);
  EXPECT_EQ(CArxClassSelect(40, false).Compare(&sub, kObject, nullptr), 0);
  EXPECT_EQ(CArxClassSelect(40, true).Compare(&sub, kObject, nullptr), kArxMatch);

  // The second term matches, but out comes from the first term: 5 against key 1 is above.
  CArxOrSelect either;
  either.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 1));
  either.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 5));
  Item five(5);
  int16_t out = 0;
  EXPECT_EQ(either.Compare(&five, kObject, &out), kArxMatch);
  EXPECT_EQ(out, kArxAbove) << "the out code is the first term's";
}

TEST_F(CArxSelectTest, CompoundHoldsAtMost16Terms) {
  CArxAndSelect all;
  for (int i = 0; i < CArxCompoundSelect::kMaxTerms; ++i) {
    ASSERT_TRUE(all.InsertTerm(std::make_unique<CArxLongSelect>(kValue, i)));
  }
  // kMaxTerms is 16, so a 17th term is refused.
  EXPECT_FALSE(all.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 99)));
  EXPECT_EQ(all.GetTermCount(), 16);
  all.InsertTerm(nullptr);
  // RemoveTerm takes the last term, whose key is 15.
  std::unique_ptr<CArxSelect> last = all.RemoveTerm();
  EXPECT_EQ(static_cast<CArxLongSelect*>(last.get())->GetKey(), 15);
  EXPECT_EQ(all.GetTermCount(), 15);
  // 15 + 15 × 16 = 255 for the fifteen long terms that remain.
  EXPECT_EQ(all.GetRecordLength(), 15 + 15 * 16);
}

TEST_F(CArxSelectTest, RecordsRoundTripThroughTheStream) {
  testing::OpenStream io;
  CArxLongSelect value(kValue, -7, 6);
  CArxStringSelect name(kName, "Quest");
  name.SetFlag(CArxSelect::kCaseFixed, true);
  CArxNativeStringSelect text(kName, "fixed");
  text.SetFlag(CArxSelect::kCaseSensitive, false);
  CArxIDSelect any(0);
  CArxDoubleSelect real(kValue, 2.5);
  CArxAndSelect both;
  both.InsertTerm(std::make_unique<CArxIDSelect>(44));
  both.InsertTerm(std::make_unique<CArxClassSelect>(41, true));
  both.SetFlag(CArxSelect::kReorder, false);
  // Mode 7 matches everything: its record says so and carries no key.
  CArxLongSelect everything(kValue, 12, 7);
  for (CArxSelect* select :
       std::initializer_list<CArxSelect*>{&value, &name, &text, &any, &real, &everything, &both}) {
    // The records are written back to back. The stream length is then set from the bytes written
    // and the mark rewound before reading.
    select->Write(io.stream);
  }
  io.stream.Flush();
  io.stream.SetLength(static_cast<int32_t>(io.file.bytes.size()));
  io.stream.SetMark(0);

  auto read = [&] {
    // ReadSelect returns a record pointer, which is cast to a select and owned here.
    return std::unique_ptr<CArxSelect>(static_cast<CArxSelect*>(io.stream.ReadSelect().release()));
  };
  auto v = read();
  EXPECT_EQ(v->GetSelectTypeCode(), ArxTag("long"));
  EXPECT_EQ(v->GetMode(), 6);
  EXPECT_EQ(v->GetTag(), kValue);
  EXPECT_EQ(static_cast<CArxLongSelect*>(v.get())->GetKey(), -7);
  auto n = read();
  EXPECT_STREQ(static_cast<CArxStringSelect*>(n.get())->GetText(), "Quest");
  // String selects start case-sensitive, and the fixed-case flag is added to that.
  EXPECT_EQ(n->GetFlags(), CArxSelect::kCaseSensitive | CArxSelect::kCaseFixed);
  auto t = read();
  EXPECT_STREQ(static_cast<CArxNativeStringSelect*>(t.get())->GetText(), "fixed");
  EXPECT_EQ(t->GetFlags() & CArxSelect::kCaseSensitive, 0);
  auto a = read();
  EXPECT_TRUE(a->IsMatchAll());
  auto r = read();
  EXPECT_EQ(static_cast<CArxDoubleSelect*>(r.get())->GetKey(), 2.5);
  auto e = read();
  EXPECT_TRUE(e->IsMatchAll());
  EXPECT_EQ(e->GetMode(), 7);
  auto b = read();
  ASSERT_EQ(b->GetSelectTypeCode(), ArxTag("AND "));
  auto* compound = static_cast<CArxAndSelect*>(b.get());
  ASSERT_EQ(compound->GetTermCount(), 2);
  EXPECT_EQ(static_cast<CArxIDSelect*>(compound->GetTerm(0))->GetKey(), 44u);
  EXPECT_EQ(compound->GetTerm(1)->GetSelectTypeCode(), ArxTag("scls"));
  EXPECT_EQ(compound->GetFlags() & CArxSelect::kReorder, 0);
  EXPECT_EQ(io.stream.GetMark(), io.stream.GetLength()) << "every byte was read back";
}

TEST_F(CArxSelectTest, DamagedRecordsAreRefused) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    int16_t code;
  };
  // Damage rows: an unknown type code, a registered type with no factory, an AND claiming 17
  // terms, a string key with no terminator, and a long key cut short.
  const Row rows[] = {
      {"unknown type", {'w', 'h', 'a', 't', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, kArxUnknownValueType},
      {"type without factory", {'s', 't', 'y', 'p', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, kArxUnknownValueType},
      {"17 terms", {'A', 'N', 'D', ' ', 0, 0, 0, 2, 'A', 'N', 'D', ' ', 0, 17}, kArxFileFailed},
      {"string key without end",
       {'s', 't', 'r', 'p', 0, 0, 0, 2, 'n', 'a', 'm', 'e', 0, 0, 0, 1, 0, 'a', 'b'},
       kArxFileFailed},
      {"truncated key", {'l', 'o', 'n', 'g', 0, 0, 0, 2, 'v', 'a', 'l', 'u', 0, 0, 0, 0, 1}, kArxFileFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::OpenStream io(row.bytes);
    EXPECT_EQ(ArxCatch([&] { io.stream.ReadSelect(); }), row.code);
  }
  // A string key longer than any field is refused before it grows further.
  std::vector<uint8_t> huge = {'s', 't', 'r', 'p', 0, 0, 0, 2, 'n', 'a', 'm', 'e', 0, 0, 0, 1, 0};
  // 5000 characters before the terminator: the read stops with kArxFileFailed.
  huge.resize(huge.size() + 5000, 'x');
  huge.push_back(0);
  testing::OpenStream io(huge);
  EXPECT_EQ(ArxCatch([&] { io.stream.ReadSelect(); }), kArxFileFailed);
}

TEST_F(CArxSelectTest, RegistryAndRecordLengths) {
  const char* codes[] = {"OR  ", "AND ", "rang", "scls", "bool", "doub", "sing",
                         "long", "exte", "TEXT", "shor", "strp", "ulng", "ID  "};
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    // All characters are plain ASCII, so the shifts need no unsigned cast.
    int32_t type = (code[0] << 24) | (code[1] << 16) | (code[2] << 8) | code[3];
    std::unique_ptr<ArxSelectRecord> made = ArxMakeSelect(type);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSelectTypeCode(), type);
  }
  EXPECT_NE(ArxFindSelectClass(ArxTag("styp")), nullptr);
  // "styp" is registered but has no factory, so making one returns null.
  EXPECT_EQ(ArxMakeSelect(ArxTag("styp")), nullptr);
  // The ID select's class sits under the ulng select.
  EXPECT_EQ(ArxFindSelectClass(ArxTag("ID  "))->parentTypeCode, ArxTag("ulng"));
  EXPECT_EQ(CArxBooleanSelect().GetRecordLength(), 13);
  EXPECT_EQ(CArxShortSelect().GetRecordLength(), 14);
  EXPECT_EQ(CArxIDSelect().GetRecordLength(), 16);
  EXPECT_EQ(CArxLongDoubleSelect().GetRecordLength(), 20);
  EXPECT_EQ(CArxNativeStringSelect().GetRecordLength(), 268);
  // A string select's length depends on its key, 15 for "abc", while the native string select has
  // a fixed 268.
  EXPECT_EQ(CArxStringSelect(kName, "abc").GetRecordLength(), 15);
}

TEST_F(CArxSelectTest, PlanningMovesKeyTermsToTheFront) {
  auto make = [] {
    auto all = std::make_unique<CArxAndSelect>();
    all->InsertTerm(std::make_unique<CArxIDSelect>(4));
    all->InsertTerm(std::make_unique<CArxLongSelect>(kValue, 1));
    auto nested = std::make_unique<CArxAndSelect>();
    nested->InsertTerm(std::make_unique<CArxStringSelect>(kName, "x"));
    all->InsertTerm(std::move(nested));
    return all;
  };
  const int32_t keys[] = {kName, kValue};
  auto all = make();
  // Keys (name, value): the nested AND leads by its name term and the value term follows, so two
  // terms lead and the ID term moves to the back.
  EXPECT_EQ(ArxPlanSelect(*all, keys, 2), 2);
  EXPECT_EQ(all->GetLeadingCount(), 2);
  EXPECT_EQ(all->GetTerm(0)->GetSelectTypeCode(), ArxTag("AND ")) << "a nested AND leads by its first term";
  EXPECT_EQ(all->GetTerm(1)->GetTag(), kValue);
  EXPECT_EQ(all->GetTerm(2)->GetSelectTypeCode(), ArxTag("ID  "));

  // Without reordering the plan stops at the first term that would move.
  auto fixed = make();
  // With reordering off, the first term is the ID term, which would need to move, so no term
  // leads.
  fixed->SetFlag(CArxSelect::kReorder, false);
  EXPECT_EQ(ArxPlanSelect(*fixed, keys, 2), 0);
  EXPECT_EQ(fixed->GetTerm(0)->GetSelectTypeCode(), ArxTag("ID  "));
  // A key whose first tag no term holds serves nothing.
  const int32_t other[] = {ArxTag("zzzz"), kValue};
  // The first key is "zzzz", which no term holds, so nothing is served even though the value key
  // is held.
  auto unserved = make();
  EXPECT_EQ(ArxPlanSelect(*unserved, other, 2), 0);
}

TEST_F(CArxSelectTest, IdKeyCallbackMakesKeysAndRatesSelects) {
  Item item(0);
  item.SetID(31);
  // Class 1's first index is the ID index, whose key callback makes the key.
  std::unique_ptr<ArxSelectRecord> key(item.GetKey());
  // Item's class 40 has no registration here, so it has no index to make a key from.
  ASSERT_EQ(key, nullptr) << "class 40 is not registered";
  CArxPersist plain;
  plain.SetID(31);
  // A plain object's key is an ID select carrying id 31.
  key.reset(plain.GetKey());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetSelectTypeCode(), ArxTag("ID  "));
  EXPECT_EQ(static_cast<CArxIDSelect*>(key.get())->GetKey(), 31u);

  // The "ncsp" call returns 1 when the ID index can serve the select: no select at all, an ID
  // select, or an AND whose ID term can move to the front.
  auto rate = [](CArxSelect* select) { return ArxIDKeyCallback(ArxTag("ncsp"), select, 0, 0); };
  EXPECT_EQ(rate(nullptr), 1);
  CArxIDSelect id(4);
  EXPECT_EQ(rate(&id), 1);
  CArxLongSelect value(kValue, 1);
  EXPECT_EQ(rate(&value), 0);
  CArxAndSelect all;
  all.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 1));
  all.InsertTerm(std::make_unique<CArxIDSelect>(4));
  EXPECT_EQ(rate(&all), 1);
  EXPECT_EQ(all.GetTerm(0)->GetSelectTypeCode(), ArxTag("ID  ")) << "ID terms move to the front";
  CArxAndSelect fixed;
  fixed.SetFlag(CArxSelect::kReorder, false);
  fixed.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 1));
  fixed.InsertTerm(std::make_unique<CArxIDSelect>(4));
  // With reordering off, the ID term cannot lead, so the AND is not served.
  EXPECT_EQ(rate(&fixed), 0);
}

TEST_F(CArxSelectTest, FirstIdKeyInUseTakesTheStaticSlot) {
  ASSERT_FALSE(CArxIDSelect::IsKeySlotInUse());
  CArxPersist object;
  // The "ngky" call returns a key record for the object's current id.
  auto make = [&](int32_t id) {
    object.SetID(id);
    return std::unique_ptr<ArxSelectRecord>(
        reinterpret_cast<ArxSelectRecord*>(ArxIDKeyCallback(ArxTag("ngky"), &object, 0, 0)));
  };
  auto first = make(7);
  EXPECT_TRUE(CArxIDSelect::IsKeySlotInUse());
  // While the first key holds the static slot, later keys come from the heap.
  auto second = make(8);  // the slot is taken: this one is the heap's
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(static_cast<CArxIDSelect*>(first.get())->GetKey(), 7u);
  EXPECT_EQ(static_cast<CArxIDSelect*>(second.get())->GetKey(), 8u);
  second.reset();
  EXPECT_TRUE(CArxIDSelect::IsKeySlotInUse());
  ArxSelectRecord* slot = first.get();
  first.reset();
  // Releasing the slot's key gives the slot back, and the next key made reuses it.
  EXPECT_FALSE(CArxIDSelect::IsKeySlotInUse());
  auto again = make(9);  // given back, so used again
  EXPECT_EQ(again.get(), slot);
  EXPECT_EQ(static_cast<CArxIDSelect*>(again.get())->GetKey(), 9u);
}

}  // namespace
}  // namespace npoveq::store
