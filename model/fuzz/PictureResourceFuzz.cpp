// Fuzz target: outside bytes as the packed data of a picture or plot
// resource read from a test file, then sized, decoded and drawn through the
// graphic object on the screen and for a device (without a display, as
// before the test window sets one). Input: the kind (1 byte: 0 "Graphic",
// 1 "WindowsMetaFile", 2 "Picture", 3 a plot "FPlot"), the pack method (1
// byte, taken as it is), width and height (2 bytes each, big-endian,
// signed), the length of the screen block (2 bytes), then the screen block
// and the high rendition's block (a picture's) taking the rest. Any damage
// must end in no data, the crossed rectangle or a store failure, never a
// crash, a hang, an over-read or an allocation for a size the data cannot
// have.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/HighResolutionOutput.h"
#include "model/GraphicObject.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/PackCodec.h"
#include "model/PictureFormats.h"
#include "model/tests/support/ModelRecords.h"
#include "plot/Plot.h"
#include "store/ArxFailure.h"
#include "store/testing/MemoryStore.h"
#include "win32/WinGdi.h"

using namespace npoveq;
using model::testing::Handle;
using model::testing::RecordBytes;

namespace {

constexpr size_t kHeader = 8;
const char16_t* const kKinds[] = {u"Graphic", u"WindowsMetaFile", u"Picture", u"FPlot"};

Handle Place(model::testing::ModelStoreWriter& writer, const uint8_t* bytes, size_t length) {
  if (length == 0) return Handle{};
  RecordBytes block;
  for (size_t i = 0; i < length; ++i) block.Byte(bytes[i]);
  return Handle{writer.PlaceRecord(block), static_cast<int32_t>(length)};
}

void DrawEveryWay(model::GraphicObject& object) {
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HDC canvas = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 48);
  HGDIOBJ old = SelectObject(canvas, bitmap);
  for (bool high : {false, true}) {
    shell::HighResolutionScope highResolution(high);
    object.Draw(canvas, 2, 3, 60, 40);
  }
  SelectObject(canvas, old);
  DeleteObject(bitmap);
  DeleteDC(canvas);
  DeleteDC(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static model::MEnvironment* environment = new model::MEnvironment();
  (void)environment;
  static const bool registered = [] {
    model::RegisterPictureFormats();
    model::SetPackErrorProc([](const char*) {});
    return true;
  }();
  (void)registered;
  if (size < kHeader || size > (1u << 16)) return 0;
  const int kind = data[0] % 4;
  const bool plot = kind == 3;
  size_t screenLength = static_cast<size_t>(data[6] << 8 | data[7]);
  const uint8_t* rest = data + kHeader;
  size_t left = size - kHeader;
  screenLength = screenLength < left ? screenLength : left;

  model::testing::ModelStoreWriter writer(model::kCurrentFormatID);
  model::testing::ResourceFields fields;
  fields.name = writer.PlaceText(plot ? u"FP:fuzz" : u"GR:fuzz");
  fields.kind = writer.PlaceText(kKinds[kind]);
  RecordBytes record = model::testing::ResourceRecord(fields, /*stringResource=*/false);
  if (!plot) {
    model::testing::AppendHandle(record, writer.PlaceText(u"Fuzz"));
    model::testing::AppendHandle(record, writer.PlaceText(u"C:fuzz.png"));
  }
  model::testing::AppendHandle(record, Place(writer, rest, screenLength));
  record.Short(0).Short(data[1]).Long(static_cast<int16_t>(data[2] << 8 | data[3]));
  record.Long(static_cast<int16_t>(data[4] << 8 | data[5]));
  if (!plot) {
    model::testing::AppendHandle(record, Place(writer, rest + screenLength, left - screenLength));
    record.Long(0).Long(0);
  }
  writer.Add(plot ? model::kFunctionPlotResourceClass : model::kGraphicResourceClass, 1, record);
  writer.Add(model::kResourceManagerClass, 2,
             model::testing::ManagerRecord(Handle{}, writer.PlaceText(u"A0"), 0));

  store::testing::MemoryFile file;
  file.bytes = writer.Finish();
  model::CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  if (!document->GetDatabase()->SetStreamParameter(&file)) return 0;
  if (!document->Open(false)) return 0;
  (void)store::ArxCatch([&] {
    model::CArxCountedRef<model::MResourceManager> manager =
        model::GetResourceManagerOf(document->GetDatabase());
    model::GraphicObject object(manager, model::MResourceName(plot ? "FP:fuzz" : "GR:fuzz"));
    int32_t width = 0;
    int32_t height = 0;
    object.GetSize(width, height);
    object.GetPrintSize(width, height, true);
    (void)object.GetName();
    (void)object.LoadPlot();
    if (model::MGraphicResource* picture = model::MGraphicResource::From(object.Resource().Get())) {
      for (bool high : {false, true}) {
        std::vector<uint8_t> bytes(static_cast<size_t>(picture->GetDataSize(high)));
        int16_t dataKind = 0;
        (void)picture->GetData(bytes.data(), static_cast<int32_t>(bytes.size()), &dataKind, high);
        (void)picture->GetPicture(high);
        (void)picture->GetEnhMetaFile(high);
        picture->GetPixelSize(width, height, high);
      }
      (void)picture->GetResourceSize();
      (void)picture->SameAs(*picture);
    }
    DrawEveryWay(object);
  });
  document->Close();
  return 0;
}
