// Fixtures of the embedded-object tests: the engine with the objects and
// Windows layers, one document on the fixed test face drawn into a white
// memory canvas, a callback that records the messages it gets (and hands
// them on to the default callback), and the counts that must end clean.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimObjects.h"
#include "support/FixedFace.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::objects::testing {

namespace gdt = npoveq::win32::testing;

/// What the recording callback saw: message, kind and parameter 1.
struct SeenMessage {
  int16_t message;
  int32_t kind;
  intptr_t param1;
  int32_t callbackValue;
};

inline std::vector<SeenMessage>& Seen() {
  static std::vector<SeenMessage> seen;
  return seen;
}

/// Records every message, then answers as the default callback does.
inline int32_t RecordingCallback(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message,
                                 int32_t callbackValue, intptr_t param1, intptr_t param2) {
  Seen().push_back(SeenMessage{message, kind, param1, callbackValue});
  return lmDefaultEmbedCallback(doc, embed, kind, message, callbackValue, param1, param2);
}

inline int CountOf(int16_t message) {
  int n = 0;
  for (const SeenMessage& seen : Seen()) {
    n += seen.message == message ? 1 : 0;
  }
  return n;
}

class EmbedFixture : public richtext::testing::EngineFixture {
 protected:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 200;

  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    EngineFixture::SetUp();
    Seen().clear();
    canvas = std::make_unique<gdt::MemoryCanvas>(kWidth, kHeight);
    const rectangle all{0, 0, kHeight, kWidth};
    shape_ref area = lmRectToShape(&memory, &all);
    ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(canvas->dc), area, area, 0, 0);
    lmDisposeShape(area);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    windows::testing::UseFixedFace(doc);
    gdiObjects = gdt::LiveGdiObjects();
  }
  void TearDown() override {
    if (ref) {
      UnuseMemory(ref);
      lmDispose(ref);
    }
    canvas.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }

  /// Blocks of the memory globals now (bytes held).
  int32_t Held() { return GetAllMemorySize(&memory, 0, 1); }

  void Type(const std::u16string& text, int32_t offset = -1) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), offset,
             2, 0, 0);
  }
  std::u16string Text() {
    std::u16string out;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      MemoryLock chars(block.text);
      out.append(chars.As<char16_t>(), static_cast<size_t>(GetMemorySize(block.text)));
    }
    return out;
  }
  /// A box object of the size, its descent given as -(descent << 16).
  memory_ref Box(int32_t width, int32_t height, int32_t descent = 0, uint32_t flags = 0, int32_t user = 0) {
    const rectangle r{0, 0, height, width};
    return lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&r), 1, flags, -(descent << 16),
                         user, 0);
  }
  lm_embed_rec Record(memory_ref embed) {
    lm_embed_rec record;
    GetMemoryRecord(embed, 0, &record);
    return record;
  }
  style_info StyleAtOffset(int32_t offset) {
    style_info style;
    style_info mask;
    const select_pair at{offset, offset + 1};
    lmGetStyleInfo(ref, &at, 0, &style, &mask);
    return style;
  }
  /// Lays the text out and draws it into the canvas.
  void Draw() { lmDisplay(ref, nullptr, 0, 0, nullptr, 3); }
  uint32_t Pixel(int x, int y) { return canvas->Pixel(x, y); }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
  size_t gdiObjects = 0;
};

}  // namespace npoveq::richtext::objects::testing
