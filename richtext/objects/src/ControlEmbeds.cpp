// The control's embed messages (0x3000 to 0x30FF): the application's
// pictures, plots, numbers, short texts and frames put into a control's
// document, read, changed, found and deleted through one eq_object_rec,
// and the document's background pictures; and the embed callback of every
// object the control inserts, which offers each callback message to the
// owner first and leaves the rest to the engine's default callback.
#include <algorithm>
#include <cstring>

#include "ControlObjectsInstall.h"
#include "EmbedInt.h"
#include "PackerInt.h"
#include "SubrefInt.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

// Bit of doc->attributes that is set while printing; EmbedCallbackProc turns it into kPrintingFlag
// in the flags of the record.
constexpr uint32_t kPrinting = 0x200000;
constexpr int32_t kPrintingFlag = 0x40000000;
// Added to the control's tracking area in a click record, so the owner can tell clicks over an
// object apart from other clicks.
constexpr uint16_t kOverEmbed = 0x200;
// Bytes copied from the record's kind_area into each new background picture.
constexpr int32_t kBackgroundBytes = 32;

// Messages of the embed group. wParam is mostly an object number counted from 1; lParam is an
// eq_embed_object or another block, depending on the message.
enum : UINT {
  kInsert = 0x3000,
  kSetRange = 0x3001,
  kCount = 0x3002,
  kGet = 0x3003,
  kSet = 0x3004,
  kGetBounds = 0x3005,
  kSetBounds = 0x3006,
  kPtIn = 0x3007,
  kFindNext = 0x3008,
  kDelete = 0x3009,
  kGetSelected = 0x300A,
  kUpdate = 0x300B,
  kAddBackground = 0x300C,
  kGetBackgrounds = 0x300D,
  kSetBackgrounds = 0x300E,
  kBackgroundClicks = 0x300F
};

/// The style's baseline value: what raises or lowers what it carries.
int32_t BaselineOf(const style_info& style) { return style.leading; }
// The owner's callback value is kept in the second slot of the style's user_longs_2, not in the
// object.
int32_t CallbackValueOf(const style_info& style) { return style.user_longs_2[1]; }

// The control makes kinds 7 to 9 and 11 to 14; any other kind makes nothing.
bool Supported(int16_t kind) { return kind == 7 || kind == 8 || kind == 9 || (kind >= 11 && kind <= 14); }

select_pair WholeText(const lorim_rec* doc) { return select_pair{0, doc->text_size}; }

/// A new object made from the record, 0 for a kind the control does not
/// make.
memory_ref MakeObject(lm_control_inst* instance, lorim_rec* doc, eq_embed_object* object) {
  if (!Supported(object->kind)) {
    return 0;
  }
  // The descent is stored in the high 16 bits with its sign kept: a descent of -3 becomes -(3 <<
  // 16) = -196608.
  const int32_t magnitude = std::abs(object->descent) << 16;
  const int32_t descent = object->descent < 0 ? -magnitude : magnitude;
  intptr_t data = object->data;
  lm_metafile_block metafile{};
  rectangle frame{0, 0, object->height, object->width};
  // A metafile is passed as the address of a block with its handle, mapping mode, extents and
  // frame, and a frame kind as the address of the rectangle. Both are on this stack and live only
  // until MakeObject returns.
  if (object->kind == LM_EMBED_METAFILE) {
    metafile.metafile = reinterpret_cast<HMETAFILE>(object->data);
    metafile.mapping_mode = object->map_mode;
    metafile.h_extent = object->extent_x;
    metafile.v_extent = object->extent_y;
    metafile.frame = frame;
    data = reinterpret_cast<intptr_t>(&metafile);
  } else if (object->kind == LM_EMBED_FRAME) {
    data = reinterpret_cast<intptr_t>(&frame);
  }
  const memory_ref embed = lmNewEmbedRef(doc->globals->mem_globals, static_cast<uint16_t>(object->kind), data,
                                         object->modifier, static_cast<uint32_t>(object->flags), descent,
                                         static_cast<int32_t>(object->user_value), 0);
  if (!embed) {
    return 0;
  }
  {
    // The extras and the empty width are set after creation. Only the number and data kinds take
    // their width and height from the record.
    MemoryLock lock(embed);
    lm_embed_rec* e = lock.As<lm_embed_rec>();
    e->empty_width = object->empty_width;
    e->top_extra = object->top_extra;
    e->left_extra = object->left_extra;
    e->right_extra = object->right_extra;
    e->bottom_extra = object->bottom_extra;
    if (object->kind == LM_EMBED_NUMBER || object->kind == LM_EMBED_DATA) {
      e->width = object->width;
      e->height = object->height;
    }
  }
  // The reference goes back in the record. Embed notices are switched on for both the control and
  // its document, so that EmbedCallbackProc offers messages to the owner.
  object->embed_ref = embed;
  instance->notify_mask |= LMN_MASK_EMBED;
  doc->control_notify |= LMN_MASK_EMBED;
  return embed;
}

// The descent reported is the object's own plus the style's baseline; RecordToObject compares a
// returned record against the same sum.
void ObjectToRecord(const lm_embed_rec& e, const style_info& style, int32_t offset, memory_ref embed,
                    eq_embed_object* object) {
  object->kind = static_cast<int16_t>(e.type & 0xFFFF);
  object->width = static_cast<int16_t>(e.width);
  object->min_width = static_cast<int16_t>(e.min_width);
  object->height = static_cast<int16_t>(e.height);
  object->left_extra = e.left_extra;
  object->right_extra = e.right_extra;
  object->data = static_cast<intptr_t>(e.data);
  object->modifier = e.modifier;
  object->empty_width = e.empty_width;
  object->user_value = e.user_value;
  object->descent = e.descent + BaselineOf(style);
  object->callback_value = CallbackValueOf(style);
  object->text_offset = offset;
  object->embed_ref = embed;
  std::memcpy(object->kind_area, e.kind_area, sizeof object->kind_area);
  object->zero_1 = 0;
}

/// The n-th object of the whole text with its run start and style.
memory_ref NthObject(lorim_rec* doc, int32_t n, int32_t* offset, int32_t* length, style_info* style) {
  // Objects are counted from 1, so 0 or less finds none.
  if (n <= 0) {
    return 0;
  }
  const select_pair all = WholeText(doc);
  return lmGetIndEmbed(doc->self, &all, n, offset, length, style);
}

// Returns false when there is no n-th object; the record is then left untouched.
bool FillFromNth(lorim_rec* doc, int32_t n, eq_embed_object* object) {
  int32_t offset = 0;
  int32_t length = 0;
  style_info style{};
  const memory_ref embed = NthObject(doc, n, &offset, &length, &style);
  if (!embed) {
    return false;
  }
  lm_embed_rec e;
  GetMemoryRecord(embed, 0, &e);
  ObjectToRecord(e, style, offset, embed, object);
  return true;
}

/// The record written into the object and the style that carries it.
void RecordToObject(lorim_rec* doc, memory_ref embed, int32_t offset, const eq_embed_object* object) {
  // Either way the style list stays locked while style points into it.
  style_info* style = nullptr;
  // With an offset, the style at that text position is used; with a negative offset, the first
  // style in use that carries this object.
  if (offset >= 0) {
    style = lmFindTextStyle(doc, offset);
  } else {
    auto* styles = static_cast<style_info*>(UseMemory(doc->style_list));
    for (int32_t i = 0; i < GetMemorySize(doc->style_list) && !style; ++i) {
      if (styles[i].embed_ref == embed && styles[i].use_count > 0) {
        style = &styles[i];
      }
    }
  }
  // When there is no style, or the style carries another object, nothing changes.
  if (!style || style->embed_ref != embed) {
    UnuseMemory(doc->style_list);
    return;
  }
  MemoryLock lock(embed);
  lm_embed_rec* e = lock.As<lm_embed_rec>();
  bool changed = CallbackValueOf(*style) != object->callback_value;
  style->user_longs_2[1] = static_cast<int32_t>(object->callback_value);
  // A new descent goes into the style's baseline, not the object. The baseline is the wanted
  // descent less the object's own, but no lower than minus the style's descent. For example, an
  // own descent of 4 and a wanted 10 give a baseline of 6.
  if (e->descent + BaselineOf(*style) != object->descent) {
    const int32_t baseline = std::max(object->descent - e->descent, -static_cast<int32_t>(style->descent));
    style->leading = static_cast<int16_t>(baseline);
    changed = true;
  }
  // A change to any of these fields, or to the callback value or the baseline, marks the object as
  // changed.
  changed = changed || e->height != object->height || e->user_value != object->user_value ||
            e->empty_width != object->empty_width || e->left_extra != object->left_extra ||
            e->right_extra != object->right_extra;
  e->height = object->height;
  e->user_value = static_cast<int32_t>(object->user_value);
  e->empty_width = object->empty_width;
  e->left_extra = object->left_extra;
  e->right_extra = object->right_extra;
  // Only with a known offset is the style measured again from its font and the object's two text
  // positions redrawn; a style found by search is only updated.
  if (changed && offset >= 0) {
    font_info font{};
    lmGetFontInfoRec(doc->self, style->font_index, &font);
    lmEmbedStyleInit(doc, style, &font);
  }
  UnuseMemory(doc->style_list);
  if (changed && offset >= 0) {
    lmInvalSelect(doc->self, offset, offset + 2);
  }
}

LRESULT Insert(lm_control_inst* instance, lorim_rec* doc, UINT message, WPARAM wParam,
               eq_embed_object* object) {
  // A nonzero wParam inserts with the control's edit mode and then sends a height notice; 0 passes
  // draw mode 0 and sends no height notice.
  const int16_t drawMode = wParam ? instance->edit_mode : 0;
  const memory_ref embed = MakeObject(instance, doc, object);
  if (!embed) {
    return 0;
  }
  const auto parameter = static_cast<int16_t>(object->param_1);
  const auto callbackValue = static_cast<int32_t>(object->callback_value);
  // kInsert places the object at text_offset; kSetRange sets it over the range param_2 points to.
  // In both cases EmbedCallbackProc becomes the object's callback.
  if (message == kInsert) {
    lmInsertEmbedRef(doc->self, embed, object->text_offset, parameter, EmbedCallbackProc, callbackValue,
                     drawMode);
  } else {
    lmSetEmbedRef(doc->self, embed, reinterpret_cast<const select_pair*>(object->param_2), parameter,
                  EmbedCallbackProc, callbackValue, drawMode);
  }
  notify_change(instance);
  if (drawMode) {
    notify_height(instance);
  }
  return 0;
}

LRESULT AddBackground(HWND window, lm_control_inst* instance, lorim_rec* doc, WPARAM wParam,
                      const eq_embed_object* object) {
  lmm_globals* memory = doc->globals->mem_globals;
  // The list is made on first use, with one record per picture.
  if (!doc->background_list) {
    doc->background_list = MemoryAllocClearID(memory, sizeof(lm_background_rec), 0, 1, doc->mem_id);
  }
  lm_background_rec record{};
  record.template_code = object->kind;
  record.picture = MemoryAllocClearID(memory, 1, kBackgroundBytes, 0, doc->mem_id);
  {
    MemoryLock bytes(record.picture);
    std::memcpy(bytes.As<uint8_t>(), object->kind_area, kBackgroundBytes);
  }
  record.bounds = rectangle{object->left_extra, object->top_extra, object->height, object->width};
  // The list grows by one record, and the new last record is then written.
  AppendMemory(doc->background_list, 1, 0);
  UnuseMemory(doc->background_list);
  StoreRecord(doc->background_list, GetMemorySize(doc->background_list) - 1, record);
  if (wParam) {
    redraw_control_area(window, instance, 0);
  }
  return 0;
}

LRESULT HandleEmbedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  // The document stays locked for the whole message.
  MemoryLock docLock(instance->doc);
  lorim_rec* doc = docLock.As<lorim_rec>();
  auto* object = reinterpret_cast<eq_embed_object*>(lParam);
  const auto n = static_cast<int32_t>(wParam);
  switch (message) {
    case kInsert:
    case kSetRange:
      return object ? Insert(instance, doc, message, wParam, object) : 0;
    case kCount:
      // Counts the objects in the range that lParam points to.
      return lmNumEmbeds(doc->self, reinterpret_cast<const select_pair*>(lParam));
    case kGet:
      return object && FillFromNth(doc, n, object) ? 1 : 0;
    case kSet: {
      int32_t offset = 0;
      int32_t length = 0;
      style_info style{};
      const memory_ref embed = object ? NthObject(doc, n, &offset, &length, &style) : 0;
      if (!embed) {
        return 0;
      }
      RecordToObject(doc, embed, offset, object);
      notify_height(instance);
      return 1;
    }
    case kGetBounds: {
      auto* block = reinterpret_cast<lm_embed_bounds*>(lParam);
      if (!block) {
        return 0;
      }
      int16_t descent = 0;
      block->offset = lmGetEmbedBounds(doc->self, n, nullptr, &block->rect, &descent, &block->origin);
      block->descent = descent;
      return 0;
    }
    case kSetBounds: {
      const auto* block = reinterpret_cast<const lm_embed_bounds*>(lParam);
      if (block) {
        const auto descent = static_cast<int16_t>(block->descent);
        lmSetEmbedBounds(doc->self, n, nullptr, &block->rect, &descent, instance->edit_mode);
      }
      return 0;
    }
    case kPtIn: {
      // lParam packs v in the high word and h in the low word. The result is the style index of
      // the object under the point, or 0 when there is none.
      co_ordinate point{static_cast<int16_t>(HIWORD(lParam)), static_cast<int16_t>(LOWORD(lParam))};
      style_info style{};
      int32_t offset = 0;
      return lmPtInEmbed(doc->self, &point, &offset, &style, 0) ? lmEmbedStyleToIndex(doc->self, &style) : 0;
    }
    case kFindNext: {
      if (!object) {
        return 0;
      }
      // Searches from text_offset for the next object with the record's callback value and
      // param_1. The offset reached is written back even when the search finds nothing.
      int32_t offset = object->text_offset;
      const memory_ref embed =
          lmFindNextEmbed(doc->self, &offset, static_cast<int32_t>(object->callback_value),
                          static_cast<int32_t>(object->param_1));
      object->text_offset = offset;
      if (!embed) {
        return 0;
      }
      // lmFindTextStyle leaves the style list locked, so the style is copied before the list is
      // unlocked.
      const style_info style = *lmFindTextStyle(doc, offset);
      UnuseMemory(doc->style_list);
      return lmEmbedStyleToIndex(doc->self, &style);
    }
    case kDelete: {
      int32_t offset = 0;
      int32_t length = 0;
      style_info style{};
      if (NthObject(doc, n, &offset, &length, &style)) {
        // An object takes two text positions, so deleting offset to offset+2 removes it. A nonzero
        // lParam deletes with the edit mode.
        const select_pair both{offset, offset + 2};
        lmDelete(doc->self, &both, lParam ? instance->edit_mode : 0);
      }
      return 0;
    }
    case kGetSelected: {
      if (!object) {
        return 0;
      }
      select_pair range{};
      // A nonzero wParam takes the range from param_1 and param_2; 0 uses the current selection.
      // The record is then cleared, so it holds either one object or zeros.
      if (wParam) {
        range = select_pair{static_cast<int32_t>(object->param_1), static_cast<int32_t>(object->param_2)};
      } else {
        lmGetSelection(doc->self, &range.begin, &range.end);
      }
      std::memset(object, 0, sizeof *object);
      int32_t offset = 0;
      int32_t length = 0;
      style_info style{};
      const memory_ref embed = lmGetIndEmbed(doc->self, &range, 1, &offset, &length, &style);
      // One object throughout the range.
      if (!embed || offset > range.begin || offset + length < range.end ||
          lmNumEmbeds(doc->self, &range) != 1) {
        return 0;
      }
      lm_embed_rec e;
      GetMemoryRecord(embed, 0, &e);
      ObjectToRecord(e, style, offset, embed, object);
      return 1;
    }
    case kUpdate:
      // A negative text_offset finds the style by search and redraws nothing there; wParam asks
      // for a redraw of the control.
      if (object && object->embed_ref) {
        RecordToObject(doc, object->embed_ref, object->text_offset, object);
        if (wParam) {
          redraw_control_area(window, instance, 0);
        }
      }
      return 0;
    case kAddBackground:
      return object ? AddBackground(window, instance, doc, wParam, object) : 0;
    case kGetBackgrounds:
      // Gives out the document's own list, not a copy.
      if (lParam) {
        *reinterpret_cast<memory_ref*>(lParam) = doc->background_list;
      }
      return 0;
    case kSetBackgrounds: {
      // The copy first: the list given may be the document's own.
      const memory_ref copy =
          lParam ? lmDuplicateBackgroundList(doc->self, static_cast<memory_ref>(lParam)) : 0;
      lmDisposeBackgroundList(doc->background_list);
      doc->background_list = copy;
      return 0;
    }
    case kBackgroundClicks:
      // Stores whether the owner wants notices of clicks on background pictures.
      instance->background_notices = static_cast<int16_t>(wParam);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void InstallControlEmbeds() {
  windows::ControlObjectsOps ops = windows::InstalledControlObjects();
  ops.embedMessage = HandleEmbedMessage;
  // Answers whether a point is over an object, without asking for its offset or style.
  ops.embedUnderPoint = [](lm_ref doc, const co_ordinate* point) {
    return lmPtInEmbed(doc, point, nullptr, nullptr, 0);
  };
  windows::InstallControlObjects(&ops);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

// Message 0 or a null document returns 0. Without embed notices, or without an object, the
// engine's default callback answers. Otherwise the object is copied into a record and offered to
// the owner: a nonzero answer is used, and a zero answer falls through to the default callback.
int32_t EmbedCallbackProc(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message,
                          int32_t callback_value, intptr_t param1, intptr_t param2) {
  if (message == 0 || !doc) {
    return 0;
  }
  if (!(doc->control_notify & LMN_MASK_EMBED) || !embed) {
    return lmDefaultEmbedCallback(doc, embed, kind, message, callback_value, param1, param2);
  }
  lm_control_inst* instance = doc->control;
  eq_object_rec record{};
  eq_embed_object& o = record.embed;
  o.message = message;
  o.kind = static_cast<int16_t>(embed->type & 0xFFFF);
  // The high 16 bits of type are the object's flags; kPrintingFlag is added to them while
  // printing.
  o.flags = static_cast<int32_t>(embed->type >> 16) | ((doc->attributes & kPrinting) ? kPrintingFlag : 0);
  o.width = static_cast<int16_t>(embed->width);
  o.min_width = static_cast<int16_t>(embed->min_width);
  o.height = static_cast<int16_t>(embed->height);
  o.top_extra = embed->top_extra;
  o.left_extra = embed->left_extra;
  o.bottom_extra = embed->bottom_extra;
  o.right_extra = embed->right_extra;
  const style_info* style = embed->current_style;
  o.descent = embed->descent + (style ? BaselineOf(*style) : 0);
  o.callback_value = style ? CallbackValueOf(*style) : callback_value;
  o.empty_width = embed->empty_width;
  // A data object with data is passed as a locked pointer; other kinds pass the stored value.
  const bool lockedData = kind == LM_EMBED_DATA && embed->data;
  o.data =
      lockedData ? reinterpret_cast<intptr_t>(UseMemory(embed->data)) : static_cast<intptr_t>(embed->data);
  std::memcpy(o.kind_area, embed->kind_area, sizeof o.kind_area);
  o.modifier = embed->modifier;
  o.user_value = embed->user_value;
  o.embed_record = embed;
  // The window is the owner's host window when the control has an owner, else the control's notify
  // window.
  o.window = instance && instance->owner ? instance->owner->host_window
             : instance                  ? instance->notify_window
                                         : nullptr;
  o.dc = doc->device.hdc;
  o.param_1 = param1;
  o.param_2 = param2;
  lm_control_click click{};
  // For mouse messages with a track block, param_1 points to a click record and param_2 to the
  // track rectangle. The click record holds the point, the keys, the tracking area plus kOverEmbed
  // and the selection ends, and it lives on this stack.
  if (message >= LM_EMBED_MSG_MOUSE_DOWN && message <= LM_EMBED_MSG_MOUSE_MODIFIED && param1) {
    const auto* track = reinterpret_cast<const lm_embed_track_block*>(param1);
    click.point = track->point;
    click.keys = instance ? instance->click_keys : 0;
    click.area = static_cast<uint16_t>((instance ? instance->tracking_area : 0) + kOverEmbed);
    click.is_double = message == LM_EMBED_MSG_MOUSE_MODIFIED ? 1 : 0;
    click.sel_begin = track->first.offset;
    click.sel_end = track->last.offset;
    o.param_1 = reinterpret_cast<intptr_t>(&click);
    o.param_2 = reinterpret_cast<intptr_t>(&track->r);
  }
  const intptr_t answer = notify_control_owner(instance, LMN_EMBED, reinterpret_cast<intptr_t>(&record), 0);
  int32_t result = 0;
  bool unlock = lockedData;
  if (answer != 0) {
    // For text length, the owner's answer is the result.
    if (message == LM_EMBED_MSG_TEXT_LENGTH) {
      result = static_cast<int32_t>(answer);
    } else if (message == LM_EMBED_MSG_WRITE && param1) {
      auto handle = reinterpret_cast<HGLOBAL>(answer);
      const auto size = static_cast<int32_t>(GlobalSize(handle));
      const auto target = static_cast<memory_ref>(param1);
      SetMemoryRecSize(target, 1, 0);
      SetMemorySize(target, size);
      if (size > 0) {
        MemoryLock bytes(target);
        std::memcpy(bytes.As<uint8_t>(), GlobalLock(handle), static_cast<size_t>(size));
        GlobalUnlock(handle);
      }
      GlobalFree(handle);
    } else if (message == LM_EMBED_MSG_MEASURE) {
      embed->width = o.width;
    }
  } else {
    // Message 12 frees the data the owner left: it must not be locked then.
    if (unlock) {
      UnuseMemory(embed->data);
      unlock = false;
    }
    result = lmDefaultEmbedCallback(doc, embed, kind, message, callback_value, param1, param2);
  }
  // Unlocks data that is still locked after the owner answered.
  if (unlock && embed->data) {
    UnuseMemory(embed->data);
  }
  return result;
}

}  // extern "C"
