// One formatted text on an endless run of tall pages in a panel: the help
// page, the message page and documents shown in place of a question.
//
// A build never spins: when the margins leave no room for a page, or a
// fresh page takes nothing of what is left of the text, the build stops
// (with a line in the log) instead of adding page after page. Between
// pages only pending drawing runs, never input, so nothing a click does
// can reach the text or the exam while it is laid out.
#pragma once

#include <cstdint>

#include "delivery/DrawingArea.h"
#include "delivery/PageView.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::delivery {

class DocumentView : public PageView {
 public:
  /// The context is not owned; without one the view's own plain context
  /// serves.
  DocumentView(const TextRef& text, DisplayContext* displayContext);
  ~DocumentView() override;

  DisplayContext* GetDisplayContext() override;
  /// Down to the bottom of the text plus a quarter inch; empty without a
  /// page.
  CellRect GetRect() override;

  /// Lays the text out again in the panel it was last built for.
  void Refresh(bool redraw) override;
  /// The panel's width less 16; nothing without a panel.
  int32_t PageWidth() override;
  int32_t PageHeight() override { return 1100 * LayoutResolution(); }
  int16_t TopMargin() override { return Margin(); }
  int16_t LeftMargin() override { return Margin(); }
  int16_t BottomMargin() override { return Margin(); }
  int16_t RightMargin() override { return Margin(); }
  /// The page's own draw goes to the view's area whatever area is given.
  void DrawPage(int16_t page, DrawingArea* area) override;
  /// A panel area over the panel.
  DrawingArea* EnsureArea() override;

  /// Keeps the panel and lays the text out on its pages.
  void Build(toolkit::Widget* panel);
  /// The text shown from the next build on.
  void SetText(const TextRef& text) { text_ = text; }
  const TextRef& GetText() const { return text_; }
  toolkit::Widget* GetPanel() const { return panel_; }

 private:
  static int16_t Margin() { return static_cast<int16_t>(LayoutResolution() / 4); }
  void LayOut();

  TextRef text_;
  toolkit::Widget* panel_ = nullptr;
  DisplayContext* displayContext_ = nullptr;
};

}  // namespace npoveq::delivery
