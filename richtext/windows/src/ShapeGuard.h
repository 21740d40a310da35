// A shape the Windows layer makes for one call and disposes of on every
// way out.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::windows {

class ShapeGuard {
 public:
  /// A shape of the rectangle (empty without one) from the memory globals.
  explicit ShapeGuard(lmm_globals* memory, const rectangle* r = nullptr) : shape_(lmRectToShape(memory, r)) {}
  /// An empty shape from the document's memory globals.
  explicit ShapeGuard(lorim_rec* doc) : ShapeGuard(doc->globals->mem_globals) {}
  ~ShapeGuard() { lmDisposeShape(shape_); }
  ShapeGuard(const ShapeGuard&) = delete;
  ShapeGuard& operator=(const ShapeGuard&) = delete;
  shape_ref get() const { return shape_; }

 private:
  shape_ref shape_;
};

}  // namespace npoveq::richtext::windows
