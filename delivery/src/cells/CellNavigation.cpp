// Hit-testing, walks, node queries, selection, clicks and keys of the cells.
#include <algorithm>
#include <memory>

#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"
#include "delivery/LayoutCell.h"
#include "delivery/NodeCollector.h"

namespace npoveq::delivery {

namespace {

// Sub-areas made for selection frames are freed through this once drawing is done.
struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};
using AreaHolder = std::unique_ptr<DrawingArea, AreaDeleter>;

// Key acts only on these two codes; kKeyPrevious walks backwards and kKeyNext forwards.
constexpr int32_t kKeyPrevious = 21;
constexpr int32_t kKeyNext = 22;

// A classId of 0 accepts any set node; otherwise the node's content class must be equal to it.
bool NodeMatches(const NodeRef& node, int32_t classId) {
  return node.IsSet() && (classId == 0 || node->GetContentClassID() == classId);
}

}  // namespace

// ----------------------------------------------------------------- LeafCell

LayoutCell* LeafCell::Previous(bool deep, LayoutCell*) {
  // The from argument is ignored: the parent is asked for the neighbour of this cell. A cell
  // without a parent has none.
  return parent_ ? parent_->Previous(deep, this) : nullptr;
}

LayoutCell* LeafCell::Next(bool deep, LayoutCell*) { return parent_ ? parent_->Next(deep, this) : nullptr; }

// A leaf answers only for itself; containers pass the point down to their children.
LayoutCell* LeafCell::HitTest(CellPoint point) { return GetRect().Contains(point) ? this : nullptr; }

// The caller owns the area made here. Its height is clipped at the parent's bottom: a cell at y
// 100, height 50, in a parent ending at 130 gets a frame area 30 high.
DrawingArea* LeafCell::MakeFrameArea() {
  if (parent_ == nullptr) return nullptr;
  DrawingArea* area = parent_->GetArea();
  if (area == nullptr) return nullptr;
  const CellRect r = GetRect();
  const int32_t bottom = std::min(r.Bottom(), parent_->GetRect().Bottom());
  return area->MakeSubArea(r.y, r.x, bottom - r.y, r.width);
}

// The flag is set before the parts are walked. A leaf part's Select or Deselect returns early once
// its flag already matches, which ends the calls the parts make to one another. The walk starts
// from the first part, so every piece of a split cell follows this one.
void LeafCell::ChangeSelection(bool on, bool redraw) {
  SetSelectedFlag(on);
  LayoutCell* first = this;
  while (first->GetPreviousPart()) first = first->GetPreviousPart();
  for (LayoutCell* part = first; part; part = part->GetNextPart()) {
    if (on)
      part->Select(redraw);
    else
      part->Deselect(redraw);
  }
  // Only this part's frame is drawn now; the other parts drew their own from their own
  // ChangeSelection.
  if (redraw) {
    AreaHolder area(MakeFrameArea());
    if (area) DrawSelection(area.get(), SelectionFrameFlag(), true);
  }
}

void LeafCell::Select(bool redraw) {
  // Unselectable cells never turn on, and a second Select does nothing.
  if (!selectable_ || selected_) return;
  ChangeSelection(true, redraw);
}

void LeafCell::Deselect(bool redraw) {
  if (!selected_) return;
  ChangeSelection(false, redraw);
}

void LeafCell::RedrawSelection() {
  if (!selected_) return;
  AreaHolder area(MakeFrameArea());
  // Style on but now off makes DrawSelection join the frame to selected neighbours.
  if (area) DrawSelection(area.get(), true, false);
}

// A frame drawn in style and at once has no joins. Otherwise the nearest selected cell before and
// after is found. If it touches this cell's edge exactly, the join is the narrower of the two
// widths: a selected cell above ending at y 100, 200 wide, over this cell at y 100, 150 wide,
// gives topJoin 150.
void LeafCell::DrawSelection(DrawingArea* area, bool style, bool now) {
  if (area == nullptr) return;
  if (style && now) {
    area->DrawSelectionFrame(true, true, 0, 0);
    return;
  }
  const CellRect r = GetRect();
  int32_t topJoin = 0;
  int32_t bottomJoin = 0;
  LayoutCell* before = Previous(false, nullptr);
  while (before && !before->IsSelected()) before = before->Previous(false, nullptr);
  if (before) {
    const CellRect b = before->GetRect();
    if (b.Bottom() == r.y) topJoin = b.width < r.width ? b.width : r.width;
  }
  LayoutCell* after = Next(false, nullptr);
  while (after && !after->IsSelected()) after = after->Next(false, nullptr);
  if (after) {
    const CellRect a = after->GetRect();
    if (a.y == r.Bottom()) bottomJoin = a.width < r.width ? a.width : r.width;
  }
  area->DrawSelectionFrame(style, now, topJoin, bottomJoin);
}

// ------------------------------------------------------------ ContainerCell

LayoutCell* ContainerCell::First(bool deep) {
  // An empty container is its own first and last cell in a deep walk, so such walks still stop at
  // it; in a shallow walk it has none.
  if (children_.empty()) {
    if (!deep) return nullptr;
    return this;
  }
  return deep ? children_.front()->First(true) : children_.front();
}

LayoutCell* ContainerCell::Last(bool deep) {
  if (children_.empty()) {
    if (!deep) return nullptr;
    return this;
  }
  return deep ? children_.back()->Last(true) : children_.back();
}

// from must be a direct child, or the result is null. The sibling returned is not descended into;
// deep is only passed up when the last child is passed.
LayoutCell* ContainerCell::Next(bool deep, LayoutCell* from) {
  const int32_t at = IndexOf(from);
  if (at < 0) return nullptr;
  if (at + 1 < CountChildren()) return children_[static_cast<std::size_t>(at) + 1];
  return parent_ ? parent_->Next(deep, this) : nullptr;
}

LayoutCell* ContainerCell::Previous(bool deep, LayoutCell* from) {
  const int32_t at = IndexOf(from);
  if (at < 0) return nullptr;
  if (at > 0) return children_[static_cast<std::size_t>(at) - 1];
  return parent_ ? parent_->Previous(deep, this) : nullptr;
}

// Children are tried in list order and the first hit wins. A point inside the container but in no
// child gives null, not the container.
LayoutCell* ContainerCell::HitTest(CellPoint point) {
  if (!GetRect().Contains(point)) return nullptr;
  for (LayoutCell* child : children_) {
    if (LayoutCell* hit = child->HitTest(point)) return hit;
  }
  return nullptr;
}

// A container has no selection of its own; it only passes the call to each child.
void ContainerCell::Deselect(bool redraw) {
  for (LayoutCell* child : children_) child->Deselect(redraw);
}

void ContainerCell::Select(bool redraw) {
  for (LayoutCell* child : children_) child->Select(redraw);
}

void ContainerCell::RedrawSelection() {
  // The walk starts at the first direct child, and only cells reporting IsSelected redraw.
  for (LayoutCell* c = First(false); c; c = c->Next(true, nullptr)) {
    if (c->IsSelected()) c->RedrawSelection();
  }
}

int32_t ContainerCell::CountSelected() {
  int32_t count = 0;
  // The deep walk counts selected cells at every depth, starting from the first leaf.
  for (LayoutCell* c = First(true); c; c = c->Next(true, nullptr)) {
    if (c->IsSelected()) ++count;
  }
  return count;
}

bool ContainerCell::QuerySelectionFlag() {
  for (LayoutCell* c = First(true); c; c = c->Next(true, nullptr)) {
    // A cell counts only if it is selected and also reports the flag.
    if (c->IsSelected() && c->QuerySelectionFlag()) return true;
  }
  return false;
}

// Every child is deselected with redraw before the new cell is selected, so at most that cell
// stays selected among them. It always returns true, which Key and Click pass on.
bool ContainerCell::SelectOnly(LayoutCell* cell) {
  for (LayoutCell* child : children_) child->Deselect(true);
  if (cell) cell->Select(true);
  return true;
}

// The walk goes from the deepest cell under the point up toward this container. A cell that
// handles the click ends it. An unselectable cell that does not hands the click to its parent. The
// first selectable cell that does not becomes the only selection. Reaching this container without
// either returns false.
bool ContainerCell::Click(int32_t x, int32_t y) {
  LayoutCell* h = HitTest(CellPoint{x, y});
  bool handled = false;
  while (h && h != this && !handled) {
    if (h->Click(x, y)) {
      handled = true;
      h = h->GetParent();
    } else if (!h->IsSelectable()) {
      h = h->GetParent();
    } else {
      SelectOnly(h);
      handled = true;
    }
  }
  return handled;
}

// Moves the selection to the nearest selectable cell in the key's direction whose node has the
// same content class as the current cell's. The walk is shallow only when the current node is an
// answer. Running off the end returns false and leaves the selection as it was.
bool ContainerCell::Key(int32_t code) {
  if (children_.empty() || (code != kKeyPrevious && code != kKeyNext)) return false;
  LayoutCell* c = GetCurrentCell();
  if (c == nullptr) return false;
  const NodeRef node = c->GetNode(false);
  if (!node.IsSet()) return false;
  const int32_t k = node->GetContentClassID();
  const bool deep = k != model::kAnswerClass;
  for (;;) {
    c = code == kKeyPrevious ? c->Previous(deep, nullptr) : c->Next(deep, nullptr);
    if (c == nullptr) return false;
    if (!c->IsSelectable()) continue;
    const NodeRef found = c->GetNode(false);
    if (found.IsSet() && found->GetContentClassID() == k) return SelectOnly(c);
  }
}

// A shallow query finds nothing here; a deep one returns the first set node among the children, in
// order.
NodeRef ContainerCell::GetNode(bool deep) {
  if (!deep) return NodeRef();
  for (LayoutCell* child : children_) {
    NodeRef node = child->GetNode(true);
    if (node.IsSet()) return node;
  }
  return NodeRef();
}

bool ContainerCell::ShowsNode(const NodeRef& node, bool deep) {
  if (!deep) return false;
  return std::any_of(children_.begin(), children_.end(),
                     [&](LayoutCell* child) { return child->ShowsNode(node, true); });
}

// First picks the first cell in the deep walk whose bottom is at or below the point and whose
// left-to-right span holds point.x; with none, it uses the last direct child. Matching nodes are
// then searched backwards from that cell, then forwards. If neither search matches, the result is
// whatever the last cell visited gave, which may be unset.
NodeRef ContainerCell::NodeNear(CellPoint point, int32_t classId) {
  LayoutCell* p = nullptr;
  for (LayoutCell* c = First(true); c; c = c->Next(true, nullptr)) {
    const CellRect r = c->GetRect();
    if (r.Bottom() >= point.y && r.x <= point.x && point.x <= r.Right()) {
      p = c;
      break;
    }
  }
  if (p == nullptr) p = Last(false);
  NodeRef node;
  for (LayoutCell* c = p; c; c = c->Previous(true, nullptr)) {
    node = c->GetNode(false);
    if (NodeMatches(node, classId)) return node;
  }
  for (LayoutCell* c = p; c; c = c->Next(true, nullptr)) {
    node = c->GetNode(false);
    if (NodeMatches(node, classId)) return node;
  }
  return node;
}

LayoutCell* ContainerCell::FindNodeCell(const NodeRef& node) {
  // Each cell is asked with deep false, which a container answers with false, so the cell found is
  // one that shows the node itself.
  for (LayoutCell* c = First(false); c; c = c->Next(true, nullptr)) {
    if (c->ShowsNode(node, false)) return c;
  }
  return nullptr;
}

// rect is left untouched when no cell shows the node.
bool ContainerCell::GetNodeRect(const NodeRef& node, CellRect& rect) {
  LayoutCell* cell = FindNodeCell(node);
  if (cell == nullptr) return false;
  rect = cell->GetRect();
  return true;
}

// Only the first child that shows the node, at any depth, is asked for its text; otherwise the
// string is empty.
shell::UnicodeString ContainerCell::GetNodeText(const NodeRef& node) {
  for (LayoutCell* child : children_) {
    if (child->ShowsNode(node, true)) return child->GetNodeText(node);
  }
  return shell::UnicodeString();
}

void ContainerCell::CollectSelectedNodes(NodeCollector& nodes) {
  for (LayoutCell* child : children_) child->CollectSelectedNodes(nodes);
}

int32_t ContainerCell::CountNodeCells() {
  int32_t count = 0;
  // The total comes from the leaves, since a container only adds up its children's counts.
  for (LayoutCell* child : children_) count += child->CountNodeCells();
  return count;
}

bool ContainerCell::RemoveNodeCells(const NodeRef& node) {
  // Going from the back means erasing index i leaves the indices still to visit valid. A child
  // that reports true is taken out, dropped as the current column so no dangling pointer stays,
  // and deleted. The container itself always reports false, so its parent never removes it this
  // way.
  for (std::size_t i = children_.size(); i-- > 0;) {
    LayoutCell* child = children_[i];
    if (!child->RemoveNodeCells(node)) continue;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    if (currentColumn_ == child) currentColumn_ = nullptr;
    delete child;
  }
  return false;
}

}  // namespace npoveq::delivery
