// The equation exporters: symbols, templates, fences, grids, nested texts,
// picture and plot fields, and the evaluator's markers.
#include "textservices/EquationExporter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "equation/EquationExport.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/GraphicObject.h"
#include "model/MFormattedText.h"
#include "model/MResourceManager.h"
#include "model/MResourceName.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/objects/LorimSubrefs.h"
#include "store/CArxDatabase.h"

namespace npoveq::equation {
namespace {

using richtext::objects::LorimExportFilter;

// A unit of this value in a chunk's text marks where a subref sits; OutputText exports the subref
// at that offset and never writes the unit itself.
constexpr char16_t kSubrefChar = 7;
// Written once at the very start of wide output, and stripped from the front of a nested export's
// text so that it does not land inside the outer output.
constexpr char16_t kWideMark = 0xFFFE;
constexpr char16_t kReplacementChar = 0xFFFD;
// "~%" followed by decimal digits names part n of a template text; "~%1" is also the slot that a
// fence, a wrapper template or a nested text fills.
constexpr std::u16string_view kPlaceholder = u"~%";
constexpr std::u16string_view kFirstPlaceholder = u"~%1";
// Keys inside a grid template's text that ExportTemplate expands into rows and cells.
constexpr std::u16string_view kRowKey = u"~row";
constexpr std::u16string_view kCellKey = u"~cell";
// A grid cell exports as the bare "~%1" slot, which its content then fills.
constexpr int16_t kCellCode = -113;
// The same codes as the picture and plot field templates; ExportSubref writes their resource name
// instead of an expression.
constexpr int16_t kGraphicCode = -61;
constexpr int16_t kFunctionPlotCode = -62;
// Entries of the 32 style attributes the evaluator's markers read.
constexpr int kStyleMarkerEntry = 28;
// Position markers: OutputMarkers writes one of them before every symbol and every chunk of the
// evaluator's output.
constexpr int kRaisedEntry = LM_STYLE_SUPERSCRIPT;
constexpr int kLoweredEntry = LM_STYLE_SUBSCRIPT;
constexpr char16_t kRaisedMarker = 24;
constexpr char16_t kBaselineMarker = 25;
constexpr char16_t kLoweredMarker = 26;

// A null character buffer gives an empty string; otherwise exactly Length() units are copied.
std::u16string UnitsOf(const shell::UnicodeString& text) {
  const char16_t* chars = text.Chars();
  return chars ? std::u16string(chars, static_cast<size_t>(text.Length())) : std::u16string();
}

shell::UnicodeString TextOf(const std::u16string& units) {
  return shell::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal digits widened to UTF-16; a negative number keeps its leading '-'.
std::u16string TextDigits(int32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

/// Every occurrence of the needle replaced; the replacements are not
/// searched again.
void ReplaceAll(std::u16string& text, std::u16string_view needle, const std::u16string& replacement) {
  // With an empty needle the loop would never advance, so the text is left as it is.
  if (needle.empty()) return;
  std::u16string result;
  size_t from = 0;
  for (size_t at = text.find(needle); at != std::u16string::npos; at = text.find(needle, from)) {
    result.append(text, from, at - from);
    result.append(replacement);
    from = at + needle.size();
  }
  // No match leaves from at 0, and the text is kept untouched; any match moves from past 0.
  // Example: "a~%1b" with "~%1" replaced by "X" gives "aXb".
  if (from == 0) return;
  result.append(text, from, std::u16string::npos);
  text.swap(result);
}

/// Where placeholder n stands: "~%" with exactly n's digits, not followed
/// by a further digit (so "~%1" is no part of "~%12").
size_t FindPlaceholder(const std::u16string& text, int32_t n) {
  const std::u16string needle = std::u16string(kPlaceholder) + TextDigits(n);
  // Example: in "~%12 ~%1" with n = 1, the hit at 0 is followed by '2' and is skipped, and the hit
  // at 5 is returned.
  for (size_t at = text.find(needle); at != std::u16string::npos; at = text.find(needle, at + 1)) {
    const size_t after = at + needle.size();
    if (after >= text.size() || !IsDigit(text[after])) return at;
  }
  return std::u16string::npos;
}

/// Placeholders left over count on among the parent's parts: each is
/// lowered by the parent's number of parts. A one-digit placeholder has its
/// digit's code lowered; a longer one its number.
void LowerPlaceholders(std::u16string& text, int32_t parts) {
  // Example with parts = 2: "~%3" becomes "~%1" (the digit's code lowered by 2), and "~%12"
  // becomes "~%10".
  if (parts == 0) return;
  std::u16string result;
  size_t from = 0;
  for (size_t at = text.find(kPlaceholder); at != std::u16string::npos; at = text.find(kPlaceholder, from)) {
    size_t digits = at + kPlaceholder.size();
    size_t end = digits;
    while (end < text.size() && IsDigit(text[end])) ++end;
    result.append(text, from, digits - from);
    from = end;
    // "~%" with no digits after it is copied as it is.
    if (end == digits) continue;
    if (end - digits == 1) {
      result.push_back(static_cast<char16_t>(text[digits] - parts));
      continue;
    }
    int64_t number = 0;
    // Accumulation stops once the number reaches INT32_MAX, and the min clamps it, so a long digit
    // run cannot overflow the int32 conversion.
    for (size_t i = digits; i < end && number < INT32_MAX; ++i) number = number * 10 + (text[i] - u'0');
    result.append(TextDigits(static_cast<int32_t>(std::min<int64_t>(number, INT32_MAX)) - parts));
  }
  result.append(text, from, std::u16string::npos);
  text.swap(result);
}

/// The style's marker: 12, 14 or 5 for entry 28 of 1, 2 or 4; 0 for none.
char16_t StyleMarkerOf(const style_info& style) {
  switch (style.styles[kStyleMarkerEntry]) {
    case 1:
      return 12;
    case 2:
      return 14;
    case 4:
      return 5;
    default:
      return 0;
  }
}

char16_t PositionMarkerOf(const style_info& style) {
  // Superscript is tested first, so a style carrying both flags gets the raised marker.
  if (style.styles[kRaisedEntry]) return kRaisedMarker;
  if (style.styles[kLoweredEntry]) return kLoweredMarker;
  return kBaselineMarker;
}

/// Alternative 0's text of a subref: a field's resource name.
std::u16string SubrefText(memory_ref subref) {
  const memory_ref text = lmGetSubRefText(nullptr, subref, 0);
  const int32_t count = text ? GetMemorySize(text) : 0;
  // No text, or a size that is not positive, gives an empty name.
  if (count <= 0) return std::u16string();
  richtext::MemoryLock lock(text);
  return std::u16string(lock.As<const char16_t>(), static_cast<size_t>(count));
}

std::u16string TextOfBlock(memory_ref block) {
  std::u16string text;
  const int32_t bytes = block ? GetByteSize(block) : 0;
  // Fewer than two bytes hold no unit; an odd trailing byte is dropped by bytes / 2.
  if (bytes < 2) return text;
  richtext::MemoryLock lock(block);
  const auto* data = lock.As<const uint8_t>();
  text.resize(static_cast<size_t>(bytes / 2));
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes are read as little-endian pairs. Example: FE FF 41 00 gives 0xFFFE then 'A', and the
    // mark is then removed, leaving "A".
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  if (!text.empty() && text.front() == kWideMark) text.erase(0, 1);
  return text;
}

}  // namespace

// ---- Routing.

bool EquationExporter::OutputEmbed(int32_t begin, int32_t length) { return ExportSymbol(begin, length); }

// Every subref goes to ExportSubref with the exporter's kind; the length argument is unused and 1
// is returned in every case.
int16_t EquationExporter::OutputSubref(int32_t offset, int32_t) {
  ExportSubref(offset, ExportKind());
  return 1;
}

void EquationExporter::OutputUnits(const std::u16string& text) {
  for (char16_t c : text) OutputChar(c);
}

// ---- Definition texts.

std::u16string EquationExporter::SymbolText(const std::u16string& key) {
  // Without a table each definition lookup gives an empty text, so the element exports as nothing.
  ExportTable* table = Table();
  return table ? UnitsOf(table->FindSymbolText(TextOf(key))) : std::u16string();
}

std::u16string EquationExporter::TemplateText(const std::u16string& key) {
  ExportTable* table = Table();
  return table ? UnitsOf(table->FindTemplateText(TextOf(key))) : std::u16string();
}

std::u16string EquationExporter::FenceText(const std::u16string& key) {
  ExportTable* table = Table();
  return table ? UnitsOf(table->FindFenceText(TextOf(key))) : std::u16string();
}

// ---- Symbols.

bool EquationExporter::ExportSymbol(int32_t, int32_t length) {
  // One extra unit, and the explicit zero below, keep the name terminated whatever
  // eqFindSymbolName writes.
  uint16_t name[EQ_SYMBOL_NAME_UNITS + 1] = {};
  eqFindSymbolName(document, currentStyle, name);
  name[EQ_SYMBOL_NAME_UNITS] = 0;
  // The length counts two per symbol; with a length of 6 the symbol's text is written three times.
  const int32_t symbols = length / 2;
  if (name[0] == 0) {
    // A symbol the tables do not know stands as a replacement character;
    // the rest of the text still comes out.
    for (int32_t i = 0; i < std::max(symbols, 1); ++i) OutputChar(kReplacementChar);
    return true;
  }
  const std::u16string text = SymbolText(std::u16string(reinterpret_cast<const char16_t*>(name)));
  for (int32_t i = 0; i < symbols; ++i) OutputUnits(text);
  return true;
}

// ---- Templates.

bool EquationExporter::ExportSubref(int32_t offset, int32_t kind) {
  // No document record, or no subref at the offset, writes nothing but still counts as handled.
  const memory_ref subref = docRecord ? lmGetSourceSubRef(docRecord, offset) : 0;
  if (!subref) return true;
  const int16_t code = eqGetTemplateCode(subref);
  if (code != kGraphicCode && code != kFunctionPlotCode) return ExportExpression(offset, kind);
  OutputUnits(ExportGraphicName(subref, code));
  return true;
}

std::u16string EquationExporter::ExportGraphicName(memory_ref subref, int16_t) {
  // The pictures belong to the resource manager of the database of the text
  // that owns the document. The graphic object is made from that manager,
  // so no text is made over the exported document (whose owner keeps it).
  model::CArxCountedRef<model::MResourceManager> manager;
  // When the document's ref-con stands for no formatted text, the manager stays empty and the
  // graphic object is made without one.
  if (model::MFormattedText* owner = model::FormattedTextFromRefCon(eqGetGlobalRefCon(document))) {
    manager = model::GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(owner->GetDatabase()));
  }
  const std::u16string resourceName = SubrefText(subref);
  model::GraphicObject graphic(manager, model::MResourceName(TextOf(resourceName)));
  std::u16string text = TemplateText(u"~graphic");
  const uint16_t fence = static_cast<uint16_t>(eqGetSubrefFence(subref));
  // The opening fence's "~%1" takes the closing fence's text, whose own "~%1" then takes the
  // template. With texts such as "L~%1", "~%1R" and "G(~%1)" this gives "LG(~%1)R", and the name
  // then fills it: "LG(name)R".
  if (fence != 0) {
    std::u16string fenced = FenceText(UnitsOf(FenceNameForCode(fence, 1)));
    ReplaceAll(fenced, kFirstPlaceholder, FenceText(UnitsOf(FenceNameForCode(fence, 2))));
    ReplaceAll(fenced, kFirstPlaceholder, text);
    text.swap(fenced);
  }
  ReplaceAll(text, kFirstPlaceholder, UnitsOf(graphic.GetName()));
  return text;
}

bool EquationExporter::ExportExpression(int32_t offset, int32_t) {
  const memory_ref subref = docRecord ? lmGetSourceSubRef(docRecord, offset) : 0;
  if (!subref) return true;
  // The subref's exported text fills the slot of the "~expression" wrapper.
  std::u16string text = TemplateText(u"~expression");
  ReplaceAll(text, kFirstPlaceholder, ExportTemplateText(subref));
  OutputUnits(text);
  return true;
}

std::u16string EquationExporter::ExportTemplate(memory_ref subref) {
  const int16_t code = eqGetTemplateCode(subref);
  std::u16string text = TemplateText(UnitsOf(TemplateNameForCode(code)));
  // A grid whose template text has no "~row" key, and every non-grid template, keep the template
  // text as it is.
  if (!eqIsGridTemplate(subref) || text.find(kRowKey) == std::u16string::npos) return text;

  // The rows (low half) and columns (high half) the grid was made with.
  subref_rec first;
  GetMemoryRecord(subref, 0, &first);
  const uint8_t* bytes = first.symbol_id;
  // The first record's first four id bytes, read little-endian, hold rows in the low half and
  // columns in the high half, each as a signed 16-bit value; negative counts make the loops below
  // produce no rows.
  const uint32_t rowsColumns = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  const int32_t rows = static_cast<int16_t>(rowsColumns & 0xFFFF);
  const int32_t columns = static_cast<int16_t>(rowsColumns >> 16);
  const std::u16string row = TemplateText(std::u16string(kRowKey));
  const std::u16string cell = TemplateText(std::u16string(kCellKey));
  std::u16string rowsText;
  int32_t cellNumber = 1;
  // Cells are numbered row by row: with 2 rows and 3 columns the first row gets "~%1" to "~%3" and
  // the second "~%4" to "~%6".
  for (int32_t r = 0; r < rows; ++r) {
    std::u16string rowText = row;
    for (int32_t c = 0; c < columns; ++c) {
      std::u16string cellText = cell;
      ReplaceAll(cellText, kFirstPlaceholder, std::u16string(kPlaceholder) + TextDigits(cellNumber));
      // Appending the key again keeps a "~cell" in the row for the next column; the ReplaceAll
      // after the column loop removes the last one.
      cellText.append(kCellKey);
      ReplaceAll(rowText, kCellKey, cellText);
      ++cellNumber;
    }
    ReplaceAll(rowText, kCellKey, std::u16string());
    rowsText.append(rowText);
  }
  ReplaceAll(text, kRowKey, rowsText);
  return text;
}

std::u16string EquationExporter::ExportTemplateText(memory_ref subref) {
  if (!subref) return std::u16string();
  // Trees come from files: a nesting deeper than the engine allows is cut.
  if (templateDepth_ + richtext::objects::ExportDepth() >= LM_MAX_SUBREF_DEPTH) {
    richtext::Log("equation export: templates nested deeper than " + std::to_string(LM_MAX_SUBREF_DEPTH) +
                  " levels are left out");
    return std::u16string();
  }
  // The depth is raised for this call and lowered on every return path, including the early ones
  // below.
  struct Level {
    int32_t& depth;
    explicit Level(int32_t& d) : depth(d) { ++depth; }
    ~Level() { --depth; }
  } level(templateDepth_);

  const int16_t code = eqGetTemplateCode(subref);
  const uint16_t fence = static_cast<uint16_t>(eqGetSubrefFence(subref));
  std::u16string text;
  // A grid keeps its template text even when it carries a fence; only other fenced templates are
  // wrapped.
  if (fence == 0 || eqIsGridTemplate(subref)) {
    text = code == kCellCode ? std::u16string(kFirstPlaceholder) : ExportTemplate(subref);
  } else {
    text = FenceText(UnitsOf(FenceNameForCode(fence, 1)));
    ReplaceAll(text, kFirstPlaceholder, FenceText(UnitsOf(FenceNameForCode(fence, 2))));
    ReplaceAll(text, kFirstPlaceholder, ExportTemplate(subref));
  }
  // A template without structured parts gets its subref's nested export in the "~%1" slot; a
  // structured one has its numbered slots filled from its child subrefs.
  if (!eqIsStructuredTemplate(subref)) {
    if (text.find(kFirstPlaceholder) != std::u16string::npos) {
      ReplaceAll(text, kFirstPlaceholder, ExportNestedText(subref));
    }
    return text;
  }
  return FillPlaceholders(subref, std::move(text));
}

std::u16string EquationExporter::FillPlaceholders(memory_ref subref, std::u16string text) {
  const std::vector<memory_ref> children = ChildSubrefs(document, subref);
  const int32_t parts = static_cast<int32_t>(children.size());
  // A part's text is the same each time it is asked for: made once.
  std::vector<std::optional<std::u16string>> partTexts(children.size());
  int rounds = 0;
  for (int32_t i = 1; i <= parts; ++i) {
    const size_t at = FindPlaceholder(text, i);
    if (at == std::u16string::npos) continue;
    std::optional<std::u16string>& part = partTexts[static_cast<size_t>(i - 1)];
    if (!part) part = ExportTemplateText(children[static_cast<size_t>(i - 1)]);
    // The replaced span is "~%" plus the digits of i: three units for "~%2", four for "~%10".
    text.replace(at, kPlaceholder.size() + TextDigits(i).size(), *part);
    // A part that brings placeholders makes the search start again from
    // the first part, a bounded number of times; then it only goes on.
    if (part->find(kPlaceholder) == std::u16string::npos || rounds == kMaxPlaceholderRounds) continue;
    if (++rounds == kMaxPlaceholderRounds) {
      richtext::Log("equation export: template " + std::to_string(eqGetTemplateCode(subref)) +
                    ": its parts still bring placeholders after " + std::to_string(kMaxPlaceholderRounds) +
                    " rounds; the rest are filled once");
      continue;
    }
    i = 0;
  }
  // Placeholders still left belong to the parent's numbering and are shifted down by this
  // template's part count.
  LowerPlaceholders(text, parts);
  return text;
}

std::u16string EquationExporter::ExportNestedText(memory_ref subref) {
  // At the engine's depth limit the nested text is empty, but it is still finished, so the
  // evaluator's closing marker is still added.
  if (richtext::objects::ExportDepth() >= LM_MAX_SUBREF_DEPTH) return FinishNestedText(std::u16string());
  // The inner export ends the document's export state; the outer one still
  // runs, so it gets its state back.
  const int16_t exportState = docRecord ? docRecord->export_state : 0;
  struct Entered {
    lm_ref doc;
    memory_ref subref;
    memory_ref block = 0;
    lorim_rec* record;
    int16_t state;
    // Runs on every exit from this method: the output block is freed, the subref is left and the
    // saved export state is put back, in that order.
    ~Entered() {
      DisposeNonNilMemory(block);
      eqLeaveSubref(doc, subref);
      if (record) record->export_state = state;
    }
  } entered{document, subref, 0, docRecord, exportState};
  eqEnterSubref(document, subref);
  // A cleared block that lmExportFileFromC fills with the nested document's output, which
  // TextOfBlock then decodes.
  entered.block = MemoryAllocClearID(globals->mem_globals, 1, 0, 0, 0);
  lmExportFileFromC(document, ExportKind(), 0, 0, nullptr, 0, entered.block);
  return FinishNestedText(TextOfBlock(entered.block));
}

// ---- The evaluator's syntax.

void EquationEvalExporter::OutputMarkers(const style_info& style) {
  // The style marker is written only when the style has one, and the position marker always
  // follows. Example: entry 28 at 2 with superscript writes 14, then 24.
  if (const char16_t marker = StyleMarkerOf(style)) OutputChar(marker);
  OutputChar(PositionMarkerOf(style));
}

bool EquationEvalExporter::ExportSymbol(int32_t begin, int32_t length) {
  // The current style, when one is set, takes precedence over the translator's chunk style.
  OutputMarkers(currentStyle ? *currentStyle : translator.style);
  EquationExporter::ExportSymbol(begin, length);
  return true;
}

std::u16string EquationEvalExporter::FinishNestedText(std::u16string text) {
  // Appends the style marker of the last chunk this exporter wrote, when that style has one.
  if (const char16_t marker = StyleMarkerOf(lastChunkStyle_)) text.push_back(marker);
  return text;
}

bool EquationEvalExporter::OutputText() {
  // Only in wide output, and only before any unit has been written at the start position, so the
  // mark appears once.
  if ((exportFlags & richtext::objects::kExportWide) && unitsWritten == 0 &&
      outputPosition == startPosition) {
    OutputChar(kWideMark);
  }
  const style_info& style = translator.style;
  OutputMarkers(style);
  // Saved for FinishNestedText.
  CopyStyleInfo(&lastChunkStyle_, &style);
  const int32_t length = translator.text_count;
  if (length <= 0) return true;
  // Copied out: exporting a subref runs a nested export over the document.
  std::vector<char16_t> chars(static_cast<size_t>(length));
  {
    richtext::MemoryLock lock(translator.text);
    std::copy_n(lock.As<const char16_t>(), chars.size(), chars.begin());
  }
  // A subref's offset is the chunk's block offset plus the unit's index within the chunk.
  const int32_t chunkBegin = blockOffset;
  for (size_t i = 0; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    if (c == kSubrefChar) {
      ExportSubref(chunkBegin + static_cast<int32_t>(i), ExportKind());
      continue;
    }
    // Zero units are dropped from the output.
    if (c == 0) continue;
    OutputChar(c);
  }
  return true;
}

// ---- The factory.

namespace {

// Only the equation-text and equation-evaluation kinds get an exporter; every other kind gets
// null.
std::unique_ptr<LorimExportFilter> MakeEquationExporter(int32_t kind) {
  switch (kind) {
    case richtext::objects::LM_EXPORT_KIND_EQUATION_TEXT:
      return std::make_unique<EquationTextExporter>();
    case richtext::objects::LM_EXPORT_KIND_EQUATION_EVAL:
      return std::make_unique<EquationEvalExporter>();
    default:
      return nullptr;
  }
}

// Pairs the exporter maker with the finishing step for evaluator output.
const richtext::objects::EquationExportFactory kFactory{MakeEquationExporter, FinishEvalOutput};

}  // namespace

// Installs the factory globally; RemoveEquationExporters clears it by setting null.
void InstallEquationExporters() { richtext::objects::SetEquationExportFactory(&kFactory); }

void RemoveEquationExporters() { richtext::objects::SetEquationExportFactory(nullptr); }

}  // namespace npoveq::equation
