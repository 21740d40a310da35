// Scaling of paragraph formats and halving of border pens.
#include <algorithm>
#include <cstdint>

#include "richtext/core/Engine.h"

extern "C" {

void lmScaleParInfo(lorim_rec* doc, par_info* par, int16_t numerator, int16_t denominator) {
  // Packs the ratio into one 32-bit factor, numerator in the high 16 bits and denominator in the
  // low, so 3/2 becomes 0x00030002.
  const auto factor = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(numerator)) << 16) |
                                           static_cast<uint16_t>(denominator));
  const int32_t origin = doc->device.origin.h;
  lmScaleLong(factor, origin, &par->indents.left_indent);
  lmScaleLong(factor, origin, &par->indents.right_indent);
  lmScaleLong(factor, origin, &par->indents.first_indent);
  // Clamps the tab count to LM_MAX_TABS so a larger count never indexes past the tabs array.
  const int count = std::min<int>(par->tab_count, LM_MAX_TABS);
  for (int i = 0; i < count; ++i) lmScaleLong(factor, origin, &par->tabs[i].position);
  for (int32_t* value :
       {&par->aux_par_long_8, &par->aux_par_long_9, &par->tab_spacing, &par->aux_par_long_6,
        &par->aux_par_long_7, &par->aux_par_long_3, &par->aux_par_long_4, &par->aux_par_long_5}) {
    // These values get origin 0, while indents and tabs above get the device's horizontal origin.
    lmScaleLong(factor, 0, value);
  }
}

void lmHalfPenSize(int32_t* pen_size, int16_t upper_half) {
  // Odd sizes split unevenly: 5 gives 3 when upper_half is set, otherwise 2.
  const int32_t size = *pen_size;
  *pen_size = (upper_half && (size & 1)) ? (size >> 1) + 1 : size >> 1;
}

}  // extern "C"
