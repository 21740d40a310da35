// The persistent object base: life cycle, file record and typed fields.
//
// Persistent header, the start of every object record. Big-endian.
//
//   OFFSET  SIZE  FIELD      MEANING
//        0     1  flags 1    bit-reversed; leaf 0x01, root 0x02, temporary
//                            0x04, node kind 0x18, bool1 0x80. Busy 0x40 and
//                            the reserved 0x20 are never written and are
//                            cleared on reading.
//        1     1  flags 2    bit-reversed; bool2 0x01, bool3 0x02. The dirty
//                            state 0xC0 and the reserved 0x3C are never
//                            written and are cleared on reading.
//        2     4  version    only when the format carries object versions
//
// Example: a new leaf root of version 1 is C0 00 00 00 00 01.
// Written by WriteObject, read by ReadObject; tested in CArxPersistTest.
#include "store/CArxPersist.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ArxPersistStacks.h"
#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxFormat.h"
#include "store/CArxHandle.h"
#include "store/CArxMetaClass.h"

namespace npoveq::store {
namespace {

// Auto-release stack shared by every object. AutoReference pushes onto it and gives the object one
// extra reference. AutoRelease, or ArxUnwindStacks down to a saved depth, pops it in LIFO order
// and takes that reference away. gAutoDepth is the next free slot.
CArxPersist* gAutoRelease[kArxAutoReleaseDepth] = {};
int16_t gAutoDepth = 0;
// Busy stack shared by every object. SetBusy pushes an object and PopBusy clears its busy bit, so
// SetBusy and PopBusy calls must nest across all objects.
CArxPersist* gBusy[kArxBusyDepth] = {};
int16_t gBusyDepth = 0;

// Adds 7 and clears the low three bits. For example, 6 becomes 8, 2 becomes 8 and 9 becomes 16.
int32_t RoundUp8(int32_t length) { return (length + 7) & ~7; }

struct FieldEntry {
  int32_t tag;
  const char* name;
};

// Index order here is the order GetFieldTag reports. The name beside each tag is what GetFieldName
// copies out. GetField also serves "NPfl", which has no entry here, so enumeration and name lookup
// skip it.
constexpr FieldEntry kFields[CArxPersist::kFieldCount] = {
    {ArxTag("ID  "), "fID"},        {ArxTag("NPlf"), "fLeaf"},    {ArxTag("NPrt"), "fRoot"},
    {ArxTag("NPtm"), "fTemporary"}, {ArxTag("NPlo"), "fLocal"},   {ArxTag("NPbz"), "fBusy"},
    {ArxTag("NPb1"), "fBool1"},     {ArxTag("NPb2"), "fBool2"},   {ArxTag("NPb3"), "fBool3"},
    {ArxTag("NPdy"), "fDirty"},     {ArxTag("NPvr"), "fVersion"}, {ArxTag("mark"), "fMark"},
    {ArxTag("NPrc"), "fRefCnt"},    {ArxTag("NPpr"), "fParent"},
};

// Value conversion.

enum class Kind {
  Bool,
  Short,
  UShort,
  Long,
  ULong,
  Single,
  Double,
  Extended,
  Pointer,
  StringPointer,
  Text,
  TextBuffer,
  Blob
};

// Linear search of the table below. Any code not listed returns false, and ConvertValue turns that
// into an unknown-type failure.
bool KindOf(int32_t type, Kind* kind) {
  struct Row {
    int32_t type;
    Kind kind;
  };
  static constexpr Row kRows[] = {
      {kArxTypeBool, Kind::Bool},       {kArxTypeShort, Kind::Short},
      {kArxTypeUShort, Kind::UShort},   {kArxTypeLong, Kind::Long},
      {kArxTypeULong, Kind::ULong},     {kArxTypeSingle, Kind::Single},
      {kArxTypeDouble, Kind::Double},   {kArxTypeExtended, Kind::Extended},
      {kArxTypePointer, Kind::Pointer}, {kArxTypeStringPointer, Kind::StringPointer},
      {kArxTypeText, Kind::Text},       {kArxTypeTextBuffer, Kind::TextBuffer},
      {kArxTypeBlob, Kind::Blob},
  };
  for (const Row& row : kRows) {
    if (row.type == type) {
      *kind = row.kind;
      return true;
    }
  }
  return false;
}

bool IsInteger(Kind kind) {
  return kind == Kind::Short || kind == Kind::UShort || kind == Kind::Long || kind == Kind::ULong;
}
bool IsFloat(Kind kind) { return kind == Kind::Single || kind == Kind::Double || kind == Kind::Extended; }
bool IsTextual(Kind kind) {
  return kind == Kind::Text || kind == Kind::TextBuffer || kind == Kind::StringPointer;
}

// Load and Store copy through memcpy, so the value may sit at any alignment in the caller's
// buffer.
template <class T>
T Load(const void* value) {
  T out{};
  std::memcpy(&out, value, sizeof out);
  return out;
}

template <class T>
void Store(void* value, T in) {
  std::memcpy(value, &in, sizeof in);
}

// Widens to 64 bits, signed or unsigned by kind; for example, a UShort 0xFFFF gives 65535, not -1.
// Bool gives 0 or 1, and every non-integer kind gives 0.
int64_t IntegerOf(Kind kind, const void* value) {
  switch (kind) {
    case Kind::Bool:
      return Load<uint8_t>(value) != 0 ? 1 : 0;
    case Kind::Short:
      return Load<int16_t>(value);
    case Kind::UShort:
      return Load<uint16_t>(value);
    case Kind::Long:
      return Load<int32_t>(value);
    case Kind::ULong:
      return Load<uint32_t>(value);
    default:
      return 0;
  }
}

// Extended is read as an 8-byte double, the same as Double. Integer kinds and Bool go through
// IntegerOf.
double FloatOf(Kind kind, const void* value) {
  switch (kind) {
    case Kind::Single:
      return Load<float>(value);
    case Kind::Double:
    case Kind::Extended:
      return Load<double>(value);
    default:
      return static_cast<double>(IntegerOf(kind, value));
  }
}

// Truncation toward zero through a 64-bit integer; values beyond its range
// saturate and NaN gives 0, so no input reaches an undefined conversion.
int64_t Truncate(double value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63 as a double, which is itself out of range, so >= is the right test.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The given value as an integer of the wanted width (low bits kept).
int64_t WholeOf(Kind kind, const void* value) {
  // Floats are truncated toward zero. For example, 3.9 gives 3 and -3.9 gives -3. The caller keeps
  // only the low 16 or 32 bits of the result.
  return IsFloat(kind) ? Truncate(FloatOf(kind, value)) : IntegerOf(kind, value);
}

// StringPointer holds the address of its text; Text and TextBuffer hold the characters in place at
// value.
const char* TextOf(Kind kind, const void* value) {
  if (kind == Kind::StringPointer) return Load<const char*>(value);
  return static_cast<const char*>(value);
}

// Copies at most capacity-1 bytes and always adds a terminator. For example, "FALSE" into capacity
// 4 gives "FAL". A zero or negative capacity writes nothing at all.
void CopyText(void* wanted, int32_t capacity, const char* text, size_t length) {
  if (capacity <= 0) return;
  size_t kept = length < static_cast<size_t>(capacity - 1) ? length : static_cast<size_t>(capacity - 1);
  auto* out = static_cast<char*>(wanted);
  if (kept > 0) std::memcpy(out, text, kept);
  out[kept] = 0;
}

// Returns the offset of the first zero byte within limit, or limit when none is found.
size_t BoundedLength(const char* text, size_t limit) {
  const void* end = std::memchr(text, 0, limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Both throw through ArxFail. Refuse is used for pairs of known types that have no conversion in
// that direction; Unknown for kinds with no rule at all.
[[noreturn]] void Refuse() { ArxFail(kArxNoHeader); }
[[noreturn]] void Unknown() { ArxFail(kArxUnknownValueType); }

// Numbers are first formatted into a 64-byte scratch buffer and then copied, truncated to capacity
// like every other case.
void ToText(Kind given, const void* value, void* wanted, int32_t capacity) {
  char number[64];
  switch (given) {
    case Kind::Text:
    case Kind::TextBuffer: {
      const char* text = TextOf(given, value);
      CopyText(wanted, capacity, text, std::strlen(text));
      return;
    }
    case Kind::StringPointer: {
      const char* text = TextOf(given, value);
      // A null string pointer gives an empty result instead of being read.
      CopyText(wanted, capacity, text ? text : "", text ? std::strlen(text) : 0);
      return;
    }
    case Kind::Blob: {
      auto* handle = const_cast<CArxHandle*>(static_cast<const CArxHandle*>(value));
      const uint8_t* data = handle->GetData();
      if (!data) {
        CopyText(wanted, capacity, "", 0);
        return;
      }
      // Blob data carries no terminator of its own.
      const char* text = reinterpret_cast<const char*>(data);
      CopyText(wanted, capacity, text, BoundedLength(text, static_cast<size_t>(handle->GetSize())));
      return;
    }
    case Kind::Bool: {
      const char* text = Load<uint8_t>(value) ? "TRUE" : "FALSE";
      CopyText(wanted, capacity, text, std::strlen(text));
      return;
    }
    case Kind::Double:
      // Exponent form, e.g. 1.5 gives "1.500000e+00".
      std::snprintf(number, sizeof number, "%le", Load<double>(value));
      break;
    case Kind::Extended:
      std::snprintf(number, sizeof number, "%Le", static_cast<long double>(Load<double>(value)));
      break;
    case Kind::Long:
      std::snprintf(number, sizeof number, "%ld", static_cast<long>(Load<int32_t>(value)));
      break;
    case Kind::Short:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(Load<int16_t>(value)));
      break;
    case Kind::Single:
      std::snprintf(number, sizeof number, "%e", static_cast<double>(Load<float>(value)));
      break;
    case Kind::ULong:
      std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(Load<uint32_t>(value)));
      break;
    case Kind::UShort:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(Load<uint16_t>(value)));
      break;
    case Kind::Pointer:
      // A Pointer has no text form; Unknown throws, so the copy below is not reached for it.
      Unknown();
  }
  CopyText(wanted, capacity, number, std::strlen(number));
}

// Only these five exact spellings count as true. "yes", " TRUE" and null all give false.
bool IsTrueText(const char* text) {
  if (!text) return false;
  for (const char* yes : {"TRUE", "true", "T", "t", "1"}) {
    if (std::strcmp(text, yes) == 0) return true;
  }
  return false;
}

// Writes a single byte, 0 or 1. A non-zero number, a non-null pointer or one of the true spellings
// gives 1. A Blob throws.
void ToBool(Kind given, const void* value, void* wanted) {
  bool result = false;
  if (given == Kind::Bool || IsInteger(given)) {
    result = IntegerOf(given, value) != 0;
  } else if (given == Kind::Pointer) {
    result = Load<const void*>(value) != nullptr;
  } else if (IsFloat(given)) {
    result = FloatOf(given, value) != 0.0;
  } else if (IsTextual(given)) {
    result = IsTrueText(TextOf(given, value));
  } else {
    Unknown();
  }
  Store<uint8_t>(wanted, result ? 1 : 0);
}

// Integer targets store the low 16 or 32 bits of the 64-bit whole value, so signed and unsigned
// widths share one store. For example, Long 70000 to Short stores 4464, and -1 to UShort stores
// 0xFFFF.
void ToNumber(Kind given, const void* value, Kind wantedKind, void* wanted) {
  if (IsTextual(given) || given == Kind::TextBuffer || given == Kind::Pointer) Refuse();
  if (given == Kind::Blob) Unknown();
  switch (wantedKind) {
    case Kind::Short:
    case Kind::UShort:
      Store<uint16_t>(wanted, static_cast<uint16_t>(WholeOf(given, value)));
      return;
    case Kind::Long:
    case Kind::ULong:
      Store<uint32_t>(wanted, static_cast<uint32_t>(WholeOf(given, value)));
      return;
    case Kind::Single:
      Store<float>(wanted, static_cast<float>(FloatOf(given, value)));
      return;
    case Kind::Double:
    case Kind::Extended:
      Store<double>(wanted, FloatOf(given, value));
      return;
    default:
      Unknown();
  }
}

// Stores an address only, never the bytes. A Text source gives the address of its in-place
// characters. A Blob gives its handle's data pointer, which may be null.
void ToPointer(Kind given, const void* value, void* wanted) {
  switch (given) {
    case Kind::Pointer:
    case Kind::StringPointer:
      Store<const void*>(wanted, Load<const void*>(value));
      return;
    case Kind::Text:
    case Kind::TextBuffer:
      Store<const void*>(wanted, value);
      return;
    case Kind::Blob: {
      auto* handle = const_cast<CArxHandle*>(static_cast<const CArxHandle*>(value));
      Store<const void*>(wanted, handle->GetData());
      return;
    }
    default:
      Refuse();
  }
}

// Strings are stored with their terminator, so "ab" sets 3 bytes. A null string pointer leaves the
// target unchanged.
void ToBlob(Kind given, const void* value, void* wanted) {
  auto* target = static_cast<CArxHandle*>(wanted);
  switch (given) {
    case Kind::Blob:
      target->CopyFrom(*const_cast<CArxHandle*>(static_cast<const CArxHandle*>(value)));
      return;
    case Kind::Pointer:
    case Kind::StringPointer: {
      const char* text = Load<const char*>(value);
      if (text) target->SetBytes(text, static_cast<int32_t>(std::strlen(text) + 1));
      return;
    }
    case Kind::Text: {
      const char* text = static_cast<const char*>(value);
      target->SetBytes(text, static_cast<int32_t>(std::strlen(text) + 1));
      return;
    }
    default:
      Refuse();
  }
}

}  // namespace

// Life cycle.

CArxPersist::CArxPersist() = default;

CArxPersist::~CArxPersist() = default;

// Each pass reserves the size, tries the allocation, and on failure undoes the reservation and
// purges. Only passes where the purge frees nothing add to attempts, so the loop keeps going for
// as long as purges make progress.
void* CArxPersist::operator new(size_t size) {
  auto bytes = static_cast<int32_t>(size);
  int16_t attempts = 0;
  for (;;) {
    // Over the limit the reservation purges and gives up after 5 passes
    // without progress.
    ArxReserveMemory(bytes);
    if (void* block = ArxAlloc(size)) return block;
    ArxReleaseMemory(bytes);
    int32_t before = ArxGetMemoryInUse();
    ArxPurgeAll(bytes);
    if (ArxGetMemoryInUse() == before && ++attempts >= kArxMaxPurgeAttempts) ArxFail(kArxOutOfMemory);
  }
}

// Releases from the reservation the same byte count that operator new reserved for this size.
void CArxPersist::operator delete(void* pointer, size_t size) {
  if (!pointer) return;
  ArxReleaseMemory(static_cast<int32_t>(size));
  ArxFree(pointer);
}

// The factory makes an empty instance of the same meta class, and CopyFrom fills it. If CopyFrom
// fails, one reference is removed from the new object before the failure is rethrown.
CArxPersist* CArxPersist::Clone() {
  CArxMetaClass* meta = GetMetaClass();
  CArxPersist* made = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
  if (!made) ArxFail(kArxOutOfMemory);
  try {
    made->CopyFrom(*this);
  } catch (const ArxFailure&) {
    made->RemoveReference();
    throw;
  }
  return made;
}

int32_t CArxPersist::GetFileLength(const CArxFormat* format) const {
  // The two flag bytes, plus the 4-byte version when the format carries versions or no format is
  // given: 6 or 2.
  return !format || format->HasVersionLong() ? 6 : 2;
}

int32_t CArxPersist::GetFieldTag(int16_t* index) const {
  // An index past the table comes back reduced by kFieldCount, with the null tag. For example,
  // kFieldCount+2 becomes 2.
  if (*index >= 0 && *index < kFieldCount) return kFields[*index].tag;
  *index = static_cast<int16_t>(*index - kFieldCount);
  return kArxTagNull;
}

bool CArxPersist::GetFieldName(int32_t tag, char* buffer, int32_t size) const {
  for (const FieldEntry& field : kFields) {
    if (field.tag != tag) continue;
    // The name is truncated to size through CopyText. A false result leaves the buffer untouched.
    CopyText(buffer, size, field.name, std::strlen(field.name));
    return true;
  }
  return false;
}

// Uses only the first index definition. Returns null when there is no meta class, no index, no key
// class or no key factory.
ArxSelectRecord* CArxPersist::GetKey() {
  CArxMetaClass* meta = GetMetaClass();
  if (!meta || meta->GetIndexDefCount() == 0) return nullptr;
  CArxMetaClass* keyClass = CArxMetaClass::Find(meta->GetIndexDef(0).keyID);
  ArxKeyFactory factory = keyClass ? keyClass->GetKeyFactory() : nullptr;
  if (!factory) return nullptr;
  return reinterpret_cast<ArxSelectRecord*>(factory(ArxTag("ngky"), this, 0, 0));
}

// Each field is read as its native type and converted into the caller's type by ConvertValue. An
// unsupported conversion therefore throws; false means only that the tag is unknown here.
bool CArxPersist::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  auto give = [&](int32_t nativeType, const void* native) {
    ConvertValue(nativeType, native, type, value, capacity);
    return true;
  };
  auto flag = [&](bool on) {
    uint8_t bit = on ? 1 : 0;
    return give(kArxTypeBool, &bit);
  };
  switch (tag) {
    case ArxTag("ID  "):
      return give(kArxTypeLong, &id_);
    case ArxTag("NPlf"):
      return flag(IsLeaf());
    case ArxTag("NPrt"):
      return flag(IsRoot());
    case ArxTag("NPtm"):
      return flag(IsTemporary());
    case ArxTag("NPlo"):
      return flag(IsLocal());
    case ArxTag("NPbz"):
      return flag(IsBusy());
    case ArxTag("NPb1"):
      return flag(GetBool1());
    case ArxTag("NPb2"):
      return flag(GetBool2());
    case ArxTag("NPb3"):
      return flag(GetBool3());
    case ArxTag("NPdy"): {
      int16_t dirty = GetDirtyState();
      return give(kArxTypeShort, &dirty);
    }
    case ArxTag("NPvr"):
      return give(kArxTypeLong, &version_);
    case ArxTag("mark"):
      return give(kArxTypeLong, &mark_);
    case ArxTag("NPrc"): {
      auto count = static_cast<int16_t>(refCount_);
      return give(kArxTypeShort, &count);
    }
    case ArxTag("NPpr"): {
      const void* parent = parent_;
      return give(kArxTypePointer, &parent);
    }
    case ArxTag("NPfl"): {
      // Both flag bytes as one value: byte 1 high, byte 2 low.
      auto both = static_cast<uint16_t>((flags1_ << 8) | flags2_);
      return give(kArxTypeUShort, &both);
    }
    default:
      return false;
  }
}

bool CArxPersist::SetField(int32_t tag, int32_t type, const void* value) {
  // Only the ID is writable. A converted value is taken as 32 bits, so 0xFFFFFFFF is stored as -1.
  if (tag != ArxTag("ID  ")) return false;
  uint32_t id = 0;
  if (type == kArxTypeULong) {
    id = Load<uint32_t>(value);
  } else {
    ConvertValue(type, value, kArxTypeULong, &id);
  }
  id_ = static_cast<int32_t>(id);
  SetDirty(kArxChanged);
  return true;
}

// Returns whether the record was moved. A busy object is left alone. An object with no file
// position, or one that is unchanged and not forced, is only marked clean.
bool CArxPersist::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  if (IsBusy()) return false;
  if (mark_ == 0 || (!IsDirty() && !force)) {
    SetDirtyState(kArxClean);
    return false;
  }
  return ArxWithStacksUnwound([&] {
    bool moved = false;
    ArxStoreSpace* database = database_;
    // With relocate, looks for free space before the current mark; the streams are flushed first.
    if (relocate && database) {
      int32_t length = GetFileLength(database->GetCurrentFormat());
      database->FlushStreams();
      // Finding space and freeing the old extent can drop the record's last
      // other holder (a free-space node emptied or merged away): it is held
      // meanwhile, and gone after the release when the hold was the last.
      AutoReference();
      int32_t space = database->FindSpaceBefore(length, mark_);
      if (space != 0) {
        // mark_ can have been cleared while space was sought; the space found is then handed back
        // through DeferFree.
        if (mark_ != 0) {
          MoveTo(space);
        } else {
          database->DeferFree(space, length);
        }
      }
      // Read before the release. If the hold was the only reference, AutoRelease deletes this
      // object, and nothing after it may touch members.
      bool lastHolder = GetRefCount() == 1;
      AutoRelease();
      if (lastHolder) return space != 0;
      if (space != 0) {
        moved = true;
        if (mark_ == 0) {
          SetDirtyState(kArxClean);
          return true;
        }
      }
    }
    // While busy, a nested Commit of this object returns false at the top, and Purge and CanPurge
    // refuse it.
    SetBusy();
    if (force || IsDirty() || moved) {
      WriteRecord(stream, kArxTagObject);
      SetDirtyState(kArxClean);
    }
    PopBusy();
    return moved;
  });
}

const CArxFormat* CArxPersist::CurrentFormat() const {
  return database_ ? database_->GetCurrentFormat() : nullptr;
}

// Takes the stream's store space when it has one. Flag bits that belong only to memory are masked
// out as the header describes.
void CArxPersist::ReadObject(CArxStream& stream, int32_t tag) {
  if (ArxStoreSpace* space = stream.GetStoreSpace()) database_ = space;
  stream.BeginObjectRead(*this);
  uint8_t flags[2] = {};
  stream.ReadFlagBytes(flags, 2, ArxTag("NPfl"));
  flags1_ = static_cast<uint8_t>(flags[0] & ~(kBusyBit | kReservedBit));
  flags2_ = static_cast<uint8_t>(flags[1] & (kBool2Bit | kBool3Bit));
  const CArxFormat* format = stream.GetReadFormat();
  if (!format || format->HasVersionLong()) version_ = stream.ReadLong(ArxTag("vers"));
  // A freshly read object counts one reference; ReleaseIfUnused keeps the holders' count across a
  // re-read.
  refCount_ = 1;
}

void CArxPersist::WriteObject(CArxStream& stream, int32_t tag) {
  stream.BeginObjectWrite(*this);
  // The busy and dirty bits describe this process's memory, never the file.
  uint8_t flags[2] = {static_cast<uint8_t>(flags1_ & ~(kBusyBit | kReservedBit)),
                      static_cast<uint8_t>(flags2_ & (kBool2Bit | kBool3Bit))};
  stream.WriteFlagBytes(flags, 2, ArxTag("NPfl"));
  const CArxFormat* format = stream.GetWriteFormat();
  if (!format || format->HasVersionLong()) stream.WriteLong(version_, ArxTag("vers"));
}

void CArxPersist::WriteRecord(CArxStream& stream, int32_t tag) {
  WriteObject(stream, tag);
  // Pads with zeros up to the 8-byte-rounded end of the extent. For example, with mark 64 and a
  // 6-byte header the end is 72, so a stream at 70 gets 2 zero bytes. Nothing is padded without a
  // mark, or when the stream sits before the mark.
  if (mark_ <= 0) return;
  int32_t end = mark_ + RoundUp8(GetFileLength(stream.GetWriteFormat()));
  int32_t position = stream.GetMark();
  if (position < mark_) return;
  static constexpr uint8_t kZeros[64] = {};
  while (position < end) {
    int32_t count = end - position < 64 ? end - position : 64;
    stream.WriteBytes(kZeros, count);
    position += count;
  }
}

// Clears only the child's back link; the child's reference count is unchanged.
void CArxPersist::DetachChild(CArxPersist* child) {
  if (child) child->parent_ = nullptr;
}

// Allocates an extent of the current format's length, marks the object added and gives it an ID if
// it has none. On failure, any extent taken is freed and the mark cleared, while database_ stays
// set.
void CArxPersist::AddToDatabase(ArxStoreSpace* database) {
  assert(database && "an object is added to a database");
  database_ = database;
  int32_t length = GetFileLength(database->GetCurrentFormat());
  int32_t taken = 0;
  ArxProtect(
      [&] {
        taken = database->AllocateExtent(length);
        SetDirty(kArxAdded);
        mark_ = taken;
        if (id_ == 0) id_ = database->AllocateIDs(1);
      },
      [&](const ArxFailure&) {
        if (taken != 0) database->FreeExtent(taken, length);
        mark_ = 0;
      });
}

void CArxPersist::MoveTo(int32_t newMark) {
  // An object with no file position has nothing to move. The old extent is freed only after the
  // new mark is set and the database is told of the change.
  if (mark_ == 0) return;
  int32_t old = mark_;
  mark_ = newMark;
  SetDirty(kArxChanged);
  if (database_) database_->FreeExtent(old, GetFileLength(database_->GetCurrentFormat()));
}

void CArxPersist::RemoveFromFile() {
  ArxWithStacksUnwound([&] {
    SetBusy();
    if (mark_ != 0 && database_) database_->FreeExtent(mark_, GetFileLength(database_->GetCurrentFormat()));
    SetDirty(kArxRemoved);
    mark_ = 0;
    PopBusy();
    return 0;
  });
  // Cleared only after the lambda, so SetDirty(kArxRemoved) inside it still reaches the database.
  database_ = nullptr;
}

bool CArxPersist::ReleaseIfUnused() {
  // Noted before SetDirty(kArxClean), so the branches below choose by the state the object had on
  // entry.
  int16_t noted = GetDirtyState();
  SetDirty(kArxClean);
  // A placed, shared, not newly added object is re-read from the main stream, dropping its changes
  // in memory. A newly added one loses its mark. Otherwise its dirty and laundry bits are cleared
  // and the database is told.
  if (mark_ != 0 && refCount_ > 1 && noted != kArxAdded && database_ && database_->GetMainStream()) {
    // Reading starts the count again; the holders keep theirs even when a
    // damaged record stops the read halfway.
    ArxSaveAndRestore<uint16_t> kept(refCount_);
    ReadObject(*database_->GetMainStream(), kArxTagObject);
  } else if (noted == kArxAdded) {
    mark_ = 0;
  } else if (IsDirty() || (flags2_ & kLaundryMask) != 0) {
    flags2_ = static_cast<uint8_t>(flags2_ & ~(kDirtyMask | kLaundryMask));
    if (database_) database_->DirtyObjectForgotten();
  }
  // True when the object still has a file record and other holders.
  return mark_ != 0 && refCount_ > 1;
}

void CArxPersist::SetID(int32_t id) {
  // Without a file position or a database, only the field changes; otherwise the database is given
  // the object again through AddObject.
  if (mark_ == 0 || !database_) {
    id_ = id;
    return;
  }
  ArxStoreSpace* database = database_;
  id_ = id;
  database->AddObject(*this);
}

// Copies only the leaf, root, temporary and bool1–3 bits and the ID. Busy, local and dirty bits,
// the mark, database, version, count and parent stay this object's own; a different version only
// marks it changed.
void CArxPersist::CopyFrom(CArxPersist& other) {
  constexpr uint8_t kCopied1 = kLeafBit | kRootBit | kTemporaryBit | kBool1Bit;
  constexpr uint8_t kCopied2 = kBool2Bit | kBool3Bit;
  flags1_ = static_cast<uint8_t>((flags1_ & ~kCopied1) | (other.flags1_ & kCopied1));
  flags2_ = static_cast<uint8_t>((flags2_ & ~kCopied2) | (other.flags2_ & kCopied2));
  id_ = other.id_;
  if (version_ != other.version_) SetDirty(kArxChanged);
}

int32_t CArxPersist::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  // Returns the new mark when the record had to move, else 0. Lengths with the same rounded size
  // share one extent, so they only mark the object changed; 2 and 6 both round to 8.
  return ArxWithStacksUnwound([&] {
    // Held across the free and allocate, as in Commit.
    AutoReference();
    int32_t oldLength = GetFileLength(oldFormat);
    int32_t newLength = GetFileLength(newFormat);
    int32_t moved = 0;
    if (oldLength != newLength) {
      if (RoundUp8(oldLength) == RoundUp8(newLength) || mark_ == 0 || !database_) {
        SetDirty(kArxChanged);
      } else {
        database_->FreeExtent(mark_, oldLength);
        mark_ = database_->AllocateExtent(newLength);
        moved = mark_;
        SetDirty(kArxChanged);
      }
    }
    AutoRelease();
    return moved;
  });
}

// Purgeable when not busy and held by at most one reference; request is not read.
bool CArxPersist::CanPurge(int32_t* request) { return !IsBusy() && refCount_ < 2; }

bool CArxPersist::Purge(int32_t* request) {
  // A successful purge drops the last reference and so deletes the object. request is set to 0
  // once memory in use is at least request bytes below the level before reservation. For example,
  // before 1000, request 200 and in use 790 give 790 <= 800, so request becomes 0.
  if (IsDirty() || IsBusy() || refCount_ != 1) return false;
  if (request && static_cast<int64_t>(ArxGetMemoryInUse()) <=
                     static_cast<int64_t>(ArxGetMemoryBeforeReservation()) - *request) {
    *request = 0;
  }
  RemoveReference();
  return true;
}

CArxMetaClass* CArxPersist::GetMetaClass() const { return CArxMetaClass::Find(GetClassID()); }

void CArxPersist::SetDirty(int16_t request) {
  // An object with no file position passes on only requests with bit 0 set. Any request with bit 2
  // set is dropped, and nothing is passed on without a database.
  if (mark_ == 0 && (request & 1) == 0) return;
  if (request & 4) return;
  if (database_) database_->SetObjectDirty(*this, request);
}

void CArxPersist::SetDirtyState(int16_t state) {
  // Keeps the low two bits of state, so 5 is stored as 1.
  flags2_ = static_cast<uint8_t>((flags2_ & ~kDirtyMask) | ((state & 3) << kDirtyShift));
}

void CArxPersist::SetLocalState(uint8_t state) {
  // As SetDirtyState: only the low two bits of state are kept, in the local field.
  flags1_ = static_cast<uint8_t>((flags1_ & ~kLocalMask) | ((state & 3) << kLocalShift));
}

void CArxPersist::SetFlag1(uint8_t bit, bool on) {
  flags1_ = static_cast<uint8_t>(on ? (flags1_ | bit) : (flags1_ & ~bit));
}

void CArxPersist::SetFlag2(uint8_t bit, bool on) {
  flags2_ = static_cast<uint8_t>(on ? (flags2_ | bit) : (flags2_ & ~bit));
}

// References and the two stacks.

void CArxPersist::AddReference() {
  // The count is 16 bits, and the overflow check is an assert only.
  assert(refCount_ < 0xFFFF && "reference count overflow");
  ++refCount_;
}

// Returns the remaining count. At zero, the parent is told to detach this child unless its ID is
// -1, and the object deletes itself.
uint16_t CArxPersist::RemoveReference() {
  assert(refCount_ > 0 && "reference removed from a dead object");
  if (refCount_ == 0) return 0;
  if (--refCount_ >= 1) return refCount_;
  if (parent_ && parent_->id_ != -1) parent_->DetachChild(this);
  delete this;
  return 0;
}

void CArxPersist::AutoReference() {
  // A full stack is refused before anything changes: an entry it could not
  // hold would never be released on unwinding.
  if (gAutoDepth >= kArxAutoReleaseDepth) ArxFail(kArxOutOfMemory);
  AddReference();
  gAutoRelease[gAutoDepth++] = this;
}

void CArxPersist::AutoRelease() {
  // Pops the top slot, whichever object fills it, so each call must match the latest AutoReference
  // of the same object.
  if (gAutoDepth > 0) gAutoRelease[--gAutoDepth] = nullptr;
  RemoveReference();
}

void CArxPersist::SetBusy() {
  // Refused when the stack is full, before the bit is set.
  if (gBusyDepth >= kArxBusyDepth) ArxFail(kArxOutOfMemory);
  SetFlag1(kBusyBit, true);
  gBusy[gBusyDepth++] = this;
}

void CArxPersist::PopBusy() {
  // Empty stack: nothing happens. A null entry is popped without clearing anything.
  if (gBusyDepth == 0) return;
  CArxPersist* object = gBusy[--gBusyDepth];
  gBusy[gBusyDepth] = nullptr;
  if (object) object->ClearBusy();
}

int32_t ArxMarkStacks() {
  // Busy depth in the high 16 bits, auto-release depth in the low 16. For example, 2 and 3 give
  // 0x00020003.
  return static_cast<int32_t>((static_cast<uint32_t>(gBusyDepth) << 16) | static_cast<uint16_t>(gAutoDepth));
}

void ArxUnwindStacks(int32_t mark) {
  auto busy = static_cast<int16_t>((static_cast<uint32_t>(mark) >> 16) & 0xFFFF);
  auto autoRelease = static_cast<int16_t>(static_cast<uint32_t>(mark) & 0xFFFF);
  while (gBusyDepth > busy) CArxPersist::PopBusy();
  while (gAutoDepth > autoRelease) {
    CArxPersist* object = gAutoRelease[--gAutoDepth];
    gAutoRelease[gAutoDepth] = nullptr;
    if (object) object->RemoveReference();
  }
}

// Forgets every entry without clearing busy bits or removing references.
void ArxResetStacks() {
  for (auto& entry : gAutoRelease) entry = nullptr;
  for (auto& entry : gBusy) entry = nullptr;
  gAutoDepth = 0;
  gBusyDepth = 0;
}

void CArxPersist::ConvertValue(int32_t givenType, const void* given, int32_t wantedType, void* wanted,
                               int32_t capacity) {
  Kind from{};
  Kind to{};
  // Both codes must be known. The wanted kind picks the rule, and every numeric target goes to
  // ToNumber. capacity matters only for text targets.
  if (!KindOf(givenType, &from) || !KindOf(wantedType, &to)) Unknown();
  switch (to) {
    case Kind::Text:
    case Kind::TextBuffer:
      // A "TEXT" buffer never holds more than its 256 bytes.
      ToText(from, given, wanted,
             to == Kind::TextBuffer && capacity > kArxTextSize ? kArxTextSize : capacity);
      return;
    case Kind::Bool:
      ToBool(from, given, wanted);
      return;
    case Kind::Pointer:
    case Kind::StringPointer:
      ToPointer(from, given, wanted);
      return;
    case Kind::Blob:
      ToBlob(from, given, wanted);
      return;
    default:
      ToNumber(from, given, to, wanted);
      return;
  }
}

}  // namespace npoveq::store
