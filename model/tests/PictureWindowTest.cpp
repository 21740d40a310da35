// The OO and PCX fixtures drawn in a toolkit window, read from files as a
// test's pictures are: both show upright and whole. With MODEL_SNAPSHOT_DIR
// set, the window is also saved there as picture-formats.png to look at.
#include "PictureTestFixture.h"
#include "PictureWriters.h"

#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"

#include <cstdlib>
#include <filesystem>

namespace npoveq::model {
namespace {

using namespace testwriters;

const char* const kWindowFile = R"(toolkit-resources 1
module M
  window W rect=0,0,250,110 text="Pictures"
    panel P parent=W rect=0,0,250,110
      widget Canvas parent=P rect=0,0,250,110
)";

constexpr int kScale = 4;
constexpr toolkit::Point kOOAt{10, 30};
constexpr toolkit::Point kPcxAt{140, 30};

const toolkit::Image* ooImage = nullptr;
const toolkit::Image* pcxImage = nullptr;

// Each picture at four times its size, so a look shows its pixels.
void DrawScaled(const toolkit::Image& image, toolkit::Point at) {
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      if (image.GetBit(x, y)) {
        toolkit::FillRectangle({at.x + x * kScale, at.y + y * kScale, kScale, kScale});
      }
    }
  }
}

std::intptr_t CanvasProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event != toolkit::kEventDraw) {
    return widget->DefaultProc(event, data);
  }
  toolkit::SetBackColour(toolkit::NamedColour(2));
  toolkit::EraseRectangle(widget->LocalRect());
  toolkit::SetForeColour(toolkit::NamedColour(3));
  // Once at their own size above, then scaled.
  toolkit::DrawImage(*ooImage, kOOAt.x, 4);
  toolkit::DrawImage(*pcxImage, kPcxAt.x, 4);
  DrawScaled(*ooImage, kOOAt);
  DrawScaled(*pcxImage, kPcxAt);
  return 1;
}

class PictureWindowTest : public PictureTestFixture {};

TEST_F(PictureWindowTest, BothFixturesShowUprightAndWholeInAWindow) {
  auto oo = toolkit::ReadImageFile(Save("fixture.oo", WriteOO(OOArt())));
  auto pcx = toolkit::ReadImageFile(Save("fixture.pcx", WritePcx(PcxArt())));
  ASSERT_TRUE(oo && pcx) << toolkit::LastImageError();
  ooImage = oo.get();
  pcxImage = pcx.get();
  ASSERT_TRUE(OpenText(kWindowFile)) << toolkit::LastResourceError();
  toolkit::Window* window = toolkit::LoadWindow("M", "W");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->Realize());
  window->Find("Canvas")->SetProc(CanvasProc);
  window->InvalidateRect(window->LocalRect());
  std::string png = root + "/picture-formats.png";
  ASSERT_TRUE(toolkit::testing::SnapshotWindow(window, png));

  auto pixel = [&](toolkit::Point at, int x, int y) {
    return toolkit::testing::WindowPixel(window, at.x + x * kScale, at.y + y * kScale);
  };
  struct Case {
    const char* name;
    toolkit::Point at;
    const Art& art;
  };
  const Case cases[] = {{"OO", kOOAt, OOArt()}, {"PCX", kPcxAt, PcxArt()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int y = 0; y < static_cast<int>(c.art.size()); ++y) {
      for (int x = 0; x < static_cast<int>(c.art[y].size()); ++x) {
        std::uint32_t want = c.art[y][x] == '#' ? 0x000000u : 0xFFFFFFu;
        ASSERT_EQ(pixel(c.at, x, y), want) << "at " << x << "," << y;
      }
    }
  }
  // The unscaled copies agree at the corners that tell upright from turned:
  // the lone pixel near the bottom right, the letters' tops on the left.
  EXPECT_EQ(toolkit::testing::WindowPixel(window, kOOAt.x + 22, 4 + 16), 0x000000u);
  EXPECT_EQ(toolkit::testing::WindowPixel(window, kOOAt.x + 1, 4 + 16), 0xFFFFFFu);
  EXPECT_EQ(toolkit::testing::WindowPixel(window, kOOAt.x + 2, 4 + 2), 0x000000u);
  EXPECT_EQ(toolkit::testing::WindowPixel(window, kPcxAt.x + 19, 4 + 15), 0x000000u);
  EXPECT_EQ(toolkit::testing::WindowPixel(window, kPcxAt.x + 3, 4 + 2), 0x000000u);
  if (const char* keep = std::getenv("MODEL_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/picture-formats.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  toolkit::DeleteWindow(window);
}

}  // namespace
}  // namespace npoveq::model
