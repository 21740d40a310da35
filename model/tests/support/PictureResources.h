// A fixture for tests of picture and plot resources and the graphic
// object: a fresh Win32 layer and toolkit with the picture formats, the
// plug-in's resource file open (the fonts, colours and pens plots draw
// with), a window whose canvas is the current display, the screen at 96
// dots per inch, and a writable test document with its resource manager.
// Its writers make the small pictures, metafiles and plots the tests store:
// each with its own colours in known places, so a drawing shows where each
// part went.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PictureTestFixture.h"
#include "base/HighResolutionOutput.h"
#include "model/MExam.h"
#include "model/MResourceManager.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "toolkit/Display.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::model::testing {

inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0xFF0000;
inline constexpr std::uint32_t kBlue = 0x0000FF;
inline constexpr std::uint32_t kGreen = 0x00FF00;

/// Pixels of exactly that colour in the rectangle of dc.
inline int CountColour(HDC dc, std::uint32_t colour, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) count += win32::testing::PixelAt(dc, x, y) == colour;
  }
  return count;
}

/// An 8-bit picture: red on its left half, blue on its right half, with a
/// black top row, so a drawing shows both its orientation and its sides.
inline std::unique_ptr<toolkit::Image> HalvesPicture(int width, int height) {
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(width, height, 8);
  image->ColourTable() = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->Row(y)[x] = y == 0 ? 2 : x < width / 2 ? 0 : 1;
  }
  return image;
}

/// An enhanced metafile recorded on the screen, width by height pixels:
/// a green rectangle over its top-left quarter, the rest left white.
inline HENHMETAFILE QuarterMetafile(int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC recording = CreateEnhMetaFileW(screen, nullptr, nullptr, nullptr);
  ReleaseDC(nullptr, screen);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT quarter{0, 0, width / 2, height / 2};
  FillRect(recording, &quarter, green);
  // A white point in the far corner gives the recording its whole extent.
  SetPixel(recording, width - 1, height - 1, RGB(255, 255, 255));
  DeleteObject(green);
  return CloseEnhMetaFile(recording);
}

/// An old-style metafile whose window is width by height units: a green
/// rectangle over its top-left quarter.
inline HMETAFILE QuarterOldMetafile(int width, int height) {
  HDC recording = CreateMetaFileW(nullptr);
  SetMapMode(recording, MM_ANISOTROPIC);
  SetWindowOrgEx(recording, 0, 0, nullptr);
  SetWindowExtEx(recording, width, height, nullptr);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(recording, green);
  SelectObject(recording, GetStockObject(NULL_PEN));
  Rectangle(recording, 0, 0, width / 2 + 1, height / 2 + 1);
  SelectObject(recording, old);
  DeleteObject(green);
  return CloseMetaFile(recording);
}

/// The bytes of an enhanced metafile from elsewhere: a header and the end
/// record, without the comment that carries our own recordings. The layer
/// keeps such bytes but cannot play them.
inline std::vector<std::uint8_t> ForeignMetafileBytes() {
  std::vector<std::uint8_t> bytes;
  auto put32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const std::uint32_t total = 108 + 20;
  put32(1);                                                         // EMR_HEADER
  put32(108);                                                       // its size
  for (std::uint32_t value : {0u, 0u, 99u, 49u}) put32(value);      // bounds
  for (std::uint32_t value : {0u, 0u, 2645u, 1322u}) put32(value);  // frame, 0.01 mm
  put32(0x464D4520);                                                // " EMF"
  put32(0x10000);
  put32(total);
  put32(2);  // records
  put32(1);  // handles, reserved
  put32(0);  // no description
  put32(0);
  put32(0);                 // palette entries
  put32(1024), put32(768);  // device pixels
  put32(320), put32(240);   // device millimetres
  put32(0), put32(0), put32(0);
  put32(320000), put32(240000);
  put32(14);  // EMR_EOF
  put32(20);
  put32(0);
  put32(16);
  put32(20);
  return bytes;
}

/// A cartesian plot laid out at width by height with y = x drawn in red.
inline std::unique_ptr<plot::Plot> RedLinePlot(int width, int height) {
  auto frame = std::make_unique<plot::CartesianFrame>();
  frame->Layout({0, 0, width, height});
  auto plot = std::make_unique<plot::Plot>();
  plot->SetGraphList(std::make_unique<plot::GraphList>());
  plot->GetGraphList()->SetFrame(frame.get());
  plot->SetFrame(std::move(frame));
  auto graph = std::make_unique<plot::FunctionGraph>();
  graph->SetDisplayText(shell::UnicodeString("x"));
  graph->SetShown(1);
  graph->SetColour(3);
  graph->SetFrame(plot->GetFrame());
  EXPECT_TRUE(graph->Refresh());
  std::unique_ptr<plot::PlotItem> item = std::move(graph);
  EXPECT_TRUE(plot->GetGraphList()->Add(item));
  return plot;
}

/// An exam that packs its document's data with a method of the test's
/// choice (an exam's own is 0, stored).
class PackingExam : public MExam {
 public:
  int GetPackMethod() override { return method; }
  int method = 1;
};

class PictureResourceFixture : public PictureTestFixture {
 protected:
  static constexpr int kWindowWidth = 640;
  static constexpr int kWindowHeight = 400;

  void SetUp() override {
    PictureTestFixture::SetUp();
    ASSERT_TRUE(toolkit::OpenResourceLibrary("PluginLib", MODEL_RESOURCE_FILE))
        << toolkit::LastResourceError();
    std::string windows = "toolkit-resources 1\nmodule PictureTest\n  window W rect=0,0," +
                          std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight) +
                          " text=\"Pictures\"\n    widget Canvas parent=W rect=0,0," +
                          std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight) + "\n";
    ASSERT_TRUE(toolkit::OpenResourceLibrary("PictureTestLib", WriteFile("picture-windows.dat", windows)))
        << toolkit::LastResourceError();
    window = toolkit::LoadWindow("PictureTest", "W");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Realize());
    canvas = window->Find("Canvas");
    window->Update();
    display = std::make_unique<toolkit::Display>(canvas);
    shell::SetCurrentDisplay(display.get());
    savedResolution = shell::ScreenResolution();
    shell::SetScreenResolution({96, 96});
    document = std::make_unique<TestDocument>(file, /*writable=*/true);
    ASSERT_TRUE(document->opened);
    auto* made = new PackingExam();
    packingExam = made;
    exam = CArxCountedRef<MProblemSet>(made);
    document->document->AddObject(made);
    manager = exam->GetResourceManager();
    ASSERT_TRUE(manager.IsSet());
  }

  void TearDown() override {
    manager.Release();
    exam.Release();
    document.reset();
    shell::SetCurrentDisplay(nullptr);
    shell::SetScreenResolution(savedResolution);
    shell::SetHighResolutionOutput(false);
    display.reset();
    PictureTestFixture::TearDown();
  }

  /// A device context of the window, painted white.
  HDC WindowDC() {
    HDC dc = display->DC();
    RECT all{0, 0, kWindowWidth, kWindowHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return dc;
  }
  std::uint32_t Pixel(int x, int y) { return win32::testing::PixelAt(display->DC(), x, y); }
  TypedEnvironment environment;
  store::testing::MemoryFile file;
  std::unique_ptr<TestDocument> document;
  CArxCountedRef<MProblemSet> exam;
  /// The exam, packing with RDC1 until a test says otherwise.
  PackingExam* packingExam = nullptr;
  CArxCountedRef<MResourceManager> manager;
  toolkit::Window* window = nullptr;
  toolkit::Widget* canvas = nullptr;
  std::unique_ptr<toolkit::Display> display;
  shell::ScreenDotsPerInch savedResolution;
};

}  // namespace npoveq::model::testing
