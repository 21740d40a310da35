// The base export filter: the chunked walk over a document's text, the
// unit buffer and its flushes, line-end expansion and embed data.
#include "richtext/objects/LorimExportFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "EmbedInt.h"
#include "TranslatorInt.h"
#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {

namespace {

// The kind of wait passed to the wait hook on every call made during an export.
constexpr intptr_t kWaitExport = 3;
// This is both the initial spare allocation and the step by which a growable buffer is enlarged.
constexpr int16_t kSpareUnits = 1024;
// A character with this value is handed to OutputSubref with its document offset, never stored as
// a unit.
constexpr uint16_t kSubrefChar = 7;
constexpr uint16_t kReturn = 13;
constexpr uint16_t kLineFeed = 10;
// Written low byte first, directly through writeProc, before the first wide text.
constexpr uint16_t kWideMark = 0xFFFE;

void CallWait(lorim_rec* doc, int32_t position, int32_t total) {
  CallWaitHook(doc, kWaitExport, position, total);
}

/// One character in the system code page (Windows-1252); "?" for one it
/// lacks. A mark-like character is text here, never dropped.
uint8_t SystemCodePageByte(uint16_t c) {
  // ASCII and 0xA0–0xFF map to themselves; others are searched in the table's 32 entries for
  // 0x80–0x9F. A match at entry 5 gives 0x85.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    return static_cast<uint8_t>(c);
  }
  const uint16_t* table = Windows1252Table();
  for (int i = 0; i < 0x20; ++i) {
    if (table[i] == c) {
      return static_cast<uint8_t>(0x80 + i);
    }
  }
  return '?';
}

/// The link of the walk's list that holds or follows the offset; null at
/// the sentinel (which starts beyond the text).
const lm_hyperlink* LinkAt(const void* current, int32_t textSize) {
  const auto* link = static_cast<const lm_hyperlink*>(current);
  // A null link, one that starts at or beyond the text's end, or an empty one all count as none.
  return link && link->start < textSize && link->start < link->end ? link : nullptr;
}

/// The text of [begin, end) as far as the block holding begin reaches.
int32_t CopyChunk(lm_ref doc, int32_t begin, int32_t end, memory_ref target) {
  memory_ref text = 0;
  int32_t available = 0;
  uint16_t* chars = lmExamineText(doc, begin, &text, &available);
  if (!chars) {
    return 0;
  }
  // The length is clamped to what the block holds. With begin 100, end 200 and 40 available, 40
  // units are copied, and the caller's chunk ends at 140.
  int32_t length = std::clamp(end - begin, 0, std::max(available, 0));
  // The characters are copied out before the text block is released, then written into target,
  // which is resized to the length.
  std::vector<uint16_t> copy(chars, chars + length);
  UnuseMemory(text);
  SetMemorySize(target, length);
  if (length > 0) {
    MemoryLock lock(target);
    std::copy(copy.begin(), copy.end(), lock.As<uint16_t>());
  }
  return length;
}

}  // namespace

LorimExportFilter::LorimExportFilter() = default;

LorimExportFilter::~LorimExportFilter() {
  // The buffer is unlocked only while its pointer is set, and then disposed; the other blocks are
  // disposed only when they exist.
  lmDisposeTranslatorRec(&translator);
  if (bufferRef) {
    if (buffer) {
      UnuseMemory(bufferRef);
    }
    DisposeMemory(bufferRef);
  }
  DisposeNonNilMemory(conversionBlock);
  DisposeNonNilMemory(stateRecords);
  DisposeNonNilMemory(lineEndBlock);
  DisposeNonNilMemory(spareBlock);
}

int16_t LorimExportFilter::BeginExport(lm_globals* engine, intptr_t file, memory_ref block, lm_io_proc proc,
                                       int32_t position) {
  globals = engine;
  lmm_globals* memory = engine->mem_globals;
  fileRef = file;
  memoryBlock = block;
  outputPosition = position;
  if (!stateRecords) {
    stateRecords = MemoryAllocClearID(memory, 4, 0, 16, 0);
  }
  // The line-end block exists only if exportFlags already holds the expand flag when this runs.
  // OutputText expands line ends exactly when the block exists.
  if ((exportFlags & kExportExpandLineEnds) && !lineEndBlock) {
    lineEndBlock = MemoryAllocClearID(memory, 2, 0, kSpareUnits, 0);
  }
  // Without a write procedure, a block without a file is written through the scrap-memory writer;
  // otherwise the OS writer is used. With a procedure but no file, the block becomes the target.
  if (!proc) {
    if (block && !file) {
      writeProc = lmScrapMemoryWrite;
      fileRef = static_cast<intptr_t>(block);
    } else {
      writeProc = lmOSWriteProc;
    }
  } else {
    writeProc = proc;
    if (!file) {
      fileRef = static_cast<intptr_t>(block);
    }
  }
  startPosition = position;
  lmInitTranslatorRec(engine, &translator);
  buffered = unitsWritten = 0;
  notPlain = 0;
  pendingByte = previousChar = 0;
  error = 0;
  if (!conversionBlock) {
    conversionBlock = MemoryAllocClearID(memory, 1, 0, kSpareUnits, 0);
  }
  // The buffer is allocated once, and a reused buffer is zeroed again.
  if (features & kExportBuffered) {
    if (!bufferRef) {
      bufferRef = MemoryAllocClearID(memory, 2, bufferCapacity, kSpareUnits, 0);
      buffer = static_cast<uint16_t*>(UseMemory(bufferRef));
      bufferUnits = bufferCapacity;
    } else {
      std::fill(buffer, buffer + bufferUnits, uint16_t{0});
    }
  }
  return 0;
}

int16_t LorimExportFilter::ExportText(lm_ref doc, const select_pair* range, uint32_t flags,
                                      int16_t useRange) {
  document = doc;
  docRecord = static_cast<lorim_rec*>(UseMemory(doc));
  lorim_rec* record = docRecord;
  // Whatever ends the export, also a failure raised to the caller, the
  // document gets its lock, its walk and its export state back.
  struct Restore {
    LorimExportFilter* filter;
    lorim_rec* record;
    lm_ref doc;
    ~Restore() {
      filter->EndWalk();
      record->export_state = 0;
      filter->docRecord = nullptr;
      UnuseMemory(doc);
    }
  } restore{this, record, doc};
  lmm_globals* memory = record->globals->mem_globals;
  record->export_state = 2;
  sourceLinkId = lmAssignLinkIDEx(doc, 0);
  targetLinkId = lmAssignLinkIDEx(doc, 1);
  exportFlags = flags;
  unitsWritten = 0;

  rangeBegin = 0;
  rangeEnd = record->text_size;
  if (useRange) {
    select_pair pair{};
    if (range) {
      pair = *range;
    } else {
      // With one selection record, both ends take its offset, giving an empty range.
      select_point points[2]{};
      GetMemoryRecord(record->selections, 0, &points[0]);
      points[1] = points[0];
      if (GetMemorySize(record->selections) > 1) {
        GetMemoryRecord(record->selections, 1, &points[1]);
      }
      pair = {points[0].offset, points[1].offset};
    }
    // The range is ordered and clamped. For example, a pair {50, 20} with text_size 30 gives begin
    // 20 and end 30.
    rangeBegin = std::clamp(std::min(pair.begin, pair.end), 0, record->text_size);
    rangeEnd = std::clamp(std::max(pair.begin, pair.end), 0, record->text_size);
  }
  int32_t end = rangeEnd;

  translator.info = record->info;
  GetMemoryRecord(record->style_list, 0, &translator.style);
  GetMemoryRecord(record->par_list, 0, &translator.par);
  int16_t fontIndex = translator.style.font_index;
  // A font index outside the font list falls back to font 0.
  GetMemoryRecord(record->font_list,
                  fontIndex < 0 || fontIndex >= GetMemorySize(record->font_list) ? 0 : fontIndex,
                  &translator.font);

  // A nonzero answer from the preparation step returns at once, and Restore still cleans up.
  if (int16_t prepared = PrepareExport()) {
    return prepared;
  }
  Protected(
      memory, [&] { Walk(); },
      [&](const EngineFailure& failure) {
        // Only the first failure code is kept.
        if (!error) {
          error = failure.code;
        }
      });
  // The walk's locks go in every case, so a failed export leaves the
  // document's lock counts as they were.
  EndWalk();
  // The wait hook is called at end-1 and then end, before and after the finish step.
  CallWait(record, end - 1, end);
  if (!error) {
    // The finish step runs only when the walk ended without an error.
    Protected(
        memory, [&] { error = FinishExport(); }, [&](const EngineFailure& failure) { error = failure.code; });
  }
  CallWait(record, end, end);
  return error;
}

void LorimExportFilter::EndWalk() {
  // walking_ makes a second call, as Restore makes, only clear the pointers.
  if (walking_) {
    walking_ = false;
    lmPrepareStyleWalk(docRecord, 0, nullptr, 1);
  }
  currentStyle = nullptr;
  currentPar = nullptr;
  currentFont = nullptr;
}

void LorimExportFilter::Walk() {
  lorim_rec* doc = docRecord;
  lmPrepareStyleWalk(doc, rangeBegin, &walk_, 1);
  walking_ = true;
  styleCopy = *walk_.cur_style;
  parCopy = *walk_.cur_par;
  // These start values can match no run, so the first chunk always reports style and font changes.
  int32_t previousStyle = -1;
  int32_t previousPar = -1;
  int32_t previousFont = -2;
  bool parChanged = false;
  int32_t textSize = doc->text_size;
  while (!abortFlag && rangeBegin < rangeEnd) {
    int32_t begin = rangeBegin;
    lmSetWalkStyle(&walk_, begin);
    CallWait(doc, begin, rangeEnd);

    int32_t styleIndex = walk_.cur_style_run->index;
    int32_t parIndex = walk_.cur_par_run->index;
    int32_t fontIndex = walk_.cur_style->font_index;
    translator.style_changed = styleIndex != previousStyle;
    bool parNow = parIndex != previousPar;
    // parChanged is never reset, so after the first paragraph change, translator.par_changed stays
    // set for the rest of the walk.
    parChanged = parChanged || parNow;
    translator.par_changed = parChanged;
    translator.font_changed = fontIndex != previousFont;
    if (features & kExportStyles) {
      if (translator.style_changed) {
        translator.style = *walk_.cur_style;
      }
      if (translator.font_changed) {
        translator.font = *walk_.cur_font;
      }
    }
    if ((features & kExportParagraphs) && parNow) {
      translator.par = *walk_.cur_par;
    }

    bool embed = (features & kExportEmbeds) && walk_.cur_style->embed_ref != 0;
    int32_t chunkEnd = rangeEnd;
    // The chunk stops at the next style run when styles are exported or the run carries an object,
    // and at the next paragraph run when paragraphs are exported.
    if ((features & kExportStyles) || embed) {
      chunkEnd = std::min(chunkEnd, walk_.next_style_run->offset);
    }
    if (features & kExportParagraphs) {
      chunkEnd = std::min(chunkEnd, walk_.next_par_run->offset);
    }

    bool linkBoundary = false;
    if (exportFlags & kExportHyperlinks) {
      translator.source_present = translator.target_present = 0;
      translator.source_link = translator.target_link = lm_hyperlink{};
      struct Side {
        const void* current;
        lm_hyperlink* copy;
        int16_t* present;
      };
      for (const Side& side :
           {Side{walk_.cur_source_link, &translator.source_link, &translator.source_present},
            Side{walk_.cur_target_link, &translator.target_link, &translator.target_present}}) {
        const lm_hyperlink* link = LinkAt(side.current, textSize);
        if (!link) {
          continue;
        }
        // A link starting inside the chunk cuts the chunk before it. A link covering begin is
        // copied and may cut the chunk at its end. With begin 10, chunkEnd 50 and a link from 30
        // to 40, the chunk ends at 30; the next chunk copies the link and ends at 40.
        if (link->start > begin && link->start < chunkEnd) {
          chunkEnd = link->start;
          linkBoundary = true;
          continue;
        }
        if (link->start <= begin && link->end > begin) {
          *side.copy = *link;
          *side.present = 1;
          if (link->end < chunkEnd) {
            chunkEnd = link->end;
            linkBoundary = true;
          }
        }
      }
    }

    // The chunk never reaches past the block that holds its start.
    int32_t length = CopyChunk(document, begin, chunkEnd, translator.text);
    // A chunk of zero units ends the walk.
    if (length <= 0) {
      break;
    }
    chunkEnd = begin + length;
    translator.text_count = length;
    translator.has_embed = embed ? 1 : 0;
    translator.embed_ref = embed ? walk_.cur_style->embed_ref : 0;
    if (translator.return_with_chunk && chunkEnd < textSize) {
      memory_ref text = 0;
      int32_t available = 0;
      uint16_t* next = lmExamineText(document, chunkEnd, &text, &available);
      bool isReturn = next && *next == kReturn;
      if (next) {
        UnuseMemory(text);
      }
      // A return just after the chunk is appended to it, and chunkEnd moves past it so the next
      // chunk starts after the return.
      if (isReturn) {
        *static_cast<uint16_t*>(AppendMemory(translator.text, 1, 0)) = kReturn;
        UnuseMemory(translator.text);
        ++translator.text_count;
        ++chunkEnd;
      }
    }
    // Runs of line ends are never gathered into the chunk before them
    // (feature 0x10000000): no filter of this system asks for it.
    (void)linkBoundary;
    currentStyle = walk_.cur_style;
    currentPar = walk_.cur_par;
    currentFont = walk_.cur_font;
    blockOffset = begin;
    // During output, styleCopy and parCopy still hold the previous chunk's records (the first
    // run's at the start) and are updated only afterwards. A false answer stops the walk.
    bool goOn = embed ? OutputEmbed(begin, chunkEnd - begin) : OutputText();
    styleCopy = *walk_.cur_style;
    parCopy = *walk_.cur_par;
    previousStyle = styleIndex;
    previousPar = parIndex;
    previousFont = fontIndex;
    rangeBegin = chunkEnd;
    // output_count includes any appended return.
    translator.output_count += translator.text_count;
    if (!goOn) {
      break;
    }
  }
}

int16_t LorimExportFilter::PrepareExport() { return 0; }

bool LorimExportFilter::OutputText() {
  int32_t length = translator.text_count;
  if (length <= 0) {
    return true;
  }
  // The text is copied out so the block's lock is held only for the copy.
  std::vector<uint16_t> chars(static_cast<size_t>(length));
  {
    MemoryLock lock(translator.text);
    std::copy_n(lock.As<uint16_t>(), length, chars.begin());
  }
  // Chunk offsets of the characters, for subref characters.
  std::vector<int32_t> offsets(chars.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    offsets[i] = blockOffset + static_cast<int32_t>(i);
  }
  if (lineEndBlock) {
    // A line feed goes before whatever follows a carriage return, also
    // across chunks; a return at the very end gets none.
    std::vector<uint16_t> expanded;
    std::vector<int32_t> expandedOffsets;
    expanded.reserve(chars.size() * 2);
    for (size_t i = 0; i < chars.size(); ++i) {
      // previousChar persists across chunks. A chunk "A\r" followed by "B" puts "\n" before "B".
      // The added line feed takes the offset of the character after it.
      if (previousChar == kReturn) {
        expanded.push_back(kLineFeed);
        expandedOffsets.push_back(offsets[i]);
      }
      expanded.push_back(chars[i]);
      expandedOffsets.push_back(offsets[i]);
      previousChar = chars[i];
    }
    SetMemorySize(lineEndBlock, static_cast<int32_t>(expanded.size()));
    {
      MemoryLock lock(lineEndBlock);
      std::copy(expanded.begin(), expanded.end(), lock.As<uint16_t>());
    }
    chars.swap(expanded);
    offsets.swap(expandedOffsets);
  }
  // The mark is written only while outputPosition is still at the start, which means nothing has
  // been written yet.
  if ((exportFlags & kExportWide) && outputPosition == startPosition) {
    uint8_t mark[2] = {static_cast<uint8_t>(kWideMark & 0xFF), static_cast<uint8_t>(kWideMark >> 8)};
    int32_t count = 2;
    if (writeProc(mark, 0, &outputPosition, &count, fileRef) != 0) {
      return false;
    }
  }
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == kSubrefChar) {
      // The subref character itself is not stored, and OutputSubref's answer is ignored.
      OutputSubref(offsets[i], 1);
      continue;
    }
    StoreUnit(chars[i]);
  }
  return true;
}

// The base filter writes an object's characters as plain text.
bool LorimExportFilter::OutputEmbed(int32_t, int32_t) { return OutputText(); }

int16_t LorimExportFilter::OutputSubref(int32_t, int32_t) { return 1; }

int16_t LorimExportFilter::FinishExport() {
  Flush();
  int32_t none = 0;
  // After the flush, writeProc is called once with verb 4, no bytes and a zero count, and its
  // answer becomes the export's error.
  return static_cast<int16_t>(writeProc(nullptr, 4, &outputPosition, &none, fileRef));
}

const void* LorimExportFilter::GetEmbedData(memory_ref embed, int32_t* size, HGLOBAL* handle, int32_t* kind) {
  *size = 0;
  if (handle) {
    *handle = nullptr;
  }
  if (!embed) {
    *kind = 0;
    return nullptr;
  }
  lm_embed_rec record;
  GetMemoryRecord(embed, 0, &record);
  int32_t embedKind = static_cast<int32_t>(record.type & 0xFFFF);
  uint32_t embedData = record.data;
  // An image object is resolved to its image record's picture. When there is neither a picture nor
  // a load state, the callback of the current style, or the global callback, is asked to load it
  // first.
  if (embedKind == LM_EMBED_IMAGE && record.data) {
    // An image object hands over its image record's picture, asked for first
    // when it has none yet.
    lm_image_rec image;
    GetMemoryRecord(record.data, 0, &image);
    if (image.picture == 0 && image.load_state == 0) {
      lm_embed_callback callback = currentStyle
                                       ? EmbedCallbackOf(*currentStyle)
                                       : reinterpret_cast<lm_embed_callback>(globals->embed_callback);
      MemoryLock lock(embed);
      CallEmbed(docRecord, callback, lock.As<lm_embed_rec>(), currentStyle,
                currentStyle ? EmbedCallbackValue(*currentStyle) : 0, LM_EMBED_MSG_LOAD_IMAGE,
                static_cast<intptr_t>(record.data), 0);
      GetMemoryRecord(record.data, 0, &image);
    }
    embedKind = static_cast<int32_t>(image.picture_kind & 0xFFFF);
    embedData = image.picture;
  }
  *kind = embedKind;
  switch (embedKind) {
    case 7:
    case 8:
    // The data block for these kinds is locked and its byte size reported, and ReleaseEmbedData
    // unlocks it.
    case 0x24: {
      memory_ref data = embedData;
      if (!data) {
        return nullptr;
      }
      *size = GetByteSize(data);
      return UseMemory(data);
    }
    case 9: {
      HMETAFILE metafile = MetafileOf(embedData);
      // The first call asks for the size and the second copies the bits into a moveable global
      // block, which stays locked. The handle goes back only when the caller asked for one, and
      // ReleaseEmbedData unlocks and frees it.
      UINT bytes = metafile ? GetMetaFileBitsEx(metafile, 0, nullptr) : 0;
      if (bytes == 0) {
        return nullptr;
      }
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
      if (!memory) {
        lmFailure(globals->mem_globals, LM_ERR_NO_MEMORY, 0);
      }
      void* address = GlobalLock(memory);
      GetMetaFileBitsEx(metafile, bytes, address);
      *size = static_cast<int32_t>(bytes);
      if (handle) {
        *handle = memory;
      }
      return address;
    }
    default:
      return nullptr;
  }
}

void LorimExportFilter::ReleaseEmbedData(memory_ref embed, HGLOBAL handle) {
  if (!embed) {
    return;
  }
  lm_embed_rec record;
  GetMemoryRecord(embed, 0, &record);
  uint32_t kind = record.type & 0xFFFF;
  uint32_t data = record.data;
  // The same image resolution as GetEmbedData, without loading, so the matching data is released.
  if (kind == LM_EMBED_IMAGE && record.data) {
    lm_image_rec image;
    GetMemoryRecord(record.data, 0, &image);
    kind = image.picture_kind & 0xFFFF;
    data = image.picture;
  }
  switch (kind) {
    case 7:
    case 8:
    case 0x24:
      if (data) {
        UnuseMemory(data);
      }
      break;
    case 9:
      if (handle) {
        GlobalUnlock(handle);
        GlobalFree(handle);
      }
      break;
    default:
      break;
  }
}

void LorimExportFilter::OutputChar(uint16_t c) { StoreUnit(c); }

void LorimExportFilter::OutputString(const uint16_t* text, uint16_t before, uint16_t after) {
  if (before) {
    StoreUnit(before);
  }
  // A null text gives only the optional before and after units.
  for (; text && *text; ++text) {
    StoreUnit(*text);
  }
  if (after) {
    StoreUnit(after);
  }
}

void LorimExportFilter::OutputByte(uint8_t byte) {
  if (pendingByte) {
    // Bytes are paired: the first is held in the high half, with low bit 1 so that a zero byte
    // still counts as held. The bytes 0x12 and then 0x34 give the unit 0x1234.
    uint16_t unit = static_cast<uint16_t>((pendingByte & 0xFF00) | byte);
    pendingByte = 0;
    StoreUnit(unit);
    return;
  }
  pendingByte = static_cast<uint16_t>((byte << 8) | 1);
}

void LorimExportFilter::StoreUnit(uint16_t unit) {
  if (!bufferRef) {
    // Without a buffer every unit goes out at once.
    bufferRef = MemoryAllocClearID(globals->mem_globals, 2, bufferCapacity, kSpareUnits, 0);
    buffer = static_cast<uint16_t*>(UseMemory(bufferRef));
    bufferUnits = bufferCapacity;
  }
  buffer[buffered++] = unit;
  ++unitsWritten;
  // notPlain reflects only the most recent unit: 1 below 0x20 or above 0x7A.
  notPlain = unit < 0x20 || unit > 0x7A ? 1 : 0;
  if (buffered < bufferUnits) {
    return;
  }
  // A full growable buffer grows by kSpareUnits and keeps everything. Otherwise it is flushed.
  if (growable) {
    UnuseMemory(bufferRef);
    buffer = nullptr;
    SetMemorySize(bufferRef, bufferUnits + kSpareUnits);
    bufferUnits += kSpareUnits;
    buffer = static_cast<uint16_t*>(UseMemory(bufferRef));
    return;
  }
  Flush();
}

void LorimExportFilter::Write(const void* bytes, int32_t count) {
  int32_t result = writeProc(const_cast<void*>(bytes), 0, &outputPosition, &count, fileRef);
  if (result != 0) {
    // A failed write is kept in error and raised through lmFailure.
    error = static_cast<int16_t>(result);
    lmFailure(globals->mem_globals, error, 0);
  }
}

void LorimExportFilter::Flush() {
  if (pendingByte && !growable) {
    // A held half-byte is stored with a zero low byte. That store can itself flush a full buffer,
    // leaving nothing to write here.
    uint16_t unit = static_cast<uint16_t>(pendingByte & 0xFF00);
    pendingByte = 0;
    StoreUnit(unit);
    if (buffered == 0) {
      return;
    }
  }
  // A growable buffer is never written here; its units stay buffered.
  if (buffered == 0 || growable) {
    return;
  }
  int32_t count = buffered;
  buffered = 0;
  // Wide output writes each unit low byte first.
  if (exportFlags & kExportWide) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(buffer[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(buffer[i] >> 8);
    }
    Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return;
  }
  SetMemorySize(conversionBlock, count);
  MemoryLock lock(conversionBlock);
  uint8_t* bytes = lock.As<uint8_t>();
  // Narrow output turns each unit into one byte of the system code page.
  for (int32_t i = 0; i < count; ++i) {
    bytes[i] = SystemCodePageByte(buffer[i]);
  }
  Write(bytes, count);
}

}  // namespace npoveq::richtext::objects
