// The class iterator.
#include "store/CArxClassIterator.h"

#include <algorithm>

#include "CArxClass.h"
#include "store/CArxDatabase.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// Linear scan: true when classID occurs anywhere in classes.
bool Contains(const std::vector<int32_t>& classes, int32_t classID) {
  return std::find(classes.begin(), classes.end(), classID) != classes.end();
}

}  // namespace

// The caller's select (borrowed) over the objects of a set of classes. The
// out code is the caller's, so a search run goes on past objects of other
// classes.
class CArxClassIterator::ClassSetSelect : public CArxSelect {
 public:
  ClassSetSelect(CArxSelect* select, std::vector<int32_t> classes)
      : CArxSelect(ArxTag("scls")), select_(select), classes_(std::move(classes)) {}
  // With no caller select, this restriction itself is the search select.
  CArxSelect* GetSearchSelect() override { return select_ ? select_->GetSearchSelect() : this; }
  // The caller's compare runs first. Only on a match is the object's class checked. A class
  // outside the set turns the result into 0, while outCode still gets the caller's lead code, so
  // the search runs on instead of stopping.
  int16_t Compare(CArxPersist* target, int16_t position, int16_t* outCode) override {
    int16_t lead = kArxMatch;
    int16_t code = select_ ? select_->Compare(target, position, &lead) : kArxMatch;
    if (code == kArxMatch) {
      CArxPersist* object = nullptr;
      if (target) {
        // A set high bit means target is the object itself. Otherwise target is an index node and
        // position picks its entry. For example, 0x8003 means target, and 3 means entry 3.
        bool isObject = (static_cast<uint16_t>(position) & 0x8000) != 0;
        object = isObject ? target : static_cast<CArxIndex*>(target)->GetEntry(position);
      }
      if (!object || !Contains(classes_, object->GetClassID())) code = 0;
    }
    if (outCode) *outCode = lead;
    return code;
  }

 private:
  CArxSelect* select_;
  std::vector<int32_t> classes_;
};

// Class 0 walks class 1. For a backward walk the collected order is reversed, so the last class
// comes first. The base starts with no root, and Reset enters the first class that has a current
// object.
CArxClassIterator::CArxClassIterator(CArxDatabase* database, int32_t classID, CArxSelect* select,
                                     bool subclasses, bool forward)
    : CArxIndexIterator(database, /*root=*/nullptr, select, forward, 0, /*reset=*/false),
      database_(database),
      forward_(forward),
      callerSelect_(select) {
  if (database_ && database_->IsOpen()) {
    database_->CollectClasses(classID == 0 ? 1 : classID, subclasses, classes_);
    if (!forward_) std::reverse(classes_.begin(), classes_.end());
  }
  Reset();
}

// The base's root and select are cleared before the restriction_ member it may point to is
// destroyed.
CArxClassIterator::~CArxClassIterator() {
  // The base lets go of its node; the restriction must not go first.
  SetRoot(nullptr);
  CArxIndexIterator::Reset();
  CArxIndexIterator::SetSelect(nullptr);
}

int32_t CArxClassIterator::GetCurrentClass() const {
  // 0 once the walk has gone past the last class.
  return classIndex_ < classes_.size() ? classes_[classIndex_] : 0;
}

void CArxClassIterator::SetSelect(CArxSelect* select) {
  callerSelect_ = select;
  // Reset enters the walk again from the first class, so any restriction is rebuilt over the new
  // select.
  Reset();
}

// Later classes not yet covered whose key index has the same leaf class, object class and key type
// join served. They are marked covered, so EnterFrom skips them. A restriction is made only when
// the index may hold objects of classes outside served.
bool CArxClassIterator::EnterKeyIndex(size_t index, CArxIndex** root) {
  ArxTreeContext context;
  if (!database_->GetKeyIndexFor(classes_[index], callerSelect_, root, &context)) return false;
  // The classes of the walk, from this one on, that the same index serves.
  std::vector<int32_t> served;
  for (size_t j = index; j < classes_.size(); ++j) {
    int32_t classID = classes_[j];
    if (Contains(covered_, classID)) continue;
    CArxIndex* other = nullptr;
    ArxTreeContext otherContext;
    if (j != index &&
        (!database_->GetKeyIndexFor(classID, callerSelect_, &other, &otherContext) ||
         otherContext.leafClass != context.leafClass || otherContext.objectClass != context.objectClass ||
         otherContext.keyType != context.keyType)) {
      continue;
    }
    served.push_back(classID);
  }
  covered_.insert(covered_.end(), served.begin(), served.end());
  std::unique_ptr<ClassSetSelect> restriction;
  if (!database_->IsIndexOnlyOf(context.objectClass, context.leafClass, context.keyType, served)) {
    restriction = std::make_unique<ClassSetSelect>(callerSelect_, std::move(served));
  }
  // The base takes the new select before restriction_ is replaced, so it never points at a freed
  // restriction.
  CArxIndexIterator::SetSelect(restriction ? static_cast<CArxSelect*>(restriction.get()) : callerSelect_);
  restriction_ = std::move(restriction);
  context_ = context;
  return true;
}

// Leaves classIndex_ at the first class whose tree has a current object. When none has one, the
// root is cleared, false is returned and classIndex_ equals the class count.
bool CArxClassIterator::EnterFrom(size_t index) {
  for (classIndex_ = index; classIndex_ < classes_.size(); ++classIndex_) {
    int32_t classID = classes_[classIndex_];
    // Walked already through a shared index.
    if (Contains(covered_, classID)) continue;
    CArxIndex* root = nullptr;
    if (!EnterKeyIndex(classIndex_, &root)) {
      CArxClass* node = nullptr;
      int16_t at = 0;
      if (!database_->FindClassEntry(classID, &node, &at)) continue;
      const CArxClassEntry& entry = node->GetClassEntry(at);
      // Without a key index, only an index by id at its fixed definition can be walked; other
      // classes are skipped.
      if (entry.indexCount == 0 || entry.indexes[kArxIDIndexDefinition].keyID != kArxIDIndexClass) continue;
      root = database_->GetIndexRoot(node, at, kArxIDIndexDefinition, /*create=*/false);
      CArxIndexIterator::SetSelect(callerSelect_);
      restriction_.reset();
      context_ = ArxTreeContext{kArxIDIndexClass, classID, kArxTagNull};
    }
    if (!root) continue;
    ArxTreeScope scope(context_);
    SetRoot(root);
    CArxIndexIterator::Reset();
    if (HasCurrent()) return true;
  }
  SetRoot(nullptr);
  CArxIndexIterator::Reset();
  return false;
}

void CArxClassIterator::Reset() {
  if (!database_) return;
  // Clearing covered lets shared indexes be walked again from the start.
  covered_.clear();
  EnterFrom(0);
}

CArxPersist* CArxClassIterator::Current() {
  if (classIndex_ >= classes_.size()) return nullptr;
  ArxTreeScope scope(context_);
  return CArxIndexIterator::Current();
}

CArxPersist* CArxClassIterator::Next() {
  if (classIndex_ >= classes_.size()) return nullptr;
  {
    ArxTreeScope scope(context_);
    // The walk's own direction: toward higher entries forward, lower backward.
    CArxPersist* object = forward_ ? CArxIndexIterator::Next() : CArxIndexIterator::Previous();
    if (object) return object;
  }
  // When the current tree runs out, the walk moves to the next class. For example, with classes 5,
  // 7, 9 and 7 served by 5's index, EnterFrom(1) skips 7 and enters 9.
  if (!EnterFrom(classIndex_ + 1)) return nullptr;
  return Current();
}

}  // namespace npoveq::store
