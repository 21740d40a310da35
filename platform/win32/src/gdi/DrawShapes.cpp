// Lines, shapes, rectangle painting and raster operations of a device
// context.
#include "gdi/DeviceContext.h"
#include "gdi/Dib.h"
#include "gdi/GdiMath.h"
#include "gdi/MetafileFormat.h"
#include "win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace npoveq::win32 {
namespace {
// Gives NoteCall the name of the shape call that a metafile record function stands for; any
// function not listed is named "Shape".
const char* ShapeName(int function) {
  switch (function) {
    case META_RECTANGLE:
      return "Rectangle";
    case META_ELLIPSE:
      return "Ellipse";
    case META_ROUNDRECT:
      return "RoundRect";
    case META_ARC:
      return "Arc";
    case META_PIE:
      return "Pie";
    case META_CHORD:
      return "Chord";
    default:
      return "Shape";
  }
}

}  // namespace

// Draws through a caller's path builder, once to fill and once to stroke. The builder gets the
// context, an inset (zero when filling, half the pen width when stroking) and, when filling,
// whether the pen strokes nothing. R2_NOP draws nothing. Copy-pen mode or a non-raster target
// paints directly with cairo; every other mode draws each pass into a coverage mask and combines
// the covered pixels with the brush or pen colour.
void DeviceContext::Paint(const std::function<void(cairo_t*, double, bool)>& build, bool fill, bool stroke) {
  if (state.rop2 == R2_NOP) return;
  cairo_t* cr = BeginCairo();
  if (!cr) return;
  BrushObject* brush = Brush();
  // There is only a fill when one is asked for and a brush is selected whose style is not BS_NULL.
  bool doFill = fill && brush && brush->style != BS_NULL;
  double width = 0;
  // ApplyPen reports the pen's width through `width`; a width of zero means nothing is stroked.
  ApplyPen(cr, width);
  bool doStroke = stroke && width > 0;
  cairo_set_fill_rule(cr, state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  if (state.rop2 == R2_COPYPEN || !IsRaster()) {
    if (doFill) {
      // The third argument is true when no stroke follows, which lets Shape drop the right and
      // bottom pixel as a penless shape does.
      build(cr, 0, width == 0);
      ApplyBrush(cr, brush);
      cairo_fill(cr);
    }
    if (doStroke) {
      // The pen is applied again because the fill has just used the brush as its source.
      ApplyPen(cr, width);
      // Building the outline half a pen width inside keeps the stroke within the shape's box.
      build(cr, width / 2, false);
      cairo_stroke(cr);
    }
    EndCairo(cr);
    return;
  }
  // Other ROP2 modes combine colours bit by bit: cover a mask with the
  // shape, then combine the covered pixels.
  RasterView view = Raster();
  // Each pass covers a mask the size of the raster view and then passes the mask, the pass's
  // colour and the covered box to BinaryRopMask. The fill pass uses the brush colour and the
  // stroke pass uses the pen colour.
  auto maskPass = [&](bool forFill) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, view.width, view.height);
    cairo_t* m = cairo_create(mask);
    // The mask takes the DC's clip, so pixels outside the clip stay uncovered and are not
    // combined.
    ClipTo(m);
    cairo_set_fill_rule(m,
                        state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    uint32_t rgb;
    double x1, y1, x2, y2;
    if (forFill) {
      build(m, 0, width == 0);
      // The path's own box: cheap, where the fill's box would tessellate
      // a shape that may reach far beyond the surface.
      cairo_path_extents(m, &x1, &y1, &x2, &y2);
      cairo_fill(m);
      rgb = Rgb(brush->color);
    } else {
      double w = 0;
      ApplyPen(m, w);
      build(m, w / 2, false);
      // The path's box grown by the pen: the stroke's own box would lay out
      // every dash of a shape that may reach far beyond the surface.
      cairo_path_extents(m, &x1, &y1, &x2, &y2);
      // The box grows by the whole pen width, while the stroke reaches only half of it past the
      // path.
      x1 -= w;
      y1 -= w;
      x2 += w;
      y2 += w;
      cairo_stroke(m);
      rgb = Rgb(Pen()->pen.lopnColor);
    }
    cairo_destroy(m);
    // Only the shape's box, within the mask, can be covered.
    auto within = [](double v, int origin, int limit) {
      return static_cast<int>(std::clamp(v + origin, -2.0, limit + 2.0));
    };
    // One pixel of margin on each side covers antialiased edges that fall outside the path's
    // whole-pixel box.
    IntRect box{
        within(std::floor(x1), originX, view.width) - 1, within(std::floor(y1), originY, view.height) - 1,
        within(std::ceil(x2), originX, view.width) + 1, within(std::ceil(y2), originY, view.height) + 1};
    BinaryRopMask(mask, rgb, box);
    cairo_surface_destroy(mask);
  };
  // This path draws nothing with the shared context; each pass draws into its own mask.
  cairo_destroy(cr);
  // The fill is combined before the stroke, the same order the direct path uses.
  if (doFill) maskPass(true);
  if (doStroke) maskPass(false);
}

// Only the current position changes, and it is kept in logical units. The record lists y before x,
// in the reversed order these records use.
bool DeviceContext::MoveTo(int x, int y) {
  if (writer) writer->Record(META_MOVETO, {y, x});
  state.current = POINT{x, y};
  return true;
}

bool DeviceContext::LineTo(int x, int y) {
  // `from` is converted before the current position moves to the end point.
  POINT from = ToDevice(state.current.x, state.current.y), to = ToDevice(x, y);
  NoteCall("LineTo", {x, y}, {from, to});
  state.current = POINT{x, y};
  // While a metafile is written, the call is only recorded and nothing is drawn.
  if (writer) {
    writer->Record(META_LINETO, {y, x});
    return true;
  }
  POINT pts[2] = {from, to};
  Paint(
      [&](cairo_t* cr, double, bool) {
        // The line stops short of its end point, as GDI's does.
        double dx = pts[1].x - pts[0].x, dy = pts[1].y - pts[0].y;
        double length = std::hypot(dx, dy);
        // A line whose two ends are the same point has no direction and draws nothing.
        if (length == 0) return;
        double ux = dx / length * 0.5, uy = dy / length * 0.5;
        cairo_move_to(cr, pts[0].x + 0.5 - ux, pts[0].y + 0.5 - uy);
        cairo_line_to(cr, pts[1].x + 0.5 - ux, pts[1].y + 0.5 - uy);
      },
      false, true);
  return true;
}

// Fails with fewer than two points. The record holds the count followed by the points as x, y
// pairs.
bool DeviceContext::Polyline(const POINT* points, int count) {
  if (count < 2) return false;
  std::vector<POINT> device;
  std::vector<int32_t> args;
  for (int i = 0; i < count; ++i) {
    device.push_back(ToDevice(points[i].x, points[i].y));
    args.push_back(points[i].x);
    args.push_back(points[i].y);
  }
  NoteCall("Polyline", args, device);
  if (writer) {
    std::vector<int32_t> params{count};
    params.insert(params.end(), args.begin(), args.end());
    writer->Record(META_POLYLINE, params);
    return true;
  }
  Paint(
      [&](cairo_t* cr, double, bool) {
        cairo_move_to(cr, device[0].x + 0.5, device[0].y + 0.5);
        for (size_t i = 1; i < device.size(); ++i) {
          double x = device[i].x + 0.5, y = device[i].y + 0.5;
          // Only the last point is pulled back half a pixel toward the point before it, so the
          // polyline ends short as LineTo does. The first point stays on its pixel centre.
          if (i + 1 == device.size()) {
            double dx = device[i].x - device[i - 1].x, dy = device[i].y - device[i - 1].y;
            double length = std::hypot(dx, dy);
            if (length > 0) {
              x -= dx / length * 0.5;
              y -= dy / length * 0.5;
            }
          }
          cairo_line_to(cr, x, y);
        }
      },
      false, true);
  return true;
}

// Fills and strokes one polygon or a set of polygons, with every polygon closed. It fails when
// there are no polygons or when any polygon has fewer than two points.
bool DeviceContext::Polygons(const POINT* points, const INT* counts, int polygons) {
  if (polygons <= 0) return false;
  int total = 0;
  for (int p = 0; p < polygons; ++p) {
    if (counts[p] < 2) return false;
    total += counts[p];
  }
  std::vector<POINT> device(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) device[i] = ToDevice(points[i].x, points[i].y);
  // The logical arguments are only wanted by a recording or a metafile; a
  // plot draws thousands of small polygons with neither.
  if (recording || writer || kind == DcKind::EnhMetafile) {
    std::vector<int32_t> args;
    args.reserve(2 * static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
      args.push_back(points[i].x);
      args.push_back(points[i].y);
    }
    NoteCall(polygons == 1 ? "Polygon" : "PolyPolygon", args, device);
    if (writer) {
      std::vector<int32_t> params;
      // A single polygon is recorded as its point count followed by its points. A set is recorded
      // as the polygon count, then each polygon's point count, then all the points.
      if (polygons == 1) {
        params.push_back(counts[0]);
      } else {
        params.push_back(polygons);
        params.insert(params.end(), counts, counts + polygons);
      }
      params.insert(params.end(), args.begin(), args.end());
      writer->Record(polygons == 1 ? META_POLYGON : META_POLYPOLYGON, params);
      return true;
    }
  }
  Paint(
      [&](cairo_t* cr, double inset, bool) {
        // Only the stroke pass has a positive inset, so only strokes shift to pixel centres; fills
        // keep the corners on whole pixels.
        double shift = inset > 0 ? 0.5 : 0.0;
        size_t at = 0;
        for (int p = 0; p < polygons; ++p) {
          const POINT* poly = device.data() + at;
          cairo_move_to(cr, poly[0].x + shift, poly[0].y + shift);
          for (int i = 1; i < counts[p]; ++i) cairo_line_to(cr, poly[i].x + shift, poly[i].y + shift);
          // All the polygons form one path, so where they overlap, the fill rule decides what is
          // painted.
          cairo_close_path(cr);
          at += static_cast<size_t>(counts[p]);
        }
      },
      true, true);
  return true;
}

// Fills each polygon on its own, as separate Polygon calls would, so overlaps between polygons are
// not decided by the fill rule. It fails on the same counts that Polygons rejects.
bool DeviceContext::PolygonsEach(const POINT* points, const INT* counts, int polygons) {
  if (polygons <= 0) return false;
  for (int p = 0; p < polygons; ++p) {
    if (counts[p] < 2) return false;
  }
  BrushObject* brush = Brush();
  PenObject* pen = Pen();
  bool penless = !pen || (pen->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL;
  // Only plain fills are painted in one pass: recordings keep a record per
  // call, other raster operations combine, and a pen strokes each polygon.
  bool plain = !writer && kind != DcKind::EnhMetafile && IsRaster() && state.rop2 == R2_COPYPEN && penless;
  // In every other case, each polygon goes through Polygons as a call of its own. Those calls'
  // results are not checked, and this call still returns true.
  if (!plain) {
    const POINT* at = points;
    for (int p = 0; p < polygons; ++p) {
      Polygons(at, counts + p, 1);
      at += counts[p];
    }
    return true;
  }
  // A recording still gets one Polygon entry per polygon, as it would from separate calls.
  if (recording) {
    const POINT* at = points;
    for (int p = 0; p < polygons; ++p) {
      std::vector<int32_t> args;
      std::vector<POINT> device;
      for (int i = 0; i < counts[p]; ++i) {
        args.push_back(at[i].x);
        args.push_back(at[i].y);
        device.push_back(ToDevice(at[i].x, at[i].y));
      }
      NoteCall("Polygon", args, device);
      at += counts[p];
    }
  }
  // This path has no pen, so a null brush leaves nothing to draw.
  if (!brush || brush->style == BS_NULL) return true;
  // One context, clip and source for all: each polygon is filled on its
  // own, exactly as its own call would fill it.
  cairo_t* cr = BeginCairo();
  if (!cr) return true;
  cairo_set_fill_rule(cr, state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  ApplyBrush(cr, brush);
  const POINT* at = points;
  for (int p = 0; p < polygons; ++p) {
    // Points are not shifted by half a pixel, matching the fill pass of Polygons. Each cairo_fill
    // clears the path, so every polygon is filled by itself.
    POINT first = ToDevice(at[0].x, at[0].y);
    cairo_move_to(cr, first.x, first.y);
    for (int i = 1; i < counts[p]; ++i) {
      POINT next = ToDevice(at[i].x, at[i].y);
      cairo_line_to(cr, next.x, next.y);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    at += counts[p];
  }
  EndCairo(cr);
  return true;
}

// Draws a Rectangle, Ellipse, RoundRect, Arc, Pie or Chord inside the box l, t, r, b. For
// RoundRect, a and c give the corner size; for the three radial shapes, (a, c) is the start point
// and (e, f) the end point. Only the arguments the shape uses are noted and recorded.
bool DeviceContext::Shape(int function, int l, int t, int r, int b, int a, int c, int e, int f) {
  RECT box = ToDeviceRect(l, t, r, b);
  std::vector<POINT> pts{{box.left, box.top}, {box.right, box.bottom}};
  POINT start = ToDevice(a, c), end = ToDevice(e, f);
  bool radial = function == META_ARC || function == META_PIE || function == META_CHORD;
  if (radial) {
    pts.push_back(start);
    pts.push_back(end);
  }
  std::vector<int32_t> args{l, t, r, b};
  if (function == META_ROUNDRECT || radial) {
    args.push_back(a);
    args.push_back(c);
  }
  if (radial) {
    args.push_back(e);
    args.push_back(f);
  }
  NoteCall(ShapeName(function), args, pts);
  if (writer) {
    // Record parameters reverse the logical order: Rectangle(1, 2, 3, 4) is recorded as 4, 3, 2,
    // 1.
    std::vector<int32_t> params(args.rbegin(), args.rend());
    writer->Record(static_cast<uint16_t>(function), params);
    return true;
  }
  double cornerW = 0, cornerH = 0;
  if (function == META_ROUNDRECT) {
    // The corner size is scaled to device units. fabs keeps it positive when the mapping flips an
    // axis.
    cornerW = std::fabs(a * state.mapping.ScaleX());
    cornerH = std::fabs(c * state.mapping.ScaleY());
  }
  Paint(
      [&](cairo_t* cr, double inset, bool nullPen) {
        // With no pen, the right and bottom edges move in by one. A 0,0,10,10 rectangle is then
        // filled from 0 to 9, which covers pixels 0 to 8.
        double L = box.left + inset, T = box.top + inset, R = box.right - inset, B = box.bottom - inset;
        if (nullPen) {
          R -= 1;
          B -= 1;
        }
        // An inset larger than half the box leaves nothing to draw.
        if (R < L || B < T) return;
        double cx = (L + R) / 2, cy = (T + B) / 2, rx = (R - L) / 2, ry = (B - T) / 2;
        switch (function) {
          case META_RECTANGLE:
            cairo_rectangle(cr, L, T, R - L, B - T);
            break;
          case META_ELLIPSE:
            // An ellipse is a unit circle drawn under a scale of the two radii, then restored so
            // the pen is not scaled.
            if (rx <= 0 || ry <= 0) return;
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_close_path(cr);
            break;
          case META_ROUNDRECT: {
            // The corner ellipse's radii are half the corner size, limited to half the box. A zero
            // radius draws a plain rectangle.
            double ew = std::min(cornerW, R - L) / 2, eh = std::min(cornerH, B - T) / 2;
            if (ew <= 0 || eh <= 0) {
              cairo_rectangle(cr, L, T, R - L, B - T);
              break;
            }
            auto corner = [&](double x, double y, double a0) {
              cairo_save(cr);
              cairo_translate(cr, x, y);
              cairo_scale(cr, ew, eh);
              cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
              cairo_restore(cr);
            };
            // The four quarter arcs run clockwise from the top right, and cairo joins each one to
            // the next with a straight edge.
            cairo_new_sub_path(cr);
            corner(R - ew, T + eh, -M_PI / 2);
            corner(R - ew, B - eh, 0);
            corner(L + ew, B - eh, M_PI / 2);
            corner(L + ew, T + eh, M_PI);
            cairo_close_path(cr);
            break;
          }
          default: {
            if (rx <= 0 || ry <= 0) return;
            // GDI runs counter-clockwise on the screen from the start radial
            // to the end radial; cairo's angles grow clockwise here.
            double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
            double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
            if (a1 >= a0) a1 -= 2 * M_PI;
            cairo_new_path(cr);
            // A pie starts at the centre, so closing the path adds both radii.
            if (function == META_PIE) cairo_move_to(cr, cx, cy);
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc_negative(cr, 0, 0, 1, a0, a1);
            cairo_restore(cr);
            // An arc stays open. A chord closes with a straight line between the arc's ends.
            if (function != META_ARC) cairo_close_path(cr);
            break;
          }
        }
      },
      function != META_ARC, true);
  return true;
}

// Fills, or frames, a rectangle with the brush of a given id, whatever brush is selected. It fails
// when the id names no brush.
bool DeviceContext::PaintRect(const RECT& rect, uint32_t brushId, bool frameOnly) {
  RECT d = ToDeviceRect(rect.left, rect.top, rect.right, rect.bottom);
  NoteCall(frameOnly ? "FrameRect" : "FillRect", {rect.left, rect.top, rect.right, rect.bottom},
           {{d.left, d.top}, {d.right, d.bottom}});
  BrushObject* brush = LookupBrush(IdToHandle<HBRUSH>(brushId));
  if (!brush) return false;
  // The brush is selected only around the PATCOPY records, then the earlier brush is selected
  // again. A frame is four strips one logical unit wide. For 0,0,10,5, the strips are 10 by 1 at
  // rows 0 and 4, and 1 by 5 at columns 0 and 9.
  if (writer) {
    // Recorded as pattern copies with the brush selected for the moment.
    uint32_t old = state.brush;
    Select(brushId);
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    int p0 = int(PATCOPY & 0xFFFF), p1 = int(PATCOPY >> 16);
    if (frameOnly) {
      writer->Record(META_PATBLT, {p0, p1, 1, w, rect.top, rect.left});
      writer->Record(META_PATBLT, {p0, p1, 1, w, rect.bottom - 1, rect.left});
      writer->Record(META_PATBLT, {p0, p1, h, 1, rect.top, rect.left});
      writer->Record(META_PATBLT, {p0, p1, h, 1, rect.top, rect.right - 1});
    } else {
      writer->Record(META_PATBLT, {p0, p1, h, w, rect.top, rect.left});
    }
    Select(old);
    return true;
  }
  // An empty device rectangle or a null brush draws nothing and still succeeds.
  if (brush->style == BS_NULL || d.right <= d.left || d.bottom <= d.top) return true;
  cairo_t* cr = BeginCairo();
  if (!cr) return true;
  // With the even-odd rule, the inner rectangle added for a frame cuts a hole in the outer one.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
  if (frameOnly) {
    // The frame is one logical unit wide.
    int bx = std::max(1, RoundToPixel(std::fabs(state.mapping.ScaleX())));
    int by = std::max(1, RoundToPixel(std::fabs(state.mapping.ScaleY())));
    if (d.right - d.left > 2 * bx && d.bottom - d.top > 2 * by)
      cairo_rectangle(cr, d.left + bx, d.top + by, d.right - d.left - 2 * bx, d.bottom - d.top - 2 * by);
  }
  ApplyBrush(cr, brush);
  cairo_fill(cr);
  EndCairo(cr);
  return true;
}

// Inverts every colour bit of the pixels where the device rectangle meets the clip, writing to the
// raster directly. A target with no raster is left as it is.
bool DeviceContext::Invert(const RECT& rect) {
  RECT d = ToDeviceRect(rect.left, rect.top, rect.right, rect.bottom);
  NoteCall("InvertRect", {rect.left, rect.top, rect.right, rect.bottom},
           {{d.left, d.top}, {d.right, d.bottom}});
  if (writer) {
    writer->Record(META_PATBLT, {int(DSTINVERT & 0xFFFF), int(DSTINVERT >> 16), rect.bottom - rect.top,
                                 rect.right - rect.left, rect.top, rect.left});
    return true;
  }
  RasterView view = Raster();
  if (!view.data) return true;
  RectList area = RectList::Combine(EffectiveClip(), RectList(IntRect{d.left, d.top, d.right, d.bottom}),
                                    RectList::Op::And);
  for (const IntRect& r : area.Rects())
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        uint32_t& p = view.data[(y + view.originY) * view.stride + x + view.originX];
        // Inverting clears the top byte of the pixel, along with flipping the colour bits.
        p = ~p & 0xFFFFFF;
      }
  // The pixels were changed outside cairo, so cairo must be told the surface is dirty.
  cairo_surface_mark_dirty(view.surface);
  KeepMonochrome();
  return true;
}

bool DeviceContext::PatBlt(int x, int y, int w, int h, DWORD rop) {
  RECT d = ToDeviceRect(x, y, x + w, y + h);
  NoteCall("PatBlt", {x, y, w, h, static_cast<int32_t>(rop)}, {{d.left, d.top}, {d.right, d.bottom}});
  if (writer) {
    writer->Record(META_PATBLT, {int(rop & 0xFFFF), int(rop >> 16), h, w, y, x});
    return true;
  }
  BrushObject* brush = Brush();
  RasterView view = Raster();
  // Bits 16 to 23 of the ROP are its ternary code. Codes 0x00 and 0xFF paint black and white;
  // 0xF0, 0xA0 and 0xFA use the pattern.
  if (!view.data) {
    // Vector targets (the PDF printer) cannot read the page back. Plain
    // fills are painted; an AND with the pattern paints its non-white
    // pixels and an OR its non-black ones, which is what either does on
    // paper; other operations need the destination and paint nothing.
    unsigned code = rop >> 16 & 0xFF;
    cairo_t* cr = BeginCairo();
    if (!cr) return true;
    cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
    bool paint = true;
    if (code == 0x00) {
      cairo_set_source_rgb(cr, 0, 0, 0);
    } else if (code == 0xFF) {
      cairo_set_source_rgb(cr, 1, 1, 1);
    } else if ((code == 0xF0 || code == 0xA0 || code == 0xFA) && brush && brush->style != BS_NULL) {
      // The brush is drawn into one repeat cell: 8 by 8 pixels, or the size of a pattern brush's
      // bitmap. Pixels that the operation would leave unchanged are made transparent: white under
      // AND and black under OR.
      cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      int cw = 8, ch = 8;
      if (brush->style == BS_PATTERN && brush->pattern) {
        cairo_surface_destroy(cell);
        cw = brush->pattern->width;
        ch = brush->pattern->height;
        cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
      }
      cairo_surface_flush(cell);
      auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(cell));
      int stride = cairo_image_surface_get_stride(cell) / 4;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          // Adding the brush origin cancels the subtraction in PatternPixel, so cell pixel (x, y)
          // holds pattern pixel (x, y).
          uint32_t rgb = PatternPixel(brush, x + state.brushOrg.x, y + state.brushOrg.y);
          bool identity = (code == 0xA0 && rgb == 0xFFFFFF) || (code == 0xFA && rgb == 0);
          data[y * stride + x] = identity ? 0 : 0xFF000000 | rgb;
        }
      cairo_surface_mark_dirty(cell);
      SetBrushSource(cr, cell);
      cairo_surface_destroy(cell);
    } else {
      paint = false;
    }
    if (paint)
      cairo_fill(cr);
    else
      cairo_new_path(cr);
    EndCairo(cr);
    return true;
  }
  RectList area = RectList::Combine(EffectiveClip(), RectList(IntRect{d.left, d.top, d.right, d.bottom}),
                                    RectList::Op::And);
  for (const IntRect& r : area.Rects())
    for (int py = r.top; py < r.bottom; ++py)
      for (int px = r.left; px < r.right; ++px) {
        // Each pixel combines pattern and destination with a source of zero. Without a brush, the
        // pattern is black.
        uint32_t pattern = brush ? PatternPixel(brush, px, py) : 0;
        uint32_t& dest = view.data[(py + view.originY) * view.stride + px + view.originX];
        dest = TernaryRop(rop, pattern, 0, dest & 0xFFFFFF);
      }
  cairo_surface_mark_dirty(view.surface);
  KeepMonochrome();
  return true;
}

// Gives the brush's colour at device pixel (px, py); the brush must not be null. Patterns and
// hatches repeat from the brush origin, and the double modulo keeps the index positive: px -3 with
// width 8 gives 5. In a monochrome pattern, non-zero pixels take the background colour and zero
// pixels take the text colour. Hatches are 8 by 8, in the brush colour on the background colour.
uint32_t DeviceContext::PatternPixel(const BrushObject* brush, int px, int py) const {
  if (brush->style == BS_PATTERN && brush->pattern) {
    const Pixels& p = *brush->pattern;
    int u = ((px - state.brushOrg.x) % p.width + p.width) % p.width;
    int v = ((py - state.brushOrg.y) % p.height + p.height) % p.height;
    uint32_t rgb = p.Get(u, v);
    if (brush->monoPattern) rgb = rgb ? Rgb(state.bkColor) : Rgb(state.textColor);
    return rgb;
  }
  if (brush->style == BS_HATCHED) {
    int u = ((px - state.brushOrg.x) % 8 + 8) % 8, v = ((py - state.brushOrg.y) % 8 + 8) % 8;
    return IsHatchLine(brush->hatch, u, v) ? Rgb(brush->color) : Rgb(state.bkColor);
  }
  return Rgb(brush->color);
}

// Copies a source rectangle onto a destination rectangle through a raster operation, either
// stretching or copying one to one. Extents of opposite sign mirror the copy.
bool DeviceContext::StretchFrom(int x, int y, int w, int h, const Pixels& source, bool monoSource, int sx,
                                int sy, int sw, int sh, DWORD rop) {
  POINT a = ToDevice(x, y), b = ToDevice(x + w, y + h);
  NoteCall(w == sw && h == sh ? "BitBlt" : "StretchBlt",
           {x, y, w, h, sx, sy, sw, sh, static_cast<int32_t>(rop)}, {a, b});
  if (writer) {
    // Only the part of the source inside the bitmap goes into the record;
    // the source rectangle keeps its place and signs relative to that part,
    // so the destination mapping and any mirroring play back unchanged and
    // a source reaching far past the bitmap costs nothing.
    auto inside = [](int start, int extent, int limit) {
      int lo = std::max(std::min(start, start + extent), 0);
      int hi = std::min(std::max(start, start + extent), limit);
      return std::pair<int, int>{lo, std::max(lo, hi)};
    };
    auto [left, right] = inside(sx, sw, source.width);
    auto [top, bottom] = inside(sy, sh, source.height);
    if (left == right || top == bottom) return true;  // nothing of the source is drawn
    // The record holds a DIB, so it is held to what a DIB may be.
    if (size_t(right - left) * size_t(bottom - top) > kMaxDibPixels) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::vector<uint8_t> dib = EncodePackedDib(source, left, top, right - left, bottom - top);
    // The words are the ROP's two halves, then source height, width, y and x, then destination
    // height, width, y and x, and then the DIB as little-endian words. The source position is
    // relative to the cropped part, and negative values wrap into 16 bits: -5 becomes 0xFFFB.
    std::vector<uint16_t> words{static_cast<uint16_t>(rop & 0xFFFF),
                                static_cast<uint16_t>(rop >> 16),
                                static_cast<uint16_t>(sh),
                                static_cast<uint16_t>(sw),
                                static_cast<uint16_t>(sy - top),
                                static_cast<uint16_t>(sx - left),
                                static_cast<uint16_t>(h),
                                static_cast<uint16_t>(w),
                                static_cast<uint16_t>(y),
                                static_cast<uint16_t>(x)};
    // A zero byte is added to an odd-length DIB so that the bytes pair into whole words.
    dib.resize((dib.size() + 1) & ~size_t(1), 0);
    for (size_t i = 0; i < dib.size(); i += 2)
      words.push_back(static_cast<uint16_t>(dib[i] | dib[i + 1] << 8));
    writer->RecordWords(META_DIBSTRETCHBLT, words);
    return true;
  }
  // An empty source or destination draws nothing and still succeeds.
  if (sw == 0 || sh == 0 || a.x == b.x || a.y == b.y) return true;
  // Mirroring: a destination or source extent of the other sign flips. A
  // negative extent runs back from its start pixel, which it includes.
  if (b.x < a.x) {
    ++a.x;
    ++b.x;
  }
  if (b.y < a.y) {
    ++a.y;
    ++b.y;
  }
  // The scale is source pixels per destination pixel, and it is negative along a mirrored axis.
  double scaleX = double(sw) / (b.x - a.x), scaleY = double(sh) / (b.y - a.y);
  RECT d{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // Shrinking combines the source pixels under each destination pixel as
  // the stretch mode says: AND keeps black lines, OR keeps white ones,
  // halftone averages; colour-on-colour (and growing) takes the nearest.
  bool shrinking = std::fabs(scaleX) > 1.0 || std::fabs(scaleY) > 1.0;
  int mode = shrinking ? state.stretchMode : COLORONCOLOR;
  // Maps the centre of a destination pixel into the source. A centre outside the source gives
  // false, and that destination pixel is left unchanged. For example, with sx 0, sw 20 and a
  // destination 10 pixels wide, the scale is 2, so pixel 3 reads source column 7.
  auto sourcePixel = [&](int px, int py, uint32_t& out) {
    double u = sx + (px + 0.5 - a.x) * scaleX;
    double v = sy + (py + 0.5 - a.y) * scaleY;
    int ui = static_cast<int>(std::floor(u)), vi = static_cast<int>(std::floor(v));
    if (ui < 0 || vi < 0 || ui >= source.width || vi >= source.height) return false;
    if (mode == COLORONCOLOR) {
      out = source.Get(ui, vi);
    } else {
      // Finds the source pixels the destination pixel spans, at least one. In the example above,
      // pixel 3 spans u 6 to 8, which is columns 6 and 7. The centre lies inside the source, so n
      // is never zero.
      double u0 = sx + (px - a.x) * scaleX, u1 = sx + (px + 1 - a.x) * scaleX;
      double v0 = sy + (py - a.y) * scaleY, v1 = sy + (py + 1 - a.y) * scaleY;
      int x0 = std::max(0, static_cast<int>(std::floor(std::min(u0, u1))));
      int x1 = std::min(source.width, std::max(x0 + 1, static_cast<int>(std::ceil(std::max(u0, u1)))));
      int y0 = std::max(0, static_cast<int>(std::floor(std::min(v0, v1))));
      int y1 = std::min(source.height, std::max(y0 + 1, static_cast<int>(std::ceil(std::max(v0, v1)))));
      uint32_t all = 0xFFFFFF, any = 0;
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
          uint32_t p = source.Get(xx, yy);
          all &= p;
          any |= p;
          r += p >> 16 & 0xFF;
          g += p >> 8 & 0xFF;
          b += p & 0xFF;
          ++n;
        }
      // BLACKONWHITE ANDs the spanned pixels, so black wins. WHITEONBLACK ORs them, so white wins.
      // Any other mode takes the rounded average of each channel.
      if (mode == BLACKONWHITE)
        out = all;
      else if (mode == WHITEONBLACK)
        out = any;
      else
        out = uint32_t((r + n / 2) / n) << 16 | uint32_t((g + n / 2) / n) << 8 | uint32_t((b + n / 2) / n);
    }
    // A one-bit source's colours are applied after combining: non-zero becomes the background
    // colour and zero becomes the text colour.
    if (monoSource) out = out ? Rgb(state.bkColor) : Rgb(state.textColor);
    return true;
  };
  RasterView view = Raster();
  if (!view.data) {
    // Vector targets (the PDF printer) get the source as an image. An AND
    // leaves out the source's white pixels and an OR its black ones, as
    // they do on paper; a one-bit source takes the DC's colours.
    unsigned code = rop >> 16 & 0xFF;
    cairo_t* cr = BeginCairo();
    if (!cr) return true;
    cairo_surface_flush(source.surface);
    cairo_surface_t* image = source.surface;
    cairo_surface_t* converted = nullptr;
    if (code == 0x88 || code == 0xEE || monoSource) {
      converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source.width, source.height);
      cairo_surface_flush(converted);
      auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(converted));
      int stride = cairo_image_surface_get_stride(converted) / 4;
      for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
          uint32_t rgb = source.Get(x, y);
          if (monoSource) rgb = rgb ? Rgb(state.bkColor) : Rgb(state.textColor);
          bool identity = (code == 0x88 && rgb == 0xFFFFFF) || (code == 0xEE && rgb == 0);
          data[y * stride + x] = identity ? 0 : 0xFF000000 | rgb;
        }
      cairo_surface_mark_dirty(converted);
      image = converted;
    }
    cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
    cairo_clip(cr);
    // Under this transform, one source pixel covers 1/scale destination pixels, starting at the
    // destination's start corner. A negative scale mirrors the image, and the clip keeps it within
    // d.
    cairo_translate(cr, a.x, a.y);
    cairo_scale(cr, 1.0 / scaleX, 1.0 / scaleY);
    cairo_set_source_surface(cr, image, -sx, -sy);
    cairo_paint(cr);
    EndCairo(cr);
    if (converted) cairo_surface_destroy(converted);
    return true;
  }
  cairo_surface_flush(source.surface);
  BrushObject* brush = Brush();
  // The pattern operand is the brush's plain colour, the same for every pixel, or black when there
  // is no brush.
  uint32_t pattern = brush ? Rgb(brush->color) : 0;
  RectList area = RectList::Combine(EffectiveClip(), RectList(IntRect{d.left, d.top, d.right, d.bottom}),
                                    RectList::Op::And);
  for (const IntRect& r : area.Rects())
    for (int py = r.top; py < r.bottom; ++py)
      for (int px = r.left; px < r.right; ++px) {
        uint32_t s;
        if (!sourcePixel(px, py, s)) continue;
        uint32_t& dest = view.data[(py + view.originY) * view.stride + px + view.originX];
        // The top byte of the destination is dropped before it is combined.
        dest = TernaryRop(rop, pattern, s, dest & 0xFFFFFF);
      }
  cairo_surface_mark_dirty(view.surface);
  KeepMonochrome();
  return true;
}

// Colours one device pixel. The record holds the colour's low and high halves, then y and x. The
// call succeeds even when there is nothing to draw on.
bool DeviceContext::SetPixelAt(int x, int y, COLORREF color) {
  POINT p = ToDevice(x, y);
  NoteCall("SetPixel", {x, y, static_cast<int32_t>(color)}, {p});
  if (writer) {
    writer->Record(META_SETPIXEL, {int(color & 0xFFFF), int(color >> 16), y, x});
    return true;
  }
  cairo_t* cr = BeginCairo();
  if (!cr) return true;
  cairo_rectangle(cr, p.x, p.y, 1, 1);
  SetSourceRgb(cr, Rgb(color));
  cairo_fill(cr);
  EndCairo(cr);
  return true;
}

}  // namespace npoveq::win32
