// 16-bit metafiles: the byte format written field by field, read back and
// played into a recording DC; enumeration with PlayMetaFileRecord; and bad
// bytes refused or played safely.
#include "GdiTestSupport.h"

#include <cstdio>
#include <functional>
#include <random>

using namespace npoveq::win32::gditest;

namespace {

/// Builds metafile bytes by hand, independently of the layer's writer.
class WmfBytes {
 public:
  WmfBytes& Record(uint16_t function, std::vector<uint16_t> params) {
    uint32_t words = static_cast<uint32_t>(3 + params.size());
    Put32(words);
    Put16(function);
    for (uint16_t p : params) Put16(p);
    maxRecord = std::max(maxRecord, words);
    return *this;
  }
  std::vector<uint8_t> Finish(uint16_t objects) {
    Record(0, {});
    std::vector<uint8_t> out;
    auto put16 = [&](uint16_t v) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    };
    uint32_t total = static_cast<uint32_t>((18 + body.size()) / 2);
    put16(1);
    put16(9);
    put16(0x300);
    put16(static_cast<uint16_t>(total));
    put16(static_cast<uint16_t>(total >> 16));
    put16(objects);
    put16(static_cast<uint16_t>(maxRecord));
    put16(static_cast<uint16_t>(maxRecord >> 16));
    put16(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

 private:
  void Put16(uint16_t v) {
    body.push_back(static_cast<uint8_t>(v));
    body.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    Put16(static_cast<uint16_t>(v));
    Put16(static_cast<uint16_t>(v >> 16));
  }
  std::vector<uint8_t> body;
  uint32_t maxRecord = 3;
};

/// A picture in its own window (0,0)-(100,50): a pen, a rectangle, a line,
/// and text.
std::vector<uint8_t> PictureFixture() {
  WmfBytes w;
  w.Record(META_SETMAPMODE, {MM_ANISOTROPIC})
      .Record(META_SETWINDOWORG, {0, 0})
      .Record(META_SETWINDOWEXT, {50, 100})
      .Record(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, 0x00FF, 0x0000})
      .Record(META_SELECTOBJECT, {0})
      .Record(META_RECTANGLE, {40, 90, 10, 10})
      .Record(META_MOVETO, {45, 10})
      .Record(META_LINETO, {45, 90})
      .Record(META_TEXTOUT, {2, 'H' | 'i' << 8, 20, 30})
      .Record(META_DELETEOBJECT, {0});
  return w.Finish(1);
}

std::vector<uint8_t> Bits(HMETAFILE metafile) {
  UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(GetMetaFileBitsEx(metafile, size, bytes.data()), size);
  return bytes;
}

size_t Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) - haystack.begin();
}

}  // namespace

TEST(GdiMetafileTest, RecordedCallsBecomeThePublishedBytes) {
  size_t before = gdt::LiveGdiObjects();
  HDC dc = CreateMetaFileW(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_METADC));
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 200, 100, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 10, 20);
  INT dx[2] = {7, 8};
  ExtTextOutW(dc, 5, 6, 0, nullptr, u"\u00E9t", 2, dx);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  HMETAFILE metafile = CloseMetaFile(dc);
  ASSERT_NE(metafile, nullptr);
  std::vector<uint8_t> bytes = Bits(metafile);

  // Header: memory metafile, 9 words, version 3.0, size in words, objects.
  ASSERT_GE(bytes.size(), 18u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 9);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 0x300);
  EXPECT_EQ(size_t(bytes[6] | bytes[7] << 8 | bytes[8] << 16) * 2, bytes.size());
  EXPECT_EQ(bytes[10], 2);  // the pen and the stock pen
  // LineTo(10, 20): 5 words, 0x0213, y then x.
  EXPECT_LT(Find(bytes, {5, 0, 0, 0, 0x13, 0x02, 20, 0, 10, 0}), bytes.size());
  // The pen: style 0, width 2, colour 0x00FF0000.
  EXPECT_LT(Find(bytes, {8, 0, 0, 0, 0xFA, 0x02, 0, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0}), bytes.size());
  // ExtTextOut: y, x, count 2, options 0, "\xE9t" in the system code page, dx.
  EXPECT_LT(Find(bytes, {0x32, 0x0A, 6, 0, 5, 0, 2, 0, 0, 0, 0xE9, 't', 7, 0, 8, 0}), bytes.size());
  // Deleting the recorded pen is recorded too.
  EXPECT_LT(Find(bytes, {4, 0, 0, 0, 0xF0, 0x01}), bytes.size());
  // Ends with the empty record.
  std::vector<uint8_t> tail(bytes.end() - 6, bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0}));

  HMETAFILE copy = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bits(copy), bytes);
  EXPECT_EQ(GetMetaFileBitsEx(copy, 4, bytes.data()), 0u);
  DeleteMetaFile(copy);
  DeleteMetaFile(metafile);
  EXPECT_EQ(gdt::LiveGdiObjects(), before);
}

TEST(GdiMetafileTest, PlayingMapsThePictureIntoTheViewport) {
  std::vector<uint8_t> bytes = PictureFixture();
  HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(metafile, nullptr);
  MemoryCanvas canvas(300, 200);
  size_t before = gdt::LiveGdiObjects();
  HDC dc = canvas.dc;
  gdt::StartRecording(dc);
  SaveDC(dc);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetViewportOrgEx(dc, 50, 20, nullptr);
  SetViewportExtEx(dc, 200, 100, nullptr);
  ASSERT_TRUE(PlayMetaFile(dc, metafile));
  RestoreDC(dc, -1);
  std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(dc);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "Rectangle");
  EXPECT_EQ(calls[0].args, (std::vector<int32_t>{10, 10, 90, 40}));
  EXPECT_EQ(calls[0].devicePoints[0].x, 70);
  EXPECT_EQ(calls[0].devicePoints[0].y, 40);
  EXPECT_EQ(calls[0].devicePoints[1].x, 230);
  EXPECT_EQ(calls[0].devicePoints[1].y, 100);
  EXPECT_EQ(calls[0].pen.lopnColor, RGB(255, 0, 0));
  EXPECT_EQ(calls[1].name, "LineTo");
  EXPECT_EQ(calls[2].name, "TextOutW");
  EXPECT_EQ(calls[2].text, u"Hi");
  EXPECT_EQ(calls[2].args, (std::vector<int32_t>{30, 20}));
  EXPECT_EQ(canvas.Pixel(70, 60), 0xFF0000u);
  // The metafile's pen was deleted by its own record; nothing leaks.
  EXPECT_EQ(gdt::LiveGdiObjects(), before);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  DeleteMetaFile(metafile);
}

TEST(GdiMetafileTest, EnumerationPlaysChosenRecords) {
  std::vector<uint8_t> bytes = PictureFixture();
  HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  MemoryCanvas canvas(300, 200);
  HDC dc = canvas.dc;
  gdt::StartRecording(dc);
  // Drawing at an offset in text mode, without the picture's own mapping.
  SetWindowOrgEx(dc, -100, -50, nullptr);
  struct Seen {
    std::vector<uint16_t> functions;
  } seen;
  BOOL ok = EnumMetaFile(
      dc, metafile,
      [](HDC hdc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM param) -> int {
        auto* s = reinterpret_cast<Seen*>(param);
        s->functions.push_back(record->rdFunction);
        switch (record->rdFunction) {
          case META_SETMAPMODE:
          case META_SETWINDOWORG:
          case META_SETWINDOWEXT:
            return 1;
          default:
            return PlayMetaFileRecord(hdc, table, record, objects) ? 1 : 0;
        }
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen.functions.size(), 10u);
  EXPECT_EQ(seen.functions.front(), META_SETMAPMODE);
  std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(dc);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].name, "Rectangle");
  EXPECT_EQ(calls[0].devicePoints[0].x, 110);
  EXPECT_EQ(calls[0].devicePoints[0].y, 60);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  DeleteMetaFile(metafile);
}

TEST(GdiMetafileTest, BadBytesAreRefused) {
  std::vector<uint8_t> good = PictureFixture();
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    size_t cut;
  } cases[] = {
      {"type 3", 0, 3, 0},
      {"header size 8", 2, 8, 0},
      {"version 0x0200", 5, 2, 0},
      {"size beyond the bytes", 8, 0x10, 0},
      {"first record larger than the file", 20, 0x7F, 0},
      {"truncated header", 0, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    if (c.cut) bytes.resize(c.cut);
    SetLastError(0);
    EXPECT_EQ(SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  }
  // A record of fewer than three words.
  WmfBytes tiny;
  std::vector<uint8_t> bytes = tiny.Record(META_LINETO, {1, 2}).Finish(0);
  bytes[18] = 2;
  EXPECT_EQ(SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data()), nullptr);
}

TEST(GdiMetafileTest, MangledRecordsPlayWithoutHarm) {
  std::vector<uint8_t> good = PictureFixture();
  WmfBytes extra;
  // Short parameter lists and out-of-range slots.
  std::vector<uint8_t> odd = extra.Record(META_LINETO, {1})
                                 .Record(META_SELECTOBJECT, {40})
                                 .Record(META_DELETEOBJECT, {9})
                                 .Record(META_POLYGON, {500, 1, 2})
                                 .Record(META_EXTTEXTOUT, {0, 0, 300, ETO_CLIPPED})
                                 .Record(META_TEXTOUT, {60, 'a'})
                                 .Record(META_DIBSTRETCHBLT, {0x20, 0xCC, 1, 1, 0, 0, 1, 1, 0, 0, 40, 0})
                                 .Record(META_CREATEFONTINDIRECT, {12})
                                 .Finish(1);
  MemoryCanvas canvas(64, 64);
  HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(odd.size()), odd.data());
  ASSERT_NE(metafile, nullptr);
  EXPECT_TRUE(PlayMetaFile(canvas.dc, metafile));
  DeleteMetaFile(metafile);
  // Random byte changes after the header: each copy is refused or played.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int n = 0; n < 4; ++n) bytes[18 + rng() % (bytes.size() - 18)] = static_cast<uint8_t>(rng());
    HMETAFILE m = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
    if (!m) continue;
    PlayMetaFile(canvas.dc, m);
    DeleteMetaFile(m);
  }
}

TEST(GdiMetafileTest, MonochromePatternBrushKeepsItsTwoColourMeaning) {
  // Rows of an 8x8 one-bit pattern, padded to 16 bits: left half black (0).
  uint8_t rows[16];
  for (int i = 0; i < 8; ++i) {
    rows[2 * i] = 0x0F;
    rows[2 * i + 1] = 0;
  }
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  DeleteObject(pattern);
  HDC recorder = CreateMetaFileW(nullptr);
  SelectObject(recorder, brush);
  SelectObject(recorder, GetStockObject(NULL_PEN));
  Rectangle(recorder, 0, 0, 17, 9);
  HMETAFILE metafile = CloseMetaFile(recorder);
  DeleteObject(brush);

  MemoryCanvas canvas(16, 8);
  // Black bits paint in the text colour, white ones in the background colour.
  SetTextColor(canvas.dc, RGB(255, 0, 0));
  SetBkColor(canvas.dc, RGB(0, 255, 0));
  ASSERT_TRUE(PlayMetaFile(canvas.dc, metafile));
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(5, 1), 0x00FF00u);
  EXPECT_EQ(canvas.Pixel(9, 7), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(13, 7), 0x00FF00u);
  DeleteMetaFile(metafile);
}

// A recording DC draws nothing, yet each drawing call on it has done its
// work once recorded and says so; played back, the records paint.
TEST(GdiMetafileTest, RecordedDrawingCallsReportSuccessAndPlayBack) {
  HDC recorder = CreateMetaFileW(nullptr);
  ASSERT_NE(recorder, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT left{0, 0, 10, 10}, inverted{5, 0, 10, 10}, frame{0, 12, 6, 18};
  POINT line[3] = {{12, 12}, {18, 12}, {18, 18}};
  POINT triangle[3] = {{20, 12}, {26, 12}, {20, 18}};
  const struct {
    const char* name;
    std::function<BOOL()> call;
  } cases[] = {
      {"FillRect", [&] { return BOOL(FillRect(recorder, &left, red) != 0); }},
      {"InvertRect", [&] { return InvertRect(recorder, &inverted); }},
      {"PatBlt", [&] { return PatBlt(recorder, 10, 0, 5, 5, BLACKNESS); }},
      {"FrameRect", [&] { return BOOL(FrameRect(recorder, &frame, red) != 0); }},
      {"Polyline", [&] { return Polyline(recorder, line, 3); }},
      {"Polygon", [&] { return Polygon(recorder, triangle, 3); }},
      {"Rectangle", [&] { return Rectangle(recorder, 30, 0, 36, 6); }},
      {"RoundRect", [&] { return RoundRect(recorder, 30, 8, 38, 16, 4, 4); }},
      {"Ellipse", [&] { return Ellipse(recorder, 40, 0, 46, 6); }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.call()) << c.name;
  HMETAFILE metafile = CloseMetaFile(recorder);
  ASSERT_NE(metafile, nullptr);

  MemoryCanvas canvas(50, 20);
  ASSERT_TRUE(PlayMetaFile(canvas.dc, metafile));
  EXPECT_EQ(canvas.Pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(7, 2), 0x00FFFFu) << "the red inverted";
  EXPECT_EQ(canvas.Pixel(12, 2), 0x000000u);
  EXPECT_EQ(canvas.Pixel(0, 15), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(3, 15), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(15, 12), 0x000000u);
  EXPECT_EQ(canvas.Pixel(30, 3), 0x000000u);
  DeleteMetaFile(metafile);
  DeleteObject(red);
}

TEST(GdiMetafileTest, BitmapRecordedByStretchBltPlaysBackScaled) {
  // A 4x2 bitmap: left half red, right half blue.
  MemoryCanvas picture(4, 2);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
  FillRect(picture.dc, &left, red);
  FillRect(picture.dc, &right, blue);
  DeleteObject(red);
  DeleteObject(blue);

  HDC recorder = CreateMetaFileW(nullptr);
  SetMapMode(recorder, MM_ANISOTROPIC);
  SetWindowExtEx(recorder, 4, 2, nullptr);
  ASSERT_TRUE(StretchBlt(recorder, 0, 0, 4, 2, picture.dc, 0, 0, 4, 2, SRCCOPY));
  HMETAFILE metafile = CloseMetaFile(recorder);
  std::vector<uint8_t> bytes = Bits(metafile);
  DeleteMetaFile(metafile);
  HMETAFILE loaded = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(loaded, nullptr);

  MemoryCanvas canvas(40, 20);
  SetMapMode(canvas.dc, MM_ANISOTROPIC);
  SetViewportExtEx(canvas.dc, 40, 20, nullptr);
  ASSERT_TRUE(PlayMetaFile(canvas.dc, loaded));
  EXPECT_EQ(canvas.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(19, 19), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(20, 0), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(39, 19), 0x0000FFu);
  DeleteMetaFile(loaded);
}

TEST(GdiMetafileTest, RecordedStretchBltDrawsWhatTheDirectCallDraws) {
  // A 4x2 bitmap with a colour of its own in every pixel.
  MemoryCanvas picture(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(picture.dc, x, y, RGB(40 + 50 * x, 100 * y, 200 - 40 * x));
  struct Case {
    const char* what;
    int x, y, w, h, sx, sy, sw, sh;
  } cases[] = {
      {"inside", 2, 2, 8, 4, 0, 0, 4, 2},
      {"source mirrored across", 2, 2, 8, 4, 4, 0, -4, 2},
      {"source mirrored both ways", 2, 2, 8, 4, 4, 2, -4, -2},
      {"destination mirrored", 13, 9, -8, -4, 0, 0, 4, 2},
      {"source reaching past every edge", 0, 0, 16, 8, -2, -1, 8, 4},
      {"mirrored and reaching past", 0, 0, 16, 8, 6, 3, -8, -4},
      {"scaled down, far past the bitmap", 0, 0, 16, 10, 3, 1, -16385, -224},
      {"wholly beside the bitmap", 0, 0, 8, 4, 10, 10, 4, 2},
  };
  auto paint = [](HDC dc) {
    RECT all{0, 0, 16, 12};
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryCanvas direct(16, 12), played(16, 12);
    paint(direct.dc);
    paint(played.dc);
    ASSERT_TRUE(StretchBlt(direct.dc, c.x, c.y, c.w, c.h, picture.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));

    HDC recorder = CreateMetaFileW(nullptr);
    ASSERT_TRUE(StretchBlt(recorder, c.x, c.y, c.w, c.h, picture.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    HMETAFILE metafile = CloseMetaFile(recorder);
    // At most the whole bitmap goes into the record, however far the
    // source rectangle reaches.
    EXPECT_LT(Bits(metafile).size(), 160u);
    ASSERT_TRUE(PlayMetaFile(played.dc, metafile));
    DeleteMetaFile(metafile);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(played.Pixel(x, y), direct.Pixel(x, y)) << x << "," << y;
  }
}

TEST(GdiMetafileTest, PictureWithAFarReachingSourceReRecordsSmall) {
  // A 4x2 24-bit DIB drawn from a source rectangle of -16385 x -224 pixels
  // running back from (3,1), played into a recording DC: the new record
  // holds no more than the DIB.
  std::vector<uint16_t> params{0x0020, 0x00CC, 0xFF20, 0xBFFF, 1, 3, 10, 40, 0, 0};
  std::vector<uint8_t> dib{40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  dib.resize(40, 0);
  for (int i = 0; i < 2 * 12; ++i) dib.push_back(static_cast<uint8_t>(i * 37));
  for (size_t i = 0; i < dib.size(); i += 2)
    params.push_back(static_cast<uint16_t>(dib[i] | dib[i + 1] << 8));
  WmfBytes w;
  std::vector<uint8_t> bytes = w.Record(META_DIBSTRETCHBLT, params).Finish(0);
  HMETAFILE picture = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(picture, nullptr);
  HDC recorder = CreateMetaFileW(nullptr);
  ASSERT_TRUE(PlayMetaFile(recorder, picture));
  HMETAFILE again = CloseMetaFile(recorder);
  std::vector<uint8_t> out = Bits(again);
  EXPECT_LT(out.size(), 1024u);
  // The record keeps the source rectangle's extents and signs.
  EXPECT_LT(Find(out, {0x20, 0xFF, 0xFF, 0xBF}), out.size());
  DeleteMetaFile(again);
  DeleteMetaFile(picture);
}

namespace {

/// A packed bottom-up DIB of `bpp` bits per pixel: its colour table holds
/// `palette` (0xRRGGBB each) and its header says `used` colours (0: the
/// full table); `rows` are palette indexes, top row first. Only the first
/// `keep` bytes are kept when `keep` is not 0.
std::vector<uint8_t> PackedDib(int bpp, const std::vector<uint32_t>& palette, uint32_t used,
                               const std::vector<std::vector<uint8_t>>& rows, size_t keep = 0) {
  int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
  size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
  std::vector<uint8_t> dib;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(static_cast<uint32_t>(bpp), 2);
  put(BI_RGB, 4);
  put(static_cast<uint32_t>(stride * height), 4);
  put(3780, 4);
  put(3780, 4);
  put(used, 4);
  put(0, 4);
  for (uint32_t rgb : palette) put(rgb, 4);  // blue, green, red, reserved 0
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < width; ++x) {
      size_t bit = size_t(x) * bpp;
      row[bit / 8] |= static_cast<uint8_t>(rows[y][x] << (8 - bpp - bit % 8));
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  if (keep) dib.resize(keep);
  return dib;
}

/// A picture whose window is the DIB's width x height, covered by the DIB in
/// the record the layer itself writes for StretchBlt and StretchDIBits.
std::vector<uint8_t> DibPicture(std::vector<uint8_t> dib, int width, int height) {
  auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  // The raster operation (SRCCOPY), then source and destination extents
  // and origins, y before x.
  std::vector<uint16_t> params{0x0020, 0x00CC, h, w, 0, 0, h, w, 0, 0};
  dib.resize((dib.size() + 1) & ~size_t(1), 0);
  for (size_t i = 0; i < dib.size(); i += 2)
    params.push_back(static_cast<uint16_t>(dib[i] | dib[i + 1] << 8));
  WmfBytes bytes;
  return bytes.Record(META_SETMAPMODE, {MM_ANISOTROPIC})
      .Record(META_SETWINDOWEXT, {h, w})
      .Record(META_DIBSTRETCHBLT, params)
      .Finish(0);
}

}  // namespace

// Paletted DIBs in pictures, 16-bit and enhanced, play in their palette's
// colours: each index takes its own table entry. A DIB whose colour table
// is cut short is refused and draws nothing.
TEST(GdiMetafileTest, PalettedDibsPlayInTheirPalettesColours) {
  // Colour i of every palette: distinct for each of the 256 indexes (the
  // red byte alone differs), none white or black.
  auto colour = [](unsigned i) -> uint32_t {
    return ((i * 53 + 17) & 0xFF) << 16 | ((i * 101 + 91) & 0xFF) << 8 | ((i * 29 + 199) & 0xFF);
  };
  // Pixel (x, y) takes index (x * xStep + y * yStep) modulo the colours
  // the header says.
  struct Case {
    const char* what;
    int bpp;
    uint32_t used;   // biClrUsed (0: the full table)
    size_t entries;  // colour table entries written
    size_t keep;     // bytes of the DIB kept (0: all)
    unsigned xStep, yStep;
  };
  // Short tables first: a table read from the wrong place shows as wrong
  // colours there before a long one could read outside the DIB.
  const Case cases[] = {
      {"1 bit", 1, 0, 2, 0, 1, 1},
      {"4 bits, six colours used", 4, 6, 6, 0, 1, 2},
      {"8 bits, ten colours used", 8, 10, 10, 0, 3, 1},
      {"4 bits, the full table", 4, 0, 16, 0, 3, 5},
      {"8 bits, the full table", 8, 0, 256, 0, 37, 101},
      // Two entries said, fewer written: the DIB ends inside its table.
      {"1 bit, the table cut after one entry", 1, 0, 2, 40 + 4, 1, 1},
      {"1 bit, the table cut inside its second entry", 1, 2, 2, 40 + 6, 1, 1},
  };
  constexpr int kScale = 10, kWidth = 8, kHeight = 4;
  // The same picture bytes, played as a 16-bit picture and wrapped as an
  // enhanced one; each DIB pixel lands on a kScale x kScale block.
  const struct {
    const char* what;
    BOOL (*play)(HDC, const std::vector<uint8_t>&);
  } players[] = {
      {"16-bit picture",
       [](HDC dc, const std::vector<uint8_t>& bytes) {
         HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
         if (!metafile) return FALSE;
         SetMapMode(dc, MM_ANISOTROPIC);
         SetViewportExtEx(dc, kWidth * kScale, kHeight * kScale, nullptr);
         BOOL ok = PlayMetaFile(dc, metafile);
         DeleteMetaFile(metafile);
         return ok;
       }},
      {"enhanced picture",
       [](HDC dc, const std::vector<uint8_t>& bytes) {
         HENHMETAFILE emf =
             SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, nullptr);
         if (!emf) return FALSE;
         RECT target{0, 0, kWidth * kScale, kHeight * kScale};
         BOOL ok = PlayEnhMetaFile(dc, emf, &target);
         DeleteEnhMetaFile(emf);
         return ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> palette;
    for (unsigned i = 0; i < c.entries; ++i) palette.push_back(colour(i));
    unsigned count = c.used ? c.used : 1u << c.bpp;
    std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(kWidth));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) rows[y][x] = static_cast<uint8_t>((x * c.xStep + y * c.yStep) % count);
    std::vector<uint8_t> bytes = DibPicture(PackedDib(c.bpp, palette, c.used, rows, c.keep), kWidth, kHeight);
    for (const auto& player : players) {
      SCOPED_TRACE(player.what);
      MemoryCanvas canvas(kWidth * kScale + 20, kHeight * kScale + 20);
      ASSERT_TRUE(player.play(canvas.dc, bytes)) << "a DIB that does not decode is skipped, not an error";
      std::string wrong;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint32_t want = c.keep ? 0xFFFFFF : colour(rows[y][x]);
          uint32_t got = canvas.Pixel(x * kScale + kScale / 2, y * kScale + kScale / 2);
          if (got != want) {
            char line[64];
            std::snprintf(line, sizeof line, " (%d,%d) is %06X, not %06X;", x, y, got, want);
            wrong += line;
          }
        }
      EXPECT_EQ(wrong, "") << (c.keep ? "nothing is drawn" : "each pixel in its index's colour");
      EXPECT_EQ(canvas.Pixel(kWidth * kScale + 5, kHeight * kScale + 5), 0xFFFFFFu) << "beside the picture";
    }
  }
}

TEST(GdiMetafileTest, ClipRegionsTravelAsRegionRecords) {
  HDC recorder = CreateMetaFileW(nullptr);
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(6, 2, 10, 8);
  CombineRgn(a, a, b, RGN_OR);
  SelectClipRgn(recorder, a);
  PatBlt(recorder, 0, 0, 10, 10, BLACKNESS);
  SelectClipRgn(recorder, nullptr);
  PatBlt(recorder, 11, 0, 1, 1, BLACKNESS);
  HMETAFILE metafile = CloseMetaFile(recorder);
  DeleteObject(a);
  DeleteObject(b);
  std::vector<uint8_t> bytes = Bits(metafile);
  // Object type 6, two scans... the first scan: 2 x values, rows 0 to 2, 0..4.
  EXPECT_LT(Find(bytes, {0xFF, 0x06, 0, 0, 6, 0}), bytes.size());

  MemoryCanvas canvas(12, 10);
  size_t before = gdt::LiveGdiObjects();
  ASSERT_TRUE(PlayMetaFile(canvas.dc, metafile));
  EXPECT_EQ(gdt::LiveGdiObjects(), before);
  struct Probe {
    int x, y;
    uint32_t pixel;
  } probes[] = {{0, 0, 0}, {3, 3, 0},        {4, 0, 0xFFFFFF}, {6, 2, 0},
                {9, 7, 0}, {5, 5, 0xFFFFFF}, {3, 5, 0xFFFFFF}, {11, 0, 0}};
  for (const Probe& p : probes) EXPECT_EQ(canvas.Pixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
  DeleteMetaFile(metafile);

  // A region record whose scan runs past its end still takes its slot.
  WmfBytes w;
  std::vector<uint8_t> odd = w.Record(META_CREATEREGION, {0, 6, 0, 0, 40, 1, 1, 0, 0, 4, 4, 8, 0, 4})
                                 .Record(META_SELECTCLIPREGION, {0})
                                 .Record(META_DELETEOBJECT, {0})
                                 .Finish(1);
  HMETAFILE bad = SetMetaFileBitsEx(static_cast<UINT>(odd.size()), odd.data());
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(PlayMetaFile(canvas.dc, bad));
  DeleteMetaFile(bad);
}

TEST(GdiMetafileTest, ColourRecordsPaintTheText) {
  // Each colour is two words, low word first; the words differ so that a
  // colour read from the wrong word, or in the wrong order, shows.
  using Records = std::vector<std::pair<uint16_t, std::vector<uint16_t>>>;
  struct Case {
    const char* what;
    Records records;
    COLORREF text, background;
    uint32_t ink, cell;  // the glyphs' pixels and the cell's above the glyphs
  } cases[] = {
      {"opaque background",
       {{META_SETBKMODE, {OPAQUE}},
        {META_SETBKCOLOR, {0x8020, 0x00C0}},
        {META_SETTEXTCOLOR, {0x40A0, 0x0010}}},
       RGB(0xA0, 0x40, 0x10),
       RGB(0x20, 0x80, 0xC0),
       0xA04010,
       0x2080C0},
      {"transparent background",
       {{META_SETBKMODE, {TRANSPARENT}},
        {META_SETTEXTCOLOR, {0xC030, 0x0050}},
        {META_SETBKCOLOR, {0x8020, 0x00C0}}},
       RGB(0x30, 0xC0, 0x50),
       RGB(0x20, 0x80, 0xC0),
       0x30C050,
       0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WmfBytes w;
    for (const auto& [function, params] : c.records) w.Record(function, params);
    std::vector<uint8_t> bytes = w.Record(META_TEXTOUT, {2, 'H' | 'H' << 8, 10, 10}).Finish(0);
    HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
    ASSERT_NE(metafile, nullptr);

    MemoryCanvas canvas(120, 60);
    HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Arial", -40)));
    HGDIOBJ old = SelectObject(canvas.dc, font);
    gdt::StartRecording(canvas.dc);
    ASSERT_TRUE(PlayMetaFile(canvas.dc, metafile));
    std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(canvas.dc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].textColor, c.text);
    EXPECT_EQ(calls[0].bkColor, c.background);

    int ink = 0, other = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        uint32_t pixel = canvas.Pixel(x, y);
        if (pixel == c.ink)
          ++ink;
        else if (pixel != c.cell && pixel != 0xFFFFFF)
          ++other;  // the glyphs' smoothed edges
      }
    EXPECT_GT(ink, 100);
    EXPECT_LT(other, ink);
    EXPECT_EQ(canvas.Pixel(12, 12), c.cell);
    EXPECT_EQ(canvas.Pixel(5, 5), 0xFFFFFFu);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    DeleteMetaFile(metafile);
  }
}
