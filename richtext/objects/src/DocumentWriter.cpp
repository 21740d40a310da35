// The document writer: one pass that writes a document's keyed records
// through a file I/O proc (the handler list, keys 2 and 3 per text block,
// key 13 per extra-struct slot, progress through the wait hook), the
// writing of one record with its header, the terminator record, and the
// cached save after which the written file holds the document's text.
//
// Design notes:
// 1. Everything a pass changes for its length (the entered subrefs, the
//    allocation ID, attribute bit 0x8000, the globals' handler list while
//    one key is written, every lock) is held by a guard, so a failure, out
//    of memory included, leaves the document as it was. What was written
//    stays in the file. Bit 0x8000 says only what the pass under way
//    leaves out, so every pass ends with it clear: a document that read the
//    bit from a file (its key 0 was written mid-pass) loses it at its first
//    save instead of marking the blocks of every later save.
// 2. A write error of the procs fails the save even when the key list has
//    no exception key (key 22): only the notice 1028 turns into 0 there, so
//    a failed write never reads as success.
// 3. When the file written is the document's cache file, or becomes it
//    (lmCacheSaveDoc), every block's text is loaded and locked before the
//    first byte goes out: no record overwrites text still on file, and the
//    cache purge cannot drop a block's text while the file is changing.
// 4. After such a save each block's file position follows its text to the
//    key-2 record just written. A block whose text did not go into the file
//    (no key 2 in the list, a handler or proc of the caller's) keeps it in
//    memory, marked changed, so the purge never drops it. So does every
//    block after a save into its own cache file that failed once writing
//    had begun.
// 5. Progress: the wait hook sees verb 3 with 0 first, then the sizes the
//    handlers report, summed and held below the total, and the total last,
//    also after a failure.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DocumentCache.h"
#include "EmbedInt.h"
#include "PackerInt.h"
#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::objects {

namespace {

using WaitProc = void (*)(void*, void*, void*, void*);

constexpr intptr_t kWaitSave = 3;
constexpr uint32_t kLinesNotStored = 0x8000;
constexpr uint16_t kCacheFlags = 0x3;  // text changed since it was on file
constexpr int32_t kFirstExtraSlot = -16;
constexpr int32_t kMaxLengthDigits = 8;

void* AsArgument(intptr_t value) { return reinterpret_cast<void*>(value); }

void CallWait(lorim_rec* doc, int32_t position, int32_t total) {
  if (auto hook = reinterpret_cast<WaitProc>(doc->hooks.slot[LM_HOOK_WAIT])) {
    hook(doc, AsArgument(kWaitSave), AsArgument(position), AsArgument(total));
  }
}

/// Sets a slot for the guard's lifetime and puts the old value back.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~ScopedValue() { slot_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& slot_;
  T saved_;
};

/// An attribute bit that a pass may set and always clears when it ends,
/// a failure included.
class PassAttributeBit {
 public:
  PassAttributeBit(lorim_rec* doc, uint32_t bit) : doc_(doc), bit_(bit) {}
  ~PassAttributeBit() { doc_->attributes &= ~bit_; }
  void Set() { doc_->attributes |= bit_; }
  PassAttributeBit(const PassAttributeBit&) = delete;
  PassAttributeBit& operator=(const PassAttributeBit&) = delete;

 private:
  lorim_rec* doc_;
  uint32_t bit_;
};

/// Blocks held locked until the guard ends.
class HeldLocks {
 public:
  HeldLocks() = default;
  ~HeldLocks() {
    for (auto it = refs_.rbegin(); it != refs_.rend(); ++it) {
      UnuseMemory(*it);
    }
  }
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;
  void Hold(memory_ref ref) {
    refs_.reserve(refs_.size() + 1);
    UseMemory(ref);
    refs_.push_back(ref);
  }

 private:
  std::vector<memory_ref> refs_;
};

int32_t ByteSize(memory_ref ref) { return ref ? GetByteSize(ref) : 0; }

/// Where the bytes of the byte string that opens packed data begin (just
/// past its comma), or -1 when the data does not open with one.
int32_t StringBytesOffset(const uint8_t* data, int32_t size) {
  if (size < 2 || data[0] != LM_PACK_BYTES) {
    return -1;
  }
  for (int32_t i = 1; i < size && i <= kMaxLengthDigits + 1; ++i) {
    uint8_t c = data[i];
    if (c == ',') {
      return i + 1;
    }
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return -1;
    }
  }
  return -1;
}

/// A write code after the exception key had its say.
int16_t ThroughExceptionKey(lorim_rec* doc, memory_ref list, int16_t code, memory_ref data) {
  memory_ref handlers = list ? list : DocumentGlobals(doc)->file_handlers;
  if (code != LM_ERR_NOT_STANDARD && !ListHasKey(handlers, LM_KEY22)) {
    return code;
  }
  return lmDoExceptionKey(doc, list, code, /*direction=*/1, data);
}

/// What writing one key gave beyond its code.
struct KeyWrite {
  int32_t reported = 0;  ///< sizes the handler reported, summed
  int32_t records = 0;   ///< records written
  int32_t textAt = -1;   ///< key 2: file position of its text's mark
};

/// Calls the record's write handler until it is done, writing each record
/// it fills; 0 or the code that survives the exception key. With a pass
/// list, the list stands in for the globals' registry meanwhile.
int16_t WriteOneKey(lorim_rec* doc, memory_ref list, const file_handler_rec& record, memory_ref data,
                    int32_t element, lm_io_proc proc, int32_t* position, intptr_t file, void* extra,
                    KeyWrite* out) {
  lm_globals* globals = DocumentGlobals(doc);
  std::optional<ScopedValue<memory_ref>> standIn;
  if (list) {
    standIn.emplace(globals->file_handlers, list);
  }
  if (!record.write_handler) {
    return 0;
  }
  int32_t value = element;
  for (;;) {
    int32_t size = 0;
    int32_t done = record.write_handler(doc, record.key, data, &value, extra, &size);
    out->reported =
        static_cast<int32_t>(std::min<int64_t>(int64_t{out->reported} + std::max(size, 0), INT32_MAX));
    int32_t bytes = GetByteSize(data);
    if (bytes > 0) {
      int32_t start = *position;
      int32_t textOffset = -1;
      int16_t code;
      {
        MemoryLock lock(data);
        if (record.key == LM_BLOCK_TEXT_KEY) {
          textOffset = StringBytesOffset(lock.As<uint8_t>(), bytes);
        }
        code = lmWriteKeyData(doc->self, record.key, lock.As<void>(), bytes, value, proc,
                              proc ? proc : record.write_proc, position, file);
      }
      ++out->records;
      bool whole = code == 0 || code == LM_ERR_NOT_STANDARD;
      if (whole && textOffset >= 0 && int64_t{*position} == int64_t{start} + LM_KEY_HEADER_SIZE + bytes) {
        out->textAt = start + LM_KEY_HEADER_SIZE + textOffset;
      }
      if (code) {
        code = ThroughExceptionKey(doc, list, code, data);
        if (code) {
          return code;
        }
      }
    }
    if (done) {
      return 0;
    }
  }
}

/// The size the progress counts for the document's part behind each key.
int32_t ProgressTotal(lorim_rec* doc, const std::vector<file_handler_rec>& records) {
  int64_t total = 0;
  for (const file_handler_rec& record : records) {
    switch (record.key) {
      case LM_DOC_KEY:
        total += sizeof(lorim_rec);
        break;
      case LM_TEXT_BLOCKS_KEY:
        total += ByteSize(doc->text_blocks);
        break;
      case LM_BLOCK_TEXT_KEY:
        total += doc->text_size;
        break;
      case LM_BLOCK_LINES_KEY: {
        int32_t count = GetMemorySize(doc->text_blocks);
        for (int32_t i = 0; i < count; ++i) {
          text_block block;
          GetMemoryRecord(doc->text_blocks, i, &block);
          total += ByteSize(block.lines);
        }
        break;
      }
      case LM_STYLE_RUN_KEY:
        total += ByteSize(doc->style_runs);
        break;
      case LM_PAR_RUN_KEY:
        total += ByteSize(doc->par_runs);
        break;
      case LM_STYLES_KEY:
        total += ByteSize(doc->style_list);
        break;
      case LM_PARS_KEY:
        total += ByteSize(doc->par_list);
        break;
      case LM_FONTS_KEY:
        total += ByteSize(doc->font_list);
        break;
      case LM_VIS_AREA_KEY:
        total += ByteSize(doc->vis_area);
        break;
      case LM_PAGE_AREA_KEY:
        total += ByteSize(doc->page_area);
        break;
      case LM_EXCLUDE_AREA_KEY:
        total += ByteSize(doc->exclude_area);
        break;
      case LM_SELECTIONS_KEY:
        total += static_cast<int64_t>(sizeof(select_point)) * (doc->num_selects ? 2 * doc->num_selects : 1);
        break;
      case LM_EXTRA_STRUCT_KEY:
        total += ByteSize(doc->extra_structs);
        break;
      case LM_RANGES_KEY:
        total += ByteSize(doc->owned_block);
        break;
      case LM_DOC_INFO_KEY:
        total += sizeof(doc_info);
        break;
      case LM_CONTAINER_REFCONS_KEY:
        total += ByteSize(doc->container_refs);
        break;
      case LM_EXCLUSION_REFCONS_KEY:
        total += ByteSize(doc->long_list);
        break;
      default:
        break;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

/// The copies of a handler list's records, in list order.
std::vector<file_handler_rec> RecordsOf(memory_ref list) {
  std::vector<file_handler_rec> records(static_cast<size_t>(GetMemorySize(list)));
  if (!records.empty()) {
    MemoryLock lock(list);
    std::copy_n(lock.As<file_handler_rec>(), records.size(), records.begin());
  }
  return records;
}

/// One writing pass over a document.
struct SavePass {
  lorim_rec* doc = nullptr;
  int32_t* position = nullptr;
  const int16_t* keys = nullptr;  ///< null: every key of the registry
  int16_t keyCount = 0;
  lm_io_proc proc = nullptr;  ///< the caller's, or null: each record's own
  intptr_t file = 0;
  int32_t docElement = 0;  ///< key 0's element value
  /// The file is, or becomes, the document's cache file (design note 3).
  bool followText = false;

  lm_globals* globals = nullptr;
  lmm_globals* memory = nullptr;
  int32_t total = 0;
  int32_t progress = 0;
  bool started = false;
  /// Per block, where this pass wrote its text's mark; -1 when it did not.
  std::vector<int32_t> textAt;

  void Advance(int32_t reported) {
    int64_t next = int64_t{progress} + reported;
    progress = static_cast<int32_t>(std::min<int64_t>(next, std::max(total - 1, 0)));
    CallWait(doc, progress, total);
  }

  void Fail(int16_t code) { Raise(memory, code, 0); }

  void WriteKey(memory_ref list, const file_handler_rec& record, memory_ref data, int32_t element,
                void* extra, KeyWrite* written) {
    if (int16_t code = WriteOneKey(doc, list, record, data, element, proc, position, file, extra, written)) {
      Fail(code);
    }
    Advance(written->reported);
  }

  /// Loads every block's text, empty ones included, and holds it locked
  /// (design note 3).
  void HoldAllText(HeldLocks* texts) {
    int32_t count = GetMemorySize(doc->text_blocks);
    for (int32_t i = 0; i < count; ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      if (!block.text) {
        block = LoadedBlock(doc, doc->text_blocks, i);
      }
      if (block.text) {
        texts->Hold(block.text);
      }
    }
  }

  void WriteBlocksKey(memory_ref list, const file_handler_rec& record, memory_ref data) {
    int32_t zero = 0;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      KeyWrite written;
      WriteKey(list, record, data, block.begin, &zero, &written);
      if (record.key == LM_BLOCK_TEXT_KEY && static_cast<size_t>(i) < textAt.size()) {
        textAt[static_cast<size_t>(i)] = written.records == 1 ? written.textAt : -1;
      }
    }
  }

  void WriteExtraStructs(memory_ref list, const file_handler_rec& record, memory_ref data) {
    memory_ref slots = doc->extra_structs;
    if (!slots) {
      return;
    }
    for (int32_t slot = 0; slot < GetMemorySize(slots); ++slot) {
      int32_t value = 0;
      GetMemoryRecord(slots, slot, &value);
      if (value == 0) {
        continue;
      }
      KeyWrite written;
      MemoryLock lock(slots);
      WriteKey(list, record, data, kFirstExtraSlot + slot, lock.As<int32_t>() + slot, &written);
    }
  }

  /// The pass at the top level: the entered subrefs are left for it and
  /// entered again afterwards, after the last progress call.
  void Run() {
    SavedSubrefs entered(doc, /*leave=*/true);
    int16_t code = 0;
    Protected(
        memory, [&] { WriteAll(); }, [&](const EngineFailure& failure) { code = failure.code; });
    if (started) {
      CallWait(doc, total, total);
    }
    if (code) {
      Fail(code);
    }
  }

  void WriteAll() {
    PassAttributeBit linesNotStored(doc, kLinesNotStored);
    doc->version = LM_FILE_VERSION;
    if (!globals->file_handlers) {
      lmInitStandardHandlers(globals);
    }
    ScopedValue<int32_t> allocationId(memory->current_id, doc->mem_id);
    OwnedBlock list(lmBuildHandlerList(globals, keys, keyCount));
    if (!ListHasKey(list.get(), LM_BLOCK_LINES_KEY)) {
      linesNotStored.Set();
    }
    std::vector<file_handler_rec> records = RecordsOf(list.get());
    total = ProgressTotal(doc, records);
    OwnedBlock data(lmAllocateNewRef(memory, 1, 0, 64, 0));
    HeldLocks texts;
    if (followText) {
      HoldAllText(&texts);
      textAt.assign(static_cast<size_t>(GetMemorySize(doc->text_blocks)), -1);
    }
    CallWait(doc, 0, total);
    started = true;
    int32_t zero = 0;
    for (const file_handler_rec& record : records) {
      switch (record.key) {
        case LM_BLOCK_TEXT_KEY:
        case LM_BLOCK_LINES_KEY:
          WriteBlocksKey(list.get(), record, data.get());
          break;
        case LM_EXTRA_STRUCT_KEY:
          WriteExtraStructs(list.get(), record, data.get());
          break;
        default: {
          KeyWrite written;
          WriteKey(list.get(), record, data.get(), record.key == LM_DOC_KEY ? docElement : 0, &zero,
                   &written);
          break;
        }
      }
    }
  }

  /// After a pass into the cache file: each block's text is read back from
  /// where this pass wrote it, or stays in memory (design note 4).
  void FollowText(bool positionsUsable) {
    int32_t count = GetMemorySize(doc->text_blocks);
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < count; ++i) {
      text_block& block = lock.As<text_block>()[i];
      int32_t at = static_cast<size_t>(i) < textAt.size() ? textAt[static_cast<size_t>(i)] : -1;
      if (positionsUsable && at >= 0) {
        block.file_position = at;
        block.text_flags = static_cast<uint16_t>((block.text_flags & ~kCacheFlags) | LM_TEXT_WIDE_ON_FILE);
      } else if (block.text) {
        block.text_flags |= LM_TEXT_CHANGED;
      }
    }
  }
};

enum class SaveKind { Plain, Cached };

int16_t SaveDocument(lm_ref ref, int32_t* position, const int16_t* keys, int16_t keyCount, lm_io_proc proc,
                     intptr_t file, int32_t element, SaveKind kind) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  bool ownCacheFile = doc->cache_file != 0 && file == doc->cache_file;
  SavePass pass;
  pass.doc = doc;
  pass.position = position;
  pass.keys = keys;
  pass.keyCount = keyCount;
  pass.proc = proc;
  pass.file = file;
  pass.docElement = element;
  pass.followText = ownCacheFile || kind == SaveKind::Cached;
  pass.globals = DocumentGlobals(doc);
  pass.memory = pass.globals->mem_globals;
  lmm_globals* memory = pass.memory;
  const int32_t start = *position;
  int16_t result = 0;
  // What a cached save reads its text back through; none for a proc of the
  // caller's, whose file cannot be read back.
  lm_io_proc readProc = nullptr;
  if (kind == SaveKind::Cached) {
    doc->save_target = ownCacheFile ? static_cast<int32_t>(file) : 0;
    readProc = ReadProcOfWriteProc(proc);
  }
  Protected(
      memory,
      [&] {
        pass.Run();
        bool newCacheFile = kind == SaveKind::Cached && !ownCacheFile;
        if (newCacheFile) {
          // The last step that may fail: the blocks still read from the old file.
          AddToCacheList(memory, ref);
        }
        if (pass.followText) {
          pass.FollowText(ownCacheFile || readProc != nullptr);
        }
        if (newCacheFile) {
          AttachCacheFile(doc, file, readProc);
        }
      },
      [&](const EngineFailure& failure) {
        result = failure.code;
        // The cache file no longer holds what the blocks say it does.
        if (ownCacheFile && *position != start) {
          pass.textAt.clear();
          pass.FollowText(/*positionsUsable=*/false);
        }
      });
  doc->save_target = 0;
  return result;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmSaveDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count, lm_io_proc proc,
                  intptr_t file, int32_t element) {
  return SaveDocument(doc, position, keys, key_count, proc, file, element, SaveKind::Plain);
}

int16_t lmCacheSaveDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count, lm_io_proc proc,
                       intptr_t file, int32_t element) {
  return SaveDocument(doc, position, keys, key_count, proc, file, element, SaveKind::Cached);
}

int16_t lmTerminateFile(lm_ref ref, int32_t* position, lm_io_proc proc, intptr_t file) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  OwnedBlock data(lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, 1, 0, 16, 0));
  file_handler_rec record;
  lmInitOneHandler(&record, LM_TERMINATOR_KEY);
  int32_t zero = 0;
  KeyWrite written;
  return WriteOneKey(doc, /*list=*/0, record, data.get(), 0, proc, position, file, &zero, &written);
}

int16_t lmWriteKeyData(lm_ref ref, int16_t key, const void* data, int32_t length, int32_t element,
                       lm_io_proc header_proc, lm_io_proc data_proc, int32_t* position, intptr_t file) {
  if (length <= 0) {
    return 0;
  }
  lm_io_proc headerProc = header_proc ? header_proc : lmStandardWriteProc;
  lm_io_proc dataProc = data_proc ? data_proc : lmStandardWriteProc;
  const int32_t start = *position;
  uint8_t header[LM_KEY_HEADER_SIZE];
  FormatKeyHeader(key, length, element, header);
  int32_t count = LM_KEY_HEADER_SIZE;
  if (int32_t error = headerProc(header, 0, position, &count, file)) {
    return static_cast<int16_t>(error);
  }
  count = length;
  if (int32_t error = dataProc(const_cast<void*>(data), 0, position, &count, file)) {
    return static_cast<int16_t>(error);
  }
  int64_t written = int64_t{*position} - start - LM_KEY_HEADER_SIZE;
  if (written != length) {
    // The data proc changed the number of bytes: the header says what it wrote.
    if (written < 0 || written > INT32_MAX) {
      Log("keyed format: the data proc of key " + std::to_string(key) + " moved the position to " +
          std::to_string(*position) + ", before its record's data");
      return LM_ERR_END_OF_DATA;
    }
    FormatKeyHeader(key, static_cast<int32_t>(written), element, header);
    int32_t at = start;
    count = LM_KEY_HEADER_SIZE;
    if (int32_t error = headerProc(header, 0, &at, &count, file)) {
      return static_cast<int16_t>(error);
    }
  }
  memory_ref handlers;
  {
    DocLock lock(ref);
    handlers = DocumentGlobals(lock.get())->file_handlers;
  }
  if (file_handler_rec* record = lmFindHandlerFromKey(handlers, key, nullptr)) {
    bool standard = (record->flags & 1) != 0;
    UnuseMemory(handlers);
    if (!standard) {
      return LM_ERR_NOT_STANDARD;
    }
  }
  return 0;
}

}  // extern "C"
