// Checking that the texts a step's picture shows begin whole.
#include "TextInk.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "toolkit/Image.h"

namespace npoveq::playcheck {
namespace {

constexpr std::string_view kTextCell = "text cell: question ";
constexpr std::string_view kInWindow = " in Win1";

// Reads a decimal number at the front of text and moves past it.
bool TakeNumber(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || next == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// "X,Y WxH in Win1".
bool TakeBox(std::string_view& text, toolkit::Rect& box) {
  return TakeNumber(text, box.left) && TakeWord(text, ",") && TakeNumber(text, box.top) &&
         TakeWord(text, " ") && TakeNumber(text, box.width) && TakeWord(text, "x") &&
         TakeNumber(text, box.height) && TakeWord(text, kInWindow) && box.width >= 0 && box.height >= 0;
}

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

bool IsInk(std::uint32_t pixel, std::uint32_t background) {
  for (int shift : {16, 8, 0}) {
    const int difference =
        static_cast<int>(Channel(pixel, shift)) - static_cast<int>(Channel(background, shift));
    if (std::abs(difference) >= kInkContrast) return true;
  }
  return false;
}

// The colour most pixels of the box show (white when the box lies outside
// the picture).
std::uint32_t Background(const toolkit::Image& picture, const toolkit::Rect& box) {
  std::map<std::uint32_t, int> counts;
  const int right = std::min(box.Right(), picture.Width());
  const int bottom = std::min(box.Bottom(), picture.Height());
  for (int y = std::max(box.top, 0); y < bottom; ++y) {
    for (int x = std::max(box.left, 0); x < right; ++x) ++counts[picture.Argb(x, y) & 0xFFFFFF];
  }
  std::uint32_t most = 0xFFFFFF;
  int mostCount = 0;
  for (const auto& [colour, count] : counts) {
    if (count > mostCount) {
      most = colour;
      mostCount = count;
    }
  }
  return most;
}

std::string BoxText(const toolkit::Rect& box) {
  return std::to_string(box.left) + "," + std::to_string(box.top) + " " + std::to_string(box.width) + "x" +
         std::to_string(box.height);
}

}  // namespace

std::string ReportedText::Name() const {
  return "question " + std::to_string(question) +
         (answer > 0 ? " answer " + std::to_string(answer) : std::string(" text")) + " \"" + text + "\"";
}

std::optional<ReportedText> ParseTextCell(std::string_view line) {
  const std::size_t at = line.find(kTextCell);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kTextCell.size());
  ReportedText text;
  if (!TakeNumber(rest, text.question)) return std::nullopt;
  if (TakeWord(rest, " answer ")) {
    if (!TakeNumber(rest, text.answer) || text.answer < 1) return std::nullopt;
  } else if (!TakeWord(rest, " text")) {
    return std::nullopt;
  }
  if (!TakeWord(rest, " at ") || !TakeBox(rest, text.cell)) return std::nullopt;
  if (rest == ", no glyph") return text;
  if (!TakeWord(rest, ", first glyph at ") || !TakeBox(rest, text.glyph) || !TakeWord(rest, ": "))
    return std::nullopt;
  text.hasGlyph = true;
  text.text = std::string(rest);
  return text;
}

std::string StepPicture(std::string_view line) {
  const std::size_t step = line.find("step ");
  if (step == std::string_view::npos || !line.ends_with(".png")) return std::string();
  const std::size_t start = line.find_last_of(" ;:");
  if (start == std::string_view::npos || start < step) return std::string();
  std::string_view name = line.substr(start + 1);
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos ||
      !std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::string();
  return std::string(name);
}

std::string CheckFirstGlyph(const toolkit::Image& picture, const ReportedText& text) {
  if (!text.hasGlyph) return std::string();
  const toolkit::Rect& glyph = text.glyph;
  if (glyph.left < text.cell.left) {
    return text.Name() + ": its first glyph starts at x " + std::to_string(glyph.left) +
           ", left of its text's rectangle at x " + std::to_string(text.cell.left) + ": the glyph is cut";
  }
  const std::uint32_t background = Background(picture, text.cell);
  const int right = std::min(glyph.left + std::max(1, (glyph.width + 1) / 2), picture.Width());
  const int bottom = std::min(glyph.Bottom(), picture.Height());
  for (int y = std::max(glyph.top, 0); y < bottom; ++y) {
    for (int x = std::max(glyph.left, 0); x < right; ++x) {
      if (IsInk(picture.Argb(x, y) & 0xFFFFFF, background)) return std::string();
    }
  }
  return text.Name() + ": no ink in the left half of its first glyph at " + BoxText(glyph);
}

}  // namespace npoveq::playcheck
