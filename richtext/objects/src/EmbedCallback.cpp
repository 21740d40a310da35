// The default embed callback: draws the standard kinds (through
// EmbedDrawing.cpp), selects a clicked object, answers the text length of
// kind 13, and frees and copies each kind's data so that every block,
// metafile and image record has exactly one owner to free it.
#include <algorithm>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

// Alternates chain records; a chain from a file is walked this far only.
constexpr int kMaxAlternateDepth = 8;

void DeleteMetafileId(uint32_t id) {
  if (id) {
    DeleteMetaFile(MetafileOf(id));
  }
}

/// Frees a bitmap record and the colour table it names.
void FreeBitmap(memory_ref bitmap) {
  if (!bitmap) {
    return;
  }
  if (GetByteSize(bitmap) >= kBitmapHeader) {
    uint32_t table;
    {
      MemoryLock lock(bitmap);
      std::memcpy(&table, lock.As<uint8_t>() + kBitmapColourTable, sizeof table);
    }
    DisposeNonNilMemory(table);
  }
  DisposeMemory(bitmap);
}

/// Frees a loaded picture as the data of its kind.
void FreePicture(uint32_t picture, int32_t kind) {
  if (!picture) {
    return;
  }
  if (kind == LM_EMBED_METAFILE) {
    DeleteMetafileId(picture);
  } else if (kind == LM_EMBED_BITMAP) {
    FreeBitmap(picture);
  } else {
    DisposeMemory(picture);
  }
}

/// Gives back an image object's use of its image record; the last use
/// frees the record and its picture.
void ReleaseImage(memory_ref image) {
  if (!image) {
    return;
  }
  lm_image_rec record;
  {
    MemoryLock lock(image);
    lm_image_rec* shared = lock.As<lm_image_rec>();
    shared->use_count = std::max(shared->use_count - 1, 0);
    if (shared->use_count > 0) {
      return;
    }
    record = *shared;
  }
  DisposeMemory(image);
  FreePicture(record.picture, static_cast<int32_t>(record.picture_kind & kKindMask));
}

/// Disposes the alternate chain of a record (its data first).
void DisposeAlternates(memory_ref alternate, int depth) {
  if (!alternate || depth >= kMaxAlternateDepth) {
    return;
  }
  memory_ref next = 0;
  {
    MemoryLock lock(alternate);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    FreeEmbedData(record);
    next = record->alternate;
    record->alternate = 0;
  }
  DisposeMemory(alternate);
  DisposeAlternates(next, depth + 1);
}

/// A copy of the alternate chain, each record with its own data.
memory_ref CopyAlternates(memory_ref alternate, int depth) {
  if (!alternate || depth >= kMaxAlternateDepth) {
    return 0;
  }
  memory_ref copy = MemoryDuplicate(alternate);
  lmm_globals* globals = GetGlobalsFromRef(copy);
  Protected(
      globals,
      [&] {
        MemoryLock lock(copy);
        lm_embed_rec* record = lock.As<lm_embed_rec>();
        memory_ref next = record->alternate;
        record->alternate = 0;
        CopyEmbedData(record);
        record->alternate = CopyAlternates(next, depth + 1);
      },
      [&](const EngineFailure& failure) {
        DisposeMemory(copy);
        Raise(globals, failure.code, failure.info);
      });
  return copy;
}

int32_t UniqueIdOfCurrent(const lm_embed_rec& embed) {
  return embed.current_style ? UniqueIdOf(*embed.current_style) : 0;
}

/// Message 8: the object's two characters become the selection.
void SelectObject(lorim_rec* doc, const lm_embed_rec& embed, intptr_t param1) {
  const int32_t kind = KindOf(embed);
  if (!doc || kind == LM_EMBED_MAC_PLACEHOLDER || kind == LM_EMBED_TEXT_28 || kind == LM_EMBED_TEXT_29) {
    return;
  }
  int32_t offset = 0;
  if (const auto* track = reinterpret_cast<const lm_embed_track_block*>(param1)) {
    offset = track->first.offset;
  } else if (GetMemorySize(doc->selections) > 0) {
    select_point first;
    GetMemoryRecord(doc->selections, 0, &first);
    offset = first.offset;
  }
  lmSetSelection(doc->self, offset, offset + 2, 0, 1);
}

int32_t Handle(lorim_rec* doc, lm_embed_rec* embed, int16_t message, intptr_t param1, intptr_t param2) {
  switch (message) {
    case LM_EMBED_MSG_DRAW:
      if (doc && param1) {
        DrawEmbedObject(doc, embed, *reinterpret_cast<const rectangle*>(param1),
                        reinterpret_cast<const draw_points*>(param2));
      }
      return 0;
    case LM_EMBED_MSG_TEXT_LENGTH: {
      const auto* text = reinterpret_cast<const uint16_t*>(param1);
      int32_t n = 0;
      while (text && n < param2 && text[n]) {
        ++n;
      }
      return n;
    }
    case LM_EMBED_MSG_MOUSE_DOWN: {
      // Read before selecting: a new selection may move the style list
      // the current style lies in.
      const int32_t id = UniqueIdOfCurrent(*embed);
      SelectObject(doc, *embed, param1);
      return id;
    }
    case LM_EMBED_MSG_MOUSE_STILL:
    case LM_EMBED_MSG_MOUSE_UP:
    case LM_EMBED_MSG_MOUSE_MODIFIED:
      return UniqueIdOfCurrent(*embed);
    default:
      return 0;
  }
}

}  // namespace

void FreeEmbedData(lm_embed_rec* embed) {
  const int32_t kind = KindOf(*embed);
  switch (kind) {
    case LM_EMBED_MAC_PLACEHOLDER:
    case LM_EMBED_PICT:
      DisposeNonNilMemory(embed->data);
      break;
    case LM_EMBED_BITMAP:
      FreeBitmap(embed->data);
      break;
    case LM_EMBED_METAFILE:
      DeleteMetafileId(embed->data);
      break;
    case LM_EMBED_IMAGE:
      ReleaseImage(embed->data);
      break;
    case LM_EMBED_NUMBER:  // a number, not a block
    case 10:
    case 21:
    case 22:
      break;
    default:
      if (IsValueKind(kind)) {
        break;
      }
      // The text kinds 28 and 29 own a long text as kind 11 does.
      DisposeNonNilMemory(embed->data);
      break;
  }
  // A translated picture belongs to this record whatever its kind shows.
  DeleteMetafileId(embed->cached_metafile);
  DisposeNonNilMemory(embed->second_data);
  embed->data = 0;
  embed->cached_metafile = 0;
  embed->second_data = 0;
}

void CopyEmbedData(lm_embed_rec* embed) {
  const int32_t kind = KindOf(*embed);
  const bool dataIsBlock = embed->data && kind != LM_EMBED_METAFILE && kind != LM_EMBED_NUMBER &&
                           kind != 21 && kind != 22 && !IsValueKind(kind);
  // The memory globals of whatever is to be copied; none when nothing is.
  memory_ref any = dataIsBlock ? embed->data : (embed->second_data ? embed->second_data : embed->alternate);
  lmm_globals* globals = any ? GetGlobalsFromRef(any) : nullptr;
  // What the copy shares with its original until it has copies of its own.
  uint32_t data = embed->data;
  memory_ref second = embed->second_data;
  memory_ref alternate = embed->alternate;
  embed->data = 0;
  embed->second_data = 0;
  embed->alternate = 0;
  embed->cached_metafile = 0;  // a copy translates its picture again
  std::vector<memory_ref> made;
  auto copyAll = [&] {
    switch (kind) {
      case LM_EMBED_NUMBER:
      case 21:
      case 22:
        embed->data = data;
        break;
      case LM_EMBED_METAFILE:
        embed->data = data ? MetafileId(CopyMetaFileW(MetafileOf(data), nullptr)) : 0;
        break;
      case LM_EMBED_IMAGE:
        if (data) {
          MemoryLock lock(data);
          ++lock.As<lm_image_rec>()->use_count;
        }
        embed->data = data;
        break;
      default:
        if (IsValueKind(kind)) {
          embed->data = data;
          break;
        }
        // Every other kind, 4 and 8 included, gets a block of its own, so
        // that the original and the copy each free only their own.
        if (data) {
          embed->data = MemoryDuplicate(data);
          made.push_back(embed->data);
          if (kind == LM_EMBED_BITMAP) {
            OwnBitmapColourTable(embed->data);
          }
        }
        break;
    }
    if (second) {
      embed->second_data = MemoryDuplicate(second);
      made.push_back(embed->second_data);
    }
    embed->alternate = CopyAlternates(alternate, 0);
  };
  if (!globals) {
    copyAll();
    return;
  }
  Protected(globals, copyAll, [&](const EngineFailure& failure) {
    // The copy keeps nothing of the original's, so freeing it frees
    // nothing twice.
    for (memory_ref ref : made) {
      DisposeMemory(ref);
    }
    embed->data = 0;
    embed->second_data = 0;
    embed->alternate = 0;
    Raise(globals, failure.code, failure.info);
  });
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmDefaultEmbedCallback(lorim_rec* doc, lm_embed_rec* embed, int32_t, int16_t message, int32_t,
                               intptr_t param1, intptr_t param2) {
  if (!embed) {
    return 0;
  }
  if (message == LM_EMBED_MSG_DISPOSE) {
    FreeEmbedData(embed);
    DisposeAlternates(embed->alternate, 0);
    embed->alternate = 0;
    return 0;
  }
  if (message == LM_EMBED_MSG_DUPLICATE) {
    // The copy's own data, alternate included: the alternate is shared
    // with the original until now, so it is copied rather than changed.
    CopyEmbedData(embed);
    return 0;
  }
  if (!embed->alternate) {
    return Handle(doc, embed, message, param1, param2);
  }
  MemoryLock lock(embed->alternate);
  lm_embed_rec* alternate = lock.As<lm_embed_rec>();
  alternate->current_style = embed->current_style;
  int32_t result = Handle(doc, alternate, message, param1, param2);
  alternate->current_style = nullptr;
  return result;
}

}  // extern "C"
