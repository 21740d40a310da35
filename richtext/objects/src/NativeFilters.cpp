// The engine's own keyed format through the translator classes: the
// import hands the whole file to the reader and repairs what a file of
// another platform or an older version lacks; the export writes the
// document, or a copy of a smaller range, with its objects and the
// terminator, and cuts what the file held beyond.
#include <algorithm>
#include <cstring>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/windows/LorimScrap.h"

namespace npoveq::richtext::objects {

namespace {

using InitFontHook = void (*)(lorim_rec*, font_info*);
using StyleInitProc = void (*)(lorim_rec*, style_info*, font_info*);

constexpr int32_t kNativeImportFeatures = 0x4000030F;
constexpr uint32_t kNativeExportFeatures = 0x30F;
constexpr uint32_t kExportSaveEmbeds = 0x100;
constexpr uint32_t kImportMask = 0x3FFFFF;
constexpr uint32_t kExportMask = 0xFFFFFF;
constexpr uint16_t kFontFlagsCleared = 0x0004 | 0x0020;
constexpr int kFixPasses = 6;
constexpr int32_t kThisPlatform = 0x101;
constexpr int16_t kSetEndOfFile = 4;
constexpr int16_t kWindowsSet = 2;

}  // namespace

// ---------------------------------------------------------------------------
// Import

LorimNativeImportFilter::LorimNativeImportFilter() {
  kind = LM_FILTER_KIND_NATIVE;
  features = kNativeImportFeatures;
}

int16_t LorimNativeImportFilter::VerifyFormat() {
  return lmVerifyFile(file_ref, read_proc, start_pos) == 0 ? 0 : static_cast<int16_t>(LM_NO_SUCH_FILTER);
}

int32_t LorimNativeImportFilter::PrepareImport() {
  if (import_rec) {
    savedMask_ = import_rec->file_omit_flags;
    import_rec->file_omit_flags = import_flags ^ kImportMask;
  }
  return 0;
}

int32_t LorimNativeImportFilter::TranslateNextChunk() {
  if (inserted_count != 0 || !import_rec) {
    return 0;
  }
  lorim_rec* doc = import_rec;
  // 1. The object keys read with the callback the document's engine keeps.
  lmInitEmbedProcs(globals, reinterpret_cast<lm_embed_callback>(doc->globals->embed_callback),
                   reinterpret_cast<lm_embed_notify_proc>(doc->globals->embed_proc2));
  // 2.
  int32_t position = start_pos;
  result_code = cache_mode ? lmCacheReadDoc(import_doc, &position, nullptr, 0, read_proc, file_ref)
                           : lmReadDoc(import_doc, &position, nullptr, 0, read_proc, file_ref);
  consumed = position - start_pos;
  // The mask holds for this read only: a later load into the document
  // must not skip what this import left out.
  doc->file_omit_flags = savedMask_;
  // 3.
  translator.text_count = 0;
  insert_offset = inserted_count = doc->text_size;
  // 4.
  if (GetMemorySize(doc->par_list) == 0) {
    par_info par = doc->globals->default_par;
    par.use_count = 0;
    *static_cast<par_info*>(AppendMemory(doc->par_list, 1, 0)) = par;
    UnuseMemory(doc->par_list);
  }
  if (GetMemorySize(doc->style_list) == 0) {
    style_info style = doc->globals->default_style;
    style.use_count = 0;
    *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = style;
    UnuseMemory(doc->style_list);
  }
  // 5. The platform the file was written on.
  char_set = lmGetOSConstant(doc->value_257);
  // 6.
  int32_t fonts = GetMemorySize(doc->font_list);
  for (int32_t i = 0; i < fonts; ++i) {
    font_info font;
    GetMemoryRecord(doc->font_list, i, &font);
    if (char_set != kWindowsSet) {
      OnFontChange(&font, char_set, 2);
    }
    font.font_flags &= static_cast<uint16_t>(~kFontFlagsCleared);
    if (auto hook = reinterpret_cast<InitFontHook>(doc->hooks.slot[LM_HOOK_INIT_FONT])) {
      hook(doc, &font);
    }
    *static_cast<font_info*>(UseMemoryRecord(doc->font_list, i, 0, 1)) = font;
    UnuseMemory(doc->font_list);
  }
  // 7. Every style on a font of the list.
  int32_t styles = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.font_index < 0) {
      style.font_index = 0;
    }
    if (fonts > 0 && style.font_index >= fonts) {
      style.font_index = static_cast<int16_t>(fonts - 1);
    }
    if (fonts > 0) {
      font_info font;
      GetMemoryRecord(doc->font_list, style.font_index, &font);
      if (auto init = reinterpret_cast<StyleInitProc>(style.procs.slot[LM_STYLE_INIT])) {
        init(doc, &style, &font);
      }
    }
    *static_cast<style_info*>(UseMemoryRecord(doc->style_list, i, 0, 1)) = style;
    UnuseMemory(doc->style_list);
  }
  // 8.
  for (int pass = 0; pass < kFixPasses && lmFixBadBlocks(doc) != 0; ++pass) {
  }
  // 9 and 10.
  doc->value_257 = kThisPlatform;
  return 0;
}

int32_t LorimNativeImportFilter::FinishTranslation() { return 0; }

// ---------------------------------------------------------------------------
// Export

LorimNativeExportFilter::LorimNativeExportFilter() {
  kind = LM_FILTER_KIND_NATIVE;
  features = kNativeExportFeatures;
  version = 0x40004;
  fileType[0] = u'L';
  fileType[1] = u'M';
  fileType[2] = u'F';
  fileType[3] = 0;
}

LorimNativeExportFilter::~LorimNativeExportFilter() {
  RestoreMask();
  if (range_copy) {
    lmDispose(range_copy);
  }
}

int16_t LorimNativeExportFilter::PrepareExport() {
  range_copy = 0;
  written_ = false;
  if (rangeBegin != 0 || rangeEnd != docRecord->text_size) {
    // A smaller range is written from a copy of it.
    int16_t failed = 0;
    Protected(
        globals->mem_globals,
        [&] {
          const select_pair range{rangeBegin, rangeEnd};
          range_copy = lmCopy(document, &range);
          if (!range_copy) {
            Raise(globals->mem_globals, 256, 0);
          }
        },
        [&](const EngineFailure&) { failed = 256; });
    if (failed) {
      return failed;
    }
  }
  // The mask holds for this save only: a later read into the document
  // must not skip what this export left out. It is the mask of the
  // document written.
  maskDoc_ = range_copy ? range_copy : document;
  DocLock written(maskDoc_);
  savedMask_ = written->file_omit_flags;
  written->file_omit_flags = exportFlags ^ kExportMask;
  return 0;
}

void LorimNativeExportFilter::RestoreMask() {
  if (maskDoc_) {
    DocLock(maskDoc_)->file_omit_flags = savedMask_;
    maskDoc_ = 0;
  }
}

int16_t LorimNativeExportFilter::Write() {
  written_ = true;
  lm_ref written = range_copy ? range_copy : document;
  int32_t position = outputPosition;
  int16_t result = lmSaveDoc(written, &position, nullptr, 0, writeProc, fileRef, 0);
  if (result == 0 && (features & kExportSaveEmbeds)) {
    result = lmSaveAllEmbedRefs(written, writeProc, nullptr, fileRef, &position);
  }
  if (result == 0) {
    result = lmTerminateFile(written, &position, writeProc, fileRef);
  }
  outputPosition = position;
  if (result && !error) {
    error = result;
  }
  return result;
}

bool LorimNativeExportFilter::OutputText() {
  if (!written_) {
    Write();
  }
  return false;
}

bool LorimNativeExportFilter::OutputEmbed(int32_t, int32_t) { return OutputText(); }

int16_t LorimNativeExportFilter::FinishExport() {
  // An empty document has no chunk to write from: it is written here.
  if (!written_ && docRecord) {
    if (int16_t result = Write()) {
      return result;
    }
  }
  RestoreMask();
  if (range_copy) {
    lmDispose(range_copy);
    range_copy = 0;
  }
  int32_t position = outputPosition;
  int32_t zero = 0;
  return static_cast<int16_t>(writeProc(nullptr, kSetEndOfFile, &position, &zero, fileRef));
}

}  // namespace npoveq::richtext::objects
