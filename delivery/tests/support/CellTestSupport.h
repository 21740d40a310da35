// What the cell tests share: an area that writes every drawing call into a
// log with its own rectangle (sub-areas and pieces write into the same log),
// a display context whose answers a test sets, and a plain leaf of a fixed
// height that may stand for a node, break where a test says and split.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "delivery/DisplayContext.h"
#include "delivery/DrawingArea.h"
#include "delivery/LayoutCell.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "model/MRunTimeNodes.h"

namespace npoveq::delivery::testing {

/// One drawing call: its name, the area's rectangle (top, left, height,
/// width) and the values passed.
struct AreaCall {
  std::string name;
  int32_t top = 0;
  int32_t left = 0;
  int32_t height = 0;
  int32_t width = 0;
  std::vector<int64_t> values;
  const void* pointer = nullptr;
  std::u16string text;
};

class LogArea : public DrawingArea {
 public:
  LogArea(std::shared_ptr<std::vector<AreaCall>> log, int32_t top, int32_t left, int32_t height,
          int32_t width)
      : log_(std::move(log)) {
    SetRect(top, left, height, width);
    UpdateVisible();
  }

  DrawingArea* Clone() const override {
    auto* copy = new LogArea(log_, 0, 0, 0, 0);
    CopyGeometryTo(*copy);
    copy->stringHeight_ = stringHeight_;
    copy->textHeight_ = textHeight_;
    return copy;
  }
  void DrawString(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                  int32_t position, int32_t tag) override {
    Log("DrawString", {alignment, position, tag}, nullptr, &text);
  }
  void DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                       int32_t position, int16_t showFlags, int32_t tag) override {
    Log("DrawStringShown", {alignment, position, showFlags, tag}, nullptr, &text);
  }
  int32_t MeasureStringAtWidth(int32_t width, const shell::UnicodeString& text, const model::MFontSpec& font,
                               int32_t* baseline) override {
    if (baseline) *baseline = stringHeight_ * 3 / 4;
    return stringHeight_;
  }
  void DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font, int32_t tag) override {
    Log("DrawWholeString", {tag}, nullptr, &text);
  }
  void DrawBottomRule() override { Log("DrawBottomRule", {}); }
  void DrawOutline(model::ColorCode code) override { Log("DrawOutline", {code}); }
  void DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent, int32_t tag) override {
    Log("DrawIcon", {showFlags, transparent ? 1 : 0, tag}, icon);
  }
  void DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) override {
    Log("DrawBubble", {inset, filled ? 1 : 0, letter});
  }
  void Fill(model::ColorCode code) override { Log("Fill", {code}); }
  void DrawText(const TextRef& document, int32_t width, int32_t tag, int32_t fieldMode) override {
    Log("DrawText", {width, tag, fieldMode}, document.Get());
  }
  int32_t MeasureText(const TextRef& document, int32_t width, int32_t* baseline, int32_t fieldMode) override {
    if (baseline) *baseline = 0;
    return document.IsSet() ? textHeight_ : 0;
  }
  void DrawCross() override { Log("DrawCross", {}); }
  void DrawSelectionFrame(bool style, bool now, int32_t topJoin, int32_t bottomJoin) override {
    Log("DrawSelectionFrame", {style ? 1 : 0, now ? 1 : 0, topJoin, bottomJoin});
  }

  bool BeginDrawing() override { return IsVisible() && DrawingArea::BeginDrawing(); }

  void SetStringHeight(int32_t h) { stringHeight_ = h; }
  void SetTextHeight(int32_t h) { textHeight_ = h; }

 private:
  void Log(const char* name, std::vector<int64_t> values, const void* pointer = nullptr,
           const shell::UnicodeString* text = nullptr) {
    AreaCall call{name, top, left, height, width, std::move(values), pointer, {}};
    if (text && text->Length() > 0) call.text.assign(text->Chars(), static_cast<std::size_t>(text->Length()));
    log_->push_back(std::move(call));
  }

  std::shared_ptr<std::vector<AreaCall>> log_;
  int32_t stringHeight_ = 12;
  int32_t textHeight_ = 0;
};

/// The calls of the log with the name.
inline std::vector<AreaCall> CallsNamed(const std::vector<AreaCall>& log, const std::string& name) {
  std::vector<AreaCall> found;
  for (const AreaCall& call : log)
    if (call.name == name) found.push_back(call);
  return found;
}

class SetContext : public DisplayContext {
 public:
  bool GetSelectionFrameFlag() override { return frameFlag; }
  int32_t GetPageColumnCount() override { return columns; }
  int32_t GetSplitThreshold() override { return splitPercent; }
  int32_t GetFieldMode() override { return fieldMode; }

  bool frameFlag = false;
  int32_t columns = 1;
  int32_t splitPercent = 100;
  int32_t fieldMode = 1;
};

/// A leaf of a fixed height; it may show a node, break at a given height
/// and be split (the part asks for the remainder).
class BoxCell : public LeafCell {
 public:
  explicit BoxCell(int32_t height, NodeRef node = NodeRef()) : height_(height), node_(std::move(node)) {}

  int32_t HeightForWidth(int32_t width, DisplayContext*, DrawingArea*) override {
    return continuedHeight_ ? continuedHeight_ : height_;
  }
  int32_t BreakHeight(int32_t width, int32_t available, bool force) override { return breakAt_; }
  NodeRef GetNode(bool deep) override { return node_; }
  bool ShowsNode(const NodeRef& node, bool deep) override {
    return node.IsSet() && node.Get() == node_.Get();
  }
  shell::UnicodeString GetNodeText(const NodeRef& node) override { return text_; }
  LayoutCell* Split(int32_t remaining) override {
    auto* part = new BoxCell(*this);
    part->continuedHeight_ = remaining;
    LinkNextPart(part);
    return part;
  }
  LayoutCell* Clone() override { return new BoxCell(*this); }
  bool Draw(DrawingArea* area) override {
    if (area) area->DrawOutline(static_cast<model::ColorCode>(100 + tag_));
    return area != nullptr;
  }

  void SetBreakAt(int32_t at) { breakAt_ = at; }
  void SetText(const char* text) { text_ = shell::UnicodeString(text); }

 private:
  BoxCell(const BoxCell& other) = default;

  int32_t height_;
  NodeRef node_;
  int32_t breakAt_ = 0;
  shell::UnicodeString text_ = shell::UnicodeString("0");
};

/// A node that holds its question itself, without a database.
class QuestionHolderNode : public model::MAnswerNode {
 public:
  explicit QuestionHolderNode(model::MQuestion* question) : question_(question) {}
  model::CArxCountedRef<model::MQuestion> GetQuestion() override { return question_; }
  int32_t GetContentClassID() override { return model::kQuestionClass; }

  /// A new node, its creation reference dropped.
  static NodeRef New(model::MQuestion* question) {
    NodeRef node(new QuestionHolderNode(question));
    node->RemoveReference();
    return node;
  }

 private:
  model::CArxCountedRef<model::MQuestion> question_;
};

/// A container that stands for a node itself, as a question's cell does.
class NodeContainer : public ContainerCell {
 public:
  explicit NodeContainer(NodeRef node) : node_(std::move(node)) {}
  NodeRef GetNode(bool deep) override { return deep ? ContainerCell::GetNode(true) : node_; }

 private:
  NodeRef node_;
};

/// Places the cell at the rectangle in the container, by top.
/// A cell that cannot be inserted is deleted.
template <class Cell>
Cell* Put(ContainerCell& container, Cell* cell, CellRect rect) {
  cell->SetRect(rect);
  try {
    container.Insert(cell, true);
  } catch (...) {
    delete cell;
    throw;
  }
  return cell;
}

// The cells of a kind anywhere below the container, in tree order: views
// record answers into answer cells of their own.
template <class Cell>
void CollectCellsBelow(ContainerCell& container, std::vector<Cell*>& found) {
  for (int32_t i = 0; i < container.CountChildren(); ++i) {
    LayoutCell* child = container.ChildAt(i);
    if (auto* cell = dynamic_cast<Cell*>(child)) found.push_back(cell);
    if (auto* inner = dynamic_cast<ContainerCell*>(child)) CollectCellsBelow(*inner, found);
  }
}

template <class Cell>
std::vector<Cell*> CellsBelow(ContainerCell& container) {
  std::vector<Cell*> found;
  CollectCellsBelow(container, found);
  return found;
}

}  // namespace npoveq::delivery::testing
