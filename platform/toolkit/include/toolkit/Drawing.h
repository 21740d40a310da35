// Drawing on a widget through the Win32 layer's device contexts: begin and
// end drawing in a rectangle, a clip stack, colours, pen size, fill
// patterns, fonts, lines, rectangles, round rectangles, ovals, arcs with
// real angles, text (measured, in a box, turned by 90 degrees), images and
// the toolkit's raised and pressed frames.
//
// All coordinates are the drawn widget's own. Every call between
// BeginDrawing and EndDrawing goes to the innermost begun widget; a call
// outside any drawing does nothing.
#pragma once

#include "toolkit/Types.h"

#include "win32/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace npoveq::toolkit {

class Widget;
class Image;

/// A font by family name, size in points and style bits (kStyleBold, ...).
/// The second name stands in when the system has no face of the first.
struct Font {
  std::string face = "Arial";
  int size = 10;
  int style = 0;
  std::string alternate;
  friend bool operator==(const Font&, const Font&) = default;
};

/// A font's metrics in pixels of the logical resolution. The first four
/// values are the vertical ones: their sum is the line height, and ascent
/// plus internal leading is the height above the baseline.
struct FontMetrics {
  std::int16_t ascent = 0;  ///< above the baseline, less the internal leading
  std::int16_t descent = 0;
  std::int16_t externalLeading = 0;
  std::int16_t internalLeading = 0;
  std::int16_t maxWidth = 0;
  std::int16_t averageWidth = 0;
};

/// A font of a resource module ("RFont" resources), or the default font
/// when the module has none of that name.
Font ModuleFont(std::string_view module, std::string_view name, bool* found = nullptr);
/// A font resource by name from any module (the class of font
/// resources), or the default font when none has that name.
Font ResourceFont(std::string_view name, bool* found = nullptr);
/// Metrics of a font (measured on a screen device context).
FontMetrics GetFontMetrics(const Font& font);
/// Metrics of the font made for a resolution in dots per inch: at 72 they
/// are in points. 0 or less means the logical resolution.
FontMetrics GetFontMetrics(const Font& font, int dotsPerInch);
/// Width in pixels of a UTF-16 text in a font, measured without drawing.
int MeasureText(const Font& font, std::u16string_view text);

/// An 8x8 fill pattern, top row first, bit 7 the leftmost pixel.
using Pattern = std::array<std::uint8_t, 8>;
constexpr Pattern kSolidPattern = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
/// The toolkit's grey pattern 1 (every other pixel), used to dim.
constexpr Pattern kGreyPattern1 = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

/// A pen: its size, fill pattern and colour, taken and put back as a whole.
struct Pen {
  int width = 1;
  int height = 1;
  Pattern pattern = kSolidPattern;
  Colour colour;
  friend bool operator==(const Pen&, const Pen&) = default;
};

/// Begins drawing on a widget, clipped to rect (widget coordinates; the
/// whole widget when null) within its visible region. Calls nest. False,
/// with nothing begun, when the widget is not shown, the rectangle is
/// empty or its window has no device context.
bool BeginDrawing(Widget* widget, const Rect* rect = nullptr);
void EndDrawing();
/// Begins drawing on a device context of the caller's (a metafile's or a
/// memory context's) in its own logical units, clipped to rect. Ends with
/// EndDrawing, which puts the context's state back. False, with nothing
/// begun, for a null context or an empty rectangle.
bool BeginDrawingOnDC(HDC dc, const Rect& rect);
/// The device context of the current drawing (null outside one), with its
/// origin at the widget's top-left and its clip set, for callers that draw
/// with Win32 calls themselves.
HDC CurrentDrawingDC();

/// Narrows the clip to rect (intersected with the current clip); PopClip
/// restores the clip before the matching push.
void PushClip(const Rect& rect);
void PopClip();

void SetForeColour(const Colour& colour);
void SetBackColour(const Colour& colour);
Colour GetForeColour();
Colour GetBackColour();
void SetPenSize(int width, int height);
Point GetPenSize();
/// The fill pattern of fills and thick lines: set bits in the fore colour,
/// clear bits in the back colour (left as they are when the back colour is
/// "Transparent").
void SetPattern(const Pattern& pattern);
void SetPatternOrigin(int x, int y);
/// The current pen (size, pattern and fore colour) and its replacement.
Pen GetPen();
void SetPen(const Pen& pen);
/// Takes pen size, pattern and colour from a pen resource of a module;
/// false (nothing changed) when unknown.
bool SetNamedPen(std::string_view module, std::string_view name);
/// The toolkit's standard pens: "Solid1x1", "Dash1x1" (every other pixel)
/// and "Dash2x2"; false when unknown. The colour is kept.
bool SetStandardPen(std::string_view name);
void SetFont(const Font& font);
Font GetFont();

/// A drawing port by its depth: 1 for the outermost drawing begun, 2 for
/// one begun inside it, and so on; 0 outside any drawing.
using PortId = int;
PortId CurrentPort();
/// The font and the fore colour set in a port that is still begun; for any
/// other the defaults of a new port (Font{} and black).
Font PortFont(PortId port);
Colour PortForeColour(PortId port);

void DrawLine(int x1, int y1, int x2, int y2);
/// Draws `count` lines, line i from ends[2i] to ends[2i + 1], as that many
/// DrawLine calls would. On a window or bitmap with a solid pattern they
/// are painted in one go; a metafile or printer still gets one line per
/// call, so what it records is the same.
void DrawLines(const Point* ends, std::size_t count);
void FrameRectangle(const Rect& rect);
void FillRectangle(const Rect& rect);
/// Fills with the back colour.
void EraseRectangle(const Rect& rect);
void FrameRoundRect(const Rect& rect, int ovalWidth, int ovalHeight);
void FillRoundRect(const Rect& rect, int ovalWidth, int ovalHeight);
void FrameOval(const Rect& rect);
void FillOval(const Rect& rect);
/// The arc of the oval in rect from startDegrees to endDegrees,
/// counter-clockwise from three o'clock.
void DrawArc(const Rect& rect, double startDegrees, double endDegrees);

/// Draws a text with its baseline at y, starting at x; returns its width.
int DrawText(int x, int y, std::u16string_view text);
/// Width of a text in the current font.
int TextWidth(std::u16string_view text);
/// Text alignments in a box.
enum class TextAlign { Left, Centre, Right };
/// Draws a text broken into lines at spaces to fit the box, clipped to it;
/// returns the height used.
int DrawTextInBox(const Rect& box, std::u16string_view text, TextAlign align = TextAlign::Left);
/// The height a text takes in a box of that width.
int MeasureTextInBox(int width, std::u16string_view text);
/// The same in a given font, also outside any drawing.
int MeasureTextInBox(const Font& font, int width, std::u16string_view text);
/// Draws a text turned by 90 degrees (reading upwards), its baseline's
/// start at (x, y).
void DrawTextTurned(int x, int y, std::u16string_view text);

/// Draws an image with its top-left at (x, y); 1-bit images take the fore
/// colour for set bits and the back colour (or nothing, when transparent)
/// for clear ones.
void DrawImage(const Image& image, int x, int y);
/// Draws an image centred in rect.
void DrawImageCentred(const Image& image, const Rect& rect);

/// The toolkit's raised and pressed frames (two-pixel bevels inside rect).
void DrawRaisedFrame(const Rect& rect);
void DrawPressedFrame(const Rect& rect);
/// Dims rect with grey pattern 1 in the back colour.
void DimRectangle(const Rect& rect);

/// The system's warning sound.
void Beep();

}  // namespace npoveq::toolkit
