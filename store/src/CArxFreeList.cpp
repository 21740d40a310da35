// The free list and the file's space operations.
#include "CArxFreeList.h"

#include <cstring>

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// Set while an allocation search or a free works on the free list: a free
// reached from inside (a node given back by a merge) is deferred.
bool gFreeListBusy = false;

class FreeListScope {
 public:
  FreeListScope() : tree_(kArxFreeListClass) { gFreeListBusy = true; }
  ~FreeListScope() { gFreeListBusy = false; }
  FreeListScope(const FreeListScope&) = delete;
  FreeListScope& operator=(const FreeListScope&) = delete;

 private:
  ArxTreeScope tree_;
};

// Compares free extents with one being freed: below when the entry ends
// before it, above when it ends before the entry, a match when they touch.
class ExtentSelect : public CArxSelect {
 public:
  ExtentSelect(int32_t mark, int32_t length) : CArxSelect(ArxTag("mark")), mark_(mark), length_(length) {}

 protected:
  int16_t RawCompare(CArxPersist* target, int16_t position) override {
    CArxFreeList::Extent extent = static_cast<CArxFreeList*>(target)->GetExtent(position);
    if (extent.mark + extent.length < mark_) return kArxBelow;
    if (mark_ + length_ < extent.mark) return kArxAbove;
    return kArxMatch;
  }

 private:
  int32_t mark_;
  int32_t length_;
};

void Replace(ArxStoreSpace& database, CArxIndex* newRoot) {
  if (newRoot) database.ReplaceRoot(kArxFreeListClass, newRoot);
}

// Removes an entry of a leaf; a new root goes to the database.
void RemoveExtent(ArxStoreSpace& database, CArxIndex* leaf, int16_t position) {
  Replace(database, leaf->RemoveEntry(position));
}

}  // namespace

int32_t CArxFreeList::GetFileLength(const CArxFormat* format) const {
  return CArxIndex::GetFileLength(format) + kCapacity * 8;
}

CArxFreeList::Extent CArxFreeList::GetExtent(int16_t position) { return LoadEntry<Extent>(position); }

void CArxFreeList::SetExtent(int16_t position, const Extent& extent) {
  StoreEntry(position, extent);
  SetDirty(kArxChanged);
}

void CArxFreeList::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  Extent extents[kCapacity] = {};
  int32_t previousEnd = kArxHeaderSize;
  for (int16_t i = 0; i < kCapacity; ++i) {
    int32_t mark = stream.ReadLong(ArxTag("mark"));
    int32_t length = stream.ReadLong(ArxTag("leng"));
    if (i >= count_) continue;
    // In mark order, apart, inside the file.
    ArxCheckRead(mark != 0);
    ArxCheckMark(stream, mark);
    ArxCheckRead(mark > previousEnd || (i == 0 && mark >= previousEnd));
    ArxCheckRead(length > 0 && length % kArxExtentAlignment == 0 && length <= stream.GetLength() - mark);
    extents[i] = Extent{mark, length};
    previousEnd = mark + length;
  }
  std::memcpy(entries_, extents, sizeof extents);
}

void CArxFreeList::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  for (int16_t i = 0; i < kCapacity; ++i) {
    Extent extent = i < count_ ? GetExtent(i) : Extent{0, 0};
    stream.WriteLong(extent.mark, ArxTag("mark"));
    stream.WriteLong(extent.length, ArxTag("leng"));
  }
}

int32_t ArxAllocateSpace(ArxStoreSpace& database, int32_t length) {
  if (length <= 0) return 0;
  int32_t mark = 0;
  if (database.GetNoReuseCount() <= 0) {
    mark = ArxFindSpace(database, length, 0);
    if (mark == 0) mark = ArxFindSpace(database, length, 0);
  }
  if (mark == 0) {
    mark = ArxRoundSpace(database.GetLength());
    database.SetLength(mark + ArxRoundSpace(length));
  }
  return mark;
}

int32_t ArxFindSpace(ArxStoreSpace& database, int32_t length, int32_t below) {
  if (length <= 0 || gFreeListBusy) return 0;
  FreeListScope scope;
  int32_t rounded = ArxRoundSpace(length);
  CArxIndex* root = database.GetFreeList();
  if (!root) return 0;
  for (CArxIndex* node = root->FirstLeaf(); node; node = node->NextLeaf()) {
    auto* leaf = static_cast<CArxFreeList*>(node);
    for (int16_t i = 0; i < leaf->GetCount(); ++i) {
      CArxFreeList::Extent extent = leaf->GetExtent(i);
      if (below != 0 && extent.mark > below) return 0;
      if (extent.length < rounded) continue;
      if (extent.length == rounded) {
        RemoveExtent(database, leaf, i);
      } else {
        leaf->SetExtent(i, CArxFreeList::Extent{extent.mark + rounded, extent.length - rounded});
      }
      return extent.mark;
    }
  }
  return 0;
}

void ArxFreeSpace(ArxStoreSpace& database, int32_t mark, int32_t length) {
  if (length <= 0 || mark == 0) return;
  // A damaged record can name an extent that is not in the file: it frees
  // nothing, rather than moving the file's end or joining the list at a
  // wrapped mark.
  if (mark < 0 || int64_t{mark} + length > database.GetLength()) return;
  if (gFreeListBusy) {
    database.DeferFree(mark, length);
    return;
  }
  FreeListScope scope;
  int32_t rounded = ArxRoundSpace(length);
  bool reachesEnd = mark + rounded >= database.GetLength();
  CArxIndex* root = database.GetFreeList();
  if (!root) {
    if (reachesEnd) {
      database.SetLength(mark);
      return;
    }
    auto* made = new CArxFreeList();
    made->SetPosition(kArxFreeListClass);
    CArxFreeList::Extent extent{mark, rounded};
    made->Insert(0, &extent);
    made->AddToDatabase(&database);
    database.ReplaceRoot(kArxFreeListClass, made);
    return;
  }

  ExtentSelect select(mark, rounded);
  int16_t position = 0;
  int16_t code = 0;
  auto* leaf = static_cast<CArxFreeList*>(root->Search(&select, &position, &code));
  if (code == kArxMatch) {
    CArxFreeList::Extent found = leaf->GetExtent(position);
    if (leaf->IsBusy()) {
      database.DeferFree(mark, length);
      return;
    }
    CArxFreeList* mergedLeaf = leaf;
    int16_t mergedAt = position;
    // A removal can move the merged entry to another node: find it again.
    auto findMerged = [&] {
      ExtentSelect again(found.mark, found.length);
      int16_t againCode = 0;
      mergedLeaf = static_cast<CArxFreeList*>(database.GetFreeList()->Search(&again, &mergedAt, &againCode));
    };
    if (found.mark == mark + rounded) {
      // Grows downward; an entry ending at the mark joins it.
      found = CArxFreeList::Extent{mark, found.length + rounded};
      leaf->SetExtent(position, found);
      CArxFreeList* before = position > 0 ? leaf : static_cast<CArxFreeList*>(leaf->PreviousLeaf());
      int16_t beforeAt = position > 0 ? static_cast<int16_t>(position - 1)
                                      : static_cast<int16_t>(before ? before->GetCount() - 1 : -1);
      if (before && beforeAt >= 0) {
        CArxFreeList::Extent earlier = before->GetExtent(beforeAt);
        if (earlier.mark + earlier.length == mark) {
          found = CArxFreeList::Extent{earlier.mark, earlier.length + found.length};
          leaf->SetExtent(position, found);
          RemoveExtent(database, before, beforeAt);
          findMerged();
        }
      }
    } else if (found.mark + found.length == mark) {
      // Grows upward; an entry starting at the new end joins it.
      found.length += rounded;
      leaf->SetExtent(position, found);
      bool inLeaf = position + 1 < leaf->GetCount();
      CArxFreeList* after = inLeaf ? leaf : static_cast<CArxFreeList*>(leaf->NextLeaf());
      int16_t afterAt = inLeaf ? static_cast<int16_t>(position + 1) : 0;
      if (after && afterAt < after->GetCount()) {
        CArxFreeList::Extent later = after->GetExtent(afterAt);
        if (later.mark == found.mark + found.length) {
          found.length += later.length;
          leaf->SetExtent(position, found);
          RemoveExtent(database, after, afterAt);
          findMerged();
        }
      }
    } else {
      // The extent overlaps free space: it is free already (a double free
      // or a damaged list); nothing is added.
      return;
    }
    if (mergedLeaf && found.mark + found.length >= database.GetLength()) {
      RemoveExtent(database, mergedLeaf, mergedAt);
      database.SetLength(found.mark);
    }
    return;
  }

  if (reachesEnd) {
    database.SetLength(mark);
    return;
  }
  if (leaf->IsBusy()) {
    database.DeferFree(mark, length);
    return;
  }
  if (code == kArxAbove) position = 0;
  if (code == kArxBelow) position = leaf->GetCount();
  while (position < leaf->GetCount() && leaf->GetExtent(position).mark < mark) ++position;
  while (position > 0 && leaf->GetExtent(static_cast<int16_t>(position - 1)).mark > mark) --position;
  CArxFreeList::Extent extent{mark, rounded};
  Replace(database, leaf->Insert(position, &extent));
}

int32_t ArxLowestFreeMark(ArxStoreSpace& database) {
  CArxIndex* root = database.GetFreeList();
  CArxIndex* leaf = root ? root->FirstLeaf() : nullptr;
  if (!leaf || leaf->GetCount() == 0) return database.GetLength();
  return static_cast<CArxFreeList*>(leaf)->GetExtent(0).mark;
}

}  // namespace npoveq::store
