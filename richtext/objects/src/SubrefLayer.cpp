// The subref layer's entries in the objects layer table: what the core and
// the Windows layer call to enter, leave, save, dispose of and invalidate
// nested documents.
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/objects/LorimSubrefs.h"

#include "SubrefInt.h"

namespace npoveq::richtext::objects {

namespace {

int16_t EnterSubref(lorim_rec* doc, memory_ref subref) { return EnterWithinCap(doc, subref) ? 1 : 0; }

/// Climbs from the active subref to the child of level; its place there.
int32_t PositionInLevel(lorim_rec* doc, memory_ref level) {
  memory_ref below = doc->active_subref;
  for (int32_t depth = 0; below && depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    const memory_ref parent = FirstRecord(below).parent;
    if (parent == level) {
      return lmSubrefHomePosition(doc, below);
    }
    below = parent;
  }
  return -1;
}

/// lmNewSubRef flagged as asked, then lmInsertSubRef at the offset.
memory_ref InsertNewSubref(lm_ref doc, int32_t offset, uint32_t flags, uint32_t docFlags, int16_t select) {
  const memory_ref subref = lmNewSubRef(GetGlobalsFromRef(doc));
  if (!subref) {
    return 0;
  }
  {
    SubrefLock lock(subref);
    lock.first().flags |= flags;
    lock.first().doc_flags = docFlags;
  }
  lmInsertSubRef(doc, subref, offset, select, 0, nullptr, 0, 0);
  return subref;
}

}  // namespace

void FillSubrefLayer(ObjectsLayer* layer) {
  layer->subrefChainRecordSize = sizeof(subref_rec);
  layer->enterSubref = EnterSubref;
  layer->leaveSubref = lmUnuseSubRef;
  layer->getSubrefState = lmGetSubrefState;
  layer->restoreSubrefs = lmRestoreSubRefs;
  layer->subrefTopPosition = lmSubrefTopPosition;
  layer->positionInLevel = PositionInLevel;
  layer->setNestedFocus = lmSetNestedFocus;
  layer->deleteSubrefs = lmDeleteSubRefs;
  layer->disposeAllSubrefs = lmDisposeAllSubRefs;
  layer->disposeBackgroundList = lmDisposeBackgroundList;
  layer->invalActiveSubset = lmInvalActiveSubset;
  layer->invalSubrefSelect = lmInvalSubrefSelect;
  layer->applyStylesToSubrefs = lmApplyStylesToSubrefs;
  layer->convertSubrefTexts = ConvertSubrefTexts;
  layer->insertNewSubref = InsertNewSubref;
  layer->clickSelectSubref = lmClickSelectSubRef;
  layer->setPtToSubref = [](lm_ref doc, const co_ordinate* point) {
    return lmSetPtToSubref(doc, nullptr, point);
  };
  layer->copySubRefs = lmCopySubRefs;
  layer->assignLinkID = lmAssignLinkID;
  layer->sourceSubref = lmGetSourceSubRef;
  layer->duplicateRef = lmDuplicateRef;
  layer->disposeSubref = lmDisposeSubRef;
  layer->insertSubref = [](lm_ref doc, memory_ref subref, int32_t offset) {
    lmInsertSubRef(doc, subref, offset, 0, 0, nullptr, 0, 0);
  };
}

}  // namespace npoveq::richtext::objects
