// The import filter base: the source and its 16-bit input buffer with
// byte-order marks, replay and recording, the translated output with its
// flushes into the import layer, and the driver that runs the chunks. The
// base's own chunks are plain text.
#include "richtext/objects/LorimImportFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DocumentCache.h"
#include "EmbedInt.h"
#include "RecordLayouts.h"
#include "TranslatorInt.h"
#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/StyleInitMemo.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

// Verb given to the wait hook for import progress.
constexpr intptr_t kWaitImport = 4;
// Units translator.text grows by when the filter has LM_FILTER_GROWING_OUTPUT.
constexpr int32_t kGrowUnits = 1024;
// Longest string SkipPast compares; Length32 stops counting here, so longer strings are matched
// only on their first 32 units.
constexpr int32_t kWindowUnits = 32;
// Record size of error_log; lm_error_entry has to fit in it, as OpenSource asserts.
constexpr int32_t kErrorRecordBytes = 148;
// Value put into import_in_progress for the document being filled while ImportFile runs.
constexpr int16_t kImporting = 4;
constexpr uint16_t kReturn = 13;
constexpr uint16_t kLineFeed = 10;
constexpr uint16_t kSpace = 0x20;
constexpr int kTableIdValue = 8;  // table_values index of the table ID
// Cleared in the caller's par_flags once ApplyParFormat has applied the format.
constexpr uint32_t kParChangeBit = 0x1000;
constexpr uint16_t kMarkLittle = 0xFEFF;  // bytes FF FE
constexpr uint16_t kMarkBig = 0xFFFE;     // bytes FE FF
// Picture kinds ConvertPictureData converts; other kinds give back the data reference itself.
constexpr int32_t kPictKind = 8;
constexpr int32_t kMetafileKind = 9;

void CallWait(lorim_rec* doc, int32_t done, int32_t total) { CallWaitHook(doc, kWaitImport, done, total); }

/// A row format without a table ID is no table: its table fields and
/// column records go.
void DropOrphanTable(par_info& par) {
  // Applies only when columns are set but the table ID is 0. The column count, table values, tabs
  // and tab count are all cleared together.
  if (par.table_columns != 0 && par.table_values[kTableIdValue] == 0) {
    par.table_columns = 0;
    std::memset(par.table_values, 0, sizeof par.table_values);
    std::memset(par.tabs, 0, sizeof par.tabs);
    par.tab_count = 0;
  }
}

/// Reads up to *size bytes at *position (never past end) into buffer and
/// turns them into characters: UTF-16 after a byte-order mark on the first
/// read (mark 1), else bytes widened for the character tables to map.
/// *size becomes the character count.
int16_t FillInputBuffer(uint16_t* buffer, int32_t* size, int32_t* position, int32_t end, lm_io_proc proc,
                        intptr_t file, uint16_t* mark, LorimImportFilter* decoder = nullptr) {
  // Never reads past end and never more than *size. For example, size 1024, position 900 and end
  // 1000 read 100 bytes; a negative size or a position at end reads nothing and returns 0.
  int32_t count = std::clamp(end - *position, 0, std::max(*size, 0));
  *size = count;
  if (count == 0) {
    return 0;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  // The proc reads bytes into the buffer's own storage and may lower count and move position; on
  // failure the size becomes 0 and the proc's code is returned.
  int32_t result = proc(bytes, 0, position, &count, file);
  if (result != 0) {
    *size = 0;
    return static_cast<int16_t>(result);
  }
  *size = count;
  // Whether this is the first read, before the mark is cleared; the decoder is told so.
  const bool first = *mark == 1;
  if (*mark == 1) {
    *mark = 0;
    // The first two bytes are read as a little-endian unit, so bytes FF FE give kMarkLittle and FE
    // FF give kMarkBig. The mark is then removed from the bytes.
    if (count >= 2) {
      auto first = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
      if (first == kMarkLittle || first == kMarkBig) {
        *mark = first;
        std::memmove(bytes, bytes + 2, static_cast<size_t>(count - 2));
        count -= 2;
      }
    }
  }
  if (*mark) {
    // An odd byte left at the end has no partner: it is dropped.
    int32_t chars = count / 2;
    for (int32_t i = 0; i < chars; ++i) {
      uint8_t a = bytes[2 * i];
      uint8_t b = bytes[2 * i + 1];
      // Big-endian takes the first byte as the high one; little-endian takes the second.
      buffer[i] =
          *mark == kMarkBig ? static_cast<uint16_t>((a << 8) | b) : static_cast<uint16_t>(a | (b << 8));
    }
    *size = chars;
  } else if (decoder) {
    // The filter's own character set. A character cut off at the end of
    // the bytes is read again with the next ones.
    std::vector<uint8_t> raw(bytes, bytes + count);
    int32_t used = 0;
    // A negative result means the filter has no character set of its own (the base DecodeInput
    // always gives -1), and the bytes are widened below.
    int32_t chars = decoder->DecodeInput(raw.data(), count, first, *position >= end, buffer, &used);
    // A decoder that took no bytes is asked again as if at the end of the source, so the read
    // always makes progress instead of returning the same bytes forever.
    if (chars >= 0 && used <= 0) {
      chars = decoder->DecodeInput(raw.data(), count, first, /*at_end=*/true, buffer, &used);
    }
    // Bytes the decoder did not use are given back by moving the position. For example, count 100
    // with used 98 moves it back 2, so those bytes begin the next read.
    if (chars >= 0) {
      *position -= count - std::clamp(used, 0, count);
      *size = chars;
      return 0;
    }
  }
  // Reached without a mark, and also when a decoder returned a negative count.
  if (!*mark) {
    // Widened from the last byte back, so the characters may overwrite the
    // bytes; a chunk that begins with FF FE stays bytes.
    for (int32_t i = count - 1; i >= 0; --i) {
      buffer[i] = bytes[i];
    }
    *size = count;
  }
  return 0;
}

// Lowers only ASCII A to Z.
uint16_t Lower(uint16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<uint16_t>(c + 32) : c; }

// A null string counts as length 0; the count stops at the first zero or at kWindowUnits.
int32_t Length32(const uint16_t* text) {
  int32_t n = 0;
  while (text && n < kWindowUnits && text[n]) {
    ++n;
  }
  return n;
}

/// Pastes the shell at the target's selection, all or nothing: a paste
/// that fails part way takes out the text it had put in.
void PasteWhole(lm_ref target, lm_ref shell, int16_t draw_mode) {
  // kept is the text length left once the selection is replaced. For example, 100 characters with
  // selection 10..20 give 90. If a failed paste leaves 95, the added 5 at 10..15 are deleted, and
  // the original failure is raised again. A failure of that delete is ignored.
  lmm_globals* memory = lmGetGlobals(target)->mem_globals;
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(target, &begin, &end);
  const int32_t kept = DocLock(target)->text_size - (end - begin);
  Protected(
      memory, [&] { RaisingOutOfMemory(memory, [&] { lmPaste(target, shell, -1, 0, draw_mode); }); },
      [&](const EngineFailure& failure) {
        const int32_t added = DocLock(target)->text_size - kept;
        if (added > 0) {
          const select_pair pasted{begin, begin + added};
          Protected(
              memory, [&] { RaisingOutOfMemory(memory, [&] { lmDelete(target, &pasted, 0); }); },
              [](const EngineFailure&) {});
        }
        Raise(memory, failure.code, failure.info);
      });
}

/// True when a style of the document holds the object.
bool StylesHold(const lorim_rec* doc, memory_ref object) {
  // Styles whose use_count is -1 are skipped.
  const int32_t count = GetMemorySize(doc->style_list);
  MemoryLock lock(doc->style_list);
  for (int32_t i = 0; i < count; ++i) {
    const style_info& style = lock.As<style_info>()[i];
    if (style.use_count != -1 && style.embed_ref == object) {
      return true;
    }
  }
  return false;
}

/// Nothing holds the object: no style of the document, and no use its
/// translator keeps of its own.
bool Unheld(const lorim_rec* doc, memory_ref object) {
  // AddEmbedUse with a change of 0 reads the object's own use count; the object is unheld only
  // when that is 0 and no style refers to it.
  return !StylesHold(doc, object) && AddEmbedUse(object, 0) == 0;
}

/// The lists of an empty document that an import changes, kept without
/// asking for memory: an import into it that fails after its text was
/// merged (while tables are fitted, say) leaves it empty again, as it was.
class EmptyDocumentState {
 public:
  // Copies the lists into fixed buffers and keeps the first block's flags, so building it and
  // restoring later ask for no memory. ImportFile builds it before the first change, only when the
  // target itself is empty.
  explicit EmptyDocumentState(const lorim_rec* doc)
      : styleRuns_(doc->style_runs),
        parRuns_(doc->par_runs),
        sourceLinks_(doc->source_links),
        targetLinks_(doc->target_links),
        selections_(doc->selections),
        insertStyle_(doc->insert_style) {
    text_block first;
    GetMemoryRecord(doc->text_blocks, 0, &first);
    blockFlags_ = first.flags;
    blockTextFlags_ = first.text_flags;
  }

  /// Frees the text the import merged and puts the lists back. The first
  /// block stays, emptied, so that no memory is asked for.
  void Restore(lorim_rec* doc) const {
    // Every block after the first is freed with its text, lines and subrefs, and the block list is
    // cut to one.
    for (int32_t i = 1; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      DisposeNonNilMemory(block.text);
      DisposeNonNilMemory(block.lines);
      DisposeNonNilMemory(block.subrefs);
    }
    SetMemorySize(doc->text_blocks, 1);
    {
      MemoryLock lock(doc->text_blocks);
      text_block& first = lock.As<text_block>()[0];
      // The first block's text and subrefs are emptied but not freed. Its flags get
      // LM_BLOCK_WHOLE_REBUILD, so it is laid out again from nothing.
      for (memory_ref list : {first.text, first.subrefs}) {
        if (list) {
          SetMemorySize(list, 0);
        }
      }
      first.begin = first.end = 0;
      first.flags = static_cast<uint16_t>(blockFlags_ | LM_BLOCK_WHOLE_REBUILD);
      first.text_flags = blockTextFlags_;
    }
    doc->text_size = 0;
    styleRuns_.Restore(doc->style_runs);
    parRuns_.Restore(doc->par_runs);
    // Link records beyond the kept count belong to the import, so their long URLs are freed before
    // the list is cut back; restoring only shortens the list and copies the kept bytes back.
    for (const auto& [kept, list] :
         {std::pair{&sourceLinks_, doc->source_links}, {&targetLinks_, doc->target_links}}) {
      for (int32_t i = kept->Count(); i < GetMemorySize(list); ++i) {
        lm_hyperlink link;
        GetMemoryRecord(list, i, &link);
        DisposeNonNilMemory(link.long_url);
      }
      kept->Restore(list);
    }
    selections_.Restore(doc->selections);
    doc->insert_style = insertStyle_;
    // The change counter is raised so the restored document counts as changed.
    ++doc->change_ctr;
  }

 private:
  /// The first records of a list, as bytes; an empty document's lists hold
  /// one or two.
  class KeptList {
   public:
    // A null list, or one larger than the buffer, is not kept; Count is then 0 and Restore does
    // nothing for it.
    explicit KeptList(memory_ref list) {
      if (!list) {
        return;
      }
      const int32_t bytes = GetByteSize(list);
      if (bytes < 0 || static_cast<size_t>(bytes) > sizeof bytes_) {
        return;  // not an empty document's: left as the import leaves it
      }
      count_ = GetMemorySize(list);
      size_ = static_cast<size_t>(bytes);
      std::memcpy(bytes_, UseMemory(list), size_);
      UnuseMemory(list);
      kept_ = true;
    }
    int32_t Count() const { return kept_ ? count_ : 0; }
    /// Shrinking keeps the block's room, so this takes no memory.
    void Restore(memory_ref list) const {
      // A list now shorter than the kept count is left alone, because growing it would ask for
      // memory.
      if (!kept_ || !list || GetMemorySize(list) < count_) {
        return;
      }
      SetMemorySize(list, count_);
      std::memcpy(UseMemory(list), bytes_, size_);
      UnuseMemory(list);
    }

   private:
    bool kept_ = false;
    int32_t count_ = 0;
    size_t size_ = 0;
    // Room for two link records plus 64 bytes, enough for the small lists of an empty document.
    alignas(8) uint8_t bytes_[2 * sizeof(lm_hyperlink) + 64] = {};
  };

  KeptList styleRuns_;
  KeptList parRuns_;
  KeptList sourceLinks_;
  KeptList targetLinks_;
  KeptList selections_;
  uint16_t insertStyle_;
  uint16_t blockFlags_ = 0;
  uint16_t blockTextFlags_ = 0;
};

}  // namespace

// done and total are passed as pointer-sized integers in the hook's arguments; with a null
// document or no hook nothing is called.
void CallWaitHook(lorim_rec* doc, intptr_t verb, int32_t done, int32_t total) {
  using WaitProc = void (*)(void*, void*, void*, void*);
  if (!doc) {
    return;
  }
  if (auto hook = reinterpret_cast<WaitProc>(doc->hooks.slot[LM_HOOK_WAIT])) {
    hook(doc, reinterpret_cast<void*>(verb), reinterpret_cast<void*>(static_cast<intptr_t>(done)),
         reinterpret_cast<void*>(static_cast<intptr_t>(total)));
  }
}

LorimImportFilter::LorimImportFilter() = default;

LorimImportFilter::~LorimImportFilter() {
  // The translator record exists only after OpenSource set globals. A locked output text is
  // unlocked before that record is disposed.
  if (globals) {
    if (outputLocked_) {
      UnuseMemory(translator.text);
    }
    lmDisposeTranslatorRec(&translator);
  }
  DisposeNonNilMemory(error_log);
  // Locked input and replay blocks are unlocked before they are disposed.
  if (input_ref) {
    if (input_buffer) {
      UnuseMemory(input_ref);
    }
    DisposeMemory(input_ref);
  }
  DisposeNonNilMemory(record_ref);
  if (replay_ref) {
    if (replay_ptr) {
      UnuseMemory(replay_ref);
    }
    DisposeMemory(replay_ref);
  }
}

// The base checks no format and has no character set of its own: DecodeInput's -1 makes
// FillInputBuffer widen bytes.
int16_t LorimImportFilter::VerifyFormat() { return 0; }

int32_t LorimImportFilter::DecodeInput(const uint8_t*, int32_t, bool, bool, uint16_t*, int32_t*) {
  return -1;
}

int32_t LorimImportFilter::PrepareImport() { return 0; }

void LorimImportFilter::CompleteImport() {}

void LorimImportFilter::OnFontChange(font_info*, int32_t, int16_t) {}

// Kind 8 gives a pointer into the locked data, and the data stays in use. Kind 9 builds a metafile
// from the bytes and frees the data when that works. A null data reference, a failed metafile or
// any other kind gives the data reference itself.
intptr_t LorimImportFilter::ConvertPictureData(memory_ref data, int32_t pictureKind) {
  intptr_t result = 0;
  if (data && pictureKind == kPictKind) {
    result = reinterpret_cast<intptr_t>(UseMemory(data));
  } else if (data && pictureKind == kMetafileKind) {
    // The bytes become a metafile, which takes their place.
    int32_t size = GetByteSize(data);
    HMETAFILE metafile =
        SetMetaFileBitsEx(static_cast<UINT>(std::max(size, 0)), static_cast<const BYTE*>(UseMemory(data)));
    UnuseMemory(data);
    if (metafile) {
      DisposeMemory(data);
      return reinterpret_cast<intptr_t>(metafile);
    }
  }
  return result ? result : static_cast<intptr_t>(data);
}

int16_t LorimImportFilter::OpenSource(lm_globals* engine, intptr_t file, memory_ref memory, lm_io_proc proc,
                                      int32_t start, int32_t end) {
  globals = engine;
  file_ref = file;
  memory_source = memory;
  read_proc = proc;
  // With no proc, a memory block is read through lmScrapMemoryRead with the block as the file;
  // otherwise lmOSReadProc reads file. A proc with no file also gets the memory block as its file.
  if (!proc) {
    if (memory) {
      read_proc = lmScrapMemoryRead;
      file_ref = static_cast<intptr_t>(memory);
    } else {
      read_proc = lmOSReadProc;
    }
  } else if (!file) {
    file_ref = static_cast<intptr_t>(memory);
  }
  start_pos = file_pos = buffer_pos = start;
  end_pos = end;
  int16_t result = 0;
  // An end of -1 asks the proc, in mode 2, for the source's length. If that fails, end becomes
  // start and nothing is read. end_pos is never below start_pos.
  if (end == -1) {
    int32_t size = 0;
    int32_t position = start;
    int32_t count = 0;
    if (read_proc(&size, 2, &position, &count, file_ref) == 0) {
      end_pos = size;
    } else {
      end_pos = start;
    }
    file_pos = start;
  }
  end_pos = std::max(end_pos, start_pos);
  lmm_globals* memoryGlobals = engine->mem_globals;
  lmInitTranslatorRec(engine, &translator);
  // Buffered filters get input_size 16-bit units of input. The first fill starts with mark 1, so a
  // byte-order mark at the source's start is looked for and removed.
  if (features & LM_FILTER_BUFFERED_INPUT) {
    input_ref = MemoryAllocClearID(memoryGlobals, 2, input_size, 0, 0);
    input_buffer = static_cast<uint16_t*>(UseMemory(input_ref));
    input_count = input_size;
    input_bytes = 0;
    unicode_mark = 1;
    result = FillInputBuffer(input_buffer, &input_count, &file_pos, end_pos, read_proc, file_ref,
                             &unicode_mark, this);
    input_index = 0;
  }
  // The error log's records are lm_error_entry sized, after the assertion that one fits in a
  // kErrorRecordBytes record.
  error_log = MemoryAllocClearID(memoryGlobals, kErrorRecordBytes, 0, 4, 0);
  static_assert(sizeof(lm_error_entry) <= kErrorRecordBytes);
  SetMemoryRecSize(error_log, sizeof(lm_error_entry), 4);
  return result;
}

// ---------------------------------------------------------------------------
// Input

int16_t LorimImportFilter::Refill() {
  input_count = input_size;
  // buffer_pos keeps where in the source the new buffer starts; SkipPast rereads from there when
  // it has to put the input back.
  buffer_pos = file_pos;
  int16_t result = FillInputBuffer(input_buffer, &input_count, &file_pos, end_pos, read_proc, file_ref,
                                   &unicode_mark, this);
  input_index = 0;
  return result;
}

// Unlocks and frees the replay list and clears the replay state; safe to call when no replay is
// active.
void LorimImportFilter::EndReplay() {
  if (replay_ref) {
    if (replay_ptr) {
      UnuseMemory(replay_ref);
    }
    DisposeMemory(replay_ref);
  }
  replay_ref = 0;
  replay_ptr = nullptr;
  replay_left = 0;
}

/// One character from the replay or the buffer, without the in/out history.
int16_t LorimImportFilter::TakeInput(uint16_t* ch) {
  // Replayed characters come first and are neither recorded nor counted in input_bytes; taking the
  // last one ends the replay.
  if (replay_left > 0 && replay_ptr) {
    *ch = *replay_ptr++;
    ++replay_taken;
    if (--replay_left == 0) {
      EndReplay();
    }
    return 0;
  }
  // Gives -1 with a 0 character once the buffer is used up.
  if (!input_buffer || input_index >= input_count) {
    *ch = 0;
    return -1;
  }
  *ch = input_buffer[input_index++];
  // Two per character whatever the source encoding.
  input_bytes += 2;
  if (record_ref) {
    *static_cast<uint16_t*>(AppendMemory(record_ref, 1, 0)) = *ch;
    UnuseMemory(record_ref);
  }
  // The buffer is refilled as soon as its last character is taken, so PeekChar sees the next one.
  // A refill error other than -1 is kept in result_code while the character is still returned.
  if (input_index >= input_count && file_pos < end_pos) {
    int16_t refill = Refill();
    if (refill != 0 && refill != -1) {
      result_code = refill;
    }
  }
  return 0;
}

int16_t LorimImportFilter::GetNextChar(uint16_t* ch) {
  int16_t result = TakeInput(ch);
  // Only GetNextChar updates last_in and prev_in; TakeInput and SkipPast leave them as they are.
  prev_in = last_in;
  last_in = *ch;
  return result;
}

// Gives 0 when no character is left, without consuming anything.
uint16_t LorimImportFilter::PeekChar() {
  if (replay_left > 0 && replay_ptr) {
    return *replay_ptr;
  }
  if (!input_buffer || input_index >= input_count) {
    return 0;
  }
  return input_buffer[input_index];
}

void LorimImportFilter::StartRecording() {
  // Starting again while recording keeps the current recording; nothing is recorded before
  // OpenSource has set globals.
  if (!record_ref && globals) {
    record_ref = MemoryAllocClearID(globals->mem_globals, 2, 0, 256, 0);
  }
}

// A null list replays the recording, which the replay then owns, so recording stops. Any list
// given is owned by the filter and freed when the replay ends; an empty one is freed at once.
void LorimImportFilter::ReplayInput(memory_ref chars) {
  EndReplay();
  replay_taken = 0;
  memory_ref list = chars;
  if (!list) {
    list = record_ref;
    record_ref = 0;
  }
  if (!list) {
    return;
  }
  replay_left = GetMemorySize(list);
  if (replay_left <= 0) {
    replay_left = 0;
    DisposeMemory(list);
    return;
  }
  replay_ref = list;
  replay_ptr = static_cast<uint16_t*>(UseMemory(list));
}

// Without exact case, the three strings are lowered in the caller's own arrays. Returns 0 once the
// terminator, or the alternative while no blocker has been seen, has just been read. Returns -1
// when the input ends first, with the input put back. An empty terminator returns -1 at once.
int16_t LorimImportFilter::SkipPast(uint16_t* terminator, uint16_t* alternative, uint16_t* blocker,
                                    int16_t exact_case) {
  const int32_t lengths[3] = {Length32(terminator), Length32(alternative), Length32(blocker)};
  if (lengths[0] == 0) {
    return -1;
  }
  uint16_t* strings[3] = {terminator, alternative, blocker};
  if (!exact_case) {
    for (int s = 0; s < 3; ++s) {
      for (int32_t i = 0; i < lengths[s]; ++i) {
        strings[s][i] = Lower(strings[s][i]);
      }
    }
  }
  // Where the input stands now, to put it back when the scan fails.
  const bool fromReplay = replay_left > 0 && replay_ptr;
  const int32_t savedIndex = input_index;
  const int32_t savedBytes = input_bytes;
  const int32_t savedBufferPos = buffer_pos;
  const uint16_t savedMark = unicode_mark;
  const int32_t savedRecorded = record_ref ? GetMemorySize(record_ref) : 0;
  const int32_t savedLeft = replay_left;
  const int32_t savedTaken = replay_taken;
  // Position within the replay list, kept as an index because the list is unlocked and relocked
  // around the scan.
  const int32_t savedOffset =
      fromReplay ? static_cast<int32_t>(replay_ptr - static_cast<uint16_t*>(UseMemory(replay_ref))) : 0;
  if (fromReplay) {
    UnuseMemory(replay_ref);
  }
  bool refilled = false;

  // After each character, window s holds the last lengths[s] characters in its first slots. For
  // example, with terminator "-->", reading "a-->" leaves "-->" there.
  uint16_t windows[3][kWindowUnits] = {};
  // Without a blocker the alternative always ends the scan.
  bool blockerSeen = false;
  for (;;) {
    uint16_t c = 0;
    if (fromReplay) {
      if (replay_left <= 0) {
        break;
      }
      c = *replay_ptr++;
      ++replay_taken;
      --replay_left;
    } else {
      if (!input_buffer || input_index >= input_count) {
        break;
      }
      int32_t before = file_pos;
      if (TakeInput(&c) != 0) {
        break;
      }
      // Records whether TakeInput read a new buffer, because the old one must then be read again
      // to undo the scan.
      refilled = refilled || file_pos != before;
    }
    if (!exact_case) {
      c = Lower(c);
    }
    for (int s = 0; s < 3; ++s) {
      if (lengths[s] == 0) {
        continue;
      }
      if (lengths[s] > 1) {
        std::memmove(windows[s], windows[s] + 1, sizeof(uint16_t) * (kWindowUnits - 1));
      }
      windows[s][lengths[s] - 1] = c;
    }
    // The terminator is tested before the blocker and the alternative, so it ends the scan even on
    // a character that also completes either of them.
    if (std::equal(windows[0], windows[0] + lengths[0], strings[0])) {
      if (fromReplay && replay_left == 0) {
        EndReplay();
      }
      return 0;
    }
    // Once seen, the blocker stays in force, and the alternative can no longer end this scan.
    if (!blockerSeen && lengths[2] > 0 && std::equal(windows[2], windows[2] + lengths[2], strings[2])) {
      blockerSeen = true;
    }
    if (lengths[1] > 0 && !blockerSeen && std::equal(windows[1], windows[1] + lengths[1], strings[1])) {
      if (fromReplay && replay_left == 0) {
        EndReplay();
      }
      return 0;
    }
  }
  // Not found: the input is put back as it was.
  if (fromReplay) {
    replay_ptr = static_cast<uint16_t*>(UseMemory(replay_ref)) + savedOffset;
    UnuseMemory(replay_ref);
    replay_left = savedLeft;
    replay_taken = savedTaken;
  } else {
    if (refilled) {
      // The buffer is read again from where it was read; at the start of
      // the source the mark is looked for again.
      file_pos = savedBufferPos;
      // The source is reread from where the old buffer began. Only at the source's start, and only
      // when the source had a mark, is the mark set to 1 to be found and removed again.
      unicode_mark = savedBufferPos == start_pos && savedMark != 0 ? 1 : savedMark;
      input_count = input_size;
      int16_t again = FillInputBuffer(input_buffer, &input_count, &file_pos, end_pos, read_proc, file_ref,
                                      &unicode_mark, this);
      if (again != 0 && again != -1) {
        result_code = again;
      }
      buffer_pos = savedBufferPos;
    }
    input_index = savedIndex;
    input_bytes = savedBytes;
    if (record_ref) {
      // Characters recorded during the scan are dropped again.
      SetMemorySize(record_ref, savedRecorded);
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Output

int16_t LorimImportFilter::OutputChar(uint16_t ch) {
  // With LM_FILTER_COLLAPSE_SPACES, a space after a space or a control character is dropped. A 0
  // character is written as a space.
  if ((features & LM_FILTER_COLLAPSE_SPACES) && ch == kSpace && last_out <= kSpace) {
    return 0;
  }
  if (ch == 0) {
    ch = kSpace;
  }
  if (!output_ptr) {
    return 1;
  }
  *output_ptr++ = ch;
  prev_out = last_out;
  last_out = ch;
  ++translator.text_count;
  ++translator.output_count;
  // Reaching capacity grows the text by kGrowUnits zeroed units when the filter allows it.
  // Otherwise the character is stored but 1 is returned, and the caller must flush before writing
  // more.
  if (translator.text_count >= output_capacity) {
    if (features & LM_FILTER_GROWING_OUTPUT) {
      UnuseMemory(translator.text);
      SetMemorySize(translator.text, output_capacity + kGrowUnits);
      auto* grown = static_cast<uint16_t*>(UseMemory(translator.text));
      std::fill(grown + output_capacity, grown + output_capacity + kGrowUnits, uint16_t{0});
      output_capacity += kGrowUnits;
      output_ptr = grown + translator.text_count;
      ReportProgress();
      return 0;
    }
    return 1;
  }
  return 0;
}

int16_t LorimImportFilter::OutputString(const uint16_t* text) {
  int16_t result = 0;
  for (; text && *text; ++text) {
    result = OutputChar(*text);
    // Stops at the first character that is not taken and returns that result.
    if (result != 0) {
      break;
    }
  }
  return result;
}

// Needs a source, a subref and an import base with a subref list; otherwise -1.
int16_t LorimImportFilter::OutputSubref(lm_ref source, memory_ref subref) {
  if (!source || !subref || !import_rec || !import_rec->import_base) {
    return -1;
  }
  // A full buffer takes no placeholder: a subref without one would be lost.
  if (translator.text_count >= output_capacity) {
    return 1;
  }
  lm_import_base base;
  GetMemoryRecord(import_rec->import_base, 0, &base);
  if (!base.subrefs) {
    return -1;
  }
  memory_ref copy = 0;
  {
    MemoryLock from(source);
    // The copy belongs to the import document; if appending it fails, it is freed and the failure
    // passed on.
    copy = lmDuplicateRef(from.As<lorim_rec>(), import_rec, subref, 0);
  }
  if (!copy) {
    return -1;
  }
  try {
    *static_cast<memory_ref*>(AppendMemory(base.subrefs, 1, 0)) = copy;
    UnuseMemory(base.subrefs);
  } catch (...) {
    lmDisposeSubRef(copy);
    throw;
  }
  // The placeholder character marks where the copied subref sits in the text.
  return OutputChar(LM_SUBREF_CHAR);
}

// Characters already collected in the import base plus those still pending in the translator.
int32_t LorimImportFilter::OutputOffset() {
  int32_t collected = 0;
  if (import_rec && import_rec->import_base) {
    lm_import_base base;
    GetMemoryRecord(import_rec->import_base, 0, &base);
    collected = base.count;
  }
  return collected + translator.text_count;
}

void LorimImportFilter::SaveOutputState() {
  saved_count = translator.text_count;
  saved_total = translator.output_count;
  saved_last = last_out;
  saved_prev = prev_out;
}

void LorimImportFilter::RestoreOutputState() {
  translator.text_count = saved_count;
  translator.output_count = saved_total;
  last_out = saved_last;
  prev_out = saved_prev;
  if (outputLocked_) {
    // The output pointer is moved back only while the output text is locked.
    output_ptr = static_cast<uint16_t*>(UseMemory(translator.text)) + saved_count;
    UnuseMemory(translator.text);
  }
}

int16_t LorimImportFilter::FindFont(const font_info* font) {
  if (!font || !import_rec) {
    return 0;
  }
  // Names are compared as text, so a C-string name and a counted name with the same characters
  // match; 1 means the import document already lists the font.
  std::u16string name = FontNameText(font->name, (font->font_flags & LM_FONT_NAME_CSTR) != 0);
  int32_t count = GetMemorySize(import_rec->font_list);
  for (int32_t i = 0; i < count; ++i) {
    font_info listed;
    GetMemoryRecord(import_rec->font_list, i, &listed);
    if (FontNameText(listed.name, (listed.font_flags & LM_FONT_NAME_CSTR) != 0) == name) {
      return 1;
    }
  }
  return 0;
}

void LorimImportFilter::FlushText() {
  const int32_t pending = translator.text_count;
  lm_import_base base{};
  memory_ref baseRef = import_rec ? import_rec->import_base : 0;
  if (baseRef) {
    GetMemoryRecord(baseRef, 0, &base);
  }
  // 1 and 2. Pending links; an empty range covers the text flushed with them.
  auto flushLink = [&](int16_t& present, lm_hyperlink& link, int32_t& id, memory_ref list) {
    if (!present) {
      return;
    }
    present = 0;
    if (!list) {
      return;
    }
    lm_hyperlink record = link;
    record.id = id++;
    if (record.end <= record.start) {
      record.start = inserted_count;
      record.end = inserted_count + pending;
    }
    *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 0)) = record;
    UnuseMemory(list);
  };
  flushLink(translator.source_present, translator.source_link, next_source_id, base.source_links);
  flushLink(translator.target_present, translator.target_link, next_target_id, base.target_links);
  // 3.
  if (outputLocked_) {
    // The text is relocked so output_ptr points at its start, which is where the pending
    // characters begin and what is inserted below.
    UnuseMemory(translator.text);
    output_ptr = static_cast<uint16_t*>(UseMemory(translator.text));
  }
  // 4.
  if (pending != 0) {
    // The first flush always passes style and font, so the first run of imported text has both.
    if (inserted_count == 0) {
      translator.style_changed = 1;
      translator.font_changed = 1;
    }
    style_info* style =
        translator.style_changed && (import_flags & LM_IMPORT_STYLES) ? &translator.style : nullptr;
    par_info* par = nullptr;
    par_info parCopy;
    // The paragraph format is passed only when the filter allows it, it changed and the flags ask
    // for it. It is copied, so DropOrphanTable leaves translator.par alone. par_changed is cleared
    // even when nothing was passed.
    if (!(features & LM_FILTER_NO_PAR_FORMAT) && translator.par_changed && (import_flags & LM_IMPORT_PARS)) {
      parCopy = translator.par;
      DropOrphanTable(parCopy);
      par = &parCopy;
    }
    translator.par_changed = 0;
    std::u16string fontName;
    bool passFont = translator.font_changed && (import_flags & LM_IMPORT_STYLES);
    if (passFont) {
      font_info font = translator.font;
      if (!FindFont(&font)) {
        // A font the import document does not list yet is passed to OnFontChange with mode 2
        // before its name is used.
        OnFontChange(&font, char_set, 2);
      }
      fontName = FontNameText(font.name, (font.font_flags & LM_FONT_NAME_CSTR) != 0);
    }
    if (baseRef) {
      auto* record = static_cast<lm_import_base*>(UseMemory(baseRef));
      record->block_value = char_set;
      // In cache mode the import base records where in the source this chunk began.
      if (cache_mode) {
        record->cache_position = translator.file_position;
      }
      UnuseMemory(baseRef);
    }
    const bool styleChanged = style != nullptr;
    const bool fontChanged = passFont;
    const uint16_t* text = output_ptr;
    // Without LM_IMPORT_TEXT the length is 0, but the insert still runs to carry the format.
    const int32_t length = (import_flags & LM_IMPORT_TEXT) ? pending : 0;
    // Only an insert that takes text changes the font or style.
    const bool takesText = baseRef && length > 0 && text;
    if (inserted_count == 0) {
      // The font lookups are kept for one import only, starting again at its first insert.
      fontsFound_.clear();
    }
    // All conditions must hold: same font and style index as after the last insert, no object, the
    // same font name, and a style equal byte for byte to the last one kept.
    if (takesText && inserted_count != 0 && (passFont || style) && !base.embed_flag &&
        base.font_index == lastFontIndex_ && base.style_index == lastStyleIndex_ &&
        (!passFont || (lastFontKnown_ && fontName == lastFontName_)) &&
        (!style || (lastStyleKept_ && !style->embed_ref &&
                    std::memcmp(static_cast<const void*>(style), &lastStyle_, sizeof lastStyle_) == 0))) {
      // A change back to what the document already uses: the insert would
      // find the same font and style again.
      passFont = false;
      style = nullptr;
    }
    bool fontSet = passFont;
    style_info listed;
    if (takesText && passFont) {
      // Keyed by the font index before the insert and the name; the value is the index the insert
      // ended with.
      auto found = fontsFound_.find({base.font_index, fontName});
      if (found != fontsFound_.end()) {
        // The font this name gave before from the same font: setting it
        // here spares the insert finding (and measuring) it again. The
        // style then takes it as the insert would.
        auto* record = static_cast<lm_import_base*>(UseMemory(baseRef));
        record->font_index = found->second;
        UnuseMemory(baseRef);
        passFont = false;
        if (!style) {
          GetMemoryRecord(import_rec->style_list, base.style_index, &listed);
          style = &listed;
        }
      }
    }
    // An object's style hands the object to the document; when the text
    // cannot go in, an object the document did not take is freed here.
    const memory_ref object = style ? style->embed_ref : 0;
    Protected(
        globals->mem_globals,
        [&] {
          RaisingOutOfMemory(globals->mem_globals, [&] {
            lmInsertText(import_doc, text, length,
                         passFont ? reinterpret_cast<const uint16_t*>(fontName.c_str()) : nullptr, style, par,
                         0);
          });
        },
        [&](const EngineFailure& failure) {
          // Only the object this insert's style carried is freed, and only when nothing holds it;
          // the translator then forgets it, so it is not freed twice.
          if (object && Unheld(import_rec, object)) {
            lmEmbedDispose(object);
            if (translator.style.embed_ref == object) {
              translator.style.embed_ref = 0;
            }
          }
          Raise(globals->mem_globals, failure.code, failure.info);
        });
    // The state after the insert is remembered for the next flush's checks, and the name-to-index
    // entry is added when the insert found the font itself.
    if (takesText && (fontSet || style)) {
      lm_import_base after;
      GetMemoryRecord(baseRef, 0, &after);
      if (passFont) {
        fontsFound_[{base.font_index, fontName}] = after.font_index;
      }
      lastFontIndex_ = after.font_index;
      lastStyleIndex_ = after.style_index;
      if (fontSet) {
        lastFontKnown_ = true;
        lastFontName_ = fontName;
      }
      lastStyleKept_ = style != nullptr;
      if (style) {
        std::memcpy(static_cast<void*>(&lastStyle_), style, sizeof lastStyle_);
      }
    }
    if (styleChanged) {
      translator.style_changed = 0;
    }
    if (fontChanged) {
      translator.font_changed = 0;
    }
    // Both counts advance by the pending characters, and the translator's text count starts again
    // at 0.
    insert_offset += pending;
    inserted_count += pending;
    translator.text_count = 0;
  }
  // 5.
  ReportProgress();
}

void LorimImportFilter::ApplyParFormat(par_info* par, int32_t offset, int16_t no_paragraph_end) {
  if (!par || !import_rec || !import_rec->import_base) {
    return;
  }
  // DropOrphanTable works on the caller's record itself, unlike in FlushText.
  lorim_rec* doc = import_rec;
  memory_ref baseRef = doc->import_base;
  DropOrphanTable(*par);
  lm_import_base base;
  GetMemoryRecord(baseRef, 0, &base);
  // A negative offset means the end of the collected text. A CR is added there unless the last
  // character already is one or nothing is collected yet. With no_paragraph_end nonzero the last
  // character is not read, so a CR is always added.
  if (offset < 0) {
    int32_t blocks = GetMemorySize(base.blocks);
    int32_t at = blocks - 1;
    text_block block;
    GetMemoryRecord(base.blocks, at, &block);
    // A trailing empty block that does not start at 0 is passed over for the block before it.
    if (block.end == block.begin && block.begin != 0 && at > 0) {
      --at;
      GetMemoryRecord(base.blocks, at, &block);
    }
    uint16_t last = 0;
    if (!no_paragraph_end) {
      if (base.count == 0) {
        last = kReturn;
      } else if (block.text && block.end > block.begin && GetMemorySize(block.text) > 0) {
        GetMemoryRecord(block.text, GetMemorySize(block.text) - 1, &last);
      }
    }
    if (last != kReturn) {
      if (!block.text) {
        block.text = MemoryAllocClearID(doc->globals->mem_globals, 2, 0, 64, doc->mem_id);
      }
      *static_cast<uint16_t*>(AppendMemory(block.text, 1, 0)) = kReturn;
      UnuseMemory(block.text);
      ++block.end;
      *static_cast<text_block*>(UseMemoryRecord(base.blocks, at, 0, 1)) = block;
      UnuseMemory(base.blocks);
      // Blocks after the one that took the CR start and end one later.
      for (int32_t i = at + 1; i < blocks; ++i) {
        auto* later = static_cast<text_block*>(UseMemoryRecord(base.blocks, i, 0, 1));
        ++later->begin;
        ++later->end;
        UnuseMemory(base.blocks);
      }
      ++base.count;
      ++insert_offset;
      ++inserted_count;
      prev_out = last_out;
      last_out = kReturn;
    }
    offset = base.count;
  }
  // An empty run list first gets a run at 0 with the current paragraph index, so the last run
  // below always exists.
  if (GetMemorySize(base.par_runs) == 0) {
    style_run first{0, static_cast<uint16_t>(base.par_index), 0};
    *static_cast<style_run*>(AppendMemory(base.par_runs, 1, 0)) = first;
    UnuseMemory(base.par_runs);
  }
  int16_t index = lmAddParInfo(doc, doc, 0, par);
  if (index != base.par_index) {
    int32_t runs = GetMemorySize(base.par_runs);
    style_run lastRun;
    GetMemoryRecord(base.par_runs, runs - 1, &lastRun);
    // A run already starting at this offset takes the new index instead of a second run being
    // added there; the list gains a use of the new format.
    if (lastRun.offset == offset) {
      lastRun.index = static_cast<uint16_t>(index);
      *static_cast<style_run*>(UseMemoryRecord(base.par_runs, runs - 1, 0, 1)) = lastRun;
      UnuseMemory(base.par_runs);
    } else {
      style_run run{offset, static_cast<uint16_t>(index), 0};
      *static_cast<style_run*>(AppendMemory(base.par_runs, 1, 0)) = run;
      UnuseMemory(base.par_runs);
    }
    if (index >= 0 && index < GetMemorySize(doc->par_list)) {
      AddRecordUse(doc->par_list, index, offsetof(par_info, use_count), 1);
    }
    base.par_index = index;
  }
  // The base record is written back last, with its count, index and blocks as changed here.
  par->par_flags &= ~kParChangeBit;
  *static_cast<lm_import_base*>(UseMemory(baseRef)) = base;
  UnuseMemory(baseRef);
}

void LorimImportFilter::QueueFrame(const frame_rec* frame) {
  if (!frame || !import_rec || !import_rec->import_base) {
    return;
  }
  lm_import_base base;
  GetMemoryRecord(import_rec->import_base, 0, &base);
  *static_cast<frame_rec*>(AppendMemory(base.frames, 1, 0)) = *frame;
  UnuseMemory(base.frames);
}

void LorimImportFilter::LogError(int16_t code, int32_t start, int32_t end, const uint16_t* text,
                                 int16_t once) {
  // While importing into a shell, errors are logged against the document the shell is pasted into.
  lmInsertErrorLog(target_doc ? target_doc : import_doc, error_log, code, error_value, start, end, text,
                   once);
}

void LorimImportFilter::ReportProgress() {
  // Progress is the source position consumed. During a replay it is replay_base plus what was
  // replayed; while recording it stays at replay_base.
  int32_t done = start_pos + consumed;
  if (replay_left > 0) {
    done = replay_base + replay_taken;
  } else if (record_ref) {
    done = replay_base;
  }
  CallWait(import_rec, done, end_pos);
}

// ---------------------------------------------------------------------------
// Plain text

void LorimImportFilter::ConvertLineEnds() {
  // Each LF right after a CR is dropped and any other LF becomes a CR. last_line_char carries over
  // between chunks, so "a\r" then "\nb" gives "a\r" and "b".
  if (!output_ptr) {
    return;
  }
  uint16_t* text = output_ptr;
  int32_t kept = 0;
  for (int32_t i = 0; i < translator.text_count; ++i) {
    uint16_t c = text[i];
    if (c == kLineFeed) {
      bool afterReturn = last_line_char == kReturn;
      last_line_char = c;
      if (afterReturn) {
        continue;
      }
      c = kReturn;
    } else {
      last_line_char = c;
    }
    text[kept++] = c;
  }
  translator.text_count = kept;
}

int32_t LorimImportFilter::TranslateNextChunk() {
  translator.text_count = 0;
  // Returns 0, which ends the driver's loop, once the source is read to its end or no output is
  // locked.
  if (file_pos >= end_pos) {
    return 0;
  }
  // A chunk read from the source's start looks for a byte-order mark again.
  if (file_pos == start_pos) {
    unicode_mark = 1;
  }
  translator.file_position = file_pos;
  int32_t count = input_size;
  if (!output_ptr) {
    return 0;
  }
  // input_size bytes become at most input_size characters.
  if (GetMemorySize(translator.text) < input_size) {
    UnuseMemory(translator.text);
    SetMemorySize(translator.text, input_size);
    output_ptr = static_cast<uint16_t*>(UseMemory(translator.text));
  }
  const int32_t chunkStart = file_pos;
  // No decoder is passed, so the base always widens bytes, or reads UTF-16 after a mark.
  result_code = FillInputBuffer(output_ptr, &count, &file_pos, end_pos, read_proc, file_ref, &unicode_mark);
  translator.text_count = count;
  translator.output_count += count;
  if (unicode_mark) {
    // Only byte text keeps one character per source byte: UTF-16 is
    // imported into memory.
    cache_mode = 0;
  }
  // In cache mode line ends stay as they are, so each character still stands for one source byte.
  if (!cache_mode) {
    ConvertLineEnds();
  }
  if (translator.text_count > 0) {
    prev_out = last_out;
    last_out = output_ptr[translator.text_count - 1];
  }
  consumed = file_pos - start_pos;
  // A read error ends the import with what was read so far. A chunk that
  // held only the LF of a split CR LF is empty but not the last.
  return result_code == 0 && file_pos > chunkStart ? 1 : 0;
}

// The text a cache-file import leaves in the source is known only once the
// import has merged it (see ImportFile).
int32_t LorimImportFilter::FinishTranslation() { return 0; }

// Each block's text is freed and its file position set to start_pos plus its begin offset. The
// wide and mapped text flags are cleared, so the text is read back from the source as bytes.
void LorimImportFilter::LeaveTextInSource() {
  lorim_rec* doc = import_rec;
  int32_t blocks = GetMemorySize(doc->text_blocks);
  for (int32_t i = 0; i < blocks; ++i) {
    auto* block = static_cast<text_block*>(UseMemoryRecord(doc->text_blocks, i, 0, 1));
    DisposeNonNilMemory(block->text);
    block->text = 0;
    block->file_position = start_pos + block->begin;
    block->text_flags &= static_cast<uint16_t>(~(uint32_t{LM_TEXT_WIDE_ON_FILE} | uint32_t{LM_TEXT_MAPPED}));
    UnuseMemory(doc->text_blocks);
  }
}

void LorimImportFilter::MapDocumentCharacters(lm_ref doc) {
  std::vector<int32_t> unmapped;
  {
    // Unmapped offsets are gathered while the document is locked and logged only once it is
    // unlocked, since LogError works through the document reference.
    DocLock lock(doc);
    lorim_rec* record = lock.get();
    // Given back however the mapping ends.
    OwnedBlock errorList(MemoryAllocClearID(record->globals->mem_globals, 4, 0, 16, 0));
    const memory_ref errors = errorList.get();
    int32_t blocks = GetMemorySize(record->text_blocks);
    for (int32_t i = 0; i < blocks; ++i) {
      text_block block;
      GetMemoryRecord(record->text_blocks, i, &block);
      lmMapCharacters(record, &block, errors);
      *static_cast<text_block*>(UseMemoryRecord(record->text_blocks, i, 0, 1)) = block;
      UnuseMemory(record->text_blocks);
    }
    unmapped.resize(static_cast<size_t>(GetMemorySize(errors)));
    for (size_t i = 0; i < unmapped.size(); ++i) {
      GetMemoryRecord(errors, static_cast<int32_t>(i), &unmapped[i]);
    }
  }
  for (int32_t offset : unmapped) {
    LogError(LM_ERROR_NO_EQUIVALENT, offset, offset + 1, nullptr, 0);
  }
}

// ---------------------------------------------------------------------------
// The driver

int32_t LorimImportFilter::ImportFile(lm_ref target, int32_t offset, uint32_t flags, int16_t select_at_start,
                                      int16_t draw_mode) {
  if (!globals || !target) {
    return LM_NO_SUCH_FILTER;
  }
  lmm_globals* memory = globals->mem_globals;
  // 1 and 2. What may fail for want of memory comes before the target is
  // locked, so such a failure leaves nothing held.
  next_source_id = lmAssignLinkIDEx(target, 0);
  next_target_id = lmAssignLinkIDEx(target, 1);
  bool filled = false;
  {
    DocLock lock(target);
    filled = lock.get()->text_size != 0;
  }
  // A target that already holds text is imported into a new shell and pasted in at the end; an
  // empty target is filled directly.
  lm_ref shell = filled ? lmNewShell(globals) : 0;
  if (filled && !shell) {
    // No shell could be made: the text must not go straight into the
    // document it would be pasted into.
    Raise(memory, LM_ERR_NO_MEMORY, 0);
  }
  import_doc = target;
  target_rec = static_cast<lorim_rec*>(UseMemory(target));
  bool targetLocked = true;
  // The shell is not drawn when the import ends; drawing is left to the paste into the target.
  int16_t endDrawMode = draw_mode;
  if (shell) {
    target_doc = target;
    import_doc = shell;
    endDrawMode = 0;
  }
  std::optional<EmptyDocumentState> emptyTarget;
  // 3.
  bool shellLocked = false;
  if (shell) {
    import_rec = static_cast<lorim_rec*>(UseMemory(shell));
    shellLocked = true;
  } else {
    import_rec = target_rec;
  }
  // The document whose import_in_progress is set; the same pointer is used to reset it on every
  // path.
  lorim_rec* const marked = import_rec;
  import_flags = flags;
  const int32_t savedState = marked->import_in_progress;
  marked->import_in_progress = kImporting;
  // Kept while the document is locked: its record may move or go after.
  std::optional<StyleInitMemoScope> styleMemo;
  // 4.
  cache_mode = (flags & LM_IMPORT_CACHE_FILE) && (features & LM_FILTER_CACHE_FILE) ? 1 : 0;
  // 5.
  marked->char_tables[0] = mac_chars ? mac_chars : MacRomanTable();
  marked->char_tables[1] = ansi_chars ? ansi_chars : Windows1252Table();
  marked->char_tables[2] = SymbolTable();
  // Empty unless a filter gives one: equation fonts map through their
  // family tables (EquationFamilyTable), which no single table replaces.
  marked->char_tables[3] = eqfont_chars;

  int32_t result = 0;
  bool begun = false;
  // Used on the failure path: drops the style memo, then unlocks the output, the shell and the
  // target, each only if still held.
  auto unlockAll = [&] {
    styleMemo.reset();
    if (outputLocked_) {
      outputLocked_ = false;
      UnuseMemory(translator.text);
      output_ptr = nullptr;
    }
    if (shellLocked) {
      shellLocked = false;
      marked->import_in_progress = savedState;
      UnuseMemory(shell);
    }
    if (targetLocked) {
      targetLocked = false;
      if (!shell) {
        marked->import_in_progress = savedState;
      }
      UnuseMemory(target);
    }
  };
  Protected(
      memory,
      [&] {
        RaisingOutOfMemory(memory, [&] {
          styleMemo.emplace(marked);
          // An empty target is filled directly: kept as it is, so a
          // failure can leave it so.
          if (!shell && target_rec->text_size == 0) {
            emptyTarget.emplace(target_rec);
          }
          // 6.
          insert_offset = lmFixOffset(import_rec, offset);
          lmRemoveCaret(target_rec, 0);
          // 7.
          static const uint16_t kTargetColours[3][3] = {
              {0xFE00, 0x9D00, 0xFE00}, {0xFE00, 0x9D00, 0}, {0x9D00, 0xFE00, 0xFE00}};
          static const uint16_t kSourceColours[3][3] = {{0, 0, 0xE000}, {0xE000, 0, 0}, {0xE000, 0, 0xE000}};
          for (int i = 0; i < 3; ++i) {
            if (!target_styles[i]) {
              target_styles[i] = lmNewHyperlinkStyle(target, kTargetColours[i][0], kTargetColours[i][1],
                                                     kTargetColours[i][2], 0, 1);
            }
            if (!translator.source_link.styles[i]) {
              translator.source_link.styles[i] = lmNewHyperlinkStyle(
                  target, kSourceColours[i][0], kSourceColours[i][1], kSourceColours[i][2], 4, 0);
            }
          }
          // 9.
          result = PrepareImport();
          // Only a result whose low 16 bits are 0 goes on to import.
          if ((result & 0xFFFF) == 0) {
            // 10.
            int32_t selBegin = 0;
            int32_t selEnd = 0;
            lmGetSelection(target, &selBegin, &selEnd);
            // A nonempty selection in the target is deleted in the document imported into, and the
            // caret is set at the insert offset.
            if (selBegin != selEnd) {
              lmDelete(import_doc, nullptr, 0);
            }
            lmSetSelection(import_doc, insert_offset, insert_offset, 0, 0);
            lmBeginImport(import_doc, insert_offset);
            begun = true;
            output_ptr = static_cast<uint16_t*>(UseMemory(translator.text));
            outputLocked_ = true;
            // 11.
            int32_t chunk = 0;
            // Every chunk is flushed until a chunk's low 16 bits are 0 or the import is cancelled.
            do {
              chunk = TranslateNextChunk();
              if (!cancelled) {
                FlushText();
              }
            } while ((chunk & 0xFFFF) != 0 && !cancelled);
            if (translator.info_changed && (flags & LM_IMPORT_PAGE_INFO) && !cancelled) {
              doc_info info;
              lmGetDocInfo(import_doc, &info);
              info.rects_b[0] = translator.info.rects_b[0];
              info.rects_b[1] = translator.info.rects_b[1];
              lmSetDocInfo(import_doc, &info, 0, 0);
              const rectangle& page = translator.info.rects_b[0];
              const rectangle& margins = translator.info.rects_b[1];
              // The page area is the page inset by its margins. For example, page 0, 0, 792, 612
              // with margins of 36 gives 36, 36, 756, 576.
              if ((flags & LM_IMPORT_SET_PAGE_AREA) && page.bottom > page.top && page.right > page.left) {
                rectangle area{page.top + margins.top, page.left + margins.left, page.bottom - margins.bottom,
                               page.right - margins.right};
                lmSetAreaBounds(import_doc, &area, nullptr);
              }
            }
            FinishTranslation();
            result = result_code;
            if (!cancelled) {
              CallWait(target_rec, end_pos - 1, end_pos);
            }
            outputLocked_ = false;
            UnuseMemory(translator.text);
            output_ptr = nullptr;
            lmEndImport(import_doc, select_at_start, endDrawMode);
            begun = false;
            if (!cancelled) {
              MapDocumentCharacters(import_doc);
            }
            // Cache-file text is left in the source only for the plain text kind.
            if (cache_mode && kind == LM_FILTER_KIND_TEXT && !cancelled) {
              // Plain byte text was imported one character per byte from
              // the import's start: each block reads its text back from the
              // source when used.
              AttachCacheFile(import_rec, file_ref, read_proc);
              AddToCacheList(memory, import_doc);
              LeaveTextInSource();
            }
            CompleteImport();
          }
          // 12.
          if (!cancelled) {
            CallWait(target_rec, end_pos - 1, end_pos);
            if (flags & LM_IMPORT_MATCH_PAR_STYLES) {
              lmMatchParStyles(target_rec, end_pos - 1, end_pos);
            }
            CallWait(target_rec, end_pos - 1, end_pos);
          }
          // 13.
          styleMemo.reset();
          // The shell is unlocked before it is pasted and is always freed; a cancelled import is
          // never pasted.
          if (shell) {
            marked->import_in_progress = savedState;
            shellLocked = false;
            UnuseMemory(shell);
            if (!cancelled) {
              PasteWhole(target, shell, draw_mode);
            }
            lmDispose(shell);
            shell = 0;
            import_doc = target;
            target_doc = 0;
          } else {
            marked->import_in_progress = savedState;
          }
          targetLocked = false;
          UnuseMemory(target);
        });
      },
      [&](const EngineFailure&) {
        // Nothing of a failed import stays: the translation gives back
        // what it made for the import (objects no text took), what was
        // collected is dropped, not merged, and text already merged into
        // the empty target goes.
        Protected(
            memory, [&] { RaisingOutOfMemory(memory, [&] { FinishTranslation(); }); },
            [](const EngineFailure&) {});
        // The collected text is dropped if the import began, and an empty target that got text is
        // emptied again; failures of this cleanup are ignored.
        Protected(
            memory,
            [&] {
              if (begun) {
                DropImport(import_rec);
              }
              if (emptyTarget && target_rec->text_size != 0) {
                emptyTarget->Restore(target_rec);
              }
            },
            [](const EngineFailure&) {});
        unlockAll();
        if (shell) {
          lmDispose(shell);
        }
        import_doc = target;
        import_rec = target_rec = nullptr;
        target_doc = 0;
        // Every failure is raised again as code 256 with no info.
        Raise(memory, 256, 0);
      });
  import_rec = target_rec = nullptr;
  // 15.
  if (cancelled) {
    return LM_FILTER_CANCELLED;
  }
  // A result of -1 counts as success.
  return result == -1 ? 0 : result;
}

}  // namespace npoveq::richtext::objects
