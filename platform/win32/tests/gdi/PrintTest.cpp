// The PDF printer: its device caps, and pages written through cairo's PDF
// surface at the printer's resolution and page size.
#include "GdiTestSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace npoveq::win32::gditest;

TEST(GdiPrintTest, PagesGoToAPdfAtThePrintersResolution) {
  gdt::PrinterSettings settings;
  settings.dpi = 300;
  settings.pageWidth = 2550;
  settings.pageHeight = 3300;
  gdt::SetPrinterSettings(settings);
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
  std::remove(path.c_str());
  std::u16string output(path.begin(), path.end());
  DOCINFOW info{sizeof(DOCINFOW), u"Quiz", output.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Times New Roman", -50)));
  SelectObject(dc, font);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(StartPage(dc), 1);
    Rectangle(dc, 300, 300, 2250, 900);
    TextOutW(dc, 400, 500, u"Question 1 of 2", 15);
    ASSERT_EQ(EndPage(dc), 1);
  }
  ASSERT_EQ(EndDoc(dc), 1);
  EXPECT_EQ(gdt::LastPrintedPdf(), path);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteDC(dc);

  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string pdf = content.str();
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
  // Letter size in points.
  EXPECT_NE(pdf.find("612 792"), std::string::npos);
  std::remove(path.c_str());
}
