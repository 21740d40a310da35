// The records the keyed format builds of packed numbers and strings:
// points, ranges, rectangles, colours, shapes, run lists, background
// records, line records, text blocks, and whole blocks packed as data.
//
//   RECORD        ITEMS, IN ORDER
//   co_ordinate   32 vertical, 32 horizontal
//   select_pair   32 begin, 32 end
//   rectangle     top-left co_ordinate, bottom-right co_ordinate
//   colour        16 red, green, blue, spare, written unsigned
//   style_run     32 offset, 16 index written unsigned (0xFFFF stays "FFFF")
//   background    16 value, rectangle, the data block as a byte string
//   line record   16u offset, 16 extra, 16 descent, 16u flags, 32 container, bounds rectangle
//   text_block    32 begin, 32 end, 16 flags (+0x80 when lines are not stored),
//                 32 first line, 16 line count, 32 first paragraph, 16 paragraph count,
//                 32 saved value, bounds, the last line record, [UTF-16 text], the subref data
//                 (SubrefPacking.cpp)
//
// Counts are not written: the key's element value carries them, and a
// reader checks them against what the record's data can hold.
#include <algorithm>
#include <cstring>
#include <string>

#include "PackerInt.h"
#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefs.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kRunUnpacked = 6;  // 32-bit offset and 16-bit index
constexpr int32_t kRectUnpacked = 16;
constexpr int32_t kBackgroundUnpacked = 18;  // value and rectangle, the string aside
constexpr uint16_t kLinesNotStored = 0x80;

}  // namespace

void ResetBackgroundList(memory_ref list, int32_t count) {
  // Old records' blocks go before the list takes the new ones.
  for (int32_t i = 0; i < GetMemorySize(list); ++i) {
    lm_background_rec old;
    GetMemoryRecord(list, i, &old);
    DisposeNonNilMemory(old.picture);
  }
  SetMemorySize(list, count);
  MemoryLock lock(list);
  std::memset(lock.As<void>(), 0, static_cast<size_t>(GetByteSize(list)));
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmPackCoOrdinate(packer_rec* packer, const co_ordinate* point) {
  PackLong(packer, point->v);
  PackLong(packer, point->h);
}

void lmPackSelectPair(packer_rec* packer, const select_pair* pair) {
  PackLong(packer, pair->begin);
  PackLong(packer, pair->end);
}

void lmPackRect(packer_rec* packer, const rectangle* r) {
  PackLong(packer, r->top);
  PackLong(packer, r->left);
  PackLong(packer, r->bottom);
  PackLong(packer, r->right);
}

void lmPackColor(packer_rec* packer, const lm_color* color) {
  PackUShort(packer, color->red);
  PackUShort(packer, color->green);
  PackUShort(packer, color->blue);
  PackUShort(packer, color->spare);
}

int32_t lmPackShape(packer_rec* packer, shape_ref shape) {
  int32_t count = GetMemorySize(shape);
  MemoryLock lock(shape);
  for (int32_t i = 0; i < count; ++i) {
    lmPackRect(packer, &lock.As<rectangle>()[i]);
  }
  return count;
}

int32_t lmPackStyleRun(packer_rec* packer, memory_ref runs, int32_t* size) {
  int32_t count = GetMemorySize(runs);
  {
    MemoryLock lock(runs);
    for (int32_t i = 0; i < count; ++i) {
      const style_run& run = lock.As<style_run>()[i];
      PackLong(packer, run.offset);
      PackUShort(packer, run.index);
    }
  }
  if (size) {
    *size += GetByteSize(runs);
  }
  return count;
}

int32_t lmPackBackgroundInfo(packer_rec* packer, memory_ref list, int32_t* size) {
  if (!list) {
    if (size) {
      *size = 0;
    }
    return 0;
  }
  int32_t count = GetMemorySize(list);
  for (int32_t i = 0; i < count; ++i) {
    lm_background_rec record;
    GetMemoryRecord(list, i, &record);
    PackShort(packer, record.template_code);
    lmPackRect(packer, &record.bounds);
    lmPackMemoryRef(packer, record.picture);
  }
  if (size) {
    *size = GetByteSize(list);
  }
  return count;
}

void lmPackLineRecord(packer_rec* packer, const line_segment* line) {
  PackUShort(packer, line->offset);
  PackShort(packer, line->extra);
  PackShort(packer, line->descent);
  PackUShort(packer, line->flags);
  PackLong(packer, line->container);
  lmPackRect(packer, &line->bounds);
}

void lmPackTextBlock(packer_rec* packer, const text_block* block, int16_t include_text,
                     int16_t lines_not_stored) {
  PackLong(packer, block->begin);
  PackLong(packer, block->end);
  PackUShort(packer, static_cast<uint16_t>(lines_not_stored ? block->flags | kLinesNotStored : block->flags));
  PackLong(packer, block->first_line);
  PackUShort(packer, block->line_count);
  PackLong(packer, block->first_par);
  PackUShort(packer, block->par_count);
  PackLong(packer, block->saved_value);
  lmPackRect(packer, &block->bounds);
  lmPackLineRecord(packer, &block->last_line);
  if (include_text && block->text) {
    // The block's characters, whatever spare room its store has.
    int32_t bytes = std::min(GetByteSize(block->text), 2 * std::max(block->end - block->begin, 0));
    MemoryLock lock(block->text);
    lmPackUnicodeBytes(packer, lock.As<uint16_t>(), bytes, 0);
  }
  lmPackSubRefs(packer, block);
}

memory_ref lmPackData(memory_ref source, memory_ref destination, int16_t kind) {
  packer_rec packer;
  lmSetupPacker(&packer, destination, GetByteSize(destination));
  int32_t bytes = source ? GetByteSize(source) : 0;
  if (kind == 0) {
    lmPackMemoryRef(&packer, source);
  } else if (bytes) {
    int16_t code = kind == 1 ? LM_PACK_SHORT : LM_PACK_LONG;
    int32_t unit = kind == 1 ? 2 : 4;
    MemoryLock lock(source);
    lmPackNumbers(&packer, lock.As<void>(), bytes / unit, code);
  }
  return lmFinishPack(&packer);
}

void lmUnpackCoOrdinate(packer_rec* packer, co_ordinate* point) {
  point->v = lmUnpackNum(packer);
  point->h = lmUnpackNum(packer);
}

void lmUnpackSelectPair(packer_rec* packer, select_pair* pair) {
  pair->begin = lmUnpackNum(packer);
  pair->end = lmUnpackNum(packer);
}

void lmUnpackRect(packer_rec* packer, rectangle* r) {
  r->top = lmUnpackNum(packer);
  r->left = lmUnpackNum(packer);
  r->bottom = lmUnpackNum(packer);
  r->right = lmUnpackNum(packer);
}

void lmUnpackColor(packer_rec* packer, lm_color* color) {
  color->red = UnpackUShort(packer);
  color->green = UnpackUShort(packer);
  color->blue = UnpackUShort(packer);
  color->spare = UnpackUShort(packer);
}

void lmUnpackShape(packer_rec* packer, shape_ref shape) {
  int32_t count = GetMemorySize(shape);
  CheckCount(packer, count, kRectUnpacked, "shape");
  MemoryLock lock(shape);
  for (int32_t i = 0; i < count; ++i) {
    lmUnpackRect(packer, &lock.As<rectangle>()[i]);
  }
}

void lmUnpackStyleRun(packer_rec* packer, memory_ref runs, int32_t count) {
  CheckCount(packer, count, kRunUnpacked, "run list");
  SetMemorySize(runs, count);
  MemoryLock lock(runs);
  for (int32_t i = 0; i < count; ++i) {
    style_run& run = lock.As<style_run>()[i];
    run.offset = lmUnpackNum(packer);
    run.index = UnpackUShort(packer);
    run.spare = 0;
  }
}

void lmUnpackBackgroundInfo(lorim_rec* doc, packer_rec* packer, int32_t count, memory_ref list) {
  CheckCount(packer, count, kBackgroundUnpacked, "background list");
  ResetBackgroundList(list, count);
  for (int32_t i = 0; i < count; ++i) {
    lm_background_rec record{};
    record.template_code = UnpackShort(packer);
    lmUnpackRect(packer, &record.bounds);
    lmUnpackMemoryRef(DocumentGlobals(doc), packer, &record.picture);
    MemoryLock lock(list);
    lock.As<lm_background_rec>()[i] = record;
  }
}

void lmUnpackLineRecord(packer_rec* packer, line_segment* line) {
  line->offset = UnpackUShort(packer);
  line->extra = UnpackShort(packer);
  line->descent = UnpackShort(packer);
  line->flags = UnpackUShort(packer);
  line->container = lmUnpackNum(packer);
  lmUnpackRect(packer, &line->bounds);
}

void lmUnpackTextBlock(lorim_rec* doc, packer_rec* packer, text_block* block, int16_t include_text,
                       void* context) {
  lmm_globals* memory = PackerMemory(packer);
  block->begin = lmUnpackNum(packer);
  block->end = lmUnpackNum(packer);
  if (block->begin < 0 || block->end < block->begin) {
    RefuseData(memory,
               "text block from " + std::to_string(block->begin) + " to " + std::to_string(block->end));
  }
  block->flags = UnpackUShort(packer);
  block->first_line = lmUnpackNum(packer);
  block->line_count = UnpackUShort(packer);
  block->first_par = lmUnpackNum(packer);
  block->par_count = UnpackUShort(packer);
  block->saved_value = lmUnpackNum(packer);
  lmUnpackRect(packer, &block->bounds);
  lmUnpackLineRecord(packer, &block->last_line);
  if (!block->lines) {
    block->lines = lmAllocateNewRef(memory, sizeof(line_segment), 2, 4, 1);
  }
  if (!block->subrefs) {
    block->subrefs = lmAllocateNewRef(memory, sizeof(memory_ref), 0, 8, 0);
  }
  if (!block->text && (include_text || !doc->cache_file)) {
    block->text = lmAllocateNewRef(memory, 2, 0, 32, 0);
  }
  if (include_text) {
    int32_t characters = block->end - block->begin;
    int32_t length = 0;
    const uint8_t* bytes = lmGetUnpackedPtr(packer, &length);
    // The string holds the mark and two bytes per character.
    if (length && length != 2 * characters + 2) {
      RefuseData(memory, "text block of " + std::to_string(characters) + " characters holds " +
                             std::to_string(length) + " text bytes");
    }
    SetMemoryRecSize(block->text, 2, 32);
    SetMemorySize(block->text, length ? characters + 1 : 0);
    if (length) {
      MemoryLock lock(block->text);
      std::memcpy(lock.As<void>(), bytes, static_cast<size_t>(length));
    }
    lmUnpackBytes(packer, 0);
  }
  // Subrefs the block held before belong to the text it no longer has.
  if (GetMemorySize(block->subrefs) > 0) {
    DisposeSubrefs(SubrefEntries(*block));
    SetMemorySize(block->subrefs, 0);
  }
  lmUnpackSubRefs(doc, packer, block, static_cast<memory_ref>(reinterpret_cast<uintptr_t>(context)));
  block->kind = lmGetOSConstant(doc->value_257);
}

void lmUnpackData(memory_ref source, memory_ref destination, int32_t* offset, int16_t kind) {
  int32_t size = source ? GetByteSize(source) : 0;
  packer_rec packer;
  lmSetupPacker(&packer, source, std::clamp(*offset, 0, size));
  if (packer.bytes_left == 0 || packer.position[0] == LM_PACK_END) {
    SetMemorySize(destination, 0);
  } else if (kind == 0) {
    lmUnpackBytes(&packer, destination);
  } else {
    int32_t unpacked = lmGetUnpackedSize(&packer);
    int32_t unit = kind == 1 ? 2 : 4;
    int32_t recordSize = std::max<int32_t>(GetMemoryRecSize(destination), 1);
    SetMemorySize(destination, unpacked / recordSize);
    int32_t count = std::min(unpacked / unit, GetByteSize(destination) / unit);
    MemoryLock lock(destination);
    lmUnpackNumbers(&packer, lock.As<void>(), count, kind == 1 ? LM_PACK_SHORT : LM_PACK_LONG);
  }
  // Past the data's last byte: its end code when there is one.
  if (packer.bytes_left > 0 && packer.position[0] == LM_PACK_END) {
    ++packer.offset;
  }
  *offset = packer.offset;
  UnuseMemory(source);
}

}  // extern "C"
