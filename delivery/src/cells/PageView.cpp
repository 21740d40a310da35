/*
 * Keeps a 1-based list of page cell groups and places them on one drawing area, either stacked
 * with a gap around each page or all at the origin in continuous mode. AddPage makes each page's
 * content area as a sub-area of the view's area (fetched through EnsureArea) and hands it to a new
 * or reused group, while pageCount_ says how many list entries are live pages. The view owns
 * area_, the lazily made display context and every group in pages_. Walks, hit tests, selection
 * and node queries are answered by going through the live pages in order.
 */
#include "delivery/PageView.h"

#include <memory>

#include "delivery/CellGroup.h"
#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"
#include "model/MLorim.h"

namespace npoveq::delivery {

namespace {

struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};

struct CellDeleter {
  void operator()(CellGroup* cell) const { delete cell; }
};

}  // namespace

PageView::PageView() = default;

// Pages go first, so no group outlives the display context it was given.
PageView::~PageView() {
  ClearPages();
  delete area_;
  area_ = nullptr;
  delete displayContext_;
  displayContext_ = nullptr;
}

// Made on first use and owned by the view; every page made by AddPage is given this context.
DisplayContext* PageView::GetDisplayContext() {
  if (displayContext_ == nullptr) displayContext_ = new DisplayContext();
  return displayContext_;
}

// ---- Pages.

int16_t PageView::PageGap() { return static_cast<int16_t>(LayoutResolution() / 4); }

// With resolution 400 the gap is 100; with page height 1000, page 3 sits at y = 100 + 1100 * 2 =
// 2300. In continuous mode every page gets the same rect at the origin.
CellRect PageView::GetPageRect(int16_t page) {
  CellRect rect{0, 0, PageWidth(), PageHeight()};
  if (!continuous_) {
    const int32_t gap = PageGap();
    rect.x = gap;
    rect.y = gap + (gap + rect.height) * (page - 1);
  }
  return rect;
}

// Width gains a gap on each side; height adds one gap plus one page per extra page and a gap at
// each end. For example, 3 pages of height 1000 with gap 100 give 1000 + 1100 * 2 + 200 = 3400.
CellRect PageView::GetTotalSize() {
  CellRect rect{0, 0, PageWidth(), PageHeight()};
  if (!continuous_) {
    const int32_t gap = PageGap();
    rect.width += 2 * gap;
    rect.height += (gap + rect.height) * (pageCount_ - 1) + 2 * gap;
  }
  return rect;
}

// Linear scan; 0 means no page, and GetPage(0) then gives null, so callers need no separate check.
int32_t PageView::PageAt(CellPoint point) {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    const CellRect r = GetPageRect(static_cast<int16_t>(k));
    if (r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height) return k;
  }
  return 0;
}

CellGroup* PageView::GetPage(int32_t n) const {
  if (n < 1 || n > pageCount_) return nullptr;
  return pages_[static_cast<std::size_t>(n) - 1];
}

CellGroup* PageView::AddPage() {
  const int32_t left = LeftMargin();
  const int32_t top = TopMargin();
  const int32_t width = PageWidth() - left - RightMargin();
  const int32_t height = PageHeight() - top - BottomMargin();
  // Margins that leave no content area make no page.
  if (width <= 0 || height <= 0) return nullptr;
  DrawingArea* area = EnsureArea();
  if (area == nullptr) return nullptr;
  CellRect place{0, 0, 0, 0};
  if (!continuous_) {
    place = GetPageRect(static_cast<int16_t>(pageCount_ + 1));
    place.x += left;
    place.y += top;
  }
  // The argument order is top, left, height, width.
  std::unique_ptr<DrawingArea, AreaDeleter> sub(area->MakeSubArea(place.y, place.x, height, width));
  CellGroup* group = nullptr;
  // An entry already past the live count is reset and reused instead of allocating.
  if (static_cast<std::size_t>(pageCount_) < pages_.size()) {
    group = pages_[static_cast<std::size_t>(pageCount_)];
    group->Reset(GetDisplayContext(), sub.get());
  } else {
    // Room in the list first, so that a new group is never left unowned.
    pages_.reserve(pages_.size() + 1);
    std::unique_ptr<CellGroup, CellDeleter> made(new CellGroup(GetDisplayContext(), sub.get()));
    group = made.get();
    group->SetParent(this);
    pages_.push_back(group);
    // The list now owns the group.
    made.release();
  }
  ++pageCount_;
  group->SetPageNumber(pageCount_);
  return group;
}

void PageView::ClearPages() {
  // The root mark and current cell are reset with the pages, so that neither is left pointing into
  // a deleted group.
  rootMark_ = 0;
  currentCell_ = nullptr;
  pageCount_ = 0;
  while (!pages_.empty()) {
    CellGroup* group = pages_.back();
    pages_.pop_back();
    delete group;
  }
}

void PageView::SetArea(DrawingArea* area) {
  // Passing the area already held must not delete it.
  if (area == area_) return;
  delete area_;
  area_ = area;
}

void PageView::Refresh(bool redraw) {
  SetArea(nullptr);
  BuildContent(redraw);
  needsRefresh_ = 0;
}

void PageView::DrawPage(int16_t page, DrawingArea* area) {
  if (CellGroup* group = GetPage(page)) group->Draw(area);
}

void PageView::DrawPageInOwnArea(int16_t page) {
  if (CellGroup* group = GetPage(page)) group->Draw(group->GetArea());
}

// Returns the first match in page order.
LayoutCell* PageView::FindNodeCell(const NodeRef& node) {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    if (LayoutCell* found = GetPage(k)->FindNodeCell(node)) return found;
  }
  return nullptr;
}

model::CArxCountedRef<model::MLorim> PageView::GetViewDocument() { return {}; }

// ---- Walks.

LayoutCell* PageView::Previous(bool deep, LayoutCell* from) {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    if (GetPage(k) != from) continue;
    return k > 1 ? GetPage(k - 1)->Last(deep) : nullptr;
  }
  return nullptr;
}

// Mirror of Previous: the first cell of the following page, or null after the last page.
LayoutCell* PageView::Next(bool deep, LayoutCell* from) {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    if (GetPage(k) != from) continue;
    return k < pageCount_ ? GetPage(k + 1)->First(deep) : nullptr;
  }
  return nullptr;
}

LayoutCell* PageView::First(bool deep) { return pageCount_ > 0 ? GetPage(1)->First(deep) : nullptr; }

LayoutCell* PageView::Last(bool deep) { return pageCount_ > 0 ? GetPage(pageCount_)->Last(deep) : nullptr; }

LayoutCell* PageView::HitTest(CellPoint point) {
  CellGroup* page = GetPage(PageAt(point));
  return page ? page->HitTest(point) : nullptr;
}

// ---- Selection.

void PageView::Deselect(bool redraw) {
  for (int32_t k = 1; k <= pageCount_; ++k) GetPage(k)->Deselect(redraw);
}

void PageView::Select(bool redraw) {
  for (int32_t k = 1; k <= pageCount_; ++k) GetPage(k)->Select(redraw);
}

void PageView::RedrawSelection() {
  for (LayoutCell* c = First(true); c; c = c->Next(true, nullptr)) {
    if (c->IsSelected()) c->RedrawSelection();
  }
}

// A click off every page, or one its page does not take, clears the selection everywhere; the
// click always counts as handled.
bool PageView::Click(int32_t x, int32_t y) {
  CellGroup* page = GetPage(PageAt(CellPoint{x, y}));
  if (page == nullptr || !page->Click(x, y)) Deselect(true);
  return true;
}

bool PageView::QuerySelectionFlag() {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    if (GetPage(k)->QuerySelectionFlag()) return true;
  }
  return false;
}

bool PageView::Key(int32_t code) {
  if (pageCount_ > 0) GetPage(1)->Key(code);
  if (currentCell_) ScrollIntoView(currentCell_->GetRect());
  return true;
}

// ---- Nodes.

NodeRef PageView::GetNode(bool deep) {
  if (deep && pageCount_ > 0) return GetPage(1)->GetNode(true);
  return NodeRef();
}

NodeRef PageView::NodeNear(CellPoint point, int32_t classId) {
  CellGroup* page = GetPage(PageAt(point));
  return page ? page->NodeNear(point, classId) : NodeRef();
}

// A page that does not show the node leaves the rect with zero size, which is how "not found" is
// recognised.
bool PageView::GetNodeRect(const NodeRef& node, CellRect& rect) {
  for (int32_t k = 1; k <= pageCount_; ++k) {
    CellRect found;
    GetPage(k)->GetNodeRect(node, found);
    if (found.width != 0 || found.height != 0) {
      rect = found;
      return true;
    }
  }
  return false;
}

void PageView::CollectSelectedNodes(NodeCollector& nodes) {
  for (int32_t k = 1; k <= pageCount_; ++k) GetPage(k)->CollectSelectedNodes(nodes);
}

int32_t PageView::CountNodeCells() {
  int32_t count = 0;
  for (int32_t k = 1; k <= pageCount_; ++k) count += GetPage(k)->CountNodeCells();
  return count;
}

int32_t PageView::CountSelected() { return pageCount_ > 0 ? GetPage(1)->CountSelected() : 0; }

bool PageView::RemoveNodeCells(const NodeRef& node) {
  for (int32_t k = 1; k <= pageCount_; ++k) GetPage(k)->RemoveNodeCells(node);
  return false;
}

}  // namespace npoveq::delivery
