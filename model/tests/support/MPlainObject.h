// A plain stored object for tests: it knows its class id and reads and
// writes only the persistent header of its record, so a test can derive a
// record class of its own from it.
#pragma once

#include <cstdint>

#include "model/MObject.h"
#include "store/CArxPersist.h"

namespace npoveq::model::testing {

class MPlainObject : public store::CArxPersist, public MOwnerObject {
 public:
  explicit MPlainObject(int32_t classID) : classID_(classID) {}

  int32_t GetClassID() const override { return classID_; }

  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  CArxCountedRef<MObject> GetOuterObject() override { return CArxCountedRef<MObject>(); }

 private:
  int32_t classID_;
};

}  // namespace npoveq::model::testing
