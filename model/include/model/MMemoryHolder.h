// Self-counting blocks of bytes: MRefCounted, which packs and unpacks its
// data by the packing methods of the pack codec, and MMemoryHolder, which
// keeps the bytes in one engine memory block.
//
// A holder starts with no references; the first counted pointer takes it to
// one and the last one to let go deletes it. Every operation here that
// locks the data for its own use unlocks it again, so the engine may purge
// the block between calls; locks a caller takes with Lock are the caller's
// to give back, and the destructor releases any that remain.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "richtext/core/Lorim.h"

namespace npoveq::model {

class MMemoryHolder;

class MRefCounted : public MObject {
 public:
  void AddReference() override { ++count_; }
  /// Deletes the holder when the count drops from 1.
  void RemoveReference() override;

  /// Locks the data and answers its address; the size goes out when asked.
  virtual void* Lock(int32_t* size) = 0;
  virtual void Unlock() = 0;
  /// Replaces the data with a copy of length bytes.
  virtual void SetData(const void* bytes, int32_t length) = 0;
  virtual int32_t GetSize() = 0;
  virtual void SetSize(int32_t bytes) = 0;
  /// Same size and same bytes.
  virtual bool IsEqual(const CArxCountedRef<MMemoryHolder>& other) = 0;

  /// Packs the data with the method (blocks under 25 bytes stay stored);
  /// the method applied is kept for Unpack.
  void Pack(int32_t method);
  /// Unpacks packed data; nothing when it is not packed. Damaged data, or
  /// data that claims more than the codec will ever produce, stays packed
  /// as it was: false.
  [[nodiscard]] bool Unpack();
  /// 0 when not packed, else the method of the packed data.
  int32_t GetPackMethod() const { return packMethod_; }
  int32_t GetReferenceCount() const { return count_; }

 private:
  int32_t count_ = 0;
  int32_t packMethod_ = 0;
};

/// The engine's memory globals that new holders allocate from. The text
/// engine's start-up installs its own; until then (and in tests) whoever
/// starts engine memory sets them. Null: none.
void SetEngineMemoryGlobals(lmm_globals* globals);
lmm_globals* EngineMemoryGlobals();

class MMemoryHolder : public MRefCounted {
 public:
  /// A new block of count records of recordSize bytes, cleared when asked.
  /// Without engine memory globals, or when the engine is out of memory,
  /// fails with the engine's failure 256.
  MMemoryHolder(int32_t count, int16_t recordSize, bool clear);
  /// A duplicate of the block, or without one a new empty block of 1-byte
  /// records.
  explicit MMemoryHolder(memory_ref block);
  /// Releases the locks still held, then frees the block.
  ~MMemoryHolder() override;

  void* Lock(int32_t* size) override;
  void Unlock() override;
  /// Sizes the block to hold length bytes (whole records: the last one is
  /// zero-filled past the data) and copies them in.
  void SetData(const void* bytes, int32_t length) override;
  int32_t GetSize() override;
  /// Resizes to bytes ÷ record size records.
  void SetSize(int32_t bytes) override;
  bool IsEqual(const CArxCountedRef<MMemoryHolder>& other) override;

  /// The block itself, for the engine's memory functions.
  memory_ref GetMemory() const { return block_; }

 private:
  memory_ref block_ = 0;
};

}  // namespace npoveq::model
