// Helpers the subref sources share: copies of records and lists, the
// placeholders of a block, the entered depth and the error report.
#include <algorithm>
#include <string>

#include "SubrefInt.h"

namespace npoveq::richtext::objects {

subref_rec FirstRecord(memory_ref subref) {
  subref_rec first;
  GetMemoryRecord(subref, 0, &first);
  return first;
}

// Follows parent links from record 0 for at most LM_MAX_SUBREF_DEPTH steps and returns the last
// subref reached. A subref with no parent returns itself, and a chain longer than the cap stops at
// the subref the walk had reached.
memory_ref Outermost(memory_ref subref) {
  for (int32_t depth = 0; depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    const memory_ref parent = FirstRecord(subref).parent;
    if (!parent) {
      break;
    }
    subref = parent;
  }
  return subref;
}

// Copies the block's subref list into a vector, so the list is unlocked again by the time the
// caller uses the entries. It returns an empty vector when the block has no list.
std::vector<memory_ref> SubrefEntries(const text_block& block) {
  std::vector<memory_ref> entries;
  if (!block.subrefs) {
    return entries;
  }
  entries.resize(static_cast<size_t>(GetMemorySize(block.subrefs)));
  if (!entries.empty()) {
    MemoryLock lock(block.subrefs);
    std::copy_n(lock.As<memory_ref>(), entries.size(), entries.begin());
  }
  return entries;
}

std::vector<text_block> BlocksOf(memory_ref blocks) {
  std::vector<text_block> out;
  if (!blocks) {
    return out;
  }
  out.resize(static_cast<size_t>(GetMemorySize(blocks)));
  if (!out.empty()) {
    MemoryLock lock(blocks);
    std::copy_n(lock.As<text_block>(), out.size(), out.begin());
  }
  return out;
}

// When the block's text is not in memory, the text-load hook installed on the document runs, or
// lmTextLoadProc if there is none. The record is copied out after loading, while the lock still
// holds it.
text_block LoadedBlock(lorim_rec* doc, memory_ref blocks, int32_t index) {
  MemoryLock lock(blocks);
  text_block* block = lock.As<text_block>() + index;
  if (!block->text) {
    using TextLoadHook = void (*)(lorim_rec*, text_block*);
    if (lm_proc hook = doc->hooks.slot[LM_HOOK_TEXT_LOAD]) {
      reinterpret_cast<TextLoadHook>(hook)(doc, block);
    } else {
      lmTextLoadProc(doc, block);
    }
  }
  return *block;
}

std::vector<int32_t> PlaceholdersIn(const text_block& block, int32_t from, int32_t to) {
  std::vector<int32_t> places;
  if (!block.text) {
    return places;
  }
  // The block's own length bounds the walk whatever its text holds.
  const int32_t length = std::min(GetMemorySize(block.text), block.end - block.begin);
  from = std::max(from, 0);
  to = std::min(to, length);
  if (from >= to) {
    return places;
  }
  MemoryLock text(block.text);
  const uint16_t* chars = text.As<uint16_t>();
  for (int32_t i = from; i < to; ++i) {
    if (chars[i] == LM_SUBREF_CHAR) {
      places.push_back(i);
    }
  }
  return places;
}

// Uses the same bounds as PlaceholdersIn, but counts the placeholders without collecting their
// offsets.
int32_t CountPlaceholders(const text_block& block, int32_t from, int32_t to) {
  if (!block.text) {
    return 0;
  }
  const int32_t length = std::min(GetMemorySize(block.text), block.end - block.begin);
  from = std::max(from, 0);
  to = std::min(to, length);
  if (from >= to) {
    return 0;
  }
  MemoryLock text(block.text);
  const uint16_t* chars = text.As<uint16_t>();
  return static_cast<int32_t>(std::count(chars + from, chars + to, uint16_t{LM_SUBREF_CHAR}));
}

subref_rec MainText(lorim_rec* doc) {
  subref_rec main{};
  // At depth 0 the document's own fields are the main text, and lmCopySubfields copies them out.
  if (EnteredDepth(doc) == 0) {
    lmCopySubfields(doc, &main, 1);
    return main;
  }
  // The first chain record holds what the main text had when it was left.
  GetMemoryRecord(doc->subref_states, 0, &main);
  return main;
}

// The entered depth is the number of records in the subref_states chain, and 0 when there is no
// chain.
int32_t EnteredDepth(const lorim_rec* doc) {
  return doc->subref_states ? GetMemorySize(doc->subref_states) : 0;
}

void LeaveAll(lorim_rec* doc) {
  while (EnteredDepth(doc) > 0) {
    lmUnuseSubRef(doc);
  }
}

// Success is judged by whether the chain grew. A null subref, or a depth already at the cap,
// enters nothing.
bool EnterWithinCap(lorim_rec* doc, memory_ref subref) {
  if (!subref || EnteredDepth(doc) >= LM_MAX_SUBREF_DEPTH) {
    return false;
  }
  const int32_t before = EnteredDepth(doc);
  lmUseSubRef(doc, subref, nullptr, nullptr);
  return EnteredDepth(doc) > before;
}

// entered_ records whether this object entered the subref, so the destructor leaves only a level
// this object added.
EnteredSubref::EnteredSubref(lorim_rec* doc, memory_ref subref)
    : doc_(doc), entered_(EnterWithinCap(doc, subref)) {}

EnteredSubref::~EnteredSubref() {
  if (entered_) {
    lmUnuseSubRef(doc_);
  }
}

void ReportError(lmm_globals* globals, int16_t code, const char* what) {
  Log(std::string("subref: ") + what + " (" + std::to_string(code) + ")");
  // The code is always logged. It is forwarded to a debug proc only when one is installed and it
  // is not lmDebugProc.
  if (globals->debug_proc && globals->debug_proc != lmDebugProc) {
    globals->debug_proc(code, 0);
  }
}

}  // namespace npoveq::richtext::objects
