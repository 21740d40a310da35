// The shaded intersection of the regions that other graphs' relations
// describe: a compound refers to its members by their slots in the plot's
// graph list, binds them once the whole list is there, and shades, in blue
// with the "PATT_CMPND" pattern, what every member's shading has in common.
//
// Design notes:
//   1. A compound is bound once. Binding looks each stored slot up in the
//      compound's own list and registers the compound as a dependent of
//      every member found; a slot that holds no graph leaves the compound
//      unbound.
//   2. More than 15 members, slot numbers outside 0 .. 14, a slot holding
//      the compound itself, a member named twice and compounds that refer
//      to each other in a cycle are refused: such a compound registers nowhere, stays unbound
//      and draws nothing, so drawing never recurses without end.
//   3. Deleting a member deletes the compound (it leaves its list); a
//      compound therefore lives on the heap, in a graph list.
//   4. Drawing narrows one comb of strips, made by the outermost compound
//      over the frame's window (and the x range of its y = f(x) members),
//      by every member in turn; a nested compound draws its members into
//      the same comb.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plot/PlotItem.h"

namespace npoveq::plot {

class CompoundGraph : public PlotItem {
 public:
  /// At most this many members.
  static constexpr std::int32_t kMaxMembers = 15;

  /// Type 13; bound, with no members.
  CompoundGraph();
  /// Reads the header and the member slots, unbound until Refresh; more
  /// than 15 fail the stream.
  explicit CompoundGraph(toolkit::Stream& source);
  /// Writes each member's slot in its list as it is now (and keeps it as
  /// the stored slot); an unbound compound writes its stored slots. At most
  /// 15 are written.
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;
  /// Every member forgets the compound first; then its own dependents are
  /// told and it leaves its list, as any item does.
  ~CompoundGraph() override;

  /// The members' slots as stored (counted from 0); the compound becomes
  /// unbound until the next Refresh, and any members bound before are let
  /// go. False for more than 15, which binding refuses.
  bool SetMemberSlots(std::span<const std::int16_t> slots);
  /// Binds the members once (design notes 1 and 2); true when the compound
  /// is bound and has members.
  bool Refresh() override;
  /// The shading of the members' common region (design note 4); nothing
  /// when hidden or unbound.
  void Draw() override;
  /// Takes the item out of the compound's dependents; when it is one of
  /// the members, the compound deletes itself (design note 3).
  void RemoveDependent(PlotItem* item) override;

  bool IsBound() const { return bound_; }
  std::int32_t MemberCount() const { return static_cast<std::int32_t>(slots_.size()); }
  /// The stored slot of member i; -1 outside the members.
  std::int16_t MemberSlot(std::int32_t index) const;
  /// Member i once bound, or null.
  PlotItem* Member(std::int32_t index) const;

 private:
  /// The stored slots are usable: within the list, not the compound, none
  /// twice, no cycle through other compounds.
  bool SlotsAreSound() const;
  /// Whether this compound can be reached from `start` through the members
  /// of compounds (bound members, or the slots of unbound ones).
  bool IsReachableFrom(PlotItem* start) const;
  /// Lets every bound member go (it forgets the compound).
  void ReleaseMembers();

  std::vector<std::int16_t> slots_;
  std::vector<PlotItem*> members_;
  bool bound_ = true;
};

}  // namespace npoveq::plot
