// Test fixture of the engine libraries: started memory globals and engine
// globals, with whichever layers the test installs, and a bare document
// record holding only the globals (for procedures that need no real
// document). Used by tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"

namespace npoveq::richtext::testing {

class EngineFixture : public ::testing::Test {
 protected:
  /// Installs the layers the test runs with (none by default).
  virtual void InstallLayers() {}

  void SetUp() override {
    InstallLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    document = lorim_rec{};
    document.globals = globals.get();
  }
  void TearDown() override {
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
    InstallMachineLayer(nullptr);
    InstallObjectsLayer(nullptr);
  }
  lorim_rec* Doc() { return &document; }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  lorim_rec document{};
};

/// A font record with counted names.
inline font_info CountedFont(const std::u16string& name, const std::u16string& alternate = u"") {
  font_info font{};
  font.name[0] = static_cast<uint16_t>(name.size());
  std::copy(name.begin(), name.end(), font.name + 1);
  font.alt_name[0] = static_cast<uint16_t>(alternate.size());
  std::copy(alternate.begin(), alternate.end(), font.alt_name + 1);
  return font;
}

/// The engine fixture with one new document (a copy of the globals'
/// default device), locked for the test as doc.
class DocumentFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ref = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
  }
  void TearDown() override {
    if (ref) {
      UnuseMemory(ref);
      lmDispose(ref);
    }
    EngineFixture::TearDown();
  }
  /// Puts the text into the document's one block.
  void SetText(const std::u16string& text) {
    doc->text_size = static_cast<int32_t>(text.size());
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.text, doc->text_size);
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<uint16_t>());
    }
    block.end = doc->text_size;
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
  }

  /// The character runs, the sentinel included.
  std::vector<style_run> Runs() {
    std::vector<style_run> runs(static_cast<size_t>(GetMemorySize(doc->style_runs)));
    MemoryLock lock(doc->style_runs);
    std::copy_n(lock.As<style_run>(), runs.size(), runs.begin());
    return runs;
  }

  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
};

}  // namespace npoveq::richtext::testing
