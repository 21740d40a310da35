// Copying subrefs, within a document or into another: every alternative
// with its lists, text and nested subrefs under a fresh memory id, and,
// between two documents, the styles, style sheets, named styles and fonts
// of its runs remapped into the target's lists.
//
// Design notes:
//  1. A copy is made in a failure frame of its own. A failure frees every
//     block of the copy's memory id and every nested copy made so far,
//     gives back the uses it raised in the target's style and paragraph
//     lists, and nothing of the source is freed or shared: the copy
//     answers 0.
//  2. Every copied alternative gets character-location lists of its own
//     (a copy of the record alone would share the source's, freed with it)
//     and a background list of its own, or none.
//  3. Copying nests no deeper than LM_MAX_SUBREF_DEPTH below the copied
//     subref; a deeper source fails the copy.
#include "richtext/objects/LorimSubrefs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimHyperlink.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int16_t kAddReason = 9;
constexpr uint16_t kNoRecord = 0xFFFF;

/// The current allocation id set for a scope.
class AllocationId {
 public:
  AllocationId(lmm_globals* globals, int32_t id) : globals_(globals), saved_(globals->current_id) {
    globals->current_id = id;
  }
  ~AllocationId() { globals_->current_id = saved_; }
  AllocationId(const AllocationId&) = delete;
  AllocationId& operator=(const AllocationId&) = delete;

 private:
  lmm_globals* globals_;
  int32_t saved_;
};

/// The uses a copy raised in the target's style and paragraph lists, given
/// back when the copy fails (design note 1).
struct RaisedUses {
  struct Use {
    bool paragraphs;
    uint16_t index;
  };
  std::vector<Use> uses;

  void Raise(lorim_rec* target, bool paragraphs, uint16_t index) {
    uses.push_back({paragraphs, index});
    if (paragraphs) {
      MemoryLock lock(target->par_list);
      ++lock.As<par_info>()[index].use_count;
    } else {
      MemoryLock lock(target->style_list);
      ++lock.As<style_info>()[index].use_count;
    }
  }
  void GiveBack(lorim_rec* target) {
    for (const Use& use : uses) {
      if (use.paragraphs) {
        MemoryLock lock(target->par_list);
        int32_t& count = lock.As<par_info>()[use.index].use_count;
        count = std::max(count - 1, 0);
      } else {
        MemoryLock lock(target->style_list);
        int32_t& count = lock.As<style_info>()[use.index].use_count;
        count = std::max(count - 1, 0);
      }
    }
    uses.clear();
  }
};

/// The target's index of the source's named style n (made there when
/// absent); 0 for none.
int32_t RemapNamedStyle(lorim_rec* source, lorim_rec* target, int32_t n) {
  named_style named{};
  if (n <= 0 || !lmGetNamedStyle(source->self, n, &named)) {
    return 0;
  }
  named.style_name[LM_NAMED_STYLE_CHARS] = 0;
  if (int32_t found = lmGetNamedStyleIndex(target->self, named.style_name)) {
    return found;
  }
  style_info style;
  font_info font;
  par_info par;
  lmGetNamedStyleInfo(source->self, n, &style, &font, &par);
  return lmNewNamedStyle(target->self, named.style_name, &style, &font, &par);
}

/// A source character style made the target's: font, sheet and named style
/// found (or made) in the target; the target's index, one use more.
uint16_t RemapStyle(lorim_rec* source, lorim_rec* target, uint16_t index, RaisedUses* raised) {
  const int32_t styles = GetMemorySize(source->style_list);
  style_info style;
  GetMemoryRecord(source->style_list, index < styles ? index : 0, &style);
  const int16_t sourceFont = style.font_index;
  style.font_index = lmAddCrossFont(source, target, &sourceFont);
  style.named_style_index = RemapNamedStyle(source, target, style.named_style_index);
  if (style.style_sheet_id != 0) {
    const auto id = static_cast<int16_t>(std::abs(style.style_sheet_id));
    int16_t at = 0;
    int16_t mapped = 0;
    if (style_info* located = lmLocateStyleSheet(source, id, &at)) {
      style_info sheet = *located;
      UnuseMemory(source->style_list);
      const int16_t sheetFont = sheet.font_index;
      sheet.font_index = lmAddCrossFont(source, target, &sheetFont);
      sheet.named_style_index = RemapNamedStyle(source, target, sheet.named_style_index);
      mapped = lmFindStyleSheet(target->self, &sheet, nullptr);
      if (!mapped) {
        mapped = lmNewStyle(target->self, &sheet, nullptr);
      }
    }
    // A run's style derives from its sheet; it is never the sheet itself.
    style.style_sheet_id = -mapped;
    style.style_flags &= ~static_cast<uint32_t>(LM_STYLE_SHEET_FLAG);
  }
  style.use_count = 0;
  const auto mapped = static_cast<uint16_t>(lmAddStyleInfo(target, source, kAddReason, &style));
  raised->Raise(target, /*paragraphs=*/false, mapped);
  return mapped;
}

/// The same for a paragraph format.
uint16_t RemapPar(lorim_rec* source, lorim_rec* target, uint16_t index, RaisedUses* raised) {
  const int32_t pars = GetMemorySize(source->par_list);
  par_info par;
  GetMemoryRecord(source->par_list, index < pars ? index : 0, &par);
  par.named_style_index = RemapNamedStyle(source, target, par.named_style_index);
  if (par.style_sheet_id != 0) {
    const auto id = static_cast<int16_t>(std::abs(par.style_sheet_id));
    int16_t mapped = 0;
    if (par_info* located = lmLocateParStyleSheet(source, id)) {
      par_info sheet = *located;
      UnuseMemory(source->par_list);
      sheet.named_style_index = RemapNamedStyle(source, target, sheet.named_style_index);
      mapped = lmFindParStyleSheet(target->self, &sheet, nullptr);
      if (!mapped) {
        mapped = lmNewParStyle(target->self, &sheet);
      }
    }
    par.style_sheet_id = -mapped;
    par.par_flags &= ~static_cast<uint32_t>(LM_STYLE_SHEET_FLAG);
  }
  par.use_count = 0;
  const auto mapped = static_cast<uint16_t>(lmAddParInfo(target, source, kAddReason, &par));
  raised->Raise(target, /*paragraphs=*/true, mapped);
  return mapped;
}

/// Remaps every run of a copied run list but the sentinel.
template <typename Remap>
void RemapRuns(memory_ref runs, Remap remap) {
  const int32_t count = GetMemorySize(runs);
  for (int32_t i = 0; i + 1 < count; ++i) {
    style_run run;
    GetMemoryRecord(runs, i, &run);
    if (run.index == kNoRecord) {
      continue;
    }
    const uint16_t mapped = remap(run.index);
    MemoryLock lock(runs);
    lock.As<style_run>()[i].index = mapped;
  }
}

memory_ref DuplicateTree(lorim_rec* source, lorim_rec* target, memory_ref subref, memory_ref parent,
                         int32_t depth, RaisedUses* raised);
void CopyLists(const subref_rec& from, subref_rec* record, int32_t id);

/// Copies one alternative's lists, text and nested subrefs under the id
/// into record, which holds the source alternative's fields.
void DuplicateAlternative(lorim_rec* source, lorim_rec* target, subref_rec* record, memory_ref copy,
                          int32_t id, int32_t depth, std::vector<memory_ref>* nestedCopies,
                          RaisedUses* raised) {
  lmm_globals* globals = GetGlobalsFromRef(copy);
  const subref_rec from = *record;
  // Nothing of the source stays in the record while it is being filled.
  record->text_blocks = record->style_runs = record->par_runs = 0;
  record->source_links = record->target_links = 0;
  record->background_list = 0;
  record->char_locs = char_locs_slot{};
  if (!from.text_blocks) {
    return;
  }
  {
    AllocationId allocation(globals, id);
    CopyLists(from, record, id);
  }
  if (source && target) {
    // Records the target gains belong to the target document, not the copy.
    AllocationId allocation(globals, MainText(target).mem_id);
    RemapRuns(record->style_runs, [&](uint16_t index) { return RemapStyle(source, target, index, raised); });
    RemapRuns(record->par_runs, [&](uint16_t index) { return RemapPar(source, target, index, raised); });
    // The insertion style names a record of the source's list too.
    record->insert_style = RemapStyle(source, target, from.insert_style, raised);
  }
  const std::vector<text_block> sourceBlocks = BlocksOf(from.text_blocks);
  for (size_t i = 0; i < sourceBlocks.size(); ++i) {
    const std::vector<memory_ref> entries = SubrefEntries(sourceBlocks[i]);
    text_block block;
    GetMemoryRecord(record->text_blocks, static_cast<int32_t>(i), &block);
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!entries[k]) {
        continue;
      }
      const memory_ref nested = DuplicateTree(source, target, entries[k], copy, depth + 1, raised);
      nestedCopies->push_back(nested);
      MemoryLock lock(block.subrefs);
      lock.As<memory_ref>()[k] = nested;
    }
  }
}

/// Copies the alternative's own lists and text into record under the
/// current allocation id; nested entries are left 0.
void CopyLists(const subref_rec& from, subref_rec* record, int32_t id) {
  lmm_globals* globals = GetGlobalsFromRef(from.text_blocks);
  record->char_locs = NewCharLocsSlot(globals);
  record->text_blocks = MemoryDuplicateID(from.text_blocks, id);
  {
    // Each block's lists are cleared before they are copied, so a failure
    // part way never leaves the source's lists in the copy.
    MemoryLock blocks(record->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(record->text_blocks); ++i) {
      text_block& block = blocks.As<text_block>()[i];
      block.text = block.lines = block.subrefs = 0;
    }
  }
  const std::vector<text_block> sourceBlocks = BlocksOf(from.text_blocks);
  for (size_t i = 0; i < sourceBlocks.size(); ++i) {
    const text_block& original = sourceBlocks[i];
    memory_ref text = original.text ? MemoryDuplicateID(original.text, id) : 0;
    memory_ref lines = original.lines ? MemoryDuplicateID(original.lines, id) : 0;
    memory_ref subrefs = original.subrefs ? MemoryDuplicateID(original.subrefs, id) : 0;
    if (subrefs) {
      // The entries are the source's until each is replaced by its copy.
      MemoryLock lock(subrefs);
      std::fill_n(lock.As<memory_ref>(), GetMemorySize(subrefs), memory_ref{0});
    }
    MemoryLock blocks(record->text_blocks);
    text_block& block = blocks.As<text_block>()[i];
    block.text = text;
    block.lines = lines;
    block.subrefs = subrefs;
  }
  record->style_runs = from.style_runs ? MemoryDuplicateID(from.style_runs, id) : 0;
  record->par_runs = from.par_runs ? MemoryDuplicateID(from.par_runs, id) : 0;
  record->source_links = from.source_links ? DuplicateLinkList(from.source_links, id) : 0;
  record->target_links = from.target_links ? DuplicateLinkList(from.target_links, id) : 0;
  record->background_list = DuplicateBackgroundUnder(from.background_list, id);
}

/// The copy of the subref, raising (with nothing of it left) when it cannot
/// be made (design notes 1 and 3).
memory_ref DuplicateTree(lorim_rec* source, lorim_rec* target, memory_ref subref, memory_ref parent,
                         int32_t depth, RaisedUses* raised) {
  lmm_globals* globals = GetGlobalsFromRef(subref);
  if (depth >= LM_MAX_SUBREF_DEPTH) {
    Log("subref: a copy stops at the nesting-depth cap");
    Raise(globals, LM_ERR_BAD_FILE, depth);
  }
  const int32_t id = lmUniqueMemoryID(globals);
  memory_ref copy = 0;
  std::vector<memory_ref> nestedCopies;
  bool failed = false;
  EngineFailure failure{0, 0};
  Protected(
      globals,
      [&] {
        copy = MemoryDuplicateID(subref, id);
        const int32_t count = GetMemorySize(copy);
        {
          // No record of the copy points at the source's lists until its
          // own are made.
          SubrefLock lock(copy);
          for (int32_t k = 0; k < count; ++k) {
            subref_rec& record = lock.records()[k];
            record.mem_id = id;
            record.parent = parent;
            record.self = copy;
          }
        }
        int32_t newUnique = 0;
        const int32_t unique = FirstRecord(subref).unique_id;
        if (target && unique && lmGetSubrefByID(target, unique)) {
          newUnique = lmUniqueID(target->self);
        }
        std::vector<subref_rec> records(static_cast<size_t>(count));
        {
          SubrefLock lock(copy);
          std::copy_n(lock.records(), count, records.begin());
          // Cleared first: a failure below frees only what the copy made.
          for (int32_t k = 0; k < count; ++k) {
            subref_rec& record = lock.records()[k];
            record.text_blocks = record.style_runs = record.par_runs = 0;
            record.source_links = record.target_links = record.background_list = 0;
            record.char_locs = char_locs_slot{};
          }
        }
        for (int32_t k = 0; k < count; ++k) {
          subref_rec record = records[static_cast<size_t>(k)];
          if (newUnique) {
            record.unique_id = newUnique;
          }
          DuplicateAlternative(source, target, &record, copy, id, depth, &nestedCopies, raised);
          SubrefLock lock(copy);
          lock.records()[k] = record;
          if (target && record.text_blocks) {
            lmInvalSubBlocks(target, &lock.records()[k]);
          }
        }
        SetMemoryPurge(copy, 255, 0);
      },
      [&](const EngineFailure& raised) {
        failed = true;
        failure = raised;
      });
  lmUniqueMemoryID(globals);
  globals->current_id = globals->id_counter;
  if (failed) {
    for (memory_ref nested : nestedCopies) {
      lmDisposeSubRef(nested);
    }
    DisposeAllFailedMemory(globals, id);
    Raise(globals, failure.code, failure.info);
  }
  return copy;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

memory_ref lmDuplicateRef(lorim_rec* source, lorim_rec* target, memory_ref subref, memory_ref parent) {
  if (!subref) {
    return 0;
  }
  lmm_globals* globals = GetGlobalsFromRef(subref);
  memory_ref copy = 0;
  RaisedUses raised;
  Protected(
      globals, [&] { copy = DuplicateTree(source, target, subref, parent, 0, &raised); },
      [&](const EngineFailure&) {
        // Nothing of the copy is left to hold the uses it took.
        copy = 0;
        raised.GiveBack(target);
      });
  return copy;
}

void lmDuplicateAllSubRefs(lorim_rec* source, lorim_rec* target, memory_ref blocks, memory_ref parent) {
  const std::vector<text_block> list = BlocksOf(blocks);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::vector<memory_ref> entries = SubrefEntries(list[i]);
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!entries[k]) {
        continue;
      }
      const memory_ref copy = lmDuplicateRef(source, target, entries[k], parent);
      if (!copy) {
        Log("subref: a subref could not be copied; its placeholder stays without one");
      }
      MemoryLock lock(list[i].subrefs);
      lock.As<memory_ref>()[k] = copy;
    }
  }
}

}  // extern "C"
