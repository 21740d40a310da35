// The pages a test prints: the whole test laid out at the printer's paper
// size (ReplayView), and the scores panel's texts as one printable page
// (ScoresView). Both take paper and margins from the exam's print settings
// and give every page one header ("<title>\tPage k of N") and one footer
// (student id, date and end time), each a text shared by all pages.
//
// Design notes.
//  1. A build never runs the toolkit's input: between placements it only
//     lets windows redraw (UpdateWindows), so a click queued during a build
//     cannot change the exam it is laying out.
//  2. A build that cannot go on (margins that leave no room for a page, a
//     fresh page that takes nothing) stops with a line in the log instead
//     of adding pages forever; without room it leaves no pages at all.
//  3. Store and memory failures during a build clear the pages, as on the
//     question page: no half-built test is ever printed.
#pragma once

#include <cstdint>
#include <functional>

#include "base/UnicodeString.h"
#include "delivery/PageView.h"
#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "model/MProblemSet.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::delivery {

class ExamSession;

/// The page count is inserted before this many last characters of the
/// header: its closing paragraph mark.
inline constexpr int32_t kHeaderCountOffset = 1;

/// The printed pages' common part: metrics from the exam's print settings
/// and the shared header and footer.
class PrintedPageView : public PageView {
 public:
  explicit PrintedPageView(ExamSession* exam);
  ~PrintedPageView() override;

  /// The paper of the exam's print settings; 0 without an exam.
  int32_t PageWidth() override;
  int32_t PageHeight() override;
  /// The print settings' margins, truncated toward zero.
  int16_t TopMargin() override;
  int16_t LeftMargin() override;
  int16_t BottomMargin() override;
  int16_t RightMargin() override;

  /// A page with the shared header and footer placed on it (both made by
  /// the first page); null when the margins leave no room (design note 2).
  CellGroup* AddPage();

  /// Pages, header and footer forgotten.
  void ClearPages() override;

  ExamSession* GetExamSession() const { return exam_; }
  const model::CArxCountedRef<model::MFormattedText>& GetHeaderText() const { return header_; }
  const model::CArxCountedRef<model::MFormattedText>& GetFooterText() const { return footer_; }

 protected:
  /// The page count into the header, before its closing mark.
  void InsertPageCount();
  /// Runs the build; a failure of the store or of memory leaves no pages
  /// (design note 3). `what` names the build in the log.
  void RunBuild(const std::function<void()>& layOut, const char* what);
  /// A line in the log, kept from failing the build.
  static void Note(const char* text, const char* what) noexcept;

  ExamSession* exam_;

 private:
  void MakeHeader();
  void MakeFooter();

  model::CArxCountedRef<model::MFormattedText> header_;
  model::CArxCountedRef<model::MFormattedText> footer_;
};

class ReplayView : public PrintedPageView {
 public:
  /// Holds the exam's test object; the context (not owned) lays out the
  /// questions.
  ReplayView(ExamSession* exam, DisplayContext* displayContext);
  ~ReplayView() override;

  /// The given context; the exam's without one.
  DisplayContext* GetDisplayContext() override;
  /// A panel area over the exam's page area.
  DrawingArea* EnsureArea() override;
  /// Lays the whole test out (Build).
  void Refresh(bool redraw) override;

  /// The test whose current outline node is printed.
  void SetExamObject(const model::CArxCountedRef<model::MProblemSet>& exam) { examObject_ = exam; }
  void Build();

 private:
  void LayOut();

  model::CArxCountedRef<model::MProblemSet> examObject_;
  DisplayContext* displayContext_;
};

/// The text areas of the scores panel, by line of the scores page.
inline constexpr const char* kScoresLines[8][3] = {
    {},
    {"TArea6", "TArea11", "TAreaPercent"},
    {},
    {"TArea13", "TArea7", "TAreaPtsCorrect"},
    {"TArea14", "TArea8", "TAreaPtsIncorrect"},
    {"TArea5", "TArea10", "TAreaPtsTotal"},
    {},
    {"TArea15", "TArea9"},
};

class ScoresView : public PrintedPageView {
 public:
  explicit ScoresView(ExamSession* exam);
  ~ScoresView() override;

  /// The exam.
  DisplayContext* GetDisplayContext() override;
  /// A panel area over the panel.
  DrawingArea* EnsureArea() override;
  /// Lays the page out with the panel (Build).
  void Refresh(bool redraw) override;

  /// Keeps the widget, deletes the area and the pages.
  void SetPanel(toolkit::Widget* panel);
  toolkit::Widget* GetPanel() const { return panel_; }
  void Build();

  /// The body's text: eight lines of the panel's text areas, each after a
  /// tab (empty for a missing area).
  static shell::UnicodeString BodyText(toolkit::Widget* panel);
  const model::CArxCountedRef<model::MFormattedText>& GetBodyText() const { return body_; }

 private:
  void LayOut();

  toolkit::Widget* panel_ = nullptr;
  model::CArxCountedRef<model::MFormattedText> body_;
};

}  // namespace npoveq::delivery
