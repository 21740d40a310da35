// Shared set-up of the picture translator's tests: memory globals, the
// translation of writer-made pictures from an exact-size copy (so a read
// past the end is caught), and playback into a recording memory DC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/PictToWmf.h"
#include "support/PictWriter.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::windows::testing {

namespace gdt = npoveq::win32::testing;

/// A white memory canvas that plays metafiles.
class PictCanvas : public npoveq::win32::testing::MemoryCanvas {
 public:
  using MemoryCanvas::MemoryCanvas;

  /// Plays the metafile one logical unit to one pixel (scaled by `scale`).
  void Play(HMETAFILE metafile, int32_t width, int32_t height, int scale = 1) {
    SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, width * scale, height * scale, nullptr);
    EXPECT_TRUE(PlayMetaFile(dc, metafile));
    RestoreDC(dc, -1);
  }
};

class PictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmMemStartup(&memory, 0);
    // The reasons for refused pictures are expected here; keep them quiet.
    SetLogSink([](const char*) {});
    liveObjects = gdt::LiveGdiObjects();
  }
  void TearDown() override {
    canvas.reset();
    SetLogSink(nullptr);
    lmMemShutdown(&memory);
    EXPECT_EQ(gdt::LiveGdiObjects(), liveObjects) << "GDI objects left behind";
  }

  /// Translates a picture; checks that the data pointer is untouched and
  /// that no engine block is left.
  HMETAFILE Translate(const std::vector<uint8_t>& bytes, int32_t* frame = nullptr) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const uint8_t* data = copy.get();
    int32_t held = HeldBlocks();
    int32_t size[2] = {-1, -1};
    HMETAFILE metafile = TranslatePictToWMFInc(&memory, &data, static_cast<uint32_t>(bytes.size()), nullptr,
                                               frame ? frame : size, nullptr);
    EXPECT_EQ(data, copy.get());
    EXPECT_EQ(HeldBlocks(), held) << "engine blocks left behind";
    EXPECT_EQ(memory.chain, nullptr);
    return metafile;
  }

  /// Translates, plays into a recording canvas of the frame's size and
  /// returns the calls; the canvas stays for pixel checks.
  std::vector<gdt::GdiCall> Calls(const std::vector<uint8_t>& bytes) {
    int32_t frame[2] = {0, 0};
    HMETAFILE metafile = Translate(bytes, frame);
    EXPECT_NE(metafile, nullptr);
    if (!metafile) {
      return {};
    }
    canvas = std::make_unique<PictCanvas>(frame[0], frame[1]);
    gdt::StartRecording(canvas->dc);
    canvas->Play(metafile, frame[0], frame[1]);
    std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(canvas->dc);
    gdt::StopRecording(canvas->dc);
    DeleteMetaFile(metafile);
    return calls;
  }

  /// The record functions of a translated metafile, in order.
  std::vector<uint16_t> Records(const std::vector<uint8_t>& bytes) {
    HMETAFILE metafile = Translate(bytes);
    EXPECT_NE(metafile, nullptr);
    std::vector<uint16_t> functions;
    if (!metafile) {
      return functions;
    }
    UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
    std::vector<uint8_t> raw(size);
    GetMetaFileBitsEx(metafile, size, raw.data());
    DeleteMetaFile(metafile);
    for (size_t at = 18; at + 6 <= raw.size();) {
      uint32_t words = raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | uint32_t(raw[at + 3]) << 24;
      uint16_t function = static_cast<uint16_t>(raw[at + 4] | raw[at + 5] << 8);
      if (function == 0 || words < 3) {
        break;
      }
      functions.push_back(function);
      at += size_t{words} * 2;
    }
    return functions;
  }

  /// Bytes of engine blocks, apart from the reserve that failing memory
  /// gives up and takes back.
  int32_t HeldBlocks() const { return memory.total - (memory.reserve ? LM_MEM_RESERVE_SIZE : 0); }

  lmm_globals memory{};
  size_t liveObjects = 0;
  std::unique_ptr<PictCanvas> canvas;
};

}  // namespace npoveq::richtext::windows::testing
