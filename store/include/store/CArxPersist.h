// The persistent object base: identity, file mark, version, state flags,
// owner and reference count of every object that lives in a store file, its
// life cycle under the store's memory budget, and typed field access with
// conversion between value types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/ArxStoredObject.h"
#include "store/CArxStream.h"

namespace npoveq::store {

class CArxHandle;
class CArxMetaClass;
class ArxSelectRecord;

/// Value type codes of typed field access.
inline constexpr int32_t kArxTypeBool = ArxTag("bool");
inline constexpr int32_t kArxTypeShort = ArxTag("shor");
inline constexpr int32_t kArxTypeUShort = ArxTag("ushr");
inline constexpr int32_t kArxTypeLong = ArxTag("long");
inline constexpr int32_t kArxTypeULong = ArxTag("ulng");
inline constexpr int32_t kArxTypeSingle = ArxTag("sing");
inline constexpr int32_t kArxTypeDouble = ArxTag("doub");
inline constexpr int32_t kArxTypeExtended = ArxTag("exte");
inline constexpr int32_t kArxTypePointer = ArxTag("ptr ");
inline constexpr int32_t kArxTypeStringPointer = ArxTag("strp");
inline constexpr int32_t kArxTypeText = ArxTag("text");
inline constexpr int32_t kArxTypeTextBuffer = ArxTag("TEXT");
inline constexpr int32_t kArxTypeBlob = ArxTag("blob");

/// A "TEXT" value: 255 characters and a terminator.
inline constexpr int32_t kArxTextSize = 256;

/// Tag of a whole object record.
inline constexpr int32_t kArxTagObject = ArxTag("obj ");

/// Dirty requests and states.
inline constexpr int16_t kArxClean = 0;
inline constexpr int16_t kArxAdded = 1;
inline constexpr int16_t kArxChanged = 2;
inline constexpr int16_t kArxRemoved = 3;

/// The store's own classes: their ids are stored in records and class
/// entries, and name the leaf class of the tree being worked on.
inline constexpr int32_t kArxPersistClass = 1;
inline constexpr int32_t kArxBlobClass = 2;
inline constexpr int32_t kArxClassNodeClass = 3;     // class list leaves
inline constexpr int32_t kArxSubclassNodeClass = 4;  // subclass list leaves
inline constexpr int32_t kArxFreeListClass = 5;
inline constexpr int32_t kArxInodeClass = 6;
inline constexpr int32_t kArxIDIndexClass = 7;
inline constexpr int32_t kArxPartMgrClass = 10;
inline constexpr int32_t kArxIDListClass = 11;
inline constexpr int32_t kArxLongIndexClass = -7;
inline constexpr int32_t kArxStringIndexClass = -6;
inline constexpr int32_t kArxLaundryClass = -2;
/// No object class: the tree's entries are nodes, extents or objects of
/// any class.
inline constexpr int32_t kArxNoObjectClass = 0;

/// Depths of the auto-release and busy stacks.
inline constexpr int16_t kArxAutoReleaseDepth = 64;
inline constexpr int16_t kArxBusyDepth = 32;

class CArxPersist : public ArxStoredObject {
 public:
  /// Flag byte 1 bits.
  static constexpr uint8_t kLeafBit = 0x01;
  static constexpr uint8_t kRootBit = 0x02;
  static constexpr uint8_t kTemporaryBit = 0x04;
  static constexpr uint8_t kLocalMask = 0x18;
  static constexpr uint8_t kLocalShift = 3;
  /// Node-kind states in the local bits.
  static constexpr uint8_t kLocalNode = 1;      // an index node ("fLocal")
  static constexpr uint8_t kLocalUnstored = 2;  // read from outside the file
  static constexpr uint8_t kReservedBit = 0x20;
  static constexpr uint8_t kBusyBit = 0x40;
  static constexpr uint8_t kBool1Bit = 0x80;
  /// Flag byte 2 bits.
  static constexpr uint8_t kBool2Bit = 0x01;
  static constexpr uint8_t kBool3Bit = 0x02;
  static constexpr uint8_t kLaundryMask = 0x30;
  static constexpr uint8_t kDirtyMask = 0xC0;
  static constexpr uint8_t kDirtyShift = 6;
  /// Fields of the base in GetFieldTag order.
  static constexpr int16_t kFieldCount = 14;

  /// Id 0, version 1, mark 0, no owner, count 1, no database, leaf and root.
  CArxPersist();
  CArxPersist(const CArxPersist&) = delete;
  CArxPersist& operator=(const CArxPersist&) = delete;

  /// Allocation under the store's memory budget: over the limit (or when the
  /// allocation fails) the open databases are asked to purge the excess; 5
  /// attempts without progress fail with 12.
  static void* operator new(size_t size);
  static void operator delete(void* pointer, size_t size);

  // Virtual operations in slot order (the destructor stands at slot 1).
  virtual ArxStoreSpace* GetDatabase() const { return database_; }
  virtual ~CArxPersist();
  /// A new object of the same class from its metaclass's factory, copied
  /// from this one; fails with 12 when none is made. The caller holds the
  /// new object's one reference.
  virtual CArxPersist* Clone();
  virtual int32_t GetClassID() const { return kArxPersistClass; }
  /// 6 when the format carries object versions (or none is given), else 2.
  virtual int32_t GetFileLength(const CArxFormat* format) const;
  /// The tag of field *index; past the base's fields lowers *index by 14 and
  /// answers "null", so a derived class goes on with its own table.
  virtual int32_t GetFieldTag(int16_t* index) const;
  /// Copies the field's name into the buffer (size bytes); false for an
  /// unknown tag.
  virtual bool GetFieldName(int32_t tag, char* buffer, int32_t size = kArxTextSize) const;
  /// This object's key for its class's first index, made by that index
  /// class's key factory; the caller owns it. Null when none can be made.
  virtual ArxSelectRecord* GetKey();
  /// Reads the field converted to the type into value (a text into at most
  /// capacity bytes); false for an unknown tag. A conversion that is not
  /// supported fails with 32355, an unknown type code with 30062.
  virtual bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = kArxTextSize);
  /// Only "ID  " is settable; false for any other tag.
  virtual bool SetField(int32_t tag, int32_t type, const void* value);
  /// Writes the object when it is stored and dirty (or forced); with
  /// relocate first moves it to free space before its mark. True when moved.
  virtual bool Commit(CArxStream& stream, bool force, bool relocate, bool children);
  /// Reads the persistent header at the object's mark.
  virtual void ReadObject(CArxStream& stream, int32_t tag);
  /// Writes the persistent header at the object's mark (never the busy or
  /// dirty bits).
  virtual void WriteObject(CArxStream& stream, int32_t tag);
  virtual void DetachChild(CArxPersist* child);
  virtual CArxPersist* DetachChildAt(int16_t index) { return this; }
  virtual bool ReplaceChild(CArxPersist* oldChild, CArxPersist* newChild) { return false; }
  /// Binds the object to the database, gives it file space and an id; a
  /// failure gives the space back and leaves the object without a mark.
  virtual void AddToDatabase(ArxStoreSpace* database);
  virtual CArxPersist* Notify(void* callback, int32_t tag, CArxPersist* object) { return this; }
  virtual void MoveTo(int32_t newMark);
  virtual void RemoveFromFile();
  /// Discards in-memory changes; true when the object is still stored and
  /// shared.
  virtual bool ReleaseIfUnused();
  virtual void SetID(int32_t id);
  virtual void CopyFrom(CArxPersist& other);
  /// Moves the record when its rounded length differs between the formats;
  /// the new mark, or 0 when it did not move.
  virtual int32_t ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat);
  virtual bool CanPurge(int32_t* request);
  /// Deletes a clean, idle, unshared object; sets *request to 0 once the
  /// budget dropped by it since the purge began.
  virtual bool Purge(int32_t* request);

  int32_t GetID() const { return id_; }
  int32_t GetMark() const { return mark_; }
  int32_t GetVersion() const { return version_; }
  uint16_t GetRefCount() const { return refCount_; }
  CArxPersist* GetParent() const { return parent_; }
  void SetParent(CArxPersist* parent) { parent_ = parent; }
  /// Places the object at a mark before it is read from there (the code
  /// that loads objects from the marks its indexes hold).
  void SetFileMark(int32_t mark) { mark_ = mark; }
  /// The metaclass of GetClassID, or null.
  CArxMetaClass* GetMetaClass() const;

  /// Passes a dirty request to the database's dirty queue; nothing for an
  /// object without a mark unless the request has bit 0 set, nothing for a
  /// request with bit 2 set.
  void SetDirty(int16_t request);
  /// The dirty state kept by the dirty queue (0 to 3).
  int16_t GetDirtyState() const { return static_cast<int16_t>((flags2_ & kDirtyMask) >> kDirtyShift); }
  void SetDirtyState(int16_t state);
  bool IsDirty() const { return (flags2_ & kDirtyMask) != 0; }

  void AddReference();
  /// Drops one reference; at 0 detaches the object from its owner and
  /// deletes it. The count left.
  uint16_t RemoveReference();
  /// Adds a reference and pushes the object on the auto-release stack;
  /// fails with 12 (nothing changed) when the stack is full.
  void AutoReference();
  /// Pops the auto-release stack by one and removes this object's reference.
  void AutoRelease();
  /// Sets busy and pushes the object on the busy stack; fails with 12
  /// (nothing changed) when the stack is full.
  void SetBusy();
  void ClearBusy() { flags1_ = static_cast<uint8_t>(flags1_ & ~kBusyBit); }
  /// Pops the busy stack by one, clearing the popped object's busy bit.
  static void PopBusy();

  bool IsLeaf() const { return (flags1_ & kLeafBit) != 0; }
  bool IsRoot() const { return (flags1_ & kRootBit) != 0; }
  bool IsTemporary() const { return (flags1_ & kTemporaryBit) != 0; }
  /// The 2-bit node-kind state; "fLocal" reads true when it holds 1.
  uint8_t GetLocalState() const { return static_cast<uint8_t>((flags1_ & kLocalMask) >> kLocalShift); }
  bool IsLocal() const { return GetLocalState() == kLocalNode; }
  bool IsBusy() const { return (flags1_ & kBusyBit) != 0; }
  bool GetBool1() const { return (flags1_ & kBool1Bit) != 0; }
  bool GetBool2() const { return (flags2_ & kBool2Bit) != 0; }
  bool GetBool3() const { return (flags2_ & kBool3Bit) != 0; }
  void SetLeaf(bool on) { SetFlag1(kLeafBit, on); }
  void SetRoot(bool on) { SetFlag1(kRootBit, on); }
  void SetTemporary(bool on) { SetFlag1(kTemporaryBit, on); }
  void SetLocalState(uint8_t state);
  void SetBool1(bool on) { SetFlag1(kBool1Bit, on); }
  void SetBool2(bool on) { SetFlag2(kBool2Bit, on); }
  void SetBool3(bool on) { SetFlag2(kBool3Bit, on); }
  uint8_t GetFlagByte1() const { return flags1_; }
  uint8_t GetFlagByte2() const { return flags2_; }

  /// WriteObject, then zeros up to the end of the record's extent, so no
  /// stale bytes stay in unused slots and padding.
  void WriteRecord(CArxStream& stream, int32_t tag = kArxTagObject);

  /// Converts a typed value (see the conversion table in CArxPersist.cpp);
  /// a text goes into at most capacity bytes, cut when longer. A pairing
  /// that is not supported fails with 32355, an unknown type with 30062.
  static void ConvertValue(int32_t givenType, const void* given, int32_t wantedType, void* wanted,
                           int32_t capacity = kArxTextSize);

  // ArxStoredObject.
  int32_t GetObjectMark() const override { return mark_; }
  int32_t GetObjectFileLength(const CArxFormat* format) const override { return GetFileLength(format); }
  bool IsObjectBusy() const override { return IsBusy(); }
  void SetObjectBusy(bool busy) override { SetFlag1(kBusyBit, busy); }
  void MarkObjectChanged() override { SetDirty(kArxChanged); }
  ArxStoreSpace* GetObjectSpace() const override { return database_; }

 protected:
  void SetDatabaseField(ArxStoreSpace* database) { database_ = database; }
  void SetVersionField(int32_t version) { version_ = version; }
  /// Sets the id without the database's rules (index nodes keep their
  /// position there).
  void SetIDField(int32_t id) { id_ = id; }
  /// The format of the stream's reads (or writes), or the database's.
  const CArxFormat* CurrentFormat() const;

 private:
  void SetFlag1(uint8_t bit, bool on);
  void SetFlag2(uint8_t bit, bool on);

  int32_t id_ = 0;
  uint8_t flags1_ = kLeafBit | kRootBit;
  uint8_t flags2_ = 0;
  int32_t version_ = 1;
  int32_t mark_ = 0;
  CArxPersist* parent_ = nullptr;
  uint16_t refCount_ = 1;
  ArxStoreSpace* database_ = nullptr;
};

/// Busy depth in the high 16 bits, auto-release depth in the low 16 bits.
int32_t ArxMarkStacks();
/// Pops the busy stack down to the saved depth (clearing busy bits), then
/// the auto-release stack (removing references).
void ArxUnwindStacks(int32_t mark);

}  // namespace npoveq::store
