// Formatted texts: the selection, the layout width and the measurements
// the delivery's views take of a text.
#include <optional>

#include "FormattedTextInt.h"
#include "TextEngine.h"
#include "base/HighResolutionOutput.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::model {
namespace {

// The engine attribute that keeps a text at the layout width it has.
constexpr uint32_t kFixedLayoutAttribute = 0x40000000;
// Every layout area is this high.
constexpr int32_t kAreaHeight = 1000000;
// The natural width is measured at this width.
constexpr int32_t kNaturalMeasureWidth = 10000;
// A line list ends with a record of these flags.
constexpr uint16_t kLineListEnd = 0xFFFF;

bool IsFixed(lm_ref document) { return (lmGetAttributes(document) & kFixedLayoutAttribute) != 0; }

// The first line of the main text's first block, laid out; none when the
// block has no lines.
std::optional<line_segment> FirstLine(lm_ref document) {
  richtext::MemoryLock record(document);
  const memory_ref blocks = record.As<lorim_rec>()->text_blocks;
  if (!blocks || GetMemorySize(blocks) < 1) return std::nullopt;
  text_block block;
  GetMemoryRecord(blocks, 0, &block);
  if (!block.lines || GetMemorySize(block.lines) < 1) return std::nullopt;
  line_segment line;
  GetMemoryRecord(block.lines, 0, &line);
  if (line.flags == kLineListEnd) return std::nullopt;
  return line;
}

}  // namespace

void MFormattedText::GetSelection(int32_t& start, int32_t& end) {
  Use use(*this);
  if (use) lmGetSelection(use.Document(), &start, &end);
}

void MFormattedText::SetSelection(int32_t start, int32_t end, int16_t drawMode) {
  Use use(*this);
  if (use) lmSetSelection(use.Document(), start, end, 0, drawMode);
}

void MFormattedText::SelectAll(int16_t drawMode) { SetSelection(0, GetTextSize(true), drawMode); }

void MFormattedText::SetFixedLayout(bool on) {
  Use use(*this);
  if (!use) return;
  const uint32_t attributes = lmGetAttributes(use.Document());
  lmSetAttributes(use.Document(),
                  on ? attributes | kFixedLayoutAttribute : attributes & ~kFixedLayoutAttribute);
}

void MFormattedText::SetLayoutWidth(int32_t width) {
  const lm_ref document = GetDocument();
  if (!document) return;
  const rectangle area{0, 0, kAreaHeight, width};
  lmSetAreaBounds(document, &area, nullptr);
}

int32_t MFormattedText::GetTotalHeight(int32_t width) {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  int32_t height = 0;
  engine::RunProtected(engine::Memory(), [&] {
    if (!IsFixed(document)) SetLayoutWidth(width);
    height = lmTotalTextHeight(document, 1);
  });
  return height;
}

int32_t MFormattedText::GetNaturalWidth() {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  if (!IsFixed(document)) SetLayoutWidth(kNaturalMeasureWidth);
  const select_pair range{0, GetTextSize(true)};
  rectangle bounds{};
  lmTextRect(document, &range, 0, 0, &bounds);
  return bounds.right - bounds.left + 2;
}

int32_t MFormattedText::GetFirstLineWidth(int32_t width) {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  if (!IsFixed(document)) SetLayoutWidth(width);
  lmPaginateNow(document, lmTextSize(document), 0);
  const std::optional<line_segment> line = FirstLine(document);
  if (!line) return 0;
  return line->bounds.right - line->bounds.left - line->extra;
}

int32_t MFormattedText::GetCharTopAt(int32_t width, int32_t vertical) {
  // Nothing above the first inch of the screen is asked for.
  if (vertical < shell::ScreenResolution().horizontal) return 0;
  return GetLineTopAbove(width, vertical);
}

int32_t MFormattedText::GetLineTopAbove(int32_t width, int32_t vertical) {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  if (!IsFixed(document)) SetLayoutWidth(width);
  const co_ordinate point{vertical, 1};
  const int32_t offset = lmPtToChar(document, &point, nullptr);
  rectangle character{};
  lmCharacterRect(document, offset, 0, 0, &character);
  return character.top;
}

int32_t MFormattedText::GetFirstBaseline(int32_t width) {
  Use use(*this);
  if (!use) return 0;
  const lm_ref document = use.Document();
  if (lmTextSize(document) == 0) return 0;
  if (!IsFixed(document)) SetLayoutWidth(width);
  lmPaginateNow(document, lmTextSize(document), 0);
  const std::optional<line_segment> line = FirstLine(document);
  if (!line) return 0;
  return line->bounds.bottom - line->bounds.top - line->descent;
}

}  // namespace npoveq::model
