// Writing, measuring and reading a whole plot stream, and the "FPlot"
// resource data around it.
#include <memory>
#include <string_view>

#include "PlotStreamFormat.h"
#include "PlotText.h"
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

// The kind text of a frame; none for an empty frame.
std::u16string_view KindText(FrameKind kind) {
  // Empty frames and any kind not listed fall to the default and have no kind text.
  switch (kind) {
    case FrameKind::Cartesian:
      return stream::kCartesianKindText;
    case FrameKind::Polar:
      return stream::kPolarKindText;
    case FrameKind::NumberLine:
      return stream::kNumberLineKindText;
    default:
      return {};
  }
}

// A frame without kind text writes no record of its own and adds no size for one.
bool HasRecord(const PlotFrame& frame) { return !KindText(frame.Kind()).empty(); }

// The frame a kind text names, with its graph-list kind; none for any other
// text.
std::unique_ptr<PlotFrame> ReadFrame(const std::u16string& kind, toolkit::Stream& source,
                                     std::int16_t& listKind) {
  // For any other text, listKind is left untouched and the caller keeps the list's existing kind.
  if (kind == stream::kCartesianKindText) {
    listKind = GraphList::kCartesianKind;
    return std::make_unique<CartesianFrame>(source);
  }
  if (kind == stream::kPolarKindText) {
    listKind = GraphList::kPolarKind;
    return std::make_unique<PolarFrame>(source);
  }
  if (kind == stream::kNumberLineKindText) {
    listKind = GraphList::kNumberLineKind;
    return std::make_unique<NumberLineFrame>(source);
  }
  return nullptr;
}

// The graph of a section type, read from the source.
std::unique_ptr<PlotItem> ReadGraph(std::int16_t type, toolkit::Stream& source) {
  // Several section types share one class, which takes the type so it can tell them apart; an
  // unknown type gives null, and ReadPlot stops reading there.
  switch (type) {
    case kFunctionGraphType:
      return std::make_unique<FunctionGraph>(source);
    case kXFunctionGraphType:
      return std::make_unique<XFunctionGraph>(source);
    case kParametricGraphType:
      return std::make_unique<ParametricGraph>(source);
    case kPointGraphType:
    case kNumberLinePointType:
    case kLabelType:
      return std::make_unique<PointGraph>(source, type);
    case kParabolaGraphType:
      return std::make_unique<ParabolaGraph>(source);
    case kCircleGraphType:
      return std::make_unique<CircleGraph>(source);
    case kEllipseGraphType:
      return std::make_unique<EllipseGraph>(source);
    case kHyperbolaGraphType:
      return std::make_unique<HyperbolaGraph>(source);
    case kSegmentGraphType:
    case kNumberLineSegmentType:
    case kNumberLineRayType:
    case kNumberLineLineType:
      return std::make_unique<SegmentGraph>(source, type);
    case kPolarGraphType:
      return std::make_unique<PolarGraph>(source);
    case kCompoundGraphType:
      return std::make_unique<CompoundGraph>(source);
    case kCurveGraphType:
      return std::make_unique<CurveGraph>(source);
    case kNormalCurveGraphType:
      return std::make_unique<NormalCurveGraph>(source);
    default:
      return nullptr;
  }
}

void WriteKeyword(toolkit::MemoryStream& sink, std::u16string_view keyword) {
  PlotWriteString(sink, ToUnicodeString(keyword));
}

// Must match what WriteKeyword writes, counted as two bytes per UTF-16 unit plus four; for
// example, a 5-unit keyword counts 14 bytes and an empty one counts 4.
std::int32_t KeywordSize(std::u16string_view keyword) {
  return static_cast<std::int32_t>(keyword.size()) * 2 + 4;
}

}  // namespace

// The version is set before anything is written, so the frame and graph writers use the current
// format; GetPlotStreamSize must follow the same steps in the same order.
void WritePlot(Plot& plot, toolkit::MemoryStream& sink) {
  SetPlotStreamVersion(kPlotStreamVersion);
  PlotWriteLong(sink, kPlotStreamVersion);
  PlotFrame* frame = plot.GetFrame();
  if (frame != nullptr && HasRecord(*frame)) {
    WriteKeyword(sink, KindText(frame->Kind()));
    frame->Write(sink);
  } else {
    // An empty kind text and no frame record: a reader finds no frame and
    // still reads the sections.
    WriteKeyword(sink, {});
  }
  if (GraphList* list = plot.GetGraphList()) {
    list->Compact();
    for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
      PlotItem* graph = list->GetGraph(slot);
      if (graph == nullptr) continue;
      std::u16string_view keyword = stream::SectionKeyword(graph->Type());
      // Graphs whose type has no section keyword are skipped both here and in GetPlotStreamSize,
      // which keeps the written bytes and the measured size in step.
      if (keyword.empty()) continue;
      WriteKeyword(sink, keyword);
      graph->Write(sink);
    }
  }
  WriteKeyword(sink, stream::kEndKeyword);
}

// Mirrors WritePlot step for step: the version word, the kind keyword and frame record, one
// keyword and record per graph, and the end keyword.
std::int32_t GetPlotStreamSize(const Plot& plot) {
  SetPlotStreamVersion(kPlotStreamVersion);
  std::int32_t size = kPlotLongSize;
  PlotFrame* frame = plot.GetFrame();
  if (frame != nullptr && HasRecord(*frame)) {
    size += KeywordSize(KindText(frame->Kind()));
    frame->AddSize(size);
  } else {
    size += KeywordSize({});
  }
  if (const GraphList* list = plot.GetGraphList()) {
    for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
      const PlotItem* graph = list->GetGraph(slot);
      if (graph == nullptr) continue;
      std::u16string_view keyword = stream::SectionKeyword(graph->Type());
      if (keyword.empty()) continue;
      size += KeywordSize(keyword);
      graph->AddSize(size);
    }
  }
  return size + KeywordSize(stream::kEndKeyword);
}

bool ReadPlot(toolkit::Stream& source, std::unique_ptr<Plot>& plot) {
  // Built apart and handed over whole: memory that runs out on the way
  // leaves the caller's plot as it was.
  auto built = std::make_unique<Plot>();
  auto list = std::make_unique<GraphList>();
  ResetPlotStreamFailure();
  const std::int32_t version = PlotReadLong(source);
  SetPlotStreamVersion(version);
  // A version at or above kFirstUnsupportedPlotVersion fails the whole read, but a plot is still
  // built and handed over.
  bool good = version < kFirstUnsupportedPlotVersion && !PlotStreamFailed();

  const std::u16string kind = Utf16(PlotReadString(source));
  std::unique_ptr<PlotFrame> frame;
  if (good && !PlotStreamFailed()) {
    // The list's current kind is the default, so an unknown kind text leaves it unchanged.
    std::int16_t listKind = list->Kind();
    frame = ReadFrame(kind, source, listKind);
    list->SetKind(listKind);
  }
  if (PlotStreamFailed()) good = false;

  while (good) {
    const std::u16string keyword = Utf16(PlotReadString(source));
    if (PlotStreamFailed()) {
      good = false;
      break;
    }
    if (keyword == stream::kEndKeyword) break;
    const std::int16_t type = stream::SectionType(keyword);
    std::unique_ptr<PlotItem> graph = type != 0 ? ReadGraph(type, source) : nullptr;
    if (graph == nullptr || PlotStreamFailed()) {
      // An unknown keyword, or a record cut short or beyond its limits: the
      // graphs read whole so far stay.
      good = false;
      break;
    }
    // A 16th graph finds no slot and is dropped.
    list->Add(graph);
  }

  // On any failure the frame that was read is replaced by an empty frame, while the graphs read
  // whole so far are kept.
  if (frame == nullptr || !good) frame = std::make_unique<EmptyPlotFrame>();
  // The list gets the frame's raw pointer before ownership moves to the plot; it stays valid
  // because the plot now owns both.
  list->SetFrame(frame.get());
  built->SetFrame(std::move(frame));
  GraphList* graphs = list.get();
  built->SetGraphList(std::move(list));
  // Compounds are refreshed only after every graph is in the list, because they bind their members
  // by slot and may come before those members.
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    PlotItem* graph = graphs->GetGraph(slot);
    if (graph != nullptr && graph->Type() == kCompoundGraphType) graph->Refresh();
  }
  plot = std::move(built);
  return good;
}

std::vector<std::uint8_t> WritePlotResource(Plot& plot) {
  toolkit::MemoryStream sink;
  // A leading zero word of four bytes, which ReadPlotResource skips without reading.
  PlotWriteLong(sink, 0);
  WritePlot(plot, sink);
  // Stored blocks are the stream's size plus 12; the tail is zeroed.
  const std::uint8_t tail[8] = {};
  sink.Write(tail, sizeof tail);
  return sink.Bytes();
}

// Data that is null or shorter than the leading word still replaces the caller's plot, with one
// read from an empty stream, and returns false.
bool ReadPlotResource(const std::uint8_t* data, std::size_t size, std::unique_ptr<Plot>& plot) {
  constexpr std::size_t kLeadingWord = 4;
  if (data == nullptr || size < kLeadingWord) {
    toolkit::MemoryStream nothing;
    ReadPlot(nothing, plot);
    return false;
  }
  toolkit::MemoryStream source(data + kLeadingWord, size - kLeadingWord);
  return ReadPlot(source, plot);
}

}  // namespace npoveq::plot
