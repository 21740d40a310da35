// Puts a document on the "Fixed Test" face at 20 points and 72 dpi, where
// every character advances 10 pixels.
#pragma once

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows::testing {

inline void UseFixedFace(lorim_rec* doc) {
  doc->resolution = 72 | (72 << 16);
  MemoryLock fonts(doc->font_list);
  font_info* font = fonts.As<font_info>();
  *font = richtext::testing::CountedFont(u"Fixed Test");
  MemoryLock styles(doc->style_list);
  style_info* style = styles.As<style_info>();
  style->point_size = 20 << 16;
  lmStyleInitProc(doc, style, font);
}

}  // namespace npoveq::richtext::windows::testing
