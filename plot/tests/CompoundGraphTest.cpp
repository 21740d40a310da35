// Tests of compound graphs: binding members by slot wherever they stand,
// the slots that binding refuses (and that so keep drawing finite), the
// compound going with any of its members, and the shading of the members'
// common region: a wedge of two inequalities, narrowed to the x range of
// its y = f(x) members, in its own pattern, nested compounds included.
#include "plot/CompoundGraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "GraphFixture.h"
#include "plot/GraphList.h"
#include "plot/ParametricGraph.h"

namespace npoveq::plot {
namespace {

void NoteRemoval(void* context, std::int16_t slotPlusOne) {
  static_cast<std::vector<int>*>(context)->push_back(slotPlusOne);
}

class CompoundGraphTest : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    list = std::make_unique<GraphList>();
    list->SetFrame(&frame);
  }
  void TearDown() override {
    list.reset();
    GraphFixture::TearDown();
  }

  /// A hidden y = f(x) in a slot of the list, refreshed.
  FunctionGraph* Function(std::int16_t slot, const char16_t* display, std::int16_t relation,
                          std::int16_t colour = 3) {
    auto graph = Shown(display, relation);
    graph->SetShown(0);
    graph->SetColour(colour);
    return static_cast<FunctionGraph*>(Put(slot, graph.release()));
  }

  /// A shown compound of those slots in a slot of the list (not bound yet).
  CompoundGraph* Compound(std::int16_t slot, std::vector<std::int16_t> slots) {
    auto* compound = new CompoundGraph();
    compound->SetShown(1);
    compound->SetMemberSlots(slots);
    return static_cast<CompoundGraph*>(Put(slot, compound));
  }

  PlotItem* Put(std::int16_t slot, PlotItem* graph) {
    list->SetCurrentSlot(slot);
    list->SetGraphAt(graph);
    list->SetCurrentSlot(0);
    return graph;
  }

  /// Blue pixels of the block of 8 by 8 pixels around a plane point.
  int BlueAround(double x, double y) {
    toolkit::Point p = At(x, y);
    return CountColour(kBlue, {p.x - 4, p.y - 4, 8, 8});
  }

  std::unique_ptr<GraphList> list;
};

TEST_F(CompoundGraphTest, MembersAreBoundBySlotWhereverTheyStand) {
  // The compound comes before its members in the list, as a stream may
  // hold it.
  CompoundGraph* compound = Compound(0, {2, 1});
  FunctionGraph* above = Function(1, u"x", kRelationGt);
  FunctionGraph* below = Function(2, u"2x", kRelationLt);
  EXPECT_FALSE(compound->IsBound());
  ASSERT_TRUE(compound->Refresh());
  EXPECT_TRUE(compound->IsBound());
  EXPECT_EQ(compound->MemberCount(), 2);
  EXPECT_EQ(compound->Member(0), below);
  EXPECT_EQ(compound->Member(1), above);
  EXPECT_EQ(compound->MemberSlot(0), 2);
  EXPECT_EQ(compound->Member(2), nullptr);
  EXPECT_EQ(compound->MemberSlot(-1), -1);
  EXPECT_EQ(above->Dependent(0), compound);
  // Bound once: refreshing again registers nothing more.
  EXPECT_TRUE(compound->Refresh());
  EXPECT_EQ(above->DependentCount(), 1);

  // Made in code, a compound starts bound with no members.
  CompoundGraph empty;
  EXPECT_TRUE(empty.IsBound());
  EXPECT_FALSE(empty.Refresh()) << "no members";
}

TEST_F(CompoundGraphTest, ASlotWithoutAGraphLeavesItUnbound) {
  FunctionGraph* above = Function(0, u"x", kRelationGt);
  CompoundGraph* compound = Compound(3, {0, 5});
  EXPECT_FALSE(compound->Refresh());
  EXPECT_FALSE(compound->IsBound());
  EXPECT_EQ(compound->Member(1), nullptr);
  EXPECT_EQ(compound->Member(0), above) << "the members found are kept";
  compound->Draw();
  EXPECT_TRUE(frame.beginPlots.empty()) << "an unbound compound draws nothing";

  // Once the slot holds a graph, the next refresh binds, registering each
  // member once.
  Function(5, u"2x", kRelationLt);
  EXPECT_TRUE(compound->Refresh());
  EXPECT_EQ(above->DependentCount(), 1);

  // Without a list there is nothing to look slots up in.
  CompoundGraph loose;
  const std::int16_t slots[] = {0};
  loose.SetMemberSlots(slots);
  EXPECT_FALSE(loose.Refresh());
}

TEST_F(CompoundGraphTest, UnsoundSlotsAreRefusedAndBindNothing) {
  struct Row {
    const char* name;
    // Each compound: its own slot and its members' slots.
    std::vector<std::pair<std::int16_t, std::vector<std::int16_t>>> compounds;
    bool graphInTwoSlots = false;  // slot 3 holds the graph of slot 0 too
  };
  const Row rows[] = {
      {"below 0", {{4, {0, -1}}}},
      {"above 14", {{4, {15, 0}}}},
      {"far above", {{4, {32767}}}},
      {"itself", {{4, {0, 4}}}},
      {"a slot twice", {{4, {1, 0, 1}}}},
      {"an empty slot twice", {{4, {0, 5, 5}}}},
      {"a graph in two slots", {{4, {0, 3}}}, true},
      {"two in a cycle", {{4, {0, 5}}, {5, {4}}}},
      {"three in a cycle", {{4, {5}}, {5, {1, 6}}, {6, {4}}}},
      {"sixteen", {{4, std::vector<std::int16_t>(16, 0)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    list = std::make_unique<GraphList>();
    list->SetFrame(&frame);
    FunctionGraph* first = Function(0, u"x", kRelationGt);
    FunctionGraph* second = Function(1, u"2x", kRelationLt);
    if (row.graphInTwoSlots) Put(3, first);
    std::vector<CompoundGraph*> compounds;
    for (const auto& [slot, members] : row.compounds) compounds.push_back(Compound(slot, members));
    frame.beginPlots.clear();
    for (CompoundGraph* compound : compounds) {
      EXPECT_FALSE(compound->Refresh());
      EXPECT_FALSE(compound->IsBound());
      compound->Draw();
    }
    EXPECT_EQ(first->DependentCount(), 0);
    EXPECT_EQ(second->DependentCount(), 0);
    EXPECT_TRUE(frame.beginPlots.empty());
  }
  // A member that cannot take one more dependent is not bound, and
  // neither is any other.
  list = std::make_unique<GraphList>();
  list->SetFrame(&frame);
  FunctionGraph* first = Function(0, u"x", kRelationGt);
  FunctionGraph* crowded = Function(1, u"2x", kRelationLt);
  std::vector<std::unique_ptr<FunctionGraph>> others;
  for (int i = 0; i < PlotItem::kMaxDependents; ++i) {
    others.push_back(std::make_unique<FunctionGraph>());
    ASSERT_TRUE(crowded->AddDependent(others.back().get()));
  }
  CompoundGraph* crowding = Compound(4, {0, 1});
  EXPECT_FALSE(crowding->Refresh());
  EXPECT_FALSE(crowding->IsBound());
  EXPECT_EQ(first->DependentCount(), 0);
  EXPECT_EQ(crowding->Member(0), nullptr);
  for (auto& other : others) crowded->RemoveDependent(other.get());

  // A chain without a cycle binds.
  list = std::make_unique<GraphList>();
  list->SetFrame(&frame);
  Function(0, u"x", kRelationGt);
  Function(1, u"2x", kRelationLt);
  CompoundGraph* outer = Compound(4, {5, 0});
  CompoundGraph* inner = Compound(5, {1});
  EXPECT_TRUE(outer->Refresh());
  EXPECT_TRUE(inner->Refresh());
}

TEST_F(CompoundGraphTest, DeletingAMemberDeletesTheCompound) {
  std::vector<int> removed;
  list->SetRemovalContext(&removed);
  list->SetRemovalCallback(NoteRemoval);
  FunctionGraph* first = Function(0, u"x", kRelationGt);
  FunctionGraph* second = Function(1, u"2x", kRelationLt);
  FunctionGraph* third = Function(2, u"3", kRelationLt);
  CompoundGraph* inner = Compound(3, {0, 1});
  CompoundGraph* outer = Compound(4, {3, 2});
  ASSERT_TRUE(inner->Refresh());
  ASSERT_TRUE(outer->Refresh());
  EXPECT_EQ(inner->Dependent(0), outer);

  // The inner compound goes with its member, and the outer with it.
  delete first;
  for (std::int16_t slot : {0, 3, 4}) EXPECT_EQ(list->GetGraph(slot), nullptr) << slot;
  EXPECT_EQ(list->GetGraph(1), second);
  EXPECT_EQ(second->DependentCount(), 0);
  EXPECT_EQ(third->DependentCount(), 0);
  EXPECT_EQ(removed, (std::vector<int>{5, 4, 1}));

  // Deleting a compound itself leaves its members.
  CompoundGraph* compound = Compound(5, {1, 2});
  ASSERT_TRUE(compound->Refresh());
  delete compound;
  EXPECT_EQ(second->DependentCount(), 0);
  EXPECT_EQ(list->GetGraph(5), nullptr);
  EXPECT_EQ(list->GetGraph(2), third);

  // A member replaced in its slot takes the compound with it.
  compound = Compound(5, {1, 2});
  ASSERT_TRUE(compound->Refresh());
  Function(2, u"4", kRelationLt);
  EXPECT_EQ(list->GetGraph(5), nullptr);
  EXPECT_EQ(second->DependentCount(), 0);

  // Rebinding under new slots lets the old members go.
  compound = Compound(6, {1});
  ASSERT_TRUE(compound->Refresh());
  compound->SetMemberSlots({});
  EXPECT_EQ(second->DependentCount(), 0);

  // A list that goes takes compounds and members once each (sanitizers).
  Compound(7, {1, 2})->Refresh();
  list.reset();
}

TEST_F(CompoundGraphTest, AWedgeOfTwoRelationsIsShadedInItsOwnPattern) {
  FunctionGraph* above = Function(0, u"x", kRelationGt, 3);
  FunctionGraph* below = Function(1, u"2x", kRelationLt, 4);
  CompoundGraph* wedge = Compound(2, {0, 1});
  ASSERT_TRUE(wedge->Refresh());

  // Into a comb of strips: what lies above x and below 2x (each strip
  // narrowed by the samples within half a column of it).
  StripSet strips = WindowStrips();
  wedge->DrawInto(&strips);
  ExpectStrip(StripAt(strips, 1), {{2, 1}}, 0.1);
  ExpectStrip(StripAt(strips, 2.5), {{5, 2.5}}, 0.1);
  ExpectStrip(StripAt(strips, -1), {});

  // Painted: blue in the compound's pattern (2 pixels in 8 of each row)
  // inside the wedge, nothing outside it; the members' lines over it.
  wedge->Draw();
  EXPECT_EQ(BlueAround(3, 4.5), 16);
  EXPECT_GT(BlueAround(1, 1.5), 0);
  EXPECT_EQ(BlueAround(1, 0.4), 0);
  EXPECT_EQ(BlueAround(-1, -1.5), 0);
  EXPECT_EQ(BlueAround(1, 2.6), 0);
  toolkit::Point onLine = At(2, 2);
  EXPECT_GT(CountColour(kRed, {onLine.x - 6, onLine.y - 6, 12, 12}), 0) << "y = x, dashed";
  EXPECT_FALSE(above->IsShown()) << "shown only while the compound draws it";
  EXPECT_FALSE(below->IsShown());
  EXPECT_EQ(wedge->ClipStrips(), nullptr);

  // Hidden or refused, the compound draws nothing.
  Clear();
  frame.refuse = true;
  wedge->Draw();
  wedge->SetShown(0);
  frame.refuse = false;
  wedge->Draw();
  EXPECT_EQ(CountColour(kBlue, frame.ClipRect()), 0);
}

TEST_F(CompoundGraphTest, TheXRangeOfItsFunctionsNarrowsTheShading) {
  FunctionGraph* above = Function(0, u"x", kRelationGt);
  above->SetUpperBoundText(shell::UnicodeString("2"));
  Function(1, u"2x", kRelationLt);
  CompoundGraph* wedge = Compound(2, {0, 1});
  ASSERT_TRUE(wedge->Refresh());
  wedge->Draw();
  EXPECT_GT(BlueAround(1, 1.5), 0);
  // Beyond x = 2 the first member says nothing; the compound shades
  // nothing there rather than all that lies below 2x.
  EXPECT_EQ(BlueAround(3, 4.5), 0);
  EXPECT_EQ(BlueAround(3, 1), 0);
}

TEST_F(CompoundGraphTest, ANestedCompoundNarrowsTheSameStrips) {
  Function(0, u"x", kRelationGt);
  Function(1, u"2x", kRelationLt);
  Function(2, u"3", kRelationLt);
  auto* circle = new ParametricGraph();
  circle->SetFDisplayText(shell::UnicodeString(u"2*cos(t)"));
  circle->SetGDisplayText(shell::UnicodeString(u"2*sin(t)"));
  circle->SetTStartText(shell::UnicodeString("-3.15"));
  circle->SetTEndText(shell::UnicodeString("3.15"));
  circle->SetRelation(kRelationLt);
  ASSERT_TRUE(circle->Refresh());
  Put(3, circle);
  CompoundGraph* inner = Compound(4, {0, 1});
  CompoundGraph* outer = Compound(5, {4, 2});
  CompoundGraph* round = Compound(6, {3, 2});
  for (CompoundGraph* compound : {inner, outer, round}) ASSERT_TRUE(compound->Refresh());

  StripSet strips = WindowStrips();
  outer->DrawInto(&strips);
  ExpectStrip(StripAt(strips, 1), {{2, 1}}, 0.1);
  ExpectStrip(StripAt(strips, 2), {{3, 2}}, 0.1);
  ExpectStrip(StripAt(strips, 4), {});

  // A parametric member's strips narrow the compound's: the disc of radius
  // 2, cut at y = 3 (which it never reaches).
  StripSet disc = WindowStrips();
  round->DrawInto(&disc);
  ExpectStrip(StripAt(disc, 0), {{2, -2}}, 0.1);
  ExpectStrip(StripAt(disc, 3), {});
}

}  // namespace
}  // namespace npoveq::plot
