// Owners for what a picture translation holds: engine blocks for its
// buffers and GDI objects. A failure leaves the translation by an engine
// failure exception, so these owners free everything on every path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "richtext/core/Lorim.h"
#include "win32/WinGdi.h"

namespace npoveq::richtext::windows::pict {

/// A zero-filled, locked engine block of bytes. Raises the memory
/// manager's failure when there is no memory.
class PictBuffer {
 public:
  PictBuffer(lmm_globals* globals, size_t bytes);
  ~PictBuffer();
  PictBuffer(const PictBuffer&) = delete;
  PictBuffer& operator=(const PictBuffer&) = delete;
  uint8_t* Data() const { return data_; }

 private:
  memory_ref ref_ = 0;
  uint8_t* data_ = nullptr;
};

/// A growing engine list of fixed-size records (extend size 50), disposed
/// with its owner. Growth raises the memory manager's failure.
class PictRecordList {
 public:
  PictRecordList(lmm_globals* globals, uint16_t recordSize);
  ~PictRecordList();
  PictRecordList(const PictRecordList&) = delete;
  PictRecordList& operator=(const PictRecordList&) = delete;
  void Append(const void* record);
  /// Sets the count; new records are not cleared.
  void Resize(int32_t count);
  int32_t Count() const { return GetMemorySize(ref_); }
  memory_ref Ref() const { return ref_; }

 private:
  memory_ref ref_ = 0;
  uint16_t recordSize_;
};

/// Owns one GDI object (pen, brush, font, bitmap or palette).
class PictGdiObject {
 public:
  PictGdiObject() = default;
  explicit PictGdiObject(HGDIOBJ object) : object_(object) {}
  ~PictGdiObject() { Reset(); }
  PictGdiObject(const PictGdiObject&) = delete;
  PictGdiObject& operator=(const PictGdiObject&) = delete;
  HGDIOBJ Get() const { return object_; }
  /// Deletes the object held and holds `object` instead.
  void Reset(HGDIOBJ object = nullptr) {
    if (object_) {
      DeleteObject(object_);
    }
    object_ = object;
  }

 private:
  HGDIOBJ object_ = nullptr;
};

}  // namespace npoveq::richtext::windows::pict
