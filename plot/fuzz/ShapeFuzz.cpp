// Fuzz target: plots of polar, parametric and conic graphs, points,
// segments and compounds built from arbitrary fields, texts and member
// slots (as a damaged plot or a hostile author could give them): bound,
// refreshed with a variable hook and drawn, also under high-resolution
// output and into a strip set, while members are deleted and the list is
// rearranged (ExercisePlot). Nothing may crash, leak, recurse without end or
// run away.
//
// Input, little-endian, every read past the end giving 0: the plot of
// ExercisePlot with at most 10 graphs, each:
//   byte kind % 9: 0 polar, 1 parametric, 2 parabola, 3 ellipse, 4 circle,
//        5 hyperbola, 6 point, 7 segment, 8 compound
//   hyperbola: byte flips before each drawing (% 4)
//   point: byte type (4, 12, 17 or 20);  segment: byte type (10, 14, 15 or
//          16), i16 kind, 2 x i32 styles
//   byte shown;  i16 colour, pattern, dash
//   graphs (kinds 0 .. 5): i16 sampling mode, i32 resolution, i16 relation
//   polar: texts r, θ start, θ end, each 'q' in them standing for θ
//   parametric: texts f, g, t start, t end;  i16 mirror;  2 x f64 centre
//   parabola: i16 form;  texts a, along, across
//   ellipse, circle: i16 translated, mirror;  texts a, b, h, k
//   hyperbola: i16 form;  texts a, b, h, k
//   point: i16 kind;  i32 style;  texts x, y, label;  i16 label mode,
//          label angle;  f64 direction
//   segment: texts x1, y1, x2, y2
//   compound: byte n (at most 17) then n x i16 slots
// A text is a byte count (at most 24) and that many bytes, each taken
// modulo the alphabet of PlotFuzzSupport.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PlotFuzzSupport.h"
#include "plot/CompoundGraph.h"
#include "plot/ConicGraph.h"
#include "plot/ParametricGraph.h"
#include "plot/SegmentGraph.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;
using npoveq::plot::fuzz::Cursor;

void ReadItem(Cursor& in, PlotItem& item) {
  item.SetShown(in.Byte() & 1);
  item.SetColour(in.Short());
  item.SetPattern(in.Short());
  item.SetDashCode(in.Short());
}

void ReadGraph(Cursor& in, Graph& graph) {
  ReadItem(in, graph);
  graph.SetSamplingMode(in.Short());
  graph.SetResolution(in.Long());
  graph.SetRelation(in.Short());
}

// A text in which every 'q' stands for θ, the polar variable (which the
// alphabet lacks).
shell::UnicodeString PolarText(Cursor& in) {
  shell::UnicodeString text = in.Text();
  std::u16string units(text.Chars(), static_cast<std::size_t>(text.Length()));
  for (char16_t& c : units) {
    if (c == u'q') c = u'\u03B8';
  }
  return shell::UnicodeString(units.c_str(), static_cast<std::int32_t>(units.size()));
}

void ReadEllipse(Cursor& in, EllipseGraph& ellipse) {
  ReadGraph(in, ellipse);
  ellipse.SetTranslatedFlag(in.Short());
  ellipse.SetMirrorFlag(in.Short());
  ellipse.SetAText(in.Text());
  ellipse.SetBText(in.Text());
  ellipse.SetHText(in.Text());
  ellipse.SetKText(in.Text());
}

// A hyperbola that flips its branch a number of times before each
// drawing, so drawings start from either branch.
class FlippedHyperbola : public HyperbolaGraph {
 public:
  explicit FlippedHyperbola(int flips) : flips_(flips) {}
  void Draw() override {
    for (int i = 0; i < flips_; ++i) FlipBranch();
    HyperbolaGraph::Draw();
  }

 private:
  int flips_;
};

std::unique_ptr<PlotItem> MakeShape(Cursor& in) {
  switch (in.Byte() % 9) {
    case 0: {
      auto polar = std::make_unique<PolarGraph>();
      ReadGraph(in, *polar);
      polar->SetDisplayText(PolarText(in));
      polar->SetThetaStartText(PolarText(in));
      polar->SetThetaEndText(PolarText(in));
      return polar;
    }
    case 1: {
      auto parametric = std::make_unique<ParametricGraph>();
      ReadGraph(in, *parametric);
      parametric->SetFDisplayText(in.Text());
      parametric->SetGDisplayText(in.Text());
      parametric->SetTStartText(in.Text());
      parametric->SetTEndText(in.Text());
      parametric->SetMirrorFlag(in.Short());
      double h = in.Real();
      parametric->SetCentre(h, in.Real());
      return parametric;
    }
    case 2: {
      auto parabola = std::make_unique<ParabolaGraph>();
      ReadGraph(in, *parabola);
      parabola->SetForm(in.Short());
      parabola->SetAText(in.Text());
      parabola->SetAlongText(in.Text());
      parabola->SetAcrossText(in.Text());
      return parabola;
    }
    case 3: {
      auto ellipse = std::make_unique<EllipseGraph>();
      ReadEllipse(in, *ellipse);
      return ellipse;
    }
    case 4: {
      auto circle = std::make_unique<CircleGraph>();
      ReadEllipse(in, *circle);
      return circle;
    }
    case 5: {
      auto hyperbola = std::make_unique<FlippedHyperbola>(in.Byte() % 4);
      ReadGraph(in, *hyperbola);
      hyperbola->SetForm(in.Short());
      hyperbola->SetAText(in.Text());
      hyperbola->SetBText(in.Text());
      hyperbola->SetHText(in.Text());
      hyperbola->SetKText(in.Text());
      return hyperbola;
    }
    case 6: {
      constexpr std::int16_t kTypes[] = {kPointGraphType, kNumberLinePointType, kPolarPointType, kLabelType};
      auto point = std::make_unique<PointGraph>(kTypes[in.Byte() % 4]);
      ReadItem(in, *point);
      point->SetKind(in.Short());
      point->SetStyle(in.Long());
      point->SetXText(in.Text());
      point->SetYText(in.Text());
      point->SetLabelText(in.Text());
      point->SetLabelMode(in.Short());
      point->SetLabelAngle(in.Short());
      point->SetDirection(in.Real());
      return point;
    }
    case 7: {
      constexpr std::int16_t kTypes[] = {kSegmentGraphType, kNumberLineSegmentType, kNumberLineRayType,
                                         kNumberLineLineType};
      std::int16_t type = kTypes[in.Byte() % 4];
      std::int16_t kind = in.Short();
      auto segment = std::make_unique<SegmentGraph>(type, kind, in.Long());
      segment->Second().SetStyle(in.Long());
      ReadItem(in, *segment);
      segment->First().SetXText(in.Text());
      segment->First().SetYText(in.Text());
      segment->Second().SetXText(in.Text());
      segment->Second().SetYText(in.Text());
      return segment;
    }
    default: {
      auto compound = std::make_unique<CompoundGraph>();
      ReadItem(in, *compound);
      std::vector<std::int16_t> slots(in.Byte() % 18);
      for (std::int16_t& slot : slots) slot = in.Short();
      compound->SetMemberSlots(slots);
      return compound;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Cursor in(data, size);
  npoveq::plot::fuzz::ExercisePlot(in, 10, MakeShape);
  return 0;
}
