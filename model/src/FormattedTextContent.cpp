// Formatted texts: what changes or reads the whole text (setting,
// clearing, inserting, pasting, copying, importing and exporting).
#include <exception>
#include <utility>

#include "FormattedTextInt.h"
#include "TextEngine.h"
#include "equation/EquationTree.h"
#include "model/MDocumentFile.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimSelection.h"
#include "richtext/windows/LorimTableEditing.h"
#include "richtext/windows/LorimTables.h"

namespace npoveq::model {
namespace {

// What a cleared text is laid out at.
constexpr int32_t kClearedLayoutWidth = 10000;

// A saved selection state: restored when the scope ends normally, only
// given back when a failure passes (restoring could fail again).
class SelectionScope {
 public:
  // The count of exceptions in flight at construction lets the destructor tell normal scope exit
  // from stack unwinding.
  explicit SelectionScope(lm_ref document)
      : document_(document),
        state_(eqSaveSelectionState(document)),
        exceptions_(std::uncaught_exceptions()) {}
  ~SelectionScope() {
    // During unwinding the saved state is only freed, because restoring it could throw a second
    // time.
    if (std::uncaught_exceptions() > exceptions_) {
      DisposeNonNilMemory(state_);
      return;
    }
    eqRestoreSelectionState(document_, state_);
  }
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;

 private:
  lm_ref document_;
  memory_ref state_;
  int exceptions_;
};

// CurrentImportText names the text while an import runs.
class ImportTextScope {
 public:
  // The current import text is cleared to null on leaving, not set back to any earlier one, so
  // these scopes are not meant to nest.
  explicit ImportTextScope(MFormattedText& text) { texts::SetCurrentImportText(&text); }
  ~ImportTextScope() { texts::SetCurrentImportText(nullptr); }
  ImportTextScope(const ImportTextScope&) = delete;
  ImportTextScope& operator=(const ImportTextScope&) = delete;
};

// A document owned by the scope (a scrap), disposed on every way out.
class ScrapGuard {
 public:
  explicit ScrapGuard(lm_ref scrap) : scrap_(scrap) {}
  ~ScrapGuard() {
    if (scrap_) lmDispose(scrap_);
  }
  ScrapGuard(const ScrapGuard&) = delete;
  ScrapGuard& operator=(const ScrapGuard&) = delete;
  lm_ref Get() const { return scrap_; }

 private:
  lm_ref scrap_;
};

}  // namespace

// Order: the text is emptied, a loaded text gets a style reset and is marked changed, then the
// string is inserted at the end of the current target.
void MFormattedText::SetText(const shell::UnicodeString& text) {
  Clear();
  NotifyChanged();
  AppendString(text);
}

// A text not in the open or changed state is dropped as a whole and becomes empty. A loaded one
// keeps its document: the caret goes to 0, all text is deleted, table columns are removed, layout
// width and backgrounds are reset, and the text is marked changed.
void MFormattedText::Clear() {
  AccessHold hold(*this);
  ReleaseResourceUses();
  if (GetState() != kStateChanged && GetState() != kStateOpen) {
    // Nothing is loaded to be thrown away.
    DiscardDocument();
    return;
  }
  const lm_ref document = GetDocument();
  if (!document) return;
  lmSetSelectionEx(document, 0, 0, 0, 0, 0);
  // Taking a state leaves any template being edited.
  DisposeNonNilMemory(eqSaveSelectionState(document));
  const select_pair all{0, lmTextSize(document)};
  lmDelete(document, &all, 0);
  if (lmIsTable(document, 0)) {
    // Columns are deleted from the last to the first, so the indexes still to be deleted stay
    // valid.
    for (int32_t column = lmNumColumns(document, 0) - 1; column >= 0; --column) {
      lmDeleteColumn(document, 0, static_cast<int16_t>(column), 0);
    }
  }
  SetLayoutWidth(kClearedLayoutWidth);
  SendDirectMessage(document, LM_SETBACKGROUNDS, 0, 0);
  MarkChanged();
}

// Closes the document, drops the stored bytes and leaves the text empty and marked changed.
void MFormattedText::DiscardDocument() {
  CloseDocument();
  SetStoredBytes(nullptr, 0);
  MarkChanged();
  SetState(kStateEmpty);
}

// Only a loaded text is touched; for any other state nothing is sent and nothing is marked.
void MFormattedText::NotifyChanged() {
  if (GetState() != kStateChanged && GetState() != kStateOpen) return;
  SendMessage(LM_SETSTYLE, 0, 0);
  MarkChanged();
}

// The insert, the invalidation of the template tree and the change mark run under the engine's
// protection. A failure inside stops the remaining steps without reaching the caller.
void MFormattedText::InsertString(const shell::UnicodeString& text, int32_t position) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  engine::RunProtected(engine::Memory(), [&] {
    lmInsert(document, reinterpret_cast<const uint16_t*>(text.Chars()), text.Length(), position, 2, 0, 0);
    eqInvalidateCurrentSubrefTree(document);
    MarkChanged();
  });
}

// GetTextSize(true) measures the current target, so the string lands at the end of whatever is
// being edited.
void MFormattedText::AppendString(const shell::UnicodeString& text) { InsertString(text, GetTextSize(true)); }

// With atInsertion, the source goes in at the selection (-1). Otherwise both documents' selections
// are saved, the paste goes past the end so it appends, and both selections are restored
// afterwards.
void MFormattedText::PasteDocument(lm_ref source, bool atInsertion, bool withUndo) {
  Use use(*this);
  if (!use || !source) return;
  const lm_ref document = use.Document();
  memory_ref ownState = 0;
  memory_ref sourceState = 0;
  const bool finished = engine::RunProtected(engine::Memory(), [&] {
    int32_t position = -1;
    if (!atInsertion) {
      ownState = eqSaveSelectionState(document);
      sourceState = eqSaveSelectionState(source);
      // Past the end: the engine appends.
      position = GetRawTextSize() + 1;
    }
    // The source document handle travels to PrepareUndo as its int32_t argument.
    if (withUndo) PrepareUndo(kUndoPaste, static_cast<int32_t>(source));
    lmPaste(document, source, position, 0, 0);
    engine::CarryBackgrounds(document, source);
    if (!atInsertion) {
      // std::exchange zeroes each local once its state has been handed back, so the cleanup below
      // frees only states that a failure left unrestored.
      eqRestoreSelectionState(document, std::exchange(ownState, 0));
      eqRestoreSelectionState(source, std::exchange(sourceState, 0));
    }
  });
  if (!finished) {
    DisposeNonNilMemory(ownState);
    DisposeNonNilMemory(sourceState);
  }
  // The text is marked changed even when the paste failed part way.
  MarkChanged();
}

void MFormattedText::InsertText(const CArxCountedRef<MFormattedText>& source, bool withUndo) {
  if (source.IsNull()) return;
  MTextLock lock(source);
  if (lock.GetDocument()) PasteDocument(lock.GetDocument(), true, withUndo);
}

// The range is copied while the source is locked. The lock ends before this text is cleared, and
// the copy is pasted afterwards. A copy that could not be made still leaves this text cleared. The
// scrap guard disposes the copy on every way out.
void MFormattedText::ReplaceWithRange(const CArxCountedRef<MFormattedText>& source, int32_t start,
                                      int32_t end) {
  if (source.IsNull()) return;
  Use use(*this);
  if (!use) return;
  lm_ref copy = 0;
  {
    MTextLock lock(source);
    if (lock.GetDocument()) {
      const select_pair range{start, end};
      copy = lmCopy(lock.GetDocument(), &range);
    }
  }
  ScrapGuard scrap(copy);
  Clear();
  NotifyChanged();
  if (scrap.Get()) PasteDocument(scrap.Get(), true, false);
}

// An undo point is prepared before and after the copy. Between them the text is emptied, the
// contents and resources are taken over, and the caret formatting follows the source's selection:
// font, size, style and colour.
void MFormattedText::CopyFrom(const CArxCountedRef<MFormattedText>& source) {
  // A text copied onto itself would be emptied first.
  if (source.IsNull() || source.Get() == this) return;
  PrepareUndoDefault();
  Clear();
  CopyContents(source, GetDocumentFileOf(source.Get()), GetDocumentFileOf(this));
  // The caret goes on in the font of the source's selection.
  shell::UnicodeString font;
  int32_t size = 0;
  int32_t style = 0;
  int32_t colour = 0;
  source->GetFontName(font);
  source->GetFontSize(size);
  source->GetStyle(style, false);
  source->GetTextColor(colour);
  SetFontName(font, 0);
  SetFontSize(static_cast<int16_t>(size), 0);
  SetStyle(style, 0, true);
  SetTextColor(colour, 0);
  PrepareUndoDefault();
}

// The source is appended with both selections kept. Its attached reference, symbol font marker and
// resources follow. Variable fields are then put in mode 1, the document flag is set, and the text
// is flushed.
void MFormattedText::CopyContents(const CArxCountedRef<MFormattedText>& source,
                                  const CArxCountedRef<MDocumentFile>& sourceFile,
                                  const CArxCountedRef<MDocumentFile>& targetFile) {
  if (source.IsNull() || source.Get() == this) return;
  {
    MTextLock lock(source);
    if (!lock.GetDocument()) return;
    PasteDocument(lock.GetDocument(), false, false);
    if (const lm_ref document = GetDocument()) {
      eqSetDocAttachedRef(document, eqGetDocAttachedRef(lock.GetDocument()));
    }
  }
  symbolFontMarker_ = source->symbolFontMarker_;
  CopyResources(sourceFile, targetFile);
  texts::SetVariableFieldsMode(*this, 1);
  SendMessage(LM_SETDOCFLAG80, 0, 0);
  Flush();
}

// With false, the saved state leaves any template being edited before the size is taken, so the
// whole document is measured. The selection is restored only after the return value is computed.
int32_t MFormattedText::GetTextSize(bool currentTarget) {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  if (currentTarget) return lmTextSize(document);
  SelectionScope saved(document);
  return lmTextSize(document);
}

int32_t MFormattedText::GetRawTextSize() {
  Use use(*this);
  return use ? lmTextSize(use.Document()) : 0;
}

// Two bytes make one UTF-16 unit, so an odd trailing byte is dropped (7 bytes give 3 units). An
// empty or failed export leaves out empty.
void MFormattedText::GetPlainText(shell::UnicodeString& out) {
  out = shell::UnicodeString();
  CArxCountedRef<MMemoryHolder> holder = Export(kPlainTextKind, kKeepFieldsMode);
  if (holder.IsNull()) return;
  const int32_t count = holder->GetSize() / 2;
  if (count <= 0) return;
  richtext::MemoryLock lock(holder->GetMemory());
  out = shell::UnicodeString(lock.As<char16_t>(), count);
}

// Both texts are exported as plain text and compared as memory. Any failed or missing export
// answers false, even for two empty texts.
bool MFormattedText::SameText(const CArxCountedRef<MFormattedText>& other) {
  if (other.IsNull()) return false;
  int16_t mine = 0;
  int16_t theirs = 0;
  CArxCountedRef<MMemoryHolder> own = ExportChecked(kPlainTextKind, kKeepFieldsMode, &mine);
  CArxCountedRef<MMemoryHolder> given = other->ExportChecked(kPlainTextKind, kKeepFieldsMode, &theirs);
  // Texts that cannot be written out (no exporter installed, a failed
  // export) are not known to be the same.
  if (own.IsNull() || given.IsNull() || mine != 0 || theirs != 0) return false;
  return own->IsEqual(given);
}

// The application block is read through a holder made over it. out is empty when there is no
// document or no block.
void MFormattedText::CopyAppText(shell::UnicodeString& out) {
  out = shell::UnicodeString();
  Use use(*this);
  if (!use) return;
  const memory_ref block = eqGetDocAppRef(use.Document());
  if (!block) return;
  CArxCountedRef<MMemoryHolder> copy(new MMemoryHolder(block));
  const int32_t count = copy->GetSize() / 2;
  if (count <= 0) return;
  richtext::MemoryLock lock(copy->GetMemory());
  out = shell::UnicodeString(lock.As<char16_t>(), count);
}

CArxCountedRef<MMemoryHolder> MFormattedText::Export(int16_t kind, int32_t fieldsMode) {
  return ExportChecked(kind, fieldsMode, nullptr);
}

// *result starts as LM_NO_SUCH_FILTER, so an early return reports that. The selection is restored
// on every way out. The native kind catches all keys while it runs, and the evaluator kind first
// forces field mode 1 and normalises template flags. The holder is returned even when the exporter
// failed; only *result tells.
CArxCountedRef<MMemoryHolder> MFormattedText::ExportChecked(int16_t kind, int32_t fieldsMode,
                                                            int16_t* result) {
  if (result) *result = LM_NO_SUCH_FILTER;
  Use use(*this);
  if (!use) return CArxCountedRef<MMemoryHolder>();
  const lm_ref document = use.Document();
  SelectionScope saved(document);
  if (fieldsMode != kKeepFieldsMode) texts::SetVariableFieldsMode(*this, fieldsMode);
  CArxCountedRef<MMemoryHolder> holder(new MMemoryHolder(0, 1, false));
  engine::CatchAllKeyScope catchAll(engine::Globals(), kind == kNativeKind);
  if (kind == kEvaluatorKind) {
    texts::SetVariableFieldsMode(*this, 1);
    eqNormalizeTemplateFlags(document, 0);
  }
  const int16_t code = lmExportFileFromC(document, kind, 0, 0, nullptr, 0, holder->GetMemory());
  if (result) *result = code;
  return holder;
}

// The text is cleared before importing. Null or empty data imports from an empty holder. Both
// scopes end before the post-processing, which only the native kind gets: symbol embeds are
// translated and symbol fonts assigned.
void MFormattedText::Import(const void* data, int32_t byteLength, int16_t kind) {
  Use use(*this);
  if (!use) return;
  const lm_ref document = use.Document();
  Clear();
  CArxCountedRef<MMemoryHolder> holder(new MMemoryHolder(0, 1, false));
  if (data && byteLength > 0) holder->SetData(data, byteLength);
  {
    engine::CatchAllKeyScope catchAll(engine::Globals(), kind == kNativeKind);
    ImportTextScope current(*this);
    lmImportFileFromC(document, kind, 0, 0, holder->GetMemory());
  }
  if (kind != kNativeKind) return;
  eqTranslateSymbolEmbeds(document, 0);
  eqAssignSymbolFonts(document, 0);
}

}  // namespace npoveq::model
