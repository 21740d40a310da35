// Embedded-object records: creation by kind (data, size and descent taken
// from what the kind is made from), disposal through the default
// callback, borders and the alternate text, the process's table of embed
// callbacks, and calling a callback with the record's current style set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

// The corner size put in the modifier's high half of a rounded box that comes without one.
constexpr int16_t kRoundedCorner = 16;
// The side of the square size given to a metafile whose frame is empty.
constexpr int32_t kEmptyMetafileSize = 32;
constexpr int32_t kPictFrameAt = 2;  // a PICT's frame: four big-endian words after its size word
// The header must reach past the frame's eight bytes that follow the size word.
constexpr int32_t kPictHeader = kPictFrameAt + 8;
// The mapping mode given to every PICT description.
constexpr int32_t kAnisotropic = 8;

/// Puts the memory globals' current allocation id back at scope end.
class CurrentIdScope {
 public:
  // Saves current_id on construction; the destructor restores it on every exit, exceptions
  // included.
  explicit CurrentIdScope(lmm_globals* globals) : globals_(globals), saved_(globals->current_id) {}
  ~CurrentIdScope() { globals_->current_id = saved_; }
  CurrentIdScope(const CurrentIdScope&) = delete;
  CurrentIdScope& operator=(const CurrentIdScope&) = delete;

 private:
  lmm_globals* globals_;
  int32_t saved_;
};

// A function-local static: one table for the whole process, shared by all documents, where
// callback number n is entry n - 1.
std::vector<lm_embed_callback>& CallbackTable() {
  static std::vector<lm_embed_callback> table;
  return table;
}

int16_t ReadWord(const uint8_t* bytes, int32_t at) {
  // Reads a big-endian 16-bit word.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]));
}

uint16_t ReadNative16(const uint8_t* bytes, int32_t at) {
  // memcpy reads a native-order word from any byte position.
  uint16_t value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

/// The descent of an object of the height for the 16.16 position v:
/// a negative v is the descent itself, any other a percentage.
int32_t DescentFor(int32_t height, int32_t v) {
  // Rounds to the nearest whole unit. v = -0x50000 gives descent 5; v = 0x190000 (25.0 percent)
  // with height 40 gives 40 × 0x190000 / 100 = 0xA0000, i.e. 10.
  if (v < 0) {
    return static_cast<int32_t>((-static_cast<int64_t>(v) + 0x8000) >> 16);
  }
  int64_t fixed = static_cast<int64_t>(height) * v / 100;
  return static_cast<int32_t>((fixed + 0x8000) >> 16);
}

/// Copies a bitmap record into a block of row bytes x height + 46 bytes,
/// with a colour table of its own. Raises 776 when the record's rows lie
/// outside its block.
memory_ref CopyBitmap(lmm_globals* globals, memory_ref bitmap, rectangle* size) {
  int32_t bytes = bitmap ? GetByteSize(bitmap) : 0;
  // A null bitmap or one shorter than its header raises a bad-file error.
  if (bytes < kBitmapHeader) {
    Raise(globals, LM_ERR_BAD_FILE, static_cast<int32_t>(bitmap));
  }
  std::vector<uint8_t> source(static_cast<size_t>(bytes));
  {
    MemoryLock lock(bitmap);
    std::memcpy(source.data(), lock.As<uint8_t>(), source.size());
  }
  auto width = static_cast<int16_t>(ReadNative16(source.data(), kBitmapWidth));
  auto height = static_cast<int16_t>(ReadNative16(source.data(), kBitmapHeight));
  auto rowBytes = static_cast<int16_t>(ReadNative16(source.data(), kBitmapRowBytes));
  // Computed in 64 bits so 32767 row bytes × 32767 rows cannot overflow before the bounds check.
  int64_t pixels = int64_t{rowBytes} * height;
  if (width < 0 || height < 0 || rowBytes < 0 || kBitmapHeader + pixels > bytes) {
    Raise(globals, LM_ERR_BAD_FILE, static_cast<int32_t>(bitmap));
  }
  // The new block holds the pixels plus the fixed extra, and the copy takes at most that many
  // source bytes.
  auto total = static_cast<int32_t>(pixels + LM_BITMAP_EXTRA);
  memory_ref copy = lmAllocateNewRef(globals, 1, total, 0, 1);
  {
    MemoryLock lock(copy);
    std::memcpy(lock.As<uint8_t>(), source.data(), static_cast<size_t>(std::min<int64_t>(bytes, total)));
  }
  // When taking its own colour table fails, the copy is disposed and the failure raised again.
  Protected(
      globals, [&] { OwnBitmapColourTable(copy); },
      [&](const EngineFailure& failure) {
        DisposeMemory(copy);
        Raise(globals, failure.code, failure.info);
      });
  *size = rectangle{0, 0, height, width};
  return copy;
}

/// The length of zero-terminated text, looking at most limit units.
int32_t TerminatedLength(const uint16_t* text, int32_t limit) {
  int32_t n = 0;
  // A null text has length 0; the scan stops at a zero or at limit.
  while (text && n < limit && text[n]) {
    ++n;
  }
  return n;
}

/// Puts count units of text where the text kinds keep it: the kind area
/// when count + 1 fits, else a new data block; both end with a 0.
void StoreText(lmm_globals* globals, lm_embed_rec* embed, const uint16_t* text, int32_t count,
               int32_t choice) {
  // choice is the units needed with the terminator. Inline storage keeps at most capacity - 1
  // units after zeroing the area, so a zero always ends it.
  if (choice <= LM_EMBED_INLINE_TEXT) {
    std::memset(embed->kind_area, 0, sizeof embed->kind_area);
    int32_t kept = std::min(count, LM_EMBED_INLINE_TEXT - 1);
    if (kept > 0) {
      std::memcpy(embed->kind_area, text, static_cast<size_t>(kept) * 2);
    }
    // Text stored inline replaces any data block the record held.
    if (embed->data) {
      DisposeMemory(embed->data);
      embed->data = 0;
    }
    return;
  }
  memory_ref block = lmAllocateNewRef(globals, 2, count + 1, 0, 1);
  if (count > 0) {
    MemoryLock lock(block);
    std::memcpy(lock.As<uint16_t>(), text, static_cast<size_t>(count) * 2);
  }
  embed->data = block;
}

/// Sets data and size by kind; returns the rectangle the size comes from
/// (empty when the kind takes none).
rectangle FillByKind(lmm_globals* globals, memory_ref ref, intptr_t data) {
  // Works on a copy of the record, written back in one store at the end.
  lm_embed_rec embed;
  GetMemoryRecord(ref, 0, &embed);
  const int32_t kind = KindOf(embed);
  rectangle size{};
  switch (kind) {
    case LM_EMBED_BOX:
    case LM_EMBED_FRAME:
    case LM_EMBED_OVAL_BOX:
    case LM_EMBED_ROUNDED_BOX:
      // A null rectangle leaves both the kind rectangle and the size empty.
      if (const auto* r = reinterpret_cast<const rectangle*>(data)) {
        SetKindRect(&embed, *r);
        size = *r;
      }
      // Only a rounded box whose modifier has a zero high half receives the default corner.
      if (kind == LM_EMBED_ROUNDED_BOX && (embed.modifier >> 16) == 0) {
        embed.modifier |= kRoundedCorner << 16;
      }
      break;
    case LM_EMBED_BITMAP:
      embed.data = CopyBitmap(globals, static_cast<memory_ref>(data), &size);
      break;
    case LM_EMBED_POLYGON: {
      auto polygon = static_cast<memory_ref>(data);
      // The word at byte 0 becomes the size's right edge and the word at byte 2 its bottom; the
      // polygon block itself is stored as data.
      if (polygon && GetByteSize(polygon) >= 4) {
        MemoryLock lock(polygon);
        size = rectangle{0, 0, static_cast<int16_t>(ReadNative16(lock.As<uint8_t>(), 2)),
                         static_cast<int16_t>(ReadNative16(lock.As<uint8_t>(), 0))};
      }
      embed.data = polygon;
      break;
    }
    case LM_EMBED_NUMBER:
    case LM_EMBED_HANDLE:
      embed.data = static_cast<uint32_t>(data);
      break;
    case LM_EMBED_PICT:
    case LM_EMBED_PICT_FRAME: {
      auto pict = static_cast<memory_ref>(data);
      lm_picture_desc desc{};
      // The frame is the PICT header's; a block too short for one gives
      // no frame and no size.
      if (pict && GetByteSize(pict) >= kPictHeader) {
        MemoryLock lock(pict);
        const uint8_t* bytes = lock.As<uint8_t>();
        desc.frame = rectangle{ReadWord(bytes, kPictFrameAt), ReadWord(bytes, kPictFrameAt + 2),
                               ReadWord(bytes, kPictFrameAt + 4), ReadWord(bytes, kPictFrameAt + 6)};
      }
      // A PICT_FRAME's frame is moved so that its top left is at the origin.
      if (kind == LM_EMBED_PICT_FRAME) {
        lmOffsetRect(&desc.frame, -desc.frame.left, -desc.frame.top);
      }
      desc.mapping_mode = kAnisotropic;
      desc.h_extent = desc.frame.left - desc.frame.right;
      desc.v_extent = desc.frame.bottom - desc.frame.top;
      SetPictureDesc(&embed, desc);
      size = desc.frame;
      embed.data = pict;
      break;
    }
    case LM_EMBED_METAFILE: {
      const auto* block = reinterpret_cast<const lm_metafile_block*>(data);
      if (!block) {
        break;
      }
      lm_picture_desc desc{};
      desc.frame = block->frame;
      desc.mapping_mode = block->mapping_mode;
      desc.h_extent = block->h_extent;
      desc.v_extent = block->v_extent;
      SetPictureDesc(&embed, desc);
      size = block->frame;
      // Only the size falls back to the fixed square; the description keeps the empty frame.
      if (lmEmptyRect(&size)) {
        size = rectangle{0, 0, kEmptyMetafileSize, kEmptyMetafileSize};
      }
      // Packs the frame's left into the modifier's high half and its top into the low half.
      embed.modifier = static_cast<int32_t>(static_cast<uint32_t>(block->frame.left) << 16 |
                                            static_cast<uint16_t>(block->frame.top));
      embed.data = MetafileId(block->metafile);
      break;
    }
    case LM_EMBED_TEXT:
    case LM_EMBED_TEXT_28:
    case LM_EMBED_TEXT_29: {
      const auto* text = reinterpret_cast<const uint16_t*>(data);
      int32_t n = TerminatedLength(text, 0x7FFFFFF0);
      // Passing n + 1 as the choice puts the text inline whenever it fits with its terminator.
      StoreText(globals, &embed, text, n, n + 1);
      break;
    }
    case LM_EMBED_CALLBACK_TEXT: {
      const auto* text = reinterpret_cast<const uint16_t*>(data);
      // The low 16 bits of the modifier give the text's unit count.
      int32_t count = embed.modifier & 0xFFFF;
      // The count says how much text there is; a text that ends sooner is
      // not read past its end.
      StoreText(globals, &embed, text, TerminatedLength(text, count), count + 1);
      break;
    }
    case LM_EMBED_DATA:
      // The modifier is a byte count to copy from data; a non-positive count or null data leaves
      // no data block.
      if (embed.modifier > 0 && data) {
        memory_ref block = lmAllocateNewRef(globals, 1, embed.modifier, 0, 0);
        MemoryLock lock(block);
        std::memcpy(lock.As<uint8_t>(), reinterpret_cast<const void*>(data),
                    static_cast<size_t>(embed.modifier));
        embed.data = block;
      }
      break;
    case LM_EMBED_IMAGE: {
      auto image = static_cast<memory_ref>(data);
      if (image) {
        lm_image_rec record;
        GetMemoryRecord(image, 0, &record);
        size = rectangle{0, 0, record.height, record.width};
      }
      embed.data = image;
      break;
    }
    case LM_EMBED_BLOCK: {
      auto block = static_cast<memory_ref>(data);
      // The modifier becomes the block's byte size, or 0 when there is no block.
      embed.modifier = block ? GetByteSize(block) : 0;
      embed.data = block;
      break;
    }
    default:
      // Value kinds store data itself, and a nonzero value also makes the object flow as text.
      if (IsValueKind(kind)) {
        embed.data = static_cast<uint32_t>(data);
        if (data) {
          embed.type |= LM_EMBED_FLOWS_AS_TEXT;
        }
      }
      break;
  }
  // Text kinds and bullets flow as text whatever their data.
  if (IsTextKind(kind) || kind == LM_EMBED_BULLET) {
    embed.type |= LM_EMBED_FLOWS_AS_TEXT;
  }
  *static_cast<lm_embed_rec*>(UseMemory(ref)) = embed;
  UnuseMemory(ref);
  return size;
}

}  // namespace

// Replaces the colour-table reference in the bitmap header with a duplicate, so the bitmap no
// longer shares the table. A short block or a zero table is left alone.
void OwnBitmapColourTable(memory_ref bitmap) {
  if (!bitmap || GetByteSize(bitmap) < kBitmapHeader) {
    return;
  }
  uint32_t table;
  {
    MemoryLock lock(bitmap);
    std::memcpy(&table, lock.As<uint8_t>() + kBitmapColourTable, sizeof table);
  }
  if (!table) {
    return;
  }
  // The duplicate is made while the bitmap is unlocked; the bitmap is locked again only to write
  // it.
  memory_ref own = MemoryDuplicate(table);
  MemoryLock lock(bitmap);
  std::memcpy(lock.As<uint8_t>() + kBitmapColourTable, &own, sizeof own);
}

std::vector<uint16_t> KindAreaText(const lm_embed_rec& embed) {
  // The kind area need not hold a terminator, so the scan is bounded by its size.
  int32_t n = TerminatedLength(embed.kind_area, LM_EMBED_KIND_AREA_WORDS);
  return std::vector<uint16_t>(embed.kind_area, embed.kind_area + n);
}

std::vector<uint16_t> EmbedText(const lm_embed_rec& embed) {
  if (!embed.data) {
    return KindAreaText(embed);
  }
  // The byte size is halved, so an odd last byte is not read as text.
  int32_t units = GetByteSize(embed.data) / 2;
  MemoryLock lock(embed.data);
  const uint16_t* text = lock.As<uint16_t>();
  return std::vector<uint16_t>(text, text + TerminatedLength(text, units));
}

void ClearEmbedFields(style_info* style) {
  style->embed_ref = 0;
  style->embed_id = 0;
  style->user_longs[0] = 0;
  style->user_longs_2[0] = 0;
  style->user_longs_2[1] = 0;
}

void StripObjectFromStyle(style_info* style) {
  // Beyond the fields cleared above, this also zeroes the parameter and the aux short and clears
  // the object class bits.
  ClearEmbedFields(style);
  SetEmbedParameter(style, 0);
  style->aux_short_1 = 0;
  style->class_bits &= ~kObjectClassBits;
}

int32_t CallbackNumber(lm_embed_callback callback) {
  // Null and the default callback are number 0. Other callbacks get their 1-based table position,
  // added on first sight, so registering A, then B, then A again gives 1, 2, 1.
  if (!callback || callback == lmDefaultEmbedCallback) {
    return 0;
  }
  std::vector<lm_embed_callback>& table = CallbackTable();
  auto at = std::find(table.begin(), table.end(), callback);
  if (at == table.end()) {
    table.push_back(callback);
    at = table.end() - 1;
  }
  return static_cast<int32_t>(at - table.begin()) + 1;
}

lm_embed_callback EmbedCallbackOf(const style_info& style) {
  const std::vector<lm_embed_callback>& table = CallbackTable();
  // The number kept in user_longs_2[0]; zero or any number outside the table falls back to the
  // default callback.
  int32_t number = style.user_longs_2[0];
  if (number <= 0 || number > static_cast<int32_t>(table.size())) {
    return lmDefaultEmbedCallback;
  }
  return table[static_cast<size_t>(number - 1)];
}

void SetEmbedCallback(style_info* style, lm_embed_callback callback) {
  style->user_longs_2[0] = CallbackNumber(callback);
}

// current_style and callback_value are set for the duration of the call; current_style is reset to
// null afterwards, including when the callback throws.
int32_t CallEmbed(lorim_rec* doc, lm_embed_callback callback, lm_embed_rec* embed, style_info* style,
                  int32_t callbackValue, int16_t message, intptr_t param1, intptr_t param2) {
  if (!callback) {
    callback = lmDefaultEmbedCallback;
  }
  embed->current_style = style;
  embed->callback_value = callbackValue;
  int32_t result = 0;
  try {
    result = callback(doc, embed, KindOf(*embed), message, callbackValue, param1, param2);
  } catch (...) {
    embed->current_style = nullptr;
    throw;
  }
  embed->current_style = nullptr;
  return result;
}

int32_t CallStyleEmbed(lorim_rec* doc, style_info* style, lm_embed_rec* embed, int16_t message,
                       intptr_t param1, intptr_t param2) {
  return CallEmbed(doc, EmbedCallbackOf(*style), embed, style, EmbedCallbackValue(*style), message, param1,
                   param2);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

// Allocates a record under a fresh unique memory id and restores the previous id on return. It
// sets default fields and fills data and size by kind; on any failure the record is disposed and
// the failure raised again.
memory_ref lmNewEmbedRef(lmm_globals* globals, uint32_t type, intptr_t data, int32_t modifier, uint32_t flags,
                         int32_t v, int32_t user_value, int16_t keep) {
  CurrentIdScope id(globals);
  lmUniqueMemoryID(globals);
  memory_ref ref = lmAllocateNewRef(globals, sizeof(lm_embed_rec), 1, 0, 1);
  {
    MemoryLock lock(ref);
    lm_embed_rec* embed = lock.As<lm_embed_rec>();
    embed->version = LM_EMBED_VERSION;
    embed->type = type | flags;
    embed->modifier = modifier;
    embed->user_value = user_value;
    embed->background = kWhite;
    embed->kind_area[0] = 1;
    // A kept record starts with a use count of 1 and the keep flag set.
    if (keep) {
      embed->type |= LM_EMBED_KEEP;
      embed->use_count = 1;
    }
  }
  Protected(
      globals,
      [&] {
        rectangle size = FillByKind(globals, ref, data);
        // A kind giving no size leaves width, height, extras and descent at their initial values.
        if (lmEmptyRect(&size)) {
          return;
        }
        MemoryLock lock(ref);
        lm_embed_rec* embed = lock.As<lm_embed_rec>();
        // A size of {10, 20, 50, 80} moves to {0, 0, 40, 60}, giving width 60 and height 40.
        lmOffsetRect(&size, -size.left, -size.top);
        embed->width = size.right;
        embed->height = size.bottom;
        embed->top_extra = embed->bottom_extra = embed->left_extra = embed->right_extra = 1;
        embed->descent = DescentFor(embed->height, v);
      },
      [&](const EngineFailure& failure) {
        lmEmbedDispose(ref);
        Raise(globals, failure.code, failure.info);
      });
  return ref;
}

void lmEmbedDispose(memory_ref embed) {
  // A null reference is ignored. Otherwise the default callback receives the dispose message, with
  // a null document, before the record's memory is freed.
  if (!embed) {
    return;
  }
  {
    MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    lmDefaultEmbedCallback(nullptr, record, KindOf(*record), LM_EMBED_MSG_DISPOSE, record->callback_value, 0,
                           0);
  }
  DisposeMemory(embed);
}

void lmSetEmbedBorders(memory_ref embed, uint32_t border, uint32_t border_pen, uint32_t background,
                       int16_t value) {
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  record->border = border;
  record->border_pen = border_pen;
  record->background = background;
  // The value is stored in the first word of the kind area.
  record->kind_area[0] = static_cast<uint16_t>(value);
}

void lmDrawEmbedBorders(lorim_rec* doc, lm_embed_rec* embed, const rectangle* r) {
  // A zero border draws nothing.
  if (!embed->border) {
    return;
  }
  // The globals' current device is drawn on when one is set; otherwise the document's own device.
  graf_device* device = doc->globals->current_device ? doc->globals->current_device : &doc->device;
  lmDrawGeneralBorders(device, static_cast<int32_t>(embed->border), embed->border_pen, embed->background, r,
                       1, 0);
}

void lmDrawAlternateText(graf_device* device, lm_embed_rec* embed, const co_ordinate* point, int16_t) {
  // Draws the record's text, taken from its data block when it has one and otherwise from its kind
  // area. At most 0x7FFF units are drawn so the count fits in 16 bits.
  std::vector<uint16_t> text = EmbedText(*embed);
  if (!text.empty()) {
    lmTextOut(device, point, text.data(), static_cast<int16_t>(std::min<size_t>(text.size(), 0x7FFF)), 0);
  }
}

}  // extern "C"
