// Selects: comparison and folding, typed keys, compound terms, the stream
// record and the registry by type code.
//
// Select record, through the stream's select operations (big-endian):
//   type code (4), mode (4), tag (4), list count (2), match-all (1, 0xFF
//   also when the mode is 7); string selects then the case-sensitive and
//   case-option-fixed booleans; unless match-all, the key in its own
//   encoding (boolean byte, short, long, float, double, a 256-byte text, or
//   a C string with its terminator, at most 4096 bytes on reading).
// A compound writes its type code, 2, its type code, a list of its terms
// (each a full select record; at most 16 on reading) and the reorder flag.
// Tested in CArxSelectTest.
#include "store/CArxSelect.h"

#include <cstring>

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"
#include "store/CArxIndex.h"
#include "store/CArxMetaClass.h"

namespace npoveq::store {
namespace {

// Every field the select code reads or writes carries a tag; the match-all boolean is always read
// under this one.
constexpr int32_t kTagMatchAll = ArxTag("mach");
// Every key field, whatever its type, is read and written under this single tag, in both ReadKey
// and WriteKey.
constexpr int32_t kTagKey = ArxTag("obj2");
// A C-string key longer than this is damage: no field of the store holds one.
constexpr int32_t kMaxStringKey = 4096;

// Three-way order of a target value against the key, as the store's codes. Only < and == are used,
// so a NaN on either side gives kArxAbove.
template <class T>
int16_t Order(T value, T key) {
  if (value < key) return kArxBelow;
  if (value == key) return kArxMatch;
  return kArxAbove;
}

// Compares two C strings byte by byte as unsigned values. When not case-sensitive, only ASCII a–z
// are raised to A–Z, and every other byte compares raw. A string that is a prefix of the other
// sorts first, because its 0 terminator is below any byte. Example, case-insensitive "abc" against
// "ABD": A=A, B=B, then C<D gives -1.
int CompareText(const char* value, const char* key, bool caseSensitive) {
  for (size_t i = 0;; ++i) {
    auto a = static_cast<unsigned char>(value[i]);
    auto b = static_cast<unsigned char>(key[i]);
    if (!caseSensitive) {
      if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    }
    if (a != b) return a < b ? -1 : 1;
    // This line is reached only when both bytes are equal, so a zero here means both strings ended
    // together.
    if (a == 0) return 0;
  }
}

int16_t TextOrder(const char* value, const char* key, bool caseSensitive) {
  int order = CompareText(value, key, caseSensitive);
  return order < 0 ? kArxBelow : order == 0 ? kArxMatch : kArxAbove;
}

// A set object bit means the position names the target itself. Any other position is an entry of
// an index target; see ReadTargetField.
bool IsObjectPosition(int16_t position) {
  return (static_cast<uint16_t>(position) & kArxObjectPosition) != 0;
}

}  // namespace

CArxSelect::CArxSelect(int32_t typeCode, int32_t tag, int32_t mode)
    : typeCode_(typeCode), tag_(tag), mode_(mode) {}

// mode_ holds the raw codes that count as a match, tested with &. When raw is one of them, the
// result is kArxMatch. Otherwise the result depends on mode_: raw passes through when mode_
// accepts Match, it becomes Above when mode_ accepts Below, and it becomes Below in every other
// case. Example with mode Below|Match: raw Below gives Match and raw Above stays Above. With mode
// Below alone, raw Match gives Above. With mode Above alone, Below or Match gives Below.
int16_t CArxSelect::Fold(int16_t raw) const {
  if (raw & mode_) return kArxMatch;
  if (mode_ & kArxMatch) return raw;
  if (mode_ & kArxBelow) return kArxAbove;
  return kArxBelow;
}

// A match-all select accepts any target without reading a field. Otherwise the subclass's
// RawCompare is folded through the mode. outCode receives the same code that is returned.
int16_t CArxSelect::Compare(CArxPersist* target, int16_t position, int16_t* outCode) {
  int16_t code = IsMatchAll() ? kArxMatch : Fold(RawCompare(target, position));
  if (outCode) *outCode = code;
  return code;
}

// Reads the field under tag_, either from the target object or from the index entry at position.
// The static_cast requires a CArxIndex target whenever the position is not an object position. A
// null target returns false and leaves value as the caller initialised it.
bool CArxSelect::ReadTargetField(CArxPersist* target, int16_t position, int32_t type, void* value,
                                 int32_t capacity) {
  if (!target) return false;
  if (IsObjectPosition(position)) return target->GetField(tag_, type, value, capacity);
  return static_cast<CArxIndex*>(target)->GetEntryField(position, tag_, type, value, capacity);
}

// Fills a select whose header the stream has already read. The order must mirror Write: match-all
// first, then the two case booleans for string selects, then the key. A mode-7 record was written
// with match-all set, so it reads back as match-all and no key is read.
void CArxSelect::Read(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag) {
  tag_ = tag;
  mode_ = mode;
  bool matchAll = stream.ReadBoolean(kTagMatchAll);
  SetFlag(kMatchAll, matchAll);
  if (IsStringSelect()) {
    SetFlag(kCaseSensitive, stream.ReadBoolean(ArxTag("csen")));
    SetFlag(kCaseFixed, stream.ReadBoolean(ArxTag("ccon")));
  }
  if (!matchAll) ReadKey(stream);
}

void CArxSelect::Write(CArxStream& stream, int32_t listTag) {
  stream.WriteSelectHeader(typeCode_, *this, listTag);
  // The two case booleans are written only for string selects, the same condition Read tests
  // before reading them.
  if (IsStringSelect()) {
    stream.WriteBoolean((flags_ & kCaseSensitive) != 0, ArxTag("csen"));
    stream.WriteBoolean((flags_ & kCaseFixed) != 0, ArxTag("ccon"));
  }
  // The header wrote match-all also for mode 7; no key follows it then.
  if (!IsMatchAll() && mode_ != 7) WriteKey(stream);
  stream.EndList(listTag);
}

// Typed selects.

template <class T, int32_t TypeCode, int32_t ReadType>
int16_t CArxValueSelect<T, TypeCode, ReadType>::RawCompare(CArxPersist* target, int16_t position) {
  // value starts at zero and the read's result is ignored. So a null target, or a field that was
  // not read, compares as zero against the key.
  T value{};
  ReadTargetField(target, position, ReadType, &value);
  // Both sides are reduced to 0 or 1, so any two nonzero bytes are equal. Example: a stored 0x01
  // against key 0xFF compares 1 with 1 and matches.
  if constexpr (std::is_same_v<T, uint8_t>) return Order<uint8_t>(value != 0, key_ != 0);
  // Both floats are widened to double. The conversion is exact, so the order is the same as
  // comparing them as floats.
  if constexpr (std::is_same_v<T, float>) return Order<double>(value, key_);
  return Order<T>(value, key_);
}

template <class T, int32_t TypeCode, int32_t ReadType>
void CArxValueSelect<T, TypeCode, ReadType>::ReadKey(CArxStream& stream) {
  // Each instantiation compiles exactly one of these branches, chosen by T. A double key uses the
  // extended encoding only under the type code ArxTag("exte").
  if constexpr (std::is_same_v<T, uint8_t>) key_ = stream.ReadBoolean(kTagKey) ? 1 : 0;
  if constexpr (std::is_same_v<T, int16_t>) key_ = stream.ReadShort(kTagKey);
  if constexpr (std::is_same_v<T, int32_t>) key_ = stream.ReadLong(kTagKey);
  if constexpr (std::is_same_v<T, float>) key_ = stream.ReadFloat(kTagKey);
  if constexpr (std::is_same_v<T, double>) {
    key_ = TypeCode == ArxTag("exte") ? stream.ReadExtended(kTagKey) : stream.ReadDouble(kTagKey);
  }
}

template <class T, int32_t TypeCode, int32_t ReadType>
void CArxValueSelect<T, TypeCode, ReadType>::WriteKey(CArxStream& stream) {
  if constexpr (std::is_same_v<T, uint8_t>) stream.WriteBoolean(key_ != 0, kTagKey);
  if constexpr (std::is_same_v<T, int16_t>) stream.WriteShort(key_, kTagKey);
  if constexpr (std::is_same_v<T, int32_t>) stream.WriteLong(key_, kTagKey);
  if constexpr (std::is_same_v<T, float>) stream.WriteFloat(&key_, kTagKey);
  if constexpr (std::is_same_v<T, double>) {
    if (TypeCode == ArxTag("exte")) {
      stream.WriteExtended(&key_, kTagKey);
    } else {
      stream.WriteDouble(&key_, kTagKey);
    }
  }
}

// These are the typed selects this file instantiates. The double and extended forms share a double
// key and differ only in type code, read type and stream encoding.
template class CArxValueSelect<uint8_t, ArxTag("bool"), kArxTypeBool>;
template class CArxValueSelect<int16_t, ArxTag("shor"), kArxTypeShort>;
template class CArxValueSelect<int32_t, ArxTag("long"), kArxTypeLong>;
template class CArxValueSelect<float, ArxTag("sing"), kArxTypeSingle>;
template class CArxValueSelect<double, ArxTag("doub"), kArxTypeDouble>;
template class CArxValueSelect<double, ArxTag("exte"), kArxTypeExtended>;

// An object field is read as a long and an index entry as an unsigned long. Both land in the same
// uint32_t and compare unsigned, so 0xFFFFFFFF sorts above 1.
int16_t CArxUnsignedLongSelect::RawCompare(CArxPersist* target, int16_t position) {
  uint32_t value = 0;
  ReadTargetField(target, position, IsObjectPosition(position) ? kArxTypeLong : kArxTypeULong, &value);
  return Order(value, key_);
}

void CArxUnsignedLongSelect::ReadKey(CArxStream& stream) { key_ = stream.ReadUnsignedLong(kTagKey); }
void CArxUnsignedLongSelect::WriteKey(CArxStream& stream) { stream.WriteUnsignedLong(key_, kTagKey); }

// An id of 0 makes the select match-all, so it accepts every target and its key is never compared.
CArxIDSelect::CArxIDSelect(int32_t id)
    : CArxUnsignedLongSelect(ArxTag("ID  "), static_cast<uint32_t>(id), kArxMatch, ArxTag("ID  ")) {
  SetFlag(kMatchAll, id == 0);
}

namespace {
// One static block, sized and aligned for a CArxIDSelect. MakeKey builds a key into it while
// gKeySlotInUse is false, so only one key at a time can live there.
alignas(CArxIDSelect) unsigned char gKeySlot[sizeof(CArxIDSelect)];
bool gKeySlotInUse = false;
}  // namespace

// While the slot is free, the key is built in place there and the slot is marked taken. Otherwise
// the key comes from new. The caller must tell the two apart with ReleaseKeySlot, and a key in the
// slot must not be passed to delete.
CArxIDSelect* CArxIDSelect::MakeKey(int32_t id) {
  if (gKeySlotInUse) return new CArxIDSelect(id);
  auto* key = new (static_cast<void*>(gKeySlot)) CArxIDSelect(id);
  gKeySlotInUse = true;
  return key;
}

bool CArxIDSelect::IsKeySlotInUse() { return gKeySlotInUse; }

// Returns true and frees the slot only when block is the slot's address. Any other block gives
// false, which tells the caller it came from new. This only clears the in-use flag.
bool CArxIDSelect::ReleaseKeySlot(void* block) {
  if (block != static_cast<void*>(gKeySlot)) return false;
  gKeySlotInUse = false;
  return true;
}

// Copies at most kArxTextSize - 1 bytes, so a longer text is cut short. A null text leaves key_ as
// it was initialised.
CArxNativeStringSelect::CArxNativeStringSelect(int32_t tag, const char* text, int32_t mode)
    : CArxSelect(ArxTag("TEXT"), tag, mode) {
  if (text) std::memcpy(key_, text, strnlen(text, kArxTextSize - 1));
}

// The field is read into a fixed buffer whose last byte is forced to 0. The comparison therefore
// ends inside the buffer even when the stored text filled it.
int16_t CArxNativeStringSelect::RawCompare(CArxPersist* target, int16_t position) {
  char value[kArxTextSize] = {};
  ReadTargetField(target, position, kArxTypeTextBuffer, value, kArxTextSize);
  value[kArxTextSize - 1] = 0;
  return TextOrder(value, key_, (GetFlags() & kCaseSensitive) != 0);
}

// Reads exactly kArxTextSize bytes. The last byte is then zeroed, so even a damaged record yields
// a terminated key.
void CArxNativeStringSelect::ReadKey(CArxStream& stream) {
  stream.ReadBytes(key_, kArxTextSize, kTagKey);
  key_[kArxTextSize - 1] = 0;
}

void CArxNativeStringSelect::WriteKey(CArxStream& stream) {
  // The bytes after the terminator are zeros, never stale memory.
  char out[kArxTextSize] = {};
  std::memcpy(out, key_, strnlen(key_, kArxTextSize - 1));
  stream.WriteBytes(out, kArxTextSize, kTagKey);
}

CArxStringSelect::CArxStringSelect(int32_t tag, const char* text, int32_t mode)
    : CArxSelect(ArxTag("strp"), tag, mode) {
  SetText(text);
}

// A null text and an empty text both set hasText_ to false and leave the key empty.
void CArxStringSelect::SetText(const char* text) {
  hasText_ = text && *text;
  key_ = hasText_ ? text : "";
}

// A missing field reads as nullptr and counts as empty. An empty entry matches an empty key and
// sorts below a non-empty one, while a non-empty entry sorts above an empty key. Example: entry ""
// with key "b" gives Below, and entry "a" with key "" gives Above.
int16_t CArxStringSelect::RawCompare(CArxPersist* target, int16_t position) {
  const char* value = nullptr;
  ReadTargetField(target, position, kArxTypeStringPointer, &value);
  bool entryHasText = value && *value;
  if (!entryHasText) return hasText_ ? kArxBelow : kArxMatch;
  if (!hasText_) return kArxAbove;
  return TextOrder(value, key_.c_str(), (GetFlags() & kCaseSensitive) != 0);
}

// Reads one char at a time up to the terminator. ArxCheckRead runs before each append, so at most
// kMaxStringKey characters are ever kept.
void CArxStringSelect::ReadKey(CArxStream& stream) {
  std::string text;
  for (;;) {
    char c = stream.ReadChar(kTagKey);
    if (c == 0) break;
    ArxCheckRead(static_cast<int32_t>(text.size()) < kMaxStringKey);
    text.push_back(c);
  }
  SetText(text.c_str());
}

void CArxStringSelect::WriteKey(CArxStream& stream) {
  // Writes size() + 1 bytes, so the terminator from c_str() goes onto the stream, as ReadKey
  // expects.
  stream.WriteBytes(key_.c_str(), static_cast<int32_t>(key_.size()) + 1, kTagKey);
}

CArxClassSelect::CArxClassSelect(int32_t classID, bool includeSubclasses)
    : CArxSelect(ArxTag("scls"), kArxTagNull, kArxMatch),
      classID_(classID),
      includeSubclasses_(includeSubclasses) {}

// Fold and the mode are not used here: the result is only kArxMatch or 0. An entry position
// resolves through the index's GetEntry, and a null target or entry gives 0. An equal class id
// always matches. A subclass matches only when includeSubclasses_ is set and its meta-class is
// found.
int16_t CArxClassSelect::Compare(CArxPersist* target, int16_t position, int16_t* outCode) {
  int16_t code = 0;
  if (IsMatchAll()) {
    code = kArxMatch;
  } else {
    CArxPersist* object = nullptr;
    if (target) {
      object = IsObjectPosition(position) ? target : static_cast<CArxIndex*>(target)->GetEntry(position);
    }
    if (object) {
      int32_t classID = object->GetClassID();
      CArxMetaClass* meta = CArxMetaClass::Find(classID);
      if (classID == classID_ || (includeSubclasses_ && meta && meta->IsKindOf(classID_))) code = kArxMatch;
    }
  }
  if (outCode) *outCode = code;
  return code;
}

// The class id long comes before the boolean, the same order WriteKey uses.
void CArxClassSelect::ReadKey(CArxStream& stream) {
  classID_ = stream.ReadLong(kTagKey);
  includeSubclasses_ = stream.ReadBoolean(kTagKey);
}

void CArxClassSelect::WriteKey(CArxStream& stream) {
  stream.WriteLong(classID_, kTagKey);
  stream.WriteBoolean(includeSubclasses_, kTagKey);
}

// Compound selects.

CArxCompoundSelect::CArxCompoundSelect(int32_t typeCode) : CArxSelect(typeCode, typeCode, kArxMatch) {
  // Reordering is allowed by default. The tag starts equal to the type code until Read sets it.
  SetFlag(kReorder, true);
}

// Follows the first term down to the select that a search starts from. An empty compound returns
// itself.
CArxSelect* CArxCompoundSelect::GetSearchSelect() { return count_ > 0 ? terms_[0]->GetSearchSelect() : this; }

// A fixed 15 bytes plus every term's own length. Nested compounds add their own terms recursively.
int32_t CArxCompoundSelect::GetRecordLength() const {
  int32_t length = 15;
  for (int16_t i = 0; i < count_; ++i) length += terms_[i]->GetRecordLength();
  return length;
}

// Takes ownership of the term. It returns false for a null term or a full list, and a refused term
// is destroyed when the parameter goes out of scope. A position that is out of range, negative
// included, appends. Example: [A,B] with C inserted at 1 becomes [A,C,B].
bool CArxCompoundSelect::InsertTerm(std::unique_ptr<CArxSelect> term, int16_t position) {
  if (!term || count_ >= kMaxTerms) return false;
  if (position < 0 || position > count_) position = count_;
  for (int16_t i = count_; i > position; --i) terms_[i] = std::move(terms_[i - 1]);
  terms_[position] = std::move(term);
  ++count_;
  return true;
}

// An empty compound returns null. A position out of range removes the last term. Ownership passes
// to the caller and later terms shift left. Example: [A,C,B] with position 0 removed returns A and
// leaves [C,B].
std::unique_ptr<CArxSelect> CArxCompoundSelect::RemoveTerm(int16_t position) {
  if (count_ == 0) return nullptr;
  if (position < 0 || position >= count_) position = static_cast<int16_t>(count_ - 1);
  std::unique_ptr<CArxSelect> term = std::move(terms_[position]);
  for (int16_t i = position; i + 1 < count_; ++i) terms_[i] = std::move(terms_[i + 1]);
  --count_;
  return term;
}

void CArxCompoundSelect::SwapTerms(int16_t first, int16_t second) {
  // Positions out of range are ignored and nothing is swapped.
  if (first < 0 || second < 0 || first >= count_ || second >= count_) return;
  std::swap(terms_[first], terms_[second]);
}

void CArxCompoundSelect::Read(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag) {
  SetTag(tag);
  SetMode(mode);
  int16_t count = stream.GetListCount();
  // The count is checked before the old terms are cleared, so a bad count fails with the existing
  // terms untouched.
  ArxCheckRead(count >= 0 && count <= kMaxTerms);
  while (count_ > 0) RemoveTerm();
  for (int16_t i = 0; i < count; ++i) {
    std::unique_ptr<ArxSelectRecord> record = stream.ReadSelect(listTag);
    // Each term is a full select record and must be a CArxSelect. The record is released only
    // after the check, so a failing check still frees it. InsertTerm cannot refuse here, because
    // the list was emptied and the count is within kMaxTerms.
    auto* term = dynamic_cast<CArxSelect*>(record.get());
    ArxCheckRead(term != nullptr);
    record.release();
    InsertTerm(std::unique_ptr<CArxSelect>(term));
  }
  SetFlag(kReorder, stream.ReadBoolean(ArxTag("opti")));
}

void CArxCompoundSelect::Write(CArxStream& stream, int32_t listTag) {
  // The order mirrors Read: header, the list of terms each written in full, and the reorder flag
  // after the list.
  stream.WriteCompoundHeader(GetSelectTypeCode());
  stream.BeginList(listTag);
  for (int16_t i = 0; i < count_; ++i) terms_[i]->Write(stream, listTag);
  stream.EndList(listTag);
  stream.WriteBoolean((GetFlags() & kReorder) != 0, ArxTag("opti"));
}

// Tries the terms in order and stops at the first match, so later terms are not evaluated. The
// deciding code is then folded by the compound's own mode. An empty OR folds 0. outCode always
// reports the first term's code. Example: terms giving Below, then Match, return Fold(Match), with
// outCode Below.
int16_t CArxOrSelect::Compare(CArxPersist* target, int16_t position, int16_t* outCode) {
  int16_t code = 0;
  int16_t firstCode = 0;
  for (int16_t i = 0; i < count_; ++i) {
    int16_t termCode = 0;
    code = terms_[i]->Compare(target, position, &termCode);
    if (i == 0) firstCode = termCode;
    if (code == kArxMatch) break;
  }
  if (outCode) *outCode = firstCode;
  return Fold(code);
}

// Stops at the first term that does not match. leading_ (see ArxPlanSelect) counts the front
// terms; with 0, the first term counts as leading. outCode gets the code of the last leading term
// that ran. Example: with leading_ 2, terms giving Match then Above stop at the second, and
// outCode is Above. An empty AND returns Fold(kArxMatch).
int16_t CArxAndSelect::Compare(CArxPersist* target, int16_t position, int16_t* outCode) {
  int16_t leading = leading_ > 0 ? leading_ : 1;
  int16_t code = kArxMatch;
  int16_t leadCode = 0;
  for (int16_t i = 0; i < count_; ++i) {
    int16_t termCode = 0;
    code = terms_[i]->Compare(target, position, &termCode);
    if (i < leading) leadCode = termCode;
    if (code != kArxMatch) break;
  }
  if (outCode) *outCode = leadCode;
  return Fold(code);
}

// The registry.

namespace {

// Factory used by the registry: a default-constructed select of type T.
template <class T>
std::unique_ptr<CArxSelect> Make() {
  return std::make_unique<T>();
}

// In the order of the store's static registration.
const ArxSelectClass kSelectClasses[] = {
    {ArxTag("OR  "), 0, "CArxOrSelect", Make<CArxOrSelect>},
    {ArxTag("AND "), 0, "CArxAndSelect", Make<CArxAndSelect>},
    {ArxTag("rang"), 0, "CArxRangeSelect", Make<CArxRangeSelect>},
    {ArxTag("scls"), 0, "CArxClassSelect", Make<CArxClassSelect>},
    {ArxTag("styp"), 0, "CArxTypeSelect", nullptr},
    {ArxTag("bool"), ArxTag("styp"), "CArxBooleanSelect", Make<CArxBooleanSelect>},
    {ArxTag("doub"), ArxTag("styp"), "CArxDoubleSelect", Make<CArxDoubleSelect>},
    {ArxTag("sing"), ArxTag("styp"), "CArxFloatSelect", Make<CArxFloatSelect>},
    {ArxTag("long"), ArxTag("styp"), "CArxLongSelect", Make<CArxLongSelect>},
    {ArxTag("exte"), ArxTag("styp"), "CArxLongDoubleSelect", Make<CArxLongDoubleSelect>},
    {ArxTag("TEXT"), ArxTag("styp"), "CArxNativeStringSelect", Make<CArxNativeStringSelect>},
    {ArxTag("shor"), ArxTag("styp"), "CArxShortSelect", Make<CArxShortSelect>},
    {ArxTag("strp"), ArxTag("styp"), "CArxStringSelect", Make<CArxStringSelect>},
    {ArxTag("ulng"), ArxTag("styp"), "CArxUnsignedLongSelect", Make<CArxUnsignedLongSelect>},
    {ArxTag("ID  "), ArxTag("ulng"), "CArxIDSelect", Make<CArxIDSelect>},
};

}  // namespace

// Linear search in registration order. Returns the first entry whose type code is equal, or null
// when none is.
const ArxSelectClass* ArxFindSelectClass(int32_t typeCode) {
  for (const ArxSelectClass& entry : kSelectClasses) {
    if (entry.typeCode == typeCode) return &entry;
  }
  return nullptr;
}

std::unique_ptr<ArxSelectRecord> ArxMakeSelect(int32_t typeCode) {
  const ArxSelectClass* entry = ArxFindSelectClass(typeCode);
  // Returns null for an unknown code and for a row without a factory, such as ArxTag("styp").
  if (!entry || !entry->factory) return nullptr;
  return entry->factory();
}

namespace {

// The field a term steers by: its tag, or for a nested AND its first term's.
int32_t SteeringTag(CArxSelect* term, int depth = 0) {
  // Descends only through AND selects, by their first term. Past depth 8 it returns the nested
  // AND's own tag, so recursion is bounded. An empty AND steers by kArxTagNull.
  if (term->GetSelectTypeCode() != ArxTag("AND ") || depth > 8) return term->GetTag();
  auto* nested = static_cast<CArxAndSelect*>(term);
  return nested->GetTermCount() > 0 ? SteeringTag(nested->GetTerm(0), depth + 1) : kArxTagNull;
}

}  // namespace

// For each key tag in order, every term steering by it joins the front prefix, swapped into place
// when reordering is on. The plan stops at the first key tag no term serves. With reordering off,
// a match out of place ends that tag's scan. Example: terms steering [b,a,c] with keys [a,b]
// become [a,b,c], leading 2. The same case without reordering gives 0.
int16_t ArxPlanSelect(CArxAndSelect& select, const int32_t* keyTags, int16_t tagCount) {
  bool reorder = (select.GetFlags() & CArxSelect::kReorder) != 0;
  int16_t leading = 0;
  for (int16_t k = 0; k < tagCount; ++k) {
    bool served = false;
    for (int16_t i = leading; i < select.GetTermCount(); ++i) {
      if (SteeringTag(select.GetTerm(i)) != keyTags[k]) continue;
      if (i != leading) {
        if (!reorder) break;
        select.SwapTerms(i, leading);
      }
      ++leading;
      served = true;
    }
    if (!served) break;
  }
  select.SetLeadingCount(leading);
  return leading;
}

// For ArxTag("ngky"), returns an ID key for the subject object's id, made by MakeKey, or 0 for no
// object. For ArxTag("ncsp"), a null select or a bare ID select answers 1, and any other non-AND
// answers 0. For an AND, it counts the leading ID terms, moving them forward when reordering is
// on. Example: [ID,x,ID] becomes [ID,ID,x] and returns 2. Any other request returns 0.
intptr_t ArxIDKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second) {
  if (request == ArxTag("ngky")) {
    auto* object = static_cast<CArxPersist*>(subject);
    if (!object) return 0;
    ArxSelectRecord* key = CArxIDSelect::MakeKey(object->GetID());
    return reinterpret_cast<intptr_t>(key);
  }
  if (request != ArxTag("ncsp")) return 0;
  auto* select = static_cast<CArxSelect*>(subject);
  if (!select || select->GetSelectTypeCode() == ArxTag("ID  ")) return 1;
  if (select->GetSelectTypeCode() != ArxTag("AND ")) return 0;
  auto* all = static_cast<CArxAndSelect*>(select);
  int16_t leading = 0;
  bool reorder = (all->GetFlags() & CArxSelect::kReorder) != 0;
  for (int16_t i = 0; i < all->GetTermCount(); ++i) {
    if (all->GetTerm(i)->GetSelectTypeCode() != ArxTag("ID  ")) continue;
    if (i != leading) {
      if (!reorder) break;
      all->SwapTerms(i, leading);
    }
    ++leading;
  }
  return leading;
}

}  // namespace npoveq::store
