// The file group of the control (0x2E00 to 0x2FFF): the document saved to a
// file handle or a memory block and loaded back, in the keyed format or as
// plain text; header checks, application keys and LM_SYNCAREAS. The keyed
// format itself belongs to the objects layer, reached through the control
// objects table; without it keyed messages fail (-1) and the rest works.
//
// File messages take the file handle in wParam and the position in lParam;
// the memory messages take the position in wParam and the block in lParam.
// Saves and loads answer the position after the last byte, or a negative
// number on failure; a whole-document save or load that succeeds resets
// the change counter and the dirty flag.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int32_t kTextPiece = 4096;
constexpr uint32_t kKeptAttribute = 0x8;
constexpr uint32_t kNoMarginsFlag = 0x800;
constexpr uint16_t kMarkLowFirst = 0xFEFF;
constexpr uint16_t kMarkHighFirst = 0xFFFE;

enum class Mode { Keyed, Bytes, Unicode };

/// The file reference of one message: a one-record block holding the
/// handle (freed at the end), or the caller's memory block.
class FileRef {
 public:
  FileRef(lm_control_inst* instance, WPARAM handle, memory_ref block) : block_(block) {
    if (!block_) {
      lmm_globals* memory;
      {
        DocLock doc(instance->doc);
        memory = doc->globals->mem_globals;
      }
      made_ = lmAllocateNewRef(memory, sizeof(int32_t), 1, 0, 1);
      auto value = static_cast<int32_t>(handle);
      MemoryLock lock(made_);
      std::memcpy(lock.As<void>(), &value, sizeof value);
    }
  }
  ~FileRef() {
    if (made_) {
      DisposeMemory(made_);
    }
  }
  FileRef(const FileRef&) = delete;
  FileRef& operator=(const FileRef&) = delete;
  intptr_t file() const { return static_cast<intptr_t>(made_ ? made_ : block_); }
  bool memory() const { return block_ != 0; }
  lm_io_proc readProc() const { return memory() ? InstalledControlObjects().scrapRead : lmStandardReadProc; }
  lm_io_proc writeProc() const {
    return memory() ? InstalledControlObjects().scrapWrite : lmStandardWriteProc;
  }

 private:
  memory_ref block_;
  memory_ref made_ = 0;
};

void ResetChanges(lm_control_inst* instance) {
  lmSetChangeCtr(instance->doc, 0);
  instance->modified = 0;
}

/// Writes every block's characters, UTF-16 as they are or narrowed to the
/// system code page; false at the first write error.
bool SaveText(lm_control_inst* instance, const FileRef& ref, int32_t* position, Mode mode) {
  DocLock doc(instance->doc);
  const int32_t blocks = GetMemorySize(doc->text_blocks);
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    if (auto load = Hook<LM_HOOK_TEXT_LOAD>(doc->hooks)) {
      load(doc.get(), &block);
      GetMemoryRecord(doc->text_blocks, i, &block);
    }
    if (!block.text) {
      continue;
    }
    const int32_t count = GetMemorySize(block.text);
    if (count == 0) {
      continue;
    }
    std::vector<uint16_t> units(static_cast<size_t>(count));
    {
      MemoryLock lock(block.text);
      if (GetMemoryRecSize(block.text) == 2) {
        std::memcpy(units.data(), lock.As<void>(), units.size() * 2);
      } else {
        const uint8_t* bytes = lock.As<uint8_t>();
        std::copy(bytes, bytes + count, units.begin());
      }
    }
    std::vector<uint8_t> out;
    if (mode == Mode::Unicode) {
      out.resize(units.size() * 2);
      for (size_t u = 0; u < units.size(); ++u) {
        out[2 * u] = static_cast<uint8_t>(units[u] & 0xFF);
        out[2 * u + 1] = static_cast<uint8_t>(units[u] >> 8);
      }
    } else {
      out.resize(units.size());
      for (size_t u = 0; u < units.size(); ++u) {
        out[u] = static_cast<uint8_t>(units[u] & 0xFF);
      }
    }
    auto bytes = static_cast<int32_t>(out.size());
    if (ref.writeProc()(out.data(), 0, position, &bytes, ref.file()) != 0) {
      return false;
    }
  }
  return true;
}

LRESULT SaveControlDocument(lm_control_inst* instance, WPARAM handle, int32_t position, Mode mode, bool cache,
                            memory_ref block) {
  FileRef ref(instance, handle, block);
  if (mode != Mode::Keyed) {
    return SaveText(instance, ref, &position, mode) ? position : -1;
  }
  const ControlObjectsOps& ops = InstalledControlObjects();
  if (!ops.saveKeyed || (ref.memory() && !ops.scrapWrite)) {
    return -1;
  }
  if (ops.saveKeyed(instance->doc, &position, ref.writeProc(), ref.file(), cache) != 0) {
    return -1;
  }
  ResetChanges(instance);
  return position;
}

/// Inserts the file's bytes from the position to its end at the insertion
/// point. A byte-order mark at the start makes the file UTF-16 (a character
/// split between pieces waits for its second byte); otherwise each byte is
/// one character of the system code page.
LRESULT LoadText(lm_control_inst* instance, const FileRef& ref, int32_t position) {
  int32_t end = 0;
  int32_t zero = 0;
  if (int32_t error = ref.readProc()(&end, 2, &position, &zero, ref.file())) {
    return error < 0 ? error : -error;
  }
  std::vector<uint8_t> piece(kTextPiece);
  std::vector<uint16_t> units;
  bool first = true;
  bool unicode = false;
  bool swapped = false;
  int pending = -1;  // the first byte of a character split between pieces
  while (position < end) {
    int32_t count = std::min(kTextPiece, end - position);
    if (int32_t error = ref.readProc()(piece.data(), 0, &position, &count, ref.file())) {
      return error < 0 ? error : -error;
    }
    size_t at = 0;
    if (first && count >= 2) {
      const auto mark = static_cast<uint16_t>(piece[0] | (piece[1] << 8));
      if (mark == kMarkLowFirst || mark == kMarkHighFirst) {
        unicode = true;
        swapped = mark == kMarkHighFirst;
        at = 2;
      }
    }
    first = false;
    units.clear();
    if (unicode) {
      for (; at < static_cast<size_t>(count); ++at) {
        if (pending < 0) {
          pending = piece[at];
          continue;
        }
        const auto low = static_cast<uint16_t>(swapped ? piece[at] : pending);
        const auto high = static_cast<uint16_t>(swapped ? pending : piece[at]);
        units.push_back(static_cast<uint16_t>(low | (high << 8)));
        pending = -1;
      }
    } else {
      units.assign(piece.begin(), piece.begin() + count);
    }
    if (!units.empty()) {
      lmInsert(instance->doc, units.data(), static_cast<int32_t>(units.size()), -1, 2, 0, 0);
    }
  }
  lmPaginateNow(instance->doc, lmTextSize(instance->doc), 0);
  return position;
}

LRESULT LoadControlDocument(HWND window, lm_control_inst* instance, WPARAM handle, int32_t position,
                            Mode mode, bool verifyOnly, bool cache, memory_ref block) {
  FileRef ref(instance, handle, block);
  const ControlObjectsOps& ops = InstalledControlObjects();
  if (ref.memory() && !ops.scrapRead) {
    return -1;
  }
  if (verifyOnly) {
    return ops.verifyFile && ops.verifyFile(ref.file(), ref.readProc(), position) == 0 ? 0 : -1;
  }
  if (mode != Mode::Keyed) {
    return LoadText(instance, ref, position);
  }
  if (!ops.loadKeyed) {
    return -1;
  }
  const bool kept = (lmGetAttributes(instance->doc) & kKeptAttribute) != 0;
  int16_t error = ops.loadKeyed(instance, &position, ref.readProc(), ref.file(), cache);
  if (kept) {
    lmSetAttributes(instance->doc, lmGetAttributes(instance->doc) | kKeptAttribute);
  }
  if (error != 0) {
    return error < 0 ? error : -error;
  }
  MapControlFlags(instance, instance->control_flags);
  apply_control_areas(instance);
  ResetChanges(instance);
  update_scroll_bars(window, instance, 0);
  return position;
}

LRESULT WriteAppKey(lm_control_inst* instance, WPARAM handle, const lm_app_key_block* block) {
  const ControlObjectsOps& ops = InstalledControlObjects();
  if (!block || !ops.writeKeyData) {
    return 0;
  }
  FileRef ref(instance, handle, 0);
  int32_t position = block->position;
  if (int16_t error = ops.writeKeyData(instance->doc, LM_APP_KEY, block->data, block->length, block->element,
                                       lmStandardWriteProc, lmStandardWriteProc, &position, ref.file())) {
    return error;
  }
  return position - block->position;
}

LRESULT SyncAreas(HWND window, lm_control_inst* instance, WPARAM redraw) {
  rectangle page{};
  rectangle view{};
  lmAreaBounds(instance->doc, &page, &view);
  if (!(instance->control_flags & kNoMarginsFlag)) {
    page.left -= instance->left_margin;
    page.top -= instance->top_margin;
    page.right += instance->right_margin;
    page.bottom += instance->bottom_margin;
  }
  const int32_t pageFrame = instance->page_frame_width;
  lmInsetRect(&page, -pageFrame, -pageFrame);
  lmOffsetRect(&page, view.left - page.left, view.top - page.top);
  const int32_t viewFrame = instance->view_frame_width;
  lmInsetRect(&view, -viewFrame, -viewFrame);
  instance->page_rect = page;
  instance->view_rect = view;
  apply_control_areas(instance);
  if (auto take = InstalledControlObjects().takeEmbedCallbacks) {
    take(instance->doc);
  }
  if (redraw) {
    redraw_control_area(window, instance, 1);
  }
  update_scroll_bars(window, instance, 0);
  return 0;
}

}  // namespace

LRESULT FileMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto position = static_cast<int32_t>(lParam);
  const auto memoryPosition = static_cast<int32_t>(wParam);
  const auto block = static_cast<memory_ref>(lParam);
  switch (message) {
    case LM_SAVE:
      return SaveControlDocument(instance, wParam, position, Mode::Keyed, /*cache=*/false, 0);
    case LM_CACHESAVE:
      return SaveControlDocument(instance, wParam, position, Mode::Keyed, /*cache=*/true, 0);
    case LM_SAVETEXT:
      return SaveControlDocument(instance, wParam, position, Mode::Bytes, /*cache=*/false, 0);
    case LM_SAVEUNICODETEXT:
      return SaveControlDocument(instance, wParam, position, Mode::Unicode, /*cache=*/false, 0);
    case LM_LOAD:
      return LoadControlDocument(window, instance, wParam, position, Mode::Keyed, /*verifyOnly=*/false,
                                 /*cache=*/false, 0);
    case LM_CACHELOAD:
      return LoadControlDocument(window, instance, wParam, position, Mode::Keyed, /*verifyOnly=*/false,
                                 /*cache=*/true, 0);
    case LM_LOADTEXT:
      return LoadControlDocument(window, instance, wParam, position, Mode::Bytes, /*verifyOnly=*/false,
                                 /*cache=*/false, 0);
    case LM_REGISTERKEY: {
      if (auto install = InstalledControlObjects().registerAppKey) {
        DocLock doc(instance->doc);
        install(doc->globals, static_cast<int16_t>(LM_APP_KEY + static_cast<int32_t>(wParam)));
      }
      return 0;
    }
    case LM_WRITEKEY:
      return WriteAppKey(instance, wParam, reinterpret_cast<const lm_app_key_block*>(lParam));
    case LM_VERIFYFILE:
      return LoadControlDocument(window, instance, wParam, position, Mode::Keyed, /*verifyOnly=*/true,
                                 /*cache=*/false, 0);
    case LM_SAVETOMEMORY:
      return block ? SaveControlDocument(instance, 0, memoryPosition, Mode::Keyed, /*cache=*/false, block)
                   : -1;
    case LM_LOADFROMMEMORY:
      return block ? LoadControlDocument(window, instance, 0, memoryPosition, Mode::Keyed,
                                         /*verifyOnly=*/false, /*cache=*/false, block)
                   : -1;
    case LM_VERIFYMEMORY:
      return block ? LoadControlDocument(window, instance, 0, memoryPosition, Mode::Keyed,
                                         /*verifyOnly=*/true, /*cache=*/false, block)
                   : -1;
    case LM_SYNCAREAS:
      return SyncAreas(window, instance, wParam);
    default:
      return 0;
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

LRESULT handle_file_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  return FileMessage(window, instance, message, wParam, lParam);
}

}  // extern "C"
