// The graphic object: a picture or function plot that a question text
// shows, bound by its resource name to the resource of the owner's
// resource manager. It lives for one operation (drawing or measuring a
// field, storing or reading a plot, importing a picture, exporting a name):
// made from a manager and a name, used, and destroyed; the resources belong
// to the store.
//
// Drawing (Draw) is at screen resolution from the cached bitmaps, or, while
// HighResolutionOutput is set (printing, scaled copies), rendered again for
// the device: pictures as device-independent bitmaps, plots and metafiles
// played scaled. Every picture is drawn with the AND raster operation.
// What cannot be drawn (no resource, a "Picture", damaged data, a metafile
// from elsewhere) shows as the rectangle crossed by its diagonals; while no
// display is set, renditions that need one are not made and nothing is
// drawn.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFunctionPlotResource.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "model/MResourceName.h"
#include "win32/WinTypes.h"

namespace npoveq::plot {
class Plot;
}
namespace npoveq::toolkit {
class Image;
}

namespace npoveq::model {

/// What a graphic object without a resource calls itself.
inline constexpr const char* kNullResourceName = "Null Resource";

class GraphicObject {
 public:
  /// Binds the name: one beginning with "G" is looked up among the
  /// manager's pictures, any other among its plots. No manager, an empty
  /// name or no such resource leaves the object without one.
  GraphicObject(const CArxCountedRef<MResourceManager>& manager, const MResourceName& name);
  ~GraphicObject();
  GraphicObject(const GraphicObject&) = delete;
  GraphicObject& operator=(const GraphicObject&) = delete;

  /// Binds to the manager's first picture whose display text (picture name,
  /// ":", file name) equals the text, letter case aside, and takes its
  /// name. False, without resource, when none does.
  bool InitFromFirstResource(const shell::UnicodeString& text,
                             const CArxCountedRef<MResourceManager>& manager);
  static bool IsNullResourceRef(const CArxCountedRef<MResource>& resource) { return resource.IsNull(); }

  /// Without a resource: a new picture resource of the kind, from the
  /// manager (under a new name) or, without one, a stand-alone one under
  /// the object's name; the object takes its name. Nothing with one.
  void CreateResource(const shell::UnicodeString& kindText);
  /// Stores the picture in the bound "Graphic" resource, made when there is
  /// none (MGraphicResource::SetFromPicture). False when nothing was stored.
  bool StorePicture(const toolkit::Image& picture, int16_t resolutionX, int16_t resolutionY, bool high);
  /// Writes the plot's "FPlot" data (plot::WritePlotResource) with its
  /// frame's size into the bound plot resource; without a resource a new
  /// one of the manager, counted as used, is bound first. False when
  /// nothing was stored (no manager and no resource, or no memory).
  bool StorePlot(plot::Plot& plot);
  /// The RTF import's picture: a new "Graphic" (render) or
  /// "WindowsMetaFile" resource when none is bound; with render the
  /// metafile is drawn at width by height into an 8-bit picture that is
  /// stored, else the metafile itself with that size.
  bool StoreImportedImage(HENHMETAFILE metafile, int16_t width, int16_t height, bool render);
  /// The import's scrap picture, an old-style metafile: the resource is made
  /// as above; with render the metafile is drawn into an 8-bit picture that
  /// is stored, else nothing more is stored.
  bool StoreScrapImage(HMETAFILE metafile, int16_t width, int16_t height, bool render);
  /// A new plot read from the bound "FPlot" resource; null without one, for
  /// another kind, or when its data is damaged.
  std::unique_ptr<plot::Plot> LoadPlot();

  void GetResourceName(shell::UnicodeString& name) const { name = name_; }
  const MResourceName& GetResourceName() const { return name_; }
  /// The bound picture resource ("Graphic", "Picture" or "WindowsMetaFile");
  /// nothing for any other.
  void CopyPictureTo(CArxCountedRef<MGraphicResource>& resource) const;
  /// The size in screen pixels: a plot's pixel size, a picture's scaled
  /// size; -1, -1 without resource.
  void GetSize(int32_t& width, int32_t& height);
  /// A plot's print size, a picture's pixel size of the variant; -1, -1
  /// without resource.
  void GetPrintSize(int32_t& width, int32_t& height, bool high);
  /// "Null Resource" without resource, a plot's resource name, a picture's
  /// file name; each ":" shown as "_".
  shell::UnicodeString GetName();
  /// True when a resource is bound and its kind text is exactly the text.
  bool HasType(const char* kindText) const;
  /// The bound resource (empty when none).
  const CArxCountedRef<MResource>& Resource() const { return resource_; }

  /// Draws the resource into the rectangle of dc (see the header). Nothing
  /// for a rectangle without width or height.
  void Draw(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height);

 private:
  MGraphicResource* Graphic() const { return MGraphicResource::From(resource_.Get()); }
  MFunctionPlotResource* FunctionPlot() const { return MFunctionPlotResource::From(resource_.Get()); }
  /// Binds a new resource of the kind (render: "Graphic", else
  /// "WindowsMetaFile"), as the imports do.
  void CreateImportResource(bool render);
  /// Stores the picture that `play` draws at width by height.
  template <class Play>
  bool StoreRendered(int16_t width, int16_t height, Play&& play);

  CArxCountedRef<MResourceManager> manager_;
  MResourceName name_;
  CArxCountedRef<MResource> resource_;
};

/// Plays the metafile into the rectangle of dc at size sw by sh screen
/// pixels, scaled to the device's resolution and clipped to that size.
/// False when there is no metafile, the rectangle has no width or height,
/// or it cannot be played (one from elsewhere).
bool PlayMetafileScaled(HDC dc, HENHMETAFILE metafile, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t sw, int32_t sh);

/// The rectangle's outline and both diagonals: what cannot be drawn.
void DrawCrossedBox(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace npoveq::model
