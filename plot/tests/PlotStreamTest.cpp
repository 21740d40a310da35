// The plot stream: its primitives byte by byte, the round trip of plots
// with every frame and graph kind (size, fields and drawing), the slots of
// compounds across compaction, bad streams (versions, keywords, truncation,
// limits) and the "FPlot" resource data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "PlotFixture.h"
#include "PlotStreamFormat.h"
#include "PlotTestSupport.h"
#include "StreamBytes.h"
#include "plot/CompoundGraph.h"
#include "plot/ConicGraph.h"
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/ParametricGraph.h"
#include "plot/Plot.h"
#include "plot/PlotStream.h"
#include "plot/PointGraph.h"
#include "plot/SegmentGraph.h"

namespace npoveq::plot {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps a char16_t literal in the shell's string type that the setters take.
shell::UnicodeString U(const char16_t* text) { return shell::UnicodeString(text); }

// Runs one writer against an empty memory stream and returns every byte it wrote, so a primitive's
// output can be compared with a byte vector.
Bytes Written(const std::function<void(toolkit::MemoryStream&)>& write) {
  toolkit::MemoryStream sink;
  write(sink);
  return sink.Bytes();
}

// The bare plot stream, without the four leading and eight trailing bytes that WritePlotResource
// adds.
Bytes WrittenPlot(Plot& plot) {
  toolkit::MemoryStream sink;
  WritePlot(plot, sink);
  return sink.Bytes();
}

// Reads a plot from the bytes into plot and returns whether the read succeeded; the tests below
// check plot afterwards even when it fails.
bool ReadBytes(const Bytes& bytes, std::unique_ptr<Plot>& plot) {
  toolkit::MemoryStream source(bytes.data(), bytes.size());
  return ReadPlot(source, plot);
}

// ---- Primitives -------------------------------------------------------------------------

TEST(PlotStreamPrimitiveTest, NumbersAreLittleEndianAndFlagsSignExtend) {
  // -2 as a short is 0xFFFE, written low byte first.
  EXPECT_EQ(Written([](auto& s) { PlotWriteShort(s, -2); }), (Bytes{0xFE, 0xFF}));
  // A long is written low byte first: 0x01020304 becomes 04 03 02 01.
  EXPECT_EQ(Written([](auto& s) { PlotWriteLong(s, 0x01020304); }), (Bytes{4, 3, 2, 1}));
  // A float is written as a four-byte IEEE single: 1.0 is 0x3F800000, stored as 00 00 80 3F.
  EXPECT_EQ(Written([](auto& s) { PlotWriteFloat(s, 1.0); }), (Bytes{0, 0, 0x80, 0x3F}));
  // A flag keeps the low 16 bits of its field and reads back sign-extended.
  EXPECT_EQ(Written([](auto& s) { PlotWriteId(s, 0x12345); }), (Bytes{0x45, 0x23}));
  // 0xFFFF read as an id gives -1, not 65535.
  Bytes minusOne{0xFF, 0xFF};
  toolkit::MemoryStream source(minusOne.data(), minusOne.size());
  EXPECT_EQ(PlotReadId(source), -1);
  // Beyond the float range a double is stored as the infinity of its sign.
  toolkit::MemoryStream big;
  PlotWriteFloat(big, -1e300);
  big.Seek(0);
  // -1e300 does not fit a float, so it comes back as -INFINITY rather than a finite number.
  EXPECT_EQ(PlotReadFloat(big), -INFINITY);
}

TEST(PlotStreamPrimitiveTest, ValuesWriteTheirNumberOnlyWhenFinite) {
  struct Row {
    PlotValue value;
    Bytes bytes;
  };
  // Each value is six bytes: a short kind, then a float. Kind 1 is finite and carries its number;
  // 2.0 stores 00 00 00 40. Kinds 0, 2 and 3 carry a zero float.
  const Row rows[] = {
      {PlotValue(2.0), {1, 0, 0, 0, 0, 0x40}},
      {OfKind(PlotValue::kMinusInfinity), {0, 0, 0, 0, 0, 0}},
      {OfKind(PlotValue::kPlusInfinity), {2, 0, 0, 0, 0, 0}},
      {OfKind(PlotValue::kUndefined), {3, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.GetKind());
    Bytes bytes = Written([&](auto& s) { PlotWriteValue(s, row.value); });
    EXPECT_EQ(bytes, row.bytes);
    toolkit::MemoryStream source(bytes.data(), bytes.size());
    // Reading the bytes back gives a value equal to the one written, for every kind.
    EXPECT_TRUE(PlotValueEqual(PlotReadValue(source), row.value));
  }
  // A number stored with a kind other than finite is not taken; a kind out
  // of range reads as undefined.
  for (auto [kind, expected] : {std::pair{2, PlotValue::kPlusInfinity}, {9, PlotValue::kUndefined}}) {
    // Kind 2 with 7.0 stored reads as plus infinity with real 0, so the stored number is dropped.
    // Kind 9 reads as undefined, also with real 0.
    Bytes bytes = StreamBytes().Value(kind, 7.0f).bytes;
    toolkit::MemoryStream source(bytes.data(), bytes.size());
    PlotValue value = PlotReadValue(source);
    EXPECT_EQ(value.GetKind(), expected);
    EXPECT_EQ(value.GetReal(), 0.0);
  }
}

TEST(PlotStreamPrimitiveTest, TextsAreWrittenAsUtf16AndMeasured) {
  struct Row {
    const char16_t* text;
    Bytes bytes;
  };
  // A text is the two bytes FF FE, its UTF-16 units low byte first, then a zero unit. The empty
  // text is four bytes, and π (U+03C0) becomes C0 03.
  const Row rows[] = {
      {u"", {0xFF, 0xFE, 0, 0}},
      {u"x", {0xFF, 0xFE, 'x', 0, 0, 0}},
      {u"2\u03C0", {0xFF, 0xFE, '2', 0, 0xC0, 0x03, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::u16string(row.text).size());
    Bytes bytes = Written([&](auto& s) { PlotWriteString(s, U(row.text)); });
    EXPECT_EQ(bytes, row.bytes);
    // PlotStringSize must predict the written length exactly; the stream size computed for a whole
    // plot relies on it.
    EXPECT_EQ(PlotStringSize(U(row.text)), static_cast<std::int32_t>(bytes.size()));
    toolkit::MemoryStream source(bytes.data(), bytes.size());
    // The failure flag is kept apart from the stream, so it is cleared before each read and
    // checked after it.
    ResetPlotStreamFailure();
    EXPECT_EQ(Utf16(PlotReadString(source)), std::u16string(row.text));
    EXPECT_FALSE(PlotStreamFailed());
  }
}

TEST(PlotStreamPrimitiveTest, LegacyTextsReadThroughTheCodePageWithSevenFixedBytes) {
  struct Row {
    Bytes bytes;
    std::u16string text;
    std::size_t used;  // bytes the reader takes
  };
  // Legacy texts have no FF FE mark and end at a zero byte. The first row stops after three bytes
  // and leaves 'z' unread. The second row lists the bytes that map to fixed characters instead of
  // going through the code page.
  const Row rows[] = {
      {{'a', 'b', 0, 'z'}, u"ab", 3},
      {{0x97, 0xB8, 0xF0, 0xCD, 0xCE, 0xC4, 0x9A, 0}, u"\u03C0\u03C0\u212F\u212F\u03B8\u221E\u00B1", 8},
      // Windows-1252 for the rest: 0x80 is the euro sign, 0xE9 é.
      {{0x80, 0xE9, 0}, u"\u20AC\u00E9", 3},
      // A first byte 0xFF not followed by 0xFE is a legacy character.
      {{0xFF, 'a', 0}, u"\u00FFa", 3},
      {{0xFF, 0}, u"\u00FF", 2},
      {{0}, u"", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes.size());
    toolkit::MemoryStream source(row.bytes.data(), row.bytes.size());
    ResetPlotStreamFailure();
    EXPECT_EQ(Utf16(PlotReadString(source)), row.text);
    // The reader stops just after the terminating zero, and that zero is included in what it
    // takes.
    EXPECT_EQ(source.Position(), row.used);
    EXPECT_FALSE(PlotStreamFailed());
  }
}

TEST(PlotStreamPrimitiveTest, TextsBeyondTheirLimitsFailAndKeepWhatFits) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::size_t kept;
    bool fails;
  };
  // 1023 characters and the zero make 1024 bytes, the most a legacy text may use.
  Bytes legacyAtLimit(1023, 'a');
  legacyAtLimit.push_back(0);
  // 1024 characters leave no room for the zero in 1024 bytes. The reader keeps the first 1023 and
  // fails.
  Bytes legacyOver(1024, 'a');
  legacyOver.push_back(0);
  StreamBytes utf16AtLimit;
  // The mark, 1022 units and the zero unit make 2 + 2044 + 2 = 2048 bytes, the most a UTF-16 text
  // may use.
  utf16AtLimit.Text(std::u16string(1022, u'b'));
  StreamBytes utf16Over;
  utf16Over.Text(std::u16string(1023, u'b'));
  // A text cut short keeps the characters read before its end and fails. An empty input gives an
  // empty text and fails too.
  const Row rows[] = {
      {"legacy, 1023 characters and the zero", legacyAtLimit, 1023, false},
      {"legacy, no zero in 1024 bytes", legacyOver, 1023, true},
      {"utf-16, 1022 characters", utf16AtLimit.bytes, 1022, false},
      {"utf-16, 1023 characters", utf16Over.bytes, 1022, true},
      {"utf-16 without its end", {0xFF, 0xFE, 'a', 0, 'b'}, 1, true},
      {"legacy without its end", {'a', 'b'}, 2, true},
      {"nothing at all", {}, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    toolkit::MemoryStream source(row.bytes.data(), row.bytes.size());
    ResetPlotStreamFailure();
    shell::UnicodeString text = PlotReadString(source);
    EXPECT_EQ(static_cast<std::size_t>(text.Length()), row.kept);
    EXPECT_EQ(PlotStreamFailed(), row.fails);
    // However a read fails, the stream position never passes the end of the data.
    EXPECT_LE(source.Position(), row.bytes.size());
  }
}

TEST(PlotStreamPrimitiveTest, WritersCutTextsAtTheLimit) {
  // 1500 units, well beyond what a stream text may hold.
  shell::UnicodeString longText = ToUnicodeString(std::u16string(1500, u'c'));
  Bytes bytes = Written([&](auto& s) { PlotWriteString(s, longText); });
  // The writer keeps 1022 units: 1022 * 2 + 4 = 2048 bytes, with the mark and the zero unit.
  EXPECT_EQ(bytes.size(), 1022u * 2 + 4);
  EXPECT_EQ(PlotStringSize(longText), 1022 * 2 + 4);
  toolkit::MemoryStream source(bytes.data(), bytes.size());
  ResetPlotStreamFailure();
  EXPECT_EQ(PlotReadString(source).Length(), 1022);
  // The cut text is well formed, so reading it does not fail.
  EXPECT_FALSE(PlotStreamFailed());
}

TEST(PlotStreamPrimitiveTest, ShortReadsGiveZeroAndFail) {
  Bytes one{0x7F};
  toolkit::MemoryStream source(one.data(), one.size());
  ResetPlotStreamFailure();
  // A long read from one byte gives that byte in its lowest position, 0x7F, and flags the failure.
  EXPECT_EQ(PlotReadLong(source), 0x7F);
  EXPECT_TRUE(PlotStreamFailed());
  ResetPlotStreamFailure();
  // With nothing left, the short read gives 0 and fails again after the reset.
  EXPECT_EQ(PlotReadShort(source), 0);
  EXPECT_TRUE(PlotStreamFailed());
}

// ---- Plots --------------------------------------------------------------------------------

class PlotStreamTest : public PlotFixture {
 public:
  // Bounds away from those of a new frame, which the empty-plot test shows are 0, 0, 225, 225. A
  // round trip that drops them would therefore show.
  static constexpr toolkit::Rect kBounds{10, 10, 300, 240};

  void TearDown() override {
    // Record and the version tests change the stream version, which is not per stream, so it is
    // restored after every test.
    SetPlotStreamVersion(kPlotStreamVersion);
    PlotFixture::TearDown();
  }

  /// A plot with that frame and an empty list, bound together.
  static std::unique_ptr<Plot> NewPlot(std::unique_ptr<PlotFrame> frame) {
    auto plot = std::make_unique<Plot>();
    plot->SetGraphList(std::make_unique<GraphList>());
    plot->GetGraphList()->SetFrame(frame.get());
    const FrameKind kind = frame->Kind();
    plot->GetGraphList()->SetKind(kind == FrameKind::Polar        ? GraphList::kPolarKind
                                  : kind == FrameKind::NumberLine ? GraphList::kNumberLineKind
                                                                  : GraphList::kCartesianKind);
    plot->SetFrame(std::move(frame));
    return plot;
  }

  /// Adds a shown graph of that colour; returns it.
  template <typename Kind>
  static Kind* Add(Plot& plot, std::unique_ptr<Kind> graph, std::int16_t colour = 1) {
    Kind* raw = graph.get();
    raw->SetShown(1);
    raw->SetColour(colour);
    // GraphList::Add takes a unique_ptr of the base type by reference, so the concrete pointer is
    // converted first.
    std::unique_ptr<PlotItem> item = std::move(graph);
    EXPECT_TRUE(plot.GetGraphList()->Add(item));
    return raw;
  }

  // The type code decides what the point is: plane, polar, curve point, label or number line
  // point.
  static std::unique_ptr<PointGraph> Point(std::int16_t type, const char16_t* x, const char16_t* y) {
    auto point = std::make_unique<PointGraph>(type);
    point->SetXText(U(x));
    point->SetYText(U(y));
    return point;
  }

  static void SetEnd(PointGraph& end, const char16_t* x, const char16_t* y) {
    end.SetXText(U(x));
    end.SetYText(U(y));
  }

  // Refreshes every occupied slot in slot order, which fills evaluation texts and binds compounds
  // to their members.
  static void RefreshAll(Plot& plot) {
    for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
      if (PlotItem* graph = plot.GetGraphList()->GetGraph(slot)) graph->Refresh();
    }
  }

  /// Axes and placement away from their defaults.
  static void Customise(AxisFrame& frame) {
    frame.Layout(kBounds);
    frame.SetTitle(U(u"Title \u03C0"));
    frame.SetFontSize(12);
    HorizontalAxis& axis = frame.Horizontal();
    axis.SetTickSpacing(25);
    axis.SetLabelInterval(2);
    axis.SetStepText(U(u"0.5"));
    axis.SetPenSize(2, 1);
    axis.SetShowTicks(1);
    axis.SetShowNumbers(1);
    axis.SetArrowAtLowEnd(0);
    frame.SetCentred(1);
    frame.SetXMinimumText(U(u"-4"));
    frame.SetXCentreText(U(u"1"));
    frame.SetXCaption(U(u"time"), 1);
    if (auto* plane = dynamic_cast<PlaneFrame*>(&frame)) {
      plane->Vertical().SetStepText(U(u"1"));
      plane->Vertical().SetTickSpacing(20);
      plane->Vertical().SetArrowAtHighEnd(0);
      plane->SetGridStyle(0);
      plane->SetReserved(9);
      plane->SetYMinimumText(U(u"-3"));
      plane->SetYCentreText(U(u"0.5"));
      plane->SetYCaption(U(u"height"), 0);
    }
  }

  /// A cartesian plot with one graph of every kind a plane shows.
  static std::unique_ptr<Plot> CartesianPlot() {
    // Fourteen graphs, one of each kind a plane shows. That count is checked by the round trip and
    // by the truncation sweep.
    auto frame = std::make_unique<CartesianFrame>();
    Customise(*frame);
    auto plot = NewPlot(std::move(frame));

    auto function = std::make_unique<FunctionGraph>();
    function->SetDisplayText(U(u"x^2/4-2"));
    function->SetLowerBoundText(U(u"-3"));
    function->SetRelation(kRelationLeq);
    function->SetPattern(2);
    // Kept so the compound below can name its slot.
    FunctionGraph* below = Add(*plot, std::move(function), 3);

    auto sideways = std::make_unique<XFunctionGraph>();
    sideways->SetDisplayText(U(u"y^2/2"));
    sideways->SetUpperBoundText(U(u"2"));
    sideways->SetRelation(kRelationGt);
    sideways->SetDashCode(6);
    XFunctionGraph* right = Add(*plot, std::move(sideways), 2);

    auto parametric = std::make_unique<ParametricGraph>();
    parametric->SetFDisplayText(U(u"cos(t)"));
    parametric->SetGDisplayText(U(u"sin(t)"));
    parametric->SetTStartText(U(u"0"));
    parametric->SetTEndText(U(u"3"));
    parametric->SetMirrorFlag(0);
    // Sampling mode 2 and resolution 4 differ from the defaults of 1.
    parametric->SetSamplingMode(2);
    parametric->SetResolution(4);
    Add(*plot, std::move(parametric), 4);

    auto point = Point(kPointGraphType, u"1", u"2");
    point->SetLabelText(U(u"P"));
    point->SetLabelMode(PointGraph::kTextLabel);
    point->SetLabelAngle(45);
    point->SetStyle(PointGraph::kEmptyCircle);
    point->SetDirection(0.5);
    Add(*plot, std::move(point), 5);

    auto parabola = std::make_unique<ParabolaGraph>();
    parabola->SetAText(U(u"0.5"));
    parabola->SetAlongText(U(u"-1"));
    parabola->SetForm(ParabolaGraph::kOpensUpwardAt);
    Add(*plot, std::move(parabola), 3);

    auto circle = std::make_unique<CircleGraph>();
    circle->SetAText(U(u"2"));
    circle->SetBText(U(u"2"));
    Add(*plot, std::move(circle), 2);

    auto ellipse = std::make_unique<EllipseGraph>();
    ellipse->SetAText(U(u"3"));
    ellipse->SetBText(U(u"1"));
    ellipse->SetHText(U(u"1"));
    ellipse->SetTranslatedFlag(1);
    Add(*plot, std::move(ellipse), 4);

    auto hyperbola = std::make_unique<HyperbolaGraph>();
    hyperbola->SetBText(U(u"2"));
    hyperbola->SetForm(HyperbolaGraph::kOpensUpward);
    Add(*plot, std::move(hyperbola), 5);

    auto segment =
        std::make_unique<SegmentGraph>(kSegmentGraphType, PointGraph::kPlaneKind, PointGraph::kFilledCircle);
    SetEnd(segment->First(), u"-2", u"-2");
    SetEnd(segment->Second(), u"2", u"-1");
    Add(*plot, std::move(segment), 3);

    auto compound = std::make_unique<CompoundGraph>();
    // Compounds store slots, not pointers, so their members are looked up with IndexOf.
    const std::int16_t members[] = {plot->GetGraphList()->IndexOf(below),
                                    plot->GetGraphList()->IndexOf(right)};
    compound->SetMemberSlots(members);
    Add(*plot, std::move(compound));

    // A polar point in a cartesian plot. It is written under the plain point keyword and read back
    // with the point type.
    auto polarPoint = Point(kPolarPointType, u"2", u"0.5");
    Add(*plot, std::move(polarPoint), 2);

    auto curve = std::make_unique<CurveGraph>();
    // Points inside a curve carry the curve graph type, and the copy's points must carry it too.
    curve->AddPoint(Point(kCurveGraphType, u"-1", u"1"));
    curve->AddPoint(Point(kCurveGraphType, u"2", u"3"));
    curve->SetAText(U(u"2"));
    Add(*plot, std::move(curve), 4);

    auto normal = std::make_unique<NormalCurveGraph>();
    normal->SetShadeFromText(U(u"-1"));
    normal->SetShadeToText(U(u"1"));
    normal->SetFlag(1);
    Add(*plot, std::move(normal), 2);

    auto label = Point(kLabelType, u"-3", u"3");
    label->SetLabelText(U(u"Label"));
    label->SetLabelMode(PointGraph::kTextLabel);
    label->SetStyle(PointGraph::kNoSymbol);
    Add(*plot, std::move(label));

    // Refreshed only once every graph is in the list, so the compound finds both its members.
    RefreshAll(*plot);
    return plot;
  }

  // Two graphs: a polar curve from 0 to π and a plane point.
  static std::unique_ptr<Plot> PolarPlot() {
    auto frame = std::make_unique<PolarFrame>();
    Customise(*frame);
    auto plot = NewPlot(std::move(frame));
    auto polar = std::make_unique<PolarGraph>();
    polar->SetDisplayText(U(u"1+cos(\u03B8)"));
    polar->SetThetaEndText(U(u"\u03C0"));
    Add(*plot, std::move(polar), 3);
    Add(*plot, Point(kPointGraphType, u"1", u"1"), 2);
    RefreshAll(*plot);
    return plot;
  }

  // Four graphs: one point and three segments, a segment, a ray and a line. The y texts are empty.
  static std::unique_ptr<Plot> NumberLinePlot() {
    auto frame = std::make_unique<NumberLineFrame>();
    Customise(*frame);
    auto plot = NewPlot(std::move(frame));
    Add(*plot, Point(kNumberLinePointType, u"1", u""), 3);
    struct End {
      std::int16_t type;
      const char16_t* from;
      const char16_t* to;
    };
    // The ray and the line reach infinity through their end texts, "∞" and "-∞".
    for (End end : {End{kNumberLineSegmentType, u"-2", u"0"}, End{kNumberLineRayType, u"1", u"\u221E"},
                    End{kNumberLineLineType, u"-\u221E", u"\u221E"}}) {
      auto segment =
          std::make_unique<SegmentGraph>(end.type, PointGraph::kNumberLineKind, PointGraph::kBracket);
      SetEnd(segment->First(), end.from, u"");
      SetEnd(segment->Second(), end.to, u"");
      Add(*plot, std::move(segment), 2);
    }
    RefreshAll(*plot);
    return plot;
  }

  /// The window's pixels with the plot drawn; drawn twice, so that the
  /// first drawing of a function graph (which samples another rectangle
  /// when it was read) is behind it.
  std::vector<std::uint32_t> DrawnPixels(Plot& plot, const std::string& name) {
    PlotFrame& frame = *plot.GetFrame();
    // Binds the frame to the fixture's canvas and lays it out at its own bounds, so the original
    // and the copy draw in the same rectangle.
    frame.SetWidget(canvas);
    frame.Layout(frame.Bounds());
    plot.Draw();
    // Only the second drawing is kept.
    Clear();
    plot.Draw();
    Snapshot(name);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels.push_back(Pixel(x, y));
    }
    // Cleared again so the next call starts from a white window.
    Clear();
    return pixels;
  }
};

// Compares every axis field, the evaluated step as well as its text.
void ExpectSameAxis(const PlotAxis& a, const PlotAxis& b) {
  EXPECT_EQ(a.TickSpacing(), b.TickSpacing());
  EXPECT_EQ(a.LabelInterval(), b.LabelInterval());
  EXPECT_EQ(Utf16(a.StepText()), Utf16(b.StepText()));
  EXPECT_EQ(Utf16(a.StepEvalText()), Utf16(b.StepEvalText()));
  EXPECT_EQ(a.Step(), b.Step());
  EXPECT_EQ(Utf16(a.Name()), Utf16(b.Name()));
  EXPECT_EQ(a.PenWidth(), b.PenWidth());
  EXPECT_EQ(a.PenHeight(), b.PenHeight());
  EXPECT_EQ(a.ShowsTicks(), b.ShowsTicks());
  EXPECT_EQ(a.ShowsNumbers(), b.ShowsNumbers());
  EXPECT_EQ(a.ArrowAtLowEnd(), b.ArrowAtLowEnd());
  EXPECT_EQ(a.ArrowAtHighEnd(), b.ArrowAtHighEnd());
}

// Kinds must match before the casts below. An ASSERT in this helper returns only from the helper,
// so the caller goes on checking its other fields.
void ExpectSameFrame(const PlotFrame& a, const PlotFrame& b) {
  ASSERT_EQ(a.Kind(), b.Kind());
  EXPECT_EQ(a.Bounds().left, b.Bounds().left);
  EXPECT_EQ(a.Bounds().top, b.Bounds().top);
  EXPECT_EQ(a.Bounds().width, b.Bounds().width);
  EXPECT_EQ(a.Bounds().height, b.Bounds().height);
  EXPECT_EQ(Utf16(a.Title()), Utf16(b.Title()));
  EXPECT_EQ(a.FontSize(), b.FontSize());
  EXPECT_EQ(a.IsHidden(), b.IsHidden());
  const auto* axisA = dynamic_cast<const AxisFrame*>(&a);
  const auto* axisB = dynamic_cast<const AxisFrame*>(&b);
  // Only AxisFrames have a horizontal axis and x fields.
  if (axisA == nullptr) return;
  ASSERT_NE(axisB, nullptr);
  ExpectSameAxis(axisA->Horizontal(), axisB->Horizontal());
  EXPECT_EQ(axisA->IsCentred(), axisB->IsCentred());
  EXPECT_EQ(Utf16(axisA->XMinimumText()), Utf16(axisB->XMinimumText()));
  EXPECT_EQ(axisA->XMinimum(), axisB->XMinimum());
  EXPECT_EQ(Utf16(axisA->XCentreText()), Utf16(axisB->XCentreText()));
  EXPECT_EQ(axisA->XCentre(), axisB->XCentre());
  EXPECT_EQ(Utf16(axisA->XCaption()), Utf16(axisB->XCaption()));
  EXPECT_EQ(axisA->XCaptionHorizontal(), axisB->XCaptionHorizontal());
  const auto* planeA = dynamic_cast<const PlaneFrame*>(&a);
  const auto* planeB = dynamic_cast<const PlaneFrame*>(&b);
  // Only PlaneFrames have the vertical axis, the grid and the y fields.
  if (planeA == nullptr) return;
  ASSERT_NE(planeB, nullptr);
  ExpectSameAxis(planeA->Vertical(), planeB->Vertical());
  EXPECT_EQ(planeA->GridStyle(), planeB->GridStyle());
  EXPECT_EQ(planeA->Reserved(), planeB->Reserved());
  EXPECT_EQ(Utf16(planeA->YMinimumText()), Utf16(planeB->YMinimumText()));
  EXPECT_EQ(planeA->YMinimum(), planeB->YMinimum());
  EXPECT_EQ(Utf16(planeA->YCentreText()), Utf16(planeB->YCentreText()));
  EXPECT_EQ(planeA->YCentre(), planeB->YCentre());
  EXPECT_EQ(Utf16(planeA->YCaption()), Utf16(planeB->YCaption()));
  EXPECT_EQ(planeA->YCaptionHorizontal(), planeB->YCaptionHorizontal());
}

void ExpectSameValue(const PlotValue& a, const PlotValue& b) {
  EXPECT_EQ(a.GetKind(), b.GetKind());
  // The stream keeps single precision, so reals are compared as floats. A double such as 0.1 would
  // not come back exactly.
  EXPECT_EQ(static_cast<float>(a.GetReal()), static_cast<float>(b.GetReal()));
}

// Declared ahead because ExpectSameItem calls itself for the points of a curve and the ends of a
// segment.
void ExpectSameItem(const PlotItem& a, const PlotItem& b);

void ExpectSamePoint(const PointGraph& a, const PointGraph& b) {
  EXPECT_EQ(a.Kind(), b.Kind());
  EXPECT_EQ(Utf16(a.XText()), Utf16(b.XText()));
  EXPECT_EQ(Utf16(a.XEvalText()), Utf16(b.XEvalText()));
  EXPECT_EQ(Utf16(a.YText()), Utf16(b.YText()));
  EXPECT_EQ(Utf16(a.YEvalText()), Utf16(b.YEvalText()));
  EXPECT_EQ(Utf16(a.LabelText()), Utf16(b.LabelText()));
  EXPECT_EQ(a.LabelAngle(), b.LabelAngle());
  EXPECT_EQ(static_cast<float>(a.Direction()), static_cast<float>(b.Direction()));
  EXPECT_EQ(a.Style(), b.Style());
  EXPECT_EQ(a.LabelMode(), b.LabelMode());
  EXPECT_EQ(a.IsPolar(), b.IsPolar());
}

void ExpectSameItem(const PlotItem& a, const PlotItem& b) {
  // Type 17 reads back as a plane point.
  EXPECT_EQ(a.Type() == kPolarPointType ? std::int16_t{kPointGraphType} : a.Type(), b.Type());
  EXPECT_EQ(a.ShownFlag(), b.ShownFlag());
  EXPECT_EQ(a.ColourCode(), b.ColourCode());
  EXPECT_EQ(a.DashCode(), b.DashCode());
  EXPECT_EQ(a.PatternCode(), b.PatternCode());
  // Every graph read from a stream must be fresh, whatever the original was.
  EXPECT_TRUE(b.IsFresh()) << "a graph read from a stream is fresh";
  // Each block compares the fields of one kind, and a graph may pass several blocks. The reference
  // casts on b throw std::bad_cast when the copy is of a different kind.
  if (const auto* graphA = dynamic_cast<const Graph*>(&a)) {
    const auto& graphB = dynamic_cast<const Graph&>(b);
    EXPECT_EQ(graphA->SamplingMode(), graphB.SamplingMode());
    EXPECT_EQ(graphA->Resolution(), graphB.Resolution());
    EXPECT_EQ(graphA->Relation(), graphB.Relation());
  }
  if (const auto* oneA = dynamic_cast<const OneVariableGraph*>(&a)) {
    const auto& oneB = dynamic_cast<const OneVariableGraph&>(b);
    EXPECT_EQ(Utf16(oneA->DisplayText()), Utf16(oneB.DisplayText()));
    EXPECT_EQ(Utf16(oneA->EvalText()), Utf16(oneB.EvalText()));
    EXPECT_EQ(Utf16(oneA->LowerBoundText()), Utf16(oneB.LowerBoundText()));
    EXPECT_EQ(Utf16(oneA->UpperBoundText()), Utf16(oneB.UpperBoundText()));
    ExpectSameValue(oneA->LowerBound(), oneB.LowerBound());
    ExpectSameValue(oneA->UpperBound(), oneB.UpperBound());
  }
  if (const auto* curveA = dynamic_cast<const CurveGraph*>(&a)) {
    const auto& curveB = dynamic_cast<const CurveGraph&>(b);
    // ASSERT before the loop so the copy's Point(i) is never asked for past its count.
    ASSERT_EQ(curveA->PointCount(), curveB.PointCount());
    for (std::int32_t i = 0; i < curveA->PointCount(); ++i) {
      ExpectSameItem(*curveA->Point(i), *curveB.Point(i));
      EXPECT_EQ(curveB.Point(i)->Type(), kCurveGraphType);
    }
    EXPECT_EQ(curveA->CurveKind(), curveB.CurveKind());
    EXPECT_EQ(Utf16(curveA->AText()), Utf16(curveB.AText()));
    EXPECT_EQ(Utf16(curveA->BText()), Utf16(curveB.BText()));
    EXPECT_EQ(Utf16(curveA->CText()), Utf16(curveB.CText()));
    EXPECT_EQ(curveA->A(), curveB.A());
  }
  if (const auto* normalA = dynamic_cast<const NormalCurveGraph*>(&a)) {
    const auto& normalB = dynamic_cast<const NormalCurveGraph&>(b);
    EXPECT_EQ(Utf16(normalA->MeanText()), Utf16(normalB.MeanText()));
    EXPECT_EQ(Utf16(normalA->DeviationText()), Utf16(normalB.DeviationText()));
    EXPECT_EQ(normalA->Flag(), normalB.Flag());
    EXPECT_EQ(Utf16(normalA->ShadeFromText()), Utf16(normalB.ShadeFromText()));
    EXPECT_EQ(Utf16(normalA->ShadeToText()), Utf16(normalB.ShadeToText()));
    ExpectSameValue(normalA->ShadeFrom(), normalB.ShadeFrom());
  }
  if (const auto* polarA = dynamic_cast<const PolarGraph*>(&a)) {
    const auto& polarB = dynamic_cast<const PolarGraph&>(b);
    EXPECT_EQ(Utf16(polarA->DisplayText()), Utf16(polarB.DisplayText()));
    EXPECT_EQ(Utf16(polarA->EvalText()), Utf16(polarB.EvalText()));
    EXPECT_EQ(Utf16(polarA->ThetaStartText()), Utf16(polarB.ThetaStartText()));
    EXPECT_EQ(Utf16(polarA->ThetaEndText()), Utf16(polarB.ThetaEndText()));
    EXPECT_EQ(static_cast<float>(polarA->ThetaStart()), static_cast<float>(polarB.ThetaStart()));
    EXPECT_EQ(static_cast<float>(polarA->ThetaEnd()), static_cast<float>(polarB.ThetaEnd()));
  }
  if (const auto* paramA = dynamic_cast<const ParametricGraph*>(&a)) {
    const auto& paramB = dynamic_cast<const ParametricGraph&>(b);
    EXPECT_EQ(Utf16(paramA->FDisplayText()), Utf16(paramB.FDisplayText()));
    EXPECT_EQ(Utf16(paramA->GDisplayText()), Utf16(paramB.GDisplayText()));
    EXPECT_EQ(Utf16(paramA->FEvalText()), Utf16(paramB.FEvalText()));
    EXPECT_EQ(Utf16(paramA->GEvalText()), Utf16(paramB.GEvalText()));
    EXPECT_EQ(Utf16(paramA->TStartText()), Utf16(paramB.TStartText()));
    EXPECT_EQ(Utf16(paramA->TEndText()), Utf16(paramB.TEndText()));
    EXPECT_EQ(static_cast<float>(paramA->CentreH()), static_cast<float>(paramB.CentreH()));
    EXPECT_EQ(static_cast<float>(paramA->CentreK()), static_cast<float>(paramB.CentreK()));
    EXPECT_EQ(paramA->MirrorFlag(), paramB.MirrorFlag());
    EXPECT_EQ(static_cast<float>(paramA->TStart()), static_cast<float>(paramB.TStart()));
    EXPECT_EQ(static_cast<float>(paramA->TEnd()), static_cast<float>(paramB.TEnd()));
  }
  if (const auto* parabolaA = dynamic_cast<const ParabolaGraph*>(&a)) {
    const auto& parabolaB = dynamic_cast<const ParabolaGraph&>(b);
    EXPECT_EQ(Utf16(parabolaA->AText()), Utf16(parabolaB.AText()));
    EXPECT_EQ(Utf16(parabolaA->AlongText()), Utf16(parabolaB.AlongText()));
    EXPECT_EQ(Utf16(parabolaA->AcrossText()), Utf16(parabolaB.AcrossText()));
    EXPECT_EQ(parabolaA->Form(), parabolaB.Form());
    EXPECT_EQ(parabolaA->A(), parabolaB.A());
  }
  if (const auto* ellipseA = dynamic_cast<const EllipseGraph*>(&a)) {
    const auto& ellipseB = dynamic_cast<const EllipseGraph&>(b);
    EXPECT_EQ(Utf16(ellipseA->AText()), Utf16(ellipseB.AText()));
    EXPECT_EQ(Utf16(ellipseA->BText()), Utf16(ellipseB.BText()));
    EXPECT_EQ(Utf16(ellipseA->HText()), Utf16(ellipseB.HText()));
    EXPECT_EQ(Utf16(ellipseA->KText()), Utf16(ellipseB.KText()));
    EXPECT_EQ(ellipseA->TranslatedFlag(), ellipseB.TranslatedFlag());
  }
  if (const auto* hyperbolaA = dynamic_cast<const HyperbolaGraph*>(&a)) {
    const auto& hyperbolaB = dynamic_cast<const HyperbolaGraph&>(b);
    EXPECT_EQ(Utf16(hyperbolaA->AText()), Utf16(hyperbolaB.AText()));
    EXPECT_EQ(Utf16(hyperbolaA->BText()), Utf16(hyperbolaB.BText()));
    EXPECT_EQ(Utf16(hyperbolaA->HText()), Utf16(hyperbolaB.HText()));
    EXPECT_EQ(Utf16(hyperbolaA->KText()), Utf16(hyperbolaB.KText()));
    EXPECT_EQ(hyperbolaA->Form(), hyperbolaB.Form());
    EXPECT_EQ(hyperbolaA->A(), hyperbolaB.A());
    EXPECT_EQ(hyperbolaA->B(), hyperbolaB.B());
  }
  if (const auto* pointA = dynamic_cast<const PointGraph*>(&a)) {
    ExpectSamePoint(*pointA, dynamic_cast<const PointGraph&>(b));
  }
  if (const auto* segmentA = dynamic_cast<const SegmentGraph*>(&a)) {
    const auto& segmentB = dynamic_cast<const SegmentGraph&>(b);
    // Segment ends are compared like items, and the copy's ends carry type 0.
    ExpectSameItem(segmentA->First(), segmentB.First());
    ExpectSameItem(segmentA->Second(), segmentB.Second());
    EXPECT_EQ(segmentB.First().Type(), 0);
    EXPECT_EQ(segmentB.Second().Type(), 0);
  }
  if (const auto* compoundA = dynamic_cast<const CompoundGraph*>(&a)) {
    const auto& compoundB = dynamic_cast<const CompoundGraph&>(b);
    ASSERT_EQ(compoundA->MemberCount(), compoundB.MemberCount());
    // The copy must bind each stored slot to the graph in that slot of its own list.
    EXPECT_TRUE(compoundB.IsBound());
    for (std::int32_t i = 0; i < compoundA->MemberCount(); ++i) {
      EXPECT_EQ(compoundA->MemberSlot(i), compoundB.MemberSlot(i));
      ASSERT_NE(compoundB.Member(i), nullptr);
      // The member's position in the owner list equals the slot stored for it.
      EXPECT_EQ(compoundB.Owner()->IndexOf(compoundB.Member(i)), compoundB.MemberSlot(i));
    }
  }
}

// A case's name, the factory that builds its plot, and how many graphs that plot holds.
struct RoundTripCase {
  const char* name;
  std::unique_ptr<Plot> (*make)();
  std::int32_t graphs;
};

class PlotRoundTripTest : public PlotStreamTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PlotRoundTripTest, SizeFieldsAndPicturesSurviveTheStream) {
  std::unique_ptr<Plot> original = GetParam().make();
  // The predicted size must equal the number of bytes actually written.
  const std::int32_t size = GetPlotStreamSize(*original);
  Bytes bytes = WrittenPlot(*original);
  EXPECT_EQ(size, static_cast<std::int32_t>(bytes.size()));
  KeepStreamSeed(std::string("round-trip-") + GetParam().name, bytes);

  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  ExpectSameFrame(*original->GetFrame(), *copy->GetFrame());
  EXPECT_EQ(original->GetGraphList()->Kind(), copy->GetGraphList()->Kind());
  std::int32_t graphs = 0;
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    PlotItem* a = original->GetGraphList()->GetGraph(slot);
    PlotItem* b = copy->GetGraphList()->GetGraph(slot);
    // The same slots are occupied; the plots are built without gaps, so the read keeps each
    // graph's slot.
    ASSERT_EQ(a == nullptr, b == nullptr) << "slot " << slot;
    if (a == nullptr) continue;
    SCOPED_TRACE(testing::Message() << "slot " << slot << ", type " << a->Type());
    ++graphs;
    // Every graph read is bound to the copy's frame.
    EXPECT_EQ(b->Frame(), copy->GetFrame());
    ExpectSameItem(*a, *b);
  }
  EXPECT_EQ(graphs, GetParam().graphs);
  // The copy writes the same bytes again.
  EXPECT_EQ(WrittenPlot(*copy), bytes);

  std::vector<std::uint32_t> drawn =
      DrawnPixels(*original, std::string("stream-original-") + GetParam().name);
  std::vector<std::uint32_t> copied = DrawnPixels(*copy, std::string("stream-copy-") + GetParam().name);
  // At least 501 pixels are not white, so the comparison below is not between two blank pictures.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), kWhite) < static_cast<long>(drawn.size()) - 500, true)
      << "the plot draws something";
  // The copy must draw the same picture pixel for pixel.
  EXPECT_TRUE(drawn == copied) << "the copy draws differently";
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(EveryFrameKind, PlotRoundTripTest,
                         ::testing::Values(RoundTripCase{"cartesian", &PlotStreamTest::CartesianPlot, 14},
                                           RoundTripCase{"polar", &PlotStreamTest::PolarPlot, 2},
                                           RoundTripCase{"numberline", &PlotStreamTest::NumberLinePlot, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Edge cases of whole plots ------------------------------------------------------------

/// The number of graphs in a plot's list.
int GraphCount(const Plot& plot) {
  // Counts the occupied slots among all kSlotCount.
  int count = 0;
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot)
    count += plot.GetGraphList()->GetGraph(slot) != nullptr;
  return count;
}

/// The bytes of one graph's record.
Bytes Record(PlotItem& graph) {
  // Sets the current version first, since a record is written for the version in force.
  SetPlotStreamVersion(kPlotStreamVersion);
  return Written([&](auto& s) { graph.Write(s); });
}

/// Appends bytes.
StreamBytes& operator<<(StreamBytes& out, const Bytes& bytes) {
  // Splices raw bytes into a StreamBytes, so a graph record can follow the keyword written with
  // Text.
  out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
  return out;
}

/// The position of a UTF-16 text's units in the bytes; npos when absent.
std::size_t Find(const Bytes& bytes, std::u16string_view text) {
  // Builds the text's UTF-16 units low byte first, without mark or zero, and finds their first
  // occurrence.
  Bytes needle;
  for (char16_t unit : text) {
    needle.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    needle.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin());
}

TEST_F(PlotStreamTest, APlotWithoutGraphsIsVersionKindFrameAndEnd) {
  auto plot = NewPlot(std::make_unique<CartesianFrame>());
  // The record of a new cartesian frame, field by field.
  StreamBytes expected;
  // The leading long 6, then the frame kind text.
  expected.Long(6).Text(u"cartesian");
  // Four shorts 0, 0, 225 and 225, an empty text, the byte 10 and the id 0.
  expected.Short(0).Short(0).Short(225).Short(225).Text(u"").Byte(10).Id(0);
  // Writes one axis record with the given name, used for x and then for y.
  auto axis = [&](std::u16string_view name) {
    expected.Short(20)
        .Short(1)
        .Text(u"1")
        .Float(1)
        .Text(name)
        .Short(1)
        .Short(1)
        .Id(1)
        .Id(1)
        .Text(u"1")
        .Id(1)
        .Id(1);
  };
  axis(u"x");
  // Between the two axes: an id, the x minimum "-5" with its value, the x centre "0" with its
  // value, an empty caption and an id.
  expected.Id(1).Text(u"-5").Float(-5).Text(u"0").Float(0).Text(u"").Id(1);
  axis(u"y");
  expected.Short(2).Byte(4).Text(u"-5").Float(-5).Text(u"0").Float(0).Text(u"").Id(0);
  // No graph keywords appear; ".END" follows the frame directly.
  expected.Text(u".END");

  Bytes bytes = WrittenPlot(*plot);
  EXPECT_EQ(bytes, expected.bytes);
  // The prediction holds for a plot without graphs as well.
  EXPECT_EQ(GetPlotStreamSize(*plot), static_cast<std::int32_t>(bytes.size()));
  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  ExpectSameFrame(*plot->GetFrame(), *copy->GetFrame());
  EXPECT_EQ(GraphCount(*copy), 0);
}

TEST_F(PlotStreamTest, FiveCompoundsAreMeasuredAsWritten) {
  auto plot = NewPlot(std::make_unique<CartesianFrame>());
  auto a = std::make_unique<FunctionGraph>();
  a->SetDisplayText(U(u"x"));
  a->SetRelation(kRelationLt);
  Add(*plot, std::move(a));
  auto b = std::make_unique<FunctionGraph>();
  b->SetDisplayText(U(u"-x"));
  b->SetRelation(kRelationGt);
  Add(*plot, std::move(b));
  for (int i = 0; i < 5; ++i) {
    auto compound = std::make_unique<CompoundGraph>();
    const std::int16_t members[] = {0, 1};
    // One member for even i and two for odd i: 1, 2, 1, 2, 1.
    compound->SetMemberSlots(std::span(members, static_cast<std::size_t>(1 + i % 2)));
    Add(*plot, std::move(compound));
  }
  RefreshAll(*plot);
  const std::int32_t size = GetPlotStreamSize(*plot);
  Bytes bytes = WrittenPlot(*plot);
  EXPECT_EQ(size, static_cast<std::int32_t>(bytes.size()));
  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  // 7 = two function graphs + five compounds.
  EXPECT_EQ(GraphCount(*copy), 7);
}

TEST_F(PlotStreamTest, WritingCompactsTheListAndCompoundsStoreTheNewSlots) {
  auto plot = NewPlot(std::make_unique<CartesianFrame>());
  GraphList& list = *plot->GetGraphList();
  auto member = std::make_unique<FunctionGraph>();
  member->SetDisplayText(U(u"x"));
  member->SetRelation(kRelationLt);
  FunctionGraph* memberRaw = member.get();
  // Places the member in slot 5 and the compound in slot 0, leaving a gap. release hands ownership
  // to the list.
  list.SetCurrentSlot(5);
  list.SetGraphAt(member.release());
  auto compound = std::make_unique<CompoundGraph>();
  const std::int16_t slots[] = {5};
  compound->SetMemberSlots(slots);
  CompoundGraph* compoundRaw = compound.get();
  list.SetCurrentSlot(0);
  list.SetGraphAt(compound.release());
  RefreshAll(*plot);
  ASSERT_TRUE(compoundRaw->IsBound());

  const std::int32_t size = GetPlotStreamSize(*plot);
  Bytes bytes = WrittenPlot(*plot);
  EXPECT_EQ(size, static_cast<std::int32_t>(bytes.size()));
  // Writing moved the member from slot 5 to slot 1 in the live list and updated the compound's
  // stored slot from 5 to 1.
  EXPECT_EQ(list.GetGraph(0), compoundRaw);
  EXPECT_EQ(list.GetGraph(1), memberRaw);
  EXPECT_EQ(compoundRaw->MemberSlot(0), 1);

  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  EXPECT_EQ(GraphCount(*copy), 2);
  auto* read = dynamic_cast<CompoundGraph*>(copy->GetGraphList()->GetGraph(0));
  ASSERT_NE(read, nullptr);
  // The copy stores slot 1 as well and binds it to the graph in that slot.
  EXPECT_EQ(read->MemberSlot(0), 1);
  EXPECT_TRUE(read->IsBound());
  EXPECT_EQ(read->Member(0), copy->GetGraphList()->GetGraph(1));
}

TEST_F(PlotStreamTest, APolarPointIsWrittenAsAPointAndReadBackAsOne) {
  auto plot = NewPlot(std::make_unique<CartesianFrame>());
  Add(*plot, Point(kPolarPointType, u"1", u"2"));
  Bytes bytes = WrittenPlot(*plot);
  // The polar point is written under the plain point keyword.
  EXPECT_NE(Find(bytes, u".FPOINT"), std::string::npos);
  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  auto* point = dynamic_cast<PointGraph*>(copy->GetGraphList()->GetGraph(0));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->Type(), kPointGraphType);
  // Read back with the point type, it still knows it is polar.
  EXPECT_TRUE(point->IsPolar());
}

TEST_F(PlotStreamTest, AnEmptyFrameIsWrittenWithAnEmptyKindAndReadsBackWithItsGraphs) {
  auto plot = NewPlot(std::make_unique<EmptyPlotFrame>());
  Add(*plot, Point(kPointGraphType, u"1", u"2"));
  Bytes bytes = WrittenPlot(*plot);
  StreamBytes head;
  // For an empty frame the kind text is empty and the first graph keyword follows at once, with no
  // frame record.
  head.Long(6).Text(u"").Text(u".FPOINT");
  ASSERT_GE(bytes.size(), head.bytes.size());
  EXPECT_TRUE(std::equal(head.bytes.begin(), head.bytes.end(), bytes.begin()));
  EXPECT_EQ(GetPlotStreamSize(*plot), static_cast<std::int32_t>(bytes.size()));
  std::unique_ptr<Plot> copy;
  EXPECT_TRUE(ReadBytes(bytes, copy));
  // Reading still succeeds, and the graph after the empty kind is kept.
  EXPECT_EQ(copy->GetFrame()->Kind(), FrameKind::Empty);
  EXPECT_EQ(GraphCount(*copy), 1);
}

TEST_F(PlotStreamTest, UnsupportedVersionsGiveAnEmptyFrameAndNoGraphs) {
  std::unique_ptr<Plot> plot = CartesianPlot();
  Bytes good = WrittenPlot(*plot);
  for (std::int32_t version : {7, 8, 0x7FFFFFFF}) {
    SCOPED_TRACE(version);
    Bytes bytes = good;
    Bytes word = StreamBytes().Long(version).bytes;
    // Only the leading long changes; the rest stays a valid stream.
    std::copy(word.begin(), word.end(), bytes.begin());
    std::unique_ptr<Plot> copy;
    // Every one of these versions is refused. The plot is still replaced, with an empty frame and
    // no graphs.
    EXPECT_FALSE(ReadBytes(bytes, copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFrame()->Kind(), FrameKind::Empty);
    EXPECT_EQ(GraphCount(*copy), 0);
  }
}

TEST_F(PlotStreamTest, UnknownKeywordsStopReadingAndUnknownKindsDoNot) {
  auto point = Point(kPointGraphType, u"1", u"2");
  // One point record, spliced after each keyword below.
  Bytes record = Record(*point);
  struct Row {
    const char* name;
    StreamBytes stream;
    bool result;
    FrameKind frame;
    int graphs;
  };
  std::vector<Row> rows;
  {
    StreamBytes s;
    s.Long(6).Text(u"spherical").Text(u".FPOINT") << record;
    s.Text(u".END");
    // An unknown kind gives an empty frame, but reading goes on and the point is kept.
    rows.push_back({"unknown kind", s, true, FrameKind::Empty, 1});
  }
  {
    StreamBytes s;
    s.Long(6).Text(u"").Text(u".FPOINT") << record;
    s.Text(u".FPOINT") << record;
    s.Text(u".QPOINT") << record;
    s.Text(u".FPOINT") << record;
    s.Text(u".END");
    // The unknown keyword stops the read with failure. The two points before it are kept and the
    // one after it is never reached.
    rows.push_back({"unknown keyword", s, false, FrameKind::Empty, 2});
  }
  {
    StreamBytes s;
    s.Long(6).Text(u"").Text(u".FPOINT") << record;
    // Without ".END" the read fails but keeps the point already read.
    rows.push_back({"no end", s, false, FrameKind::Empty, 1});
  }
  {
    // Sixteen points: the last finds no slot.
    StreamBytes s;
    s.Long(6).Text(u"");
    for (int i = 0; i < 16; ++i) s.Text(u".FPOINT") << record;
    s.Text(u".END");
    // The sixteenth point is dropped and reading still succeeds with fifteen.
    rows.push_back({"sixteen graphs", s, true, FrameKind::Empty, 15});
  }
  {
    // Bytes after ".END" are not looked at.
    StreamBytes s;
    s.Long(6).Text(u"").Text(u".END").Byte(0xAA).Byte(0xBB);
    rows.push_back({"bytes after the end", s, true, FrameKind::Empty, 0});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Plot> copy;
    EXPECT_EQ(ReadBytes(row.stream.bytes, copy), row.result);
    EXPECT_EQ(copy->GetFrame()->Kind(), row.frame);
    EXPECT_EQ(GraphCount(*copy), row.graphs);
  }
}

TEST_F(PlotStreamTest, ATruncatedStreamKeepsTheWholeGraphsBeforeTheCut) {
  std::unique_ptr<Plot> plot = CartesianPlot();
  Bytes bytes = WrittenPlot(*plot);
  // Where each graph's record ends: after the version, the kind and the
  // frame, each section in slot order.
  std::vector<std::int32_t> ends;
  // Offsets accumulate through AddSize: first the version long and the kind text, then the frame
  // record.
  std::int32_t offset = kPlotLongSize + PlotStringSize(U(u"cartesian"));
  plot->GetFrame()->AddSize(offset);
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    PlotItem* graph = plot->GetGraphList()->GetGraph(slot);
    if (graph == nullptr) continue;
    // Each graph adds its keyword, then its own record; the result is where that record ends.
    offset += PlotStringSize(ToUnicodeString(stream::SectionKeyword(graph->Type())));
    graph->AddSize(offset);
    ends.push_back(offset);
  }
  ASSERT_EQ(ends.size(), 14u);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    std::unique_ptr<Plot> copy;
    // Every prefix shorter than the whole stream fails. The frame is reported empty even when its
    // record was complete.
    ASSERT_FALSE(ReadBytes(prefix, copy)) << "length " << length;
    ASSERT_EQ(copy->GetFrame()->Kind(), FrameKind::Empty) << "length " << length;
    // For example, a prefix ending exactly where the first graph's record ends keeps one graph.
    const auto whole = std::count_if(
        ends.begin(), ends.end(), [&](std::int32_t end) { return static_cast<std::size_t>(end) <= length; });
    ASSERT_EQ(GraphCount(*copy), whole) << "length " << length;
  }
}

TEST_F(PlotStreamTest, CountsBeyondTheirLimitsMakeTheStreamBad) {
  FunctionGraph function;
  function.SetDisplayText(U(u"x"));
  function.Refresh();
  Bytes functionRecord = Record(function);
  PointGraph point(kCurveGraphType);
  Bytes pointRecord = Record(point);
  Bytes header = StreamBytes().Id(1).Short(1).Short(0).Short(1).bytes;
  struct Row {
    const char* name;
    std::u16string keyword;
    Bytes record;
    bool good;
  };
  // The count is followed by count zero slots, or by none when the count is negative.
  auto compound = [&](int count) {
    StreamBytes s;
    s << header;
    s.Short(count);
    for (int i = 0; i < std::max(count, 0); ++i) s.Short(0);
    return s.bytes;
  };
  // The count is placed between a function record and a short followed by five texts, with count
  // curve points in between.
  auto curve = [&](int count) {
    StreamBytes s;
    s << functionRecord;
    s.Short(count);
    for (int i = 0; i < std::max(count, 0); ++i) s << pointRecord;
    s.Short(0).Text(u"1").Text(u"0").Text(u"1").Text(u"").Text(u"");
    return s.bytes;
  };
  // 15 members and 8 curve points are the largest accepted counts. 16, 9 and negative counts make
  // the stream bad.
  const Row rows[] = {
      {"compound of 15", u".COMPOUND", compound(15), true},
      {"compound of 16", u".COMPOUND", compound(16), false},
      {"compound of -1", u".COMPOUND", compound(-1), false},
      {"curve of 8 points", u".CURVE", curve(8), true},
      {"curve of 9 points", u".CURVE", curve(9), false},
      {"curve of -1 points", u".CURVE", curve(-1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamBytes s;
    // A function graph before the record under test shows that a bad record does not cost the
    // graphs read before it.
    s.Long(6).Text(u"").Text(u".Y_EQUAL") << functionRecord;
    s.Text(row.keyword) << row.record;
    s.Text(u".END");
    std::unique_ptr<Plot> copy;
    EXPECT_EQ(ReadBytes(s.bytes, copy), row.good);
    // The graph beyond its limit is not kept; the one before it is.
    EXPECT_EQ(GraphCount(*copy), row.good ? 2 : 1);
  }
}

TEST_F(PlotStreamTest, NumbersThatDriveLoopsAreClampedWhenRead) {
  struct Row {
    std::int32_t stored;
    std::int32_t expected;
  };
  // Read resolutions of 0 and -7 become 1, 5 stays 5, and 1000000 is cut to
  // kMaxSamplingResolution.
  for (Row row : {Row{0, 1}, Row{-7, 1}, Row{5, 5}, Row{1000000, kMaxSamplingResolution}}) {
    SCOPED_TRACE(row.stored);
    StreamBytes s;
    s.Long(6).Text(u"").Text(u".Y_EQUAL");
    // A function record built by hand, with the resolution as the long in the middle.
    s.Id(1).Short(1).Short(0).Short(1).Short(1).Long(row.stored).Short(1);
    // Value kind 0 is minus infinity and kind 2 plus infinity, as in the value test, so the bounds
    // are the defaults.
    s.Text(u"x").Text(u"x").Text(u"").Text(u"").Value(0, 0).Value(2, 0).Text(u".END");
    std::unique_ptr<Plot> copy;
    ASSERT_TRUE(ReadBytes(s.bytes, copy));
    auto* graph = dynamic_cast<Graph*>(copy->GetGraphList()->GetGraph(0));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->Resolution(), row.expected);
  }
}

TEST_F(PlotStreamTest, WritersCutACompoundAtFifteenMembers) {
  auto plot = NewPlot(std::make_unique<CartesianFrame>());
  auto compound = std::make_unique<CompoundGraph>();
  std::vector<std::int16_t> slots(16, 0);
  // Sixteen slots are refused by the setter.
  EXPECT_FALSE(compound->SetMemberSlots(slots));
  Add(*plot, std::move(compound));
  const std::int32_t size = GetPlotStreamSize(*plot);
  Bytes bytes = WrittenPlot(*plot);
  EXPECT_EQ(size, static_cast<std::int32_t>(bytes.size()));
  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadBytes(bytes, copy));
  auto* read = dynamic_cast<CompoundGraph*>(copy->GetGraphList()->GetGraph(0));
  ASSERT_NE(read, nullptr);
  // The copy holds 15 members, and the predicted size matched the bytes written.
  EXPECT_EQ(read->MemberCount(), 15);
}

TEST_F(PlotStreamTest, ResourceDataWrapsTheStream) {
  std::unique_ptr<Plot> plot = PolarPlot();
  const std::int32_t size = GetPlotStreamSize(*plot);
  Bytes data = WritePlotResource(*plot);
  // The resource is the stream with 4 bytes before it and 8 after it: size + 12.
  ASSERT_EQ(data.size(), static_cast<std::size_t>(size) + 12);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Bytes(4, 0));
  EXPECT_EQ(Bytes(data.end() - 8, data.end()), Bytes(8, 0));
  // The tail has no meaning, whatever it holds.
  std::fill(data.end() - 8, data.end(), 0xAB);
  std::unique_ptr<Plot> copy;
  // The tail is not checked: with 0xAB in it the plot still reads.
  ASSERT_TRUE(ReadPlotResource(data.data(), data.size(), copy));
  EXPECT_EQ(copy->GetFrame()->Kind(), FrameKind::Polar);
  EXPECT_EQ(GraphCount(*copy), 2);
  // Neither 0 bytes nor 3 bytes covers the 4-byte head. Each fails and leaves a plot with an empty
  // frame.
  for (std::size_t length : {0, 3}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(ReadPlotResource(data.data(), length, copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFrame()->Kind(), FrameKind::Empty);
  }
}

}  // namespace
}  // namespace npoveq::plot
