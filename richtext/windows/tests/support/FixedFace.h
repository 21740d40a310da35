// Puts a document on the "Fixed Test" face at 20 points and 72 dpi, where
// every character advances 10 pixels.
#pragma once

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/testing/LayerTesting.h"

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

/// A document on the fixed face, measured on its own device through the
/// Windows layer.
class FixedFaceDocumentFixture : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    UseFixedFace(doc);
    globals->current_device = &doc->device;
  }
  void TearDown() override {
    globals->current_device = nullptr;
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
};

}  // namespace npoveq::richtext::windows::testing
