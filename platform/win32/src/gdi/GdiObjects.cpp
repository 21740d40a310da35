// The GDI object table, stock objects and the deferred deletion of objects
// that are still selected into a device context.
#include "gdi/GdiObjects.h"

#include <cstring>
#include <mutex>

namespace npoveq::win32 {

// Implements bitmap pixel storage, the process-wide GDI object table, the New* constructors,
// lazily created stock objects and the selection count that defers deletion. Each New* call builds
// a typed object and passes it to InsertGdi, which stores it in the table and writes the table's
// id back into the object. Stock objects are created once on first request, cached by index and
// marked stock, so DeleteGdiObject leaves them alone. Device contexts call NoteSelected and
// NoteDeselected around selection; a DeleteGdiObject call made in between only flags the object,
// and the final deselect removes it.
Pixels::Pixels(int w, int h) : width(w), height(h) {
  // The surface is at least 1x1 even for zero or negative sizes, while width and height keep the
  // values passed in.
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w > 0 ? w : 1, h > 0 ? h : 1);
  // New bitmaps are black, as device bitmaps start out.
  cairo_surface_flush(surface);
  // Writes go straight to the surface memory, so flush comes first and mark_dirty after, keeping
  // cairo's view of the pixels in step.
  std::memset(cairo_image_surface_get_data(surface), 0,
              size_t(cairo_image_surface_get_stride(surface)) * (h > 0 ? h : 1));
  cairo_surface_mark_dirty(surface);
}

Pixels::~Pixels() { cairo_surface_destroy(surface); }

uint32_t* Pixels::Row(int y) {
  // The stride is in bytes, so the row offset is computed on the byte pointer before casting to
  // 32-bit pixels.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                     size_t(y) * cairo_image_surface_get_stride(surface));
}

// Reuses the non-const version; the pointer handed back is const again.
const uint32_t* Pixels::Row(int y) const { return const_cast<Pixels*>(this)->Row(y); }

// RGB24 leaves the top byte undefined, so it is masked off on read and cleared on write.
uint32_t Pixels::Get(int x, int y) const { return Row(y)[x] & 0xFFFFFF; }
void Pixels::Set(int x, int y, uint32_t rgb) { Row(y)[x] = rgb & 0xFFFFFF; }

HandleTable<GdiObject>& GdiObjects() {
  // Lives as long as the process: DCs still open at exit use it while
  // their own table is destroyed.
  static auto* table = new HandleTable<GdiObject>(HandleTag::Pen);
  // Allocated once and never freed, so it stays valid during static destruction.
  return *table;
}

uint32_t InsertGdi(std::unique_ptr<GdiObject> object) {
  // The raw pointer is taken before the move, because object is empty afterwards.
  GdiObject* raw = object.get();
  HandleTag tag = raw->tag;
  uint32_t id = GdiObjects().Insert(std::move(object), tag);
  // An id of 0 means the insert failed, so the object's id is left at 0.
  if (id) raw->id = id;
  return id;
}

HPEN NewPen(const LOGPEN& pen) {
  auto object = std::make_unique<PenObject>();
  object->pen = pen;
  return IdToHandle<HPEN>(InsertGdi(std::move(object)));
}

HBRUSH NewSolidBrush(COLORREF color) {
  auto object = std::make_unique<BrushObject>();
  object->color = color;
  return IdToHandle<HBRUSH>(InsertGdi(std::move(object)));
}

HFONT NewFont(const LOGFONTW& font) {
  auto object = std::make_unique<FontObject>();
  object->logFont = font;
  return IdToHandle<HFONT>(InsertGdi(std::move(object)));
}

HRGN NewRegion(const RectList& region) {
  auto object = std::make_unique<RegionObject>();
  object->region = region;
  return IdToHandle<HRGN>(InsertGdi(std::move(object)));
}

HBITMAP NewBitmap(int width, int height, int bitsPixel) {
  auto object = std::make_unique<BitmapObject>();
  object->pixels = std::make_shared<Pixels>(width, height);
  object->bitsPixel = bitsPixel;
  return IdToHandle<HBITMAP>(InsertGdi(std::move(object)));
}

namespace {
LOGFONTW StockFont(int height, int weight, const char* face, BYTE pitch) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfPitchAndFamily = pitch;
  // Widens each narrow character to WCHAR and copies at most LF_FACESIZE - 1 of them; the
  // zero-initialised struct supplies the terminator.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
  return lf;
}

std::unique_ptr<GdiObject> MakeStock(int index) {
  auto brush = [](UINT style, COLORREF color) {
    auto b = std::make_unique<BrushObject>();
    b->style = style;
    b->color = color;
    return b;
  };
  auto pen = [](UINT style, COLORREF color) {
    auto p = std::make_unique<PenObject>();
    p->pen.lopnStyle = style;
    // Stock pens are one unit wide.
    p->pen.lopnWidth.x = 1;
    p->pen.lopnColor = color;
    return p;
  };
  auto font = [](const LOGFONTW& lf) {
    auto f = std::make_unique<FontObject>();
    f->logFont = lf;
    return f;
  };
  switch (index) {
    case WHITE_BRUSH:
      return brush(BS_SOLID, RGB(255, 255, 255));
    case LTGRAY_BRUSH:
      return brush(BS_SOLID, RGB(192, 192, 192));
    case GRAY_BRUSH:
      return brush(BS_SOLID, RGB(128, 128, 128));
    case DKGRAY_BRUSH:
      return brush(BS_SOLID, RGB(64, 64, 64));
    case BLACK_BRUSH:
      return brush(BS_SOLID, RGB(0, 0, 0));
    case NULL_BRUSH:
      return brush(BS_NULL, 0);
    // Gives the DC brush a default of solid white and the DC pen a default of solid black.
    case DC_BRUSH:
      return brush(BS_SOLID, RGB(255, 255, 255));
    case WHITE_PEN:
      return pen(PS_SOLID, RGB(255, 255, 255));
    case BLACK_PEN:
      return pen(PS_SOLID, RGB(0, 0, 0));
    case NULL_PEN:
      return pen(PS_NULL, 0);
    case DC_PEN:
      return pen(PS_SOLID, RGB(0, 0, 0));
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return font(StockFont(16, FW_NORMAL, "Courier New", FIXED_PITCH | FF_MODERN));
    case ANSI_VAR_FONT:
      return font(StockFont(-11, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS));
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      return font(StockFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
    case DEFAULT_GUI_FONT:
      return font(StockFont(-11, FW_NORMAL, "MS Shell Dlg", VARIABLE_PITCH | FF_SWISS));
    case DEFAULT_PALETTE: {
      auto p = std::make_unique<PaletteObject>();
      static const BYTE kColors[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                          {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                          {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      // Builds 20 entries with all flags set to 0.
      for (const auto& c : kColors) p->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
      return p;
    }
    default:
      // Unknown indices give nullptr, which StockObjectId turns into an id of 0.
      return nullptr;
  }
}

}  // namespace

uint32_t StockObjectId(int index) {
  static std::mutex mutex;
  // Has DC_PEN + 2 slots so that kDefaultBitmapStock (DC_PEN + 1) also has one; a slot of 0 means
  // not created yet.
  static uint32_t ids[DC_PEN + 2] = {};
  // The default bitmap of a memory DC is stock too; it has no public index.
  if (index < 0 || index > kDefaultBitmapStock) return 0;
  // The lock covers the check and the creation, so concurrent first calls build only one object
  // per index.
  std::lock_guard<std::mutex> lock(mutex);
  if (ids[index]) return ids[index];
  std::unique_ptr<GdiObject> object;
  if (index == kDefaultBitmapStock) {
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->pixels = std::make_shared<Pixels>(1, 1);
    bitmap->bitsPixel = 1;
    object = std::move(bitmap);
  } else {
    object = MakeStock(index);
  }
  if (!object) return 0;
  object->stock = true;
  // If the insert fails the slot stays 0, so a later call tries again.
  ids[index] = InsertGdi(std::move(object));
  return ids[index];
}

bool DeleteGdiObject(uint32_t id) {
  GdiObject* object = GdiObjects().Lookup(id);
  if (!object) return false;
  // Stock objects report success but are never removed.
  if (object->stock) return true;
  // The object stays in the table, flagged, until NoteDeselected drops its count to zero.
  if (object->selections > 0) {
    object->deletePending = true;
    return true;
  }
  GdiObjects().Remove(id);
  return true;
}

void NoteSelected(uint32_t id) {
  // Unknown ids are ignored.
  if (GdiObject* object = GdiObjects().Lookup(id)) ++object->selections;
}

void NoteDeselected(uint32_t id) {
  GdiObject* object = GdiObjects().Lookup(id);
  if (!object) return;
  // Removes the object only if deletion was asked for while it was selected; if not, a count of
  // zero just leaves it live.
  if (--object->selections <= 0 && object->deletePending) GdiObjects().Remove(id);
}

}  // namespace npoveq::win32
