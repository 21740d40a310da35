// The metaclass registry: one CArxMetaClass per persistent class id from -35
// to 100, with its parent, factory, name, key factory and index definitions.
//
// A metaclass registers itself when it is made and belongs to the registry
// from then on; the registry destroys it when it is replaced or when
// everything is unregistered.
#pragma once

#include <cstdint>

namespace npoveq::store {

class CArxFormat;
class CArxPersist;

/// Makes a new empty object of a class; null when none can be made.
using ArxFactory = CArxPersist* (*)();
/// The key callback of an index class, called with a request code ("ngky"
/// with an object makes its key; "ncsp" with a select rates it), a subject
/// and two request-specific values.
using ArxKeyFactory = intptr_t (*)(int32_t request, void* subject, intptr_t first, intptr_t second);
/// Says whether a class's indexes must be converted between two formats.
using ArxConversionTest = bool (*)(const CArxFormat* oldFormat, const CArxFormat* newFormat);

/// One index definition of a class.
struct CArxIndexDef {
  /// Class id of the index class that holds the index (7, -7, -6, ...).
  int32_t keyID = 0;
  /// The class whose definition created the index (this class or an ancestor).
  int32_t owner = 0;
  /// Four-character code of the key ("null" for an index by object id).
  int32_t keyType = 0;
  /// Classes that use the definition, counted in its owner.
  int16_t useCount = 0;
};

class CArxMetaClass {
 public:
  static constexpr int32_t kFirstClassID = -35;
  static constexpr int32_t kLastClassID = 100;
  static constexpr int32_t kSlotCount = kLastClassID - kFirstClassID + 1;
  static constexpr int16_t kMaxIndexDefs = 16;
  static constexpr int32_t kMaxNameLength = 255;

  /// Fills the fields (a longer name is cut at 255 characters). A class with
  /// a parent, and class 1, start with the definition by object id (key id 7,
  /// owned by the class, "null", use count 1). A class id in the registry's
  /// range other than 0 registers the metaclass, destroying one registered
  /// before for that id; any other id leaves it unregistered and owned by
  /// the caller.
  CArxMetaClass(int32_t classID, int32_t parentID, const char* name, ArxFactory factory,
                ArxKeyFactory keyFactory = nullptr, ArxConversionTest conversionTest = nullptr);
  /// Unregisters the metaclass when it is the registered one for its id.
  virtual ~CArxMetaClass();
  CArxMetaClass(const CArxMetaClass&) = delete;
  CArxMetaClass& operator=(const CArxMetaClass&) = delete;

  /// The metaclass of any class id.
  virtual CArxMetaClass* FindMeta(int32_t classID) const;
  /// The metaclass of the parent with the number (0), or null.
  virtual CArxMetaClass* GetParent(int16_t number) const;

  /// The registered metaclass, or null (also for 0 and ids out of range).
  static CArxMetaClass* Find(int32_t classID);
  static bool IsRegistered(int32_t classID) { return Find(classID) != nullptr; }
  /// Destroys every registered metaclass, in slot order -35 to 100.
  static void UnregisterAll();

  /// True for its own id and for any id its parents are kinds of.
  bool IsKindOf(int32_t classID) const;
  /// The parent id, 0 past the parent count.
  int32_t GetParentID(int16_t number) const;
  /// Number of the definition with both key id and key type, -1 when none.
  int16_t FindIndexDef(int32_t keyID, int32_t keyType) const;
  /// Sets the definition with the key id and key type (a new one at the end
  /// when there is none), owned by the owner (0: this class). With propagate
  /// does the same, without propagation, in every registered class (in id
  /// order) that is a kind of this class, owned by this class there. The
  /// owner must already hold the definition. A class full with 16 definitions
  /// takes no new one (a registration fault, asserted).
  void AddIndex(int32_t keyID, int32_t keyType, int32_t owner = 0, bool propagate = false);
  /// Copies the key ids of all definitions into ids (room for 16); the count.
  int16_t GetKeyIDs(int32_t* ids) const;

  int32_t GetClassID() const { return classID_; }
  int16_t GetParentCount() const { return parentCount_; }
  const char* GetName() const { return name_; }
  ArxFactory GetFactory() const { return factory_; }
  /// The key factory, inherited from the nearest ancestor that has one.
  ArxKeyFactory GetKeyFactory() const;
  ArxConversionTest GetConversionTest() const { return conversionTest_; }
  int16_t GetIndexDefCount() const { return indexCount_; }
  /// Definition n (0 <= n < count).
  const CArxIndexDef& GetIndexDef(int16_t n) const { return indexes_[n]; }

 private:
  void SetIndexDef(int16_t n, int32_t keyID, int32_t keyType, int32_t owner);
  void AddUse(int32_t keyID, int32_t keyType);
  static void GiveBackUse(int32_t owner, int32_t keyID, int32_t keyType);
  void RemoveIndexDef(int16_t n);

  ArxFactory factory_;
  int16_t parentCount_;
  int32_t classID_;
  int32_t parentID_;
  char name_[kMaxNameLength + 1] = {};
  ArxConversionTest conversionTest_;
  ArxKeyFactory keyFactory_;
  int16_t indexCount_ = 0;
  CArxIndexDef indexes_[kMaxIndexDefs];
};

}  // namespace npoveq::store
