// The graph list of a plot: 15 fixed slots of graphs, all bound to the
// plot's frame, whose slot numbers compound graphs and the plot stream use
// to refer to graphs; and the small toolkit wrappers that live beside it.
//
// Ownership: the list owns every graph in its slots. A graph held in two
// slots is still one graph: emptying one of its slots leaves it owned, and
// it is destroyed once. A graph leaves the list through Remove, which hands
// it back to the caller once no slot holds it, or by being destroyed, when
// it removes itself. The frame is borrowed (the plot owns it).
#pragma once

#include <cstdint>
#include <memory>

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::plot {

class PlotFrame;
class PlotItem;

class GraphList {
 public:
  static constexpr std::int16_t kSlotCount = 15;
  /// Graph-list kinds.
  static constexpr std::int16_t kCartesianKind = 1;
  static constexpr std::int16_t kPolarKind = 11;
  static constexpr std::int16_t kNumberLineKind = 12;

  /// Told the slot number counted from 1 of every graph removed.
  using RemovalCallback = void (*)(void* context, std::int16_t slotPlusOne);

  /// An empty cartesian list: current slot 0, no frame, no callback.
  GraphList();
  GraphList(const GraphList&) = delete;
  GraphList& operator=(const GraphList&) = delete;
  /// Destroys every graph it holds and forgets the frame.
  ~GraphList();

  /// Puts the graph into the lowest empty slot through SetGraphAt, which
  /// takes ownership; false, with nothing changed and the graph still the
  /// caller's, when every slot is taken.
  bool Add(PlotItem* graph);
  /// The same for a graph the caller owns: released only when it is added.
  bool Add(std::unique_ptr<PlotItem>& graph);
  /// The graph of a slot; null for an empty slot and outside 0 .. 14.
  PlotItem* GetGraph(std::int32_t slot) const;
  /// Destroys the graph of the current slot (unless another slot holds it
  /// too), then stores `graph` there, bound to the list's frame and owned
  /// by the list. A null graph empties the slot.
  void SetGraphAt(PlotItem* graph);
  /// Records the frame and binds every graph to it.
  void SetFrame(PlotFrame* frame);
  PlotFrame* Frame() const { return frame_; }
  /// The lowest slot that holds exactly this pointer, -1 when none; for
  /// null, the lowest empty slot.
  std::int16_t IndexOf(const PlotItem* graph) const;
  /// Empties the lowest slot that holds the graph, without destroying it;
  /// tells the removal callback the slot number plus 1, and asks the
  /// frame's widget to redraw when the graph was shown. Nothing when no
  /// slot holds it.
  void Remove(PlotItem* graph);
  /// Moves the graphs down into the lowest slots, keeping their order.
  void Compact();
  /// Draws the graph of every slot, 0 to 14.
  void DrawAll();

  std::int16_t Kind() const { return kind_; }
  void SetKind(std::int16_t kind) { kind_ = kind; }
  std::int16_t CurrentSlot() const { return currentSlot_; }
  /// Outside 0 .. 14 the slot is kept as 0, so SetGraphAt always has one.
  void SetCurrentSlot(std::int32_t slot);
  void* RemovalContext() const { return removalContext_; }
  void SetRemovalContext(void* context) { removalContext_ = context; }
  void SetRemovalCallback(RemovalCallback callback) { removalCallback_ = callback; }

 private:
  bool Holds(const PlotItem* graph) const;

  void* removalContext_ = nullptr;
  std::int16_t kind_ = kCartesianKind;
  std::int16_t currentSlot_ = 0;
  // Owning: each distinct graph once, however many slots hold it (graphs
  // take themselves out of their slots while they are destroyed, so the
  // slots cannot be unique pointers).
  PlotItem* slots_[kSlotCount] = {};
  PlotFrame* frame_ = nullptr;
  RemovalCallback removalCallback_ = nullptr;
};

/// The application object attached to a toolkit widget, or null.
void* GetWidgetOwner(const toolkit::Widget* widget);
/// Asks the toolkit to redraw the widget's area, with or without its
/// border; nothing for a null widget.
void RedrawWidget(toolkit::Widget* widget, bool withBorder);
/// Sets the text of a toolkit widget; nothing for a null widget or text.
void SetWidgetText(toolkit::Widget* widget, const char* text);

}  // namespace npoveq::plot
