// Long and string indexes and their key callbacks.
#include "CArxKeyIndex.h"

#include <cstring>
#include <memory>

#include "ArxFileLayout.h"
#include "ArxStoreGuards.h"
#include "CArxIDIndex.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// Long and unsigned long types take the id's 4 bytes as they are; other types go through
// ConvertValue. The result is true in every case.
bool GiveID(int32_t id, int32_t type, void* value, int32_t capacity) {
  if (type == kArxTypeLong || type == kArxTypeULong) {
    std::memcpy(value, &id, sizeof id);
    return true;
  }
  CArxPersist::ConvertValue(kArxTypeLong, &id, type, value, capacity);
  return true;
}

// The AND key of an object: the field's select, then its id.
intptr_t MakeKey(std::unique_ptr<CArxSelect> fieldSelect, int32_t id) {
  // The returned integer is the key's pointer, cast through ArxSelectRecord so that
  // ArxInsertObjectByKey can take it back as that type and own it.
  auto* key = new CArxAndSelect();
  key->InsertTerm(std::move(fieldSelect));
  key->InsertTerm(std::make_unique<CArxIDSelect>(id));
  // Both terms lead the key, and reordering is turned off, so the field term is compared before
  // the id. Entries with equal keys therefore fall in id order.
  key->SetLeadingCount(2);
  key->SetFlag(CArxSelect::kReorder, false);
  return reinterpret_cast<intptr_t>(static_cast<ArxSelectRecord*>(key));
}

intptr_t RateAnd(CArxSelect* select, int32_t keyTag) {
  // Any select that is not an AND rates 0. An AND is rated by planning it against the single key
  // tag.
  if (select->GetSelectTypeCode() != ArxTag("AND ")) return 0;
  return ArxPlanSelect(*static_cast<CArxAndSelect*>(select), &keyTag, 1);
}

}  // namespace

bool ArxCopyStringKey(const char* text, char (&key)[CArxStringIndex::kKeySize]) {
  // strnlen reads at most 32 bytes, so an unterminated text is not read further. A length of 32
  // means 32 or more characters and is refused with key untouched. A null text gives an all-zero
  // key and true.
  size_t length = text ? strnlen(text, CArxStringIndex::kKeySize) : 0;
  if (length >= CArxStringIndex::kKeySize) return false;
  std::memset(key, 0, sizeof key);
  if (length > 0) std::memcpy(key, text, length);
  return true;
}

// ---- Long index.

int32_t CArxLongIndex::GetFileLength(const CArxFormat* format) const {
  // Each slot writes two longs, 8 bytes.
  return CArxIndex::GetFileLength(format) + kCapacity * 8;
}

void CArxLongIndex::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  // All kCapacity slots are read so the stream follows the fixed-size record; slots past count_
  // are stored as zeros.
  for (int16_t i = 0; i < kCapacity; ++i) {
    Entry entry{};
    entry.id = stream.ReadLong(kTagID);
    entry.key = stream.ReadLong(kArxTagNull);
    StoreEntry(i, i < count_ ? entry : Entry{});
  }
}

void CArxLongIndex::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  for (int16_t i = 0; i < kCapacity; ++i) {
    Entry entry = i < count_ ? GetEntryRecord(i) : Entry{};
    stream.WriteLong(entry.id, kTagID);
    stream.WriteLong(entry.key, kArxTagNull);
  }
}

bool CArxLongIndex::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                                  int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  Entry entry = GetEntryRecord(position);
  if (tag == kTagID) return GiveID(entry.id, type, value, capacity);
  // The key answers only to the tag the tree context names as key type; other tags fall to the
  // base class.
  if (tag == ArxCurrentTree().keyType) {
    if (type == kArxTypeLong) {
      std::memcpy(value, &entry.key, sizeof entry.key);
    } else {
      ConvertValue(kArxTypeLong, &entry.key, type, value, capacity);
    }
    return true;
  }
  return CArxIndex::GetEntryField(position, tag, type, value, capacity);
}

CArxPersist* CArxLongIndex::GetEntry(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  return ArxFindEntryObject(*this, GetEntryRecord(position).id);
}

CArxIndex* CArxLongIndex::InsertChild(int16_t position, CArxPersist* object) {
  Entry entry{object->GetID(), 0};
  // Without the key field, nothing is inserted and null is returned.
  if (!object->GetField(ArxCurrentTree().keyType, kArxTypeLong, &entry.key)) return nullptr;
  ArxTreeScope tree(GetClassID());
  return Insert(position, &entry);
}

intptr_t ArxLongKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second) {
  int32_t keyTag = ArxCurrentTree().keyType;
  // "ngky" gives 0 for a null object or one without the field. "ncsp" rates 1 for no select or a
  // select on the key tag, and otherwise uses the AND rating.
  if (request == ArxTag("ngky")) {
    auto* object = static_cast<CArxPersist*>(subject);
    int32_t value = 0;
    if (!object || !object->GetField(keyTag, kArxTypeLong, &value)) return 0;
    return MakeKey(std::make_unique<CArxLongSelect>(keyTag, value), object->GetID());
  }
  if (request != ArxTag("ncsp")) return 0;
  auto* select = static_cast<CArxSelect*>(subject);
  if (!select || select->GetTag() == keyTag) return 1;
  return RateAnd(select, keyTag);
}

// ---- String index.

int32_t CArxStringIndex::GetFileLength(const CArxFormat* format) const {
  // Each slot holds a 4-byte id and 32 key bytes, 36 in all; 32 slots add 1152 bytes.
  return CArxIndex::GetFileLength(format) + kCapacity * (4 + kKeySize);
}

void CArxStringIndex::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  for (int16_t i = 0; i < kCapacity; ++i) {
    Entry entry{};
    entry.id = stream.ReadLong(kTagID);
    stream.ReadBytes(entry.key, kKeySize, kArxTagNull);
    // A key without terminator would be read past its 32 bytes.
    if (i < count_) ArxCheckRead(std::memchr(entry.key, 0, kKeySize) != nullptr);
    // Slots past count_ are zeroed, whatever the file held.
    stringEntries_[i] = i < count_ ? entry : Entry{};
  }
}

void CArxStringIndex::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  for (int16_t i = 0; i < kCapacity; ++i) {
    // Unused slots are written as zeros.
    Entry entry = i < count_ ? stringEntries_[i] : Entry{};
    stream.WriteLong(entry.id, kTagID);
    stream.WriteBytes(entry.key, kKeySize, kArxTagNull);
  }
}

bool CArxStringIndex::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                                    int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  const Entry& entry = stringEntries_[position];
  if (tag == kTagID) return GiveID(entry.id, type, value, capacity);
  if (tag == ArxCurrentTree().keyType) {
    ConvertValue(kArxTypeText, entry.key, type, value, capacity);
    return true;
  }
  return CArxIndex::GetEntryField(position, tag, type, value, capacity);
}

CArxPersist* CArxStringIndex::GetEntry(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  return ArxFindEntryObject(*this, stringEntries_[position].id);
}

CArxIndex* CArxStringIndex::InsertChild(int16_t position, CArxPersist* object) {
  // The field is read into a full text buffer first, so ArxCopyStringKey sees a longer text and
  // refuses it instead of cutting it to fit.
  char text[kArxTextSize] = {};
  if (!object->GetField(ArxCurrentTree().keyType, kArxTypeText, text, kArxTextSize)) return nullptr;
  Entry entry{object->GetID(), {}};
  if (!ArxCopyStringKey(text, entry.key)) return nullptr;
  ArxTreeScope tree(GetClassID());
  return Insert(position, &entry);
}

intptr_t ArxStringKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second) {
  int32_t keyTag = ArxCurrentTree().keyType;
  if (request == ArxTag("ngky")) {
    auto* object = static_cast<CArxPersist*>(subject);
    char text[kArxTextSize] = {};
    if (!object || !object->GetField(keyTag, kArxTypeText, text, kArxTextSize)) return 0;
    char key[CArxStringIndex::kKeySize];
    if (!ArxCopyStringKey(text, key)) return 0;
    auto select = std::make_unique<CArxStringSelect>(keyTag, key);
    // The key select compares case-sensitively and with its case fixed, matching the exact bytes
    // stored in the slot.
    select->SetFlag(CArxSelect::kCaseSensitive, true);
    select->SetFlag(CArxSelect::kCaseFixed, true);
    return MakeKey(std::move(select), object->GetID());
  }
  if (request != ArxTag("ncsp")) return 0;
  auto* select = static_cast<CArxSelect*>(subject);
  if (!select) return 1;
  if (select->GetTag() == keyTag) {
    // Only texts that fit a key can be found in the index.
    const char* text = nullptr;
    // Only the two string select kinds carry a text to check; any other select on the key tag
    // rates 0.
    if (auto* string = dynamic_cast<CArxStringSelect*>(select)) {
      text = string->GetText();
    } else if (auto* native = dynamic_cast<CArxNativeStringSelect*>(select)) {
      text = native->GetText();
    } else {
      return 0;
    }
    // A null text passes this length check.
    if (text && strnlen(text, CArxStringIndex::kKeySize) >= CArxStringIndex::kKeySize) return 0;
    // A select with fixed case uses the index only if it is case sensitive. A select without fixed
    // case is switched to case sensitive here, which changes the caller's select.
    if (select->GetFlags() & CArxSelect::kCaseFixed)
      return (select->GetFlags() & CArxSelect::kCaseSensitive) ? 1 : 0;
    select->SetFlag(CArxSelect::kCaseSensitive, true);
    return 1;
  }
  return RateAnd(select, keyTag);
}

CArxIndex* ArxInsertObjectByKey(CArxIndex* root, CArxPersist* object) {
  ArxTreeScope tree;
  // The key factory comes from the meta class of the context's leaf class. Without one, nothing is
  // inserted and null is returned.
  ArxCurrentTree().objectClass = object->GetClassID();
  CArxMetaClass* leafMeta = CArxMetaClass::Find(ArxCurrentTree().leafClass);
  ArxKeyFactory keyFactory = leafMeta ? leafMeta->GetKeyFactory() : nullptr;
  CArxIndex* newRoot = nullptr;
  if (keyFactory) {
    // The factory's integer is a pointer to a key it allocated. The unique_ptr owns it and frees
    // it at scope end, whether or not it is a select.
    auto* record = reinterpret_cast<ArxSelectRecord*>(keyFactory(ArxTag("ngky"), object, 0, 0));
    std::unique_ptr<ArxSelectRecord> key(record);
    // A null or non-select record leaves newRoot null.
    if (auto* select = dynamic_cast<CArxSelect*>(record)) {
      int16_t position = 0;
      int16_t code = 0;
      CArxIndex* leaf = root->Search(select, &position, &code);
      // A damaged tree can end its search on an inode, which holds nodes,
      // not objects.
      ArxCheckRead(leaf != nullptr && leaf->GetClassID() != kArxInodeClass);
      // Held, so that a purge that the insertion's allocations start leaves
      // the leaf (and with it its parents) loaded.
      NodeHold hold(leaf);
      newRoot = leaf->InsertChild(position, object);
    }
  }
  return newRoot;
}

}  // namespace npoveq::store
