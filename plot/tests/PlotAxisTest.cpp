// Tests of plot axes: step texts and their values, tick labels with
// symbol fractions, the plot text hook, the stored values that must never
// be below 1, scaling and label measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PlotFixture.h"
#include "PlotPixels.h"
#include "PlotTestSupport.h"
#include "plot/PlotAxis.h"
#include "plot/PlotResources.h"

namespace npoveq::plot {
namespace {

// Turns each UTF-16 unit below 128 into the same char and any other unit into '#', so SCOPED_TRACE
// gets a printable name for steps such as 2π or ℯ.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '#';
  return out;
}

// Each case checks three things: the display text is kept as typed, the evaluator text is cleaned,
// and Step() gives the value. A text whose value is zero, empty, not finite or too large for a
// float gives a step of 1.
TEST(PlotAxisTest, StepTextsGiveTheirValues) {
  struct Case {
    std::u16string text;
    double step;
    std::u16string evalText;
  };
  const double pi = 3.14159265358979;
  const Case cases[] = {
      {u"1", 1, u"1"},
      {u"0.5", 0.5, u"0.5"},
      {u"1/2", 0.5, u"1/2"},
      {u"2\u03C0", 2 * pi, u"2\u03C0"},
      {u"\u03C0/2", pi / 2, u"\u03C0/2"},
      {u"2 PI", 2 * pi, u"2pi"},  // cleaned: lower case, no spaces
      {u"0", 1, u"0"},            // a step of 0 is 1
      {u"", 1, u""},              // undefined is 1
      {u"1/0", 1, u"1/0"},        // not finite
      {u"10^50", 1, u"10^50"},    // beyond a float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    HorizontalAxis axis;
    axis.SetStepText(ToUnicodeString(c.text));
    EXPECT_EQ(Utf16(axis.StepText()), c.text);
    EXPECT_EQ(Utf16(axis.StepEvalText()), c.evalText);
    // Both sides are compared as floats, so 2π only has to match to float precision.
    EXPECT_FLOAT_EQ(axis.Step(), static_cast<float>(c.step));
  }
  // A new axis starts with the text "1" and a step of 1.
  HorizontalAxis fresh;
  EXPECT_EQ(Utf16(fresh.StepText()), u"1");
  EXPECT_EQ(fresh.Step(), 1);
}

TEST(PlotAxisTest, StepTextsGoThroughThePlotTextHook) {
  const algo::ConvertHookProc substitute = SubstituteLetter<u'a', u'3'>;
  // SetPlotTextHook returns the hook it replaces. Putting that hook back at the end leaves the
  // global hook as it was for later tests, and checks that the hook that was active is the one set
  // here.
  algo::ConvertHookProc before = SetPlotTextHook(substitute);
  VerticalAxis axis;
  axis.SetStepText(ToUnicodeString(u"A/2"));
  // The display text keeps the capital A, while the evaluator text holds the substituted 3, which
  // the step 1.5 is read from.
  EXPECT_EQ(Utf16(axis.StepText()), u"A/2");
  EXPECT_EQ(Utf16(axis.StepEvalText()), u"3/2");
  EXPECT_FLOAT_EQ(axis.Step(), 1.5f);
  EXPECT_EQ(SetPlotTextHook(before), substitute);
  // The stored evaluator text is what the step is recomputed from.
  axis.RecomputeStep();
  // The hook is gone by now, but the stored text "3/2" has no letter left to substitute, so the
  // step stays 1.5.
  EXPECT_FLOAT_EQ(axis.Step(), 1.5f);
}

TEST(PlotAxisTest, TickLabelsWithSymbolsAndFractions) {
  struct Case {
    std::u16string step;
    std::int32_t index;
    bool numberZero;
    bool keepSymbols;
    std::u16string numerator;
    std::u16string denominator;
  };
  // The label is the index times the step, reduced. With π/2, tick 2 gives 2π/2 = p with no
  // denominator, and tick 3 gives 3p over 2. With 1/2, tick 2 reduces to 1. The symbol shows as p
  // unless symbols are kept.
  const Case cases[] = {
      {u"1", 1, false, false, u"1", u""},
      {u"1", 3, false, false, u"3", u""},
      {u"1", -2, false, false, u"-2", u""},
      {u"1", 0, false, false, u"", u""},  // planes leave the origin unlabelled
      {u"1", 0, true, false, u"0", u""},  // number lines label it
      {u"0.5", 3, false, false, u"1.5", u""},
      {u"1/2", 3, false, false, u"3", u"2"},
      {u"1/2", 2, false, false, u"1", u""},
      {u"1/2", -1, false, false, u"-1", u"2"},
      {u"2\u03C0", 1, false, false, u"2p", u""},
      {u"2\u03C0", -1, false, false, u"-2p", u""},
      {u"2\u03C0", 1, false, true, u"2\u03C0", u""},
      {u"\u03C0/2", 1, false, false, u"p", u"2"},
      {u"\u03C0/2", 2, false, false, u"p", u""},
      {u"\u03C0/2", 3, false, false, u"3p", u"2"},
      {u"\u03C0/2", -1, false, false, u"-p", u"2"},
      {u"\u03C0/2", 0, true, false, u"0", u""},
      {u"\u212F", 2, false, false, u"2e", u""},
      {u"3/0", 1, false, false, u"3", u""},               // a divisor of 0 counts as 1
      {u"0/4", 2, false, false, u"1", u"2"},              // a leading 0 counts as 1
      {u"abcdefghij", 1, false, false, u"abcdefg", u""},  // the symbol part keeps 7 characters
      {u"12345678", 1, false, false, u"1.2346e+07", u""},
      {u"0.3/2", 1, false, false, u"0.3", u"2"},  // not whole: nothing to reduce
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.step) + " tick " + std::to_string(c.index));
    HorizontalAxis axis;
    axis.SetStepText(ToUnicodeString(c.step));
    axis.FormatTickLabel(c.index, c.numberZero, c.keepSymbols);
    EXPECT_EQ(Utf16(axis.LabelNumerator()), c.numerator);
    EXPECT_EQ(Utf16(axis.LabelDenominator()), c.denominator);
  }
}

TEST(PlotAxisTest, StoredCountsNeverFallBelowOne) {
  HorizontalAxis axis;
  // Zero and negative counts are raised to 1, and the tick spacing is held at 32767 at most.
  for (int bad : {0, -5, -32768}) {
    axis.SetTickSpacing(bad);
    EXPECT_EQ(axis.TickSpacing(), 1);
    axis.SetLabelInterval(bad);
    EXPECT_EQ(axis.LabelInterval(), 1);
  }
  axis.SetTickSpacing(100000);
  EXPECT_EQ(axis.TickSpacing(), 32767);
  // A negative pen width becomes 0, not 1: only spacings and intervals are kept at 1 or more.
  axis.SetPenSize(-1, 3);
  EXPECT_EQ(axis.PenWidth(), 0);
  EXPECT_EQ(axis.PenHeight(), 3);

  // With an interval of 2, the phase is a remainder that is never negative: 5 and -3 both give 1,
  // and 4 gives 0.
  axis.SetLabelInterval(2);
  EXPECT_EQ(axis.PhaseOf(5), 1);
  EXPECT_EQ(axis.PhaseOf(-3), 1);
  EXPECT_EQ(axis.PhaseOf(4), 0);
}

TEST(PlotAxisTest, ScalingRoundsPensAndSpacingsAndKeepsSpacingsAtLeastOne) {
  HorizontalAxis horizontal;
  horizontal.SetPenSize(1, 3);
  horizontal.SetScale(1.5);
  // The default spacing of 20 scales to 30.
  EXPECT_EQ(horizontal.PenWidth(), 2);   // 1.5 rounds up
  EXPECT_EQ(horizontal.PenHeight(), 5);  // 4.5 too
  EXPECT_EQ(horizontal.TickSpacing(), 30);
  EXPECT_EQ(horizontal.Scale(), 1.5);

  VerticalAxis vertical;
  vertical.SetScale(1.26);
  EXPECT_EQ(vertical.TickSpacing(), 25);
  EXPECT_EQ(vertical.PenWidth(), 1);
  // Each scaling multiplies the current values. After a scale of 0 the spacing stays at 1, so the
  // capped scale of 64 gives 1 × 64 = 64. A NaN scale leaves the spacing unchanged.
  vertical.SetScale(0);
  EXPECT_EQ(vertical.TickSpacing(), 1) << "a spacing scaled to 0 stays 1";
  EXPECT_EQ(vertical.PenWidth(), 0);
  vertical.SetScale(1e9);  // scales stop at 64
  EXPECT_EQ(vertical.TickSpacing(), 64);
  EXPECT_EQ(vertical.Scale(), 64);
  vertical.SetScale(std::nan(""));
  EXPECT_EQ(vertical.TickSpacing(), 64);
}

class PlotAxisLabelTest : public PlotFixture {};

// Labels are measured in the plot font. A fraction is two lines tall and as wide as its numerator,
// a single symbol is one line, the unlabelled origin measures 0, and a larger font measures
// taller.
TEST_F(PlotAxisLabelTest, LabelsAreMeasuredInThePlotFont) {
  HorizontalAxis axis;
  axis.SetFontSize(12);
  axis.SetStepText(ToUnicodeString(u"\u03C0/2"));
  toolkit::Font font = PlotFont(kPlotFontName, 12);
  EXPECT_EQ(font.face, "Arial") << "FPLOT1 of the plug-in's resource file";
  const int line = pixels::LineHeight(font);
  axis.FormatTickLabel(3, false);  // 3p over 2
  toolkit::Point fraction = axis.MeasureTickLabel();
  EXPECT_EQ(fraction.y, 2 * line);
  EXPECT_EQ(fraction.x, toolkit::MeasureText(font, u"3p"));
  axis.FormatTickLabel(2, false);  // p alone
  EXPECT_EQ(axis.MeasureTickLabel().y, line);
  axis.FormatTickLabel(0, false);
  EXPECT_EQ(axis.MeasureTickLabel().y, 0);
  axis.SetFontSize(24);
  axis.FormatTickLabel(2, false);
  EXPECT_GT(axis.MeasureTickLabel().y, line);
}

}  // namespace
}  // namespace npoveq::plot
