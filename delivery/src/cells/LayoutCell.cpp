/*
 * Holds the base layout cell and the container cell that owns and places children. Every cell is
 * allocated through the plugin allocator and counted while alive. Queries such as area, display
 * context, page number and current cell climb the parent chain until a cell answers, with defaults
 * at the root. Placing a cell in a container's free rect measures it, breaks it with BreakHeight
 * when it is too tall, and reports the height left over so the caller can Split it and carry on
 * elsewhere. Splitting a container moves the children below the line into a new container, and
 * splits the ones that cross it.
 */
#include "delivery/LayoutCell.h"

#include <algorithm>
#include <memory>

#include "base/HighResolutionOutput.h"
#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"

namespace npoveq::delivery {

namespace {

// Raised by each constructor and lowered by the destructor; LiveCellCount reads it.
int32_t liveCells = 0;

// Owns a cell until it is linked; a cell made by operator new goes back
// through the class's own delete.
struct CellDeleter {
  void operator()(LayoutCell* cell) const { delete cell; }
};
using CellHolder = std::unique_ptr<LayoutCell, CellDeleter>;

struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};
using AreaHolder = std::unique_ptr<DrawingArea, AreaDeleter>;

}  // namespace

// Layout sizes follow the screen's vertical resolution.
int32_t LayoutResolution() { return shell::ScreenResolution().vertical; }

int32_t LiveCellCount() { return liveCells; }

// ---------------------------------------------------------------- LayoutCell

void* LayoutCell::operator new(std::size_t size) {
  // A failed plugin allocation throws rather than giving null, so new never hands back a null
  // cell.
  void* block = shell::PluginAlloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void LayoutCell::operator delete(void* block) noexcept { shell::PluginFree(block); }

LayoutCell::LayoutCell() { ++liveCells; }

// Only rect and tag come from other; all other members take their default initializers.
LayoutCell::LayoutCell(const LayoutCell& other) : rect_(other.rect_), tag_(other.tag_) { ++liveCells; }

// The part chain is joined around this cell: deleting B from A, B, C leaves A and C linked.
LayoutCell::~LayoutCell() {
  if (previousPart_) previousPart_->nextPart_ = nextPart_;
  if (nextPart_) nextPart_->previousPart_ = previousPart_;
  --liveCells;
}

// The part becomes the last link after this cell.
void LayoutCell::LinkNextPart(LayoutCell* part) {
  part->previousPart_ = this;
  part->nextPart_ = nullptr;
  nextPart_ = part;
}

// These calls climb to the parent. At a cell without a parent they give null or 0, or do nothing;
// container types that keep the state answer them.
DisplayContext* LayoutCell::GetDisplayContext() { return parent_ ? parent_->GetDisplayContext() : nullptr; }
int32_t LayoutCell::GetPageNumber() { return parent_ ? parent_->GetPageNumber() : 0; }
DrawingArea* LayoutCell::GetArea() { return parent_ ? parent_->GetArea() : nullptr; }
int32_t LayoutCell::GetRootMark() { return parent_ ? parent_->GetRootMark() : 0; }
void LayoutCell::SetRootMark(int32_t mark) {
  if (parent_) parent_->SetRootMark(mark);
}
LayoutCell* LayoutCell::GetCurrentCell() { return parent_ ? parent_->GetCurrentCell() : nullptr; }
void LayoutCell::SetCurrentCell(LayoutCell* cell) {
  if (parent_) parent_->SetCurrentCell(cell);
}
LayoutCell* LayoutCell::GetPageView() { return parent_ ? parent_->GetPageView() : nullptr; }

int32_t LayoutCell::GetSplitPercent() {
  DisplayContext* context = GetDisplayContext();
  // Without a context the threshold is 100, which lets PlaceInColumn break a too-tall cell only in
  // an empty column.
  return context ? context->GetSplitThreshold() : 100;
}

bool LayoutCell::SelectionFrameFlag() {
  DisplayContext* context = GetDisplayContext();
  return context && context->GetSelectionFrameFlag();
}

// ----------------------------------------------------------- ContainerCell

ContainerCell::ContainerCell() = default;

ContainerCell::ContainerCell(const ContainerCell& other)
    : LayoutCell(other),
      free_(other.free_),
      columnCount_(other.columnCount_),
      columnGap_(other.columnGap_),
      contentHeight_(other.contentHeight_) {}

ContainerCell::~ContainerCell() {
  // Children go last to first; each one's destructor unlinks its parts.
  while (!children_.empty()) {
    LayoutCell* child = children_.back();
    // The child is popped before it is deleted, so the list never holds a freed pointer while the
    // child's destructor runs.
    children_.pop_back();
    delete child;
  }
}

int32_t ContainerCell::IndexOf(LayoutCell* cell) const {
  auto found = std::find(children_.begin(), children_.end(), cell);
  // -1 when the cell is not a direct child.
  return found == children_.end() ? -1 : static_cast<int32_t>(found - children_.begin());
}

void ContainerCell::ReserveChild() {
  // Grows 0 to 4, 4 to 12, 12 to 28. Reserving first means a failed allocation throws before the
  // list changes.
  if (children_.size() == children_.capacity()) children_.reserve(children_.size() * 2 + 4);
}

// By top, the scan steps back past children whose top is greater, so the new cell goes after any
// with an equal top. With tops 0, 10, 20, a new 10 lands before 20. Otherwise it is appended. The
// cell's parent is set only once it is in the list.
void ContainerCell::Insert(LayoutCell* cell, bool byTop) {
  ReserveChild();
  auto at = children_.end();
  if (byTop) {
    const int32_t top = cell->GetRect().y;
    while (at != children_.begin() && (*(at - 1))->GetRect().y > top) --at;
  }
  children_.insert(at, cell);
  cell->SetParent(this);
}

void ContainerCell::Remove(LayoutCell* cell) {
  auto found = std::find(children_.begin(), children_.end(), cell);
  // Removing does not delete; the cell is the caller's again.
  if (found == children_.end()) return;
  children_.erase(found);
  if (currentColumn_ == cell) currentColumn_ = nullptr;
}

// Children move by the change in position only. Moving from (0, 0) to (5, 30) moves every child by
// 5 and 30, and a change of size leaves them as they are.
void ContainerCell::SetRect(const CellRect& rect) {
  const int32_t dx = rect.x - rect_.x;
  const int32_t dy = rect.y - rect_.y;
  for (LayoutCell* child : children_) {
    CellRect moved = child->GetRect();
    moved.x += dx;
    moved.y += dy;
    child->SetRect(moved);
  }
  rect_ = rect;
}

bool ContainerCell::Draw(DrawingArea* area) {
  if (area == nullptr) area = GetArea();
  if (area == nullptr) return false;
  const int32_t bottom = rect_.Bottom();
  // A copy: a child that draws may not change the list, but the walk must
  // not depend on that.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    LayoutCell* child = children_[i];
    const CellRect r = child->GetRect();
    // Each child's area is clipped at the container's bottom: a child from 400 to 520 in a
    // container ending at 500 draws into 100 units.
    AreaHolder sub(area->MakeSubArea(r.y, r.x, std::min(r.Bottom(), bottom) - r.y, r.width));
    if (sub) DrawChild(child, sub.get());
  }
  return true;
}

// Containers that need to change how a child is drawn override this one step.
bool ContainerCell::DrawChild(LayoutCell* child, DrawingArea* area) { return child->Draw(area); }

// With no height left, or less width than asked, the current column is cleared and null returned.
// A width of 0 splits the rect evenly: 600 wide in 3 columns with a gap of 30 gives (600 - 60) / 3
// = 180. The gap comes only before a column that follows another, and free_ then moves right past
// the column and gap.
ContainerCell* ContainerCell::AddColumn(int32_t width) {
  if (free_.height <= 0) {
    currentColumn_ = nullptr;
    return nullptr;
  }
  if (width == 0 && columnCount_ > 0) width = (rect_.width - (columnCount_ - 1) * columnGap_) / columnCount_;
  if (free_.width < width) {
    currentColumn_ = nullptr;
    return nullptr;
  }
  const int32_t gap = currentColumn_ ? columnGap_ : 0;
  std::unique_ptr<ContainerCell, CellDeleter> column(new ContainerCell());
  CellRect r = free_;
  r.width = width;
  r.x += gap;
  column->rect_ = r;
  column->free_ = r;
  Insert(column.get(), true);
  ContainerCell* made = column.release();
  free_.x += width + gap;
  free_.width -= width + gap;
  currentColumn_ = made;
  return made;
}

// The first call on a fresh container makes a column of the default width.
ContainerCell* ContainerCell::CurrentColumn() { return currentColumn_ ? currentColumn_ : AddColumn(0); }

bool ContainerCell::Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) {
  return PlaceInColumn(cell, force, remaining, asIfEmpty);
}

// The cell is parented before it is measured, so its area and display context can be found through
// this container. asIfEmpty makes a column with children act like an empty one.
bool ContainerCell::PlaceInColumn(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) {
  if (remaining) *remaining = 0;
  const int32_t n = asIfEmpty ? 0 : CountChildren();
  cell->SetParent(this);
  cell->SetRect(free_);
  int32_t h = 0;
  try {
    h = cell->HeightForWidth(free_.width, GetDisplayContext(), GetArea());
    // In a column that already holds cells, an empty or too-tall cell is refused unless forced and
    // stays the caller's; an empty column always takes at least part of it.
    if ((h == 0 || h > free_.height) && n > 0 && !force) {
      cell->SetParent(nullptr);
      return false;
    }
    if (h > free_.height) {
      // The cell is broken when it is taller than its share of the parent's height (percent below
      // 100) or when the column is empty. With 50% of 1000, the limit is 500, so a cell 700 high
      // in 400 of room asks for a break at 400.
      const int32_t percent = cell->GetSplitPercent();
      const int32_t parentHeight = parent_ ? parent_->GetRect().height : rect_.height;
      const int32_t limit = percent * parentHeight / 100;
      int32_t b = 0;
      if ((limit < h && percent != 100) || n == 0) b = cell->BreakHeight(free_.width, free_.height, n == 0);
      // An empty column takes the whole free height when no break point fits.
      if (n == 0 && b == 0) b = free_.height;
      // With h 700 and a break at 380, the caller is told 320 units are left for the next part.
      if (remaining) *remaining = h - b;
      h = std::min(b, free_.height);
    }
  } catch (...) {
    // Measured but not taken: the cell is still the caller's.
    cell->SetParent(nullptr);
    if (remaining) *remaining = 0;
    throw;
  }
  // A too-tall cell that was not broken ends here with h 0 and is refused, with remaining reset to
  // 0.
  if (h <= 0) {
    cell->SetParent(nullptr);
    if (remaining) *remaining = 0;
    return false;
  }
  CellRect r = cell->GetRect();
  r.height = h;
  cell->SetRect(r);
  try {
    Insert(cell, true);
  } catch (...) {
    cell->SetParent(nullptr);
    if (remaining) *remaining = 0;
    throw;
  }
  free_.y += h;
  free_.height -= h;
  // Once part of a cell is left over, the free area is closed, so nothing more goes into this
  // column.
  if (remaining && *remaining != 0) {
    free_.y += free_.height;
    free_.height = 0;
  }
  return true;
}

// The new container takes the same rect and parent but is not inserted in the parent. The split
// line is rect top plus content height minus remaining: top 100, content 500 and remaining 200
// give 400. Without a content height, the lowest child bottom minus remaining is used. The new
// container keeps the old top and loses the height above the line.
LayoutCell* ContainerCell::Split(int32_t remaining) {
  std::unique_ptr<ContainerCell, CellDeleter> made(new ContainerCell());
  made->rect_ = rect_;
  made->parent_ = parent_;
  int32_t splitY = 0;
  if (contentHeight_ != 0) {
    splitY = rect_.y + contentHeight_ - remaining;
  } else {
    for (LayoutCell* child : children_) splitY = std::max(splitY, child->GetRect().Bottom() - remaining);
  }
  made->rect_.height -= splitY - made->rect_.y;
  made->free_ = made->rect_;
  made->contentHeight_ = made->rect_.height;

  // First everything that allocates: the new list and the parts of the
  // children that cross the line. Nothing is moved until all of it exists.
  made->children_.reserve(children_.size());
  // parts[i] belongs to children_[i]; children that do not cross the line get an empty holder.
  std::vector<CellHolder> parts;
  parts.reserve(children_.size());
  for (LayoutCell* child : children_) {
    const CellRect r = child->GetRect();
    if (r.Bottom() <= splitY || r.y >= splitY) {
      parts.emplace_back();
      continue;
    }
    // The child's part gets the height below the line: a child from 350 to 450 cut at 400 passes
    // 50.
    parts.emplace_back(child->Split(r.Bottom() - splitY));
  }

  const int32_t shift = splitY - made->rect_.y;
  std::size_t keep = 0;
  const std::size_t count = children_.size();
  for (std::size_t i = 0; i < count; ++i) {
    LayoutCell* child = children_[i];
    CellRect r = child->GetRect();
    if (r.Bottom() <= splitY) {
      // Children wholly above the line stay and are compacted forward, in the same order.
      children_[keep++] = child;
    } else if (r.y >= splitY) {
      if (currentColumn_ == child) currentColumn_ = nullptr;
      // Children below the line move up by the distance from the new container's top to the line,
      // keeping their place relative to it.
      r.y -= shift;
      child->SetRect(r);
      made->children_.push_back(child);
      child->SetParent(made.get());
    } else {
      children_[keep++] = child;
      LayoutCell* part = parts[i].release();
      CellRect pr = part->GetRect();
      pr.y = made->rect_.y;
      part->SetRect(pr);
      made->children_.push_back(part);
      part->SetParent(made.get());
      // The crossing child is trimmed to end at the line, and its part starts at the new
      // container's top.
      r.height -= r.Bottom() - splitY;
      child->SetRect(r);
    }
  }
  // The cut-down list now holds only what stays above the line.
  children_.resize(keep);
  return made.release();
}

void ContainerCell::CloneChildrenInto(ContainerCell& copy) const {
  copy.children_.reserve(children_.size());
  for (LayoutCell* child : children_) {
    // Each child is cloned in order, and the current column is mapped to its clone by position.
    // The cast gives null if that clone is not a container.
    LayoutCell* cloned = child->Clone();
    copy.children_.push_back(cloned);
    cloned->SetParent(&copy);
    if (child == currentColumn_) copy.currentColumn_ = dynamic_cast<ContainerCell*>(cloned);
  }
}

LayoutCell* ContainerCell::Clone() {
  // The copy constructor carries geometry and column settings but no children. The holder deletes
  // the copy, and any children cloned so far, if a clone throws.
  std::unique_ptr<ContainerCell, CellDeleter> copy(new ContainerCell(*this));
  CloneChildrenInto(*copy);
  return copy.release();
}

}  // namespace npoveq::delivery
