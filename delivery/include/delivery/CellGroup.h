// The content of one page: a container of columns over its own copy of the
// page's content area, with a header placed across the whole width before
// the first column and a footer kept at the bottom.
#pragma once

#include <cstdint>

#include "delivery/LayoutCell.h"

namespace npoveq::delivery {

class CellGroup : public ContainerCell {
 public:
  /// Columns as the context asks (1 without one), a quarter inch apart;
  /// rect and free area those of the area, of which the group keeps a clone.
  CellGroup(DisplayContext* context, DrawingArea* area);
  /// Deletes the area clone, lets go of the first node, then the children.
  ~CellGroup() override;

  DisplayContext* GetDisplayContext() override { return context_; }
  int32_t GetPageNumber() override { return pageNumber_; }
  DrawingArea* GetArea() override { return area_; }
  /// The page content rectangle: the area's.
  CellRect GetRect() override;
  /// The page answers for its columns without testing its own rectangle.
  LayoutCell* HitTest(CellPoint point) override;
  NodeRef GetNode(bool deep) override;
  /// Fills the columns, splitting the cell across them (design note 2 of
  /// LayoutCell.h); `remaining` is what still has to go on a new page, and
  /// then `cell` is that part.
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override;
  LayoutCell* Clone() override;

  /// Reuse for a new page: no children, columns, first node, page number
  /// or footer; the context and a clone of the area replace the old ones.
  void Reset(DisplayContext* context, DrawingArea* area);
  /// Before the first column: the cell across the whole page; `height`
  /// receives what did not fit. Later: nothing placed, and `height` the
  /// cell's height for the page width.
  bool PlaceHeader(LayoutCell* cell, bool force, int32_t* height);
  /// Keeps the cell at the bottom of the free area, reserving the larger of
  /// its height and `other`'s. False, nothing placed, without free height.
  bool PlaceFooter(LayoutCell* cell, LayoutCell* other);
  void SetPageNumber(int32_t number) { pageNumber_ = number; }
  const NodeRef& GetFirstNode() const { return firstNode_; }
  int32_t GetFooterHeight() const { return footerHeight_; }

 private:
  CellGroup(const CellGroup& other);
  void TakeArea(DrawingArea* area);

  DrawingArea* area_ = nullptr;
  DisplayContext* context_ = nullptr;
  NodeRef firstNode_;
  int32_t pageNumber_ = 0;
  int32_t footerHeight_ = 0;
};

}  // namespace npoveq::delivery
