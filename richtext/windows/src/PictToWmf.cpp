// The picture translator: reads a QuickDraw picture's header, walks its
// opcodes and records each as GDI calls in a memory metafile DC, keeping
// QuickDraw's drawing state (pen, brush, font, colours, last shapes, the
// pending line chain) as GDI objects. Pixel opcodes are in PictPixels.cpp.
#include "richtext/windows/PictToWmf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PictFormat.h"
#include "PictPixels.h"
#include "PictReader.h"
#include "PictResources.h"
#include "richtext/core/Engine.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows::pict {

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// A negative LOGFONT height asks GDI for character height rather than cell height.
constexpr LONG kDefaultFontHeight = -9;
constexpr LONG kMaxFontHeight = 32767;
// Largest width or height a 16-bit metafile extent holds; larger frames fail the translation.
constexpr int32_t kMaxExtent = 32767;
/// Points per Polyline call: a metafile record counts its points in 16 bits.
constexpr int32_t kPolylinePiece = 8000;

struct ClassicColor {
  uint32_t value;
  COLORREF color;
};

// FgColor and BkColor carry one of these 32-bit values; ReadClassicColor fails on any other.
constexpr ClassicColor kClassicColors[] = {
    {30, RGB(255, 255, 255)}, {33, RGB(0, 0, 0)},      {69, RGB(252, 243, 5)}, {137, RGB(242, 8, 132)},
    {205, RGB(221, 8, 6)},    {273, RGB(2, 171, 234)}, {341, RGB(0, 128, 17)}, {409, RGB(0, 0, 212)}};

/// patCopy to notPatBic (8 to 15) as ROP2 modes.
constexpr int kPenModes[8] = {R2_COPYPEN,    R2_MERGEPEN,    R2_XORPEN,    R2_MERGEPEN,
                              R2_NOTCOPYPEN, R2_NOTMERGEPEN, R2_NOTXORPEN, R2_NOTMERGEPEN};

// frame is the picture frame, or, for an extended version-2 header, its source rectangle.
struct PictHeader {
  PictRect frame;
  bool version1 = false;
};

// Version 1 ends after the version word. Version 2 must go on with kVersion2Version and
// kHeaderOpcode, then 24 bytes: header version 4, hRes 4, vRes 4, source rectangle 8, reserved 4.
PictHeader ReadHeader(PictReader& reader) {
  PictHeader header;
  reader.Skip(2);  // picture size
  header.frame = reader.Rect();
  uint16_t version = reader.U16();
  if (version == kVersion1Word) {
    header.version1 = true;
    return header;
  }
  if (version != kVersion2Word) {
    reader.Fail("version word " + std::to_string(version) + " is neither version 1 nor 2");
  }
  uint16_t second = reader.U16();
  uint16_t opcode = reader.U16();
  if (second != kVersion2Version || opcode != kHeaderOpcode) {
    reader.Fail("version-2 header starts " + std::to_string(second) + ", " + std::to_string(opcode));
  }
  reader.Skip(4);  // header version
  int32_t hRes = static_cast<int32_t>(reader.U32());
  int32_t vRes = static_cast<int32_t>(reader.U32());
  PictRect source = reader.Rect();
  reader.Skip(4);  // reserved
  // The source rectangle replaces the frame only when its top is not -1 and the high 16 bits of
  // either resolution equal kExtendedResolution.
  if (source.top != -1 && (hRes >> 16 == kExtendedResolution || vRes >> 16 == kExtendedResolution)) {
    header.frame = source;
  }
  return header;
}

/// Coordinates stay in QuickDraw's 16-bit range however many offsets add up.
int32_t Moved(int32_t value, int32_t delta) { return std::clamp(value + delta, -32768, 32767); }

// Each axis is clamped on its own: (-5, 7) becomes (0, 7).
PictPoint ClampToZero(PictPoint point) {
  point.v = std::max(point.v, 0);
  point.h = std::max(point.h, 0);
  return point;
}

/// Moves a rectangle down and right until its top and left edges are not
/// negative, keeping its size.
PictRect MovedOffNegativeEdges(PictRect rect) {
  // Example: top -4, bottom 10 becomes top 0, bottom 14, keeping height 14.
  if (rect.top < 0) {
    rect.bottom -= rect.top;
    rect.top = 0;
  }
  if (rect.left < 0) {
    rect.right -= rect.left;
    rect.left = 0;
  }
  return rect;
}

/// One end of an arc: the counter-clockwise angle from 3 o'clock of a
/// QuickDraw angle (clockwise from 12 o'clock), and its point.
int32_t CounterClockwise(int32_t theta) {
  // Examples: 0 (12 o'clock) gives 90; -30 gives 120; 30 gives 60; 180 (6 o'clock) gives 270.
  // Values above 450 come out negative, which DrawArc adjusts only for the start angle.
  if (theta <= 0) {
    return std::abs(theta) + 90;
  }
  return theta <= 90 ? 90 - theta : 450 - theta;
}

POINT ArcPoint(int32_t phi, const PictRect& rect) {
  // abs keeps the radii positive for inverted rectangles.
  double halfWidth = std::abs(rect.right - rect.left) / 2.0;
  double halfHeight = std::abs(rect.bottom - rect.top) / 2.0;
  // The centre offset is rounded up: width 10 gives lround(5.5) = 6, width 9 gives lround(5.0) =
  // 5.
  int32_t centreX = rect.left + static_cast<int32_t>(std::lround(halfWidth + 0.5));
  int32_t centreY = rect.top + static_cast<int32_t>(std::lround(halfHeight + 0.5));
  // 6.28318 is about 2π, so phi in degrees becomes radians.
  double radians = phi / 360.0 * 6.28318;
  // Only magnitudes are kept here; the quadrant test below gives the signs.
  int32_t dx = std::abs(static_cast<int32_t>(std::cos(radians) * halfWidth + 0.5));
  int32_t dy = std::abs(static_cast<int32_t>(std::sin(radians) * halfHeight + 0.5));
  // The quadrant decides the signs (y grows downwards); angles are taken
  // round into 0..359 first, so angles past a full turn land in their
  // quadrant too.
  int32_t turned = ((phi % 360) + 360) % 360;
  // Example: phi 90 gives dx 0 and dy -halfHeight, the top of the ellipse, because screen y grows
  // downwards.
  if (turned <= 90) {
    dy = -dy;
  } else if (turned <= 180) {
    dx = -dx;
    dy = -dy;
  } else if (turned <= 270) {
    dx = -dx;
  }
  return POINT{centreX + dx, centreY + dy};
}

// Frame draws outlines; Paint serves both the paint and the fill opcodes.
enum class Fill { Frame, Paint };

// Holds one picture's QuickDraw state and turns each opcode into GDI calls on dc_. Every GDI
// object it creates belongs to a PictGdiObject member, so a failure part-way through a picture
// still frees them.
class Translator {
 public:
  // Defaults are a 1-pixel solid black pen, a solid black brush and a height of
  // kDefaultFontHeight. The pixel target gets the same DC and the frame size for the pixel
  // opcodes.
  Translator(PictReader& reader, HDC dc, const PictHeader& header)
      : reader_(reader),
        globals_(reader.Globals()),
        dc_(dc),
        frame_(header.frame),
        version1_(header.version1),
        chain_(globals_, sizeof(POINT)),
        lastPolygon_(globals_, sizeof(POINT)) {
    pen_.lopnStyle = PS_SOLID;
    pen_.lopnWidth = POINT{1, 0};
    pen_.lopnColor = kBlack;
    brush_.lbStyle = BS_SOLID;
    brush_.lbColor = kBlack;
    font_.lfHeight = kDefaultFontHeight;
    font_.lfWeight = FW_NORMAL;
    pixels_.dc = dc;
    pixels_.pictureWidth = frame_.Width();
    pixels_.pictureHeight = frame_.Height();
  }

  /// Runs the opcodes up to the end opcode, draws what is pending and frees
  /// the drawing state.
  void Run() {
    // Selected before the first opcode, so shapes drawn before any state opcode use the defaults.
    SelectPen();
    SelectBrush();
    for (;;) {
      // Version-1 opcodes are one byte and version-2 opcodes two.
      uint16_t opcode = version1_ ? reader_.U8() : reader_.U16();
      if (opcode == kEndOpcode) {
        break;
      }
      Dispatch(opcode);
      if (!version1_) {
        // Version-2 opcodes start on even offsets, so an odd-length opcode's pad byte is stepped
        // over.
        reader_.AlignToWord();
      }
    }
    // A pending chain is drawn only here or when a new ShortLine starts.
    DrawChain();
    // Pops the SaveDC made before translating, which restores the DC's earlier objects. The pen,
    // brush and font deleted next are then no longer selected.
    RestoreDC(dc_, -1);
    penHandle_.Reset();
    brushHandle_.Reset();
    fontHandle_.Reset();
    pattern_.Reset();
  }

 private:
  void Dispatch(uint16_t opcode);
  void Skip(uint16_t opcode);

  [[noreturn]] void Fail(const std::string& what) const { reader_.Fail(what); }
  // Turns a GDI call's false result into a failure that names the call.
  void Check(bool done, const char* call) const {
    if (!done) {
      Fail(std::string(call) + " failed");
    }
  }

  // Drawing state into GDI objects. Each re-created object is selected and
  // the one it replaces deleted.
  void SelectPen() {
    // A local copy: hiding the pen changes only the created pen, and pen_ keeps its style for
    // later.
    LOGPEN pen = pen_;
    // The pen is null when hidden by size or mode (penHidden_) or while DrawShape paints
    // (paintPen_).
    if (penHidden_ || paintPen_) {
      pen.lopnStyle = PS_NULL;
    }
    HPEN handle = CreatePenIndirect(&pen);
    Check(handle != nullptr, "CreatePenIndirect");
    SelectObject(dc_, handle);
    penHandle_.Reset(handle);
  }

  void SelectBrush() {
    HBRUSH handle;
    // frameBrush_ is set only inside DrawShape for frames, so outlines are drawn without filling.
    if (frameBrush_) {
      LOGBRUSH hollow{BS_NULL, brush_.lbColor, 0};
      handle = CreateBrushIndirect(&hollow);
    } else if (brush_.lbStyle == BS_PATTERN) {
      // pattern_ holds the bitmap that ReadFillPattern set together with BS_PATTERN.
      handle = CreatePatternBrush(static_cast<HBITMAP>(pattern_.Get()));
    } else {
      handle = CreateBrushIndirect(&brush_);
    }
    Check(handle != nullptr, "brush creation");
    // The new object is selected before Reset deletes the old one, so the DC never has a deleted
    // brush selected; SelectPen and SelectFont follow the same order.
    SelectObject(dc_, handle);
    brushHandle_.Reset(handle);
  }

  void SelectFont() {
    HFONT handle = CreateFontIndirectW(&font_);
    Check(handle != nullptr, "CreateFontIndirectW");
    SelectObject(dc_, handle);
    fontHandle_.Reset(handle);
  }

  // QuickDraw's foreground colours both lines and fills, so both objects are re-created.
  void SetForeground(COLORREF color) {
    pen_.lopnColor = color;
    brush_.lbColor = color;
    SelectPen();
    SelectBrush();
  }

  COLORREF ReadClassicColor() {
    uint32_t value = reader_.U32();
    for (const ClassicColor& classic : kClassicColors) {
      if (classic.value == value) {
        return classic.color;
      }
    }
    Fail("classic colour " + std::to_string(value) + " is not one of the eight");
  }

  COLORREF ReadRgbColor() {
    // Each component is 16-bit and only its high byte is kept: 0xFFFF gives 255 and 0x8000 gives
    // 128.
    uint8_t red = static_cast<uint8_t>(reader_.U16() >> 8);
    uint8_t green = static_cast<uint8_t>(reader_.U16() >> 8);
    uint8_t blue = static_cast<uint8_t>(reader_.U16() >> 8);
    return RGB(red, green, blue);
  }

  // Frames draw with a hollow brush, paints and fills with a null pen; the
  // pen or brush of the state comes back afterwards.
  template <typename Draw>
  void DrawShape(Fill fill, Draw&& draw) {
    // A reference to the flag the fill kind uses: frameBrush_ for frames, paintPen_ for paints.
    bool& temporary = fill == Fill::Frame ? frameBrush_ : paintPen_;
    temporary = true;
    fill == Fill::Frame ? SelectBrush() : SelectPen();
    // The draw result is checked only after the state's pen or brush is back, so a failure never
    // leaves the temporary hollow object in place.
    bool drawn = draw();
    temporary = false;
    fill == Fill::Frame ? SelectBrush() : SelectPen();
    Check(drawn, "shape drawing");
  }

  void DrawRect(Fill fill, const PictRect& rect) {
    // Frames keep negative edges; paints are moved off them first.
    PictRect r = fill == Fill::Paint ? MovedOffNegativeEdges(rect) : rect;
    DrawShape(fill, [&] { return Rectangle(dc_, r.left, r.top, r.right, r.bottom) != FALSE; });
  }

  void DrawRoundRect(Fill fill, const PictRect& rect) {
    PictRect r = fill == Fill::Paint ? MovedOffNegativeEdges(rect) : rect;
    DrawShape(fill, [&] {
      // RoundRect takes the corner width before the height, so the h member of ovalSize_ goes
      // first.
      return RoundRect(dc_, r.left, r.top, r.right, r.bottom, ovalSize_.h, ovalSize_.v) != FALSE;
    });
  }

  void DrawOval(Fill fill, const PictRect& rect) {
    // Ovals are moved off negative edges for frames and paints alike.
    PictRect r = MovedOffNegativeEdges(rect);
    DrawShape(fill, [&] { return Ellipse(dc_, r.left, r.top, r.right, r.bottom) != FALSE; });
  }

  void DrawArc(Fill fill, const PictRect& r, int32_t start, int32_t arc) {
    // Example: start 0, arc 90 gives end 90. CounterClockwise then gives from 90 (12 o'clock) and
    // to 0 (3 o'clock). GDI draws counter-clockwise from to to from, which is the upper-right
    // quarter that QuickDraw draws clockwise from 12.
    int32_t end = (start + arc) % 360;
    int32_t startPhi = CounterClockwise(start);
    if (startPhi < 0) {
      startPhi += 360;
    }
    POINT from = ArcPoint(startPhi, r);
    POINT to = ArcPoint(CounterClockwise(end), r);
    // GDI runs counter-clockwise, QuickDraw clockwise: the ends swap.
    DrawShape(fill, [&] {
      // Frames use Arc; paints use Pie, a wedge closed to the centre.
      auto call = fill == Fill::Frame ? Arc : Pie;
      return call(dc_, r.left, r.top, r.right, r.bottom, to.x, to.y, from.x, from.y) != FALSE;
    });
  }

  void ReadPolygon() {
    // The record is its size (2), bounds (8) and then 4 bytes per point, vertical first. Size 22
    // gives (22 - 10) / 4 = 3 points, and leftover bytes that do not make a whole point are
    // stepped over with the rest.
    uint16_t size = reader_.U16();
    if (size < kMinShapeRecord) {
      Fail("polygon size " + std::to_string(size) + " below 10");
    }
    reader_.Rect();  // bounds
    int32_t count = (size - kMinShapeRecord) / 4;
    // Checked before growing the list, so a lying size costs no memory.
    const uint8_t* bytes = reader_.Bytes(static_cast<size_t>(size - kMinShapeRecord));
    // Resized only after Bytes has checked the data, so the point count is backed by real bytes.
    lastPolygon_.Resize(count);
    // An empty polygon leaves lastPolygon_ empty, and DrawPolygon then draws nothing.
    if (count == 0) {
      return;
    }
    MemoryLock lock(lastPolygon_.Ref());
    POINT* points = lock.As<POINT>();
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = bytes + 4 * i;
      // Each 16-bit value is sign-extended through int16_t.
      points[i].y = static_cast<int16_t>(p[0] << 8 | p[1]);
      points[i].x = static_cast<int16_t>(p[2] << 8 | p[3]);
    }
  }

  void DrawPolygon(Fill fill) {
    int32_t count = lastPolygon_.Count();
    // The same-polygon opcodes reach here without reading, so the count can come from an earlier
    // polygon or be 0.
    if (count < 2) {
      return;  // nothing to draw
    }
    MemoryLock lock(lastPolygon_.Ref());
    const POINT* points = lock.As<POINT>();
    // A polygon counts as closed when its first and last points are equal.
    bool closed = points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
    DrawShape(fill, [&] {
      // An open outline uses Polyline, so GDI adds no closing edge; closed outlines and all paints
      // use Polygon.
      if (fill == Fill::Frame && !closed) {
        return Polyline(dc_, points, count) != FALSE;
      }
      return Polygon(dc_, points, count) != FALSE;
    });
  }

  // The pending line chain: ShortLine starts it, ShortLineFrom and LineFrom
  // extend it, and it is drawn as one Polyline when a new one starts and at
  // the end of the picture.
  void AppendToChain(int32_t h, int32_t v) {
    POINT point{h, v};
    chain_.Append(&point);
  }

  POINT LastChainPoint() {
    POINT last;
    // Needs a non-empty chain; ShortLineFrom fails before calling this when the chain is empty.
    GetMemoryRecord(chain_.Ref(), chain_.Count() - 1, &last);
    return last;
  }

  void DrawChain() {
    int32_t count = chain_.Count();
    if (count >= 2) {
      MemoryLock lock(chain_.Ref());
      const POINT* points = lock.As<POINT>();
      // Long chains go in pieces that share their end points.
      for (int32_t first = 0; first < count - 1; first += kPolylinePiece - 1) {
        int32_t pieceCount = std::min(kPolylinePiece, count - first);
        Check(Polyline(dc_, points + first, pieceCount) != FALSE, "Polyline");
      }
    }
    // Emptied even when it held a single point, so a lone start point draws nothing.
    chain_.Resize(0);
  }

  void DrawText() {
    // A one-byte count, so at most 255 bytes follow.
    uint8_t count = reader_.U8();
    const uint8_t* bytes = reader_.Bytes(count);
    if (count == 0) {
      return;
    }
    WCHAR text[256];
    // A conversion that does not fit the 256 units returns 0 and fails through Check.
    int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), count, text, 256);
    Check(units > 0, "MultiByteToWideChar");
    // The font is created at drawing time, so every TxFace, TxSize, TxRatio and fontName change
    // since the last text takes effect here.
    SelectFont();
    // Text is clipped to the picture frame.
    RECT clip{frame_.left, frame_.top, frame_.right, frame_.bottom};
    // TA_BASELINE is set on the DC, so textPosition_ is where the baseline starts.
    Check(ExtTextOutW(dc_, textPosition_.h, textPosition_.v, ETO_CLIPPED, &clip, text,
                      static_cast<UINT>(units), nullptr) != FALSE,
          "ExtTextOutW");
  }

  void ReadFontName() {
    uint16_t length = reader_.U16();
    // The sub-cursor bounds the reads to the record, and the outer reader steps past the whole
    // record whatever the name's length.
    PictReader data = reader_.Sub(length);
    data.Skip(2);  // font number
    uint8_t nameLength = data.U8();
    const uint8_t* name = data.Bytes(nameLength);
    // At most LF_FACESIZE - 1 bytes are kept, so the last element stays 0 from the fill below.
    int kept = std::min<int>(nameLength, LF_FACESIZE - 1);
    std::fill(std::begin(font_.lfFaceName), std::end(font_.lfFaceName), 0);
    if (kept > 0) {
      MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(name), kept, font_.lfFaceName,
                          LF_FACESIZE - 1);
    }
  }

  void ReadFillPattern() {
    const uint8_t* pattern = reader_.Bytes(8);
    pattern_.Reset();
    // An all-zero pattern means a solid brush. The brush is not re-selected here, so the solid
    // style takes effect at the next SelectBrush.
    if (std::all_of(pattern, pattern + 8, [](uint8_t b) { return b == 0; })) {
      brush_.lbStyle = BS_SOLID;
      return;
    }
    // Rows of 2 bytes. QuickDraw's set bits are the foreground; a one-bit
    // pattern brush draws its clear bits in the text colour, so the bits
    // are turned over.
    uint8_t rows[16] = {};
    // Each pattern byte is one 8-pixel row, inverted into the first byte of a 2-byte bitmap row
    // whose second byte stays 0. For example, 0xF0 becomes 0x0F.
    for (int i = 0; i < 8; ++i) {
      rows[2 * i] = static_cast<uint8_t>(~pattern[i]);
    }
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
    Check(bitmap != nullptr, "CreateBitmap");
    pattern_.Reset(bitmap);
    brush_.lbStyle = BS_PATTERN;
    SelectBrush();
  }

  void SetPenSize(PictPoint size) {
    penSizeHidden_ = size.v == 0 && size.h == 0;
    if (!penSizeHidden_) {
      // Widths below 1 become 1.
      pen_.lopnWidth.x = std::max(size.v, 1);
    }
    // The pen stays hidden while either the size or the mode hides it.
    penHidden_ = penSizeHidden_ || penModeHidden_;
    SelectPen();
  }

  void SetPenMode(uint16_t mode) {
    // Modes 8 to 15 index kPenModes from 0: mode 10 gives R2_XORPEN.
    penModeHidden_ = mode < 8 || mode > 15;
    if (!penModeHidden_) {
      SetROP2(dc_, kPenModes[mode - 8]);
    }
    penHidden_ = penSizeHidden_ || penModeHidden_;
    SelectPen();
  }

  void SetFontRatio(PictPoint numerator, PictPoint denominator) {
    // A zero denominator leaves the size as it is.
    if (denominator.v == 0) {
      return;
    }
    // The product is formed in 64 bits so it cannot overflow, and the division truncates toward
    // zero: -9 * 3 / 2 = -13. The clamp keeps the height within ±kMaxFontHeight.
    int64_t height = int64_t{font_.lfHeight} * numerator.v / denominator.v;
    font_.lfHeight = static_cast<LONG>(std::clamp<int64_t>(height, -kMaxFontHeight, kMaxFontHeight));
  }

  PictReader& reader_;
  lmm_globals* globals_;
  HDC dc_;
  PictRect frame_;
  bool version1_;

  LOGPEN pen_{};
  LOGBRUSH brush_{};
  LOGFONTW font_{};
  // A pen size of 0, 0 or a mode outside patCopy..notPatBic hides the pen
  // until they change; the pen record keeps its style.
  bool penSizeHidden_ = false;
  bool penModeHidden_ = false;
  bool penHidden_ = false;
  bool paintPen_ = false;
  bool frameBrush_ = false;
  PictGdiObject penHandle_;
  PictGdiObject brushHandle_;
  PictGdiObject fontHandle_;
  PictGdiObject pattern_;
  uint8_t penPattern_[8] = {};  // kept, not drawn with
  // Corner width and height for round rectangles, set by OvSize.
  PictPoint ovalSize_;
  PictPoint textPosition_;
  // The last shapes read, reused by the opcodes that draw the same shape again.
  PictRect lastRect_;
  PictRect lastRoundRect_;
  PictRect lastOval_;
  PictRect lastArc_;
  PictRect lastRegion_;
  // Points of the pending line chain, in picture coordinates.
  PictRecordList chain_;
  PictRecordList lastPolygon_;
  // Kept across opcodes, so the budget shrinks with every pixel opcode of the picture.
  PixelTarget pixels_;
};

// These version-1 opcodes go to Skip, which steps over them by the length rules of SkipRuleOf.
void Translator::Dispatch(uint16_t opcode) {
  // Opcodes whose handlers version 1 does not have go to the skipper.
  if (version1_ && (opcode == 0x1A || opcode == 0x1B || opcode == 0x2C || opcode == 0x2E || opcode == 0x88 ||
                    opcode == 0x8C || opcode == 0x9A || opcode == 0x9B)) {
    Skip(opcode);
    return;
  }
  switch (opcode) {
    case 0x01:  // Clip: read, not applied
      reader_.Region();
      return;
    case 0x03:  // TxFont: faces come from fontName only
      reader_.U16();
      return;
    case 0x04: {  // TxFace
      uint8_t face = reader_.U8();
      // Bit 0 is bold, bit 1 italic and bit 2 underline; other bits are ignored.
      font_.lfWeight = (face & 1) ? FW_BOLD : FW_NORMAL;
      font_.lfItalic = (face >> 1) & 1;
      font_.lfUnderline = (face >> 2) & 1;
      return;
    }
    case 0x07:  // PnSize
      SetPenSize(reader_.Point());
      return;
    case 0x08:  // PnMode
      SetPenMode(reader_.U16());
      return;
    case 0x09:  // PnPat
      std::memcpy(penPattern_, reader_.Bytes(8), 8);
      return;
    case 0x0A:  // FillPat
      ReadFillPattern();
      return;
    case 0x0B:  // OvSize
      ovalSize_ = reader_.Point();
      return;
    case 0x0C: {  // Origin
      // A negative origin is clamped to 0 on each axis.
      PictPoint origin = ClampToZero(reader_.Point());
      SetWindowOrgEx(dc_, origin.h, origin.v, nullptr);
      return;
    }
    case 0x0D: {  // TxSize
      int16_t size = reader_.S16();
      // A positive size becomes a negative lfHeight, meaning character height; a negative size
      // becomes a positive lfHeight, meaning cell height; 0 gives the default.
      font_.lfHeight = size == 0 ? kDefaultFontHeight : -size;
      return;
    }
    case 0x0E:  // FgColor
      SetForeground(ReadClassicColor());
      return;
    case 0x0F:  // BkColor
      SetBkColor(dc_, ReadClassicColor());
      return;
    case 0x10: {  // TxRatio
      // The numerator is read in its own statement, because the order in which function arguments
      // are evaluated is unspecified.
      PictPoint numerator = reader_.Point();
      SetFontRatio(numerator, reader_.Point());
      return;
    }
    case 0x1A:  // RGBFgCol
      SetForeground(ReadRgbColor());
      return;
    case 0x1B:  // RGBBkCol
      SetBkColor(dc_, ReadRgbColor());
      return;
    case 0x20: {  // Line
      PictPoint from = ClampToZero(reader_.Point());
      PictPoint to = ClampToZero(reader_.Point());
      // This sets the current position that LineFrom continues from when there is no chain.
      MoveToEx(dc_, from.h, from.v, nullptr);
      Check(LineTo(dc_, to.h, to.v) != FALSE, "LineTo");
      return;
    }
    case 0x21: {  // LineFrom
      PictPoint to = ClampToZero(reader_.Point());
      // While a chain is pending, LineFrom extends it instead of drawing.
      if (chain_.Count() > 0) {
        AppendToChain(to.h, to.v);
        return;
      }
      Check(LineTo(dc_, to.h, to.v) != FALSE, "LineTo");
      return;
    }
    case 0x22: {  // ShortLine
      PictPoint start = reader_.Point();
      int8_t dh = reader_.S8();
      int8_t dv = reader_.S8();
      // The previous chain is drawn before the new one starts; with a zero offset the new chain
      // holds only its start point.
      DrawChain();
      AppendToChain(start.h, start.v);
      if (dh != 0 || dv != 0) {
        AppendToChain(start.h + dh, start.v + dv);
      }
      return;
    }
    case 0x23: {  // ShortLineFrom
      int8_t dh = reader_.S8();
      int8_t dv = reader_.S8();
      if (chain_.Count() == 0) {
        Fail("ShortLineFrom with no line to continue");
      }
      if (dh != 0 || dv != 0) {
        POINT last = LastChainPoint();
        // Moved keeps the new point in the 16-bit coordinate range.
        AppendToChain(Moved(last.x, dh), Moved(last.y, dv));
      }
      return;
    }
    case 0x28:  // LongText
      textPosition_ = ClampToZero(reader_.Point());
      DrawText();
      return;
    case 0x29:  // DHText
      // The offsets are unsigned bytes, 0 to 255, so these text opcodes only move right or down.
      textPosition_.h = Moved(textPosition_.h, reader_.U8());
      DrawText();
      return;
    case 0x2A:  // DVText
      textPosition_.v = Moved(textPosition_.v, reader_.U8());
      DrawText();
      return;
    case 0x2B:  // DHDVText
      textPosition_.h = Moved(textPosition_.h, reader_.U8());
      textPosition_.v = Moved(textPosition_.v, reader_.U8());
      DrawText();
      return;
    case 0x2C:  // fontName
      ReadFontName();
      return;
    case 0x2E:  // glyphState: ignored
      reader_.Skip(reader_.U16());
      return;
    case 0x30:  // frameRect
      // The rectangle is stored, then drawn by the shared same-rectangle path.
      lastRect_ = reader_.Rect();
      [[fallthrough]];
    case 0x38:  // frameSameRect
      DrawRect(Fill::Frame, lastRect_);
      return;
    case 0x31:  // paintRect
    case 0x34:  // fillRect
      lastRect_ = reader_.Rect();
      [[fallthrough]];
    // These two opcodes read nothing and fill lastRect_ again.
    case 0x39:
    case 0x3C:
      DrawRect(Fill::Paint, lastRect_);
      return;
    case 0x40:  // frameRRect
      lastRoundRect_ = reader_.Rect();
      [[fallthrough]];
    case 0x48:
      DrawRoundRect(Fill::Frame, lastRoundRect_);
      return;
    case 0x41:  // paintRRect
    case 0x44:  // fillRRect
      lastRoundRect_ = reader_.Rect();
      [[fallthrough]];
    case 0x49:
    case 0x4C:
      DrawRoundRect(Fill::Paint, lastRoundRect_);
      return;
    case 0x50:  // frameOval
      lastOval_ = reader_.Rect();
      [[fallthrough]];
    case 0x58:
      DrawOval(Fill::Frame, lastOval_);
      return;
    case 0x51:  // paintOval
    case 0x54:  // fillOval
      lastOval_ = reader_.Rect();
      [[fallthrough]];
    case 0x59:
    case 0x5C:
      DrawOval(Fill::Paint, lastOval_);
      return;
    case 0x60:  // frameArc
    // 0x68 reuses lastArc_ but still reads its own two angles.
    case 0x68: {
      if (opcode == 0x60) {
        lastArc_ = reader_.Rect();
      }
      int16_t start = reader_.S16();
      DrawArc(Fill::Frame, lastArc_, start, reader_.S16());
      return;
    }
    case 0x61:  // paintArc
    case 0x64:  // fillArc
    case 0x69:
    case 0x6C: {
      if (opcode == 0x61 || opcode == 0x64) {
        lastArc_ = reader_.Rect();
      }
      int16_t start = reader_.S16();
      DrawArc(Fill::Paint, lastArc_, start, reader_.S16());
      return;
    }
    case 0x70:  // framePoly
      ReadPolygon();
      [[fallthrough]];
    case 0x78:
      DrawPolygon(Fill::Frame);
      return;
    case 0x71:  // paintPoly
    case 0x74:  // fillPoly
      ReadPolygon();
      [[fallthrough]];
    case 0x79:
    case 0x7C:
      DrawPolygon(Fill::Paint);
      return;
    case 0x80:  // frameRgn
      // A region is drawn as its bounding rectangle. It is moved off negative edges here, even for
      // frames.
      lastRegion_ = MovedOffNegativeEdges(reader_.Region());
      DrawRect(Fill::Frame, lastRegion_);
      return;
    case 0x81:  // paintRgn
    case 0x84:  // fillRgn
      lastRegion_ = MovedOffNegativeEdges(reader_.Region());
      [[fallthrough]];
    case 0x88:
    case 0x8C:
      // In version 2 these opcodes reuse lastRegion_; version 1 sent them to Skip before the
      // switch.
      DrawRect(Fill::Paint, lastRegion_);
      return;
    case 0x90:  // BitsRect
    case 0x91:  // BitsRgn
    case 0x98:  // PackBitsRect
    case 0x99:  // PackBitsRgn
    case 0x9A:  // DirectBitsRect
    case 0x9B:  // DirectBitsRgn
      // pixels_ is passed by reference, so each opcode's decoding is taken from the budget the
      // picture shares.
      DrawPixelOpcode(reader_, opcode, pixels_);
      return;
    case 0xA0:  // ShortComment
      // Only the comment kind.
      reader_.U16();
      return;
    case 0xA1: {  // LongComment
      // The comment kind, then a 16-bit length and that many bytes.
      reader_.U16();
      reader_.Skip(reader_.U16());
      return;
    }
    default:
      Skip(opcode);
      return;
  }
}

void Translator::Skip(uint16_t opcode) {
  // Opcodes with no handler are stepped over by the length rule SkipRuleOf gives for them.
  SkipRule rule = SkipRuleOf(opcode);
  switch (rule.kind) {
    case SkipKind::Fixed:
      reader_.Skip(rule.fixedBytes);
      return;
    case SkipKind::Length16:
      reader_.Skip(reader_.U16());
      return;
    case SkipKind::Length32:
      reader_.Skip(reader_.U32());
      return;
    case SkipKind::PixPat:
      SkipPixelPattern(reader_, pixels_);
      return;
    case SkipKind::Polygon: {
      uint16_t size = reader_.U16();
      if (size < kMinShapeRecord) {
        Fail("polygon size " + std::to_string(size) + " below 10");
      }
      // The size counts its own 2 bytes, which are already read.
      reader_.Skip(size - 2u);
      return;
    }
    case SkipKind::Region:
      reader_.Region();
      return;
    case SkipKind::DirectBits: {
      // A copy with no DC decodes and checks the data without drawing. The budget is copied back,
      // so skipped pixel data counts against the picture too.
      PixelTarget skipping = pixels_;
      skipping.dc = nullptr;
      DrawPixelOpcode(reader_, opcode, skipping);
      pixels_.budget = skipping.budget;
      return;
    }
    case SkipKind::Unknown:
      break;
  }
  // An opcode with no known length fails, since the rest of the data could not be read correctly.
  Fail("opcode " + std::to_string(opcode) + " has no handler and no known length");
}

/// The metafile DC of one translation; deleted with what it recorded unless
/// the translation closes it.
class MetafileRecording {
 public:
  // A null file name records into a memory metafile.
  MetafileRecording() : dc_(CreateMetaFileW(nullptr)) {}
  ~MetafileRecording() {
    if (dc_) {
      // On the failure path the recording is closed and deleted, so no partial metafile is left
      // behind.
      DeleteMetaFile(CloseMetaFile(dc_));
    }
  }
  MetafileRecording(const MetafileRecording&) = delete;
  MetafileRecording& operator=(const MetafileRecording&) = delete;
  HDC Dc() const { return dc_; }
  HMETAFILE Close() {
    HMETAFILE metafile = CloseMetaFile(dc_);
    // dc_ is cleared, so the destructor does not delete the metafile returned to the caller.
    dc_ = nullptr;
    return metafile;
  }

 private:
  HDC dc_;
};

}  // namespace

// The tests run in order, so the wide ranges at 0x0100 and above are settled before the
// single-opcode rules.
SkipRule SkipRuleOf(uint16_t opcode) {
  auto fixed = [](uint32_t bytes) { return SkipRule{SkipKind::Fixed, bytes}; };
  auto in = [opcode](uint16_t first, uint16_t last) { return opcode >= first && opcode <= last; };
  auto rule = [](SkipKind kind) { return SkipRule{kind, 0}; };
  // 0x8100 and above carry a 32-bit length and that many bytes.
  if (opcode >= 0x8100) {
    return rule(SkipKind::Length32);
  }
  if (opcode >= 0x8000) {
    return fixed(0);
  }
  if (opcode >= 0x0200) {
    // The data length is bits 4 to 7 times 2: 0x0234 gives 3 * 2 = 6 bytes.
    return fixed(((opcode >> 4) & 15) * 2u);
  }
  if (opcode >= 0x0100) {
    return fixed(2);
  }
  // These opcodes carry no data.
  if (opcode == 0x00 || opcode == 0x1C || opcode == 0x1E || in(0x17, 0x19) || in(0x3A, 0x3B) ||
      in(0x3D, 0x3F) || in(0x4A, 0x4B) || in(0x4D, 0x4F) || in(0x5A, 0x5B) || in(0x5D, 0x5F) ||
      in(0x7A, 0x7B) || in(0x7D, 0x7F) || in(0x88, 0x8F) || in(0xB0, 0xCF)) {
    return fixed(0);
  }
  if (opcode == 0x05 || opcode == 0x15 || opcode == 0x16) {
    return fixed(2);
  }
  if (opcode == 0x06 || in(0x6A, 0x6B) || in(0x6D, 0x6F)) {
    return fixed(4);
  }
  if (in(0x1A, 0x1B) || opcode == 0x1D || opcode == 0x1F) {
    return fixed(6);
  }
  if (opcode == 0x02 || in(0x32, 0x33) || in(0x42, 0x43) || in(0x52, 0x53) || in(0x35, 0x37) ||
      in(0x45, 0x47) || in(0x55, 0x57)) {
    return fixed(8);
  }
  if (opcode == 0x2D) {
    return fixed(10);
  }
  if (in(0x62, 0x63) || in(0x65, 0x67)) {
    return fixed(12);
  }
  // These opcodes carry a 16-bit length and that many bytes.
  if (in(0x24, 0x27) || opcode == 0x2C || in(0x2E, 0x2F) || in(0x92, 0x97) || in(0x9C, 0x9F) ||
      in(0xA2, 0xAF)) {
    return rule(SkipKind::Length16);
  }
  if (in(0xD0, 0xFE)) {
    return rule(SkipKind::Length32);
  }
  if (in(0x12, 0x14)) {
    return rule(SkipKind::PixPat);
  }
  if (in(0x72, 0x73) || in(0x75, 0x77)) {
    return rule(SkipKind::Polygon);
  }
  if (in(0x82, 0x83) || in(0x85, 0x87)) {
    return rule(SkipKind::Region);
  }
  // Only version-1 pictures reach Skip with 0x9A or 0x9B; in version 2 Dispatch draws them.
  if (in(0x9A, 0x9B)) {
    return rule(SkipKind::DirectBits);
  }
  return rule(SkipKind::Unknown);
}

}  // namespace npoveq::richtext::windows::pict

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows::pict;

// picture points at the picture's data pointer; frame_size receives width and height. The metafile
// is returned, or nullptr on any failure.
extern "C" HMETAFILE TranslatePictToWMFInc(lmm_globals* globals, const uint8_t** picture,
                                           uint32_t picture_size, void* /*unused*/, int32_t* frame_size,
                                           HDC /*reference*/) {
  // Zeroed first, so every early or failed return reports 0 x 0 unless the frame was already read.
  if (frame_size) {
    frame_size[0] = 0;
    frame_size[1] = 0;
  }
  // Missing arguments return nullptr without reading anything.
  if (!globals || !picture || !*picture) {
    return nullptr;
  }
  HMETAFILE result = nullptr;
  PictReader reader(globals, *picture, picture_size);
  // An EngineFailure raised in the first function goes to the second.
  Protected(
      globals,
      [&] {
        PictHeader header = ReadHeader(reader);
        const PictRect& frame = header.frame;
        // The frame size is reported before the frame is checked, so a rejected frame still
        // reports its size.
        if (frame_size) {
          frame_size[0] = frame.Width();
          frame_size[1] = frame.Height();
        }
        // A 16-bit metafile holds extents up to 32767.
        if (frame.Width() <= 0 || frame.Height() <= 0 || frame.Width() > kMaxExtent ||
            frame.Height() > kMaxExtent) {
          reader.Fail("picture frame " + std::to_string(frame.Width()) + " x " +
                      std::to_string(frame.Height()) + " is empty, inverted or too large");
        }
        // Created inside the protected body, so its destructor discards the recording when
        // anything below fails.
        MetafileRecording recording;
        HDC dc = recording.Dc();
        if (!dc) {
          reader.Fail("no metafile DC");
        }
        // Saved so the RestoreDC at the end leaves a player's DC as it was.
        SaveDC(dc);
        // The window origin and extent map the frame; the viewport is left to whoever plays the
        // metafile.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, frame.left, frame.top, nullptr);
        SetWindowExtEx(dc, frame.Width(), frame.Height(), nullptr);
        SetROP2(dc, R2_COPYPEN);
        SetTextAlign(dc, TA_BASELINE);
        SetTextColor(dc, kBlack);
        SetBkColor(dc, kWhite);
        // Text and pattern backgrounds are not painted.
        SetBkMode(dc, TRANSPARENT);
        {
          // Scoped so the translator's lists and GDI objects are freed before the metafile is
          // closed.
          Translator translator(reader, dc, header);
          translator.Run();
        }
        result = recording.Close();
        if (!result) {
          reader.Fail("CloseMetaFile failed");
        }
      },
      [&](const EngineFailure& failure) {
        // Damaged data has logged its reason already.
        if (failure.code != LM_ERR_BAD_FILE) {
          Log("pict: translation stopped by engine failure " + std::to_string(failure.code));
        }
        // Any failure, bad data or otherwise, gives nullptr.
        result = nullptr;
      });
  return result;
}
