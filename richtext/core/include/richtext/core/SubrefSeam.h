// How the core and the Windows layer reach the nested documents (subrefs)
// of the objects layer without linking upward: calls through the installed
// ObjectsLayer table, each with a stand-in that enters nothing when the
// layer is not installed (the core's own tests), and a guard that saves
// the entered subrefs and puts them back on every way out.
#pragma once

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

/// Enters the subref; false when the layer refuses (no subref, or the
/// nesting-depth cap). Stand-in: never enters.
bool EnterSubref(lorim_rec* doc, memory_ref subref);
/// Leaves the active subref; the subref left. Stand-in: the active subref.
memory_ref LeaveSubref(lorim_rec* doc);
/// lmGetSubrefState: the entered subrefs, outermost first (caller disposes
/// or restores), 0 when none. Stand-in: 0.
memory_ref TakeSubrefState(lorim_rec* doc, bool leave);
/// lmRestoreSubRefs: leaves all, re-enters the state and disposes it.
/// Stand-in: disposes the state.
void RestoreSubrefState(lorim_rec* doc, memory_ref state);
/// lmSubrefTopPosition. Stand-in: 0.
int32_t SubrefTopPosition(lorim_rec* doc);
/// Where the entered subref one below level stands in level's text; -1
/// when level is not entered above the active subref. Stand-in: -1.
int32_t SubrefPositionInLevel(lorim_rec* doc, memory_ref level);
/// lmDeleteSubRefs. Stand-in: nothing.
void DeleteSubrefs(text_block* block, int32_t offset, int32_t length);
/// lmDisposeAllSubRefs. Stand-in: nothing.
void DisposeAllSubrefs(memory_ref blocks);
/// lmDisposeBackgroundList. Stand-in: nothing.
void DisposeBackgroundList(memory_ref list);
/// lmInvalActiveSubset. Stand-in: nothing.
void InvalActiveSubset(lorim_rec* doc);
/// lmInvalSubrefSelect. Stand-in: nothing.
void InvalSubrefSelect(lorim_rec* doc, int32_t begin, int32_t end);
/// lmApplyStylesToSubrefs. Stand-in: nothing.
void ApplyStylesToSubrefs(lorim_rec* doc, const select_pair& range, const style_info& style,
                          const style_info& mask);
/// lmBlockToUnicode or lmUnicodeToBlock over the texts of every alternative
/// of the block's subrefs. Stand-in: nothing.
void ConvertSubrefTexts(lorim_rec* doc, text_block* block, bool toUnicode);
/// A new subref at offset of the current text, flagged as asked (entered
/// when select). Stand-in: 0, nothing placed.
memory_ref InsertNewSubref(lm_ref doc, int32_t offset, uint32_t flags, uint32_t docFlags, bool select);
/// The bytes of one subref chain record for a new document.
uint16_t SubrefChainRecordSize();

/// Saves the document's entered subrefs (leaving them when asked) and
/// re-enters them when it goes out of scope, also when a failure leaves
/// early. Re-entering never raises: a failure there is logged.
class SavedSubrefs {
 public:
  SavedSubrefs(lorim_rec* doc, bool leave);
  ~SavedSubrefs() { Restore(); }
  SavedSubrefs(const SavedSubrefs&) = delete;
  SavedSubrefs& operator=(const SavedSubrefs&) = delete;
  /// Re-enters now (once).
  void Restore();
  /// True when any subref was entered when the guard was made.
  bool HadEntered() const { return hadEntered_; }

 private:
  lorim_rec* doc_;
  memory_ref state_;
  bool hadEntered_;
  bool restored_ = false;
};

}  // namespace npoveq::richtext
