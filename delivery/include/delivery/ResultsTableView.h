// The question list of the go-to and summary panels: the running exam's
// questions in blocks side by side, one row a question with its number,
// its points when the test counts them, whether it was answered (during
// the test) or its result (when a scored test is reviewed), and a pointer
// at the current question. The cells of a question carry its position as
// their tag, which the panel's click handling reads.
//
// A table that does not fit is cut, never a crash: a block too narrow for
// its columns shows the columns that fit, and rows below the page's end
// are left out.
#pragma once

#include <cstdint>

#include "delivery/PageView.h"

namespace npoveq::toolkit {
class Image;
class Widget;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

class ExamSession;

class ResultsTableView : public PageView {
 public:
  /// No panel, not reviewing, no icons.
  explicit ResultsTableView(ExamSession* exam);

  /// The running exam.
  DisplayContext* GetDisplayContext() override;
  /// Down to the bottom of the table plus a quarter inch; empty without a
  /// page.
  CellRect GetRect() override;

  /// Lays the table out again in its panel.
  void Refresh(bool redraw) override;
  /// The page area's width less 16 and half an inch; 5 inches without one.
  int32_t PageWidth() override;
  int32_t PageHeight() override { return 10000; }
  int16_t TopMargin() override { return 0; }
  int16_t LeftMargin() override { return 0; }
  int16_t BottomMargin() override { return 0; }
  int16_t RightMargin() override { return 0; }
  /// A panel area over the panel.
  DrawingArea* EnsureArea() override;

  /// None is owned.
  void SetIcons(const toolkit::Image* mark, const toolkit::Image* correct, const toolkit::Image* incorrect,
                const toolkit::Image* youAreHere);
  /// Keeps the panel; the area and the pages go.
  void SetPanel(toolkit::Widget* panel);
  /// Lays the table out in the panel (kept when it is another one).
  void Build(toolkit::Widget* panel);
  /// Results instead of answered marks and the pointer, from the next
  /// build on.
  void SetReviewing(bool on) { reviewing_ = on ? 1 : 0; }
  bool IsReviewing() const { return reviewing_ != 0; }
  toolkit::Widget* GetPanel() const { return panel_; }
  int32_t GetContentHeight() const { return contentHeight_; }

 private:
  void LayOut();

  ExamSession* exam_;
  toolkit::Widget* panel_ = nullptr;
  int32_t contentHeight_ = 0;
  uint8_t reviewing_ = 0;
  const toolkit::Image* markIcon_ = nullptr;
  const toolkit::Image* correctIcon_ = nullptr;
  const toolkit::Image* incorrectIcon_ = nullptr;
  const toolkit::Image* youAreHereIcon_ = nullptr;
};

}  // namespace npoveq::delivery
