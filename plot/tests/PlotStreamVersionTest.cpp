// Plot streams of the older versions 0 to 5, made byte by byte by a small
// writer that follows the record layouts of each version, read with each
// version's defaults; and axes whose stored step must be computed again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GraphFixture.h"
#include "PlotFixture.h"
#include "PlotTestSupport.h"
#include "StreamBytes.h"
#include "plot/ConicGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/ParametricGraph.h"
#include "plot/Plot.h"
#include "plot/PlotStream.h"
#include "plot/PointGraph.h"

namespace npoveq::plot {
namespace {

/// Writes records as a stream of `version` lays them out.
class VersionWriter {
 public:
  // Every stream starts with the version as a long; each test then writes the frame kind text and
  // the records in the layout that `v` picks.
  explicit VersionWriter(std::int32_t version) : v(version) { out.Long(version); }

  /// Frame base: a legacy title "Old π∞", font 9, and either the skipped
  /// field (0x1234, which must not be taken as the hide flag) or the hide
  /// flag set.
  void FrameBase() {
    // Bounds go top, left, height, width (the tests expect 5, 6, 200 and 180), then the legacy
    // title bytes and the font size byte.
    out.Short(5).Short(6).Short(200).Short(180).Legacy("Old \x97\xC4").Byte(9);
    // The cut at version 4 matches the test's `IsHidden() == (v >= 4)`: the older filler short
    // must not read as hidden.
    if (v < 4) {
      out.Short(0x1234);
    } else {
      out.Id(1);
    }
  }

  /// An axis with step text "0.5", stored step `step`, evaluator text "1/4"
  /// where the version has one.
  void Axis(std::u16string_view name, float step = 0.5f, std::u16string_view stepText = u"0.5",
            std::u16string_view evalText = u"1/4") {
    // Field order: tick spacing 30, label interval 3, step text, stored step, name, pen width 2,
    // pen height 3, then two flags that the test expects as ticks off and numbers on.
    out.Short(30).Short(3).Text(stepText).Float(step).Text(name).Short(2).Short(3).Id(0).Id(1);
    // Before version 5 there is no evaluator text, so the step text must serve as one; from
    // version 6 two more flags follow, which versions 0 to 5 never carry.
    if (v >= 5) out.Text(evalText);
    if (v >= 6) out.Id(0).Id(0);
  }

  // Horizontal axis "u", a centred flag of 0 (so `IsCentred()` is false), then x minimum "-4" and
  // x centre "1", each as text followed by its stored float.
  void AxisFramePart() {
    Axis(u"u");
    out.Id(0).Text(u"-4").Float(-4).Text(u"1").Float(1);
    // Versions 0 to 5 write no captions; the cartesian test expects empty captions, with the x
    // caption lying and the y caption turned.
    if (v >= 6) out.Text(u"across").Id(0);
  }

  // Vertical axis "w", then grid style 1 and the byte 7 (read back as `Reserved()`), then y
  // minimum "-2" and y centre "3".
  void PlaneFramePart() {
    Axis(u"w");
    out.Short(1).Byte(7).Text(u"-2").Float(-2).Text(u"3").Float(3);
    if (v >= 6) out.Text(u"up").Id(1);
  }

  // Graph header: a shown flag, colour 3, dash 4 and pattern 2, which the test checks on the
  // function graph.
  void Header() { out.Id(1).Short(3).Short(4).Short(2); }
  void Sampled(std::int32_t resolution = 7) {
    Header();
    // Sampling mode 0, the resolution as a long, and relation 2.
    out.Short(0).Long(resolution).Short(2);
  }

  /// y = x, bounds "-2" .. "3"; stored values -3 and 4 where the version
  /// has them, so a reader that evaluates the texts instead is seen.
  void Function() {
    out.Text(u".Y_EQUAL");
    Sampled();
    // The two expression texts are followed by the lower bound "-2" and the upper bound "3".
    out.Text(u"x").Text(u"x").Text(u"-2").Text(u"3");
    // The stored bounds -3 and 4 differ from the texts on purpose, so the test can tell stored
    // values from evaluated ones.
    if (v >= 2) out.Value(1, -3).Value(1, 4);
  }

  /// x = y, upper "3" then lower "-2"; stored 4 and -3 from version 5.
  void XFunction() {
    out.Text(u".X_EQUAL");
    Sampled();
    // An x-function stores its upper bound before its lower, the reverse of the y-function above.
    out.Text(u"y").Text(u"y").Text(u"3").Text(u"-2");
    if (v >= 5) out.Value(1, 4).Value(1, -3);
  }

  /// θ from "1" to "2"; stored 1.5 and 2.5 from version 5.
  void Polar() {
    out.Text(u".R_EQUAL");
    Sampled();
    // The last two texts are the θ start "1" and end "2"; the stored floats differ from them.
    out.Text(u"1").Text(u"1").Text(u"1").Text(u"2");
    if (v >= 5) out.Float(1.5f).Float(2.5f);
  }

  void ParametricPart(std::int32_t resolution = 7) {
    Sampled(resolution);
    // After the four expression texts come the t texts "-1" and "1", the centre h 0.5 and k -0.5,
    // and a mirror flag of 0.
    out.Text(u"t").Text(u"t").Text(u"t").Text(u"t").Text(u"-1").Text(u"1").Float(0.5f).Float(-0.5f).Id(0);
    if (v >= 4) out.Float(-1.5f).Float(1.5f);
  }

  /// t from "-1" to "1"; stored -1.5 and 1.5 from version 4.
  void Parametric() {
    out.Text(u".PARAM");
    ParametricPart();
  }

  /// a text "0.5"; stored a 0.25 from version 1.
  void Parabola() {
    out.Text(u".PARABOLA");
    ParametricPart();
    // The a, along and across texts and form 2; before version 1 no stored a exists and the test
    // expects 1.0.
    out.Text(u"0.5").Text(u"1").Text(u"2").Short(2);
    if (v >= 1) out.Float(0.25f);
  }

  /// An ellipse with a stored t range and resolution that reading resets.
  void Ellipse() {
    out.Text(u".ELLIPSE");
    // Resolution 3 and t texts "-1" and "1" are written, yet the test expects 20 and "-3.15" to
    // "3.15" after reading.
    ParametricPart(/*resolution=*/3);
    out.Text(u"3").Text(u"2").Text(u"1").Text(u"0").Short(1);
  }

  /// Stored a and b 2 and 3 from version 1; resolution 3 that reading
  /// resets to 15.
  void Hyperbola() {
    out.Text(u".HYPERBOLA");
    ParametricPart(/*resolution=*/3);
    out.Text(u"2").Text(u"3").Text(u"0").Text(u"0").Short(1);
    // Before version 1 there are no stored a and b, and the test expects both to be 1.0.
    if (v >= 1) out.Float(2).Float(3);
  }

  /// Label "Q" (a text), or the byte 0x97 (π) before version 2; polar flag
  /// set from version 3.
  void Point() {
    out.Text(u".FPOINT");
    Header();
    // After the header and a short of 2 come the x texts "1" and "1", then the y texts "2" and
    // "2".
    out.Short(2).Text(u"1").Text(u"1").Text(u"2").Text(u"2");
    if (v >= 2) {
      out.Text(u"Q");
    } else {
      // The old label is one legacy byte, which the test expects to read as π.
      out.Byte(0x97);
    }
    // Label angle 90, direction 0.5, style 1 and label mode 2.
    out.Short(90).Float(0.5f).Short(1).Short(2);
    if (v >= 3) out.Id(1);
  }

  // The text ".END" closes the graph list.
  void End() { out.Text(u".END"); }

  // Picks which fields each writer method adds; set once in the constructor.
  std::int32_t v;
  // The bytes built so far; tests read them through `Read` or `MemoryStream`.
  StreamBytes out;
};

// Converts to `std::u16string` so `EXPECT_EQ` can compare texts with literals and print them.
std::u16string Text(const shell::UnicodeString& text) { return Utf16(text); }

class PlotStreamVersionTest : public PlotFixture, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  // Restores the current stream version after each case, so a version left by reading an old
  // stream does not carry into later tests.
  void TearDown() override {
    SetPlotStreamVersion(kPlotStreamVersion);
    PlotFixture::TearDown();
  }

  // Reads the whole stream and checks the result non-fatally against `expected`; the returned plot
  // can be null, so callers check it.
  static std::unique_ptr<Plot> Read(const StreamBytes& stream, bool expected = true) {
    toolkit::MemoryStream source(stream.bytes.data(), stream.bytes.size());
    std::unique_ptr<Plot> plot;
    EXPECT_EQ(ReadPlot(source, plot), expected);
    return plot;
  }

  // Returns a reference, so when the slot holds no graph of `Kind` the failure is recorded and the
  // process aborts instead of returning null.
  template <typename Kind>
  static Kind& GraphAt(Plot& plot, std::int16_t slot) {
    auto* graph = dynamic_cast<Kind*>(plot.GetGraphList()->GetGraph(slot));
    EXPECT_NE(graph, nullptr) << "slot " << slot;
    if (graph == nullptr) std::abort();
    return *graph;
  }
};

// Slots 0 to 6 hold the graphs in the order they are written: function, x-function, parametric,
// parabola, ellipse, hyperbola, point.
TEST_P(PlotStreamVersionTest, ACartesianPlotReadsWithTheVersionsDefaults) {
  const std::int32_t v = GetParam();
  VersionWriter w(v);
  w.out.Text(u"cartesian");
  w.FrameBase();
  w.AxisFramePart();
  w.PlaneFramePart();
  w.Function();
  w.XFunction();
  w.Parametric();
  w.Parabola();
  w.Ellipse();
  w.Hyperbola();
  w.Point();
  w.End();
  KeepStreamSeed("cartesian-v" + std::to_string(v), w.out.bytes);
  std::unique_ptr<Plot> plot = Read(w.out);
  ASSERT_NE(plot, nullptr);

  auto* frame = dynamic_cast<CartesianFrame*>(plot->GetFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(plot->GetGraphList()->Kind(), GraphList::kCartesianKind);
  EXPECT_EQ(frame->Bounds().top, 5);
  EXPECT_EQ(frame->Bounds().left, 6);
  EXPECT_EQ(frame->Bounds().height, 200);
  EXPECT_EQ(frame->Bounds().width, 180);
  EXPECT_EQ(Text(frame->Title()), u"Old \u03C0\u221E");
  EXPECT_EQ(frame->FontSize(), 9);
  EXPECT_EQ(frame->IsHidden(), v >= 4);
  for (const PlotAxis* axis : {static_cast<const PlotAxis*>(&frame->Horizontal()),
                               static_cast<const PlotAxis*>(&frame->Vertical())}) {
    EXPECT_EQ(axis->TickSpacing(), 30);
    EXPECT_EQ(axis->LabelInterval(), 3);
    EXPECT_EQ(Text(axis->StepText()), u"0.5");
    // Before version 5 the step text serves as the evaluator text.
    EXPECT_EQ(Text(axis->StepEvalText()), v >= 5 ? u"1/4" : u"0.5");
    // A stored step of 0.5 is non-zero and finite, so it is kept rather than computed again.
    EXPECT_EQ(axis->Step(), 0.5f);
    EXPECT_EQ(axis->PenWidth(), 2);
    EXPECT_EQ(axis->PenHeight(), 3);
    EXPECT_FALSE(axis->ShowsTicks());
    EXPECT_TRUE(axis->ShowsNumbers());
    EXPECT_TRUE(axis->ArrowAtLowEnd());
    EXPECT_TRUE(axis->ArrowAtHighEnd());
  }
  EXPECT_EQ(Text(frame->Horizontal().Name()), u"u");
  EXPECT_EQ(Text(frame->Vertical().Name()), u"w");
  EXPECT_FALSE(frame->IsCentred());
  EXPECT_EQ(Text(frame->XMinimumText()), u"-4");
  EXPECT_EQ(frame->XMinimum(), -4.0f);
  EXPECT_EQ(frame->XCentre(), 1.0f);
  EXPECT_EQ(frame->GridStyle(), 1);
  EXPECT_EQ(frame->Reserved(), 7);
  EXPECT_EQ(frame->YMinimum(), -2.0f);
  EXPECT_EQ(Text(frame->YCentreText()), u"3");
  EXPECT_EQ(frame->YCentre(), 3.0f);
  // No captions: the x caption lies, the y caption is turned.
  EXPECT_EQ(Text(frame->XCaption()), u"");
  EXPECT_TRUE(frame->XCaptionHorizontal());
  EXPECT_EQ(Text(frame->YCaption()), u"");
  EXPECT_FALSE(frame->YCaptionHorizontal());

  auto& function = GraphAt<FunctionGraph>(*plot, 0);
  EXPECT_TRUE(function.IsShown());
  EXPECT_TRUE(function.IsFresh());
  EXPECT_EQ(function.ColourCode(), 3);
  EXPECT_EQ(function.DashCode(), 4);
  EXPECT_EQ(function.PatternCode(), 2);
  EXPECT_EQ(function.SamplingMode(), 0);
  EXPECT_EQ(function.Resolution(), 7);
  EXPECT_EQ(function.Relation(), 2);
  EXPECT_EQ(Text(function.EvalText()), u"x");
  // From version 2 the stored bounds win: -3 and 4 rather than the texts' -2 and 3.
  ExpectValue(function.LowerBound(), v >= 2 ? -3 : -2);
  ExpectValue(function.UpperBound(), v >= 2 ? 4 : 3);

  auto& sideways = GraphAt<XFunctionGraph>(*plot, 1);
  EXPECT_EQ(Text(sideways.UpperBoundText()), u"3");
  EXPECT_EQ(Text(sideways.LowerBoundText()), u"-2");
  ExpectValue(sideways.UpperBound(), v >= 5 ? 4 : 3);
  ExpectValue(sideways.LowerBound(), v >= 5 ? -3 : -2);

  auto& parametric = GraphAt<ParametricGraph>(*plot, 2);
  EXPECT_EQ(parametric.Type(), kParametricGraphType);
  EXPECT_DOUBLE_EQ(parametric.TStart(), v >= 4 ? -1.5 : -1);
  EXPECT_DOUBLE_EQ(parametric.TEnd(), v >= 4 ? 1.5 : 1);
  EXPECT_DOUBLE_EQ(parametric.CentreH(), 0.5);
  EXPECT_DOUBLE_EQ(parametric.CentreK(), -0.5);
  EXPECT_FALSE(parametric.IsMirrored());

  auto& parabola = GraphAt<ParabolaGraph>(*plot, 3);
  EXPECT_EQ(Text(parabola.AText()), u"0.5");
  EXPECT_EQ(Text(parabola.AlongText()), u"1");
  EXPECT_EQ(Text(parabola.AcrossText()), u"2");
  EXPECT_EQ(parabola.Form(), 2);
  // The stored 0.25 differs from the text "0.5", so evaluating the text instead would give a
  // different result.
  EXPECT_DOUBLE_EQ(parabola.A(), v >= 1 ? 0.25 : 1.0);

  auto& ellipse = GraphAt<EllipseGraph>(*plot, 4);
  EXPECT_EQ(ellipse.Type(), kEllipseGraphType);
  EXPECT_EQ(Text(ellipse.AText()), u"3");
  EXPECT_EQ(Text(ellipse.HText()), u"1");
  EXPECT_TRUE(ellipse.IsTranslated());
  EXPECT_EQ(Text(ellipse.TStartText()), u"-3.15");
  EXPECT_EQ(Text(ellipse.TEndText()), u"3.15");
  EXPECT_EQ(ellipse.Resolution(), 20);

  auto& hyperbola = GraphAt<HyperbolaGraph>(*plot, 5);
  EXPECT_EQ(hyperbola.Form(), 1);
  EXPECT_DOUBLE_EQ(hyperbola.A(), v >= 1 ? 2.0 : 1.0);
  EXPECT_DOUBLE_EQ(hyperbola.B(), v >= 1 ? 3.0 : 1.0);
  // The stored resolution 3 is replaced by 15 on reading.
  EXPECT_EQ(hyperbola.Resolution(), 15);

  auto& point = GraphAt<PointGraph>(*plot, 6);
  EXPECT_EQ(point.Kind(), PointGraph::kPlaneKind);
  EXPECT_EQ(Text(point.XText()), u"1");
  EXPECT_EQ(Text(point.YEvalText()), u"2");
  EXPECT_EQ(Text(point.LabelText()), v >= 2 ? u"Q" : u"\u03C0");
  EXPECT_EQ(point.LabelAngle(), 90);
  EXPECT_DOUBLE_EQ(point.Direction(), 0.5);
  EXPECT_EQ(point.Style(), 1);
  EXPECT_EQ(point.LabelMode(), 2);
  EXPECT_EQ(point.IsPolar(), v >= 3);
}

// Both frames share the frame base and horizontal axis; only the polar plot has the vertical axis
// part, and the number line carries a single point.
TEST_P(PlotStreamVersionTest, PolarAndNumberLinePlotsReadWithTheVersionsDefaults) {
  const std::int32_t v = GetParam();
  {
    VersionWriter w(v);
    w.out.Text(u"polar");
    w.FrameBase();
    w.AxisFramePart();
    w.PlaneFramePart();
    w.Polar();
    w.End();
    std::unique_ptr<Plot> plot = Read(w.out);
    ASSERT_EQ(plot->GetFrame()->Kind(), FrameKind::Polar);
    EXPECT_EQ(plot->GetGraphList()->Kind(), GraphList::kPolarKind);
    auto& polar = GraphAt<PolarGraph>(*plot, 0);
    EXPECT_EQ(Text(polar.ThetaStartText()), u"1");
    // The stored θ range counts only from version 5; before it the texts "1" and "2" give the
    // range.
    EXPECT_DOUBLE_EQ(polar.ThetaStart(), v >= 5 ? 1.5 : 1);
    EXPECT_DOUBLE_EQ(polar.ThetaEnd(), v >= 5 ? 2.5 : 2);
  }
  {
    VersionWriter w(v);
    w.out.Text(u"numberline");
    w.FrameBase();
    w.AxisFramePart();
    w.Point();
    w.End();
    std::unique_ptr<Plot> plot = Read(w.out);
    auto* line = dynamic_cast<NumberLineFrame*>(plot->GetFrame());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(plot->GetGraphList()->Kind(), GraphList::kNumberLineKind);
    // The stored name "u" is cleared.
    EXPECT_EQ(Text(line->Horizontal().Name()), u"");
    EXPECT_EQ(line->XCentre(), 1.0f);
    EXPECT_EQ(GraphAt<PointGraph>(*plot, 0).IsPolar(), v >= 3);
  }
}

// `Range(0, 6)` excludes 6, so versions 0 to 5 run here, named "v0" to "v5"; version 6 layouts
// appear only in the step test.
INSTANTIATE_TEST_SUITE_P(Versions, PlotStreamVersionTest, ::testing::Range(0, 6),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

class PlotAxisStepTest : public PlotFixture {};

TEST_F(PlotAxisStepTest, AStoredStepOfZeroIsComputedFromTheStepText) {
  struct Row {
    std::int32_t version;
    std::u16string stepText;
    std::u16string evalText;  // from version 5
    float stored;
    float expected;
  };
  // The evaluator texts differ from the step texts, so a reader that takes
  // the stored evaluator text instead is seen.
  const Row rows[] = {
      {3, u"2", u"", 0.0f, 2.0f},        {3, u"0", u"", 0.0f, 1.0f},      {3, u"2", u"", 3.0f, 3.0f},
      {6, u"2", u"0.5", 0.0f, 2.0f},     {6, u"0", u"2", 0.0f, 1.0f},     {6, u"2", u"0.5", NAN, 2.0f},
      {6, u"2", u"0.5", INFINITY, 2.0f}, {6, u"2", u"0.5", 0.25f, 0.25f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "version " << row.version << ", stored " << row.stored);
    VersionWriter w(row.version);
    w.out.Text(u"numberline");
    w.FrameBase();
    // For version 3 the evaluator text is not written, so only the step text can supply the step.
    w.Axis(u"", row.stored, row.stepText, row.evalText);
    // A centred flag of 1, then x minimum "-5" and x centre "0" for the number line.
    w.out.Id(1).Text(u"-5").Float(-5).Text(u"0").Float(0);
    if (row.version >= 6) w.out.Text(u"").Id(1);
    w.End();
    toolkit::MemoryStream source(w.out.bytes.data(), w.out.bytes.size());
    std::unique_ptr<Plot> plot;
    ASSERT_TRUE(ReadPlot(source, plot));
    auto* frame = dynamic_cast<AxisFrame*>(plot->GetFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Horizontal().Step(), row.expected);
  }
  // Reset here, since this fixture has no `TearDown` that restores the version.
  SetPlotStreamVersion(kPlotStreamVersion);
}

TEST_F(PlotAxisStepTest, SpacingAndIntervalBelowOneAreKeptAtOne) {
  for (std::int16_t stored : {0, -4}) {
    SCOPED_TRACE(stored);
    StreamBytes s;
    // One axis record in the current layout with no version prefix: spacing and interval, step
    // "1", name "x", pens 1 and 1, two flags, evaluator text "1", and two more flags.
    s.Short(stored)
        .Short(stored)
        .Text(u"1")
        .Float(1)
        .Text(u"x")
        .Short(1)
        .Short(1)
        .Id(1)
        .Id(1)
        .Text(u"1")
        .Id(1)
        .Id(1);
    toolkit::MemoryStream source(s.bytes.data(), s.bytes.size());
    // The current version and a cleared failure flag let the check below show the record was read
    // without failure, so the 1s come from clamping and not from a failed read.
    SetPlotStreamVersion(kPlotStreamVersion);
    ResetPlotStreamFailure();
    HorizontalAxis axis(source);
    EXPECT_FALSE(PlotStreamFailed());
    EXPECT_EQ(axis.TickSpacing(), 1);
    EXPECT_EQ(axis.LabelInterval(), 1);
  }
}

}  // namespace
}  // namespace npoveq::plot
