// DeviceContext: a drawing target (a cairo image surface, a window's backing
// surface, a PDF page or a metafile recording) plus the GDI state that the
// calls read and change. The exported gdi32 functions are shims over it.
//
// Design notes:
//  1. Drawing happens in device pixels. Logical points go through the
//     mapping (Mapping.h) and are rounded to whole pixels first; cairo then
//     draws with an identity matrix (a PDF page adds only its points-per-
//     pixel scale, a window DC its client origin on the backing surface).
//  2. GDI's pixel rules hold: a rectangle covers [left, right) x [top,
//     bottom); a line leaves out its end point; a shape drawn with the null
//     pen is one pixel smaller each way; shapes are not antialiased, text is.
//  3. Raster operations (ROP2 other than copy, every blit ROP, InvertRect,
//     ScrollDC) work on the pixels of raster targets. The PDF printer cannot
//     read its page back: it paints copies, and ANDs and ORs as they come
//     out on paper, and skips what needs the destination.
//  4. Metafile DCs draw nothing: each call appends its records
//     (MetafileFormat.h) and updates the state as a drawing DC would, so
//     measuring on them gives the same answers.
//  5. Selected objects are counted per state held (the current one and each
//     saved one); DeleteObject on a selected object waits for the count to
//     reach zero.
#pragma once

#include "common/HandleTable.h"
#include "common/RectList.h"
#include "gdi/FontCache.h"
#include "gdi/GdiObjects.h"
#include "gdi/Mapping.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace npoveq::win32 {

class MetafileWriter;

enum class DcKind { Display, Info, Memory, Window, Metafile, EnhMetafile, Printer };

/// The state SaveDC keeps and RestoreDC brings back.
struct DcState {
  Mapping mapping;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  uint32_t font = 0, pen = 0, brush = 0, palette = 0, bitmap = 0;
  std::optional<RectList> clip;  // device coordinates; none = whole surface
  POINT current{};
  POINT brushOrg{};
  int breakExtra = 0, breakCount = 0, breakError = 0;
  int charExtra = 0;
};

/// A pixel view of a raster target: BGRX words, `stride` words a row, and
/// where device (0, 0) lies on it.
struct RasterView {
  uint32_t* data = nullptr;
  int stride = 0;
  int width = 0, height = 0;
  int originX = 0, originY = 0;
  int clientWidth = 0, clientHeight = 0;
  cairo_surface_t* surface = nullptr;
};

class DeviceContext {
 public:
  DeviceContext(DcKind kind, int dpiX, int dpiY, DeviceGeometry geometry);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  DcKind kind;
  uint32_t id = 0;
  int dpiX, dpiY;
  DeviceGeometry geometry;
  int bitsPixel = 32;
  DcState state;
  std::vector<DcState> saved;

  // Window DCs: the backing surface (referenced; null until first drawn
  // on), the top-level window it belongs to, the client origin on it, and
  // the visible part in client coordinates.
  cairo_surface_t* windowSurface = nullptr;
  HWND surfaceOwner = nullptr;
  int originX = 0, originY = 0;
  int clientWidth = 0, clientHeight = 0;
  std::optional<RectList> visible;
  HWND window = nullptr;
  /// A common DC (GetDC): re-bound to its window's place before each use.
  bool followsWindow = false;

  // Display DCs draw on the shared screen surface.
  std::shared_ptr<Pixels> ownPixels;

  // Printer DCs.
  bool printerDevice = false;  // the PDF printer's DC or information context
  cairo_surface_t* pdf = nullptr;
  bool inPage = false;
  std::string pdfPath;
  int pageCount = 0;

  // Metafile DCs.
  std::unique_ptr<MetafileWriter> writer;
  RECT emfFrame{};  // 0.01 mm, or empty to compute from bounds
  bool emfFrameGiven = false;
  RECT emfBounds{0, 0, -1, -1};
  std::u16string emfDescription;
  std::string metafilePath;

  // Test recording.
  std::unique_ptr<std::vector<testing::GdiCall>> recording;

  bool IsMetafile() const { return kind == DcKind::Metafile || kind == DcKind::EnhMetafile; }
  bool IsRaster() const {
    return kind == DcKind::Display || kind == DcKind::Memory || kind == DcKind::Window;
  }
  /// Device size in pixels (a memory DC's bitmap, a window's client area).
  int Width() const;
  int Height() const;

  RasterView Raster();
  /// A cairo context on the target with device coordinates, clipped; null
  /// when nothing can be drawn (metafile DC, no page, empty clip).
  cairo_t* BeginCairo();
  void EndCairo(cairo_t* cr);
  /// After drawing into a one-bit bitmap: back to black and white.
  void KeepMonochrome();
  /// The effective clip in device coordinates (clip region and visible part,
  /// bounded by the device). Borrowed: valid until the next call that
  /// changes the clip, the visible part or the device's size.
  const RectList& EffectiveClip() const;

  // Objects and state.
  HGDIOBJ Select(uint32_t objectId);
  int Save();
  bool Restore(int which);
  std::shared_ptr<RealizedFont> Font();
  PenObject* Pen() const;
  BrushObject* Brush() const;

  /// 0x00RRGGBB of a COLORREF; a palette index reads the selected palette.
  uint32_t Rgb(COLORREF color) const;

  // Coordinates.
  POINT ToDevice(int x, int y) const;
  RECT ToDeviceRect(int l, int t, int r, int b) const;  // normalised
  int ToLogicalX(int deviceLength) const;
  int ToLogicalY(int deviceLength) const;

  // Drawing (logical coordinates).
  bool MoveTo(int x, int y);
  bool LineTo(int x, int y);
  bool Polyline(const POINT* points, int count);
  bool Polygons(const POINT* points, const INT* counts, int polygons);
  /// As `polygons` Polygon calls, in one painting pass where that paints
  /// the same pixels.
  bool PolygonsEach(const POINT* points, const INT* counts, int polygons);
  bool Shape(int function, int l, int t, int r, int b, int a = 0, int c = 0, int e = 0, int f = 0);
  /// FillRect, or FrameRect with `frameOnly`.
  bool PaintRect(const RECT& rect, uint32_t brushId, bool frameOnly);
  bool Invert(const RECT& rect);
  bool PatBlt(int x, int y, int w, int h, DWORD rop);
  bool StretchFrom(int x, int y, int w, int h, const Pixels& source, bool monoSource, int sx, int sy, int sw,
                   int sh, DWORD rop);
  bool SetPixelAt(int x, int y, COLORREF color);
  bool TextOut(int x, int y, UINT options, const RECT* rect, const std::u16string& text, const INT* dx,
               bool extended);

  // Measuring (logical units).
  std::vector<int> DeviceAdvances(const std::u16string& text);
  /// Cumulative logical extents of each prefix, with justification and
  /// character extra applied (the justification error is not consumed).
  std::vector<int> Extents(const std::u16string& text);
  int LogicalTextHeight();

  void NoteCall(const char* name, std::vector<int32_t> args, std::vector<POINT> devicePoints = {},
                std::u16string text = {}, std::vector<int32_t> advances = {});
  void NoteBounds(const RECT& deviceRect);

 private:
  void Hold(const DcState& s);
  void Drop(const DcState& s);
  void ApplyPen(cairo_t* cr, double& width);
  void ApplyBrush(cairo_t* cr, const BrushObject* brush);
  /// Sets a brush cell, repeated from the brush origin, as the source.
  void SetBrushSource(cairo_t* cr, cairo_surface_t* cell);
  /// Fills with the brush and strokes with the pen under the ROP2 mode.
  /// `build` makes the path: inset 0 for the fill, half the pen width for
  /// the stroke; `nullPen` is set for a fill that no outline surrounds.
  void Paint(const std::function<void(cairo_t*, double inset, bool nullPen)>& build, bool fill, bool stroke);
  /// The brush's colour at device pixel (px, py), patterns resolved.
  uint32_t PatternPixel(const BrushObject* brush, int px, int py) const;
  void BinaryRopMask(cairo_surface_t* mask, uint32_t rgb, const IntRect& box);
  void ClipTo(cairo_t* cr);

  // The font Font() realised last and what it was realised for: the
  // selected font's LOGFONTW, the device height and width, and the font
  // set's generation. Measuring asks for the font at every call; while none
  // of these changes the same realisation answers.
  std::shared_ptr<RealizedFont> realizedFont_;
  LOGFONTW realizedFor_{};
  int realizedHeight_ = 0;
  int realizedWidth_ = 0;
  uint64_t realizedGeneration_ = 0;

  // The effective clip EffectiveClip computed last and what it was computed
  // from. Every drawing call asks for it, often once per line piece; while
  // the device size, the visible part and the clip region stay as they
  // were, the same list answers. Compared by value, so no setter has to
  // remember to drop it.
  struct ClipMemo {
    bool valid = false;
    int width = 0;
    int height = 0;
    std::optional<RectList> visible;
    std::optional<RectList> clip;
    RectList result;
  };
  mutable ClipMemo clipMemo_;
};

HandleTable<DeviceContext>& DcTable();
DeviceContext* LookupDc(HDC dc);
/// Inserts a DC, selects the default objects and returns its handle.
HDC AddDc(std::unique_ptr<DeviceContext> dc);
/// Re-binds a common window DC to its window's current top-level surface,
/// origin and size (nothing for other DCs, or when the window is gone).
void FollowWindow(DeviceContext& dc);
/// A window DC's backing surface, made on first use; null when its window
/// is gone.
cairo_surface_t* WindowSurface(DeviceContext& dc);

DeviceGeometry ScreenGeometry();
constexpr int kScreenDpi = 96;

/// True where a hatch style (HS_*) draws its line in an 8x8 cell.
bool IsHatchLine(ULONG_PTR hatch, int x, int y);

/// Applies a ternary raster operation to one pixel.
uint32_t TernaryRop(DWORD rop, uint32_t pattern, uint32_t source, uint32_t dest);

}  // namespace npoveq::win32
