// Self-counting byte blocks and the engine block behind a memory holder.
#include "model/MMemoryHolder.h"

#include <vector>

#include "model/PackCodec.h"
#include "richtext/core/Engine.h"

namespace npoveq::model {
namespace {

lmm_globals* engineMemoryGlobals = nullptr;

// The engine's "out of memory" for a holder that has no engine memory to
// come from: there is no engine frame to jump to, so it is fatal for the
// operation, as an engine failure without a frame is.
// The engines' start (LorimInit) installs the globals.
[[noreturn]] void FailWithoutEngineMemory() {
  throw richtext::FatalEngineError(256, "memory holder: the engine's memory is not started");
}

lmm_globals* RequireEngineMemory() {
  if (!engineMemoryGlobals) FailWithoutEngineMemory();
  return engineMemoryGlobals;
}

}  // namespace

void SetEngineMemoryGlobals(lmm_globals* globals) { engineMemoryGlobals = globals; }

lmm_globals* EngineMemoryGlobals() { return engineMemoryGlobals; }

void MRefCounted::RemoveReference() {
  if (--count_ == 0) delete this;
}

void MRefCounted::Pack(int32_t method) {
  // Packing packed bytes again would forget the first method, and the
  // data could never be restored.
  if (packMethod_ != 0) return;
  auto size = static_cast<uint32_t>(GetSize());
  std::vector<uint8_t> packed(PackedSizeBound(size, static_cast<uint32_t>(method)));
  uint32_t packedLength = 0;
  uint32_t used = 0;
  {
    void* data = Lock(nullptr);
    PackBlock(data, packed.data(), size, static_cast<uint32_t>(method), &packedLength, &used);
    Unlock();
  }
  SetData(packed.data(), static_cast<int32_t>(packedLength));
  packMethod_ = static_cast<int32_t>(used);
}

bool MRefCounted::Unpack() {
  if (packMethod_ == 0) return true;
  auto packedLength = static_cast<uint32_t>(GetSize());
  auto method = static_cast<uint32_t>(packMethod_);
  std::vector<uint8_t> unpacked;
  bool unpackedWhole = false;
  {
    const void* data = Lock(nullptr);
    uint32_t size = PackedOriginalSize(data, packedLength, method);
    if (IsPlausibleUnpackedSize(packedLength, size)) {
      unpacked.resize(size);
      unpackedWhole = UnpackBlock(data, packedLength, unpacked.data(), size, method);
    }
    Unlock();
  }
  if (!unpackedWhole) return false;
  SetData(unpacked.data(), static_cast<int32_t>(unpacked.size()));
  packMethod_ = 0;
  return true;
}

MMemoryHolder::MMemoryHolder(int32_t count, int16_t recordSize, bool clear)
    : block_(lmAllocateNewRef(RequireEngineMemory(), static_cast<uint16_t>(recordSize), count, 0,
                              clear ? 1 : 0)) {}

MMemoryHolder::MMemoryHolder(memory_ref block)
    : block_(block ? MemoryDuplicate(block) : lmAllocateNewRef(RequireEngineMemory(), 1, 0, 0, 0)) {}

MMemoryHolder::~MMemoryHolder() {
  if (!block_) return;
  while ((GetAccessCtr(block_) & 0xFFFF) != 0) UnuseMemory(block_);
  DisposeMemory(block_);
}

void* MMemoryHolder::Lock(int32_t* size) {
  if (size) *size = GetSize();
  return UseMemory(block_);
}

void MMemoryHolder::Unlock() { UnuseMemory(block_); }

void MMemoryHolder::SetData(const void* bytes, int32_t length) {
  if (length < 0) length = 0;
  int32_t recordSize = GetMemoryRecSize(block_) > 0 ? GetMemoryRecSize(block_) : 1;
  // Whole records: a length that is no multiple of the record size still
  // keeps all its bytes.
  int32_t records = length / recordSize + (length % recordSize != 0 ? 1 : 0);
  SetMemorySize(block_, records);
  if (records == 0) return;
  richtext::MemoryLock lock(block_);
  auto* target = lock.As<uint8_t>();
  if (length > 0) lmBlockMove(bytes, target, length);
  int32_t padding = records * recordSize - length;
  if (padding > 0) lmFillBlock(target + length, padding, 0);
}

int32_t MMemoryHolder::GetSize() { return GetByteSize(block_); }

void MMemoryHolder::SetSize(int32_t bytes) {
  int32_t recordSize = GetMemoryRecSize(block_) > 0 ? GetMemoryRecSize(block_) : 1;
  SetMemorySize(block_, bytes > 0 ? bytes / recordSize : 0);
}

bool MMemoryHolder::IsEqual(const CArxCountedRef<MMemoryHolder>& other) {
  if (other.IsNull()) return false;
  if (other.Get() == this) return true;
  int32_t size = GetSize();
  if (other->GetSize() != size) return false;
  if (size == 0) return true;
  richtext::MemoryLock mine(block_);
  richtext::MemoryLock theirs(other->GetMemory());
  return lmEqualStruct(mine.As<void>(), theirs.As<void>(), size) != 0;
}

}  // namespace npoveq::model
