// The HTML import's translation: what each tag does to the style, font and
// paragraph format being built, lists, links, pictures and tables. The
// importer reads through HtmlReader and writes through HtmlImportServices,
// which the import filter implements over the import framework (and tests
// over a recording of what was written).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HtmlReader.h"
#include "richtext/core/Lorim.h"
#include "richtext/objects/LorimTranslators.h"

namespace npoveq::richtext::objects::html {

/// What the importer needs of the import framework.
class HtmlImportServices {
 public:
  virtual ~HtmlImportServices() = default;
  // Input.
  virtual int16_t GetNextChar(uint16_t* ch) = 0;
  virtual uint16_t PeekChar() = 0;
  virtual int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                           bool exact_case) = 0;
  virtual uint16_t PreviousInput() = 0;
  virtual void StartRecording() = 0;
  /// Replays the recorded input before the rest; recording stops.
  virtual void ReplayRecorded() = 0;
  virtual bool Replaying() = 0;
  virtual bool Cancelled() = 0;
  // Output.
  virtual int16_t OutputChar(uint16_t ch) = 0;
  virtual uint16_t LastOutput() = 0;
  virtual uint16_t PreviousOutput() = 0;
  virtual void SetLastOutput(uint16_t ch) = 0;
  virtual int32_t OutputOffset() = 0;
  virtual void SaveOutputState() = 0;
  virtual void RestoreOutputState() = 0;
  virtual void FlushText() = 0;
  virtual void ApplyParFormat(par_info* par, int32_t offset, bool no_paragraph_end) = 0;
  virtual void QueueFrame(const frame_rec* frame) = 0;
  virtual void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view text, bool once) = 0;
  // The translator record and the import.
  virtual lm_translator_rec& Translator() = 0;
  virtual lm_ref ImportDoc() = 0;
  /// The real target while a shell is filled, else 0.
  virtual lm_ref TargetDoc() = 0;
  virtual lm_globals* Globals() = 0;
  virtual uint32_t ImportFlags() = 0;
  /// The cell grid value of the tables the import builds.
  virtual int32_t CellBorder() { return 0; }
  /// Appends a subref to the running import's list (one per placeholder
  /// character 7, in text order).
  virtual void AddSubref(memory_ref subref) = 0;
  /// Opens an import nested in the running one; the output offset starts
  /// again at 0.
  virtual void BeginNestedImport() = 0;
  /// Ends the nested import into the subref (entered while its text is
  /// merged) and returns to the enclosing import.
  virtual void EndNestedImport(memory_ref subref) = 0;
  /// Whether the font's face is one the system has.
  virtual bool IsRealFont(font_info* font) = 0;
  // The application's hooks.
  virtual bool HandleTag(int32_t /*group*/, int32_t /*code*/,
                         const std::vector<HtmlAttribute>& /*attributes*/) {
    return false;
  }
  virtual bool HandleUnknownTag(std::u16string_view /*name*/, std::u16string_view /*rest*/, bool /*is_end*/) {
    return false;
  }
};

/// Style values a tag sets (-1 on, 0 off).
enum StyleValue : int32_t {
  kStyleBold = 0,
  kStyleItalic = 1,
  kStyleUnderline = 2,
  kStyleStrikeout = 11,
  kStyleSuperscript = 12,
  kStyleSubscript = 13
};

/// Paragraph flags of class_word the tags set.
enum : uint16_t {
  kParNewItem = 0x1000,     ///< the paragraph gets its bullet
  kParBelowFloats = 0x2000  ///< the paragraph starts below floating pictures
};

/// The import flags the HTML import reads.
enum : uint32_t {
  kImportLinks = 0x800,
  kImportPageColour = 0x4000,
  kImportClearAttributes = 0x8000,
  kImportFloatingPictures = 0x10000000
};

/// One table met while importing, kept for the column fitting at the end.
struct HtmlTableRecord {
  HtmlTableMeasure measure;
  int32_t table_id = 0;
  int32_t start = 0;  ///< output offset of its first row
  int32_t end = 0;    ///< output offset after its last row
  memory_ref subref = 0;
};

/// Saved states kept for nested elements.
constexpr size_t kMaxStateDepth = 4096;

class HtmlImporter : private HtmlReaderHost {
 public:
  explicit HtmlImporter(HtmlImportServices& services);
  ~HtmlImporter() override;
  HtmlImporter(const HtmlImporter&) = delete;
  HtmlImporter& operator=(const HtmlImporter&) = delete;

  /// Sets up the styles, fonts, links and bullets of the import; 0.
  int32_t PrepareImport();
  /// One chunk; nonzero while more may follow.
  int32_t TranslateNextChunk();
  /// Releases the bullets no text uses; 0.
  int32_t FinishTranslation();
  /// Fits the columns of the tables met.
  void CompleteImport();

  /// The document title the page gave.
  const std::u16string& Title() const { return title_; }
  const std::vector<HtmlTableRecord>& Tables() const { return tables_; }
  HtmlReader& Reader() { return reader_; }

  /// Settings of the import, fixed before PrepareImport.
  font_info base_font{};
  int32_t indent_unit = 36;
  uint16_t page_colour[4] = {0xCC00, 0xCC00, 0xCC00, 0};
  std::array<int32_t, 7> point_sizes = {9 << 16, 10 << 16, 12 << 16, 14 << 16, 18 << 16, 24 << 16, 32 << 16};
  lm_embed_callback embed_callback = nullptr;

 private:
  // HtmlReaderHost.
  int16_t GetNextChar(uint16_t* ch) override { return services_.GetNextChar(ch); }
  uint16_t PeekChar() override { return services_.PeekChar(); }
  int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                   bool exact_case) override {
    return services_.SkipPast(terminator, alternative, blocker, exact_case);
  }
  uint16_t PreviousInput() override { return services_.PreviousInput(); }
  int16_t OutputChar(uint16_t ch) override { return services_.OutputChar(ch); }
  uint16_t LastOutput() override { return services_.LastOutput(); }
  void SetLastOutput(uint16_t ch) override { services_.SetLastOutput(ch); }
  int32_t Pending() override { return services_.Translator().text_count; }
  int32_t OutputOffset() override { return services_.OutputOffset(); }
  void SaveOutputState() override { services_.SaveOutputState(); }
  void RestoreOutputState() override { services_.RestoreOutputState(); }
  bool Cancelled() override { return services_.Cancelled(); }
  bool Replaying() override { return services_.Replaying(); }
  void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view text, bool once) override {
    services_.LogError(code, start, end, text, once);
  }
  bool HandleUnknownTag(std::u16string_view name, std::u16string_view rest, bool is_end) override {
    return services_.HandleUnknownTag(name, rest, is_end);
  }
  void UnknownTagTaken() override;
  bool DispatchTag(int32_t group, int32_t code) override;
  int16_t OutputText(uint16_t ch) override;
  bool CapturingTitle() override { return capturing_title_; }
  void AppendTitle(uint16_t ch) override { title_ += static_cast<char16_t>(ch); }
  bool DroppingText() override { return table_depth_ > 0 && !table_.in_row; }

  // Common steps.
  void Flush();
  void ApplyParagraph();
  void NewItem();
  void EndItemParagraph();
  bool ClearBreak();
  void ParagraphBreak(bool force, bool blank_line);
  void PushState();
  void PopState(bool keep_bold_italic = false);
  int32_t Level() const;
  void SetIndentFromLevel();
  void SizeFromAttribute(std::u16string_view value, bool set_base);
  void UsePointSize() { cur_style_.point_size = point_sizes[static_cast<size_t>(cur_size_ - 1)]; }
  void TakeNamedStyle(int32_t slot, bool style, bool font, bool par, bool keep_colour);
  void RaiseChanges(bool* ask_chunk);
  bool InTable() const { return table_depth_ > 0; }
  const HtmlAttribute* Attr(int16_t code) const { return reader_.Attribute(code); }

  // Handlers; true asks for a new chunk.
  bool Structure(int32_t code);
  bool Format(int32_t code);
  bool Objects(int32_t code);
  bool Tables(int32_t code);
  void FontFaces(std::u16string_view faces);
  bool Anchor(bool is_end);
  bool EndAnchor(int32_t anchor_end);
  bool Picture();
  void OutputObject();
  void InlineBullet();
  void IndentWithSpaces(int32_t width);

  // Tables.
  struct TableState {
    int32_t record = -1;  ///< index into tables_
    int32_t cell_index = 0;
    int32_t columns = 0;
    bool in_row = false;
    int32_t row_start = 0;
    int32_t row_height = 0;
    int32_t centers = 0;
    uint32_t align = 0;  ///< justification low 16, vertical placement high 16
    int32_t border = 0;
    int32_t spacing = 0;  ///< cellspacing << 16 | cellpadding
    int32_t width = 0;
    int32_t colour = 0;
    tab_stop cells[kMaxColumns]{};
    size_t state_mark = 0;
    size_t indent_mark = 0;
    /// The lists open around the table, which its cells leave for their
    /// own and which go on after it.
    int32_t list_depth = 0;
    int32_t dl_depth = 0;
    uint16_t list_kind = 0;
    uint16_t list_level = 0;
    memory_ref subref = 0;  ///< where a nested table's rows go; 0 outermost
  };
  void StartTable();
  void EndTable();
  void StartRow();
  void EndRow();
  void StartCell(bool header);
  uint32_t CellAlignment() const;

  HtmlImportServices& services_;
  HtmlReader reader_;
  std::array<int32_t, LM_HTML_STYLE_COUNT> named_styles_{};
  struct NamedStyle {
    bool made = false;
    style_info style{};
    font_info font{};
    par_info par{};
  };
  std::array<NamedStyle, LM_HTML_STYLE_COUNT> named_cache_{};
  lm_hyperlink default_source_{};
  lm_hyperlink default_target_{};
  int32_t base_size_ = 2;
  int32_t cur_size_ = 2;
  style_info cur_style_{};
  font_info cur_font_{};
  par_info cur_par_{};
  int32_t anchor_start_ = 0;
  bool anchor_open_ = false;
  std::vector<HtmlAttribute> open_anchor_;
  int32_t dl_depth_ = 0;
  int32_t list_depth_ = 0;
  struct SavedState {
    style_info style;
    font_info font;
    int32_t size;
  };
  std::vector<SavedState> state_stack_;
  int32_t state_overflow_ = 0;
  std::vector<int16_t> align_stack_;
  std::vector<int16_t> bold_stack_;
  std::vector<int16_t> italic_stack_;
  std::vector<par_indents> indent_stack_;
  std::array<memory_ref, 4> bullets_{};
  /// The inline pictures made, until the import ends.
  std::vector<memory_ref> pictures_;
  bool picture_waiting_ = false;
  bool capturing_title_ = false;
  std::u16string title_;
  int32_t line_width_ = 0;
  int32_t font_depth_ = 0;
  bool pending_lf_ = false;
  bool cell_start_ = false;
  /// A list item has begun and written nothing yet.
  bool item_fresh_ = false;
  /// The paragraph format applied last carries the item's bullet.
  bool item_run_ = false;
  std::vector<std::u16string> missing_faces_;

  int32_t table_depth_ = 0;
  int32_t too_deep_ = 0;  ///< tables past the depth cap, whose tags are ignored
  TableState table_;
  std::vector<TableState> table_stack_;
  std::vector<HtmlTableRecord> tables_;
  size_t next_table_ = 0;  ///< the next measured table a start tag takes
};

}  // namespace npoveq::richtext::objects::html
