// Handle tables: ids carry kind and generation, so stale and foreign ids are refused.
#include "common/HandleTable.h"

#include "win32/Windows.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

using namespace npoveq::win32;

namespace {

struct Thing {
  int value;
};

TEST(HandleTableTest, WidthsOfMessageAndCharacterTypes) {
  static_assert(sizeof(WPARAM) == sizeof(void*));
  static_assert(sizeof(LPARAM) == sizeof(void*));
  static_assert(sizeof(LRESULT) == sizeof(void*));
  static_assert(std::is_same_v<WCHAR, char16_t>);
  static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WORD) == 2);
  static_assert(!std::is_convertible_v<HFONT, HWND>);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(HandleTableTest, UseAfterCloseIsRefused) {
  HandleTable<Thing> table(HandleTag::GlobalMemory);
  std::uint32_t a = table.Insert(std::make_unique<Thing>(Thing{1}));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(HandleId::Tag(a), HandleTag::GlobalMemory);
  EXPECT_EQ(table.Lookup(a)->value, 1);
  EXPECT_NE(table.Remove(a), nullptr);
  EXPECT_EQ(table.Lookup(a), nullptr);
  EXPECT_EQ(table.Remove(a), nullptr) << "a double close must be refused";

  // The slot is reused under a new generation; the old id stays dead.
  std::uint32_t b = table.Insert(std::make_unique<Thing>(Thing{2}));
  EXPECT_EQ(HandleId::Index(a), HandleId::Index(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(table.Lookup(a), nullptr);
  EXPECT_EQ(table.Lookup(b)->value, 2);
  EXPECT_EQ(table.Size(), 1u);
}

TEST(HandleTableTest, ForeignKindsAndJunkAreRefused) {
  HandleTable<Thing> table(HandleTag::Font);
  std::uint32_t font = table.Insert(std::make_unique<Thing>(Thing{1}));
  std::uint32_t pen = table.Insert(std::make_unique<Thing>(Thing{2}), HandleTag::Pen);
  EXPECT_EQ(HandleId::Tag(pen), HandleTag::Pen);
  EXPECT_EQ(table.Lookup(pen)->value, 2);
  std::uint32_t forged = HandleId::Make(HandleTag::Pen, HandleId::Generation(font), HandleId::Index(font));
  for (std::uint32_t id : {0u, forged, 0xFFFFFFFFu, font + 100})
    EXPECT_EQ(table.Lookup(id), nullptr) << std::hex << id;
  EXPECT_EQ(table.Lookup(font)->value, 1);
  table.Clear();
  EXPECT_EQ(table.Lookup(font), nullptr);
  EXPECT_EQ(table.Lookup(pen), nullptr);
  EXPECT_EQ(table.Size(), 0u);
}

// Entries looked up again and again are answered from what the table
// remembers; more ids than it remembers, looked up in turn, each still
// finds its own object, and an entry removed while remembered is refused.
TEST(HandleTableTest, RememberedLookupsFollowRemovals) {
  HandleTable<Thing> table(HandleTag::GlobalMemory);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(table.Insert(std::make_unique<Thing>(Thing{i})));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(table.Lookup(ids[i])->value, i);
  }
  EXPECT_EQ(table.Lookup(ids[3])->value, 3);
  EXPECT_NE(table.Remove(ids[3]), nullptr);
  EXPECT_EQ(table.Lookup(ids[3]), nullptr);
  // A removal from another table also clears what this one remembers.
  HandleTable<Thing> other(HandleTag::GlobalMemory);
  const std::uint32_t elsewhere = other.Insert(std::make_unique<Thing>(Thing{99}));
  EXPECT_EQ(table.Lookup(ids[4])->value, 4);
  EXPECT_NE(other.Remove(elsewhere), nullptr);
  EXPECT_EQ(table.Lookup(ids[4])->value, 4);
  EXPECT_EQ(other.Lookup(elsewhere), nullptr);
}

TEST(HandleTableTest, HandleValuesRoundTripThroughThirtyTwoBits) {
  HandleTable<Thing> table(HandleTag::Window);
  std::uint32_t id = table.Insert(std::make_unique<Thing>(Thing{7}));
  HWND hwnd = IdToHandle<HWND>(id);
  std::uint32_t stored = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
  EXPECT_EQ(table.Lookup(HandleToId(IdToHandle<HWND>(stored)))->value, 7);
}

}  // namespace
