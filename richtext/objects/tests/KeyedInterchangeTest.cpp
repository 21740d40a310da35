// Keyed files exchanged with other programs. A small writer of the test's
// own makes a document byte by byte from the format's tables (headers,
// number items with their same-as-previous codes and runs, byte strings,
// the end code) and the engine must read it as that writer meant; a small
// reader of the test's own parses what the engine saves. Neither goes
// through the engine's packer, header code, writer or reader, so each
// direction is checked against the format itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "richtext/objects/LorimObjects.h"
#include "support/FormatFixture.h"

namespace npoveq::richtext::objects::testing {
namespace {

// ---------------------------------------------------------------------------
// The test's own writer

/// One record's packed data, item by item.
class OwnItems {
 public:
  OwnItems& N16(int32_t value) { return Number(1, value); }
  OwnItems& N32(int32_t value) { return Number(2, value); }
  OwnItems& N32s(int count, int32_t value = 0) {
    for (int i = 0; i < count; ++i) N32(value);
    return *this;
  }
  OwnItems& N16s(int count, int32_t value = 0) {
    for (int i = 0; i < count; ++i) N16(value);
    return *this;
  }
  OwnItems& Bytes(const std::vector<uint8_t>& raw) {
    bytes_.push_back(0x00);
    if (!raw.empty()) Hex(raw.size());
    bytes_.push_back(',');
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  /// UTF-16 text: the mark FE FF, then each unit low byte first.
  OwnItems& Text(const std::u16string& text) {
    std::vector<uint8_t> raw{0xFE, 0xFF};
    for (char16_t c : text) {
      raw.push_back(static_cast<uint8_t>(c & 0xFF));
      raw.push_back(static_cast<uint8_t>(c >> 8));
    }
    return Bytes(raw);
  }
  /// A 64-unit name field: the length, then up to 63 characters.
  OwnItems& Name(const std::u16string& name) {
    std::u16string field(64, u'\0');
    field[0] = static_cast<char16_t>(name.size());
    std::copy(name.begin(), name.end(), field.begin() + 1);
    return Text(field);
  }
  /// The end code, then three or more same-as-previous bytes in a row
  /// become one run item, at most 127 to a run.
  std::vector<uint8_t> Finish() {
    bytes_.push_back(0x03);
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < bytes_.size()) {
      uint8_t code = bytes_[i];
      if (code == 0x03) {
        out.push_back(code);
        break;
      }
      if (code == 0x00) {
        size_t comma = i + 1;
        size_t length = 0;
        while (bytes_[comma] != ',') length = length * 16 + Digit(bytes_[comma++]);
        out.insert(out.end(), bytes_.begin() + static_cast<long>(i),
                   bytes_.begin() + static_cast<long>(comma + 1 + length));
        i = comma + 1 + length;
        continue;
      }
      if (code & 0x80) {
        size_t run = 1;
        while (i + run < bytes_.size() && bytes_[i + run] == code && run < 127) ++run;
        if (run >= 3) {
          out.push_back(static_cast<uint8_t>(code + 0x40));
          out.push_back(static_cast<uint8_t>(run));
        } else {
          out.insert(out.end(), run, code);
        }
        i += run;
        continue;
      }
      out.push_back(code);
      ++i;
      while (i < bytes_.size() && (bytes_[i] == '-' || IsDigit(bytes_[i]))) out.push_back(bytes_[i++]);
    }
    return out;
  }

 private:
  static bool IsDigit(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F'); }
  static size_t Digit(uint8_t b) { return b <= '9' ? b - '0' : b - 'A' + 10; }
  void Hex(uint32_t value) {
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    bytes_.insert(bytes_.end(), digits.begin(), digits.end());
  }
  OwnItems& Number(uint8_t code, int32_t value) {
    if (previous_ && *previous_ == value) {
      bytes_.push_back(static_cast<uint8_t>(code | 0x80));
      return *this;
    }
    previous_ = value;
    bytes_.push_back(code);
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      bytes_.push_back('-');
      magnitude = 0u - magnitude;
    }
    Hex(magnitude);
    return *this;
  }

  std::vector<uint8_t> bytes_;
  std::optional<int32_t> previous_;
};

std::string HexDigits(uint32_t value, int width) {
  std::string out(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  return out;
}

/// A stream of records, each a 20-digit header and its data.
class OwnFile {
 public:
  OwnFile& Record(int16_t key, int32_t element, const std::vector<uint8_t>& data) {
    std::string header = HexDigits(static_cast<uint16_t>(key), 4) +
                         HexDigits(static_cast<uint32_t>(data.size()), 8) +
                         HexDigits(static_cast<uint32_t>(element), 8);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  OwnFile& Record(int16_t key, int32_t element, OwnItems items) {
    return Record(key, element, items.Finish());
  }
  std::vector<uint8_t> bytes;
};

// ---------------------------------------------------------------------------
// The test's own reader

struct OwnItem {
  enum Kind { kNumber, kBytes } kind;
  int32_t value = 0;
  std::vector<uint8_t> bytes;
};

struct OwnRecord {
  int16_t key = 0;
  int32_t element = 0;
  std::vector<OwnItem> items;
};

bool IsHexDigit(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F'); }
uint32_t HexValue(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    uint8_t b = bytes.at(at + i);
    EXPECT_TRUE(IsHexDigit(b)) << "header digit " << int(b) << " at " << at + i;
    value = value * 16 + (b <= '9' ? b - '0' : b - 'A' + 10);
  }
  return value;
}

/// Every record of the stream with its items; runs and same-as-previous
/// codes come out as the numbers they stand for.
std::vector<OwnRecord> ParseOwn(const std::vector<uint8_t>& file) {
  std::vector<OwnRecord> records;
  size_t at = 0;
  while (at + 20 <= file.size()) {
    OwnRecord record;
    record.key = static_cast<int16_t>(HexValue(file, at, 4));
    size_t length = HexValue(file, at + 4, 8);
    record.element = static_cast<int32_t>(HexValue(file, at + 12, 8));
    at += 20;
    const size_t end = at + length;
    EXPECT_LE(end, file.size());
    std::optional<int32_t> previous;
    bool ended = false;
    while (at < end && !ended) {
      uint8_t code = file[at++];
      if (code == 0x03) {
        ended = true;
      } else if (code == 0x00) {
        size_t n = 0;
        while (file.at(at) != ',') n = n * 16 + HexValue(file, at++, 1);
        ++at;
        record.items.push_back({OwnItem::kBytes, 0,
                                std::vector<uint8_t>(file.begin() + static_cast<long>(at),
                                                     file.begin() + static_cast<long>(at + n))});
        at += n;
      } else if ((code & 0x0F) == 1 || (code & 0x0F) == 2) {
        int32_t count = 1;
        int32_t value = 0;
        if (code & 0x80) {
          EXPECT_TRUE(previous.has_value()) << "same-as-previous before any number";
          value = previous.value_or(0);
          if (code & 0x40) count = file.at(at++);
        } else {
          bool negative = file.at(at) == '-';
          at += negative ? 1 : 0;
          uint32_t magnitude = 0;
          while (at < end && IsHexDigit(file[at])) magnitude = magnitude * 16 + HexValue(file, at++, 1);
          value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
        }
        previous = value;
        for (int32_t i = 0; i < count; ++i) record.items.push_back({OwnItem::kNumber, value, {}});
      } else {
        ADD_FAILURE() << "code byte " << int(code) << " in key " << record.key;
        break;
      }
    }
    EXPECT_TRUE(ended) << "key " << record.key << " has no end code";
    at = end;
    records.push_back(record);
  }
  EXPECT_EQ(at, file.size());
  return records;
}

bool HasMark(const OwnItem& item) {
  return item.bytes.size() >= 2 && item.bytes[0] == 0xFE && item.bytes[1] == 0xFF;
}

/// UTF-16 text of a byte string: a text item, which begins with the FE FF
/// mark, or (mark_required false) the bytes of a text block, with or
/// without it.
std::u16string TextOf(const OwnItem& item, bool mark_required = true) {
  EXPECT_EQ(item.kind, OwnItem::kBytes);
  if (mark_required) {
    EXPECT_TRUE(HasMark(item)) << "a text item starts with FE FF";
  }
  std::u16string text;
  for (size_t i = HasMark(item) ? 2 : 0; i + 1 < item.bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(item.bytes[i] | (item.bytes[i + 1] << 8)));
  }
  return text;
}

/// A counted 64-unit name field: its characters.
std::u16string CountedName(const OwnItem& item) {
  std::u16string field = TextOf(item);
  EXPECT_EQ(field.size(), 64u);
  if (field.empty()) return {};
  EXPECT_LE(field[0], 63);
  return field.substr(1, std::min<size_t>(field[0], field.size() - 1));
}

const OwnRecord* Find(const std::vector<OwnRecord>& records, int16_t key) {
  for (const OwnRecord& record : records) {
    if (record.key == key) return &record;
  }
  return nullptr;
}

std::vector<const OwnItem*> Strings(const OwnRecord& record) {
  std::vector<const OwnItem*> out;
  for (const OwnItem& item : record.items) {
    if (item.kind == OwnItem::kBytes) out.push_back(&item);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The document the other writer makes

constexpr uint32_t kLinesNotStored = 0x8000;
constexpr uint32_t kUnicodeText = 0x4000;
const std::u16string kText = u"Normal text";
const std::vector<std::u16string> kInfoTexts = {u"Title", u"Author", u"Subject", u"Keywords", u"Comment"};
const std::vector<uint8_t> kInfoBinary = {0x01, 0x02, 0x03, 0x04};
const std::u16string kSeventh = u"Seventh text";

OwnItems LineRecord(OwnItems items) { return items.N16(0).N16(0).N16(0).N16(0).N32(0).N32s(4); }

/// Key 0, the document scalars of a file whose text is UTF-16.
OwnItems Scalars(uint32_t attributes) {
  OwnItems scalars;
  scalars.N32(0x40004)
      .N32(0x101)
      .N32(static_cast<int32_t>(attributes))
      .N32(static_cast<int32_t>(kUnicodeText));
  scalars.N32(0).N32s(2).N32(0).N32(0).N32s(2).N16s(4).N32s(2);  // type ... scroll alignment
  scalars.N32s(4).N32s(4).N32(0).N32s(4);  // selections, scroll, scale origin, factor, rect
  scalars.N16s(4).N32s(2).N32(0).N32(0).N32s(2).N32s(2).N32(0).N16(0);
  return scalars;
}

/// A file saved without line records: key 0 carries the bit of such a save
/// and the block its mark, unless the block's flags are given.
std::vector<uint8_t> OtherWritersFile(int32_t blockFlags = 0x80) {
  const auto length = static_cast<int32_t>(kText.size());
  OwnFile file;
  file.Record(-1, 0x40004, OwnItems().N16(0x77AA));
  file.Record(0, 0, Scalars(kLinesNotStored));
  // Key 1: one block without line records.
  OwnItems blocks;
  blocks.N32(0).N32(length).N16(blockFlags).N32(0).N16(0).N32(0).N16(0).N32(0).N32s(4);
  blocks = LineRecord(blocks);
  blocks.N32(0);  // no subrefs
  file.Record(1, 1, blocks);
  file.Record(2, 0, OwnItems().Text(kText));
  file.Record(4, 2, OwnItems().N32(0).N16(0).N32(length + 2).N16(0));
  file.Record(5, 2, OwnItems().N32(0).N16(0).N32(length + 2).N16(0));
  // Key 8: one font.
  OwnItems font;
  font.Name(u"Arial").Name(u"").N16(0).N16s(3).N32(0).N32(0).N32(0).N32s(8).N32(0x101).N16(0);
  file.Record(8, 1, font);
  // Key 15: the document information, its seven strings in their place.
  OwnItems info;
  info.N32(0x40).N16(0).N32(0).N32s(2).N32s(8).N16(0).N32(0).N32s(8).N32(0).N16s(2);
  info.N32(0).N16s(2).N32s(4).N16s(5).N32s(2).N32(0).N16s(4).N32s(2).N16s(2).N16(0).N32s(2).N32s(20);
  info.N32s(8);
  for (const std::u16string& text : kInfoTexts) info.Text(text);
  info.Bytes(kInfoBinary);
  info.Text(kSeventh);
  info.N32s(2);
  file.Record(15, 0, info);
  // Key 23: one named style, its name counted.
  file.Record(23, 1, OwnItems().Name(u"Normal").N16(0).N16(0));
  file.Record(-2, 0x40004, OwnItems().N16(0x77AA));
  return file.bytes;
}

class KeyedInterchangeTest : public FormatFixture {
 protected:
  std::vector<uint8_t> SaveWithEngine(lm_ref source) {
    memory_ref block = BlockOf(&memory, {});
    int32_t position = 0;
    EXPECT_EQ(lmSaveDoc(source, &position, nullptr, 0, lmScrapMemoryWrite, block, 0), 0);
    EXPECT_EQ(lmTerminateFile(source, &position, lmScrapMemoryWrite, block), 0);
    std::vector<uint8_t> bytes = BytesOf(block);
    DisposeMemory(block);
    return bytes;
  }
  static std::u16string BlockText(memory_ref block) {
    if (!block) return {};
    std::u16string text(static_cast<size_t>(GetMemorySize(block)), u'\0');
    MemoryLock lock(block);
    std::copy_n(lock.As<char16_t>(), text.size(), text.begin());
    return text;
  }
};

TEST_F(KeyedInterchangeTest, TheOwnWritersFileParsesWithTheOwnReader) {
  // The fixture writer and reader agree before either meets the engine.
  std::vector<OwnRecord> records = ParseOwn(OtherWritersFile());
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records.front().key, -1);
  EXPECT_EQ(records.back().key, -2);
  const OwnRecord* named = Find(records, 23);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(CountedName(named->items.at(0)), u"Normal");
  const OwnRecord* info = Find(records, 15);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(Strings(*info).size(), 7u);
  EXPECT_EQ(TextOf(*Strings(*info)[6]), kSeventh);
}

TEST_F(KeyedInterchangeTest, AFileFromAnotherWriterReadsAsThatWriterMeant) {
  lm_ref doc = NewDoc();
  ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile()), 0);
  EXPECT_EQ(Text(doc), kText);
  ASSERT_EQ(lmNumNamedStyles(doc), 1);
  named_style named{};
  lmGetNamedStyle(doc, 1, &named);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(named.style_name)), u"Normal")
      << "the engine keeps the name zero-terminated, without the length";
  Locked read(doc);
  EXPECT_NE(read->attributes & kLinesNotStored, 0u) << "key 0's attributes as the file gives them";
  for (size_t i = 0; i < kInfoTexts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(BlockText(static_cast<memory_ref>(read->info.refs_and_values[i])), kInfoTexts[i]);
  }
  EXPECT_EQ(BytesOf(static_cast<memory_ref>(read->info.refs_and_values[5])), kInfoBinary);
  EXPECT_EQ(BlockText(read->info_text_7), kSeventh);
  font_info font{};
  GetMemoryRecord(read->font_list, 0, &font);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.name + 1), font.name[0]), u"Arial");
}

TEST_F(KeyedInterchangeTest, WhatTheEngineSavesParsesWithTheOwnReader) {
  lm_ref doc = NewDoc();
  ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile()), 0);
  std::vector<OwnRecord> records = ParseOwn(SaveWithEngine(doc));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().key, -2);

  const OwnRecord* scalars = Find(records, 0);
  ASSERT_NE(scalars, nullptr);
  ASSERT_GE(scalars->items.size(), 3u);
  EXPECT_EQ(scalars->items[0].value, 0x40004);
  EXPECT_NE(static_cast<uint32_t>(scalars->items[2].value) & kLinesNotStored, 0u)
      << "a save without line records carries the bit";

  const OwnRecord* named = Find(records, 23);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->element, 1);
  ASSERT_EQ(named->items.size(), 3u);
  EXPECT_EQ(CountedName(named->items[0]), u"Normal") << "the name goes out counted, as the file has it";

  const OwnRecord* info = Find(records, 15);
  ASSERT_NE(info, nullptr);
  std::vector<const OwnItem*> strings = Strings(*info);
  ASSERT_EQ(strings.size(), 7u);
  for (size_t i = 0; i < kInfoTexts.size(); ++i) EXPECT_EQ(TextOf(*strings[i], false), kInfoTexts[i]);
  EXPECT_EQ(strings[5]->bytes, kInfoBinary);
  EXPECT_EQ(TextOf(*strings[6], false), kSeventh) << "the seventh string is saved";

  const OwnRecord* fonts = Find(records, 8);
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(CountedName(fonts->items.at(0)), u"Arial");
}

TEST_F(KeyedInterchangeTest, TheLinesBitIsWrittenAsItStandsAndClearedAfterTheSave) {
  struct Case {
    const char* name;
    bool bitBefore;
    bool withLineKey;
    bool bitWritten;
  };
  const Case cases[] = {
      {"no line records, bit clear", false, false, true},
      {"no line records, bit read", true, false, true},
      {"line records, bit clear", false, true, false},
      {"line records, bit read", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref doc = NewDoc();
    const uint16_t text[] = {u'a', u'b'};
    lmInsertText(doc, text, 2, nullptr, nullptr, nullptr, 0);
    {
      Locked write(doc);
      write->attributes =
          c.bitBefore ? write->attributes | kLinesNotStored : write->attributes & ~kLinesNotStored;
    }
    lmInitStandardHandlers(globals.get());
    if (c.withLineKey) {
      ASSERT_EQ(lmSetHandler(globals.get(), LM_BLOCK_LINES_KEY, nullptr, nullptr, nullptr, nullptr), 0);
    }
    memory_ref block = BlockOf(&memory, {});
    int32_t position = 0;
    ASSERT_EQ(lmSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, block, 0), 0);
    lmInitStandardHandlers(globals.get());
    std::vector<OwnRecord> records = ParseOwn(BytesOf(block));
    DisposeMemory(block);
    const OwnRecord* scalars = Find(records, 0);
    ASSERT_NE(scalars, nullptr);
    EXPECT_EQ((static_cast<uint32_t>(scalars->items.at(2).value) & kLinesNotStored) != 0, c.bitWritten);
    Locked read(doc);
    EXPECT_EQ(read->attributes & kLinesNotStored, 0u) << "the save leaves the bit clear";
  }
}

/// What one save stores: key 0's lines bit, the block's lines mark, and
/// whether line records went out.
struct Stored {
  bool bit;
  bool marked;
  bool lines;
  bool operator==(const Stored&) const = default;
};

void PrintTo(const Stored& s, std::ostream* os) {
  *os << "{bit " << s.bit << ", marked " << s.marked << ", lines " << s.lines << "}";
}

TEST_F(KeyedInterchangeTest, TheLinesBitOfAFileGoesWithTheDocumentsFirstSave) {
  auto save = [&](lm_ref doc) {
    std::vector<OwnRecord> records = ParseOwn(SaveWithEngine(doc));
    const OwnRecord* scalars = Find(records, 0);
    const OwnRecord* blocks = Find(records, 1);
    EXPECT_TRUE(scalars != nullptr && blocks != nullptr);
    if (scalars == nullptr || blocks == nullptr) return Stored{};
    return Stored{(static_cast<uint32_t>(scalars->items.at(2).value) & kLinesNotStored) != 0,
                  (blocks->items.at(2).value & 0x80) != 0, Find(records, 3) != nullptr};
  };
  auto bitOf = [&](lm_ref doc) {
    Locked read(doc);
    return (read->attributes & kLinesNotStored) != 0;
  };
  struct Case {
    const char* name;
    bool withLineKey;
    Stored first;
    Stored later;
  };
  // The file's block carries no mark of its own, so what a save marks comes
  // from the bit alone.
  const Case cases[] = {
      {"with line records", true, {true, true, true}, {false, false, true}},
      {"without line records", false, {true, true, false}, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmInitStandardHandlers(globals.get());
    if (c.withLineKey) {
      ASSERT_EQ(lmSetHandler(globals.get(), LM_BLOCK_LINES_KEY, nullptr, nullptr, nullptr, nullptr), 0);
    }
    lm_ref doc = NewDoc();
    ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile(/*blockFlags=*/0)), 0);
    ASSERT_TRUE(bitOf(doc)) << "key 0's bit, as the file gives it";
    // The pass begins with the bit the file gave: that save marks its blocks.
    EXPECT_EQ(save(doc), c.first);
    EXPECT_FALSE(bitOf(doc)) << "the save took the bit away";
    EXPECT_EQ(save(doc), c.later);
    EXPECT_EQ(save(doc), c.later) << "and it stays away";
    EXPECT_FALSE(bitOf(doc));
    // The document read back from a later save is at rest.
    std::vector<uint8_t> later = SaveWithEngine(doc);
    lm_ref again = NewDoc();
    ASSERT_EQ(ReadFromMemory(again, later), 0);
    EXPECT_EQ(bitOf(again), !c.withLineKey);
    EXPECT_EQ(save(again), c.later);
    EXPECT_EQ(Text(again), kText);
  }
  lmInitStandardHandlers(globals.get());
}

TEST_F(KeyedInterchangeTest, NamedStyleNamesOfEveryLengthTravelCounted) {
  const std::u16string longest(63, u'x');
  for (const std::u16string& name : {std::u16string(u"A"), std::u16string(u"Heading 1"), longest}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    lm_ref doc = NewDoc();
    std::u16string terminated = name + u'\0';
    ASSERT_GT(lmNewNamedStyle(doc, reinterpret_cast<const uint16_t*>(terminated.c_str()), nullptr, nullptr,
                              nullptr),
              0);
    std::vector<OwnRecord> records = ParseOwn(SaveWithEngine(doc));
    const OwnRecord* named = Find(records, 23);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(CountedName(named->items.at(0)), name);
    lm_ref back = NewDoc();
    OwnFile file;
    file.Record(0, 0, Scalars(0)).Record(23, 1, OwnItems().Name(name).N16(0).N16(0));
    ASSERT_EQ(ReadFromMemory(back, file.bytes), 0);
    named_style read{};
    lmGetNamedStyle(back, 1, &read);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(read.style_name)), name);
  }
}

TEST_F(KeyedInterchangeTest, ANameStoredZeroTerminatedStillReads) {
  // What this engine's first writer left in files: the characters from the
  // first unit on, a zero after them; a field filled to its end keeps the
  // 63 characters a name holds.
  struct Row {
    std::u16string stored;
    std::u16string read;
  };
  const std::vector<Row> rows = {
      {u"Normal", u"Normal"},
      {std::u16string(64, u'N'), std::u16string(63, u'N')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.size());
    std::u16string field(64, u'\0');
    std::copy(row.stored.begin(), row.stored.end(), field.begin());
    OwnFile file;
    file.Record(0, 0, Scalars(0)).Record(23, 1, OwnItems().Text(field).N16(7).N16(9));
    lm_ref doc = NewDoc();
    ASSERT_EQ(ReadFromMemory(doc, file.bytes), 0);
    named_style read{};
    lmGetNamedStyle(doc, 1, &read);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(read.style_name)), row.read);
    EXPECT_EQ(read.char_sheet, 7);
    EXPECT_EQ(read.par_sheet, 9);
  }
}

TEST_F(KeyedInterchangeTest, ReadingAgainReplacesTheSeventhInformationString) {
  // Each read frees the strings the one before it left: the engine's memory
  // stays as it was once the document has been read.
  lm_ref doc = NewDoc();
  ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile()), 0);
  ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile()), 0);
  const int32_t steady = memory.total;
  ASSERT_EQ(ReadFromMemory(doc, OtherWritersFile()), 0);
  EXPECT_EQ(memory.total, steady);
  Locked read(doc);
  EXPECT_EQ(BlockText(read->info_text_7), kSeventh);
}

TEST_F(KeyedInterchangeTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  }
  // Counted named-style names, seven information strings and the lines bit,
  // as another writer puts them.
  std::vector<uint8_t> bytes = OtherWritersFile();
  std::ofstream out(std::string(directory) + "/other-writer.lmf", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
