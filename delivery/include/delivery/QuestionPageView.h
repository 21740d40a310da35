// The page of the test panel: the running exam's current question on one
// tall page as wide as the page area allows.
//
// A question that cannot be laid out for want of memory leaves the page
// empty (and a line in the log) rather than a half-built page: ShowQuestion
// and Refresh do not fail for it. Any other store failure also clears the
// page before it goes on to the caller.
#pragma once

#include <cstdint>

#include "delivery/PageView.h"
#include "model/CArxCountedRef.h"
#include "model/MProblemSet.h"

namespace npoveq::delivery {

class ExamSession;

class QuestionPageView : public PageView {
 public:
  /// Keeps the exam's test object until it is destroyed.
  explicit QuestionPageView(ExamSession* exam);
  ~QuestionPageView() override;

  /// The running exam.
  DisplayContext* GetDisplayContext() override;
  /// Down to the bottom of the content laid out so far; empty without a
  /// page.
  CellRect GetRect() override;

  /// Shows the exam's current question.
  void Refresh(bool redraw) override;
  /// The page area's width less 16 and half an inch; 5 inches without one.
  int32_t PageWidth() override;
  int32_t PageHeight() override { return 10000; }
  int16_t TopMargin() override { return 0; }
  int16_t LeftMargin() override { return 0; }
  int16_t BottomMargin() override { return 0; }
  int16_t RightMargin() override { return 0; }
  /// The page's own draw goes to the view's area whatever area is given.
  void DrawPage(int16_t page, DrawingArea* area) override;
  /// A panel area over the exam's page area.
  DrawingArea* EnsureArea() override;

  /// Lays out the question at the 1-based position on a fresh page.
  void ShowQuestion(int32_t position);

  ExamSession* GetExamSession() const { return exam_; }

 private:
  void LayOut(int32_t position);

  model::CArxCountedRef<model::MProblemSet> examObject_;
  ExamSession* exam_;
};

}  // namespace npoveq::delivery
