// Engine documents in the store: the record, opening and converting,
// saving and flushing, closing, and the active list with its purge.
#include "model/MLorim.h"

#include <cstring>
#include <unordered_set>
#include <utility>

#include "StoredFields.h"
#include "TextEngine.h"
#include "base/HighResolutionOutput.h"
#include "base/PluginMemory.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTree.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MProblemSet.h"
#include "model/PackCodec.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimPrinting.h"
#include "store/ArxFailure.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The record grows by the document version at this format id.
constexpr int32_t kVersionFieldFormat = 0x4F560007;

// The area every loaded document is laid out in: 10000 wide, 1,000,000
// high.
constexpr rectangle kLoadArea{0, 0, 1000000, 10000};

// Options the control record of a loaded document gets.
constexpr LPARAM kLoadedNotifyOption = 0x20;
constexpr LPARAM kLoadedFlags = 0x600;

MLorim* activeHead = nullptr;

// The purge step that was installed before the model's.
shell::TextPurgeProc previousTextPurge = nullptr;
bool textPurgeInstalled = false;

MLorim* LorimFrom(store::CArxPersist* object) {
  if (!object) return nullptr;
  int32_t id = object->GetClassID();
  return id == kFormattedTextClass || id == kStyleRunStructureClass ? static_cast<MLorim*>(object) : nullptr;
}

// Keeps a handle's data from being purged while it is read; the old state
// comes back on every way out.
class HandleBusy {
 public:
  explicit HandleBusy(store::CArxHandle& handle) : handle_(handle), was_(handle.IsBusy()) {
    handle_.SetBusy(true);
  }
  ~HandleBusy() { handle_.SetBusy(was_); }
  HandleBusy(const HandleBusy&) = delete;
  HandleBusy& operator=(const HandleBusy&) = delete;

 private:
  store::CArxHandle& handle_;
  bool was_;
};

// Walks the active list from its head, holding the current and the next
// object, so that an object the store deletes meanwhile is never reached
// through a stale link; at most as many steps as the list had objects.
template <typename Step>
void WalkActiveList(Step&& step) {
  int32_t count = 0;
  for (MLorim* at = MLorim::ActiveHead(); at; at = at->ActiveNext()) ++count;
  CArxCountedRef<MLorim> current(MLorim::ActiveHead());
  for (int32_t i = 0; i < count && current; ++i) {
    CArxCountedRef<MLorim> next(current->ActiveNext());
    if (!step(*current)) return;
    current = std::move(next);
  }
}

bool PurgeTextDocumentsForMemory(int flag) { return PurgeTextDocuments(flag != 0); }

// Every live object, so a ref-con someone else set on a document is never
// taken for one. Never destroyed: objects may go after static destruction.
std::unordered_set<const MLorim*>& LiveObjects() {
  static auto* live = new std::unordered_set<const MLorim*>();
  return *live;
}

}  // namespace

void PluginBlockDeleter::operator()(uint8_t* block) const { shell::PluginFree(block); }

// ---- Construction.

MLorim::MLorim() {
  LiveObjects().insert(this);
  AddToActiveList();
}

MLorim::~MLorim() {
  LiveObjects().erase(this);
  RemoveFromActiveList();
  CloseDocument();
  state_ = kStateEmpty;
}

// ---- The record.

int32_t MLorim::GetFileLength(const store::CArxFormat* format) const {
  int32_t length = CArxBlob::GetFileLength(format) + 4;
  if (fields::FormatID(format) >= kVersionFieldFormat) length += 4;
  return length;
}

void MLorim::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxBlob::ReadObject(stream, tag);
  int32_t format = fields::ReadFormatID(stream);
  packMethod_ = static_cast<int16_t>(stream.ReadLong(store::kArxTagNull));
  documentVersion_ =
      format >= kVersionFieldFormat ? stream.ReadLong(store::kArxTagNull) : kOldDocumentVersion;
  state_ = kStateStored;
}

void MLorim::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxBlob::WriteObject(stream, tag);
  int32_t format = fields::WriteFormatID(stream);
  stream.WriteLong(packMethod_, store::kArxTagNull);
  if (format >= kVersionFieldFormat) stream.WriteLong(documentVersion_, store::kArxTagNull);
}

void MLorim::CopyFrom(store::CArxPersist& other) {
  CArxBlob::CopyFrom(other);
  MLorim* source = LorimFrom(&other);
  if (!source || source == this) return;
  source->Flush();
  bool copied = false;
  {
    HandleBusy busy(source->GetHandle());
    int16_t code = store::ArxCatch([&] {
      store::CArxHandle& from = source->GetHandle();
      const uint8_t* bytes = from.GetSize() > 0 ? from.GetData() : nullptr;
      if (from.GetSize() > 0 && !bytes) return;
      copied = SetStoredBytes(bytes, bytes ? from.GetSize() : 0);
    });
    if (code != 0) copied = false;
  }
  if (!copied) return;
  state_ = kStateStored;
  packMethod_ = source->packMethod_;
  documentVersion_ = source->documentVersion_;
}

bool MLorim::CanPurge(int32_t* request) {
  if (accessCounter_ > 0) return false;
  return CArxBlob::CanPurge(request);
}

bool MLorim::SetStoredBytes(const uint8_t* bytes, int32_t length) {
  int16_t code = store::ArxCatch([&] { GetHandle().SetBytes(bytes, length); });
  return code == 0;
}

// ---- Model object.

CArxCountedRef<MObject> MLorim::GetDocumentFile() {
  CArxCountedRef<MDocumentFile> file = GetDocumentFileOf(this);
  return CArxCountedRef<MObject>(file.Get());
}

void MLorim::MarkStoreDirty() {
  auto* database = dynamic_cast<MDocumentDatabase*>(GetDatabase());
  MDocumentFile* file = database ? database->GetDocumentFile() : nullptr;
  if (file && !file->IsWritable()) return;
  SetDirty(store::kArxChanged);
}

// ---- Opening.

bool MLorim::OpenDocument() {
  // Held for the whole call: the loads and conversions below allocate, and
  // the low-memory purge must not close this document meanwhile.
  AccessHold hold(*this);
  bool loaded = false;
  if (state_ == kStateEmpty || state_ == kStateStored) {
    lmm_globals* memory = engine::Memory();
    if (memory && memory->total > kOpenDocumentsMemoryMark) PurgeTextDocuments(true);
    lm_ref made = LoadStoredDocument();
    if (made) {
      // A copy leaves the old document open until this load replaces it.
      engine::DisposeDocument(std::exchange(document_, made));
      state_ = kStateOpen;
      RemoveFromActiveList();
      AddToActiveList();
      loaded = true;
    }
  } else if (state_ != kStateChanged && state_ != kStateOpen) {
    return false;
  }
  if (!document_) return false;
  lmSetPrintDevice(document_, shell::PrinterDC());
  if (loaded) RunLoadSteps();
  return document_ != 0;
}

lm_ref MLorim::LoadStoredDocument() {
  store::CArxHandle& handle = GetHandle();
  HandleBusy busy(handle);
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  // A store that cannot read the bytes leaves the text closed, so the
  // next operation tries again and nothing overwrites what is stored.
  int16_t code = store::ArxCatch([&] {
    length = handle.GetSize();
    bytes = length > 0 ? handle.GetData() : nullptr;
  });
  if (code != 0 || (length > 0 && !bytes)) return 0;
  return LoadDocument(bytes, length);
}

void MLorim::RunLoadSteps() {
  const lm_ref document = document_;
  if (documentVersion_ != kCurrentDocumentVersion) eqNormalizeTemplateFlags(document, 0);
  if (documentVersion_ < kCurrentDocumentVersion) {
    eqTranslateSymbolEmbeds(document, 0);
    eqClearStyleOverrides(document);
  }
  if (documentVersion_ != kCurrentDocumentVersion) eqInvalidateSubrefTree(document, 0);
  AfterLoad(document);
}

lm_ref MLorim::LoadDocument(const uint8_t* bytes, int32_t length) {
  lm_globals* globals = engine::Globals();
  if (!globals) return 0;
  lmm_globals* memory = globals->mem_globals;
  const uint32_t packedLength = length > 0 ? static_cast<uint32_t>(length) : 0;
  const uint32_t method = static_cast<uint32_t>(static_cast<uint16_t>(packMethod_));
  const uint32_t size = packedLength > 0 && bytes ? PackedOriginalSize(bytes, packedLength, method) : 0;
  // A size the codec could never produce from these bytes is damage, found
  // before anything is allocated for it.
  if (size != 0 && !IsPlausibleUnpackedSize(packedLength, size)) return 0;

  lm_ref result = 0;
  const bool finished = engine::RunProtected(memory, [&] {
    engine::DocumentGuard first(engine::NewShell(globals));
    if (!first.Get()) return;
    {
      richtext::MemoryLock record(first.Get());
      record.As<lorim_rec>()->data_version = documentVersion_;
    }
    lmSetTabBase(first.Get(), -1);
    if (documentVersion_ < kCurrentDocumentVersion) {
      styleSource_ = GetStyleSource();
      MStyleRunStructure* source = MStyleRunStructure::From(styleSource_.Get());
      lm_ref lists = source ? source->Document() : 0;
      if (lists) {
        lmShareRefs(first.Get(), lists, 1);
      } else {
        styleSource_.Release();
      }
    }
    if (size != 0) {
      memory_ref block = 0;
      engine::RunProtected(memory,
                           [&] { block = lmAllocateNewRef(memory, 1, static_cast<int32_t>(size), 0, 0); });
      if (!block) return;
      struct BlockGuard {
        memory_ref block;
        ~BlockGuard() { DisposeMemory(block); }
      } held{block};
      bool unpacked = false;
      {
        richtext::MemoryLock lock(block);
        unpacked = UnpackBlock(bytes, packedLength, lock.As<uint8_t>(), size, method);
      }
      if (!unpacked) return;
      if (SendDirectMessage(first.Get(), LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(block)) < 0) return;
    }
    lmSetAreaBounds(first.Get(), &kLoadArea, nullptr);
    if (styleSource_) {
      // The document owns its lists from here: a second shell takes the
      // whole text over, the lists no longer shared.
      engine::DocumentGuard second(engine::NewShell(globals));
      if (!second.Get()) return;
      lmSetAreaBounds(second.Get(), &kLoadArea, nullptr);
      lmPaste(second.Get(), first.Get(), 0, 0, 0);
      engine::CarryBackgrounds(second.Get(), first.Get());
      eqSetDocAttachedRef(second.Get(), eqGetDocAttachedRef(first.Get()));
      first.Reset(second.Release());
    }
    SendDirectMessage(first.Get(), LM_SETNOTIFY, 0, kLoadedNotifyOption);
    SendDirectMessage(first.Get(), LM_SETFLAGS, 0, kLoadedFlags);
    eqSetGlobalRefCon(first.Get(), RefConOf(this));
    result = first.Release();
  });
  if (!finished || !result) styleSource_.Release();
  return finished ? result : 0;
}

// ---- Saving.

bool MLorim::SaveDocument(lm_ref document, PluginBlock& bytes, int32_t& length) {
  MarkStoreDirty();
  bytes.reset();
  length = 0;
  lmm_globals* memory = engine::Memory();
  if (!memory) return false;
  bool saved = false;
  int16_t usedMethod = packMethod_;
  const bool finished = engine::RunProtected(memory, [&] {
    const memory_ref block = lmAllocateNewRef(memory, 1, 0, 0, 0);
    struct BlockGuard {
      memory_ref block;
      ~BlockGuard() { DisposeMemory(block); }
    } held{block};
    const LRESULT written = SendDirectMessage(document, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(block));
    if (written < 0) return;
    if (written == 0) {
      saved = true;
      return;
    }
    const auto n = static_cast<uint32_t>(GetByteSize(block));
    const auto method = static_cast<uint32_t>(GetPackMethodOf(this));
    PluginBlock packed(static_cast<uint8_t*>(shell::PluginAlloc(PackedSizeBound(n, method))));
    if (!packed) return;
    uint32_t packedLength = 0;
    uint32_t used = 0;
    {
      richtext::MemoryLock lock(block);
      PackBlock(lock.As<uint8_t>(), packed.get(), n, method, &packedLength, &used);
    }
    PluginBlock out(static_cast<uint8_t*>(shell::PluginAlloc(packedLength > 0 ? packedLength : 1)));
    if (!out) return;
    std::memcpy(out.get(), packed.get(), packedLength);
    usedMethod = static_cast<int16_t>(used);
    BeforeSave(document);
    bytes = std::move(out);
    length = static_cast<int32_t>(packedLength);
    saved = true;
  });
  // A save that failed keeps the method the stored bytes were packed with,
  // so the record never names another method than its bytes'.
  if (!finished || !saved) {
    bytes.reset();
    length = 0;
    return false;
  }
  packMethod_ = length > 0 ? usedMethod : 0;
  documentVersion_ = kCurrentDocumentVersion;
  return true;
}

bool MLorim::Flush() {
  if (state_ == kStateEmpty || state_ == kStateStored || state_ == kStateOpen) return true;
  if (state_ != kStateChanged) return false;
  AccessHold hold(*this);
  const int16_t oldMethod = packMethod_;
  const int32_t oldVersion = documentVersion_;
  PluginBlock bytes;
  int32_t length = 0;
  if (!SaveDocument(document_, bytes, length)) return false;
  if (!SetStoredBytes(bytes.get(), length)) {
    packMethod_ = oldMethod;
    documentVersion_ = oldVersion;
    return false;
  }
  state_ = kStateOpen;
  return true;
}

// ---- Closing.

bool MLorim::Purge(bool flushFirst) {
  if (accessCounter_ > 0) return false;
  if (flushFirst) Flush();
  if (state_ != kStateStored && state_ != kStateOpen) return false;
  state_ = kStateStored;
  if (!document_) return false;
  CloseDocument();
  return true;
}

void MLorim::CloseDocument() {
  if (!document_) return;
  AccessHold hold(*this);
  engine::DisposeDocument(std::exchange(document_, 0));
  styleSource_.Release();
}

void MLorim::AdoptDocument(lm_ref document) {
  document_ = document;
  state_ = kStateChanged;
}

// ---- The active list.

void MLorim::AddToActiveList() {
  if (next_) return;
  if (!activeHead) {
    next_ = previous_ = this;
    activeHead = this;
    return;
  }
  MLorim* tail = activeHead->previous_;
  tail->next_ = this;
  previous_ = tail;
  next_ = activeHead;
  activeHead->previous_ = this;
}

void MLorim::RemoveFromActiveList() {
  if (!next_) return;
  if (next_ == this) {
    activeHead = nullptr;
  } else {
    previous_->next_ = next_;
    next_->previous_ = previous_;
    if (activeHead == this) activeHead = next_;
  }
  next_ = previous_ = nullptr;
}

MLorim* MLorim::ActiveHead() { return activeHead; }

MLorim* MLorim::ActiveNext() const { return next_ && next_ != activeHead ? next_ : nullptr; }

// ---- Style-run structures.

MStyleRunStructure* MStyleRunStructure::From(store::CArxPersist* object) {
  if (!object || object->GetClassID() != kStyleRunStructureClass) return nullptr;
  return static_cast<MStyleRunStructure*>(object);
}

lm_ref MStyleRunStructure::Document() { return OpenDocument() ? GetDocument() : 0; }

// ---- Ref-cons.

intptr_t RefConOf(MLorim* object) { return reinterpret_cast<intptr_t>(object); }

MLorim* LorimFromRefCon(intptr_t refCon) {
  auto* object = reinterpret_cast<MLorim*>(refCon);
  return object && LiveObjects().count(object) ? object : nullptr;
}

// ---- Purging and flushing the active documents.

bool PurgeTextDocuments(bool flushFirst) {
  if (!MLorim::ActiveHead()) return false;
  int32_t closed = 0;
  WalkActiveList([&](MLorim& object) {
    if (object.Purge(flushFirst)) ++closed;
    return closed < kPurgeBatch;
  });
  return closed > 0;
}

void FlushTextDocumentsOf(store::CArxDatabase* database) {
  if (!database) return;
  WalkActiveList([&](MLorim& object) {
    if (object.GetDatabase() == database) object.Flush();
    return true;
  });
}

void FlushTextDocumentsOf(const CArxCountedRef<MDocumentFile>& file) {
  if (file.IsSet()) FlushTextDocumentsOf(file->GetDatabase());
}

void InstallTextPurge() {
  if (textPurgeInstalled) return;
  previousTextPurge = shell::SetTextPurgeProc(PurgeTextDocumentsForMemory);
  textPurgeInstalled = true;
}

void RemoveTextPurge() {
  if (!textPurgeInstalled) return;
  shell::SetTextPurgeProc(previousTextPurge);
  previousTextPurge = nullptr;
  textPurgeInstalled = false;
}

}  // namespace npoveq::model
