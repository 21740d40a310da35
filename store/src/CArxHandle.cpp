// The store's purgeable data handle.
#include "store/CArxHandle.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/ArxStoredObject.h"
#include "store/CArxStream.h"

namespace npoveq::store {
namespace {

// Keeps an object or a handle busy for a scope and puts the old state back,
// also when a failure leaves the scope.
class OwnerBusyScope {
 public:
  explicit OwnerBusyScope(ArxStoredObject* owner) : owner_(owner), was_(owner && owner->IsObjectBusy()) {
    if (owner_ && !was_) owner_->SetObjectBusy(true);
  }
  ~OwnerBusyScope() {
    if (owner_ && !was_) owner_->SetObjectBusy(false);
  }
  OwnerBusyScope(const OwnerBusyScope&) = delete;
  OwnerBusyScope& operator=(const OwnerBusyScope&) = delete;

 private:
  ArxStoredObject* owner_;
  bool was_;
};

class HandleBusyScope {
 public:
  explicit HandleBusyScope(CArxHandle& handle) : handle_(handle), was_(handle.IsBusy()) {
    handle_.SetBusy(true);
  }
  ~HandleBusyScope() { handle_.SetBusy(was_); }
  HandleBusyScope(const HandleBusyScope&) = delete;
  HandleBusyScope& operator=(const HandleBusyScope&) = delete;

 private:
  CArxHandle& handle_;
  bool was_;
};

}  // namespace

CArxHandle::CArxHandle(ArxStoredObject* owner, bool purgeable)
    : owner_(owner), state_(static_cast<uint8_t>(kOwnsData | (purgeable ? kPurgeable : 0))) {}

CArxHandle::~CArxHandle() {
  if (state_ & kOwnsData) FreeData();
}

void CArxHandle::SetStateBit(uint8_t bit, bool on) {
  state_ = static_cast<uint8_t>(on ? (state_ | bit) : (state_ & ~bit));
}

ArxStoreSpace* CArxHandle::OwnerDatabase() const { return owner_->GetObjectSpace(); }

void CArxHandle::ChargeLoaded(int32_t bytes) {
  if (!GetDatabase() || bytes <= 0) return;
  ArxReserveMemory(bytes);
  charged_ += bytes;
}

void CArxHandle::ReleaseCharge() {
  ArxReleaseMemory(charged_);
  charged_ = 0;
}

uint8_t* CArxHandle::LoadData() {
  ArxStoreSpace* space = GetDatabase();
  CArxStream* stream = space ? space->GetMainStream() : nullptr;
  if (!stream) return nullptr;
  // A block reaching past the file is a damaged record: refused before the
  // budget is asked for it.
  if (size_ > stream->GetLength() - mark_) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  OwnerBusyScope busy(owner_);
  ChargeLoaded(size_);
  int32_t size = size_;
  ArxUndoOnFailure uncharge([this] { ReleaseCharge(); });
  data_ = stream->ReadBlock(mark_, &size);
  capacity_ = size_;
  return data_;
}

void CArxHandle::SetData(uint8_t* data, int32_t size) {
  if (size < 0) size = 0;
  HandleBusyScope busy(*this);
  ArxProtect(
      [&] {
        if (data != data_) FreeData();
        ReleaseCharge();
        bool keptExtent = false;
        if (mark_ != 0 && size_ != 0) {
          if (size == size_) {
            keptExtent = true;
          } else {
            if (ArxStoreSpace* space = GetDatabase(); space && !(state_ & kLocked))
              space->FreeExtent(mark_, size_);
            mark_ = 0;
            size_ = 0;
            SetDirty(true);
          }
        }
        // The block is the handle's from here on, so a failed charge frees it.
        // The same block given again (resized within its room) keeps its
        // capacity.
        if (data != data_ || size > capacity_) capacity_ = data ? size : 0;
        data_ = data;
        size_ = data ? size : 0;
        ChargeLoaded(size_);
        SetDirty(true);
        if (!keptExtent && size_ != 0 && owner_ && owner_->GetObjectMark() != 0) {
          if (ArxStoreSpace* space = GetDatabase(); space && !(state_ & kLocked)) {
            OwnerBusyScope ownerBusy(owner_);
            mark_ = space->AllocateExtent(size_);
          }
        }
      },
      [&](const ArxFailure&) {
        if (data_ == data && charged_ == 0) {
          ArxFree(data_);
          data_ = nullptr;
          capacity_ = 0;
          if (mark_ == 0) size_ = 0;
        } else if (data && data_ != data) {
          // Given but not yet taken: still ours to free, as a taken one is.
          ArxFree(data);
        }
      });
}

void CArxHandle::SetBytes(const void* bytes, int32_t size) {
  if (!bytes || size <= 0) {
    SetData(nullptr, 0);
    return;
  }
  auto* block = static_cast<uint8_t*>(ArxAlloc(static_cast<size_t>(size)));
  if (!block) ArxFail(kArxOutOfMemory);
  std::memcpy(block, bytes, static_cast<size_t>(size));
  SetData(block, size);
}

void CArxHandle::CopyFrom(CArxHandle& other) {
  if (&other == this) return;
  if (other.GetSize() != size_) {
    SetData(nullptr, 0);
    SetBytes(other.GetData(), other.GetSize());
    return;
  }
  if (size_ == 0) return;
  const uint8_t* from = other.GetData();
  uint8_t* to = GetData();
  if (from && to) std::memcpy(to, from, static_cast<size_t>(size_));
  SetDirty(true);
}

bool CArxHandle::ReserveData(int32_t capacity) {
  if (!data_) return false;
  if (capacity <= capacity_) return true;
  void* grown = ArxRealloc(data_, static_cast<size_t>(capacity));
  if (!grown) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

void CArxHandle::ResizeOwnedData(int32_t size) {
  assert(data_ && size >= 0 && size <= capacity_ && "resized beyond the block");
  // Outside an open store, and with nothing charged, SetData of the same
  // block comes down to this: no extent to free or take, no budget to ask.
  if (charged_ != 0 || GetDatabase()) {
    SetData(data_, size);
    return;
  }
  if (mark_ != 0 && size_ != 0 && size != size_) {
    mark_ = 0;
    size_ = 0;
    SetDirty(true);
  }
  size_ = size;
  SetDirty(true);
}

void CArxHandle::FreeData() {
  if (data_) ArxFree(data_);
  data_ = nullptr;
  capacity_ = 0;
  ReleaseCharge();
}

void CArxHandle::AllocateSpace() {
  if ((state_ & kLocked) || !data_ || mark_ != 0 || size_ <= 0) return;
  ArxStoreSpace* space = GetDatabase();
  if (!space) return;
  {
    OwnerBusyScope busy(owner_);
    mark_ = space->AllocateExtent(size_);
  }
  SetDirty(true);
  if (charged_ == 0) ChargeLoaded(size_);
}

void CArxHandle::FreeSpace() {
  if (mark_ == 0 || (state_ & kLocked)) return;
  ReleaseCharge();
  if (ArxStoreSpace* space = GetDatabase()) space->FreeExtent(mark_, size_);
  mark_ = 0;
}

void CArxHandle::Forget() {
  SetStateBit(kDirty, false);
  if (mark_ == 0) return;
  FreeData();
  size_ = 0;
}

void CArxHandle::SetDirty(bool dirty) {
  SetStateBit(kDirty, dirty);
  if (dirty && owner_) owner_->MarkObjectChanged();
}

void CArxHandle::SetBusy(bool busy) { SetStateBit(kBusy, busy); }

bool CArxHandle::SetLocked(bool locked) {
  bool old = (state_ & kLocked) != 0;
  SetStateBit(kLocked, locked);
  return old;
}

void CArxHandle::Read(CArxStream& stream) {
  int32_t mark = stream.ReadLong(ArxTag("BBmk"));
  int32_t size = stream.ReadLong(ArxTag("BBIn"));
  // A negative mark or size, or a size without a mark, cannot come from a
  // sound record.
  if (mark < 0 || size < 0 || (mark == 0 && size != 0)) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  if (data_ && (mark != mark_ || size != size_)) FreeData();
  mark_ = mark;
  size_ = size;
}

void CArxHandle::Write(CArxStream& stream) {
  stream.WriteLong(mark_, ArxTag("BBmk"));
  stream.WriteLong(size_, ArxTag("BBIn"));
  if (!IsDirty() || IsBusy()) return;
  if (size_ == 0) {
    SetStateBit(kDirty, false);
    return;
  }
  // Data without an extent stays dirty until the owner gives it one.
  if (mark_ == 0 || !data_) return;
  {
    HandleBusyScope busy(*this);
    stream.WriteBlock(data_, mark_, size_);
  }
  SetStateBit(kDirty, false);
}

bool CArxHandle::Commit(CArxStream& stream, bool force, bool relocate) {
  if (IsBusy() || mark_ == 0 || (!IsDirty() && !force)) return false;
  if (force) {
    GetData();
    SetStateBit(kDirty, true);
  }
  HandleBusyScope busy(*this);
  ArxStoreSpace* space = GetDatabase();
  if (!relocate || !space || (state_ & kLocked) || mark_ <= space->GetFirstFreeMark()) return false;
  GetData();
  int32_t old = mark_;
  space->FreeExtent(mark_, size_);
  mark_ = space->AllocateExtent(size_);
  if (owner_) owner_->MarkObjectChanged();
  return mark_ != old;
}

bool CArxHandle::PurgeData(int32_t& amount) {
  // Only data that can be read again from its extent is dropped.
  if (data_ && !IsDirty() && !IsBusy() && mark_ != 0) FreeData();
  if (ArxGetMemoryBeforeReservation() - ArxGetMemoryInUse() >= amount) amount = 0;
  return data_ == nullptr;
}

}  // namespace npoveq::store
