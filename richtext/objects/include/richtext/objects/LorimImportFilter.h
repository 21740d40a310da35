// The import filters: the base class every import of foreign text runs
// through (it owns the source, a 16-bit input buffer with replay and
// recording, the translator record and the driver that moves each
// translated chunk into the document), the plain-text import (the base
// itself), the native keyed-format import and export, and the two flat
// entry points that choose a filter by kind.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <cstdint>

#include "richtext/objects/LorimExportFilter.h"
#include "richtext/objects/LorimTranslators.h"

/// What an import takes (import_flags); the low 22 bits select parts.
enum : uint32_t {
  LM_IMPORT_TEXT = 0x1,
  LM_IMPORT_STYLES = 0x2,
  LM_IMPORT_PARS = 0x4,
  LM_IMPORT_PAGE_INFO = 0x8,
  LM_IMPORT_CONTAINERS = 0x10,
  LM_IMPORT_NAMED_STYLES = 0x400,
  LM_IMPORT_LINKS = 0x800,
  LM_IMPORT_HIDDEN = 0x1000,
  LM_IMPORT_PAGE_COLOUR = 0x4000,
  LM_IMPORT_CLEAR_ATTRIBUTES = 0x8000,
  LM_IMPORT_SET_PAGE_AREA = 0x2000000,
  LM_IMPORT_CACHE_FILE = 0x4000000,
  LM_IMPORT_FLOATING_PICTURES = 0x10000000,
  LM_IMPORT_MATCH_PAR_STYLES = 0x80000000,
  LM_IMPORT_EVERYTHING = 0x3FFFFF
};

/// What a filter does (features); the low bits repeat the import flags it
/// honours.
enum : uint32_t {
  LM_FILTER_BUFFERED_INPUT = 0x1000000,
  LM_FILTER_NO_PAR_FORMAT = 0x2000000,
  LM_FILTER_GROWING_OUTPUT = 0x4000000,
  LM_FILTER_COLLAPSE_SPACES = 0x8000000,
  LM_FILTER_CACHE_FILE = 0x40000000
};

enum {
  LM_FILTER_KIND_TEXT = 1,
  LM_FILTER_KIND_RTF = 2,
  LM_FILTER_KIND_NATIVE = 3,
  LM_FILTER_KIND_HTML = 4,
  LM_ERROR_NO_EQUIVALENT = 10,  ///< error-log code: a character its font's set lacks
  LM_ERROR_MISSING_FACE = 11,   ///< error-log code: a font face the system lacks
  LM_FILTER_CANCELLED = -128,   ///< ImportFile's result when cancelled
  LM_NO_SUCH_FILTER = 776       ///< no filter for the kind, or a source not in the format
};

extern "C" {

/// Reads the memory block from start in the kind's format (1 plain text,
/// 2 RTF, 3 native, 4 HTML) at the document's insertion point; flags 0
/// import everything. The insertion point is at 0 afterwards. 0, 776 for
/// a kind without a filter, else the filter's result.
LM_EXPORT int16_t lmImportFileFromC(lm_ref doc, int32_t kind, int32_t import_flags, int32_t start,
                                    memory_ref source);
/// Writes the document's range into the memory block from start in the
/// kind's format (1 plain text with equations, 3 native, 7 evaluator
/// syntax); flags 0 mean 0xFFF7FF. 0, 776 for a kind without a filter,
/// else the filter's result.
LM_EXPORT int16_t lmExportFileFromC(lm_ref doc, int32_t kind, int32_t export_flags, int32_t start,
                                    const select_pair* range, int16_t value, memory_ref output);

}  // extern "C"

namespace npoveq::richtext::objects {

/// The base of every import filter, and the plain-text import itself. A
/// filter lives for one import: constructed, OpenSource, ImportFile,
/// destroyed. Subclasses translate in TranslateNextChunk through the
/// input services (GetNextChar, PeekChar, SkipPast, ReplayInput) and the
/// output services (OutputChar ... QueueFrame), setting the translator
/// record's style, paragraph, font and link fields and flags.
///
/// The translator record's info holds the page rectangle (rects_b[0]) and
/// the page margins (rects_b[1]) read from the source; its info_changed
/// flag asks for them to be taken.
class LorimImportFilter {
 public:
  LorimImportFilter();
  virtual ~LorimImportFilter();
  LorimImportFilter(const LorimImportFilter&) = delete;
  LorimImportFilter& operator=(const LorimImportFilter&) = delete;

  // Slots 1 to 8.
  /// 0 when the source is in this format (plain text accepts anything).
  virtual int16_t VerifyFormat();
  /// Nonzero low 16 bits refuse the import (nothing is imported).
  virtual int32_t PrepareImport();
  /// Fills the text buffer with the next chunk; nonzero while more remains.
  virtual int32_t TranslateNextChunk();
  /// What a picture's data becomes: kind 8 its locked address, kind 9 a
  /// metafile made from its bytes (which are then freed), any other kind
  /// or bytes that make no metafile the memory_ref itself.
  virtual intptr_t ConvertPictureData(memory_ref data, int32_t kind);
  virtual int32_t FinishTranslation();
  virtual void CompleteImport();
  virtual void OnFontChange(font_info* font, int32_t char_set, int16_t verb);
  /// Maps 8-bit characters of every block by their fonts' character sets,
  /// logging error 10 for each character without an equivalent.
  virtual void MapDocumentCharacters(lm_ref doc);
  /// A filter that reads 8-bit sources in a character set of its own turns
  /// count bytes into out here (first: the source's first bytes). *used
  /// gets the bytes taken: all of them at_end, otherwise less a character
  /// cut off at the end, which is read again with the next bytes. Returns
  /// the characters written, at most count; -1 (the base) has the bytes
  /// widened for the character tables to map.
  virtual int32_t DecodeInput(const uint8_t* bytes, int32_t count, bool first, bool at_end, uint16_t* out,
                              int32_t* used);

  /// Binds the source: the read proc (null: lmScrapMemoryRead over the
  /// memory block when there is one, else the OS read proc) from start to
  /// end (-1: the source's end). The first read's result (0 when nothing
  /// was read).
  int16_t OpenSource(lm_globals* globals, intptr_t file_ref, memory_ref memory, lm_io_proc proc,
                     int32_t start, int32_t end);
  /// Runs the translation into target at offset (-1: the insertion point):
  /// an empty target is filled directly, one with text through a shell
  /// pasted at its selection. 0, -128 when cancelled, else the first
  /// refusal or read error.
  int32_t ImportFile(lm_ref target, int32_t offset, uint32_t flags, int16_t select_at_start,
                     int16_t draw_mode);

  // Input.
  /// The next character into *ch: 0, or -1 (and 0) at the end of the source.
  int16_t GetNextChar(uint16_t* ch);
  /// The next character without taking it; 0 at the end.
  uint16_t PeekChar();
  /// Consumes input until the terminator (or, before the blocker was seen,
  /// the alternative) has been read: 0. At the end of the source, -1 with
  /// the input put back as it was. Each string counts at most 32
  /// characters; without exact_case they are lower-cased in place.
  int16_t SkipPast(uint16_t* terminator, uint16_t* alternative, uint16_t* blocker, int16_t exact_case);
  /// Replays the characters (a memory_ref of 16-bit characters, taken over)
  /// before the input, or with 0 the recorded input (recording stops).
  void ReplayInput(memory_ref chars);
  /// Starts recording every character taken from the input buffer.
  void StartRecording();

  // Output.
  /// Writes a translated character: 0, or 1 when the text buffer is full
  /// and the chunk must end.
  int16_t OutputChar(uint16_t ch);
  /// The characters up to the terminating zero; the last OutputChar result.
  int16_t OutputString(const uint16_t* text);
  /// A copy of the source document's subref (its alternatives, nested
  /// subrefs and styles) stands at the import offset: the copy joins the
  /// running import's subrefs and its placeholder is written. 0; 1 when
  /// the text buffer is full; -1 (nothing written) when no import runs or
  /// the subref cannot be copied.
  int16_t OutputSubref(lm_ref source, memory_ref subref);
  /// The import offset the next character goes to.
  int32_t OutputOffset();
  void SaveOutputState();
  void RestoreOutputState();
  /// Moves the pending characters, links and changes into the import record.
  void FlushText();
  /// Gives the paragraph format effect at the import offset (offset < 0:
  /// at the end of the imported text, ending it with a carriage return
  /// unless no_paragraph_end).
  void ApplyParFormat(par_info* par, int32_t offset, int16_t no_paragraph_end);
  /// Queues a frame (inserted when the import ends).
  void QueueFrame(const frame_rec* frame);
  /// Adds an error-log entry; with once, not when one of the same code and
  /// text is there.
  void LogError(int16_t code, int32_t start, int32_t end, const uint16_t* text, int16_t once);
  /// 1 when the font's name is in the import document's font list.
  int16_t FindFont(const font_info* font);
  /// Calls the import document's wait hook with the progress made.
  void ReportProgress();

  /// The error log entries (an lm_error_entry memory_ref, may be 0).
  memory_ref ErrorLog() const { return error_log; }

  int32_t kind = LM_FILTER_KIND_TEXT;
  intptr_t file_ref = 0;
  int32_t char_set = 2;
  memory_ref memory_source = 0;
  lm_ref import_doc = 0;
  lorim_rec* import_rec = nullptr;
  lorim_rec* target_rec = nullptr;
  lm_io_proc read_proc = nullptr;
  lm_globals* globals = nullptr;
  int32_t insert_offset = 0;
  int32_t inserted_count = 0;
  int32_t consumed = 0;
  int16_t result_code = 0;
  uint32_t import_flags = 1;
  int32_t input_size = 4096;
  int32_t output_capacity = 4096;
  int32_t error_value = 0;
  int32_t cell_border = 0;
  int32_t max_point_size = 799;
  const uint16_t* mac_chars = nullptr;
  const uint16_t* ansi_chars = nullptr;
  const uint16_t* eqfont_chars = nullptr;
  memory_ref error_log = 0;
  int32_t next_source_id = 1;
  int32_t next_target_id = 1;
  int16_t target_styles[3] = {0, 0, 0};
  int16_t cancelled = 0;
  uint32_t features = 0x40000001;
  uint16_t* input_buffer = nullptr;
  int32_t input_count = 0;
  memory_ref input_ref = 0;
  int32_t input_index = 0;
  int32_t input_bytes = 0;
  int32_t file_pos = 0;
  int32_t buffer_pos = 0;
  int32_t start_pos = 0;
  int32_t end_pos = 0;
  uint16_t unicode_mark = 0;
  lm_translator_rec translator{};
  uint16_t* output_ptr = nullptr;
  lm_ref target_doc = 0;
  memory_ref record_ref = 0;
  memory_ref replay_ref = 0;
  uint16_t* replay_ptr = nullptr;
  int32_t replay_left = 0;
  int32_t replay_taken = 0;
  int32_t replay_base = 0;
  uint16_t last_out = 0;
  uint16_t prev_out = 0;
  uint16_t prev_in = 0;
  uint16_t last_in = 0;
  int16_t cache_mode = 0;
  int32_t saved_count = 0;
  int32_t saved_total = 0;
  uint16_t saved_last = 0;
  uint16_t saved_prev = 0;
  uint16_t last_line_char = 0;

 protected:
  /// Reads up to input_size bytes at file_pos into the input buffer (or
  /// the text buffer for plain text) and converts them to characters.
  int16_t Refill();
  /// Drops a CR LF's LF and turns other LFs into CRs in the pending chunk.
  void ConvertLineEnds();
  /// Frees the import document's block text: each block reads it back
  /// from the source at start_pos + its first offset (cache-file mode).
  void LeaveTextInSource();

 private:
  int16_t TakeInput(uint16_t* ch);
  void EndReplay();
  bool outputLocked_ = false;
  // What the last insert that passed a font or style set, and the indices
  // it left: passing the same again would only measure them again.
  int16_t lastFontIndex_ = -1;
  int16_t lastStyleIndex_ = -1;
  bool lastFontKnown_ = false;
  std::u16string lastFontName_;
  bool lastStyleKept_ = false;
  style_info lastStyle_{};
  // The font index a name gave from a font index, in this import.
  std::map<std::pair<int16_t, std::u16string>, int16_t> fontsFound_;
};

/// The engine's own keyed format read in one chunk, then repaired for
/// files of another platform or an older version.
class LorimNativeImportFilter : public LorimImportFilter {
 public:
  LorimNativeImportFilter();
  int16_t VerifyFormat() override;
  int32_t PrepareImport() override;
  int32_t TranslateNextChunk() override;
  int32_t FinishTranslation() override;

 private:
  uint32_t savedMask_ = 0;
};

/// The engine's own keyed format written through the export base: the
/// whole document, or a copy of a smaller range.
class LorimNativeExportFilter : public LorimExportFilter {
 public:
  LorimNativeExportFilter();
  ~LorimNativeExportFilter() override;
  int16_t PrepareExport() override;
  bool OutputText() override;
  bool OutputEmbed(int32_t begin, int32_t length) override;
  int16_t FinishExport() override;

  lm_ref range_copy = 0;

 private:
  int16_t Write();
  void RestoreMask();
  bool written_ = false;
  lm_ref maskDoc_ = 0;
  uint32_t savedMask_ = 0;
};

/// The number of lmExportFileFromC calls in progress.
int32_t ExportDepth();

/// Export kinds whose filters live above the engine: plain text with the
/// equations written out, and the evaluator's syntax.
enum : int32_t { LM_EXPORT_KIND_EQUATION_TEXT = 1, LM_EXPORT_KIND_EQUATION_EVAL = 7 };

/// How lmExportFileFromC reaches the equation exporters, which are built on
/// the model and so cannot be linked here. The start-up installs it; with
/// none installed kinds 1 and 7 answer 776 like any unknown kind.
struct EquationExportFactory {
  /// A new filter for kind 1 or 7; null for another kind.
  std::unique_ptr<LorimExportFilter> (*makeFilter)(int32_t kind);
  /// Kind 7's finishing of the output block once its filter is gone;
  /// outermost when no other export is in progress (the export depth is
  /// back at 0). Null leaves the block as the filter wrote it.
  void (*finishEvalOutput)(lm_ref doc, memory_ref output, bool outermost);
};

/// Installs the factory (null removes it); the one installed before.
const EquationExportFactory* SetEquationExportFactory(const EquationExportFactory* factory);

/// How lmImportFileFromC reaches the application's RTF and HTML filters,
/// which put pictures and fields of the test into the text and so live
/// above the model. With none installed, or a null filter, the engine's
/// own filters read kinds 2 and 4.
struct ImportFilterFactory {
  /// A new filter for kind 2 or 4; null for another kind.
  std::unique_ptr<LorimImportFilter> (*makeFilter)(int32_t kind);
};

/// Installs the factory (null removes it); the one installed before.
const ImportFilterFactory* SetImportFilterFactory(const ImportFilterFactory* factory);

}  // namespace npoveq::richtext::objects
