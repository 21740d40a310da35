// Drawing on widgets through gdi32 of the Win32 layer (see
// toolkit/Drawing.h), the toolkit's own look of each widget kind, and the
// snapshot hooks of the test interface.
#include "toolkit/Drawing.h"

#include "ToolkitInternals.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"

#include "win32/GdiBatch.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace npoveq::toolkit {

namespace {

struct Port {
  Widget* widget = nullptr;
  Window* window = nullptr;
  HDC dc = nullptr;
  int saved = 0;
  POINT origin{};              // the window origin before this port moved it
  std::vector<int> clipSaves;  // SaveDC levels of PushClip
  Colour fore = Colour::FromRgb8(0, 0, 0);
  Colour back = Colour::FromRgb8(255, 255, 255);
  Point pen{1, 1};
  Pattern pattern = kSolidPattern;
  Point patternOrigin;
  Font font;
};

struct DrawState {
  std::vector<Port> ports;
  // By face, size, style, escapement and resolution.
  std::map<std::tuple<std::string, int, int, int, int>, HFONT> fonts;
  HDC measureDC = nullptr;
  Widget* drawingWidget = nullptr;  // whose draw event is being begun
};

DrawState& Draw() {
  static DrawState state;
  return state;
}

detail::RecordingTarget& Recording() {
  static detail::RecordingTarget target;
  return target;
}

Port* Current() { return Draw().ports.empty() ? nullptr : &Draw().ports.back(); }

COLORREF Ref(const Colour& c) { return RGB(c.Red8(), c.Green8(), c.Blue8()); }

bool IsSolid(const Pattern& p) { return p == kSolidPattern; }

bool FaceExists(const std::string& face) {
  static std::vector<std::string> faces;
  static bool loaded = false;
  if (!loaded) {
    faces = FontFaceNames();
    loaded = true;
  }
  return std::any_of(faces.begin(), faces.end(), [&](const std::string& f) { return SameName(f, face); });
}

// A font made for a resolution in dots per inch (0: the logical one).
HFONT FontHandle(const Font& requested, int escapement = 0, int dotsPerInch = 0) {
  Font font = requested;
  if (!font.alternate.empty() && !FaceExists(font.face)) {
    font.face = font.alternate;
  }
  int dpi = dotsPerInch > 0 ? dotsPerInch : LogicalDpi();
  auto key = std::make_tuple(font.face, font.size, font.style, escapement, dpi);
  auto& fonts = Draw().fonts;
  if (auto it = fonts.find(key); it != fonts.end()) {
    return it->second;
  }
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(std::max(1, font.size), dpi, 72);
  lf.lfWeight = (font.style & kStyleBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (font.style & kStyleItalic) ? 1 : 0;
  lf.lfUnderline = (font.style & kStyleUnderline) ? 1 : 0;
  lf.lfEscapement = escapement;
  std::u16string face = win32::FromUtf8(font.face);
  face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT handle = CreateFontIndirectW(&lf);
  fonts[key] = handle;
  return handle;
}

HDC MeasureDC() {
  DrawState& state = Draw();
  if (!state.measureDC) {
    state.measureDC = CreateCompatibleDC(nullptr);
  }
  return state.measureDC;
}

// A two-colour brush of a pattern: set bits in `on`, clear bits in `off`.
HBRUSH PatternBrush(HDC dc, const Pattern& pattern, const Port& port, COLORREF on, COLORREF off) {
  if (IsSolid(pattern)) {
    return CreateSolidBrush(on);
  }
  // Monochrome rows are word aligned; a 0 bit paints the text colour.
  std::uint8_t bits[16] = {0};
  for (int row = 0; row < 8; ++row) {
    int r = (row + 8 - (port.patternOrigin.y & 7)) & 7;
    std::uint8_t b = pattern[r];
    int shift = port.patternOrigin.x & 7;
    b = static_cast<std::uint8_t>((b >> shift) | (b << (8 - shift)));
    bits[row * 2] = static_cast<std::uint8_t>(~b);
  }
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  SetTextColor(dc, on);
  SetBkColor(dc, off);
  return brush;
}

// Fills a rectangle (logical units) with the port's pattern: set bits in
// the fore colour, clear bits in the back colour or left alone when the
// back colour is transparent.
void PatternFill(Port& port, const Rect& r, const Pattern& pattern, const Colour& fore, const Colour& back) {
  if (r.IsEmpty()) {
    return;
  }
  HDC dc = port.dc;
  if (IsSolid(pattern) || !back.transparent) {
    HBRUSH brush = PatternBrush(dc, pattern, port, Ref(fore), Ref(back));
    RECT rc{r.left, r.top, r.Right(), r.Bottom()};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    return;
  }
  // Transparent clear bits: clear the set pixels to black with an AND of
  // a black-on-white pattern, then OR in the colour through a
  // colour-on-black pattern.
  HBRUSH mask = PatternBrush(dc, pattern, port, RGB(0, 0, 0), RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, mask);
  PatBlt(dc, r.left, r.top, r.width, r.height, 0x00A000C9);  // D & P
  SelectObject(dc, old);
  DeleteObject(mask);
  HBRUSH paint = PatternBrush(dc, pattern, port, Ref(fore), RGB(0, 0, 0));
  old = SelectObject(dc, paint);
  PatBlt(dc, r.left, r.top, r.width, r.height, 0x00FA0089);  // D | P
  SelectObject(dc, old);
  DeleteObject(paint);
}

// Runs a GDI shape call with a pen of the port's size and colour (or none)
// and a brush (or none).
template <typename Call>
void WithPenAndBrush(Port& port, bool framed, bool filled, const Colour& fill, Call call) {
  HDC dc = port.dc;
  HPEN pen = framed ? CreatePen(PS_SOLID, std::max(1, std::max(port.pen.x, port.pen.y)), Ref(port.fore))
                    : static_cast<HPEN>(GetStockObject(NULL_PEN));
  HBRUSH brush = filled ? PatternBrush(dc, port.pattern, port, Ref(fill), Ref(port.back))
                        : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  call(dc);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  if (framed) {
    DeleteObject(pen);
  }
  if (filled) {
    DeleteObject(brush);
  }
}

// Convex hull of points (monotone chain), for thick pen strokes: the hull
// of `count` points of `p` (which are sorted in place) goes to `hull`, which
// has room for 2 * count points; returns the hull's size.
std::size_t Hull(POINT* p, std::size_t count, POINT* hull) {
  std::sort(p, p + count, [](const POINT& a, const POINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  count = static_cast<std::size_t>(
      std::unique(p, p + count, [](const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }) - p);
  if (count < 3) {
    std::copy(p, p + count, hull);
    return count;
  }
  auto cross = [](const POINT& o, const POINT& a, const POINT& b) {
    return static_cast<long long>(a.x - o.x) * (b.y - o.y) - static_cast<long long>(a.y - o.y) * (b.x - o.x);
  };
  std::size_t k = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (std::size_t i = count - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
    hull[k++] = p[i - 1];
  }
  return k - 1;
}

// The polygon a w x h pen paints along a line: the pen hangs below and
// right of the line's points, as a rectangle swept along it.
std::size_t StrokeHull(int x1, int y1, int x2, int y2, int w, int h, POINT* hull) {
  POINT corners[8] = {{x1, y1}, {x1 + w, y1}, {x1, y1 + h}, {x1 + w, y1 + h},
                      {x2, y2}, {x2 + w, y2}, {x2, y2 + h}, {x2 + w, y2 + h}};
  return Hull(corners, 8, hull);
}

void DrawWidgetText(Widget* widget, const Rect& box, TextAlign align) {
  std::u16string text = win32::FromUtf8(widget->Text());
  if (text.empty()) {
    return;
  }
  FontMetrics m = GetFontMetrics(GetFont());
  int lineHeight = m.ascent + m.descent + m.internalLeading;
  int height = MeasureTextInBox(box.width, text);
  Rect r = box;
  if (height <= box.height && height <= lineHeight) {
    r.top = box.top + (box.height - height) / 2;  // one line: centred vertically
  }
  DrawTextInBox(r, text, align);
}

}  // namespace

// ---- Fonts -----------------------------------------------------------------

Font ModuleFont(std::string_view moduleName, std::string_view name, bool* found) {
  const Module* module = FindModule(moduleName);
  const FontSpec* spec = module ? module->FindFont(name) : nullptr;
  if (found) {
    *found = spec != nullptr;
  }
  if (!spec) {
    return Font{};
  }
  return Font{spec->face, spec->size, spec->style, {}};
}

int LogicalDpi() {
  static int dpi = 0;
  if (dpi <= 0) {
    dpi = GetDeviceCaps(MeasureDC(), LOGPIXELSX);
    if (dpi <= 0) {
      dpi = 96;
    }
  }
  return dpi;
}

Font ResourceFont(std::string_view name, bool* found) {
  const FontSpec* spec = FindFontResource(name);
  if (found) {
    *found = spec != nullptr;
  }
  if (!spec) {
    return Font{};
  }
  return Font{spec->face, spec->size, spec->style, {}};
}

FontMetrics GetFontMetrics(const Font& font) { return GetFontMetrics(font, 0); }

FontMetrics GetFontMetrics(const Font& font, int dotsPerInch) {
  HDC dc = MeasureDC();
  HGDIOBJ old = SelectObject(dc, FontHandle(font, 0, dotsPerInch));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  FontMetrics m;
  m.ascent = static_cast<std::int16_t>(tm.tmAscent - tm.tmInternalLeading);
  m.descent = static_cast<std::int16_t>(tm.tmDescent);
  m.externalLeading = static_cast<std::int16_t>(tm.tmExternalLeading);
  m.internalLeading = static_cast<std::int16_t>(tm.tmInternalLeading);
  m.maxWidth = static_cast<std::int16_t>(tm.tmMaxCharWidth);
  m.averageWidth = static_cast<std::int16_t>(tm.tmAveCharWidth);
  return m;
}

int MeasureText(const Font& font, std::u16string_view text) {
  if (text.empty()) {
    return 0;
  }
  HDC dc = MeasureDC();
  HGDIOBJ old = SelectObject(dc, FontHandle(font));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

namespace {

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(param);
  std::u16string face(font->lfFaceName);
  names->push_back(win32::ToUtf8(face));
  return 1;
}

}  // namespace

std::vector<std::string> FontFaceNames() {
  std::vector<std::string> names;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(MeasureDC(), &query, CollectFace, reinterpret_cast<LPARAM>(&names), 0);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// ---- Ports -----------------------------------------------------------------

detail::RecordingTarget detail::SetRecordingTarget(const RecordingTarget& target) {
  RecordingTarget old = Recording();
  Recording() = target;
  return old;
}

namespace {

bool IsWithinWidget(const Widget* widget, const Widget* ancestor) {
  if (ancestor == nullptr) {
    return false;
  }
  for (; widget; widget = widget->Parent()) {
    if (widget == ancestor) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool BeginDrawing(Widget* widget, const Rect* rect) {
  const detail::RecordingTarget& recording = Recording();
  if (widget && widget == recording.widget) {
    // A picture made of what the widget draws: it needs no window, nor to
    // be shown.
    Rect want = rect ? rect->Intersect(recording.rect) : recording.rect;
    if (want.IsEmpty() || !BeginDrawingOnDC(recording.dc, want)) {
      return false;
    }
    Current()->widget = widget;
    return true;
  }
  if (!widget) {
    return false;
  }
  Window* window = widget->GetWindow();
  HDC dc = window ? window->OutputDC() : nullptr;
  if (!dc) {
    return false;
  }
  // A print job's window draws each widget at the printer's origin, whole.
  bool printing = window->DrawsWidgetsAtOrigin();
  // The job's own widget prints its pages over the paper even when it is
  // not on the screen (a page printed from a hidden panel).
  bool printTarget = printing && IsWithinWidget(widget, window->PrintTarget());
  if (!printTarget && !widget->IsShown()) {
    return false;
  }
  Rect widgetRect = printing ? widget->LocalRect() : widget->WindowRect();
  Rect clipRect = printTarget ? window->PrintPaper() : widgetRect;
  Rect want = rect ? rect->Offset(widgetRect.left, widgetRect.top).Intersect(clipRect) : clipRect;
  if (want.IsEmpty()) {
    return false;
  }
  std::vector<Rect> region;
  // A widget's own draw event reaches its scroll bar, which it draws;
  // drawing begun inside it keeps off the bar.
  bool withBars = std::exchange(Draw().drawingWidget, nullptr) == widget;
  for (const Rect& r : printing   ? std::vector<Rect>{clipRect}
                       : withBars ? widget->VisibleRegionWithBar()
                                  : widget->VisibleRegion()) {
    Rect c = r.Intersect(want);
    if (!c.IsEmpty()) {
      region.push_back(c);
    }
  }
  if (region.empty()) {
    return false;
  }
  Port port;
  port.widget = widget;
  port.window = window;
  port.dc = dc;
  port.saved = SaveDC(dc);
  Point offset = window->IsPrinting() ? Point{} : window->NativeOffset();
  // Logical units become the widget's own, whatever mapping the device
  // context had (a printer's scaled one among them). Drawing begun inside
  // drawing on the same context starts from the origin the outer one found,
  // not from the outer widget's.
  GetWindowOrgEx(dc, &port.origin);
  for (const Port& open : Draw().ports) {
    if (open.dc == dc && open.window) {
      port.origin = open.origin;
      SetWindowOrgEx(dc, port.origin.x, port.origin.y, nullptr);
      break;
    }
  }
  OffsetWindowOrgEx(dc, -(widgetRect.left + offset.x), -(widgetRect.top + offset.y), nullptr);
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  for (const Rect& r : region) {
    POINT corners[2] = {{r.left - widgetRect.left, r.top - widgetRect.top},
                        {r.Right() - widgetRect.left, r.Bottom() - widgetRect.top}};
    LPtoDP(dc, corners, 2);
    HRGN piece = CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    CombineRgn(clip, clip, piece, RGN_OR);
    DeleteObject(piece);
  }
  ExtSelectClipRgn(dc, clip, RGN_AND);
  DeleteObject(clip);
  SetBkMode(dc, TRANSPARENT);
  Draw().ports.push_back(port);
  return true;
}

bool BeginDrawingOnDC(HDC dc, const Rect& rect) {
  if (!dc || rect.IsEmpty()) {
    return false;
  }
  Port port;
  port.dc = dc;
  port.saved = SaveDC(dc);
  IntersectClipRect(dc, rect.left, rect.top, rect.Right(), rect.Bottom());
  SetBkMode(dc, TRANSPARENT);
  Draw().ports.push_back(port);
  return true;
}

void EndDrawing() {
  Port* port = Current();
  if (!port) {
    return;
  }
  RestoreDC(port->dc, port->saved);
  Draw().ports.pop_back();
}

HDC CurrentDrawingDC() {
  Port* port = Current();
  return port ? port->dc : nullptr;
}

void PushClip(const Rect& rect) {
  Port* port = Current();
  if (!port) {
    return;
  }
  port->clipSaves.push_back(SaveDC(port->dc));
  IntersectClipRect(port->dc, rect.left, rect.top, rect.Right(), rect.Bottom());
}

void PopClip() {
  Port* port = Current();
  if (!port || port->clipSaves.empty()) {
    return;
  }
  // RestoreDC also brings back the mapping and objects of that moment,
  // which the port keeps unchanged between its calls.
  RestoreDC(port->dc, port->clipSaves.back());
  port->clipSaves.pop_back();
  SetBkMode(port->dc, TRANSPARENT);
}

void SetForeColour(const Colour& colour) {
  if (Port* p = Current()) p->fore = colour;
}
void SetBackColour(const Colour& colour) {
  if (Port* p = Current()) p->back = colour;
}
Colour GetForeColour() { return Current() ? Current()->fore : Colour{}; }
Colour GetBackColour() { return Current() ? Current()->back : Colour::FromRgb8(255, 255, 255); }
void SetPenSize(int width, int height) {
  if (Port* p = Current()) p->pen = {std::max(0, width), std::max(0, height)};
}
Point GetPenSize() { return Current() ? Current()->pen : Point{1, 1}; }
void SetPattern(const Pattern& pattern) {
  if (Port* p = Current()) p->pattern = pattern;
}
void SetPatternOrigin(int x, int y) {
  if (Port* p = Current()) p->patternOrigin = {x, y};
}
Pen GetPen() {
  Port* port = Current();
  if (!port) {
    return Pen{};
  }
  return Pen{port->pen.x, port->pen.y, port->pattern, port->fore};
}

void SetPen(const Pen& pen) {
  if (Port* port = Current()) {
    port->pen = {std::max(0, pen.width), std::max(0, pen.height)};
    port->pattern = pen.pattern;
    port->fore = pen.colour;
  }
}

bool SetNamedPen(std::string_view moduleName, std::string_view name) {
  const Module* module = FindModule(moduleName);
  const PenSpec* pen = module ? module->FindPen(name) : nullptr;
  Port* port = Current();
  if (!pen || !port) {
    return false;
  }
  port->pen = {pen->width, pen->height};
  port->fore = pen->colour;
  port->pattern = pen->rows;
  return true;
}

bool SetStandardPen(std::string_view name) {
  struct StandardPen {
    const char* name;
    int size;
    Pattern pattern;
  };
  static const StandardPen kPens[] = {
      {"Solid1x1", 1, kSolidPattern},
      {"Dash1x1", 1, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
      {"Dash2x2", 2, {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33}},
  };
  Port* port = Current();
  for (const StandardPen& pen : kPens) {
    if (port && SameName(pen.name, name)) {
      port->pen = {pen.size, pen.size};
      port->pattern = pen.pattern;
      return true;
    }
  }
  return false;
}

void Beep() { MessageBeep(0); }

void SetFont(const Font& font) {
  if (Port* p = Current()) p->font = font;
}
Font GetFont() { return Current() ? Current()->font : Font{}; }

PortId CurrentPort() { return static_cast<PortId>(Draw().ports.size()); }

namespace {
const Port* PortAt(PortId id) {
  auto& ports = Draw().ports;
  return id >= 1 && id <= static_cast<PortId>(ports.size()) ? &ports[static_cast<std::size_t>(id - 1)]
                                                            : nullptr;
}
}  // namespace

Font PortFont(PortId id) {
  const Port* port = PortAt(id);
  return port ? port->font : Port{}.font;
}

Colour PortForeColour(PortId id) {
  const Port* port = PortAt(id);
  return port ? port->fore : Port{}.fore;
}

// ---- Shapes ----------------------------------------------------------------

void DrawLine(int x1, int y1, int x2, int y2) {
  Port* port = Current();
  if (!port || port->pen.x <= 0 || port->pen.y <= 0) {
    return;
  }
  int w = port->pen.x;
  int h = port->pen.y;
  if (!IsSolid(port->pattern)) {
    // Patterned strokes go pixel by pixel, so clear bits can stay clear.
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    for (int guard = 0; guard < 70000; ++guard) {
      for (int py = y; py < y + h; ++py) {
        for (int px = x; px < x + w; ++px) {
          int bit =
              port->pattern[(py - port->patternOrigin.y) & 7] & (0x80 >> ((px - port->patternOrigin.x) & 7));
          if (bit) {
            SetPixel(port->dc, px, py, Ref(port->fore));
          } else if (!port->back.transparent) {
            SetPixel(port->dc, px, py, Ref(port->back));
          }
        }
      }
      if (x == x2 && y == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
    return;
  }
  POINT hull[16];
  std::size_t hullSize = StrokeHull(x1, y1, x2, y2, w, h, hull);
  HBRUSH brush = CreateSolidBrush(Ref(port->fore));
  HGDIOBJ oldBrush = SelectObject(port->dc, brush);
  HGDIOBJ oldPen = SelectObject(port->dc, GetStockObject(NULL_PEN));
  Polygon(port->dc, hull, static_cast<int>(hullSize));
  SelectObject(port->dc, oldPen);
  SelectObject(port->dc, oldBrush);
  DeleteObject(brush);
}

void DrawLines(const Point* ends, std::size_t count) {
  Port* port = Current();
  if (!port || !ends || count == 0 || port->pen.x <= 0 || port->pen.y <= 0) {
    return;
  }
  // A line is the polygon its pen sweeps. On a window or bitmap the
  // polygons of all the lines are filled in one pass of the drawing layer,
  // each as its own call would fill it; a recording keeps a brush and a
  // polygon per line, as one DrawLine after another makes them.
  HDC dc = port->dc;
  bool together = count > 1 && IsSolid(port->pattern) && GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY;
  if (!together) {
    for (std::size_t i = 0; i < count; ++i) {
      DrawLine(ends[2 * i].x, ends[2 * i].y, ends[2 * i + 1].x, ends[2 * i + 1].y);
    }
    return;
  }
  // Kept between calls: a plot paints a few of these per graph.
  static std::vector<POINT> points;
  static std::vector<INT> sizes;
  points.clear();
  sizes.clear();
  for (std::size_t i = 0; i < count; ++i) {
    POINT hull[16];
    std::size_t hullSize = StrokeHull(ends[2 * i].x, ends[2 * i].y, ends[2 * i + 1].x, ends[2 * i + 1].y,
                                      port->pen.x, port->pen.y, hull);
    points.insert(points.end(), hull, hull + hullSize);
    sizes.push_back(static_cast<INT>(hullSize));
  }
  HBRUSH brush = CreateSolidBrush(Ref(port->fore));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  win32::PolygonsEach(dc, points.data(), sizes.data(), static_cast<int>(sizes.size()));
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void FrameRectangle(const Rect& r) {
  Port* port = Current();
  if (!port || r.IsEmpty()) {
    return;
  }
  int w = std::min(port->pen.x, r.width);
  int h = std::min(port->pen.y, r.height);
  PatternFill(*port, {r.left, r.top, r.width, h}, port->pattern, port->fore, port->back);
  PatternFill(*port, {r.left, r.Bottom() - h, r.width, h}, port->pattern, port->fore, port->back);
  PatternFill(*port, {r.left, r.top + h, w, r.height - 2 * h}, port->pattern, port->fore, port->back);
  PatternFill(*port, {r.Right() - w, r.top + h, w, r.height - 2 * h}, port->pattern, port->fore, port->back);
}

void FillRectangle(const Rect& r) {
  if (Port* port = Current()) {
    PatternFill(*port, r, port->pattern, port->fore, port->back);
  }
}

void EraseRectangle(const Rect& r) {
  if (Port* port = Current()) {
    PatternFill(*port, r, kSolidPattern, port->back, port->back);
  }
}

void FrameRoundRect(const Rect& r, int ow, int oh) {
  if (Port* port = Current()) {
    WithPenAndBrush(*port, true, false, port->fore,
                    [&](HDC dc) { RoundRect(dc, r.left, r.top, r.Right(), r.Bottom(), ow, oh); });
  }
}

void FillRoundRect(const Rect& r, int ow, int oh) {
  if (Port* port = Current()) {
    WithPenAndBrush(*port, false, true, port->fore,
                    [&](HDC dc) { RoundRect(dc, r.left, r.top, r.Right() + 1, r.Bottom() + 1, ow, oh); });
  }
}

void FrameOval(const Rect& r) {
  if (Port* port = Current()) {
    WithPenAndBrush(*port, true, false, port->fore,
                    [&](HDC dc) { Ellipse(dc, r.left, r.top, r.Right(), r.Bottom()); });
  }
}

void FillOval(const Rect& r) {
  if (Port* port = Current()) {
    WithPenAndBrush(*port, false, true, port->fore,
                    [&](HDC dc) { Ellipse(dc, r.left, r.top, r.Right() + 1, r.Bottom() + 1); });
  }
}

void DrawArc(const Rect& r, double startDegrees, double endDegrees) {
  Port* port = Current();
  if (!port || r.IsEmpty()) {
    return;
  }
  if (std::fabs(endDegrees - startDegrees) >= 360.0) {
    FrameOval(r);
    return;
  }
  // The arc's end points lie on rays from the centre at the two angles.
  double cx = r.left + r.width / 2.0;
  double cy = r.top + r.height / 2.0;
  double reach = 2.0 * (r.width + r.height);
  double a = startDegrees * M_PI / 180.0;
  double b = endDegrees * M_PI / 180.0;
  int xs = static_cast<int>(std::lround(cx + reach * std::cos(a)));
  int ys = static_cast<int>(std::lround(cy - reach * std::sin(a)));
  int xe = static_cast<int>(std::lround(cx + reach * std::cos(b)));
  int ye = static_cast<int>(std::lround(cy - reach * std::sin(b)));
  if (endDegrees < startDegrees) {
    std::swap(xs, xe);
    std::swap(ys, ye);
  }
  WithPenAndBrush(*port, true, false, port->fore,
                  [&](HDC dc) { Arc(dc, r.left, r.top, r.Right(), r.Bottom(), xs, ys, xe, ye); });
}

// ---- Text ------------------------------------------------------------------

int DrawText(int x, int y, std::u16string_view text) {
  Port* port = Current();
  if (!port || text.empty()) {
    return 0;
  }
  HGDIOBJ old = SelectObject(port->dc, FontHandle(port->font));
  SetTextColor(port->dc, Ref(port->fore));
  SetBkMode(port->dc, TRANSPARENT);
  UINT oldAlign = SetTextAlign(port->dc, TA_BASELINE | TA_LEFT);
  ExtTextOutW(port->dc, x, y, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  SIZE size{};
  GetTextExtentPoint32W(port->dc, text.data(), static_cast<int>(text.size()), &size);
  SetTextAlign(port->dc, oldAlign);
  SelectObject(port->dc, old);
  return size.cx;
}

int TextWidth(std::u16string_view text) { return MeasureText(GetFont(), text); }

namespace {

// Breaks a text into lines that fit width (at spaces and at "\n"; a word
// wider than the box stands alone).
std::vector<std::u16string> BreakLines(const Font& font, int width, std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    std::u16string_view paragraph =
        text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
    std::u16string line;
    std::size_t pos = 0;
    while (pos <= paragraph.size()) {
      std::size_t space = paragraph.find(u' ', pos);
      std::u16string_view word =
          paragraph.substr(pos, space == paragraph.npos ? paragraph.npos : space - pos);
      std::u16string candidate = line.empty() ? std::u16string(word) : line + u" " + std::u16string(word);
      if (!line.empty() && MeasureText(font, candidate) > width) {
        lines.push_back(line);
        line = std::u16string(word);
      } else {
        line = candidate;
      }
      if (space == paragraph.npos) break;
      pos = space + 1;
    }
    lines.push_back(line);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

int MeasureTextInBox(int width, std::u16string_view text) { return MeasureTextInBox(GetFont(), width, text); }

int MeasureTextInBox(const Font& font, int width, std::u16string_view text) {
  FontMetrics m = GetFontMetrics(font);
  int lineHeight = m.ascent + m.descent + m.externalLeading + m.internalLeading;
  return static_cast<int>(BreakLines(font, width, text).size()) * lineHeight;
}

int DrawTextInBox(const Rect& box, std::u16string_view text, TextAlign align) {
  Port* port = Current();
  if (!port) {
    return 0;
  }
  FontMetrics m = GetFontMetrics(port->font);
  int lineHeight = m.ascent + m.descent + m.externalLeading + m.internalLeading;
  int baseline = box.top + m.ascent + m.internalLeading;
  std::vector<std::u16string> lines = BreakLines(port->font, box.width, text);
  PushClip(box);
  for (const std::u16string& line : lines) {
    int w = MeasureText(port->font, line);
    int x = align == TextAlign::Left     ? box.left
            : align == TextAlign::Centre ? box.left + (box.width - w) / 2
                                         : box.Right() - w;
    DrawText(x, baseline, line);
    baseline += lineHeight;
  }
  PopClip();
  return static_cast<int>(lines.size()) * lineHeight;
}

void DrawTextTurned(int x, int y, std::u16string_view text) {
  Port* port = Current();
  if (!port || text.empty()) {
    return;
  }
  // Drawn flat on a scratch bitmap, then copied turned: the layer's text
  // calls draw horizontally only.
  FontMetrics m = GetFontMetrics(port->font);
  int above = m.ascent + m.internalLeading;
  int height = above + m.descent;
  int width = MeasureText(port->font, text);
  if (width <= 0 || height <= 0) {
    return;
  }
  // Only the part that can show is copied: pixel by pixel, a large caption
  // turned whole costs seconds. The scratch's row sy lands on column
  // x + sy - above, its column sx on row y - sx.
  int rowFrom = 0, rowTo = height, columnFrom = 0, columnTo = width;
  RECT box{};
  int region = GetClipBox(port->dc, &box);
  if (region == NULLREGION) {
    return;
  }
  if (region != ERROR) {
    rowFrom = std::max(rowFrom, box.left - x + above);
    rowTo = std::min(rowTo, box.right - x + above);
    columnFrom = std::max(columnFrom, y - box.bottom + 1);
    columnTo = std::min(columnTo, y - box.top + 1);
    if (rowFrom >= rowTo || columnFrom >= columnTo) {
      return;
    }
  }
  HDC scratch = CreateCompatibleDC(port->dc);
  HBITMAP bitmap = CreateCompatibleBitmap(port->dc, width, height);
  HGDIOBJ oldBitmap = SelectObject(scratch, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(scratch, &all, white);
  DeleteObject(white);
  HGDIOBJ oldFont = SelectObject(scratch, FontHandle(port->font));
  SetTextColor(scratch, RGB(0, 0, 0));
  SetBkMode(scratch, TRANSPARENT);
  SetTextAlign(scratch, TA_BASELINE | TA_LEFT);
  ExtTextOutW(scratch, 0, above, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  COLORREF ink = Ref(port->fore);
  for (int sy = rowFrom; sy < rowTo; ++sy) {
    for (int sx = columnFrom; sx < columnTo; ++sx) {
      COLORREF c = GetPixel(scratch, sx, sy);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128) {
        // Reading upwards: the text's x runs up from y, its baseline at x.
        SetPixel(port->dc, x + (sy - above), y - sx, ink);
      }
    }
  }
  SelectObject(scratch, oldFont);
  SelectObject(scratch, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(scratch);
}

// ---- Images and frames -------------------------------------------------------

void DrawImage(const Image& image, int x, int y) {
  Port* port = Current();
  if (!port || image.Width() == 0 || image.Height() == 0) {
    return;
  }
  bool opaque = true;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.Width()) * image.Height());
  for (int iy = 0; iy < image.Height(); ++iy) {
    for (int ix = 0; ix < image.Width(); ++ix) {
      std::uint32_t v;
      if (image.Depth() == 1) {
        bool on = image.GetBit(ix, iy);
        const Colour& c = on ? port->fore : port->back;
        v = (!on && port->back.transparent)
                ? 0
                : (0xFF000000u | (c.Red8() << 16) | (c.Green8() << 8) | c.Blue8());
      } else {
        v = image.Argb(ix, iy);
      }
      opaque = opaque && (v >> 24) == 0xFF;
      pixels[static_cast<std::size_t>(iy) * image.Width() + ix] = v;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.Width();
  info.bmiHeader.biHeight = -image.Height();  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  auto put = [&](const std::vector<std::uint32_t>& rows, DWORD rop) {
    StretchDIBits(port->dc, x, y, image.Width(), image.Height(), 0, 0, image.Width(), image.Height(),
                  rows.data(), &info, DIB_RGB_COLORS, rop);
  };
  if (opaque) {
    put(pixels, SRCCOPY);
    return;
  }
  // Through a mask, so that a context that scales (a printer's) covers
  // each pixel whole rather than one device dot of it: the mask, black
  // where the picture shows, is ANDed, then the colours, black elsewhere,
  // are ORed. Half transparent pixels are blended over white, as the
  // toolkit has no alpha.
  std::vector<std::uint32_t> mask(pixels.size(), 0xFFFFFFu);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t v = pixels[i];
    const unsigned a = v >> 24;
    if (a == 0) {
      pixels[i] = 0;
      continue;
    }
    auto blend = [a](unsigned c) { return (c * a + 255 * (255 - a)) / 255; };
    pixels[i] = blend((v >> 16) & 0xFF) << 16 | blend((v >> 8) & 0xFF) << 8 | blend(v & 0xFF);
    mask[i] = 0;
  }
  put(mask, SRCAND);
  put(pixels, SRCPAINT);
}

void DrawImageCentred(const Image& image, const Rect& rect) {
  DrawImage(image, rect.left + (rect.width - image.Width()) / 2,
            rect.top + (rect.height - image.Height()) / 2);
}

namespace {

void Bevel(const Rect& r, const Colour& topLeft, const Colour& bottomRight, const Colour& innerTopLeft,
           const Colour& innerBottomRight) {
  Port* port = Current();
  if (!port || r.width < 4 || r.height < 4) {
    return;
  }
  auto line = [&](const Rect& piece, const Colour& c) { PatternFill(*port, piece, kSolidPattern, c, c); };
  line({r.left, r.top, r.width - 1, 1}, topLeft);
  line({r.left, r.top, 1, r.height - 1}, topLeft);
  line({r.left, r.Bottom() - 1, r.width, 1}, bottomRight);
  line({r.Right() - 1, r.top, 1, r.height}, bottomRight);
  line({r.left + 1, r.top + 1, r.width - 3, 1}, innerTopLeft);
  line({r.left + 1, r.top + 1, 1, r.height - 3}, innerTopLeft);
  line({r.left + 1, r.Bottom() - 2, r.width - 2, 1}, innerBottomRight);
  line({r.Right() - 2, r.top + 1, 1, r.height - 2}, innerBottomRight);
}

}  // namespace

void DrawRaisedFrame(const Rect& r) {
  Bevel(r, Colour::FromRgb8(255, 255, 255), Colour::FromRgb8(64, 64, 64), Colour::FromRgb8(227, 227, 227),
        Colour::FromRgb8(128, 128, 128));
}

void DrawPressedFrame(const Rect& r) {
  Bevel(r, Colour::FromRgb8(64, 64, 64), Colour::FromRgb8(255, 255, 255), Colour::FromRgb8(128, 128, 128),
        Colour::FromRgb8(227, 227, 227));
}

void DimRectangle(const Rect& r) {
  if (Port* port = Current()) {
    Colour grey = Colour::FromRgb8(192, 192, 192);
    Colour none = NamedColour(0);
    PatternFill(*port, r, kGreyPattern1, grey, none);
  }
}

// ---- The toolkit's look of each kind ------------------------------------------

namespace {

// A scroll bar in the bevelled grey of the buttons: raised arrows and
// thumb on a lighter track.
void DrawVerticalBar(const Widget::ScrollBarParts& parts, bool enabled) {
  if (parts.bar.IsEmpty()) {
    return;
  }
  const Colour face = Colour::FromRgb8(212, 208, 200);
  SetBackColour(Colour::FromRgb8(234, 232, 228));
  EraseRectangle(parts.bar);
  SetForeColour(enabled ? Colour::FromRgb8(0, 0, 0) : Colour::FromRgb8(128, 128, 128));
  SetBackColour(face);
  for (const Rect& arrow : {parts.up, parts.down}) {
    EraseRectangle(arrow);
    DrawRaisedFrame(arrow);
    // A small triangle pointing away from the track.
    bool up = arrow == parts.up;
    int cx = arrow.left + arrow.width / 2;
    int cy = arrow.top + arrow.height / 2;
    for (int row = 0; row < 4; ++row) {
      int y = up ? cy - 2 + row : cy + 1 - row;
      FillRectangle({cx - row, y, 2 * row + 1, 1});
    }
  }
  if (!parts.thumb.IsEmpty()) {
    EraseRectangle(parts.thumb);
    DrawRaisedFrame(parts.thumb);
  }
}

// A panel's looks are resources, so what a page or a theme changes at run
// time (ChangeModuleColour, ChangeModulePen) shows on the next redraw: its
// background is the colour "FrameBgColor" of its window's module, or else
// the default of every panel, "DefBgColor" of module "Panel"; its border
// is drawn with the pen "FramePen" of its window's module.
Colour PanelBackground(const Window* window) {
  if (const Module* module = window ? FindModule(window->ModuleName()) : nullptr) {
    if (const ColourSpec* colour = module->FindColour("FrameBgColor")) {
      return colour->colour;
    }
  }
  if (const Module* panels = FindModule("Panel")) {
    if (const ColourSpec* colour = panels->FindColour("DefBgColor")) {
      return colour->colour;
    }
  }
  return Colour::FromRgb8(240, 240, 240);
}

const PenSpec* PanelFramePen(const Window* window) {
  const Module* module = window ? FindModule(window->ModuleName()) : nullptr;
  return module ? module->FindPen("FramePen") : nullptr;
}

}  // namespace

namespace detail {

void DrawWidget(Widget* widget, const Rect& area) {
  Rect local = area.Offset(-widget->WindowRect().left, -widget->WindowRect().top);
  Draw().drawingWidget = widget;
  bool begun = BeginDrawing(widget, &local);
  Draw().drawingWidget = nullptr;
  if (!begun) {
    // Nothing to draw into: the widget still learns of the request.
    Rect r = area;
    widget->Send(kEventDraw, reinterpret_cast<std::intptr_t>(&r));
    return;
  }
  std::size_t depth = Draw().ports.size();
  Rect r = area;
  widget->Send(kEventDraw, reinterpret_cast<std::intptr_t>(&r));
  // A procedure that left drawings open is closed here.
  while (Draw().ports.size() >= depth && !Draw().ports.empty()) {
    EndDrawing();
  }
}

void DrawDefault(Widget* widget, const Rect& area) {
  if (!Current() || Current()->widget != widget) {
    return;  // only inside the widget's own draw event
  }
  Rect all = widget->LocalRect();
  Rect inner = widget->InnerRect();
  const Colour black = Colour::FromRgb8(0, 0, 0);
  const Colour white = Colour::FromRgb8(255, 255, 255);
  const Colour face = Colour::FromRgb8(212, 208, 200);
  bool enabled = widget->IsEnabledWithAncestors();
  Window* window = widget->GetWindow();
  auto border = [&] {
    if (widget->Border() > 0) {
      SetForeColour(black);
      SetPenSize(widget->Border(), widget->Border());
      FrameRectangle(all);
      SetPenSize(1, 1);
    }
  };
  switch (widget->Kind()) {
    case WidgetKind::Window:
      SetBackColour(white);
      EraseRectangle(all);
      break;
    case WidgetKind::Panel:
      SetBackColour(PanelBackground(window));
      EraseRectangle(all);
      if (const PenSpec* pen = widget->Border() > 0 ? PanelFramePen(window) : nullptr) {
        Pen saved = GetPen();
        SetPen({pen->width, pen->height, pen->rows, pen->colour});
        FrameRectangle(all);
        SetPen(saved);
      } else {
        border();
      }
      break;
    case WidgetKind::PageArea: {
      SetBackColour(white);
      EraseRectangle(all);
      border();
      // The page itself is the application's: it is asked to draw it.
      Rect local = area.Offset(-widget->WindowRect().left, -widget->WindowRect().top);
      DrawRequest request{1, local.left, local.top, local.width, local.height};
      widget->Send(kEventDrawRequest, reinterpret_cast<std::intptr_t>(&request));
      if (window && !window->IsPrinting()) {
        DrawVerticalBar(widget->VerticalBarParts(), enabled);
      }
      break;
    }
    case WidgetKind::TextArea:
      SetBackColour(white);
      EraseRectangle(all);
      border();
      if (!widget->Text().empty()) {
        SetForeColour(enabled ? black : Colour::FromRgb8(128, 128, 128));
        DrawWidgetText(widget, inner.Inset(2), TextAlign::Left);
      }
      break;
    case WidgetKind::Widget:
      border();
      break;
    case WidgetKind::Button:
    case WidgetKind::ImageButton: {
      // The label takes the colour its procedure set before drawing
      // (black in a new port).
      const Colour label = GetForeColour();
      bool pressed = widget->IsPressed();
      ImageList* images = widget->Images();
      Image* image = widget->GetImage();
      if (images && images->Count() > 0) {
        image = (pressed && images->Count() > 1) ? images->Get(1) : images->Get(0);
      }
      SetBackColour(face);
      EraseRectangle(all);
      if (pressed) {
        DrawPressedFrame(all);
      } else {
        DrawRaisedFrame(all);
      }
      Rect content = all.Inset(2).Offset(pressed ? 1 : 0, pressed ? 1 : 0);
      if (image) {
        DrawImageCentred(*image, content);
      } else {
        SetForeColour(label);
        DrawWidgetText(widget, content, TextAlign::Centre);
      }
      if (!enabled || (window && !window->IsActive())) {
        DimRectangle(all);
      }
      break;
    }
    case WidgetKind::IconArea: {
      Image* image = widget->GetImage();
      if (!image && widget->Images()) {
        image = widget->Images()->Get(0);
      }
      if (image) {
        DrawImageCentred(*image, inner);
      }
      border();
      break;
    }
    case WidgetKind::Slider: {
      SetBackColour(white);
      EraseRectangle(all);
      SetForeColour(black);
      FrameRectangle(all);
      int span = widget->Maximum() - widget->Minimum();
      Rect track = all.Inset(1);
      int filled = span > 0 ? static_cast<int>(static_cast<long long>(track.width) *
                                               (widget->Value() - widget->Minimum()) / span)
                            : 0;
      SetForeColour(Colour::FromRgb8(0, 0, 128));
      FillRectangle({track.left, track.top, filled, track.height});
      // Light stripes across the filled part.
      SetForeColour(Colour::FromRgb8(96, 96, 192));
      for (int x = track.left + 4; x < track.left + filled; x += 8) {
        FillRectangle({x, track.top, 2, track.height});
      }
      break;
    }
  }
}

void ForgetWindowDrawing(Window* window) {
  auto& ports = Draw().ports;
  while (!ports.empty() && ports.back().window == window) {
    EndDrawing();
  }
}

}  // namespace detail

namespace testing {

bool SnapshotWindow(Window* window, const std::string& path) {
  if (!window) {
    return false;
  }
  window->Update();
  HWND native = window->Native();
  if (!native) {
    return false;
  }
  return win32::testing::SaveWindowPng(native, path);
}

std::uint32_t WindowPixel(Window* window, int x, int y) {
  if (!window) {
    return 0xFFFFFFFFu;
  }
  window->Update();
  HDC dc = window->OutputDC();
  if (!dc) {
    return 0xFFFFFFFFu;
  }
  Point o = window->NativeOffset();
  return win32::testing::PixelAt(dc, x + o.x, y + o.y);
}

}  // namespace testing

}  // namespace npoveq::toolkit
