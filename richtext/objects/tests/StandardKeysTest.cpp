// What each standard key writes and reads: which keys a document writes,
// records left out, shared lists and file-omit flags, the reader's name
// and index repairs, and hand-made files of older versions.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/FormatFixture.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests the standard file keys: which keys a document writes, and which it skips for empty blocks,
// shared lists, file-omit flags or records marked as left out. It also tests how the reader
// repairs font names, style indexes, point sizes, selections and tab stops. StandardKeysTest adds
// Written, which probes each key with WriteKeyData and keeps those that give bytes. It also adds
// ReadVersion, which reads records placed behind a version signature into a fresh document whose
// attributes2 bits are set first. The free functions build hand-made records field by field,
// adding or skipping fields by version, so older files can be fed to the reader. kUnicode is the
// attributes2 bit that selects 16-bit names and text.
constexpr uint32_t kUnicode = 0x4000;

class StandardKeysTest : public FormatFixture {
 protected:
  /// The keys the document writes with the given list.
  std::set<int16_t> Written(lm_ref source, const std::vector<int16_t>& keys) {
    std::set<int16_t> written;
    // The record stays locked across every probe and is released once after the loop.
    auto* record = static_cast<lorim_rec*>(UseMemory(source));
    for (int16_t key : keys) {
      int32_t element = 0;
      // A key counts as written when it gives any bytes; the element it reports is ignored here.
      if (!WriteKeyData(record, key, &element).empty()) {
        written.insert(key);
      }
    }
    UnuseMemory(source);
    return written;
  }

  /// A fresh document that takes 16-bit names, read from the records
  /// behind a signature of the version.
  lm_ref ReadVersion(int32_t version, const KeyedStream& records, uint32_t attributes2 = kUnicode) {
    lm_ref target = NewDoc();
    {
      Locked read(target);
      // The bits are set inside their own block, so the lock is dropped before the read begins.
      read->attributes2 |= attributes2;
    }
    KeyedStream stream;
    // Only a signature is put before the records; the caller's records are appended as they are.
    stream.Signature(version).Append(records.bytes);
    EXPECT_EQ(ReadFromMemory(target, stream.bytes), 0);
    return target;
  }
};

// The records a hand-made file of a given version holds.

Items Scalars(int32_t version, uint32_t attributes2) {
  Items i;
  i.N32(version).N32(0x101).N32(0);
  // The attributes2 field exists only after 0x1000A, and the three extra fields only after
  // 0x1000F.
  if (version > 0x1000A) {
    i.N32(static_cast<int32_t>(attributes2));
  }
  if (version > 0x1000F) {
    i.N32s({0, 0, 0});
  }
  i.N32(0).N32(0).N32s({0, 0}).N16s({0, 0, 0, 0}).N32s({0, 0});
  i.Repeat32(0, 4).N32s({0, 0}).N32s({0, 0}).N32(0).Repeat32(0, 4);
  i.N16s({0xFFFF, 0xFFFF, 0xFFFF, 0}).N32s({0, 0});
  // The 42 written here is the value FilesOfOlderVersions expects to read back as the author.
  i.N32(0).N32(42).N32s({0, 0}).N32s({0, 0}).N32(0);
  // This field is written only for versions before 0x10017.
  if (version < 0x10017) {
    i.N32(0);
  }
  return i.N16(0).End();
}

Items& BlockRecord(Items& i, int32_t begin, int32_t end) {
  // A block is its begin and end offsets followed by zeroed fields.
  i.N32s({begin, end}).N16(0).N32(0).N16(0).N32(0).N16(0).N32(0).Repeat32(0, 4);
  return i.N16s({0, 0, 0, 0}).N32(0).Repeat32(0, 4).N32(0);
}

Items& Style(Items& i, int32_t version, int16_t font, int32_t pointSize, int32_t uses) {
  i.N16(font).Repeat16(0, 6);
  if (version > 0x1000A) {
    i.N32(0);
  }
  i.N32(0).Repeat16(0, 8);
  if (version <= 0x1000A) {
    i.N32(0);
  }
  i.N32(0).N32(pointSize).Repeat32(0, 9);
  if (version <= 0x1000A) {
    i.N32(0);
  }
  if (version > 0x1000E) {
    i.N32(0);
  }
  // Only version 0x1000B writes an empty byte field here instead of a 32-bit one; Font does the
  // same.
  if (version == 0x1000B) {
    i.Bytes("");
  } else {
    i.N32(0);
  }
  // The 16-bit tail has 32 fields after version 0x100 and 16 up to it.
  i.N32(uses).Repeat32(0, 8).Repeat16(0, version > 0x100 ? 32 : 16);
  if (version > 0xFFFF) {
    i.N32(0);
  }
  if (version > 0x1000F) {
    i.N32(0).N16s({0, 0, 0});
  }
  if (version > 0x10012) {
    i.N32(0);
  }
  if (version > 0x40002) {
    i.Bytes("");
  }
  return i;
}

Items& Font(Items& i, int32_t version, const std::u16string& name, bool unicode, int32_t charSet = 0) {
  // A 16-bit name goes through Name. An 8-bit name is a zero-padded 64-byte field holding a length
  // byte and then the low byte of each character, so "Arial" gives 5 followed by its five letters.
  auto field = [&](const std::u16string& text) {
    if (unicode) {
      i.Name(text);
      return;
    }
    Bytes bytes(64, 0);
    bytes[0] = static_cast<uint8_t>(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
      bytes[k + 1] = static_cast<uint8_t>(text[k]);
    }
    i.Bytes(bytes);
  };
  field(name);
  // An empty second name is written after version 0x1000D.
  if (version > 0x1000D) {
    field(u"");
  }
  i.N16(0).N16s({0, 0, 0});
  if (version > 0x1000F) {
    i.N32(1252);
  }
  // The character set is what the eight-bit test varies to choose how old 8-bit text is mapped.
  i.N32(charSet);
  if (version == 0x1000B) {
    i.Bytes("");
  } else {
    i.N32(0);
  }
  i.Repeat32(0, 8);
  if (version > 0xFF) {
    i.N32(0x101).N16(0);
  }
  return i;
}

/// A paragraph format of the current layout with the given tab stops.
Items& Par(Items& i, int16_t justification, int32_t tabs) {
  i.N16s({justification, 0}).N16(0).Repeat32(0, 3).Repeat32(0, 3).N32(0).Repeat32(0, 8).N16(0).N32(0).N32(1);
  i.Repeat32(0, 8).N16(tabs);
  for (int32_t t = 0; t < tabs; ++t) {
    // Stop t is written with position 10 * t and value t, so stop 31 reads back with position 310.
    i.N32s({1, 10 * t, 0, t});
  }
  i.N32(0).N16(0).N32(0).N16s({0, 0, 0}).N32(0).Repeat32(0, 9).N32(0).Repeat32(0, 4).N32(0);
  // 555 is read back into aux_par_long_13.
  return i.N32(555).N32(0);
}

// Two runs, at 0 and at 4, both of style 0. The eight-bit test builds the same shape with its text
// length plus 2 as the second offset.
Items RunRecords() { return Items().N32s({0}).N16(0).N32(4).N16(0).End(); }

// The name is length-prefixed: name[0] is the count, and the characters follow it.
std::u16string NameOf(const uint16_t* name) { return std::u16string(name + 1, name + 1 + name[0]); }

TEST_F(StandardKeysTest, WhichKeysADocumentWrites) {
  // The application's own key list: no lines, areas or selections.
  const std::vector<int16_t> keys{0,  1,  2,  4,  5,  6,  7,  8,  13,  14,  15,
                                  16, 17, 18, 19, 22, 23, 25, 26, 296, 297, 299};
  // A fresh document writes 9 of these 22 keys.
  EXPECT_EQ(Written(ref, keys), (std::set<int16_t>{0, 1, 4, 5, 6, 7, 8, 15, 19}));
  SetBlocks({u"0123456789", u""});
  // Key 2 for the block of 10 characters, none for the empty one.
  int32_t first = 0;
  int32_t second = 10;
  EXPECT_FALSE(WriteKeyData(doc, LM_BLOCK_TEXT_KEY, &first).empty());
  EXPECT_TRUE(WriteKeyData(doc, LM_BLOCK_TEXT_KEY, &second).empty());
  // A document sharing its lists writes none of its list keys.
  doc->shared_flags = LM_SHARED_LISTS;
  std::set<int16_t> shared = Written(ref, keys);
  for (int16_t key : {0, 6, 7, 8, 15, 19, 23}) {
    EXPECT_EQ(shared.count(key), 0u) << key;
  }
  doc->shared_flags = 0;
  // The file-omit flags.
  struct Case {
    uint32_t flag;
    std::vector<int16_t> omitted;
  };
  const Case cases[] = {{0x1, {1, 2}}, {0x2, {4, 6, 8}}, {0x4, {5, 7}}, {0x8, {15}}, {0x10, {10, 16}}};
  // One container record gives key 10 something to write. Every probed key then writes unless its
  // flag omits it; for example flag 0x2 leaves 11 - 3 = 8.
  SetMemorySize(doc->container_refs, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    doc->file_omit_flags = c.flag;
    std::set<int16_t> written = Written(ref, {0, 1, 2, 4, 5, 6, 7, 8, 10, 15, 16});
    for (int16_t key : c.omitted) {
      EXPECT_EQ(written.count(key), 0u) << key;
    }
    EXPECT_EQ(written.size(), 11u - c.omitted.size());
  }
  doc->file_omit_flags = 0;
}

TEST_F(StandardKeysTest, SignatureTerminatorAndTheExceptionKey) {
  int32_t element = 0;
  Bytes signature = WriteKeyData(doc, LM_SIGNATURE_KEY, &element);
  // The signature reports the file version as its element, and the terminator writes the same
  // bytes.
  EXPECT_EQ(element, LM_FILE_VERSION);
  EXPECT_EQ(signature, (Bytes{0x01, '7', '7', 'A', 'A', 0x03}));
  element = 0;
  EXPECT_EQ(WriteKeyData(doc, LM_TERMINATOR_KEY, &element), signature);
  // For key 22 LM_ERR_NOT_STANDARD is cleared and nothing is written, while LM_ERR_NO_KEY_HANDLER
  // is kept.
  element = LM_ERR_NOT_STANDARD;
  EXPECT_TRUE(WriteKeyData(doc, LM_KEY22, &element).empty());
  EXPECT_EQ(element, 0);
  element = LM_ERR_NO_KEY_HANDLER;
  WriteKeyData(doc, LM_KEY22, &element);
  EXPECT_EQ(element, LM_ERR_NO_KEY_HANDLER);
  int32_t code = LM_ERR_GLOBALS_DIFFER;
  // The read handler answers 1 for key 22 and clears LM_ERR_GLOBALS_DIFFER, but keeps
  // LM_ERR_BAD_FILE.
  EXPECT_EQ(lmReadHandlerProc(doc, LM_KEY22, 0, &code, nullptr, nullptr), 1);
  EXPECT_EQ(code, 0);
  code = LM_ERR_BAD_FILE;
  lmReadHandlerProc(doc, LM_KEY22, 0, &code, nullptr, nullptr);
  EXPECT_EQ(code, LM_ERR_BAD_FILE);
  // After start-up every standard key has both standard handlers.
  for (const file_handler_rec& record : Records<file_handler_rec>(globals->file_handlers)) {
    SCOPED_TRACE(record.key);
    EXPECT_EQ(record.read_handler, lmReadHandlerProc);
    EXPECT_EQ(record.write_handler, lmWriteHandlerProc);
  }
}

TEST_F(StandardKeysTest, RecordsMarkedAsLeftOutAreNotWritten) {
  SetBlocks({u"ab"});
  // The filled document holds two records in each list, so marking record 1 should leave one
  // written.
  FillDocument(doc, &memory);
  struct Case {
    int16_t key;
    std::function<void(bool)> mark;
  };
  const Case cases[] = {
      {LM_STYLES_KEY,
       [&](bool on) {
         MemoryLock lock(doc->style_list);
         lock.As<style_info>()[1].style_flags = on ? 0x80000 : 0;
       }},
      {LM_PARS_KEY,
       [&](bool on) {
         MemoryLock lock(doc->par_list);
         lock.As<par_info>()[1].par_flags = on ? 0x200 : 0;
       }},
      {LM_FONTS_KEY,
       [&](bool on) {
         MemoryLock lock(doc->font_list);
         lock.As<font_info>()[1].font_flags = on ? 0x80 : 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t all = 0;
    Bytes whole = WriteKeyData(doc, c.key, &all);
    c.mark(true);
    int32_t fewer = 0;
    Bytes part = WriteKeyData(doc, c.key, &fewer);
    c.mark(false);
    // The element reports the record count: 2 for the whole list and 1 with the mark set.
    EXPECT_EQ(all, 2);
    EXPECT_EQ(fewer, 1);
    EXPECT_LT(part.size(), whole.size());
  }
}

TEST_F(StandardKeysTest, FontNamesAreReplacedOnReading) {
  struct Case {
    int32_t version;
    std::u16string name;
    std::u16string read;
    std::u16string alternate;
  };
  // Names are matched regardless of letter case and with a trailing style word. One name is
  // replaced, and kept as the alternate, only in the 0x30002 file, while the 0x40004 file keeps
  // it. An unmatched name passes through.
  const Case cases[] = {
      {0x40004, u"palatino", u"Palatino Linotype", u""},
      {0x40004, u"Palatino Linotype Bold", u"Palatino Linotype", u""},
      {0x30002, u"OVEQ Symbol", u"Palatino Linotype", u"OVEQ Symbol"},
      {0x40004, u"OVEQ Symbol", u"OVEQ Symbol", u""},
      {0x40004, u"ORVANTA sans", u"Orvanta", u""},
      {0x40004, u"Arial", u"Arial", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    Items font;
    Font(font, c.version, c.name, true).End();
    lm_ref target = ReadVersion(c.version, KeyedStream().Record(LM_FONTS_KEY, 1, font));
    Locked read(target);
    std::vector<font_info> fonts = Records<font_info>(read->font_list);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(NameOf(fonts[0].name), c.read);
    EXPECT_EQ(NameOf(fonts[0].alt_name), c.alternate);
  }
}

TEST_F(StandardKeysTest, ReadingRepairsIndexesAndSizes) {
  SetBlocks({u"abcd"});
  font_info extra = richtext::testing::CountedFont(u"Arial");
  for (int i = 0; i < 2; ++i) {
    *static_cast<font_info*>(AppendMemory(doc->font_list, 1, 0)) = extra;
    UnuseMemory(doc->font_list);
  }
  {
    MemoryLock lock(doc->style_list);
    // Only 3 fonts exist after the two appends, so index 5 is out of range.
    lock.As<style_info>()[0].font_index = 5;  // of 3 fonts
    lock.As<style_info>()[0].point_size = 0;
  }
  // Three selections.
  SetMemorySize(doc->selections, 6);
  {
    MemoryLock lock(doc->selections);
    for (int i = 0; i < 6; ++i) {
      lock.As<select_point>()[i] = select_point{};
      lock.As<select_point>()[i].offset = i;
      lock.As<select_point>()[i].position = 10 + i;
    }
  }
  doc->num_selects = 3;
  int32_t element = 0;
  WriteKeyData(doc, LM_SELECTIONS_KEY, &element);
  EXPECT_EQ(element, 6);

  lm_ref target = NewDoc();
  // Only keys 0, 1, 2, 6, 8 and 12 are saved. The reader must repair the bad index and the zero
  // size, and restore the selections without any lines.
  ASSERT_EQ(ReadFromMemory(target, SaveDocument(ref, {0, 1, 2, 6, 8, 12}).bytes), 0);
  Locked read(target);
  style_info style;
  GetMemoryRecord(read->style_list, 0, &style);
  // Index 5 is brought back to 2, the last font, and size 0 becomes 0xA0000, which is 10 << 16 in
  // the scale of the 12 << 16 used elsewhere.
  EXPECT_EQ(style.font_index, 2);
  EXPECT_EQ(style.point_size, 0xA0000);
  EXPECT_EQ(read->num_selects, 3);
  // num_selects stays 3 while 8 points are held. The 6 saved points keep their offsets and
  // positions, and the extra ones read as offset 0.
  EXPECT_EQ(GetMemorySize(read->selections), 8);
  std::vector<select_point> points = Records<select_point>(read->selections);
  EXPECT_EQ(points[4].offset, 4);
  EXPECT_EQ(points[4].position, 14);
  EXPECT_EQ(points[4].flags & 1, 1) << "no lines were stored: the points are recalculated";
  EXPECT_EQ(points[7].offset, 0);
}

TEST_F(StandardKeysTest, ExtraTabStopsAreReadAndDropped) {
  Items pars;
  // 40 stops are written, but only 32 are kept on reading.
  Par(pars, 2, 40);
  Par(pars, 1, 1).End();
  lm_ref target = ReadVersion(LM_FILE_VERSION, KeyedStream().Record(LM_PARS_KEY, 2, pars));
  Locked read(target);
  std::vector<par_info> list = Records<par_info>(read->par_list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].justification, 2);
  EXPECT_EQ(list[0].tab_count, 32);
  EXPECT_EQ(list[0].tabs[31].position, 310);
  EXPECT_EQ(list[0].tabs[31].tab_value, 31);
  EXPECT_EQ(list[0].aux_par_long_13, 555);
  EXPECT_EQ(list[1].justification, 1) << "the next record starts after the dropped stops";
  EXPECT_EQ(list[1].tab_count, 1);
}

TEST_F(StandardKeysTest, ALongListOfFormatsIsReadWhole) {
  // Growing the list a record at a time copied it once per record: a file
  // of many formats took time by the square of their number.
  constexpr int32_t kFormats = 20000;
  Items pars;
  for (int32_t i = 0; i < kFormats; ++i) {
    Par(pars, static_cast<int16_t>(i % 3), i % 2);
  }
  pars.End();
  lm_ref target = ReadVersion(LM_FILE_VERSION, KeyedStream().Record(LM_PARS_KEY, kFormats, pars));
  Locked read(target);
  std::vector<par_info> list = Records<par_info>(read->par_list);
  ASSERT_EQ(list.size(), size_t{kFormats});
  // The first, second, middle and last records are checked against the i % 3 and i % 2 pattern
  // they were written with.
  for (int32_t i : {0, 1, kFormats / 2, kFormats - 1}) {
    EXPECT_EQ(list[i].justification, i % 3) << i;
    EXPECT_EQ(list[i].tab_count, i % 2) << i;
  }
}

TEST_F(StandardKeysTest, FilesOfOlderVersions) {
  struct Case {
    int32_t version;
    uint32_t attributes2;
  };
  // The 0x1000B file has 8-bit names and text; the other two are 16-bit.
  for (const Case& c : {Case{0x1000B, 0}, Case{0x10017, kUnicode}, Case{0x30002, kUnicode}}) {
    SCOPED_TRACE(c.version);
    bool unicode = (c.attributes2 & kUnicode) != 0;
    KeyedStream stream;
    stream.Record(LM_DOC_KEY, 0, Scalars(c.version, c.attributes2));
    Items blocks;
    stream.Record(LM_TEXT_BLOCKS_KEY, 1, BlockRecord(blocks, 0, 2).End());
    stream.Record(LM_BLOCK_TEXT_KEY, 0, unicode ? Items().Text(u"Hi").End() : Items().Bytes("Hi").End());
    stream.Record(LM_STYLE_RUN_KEY, 2, RunRecords());
    Items styles;
    // The style list starts with a 16-bit zero. The first style is 12 point and used twice, and
    // the second has size 0 and one use.
    styles.N16(0);
    Style(styles, c.version, 0, 12 << 16, 2);
    Style(styles, c.version, 0, 0, 1).End();
    stream.Record(LM_STYLES_KEY, 2, styles);
    Items fonts;
    stream.Record(LM_FONTS_KEY, 1, Font(fonts, c.version, u"OVEQ Sans", unicode).End());
    Items link;
    link.N32s({0, 2}).N16s({1, 1, 2, 3});
    // Id, type and spare fields exist only after 0x2000E, so only the 0x30002 file has them.
    if (c.version > 0x2000E) {
      link.N32s({5, 7, 8, 9});
    }
    // The URL is 2 bytes, "x" and a zero.
    link.N32(2).Bytes(Bytes{'x', 0}).End();
    stream.Record(LM_HYPERLINK_SOURCE_KEY, 1, link);
    stream.Terminator();

    lm_ref target = NewDoc();
    ASSERT_EQ(ReadFromMemory(target, stream.bytes), 0);
    EXPECT_EQ(Text(target), u"Hi");
    Locked read(target);
    EXPECT_EQ(read->author, 42);
    EXPECT_EQ(read->version, LM_FILE_VERSION);
    std::vector<style_info> list = Records<style_info>(read->style_list);
    ASSERT_EQ(list.size(), 2u);
    // The zero size is repaired to 0xA0000. The first style's use count reads 3 below version
    // 0x10011 and 2 from there on.
    EXPECT_EQ(list[1].point_size, 0xA0000);
    EXPECT_EQ(list[0].use_count, c.version < 0x10011 ? 3 : 2);
    std::vector<font_info> fontList = Records<font_info>(read->font_list);
    ASSERT_EQ(fontList.size(), 1u);
    // In every one of the three versions the font is replaced and its written name is kept as the
    // alternate.
    EXPECT_EQ(NameOf(fontList[0].name), u"Palatino Linotype");
    EXPECT_EQ(NameOf(fontList[0].alt_name), u"OVEQ Sans");
    std::vector<LinkView> links = Links(read->source_links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].url, u"x");
    EXPECT_EQ(links[0].id, c.version > 0x2000E ? 5 : 0);
    EXPECT_EQ(links[0].type, c.version > 0x2000E ? 7 : 0);
    // spare2 is read only after 0x30001, so only the last case gets 9.
    EXPECT_EQ(links[0].spare2, c.version > 0x30001 ? 9 : 0);
  }
}

TEST_F(StandardKeysTest, EightBitTextOfAnOldFileIsMappedByItsFontsCharacterSet) {
  constexpr int32_t kVersion = 0x1000B;
  struct Case {
    const char* name;
    int32_t charSet;
    std::string bytes;
    std::u16string text;
  };
  // A byte the set has no character for reads as an underscore, as does a byte of an unknown set
  // such as 99. The ASCII letters that follow pass through unchanged.
  const Case cases[] = {
      {"Cyrillic", 204,
       "\xC0"
       "a",
       u"\u0410a"},
      {"Cyrillic without the byte", 204, "\x98", u"_"},
      {"Greek", 161, "\xC1", u"\u0391"},
      {"Windows", 0, "\x80", u"\u20AC"},
      {"unknown set", 99,
       "\xE9"
       "z",
       u"_z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t length = static_cast<int32_t>(c.bytes.size());
    KeyedStream stream;
    stream.Record(LM_DOC_KEY, 0, Scalars(kVersion, 0));
    Items blocks;
    stream.Record(LM_TEXT_BLOCKS_KEY, 1, BlockRecord(blocks, 0, length).End());
    stream.Record(LM_BLOCK_TEXT_KEY, 0, Items().Bytes(c.bytes).End());
    // The second run starts at the text length plus 2, mirroring RunRecords for "Hi".
    stream.Record(LM_STYLE_RUN_KEY, 2, Items().N32s({0}).N16(0).N32(length + 2).N16(0).End());
    Items styles;
    styles.N16(0);
    Style(styles, kVersion, 0, 12 << 16, 2).End();
    stream.Record(LM_STYLES_KEY, 1, styles);
    Items fonts;
    stream.Record(LM_FONTS_KEY, 1, Font(fonts, kVersion, u"Arial", false, c.charSet).End());
    stream.Terminator();
    lm_ref target = NewDoc();
    ASSERT_EQ(ReadFromMemory(target, stream.bytes), 0);
    EXPECT_EQ(Text(target), c.text);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
