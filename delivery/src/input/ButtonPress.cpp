// Press tracking, and the template and character buttons of the answer
// panel: their faces and what a click inserts.
#include <cstdlib>
#include <string>

#include "base/UnicodeString.h"
#include "delivery/AnswerField.h"
#include "delivery/Buttons.h"
#include "delivery/TestWindow.h"
#include "delivery/WidgetAreas.h"
#include "equation/EquationTemplates.h"
#include "model/ColorCodes.h"
#include "model/MFontSpec.h"
#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

constexpr int kInsertTemplate = 20001;

// One tracking at a time: the mouse has one button.
toolkit::Widget* g_tracked = nullptr;

// Hit-tests against the inner area in window coordinates: the mouse position is window-relative,
// so the inner rect is moved by the button's window origin. For example, a button at (40,10) whose
// inner area starts at (2,2) is tested from (42,12), so a pointer at (41,11) on the frame counts
// as outside.
bool PointerInside(toolkit::Widget* button, toolkit::Window* window) {
  const toolkit::Point at = window->MousePosition();
  const toolkit::Rect outer = button->WindowRect();
  return button->InnerRect().Offset(outer.left, outer.top).Contains(at.x, at.y);
}

// Redraws only when the pressed flag really changes, so the tracking loop does not repaint on
// every poll.
void ShowPressed(toolkit::Widget* button, bool pressed) {
  if (button->IsPressed() == pressed) return;
  button->SetPressed(pressed);
  button->Redraw();
}

TestWindow* WindowOf(toolkit::Widget* widget) {
  toolkit::Window* window = widget->GetWindow();
  return window != nullptr ? TestWindow::FromToolkitWindow(window) : nullptr;
}

// The answer area of PanelTest, which every inserting button feeds.
toolkit::Widget* AnswerArea(toolkit::Widget* widget) {
  // If either the panel or its input is missing, this yields null and the click handlers insert
  // nothing.
  toolkit::Window* window = widget->GetWindow();
  toolkit::Widget* test = window != nullptr ? window->Find("PanelTest") : nullptr;
  return test != nullptr ? test->Find("SPanlInput") : nullptr;
}

enum class Look { Normal, Pressed, Disabled };

// Disabled wins over everything, including an inactive window. Pressed is shown only while this
// button holds the capture and IsTrackedInside agrees, which is only during TrackButtonPress with
// the pointer inside. Once tracking ends, g_tracked is null and the face is Normal again.
Look LookOf(toolkit::Widget* button) {
  toolkit::Window* window = button->GetWindow();
  if (!button->IsEnabledWithAncestors() || (window != nullptr && !window->IsActive())) return Look::Disabled;
  if (window != nullptr && window->Capture() == button && IsTrackedInside(button)) return Look::Pressed;
  return Look::Normal;
}

// The fore and back colours are restored and the pattern is reset to solid, so later drawing
// through the shared toolkit state is not greyed or tinted.
void FillWithPattern(const toolkit::Rect& rect, const toolkit::Pattern& pattern, const toolkit::Colour& fore,
                     const toolkit::Colour& back) {
  const toolkit::Colour savedFore = toolkit::GetForeColour();
  const toolkit::Colour savedBack = toolkit::GetBackColour();
  toolkit::SetForeColour(fore);
  toolkit::SetBackColour(back);
  toolkit::SetPattern(pattern);
  toolkit::FillRectangle(rect);
  toolkit::SetPattern(toolkit::kSolidPattern);
  toolkit::SetForeColour(savedFore);
  toolkit::SetBackColour(savedBack);
}

// Searches slots 1 to 24 of the character buttons or 1 to 20 of the palette, starting from 1.
// Returns null for a widget that no slot holds.
const PaletteButton* RecordOf(const TestWindow& self, const toolkit::Widget* widget, bool characters) {
  const int last = characters ? 24 : 20;
  for (int i = 1; i <= last; ++i) {
    const PaletteButton& record = characters ? self.CharButtonAt(i) : self.PaletteButtonAt(i);
    if (record.widget == widget) return &record;
  }
  return nullptr;
}

// The palette button's face: its image on the look of its state.
void DrawPaletteFace(toolkit::Widget* widget, const PaletteButton& record, ColorCode buttonColor) {
  const toolkit::Rect inner = widget->InnerRect();
  const Look look = LookOf(widget);
  toolkit::Image* image = record.image;
  toolkit::Rect place = inner;
  // The disabled face is the grey pattern under the normal image. A button with its own pressed
  // image swaps images and gets no frame. Otherwise the button colour is filled and framed, and a
  // pressed image is drawn one pixel down and right.
  if (look == Look::Disabled) {
    FillWithPattern(inner, toolkit::kGreyPattern1, toolkit::Colour::FromRgb8(128, 128, 128),
                    toolkit::Colour::FromRgb8(255, 255, 255));
  } else if (record.pressedImage != nullptr) {
    if (look == Look::Pressed) image = record.pressedImage;
  } else {
    FillWithPattern(inner, toolkit::kSolidPattern, model::ColorFromCode(buttonColor),
                    model::ColorFromCode(buttonColor));
    if (look == Look::Pressed) {
      toolkit::DrawPressedFrame(inner);
      place = inner.Offset(1, 1);
    } else {
      toolkit::DrawRaisedFrame(inner);
    }
  }
  toolkit::DrawImageCentred(*image, place);
}

// The character's decimal code, or 0 when the text is not one.
char16_t CharacterOf(const std::string& text) {
  // At most five digits keeps the largest value at 99999, well within long. The range check then
  // rejects values above 0xFFFF: "65535" gives 65535, while "65536", "0", "12a" and "" all give 0.
  if (text.empty() || text.size() > 5) return 0;
  long code = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code > 0 && code <= 0xFFFF ? static_cast<char16_t>(code) : 0;
}

void DrawCharacterFace(toolkit::Widget* widget, TestWindow* self, const std::string& text) {
  const toolkit::Rect inner = widget->InnerRect();
  const Look look = LookOf(widget);
  // When the module image is not found, only the character is drawn.
  toolkit::Image* face =
      toolkit::ModuleImage("npIcons", look == Look::Pressed ? "IconCharButRoll" : "IconCharBut");
  if (look == Look::Disabled) {
    FillWithPattern(inner, toolkit::kGreyPattern1, toolkit::Colour::FromRgb8(128, 128, 128),
                    toolkit::Colour::FromRgb8(255, 255, 255));
  }
  if (face != nullptr) toolkit::DrawImageCentred(*face, inner);
  const char16_t character = CharacterOf(text);
  // This returns before BeginDrawing, so every BeginDrawing below is matched by the EndDrawing at
  // the end.
  if (character == 0) return;
  // The caret of the answer would blink through the character.
  AnswerField* field = self != nullptr ? self->GetAnswerField() : nullptr;
  if (field != nullptr) field->BeginDrawing(false);
  // The inner rect is narrowed to 16-bit fields for the palette area.
  const Rect16 rect{static_cast<int16_t>(inner.left), static_cast<int16_t>(inner.top),
                    static_cast<int16_t>(inner.width), static_cast<int16_t>(inner.height)};
  CharacterPaletteArea area(widget, rect);
  model::MFontSpec font;
  font.SetFontName(shell::UnicodeString("Palatino Linotype"));
  font.SetSize(10);
  font.SetBackColor(1);
  // The vertical argument is three quarters of the inner height by integer division, for example
  // 15 for a height of 20. The font is fixed at size 10.
  area.DrawString(shell::UnicodeString(character), font, kAlignCentre, inner.height * 3 / 4, 0);
  if (field != nullptr) field->EndDrawing(false);
}

// The text of a character button: its decimal code.
std::string CharacterText(toolkit::Widget* widget, const PaletteButton* record) {
  // A named record wins, otherwise the widget's own text. Both are expected to hold the decimal
  // code that CharacterOf reads.
  if (record != nullptr && !record->name.IsEmpty()) return record->name.SystemText();
  return widget->Text();
}

}  // namespace

// Ends the toolkit's own press state. The release point lies outside the button, so the toolkit
// sends no click of its own.
void ReleasePress(toolkit::Widget* button) {
  // A point outside: the toolkit's release, without its click.
  button->DefaultProc(toolkit::kEventMouseUp, toolkit::PackPoint(-1, -1));
  button->SetPressed(false);
}

// Refuses when there is no window, when another press is already tracked, when the mouse state is
// not a single press, or when the button is disabled. The loop then follows the pointer until
// release, redrawing only when it crosses the edge. The click is sent only when the release
// happens inside, and the return value says whether it did.
bool TrackButtonPress(toolkit::Widget* button) {
  toolkit::Window* window = button != nullptr ? button->GetWindow() : nullptr;
  if (window == nullptr || g_tracked != nullptr ||
      window->GetMouseState() != toolkit::MouseState::SinglePress || !button->IsEnabledWithAncestors()) {
    return false;
  }
  window->SetCapture(button);
  g_tracked = button;
  // Drawn at once: a look drawn before the tracking began is not the
  // tracked one.
  bool inside = PointerInside(button, window);
  button->SetPressed(inside);
  button->Redraw();
  while (toolkit::StillDown(window)) {
    const bool now = PointerInside(button, window);
    if (now != inside) {
      inside = now;
      ShowPressed(button, inside);
    }
  }
  // The release's own position decides.
  inside = PointerInside(button, window);
  g_tracked = nullptr;
  // The capture is released only if this button still holds it, so a capture taken elsewhere
  // meanwhile is left alone.
  if (window->Capture() == button) window->ReleaseCapture();
  button->SetPressed(false);
  if (inside) {
    button->Redraw();
    button->Send(toolkit::kEventClick, 0);
  }
  return inside;
}

toolkit::Widget* TrackedButton() { return g_tracked; }

// While tracking, the pressed flag mirrors whether the pointer is inside, so this reports a press
// that would click if released now.
bool IsTrackedInside(const toolkit::Widget* button) {
  return button != nullptr && g_tracked == button && button->IsPressed();
}

// Hover events are swallowed. On mouse down the click runs inside TrackButtonPress, and the
// following Redraw clears the pressed face. On a click the name is tried as a template code first,
// then as a fence, and only then sent as text.
std::intptr_t PaletteButtonProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  switch (event) {
    case toolkit::kEventMouseEnter:
    case toolkit::kEventMouseMove:
    case toolkit::kEventMouseLeave:
      return 1;
    case toolkit::kEventMouseDown:
      TrackButtonPress(widget);
      widget->Redraw();
      return 1;
    case toolkit::kEventDraw: {
      TestWindow* self = WindowOf(widget);
      const PaletteButton* record = self != nullptr ? RecordOf(*self, widget, false) : nullptr;
      // Without a record or an image, the toolkit draws the default face.
      if (record == nullptr || record->image == nullptr) return widget->DefaultProc(event, data);
      DrawPaletteFace(widget, *record, self->ButtonColor());
      return 1;
    }
    case toolkit::kEventClick: {
      TestWindow* self = WindowOf(widget);
      const PaletteButton* record = self != nullptr ? RecordOf(*self, widget, false) : nullptr;
      toolkit::Widget* input = AnswerArea(widget);
      if (record == nullptr || input == nullptr || record->name.IsEmpty()) return 1;
      if (const int16_t code = TemplateCodeForName(record->name); code != 0) {
        input->Send(kInsertTemplate, code);
      } else if (const uint16_t fence = FenceCodeForName(record->name); fence != 0) {
        input->Send(kAnswerFence, fence);
      } else {
        // The text pointer belongs to this local copy, which outlives the Send call.
        const shell::UnicodeString key = record->name;
        input->Send(kAnswerKeyText, reinterpret_cast<std::intptr_t>(key.Utf16()));
      }
      return 1;
    }
    default:
      return widget->DefaultProc(event, data);
  }
}

std::intptr_t CharButtonProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  switch (event) {
    case toolkit::kEventMouseEnter:
    case toolkit::kEventMouseMove:
    case toolkit::kEventMouseLeave:
      return 1;
    case toolkit::kEventMouseDown:
      // The toolkit sees the press first. ReleasePress then ends that press without the toolkit's
      // click, so only TrackButtonPress can send one.
      widget->DefaultProc(event, data);
      TrackButtonPress(widget);
      ReleasePress(widget);
      widget->Redraw();
      return 1;
    case toolkit::kEventDraw: {
      TestWindow* self = WindowOf(widget);
      const std::string text =
          CharacterText(widget, self != nullptr ? RecordOf(*self, widget, true) : nullptr);
      // An empty text leaves the face undrawn, with no default drawing either.
      if (!text.empty()) DrawCharacterFace(widget, self, text);
      return 1;
    }
    case toolkit::kEventClick: {
      TestWindow* self = WindowOf(widget);
      const std::string text =
          CharacterText(widget, self != nullptr ? RecordOf(*self, widget, true) : nullptr);
      toolkit::Widget* input = AnswerArea(widget);
      if (text.empty() || input == nullptr) return 1;
      // The decimal code text itself, for example "960", is sent as key text. The UTF-16 pointer
      // stays valid until this block ends.
      const shell::UnicodeString code(text.c_str());
      input->Send(kAnswerKeyText, reinterpret_cast<std::intptr_t>(code.Utf16()));
      return 1;
    }
    default:
      return widget->DefaultProc(event, data);
  }
}

}  // namespace npoveq::delivery
