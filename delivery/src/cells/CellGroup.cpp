/*
 * Lays cells out on a page region, using the group's own clone of a drawing area. The rectangle
 * and the free space start equal; cells go into columns, and footers are cut from the bottom of
 * the free space. Place keeps opening columns while a cell reports height left over, splitting the
 * cell so its rest continues. Reset and TakeArea swap in a fresh area clone, and Clone copies the
 * group with its child cells and current column.
 */
#include "delivery/CellGroup.h"

#include <algorithm>
#include <memory>

#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"

namespace npoveq::delivery {

namespace {

struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};

CellRect RectOf(DrawingArea* area) {
  if (area == nullptr) return CellRect();
  return CellRect{area->GetLeft(), area->GetTop(), area->GetWidth(), area->GetHeight()};
}

}  // namespace

// Without a context there is one column; the gap is a quarter of the layout resolution.
CellGroup::CellGroup(DisplayContext* context, DrawingArea* area) : context_(context) {
  columnCount_ = context ? context->GetPageColumnCount() : 1;
  columnGap_ = LayoutResolution() / 4;
  TakeArea(area);
}

CellGroup::CellGroup(const CellGroup& other)
    : LayoutCell(other),
      ContainerCell(other),
      context_(other.context_),
      firstNode_(other.firstNode_),
      pageNumber_(other.pageNumber_),
      footerHeight_(other.footerHeight_) {
  // The area is cloned, so each group deletes only its own; child cells are copied in Clone, not
  // here.
  if (other.area_) area_ = other.area_->Clone();
}

CellGroup::~CellGroup() {
  delete area_;
  area_ = nullptr;
  firstNode_.Release();
}

void CellGroup::TakeArea(DrawingArea* area) {
  std::unique_ptr<DrawingArea, AreaDeleter> copy(area ? area->Clone() : nullptr);
  delete area_;
  area_ = copy.release();
  rect_ = RectOf(area_);
  free_ = rect_;
}

void CellGroup::Reset(DisplayContext* context, DrawingArea* area) {
  // The clone first: when it cannot be made the page stays as it was.
  std::unique_ptr<DrawingArea, AreaDeleter> copy(area ? area->Clone() : nullptr);
  while (!children_.empty()) {
    LayoutCell* child = children_.back();
    children_.pop_back();
    delete child;
  }
  firstNode_.Release();
  currentColumn_ = nullptr;
  pageNumber_ = 0;
  footerHeight_ = 0;
  context_ = context;
  delete area_;
  area_ = copy.release();
  rect_ = RectOf(area_);
  free_ = rect_;
}

CellRect CellGroup::GetRect() { return area_ ? RectOf(area_) : rect_; }

LayoutCell* CellGroup::HitTest(CellPoint point) {
  for (LayoutCell* child : children_) {
    if (LayoutCell* hit = child->HitTest(point)) return hit;
  }
  return nullptr;
}

NodeRef CellGroup::GetNode(bool deep) {
  if (deep && !children_.empty()) return children_.front()->GetNode(true);
  return NodeRef();
}

bool CellGroup::Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) {
  if (remaining) *remaining = 0;
  bool placed = false;
  ContainerCell* column = currentColumn_ ? currentColumn_ : AddColumn(0);
  try {
    while (column) {
      // Each column is tried in turn. A nonzero remaining opens a new column, and once something
      // was placed, the cell is split there so its rest goes on. A null remaining allows one try
      // only.
      placed = column->Place(cell, force, remaining, asIfEmpty) || placed;
      if (remaining == nullptr || *remaining == 0) break;
      column = AddColumn(0);
      if (column && placed) cell = cell->Split(*remaining);
    }
  } catch (...) {
    // What the columns hold is theirs: the caller keeps only a cell that
    // was not placed.
    if (cell && cell->GetParent() != nullptr) cell = nullptr;
    throw;
  }
  if (!firstNode_.IsSet() && cell) firstNode_ = cell->GetNode(true);
  return placed;
}

bool CellGroup::PlaceHeader(LayoutCell* cell, bool force, int32_t* height) {
  // With no column yet, the header opens the first one. Otherwise it is only measured against the
  // group's width, with its parent set first, and it is not placed.
  if (currentColumn_ == nullptr) return PlaceInColumn(cell, force, height, true);
  if (height) {
    cell->SetParent(this);
    *height = cell->HeightForWidth(GetRect().width, context_, nullptr);
  }
  return false;
}

bool CellGroup::PlaceFooter(LayoutCell* cell, LayoutCell* other) {
  // Both heights are measured before the free-space check, and the footer takes the taller. With
  // free height 700, hc 40 and ho 60, it starts at 660, is 60 high and leaves 640 free.
  const int32_t hc = cell->HeightForWidth(free_.width, context_, area_);
  const int32_t ho = other ? other->HeightForWidth(free_.width, context_, nullptr) : 0;
  if (free_.height < 1) return false;
  const int32_t footer = std::max(hc, ho);
  Insert(cell, false);
  footerHeight_ = footer;
  cell->SetRect(CellRect{free_.x, free_.y + free_.height - hc, free_.width, footer});
  free_.height -= footer;
  return true;
}

LayoutCell* CellGroup::Clone() {
  std::unique_ptr<CellGroup> copy(new CellGroup(*this));
  copy->children_.reserve(children_.size());
  for (LayoutCell* child : children_) {
    LayoutCell* cloned = child->Clone();
    copy->children_.push_back(cloned);
    cloned->SetParent(copy.get());
    // The current column is mapped to its clone, so the copy keeps filling the same column.
    if (child == currentColumn_) copy->currentColumn_ = dynamic_cast<ContainerCell*>(cloned);
  }
  return copy.release();
}

}  // namespace npoveq::delivery
