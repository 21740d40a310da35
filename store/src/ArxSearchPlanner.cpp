// The search planner: which of a class's indexes serves a select, how well,
// and the search of one class through the index chosen.
#include "ArxSearchPlanner.h"

#include <algorithm>
#include <vector>

#include "ArxIDTable.h"
#include "ArxStoreGuards.h"
#include "CArxIDIndex.h"
#include "store/CArxDatabase.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace npoveq::store {

bool CArxDatabase::SearchClass(int32_t classID, CArxSelect* select, FindSink& sink) {
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(classID, &node, &at)) return false;
  // Definition 0 is the index by id; anything else there is not searched.
  if (node->GetClassEntry(at).indexCount == 0 ||
      node->GetClassEntry(at).indexes[kArxIDIndexDefinition].keyID != kArxIDIndexClass) {
    return false;
  }
  auto takeByID = [&](int32_t id, bool* ended) {
    CArxIndex* byID = GetIndexRoot(node, at, kArxIDIndexDefinition, /*create=*/false);
    if (!byID) return false;
    ArxTreeScope tree(kArxIDIndexClass, classID);
    CArxIDSelect idSelect(id);
    int16_t position = 0;
    CArxIndex* leaf = byID->FindMatch(&idSelect, &position);
    NodeHold hold(leaf);
    CArxPersist* object = leaf ? leaf->GetEntry(position) : nullptr;
    *ended = object && sink.Take(object);
    return true;
  };
  KeyIndexChoice choice;
  if (select && !select->IsMatchAll() && PickIndex(node, at, select, /*keysOnly=*/false, &choice)) {
    // The search is steered by the select's first term (the leading terms
    // the index serves); the whole select decides which entries of that
    // run match.
    CArxSelect* steering = select->GetSearchSelect();
    bool ended = false;
    if (choice.definition == kArxIDIndexDefinition && steering == select && select->GetMode() == kArxMatch) {
      // One id: at most one entry.
      CArxIndex* byID = GetIndexRoot(node, at, kArxIDIndexDefinition, /*create=*/false);
      if (!byID) return false;
      ArxTreeScope tree(kArxIDIndexClass, classID);
      int16_t position = 0;
      CArxIndex* leaf = byID->FindMatch(select, &position);
      NodeHold hold(leaf);
      CArxPersist* object = leaf ? leaf->GetEntry(position) : nullptr;
      // The next finds of this leaf's ids go straight to it.
      if (object) {
        if (auto* idLeaf = dynamic_cast<CArxIDIndex*>(leaf)) idTable_->Enter(idLeaf, classID);
      }
      return object && sink.Take(object);
    }
    const CArxClassIndex def = choice.node->GetClassEntry(choice.at).indexes[choice.definition];
    CArxIndex* root = GetIndexRoot(choice.node, choice.at, choice.definition, /*create=*/false);
    if (!root) return false;
    // The ids the select accepts, in index order. An index that another
    // class owns, or that several classes share, also holds objects of
    // other classes: only ids this class's own index by id holds count.
    struct Run {
      CArxSelect* select;
      std::vector<int32_t> ids;
    } run{select, {}};
    {
      ArxTreeScope tree(def.keyID, classID, def.keyType);
      int16_t position = 0;
      int16_t code = 0;
      CArxIndex* leaf = root->Search(steering, &position, &code);
      if (code != kArxMatch) return false;
      (void)leaf->Traverse(
          position, steering,
          [](CArxIndex* node, int16_t entry, int32_t, void* data) -> void* {
            auto* run = static_cast<Run*>(data);
            if (run->select->Compare(node, entry, nullptr) != kArxMatch) return nullptr;
            uint32_t id = 0;
            if (node->GetEntryField(entry, ArxTag("ID  "), kArxTypeULong, &id) && id != 0) {
              run->ids.push_back(static_cast<int32_t>(id));
            }
            return nullptr;
          },
          &run, 0);
    }
    for (int32_t id : run.ids) {
      if (!takeByID(id, &ended)) return false;
      if (ended) return true;
    }
    return false;
  }
  CArxIndex* root = GetIndexRoot(node, at, kArxIDIndexDefinition, /*create=*/false);
  if (!root) return false;
  ArxTreeScope tree(kArxIDIndexClass, classID);
  for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    NodeHold hold(leaf);
    for (int16_t i = 0; i < leaf->GetCount(); ++i) {
      int16_t code = kArxMatch;
      if (select && select->Compare(leaf, i, &code) != kArxMatch) continue;
      CArxPersist* object = leaf->GetEntry(i);
      if (object && sink.Take(object)) return true;
    }
  }
  return false;
}

bool CArxDatabase::GetKeyIndexFor(int32_t classID, CArxSelect* select, CArxIndex** root,
                                  ArxTreeContext* context) {
  *root = nullptr;
  // Without select the walk keeps the order of ids.
  if (!select || !IsOpen()) return false;
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(classID, &node, &at)) return false;
  KeyIndexChoice choice;
  if (!PickIndex(node, at, select, /*keysOnly=*/true, &choice)) return false;
  const CArxClassEntry& owner = choice.node->GetClassEntry(choice.at);
  const CArxClassIndex& def = owner.indexes[choice.definition];
  context->leafClass = def.keyID;
  context->objectClass = owner.classID;
  context->keyType = def.keyType;
  *root = GetIndexRoot(choice.node, choice.at, choice.definition, /*create=*/false);
  return true;
}

int32_t CArxDatabase::RateDefinition(CArxClass* node, int16_t at, int16_t d, CArxSelect* select,
                                     KeyIndexChoice* owner) {
  const int32_t classID = node->GetClassEntry(at).classID;
  const CArxClassIndex def = node->GetClassEntry(at).indexes[d];
  if (def.keyID != kArxIDIndexClass && !IsKeyIndex(def.keyID)) return 0;
  if (def.keyID == kArxIDIndexClass && (d != kArxIDIndexDefinition || def.owner != classID)) return 0;
  if (def.rebuild || IsIndexAbsent(classID, d)) return 0;
  // An inherited definition is served by its owner's index.
  *owner = KeyIndexChoice{node, at, d};
  if (def.owner != classID) {
    if (!FindClassEntry(def.owner, &owner->node, &owner->at)) return 0;
    owner->definition = FindIndexDef(owner->node->GetClassEntry(owner->at), def.keyID, def.keyType);
    if (owner->definition < 0 || owner->node->GetClassEntry(owner->at).indexes[owner->definition].rebuild)
      return 0;
  }
  CArxMetaClass* meta = CArxMetaClass::Find(def.keyID);
  ArxKeyFactory keyFactory = meta ? meta->GetKeyFactory() : nullptr;
  if (!keyFactory) return 0;
  ArxTreeScope tree(def.keyID, classID, def.keyType);
  intptr_t rating = keyFactory(ArxTag("ncsp"), select, 0, 0);
  return rating > 0 ? static_cast<int32_t>(std::min<intptr_t>(rating, CArxCompoundSelect::kMaxTerms)) : 0;
}

bool CArxDatabase::PickIndex(CArxClass* node, int16_t at, CArxSelect* select, bool keysOnly,
                             KeyIndexChoice* choice) {
  if (!select) return false;
  const int16_t count = node->GetClassEntry(at).indexCount;
  auto* all = select->GetSelectTypeCode() == ArxTag("AND ") ? static_cast<CArxAndSelect*>(select) : nullptr;
  // An AND select asks for as many leading terms as it holds; any other
  // select takes the first definition that can serve it.
  const int32_t target = all ? all->GetLeadingCount() : 0;
  const bool reorder = all && (all->GetFlags() & CArxSelect::kReorder) != 0;
  const int16_t leading = all ? all->GetLeadingCount() : 0;
  int32_t best = 0;
  int16_t chosen = -1;
  auto reached = [&] { return best > 0 && best >= target; };
  auto pass = [&](bool reordering) {
    if (all) all->SetFlag(CArxSelect::kReorder, reordering);
    for (int16_t d = keysOnly ? kArxIDIndexDefinition + 1 : kArxIDIndexDefinition; d < count && !reached();
         ++d) {
      KeyIndexChoice owner;
      int32_t rating = RateDefinition(node, at, d, select, &owner);
      // An equal rating keeps the earlier definition.
      if (rating <= best) continue;
      best = rating;
      chosen = d;
      *choice = owner;
    }
  };
  // The caller's reorder flag comes back whatever the rating did to it.
  ArxRestoreBy reorderFlag([&] {
    if (all) all->SetFlag(CArxSelect::kReorder, reorder);
  });
  pass(/*reordering=*/false);
  if (reorder && !reached()) pass(/*reordering=*/true);
  if (all && chosen >= 0) {
    // Definitions rated after the chosen one may have moved the terms:
    // they are put in the chosen index's order again, and the search is
    // steered by as many leading terms as that index serves.
    KeyIndexChoice owner;
    all->SetFlag(CArxSelect::kReorder, reorder);
    (void)RateDefinition(node, at, chosen, select, &owner);
    all->SetLeadingCount(static_cast<int16_t>(best));
  } else if (all) {
    all->SetLeadingCount(leading);
  }
  return chosen >= 0;
}

}  // namespace npoveq::store
