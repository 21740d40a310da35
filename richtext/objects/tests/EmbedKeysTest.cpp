// Embedded objects in the keyed format: what keys 298 and 20 write for a
// document's objects, and what reading them back gives (records, sharing,
// alternates, image records, the callback's own bytes), older records
// included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EmbedInt.h"
#include "PackerInt.h"
#include "support/FormatFixture.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// One message as OwnBytesCallback saw it. bytes is filled only for LM_EMBED_MSG_READ_OWN with a
// positive length.
struct Seen {
  int16_t message;
  intptr_t param1;
  intptr_t param2;
  Bytes bytes;
};

// A function-local static, so the plain callback, which has no user data, can log. SetUp clears
// it, and tests clear it again after saving so that only the messages of reading remain.
std::vector<Seen>& Messages() {
  static std::vector<Seen> seen;
  return seen;
}

/// Adds "own" on message 14, records every message, answers as the
/// default callback.
int32_t OwnBytesCallback(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message, int32_t value,
                         intptr_t param1, intptr_t param2) {
  // The message is logged before the default callback runs, so the log keeps call order.
  Seen seen{message, param1, param2, {}};
  // param1 is the block being written. Growing it to 3 bytes and filling it gives each saved
  // object the callback's own payload, which LM_EMBED_MSG_READ_OWN must hand back.
  if (message == LM_EMBED_MSG_WRITE) {
    auto block = static_cast<memory_ref>(param1);
    SetMemorySize(block, 3);
    MemoryLock lock(block);
    std::memcpy(lock.As<void>(), "own", 3);
  }
  // param1 points at the stored bytes and param2 is their count; a count of zero or below leaves
  // bytes empty.
  if (message == LM_EMBED_MSG_READ_OWN && param2 > 0) {
    const auto* at = reinterpret_cast<const uint8_t*>(param1);
    seen.bytes.assign(at, at + param2);
  }
  Messages().push_back(seen);
  // Answering as the default callback leaves drawing, copying and freeing as they would be without
  // this callback.
  return lmDefaultEmbedCallback(doc, embed, kind, message, value, param1, param2);
}

// One keyed record: the key, the element and the payload that follows the header.
struct Record {
  int16_t key;
  int32_t element;
  Bytes data;
};

class EmbedKeysTest : public FormatFixture {
 protected:
  void SetUp() override {
    FormatFixture::SetUp();
    Messages().clear();
    SetText(u"ab");
  }

  // rectangle takes top, left, bottom, right, so width lands in right: Box(20, 10) spans 20 across
  // and 10 down.
  memory_ref Box(int32_t width, int32_t height, uint32_t flags = 0) {
    const rectangle r{0, 0, height, width};
    return lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&r), 1, flags, 0, 0, 0);
  }
  // Inserts at -1 with OwnBytesCallback unless another callback is given, so each saved object
  // writes "own". callbackValue lets a test give its objects distinct values.
  void Insert(memory_ref embed, int32_t callbackValue = 0, lm_embed_callback callback = OwnBytesCallback) {
    lmInsertEmbedRef(ref, embed, -1, 0, callback, callbackValue, 0);
  }

  /// The document with its objects appended, as the text control saves it.
  Bytes Save(lm_ref from) {
    // The document is written first, then lmSaveAllEmbedRefs continues at the same position, so
    // the object keys follow the document's in one stream. Both writes must answer 0.
    memory_ref block = lmAllocateNewRef(&memory, 1, 0, 256, 0);
    int32_t position = 0;
    EXPECT_EQ(lmSaveDoc(from, &position, nullptr, 0, lmScrapMemoryWrite, block, 0), 0);
    EXPECT_EQ(lmSaveAllEmbedRefs(from, lmScrapMemoryWrite, nullptr, block, &position), 0);
    // An empty block gives empty bytes without being locked.
    Bytes out(static_cast<size_t>(GetByteSize(block)));
    if (!out.empty()) {
      MemoryLock lock(block);
      std::memcpy(out.data(), lock.As<void>(), out.size());
    }
    DisposeMemory(block);
    return out;
  }

  /// The records of a stream, in order.
  std::vector<Record> Records(const Bytes& bytes) {
    // Walks the stream key by key. lmReadKey leaves position at the payload and gives its length;
    // the payload is copied and then skipped. A nonzero answer from lmReadKey ends the walk with
    // the records read so far.
    std::vector<Record> out;
    memory_ref block = BlockOf(&memory, bytes);
    int32_t position = 0;
    while (position < static_cast<int32_t>(bytes.size())) {
      int16_t key = 0;
      int32_t length = 0;
      int32_t element = 0;
      if (lmReadKey(lmScrapMemoryRead, &position, block, &key, &length, &element) != 0) {
        break;
      }
      out.push_back(Record{key, element, Bytes(bytes.begin() + position, bytes.begin() + position + length)});
      position += length;
    }
    DisposeMemory(block);
    return out;
  }
  // Returns the first packed number of each LM_EMBED_KEY payload, in stream order; records with
  // other keys are passed over.
  std::vector<int32_t> EmbedIdentifiers(const Bytes& bytes) {
    std::vector<int32_t> ids;
    for (const Record& record : Records(bytes)) {
      if (record.key == LM_EMBED_KEY) {
        memory_ref data = BlockOf(&memory, record.data);
        packer_rec packer;
        lmSetupPacker(&packer, data, 0);
        ids.push_back(lmUnpackNum(&packer));
        UnuseMemory(data);
        DisposeMemory(data);
      }
    }
    return ids;
  }
  int CountKey(const Bytes& bytes, int16_t key) {
    int n = 0;
    for (const Record& record : Records(bytes)) {
      n += record.key == key ? 1 : 0;
    }
    return n;
  }

  /// Reads the bytes into a new document with the embed procedures in force.
  lm_ref ReadBack(const Bytes& bytes) {
    // The embed procedures go into the shared globals before the document is made, so every object
    // message during reading goes through OwnBytesCallback and into the log.
    lmInitEmbedProcs(globals.get(), OwnBytesCallback, nullptr);
    lm_ref target = NewDoc();
    EXPECT_EQ(ReadFromMemory(target, bytes), 0);
    return target;
  }
  /// The objects of a document's styles, in style order, once each.
  std::vector<memory_ref> Objects(lm_ref target) {
    // Styles with use_count -1 are skipped. An object named by several styles is listed once, at
    // its first style.
    std::vector<memory_ref> out;
    Locked locked(target);
    for (int32_t i = 0; i < GetMemorySize(locked->style_list); ++i) {
      style_info style;
      GetMemoryRecord(locked->style_list, i, &style);
      if (style.use_count != -1 && style.embed_ref &&
          std::find(out.begin(), out.end(), style.embed_ref) == out.end()) {
        out.push_back(style.embed_ref);
      }
    }
    return out;
  }
  lm_embed_rec Of(memory_ref embed) {
    lm_embed_rec record;
    GetMemoryRecord(embed, 0, &record);
    return record;
  }
  Bytes BlockBytesOf(memory_ref block) {
    Bytes out(static_cast<size_t>(GetByteSize(block)));
    if (!out.empty()) {
      MemoryLock lock(block);
      std::memcpy(out.data(), lock.As<void>(), out.size());
    }
    return out;
  }

  /// Unpacks key-20 data into doc as a document of the version would.
  memory_ref Unpack(const Items& items, int32_t version, int32_t* identifier) {
    // The version is set first because the unpacker picks the record layout by it: the
    // older-record test reads one set of bytes as 0x10000 and another as 0x30000.
    doc->version = version;
    memory_ref data = BlockOf(&memory, items.bytes);
    packer_rec packer;
    lmSetupPacker(&packer, data, 0);
    memory_ref embed = lmUnpackEmbedRef(doc, &packer, identifier);
    UnuseMemory(data);
    DisposeMemory(data);
    return embed;
  }
};

TEST_F(EmbedKeysTest, ObjectsOfEachKindReadBackWhole) {
  const std::u16string longText(60, u'x');
  struct Case {
    const char* name;
    uint32_t type;
    memory_ref (*make)(lmm_globals*, uint32_t, const std::u16string&);
  };
  auto block = [](lmm_globals* memory, uint32_t type, const std::u16string&) {
    memory_ref data = lmAllocateNewRef(memory, 1, 5, 0, 1);
    {
      MemoryLock lock(data);
      std::memcpy(lock.As<void>(), "\x01\x02\x03\x04\x05", 5);
    }
    return lmNewEmbedRef(memory, type, static_cast<intptr_t>(data), 0, 0, 0, 0, 0);
  };
  auto text = [](lmm_globals* memory, uint32_t type, const std::u16string& value) {
    return lmNewEmbedRef(memory, type, reinterpret_cast<intptr_t>(value.c_str()), 0, 0, 0, 0, 0);
  };
  auto number = [](lmm_globals* memory, uint32_t type, const std::u16string&) {
    return lmNewEmbedRef(memory, type, 0x1234, 0, 0, 0, 0, 0);
  };
  auto data = [](lmm_globals* memory, uint32_t type, const std::u16string&) {
    return lmNewEmbedRef(memory, type, reinterpret_cast<intptr_t>("datum"), 5, 0, 0, 0, 0);
  };
  const Case cases[] = {
      {"a number", LM_EMBED_NUMBER, number},
      {"a short text in the kind area", LM_EMBED_TEXT, text},
      {"a long text in its block", LM_EMBED_TEXT, text},
      {"bytes", LM_EMBED_DATA, data},
      {"a block", LM_EMBED_BLOCK, block},
      {"a PICT", LM_EMBED_PICT, block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref source = NewDoc();
    // Each case gets its own document with one object. The text is 60 characters when the case
    // name says long, and "hi" otherwise.
    std::u16string value = std::string(c.name).find("long") != std::string::npos ? longText : u"hi";
    memory_ref embed = c.make(&memory, c.type, value);
    {
      MemoryLock lock(embed);
      lm_embed_rec* record = lock.As<lm_embed_rec>();
      // The border, pen and size are set to values no kind starts with, so the read must carry
      // these fields and cannot fall back on what the kind sets.
      record->border = 0x01020304;
      record->border_pen = 0xFF;
      record->width = 11;
      record->height = 7;
    }
    lmInsertEmbedRef(source, embed, -1, 0, OwnBytesCallback, 0, 0);
    lm_embed_rec before = Of(embed);
    // A number object keeps 0x1234 itself in data, so its data is not read as a block. Other kinds
    // with data have their block's bytes captured before saving.
    Bytes before_data = before.data && c.type != LM_EMBED_NUMBER ? BlockBytesOf(before.data) : Bytes{};
    lm_ref target = ReadBack(Save(source));
    std::vector<memory_ref> objects = Objects(target);
    ASSERT_EQ(objects.size(), 1u);
    lm_embed_rec after = Of(objects[0]);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.width, 11);
    EXPECT_EQ(after.height, 7);
    EXPECT_EQ(after.border, 0x01020304u);
    EXPECT_EQ(after.border_pen, 0xFFu);
    // Whatever was saved, the read record carries the current LM_EMBED_VERSION and one use, from
    // its single style.
    EXPECT_EQ(after.version, LM_EMBED_VERSION);
    EXPECT_EQ(after.use_count, 1);
    // The kind area is compared byte for byte only where HasPictureDesc is false.
    if (!HasPictureDesc(static_cast<int32_t>(c.type))) {
      EXPECT_EQ(0, std::memcmp(after.kind_area, before.kind_area, sizeof before.kind_area));
    }
    if (c.type == LM_EMBED_NUMBER) {
      EXPECT_EQ(after.data, 0x1234u);
    } else if (before.data) {
      ASSERT_NE(after.data, 0u);
      EXPECT_EQ(BlockBytesOf(after.data), before_data);
    } else {
      EXPECT_EQ(after.data, 0u);
    }
  }
}

// The second style is a copy of the object's style with its red flipped and one use, appended
// straight into the style list. The object's use_count is raised by hand to match its two styles.
TEST_F(EmbedKeysTest, TwoStylesSharingAnObjectWriteItOnce) {
  memory_ref embed = Box(10, 10);
  Insert(embed, 1);
  // A second style (another colour) naming the same object.
  {
    style_info copy{};
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      style_info style;
      GetMemoryRecord(doc->style_list, i, &style);
      if (style.embed_ref == embed) {
        copy = style;
      }
    }
    copy.fg_color.red ^= 0xFFFF;
    copy.use_count = 1;
    *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = copy;
    UnuseMemory(doc->style_list);
    MemoryLock object(embed);
    ++object.As<lm_embed_rec>()->use_count;
  }
  ASSERT_EQ(Objects(ref).size(), 1u);
  Bytes bytes = Save(ref);
  // Shared by two styles, the object is still written only once. With no image records there is no
  // LM_EMBED_DOC_KEY.
  EXPECT_EQ(CountKey(bytes, LM_EMBED_KEY), 1);
  EXPECT_EQ(CountKey(bytes, LM_EMBED_DOC_KEY), 0);
  lm_ref target = ReadBack(bytes);
  std::vector<memory_ref> objects = Objects(target);
  ASSERT_EQ(objects.size(), 1u);
  // After reading, the one object again counts two uses, and LM_EMBED_MSG_READ reached it once per
  // style.
  EXPECT_EQ(Of(objects[0]).use_count, 2);
  int relinks = 0;
  for (const Seen& seen : Messages()) {
    relinks += seen.message == LM_EMBED_MSG_READ ? 1 : 0;
  }
  EXPECT_EQ(relinks, 2) << "message 0 once per style re-linked";
}

TEST_F(EmbedKeysTest, AlternateChainsWriteAndReadInOrder) {
  memory_ref first = Box(10, 10);
  memory_ref second = Box(20, 20);
  memory_ref third = Box(30, 30);
  {
    MemoryLock lock(first);
    lock.As<lm_embed_rec>()->alternate = second;
  }
  {
    MemoryLock lock(second);
    lock.As<lm_embed_rec>()->alternate = third;
  }
  Insert(first);
  Bytes bytes = Save(ref);
  std::vector<int32_t> ids = EmbedIdentifiers(bytes);
  ASSERT_EQ(ids.size(), 3u);
  // The head is written with its own reference as its identifier, and each alternate with -1 after
  // the object before it, giving first, -1, -1.
  EXPECT_EQ(ids[0], static_cast<int32_t>(first));
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], -1);
  lm_ref target = ReadBack(bytes);
  std::vector<memory_ref> objects = Objects(target);
  ASSERT_EQ(objects.size(), 1u);
  // Only the head sits in a style. The alternates come back linked behind it in the written order,
  // checked by widths 10, 20 and 30 and a null link at the end.
  lm_embed_rec head = Of(objects[0]);
  EXPECT_EQ(head.width, 10);
  ASSERT_NE(head.alternate, 0u);
  lm_embed_rec middle = Of(head.alternate);
  EXPECT_EQ(middle.width, 20);
  ASSERT_NE(middle.alternate, 0u);
  EXPECT_EQ(Of(middle.alternate).width, 30);
  EXPECT_EQ(Of(middle.alternate).alternate, 0u);
}

TEST_F(EmbedKeysTest, OneImageRecordServesEveryObjectThatShowsIt) {
  lm_image_rec image{};
  const std::u16string source = u"pictures/one.png";
  // image{} zeroes the rest of source, so the copied path stays terminated.
  std::copy(source.begin(), source.end(), image.source);
  image.label[0] = u'L';
  image.width = 40;
  image.height = 30;
  image.picture_kind = LM_EMBED_PICT;
  image.load_state = 1;
  // Three image records are made from the same values, each under its own object with callback
  // value 0, 1 or 2.
  for (int i = 0; i < 3; ++i) {
    memory_ref record = lmNewImageRecord(ref, &image, OwnBytesCallback, -1);
    Insert(lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(record), 0, 0, 0, 0, 0), i);
  }
  Bytes bytes = Save(ref);
  // One LM_EMBED_DOC_KEY holds the image records and three LM_EMBED_KEY records hold the objects.
  // After reading, all three objects name one image record with use_count 3.
  EXPECT_EQ(CountKey(bytes, LM_EMBED_DOC_KEY), 1);
  EXPECT_EQ(CountKey(bytes, LM_EMBED_KEY), 3);
  lm_ref target = ReadBack(bytes);
  std::vector<memory_ref> objects = Objects(target);
  ASSERT_EQ(objects.size(), 3u);
  uint32_t shared = Of(objects[0]).data;
  ASSERT_NE(shared, 0u);
  for (memory_ref object : objects) {
    EXPECT_EQ(Of(object).data, shared);
  }
  lm_image_rec back;
  GetMemoryRecord(shared, 0, &back);
  EXPECT_EQ(back.use_count, 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back.source)), source);
  EXPECT_EQ(back.label[0], u'L');
  EXPECT_EQ(back.width, 40);
  EXPECT_EQ(back.height, 30);
}

TEST_F(EmbedKeysTest, CallbackBytesOfMessageFourteenComeBackWithMessageFifteen) {
  Insert(Box(10, 10));
  Bytes bytes = Save(ref);
  // Cleared after saving so that only the read's messages are counted. One object gives one
  // LM_EMBED_MSG_READ_OWN carrying "own".
  Messages().clear();
  ReadBack(bytes);
  int found = 0;
  for (const Seen& seen : Messages()) {
    if (seen.message == LM_EMBED_MSG_READ_OWN) {
      EXPECT_EQ(seen.bytes, (Bytes{'o', 'w', 'n'}));
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
}

TEST_F(EmbedKeysTest, ImageRecordsCutTheirTextsAndDropWhatIsNotRead) {
  lmInitEmbedProcs(globals.get(), OwnBytesCallback, nullptr);
  doc->attributes2 |= 0x4000;
  const std::u16string source(200, u's');
  const std::u16string label(100, u'l');
  // An image record with a 200-unit source and a 100-unit label is read directly by the handler,
  // which answers 1. The texts come back as 127 and 63 units, and the width and height as 5 and 6.
  Items image =
      Items().N16s({200, 100}).Text(source).Text(label).N16s({5, 6}).N32(0).N16(0).N32s({0, 0}).End();
  memory_ref data = BlockOf(&memory, image.bytes);
  int32_t element = 0;
  uint32_t holder = 0;
  EXPECT_EQ(lmEmbedReadHandler(doc, LM_EMBED_DOC_KEY, data, &element, &holder, nullptr), 1);
  DisposeMemory(data);
  // The read image record is kept in doc->embed_ref, a list whose single entry is the record's
  // reference.
  ASSERT_NE(doc->embed_ref, 0u);
  ASSERT_EQ(GetMemorySize(doc->embed_ref), 1);
  uint32_t record;
  GetMemoryRecord(doc->embed_ref, 0, &record);
  lm_image_rec back;
  GetMemoryRecord(record, 0, &back);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back.source)).size(), 127u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back.label)).size(), 63u);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 6);

  // An image number beyond the list leaves the object without a picture.
  Items beyond = Items().N32(99).N32(6).N32(LM_EMBED_IMAGE).Repeat32(0, 8).Repeat16(0, 5);
  beyond.Text(std::u16string(44, u'\0')).N32s({0, 0, 0}).N32(2).End();
  int32_t identifier = 0;
  // Unpacked with the current file version: identifier 99 comes back and data stays 0.
  memory_ref object = Unpack(beyond, LM_FILE_VERSION, &identifier);
  EXPECT_EQ(identifier, 99);
  EXPECT_EQ(Of(object).data, 0u);
  lmEmbedDispose(object);
  // Nothing kept the image: the end of the read frees it with the list.
  ReleaseUnresolvedEmbeds(doc);
  EXPECT_EQ(doc->embed_ref, 0u);
}

TEST_F(EmbedKeysTest, AnAlternateWithNothingBeforeItIsDropped) {
  lmInitEmbedProcs(globals.get(), OwnBytesCallback, nullptr);
  doc->version = LM_FILE_VERSION;
  // An identifier of -1 marks an alternate; this one reaches the handler with no object read
  // before it.
  Items alternate = Items().N32(-1).N32(6).N32(LM_EMBED_BOX).Repeat32(0, 8).Repeat16(0, 5);
  alternate.Text(std::u16string(44, u'\0')).N32s({0, 0, 0}).End();
  memory_ref data = BlockOf(&memory, alternate.bytes);
  // Measured after the payload block exists, so only memory made while reading is compared.
  int32_t held = GetAllMemorySize(&memory, 0, 1);
  int32_t element = 0;
  uint32_t holder = 0;
  // The handler still answers 1, leaves holder at 0 and frees the record it unpacked.
  EXPECT_EQ(lmEmbedReadHandler(doc, LM_EMBED_KEY, data, &element, &holder, nullptr), 1);
  EXPECT_EQ(holder, 0u);
  EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), held) << "the record made for it is freed";
  DisposeMemory(data);
}

TEST_F(EmbedKeysTest, OlderRecordsReadWithTheirOwnLayout) {
  // A metafile-placeholder object (kind 15) of a file of version 0x10000:
  // no record version, no second data mark, the old border of 16 bytes,
  // no picture values.
  Bytes border = {1, 0, 1, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  // Identifier 5 and kind 15, then the numbers starting -40 and 30. After them come the 44-unit
  // text, the old 16-byte border and the data "abc".
  Items old = Items().N32(5).N32(LM_EMBED_META_PLACEHOLDER).N32s({-40, 30, 4, 0, 0, 0, 1});
  old.Repeat16(0, 5).Text(std::u16string(44, u'\0')).Bytes(border).Bytes(std::string("abc")).End();
  int32_t identifier = 0;
  memory_ref object = Unpack(old, 0x10000, &identifier);
  lm_embed_rec record = Of(object);
  EXPECT_EQ(identifier, 5);
  EXPECT_EQ(record.version, 1);
  // The read record is version 1 and its size and frame are positive: width 40, frame right 40 and
  // bottom 30, top 0.
  EXPECT_EQ(record.width, 40) << "sizes are made positive";
  lm_picture_desc desc = PictureDesc(record);
  EXPECT_EQ(desc.frame.bottom, 30);
  EXPECT_EQ(desc.frame.right, 40);
  EXPECT_EQ(desc.frame.top, 0);
  EXPECT_EQ(record.border, 0x47474747u) << "width 9 becomes 7, line kind 1 adds 0x40, on all sides";
  EXPECT_EQ(record.border_pen, 0xFFu);
  ASSERT_NE(record.data, 0u);
  EXPECT_EQ(BlockBytesOf(record.data), (Bytes{'a', 'b', 'c'}));
  lmEmbedDispose(object);

  struct BorderCase {
    Bytes bytes;
    uint32_t border;
  };
  // Each row pairs an old 16-byte border with the border value it must read as under version
  // 0x30000, carried by a 10 by 10 box.
  const BorderCase borders[] = {
      {{0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x21u << 16},
      {{3, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x12u << 24},
      {{4, 0, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x15u},
      {{5, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x3u << 8},
      {{6, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const BorderCase& c : borders) {
    SCOPED_TRACE(c.border);
    Items items = Items().N32(5).N32(6).N32(LM_EMBED_BOX).N32s({10, 10, 0, 0, 0, 0, 0, 0});
    items.Repeat16(0, 5).Text(std::u16string(44, u'\0')).Bytes(c.bytes).End();
    memory_ref box = Unpack(items, 0x30000, &identifier);
    EXPECT_EQ(Of(box).border, c.border);
    lmEmbedDispose(box);
  }
}

TEST_F(EmbedKeysTest, ABitmapAndTheSecondBlockOfPictureKindsReadBackWhole) {
  // A bitmap (kind 5) and kind 20 with a second block: what is written
  // reads back, and no foreign bytes reach message 15.
  const rectangle bounds{0, 0, 3, 9};
  // A table and a bitmap block for a bitmap 3 tall and 9 wide, with bounds given top, left,
  // bottom, right.
  memory_ref table = lmAllocateNewRef(&memory, 4, 2, 0, 1);
  memory_ref source = lmAllocateNewRef(&memory, 1, 0, 0, 1);
  lmInitBitMap(&doc->device, &bounds, 1, table, 0, 0, source);
  UnuseMemory(source);
  {
    MemoryLock lock(source);
    uint8_t* pixels = lock.As<uint8_t>() + kBitmapHeader;
    // Each pixel byte after the header gets i × 7 cut to a byte, so i = 40 gives 280 - 256 = 24: a
    // pattern that a zero-filled read would not match.
    for (int32_t i = kBitmapHeader; i < GetByteSize(source); ++i) {
      pixels[i - kBitmapHeader] = static_cast<uint8_t>(i * 7);
    }
  }
  memory_ref bitmap = lmNewEmbedRef(&memory, LM_EMBED_BITMAP, static_cast<intptr_t>(source), 0, 0, 0, 0, 0);
  memory_ref pict = lmAllocateNewRef(&memory, 1, 12, 0, 1);
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_PICT_FRAME, static_cast<intptr_t>(pict), 0, 0, 0, 0, 0);
  // A second data block of three 16-bit units holding "alt" in UTF-16, six bytes in all.
  memory_ref second = lmAllocateNewRef(&memory, 2, 3, 0, 1);
  {
    MemoryLock lock(second);
    std::memcpy(lock.As<void>(), u"alt", 6);
  }
  {
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->second_data = second;
  }
  Insert(bitmap);
  Insert(embed);
  // The bitmap's block as it stands after insertion. Only the bytes after kBitmapHeader are
  // compared.
  const Bytes written = BlockBytesOf(Of(bitmap).data);
  const Bytes pixels(written.begin() + kBitmapHeader, written.end());
  Bytes bytes = Save(ref);
  Messages().clear();
  lm_ref target = ReadBack(bytes);
  std::vector<memory_ref> objects = Objects(target);
  ASSERT_EQ(objects.size(), 2u);
  lm_embed_rec readBitmap = Of(objects[0]);
  lm_embed_rec back = Of(objects[1]);
  ASSERT_EQ(readBitmap.type & 0xFFFF, static_cast<uint32_t>(LM_EMBED_BITMAP));
  ASSERT_NE(readBitmap.data, 0u);
  Bytes readData = BlockBytesOf(readBitmap.data);
  EXPECT_EQ(Bytes(readData.begin() + kBitmapHeader, readData.end()), pixels);
  ASSERT_NE(back.second_data, 0u);
  EXPECT_EQ(BlockBytesOf(back.second_data), (Bytes{'a', 0, 'l', 0, 't', 0}));
  int own = 0;
  for (const Seen& seen : Messages()) {
    if (seen.message == LM_EMBED_MSG_READ_OWN) {
      EXPECT_EQ(seen.bytes, (Bytes{'o', 'w', 'n'}));
      ++own;
    }
  }
  // Two objects give two LM_EMBED_MSG_READ_OWN messages, each with only "own", so neither the
  // pixels nor the second block reach the callback as its own bytes.
  EXPECT_EQ(own, 2);
  DisposeMemory(source);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
