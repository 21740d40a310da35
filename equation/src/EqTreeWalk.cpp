// Walking an equation tree: a template's children (the subrefs of its
// text's first block), its parent and depth, its code and fence, its
// alternative texts, entering and leaving, the subref at the selection,
// the line alignment marks and the focus bit.
#include <algorithm>

#include "EqTreeInt.h"

namespace npoveq::equation {

namespace {

// Reads and edits the subref tree of an equation document. A subref's children are the entries of
// the subref list in the first block of its current alternative's text blocks, or of the
// document's own text blocks for subref 0; the helpers copy that list out under a lock, and the
// exported functions return it as a new block, pick one entry or search it. Parent, depth, code,
// fence, alternative and focus are read from record 0, while the mark bits are written into the
// current alternative's record. Edits go through engine calls with no redraw, followed by
// eqInvalidateSubrefChain on the subref.
constexpr int16_t kNoRedraw = 0;
/// Alternative numbers and text lengths travel as 16-bit values.
constexpr int32_t kLargest16 = 0x7FFF;
/// Bits 3 and 4 of the vertical mode go with the marks.
constexpr int32_t kMarkModeBits = 0x18;

}  // namespace

subref_rec FirstRecordOf(memory_ref subref) {
  subref_rec record;
  GetMemoryRecord(subref, 0, &record);
  return record;
}

// The records stay locked only while the current alternative's record is copied out.
subref_rec LayoutRecordOf(memory_ref subref) {
  SubrefRecords records(subref);
  return records.current();
}

// Zero entries are kept so that positions match what NthChild and eqIndexOfChildSubref count.
std::vector<memory_ref> FirstBlockSubrefs(memory_ref blocks) {
  std::vector<memory_ref> entries;
  if (!blocks || GetMemorySize(blocks) == 0) {
    return entries;
  }
  text_block first;
  GetMemoryRecord(blocks, 0, &first);
  if (!first.subrefs) {
    return entries;
  }
  entries.resize(static_cast<size_t>(GetMemorySize(first.subrefs)));
  if (!entries.empty()) {
    richtext::MemoryLock lock(first.subrefs);
    std::copy_n(lock.As<memory_ref>(), entries.size(), entries.begin());
  }
  return entries;
}

namespace {

// Subref 0 stands for the document's own text.
memory_ref TextBlocksOf(lorim_rec* doc, memory_ref subref) {
  return subref ? LayoutRecordOf(subref).text_blocks : doc->text_blocks;
}

}  // namespace

bool HasTextBlocks(lorim_rec* doc, memory_ref subref) {
  const memory_ref blocks = TextBlocksOf(doc, subref);
  return blocks && GetMemorySize(blocks) > 0;
}

std::vector<memory_ref> ChildrenOf(lorim_rec* doc, memory_ref subref) {
  std::vector<memory_ref> children = FirstBlockSubrefs(TextBlocksOf(doc, subref));
  std::erase(children, memory_ref{0});
  return children;
}

// The list from eqGetChildSubrefs is copied, then disposed here, since the caller of that function
// owns it.
std::vector<memory_ref> ChildSubrefs(lm_ref doc, memory_ref subref) {
  std::vector<memory_ref> children;
  const memory_ref list = eqGetChildSubrefs(doc, subref);
  if (!list) return children;
  const int32_t count = GetMemorySize(list);
  if (count > 0) {
    npoveq::richtext::MemoryLock lock(list);
    const memory_ref* entries = lock.As<memory_ref>();
    children.assign(entries, entries + count);
  }
  DisposeMemory(list);
  return children;
}

// n counts from 1 with zero entries included; for example, with {A, 0, B}, n = 3 gives B and n = 4
// gives 0.
memory_ref NthChild(lorim_rec* doc, memory_ref subref, int32_t n) {
  const std::vector<memory_ref> entries = FirstBlockSubrefs(TextBlocksOf(doc, subref));
  return n >= 1 && n <= static_cast<int32_t>(entries.size()) ? entries[static_cast<size_t>(n - 1)] : 0;
}

}  // namespace npoveq::equation

using namespace npoveq::equation;

extern "C" {

// The caller owns the returned block. It returns 0 when there are no text blocks, but an allocated
// empty list when the first block has no subref list.
memory_ref eqGetChildSubrefs(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  if (!HasTextBlocks(doc, subref)) {
    return 0;
  }
  const std::vector<memory_ref> entries = FirstBlockSubrefs(TextBlocksOf(doc, subref));
  const auto count = static_cast<int32_t>(entries.size());
  const memory_ref list =
      lmAllocateNewRef(doc->globals->mem_globals, sizeof(memory_ref), count, /*extend_size=*/4, /*clear=*/0);
  if (count > 0) {
    npoveq::richtext::MemoryLock lock(list);
    std::copy(entries.begin(), entries.end(), lock.As<memory_ref>());
  }
  return list;
}

memory_ref eqGetChildSubref(lm_ref ref, memory_ref subref, int32_t n) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  return NthChild(doc, subref, n);
}

// The search runs from the end, so a duplicate child reports its last position; 0 means not found.
int32_t eqIndexOfChildSubref(lm_ref ref, memory_ref subref, memory_ref child) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  const std::vector<memory_ref> entries = FirstBlockSubrefs(TextBlocksOf(doc, subref));
  for (auto n = static_cast<int32_t>(entries.size()); n >= 1; --n) {
    if (entries[static_cast<size_t>(n - 1)] == child) {
      return n;
    }
  }
  return 0;
}

// Unlike eqGetChildSubref, this reads record 0's text blocks rather than the current alternative's
// and needs no document.
memory_ref eqGetNthChildSubref(memory_ref subref, int32_t n) {
  if (!subref) {
    return 0;
  }
  const std::vector<memory_ref> entries = FirstBlockSubrefs(FirstRecordOf(subref).text_blocks);
  return n >= 1 && n <= static_cast<int32_t>(entries.size()) ? entries[static_cast<size_t>(n - 1)] : 0;
}

memory_ref eqGetParentSubref(memory_ref subref) { return subref ? FirstRecordOf(subref).parent : 0; }

// The subref itself counts, so a subref with no parent has depth 1 and subref 0 has depth 0.
int32_t eqSubrefDepth(lm_ref, memory_ref subref) {
  int32_t depth = 0;
  // A cycle of parent links in a damaged file ends at the cap.
  for (memory_ref level = subref; level && depth < LM_MAX_SUBREF_DEPTH; level = FirstRecordOf(level).parent) {
    ++depth;
  }
  return depth;
}

int16_t eqGetTemplateCode(memory_ref subref) {
  if (!subref) {
    return 0;
  }
  const subref_rec record = FirstRecordOf(subref);
  if (record.template_code == EQ_STACKED && record.parent &&
      FirstRecordOf(record.parent).template_code == EQ_LONG_DIV_QUOTIENT) {
    return EQ_QUOTIENT;
  }
  return record.template_code;
}

int32_t eqGetSubrefFence(memory_ref subref) { return subref ? FirstRecordOf(subref).fence_code : 0; }

int16_t eqGetSubrefAlternative(lm_ref, memory_ref subref) {
  return subref ? static_cast<int16_t>(FirstRecordOf(subref).current_alt) : int16_t{0};
}

// n must be an existing record index of the subref; the engine is called with no text and no
// redraw.
int16_t eqSelectSubrefAlternative(lm_ref ref, memory_ref subref, int32_t n) {
  if (!ref || !subref || n < 0 || n >= GetMemorySize(subref)) {
    return 0;
  }
  lmSetSubRefText(ref, subref, n, nullptr, 0, 0, kNoRedraw);
  eqInvalidateSubrefChain(ref, subref);
  return 1;
}

int16_t eqSetSubrefText(lm_ref ref, memory_ref subref, int32_t n, const uint16_t* text, int32_t length,
                        int16_t style) {
  // The engine takes both as 16-bit values: a larger one would set another
  // alternative or a cut text and still report success.
  if (!ref || !subref || length < 0 || length > kLargest16 || n < 0 || n > kLargest16) {
    return 0;
  }
  // The previous alternative is selected again afterwards, so writing text leaves the current
  // alternative unchanged.
  const int32_t previous = FirstRecordOf(subref).current_alt;
  lmSetSubRefText(ref, subref, n, text, static_cast<int16_t>(length), style, kNoRedraw);
  eqInvalidateSubrefChain(ref, subref);
  lmSetSubRefText(ref, subref, previous, nullptr, 0, 0, kNoRedraw);
  return 1;
}

void eqEnterSubref(lm_ref ref, memory_ref subref) {
  if (!ref || !subref) {
    return;
  }
  DocLock doc(ref);
  lmUseSubRef(doc, subref, nullptr, nullptr);
}

// The subref is only checked for null; whatever subref is in use is the one left.
void eqLeaveSubref(lm_ref ref, memory_ref subref) {
  if (!ref || !subref) {
    return;
  }
  DocLock doc(ref);
  lmUnuseSubRef(doc);
}

int32_t eqSubrefHomePosition(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return -1;
  }
  DocLock doc(ref);
  return lmSubrefHomePosition(doc, subref);
}

memory_ref eqGetCurrentSubref(lm_ref ref, int16_t from_selection) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  return from_selection ? lmGetSubrefInSelect(doc) : doc->active_subref;
}

// The document lock is released before the subref records are locked, and both are released before
// the invalidation. A mark of 1 or 2 sets one bit; any other value clears both, and the mode bits
// are always cleared.
int16_t eqMarkActiveSubref(lm_ref ref, int16_t mark) {
  if (!ref) {
    return 0;
  }
  memory_ref active = 0;
  {
    DocLock doc(ref);
    active = doc->active_subref;
  }
  if (!active) {
    return 0;
  }
  {
    SubrefRecords records(active);
    subref_rec& record = records.current();
    record.flags &= ~static_cast<uint32_t>(EQ_MARK_1 | EQ_MARK_2);
    record.alignment &= ~kMarkModeBits;
    if (mark == 1) {
      record.flags |= EQ_MARK_1;
    } else if (mark == 2) {
      record.flags |= EQ_MARK_2;
    }
  }
  eqInvalidateSubrefChain(ref, active);
  return 1;
}

// Returns 0 for subref 0 and 1 unless record 0 has SUBREF_NO_FOCUS set.
int16_t eqSubrefTakesFocus(memory_ref subref) {
  return subref && !(FirstRecordOf(subref).flags & SUBREF_NO_FOCUS) ? 1 : 0;
}

}  // extern "C"
