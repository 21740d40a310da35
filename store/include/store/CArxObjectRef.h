// Counted references to stored objects: CArxRef holds an object with one
// reference; CArxObjectRef also keeps the object's id, is stored as that id,
// and loads the object from its database on first use.
#pragma once

#include <cstdint>

namespace npoveq::store {

class CArxDatabase;
class CArxFormat;
class CArxPersist;
class CArxStream;
class ArxSelectRecord;

/// Deepest chain of references loading one another; a longer chain is
/// taken as a cycle in a damaged file.
inline constexpr int kArxMaxReferenceDepth = 64;

class CArxRef {
 public:
  CArxRef() = default;
  /// Holds the object (null: none), adding a reference.
  explicit CArxRef(CArxPersist* object);
  virtual ~CArxRef();
  CArxRef(const CArxRef&) = delete;
  CArxRef& operator=(const CArxRef&) = delete;

  /// Releases the object; true.
  virtual bool Clear();
  virtual void Assign(const CArxRef& other) {}
  virtual bool IsValid() const { return true; }
  /// Forgets the pointer (without releasing it: it came from the file).
  virtual void ReadRef(CArxStream& stream) { object_ = nullptr; }
  virtual void WriteRef(CArxStream& stream) {}
  /// 1: references may point to objects of any class.
  virtual int32_t GetTargetClass() const { return 1; }
  virtual int32_t GetFileLength(const CArxFormat* format) const { return 0; }
  /// The key of the referenced object, or null; the caller owns it.
  virtual ArxSelectRecord* MakeKey() const { return nullptr; }
  /// The held object (borrowed), or null.
  virtual CArxPersist* GetObject() { return object_; }
  /// Removes the reference from the object and forgets it; true when there
  /// was one.
  virtual bool Release();

 protected:
  CArxPersist* object_ = nullptr;
};

class CArxObjectRef : public CArxRef {
 public:
  /// No object yet, the id, no owner.
  explicit CArxObjectRef(int32_t id = 0) : id_(id) {}
  /// No object, id 0, the owner whose database is searched.
  explicit CArxObjectRef(CArxPersist* owner) : owner_(owner) {}

  void Assign(const CArxRef& other) override;
  /// Reads the id (tag "ID  ") and forgets the pointer.
  void ReadRef(CArxStream& stream) override;
  /// Writes the id (tag "ID  ").
  void WriteRef(CArxStream& stream) override;
  int32_t GetFileLength(const CArxFormat* format) const override { return 4; }
  /// An ID key for the id; none for id 0.
  ArxSelectRecord* MakeKey() const override;
  /// The object, loaded on first use from the owner's database (else the
  /// current one) by its id among class 1 and its subclasses; null for id 0
  /// or when not found. Loading that recurses through references deeper
  /// than kArxMaxReferenceDepth fails with -1 "File read failed!".
  CArxPersist* GetObject() override;

  /// Releases its object, takes the other's object (adding a reference) and
  /// id.
  void CopyFrom(const CArxObjectRef& other);
  /// Holds the object with a reference and takes its id; nothing when it
  /// holds that object already.
  void Set(CArxPersist* object);
  int32_t GetID() const { return id_; }
  /// Releases the object and keeps only the id.
  void SetID(int32_t id);
  /// The owner's database, else the current database.
  CArxDatabase* GetDatabase() const;

 private:
  int32_t id_ = 0;
  CArxPersist* owner_ = nullptr;
};

}  // namespace npoveq::store
