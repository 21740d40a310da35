// Fuzz target for the hyperlink lists a stored document brings: the input
// is a stored document read from memory with lmReadDoc; a document the
// reader accepted then has its links walked, measured and edited through
// the engine (the style walk over the whole text, layout, insertions and
// deletions inside and around the links, states, URLs copied into a small
// buffer, finds, IDs, new, changed and deleted links) and is saved and read
// back. Looks for crashes, reads outside a list or a buffer, leaks and
// hangs, whatever order, overlap or URLs the lists read from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimPagination.h"
#include "richtext/objects/LorimFormat.h"

namespace {

using npoveq::richtext::objects::fuzzing::Engine;

/// The starts of the links of the document's list (the sentinel left out).
std::vector<int32_t> Starts(lm_ref ref, memory_ref lorim_rec::*list) {
  std::vector<int32_t> starts;
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  const memory_ref links = doc->*list;
  for (int32_t i = 0; i + 1 < GetMemorySize(links); ++i) {
    lm_hyperlink link;
    GetMemoryRecord(links, i, &link);
    starts.push_back(link.start);
  }
  UnuseMemory(ref);
  return starts;
}

int32_t TextSize(lm_ref ref) { return lmTextSize(ref); }

/// Walks the style runs of the whole text one character at a time.
void WalkEveryCharacter(lm_ref ref) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 1);
  for (int32_t i = 0; i < doc->text_size && i < 4096; ++i) {
    lmWalkStyle(&walk, 1);
  }
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  UnuseMemory(ref);
}

void Exercise(lm_ref ref, const uint8_t* data, size_t size) {
  const uint16_t url[] = {u'h', u't', u't', u'p', u':', u'/', u'/', u'x', 0};
  uint16_t buffer[10];
  WalkEveryCharacter(ref);
  lmPaginateNow(ref, TextSize(ref), 0);
  lmTotalLinkQty(ref, LM_LINK_SOURCES);
  lmAssignLinkIDEx(ref, LM_LINK_TARGETS);
  for (memory_ref lorim_rec::*list : {&lorim_rec::source_links, &lorim_rec::target_links}) {
    const int16_t kind = list == &lorim_rec::source_links ? LM_LINK_SOURCES : LM_LINK_TARGETS;
    for (int32_t start : Starts(ref, list)) {
      lmGetLinkURL(ref, kind, start, buffer, 10);
      lmGetLinkURL(ref, kind, start, buffer, 1);
    }
  }
  lmSetHyperlinkSourceState(ref, -1, 2, 0);
  lmSetHyperlinkTargetState(ref, -1, 1, 0);
  int32_t end = 0;
  lmFindHyperlinkSource(ref, 0, &end, url, 0, 1, 0);
  lmFindHyperlinkTargetByID(ref, 0, &end, 1, 0);
  // Edits at places the input's last bytes choose, around and in links.
  for (size_t i = 0; i < 4 && i < size; ++i) {
    const int32_t text = TextSize(ref);
    const int32_t at = text ? data[size - 1 - i] % (text + 1) : 0;
    if (i % 2 == 0) {
      lmInsert(ref, url, 3, at, 2, 0, 0);
    } else {
      const select_pair range{at, at + 2};
      lmDelete(ref, &range, 0);
    }
  }
  WalkEveryCharacter(ref);
  const int32_t text = TextSize(ref);
  const select_pair over{text / 4, text / 2};
  lmSetHyperlinkSource(ref, &over, url, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
  lmChangeHyperlinkSource(ref, text / 4, nullptr, url, 0, url, nullptr, 0, 0, 0, 0);
  for (int32_t start : Starts(ref, &lorim_rec::target_links)) {
    lmDeleteHyperlinkTarget(ref, start, 0);
  }
  lmPaginateNow(ref, TextSize(ref), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > 1 << 15) {
    return 0;
  }
  memory_ref file = engine.Block(data, size);
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (doc) {
    int32_t position = 0;
    if (lmReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file) == 0) {
      Exercise(doc, data, size);
      memory_ref saved = lmAllocateNewRef(&engine.memory, 1, 0, 64, 0);
      position = 0;
      if (lmSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, saved, 0) != 0 ||
          lmTerminateFile(doc, &position, lmScrapMemoryWrite, saved) != 0) {
        std::abort();  // what was edited is written again
      }
      lm_ref again = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
      position = 0;
      if (lmReadDoc(again, &position, nullptr, 0, lmScrapMemoryRead, saved) != 0) {
        std::abort();  // and reads back
      }
      lmDispose(again);
      DisposeMemory(saved);
    }
    lmDispose(doc);
  }
  DisposeMemory(file);
  return 0;
}
