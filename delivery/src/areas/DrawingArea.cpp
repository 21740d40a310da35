// The root of the drawing areas: geometry, the area tree, the shared
// scratch text and font, and the text measurements every area answers.
#include "delivery/DrawingArea.h"

#include <algorithm>
#include <memory>

#include "equation/EquationTree.h"
#include "shell/DeliveryHooks.h"
#include "textservices/EscapeRenderers.h"

namespace npoveq::delivery {
namespace {

using model::MFontSpec;
using model::MFormattedText;
using shell::UnicodeString;

// Shared by every area (user-interface thread only).
TextRef& Scratch() {
  // The holder is made with new and never deleted, so no destructor runs on it at exit;
  // TextViewShutdown empties it instead.
  static TextRef* scratch = new TextRef();
  return *scratch;
}
std::unique_ptr<MFontSpec>& CurrentFont() {
  // Kept like the scratch text: the holder lives to the end, and TextViewShutdown resets the font
  // inside it.
  static auto* font = new std::unique_ptr<MFontSpec>();
  return *font;
}
int32_t liveAreas = 0;

// The scratch text lays out at a fixed width and is kept out of the
// engine's list of documents that may be closed to save memory: it is
// opened at every string drawn.
void MakeScratchText() {
  // Only the first area makes the text; after TextViewShutdown the next area constructed makes it
  // again.
  if (Scratch().IsSet()) return;
  TextRef made(new MFormattedText());
  made->RemoveReference();
  // The layout stays fixed between strings: PutString turns this off while a string is set, and
  // StringDone turns it back on.
  made->SetFixedLayout(true);
  made->RemoveFromActiveList();
  Scratch() = made;
}

// The current font starts as the scratch text's own formatting.
MFontSpec& EnsureCurrentFont() {
  std::unique_ptr<MFontSpec>& font = CurrentFont();
  // Built once and cached; TextViewShutdown resets it, so the next call builds it again.
  if (font) return *font;
  font = std::make_unique<MFontSpec>();
  // With no scratch text yet, the defaults are cached as they are, and later calls do not read the
  // text again.
  if (MFormattedText* text = Scratch().Get()) {
    UnicodeString name;
    if (text->GetFontName(name) && !name.IsEmpty()) font->SetFontName(name);
    // Each query starts from the new font's default, so a value the text leaves unchanged keeps
    // that default.
    int32_t points = font->GetSize();
    text->GetFontSize(points);
    font->SetSize(static_cast<int16_t>(points));
    int32_t style = font->GetStyle();
    text->GetStyle(style, false);
    font->SetStyle(style);
    int32_t colour = static_cast<int32_t>(font->GetTextColor());
    text->GetTextColor(colour);
    font->SetTextColor(static_cast<model::ColorCode>(colour));
    colour = static_cast<int32_t>(font->GetBackColor());
    text->GetBackColor(colour);
    font->SetBackColor(static_cast<model::ColorCode>(colour));
  }
  return *font;
}

bool SameName(const MFontSpec& a, const MFontSpec& b) {
  UnicodeString first;
  UnicodeString second;
  a.GetFontName(first);
  b.GetFontName(second);
  return first.Equals(second, false);
}

// The shell runs the text views' shutdown step when the plug-in library
// (which links the delivery whole) stops; it is installed as it loads.
[[maybe_unused]] const bool installedAtLoad = [] {
  InstallTextViewShutdown();
  return true;
}();

}  // namespace

void TextViewShutdown() {
  // After this, TextViewsStarted reports false until another DrawingArea is constructed and
  // MakeScratchText runs again.
  Scratch().Release();
  CurrentFont().reset();
}

bool TextViewsStarted() { return Scratch().IsSet(); }

void InstallTextViewShutdown() { shell::SetTextViewShutdownHook(TextViewShutdown); }

FieldModeScope::FieldModeScope(const TextRef& document, int32_t mode)
    : text_(mode != kNormalFieldMode ? document.Get() : nullptr) {
  // Only a mode other than the normal one is set. The destructor sets the normal mode back, not
  // whatever mode was in force before.
  if (text_) text_->SetVariableFieldsMode(mode);
}

FieldModeScope::~FieldModeScope() {
  if (text_) text_->SetVariableFieldsMode(kNormalFieldMode);
}

// ---- Lifecycle and the area tree.

DrawingArea::DrawingArea() {
  ++liveAreas;
  MakeScratchText();
}

DrawingArea::~DrawingArea() {
  // Only DrawingArea's own bracket is counted here: the derived part is
  // gone, so its clips went with its widget's drawing.
  while (drawDepth > 0) DrawingArea::EndDrawing();
  // The area leaves its parent's list first, so the parent keeps no pointer to it.
  if (parent) {
    std::vector<DrawingArea*>& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Each child takes itself out of this list as it goes.
  std::vector<DrawingArea*> owned;
  // The list is moved out before deleting, so no child's destructor changes the vector being
  // walked; with its parent cleared, each child also skips its own removal.
  owned.swap(children);
  for (DrawingArea* child : owned) {
    child->parent = nullptr;
    delete child;
  }
  --liveAreas;
}

int32_t DrawingArea::LiveCount() { return liveAreas; }

// Arguments run top, left, height, width. visibleTop goes back to the new top, and visibility is
// not recomputed here, so callers follow with UpdateVisible.
void DrawingArea::SetRect(int32_t newTop, int32_t newLeft, int32_t newHeight, int32_t newWidth) {
  top = newTop;
  left = newLeft;
  height = newHeight;
  width = newWidth;
  visibleTop = newTop;
}

// Only the geometry and the visible flag go to the clone; its parent, children and drawing depth
// stay its own.
void DrawingArea::CopyGeometryTo(DrawingArea& clone) const {
  clone.top = top;
  clone.left = left;
  clone.height = height;
  clone.width = width;
  clone.visibleTop = visibleTop;
  clone.visible = visible;
}

void DrawingArea::Adopt(DrawingArea* child) {
  // A null child, or one already here, is ignored. A child of another area is first taken out of
  // that area's list, so it sits in one list only.
  if (!child || child->parent == this) return;
  if (child->parent) {
    std::vector<DrawingArea*>& siblings = child->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  child->parent = this;
  children.push_back(child);
}

// ---- The scratch text and the current font.

const TextRef& DrawingArea::ScratchText() { return Scratch(); }

// One font is shared by every area; SetTextColor and SetBackColor below change it without touching
// the scratch text.
model::MFontSpec& DrawingArea::GetFontSpec() { return EnsureCurrentFont(); }

// Only the fields that differ from the cached font are pushed into the scratch text, each copied
// into the cache as it goes. A 12-point request when the cache holds 12 leaves the size alone.
// Without scratch text nothing changes.
void DrawingArea::SetFontSpec(const model::MFontSpec& font) {
  MFontSpec& current = EnsureCurrentFont();
  MFormattedText* text = Scratch().Get();
  if (!text) return;
  if (!SameName(font, current)) {
    UnicodeString name;
    font.GetFontName(name);
    text->SetFontName(name, 0);
    current.SetFontName(name);
  }
  if (font.GetSize() != current.GetSize()) {
    text->SetFontSize(font.GetSize(), 0);
    current.SetSize(font.GetSize());
  }
  if (font.GetStyle() != current.GetStyle()) {
    text->NotifyChanged();
    text->SetStyle(font.GetStyle(), 0, false);
    current.SetStyle(font.GetStyle());
  }
  if (font.GetTextColor() != current.GetTextColor()) {
    text->SetTextColor(static_cast<int32_t>(font.GetTextColor()), 0);
    current.SetTextColor(font.GetTextColor());
  }
  if (font.GetBackColor() != current.GetBackColor()) {
    text->SetBackColor(static_cast<int32_t>(font.GetBackColor()), 0, false);
    current.SetBackColor(font.GetBackColor());
  }
}

model::MFontSpec& DrawingArea::SetTextColor(model::ColorCode code) {
  MFontSpec& current = EnsureCurrentFont();
  current.SetTextColor(code);
  return current;
}

model::MFontSpec& DrawingArea::SetBackColor(model::ColorCode code) {
  MFontSpec& current = EnsureCurrentFont();
  current.SetBackColor(code);
  return current;
}

bool DrawingArea::PutString(const shell::UnicodeString& text, const model::MFontSpec& font) {
  // The steps run in order: empty the text, set left alignment and the font, unfix the layout,
  // then render the string inside the lock. The caller then calls StringDone to fix the layout
  // again.
  const TextRef scratch = Scratch();
  if (scratch.IsNull()) return false;
  scratch->Clear();
  scratch->SetAlignment(0);
  SetFontSpec(font);
  scratch->SetFixedLayout(false);
  model::MTextLock lock(scratch);
  const lm_ref document = lock.GetDocument();
  // Returns false when the lock gives no document; by then the text has already been cleared and
  // restyled.
  if (!document) return false;
  equation::RenderEscapeTextInto(std::u16string(text.Utf16(), static_cast<size_t>(text.Length())), scratch,
                                 1);
  eqInvalidateSubrefTree(document, 0);
  return true;
}

void DrawingArea::StringDone() {
  if (MFormattedText* text = Scratch().Get()) text->SetFixedLayout(true);
}

// The base area measures nothing and returns 0; ViewArea measures with the scratch text.
int32_t DrawingArea::GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font) {
  (void)text;
  (void)font;
  return 0;
}

int32_t DrawingArea::MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                   int32_t* baseline) {
  (void)text;
  (void)font;
  if (baseline) *baseline = 0;
  return 0;
}

// ---- Formatted texts.

int32_t DrawingArea::GetTextWidth(const TextRef& document, int32_t fieldMode) {
  // Each formatted-text query answers 0 for a null document and applies fieldMode only for that
  // call, through FieldModeScope.
  if (document.IsNull()) return 0;
  FieldModeScope mode(document, fieldMode);
  return document->GetNaturalWidth();
}

int32_t DrawingArea::GetFirstBaseline(const TextRef& document, int32_t w, int32_t fieldMode) {
  if (document.IsNull()) return 0;
  FieldModeScope mode(document, fieldMode);
  return document->GetFirstBaseline(w);
}

int32_t DrawingArea::GetBreakOffset(const TextRef& document, int32_t w, int32_t h, int32_t fieldMode) {
  if (document.IsNull()) return 0;
  FieldModeScope mode(document, fieldMode);
  return document->GetCharTopAt(w, h);
}

int32_t DrawingArea::GetLineTop(const TextRef& document, int32_t w, int32_t h, int32_t fieldMode) {
  if (document.IsNull()) return 0;
  FieldModeScope mode(document, fieldMode);
  return document->GetLineTopAbove(w, h);
}

// ---- Cutting.

void DrawingArea::SplitAtWidth(int32_t w, DrawingArea** leftPiece, DrawingArea** rightPiece, bool adopt) {
  // The cut falls at w from the left edge. With width 100 and w 30, the left piece is 30 wide and
  // the right piece starts at left + 30, 70 wide. With w 150 only a 100-wide left piece is made.
  DrawingArea* made[2] = {nullptr, nullptr};
  if (width >= 1 && w >= 1) {
    made[0] = Clone();
    made[0]->width = std::min(width, w);
  }
  if (width - w > 0) {
    made[1] = Clone();
    made[1]->left = left + w;
    made[1]->width = width - w;
  }
  // Unless adopted, the pieces are the caller's to delete; either way their visibility is worked
  // out from the new geometry.
  for (DrawingArea* piece : made) {
    if (!piece) continue;
    if (adopt) Adopt(piece);
    piece->UpdateVisible();
  }
  if (leftPiece) *leftPiece = made[0];
  if (rightPiece) *rightPiece = made[1];
}

void DrawingArea::SplitAtHeight(int32_t h, DrawingArea** topPiece, DrawingArea** bottomPiece, bool adopt) {
  DrawingArea* made[2] = {nullptr, nullptr};
  if (height >= 1 && h >= 1) {
    made[0] = Clone();
    made[0]->height = std::min(height, h);
  }
  if (height - h > 0) {
    made[1] = Clone();
    made[1]->top = top + h;
    made[1]->height = height - h;
    // The lower piece may not show above its own top, while the upper piece keeps the cloned
    // visibleTop.
    made[1]->visibleTop = std::max(visibleTop, made[1]->top);
  }
  for (DrawingArea* piece : made) {
    if (!piece) continue;
    if (adopt) Adopt(piece);
    piece->UpdateVisible();
  }
  if (topPiece) *topPiece = made[0];
  if (bottomPiece) *bottomPiece = made[1];
}

// Coordinates are absolute, not relative to this area. The sub-area always joins this area's
// children, and its visibleTop is never above this area's top.
DrawingArea* DrawingArea::MakeSubArea(int32_t subTop, int32_t subLeft, int32_t subHeight, int32_t subWidth) {
  DrawingArea* sub = Clone();
  sub->top = subTop;
  sub->left = subLeft;
  sub->height = subHeight;
  sub->width = subWidth;
  sub->visibleTop = std::max(subTop, top);
  sub->UpdateVisible();
  Adopt(sub);
  return sub;
}

// Positive amounts shrink the area on each side and negative ones grow it; the result is the
// visibility after the change.
bool DrawingArea::Inset(int32_t byTop, int32_t byLeft, int32_t byBottom, int32_t byRight) {
  top += byTop;
  left += byLeft;
  height -= byTop + byBottom;
  width -= byLeft + byRight;
  UpdateVisible();
  return visible;
}

// ---- Drawing brackets.

bool DrawingArea::BeginDrawing() {
  // The base bracket only counts depth and never fails; the destructor unwinds it.
  ++drawDepth;
  return true;
}

void DrawingArea::EndDrawing() { --drawDepth; }

}  // namespace npoveq::delivery
