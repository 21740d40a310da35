// The control's bitmap-modify hook: before each band of a drawing, the
// owner draws the document's background pictures (the smart fields of a
// question) where they stand.
#include <algorithm>
#include <cstring>

#include "ControlObjectsInstall.h"
#include "SubrefInt.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"

namespace npoveq::richtext::objects {

namespace {

// Bit of the document's attributes that marks a printing pass; while it is set, pictures outside
// the band being drawn are skipped.
constexpr uint32_t kPrinting = 0x200000;

/// The signed low 16 bits of a stored value.
int32_t Low16(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

// Acts only on the call before a band (post 0), and only when the owner asked for background
// notices and the document has pictures. Each picture's stored bounds are read as signed 16-bit
// values, moved by the document origin less its scroll, then by the band offset. The owner then
// gets an LMN_DRAWBACKGROUND notice whose record carries the picture bytes, the device context and
// the template code.
void ControlBitmapModifyProc(lorim_rec* doc, graf_device* device, int16_t post, rectangle* bounds,
                             co_ordinate* offset, intptr_t) {
  if (post != 0 || !doc || !doc->control || !(doc->control_notify & LMN_MASK_DRAWBACKGROUND) ||
      !doc->background_list) {
    return;
  }
  lm_control_inst* instance = doc->control;
  const bool printing = (doc->attributes & kPrinting) != 0;
  const co_ordinate origin{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  for (int32_t i = 0; i < GetMemorySize(doc->background_list); ++i) {
    lm_background_rec picture;
    GetMemoryRecord(doc->background_list, i, &picture);
    rectangle r{Low16(picture.bounds.top), Low16(picture.bounds.left), Low16(picture.bounds.bottom),
                Low16(picture.bounds.right)};
    lmOffsetRect(&r, origin.h, origin.v);
    if (offset) {
      lmOffsetRect(&r, offset->h, offset->v);
    }
    if (printing && bounds) {
      // While printing, a picture is drawn in the band that holds its top edge, or, when its top
      // is above the page, in the band that holds its bottom. With a band of 0 to 500, a top of
      // -20 and a bottom of 40 draws, but a top of 600 is skipped.
      auto within = [&](int32_t y) { return y >= bounds->top && y < bounds->bottom; };
      if (!within(r.top) && !(r.top < 0 && within(r.bottom))) {
        continue;
      }
    }
    eq_object_rec record{};
    eq_subref_object& object = record.subref;
    if (picture.picture) {
      // Cut to the record's data area.
      const auto bytes =
          static_cast<size_t>(std::min<int32_t>(GetByteSize(picture.picture), sizeof object.data));
      MemoryLock data(picture.picture);
      std::memcpy(object.data, data.As<uint8_t>(), bytes);
    }
    // The moved rectangle goes by address in style_sheet_key; it lives only for this pass of the
    // loop, so it is valid only during the notice.
    object.style_sheet_key = reinterpret_cast<intptr_t>(&r);
    object.doc = doc->self;
    object.dc = device ? device->hdc : nullptr;
    object.template_code = picture.template_code;
    notify_control_owner(instance, LMN_DRAWBACKGROUND, reinterpret_cast<intptr_t>(&record), 0);
  }
}

}  // namespace

// Takes the installed operations, replaces only bitmapModify and installs them back, so the other
// hooks stay as they were.
void InstallControlBackgrounds() {
  windows::ControlObjectsOps ops = windows::InstalledControlObjects();
  ops.bitmapModify = reinterpret_cast<lm_proc>(ControlBitmapModifyProc);
  windows::InstallControlObjects(&ops);
}

}  // namespace npoveq::richtext::objects
