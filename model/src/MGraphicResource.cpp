// Picture resources: the record, packed renditions, sizes, cached
// renditions and the live list.
#include "model/MGraphicResource.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Renditions.h"
#include "ResourceData.h"
#include "StoredFields.h"
#include "base/HighResolutionOutput.h"
#include "model/MProblemSet.h"
#include "model/PackCodec.h"
#include "store/CArxStream.h"
#include "toolkit/Display.h"
#include "toolkit/Image.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::model {
namespace {

// The head of a doubly linked list of every MGraphicResource alive. Each constructor links in at
// the front and the destructor unlinks, so ReleaseAllGraphicPictures can reach all of them.
MGraphicResource* gNewestLive = nullptr;

constexpr int32_t kFixedBytes = 12;    // kind, method, width, height
// These are the two reserved longs RSV1 and RSV2, present only in formats that carry the high
// rendition.
constexpr int32_t kReservedBytes = 8;  // the two reserved values
// The serialised picture is stored with this many zero bytes after it.
constexpr int32_t kPictureTail = 8;
constexpr int32_t kInchUnits = 96;

// Format ids at or above kHighRenditionFormat carry the second data handle and the two reserved
// values. Lower ids omit all three.
bool HasHighRendition(int32_t formatID) { return formatID >= kHighRenditionFormat; }

}  // namespace

// ---- Construction and the live list.

MGraphicResource::MGraphicResource()
    : pictureName_(shell::UnicodeString::OwnedBy{this}),
      fileName_(shell::UnicodeString::OwnedBy{this}),
      screenData_(this),
      highData_(this) {
  Link();
}

MGraphicResource::MGraphicResource(const MResourceName& name, const shell::UnicodeString& kindText)
    : MResource(name, kindText),
      pictureName_(shell::UnicodeString::OwnedBy{this}),
      fileName_(shell::UnicodeString::OwnedBy{this}),
      screenData_(this),
      highData_(this) {
  Link();
}

// Names, sizes, reserved values and both data handles are copied. Cached pictures, bitmaps and
// metafiles are not.
MGraphicResource::MGraphicResource(const MResourceName& name, MGraphicResource& source)
    : MResource(name, source),
      pictureName_(shell::UnicodeString::OwnedBy{this}),
      fileName_(shell::UnicodeString::OwnedBy{this}),
      screenData_(this),
      highData_(this) {
  Link();
  pictureName_.Assign(source.pictureName_);
  fileName_.Assign(source.fileName_);
  dataKind_ = source.dataKind_;
  packMethod_ = source.packMethod_;
  width_ = source.width_;
  height_ = source.height_;
  reserved_[0] = source.reserved_[0];
  reserved_[1] = source.reserved_[1];
  screenData_.CopyFrom(source.screenData_);
  highData_.CopyFrom(source.highData_);
}

// Cached renditions are deleted before the resource leaves the live list.
MGraphicResource::~MGraphicResource() {
  ReleasePictures();
  Unlink();
}

// The new resource becomes the head, and the old head points back to it.
void MGraphicResource::Link() {
  next_ = gNewestLive;
  if (next_) next_->previous_ = this;
  gNewestLive = this;
}

// Works for the head, the middle and the tail. Both links are then cleared, so a second call
// changes nothing.
void MGraphicResource::Unlink() {
  if (previous_) previous_->next_ = next_;
  if (next_) next_->previous_ = previous_;
  if (gNewestLive == this) gNewestLive = next_;
  previous_ = next_ = nullptr;
}

// Walks from the newest to the oldest resource and drops only cached renditions. The stored data
// and names stay as they are.
void ReleaseAllGraphicPictures() {
  for (MGraphicResource* resource = gNewestLive; resource; resource = resource->next_) {
    resource->ReleasePictures();
  }
}

// Returns null for a null object or any other class id. Otherwise it casts straight to
// MGraphicResource.
MGraphicResource* MGraphicResource::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kGraphicResourceClass) return nullptr;
  return static_cast<MGraphicResource*>(object);
}

// ---- The record.

int32_t MGraphicResource::GetFileLength(const store::CArxFormat* format) const {
  // The base record, two stored strings, one handle and the 12 fixed bytes. A high-rendition
  // format adds a second handle and 8 reserved bytes. This must agree with WriteObject.
  int32_t length = MResource::GetFileLength(format) + 2 * shell::UnicodeString::GetFileLength() +
                   store::CArxHandle::GetFileLength() + kFixedBytes;
  if (HasHighRendition(fields::FormatID(format)))
    length += store::CArxHandle::GetFileLength() + kReservedBytes;
  return length;
}

// The file name and picture name are given as system text. Every other tag goes to MResource.
bool MGraphicResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  const shell::UnicodeString* text = nullptr;
  switch (tag) {
    case kGraphicFileNameField:
      text = &fileName_;
      break;
    case kGraphicPictureNameField:
      text = &pictureName_;
      break;
    default:
      return MResource::GetField(tag, type, value, capacity);
  }
  const char* characters = text->SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

void MGraphicResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  MResource::ReadObject(stream, tag);
  // Cached renditions came from the old data, so they are freed before the new record is read.
  ReleasePictures();
  fields::ReadText(pictureName_, stream);
  fields::ReadText(fileName_, stream);
  resourcedata::ReadHandle(screenData_, stream);
  dataKind_ = stream.ReadShort(store::ArxTag("KIND"));
  packMethod_ = static_cast<uint16_t>(stream.ReadShort(store::ArxTag("PACK")));
  width_ = stream.ReadLong(store::ArxTag("WIDE"));
  height_ = stream.ReadLong(store::ArxTag("HIGH"));
  // The reserved values are zeroed first, so a record from an older format ends with them at 0 and
  // the high handle is not read.
  reserved_[0] = reserved_[1] = 0;
  // This decides, from the stream's format, whether the high handle and reserved values follow. It
  // is the same test WriteObject makes.
  if (!HasHighRendition(fields::ReadFormatID(stream))) return;
  resourcedata::ReadHandle(highData_, stream);
  reserved_[0] = stream.ReadLong(store::ArxTag("RSV1"));
  reserved_[1] = stream.ReadLong(store::ArxTag("RSV2"));
}

void MGraphicResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  MResource::WriteObject(stream, tag);
  pictureName_.Write(stream);
  fileName_.Write(stream);
  screenData_.Write(stream);
  stream.WriteShort(dataKind_, store::ArxTag("KIND"));
  stream.WriteShort(static_cast<int16_t>(packMethod_), store::ArxTag("PACK"));
  stream.WriteLong(width_, store::ArxTag("WIDE"));
  stream.WriteLong(height_, store::ArxTag("HIGH"));
  // In older formats the record stops after the height, matching GetFileLength and ReadObject.
  if (!HasHighRendition(fields::WriteFormatID(stream))) return;
  highData_.Write(stream);
  stream.WriteLong(reserved_[0], store::ArxTag("RSV1"));
  stream.WriteLong(reserved_[1], store::ArxTag("RSV2"));
}

bool MGraphicResource::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  bool moved = fields::CommitTexts(texts, stream, force, relocate);
  // Commit sits before the ||, so every handle is committed even after an earlier text or handle
  // has moved.
  for (int i = 0; i < 2; ++i) moved = Handles(i)->Commit(stream, force, relocate) || moved;
  // A text or block that moved changes its entry in the record.
  bool recordMoved = MResource::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

// The base record is added first, then space for both names and both handles. RemoveFromFile
// releases them before removing the record.
void MGraphicResource::AddToDatabase(store::ArxStoreSpace* database) {
  MResource::AddToDatabase(database);
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  fields::AllocateTextSpace(texts);
  for (int i = 0; i < 2; ++i) Handles(i)->AllocateSpace();
}

void MGraphicResource::RemoveFromFile() {
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  fields::ReleaseTextSpace(texts);
  // Read while the extents are still ours: once free, the next allocation
  // may overwrite them.
  for (int i = 0; i < 2; ++i) {
    Handles(i)->GetData();
    Handles(i)->FreeSpace();
  }
  MResource::RemoveFromFile();
}

bool MGraphicResource::ReleaseIfUnused() {
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  fields::ForgetTexts(texts);
  for (int i = 0; i < 2; ++i) Handles(i)->Forget();
  return MResource::ReleaseIfUnused();
}

// Like the plot resource, but both handles are locked while the id changes. Each handle's prior
// lock state is restored when the function leaves.
void MGraphicResource::SetID(int32_t id) {
  if (GetMark() == 0 || !GetDatabase()) {
    MResource::SetID(id);
    return;
  }
  // The data keeps its extents while the record is put in its indexes
  // under the new id.
  struct Unlock {
    store::CArxHandle& screen;
    store::CArxHandle& high;
    bool screenWas;
    bool highWas;
    ~Unlock() {
      screen.SetLocked(screenWas);
      high.SetLocked(highWas);
    }
  } unlock{screenData_, highData_, screenData_.SetLocked(true), highData_.SetLocked(true)};
  MResource::SetID(id);
}

// The base copy always runs. The rest is copied only from another graphic resource that is not
// this one, and cached renditions are dropped because they came from the old data.
void MGraphicResource::CopyFrom(store::CArxPersist& other) {
  MResource::CopyFrom(other);
  MGraphicResource* source = From(&other);
  if (!source || source == this) return;
  ReleasePictures();
  pictureName_.Assign(source->pictureName_);
  fileName_.Assign(source->fileName_);
  dataKind_ = source->dataKind_;
  packMethod_ = source->packMethod_;
  width_ = source->width_;
  height_ = source->height_;
  reserved_[0] = source->reserved_[0];
  reserved_[1] = source->reserved_[1];
  for (int i = 0; i < 2; ++i) Handles(i)->CopyFrom(*source->Handles(i));
  MarkChanged();
}

int32_t MGraphicResource::ConvertFormat(const store::CArxFormat* oldFormat,
                                        const store::CArxFormat* newFormat) {
  pictureName_.ConvertFormat();
  fileName_.ConvertFormat();
  for (int i = 0; i < 2; ++i) Handles(i)->ConvertFormat();
  return MResource::ConvertFormat(oldFormat, newFormat);
}

// Both names are offered first. Then each handle gets the same amount taken from the request,
// where a null request counts as 0.
bool MGraphicResource::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  fields::CanPurgeTexts(texts, request);
  int32_t amount = request ? *request : 0;
  for (int i = 0; i < 2; ++i) Handles(i)->PurgeData(amount);
  return MResource::CanPurge(request);
}

bool MGraphicResource::Purge(int32_t* request) {
  shell::UnicodeString* texts[] = {&pictureName_, &fileName_};
  fields::PurgeTexts(texts, request);
  int32_t amount = request ? *request : 0;
  for (int i = 0; i < 2; ++i) Handles(i)->PurgeData(amount);
  // If the handles leave amount at zero, the caller's request is zeroed before the base purge.
  if (request && amount == 0) *request = 0;
  return MResource::Purge(request);
}

// ---- Model object.

shell::UnicodeString MGraphicResource::GetDisplayText() {
  // Joins the picture name, a colon and the file name. For example, "Chart" and "chart.bmp" give
  // "Chart:chart.bmp", and two empty names give ":".
  shell::UnicodeString text(pictureName_);
  text.Append(shell::UnicodeString(":"));
  text.Append(fileName_);
  return text;
}

int32_t MGraphicResource::GetResourceSize() {
  // Only the screen rendition is measured, whatever the high one holds.
  return static_cast<int32_t>(resourcedata::UnpackedSize(screenData_, packMethod_));
}

bool MGraphicResource::SameAs(MResource& other) {
  if (!MResource::SameAs(other)) return false;
  MGraphicResource* picture = From(&other);
  // The other object being this one counts as the same. A non-graphic resource is never the same.
  // The reserved values are not compared.
  if (!picture || picture == this) return picture == this;
  return dataKind_ == picture->dataKind_ && packMethod_ == picture->packMethod_ &&
         width_ == picture->width_ && height_ == picture->height_ && pictureName_ == picture->pictureName_ &&
         fileName_ == picture->fileName_ && resourcedata::SameBytes(screenData_, picture->screenData_) &&
         resourcedata::SameBytes(highData_, picture->highData_);
}

CArxCountedRef<MResource> MGraphicResource::CloneFor(const CArxCountedRef<MObject>&,
                                                     const MResourceName& name) {
  auto* copy = new MGraphicResource(name, *this);
  CArxCountedRef<MResource> held(copy);
  copy->CArxPersist::RemoveReference();
  return held;
}

// ---- Storing.

bool MGraphicResource::SetFromPicture(const toolkit::Image& picture, int16_t resolutionX, int16_t resolutionY,
                                      bool high) {
  // An image that serialises to nothing is refused. Otherwise eight zero bytes are appended and
  // the whole is stored with kind 0.
  std::vector<uint8_t> bytes = picture.Serialize();
  if (bytes.empty()) return false;
  bytes.resize(bytes.size() + kPictureTail, 0);
  // Only the screen rendition sets the stored size. Storing the high rendition leaves width_ and
  // height_ as they were.
  if (!high) {
    // A resolution of 0 or less (from a caller's header) counts as the
    // screen's own 96.
    int32_t perInchX = resolutionX > 0 ? resolutionX : kInchUnits;
    int32_t perInchY = resolutionY > 0 ? resolutionY : kInchUnits;
    // For example, a 300-pixel-wide image at 300 per inch gives 300 * 96 / 300 = 96 units.
    width_ = static_cast<int16_t>(picture.Width() * kInchUnits / perInchX);
    height_ = static_cast<int16_t>(picture.Height() * kInchUnits / perInchY);
  }
  return SetData(bytes.data(), static_cast<int32_t>(bytes.size()), 0, high);
}

bool MGraphicResource::SetFromMetafile(HENHMETAFILE metafile, int16_t width, int16_t height) {
  // The size is set and the resource marked changed before the metafile bits are fetched, so they
  // stay set even when the call returns false.
  width_ = width;
  height_ = height;
  MarkChanged();
  // The first call, with no buffer, asks only for the size. A null metafile or a size over the
  // int32 range is refused, since SetData takes an int32 length.
  UINT size = metafile ? GetEnhMetaFileBits(metafile, 0, nullptr) : 0;
  if (size == 0 || size > static_cast<UINT>(std::numeric_limits<int32_t>::max())) return false;
  std::vector<uint8_t> bytes(size);
  // The second call must fill exactly the size the first call reported.
  if (GetEnhMetaFileBits(metafile, size, bytes.data()) != size) return false;
  return SetData(bytes.data(), static_cast<int32_t>(size), 0, false);
}

// Both renditions share packMethod_. The other rendition is unpacked under the current method
// before the target is packed. If the method Pack applies differs from the current one, the other
// is repacked stored, and if that works the target is repacked stored too. For example, with
// method X current and a new pack giving Y, both end up stored and packMethod_ becomes
// kPackStored.
bool MGraphicResource::SetData(const void* data, int32_t length, int16_t kind, bool high) {
  ReleasePictures();
  dataKind_ = kind;
  auto wanted = static_cast<uint32_t>(GetPackMethodOf(this));
  store::CArxHandle& target = high ? highData_ : screenData_;
  store::CArxHandle& other = high ? screenData_ : highData_;
  // Both renditions unpack by the one method: the other's data, unpacked
  // while the method is still its own, goes in again stored when the two
  // would differ.
  std::vector<uint8_t> otherBytes;
  bool otherHasData = other.GetSize() > 0 && resourcedata::UnpackAll(other, packMethod_, otherBytes);
  uint16_t used = 0;
  if (!resourcedata::Pack(target, data, length, wanted, used)) return false;
  // If the other rendition has no data, no repacking is needed and the target keeps whatever
  // method Pack applied.
  if (otherHasData && used != packMethod_) {
    uint16_t stored = 0;
    if (resourcedata::Pack(other, otherBytes.data(), static_cast<int32_t>(otherBytes.size()), kPackStored,
                           stored) &&
        used != kPackStored) {
      resourcedata::Pack(target, data, length, kPackStored, used);
    }
  }
  packMethod_ = used;
  MarkChanged();
  Touch();
  return true;
}

bool MGraphicResource::GetData(void* buffer, int32_t size, int16_t* kind, bool high) {
  // The kind is written out even when the data cannot be returned.
  if (kind) *kind = dataKind_;
  store::CArxHandle& handle = DataFor(high);
  uint32_t unpacked = resourcedata::UnpackedSize(handle, packMethod_);
  // As with plot data, the buffer must be exactly the unpacked size of the chosen rendition.
  if (unpacked == 0 || size < 0 || static_cast<uint32_t>(size) != unpacked || !buffer) return false;
  return resourcedata::Unpack(handle, packMethod_, buffer, unpacked);
}

int32_t MGraphicResource::GetDataSize(bool high) {
  return static_cast<int32_t>(resourcedata::UnpackedSize(DataFor(high), packMethod_));
}

store::CArxHandle& MGraphicResource::DataFor(bool high) {
  // Asking for the high rendition when it is empty falls back to the screen rendition. So
  // GetData(..., true) on a resource without high data returns the screen bytes.
  return high && highData_.GetSize() > 0 ? highData_ : screenData_;
}

// ---- Sizes.

void MGraphicResource::GetScaledSize(int32_t& width, int32_t& height) {
  // The stored size is scaled from the stored units to the screen's dots per inch on each axis.
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  width = ScaleSize(width_, screen.horizontal, kInchUnits);
  height = ScaleSize(height_, screen.vertical, kInchUnits);
}

void MGraphicResource::GetPixelSize(int32_t& width, int32_t& height, bool high) {
  // The kind text decides the answer. The graphic kind decodes the image and reports its real
  // pixels, or 0 by 0 when it cannot be decoded. The Windows metafile kind reports the stored size
  // unscaled. Every other kind uses the scaled size.
  shell::UnicodeString kind = GetKindText();
  if (kGraphicKind == kind) {
    std::unique_ptr<toolkit::Image> picture = DecodePicture(high);
    width = picture ? picture->Width() : 0;
    height = picture ? picture->Height() : 0;
    return;
  }
  if (kWindowsMetaFileKind == kind) {
    width = width_;
    height = height_;
    return;
  }
  GetScaledSize(width, height);
}

// ---- Renditions.

std::unique_ptr<toolkit::Image> MGraphicResource::DecodePicture(bool high) {
  std::vector<uint8_t> bytes;
  // Returns null when unpacking fails. Otherwise it returns whatever ReadImageBuffer makes of the
  // bytes.
  if (!resourcedata::UnpackAll(DataFor(high), packMethod_, bytes)) return nullptr;
  return toolkit::ReadImageBuffer(bytes.data(), bytes.size());
}

void MGraphicResource::PreparePicture(bool high) {
  // A metafile is always built from the screen rendition, whatever high asks for. It is kept until
  // freed, and a failed SetEnhMetaFileBits leaves it null so that the next call tries again.
  if (kWindowsMetaFileKind == GetKindText()) {
    if (metafile_) return;
    std::vector<uint8_t> bytes;
    if (!resourcedata::UnpackAll(screenData_, packMethod_, bytes)) return;
    metafile_ = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    return;
  }
  // A decoded picture of the other resolution is discarded and decoded again for the one asked
  // for.
  if (picture_ && pictureHigh_ != high) picture_.reset();
  if (picture_) return;
  std::unique_ptr<toolkit::Image> decoded = DecodePicture(high);
  if (!decoded) return;
  picture_ = GraphicPicture::FromImage(*decoded);
  pictureHigh_ = high;
}

const GraphicPicture* MGraphicResource::GetPicture(bool high) {
  PreparePicture(high);
  return picture_.get();
}

HBITMAP MGraphicResource::GetBitmap(bool high) {
  // A bitmap already made for this resolution is returned without touching the picture caches.
  if (bitmap_ && bitmapHigh_ == high) return bitmap_;
  PreparePicture(high);
  HDC dc = DisplayContext();
  if (!dc) return nullptr;
  HBITMAP made = nullptr;
  if (kWindowsMetaFileKind == GetKindText()) {
    if (!metafile_) return nullptr;
    int32_t width = 0;
    int32_t height = 0;
    GetScaledSize(width, height);
    // The metafile is played into a bitmap of the scaled size.
    made = PaintedBitmap(dc, width, height, [&](HDC memory) {
      RECT all{0, 0, width, height};
      // A metafile from elsewhere is kept but cannot be played.
      return PlayEnhMetaFile(memory, metafile_, &all) != FALSE;
    });
  } else if (picture_) {
    // A picture-kind bitmap is built from the prepared picture's header, bits and colour info.
    made =
        CreateDIBitmap(dc, &picture_->Header(), CBM_INIT, picture_->Bits(), picture_->Info(), DIB_RGB_COLORS);
  }
  // The old bitmap is freed only once a new one exists. If making one fails, null is returned and
  // the previous bitmap stays cached.
  if (!made) return nullptr;
  FreeBitmap();
  bitmap_ = made;
  bitmapHigh_ = high;
  return bitmap_;
}

HENHMETAFILE MGraphicResource::GetEnhMetaFile(bool high) {
  // For the metafile kind, the stored metafile is returned as is. Every other kind gets a metafile
  // that draws its bitmap.
  if (kWindowsMetaFileKind == GetKindText()) {
    PreparePicture(high);
    return metafile_;
  }
  HBITMAP bitmap = GetBitmap(high);
  if (!bitmap) return nullptr;
  // The frame is the stored size in screen pixels, in 0.01 mm of the
  // screen.
  HDC screen = GetDC(nullptr);
  // Converts pixels to hundredths of a millimetre using the screen's size in millimetres over its
  // size in pixels. For example, 96 pixels on a screen 1920 pixels and 480 mm wide gives 9600 *
  // 480 / 1920 = 2400.
  auto hundredths = [&](int32_t pixels, int sizeIndex, int resolutionIndex) {
    return static_cast<LONG>(ScaleSize(int64_t{pixels} * 100, GetDeviceCaps(screen, sizeIndex),
                                       GetDeviceCaps(screen, resolutionIndex)));
  };
  RECT frame{0, 0, hundredths(width_, HORZSIZE, HORZRES), hundredths(height_, VERTSIZE, VERTRES)};
  HDC recording = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
  ReleaseDC(nullptr, screen);
  if (!recording) return nullptr;
  // The bitmap is drawn into the stored width_ by height_ area of the recording.
  DrawBitmapScaled(bitmap, recording, 0, 0, width_, height_);
  HENHMETAFILE made = CloseEnhMetaFile(recording);
  if (!made) return nullptr;
  // The previous metafile is replaced only after the new one is finished.
  FreeMetafile();
  metafile_ = made;
  return metafile_;
}

void MGraphicResource::FreeBitmap() {
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

void MGraphicResource::FreeMetafile() {
  if (metafile_) DeleteEnhMetaFile(metafile_);
  metafile_ = nullptr;
}

// Clears every cached rendition. The stored data stays, and each cache is rebuilt on its next
// request.
void MGraphicResource::ReleasePictures() {
  picture_.reset();
  FreeBitmap();
  FreeMetafile();
}

// ---- Names.

void MGraphicResource::SetName(const shell::UnicodeString& pictureName) {
  // As with the text title, the assignment runs inside fields::ReIndex, and then the resource is
  // marked changed and touched.
  fields::ReIndex(*this, [&] { pictureName_.Assign(pictureName); });
  MarkChanged();
  Touch();
}

void MGraphicResource::SetFileName(const shell::UnicodeString& fileName) {
  fields::ReIndex(*this, [&] { fileName_.Assign(fileName); });
  MarkChanged();
  Touch();
}

// ---- Drawing helpers shared with the graphic object and plots.

HDC DisplayContext() {
  // Returns null when there is no current display. Callers treat that as having nothing to draw
  // on.
  toolkit::Display* display = shell::CurrentDisplay();
  return display ? display->DC() : nullptr;
}

void DrawBitmapScaled(HBITMAP bitmap, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Nothing is drawn for a missing bitmap or context, for an empty target rectangle, or for a
  // bitmap without positive dimensions.
  if (!bitmap || !dc || right == left || bottom == top) return;
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return;
  int32_t width = info.bmWidth;
  int32_t height = info.bmHeight;
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  int saved = SaveDC(dc);
  POINT at{left, top};
  // The top-left corner is turned into device units before the mapping changes and back
  // afterwards. The bitmap then starts at the same spot under the new mapping.
  LPtoDP(dc, &at, 1);
  SetMapMode(dc, MM_ISOTROPIC);
  SetStretchBltMode(dc, BLACKONWHITE);
  // The window extent is the bitmap size scaled by the screen's dots per inch over the target
  // size, and the viewport extent is the context's own dots per inch. A bitmap drawn at its own
  // size then covers the target rectangle, and isotropic mapping keeps one scale on both axes.
  SetWindowExtEx(dc, NonZeroExtent(ScaleSize(width, screen.horizontal, right - left)),
                 NonZeroExtent(ScaleSize(height, screen.vertical, bottom - top)), nullptr);
  SetViewportExtEx(dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), nullptr);
  DPtoLP(dc, &at, 1);
  HDC memory = CreateCompatibleDC(dc);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // SRCAND ANDs the bitmap with what is already on the context instead of replacing it.
    StretchBlt(dc, at.x, at.y, width, height, memory, 0, 0, width, height, SRCAND);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  // Restoring the saved state undoes the mapping mode, extents and stretch mode set above.
  RestoreDC(dc, saved);
}

}  // namespace npoveq::model
