// gdi32 entry points for 16-bit and enhanced metafiles and for printing to
// PDF.
#include "common/LayerInternals.h"
#include "gdi/DeviceContext.h"
#include "gdi/EnhMetafile.h"
#include "gdi/MetafileFormat.h"
#include "win32/LayerConfig.h"
#include "win32/WinError.h"

#include <cairo-pdf.h>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <new>

using namespace npoveq::win32;

namespace npoveq::win32 {
testing::PrinterSettings& PrinterConfig();
// Path of the document EndDoc last finished, kept whether or not finishing succeeded. As a
// function-local static it is built on first use and shared by every printer DC.
std::string& LastPdfPath() {
  static std::string path;
  return path;
}
}  // namespace npoveq::win32

namespace {
// Cap on metafile bytes read from disk or accepted from a caller: 256 << 20 is 268,435,456 bytes.
// ReadFile, ValidMetafile and SetEnhMetaFileBits all refuse anything larger.
constexpr size_t kMaxMetafileBytes = size_t(256) << 20;

// Callers treat a null result from these lookups as an invalid handle and set ERROR_INVALID_HANDLE
// themselves.
MetafileObject* LookupMetafile(HMETAFILE h) { return LookupGdi<MetafileObject>(h, HandleTag::Metafile); }
EnhMetafileObject* LookupEmf(HENHMETAFILE h) {
  return LookupGdi<EnhMetafileObject>(h, HandleTag::EnhMetafile);
}

// Success needs every byte written and a successful close. fclose runs even after a short write,
// so the file is never left open. Mode "wb" truncates any file already at the path.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Reads in 64 KiB chunks and stops at the first chunk that pushes the total past the cap, so an
// oversized file is never loaded whole. A 300 MiB file stops just past 256 MiB and returns false.
// The bytes read so far stay in `bytes`.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMaxMetafileBytes) break;
  }
  std::fclose(file);
  return bytes.size() <= kMaxMetafileBytes;
}

/// The Get*Bits answer: the size without a buffer, 0 for a short one.
UINT CopyOut(const std::vector<uint8_t>& bytes, UINT size, void* data) {
  UINT needed = static_cast<UINT>(bytes.size());
  // A null buffer is a size query, so the full size comes back and nothing is copied. A buffer
  // that is too small copies nothing and returns 0 with ERROR_INSUFFICIENT_BUFFER.
  if (!data) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
  return needed;
}

/// DeleteMetaFile and DeleteEnhMetaFile.
BOOL DeletePicture(const void* handle, HandleTag tag) {
  // An unresolved handle sets ERROR_INVALID_HANDLE and removes nothing. Removing the id from the
  // shared GDI table is what deletes the picture.
  if (!LookupGdi<GdiObject>(handle, tag)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  GdiObjects().Remove(HandleToId(handle));
  return TRUE;
}

/// The bytes CopyMetaFileW and CopyEnhMetaFileW copy, written to `file`
/// first when one is named; null on failure.
const std::vector<uint8_t>* CopySource(const void* handle, HandleTag tag, LPCWSTR file) {
  GdiObject* object = LookupGdi<GdiObject>(handle, tag);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The returned pointer refers into the object's own vector. It stays valid only while the object
  // is in the table, so both callers copy from it at once.
  const std::vector<uint8_t>& bytes = tag == HandleTag::Metafile
                                          ? static_cast<MetafileObject*>(object)->bytes
                                          : static_cast<EnhMetafileObject*>(object)->bytes;
  // When the named file cannot be written, null is returned, so no copy handle is made.
  if (file && !WriteFile(NativePath(std::u16string_view(file)), bytes)) {
    SetLastError(ERROR_WRITE_FAULT);
    return nullptr;
  }
  return &bytes;
}

// The bytes are taken by value and moved into the new object. The handle comes from the id the GDI
// table assigns.
HMETAFILE NewMetafile(std::vector<uint8_t> bytes) {
  auto object = std::make_unique<MetafileObject>();
  object->bytes = std::move(bytes);
  return IdToHandle<HMETAFILE>(InsertGdi(std::move(object)));
}

/// The metafile bytes without a placeable header, when they are valid.
bool ValidMetafile(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes, MetafileHeader& header) {
  std::vector<MetafileRecordView> records;
  std::string error;
  if (!data || size == 0 || size > kMaxMetafileBytes || !ParseMetafile(data, size, header, records, error))
    return false;
  // 22 bytes is the placeable header that ParseMetafile recognised. Stored bytes therefore always
  // begin at the standard 18-byte header.
  size_t skip = header.placeable ? 22 : 0;
  bytes.assign(data + skip, data + size);
  return true;
}

// Builds a file-name stem. ASCII letters, digits, '-' and '_' are kept and every other UTF-16 unit
// becomes '_', up to 40 characters. For example, "Q3 report.txt" becomes "Q3_report_txt". A null
// or empty name gives "document".
std::string SafeName(LPCWSTR name) {
  std::string out;
  for (size_t i = 0; name && name[i] && out.size() < 40; ++i) {
    char16_t c = name[i];
    bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                 c == u'-' || c == u'_';
    out.push_back(plain ? static_cast<char>(c) : '_');
  }
  return out.empty() ? "document" : out;
}

}  // namespace

extern "C" {

// ---- 16-bit metafiles ------------------------------------------------------

HDC WINAPI CreateMetaFileW(LPCWSTR file) {
  // A 16-bit metafile DC records at screen DPI and screen geometry. Drawing calls append records
  // to its writer, and a named file is only written by CloseMetaFile.
  auto dc = std::make_unique<DeviceContext>(DcKind::Metafile, kScreenDpi, kScreenDpi, ScreenGeometry());
  dc->writer = std::make_unique<MetafileWriter>(false);
  if (file) dc->metafilePath = NativePath(std::u16string_view(file));
  return AddDc(std::move(dc));
}

HMETAFILE WINAPI CloseMetaFile(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || dc->kind != DcKind::Metafile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The recording ends even when there is no memory for its metafile.
  const uint32_t id = dc->id;
  try {
    // Finish writes header type 2 when the bytes are headed for disk and type 1 otherwise.
    std::vector<uint8_t> bytes = dc->writer->Finish(!dc->metafilePath.empty());
    // The path is copied first, because dc must not be used once its table entry is removed.
    std::string path = dc->metafilePath;
    DcTable().Remove(id);
    // A failed write still leaves the DC removed: the recording is lost, null is returned and no
    // metafile handle is made.
    if (!path.empty() && !WriteFile(path, bytes)) {
      SetLastError(ERROR_WRITE_FAULT);
      return nullptr;
    }
    return NewMetafile(std::move(bytes));
  } catch (const std::bad_alloc&) {
    DcTable().Remove(id);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI DeleteMetaFile(HMETAFILE metafile) { return DeletePicture(metafile, HandleTag::Metafile); }

HMETAFILE WINAPI CopyMetaFileW(HMETAFILE metafile, LPCWSTR file) {
  const std::vector<uint8_t>* bytes = CopySource(metafile, HandleTag::Metafile, file);
  // NewMetafile takes its vector by value, so the copy owns separate bytes. Deleting either handle
  // leaves the other intact.
  return bytes ? NewMetafile(*bytes) : nullptr;
}

HMETAFILE WINAPI GetMetaFileW(LPCWSTR file) {
  std::vector<uint8_t> bytes;
  // Every read failure is reported as ERROR_FILE_NOT_FOUND, including a file over the size cap.
  if (!file || !ReadFile(NativePath(std::u16string_view(file)), bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The file size is at most the cap here, so the UINT cast cannot truncate. SetMetaFileBitsEx
  // then validates the bytes and strips any placeable header.
  return SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
}

HMETAFILE WINAPI SetMetaFileBitsEx(UINT size, const BYTE* data) {
  std::vector<uint8_t> bytes;
  MetafileHeader header;
  // The bytes must parse before a handle exists, so a stored 16-bit metafile has always passed
  // ParseMetafile at least once.
  if (!ValidMetafile(data, size, bytes, header)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return NewMetafile(std::move(bytes));
}

UINT WINAPI GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID data) {
  MetafileObject* object = LookupMetafile(metafile);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Hands back the stored bytes, which begin at the standard header, not at a placeable one.
  return CopyOut(object->bytes, size, data);
}

BOOL WINAPI PlayMetaFile(HDC handle, HMETAFILE metafile) {
  MetafileObject* object = LookupMetafile(metafile);
  if (!object || !LookupDc(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Playback runs from a copy, so no reference into the object is held while the records create
  // and delete GDI objects.
  std::vector<uint8_t> bytes = object->bytes;
  return PlayMetafileBytes(handle, bytes, false, false) ? TRUE : FALSE;
}

BOOL WINAPI EnumMetaFile(HDC handle, HMETAFILE metafile, MFENUMPROC proc, LPARAM param) {
  MetafileObject* object = LookupMetafile(metafile);
  if (!object || !proc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<uint8_t> bytes = object->bytes;
  MetafileHeader header;
  std::vector<MetafileRecordView> records;
  std::string error;
  if (!ParseMetafile(bytes.data(), bytes.size(), header, records, error)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // The callback may select objects of its own. The DC's pen, brush and font are saved here and
  // reselected after the loop.
  HGDIOBJ pen = GetCurrentObject(handle, OBJ_PEN), brush = GetCurrentObject(handle, OBJ_BRUSH);
  HGDIOBJ font = GetCurrentObject(handle, OBJ_FONT);
  // The table gets at least one slot, so table.data() is non-null even when the header declares no
  // objects.
  size_t objects = std::max<size_t>(header.objects, 1);
  std::vector<HGDIOBJ> table(objects, nullptr);
  BOOL result = TRUE;
  for (const MetafileRecordView& record : records) {
    // METARECORD as the callback sees it: size in words, function, parameters.
    std::vector<uint32_t> storage(2 + (record.params.size() + 1) / 2, 0);
    auto* meta = reinterpret_cast<METARECORD*>(storage.data());
    meta->rdSize = static_cast<DWORD>(3 + record.params.size());
    meta->rdFunction = record.function;
    std::copy(record.params.begin(), record.params.end(), meta->rdParm);
    // The HGDIOBJ vector is passed as the HANDLETABLE the callback fills, typically through
    // PlayMetaFileRecord. A callback returning zero ends the enumeration with FALSE.
    if (!proc(handle, reinterpret_cast<HANDLETABLE*>(table.data()), meta, static_cast<int>(objects), param)) {
      result = FALSE;
      break;
    }
  }
  // The callback may have deleted the DC, so its objects are reselected only while it still
  // exists.
  if (LookupDc(handle)) {
    SelectObject(handle, pen);
    SelectObject(handle, brush);
    SelectObject(handle, font);
  }
  // Objects the records created and left in the table are deleted here, after the original objects
  // are back in the DC.
  for (HGDIOBJ created : table)
    if (created) DeleteObject(created);
  return result;
}

BOOL WINAPI PlayMetaFileRecord(HDC handle, LPHANDLETABLE table, LPMETARECORD record, UINT handles) {
  // A record needs its 3 header words. The 2^24-word ceiling bounds the parameter copy made below.
  if (!LookupDc(handle) || !record || record->rdSize < 3 || record->rdSize > (1u << 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's table must hold at least `handles` entries. It is copied into a local vector for
  // the player and copied back afterwards, so objects the record created or deleted show in the
  // caller's table.
  std::vector<HGDIOBJ> objects(handles, nullptr);
  if (table) std::copy(table->objectHandle, table->objectHandle + handles, objects.begin());
  std::vector<uint16_t> params(record->rdParm, record->rdParm + (record->rdSize - 3));
  MetafilePlayer player(handle, objects, false);
  bool ok = player.Play(record->rdFunction, params);
  if (table) std::copy(objects.begin(), objects.end(), table->objectHandle);
  return ok ? TRUE : FALSE;
}

// ---- Enhanced metafiles ----------------------------------------------------

HDC WINAPI CreateEnhMetaFileW(HDC reference, LPCWSTR file, const RECT* frame, LPCWSTR description) {
  // A null reference means the screen. A reference that is given but does not resolve fails,
  // rather than falling back to the screen.
  DeviceContext* ref = reference ? LookupDc(reference) : nullptr;
  if (reference && !ref) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc =
      ref ? std::make_unique<DeviceContext>(DcKind::EnhMetafile, ref->dpiX, ref->dpiY, ref->geometry)
          : std::make_unique<DeviceContext>(DcKind::EnhMetafile, kScreenDpi, kScreenDpi, ScreenGeometry());
  dc->writer = std::make_unique<MetafileWriter>(true);
  if (frame) {
    dc->emfFrame = *frame;
    dc->emfFrameGiven = true;
  }
  if (file) dc->metafilePath = NativePath(std::u16string_view(file));
  // "application\0picture\0\0", at most a few hundred characters.
  if (description) {
    size_t n = 0;
    while (n < 512 && !(description[n] == 0 && (n == 0 || description[n - 1] == 0))) ++n;
    dc->emfDescription.assign(description, n + 1 <= 512 ? n + 1 : n);
  }
  return AddDc(std::move(dc));
}

HENHMETAFILE WINAPI CloseEnhMetaFile(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || dc->kind != DcKind::EnhMetafile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto emf = std::make_unique<EnhMetafileObject>();
  // The enhanced recording is kept as the writer's 16-bit record stream. PlayEnhMetaFile later
  // plays that stream with Unicode text.
  emf->records = dc->writer->Finish(false);
  emf->devicePixels = SIZE{dc->geometry.horzRes, dc->geometry.vertRes};
  emf->deviceMillimetres = SIZE{dc->geometry.horzSize, dc->geometry.vertSize};
  // A bounds rectangle whose right edge lies left of its left edge is stored as all zeros.
  emf->bounds = dc->emfBounds.right >= dc->emfBounds.left ? dc->emfBounds : RECT{0, 0, 0, 0};
  if (dc->emfFrameGiven) {
    emf->frame = dc->emfFrame;
  } else {
    const RECT& b = emf->bounds;
    auto toHundredthsX = [&](LONG v) {
      // Converts device pixels to 0.01 mm through the device's millimetre size. On 1920 px over
      // 508 mm, pixel 960 gives 960 × 100 × 508 / 1920 = 25400.
      return LONG(std::lround(v * 100.0 * dc->geometry.horzSize / dc->geometry.horzRes));
    };
    auto toHundredthsY = [&](LONG v) {
      return LONG(std::lround(v * 100.0 * dc->geometry.vertSize / dc->geometry.vertRes));
    };
    emf->frame =
        RECT{toHundredthsX(b.left), toHundredthsY(b.top), toHundredthsX(b.right), toHundredthsY(b.bottom)};
  }
  // Serialization fills emf->bytes, which the file write below, GetEnhMetaFileBits and
  // CopyEnhMetaFileW all use.
  SerializeEnhMetafile(*emf, dc->emfDescription, false);
  std::string path = dc->metafilePath;
  // The path was copied out above, because the DC is gone after this removal.
  DcTable().Remove(dc->id);
  if (!path.empty() && !WriteFile(path, emf->bytes)) {
    SetLastError(ERROR_WRITE_FAULT);
    return nullptr;
  }
  return IdToHandle<HENHMETAFILE>(InsertGdi(std::move(emf)));
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile) {
  return DeletePicture(metafile, HandleTag::EnhMetafile);
}

HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE metafile, LPCWSTR file) {
  const std::vector<uint8_t>* bytes = CopySource(metafile, HandleTag::EnhMetafile, file);
  // The copy re-parses the serialized bytes through SetEnhMetaFileBits, so it gets its own records
  // and fields.
  return bytes ? SetEnhMetaFileBits(static_cast<UINT>(bytes->size()), bytes->data()) : nullptr;
}

BOOL WINAPI PlayEnhMetaFile(HDC handle, HENHMETAFILE metafile, const RECT* rect) {
  DeviceContext* dc = LookupDc(handle);
  EnhMetafileObject* emf = LookupEmf(metafile);
  if (!dc || !emf || !rect) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (emf->opaque) {
    // Pictures from elsewhere are kept, not interpreted.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  double l, t, r, b;
  // The target rectangle is taken through the DC's current mapping into device coordinates, kept
  // in double until the checks below.
  dc->state.mapping.ToDeviceExact(rect->left, rect->top, l, t);
  dc->state.mapping.ToDeviceExact(rect->right, rect->bottom, r, b);
  std::vector<uint8_t> records = emf->records;
  bool fromWmf = emf->fromWmf;
  // Pixels per millimetre of the recording device. A zero millimetre size gives infinity or NaN,
  // which the frame check rejects.
  double pxPerMmX = double(emf->devicePixels.cx) / emf->deviceMillimetres.cx;
  double pxPerMmY = double(emf->devicePixels.cy) / emf->deviceMillimetres.cy;
  // Frame origin in recording-device pixels. With 1920 px over 508 mm (3.7795 px/mm), a frame left
  // of 2540 gives 96 px.
  double fl = emf->frame.left / 100.0 * pxPerMmX, ft = emf->frame.top / 100.0 * pxPerMmY;
  // The frame comes from the file: differences of its 32-bit edges are taken
  // in double, so that no edges can overflow them.
  double fw = (double(emf->frame.right) - emf->frame.left) / 100.0 * pxPerMmX;
  double fh = (double(emf->frame.bottom) - emf->frame.top) / 100.0 * pxPerMmY;
  // A frame of under a pixel or over 2^30, or a scale beyond 10000, comes
  // from bad bytes.
  constexpr double kMaxFrame = double(1 << 30);
  double scaleX = (r - l) / fw, scaleY = (b - t) / fh;
  // The test is written as the negation of an all-true condition, so a NaN from any step fails it
  // too. For example, a 960 px frame drawn into 480 device pixels gives a scale of 0.5 and passes.
  if (!(fw >= 1 && fh >= 1 && fw <= kMaxFrame && fh <= kMaxFrame && std::fabs(scaleX) <= 1e4 &&
        std::fabs(scaleY) <= 1e4)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // The DC's state is saved before the mapping and attributes are replaced, and restored after
  // playback.
  int saved = dc->Save();
  Mapping mapping;
  if (fromWmf) {
    // A 16-bit picture fills the rectangle from its own window.
    mapping.mode = MM_ANISOTROPIC;
    // Window extent is the frame in pixels and the viewport is the rectangle. Playback skips the
    // picture's mode and viewport records but still plays its window records, which can replace
    // these window values.
    mapping.windowExtX = std::max(1, static_cast<int>(std::lround(fw)));
    mapping.windowExtY = std::max(1, static_cast<int>(std::lround(fh)));
    mapping.viewportOrgX = static_cast<int32_t>(std::lround(l));
    mapping.viewportOrgY = static_cast<int32_t>(std::lround(t));
    mapping.viewportExtX = std::max(1, static_cast<int>(std::lround(r - l)));
    mapping.viewportExtY = std::max(1, static_cast<int>(std::lround(b - t)));
  } else {
    // Our recording's device pixels map onto the rectangle.
    mapping.outerScaleX = scaleX;
    mapping.outerScaleY = scaleY;
    mapping.outerOffsetX = l - fl * mapping.outerScaleX;
    mapping.outerOffsetY = t - ft * mapping.outerScaleY;
  }
  dc->state.mapping = mapping;
  // The picture was recorded from a fresh DC's state, and plays from one.
  DcState fresh;
  dc->state.textColor = fresh.textColor;
  dc->state.bkColor = fresh.bkColor;
  dc->state.bkMode = fresh.bkMode;
  dc->state.textAlign = fresh.textAlign;
  dc->state.rop2 = fresh.rop2;
  dc->state.polyFillMode = fresh.polyFillMode;
  dc->state.current = fresh.current;
  // Justification and character spacing are zeroed as well, so text lays out as it did at
  // recording time.
  dc->state.breakExtra = dc->state.breakCount = dc->state.breakError = dc->state.charExtra = 0;
  dc->Select(StockObjectId(BLACK_PEN));
  dc->Select(StockObjectId(WHITE_BRUSH));
  dc->Select(StockObjectId(SYSTEM_FONT));
  // Only pictures recorded here use Unicode text, and only 16-bit pictures skip their mapping
  // records.
  bool ok = PlayMetafileBytes(handle, records, !fromWmf, fromWmf);
  // The handle is looked up again because playback may have deleted the DC. Restore runs only if
  // the DC still exists.
  if (DeviceContext* still = LookupDc(handle)) still->Restore(saved);
  return ok ? TRUE : FALSE;
}

UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE data) {
  EnhMetafileObject* emf = LookupEmf(metafile);
  if (!emf) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Same size-query and short-buffer rules as GetMetaFileBitsEx.
  return CopyOut(emf->bytes, size, data);
}

HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* data) {
  auto emf = std::make_unique<EnhMetafileObject>();
  bool fromWmf = false;
  std::string error;
  // The parser reports whether the bytes wrap a 16-bit picture. That flag decides the mapping
  // PlayEnhMetaFile builds.
  if (!data || size > kMaxMetafileBytes || !ParseEnhMetafile(data, size, *emf, fromWmf, error)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  emf->fromWmf = fromWmf;
  return IdToHandle<HENHMETAFILE>(InsertGdi(std::move(emf)));
}

HENHMETAFILE WINAPI SetWinMetaFileBits(UINT size, const BYTE* data, HDC, const METAFILEPICT* picture) {
  std::vector<uint8_t> bytes;
  MetafileHeader header;
  if (!ValidMetafile(data, size, bytes, header)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto emf = std::make_unique<EnhMetafileObject>();
  DeviceGeometry screen = ScreenGeometry();
  emf->devicePixels = SIZE{screen.horzRes, screen.vertRes};
  emf->deviceMillimetres = SIZE{screen.horzSize, screen.vertSize};
  // The 16-bit records, with any placeable header stripped, become the picture's records as they
  // stand.
  emf->records = bytes;
  emf->fromWmf = true;
  // The frame: from the picture's extents in 0.01 mm, else from the
  // placeable header, else from the metafile's own window extent at 96 dpi.
  LONG width = 0, height = 0;
  if (picture && (picture->mm == MM_ISOTROPIC || picture->mm == MM_ANISOTROPIC) && picture->xExt > 0 &&
      picture->yExt > 0) {
    width = picture->xExt;
    height = picture->yExt;
  } else if (header.placeable && header.inch > 0) {
    // A placeable header gives units per inch, converted to 0.01 mm through 2540 per inch. A box
    // 2880 units wide at 1440 units per inch gives 2880 × 2540 / 1440 = 5080.
    width = LONG(std::lround(std::abs(header.right - header.left) * 2540.0 / header.inch));
    height = LONG(std::lround(std::abs(header.bottom - header.top) * 2540.0 / header.inch));
  } else {
    std::vector<MetafileRecordView> records;
    std::string error;
    // Re-parses the stripped bytes to find the first window-extent record, whose parameters come y
    // first, then x.
    ParseMetafile(bytes.data(), bytes.size(), header, records, error);
    for (const MetafileRecordView& record : records) {
      if (record.function == META_SETWINDOWEXT && record.params.size() >= 2) {
        width = LONG(std::lround(std::abs(int16_t(record.params[1])) * 2540.0 / kScreenDpi));
        height = LONG(std::lround(std::abs(int16_t(record.params[0])) * 2540.0 / kScreenDpi));
        break;
      }
    }
  }
  // With no usable size, the picture falls back to a 2540 by 2540 frame, 25.4 mm square.
  if (width <= 0 || height <= 0) {
    width = 2540;
    height = 2540;
  }
  emf->frame = RECT{0, 0, width, height};
  // Bounds are the frame converted back to screen pixels at kScreenDpi.
  emf->bounds = RECT{0, 0, LONG(std::lround(width * kScreenDpi / 2540.0)),
                     LONG(std::lround(height * kScreenDpi / 2540.0))};
  SerializeEnhMetafile(*emf, u"", true);
  return IdToHandle<HENHMETAFILE>(InsertGdi(std::move(emf)));
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header) {
  EnhMetafileObject* emf = LookupEmf(metafile);
  if (!emf) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null header is a size query. A short buffer returns 0 without setting a last error.
  if (!header) return sizeof(ENHMETAHEADER);
  if (size < sizeof(ENHMETAHEADER)) return 0;
  // The header is built from the object's fields rather than copied from its bytes. Bounds, frame
  // and device sizes come from creation, and nBytes from the serialized size.
  ENHMETAHEADER h{};
  h.iType = 1;
  h.nSize = sizeof(ENHMETAHEADER);
  h.rclBounds = emf->bounds;
  h.rclFrame = emf->frame;
  h.dSignature = 0x464D4520;
  h.nVersion = 0x10000;
  h.nBytes = static_cast<DWORD>(emf->bytes.size());
  h.nRecords = 3;
  h.nHandles = 1;
  h.szlDevice = emf->devicePixels;
  h.szlMillimeters = emf->deviceMillimetres;
  *header = h;
  return sizeof(ENHMETAHEADER);
}

// ---- Printing --------------------------------------------------------------

int WINAPI StartDocW(HDC handle, const DOCINFOW* info) {
  DeviceContext* dc = LookupDc(handle);
  // Only a printer DC with no document already open can start one.
  if (!dc || dc->kind != DcKind::Printer || dc->pdf) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string path;
  if (info && info->lpszOutput) {
    // A caller-given output path is used as it stands, and cairo overwrites any file there.
    path = NativePath(std::u16string_view(info->lpszOutput));
  } else {
    std::string directory = PrinterConfig().outputDirectory;
    if (directory.empty()) directory = EnsureDirectory(GetPathConfig().tempDirectory);
    std::string base = directory + "/" + SafeName(info ? info->lpszDocName : nullptr);
    // A name of our own, made exclusively, so no other file is overwritten.
    for (int n = 1; n < 10000 && path.empty(); ++n) {
      // Names take the form base-pid-n.pdf, for example report-4321-1.pdf. O_EXCL fails when the
      // name exists, so the loop moves on. The winning file is created empty and closed, then
      // reopened by cairo through its path.
      std::string candidate = base + "-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".pdf";
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        close(fd);
        path = candidate;
      }
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_CANTOPEN);
    return 0;
  }
  // The page size is in PDF points, 72 per inch. 2480 px at 300 dpi gives 595.2 points.
  double width = dc->geometry.horzRes * 72.0 / dc->dpiX, height = dc->geometry.vertRes * 72.0 / dc->dpiY;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    SetLastError(ERROR_CANTOPEN);
    return 0;
  }
  dc->pdf = surface;
  dc->pdfPath = path;
  dc->pageCount = 0;
  // One counter is shared by every DC, so job numbers start at 1 and keep increasing across
  // documents.
  static int jobs = 0;
  return ++jobs;
}

int WINAPI StartPage(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  // Pages do not nest: StartPage fails while a page is open or no document is started.
  if (!dc || !dc->pdf || dc->inPage) return 0;
  dc->inPage = true;
  return 1;
}

int WINAPI EndPage(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !dc->pdf || !dc->inPage) return 0;
  // A temporary cairo context emits the page. The surface keeps the document open for later pages.
  cairo_t* cr = cairo_create(dc->pdf);
  cairo_show_page(cr);
  cairo_destroy(cr);
  dc->inPage = false;
  ++dc->pageCount;
  return 1;
}

int WINAPI EndDoc(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !dc->pdf) return 0;
  // A page left open is emitted before the document is finished.
  if (dc->inPage) EndPage(handle);
  cairo_surface_finish(dc->pdf);
  // Status is read after cairo_surface_finish, because errors writing the PDF appear only then.
  bool ok = cairo_surface_status(dc->pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(dc->pdf);
  dc->pdf = nullptr;
  LastPdfPath() = dc->pdfPath;
  return ok ? 1 : 0;
}

int WINAPI AbortDoc(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !dc->pdf) return 0;
  cairo_surface_finish(dc->pdf);
  cairo_surface_destroy(dc->pdf);
  dc->pdf = nullptr;
  dc->inPage = false;
  // The partly written PDF is deleted, and LastPdfPath is left unchanged.
  std::remove(dc->pdfPath.c_str());
  return 1;
}

}  // extern "C"
