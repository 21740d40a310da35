// The document reader: one pass over the keyed records of a file or memory
// block through a file I/O proc, the exception key, nested documents,
// progress through the wait hook, and the after-read fix-ups that make the
// document whole again (clamped run and font indexes, text in UTF-16).
//
// Design notes:
// 1. Every record's data length is checked against the end of the data
//    before anything is allocated for it: a length past the end is the end
//    of the data (-1) through the exception step.
// 2. A failure other than 1023 leaves the document with empty text and
//    every index clamped: a refused document is never half-read.
// 3. Locks are taken and given back by guards, so a failure leaves every
//    lock count as it was; the document's other blocks are not touched.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DocumentCache.h"
#include "PackerInt.h"
#include "RecordLayouts.h"
#include "SubrefInt.h"
#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

using WaitProc = void (*)(void*, void*, void*, void*);
using InitFontHook = void (*)(lorim_rec*, font_info*);
using StyleInitProc = void (*)(lorim_rec*, style_info*, font_info*);

constexpr int kWaitRead = 4;
constexpr uint32_t kReadingAttribute = 0x20000000;
constexpr uint32_t kReadAttribute2 = 0x8000;
constexpr uint32_t kStyleClearedFlag = 0x200000;
constexpr uint16_t kFontClearedFlags = 0x24;
constexpr uint16_t kFontSavedCharSet = 0x100;
constexpr uint16_t kSelectionRecalculate = 0x1;
constexpr uint16_t kBlockLinesToRebuild = 0x80;
constexpr uint32_t kOmitShapes = 0x8;
constexpr uint32_t kDeviceReadFlag = 0x8;
constexpr int32_t kMaxCacheHeader = 10;  // code byte, at most 8 digits, comma
constexpr int kCharTables = 4;
constexpr int kTableIdentity = 8;  // the table a row belongs to

void* AsArgument(intptr_t value) { return reinterpret_cast<void*>(value); }

/// Locks a document for the guard's lifetime.
class DocumentLock {
 public:
  explicit DocumentLock(lm_ref ref) : ref_(ref), doc_(static_cast<lorim_rec*>(UseMemory(ref))) {}
  ~DocumentLock() {
    if (ref_) {
      UnuseMemory(ref_);
    }
  }
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
  lorim_rec* get() const { return doc_; }
  void Release() {
    if (ref_) {
      UnuseMemory(ref_);
      ref_ = 0;
      doc_ = nullptr;
    }
  }

 private:
  lm_ref ref_;
  lorim_rec* doc_;
};

/// The after-read key's handler call, when the pass's list has one.
struct AfterReadKey {
  lm_handler_proc handler = nullptr;
  void Call(lorim_rec* doc, int32_t verb, int32_t index, void* record, int32_t size) const {
    if (!handler) {
      return;
    }
    int32_t at = index;
    int32_t bytes = size;
    handler(doc, LM_AFTER_READ_KEY, static_cast<memory_ref>(verb), &at, record, &bytes);
  }
};

void FixRuns(memory_ref runs, int32_t records, int32_t textSize) {
  if (!runs) {
    return;
  }
  if (GetMemorySize(runs) < 2) {
    int32_t old = GetMemorySize(runs);
    SetMemorySize(runs, 2);
    MemoryLock lock(runs);
    std::memset(static_cast<void*>(lock.As<style_run>() + old), 0, sizeof(style_run) * (2 - old));
  }
  int32_t count = GetMemorySize(runs);
  MemoryLock lock(runs);
  style_run* run = lock.As<style_run>();
  run[0].offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (run[i].index != 0xFFFF && run[i].index >= records) {
      run[i].index = 0;
    }
    run[i].offset = std::min(run[i].offset, textSize);
  }
  run[count - 1].offset = textSize + 2;
}

/// A format list read empty gets the engine's default record: runs, the
/// insertion style and every edit index record 0 of each list.
template <typename Record>
void KeepOneRecord(memory_ref list, const Record& fallback) {
  if (!list || GetMemorySize(list) > 0) {
    return;
  }
  *static_cast<Record*>(AppendMemory(list, 1, 1)) = fallback;
  UnuseMemory(list);
}

void FixLinks(memory_ref links, int32_t textSize) {
  int32_t count = GetMemorySize(links);
  if (count == 0) {
    SetMemorySize(links, 1);
    count = 1;
    MemoryLock lock(links);
    std::memset(static_cast<void*>(lock.As<lm_hyperlink>()), 0, sizeof(lm_hyperlink));
  }
  MemoryLock lock(links);
  lm_hyperlink* link = lock.As<lm_hyperlink>();
  for (int32_t i = 0; i + 1 < count; ++i) {
    link[i].start = std::clamp(link[i].start, 0, textSize);
    link[i].end = std::clamp(link[i].end, 0, textSize);
  }
  link[count - 1].start = link[count - 1].end = textSize + 2;
}

/// A document whose text could not be read whole keeps no text: one empty
/// block and run lists over nothing.
void EmptyText(lorim_rec* doc) {
  int32_t count = GetMemorySize(doc->text_blocks);
  for (int32_t i = 0; i < count; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    DisposeNonNilMemory(block.text);
    DisposeNonNilMemory(block.lines);
    DisposeNonNilMemory(block.subrefs);
  }
  SetMemorySize(doc->text_blocks, 0);
  text_block block;
  lmInitTextblock(doc, 0, 0, &block, 0);
  *static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 1)) = block;
  UnuseMemory(doc->text_blocks);
  doc->text_size = 0;
  for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
    SetMemorySize(runs, 0);
  }
  if (doc->par_exclusions) {
    SetMemorySize(doc->par_exclusions, 0);
  }
  for (memory_ref links : {doc->source_links, doc->target_links}) {
    int32_t n = GetMemorySize(links);
    for (int32_t i = 0; i < n; ++i) {
      lm_hyperlink link;
      GetMemoryRecord(links, i, &link);
      DisposeNonNilMemory(link.long_url);
    }
    SetMemorySize(links, 0);
  }
  doc->cache_file = 0;
}

/// True when every block holds (or can load) exactly its characters.
bool TextIsWhole(lorim_rec* doc) {
  int32_t count = GetMemorySize(doc->text_blocks);
  int32_t expected = 0;
  for (int32_t i = 0; i < count; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    int32_t characters = block.end - block.begin;
    if (block.begin != expected || characters < 0) {
      return false;
    }
    expected = block.end;
    if (!block.text) {
      if (characters > 0 && !(doc->cache_file && block.file_position > 0)) {
        return false;
      }
      continue;
    }
    if (GetMemoryRecSize(block.text) != 2 || GetMemorySize(block.text) != characters) {
      return false;
    }
  }
  return count > 0 && expected == doc->text_size;
}

/// What a paragraph format's writer may leave out of range, derived as the
/// engine does for its own formats: indents as a format entering a list
/// gets them, and extras never negative either, so the first line never
/// starts left of the page edge; the engine's default tab spacing where a
/// format has none.
void DeriveParFormat(const lorim_rec* doc, par_info& par) {
  KeepIndentsOnPage(&par);
  par.aux_par_long_8 = std::max(par.aux_par_long_8, 0);
  par.aux_par_long_9 = std::max(par.aux_par_long_9, 0);
  if (par.tab_spacing <= 0) {
    par.tab_spacing = doc->globals->default_par.tab_spacing;
  }
}

/// The unique-number counter kept at or above every number the file gave a
/// paragraph format or a table, so no number handed out later is one that
/// is already taken.
void KeepUniqueCounterAbove(lorim_rec* doc) {
  int32_t largest = std::max(doc->unique_ctr, 0);
  ReadLock pars(doc->par_list);
  for (int32_t i = 0; i < GetMemorySize(doc->par_list); ++i) {
    const par_info& par = pars.As<par_info>()[i];
    largest = std::max({largest, par.aux_par_long_13, par.table_values[kTableIdentity]});
  }
  doc->unique_ctr = largest;
}

/// Use counts at least the number of runs and insertion styles that hold
/// each record (the sentinel run holds nothing): a count the writer left
/// at 0 would have the record freed, and given to another style, while
/// text still shows it. A higher count stays, and so does a record nothing
/// holds (a free slot among them).
void KeepUseCountsAboveHolders(lorim_rec* doc) {
  std::vector<int32_t> styles(static_cast<size_t>(GetMemorySize(doc->style_list)));
  std::vector<int32_t> pars(static_cast<size_t>(GetMemorySize(doc->par_list)));
  auto holdRuns = [](memory_ref runs, std::vector<int32_t>& held) {
    if (!runs) {
      return;
    }
    ReadLock lock(runs);
    for (int32_t i = 0; i + 1 < GetMemorySize(runs); ++i) {
      const uint16_t index = lock.As<style_run>()[i].index;
      if (index < held.size()) {
        ++held[index];
      }
    }
  };
  auto holdInsertion = [&](uint16_t index) {
    if (index < styles.size()) {
      ++styles[index];
    }
  };
  holdRuns(doc->style_runs, styles);
  holdRuns(doc->par_runs, pars);
  holdInsertion(doc->insert_style);
  ForEachNestedSubrefRecord(doc, [&](const subref_rec& record) {
    holdRuns(record.style_runs, styles);
    holdRuns(record.par_runs, pars);
    holdInsertion(record.insert_style);
  });
  {
    MemoryLock lock(doc->style_list);
    style_info* list = lock.As<style_info>();
    // A style in small capitals holds its companion too.
    for (size_t i = 0; i < styles.size(); ++i) {
      const auto companion = static_cast<size_t>(list[i].small_caps_index);
      if (styles[i] && list[i].styles[LM_STYLE_SMALL_CAPS] && companion > 0 && companion < styles.size() &&
          companion != i) {
        styles[companion] += styles[i];
      }
    }
    for (size_t i = 0; i < styles.size(); ++i) {
      if (styles[i] > 0) {
        list[i].use_count = std::max(list[i].use_count, styles[i]);
      }
    }
  }
  MemoryLock lock(doc->par_list);
  for (size_t i = 0; i < pars.size(); ++i) {
    par_info& par = lock.As<par_info>()[i];
    if (pars[i] > 0) {
      par.use_count = std::max(par.use_count, pars[i]);
    }
  }
}

void CallWait(lorim_rec* doc, int32_t position, int32_t total) {
  if (auto hook = reinterpret_cast<WaitProc>(doc->hooks.slot[LM_HOOK_WAIT])) {
    hook(doc, AsArgument(kWaitRead), AsArgument(position), AsArgument(total));
  }
}

/// The fix-ups run on every document read, main and nested. Returns false
/// when the text did not arrive whole.
bool AfterRead(lorim_rec* doc, memory_ref list) {
  // First: what follows scales and measures the objects styles hold.
  ReleaseUnresolvedEmbeds(doc);
  // The subrefs came with the text, before the lists their runs name.
  CheckSubrefRecordIndexes(doc);
  const MachineLayer& machine = InstalledMachineLayer();
  if (machine.scaleGrafDevice) {
    machine.scaleGrafDevice(doc);
  }
  doc->caret_values[0] = doc->caret_values[1] = 0;

  bool hasLines = ListHasKey(list, LM_BLOCK_LINES_KEY);
  if (!hasLines) {
    int32_t points = GetMemorySize(doc->selections);
    {
      MemoryLock lock(doc->selections);
      for (int32_t i = 0; i < points; ++i) {
        lock.As<select_point>()[i].flags |= kSelectionRecalculate;
      }
    }
    int32_t blocks = GetMemorySize(doc->text_blocks);
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < blocks; ++i) {
      lock.As<text_block>()[i].flags |= kBlockLinesToRebuild;
    }
  }
  if (!doc->cache_file) {
    int32_t blocks = GetMemorySize(doc->text_blocks);
    for (int32_t i = 0; i < blocks; ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      lmBlockToUnicode(doc, &block);
      StoreRecord(doc->text_blocks, i, block);
    }
  }
  bool whole = TextIsWhole(doc);
  if (!whole) {
    EmptyText(doc);
  } else {
    PlaceUnplacedSubrefs(doc);
  }

  {
    // Used as a new document's first records are.
    style_info style = doc->globals->default_style;
    par_info par = doc->globals->default_par;
    style.use_count = par.use_count = 2;
    KeepOneRecord(doc->style_list, style);
    KeepOneRecord(doc->par_list, par);
    KeepOneRecord(doc->font_list, doc->globals->default_font);
  }
  int32_t styles = GetMemorySize(doc->style_list);
  int32_t pars = GetMemorySize(doc->par_list);
  FixRuns(doc->style_runs, styles, doc->text_size);
  FixRuns(doc->par_runs, pars, doc->text_size);
  FixLinks(doc->source_links, doc->text_size);
  FixLinks(doc->target_links, doc->text_size);
  KeepUseCountsAboveHolders(doc);
  {
    int32_t points = GetMemorySize(doc->selections);
    MemoryLock lock(doc->selections);
    for (int32_t i = 0; i < points; ++i) {
      select_point& point = lock.As<select_point>()[i];
      point.offset = std::clamp(point.offset, 0, doc->text_size);
    }
  }
  if (doc->default_style >= styles) {
    doc->default_style = 0;
  }

  uint32_t deviceResolution = doc->device.resolution;
  if (doc->resolution == 0) {
    doc->resolution = deviceResolution;
  }
  auto stored = static_cast<int16_t>(doc->resolution >> 16);
  auto device = static_cast<int16_t>(deviceResolution >> 16);
  if (stored != device && stored > 0 && device > 0) {
    lmScaleDocument(doc, device, stored, !(doc->file_omit_flags & kOmitShapes));
  }
  doc->resolution = deviceResolution ? deviceResolution : doc->resolution;

  AfterReadKey afterRead;
  if (file_handler_rec* record = lmFindHandlerFromKey(list, LM_AFTER_READ_KEY, nullptr)) {
    afterRead.handler = record->read_handler;
    UnuseMemory(list);
  }
  afterRead.Call(doc, 0, 0, nullptr, 0);

  // An import filter repairs fonts and styles itself, knowing the platform
  // the file was written on: while it runs the init hooks wait for it and
  // the platform value stays as read.
  const bool importing = doc->import_in_progress != 0;
  int32_t fonts = GetMemorySize(doc->font_list);
  for (int32_t i = 0; i < fonts; ++i) {
    font_info font;
    GetMemoryRecord(doc->font_list, i, &font);
    font.font_flags &= static_cast<uint16_t>(~kFontClearedFlags);
    if ((static_cast<uint32_t>(font.platform) & 0x0FFFFF00u) != 0x100u) {
      font.machine_values[LM_FONT_SAVED_CHARSET] = font.char_set;
      font.font_flags |= kFontSavedCharSet;
    }
    auto hook = reinterpret_cast<InitFontHook>(doc->hooks.slot[LM_HOOK_INIT_FONT]);
    if (hook && !importing) {
      hook(doc, &font);
    }
    StoreRecord(doc->font_list, i, font);
    afterRead.Call(doc, 2, i, &font, sizeof(font_info));
  }
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    style.style_flags &= ~kStyleClearedFlag;
    style.machine_font_index = 0;
    style.machine_ranges = 0;
    if (style.font_index < 0 || fonts == 0) {
      style.font_index = 0;
    } else if (style.font_index >= fonts) {
      style.font_index = static_cast<int16_t>(fonts - 1);
    }
    if (fonts > 0) {
      font_info font;
      GetMemoryRecord(doc->font_list, style.font_index, &font);
      auto init = reinterpret_cast<StyleInitProc>(style.procs.slot[LM_STYLE_INIT]);
      if (init && !importing) {
        init(doc, &style, &font);
      }
    }
    StoreRecord(doc->style_list, i, style);
    afterRead.Call(doc, 1, i, &style, sizeof(style_info));
  }
  for (int32_t i = 0; i < pars; ++i) {
    par_info par;
    GetMemoryRecord(doc->par_list, i, &par);
    DeriveParFormat(doc, par);
    StoreRecord(doc->par_list, i, par);
    afterRead.Call(doc, 3, i, &par, sizeof(par_info));
  }
  afterRead.Call(doc, 4, 0, nullptr, 0);
  KeepUniqueCounterAbove(doc);

  if (doc->value_257 != 0x101) {
    lmInvalSelect(doc->self, 0, doc->text_size);
  }
  doc->version = LM_FILE_VERSION;
  doc->attributes2 |= kReadAttribute2;
  if (!importing) {
    doc->value_257 = 0x101;
  }
  return whole;
}

struct ReadPass {
  lm_ref ref;
  lorim_rec* doc;
  int32_t* position;
  const int16_t* keys;
  int16_t keyCount;
  lm_io_proc proc;  ///< the caller's, or null: each record's own
  intptr_t file;

  lm_io_proc fileProc = nullptr;  ///< headers and the end of the file
  lm_globals* globals = nullptr;
  lmm_globals* memory = nullptr;
  memory_ref list = 0;
  memory_ref data = 0;
  lm_ref nestedRef = 0;
  lorim_rec* target = nullptr;
  bool skipping = false;
  int32_t end = 0;
  int32_t lastWait = -1;
  bool textWhole = true;
  uint32_t previousEmbed = 0;  ///< the last key-20 record read

  void Wait(int32_t at) {
    CallWait(doc, at, end);
    lastWait = at;
  }

  /// Hands a code to the exception key; a code left nonzero fails the pass.
  void Exception(int32_t code) {
    int16_t left = lmDoExceptionKey(target, list, static_cast<int16_t>(code), 0, data);
    if (left) {
      Raise(memory, left, 0);
    }
  }

  void FinishNested() {
    if (!nestedRef) {
      return;
    }
    AfterRead(target, list);
    UnuseMemory(nestedRef);
    nestedRef = 0;
    target = doc;
    memory->current_id = doc->mem_id;
  }

  void StartNested(int32_t element) {
    FinishNested();
    skipping = true;
    file_handler_rec* record = lmFindHandlerFromKey(list, LM_SUBREF_DOC_KEY, nullptr);
    if (!record) {
      return;
    }
    lm_handler_proc handler = record->read_handler;
    UnuseMemory(list);
    lm_ref supplied = 0;
    int32_t value = element;
    int32_t length = 0;
    if (handler) {
      handler(target, LM_SUBREF_DOC_KEY, 0, &value, &supplied, &length);
    }
    if (!supplied) {
      return;
    }
    nestedRef = supplied;
    target = static_cast<lorim_rec*>(UseMemory(supplied));
    memory->current_id = target->mem_id;
    skipping = false;
  }

  /// Reads key 2's string position in cache mode: where its bytes begin
  /// and end in the file.
  void CacheTextPositions(lm_io_proc readProc, int32_t start, int32_t length, int32_t positions[2]) {
    uint8_t head[kMaxCacheHeader] = {};
    int32_t count = std::min(length, kMaxCacheHeader);
    int32_t at = start;
    if (int32_t error = readProc(head, 0, &at, &count, file)) {
      Exception(error);
    }
    int32_t used = 0;
    uint32_t bytes = 0;
    if (count > 0 && head[0] == LM_PACK_BYTES) {
      used = 1;
      int32_t digits = 0;
      while (used < count && head[used] != ',' && digits < 8) {
        uint8_t c = head[used];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
          break;
        }
        bytes = (bytes << 4) + static_cast<uint32_t>(lmHexToByte(c));
        ++used;
        ++digits;
      }
    }
    if (used == 0 || used >= count || head[used] != ',' || bytes > static_cast<uint32_t>(length - used - 1)) {
      RefuseData(memory, "block text at " + std::to_string(start) + " is not a byte string");
    }
    positions[0] = start + used + 1;
    positions[1] = positions[0] + static_cast<int32_t>(bytes);
  }

  void ReadRecord(int16_t key, int32_t length, int32_t element) {
    int32_t recordStart = *position;
    file_handler_rec handler{};
    bool found = false;
    if (!skipping) {
      if (key == LM_SIGNATURE_KEY) {
        lmInitOneHandler(&handler, key);
        found = true;
      } else if (file_handler_rec* record = lmFindHandlerFromKey(list, key, nullptr)) {
        handler = *record;
        UnuseMemory(list);
        found = true;
      }
    }
    if (!found || !handler.read_handler) {
      Exception(LM_ERR_NO_KEY_HANDLER);
      *position = recordStart + length;
      return;
    }
    lm_io_proc readProc = proc ? proc : (handler.read_proc ? handler.read_proc : lmStandardReadProc);
    int32_t zero = 0;
    void* extra = &zero;
    int32_t cachePositions[2] = {0, 0};
    std::unique_ptr<lm_globals> globalsCopy;
    if (key == LM_BLOCK_TEXT_KEY && target->cache_file) {
      CacheTextPositions(readProc, recordStart, length, cachePositions);
      extra = cachePositions;
      SetMemorySize(data, 0);
      *position = recordStart + length;
    } else {
      int32_t size = length;
      if (int32_t error =
              readProc(reinterpret_cast<void*>(static_cast<uintptr_t>(data)), 1, position, &size, file)) {
        Exception(error);
        *position = recordStart + length;
      }
    }
    if (key == LM_EMBED_KEY) {
      extra = &previousEmbed;  // alternates attach to the record before them
    }
    if (key == LM_GLOBALS_KEY) {
      globalsCopy = std::make_unique<lm_globals>(*globals);
      extra = globalsCopy.get();
    }
    int32_t value = element;
    int32_t dataLength = length;
    for (;;) {
      int32_t done = handler.read_handler(target, key, data, &value, extra, &dataLength);
      if (done) {
        break;
      }
      if (key == LM_SIGNATURE_KEY) {
        Log("keyed format: the signature record does not hold its check number");
        Raise(memory, LM_ERR_BAD_FILE, 0);
      }
    }
    if (globalsCopy && !SameCharacterDefinitions(*globalsCopy, *globals)) {
      memory->fail_info = 0;
      Exception(LM_ERR_GLOBALS_DIFFER);
    }
  }

  void Run() {
    if (!globals->file_handlers) {
      lmInitStandardHandlers(globals);
    }
    list = lmBuildHandlerList(globals, keys, keyCount);
    memory->current_id = doc->mem_id;
    lmInvalCharLocs(doc);
    data = lmAllocateNewRef(memory, 1, 0, 64, 0);
    int32_t zero = 0;
    if (int32_t error = fileProc(&end, 2, position, &zero, file)) {
      Exception(error);
    }
    if (end <= *position) {
      Raise(memory, LM_ERR_END_OF_DATA, 0);
    }
    if (end > 0) {
      Wait(0);
    }
    while (*position < end) {
      int16_t key = 0;
      int32_t length = 0;
      int32_t element = 0;
      if (int16_t error = lmReadKey(fileProc, position, file, &key, &length, &element)) {
        Exception(error);
        break;
      }
      if (length < 0 || length > end - *position) {
        Log("keyed format: key " + std::to_string(key) + " says " + std::to_string(length) + " data bytes, " +
            std::to_string(end - *position) + " are left");
        Exception(LM_ERR_END_OF_DATA);
        break;
      }
      if (key == LM_TERMINATOR_KEY) {
        *position += length;
        break;
      }
      if (key == LM_DOC_KEY && element != 0) {
        StartNested(element);
      }
      ReadRecord(key, length, element);
      Wait(*position);
    }
    FinishNested();
    textWhole = AfterRead(doc, list);
  }
};

/// Runs AfterRead where a failure may no longer escape: a document that is
/// being refused keeps whatever state the fix-ups reached.
void AfterReadQuietly(lorim_rec* doc, memory_ref list, lmm_globals* memory) {
  Protected(
      memory, [&] { AfterRead(doc, list); }, [](const EngineFailure&) {});
}

int16_t ReadDocument(lm_ref ref, int32_t* position, const int16_t* keys, int16_t keyCount, lm_io_proc proc,
                     intptr_t file, bool cache) {
  lm_io_proc fileProc = proc ? proc : lmStandardReadProc;
  int16_t result = 0;
  lmm_globals* memory = nullptr;
  {
    DocumentLock lock(ref);
    lorim_rec* doc = lock.get();
    memory = doc->globals->mem_globals;
    ReadPass pass{ref, doc, position, keys, keyCount, proc, file};
    pass.globals = doc->globals;
    pass.memory = memory;
    pass.target = doc;
    int32_t savedId = memory->current_id;
    // The equation-font slot stays empty: an equation font's characters
    // map through the table of its family (EquationFamilyTable), three
    // tables of different layouts that one slot cannot hold.
    const uint16_t* tables[kCharTables] = {MacRomanTable(), Windows1252Table(), SymbolTable(), nullptr};
    std::copy_n(tables, kCharTables, doc->char_tables);
    if (cache) {
      AttachCacheFile(doc, file, fileProc);
    }
    pass.fileProc = fileProc;
    ListsFollowScope listsFollow;
    Protected(
        memory, [&] { pass.Run(); },
        [&](const EngineFailure& failure) {
          result = failure.code;
          if (pass.nestedRef) {
            UnuseMemory(pass.nestedRef);
            pass.nestedRef = 0;
            pass.target = doc;
          }
          memory->current_id = doc->mem_id;
          if (result == LM_ERR_READ_STOP) {
            result = 0;
          } else {
            Protected(
                memory, [&] { EmptyText(doc); }, [](const EngineFailure&) {});
          }
          AfterReadQuietly(doc, pass.list, memory);
        });
    if (result == 0 && !pass.textWhole) {
      Log("keyed format: the text of the document did not arrive whole");
      result = LM_ERR_BAD_FILE;
    }
    DisposeNonNilMemory(pass.list);
    DisposeNonNilMemory(pass.data);
    memory->current_id = savedId;
    if (pass.end > 0 && pass.lastWait != pass.end) {
      CallWait(doc, pass.end, pass.end);
    }
    doc->attributes &= ~kReadingAttribute;
    if (result == 0) {
      doc->device.area_flags |= kDeviceReadFlag;
    }
    if (cache) {
      if (result == 0) {
        AddToCacheList(memory, ref);
      } else {
        doc->cache_file = 0;
      }
    }
  }
  if (result == LM_ERR_NO_MEMORY) {
    Raise(memory, result, 0);
  }
  return result;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmReadDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count, lm_io_proc proc,
                  intptr_t file) {
  return ReadDocument(doc, position, keys, key_count, proc, file, /*cache=*/false);
}

int16_t lmCacheReadDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count, lm_io_proc proc,
                       intptr_t file) {
  return ReadDocument(doc, position, keys, key_count, proc, file, /*cache=*/true);
}

}  // extern "C"
