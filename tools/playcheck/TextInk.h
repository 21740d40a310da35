// Whether the texts a step's picture shows begin whole: the stand-in's
// report lists, after each step, the texts of the question shown with the
// rectangle each is drawn in and the box where its layout places its first
// glyph (the first character that is not blank). A text whose first glyph
// starts left of its own rectangle is cut by it; so is one whose picture
// shows no ink in the left half of that box.
//
// Report lines read here (after the line's status and indentation):
//
//   step N (line L): ...: NN-NAME.png
//       the step's picture, which the text lines after it describe
//   text cell: question Q text at X,Y WxH in Win1, first glyph at X,Y WxH in Win1: TEXT
//   text cell: question Q answer A at X,Y WxH in Win1, first glyph at X,Y WxH in Win1: TEXT
//   text cell: question Q text at X,Y WxH in Win1, no glyph
//
// Coordinates are those of the picture. Tested in PlayCheckTest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/Types.h"

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::playcheck {

/// One text of a question shown, as the report lists it.
struct ReportedText {
  int question = 0;
  /// From 1 for an answer's text; 0 for the question's own.
  int answer = 0;
  toolkit::Rect cell;
  bool hasGlyph = false;
  toolkit::Rect glyph;
  /// Its first characters from its first glyph on.
  std::string text;
  /// "question 2 answer 1 "7"", for failure lines.
  std::string Name() const;
};

/// The text a "text cell:" line lists; none for any other line.
std::optional<ReportedText> ParseTextCell(std::string_view line);

/// The picture a step line names ("NN-NAME.png" at its end); empty for any
/// other line and for a step without a picture.
std::string StepPicture(std::string_view line);

/// Colours this far apart in some channel tell ink from its background.
inline constexpr int kInkContrast = 96;

/// Empty when the text begins whole in the picture; else what is wrong:
/// its first glyph left of its rectangle, or no ink in the left half of
/// its first glyph (against the colour most of its rectangle shows). A
/// text without a glyph passes.
std::string CheckFirstGlyph(const toolkit::Image& picture, const ReportedText& text);

}  // namespace npoveq::playcheck
