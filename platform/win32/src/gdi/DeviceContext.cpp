// Device contexts: state, object selection, SaveDC/RestoreDC, and drawing
// in device pixels on cairo with GDI's pixel rules (a rectangle's right and
// bottom edges are outside it, a line leaves out its last pixel, a shape
// drawn with the null pen is one pixel smaller).
#include "gdi/DeviceContext.h"
#include "gdi/GdiMath.h"

#include "gdi/MetafileFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace npoveq::win32 {
// Combines three 0x00RRGGBB values bit by bit, each of the 24 bit positions on its own, and
// returns a 24-bit result.
uint32_t TernaryRop(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  // The operation's index byte is a truth table over (pattern, source,
  // destination) bits: bit (P << 2 | S << 1 | D) gives the result.
  unsigned code = rop >> 16 & 0xFF;
  // Common codes are answered directly; each returns what the truth-table loop would. For example,
  // 0xCC sets bits 2, 3, 6 and 7, exactly those where S is 1.
  switch (code) {
    case 0xCC:
      return s;
    case 0xF0:
      return p;
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFF;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x66:
      return s ^ d;
    case 0x55:
      return ~d & 0xFFFFFF;
    default:
      break;
  }
  uint32_t result = 0;
  // Each set bit i adds the bits where P, S and D all match i's pattern; e.g. code 0x5A sets bits
  // 1, 3, 4 and 6, whose four terms reduce to P ^ D.
  for (unsigned i = 0; i < 8; ++i) {
    if (!(code >> i & 1)) continue;
    uint32_t mask = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    result |= mask;
  }
  // The complements set the top byte, so it is masked off.
  return result & 0xFFFFFF;
}

HandleTable<DeviceContext>& DcTable() {
  // Never destroyed, like the object table: a DC left open at exit is the
  // process's to reclaim.
  static auto* table = new HandleTable<DeviceContext>(HandleTag::DeviceContext);
  return *table;
}

// A handle of another kind (a pen passed as an HDC, say) finds nothing here; the table decides the
// rest.
DeviceContext* LookupDc(HDC dc) {
  uint32_t id = HandleToId(dc);
  if (HandleId::Tag(id) != HandleTag::DeviceContext) return nullptr;
  return DcTable().Lookup(id);
}

// The raw pointer is taken before ownership moves into the table; an id of 0 means the insert
// failed and no handle is returned.
HDC AddDc(std::unique_ptr<DeviceContext> dc) {
  DeviceContext* raw = dc.get();
  uint32_t id = DcTable().Insert(std::move(dc));
  if (!id) return nullptr;
  raw->id = id;
  // Stock defaults go straight into the slots; only a memory DC gets a default bitmap, and other
  // kinds keep bitmap 0.
  raw->state.font = StockObjectId(SYSTEM_FONT);
  raw->state.pen = StockObjectId(BLACK_PEN);
  raw->state.brush = StockObjectId(WHITE_BRUSH);
  raw->state.palette = StockObjectId(DEFAULT_PALETTE);
  if (raw->kind == DcKind::Memory) raw->state.bitmap = StockObjectId(kDefaultBitmapStock);
  return IdToHandle<HDC>(id);
}

// A fixed 1280 x 1024 screen whose millimetre size follows from kScreenDpi: 1280 pixels at 96 dpi
// are about 338.7 mm before rounding.
DeviceGeometry ScreenGeometry() {
  DeviceGeometry g;
  g.horzRes = 1280;
  g.vertRes = 1024;
  g.horzSize = RoundToPixel(1280 * 25.4 / kScreenDpi);
  g.vertSize = RoundToPixel(1024 * 25.4 / kScreenDpi);
  return g;
}

DeviceContext::DeviceContext(DcKind kind, int dpiX, int dpiY, DeviceGeometry geometry)
    : kind(kind), dpiX(dpiX), dpiY(dpiY), geometry(geometry) {}

// Releases the counts held by the current state and by every saved state, so objects waiting on
// DeleteObject can go.
DeviceContext::~DeviceContext() {
  Drop(state);
  for (const DcState& s : saved) Drop(s);
  // The bitmap is unmarked only while it still names this DC.
  if (BitmapObject* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap)))
    if (bitmap->selectedInto == id) bitmap->selectedInto = 0;
  if (windowSurface) cairo_surface_destroy(windowSurface);
  // Finishing the PDF surface writes out its pending output before the last reference goes.
  if (pdf) {
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
  }
}

// Counts each non-zero slot of a state once; Save calls it for the copy it pushes, and Drop undoes
// it in Restore and the destructor.
void DeviceContext::Hold(const DcState& s) {
  for (uint32_t object : {s.font, s.pen, s.brush, s.palette, s.bitmap})
    if (object) NoteSelected(object);
}

void DeviceContext::Drop(const DcState& s) {
  for (uint32_t object : {s.font, s.pen, s.brush, s.palette, s.bitmap})
    if (object) NoteDeselected(object);
}

// A memory DC without a bitmap reports 1 rather than 0; a window DC bound to a top-level surface
// reports its client size; anything else reports the device geometry.
int DeviceContext::Width() const {
  if (kind == DcKind::Memory) {
    auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap));
    return bitmap ? bitmap->pixels->width : 1;
  }
  if (kind == DcKind::Window && surfaceOwner) return clientWidth;
  return geometry.horzRes;
}

int DeviceContext::Height() const {
  if (kind == DcKind::Memory) {
    auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap));
    return bitmap ? bitmap->pixels->height : 1;
  }
  if (kind == DcKind::Window && surfaceOwner) return clientHeight;
  return geometry.vertRes;
}

// The view stays empty (null data) unless the target is a cairo image surface, so printer,
// information and metafile DCs get none.
RasterView DeviceContext::Raster() {
  RasterView view;
  cairo_surface_t* surface = nullptr;
  if (kind == DcKind::Memory) {
    if (auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap)))
      surface = bitmap->pixels->surface;
  } else if (kind == DcKind::Display) {
    if (!ownPixels) {
      // Every display DC draws on the one screen, made on first use.
      static std::shared_ptr<Pixels> screen = std::make_shared<Pixels>(geometry.horzRes, geometry.vertRes);
      ownPixels = screen;
    }
    surface = ownPixels->surface;
  } else if (kind == DcKind::Window) {
    // Re-binding first keeps the surface, origin and size current for a common DC whose window has
    // moved.
    FollowWindow(*this);
    surface = WindowSurface(*this);
    view.originX = originX;
    view.originY = originY;
  }
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return view;
  // Flushed so pending cairo drawing is in memory before callers read or write the words; writers
  // must mark the surface dirty afterwards, as BinaryRopMask does.
  cairo_surface_flush(surface);
  view.surface = surface;
  view.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  // Cairo gives the stride in bytes; the view counts 32-bit words.
  view.stride = cairo_image_surface_get_stride(surface) / 4;
  view.width = cairo_image_surface_get_width(surface);
  view.height = cairo_image_surface_get_height(surface);
  return view;
}

const RectList& DeviceContext::EffectiveClip() const {
  const int width = Width();
  const int height = Height();
  ClipMemo& memo = clipMemo_;
  // Hit only when every input compares equal by value; a changed clip region, visible part or
  // device size recomputes.
  if (memo.valid && memo.width == width && memo.height == height && memo.visible == visible &&
      memo.clip == state.clip)
    return memo.result;
  // Starts from the whole device, [0, width) x [0, height), then intersects the visible part and
  // the clip region when each is present.
  RectList clip(IntRect{0, 0, width, height});
  if (visible) clip = RectList::Combine(clip, *visible, RectList::Op::And);
  if (state.clip) clip = RectList::Combine(clip, *state.clip, RectList::Op::And);
  // Invalid while the inputs are copied, so a failed copy leaves no stale
  // answer behind.
  memo.valid = false;
  memo.width = width;
  memo.height = height;
  memo.visible = visible;
  memo.clip = state.clip;
  memo.result = std::move(clip);
  memo.valid = true;
  return memo.result;
}

cairo_t* DeviceContext::BeginCairo() {
  cairo_surface_t* surface = nullptr;
  if (kind == DcKind::Printer) {
    // A printer DC draws only between the start and end of a page.
    if (!pdf || !inPage) return nullptr;
    surface = pdf;
  } else if (IsRaster()) {
    surface = Raster().surface;
  }
  if (!surface) return nullptr;
  // An empty clip gives null, so callers skip drawing without touching the surface.
  if (EffectiveClip().IsEmpty()) return nullptr;
  cairo_t* cr = cairo_create(surface);
  // Device pixels become PDF points: at 300 dpi one pixel is 0.24 point.
  if (kind == DcKind::Printer) cairo_scale(cr, 72.0 / dpiX, 72.0 / dpiY);
  ClipTo(cr);
  return cr;
}

// Translating first puts the clip rectangles and all later drawing at the client origin on a
// window's shared surface.
void DeviceContext::ClipTo(cairo_t* cr) {
  cairo_translate(cr, originX, originY);
  for (const IntRect& r : EffectiveClip().Rects())
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  // Whole-rectangle clips and no antialiasing make shapes cover whole pixels.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

// Accepts null, so BeginCairo's result can be passed back unchecked.
void DeviceContext::EndCairo(cairo_t* cr) {
  if (!cr) return;
  // The target is fetched before the context is destroyed; the flush lets Raster readers see the
  // drawing, then a one-bit bitmap is snapped back to black and white.
  cairo_surface_t* surface = cairo_get_target(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  KeepMonochrome();
}

// Only memory DCs with a one-bit bitmap selected are touched; all others return at once.
void DeviceContext::KeepMonochrome() {
  if (kind != DcKind::Memory) return;
  auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap));
  if (!bitmap || bitmap->bitsPixel != 1) return;
  // A one-bit bitmap holds black and white only: light pixels become white.
  Pixels& p = *bitmap->pixels;
  cairo_surface_flush(p.surface);
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = p.Row(y);
    for (int x = 0; x < p.width; ++x) {
      uint32_t rgb = row[x];
      // The weights 30/59/11 sum to 100, so level runs from 0 to 25500 and 12750 is halfway:
      // 0x808080 gives 12800 (white), 0x7F7F7F gives 12700 (black).
      uint32_t level = (rgb >> 16 & 0xFF) * 30 + (rgb >> 8 & 0xFF) * 59 + (rgb & 0xFF) * 11;
      row[x] = level >= 12750 ? 0xFFFFFF : 0;
    }
  }
  // The pixels were written directly, so cairo must be told.
  cairo_surface_mark_dirty(p.surface);
}

// Returns the previous object's handle, which is null if the slot was empty. It also returns null
// when the object is unknown, is of a kind that cannot be selected, or is a bitmap that cannot go
// in.
HGDIOBJ DeviceContext::Select(uint32_t objectId) {
  GdiObject* object = GdiObjects().Lookup(objectId);
  if (!object) return nullptr;
  uint32_t* slot = nullptr;
  switch (object->tag) {
    case HandleTag::Pen:
      slot = &state.pen;
      break;
    case HandleTag::Brush:
      slot = &state.brush;
      break;
    case HandleTag::Font:
      slot = &state.font;
      break;
    case HandleTag::Palette:
      slot = &state.palette;
      break;
    case HandleTag::Bitmap: {
      if (kind != DcKind::Memory) return nullptr;
      auto* bitmap = static_cast<BitmapObject*>(object);
      if (bitmap->selectedInto && bitmap->selectedInto != id)
        return nullptr;  // a bitmap lives in one memory DC at a time
      // The bitmap being replaced is released from this DC before the new one is marked;
      // reselecting the same bitmap clears its mark and then sets it again.
      if (auto* old = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap))) old->selectedInto = 0;
      bitmap->selectedInto = id;
      slot = &state.bitmap;
      break;
    }
    default:
      return nullptr;
  }
  // The record is written before the same-object check, so reselecting still records; bitmaps, and
  // objects with no writer slot, are not recorded.
  if (writer && object->tag != HandleTag::Bitmap) {
    int index = writer->SlotFor(objectId);
    if (index >= 0)
      writer->Record(object->tag == HandleTag::Palette ? META_SELECTPALETTE : META_SELECTOBJECT, {index});
  }
  uint32_t previous = *slot;
  // Selecting the object already there changes no counts.
  if (previous == objectId) return IdToHandle<HGDIOBJ>(previous);
  // The new object is counted before the old one is released.
  NoteSelected(objectId);
  *slot = objectId;
  NoteDeselected(previous);
  return IdToHandle<HGDIOBJ>(previous);
}

// Returns the new depth: 1 after the first save. The pushed copy holds its own counts, so
// DeleteObject on its objects waits while the save lasts.
int DeviceContext::Save() {
  if (writer) writer->Record(META_SAVEDC, {});
  saved.push_back(state);
  Hold(state);
  return static_cast<int>(saved.size());
}

bool DeviceContext::Restore(int which) {
  // A negative argument counts back from the latest save: with 3 saved, -1 gives level 3 and -3
  // gives level 1. A positive argument names the level.
  int level = which < 0 ? static_cast<int>(saved.size()) + 1 + which : which;
  // Bad levels fail before anything is recorded or changed.
  if (level < 1 || level > static_cast<int>(saved.size())) return false;
  if (writer) writer->Record(META_RESTOREDC, {which});
  uint32_t oldBitmap = state.bitmap;
  // The current state's counts go. The restored state's counts pass from the saved copy to the
  // current state, so it is not held again, and every state above it is dropped.
  Drop(state);
  state = saved[level - 1];
  for (size_t i = level; i < saved.size(); ++i) Drop(saved[i]);
  saved.resize(level - 1);
  // Bitmap marks follow the bitmap slot, which the restored state may have changed.
  if (oldBitmap != state.bitmap) {
    if (auto* old = static_cast<BitmapObject*>(GdiObjects().Lookup(oldBitmap))) old->selectedInto = 0;
    if (auto* now = static_cast<BitmapObject*>(GdiObjects().Lookup(state.bitmap))) now->selectedInto = id;
  }
  return true;
}

std::shared_ptr<RealizedFont> DeviceContext::Font() {
  LOGFONTW lf{};
  // Falls back to the stock system font; if neither is found, the zero-initialised structure is
  // realised.
  if (auto* font = LookupFont(IdToHandle<HFONT>(state.font)))
    lf = font->logFont;
  else if (auto* stock = static_cast<FontObject*>(GdiObjects().Lookup(StockObjectId(SYSTEM_FONT))))
    lf = stock->logFont;
  double sy = std::fabs(state.mapping.ScaleY());
  double sx = std::fabs(state.mapping.ScaleX());
  // Fonts are held to 16384 pixels, far beyond any page, so a wild
  // mapping cannot ask FreeType and cairo for absurd sizes.
  constexpr double kMaxFontPixels = 16384;
  // Height keeps its sign (in LOGFONTW a negative height asks for character height, a positive one
  // for cell height) and is clamped before rounding.
  int height =
      lf.lfHeight == 0 ? 0 : RoundToPixel(std::clamp(lf.lfHeight * sy, -kMaxFontPixels, kMaxFontPixels));
  // A non-zero request that rounds to 0 becomes ±1, since 0 asks for the default size: -12 at a
  // scale of 0.01 is -0.12, which becomes -1.
  if (lf.lfHeight != 0 && height == 0) height = lf.lfHeight < 0 ? -1 : 1;
  // Width is taken as a magnitude and only bounded above; 0 stays 0.
  int width = RoundToPixel(std::min(std::abs(double(lf.lfWidth)) * sx, kMaxFontPixels));
  FontCache& cache = FontCache::Instance();
  const uint64_t generation = cache.Generation();
  // The whole LOGFONTW decides (a handle id can be reused for another font),
  // and the font set's generation (fonts added or removed since).
  if (realizedFont_ && MayReuseRealizedFonts() && height == realizedHeight_ && width == realizedWidth_ &&
      generation == realizedGeneration_ && std::memcmp(&lf, &realizedFor_, sizeof lf) == 0) {
    return realizedFont_;
  }
  // On a miss, the new realisation and its key replace the old ones.
  realizedFont_ = cache.Realize(lf, height, width);
  realizedFor_ = lf;
  realizedHeight_ = height;
  realizedWidth_ = width;
  realizedGeneration_ = generation;
  return realizedFont_;
}

uint32_t DeviceContext::Rgb(COLORREF color) const {
  // A top byte of 0x01 is the palette-index form, with the index in the low 16 bits; no palette,
  // or an index past its end, gives black.
  if ((color >> 24) == 0x01) {
    auto* palette = static_cast<PaletteObject*>(GdiObjects().Lookup(state.palette));
    size_t index = color & 0xFFFF;
    if (palette && index < palette->entries.size()) {
      const PALETTEENTRY& e = palette->entries[index];
      return uint32_t(e.peRed) << 16 | e.peGreen << 8 | e.peBlue;
    }
    return 0;
  }
  return ColorToRgb(color);
}

PenObject* DeviceContext::Pen() const { return LookupPen(IdToHandle<HPEN>(state.pen)); }
BrushObject* DeviceContext::Brush() const { return LookupBrush(IdToHandle<HBRUSH>(state.brush)); }

POINT DeviceContext::ToDevice(int x, int y) const {
  int32_t dx = x, dy = y;
  // The mapping changes dx and dy in place.
  state.mapping.ToDevice(dx, dy);
  return POINT{dx, dy};
}

RECT DeviceContext::ToDeviceRect(int l, int t, int r, int b) const {
  POINT a = ToDevice(l, t), c = ToDevice(r, b);
  // Min and max put the corners in order when the mapping flips an axis, so left <= right and top
  // <= bottom hold.
  return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// This converts a length, not a position: the scale's sign is dropped, so with a scale of 2 a
// device length of 10 is 5 logical units.
int DeviceContext::ToLogicalX(int deviceLength) const {
  return RoundToPixel(deviceLength / std::fabs(state.mapping.ScaleX()));
}

int DeviceContext::ToLogicalY(int deviceLength) const {
  return RoundToPixel(deviceLength / std::fabs(state.mapping.ScaleY()));
}

// emfBounds starts as {0, 0, -1, -1}; right < left marks it empty, so the first rectangle replaces
// it and later ones widen it.
void DeviceContext::NoteBounds(const RECT& r) {
  if (emfBounds.right < emfBounds.left) {
    emfBounds = r;
    return;
  }
  emfBounds.left = std::min(emfBounds.left, r.left);
  emfBounds.top = std::min(emfBounds.top, r.top);
  emfBounds.right = std::max(emfBounds.right, r.right);
  emfBounds.bottom = std::max(emfBounds.bottom, r.bottom);
}

void DeviceContext::NoteCall(const char* name, std::vector<int32_t> args, std::vector<POINT> devicePoints,
                             std::u16string text, std::vector<int32_t> advances) {
  // Enhanced metafile bounds grow from every device point even when no test recording runs.
  if (kind == DcKind::EnhMetafile) {
    for (const POINT& p : devicePoints) NoteBounds(RECT{p.x, p.y, p.x, p.y});
  }
  if (!recording) return;
  // The call is stored with a snapshot of the state at this moment: mapping mode, colours, modes,
  // the selected objects and the effective clip's bounding box.
  testing::GdiCall call;
  call.name = name;
  call.args = std::move(args);
  call.devicePoints = std::move(devicePoints);
  call.text = std::move(text);
  call.advances = std::move(advances);
  call.mapMode = state.mapping.mode;
  call.textColor = state.textColor;
  call.bkColor = state.bkColor;
  call.bkMode = state.bkMode;
  call.textAlign = state.textAlign;
  call.rop2 = state.rop2;
  if (PenObject* pen = Pen()) call.pen = pen->pen;
  if (BrushObject* brush = Brush()) call.brush = LOGBRUSH{brush->style, brush->color, brush->hatch};
  if (FontObject* font = LookupFont(IdToHandle<HFONT>(state.font))) call.font = font->logFont;
  IntRect box = EffectiveClip().Bounds();
  call.clipBox = RECT{box.left, box.top, box.right, box.bottom};
  recording->push_back(std::move(call));
}

void DeviceContext::ApplyPen(cairo_t* cr, double& width) {
  PenObject* pen = Pen();
  // A missing or null pen sets width to 0, which callers take as no stroke.
  if (!pen || (pen->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL) {
    width = 0;
    return;
  }
  // The logical width times |ScaleX|, at least 1, so a width-0 pen draws one pixel.
  width = std::max(1, RoundToPixel(pen->pen.lopnWidth.x * std::fabs(state.mapping.ScaleX())));
  cairo_set_line_width(cr, width);
  SetSourceRgb(cr, Rgb(pen->pen.lopnColor));
  bool wide = width > 1;
  // Wide pens get round caps and joins; one-pixel pens get butt caps and mitre joins.
  cairo_set_line_cap(cr, wide ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, wide ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  // Dash lengths are in device pixels.
  static const double kDash[] = {18, 6};
  static const double kDot[] = {3, 3};
  static const double kDashDot[] = {9, 6, 3, 6};
  static const double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  // Styles apply only to one-pixel pens; a wider styled pen strokes solid.
  if (!wide) {
    switch (pen->pen.lopnStyle & PS_STYLE_MASK) {
      case PS_DASH:
        cairo_set_dash(cr, kDash, 2, 0);
        break;
      case PS_DOT:
        cairo_set_dash(cr, kDot, 2, 0);
        break;
      case PS_DASHDOT:
        cairo_set_dash(cr, kDashDot, 4, 0);
        break;
      case PS_DASHDOTDOT:
        cairo_set_dash(cr, kDashDotDot, 6, 0);
        break;
      default:
        break;
    }
  }
}

// x and y are cell coordinates from 0 to 7; an unknown style draws no line, leaving only
// background. HS_FDIAGONAL runs from top-left to bottom-right, HS_BDIAGONAL the other way.
bool IsHatchLine(ULONG_PTR hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL:
      return y == 4;
    case HS_VERTICAL:
      return x == 4;
    case HS_FDIAGONAL:
      return x == y;
    case HS_BDIAGONAL:
      return x == 7 - y;
    case HS_CROSS:
      return x == 4 || y == 4;
    case HS_DIAGCROSS:
      return x == y || x == 7 - y;
    default:
      return false;
  }
}

void DeviceContext::SetBrushSource(cairo_t* cr, cairo_surface_t* cell) {
  // Brush cells repeat from the brush origin, pixel for pixel.
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
  // Repeat tiles the cell over the whole surface; nearest filtering keeps each cell pixel sharp.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  // The pattern matrix maps user space to pattern space, so this places the cell's (0, 0) at the
  // brush origin.
  cairo_matrix_init_translate(&m, -state.brushOrg.x, -state.brushOrg.y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_set_source(cr, pattern);
  // The context keeps its own reference to the pattern, so the local one can go.
  cairo_pattern_destroy(pattern);
}

void DeviceContext::ApplyBrush(cairo_t* cr, const BrushObject* brush) {
  if (brush->style == BS_HATCHED) {
    // An 8x8 cell: lines in the brush colour on the background colour, or
    // on nothing in transparent mode.
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    // Flushed before the data is written directly, and marked dirty after.
    cairo_surface_flush(cell);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(cell));
    int stride = cairo_image_surface_get_stride(cell) / 4;
    uint32_t back = state.bkMode == OPAQUE ? 0xFF000000 | Rgb(state.bkColor) : 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        data[y * stride + x] = IsHatchLine(brush->hatch, x, y) ? 0xFF000000 | Rgb(brush->color) : back;
    cairo_surface_mark_dirty(cell);
    SetBrushSource(cr, cell);
    // The source pattern keeps its own reference to the cell.
    cairo_surface_destroy(cell);
    return;
  }
  if (brush->style == BS_PATTERN && brush->pattern) {
    cairo_surface_t* surface = brush->pattern->surface;
    cairo_surface_t* recoloured = nullptr;
    if (brush->monoPattern) {
      // A two-colour pattern paints its black in the text colour and its
      // white in the background colour.
      const Pixels& p = *brush->pattern;
      recoloured = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
      cairo_surface_flush(recoloured);
      auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(recoloured));
      int stride = cairo_image_surface_get_stride(recoloured) / 4;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
          data[y * stride + x] = p.Get(x, y) ? Rgb(state.bkColor) : Rgb(state.textColor);
      cairo_surface_mark_dirty(recoloured);
      surface = recoloured;
    }
    SetBrushSource(cr, surface);
    if (recoloured) cairo_surface_destroy(recoloured);
    return;
  }
  // Every other case, including a pattern brush with no pixels, paints the brush colour flat.
  SetSourceRgb(cr, Rgb(brush->color));
}

// Applies the ROP2 mode directly to the raster pixels the mask covers, with rgb as the pen colour;
// mask bytes are indexed by raster coordinates, one byte per pixel.
void DeviceContext::BinaryRopMask(cairo_surface_t* mask, uint32_t rgb, const IntRect& box) {
  RasterView view = Raster();
  // Targets with no pixels are left alone.
  if (!view.data) return;
  cairo_surface_flush(mask);
  const uint8_t* bits = cairo_image_surface_get_data(mask);
  int maskStride = cairo_image_surface_get_stride(mask);
  // ROP2 codes run from 1 to 16; minus one, they form a 4-bit truth table over pen and
  // destination, where bit (P << 1 | D) gives the result.
  int code = state.rop2 - 1;
  // The box is clamped to the raster, so parts off the surface are skipped.
  for (int y = std::max(0, box.top); y < std::min(view.height, box.bottom); ++y) {
    for (int x = std::max(0, box.left); x < std::min(view.width, box.right); ++x) {
      // Mask bytes of 128 or more count as covered; lower ones leave the pixel as it was.
      if (bits[y * maskStride + x] < 128) continue;
      uint32_t& d = view.data[y * view.stride + x];
      uint32_t dest = d & 0xFFFFFF, result = 0;
      // R2_COPYPEN (13) gives code 12, bits 2 and 3: P & ~D | P & D = P. R2_XORPEN (7) gives code
      // 6, bits 1 and 2: P ^ D.
      for (unsigned i = 0; i < 4; ++i) {
        if (!(code >> i & 1)) continue;
        result |= ((i & 2) ? rgb : ~rgb) & ((i & 1) ? dest : ~dest);
      }
      // The top byte is cleared.
      d = result & 0xFFFFFF;
    }
  }
  // The words were written outside cairo, so the surface is marked dirty, and a one-bit bitmap is
  // snapped back.
  cairo_surface_mark_dirty(view.surface);
  KeepMonochrome();
}

}  // namespace npoveq::win32
