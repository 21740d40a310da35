// Building a block's lines into one given area: a helper for callers that
// need a block laid out before pagination decides its containers.
#include "LinesInArea.h"

#include <algorithm>
#include <vector>

#include "LineBuild.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

int32_t BuildPlainLines(lorim_rec* doc, text_block* block, const rectangle& area, bool /*lastBlock*/) {
  // The area stands in for the page area during the build only: callers
  // keep their own page area (and its containers) afterwards.
  std::vector<rectangle> saved(static_cast<size_t>(GetMemorySize(doc->page_area)));
  if (!saved.empty()) {
    MemoryLock lock(doc->page_area);
    std::copy_n(lock.As<rectangle>(), saved.size(), saved.begin());
  }
  auto restore = [&] {
    SetMemorySize(doc->page_area, static_cast<int32_t>(saved.size()));
    if (saved.empty()) return;
    MemoryLock lock(doc->page_area);
    std::copy(saved.begin(), saved.end(), lock.As<rectangle>());
  };
  lmSetShapeRect(doc->page_area, &area);
  int32_t lines = 0;
  Protected(
      DocumentGlobals(doc)->mem_globals, [&] { lines = BuildBlockLines(doc, block); },
      [&](const EngineFailure&) {
        restore();
        RaiseAgain(DocumentGlobals(doc)->mem_globals, DocumentGlobals(doc)->mem_globals->fail_info);
      });
  restore();
  return lines;
}

}  // namespace npoveq::richtext
