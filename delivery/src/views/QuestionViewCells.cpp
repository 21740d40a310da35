// The live cells the views ask for on screen, kept apart so that the
// layout of the views does not depend on the cells.
#include <memory>

#include "delivery/CellRecordingArea.h"
#include "delivery/QuestionCells.h"
#include "delivery/QuestionViews.h"
#include "model/MAnswer.h"
#include "model/MResource.h"

namespace npoveq::delivery {

namespace {

struct CellDeleter {
  void operator()(LayoutCell* cell) const { delete cell; }
};

CellRect RectOf(const DrawingArea& area) {
  return CellRect{area.GetLeft(), area.GetTop(), area.GetWidth(), area.GetHeight()};
}

// Puts the cell at the area's rectangle into the container, by its top;
// the cell is deleted when it cannot be inserted.
template <class Cell>
Cell* InsertAt(ContainerCell& container, Cell* made, const DrawingArea& area, int32_t tag) {
  std::unique_ptr<LayoutCell, CellDeleter> held(made);
  made->SetTag(tag);
  made->SetRect(RectOf(area));
  container.Insert(made, true);
  held.release();
  return made;
}

}  // namespace

bool AddResourceCell(DrawingArea* area, const ResourceRef& resource, int32_t tag, const NodeRef& questionNode,
                     DisplayContext* context) {
  ContainerCell* container = area ? area->GetLiveCellContainer() : nullptr;
  if (container == nullptr || !resource.IsSet()) return false;
  ResourceCell* cell = InsertAt(*container, new ResourceCell(resource.Get(), 0), *area, tag);
  const NodeRef node = cell->GetNode(false);
  if (tag == kTagInstruction && node.IsSet() && questionNode.IsSet() && context &&
      context->AttachInstructionCells())
    node->SetParent(questionNode.Get());
  return true;
}

std::unique_ptr<DrawingArea> OpenAnswerCell(DrawingArea* area, const AnswerRef& answer, bool newNode) {
  ContainerCell* container = area ? area->GetLiveCellContainer() : nullptr;
  if (container == nullptr || !answer.IsSet()) return nullptr;
  AnswerCell* cell = newNode ? InsertAt(*container, new NewAnswerCell(answer.Get(), 0), *area, 0)
                             : InsertAt(*container, new AnswerCell(answer.Get(), 0), *area, 0);
  return std::unique_ptr<DrawingArea>(new CellRecordingArea(cell));
}

}  // namespace npoveq::delivery
