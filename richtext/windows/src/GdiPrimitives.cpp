// GDI primitives on a graf device: text, solid and dotted lines drawn as
// bars, framed and painted rectangles, clipping and colour arithmetic; and
// the recording of lines and frames into polygons and pictures, which are
// drawn again scaled into any rectangle.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DrawingInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// A coordinate moved by a pen's width; one near the 32-bit edge (a damaged
// record's) stops there instead of wrapping.
int32_t Beyond(int32_t coordinate, int32_t amount) {
  // The sum is formed in 64 bits before clamping, so INT32_MAX - 1 moved by a pen of 5 gives
  // INT32_MAX, not a negative value.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{coordinate} + amount, INT32_MIN, INT32_MAX));
}

// Picture item fields (see LorimDrawing.h).
enum : int32_t { kItemKind = 0, kItemFlags = 2, kItemCorner = 4, kItemRect = 8, kItemWords = 24 };
// Kinds 0 to 3 are framed or painted shapes; these three are the other item kinds lmDrawPicture
// acts on. A pen item carries its size in its rectangle's top.
enum : int16_t { kKindLine = 5, kKindPolygon = 4, kKindPen = 10 };
// The picture header as lmDrawPicture reads it: the polygon's 8 bytes and
// eight more.
constexpr int32_t kPictureHeader = 16;
// A flag in the colour argument above the 24 RGB bits; lmLineDraw masks the colour to 0xFFFFFF, so
// this bit never reaches the COLORREF.
constexpr int32_t kDotted = 0x01000000;

int32_t Width(const rectangle& r) { return r.right - r.left; }
int32_t Height(const rectangle& r) { return r.bottom - r.top; }

// Fields are read in the order WriteRect stores them: top, left, bottom, right.
rectangle ReadRect(const uint8_t* p) {
  return rectangle{Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12)};
}
void WriteRect(uint8_t* p, const rectangle& r) {
  Put32(p, r.top);
  Put32(p + 4, r.left);
  Put32(p + 8, r.bottom);
  Put32(p + 12, r.right);
}

// The block is cleared, so the count at offset 6 starts at zero. Only the low 16 bits of the
// bounds' width and height are stored in the first two words.
memory_ref NewRecordBlock(lmm_globals* globals, int32_t header, const rectangle* bounds) {
  memory_ref ref = MemoryAllocClearID(globals, 1, header, 32, globals->current_id);
  MemoryLock lock(ref);
  auto* p = lock.As<uint8_t>();
  Put16(p, static_cast<uint16_t>(bounds ? Width(*bounds) : 0));
  Put16(p + 2, static_cast<uint16_t>(bounds ? Height(*bounds) : 0));
  return ref;
}

// A line is stored as two points of 16 bytes, v before h. The count at offset 6 grows by 2, so it
// counts points, not lines.
void AppendPolyLine(memory_ref polygon, const co_ordinate& from, const co_ordinate& to) {
  auto* p = static_cast<uint8_t*>(AppendMemory(polygon, 16, 1));
  Put32(p, from.v);
  Put32(p + 4, from.h);
  Put32(p + 8, to.v);
  Put32(p + 12, to.h);
  UnuseMemory(polygon);
  // The appended bytes are released before the header is locked again to update the count.
  MemoryLock lock(polygon);
  auto* head = lock.As<uint8_t>();
  Put16(head + 6, static_cast<uint16_t>(Get16(head + 6) + 2));
}

// While a picture is recorded, header bytes 8 and 9 hold the pen size its
// items last asked for (0: the starting pen of 1); readers skip them.
constexpr int32_t kRecordingPen = 8;

int16_t RecordedPen(memory_ref picture) {
  MemoryLock lock(picture);
  auto pen = static_cast<int16_t>(Get16(lock.As<uint8_t>() + kRecordingPen));
  return pen ? pen : 1;
}

// The words field holds the item's length in 16-bit units; lmDrawPicture advances by it. Each
// item, pen items included, adds one to the item count at offset 6.
void AppendPictureItem(memory_ref picture, int16_t kind, uint16_t flags, int32_t corner, const rectangle& r) {
  auto* p = static_cast<uint8_t*>(AppendMemory(picture, LM_PICTURE_ITEM, 1));
  Put16(p + kItemKind, static_cast<uint16_t>(kind));
  Put16(p + kItemFlags, flags);
  Put32(p + kItemCorner, corner);
  WriteRect(p + kItemRect, r);
  Put32(p + kItemWords, LM_PICTURE_ITEM / 2);
  UnuseMemory(picture);
  MemoryLock lock(picture);
  auto* head = lock.As<uint8_t>();
  Put16(head + 6, static_cast<uint16_t>(Get16(head + 6) + 1));
}

// A pen item is appended only when the size changes. For example, pens 2, 2, 3 record: pen 2,
// line, line, pen 3, line.
void RecordPen(graf_device* device, int16_t pen) {
  if (pen == RecordedPen(device->picture_ref)) {
    return;
  }
  {
    MemoryLock lock(device->picture_ref);
    Put16(lock.As<uint8_t>() + kRecordingPen, static_cast<uint16_t>(pen));
  }
  AppendPictureItem(device->picture_ref, kKindPen, 0, 0, rectangle{pen, pen, 0, 0});
}

void FillBar(HDC dc, const rectangle& bar, HBRUSH brush) {
  RECT r = ToRect(bar);
  FillRect(dc, &r, brush);
}

// A brush is made and deleted for each bar.
void FillBar(HDC dc, const rectangle& bar, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillBar(dc, bar, brush);
  DeleteObject(brush);
}

// Points of a polygon scaled into the target and drawn two by two.
void DrawPolygonLines(graf_device* device, const uint8_t* poly, int32_t size, const rectangle& target,
                      int16_t pen) {
  if (size < LM_POLY_HEADER) {
    return;  // a picture item too short to hold a polygon's header
  }
  int32_t width = Get16(poly);
  int32_t height = Get16(poly + 2);
  int32_t count = Get16(poly + 6);
  // The count is limited to the points that fit: a block of 8 + 40 bytes yields 5 points even if
  // its header says 9.
  count = std::min<int32_t>(count, (size - LM_POLY_HEADER) / 8);
  if (width == 0 || height == 0 || count < 2) {
    return;
  }
  // The ratio packs the target size in the high 16 bits and the source size in the low 16 bits,
  // and is 0 when they match. A target width of 200 over a source of 100 gives 0x00C80064.
  int32_t hRatio =
      Width(target) != width
          ? static_cast<int32_t>((static_cast<uint32_t>(Width(target)) << 16) | static_cast<uint16_t>(width))
          : 0;
  int32_t vRatio = Height(target) != height
                       ? static_cast<int32_t>((static_cast<uint32_t>(Height(target)) << 16) |
                                              static_cast<uint16_t>(height))
                       : 0;
  // Each point is scaled from the source's origin, then moved to the target's top-left corner,
  // stopping at the 32-bit edge.
  auto point = [&](int32_t i) {
    const uint8_t* p = poly + LM_POLY_HEADER + 8 * i;
    co_ordinate c{Get32(p), Get32(p + 4)};
    lmScaleLong(vRatio, 0, &c.v);
    lmScaleLong(hRatio, 0, &c.h);
    c.v = Beyond(c.v, target.top);
    c.h = Beyond(c.h, target.left);
    return c;
  };
  // Points pair up as segments 0–1, 2–3 and so on, as AppendPolyLine stores them; with a count of
  // 5 two lines are drawn and the last point is unused.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    co_ordinate from = point(i);
    co_ordinate to = point(i + 1);
    lmLineDraw(device, &from, &to, 0, pen);
  }
}

/// The item flags of one axis: keep it unscaled, pin its near edge, pin its
/// far edge to the target's.
struct Axis {
  uint16_t keep;
  uint16_t pinNear;
  uint16_t pinFar;
};

// A picture item's edges on one axis, scaled into the target: only the far
// edge about the near one (0x2000) or both about the target's near edge,
// then pinned where the flags say.
void ScaleAxis(int32_t& nearEdge, int32_t& farEdge, int32_t ratio, int32_t targetNear, int32_t targetFar,
               uint16_t flags, Axis axis) {
  // Scaling happens only when the axis's keep bit is clear. The pin bits are tested afterwards, so
  // a pinned edge overrides the scaled value.
  if (!(flags & axis.keep)) {
    if (flags & 0x2000) {
      lmScaleLong(ratio, nearEdge, &farEdge);
    } else {
      lmScaleLong(ratio, targetNear, &nearEdge);
      lmScaleLong(ratio, targetNear, &farEdge);
    }
  }
  if (flags & axis.pinFar) {
    farEdge = targetFar;
  }
  if (flags & axis.pinNear) {
    nearEdge = targetNear;
  }
}

// Byte 0 is red, byte 1 green and byte 2 blue, as in a COLORREF.
int32_t Channel(int32_t color, int shift) { return (color >> shift) & 0xFF; }

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// The text is drawn at (h, v) with whatever font the context currently holds. The trailing
// argument is ignored.
void lmTextOut(graf_device* device, const co_ordinate* point, const uint16_t* text, int16_t count, int32_t) {
  FetchedDC dc(device);
  if (dc && count > 0) {
    TextOutW(dc.get(), point->h, point->v, reinterpret_cast<LPCWSTR>(text), count);
  }
}

// With no context or no text the zeroed size stays, so the result is 0.
int32_t lmTextWidth(graf_device* device, const uint16_t* text, int16_t count) {
  FetchedDC dc(device);
  SIZE size{};
  if (dc && count > 0) {
    GetTextExtentPoint32W(dc.get(), reinterpret_cast<LPCWSTR>(text), count, &size);
  }
  return size.cx;
}

void lmLineDraw(graf_device* device, const co_ordinate* from, const co_ordinate* to, int32_t color,
                int16_t pen) {
  // An open polygon takes the segment as it is, without pen or colour; an open picture takes a pen
  // item and a line item. Only when neither is open is anything drawn.
  if (device->poly_ref) {
    AppendPolyLine(device->poly_ref, *from, *to);
    return;
  }
  if (pen <= 0) {
    pen = 1;
  }
  if (device->picture_ref) {
    RecordPen(device, pen);
    AppendPictureItem(device->picture_ref, kKindLine, 0, 0, rectangle{from->v, from->h, to->v, to->h});
    return;
  }
  rectangle bar{};
  // Only a left-to-right line counts as horizontal; anything else becomes a vertical bar at
  // from->h. With pen 2, (10,5)→(10,50) gives bar top 10, left 5, bottom 12, right 52, and
  // (5,10)→(40,10) gives top 5, left 10, bottom 42, right 12.
  bool horizontal = from->h < to->h;
  if (horizontal) {
    bar = rectangle{from->v, from->h, Beyond(from->v, pen), Beyond(to->h, pen)};
  } else {
    bar = rectangle{std::min(from->v, to->v), from->h, Beyond(std::max(from->v, to->v), pen),
                    Beyond(from->h, pen)};
  }
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  // The colour's low 24 bits are combined with the device's colour flags.
  COLORREF rgb = (static_cast<COLORREF>(color) & 0xFFFFFF) | device->color_flags;
  HBRUSH solid = CreateSolidBrush(rgb);
  SelectedObject brush(dc.get(), solid);
  SelectedObject linePen(dc.get(), CreatePen(PS_SOLID, 1, rgb));
  if (!(color & kDotted)) {
    FillBar(dc.get(), bar, solid);
    return;
  }
  // Dashes of the pen size alternate with gaps of the pen size.
  int32_t start = horizontal ? bar.left : bar.top;
  int32_t end = horizontal ? bar.right : bar.bottom;
  // The step is twice the pen, and the last dash is cut at the end. With pen 2 over 0..9 the
  // dashes are 0–2, 4–6 and 8–9.
  for (int32_t at = start; at < end; at += 2 * pen) {
    rectangle dash = bar;
    if (horizontal) {
      dash.left = at;
      dash.right = std::min(at + pen, end);
    } else {
      dash.top = at;
      dash.bottom = std::min(at + pen, end);
    }
    FillBar(dc.get(), dash, solid);
  }
}

void lmFrameObject(graf_device* device, const rectangle* r, int32_t corner, int16_t kind, int16_t pen) {
  if (device->poly_ref) {
    // Kind 3 adds nothing to a polygon. Every other kind is traced as four lines, even though only
    // a plain rectangle was asked for.
    if (kind == 3) {
      return;
    }
    co_ordinate topLeft{r->top, r->left};
    // The right and bottom corners are pulled in by the pen, so pen-wide bars drawn from them stay
    // inside r. With r = (0,0,10,20) and pen 2, the bottom-right corner is (8,18).
    co_ordinate topRight{r->top, r->right - pen};
    co_ordinate bottomRight{r->bottom - pen, r->right - pen};
    co_ordinate bottomLeft{r->bottom - pen, r->left};
    AppendPolyLine(device->poly_ref, topLeft, topRight);
    AppendPolyLine(device->poly_ref, topRight, bottomRight);
    AppendPolyLine(device->poly_ref, bottomRight, bottomLeft);
    AppendPolyLine(device->poly_ref, bottomLeft, topLeft);
    return;
  }
  if (device->picture_ref) {
    RecordPen(device, pen <= 0 ? 1 : pen);
    // Flag 1 marks a framed shape; lmDrawPicture tests the low byte for 1 to choose framing over
    // painting.
    AppendPictureItem(device->picture_ref, kind, 1, corner, *r);
    return;
  }
  if (kind != 0) {
    return;  // ovals and rounded shapes are not drawn by the frame primitive
  }
  FetchedDC dc(device);
  if (dc) {
    RECT rect = ToRect(*r);
    // The direct frame is one unit wide in stock black; pen and corner do not affect it.
    FrameRect(dc.get(), &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

void lmPaintObject(graf_device* device, const rectangle* r, int32_t, int16_t kind, int32_t color) {
  // Painting is never recorded into a polygon or picture, and only kind 0 is painted.
  if (device->poly_ref || device->picture_ref || kind != 0) {
    return;
  }
  FetchedDC dc(device);
  if (dc) {
    FillBar(dc.get(), *r, (static_cast<COLORREF>(color) & 0xFFFFFF) | device->color_flags);
  }
}

void lmFrameRect(graf_device* device, const rectangle* r, int32_t color, int16_t) {
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  RECT rect = ToRect(*r);
  // The brush frames one unit wide; the pen argument is ignored.
  HBRUSH brush = CreateSolidBrush((static_cast<COLORREF>(color) & 0xFFFFFF) | device->color_flags);
  FrameRect(dc.get(), &rect, brush);
  DeleteObject(brush);
}

void lmOpenPoly(lmm_globals* globals, const rectangle* bounds, graf_device* device) {
  // Until lmClosePoly, lmLineDraw and lmFrameObject append to this block instead of drawing.
  device->poly_ref = NewRecordBlock(globals, LM_POLY_HEADER, bounds);
}

memory_ref lmClosePoly(graf_device* device) {
  // The block passes to the caller, and clearing the field ends recording.
  memory_ref polygon = device->poly_ref;
  device->poly_ref = 0;
  return polygon;
}

void lmPolyBounds(memory_ref polygon, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  // A null polygon, or one too small to hold both sizes, reports 0 by 0.
  if (!polygon || GetByteSize(polygon) < 4) {
    return;
  }
  MemoryLock lock(polygon);
  *width = Get16(lock.As<uint8_t>());
  *height = Get16(lock.As<uint8_t>() + 2);
}

void lmFramePoly(graf_device* device, memory_ref polygon, const rectangle* target, int16_t pen) {
  int32_t size = polygon ? GetByteSize(polygon) : 0;
  if (size < LM_POLY_HEADER) {
    return;
  }
  MemoryLock lock(polygon);
  DrawPolygonLines(device, lock.As<uint8_t>(), size, *target, pen);
}

void lmFillPoly(graf_device*, memory_ref, int32_t) {}

// The first 8 header bytes follow the polygon's layout, and bytes 8–9 hold the pen in use while
// recording.
void lmOpenPicture(lmm_globals* globals, const rectangle* bounds, graf_device* device) {
  device->picture_ref = NewRecordBlock(globals, kPictureHeader, bounds);
}

memory_ref lmClosePicture(graf_device* device) {
  memory_ref picture = device->picture_ref;
  device->picture_ref = 0;
  return picture;
}

void lmPictureBounds(memory_ref picture, int32_t* width, int32_t* height) {
  lmPolyBounds(picture, width, height);
}

void lmDrawPicture(graf_device* device, memory_ref picture, const rectangle* target, int16_t scale_h,
                   int16_t scale_v, int16_t clip) {
  int32_t size = picture ? GetByteSize(picture) : 0;
  if (size < kPictureHeader) {
    return;
  }
  // Only an existing clip region comes back; null means there was none to restore.
  HRGN saved = clip ? lmSetClipRect(device, target, nullptr) : nullptr;
  {
    MemoryLock lock(picture);
    const uint8_t* bytes = lock.As<uint8_t>();
    int32_t width = Get16(bytes);
    int32_t height = Get16(bytes + 2);
    int32_t items = Get16(bytes + 6);
    // Unlike the polygon ratios, these stay nonzero when the sizes match; only a zero source size
    // sets a ratio to 0.
    int32_t vRatio =
        static_cast<int32_t>((static_cast<uint32_t>(Height(*target)) << 16) | static_cast<uint16_t>(height));
    int32_t hRatio =
        static_cast<int32_t>((static_cast<uint32_t>(Width(*target)) << 16) | static_cast<uint16_t>(width));
    if (!width) {
      hRatio = 0;
    }
    if (!height) {
      vRatio = 0;
    }
    // The pen starts at 1 and follows the pen items in order, so each shape uses the last pen item
    // before it.
    int16_t pen = 1;
    int32_t at = kPictureHeader;
    // The loop stops at the item count, or when an item's fixed fields would run past the block.
    for (int32_t i = 0; i < items && at + LM_PICTURE_ITEM <= size; ++i) {
      const uint8_t* item = bytes + at;
      int32_t words = Get32(item + kItemWords);
      // A stored picture is outside input: an item must at least cover its
      // own fields and stay inside the record.
      if (words < LM_PICTURE_ITEM / 2 || words > (size - at) / 2) {
        break;
      }
      // Advancing by the stored length lets a polygon item carry its points after the fixed
      // fields.
      at += words * 2;
      auto kind = static_cast<int16_t>(Get16(item + kItemKind));
      uint16_t flags = Get16(item + kItemFlags);
      rectangle r = ReadRect(item + kItemRect);
      if (kind == kKindPen) {
        pen = static_cast<int16_t>(r.top);
        continue;
      }
      // Items are stored relative to the picture's origin. They are moved onto the target first,
      // which is why ScaleAxis scales about the target's near edge.
      lmOffsetRect(&r, target->left, target->top);
      if (scale_h) {
        ScaleAxis(r.left, r.right, hRatio, target->left, target->right, flags, Axis{0x4000, 0x800, 0x1000});
      }
      if (scale_v) {
        ScaleAxis(r.top, r.bottom, vRatio, target->top, target->bottom, flags, Axis{0x8000, 0x400, 0x200});
      }
      if (kind >= 0 && kind <= 3) {
        if ((flags & 0xFF) == 1) {
          lmFrameObject(device, &r, Get32(item + kItemCorner), kind, pen);
        } else {
          // The paint colour is 0; since lmPaintObject draws only kind 0, kinds 1 to 3 that are
          // not framed draw nothing.
          lmPaintObject(device, &r, Get32(item + kItemCorner), kind, 0);
        }
      } else if (kind == kKindPolygon) {
        // The bytes after the item's fields form a polygon with its own header, drawn into the
        // item's scaled rectangle.
        DrawPolygonLines(device, item + LM_PICTURE_ITEM, words * 2 - LM_PICTURE_ITEM, r, pen);
      } else if (kind == kKindLine) {
        // A line's ends are stored as the rectangle's top-left and bottom-right.
        co_ordinate from{r.top, r.left};
        co_ordinate to{r.bottom, r.right};
        lmLineDraw(device, &from, &to, 0, pen);
      }
    }
  }
  if (clip) {
    lmRestoreClipRgn(device, saved);
  }
}

HRGN lmSetClipRect(graf_device* device, const rectangle* r, const rectangle* also) {
  rectangle clip = *r;
  // With no overlap, the clip becomes an empty rectangle and nothing is drawn.
  if (also && !lmSectRect(r, also, &clip)) {
    clip = rectangle{};
  }
  FetchedDC dc(device);
  if (!dc) {
    return nullptr;
  }
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 only when a clip region exists. Otherwise null is returned, and restoring
  // with null removes clipping.
  if (GetClipRgn(dc.get(), saved) != 1) {
    DeleteObject(saved);
    saved = nullptr;
  }
  HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
  SelectClipRgn(dc.get(), region);
  // SelectClipRgn copies the region, so the handle is deleted straight away.
  DeleteObject(region);
  return saved;
}

void lmRestoreClipRgn(graf_device* device, HRGN saved) {
  {
    FetchedDC dc(device);
    if (dc) {
      // The saved region is deleted here, so each handle from lmSetClipRect is passed back once.
      SelectClipRgn(dc.get(), saved);
    }
  }
  if (saved) {
    DeleteObject(saved);
  }
}

void lmGetForeColor(graf_device* device, lm_color* color) {
  FetchedDC dc(device);
  // Without a context the colour reads as black.
  lmLongToRGB(dc ? static_cast<int32_t>(GetTextColor(dc.get())) : 0, color);
}

void lmGetBackColor(graf_device* device, lm_color* color) {
  FetchedDC dc(device);
  lmLongToRGB(dc ? static_cast<int32_t>(GetBkColor(dc.get())) : 0, color);
}

void lmSetForeColor(graf_device*, const lm_color* color) { (void)lmRGBToLong(color); }

void lmSetBackColor(graf_device*, const lm_color* color) { (void)lmRGBToLong(color); }

void lmLongToRGB(int32_t color, lm_color* out) {
  // Multiplying by 257 spreads 0..255 over 0..65535: 0xFF becomes 65535 and 0x80 becomes 32896.
  out->red = static_cast<uint16_t>(Channel(color, 0) * 257);
  out->green = static_cast<uint16_t>(Channel(color, 8) * 257);
  out->blue = static_cast<uint16_t>(Channel(color, 16) * 257);
  out->spare = 0;
}

int32_t lmRGBToLong(const lm_color* color) {
  // Only each channel's high byte is kept, so 65535 becomes 255.
  return (color->red >> 8) | ((color->green >> 8) << 8) | ((color->blue >> 8) << 16);
}

int32_t lmColorIntensity(int32_t color) {
  // A plain mean of the three channels: pure red 0x0000FF gives 85.
  return (Channel(color, 0) + Channel(color, 8) + Channel(color, 16)) / 3;
}

int32_t lmGetGrayScale(const lm_color* color, int16_t percent) {
  int32_t old[3] = {color->red >> 8, color->green >> 8, color->blue >> 8};
  // A channel too dark to shade is raised to 32, the others with it.
  for (int i = 0; i < 3; ++i) {
    // A lift moves all three channels. For example, (10, 100, 200) is lifted by 22 to (32, 122,
    // 222).
    if (old[i] < 32) {
      int32_t lift = 32 - old[i];
      for (int32_t& channel : old) {
        channel += lift;
      }
    }
  }
  int32_t result = 0;
  for (int i = 0; i < 3; ++i) {
    // A negative percent scales the channel to -percent of itself, a positive one to 100 +
    // percent. For example, 120 gives 60 at -50 and 150 at 25.
    int32_t shade = percent < 0 ? -percent * old[i] / 100 : old[i] * (percent + 100) / 100;
    shade = std::min(shade, 255);
    // A change of 23 or less is widened to 24 away from the middle: 100 at 10% gives 110 and
    // becomes 124, while 200 at 5% gives 210 and becomes 176.
    if (std::abs(shade - old[i]) <= 23) {
      shade = old[i] <= 128 ? old[i] + 24 : old[i] - 24;
    }
    // Channel i goes into byte i, so red lands in the low byte.
    result |= std::clamp(shade, 0, 255) << (8 * i);
  }
  return result;
}

}  // extern "C"
