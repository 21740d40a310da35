// Picture resources (class id 39): one picture under a "GR" name, stored
// packed in a screen rendition and an optional high-resolution one. The
// kind text says how the data reads: "Graphic" is the toolkit's serialised
// picture (toolkit::Image::Serialize), "WindowsMetaFile" the bytes of an
// enhanced metafile; any other kind (such as "Picture") is decoded as
// "Graphic" but sized from the stored size. Ready-to-draw renditions (the
// decoded picture, a bitmap, an enhanced metafile) are made on demand,
// cached and never stored; every live picture resource is in one list, so
// that ReleaseAllGraphicPictures drops all their caches at once.
//
// Record, after the resource's (model/MResource.h; big-endian; a text or a
// data block is its handle entry, mark then length, with the bytes stored
// apart):
//
//   OFFSET  SIZE  FIELD           MEANING
//        0     8  picture name    text; key 0x39000000 of the class-39 index
//        8     8  file name       text; field 0x37000000
//       16     8  screen data     the packed picture; a block outside the
//                                 file fails the read (-1)
//       24     2  data kind       0 for pictures stored here; kept as read
//       26     2  pack method     0 stored, 1 RDC1, 2 GZIP, for both
//                                 renditions; another value reads no data
//       28     4  width           signed, 1/96 inch
//       32     4  height          signed, 1/96 inch
//   from format 0x4F560004 on:
//       36     8  high data       the packed high-resolution rendition;
//                                 length 0 when there is none
//       44     4  reserved 1      0 in new resources; kept as read
//       48     4  reserved 2      0 in new resources; kept as read
//
// So the picture's part is 52 bytes in current files and 36 in files of
// format 0x4F560003 and before, which read with no high rendition and
// reserved values 0 and gain them (empty) when written again. Example: a
// 200 x 100 picture stored at 96 dpi packed as RDC1 has, from the data kind
// on, 00 00 00 01 00 00 00 C8 00 00 00 64. Written and read by
// MGraphicResource; tested in GraphicResourceTest.
#pragma once

#include <cstdint>
#include <memory>

#include "model/GraphicPicture.h"
#include "model/MResource.h"
#include "store/CArxHandle.h"
#include "win32/WinTypes.h"

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::model {

/// Field ids of class 39.
inline constexpr int32_t kGraphicFileNameField = 0x37000000;
inline constexpr int32_t kGraphicPictureNameField = 0x39000000;

/// The kind texts of pictures.
inline constexpr const char* kGraphicKind = "Graphic";
inline constexpr const char* kWindowsMetaFileKind = "WindowsMetaFile";
inline constexpr const char* kPictureKind = "Picture";
/// The picture name of pictures pasted from the clipboard.
inline constexpr const char* kMiscellaneousPictureName = "Miscellaneous";

/// The first format whose picture records carry the high rendition.
inline constexpr int32_t kHighRenditionFormat = 0x4F560004;

class MGraphicResource : public MResource {
 public:
  /// An empty resource, for reading.
  MGraphicResource();
  /// A new resource without data.
  MGraphicResource(const MResourceName& name, const shell::UnicodeString& kindText);
  /// A copy of the source (names, sizes, reserved values, both renditions'
  /// bytes) under the name (the source's own when empty); no caches, use
  /// count 0.
  MGraphicResource(const MResourceName& name, MGraphicResource& source);
  /// Drops the caches and leaves the live list.
  ~MGraphicResource() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MGraphicResource(); }
  /// The object as a picture resource; null for anything else.
  static MGraphicResource* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kGraphicResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The file name (0x37000000) and the picture name (0x39000000),
  /// converted as the resource's texts are; other ids go to the resource.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void SetID(int32_t id) override;
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  /// Picture name, ":", file name.
  shell::UnicodeString GetDisplayText() override;
  /// The unpacked size of the screen data.
  int32_t GetResourceSize() override;
  /// The resource's comparison, then equal data kind, pack method, size,
  /// names (letter case counting) and the bytes of both renditions.
  bool SameAs(MResource& other) override;
  CArxCountedRef<MResource> CloneFor(const CArxCountedRef<MObject>& owner,
                                     const MResourceName& name) override;

  // ---- Storing.

  /// Stores the toolkit's serialised form of the picture as the screen
  /// rendition (high false: the size becomes the picture's at that
  /// resolution, in 1/96 inch) or as the high one (the size stays). False,
  /// with nothing stored, when the picture cannot be serialised or memory
  /// runs out.
  bool SetFromPicture(const toolkit::Image& picture, int16_t resolutionX, int16_t resolutionY, bool high);
  /// The size becomes width by height; the metafile's bytes, when they can
  /// be read, become the screen rendition. False when they cannot.
  bool SetFromMetafile(HENHMETAFILE metafile, int16_t width, int16_t height);
  /// Drops the caches, records the kind and stores the data packed with the
  /// database's method as the chosen rendition; marks the resource changed
  /// and touches it. False when no buffer for packing can be had: the old
  /// data stays (the caches are gone already).
  bool SetData(const void* data, int32_t length, int16_t kind, bool high);
  /// Unpacks the rendition into buffer, which holds GetDataSize(high)
  /// bytes, and gives the kind. The high rendition is the screen one when
  /// it holds no data. False when the data is damaged.
  bool GetData(void* buffer, int32_t size, int16_t* kind, bool high);
  /// The unpacked size of the rendition; 0 without data or when the packed
  /// header claims a size its data cannot have.
  int32_t GetDataSize(bool high);

  // ---- Sizes.

  /// "Graphic": the decoded picture's own pixels (0, 0 when it cannot be
  /// decoded); "WindowsMetaFile": the stored size; other kinds the scaled
  /// size.
  void GetPixelSize(int32_t& width, int32_t& height, bool high);
  /// The stored size in screen pixels (ScreenResolution).
  void GetScaledSize(int32_t& width, int32_t& height);
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int16_t GetDataKind() const { return dataKind_; }
  uint16_t GetPackMethod() const { return packMethod_; }

  // ---- Renditions. Each is owned by the cache: callers never free it.

  /// Makes the cached rendition of the variant: the metafile of a
  /// "WindowsMetaFile", the decoded picture of any other kind.
  void PreparePicture(bool high);
  /// The decoded picture of the variant; null when its data is damaged.
  const GraphicPicture* GetPicture(bool high);
  /// A bitmap of the variant for the display's device context; null
  /// without a display (CurrentDisplay with a context), for damaged data,
  /// or for a metafile that cannot be played (one from elsewhere).
  HBITMAP GetBitmap(bool high);
  /// "WindowsMetaFile": its metafile; other kinds: a metafile recorded
  /// (reference device: the screen) with the bitmap drawn over the stored
  /// size. Null when there is none to make.
  HENHMETAFILE GetEnhMetaFile(bool high);
  /// Drops the decoded picture, the bitmap and the metafile.
  void ReleasePictures();
  /// Which caches are made (for tests and diagnostics): the decoded
  /// picture and its variant, the bitmap and its variant, the metafile.
  bool HasCachedPicture(bool high) const { return picture_ && pictureHigh_ == high; }
  bool HasCachedBitmap(bool high) const { return bitmap_ && bitmapHigh_ == high; }
  bool HasCachedMetafile() const { return metafile_ != nullptr; }

  // ---- Names. A stored resource changes them while out of its indexes.

  /// Replaces the picture name (not the resource's name: that is
  /// MResource::SetName, through an MResource); marks the resource changed
  /// and touches it.
  void SetName(const shell::UnicodeString& pictureName);
  void SetFileName(const shell::UnicodeString& fileName);
  void GetFileName(shell::UnicodeString& fileName) const { fileName = fileName_; }
  shell::UnicodeString GetPictureName() const { return pictureName_; }

  /// The stored but unused values, kept as read.
  int32_t GetReserved(int index) const { return reserved_[index & 1]; }

 private:
  /// Both data handles, screen first.
  store::CArxHandle* Handles(int index) { return index == 0 ? &screenData_ : &highData_; }
  /// The handle the variant reads: the high one only when it has data.
  store::CArxHandle& DataFor(bool high);
  /// The toolkit's picture from the variant's data; null when damaged.
  std::unique_ptr<toolkit::Image> DecodePicture(bool high);
  void FreeBitmap();
  void FreeMetafile();
  void Link();
  void Unlink();

  shell::UnicodeString pictureName_;
  shell::UnicodeString fileName_;
  store::CArxHandle screenData_;
  int16_t dataKind_ = 0;
  uint16_t packMethod_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  store::CArxHandle highData_;
  int32_t reserved_[2] = {0, 0};

  std::unique_ptr<GraphicPicture> picture_;
  bool pictureHigh_ = false;
  HBITMAP bitmap_ = nullptr;
  bool bitmapHigh_ = false;
  HENHMETAFILE metafile_ = nullptr;

  // The live list, newest first.
  MGraphicResource* previous_ = nullptr;
  MGraphicResource* next_ = nullptr;

  friend void ReleaseAllGraphicPictures();
};

/// Drops the caches of every live picture resource. The plug-in window
/// calls it around drawing at a new scale, so that what was made for the
/// screen is not printed and what was made for the printer is not kept.
void ReleaseAllGraphicPictures();

/// The display's device context that renditions are made for: that of
/// CurrentDisplay, or null without a display or before its window has one.
HDC DisplayContext();

/// Draws the bitmap into the rectangle of dc at the bitmap's own size in
/// screen pixels (ScreenResolution), scaled to the device's resolution,
/// with the AND raster operation, as pictures are drawn. Nothing for a null
/// bitmap or a rectangle without width or height.
void DrawBitmapScaled(HBITMAP bitmap, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace npoveq::model
