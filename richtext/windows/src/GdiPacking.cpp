// Polygons stored in the keyed format through the packer operations that
// the objects layer installs, and the seam through which it installs them.
#include <algorithm>
#include <string>
#include <vector>

#include "DrawingInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

PackerOps& Installed() {
  static PackerOps ops;
  return ops;
}

bool IsComplete(const PackerOps& ops) {
  return ops.memoryGlobals && ops.packNum && ops.unpackNum && ops.packBytes && ops.unpackBytes &&
         ops.packCoOrdinate && ops.unpackCoOrdinate;
}

// A polygon of more points than its 16-bit count can say is not one.
constexpr int32_t kMaxPolygonBytes = LM_POLY_HEADER + 8 * 0xFFFF;

}  // namespace

void InstallPackerOps(const PackerOps* ops) { Installed() = ops ? *ops : PackerOps{}; }

const PackerOps* InstalledPackerOps(const char* what) {
  if (IsComplete(Installed())) {
    return &Installed();
  }
  // The objects layer installs the keyed format's packer operations at
  // start-up; without them (a Windows layer alone) nothing is stored.
  Log(std::string("drawing: ") + what + ": no packer operations installed");
  return nullptr;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmPackPoly(packer_rec* packer, memory_ref polygon) {
  const PackerOps* ops = InstalledPackerOps("lmPackPoly");
  if (!ops) {
    return;
  }
  int32_t size = polygon ? GetByteSize(polygon) : 0;
  if (size < LM_POLY_HEADER) {
    ops->packNum(packer, 2, 0);
    return;
  }
  ops->packNum(packer, 2, size);
  MemoryLock lock(polygon);
  const uint8_t* p = lock.As<uint8_t>();
  for (int i = 0; i < 4; ++i) {
    ops->packNum(packer, 1, static_cast<int16_t>(Get16(p + 2 * i)));
  }
  int32_t count = std::min<int32_t>(Get16(p + 6), (size - LM_POLY_HEADER) / 8);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* at = p + LM_POLY_HEADER + 8 * i;
    co_ordinate point{Get32(at), Get32(at + 4)};
    ops->packCoOrdinate(packer, &point);
  }
}

memory_ref lmUnpackPoly(packer_rec* packer) {
  const PackerOps* ops = InstalledPackerOps("lmUnpackPoly");
  if (!ops) {
    return 0;
  }
  int32_t size = ops->unpackNum(packer);
  if (size == 0) {
    return 0;
  }
  lmm_globals* globals = ops->memoryGlobals(packer);
  if (size < LM_POLY_HEADER || size > kMaxPolygonBytes) {
    Log("polygon: stored size " + std::to_string(size) + " is not a polygon's");
    Raise(globals, LM_ERR_BAD_FILE, 0);
  }
  int32_t values[4];
  for (int32_t& value : values) {
    value = ops->unpackNum(packer);
  }
  int32_t count = static_cast<uint16_t>(values[3]);
  if (LM_POLY_HEADER + 8 * count > size) {
    Log("polygon: " + std::to_string(count) + " points do not fit in " + std::to_string(size) + " bytes");
    Raise(globals, LM_ERR_BAD_FILE, 0);
  }
  // The points are read before the block is made, so a failing read
  // leaves nothing behind.
  std::vector<co_ordinate> points(static_cast<size_t>(count));
  for (co_ordinate& point : points) {
    ops->unpackCoOrdinate(packer, &point);
  }
  memory_ref polygon = MemoryAllocClearID(globals, 1, size, 32, globals->current_id);
  MemoryLock lock(polygon);
  uint8_t* p = lock.As<uint8_t>();
  for (int i = 0; i < 4; ++i) {
    Put16(p + 2 * i, static_cast<uint16_t>(values[i]));
  }
  for (int32_t i = 0; i < count; ++i) {
    Put32(p + LM_POLY_HEADER + 8 * i, points[static_cast<size_t>(i)].v);
    Put32(p + LM_POLY_HEADER + 8 * i + 4, points[static_cast<size_t>(i)].h);
  }
  return polygon;
}

}  // extern "C"
