// Image records: the shared description of the picture an image object
// (kind 33) shows, one per source within a document, loaded on demand
// through message 19 of the object's callback.
//
// Image record, one lm_image_rec of 412 bytes in its own memory_ref (the
// keyed format writes it field by field, key 298):
//
//   OFFSET  SIZE  FIELD         MEANING
//        0   256  source        UTF-16, zero-terminated; units 0..63 identify the record
//      256   128  label         UTF-16, zero-terminated; at most 32 units are shown
//      384     4  picture       memory_ref or metafile id by picture kind; 0 not loaded
//      388     2  load state    nonzero once loading was tried
//      390     2  width         picture width, the object's width at creation
//      392     2  height
//      394     2  spare
//      396     4  picture kind  embed kind of the picture (low 16 bits)
//      400     8  values        two 32-bit values, kept
//      408     4  use count     image objects that show the record
//
// Made by lmNewImageRecord, freed with its last object (message 12 of the
// default callback); tested in ImageRecordsTest.
#include <algorithm>
#include <cstring>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kIdentifyingBytes = 128;
constexpr uint32_t kFramesPresent = 0x10000000;

static_assert(sizeof(lm_image_rec) == LM_IMAGE_RECORD_SIZE, "an image record is 412 bytes");

void* AsArgument(intptr_t value) { return reinterpret_cast<void*>(value); }

void CallWait(lorim_rec* doc, int16_t verb, int32_t done, int32_t total) {
  if (auto hook = Hook<LM_HOOK_WAIT>(doc->hooks)) {
    hook(doc, AsArgument(verb), AsArgument(done), AsArgument(total));
  }
}

/// The image record of an embed when it is an image object.
memory_ref ImageOfEmbed(memory_ref embed) {
  if (!embed) {
    return 0;
  }
  lm_embed_rec record;
  GetMemoryRecord(embed, 0, &record);
  return ImageOf(record);
}

/// The embeds of the frames that hold one.
std::vector<memory_ref> FrameEmbeds(lm_ref ref, const lorim_rec* doc) {
  std::vector<memory_ref> embeds;
  if (!(doc->attributes2 & kFramesPresent)) {
    return embeds;
  }
  const int32_t count = lmNumExclusions(ref);
  for (int32_t n = 1; n <= count; ++n) {
    frame_rec frame;
    lmGetFrame(ref, n, &frame);
    if (frame.kind == 0 && frame.embed) {
      embeds.push_back(frame.embed);
    }
  }
  return embeds;
}

/// Asks for the picture of an image object that has none yet.
void LoadOne(lorim_rec* doc, memory_ref embed, lm_embed_callback callback) {
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  if (IsUnloadedImage(*record)) {
    CallEmbed(doc, callback, record, nullptr, record->callback_value, LM_EMBED_MSG_LOAD_IMAGE,
              static_cast<intptr_t>(record->data), 0);
  }
}

}  // namespace

bool IsUnloadedImage(const lm_embed_rec& embed) {
  memory_ref image = ImageOf(embed);
  if (!image) {
    return false;
  }
  lm_image_rec record;
  GetMemoryRecord(image, 0, &record);
  return record.picture == 0 && record.load_state == 0;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

memory_ref lmNewImageRecord(lm_ref ref, const lm_image_rec* image, lm_embed_callback callback,
                            int32_t count) {
  DocLock locked(ref);
  lorim_rec* doc = locked.get();
  const int32_t styles = GetMemorySize(doc->style_list);
  const int32_t searched = count < 0 ? styles : std::min(count, styles);
  for (int32_t i = 0; i < searched; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    memory_ref shared = style.use_count == -1 ? 0 : ImageOfEmbed(style.embed_ref);
    if (!shared) {
      continue;
    }
    MemoryLock lock(shared);
    lm_image_rec* record = lock.As<lm_image_rec>();
    if (std::memcmp(record->source, image->source, kIdentifyingBytes) == 0) {
      ++record->use_count;
      return shared;
    }
  }
  memory_ref made = lmAllocateNewRef(doc->globals->mem_globals, sizeof(lm_image_rec), 1, 0, 1);
  {
    MemoryLock lock(made);
    lm_image_rec* record = lock.As<lm_image_rec>();
    *record = *image;
    record->use_count = 0;
  }
  lm_embed_rec announce{};
  announce.version = LM_EMBED_VERSION;
  announce.type = LM_EMBED_IMAGE;
  announce.data = made;
  CallEmbed(doc, callback, &announce, nullptr, 0, LM_EMBED_MSG_NEW_IMAGE, static_cast<intptr_t>(made), 0);
  MemoryLock lock(made);
  ++lock.As<lm_image_rec>()->use_count;
  return made;
}

void lmLoadImages(lm_ref ref, lm_embed_callback callback, int16_t wait_verb) {
  DocLock locked(ref);
  lorim_rec* doc = locked.get();
  const int32_t styles = GetMemorySize(doc->style_list);
  std::vector<memory_ref> frames = FrameEmbeds(ref, doc);
  int32_t total = 0;
  for (int32_t i = 0; i < styles; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    total += style.use_count != -1 && ImageOfEmbed(style.embed_ref) ? 1 : 0;
  }
  for (memory_ref embed : frames) {
    total += ImageOfEmbed(embed) ? 1 : 0;
  }
  if (total == 0) {
    return;
  }
  int32_t done = 0;
  for (int32_t i = 0; i < styles; ++i) {
    CallWait(doc, wait_verb, done, total);
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count == -1 || !ImageOfEmbed(style.embed_ref)) {
      continue;
    }
    ++done;
    LoadOne(doc, style.embed_ref, callback);
  }
  for (memory_ref embed : frames) {
    CallWait(doc, wait_verb, done, total);
    if (ImageOfEmbed(embed)) {
      ++done;
      LoadOne(doc, embed, callback);
    }
  }
  CallWait(doc, wait_verb, total, total);
}

}  // extern "C"
