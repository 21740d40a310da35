// Pictures and plots of a test drawn by the plug-in window on the screen and
// printed through its scaled drawing at 300 dots per inch: what the printer
// gets is rendered for it (never the screen's cached rendition), what was
// rendered for it is not kept for the screen, and the printed page shows
// both upright in their rectangles. With SHELL_SNAPSHOT_DIR set, the window
// and the printed page are kept there (PNG files, and the PDF) to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "base/HighResolutionOutput.h"
#include "base/PathString.h"
#include "model/GraphicObject.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/testing/ResourceTesting.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/BrowserWindowFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Display.h"
#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::shell {
namespace {

using testing::NetTestInstance;
using testing::StartedPlugin;

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
// Where the panel draws the picture and the plot, in its own pixels.
constexpr toolkit::Rect kPictureRect{20, 30, 160, 120};
constexpr toolkit::Rect kPlotRect{220, 30, 300, 150};
// The page: the window at 300 dots per inch, half an inch from the corner.
constexpr int kPrintDpi = 300;
constexpr int kMargin = 150;

// A picture that shows which way is up: a black band along its top, a green
// square in its top-left corner, red on the left, blue on the right; 80 by
// 60 pixels times the scale.
std::unique_ptr<toolkit::Image> UprightPicture(int scale) {
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(80 * scale, 60 * scale, 8);
  image->ColourTable() = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {0, 255, 0}};
  for (int y = 0; y < 60 * scale; ++y) {
    for (int x = 0; x < 80 * scale; ++x) {
      int u = x / scale;
      int v = y / scale;
      uint8_t index = u < 40 ? 0 : 1;
      if (v < 6) index = 2;
      if (v >= 8 && v < 20 && u >= 2 && u < 14) index = 3;
      image->Row(y)[x] = index;
    }
  }
  return image;
}

// A cartesian plot of y = x in red, laid out at width by height.
std::unique_ptr<plot::Plot> LinePlot(int width, int height) {
  auto frame = std::make_unique<plot::CartesianFrame>();
  frame->Layout({0, 0, width, height});
  auto plot = std::make_unique<plot::Plot>();
  plot->SetGraphList(std::make_unique<plot::GraphList>());
  plot->GetGraphList()->SetFrame(frame.get());
  plot->SetFrame(std::move(frame));
  auto graph = std::make_unique<plot::FunctionGraph>();
  graph->SetDisplayText(UnicodeString("x"));
  graph->SetShown(1);
  graph->SetColour(3);
  graph->SetFrame(plot->GetFrame());
  EXPECT_TRUE(graph->Refresh());
  std::unique_ptr<plot::PlotItem> item = std::move(graph);
  EXPECT_TRUE(plot->GetGraphList()->Add(item));
  return plot;
}

// What the panel draws, and what it saw of the caches while it drew.
struct PanelState {
  model::CArxCountedRef<model::MResourceManager> manager;
  model::MResourceName picture;
  model::MResourceName plot;
  model::MGraphicResource* pictureResource = nullptr;
  // At the start of each drawing: high-resolution output, and whether the
  // picture had a screen bitmap or any decoded picture cached.
  std::vector<bool> highResolution;
  std::vector<bool> hadScreenBitmap;
  std::vector<bool> hadPicture;
  // After each drawing: whether the high rendition was decoded.
  std::vector<bool> madeHighPicture;
};
PanelState* panelState = nullptr;

std::intptr_t PicturePanelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event != toolkit::kEventDraw || !panelState) return widget->DefaultProc(event, data);
  PanelState& state = *panelState;
  HDC dc = toolkit::CurrentDrawingDC();
  RECT all{0, 0, widget->LocalRect().width, widget->LocalRect().height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  model::MGraphicResource* picture = state.pictureResource;
  state.highResolution.push_back(HighResolutionOutput());
  state.hadScreenBitmap.push_back(picture->HasCachedBitmap(false));
  state.hadPicture.push_back(picture->HasCachedPicture(false) || picture->HasCachedPicture(true));
  model::GraphicObject(state.manager, state.picture)
      .Draw(dc, kPictureRect.left, kPictureRect.top, kPictureRect.width, kPictureRect.height);
  model::GraphicObject(state.manager, state.plot)
      .Draw(dc, kPlotRect.left, kPlotRect.top, kPlotRect.width, kPlotRect.height);
  state.madeHighPicture.push_back(picture->HasCachedPicture(true));
  return 1;
}

// A test document in memory with its exam and resource manager.
struct MemoryDocument {
  MemoryDocument() : document(new model::MTestDocumentFile(PathString())) {
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
    auto* made = new model::MExam();
    exam = model::CArxCountedRef<model::MProblemSet>(made);
    document->AddObject(made);
    manager = exam->GetResourceManager();
  }
  ~MemoryDocument() {
    manager.Release();
    exam.Release();
    document->Close();
  }
  store::testing::MemoryFile file;
  model::CArxCountedRef<model::MTestDocumentFile> document;
  model::CArxCountedRef<model::MProblemSet> exam;
  model::CArxCountedRef<model::MResourceManager> manager;
};

struct Page {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::uint32_t Pixel(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<std::uint32_t>(rgb[at]) << 16 | rgb[at + 1] << 8 | rgb[at + 2];
  }
};

// The first page of the PDF at 300 dots per inch.
bool RenderPage(const std::string& pdf, const std::string& prefix, Page& page) {
  std::string command = "pdftoppm -r 300 -singlefile '" + pdf + "' '" + prefix + "'";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream file(prefix + ".ppm", std::ios::binary);
  std::string magic;
  int depth = 0;
  file >> magic >> page.width >> page.height >> depth;
  file.get();
  if (magic != "P6" || page.width <= 0 || page.height <= 0) return false;
  page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
  file.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
  return static_cast<bool>(file);
}

class PrintedPicturesTest : public testing::BrowserWindowFixture {
 protected:
  PrintedPicturesTest() : BrowserWindowFixture("printed-pictures-") {}

  static HWND Attach(NetTestInstance& instance) {
    HWND browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth,
                                   kWindowHeight, nullptr, nullptr, nullptr, nullptr);
    NPWindow record{};
    record.window = browser;
    record.width = kWindowWidth;
    record.height = kWindowHeight;
    record.clipRect = NPRect{0, 0, kWindowHeight, kWindowWidth};
    record.type = NPWindowTypeWindow;
    EXPECT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
    return browser;
  }

  // Prints the instance's window onto a page of a new PDF at 300 dots per
  // inch, the window at its own size half an inch from the corner; the
  // PDF's path.
  std::string PrintWindow(NetTestInstance& instance) {
    std::string path = (root / "printed.pdf").string();
    win32::testing::SetPrinterSettings(win32::testing::PrinterSettings{});
    HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSX), kPrintDpi);
    std::u16string output(path.begin(), path.end());
    DOCINFOW info{sizeof(DOCINFOW), u"Pictures", output.c_str(), nullptr, 0};
    EXPECT_GT(StartDocW(printer, &info), 0);
    EXPECT_EQ(StartPage(printer), 1);
    // The scaled drawing scales the printer's own mapping: units of 1/96
    // inch on both sides keep its arithmetic exact.
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 96, 96, nullptr);
    SetViewportExtEx(printer, 96, 96, nullptr);
    NPPrint print{};
    print.mode = NP_EMBED;
    print.print.embedPrint.window.x = kMargin;
    print.print.embedPrint.window.y = kMargin;
    print.print.embedPrint.window.width = kWindowWidth * kPrintDpi / 96;
    print.print.embedPrint.window.height = kWindowHeight * kPrintDpi / 96;
    print.print.embedPrint.platformPrint = printer;
    instance->Print(&print);
    EXPECT_EQ(EndPage(printer), 1);
    EXPECT_EQ(EndDoc(printer), 1);
    DeleteDC(printer);
    return path;
  }

  static void Keep(const std::string& from, const std::string& name) {
    if (const char* keep = std::getenv("SHELL_SNAPSHOT_DIR")) {
      std::filesystem::copy_file(from, std::string(keep) + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

TEST_F(PrintedPicturesTest, PrintingRendersForThePrinterAndKeepsNothingOfItForTheScreen) {
  RunWithPlugin(BrowserProc, [&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    Attach(instance);
    toolkit::Window* window = instance->Window()->ToolkitWindow();
    toolkit::Widget* panel = window->Find("PanelMain");
    toolkit::Display display(panel);
    SetCurrentDisplay(&display);
    MemoryDocument document;
    ASSERT_TRUE(document.manager.IsSet());
    model::GraphicObject picture(document.manager, model::MResourceName());
    ASSERT_TRUE(picture.StorePicture(*UprightPicture(1), 48, 48, false));
    // A finer rendition for devices finer than the screen.
    ASSERT_TRUE(picture.StorePicture(*UprightPicture(4), 192, 192, true));
    model::GraphicObject plot(document.manager, model::MResourceName());
    ASSERT_TRUE(plot.StorePlot(*LinePlot(kPlotRect.width, kPlotRect.height)));
    PanelState state;
    state.manager = document.manager;
    state.picture = picture.GetResourceName();
    state.plot = plot.GetResourceName();
    state.pictureResource = model::MGraphicResource::From(picture.Resource().Get());
    auto* plotResource = model::MFunctionPlotResource::From(plot.Resource().Get());
    panelState = &state;
    panel->SetProc(PicturePanelProc);

    // On the screen: the picture's screen bitmap and the plot's.
    window->InvalidateRect(window->LocalRect());
    window->Update();
    std::string screenPng = (root / "window.png").string();
    ASSERT_TRUE(toolkit::testing::SnapshotWindow(window, screenPng));
    Keep(screenPng, "pictures-window.png");
    ASSERT_FALSE(state.highResolution.empty());
    EXPECT_FALSE(state.highResolution.back());
    EXPECT_TRUE(state.pictureResource->HasCachedBitmap(false));
    EXPECT_TRUE(plotResource->HasCachedBitmap());
    EXPECT_FALSE(plotResource->CachedForPrint());
    EXPECT_EQ(toolkit::testing::WindowPixel(window, kPictureRect.left + 10, kPictureRect.top + 25),
              0x00FF00u);

    // Printed: the screen's bitmap was gone before the drawing, the high
    // rendition was decoded for the printer, and nothing of it stays.
    size_t drawings = state.highResolution.size();
    std::string pdf = PrintWindow(instance);
    Keep(pdf, "pictures-printed.pdf");
    ASSERT_EQ(state.highResolution.size(), drawings + 1) << "the panel drew once for the printer";
    EXPECT_TRUE(state.highResolution.back());
    EXPECT_FALSE(state.hadScreenBitmap.back());
    EXPECT_FALSE(state.hadPicture.back());
    EXPECT_TRUE(state.madeHighPicture.back());
    EXPECT_TRUE(plotResource->CachedForPrint()) << "the plot was recorded for print";
    EXPECT_FALSE(state.pictureResource->HasCachedPicture(true));
    EXPECT_FALSE(state.pictureResource->HasCachedBitmap(false));
    EXPECT_FALSE(HighResolutionOutput());

    // On the screen again: made afresh for the screen.
    int renderings = model::testing::PlotRenderings();
    window->InvalidateRect(window->LocalRect());
    window->Update();
    ASSERT_EQ(state.highResolution.size(), drawings + 2);
    EXPECT_FALSE(state.highResolution.back());
    EXPECT_FALSE(state.hadScreenBitmap.back());
    EXPECT_FALSE(state.madeHighPicture.back());
    EXPECT_TRUE(state.pictureResource->HasCachedBitmap(false));
    EXPECT_FALSE(plotResource->CachedForPrint());
    EXPECT_EQ(model::testing::PlotRenderings(), renderings + 1);

    // The printed page: both upright, each in its rectangle, sharp.
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
      panelState = nullptr;
      SetCurrentDisplay(nullptr);
      GTEST_SKIP() << "pdftoppm is not installed";
    }
    Page page;
    std::string prefix = (root / "page").string();
    ASSERT_TRUE(RenderPage(pdf, prefix, page));
    std::string pagePng = (root / "page-png").string();
    std::string command = "pdftoppm -r 300 -png -singlefile '" + pdf + "' '" + pagePng + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Keep(pagePng + ".png", "pictures-printed.png");
    auto at = [](int windowPixel) { return kMargin + windowPixel * kPrintDpi / 96; };
    constexpr std::uint32_t kGreen = 0x00FF00;
    constexpr std::uint32_t kRed = 0xFF0000;
    constexpr std::uint32_t kBlue = 0x0000FF;
    constexpr std::uint32_t kBlack = 0x000000;
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    const toolkit::Rect& p = kPictureRect;
    EXPECT_EQ(page.Pixel(at(p.left + 80), at(p.top + 5)), kBlack) << "the band on top";
    EXPECT_EQ(page.Pixel(at(p.left + 10), at(p.top + 25)), kGreen) << "the square top left";
    EXPECT_EQ(page.Pixel(at(p.left + 40), at(p.top + 90)), kRed);
    EXPECT_EQ(page.Pixel(at(p.left + 120), at(p.top + 90)), kBlue);
    EXPECT_EQ(page.Pixel(at(p.Right()) + 4, at(p.top + 90)), kWhite) << "nothing beyond its rectangle";
    EXPECT_EQ(page.Pixel(at(p.left + 40), at(p.Bottom()) + 4), kWhite);
    // The edge between red and blue is sharp: one device pixel, not a
    // screen pixel stretched.
    int edge = at(p.left + 80);
    int y = at(p.top + 90);
    int mixed = 0;
    for (int x = edge - 12; x < edge + 12; ++x) {
      std::uint32_t colour = page.Pixel(x, y);
      mixed += colour != kRed && colour != kBlue;
    }
    EXPECT_LE(mixed, 2);
    // The plot's line, within the plot's rectangle only, rising to the right.
    const toolkit::Rect& r = kPlotRect;
    auto reddish = [&](int left, int top, int right, int bottom) {
      int count = 0;
      for (int yy = top; yy < bottom; ++yy) {
        for (int xx = left; xx < right; ++xx) {
          std::uint32_t colour = page.Pixel(xx, yy);
          count += (colour >> 16) > 0x90 && ((colour >> 8) & 0xFF) < 0x40 && (colour & 0xFF) < 0x40;
        }
      }
      return count;
    };
    int inside = reddish(at(r.left), at(r.top), at(r.Right()), at(r.Bottom()));
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(reddish(at(p.Right()) + 10, 0, page.width, page.height), inside);
    EXPECT_EQ(reddish(at(r.left), at(r.top), at(r.left + r.width / 2 - 5), at(r.top + r.height / 2 - 5)), 0);
    EXPECT_GT(reddish(at(r.left + r.width / 2), at(r.top), at(r.Right()), at(r.top + r.height / 2)), 300);
    panelState = nullptr;
    SetCurrentDisplay(nullptr);
  });
}

}  // namespace
}  // namespace npoveq::shell
