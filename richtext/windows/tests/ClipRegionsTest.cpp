// The page and exclusion regions of a document's clip and the test whether
// the clip must be rebuilt.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class ClipRegionsTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    region = CreateRectRgn(0, 0, 0, 0);
  }
  void TearDown() override {
    DeleteObject(region);
    for (memory_ref shape : shapes) {
      DisposeMemory(shape);
    }
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }

 public:
  // A shape of one rectangle: bounds and the rectangle itself.
  memory_ref Shape(rectangle r) {
    rectangle rects[] = {r, r};
    memory_ref shape = Bytes2Memory(&memory, rects, sizeof(rectangle), 2);
    shapes.push_back(shape);
    return shape;
  }
  RECT Box() {
    RECT box{};
    GetRgnBox(region, &box);
    return box;
  }

 protected:
  HRGN region = nullptr;
  std::vector<memory_ref> shapes;
};

TEST_F(ClipRegionsTest, ScaleRectScalesAWindowsRectangle) {
  scale_rec half{{0, 0}, (1 << 16) | 2};
  RECT rect{10, 20, 30, 40};
  ScaleRect(&half, &rect);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 15);
  EXPECT_EQ(rect.bottom, 20);
  scale_rec none{{0, 0}, 0};
  ScaleRect(&none, &rect);
  EXPECT_EQ(rect.right, 15);
}

TEST_F(ClipRegionsTest, PageRegionSitsAtTheOriginLessTheScroll) {
  lorim_rec* doc = Doc();
  doc->page_area = Shape({0, 0, 100, 200});
  doc->device.origin = {10, 20};
  doc->scroll = {30, 5};
  scale_rec none{};
  lmBuildPageRegion(doc, &none, region);
  RECT box = Box();
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.top, -20);
  EXPECT_EQ(box.right, 215);
  EXPECT_EQ(box.bottom, 80);
}

namespace {
void TenPixelMargins(lorim_rec*, int32_t page, rectangle* margins) {
  if (page == 2) {
    *margins = rectangle{10, 10, 10, 10};
  }
}
}  // namespace

TEST_F(ClipRegionsTest, RepeatedPagesMakeOneRegionOfTheVisiblePages) {
  lorim_rec* doc = Doc();
  doc->page_area = Shape({0, 0, 100, 200});
  doc->vis_area = Shape({0, 0, 230, 300});
  doc->info.attributes = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  doc->info.page_values[0] = 20;  // pages at 0, 120, 240 ...
  doc->scroll = {130, 0};         // the window shows 130..360
  scale_rec none{};
  lmBuildPageRegion(doc, &none, region);
  // Page 2 from -10, page 3 from 110, page 4 from 230: below the window.
  EXPECT_TRUE(PtInRegion(region, 50, 0));
  EXPECT_FALSE(PtInRegion(region, 50, 100));  // the gap between pages
  EXPECT_TRUE(PtInRegion(region, 50, 150));
  EXPECT_EQ(Box().bottom, 210);
  // The page-modify hook's margins cut into a page.
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(TenPixelMargins);
  lmBuildPageRegion(doc, &none, region);
  EXPECT_FALSE(PtInRegion(region, 5, 50));  // page 2 (1-based) inside its margin
  EXPECT_TRUE(PtInRegion(region, 5, 150));  // page 3 keeps its edge
}

TEST_F(ClipRegionsTest, ExclusionRegionOnlyWhenItMeetsTheVisibleArea) {
  lorim_rec* doc = Doc();
  doc->vis_area = Shape({0, 0, 100, 100});
  doc->exclude_area = Shape({20, 30, 40, 50});
  scale_rec none{};
  EXPECT_EQ(lmBuildExclusionRegion(doc, &none, region), 1);
  RECT box = Box();
  EXPECT_EQ(box.left, 30);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 40);
  // Scrolled out of sight: the region is emptied.
  doc->scroll = {500, 0};
  EXPECT_EQ(lmBuildExclusionRegion(doc, &none, region), 0);
  EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
  // The visible bounds are compared in document units: at double scale the
  // visible 0..100 covers document 0..50 only.
  doc->scroll = {0, 0};
  doc->exclude_area = Shape({60, 60, 80, 80});
  scale_rec twice{{0, 0}, (2 << 16) | 1};
  EXPECT_EQ(lmBuildExclusionRegion(doc, &twice, region), 0);
  doc->exclude_area = Shape({40, 40, 80, 80});
  EXPECT_EQ(lmBuildExclusionRegion(doc, &twice, region), 1);
}

TEST_F(ClipRegionsTest, VisRegionChangedTracksWhatTheClipIsBuiltFrom) {
  lorim_rec* doc = Doc();
  doc->vis_area = Shape({0, 0, 100, 100});
  doc->page_area = Shape({0, 0, 300, 200});
  doc->device.clip_changed = -1;
  EXPECT_EQ(lmVisRegionChanged(doc, 0), 1);
  EXPECT_EQ(doc->device.clip_changed, -1);  // without update nothing is kept
  EXPECT_EQ(lmVisRegionChanged(doc, 1), 1);
  EXPECT_EQ(doc->device.clip_changed, 0);
  EXPECT_EQ(lmVisRegionChanged(doc, 0), 0);

  struct Case {
    const char* what;
    void (*change)(lorim_rec*, ClipRegionsTest*);
  };
  const Case cases[] = {
      {"changed word", [](lorim_rec* d, ClipRegionsTest*) { d->device.clip_changed = 1; }},
      {"origin", [](lorim_rec* d, ClipRegionsTest*) { d->device.origin.h = 3; }},
      {"scroll", [](lorim_rec* d, ClipRegionsTest*) { d->scroll.v = 7; }},
      {"ratio", [](lorim_rec* d, ClipRegionsTest*) { d->device.scale.ratio = (2 << 16) | 1; }},
      {"page",
       [](lorim_rec* d, ClipRegionsTest* t) {
         d->page_area = t->Shape({0, 0, 400, 200});
       }},
      {"visible",
       [](lorim_rec* d, ClipRegionsTest* t) {
         d->vis_area = t->Shape({0, 0, 50, 100});
       }},
  };
  for (const Case& c : cases) {
    c.change(doc, this);
    EXPECT_EQ(lmVisRegionChanged(doc, 1), 1) << c.what;
    EXPECT_EQ(lmVisRegionChanged(doc, 0), 0) << c.what;
  }
  // Not paginated: the page bounds do not count.
  doc->info.attributes |= LM_DOCINFO_NOT_PAGINATED;
  doc->page_area = Shape({0, 0, 10, 10});
  EXPECT_EQ(lmVisRegionChanged(doc, 0), 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
