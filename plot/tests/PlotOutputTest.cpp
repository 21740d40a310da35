// What a plot leaves behind, byte for byte: the enhanced metafile that a
// plot picture records (stored in tests, so its records must never change)
// and the pixels it paints in a window. The digests were taken from a known
// good drawing; a change of either is a change of what users see or keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GraphFixture.h"
#include "plot/FunctionGraph.h"
#include "plot/PointGraph.h"
#include "plot/SegmentGraph.h"
#include "toolkit/Display.h"
#include "win32/WinGdi.h"

namespace npoveq::plot {
namespace {

std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

class PlotOutputTest : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    // Curves sampled a pixel apart and finely, a jump across an asymptote,
    // a dashed curve and a shaded inequality with its boundary.
    struct Spec {
      const char16_t* display;
      std::int16_t relation;
      std::int16_t mode;
      std::int16_t colour;
      std::int16_t dash;
    };
    const Spec kSpecs[] = {
        {u"(x^2)/4-3", 1, 0, 3, 0}, {u"3*sin(x)", 1, 0, 4, 0}, {u"1/x", 1, 2, 3, 0},
        {u"sqrt(x+5)", 1, 2, 5, 0}, {u"abs(x)-2", 1, 0, 3, 4}, {u"x/2-4", 2, 0, 6, 0},
    };
    for (const Spec& spec : kSpecs) {
      auto graph = Shown(spec.display, spec.relation);
      graph->SetSamplingMode(spec.mode);
      graph->SetColour(spec.colour);
      graph->SetDashCode(spec.dash);
      graphs.push_back(std::move(graph));
    }
  }

  void DrawAll() {
    frame.Draw();
    for (auto& graph : graphs) graph->Draw();
  }

  std::vector<std::uint8_t> Recorded() {
    toolkit::Display display(canvas);
    HENHMETAFILE metafile = display.RecordEnhMetaFile(kBounds, [&] { DrawAll(); });
    EXPECT_NE(metafile, nullptr);
    if (metafile == nullptr) return {};
    std::vector<std::uint8_t> bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    EXPECT_EQ(GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), bytes.data()), bytes.size());
    DeleteEnhMetaFile(metafile);
    return bytes;
  }

  std::uint64_t WindowDigest() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint32_t rgb = Pixel(x, y);
        for (int shift : {16, 8, 0}) pixels.push_back(static_cast<std::uint8_t>(rgb >> shift));
      }
    }
    return Fnv1a(pixels.data(), pixels.size());
  }

  std::vector<std::unique_ptr<FunctionGraph>> graphs;
};

TEST_F(PlotOutputTest, RecordedPictureKeepsItsBytes) {
  std::vector<std::uint8_t> bytes = Recorded();
  EXPECT_EQ(bytes.size(), 114288u);
  EXPECT_EQ(Fnv1a(bytes.data(), bytes.size()), 18056408229408753207u);
  // Recording paints nothing in the window.
  EXPECT_EQ(CountColour(kBlack, {0, 0, kWidth, kHeight}), 0);
}

TEST_F(PlotOutputTest, WindowKeepsItsPixels) {
  DrawAll();
  Snapshot("plot-output");
  EXPECT_EQ(WindowDigest(), 11663117684584528911u);
}

}  // namespace
}  // namespace npoveq::plot
