// The graphic object: binding names to pictures and plots, storing plots,
// pictures and imported metafiles, sizes and display names, and drawing at
// screen resolution and for the device (pictures with the AND operation,
// plots and metafiles scaled, the crossed rectangle for what cannot be
// drawn, nothing for a rectangle without width or height).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/GraphicObject.h"
#include "model/testing/ResourceTesting.h"
#include "plot/PlotStream.h"
#include "support/PictureResources.h"
#include "toolkit/Drawing.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::CountColour;
using testing::HalvesPicture;
using GraphicRef = CArxCountedRef<MGraphicResource>;
using PlotRef = CArxCountedRef<MFunctionPlotResource>;

// Converts to the system's narrow text so that names can be compared as std::string.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// The calls a drawing made on a recording DC, each with the device points
// it drew between.
std::vector<std::pair<std::string, std::vector<int32_t>>> Lines(HDC dc) {
  // Each recorded call becomes its name plus its device points flattened to x, y pairs, so a whole
  // drawing can be compared with one expectation.
  std::vector<std::pair<std::string, std::vector<int32_t>>> lines;
  for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(dc)) {
    std::vector<int32_t> points;
    for (POINT p : call.devicePoints) points.insert(points.end(), {p.x, p.y});
    lines.emplace_back(call.name, points);
  }
  return lines;
}

// The extents of what was drawn.
struct InkBox {
  // The edges start inverted, so the first Add sets all four; a box nothing is added to keeps
  // these extremes.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
};

// The outline and both diagonals of (10, 20) - (110, 70), in their order.
const std::vector<std::pair<std::string, std::vector<int32_t>>> kCrossedBox = {
    {"LineTo", {10, 20, 110, 20}}, {"LineTo", {110, 20, 110, 70}}, {"LineTo", {110, 70, 10, 70}},
    {"LineTo", {10, 70, 10, 20}},  {"LineTo", {10, 20, 110, 70}},  {"LineTo", {10, 70, 110, 20}},
};

class GraphicObjectTest : public testing::PictureResourceFixture {
 protected:
  GraphicRef Picture(const char* name, const char* kind = kGraphicKind) {
    GraphicRef picture = manager->NewGraphic(UnicodeString(kind));
    // Calls the MResource version of SetName, which sets the resource name objects bind by, such
    // as "GR:pic".
    picture->MResource::SetName(MResourceName(name));
    return picture;
  }
  PlotRef StoredPlot(int width = 300, int height = 150) {
    // An object with a manager and an empty name makes a new plot resource when storing; the
    // helper keeps that resource and lets the object go.
    GraphicObject object(manager, MResourceName());
    std::unique_ptr<plot::Plot> drawn = testing::RedLinePlot(width, height);
    EXPECT_TRUE(object.StorePlot(*drawn));
    return PlotRef(MFunctionPlotResource::From(object.Resource().Get()));
  }
  // The calls that drawing the object into (10, 20, 100, 50) makes on a
  // recording memory context.
  std::vector<std::pair<std::string, std::vector<int32_t>>> DrawnLines(GraphicObject& object,
                                                                       int16_t width = 100,
                                                                       int16_t height = 50) {
    // The canvas is 200 by 100, so the default rectangle from (10, 20), 100 by 50, and its crossed
    // box fit inside.
    win32::testing::MemoryCanvas canvas(200, 100);
    // Recording starts before drawing and stops only after the calls have been read.
    EXPECT_TRUE(win32::testing::StartRecording(canvas.dc));
    object.Draw(canvas.dc, 10, 20, width, height);
    auto lines = Lines(canvas.dc);
    win32::testing::StopRecording(canvas.dc);
    return lines;
  }
  // A printer context whose logical units are screen pixels, as the
  // plug-in window's scaled drawing sets it: 300 dots per inch.
  static HDC PrinterContext() {
    HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
    // With MM_ANISOTROPIC, 96 logical units map to 300 device units on each axis, so a drawing
    // given in screen pixels lands at 300 dots per inch: x 20 becomes device 62 (20 × 300 / 96 =
    // 62.5).
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 96, 96, nullptr);
    SetViewportExtEx(printer, 300, 300, nullptr);
    return printer;
  }
};

// ---- Binding.

TEST_F(GraphicObjectTest, NamesBindToPicturesAndPlotsOfTheirOwnFamilyOnly) {
  GraphicRef picture = Picture("GR:pic");
  PlotRef plot = StoredPlot();
  struct Row {
    std::string name;
    bool hasManager;
    MResource* bound;
  };
  // Each row gives a name, whether the object has a manager, and the resource expected to be
  // bound, or null.
  const Row rows[] = {
      {"GR:pic", true, picture.Get()}, {Text(plot->GetName()), true, plot.Get()},
      {"gR:pic", true, nullptr},  // a lower-case "g" is looked for among the plots
      {"GR:missing", true, nullptr},   {"", true, nullptr},
      {"GR:pic", false, nullptr},      {"G" + Text(plot->GetName()), true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A default CArxCountedRef stands for having no manager.
    GraphicObject object(row.hasManager ? manager : CArxCountedRef<MResourceManager>(),
                         MResourceName(row.name.c_str()));
    EXPECT_EQ(object.Resource().Get(), row.bound);
    // IsNullResourceRef agrees with whether anything was bound, and the name is kept as given even
    // when nothing is.
    EXPECT_EQ(GraphicObject::IsNullResourceRef(object.Resource()), row.bound == nullptr);
    EXPECT_EQ(Text(object.GetResourceName()), row.name);
    if (row.bound) continue;
    // An unbound object reports -1 for both sizes, the display name "Null Resource", no plot and
    // no kind, and it draws the crossed box.
    int32_t width = 0;
    int32_t height = 0;
    object.GetSize(width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    object.GetPrintSize(width, height, true);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(Text(object.GetName()), "Null Resource");
    EXPECT_EQ(object.LoadPlot(), nullptr);
    EXPECT_FALSE(object.HasType(kGraphicKind));
    EXPECT_EQ(DrawnLines(object), kCrossedBox);
  }
}

TEST_F(GraphicObjectTest, TheFirstPictureWhoseDisplayTextMatchesIsBound) {
  // Two pictures share the display name and differ only in their file names.
  GraphicRef sunset = Picture("GR:a");
  sunset->SetName(UnicodeString("Miscellaneous"));
  sunset->SetFileName(UnicodeString("sunset.png"));
  GraphicRef trees = Picture("GR:b");
  trees->SetName(UnicodeString("Miscellaneous"));
  trees->SetFileName(UnicodeString("Trees.GIF"));
  GraphicObject object(CArxCountedRef<MResourceManager>{}, MResourceName{});
  // Matching is on display name, a colon and file name, ignoring case: "miscellaneous:trees.gif"
  // finds "Trees.GIF". The first match is bound and gives its resource name.
  EXPECT_TRUE(object.InitFromFirstResource(UnicodeString("miscellaneous:trees.gif"), manager));
  EXPECT_EQ(object.Resource().Get(), trees.Get());
  EXPECT_EQ(Text(object.GetResourceName()), "GR:b");
  // A failed lookup clears the binding; a file name without its extension does not match.
  EXPECT_FALSE(object.InitFromFirstResource(UnicodeString("Miscellaneous:trees"), manager));
  EXPECT_TRUE(object.Resource().IsNull());
  // Without a manager nothing can be found.
  EXPECT_FALSE(object.InitFromFirstResource(UnicodeString("Miscellaneous:sunset.png"),
                                            CArxCountedRef<MResourceManager>()));
}

TEST_F(GraphicObjectTest, DisplayNamesShowEachColonAsAnUnderscore) {
  GraphicRef picture = Picture("GR:pic");
  // Every colon of the file name becomes an underscore in the display name, the drive's included.
  picture->SetFileName(UnicodeString("C:\\pictures\\a:b.png"));
  EXPECT_EQ(Text(GraphicObject(manager, MResourceName("GR:pic")).GetName()), "C_\\pictures\\a_b.png");
  PlotRef plot = StoredPlot();
  // A plot's name has colons too (its "FP:" prefix); the expected name is built the same way and
  // then checked to have none left.
  std::string expected = Text(plot->GetName());
  std::replace(expected.begin(), expected.end(), ':', '_');
  EXPECT_EQ(Text(GraphicObject(manager, plot->Name()).GetName()), expected);
  EXPECT_EQ(expected.find(':'), std::string::npos);
}

// ---- Storing.

TEST_F(GraphicObjectTest, APlotIsStoredAsFPlotDataAndReadBack) {
  GraphicObject object(manager, MResourceName());
  std::unique_ptr<plot::Plot> drawn = testing::RedLinePlot(300, 150);
  ASSERT_TRUE(object.StorePlot(*drawn));
  ASSERT_TRUE(object.HasType(kFunctionPlotKind));
  PlotRef plot(MFunctionPlotResource::From(object.Resource().Get()));
  ASSERT_TRUE(plot.IsSet());
  // The stored plot is counted as used once, and its name starts with "FP:".
  EXPECT_EQ(plot->GetUseCount(), 1) << "counted as used by the text that shows it";
  EXPECT_EQ(Text(object.GetResourceName()), Text(plot->GetName()));
  EXPECT_EQ(Text(plot->GetName()).substr(0, 3), "FP:");
  EXPECT_EQ(plot->GetWidth(), 300);
  EXPECT_EQ(plot->GetHeight(), 150);
  // A zero word, the stream, eight zero bytes.
  std::vector<uint8_t> data = plot->GetPlotBytes();
  // The data is the plot stream plus 12 bytes, four zero bytes before it and eight after. The size
  // check keeps the two slices below from overlapping.
  ASSERT_EQ(data.size(), static_cast<size_t>(plot::GetPlotStreamSize(*drawn)) + 12);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(std::vector<uint8_t>(data.end() - 8, data.end()), std::vector<uint8_t>(8, 0));
  int32_t width = 0;
  int32_t height = 0;
  object.GetSize(width, height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 150);
  // Print size is as for the plot resource: 300 by 150 at 96 becomes 468 by 234 at 150 dots per
  // inch (300 × 150 / 96 = 468.75).
  object.GetPrintSize(width, height, false);
  EXPECT_EQ(width, 468);
  EXPECT_EQ(height, 234);

  // Bound by its name, it reads back as the same plot.
  GraphicObject again(manager, plot->Name());
  // Loading by name rebuilds a plot whose written resource equals the stored bytes exactly.
  std::unique_ptr<plot::Plot> loaded = again.LoadPlot();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetFrame()->GetSize().x, 300);
  EXPECT_EQ(plot::WritePlotResource(*loaded), data);
  // Stored again into the same resource, not a new one.
  loaded->GetFrame()->Layout({0, 0, 200, 100});
  ASSERT_TRUE(again.StorePlot(*loaded));
  EXPECT_EQ(again.Resource().Get(), plot.Get());
  EXPECT_EQ(plot->GetWidth(), 200);
  EXPECT_EQ(plot->GetUseCount(), 1);

  // Nothing is stored without a manager or into a picture.
  GraphicObject alone(CArxCountedRef<MResourceManager>(), MResourceName("FP:x"));
  // Without a manager StorePlot fails and binds nothing. An object bound to a picture refuses both
  // storing and loading a plot.
  EXPECT_FALSE(alone.StorePlot(*drawn));
  EXPECT_TRUE(alone.Resource().IsNull());
  GraphicRef picture = Picture("GR:pic");
  GraphicObject onPicture(manager, MResourceName("GR:pic"));
  EXPECT_FALSE(onPicture.StorePlot(*drawn));
  EXPECT_EQ(onPicture.LoadPlot(), nullptr);
}

TEST_F(GraphicObjectTest, PicturesAreStoredInNewOrStandAloneResources) {
  GraphicObject object(manager, MResourceName());
  // A 20 by 10 picture at 48 dots per inch is 40 by 20 screen pixels (20 × 96 / 48 = 40), while
  // its print size is its own 20 pixels.
  ASSERT_TRUE(object.StorePicture(*HalvesPicture(20, 10), 48, 48, false));
  ASSERT_TRUE(object.HasType(kGraphicKind));
  EXPECT_EQ(Text(object.GetResourceName()).substr(0, 3), "GR:");
  // The new resource gets a "GR:" name and can be found through the manager.
  EXPECT_EQ(manager->FindGraphic(object.GetResourceName()).Get(), object.Resource().Get());
  int32_t width = 0;
  int32_t height = 0;
  object.GetSize(width, height);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);
  object.GetPrintSize(width, height, false);
  EXPECT_EQ(width, 20) << "the picture's own pixels";
  // Stored again, the resource is the same; a high rendition has its size.
  MResource* first = object.Resource().Get();
  // An 80 by 40 high rendition at 192 dots per inch goes into the same resource, and the print
  // size asked for that rendition is its 80 pixels.
  ASSERT_TRUE(object.StorePicture(*HalvesPicture(80, 40), 192, 192, true));
  EXPECT_EQ(object.Resource().Get(), first);
  object.GetPrintSize(width, height, true);
  EXPECT_EQ(width, 80);

  GraphicObject alone(CArxCountedRef<MResourceManager>(), MResourceName("GR:own"));
  // Without a manager, StorePicture makes a resource of its own under the object's name, belonging
  // to no database.
  ASSERT_TRUE(alone.StorePicture(*HalvesPicture(20, 10), 96, 96, false));
  ASSERT_TRUE(alone.Resource().IsSet());
  EXPECT_EQ(Text(alone.Resource()->GetName()), "GR:own");
  EXPECT_EQ(alone.Resource()->GetDatabase(), nullptr);
  // CreateResource after storing leaves the bound picture in place.
  alone.CreateResource(UnicodeString(kWindowsMetaFileKind));
  EXPECT_TRUE(alone.HasType(kGraphicKind)) << "an object keeps its resource";
}

TEST_F(GraphicObjectTest, ImportedMetafilesAreStoredAsTheyAreOrRenderedToEightBitPictures) {
  // The pixel checks below expect both metafiles to be 100 by 60, green in the top-left 50 by 30
  // and white elsewhere.
  HENHMETAFILE metafile = testing::QuarterMetafile(100, 60);
  HMETAFILE old = testing::QuarterOldMetafile(100, 60);
  struct Row {
    const char* what;
    bool scrap;
    bool render;
    const char* kind;
  };
  for (Row row : {Row{"imported, rendered", false, true, kGraphicKind},
                  Row{"imported, as it is", false, false, kWindowsMetaFileKind},
                  Row{"scrap, rendered", true, true, kGraphicKind},
                  Row{"scrap, as it is", true, false, kWindowsMetaFileKind}}) {
    SCOPED_TRACE(row.what);
    GraphicObject object(manager, MResourceName());
    // Scrap images arrive as old-style metafiles and imported ones as enhanced metafiles; render
    // chooses between a picture and the metafile kind.
    bool stored = row.scrap ? object.StoreScrapImage(old, 100, 60, row.render)
                            : object.StoreImportedImage(metafile, 100, 60, row.render);
    EXPECT_TRUE(stored);
    ASSERT_TRUE(object.HasType(row.kind));
    EXPECT_EQ(Text(object.GetResourceName()).substr(0, 3), "GR:");
    GraphicRef picture;
    object.CopyPictureTo(picture);
    ASSERT_TRUE(picture.IsSet());
    // A scrap stored as it is keeps no data, so there is nothing to read back.
    if (row.scrap && !row.render) {
      EXPECT_EQ(picture->GetDataSize(false), 0) << "nothing more is stored";
      continue;
    }
    EXPECT_EQ(picture->GetWidth(), 100);
    EXPECT_EQ(picture->GetHeight(), 60);
    HBITMAP bitmap = picture->GetBitmap(false);
    ASSERT_NE(bitmap, nullptr);
    HDC memory = CreateCompatibleDC(display->DC());
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Green inside the top-left 50 by 30 and white outside it, down to the last pixel at (99, 59).
    EXPECT_EQ(win32::testing::PixelAt(memory, 10, 10), testing::kGreen);
    EXPECT_EQ(win32::testing::PixelAt(memory, 45, 25), testing::kGreen);
    EXPECT_EQ(win32::testing::PixelAt(memory, 60, 10), testing::kWhite);
    EXPECT_EQ(win32::testing::PixelAt(memory, 10, 40), testing::kWhite);
    EXPECT_EQ(win32::testing::PixelAt(memory, 99, 59), testing::kWhite);
    SelectObject(memory, previous);
    DeleteDC(memory);
    // Rendering makes an 8-bit picture at the size given.
    if (row.render) {
      const GraphicPicture* rendered = picture->GetPicture(false);
      ASSERT_NE(rendered, nullptr);
      EXPECT_EQ(rendered->BitCount(), 8);
      EXPECT_EQ(rendered->Width(), 100);
      EXPECT_EQ(rendered->Height(), 60);
    }
  }
  // Without a size nothing is rendered.
  GraphicObject empty(manager, MResourceName());
  // With zero width, storing with rendering fails.
  EXPECT_FALSE(empty.StoreImportedImage(metafile, 0, 60, true));
  DeleteEnhMetaFile(metafile);
  DeleteMetaFile(old);
}

TEST_F(GraphicObjectTest, OnlyPicturesAreCopiedOut) {
  // Pictures and metafile resources both copy out as the bound resource itself.
  GraphicRef picture = Picture("GR:pic", kPictureKind);
  GraphicRef metafile = Picture("GR:wmf", kWindowsMetaFileKind);
  PlotRef plot = StoredPlot();
  for (MResource* resource :
       {static_cast<MResource*>(picture.Get()), static_cast<MResource*>(metafile.Get())}) {
    GraphicRef copied;
    GraphicObject(manager, resource->Name()).CopyPictureTo(copied);
    EXPECT_EQ(copied.Get(), resource);
  }
  GraphicRef untouched(picture.Get());
  // A plot, or a name bound to nothing, leaves the target reference as it was.
  GraphicObject(manager, plot->Name()).CopyPictureTo(untouched);
  EXPECT_EQ(untouched.Get(), picture.Get());
  GraphicObject(manager, MResourceName("GR:none")).CopyPictureTo(untouched);
  EXPECT_EQ(untouched.Get(), picture.Get());
}

// ---- Drawing.

TEST_F(GraphicObjectTest, WhatCannotBeDrawnShowsTheCrossedRectangle) {
  // Four cases: a resource of kPictureKind, data that is no picture, foreign metafile bytes, and a
  // metafile resource holding no data. Each draws the crossed box both on the screen and for the
  // device.
  GraphicRef old = Picture("GR:old", kPictureKind);
  ASSERT_TRUE(old->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  GraphicRef damaged = Picture("GR:damaged");
  ASSERT_TRUE(damaged->SetData("not a picture at all, not at all", 32, 0, false));
  GraphicRef foreign = Picture("GR:foreign", kWindowsMetaFileKind);
  std::vector<uint8_t> bytes = testing::ForeignMetafileBytes();
  ASSERT_TRUE(foreign->SetData(bytes.data(), static_cast<int32_t>(bytes.size()), 0, false));
  GraphicRef empty = Picture("GR:empty", kWindowsMetaFileKind);
  for (const char* name : {"GR:old", "GR:damaged", "GR:foreign", "GR:empty"}) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(::testing::Message() << name << (high ? " for the device" : " on the screen"));
      // SetHighResolutionOutput chooses between drawing for the screen and drawing for the device.
      shell::SetHighResolutionOutput(high);
      GraphicObject object(manager, MResourceName(name));
      ASSERT_TRUE(object.Resource().IsSet());
      EXPECT_EQ(DrawnLines(object), kCrossedBox);
    }
  }
}

TEST_F(GraphicObjectTest, ARectangleWithoutWidthOrHeightGetsNothing) {
  GraphicRef picture = Picture("GR:pic");
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  PlotRef plot = StoredPlot();
  // The missing name is included: a rectangle with zero width or height gets no calls at all, not
  // even the crossed box, while the full rectangle gets some.
  for (MResourceName name : {MResourceName("GR:none"), MResourceName("GR:pic"), plot->Name()}) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(::testing::Message() << Text(name) << high);
      shell::SetHighResolutionOutput(high);
      GraphicObject object(manager, name);
      EXPECT_TRUE(DrawnLines(object, 0, 50).empty());
      EXPECT_TRUE(DrawnLines(object, 100, 0).empty());
      EXPECT_FALSE(DrawnLines(object, 100, 50).empty());
    }
  }
}

TEST_F(GraphicObjectTest, APictureIsDrawnUprightScaledAndAndedIntoItsRectangle) {
  GraphicRef picture = Picture("GR:pic");
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  for (bool high : {false, true}) {
    SCOPED_TRACE(high ? "for the device" : "on the screen");
    shell::SetHighResolutionOutput(high);
    // The cached pictures are released each pass, so the cache checks show only what this pass's
    // drawing made.
    picture->ReleasePictures();
    win32::testing::MemoryCanvas canvas(120, 80);
    // Cyan under the picture: red ANDed with it is black, blue stays blue.
    RECT under{10, 10, 50, 30};
    HBRUSH cyan = CreateSolidBrush(RGB(0, 255, 255));
    FillRect(canvas.dc, &under, cyan);
    DeleteObject(cyan);
    // The 20 by 10 picture drawn 40 by 20 at (10, 10) covers x 10 to 49 and y 10 to 29. Its left
    // half ANDed with cyan gives black, its right half stays blue, and pixels at x 52 or y 31 lie
    // outside it and stay white.
    GraphicObject(manager, MResourceName("GR:pic")).Draw(canvas.dc, 10, 10, 40, 20);
    EXPECT_EQ(canvas.Pixel(20, 20), testing::kBlack);
    EXPECT_EQ(canvas.Pixel(40, 20), testing::kBlue);
    EXPECT_EQ(canvas.Pixel(20, 10), testing::kBlack) << "the top row on top";
    EXPECT_EQ(canvas.Pixel(40, 29), testing::kBlue) << "twice its size: the rectangle's";
    EXPECT_EQ(canvas.Pixel(52, 20), testing::kWhite);
    EXPECT_EQ(canvas.Pixel(40, 31), testing::kWhite);
    // The screen draws from the cached bitmap; the device from the picture.
    EXPECT_EQ(picture->HasCachedBitmap(false), !high);
    EXPECT_TRUE(picture->HasCachedPicture(false));
  }
}

TEST_F(GraphicObjectTest, ForADeviceFinerThanTheScreenThePictureUsesItsHighRendition) {
  GraphicRef picture = Picture("GR:pic");
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  // A 40 by 20 image whose one colour is green is stored as the 192 dpi high rendition, so green
  // marks the high rendition and red the base picture.
  std::unique_ptr<toolkit::Image> green = toolkit::Image::Create(40, 20, 8);
  green->ColourTable() = {{0, 255, 0}};
  ASSERT_TRUE(picture->SetFromPicture(*green, 192, 192, true));
  shell::SetHighResolutionOutput(true);
  struct Row {
    int16_t screen;
    std::uint32_t colour;
  };
  // The memory context has 96 dots per inch.
  for (Row row : {Row{96, testing::kRed}, Row{48, testing::kGreen}}) {
    SCOPED_TRACE(row.screen);
    // With a 96 dpi screen the canvas is no finer, so the red base picture is drawn; with 48 dpi
    // the 96 dpi canvas is finer, so the green high rendition is used.
    shell::SetScreenResolution({row.screen, row.screen});
    win32::testing::MemoryCanvas canvas(120, 80);
    GraphicObject(manager, MResourceName("GR:pic")).Draw(canvas.dc, 10, 10, 40, 20);
    EXPECT_EQ(canvas.Pixel(15, 20), row.colour);
  }
  // Without a display the device still gets its picture; the screen gets
  // nothing, not even the crossed rectangle.
  shell::SetCurrentDisplay(nullptr);
  shell::SetScreenResolution({96, 96});
  win32::testing::MemoryCanvas canvas(120, 80);
  GraphicObject(manager, MResourceName("GR:pic")).Draw(canvas.dc, 10, 10, 40, 20);
  // With no display, the picture still draws red for the device.
  EXPECT_EQ(canvas.Pixel(15, 20), testing::kRed);
  shell::SetHighResolutionOutput(false);
  // The cached pictures are released, so a screen drawing would need the display to remake its
  // bitmap; it makes no calls.
  picture->ReleasePictures();
  GraphicObject object(manager, MResourceName("GR:pic"));
  EXPECT_TRUE(DrawnLines(object).empty());
}

TEST_F(GraphicObjectTest, AMetafileIsDrawnAtItsSizeFromItsBitmapOrPlayedForTheDevice) {
  HENHMETAFILE metafile = testing::QuarterMetafile(100, 60);
  GraphicRef picture = Picture("GR:wmf", kWindowsMetaFileKind);
  // The metafile is stored in the resource, so the handle can be deleted at once.
  ASSERT_TRUE(picture->SetFromMetafile(metafile, 100, 60));
  DeleteEnhMetaFile(metafile);
  for (bool high : {false, true}) {
    SCOPED_TRACE(high ? "for the device" : "on the screen");
    shell::SetHighResolutionOutput(high);
    win32::testing::MemoryCanvas canvas(200, 100);
    // Drawn 100 by 60 at (20, 10), the green quarter covers x 20 to 69 and y 10 to 39. (75, 20)
    // and (30, 45) fall outside it, and (15, 20) lies left of the rectangle.
    GraphicObject(manager, MResourceName("GR:wmf")).Draw(canvas.dc, 20, 10, 100, 60);
    EXPECT_EQ(canvas.Pixel(30, 20), testing::kGreen);
    EXPECT_EQ(canvas.Pixel(67, 37), testing::kGreen);
    EXPECT_EQ(canvas.Pixel(75, 20), testing::kWhite);
    EXPECT_EQ(canvas.Pixel(30, 45), testing::kWhite);
    EXPECT_EQ(canvas.Pixel(15, 20), testing::kWhite);
  }
}

TEST_F(GraphicObjectTest, APlotIsDrawnFromItsBitmapOnTheScreenAndFromItsMetafileForTheDevice) {
  PlotRef plot = StoredPlot();
  GraphicObject object(manager, plot->Name());
  win32::testing::MemoryCanvas screen(400, 200);
  // On the screen a bitmap is cached at screen size, and no print rendition is made.
  object.Draw(screen.dc, 20, 10, 300, 150);
  EXPECT_TRUE(plot->HasCachedBitmap());
  EXPECT_FALSE(plot->CachedForPrint());
  int red = CountColour(screen.dc, testing::kRed, 20, 10, 320, 160);
  EXPECT_GT(red, 150);
  // All the red in the canvas lies inside the rectangle, and the part up to (155, 80), short of
  // the centre at (170, 85), holds none of the rising line.
  EXPECT_EQ(red, CountColour(screen.dc, testing::kRed, 0, 0, 400, 200)) << "inside the rectangle";
  EXPECT_EQ(CountColour(screen.dc, testing::kRed, 20, 10, 155, 80), 0) << "y = x: nothing top left";

  // A 96 dpi device under high-resolution output: the screen-size metafile.
  shell::SetHighResolutionOutput(true);
  win32::testing::MemoryCanvas device(400, 200);
  object.Draw(device.dc, 20, 10, 300, 150);
  // A 96 dpi device is no finer than the screen, so the screen metafile is made and cached.
  EXPECT_FALSE(plot->CachedForPrint());
  EXPECT_TRUE(plot->HasCachedMetafile());
  EXPECT_GT(CountColour(device.dc, testing::kRed, 20, 10, 320, 160), 150);

  // A 300 dpi printer: the print size and the print metafile, inside the
  // rectangle's place on the page.
  int before = testing::PlotRenderings();
  HDC printer = PrinterContext();
  ASSERT_TRUE(win32::testing::StartRecording(printer));
  object.Draw(printer, 20, 10, 300, 150);
  std::vector<win32::testing::GdiCall> calls = win32::testing::RecordedCalls(printer);
  win32::testing::StopRecording(printer);
  DeleteDC(printer);
  EXPECT_TRUE(plot->CachedForPrint());
  // The 300 dpi printer needs the print rendition: exactly one more rendering.
  EXPECT_EQ(testing::PlotRenderings(), before + 1);
  // The device points of every call give the extent of the ink on the page.
  int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  for (const auto& call : calls) {
    for (POINT p : call.devicePoints) {
      minX = std::min<int>(minX, p.x);
      minY = std::min<int>(minY, p.y);
      maxX = std::max<int>(maxX, p.x);
      maxY = std::max<int>(maxY, p.y);
    }
  }
  ASSERT_FALSE(calls.empty());
  // (20, 10) - (320, 160) in screen pixels is (62, 31) - (1000, 500) at
  // 300 dots per inch; the frame's pen may reach a screen pixel beyond
  // (the clip keeps it in).
  EXPECT_GE(minX, 62 - 3);
  EXPECT_GE(minY, 31 - 3);
  EXPECT_LE(maxX, 1000 + 3);
  EXPECT_LE(maxY, 500 + 3);
  // Spanning more than 800 of the 938 device units shows the plot is scaled to fill the rectangle,
  // not drawn at its metafile size.
  EXPECT_GT(maxX - minX, 800) << "it fills the rectangle";
}

// A plot whose frame stands off its origin, as an inline plot's does, and
// whose line leaves its window: on the screen and on a 300 dpi printer it
// covers the same place of its rectangle, the printer's at its resolution,
// and nothing of it lies outside the rectangle.
TEST_F(GraphicObjectTest, APlotKeepsItsPlaceAndSizeOnTheScreenAndOnPaper) {
  std::unique_ptr<plot::Plot> steep = testing::RedLinePlot(200, 200);
  // The frame is laid out one pixel off its origin while keeping the 200 by 200 size.
  steep->GetFrame()->Layout({1, 1, 200, 200});
  auto* line = static_cast<plot::FunctionGraph*>(steep->GetGraphList()->GetGraph(0));
  ASSERT_NE(line, nullptr);
  // Changed to 2*x and refreshed, the line leaves the plot's window, so only clipping keeps it
  // inside.
  line->SetDisplayText(UnicodeString("2*x"));
  ASSERT_TRUE(line->Refresh());
  GraphicObject object(manager, MResourceName());
  // The stored size is still 200 by 200 despite the offset frame.
  ASSERT_TRUE(object.StorePlot(*steep));
  int32_t width = 0;
  int32_t height = 0;
  object.GetSize(width, height);
  ASSERT_EQ(width, 200);
  ASSERT_EQ(height, 200);
  constexpr int kLeft = 20;
  constexpr int kTop = 10;

  win32::testing::MemoryCanvas screen(400, 400);
  object.Draw(screen.dc, kLeft, kTop, 200, 200);
  InkBox onScreen;
  // Every non-white pixel counts as screen ink, the frame as well as the line.
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (win32::testing::PixelAt(screen.dc, x, y) != testing::kWhite) onScreen.Add(x, y);
    }
  }
  // The ink lies inside the rectangle and spans more than 180 of its 200 columns.
  EXPECT_GE(onScreen.left, kLeft);
  EXPECT_GE(onScreen.top, kTop);
  EXPECT_LT(onScreen.right, kLeft + 200);
  EXPECT_LT(onScreen.bottom, kTop + 200);
  EXPECT_GT(onScreen.right - onScreen.left, 180) << "it fills its rectangle";
  EXPECT_GT(CountColour(screen.dc, testing::kRed, kLeft, kTop, kLeft + 200, kTop + 200), 150);

  // For the device, the recorded device points of the printer give the ink on paper.
  shell::SetHighResolutionOutput(true);
  HDC printer = PrinterContext();
  ASSERT_TRUE(win32::testing::StartRecording(printer));
  object.Draw(printer, kLeft, kTop, 200, 200);
  std::vector<win32::testing::GdiCall> calls = win32::testing::RecordedCalls(printer);
  win32::testing::StopRecording(printer);
  DeleteDC(printer);
  ASSERT_FALSE(calls.empty());
  InkBox onPaper;
  for (const auto& call : calls) {
    for (POINT p : call.devicePoints) onPaper.Add(p.x, p.y);
  }
  // Screen pixels at 300 dots per inch; the pen's points may lie a screen
  // pixel past the rectangle, whose clip keeps the ink in.
  constexpr double kScale = 300.0 / 96.0;
  // Dividing by 300 / 96 brings paper points back to screen pixels; each edge must come within 2
  // of the screen's.
  EXPECT_NEAR(onPaper.left / kScale, onScreen.left, 2);
  EXPECT_NEAR(onPaper.top / kScale, onScreen.top, 2);
  EXPECT_NEAR(onPaper.right / kScale, onScreen.right, 2);
  EXPECT_NEAR(onPaper.bottom / kScale, onScreen.bottom, 2);
}

TEST_F(GraphicObjectTest, WithoutADisplayNothingNeedingItIsDrawn) {
  GraphicRef picture = Picture("GR:pic");
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  PlotRef plot = StoredPlot();
  shell::SetCurrentDisplay(nullptr);
  // With no display, screen drawing of the picture and of the plot, and device drawing of the
  // plot, make no calls at all, not even the crossed box.
  for (MResourceName name : {MResourceName("GR:pic"), plot->Name()}) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(::testing::Message() << Text(name) << high);
      shell::SetHighResolutionOutput(high);
      GraphicObject object(manager, name);
      bool isPicture = name.HasPrefix("GR");
      if (isPicture && high) continue;  // a device-independent picture needs no display
      EXPECT_TRUE(DrawnLines(object).empty());
    }
  }
}

// ---- In a window.

// What the canvas draws: a picture and a plot bound by their names.
struct CanvasContent {
  // The manager to look up in, and the names of the two resources to draw.
  CArxCountedRef<MResourceManager> manager;
  MResourceName picture;
  MResourceName plot;
};
// The draw procedure is a plain function, so it reaches its content through this pointer. While
// the pointer is null the procedure defers to the default.
CanvasContent* canvasContent = nullptr;

// Each rectangle is left, top, width and height. 160 by 120 is the 80 by 60 picture at 48 dpi, and
// 300 by 150 is the stored plot's size.
constexpr toolkit::Rect kPictureRect{20, 30, 160, 120};
constexpr toolkit::Rect kPlotRect{220, 30, 300, 150};

std::intptr_t PictureCanvasProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  // Only draw events are handled, and only while there is content.
  if (event != toolkit::kEventDraw || !canvasContent) return widget->DefaultProc(event, data);
  HDC dc = toolkit::CurrentDrawingDC();
  RECT all{0, 0, widget->LocalRect().width, widget->LocalRect().height};
  // The whole canvas is filled white first, so the pixel checks find white outside both
  // rectangles.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  GraphicObject(canvasContent->manager, canvasContent->picture)
      .Draw(dc, kPictureRect.left, kPictureRect.top, kPictureRect.width, kPictureRect.height);
  GraphicObject(canvasContent->manager, canvasContent->plot)
      .Draw(dc, kPlotRect.left, kPlotRect.top, kPlotRect.width, kPlotRect.height);
  return 1;
}

// A picture that shows which way is up: a black band along its top, a
// green square in its top-left corner, red on the left, blue on the right.
std::unique_ptr<toolkit::Image> UprightPicture() {
  // An 8-bit image with four colours: index 0 red, 1 blue, 2 black, 3 green.
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(80, 60, 8);
  image->ColourTable() = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {0, 255, 0}};
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      uint8_t index = x < 40 ? 0 : 1;
      // Later assignments win: the band overrides the halves in rows 0 to 5, and the square, rows
      // 8 to 19 by columns 2 to 13, overrides them below the band.
      if (y < 6) index = 2;
      if (y >= 8 && y < 20 && x >= 2 && x < 14) index = 3;
      image->Row(y)[x] = index;
    }
  }
  return image;
}

TEST_F(GraphicObjectTest, APictureAndAPlotShowUprightInTheirRectanglesInAWindow) {
  GraphicObject picture(manager, MResourceName());
  // Stored at 48 dpi, the picture's screen size is 160 by 120, filling kPictureRect exactly.
  ASSERT_TRUE(picture.StorePicture(*UprightPicture(), 48, 48, false));
  PlotRef plot = StoredPlot();
  CanvasContent content{manager, picture.GetResourceName(), plot->Name()};
  canvasContent = &content;
  canvas->SetProc(PictureCanvasProc);
  // The whole window is invalidated after the procedure is set, so the snapshot shows it drawn
  // with the new content.
  window->InvalidateRect(window->LocalRect());
  std::string png = root + "/picture-and-plot.png";
  ASSERT_TRUE(toolkit::testing::SnapshotWindow(window, png));
  // The content is cleared at once, so later draws of the canvas fall back to the default
  // procedure.
  canvasContent = nullptr;
  auto pixel = [&](int x, int y) { return toolkit::testing::WindowPixel(window, x, y); };
  // The picture at twice its size fills its rectangle, upright.
  EXPECT_EQ(pixel(kPictureRect.left + 40, kPictureRect.top + 4), testing::kBlack);
  EXPECT_EQ(pixel(kPictureRect.left + 10, kPictureRect.top + 25), testing::kGreen);
  EXPECT_EQ(pixel(kPictureRect.left + 60, kPictureRect.top + 80), testing::kRed);
  EXPECT_EQ(pixel(kPictureRect.left + 100, kPictureRect.top + 80), testing::kBlue);
  EXPECT_EQ(pixel(kPictureRect.left + 159, kPictureRect.top + 119), testing::kBlue);
  EXPECT_EQ(pixel(kPictureRect.left + 161, kPictureRect.top + 60), testing::kWhite);
  EXPECT_EQ(pixel(kPictureRect.left + 60, kPictureRect.top + 121), testing::kWhite);
  // The plot's line rises from its bottom left to its top right, all inside
  // its rectangle.
  HDC dc = display->DC();
  const toolkit::Rect& r = kPlotRect;
  int inside = CountColour(dc, testing::kRed, r.left, r.top, r.Right(), r.Bottom());
  EXPECT_GT(inside, 150);
  // Counting starts right of the picture, whose left half is red. Equal to the count inside the
  // plot rectangle, it shows no red of the plot falls outside it.
  EXPECT_EQ(CountColour(dc, testing::kRed, kPictureRect.Right() + 1, 0, kWindowWidth, kWindowHeight), inside);
  // A rising line leaves the top-left quarter, less a margin of 5, empty, while the top-right and
  // bottom-left quarters hold more than 40 red pixels each.
  EXPECT_EQ(CountColour(dc, testing::kRed, r.left, r.top, r.left + r.width / 2 - 5, r.top + r.height / 2 - 5),
            0);
  EXPECT_GT(CountColour(dc, testing::kRed, r.left + r.width / 2, r.top, r.Right(), r.top + r.height / 2), 40);
  EXPECT_GT(CountColour(dc, testing::kRed, r.left, r.top + r.height / 2, r.left + r.width / 2, r.Bottom()),
            40);
  // When MODEL_SNAPSHOT_DIR is set, the snapshot is copied there, replacing any older copy.
  if (const char* keep = std::getenv("MODEL_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/picture-and-plot.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace npoveq::model
