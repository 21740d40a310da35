// Printing page by page: where pages start and end, the page count and
// the start of a page, a page on which nothing fits, the print context a
// document measures on, opening and closing a printer, and a document of
// three pages printed to the PDF printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"
#include "support/ScrollDocument.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

class PrintingTest : public testing::ScrollDocumentTest {
 protected:
  std::vector<int32_t> PageStarts(const rectangle& page) {
    std::vector<int32_t> starts{0};
    for (int32_t position = 0;;) {
      // With no device and draw mode 0, lmPrintToPage only measures: the one-page test below
      // records no GDI calls for this mode.
      const int32_t next = lmPrintToPage(ref, nullptr, position, &page, 0);
      if (next == 0) {
        return starts;
      }
      EXPECT_GT(next, position);
      // The loop also stops when a page does not advance or more than a thousand starts pile up,
      // so a broken layout fails the EXPECT_GT above instead of hanging the test.
      if (next <= position || starts.size() > 1000) {
        return starts;
      }
      starts.push_back(next);
      position = next;
    }
  }
  /// Gives the paragraph at the offset this much space above it.
  void SpaceAbove(int32_t offset, int32_t space) {
    par_info par{};
    par_info mask;
    // Only aux_par_long_6 is marked in the mask with -1, so lmSetParInfo is asked to change that
    // field and leave the paragraph's other settings.
    lmInitParMask(&mask, 0);
    par.aux_par_long_6 = space;
    mask.aux_par_long_6 = -1;
    const select_pair range{offset, offset};
    lmSetParInfo(ref, &range, &par, &mask, 0);
    // Pagination runs again over the whole text so that later page queries measure the new space.
    lmPaginateNow(ref, doc->text_size, 0);
  }
};

TEST_F(PrintingTest, AOnePageDocumentPrintsOnOnePage) {
  // Three lines of 20 fit well within a page 300 tall, so the first call already returns 0 and
  // lmNumPages gives 1.
  Open(3);
  const rectangle page{0, 0, 300, kWidth};
  gdt::StartRecording(dc);
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 0, &page, 0), 0);
  EXPECT_EQ(lmNumPages(ref, &page), 1);
  EXPECT_EQ(lmFindPage(ref, 1, &page), 0);
  EXPECT_EQ(lmFindPage(ref, 0, &page), 0);
  EXPECT_EQ(lmFindPage(ref, 2, &page), 0) << "beyond the last page";
  EXPECT_TRUE(gdt::RecordedCalls(dc).empty()) << "counting draws nothing";
  gdt::StopRecording(dc);
}

TEST_F(PrintingTest, PagesHoldTheLinesThatFitWhole) {
  Open(30);
  struct Row {
    int32_t height;
    std::vector<int32_t> starts;  // in lines
  };
  const Row rows[] = {
      {100, {0, 5, 10, 15, 20, 25}},
      // A line across the bottom edge begins the next page.
      {110, {0, 5, 10, 15, 20, 25}},
      {119, {0, 5, 10, 15, 20, 25}},
      {240, {0, 12, 24}},
      {620, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.height);
    const rectangle page{0, 0, row.height, kWidth};
    std::vector<int32_t> expected;
    for (int32_t line : row.starts) {
      // Each line holds kLineChars characters, so a start given in lines becomes a text offset by
      // that product.
      expected.push_back(line * kLineChars);
    }
    EXPECT_EQ(PageStarts(page), expected);
    EXPECT_EQ(lmNumPages(ref, &page), static_cast<int32_t>(expected.size()));
    // Page numbers count from 1, so page i + 1 must begin at the i-th start collected by
    // PageStarts.
    for (size_t i = 1; i < expected.size(); ++i) {
      EXPECT_EQ(lmFindPage(ref, static_cast<int16_t>(i + 1), &page), expected[i]);
    }
    EXPECT_EQ(lmFindPage(ref, static_cast<int16_t>(expected.size() + 1), &page), 0);
    EXPECT_EQ(lmFindPage(ref, static_cast<int16_t>(expected.size() + 2), &page), 0)
        << "pages past the end do not start over";
  }
}

TEST_F(PrintingTest, APageDrawsItsLinesAtThePageTop) {
  Open(30);
  // The rectangle reads top, left, bottom, right: 60 tall, so three lines of 20.
  const rectangle page{10, 20, 70, 180};  // three lines, 10 down and 20 across
  lmScrollPixels(ref, 0, -50, 0);         // the scroll position plays no part
  gdt::StartRecording(dc);
  // Starting at the fifth line, lines E, F and G fill the page and the next page is reported at
  // line H, 7 * kLineChars.
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 4 * kLineChars, &page, 1), 7 * kLineChars);
  const std::vector<gdt::GdiCall> texts = Calls("TextOutW");
  gdt::StopRecording(dc);
  ASSERT_EQ(texts.size(), 3u);
  const char16_t* lines[] = {u"line E", u"line F", u"line G"};
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].text.substr(0, 6), lines[i]);
    EXPECT_EQ(texts[i].args[0], 20);
    // Each line is drawn 20 below the one before, from the page's own top of 10, within a pixel.
    EXPECT_NEAR(texts[i].args[1], 10 + 20 * static_cast<int32_t>(i), 1);
  }
  EXPECT_EQ(doc->attributes & 0x200000u, 0u) << "printing only while the page is drawn";
}

TEST_F(PrintingTest, ALineAcrossTheBottomEdgeIsLeftForTheNextPage) {
  Open(30);
  const rectangle page{0, 0, 110, kWidth};
  gdt::StartRecording(dc);
  // Lines end at 20, 40, ... 100; line F would run from 100 to 120, past the bottom at 110, so the
  // page ends before it and its start is returned.
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 0, &page, 1), 5 * kLineChars);
  EXPECT_EQ(Calls("TextOutW").size(), 5u) << "line F, from 100 to 120, is not cut in two";
  gdt::StopRecording(dc);
}

TEST_F(PrintingTest, APrintedPageKeepsTheCallersClip) {
  Open(30);
  // SelectClipRgn keeps its own copy of the region, so the handle can be deleted at once.
  HRGN clip = CreateRectRgn(0, 0, kWidth, 95);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  // The page is smaller than the clip: the engine leaves the clip as the
  // printing caller made it.
  const rectangle page{0, 0, 90, kWidth};
  gdt::StartRecording(dc);
  lmPrintToPage(ref, nullptr, 0, &page, 9);
  const std::vector<gdt::GdiCall> texts = Calls("TextOutW");
  gdt::StopRecording(dc);
  // With a page 90 tall, four lines fit (up to 80); the fifth would cross 90, so drawing stops
  // there even though the clip reaches 95.
  ASSERT_EQ(texts.size(), 4u);
  for (const gdt::GdiCall& call : texts) {
    EXPECT_EQ(call.clipBox.bottom, 95);
  }
  SelectClipRgn(dc, nullptr);
}

TEST_F(PrintingTest, ALineTallerThanThePageStillEndsItsPage) {
  Open(30);
  // Every line (20) is taller than this page (10); each page still takes one line so that printing
  // advances, giving 30 pages for 30 lines.
  const rectangle page{0, 0, 10, kWidth};
  const std::vector<int32_t> starts = PageStarts(page);
  ASSERT_EQ(starts.size(), 30u);
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i], static_cast<int32_t>(i) * kLineChars);
  }
  EXPECT_EQ(lmNumPages(ref, &page), 30);
}

TEST_F(PrintingTest, APageWhoseGapAloneFillsItStartsAtItsLine) {
  Open(30);
  // An exclusion area across the top of the container pushes the first
  // line 150 down: more than a page of 100 above it.
  const rectangle exclusion{0, 0, 150, kWidth};
  lmSetShapeRect(doc->exclude_area, &exclusion);
  // The layout is invalidated over the whole text before pagination so the exclusion area moves
  // the lines.
  lmInvalSelect(ref, 0, doc->text_size);
  lmPaginateNow(ref, doc->text_size, 0);
  ASSERT_EQ(Pieces()[0].bounds.top, 150);
  const rectangle page{0, 0, 100, kWidth};
  const std::vector<int32_t> starts = PageStarts(page);
  ASSERT_EQ(starts.size(), 6u);
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i], static_cast<int32_t>(5 * i) * kLineChars);
  }
  EXPECT_EQ(lmNumPages(ref, &page), 6);
  // The first page shows its lines from the page top.
  gdt::StartRecording(dc);
  lmPrintToPage(ref, nullptr, 0, &page, 1);
  const std::vector<gdt::GdiCall> texts = Calls("TextOutW");
  gdt::StopRecording(dc);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_NEAR(texts[0].args[1], 0, 1);
}

// The hook is a plain function, so the modes it sees are gathered in this global, cleared before
// each printed page.
std::vector<int16_t> gPageModes;
int32_t RecordPage(lorim_rec*, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t mode, int16_t) {
  gPageModes.push_back(mode);
  return 0;
}

TEST_F(PrintingTest, APrintedPageDrawsItsPagesAndCountingDoesNot) {
  Open(30);
  doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(RecordPage);
  const rectangle page{0, 0, 100, kWidth};
  struct Row {
    int16_t drawMode;
    std::vector<int16_t> pageModes;
  } rows[] = {{0, {}}, {1, {3}}, {2, {2}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.drawMode);
    gPageModes.clear();
    lmPrintToPage(ref, nullptr, 0, &page, row.drawMode);
    EXPECT_EQ(gPageModes, row.pageModes);
  }
}

TEST_F(PrintingTest, AnEmptyPageRectangleEndsPrinting) {
  Open(30);
  const rectangle empty{0, 0, 0, kWidth};
  // A page with no height prints nothing and reports the end at once, yet lmNumPages still counts
  // one page.
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 0, &empty, 0), 0);
  EXPECT_EQ(lmNumPages(ref, &empty), 1);
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 0, nullptr, 0), 0);
  // A position outside the text is taken to its end.
  const rectangle page{0, 0, 100, kWidth};
  // 100000 lies past the text and is taken to its end, so 0 comes back; -5 is taken to 0 and ends
  // the first page at line F, as a print from 0 would.
  EXPECT_EQ(lmPrintToPage(ref, nullptr, 100000, &page, 0), 0);
  EXPECT_EQ(lmPrintToPage(ref, nullptr, -5, &page, 0), 5 * kLineChars);
}

TEST_F(PrintingTest, TheSamePrintContextAgainChangesNothing) {
  Open(30);
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(lmGetPrintDevice(ref), nullptr);
  // lmSetPrintDevice returns 1 when the context changes and 0 when the same one is given again.
  EXPECT_EQ(lmSetPrintDevice(ref, printer), 1);
  EXPECT_EQ(lmGetPrintDevice(ref), printer);
  text_block block;
  lmGetTextblock(ref, 0, &block, 0);
  EXPECT_NE(block.flags & LM_BLOCK_REBUILD, 0) << "laid out again for the printer";
  // Pagination clears the rebuild flag set by the first change, so the second call can be seen to
  // set neither flag.
  lmPaginateNow(ref, doc->text_size, 0);
  EXPECT_EQ(lmSetPrintDevice(ref, printer), 0);
  lmGetTextblock(ref, 0, &block, 0);
  EXPECT_EQ(block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE), 0);
  // The document lets go of the printer's context before that DC is deleted.
  EXPECT_EQ(lmSetPrintDevice(ref, nullptr), 1);
  DeleteDC(printer);
}

TEST_F(PrintingTest, OpeningAPrinterHoldsTheDocumentsContextAndFillsTheResolution) {
  Open(30);
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  graf_device device;
  lmInitDevice(globals.get(), nullptr, printer, &device);
  // Resolution is cleared first so the check below proves lmOpenPrinter filled it in.
  device.resolution = 0;
  const int32_t uses = doc->device.use_count;
  const rectangle page{0, 0, 100, kWidth};
  lmOpenPrinter(doc, &device, 0, &page);
  EXPECT_EQ(device.saved_dc, dc);
  EXPECT_EQ(doc->device.use_count, uses + 1);
  const uint32_t dpi = static_cast<uint32_t>(gdt::GetPrinterSettings().dpi);
  // Resolution holds the dpi in both 16-bit halves: at 300 dpi, (300 << 16) | 300 = 19661100.
  EXPECT_EQ(device.resolution, (dpi << 16) | dpi);
  // Closing undoes both effects of opening, the extra use and saved_dc, before the device itself
  // is closed.
  lmClosePrinter(doc, &device);
  EXPECT_EQ(doc->device.use_count, uses);
  EXPECT_EQ(device.saved_dc, nullptr);
  lmCloseDevice(globals.get(), &device);
  DeleteDC(printer);
}

/// Lines of the words of a small rhyme, numbered, some long enough to wrap.
std::u16string PrintedText() {
  const char16_t* words[] = {u"Twinkle", u"twinkle", u"little", u"star", u"how", u"I",
                             u"wonder",  u"what",    u"you",    u"are",  u"up",  u"above",
                             u"the",     u"world",   u"so",     u"high"};
  std::u16string text;
  for (int line = 1; line <= 80; ++line) {
    std::u16string number = line < 10 ? u"0" : u"";
    // Digits are ASCII, so widening each char gives the same UTF-16 unit.
    for (char c : std::to_string(line)) number += static_cast<char16_t>(c);
    text += u"Line " + number + u":";
    const int count = line % 9 == 0 ? 14 : 4 + line % 4;
    for (int w = 0; w < count; ++w) {
      text += u" ";
      text += words[(line + w) % 16];
    }
    text += u"\r";
  }
  return text;
}

TEST_F(PrintingTest, AThreePageDocumentPrintsToThePdfPrinter) {
  gdt::PrinterSettings settings;  // 300 dpi, letter
  gdt::SetPrinterSettings(settings);
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  // At 72 units an inch: a column 6.5 inches wide, pages of 9 inches with
  // an inch of margin.
  OpenText(PrintedText(), false, 468);
  // The printer is set before pagination so the layout is measured on its context.
  EXPECT_EQ(lmSetPrintDevice(ref, printer), 1);
  lmPaginateNow(ref, doc->text_size, 0);
  // An inch (72) of margin on top and left: the page runs from 72 to 720 down and 72 to 540
  // across.
  const rectangle page{72, 72, 72 + 648, 72 + 468};
  const int32_t pages = lmNumPages(ref, &page);
  EXPECT_EQ(pages, 3);

  DOCINFOW info{sizeof(DOCINFOW), u"Scroll and print", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(printer, &info), 0);
  std::vector<std::u16string> firstLines;
  int32_t printed = 0;
  // The guard caps the loop at ten pages so a page run that never returns 0 cannot print forever.
  for (int32_t position = 0, guard = 0; guard < 10; ++guard) {
    ASSERT_GT(StartPage(printer), 0);
    // One logical unit is 1/72 inch on every page: 72 window units map to settings.dpi pixels, so
    // at 300 dpi the page bottom of 720 lands at pixel 3000.
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 72, 72, nullptr);
    SetViewportExtEx(printer, settings.dpi, settings.dpi, nullptr);
    IntersectClipRect(printer, page.left, page.top, page.right, page.bottom);
    graf_device device;
    lmInitDevice(globals.get(), nullptr, printer, &device);
    gdt::StartRecording(printer);
    // The first text call on each page draws that page's first line; its first seven characters
    // are kept to compare with lmFindPage below.
    const int32_t next = lmPrintToPage(ref, &device, position, &page, 9);
    for (const gdt::GdiCall& call : gdt::RecordedCalls(printer)) {
      if (call.name == "TextOutW" || call.name == "ExtTextOutW") {
        firstLines.push_back(call.text.substr(0, 7));
        break;
      }
    }
    gdt::StopRecording(printer);
    lmCloseDevice(globals.get(), &device);
    ASSERT_GT(EndPage(printer), 0);
    ++printed;
    // A return of 0 means the text ended on this page; otherwise the next page starts at the
    // returned offset.
    if (next == 0) {
      break;
    }
    EXPECT_GT(next, position);
    position = next;
  }
  ASSERT_GT(EndDoc(printer), 0);
  DeleteDC(printer);
  EXPECT_EQ(printed, pages);

  // Each page begins where the last ended.
  ASSERT_EQ(firstLines.size(), 3u);
  EXPECT_EQ(firstLines[0], u"Line 01");
  const int32_t second = lmFindPage(ref, 2, &page);
  const int32_t third = lmFindPage(ref, 3, &page);
  std::u16string all = PrintedText();
  EXPECT_EQ(firstLines[1], all.substr(static_cast<size_t>(second), 7));
  EXPECT_EQ(firstLines[2], all.substr(static_cast<size_t>(third), 7));

  const std::string path = gdt::LastPrintedPdf();
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::string pdf = content.str();
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // "/Count 3" is the PDF page tree's count of pages.
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
  // Setting NPOVEQ_PRINT_PDF to a path keeps a copy of the PDF before the printed file is removed.
  if (const char* keep = std::getenv("NPOVEQ_PRINT_PDF")) {
    std::ofstream(keep, std::ios::binary) << pdf;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace npoveq::richtext::windows
