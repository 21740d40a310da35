// Scrap documents to and from the Windows clipboard: the private format (a
// keyed save of the scrap), plain text in both widths, and pictures as
// metafiles, with the scan that picks the best format another program
// left and the scrap callback that may take a picture instead.
//
// Design notes (cited as "clipboard note N"):
//  1. Data on the clipboard is another program's: every read stays within
//     GlobalSize. Text needs no terminator (the block's end ends it);
//     Unicode text of an odd byte count drops its last byte; a
//     METAFILEPICT block too small for the record is no picture.
//  2. Picture extents become pixels in 64-bit arithmetic and are clamped
//     to the 16-bit range the object keeps, so no extent overflows a
//     16.16 value or wraps to a negative size.
//  3. The clipboard's own data is never kept or freed here: what is read
//     is copied first (a metafile is copied too), and the copies are this
//     layer's until a metafile passes into an object. The scrap callback
//     only looks at the picture block and its metafile; after a nonzero
//     answer both are freed here, after 0 the metafile goes into the
//     object and the block is freed. Each is freed exactly once.
//  4. Rich text is never put: the export of kind 2 answers 776, so a
//     scrap goes out as the private format and text only.
// Tested in ClipboardTest.
#include "richtext/objects/LorimClipboard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ControlObjectsInstall.h"
#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint16_t kLineFeed = 10;
constexpr uint16_t kCarriageReturn = 13;
constexpr int16_t kPlainData = 2;
constexpr int16_t kBlockExtend = 128;
constexpr char16_t kRichTextFormat[] = u"Rich Text Format";
// The keys of the private format: document scalars, text blocks, block
// text, character runs, paragraph runs, styles, paragraph formats, fonts.
constexpr int16_t kPrivateKeys[] = {0, 1, 2, 4, 5, 6, 7, 8};
// 0.01 mm per inch, and twips per inch.
constexpr int64_t kHimetricPerInch = 2540;
constexpr int64_t kTwipsPerInch = 1440;
constexpr int64_t kLargestExtent = INT16_MAX;
constexpr int16_t kMetafileEmbed = LM_EMBED_METAFILE;

lm_scrap_callback scrapCallback = nullptr;

/// The picture record of a METAFILEPICT block, read and written field by
/// field (the handle's place follows the platform's record).
bool ReadPicture(HGLOBAL block, METAFILEPICT* picture) {
  if (!block || GlobalSize(block) < sizeof(METAFILEPICT)) {
    return false;  // clipboard note 1
  }
  const void* bytes = GlobalLock(block);
  if (!bytes) {
    return false;
  }
  std::memcpy(picture, bytes, sizeof *picture);
  GlobalUnlock(block);
  return true;
}

HGLOBAL NewPictureBlock(const METAFILEPICT& picture) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
  if (!block) {
    return nullptr;
  }
  std::memcpy(GlobalLock(block), &picture, sizeof picture);
  GlobalUnlock(block);
  return block;
}

/// The context pictures are measured on: the globals' screen context, else
/// the desktop's (released by the guard).
class ReferenceContext {
 public:
  explicit ReferenceContext(const lm_globals* globals) : dc_(globals ? globals->screen_dc : nullptr) {
    if (!dc_) {
      dc_ = borrowed_ = GetDC(nullptr);
    }
  }
  ~ReferenceContext() {
    if (borrowed_) {
      ReleaseDC(nullptr, borrowed_);
    }
  }
  ReferenceContext(const ReferenceContext&) = delete;
  ReferenceContext& operator=(const ReferenceContext&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HDC borrowed_ = nullptr;
};

int64_t PixelsPerInch(HDC dc) {
  const int resolution = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  return resolution > 0 ? resolution : 96;
}

}  // namespace

}  // namespace npoveq::richtext::objects

/// A picture extent in pixels (clipboard note 2).
int32_t lmExtentToPixels(HDC dc, int32_t mappingMode, int32_t extent) {
  using namespace npoveq::richtext::objects;
  if (extent == 0) {
    return 0;
  }
  const int64_t value = std::abs(int64_t{extent});
  int64_t pixels = value;
  if (mappingMode == MM_ISOTROPIC || mappingMode == MM_ANISOTROPIC) {
    pixels = value * PixelsPerInch(dc) / kHimetricPerInch;
  } else if (mappingMode == MM_TWIPS) {
    pixels = value * PixelsPerInch(dc) / kTwipsPerInch;
  }
  return static_cast<int32_t>(std::min(pixels, kLargestExtent));
}

namespace npoveq::richtext::objects {

namespace {

/// Pixels as 0.01 mm, keeping the sign.
int32_t PixelsToExtent(HDC dc, int32_t size) {
  if (size == 0) {
    return 0;
  }
  const int64_t extent = int64_t{size} * kHimetricPerInch / PixelsPerInch(dc);
  return static_cast<int32_t>(std::clamp<int64_t>(extent, INT32_MIN, INT32_MAX));
}

int16_t ClampedExtent(int32_t extent) {
  return static_cast<int16_t>(std::clamp<int32_t>(extent, -kLargestExtent, kLargestExtent));
}

HMETAFILE RecordBitmap(HDC reference, HBITMAP bitmap, RECT* rect) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
    return nullptr;
  }
  const int width = info.bmWidth;
  const int height = info.bmHeight;
  if (rect) {
    *rect = RECT{0, 0, width, height};
  }
  HDC memory = CreateCompatibleDC(reference);
  if (!memory) {
    return nullptr;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HMETAFILE metafile = nullptr;
  if (HDC recorder = CreateMetaFileW(nullptr)) {
    SetMapMode(recorder, MM_ANISOTROPIC);
    SetWindowExtEx(recorder, width, height, nullptr);
    StretchBlt(recorder, 0, 0, width, height, memory, 0, 0, width, height, SRCCOPY);
    metafile = CloseMetaFile(recorder);
  }
  SelectObject(memory, previous);
  DeleteDC(memory);
  return metafile;
}

/// What the scan took from the clipboard: copies that belong to this layer.
struct ScrapData {
  int16_t kind = LM_SCRAP_NONE;
  std::vector<uint16_t> text;    // kinds 2 and 3, widened and without line feeds
  std::vector<uint8_t> rich;     // kind 4, up to its terminator
  HGLOBAL block = nullptr;       // kind 1: the private data; kind 6: a METAFILEPICT
  HMETAFILE metafile = nullptr;  // kind 6: the picture block's metafile

  ScrapData() = default;
  ScrapData(const ScrapData&) = delete;
  ScrapData& operator=(const ScrapData&) = delete;
  ~ScrapData() {
    if (metafile) {
      DeleteMetaFile(metafile);
    }
    if (block) {
      GlobalFree(block);
    }
  }
};

/// The candidates in priority order; rich text is registered on each call.
int ScanFormats(UINT privateFormat, UINT* formats) {
  int count = 0;
  if (privateFormat) {
    formats[count++] = privateFormat;
  }
  formats[count++] = RegisterClipboardFormatW(kRichTextFormat);
  formats[count++] = CF_UNICODETEXT;
  formats[count++] = CF_TEXT;
  formats[count++] = CF_METAFILEPICT;
  formats[count++] = CF_BITMAP;
  return count;
}

UINT BestFormat(UINT privateFormat) {
  UINT formats[6];
  const int count = ScanFormats(privateFormat, formats);
  const int best = GetPriorityClipboardFormat(formats, count);
  return best > 0 ? static_cast<UINT>(best) : 0;
}

/// The units of a text block up to its terminator or its end, line feeds
/// left out (clipboard note 1).
template <typename Unit>
std::vector<uint16_t> ReadText(HGLOBAL block) {
  std::vector<uint16_t> text;
  const SIZE_T units = GlobalSize(block) / sizeof(Unit);
  const auto* source = static_cast<const uint8_t*>(GlobalLock(block));
  if (!source) {
    return text;
  }
  for (SIZE_T i = 0; i < units; ++i) {
    Unit unit;
    std::memcpy(&unit, source + i * sizeof(Unit), sizeof unit);
    if (unit == 0) {
      break;
    }
    if (unit != kLineFeed) {
      text.push_back(static_cast<uint16_t>(unit));
    }
  }
  GlobalUnlock(block);
  return text;
}

bool ReadPictureFormat(HGLOBAL source, ScrapData* data) {
  METAFILEPICT picture{};
  if (!ReadPicture(source, &picture) || !picture.hMF) {
    return false;
  }
  HMETAFILE copy = CopyMetaFileW(picture.hMF, nullptr);
  if (!copy) {
    return false;
  }
  picture.hMF = copy;
  data->metafile = copy;
  data->block = NewPictureBlock(picture);
  return data->block != nullptr;
}

bool ReadBitmapFormat(const lm_globals* globals, HBITMAP bitmap, ScrapData* data) {
  ReferenceContext reference(globals);
  HDC dc = reference.get();
  RECT frame{};
  HMETAFILE metafile = RecordBitmap(dc, bitmap, &frame);
  if (!metafile) {
    return false;
  }
  data->metafile = metafile;
  // The extents go in 0.01 mm, as another program's picture would.
  POINT extent{frame.right, frame.bottom};
  if (dc) {
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_HIMETRIC);
    DPtoLP(dc, &extent, 1);
    RestoreDC(dc, saved);
  }
  data->block = NewPictureBlock(METAFILEPICT{MM_ANISOTROPIC, extent.x, extent.y, metafile});
  return data->block != nullptr;
}

/// The scan with reading: the best format's data, copied.
void ScanClipboard(const lm_globals* globals, UINT privateFormat, ScrapData* data) {
  const UINT format = BestFormat(privateFormat);
  if (!format) {
    return;
  }
  HANDLE source = GetClipboardData(format);
  if (!source) {
    return;
  }
  auto* block = static_cast<HGLOBAL>(source);
  if (format == privateFormat) {
    data->kind = LM_SCRAP_NATIVE;
    return;  // read straight into an engine block by the caller
  }
  if (format == RegisterClipboardFormatW(kRichTextFormat)) {
    const SIZE_T size = GlobalSize(block);
    if (const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block))) {
      data->rich.assign(bytes, std::find(bytes, bytes + size, uint8_t{0}));
      GlobalUnlock(block);
      data->kind = LM_SCRAP_RTF;
    }
    return;
  }
  switch (format) {
    case CF_UNICODETEXT: {
      data->text = ReadText<uint16_t>(block);
      const auto count = static_cast<int32_t>(data->text.size());
      data->text.resize(static_cast<size_t>(lmUnicodeToUnicode(data->text.data(), count, 0)));
      data->kind = LM_SCRAP_UNICODE_TEXT;
      return;
    }
    case CF_TEXT:
      data->text = ReadText<uint8_t>(block);
      lmUnicodeFromSystemCodePage(data->text.data(), static_cast<int32_t>(data->text.size()));
      data->kind = LM_SCRAP_TEXT;
      return;
    case CF_METAFILEPICT:
      if (ReadPictureFormat(block, data)) {
        data->kind = LM_SCRAP_PICTURE;
      }
      return;
    case CF_BITMAP:
      if (ReadBitmapFormat(globals, static_cast<HBITMAP>(source), data)) {
        data->kind = LM_SCRAP_PICTURE;
      }
      return;
    default:
      return;
  }
}

/// Reads the private format into the scrap; false when the data is not a
/// document.
bool ReadPrivate(lm_globals* globals, lm_ref scrap, UINT privateFormat, lm_embed_callback callback) {
  auto* source = static_cast<HGLOBAL>(GetClipboardData(privateFormat));
  lmInitEmbedProcs(globals, callback, nullptr);
  const memory_ref block = HandleToMemory(globals->mem_globals, source, 1);
  struct Dispose {
    memory_ref block;
    ~Dispose() { DisposeMemory(block); }
  } dispose{block};
  int32_t position = 0;
  return lmReadDoc(scrap, &position, nullptr, 0, lmScrapMemoryRead, static_cast<intptr_t>(block)) == 0;
}

/// The picture as an object at the start of the scrap, unless the scrap
/// callback takes it (clipboard note 3).
void AddPicture(lm_globals* globals, lm_ref scrap, lm_embed_callback callback, ScrapData* data) {
  if (scrapCallback && scrapCallback(scrap, data->block, kMetafileEmbed) != 0) {
    return;
  }
  METAFILEPICT picture{};
  ReadPicture(data->block, &picture);
  int32_t descent = 0;
  {
    DocLock doc(scrap);
    style_info first{};
    if (GetMemorySize(doc->style_list) > 0) {
      GetMemoryRecord(doc->style_list, 0, &first);
    }
    descent = first.descent;
  }
  ReferenceContext reference(globals);
  const int32_t width = lmExtentToPixels(reference.get(), picture.mm, picture.xExt);
  const int32_t height = lmExtentToPixels(reference.get(), picture.mm, picture.yExt);
  lm_metafile_block description{data->metafile, picture.mm, ClampedExtent(picture.xExt),
                                ClampedExtent(picture.yExt), rectangle{0, 0, height, width}};
  const memory_ref embed =
      lmNewEmbedRef(globals->mem_globals, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&description), 0, 0,
                    -(descent << 16), 0, 0);
  data->metafile = nullptr;  // the object's now
  try {
    lmInsertEmbedRef(scrap, embed, 0, 0, callback, 0, 0);
  } catch (...) {
    lmEmbedDispose(embed);
    throw;
  }
}

void FillScrap(lm_globals* globals, lm_ref scrap, UINT privateFormat, lm_embed_callback callback,
               ScrapData* data) {
  switch (data->kind) {
    case LM_SCRAP_NATIVE:
      if (!ReadPrivate(globals, scrap, privateFormat, callback)) {
        data->kind = LM_SCRAP_NONE;
      }
      return;
    case LM_SCRAP_TEXT:
    case LM_SCRAP_UNICODE_TEXT:
      lmInsert(scrap, data->text.data(), static_cast<int32_t>(data->text.size()), 0, kPlainData, 0, 0);
      return;
    case LM_SCRAP_PICTURE:
      AddPicture(globals, scrap, callback, data);
      return;
    case LM_SCRAP_RTF: {
      // Objects read as for the private format.
      lmInitEmbedProcs(globals, callback, nullptr);
      const memory_ref block =
          Bytes2Memory(globals->mem_globals, data->rich.data(), 1, static_cast<int32_t>(data->rich.size()));
      const int16_t result = lmImportFileFromC(scrap, LM_FILTER_KIND_RTF, 0, 0, block);
      DisposeMemory(block);
      if (result != 0 && DocLock(scrap)->text_size == 0) {
        data->kind = LM_SCRAP_NONE;
      }
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Putting

/// Puts formats, emptying the clipboard before the first one actually
/// made.
class ClipboardWriter {
 public:
  void Put(UINT format, HANDLE data) {
    if (!data) {
      return;
    }
    if (!emptied_) {
      EmptyClipboard();
      emptied_ = true;
    }
    if (!SetClipboardData(format, data)) {
      if (format == CF_METAFILEPICT) {
        METAFILEPICT picture{};
        if (ReadPicture(static_cast<HGLOBAL>(data), &picture) && picture.hMF) {
          DeleteMetaFile(picture.hMF);
        }
      }
      GlobalFree(static_cast<HGLOBAL>(data));
    }
  }

 private:
  bool emptied_ = false;
};

/// The scrap's document and objects in the private format.
HGLOBAL PrivateData(lm_ref scrap) {
  lmm_globals* memory = GetGlobalsFromRef(scrap);
  const memory_ref block = lmAllocateNewRef(memory, 1, 0, kBlockExtend, 0);
  struct Dispose {
    memory_ref block;
    ~Dispose() { DisposeMemory(block); }
  } dispose{block};
  const auto file = static_cast<intptr_t>(block);
  int32_t position = 0;
  if (lmSaveDoc(scrap, &position, kPrivateKeys, static_cast<int16_t>(std::size(kPrivateKeys)),
                lmScrapMemoryWrite, file, 0) != 0 ||
      lmSaveAllEmbedRefs(scrap, lmScrapMemoryWrite, nullptr, file, &position) != 0 ||
      lmTerminateFile(scrap, &position, lmScrapMemoryWrite, file) != 0) {
    return nullptr;
  }
  return MemoryToHandle(block);
}

/// The scrap's whole text.
std::vector<uint16_t> ScrapText(lm_ref scrap) {
  const select_pair whole{0, lmTextSize(scrap)};
  std::vector<uint16_t> text;
  const memory_ref copy = lmCopyText(scrap, &whole, 0);
  if (!copy) {
    return text;
  }
  text.resize(static_cast<size_t>(GetMemorySize(copy)));
  if (!text.empty()) {
    MemoryLock lock(copy);
    std::memcpy(text.data(), lock.As<uint16_t>(), text.size() * sizeof(uint16_t));
  }
  DisposeMemory(copy);
  return text;
}

/// The text with a line feed after every carriage return that lacks one,
/// terminated, in units of the format's width.
template <typename Unit>
HGLOBAL TextBlock(const std::vector<uint16_t>& text) {
  std::vector<Unit> out;
  out.reserve(text.size() + text.size() / 8 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(static_cast<Unit>(text[i]));
    const bool followed = i + 1 < text.size() && text[i + 1] == kLineFeed;
    if (text[i] == kCarriageReturn && !followed) {
      out.push_back(static_cast<Unit>(kLineFeed));
    }
  }
  out.push_back(0);
  const size_t bytes = out.size() * sizeof(Unit);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) {
    return nullptr;
  }
  auto* target = static_cast<uint8_t*>(GlobalLock(block));
  for (size_t i = 0; i < out.size(); ++i) {
    std::memcpy(target + i * sizeof(Unit), &out[i], sizeof(Unit));
  }
  GlobalUnlock(block);
  return block;
}

/// The scrap's one object as a metafile picture; null for any other kind.
HGLOBAL PictureData(lm_ref scrap) {
  int32_t offset = 0;
  const memory_ref embed = lmFindNextEmbed(scrap, &offset, 0, 0);
  if (!embed) {
    return nullptr;
  }
  lm_embed_rec object;
  {
    MemoryLock lock(embed);
    object = *lock.As<lm_embed_rec>();
  }
  if (KindOf(object) != LM_EMBED_METAFILE || !object.data) {
    return nullptr;
  }
  const lm_picture_desc desc = PictureDesc(object);
  METAFILEPICT picture{desc.mapping_mode ? desc.mapping_mode : MM_TEXT, object.width, object.height, nullptr};
  if (picture.mm != MM_TEXT) {
    lm_globals* globals = nullptr;
    {
      DocLock doc(scrap);
      globals = doc->globals;
    }
    ReferenceContext reference(globals);
    picture.xExt = desc.h_extent ? desc.h_extent : PixelsToExtent(reference.get(), object.width);
    picture.yExt = desc.v_extent ? desc.v_extent : PixelsToExtent(reference.get(), object.height);
  }
  picture.hMF = CopyMetaFileW(MetafileOf(object.data), nullptr);
  if (!picture.hMF) {
    return nullptr;
  }
  HGLOBAL block = NewPictureBlock(picture);
  if (!block) {
    DeleteMetaFile(picture.hMF);
  }
  return block;
}

bool IsSinglePicture(lm_ref scrap) {
  const select_pair whole{0, lmTextSize(scrap)};
  return whole.end == 2 && lmNumEmbeds(scrap, &whole) == 1;
}

lm_ref GetControlScrap(lm_globals* globals, UINT privateFormat, int16_t* kind) {
  return lmGetScrap(globals, privateFormat, EmbedCallbackProc, kind);
}

}  // namespace

void InstallControlClipboard() {
  windows::ControlObjectsOps ops = windows::InstalledControlObjects();
  ops.scrapAvail = lmScrapAvail;
  ops.getScrap = GetControlScrap;
  ops.putScrap = lmPutScrap;
  windows::InstallControlObjects(&ops);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmScrapAvail(UINT private_format) { return BestFormat(private_format) ? 1 : 0; }

lm_ref lmGetScrap(lm_globals* globals, UINT private_format, lm_embed_callback callback, int16_t* kind) {
  if (kind) {
    *kind = LM_SCRAP_NONE;
  }
  ScrapData data;
  ScanClipboard(globals, private_format, &data);
  if (data.kind == LM_SCRAP_NONE) {
    return 0;
  }
  lm_ref scrap = lmNewShell(globals);
  try {
    lmSetAuthor(scrap, -data.kind);
    FillScrap(globals, scrap, private_format, callback, &data);
    // A document read from the private format brings its own author: the
    // scrap's origin is told again.
    lmSetAuthor(scrap, -data.kind);
  } catch (...) {
    lmDispose(scrap);
    throw;
  }
  if (data.kind == LM_SCRAP_NONE) {
    lmDispose(scrap);
    return 0;
  }
  if (kind) {
    *kind = data.kind;
  }
  return scrap;
}

void lmPutScrap(lm_ref scrap, UINT private_format, int16_t selector) {
  if (!scrap) {
    return;
  }
  ClipboardWriter writer;
  if ((selector == 0 || selector == LM_SCRAP_NATIVE) && private_format) {
    writer.Put(private_format, PrivateData(scrap));
  }
  if (IsSinglePicture(scrap)) {
    if (selector == 0 || selector == LM_SCRAP_PICTURE) {
      writer.Put(CF_METAFILEPICT, PictureData(scrap));
    }
    return;
  }
  if (selector != 0 && selector != LM_SCRAP_TEXT && selector != LM_SCRAP_UNICODE_TEXT) {
    return;
  }
  // Rich text is never put (clipboard note 4).
  std::vector<uint16_t> text = ScrapText(scrap);
  std::vector<uint16_t> narrow = text;
  lmUnicodeToSystemCodePage(narrow.data(), static_cast<int32_t>(narrow.size()));
  writer.Put(CF_TEXT, TextBlock<uint8_t>(narrow));
  writer.Put(CF_UNICODETEXT, TextBlock<uint16_t>(text));
}

void lmSetScrapCallback(lm_scrap_callback callback) { scrapCallback = callback; }

HMETAFILE lmBitmapToMetafile(HBITMAP bitmap, RECT* rect) {
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  HMETAFILE metafile = RecordBitmap(screen, bitmap, rect);
  if (screen) {
    ReleaseDC(desktop, screen);
  }
  return metafile;
}

}  // extern "C"
