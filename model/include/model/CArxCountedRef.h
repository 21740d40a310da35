// The counted pointer through which model objects pass between the model,
// the delivery interface and the engines: holding an object adds one of its
// references, letting go removes one. Which operations those are is the
// pointee's own: a stored model object's store count, a memory holder's or
// a document file's own count, or an interface's reference operations.
#pragma once

#include <utility>

namespace npoveq::model {

template <class T>
class CArxCountedRef {
 public:
  /// An empty pointer ("none").
  CArxCountedRef() = default;
  /// Holds the object (null: none), adding a reference.
  explicit CArxCountedRef(T* object) { Attach(object); }
  CArxCountedRef(const CArxCountedRef& other) { Attach(other.object_); }
  CArxCountedRef(CArxCountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  CArxCountedRef& operator=(const CArxCountedRef& other) {
    Assign(other);
    return *this;
  }
  CArxCountedRef& operator=(CArxCountedRef&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~CArxCountedRef() { Release(); }

  /// Forgets the object without releasing it (construction as empty).
  void Clear() { object_ = nullptr; }
  /// Holds the object, adding a reference when it is not null. Whatever was
  /// held before is not released: call on an empty pointer.
  void Attach(T* object) {
    object_ = object;
    if (object_) object_->AddReference();
  }
  /// Takes the other's object; nothing when both hold the same one.
  void Assign(const CArxCountedRef& other) {
    if (other.object_ == object_) return;
    T* old = object_;
    object_ = other.object_;
    if (object_) object_->AddReference();
    if (old) old->RemoveReference();
  }
  /// Lets go of the object (removing its reference) and becomes empty.
  void Release() {
    T* old = std::exchange(object_, nullptr);
    if (old) old->RemoveReference();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  bool IsSet() const { return object_ != nullptr; }
  bool IsNull() const { return object_ == nullptr; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace npoveq::model
