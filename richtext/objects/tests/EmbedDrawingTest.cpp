// Objects drawn by the default callback on a real device: background,
// frames, labels, bitmaps, polygons, PICT and metafile pictures (a
// metafile that moves its window still lands on the object), image
// placeholders, borders and clipping; and a line of every drawn kind in a
// document with a frame holding an object, saved as a PNG to look at when
// NPOVEQ_EMBED_PNG names a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "EmbedTestSupport.h"
#include "support/PictSamples.h"

namespace npoveq::richtext::objects::testing {
namespace {

// Each test builds an object record, draws it onto the fixture's canvas and reads pixels back to
// check the result. DrawInto locks a record and passes it to DrawEmbedObject; the last test
// instead inserts objects into the document and draws them through Draw and lmDrawAllFrames.
// Colours handed to the engine and pixels read back use opposite byte orders, which is why red
// appears twice below. AnyDark scans a rectangle for ink. Tests that create GDI objects compare
// the fixture's live count at the end.
constexpr uint32_t kWhitePixel = 0xFFFFFF;
constexpr uint32_t kBluePixel = 0x0000FF;  // pixels read as 0x00RRGGBB
constexpr uint32_t kRedColour = 0x0000FF;  // colours are given as 0x00BBGGRR
constexpr uint32_t kRedPixel = 0xFF0000;

// Rectangles are given as top, left, bottom, right, while Pixel takes x then y: r{20, 20, 50, 60}
// in the first test spans x 20..60 and y 20..50.
class EmbedDrawingTest : public EmbedFixture {
 protected:
  // The record stays locked only for the draw, so the caller can dispose of it straight after; the
  // last argument is passed as null.
  void DrawInto(memory_ref embed, const rectangle& r) {
    MemoryLock lock(embed);
    DrawEmbedObject(doc, lock.As<lm_embed_rec>(), r, nullptr);
  }
  // Answers true at the first pixel whose packed value is below 0x404040. The scan runs from top
  // to bottom - 1 and from left to right - 1, so an empty rectangle answers false.
  bool AnyDark(const rectangle& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (Pixel(x, y) < 0x404040) {
          return true;
        }
      }
    }
    return false;
  }
  // Records a 20 by 20 blue fill after moving both the window and the viewport origin to origin,
  // so with 100 the metafile's own coordinates no longer start at 0. The caller holds the returned
  // handle until it gives it to an object.
  HMETAFILE BlueSquare(int origin) {
    HDC recorder = CreateMetaFileW(nullptr);
    SetWindowOrgEx(recorder, origin, origin, nullptr);
    SetViewportOrgEx(recorder, origin, origin, nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT square{0, 0, 20, 20};
    FillRect(recorder, &square, blue);
    DeleteObject(blue);
    return CloseMetaFile(recorder);
  }
  // An 8-row, 16-column one-bit bitmap, whose block is passed on as the data of a bitmap object.
  memory_ref Bitmap() {
    const rectangle bounds{0, 0, 8, 16};
    memory_ref bitmap = lmAllocateNewRef(&memory, 1, 0, 0, 1);
    lmInitBitMap(&doc->device, &bounds, 1, 0, 0, 0, bitmap);  // all bits 0: black
    UnuseMemory(bitmap);
    return bitmap;
  }
};

// The second draw covers x 100..140 and y 100..130, so the pixel at x 99 lies one to the left of
// the object and shows only the border.
TEST_F(EmbedDrawingTest, TheBackgroundTheFrameAndTheBorderOfABox) {
  memory_ref embed = Box(40, 30);
  lmSetEmbedBorders(embed, 0, 0, kRedColour, 1);
  const rectangle r{20, 20, 50, 60};
  DrawInto(embed, r);
  EXPECT_EQ(Pixel(40, 35), kRedPixel);  // inside: the background
  EXPECT_LT(Pixel(20, 35), 0x202020u);  // the frame's left edge
  EXPECT_EQ(Pixel(70, 35), kWhitePixel);
  lmSetEmbedBorders(embed, 0x01010101, 0, 0, 1);  // a border, no background
  DrawInto(embed, rectangle{100, 100, 130, 140});
  EXPECT_LT(Pixel(99, 115), 0x202020u);  // the border just outside
  lmEmbedDispose(embed);
}

TEST_F(EmbedDrawingTest, PlaceholdersDrawTheirLabels) {
  struct Row {
    uint32_t kind;
    bool filled;
  } rows[] = {{LM_EMBED_MAC_PLACEHOLDER, true},
              {LM_EMBED_NUMBER, false},
              {LM_EMBED_META_PLACEHOLDER, false},
              {LM_EMBED_PICT_FRAME, false},
              {99, true}};
  // Each kind gets its own 70-wide column at y 10..40. The column moves right by 75 each time, so
  // no two columns overlap.
  int left = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    // Made with no data. Kind 99 has no name among the kinds, yet it is still drawn, filled like
    // the Mac placeholder.
    memory_ref embed = lmNewEmbedRef(&memory, row.kind, 0, 0, 0, 0, 0, 0);
    {
      MemoryLock lock(embed);
      // With the background at 0, the checked pixels come only from what the kind itself draws.
      lock.As<lm_embed_rec>()->background = 0;
    }
    const rectangle r{10, left, 40, left + 70};
    DrawInto(embed, r);
    EXPECT_EQ(Pixel(left + 3, 12) < 0x202020u, row.filled);  // filled black, or white inside a frame
    EXPECT_LT(Pixel(left, 25), 0x202020u);                   // the left edge either way
    // The label area is inset from the column. It only needs ink for the framed kinds, since a
    // filled kind is black there anyway.
    rectangle label{12, left + 10, 38, left + 60};
    EXPECT_TRUE(row.filled || AnyDark(label));  // framed kinds show their text
    lmEmbedDispose(embed);
    left += 75;
  }
}

// The bitmap is drawn at its own size, 16 wide and 8 tall, across x 10..26, so x 12 is inside it
// and x 30 is past its right edge.
TEST_F(EmbedDrawingTest, BitmapsAndPolygonsFillTheirRectangle) {
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_BITMAP, static_cast<intptr_t>(Bitmap()), 0, 0, 0, 0, 0);
  DrawInto(embed, rectangle{10, 10, 18, 26});
  EXPECT_LT(Pixel(12, 12), 0x202020u);
  EXPECT_EQ(Pixel(30, 12), kWhitePixel);
  lmEmbedDispose(embed);

  const rectangle polygonBounds{0, 0, 10, 10};
  lmOpenPoly(&memory, &polygonBounds, &doc->device);
  const co_ordinate from{5, 0};
  const co_ordinate to{5, 10};
  lmLineDraw(&doc->device, &from, &to, 0, 1);
  memory_ref polygon = lmClosePoly(&doc->device);
  // The record takes its width, 10, from the polygon's bounds. Drawn into a 40-pixel rectangle,
  // the line at row 5 of 10 lands near y 100 + 5 × 4 = 120, inside the checked band 118..122.
  embed = lmNewEmbedRef(&memory, LM_EMBED_POLYGON, static_cast<intptr_t>(polygon), 1, 0, 0, 0, 0);
  EXPECT_EQ(Record(embed).width, 10);
  DrawInto(embed, rectangle{100, 100, 140, 140});       // scaled to four times
  EXPECT_TRUE(AnyDark(rectangle{118, 110, 122, 130}));  // the line across the middle
  EXPECT_EQ(Pixel(135, 105), kWhitePixel);
  lmEmbedDispose(embed);
}

// With origin 100 the recorded fill sits at coordinates that no longer start at 0, yet the blue
// must still appear inside the object's rectangle. The two passes draw 150 pixels apart, so
// neither sees the other's square.
TEST_F(EmbedDrawingTest, AMetafileThatMovesItsWindowStillDrawsAtTheObject) {
  for (int origin : {0, 100}) {
    SCOPED_TRACE(origin);
    lm_metafile_block block{BlueSquare(origin), MM_TEXT, 0, 0, {0, 0, 20, 20}};
    memory_ref embed =
        lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0);
    {
      MemoryLock lock(embed);
      lock.As<lm_embed_rec>()->background = 0;
    }
    const int left = origin ? 200 : 50;
    DrawInto(embed, rectangle{50, left, 70, left + 20});
    EXPECT_EQ(Pixel(left + 5, 55), kBluePixel);
    EXPECT_EQ(Pixel(left + 25, 55), kWhitePixel);
    lmEmbedDispose(embed);
  }
  // The count returns to the fixture's starting value only if disposing each object released its
  // metafile.
  EXPECT_EQ(gdt::LiveGdiObjects(), gdiObjects);
}

TEST_F(EmbedDrawingTest, AClippedObjectStaysInItsRectangle) {
  lm_metafile_block block{BlueSquare(0), MM_TEXT, 0, 0, {0, 0, 20, 20}};
  // LM_EMBED_CLIP goes in the flags argument. The picture's frame is 20 by 20 but the rectangle is
  // 10 by 10, so without clipping the square would reach x and y 60..70 and turn pixel (65, 65)
  // blue.
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0,
                                   LM_EMBED_CLIP, 0, 0, 0);
  {
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->background = 0;
  }
  DrawInto(embed, rectangle{50, 50, 60, 60});  // half the picture's size
  EXPECT_EQ(Pixel(55, 55), kBluePixel);
  EXPECT_EQ(Pixel(65, 65), kWhitePixel);
  lmEmbedDispose(embed);
}

// With no picture loaded, the image kind draws its placeholder. The object takes its 60 by 30 size
// from the image record, and the rectangle is 60 wide and 30 tall to match.
TEST_F(EmbedDrawingTest, AnImageWithoutPictureShowsItsLabelOrImage) {
  lm_image_rec image{};
  image.width = 60;
  image.height = 30;
  memory_ref record = lmNewImageRecord(ref, &image, nullptr, -1);
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(record), 0, 0, 0, 0, 0);
  EXPECT_EQ(Record(embed).width, 60);
  DrawInto(embed, rectangle{10, 10, 40, 70});
  EXPECT_TRUE(AnyDark(rectangle{14, 14, 36, 66}));  // "image"
  lmEmbedDispose(embed);
}

// A line of every drawn kind, some with borders and backgrounds, and a
// frame holding an object, drawn through the display loop.
TEST_F(EmbedDrawingTest, ALineOfEveryKindAndAFrame) {
  {
    // A face with real glyphs, so the labels can be read.
    MemoryLock fonts(doc->font_list);
    *fonts.As<font_info>() = richtext::testing::CountedFont(u"Arial");
    // The point size is 9 in the upper 16 bits; lmStyleInitProc is then called with the style and
    // the new face.
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->point_size = 9 << 16;
    lmStyleInitProc(doc, styles.As<style_info>(), fonts.As<font_info>());
  }
  Type(u"Objects: ");
  std::vector<memory_ref> objects;
  // Sets the border and background, inserts the object at -1 and types a space after it. The
  // reference is kept so later loops can index it.
  auto insert = [&](memory_ref embed, uint32_t border, uint32_t background) {
    lmSetEmbedBorders(embed, border, 0, background, 1);
    lmInsertEmbedRef(ref, embed, -1, 0, nullptr, 0, 0);
    Type(u" ");
    objects.push_back(embed);
  };
  // Top, left, bottom, right: 30 wide and 24 tall.
  const rectangle box{0, 0, 24, 30};
  insert(lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 2, 0, -(4 << 16), 0, 0), 0,
         0xC0FFC0);
  insert(lmNewEmbedRef(&memory, LM_EMBED_OVAL_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0),
         0x01010101, kRedColour);
  insert(lmNewEmbedRef(&memory, LM_EMBED_ROUNDED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0),
         0x01010101, 0xFFFFFF);
  const rectangle slot{0, 0, 24, 40};
  // The placeholder kinds plus the unnamed kind 99, each given the slot's 40 by 24 size and one
  // unit of extra on each side. The number kind carries 7 as its data.
  for (uint32_t kind : {uint32_t{LM_EMBED_MAC_PLACEHOLDER}, uint32_t{LM_EMBED_NUMBER},
                        uint32_t{LM_EMBED_META_PLACEHOLDER}, uint32_t{LM_EMBED_PICT_FRAME}, uint32_t{99}}) {
    memory_ref embed = lmNewEmbedRef(&memory, kind, kind == LM_EMBED_NUMBER ? 7 : 0, 0, 0, 0, 0, 0);
    // The lock ends with each iteration, so no record is still locked when the next loop inserts
    // it.
    MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    record->width = slot.right;
    record->height = slot.bottom;
    record->left_extra = record->right_extra = 1;
    objects.push_back(embed);
  }
  // Index 3 skips the box, oval and rounded box that insert has already placed.
  for (size_t i = 3; i < objects.size(); ++i) {
    lmInsertEmbedRef(ref, objects[i], -1, 0, nullptr, 0, 0);
    Type(u" ");
  }
  insert(lmNewEmbedRef(&memory, LM_EMBED_BITMAP, static_cast<intptr_t>(Bitmap()), 0, 0, 0, 0, 0), 0x01010101,
         0);
  // Three lines join (0,12), (24,0) and (24,24), closing a triangle inside the 24 by 24 bounds.
  const rectangle triangle{0, 0, 24, 24};
  lmOpenPoly(&memory, &triangle, &doc->device);
  for (const auto& [a, b] : std::vector<std::pair<co_ordinate, co_ordinate>>{
           {{0, 12}, {24, 0}}, {{24, 0}, {24, 24}}, {{24, 24}, {0, 12}}}) {
    lmLineDraw(&doc->device, &a, &b, 0, 1);
  }
  insert(lmNewEmbedRef(&memory, LM_EMBED_POLYGON, static_cast<intptr_t>(lmClosePoly(&doc->device)), 1, 0, 0,
                       0, 0),
         0, 0);
  const std::vector<uint8_t> pict = windows::testing::SampleVersion2();
  memory_ref pictData = Bytes2Memory(&memory, pict.data(), 1, static_cast<int32_t>(pict.size()));
  memory_ref pictEmbed =
      lmNewEmbedRef(&memory, LM_EMBED_PICT, static_cast<intptr_t>(pictData), 0, 0, 0, 0, 0);
  {
    MemoryLock lock(pictEmbed);  // shown at a third of its size
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    // The sample PICT reads as 200 by 140. A third of that, 67 by 47, is given to both the picture
    // frame and the record's size.
    lm_picture_desc desc = PictureDesc(*record);
    desc.frame = rectangle{0, 0, 47, 67};
    SetPictureDesc(record, desc);
    record->width = 67;
    record->height = 47;
    record->descent = 4;
  }
  insert(pictEmbed, 0x01010101, 0);
  // Like BlueSquare, but only the window origin moves, to 50. The frame is 24 by 24 and the
  // background light grey.
  lm_metafile_block block{[] {
                            HDC recorder = CreateMetaFileW(nullptr);
                            SetWindowOrgEx(recorder, 50, 50, nullptr);
                            HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
                            RECT square{0, 0, 20, 20};
                            FillRect(recorder, &square, blue);
                            DeleteObject(blue);
                            return CloseMetaFile(recorder);
                          }(),
                          MM_TEXT,
                          0,
                          0,
                          {0, 0, 24, 24}};
  insert(lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0), 0,
         0xE0E0E0);
  lm_image_rec image{};
  image.width = 70;
  image.height = 30;
  memory_ref imageRecord = lmNewImageRecord(ref, &image, nullptr, -1);
  insert(lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(imageRecord), 0, 0, 0, 0, 0), 0, 0);

  // A frame holding a box with a background, bordered.
  frame_rec frame{};
  // The frame holds a 40 by 40 box with an orange background. Its bounds span x 300..380 and y
  // 120..180, and its content equals its bounds.
  frame.kind = 0;
  const rectangle framed{0, 0, 40, 40};
  frame.embed = lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&framed), 3, 0, 0, 0, 0);
  lmSetEmbedBorders(frame.embed, 0, 0, 0x40C0FF, 1);
  frame.flags = 4u << 16;
  frame.border = 0x01010101;
  frame.color = 0xFFFFFF;
  frame.bounds = rectangle{120, 300, 180, 380};
  frame.content = frame.bounds;
  lmInsertFrame(ref, &frame, nullptr, 0);
  lmSetFrame(ref, 1, &frame, 0);

  // The canvas is cleared to white before the display loop runs, so every dark or coloured pixel
  // afterwards comes from this draw. Frames are drawn after the text.
  RECT all{0, 0, kWidth, kHeight};
  FillRect(canvas->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Draw();
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  if (const char* png = std::getenv("NPOVEQ_EMBED_PNG")) {
    EXPECT_TRUE(gdt::SavePng(canvas->dc, png));
  }
  // Every object shows in its place: its rectangle holds some ink.
  for (int32_t n = 1; n <= lmNumEmbeds(ref, nullptr); ++n) {
    SCOPED_TRACE(n);
    rectangle bounds{};
    // lmGetEmbedBounds gives the nth object's rectangle; a negative answer fails and ends the
    // test.
    ASSERT_GE(lmGetEmbedBounds(ref, n, nullptr, &bounds, nullptr, nullptr), 0);
    // Growing the rectangle by one pixel on each side takes in a border drawn just outside the
    // object.
    lmInsetRect(&bounds, -1, -1);
    // An object with only a light background and no dark ink passes through the centre-pixel test.
    EXPECT_TRUE(AnyDark(bounds) ||
                Pixel((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2) != kWhitePixel);
  }
  EXPECT_EQ(Pixel(340, 150), 0xFFC040u);  // the framed box's background, 0x40C0FF given as BGR
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
