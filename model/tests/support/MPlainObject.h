// Stored objects of the model classes whose own code is still to come.
//
// The registry needs a factory for every model class, so that the store can
// load any test file; a class that has not landed yet gets this plain
// object, which knows its class id and reads the persistent header of its
// record. The rest of the record stays on file as it is: nothing changes the
// object, and a format conversion moves a record only when its length
// differs between the formats, which a header's never does in the model's,
// so a test opened for writing keeps every record its classes' own code
// will read.
// Each class's issue replaces its factory with the real class.
#pragma once

#include <cstdint>

#include "model/MObject.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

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

/// The registry's factory of a plain object of the class.
template <int32_t kClassID>
store::CArxPersist* MakePlainObject() {
  return new MPlainObject(kClassID);
}

}  // namespace npoveq::model
