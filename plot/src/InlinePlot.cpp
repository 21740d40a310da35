// The inline plot parser: reads the window text and the items of a plot
// written inline in a question text and builds the plot they describe.
// Functions come in the evaluator's postfix code and are turned back into
// display math here, so that refreshing the graph converts them with the
// current variables like any other function text.
//
// Every read goes through the parser's position over the text: a character
// past the end reads as 0 and a move past the end stops at it, so no item,
// however cut or malformed, reads beyond the text's zero.
#include "plot/InlinePlot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/UnicodeString.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/PlotFrame.h"
#include "plot/PlotItem.h"
#include "plot/PointGraph.h"
#include "plot/SegmentGraph.h"

namespace npoveq::plot {
namespace {

using shell::ReportError;

// Limits of the text.
constexpr std::size_t kMaxTickCountLength = 2;
constexpr int kMaxTicks = 25;
constexpr std::size_t kMaxUnitDigits = 15;
constexpr std::size_t kMaxNumberToken = 32;
constexpr std::size_t kMaxFunctionText = 254;
constexpr std::size_t kMaxOperands = 9;
// A message box shows at most this many characters.
constexpr std::size_t kMessageRest = 511;

// Numbers stand this many pixels apart, whatever the tick count.
constexpr int kLabelDistance = 88;
constexpr toolkit::Rect kInlineBounds{1, 1, 200, 200};
constexpr std::int16_t kFunctionPattern = 1;  // "PATT_1X1"

// The escape form of a variable reference, and the "y=" variable with the
// parenthesis that opens a function's code.
constexpr std::string_view kVariableOpen = "\\v\\o";
constexpr std::string_view kVariableClose = "\\v";
constexpr std::string_view kYEquals = "o50\\v(";
constexpr std::string_view kXVariable = "49";

// Grid styles of the window text.
constexpr std::int16_t kDotGrid = 0;
constexpr std::int16_t kLineGrid = 1;
constexpr std::int16_t kNoGrid = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names of the evaluator's one-operand function letters.
const char* FunctionName(char letter) {
  switch (letter) {
    case 'B':
      return "arccosecant";
    case 'C':
      return "arccos";
    case 'D':
      return "squareroot";
    case 'H':
      return "arccot";
    case 'J':
      return "arcsec";
    case 'K':
      return "arcsech";
    case 'L':
      return "log";
    case 'N':
      return "csch";
    case 'Q':
      return "arctanh";
    case 'R':
      return "arccosh";
    case 'S':
      return "arcsin";
    case 'T':
      return "cosh";
    case 'U':
      return "arccoth";
    case 'V':
      return "arccsch";
    case 'Y':
      return "arcsinh";
    case 'a':
      return "arctan";
    case 'b':
      return "csc";
    case 'c':
      return "cos";
    case 'h':
      return "cot";
    case 'j':
      return "sec";
    case 'k':
      return "sech";
    case 'l':
      return "ln";
    case 'p':
      return "abs";
    case 'q':
      return "tanh";
    case 's':
      return "sin";
    case 't':
      return "tan";
    case 'u':
      return "coth";
    case 'y':
      return "sinh";
    default:
      return nullptr;
  }
}

class InlinePlotParser {
 public:
  explicit InlinePlotParser(const char* text) : text_(text != nullptr ? text : "") {}

  std::unique_ptr<Plot> Parse();

 private:
  char At(std::size_t offset = 0) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  void Skip(std::size_t count) { pos_ = std::min(text_.size(), pos_ + count); }
  bool LooksAt(std::string_view piece) const { return text_.compare(pos_, piece.size(), piece) == 0; }
  // The rest of the text from a place, for a message: no more than a box
  // shows, so a long text costs no more per message than a short one.
  std::string RestFrom(std::size_t from) const { return std::string(text_.substr(from, kMessageRest)); }
  std::string Rest() const { return RestFrom(pos_); }
  // To the next "j", which normally ends the plot; to the end without one.
  void SkipToClose() { pos_ = std::min(text_.find('j', pos_), text_.size()); }

  bool ParseWindowText(CartesianFrame& frame);
  std::unique_ptr<PlotItem> ParsePlotItem();
  std::string ReadNumberToken();
  std::string ReadVariableReference();
  std::string ReadNumberOrReference();
  std::unique_ptr<PlotItem> ReadPoint(std::int32_t style);
  std::unique_ptr<PlotItem> ReadSegment();
  void ReadQuickShade();
  std::unique_ptr<PlotItem> ReadFunction();
  bool ConvertPostfixFunction(std::string& output);
  std::int16_t ShadeRelation() const;
  std::size_t NextDirection();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Set by a quick shade and by "LS"; the next function takes them.
  char shade_ = '0';
  bool strict_ = false;
  // Where the last search for a quick shade's direction ended.
  std::size_t nextDirection_ = 0;
  bool directionSearched_ = false;
};

std::unique_ptr<Plot> InlinePlotParser::Parse() {
  auto plot = std::make_unique<Plot>();
  auto frame = std::make_unique<CartesianFrame>();
  CartesianFrame& cartesian = *frame;
  frame->SetWidget(SharedPlotWidget());
  auto list = std::make_unique<GraphList>();
  list->SetFrame(frame.get());
  plot->SetFrame(std::move(frame));
  plot->SetGraphList(std::move(list));
  GraphList& graphs = *plot->GetGraphList();

  // The character right after the opening quote is not part of the window
  // text.
  pos_ = std::min(text_.find('"'), text_.size());
  Skip(2);
  while (!AtEnd() && !IsLetter(At())) Skip(1);
  if (!ParseWindowText(cartesian)) ReportError("%s", "UBT");
  // Laid out on the axes the window text leaves, so the plot can be drawn
  // as it is returned.
  cartesian.Layout(kInlineBounds);
  pos_ = std::min(text_.find('"', pos_), text_.size());
  Skip(1);

  while (!AtEnd()) {
    char c = At();
    if (c == ',' || c == ' ' || c == '\\' || c == ')') {
      Skip(1);
      continue;
    }
    if (c == 'j') break;
    std::unique_ptr<PlotItem> graph = ParsePlotItem();
    // The list keeps 15; a graph it has no room for is dropped here.
    if (graph) graphs.Add(graph);
  }
  return plot;
}

// Reads from the position without moving it: the window text may run on
// past its closing quote, which the caller looks for from the same place.
bool InlinePlotParser::ParseWindowText(CartesianFrame& frame) {
  std::size_t at = pos_;
  auto charAt = [&](std::size_t where) { return where < text_.size() ? text_[where] : '\0'; };
  int ticks = 1;
  if (Upper(charAt(at)) == 'T') {
    ++at;
    std::size_t countStart = at;
    while (at - countStart < kMaxTickCountLength && at < text_.size() && Upper(text_[at]) != 'U') ++at;
    if (Upper(charAt(at)) != 'U') return false;
    ticks = 0;
    for (std::size_t i = countStart; i < at && IsDigit(text_[i]); ++i) ticks = ticks * 10 + (text_[i] - '0');
    // No ticks would make the spacing a division by zero.
    if (ticks < 1 || ticks > kMaxTicks) return false;

    ++at;
    const char kind = charAt(at);
    while (at < text_.size() && !IsDigit(text_[at]) && text_[at] != '.') ++at;
    std::size_t digitsStart = at;
    while (at < text_.size() && IsDigit(text_[at])) ++at;
    if (at == digitsStart || at - digitsStart > kMaxUnitDigits) return false;
    shell::UnicodeString unit(std::string(text_.substr(digitsStart, at - digitsStart)).c_str());
    if (kind == 'd') {
      unit = unit + "/10";
    } else if (kind == 'p') {
      unit = unit + "*3.1415";
    } else if (!IsDigit(kind)) {
      return false;
    }
    frame.Horizontal().SetStepText(unit);
    frame.Vertical().SetStepText(unit);

    std::size_t styleStart = at;
    while (at < text_.size() && !IsDigit(text_[at]) && text_[at] != '.') ++at;
    if (at - styleStart < 2) return false;
    switch (Upper(text_[styleStart + 1])) {
      case 'T':
        frame.SetGridStyle(kDotGrid);
        break;
      case 'N':
        frame.SetGridStyle(kLineGrid);
        break;
      case 'L':
      case 'C':
        frame.SetGridStyle(kNoGrid);
        break;
      default:
        return false;
    }
  }
  const int spacing = std::max(1, kLabelDistance / ticks);
  frame.Horizontal().SetTickSpacing(spacing);
  frame.Vertical().SetTickSpacing(spacing);
  frame.Horizontal().SetLabelInterval(ticks);
  frame.Vertical().SetLabelInterval(ticks);
  return true;
}

std::unique_ptr<PlotItem> InlinePlotParser::ParsePlotItem() {
  const char first = Upper(At());
  Skip(1);
  const char second = Upper(At());
  Skip(1);
  switch (first) {
    case 'I':
      if (second == 'N') ReadNumberToken();
      return nullptr;
    case 'L':
      if (second == 'X') ReadNumberOrReference();
      if (second == 'S') {
        strict_ = true;
        Skip(9);
      }
      return nullptr;
    case 'Q':
      if (second == 'O') return ReadPoint(PointGraph::kEmptyCircle);
      if (second == 'P') return ReadPoint(PointGraph::kFilledCircle);
      if (second == 'L') return ReadSegment();
      if (second == 'S') ReadQuickShade();
      return nullptr;
    case 'R':
      ReadNumberOrReference();
      return nullptr;
    case 'V':
      return ReadFunction();
    default:
      ReportError("Unknown parameter in function plot %c%c%s", first, second, Rest().c_str());
      SkipToClose();
      return nullptr;
  }
}

std::string InlinePlotParser::ReadNumberToken() {
  const std::size_t start = pos_;
  std::string token;
  if (At() == '-') {
    token += '-';
    Skip(1);
  }
  if (!IsDigit(At()) && At() != '.') {
    ReportError("Not a number -> %s.", Rest().c_str());
    return token;
  }
  while (IsDigit(At()) || At() == '.') {
    token += At();
    Skip(1);
  }
  // A longer number is read whole, so the items after it still parse, but
  // not taken: cut short it would be another number.
  if (token.size() > kMaxNumberToken) {
    ReportError("Not a number -> %s.", RestFrom(start).c_str());
    token.clear();
  }
  return token;
}

// "\v\o" n "\v": kept in escape form, so the graph takes the variable's
// current value whenever it is refreshed.
std::string InlinePlotParser::ReadVariableReference() {
  Skip(kVariableOpen.size());
  std::string number = ReadNumberToken();
  Skip(kVariableClose.size());
  return std::string(kVariableOpen) + number + std::string(kVariableClose);
}

std::string InlinePlotParser::ReadNumberOrReference() {
  return At() == '\\' ? ReadVariableReference() : ReadNumberToken();
}

std::unique_ptr<PlotItem> InlinePlotParser::ReadPoint(std::int32_t style) {
  auto point = std::make_unique<PointGraph>(kPointGraphType);
  point->SetKind(PointGraph::kPlaneKind);
  point->SetStyle(style);
  point->SetShown(1);
  std::string x = ReadNumberOrReference();
  Skip(1);
  std::string y = ReadNumberOrReference();
  point->SetXText(shell::UnicodeString(x.c_str()));
  point->SetYText(shell::UnicodeString(y.c_str()));
  point->Refresh();
  return point;
}

std::unique_ptr<PlotItem> InlinePlotParser::ReadSegment() {
  auto segment =
      std::make_unique<SegmentGraph>(kSegmentGraphType, PointGraph::kPlaneKind, PointGraph::kNoSymbol);
  segment->SetShown(1);
  std::string x1 = ReadNumberOrReference();
  Skip(1);
  std::string y1 = ReadNumberOrReference();
  Skip(1);
  std::string x2 = ReadNumberOrReference();
  Skip(1);
  std::string y2 = ReadNumberOrReference();
  segment->First().SetXText(shell::UnicodeString(x1.c_str()));
  segment->First().SetYText(shell::UnicodeString(y1.c_str()));
  segment->Second().SetXText(shell::UnicodeString(x2.c_str()));
  segment->Second().SetYText(shell::UnicodeString(y2.c_str()));
  segment->Refresh();
  return segment;
}

// The place of the next ">" or "<" at or after the position. The position
// never moves back, so a search's answer holds until the position passes
// it, and "none" holds for good: many quick shades cost one pass.
std::size_t InlinePlotParser::NextDirection() {
  if (!directionSearched_ || (nextDirection_ != std::string_view::npos && nextDirection_ < pos_)) {
    nextDirection_ = text_.find_first_of("<>", pos_);
    directionSearched_ = true;
  }
  return nextDirection_;
}

// A quick shade must be followed by its function, which it shades.
void InlinePlotParser::ReadQuickShade() {
  const std::size_t direction = NextDirection();
  if (direction == std::string_view::npos) {
    ReportError("invalid Quick Shade inside function %s", Rest().c_str());
    return;
  }
  shade_ = text_[direction];
  pos_ = direction + 1;
  while (IsDigit(At()) || At() == ',' || At() == '.' || At() == '-') Skip(1);
  if (At() == 'j') ReportError("invalid Quick Shade inside function %s", Rest().c_str());
}

std::int16_t InlinePlotParser::ShadeRelation() const {
  if (shade_ == '>') return strict_ ? kRelationGt : kRelationGeq;
  if (shade_ == '<') return strict_ ? kRelationLt : kRelationLeq;
  return kRelationEq;
}

std::unique_ptr<PlotItem> InlinePlotParser::ReadFunction() {
  if (!LooksAt(kYEquals)) {
    ReportError("fuction does not have y= string %s", Rest().c_str());
    SkipToClose();
    return nullptr;
  }
  Skip(kYEquals.size());
  std::string display;
  if (!ConvertPostfixFunction(display)) {
    // Shown as written: the box's formatter leaves "%S" as it is.
    ReportError("%s", "Invalid function %S");
    SkipToClose();
    return nullptr;
  }
  auto graph = std::make_unique<FunctionGraph>();
  graph->SetRelation(ShadeRelation());
  shade_ = '0';
  strict_ = false;
  graph->SetPattern(kFunctionPattern);
  graph->SetDisplayText(shell::UnicodeString(display.c_str()));
  graph->SetEvalText(shell::UnicodeString());
  graph->SetShown(1);
  graph->Refresh();
  return graph;
}

// The messages holding "%S" are the system's own texts, shown as they are:
// never a format, so nothing of the inline text can become one either.
bool InlinePlotParser::ConvertPostfixFunction(std::string& output) {
  std::vector<std::string> stack;
  auto push = [&](std::string text) {
    if (stack.size() >= kMaxOperands || text.size() > kMaxFunctionText) return false;
    stack.push_back(std::move(text));
    return true;
  };
  auto pop = [&] {
    std::string text = std::move(stack.back());
    stack.pop_back();
    return text;
  };
  for (;;) {
    const char code = At();
    if (AtEnd()) return false;  // no ")" before the end of the text
    if (IsDigit(code) || code == '.') {
      if (!push(ReadNumberToken())) return false;
      continue;
    }
    switch (code) {
      case '+':
      case '-':
      case '*':
      case '/':
      case '^': {
        if (stack.size() < 2) return false;
        std::string b = pop();
        std::string a = pop();
        if (!push("(" + a + " " + code + " " + b + ")")) return false;
        Skip(1);
        continue;
      }
      case '!':
      case 'i': {
        if (stack.empty()) return false;
        std::string a = pop();
        if (!push((code == '!' ? "!(" : "-(") + a + ")")) return false;
        Skip(1);
        continue;
      }
      case 'e':
        Skip(1);
        continue;
      case '\\': {
        if (!LooksAt(kVariableOpen)) {
          ReportError("%s", "CNTRL char is not a variable name in function %S");
          return false;
        }
        while (!AtEnd() && !IsDigit(At())) Skip(1);
        std::string number = ReadNumberToken();
        if (!LooksAt(kVariableClose)) {
          ReportError("%s", "no CTRLV after variable in function %S");
          return false;
        }
        Skip(kVariableClose.size());
        if (!push(number == kXVariable ? std::string("x")
                                       : std::string(kVariableOpen) + number + std::string(kVariableClose))) {
          return false;
        }
        continue;
      }
      case ')':
        if (stack.empty()) return false;
        output = pop();
        Skip(1);
        return true;
      case 'r':
        // Not converted: a reciprocal has no display form here.
        ReportError("%s", "reciprocal used in function %S");
        return false;
      default:
        break;
    }
    if (const char* name = FunctionName(code)) {
      if (stack.empty()) return false;
      std::string a = pop();
      if (!push(std::string(name) + "(" + a + ")")) return false;
      Skip(1);
      continue;
    }
    ReportError("%s", "Unknown Opperator in function -> %S.");
    SkipToClose();
    output.clear();
    return true;
  }
}

}  // namespace

std::unique_ptr<Plot> ParseInlinePlot(const char* text) { return InlinePlotParser(text).Parse(); }

}  // namespace npoveq::plot
