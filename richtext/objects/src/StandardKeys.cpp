// The standard read and write handlers of the engine's keys: which keys a
// document writes and skips (shared lists, file-omit flags), each key's
// element value, and the lists each key fills on reading, checked against
// the record's data before anything is sized.
#include <algorithm>
#include <cstring>
#include <string>

#include "RecordLayouts.h"
#include "SubrefInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

// Document flags that leave keys out.
constexpr uint32_t kOmitText = 0x1;     // keys 1, 2, 3
constexpr uint32_t kOmitStyles = 0x2;   // keys 4, 6, 8
constexpr uint32_t kOmitPars = 0x4;     // keys 5, 7
constexpr uint32_t kOmitInfo = 0x8;     // key 15 (and key 10 on reading)
constexpr uint32_t kOmitPages = 0x10;   // keys 10, 16
constexpr uint32_t kOmitNamed = 0x400;  // key 23
// When this bit is set in attributes2, the visible-area key is skipped on reading. The writer does
// not check it and still packs the area.
constexpr uint32_t kNoVisAreaRead = 0x8000000;
constexpr uint32_t kLinesNotStored = 0x8000;  // attributes while a save has no key 3
// When this bit is set in attributes2, block text is read as 16-bit. ReadBlockText can also decide
// on 16-bit from the byte count alone.
constexpr uint32_t kUnicodeText = 0x4000;
// Character styles whose style_flags carry this bit are skipped when the style list is written.
// The key's size still counts the whole list.
constexpr uint32_t kStyleLeftOut = 0x80000;
// Paragraph formats whose par_flags carry this bit are skipped when written, in the same way as
// kStyleLeftOut.
constexpr uint32_t kParLeftOut = 0x200;
// This bit lives in the 16-bit font_flags. Fonts carrying it are left out of the fonts key.
constexpr uint16_t kFontLeftOut = 0x80;
// The name says replace, but the code does the opposite: when this bit is set in attributes2,
// character styles and named styles read from a file are appended to the existing lists. When it
// is clear, both lists are emptied first.
constexpr uint32_t kReplaceStyles = 0x200;
// When this bit is set in attributes2, paragraph formats read from a file are appended. When it is
// clear, the paragraph list is emptied before reading.
constexpr uint32_t kReplacePars = 0x400;
// This bit in a block's text_flags records that the block's text, kept in the cache file, is
// 16-bit. It is set or cleared each time key 2 is read with a cache.
constexpr uint16_t kCacheWide = 0x4;
// Files whose version is below this value get one extra use added to record 0 of the style or
// paragraph list after that list is read.
constexpr int32_t kOldUseCounterVersion = 0x10011;

// Least unpacked size of one record, used to check a count against the data.
constexpr int32_t kMinBlockBytes = 72;
// This is the exact size of one line record, not a minimum. ReadBlockLines divides the unpacked
// size by it, so any leftover bytes below one record are not read.
constexpr int32_t kLineBytes = 28;
constexpr int32_t kMinStyleBytes = 154;
constexpr int32_t kMinParBytes = 104;
constexpr int32_t kMinFontBytes = 112;
constexpr int32_t kMinNamedBytes = 68;
constexpr int32_t kMinSelectionBytes = 28;
// The remaining sizes are per item: a selection pair for ranges, a rectangle for shapes, and a
// 4-byte number for values.
constexpr int32_t kPairBytes = 8;
constexpr int32_t kRectBytes = 16;
constexpr int32_t kValueBytes = 4;
constexpr int32_t kMinFrameBytes = 54;

// Each use fetches the engine globals of the document afresh, so no pointer to them is kept here.
lm_globals* GlobalsOf(lorim_rec* doc) { return DocumentGlobals(doc); }

// This memory context serves two purposes: the lists allocated here are created in it, and
// refusals that have no packer at hand go to it.
lmm_globals* MemoryOf(lorim_rec* doc) { return GlobalsOf(doc)->mem_globals; }

// The test is true when any shared bit is set. The writer skips whole keys on this test, while the
// reader tests single bits such as LM_SHARED_LISTS, so the two do not always skip the same keys.
bool Shared(const lorim_rec* doc) { return doc->shared_flags != 0; }

/// Locks a packer's data for the handler's lifetime.
class PackerGuard {
 public:
  // When no data is given, the packer is zeroed, so the handler sees an empty packer instead of
  // uninitialised fields.
  PackerGuard(packer_rec* packer, memory_ref data) : data_(data) {
    if (data) {
      lmSetupPacker(packer, data, 0);
    } else {
      std::memset(packer, 0, sizeof *packer);
    }
  }
  // The data is released only if it was given. With null data there is nothing to release.
  ~PackerGuard() {
    if (data_) {
      UnuseMemory(data_);
    }
  }
  // Copying is forbidden so that UnuseMemory runs exactly once for each guard.
  PackerGuard(const PackerGuard&) = delete;
  PackerGuard& operator=(const PackerGuard&) = delete;

 private:
  memory_ref data_;
};

/// Reads count runs into a run list, refusing offsets that go backwards.
void ReadRuns(lorim_rec* doc, packer_rec* packer, memory_ref runs, int32_t count, const char* what) {
  // All count runs are unpacked before any check. Equal offsets pass the check. For example, the
  // offsets 0, 5, 3 are refused at run 2.
  lmUnpackStyleRun(packer, runs, count);
  MemoryLock lock(runs);
  const style_run* run = lock.As<style_run>();
  for (int32_t i = 1; i < count; ++i) {
    if (run[i].offset < run[i - 1].offset) {
      RefuseData(MemoryOf(doc),
                 std::string(what) + ": run " + std::to_string(i) + " starts before the one before it");
    }
  }
}

/// The block whose begin is the element value, or -1.
int32_t BlockAt(lorim_rec* doc, int32_t begin) {
  // The size is read before the lock is taken. The match on begin must be exact, so an offset that
  // falls inside a block gives -1.
  int32_t count = GetMemorySize(doc->text_blocks);
  MemoryLock lock(doc->text_blocks);
  for (int32_t i = 0; i < count; ++i) {
    if (lock.As<text_block>()[i].begin == begin) {
      return i;
    }
  }
  return -1;
}

// The block is returned as a copy. Any change to it must be stored back with PutBlock, or it is
// lost.
text_block BlockRecord(lorim_rec* doc, int32_t index) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, index, &block);
  return block;
}

// This is the only place in this file where a changed block record is written back into
// doc->text_blocks.
void PutBlock(lorim_rec* doc, int32_t index, const text_block& block) {
  StoreRecord(doc->text_blocks, index, block);
}

/// Packs every record of a list that is not left out; how many were.
template <typename Record, typename LeftOut, typename PackOne>
int32_t WriteRecordList(memory_ref list, LeftOut&& leftOut, PackOne&& packOne) {
  // The caller passes the returned count on as the key's element count. Callers set the size from
  // the whole list, left-out records included.
  int32_t count = GetMemorySize(list);
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    Record record;
    GetMemoryRecord(list, i, &record);
    if (leftOut(record)) {
      continue;
    }
    packOne(record);
    ++written;
  }
  return written;
}

// The begin value comes from the key's element value, so a file can name a block the document
// lacks. In that case the data is refused.
int32_t RequireBlock(lorim_rec* doc, int32_t begin, const char* what) {
  int32_t index = BlockAt(doc, begin);
  if (index < 0) {
    RefuseData(MemoryOf(doc), std::string(what) + " for a block at " + std::to_string(begin) +
                                  " that the document does not have");
  }
  return index;
}

void ReadTextBlocks(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // The count is checked against the record's bytes before the block list is resized, so a large
  // count cannot size the list first.
  CheckCount(packer, count, kMinBlockBytes, "text blocks");
  if (count < 1) {
    RefuseData(packer, "a document without text blocks");
  }
  // Blocks past the new count are dropped. Their text, line and subref lists are disposed first so
  // that none of these lists is left without an owner.
  int32_t old = GetMemorySize(doc->text_blocks);
  for (int32_t i = count; i < old; ++i) {
    text_block gone = BlockRecord(doc, i);
    DisposeNonNilMemory(gone.text);
    DisposeNonNilMemory(gone.lines);
    DisposeNonNilMemory(gone.subrefs);
  }
  SetMemorySize(doc->text_blocks, count);
  // New slots are zeroed so that lmUnpackTextBlock sees null list references in them and not
  // leftover bytes.
  if (count > old) {
    MemoryLock lock(doc->text_blocks);
    std::memset(static_cast<void*>(lock.As<text_block>() + old), 0, sizeof(text_block) * (count - old));
  }
  // The blocks must tile the text with no gaps. The first block begins at 0, and each later block
  // begins where the previous one ends. For example, blocks [0,100) and [100,250) give a text_size
  // of 250, while a second block that begins at 120 is refused.
  int32_t expected = 0;
  for (int32_t i = 0; i < count; ++i) {
    text_block block = BlockRecord(doc, i);
    // The existing record is passed in, so lists already held by a reused slot are kept.
    lmUnpackTextBlock(doc, packer, &block, 0, nullptr);
    // Until key 2 fills it, a block's text list is empty.
    if (block.text) {
      SetMemorySize(block.text, 0);
    }
    PutBlock(doc, i, block);
    if (block.begin != expected) {
      RefuseData(packer, "text block " + std::to_string(i) + " begins at " + std::to_string(block.begin) +
                             ", not where the one before ends (" + std::to_string(expected) + ")");
    }
    expected = block.end;
  }
  doc->text_size = expected;
}

/// Key 2: the text of the block that begins at the element value. With a
/// cache file the text stays there: cache holds where its bytes begin and
/// end, and the block keeps their position.
void ReadBlockText(lorim_rec* doc, packer_rec* packer, int32_t begin, const int32_t* cache) {
  // The width comes from the attributes, or from the byte count. For 10 characters, 16-bit text
  // takes 22 bytes and 8-bit text takes 10. The mark bytes FE FF are checked only when the bytes
  // are at hand.
  int32_t index = RequireBlock(doc, begin, "block text");
  text_block block = BlockRecord(doc, index);
  int32_t characters = block.end - block.begin;
  bool wide = (doc->attributes2 & kUnicodeText) != 0;
  // A file whose attributes leave out that its text is 16-bit is known by
  // the text itself: n characters in 2n + 2 bytes, the mark first.
  auto takeWidth = [&](int32_t bytes, const uint8_t* data) {
    // Once the text is found to be wide it stays wide. A count of 2n + 2 alone is enough when no
    // data is passed, as on the cache path.
    wide = wide || (bytes == 2 * characters + 2 && (!data || (data[0] == 0xFE && data[1] == 0xFF)));
  };
  auto expectedBytes = [&](int32_t chars) { return wide ? 2 * chars + 2 : chars; };
  if (cache) {
    // The cache holds the start and end offsets of the text, so the byte count is their
    // difference.
    int32_t bytes = cache[1] - cache[0];
    takeWidth(bytes, nullptr);
    if (bytes != expectedBytes(characters)) {
      RefuseData(packer, "block at " + std::to_string(begin) + ": " + std::to_string(characters) +
                             " characters but " + std::to_string(bytes) + " bytes of text on file");
    }
    // Any text held in memory is disposed of. With a cache only the file position stays, and the
    // text is not loaded here.
    DisposeNonNilMemory(block.text);
    block.text = 0;
    block.file_position = cache[0];
    block.text_flags = static_cast<uint16_t>((block.text_flags & ~kCacheWide) | (wide ? kCacheWide : 0));
    PutBlock(doc, index, block);
    return;
  }
  int32_t length = 0;
  // The unpacked bytes are taken directly from the packer. Their length is checked against the
  // character count before any memory is sized.
  const uint8_t* bytes = lmGetUnpackedPtr(packer, &length);
  takeWidth(length, bytes);
  if (length != expectedBytes(characters)) {
    RefuseData(packer, "block at " + std::to_string(begin) + ": " + std::to_string(characters) +
                           " characters but " + std::to_string(length) + " bytes of text");
  }
  if (!block.text) {
    // The record size is 2 for wide text and 1 otherwise. An existing list is given the matching
    // record size instead of being reallocated.
    block.text = lmAllocateNewRef(MemoryOf(doc), wide ? 2 : 1, 0, 32, 0);
  } else {
    SetMemoryRecSize(block.text, static_cast<uint16_t>(wide ? 2 : 1), 32);
  }
  // Wide text gets one record more than its characters. That makes its byte size 2n + 2, the same
  // as the length checked above, so the copy fits exactly.
  SetMemorySize(block.text, wide ? characters + 1 : characters);
  if (length) {
    MemoryLock lock(block.text);
    std::memcpy(lock.As<void>(), bytes, static_cast<size_t>(length));
  }
  lmUnpackBytes(packer, 0);
  PutBlock(doc, index, block);
}

void ReadBlockLines(lorim_rec* doc, packer_rec* packer, int32_t begin) {
  int32_t index = RequireBlock(doc, begin, "line records");
  text_block block = BlockRecord(doc, index);
  // The line count comes from the unpacked size alone, not from the element value.
  int32_t count = lmGetUnpackedSize(packer) / kLineBytes;
  if (!block.lines) {
    // The line list is allocated the first time the block is given lines. Afterwards it is resized
    // in place.
    block.lines = lmAllocateNewRef(MemoryOf(doc), sizeof(line_segment), 0, 4, 1);
  }
  SetMemorySize(block.lines, count);
  {
    MemoryLock lock(block.lines);
    for (int32_t i = 0; i < count; ++i) {
      // Each line is unpacked into a zeroed record. It is stored while the list is locked, so the
      // list is locked once for the whole loop.
      line_segment line{};
      lmUnpackLineRecord(packer, &line);
      lock.As<line_segment>()[i] = line;
    }
  }
  PutBlock(doc, index, block);
}

template <typename Record, typename ReadOne>
void ReadRecordList(lorim_rec* doc, packer_rec* packer, memory_ref list, int32_t count, int32_t minBytes,
                    bool replace, const char* what, ReadOne&& readOne) {
  // The check comes before any list is touched, so a count the data cannot hold leaves the list as
  // it was.
  CheckCount(packer, count, minBytes, what);
  if (replace) {
    SetMemorySize(list, 0);
  }
  // Room for them all at once (the count is bounded by the record's bytes):
  // the lists grow a record at a time, so appending would copy the list
  // once per record. Only records read whole are appended.
  const int32_t first = GetMemorySize(list);
  // The list is grown to its full length and then cut back to first, which reserves room for all
  // the records. The appends below then fill that room.
  SetMemorySize(list, first + count);
  SetMemorySize(list, first);
  for (int32_t i = 0; i < count; ++i) {
    Record record;
    readOne(record);
    *static_cast<Record*>(AppendMemory(list, 1, 0)) = record;
    UnuseMemory(list);
  }
}

void ReadStyles(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // The default style is read ahead of the records, in the same order WriteKey packs it.
  doc->default_style = UnpackUShort(packer);
  int32_t version = doc->version;
  // A file that says 0x1000F but whose records have the older size.
  if (version == 0x1000F && count > 0 && lmGetUnpackedSize(packer) / count == 190) {
    version = 0x1000E;
  }
  bool replace = !(doc->attributes2 & kReplaceStyles);
  // The index where the new records begin. When appending, the extra use still goes to record 0 of
  // the whole list, but only if at least one record was added.
  int32_t first = replace ? 0 : GetMemorySize(doc->style_list);
  ReadRecordList<style_info>(doc, packer, doc->style_list, count, kMinStyleBytes, replace, "character styles",
                             [&](style_info& s) { UnpackStyleRecord(doc, packer, version, s); });
  if (version < kOldUseCounterVersion && GetMemorySize(doc->style_list) > first) {
    MemoryLock lock(doc->style_list);
    ++lock.As<style_info>()[0].use_count;
  }
}

void ReadPars(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // This works like ReadStyles, except that paragraphs are always unpacked with doc->version and
  // have no default record.
  bool replace = !(doc->attributes2 & kReplacePars);
  int32_t first = replace ? 0 : GetMemorySize(doc->par_list);
  ReadRecordList<par_info>(doc, packer, doc->par_list, count, kMinParBytes, replace, "paragraph formats",
                           [&](par_info& p) { UnpackParRecord(doc, packer, doc->version, p); });
  if (doc->version < kOldUseCounterVersion && GetMemorySize(doc->par_list) > first) {
    MemoryLock lock(doc->par_list);
    ++lock.As<par_info>()[0].use_count;
  }
}

void ReadFonts(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // Fonts are always replaced, whatever the attribute bits say.
  ReadRecordList<font_info>(doc, packer, doc->font_list, count, kMinFontBytes, true, "fonts",
                            [&](font_info& f) { UnpackFontRecord(doc, packer, doc->version, f); });
}

void ReadNamedStyles(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // Unlike the other lists, the named-style list may not exist yet, so it is created on first
  // read.
  if (!doc->named_styles) {
    doc->named_styles = lmAllocateNewRef(MemoryOf(doc), sizeof(named_style), 0, 0, 0);
  }
  // Named styles use the same bit as character styles to decide between replacing and appending.
  bool replace = !(doc->attributes2 & kReplaceStyles);
  ReadRecordList<named_style>(doc, packer, doc->named_styles, count, kMinNamedBytes, replace, "named styles",
                              [&](named_style& n) { UnpackNamedStyleRecord(doc, packer, n); });
}

void ReadShape(lorim_rec* doc, packer_rec* packer, memory_ref& shape, int32_t count) {
  // The count is a number of rectangles, each needing at least 16 bytes.
  CheckCount(packer, count, kRectBytes, "area");
  if (!shape) {
    // A missing shape is first made from a null rectangle. It is then sized to count and unpacked.
    shape = lmRectToShape(MemoryOf(doc), nullptr);
  }
  SetMemorySize(shape, count);
  lmUnpackShape(packer, shape);
}

void ReadSelections(lorim_rec* doc, packer_rec* packer, int32_t element) {
  CheckCount(packer, element, kMinSelectionBytes, "selections");
  // The list holds element + 2 points, all zeroed first. The two extra points stay zero.
  SetMemorySize(doc->selections, element + 2);
  {
    MemoryLock lock(doc->selections);
    std::memset(static_cast<void*>(lock.As<select_point>()), 0, sizeof(select_point) * (element + 2));
    for (int32_t i = 0; i < element; ++i) {
      select_point& point = lock.As<select_point>()[i];
      point.offset = lmUnpackNum(packer);
      select_pair pair;
      lmUnpackSelectPair(packer, &pair);
      co_ordinate where;
      lmUnpackCoOrdinate(packer, &where);
      point.values[0] = pair.begin;
      point.values[1] = pair.end;
      point.values[2] = where.v;
      point.values[3] = where.h;
      point.line = UnpackUShort(packer);
      // The one number is read into both value and position. Files above version 9 carry a second
      // number, which then replaces position.
      point.value = point.position = lmUnpackNum(packer);
      if (doc->version > 9) {
        point.position = lmUnpackNum(packer);
      }
      point.flags = UnpackUShort(packer);
    }
  }
  // The selection count is half the point count, rounded up. For example, 5 points give 3
  // selections and 4 give 2.
  doc->num_selects = static_cast<uint16_t>((element + 1) / 2);
}

void WriteSelections(lorim_rec* doc, packer_rec* packer, int32_t* element, int32_t* size) {
  // Two points are written per selection. With no selections one point is still written. The count
  // is capped at the list size, so 3 selections with only 4 points stored write 4.
  int32_t count = doc->num_selects ? 2 * doc->num_selects : 1;
  count = std::min(count, GetMemorySize(doc->selections));
  MemoryLock lock(doc->selections);
  for (int32_t i = 0; i < count; ++i) {
    const select_point& point = lock.As<select_point>()[i];
    PackLong(packer, point.offset);
    select_pair pair{point.values[0], point.values[1]};
    lmPackSelectPair(packer, &pair);
    co_ordinate where{point.values[2], point.values[3]};
    lmPackCoOrdinate(packer, &where);
    PackUShort(packer, point.line);
    PackLong(packer, point.value);
    PackLong(packer, point.position);
    PackUShort(packer, point.flags);
  }
  *element = count;
  *size = count * static_cast<int32_t>(sizeof(select_point));
}

void ReadValues(lorim_rec* doc, packer_rec* packer, memory_ref& list, int32_t count) {
  // Each value must have at least 4 bytes. The list is created with 4-byte records on first use.
  CheckCount(packer, count, kValueBytes, "values");
  if (!list) {
    list = lmAllocateNewRef(MemoryOf(doc), 4, 0, 4, 0);
  }
  SetMemorySize(list, count);
  MemoryLock lock(list);
  // The numbers are unpacked as longs straight into the locked list.
  lmUnpackNumbers(packer, lock.As<void>(), count, LM_PACK_LONG);
}

void WriteValues(packer_rec* packer, memory_ref list, int32_t* element, int32_t* size) {
  // A missing or empty list packs nothing and leaves element and size as they were. Because the
  // packer offset stays at 0, lmWriteHandlerProc then empties the data.
  int32_t count = list ? GetMemorySize(list) : 0;
  if (!count) {
    return;
  }
  MemoryLock lock(list);
  lmPackNumbers(packer, lock.As<void>(), count, LM_PACK_LONG);
  *element = count;
  *size = GetByteSize(list);
}

void ReadFrames(lorim_rec* doc, packer_rec* packer, int32_t count) {
  CheckCount(packer, count, kMinFrameBytes, "frames");
  // The old frames are disposed of and the list is emptied before any frame is read. Each frame
  // reference is then stored in long_list as a 32-bit value.
  lmDisposeFrames(doc);
  SetMemorySize(doc->long_list, 0);
  for (int32_t i = 0; i < count; ++i) {
    memory_ref frame = lmUnpackFrame(doc, packer);
    *static_cast<int32_t*>(AppendMemory(doc->long_list, 1, 0)) = static_cast<int32_t>(frame);
    UnuseMemory(doc->long_list);
  }
}

void WriteFrames(lorim_rec* doc, packer_rec* packer, int32_t* element) {
  // This is the reverse of ReadFrames: each 32-bit entry in long_list is turned back into a frame
  // reference and packed.
  int32_t count = GetMemorySize(doc->long_list);
  for (int32_t i = 0; i < count; ++i) {
    int32_t frame = 0;
    GetMemoryRecord(doc->long_list, i, &frame);
    lmPackFrame(doc, packer, static_cast<memory_ref>(frame));
  }
  *element = count;
}

void ReadRanges(lorim_rec* doc, packer_rec* packer, int32_t count) {
  // A zero count takes the ranges away altogether. This happens before the count check, which
  // would pass anyway.
  if (count == 0) {
    DisposeNonNilMemory(doc->owned_block);
    doc->owned_block = 0;
    return;
  }
  CheckCount(packer, count, kPairBytes, "ranges");
  // An existing block is reused only if its record size matches a selection pair. Otherwise it is
  // replaced.
  if (!doc->owned_block || GetMemoryRecSize(doc->owned_block) != static_cast<int16_t>(sizeof(select_pair))) {
    DisposeNonNilMemory(doc->owned_block);
    doc->owned_block = lmAllocateNewRef(MemoryOf(doc), sizeof(select_pair), 0, 4, 0);
  }
  SetMemorySize(doc->owned_block, count);
  MemoryLock lock(doc->owned_block);
  for (int32_t i = 0; i < count; ++i) {
    lmUnpackSelectPair(packer, &lock.As<select_pair>()[i]);
  }
}

int32_t ReadKey(lorim_rec* doc, int16_t key, packer_rec* packer, int32_t* element, void* extra) {
  uint32_t omit = doc->file_omit_flags;
  uint32_t shared = doc->shared_flags;
  // Without an element pointer, the count is 0.
  int32_t count = element ? *element : 0;
  switch (key) {
    case LM_SIGNATURE_KEY:
      // Only a failed check word returns 0. Every other key, including unknown ones, returns 1.
      if (UnpackUShort(packer) != LM_FILE_CHECK) {
        return 0;
      }
      // A file that claims a newer version is read as the current one.
      doc->version = std::min<int32_t>(count, LM_FILE_VERSION);
      return 1;
    case LM_DOC_KEY:
      UnpackDocScalars(packer, doc);
      return 1;
    case LM_TEXT_BLOCKS_KEY:
      if (!(omit & kOmitText)) {
        ReadTextBlocks(doc, packer, count);
      }
      return 1;
    case LM_BLOCK_TEXT_KEY:
      if (!(omit & kOmitText)) {
        // The extra argument is taken as the cache offsets only when the document has a cache
        // file. Otherwise the text is read from the packer.
        ReadBlockText(doc, packer, count, doc->cache_file ? static_cast<const int32_t*>(extra) : nullptr);
      }
      return 1;
    case LM_BLOCK_LINES_KEY:
      if (!(omit & kOmitText)) {
        ReadBlockLines(doc, packer, count);
      }
      return 1;
    case LM_STYLE_RUN_KEY:
      if (!(omit & kOmitStyles)) {
        ReadRuns(doc, packer, doc->style_runs, count, "character runs");
      }
      return 1;
    case LM_PAR_RUN_KEY:
      if (!(omit & kOmitPars)) {
        ReadRuns(doc, packer, doc->par_runs, count, "paragraph runs");
      }
      return 1;
    case LM_PAR_EXCLUSION_RUN_KEY:
      // Exclusion runs are read only from files above this version. Older files leave the list as
      // it was.
      if (doc->version > 0x10016) {
        ReadRuns(doc, packer, doc->par_exclusions, count, "paragraph exclusion runs");
      }
      return 1;
    case LM_STYLES_KEY:
      if (!(omit & kOmitStyles) && !(shared & LM_SHARED_LISTS)) {
        ReadStyles(doc, packer, count);
      }
      return 1;
    case LM_PARS_KEY:
      if (!(omit & kOmitPars) && !(shared & LM_SHARED_LISTS)) {
        ReadPars(doc, packer, count);
      }
      return 1;
    case LM_FONTS_KEY:
      if (!(omit & kOmitStyles) && !(shared & LM_SHARED_LISTS)) {
        ReadFonts(doc, packer, count);
      }
      return 1;
    case LM_NAMED_STYLES_KEY:
      if (!(omit & kOmitNamed) && !(shared & LM_SHARED_LISTS)) {
        ReadNamedStyles(doc, packer, count);
      }
      return 1;
    case LM_VIS_AREA_KEY:
      if (!(shared & LM_SHARED_VIS) && !(doc->attributes2 & kNoVisAreaRead)) {
        ReadShape(doc, packer, doc->vis_area, count);
        // Files older than this version take the visible origin from the bounds of the area they
        // carry.
        if (doc->version < 0x1000C && count > 0) {
          rectangle bounds;
          lmShapeBounds(doc->vis_area, &bounds);
          doc->vis_top = bounds.top;
          doc->vis_left = bounds.left;
        }
      }
      return 1;
    case LM_PAGE_AREA_KEY:
      // On reading, the page area is also skipped when kOmitInfo is set. The writer checks only
      // kOmitPages.
      if (!(shared & LM_SHARED_PAGE) && !(omit & (kOmitPages | kOmitInfo))) {
        ReadShape(doc, packer, doc->page_area, count);
      }
      return 1;
    case LM_EXCLUDE_AREA_KEY:
      if (!(shared & LM_SHARED_EXCLUDE)) {
        ReadShape(doc, packer, doc->exclude_area, count);
      }
      return 1;
    case LM_SELECTIONS_KEY:
      ReadSelections(doc, packer, count);
      return 1;
    case LM_RANGES_KEY:
      ReadRanges(doc, packer, count);
      return 1;
    case LM_DOC_INFO_KEY:
      if (!(omit & kOmitInfo) && !(shared & LM_SHARED_LISTS)) {
        UnpackDocInfo(doc, packer, doc->version);
      }
      return 1;
    case LM_CONTAINER_REFCONS_KEY:
      if (!(omit & kOmitPages)) {
        ReadValues(doc, packer, doc->container_refs, count);
      }
      return 1;
    case LM_EXCLUSION_REFCONS_KEY:
      // One attribute bit decides whether this key holds frames or plain values. The writer checks
      // the same bit.
      if (doc->attributes2 & LM_ATTR2_FRAMES) {
        ReadFrames(doc, packer, count);
      } else {
        ReadValues(doc, packer, doc->long_list, count);
      }
      return 1;
    case LM_SUBREF_DOC_KEY:
      // The standard handler supplies no nested document.
      if (extra) {
        *static_cast<lm_ref*>(extra) = 0;
      }
      return 1;
    case LM_GLOBALS_KEY:
      // The globals are unpacked only into the record that extra points to, never into the
      // document's own globals.
      if (extra && !(shared & LM_SHARED_LISTS)) {
        UnpackGlobalsRecord(packer, *static_cast<lm_globals*>(extra));
      }
      return 1;
    case LM_KEY22:
      // Only these two error codes are cleared. Any other value is left for the caller.
      if (element && (*element == LM_ERR_NO_KEY_HANDLER || *element == LM_ERR_GLOBALS_DIFFER)) {
        *element = 0;
      }
      return 1;
    case LM_HYPERLINK_SOURCE_KEY:
      lmUnpackHyperlinks(doc, packer, lmStandardSourceCallback, count, doc->source_links);
      return 1;
    case LM_HYPERLINK_TARGET_KEY:
      lmUnpackHyperlinks(doc, packer, lmStandardTargetCallback, count, doc->target_links);
      return 1;
    case LM_BACKGROUND_KEY:
      // The background list is created on first use with records of lm_background_rec size.
      if (!doc->background_list) {
        doc->background_list = lmAllocateNewRef(MemoryOf(doc), sizeof(lm_background_rec), 0, 2, 1);
      }
      lmUnpackBackgroundInfo(doc, packer, count, doc->background_list);
      return 1;
    default:
      return 1;
  }
}

/// Packs the key's items; returns false when the key writes nothing.
bool WriteKey(lorim_rec* doc, int16_t key, packer_rec* packer, int32_t* element, int32_t* size) {
  // Each case either returns false before packing anything, or packs its items and sets element
  // and size. lmWriteHandlerProc treats false or an empty packer as no key.
  uint32_t omit = doc->file_omit_flags;
  uint32_t shared = doc->shared_flags;
  switch (key) {
    case LM_SIGNATURE_KEY:
    case LM_TERMINATOR_KEY:
      *element = LM_FILE_VERSION;
      PackUShort(packer, LM_FILE_CHECK);
      return true;
    case LM_DOC_KEY:
      if (Shared(doc)) {
        return false;
      }
      PackDocScalars(packer, doc);
      *size = sizeof(lorim_rec);
      return true;
    case LM_TEXT_BLOCKS_KEY: {
      if (omit & kOmitText) {
        return false;
      }
      int32_t count = GetMemorySize(doc->text_blocks);
      bool linesNotStored = (doc->attributes & kLinesNotStored) != 0;
      for (int32_t i = 0; i < count; ++i) {
        text_block block = BlockRecord(doc, i);
        lmPackTextBlock(packer, &block, 0, linesNotStored);
      }
      *element = count;
      *size = count * static_cast<int32_t>(sizeof(text_block));
      return true;
    }
    case LM_BLOCK_TEXT_KEY: {
      if (omit & kOmitText) {
        return false;
      }
      // On writing key 2, element holds the begin of the block whose text is wanted. Blocks that
      // are missing or empty write nothing.
      int32_t index = BlockAt(doc, *element);
      if (index < 0) {
        return false;
      }
      text_block block = BlockRecord(doc, index);
      int32_t characters = block.end - block.begin;
      if (characters <= 0) {
        return false;
      }
      if (!block.text) {
        // Text still in the cache file comes in through the text-load hook
        // (or the engine's own load when the document has none).
        block = LoadedBlock(doc, doc->text_blocks, index);
      }
      // The text must be held as 2-byte records and cover every character of the block. If not,
      // the write is refused.
      if (!block.text || GetMemorySize(block.text) < characters || GetMemoryRecSize(block.text) != 2) {
        RefuseData(MemoryOf(doc), "block at " + std::to_string(block.begin) + " has no text to write");
      }
      MemoryLock lock(block.text);
      // Two bytes per character are handed over. The size reported matches that byte count.
      lmPackUnicodeBytes(packer, lock.As<uint16_t>(), 2 * characters, 0);
      *size = 2 * characters;
      return true;
    }
    case LM_BLOCK_LINES_KEY: {
      if (omit & kOmitText) {
        return false;
      }
      int32_t index = BlockAt(doc, *element);
      if (index < 0) {
        return false;
      }
      text_block block = BlockRecord(doc, index);
      int32_t count = block.lines ? GetMemorySize(block.lines) : 0;
      for (int32_t i = 0; i < count; ++i) {
        line_segment line;
        GetMemoryRecord(block.lines, i, &line);
        lmPackLineRecord(packer, &line);
      }
      *size = count ? GetByteSize(block.lines) : 0;
      // A block with no lines writes nothing for this key.
      return count > 0;
    }
    case LM_STYLE_RUN_KEY:
      if (omit & kOmitStyles) {
        return false;
      }
      *element = lmPackStyleRun(packer, doc->style_runs, size);
      return true;
    case LM_PAR_RUN_KEY:
      if (omit & kOmitPars) {
        return false;
      }
      *element = lmPackStyleRun(packer, doc->par_runs, size);
      return true;
    case LM_PAR_EXCLUSION_RUN_KEY:
      // The exclusion key is written only when there are exclusion runs. No omit flag applies to
      // it.
      if (!doc->par_exclusions || GetMemorySize(doc->par_exclusions) == 0) {
        return false;
      }
      *element = lmPackStyleRun(packer, doc->par_exclusions, size);
      return true;
    case LM_STYLES_KEY: {
      if ((omit & kOmitStyles) || Shared(doc)) {
        return false;
      }
      PackUShort(packer, doc->default_style);
      *element = WriteRecordList<style_info>(
          doc->style_list, [](const style_info& style) { return (style.style_flags & kStyleLeftOut) != 0; },
          [&](const style_info& style) { PackStyleRecord(doc, packer, style); });
      *size = GetByteSize(doc->style_list);
      return true;
    }
    case LM_PARS_KEY: {
      if ((omit & kOmitPars) || Shared(doc)) {
        return false;
      }
      *element = WriteRecordList<par_info>(
          doc->par_list, [](const par_info& par) { return (par.par_flags & kParLeftOut) != 0; },
          [&](const par_info& par) { PackParRecord(packer, par); });
      *size = GetByteSize(doc->par_list);
      return true;
    }
    case LM_FONTS_KEY: {
      if ((omit & kOmitStyles) || Shared(doc)) {
        return false;
      }
      {
        // Stored as 0: the enumerated character set is found again.
        int32_t count = GetMemorySize(doc->font_list);
        MemoryLock lock(doc->font_list);
        for (int32_t i = 0; i < count; ++i) {
          // This changes the document's own font records, not a copy, and does so before the list
          // is packed.
          lock.As<font_info>()[i].machine_values[LM_FONT_ENUM_CHARSET] = 0;
        }
      }
      *element = WriteRecordList<font_info>(
          doc->font_list, [](const font_info& font) { return (font.font_flags & kFontLeftOut) != 0; },
          [&](const font_info& font) { PackFontRecord(packer, font); });
      *size = GetByteSize(doc->font_list);
      return true;
    }
    case LM_NAMED_STYLES_KEY:
      if ((omit & kOmitNamed) || Shared(doc) || !doc->named_styles) {
        return false;
      }
      *element = WriteRecordList<named_style>(
          doc->named_styles, [](const named_style&) { return false; },
          [&](const named_style& style) { PackNamedStyleRecord(packer, style); });
      *size = GetByteSize(doc->named_styles);
      return true;
    case LM_VIS_AREA_KEY:
      // The visible area has no omit flag. Only sharing keeps it out.
      if (shared & LM_SHARED_VIS) {
        return false;
      }
      *element = lmPackShape(packer, doc->vis_area);
      *size = GetByteSize(doc->vis_area);
      return true;
    case LM_PAGE_AREA_KEY:
      if ((shared & LM_SHARED_PAGE) || (omit & kOmitPages)) {
        return false;
      }
      *element = lmPackShape(packer, doc->page_area);
      *size = GetByteSize(doc->page_area);
      return true;
    case LM_EXCLUDE_AREA_KEY:
      if (shared & LM_SHARED_EXCLUDE) {
        return false;
      }
      *element = lmPackShape(packer, doc->exclude_area);
      *size = GetByteSize(doc->exclude_area);
      return true;
    case LM_SELECTIONS_KEY:
      WriteSelections(doc, packer, element, size);
      return true;
    case LM_RANGES_KEY: {
      memory_ref ranges = doc->owned_block;
      // Ranges are written only when the list exists, holds selection pairs and is not empty.
      // These are the same conditions ReadRanges leaves behind.
      if (!ranges || GetMemoryRecSize(ranges) != static_cast<int16_t>(sizeof(select_pair)) ||
          GetMemorySize(ranges) == 0) {
        return false;
      }
      int32_t count = GetMemorySize(ranges);
      MemoryLock lock(ranges);
      for (int32_t i = 0; i < count; ++i) {
        lmPackSelectPair(packer, &lock.As<select_pair>()[i]);
      }
      *element = count;
      *size = GetByteSize(ranges);
      return true;
    }
    case LM_DOC_INFO_KEY:
      if ((omit & kOmitInfo) || Shared(doc)) {
        return false;
      }
      PackDocInfo(packer, doc);
      *element = 0;
      *size = sizeof(doc_info);
      return true;
    case LM_CONTAINER_REFCONS_KEY:
      if (omit & kOmitPages) {
        return false;
      }
      WriteValues(packer, doc->container_refs, element, size);
      return true;
    case LM_EXCLUSION_REFCONS_KEY:
      if (doc->attributes2 & LM_ATTR2_FRAMES) {
        WriteFrames(doc, packer, element);
        return true;
      }
      WriteValues(packer, doc->long_list, element, size);
      return true;
    case LM_GLOBALS_KEY:
      if (Shared(doc)) {
        return false;
      }
      // The document's own globals are written, and the key has no element count.
      PackGlobalsRecord(packer, *GlobalsOf(doc));
      *element = 0;
      return true;
    case LM_KEY22:
      // This key never writes data. It only clears one error code.
      if (*element == LM_ERR_NOT_STANDARD) {
        *element = 0;
      }
      return false;
    case LM_HYPERLINK_SOURCE_KEY:
      *element = lmPackHyperlinks(packer, doc->source_links, size);
      return true;
    case LM_HYPERLINK_TARGET_KEY:
      *element = lmPackHyperlinks(packer, doc->target_links, size);
      return true;
    case LM_BACKGROUND_KEY:
      *element = lmPackBackgroundInfo(packer, doc->background_list, size);
      // The background key counts as written only when at least one item was packed.
      return *element > 0;
    default:
      return false;
  }
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmReadHandlerProc(void* docRecord, int16_t key, memory_ref data, int32_t* element, void* extra,
                          int32_t*) {
  // The guard lives until ReadKey returns, so the data stays set up for the whole handler call.
  // The last argument is not used.
  auto* doc = static_cast<lorim_rec*>(docRecord);
  packer_rec packer;
  PackerGuard guard(&packer, data);
  return ReadKey(doc, key, &packer, element, extra);
}

int32_t lmWriteHandlerProc(void* docRecord, int16_t key, memory_ref data, int32_t* element, void*,
                           int32_t* size) {
  auto* doc = static_cast<lorim_rec*>(docRecord);
  int32_t ignored = 0;
  int32_t zero = 0;
  // Missing size and element pointers are replaced with locals, so WriteKey can store into them
  // without checks. The size always starts at 0.
  size = size ? size : &ignored;
  element = element ? element : &zero;
  *size = 0;
  if (!data) {
    // Without data, nothing can be packed. The only work is the error-code clearing for LM_KEY22,
    // the same as in WriteKey.
    if (key == LM_KEY22 && *element == LM_ERR_NOT_STANDARD) {
      *element = 0;
    }
    return 1;
  }
  // The data is emptied before the packer is set up on it, so each key starts from zero bytes.
  SetMemorySize(data, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  bool written;
  {
    // A failure while packing leaves the data unlocked and empty.
    struct UnlockOnFailure {
      memory_ref data;
      bool armed = true;
      ~UnlockOnFailure() {
        if (armed) {
          UnuseMemory(data);
          SetMemorySize(data, 0);
        }
      }
    } guard{data};
    // The guard is disarmed only after WriteKey returns. If WriteKey leaves early by an exception,
    // the destructor still releases and empties the data.
    written = WriteKey(doc, key, &packer, element, size);
    guard.armed = false;
  }
  // Either a false result or zero packed bytes means the key has no data. The data is then emptied
  // and released, and lmFinishPack is not called.
  if (!written || packer.offset == 0) {
    SetMemorySize(data, 0);
    UnuseMemory(data);
    return 1;
  }
  lmFinishPack(&packer);
  // Every path through this handler returns 1.
  return 1;
}

}  // extern "C"
