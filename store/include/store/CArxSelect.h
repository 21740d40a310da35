// Selects: the store's query terms. A select compares one index entry (or
// one object) with its key and answers a code that says whether it matches
// and, when not, which way a search must go. Typed selects compare one field
// by value; compound selects combine terms; every select can be written to
// and read from a stream, its type found again by its four-character code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "store/ArxSelectRecord.h"
#include "store/CArxPersist.h"

namespace npoveq::store {

/// Select codes: the entry sorts below the key (look right), matches, sorts
/// above the key (look left).
inline constexpr int16_t kArxBelow = 1;
inline constexpr int16_t kArxMatch = 2;
inline constexpr int16_t kArxAbove = 4;
/// A position with this bit names an object target rather than an entry.
inline constexpr uint16_t kArxObjectPosition = 0x8000;

class CArxSelect : public ArxSelectRecord {
 public:
  static constexpr uint8_t kMatchAll = 0x01;
  static constexpr uint8_t kCaseSensitive = 0x02;
  static constexpr uint8_t kCaseFixed = 0x04;
  static constexpr uint8_t kReorder = 0x08;

  CArxSelect(int32_t typeCode, int32_t tag = kArxTagNull, int32_t mode = kArxMatch);
  ~CArxSelect() override = default;
  CArxSelect(const CArxSelect&) = delete;
  CArxSelect& operator=(const CArxSelect&) = delete;

  /// Compares the target (an index node with an entry position, or an
  /// object when the position has kArxObjectPosition) with the key; the code
  /// folded by the mode, also stored in *outCode.
  virtual int16_t Compare(CArxPersist* target, int16_t position, int16_t* outCode);
  /// The select that steers a tree search.
  virtual CArxSelect* GetSearchSelect() { return this; }
  /// Bytes of the select's stream record.
  virtual int32_t GetRecordLength() const { return 9; }
  /// Reads the rest of the record after the stream read the type code, mode
  /// and tag and began its list.
  virtual void Read(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag);
  /// Writes the whole record.
  virtual void Write(CArxStream& stream, int32_t listTag = kArxTagList);

  int32_t GetTag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }
  int32_t GetMode() const { return mode_; }
  void SetMode(int32_t mode) { mode_ = mode; }
  uint8_t GetFlags() const { return flags_; }
  void SetFlag(uint8_t flag, bool on) { flags_ = static_cast<uint8_t>(on ? flags_ | flag : flags_ & ~flag); }
  bool IsMatchAll() const { return (flags_ & kMatchAll) != 0; }
  /// The raw result folded by the mode.
  int16_t Fold(int16_t raw) const;

  // ArxSelectRecord.
  int32_t GetSelectTypeCode() const override { return typeCode_; }
  int32_t GetSelectMode() const override { return mode_; }
  int32_t GetSelectTag() const override { return tag_; }
  bool IsSelectMatchAll() const override { return IsMatchAll(); }
  void WriteSelect(CArxStream& stream, int32_t tag) override { Write(stream); }
  void ReadSelect(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag) override {
    Read(stream, tag, mode, listTag);
  }

 protected:
  /// 1, 2 or 4 for the target against the key.
  virtual int16_t RawCompare(CArxPersist* target, int16_t position) { return kArxMatch; }
  virtual void ReadKey(CArxStream& stream) {}
  virtual void WriteKey(CArxStream& stream) {}
  virtual bool IsStringSelect() const { return false; }
  /// Reads the select's field of the target as the type; false when unknown.
  bool ReadTargetField(CArxPersist* target, int16_t position, int32_t type, void* value,
                       int32_t capacity = kArxTextSize);

 private:
  int32_t typeCode_;
  int32_t tag_;
  int32_t mode_;
  uint8_t flags_ = kCaseSensitive;
};

/// A select of one typed field: T is the key, ReadType the type the field is
/// read as.
template <class T, int32_t TypeCode, int32_t ReadType>
class CArxValueSelect : public CArxSelect {
 public:
  explicit CArxValueSelect(int32_t tag = kArxTagNull, T key = T{}, int32_t mode = kArxMatch)
      : CArxSelect(TypeCode, tag, mode), key_(key) {}
  T GetKey() const { return key_; }
  void SetKey(T key) { key_ = key; }
  int32_t GetRecordLength() const override { return 12 + static_cast<int32_t>(sizeof(T)); }

 protected:
  int16_t RawCompare(CArxPersist* target, int16_t position) override;
  void ReadKey(CArxStream& stream) override;
  void WriteKey(CArxStream& stream) override;

  T key_;
};

using CArxBooleanSelect = CArxValueSelect<uint8_t, ArxTag("bool"), kArxTypeBool>;
using CArxShortSelect = CArxValueSelect<int16_t, ArxTag("shor"), kArxTypeShort>;
using CArxLongSelect = CArxValueSelect<int32_t, ArxTag("long"), kArxTypeLong>;
using CArxFloatSelect = CArxValueSelect<float, ArxTag("sing"), kArxTypeSingle>;
using CArxDoubleSelect = CArxValueSelect<double, ArxTag("doub"), kArxTypeDouble>;
using CArxLongDoubleSelect = CArxValueSelect<double, ArxTag("exte"), kArxTypeExtended>;

/// "ulng": read as "long" from an object and as "ulng" from an entry,
/// compared unsigned.
class CArxUnsignedLongSelect : public CArxSelect {
 public:
  explicit CArxUnsignedLongSelect(int32_t tag = kArxTagNull, uint32_t key = 0, int32_t mode = kArxMatch,
                                  int32_t typeCode = ArxTag("ulng"))
      : CArxSelect(typeCode, tag, mode), key_(key) {}
  uint32_t GetKey() const { return key_; }
  void SetKey(uint32_t key) { key_ = key; }
  int32_t GetRecordLength() const override { return 16; }

 protected:
  int16_t RawCompare(CArxPersist* target, int16_t position) override;
  void ReadKey(CArxStream& stream) override;
  void WriteKey(CArxStream& stream) override;

  uint32_t key_;
};

/// "ID  ": an object id on the tag "ID  "; made with id 0 it matches all.
class CArxIDSelect : public CArxUnsignedLongSelect {
 public:
  explicit CArxIDSelect(int32_t id = 0);

  /// The key of an id index for the id. Keys are made for every insert and
  /// removal, so the first one in use lives in one static slot; while it is
  /// taken further keys come from the heap. Either way `delete` gives it back.
  static CArxIDSelect* MakeKey(int32_t id);
  /// True while the static slot holds a key.
  static bool IsKeySlotInUse();

  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  // Inline, so the compiler sees heap keys go back to the global delete that
  // matches the global new above.
  static void operator delete(void* block) {
    if (!ReleaseKeySlot(block)) ::operator delete(block);
  }

 private:
  /// True, with the slot given back, when `block` is the static slot.
  static bool ReleaseKeySlot(void* block);
};

/// "TEXT": a fixed text of 255 characters and a terminator.
class CArxNativeStringSelect : public CArxSelect {
 public:
  explicit CArxNativeStringSelect(int32_t tag = kArxTagNull, const char* text = "", int32_t mode = kArxMatch);
  const char* GetText() const { return key_; }
  int32_t GetRecordLength() const override { return 12 + kArxTextSize; }

 protected:
  int16_t RawCompare(CArxPersist* target, int16_t position) override;
  void ReadKey(CArxStream& stream) override;
  void WriteKey(CArxStream& stream) override;
  bool IsStringSelect() const override { return true; }

 private:
  char key_[kArxTextSize] = {};
};

/// "strp": an owned copy of a C string (none for an empty text).
class CArxStringSelect : public CArxSelect {
 public:
  explicit CArxStringSelect(int32_t tag = kArxTagNull, const char* text = nullptr, int32_t mode = kArxMatch);
  /// Copies the text; an empty text leaves no copy.
  void SetText(const char* text);
  /// The text, or null.
  const char* GetText() const { return hasText_ ? key_.c_str() : nullptr; }
  int32_t GetRecordLength() const override { return 12 + static_cast<int32_t>(key_.size()); }

 protected:
  int16_t RawCompare(CArxPersist* target, int16_t position) override;
  void ReadKey(CArxStream& stream) override;
  void WriteKey(CArxStream& stream) override;
  bool IsStringSelect() const override { return true; }

 private:
  std::string key_;
  bool hasText_ = false;
};

/// "scls": objects of a class, or of a class and its subclasses. Not folded.
class CArxClassSelect : public CArxSelect {
 public:
  explicit CArxClassSelect(int32_t classID = 0, bool includeSubclasses = false);
  int16_t Compare(CArxPersist* target, int16_t position, int16_t* outCode) override;
  int32_t GetRecordLength() const override { return 14; }

 protected:
  void ReadKey(CArxStream& stream) override;
  void WriteKey(CArxStream& stream) override;

 private:
  int32_t classID_;
  bool includeSubclasses_;
};

/// Base of "OR  " and "AND ": up to 16 owned terms.
class CArxCompoundSelect : public CArxSelect {
 public:
  static constexpr int16_t kMaxTerms = 16;

  explicit CArxCompoundSelect(int32_t typeCode);
  CArxSelect* GetSearchSelect() override;
  int32_t GetRecordLength() const override;
  void Read(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag) override;
  void Write(CArxStream& stream, int32_t listTag = kArxTagList) override;

  /// Inserts a term at the position (-1: the end); false (the term
  /// destroyed) when 16 terms are held already.
  bool InsertTerm(std::unique_ptr<CArxSelect> term, int16_t position = -1);
  /// Removes and answers the term at the position (-1: the last).
  std::unique_ptr<CArxSelect> RemoveTerm(int16_t position = -1);
  void SwapTerms(int16_t first, int16_t second);
  int16_t GetTermCount() const { return count_; }
  CArxSelect* GetTerm(int16_t position) const { return terms_[position].get(); }

 protected:
  int16_t count_ = 0;
  std::unique_ptr<CArxSelect> terms_[kMaxTerms];
};

class CArxOrSelect : public CArxCompoundSelect {
 public:
  CArxOrSelect() : CArxCompoundSelect(ArxTag("OR  ")) {}
  int16_t Compare(CArxPersist* target, int16_t position, int16_t* outCode) override;
};

class CArxAndSelect : public CArxCompoundSelect {
 public:
  explicit CArxAndSelect(int32_t typeCode = ArxTag("AND ")) : CArxCompoundSelect(typeCode) {}
  int16_t Compare(CArxPersist* target, int16_t position, int16_t* outCode) override;
  /// Leading terms that steer a search (0 means 1).
  int16_t GetLeadingCount() const { return leading_; }
  void SetLeadingCount(int16_t count) { leading_ = count; }

 private:
  int16_t leading_ = 0;
};

/// "rang": made as an AND select.
class CArxRangeSelect : public CArxAndSelect {
 public:
  CArxRangeSelect() : CArxAndSelect(ArxTag("rang")) {}
};

/// One entry of the select registry.
struct ArxSelectClass {
  int32_t typeCode;
  int32_t parentTypeCode;  // 0: none
  const char* name;
  std::unique_ptr<CArxSelect> (*factory)();  // null: not made by the registry
};

/// The registry entry of a type code, or null.
const ArxSelectClass* ArxFindSelectClass(int32_t typeCode);
/// An empty select of a registered type code; null for any other. Installed
/// as the streams' select factory by the environment.
std::unique_ptr<ArxSelectRecord> ArxMakeSelect(int32_t typeCode);

/// Plans an AND select for an index keyed by the tags in order: the terms on
/// each key tag are moved to the front (only when the select allows
/// reordering; a term that would have to move otherwise ends the plan),
/// nested AND terms taking part by their own leading term. The number of
/// leading terms the index serves, also stored as the select's leading
/// count (0 leaves it at 1).
int16_t ArxPlanSelect(CArxAndSelect& select, const int32_t* keyTags, int16_t tagCount);

/// The key callback of the ID index and ID list: "ngky" with an object makes
/// an ID select for its id (the caller owns it); "ncsp" with a select rates
/// it: 1 for an ID select or none, for an AND select the number of ID terms
/// moved to the front, else 0.
intptr_t ArxIDKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second);

}  // namespace npoveq::store
