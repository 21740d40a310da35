// Formatted texts: the record, construction, locking, the field hooks,
// the resources the fields name and the control messages.
#include "model/MFormattedText.h"

#include "FormattedTextInt.h"
#include "StoredFields.h"
#include "TextPlaces.h"
#include "equation/EquationTree.h"
#include "model/MDocumentFile.h"
#include "model/MResourceManager.h"
#include "richtext/windows/LorimControl.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The record grows by the extra fields at this format id.
constexpr int32_t kExtrasFormat = 0x4F560003;
// Three longs and two shorts: 3 × 4 + 2 × 2 = 16 bytes.
constexpr int32_t kExtrasLength = 16;
// The symbol-font marker, stored as one short.
constexpr int32_t kMarkerLength = 2;

// Each field operation calls its hook only when that hook is set; otherwise it does nothing.
TextFieldHooks fieldHooks;

// Empty except while an import runs; released at unload.
CArxCountedRef<MFormattedText> currentImportText;

}  // namespace

namespace texts {

const TextFieldHooks& FieldHooks() { return fieldHooks; }

void SetVariableFieldsMode(MFormattedText& text, int32_t mode) {
  if (fieldHooks.setVariableFieldsMode) fieldHooks.setVariableFieldsMode(text, mode);
}

}  // namespace texts

// Replaces every hook at once and returns the old set, so the caller can restore it.
TextFieldHooks SetTextFieldHooks(const TextFieldHooks& hooks) {
  TextFieldHooks previous = fieldHooks;
  fieldHooks = hooks;
  return previous;
}

const CArxCountedRef<MFormattedText>& CurrentImportText() { return currentImportText; }

namespace texts {

// Null releases the held text.
void SetCurrentImportText(MFormattedText* text) {
  if (text) {
    currentImportText = CArxCountedRef<MFormattedText>(text);
  } else {
    currentImportText.Release();
  }
}

}  // namespace texts

// ---- Construction.

MFormattedText::MFormattedText(const shell::UnicodeString& initial) : styleSource_(this) {
  // The initial text is set only when it is non-empty and the document opens.
  if (!initial.IsEmpty() && OpenDocument()) SetText(initial);
}

MFormattedText::~MFormattedText() = default;

store::CArxPersist* MFormattedText::Create() { return new MFormattedText(); }

// Returns null for a null object or for any other class.
MFormattedText* MFormattedText::From(store::CArxPersist* object) {
  if (!object || object->GetClassID() != kFormattedTextClass) return nullptr;
  return static_cast<MFormattedText*>(object);
}

// ---- The record.

int32_t MFormattedText::GetFileLength(const store::CArxFormat* format) const {
  int32_t length = styleSource_.GetFileLength(format) + MLorim::GetFileLength(format) + kMarkerLength;
  if (fields::FormatID(format) >= kExtrasFormat) length += kExtrasLength;
  return length;
}

// The format id follows the base record. The extras are zeroed first, so a record older than
// kExtrasFormat gets zeros rather than stale values.
void MFormattedText::ReadObject(store::CArxStream& stream, int32_t tag) {
  MLorim::ReadObject(stream, tag);
  int32_t format = fields::ReadFormatID(stream);
  styleSource_.ReadRef(stream);
  symbolFontMarker_ = stream.ReadShort(store::kArxTagNull);
  for (int32_t& value : extraLongs_) value = 0;
  for (int16_t& value : extraShorts_) value = 0;
  if (format < kExtrasFormat) return;
  for (int32_t& value : extraLongs_) value = stream.ReadLong(store::kArxTagNull);
  for (int16_t& value : extraShorts_) value = stream.ReadShort(store::kArxTagNull);
}

// Mirrors ReadObject; older formats end after the marker.
void MFormattedText::WriteObject(store::CArxStream& stream, int32_t tag) {
  MLorim::WriteObject(stream, tag);
  int32_t format = fields::WriteFormatID(stream);
  styleSource_.WriteRef(stream);
  stream.WriteShort(symbolFontMarker_, store::kArxTagNull);
  if (format < kExtrasFormat) return;
  for (int32_t value : extraLongs_) stream.WriteLong(value, store::kArxTagNull);
  for (int16_t value : extraShorts_) stream.WriteShort(value, store::kArxTagNull);
}

bool MFormattedText::ReleaseIfUnused() {
  styleSource_.Release();
  return MLorim::ReleaseIfUnused();
}

void MFormattedText::CopyFrom(store::CArxPersist& other) { CopyPersistent(other); }

// The base copy always runs; own fields come only from another formatted text. The style source is
// copied by id alone.
void MFormattedText::CopyPersistent(store::CArxPersist& other) {
  MLorim::CopyFrom(other);
  MFormattedText* source = From(&other);
  if (!source || source == this) return;
  styleSource_.SetID(source->styleSource_.GetID());
  symbolFontMarker_ = source->symbolFontMarker_;
  for (int i = 0; i < 3; ++i) extraLongs_[i] = source->extraLongs_[i];
  for (int i = 0; i < 2; ++i) extraShorts_[i] = source->extraShorts_[i];
}

bool MFormattedText::Purge(int32_t* request) {
  styleSource_.Release();
  return MLorim::Purge(request);
}

// ---- The family's operations.

void MFormattedText::MarkChanged() {
  MarkStoreDirty();
  // Changed means an open document holds what the stored bytes do not; a
  // text with nothing open keeps its state, or its bytes would never load.
  if (GetDocument()) SetState(kStateChanged);
}

CArxCountedRef<MLorim> MFormattedText::GetStyleSource() {
  // Returns empty when the text is not in a database.
  if (!texts::DatabaseOf(*this)) return CArxCountedRef<MLorim>();
  CArxCountedRef<MStyleRunStructure> source =
      fields::LoadReference<MStyleRunStructure>(styleSource_, kStyleRunStructureClass);
  return CArxCountedRef<MLorim>(source.Get());
}

// Symbol fonts are assigned unless BeforeSave marked them done when the record was last saved.
void MFormattedText::AfterLoad(lm_ref document) {
  // Older writers left characters in fonts that may lack them.
  if (symbolFontMarker_ != kSymbolFontsAssigned) eqAssignSymbolFonts(document, 0);
}

void MFormattedText::BeforeSave(lm_ref document) { symbolFontMarker_ = kSymbolFontsAssigned; }

// ---- Locking.

lm_ref MFormattedText::LockDocument() {
  // Returns 0 when the document cannot open. Each successful lock raises the access count and must
  // be paired with UnlockDocument.
  if (!OpenDocument()) return 0;
  RaiseAccess();
  return GetDocument();
}

lm_ref MFormattedText::LockDocumentForChange() {
  lm_ref document = LockDocument();
  // The state is set only when the lock succeeded.
  if (document) SetState(kStateChanged);
  return document;
}

void MFormattedText::UnlockDocument() {
  // The guard keeps an unpaired unlock from lowering the count below zero.
  if (GetAccessCount() > 0) LowerAccess();
}

MFormattedText* MarkTextChanged(const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) return nullptr;
  // Locking for change and unlocking at once only marks the text changed.
  if (text->LockDocumentForChange()) text->UnlockDocument();
  return text.Get();
}

MFormattedText* FormattedTextFromRefCon(intptr_t refCon) {
  MLorim* object = LorimFromRefCon(refCon);
  if (!object || object->GetClassID() != kFormattedTextClass) return nullptr;
  return static_cast<MFormattedText*>(object);
}

// Locks for the guard's lifetime; document_ stays empty when the text is null or fails to open.
MTextLock::MTextLock(const CArxCountedRef<MFormattedText>& text) : text_(text) {
  if (text_.IsSet()) document_ = text_->LockDocument();
}

MTextLock::~MTextLock() {
  if (document_) text_->UnlockDocument();
}

// ---- Control messages.

LRESULT MFormattedText::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Returns 0 when the guard gets no document.
  Use use(*this);
  if (!use) return 0;
  return SendDirectMessage(use.Document(), message, wParam, lParam);
}

void MFormattedText::PrepareUndo(int32_t kind, int32_t value) {
  SendMessage(LM_PREPAREUNDO, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
}

bool MFormattedText::HasRangeSelected() { return SendMessage(LM_HASSELECTION, 0, 0) != 0; }

void MFormattedText::DeleteSelection() { SendMessage(WM_CLEAR, 0, 0); }

// ---- Fields and resources.

void MFormattedText::CollectResourceNames(MResourceNameList& names) {
  if (fieldHooks.collectResourceNames) fieldHooks.collectResourceNames(*this, names);
}

bool MFormattedText::HasPictureEmbedFields() {
  return fieldHooks.hasPictureEmbedFields && fieldHooks.hasPictureEmbedFields(*this);
}

void MFormattedText::RenameResource(const MResourceName& oldName, const MResourceName& newName) {
  if (fieldHooks.renameResource) fieldHooks.renameResource(*this, oldName, newName);
}

void MFormattedText::EvaluateVariableFields(FieldProvider* variables) {
  if (fieldHooks.evaluateVariableFields) fieldHooks.evaluateVariableFields(*this, variables);
}

void MFormattedText::SetVariableFieldsMode(int32_t mode) { texts::SetVariableFieldsMode(*this, mode); }

void MFormattedText::RecomputeFunctionPlotFields(FieldProvider* variables) {
  if (fieldHooks.recomputeFunctionPlotFields) fieldHooks.recomputeFunctionPlotFields(*this, variables);
}

// Nothing is asked of the manager when no resource names are collected.
void MFormattedText::ReleaseResourceUses() {
  MResourceNameList names;
  CollectResourceNames(names);
  if (names.GetCount() == 0) return;
  CArxCountedRef<MResourceManager> manager = GetResourceManagerOf(texts::DatabaseOf(*this));
  if (manager.IsSet()) manager->ReleaseUses(names);
}

void MFormattedText::CopyResources(const CArxCountedRef<MDocumentFile>& sourceFile,
                                   const CArxCountedRef<MDocumentFile>& targetFile) {
  if (sourceFile.IsNull() || targetFile.IsNull()) return;
  MResourceNameList names;
  CollectResourceNames(names);
  // Asking a file for its manager makes one; a text without fields needs
  // none.
  if (names.GetCount() == 0) return;
  CArxCountedRef<MResourceManager> sourceManager = sourceFile->GetResourceManager();
  CArxCountedRef<MResourceManager> targetManager = targetFile->GetResourceManager();
  if (sourceManager.IsNull() || targetManager.IsNull()) return;
  // Copies the named resources from the source manager into the target manager.
  targetManager->CopyResources(names, *sourceManager, this);
  // The target may have renamed some: the uses go to the names now shown.
  names.Clear();
  // The target may have renamed some resources, so the names are collected again and the uses go
  // to the names the text shows now.
  CollectResourceNames(names);
  targetManager->AddUses(names);
}

}  // namespace npoveq::model
