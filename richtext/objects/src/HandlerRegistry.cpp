// The file-key handler registry of the keyed document format: one record
// per key, sorted by signed key, in the engine globals; working lists built
// from it; the exception key; the packer set-up and the hexadecimal reader
// of packed data; the text-output callback.
#include "richtext/objects/LorimObjects.h"

#include <cstring>

#include "ControlObjectsInstall.h"
#include "EmbedInt.h"
#include "FormatInstall.h"
#include "TranslatorInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimDrawing.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int kMaxHexDigits = 8;

bool IsHexDigit(uint8_t c) { return c >= '0' && c <= 'F'; }

memory_ref Registry(lm_globals* globals) {
  if (!globals->file_handlers) {
    lmInitStandardHandlers(globals);
  }
  return globals->file_handlers;
}

void SetObjectsStandardProcs(lm_globals* globals) {
  globals->hooks.slot[LM_HOOK_SUBSET_DRAW] = HookSlot<LM_HOOK_SUBSET_DRAW>(lmSubsetGlitter);
  globals->hooks.slot[LM_HOOK_SUBSET_MEASURE] = HookSlot<LM_HOOK_SUBSET_MEASURE>(lmSubsetMeasure);
}

}  // namespace

void InstallEngineLayers() {
  windows::InstallWindowsLayer();
  ObjectsLayer layer;
  layer.setStandardProcs = SetObjectsStandardProcs;
  // Embedded objects: use counts, drawing and matching for frames and styles.
  FillEmbedLayer(&layer);
  // The keyed format: standard handlers, frame packing, picture packing.
  InstallKeyedFormat(&layer);
  // Nested documents (subrefs).
  FillSubrefLayer(&layer);
  // Subref layout: widths, line metrics, bounds, matrices and drawing.
  FillSubrefLayoutLayer(&layer);
  // Control library: the general messages' hit test over embedded objects.
  layer.ptInEmbed = [](lm_ref doc, const co_ordinate* point) {
    return lmPtInEmbed(doc, point, nullptr, nullptr, 0) != 0;
  };
  // Translators: imported 8-bit text mapped by the fonts' character sets.
  layer.mapWidenedCharacters = MapWidenedCharacters;
  InstallObjectsLayer(&layer);
  InstallControlObjects();
}

// The draw procedure of the Windows layer holds the callback: it is the one
// that hands each text piece over.
lm_pdf_callback PdfCallback() { return windows::CurrentPdfCallback(); }

int16_t UnpackHex(const uint8_t* text, int32_t available, int32_t* result) {
  int16_t consumed = 0;
  bool negative = false;
  if (available > 0 && text[0] == '-') {
    negative = true;
    ++consumed;
  }
  uint32_t value = 0;
  for (int digits = 0; digits < kMaxHexDigits && consumed < available && IsHexDigit(text[consumed]);
       ++digits) {
    value = (value << 4) + static_cast<uint32_t>(lmHexToByte(text[consumed]));
    ++consumed;
  }
  if (result) {
    *result = static_cast<int32_t>(negative ? 0u - value : value);
  }
  return consumed;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

file_handler_rec* lmFindHandlerFromKey(memory_ref list, int16_t key, int16_t* index) {
  if (!list) {
    if (index) {
      *index = 0;
    }
    return nullptr;
  }
  auto* records = static_cast<file_handler_rec*>(UseMemory(list));
  int32_t count = GetMemorySize(list);
  int32_t at = 0;
  while (at < count && records[at].key < key) {
    ++at;
  }
  if (index) {
    *index = static_cast<int16_t>(at);
  }
  if (at < count && records[at].key == key) {
    return &records[at];  // the list stays locked once
  }
  UnuseMemory(list);
  return nullptr;
}

int16_t lmSetHandler(lm_globals* globals, int16_t key, lm_handler_proc read_handler,
                     lm_handler_proc write_handler, lm_io_proc read_proc, lm_io_proc write_proc) {
  memory_ref registry = Registry(globals);
  int16_t index = 0;
  file_handler_rec* record = lmFindHandlerFromKey(registry, key, &index);
  if (!record) {
    record = static_cast<file_handler_rec*>(InsertMemory(registry, index, 1));
    lmInitOneHandler(record, key);
  }
  if (read_handler) {
    record->read_handler = read_handler;
    record->flags &= static_cast<uint16_t>(~2u);
  }
  if (write_handler) {
    record->write_handler = write_handler;
    record->flags &= static_cast<uint16_t>(~1u);
  }
  if (read_proc) {
    record->read_proc = read_proc;
  }
  if (write_proc) {
    record->write_proc = write_proc;
  }
  UnuseMemory(registry);
  return 0;
}

int16_t lmGetHandler(lm_globals* globals, file_handler_rec* record) {
  memory_ref registry = Registry(globals);
  file_handler_rec* found = lmFindHandlerFromKey(registry, record->key, nullptr);
  if (!found) {
    return LM_ERR_NO_KEY_HANDLER;
  }
  *record = *found;
  UnuseMemory(registry);
  return 0;
}

int16_t lmRemoveHandler(lm_globals* globals, int16_t key) {
  memory_ref registry = globals->file_handlers;
  int16_t index = 0;
  if (!registry || !lmFindHandlerFromKey(registry, key, &index)) {
    return LM_ERR_NO_KEY_HANDLER;
  }
  UnuseMemory(registry);
  DeleteMemory(registry, index, 1);
  if (GetMemorySize(registry) == 0) {
    DisposeMemory(registry);
    globals->file_handlers = 0;
  }
  return 0;
}

memory_ref lmBuildHandlerList(lm_globals* globals, const int16_t* keys, int16_t count) {
  memory_ref registry = Registry(globals);
  if (!keys) {
    return MemoryDuplicate(registry);
  }
  int32_t wanted = count > 0 ? count : 0;
  memory_ref list = lmAllocateNewRef(globals->mem_globals, sizeof(file_handler_rec), wanted, 2, 0);
  int32_t found = 0;
  for (int32_t i = 0; i < wanted; ++i) {
    file_handler_rec* record = lmFindHandlerFromKey(registry, keys[i], nullptr);
    if (!record) {
      continue;
    }
    file_handler_rec copy = *record;
    UnuseMemory(registry);
    static_cast<file_handler_rec*>(UseMemoryRecord(list, found, 0, 1))[0] = copy;
    UnuseMemory(list);
    ++found;
  }
  SetMemorySize(list, found);
  return list;
}

int32_t lmDummyReadHandler(void*, int16_t, memory_ref, int32_t*, void*, int32_t* out) {
  if (out) {
    *out = 0;
  }
  return 1;
}

int32_t lmDummyWriteHandler(void*, int16_t, memory_ref data, int32_t*, void*, int32_t* out) {
  if (out) {
    *out = 0;
  }
  if (data) {
    SetMemorySize(data, 0);  // the key is written with no data
  }
  return 1;
}

packer_rec* lmSetupPacker(packer_rec* packer, memory_ref data, int32_t offset) {
  std::memset(packer, 0, sizeof *packer);
  int32_t size = GetByteSize(data);
  // An offset past the data leaves nothing to read rather than a pointer
  // outside the block.
  if (offset < 0 || offset > size) {
    offset = offset < 0 ? 0 : size;
  }
  packer->data = data;
  packer->offset = offset;
  packer->start_offset = offset;
  packer->bytes_left = size - offset;
  packer->position = static_cast<uint8_t*>(UseMemory(data)) + offset;
  return packer;
}

int16_t lmUnpackHex(const uint8_t* text, int32_t* result) { return UnpackHex(text, 1 + 8, result); }

int16_t lmHexToByte(uint8_t character) {
  return static_cast<int16_t>(character <= '9' ? character - 48 : character - 55);
}

int16_t lmDoExceptionKey(lorim_rec* doc, memory_ref list, int16_t code, int16_t direction, memory_ref data) {
  lm_globals* globals = DocumentGlobals(doc);
  lmm_globals* memory = globals->mem_globals;
  memory->last_error = static_cast<uint16_t>(code);
  memory_ref handlers = list ? list : globals->file_handlers;
  file_handler_rec* record = lmFindHandlerFromKey(handlers, LM_KEY22, nullptr);
  int32_t result = 0;
  if (record) {
    lm_handler_proc handler = direction ? record->write_handler : record->read_handler;
    UnuseMemory(handlers);
    result = code;
    int32_t out = 0;
    while (handler && !handler(doc, LM_KEY22, data, &result, nullptr, &out)) {
    }
  }
  memory->last_error = static_cast<uint16_t>(result);
  return static_cast<int16_t>(result);
}

void lmSetPDFCallback(lm_pdf_callback callback) { npoveq::richtext::windows::SetPdfCallback(callback); }

void lmSubsetGlitter(void*, void*, void*, void*, void*) {}

int32_t lmSubsetMeasure(void*, void*, void*) { return 0; }

}  // extern "C"
