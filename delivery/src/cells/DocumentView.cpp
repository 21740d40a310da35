#include "delivery/DocumentView.h"

#include <memory>
#include <new>

#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/DrawingCells.h"
#include "delivery/WidgetAreas.h"
#include "store/ArxFailure.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

// Logging may itself run short of memory; then the note is lost.
void NoteDocumentLayout(const char* why) noexcept {
  try {
    shell::LogMessage("The document could not be laid out: %s\n", why);
  } catch (...) {
  }
}

}  // namespace

DocumentView::DocumentView(const TextRef& text, DisplayContext* displayContext)
    : text_(text), displayContext_(displayContext) {}

DocumentView::~DocumentView() {
  // The pages' cells hold the text; they go before it.
  ClearPages();
  text_.Release();
}

DisplayContext* DocumentView::GetDisplayContext() {
  return displayContext_ ? displayContext_ : PageView::GetDisplayContext();
}

int32_t DocumentView::PageWidth() { return panel_ ? panel_->Bounds().width - 16 : 0; }

DrawingArea* DocumentView::EnsureArea() {
  if (GetArea() == nullptr) SetArea(new PanelArea(panel_));
  return GetArea();
}

CellRect DocumentView::GetRect() {
  CellGroup* page = GetPage(1);
  if (page == nullptr) return CellRect();
  // Read only: a page being filled asks its view for this rect, and a
  // column made here would take the rest of that page. A column made now
  // would begin at the page's free area anyway.
  ContainerCell* column = page->GetCurrentColumn();
  const int32_t bottom = column ? column->GetFreeArea().y : page->GetFreeArea().y;
  return CellRect{0, 0, PageWidth(), bottom + LayoutResolution() / 4};
}

void DocumentView::DrawPage(int16_t page, DrawingArea* area) {
  if (CellGroup* group = GetPage(page)) group->Draw(GetArea());
}

void DocumentView::Refresh(bool redraw) { Build(panel_); }

void DocumentView::Build(toolkit::Widget* panel) {
  if (panel != panel_) {
    // The area draws into the panel it was made for.
    ClearPages();
    SetArea(nullptr);
    panel_ = panel;
  }
  try {
    // Store objects made for the layout fail into this frame.
    store::CArxFailureFrame frame;
    LayOut();
  } catch (const std::bad_alloc&) {
    // Better no page than a half-built one.
    ClearPages();
    NoteDocumentLayout("out of memory");
  } catch (const store::ArxFailure& failure) {
    ClearPages();
    if (failure.Code() != store::kArxOutOfMemory)
      store::ArxFail(failure.Code(), failure.Message(), failure.Where());
    NoteDocumentLayout("out of memory");
  }
}

void DocumentView::LayOut() {
  ClearPages();
  if (!text_.IsSet()) return;
  int32_t left = 0;  // what earlier pages did not show, 0 at first
  for (;;) {
    CellGroup* page = AddPage();
    if (page == nullptr) {
      NoteDocumentLayout("the margins leave no room on the page");
      return;
    }
    std::unique_ptr<RichTextCell> cell(new RichTextCell(text_));
    cell->SetContinuedHeight(left);
    int32_t rest = 0;
    if (!page->PlaceHeader(cell.get(), true, &rest)) {
      // A fresh page that takes nothing takes nothing on the next one
      // either (an empty text measures nothing).
      if (left != 0) NoteDocumentLayout("a page takes none of the rest of the text");
      return;
    }
    cell.release();
    if (rest == 0) return;
    if (rest < 0 || (left != 0 && rest >= left)) {
      NoteDocumentLayout("the text does not break across pages");
      return;
    }
    left = rest;
    // Only drawing runs here: input waits until the text is laid out.
    toolkit::UpdateWindows();
  }
}

}  // namespace npoveq::delivery
