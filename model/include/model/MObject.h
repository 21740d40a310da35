// The interface bases every model class carries: MObject with its two
// reference operations, MOwnedRef (an owning pointer), and MOwnerObject,
// which adds the object that holds this one and the class id.
//
// A stored model class derives from both the store's CArxPersist and one of
// these; its reference operations are the store count's, so a counted
// pointer to it keeps it in memory exactly as the store expects.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"

namespace npoveq::model {

class MObject {
 public:
  MObject() = default;
  virtual ~MObject() = default;
  MObject(const MObject&) = delete;
  MObject& operator=(const MObject&) = delete;

  virtual void AddReference() = 0;
  virtual void RemoveReference() = 0;
};

/// An owning pointer: the held object is deleted with the holder.
class MOwnedRef {
 public:
  MOwnedRef() = default;
  ~MOwnedRef() { delete object_; }
  MOwnedRef(const MOwnedRef&) = delete;
  MOwnedRef& operator=(const MOwnedRef&) = delete;

  MObject* Get() const { return object_; }

 private:
  // Nothing places an object here yet; the slot keeps its place.
  MObject* object_ = nullptr;
};

class MOwnerObject : public MObject {
 public:
  /// The model object that holds this one (a question's node, a text's
  /// document file); empty for classes without one.
  virtual CArxCountedRef<MObject> GetOuterObject() = 0;
  /// The stored class id; 0 for objects that are not stored.
  virtual int32_t GetClassID() const = 0;

 private:
  MOwnedRef owned_;
};

}  // namespace npoveq::model
