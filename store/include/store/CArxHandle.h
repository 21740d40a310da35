// A purgeable variable-length data block inside a stored object.
//
// The block has its own extent in the store file: it is loaded on demand,
// written with its owner's record when dirty, moved when it changes size or a
// commit relocates it, and freed by a purge when clean. Loaded data is charged
// to the store's memory budget while the handle belongs to a database.
#pragma once

#include <cstdint>

namespace npoveq::store {

class ArxStoredObject;
class ArxStoreSpace;
class CArxStream;

class CArxHandle {
 public:
  enum StateBits : uint8_t {
    kOwnsData = 0x01,
    kLocked = 0x02,
    kPurgeable = 0x04,
    kDirty = 0x08,
    kBusy = 0x10,
  };

  /// The owner (may be null) is the stored object whose record holds the handle.
  explicit CArxHandle(ArxStoredObject* owner = nullptr, bool purgeable = true);
  /// Frees the data when the handle owns it.
  virtual ~CArxHandle();
  CArxHandle(const CArxHandle&) = delete;
  CArxHandle& operator=(const CArxHandle&) = delete;

  /// Frees clean, idle data that can be read again; sets amount to 0 once
  /// the budget dropped by at least amount since the current reservation
  /// began its pass. True when no data is loaded afterwards.
  virtual bool PurgeData(int32_t& amount);

  /// The data, loaded from the owner's database when it has a mark and a size.
  /// Borrowed; valid until the data is replaced, freed or purged.
  uint8_t* GetData() {
    // Loaded data, or none to load: the common case stays inline.
    if (data_ || mark_ == 0 || size_ <= 0) return data_;
    return LoadData();
  }
  /// Takes over a block from std::malloc (null for none) as the new data.
  /// On failure the block is freed and the failure passed on; the busy bit is
  /// left as it was.
  void SetData(uint8_t* data, int32_t size);
  /// Copies the bytes into a new block (none for size 0) and sets it.
  void SetBytes(const void* bytes, int32_t size);
  void CopyFrom(CArxHandle& other);
  /// Bytes allocated for the loaded data: its size, or more after
  /// ReserveData; 0 without loaded data.
  int32_t GetCapacity() const { return data_ ? capacity_ : 0; }
  /// Makes room for `capacity` bytes in the loaded data's block (moving it
  /// when it must grow); size, contents and state stay as they are. False,
  /// with the data intact, without loaded data or when memory runs out.
  bool ReserveData(int32_t capacity);
  /// Gives the loaded data a new size within its capacity, with the same
  /// effects on extent, charge and dirty state as SetData of the same block.
  void ResizeData(int32_t size) {
    // A handle of no stored object, with nothing charged: no extent to keep,
    // no owner to tell, so only the size and the dirty bit change. This is
    // every string being built up, so it stays inline.
    if (owner_ || charged_ != 0 || !data_ || size < 0 || size > capacity_) {
      ResizeOwnedData(size);
      return;
    }
    if (mark_ != 0 && size_ != 0 && size != size_) mark_ = 0;
    size_ = size;
    state_ = static_cast<uint8_t>(state_ | kDirty);
  }
  /// Frees the loaded data and gives its charge back to the budget.
  void FreeData();
  void AllocateSpace();
  void FreeSpace();
  void Forget();
  void SetDirty(bool dirty);
  void SetBusy(bool busy);
  bool IsBusy() const { return (state_ & kBusy) != 0; }
  bool IsDirty() const { return (state_ & kDirty) != 0; }
  /// Sets the locked bit; the old one.
  bool SetLocked(bool locked);
  int32_t GetSize() const { return size_; }
  int32_t GetMark() const { return mark_; }
  /// The owner's open database, or null.
  ArxStoreSpace* GetDatabase() const { return owner_ ? OwnerDatabase() : nullptr; }
  /// The bytes the handle takes in its owner's record.
  static constexpr int32_t GetFileLength() { return 8; }
  /// Reads the mark and the size; the data stays in the file.
  void Read(CArxStream& stream);
  /// Writes the mark and the size, and the data block at its mark when dirty.
  void Write(CArxStream& stream);
  /// True when the data's mark changed.
  bool Commit(CArxStream& stream, bool force, bool relocate);
  void ConvertFormat() {}

  ArxStoredObject* GetOwner() const { return owner_; }
  bool IsLoaded() const { return data_ != nullptr; }
  /// The data as it stands, without loading.
  uint8_t* PeekData() const { return data_; }

 protected:
  /// Sets or clears bits without side effects on the owner.
  void SetStateBit(uint8_t bit, bool on);

 private:
  uint8_t* LoadData();
  void ResizeOwnedData(int32_t size);
  ArxStoreSpace* OwnerDatabase() const;
  void ChargeLoaded(int32_t bytes);
  void ReleaseCharge();

  ArxStoredObject* owner_;
  uint8_t state_;
  int32_t mark_ = 0;
  int32_t size_ = 0;
  uint8_t* data_ = nullptr;
  // Bytes allocated for data_, at least size_; kept by the handle itself,
  // so that no block is ever taken for bigger than it is.
  int32_t capacity_ = 0;
  // What the loaded data holds of the budget, so every charge is given back
  // exactly once.
  int32_t charged_ = 0;
};

}  // namespace npoveq::store
