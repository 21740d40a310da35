// The class iterator.
#include "store/CArxClassIterator.h"

#include <algorithm>

#include "CArxClass.h"
#include "store/CArxDatabase.h"

namespace npoveq::store {
namespace {

constexpr int32_t kIDIndexClass = 7;

// The index by id of the class as the tree context while the iterator works.
class ClassScope {
 public:
  explicit ClassScope(int32_t classID) : saved_(ArxCurrentTree()) {
    ArxCurrentTree().leafClass = kIDIndexClass;
    ArxCurrentTree().objectClass = classID;
    ArxCurrentTree().keyType = kArxTagNull;
  }
  ~ClassScope() { ArxCurrentTree() = saved_; }
  ClassScope(const ClassScope&) = delete;
  ClassScope& operator=(const ClassScope&) = delete;

 private:
  ArxTreeContext saved_;
};

}  // namespace

CArxClassIterator::CArxClassIterator(CArxDatabase* database, int32_t classID, CArxSelect* select,
                                     bool subclasses, bool forward)
    : CArxIndexIterator(database, nullptr, select, forward, 0, false),
      database_(database),
      forward_(forward) {
  if (database_ && database_->IsOpen()) {
    database_->CollectClasses(classID == 0 ? 1 : classID, subclasses, classes_);
    if (!forward_) std::reverse(classes_.begin(), classes_.end());
  }
  Reset();
}

int32_t CArxClassIterator::GetCurrentClass() const {
  return classIndex_ < classes_.size() ? classes_[classIndex_] : 0;
}

bool CArxClassIterator::EnterFrom(size_t index) {
  for (classIndex_ = index; classIndex_ < classes_.size(); ++classIndex_) {
    int32_t classID = classes_[classIndex_];
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!database_->FindClassEntry(classID, &node, &at)) continue;
    const CArxClassEntry& entry = node->GetClassEntry(at);
    if (entry.indexCount == 0 || entry.indexes[0].keyID != kIDIndexClass) continue;
    CArxIndex* root = database_->GetIndexRoot(node, at, 0, false);
    if (!root) continue;
    ClassScope scope(classID);
    SetRoot(root);
    CArxIndexIterator::Reset();
    if (HasCurrent()) return true;
  }
  SetRoot(nullptr);
  return false;
}

void CArxClassIterator::Reset() {
  if (!database_) return;
  EnterFrom(0);
}

CArxPersist* CArxClassIterator::Current() {
  if (classIndex_ >= classes_.size()) return nullptr;
  ClassScope scope(classes_[classIndex_]);
  return CArxIndexIterator::Current();
}

CArxPersist* CArxClassIterator::Next() {
  if (classIndex_ >= classes_.size()) return nullptr;
  {
    ClassScope scope(classes_[classIndex_]);
    // The walk's own direction: toward higher entries forward, lower backward.
    CArxPersist* object = forward_ ? CArxIndexIterator::Next() : CArxIndexIterator::Previous();
    if (object) return object;
  }
  if (!EnterFrom(classIndex_ + 1)) return nullptr;
  return Current();
}

}  // namespace npoveq::store
