// Groups of paragraphs that are kept with the next one.
#include <cstdint>
#include <vector>

#include "richtext/core/Engine.h"

extern "C" {

int16_t lmTiedParagraphRange(lorim_rec* doc, select_pair* range) {
  std::vector<bool> tied;
  std::vector<int32_t> starts;
  {
    npoveq::richtext::MemoryLock pars(doc->par_list);
    npoveq::richtext::MemoryLock runs(doc->par_runs);
    const int32_t parCount = GetMemorySize(doc->par_list);
    const int32_t runCount = GetMemorySize(doc->par_runs) - 1;  // less the closing run
    for (int32_t i = 0; i < runCount; ++i) {
      const style_run& run = runs.As<style_run>()[i];
      const par_info& par = pars.As<par_info>()[run.index < parCount ? run.index : 0];
      tied.push_back((par.class_word & 0x0001) != 0);
      starts.push_back(run.offset);
    }
  }
  const auto count = static_cast<int32_t>(starts.size());
  int32_t at = 0;
  while (at + 1 < count && starts[at + 1] <= range->begin) ++at;
  // A range inside a group begins with the group. Only a tied paragraph
  // steps back: a range that begins right after a group must not find that
  // group again, or callers stepping on from its end would never advance.
  while (at > 0 && at < count && tied[at] && tied[at - 1]) {
    --at;
    range->begin = starts[at];
  }
  bool inGroup = false;
  for (int32_t k = at; k < count && starts[k] < range->end; ++k) {
    if (tied[k] && !inGroup) {
      inGroup = true;
      if (starts[k] > range->begin) range->begin = starts[k];
    } else if (!tied[k] && inGroup) {
      range->end = starts[k];
      return 1;
    }
  }
  if (inGroup) return 1;
  range->begin = range->end;
  return 0;
}

}  // extern "C"
