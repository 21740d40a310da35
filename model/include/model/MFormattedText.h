// The model's rich-text object (class id 26): every question text, answer,
// instruction, note and text resource of a test. It owns one engine
// document, opened on demand from its stored bytes (model/MLorim.h), and
// is the only way the rest of the system touches it. Formatting goes
// through the control messages (SendDirectMessage), so the control's undo,
// change notices and redraw rules apply as for typed text.
//
// Record of class 26, after the MLorim record (big-endian):
//
//   OFFSET  SIZE  FIELD         MEANING
//        0     4  style source  object id of the MStyleRunStructure old
//                               documents share; 0 for none; an id that
//                               names anything else is ignored
//        4     2  marker        2: the characters carry fonts that hold
//                               them; other values make a load assign them
//        6    12  extras        three longs, only from format 0x4F560003
//       18     4  extras        two shorts, only from format 0x4F560003;
//                               stored and copied, never interpreted
//
// Example: 00 00 00 00 00 02 then 16 zero bytes follow the MLorim record
// of a new text. Tested in FormattedTextRecordTest.
//
// Design notes.
//  1. Every operation opens the document first; one that cannot does
//     nothing and answers 0, false, an empty string or an empty holder.
//     Otherwise it raises the access counter for its engine calls and
//     lowers it again on every way out, an engine failure included.
//  2. InsertString, PasteDocument and GetTotalHeight run their engine
//     calls in a frame of their own: a failure ends them. Other operations
//     let an engine failure pass to the caller's frame.
//  3. Every edit ends by marking the text changed (state 1, and dirty in
//     its store).
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MLorim.h"
#include "model/MMemoryHolder.h"
#include "model/MResourceName.h"
#include "store/CArxObjectRef.h"

namespace npoveq::model {

class FieldProvider;
class MDocumentFile;
class MFormattedText;

inline constexpr int32_t kFormattedTextClass = 26;
/// The marker of a text whose characters carry fonts that hold them.
inline constexpr int16_t kSymbolFontsAssigned = 2;

/// Translator kinds of Import and Export.
enum TextKind : int16_t {
  kPlainTextKind = 1,  ///< import: plain text; export: UTF-16 with equations as text
  kRtfKind = 2,
  kNativeKind = 3,  ///< the keyed document format
  kHtmlKind = 4,
  kEvaluatorKind = 7,  ///< export only: evaluator syntax
};
/// Export's fields mode that leaves the variable fields as they are.
inline constexpr int32_t kKeepFieldsMode = -1;

/// Undo kinds PrepareUndo sends.
enum UndoKind : int32_t {
  kUndoWholeText = 0,
  kUndoPaste = 5,
  kUndoSizeOrParagraph = 6,
  kUndoInsertObject = 7,
};

/// What the text asks of the smart fields inside it. The field library
/// sits above the model and installs these at start-up; until it does, a
/// text has no fields: nothing is collected, set or renamed.
struct TextFieldHooks {
  /// SetVariableFieldsMode on the text.
  void (*setVariableFieldsMode)(MFormattedText& text, int32_t mode) = nullptr;
  /// Adds the resource names of the graphic fields, then of the
  /// function-plot fields.
  void (*collectResourceNames)(MFormattedText& text, MResourceNameList& names) = nullptr;
  /// True when a graphic or plot field is a picture embed of the text.
  bool (*hasPictureEmbedFields)(MFormattedText& text) = nullptr;
  /// Gives the plot fields, then the graphic fields, that show the old
  /// name the new one.
  void (*renameResource)(MFormattedText& text, const MResourceName& oldName,
                         const MResourceName& newName) = nullptr;
  /// EvaluateVariableFields on the text with the variables as context.
  void (*evaluateVariableFields)(MFormattedText& text, FieldProvider* variables) = nullptr;
  /// RecomputeFunctionPlotFields on the text with the variables as
  /// context.
  void (*recomputeFunctionPlotFields)(MFormattedText& text, FieldProvider* variables) = nullptr;
};
/// Installs the hooks (copied; a null member does nothing); the previous.
TextFieldHooks SetTextFieldHooks(const TextFieldHooks& hooks);

class MFormattedText : public MLorim {
 public:
  /// State 2 with no stored bytes, marker 2; an initial text that is not
  /// empty is set as the text.
  explicit MFormattedText(const shell::UnicodeString& initial = shell::UnicodeString());
  ~MFormattedText() override;
  /// The registry's factory: an empty text.
  static store::CArxPersist* Create();
  /// The object as a formatted text (linked and wrapped ones too); null
  /// for anything else.
  static MFormattedText* From(store::CArxPersist* object);

  // Stored object.
  int32_t GetClassID() const override { return kFormattedTextClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  bool ReleaseIfUnused() override;
  /// CopyPersistent.
  void CopyFrom(store::CArxPersist& other) override;
  /// The MLorim copy, then the style-source id, the marker and the extras.
  void CopyPersistent(store::CArxPersist& other);
  /// Lets the style source go back to the store first.
  bool Purge(int32_t* request) override;
  using MLorim::Purge;

  // The family's operations.
  /// Marks the object dirty in its store, then state 1.
  void MarkChanged() override;
  /// The style-run structure the style-source id names, when the text is
  /// in a database; none otherwise.
  CArxCountedRef<MLorim> GetStyleSource() override;
  /// A text whose marker is not 2 gives its characters fonts that hold
  /// them.
  void AfterLoad(lm_ref document) override;
  /// Marker 2.
  void BeforeSave(lm_ref document) override;
  /// The text in a translator's kind (1 UTF-16 text, 3 keyed format, 7
  /// evaluator syntax), as a holder of 1-byte records; a fields mode other
  /// than -1 is set first. Empty when the document cannot be opened; a kind
  /// the engine has no exporter for gives an empty holder.
  virtual CArxCountedRef<MMemoryHolder> Export(int16_t kind, int32_t fieldsMode);
  /// Replaces the text by the bytes in a translator's kind (1 text, 2 RTF,
  /// 3 keyed format, 4 HTML).
  virtual void Import(const void* data, int32_t byteLength, int16_t kind);
  /// Lays the document out in an area this wide (1,000,000 high).
  virtual void SetLayoutWidth(int32_t width);

  // Locking.
  /// The open document with the counter raised; 0 (counter unchanged)
  /// when it cannot be opened. Each document obtained is given back with
  /// one UnlockDocument.
  lm_ref LockDocument();
  /// LockDocument, and the text counts as changed (state 1).
  lm_ref LockDocumentForChange();
  void UnlockDocument();

  // Whole-text content.
  /// Clear, NotifyChanged, then AppendString.
  void SetText(const shell::UnicodeString& text);
  /// Empties the text. A text whose document is not open loses its stored
  /// bytes without loading them (state 0).
  void Clear();
  /// For an open document: the selection's style becomes plain, and the
  /// text counts as changed.
  void NotifyChanged();
  /// Inserts at the offset (-1: the insertion point).
  void InsertString(const shell::UnicodeString& text, int32_t position);
  void AppendString(const shell::UnicodeString& text);
  /// Pastes another document at the insertion point, or appends it; the
  /// source's background pictures come along.
  void PasteDocument(lm_ref source, bool atInsertion, bool withUndo);
  /// PasteDocument of the source text's document at the insertion point.
  void InsertText(const CArxCountedRef<MFormattedText>& source, bool withUndo);
  /// The text becomes the range start..end of the source; nothing for an
  /// empty source.
  void ReplaceWithRange(const CArxCountedRef<MFormattedText>& source, int32_t start, int32_t end);
  /// The text becomes a copy of the source's, resources and font of its
  /// selection included; nothing for an empty source.
  void CopyFrom(const CArxCountedRef<MFormattedText>& source);
  /// Appends the source's contents with its attached block and marker,
  /// carries the resources its fields name from the source file's manager
  /// to the target file's, and writes the result back into the store.
  void CopyContents(const CArxCountedRef<MFormattedText>& source,
                    const CArxCountedRef<MDocumentFile>& sourceFile,
                    const CArxCountedRef<MDocumentFile>& targetFile);
  /// Characters of the whole text (currentTarget false), or of the
  /// template being edited (true); 0 when it cannot be opened.
  int32_t GetTextSize(bool currentTarget);
  /// Characters of the main text as the engine counts them.
  int32_t GetRawTextSize();
  bool HasText() { return GetTextSize(false) > 0; }
  /// The text as UTF-16, equations written out; empty when it cannot be
  /// opened.
  void GetPlainText(shell::UnicodeString& out);
  /// True when both texts' plain forms are equal.
  bool SameText(const CArxCountedRef<MFormattedText>& other);
  /// The text the document carries for the application; empty for none.
  void CopyAppText(shell::UnicodeString& out);
  /// Throws the document and the stored bytes away: state 0.
  void DiscardDocument();

  // Selection and layout.
  void GetSelection(int32_t& start, int32_t& end);
  void SetSelection(int32_t start, int32_t end, int16_t drawMode);
  void SelectAll(int16_t drawMode);
  /// With the bit set the height queries keep the layout width they find.
  void SetFixedLayout(bool on);
  /// The height of the text laid out at the width; 0 when it cannot be
  /// opened or the engine fails.
  int32_t GetTotalHeight(int32_t width);
  int32_t GetHeight(int32_t width) { return GetTotalHeight(width); }
  /// The width of the text's bounding rectangle plus 2.
  int32_t GetNaturalWidth();
  /// The first line's width less its leading value; 0 without lines.
  int32_t GetFirstLineWidth(int32_t width);
  /// The top of the line holding the vertical position; 0 above one inch.
  int32_t GetCharTopAt(int32_t width, int32_t vertical);
  /// The top of the line holding the vertical position, however high up.
  int32_t GetLineTopAbove(int32_t width, int32_t vertical);
  /// The distance from the top of the first line to its baseline (the
  /// line's height less its descent); 0 for an empty text.
  int32_t GetFirstBaseline(int32_t width);

  // Undo and editing messages.
  void PrepareUndo(int32_t kind, int32_t value);
  void PrepareUndoDefault() { PrepareUndo(kUndoWholeText, 1); }
  bool HasRangeSelected();
  /// Deletes the selection.
  void DeleteSelection();
  /// The control message's answer on the document; 0 when it cannot be
  /// opened.
  LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Fields and resources inside the text (TextFieldHooks).
  void CollectResourceNames(MResourceNameList& names);
  bool HasPictureEmbedFields();
  /// Gives the fields that show the old name the new one.
  void RenameResource(const MResourceName& oldName, const MResourceName& newName);
  /// The variable fields show their formulas evaluated with the variables
  /// (none: the formulas as written).
  void EvaluateVariableFields(FieldProvider* variables);
  void SetVariableFieldsMode(int32_t mode);
  /// The plots of the plot fields are computed again with the variables.
  void RecomputeFunctionPlotFields(FieldProvider* variables);
  /// Drops one use of each resource the fields name, in the manager of the
  /// text's database.
  void ReleaseResourceUses();
  /// Takes the resources the fields name over from the source file's
  /// manager into the target file's (renaming the fields when the target
  /// renames them), then records one use of each.
  void CopyResources(const CArxCountedRef<MDocumentFile>& sourceFile,
                     const CArxCountedRef<MDocumentFile>& targetFile);

  // Formatting of the selection (FormattedTextFormat.cpp). Each does
  // nothing when the document cannot be opened; getters then leave their
  // output as it was. A draw mode of 0 changes without drawing.
  /// The font alone, by name.
  void ApplyFontName(const shell::UnicodeString& name, int16_t drawMode);
  /// ApplyFontName; a "Palatino" face over a range also gives the range
  /// the product symbol font "Orvanta", which the engine falls back on for
  /// the characters the face lacks.
  void SetFontName(const shell::UnicodeString& name, int16_t drawMode);
  /// The selection's font name; false when the selection mixes fonts, true
  /// when the document cannot be opened.
  bool GetFontName(shell::UnicodeString& out);
  void SetFontSize(int16_t points, int16_t drawMode);
  void GetFontSize(int32_t& points);
  /// Style bits in the model's numbering (0x80 and 0x800 swapped against
  /// the engine's); toggle true with bits set sends bit 31 along.
  void SetStyle(int32_t bits, int16_t drawMode, bool toggle);
  /// With commonOnly, only the bits the whole selection shares.
  void GetStyle(int32_t& bits, bool commonOnly);
  /// Colour codes (model/ColorCodes.h).
  void SetTextColor(int32_t code, int16_t drawMode);
  void GetTextColor(int32_t& code);
  /// The page colour behind the text.
  void SetBackColor(int32_t code, int16_t drawMode, bool markChanged);
  void GetBackColor(int32_t& code);
  /// 0 left, 1 centre, 2 right (other kinds as the engine reads them); at a
  /// caret inside a table the column's alignment instead.
  void SetAlignment(int32_t kind);
  /// One tab stop of the selection; a stop at position 0, or a selection
  /// starting in a table, applies nothing.
  void SetTabStop(const tab_stop& tab);
  /// A stop of the kind (1 left, 2 centre, 3 right, 4 decimal) at the
  /// position in the selection's paragraph format, replacing a stop at the
  /// same position; nothing inside a table, for a position of 0 or below,
  /// or when all 32 stops are taken.
  void SetIndents(int32_t kind, int32_t position);

  /// The selection's paragraph format as the model keeps it.
  struct ParagraphFormat {
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t firstIndent = 0;
    /// The line-spacing factor in hundredths (100 for 1.0; 0 single).
    int32_t spacing = 0;
    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;
    int32_t flags = 0;
    int32_t justification = 0;
    /// The stops end at the first at position 0.
    tab_stop tabs[LM_MAX_TABS] = {};
  };
  void GetParagraphFormat(ParagraphFormat& format);
  void SetParagraphFormat(const ParagraphFormat& format, int16_t drawMode);

  // Equations and characters.
  /// A template of the code at the insertion point (inside it with stay);
  /// false, changing nothing, at a nesting depth of 10 or more.
  bool InsertTemplate(int16_t code, bool stay);
  /// Fences the selection's templates, or an empty container at the caret
  /// (refused from depth 10); merge keeps the current fence's other side.
  bool InsertFence(int32_t fenceCode, bool merge);
  /// Types one character; operator characters and those from U+0100 up get
  /// a font that holds them. notify sends the change notices.
  void InsertChar(uint16_t character, bool notify);
  /// The character of a symbol or Greek letter name, or of a decimal code
  /// (1 to 65535); false only when the document cannot be opened.
  bool InsertSymbol(const shell::UnicodeString& symbol, int16_t drawMode);

  int16_t GetSymbolFontMarker() const { return symbolFontMarker_; }
  int32_t GetStyleSourceID() const { return styleSource_.GetID(); }
  void SetStyleSourceID(int32_t id) { styleSource_.SetID(id); }

 private:
  /// The document with the counter raised for the scope; see design
  /// note 1.
  class Use;

  /// Export, with the engine's answer (0 when the text was written out)
  /// when asked.
  CArxCountedRef<MMemoryHolder> ExportChecked(int16_t kind, int32_t fieldsMode, int16_t* result);

  store::CArxObjectRef styleSource_;
  int16_t symbolFontMarker_ = kSymbolFontsAssigned;
  int32_t extraLongs_[3] = {0, 0, 0};
  int16_t extraShorts_[2] = {0, 0};
};

/// Locks the text's document for change and unlocks it at once: the text
/// counts as changed. The text.
MFormattedText* MarkTextChanged(const CArxCountedRef<MFormattedText>& text);

/// The formatted text behind a document's ref-con; null for none or for a
/// document of another kind of MLorim.
MFormattedText* FormattedTextFromRefCon(intptr_t refCon);

/// A text with its document locked, held by code that keeps the document
/// across calls. GetDocument is 0 when the text cannot be opened.
class MTextLock {
 public:
  explicit MTextLock(const CArxCountedRef<MFormattedText>& text);
  ~MTextLock();
  MTextLock(const MTextLock&) = delete;
  MTextLock& operator=(const MTextLock&) = delete;

  lm_ref GetDocument() const { return document_; }
  const CArxCountedRef<MFormattedText>& GetText() const { return text_; }

 private:
  CArxCountedRef<MFormattedText> text_;
  lm_ref document_ = 0;
};

/// The text an import runs into: empty except while
/// MFormattedText::Import runs. The application's import filters read it.
const CArxCountedRef<MFormattedText>& CurrentImportText();

}  // namespace npoveq::model
