// The cells that stand for a node of the test outline: a whole question,
// one answer of a question, and an instruction or note shown with it.
//
// A question cell is measured, broken and drawn by the question view that
// the factory makes for its node; once placed it records what that view
// draws (texts, marks, answer cells) as its own children, which is what the
// student then clicks and selects. Answer cells hold the cells a view drew
// for one answer; resource cells hold one instruction or note text.
//
// The question and answer cells are a leaf (selection flags, continued
// height) and a container (their children) at once; both share one
// LayoutCell. Every cell holds one reference to its node for its life.
#pragma once

#include <cstdint>

#include "delivery/DrawingCells.h"
#include "delivery/LayoutCell.h"
#include "model/MAnswer.h"
#include "model/MResource.h"

namespace npoveq::delivery {

class DisplayContext;
class DrawingArea;

class QuestionView;

/// The display flags of a question shown on a question or replay page.
inline constexpr int32_t kQuestionPageFlags = 2;

using QuestionViewMaker = QuestionView* (*)(const NodeRef& node, DisplayContext* context, int32_t flags);
/// The maker of the cells' views from now on (null: CreateQuestionView),
/// for tests that stand in views of their own; answers the one before.
QuestionViewMaker SetQuestionViewMaker(QuestionViewMaker maker);

class QuestionCell : public LeafCell, public ContainerCell {
 public:
  /// Selectable in its flags, though IsSelectable answers false.
  QuestionCell(const NodeRef& node, int32_t displayFlags, int32_t continuedHeight);

  /// Draws the children; without any, lets the question's view draw (a
  /// continuation shows only the last units of it).
  bool Draw(DrawingArea* area) override;
  LayoutCell* Previous(bool deep, LayoutCell* from) override { return ContainerCell::Previous(deep, from); }
  LayoutCell* Next(bool deep, LayoutCell* from) override { return ContainerCell::Next(deep, from); }
  LayoutCell* First(bool deep) override { return ContainerCell::First(deep); }
  LayoutCell* Last(bool deep) override { return ContainerCell::Last(deep); }
  /// A child at the point, else the cell itself when the point is inside.
  LayoutCell* HitTest(CellPoint point) override;
  void SetRect(const CellRect& rect) override { ContainerCell::SetRect(rect); }
  CellRect GetFreeArea() override { return ContainerCell::GetFreeArea(); }
  /// The children only.
  void Deselect(bool redraw) override { ContainerCell::Deselect(redraw); }
  void Select(bool redraw) override { ContainerCell::Select(redraw); }
  void RedrawSelection() override;
  /// Handled, whatever the point: a click on no child selects nothing.
  bool Click(int32_t x, int32_t y) override { return true; }
  bool SelectOnly(LayoutCell* cell) override { return ContainerCell::SelectOnly(cell); }
  bool QuerySelectionFlag() override { return ContainerCell::QuerySelectionFlag(); }
  bool Key(int32_t code) override { return ContainerCell::Key(code); }
  bool IsSelected() override { return LeafCell::IsSelected(); }
  bool IsSelectable() override { return false; }
  void DrawSelection(DrawingArea* area, bool style, bool now) override {
    LeafCell::DrawSelection(area, style, now);
  }
  NodeRef GetNode(bool deep) override { return node_; }
  bool ShowsNode(const NodeRef& node, bool deep) override;
  NodeRef NodeNear(CellPoint point, int32_t classId) override {
    return ContainerCell::NodeNear(point, classId);
  }
  bool GetNodeRect(const NodeRef& node, CellRect& rect) override {
    return ContainerCell::GetNodeRect(node, rect);
  }
  shell::UnicodeString GetNodeText(const NodeRef& node) override { return ContainerCell::GetNodeText(node); }
  void CollectSelectedNodes(NodeCollector& nodes) override;
  int32_t CountNodeCells() override { return 1; }
  int32_t CountSelected() override { return LeafCell::CountSelected(); }
  bool RemoveNodeCells(const NodeRef& node) override { return ShowsNode(node, true); }
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override {
    return ContainerCell::Place(cell, force, remaining, asIfEmpty);
  }
  /// The continuation, linked as the next part, taking the children below
  /// the split line.
  LayoutCell* Split(int32_t remaining) override;
  LayoutCell* Clone() override;
  /// The continued height; the cached height once measured or built;
  /// else the view's measure (cached).
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  /// Only for display flags 2 or 4: the view's break, refused (0) when
  /// less than an inch down unless forced.
  int32_t BreakHeight(int32_t width, int32_t available, bool force) override;

  /// Records what the view draws as the children, once.
  void BuildChildren(DisplayContext* context);

  int32_t GetDisplayFlags() const { return displayFlags_; }

 protected:
  QuestionCell(const QuestionCell& other);

 private:
  NodeRef node_;
  int32_t displayFlags_ = 0;
};

class AnswerCell : public LeafCell, public ContainerCell {
 public:
  /// The answer's own node, made (and linked to the answer) when it has
  /// none.
  AnswerCell(model::MAnswer* answer, int32_t continuedHeight);

  /// The children, then the frame when selected.
  bool Draw(DrawingArea* area) override;
  LayoutCell* Previous(bool deep, LayoutCell* from) override { return ContainerCell::Previous(deep, from); }
  LayoutCell* Next(bool deep, LayoutCell* from) override { return ContainerCell::Next(deep, from); }
  LayoutCell* First(bool deep) override { return ContainerCell::First(deep); }
  LayoutCell* Last(bool deep) override { return ContainerCell::Last(deep); }
  LayoutCell* HitTest(CellPoint point) override;
  void SetRect(const CellRect& rect) override { ContainerCell::SetRect(rect); }
  CellRect GetFreeArea() override { return ContainerCell::GetFreeArea(); }
  /// The children, then the cell itself.
  void Deselect(bool redraw) override;
  void Select(bool redraw) override;
  void RedrawSelection() override;
  /// Goes to the child at the point.
  bool Click(int32_t x, int32_t y) override;
  bool SelectOnly(LayoutCell* cell) override { return ContainerCell::SelectOnly(cell); }
  bool QuerySelectionFlag() override { return ContainerCell::QuerySelectionFlag(); }
  bool Key(int32_t code) override { return ContainerCell::Key(code); }
  bool IsSelected() override { return LeafCell::IsSelected(); }
  bool IsSelectable() override { return LeafCell::IsSelectable(); }
  void DrawSelection(DrawingArea* area, bool style, bool now) override {
    LeafCell::DrawSelection(area, style, now);
  }
  NodeRef GetNode(bool deep) override { return node_; }
  bool ShowsNode(const NodeRef& node, bool deep) override;
  NodeRef NodeNear(CellPoint point, int32_t classId) override {
    return ContainerCell::NodeNear(point, classId);
  }
  bool GetNodeRect(const NodeRef& node, CellRect& rect) override {
    return ContainerCell::GetNodeRect(node, rect);
  }
  shell::UnicodeString GetNodeText(const NodeRef& node) override { return ContainerCell::GetNodeText(node); }
  void CollectSelectedNodes(NodeCollector& nodes) override;
  int32_t CountNodeCells() override { return 1; }
  int32_t CountSelected() override { return 1; }
  bool RemoveNodeCells(const NodeRef& node) override { return ShowsNode(node, true); }
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override {
    return ContainerCell::Place(cell, force, remaining, asIfEmpty);
  }
  LayoutCell* Split(int32_t remaining) override;
  LayoutCell* Clone() override;
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  /// An answer can be cut anywhere.
  int32_t BreakHeight(int32_t width, int32_t available, bool force) override { return available; }

 protected:
  /// For the new-node kind: the node is given.
  AnswerCell(NodeRef node, int32_t continuedHeight);
  AnswerCell(const AnswerCell& other);

 private:
  NodeRef node_;
};

/// An answer cell with a node of its own, whatever node the answer has.
class NewAnswerCell : public AnswerCell {
 public:
  NewAnswerCell(model::MAnswer* answer, int32_t continuedHeight);
};

class ResourceCell : public RichTextCell {
 public:
  /// An instruction or note shows its text; any other resource is drawn by
  /// the view of its node.
  ResourceCell(model::MResource* resource, int32_t continuedHeight);

  bool Draw(DrawingArea* area) override;
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  NodeRef GetNode(bool deep) override { return node_; }
  bool ShowsNode(const NodeRef& node, bool deep) override;
  void CollectSelectedNodes(NodeCollector& nodes) override;
  int32_t CountNodeCells() override { return 1; }
  bool RemoveNodeCells(const NodeRef& node) override { return ShowsNode(node, true); }
  // Split and Clone give plain rich-text cells (the text goes on, the node
  // stays with the first part).

 private:
  NodeRef node_;
};

}  // namespace npoveq::delivery
