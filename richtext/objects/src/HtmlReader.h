// Reading HTML for the import: the tag reader and its token, attributes,
// entities, colours, alignment words, the treatment of ordinary characters
// and the chunk loop. The reader owns no source and no output: it works
// through HtmlReaderHost, which the import filter implements over its
// input buffer and translator record, and tests implement over a string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HtmlVocabulary.h"

namespace npoveq::richtext::objects::html {

/// One attribute of the current tag.
struct HtmlAttribute {
  int16_t code = 0;      ///< 1-based position in the group's attribute list
  std::u16string value;  ///< at most kMaxAttributeValue characters
};

constexpr size_t kMaxAttributeValue = 255;
/// Characters a reference may take after "&": the standard's longest name
/// and its semicolon.
constexpr int32_t kMaxEntityLength = 32;

/// What the reader needs of the import filter.
class HtmlReaderHost {
 public:
  virtual ~HtmlReaderHost() = default;
  /// The next source character; -1 at the end (ch 0).
  virtual int16_t GetNextChar(uint16_t* ch) = 0;
  /// The next character without taking it, 0 at the end.
  virtual uint16_t PeekChar() = 0;
  /// Consumes up to and including terminator (or alternative, unless
  /// blocker came first); -1 and nothing consumed when neither comes.
  virtual int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                           bool exact_case) = 0;
  /// The character before the last one taken.
  virtual uint16_t PreviousInput() = 0;
  /// 0, or 1 when the output buffer is full and the chunk must end.
  virtual int16_t OutputChar(uint16_t ch) = 0;
  virtual uint16_t LastOutput() = 0;
  virtual void SetLastOutput(uint16_t ch) = 0;
  virtual int32_t Pending() = 0;
  virtual int32_t OutputOffset() = 0;
  virtual void SaveOutputState() = 0;
  virtual void RestoreOutputState() = 0;
  virtual bool Cancelled() = 0;
  /// Whether characters come from a replay rather than the source.
  virtual bool Replaying() = 0;
  virtual void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view text, bool once) = 0;
  /// A tag of no list; true when the filter took it.
  virtual bool HandleUnknownTag(std::u16string_view name, std::u16string_view rest, bool is_end) = 0;
  /// Called after an unknown tag was taken, so the filter can bring its
  /// style and font up to date.
  virtual void UnknownTagTaken() {}
  /// A known tag (code negated for an end tag); true asks for a new chunk.
  virtual bool DispatchTag(int32_t group, int32_t code) = 0;
  /// A text character after the reader's own treatment; the filter's
  /// title capture, table rules and output. 1 when the buffer is full.
  virtual int16_t OutputText(uint16_t ch) = 0;
  /// Whether characters go into the title instead of the text.
  virtual bool CapturingTitle() { return false; }
  virtual void AppendTitle(uint16_t /*ch*/) {}
  /// Inside a table but outside a row: text is dropped.
  virtual bool DroppingText() { return false; }
};

class HtmlReader {
 public:
  explicit HtmlReader(HtmlReaderHost& host) : host_(host) {}

  /// One chunk: reads source characters until the source ends, the host is
  /// cancelled, a tag asks for a new chunk or the output is full. True
  /// when more may follow (the source has not ended or text is pending).
  bool TranslateChunk();

  /// After "<": reads a tag. (group << 16) | code for a known tag, -1 for a
  /// tag the host took, 0 for anything else. is_end tells an end tag.
  int32_t ParseTag(bool* is_end);
  /// After "&": reads an entity and writes its character or its text.
  /// 1 when the output is full.
  int16_t ReadEntity();
  /// Discards the source up to the next end tag of code (any group).
  void SkipElement(int32_t code);
  /// Discards the source up to and including the end tag of name (lower
  /// case): what a script or a style sheet holds is no markup and no text.
  /// Without the end tag, to the end of the source.
  void SkipRawText(std::u16string_view name);

  /// The next word of the token from its position; false at its end.
  bool NextWord(std::u16string_view* word);
  /// Reads the rest of the token as attributes of group.
  void ParseAttributes(int32_t group);

  /// The characters of a reference's name (without "&" and ";"), empty
  /// when none: "#" with decimal digits or "#x" with hexadecimal ones, or a
  /// name (exact case first, then lowered). Numbers below 32 give a space,
  /// ones past U+10FFFF or of a surrogate U+FFFD.
  static std::u16string EntityValue(std::u16string_view name, bool semicolon = true);
  /// An attribute value with its character references replaced; a legacy
  /// name without its semicolon stays when a letter, digit or "=" follows.
  static std::u16string DecodeReferences(std::u16string_view value);
  /// "#RRGGBB", a colour name or bare hex digits as 0xRRGGBB; logs 9 and
  /// gives 0 for anything else.
  uint32_t ParseColour(std::u16string_view text);
  /// 0x00BBGGRR, black as 0x010101 unless keep_black (0 means none).
  uint32_t ParseColourRef(std::u16string_view text, bool keep_black);
  /// The three 16-bit components of a colour: c * 256 + (c ? 255 : 0).
  static void ColourComponents(uint32_t rgb, uint16_t out[3]);
  static int32_t ParseAlignment(std::u16string_view word) { return AlignmentValue(word); }

  const std::vector<HtmlAttribute>& Attributes() const { return attributes_; }
  /// The attribute of that code, null when the tag has none.
  const HtmlAttribute* Attribute(int16_t code) const;
  const std::u16string& Token() const { return token_; }

  bool preformatted = false;
  bool in_listing = false;
  uint16_t par_char = 13;
  /// Nonzero while a table is measured: tags neither log nor reach the
  /// host, and nothing is written.
  bool quiet = false;

 private:
  int16_t Text(uint16_t ch);
  void ReadTagToken();
  void Echo(uint16_t ch);
  std::optional<uint32_t> ColourValue(std::u16string_view text);

  HtmlReaderHost& host_;
  std::u16string token_;
  size_t token_pos_ = 0;
  std::vector<HtmlAttribute> attributes_;
  /// A scan for the end of a comment ran to the end of the source.
  bool comment_end_missing_ = false;
};

/// What measuring a table found, one per table in the order their start
/// tags come.
struct HtmlTableMeasure {
  int32_t depth = 1;    ///< 1 outermost
  int32_t rows = 0;     ///< rows with at least one cell
  int32_t columns = 0;  ///< cells of the widest row, at most kMaxColumns
  bool closed = false;  ///< its end tag was met
};

constexpr int32_t kMaxColumns = 32;

/// Reads ahead from just after an outermost table's start tag to its end
/// tag (or the end of the source), counting the rows and cells of it and
/// of every table inside it; tables deeper than max_depth are not counted
/// as tables and their cells join the enclosing cell. The host records
/// and replays the characters; the reader is quiet meanwhile.
std::vector<HtmlTableMeasure> MeasureTables(HtmlReader& reader, HtmlReaderHost& host, int32_t max_depth);

}  // namespace npoveq::richtext::objects::html
