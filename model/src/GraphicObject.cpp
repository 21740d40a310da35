// The graphic object: binding names to picture and plot resources, storing
// pictures and plots, sizes and names, and drawing.
#include "model/GraphicObject.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "Renditions.h"
#include "base/HighResolutionOutput.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"
#include "toolkit/Image.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::model {
namespace {

// Rendered pictures are stored as if made at the screen's 96 dots per inch.
constexpr int16_t kRenderedResolution = 96;
// The palette of a device-independent picture.
constexpr WORD kPaletteVersion = 0x300;

// Where a mapping for a picture of size (width, height) in screen pixels
// onto the rectangle puts its logical units: the device's own resolution
// over the screen's, whatever mapping dc had.
void MapPictureSize(HDC dc, int mode, int32_t width, int32_t height, int32_t rectWidth, int32_t rectHeight) {
  // The window extent comes from the picture size, the screen's dots per inch and the rectangle's
  // size; the viewport extent is left to each caller, which sets it right after this call.
  shell::ScreenDotsPerInch screen = shell::ScreenResolution();
  // The caller's mapping mode is replaced here, so every caller saves the context first and
  // restores it when done.
  SetMapMode(dc, mode);
  SetWindowExtEx(dc, NonZeroExtent(ScaleSize(width, screen.horizontal, rectWidth)),
                 NonZeroExtent(ScaleSize(height, screen.vertical, rectHeight)), nullptr);
}

// A picture's colour table as a palette for a raster display's memory
// context.
HPALETTE MakePalette(const GraphicPicture& picture) {
  int count = picture.ColourCount();
  // A picture without a colour table gets no palette, and DrawPicture then skips selecting and
  // realizing one.
  if (count <= 0) return nullptr;
  // The local struct has the layout of LOGPALETTE, with room for a full 256-entry table, so it can
  // be handed to CreatePalette by a cast.
  struct {
    WORD version;
    WORD entries;
    PALETTEENTRY colours[256];
  } palette{};
  palette.version = kPaletteVersion;
  palette.entries = static_cast<WORD>(count);
  for (int i = 0; i < count; ++i) {
    const RGBQUAD& colour = picture.Colours()[i];
    palette.colours[i] = PALETTEENTRY{colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0};
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

// A device-independent picture stretched over the rectangle.
void DrawPicture(HDC dc, const GraphicPicture& picture, int32_t left, int32_t top, int32_t right,
                 int32_t bottom) {
  int32_t width = picture.Width();
  int32_t height = picture.Height();
  // The mapping mode, stretch mode and viewport set below are all undone by the RestoreDC at the
  // end.
  int saved = SaveDC(dc);
  POINT corners[2] = {{left, top}, {right, bottom}};
  // The corners go to device units under the caller's mapping before it is replaced. They come
  // back at the DPtoLP below in the new logical units, so the target keeps its place on the
  // device.
  LPtoDP(dc, corners, 2);
  MapPictureSize(dc, MM_ISOTROPIC, width, height, right - left, bottom - top);
  // BLACKONWHITE ANDs together the pixels a shrink drops, so thin black lines survive a reduction.
  SetStretchBltMode(dc, BLACKONWHITE);
  // With the viewport extent at the device's dots per inch and the window extent from
  // MapPictureSize, one logical unit is one picture pixel scaled to the rectangle.
  SetViewportExtEx(dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), nullptr);
  DPtoLP(dc, corners, 2);
  int32_t targetWidth = corners[1].x - corners[0].x;
  int32_t targetHeight = corners[1].y - corners[0].y;
  // On a raster display the picture goes through a memory context with the picture's palette
  // realized. Any other device gets the device-independent bits directly through StretchDIBits.
  if (GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY) {
    HDC memory = CreateCompatibleDC(dc);
    // Each object is made only if the one before it was. The clean-up below undoes just what was
    // made, in reverse order.
    HPALETTE palette = memory ? MakePalette(picture) : nullptr;
    HPALETTE oldPalette = palette ? SelectPalette(memory, palette, FALSE) : nullptr;
    if (palette) RealizePalette(memory);
    HBITMAP bitmap = memory ? CreateDIBitmap(memory, &picture.Header(), CBM_INIT, picture.Bits(),
                                             picture.Info(), DIB_RGB_COLORS)
                            : nullptr;
    if (bitmap) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      // SRCAND keeps what is already on the page wherever the picture is white. This is why
      // GraphicPicture turns transparency into white.
      StretchBlt(dc, corners[0].x, corners[0].y, targetWidth, targetHeight, memory, 0, 0, width, height,
                 SRCAND);
      SelectObject(memory, old);
      DeleteObject(bitmap);
    }
    // The palette is taken out of the memory context before it is deleted.
    if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
    if (palette) DeleteObject(palette);
    if (memory) DeleteDC(memory);
  } else {
    StretchDIBits(dc, corners[0].x, corners[0].y, targetWidth, targetHeight, 0, 0, width, height,
                  picture.Bits(), picture.Info(), DIB_RGB_COLORS, SRCAND);
  }
  RestoreDC(dc, saved);
}

// The mapping of a scaled metafile: the window origin that keeps the
// rectangle's top-left where dc's own mapping put it, then the clip.
int BeginScaledMetafile(HDC dc, int mode, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t sw, int32_t sh) {
  // The caller's window origin is taken in device units before the mapping changes, then turned
  // into the new logical units after it. This keeps the rectangle's top-left where the caller's
  // mapping put it.
  POINT origin{};
  GetWindowOrgEx(dc, &origin);
  LPtoDP(dc, &origin, 1);
  // The returned save level must be passed to RestoreDC by the caller once the metafile has
  // played.
  int saved = SaveDC(dc);
  MapPictureSize(dc, mode, sw, sh, right - left, bottom - top);
  // Old-style metafiles use an anisotropic viewport of the picture's own size. Enhanced metafiles
  // use an isotropic one at the device's dots per inch.
  if (mode == MM_ANISOTROPIC) {
    SetViewportExtEx(dc, NonZeroExtent(sw), NonZeroExtent(sh), nullptr);
  } else {
    SetViewportExtEx(dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), nullptr);
  }
  DPtoLP(dc, &origin, 1);
  SetWindowOrgEx(dc, ScaleSize(sw, origin.x - left, right - left),
                 ScaleSize(sh, origin.y - top, bottom - top), nullptr);
  // The clip keeps any drawing the metafile makes outside its sw by sh area off the page.
  IntersectClipRect(dc, 0, 0, sw, sh);
  return saved;
}

bool PlayOldMetafileScaled(HDC dc, HMETAFILE metafile, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, int32_t sw, int32_t sh) {
  // A null metafile or a zero-width or zero-height rectangle returns false before the context is
  // touched.
  if (!metafile || right == left || bottom == top) return false;
  int saved = BeginScaledMetafile(dc, MM_ANISOTROPIC, left, top, right, bottom, sw, sh);
  BOOL played = PlayMetaFile(dc, metafile);
  RestoreDC(dc, saved);
  return played != FALSE;
}

// An 8-bit toolkit picture of a bitmap, with the colour table GetDIBits
// gives it.
std::unique_ptr<toolkit::Image> EightBitPicture(HDC dc, HBITMAP bitmap, int32_t width, int32_t height) {
  // If the toolkit cannot make the image, nothing is read from the bitmap.
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(width, height, 8);
  if (!image) return nullptr;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top row first, as the picture's rows
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  // DIB rows are padded to four bytes. For example, a width of 10 gives a stride of 12.
  size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<uint8_t> bits(stride * static_cast<size_t>(height));
  // GetDIBits returns the number of rows it copied, so anything other than height counts as
  // failure. It also fills info.colours with the bitmap's colour table.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                DIB_RGB_COLORS) != height) {
    return nullptr;
  }
  std::vector<toolkit::PaletteEntry>& table = image->ColourTable();
  // The table always has 256 entries. Any entries GetDIBits did not fill stay black from the
  // zeroed info.
  table.resize(256);
  for (int i = 0; i < 256; ++i) {
    table[i] =
        toolkit::PaletteEntry{info.colours[i].rgbRed, info.colours[i].rgbGreen, info.colours[i].rgbBlue};
  }
  for (int32_t y = 0; y < height; ++y) {
    // Only width bytes of each row are copied, which drops the padding.
    std::copy_n(bits.data() + stride * static_cast<size_t>(y), width, image->Row(y));
  }
  return image;
}

// The device context renditions are made for, or the screen's; the screen's
// is given back when the holder goes.
class ReferenceContext {
 public:
  // When DisplayContext gives no context, the screen's context is borrowed. Only that borrowed one
  // is released by the destructor.
  ReferenceContext() : dc_(DisplayContext()) {
    if (!dc_) {
      dc_ = GetDC(nullptr);
      screen_ = true;
    }
  }
  ~ReferenceContext() {
    if (screen_) ReleaseDC(nullptr, dc_);
  }
  // Copying is deleted so that a borrowed screen context is released exactly once.
  ReferenceContext(const ReferenceContext&) = delete;
  ReferenceContext& operator=(const ReferenceContext&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
  bool screen_ = false;
};

}  // namespace

// ---- Binding.

GraphicObject::GraphicObject(const CArxCountedRef<MResourceManager>& manager, const MResourceName& name)
    : manager_(manager), name_(name) {
  // An empty name or a missing manager leaves the object without a resource.
  if (name_.IsEmpty() || manager_.IsNull()) return;
  // Pictures are named "GR"; every other name is looked for among the
  // plots, whose look-up refuses what is not "FP".
  if (*name_.CharAt(0) == u'G') {
    resource_ = manager_->FindGraphic(name_);
  } else {
    resource_ = manager_->FindFunctionPlot(name_);
  }
}

GraphicObject::~GraphicObject() = default;

// Finds the first graphic whose display text equals text, ignoring case, and binds to it.
bool GraphicObject::InitFromFirstResource(const shell::UnicodeString& text,
                                          const CArxCountedRef<MResourceManager>& manager) {
  // The manager is replaced and the old resource dropped even if no match is found. A failed
  // search therefore leaves no resource, while name_ keeps its earlier value.
  manager_ = manager;
  resource_.Release();
  if (manager_.IsNull()) return false;
  std::unique_ptr<MResourceSelection> pictures(manager_->SelectGraphics());
  if (!pictures) return false;
  for (MResource* picture = pictures->CurrentResource(); picture; picture = pictures->NextResource()) {
    // A counted reference is held while each resource is examined; it is kept in resource_ only
    // for the match.
    CArxCountedRef<MResource> held(picture);
    if (!picture->GetDisplayText().Equals(text, /*ignoreCase=*/true)) continue;
    resource_ = held;
    name_ = picture->GetName();
    return true;
  }
  return false;
}

void GraphicObject::CreateResource(const shell::UnicodeString& kindText) {
  // An existing resource of any kind is kept, so StorePicture and the import paths never replace a
  // plot.
  if (resource_.IsSet()) return;
  if (manager_.IsSet()) {
    CArxCountedRef<MGraphicResource> made = manager_->NewGraphic(kindText);
    resource_ = CArxCountedRef<MResource>(made.Get());
  } else {
    auto* made = new MGraphicResource(name_, kindText);
    resource_ = CArxCountedRef<MResource>(made);
    // Once resource_ holds the new object, the reference taken through CArxPersist is given up,
    // leaving resource_ as its holder.
    made->CArxPersist::RemoveReference();
  }
  // If the manager made nothing, name_ keeps its previous value.
  if (resource_.IsSet()) name_ = resource_->GetName();
}

// ---- Storing.

bool GraphicObject::StorePicture(const toolkit::Image& picture, int16_t resolutionX, int16_t resolutionY,
                                 bool high) {
  CreateResource(shell::UnicodeString(kGraphicKind));
  MGraphicResource* graphic = Graphic();
  // Fails when the resource bound to this object is not a graphic that Graphic() can return.
  return graphic && graphic->SetFromPicture(picture, resolutionX, resolutionY, high);
}

bool GraphicObject::StorePlot(plot::Plot& plot) {
  // A new plot is made only when there is no resource and a manager exists. It is counted as used
  // before it is bound.
  if (resource_.IsNull() && manager_.IsSet()) {
    CArxCountedRef<MFunctionPlotResource> made =
        manager_->NewFunctionPlot(shell::UnicodeString(kFunctionPlotKind));
    if (made.IsSet()) {
      made->AddUse();
      resource_ = CArxCountedRef<MResource>(made.Get());
      name_ = made->GetName();
    }
  }
  MFunctionPlotResource* target = FunctionPlot();
  // Without a plot resource nothing is written and the call fails.
  if (!target) return false;
  std::vector<uint8_t> data;
  try {
    data = plot::WritePlotResource(plot);
  } catch (const std::bad_alloc&) {
    // No buffer for the plot's data: the resource keeps what it had.
    return false;
  }
  // A plot without a frame is stored with size 0 by 0.
  toolkit::Point size = plot.GetFrame() ? plot.GetFrame()->GetSize() : toolkit::Point{};
  return target->SetPlotData(data.data(), static_cast<int32_t>(data.size()), 0, static_cast<int16_t>(size.x),
                             static_cast<int16_t>(size.y));
}

// Rendering stores a bitmap picture; otherwise the resource is of the metafile kind and keeps the
// metafile itself.
void GraphicObject::CreateImportResource(bool render) {
  CreateResource(shell::UnicodeString(render ? kGraphicKind : kWindowsMetaFileKind));
}

template <class Play>
bool GraphicObject::StoreRendered(int16_t width, int16_t height, Play&& play) {
  if (!IsRenderableSize(width, height)) return false;
  ReferenceContext reference;
  // The bitmap is made compatible with the reference context, so its format is that of the display
  // renditions are made for.
  HBITMAP bitmap = CreateCompatibleBitmap(reference.Get(), width, height);
  HDC memory = bitmap ? CreateCompatibleDC(reference.Get()) : nullptr;
  std::unique_ptr<toolkit::Image> picture;
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The white fill reaches a pixel beyond each edge, so the whole bitmap starts white before the
    // metafile plays.
    RECT white{-1, -1, width + 2, height + 2};
    FillRect(memory, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    play(memory);
    // The bitmap is taken out of the memory context before GetDIBits reads it, since GetDIBits
    // needs a bitmap that is not selected into a context.
    SelectObject(memory, old);
    DeleteDC(memory);
    picture = EightBitPicture(reference.Get(), bitmap, width, height);
  }
  if (bitmap) DeleteObject(bitmap);
  // The rendered picture is stored at 96 dots per inch, as a normal-resolution picture.
  return picture && StorePicture(*picture, kRenderedResolution, kRenderedResolution, /*high=*/false);
}

bool GraphicObject::StoreImportedImage(HENHMETAFILE metafile, int16_t width, int16_t height, bool render) {
  CreateImportResource(render);
  if (render) {
    // The metafile is played at its own size, width by height, into a bitmap of that size.
    return StoreRendered(width, height, [&](HDC memory) {
      PlayMetafileScaled(memory, metafile, 0, 0, width, height, width, height);
    });
  }
  MGraphicResource* graphic = Graphic();
  return graphic && graphic->SetFromMetafile(metafile, width, height);
}

bool GraphicObject::StoreScrapImage(HMETAFILE metafile, int16_t width, int16_t height, bool render) {
  CreateImportResource(render);
  // Without rendering, no metafile data is stored here; the result only tells whether a graphic
  // resource is bound.
  if (!render) return Graphic() != nullptr;
  return StoreRendered(width, height, [&](HDC memory) {
    PlayOldMetafileScaled(memory, metafile, 0, 0, width, height, width, height);
  });
}

std::unique_ptr<plot::Plot> GraphicObject::LoadPlot() {
  MFunctionPlotResource* source = FunctionPlot();
  // A resource whose kind text is not the plot kind gives no plot, even if FunctionPlot returns
  // one.
  if (!source || !HasType(kFunctionPlotKind)) return nullptr;
  std::vector<uint8_t> data = source->GetPlotBytes();
  // Damaged data gives no plot, so that nothing stores an empty one over it.
  if (data.empty()) return nullptr;
  std::unique_ptr<plot::Plot> plot;
  // ReadPlotResource may leave plot empty, in which case the caller gets null.
  plot::ReadPlotResource(data.data(), data.size(), plot);
  return plot;
}

// ---- Sizes and names.

void GraphicObject::CopyPictureTo(CArxCountedRef<MGraphicResource>& resource) const {
  // resource is left untouched unless this object holds one of the three picture kinds.
  if (!HasType(kGraphicKind) && !HasType(kPictureKind) && !HasType(kWindowsMetaFileKind)) return;
  MGraphicResource* graphic = Graphic();
  if (graphic) resource = CArxCountedRef<MGraphicResource>(graphic);
}

void GraphicObject::GetSize(int32_t& width, int32_t& height) {
  // -1 by -1 is what the caller gets when no size is known.
  width = height = -1;
  // Plots give their pixel size. Graphics give their scaled size.
  if (HasType(kFunctionPlotKind)) {
    if (MFunctionPlotResource* plot = FunctionPlot()) plot->GetPixelSize(width, height);
    return;
  }
  if (MGraphicResource* graphic = Graphic()) graphic->GetScaledSize(width, height);
}

void GraphicObject::GetPrintSize(int32_t& width, int32_t& height, bool high) {
  width = height = -1;
  // Plots give their print size. Graphics give their pixel size for the requested resolution.
  if (HasType(kFunctionPlotKind)) {
    if (MFunctionPlotResource* plot = FunctionPlot()) plot->GetPrintSize(width, height);
    return;
  }
  if (MGraphicResource* graphic = Graphic()) graphic->GetPixelSize(width, height, high);
}

shell::UnicodeString GraphicObject::GetName() {
  // No resource gives kNullResourceName. A plot gives the resource's name, a graphic its file
  // name, and anything else an empty name.
  shell::UnicodeString name(kNullResourceName);
  if (resource_.IsSet()) {
    if (HasType(kFunctionPlotKind)) {
      name = resource_->GetName();
    } else if (MGraphicResource* graphic = Graphic()) {
      graphic->GetFileName(name);
    } else {
      name = shell::UnicodeString();
    }
  }
  // Every colon becomes an underscore, so for example "a:b" comes out as "a_b".
  name.Replace(shell::UnicodeString(":"), shell::UnicodeString("_"), /*all=*/true);
  return name;
}

bool GraphicObject::HasType(const char* kindText) const {
  // A null kindText or an unbound object is never of any type.
  return resource_.IsSet() && kindText && kindText == resource_->GetKindText();
}

// ---- Drawing.

void GraphicObject::Draw(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height) {
  // A zero width or height draws nothing at all, not even the crossed box.
  if (!dc || width == 0 || height == 0) return;
  const int32_t left = x;
  const int32_t top = y;
  // The edges are summed in 32 bits, so x plus width cannot overflow int16.
  const int32_t right = left + width;
  const int32_t bottom = top + height;
  // High-resolution output draws device-independent pictures and metafiles; otherwise the
  // resource's cached bitmap is stretched.
  const bool highResolution = shell::HighResolutionOutput();
  // Renditions that need the display are not made without one: then
  // nothing shows rather than the crossed box.
  const bool displayed = DisplayContext() != nullptr;
  bool drawn = false;
  if (HasType(kGraphicKind) && Graphic()) {
    MGraphicResource* graphic = Graphic();
    if (highResolution) {
      // The high variant is chosen only when the device has more dots per inch than the screen.
      bool highVariant = shell::ScreenResolution().horizontal < GetDeviceCaps(dc, LOGPIXELSX);
      const GraphicPicture* picture = graphic->GetPicture(highVariant);
      if (picture) DrawPicture(dc, *picture, left, top, right, bottom);
      drawn = picture != nullptr;
    } else {
      HBITMAP bitmap = graphic->GetBitmap(false);
      DrawBitmapScaled(bitmap, dc, left, top, right, bottom);
      // A missing bitmap counts as drawn when there is no display, so no crossed box appears.
      drawn = bitmap || !displayed;
    }
  } else if (HasType(kFunctionPlotKind) && FunctionPlot()) {
    MFunctionPlotResource* plot = FunctionPlot();
    if (highResolution) {
      // Devices at or above kPrintResolution get the print metafile and the print size; others get
      // the screen size.
      bool print = GetDeviceCaps(dc, LOGPIXELSX) >= kPrintResolution;
      int32_t sw = 0;
      int32_t sh = 0;
      if (print) {
        GetPrintSize(sw, sh, /*high=*/true);
      } else {
        GetSize(sw, sh);
      }
      HENHMETAFILE metafile = plot->GetMetafile(print);
      drawn = metafile ? PlayMetafileScaled(dc, metafile, left, top, right, bottom, sw, sh) : !displayed;
    } else {
      HBITMAP bitmap = plot->GetBitmap(false);
      DrawBitmapScaled(bitmap, dc, left, top, right, bottom);
      drawn = bitmap || !displayed;
    }
  } else if (HasType(kWindowsMetaFileKind) && Graphic()) {
    MGraphicResource* graphic = Graphic();
    if (highResolution) {
      int32_t sw = 0;
      int32_t sh = 0;
      GetSize(sw, sh);
      // A missing metafile makes PlayMetafileScaled return false, so here the crossed box is drawn
      // even without a display.
      drawn = PlayMetafileScaled(dc, graphic->GetEnhMetaFile(false), left, top, right, bottom, sw, sh);
    } else {
      HBITMAP bitmap = graphic->GetBitmap(false);
      DrawBitmapScaled(bitmap, dc, left, top, right, bottom);
      drawn = bitmap || !displayed;
    }
  }
  // The box also appears when the resource matches none of the three kinds.
  if (!drawn) DrawCrossedBox(dc, left, top, right, bottom);
}

bool PlayMetafileScaled(HDC dc, HENHMETAFILE metafile, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t sw, int32_t sh) {
  // A null context, a null metafile or a zero-width or zero-height rectangle returns false before
  // anything changes.
  if (!dc || !metafile || right == left || bottom == top) return false;
  int saved = BeginScaledMetafile(dc, MM_ISOTROPIC, left, top, right, bottom, sw, sh);
  // The play rectangle covers the same 0 to sw, 0 to sh area as the clip set by
  // BeginScaledMetafile.
  RECT all{0, 0, sw, sh};
  BOOL played = PlayEnhMetaFile(dc, metafile, &all);
  RestoreDC(dc, saved);
  return played != FALSE;
}

// The outline runs clockwise from the top-left. The two diagonals follow, top-left to
// bottom-right, then bottom-left to top-right.
void DrawCrossedBox(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  MoveToEx(dc, left, top, nullptr);
  LineTo(dc, right, top);
  LineTo(dc, right, bottom);
  LineTo(dc, left, bottom);
  LineTo(dc, left, top);
  LineTo(dc, right, bottom);
  MoveToEx(dc, left, bottom, nullptr);
  LineTo(dc, right, top);
}

}  // namespace npoveq::model
