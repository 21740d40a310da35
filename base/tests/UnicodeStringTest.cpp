// Tests of the UTF-16 text type: stored forms, conversions, operations.
#include "base/UnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/ArxMemory.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::shell {
namespace {

std::u16string Text(const UnicodeString& s) {
  return std::u16string(s.Chars(), static_cast<size_t>(s.Length()));
}

std::vector<uint8_t> Block(UnicodeString& s) {
  const uint8_t* data = s.GetData();
  return data ? std::vector<uint8_t>(data, data + s.DataSize()) : std::vector<uint8_t>();
}

TEST(UnicodeStringTest, StoredFormIsMarkUnitsAndTerminator) {
  UnicodeString abc("abc");
  EXPECT_EQ(abc.Length(), 3);
  EXPECT_EQ(abc.DataSize(), 10);
  EXPECT_EQ(Block(abc), (std::vector<uint8_t>{0xFE, 0xFF, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
  UnicodeString empty("");
  EXPECT_EQ(empty.DataSize(), 0);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.Chars()[0], 0);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(UnicodeStringTest, LegacyStoredForms) {
  // 8-bit text and its zero byte, widened as Windows-1252.
  UnicodeString quoted;
  const uint8_t eightBit[] = {0x93, 0x41, 0x94, 0x00};
  quoted.SetBytes(eightBit, sizeof eightBit);
  EXPECT_EQ(Text(quoted), (std::u16string{0x201C, u'A', 0x201D}));
  EXPECT_EQ(quoted.EnsureUtf16()[0], 0xFFFE);

  // The undefined bytes of the code page keep their value in stored text.
  UnicodeString undefined;
  const uint8_t odd[] = {0x81, 0x9D, 0x80, 0x00};
  undefined.SetBytes(odd, sizeof odd);
  EXPECT_EQ(Text(undefined), (std::u16string{0x81, 0x9D, 0x20AC}));

  // The other byte order is turned round once and then reads normally.
  UnicodeString swapped;
  const uint8_t other[] = {0xFF, 0xFE, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00};
  swapped.SetBytes(other, sizeof other);
  EXPECT_EQ(Text(swapped), u"ab");
  EXPECT_EQ(Block(swapped), (std::vector<uint8_t>{0xFE, 0xFF, 0x61, 0, 0x62, 0, 0, 0}));
  EXPECT_EQ(Text(swapped), u"ab");

  // A damaged block (no terminator, odd size) reads without running past it.
  UnicodeString damaged;
  const uint8_t cut[] = {0xFE, 0xFF, 0x61, 0x00, 0x62};
  damaged.SetBytes(cut, sizeof cut);
  EXPECT_EQ(Text(damaged), u"a");
  EXPECT_EQ(damaged.Chars()[damaged.Length()], 0);
  // Whole units but no terminator: read through a terminated copy too.
  UnicodeString unterminated;
  const uint8_t whole[] = {0xFE, 0xFF, 0x61, 0x00, 0x62, 0x00};
  unterminated.SetBytes(whole, sizeof whole);
  EXPECT_EQ(Text(unterminated), u"ab");
  EXPECT_EQ(unterminated.EnsureUtf16()[3], 0);
}

TEST(UnicodeStringTest, CharacterConstructors) {
  EXPECT_EQ(Text(UnicodeString(static_cast<signed char>(0xE9))), std::u16string(1, 0xFFE9));
  EXPECT_EQ(Text(UnicodeString(static_cast<unsigned char>(0xE9))), std::u16string(1, 0x00E9));
  EXPECT_EQ(Text(UnicodeString(u'Z')), u"Z");
  EXPECT_EQ(UnicodeString(static_cast<unsigned char>(0)).DataSize(), 0);
  EXPECT_EQ(Text(UnicodeString(u"xyz", 2)), u"xy");
  EXPECT_EQ(Text(UnicodeString("hello", 4)), u"hell");
  EXPECT_EQ(UnicodeString(static_cast<const char*>(nullptr)).Length(), 0);
  EXPECT_EQ(Text(UnicodeString(42L)), u"42");
  EXPECT_EQ(Text(UnicodeString(-7)), u"-7");
  EXPECT_EQ(Text(UnicodeString(1.5)), u"1.500000");
}

TEST(UnicodeStringTest, SystemCodePageBothWays) {
  // From the system code page: 0x80 is the euro sign, an undefined byte
  // becomes the underscore unless taken raw.
  UnicodeString text;
  text.SetSystemText("\x80\x81\xE9", 3);
  EXPECT_EQ(Text(text), (std::u16string{0x20AC, u'_', 0xE9}));
  text.SetSystemText("\x80\x81", 2, true);
  EXPECT_EQ(Text(text), (std::u16string{0x80, 0x81}));

  // To the system code page: the euro sign is 0x80, a Greek letter the
  // underscore, characters below 256 stay.
  const char16_t units[] = {0x20AC, 0x03B1, 0xE9, u'a', 0};
  UnicodeString wide(units);
  EXPECT_STREQ(wide.SystemText(),
               "\x80_\xE9"
               "a");
  // The copy is cached and dropped when the text changes.
  const char* first = wide.SystemText();
  EXPECT_EQ(first, wide.SystemText());
  wide.SetCharAt(0, u'b');
  EXPECT_STREQ(wide.SystemText(),
               "b_\xE9"
               "a");
  EXPECT_STREQ(UnicodeString().SystemText(), "");
}

// Stand-ins for the engine's conversions that are easy to tell apart from
// the built-in ones.
int32_t MarkToSystem(uint16_t* units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] > 0x7F) units[i] = u'#';
  }
  return count;
}
int32_t MarkFromSystem(uint16_t* units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] > 0x7F) units[i] = u'+';
  }
  return count;
}

TEST(UnicodeStringTest, InstalledCodePageConversionsServeBothWays) {
  const CodePageConversions marking{MarkToSystem, MarkFromSystem};
  InstallCodePageConversions(&marking);
  const char16_t units[] = {0x20AC, 0xE9, u'a', 0};
  UnicodeString wide(units);
  EXPECT_STREQ(wide.SystemText(), "##a");
  UnicodeString narrow;
  narrow.SetSystemText(
      "\x80\xE9"
      "b",
      3);
  EXPECT_EQ(Text(narrow), u"++b");
  // Removed: the built-in conversion again.
  InstallCodePageConversions(nullptr);
  EXPECT_EQ(InstalledCodePageConversions().toSystem, nullptr);
  UnicodeString again(units);
  EXPECT_STREQ(again.SystemText(),
               "\x80\xE9"
               "a");
  narrow.SetSystemText(
      "\x80\xE9"
      "b",
      3);
  EXPECT_EQ(Text(narrow), (std::u16string{0x20AC, 0xE9, u'b'}));
}

TEST(UnicodeStringTest, SetSystemTextTakesMarkedBytesAsUtf16) {
  UnicodeString text;
  const char marked[] = {'\xFE', '\xFF', 'A', 0, 'B', 0, 0, 0};
  text.SetSystemText(marked, 6);
  EXPECT_EQ(Text(text), u"AB");
  text.SetSystemText(marked, 0);  // up to the zero unit
  EXPECT_EQ(Text(text), u"AB");
  const char swapped[] = {'\xFF', '\xFE', 0, 'C', 0, 0};
  text.SetSystemText(swapped, 4);
  EXPECT_EQ(Text(text), u"C");
}

TEST(UnicodeStringTest, AMarkedCStringIsReadWithinItsBytes) {
  // Page parameters arrive as C strings: one that starts with a mark ends
  // at its zero byte, where a zero unit would lie past the string.
  const std::unique_ptr<char[]> bytes(new char[6]{'\xFF', '\xFE', 'A', 0, 'B', 0});
  EXPECT_EQ(Text(UnicodeString(bytes.get())), u"");
  const std::unique_ptr<char[]> odd(new char[4]{'\xFF', '\xFE', 'A', 0});
  EXPECT_EQ(Text(UnicodeString(odd.get())), u"");
  EXPECT_EQ(Text(UnicodeString("plain")), u"plain");
}

TEST(UnicodeStringTest, SetUtf16Marks) {
  const char16_t swapped[] = {0xFEFF, 0x6100, 0x6200, 0};
  UnicodeString text;
  text.SetUtf16(swapped);
  EXPECT_EQ(Text(text), u"ab");
  EXPECT_EQ(swapped[1], 0x6100) << "the caller's text is left alone";
  const char16_t marked[] = {0xFFFE, u'x', 0};
  text.SetUtf16(marked);
  EXPECT_EQ(Text(text), u"x");
  text.SetUtf16(marked, -1);
  EXPECT_EQ(text.Length(), 0);
}

TEST(UnicodeStringTest, ToLongAndToDouble) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    long value;
  };
  const Case cases[] = {
      {"42  ", 10, true, 42}, {"4 2", 10, false, 0}, {"", 10, false, 0},   {" -7", 10, true, -7},
      {"ff", 16, true, 255},  {"42x", 10, false, 0}, {"  ", 10, false, 0}, {"+0", 10, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long value = 99;
    EXPECT_EQ(UnicodeString(c.text).ToLong(&value, c.base), c.ok);
    EXPECT_EQ(value, c.value);
  }
  double number = 1;
  EXPECT_TRUE(UnicodeString("2.5\t").ToDouble(&number));
  EXPECT_EQ(number, 2.5);
  EXPECT_FALSE(UnicodeString("2.5.1").ToDouble(&number));
  EXPECT_EQ(number, 0);
}

TEST(UnicodeStringTest, ReplaceNeverInsideInsertedText) {
  UnicodeString word("banana");
  EXPECT_EQ(word.Replace("a", "aa", true), 3);
  EXPECT_EQ(Text(word), u"baanaanaa");

  UnicodeString once("banana");
  EXPECT_EQ(once.Replace("a", "o", false, 2), 1);
  EXPECT_EQ(Text(once), u"banona");
  EXPECT_EQ(once.Replace("a", "o", true, 100), 0);
  EXPECT_EQ(once.Replace("", "o", true), 0);
  UnicodeString mixed("AbAb");
  EXPECT_EQ(mixed.Replace("a", "", true, 0, true), 2);
  EXPECT_EQ(Text(mixed), u"bb");
}

TEST(UnicodeStringTest, SearchAndCompare) {
  UnicodeString text("Hello World");
  EXPECT_EQ(text.Find(""), -1);
  EXPECT_TRUE(text.StartsWith(""));
  EXPECT_TRUE(text.StartsWith("hello", true));
  EXPECT_FALSE(text.StartsWith("hello"));
  // A prefix longer than the text, even one that holds a zero unit where
  // the text ends, does not match.
  const char16_t zeroInside[] = {u'H', u'e', u'l', u'l', u'o', u' ', u'W', u'o', u'r', u'l', u'd', 0, u'!'};
  EXPECT_FALSE(text.StartsWith(UnicodeString(zeroInside, 13)));
  EXPECT_EQ(text.Find("o"), 4);
  EXPECT_EQ(text.Find("o", 5), 7);
  EXPECT_EQ(text.Find("o", -1), -1);
  EXPECT_EQ(text.Find("o", 11), -1);
  EXPECT_EQ(text.Find("WORLD", 0, true), 6);
  EXPECT_TRUE(text.Contains("lo W"));
  EXPECT_TRUE(text.ContainsChar('w', true));
  EXPECT_FALSE(text.ContainsChar('w'));
  EXPECT_TRUE(text.Equals("hello world", true));
  EXPECT_FALSE(text.Equals("hello world"));

  EXPECT_TRUE(UnicodeString("B") < UnicodeString("a"));
  EXPECT_TRUE(UnicodeString("ab") > UnicodeString("a"));
  EXPECT_TRUE(UnicodeString("x") == UnicodeString("x"));
  EXPECT_TRUE(UnicodeString("x") != UnicodeString("xy"));
  EXPECT_TRUE("x" == UnicodeString("x"));
  EXPECT_TRUE("y" != UnicodeString("x"));
}

TEST(UnicodeStringTest, SubstringAndCharacters) {
  UnicodeString text("abcdef");
  EXPECT_EQ(Text(text.Substring(2, 3)), u"cde");
  EXPECT_EQ(Text(text.Substring(4, 10)), u"ef");
  EXPECT_EQ(text.Substring(6, 1).Length(), 0);
  EXPECT_EQ(text.Substring(-1, 2).Length(), 0);
  EXPECT_EQ(text.Substring(0, 0).Length(), 0);
  EXPECT_EQ(Text(text.Substring(3, -1)), u"def") << "a count of -1, taken as unsigned, is the rest";
  EXPECT_EQ(*text.CharAt(1), u'b');
  EXPECT_EQ(*text.CharAt(6), 0);
  EXPECT_EQ(*text.CharAt(-1), 0);
  text.SetCharAt(6, u'z');
  text.SetCharAt(0, u'Z');
  EXPECT_EQ(Text(text), u"Zbcdef");
  text.FoldCase();
  EXPECT_EQ(Text(text), u"zbcdef");
  UnicodeString empty;
  empty.SetCharAt(0, u'a');
  EXPECT_EQ(empty.Length(), 0);
}

TEST(UnicodeStringTest, WritableCharsCommitsWidenedText) {
  UnicodeString text;
  const uint8_t eightBit[] = {'a', 0x93, 0};
  text.SetBytes(eightBit, sizeof eightBit);
  char16_t* chars = text.WritableChars();
  ASSERT_NE(chars, nullptr);
  chars[0] = u'b';
  EXPECT_EQ(Text(text), (std::u16string{u'b', 0x201C}));
  EXPECT_EQ(text.DataSize(), 8);
}

TEST(UnicodeStringTest, ConcatenationIncludingItself) {
  UnicodeString a("ab");
  a.Append(a);
  EXPECT_EQ(Text(a), u"abab");
  UnicodeString b;
  b.Concat3("x", UnicodeString(), "y");
  EXPECT_EQ(Text(b), u"xy");
  b.ConcatSix("1", "2", "3", "4", "5", "6");
  EXPECT_EQ(Text(b), u"123456");
  b.Concat9("1", "2", "3", "4", "5", "6", "7", "8", "9");
  EXPECT_EQ(Text(b), u"123456789");
  EXPECT_EQ(Text(UnicodeString("a") + "b"), u"ab");
  EXPECT_EQ(Text("a" + UnicodeString("b")), u"ab");
  EXPECT_EQ(Text(UnicodeString("a") + '\xE9'), (std::u16string{u'a', 0xE9}));
  UnicodeString copy(b);
  const UnicodeString& self = copy;  // assigned to itself through a reference
  copy = self;
  EXPECT_EQ(Text(copy), u"123456789");
  UnicodeString empty;
  empty.Concat2(UnicodeString(), UnicodeString());
  EXPECT_EQ(empty.DataSize(), 0);

  const char16_t* parts[10] = {u"ab", nullptr, u"c"};
  int32_t lengths[10] = {2, 0, 1};
  int32_t total = -1;
  uint8_t* block = ConcatUtf16Parts(parts, lengths, &total);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(std::memcmp(block,
                        "\xFE\xFF"
                        "a\0b\0c\0\0\0",
                        10),
            0);
  std::free(block);
  int32_t none[10] = {};
  EXPECT_EQ(ConcatUtf16Parts(parts, none, &total), nullptr);
  EXPECT_EQ(total, 0);
}

// A string built by many appends: every step leaves exactly the stored
// form of the text so far (mark, units, terminator; 2n + 4 bytes), drops
// the cached conversions, and the block's room grows geometrically, so the
// text is not copied whole at every step.
TEST(UnicodeStringTest, AppendingKeepsTheExactStoredFormAndGrowsGeometrically) {
  UnicodeString text("x");
  std::u16string expected = u"x";
  int regrowths = 0;
  int32_t capacity = text.GetCapacity();
  const UnicodeString pieces[] = {UnicodeString("ab"), UnicodeString(), UnicodeString(u"\u20AC"),
                                  UnicodeString("word ")};
  for (int i = 0; i < 3000; ++i) {
    const UnicodeString& piece = pieces[i % 4];
    if (i % 500 == 0) {
      // A cached copy made between appends is dropped by the next one.
      EXPECT_EQ(std::strlen(text.SystemText()), expected.size());
    }
    text.Append(piece);
    expected += Text(piece);
    ASSERT_EQ(text.Length(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(text.DataSize(), 2 * static_cast<int32_t>(expected.size()) + 4);
    ASSERT_GE(text.GetCapacity(), text.DataSize());
    if (text.GetCapacity() != capacity) ++regrowths;
    capacity = text.GetCapacity();
  }
  EXPECT_EQ(Text(text), expected);
  const uint8_t* block = text.GetData();
  EXPECT_EQ(block[0], 0xFE);
  EXPECT_EQ(block[1], 0xFF);
  EXPECT_EQ(block[text.DataSize() - 2], 0);
  EXPECT_EQ(block[text.DataSize() - 1], 0);
  EXPECT_LE(regrowths, 20) << "room grows by doubling";
  EXPECT_TRUE(text.IsDirty());

  // A copy of the grown string is exact again.
  UnicodeString copy(text);
  EXPECT_EQ(copy.GetCapacity(), copy.DataSize());
  EXPECT_TRUE(copy == text);
}

// Appending to the forms that take the copying path: nothing, 8-bit text,
// the other byte order, a damaged block, and the string itself.
TEST(UnicodeStringTest, AppendToEveryStoredForm) {
  const UnicodeString tail(u"\u201Dz");
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::u16string text;
  };
  const Case cases[] = {
      {"empty", {}, u""},
      {"8-bit", {0x93, 0x41, 0x00}, u"\u201CA"},
      {"other byte order", {0xFF, 0xFE, 0x00, 0x61, 0x00, 0x00}, u"a"},
      {"damaged", {0xFE, 0xFF, 0x61, 0x00, 0x62}, u"a"},
      {"utf-16", {0xFE, 0xFF, 0x61, 0x00, 0x00, 0x00}, u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnicodeString text;
    if (!c.block.empty()) text.SetBytes(c.block.data(), static_cast<int32_t>(c.block.size()));
    text.Append(tail);
    text.Append(tail);
    std::u16string expected = c.text + u"\u201Dz\u201Dz";
    EXPECT_EQ(Text(text), expected);
    EXPECT_EQ(text.DataSize(), 2 * static_cast<int32_t>(expected.size()) + 4);
    EXPECT_EQ(text.EnsureUtf16(), reinterpret_cast<const char16_t*>(text.GetData()))
        << "now in the UTF-16 form";
    text.Append(text);
    EXPECT_EQ(Text(text), expected + expected);
  }
}

TEST(UnicodeStringTest, FormatIsBounded) {
  EXPECT_EQ(Text(FormatToUnicodeString("%d-%s", 7, "x")), u"7-x");
  // 254 characters are a format; from 255 on it is taken as it is.
  std::string format254 = "%d" + std::string(252, 'b');
  EXPECT_EQ(FormatToUnicodeString(format254.c_str(), 7).Length(), 253);
  std::string format255 = format254 + "c";
  EXPECT_EQ(Text(FormatToUnicodeString(format255.c_str(), 7)),
            std::u16string(format255.begin(), format255.end()));
  std::string longFormat(300, 'a');
  longFormat[0] = '%';
  longFormat[1] = 'd';
  UnicodeString unformatted = FormatToUnicodeString(longFormat.c_str(), 5);
  EXPECT_EQ(unformatted.Length(), 255);
  EXPECT_EQ(unformatted.Chars()[0], u'%');
  std::string wide(600, 'w');
  EXPECT_EQ(FormatToUnicodeString("%s", wide.c_str()).Length(), 511);
}

// Changing characters in place marks the text as changed, so that its
// store writes it again.
TEST(UnicodeStringTest, ChangesInPlaceMarkTheTextChanged) {
  UnicodeString text("Abc");
  text.SetDirty(false);
  text.SetCharAt(1, u'x');
  EXPECT_TRUE(text.IsDirty()) << "SetCharAt";
  text.SetDirty(false);
  text.FoldCase();
  EXPECT_TRUE(text.IsDirty()) << "FoldCase";
  EXPECT_EQ(Text(text), u"axc");
}

// A purge gives back the cached copies with the data, and a text can give
// its file space back while keeping its characters.
TEST(UnicodeStringTest, PurgeDropsTheCachesAndReleaseGivesBackTheSpace) {
  store::testing::ResetMemoryBudget();
  {
    store::testing::FakeDatabase database;
    store::testing::FakeObject owner;
    owner.space = &database;
    owner.mark = 256;
    UnicodeString text(UnicodeString::OwnedBy{&owner});
    text.SetSystemText("stored");
    ASSERT_STREQ(text.SystemText(), "stored");
    ASSERT_EQ(store::ArxGetMemoryInUse(), 16 + 7);
    int32_t request = 1 << 20;
    EXPECT_FALSE(text.Purge(request)) << "changed data stays until written";
    EXPECT_EQ(store::ArxGetMemoryInUse(), 16) << "the cached copy went";

    int32_t mark = text.GetMark();
    ASSERT_NE(mark, 0);
    database.freed.clear();
    text.ReleaseFileSpace();
    EXPECT_EQ(text.GetMark(), 0);
    ASSERT_EQ(database.freed.size(), 1u);
    EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{mark, 16}));
    EXPECT_EQ(Text(text), u"stored");
  }
  store::testing::ResetMemoryBudget();
}

TEST(UnicodeStringTest, OwnedStringLivesInItsStore) {
  store::testing::ResetMemoryBudget();
  {
    store::testing::FakeDatabase database;
    store::testing::FakeObject owner;
    owner.space = &database;
    owner.mark = 256;
    UnicodeString text(UnicodeString::OwnedBy{&owner});
    // A change keeps the position of the store's stream, which belongs to
    // whoever is reading a record.
    database.io.stream.SetMark(100);
    text.SetSystemText("stored");
    EXPECT_EQ(database.io.stream.GetMark(), 100);
    EXPECT_EQ(text.GetMark(), 256);
    EXPECT_EQ(store::ArxGetMemoryInUse(), 16);
    // The cached copy is charged too, and given back with the text's change.
    EXPECT_STREQ(text.SystemText(), "stored");
    EXPECT_EQ(store::ArxGetMemoryInUse(), 16 + 7);
    text.SetCharAt(0, u'S');
    EXPECT_EQ(store::ArxGetMemoryInUse(), 16);
    // Appending keeps the block exact in a store, which counts it and gives
    // it an extent of its new size.
    text.Append(UnicodeString("!"));
    EXPECT_EQ(Text(text), u"Stored!");
    EXPECT_EQ(text.GetCapacity(), text.DataSize());
    EXPECT_EQ(store::ArxGetMemoryInUse(), 18);
    ASSERT_EQ(database.freed.size(), 1u);
    EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{256, 16}));
    EXPECT_NE(text.GetMark(), 0);

    // Clean 8-bit data with an extent is dropped once widened: the widened
    // copy stands for it and the data can be read again.
    store::CArxStream& stream = *database.GetMainStream();
    stream.SetLength(600, true);
    stream.SetMark(512);
    text.SetBytes("\x93q\x94", 4);
    text.Write(stream);
    stream.Flush();
    EXPECT_FALSE(text.IsDirty());
    EXPECT_EQ(Text(text), (std::u16string{0x201C, u'q', 0x201D}));
    EXPECT_FALSE(text.IsLoaded());
    int32_t request = 1 << 20;
    EXPECT_TRUE(text.Purge(request));
    EXPECT_EQ(Text(text), (std::u16string{0x201C, u'q', 0x201D}));
  }
  EXPECT_EQ(store::ArxGetMemoryInUse(), 0);
  store::testing::ResetMemoryBudget();
}

}  // namespace
}  // namespace npoveq::shell
