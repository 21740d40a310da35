// The Rich Text Format import: a reader of control words, groups and text
// that keeps its own group state on a stack and hands the import driver
// chunks that end where the style, font or paragraph changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "richtext/objects/LorimImportFilter.h"

namespace npoveq::richtext::objects {

class LorimRTFImportFilter : public LorimImportFilter {
 public:
  LorimRTFImportFilter();
  ~LorimRTFImportFilter() override;
  int16_t VerifyFormat() override;
  int32_t PrepareImport() override;
  int32_t TranslateNextChunk() override;
  int32_t FinishTranslation() override;
  /// Nothing: the filter reads every byte by its font's code page as it
  /// goes, so the text it hands on is already what it means.
  void MapDocumentCharacters(lm_ref doc) override;
  /// Skips the group an information word stands in.
  virtual void SkipInfoGroup(int32_t word, int32_t parameter);
  /// Every word no table holds comes here; it does nothing.
  virtual void UnknownWord(const std::u16string& word, int32_t parameter);
  /// Makes an index or contents entry's text a link target over what the
  /// entry wrote.
  virtual void AddEntryTarget(const uint16_t* text, int32_t length);
  /// Offered each picture of its own (kind 8 PICT, 9 Windows metafile bits,
  /// 19 JPEG, with its size in pixels) and each object's data (kind
  /// LM_EMBED_BLOCK, the object's size); a picture that stands for an
  /// object is the object's and is not offered. Nonzero when a subclass
  /// took it: the data is then the subclass's and the filter makes no
  /// object of it; 0 leaves the data to the filter.
  virtual int32_t ImportPicture(int32_t picture_kind, memory_ref data, int16_t width, int16_t height);

  /// Groups deeper than this are skipped whole.
  static constexpr size_t kMaxDepth = 256;

 private:
  struct GroupState {
    style_info style;
    par_info par;
    font_info font;
    int16_t unicode_skip;
    int32_t code_page;
  };
  struct FontEntry {
    int16_t number = 0;
    int32_t char_set = 0;
    bool has_char_set = false;
    std::u16string name;
  };
  struct Word {
    int32_t group = 0;  ///< 0 none (a literal or hex character is in literal)
    int32_t index = 0;
    int32_t parameter = 0;
    uint32_t unsigned_value = 0;  ///< the digits before the cut to 16 bits
    bool has_parameter = false;
    bool has_literal = false;
    uint16_t literal = 0;
  };

  Word ParseControlWord();
  void LookupWord(const std::u16string& word, uint16_t delimiter, Word& out);
  /// A character of the text, already UTF-16.
  int32_t HandleText(uint16_t c);
  /// A byte of 8-bit text, read by the current font's code page: a lead
  /// byte waits for its partner.
  int32_t HandleByte(uint8_t byte);
  /// A lead byte left without its partner stands for nothing.
  int32_t DropLeadByte();
  /// "_" where a byte stands for no character, and error 10.
  int32_t Unmapped();
  /// The code page bytes of the current font read in.
  int32_t CurrentCodePage() const;
  int32_t DocumentCodePage() const { return ansiCodePage_ ? ansiCodePage_ : sourceCodePage_; }
  /// Bytes of a font or style name in the code page.
  std::u16string DecodeName(const std::u16string& bytes, int32_t codePage) const;
  /// After a backslash in a group being skipped: the control word or
  /// symbol, and the binary data a "bin" word announces.
  void SkipControl();
  /// Skips binary data; false (error 24 logged, the source taken as ended)
  /// when the source ends first.
  bool SkipBinary(uint32_t count);
  void BinaryPastEnd();
  int32_t HandleSymbol(int32_t index);
  int32_t HandleDocumentWord(const Word& word);
  int32_t HandlePageWord(const Word& word);
  int32_t HandleParagraphWord(const Word& word);
  int32_t HandleCharacterWord(const Word& word);
  int32_t HandleTableWord(const Word& word);
  void PushState();
  /// 1 when the chunk must end for the style or font the group restores.
  int32_t PopState();
  void SkipGroup();
  void ReadFontTable();
  /// Reads a picture group to its close; 1 when the chunk must end.
  int32_t ReadPicture();
  /// The object a picture group holds, or 0; pop leaves the group's state.
  memory_ref ReadPictureGroup(bool pop);
  /// Reads an object group to its close: its data and words become an
  /// object whose result picture stands for it; 1 when the chunk must end.
  int32_t ReadObject();
  /// Writes the waiting object as "[" "]" in its own style.
  int32_t EmitObject();
  void ReadColourTable();
  void SkipUnicodeFallback();
  void BeginStyleEntry();
  void CloseSheetGroup();
  void EndStyleEntry();
  /// The base entry's formats into the fields this entry has not set.
  void ApplyBasedOn(int32_t number);
  /// Inside a style-sheet entry, the style or paragraph field counts as set
  /// by the entry, so that a base entry leaves it alone.
  template <class T>
  void Given(const T& field);
  template <class T, class V>
  void Set(T& field, V value) {
    field = static_cast<T>(value);
    Given(field);
  }
  struct SheetEntry;
  const SheetEntry* FindSheetEntry(int32_t number) const;
  bool SelectFont(int32_t number);
  int32_t StyleChanged();
  void StartRow();
  void CommitParagraph();
  int32_t TwipsToUnits(int32_t value, bool is_unsigned);
  bool InRow() const { return rowDefinitions_ > 0 || inTable_ > 0; }
  bool Pending() const { return translator.text_count > 0; }
  uint32_t* SideWord(int32_t column);

  style_info style_{};
  par_info par_{};
  font_info font_{};
  par_info defaultPar_{};  ///< what "pard" and rows start from
  par_info sheetPar_{};    ///< what style-sheet entries start from
  int16_t unicodeSkip_ = 1;
  // Code pages: the current font's (0: the document's), the document's from
  // "ansi", "mac", "pc" or "pca", the one "ansicpg" names (0: none), the
  // default font's, and a lead byte waiting for its partner.
  int32_t codePage_ = 0;
  int32_t sourceCodePage_ = 1252;
  int32_t ansiCodePage_ = 0;
  int32_t defaultCodePage_ = 0;
  uint8_t leadByte_ = 0;
  std::vector<GroupState> stack_;
  std::vector<FontEntry> fonts_;
  std::vector<lm_color> colours_;
  int32_t defaultFont_ = 0;
  int32_t tabShift_ = 0;  ///< added to every tab stop position
  int32_t lastDefaultFont_ = -1;
  bool sourceEnded_ = false;
  int32_t popEnds_ = 0;  ///< a skipped group's close ends the chunk

  // Pictures: the object waiting for a chunk of its own, and the style to
  // go back to after it.
  memory_ref waitingObject_ = 0;
  bool afterObject_ = false;
  style_info styleBeforeObject_{};

  // The index or contents entry being collected.
  size_t entryDepth_ = 0;  ///< stack depth where it began, 0 none
  bool entryIsIndex_ = false;
  int32_t entryStart_ = 0;
  std::u16string entryText_;

  // The style sheet: one entry per named style read, the entry being read
  // last; the depth counts braces inside the sheet, 0 outside it.
  struct SheetEntry {
    int16_t number = 0;
    bool style_given = false;
    bool par_given = false;
    bool font_given = false;
    int32_t named_index = 0;
    par_info par{};
  };
  std::vector<SheetEntry> sheet_;
  int32_t sheetDepth_ = 0;
  std::u16string sheetName_;
  // Nonzero words where the entry being read has not set the field.
  style_info styleMask_{};
  par_info parMask_{};

  // Tables.
  enum Side { kAllSides, kLeft, kRight, kTop, kBottom, kRowBorder };
  Side side_ = kAllSides;
  bool sideInColumn_ = false;
  par_info rowTemplate_{};
  int32_t rowDefinitions_ = 0;
  int32_t inTable_ = 0;
  int32_t cellIndex_ = 0;
  int32_t previousEdge_ = 0;
  int32_t tableId_ = 0;
  par_info previousRow_{};
  uint16_t pendingParFlags_ = 0;
  uint16_t nextParFlags_ = 0;
};

}  // namespace npoveq::richtext::objects
