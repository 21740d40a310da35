// Enhanced metafiles: our recordings written as bytes, read back and played
// scaled; 16-bit pictures wrapped by SetWinMetaFileBits; foreign bytes kept
// as they are.
#include "GdiTestSupport.h"

#include <random>

using namespace npoveq::win32::gditest;

namespace {

std::vector<uint8_t> Bits(HENHMETAFILE emf) {
  UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(GetEnhMetaFileBits(emf, size, bytes.data()), size);
  return bytes;
}

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/// The picture frame, in 0.01 mm, of (0,0)-(w,h) screen pixels.
RECT FrameOf(HDC screen, int w, int h) {
  return RECT{0, 0, w * GetDeviceCaps(screen, HORZSIZE) * 100 / GetDeviceCaps(screen, HORZRES),
              h * GetDeviceCaps(screen, VERTSIZE) * 100 / GetDeviceCaps(screen, VERTRES)};
}

}  // namespace

TEST(GdiEnhMetafileTest, RecordingPlaysBackScaledFromItsBytes) {
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  RECT frame = FrameOf(screen, 200, 100);
  HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, u"Test\0Picture\0");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_ENHMETADC));
  HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Fixed Test", -20)));
  SelectObject(dc, font);
  Rectangle(dc, 20, 10, 120, 60);
  TextOutW(dc, 40, 70, u"\u222B dx", 4);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> bytes = Bits(emf);
  ASSERT_GE(bytes.size(), 108u);
  EXPECT_EQ(Read32(bytes, 0), 1u);
  EXPECT_EQ(Read32(bytes, 40), 0x464D4520u);
  EXPECT_EQ(Read32(bytes, 48), bytes.size());
  EXPECT_EQ(Read32(bytes, 24 + 8), uint32_t(frame.right));
  EXPECT_EQ(Read32(bytes, bytes.size() - 20), 14u);  // EMR_EOF
  DeleteEnhMetaFile(emf);

  HENHMETAFILE loaded = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Bits(loaded), bytes);
  ENHMETAHEADER header{};
  ASSERT_EQ(GetEnhMetaFileHeader(loaded, sizeof header, &header), sizeof header);
  EXPECT_EQ(header.rclFrame.right, frame.right);

  // Played at twice the size with an offset: every point doubles.
  MemoryCanvas canvas(500, 300);
  gdt::StartRecording(canvas.dc);
  // The target's own state does not leak into the picture.
  SetTextAlign(canvas.dc, TA_RIGHT | TA_BOTTOM);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(canvas.dc, red);
  RECT target{50, 20, 450, 220};
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, loaded, &target));
  std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(canvas.dc);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "Rectangle");
  EXPECT_NEAR(calls[0].devicePoints[0].x, 90, 1);
  EXPECT_NEAR(calls[0].devicePoints[0].y, 40, 1);
  EXPECT_NEAR(calls[0].devicePoints[1].x, 290, 1);
  EXPECT_NEAR(calls[0].devicePoints[1].y, 140, 1);
  // Text keeps its characters and scales its font with the picture.
  EXPECT_EQ(calls[1].text, u"\u222B dx");
  EXPECT_EQ(calls[1].advances, (std::vector<int32_t>{20, 20, 20, 20}));
  EXPECT_EQ(calls[0].pen.lopnColor, RGB(0, 0, 0));
  EXPECT_EQ(calls[1].textAlign, UINT(TA_LEFT | TA_TOP));
  EXPECT_EQ(GetMapMode(canvas.dc), MM_TEXT);
  EXPECT_EQ(GetTextAlign(canvas.dc), UINT(TA_RIGHT | TA_BOTTOM));
  EXPECT_EQ(SelectObject(canvas.dc, oldPen), static_cast<HGDIOBJ>(red));
  DeleteObject(red);
  DeleteEnhMetaFile(loaded);
  DeleteObject(font);
  DeleteDC(screen);
}

// A recording saves and restores states by number, as drawing code does
// around its work. Played on a DC that saved states of its own, the numbers
// count from where the picture began: no restore reaches the DC's own
// states, and states the picture left saved go with it.
TEST(GdiEnhMetafileTest, APictureRestoresOnlyTheStatesItSaved) {
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  RECT frame = FrameOf(screen, 100, 50);
  HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
  int level = SaveDC(dc);
  ASSERT_EQ(level, 1);
  IntersectClipRect(dc, 0, 0, 50, 50);
  RECT left{0, 0, 50, 50};
  FillRect(dc, &left, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RestoreDC(dc, level);
  RECT right{50, 0, 100, 50};
  FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  SaveDC(dc);  // left saved
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);

  // The target saved a state, then moved its origin 100 pixels right.
  MemoryCanvas canvas(300, 100);
  ASSERT_EQ(SaveDC(canvas.dc), 1);
  SetViewportOrgEx(canvas.dc, 100, 0, nullptr);
  RECT target{0, 0, 200, 100};
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &target));
  EXPECT_EQ(canvas.Pixel(150, 50), 0x000000u);
  EXPECT_EQ(canvas.Pixel(250, 50), 0x808080u) << "drawn after the picture's restore, still in the picture";
  EXPECT_EQ(canvas.Pixel(75, 25), 0xFFFFFFu) << "not with the target's own first state";
  POINT origin{};
  GetViewportOrgEx(canvas.dc, &origin);
  EXPECT_EQ(origin.x, 100);
  EXPECT_EQ(SaveDC(canvas.dc), 2) << "the target's own states only";
  DeleteEnhMetaFile(emf);
  DeleteDC(screen);
}

TEST(GdiEnhMetafileTest, WindowsMetafileBitsPlayInTheirFrame) {
  // A 16-bit picture drawing a rectangle over its whole 100 x 50 window.
  std::vector<uint8_t> wmf;
  HDC mdc = CreateMetaFileW(nullptr);
  SetMapMode(mdc, MM_ANISOTROPIC);
  SetWindowOrgEx(mdc, 0, 0, nullptr);
  SetWindowExtEx(mdc, 100, 50, nullptr);
  Rectangle(mdc, 0, 0, 100, 50);
  HMETAFILE metafile = CloseMetaFile(mdc);
  wmf.resize(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(wmf.size()), wmf.data());
  DeleteMetaFile(metafile);

  HENHMETAFILE emf = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, nullptr);
  ASSERT_NE(emf, nullptr);
  MemoryCanvas canvas(400, 200);
  gdt::StartRecording(canvas.dc);
  RECT target{10, 10, 310, 160};
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &target));
  std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(canvas.dc);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].devicePoints[0].x, 10);
  EXPECT_EQ(calls[0].devicePoints[0].y, 10);
  EXPECT_EQ(calls[0].devicePoints[1].x, 310);
  EXPECT_EQ(calls[0].devicePoints[1].y, 160);
  // Its bytes read back as a playable picture too.
  std::vector<uint8_t> bytes = Bits(emf);
  HENHMETAFILE again = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(PlayEnhMetaFile(canvas.dc, again, &target));
  DeleteEnhMetaFile(again);
  DeleteEnhMetaFile(emf);
}

TEST(GdiEnhMetafileTest, ForeignBytesAreKeptOpaque) {
  // A minimal enhanced metafile of somebody else's: header and EOF only.
  std::vector<uint8_t> bytes;
  Put32(bytes, 1);
  Put32(bytes, 88);
  for (int i = 0; i < 8; ++i) Put32(bytes, i < 4 ? 0 : 100);
  Put32(bytes, 0x464D4520);
  Put32(bytes, 0x10000);
  Put32(bytes, 108);
  Put32(bytes, 2);
  Put32(bytes, 1);
  Put32(bytes, 0);
  Put32(bytes, 0);
  Put32(bytes, 0);
  Put32(bytes, 1024);
  Put32(bytes, 768);
  Put32(bytes, 320);
  Put32(bytes, 240);
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(bytes, v);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(emf, nullptr);
  EXPECT_EQ(Bits(emf), bytes);
  MemoryCanvas canvas(10, 10);
  RECT target{0, 0, 10, 10};
  EXPECT_FALSE(PlayEnhMetaFile(canvas.dc, emf, &target));
  DeleteEnhMetaFile(emf);

  // Not an enhanced metafile at all, or one whose size lies.
  std::vector<uint8_t> text(120, 'x');
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(text.size()), text.data()), nullptr);
  bytes[48] = 0xFF;
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()), nullptr);
}

TEST(GdiEnhMetafileTest, MangledBytesAreRefusedOrPlayedSafely) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  SelectObject(dc, brush);
  Ellipse(dc, 0, 0, 40, 30);
  TextOutW(dc, 2, 2, u"ok", 2);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  std::vector<uint8_t> good = Bits(emf);
  DeleteEnhMetaFile(emf);
  DeleteObject(brush);
  MemoryCanvas canvas(64, 64);
  RECT target{0, 0, 64, 64};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int n = 0; n < 3; ++n) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    if (round % 10 == 0) bytes.resize(rng() % bytes.size());
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    if (!m) continue;
    PlayEnhMetaFile(canvas.dc, m, &target);
    DeleteEnhMetaFile(m);
  }
}
