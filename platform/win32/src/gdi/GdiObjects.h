// GDI objects behind HPEN, HBRUSH, HFONT, HBITMAP, HRGN, HPALETTE and the
// metafile handles, the one handle table that owns them, and the stock set.
#pragma once

#include "common/HandleTable.h"
#include "common/RectList.h"
#include "win32/WinGdi.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace npoveq::win32 {

class DeviceContext;

struct GdiObject {
  explicit GdiObject(HandleTag tag) : tag(tag) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  HandleTag tag;
  uint32_t id = 0;
  bool stock = false;
  int selections = 0;          // device contexts that hold it selected
  bool deletePending = false;  // DeleteObject while selected: freed on deselect
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(HandleTag::Pen) {}
  LOGPEN pen{};
};

/// Pixels of a bitmap: an RGB24 cairo image surface (BGRX in memory, the
/// layout of a 32-bit DIB row).
struct Pixels {
  explicit Pixels(int width, int height);
  ~Pixels();
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;

  uint32_t Get(int x, int y) const;  // 0x00RRGGBB
  void Set(int x, int y, uint32_t rgb);
  uint32_t* Row(int y);
  const uint32_t* Row(int y) const;

  int width;
  int height;
  cairo_surface_t* surface;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(HandleTag::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  std::shared_ptr<Pixels> pattern;  // BS_PATTERN: a copy of the bitmap's pixels
  bool monoPattern = false;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(HandleTag::Font) {}
  LOGFONTW logFont{};
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(HandleTag::Bitmap) {}
  std::shared_ptr<Pixels> pixels;
  int bitsPixel = 32;
  uint32_t selectedInto = 0;  // the memory DC it is selected into, if any
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(HandleTag::Region) {}
  RectList region;
};

struct PaletteObject : GdiObject {
  PaletteObject() : GdiObject(HandleTag::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct MetafileObject : GdiObject {
  MetafileObject() : GdiObject(HandleTag::Metafile) {}
  std::vector<uint8_t> bytes;  // the 16-bit metafile, header and records
};

struct EnhMetafileObject : GdiObject {
  EnhMetafileObject() : GdiObject(HandleTag::EnhMetafile) {}
  std::vector<uint8_t> bytes;    // the serialised enhanced metafile
  std::vector<uint8_t> records;  // 16-bit metafile records we can play; empty when opaque
  bool opaque = false;           // bytes from elsewhere: kept, never interpreted
  bool fromWmf = false;          // records of a 16-bit metafile, played in its window
  RECT frame{};                  // 0.01 mm
  RECT bounds{};                 // reference-device pixels
  SIZE devicePixels{};
  SIZE deviceMillimetres{};
};

/// All GDI objects, keyed by their handle ids.
HandleTable<GdiObject>& GdiObjects();

/// The object behind a handle when it has the wanted kind, else nullptr.
template <typename T>
T* LookupGdi(const void* handle, HandleTag tag) {
  uint32_t id = HandleToId(handle);
  if (HandleId::Tag(id) != tag) return nullptr;
  return static_cast<T*>(GdiObjects().Lookup(id));
}

inline PenObject* LookupPen(const void* h) { return LookupGdi<PenObject>(h, HandleTag::Pen); }
inline BrushObject* LookupBrush(const void* h) { return LookupGdi<BrushObject>(h, HandleTag::Brush); }
inline FontObject* LookupFont(const void* h) { return LookupGdi<FontObject>(h, HandleTag::Font); }
inline BitmapObject* LookupBitmap(const void* h) { return LookupGdi<BitmapObject>(h, HandleTag::Bitmap); }
inline RegionObject* LookupRegion(const void* h) { return LookupGdi<RegionObject>(h, HandleTag::Region); }
inline PaletteObject* LookupPalette(const void* h) { return LookupGdi<PaletteObject>(h, HandleTag::Palette); }

/// Puts an object in the table; returns its id (0 when the table is full).
uint32_t InsertGdi(std::unique_ptr<GdiObject> object);

HPEN NewPen(const LOGPEN& pen);
HBRUSH NewSolidBrush(COLORREF color);
HFONT NewFont(const LOGFONTW& font);
HRGN NewRegion(const RectList& region);
HBITMAP NewBitmap(int width, int height, int bitsPixel);

/// False when the test interface has a memory DC or bitmap creation fail
/// now (testing::FailGdiCreations); counts the creation otherwise.
bool MayCreateGdiResource();
/// Whether DCs keep their realised font between calls (the default; the
/// test interface turns it off to lay out a reference).
bool MayReuseRealizedFonts();

/// Stock object by index, created on first use; 0 for an unknown index.
uint32_t StockObjectId(int index);
/// The 1x1 monochrome bitmap a new memory DC holds (no public stock index).
constexpr int kDefaultBitmapStock = DC_PEN + 1;

/// Deletes now, or when the last DC deselects it; stock objects stay.
bool DeleteGdiObject(uint32_t id);
/// Bookkeeping when a DC selects or drops an object.
void NoteSelected(uint32_t id);
void NoteDeselected(uint32_t id);

/// 0x00RRGGBB of a COLORREF (palette flags dropped).
inline uint32_t ColorToRgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
inline COLORREF RgbToColor(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }

}  // namespace npoveq::win32
