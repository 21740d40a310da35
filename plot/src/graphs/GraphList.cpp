// The graph list: slots, binding to the frame, removal and compacting; and
// the toolkit wrappers beside it.
#include "plot/GraphList.h"

#include <algorithm>
#include <string_view>

#include "plot/PlotFrame.h"
#include "plot/PlotItem.h"
#include "toolkit/Widget.h"

namespace npoveq::plot {
namespace {

// Puts the current slot back when an operation borrowed it.
class CurrentSlotGuard {
 public:
  explicit CurrentSlotGuard(std::int16_t& slot) : slot_(slot), saved_(slot) {}
  ~CurrentSlotGuard() { slot_ = saved_; }
  CurrentSlotGuard(const CurrentSlotGuard&) = delete;
  CurrentSlotGuard& operator=(const CurrentSlotGuard&) = delete;

 private:
  std::int16_t& slot_;
  std::int16_t saved_;
};

}  // namespace

GraphList::GraphList() = default;

GraphList::~GraphList() {
  // Nothing is told or redrawn while the list goes: the widget and the
  // callback's context may be gone already.
  frame_ = nullptr;
  removalCallback_ = nullptr;
  for (std::int16_t slot = 0; slot < kSlotCount; ++slot) {
    PlotItem* graph = slots_[slot];
    if (graph == nullptr) continue;
    // Every slot that holds it is emptied first, so that the graph, and
    // the compounds that go with it, find nothing of theirs left here.
    std::replace(std::begin(slots_), std::end(slots_), graph, static_cast<PlotItem*>(nullptr));
    graph->owner_ = nullptr;
    delete graph;
  }
  currentSlot_ = 0;
}

bool GraphList::Add(PlotItem* graph) {
  std::int16_t slot = IndexOf(nullptr);
  if (slot < 0) return false;
  CurrentSlotGuard guard(currentSlot_);
  currentSlot_ = slot;
  SetGraphAt(graph);
  return true;
}

bool GraphList::Add(std::unique_ptr<PlotItem>& graph) {
  if (!Add(graph.get())) return false;
  static_cast<void>(graph.release());  // the list owns it now
  return true;
}

PlotItem* GraphList::GetGraph(std::int32_t slot) const {
  return slot >= 0 && slot < kSlotCount ? slots_[slot] : nullptr;
}

void GraphList::SetGraphAt(PlotItem* graph) {
  PlotItem* old = slots_[currentSlot_];
  slots_[currentSlot_] = nullptr;
  if (old != nullptr && old != graph && !Holds(old)) {
    old->owner_ = nullptr;
    delete old;
  }
  if (graph == nullptr) return;
  graph->SetFrame(frame_);
  graph->owner_ = this;
  slots_[currentSlot_] = graph;
}

void GraphList::SetFrame(PlotFrame* frame) {
  frame_ = frame;
  for (PlotItem* graph : slots_) {
    if (graph != nullptr) graph->SetFrame(frame);
  }
}

std::int16_t GraphList::IndexOf(const PlotItem* graph) const {
  for (std::int16_t slot = 0; slot < kSlotCount; ++slot) {
    if (slots_[slot] == graph) return slot;
  }
  return -1;
}

void GraphList::Remove(PlotItem* graph) {
  if (graph == nullptr) return;
  std::int16_t slot = IndexOf(graph);
  if (slot >= 0) slots_[slot] = nullptr;
  // Once no slot holds it the graph is the caller's again.
  if (graph->owner_ == this && !Holds(graph)) graph->owner_ = nullptr;
  if (slot < 0) return;
  if (removalCallback_ != nullptr) removalCallback_(removalContext_, static_cast<std::int16_t>(slot + 1));
  // Only marked for redrawing: the removal may happen while a graph is
  // being destroyed, when drawing the plot at once would reach it.
  if (graph->IsShown() && frame_ != nullptr) RedrawWidget(frame_->GetWidget(), /*withBorder=*/true);
}

void GraphList::Compact() {
  std::int16_t next = 0;
  for (std::int16_t slot = 0; slot < kSlotCount; ++slot) {
    if (slots_[slot] == nullptr) continue;
    PlotItem* graph = slots_[slot];
    slots_[slot] = nullptr;
    slots_[next++] = graph;
  }
}

void GraphList::DrawAll() {
  for (PlotItem* graph : slots_) {
    if (graph != nullptr) graph->Draw();
  }
}

void GraphList::SetCurrentSlot(std::int32_t slot) {
  currentSlot_ = static_cast<std::int16_t>(slot >= 0 && slot < kSlotCount ? slot : 0);
}

bool GraphList::Holds(const PlotItem* graph) const { return IndexOf(graph) >= 0; }

// ---- Toolkit wrappers -------------------------------------------------------------

void* GetWidgetOwner(const toolkit::Widget* widget) { return widget ? widget->Owner() : nullptr; }

void RedrawWidget(toolkit::Widget* widget, bool withBorder) {
  if (widget != nullptr) widget->Invalidate(withBorder);
}

void SetWidgetText(toolkit::Widget* widget, const char* text) {
  if (widget != nullptr && text != nullptr) widget->SetText(std::string_view(text));
}

}  // namespace npoveq::plot
