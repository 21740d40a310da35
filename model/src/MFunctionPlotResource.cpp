// Function plot resources: the record, the packed plot data, sizes and the
// cached renditions.
#include "model/MFunctionPlotResource.h"

#include <memory>

#include "Renditions.h"
#include "ResourceData.h"
#include "StoredFields.h"
#include "base/HighResolutionOutput.h"
#include "model/MGraphicResource.h"
#include "model/MProblemSet.h"
#include "model/testing/ResourceTesting.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"
#include "store/CArxStream.h"
#include "toolkit/Display.h"
#include "win32/WinGdi.h"

namespace npoveq::model {
namespace {

// 2 + 2 + 4 + 4 = 12: the two shorts and two longs that WriteObject writes after the data handle.
constexpr int32_t kFixedBytes = 12;  // kind, method, width, height
// The stored width and height are scaled against this and the screen's dots per inch. On a 96
// dots-per-inch screen, the pixel size equals the stored size.
constexpr int32_t kInchUnits = 96;

// Counts metafiles recorded by RenderPicture. Tests read it through testing::PlotRenderings to see
// whether a cached rendition was reused.
int gPlotRenderings = 0;

}  // namespace

// Returns the count unchanged. Nothing in this file resets it.
int testing::PlotRenderings() { return gPlotRenderings; }

// ---- Construction.

MFunctionPlotResource::MFunctionPlotResource() : plotData_(this) {}

// The data handle is owned by this resource, as in the other constructors.
MFunctionPlotResource::MFunctionPlotResource(const MResourceName& name, const shell::UnicodeString& kindText)
    : MResource(name, kindText), plotData_(this) {}

// The format fields and the packed data are copied, but the cached metafile and bitmap are not, so
// the copy renders its own.
MFunctionPlotResource::MFunctionPlotResource(const MResourceName& name, MFunctionPlotResource& source)
    : MResource(name, source), plotData_(this) {
  dataKind_ = source.dataKind_;
  packMethod_ = source.packMethod_;
  width_ = source.width_;
  height_ = source.height_;
  plotData_.CopyFrom(source.plotData_);
}

// Deletes any cached metafile and bitmap.
MFunctionPlotResource::~MFunctionPlotResource() { FreePictures(); }

MFunctionPlotResource* MFunctionPlotResource::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kFunctionPlotResourceClass) return nullptr;
  return static_cast<MFunctionPlotResource*>(object);
}

// ---- The record.

int32_t MFunctionPlotResource::GetFileLength(const store::CArxFormat* format) const {
  // The base record, one handle entry, and the 12 fixed bytes. This must agree with WriteObject.
  return MResource::GetFileLength(format) + store::CArxHandle::GetFileLength() + kFixedBytes;
}

// The size tag reports the unpacked data size. The text tag always answers the constant
// kFunctionPlotText. All other tags go to MResource.
bool MFunctionPlotResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (tag == kFunctionPlotSizeField) {
    int32_t size = GetPlotDataSize();
    ConvertValue(store::kArxTypeLong, &size, type, value, capacity);
    return true;
  }
  if (tag != kFunctionPlotTextField) return MResource::GetField(tag, type, value, capacity);
  const char* text = kFunctionPlotText;
  ConvertValue(store::kArxTypeStringPointer, &text, type, value, capacity);
  return true;
}

void MFunctionPlotResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  MResource::ReadObject(stream, tag);
  // Cached renditions were made from the old data, so they are freed before the new data is read.
  FreePictures();
  resourcedata::ReadHandle(plotData_, stream);
  // The tagged reads must keep WriteObject's order: handle, kind, pack method, width, height.
  dataKind_ = stream.ReadShort(store::ArxTag("KIND"));
  packMethod_ = static_cast<uint16_t>(stream.ReadShort(store::ArxTag("PACK")));
  width_ = stream.ReadLong(store::ArxTag("WIDE"));
  height_ = stream.ReadLong(store::ArxTag("HIGH"));
}

void MFunctionPlotResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  MResource::WriteObject(stream, tag);
  plotData_.Write(stream);
  stream.WriteShort(dataKind_, store::ArxTag("KIND"));
  stream.WriteShort(static_cast<int16_t>(packMethod_), store::ArxTag("PACK"));
  stream.WriteLong(width_, store::ArxTag("WIDE"));
  stream.WriteLong(height_, store::ArxTag("HIGH"));
}

bool MFunctionPlotResource::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The data block is committed first, so its new place is known when the record is written.
  bool moved = plotData_.Commit(stream, force, relocate);
  // A block that moved changes its entry in the record.
  bool recordMoved = MResource::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

void MFunctionPlotResource::AddToDatabase(store::ArxStoreSpace* database) {
  MResource::AddToDatabase(database);
  plotData_.AllocateSpace();
}

void MFunctionPlotResource::RemoveFromFile() {
  // Read while the extent is still ours: once free, the next allocation may
  // overwrite it.
  plotData_.GetData();
  plotData_.FreeSpace();
  MResource::RemoveFromFile();
}

// The handle's loaded data is dropped before the base class decides whether the object is unused.
bool MFunctionPlotResource::ReleaseIfUnused() {
  plotData_.Forget();
  return MResource::ReleaseIfUnused();
}

// Without a mark or a database, the id changes directly. Otherwise the data handle is locked for
// the duration of the change.
void MFunctionPlotResource::SetID(int32_t id) {
  if (GetMark() == 0 || !GetDatabase()) {
    MResource::SetID(id);
    return;
  }
  // The data keeps its extent while the record is put in its indexes under
  // the new id.
  struct Unlock {
    store::CArxHandle& handle;
    bool was;
    ~Unlock() { handle.SetLocked(was); }
  } unlock{plotData_, plotData_.SetLocked(true)};
  MResource::SetID(id);
}

// The base copy always runs. Everything else is copied only from another function plot that is not
// this one, and cached renditions are freed because they belonged to the old data.
void MFunctionPlotResource::CopyFrom(store::CArxPersist& other) {
  MResource::CopyFrom(other);
  MFunctionPlotResource* source = From(&other);
  if (!source || source == this) return;
  FreePictures();
  dataKind_ = source->dataKind_;
  packMethod_ = source->packMethod_;
  width_ = source->width_;
  height_ = source->height_;
  plotData_.CopyFrom(source->plotData_);
  MarkChanged();
}

int32_t MFunctionPlotResource::ConvertFormat(const store::CArxFormat* oldFormat,
                                             const store::CArxFormat* newFormat) {
  plotData_.ConvertFormat();
  return MResource::ConvertFormat(oldFormat, newFormat);
}

bool MFunctionPlotResource::CanPurge(int32_t* request) {
  // A null request counts as 0. CanPurge does not write the amount back to the caller.
  int32_t amount = request ? *request : 0;
  plotData_.PurgeData(amount);
  return MResource::CanPurge(request);
}

bool MFunctionPlotResource::Purge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  plotData_.PurgeData(amount);
  // If PurgeData leaves amount at zero, the caller's request is zeroed too before the base purge
  // sees it.
  if (request && amount == 0) *request = 0;
  return MResource::Purge(request);
}

// The owner is not used: the plot data goes along as a handle copy. The reference handling matches
// Hold in the text resources.
CArxCountedRef<MResource> MFunctionPlotResource::CloneFor(const CArxCountedRef<MObject>&,
                                                          const MResourceName& name) {
  auto* copy = new MFunctionPlotResource(name, *this);
  CArxCountedRef<MResource> held(copy);
  copy->CArxPersist::RemoveReference();
  return held;
}

// ---- The data.

bool MFunctionPlotResource::SetPlotData(const void* data, int32_t length, int16_t kind, int32_t width,
                                        int32_t height) {
  // Pictures are freed and the kind and size set before packing. Pack is asked for the method
  // GetPackMethodOf chooses and reports in used the method it actually applied. The applied method
  // is the one kept, so later unpacking matches the bytes.
  FreePictures();
  dataKind_ = kind;
  width_ = width;
  height_ = height;
  uint16_t used = 0;
  if (!resourcedata::Pack(plotData_, data, length, static_cast<uint32_t>(GetPackMethodOf(this)), used)) {
    return false;
  }
  packMethod_ = used;
  MarkChanged();
  Touch();
  return true;
}

bool MFunctionPlotResource::GetPlotData(void* buffer, int32_t size, int16_t* kind) {
  // The kind is written out even when the data cannot be returned.
  if (kind) *kind = dataKind_;
  uint32_t unpacked = resourcedata::UnpackedSize(plotData_, packMethod_);
  // The buffer must be exactly the unpacked size. For example, with 1000 unpacked bytes, a size of
  // 999 or 1001 fails. A null buffer, a negative size, or no data also fail.
  if (unpacked == 0 || size < 0 || static_cast<uint32_t>(size) != unpacked || !buffer) return false;
  return resourcedata::Unpack(plotData_, packMethod_, buffer, unpacked);
}

int32_t MFunctionPlotResource::GetPlotDataSize() {
  return static_cast<int32_t>(resourcedata::UnpackedSize(plotData_, packMethod_));
}

std::vector<uint8_t> MFunctionPlotResource::GetPlotBytes() {
  std::vector<uint8_t> bytes;
  // The result of UnpackAll is ignored, so a failure gives whatever bytes were left, often an
  // empty vector. RenderPicture treats an empty vector as nothing to draw.
  resourcedata::UnpackAll(plotData_, packMethod_, bytes);
  return bytes;
}

// ---- Sizes.

void MFunctionPlotResource::GetPixelSize(int32_t& width, int32_t& height) {
  // Width and height are scaled from the stored units to the screen's horizontal and vertical dots
  // per inch.
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  width = ScaleSize(width_, screen.horizontal, kInchUnits);
  height = ScaleSize(height_, screen.vertical, kInchUnits);
}

void MFunctionPlotResource::GetPrintSize(int32_t& width, int32_t& height) {
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  // The pixel size is taken first and then scaled from screen dots to kPrintResolution. On a 96
  // dots-per-inch screen, a 96-pixel width becomes kPrintResolution dots.
  GetPixelSize(width, height);
  width = ScaleSize(width, kPrintResolution, screen.horizontal);
  height = ScaleSize(height, kPrintResolution, screen.vertical);
}

// ---- Renditions.

void MFunctionPlotResource::RenderPicture(bool print) {
  // The print flag is recorded even when an existing metafile is kept, so cachedForPrint_ follows
  // the latest request. GetMetafile frees a rendition of the other resolution before calling here.
  cachedForPrint_ = print;
  if (metafile_) return;
  toolkit::Display* display = shell::CurrentDisplay();
  // Rendering needs a current display with a widget and a display context. Without them no
  // metafile is made and callers get null.
  if (!display || !display->GetWidget() || !DisplayContext()) return;
  std::vector<uint8_t> bytes = GetPlotBytes();
  if (bytes.empty()) return;
  // A stream that cannot be read still gives a plot: its frame says so.
  std::unique_ptr<plot::Plot> plot;
  plot::ReadPlotResource(bytes.data(), bytes.size(), plot);
  plot::PlotFrame* frame = plot ? plot->GetFrame() : nullptr;
  if (!frame) return;
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  int32_t width = 0;
  int32_t height = 0;
  GetPixelSize(width, height);
  // For the screen, the target equals the pixel size. For print, it is the pixel size scaled from
  // screen dots to kPrintResolution.
  int32_t resolution = print ? kPrintResolution : screen.horizontal;
  int32_t targetWidth = ScaleSize(width, resolution, screen.horizontal);
  int32_t targetHeight = ScaleSize(height, resolution, screen.vertical);
  if (!IsRenderableSize(targetWidth, targetHeight)) return;
  frame->SetWidget(display->GetWidget());
  // The scale is the target size over the stored width_ and height_. For a stored width of 200 and
  // a target width of 400, the plot draws at 2.0.
  frame->SetScale(static_cast<double>(targetWidth) / width_, static_cast<double>(targetHeight) / height_);
  toolkit::Rect target{0, 0, targetWidth, targetHeight};
  frame->Layout(target);
  {
    // High-resolution output is on only while the drawing is recorded into the metafile.
    shell::HighResolutionScope highResolution(true);
    metafile_ = display->RecordEnhMetaFile(target, [&] { plot->Draw(); });
  }
  // The count rises only after a metafile has been recorded.
  ++gPlotRenderings;
  // The widget is attached only for layout and recording, and is detached again afterwards.
  frame->SetWidget(nullptr);
}

HENHMETAFILE MFunctionPlotResource::GetMetafile(bool print) {
  // The one cache resolution is the bitmap's too: a bitmap of the other
  // resolution goes as well, or it would pass for this one's.
  if ((metafile_ || bitmap_) && cachedForPrint_ != print) FreePictures();
  RenderPicture(print);
  return metafile_;
}

// A bitmap of the same resolution is returned as is. Otherwise both renditions are freed, a
// metafile is rendered and played into a bitmap of the print or pixel size, and then the metafile
// is deleted. A later GetMetafile call therefore records a fresh one.
HBITMAP MFunctionPlotResource::GetBitmap(bool print) {
  if (bitmap_ && cachedForPrint_ == print) return bitmap_;
  FreePictures();
  RenderPicture(print);
  if (!metafile_) return nullptr;
  int32_t width = 0;
  int32_t height = 0;
  if (print) {
    GetPrintSize(width, height);
  } else {
    GetPixelSize(width, height);
  }
  bitmap_ = PaintedBitmap(DisplayContext(), width, height, [&](HDC memory) {
    RECT all{0, 0, width, height};
    return PlayEnhMetaFile(memory, metafile_, &all) != FALSE;
  });
  // Only the bitmap is kept.
  DeleteEnhMetaFile(metafile_);
  metafile_ = nullptr;
  return bitmap_;
}

// Handles are deleted only when set, and both are cleared, so a second call does nothing.
void MFunctionPlotResource::FreePictures() {
  if (metafile_) DeleteEnhMetaFile(metafile_);
  if (bitmap_) DeleteObject(bitmap_);
  metafile_ = nullptr;
  bitmap_ = nullptr;
}

}  // namespace npoveq::model
