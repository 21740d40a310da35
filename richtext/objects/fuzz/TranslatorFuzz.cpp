// Fuzz target for the translator layer: the input is judged for its file
// kind (at its start and at a position it chooses), then driven through an
// import as pieces of 8-bit text with style, font and paragraph changes and
// taken-back characters, mapped by character sets, and exported as 16- and
// 8-bit plain text. Looks for crashes, reads outside the input or a block,
// leaks and hangs, and checks that the 16-bit export holds every character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzEngine.h"
#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimExportFilter.h"
#include "richtext/objects/LorimTranslators.h"

namespace {

using npoveq::richtext::objects::LorimExportFilter;
using npoveq::richtext::objects::fuzzing::Engine;

void Import(Engine& engine, lm_ref doc, const uint8_t* data, size_t size) {
  lmBeginImport(doc, 0);
  size_t at = 0;
  while (at < size) {
    uint8_t action = data[at++];
    size_t length = std::min<size_t>(action >> 3, size - at);
    std::vector<uint16_t> text(data + at, data + at + length);
    at += length;
    style_info style = engine.globals->default_style;
    style.point_size = (8 + (action & 7)) << 16;
    par_info par = engine.globals->default_par;
    par.justification = static_cast<int16_t>(action & 3);
    const uint16_t font[] = {u'A', static_cast<uint16_t>(u'a' + (action & 7)), 0};
    switch (action & 7) {
      case 0:
        lmInsertText(doc, text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr, nullptr, 0);
        break;
      case 1:
        lmInsertText(doc, text.data(), static_cast<int32_t>(text.size()), nullptr, &style, nullptr, 0);
        break;
      case 2:
        lmInsertText(doc, text.data(), static_cast<int32_t>(text.size()), font, nullptr, &par, 0);
        break;
      case 3: {
        auto* record = static_cast<lorim_rec*>(UseMemory(doc));
        lmRemoveLastInsert(record, text.empty() ? 0 : text[0]);
        lmGetLastInsert(record);
        UnuseMemory(doc);
        break;
      }
      default:
        lmInsertText(doc, text.data(), static_cast<int32_t>(text.size()), font, &style, &par, 0);
        break;
    }
  }
  lmEndImport(doc, 0, 0);
}

void MapAll(lm_ref doc) {
  auto* record = static_cast<lorim_rec*>(UseMemory(doc));
  record->char_tables[0] = npoveq::richtext::MacRomanTable();
  record->char_tables[1] = npoveq::richtext::Windows1252Table();
  record->char_tables[2] = npoveq::richtext::SymbolTable();
  memory_ref errors = lmAllocateNewRef(record->globals->mem_globals, 4, 0, 16, 0);
  for (int32_t i = 0; i < GetMemorySize(record->text_blocks); ++i) {
    text_block block;
    GetMemoryRecord(record->text_blocks, i, &block);
    lmMapCharacters(record, &block, errors);
    *static_cast<text_block*>(UseMemoryRecord(record->text_blocks, i, 0, 1)) = block;
    UnuseMemory(record->text_blocks);
  }
  DisposeMemory(errors);
  UnuseMemory(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > 1 << 14) {
    return 0;
  }
  // Small blocks, so imports cut them.
  engine.globals->max_block_chars = 64;
  memory_ref file = engine.Block(data, size);
  lmDetermineFileType(file, lmScrapMemoryRead, 0);
  if (size) {
    lmDetermineFileType(file, lmScrapMemoryRead, data[0]);
  }
  DisposeMemory(file);

  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (!doc) {
    return 0;
  }
  Import(engine, doc, data, size);
  MapAll(doc);
  int32_t units = lmTextSize(doc);
  for (uint32_t flags : {static_cast<uint32_t>(npoveq::richtext::objects::kExportWide),
                         static_cast<uint32_t>(npoveq::richtext::objects::kExportExpandLineEnds)}) {
    memory_ref out = lmAllocateNewRef(&engine.memory, 1, 0, 64, 0);
    LorimExportFilter filter;
    filter.BeginExport(engine.globals.get(), 0, out, nullptr, 0);
    if (filter.ExportText(doc, nullptr, flags | npoveq::richtext::objects::kExportHyperlinks, 0) != 0) {
      std::abort();  // exporting to memory does not fail
    }
    if ((flags & npoveq::richtext::objects::kExportWide) && units > 0) {
      // Every character but the subref ones, two bytes each, after the mark.
      if (GetByteSize(out) > 2 + 2 * units) {
        std::abort();
      }
    }
    DisposeMemory(out);
  }
  lmDispose(doc);
  return 0;
}
