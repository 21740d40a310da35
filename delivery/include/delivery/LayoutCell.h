// The cells of a page: every question, results table or document page is a
// tree of rectangles that measure themselves for a width, draw through a
// drawing area, stand for model nodes, can be selected, and cut themselves
// where a column ends.
//
// LayoutCell is the base of every cell (and of the page views). LeafCell is
// a cell without children; ContainerCell holds children stacked from the top
// in one or more columns. The question cells derive from both, so both
// inherit LayoutCell virtually and share one rect, parent and tag.
//
// Design notes.
//  1. Cells allocate through the memory layer (class-level operator new),
//     which throws std::bad_alloc once recovery has nothing left. Every
//     operation that allocates (Place, Split, Clone, Insert, AddColumn)
//     makes what it needs before it links anything, so a failure leaves the
//     tree as it was: no cell half-linked, leaked or owned twice.
//  2. A cell handed to Place stays the caller's until it is placed. When
//     Place throws, the caller's pointer names the cell the caller still
//     owns, or is null when that cell had already been placed.
//  3. Walks are flat on purpose: a container asked Next or Previous with a
//     cell that is not one of its children answers none, so a walk ends at
//     the first cell with children that follows a leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/PluginMemory.h"
#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MNode.h"

namespace npoveq::delivery {

class DrawingArea;
class DisplayContext;
class NodeCollector;

struct CellPoint {
  int32_t x = 0;
  int32_t y = 0;
};

/// Left, top, width, height. Both edges are inside.
struct CellRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  int32_t Right() const { return x + width; }
  int32_t Bottom() const { return y + height; }
  bool Contains(CellPoint p) const { return x <= p.x && p.x <= Right() && y <= p.y && p.y <= Bottom(); }
  bool operator==(const CellRect&) const = default;
};

/// Dots per inch that every inch-based spacing of the layout derives from.
int32_t LayoutResolution();

/// Cells constructed and not yet destroyed (leak diagnosis only).
int32_t LiveCellCount();

/// An allocator over the memory layer, for the containers' child lists.
template <class T>
struct CellAllocator {
  using value_type = T;
  CellAllocator() = default;
  template <class U>
  CellAllocator(const CellAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = shell::PluginAlloc(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) { shell::PluginFree(block); }
  template <class U>
  bool operator==(const CellAllocator<U>&) const {
    return true;
  }
};

using NodeRef = model::CArxCountedRef<model::MNode>;

class LayoutCell {
 public:
  /// Memory of the plug-in's layer; std::bad_alloc when it has none left.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  LayoutCell();
  /// Unlinks the cell from its chain of parts.
  virtual ~LayoutCell();
  LayoutCell& operator=(const LayoutCell&) = delete;

  /// Forwarded to the parent (null, 0 or false without one).
  virtual DisplayContext* GetDisplayContext();
  virtual int32_t GetPageNumber();
  virtual DrawingArea* GetArea();
  virtual bool Draw(DrawingArea* area) { return false; }
  virtual LayoutCell* Previous(bool deep, LayoutCell* from) = 0;
  virtual LayoutCell* Next(bool deep, LayoutCell* from) = 0;
  virtual LayoutCell* First(bool deep) = 0;
  virtual LayoutCell* Last(bool deep) = 0;
  virtual LayoutCell* HitTest(CellPoint point) = 0;
  virtual CellRect GetRect() { return rect_; }
  virtual void SetRect(const CellRect& rect) { rect_ = rect; }
  virtual CellRect GetFreeArea() = 0;
  virtual int32_t GetRootMark();
  virtual void SetRootMark(int32_t mark);
  virtual LayoutCell* GetCurrentCell();
  virtual void SetCurrentCell(LayoutCell* cell);
  virtual void Deselect(bool redraw) = 0;
  virtual void Select(bool redraw) = 0;
  virtual void RedrawSelection() = 0;
  virtual bool Click(int32_t x, int32_t y) { return false; }
  virtual bool SelectOnly(LayoutCell* cell) { return false; }
  virtual bool QuerySelectionFlag() { return false; }
  virtual bool Key(int32_t code) { return false; }
  /// The page view at the root of the tree; null outside one.
  virtual LayoutCell* GetPageView();
  virtual LayoutCell* GetParent() { return parent_; }
  virtual void SetParent(LayoutCell* parent) { parent_ = parent; }
  virtual bool IsSelected() { return false; }
  virtual bool IsSelectable() { return false; }
  virtual void DrawSelection(DrawingArea* area, bool style, bool now) {}
  virtual NodeRef GetNode(bool deep) { return NodeRef(); }
  virtual bool ShowsNode(const NodeRef& node, bool deep) { return false; }
  virtual NodeRef NodeNear(CellPoint point, int32_t classId) { return NodeRef(); }
  virtual bool GetNodeRect(const NodeRef& node, CellRect& rect) { return false; }
  virtual shell::UnicodeString GetNodeText(const NodeRef& node) { return shell::UnicodeString("0"); }
  virtual void CollectSelectedNodes(NodeCollector& nodes) {}
  virtual int32_t CountNodeCells() = 0;
  virtual int32_t CountSelected() = 0;
  virtual bool RemoveNodeCells(const NodeRef& node) = 0;
  /// Places the cell in this column (design note 2). remaining, when given,
  /// receives the height that did not fit.
  virtual bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) = 0;
  /// A new cell that shows the last `remaining` units of this one.
  virtual LayoutCell* Split(int32_t remaining) = 0;
  virtual LayoutCell* Clone() = 0;
  virtual int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
    return rect_.height;
  }
  /// The display context's split threshold; 100 without one.
  virtual int32_t GetSplitPercent();
  /// Where the cell may be cut to fit `available`; 0 when it cannot be.
  virtual int32_t BreakHeight(int32_t width, int32_t available, bool force) { return 0; }
  virtual LayoutCell* GetOwnerCell() { return this; }
  virtual LayoutCell* GetTargetCell() { return this; }

  int32_t GetTag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }
  LayoutCell* GetPreviousPart() const { return previousPart_; }
  LayoutCell* GetNextPart() const { return nextPart_; }
  /// Links `part` into this cell's chain as the part that continues it.
  void LinkNextPart(LayoutCell* part);

 protected:
  /// The copy of Clone: rect and tag, no parent, no part links.
  LayoutCell(const LayoutCell& other);
  /// The display context's answer; false without a context.
  bool SelectionFrameFlag();

  CellRect rect_;
  LayoutCell* parent_ = nullptr;
  LayoutCell* previousPart_ = nullptr;
  LayoutCell* nextPart_ = nullptr;
  int32_t tag_ = 0;
};

class LeafCell : public virtual LayoutCell {
 public:
  LeafCell() = default;

  LayoutCell* Previous(bool deep, LayoutCell* from) override;
  LayoutCell* Next(bool deep, LayoutCell* from) override;
  LayoutCell* First(bool deep) override { return this; }
  LayoutCell* Last(bool deep) override { return this; }
  LayoutCell* HitTest(CellPoint point) override;
  CellRect GetFreeArea() override { return CellRect(); }
  void Deselect(bool redraw) override;
  void Select(bool redraw) override;
  void RedrawSelection() override;
  bool IsSelected() override { return selected_ != 0; }
  bool IsSelectable() override { return selectable_ != 0; }
  void DrawSelection(DrawingArea* area, bool style, bool now) override;
  int32_t CountNodeCells() override { return 0; }
  int32_t CountSelected() override { return selected_ ? 1 : 0; }
  bool RemoveNodeCells(const NodeRef& node) override { return ShowsNode(node, true); }
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override { return false; }

  int32_t GetContinuedHeight() const { return continuedHeight_; }
  void SetContinuedHeight(int32_t height) { continuedHeight_ = height; }
  void SetSelectable(bool on) { selectable_ = on ? 1 : 0; }
  bool IsFramed() const { return framed_ != 0; }
  void SetFramed(bool on) { framed_ = on ? 1 : 0; }
  int16_t GetTopSpace() const { return topSpace_; }
  void SetTopSpace(int16_t space) { topSpace_ = space; }
  int16_t GetBottomSpace() const { return bottomSpace_; }
  void SetBottomSpace(int16_t space) { bottomSpace_ = space; }
  int32_t GetBackColor() const { return backColor_; }
  void SetBackColor(int32_t code) { backColor_ = code; }

 protected:
  LeafCell(const LeafCell& other) = default;
  /// Sets or clears the flag on every part of the chain, then draws or
  /// clears the frame of this part when asked.
  void ChangeSelection(bool on, bool redraw);
  /// The sub-area of the page at this cell's place, as the frame is drawn
  /// (clipped at the parent's bottom); null when unplaced or without area.
  DrawingArea* MakeFrameArea();
  void SetSelectedFlag(bool on) { selected_ = on ? 1 : 0; }

  int32_t continuedHeight_ = 0;
  uint8_t selectable_ = 0;
  uint8_t selected_ = 0;
  uint8_t framed_ = 0;
  int16_t topSpace_ = 0;
  int16_t bottomSpace_ = 0;
  int32_t backColor_ = 2;
};

class ContainerCell : public virtual LayoutCell {
 public:
  ContainerCell();
  /// Deletes the children.
  ~ContainerCell() override;

  bool Draw(DrawingArea* area) override;
  LayoutCell* Previous(bool deep, LayoutCell* from) override;
  LayoutCell* Next(bool deep, LayoutCell* from) override;
  LayoutCell* First(bool deep) override;
  LayoutCell* Last(bool deep) override;
  LayoutCell* HitTest(CellPoint point) override;
  /// Moves the children with the cell; the free area stays.
  void SetRect(const CellRect& rect) override;
  CellRect GetFreeArea() override { return free_; }
  void Deselect(bool redraw) override;
  void Select(bool redraw) override;
  void RedrawSelection() override;
  bool Click(int32_t x, int32_t y) override;
  bool SelectOnly(LayoutCell* cell) override;
  bool QuerySelectionFlag() override;
  bool Key(int32_t code) override;
  NodeRef GetNode(bool deep) override;
  bool ShowsNode(const NodeRef& node, bool deep) override;
  NodeRef NodeNear(CellPoint point, int32_t classId) override;
  bool GetNodeRect(const NodeRef& node, CellRect& rect) override;
  shell::UnicodeString GetNodeText(const NodeRef& node) override;
  void CollectSelectedNodes(NodeCollector& nodes) override;
  int32_t CountNodeCells() override;
  int32_t CountSelected() override;
  bool RemoveNodeCells(const NodeRef& node) override;
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override;
  LayoutCell* Split(int32_t remaining) override;
  LayoutCell* Clone() override;

  /// A new column of the width (0: an equal share); null, and no current
  /// column, when no free height or not enough free width is left.
  ContainerCell* AddColumn(int32_t width);
  /// The current column, made with AddColumn(0) when there is none.
  ContainerCell* CurrentColumn();
  /// Takes the cell as a child: appended, or by top after the last child
  /// whose top is at or above its own. The cell stays the caller's when
  /// this throws.
  void Insert(LayoutCell* cell, bool byTop);
  /// Takes the cell out of the children without deleting it.
  void Remove(LayoutCell* cell);
  /// The first cell of the shallow walk that shows the node.
  LayoutCell* FindNodeCell(const NodeRef& node);

  void SetColumnCount(int32_t count) { columnCount_ = count; }
  void SetColumnGap(int32_t gap) { columnGap_ = gap; }
  int32_t GetColumnCount() const { return columnCount_; }
  int32_t GetColumnGap() const { return columnGap_; }
  void SetFreeArea(const CellRect& free) { free_ = free; }
  int32_t GetContentHeight() const { return contentHeight_; }
  void SetContentHeight(int32_t height) { contentHeight_ = height; }
  ContainerCell* GetCurrentColumn() const { return currentColumn_; }
  int32_t CountChildren() const { return static_cast<int32_t>(children_.size()); }
  LayoutCell* ChildAt(int32_t index) const {
    return index >= 0 && index < CountChildren() ? children_[static_cast<std::size_t>(index)] : nullptr;
  }

 protected:
  ContainerCell(const ContainerCell& other);
  /// Draws one child into its sub-area; kinds may draw around it.
  virtual bool DrawChild(LayoutCell* child, DrawingArea* area);
  /// Index of the child, or -1.
  int32_t IndexOf(LayoutCell* cell) const;
  /// The column algorithm, also used by a page for its header.
  bool PlaceInColumn(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty);
  /// Makes room for one more child so that the next push cannot throw.
  void ReserveChild();
  /// Gives copy (made by a copy constructor, without children) clones of
  /// every child, and the clone of the current column.
  void CloneChildrenInto(ContainerCell& copy) const;

  CellRect free_;
  std::vector<LayoutCell*, CellAllocator<LayoutCell*>> children_;
  ContainerCell* currentColumn_ = nullptr;
  int32_t columnCount_ = 1;
  int32_t columnGap_ = 0;
  int32_t contentHeight_ = 0;
};

}  // namespace npoveq::delivery
