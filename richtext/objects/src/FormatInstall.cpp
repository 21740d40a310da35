// Start-up of the keyed format: the standard read and write handlers every
// standard key record carries, the packing the core's frames use and the
// packer operations of the Windows layer's polygons and bitmaps.
#include "FormatInstall.h"

#include "PackerInt.h"
#include "richtext/windows/LorimDrawing.h"

namespace npoveq::richtext::objects {

namespace {

packer_rec* AsPacker(void* packer) { return static_cast<packer_rec*>(packer); }

}  // namespace

void InstallKeyedFormat(ObjectsLayer* layer) {
  layer->readHandler = lmReadHandlerProc;
  layer->writeHandler = lmWriteHandlerProc;
  layer->packNum = [](void* p, int16_t code, int32_t value) { lmPackNum(AsPacker(p), code, value); };
  layer->unpackNum = [](void* p) { return lmUnpackNum(AsPacker(p)); };
  layer->packBytes = [](void* p, const void* bytes, int32_t length) {
    lmPackBytes(AsPacker(p), bytes, length);
  };
  layer->unpackBytes = [](void* p, memory_ref ref) { return lmUnpackBytes(AsPacker(p), ref); };
  layer->packRect = [](void* p, const rectangle* r) { lmPackRect(AsPacker(p), r); };
  layer->unpackRect = [](void* p, rectangle* r) { lmUnpackRect(AsPacker(p), r); };

  windows::PackerOps ops;
  ops.memoryGlobals = [](packer_rec* p) { return PackerMemory(p); };
  ops.packNum = lmPackNum;
  ops.unpackNum = lmUnpackNum;
  ops.packBytes = lmPackBytes;
  ops.unpackBytes = [](packer_rec* p, memory_ref ref) { lmUnpackBytes(p, ref); };
  ops.packCoOrdinate = lmPackCoOrdinate;
  ops.unpackCoOrdinate = lmUnpackCoOrdinate;
  windows::InstallPackerOps(&ops);
}

}  // namespace npoveq::richtext::objects
