// Compound graphs: binding the members by their slots with the checks that
// keep drawing finite, the shading of the members' common region, and the
// compound's going with any of its members.
#include "plot/CompoundGraph.h"

#include <algorithm>
#include <memory>

#include "plot/GraphList.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "plot/StripSet.h"

namespace npoveq::plot {

CompoundGraph::CompoundGraph() : PlotItem(kCompoundGraphType) {}

CompoundGraph::~CompoundGraph() { ReleaseMembers(); }

void CompoundGraph::ReleaseMembers() {
  for (PlotItem*& member : members_) {
    // The base operation: a compound among the members only forgets this
    // one, it does not go.
    if (member != nullptr) member->PlotItem::RemoveDependent(this);
    member = nullptr;
  }
}

bool CompoundGraph::SetMemberSlots(std::span<const std::int16_t> slots) {
  ReleaseMembers();
  slots_.assign(slots.begin(), slots.end());
  members_.assign(slots_.size(), nullptr);
  bound_ = false;
  return slots_.size() <= static_cast<std::size_t>(kMaxMembers);
}

std::int16_t CompoundGraph::MemberSlot(std::int32_t index) const {
  return index >= 0 && index < MemberCount() ? slots_[static_cast<std::size_t>(index)] : -1;
}

PlotItem* CompoundGraph::Member(std::int32_t index) const {
  return index >= 0 && index < MemberCount() ? members_[static_cast<std::size_t>(index)] : nullptr;
}

bool CompoundGraph::IsReachableFrom(PlotItem* start) const {
  std::vector<PlotItem*> pending{start};
  std::vector<const PlotItem*> seen;
  while (!pending.empty()) {
    PlotItem* item = pending.back();
    pending.pop_back();
    if (item == this) return true;
    if (item == nullptr || item->Type() != kCompoundGraphType) continue;
    if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
    seen.push_back(item);
    const auto* compound = static_cast<const CompoundGraph*>(item);
    GraphList* list = compound->Owner();
    for (std::int32_t i = 0; i < compound->MemberCount(); ++i) {
      PlotItem* member = compound->Member(i);
      if (member == nullptr && list != nullptr) member = list->GetGraph(compound->MemberSlot(i));
      pending.push_back(member);
    }
  }
  return false;
}

bool CompoundGraph::SlotsAreSound() const {
  // More than 15 slots always name one twice or lie outside the list.
  GraphList* list = Owner();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const std::int16_t slot = slots_[i];
    if (slot < 0 || slot >= GraphList::kSlotCount) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (slots_[j] == slot) return false;
    }
    PlotItem* graph = list != nullptr ? list->GetGraph(slot) : nullptr;
    if (graph != nullptr && IsReachableFrom(graph)) return false;
  }
  return true;
}

bool CompoundGraph::Refresh() {
  if (!bound_) {
    // Bound from scratch each time: members found by an earlier attempt
    // are let go first, so none is registered twice.
    ReleaseMembers();
    if (SlotsAreSound()) {
      GraphList* list = Owner();
      bool found = true;
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        PlotItem* graph = list != nullptr ? list->GetGraph(slots_[i]) : nullptr;
        if (graph == nullptr) {
          found = false;
          continue;
        }
        if (!graph->AddDependent(this)) {
          // One graph in two slots, named twice, or one whose table of
          // dependents is full (a member that could not tell the compound
          // of its going would leave it dangling): nothing is bound.
          ReleaseMembers();
          found = false;
          break;
        }
        members_[i] = graph;
      }
      bound_ = found;
    }
  }
  return bound_ && !slots_.empty();
}

void CompoundGraph::Draw() {
  if (!IsShown() || !bound_ || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  const toolkit::Colour blue = PlotColour("Blue");
  const toolkit::Pen solid = PlotPen("Solid");
  const toolkit::Pattern pattern = PlotPattern("patterns", kCompoundPatternResource);
  if (!frame.BeginPlot(blue, SecondColour(), solid, DashCode(), pattern, 0)) return;
  frame.SetPlainSampling(true);
  // Nested in another compound, the members narrow that one's strips.
  const bool topLevel = ClipStrips() == nullptr;
  std::unique_ptr<StripSet> strips;
  if (topLevel) {
    double from = frame.WindowTopLeft(/*ofWidget=*/true).GetX().GetReal();
    double to = frame.WindowBottomRight(/*ofWidget=*/true).GetX().GetReal();
    for (PlotItem* member : members_) {
      double start = 0;
      double end = 0;
      if (member == nullptr || member->Type() != kFunctionGraphType ||
          !member->GetRange(start, end, /*ofWidget=*/true)) {
        continue;
      }
      if (start < to && end > from) {
        from = std::max(from, start);
        to = std::min(to, end);
      }
    }
    strips = std::make_unique<StripSet>(from, to, frame.SamplingStep(), /*unbounded=*/true);
    SetClipStrips(strips.get());
  }
  for (PlotItem* member : members_) {
    if (member == nullptr) continue;
    // Hidden members shade into the compound all the same.
    const std::int32_t shown = member->ShownFlag();
    member->SetShown(1);
    member->DrawInto(ClipStrips());
    member->SetShown(shown);
  }
  if (topLevel) {
    // The members' drawings ended: the compound's pen and pattern again.
    frame.BeginShade(blue, SecondColour(), solid, pattern);
    strips->Draw(frame);
    SetClipStrips(nullptr);
  }
  frame.EndPlot();
}

void CompoundGraph::RemoveDependent(PlotItem* item) {
  PlotItem::RemoveDependent(item);
  if (item == nullptr) return;
  if (std::find(members_.begin(), members_.end(), item) != members_.end()) {
    delete this;
    return;
  }
  item->PlotItem::RemoveDependent(this);
}

}  // namespace npoveq::plot
