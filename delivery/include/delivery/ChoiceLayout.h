// The rules of a multiple-choice question's choices that need no view:
// their labels (letters that skip I, doubled past the 25th choice, the
// alternate letters of even-numbered questions, or numbers), the sample the
// label column is measured on, how many equal columns the choices take,
// and the answer-button pictures of a choice.
#pragma once

#include <cstdint>
#include <vector>

#include "base/UnicodeString.h"

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::delivery {

/// Choice label forms: letter ")", letter ".", lower-case letter ")",
/// lower-case letter ".", answer button, number ")", number ".".
enum ChoiceLabelForm : int32_t {
  kLabelUpperParen = 0,
  kLabelUpperDot = 1,
  kLabelLowerParen = 2,
  kLabelLowerDot = 3,
  kLabelButton = 4,
  kLabelNumberParen = 5,
  kLabelNumberDot = 6,
};

/// The letters run A to H and J to Z, 25 of them.
inline constexpr int32_t kChoiceLetterCount = 25;

/// The label of choice `index` (from 1) in `form`: the number for forms 5
/// and 6; otherwise a letter, shifted by five places (within the 25) when
/// `shifted`, repeated once more for every 25 choices before it. With
/// punctuation, "." for forms 1, 3 and 6 and ")" for the others. An index
/// below 1 gives the empty text.
shell::UnicodeString FormatChoiceLabel(int32_t form, int32_t index, bool shifted, bool punctuation);

/// Whether a question number text asks for the shifted letters: it is read
/// as a decimal integer (what is not a number reads as 0) and is even.
bool IsShiftedQuestionNumber(const shell::UnicodeString& number);

/// The text the label column is measured on for `count` choices in `form`.
shell::UnicodeString LabelColumnSample(int32_t form, int32_t count);

/// What fitting the choices into columns needs to know.
struct ChoiceColumnFit {
  int32_t count = 0;                   ///< choices
  int32_t width = 0;                   ///< the body width the choices share
  int32_t resolution = 0;              ///< R; columns are R/4 apart
  int32_t labelColumnWidth = 0;        ///< taken from every column
  bool singleColumn = false;           ///< the context or the layout asks for one column
  bool trueFalse = false;              ///< true/false choices always take one column
  std::vector<int32_t> naturalWidths;  ///< unwrapped widths of the choices' texts
};

/// The text width a choice has in `columns` columns.
int32_t ChoiceTextWidth(const ChoiceColumnFit& fit, int32_t columns);
/// The number of columns: from every choice in its own column (or one),
/// fewer while the widest text does not fit, then fewer until the count
/// divides the choices. 1 for no choices.
int32_t FitChoiceColumns(const ChoiceColumnFit& fit);

/// The answer button's pictures of choice `index` (from 1): "IconAns" and
/// "IconAns" + "Select" with the choice's letter, from module "NPIcons".
/// Past the 26th choice there is no letter and both are null, as they are
/// when the module lacks the picture.
struct ChoiceButtonIcons {
  const toolkit::Image* normal = nullptr;
  const toolkit::Image* chosen = nullptr;
};
ChoiceButtonIcons LoadChoiceIcons(int32_t index);
/// The pictures' names (empty for an index without a letter).
shell::UnicodeString ChoiceIconName(int32_t index, bool chosen);

}  // namespace npoveq::delivery
