// Making an equation lay out again after a template changed: a subref and
// its ancestors, every leaf of a tree with its ancestors, the main text's
// line that shows them, and the text of the entered template at once.
#include "EqTreeInt.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::equation {

namespace {

/// Restores a saved subref state on every way out.
class SavedSubrefs {
 public:
  SavedSubrefs(lorim_rec* doc) : doc_(doc), state_(lmGetSubrefState(doc, /*leave=*/1)) {}
  ~SavedSubrefs() { lmRestoreSubRefs(doc_, state_); }
  SavedSubrefs(const SavedSubrefs&) = delete;
  SavedSubrefs& operator=(const SavedSubrefs&) = delete;

 private:
  lorim_rec* doc_;
  memory_ref state_;
};

void InvalidateTree(lm_ref ref, lorim_rec* doc, memory_ref subref, int32_t depth) {
  // A text that has no blocks lists nothing, not even an empty list.
  if (depth > LM_MAX_SUBREF_DEPTH || !HasTextBlocks(doc, subref)) {
    return;
  }
  const std::vector<memory_ref> children = ChildrenOf(doc, subref);
  if (children.empty()) {
    // Only the leaves are marked directly, each with its ancestors.
    if (subref) {
      eqInvalidateSubrefChain(ref, subref);
    }
    return;
  }
  for (memory_ref child : children) {
    InvalidateTree(ref, doc, child, depth + 1);
  }
}

}  // namespace

}  // namespace npoveq::equation

using namespace npoveq::equation;

extern "C" {

void eqInvalidateSubrefChain(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return;
  }
  DocLock doc(ref);
  memory_ref outermost = 0;
  memory_ref level = subref;
  for (int32_t depth = 0; level && depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    SubrefRecords records(level);
    lmInvalSubBlocks(doc, &records.current());
    outermost = level;
    level = records.first().parent;
  }
  SavedSubrefs saved(doc);
  // With the main text current, its line that holds the outermost
  // placeholder is laid out again, and the subrefs in it with it; the
  // selection stands for a chain whose placeholder is not in the text.
  int32_t begin = outermost ? lmSubrefHomePosition(doc, outermost) : -1;
  int32_t end = begin + 1;
  if (begin < 0) {
    lmGetSelection(ref, &begin, &end);
  }
  lmInvalSelect(ref, begin, end);
}

void eqInvalidateSubrefTree(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return;
  }
  DocLock doc(ref);
  InvalidateTree(ref, doc, subref, 0);
}

void eqInvalidateCurrentSubrefTree(lm_ref ref) {
  if (!ref) {
    return;
  }
  DocLock doc(ref);
  memory_ref subref = lmGetSubrefInSelect(doc);
  if (!subref) {
    subref = doc->active_subref;
  }
  if (subref) {
    InvalidateTree(ref, doc, subref, 0);
  }
}

void eqInvalidateSubrefBlocks(lm_ref ref, subref_rec* record) {
  if (!ref || !record) {
    return;
  }
  DocLock doc(ref);
  lmInvalSubBlocks(doc, record);
}

void eqRelayoutSubref(lm_ref ref, subref_rec* record) {
  if (!ref || !record || !record->text_blocks || GetMemorySize(record->text_blocks) == 0) {
    return;
  }
  DocLock doc(ref);
  npoveq::richtext::MemoryLock blocks(record->text_blocks);
  text_block* first = blocks.As<text_block>();
  lmInvalTextBlock(doc, first, 0, record->text_size);
  lmInvalCharLocs(doc);
  // Only the current text can be laid out: another subref's text waits
  // for its next layout, marked.
  if (record->text_blocks == doc->text_blocks) {
    lmPaginateBlock(doc, first, nullptr, /*mode=*/1);
  }
}

}  // extern "C"
