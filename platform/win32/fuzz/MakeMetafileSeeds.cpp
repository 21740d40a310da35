// Writes the seed inputs of win32_metafile_fuzz: metafiles recorded with the
// layer's own metafile DCs (16-bit, with and without a placeable header,
// and enhanced), covering shapes, text, objects, clipping, bitmaps and
// mapping. Usage: win32_metafile_seeds <directory>.
#include "win32/WinGdi.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Returns true only if every byte was written and fclose succeeded; fclose runs even after a short
// write, so the file is never left open, and an empty vector succeeds whenever the file can be
// created.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

/// Shapes, a pen, a hatched brush and a clip rectangle in an anisotropic window.
void DrawShapes(HDC dc) {
  // A 200 by 100 window on a 400 by 200 viewport makes each logical unit two device units on both
  // axes; the placeable header's bounds of 200 by 100 match this window.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, 200, 100, nullptr);
  SetViewportExtEx(dc, 400, 200, nullptr);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(200, 0, 0));
  HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Rectangle(dc, 10, 10, 90, 60);
  Ellipse(dc, 100, 10, 190, 90);
  RoundRect(dc, 20, 65, 80, 95, 10, 10);
  Arc(dc, 120, 20, 180, 80, 180, 50, 120, 50);
  Pie(dc, 5, 5, 50, 50, 50, 25, 25, 5);
  POINT points[] = {{10, 90}, {40, 70}, {70, 95}, {30, 99}};
  Polygon(dc, points, 4);
  Polyline(dc, points, 3);
  // The clip rectangle comes after the filled shapes, so only the two lines that follow are
  // clipped, the second drawn with the XOR raster operation.
  IntersectClipRect(dc, 0, 0, 150, 80);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 199, 99);
  SetROP2(dc, R2_XORPEN);
  LineTo(dc, 0, 99);
  // The old pen and brush are selected back before deletion, so the DC never holds a deleted
  // object.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

/// Text in two fonts, opaque and clipped, with a dx array.
void DrawText(HDC dc) {
  LOGFONTW lf{};
  lf.lfHeight = -14;
  lf.lfWeight = FW_BOLD;
  const char16_t face[] = u"Times New Roman";
  // lf is zero-initialised and the 15-character name is shorter than the face array, so the copied
  // name stays terminated.
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 128, 0));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutW(dc, 5, 20, u"Question 1", 10);
  RECT box{0, 30, 80, 50};
  INT dx[] = {9, 9, 9, 9};
  SetBkColor(dc, RGB(255, 255, 0));
  // The text is four UTF-16 units, matching the count of 4 and the four dx entries, so each
  // character advances nine logical units whatever the font's widths.
  ExtTextOutW(dc, 4, 45, ETO_OPAQUE | ETO_CLIPPED, &box, u"x\u00B2+1", 4, dx);
  SelectObject(dc, old);
  DeleteObject(font);
}

/// A DIB stretched, a pattern brush and a blit from a region fill.
void DrawBitmaps(HDC dc) {
  // A positive height makes this a bottom-up 4 by 2 DIB; each row of four 24-bit pixels is 12
  // bytes, already a multiple of four, so the rows need no padding.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  uint8_t pixels[2][12] = {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},
                           {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 255, 255}};
  StretchDIBits(dc, 10, 10, 40, 20, 0, 0, 4, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  WORD pattern[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  // Rows of a CreateBitmap image are word aligned, so each WORD holds one 8-pixel row of the
  // monochrome pattern.
  HBITMAP bits = CreateBitmap(8, 8, 1, 1, pattern);
  HBRUSH brush = CreatePatternBrush(bits);
  HRGN region = CreateRectRgn(60, 10, 90, 40);
  HRGN other = CreateRectRgn(70, 20, 100, 50);
  // The XOR leaves both rectangles minus their overlap from 70,20 to 90,40; that shape is filled
  // and then clips the whole-area invert, and clipping is reset before the regions are deleted.
  CombineRgn(region, region, other, RGN_XOR);
  FillRgn(dc, region, brush);
  PatBlt(dc, 0, 60, 30, 10, PATINVERT);
  SelectClipRgn(dc, region);
  PatBlt(dc, 0, 0, 100, 100, DSTINVERT);
  SelectClipRgn(dc, nullptr);
  DeleteObject(region);
  DeleteObject(other);
  DeleteObject(brush);
  DeleteObject(bits);
}

std::vector<uint8_t> Wmf(void (*draw)(HDC)) {
  HDC dc = CreateMetaFileW(nullptr);
  draw(dc);
  HMETAFILE metafile = CloseMetaFile(dc);
  // The first call, with no buffer, returns the size needed; the second copies the recording,
  // after which the handle is freed.
  std::vector<uint8_t> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteMetaFile(metafile);
  return bytes;
}

std::vector<uint8_t> Emf(void (*draw)(HDC)) {
  RECT frame{0, 0, 5000, 2500};
  // The frame is in hundredths of a millimetre, here 50 by 25 mm; the description's two parts end
  // in an embedded null plus the literal's own, giving the double terminator.
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, u"seeds\0picture\0");
  draw(dc);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return bytes;
}

/// The 22-byte placeable header in front of a metafile: key, handle 0,
/// bounds, units per inch, reserved, and the XOR of the first ten words.
std::vector<uint8_t> Placeable(const std::vector<uint8_t>& wmf) {
  // Eleven words written low byte first make the 22 bytes; the last is the XOR of the ten before
  // it.
  std::vector<uint16_t> words = {0xCDD7, 0x9AC6, 0, 0, 0, 200, 100, 1440, 0, 0};
  uint16_t check = 0;
  for (uint16_t w : words) check ^= w;
  words.push_back(check);
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  out.insert(out.end(), wmf.begin(), wmf.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<uint8_t> shapes = Wmf(DrawShapes);
  // These extents tell SetWinMetaFileBits how large to make the enhanced metafile converted from
  // the 16-bit shapes recording.
  METAFILEPICT picture{MM_ANISOTROPIC, 5000, 2500, nullptr};
  HENHMETAFILE wrapped =
      SetWinMetaFileBits(static_cast<UINT>(shapes.size()), shapes.data(), nullptr, &picture);
  std::vector<uint8_t> wrappedBytes(GetEnhMetaFileBits(wrapped, 0, nullptr));
  GetEnhMetaFileBits(wrapped, static_cast<UINT>(wrappedBytes.size()), wrappedBytes.data());
  DeleteEnhMetaFile(wrapped);
  // The && chain stops at the first failed write, so later seeds are neither recorded nor saved;
  // the text drawing is recorded twice, once bare and once behind the placeable header.
  bool ok = Save(dir + "/shapes.wmf", shapes) && Save(dir + "/text.wmf", Wmf(DrawText)) &&
            Save(dir + "/bitmaps.wmf", Wmf(DrawBitmaps)) &&
            Save(dir + "/placeable.wmf", Placeable(Wmf(DrawText))) &&
            Save(dir + "/shapes.emf", Emf(DrawShapes)) && Save(dir + "/text.emf", Emf(DrawText)) &&
            Save(dir + "/bitmaps.emf", Emf(DrawBitmaps)) && Save(dir + "/wrapped-wmf.emf", wrappedBytes);
  if (!ok) std::fprintf(stderr, "cannot write the seeds to %s\n", dir.c_str());
  return ok ? 0 : 1;
}
