// Keyed files exchanged with other programs. A small writer of the test's
// own makes a document byte by byte from the format's tables (headers,
// number items with their same-as-previous codes and runs, byte strings,
// the end code) and the engine must read it as that writer meant; a small
// reader of the test's own parses what the engine saves. Neither goes
// through the engine's packer, header code, writer or reader, so each
// direction is checked against the format itself.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SubrefInt.h"
#include "richtext/objects/LorimObjects.h"
#include "support/FormatFixture.h"
#include "win32/testing/MemoryCanvas.h"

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

/// What key 0 carries that another writer may set its own way.
struct OwnScalars {
  uint32_t attributes = 0;
  uint32_t attributes2 = kUnicodeText;
  int32_t uniqueCounter = 0;
  uint32_t resolution = 0;
  int32_t scaleFactor = 0;
  /// The page's extra indents, written with the document information (key
  /// 15) and its bit when given.
  std::optional<rectangle> pageIndents;
};

/// Key 0, the document scalars of a file whose text is UTF-16.
OwnItems Scalars(const OwnScalars& values) {
  OwnItems scalars;
  scalars.N32(0x40004)
      .N32(0x101)
      .N32(static_cast<int32_t>(values.attributes))
      .N32(static_cast<int32_t>(values.attributes2));
  scalars.N32(0).N32(0).N32(values.uniqueCounter);  // type, a value, the unique-number counter
  scalars.N32(static_cast<int32_t>(values.resolution)).N32(0).N32s(2).N16s(4).N32s(2);  // ... scroll
                                                                                        // alignment
  scalars.N32s(4).N32s(4).N32(values.scaleFactor).N32s(4);  // selections, scroll, scale origin, factor, rect
  scalars.N16s(4).N32s(2).N32(0).N32(0).N32s(2).N32s(2).N32(0).N16(0);
  return scalars;
}
OwnItems Scalars(uint32_t attributes) { return Scalars(OwnScalars{.attributes = attributes}); }

/// Key 15, the document information with its seven strings in their place.
OwnItems InfoItems(uint32_t attributes, const rectangle& pageIndents = {}) {
  OwnItems info;
  info.N32(static_cast<int32_t>(attributes)).N16(0).N32(0).N32s(2);
  info.N32s(7).N32(pageIndents.top).N16(0).N32(pageIndents.left);  // ... page values to the indents
  info.N32(pageIndents.bottom).N32(pageIndents.right).N32s(6).N32(0).N16s(2);
  info.N32(0).N16s(2).N32s(4).N16s(5).N32s(2).N32(0).N16s(4).N32s(2).N16s(2).N16(0).N32s(2).N32s(20);
  info.N32s(8);
  for (const std::u16string& text : kInfoTexts) info.Text(text);
  info.Bytes(kInfoBinary);
  info.Text(kSeventh);
  info.N32s(2);
  return info;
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
  file.Record(15, 0, InfoItems(LM_DOCINFO_NOT_PAGINATED));
  // Key 23: one named style, its name counted.
  file.Record(23, 1, OwnItems().Name(u"Normal").N16(0).N16(0));
  file.Record(-2, 0x40004, OwnItems().N16(0x77AA));
  return file.bytes;
}

// ---------------------------------------------------------------------------
// A text document as another writer may make it: the values that this
// engine's own writer always fills (measured, derived or counted) set the
// other writer's way.

/// A character style record, its items in file order.
struct OwnStyle {
  int32_t pointSize = 12 << 16;
  int32_t uses = 1;
  int16_t bold = 0;
  int16_t ascent = 12;
  int16_t descent = 3;
  int16_t smallCaps = 0;  ///< percentage, the style element
  int32_t companion = 0;  ///< the small-caps companion's index
};
void AddStyle(OwnItems& items, const OwnStyle& style) {
  items.N16(0).N16(0).N16(0).N16(style.ascent).N16(style.descent).N16(0).N16(0);  // font ... ascent, descent
  items.N32(0).N32(0);                                                            // flags, class bits
  items.N16s(4).N16(0xFFFF).N16(0xFFFF).N16(0xFFFF).N16(0);                       // black on white
  items.N32(0).N32(style.pointSize).N32s(9);
  items.N32(0).N32(0).N32(style.uses).N32s(8);  // sheet, named style, use counter ...
  for (int element = 0; element < LM_STYLE_ELEMENTS; ++element) {
    items.N16(element == LM_STYLE_BOLD ? style.bold : element == LM_STYLE_SMALL_CAPS ? style.smallCaps : 0);
  }
  items.N32(style.companion).N32(0).N16s(3).N32(0).Bytes({});
}

/// A paragraph format record, its items in file order.
struct OwnPar {
  int32_t left = 0;
  int32_t right = 0;
  int32_t first = 0;
  int32_t leftExtra = 0;
  int32_t rightExtra = 0;
  int32_t tabSpacing = 24;
  int32_t uniqueId = 0;
  int32_t tableId = 0;
  int32_t uses = 1;
  int32_t borderWord = 0;
  // A table row: its columns, each column's record (the low word of a
  // position is the column's width) and the table values that place cells.
  int32_t tableColumns = 0;
  std::vector<int32_t> columnPositions;
  int32_t columnWidth = 0;
  int32_t borderSpacing = 0;
  int32_t cellInsetH = 0;
};
void AddPar(OwnItems& items, const OwnPar& par) {
  items.N16(0).N16(0).N16(par.tabSpacing);  // justification, direction, tab spacing
  items.N32(par.left).N32(par.right).N32(par.first);
  items.N32s(2).N32(par.tableColumns).N32(0);                   // ... columns, line spacing
  items.N32s(5).N32(par.leftExtra).N32(par.rightExtra).N32(0);  // ... the extras, a value
  items.N16(0).N32(0).N32(par.uses).N32s(8);                    // class word, a value, use counter ...
  items.N16(static_cast<int32_t>(par.columnPositions.size()));  // tab stops: a row's column records
  for (const int32_t position : par.columnPositions) items.N32(0).N32(position).N32(0).N32(0);
  items.N32(0).N16(0).N32(0).N16s(3).N32(0);
  // The table values: the column width, the border, the spacing, the table
  // and the cell insets.
  items.N32(par.columnWidth).N32s(2).N32(par.borderWord).N32(par.borderSpacing).N32s(3).N32(par.tableId);
  items.N32(par.cellInsetH).N32s(5);
  items.N32(par.uniqueId).N32(0);
}

/// Table rows, bordered paragraphs and page indents at the 32-bit limits:
/// row indents, cell insets, border spacing, column widths and the page's
/// extra indents, as another writer may store them.
struct LimitFormats {
  static OwnPar HighRow() {
    return OwnPar{.left = INT32_MAX,
                  .right = INT32_MAX,
                  .first = INT32_MAX,
                  .tableId = 7,
                  .borderWord = 0x01010101,
                  .tableColumns = 2,
                  .columnPositions = {0xFFFF, 0x7FFFFFFF},
                  .columnWidth = INT32_MAX,
                  .borderSpacing = INT32_MAX,
                  .cellInsetH = INT32_MAX};
  }
  static OwnPar LowRow() {
    OwnPar row = HighRow();
    row.left = row.right = row.first = INT32_MIN;
    row.columnPositions = {0, INT32_MIN};
    row.columnWidth = row.borderSpacing = row.cellInsetH = INT32_MIN;
    return row;
  }
  const OwnPar highRow = HighRow();
  const OwnPar lowRow = LowRow();
  const OwnPar highBorder{
      .left = INT32_MAX, .right = INT32_MAX, .borderWord = 0x01010101, .borderSpacing = INT32_MAX};
  const OwnPar lowBorder{.first = INT32_MIN, .borderWord = 0x01010101, .borderSpacing = INT32_MIN};
  const rectangle highIndents{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  const rectangle lowIndents{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
};

/// A nested document of the text: one alternative of one block, with the
/// subrefs of its own text in turn.
struct OwnSubref {
  OwnSubref(std::u16string own, std::vector<OwnSubref> inside = {}, uint32_t placement = 0)
      : text(std::move(own)), nested(std::move(inside)), flags(placement) {}
  std::u16string text;
  std::vector<OwnSubref> nested;
  uint32_t flags;
};

OwnItems& AddBlock(OwnItems& items, int32_t begin, int32_t end, uint16_t flags) {
  items.N32(begin).N32(end).N16(flags).N32(0).N16(0).N32(0).N16(0).N32(0).N32s(4);
  items = LineRecord(items);
  return items;
}
void AddSubrefs(OwnItems& items, const std::vector<OwnSubref>& subrefs) {
  items.N32(static_cast<int32_t>(subrefs.size()));
  for (const OwnSubref& subref : subrefs) {
    const auto size = static_cast<int32_t>(subref.text.size());
    items.N32(1).N32(size).N16(0).N32(1).N32(8).N32(0).N32(0).N32(
        static_cast<int32_t>(subref.flags));  // ... flags
    items.N16s(6).N32s(3).N16(0).N32(0).Bytes(std::vector<uint8_t>(8)).N16s(2).N32s(2).N16s(2);
    for (int lists = 0; lists < 2; ++lists) items.N32(2).N32(0).N16(0).N32(size + 2).N16(0);  // runs
    items.N32s(3);                                                                            // no links
    AddBlock(items.N32(1), 0, size, 1).Text(subref.text);
    AddSubrefs(items, subref.nested);
  }
}

/// One block of text (a block per string) with the subrefs each holds, one
/// plain style and the paragraph formats given (runs on the first).
std::vector<uint8_t> TextFile(const std::vector<std::u16string>& blocks,
                              const std::vector<std::vector<OwnSubref>>& subrefs,
                              const std::vector<OwnPar>& pars, const OwnScalars& scalars = {},
                              const OwnStyle& style = {}, uint16_t blockFlags = 0x80) {
  int32_t size = 0;
  for (const std::u16string& block : blocks) size += static_cast<int32_t>(block.size());
  OwnFile file;
  file.Record(0, 0, Scalars(scalars));
  OwnItems blockItems;
  int32_t begin = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int32_t end = begin + static_cast<int32_t>(blocks[i].size());
    AddBlock(blockItems, begin, end, blockFlags);
    AddSubrefs(blockItems, i < subrefs.size() ? subrefs[i] : std::vector<OwnSubref>{});
    begin = end;
  }
  file.Record(1, static_cast<int32_t>(blocks.size()), blockItems);
  begin = 0;
  for (const std::u16string& block : blocks) {
    if (!block.empty()) file.Record(2, begin, OwnItems().Text(block));
    begin += static_cast<int32_t>(block.size());
  }
  file.Record(4, 2, OwnItems().N32(0).N16(0).N32(size + 2).N16(0));
  file.Record(5, 2, OwnItems().N32(0).N16(0).N32(size + 2).N16(0));
  OwnItems styleItems;
  AddStyle(styleItems.N16(0), style);
  file.Record(6, 1, styleItems);
  OwnItems parItems;
  for (const OwnPar& par : pars) AddPar(parItems, par);
  file.Record(7, static_cast<int32_t>(pars.size()), parItems);
  file.Record(
      8, 1,
      OwnItems().Name(u"Arial").Name(u"").N16(0).N16s(3).N32(0).N32(0).N32(0).N32s(8).N32(0x101).N16(0));
  if (scalars.pageIndents) file.Record(15, 0, InfoItems(LM_DOCINFO_PAGE_INDENTS, *scalars.pageIndents));
  return file.bytes;
}
std::vector<uint8_t> TextFile(const std::u16string& text, const OwnPar& par = {},
                              const OwnScalars& scalars = {}, const OwnStyle& style = {}) {
  return TextFile({text}, {}, {par}, scalars, style);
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

// ---------------------------------------------------------------------------
// What another writer may leave zero, negative or out of step, and the
// reader derives instead of drawing with it.

class OtherWritersTextTest : public KeyedInterchangeTest {
 protected:
  static constexpr rectangle kPage{0, 10, 100000, 400};

  lm_ref ReadText(const std::vector<uint8_t>& bytes) {
    lm_ref read = NewDoc();
    EXPECT_EQ(ReadFromMemory(read, bytes), 0);
    lmSetAreaBounds(read, &kPage, nullptr);
    lmPaginateNow(read, -1, 0);
    return read;
  }
  static par_info Par(lm_ref read, int16_t index = 0) {
    par_info par{};
    lmGetParInfoRec(read, index, &par);
    return par;
  }
  static rectangle CharRect(lm_ref read, int32_t offset) {
    rectangle rect{};
    lmCharacterRect(read, offset, 0, 0, &rect);
    return rect;
  }
  /// The subref whose placeholder stands at the offset of the main text.
  static memory_ref SubrefAt(lm_ref read, int32_t offset) {
    Locked record(read);
    return lmGetSourceSubRef(record.rec, offset);
  }
};

TEST_F(OtherWritersTextTest, TheFirstLineNeverStartsLeftOfThePage) {
  // A first-line indent past the left one cut the first character away on
  // screen; on paper the first character printed was found past the whole
  // line. Indents and their extras read as a format entering a list gets
  // them; a hanging indent inside the left one stays.
  struct Row {
    const char* name;
    OwnPar stored;
    int32_t left, first, leftExtra;
  };
  const Row rows[] = {
      {"first line 5 left of the page", {.first = -5}, 0, 0, 0},
      {"first line past the left indent", {.left = 20, .first = -30}, 20, -20, 0},
      {"negative left indent", {.left = -10}, 0, 0, 0},
      {"negative left extra", {.left = 10, .first = -10, .leftExtra = -4}, 10, -10, 0},
      {"hanging indent", {.left = 20, .first = -10}, 20, -10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_ref read = ReadText(TextFile(u"Pick the odd number.", row.stored));
    const par_info par = Par(read);
    EXPECT_EQ(par.indents.left_indent, row.left);
    EXPECT_EQ(par.indents.first_indent, row.first);
    EXPECT_EQ(par.aux_par_long_8, row.leftExtra);
    EXPECT_GE(CharRect(read, 0).left, kPage.left) << "the first character whole";
    const co_ordinate edge{CharRect(read, 0).top + 1, kPage.left};
    EXPECT_EQ(lmPtToChar(read, &edge, nullptr), 0) << "the character at the page's left edge is the first";
  }
  // A character alone on its line, as a one-character answer is.
  lm_ref one = ReadText(TextFile(u"7", {.first = -5}));
  const rectangle seven = CharRect(one, 0);
  EXPECT_GE(seven.left, kPage.left);
  EXPECT_GT(seven.right, seven.left);
}

TEST_F(OtherWritersTextTest, IndentsNearThe32BitLimitsAreSummedWithoutWrapping) {
  // Summed in 32 bits, two large indents wrapped negative and the first
  // line was pulled back to the page edge although it starts far right.
  // Layout, tabs and the widest line take them without wrapping either.
  struct Row {
    const char* name;
    OwnPar stored;
    int32_t left, first;
    bool pastThePage;
  };
  const Row rows[] = {
      {"both large", {.left = 1678541649, .first = 1655959094}, 1678541649, 1655959094, true},
      {"both at the limit",
       {.left = INT32_MAX, .right = INT32_MAX, .first = INT32_MAX},
       INT32_MAX,
       INT32_MAX,
       true},
      {"the first at the lowest", {.left = INT32_MAX, .first = INT32_MIN}, INT32_MAX, -INT32_MAX, false},
      {"no left, the first at the lowest", {.first = INT32_MIN}, 0, 0, false},
      {"large extras", {.left = 5, .leftExtra = INT32_MAX, .rightExtra = INT32_MAX}, 5, 0, true},
  };
  // A border around the paragraph and a subref placed by its indent.
  const std::vector<OwnSubref> subrefs{{u"x", {}, SUBREF_PAR_INDENT}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnPar stored = row.stored;
    stored.borderWord = 0x01010101;
    lm_ref read = ReadText(TextFile({u"Pick\tthe odd \u0007number."}, {subrefs}, {stored}));
    const par_info par = Par(read);
    EXPECT_EQ(par.indents.left_indent, row.left);
    EXPECT_EQ(par.indents.first_indent, row.first);
    const rectangle first = CharRect(read, 0);
    if (row.pastThePage) {
      EXPECT_GT(first.left, kPage.right) << "the first line starts right of the page";
    } else {
      EXPECT_GE(first.left, kPage.left) << "the first line starts at the page's edge";
      EXPECT_LT(first.left, kPage.left + 10);
    }
    EXPECT_GE(CharRect(read, 5).left, first.left) << "after the tab";
    EXPECT_GE(CharRect(read, 13).left, first.left) << "the subref";
    const int64_t width = int64_t{kPage.right} - kPage.left - par.indents.left_indent -
                          par.indents.right_indent - std::min(0, par.indents.first_indent);
    EXPECT_EQ(lmParMaxWidth(read, 0), std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    Locked record(read);
    text_block block{};
    GetMemoryRecord(record->text_blocks, 0, &block);
    line_segment line{};
    GetMemoryRecord(block.lines, 0, &line);
    draw_points points{};
    points.block = &block;
    points.line = &line;
    lmAlignAllSubrefs(record.rec, &points);  // as drawing places them
    text_block placed{};
    GetMemoryRecord(FirstRecord(lmGetSourceSubRef(record.rec, 13)).text_blocks, 0, &placed);
    EXPECT_GE(placed.bounds.left, first.left) << "the subref moved by the indent, not back past the page";
    rectangle box{};
    lmLineBorderBox(record.rec, &line, &par, &box);
    const int64_t hang = std::min(0, par.indents.first_indent);
    EXPECT_EQ(box.left > kPage.right, par.indents.left_indent + hang > kPage.right)
        << "the box starts at the indent";
  }
}

TEST_F(OtherWritersTextTest, TablesBordersAndPageIndentsNearThe32BitLimitsLayOutWithoutWrapping) {
  // Row indents, cell insets, column widths, border spacing and the page's
  // extra indents were summed in 32 bits by table layout, borders, tabs and
  // the line builder. Laid out, asked about and drawn, every coordinate
  // stays within a few of the farthest indents of the page.
  const LimitFormats limits;
  const auto& [highRow, lowRow, highBorder, lowBorder, highIndents, lowIndents] = limits;
  OwnPar defaultColumns = highRow;
  defaultColumns.columnPositions = {0, 0};  // each as wide as the row's column width
  struct Row {
    const char* name;
    std::u16string text;
    OwnPar stored;
    std::optional<rectangle> pageIndents;
    int32_t extraAbove;      ///< the first line's border space above, the spacing bounded
    int32_t widestTable;     ///< as wide as a table there may be, never below the narrowest column
    int32_t narrowestTable;  ///< each column's insets (as layout takes them) and the narrowest column
    int32_t tableWidth;      ///< its columns' widths, as layout takes them
  };
  const std::u16string rows = u"odd\teven\rone\ttwo\r";
  const std::u16string text = u"Pick\tthe odd number.\rNext.";
  constexpr int32_t kNarrowest = 12;                        // the narrowest column
  constexpr int32_t kPageWidth = kPage.right - kPage.left;  // shared among columns of no width
  const int32_t twoWideInsets = 2 * (2 * kFarthestIndent + kNarrowest);
  const Row cases[] = {
      {"a row at the highest", rows, highRow, {}, kFarthestIndent, kNarrowest, twoWideInsets, 2 * 0xFFFF},
      {"a row at the lowest", rows, lowRow, {}, -kFarthestIndent, INT32_MAX, 2 * kNarrowest, kPageWidth},
      {"default columns",
       rows,
       defaultColumns,
       {},
       kFarthestIndent,
       kNarrowest,
       twoWideInsets,
       kFarthestIndent},
      {"a row at the highest, page indents too", rows, highRow, highIndents, kFarthestIndent, kNarrowest,
       twoWideInsets, 2 * 0xFFFF},
      {"a row at the lowest, page indents too", rows, lowRow, lowIndents, -kFarthestIndent, INT32_MAX,
       2 * kNarrowest, kFarthestIndent},
      {"a border spaced at the highest", text, highBorder, {}, kFarthestIndent, kNarrowest, 0, 0},
      {"a border spaced at the highest, page indents too", text, highBorder, highIndents, kFarthestIndent,
       kNarrowest, 0, 0},
      {"a border spaced at the lowest, page indents too", text, lowBorder, lowIndents, -kFarthestIndent,
       INT32_MAX, 0, 0},
  };
  constexpr int64_t kFar = 4 * int64_t{kFarthestIndent};
  const auto near = [&](const rectangle& r) {
    for (const int32_t side : {r.left, r.right}) {
      if (side < kPage.left - kFar || side > kPage.right + kFar) return false;
    }
    return true;
  };
  win32::testing::MemoryCanvas canvas(80, 60);
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    OwnScalars scalars;
    scalars.pageIndents = row.pageIndents;
    lm_ref read = ReadText(TextFile({row.text}, {}, {row.stored}, scalars));
    const par_info par = Par(read);
    EXPECT_EQ(par.table_values[4], row.stored.borderSpacing) << "kept as stored";
    EXPECT_EQ(par.table_values[9], row.stored.cellInsetH) << "kept as stored";
    for (int32_t offset = 0; offset < lmTextSize(read); ++offset) {
      SCOPED_TRACE(offset);
      EXPECT_TRUE(near(CharRect(read, offset)));
    }
    if (row.stored.tableColumns) {
      EXPECT_LT(CharRect(read, 0).left, CharRect(read, 4).left) << "the second column right of the first";
    }
    EXPECT_EQ(lmMaxTableWidth(read, 0, 0), row.widestTable);
    EXPECT_EQ(lmMinTableWidth(read, 0), row.narrowestTable);
    EXPECT_EQ(lmTableWidth(read, 0), row.tableWidth);
    Locked record(read);
    text_block block{};
    GetMemoryRecord(record->text_blocks, 0, &block);
    MemoryLock lines(block.lines);
    const line_segment* pieces = lines.As<line_segment>();
    for (int32_t i = 0; i + 1 < GetMemorySize(block.lines) && pieces[i].flags != 0xFFFF; ++i) {
      SCOPED_TRACE(i);
      rectangle box{};
      lmLineBorderBox(record.rec, &pieces[i], &par, &box);
      EXPECT_TRUE(near(box));
      rectangle border{};
      int32_t above = 0;
      int32_t below = 0;
      lmGetBorderInfo(record.rec, &block, &pieces[i], &border, nullptr, nullptr, nullptr, nullptr, &above,
                      &below, nullptr);
      EXPECT_TRUE(near(border));
      if (i == 0) EXPECT_EQ(above, row.extraAbove);
    }
    graf_device device{};
    lmInitDevice(globals.get(), nullptr, canvas.dc, &device);
    lmDisplay(read, &device, 0, 0, nullptr, 5);
    lmCloseDevice(globals.get(), &device);
  }
}

TEST_F(OtherWritersTextTest, ATabSpacingNotStoredIsTheEnginesOwn) {
  // Left at 0, a tab moved the text on by a pixel.
  const int32_t own = globals->default_par.tab_spacing;
  const int32_t after = CharRect(ReadText(TextFile(u"a\tb", {.tabSpacing = own})), 2).left;
  for (int32_t stored : {0, -8}) {
    SCOPED_TRACE(stored);
    lm_ref read = ReadText(TextFile(u"a\tb", {.tabSpacing = stored}));
    EXPECT_EQ(Par(read).tab_spacing, own);
    EXPECT_EQ(CharRect(read, 2).left, after);
  }
  EXPECT_EQ(Par(ReadText(TextFile(u"a", {.tabSpacing = 36}))).tab_spacing, 36) << "a spacing given is kept";
}

TEST_F(OtherWritersTextTest, ASubrefWithoutAPlaceholderGetsOneAtTheEndOfItsBlock) {
  struct Row {
    const char* name;
    std::u16string stored;
    size_t subrefs;
    std::u16string read;
  };
  const Row rows[] = {
      {"after the text", u"Solve for y: ", 1, u"Solve for y: \u0007"},
      {"before the paragraph end", u"Solve\r", 1, u"Solve\u0007\r"},
      {"after the placeholders there are", u"a\u0007b", 2, u"a\u0007b\u0007"},
      {"every one missing", u"ab", 2, u"ab\u0007\u0007"},
      {"none missing", u"a\u0007b", 1, u"a\u0007b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<OwnSubref> subrefs;
    for (size_t i = 0; i < row.subrefs; ++i)
      subrefs.push_back({std::u16string(1, static_cast<char16_t>(u'p' + i))});
    const std::vector<uint8_t> bytes = TextFile({row.stored}, {subrefs}, {OwnPar{}});
    lm_ref cached = NewDoc();
    ASSERT_EQ(ReadFromMemory(cached, bytes, 0, nullptr, nullptr, /*cached=*/true), 0);
    EXPECT_EQ(Text(cached), row.read) << "a block with subrefs is read from its file";
    lm_ref read = ReadText(bytes);
    ASSERT_EQ(Text(read), row.read);
    EXPECT_EQ(lmTextSize(read), static_cast<int32_t>(row.read.size()));
    // The n-th placeholder is the n-th subref, and each has its text.
    size_t n = 0;
    for (size_t at = row.read.find(u'\u0007'); at != std::u16string::npos;
         at = row.read.find(u'\u0007', at + 1), ++n) {
      memory_ref subref = SubrefAt(read, static_cast<int32_t>(at));
      ASSERT_NE(subref, 0u) << "placeholder " << n;
      EXPECT_EQ(FirstRecord(subref).text_size, 1);
    }
    EXPECT_EQ(n, row.subrefs);
  }
}

TEST_F(OtherWritersTextTest, WhatFollowsAnAddedPlaceholderMovesOn) {
  // Two blocks; the first's subref has no placeholder, the second block
  // and the subref inside the first subref's text are moved on with their
  // runs, and the nested text gets its own missing placeholder.
  const std::vector<OwnSubref> first{{u"y-2", {{u"5"}}}};
  lm_ref read = ReadText(TextFile({u"ab", u"cd"}, {first, {}}, {OwnPar{}}));
  EXPECT_EQ(Text(read), u"ab\u0007cd");
  Locked record(read);
  text_block second{};
  GetMemoryRecord(record->text_blocks, 1, &second);
  EXPECT_EQ(second.begin, 3);
  EXPECT_EQ(second.end, 5);
  style_run sentinel{};
  GetMemoryRecord(record->style_runs, GetMemorySize(record->style_runs) - 1, &sentinel);
  EXPECT_EQ(sentinel.offset, 7);
  const subref_rec outer = FirstRecord(lmGetSourceSubRef(record.rec, 2));
  EXPECT_EQ(outer.text_size, 4) << "y-2 and the nested subref's placeholder";
  text_block inner{};
  GetMemoryRecord(outer.text_blocks, 0, &inner);
  EXPECT_EQ(inner.end, 4);
  GetMemoryRecord(outer.style_runs, GetMemorySize(outer.style_runs) - 1, &sentinel);
  EXPECT_EQ(sentinel.offset, 6);
}

TEST_F(OtherWritersTextTest, AScaleFactorWithAHalfNotAboveZeroIsNoScaling) {
  // A factor is a numerator over a denominator, one in each half: 1.0 as
  // a 16.16 number is 1 over 0. A negative factor is the inverse scaling,
  // and the halves of its negation are the ones that count.
  struct Row {
    const char* name;
    int32_t stored;
    int32_t read;
  };
  const Row rows[] = {
      {"1 over 0", 0x10000, 0},
      {"0 over 1", 0x1, 0},
      {"-1 over 1", static_cast<int32_t>(0xFFFF0001), 0},
      {"3 over 2", 0x00030002, 0x00030002},
      {"inverse of 1 over 2", -0x00010002, -0x00010002},
      {"inverse of 3 over 4", -0x00030004, -0x00030004},
      {"inverse of 1 over 0", -0x00010000, 0},
      {"inverse of 0 over 2", -0x2, 0},
      {"inverse of a negative numerator", INT32_MIN, 0},
      {"inverse of a negative denominator", -0x0001FFFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_ref read = ReadText(TextFile(u"Mars", {}, {.scaleFactor = row.stored}));
    Locked record(read);
    EXPECT_EQ(record->device.scale.ratio, row.read);
  }
  lm_ref read = ReadText(TextFile(u"Mars", {}, {.scaleFactor = 0x10000}));
  rectangle scaled{};
  lmCharacterRect(read, 0, 1, 1, &scaled);
  EXPECT_GT(scaled.right - scaled.left, 0) << "the character keeps its width when scaled";
  // Saved at half size: values are divided by 1 over 2, so the character
  // shows twice as wide as unscaled.
  rectangle plain{};
  lmCharacterRect(ReadText(TextFile(u"Mars", {}, {})), 0, 1, 1, &plain);
  rectangle inverse{};
  lmCharacterRect(ReadText(TextFile(u"Mars", {}, {.scaleFactor = -0x00010002})), 0, 1, 1, &inverse);
  EXPECT_NEAR(inverse.right - inverse.left, 2 * (plain.right - plain.left), 1);
}

TEST_F(OtherWritersTextTest, NumbersHandedOutAfterAReadAreNotTakenYet) {
  // The file's counter says nothing was numbered, yet its formats carry
  // numbers; a table row made later must not join a table of the file.
  lm_ref read =
      ReadText(TextFile({u"row"}, {}, {OwnPar{.uniqueId = 11}, OwnPar{.uniqueId = 12, .tableId = 40}}));
  EXPECT_GT(lmUniqueID(read), 40);
  // A counter at its largest starts again at 1 rather than overflowing.
  lm_ref full = ReadText(TextFile({u"ab"}, {{{u"x"}}}, {OwnPar{}}, {.uniqueCounter = INT32_MAX}));
  Locked record(full);
  EXPECT_EQ(FirstRecord(lmGetSourceSubRef(record.rec, 2)).unique_id, 1);
  EXPECT_EQ(lmUniqueID(full), 2);
  lm_ref negative = ReadText(TextFile(u"a", {}, {.uniqueCounter = -5}));
  EXPECT_EQ(lmUniqueID(negative), 1) << "no number is 0 or below";
}

TEST_F(OtherWritersTextTest, APointSizeNotAboveZeroIsTenPoints) {
  struct Row {
    int32_t stored;
    int32_t read;
  };
  for (const Row row :
       {Row{0, 10 << 16}, Row{-(12 << 16), 10 << 16}, Row{-1, 10 << 16}, Row{14 << 16, 14 << 16}}) {
    SCOPED_TRACE(row.stored);
    lm_ref read = ReadText(TextFile(u"Venus", {}, {}, {.pointSize = row.stored}));
    style_info style{};
    lmGetStyleInfoRec(read, 0, &style);
    EXPECT_EQ(style.point_size, row.read);
    EXPECT_GT(style.ascent, 0);
  }
}

TEST_F(OtherWritersTextTest, UseCountsLeftAtZeroKeepTheirStyles) {
  // Styles whose use counts the writer left at 0: a style change frees the
  // records no text holds, and must not free these. A style in small
  // capitals holds its companion; a free slot stays free.
  OwnFile file;
  file.Record(0, 0, Scalars(0));
  OwnItems block;
  AddBlock(block, 0, 15, 0x80).N32(0);
  file.Record(1, 1, block);
  file.Record(2, 0, OwnItems().Text(u"Mars Venus caps"));
  file.Record(4, 4, OwnItems().N32(0).N16(0).N32(5).N16(1).N32(11).N16(3).N32(17).N16(3));
  file.Record(5, 2, OwnItems().N32(0).N16(0).N32(17).N16(0));
  OwnItems styles;
  AddStyle(styles.N16(0), {.uses = 0});
  AddStyle(styles, {.uses = 0, .companion = 2});  // an index left over: no small capitals
  AddStyle(styles, {.uses = -1});
  AddStyle(styles, {.uses = 0, .smallCaps = 75, .companion = 4});
  AddStyle(styles, {.pointSize = 9 << 16, .uses = 0});
  file.Record(6, 5, styles);
  OwnItems pars;
  AddPar(pars, {.uses = 0});
  file.Record(7, 1, pars);
  file.Record(
      8, 1,
      OwnItems().Name(u"Arial").Name(u"").N16(0).N16s(3).N32(0).N32(0).N32(0).N32s(8).N32(0x101).N16(0));
  lm_ref read = ReadText(file.bytes);
  auto uses = [&](int16_t index) {
    style_info style{};
    lmGetStyleInfoRec(read, index, &style);
    return style.use_count;
  };
  EXPECT_EQ(uses(0), 2) << "a run and the insertion style";
  EXPECT_EQ(uses(1), 1);
  EXPECT_EQ(uses(2), -1) << "a free slot";
  EXPECT_EQ(uses(3), 1);
  EXPECT_EQ(uses(4), 1) << "the companion";
  EXPECT_EQ(Par(read).use_count, 1);
  for (int element : {LM_STYLE_BOLD, LM_STYLE_UNDERLINE, LM_STYLE_ITALIC}) {
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    values.styles[element] = -1;
    mask.styles[element] = -1;
    const select_pair mars{0, 4};
    lmSetStyleInfo(read, &mars, &values, &mask, 0);
  }
  style_info venus{};
  Locked record(read);
  style_run* run = lmFindStyleRun(record.rec, 6, nullptr);
  const uint16_t index = run->index;
  UnuseMemory(record->style_runs);
  GetMemoryRecord(record->style_list, index, &venus);
  EXPECT_GE(venus.use_count, 1);
  EXPECT_EQ(venus.styles[LM_STYLE_BOLD], 0);
  EXPECT_EQ(venus.styles[LM_STYLE_UNDERLINE], 0);
  EXPECT_EQ(venus.styles[LM_STYLE_ITALIC], 0);
}

TEST_F(OtherWritersTextTest, WhatTheEngineMeasuresIsMeasuredAgain) {
  // A style's metrics, a font's platform values and a block's layout state
  // are this machine's measure: another writer's (or none) never draw.
  const std::u16string text = u"Mars and Venus";
  auto layout = [&](const std::vector<uint8_t>& bytes) {
    lm_ref read = ReadText(bytes);
    style_info style{};
    lmGetStyleInfoRec(read, 0, &style);
    const rectangle last = CharRect(read, static_cast<int32_t>(text.size()) - 1);
    return std::tuple{style.ascent, style.descent, last.left, last.right, last.bottom};
  };
  const auto own = layout(TextFile(text));
  EXPECT_GT(std::get<3>(own), std::get<2>(own));
  struct Row {
    const char* name;
    OwnStyle style;
    uint16_t blockFlags;
  };
  const Row rows[] = {
      {"no metrics", {.ascent = 0, .descent = 0}, 0x80},
      {"metrics of another face", {.ascent = 500, .descent = -7}, 0x80},
      {"a block laid out, hidden and past the page",
       {},
       0x80 | LM_BLOCK_LAID_OUT | LM_BLOCK_HIDDEN | LM_BLOCK_FAKE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(layout(TextFile({text}, {}, {OwnPar{}}, {}, row.style, row.blockFlags)), own);
  }
  // The font record's platform values were left at 0.
  font_info font{};
  lmGetFontInfoRec(ReadText(TextFile(text)), 0, &font);
  EXPECT_NE(font.code_page, 0);
  EXPECT_NE(font.machine_values[LM_FONT_QUALITY], 0);
}

TEST_F(OtherWritersTextTest, SizesFollowTheResolutionTheyWereStoredAt) {
  // Sizes are rescaled from the stored resolution (its high half) to the
  // device's; a resolution that says nothing is the device's own.
  uint32_t device = 0;
  {
    Locked fresh(NewDoc());
    device = fresh->device.resolution;
  }
  ASSERT_EQ(device >> 16, 96u);
  struct Row {
    uint32_t stored;
    int32_t left;
  };
  for (const Row row : {Row{0x480000, 48}, Row{0x480048, 48}, Row{0, 36}, Row{0x48, 36}, Row{0xFFFF0000, 36},
                        Row{device, 36}}) {
    SCOPED_TRACE(row.stored);
    lm_ref read = ReadText(TextFile(u"Moon", {.left = 36}, {.resolution = row.stored}));
    EXPECT_EQ(Par(read).indents.left_indent, row.left);
    Locked record(read);
    EXPECT_EQ(record->resolution, device);
  }
}

TEST_F(OtherWritersTextTest, TextWithItsMarkIsWideWhateverTheAttributesSay) {
  // The flag that says a file's text is 16-bit was left out; the text
  // items carry their mark, and a text of n characters 2n + 2 bytes.
  const std::vector<uint8_t> bytes = TextFile(u"Jupiter", {}, {.attributes2 = 0});
  lm_ref read = ReadText(bytes);
  EXPECT_EQ(Text(read), u"Jupiter");
  font_info font{};
  lmGetFontInfoRec(read, 0, &font);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.name + 1), font.name[0]), u"Arial");
  lm_ref cached = NewDoc();
  ASSERT_EQ(ReadFromMemory(cached, bytes, 0, nullptr, nullptr, /*cached=*/true), 0);
  Locked record(cached);
  text_block block{};
  GetMemoryRecord(record->text_blocks, 0, &block);
  EXPECT_EQ(block.text_flags & LM_TEXT_WIDE_ON_FILE, LM_TEXT_WIDE_ON_FILE)
      << "text left in the file is 16-bit";
  lmTextLoadProc(record.rec, &block);
  ASSERT_NE(block.text, 0u);
  std::vector<uint8_t> units = BytesOf(block.text);
  std::u16string loaded;
  for (size_t i = 0; i + 1 < units.size(); i += 2)
    loaded.push_back(static_cast<char16_t>(units[i] | (units[i + 1] << 8)));
  EXPECT_EQ(loaded, u"Jupiter");
}

TEST_F(OtherWritersTextTest, TheInformationSaysWhetherTheTextIsPaginated) {
  // As setting the information does: what is not paginated says so, and
  // pages repeated downwards are paginated.
  struct Row {
    uint32_t stored;
    uint32_t read;
  };
  for (const Row row : {Row{0, LM_DOCINFO_NOT_PAGINATED},
                        Row{LM_DOCINFO_REPEAT_DOWN, LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE},
                        Row{LM_DOCINFO_PAGINATE, LM_DOCINFO_PAGINATE}}) {
    SCOPED_TRACE(row.stored);
    std::vector<uint8_t> bytes = TextFile(u"Earth");
    OwnFile info;
    OwnItems items;
    items.N32(static_cast<int32_t>(row.stored))
        .N16(0)
        .N32(0)
        .N32s(2)
        .N32s(8)
        .N16(0)
        .N32(0)
        .N32s(8)
        .N32(0)
        .N16s(2);
    items.N32(0).N16s(2).N32s(4).N16s(5).N32s(2).N32(0).N16s(4).N32s(2).N16s(2).N16(0).N32s(2).N32s(20);
    items.N32s(8);
    for (int i = 0; i < 7; ++i) items.Bytes({});
    info.Record(15, 0, items.N32s(2));
    bytes.insert(bytes.end(), info.bytes.begin(), info.bytes.end());
    lm_ref read = ReadText(bytes);
    Locked record(read);
    EXPECT_EQ(record->info.attributes, row.read);
  }
}

TEST_F(KeyedInterchangeTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  }
  // Counted named-style names, seven information strings and the lines bit,
  // as another writer puts them.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(directory) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("other-writer.lmf", OtherWritersFile());
  // Subrefs without placeholders in two blocks and in a nested text, a
  // first line left of the page, no tab spacing, a scale factor of 1 over
  // 0, no sizes, unique numbers past the counter and text not said to be
  // 16-bit.
  const std::vector<OwnSubref> nested{{u"y-2", {{u"5"}}}};
  write("other-writer-texts.lmf",
        TextFile({u"Solve for y: ", u"Mars\r"}, {nested, {{u"x"}}},
                 {OwnPar{.first = -5, .leftExtra = -3, .tabSpacing = 0, .uniqueId = 11, .tableId = 40}},
                 {.attributes2 = 0, .uniqueCounter = INT32_MAX, .scaleFactor = 0x10000},
                 {.pointSize = -1, .uses = 0, .ascent = 0, .descent = 0}));
  // Indents whose 32-bit sum wraps, a border, a subref placed by its
  // indent, and a document saved at half size (an inverse scale factor).
  write("other-writer-far-indents.lmf",
        TextFile({u"Pick\tthe odd \u0007number."}, {{{u"x", {}, SUBREF_PAR_INDENT}}},
                 {OwnPar{.left = 1678541649, .first = 1655959094, .borderWord = 0x01010101}},
                 {.scaleFactor = -0x00010002}));
  // Table rows, bordered paragraphs and page indents whose values lie at
  // the 32-bit limits: row indents, cell insets, border spacing, column
  // widths and the page's extra indents, for the layout fuzz target.
  const std::vector<std::u16string> rows{u"odd\teven\rone\ttwo\r"};
  const LimitFormats limits;
  const auto& [highRow, lowRow, highBorder, lowBorder, highIndents, lowIndents] = limits;
  write("other-writer-far-table.lmf", TextFile(rows, {}, {highRow}));
  write("other-writer-low-table.lmf", TextFile(rows, {}, {lowRow}));
  write("other-writer-far-page-table.lmf", TextFile(rows, {}, {highRow}, {.pageIndents = highIndents}));
  write("other-writer-low-page-table.lmf", TextFile(rows, {}, {lowRow}, {.pageIndents = lowIndents}));
  const std::vector<std::u16string> text{u"Pick\tthe odd number.\rNext."};
  write("other-writer-far-page-borders.lmf",
        TextFile(text, {}, {OwnPar{.left = INT32_MAX, .borderWord = 0x01010101, .borderSpacing = INT32_MAX}},
                 {.pageIndents = highIndents}));
  write("other-writer-low-page-borders.lmf",
        TextFile(text, {}, {OwnPar{.first = INT32_MIN, .borderWord = 0x01010101, .borderSpacing = INT32_MIN}},
                 {.pageIndents = lowIndents}));
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
