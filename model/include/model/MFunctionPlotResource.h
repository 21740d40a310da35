// Function plot resources (class id 45): one plot under an "FP" name, kept
// packed as the data of an "FPlot" resource (a 32-bit 0, the plot stream,
// eight zero bytes; plot/PlotStream.h). Sizes are stored in 1/96 inch; the
// pixel size is at the screen's resolution and the print size at 150 dots
// per inch. The plot is rendered on demand into an enhanced metafile
// recorded on the current display, at screen or print resolution, and into
// a bitmap of it; both are cached and never stored. Two plots are never the
// same resource: each text owns its own.
//
// Record, after the resource's (model/MResource.h; big-endian):
//
//   OFFSET  SIZE  FIELD        MEANING
//        0     8  plot data    handle entry, mark then length; a block
//                              outside the file fails the read (-1)
//        8     2  data kind    0 for plots stored by the graphic object
//       10     2  pack method  0 stored, 1 RDC1, 2 GZIP; another value
//                              reads no data
//       12     4  width        signed, 1/96 inch
//       16     4  height       signed, 1/96 inch
//
// So the plot's part is 20 bytes in every format. Example: a 300 x 150
// plot packed as RDC1 has, from the data kind on, 00 00 00 01 00 00 01 2C
// 00 00 00 96. Written and read by MFunctionPlotResource; tested in
// FunctionPlotResourceTest.
#pragma once

#include <cstdint>
#include <vector>

#include "model/MResource.h"
#include "store/CArxHandle.h"
#include "win32/WinTypes.h"

namespace npoveq::model {

/// The kind text of plots.
inline constexpr const char* kFunctionPlotKind = "FPlot";
/// Field ids of class 45.
inline constexpr int32_t kFunctionPlotTextField = 0x37000000;
inline constexpr int32_t kFunctionPlotSizeField = 0x38000000;
/// What a plot answers for its text and shows as its display text.
inline constexpr const char* kFunctionPlotText = "FunctionPlot";
/// Dots per inch of the print renditions.
inline constexpr int32_t kPrintResolution = 150;

class MFunctionPlotResource : public MResource {
 public:
  /// An empty resource, for reading.
  MFunctionPlotResource();
  /// A new resource without data.
  MFunctionPlotResource(const MResourceName& name, const shell::UnicodeString& kindText);
  /// A copy of the source (kind, method, size, data bytes) under the name
  /// (the source's own when empty); no caches, use count 0.
  MFunctionPlotResource(const MResourceName& name, MFunctionPlotResource& source);
  /// Drops the caches.
  ~MFunctionPlotResource() override;
  static store::CArxPersist* Create() { return new MFunctionPlotResource(); }
  /// The object as a plot resource; null for anything else.
  static MFunctionPlotResource* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kFunctionPlotResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// "FunctionPlot" (0x37000000) and the unpacked data size as a long
  /// (0x38000000); other ids go to the resource.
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

  /// "FunctionPlot".
  shell::UnicodeString GetDisplayText() override { return shell::UnicodeString(kFunctionPlotText); }
  /// The unpacked size of the data.
  int32_t GetResourceSize() override { return GetPlotDataSize(); }
  /// Never: each text owns its plot.
  bool SameAs(MResource&) override { return false; }
  CArxCountedRef<MResource> CloneFor(const CArxCountedRef<MObject>& owner,
                                     const MResourceName& name) override;

  /// Drops the caches, records kind and size, and stores the data packed
  /// with the database's method; marks the resource changed and touches
  /// it. False when no buffer for packing can be had: the old data stays
  /// (kind and size are the new ones).
  bool SetPlotData(const void* data, int32_t length, int16_t kind, int32_t width, int32_t height);
  /// Unpacks the data into buffer, which holds GetPlotDataSize() bytes,
  /// and gives the kind. False when the data is damaged.
  bool GetPlotData(void* buffer, int32_t size, int16_t* kind);
  /// The unpacked size; 0 without data or when the packed header claims a
  /// size its data cannot have.
  int32_t GetPlotDataSize();
  /// The unpacked data; empty when there is none or it is damaged.
  std::vector<uint8_t> GetPlotBytes();

  /// The stored size in screen pixels.
  void GetPixelSize(int32_t& width, int32_t& height);
  /// The pixel size at 150 dots per inch.
  void GetPrintSize(int32_t& width, int32_t& height);
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int16_t GetDataKind() const { return dataKind_; }
  uint16_t GetPackMethod() const { return packMethod_; }

  // ---- Renditions, owned by the cache: callers never free them.

  /// Records the resolution asked for; when no metafile is cached, reads
  /// the plot and records it on the current display at the target size
  /// (the pixel size, or the print size for print) with high-resolution
  /// output on. Nothing without a display or with damaged data.
  void RenderPicture(bool print);
  /// The plot's metafile at the resolution, rendered again when the one
  /// cached is at the other.
  HENHMETAFILE GetMetafile(bool print);
  /// A bitmap of the display's device context at the pixel size (the print
  /// size for print), white with the metafile played over it; the metafile
  /// is not kept. The cached one when it is at the resolution.
  HBITMAP GetBitmap(bool print);
  /// Drops the metafile and the bitmap.
  void FreePictures();
  /// The resolution of what is cached (true: print) and which caches are
  /// made, for tests and diagnostics.
  bool CachedForPrint() const { return cachedForPrint_; }
  bool HasCachedMetafile() const { return metafile_ != nullptr; }
  bool HasCachedBitmap() const { return bitmap_ != nullptr; }

 private:
  store::CArxHandle plotData_;
  int16_t dataKind_ = 0;
  uint16_t packMethod_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;

  bool cachedForPrint_ = false;
  HENHMETAFILE metafile_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace npoveq::model
