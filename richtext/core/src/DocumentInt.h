// What the document code shares inside the core: a lock on a document's
// record and the small steps its sources call on each other.
#pragma once

#include <vector>

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

/// Locks a document's record for the guard's lifetime.
class DocumentLock {
 public:
  explicit DocumentLock(lm_ref ref) : ref_(ref), doc_(static_cast<lorim_rec*>(UseMemory(ref))) {}
  ~DocumentLock() { UnuseMemory(ref_); }
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
  lorim_rec* operator->() const { return doc_; }
  lorim_rec* get() const { return doc_; }

 private:
  lm_ref ref_;
  lorim_rec* doc_;
};

lmm_globals* lmmGlobals(const lorim_rec* doc);

/// Marks the whole text for layout again (the document's part of
/// lmInvalSelect over the whole text).
void InvalidateWholeText(lorim_rec* doc);

/// 1 plus the index of the first format in use at or after first that
/// equals the given one in its compared fields, or 0.
int32_t FindParFormat(memory_ref list, const par_info& wanted, int32_t first);

/// The character at an offset, 0 when it is not in memory.
uint16_t CharAt(lorim_rec* doc, int32_t offset);

/// The pairs of a range-runs list (none for a null list).
std::vector<select_pair> Pairs(memory_ref runs);

/// Calls the document's text-load hook (the standard load without one).
void LoadBlockText(lorim_rec* doc, text_block* block);

/// Redraws the whole text in the draw mode (nothing for 0).
void Redraw(lorim_rec* doc, int16_t drawMode);

/// Marks a change pass as having changed a record. Only whether counts: a
/// 16-bit count comes back to 0 after 65,536 changes.
inline void NoteRunChanged(run_walk_rec* pass) { pass->changed = 1; }

/// Makes index the insertion style, moving one use from the old one.
void SetInsertionStyle(lorim_rec* doc, uint16_t index);

/// lmStyleSuperImpose; with keepFont the style keeps its own font, the
/// sheet giving the rest.
void SuperImposeSheet(lorim_rec* doc, const style_info* style, style_info* out, font_info* font_out,
                      int16_t id, bool keepFont);

}  // namespace npoveq::richtext
