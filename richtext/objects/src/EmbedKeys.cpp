// Embedded objects in the keyed format: key 298 (one image record) and key
// 20 (one embed record), their writers and the reader that re-links the
// styles and frames holding the saved object's number.
//
// Key 298, one image record:
//
//   ITEM  WIDTH  CONTENT
//   1-2   16     source length n1, label length n2 (characters)
//   3-4   str    the source and the label (UTF-16 with its mark), each only when its length is not 0
//   5-6   16     width, height
//   7     32     picture kind
//   8     16     spare
//   9-10  32     the two values
//   11    str    picture kind 8: the PICT bytes; kind 9: the metafile's bits
//
// Key 20, one embed record: the identifier (the number the styles hold, -1
// for an alternate continuing the record before), version 6, type, width,
// height, descent, extra value, modifier, user value, the data and second
// data fields as presence marks (32-bit each); four extras and a spare
// (16-bit); the kind area (88 bytes of text); border, border pen and
// background (32-bit); then the kind part (see PackKindPart) when the data
// mark is not 0, and the callback's bytes of message 14 when it added any.
// Key-298 records come first: their order numbers the images (from 1) that
// image objects name.
//
// Older files: before 0x1000C no version (read as 1); before 0x20000 no
// second data mark; before 0x30001 an old border description of 16 bytes in
// place of the three border words. The picture part carries fewer values
// for records of versions 2 to 4.
// Written by lmSaveAllEmbedRefs and lmSaveEmbedRef, read by
// lmEmbedReadHandler; tested in EmbedKeysTest.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EmbedInt.h"
#include "PackerInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimDrawing.h"

namespace npoveq::richtext::objects {

namespace {

// Saves and restores embedded objects through the document's keyed-record writer and reader.
// lmSaveAllEmbedRefs first packs each distinct image used by a live style's object as a key-298
// record, then each distinct object named by a live style as a key-20 record followed by its
// alternates. lmEmbedReadHandler unpacks either key as the reader meets it. Images read are
// appended to doc->embed_ref, which later image objects index by position. Each object read is
// handed to the styles and frames still holding the number it was saved under, and they are marked
// relinked so no later record can take them. ReleaseUnresolvedEmbeds then strips styles and frames
// that never got a record and frees images no object used.
constexpr uint32_t kUnicodeText = 0x4000;
// Bit of attributes2 that must be set before long_list is walked as frame refs, both in Relink and
// in ReleaseUnresolvedEmbeds.
constexpr uint32_t kFramesPresent = 0x10000000;
// Frame flag set when Relink gives a frame its new record; it keeps a later record with the same
// number from taking the frame, and tells ReleaseUnresolvedEmbeds to keep the frame's object.
constexpr uint32_t kFrameRelinked = 0x4000;
// kind_area as packed: two bytes per word.
constexpr int32_t kKindAreaBytes = 2 * LM_EMBED_KIND_AREA_WORDS;
// Capacities in units, terminator included, so a read keeps at most 127 source units and 63 label
// units.
constexpr int32_t kSourceUnits = 128;
constexpr int32_t kLabelUnits = 64;
constexpr int32_t kOldBorderBytes = 16;
// Growth step, in entries, of both image lists (the one built on save and the one built on read).
constexpr int32_t kImageListChunk = 32;
// Identifier written for every record after the first in a chain; the reader chains such a record
// onto the one before instead of relinking styles.
constexpr int32_t kAlternate = -1;

/// True when a number item comes next (not a byte string, not the end).
bool NextIsNumber(const packer_rec* packer) {
  // A nonzero count of pending repeats counts as a number still to come, whatever the position
  // holds.
  if (packer->pending_repeats > 0) {
    return true;
  }
  // Otherwise bytes must remain and the next item must be neither a byte string nor the end mark.
  return packer->bytes_left > 0 && !NextIsBytes(packer) && packer->position[0] != LM_PACK_END;
}

bool UnicodeDoc(const lorim_rec* doc) { return (doc->attributes2 & kUnicodeText) != 0; }

lmm_globals* MemoryOf(lorim_rec* doc) { return DocumentGlobals(doc)->mem_globals; }

/// Reads the next byte string whole (empty when the next item is none).
std::vector<uint8_t> UnpackRaw(packer_rec* packer) {
  int32_t length = 0;
  lmGetUnpackedPtr(packer, &length);
  // The length is taken before the item kind is checked; a negative length gives an empty vector,
  // and only a byte-string item is copied into it.
  std::vector<uint8_t> raw(static_cast<size_t>(std::max(length, 0)));
  if (!NextIsBytes(packer)) {
    return raw;
  }
  lmUnpackPtrBytes(packer, raw.data(), length);
  return raw;
}

/// Reads a text item into at most capacity - 1 units and a terminator; the
/// rest of the item is consumed and dropped.
void UnpackText(lorim_rec* doc, packer_rec* packer, uint16_t* out, int32_t capacity) {
  std::vector<uint8_t> raw = UnpackRaw(packer);
  std::vector<uint16_t> units;
  // This system marks its 16-bit text; older files say so in the document.
  const bool marked =
      raw.size() >= 2 && ((raw[0] == 0xFE && raw[1] == 0xFF) || (raw[0] == 0xFF && raw[1] == 0xFE));
  if (marked || UnicodeDoc(doc)) {
    // One spare unit beyond raw.size() / 2; pairs are built low byte first and an odd trailing
    // byte is dropped, so 7 bytes give 3 units.
    units.resize(raw.size() / 2 + 1);
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      units[i / 2] = static_cast<uint16_t>(raw[i] | (raw[i + 1] << 8));
    }
    // lmUnicodeToUnicode works on the raw.size() / 2 units in place, and its result decides how
    // many units are kept.
    units.resize(
        static_cast<size_t>(lmUnicodeToUnicode(units.data(), static_cast<int32_t>(raw.size() / 2), 0)));
  } else if (!raw.empty()) {
    // Unmarked text in a non-Unicode document is widened one unit per byte by lmBytesToUnicode; an
    // empty item leaves no units.
    units.resize(raw.size());
    lmBytesToUnicode(raw.data(), units.data(), nullptr, static_cast<int32_t>(raw.size()));
  }
  // The whole output is zeroed first and at most capacity - 1 units are copied, so it always ends
  // in 0: 200 units into a capacity of 128 keep 127 and out[127] stays 0.
  std::fill_n(out, capacity, 0);
  std::copy_n(units.begin(), std::min<size_t>(units.size(), static_cast<size_t>(capacity - 1)), out);
}

void PackPicturePart(packer_rec* packer, const lm_embed_rec& embed) {
  // Fields go out in the order UnpackPicturePart reads them for versions above 4; source values
  // and extents are cut to 16 bits.
  const lm_picture_desc desc = PictureDesc(embed);
  PackShort(packer, desc.values[0]);
  PackShort(packer, desc.values[1]);
  PackLong(packer, desc.v_scale);
  PackLong(packer, desc.h_scale);
  lmPackRect(packer, &desc.frame);
  PackLong(packer, desc.mapping_mode);
  for (int32_t value : desc.source_values) {
    PackShort(packer, static_cast<int16_t>(value));
  }
  PackShort(packer, static_cast<int16_t>(desc.h_extent));
  PackShort(packer, static_cast<int16_t>(desc.v_extent));
}

void UnpackPicturePart(packer_rec* packer, lm_embed_rec* embed, int32_t version) {
  // Fields this record's version did not carry keep whatever PictureDesc already holds, except the
  // frame, which versions up to 2 clear.
  lm_picture_desc desc = PictureDesc(*embed);
  if (version > 2) {
    desc.values[0] = UnpackShort(packer);
    desc.values[1] = UnpackShort(packer);
    desc.v_scale = lmUnpackNum(packer);
    desc.h_scale = lmUnpackNum(packer);
    lmUnpackRect(packer, &desc.frame);
  } else {
    desc.frame = rectangle{};
  }
  if (version > 3) {
    desc.mapping_mode = lmUnpackNum(packer);
    for (int32_t& value : desc.source_values) {
      value = UnpackShort(packer);
    }
  }
  if (version > 4) {
    desc.h_extent = UnpackShort(packer);
    desc.v_extent = UnpackShort(packer);
  }
  // An empty frame becomes one at the origin built from the record's height and width; a non-empty
  // frame from version 5 or lower is moved so its left and top become 0, e.g. left 10, top 20,
  // right 110, bottom 70 becomes 0, 0, 100, 50.
  if (lmEmptyRect(&desc.frame)) {
    desc.frame = rectangle{0, 0, embed->height, embed->width};
  } else if (version <= 5) {
    lmOffsetRect(&desc.frame, -desc.frame.left, -desc.frame.top);
  }
  SetPictureDesc(embed, desc);
}

/// A block of the record size holding the next byte string, or 0 for an
/// empty one.
memory_ref UnpackBlock(lmm_globals* memory, packer_rec* packer, int16_t recordSize) {
  std::vector<uint8_t> raw = UnpackRaw(packer);
  if (raw.empty()) {
    return 0;
  }
  // Rounds up to whole records: 5 bytes with a record size of 2 give 3 records; only the 5 bytes
  // read are copied in.
  auto records = static_cast<int32_t>((raw.size() + static_cast<size_t>(recordSize) - 1) / recordSize);
  memory_ref block = lmAllocateNewRef(memory, recordSize, records, 0, 1);
  MemoryLock lock(block);
  std::memcpy(lock.As<void>(), raw.data(), raw.size());
  return block;
}

int16_t DataRecordSize(int32_t kind) {
  // Text kinds hold 16-bit units, so their blocks use 2-byte records; every other block kind uses
  // single bytes.
  return (kind == LM_EMBED_TEXT || kind == LM_EMBED_CALLBACK_TEXT || kind == LM_EMBED_TEXT_28 ||
          kind == LM_EMBED_TEXT_29)
             ? 2
             : 1;
}

bool IsBlockKind(int32_t kind) {
  return kind == LM_EMBED_TEXT || kind == LM_EMBED_DATA || kind == LM_EMBED_CALLBACK_TEXT ||
         kind == LM_EMBED_TEXT_28 || kind == LM_EMBED_TEXT_29 || kind == LM_EMBED_BLOCK;
}

bool IsPictureBlockKind(int32_t kind) {
  return kind >= LM_EMBED_META_PLACEHOLDER && kind <= LM_EMBED_PICT_FRAME;
}

/// Kinds whose data field is a number rather than something the record owns.
bool DataIsNumber(int32_t kind) { return kind == 10 || kind == 21 || kind == 22 || IsValueKind(kind); }

int32_t KindAreaLong(const lm_embed_rec& embed, int32_t at) {
  int32_t value;
  // memcpy reads the 32-bit value at byte offset at without any alignment requirement on
  // kind_area.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(embed.kind_area) + at, sizeof value);
  return value;
}

void SetKindAreaLong(lm_embed_rec* embed, int32_t at, int32_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(embed->kind_area) + at, &value, sizeof value);
}

/// The number of the image record among the list's entries (from 1), 0
/// when it is not there.
int32_t ImageNumber(memory_ref list, uint32_t image) {
  if (!list || !image) {
    return 0;
  }
  // Linear search; the first matching entry wins, and positions are returned plus one so that 0
  // can mean absent.
  int32_t count = GetMemorySize(list);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t entry;
    GetMemoryRecord(list, i, &entry);
    if (entry == image) {
      return i + 1;
    }
  }
  return 0;
}

/// The metafile's bits as one byte string (empty when it yields none), so
/// that what follows is never taken for them.
void PackMetafileBits(packer_rec* packer, uint32_t id) {
  HMETAFILE metafile = MetafileOf(id);
  // A call with a null buffer gives the size needed; a second call fills the buffer, and no
  // metafile gives size 0.
  UINT size = metafile ? GetMetaFileBitsEx(metafile, 0, nullptr) : 0;
  std::vector<uint8_t> bits(size);
  if (size) {
    GetMetaFileBitsEx(metafile, size, bits.data());
  }
  lmPackBytes(packer, bits.data(), static_cast<int32_t>(bits.size()));
}

void PackKindPart(packer_rec* packer, memory_ref images, const lm_embed_rec& embed) {
  // Writes the kind-dependent tail; lmPackEmbedRef calls it only when the data field is nonzero,
  // and each case matches the case of the same kind in UnpackKindPart.
  const int32_t kind = KindOf(embed);
  switch (kind) {
    case LM_EMBED_BITMAP:
      PackPicturePart(packer, embed);
      lmPackBitMap(packer, embed.data);
      return;
    case LM_EMBED_POLYGON:
      lmPackPoly(packer, embed.data);
      return;
    case LM_EMBED_NUMBER:
      PackLong(packer, static_cast<int32_t>(embed.data));
      return;
    case LM_EMBED_PICT:
      PackPicturePart(packer, embed);
      lmPackMemoryRef(packer, embed.data);
      return;
    case LM_EMBED_METAFILE: {
      PackPicturePart(packer, embed);
      PackMetafileBits(packer, embed.data);
      return;
    }
    case 21:
    case 22:
      PackPicturePart(packer, embed);
      return;
    case LM_EMBED_VALUE:
    case LM_EMBED_VALUE + 1:
      // Value kinds keep a 32-bit value at byte 0 of kind_area plus words 2 and 3.
      PackLong(packer, KindAreaLong(embed, 0));
      PackShort(packer, static_cast<int16_t>(embed.kind_area[2]));
      PackShort(packer, static_cast<int16_t>(embed.kind_area[3]));
      return;
    case LM_EMBED_IMAGE:
      // Image objects write the image's position in the save's list, not its ref; without a list
      // the number is 0, which the reader treats as no picture.
      PackLong(packer, ImageNumber(images, embed.data));
      return;
    case LM_EMBED_NUMBERS:
      // Words 0 to 3 of kind_area, then the 32-bit value at byte 8.
      for (int i = 0; i < 4; ++i) {
        PackShort(packer, static_cast<int16_t>(embed.kind_area[i]));
      }
      PackLong(packer, KindAreaLong(embed, 8));
      return;
    default:
      break;
  }
  if (IsPictureBlockKind(kind)) {
    PackPicturePart(packer, embed);
  }
  if (IsPictureBlockKind(kind) || IsBlockKind(kind)) {
    lmPackMemoryRef(packer, embed.data);
    // The second block is written only when present; the reader learns this from the second data
    // mark lmPackEmbedRef wrote earlier.
    if (embed.second_data) {
      lmPackMemoryRef(packer, embed.second_data);
    }
  }
}

void UnpackKindPart(lorim_rec* doc, packer_rec* packer, lm_embed_rec* embed, int32_t version, bool second) {
  // second is whether the record's second data mark was nonzero; version is the record's own,
  // which decides how much of the picture part to read.
  lmm_globals* memory = MemoryOf(doc);
  const int32_t kind = KindOf(*embed);
  switch (kind) {
    case LM_EMBED_BITMAP:
      UnpackPicturePart(packer, embed, version);
      // Read whole, so that the bitmap never reaches the callback as its bytes.
      if (NextIsNumber(packer)) {
        embed->data = lmUnpackBitMap(packer);
      }
      return;
    case LM_EMBED_POLYGON:
      embed->data = lmUnpackPoly(packer);
      return;
    case LM_EMBED_NUMBER:
      embed->data = static_cast<uint32_t>(lmUnpackNum(packer));
      return;
    case LM_EMBED_PICT:
      UnpackPicturePart(packer, embed, version);
      // PICT bytes go into 1-byte records; an empty string leaves data 0.
      embed->data = UnpackBlock(memory, packer, 1);
      return;
    case LM_EMBED_METAFILE: {
      UnpackPicturePart(packer, embed, version);
      std::vector<uint8_t> bits = UnpackRaw(packer);
      // An empty string leaves data 0; otherwise a metafile is made from the bits and its id kept.
      embed->data =
          bits.empty() ? 0 : MetafileId(SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data()));
      return;
    }
    case 21:
    case 22:
      UnpackPicturePart(packer, embed, version);
      return;
    case LM_EMBED_VALUE:
    case LM_EMBED_VALUE + 1:
      SetKindAreaLong(embed, 0, lmUnpackNum(packer));
      embed->kind_area[2] = UnpackUShort(packer);
      embed->kind_area[3] = UnpackUShort(packer);
      return;
    case LM_EMBED_IMAGE: {
      int32_t number = lmUnpackNum(packer);
      memory_ref images = doc->embed_ref;
      // A number beyond the list leaves the object without a picture.
      if (images && number > 0 && number <= GetMemorySize(images)) {
        // Each image object read takes one use on the image record; ReleaseUnresolvedEmbeds frees
        // images whose count is still 0.
        uint32_t image;
        GetMemoryRecord(images, number - 1, &image);
        MemoryLock lock(image);
        ++lock.As<lm_image_rec>()->use_count;
        embed->data = image;
      }
      return;
    }
    case LM_EMBED_NUMBERS:
      for (int i = 0; i < 4; ++i) {
        embed->kind_area[i] = UnpackUShort(packer);
      }
      SetKindAreaLong(embed, 8, lmUnpackNum(packer));
      return;
    default:
      break;
  }
  if (IsPictureBlockKind(kind)) {
    UnpackPicturePart(packer, embed, version);
  }
  if (IsPictureBlockKind(kind) || IsBlockKind(kind)) {
    // 2-byte records for text kinds and 1-byte for the rest; the second block always uses 2-byte
    // records.
    embed->data = UnpackBlock(memory, packer, DataRecordSize(kind));
    if (second) {
      embed->second_data = UnpackBlock(memory, packer, 2);
    }
  }
}

/// The border of a file older than 0x30001: placement, line kind, width
/// and colour in 16 bytes, low byte first.
void ConvertOldBorder(const std::vector<uint8_t>& raw, lm_embed_rec* embed) {
  if (raw.size() < static_cast<size_t>(kOldBorderBytes)) {
    return;
  }
  // 16-bit word, low byte first, at byte offset at.
  auto word = [&](size_t at) { return static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8)); };
  const uint16_t placement = word(0);
  const uint16_t line = word(2);
  uint32_t width = word(4);
  // Placement 0 means no border: border and border pen keep the values the new record started
  // with.
  if (placement == 0) {
    return;
  }
  // Bytes 6 and 7 are not read; the colour is set for every nonzero placement, even one that ends
  // with border 0.
  lm_color colour{word(8), word(10), word(12), word(14)};
  embed->border_pen = static_cast<uint32_t>(lmRGBToLong(&colour));
  width = std::clamp<uint32_t>(width, 1, 7);
  if (line == 1) {
    width += 0x40;
  } else if (line == 4) {
    width += 0x20;
  } else if (line == 2 || line == 3) {
    width += 0x10;
  }
  switch (placement) {
    case 1:
      embed->border = width * 0x01010101u;
      break;
    case 2:
      embed->border = width << 16;
      break;
    case 3:
      embed->border = width << 24;
      break;
    case 4:
      embed->border = width;
      break;
    case 5:
      embed->border = width << 8;
      break;
    default:
      embed->border = 0;
      break;
  }
}

/// The image list a read builds up: one entry per key 298, in file order.
memory_ref ImageList(lorim_rec* doc) {
  if (!doc->embed_ref) {
    // Made on the first image record of a read, with 4-byte entries growing 32 at a time.
    doc->embed_ref = lmAllocateNewRef(MemoryOf(doc), sizeof(uint32_t), 0, kImageListChunk, 0);
  }
  return doc->embed_ref;
}

void ReadImageRecord(lorim_rec* doc, packer_rec* packer) {
  lmm_globals* memory = MemoryOf(doc);
  // The two lengths only say whether each text is present; the texts read are cut to their
  // capacities.
  const int32_t sourceLength = lmUnpackNum(packer);
  const int32_t labelLength = lmUnpackNum(packer);
  lm_image_rec image{};
  if (sourceLength > 0) {
    UnpackText(doc, packer, image.source, kSourceUnits);
  }
  if (labelLength > 0) {
    UnpackText(doc, packer, image.label, kLabelUnits);
  }
  image.width = UnpackShort(packer);
  image.height = UnpackShort(packer);
  image.picture_kind = static_cast<uint32_t>(lmUnpackNum(packer));
  image.spare = UnpackShort(packer);
  image.values[0] = lmUnpackNum(packer);
  image.values[1] = lmUnpackNum(packer);
  // The full picture_kind is stored; only its masked kind chooses the picture bytes, and other
  // kinds read none and leave picture 0.
  const int32_t pictureKind = static_cast<int32_t>(image.picture_kind & kKindMask);
  if (pictureKind == LM_EMBED_PICT) {
    image.picture = UnpackBlock(memory, packer, 1);
  } else if (pictureKind == LM_EMBED_METAFILE) {
    std::vector<uint8_t> bits = UnpackRaw(packer);
    image.picture =
        bits.empty() ? 0 : MetafileId(SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data()));
  }
  memory_ref list = ImageList(doc);
  // The image record is allocated under a fresh id from lmUniqueMemoryID, and the id that was
  // current is restored so the rest of the read allocates under it.
  const int32_t savedId = memory->current_id;
  lmUniqueMemoryID(memory);
  memory_ref record = lmAllocateNewRef(memory, sizeof(lm_image_rec), 1, 0, 1);
  memory->current_id = savedId;
  *static_cast<lm_image_rec*>(UseMemory(record)) = image;
  UnuseMemory(record);
  *static_cast<uint32_t*>(AppendMemory(list, 1, 0)) = record;
  UnuseMemory(list);
}

void PackImageRecord(packer_rec* packer, memory_ref ref) {
  lm_image_rec image;
  GetMemoryRecord(ref, 0, &image);
  auto length = [](const uint16_t* text, int32_t units) {
    int32_t n = 0;
    // Length runs to the first 0 or the capacity, so a full text without terminator still gives at
    // most 128 or 64.
    while (n < units && text[n]) {
      ++n;
    }
    return n;
  };
  const int32_t source = length(image.source, kSourceUnits);
  const int32_t label = length(image.label, kLabelUnits);
  PackShort(packer, static_cast<int16_t>(source));
  PackShort(packer, static_cast<int16_t>(label));
  lmPackUnicodeBytes(packer, image.source, 2 * source, 0);
  lmPackUnicodeBytes(packer, image.label, 2 * label, 0);
  PackShort(packer, image.width);
  PackShort(packer, image.height);
  PackLong(packer, static_cast<int32_t>(image.picture_kind));
  PackShort(packer, image.spare);
  PackLong(packer, image.values[0]);
  PackLong(packer, image.values[1]);
  const int32_t kind = static_cast<int32_t>(image.picture_kind & kKindMask);
  // PICT bytes are written whatever the picture holds; a metafile kind with no picture writes no
  // string at all.
  if (kind == LM_EMBED_PICT) {
    lmPackMemoryRef(packer, image.picture);
  } else if (kind == LM_EMBED_METAFILE && image.picture) {
    PackMetafileBits(packer, image.picture);
  }
}

/// Writes the packed data in the packer's block as one key record.
int16_t WritePacked(lorim_rec* doc, int16_t key, int32_t element, memory_ref data, lm_io_proc headerProc,
                    lm_io_proc dataProc, intptr_t file, int32_t* position) {
  // The block stays locked for the write; the result is lmWriteKeyData's, 0 for success as
  // WriteChain reads it.
  MemoryLock lock(data);
  return lmWriteKeyData(doc->self, key, lock.As<void>(), GetByteSize(data), element, headerProc, dataProc,
                        position, file);
}

/// Packs one embed record (identifier 0: its own number), the callback's
/// bytes when given, and finishes the data.
void PackOne(packer_rec* packer, memory_ref data, memory_ref images, memory_ref embed, int32_t identifier,
             memory_ref callbackBytes) {
  // The shared data block is emptied before each record, so one block serves every record of a
  // save.
  SetMemorySize(data, 0);
  lmSetupPacker(packer, data, 0);
  lmPackEmbedRef(packer, images, embed, identifier);
  // Empty callback bytes add no item, and the reader's trailing UnpackRaw then finds none.
  if (callbackBytes && GetByteSize(callbackBytes) > 0) {
    lmPackMemoryRef(packer, callbackBytes);
  }
  lmFinishPack(packer);
}

/// Writes the record and its alternates; the first nonzero write result.
int16_t WriteChain(lorim_rec* doc, memory_ref data, memory_ref images, memory_ref embed, int32_t identifier,
                   int32_t element, memory_ref callbackBytes, style_info* style, lm_io_proc headerProc,
                   lm_io_proc dataProc, intptr_t file, int32_t* position) {
  // The first record goes out under identifier (0: its own number) and each alternate under -1.
  // The callback is asked for bytes only when both a byte block and a style are given, so
  // lmSaveEmbedRef writes none.
  memory_ref current = embed;
  int32_t id = identifier;
  while (current) {
    if (callbackBytes && style) {
      SetMemorySize(callbackBytes, 0);
      MemoryLock lock(current);
      CallStyleEmbed(doc, style, lock.As<lm_embed_rec>(), LM_EMBED_MSG_WRITE,
                     static_cast<intptr_t>(callbackBytes), 0);
    }
    packer_rec packer;
    PackOne(&packer, data, images, current, id, callbackBytes);
    if (int16_t result =
            WritePacked(doc, LM_EMBED_KEY, element, data, headerProc, dataProc, file, position)) {
      return result;
    }
    lm_embed_rec record;
    // The alternate is read after writing, from a copy of the record, so a callback that changes
    // the record is seen.
    GetMemoryRecord(current, 0, &record);
    current = record.alternate;
    id = kAlternate;
  }
  return 0;
}

/// The procedures an embed style gets when a read re-links it.
void RelinkStyle(lorim_rec* doc, style_info* style, memory_ref embed, const lm_embed_rec& record,
                 lm_embed_callback callback) {
  if (EmbedReferenceValue(*style) == 128 || EmbedReferenceValue(*style) == 129) {
    style->ascent = 0;
    style->descent = 0;
  }
  // The style now holds the record itself; kClassRelinked keeps Relink from taking it again and
  // ReleaseUnresolvedEmbeds from stripping it.
  style->embed_ref = embed;
  style->class_bits |= kClassRelinked;
  lm_proc* slot = style->procs.slot;
  slot[LM_STYLE_SETUP_INSERT] = StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedStripProc);
  const int32_t kind = KindOf(record);
  // Set-range styles, the two text kinds and styles not grouped by 1 keep the document default's
  // char-info procedure; all others get EmbedCharInfoProc.
  const bool plainInfo = (style->class_bits & kClassSetRange) || kind == LM_EMBED_TEXT ||
                         kind == LM_EMBED_CALLBACK_TEXT || GroupingOf(*style) != 1;
  slot[LM_STYLE_CHAR_INFO] = plainInfo ? DocumentGlobals(doc)->default_style.procs.slot[LM_STYLE_CHAR_INFO]
                                       : StyleSlot<LM_STYLE_CHAR_INFO>(EmbedCharInfoProc);
  slot[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(lmEmbedStyleInit);
  slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(EmbedMeasureProc);
  slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(EmbedDrawProc);
  slot[LM_STYLE_DUP] = StyleSlot<LM_STYLE_DUP>(EmbedDupProc);
  slot[LM_STYLE_DELETE] = StyleSlot<LM_STYLE_DELETE>(EmbedDeleteProc);
  slot[LM_STYLE_TRACK_CTL] = StyleSlot<LM_STYLE_TRACK_CTL>(EmbedTrackProc);
  SetEmbedCallback(style, callback);
}

lm_embed_callback ReadCallback(lorim_rec* doc) {
  // The callback set by lmInitEmbedProcs, or lmDefaultEmbedCallback when none was set.
  auto callback = reinterpret_cast<lm_embed_callback>(DocumentGlobals(doc)->embed_callback);
  return callback ? callback : lmDefaultEmbedCallback;
}

/// Gives the new record to every style and frame still holding the old
/// number.
void Relink(lorim_rec* doc, memory_ref embed, int32_t identifier) {
  lm_embed_callback callback = ReadCallback(doc);
  // Styles store the saved object's number in embed_ref until a record with that number arrives.
  const int32_t styles = GetMemorySize(doc->style_list);
  int32_t relinked = 0;
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    // Skips deleted styles (use_count -1), styles naming another number, and styles already
    // relinked by an earlier record with the same number.
    if (style.use_count == -1 || style.embed_ref != static_cast<memory_ref>(identifier) ||
        (style.class_bits & kClassRelinked)) {
      continue;
    }
    lm_embed_rec record;
    {
      MemoryLock lock(embed);
      lm_embed_rec* live = lock.As<lm_embed_rec>();
      // Each style takes one use on the record; the copy made after the increment is only read for
      // its kind.
      ++live->use_count;
      record = *live;
    }
    RelinkStyle(doc, &style, embed, record, callback);
    // The style is stored before the callback runs; the callback gets a pointer to the local copy
    // and the number of styles relinked before this one, 0 for the first.
    StoreRecord(doc->style_list, i, style);
    MemoryLock lock(embed);
    CallEmbed(doc, callback, lock.As<lm_embed_rec>(), &style, EmbedCallbackValue(style), LM_EMBED_MSG_READ,
              relinked, reinterpret_cast<intptr_t>(&style));
    ++relinked;
  }
  if (!(doc->attributes2 & kFramesPresent)) {
    return;
  }
  const int32_t frames = GetMemorySize(doc->long_list);
  for (int32_t n = 0; n < frames; ++n) {
    memory_ref frameRef;
    GetMemoryRecord(doc->long_list, n, &frameRef);
    if (!frameRef) {
      continue;
    }
    MemoryLock lock(frameRef);
    frame_rec* frame = lock.As<frame_rec>();
    // A frame with the old number that is not yet relinked takes the record and one use on it.
    if (frame->embed == static_cast<memory_ref>(identifier) && !(frame->flags & kFrameRelinked)) {
      frame->embed = embed;
      frame->flags |= kFrameRelinked;
      MemoryLock embedLock(embed);
      ++embedLock.As<lm_embed_rec>()->use_count;
    }
  }
}

}  // namespace

void ReleaseUnresolvedEmbeds(lorim_rec* doc) {
  // Run after the last record of a read: a style whose number matched no record loses its embed
  // fields and falls back to the default style's procedures.
  const int32_t styles = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count == -1 || !style.embed_ref || (style.class_bits & kClassRelinked)) {
      continue;
    }
    // The object this style names never arrived: it keeps none.
    ClearEmbedFields(&style);
    style.procs = DocumentGlobals(doc)->default_style.procs;
    StoreRecord(doc->style_list, i, style);
  }
  // Without frames the list holds the exclusions' plain values.
  const bool framesPresent = (doc->attributes2 & kFramesPresent) && doc->long_list;
  const int32_t frames = framesPresent ? GetMemorySize(doc->long_list) : 0;
  for (int32_t n = 0; n < frames; ++n) {
    memory_ref frameRef;
    GetMemoryRecord(doc->long_list, n, &frameRef);
    if (!frameRef) {
      continue;
    }
    MemoryLock lock(frameRef);
    frame_rec* frame = lock.As<frame_rec>();
    // Frames holding a number no record claimed are cleared.
    if (frame->embed && !(frame->flags & kFrameRelinked)) {
      frame->embed = 0;
    }
  }
  // Images with uses stay with their objects; only the list is disposed, and embed_ref cleared so
  // a later read starts a new list.
  if (memory_ref images = doc->embed_ref) {
    const int32_t count = GetMemorySize(images);
    for (int32_t i = 0; i < count; ++i) {
      uint32_t image;
      GetMemoryRecord(images, i, &image);
      lm_image_rec record;
      GetMemoryRecord(image, 0, &record);
      if (record.use_count == 0) {
        // Read but shown by no object: nothing else frees it.
        lm_embed_rec holder{};
        holder.type = LM_EMBED_IMAGE;
        holder.data = image;
        {
          MemoryLock lock(image);
          lock.As<lm_image_rec>()->use_count = 1;
        }
        FreeEmbedData(&holder);
      }
    }
    DisposeMemory(images);
    doc->embed_ref = 0;
  }
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmInitEmbedProcs(lm_globals* globals, lm_embed_callback read_callback, lm_embed_notify_proc notify) {
  // Both keys go to one handler, which tells them apart by key.
  lmSetHandler(globals, LM_EMBED_KEY, lmEmbedReadHandler, nullptr, nullptr, nullptr);
  lmSetHandler(globals, LM_EMBED_DOC_KEY, lmEmbedReadHandler, nullptr, nullptr, nullptr);
  // Kept as generic procedures; ReadCallback and lmEmbedReadHandler cast them back.
  globals->embed_callback = reinterpret_cast<lm_proc>(read_callback);
  globals->embed_proc2 = reinterpret_cast<lm_proc>(notify);
}

void lmPackEmbedRef(packer_rec* packer, memory_ref images, memory_ref embed, int32_t identifier) {
  lm_embed_rec record;
  GetMemoryRecord(embed, 0, &record);
  // Identifier 0 writes the ref's own number, which is what the styles hold at save time and what
  // Relink later matches.
  PackLong(packer, identifier ? identifier : static_cast<int32_t>(embed));
  PackLong(packer, LM_EMBED_VERSION);
  PackLong(packer, static_cast<int32_t>(record.type));
  PackLong(packer, record.width);
  PackLong(packer, record.height);
  PackLong(packer, record.descent);
  PackLong(packer, record.extra_value);
  PackLong(packer, record.modifier);
  PackLong(packer, record.user_value);
  // Both data fields are written as plain numbers: the reader takes them as presence marks, and
  // number kinds keep the first one as their value.
  PackLong(packer, static_cast<int32_t>(record.data));
  PackLong(packer, static_cast<int32_t>(record.second_data));
  PackShort(packer, record.top_extra);
  PackShort(packer, record.bottom_extra);
  PackShort(packer, record.left_extra);
  PackShort(packer, record.right_extra);
  PackShort(packer, static_cast<int16_t>(record.spare));
  lmPackUnicodeBytes(packer, record.kind_area, kKindAreaBytes, 0);
  PackLong(packer, static_cast<int32_t>(record.border));
  PackLong(packer, static_cast<int32_t>(record.border_pen));
  PackLong(packer, static_cast<int32_t>(record.background));
  // With no data the kind part is left out, matching the reader, which skips it when the data mark
  // is 0.
  if (record.data) {
    PackKindPart(packer, images, record);
  }
}

int16_t lmSaveEmbedRef(lm_ref ref, memory_ref embed, int32_t element, lm_io_proc write_proc,
                       lm_io_proc second_proc, intptr_t file, int32_t* position) {
  // Writes one object and its alternates with no image list, so image objects write number 0, and
  // with no callback bytes; the data block is freed on return.
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  OwnedBlock data(lmAllocateNewRef(MemoryOf(doc), 1, 0, 256, 0));
  return WriteChain(doc, data.get(), 0, embed, 0, element, 0, nullptr, write_proc,
                    second_proc ? second_proc : write_proc, file, position);
}

int16_t lmSaveAllEmbedRefs(lm_ref ref, lm_io_proc write_proc, lm_io_proc second_proc, intptr_t file,
                           int32_t* position) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  lmm_globals* memory = MemoryOf(doc);
  lm_io_proc dataProc = second_proc ? second_proc : write_proc;
  OwnedBlock data(lmAllocateNewRef(memory, 1, 0, 256, 0));
  OwnedBlock callbackBytes(lmAllocateNewRef(memory, 1, 0, 64, 0));
  OwnedBlock images(lmAllocateNewRef(memory, sizeof(uint32_t), 0, kImageListChunk, 0));
  int16_t result = 0;
  const int32_t styles = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count == -1 || !style.embed_ref) {
      continue;
    }
    lm_embed_rec record;
    GetMemoryRecord(style.embed_ref, 0, &record);
    memory_ref image = ImageOf(record);
    // No image, or an image already listed, writes nothing more.
    if (!image || ImageNumber(images.get(), image)) {
      continue;
    }
    *static_cast<uint32_t*>(AppendMemory(images.get(), 1, 0)) = image;
    UnuseMemory(images.get());
    // An image not yet loaded is asked to load through the style's callback before its bytes are
    // packed.
    if (IsUnloadedImage(record)) {
      MemoryLock embedLock(style.embed_ref);
      CallStyleEmbed(doc, &style, embedLock.As<lm_embed_rec>(), LM_EMBED_MSG_LOAD_IMAGE,
                     static_cast<intptr_t>(image), 0);
    }
    SetMemorySize(data.get(), 0);
    packer_rec packer;
    lmSetupPacker(&packer, data.get(), 0);
    PackImageRecord(&packer, image);
    lmFinishPack(&packer);
    // One failed image record does not keep the others from the file.
    result = WritePacked(doc, LM_EMBED_DOC_KEY, 0, data.get(), write_proc, dataProc, file, position);
  }
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count == -1 || !style.embed_ref) {
      continue;
    }
    bool named = false;
    // A style whose record an earlier live style already named is skipped, so a shared record and
    // its chain go out once.
    for (int32_t j = 0; j < i && !named; ++j) {
      style_info earlier;
      GetMemoryRecord(doc->style_list, j, &earlier);
      named = earlier.use_count != -1 && earlier.embed_ref == style.embed_ref;
    }
    if (named) {
      continue;
    }
    result = WriteChain(doc, data.get(), images.get(), style.embed_ref, 0, 0, callbackBytes.get(), &style,
                        write_proc, dataProc, file, position);
    // The first failing chain ends the save with its result.
    if (result) {
      return result;
    }
  }
  return result;
}

memory_ref lmUnpackEmbedRef(lorim_rec* doc, packer_rec* packer, int32_t* identifier) {
  lmm_globals* memory = MemoryOf(doc);
  const int32_t savedId = memory->current_id;
  // RestoreId puts the current id back on every exit, a raised failure included.
  struct RestoreId {
    lmm_globals* memory;
    int32_t id;
    ~RestoreId() { memory->current_id = id; }
  } restore{memory, savedId};
  *identifier = lmUnpackNum(packer);
  const int32_t fileVersion = doc->version;
  // Files after 0x1000B carry a record version; older ones read as 1, so their picture part gets
  // no values and an empty frame.
  const int32_t version = fileVersion > 0x1000B ? lmUnpackNum(packer) : 1;
  const auto type = static_cast<uint32_t>(lmUnpackNum(packer));
  // Made as a plain box, so that nothing of the kind's own making is needed.
  memory_ref ref = lmNewEmbedRef(memory, 0, 0, 0, 0, 0, 0, 0);
  lm_embed_rec record;
  GetMemoryRecord(ref, 0, &record);
  record.type = type;
  // The LM_EMBED_KEEP bit starts the record with one use.
  record.use_count = (type & LM_EMBED_KEEP) ? 1 : 0;
  bool second = false;
  Protected(
      memory,
      [&] {
        // Width and height are taken as absolute values, so -40 reads as 40.
        record.width = std::abs(lmUnpackNum(packer));
        record.height = std::abs(lmUnpackNum(packer));
        record.descent = lmUnpackNum(packer);
        record.extra_value = lmUnpackNum(packer);
        record.modifier = lmUnpackNum(packer);
        record.user_value = lmUnpackNum(packer);
        const int32_t dataMark = lmUnpackNum(packer);
        if (fileVersion >= 0x20000) {
          second = lmUnpackNum(packer) != 0;
        }
        record.top_extra = UnpackShort(packer);
        record.bottom_extra = UnpackShort(packer);
        record.left_extra = UnpackShort(packer);
        record.right_extra = UnpackShort(packer);
        record.spare = UnpackShort(packer);
        // One word larger than the kind area, so UnpackText's terminator does not cut the last
        // word; only the area's own words are copied.
        uint16_t area[LM_EMBED_KIND_AREA_WORDS + 1];
        UnpackText(doc, packer, area, LM_EMBED_KIND_AREA_WORDS + 1);
        std::copy_n(area, LM_EMBED_KIND_AREA_WORDS, record.kind_area);
        if (fileVersion >= 0x30001) {
          record.border = static_cast<uint32_t>(lmUnpackNum(packer));
          record.border_pen = static_cast<uint32_t>(lmUnpackNum(packer));
          record.background = static_cast<uint32_t>(lmUnpackNum(packer));
        } else {
          ConvertOldBorder(UnpackRaw(packer), &record);
        }
        const int32_t kind = KindOf(record);
        // Number kinds take the data mark as their value; all others start at 0 and only
        // UnpackKindPart fills them.
        record.data = DataIsNumber(kind) ? static_cast<uint32_t>(dataMark) : 0;
        record.second_data = 0;
        record.alternate = 0;
        if (dataMark) {
          UnpackKindPart(doc, packer, &record, version, second);
        }
        record.version = static_cast<int16_t>(version);
      },
      [&](const EngineFailure& failure) {
        // On failure the data read so far is freed, the ref disposed and the failure raised again
        // to the caller.
        FreeEmbedData(&record);
        DisposeMemory(ref);
        RaiseAgain(memory, failure.info);
      });
  *static_cast<lm_embed_rec*>(UseMemory(ref)) = record;
  UnuseMemory(ref);
  return ref;
}

int32_t lmEmbedReadHandler(void* target, int16_t key, memory_ref data, int32_t*, void* holder, int32_t*) {
  auto* doc = static_cast<lorim_rec*>(target);
  // Every path returns 1; an empty record is passed over.
  if (!data || GetByteSize(data) == 0) {
    return 1;
  }
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  // Unlock runs UnuseMemory on the data on every return after setup.
  struct Unlock {
    memory_ref data;
    ~Unlock() { UnuseMemory(data); }
  } unlock{data};
  if (key == LM_EMBED_DOC_KEY) {
    ReadImageRecord(doc, &packer);
    return 1;
  }
  int32_t identifier = 0;
  memory_ref embed = lmUnpackEmbedRef(doc, &packer, &identifier);
  // The callback's trailing bytes, empty when the writer added none; the callback gets their
  // address and count.
  std::vector<uint8_t> bytes = UnpackRaw(&packer);
  lm_embed_callback callback = ReadCallback(doc);
  {
    MemoryLock lock(embed);
    CallEmbed(doc, callback, lock.As<lm_embed_rec>(), nullptr, 0, LM_EMBED_MSG_READ_OWN,
              reinterpret_cast<intptr_t>(bytes.data()), static_cast<intptr_t>(bytes.size()));
  }
  // holder keeps the ref of the last object read across calls, which is what lets an alternate
  // chain on.
  auto* previous = static_cast<uint32_t*>(holder);
  if (identifier == kAlternate) {
    if (previous && *previous) {
      MemoryLock lock(*previous);
      lock.As<lm_embed_rec>()->alternate = embed;
    } else {
      // An alternate with nothing before it belongs to no object.
      lmEmbedDispose(embed);
      return 1;
    }
  } else {
    Relink(doc, embed, identifier);
  }
  {
    MemoryLock lock(embed);
    // The version read stays in the record through the callbacks above and is only then set to the
    // current one.
    lock.As<lm_embed_rec>()->version = LM_EMBED_VERSION;
  }
  if (auto notify = reinterpret_cast<lm_embed_notify_proc>(DocumentGlobals(doc)->embed_proc2)) {
    notify(doc, embed, 1);
  }
  // The next record, if it is an alternate, chains onto this one.
  if (previous) {
    *previous = embed;
  }
  return 1;
}

}  // extern "C"
