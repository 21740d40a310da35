// What the engine core asks of embedded objects through its objects layer
// table: use counts and disposal for frames, drawing a frame's object,
// an object following its frame, matching styles that carry objects and
// scaling an object's sizes.
#include <functional>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

int32_t AddEmbedUse(memory_ref embed, int32_t delta) {
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  record->use_count = std::max(record->use_count + delta, 0);
  return record->use_count;
}

namespace {

// Flag values of the type's high half that make scaling a style also scale
// its ascent and descent.
constexpr uint32_t kScalesStyleMetrics = LM_EMBED_FLOWS_AS_TEXT | LM_EMBED_DUPLICATE;

void SetFrameEmbedCallback(style_info* style, lm_proc callback) {
  SetEmbedCallback(style, reinterpret_cast<lm_embed_callback>(callback));
}

void DrawFrameEmbed(lorim_rec* doc, memory_ref embed, const rectangle* r) {
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  rectangle target = *r;
  lmDefaultEmbedCallback(doc, record, KindOf(*record), LM_EMBED_MSG_DRAW, record->callback_value,
                         reinterpret_cast<intptr_t>(&target), 0);
}

void PlaceEmbed(memory_ref embed, const rectangle* inner, const rectangle* content) {
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  record->type |= LM_EMBED_CLIP;
  record->width = inner->right - inner->left;
  record->height = inner->bottom - inner->top;
  rectangle placed = *content;
  lmOffsetRect(&placed, -inner->left, -inner->top);
  const int32_t kind = KindOf(*record);
  if (HasPictureDesc(kind)) {
    lm_picture_desc desc = PictureDesc(*record);
    desc.frame = placed;
    SetPictureDesc(record, desc);
  } else if (kind == LM_EMBED_BOX || kind == LM_EMBED_OVAL_BOX || kind == LM_EMBED_ROUNDED_BOX ||
             kind == LM_EMBED_FRAME) {
    SetKindRect(record, placed);
  }
}

/// True when the style is the first in-use style of the document's list
/// that carries its object, or lies outside the list: a record shared by
/// several styles is scaled once per document scaling.
bool FirstCarrier(lorim_rec* doc, const style_info* style) {
  const int32_t count = GetMemorySize(doc->style_list);
  MemoryLock lock(doc->style_list);
  const style_info* styles = lock.As<style_info>();
  const std::less<const style_info*> before;
  if (before(style, styles) || !before(style, styles + count)) {
    return true;
  }
  for (const style_info* other = styles; before(other, style); ++other) {
    if (other->use_count != -1 && other->embed_ref == style->embed_ref) {
      return false;
    }
  }
  return true;
}

bool ScaleEmbed(lorim_rec* doc, style_info* style, int32_t factor) {
  if (style->use_count == -1 || !style->embed_ref) {
    return false;
  }
  MemoryLock lock(style->embed_ref);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  if (FirstCarrier(doc, style)) {
    for (int32_t* size : {&record->width, &record->min_width, &record->height, &record->descent}) {
      lmScaleLong(factor, 0, size);
    }
    for (int16_t* extra :
         {&record->top_extra, &record->bottom_extra, &record->left_extra, &record->right_extra}) {
      lmScaleShort(factor, 0, extra);
    }
  }
  return (record->type & kScalesStyleMetrics) != 0;
}

int32_t EmbedWidth(memory_ref embed) {
  if (!embed) {
    return 0;
  }
  lm_embed_rec record;
  GetMemoryRecord(embed, 0, &record);
  return record.width;
}

}  // namespace

void FillEmbedLayer(ObjectsLayer* layer) {
  layer->embedDispose = lmEmbedDispose;
  layer->addEmbedUse = AddEmbedUse;
  layer->setEmbedCallback = SetFrameEmbedCallback;
  layer->drawEmbed = DrawFrameEmbed;
  layer->placeEmbed = PlaceEmbed;
  layer->sameEmbedStyles = SameEmbedStyles;
  layer->scaleEmbed = ScaleEmbed;
  layer->embedWidth = EmbedWidth;
}

}  // namespace npoveq::richtext::objects
