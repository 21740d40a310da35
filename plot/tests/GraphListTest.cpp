// Tests of the graph list: slots, adding to a full list, the lowest slot of
// a graph or of an empty place, removal with its callback and redraw,
// compacting, drawing in slot order, ownership (a graph held twice is
// destroyed once; a compound goes with the graph it refers to); and the
// toolkit wrappers beside the list.
#include "plot/GraphList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GraphFixture.h"
#include "plot/CompoundGraph.h"
#include "plot/PlotItem.h"

namespace npoveq::plot {
namespace {

using Log = std::vector<std::string>;

// A graph that notes what happens to it.
class ProbeGraph : public PlotItem {
 public:
  // Registers itself as a function graph, so the list handles it like any plain graph; the log is
  // held by reference and must outlive every probe, including ones the list destroys.
  ProbeGraph(std::string name, Log& log) : PlotItem(kFunctionGraphType), name_(std::move(name)), log_(log) {}
  // Each destruction leaves exactly one "~name" entry, which lets tests count how often a graph
  // was destroyed.
  ~ProbeGraph() override { log_.push_back("~" + name_); }
  void Draw() override { log_.push_back("draw " + name_); }
  // The base binding runs before the entry is logged, so a "frame name" entry always means the
  // frame is already set.
  void SetFrame(PlotFrame* frame) override {
    PlotItem::SetFrame(frame);
    log_.push_back("frame " + name_);
  }
  const std::string& Name() const { return name_; }

 protected:
  std::string name_;
  Log& log_;
};

// A compound that notes its going.
class LoggedCompound : public CompoundGraph {
 public:
  // The compound starts out shown.
  explicit LoggedCompound(Log& log) : log_(log) { SetShown(1); }
  ~LoggedCompound() override { log_.push_back("~compound"); }

 private:
  Log& log_;
};

class GraphListTest : public GraphFixture {
 protected:
  // The raw pointer is taken before Add because a successful Add takes the graph out of the
  // caller's pointer; the returned probe then belongs to the list.
  ProbeGraph* AddProbe(const std::string& name) {
    std::unique_ptr<PlotItem> graph = std::make_unique<ProbeGraph>(name, log);
    PlotItem* raw = graph.get();
    EXPECT_TRUE(list.Add(graph));
    return static_cast<ProbeGraph*>(raw);
  }
  // Puts a new probe straight into a chosen slot, which the list then owns, and sets the current
  // slot back to 0 so later calls start from a known slot.
  ProbeGraph* PutProbe(std::int16_t slot, const std::string& name) {
    auto* graph = new ProbeGraph(name, log);
    list.SetCurrentSlot(slot);
    list.SetGraphAt(graph);
    list.SetCurrentSlot(0);
    return graph;
  }
  // Gives one entry per slot, with "-" for an empty one; it assumes every held graph is a
  // ProbeGraph.
  std::vector<std::string> SlotNames() {
    std::vector<std::string> names;
    for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
      auto* graph = static_cast<ProbeGraph*>(list.GetGraph(slot));
      names.push_back(graph ? graph->Name() : "-");
    }
    return names;
  }
  // The context is the vector<int> given to SetRemovalContext, and the value is the slot plus one,
  // so slot 4 arrives as 5.
  static void NoteRemoval(void* context, std::int16_t slotPlusOne) {
    static_cast<std::vector<int>*>(context)->push_back(slotPlusOne);
  }

  // The log is declared before the list, so the list is destroyed first and its graphs'
  // destructors still write to a live log.
  Log log;
  GraphList list;
};

TEST_F(GraphListTest, AddTakesTheLowestEmptySlotAndAFullListChangesNothing) {
  EXPECT_EQ(list.Kind(), GraphList::kCartesianKind);
  // With slot 1 taken first, Add must fill slot 0, the lowest empty one.
  PutProbe(1, "one");
  ProbeGraph* zero = AddProbe("zero");
  EXPECT_EQ(list.IndexOf(zero), 0);
  list.SetCurrentSlot(9);
  // Slots 0 and 1 are filled, so these kSlotCount − 2 adds fill every remaining slot and leave the
  // list full.
  for (int i = 2; i < GraphList::kSlotCount; ++i) AddProbe("g" + std::to_string(i));
  EXPECT_EQ(list.CurrentSlot(), 9) << "Add gives the current slot back";
  // With no empty slot left, a search for an empty place finds none.
  EXPECT_EQ(list.IndexOf(nullptr), -1);

  std::vector<std::string> before = SlotNames();
  std::unique_ptr<PlotItem> extra = std::make_unique<ProbeGraph>("extra", log);
  EXPECT_FALSE(list.Add(extra));
  ASSERT_NE(extra, nullptr) << "a graph that was not added stays the caller's";
  EXPECT_EQ(extra->Owner(), nullptr);
  EXPECT_EQ(SlotNames(), before);
  EXPECT_EQ(list.CurrentSlot(), 9);

  // Negative and too-large slots both give null rather than being read.
  for (std::int32_t slot : {-1, 15, 1000, -32768}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(list.GetGraph(slot), nullptr);
  }
  EXPECT_NE(list.GetGraph(14), nullptr);
  // An out-of-range current slot falls back to 0.
  list.SetCurrentSlot(15);
  EXPECT_EQ(list.CurrentSlot(), 0);
}

TEST_F(GraphListTest, IndexOfGivesTheLowestSlotOfAGraphOrOfAnEmptyPlace) {
  // One graph is held in slots 5 and 2, "a" in 0 and "b" in 1, so the lowest slot of the graph is
  // 2 and the first empty place is 3.
  ProbeGraph* twice = PutProbe(5, "twice");
  list.SetCurrentSlot(2);
  list.SetGraphAt(twice);
  PutProbe(0, "a");
  PutProbe(1, "b");
  EXPECT_EQ(list.IndexOf(twice), 2);
  EXPECT_EQ(list.IndexOf(nullptr), 3);
  ProbeGraph stranger("stranger", log);
  EXPECT_EQ(list.IndexOf(&stranger), -1);

  // Emptying one of its slots leaves it in the other, still the list's.
  list.Remove(twice);
  EXPECT_EQ(list.IndexOf(twice), 5);
  EXPECT_EQ(twice->Owner(), &list);
  // Replacing it in its last slot destroys it, once.
  list.SetCurrentSlot(5);
  list.SetGraphAt(nullptr);
  EXPECT_EQ(std::count(log.begin(), log.end(), "~twice"), 1);
  EXPECT_EQ(list.GetGraph(5), nullptr);
}

TEST_F(GraphListTest, SetGraphAtReplacesTheCurrentSlotAndBindsTheFrame) {
  ProbeGraph* old = PutProbe(3, "old");
  list.SetFrame(&frame);
  EXPECT_EQ(old->Frame(), &frame);
  EXPECT_EQ(log.back(), "frame old");

  list.SetCurrentSlot(3);
  auto* replacement = new ProbeGraph("new", log);
  list.SetGraphAt(replacement);
  // The first "frame old" comes from SetGraphAt inside PutProbe and the second from list.SetFrame.
  // The old graph is destroyed before the new one is bound.
  EXPECT_EQ((Log{"frame old", "frame old", "~old", "frame new"}), Log(log.begin(), log.end()));
  EXPECT_EQ(list.GetGraph(3), replacement);
  EXPECT_EQ(replacement->Frame(), &frame);
  EXPECT_EQ(replacement->Owner(), &list);
}

TEST_F(GraphListTest, RemoveTellsTheCallbackTheSlotPlusOneAndRedrawsShownGraphs) {
  std::vector<int> removed;
  list.SetRemovalContext(&removed);
  list.SetRemovalCallback(NoteRemoval);
  list.SetFrame(&frame);
  for (int i = 0; i < 6; ++i) AddProbe("g" + std::to_string(i));
  PlotItem* four = list.GetGraph(4);
  four->SetShown(1);
  window->Update();
  ASSERT_TRUE(window->InvalidArea().empty());

  // Slot 4 is reported to the callback as 5, and the graph is handed back undestroyed with no
  // owner.
  list.Remove(four);
  EXPECT_EQ(removed, (std::vector<int>{5}));
  EXPECT_EQ(list.GetGraph(4), nullptr);
  EXPECT_EQ(list.IndexOf(nullptr), 4);
  EXPECT_EQ(four->Owner(), nullptr);
  EXPECT_FALSE(window->InvalidArea().empty()) << "a shown graph that leaves asks for a redraw";
  std::unique_ptr<PlotItem> handedBack(four);  // the caller's now
  EXPECT_TRUE(std::find(log.begin(), log.end(), "~g4") == log.end());

  window->Update();
  // The pointer shares the graph with the list until Remove hands it back, and from then on it is
  // the only owner. Slot 2 is reported as 3.
  std::unique_ptr<PlotItem> two(list.GetGraph(2));
  list.Remove(two.get());  // hidden: no redraw
  EXPECT_TRUE(window->InvalidArea().empty());
  EXPECT_EQ(removed, (std::vector<int>{5, 3}));
  list.Remove(handedBack.get());  // not held: nothing
  EXPECT_EQ(removed, (std::vector<int>{5, 3}));
}

TEST_F(GraphListTest, CompactMovesGraphsDownInOrder) {
  // Graphs in slots 0, 3 and 7 move to 0, 1 and 2 while keeping their order. The current slot is
  // not touched, and nothing is destroyed by the move.
  PutProbe(0, "a");
  PutProbe(3, "b");
  PutProbe(7, "c");
  list.SetCurrentSlot(6);
  list.Compact();
  std::vector<std::string> names = SlotNames();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"a", "b", "c", "-"}));
  EXPECT_EQ(list.CurrentSlot(), 6);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "~b") == log.end());
}

TEST_F(GraphListTest, DrawAllDrawsInSlotOrder) {
  PutProbe(9, "nine");
  PutProbe(1, "one");
  PutProbe(5, "five");
  // Drops the "frame" entries that PutProbe left, so only draws remain.
  log.clear();
  list.DrawAll();
  EXPECT_EQ(log, (Log{"draw one", "draw five", "draw nine"}));
}

TEST_F(GraphListTest, DestroyingAGraphThatACompoundRefersToDestroysBoth) {
  std::vector<int> removed;
  list.SetRemovalContext(&removed);
  list.SetRemovalCallback(NoteRemoval);
  ProbeGraph* member = PutProbe(0, "member");
  ProbeGraph* other = PutProbe(1, "other");
  auto* compound = new LoggedCompound(log);
  // The compound in slot 3 refers to slots 0 and 1; Refresh registers it as a dependent of both
  // members.
  const std::int16_t slots[] = {0, 1};
  compound->SetMemberSlots(slots);
  list.SetCurrentSlot(3);
  list.SetGraphAt(compound);
  ASSERT_TRUE(compound->Refresh());
  EXPECT_EQ(other->DependentCount(), 1);

  // Deleting a member outside the list empties its slot and takes the compound with it. The
  // compound's slot 3 is reported (as 4) before the member's slot 0 (as 1).
  delete member;
  EXPECT_EQ(list.GetGraph(0), nullptr);
  EXPECT_EQ(list.GetGraph(3), nullptr);
  EXPECT_EQ(list.GetGraph(1), other);
  EXPECT_EQ(removed, (std::vector<int>{4, 1}));
  EXPECT_EQ(other->DependentCount(), 0) << "the compound's other member forgets it";
  EXPECT_EQ(std::count(log.begin(), log.end(), "~compound"), 1);
}

TEST_F(GraphListTest, TheListDestroysEachGraphOnceWithItsCompounds) {
  Log destroyed;
  {
    // This is a list of its own, apart from the fixture's list. The member sits in slots 0 and 4,
    // and the compound in slot 2 refers to slot 4.
    GraphList owner;
    auto* member = new ProbeGraph("member", destroyed);
    auto* compound = new LoggedCompound(destroyed);
    owner.SetGraphAt(member);
    owner.SetCurrentSlot(4);
    owner.SetGraphAt(member);  // held twice
    owner.SetCurrentSlot(2);
    owner.SetGraphAt(compound);
    const std::int16_t slots[] = {4};
    compound->SetMemberSlots(slots);
    ASSERT_TRUE(compound->Refresh());
  }
  EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), "~member"), 1);
  EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), "~compound"), 1);
}

TEST_F(GraphListTest, ADependentThatDoesNotLeaveIsTakenOutWhenItsGraphGoes) {
  // A plain item registered as a dependent never removes itself: the
  // destroyed graph takes it out, so its destructor ends.
  ProbeGraph survivor("survivor", log);
  auto graph = std::make_unique<ProbeGraph>("graph", log);
  // The survivor outlives the graph and is destroyed only when the test body ends.
  ASSERT_TRUE(graph->AddDependent(&survivor));
  graph.reset();
  EXPECT_EQ(log.back(), "~graph");
}

TEST_F(GraphListTest, ToolkitWrappers) {
  // GetWidgetOwner gives back whatever pointer SetOwner stored.
  int owner = 0;
  canvas->SetOwner(&owner);
  EXPECT_EQ(GetWidgetOwner(canvas), &owner);
  EXPECT_EQ(GetWidgetOwner(nullptr), nullptr);
  SetWidgetText(canvas, "(1, 2)");
  EXPECT_EQ(canvas->Text(), "(1, 2)");
  // A null text or a null widget leaves the widget as it was.
  SetWidgetText(canvas, nullptr);
  SetWidgetText(nullptr, "x");
  EXPECT_EQ(canvas->Text(), "(1, 2)");
  window->Update();
  // A redraw with false still marks part of the window invalid; a null widget is accepted.
  RedrawWidget(canvas, false);
  EXPECT_FALSE(window->InvalidArea().empty());
  RedrawWidget(nullptr, true);
}

}  // namespace
}  // namespace npoveq::plot
