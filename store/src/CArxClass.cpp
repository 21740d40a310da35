// Class-list node records and class entries.
#include "CArxClass.h"

#include <algorithm>

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"
#include "store/CArxFormat.h"
#include "store/CArxMetaClass.h"

namespace npoveq::store {
namespace {

// A null format stands for version 1024 with 6 index slots.
int32_t VersionOf(const CArxFormat* format) { return format ? format->GetVersion() : kArxVersion1024; }
int32_t SlotsOf(const CArxFormat* format) { return format ? format->GetIndexSlots() : 6; }

}  // namespace

// The 512 test comes first because 512 is below 769 yet has 12 bytes: key id, root and an unused
// long. From 1024 on, an owner and a key type are added (16 bytes), from 769 just the owner (12),
// and below that only key id and root (8).
int32_t ArxIndexDefinitionSize(int32_t version) {
  if (version == kArxVersion512) return 12;
  if (version >= kArxVersion1024) return 16;
  if (version >= kArxVersion769) return 12;
  return 8;
}

// The 19 fixed bytes are three chars and four longs; version 512 adds one unused byte, making 20.
// Example: version 512 with 16 entries and 6 slots gives 8 + 16 * (20 + 12 * 6) = 1480, or 1476
// without the version long.
int32_t ArxClassNodeLength(const CArxFormat* format) {
  int32_t version = VersionOf(format);
  int32_t entries = format ? format->GetEntriesPerNode() : 16;
  int32_t fixed = version == kArxVersion512 ? 20 : 19;
  int32_t length = 8 + entries * (fixed + ArxIndexDefinitionSize(version) * SlotsOf(format));
  return format && !format->HasVersionLong() ? length - 4 : length;
}

// The entry is reset first, so definitions past the index count keep their defaults. The checks
// run only after the fixed part has been read.
void ArxReadClassEntry(CArxStream& stream, CArxClassEntry& entry) {
  const CArxFormat* format = stream.GetReadFormat();
  int32_t version = VersionOf(format);
  int32_t slots = SlotsOf(format);
  entry = CArxClassEntry{};
  entry.temporary = stream.ReadChar(ArxTag("temp")) != 0;
  entry.subclassCount = static_cast<uint8_t>(stream.ReadChar(ArxTag("nsub")));
  entry.indexCount = static_cast<uint8_t>(stream.ReadChar(ArxTag("nidx")));
  if (version == kArxVersion512) stream.ReadChar(ArxTag("null"));
  entry.classID = stream.ReadLong(ArxTag("clid"));
  entry.objectCount = stream.ReadLong(ArxTag("nobj"));
  entry.subclassRoot = stream.ReadLong(ArxTag("subr"));
  int32_t spare = stream.ReadLong(ArxTag("spar"));
  entry.spare = version == kArxVersion512 ? 0 : spare;

  ArxCheckClassID(entry.classID);
  ArxCheckRead(entry.objectCount >= 0);
  ArxCheckRead(entry.subclassCount <= CArxClassEntry::kMaxSubclasses);
  ArxCheckRead(entry.indexCount <= CArxClassEntry::kMaxIndexes && entry.indexCount <= slots);
  ArxCheckMark(stream, entry.subclassRoot);

  // Version 512 stores every slot, so all of them are read to move the stream past the unused
  // ones.
  int32_t stored = version == kArxVersion512 ? slots : entry.indexCount;
  for (int32_t i = 0; i < stored; ++i) {
    CArxClassIndex def;
    def.keyID = stream.ReadLong(ArxTag("keyi"));
    def.rootMark = stream.ReadLong(ArxTag("root"));
    if (version == kArxVersion512) stream.ReadLong(ArxTag("null"));
    // Files older than 769 have no owner field, so the owner is taken to be the entry's own class.
    def.owner = version >= kArxVersion769 ? stream.ReadLong(ArxTag("ownr")) : entry.classID;
    def.keyType = version >= kArxVersion1024 ? stream.ReadLong(ArxTag("keyt")) : kArxTagNull;
    // Version 512's slots past the index count are unused.
    if (i >= entry.indexCount) continue;
    ArxCheckClassID(def.keyID);
    ArxCheckClassID(def.owner);
    ArxCheckMark(stream, def.rootMark);
    entry.indexes[i] = def;
  }
}

// Checks the index count before any byte goes out, so a failing entry leaves nothing half written.
// The fields are written in the order ArxReadClassEntry reads them.
void ArxWriteClassEntry(CArxStream& stream, const CArxClassEntry& entry) {
  const CArxFormat* format = stream.GetWriteFormat();
  int32_t version = VersionOf(format);
  int32_t slots = SlotsOf(format);
  // More definitions than the node reserves room for would overrun the next
  // entry's space.
  if (entry.indexCount > slots || entry.indexCount > CArxClassEntry::kMaxIndexes) {
    ArxFail(kArxFileFailed, kArxWriteFailedMessage);
  }
  stream.WriteChar(static_cast<char>(entry.temporary ? 0xFF : 0), ArxTag("temp"));
  stream.WriteChar(static_cast<char>(entry.subclassCount), ArxTag("nsub"));
  stream.WriteChar(static_cast<char>(entry.indexCount), ArxTag("nidx"));
  if (version == kArxVersion512) stream.WriteChar(0, ArxTag("null"));
  stream.WriteLong(entry.classID, ArxTag("clid"));
  stream.WriteLong(entry.objectCount, ArxTag("nobj"));
  stream.WriteLong(entry.subclassRoot, ArxTag("subr"));
  stream.WriteLong(entry.spare, ArxTag("spar"));
  int32_t stored = version == kArxVersion512 ? slots : entry.indexCount;
  for (int32_t i = 0; i < stored; ++i) {
    const CArxClassIndex unused;
    // Slots past the index count, which exist only in version 512, are written as zeros from a
    // default definition.
    const CArxClassIndex& def = i < entry.indexCount ? entry.indexes[i] : unused;
    bool used = i < entry.indexCount;
    stream.WriteLong(used ? def.keyID : 0, ArxTag("keyi"));
    stream.WriteLong(used ? def.rootMark : 0, ArxTag("root"));
    if (version == kArxVersion512) stream.WriteLong(0, ArxTag("null"));
    if (version >= kArxVersion769) stream.WriteLong(used ? def.owner : 0, ArxTag("ownr"));
    if (version >= kArxVersion1024) stream.WriteLong(used ? def.keyType : 0, ArxTag("keyt"));
  }
}

// The count comes from the index header and must fit the format's entries per node. Entries past
// the count are reset, so nothing from an earlier read stays behind them.
void CArxClass::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  const CArxFormat* format = stream.GetReadFormat();
  int32_t limit = format ? format->GetEntriesPerNode() : kMaxEntries;
  ArxCheckRead(count_ <= limit);
  for (int16_t i = 0; i < count_; ++i) ArxReadClassEntry(stream, classEntries_[i]);
  for (int16_t i = count_; i < kMaxEntries; ++i) classEntries_[i] = CArxClassEntry{};
}

namespace {

// Works on one loaded (or, when asked, loaded now) root of an entry with the
// tree context of what it holds; the node keeps the root.
class EntryRoot {
 public:
  // Opens a tree scope for the leaf class and sets the object class and key type on the current
  // tree context for as long as this object lives. root_ refers to the caller's pointer, so a node
  // loaded by Get is stored there. Get loads only when asked, with a nonzero mark and a database
  // that has a main stream.
  EntryRoot(CArxIndex*& root, int32_t leafClass, int32_t objectClass, int32_t keyType)
      : root_(root), tree_(leafClass), leafClass_(leafClass) {
    ArxCurrentTree().objectClass = objectClass;
    ArxCurrentTree().keyType = keyType;
  }
  CArxIndex* Get(ArxStoreSpace* database, int32_t mark, bool load) {
    CArxStream* stream = database ? database->GetMainStream() : nullptr;
    if (!root_ && load && mark != 0 && stream) {
      root_ = CArxIndex::LoadNode(*stream, leafClass_, mark, /*parent=*/nullptr,
                                  static_cast<int16_t>(leafClass_));
    }
    return root_;
  }

 private:
  CArxIndex*& root_;
  ArxTreeScope tree_;
  int32_t leafClass_;
};

}  // namespace

// Children are committed before the node itself. A root whose mark changed updates the entry and
// marks the node changed, so the base Commit then writes the new marks. Subclass roots use leaf
// class 4 with the key type "null"; index roots use their key id.
bool CArxClass::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  bool moved = false;
  if (children) {
    for (int16_t i = 0; i < count_; ++i) {
      CArxClassEntry& entry = classEntries_[i];
      auto commitRoot = [&](CArxIndex* root, int32_t& mark) {
        if (!root) return;
        if (root->Commit(stream, force, relocate, /*children=*/true)) moved = true;
        if (root->GetMark() != mark) {
          mark = root->GetMark();
          SetDirty(kArxChanged);
        }
      };
      {
        EntryRoot subclasses(entry.subclassNode, 4, 0, kArxTagNull);
        commitRoot(subclasses.Get(GetDatabase(), entry.subclassRoot, force), entry.subclassRoot);
      }
      for (int d = 0; d < entry.indexCount; ++d) {
        CArxClassIndex& def = entry.indexes[d];
        auto* root = static_cast<CArxIndex*>(def.root);
        EntryRoot index(root, def.keyID, entry.classID, def.keyType);
        // A forced commit (a copy) writes every tree, loading it first; the
        // entry holds what was loaded before anything can fail.
        def.root = index.Get(GetDatabase(), def.rootMark, force);
        commitRoot(root, def.rootMark);
      }
    }
  }
  // True when the node or any child moved.
  return CArxIndex::Commit(stream, force, relocate, children) || moved;
}

// Subclass roots are always loaded and converted. Index roots are converted only when the class's
// meta class has a conversion test that answers true. A result of 0, or the same mark as before,
// leaves the entry untouched.
int32_t CArxClass::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  auto convertRoot = [&](CArxIndex* root, int32_t& mark) {
    if (!root) return;
    int32_t moved = root->ConvertFormat(oldFormat, newFormat);
    if (moved != 0 && moved != mark) {
      mark = moved;
      SetDirty(kArxChanged);
    }
  };
  int32_t newVersion = newFormat ? newFormat->GetVersion() : kArxVersion1024;
  for (int16_t i = 0; i < count_; ++i) {
    CArxClassEntry& entry = classEntries_[i];
    {
      EntryRoot subclasses(entry.subclassNode, 4, 0, kArxTagNull);
      convertRoot(subclasses.Get(GetDatabase(), entry.subclassRoot, /*load=*/true), entry.subclassRoot);
    }
    CArxMetaClass* meta = CArxMetaClass::Find(entry.classID);
    ArxConversionTest test = meta ? meta->GetConversionTest() : nullptr;
    if (!test || !test(oldFormat, newFormat)) continue;
    for (int d = 0; d < entry.indexCount; ++d) {
      CArxClassIndex& def = entry.indexes[d];
      if (newVersion < kArxVersion769 && def.owner != entry.classID) ArxFail(kArxIndexOwnerInOldFile);
      auto* root = static_cast<CArxIndex*>(def.root);
      EntryRoot index(root, def.keyID, entry.classID, def.keyType);
      def.root = index.Get(GetDatabase(), def.rootMark, /*load=*/true);
      convertRoot(root, def.rootMark);
    }
  }
  return CArxIndex::ConvertFormat(oldFormat, newFormat);
}

// Each pointer is cleared before RemoveReference, so the entry does not keep a pointer the release
// may leave dangling.
void CArxClass::ReleaseEntryChildren(int16_t position) {
  CArxClassEntry& entry = classEntries_[position];
  if (entry.subclassNode) {
    CArxIndex* node = entry.subclassNode;
    entry.subclassNode = nullptr;
    node->RemoveReference();
  }
  // A damaged entry read in part can hold a count past its slots.
  int count = std::min<int>(entry.indexCount, CArxClassEntry::kMaxIndexes);
  for (int d = 0; d < count; ++d) {
    CArxPersist* root = entry.indexes[d].root;
    if (!root) continue;
    entry.indexes[d].root = nullptr;
    root->RemoveReference();
  }
}

// Bounded by kMaxEntries in case a damaged count got past the read check.
CArxClass::~CArxClass() {
  for (int16_t i = 0; i < std::min<int16_t>(count_, kMaxEntries); ++i) ReleaseEntryChildren(i);
}

void CArxClass::PurgeChildren(int32_t* request) { (void)PurgeLoadedChildren(request); }

// Goes round the entries starting at hint_, so successive purges share the work. Example: with
// count 5 and hint 3, the order is 3, 4, 0, 1, 2. If the request reaches 0 after entry 3, hint_
// becomes 4 and the call returns false. A hint that is no longer below the count starts again at
// 0. Each root is purged inside a tree context like the one it was loaded with.
bool CArxClass::PurgeLoadedChildren(int32_t* request) {
  if (count_ == 0) return true;
  bool allGone = true;
  int16_t start = hint_ < count_ ? hint_ : 0;
  for (int16_t step = 0; step < count_; ++step) {
    auto position = static_cast<int16_t>((start + step) % count_);
    CArxClassEntry& entry = classEntries_[position];
    // A purged root deletes itself; the entry keeps its mark.
    if (entry.subclassNode) {
      ArxTreeScope tree(kArxSubclassNodeClass);
      if (entry.subclassNode->Purge(request)) {
        entry.subclassNode = nullptr;
      } else {
        allGone = false;
      }
    }
    for (int d = 0; d < entry.indexCount; ++d) {
      CArxPersist* root = entry.indexes[d].root;
      if (!root) continue;
      ArxTreeScope tree(entry.indexes[d].keyID);
      ArxCurrentTree().objectClass = entry.classID;
      ArxCurrentTree().keyType = entry.indexes[d].keyType;
      if (root->Purge(request)) {
        entry.indexes[d].root = nullptr;
      } else {
        allGone = false;
      }
    }
    // With a null request the loop never stops early.
    if (request && *request == 0) {
      hint_ = static_cast<uint8_t>((position + 1) % count_);
      return false;
    }
  }
  return allGone;
}

// A busy node is kept. Every loaded child must be gone before the node itself may purge.
bool CArxClass::Purge(int32_t* request) {
  if (IsBusy()) return false;
  if (!PurgeLoadedChildren(request)) return false;
  return CArxIndex::Purge(request);
}

bool CArxClass::ReleaseIfUnused() {
  for (int16_t i = 0; i < count_; ++i) ReleaseEntryChildren(i);
  return CArxIndex::ReleaseIfUnused();
}

// Only the entries in use are written, while the record length still reserves space for the full
// node.
void CArxClass::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  for (int16_t i = 0; i < count_; ++i) ArxWriteClassEntry(stream, classEntries_[i]);
}

}  // namespace npoveq::store
