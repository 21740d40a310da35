// The root of a tree of cells shown in a panel: the content laid out on a
// run of pages of one size, stacked top to bottom with a gap around and
// between them (none in continuous mode). The view draws a page on
// request, turns clicks and keys into selection and finds cells and nodes
// across its pages. Each kind of page decides the page size and margins,
// makes its area and fills the pages.
//
// Design notes.
//  1. A point on a page's right or bottom edge is on no page, unlike a
//     cell's rectangle, so that a point in the gap below a page never
//     reaches it.
//  2. Groups beyond the page count stay in the list for reuse by AddPage;
//     ClearPages deletes them all.
#pragma once

#include <cstdint>
#include <vector>

#include "delivery/LayoutCell.h"
#include "model/CArxCountedRef.h"

namespace npoveq::model {
class MLorim;
}

namespace npoveq::delivery {

class CellGroup;

class PageView : public LayoutCell {
 public:
  PageView();
  /// Deletes the pages, the area and the view's own display context.
  ~PageView() override;
  PageView(const PageView&) = delete;

  /// The view's own plain context, made on first use.
  DisplayContext* GetDisplayContext() override;
  int32_t GetPageNumber() override { return 0; }
  DrawingArea* GetArea() override { return area_; }
  /// Pages are drawn with DrawPage.
  bool Draw(DrawingArea* area) override { return false; }
  /// From one of the pages to the last or first cell of its neighbour.
  LayoutCell* Previous(bool deep, LayoutCell* from) override;
  LayoutCell* Next(bool deep, LayoutCell* from) override;
  LayoutCell* First(bool deep) override;
  LayoutCell* Last(bool deep) override;
  LayoutCell* HitTest(CellPoint point) override;
  /// The total size.
  CellRect GetRect() override { return GetTotalSize(); }
  CellRect GetFreeArea() override { return CellRect(); }
  int32_t GetRootMark() override { return rootMark_; }
  void SetRootMark(int32_t mark) override { rootMark_ = mark; }
  LayoutCell* GetCurrentCell() override { return currentCell_; }
  void SetCurrentCell(LayoutCell* cell) override { currentCell_ = cell; }
  void Deselect(bool redraw) override;
  void Select(bool redraw) override;
  void RedrawSelection() override;
  /// A click on no page, or one that its page does not take, clears the
  /// selection; always true.
  bool Click(int32_t x, int32_t y) override;
  bool QuerySelectionFlag() override;
  /// The first page moves the selection; the current cell is then
  /// scrolled into view. Always true.
  bool Key(int32_t code) override;
  LayoutCell* GetPageView() override { return this; }
  NodeRef GetNode(bool deep) override;
  NodeRef NodeNear(CellPoint point, int32_t classId) override;
  /// The first rect of the pages in order that has a width or a height.
  bool GetNodeRect(const NodeRef& node, CellRect& rect) override;
  void CollectSelectedNodes(NodeCollector& nodes) override;
  int32_t CountNodeCells() override;
  /// The first page's count.
  int32_t CountSelected() override;
  /// Every page drops the node's cells; false.
  bool RemoveNodeCells(const NodeRef& node) override;
  /// A page view is always the root.
  LayoutCell* GetParent() override { return nullptr; }
  void SetParent(LayoutCell* parent) override {}
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override { return false; }
  LayoutCell* Split(int32_t remaining) override { return nullptr; }
  LayoutCell* Clone() override { return nullptr; }

  virtual int32_t GetViewCode() { return 0; }
  /// No pages, no root mark, no current cell; every group is deleted.
  virtual void ClearPages();
  virtual void BuildContent(bool redraw) {}
  /// Forgets the area, builds the content again, clears needs refresh.
  virtual void Refresh(bool redraw);
  virtual void SetNeedsRefresh(bool on) { needsRefresh_ = on ? 1 : 0; }
  virtual bool NeedsRefresh() { return needsRefresh_ != 0; }
  virtual int32_t PageWidth() = 0;
  virtual int32_t PageHeight() = 0;
  virtual int16_t TopMargin() = 0;
  virtual int16_t LeftMargin() = 0;
  virtual int16_t BottomMargin() = 0;
  virtual int16_t RightMargin() = 0;
  /// A quarter inch.
  virtual int16_t PageGap();
  /// All pages with their gaps, from (0, 0).
  virtual CellRect GetTotalSize();
  /// Page k (1-based) with the gaps before it.
  virtual CellRect GetPageRect(int16_t page);
  /// The first cell of the pages in use that shows the node.
  virtual LayoutCell* FindNodeCell(const NodeRef& node);
  /// Nothing for a page number outside 1 to the page count.
  virtual void DrawPage(int16_t page, DrawingArea* area);
  virtual void DrawPageInOwnArea(int16_t page);
  virtual model::CArxCountedRef<model::MLorim> GetViewDocument();
  virtual void ScrollIntoView(const CellRect& rect) {}
  /// The view's area, made by the kind when there is none.
  virtual DrawingArea* EnsureArea() = 0;

  /// A new page (or a kept group reset) over a sub-area of the view's area
  /// inside the margins; null when the margins leave no room.
  CellGroup* AddPage();
  /// The 1-based page that holds the point (design note 1); 0 when none.
  int32_t PageAt(CellPoint point);
  /// Page n (1-based) in use; null otherwise.
  CellGroup* GetPage(int32_t n) const;
  int32_t GetPageCount() const { return pageCount_; }
  void SetContinuous() { continuous_ = 1; }
  bool IsContinuous() const { return continuous_ != 0; }

 protected:
  /// Takes the area (the old one is deleted).
  void SetArea(DrawingArea* area);

 private:
  DisplayContext* displayContext_ = nullptr;
  int32_t rootMark_ = 0;
  LayoutCell* currentCell_ = nullptr;
  DrawingArea* area_ = nullptr;
  std::vector<CellGroup*, CellAllocator<CellGroup*>> pages_;
  int32_t pageCount_ = 0;
  uint8_t continuous_ = 0;
  uint8_t needsRefresh_ = 0;
};

}  // namespace npoveq::delivery
