// Drawing an object into its rectangle (message 1 of the default
// callback): the background, the kind's drawing (frames, bitmaps,
// polygons, placeholders with centred labels, bullets, pictures played
// from metafiles) and the border, clipped when the object asks for it.
#include <algorithm>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/PictToWmf.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint32_t kPrintingScale = 0x200000;
constexpr int32_t kImageInset = 3;
constexpr int32_t kImageBorder = 0x09090909;
constexpr int32_t kBlack = 0;

const char16_t kMacLabel[] = u"Mac";
const char16_t kObjLabel[] = u"Obj";
const char16_t kMetaLabel[] = u"Meta";
const char16_t kPictLabel[] = u"Pict";
const char16_t kUnknownLabel[] = u"Unkn";
const char16_t kImageLabel[] = u"image";
constexpr int32_t kMaxImageLabel = 32;

/// Metafile records that change the mapping; playing in MM_TEXT leaves
/// them out so the picture lands at the object whatever it sets.
bool ChangesMapping(WORD function) {
  switch (function) {
    case 259:  // set mapping mode
    case 523:
    case 524:
    case 525:
    case 526:
    case 527:   // window/viewport origin and extent, offset window origin
    case 529:   // offset viewport origin
    case 1040:  // scale window extent
    case 1042:  // scale viewport extent
      return true;
    default:
      return false;
  }
}

int CALLBACK PlayAllButMapping(HDC dc, HANDLETABLE* table, METARECORD* record, int handles, LPARAM) {
  if (!ChangesMapping(record->rdFunction)) {
    PlayMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
  }
  return 1;
}

/// A label centred in r: measured by its widest prefix that is narrower
/// than r, set on the baseline through r's middle, drawn whole.
void DrawLabel(graf_device* device, const rectangle& r, const std::vector<uint16_t>& label) {
  if (label.empty()) {
    return;
  }
  const int32_t width = r.right - r.left;
  auto count = static_cast<int16_t>(std::min<size_t>(label.size(), 0x7FFF));
  int16_t measured = count;
  int32_t textWidth = lmTextWidth(device, label.data(), measured);
  while (measured > 0 && textWidth >= width) {
    --measured;
    textWidth = lmTextWidth(device, label.data(), measured);
  }
  co_ordinate at{r.top + (r.bottom - r.top) / 2, r.left + width / 2 - textWidth / 2};
  lmTextOut(device, &at, label.data(), count, 0);
}

void DrawLabel(graf_device* device, const rectangle& r, const char16_t* label) {
  std::vector<uint16_t> units;
  for (const char16_t* c = label; *c; ++c) {
    units.push_back(*c);
  }
  DrawLabel(device, r, units);
}

void FramedLabel(graf_device* device, const rectangle& r, const char16_t* label) {
  lmFrameObject(device, &r, 0, 0, 1);
  DrawLabel(device, r, label);
}

/// A label on a black fill is written in white, so that it shows.
void FilledLabel(graf_device* device, const rectangle& r, const char16_t* label) {
  lmPaintObject(device, &r, 0, 0, kBlack);
  HDC dc = lmGetPlatformDevice(device);
  const COLORREF previous = dc ? SetTextColor(dc, RGB(255, 255, 255) | device->color_flags) : 0;
  DrawLabel(device, r, label);
  if (dc) {
    SetTextColor(dc, previous);
  }
  lmReleasePlatformDevice(device);
}

/// Plays the metafile with the picture's frame placed at r's top-left
/// (keeping its size).
void PlayPicture(lorim_rec* doc, graf_device* device, HMETAFILE metafile, const lm_picture_desc& desc,
                 const rectangle& r) {
  if (!metafile) {
    return;
  }
  rectangle target = desc.frame;
  lmOffsetRect(&target, r.left - target.left, r.top - target.top);
  HDC dc = lmGetPlatformDevice(device);
  if (!dc) {
    lmReleasePlatformDevice(device);
    return;
  }
  const int saved = SaveDC(dc);
  if (desc.mapping_mode == 0 || desc.mapping_mode == MM_TEXT) {
    POINT old{};
    OffsetWindowOrgEx(dc, -target.left, -target.top, &old);
    EnumMetaFile(dc, metafile, PlayAllButMapping, 0);
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
  } else {
    SetMapMode(dc, desc.mapping_mode);
    const scale_rec& scaling = (doc->attributes & kPrintingScale) ? doc->scale : doc->device.scale;
    if (scaling.ratio) {
      lmScaleRect(&scaling, nullptr, &target);
    }
    SetViewportExtEx(dc, target.right - target.left, target.bottom - target.top, nullptr);
    SetViewportOrgEx(dc, target.left, target.top, nullptr);
    PlayMetaFile(dc, metafile);
  }
  RestoreDC(dc, saved);
  lmReleasePlatformDevice(device);
}

/// The metafile a PICT object plays: translated on first drawing and kept
/// in the record; 0 when the picture cannot be translated.
HMETAFILE PictMetafile(lorim_rec* doc, lm_embed_rec* embed, uint32_t pict) {
  if (embed->cached_metafile) {
    return MetafileOf(embed->cached_metafile);
  }
  if (!pict) {
    return nullptr;
  }
  int32_t frameSize[2] = {0, 0};
  HMETAFILE metafile = nullptr;
  {
    MemoryLock lock(pict);
    const uint8_t* bytes = lock.As<uint8_t>();
    metafile =
        TranslatePictToWMFInc(doc->globals->mem_globals, &bytes, static_cast<uint32_t>(GetByteSize(pict)),
                              nullptr, frameSize, doc->globals->screen_dc);
  }
  embed->cached_metafile = MetafileId(metafile);
  return metafile;
}

std::vector<uint16_t> ImageLabel(const lm_image_rec& image) {
  std::vector<uint16_t> label;
  for (int32_t i = 0; i < kMaxImageLabel && image.label[i]; ++i) {
    label.push_back(image.label[i]);
  }
  if (label.empty()) {
    for (const char16_t* c = kImageLabel; *c; ++c) {
      label.push_back(*c);
    }
  }
  return label;
}

}  // namespace

graf_device* EmbedDevice(lorim_rec* doc) {
  lm_globals* globals = doc->globals;
  return globals->offscreen_state == 1 ? &globals->offscreen_device : &doc->device;
}

void DrawEmbedObject(lorim_rec* doc, lm_embed_rec* embed, const rectangle& r, const draw_points* points) {
  graf_device* device = EmbedDevice(doc);
  int32_t kind = KindOf(*embed);
  uint32_t data = embed->data;
  lm_picture_desc desc = PictureDesc(*embed);
  lm_image_rec image{};
  if (kind == LM_EMBED_IMAGE && data) {
    GetMemoryRecord(data, 0, &image);
    if (image.picture) {
      kind = static_cast<int32_t>(image.picture_kind & kKindMask);
      data = image.picture;
      // The picture fills the object wherever its own frame lay.
      desc.frame = rectangle{0, 0, image.height, image.width};
      if (!desc.mapping_mode) {
        desc.mapping_mode = MM_ANISOTROPIC;
      }
    }
  }
  HRGN savedClip = nullptr;
  const bool clip = (embed->type & LM_EMBED_CLIP) != 0;
  if (clip) {
    rectangle visible{};
    const bool alsoVisible = doc->globals->offscreen_state != 1 && !(doc->attributes & kPrintingScale);
    if (alsoVisible) {
      lmShapeBounds(doc->vis_area, &visible);
    }
    savedClip = lmSetClipRect(device, &r, alsoVisible ? &visible : nullptr);
  }
  if (embed->background) {
    lmPaintObject(device, &r, 0, 0, static_cast<int32_t>(embed->background));
  }
  const auto pen = static_cast<int16_t>(embed->modifier & 0xFFFF);
  switch (kind) {
    case LM_EMBED_BOX:
    case LM_EMBED_FRAME:
      lmFrameObject(device, &r, 0, 0, pen);
      break;
    case LM_EMBED_IMAGE: {
      rectangle inner = r;
      lmInsetRect(&inner, kImageInset, kImageInset);
      const int32_t page = lmRGBToLong(&doc->page_color);
      lmPaintObject(device, &inner, 0, 0, page);
      lmDrawGeneralBorders(device, kImageBorder, static_cast<uint32_t>(page), 0, &inner, 1, 0);
      DrawLabel(device, inner, ImageLabel(image));
      break;
    }
    case LM_EMBED_OVAL_BOX:
      lmFrameObject(device, &r, 0, 1, pen);
      break;
    case LM_EMBED_ROUNDED_BOX:
      lmFrameObject(device, &r, embed->modifier >> 16, 2, pen);
      break;
    case LM_EMBED_MAC_PLACEHOLDER:
      FilledLabel(device, r, kMacLabel);
      break;
    case LM_EMBED_BITMAP:
      if (data) {
        lmCopyBits(device, data, nullptr, &r, 5);
      }
      break;
    case LM_EMBED_POLYGON:
      lmFramePoly(device, data, &r, pen);
      break;
    case LM_EMBED_NUMBER:
    case LM_EMBED_BLOCK:
      FramedLabel(device, r, kObjLabel);
      break;
    case LM_EMBED_PICT:
      PlayPicture(doc, device, PictMetafile(doc, embed, data), desc, r);
      break;
    case LM_EMBED_METAFILE:
      PlayPicture(doc, device, MetafileOf(data), desc, r);
      break;
    case LM_EMBED_DATA:
    case 16:
    case 17:
    case 32:
    case LM_EMBED_NUMBERS:
      break;
    case LM_EMBED_META_PLACEHOLDER:
      FramedLabel(device, r, kMetaLabel);
      break;
    case LM_EMBED_PICT_FRAME:
      FramedLabel(device, r, kPictLabel);
      break;
    case LM_EMBED_BULLET:
      if (points) {
        const style_info& style = embed->current_style ? *embed->current_style : doc->globals->default_style;
        draw_points at = *points;
        lmDrawBulletChar(doc, &at, &style, static_cast<int16_t>(embed->modifier), 0);
      }
      break;
    default:
      FilledLabel(device, r, kUnknownLabel);
      break;
  }
  lmDrawEmbedBorders(doc, embed, &r);
  if (clip) {
    lmRestoreClipRgn(device, savedClip);
  }
}

}  // namespace npoveq::richtext::objects
