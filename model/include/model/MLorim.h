// Engine documents in the store: MLorim (class id 34) keeps one rich-text
// document as the packed bytes of a blob, opens it on demand, writes it
// back when it changed and closes it when memory runs short;
// MStyleRunStructure (class id 35) is the one whose style, paragraph and
// font lists old documents share. The active list and the purge of open
// documents live here too.
//
// Record of class 34, after the blob's (big-endian; model/MLorim.cpp):
//
//   OFFSET  SIZE  FIELD      MEANING
//        0 10/14  blob       persistent header, mark and length of the
//                            stored bytes (0 and 0: an empty document)
//    10/14     4  method     packing method of the stored bytes: 0 stored,
//                            1 "RDC1", 2 "GZIP"; kept as 16 bits (written
//                            sign-extended); a method the codec does not
//                            know opens as no document
//    14/18     4  version    keyed-format version of the stored bytes, only
//                            from format 0x4F560007 on; older formats read
//                            as 0x30002. Everything written here is 0x40004
//
// Example (format 0x4F56000B): C0 00 00 00 00 01 00 00 01 10 00 00 00 2A
// 00 00 00 01 00 04 00 04 is a text whose 42 bytes at offset 272 are
// "RDC1"-packed keyed-format version 0x40004. Tested in LorimStoreTest.
//
// Design notes.
//  1. States: 0 nothing stored, nothing open; 1 open and changed; 2 not
//     open, the stored bytes current; 3 open and unchanged. A new object
//     and every object read from the store start in 2.
//  2. The access counter counts running uses of the open document; while
//     it is above 0 the object is neither purged nor closed.
//  3. The active list is one circular list of every MLorim, least recently
//     loaded at its head. Construction appends; every load moves the
//     object to the tail; destruction unlinks. Linked and wrapped texts
//     take themselves out.
//  4. Each open document knows its object: the document's equation
//     ref-con is the MLorim (RefConOf), which the global callback and the
//     equation layer read back (LorimFromRefCon).
#pragma once

#include <cstdint>
#include <memory>

#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "richtext/core/Lorim.h"
#include "store/CArxBlob.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model {

class MDocumentFile;

inline constexpr int32_t kLorimClass = 34;
inline constexpr int32_t kStyleRunStructureClass = 35;

/// Keyed-format versions: what this system writes, and what stores of
/// formats before 0x4F560007 held.
inline constexpr int32_t kCurrentDocumentVersion = 0x40004;
inline constexpr int32_t kOldDocumentVersion = 0x30002;
/// Above this many bytes held by the engine's memory manager, opening a
/// document first closes others (writing changed ones back).
inline constexpr int32_t kOpenDocumentsMemoryMark = 0x400000;
/// At most this many documents close in one purge.
inline constexpr int32_t kPurgeBatch = 25;

/// Bytes from the plug-in's allocator, given back with PluginFree.
struct PluginBlockDeleter {
  void operator()(uint8_t* block) const;
};
using PluginBlock = std::unique_ptr<uint8_t[], PluginBlockDeleter>;

class MLorim : public store::CArxBlob, public MOwnerObject {
 public:
  enum State : int32_t {
    kStateEmpty = 0,
    kStateChanged = 1,
    kStateStored = 2,
    kStateOpen = 3,
  };

  /// State 2, no document, version 0x40004, method 0, appended to the
  /// active list.
  MLorim();
  /// Leaves the active list and disposes an open document.
  ~MLorim() override;

  // Stored object.
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  /// The persistent copy: the source is flushed first, so its stored bytes
  /// hold its latest changes, and they are copied; state 2. An open
  /// document of this object stays until the next OpenDocument replaces
  /// it. Nothing more when the bytes cannot be allocated.
  void CopyFrom(store::CArxPersist& other) override;
  /// False while the access counter is above 0.
  bool CanPurge(int32_t* request) override;
  using store::CArxBlob::Purge;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  /// The document file (GetDocumentFile).
  CArxCountedRef<MObject> GetOuterObject() override { return GetDocumentFile(); }
  int32_t GetClassID() const override = 0;

  // The family's own operations, in slot order.
  /// Marks the object changed; here only in its store (MarkStoreDirty).
  virtual void MarkChanged() { MarkStoreDirty(); }
  /// Closes the open document to give memory back (writing it back first
  /// when asked); true when it closed one. False while it is in use, and
  /// for a changed document that was not written back.
  virtual bool Purge(bool flushFirst);
  /// The document file that owns the object's database, as a model object;
  /// empty outside a database with one.
  virtual CArxCountedRef<MObject> GetDocumentFile();
  /// The style-run structure old documents of this object are read
  /// against; none here.
  virtual CArxCountedRef<MLorim> GetStyleSource() { return CArxCountedRef<MLorim>(); }
  /// Hooks around loading and saving; nothing here.
  virtual void AfterLoad(lm_ref document) {}
  virtual void BeforeSave(lm_ref document) {}

  /// Makes sure a document is open (design note 1): loads it from the
  /// stored bytes when none is, converting old versions. True when one is
  /// open. A damaged or unreadable document leaves the state as it was:
  /// the next call tries again.
  bool OpenDocument();
  /// True when no document is open; nothing is loaded for the answer.
  bool IsClosed() const { return document_ == 0; }
  /// A document built from stored bytes (packed by the object's method);
  /// 0 when the engine fails or the bytes are damaged. No bytes give an
  /// empty document.
  lm_ref LoadDocument(const uint8_t* bytes, int32_t length);
  /// The document's keyed-format bytes, packed; an empty document gives no
  /// bytes. False (no bytes, method 0) when the engine or an allocation
  /// fails.
  bool SaveDocument(lm_ref document, PluginBlock& bytes, int32_t& length);
  /// Writes a changed document back into the stored bytes (state 1 to 3);
  /// true when nothing was left to write. False, state 1 kept, when it
  /// could not be written.
  bool Flush();
  /// Marks the object dirty in its store, unless its document file is open
  /// only for reading.
  void MarkStoreDirty();

  /// The active list (design note 3).
  void AddToActiveList();
  /// Nothing when the object is not linked.
  void RemoveFromActiveList();
  bool IsActive() const { return next_ != nullptr; }

  State GetState() const { return state_; }
  /// The open document, or 0; borrowed: valid while the access counter is
  /// raised or the caller keeps the object from purging.
  lm_ref GetDocument() const { return document_; }
  int16_t GetAccessCount() const { return accessCounter_; }
  int32_t GetDocumentVersion() const { return documentVersion_; }
  int16_t GetPackMethod() const { return packMethod_; }

  /// The first object of the active list, and the one after an object
  /// (null after the last); for walking the list.
  static MLorim* ActiveHead();
  MLorim* ActiveNext() const;

 protected:
  /// Holds the access counter raised while it lives.
  class AccessHold {
   public:
    explicit AccessHold(MLorim& object) : object_(object) { ++object_.accessCounter_; }
    ~AccessHold() { --object_.accessCounter_; }
    AccessHold(const AccessHold&) = delete;
    AccessHold& operator=(const AccessHold&) = delete;

   private:
    MLorim& object_;
  };

  void SetState(State state) { state_ = state; }
  void RaiseAccess() { ++accessCounter_; }
  void LowerAccess() { --accessCounter_; }
  /// Takes a document owned elsewhere (linked and wrapped texts): state 1.
  void AdoptDocument(lm_ref document);
  /// Lets go of the document without disposing of it.
  void ForgetDocument() { document_ = 0; }
  /// Detaches the control record and disposes of the open document, with
  /// the counter raised; the style source goes with it. Nothing when none
  /// is open.
  void CloseDocument();
  /// The stored bytes become a copy of length bytes (none for 0); false,
  /// with the bytes as they were, when the store cannot hold them.
  bool SetStoredBytes(const uint8_t* bytes, int32_t length);

 private:
  /// Opens the stored bytes as a new document; 0 when that fails.
  lm_ref LoadStoredDocument();
  /// The conversions of old versions, then AfterLoad.
  void RunLoadSteps();

  State state_ = kStateStored;
  lm_ref document_ = 0;
  int32_t documentVersion_ = kCurrentDocumentVersion;
  int16_t accessCounter_ = 0;
  int16_t packMethod_ = 0;
  CArxCountedRef<MLorim> styleSource_;
  MLorim* next_ = nullptr;
  MLorim* previous_ = nullptr;
};

/// The document holding the style, paragraph and font lists that old
/// documents share. A purge never closes it.
class MStyleRunStructure : public MLorim {
 public:
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MStyleRunStructure(); }
  /// The object as a style-run structure; null for anything else.
  static MStyleRunStructure* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kStyleRunStructureClass; }
  /// Always false: the lists stay for the documents that share them.
  bool Purge(bool flushFirst) override { return false; }
  using MLorim::Purge;

  /// Opens the document and answers it without raising the counter; 0
  /// when it cannot be opened.
  lm_ref Document();
};

/// The ref-con a document keeps for its object, and the object behind a
/// ref-con: null for 0 and for a ref-con that names no live object (one
/// another owner of the document set).
intptr_t RefConOf(MLorim* object);
MLorim* LorimFromRefCon(intptr_t refCon);

/// Asks the objects of the active list, from its head, to close their
/// documents (MLorim::Purge with the flag), stopping once 25 have closed;
/// true when any closed. False for an empty list.
bool PurgeTextDocuments(bool flushFirst);
/// Writes back every changed document of the active list whose object
/// lives in the database, head first.
void FlushTextDocumentsOf(store::CArxDatabase* database);
/// The same for a document file's database; nothing for none.
void FlushTextDocumentsOf(const CArxCountedRef<MDocumentFile>& file);

/// Makes PurgeTextDocuments (without flushing) the first step of the
/// memory layer's recovery; the previous step is kept and put back by
/// RemoveTextPurge.
void InstallTextPurge();
void RemoveTextPurge();

}  // namespace npoveq::model
