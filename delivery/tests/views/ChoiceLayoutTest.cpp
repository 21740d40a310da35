// Choice labels and letters, the label column's sample, column fitting,
// the answer buttons' picture names, and the arrays the multiple-choice
// view keeps its measurements in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/ChoiceLayout.h"
#include "delivery/IntArray.h"

namespace npoveq::delivery {
namespace {

// Narrows each UTF-16 unit to one char, so every label these tests compare against is written in
// ASCII.
std::string Utf8(const shell::UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text.Chars()[i]);
  return out;
}

// Joins the labels of choices from through to, both included, with single spaces; for example,
// from 7 to 10 yields four labels.
std::string Labels(int32_t form, bool shifted, int32_t from, int32_t to, bool punctuation = false) {
  std::string out;
  for (int32_t i = from; i <= to; ++i) {
    if (!out.empty()) out += ' ';
    out += Utf8(FormatChoiceLabel(form, i, shifted, punctuation));
  }
  return out;
}

// The 25 letters run without I, so choice 25 is Z and choice 26 starts again at A doubled. Choice
// 50 is therefore ZZ and choice 51 is AAA. Choice 0 and negative choices give an empty label.
TEST(ChoiceLabelTest, LettersSkipIAndDoubleFromThe26thChoice) {
  EXPECT_EQ(Labels(kLabelUpperParen, false, 1, 26), "A B C D E F G H J K L M N O P Q R S T U V W X Y Z AA");
  EXPECT_EQ(Labels(kLabelUpperParen, false, 50, 52), "ZZ AAA BBB");
  EXPECT_EQ(Labels(kLabelLowerDot, false, 7, 10), "g h j k");
  EXPECT_EQ(Utf8(FormatChoiceLabel(kLabelUpperParen, 0, false, true)), "");
  EXPECT_EQ(Utf8(FormatChoiceLabel(kLabelUpperParen, -3, true, true)), "");
}

// Each row gives a form's label for choice 1 and for choice 12 with punctuation. It also gives
// choice 12 shifted and without punctuation. Shifting moves letters five places (12 becomes R) but
// leaves numbers as they are. SCOPED_TRACE names the failing form.
TEST(ChoiceLabelTest, PunctuationByForm) {
  struct Row {
    int32_t form;
    const char* first;
    const char* twelfth;
    const char* twelfthShifted;  // without punctuation
  };
  const Row rows[] = {
      {kLabelUpperParen, "A)", "M)", "R"},  {kLabelUpperDot, "A.", "M.", "R"},
      {kLabelLowerParen, "a)", "m)", "r"},  {kLabelLowerDot, "a.", "m.", "r"},
      {kLabelButton, "A)", "M)", "R"},      {kLabelNumberParen, "1)", "12)", "12"},
      {kLabelNumberDot, "1.", "12.", "12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(Utf8(FormatChoiceLabel(row.form, 1, false, true)), row.first);
    EXPECT_EQ(Utf8(FormatChoiceLabel(row.form, 12, false, true)), row.twelfth);
    EXPECT_EQ(Utf8(FormatChoiceLabel(row.form, 12, true, false)), row.twelfthShifted);
  }
}

// The shift adds five, so choice 1 shows F. Choice 21 wraps to A, and choice 26 (25 + 5) doubles
// to FF.
TEST(ChoiceLabelTest, ShiftedLettersWrapWithinTheTwentyFiveAndNeverReachPunctuation) {
  EXPECT_EQ(Labels(kLabelUpperParen, true, 1, 4), "F G H J");
  // Past Z the shifted letters start again at A, and from the 26th choice
  // they double as the plain ones do.
  EXPECT_EQ(Labels(kLabelUpperParen, true, 19, 27), "Y Z A B C D E FF GG");
  EXPECT_EQ(Labels(kLabelLowerParen, true, 20, 22), "z a b");
  for (int32_t i = 1; i <= 80; ++i) {
    for (const int32_t form : {kLabelUpperParen, kLabelLowerDot}) {
      const shell::UnicodeString label = FormatChoiceLabel(form, i, true, false);
      for (int32_t k = 0; k < label.Length(); ++k) {
        const char16_t c = label.Chars()[k];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        EXPECT_TRUE(letter && c != u'I' && c != u'i') << i << " " << static_cast<int>(c);
      }
    }
  }
}

TEST(ChoiceLabelTest, EvenQuestionNumbersShiftTheLetters) {
  struct Row {
    const char* number;
    bool shifted;
  };
  // The table includes an empty string, non-digit text, a leading space, a sign and a number
  // longer than any integer type. Any change to how the number is read must keep these outcomes.
  const Row rows[] = {
      {"2", true},   {"1", false}, {"12", true}, {"13", false}, {" 4", true},
      {"7a", false}, {"", true},   {"x", true},  {"-3", false}, {"99999999999999999999998", true}};
  for (const Row& row : rows) {
    EXPECT_EQ(IsShiftedQuestionNumber(shell::UnicodeString(row.number)), row.shifted) << row.number;
  }
}

TEST(ChoiceLabelTest, LabelColumnSample) {
  struct Row {
    int32_t form;
    int32_t count;
    const char* sample;
  };
  // The sample is the widest label the column must hold. Letter forms use A) up to 5 choices, W)
  // up to 25, then WW) and WWW). Number forms use A) up to 9 and AA) from 10 on. A count of 0
  // still gives A).
  const Row rows[] = {
      {kLabelUpperParen, 4, "A)"},    {kLabelUpperParen, 5, "A)"},   {kLabelUpperParen, 6, "W)"},
      {kLabelUpperParen, 25, "W)"},   {kLabelUpperParen, 26, "WW)"}, {kLabelUpperParen, 51, "WWW)"},
      {kLabelButton, 3, "A)"},        {kLabelNumberDot, 9, "A)"},    {kLabelNumberDot, 10, "AA)"},
      {kLabelNumberParen, 30, "AA)"}, {kLabelLowerDot, 0, "A)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8(LabelColumnSample(row.form, row.count)), row.sample) << row.form << " " << row.count;
  }
}

// Every choice measures 10 except the middle one at index count / 2, which gets widest. A count of
// 0 leaves the widths empty.
ChoiceColumnFit Fit(int32_t count, int32_t widest) {
  ChoiceColumnFit fit;
  fit.count = count;
  fit.width = 1000;
  fit.resolution = 96;  // columns 24 apart
  fit.labelColumnWidth = 30;
  fit.naturalWidths.assign(static_cast<size_t>(count), 10);
  if (count > 0) fit.naturalWidths[static_cast<size_t>(count / 2)] = widest;
  return fit;
}

// Text width is (width - gap × (columns - 1)) / columns - label column. For one column that is
// 1000 - 30 = 970.
TEST(ChoiceColumnFitTest, TextWidthPerColumnCount) {
  const ChoiceColumnFit fit = Fit(4, 0);
  EXPECT_EQ(ChoiceTextWidth(fit, 1), 970);
  EXPECT_EQ(ChoiceTextWidth(fit, 2), 458);  // (1000 - 24) / 2 - 30
  EXPECT_EQ(ChoiceTextWidth(fit, 4), 202);  // (1000 - 72) / 4 - 30
  EXPECT_EQ(ChoiceTextWidth(fit, 5), 150);  // (1000 - 96) / 5 - 30 (truncated)
  // No column or fewer counts as one, never as a division by nothing.
  EXPECT_EQ(ChoiceTextWidth(fit, 0), 970);
  EXPECT_EQ(ChoiceTextWidth(fit, -2), 970);
}

// The fit tries column counts from the choice count downwards. It keeps the first count whose text
// width holds the widest choice and which divides the choice count; otherwise it falls back to one
// column.
TEST(ChoiceColumnFitTest, ColumnsFallUntilTheWidestFitsAndTheCountDividesTheChoices) {
  struct Row {
    int32_t count;
    int32_t widest;
    int32_t columns;
  };
  // Four choices: 202 fits four columns, 203 does not; three columns give
  // (1000 - 48) / 3 - 30 = 287, two give 458.
  const Row rows[] = {
      {4, 202, 4},
      {4, 203, 2},
      {4, 287, 2},
      {4, 458, 2},
      {4, 459, 1},
      // Five: 150 fits five; four fit up to 202 but 4, 3 and 2 do not divide 5.
      {5, 150, 5},
      {5, 151, 1},
      {5, 202, 1},
      // Six: five fit (150) → 3 columns; four → 3; three → 3.
      {6, 151, 3},
      {6, 287, 3},
      {6, 288, 2},
      {1, 5000, 1},
      {2, 458, 2},
      {2, 459, 1},
      {0, 0, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitChoiceColumns(Fit(row.count, row.widest)), row.columns) << row.count << " " << row.widest;
  }
}

// With single column or true/false set, the fit takes one column whatever the widths. With no
// widths at all, nothing limits it, so it takes as many columns as there are choices.
TEST(ChoiceColumnFitTest, SingleColumnAndTrueFalseTakeOneColumn) {
  ChoiceColumnFit fit = Fit(4, 10);
  EXPECT_EQ(FitChoiceColumns(fit), 4);
  fit.singleColumn = true;
  EXPECT_EQ(FitChoiceColumns(fit), 1);
  fit = Fit(2, 10);
  fit.trueFalse = true;
  EXPECT_EQ(FitChoiceColumns(fit), 1);
  // Choices without a text measure nothing.
  fit = Fit(3, 10);
  fit.naturalWidths.clear();
  EXPECT_EQ(FitChoiceColumns(fit), 3);
}

// Names are IconAns, then the letter, then Select when chosen, and exist only for choices 1 to 26.
// Outside that range LoadChoiceIcons gives null for both pictures.
TEST(ChoiceIconTest, NamesRunAToZAndStopThere) {
  EXPECT_EQ(Utf8(ChoiceIconName(1, false)), "IconAnsA");
  EXPECT_EQ(Utf8(ChoiceIconName(2, true)), "IconAnsBSelect");
  EXPECT_EQ(Utf8(ChoiceIconName(26, false)), "IconAnsZ");
  EXPECT_EQ(Utf8(ChoiceIconName(27, false)), "");
  EXPECT_EQ(Utf8(ChoiceIconName(0, true)), "");
  const ChoiceButtonIcons none = LoadChoiceIcons(27);
  EXPECT_EQ(none.normal, nullptr);
  EXPECT_EQ(none.chosen, nullptr);
  EXPECT_EQ(LoadChoiceIcons(0).normal, nullptr);
}

// Growing keeps old values and zeroes the new ones, and shrinking then regrowing zeroes element 2
// again. A negative size leaves the array empty.
TEST(IntArrayTest, ResizeKeepsValuesAndZeroesNewElements) {
  IntArray array;
  EXPECT_EQ(array.Count(), 0);
  array.Resize(3);
  array.Set(0, 7);
  array.Set(2, 9);
  *array.At(1) = 8;
  array.Resize(5);
  ASSERT_EQ(array.Count(), 5);
  EXPECT_EQ(*array.At(0), 7);
  EXPECT_EQ(*array.At(1), 8);
  EXPECT_EQ(*array.At(2), 9);
  EXPECT_EQ(*array.At(3), 0);
  EXPECT_EQ(*array.At(4), 0);
  array.Resize(2);
  EXPECT_EQ(array.Count(), 2);
  array.Resize(3);
  EXPECT_EQ(*array.At(2), 0);
  array.Resize(-1);
  EXPECT_EQ(array.Count(), 0);
}

// Any out-of-range At, on any IntArray, returns one shared spare element, zeroed on each call. Set
// out of range changes no element and leaves Count as it was.
TEST(IntArrayTest, OutOfRangeGoesToTheSharedSpareResetOnEveryCall) {
  IntArray a;
  IntArray b;
  a.Resize(2);
  b.Resize(1);
  int32_t* spare = a.At(-1);
  EXPECT_EQ(spare, a.At(2));
  EXPECT_EQ(spare, b.At(1));
  EXPECT_NE(spare, a.At(1));
  *a.At(2) = 42;
  // A write through the spare never shows in a later read.
  EXPECT_EQ(*b.At(5), 0);
  *b.At(-7) = 5;
  EXPECT_EQ(*a.At(2), 0);
  a.Set(2, 11);
  a.Set(-1, 11);
  EXPECT_EQ(*a.At(0), 0);
  EXPECT_EQ(*a.At(1), 0);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(*a.At(2), 0);
}

// fake is only stored and compared as a pointer value. AreaArray's spare is a null pointer of its
// own, apart from IntArray's spare.
TEST(AreaArrayTest, PointersWithASpareOfTheirOwn) {
  AreaArray areas;
  areas.Resize(2);
  auto* fake = reinterpret_cast<DrawingArea*>(&areas);
  areas.Set(1, fake);
  EXPECT_EQ(*areas.At(0), nullptr);
  EXPECT_EQ(*areas.At(1), fake);
  *areas.At(2) = fake;
  EXPECT_EQ(*areas.At(-1), nullptr);
  areas.Set(2, fake);
  EXPECT_EQ(areas.Count(), 2);
  areas.Resize(1);
  areas.Resize(2);
  EXPECT_EQ(*areas.At(1), nullptr);
  *areas.At(0) = fake;
  EXPECT_EQ(*areas.At(0), fake);
}

}  // namespace
}  // namespace npoveq::delivery
