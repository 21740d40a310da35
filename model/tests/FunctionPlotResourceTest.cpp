// Function plot resources: their record, pixel and print sizes, the plot
// recorded into a metafile on the current display at screen or print
// resolution (and when it is recorded again), the bitmap made of it, plots
// that are never the same, and damaged or unreadable data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "model/MFunctionPlotResource.h"
#include "model/PackCodec.h"
#include "model/testing/ResourceTesting.h"
#include "plot/PlotStream.h"
#include "store/ArxFailure.h"
#include "support/PictureResources.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::AppendHandle;
using testing::Handle;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::ResourceFields;
using testing::TestDocument;
using PlotRef = CArxCountedRef<MFunctionPlotResource>;

// Converts to the system's narrow text so that names and display texts can be compared as
// std::string in expectations.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Builds a plot's stored record in this order: the common resource fields (as a non-string
// resource), the data handle, the data kind and pack method as shorts, then width and height as
// longs. The round-trip test compares a saved record's tail with this layout, so the order must
// match what the resource writes.
RecordBytes PlotRecord(const ResourceFields& resource, Handle data, int16_t kind, int16_t method,
                       int32_t width, int32_t height) {
  RecordBytes record = testing::ResourceRecord(resource, /*stringResource=*/false);
  AppendHandle(record, data);
  record.Short(kind).Short(method).Long(width).Long(height);
  return record;
}

// The pixels of a bitmap that are red.
int RedPixels(HDC reference, HBITMAP bitmap) {
  // Sizes the counted area from the bitmap itself; a handle GetObjectW cannot read gives -1, which
  // fails any "greater than" expectation.
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof info, &info)) return -1;
  HDC memory = CreateCompatibleDC(reference);
  // The bitmap must be selected into a memory context before its pixels can be read. The previous
  // object is put back and the context deleted so the bitmap is not left selected.
  HGDIOBJ old = SelectObject(memory, bitmap);
  int red = testing::CountColour(memory, testing::kRed, 0, 0, info.bmWidth, info.bmHeight);
  SelectObject(memory, old);
  DeleteDC(memory);
  return red;
}

// Tests use the picture resource fixture, which supplies the manager, the current display, the
// document and its file.
class FunctionPlotResourceTest : public testing::PictureResourceFixture {
 protected:
  /// A plot resource holding the red line plot laid out at width by height.
  PlotRef StoredPlot(int width = 300, int height = 150) {
    // The data is the stream WritePlotResource makes, set unpacked (kind 0) with the layout size,
    // so GetWidth and GetHeight match the arguments: 300 by 150 by default.
    PlotRef plot = manager->NewFunctionPlot(UnicodeString(kFunctionPlotKind));
    std::unique_ptr<plot::Plot> drawn = testing::RedLinePlot(width, height);
    std::vector<uint8_t> data = plot::WritePlotResource(*drawn);
    EXPECT_TRUE(plot->SetPlotData(data.data(), static_cast<int32_t>(data.size()), 0, width, height));
    return plot;
  }
};

TEST_F(FunctionPlotResourceTest, ARecordReadsItsFieldsAndIsWrittenBackUnchanged) {
  std::unique_ptr<plot::Plot> drawn = testing::RedLinePlot(300, 150);
  std::vector<uint8_t> data = plot::WritePlotResource(*drawn);
  // Each pack method runs the same round trip: the unpacked stream is packed, placed in a record
  // naming that method, read back, and must unpack to the original bytes.
  for (uint32_t method : {kPackStored, kPackRdc1, kPackGzip}) {
    SCOPED_TRACE(method);
    // PackedSizeBound gives room for the worst case; PackBlock reports the real packed length, and
    // the buffer is cut to it so the handle's size counts only packed bytes.
    std::vector<uint8_t> packed(PackedSizeBound(static_cast<uint32_t>(data.size()), method));
    uint32_t length = 0;
    uint32_t used = 0;
    PackBlock(data.data(), packed.data(), static_cast<uint32_t>(data.size()), method, &length, &used);
    packed.resize(length);
    ModelStoreWriter writer(kCurrentFormatID);
    ResourceFields fields;
    fields.name = writer.PlaceText(u"FP:plot");
    fields.kind = writer.PlaceText(u"FPlot");
    fields.useCount = 1;
    RecordBytes block;
    for (uint8_t byte : packed) block.Byte(byte);
    // The handle pairs the placed block with its packed length. The record names kind 4 and this
    // method, so reading must unpack by that method.
    Handle handle{writer.PlaceRecord(block), static_cast<int32_t>(packed.size())};
    RecordBytes record = PlotRecord(fields, handle, 4, static_cast<int16_t>(method), 300, 150);
    writer.Add(kFunctionPlotResourceClass, 1, record);
    MemoryFile stored;
    stored.bytes = writer.Finish();
    // The mark keeps the record's place in the saved file, so its bytes can be read from
    // stored.bytes after the document is closed.
    int32_t mark = 0;
    {
      // The scope closes the document before stored.bytes is examined below.
      TestDocument open(stored, /*writable=*/true);
      PlotRef plot = testing::FindFirst<MFunctionPlotResource>(*open.Database(), kFunctionPlotResourceClass,
                                                               MFunctionPlotResource::From);
      ASSERT_TRUE(plot.IsSet());
      EXPECT_EQ(plot->GetDataKind(), 4);
      EXPECT_EQ(plot->GetPackMethod(), method);
      EXPECT_EQ(plot->GetWidth(), 300);
      EXPECT_EQ(plot->GetHeight(), 150);
      // GetPlotBytes and GetResourceSize report the unpacked data, not the packed block.
      EXPECT_EQ(plot->GetPlotBytes(), data);
      EXPECT_EQ(plot->GetResourceSize(), static_cast<int32_t>(data.size()));
      std::vector<uint8_t> buffer(data.size());
      int16_t kind = -1;
      // A buffer one byte short of the unpacked size is refused; one of exactly that size succeeds
      // and receives the kind.
      EXPECT_FALSE(plot->GetPlotData(buffer.data(), static_cast<int32_t>(buffer.size() - 1), &kind));
      ASSERT_TRUE(plot->GetPlotData(buffer.data(), static_cast<int32_t>(buffer.size()), &kind));
      EXPECT_EQ(kind, 4);
      EXPECT_EQ(buffer, data);
      const char* text = nullptr;
      // The text and size fields read through the generic field interface must agree with the
      // display text and the unpacked size.
      ASSERT_TRUE(plot->GetField(kFunctionPlotTextField, store::kArxTypeStringPointer, &text));
      EXPECT_STREQ(text, "FunctionPlot");
      int32_t size = 0;
      ASSERT_TRUE(plot->GetField(kFunctionPlotSizeField, store::kArxTypeLong, &size));
      EXPECT_EQ(size, static_cast<int32_t>(data.size()));
      EXPECT_EQ(Text(plot->GetDisplayText()), "FunctionPlot");
      // Changed and saved, the record takes the same fields back.
      plot->AddUse();
      // AddUse raises the use count from 1 to 2, so the save has a change to write; the expected
      // record below carries 2.
      ASSERT_TRUE(open.document->SaveDocument());
      mark = plot->GetMark();
    }
    // The expected record is the original with only the use count changed; the handle is kept
    // because the data was not touched.
    RecordBytes expected = PlotRecord(
        [&] {
          ResourceFields changed = fields;
          changed.useCount = 2;
          return changed;
        }(),
        handle, 4, static_cast<int16_t>(method), 300, 150);
    // RecordAt reads expected.Size() bytes at the mark; if fewer come back, the tail comparison
    // would mean nothing, so the size is asserted first.
    std::vector<uint8_t> written = testing::RecordAt(stored.bytes, mark, expected.Size());
    ASSERT_EQ(written.size(), expected.Size());
    // From the use count on (the texts' entries may have moved).
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 24, written.end()),
              std::vector<uint8_t>(expected.Bytes().end() - 24, expected.Bytes().end()));
  }
}

TEST_F(FunctionPlotResourceTest, SizesAreInScreenPixelsAndAtOneHundredFiftyDotsPerInch) {
  struct Row {
    shell::ScreenDotsPerInch screen;
    int32_t width, height;
    int32_t pixelWidth, pixelHeight, printWidth, printHeight;
  };
  // Each row gives the screen, the stored size and the expected pixel and print sizes. Pixel size
  // is the stored size times screen dots per inch over 96: at 120 by 72, 300 becomes 375 and 150
  // becomes 112 (112.5 cut). Print size takes pixels to 150 dots per inch: 375 × 150 / 120 =
  // 468.75 gives 468, and 112 × 150 / 72 = 233.3 gives 233. A negative height scales too (-96
  // gives -150), and the largest int32 width is expected back unchanged.
  const Row rows[] = {
      {{96, 96}, 300, 150, 300, 150, 468, 234},
      {{120, 72}, 300, 150, 375, 112, 468, 233},
      {{96, 96}, 1, 1, 1, 1, 1, 1},
      {{96, 96}, 0, -96, 0, -96, 0, -150},
      {{96, 96}, 0x7FFFFFFF, 10, 0x7FFFFFFF, 10, 0x7FFFFFFF, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height << " at " << row.screen.horizontal);
    // The resolution is set before the resource is made, so its sizes are computed for this row's
    // screen.
    shell::SetScreenResolution(row.screen);
    PlotRef plot = manager->NewFunctionPlot(UnicodeString(kFunctionPlotKind));
    // Four arbitrary bytes are enough; only the width and height matter here.
    ASSERT_TRUE(plot->SetPlotData("data", 4, 0, row.width, row.height));
    int32_t width = 0;
    int32_t height = 0;
    plot->GetPixelSize(width, height);
    EXPECT_EQ(width, row.pixelWidth);
    EXPECT_EQ(height, row.pixelHeight);
    plot->GetPrintSize(width, height);
    EXPECT_EQ(width, row.printWidth);
    EXPECT_EQ(height, row.printHeight);
  }
}

TEST_F(FunctionPlotResourceTest, AMetafileIsRecordedOncePerResolution) {
  PlotRef plot = StoredPlot();
  // PlotRenderings counts how often a plot has been drawn into a metafile, so its change from
  // before tells whether a call rendered or used the cache.
  int before = testing::PlotRenderings();
  HENHMETAFILE screen = plot->GetMetafile(false);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(testing::PlotRenderings(), before + 1);
  EXPECT_EQ(plot->GetMetafile(false), screen);
  EXPECT_EQ(testing::PlotRenderings(), before + 1) << "twice with one flag renders once";
  // So far only the screen rendition is cached.
  EXPECT_FALSE(plot->CachedForPrint());
  ENHMETAHEADER header{};
  ASSERT_NE(GetEnhMetaFileHeader(screen, sizeof header, &header), 0u);
  HDC reference = display->DC();
  // The frame is in hundredths of a millimetre. Dividing by 100 gives millimetres, and multiplying
  // by the reference context's pixels per millimetre (HORZRES over HORZSIZE) gives pixels,
  // rounded, so a 300-pixel plot reads back as 300.
  auto framePixels = [&](LONG hundredths, int sizeIndex, int resolutionIndex) {
    return static_cast<int>(std::lround(hundredths / 100.0 * GetDeviceCaps(reference, resolutionIndex) /
                                        GetDeviceCaps(reference, sizeIndex)));
  };
  EXPECT_EQ(framePixels(header.rclFrame.right, HORZSIZE, HORZRES), 300);
  EXPECT_EQ(framePixels(header.rclFrame.bottom, VERTSIZE, VERTRES), 150);

  // Asking for print after screen renders a second time, at the print size of 468 by 234 (150 dots
  // per inch). From then on the print rendition is the cached one, and asking again renders
  // nothing.
  HENHMETAFILE print = plot->GetMetafile(true);
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(testing::PlotRenderings(), before + 2) << "the print flag after the screen renders again";
  EXPECT_TRUE(plot->CachedForPrint());
  ASSERT_NE(GetEnhMetaFileHeader(print, sizeof header, &header), 0u);
  EXPECT_EQ(framePixels(header.rclFrame.right, HORZSIZE, HORZRES), 468);
  EXPECT_EQ(framePixels(header.rclFrame.bottom, VERTSIZE, VERTRES), 234);
  plot->GetMetafile(true);
  EXPECT_EQ(testing::PlotRenderings(), before + 2);
  // Rendering for print turns high-resolution output on only for its own duration.
  EXPECT_FALSE(shell::HighResolutionOutput()) << "the flag is put back";

  // Played, the metafile shows the red line from corner to corner of the
  // plot area.
  win32::testing::MemoryCanvas canvas(300, 150);
  RECT all{0, 0, 300, 150};
  // Played into 300 by 150, the line runs from bottom left to top right. The top-left quadrant,
  // less a small margin, holds no red, while the top-right and bottom-left quadrants each hold
  // some.
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, print, &all));
  EXPECT_EQ(testing::CountColour(canvas.dc, testing::kRed, 0, 0, 140, 65), 0) << "none of y = x top left";
  EXPECT_GT(testing::CountColour(canvas.dc, testing::kRed, 150, 0, 300, 75), 20);
  EXPECT_GT(testing::CountColour(canvas.dc, testing::kRed, 0, 75, 150, 150), 20);
}

TEST_F(FunctionPlotResourceTest, ABitmapIsMadeAtTheSizeOfItsResolutionAndKeepsNoMetafile) {
  PlotRef plot = StoredPlot();
  int before = testing::PlotRenderings();
  HBITMAP screen = plot->GetBitmap(false);
  ASSERT_NE(screen, nullptr);
  // The bitmap is drawn without leaving a metafile in the cache, and a second screen request
  // returns the same bitmap without rendering again.
  EXPECT_FALSE(plot->HasCachedMetafile());
  EXPECT_TRUE(plot->HasCachedBitmap());
  EXPECT_EQ(plot->GetBitmap(false), screen);
  EXPECT_EQ(testing::PlotRenderings(), before + 1);
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(screen, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 300);
  EXPECT_EQ(info.bmHeight, 150);
  // More than 150 red pixels means the line crosses the bitmap rather than leaving a few stray
  // dots.
  EXPECT_GT(RedPixels(display->DC(), screen), 150);

  // The print bitmap is a new rendering, made at the print size.
  HBITMAP print = plot->GetBitmap(true);
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(testing::PlotRenderings(), before + 2);
  ASSERT_TRUE(GetObjectW(print, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 468);
  EXPECT_EQ(info.bmHeight, 234);
  EXPECT_FALSE(plot->HasCachedMetafile());

  // A metafile asked for afterwards is recorded; the bitmap goes with the
  // change of resolution, so that it is not taken for the screen's.
  ASSERT_NE(plot->GetMetafile(false), nullptr);
  EXPECT_FALSE(plot->HasCachedBitmap());
  // Once the metafile request has dropped the bitmap, a screen bitmap is made anew, 300 wide.
  HBITMAP again = plot->GetBitmap(false);
  ASSERT_TRUE(GetObjectW(again, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 300);
  // FreePictures empties the metafile cache as well.
  plot->FreePictures();
  EXPECT_FALSE(plot->HasCachedMetafile());
}

TEST_F(FunctionPlotResourceTest, WithoutADisplayOrWithDamagedDataNothingIsRendered) {
  PlotRef plot = StoredPlot();
  // With no current display, both requests return null before anything is rendered, as the
  // unchanged counter shows.
  shell::SetCurrentDisplay(nullptr);
  int before = testing::PlotRenderings();
  EXPECT_EQ(plot->GetMetafile(false), nullptr);
  EXPECT_EQ(plot->GetBitmap(true), nullptr);
  EXPECT_EQ(testing::PlotRenderings(), before);
  // A display of a widget whose window is not made yet has no context.
  toolkit::Display unmade(nullptr);
  // A display whose widget has no window yet is refused in the same way.
  shell::SetCurrentDisplay(&unmade);
  EXPECT_EQ(plot->GetMetafile(false), nullptr);
  // The fixture's display is restored so that the later resources render normally.
  shell::SetCurrentDisplay(display.get());

  // Packed data whose header claims more than it holds.
  std::vector<uint8_t> data = plot->GetPlotBytes();
  // The plot's own stream is packed with one method, which the record names, so reading must
  // unpack this damaged block.
  std::vector<uint8_t> packed(PackedSizeBound(static_cast<uint32_t>(data.size()), kPackRdc1));
  uint32_t length = 0;
  uint32_t used = 0;
  PackBlock(data.data(), packed.data(), static_cast<uint32_t>(data.size()), kPackRdc1, &length, &used);
  packed.resize(length);
  // With this one byte raised, unpacking fails when the record is read.
  packed[4] = static_cast<uint8_t>(packed[4] + 1);
  ModelStoreWriter writer(kCurrentFormatID);
  ResourceFields fields;
  fields.name = writer.PlaceText(u"FP:plot");
  fields.kind = writer.PlaceText(u"FPlot");
  RecordBytes block;
  for (uint8_t byte : packed) block.Byte(byte);
  Handle handle{writer.PlaceRecord(block), static_cast<int32_t>(packed.size())};
  writer.Add(kFunctionPlotResourceClass, 1, PlotRecord(fields, handle, 0, kPackRdc1, 300, 150));
  MemoryFile stored;
  stored.bytes = writer.Finish();
  TestDocument open(stored);
  PlotRef damaged = testing::FindFirst<MFunctionPlotResource>(*open.Database(), kFunctionPlotResourceClass,
                                                              MFunctionPlotResource::From);
  ASSERT_TRUE(damaged.IsSet());
  // A block that fails to unpack leaves the plot bytes empty. Neither a metafile nor a bitmap is
  // made, and the counter shows nothing was rendered.
  EXPECT_TRUE(damaged->GetPlotBytes().empty());
  EXPECT_EQ(damaged->GetMetafile(false), nullptr);
  EXPECT_EQ(damaged->GetBitmap(false), nullptr);
  EXPECT_EQ(testing::PlotRenderings(), before);

  // Data that unpacks but holds no readable plot still shows the plot's own
  // message.
  PlotRef unreadable = manager->NewFunctionPlot(UnicodeString(kFunctionPlotKind));
  std::vector<uint8_t> junk(64, 0xEE);
  // Setting unreadable data succeeds, and a metafile is still made, holding the plot's message.
  ASSERT_TRUE(unreadable->SetPlotData(junk.data(), 64, 0, 300, 150));
  EXPECT_NE(unreadable->GetMetafile(false), nullptr);
  // A size no rendition is made for.
  PlotRef huge = StoredPlot();
  // A width of 20000 is accepted when set, but no metafile is made for it.
  ASSERT_TRUE(huge->SetPlotData(data.data(), static_cast<int32_t>(data.size()), 0, 20000, 150));
  EXPECT_EQ(huge->GetMetafile(false), nullptr);
}

TEST_F(FunctionPlotResourceTest, UnderANewIDAStoredPlotKeepsItsDataAndItsExtent) {
  PlotRef plot = StoredPlot();
  PlotRef other = StoredPlot();
  // Resources get ids when they are made: non-zero and different from each other.
  EXPECT_NE(plot->GetID(), 0);
  EXPECT_NE(plot->GetID(), other->GetID());
  // A copy in no database takes an id as it is.
  CArxCountedRef<MResource> copy = plot->CloneFor(CArxCountedRef<MObject>(), MResourceName());
  // A clone in no database keeps exactly the id it is given.
  copy->SetID(42);
  EXPECT_EQ(copy->GetID(), 42);
  ASSERT_TRUE(document->document->SaveDocument());
  // The first save gives the plot a place in the file, so the changes below alter a stored record.
  ASSERT_NE(plot->GetMark(), 0);
  // The new id and data of a different length are then saved over that stored record.
  plot->SetID(600);
  std::unique_ptr<plot::Plot> smaller = testing::RedLinePlot(100, 50);
  std::vector<uint8_t> data = plot::WritePlotResource(*smaller);
  data.push_back(0);  // another size than before
  ASSERT_TRUE(plot->SetPlotData(data.data(), static_cast<int32_t>(data.size()), 0, 100, 50));
  ASSERT_TRUE(document->document->SaveDocument());
  // Every reference into the document is released and the document dropped before the file is
  // opened again, so what is read comes only from the saved file.
  plot.Release();
  other.Release();
  manager.Release();
  exam.Release();
  document.reset();
  TestDocument open(file);
  // Found by its new id, the plot holds the new bytes and the new width.
  PlotRef found = testing::FindByID<MFunctionPlotResource>(*open.Database(), 600, kFunctionPlotResourceClass,
                                                           MFunctionPlotResource::From);
  ASSERT_TRUE(found.IsSet());
  EXPECT_EQ(found->GetPlotBytes(), data);
  EXPECT_EQ(found->GetWidth(), 100);
}

TEST_F(FunctionPlotResourceTest, TwoPlotsAreNeverTheSameAndACloneCopiesTheData) {
  PlotRef plot = StoredPlot();
  CArxCountedRef<MResource> copy = plot->CloneFor(CArxCountedRef<MObject>(), MResourceName());
  auto* clone = MFunctionPlotResource::From(copy.Get());
  ASSERT_NE(clone, nullptr);
  // The clone has the same name, data, width and pack method as its source.
  EXPECT_EQ(Text(clone->GetName()), Text(plot->GetName()));
  EXPECT_EQ(clone->GetPlotBytes(), plot->GetPlotBytes());
  EXPECT_EQ(clone->GetWidth(), 300);
  EXPECT_EQ(clone->GetPackMethod(), plot->GetPackMethod());
  // SameAs is false both ways, and even for a plot against itself, so no two plots are ever
  // treated as one.
  EXPECT_FALSE(plot->SameAs(*clone));
  EXPECT_FALSE(clone->SameAs(*plot));
  EXPECT_FALSE(plot->SameAs(*plot));
  // So a plot carried to another document is always copied.
  MemoryFile otherFile;
  TestDocument other(otherFile, /*writable=*/true);
  auto* otherExam = new MExam();
  CArxCountedRef<MProblemSet> held(otherExam);
  other.document->AddObject(otherExam);
  CArxCountedRef<MResourceManager> target = otherExam->GetResourceManager();
  // Because SameAs is always false, copying into another document's manager makes a new resource,
  // and FindEquivalent finds nothing for the plot's name.
  ASSERT_NE(target->CopyResource(*plot).Get(), nullptr);
  EXPECT_TRUE(target->FindEquivalent(*manager, plot->Name()).IsEmpty());

  PlotRef overwritten = StoredPlot(100, 50);
  // CopyFrom replaces the 100 by 50 plot's size and data with the source's.
  overwritten->CopyFrom(*plot);
  EXPECT_EQ(overwritten->GetWidth(), 300);
  EXPECT_EQ(overwritten->GetPlotBytes(), plot->GetPlotBytes());
}

TEST_F(FunctionPlotResourceTest, RunningOutOfMemoryKeepsTheOldDataWithTheNewSize) {
  std::vector<uint8_t> before(300, 'x');
  std::vector<uint8_t> after(300, 'y');
  bool keptOld = false;
  bool stored = false;
  // In pass k, allocation k fails. The loop ends at the first pass in which no failure was
  // injected, meaning SetPlotData made every allocation it needed, or after 50 passes.
  for (size_t k = 0; k < 50 && !stored; ++k) {
    SCOPED_TRACE(k);
    PlotRef plot = manager->NewFunctionPlot(UnicodeString(kFunctionPlotKind));
    // Each pass starts from a fresh plot holding the old data and a cached screen metafile, so the
    // dropping of the caches can be checked.
    ASSERT_TRUE(plot->SetPlotData(before.data(), 300, 0, 10, 20));
    ASSERT_NE(plot->GetMetafile(false), nullptr);
    bool done = false;
    int16_t code = 0;
    {
      faultsim::ScopedFailAfter failing(k, faultsim::FailMode::Next);
      // ArxCatch turns a thrown failure into its code and gives 0 otherwise; done is set only if
      // the call returned.
      code = store::ArxCatch([&] { done = plot->SetPlotData(after.data(), 300, 5, 30, 40); });
      stored = faultsim::InjectedFailures() == 0;
    }
    EXPECT_FALSE(plot->HasCachedMetafile()) << "the caches are dropped first";
    // A thrown failure must be out of memory, and it leaves nothing more to check in this pass.
    if (code != 0) {
      EXPECT_EQ(code, store::kArxOutOfMemory);
      continue;
    }
    // Whenever the call returns, the new width, height and kind are in place; done tells whether
    // the new data came with them or the old data was kept.
    EXPECT_EQ(plot->GetWidth(), 30);
    EXPECT_EQ(plot->GetHeight(), 40);
    EXPECT_EQ(plot->GetDataKind(), 5);
    EXPECT_EQ(plot->GetPlotBytes(), done ? after : before);
    keptOld = keptOld || !done;
  }
  // The loop must reach a pass without injected failures, and at least one pass must have kept the
  // old data under the new size.
  EXPECT_TRUE(stored);
  EXPECT_TRUE(keptOld);
}

}  // namespace
}  // namespace npoveq::model
