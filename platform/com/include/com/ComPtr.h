// An owning interface pointer (one reference) and RAII holders for VARIANT
// and BSTR values.
#pragma once

#include "com/OleAuto.h"

#include <string>
#include <string_view>
#include <utility>

namespace npoveq::com {

/// Holds one reference to an interface; copying adds one, destruction
/// releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  /// Takes a new reference to pointer.
  explicit ComPtr(T* pointer) : p(pointer) {
    if (p != nullptr) p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p) {}
  ComPtr(ComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(p, copy.p);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }

  /// Adopts pointer's existing reference.
  static ComPtr Adopt(T* pointer) {
    ComPtr result;
    result.p = pointer;
    return result;
  }

  void Reset() {
    if (p != nullptr) std::exchange(p, nullptr)->Release();
  }
  /// Gives up the reference to the caller.
  T* Detach() { return std::exchange(p, nullptr); }
  T* Get() const { return p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  /// For an out parameter: releases what is held first.
  T** Put() {
    Reset();
    return &p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  /// This object's interface riid as U (null when it has none).
  template <typename U>
  ComPtr<U> As(REFIID riid) const {
    ComPtr<U> result;
    if (p != nullptr) p->QueryInterface(riid, result.PutVoid());
    return result;
  }

 private:
  T* p = nullptr;
};

/// A VARIANT that clears itself.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(const Variant& other) {
    VariantCopy(this, &other);
    return *this;
  }
  ~Variant() { VariantClear(this); }

  static Variant Long(LONG value);
  static Variant Short(SHORT value);
  static Variant Double(double value);
  static Variant Bool(bool value);
  static Variant Text(std::u16string_view text);
  /// Holds a new reference to object (VT_DISPATCH).
  static Variant Dispatch(IDispatch* object);
  static Variant Error(SCODE code);
  /// VT_BYREF to *target of kind type; target must outlive the variant.
  static Variant Reference(VARTYPE type, void* target);
};

/// A BSTR that frees itself.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : string(std::exchange(other.string, nullptr)) {}
  ~Bstr() { SysFreeString(string); }

  BSTR Get() const { return string; }
  BSTR* Put() {
    SysFreeString(std::exchange(string, nullptr));
    return &string;
  }
  BSTR Detach() { return std::exchange(string, nullptr); }
  std::u16string Text() const;

 private:
  BSTR string = nullptr;
};

}  // namespace npoveq::com
