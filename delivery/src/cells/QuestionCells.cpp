/*
 * Defines the cells that lay out and draw a question, an answer and a resource, each measuring and
 * drawing through a QuestionView made by a replaceable factory. A question cell can either draw
 * its view directly or be built once into child cells by recording the view's drawing. Split moves
 * the lower children into a new continuation part whose continuedHeight_ is the height left over,
 * and measuring and drawing then use that height to show only the tail of the view. Allocation in
 * Split, Clone and node creation is ordered so that a throw leaves no half-moved cells and the
 * answer keeps its original node.
 */
#include "delivery/QuestionCells.h"

#include <memory>

#include "delivery/CellRecordingArea.h"
#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"
#include "delivery/NodeCollector.h"
#include "delivery/QuestionViews.h"
#include "model/MFormattedTextResource.h"
#include "model/MRunTimeNodes.h"

namespace npoveq::delivery {

namespace {

struct CellDeleter {
  void operator()(LayoutCell* cell) const { delete cell; }
};
using CellHolder = std::unique_ptr<LayoutCell, CellDeleter>;

struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};
using AreaHolder = std::unique_ptr<DrawingArea, AreaDeleter>;

// Null means CreateQuestionView is used; SetQuestionViewMaker returns the previous maker so that a
// caller can put it back.
QuestionViewMaker viewMaker = nullptr;

std::unique_ptr<QuestionView> MakeView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  return std::unique_ptr<QuestionView>(viewMaker ? viewMaker(node, context, flags)
                                                 : CreateQuestionView(node, context, flags));
}

// An unset `a` never matches, not even another unset reference.
bool SameNode(const NodeRef& a, const NodeRef& b) { return a.IsSet() && a.Get() == b.Get(); }

// Keeps the collector free of duplicates when several cells show the same node.
void CollectOnce(NodeCollector& nodes, const NodeRef& node) {
  if (node.IsSet() && !nodes.Contains(node.Get())) nodes.Add(node.Get());
}

// An answer node of its own, in the answer's database and showing it,
// while the answer keeps the node it had.
NodeRef NewNodeFor(model::MAnswer* answer) {
  if (answer == nullptr) return NodeRef();
  const NodeRef kept = answer->GetNode();
  // The answer's node is cleared only for the duration of the call and is restored on both the
  // normal and the throwing path.
  answer->SetNode(NodeRef());
  NodeRef made;
  try {
    made = model::MAnswerNode::ForAnswer(answer);
  } catch (...) {
    answer->SetNode(kept);
    throw;
  }
  answer->SetNode(kept);
  return made;
}

TextRef ResourceText(model::MResource* resource) {
  if (resource == nullptr) return TextRef();
  const int32_t kind = resource->GetClassID();
  // Only instruction and note resources yield text; every other kind gives an empty text.
  if (kind != model::kInstructionResourceClass && kind != model::kNoteResourceClass) return TextRef();
  model::MFormattedTextResource* text = model::MFormattedTextResource::From(resource);
  return text ? text->GetText() : TextRef();
}

// The area to measure with: the given one, else a clone of the page's.
DrawingArea* MeasureArea(DrawingArea* given, LayoutCell& cell, AreaHolder& clone) {
  if (given) return given;
  DrawingArea* page = cell.GetArea();
  // The clone is owned by the caller's holder; with no given area and no page area the result is
  // null.
  if (page) clone.reset(page->Clone());
  return clone.get();
}

}  // namespace

QuestionViewMaker SetQuestionViewMaker(QuestionViewMaker maker) {
  QuestionViewMaker old = viewMaker;
  viewMaker = maker;
  return old;
}

// The continuation of a cell that is a leaf and a container: the container
// split of the source's children goes into `part` (which has no children
// yet). Everything that allocates happens before anything moves.
// The caller has made room in `part` for all of the source's children.
static void MoveSplitChildren(ContainerCell& source, ContainerCell& part, int32_t remaining) {
  // The split-off container is only a carrier: its geometry, parent and children pass to `part`,
  // and the emptied carrier is deleted when `split` goes out of scope.
  CellHolder split(source.ContainerCell::Split(remaining));
  auto* below = dynamic_cast<ContainerCell*>(split.get());
  part.ContainerCell::SetRect(below->GetRect());
  part.SetFreeArea(below->GetFreeArea());
  part.SetContentHeight(below->GetContentHeight());
  part.SetParent(below->GetParent());
  // Taking child 0 each time keeps the children in their original order.
  while (below->CountChildren() > 0) {
    LayoutCell* child = below->ChildAt(0);
    below->Remove(child);
    part.Insert(child, false);
  }
}

// ------------------------------------------------------------- QuestionCell

QuestionCell::QuestionCell(const NodeRef& node, int32_t displayFlags, int32_t continuedHeight)
    : node_(node), displayFlags_(displayFlags) {
  continuedHeight_ = continuedHeight;
  selectable_ = 1;
}

// A copy is a whole cell again, so it starts from the top of its view rather than continuing one.
QuestionCell::QuestionCell(const QuestionCell& other)
    : LayoutCell(other),
      LeafCell(other),
      ContainerCell(other),
      node_(other.node_),
      displayFlags_(other.displayFlags_) {
  continuedHeight_ = 0;
}

LayoutCell* QuestionCell::HitTest(CellPoint point) {
  if (LayoutCell* hit = ContainerCell::HitTest(point)) return hit;
  return GetRect().Contains(point) ? this : nullptr;
}

void QuestionCell::RedrawSelection() {
  // A selected cell frames itself as a whole; otherwise its children redraw their own selection.
  if (selected_)
    LeafCell::RedrawSelection();
  else
    ContainerCell::RedrawSelection();
}

bool QuestionCell::ShowsNode(const NodeRef& node, bool deep) { return SameNode(node_, node); }

void QuestionCell::CollectSelectedNodes(NodeCollector& nodes) {
  if (selected_)
    CollectOnce(nodes, node_);
  else
    ContainerCell::CollectSelectedNodes(nodes);
}

// Order of cases: a continuation has a fixed height; a built cell reports the content height it
// already holds; with no context the current rect height stands in; otherwise a temporary view is
// measured and the result is cached in contentHeight_.
int32_t QuestionCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  if (continuedHeight_ != 0) return continuedHeight_;
  if (!children_.empty()) return contentHeight_;
  if (context == nullptr) context = GetDisplayContext();
  if (context == nullptr) return rect_.height;
  AreaHolder clone;
  DrawingArea* measure = MeasureArea(area, *this, clone);
  contentHeight_ = MakeView(node_, context, displayFlags_)->Measure(width, measure);
  return contentHeight_;
}

int32_t QuestionCell::BreakHeight(int32_t width, int32_t available, bool force) {
  // Only flag bits 2 or 4 allow a break; 0 means the cell is not broken.
  if ((displayFlags_ & (2 | 4)) == 0) return 0;
  DrawingArea* area = GetArea();
  DisplayContext* context = GetDisplayContext();
  if (area == nullptr || context == nullptr) return 0;
  std::unique_ptr<QuestionView> view = MakeView(node_, context, displayFlags_);
  const int32_t full = view->Measure(width, area);
  // A continuation's view starts above it, by what earlier parts showed.
  const int32_t top = continuedHeight_ != 0 ? continuedHeight_ - full : 0;
  AreaHolder sub(area->MakeSubArea(top, rect_.x, full, rect_.width));
  int32_t at = view->FindPageBreak(width, available, sub.get());
  // A break under one resolution unit is refused unless forced; a negative position is clamped to
  // 0.
  if (at < LayoutResolution() && !force) at = 0;
  return at < 0 ? 0 : at;
}

void QuestionCell::BuildChildren(DisplayContext* context) {
  // Built once: later calls keep the children they already have.
  if (!children_.empty()) return;
  CellRecordingArea recorder(this);
  std::unique_ptr<QuestionView> view = MakeView(node_, context, displayFlags_);
  try {
    // The view draws into a recorder made for this cell, and that drawing is what fills children_.
    view->Draw(&recorder);
  } catch (...) {
    // Half a question is worse than none: the cell stays unbuilt.
    while (!children_.empty()) {
      LayoutCell* child = children_.back();
      children_.pop_back();
      delete child;
    }
    currentColumn_ = nullptr;
    throw;
  }
}

bool QuestionCell::Draw(DrawingArea* area) {
  if (area == nullptr) area = GetArea();
  if (area == nullptr || area->IsHidden() || parent_ == nullptr) return false;
  DisplayContext* context = parent_->GetDisplayContext();
  if (context == nullptr) return false;
  if (!children_.empty()) {
    ContainerCell::Draw(area);
    if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
    return true;
  }
  // Only the view path brackets its drawing with BeginDrawing and EndDrawing.
  if (!area->BeginDrawing()) return false;
  {
    std::unique_ptr<QuestionView> view = MakeView(node_, context, displayFlags_);
    if (continuedHeight_ != 0) {
      // Drawn from above the cell so that only its last units show; the
      // sub-area goes with the area.
      const int32_t shown = view->Measure(area->GetWidth(), area) - continuedHeight_;
      DrawingArea* sub = area->MakeSubArea(area->GetTop() - shown, area->GetLeft(), area->GetHeight() + shown,
                                           area->GetWidth());
      if (sub) view->Draw(sub);
    } else {
      view->Draw(area);
    }
  }
  // The frame is drawn after the content so that it lies on top.
  if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
  area->EndDrawing();
  return true;
}

LayoutCell* QuestionCell::Split(int32_t remaining) {
  // The new part continues with the remaining height; room for all children is reserved before any
  // child moves.
  std::unique_ptr<QuestionCell, CellDeleter> part(new QuestionCell(node_, displayFlags_, remaining));
  part->children_.reserve(children_.size());
  MoveSplitChildren(*this, *part, remaining);
  LinkNextPart(part.get());
  // Ownership passes to the caller only after the move and the link have both succeeded.
  return part.release();
}

LayoutCell* QuestionCell::Clone() {
  std::unique_ptr<QuestionCell, CellDeleter> copy(new QuestionCell(*this));
  // If cloning the children throws, the holder deletes the partial copy.
  CloneChildrenInto(*copy);
  return copy.release();
}

// --------------------------------------------------------------- AnswerCell

AnswerCell::AnswerCell(model::MAnswer* answer, int32_t continuedHeight)
    : AnswerCell(answer ? model::MAnswerNode::ForAnswer(answer) : NodeRef(), continuedHeight) {}

AnswerCell::AnswerCell(NodeRef node, int32_t continuedHeight) : node_(std::move(node)) {
  continuedHeight_ = continuedHeight;
}

AnswerCell::AnswerCell(const AnswerCell& other)
    : LayoutCell(other), LeafCell(other), ContainerCell(other), node_(other.node_) {}

bool AnswerCell::Draw(DrawingArea* area) {
  if (area == nullptr) area = GetArea();
  if (area == nullptr || area->IsHidden() || parent_ == nullptr) return false;
  if (parent_->GetDisplayContext() == nullptr) return false;
  // Answer cells never measure or draw a view; they draw only their children.
  ContainerCell::Draw(area);
  if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
  return true;
}

LayoutCell* AnswerCell::HitTest(CellPoint point) {
  if (LayoutCell* hit = ContainerCell::HitTest(point)) return hit;
  return GetRect().Contains(point) ? this : nullptr;
}

void AnswerCell::Deselect(bool redraw) {
  // Selection state is kept both in the children and in the cell itself, so both are changed.
  ContainerCell::Deselect(redraw);
  LeafCell::Deselect(redraw);
}

void AnswerCell::Select(bool redraw) {
  ContainerCell::Select(redraw);
  LeafCell::Select(redraw);
}

void AnswerCell::RedrawSelection() {
  if (selected_)
    LeafCell::RedrawSelection();
  else
    ContainerCell::RedrawSelection();
}

bool AnswerCell::Click(int32_t x, int32_t y) {
  LayoutCell* child = ContainerCell::HitTest(CellPoint{x, y});
  // A click that lands on the cell itself, or on no child, is not handled.
  return child != nullptr && child != this && child->Click(x, y);
}

bool AnswerCell::ShowsNode(const NodeRef& node, bool deep) { return SameNode(node_, node); }

void AnswerCell::CollectSelectedNodes(NodeCollector& nodes) {
  if (selected_) CollectOnce(nodes, node_);
}

int32_t AnswerCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  // No measuring: a continuation gives its remaining height and any other cell gives its current
  // rect height.
  return continuedHeight_ != 0 ? continuedHeight_ : rect_.height;
}

LayoutCell* AnswerCell::Split(int32_t remaining) {
  std::unique_ptr<AnswerCell, CellDeleter> part(new AnswerCell(node_, remaining));
  part->children_.reserve(children_.size());
  MoveSplitChildren(*this, *part, remaining);
  LinkNextPart(part.get());
  return part.release();
}

LayoutCell* AnswerCell::Clone() {
  std::unique_ptr<AnswerCell, CellDeleter> copy(new AnswerCell(*this));
  CloneChildrenInto(*copy);
  return copy.release();
}

NewAnswerCell::NewAnswerCell(model::MAnswer* answer, int32_t continuedHeight)
    : AnswerCell(NewNodeFor(answer), continuedHeight) {}

// ------------------------------------------------------------- ResourceCell

ResourceCell::ResourceCell(model::MResource* resource, int32_t continuedHeight)
    : RichTextCell(ResourceText(resource)),
      node_(resource ? model::MResourceNode::ForResource(resource) : NodeRef()) {
  continuedHeight_ = continuedHeight;
}

bool ResourceCell::Draw(DrawingArea* area) {
  // A cell holding a rich text document draws as rich text; otherwise it draws through a question
  // view with the question page flags.
  if (GetDocument().IsSet()) return RichTextCell::Draw(area);
  if (area == nullptr || area->IsHidden() || parent_ == nullptr) return false;
  DisplayContext* context = parent_->GetDisplayContext();
  if (context == nullptr) return false;
  MakeView(node_, context, kQuestionPageFlags)->Draw(area);
  if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
  return true;
}

int32_t ResourceCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  if (GetDocument().IsSet()) return RichTextCell::HeightForWidth(width, context, area);
  AreaHolder clone;
  DrawingArea* measure = MeasureArea(area, *this, clone);
  // Whether the node had closed text is read before measuring, and only in that case are its texts
  // closed again afterwards.
  const bool bracket = node_.IsSet() && node_->HasClosedText();
  const int32_t height = MakeView(node_, context, kQuestionPageFlags)->Measure(width, measure);
  if (bracket) node_->CloseTexts();
  return height;
}

bool ResourceCell::ShowsNode(const NodeRef& node, bool deep) { return SameNode(node_, node); }

void ResourceCell::CollectSelectedNodes(NodeCollector& nodes) {
  if (selected_ && node_.IsSet()) nodes.Add(node_.Get());
}

}  // namespace npoveq::delivery
