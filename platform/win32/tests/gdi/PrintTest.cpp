// The PDF printer: its device caps, and pages written through cairo's PDF
// surface at the printer's resolution and page size.
#include "GdiTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace npoveq::win32::gditest;

TEST(GdiPrintTest, PagesGoToAPdfAtThePrintersResolution) {
  gdt::PrinterSettings settings;
  // 2550 by 3300 pixels at 300 dpi is 8.5 by 11 inches. That gives HORZSIZE 216 (8.5 × 25.4 =
  // 215.9 mm, rounded) and a PDF page of 612 by 792 points (8.5 × 72 and 11 × 72).
  settings.dpi = 300;
  settings.pageWidth = 2550;
  settings.pageHeight = 3300;
  gdt::SetPrinterSettings(settings);
  // The second test opens the same printer with a null driver name, so the device name alone is
  // enough to reach it.
  HDC dc = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 216);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // Nothing to draw on before a page starts.
  EXPECT_EQ(EndPage(dc), 0);

  std::string path = TempPath("gdi-print-test.pdf");
  // Any earlier output is removed first, so the file read below can only have come from this run.
  std::remove(path.c_str());
  // Each byte of the path becomes one UTF-16 unit, so the path is carried over exactly only while
  // it is plain ASCII.
  std::u16string output(path.begin(), path.end());
  // lpszOutput names the file the PDF is written to; LastPrintedPdf is checked against the same
  // path after EndDoc.
  DOCINFOW info{sizeof(DOCINFOW), u"Quiz", output.c_str(), nullptr, 0};
  // StartDocW returns a positive job number on success; StartPage, EndPage and EndDoc then return
  // 1 each.
  ASSERT_GT(StartDocW(dc, &info), 0);
  HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Times New Roman", -50)));
  SelectObject(dc, font);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(StartPage(dc), 1);
    Rectangle(dc, 300, 300, 2250, 900);
    TextOutW(dc, 400, 500, u"Question 1 of 2", 15);
    // Each completed StartPage/EndPage pair adds one page, and the two rounds of the loop are what
    // the "/Count 2" check below expects.
    ASSERT_EQ(EndPage(dc), 1);
  }
  ASSERT_EQ(EndDoc(dc), 1);
  EXPECT_EQ(gdt::LastPrintedPdf(), path);
  // The font is deselected before it is deleted, so the delete frees it at once instead of waiting
  // for deselection.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteDC(dc);

  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string pdf = content.str();
  // Checking the size first keeps the substr and find calls below from running on an empty or
  // truncated file.
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
  // Letter size in points.
  EXPECT_NE(pdf.find("612 792"), std::string::npos);
  std::remove(path.c_str());
}

TEST(GdiPrintTest, PrintedPixelsLandAtThePrinterResolution) {
  // The shell redirect silences the version output; when the tool is missing, the test is skipped
  // rather than failed.
  if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  // pdftoppm renders at 300 dpi and the pixel checks use printer coordinates directly, so these
  // default settings must print at 300 dpi.
  gdt::SetPrinterSettings(gdt::PrinterSettings{});
  HDC dc = CreateDCW(nullptr, u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  std::string path = TempPath("gdi-print-pixels.pdf");
  std::u16string output(path.begin(), path.end());
  DOCINFOW info{sizeof(DOCINFOW), u"Pixels", output.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  StartPage(dc);
  RECT square{300, 300, 600, 600};
  FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // A bitmap blitted onto the page goes in as an image: red left half,
  // blue right half.
  MemoryCanvas picture(40, 20);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT left{0, 0, 20, 20}, right{20, 0, 40, 20};
  FillRect(picture.dc, &left, red);
  FillRect(picture.dc, &right, blue);
  ASSERT_TRUE(BitBlt(dc, 40, 40, 40, 20, picture.dc, 0, 0, SRCCOPY));
  DeleteObject(red);
  DeleteObject(blue);
  EndPage(dc);
  ASSERT_EQ(EndDoc(dc), 1);
  DeleteDC(dc);

  std::string prefix = TempPath("gdi-print-pixels");
  // -singlefile writes prefix.ppm with no page suffix. The 700×700 crop from the origin covers the
  // 300–600 square and a white margin beyond it.
  std::string command = "pdftoppm -r 300 -singlefile -x 0 -y 0 -W 700 -H 700 '" + path + "' '" + prefix + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(prefix + ".ppm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  file >> magic >> width >> height >> depth;
  // This skips the single whitespace byte after the maxval, so the read below starts at the first
  // pixel.
  file.get();
  ASSERT_EQ(magic, "P6");
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  // Only the red byte is read, which is enough to tell black from white.
  auto grey = [&](int x, int y) { return pixels[(size_t(y) * width + x) * 3]; };
  auto rgb = [&](int x, int y) {
    const unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
    // The three bytes are packed as 0xRRGGBB, the same layout as the expected values below.
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  };
  // Pixels 302 and 597 lie just inside the filled square [300, 600); pixels 296 and 604 lie just
  // outside it.
  EXPECT_EQ(grey(450, 450), 0);
  EXPECT_EQ(grey(302, 302), 0);
  EXPECT_EQ(grey(597, 597), 0);
  EXPECT_EQ(grey(296, 450), 255);
  EXPECT_EQ(grey(450, 604), 255);
  // The 40×20 image was blitted at (40, 40). Columns 40–59 are red and 60–79 are blue; x 85 is
  // past the right edge and y 65 is below the bottom edge at 60.
  EXPECT_EQ(rgb(50, 50), 0xFF0000u);
  EXPECT_EQ(rgb(70, 50), 0x0000FFu);
  EXPECT_EQ(rgb(85, 50), 0xFFFFFFu);
  EXPECT_EQ(rgb(50, 65), 0xFFFFFFu);
  std::remove(path.c_str());
  std::remove((prefix + ".ppm").c_str());
}
