// Picture resources: their records in old and current formats (and the
// conversion between them), storing pictures and metafiles with their
// sizes, the one pack method of both renditions, damaged data, sameness and
// copies, field ids and re-indexed names, the cached renditions and their
// release, and running out of memory while storing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "model/MGraphicResource.h"
#include "model/MStringResource.h"
#include "model/PackCodec.h"
#include "plot/PlotStream.h"
#include "store/ArxFailure.h"
#include "store/CArxSelect.h"
#include "support/PictureResources.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::AppendHandle;
using testing::HalvesPicture;
using testing::Handle;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::ResourceFields;
using testing::TestDocument;
using GraphicRef = CArxCountedRef<MGraphicResource>;

// Converts through SystemText so that gtest can compare and print the names as plain std::string
// values.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Copies each char as one byte with no terminator. Used both for the "damaged" marker and for raw
// payloads such as "not a picture at all".
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The unpacked data of a rendition, or "damaged".
std::vector<uint8_t> DataOf(MGraphicResource& resource, bool high) {
  // The buffer is sized by GetDataSize, so a rendition whose size is refused (0) goes straight to
  // the marker without GetData being called.
  std::vector<uint8_t> data(static_cast<size_t>(resource.GetDataSize(high)));
  // GetData needs somewhere to write the data kind; the value is not used here.
  int16_t kind = -1;
  // The empty check comes first, so GetData never sees a zero-length buffer. A failing unpack also
  // yields the marker, which lets tests compare the result with Bytes("damaged").
  if (data.empty() || !resource.GetData(data.data(), static_cast<int32_t>(data.size()), &kind, high)) {
    return Bytes("damaged");
  }
  return data;
}

// ---- Records.

struct GraphicFields {
  // The shared resource part, written first by testing::ResourceRecord.
  ResourceFields resource;
  // Handles pair a placed block with its length (see PlaceBytes): the picture name text, the file
  // name text and the screen rendition's bytes.
  Handle pictureName, fileName, screen;
  int16_t kind = 0;
  // The pack method id recorded once for the resource; both renditions are read with it.
  int16_t method = 0;
  // Stored size; negative values are written as they are (see the -7 height below).
  int32_t width = 0;
  int32_t height = 0;
  // Written only for formats from 0x4F560004 on; a default handle means there is no high block.
  Handle high;
  // Also written only from 0x4F560004 on; older records read these as zero.
  int32_t reserved[2] = {0, 0};
};

// Lays out a picture record field by field in the order the reader expects. For 0x4F560003 the
// record ends after height. For 0x4F560004 and 0x4F56000B it goes on with the high handle and the
// two reserved longs.
RecordBytes GraphicRecord(int32_t format, const GraphicFields& f) {
  // The flag picks the non-string layout of the common resource part.
  RecordBytes record = testing::ResourceRecord(f.resource, /*stringResource=*/false);
  AppendHandle(record, f.pictureName);
  AppendHandle(record, f.fileName);
  AppendHandle(record, f.screen);
  record.Short(f.kind).Short(f.method).Long(f.width).Long(f.height);
  if (format >= 0x4F560004) {
    AppendHandle(record, f.high);
    record.Long(f.reserved[0]).Long(f.reserved[1]);
  }
  return record;
}

// Writes the bytes one item at a time into a record, places it, and returns a handle carrying the
// placement together with the byte count. For example, 12 bytes give Handle{place, 12}.
Handle PlaceBytes(ModelStoreWriter& writer, const std::vector<uint8_t>& bytes) {
  RecordBytes data;
  for (uint8_t byte : bytes) data.Byte(byte);
  return Handle{writer.PlaceRecord(data), static_cast<int32_t>(bytes.size())};
}

// The bytes packed by the method, as a file from any writer would hold them.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& data, uint32_t method) {
  // PackedSizeBound gives enough room for the worst case; PackBlock then reports the real length
  // and the method it actually used.
  std::vector<uint8_t> out(PackedSizeBound(static_cast<uint32_t>(data.size()), method));
  uint32_t length = 0;
  uint32_t used = 0;
  PackBlock(data.data(), out.data(), static_cast<uint32_t>(data.size()), method, &length, &used);
  // If the packer fell back to another method, the bytes would not match the method that the
  // caller writes into the record.
  EXPECT_EQ(used, method);
  // Trims the buffer to the packed length so that the stored block holds no slack.
  out.resize(length);
  return out;
}

// Leading bytes of a written record that AfterHeader drops, so that record comparisons skip them.
constexpr size_t kHeaderBytes = 6;

std::vector<uint8_t> AfterHeader(const std::vector<uint8_t>& record) {
  // A record shorter than the header gives an empty vector instead of an iterator past its end.
  if (record.size() < kHeaderBytes) return {};
  return std::vector<uint8_t>(record.begin() + kHeaderBytes, record.end());
}

// The fixture supplies the manager, document, exam, file, display and packingExam used below; the
// tests release some of them by hand before reopening the file.
class GraphicResourceTest : public testing::PictureResourceFixture {
 protected:
  // A store of the format holding one picture resource "GR:one" of the kind.
  std::vector<uint8_t> PictureStore(int32_t format, GraphicFields& f, const char16_t* kind,
                                    const std::vector<uint8_t>& screen, const std::vector<uint8_t>& high) {
    // Places every text and block first, then the record that points at them. f is filled with the
    // placed handles, so callers can rebuild the same record afterwards (see the conversion test).
    ModelStoreWriter writer(format);
    f.resource.name = writer.PlaceText(u"GR:one");
    f.resource.kind = writer.PlaceText(kind);
    f.pictureName = writer.PlaceText(u"Sunset");
    f.fileName = writer.PlaceText(u"C:sunset.png");
    f.screen = PlaceBytes(writer, screen);
    // With no high bytes, f.high stays a default handle and the reader falls back to the screen
    // rendition.
    if (!high.empty()) f.high = PlaceBytes(writer, high);
    // Added under kGraphicResourceClass with id 1; FindPicture relies on it being the first such
    // object.
    writer.Add(kGraphicResourceClass, 1, GraphicRecord(format, f));
    return writer.Finish();
  }

  // Takes the first object of the picture class in the opened database and casts it through
  // MGraphicResource::From.
  static GraphicRef FindPicture(TestDocument& open) {
    return testing::FindFirst<MGraphicResource>(*open.Database(), kGraphicResourceClass,
                                                MGraphicResource::From);
  }

  // Creates the resource through the fixture's manager, so it lives in the fixture's document.
  GraphicRef NewPicture(const char* kind = kGraphicKind) { return manager->NewGraphic(UnicodeString(kind)); }
};

TEST_F(GraphicResourceTest, RecordsOfEachFormatReadTheirFields) {
  std::vector<uint8_t> screen = HalvesPicture(20, 10)->Serialize();
  std::vector<uint8_t> high = HalvesPicture(40, 20)->Serialize();
  struct Row {
    int32_t format;
    int16_t method;
    bool hasHigh;
  };
  // One row per format. Rows of 0x4F560004 and later also carry a high block, packed with the same
  // method as the screen block.
  for (Row row : {Row{0x4F560003, 0, false}, Row{0x4F560004, 1, true}, Row{0x4F56000B, 2, true}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.format);
    GraphicFields f;
    f.kind = 5;
    f.method = row.method;
    f.width = 200;
    // A negative height checks that the field is read back signed and unchanged.
    f.height = -7;
    f.reserved[0] = 0x11223344;
    f.reserved[1] = -2;
    MemoryFile stored;
    stored.bytes = PictureStore(row.format, f, u"Graphic", Packed(screen, row.method),
                                row.format >= 0x4F560004 ? Packed(high, row.method) : std::vector<uint8_t>{});
    TestDocument open(stored);
    GraphicRef picture = FindPicture(open);
    ASSERT_TRUE(picture.IsSet());
    EXPECT_EQ(Text(picture->GetName()), "GR:one");
    EXPECT_EQ(Text(picture->GetPictureName()), "Sunset");
    UnicodeString fileName;
    picture->GetFileName(fileName);
    EXPECT_EQ(Text(fileName), "C:sunset.png");
    // The display text joins the picture name and the file name with a colon.
    EXPECT_EQ(Text(picture->GetDisplayText()), "Sunset:C:sunset.png");
    EXPECT_EQ(picture->GetDataKind(), 5);
    EXPECT_EQ(picture->GetPackMethod(), row.method);
    EXPECT_EQ(picture->GetWidth(), 200);
    EXPECT_EQ(picture->GetHeight(), -7);
    // The 0x4F560003 record has no reserved values, so both read as zero; the newer records give
    // back what was written.
    EXPECT_EQ(picture->GetReserved(0), row.hasHigh ? 0x11223344 : 0);
    EXPECT_EQ(picture->GetReserved(1), row.hasHigh ? -2 : 0);
    EXPECT_EQ(DataOf(*picture, false), screen);
    EXPECT_EQ(picture->GetResourceSize(), static_cast<int32_t>(screen.size()));
    // Without its own data the high rendition is the screen's.
    EXPECT_EQ(DataOf(*picture, true), row.hasHigh ? high : screen);
    int32_t width = 0;
    int32_t height = 0;
    // For the old format this falls back to the screen picture, giving 20 x 10 instead of 40 x 20.
    picture->GetPixelSize(width, height, /*high=*/true);
    EXPECT_EQ(width, row.hasHigh ? 40 : 20);
    EXPECT_EQ(height, row.hasHigh ? 20 : 10);
  }
}

TEST_F(GraphicResourceTest, AnOldRecordGainsAnEmptyHighRenditionAndReservedValuesWhenConverted) {
  std::vector<uint8_t> screen = HalvesPicture(20, 10)->Serialize();
  GraphicFields f;
  f.method = 0;
  f.width = 20;
  f.height = 10;
  MemoryFile stored;
  stored.bytes = PictureStore(0x4F560003, f, u"Graphic", screen, {});
  int32_t mark = 0;
  {
    // Writable, so that SaveDocument rewrites the record in the current format.
    TestDocument open(stored, /*writable=*/true);
    ASSERT_TRUE(open.opened);
    GraphicRef picture = FindPicture(open);
    ASSERT_TRUE(picture.IsSet());
    EXPECT_TRUE(open.document->SaveDocument());
    // The record's position in the file after saving; it is read straight from the bytes below.
    mark = picture->GetMark();
  }
  // The record of the current format: the same fields, then the high
  // rendition's empty entry and the two values, all zero.
  RecordBytes expected = GraphicRecord(kCurrentFormatID, f);
  // Reads exactly as many bytes as the expected current-format record occupies.
  std::vector<uint8_t> written = testing::RecordAt(stored.bytes, mark, expected.Size());
  EXPECT_EQ(AfterHeader(written), AfterHeader(expected.Bytes()));
  ASSERT_EQ(written.size(), expected.Size());
  // The last 16 bytes cover the appended high entry and the two reserved longs.
  EXPECT_EQ(std::vector<uint8_t>(written.end() - 16, written.end()), std::vector<uint8_t>(16, 0));
  TestDocument reopened(stored);
  GraphicRef picture = FindPicture(reopened);
  ASSERT_TRUE(picture.IsSet());
  // After conversion the high rendition is still empty, so it still falls back to the screen data.
  EXPECT_EQ(DataOf(*picture, true), screen);
}

TEST_F(GraphicResourceTest, APictureWrittenAndReadBackKeepsEveryField) {
  int32_t mark = 0;
  {
    GraphicRef picture = NewPicture();
    // The screen rendition at 96 dpi keeps its pixel size of 20 x 10 as the stored size.
    ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
    // The high rendition at 192 dpi does not change the stored size (see the sizing test).
    ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(40, 20), 192, 192, true));
    picture->SetName(UnicodeString("Trees"));
    picture->SetFileName(UnicodeString("trees.gif"));
    ASSERT_TRUE(document->document->SaveDocument());
    mark = picture->GetMark();
  }
  // Every reference into the fixture's document is dropped and the document is destroyed before
  // the file is opened again. This way the read below comes from the saved bytes alone.
  manager.Release();
  exam.Release();
  document.reset();
  TestDocument open(file);
  GraphicRef picture = FindPicture(open);
  ASSERT_TRUE(picture.IsSet());
  // The record keeps the position it was saved at.
  EXPECT_EQ(picture->GetMark(), mark);
  EXPECT_EQ(Text(picture->GetDisplayText()), "Trees:trees.gif");
  EXPECT_EQ(picture->GetWidth(), 20);
  EXPECT_EQ(picture->GetHeight(), 10);
  EXPECT_EQ(picture->GetPackMethod(), kPackRdc1);
  EXPECT_EQ(picture->GetReserved(0), 0);
  EXPECT_EQ(picture->GetReserved(1), 0);
  std::vector<uint8_t> screen = HalvesPicture(20, 10)->Serialize();
  // The serialised picture and eight zero bytes.
  screen.resize(screen.size() + 8, 0);
  EXPECT_EQ(DataOf(*picture, false), screen);
  int32_t width = 0;
  int32_t height = 0;
  // The high rendition reports its own 40 x 20 pixels, while the stored size stays 20 x 10.
  picture->GetPixelSize(width, height, true);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);
}

// ---- Storing.

TEST_F(GraphicResourceTest, APictureIsSizedInNinetySixthsOfAnInchFromItsResolution) {
  struct Row {
    int width, height;
    int16_t resolutionX, resolutionY;
    int32_t storedWidth, storedHeight;
  };
  // Stored size is pixels × 96 / resolution per axis. Examples: 200 × 96 / 192 = 100 and 100 × 96
  // / 48 = 200; 300 × 96 / 72 = 400. A resolution of 0 or -5 keeps the pixel size. For 30000 at 48
  // dpi, 30000 × 96 / 48 = 60000, which as a 16-bit value is 60000 - 65536 = -5536.
  const Row rows[] = {{200, 100, 96, 96, 200, 100},
                      {200, 100, 192, 48, 100, 200},
                      {300, 150, 72, 72, 400, 200},
                      {200, 100, 0, -5, 200, 100},      // no resolution: the screen's
                      {30000, 10, 48, 96, -5536, 10}};  // 16-bit, as stored
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height << " at " << row.resolutionX);
    GraphicRef picture = NewPicture();
    // Only the dimensions matter here, so a one-bit image is enough.
    std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(row.width, row.height, 1);
    ASSERT_TRUE(picture->SetFromPicture(*image, row.resolutionX, row.resolutionY, false));
    EXPECT_EQ(picture->GetWidth(), row.storedWidth);
    EXPECT_EQ(picture->GetHeight(), row.storedHeight);
    // The high rendition keeps the size.
    ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(8, 8), 300, 300, true));
    EXPECT_EQ(picture->GetWidth(), row.storedWidth);
  }
}

TEST_F(GraphicResourceTest, PixelSizesFollowTheKind) {
  // At 120 x 72 dpi, the stored 200 x 100 scales to 200 × 120 / 96 = 250 and 100 × 72 / 96 = 75.
  // These are the values expected for "Picture" and from GetScaledSize.
  shell::SetScreenResolution({120, 72});
  struct Row {
    const char* kind;
    int32_t width, height;
  };
  // Stored 200 x 100 (1/96 inch) from a 20 x 10 picture.
  for (Row row : {Row{"Graphic", 20, 10}, Row{"WindowsMetaFile", 200, 100}, Row{"Picture", 250, 75}}) {
    SCOPED_TRACE(row.kind);
    GraphicRef picture = NewPicture(row.kind);
    ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
    // Without a metafile only the size is set.
    EXPECT_FALSE(picture->SetFromMetafile(nullptr, 200, 100));
    int32_t width = 0;
    int32_t height = 0;
    // The pixel size depends on the kind: "Graphic" answers with the picture's own 20 x 10,
    // "WindowsMetaFile" with the stored size, and "Picture" with the size scaled to the screen.
    picture->GetPixelSize(width, height, false);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    // Whatever the kind, the scaled size converts the stored 1/96-inch size to the screen
    // resolution.
    picture->GetScaledSize(width, height);
    EXPECT_EQ(width, 250);
    EXPECT_EQ(height, 75);
  }
}

TEST_F(GraphicResourceTest, AMetafileIsStoredWithItsSize) {
  HENHMETAFILE metafile = testing::QuarterMetafile(100, 60);
  GraphicRef picture = NewPicture(kWindowsMetaFileKind);
  ASSERT_TRUE(picture->SetFromMetafile(metafile, 100, 60));
  EXPECT_EQ(picture->GetWidth(), 100);
  EXPECT_EQ(picture->GetHeight(), 60);
  // The first call, with no buffer, returns the size; the second fills the buffer.
  std::vector<uint8_t> bits(GetEnhMetaFileBits(metafile, 0, nullptr));
  GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
  // The stored data is the metafile's bits byte for byte, with nothing appended.
  EXPECT_EQ(DataOf(*picture, false), bits);
  // The handle is deleted only after the comparison; the resource keeps its own copy of the bytes.
  DeleteEnhMetaFile(metafile);
}

TEST_F(GraphicResourceTest, BothRenditionsAlwaysUnpackByTheOneMethod) {
  std::vector<uint8_t> screen(400, 'a');
  std::vector<uint8_t> tiny(10, 'b');
  struct Row {
    const char* what;
    bool tinyIsHigh;
  };
  for (Row row : {Row{"a tiny high rendition", true}, Row{"a tiny screen rendition", false}}) {
    SCOPED_TRACE(row.what);
    GraphicRef picture = NewPicture();
    // 400 equal bytes make the other rendition pack with RDC1 first.
    ASSERT_TRUE(picture->SetData(screen.data(), 400, 0, !row.tinyIsHigh));
    EXPECT_EQ(picture->GetPackMethod(), kPackRdc1);
    // Under 25 bytes the data is stored as it is: the other rendition goes
    // in stored too.
    ASSERT_TRUE(picture->SetData(tiny.data(), 10, 0, row.tinyIsHigh));
    EXPECT_EQ(picture->GetPackMethod(), kPackStored);
    // The other rendition is repacked along with it, and both still unpack to their own data.
    EXPECT_EQ(DataOf(*picture, row.tinyIsHigh), tiny);
    EXPECT_EQ(DataOf(*picture, !row.tinyIsHigh), screen);
    // Both packed again.
    ASSERT_TRUE(picture->SetData(screen.data(), 400, 0, row.tinyIsHigh));
    EXPECT_EQ(DataOf(*picture, row.tinyIsHigh), screen);
    EXPECT_EQ(DataOf(*picture, !row.tinyIsHigh), screen);
  }
}

TEST_F(GraphicResourceTest, DataIsPackedWithTheDocumentsMethod) {
  std::vector<uint8_t> data(300);
  // A short repeating pattern (0 to 6) that every method can round-trip.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
  for (int method : {kPackStored, kPackRdc1, kPackGzip}) {
    SCOPED_TRACE(method);
    // The fixture's exam decides the method; each new picture takes whatever value is set at that
    // moment.
    packingExam->method = method;
    GraphicRef picture = NewPicture();
    ASSERT_TRUE(picture->SetData(data.data(), 300, 3, false));
    EXPECT_EQ(picture->GetPackMethod(), method);
    EXPECT_EQ(picture->GetDataKind(), 3);
    EXPECT_EQ(DataOf(*picture, false), data);
  }
  // An exam stores its document's data as it is; without a problem set it
  // is packed as RDC1.
  MemoryFile examFile;
  TestDocument open(examFile, /*writable=*/true);
  // A plain exam added to a fresh document; its pictures are stored with kPackStored.
  auto* plainExam = new MExam();
  CArxCountedRef<MProblemSet> held(plainExam);
  open.document->AddObject(plainExam);
  GraphicRef stored = plainExam->GetResourceManager()->NewGraphic(UnicodeString(kGraphicKind));
  ASSERT_TRUE(stored->SetData(data.data(), 300, 0, false));
  EXPECT_EQ(stored->GetPackMethod(), kPackStored);
  // This resource is in no document, so no exam picks its method and it falls back to RDC1.
  auto* alone = new MGraphicResource(MResourceName("GR:alone"), UnicodeString(kGraphicKind));
  GraphicRef standAlone(alone);
  // Drops the reference held since construction, leaving standAlone in charge of the object's
  // lifetime.
  alone->CArxPersist::RemoveReference();
  ASSERT_TRUE(alone->SetData(data.data(), 300, 0, false));
  EXPECT_EQ(alone->GetPackMethod(), kPackRdc1);
  EXPECT_EQ(DataOf(*alone, false), data);
}

TEST_F(GraphicResourceTest, DamagedDataGivesNoPictureAndNoAllocationForItsClaim) {
  std::vector<uint8_t> picture = HalvesPicture(20, 10)->Serialize();
  // The same picture packed both ways, as the base bytes that each row damages.
  std::vector<uint8_t> rdc = Packed(picture, kPackRdc1);
  std::vector<uint8_t> gzip = Packed(picture, kPackGzip);
  // Takes the bytes by value, so each row changes its own copy and the base vectors stay intact.
  auto withByte = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  struct Row {
    const char* what;
    int16_t method;
    std::vector<uint8_t> data;
    // Marks the rows where GetDataSize must answer 0, meaning no buffer is sized for the claim.
    bool sizeRefused;  // the claimed size is refused before anything is made for it
  };
  const Row rows[] = {
      {"an RDC1 header claiming 2 GB", kPackRdc1, withByte(rdc, 7, 0x80), true},
      {"an RDC1 header claiming a little more", kPackRdc1, withByte(rdc, 4, static_cast<uint8_t>(rdc[4] + 1)),
       false},
      {"RDC1 cut short", kPackRdc1, std::vector<uint8_t>(rdc.begin(), rdc.end() - 5), false},
      {"a GZIP stream with a broken byte", kPackGzip,
       withByte(gzip, gzip.size() - 3, gzip[gzip.size() - 3] ^ 0xFF), false},
      {"a GZIP header claiming 2 GB", kPackGzip, withByte(gzip, 7, 0x80), true},
      {"an unknown method", 7, picture, true},
      {"a header alone", kPackRdc1, std::vector<uint8_t>(rdc.begin(), rdc.begin() + 6), true},
      {"bytes that are no picture", kPackStored, Bytes("not a picture at all"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GraphicFields f;
    f.method = row.method;
    f.width = 20;
    f.height = 10;
    MemoryFile stored;
    stored.bytes = PictureStore(kCurrentFormatID, f, u"Graphic", row.data, {});
    TestDocument open(stored);
    GraphicRef resource = FindPicture(open);
    ASSERT_TRUE(resource.IsSet());
    // Only rows whose size claim is refused are checked for a size of 0; the others may report a
    // size and still fail to unpack.
    if (row.sizeRefused) {
      EXPECT_EQ(resource->GetDataSize(false), 0);
    }
    // Stored data comes back unchanged, so the "damaged" marker is expected only from packed rows.
    if (row.method != kPackStored) {
      EXPECT_EQ(DataOf(*resource, false), Bytes("damaged"));
    }
    // No row may give a decoded picture, a bitmap or a metafile.
    EXPECT_EQ(resource->GetPicture(false), nullptr);
    EXPECT_EQ(resource->GetBitmap(false), nullptr);
    EXPECT_EQ(resource->GetEnhMetaFile(false), nullptr);
    // Starting at -1 shows that GetPixelSize writes 0 x 0 instead of leaving the values untouched.
    int32_t width = -1;
    int32_t height = -1;
    resource->GetPixelSize(width, height, false);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

TEST_F(GraphicResourceTest, ADataBlockOutsideTheFileFailsTheRead) {
  GraphicFields f;
  MemoryFile stored;
  // The screen block's length reaches past the end of the file.
  ModelStoreWriter writer(kCurrentFormatID);
  f.resource.name = writer.PlaceText(u"GR:one");
  f.resource.kind = writer.PlaceText(u"Graphic");
  // The block is placed at 64 with a length of 0x7FFFFF00, which reaches far past the end of a
  // file this small.
  f.screen = Handle{64, 0x7FFFFF00};
  writer.Add(kGraphicResourceClass, 1, GraphicRecord(kCurrentFormatID, f));
  stored.bytes = writer.Finish();
  TestDocument open(stored);
  // The read fails by throwing; ArxCatch turns that into its code, which must be -1.
  int16_t code = store::ArxCatch([&] { FindPicture(open); });
  EXPECT_EQ(code, -1);
}

TEST_F(GraphicResourceTest, UnderANewIDAStoredPictureKeepsItsDataAndItsExtents) {
  GraphicRef picture = NewPicture();
  GraphicRef other = NewPicture();
  EXPECT_NE(picture->GetID(), 0);
  // Every new picture gets its own nonzero id.
  EXPECT_NE(picture->GetID(), other->GetID());
  // A copy in no database takes an id as it is.
  CArxCountedRef<MResource> copy = picture->CloneFor(CArxCountedRef<MObject>(), MResourceName());
  // With no database to keep ids unique, SetID takes the value as it is.
  copy->SetID(42);
  EXPECT_EQ(copy->GetID(), 42);
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(40, 20), 96, 96, true));
  ASSERT_TRUE(document->document->SaveDocument());
  // A nonzero mark shows the picture has a record in the file before its id changes.
  ASSERT_NE(picture->GetMark(), 0);
  // The id changes after the first save; the second save must write the data under id 500.
  picture->SetID(500);
  // Both renditions change their size afterwards: each gets its new extent.
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(30, 10), 96, 96, false));
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(50, 20), 96, 96, true));
  // The unpacked renditions are captured before saving, to compare with what the reopened file
  // gives.
  std::vector<uint8_t> screen = DataOf(*picture, false);
  std::vector<uint8_t> high = DataOf(*picture, true);
  ASSERT_TRUE(document->document->SaveDocument());
  // As in the round-trip test, every reference is dropped before the file is opened again.
  picture.Release();
  other.Release();
  manager.Release();
  exam.Release();
  document.reset();
  TestDocument open(file);
  // Found by the new id, so the record must have moved to 500 together with both data blocks.
  GraphicRef found = testing::FindByID<MGraphicResource>(*open.Database(), 500, kGraphicResourceClass,
                                                         MGraphicResource::From);
  ASSERT_TRUE(found.IsSet());
  EXPECT_EQ(DataOf(*found, false), screen);
  EXPECT_EQ(DataOf(*found, true), high);
}

// ---- Sameness and copies.

TEST_F(GraphicResourceTest, PicturesAreTheSameOnlyWithEveryFieldAndByteEqual) {
  GraphicRef original = NewPicture();
  ASSERT_TRUE(original->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  ASSERT_TRUE(original->SetFromPicture(*HalvesPicture(40, 20), 96, 96, true));
  original->SetName(UnicodeString("Trees"));
  original->SetFileName(UnicodeString("trees.gif"));
  using Change = void (*)(MGraphicResource&);
  struct Row {
    const char* what;
    Change change;
    bool same;
  };
  // Each row changes a fresh clone of the original. Changing the resource name within the same
  // "GR:" prefix keeps the pictures the same. Changing the prefix, the kind text, the picture
  // name, the file name (case included), the data kind, either rendition's bytes or the stored
  // size makes them differ.
  const Row rows[] = {
      {"a copy", [](MGraphicResource&) {}, true},
      {"another kind text", [](MGraphicResource& r) { r.SetKindText(UnicodeString("Picture")); }, false},
      {"another prefix", [](MGraphicResource& r) { r.MResource::SetName(MResourceName("FP:x")); }, false},
      {"another resource name", [](MGraphicResource& r) { r.MResource::SetName(MResourceName("GR:x")); },
       true},
      {"another picture name", [](MGraphicResource& r) { r.SetName(UnicodeString("trees")); }, false},
      {"another file name", [](MGraphicResource& r) { r.SetFileName(UnicodeString("Trees.gif")); }, false},
      {"another data kind",
       [](MGraphicResource& r) {
         std::vector<uint8_t> data = DataOf(r, true);
         // Re-sets the same high bytes with data kind 1, so only the kind differs.
         r.SetData(data.data(), static_cast<int32_t>(data.size()), 1, true);
       },
       false},
      {"another screen rendition",
       [](MGraphicResource& r) {
         std::vector<uint8_t> data = HalvesPicture(20, 10)->Serialize();
         data.resize(data.size() + 8, 0);
         // Changes only the last of the eight trailing zero bytes that a stored picture carries.
         data[data.size() - 1] = 1;
         r.SetData(data.data(), static_cast<int32_t>(data.size()), 0, false);
       },
       false},
      {"another high rendition",
       [](MGraphicResource& r) { r.SetFromPicture(*HalvesPicture(41, 20), 96, 96, true); }, false},
      {"another width",
       [](MGraphicResource& r) {
         std::unique_ptr<toolkit::Image> image = HalvesPicture(20, 10);
         // The same pixels at 48 dpi give a stored width of 40 instead of 20.
         r.SetFromPicture(*image, 48, 96, false);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CArxCountedRef<MResource> copy = original->CloneFor(CArxCountedRef<MObject>(), MResourceName());
    ASSERT_TRUE(copy.IsSet());
    auto* picture = MGraphicResource::From(copy.Get());
    ASSERT_NE(picture, nullptr);
    row.change(*picture);
    // Both directions are checked, so the comparison must be symmetric.
    EXPECT_EQ(original->SameAs(*picture), row.same);
    EXPECT_EQ(picture->SameAs(*original), row.same);
  }
  // A string resource of the same prefix and kind is not a picture.
  CArxCountedRef<MStringResource> text = manager->NewStringResource(UnicodeString(kGraphicKind));
  // The string resource gets the same name and kind as the picture, but the class differs.
  text->MResource::SetName(original->Name());
  EXPECT_FALSE(original->SameAs(*text));
}

TEST_F(GraphicResourceTest, ACloneCopiesEverythingButTheCaches) {
  GraphicRef original = NewPicture();
  ASSERT_TRUE(original->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  ASSERT_TRUE(original->SetFromPicture(*HalvesPicture(40, 20), 96, 96, true));
  original->SetName(UnicodeString("Trees"));
  original->SetFileName(UnicodeString("trees.gif"));
  // Gives the original a use count of 1, which the clone must not inherit.
  original->AddUse();
  // Fills the original's bitmap cache, so the check that the clone has no cached bitmap means
  // something.
  ASSERT_NE(original->GetBitmap(false), nullptr);
  CArxCountedRef<MResource> copy = original->CloneFor(CArxCountedRef<MObject>(), MResourceName("GR:copy"));
  auto* picture = MGraphicResource::From(copy.Get());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(Text(picture->GetName()), "GR:copy");
  EXPECT_EQ(picture->GetUseCount(), 0);
  EXPECT_EQ(Text(picture->GetDisplayText()), "Trees:trees.gif");
  EXPECT_EQ(Text(picture->GetKindText()), "Graphic");
  EXPECT_EQ(picture->GetWidth(), 20);
  EXPECT_EQ(DataOf(*picture, false), DataOf(*original, false));
  EXPECT_EQ(DataOf(*picture, true), DataOf(*original, true));
  EXPECT_FALSE(picture->HasCachedBitmap(false));
  // The clone belongs to no database until it is added.
  EXPECT_EQ(picture->GetDatabase(), nullptr);
  // Copied into the document, it is found under its name.
  document->document->AddObject(picture);
  // Adding the clone to the document makes the manager find it under the name given to CloneFor.
  EXPECT_EQ(manager->FindGraphic(MResourceName("GR:copy")).Get(), picture);

  // CopyFrom takes the same fields over an existing picture.
  GraphicRef other = NewPicture(kPictureKind);
  other->CopyFrom(*original);
  EXPECT_EQ(Text(other->GetDisplayText()), "Trees:trees.gif");
  EXPECT_EQ(DataOf(*other, true), DataOf(*original, true));
  // Unlike the clone, other ends with a use count of 1, the same as the original's.
  EXPECT_EQ(other->GetUseCount(), 1);
}

TEST_F(GraphicResourceTest, FieldsAnswerTheNamesAndIndexThePictureName) {
  GraphicRef picture = NewPicture();
  std::string longName(40, 'p');
  picture->SetName(UnicodeString(longName.c_str()));
  picture->SetFileName(UnicodeString("C:\\pictures\\trees.gif"));
  const char* file = nullptr;
  // A string pointer field returns the file name whole.
  ASSERT_TRUE(picture->GetField(kGraphicFileNameField, store::kArxTypeStringPointer, &file));
  EXPECT_STREQ(file, "C:\\pictures\\trees.gif");
  char key[32] = {};
  // A text field is copied into the 32-byte buffer, so the 40-character picture name comes back as
  // 31 characters plus the terminator.
  ASSERT_TRUE(picture->GetField(kGraphicPictureNameField, store::kArxTypeText, key, sizeof key));
  EXPECT_EQ(std::string(key), std::string(31, 'p'));
  const char* kind = nullptr;
  ASSERT_TRUE(picture->GetField(kResourceKindField, store::kArxTypeStringPointer, &kind));
  EXPECT_STREQ(kind, "Graphic");

  // A new picture name is in the class-39 index at once, the old one not.
  picture->SetName(UnicodeString("Trees"));
  // After SetName the modifier system reads "DOS".
  EXPECT_EQ(Text(picture->GetModifierSystem()), "DOS");
  auto findByPictureName = [&](const char* name) {
    store::CArxStringSelect select(kGraphicPictureNameField, name);
    store::CArxPersist* found =
        document->Database()->FindObject(kGraphicResourceClass, &select, /*subclasses=*/false);
    // The reference taken by FindObject is released at once; only the pointer is compared.
    if (found) found->RemoveReference();
    return found;
  };
  EXPECT_EQ(findByPictureName("Trees"), picture.Get());
  // The old name is no longer found under its truncated key.
  EXPECT_EQ(findByPictureName(std::string(31, 'p').c_str()), nullptr);
  picture->SetFileName(UnicodeString("leaves.gif"));
  // Changing the file name leaves the picture-name index as it was.
  EXPECT_EQ(findByPictureName("Trees"), picture.Get());
}

// ---- Renditions.

TEST_F(GraphicResourceTest, ABitmapIsMadeForTheDisplayAndCachedPerVariant) {
  GraphicRef picture = NewPicture();
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(40, 20), 192, 192, true));
  HBITMAP screen = picture->GetBitmap(false);
  ASSERT_NE(screen, nullptr);
  // A second call returns the same handle from the cache instead of making a new one.
  EXPECT_EQ(picture->GetBitmap(false), screen) << "cached";
  EXPECT_TRUE(picture->HasCachedBitmap(false));
  EXPECT_TRUE(picture->HasCachedPicture(false));
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(screen, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 20);
  EXPECT_EQ(info.bmHeight, 10);
  // Its pixels, the right way up: black on top, red left, blue right.
  HDC memory = CreateCompatibleDC(display->DC());
  HGDIOBJ old = SelectObject(memory, screen);
  EXPECT_EQ(win32::testing::PixelAt(memory, 3, 0), testing::kBlack);
  EXPECT_EQ(win32::testing::PixelAt(memory, 3, 6), testing::kRed);
  EXPECT_EQ(win32::testing::PixelAt(memory, 15, 6), testing::kBlue);
  // The original object is put back before DeleteDC, so the bitmap is not left selected in a DC
  // that is being destroyed.
  SelectObject(memory, old);
  DeleteDC(memory);

  // Asking for the high variant replaces the cached screen picture and screen bitmap (checked just
  // below).
  HBITMAP high = picture->GetBitmap(true);
  ASSERT_NE(high, nullptr);
  ASSERT_TRUE(GetObjectW(high, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 40);
  EXPECT_TRUE(picture->HasCachedPicture(true));
  EXPECT_FALSE(picture->HasCachedPicture(false));
  EXPECT_TRUE(picture->HasCachedBitmap(true));
  EXPECT_FALSE(picture->HasCachedBitmap(false));

  // Storing drops them.
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(8, 8), 96, 96, false));
  EXPECT_FALSE(picture->HasCachedBitmap(true));
  EXPECT_FALSE(picture->HasCachedPicture(true));

  // Without a display no bitmap is made; the decoded picture needs none.
  shell::SetCurrentDisplay(nullptr);
  EXPECT_EQ(picture->GetBitmap(false), nullptr);
  EXPECT_NE(picture->GetPicture(false), nullptr);
}

TEST_F(GraphicResourceTest, TheDecodedPictureIsTheDeviceIndependentCopy) {
  GraphicRef picture = NewPicture();
  std::unique_ptr<toolkit::Image> image = HalvesPicture(6, 3);
  // The colour at index 1 becomes the transparent colour.
  image->SetTransparentIndex(1);
  ASSERT_TRUE(picture->SetFromPicture(*image, 96, 96, false));
  const GraphicPicture* decoded = picture->GetPicture(false);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->Width(), 6);
  EXPECT_EQ(decoded->Height(), 3);
  // A paletted picture decodes to 8 bits with a full palette of 256 entries.
  EXPECT_EQ(decoded->BitCount(), 8);
  EXPECT_EQ(decoded->ColourCount(), 256);
  // Bottom-up rows: the last row is the black top row. The transparent
  // colour is white, so that the AND drawing leaves the page.
  const uint8_t* top = decoded->Bits() + 2 * 8;
  const RGBQUAD& black = decoded->Colours()[top[0]];
  EXPECT_EQ(black.rgbRed + black.rgbGreen + black.rgbBlue, 0);
  // Byte 5 is the last pixel of the bottom row, in the right half; it reads as white, the
  // transparent colour.
  const RGBQUAD& right = decoded->Colours()[decoded->Bits()[5]];
  EXPECT_EQ(right.rgbRed + right.rgbGreen + right.rgbBlue, 3 * 255);
  const RGBQUAD& left = decoded->Colours()[decoded->Bits()[0]];
  EXPECT_EQ(left.rgbRed, 255);
  EXPECT_EQ(left.rgbBlue, 0);

  // A picture of more colours: 32 bits, partly transparent pixels over white.
  std::unique_ptr<toolkit::Image> full = toolkit::Image::Create(2, 1, 32);
  reinterpret_cast<uint32_t*>(full->Row(0))[0] = 0xFF0000FF;
  reinterpret_cast<uint32_t*>(full->Row(0))[1] = 0x00000000;
  GraphicRef deep = NewPicture();
  ASSERT_TRUE(deep->SetFromPicture(*full, 96, 96, false));
  const GraphicPicture* fullDecoded = deep->GetPicture(false);
  ASSERT_NE(fullDecoded, nullptr);
  EXPECT_EQ(fullDecoded->BitCount(), 32);
  const uint8_t* bits = fullDecoded->Bits();
  // The all-zero pixel is composed over white and comes out 255, 255, 255. Each decoded pixel ends
  // with a 0 byte.
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 8), (std::vector<uint8_t>{255, 0, 0, 0, 255, 255, 255, 0}));
}

TEST_F(GraphicResourceTest, AMetafileIsPlayedIntoItsBitmapUnlessItComesFromElsewhere) {
  HENHMETAFILE metafile = testing::QuarterMetafile(100, 60);
  GraphicRef picture = NewPicture(kWindowsMetaFileKind);
  ASSERT_TRUE(picture->SetFromMetafile(metafile, 100, 60));
  // The metafile handle is deleted right after storing; the resource rebuilds its own from the
  // stored bytes.
  DeleteEnhMetaFile(metafile);
  EXPECT_NE(picture->GetEnhMetaFile(false), nullptr);
  // A metafile kind has no decoded picture, only the metafile and the bitmap played from it.
  EXPECT_EQ(picture->GetPicture(false), nullptr);
  HBITMAP bitmap = picture->GetBitmap(false);
  ASSERT_NE(bitmap, nullptr);
  HDC memory = CreateCompatibleDC(display->DC());
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The metafile from QuarterMetafile(100, 60), played into the bitmap, is green at (10, 10) and
  // white at (80, 10) and (10, 50).
  EXPECT_EQ(win32::testing::PixelAt(memory, 10, 10), testing::kGreen);
  EXPECT_EQ(win32::testing::PixelAt(memory, 80, 10), testing::kWhite);
  EXPECT_EQ(win32::testing::PixelAt(memory, 10, 50), testing::kWhite);
  SelectObject(memory, old);
  DeleteDC(memory);

  GraphicRef foreign = NewPicture(kWindowsMetaFileKind);
  std::vector<uint8_t> bytes = testing::ForeignMetafileBytes();
  // Foreign metafile bytes are stored as they came: the metafile is kept but not played into a
  // bitmap.
  ASSERT_TRUE(foreign->SetData(bytes.data(), static_cast<int32_t>(bytes.size()), 0, false));
  EXPECT_NE(foreign->GetEnhMetaFile(false), nullptr) << "kept";
  EXPECT_EQ(foreign->GetBitmap(false), nullptr) << "but not played";
  EXPECT_EQ(DataOf(*foreign, false), bytes) << "and its bytes stay as they came";
}

TEST_F(GraphicResourceTest, APicturesMetafileHoldsItsBitmapAtTheStoredSize) {
  GraphicRef picture = NewPicture();
  ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 48, 48, false));
  // 20 pixels at 48 dpi give a stored width of 20 × 96 / 48 = 40.
  ASSERT_EQ(picture->GetWidth(), 40);
  HENHMETAFILE metafile = picture->GetEnhMetaFile(false);
  ASSERT_NE(metafile, nullptr);
  EXPECT_TRUE(picture->HasCachedMetafile());
  // Its frame is the stored size from the origin, in 0.01 mm of the screen.
  ENHMETAHEADER header{};
  ASSERT_NE(GetEnhMetaFileHeader(metafile, sizeof header, &header), 0u);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(header.rclFrame.left, 0);
  EXPECT_EQ(header.rclFrame.top, 0);
  // The frame is given in 0.01 mm from the screen's millimetres per pixel. For example, 40 px on a
  // 1920-pixel-wide, 508 mm screen gives 40 × 100 × 508 / 1920 = 1058.
  EXPECT_EQ(header.rclFrame.right,
            40 * 100 * GetDeviceCaps(screen, HORZSIZE) / GetDeviceCaps(screen, HORZRES));
  EXPECT_EQ(header.rclFrame.bottom,
            20 * 100 * GetDeviceCaps(screen, VERTSIZE) / GetDeviceCaps(screen, VERTRES));
  ReleaseDC(nullptr, screen);
  win32::testing::MemoryCanvas canvas(100, 50);
  RECT target{0, 0, 80, 40};
  // Played into an 80 x 40 target, red lies to the left, blue to the right, and x = 90 stays white
  // as it is outside the target.
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, metafile, &target));
  EXPECT_EQ(canvas.Pixel(10, 20), testing::kRed);
  EXPECT_EQ(canvas.Pixel(70, 20), testing::kBlue);
  EXPECT_EQ(canvas.Pixel(90, 20), testing::kWhite);
  // ReleasePictures drops all three caches: the metafile, the bitmap and the decoded picture.
  picture->ReleasePictures();
  EXPECT_FALSE(picture->HasCachedMetafile());
  EXPECT_FALSE(picture->HasCachedBitmap(false));
  EXPECT_FALSE(picture->HasCachedPicture(false));
}

TEST_F(GraphicResourceTest, ReleasingAllDropsTheCachesOfEveryLivePicture) {
  GraphicRef first = NewPicture();
  GraphicRef second = NewPicture();
  // Both pictures get a cached picture and bitmap before the release.
  for (MGraphicResource* picture : {first.Get(), second.Get()}) {
    ASSERT_TRUE(picture->SetFromPicture(*HalvesPicture(20, 10), 96, 96, false));
    ASSERT_NE(picture->GetBitmap(false), nullptr);
  }
  {
    // One that comes and goes in between leaves the list sound.
    auto* passing = new MGraphicResource(MResourceName("GR:p"), UnicodeString(kGraphicKind));
    passing->SetFromPicture(*HalvesPicture(4, 4), 96, 96, false);
    passing->GetPicture(false);
    // This picture is freed before the release below; ReleaseAllGraphicPictures must still reach
    // the two live pictures afterwards.
    passing->CArxPersist::RemoveReference();
  }
  ReleaseAllGraphicPictures();
  for (MGraphicResource* picture : {first.Get(), second.Get()}) {
    EXPECT_FALSE(picture->HasCachedBitmap(false));
    EXPECT_FALSE(picture->HasCachedPicture(false));
  }
  // A released cache is rebuilt on the next request.
  ASSERT_NE(first->GetBitmap(false), nullptr) << "made again on demand";
}

// ---- Memory.

TEST_F(GraphicResourceTest, RunningOutOfMemoryWhileStoringKeepsTheOldDataOrStoresItUnpacked) {
  // A block of equal bytes as the old data and a 0-to-4 pattern as the new, so the two are easy to
  // tell apart.
  std::vector<uint8_t> before(300, 'x');
  std::vector<uint8_t> after(300);
  for (size_t i = 0; i < after.size(); ++i) after[i] = static_cast<uint8_t>(i % 5);
  bool keptOld = false;
  bool storedUnpacked = false;
  bool stored = false;
  // Each round lets the first k allocations succeed and fails the next one, moving the failure one
  // step further through SetData. The loop ends once a round runs with no failure.
  for (size_t k = 0; k < 50 && !stored; ++k) {
    SCOPED_TRACE(k);
    GraphicRef picture = NewPicture();
    // The old data is stored before the failure window opens, so it is never affected by the
    // injected fault.
    ASSERT_TRUE(picture->SetData(before.data(), 300, 0, false));
    bool done = false;
    int16_t code = 0;
    {
      faultsim::ScopedFailAfter failing(k, faultsim::FailMode::Next);
      code = store::ArxCatch([&] { done = picture->SetData(after.data(), 300, 0, false); });
      // No injected failure means the failure point lay past the last allocation SetData needs, so
      // every later k would pass as well.
      stored = faultsim::InjectedFailures() == 0;
    }
    // A thrown failure must be out of memory and nothing else.
    if (code != 0) {
      EXPECT_EQ(code, store::kArxOutOfMemory);
      continue;
    }
    // A false return must leave the old data readable and unchanged.
    if (!done) {
      keptOld = true;
      EXPECT_EQ(DataOf(*picture, false), before);
      continue;
    }
    EXPECT_EQ(DataOf(*picture, false), after);
    // The new data is right either way; this only records that it was once stored unpacked.
    if (picture->GetPackMethod() == kPackStored) storedUnpacked = true;
  }
  EXPECT_TRUE(stored);
  // Between them, the rounds must cover a false return that keeps the old data and a success that
  // stores the data unpacked.
  EXPECT_TRUE(keptOld) << "the packing buffer failed once";
  EXPECT_TRUE(storedUnpacked) << "the exact copy failed once";
}

// ---- Fuzz seeds.

// The input of the picture resource fuzz target: kind, method, width,
// height, the screen block's length, the blocks.
std::vector<uint8_t> ResourceSeed(int kind, int method, int16_t width, int16_t height,
                                  const std::vector<uint8_t>& screen, const std::vector<uint8_t>& high = {}) {
  // Layout: a kind byte, a method byte, then width, height and the screen length, each as two
  // bytes high-first, then the screen block, then the high block. The high block's length is
  // whatever remains. For example, a width of -5 becomes 0xFF, 0xFB.
  std::vector<uint8_t> seed = {static_cast<uint8_t>(kind),
                               static_cast<uint8_t>(method),
                               static_cast<uint8_t>(static_cast<uint16_t>(width) >> 8),
                               static_cast<uint8_t>(width),
                               static_cast<uint8_t>(static_cast<uint16_t>(height) >> 8),
                               static_cast<uint8_t>(height),
                               static_cast<uint8_t>(screen.size() >> 8),
                               static_cast<uint8_t>(screen.size())};
  seed.insert(seed.end(), screen.begin(), screen.end());
  seed.insert(seed.end(), high.begin(), high.end());
  return seed;
}

TEST_F(GraphicResourceTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_PICTURE_RESOURCE_SEEDS");
  // Without the variable the test is skipped, so ordinary runs write no files.
  if (!directory) GTEST_SKIP() << "set NPOVEQ_PICTURE_RESOURCE_SEEDS to a directory to write the fuzz seeds";
  std::vector<uint8_t> picture = HalvesPicture(20, 10)->Serialize();
  std::vector<uint8_t> high = HalvesPicture(40, 20)->Serialize();
  HENHMETAFILE metafile = testing::QuarterMetafile(30, 20);
  std::vector<uint8_t> bits(GetEnhMetaFileBits(metafile, 0, nullptr));
  GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
  DeleteEnhMetaFile(metafile);
  std::vector<uint8_t> plot = plot::WritePlotResource(*testing::RedLinePlot(60, 40));
  std::vector<uint8_t> claim = Packed(picture, kPackRdc1);
  // The same kind of size-claim damage as the rejected rows above, here with 0x40 at byte 7.
  claim[7] = 0x40;
  struct Seed {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Seed seeds[] = {
      {"graphic-stored", ResourceSeed(0, kPackStored, 20, 10, picture)},
      {"graphic-rdc-high",
       ResourceSeed(0, kPackRdc1, 20, 10, Packed(picture, kPackRdc1), Packed(high, kPackRdc1))},
      {"graphic-gzip", ResourceSeed(0, kPackGzip, 20, 10, Packed(picture, kPackGzip))},
      {"metafile-rdc", ResourceSeed(1, kPackRdc1, 30, 20, Packed(bits, kPackRdc1))},
      {"metafile-foreign", ResourceSeed(1, kPackStored, 30, 20, testing::ForeignMetafileBytes())},
      {"picture-stored", ResourceSeed(2, kPackStored, -5, 300, picture)},
      {"plot-rdc", ResourceSeed(3, kPackRdc1, 60, 40, Packed(plot, kPackRdc1))},
      {"plot-gzip", ResourceSeed(3, kPackGzip, 60, 40, Packed(plot, kPackGzip))},
      {"claims-a-gigabyte", ResourceSeed(0, kPackRdc1, 20, 10, claim)},
  };
  for (const Seed& seed : seeds) {
    // One binary file per seed, named after the seed, in the given directory.
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    // Each write must succeed; a bad directory fails here.
    EXPECT_TRUE(out.good());
  }
}

}  // namespace
}  // namespace npoveq::model
