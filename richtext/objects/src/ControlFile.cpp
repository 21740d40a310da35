// What the control's file group needs of the keyed format: saving and
// loading a control's document (its embedded objects appended, the
// control-state key read while loading), application keys, and the
// control key (21) that older files carry.
//
// Key 1051, the control's layout state (read only; nothing writes it):
//
//   ITEM   WIDTH  CONTENT
//   1      16     update bits (only 0x4 is kept)
//   2-5    16     left, right, top, bottom margins
//   6-7    16     columns, column gap
//   8-10   16     view frame, page frame and column rule widths
//   11-12  32     control flags, notification mask
//
// Key 21, the control (read; written empty): the page rectangle; the four
// margins; columns, column gap, control flags, text limit, horizontal and
// vertical slack; three pens (view frame, page frame, column rule), each
// its width and, only when that is not 0, its style and colour; then, in
// files from 0x20003, a count of background pictures and for each its
// bytes, its rectangle and its 16-bit template code.
// Tested in ControlFileTest.
#include <cstring>

#include "ControlObjectsInstall.h"
#include "EmbedInt.h"
#include "PackerInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint16_t kKeptUpdateBits = 0x4;
constexpr int32_t kBackgroundsFrom = 0x20003;
constexpr int32_t kBackgroundUnpacked = 18;  // rectangle and code; the bytes may be empty
constexpr int32_t kBackgroundChunk = 32;

/// The packer over a key's data, unlocked at scope end.
class KeyPacker {
 public:
  explicit KeyPacker(memory_ref data) : data_(data) { lmSetupPacker(&packer_, data, 0); }
  ~KeyPacker() { UnuseMemory(data_); }
  KeyPacker(const KeyPacker&) = delete;
  KeyPacker& operator=(const KeyPacker&) = delete;
  packer_rec* get() { return &packer_; }

 private:
  memory_ref data_;
  packer_rec packer_{};
};

bool HasData(memory_ref data) { return data && GetByteSize(data) > 0; }

int32_t ReadControlState(void* target, int16_t, memory_ref data, int32_t*, void*, int32_t*) {
  auto* doc = static_cast<lorim_rec*>(target);
  lm_control_inst* instance = doc->control;
  if (!instance || !HasData(data)) {
    return 1;
  }
  KeyPacker key(data);
  packer_rec* packer = key.get();
  const uint16_t update = UnpackUShort(packer);
  instance->state_bits =
      static_cast<uint16_t>((instance->state_bits & ~kKeptUpdateBits) | (update & kKeptUpdateBits));
  instance->left_margin = UnpackShort(packer);
  instance->right_margin = UnpackShort(packer);
  instance->top_margin = UnpackShort(packer);
  instance->bottom_margin = UnpackShort(packer);
  instance->columns = UnpackShort(packer);
  instance->column_gap = UnpackShort(packer);
  instance->view_frame_width = UnpackShort(packer);
  instance->page_frame_width = UnpackShort(packer);
  instance->column_rule_width = UnpackShort(packer);
  instance->control_flags = static_cast<uint32_t>(lmUnpackNum(packer));
  instance->notify_mask = static_cast<uint32_t>(lmUnpackNum(packer));
  doc->control_notify = instance->notify_mask;
  return 1;
}

int32_t WriteNothing(void*, int16_t, memory_ref data, int32_t*, void*, int32_t* out) {
  if (out) {
    *out = 0;
  }
  if (data) {
    SetMemorySize(data, 0);
  }
  return 1;
}

/// A pen as key 21 keeps it: its width, then its style and colour when the
/// width is not 0 (no pen then).
HPEN UnpackControlPen(packer_rec* packer, int16_t* width) {
  *width = UnpackShort(packer);
  if (*width == 0) {
    return nullptr;
  }
  LOGPEN pen{};
  pen.lopnWidth.x = *width;
  pen.lopnStyle = static_cast<UINT>(lmUnpackNum(packer));
  pen.lopnColor = static_cast<COLORREF>(lmUnpackNum(packer));
  return CreatePenIndirect(&pen);
}

void ReplacePen(HPEN* slot, HPEN pen) {
  if (*slot && *slot != pen) {
    DeleteObject(*slot);
  }
  *slot = pen;
}

void ReadBackgrounds(lorim_rec* doc, packer_rec* packer) {
  const int32_t count = lmUnpackNum(packer);
  if (count == 0) {
    return;
  }
  CheckCount(packer, count, kBackgroundUnpacked, "control backgrounds");
  lmm_globals* memory = DocumentGlobals(doc)->mem_globals;
  const int32_t savedId = memory->current_id;
  memory->current_id = doc->mem_id;
  struct RestoreId {
    lmm_globals* memory;
    int32_t id;
    ~RestoreId() { memory->current_id = id; }
  } restore{memory, savedId};
  if (!doc->background_list) {
    doc->background_list = lmAllocateNewRef(memory, sizeof(lm_background_rec), 0, kBackgroundChunk, 1);
  }
  memory_ref list = doc->background_list;
  ResetBackgroundList(list, count);
  for (int32_t i = 0; i < count; ++i) {
    lm_background_rec record{};
    record.picture = lmAllocateNewRef(memory, 1, 0, kBackgroundChunk, 0);
    StoreRecord(list, i, record);
    lmUnpackBytes(packer, record.picture);
    lmUnpackRect(packer, &record.bounds);
    record.template_code = UnpackShort(packer);
    StoreRecord(list, i, record);
  }
}

int32_t AppKeyRead(void* target, int16_t, memory_ref data, int32_t* element, void*, int32_t* out) {
  auto* doc = static_cast<lorim_rec*>(target);
  if (!doc->control) {
    return 1;
  }
  const int32_t length = data ? GetByteSize(data) : 0;
  lm_app_key_notice notice{0, element ? *element : 0, nullptr, length};
  // The data stays locked while the owner looks at it.
  if (data) {
    notice.data = UseMemory(data);
  }
  struct Unlock {
    memory_ref data;
    ~Unlock() {
      if (data) {
        UnuseMemory(data);
      }
    }
  } unlock{data};
  notify_control_owner(doc->control, LMN_READKEY, reinterpret_cast<intptr_t>(&notice), 0);
  if (out) {
    *out = length;
  }
  return 1;
}

int16_t SaveKeyed(lm_ref doc, int32_t* position, lm_io_proc proc, intptr_t file, bool cache) {
  int16_t error = cache ? lmCacheSaveDoc(doc, position, nullptr, 0, proc, file, 0)
                        : lmSaveDoc(doc, position, nullptr, 0, proc, file, 0);
  if (error) {
    return error;
  }
  return lmSaveAllEmbedRefs(doc, proc, nullptr, file, position);
}

int16_t LoadKeyed(lm_control_inst* instance, int32_t* position, lm_io_proc proc, intptr_t file, bool cache) {
  lm_globals* globals;
  {
    DocLock doc(instance->doc);
    globals = doc->globals;
  }
  lmSetHandler(globals, LM_CONTROL_STATE_KEY, ReadControlState, WriteNothing, nullptr, nullptr);
  // The state key is known only while a control loads.
  struct RemoveStateKey {
    lm_globals* globals;
    ~RemoveStateKey() { lmRemoveHandler(globals, LM_CONTROL_STATE_KEY); }
  } remove{globals};
  lmInitEmbedProcs(globals, EmbedCallbackProc, nullptr);
  return cache ? lmCacheReadDoc(instance->doc, position, nullptr, 0, proc, file)
               : lmReadDoc(instance->doc, position, nullptr, 0, proc, file);
}

void RegisterAppKey(lm_globals* globals, int16_t key) {
  lmSetHandler(globals, key, AppKeyRead, nullptr, nullptr, nullptr);
}

void TakeEmbedCallbacks(lm_ref ref) {
  DocLock doc(ref);
  const int32_t styles = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count == -1 || !style.embed_ref) {
      continue;
    }
    SetEmbedCallback(&style, EmbedCallbackProc);
    StoreRecord(doc->style_list, i, style);
  }
}

void InstallControlKey(lm_globals* globals) {
  lmSetHandler(globals, LM_CONTROL_KEY, read_control_key, write_control_key, nullptr, nullptr);
}

}  // namespace

void InstallControlFile() {
  windows::ControlObjectsOps ops = windows::InstalledControlObjects();
  ops.scrapRead = lmScrapMemoryRead;
  ops.scrapWrite = lmScrapMemoryWrite;
  ops.saveKeyed = SaveKeyed;
  ops.loadKeyed = LoadKeyed;
  ops.verifyFile = lmVerifyFile;
  ops.registerAppKey = RegisterAppKey;
  ops.writeKeyData = lmWriteKeyData;
  ops.takeEmbedCallbacks = TakeEmbedCallbacks;
  ops.installControlKey = InstallControlKey;
  windows::InstallControlObjects(&ops);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t read_control_key(void* target, int16_t, memory_ref data, int32_t*, void*, int32_t*) {
  auto* doc = static_cast<lorim_rec*>(target);
  lm_control_inst* instance = doc->control;
  if (!instance || !HasData(data)) {
    return 1;
  }
  KeyPacker key(data);
  packer_rec* packer = key.get();
  lmUnpackRect(packer, &instance->page_rect);
  instance->left_margin = UnpackShort(packer);
  instance->right_margin = UnpackShort(packer);
  instance->top_margin = UnpackShort(packer);
  instance->bottom_margin = UnpackShort(packer);
  instance->columns = UnpackShort(packer);
  instance->column_gap = UnpackShort(packer);
  instance->control_flags = static_cast<uint32_t>(lmUnpackNum(packer));
  instance->text_limit = lmUnpackNum(packer);
  instance->h_slack = UnpackShort(packer);
  instance->v_slack = UnpackShort(packer);
  ReplacePen(&instance->view_frame_pen, UnpackControlPen(packer, &instance->view_frame_width));
  ReplacePen(&instance->page_frame_pen, UnpackControlPen(packer, &instance->page_frame_width));
  ReplacePen(&instance->column_pen, UnpackControlPen(packer, &instance->column_rule_width));
  if (doc->version >= kBackgroundsFrom) {
    ReadBackgrounds(doc, packer);
  }
  return 1;
}

int32_t write_control_key(void* doc, int16_t key, memory_ref data, int32_t* element, void* extra,
                          int32_t* out) {
  return WriteNothing(doc, key, data, element, extra, out);
}

}  // extern "C"
