// The fixture of the keyed-format tests: the engine with every layer
// installed, a document to write from (doc) and fresh documents to read
// into, and readers over memory blocks and real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KeyedStream.h"
#include "RichDocument.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimFormat.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::objects::testing {

class FormatFixture : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }

  void SetUp() override {
    // Under TMPDIR: the test program removes it even if a later log line
    // makes it again.
    std::string pattern = (std::filesystem::temp_directory_path() / "lmformatXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    config.tempDirectory = root + "/temp";
    win32::SetPathConfig(config);
    DocumentFixture::SetUp();
  }
  void TearDown() override {
    for (lm_ref made : made_) {
      lmDispose(made);
    }
    for (memory_ref block : cacheBlocks_) {
      DisposeMemory(block);
    }
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
    std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
  }

  /// A new empty document, disposed at the end of the test.
  lm_ref NewDoc() {
    lm_ref fresh = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    EXPECT_NE(fresh, 0u);
    made_.push_back(fresh);
    return fresh;
  }

  /// Reads the bytes into target from a memory block; the result code and
  /// the position reached.
  int16_t ReadFromMemory(lm_ref target, const std::vector<uint8_t>& bytes, int32_t start = 0,
                         const std::vector<int16_t>* keys = nullptr, int32_t* reached = nullptr,
                         bool cached = false) {
    memory_ref block = BlockOf(&memory, bytes);
    int32_t position = start;
    const int16_t* keyList = keys ? keys->data() : nullptr;
    auto count = static_cast<int16_t>(keys ? keys->size() : 0);
    int16_t result = cached ? lmCacheReadDoc(target, &position, keyList, count, lmScrapMemoryRead, block)
                            : lmReadDoc(target, &position, keyList, count, lmScrapMemoryRead, block);
    if (reached) {
      *reached = position;
    }
    if (cached && result == 0) {
      cacheBlocks_.push_back(block);  // the document reads its text from it later
    } else {
      DisposeMemory(block);
    }
    return result;
  }

  /// Writes the bytes to a new file in the temp directory and reads them
  /// with the standard read proc.
  int16_t ReadFromFile(lm_ref target, const std::vector<uint8_t>& bytes) {
    HFILE file = HFILE_ERROR;
    memory_ref descriptor = lmOpenTempFile(globals.get(), &file);
    EXPECT_NE(file, HFILE_ERROR);
    EXPECT_EQ(lmWriteFileData(file, static_cast<int32_t>(bytes.size()), bytes.data()), 0);
    int32_t handle = file;
    memory_ref fileRef = Bytes2Memory(&memory, &handle, 4, 1);
    int32_t position = 0;
    int16_t result = lmReadDoc(target, &position, nullptr, 0, nullptr, fileRef);
    EXPECT_TRUE(result != 0 || position == static_cast<int32_t>(bytes.size()));
    lmCloseFile(file);
    lmDeleteFile(descriptor);
    DisposeMemory(descriptor);
    DisposeMemory(fileRef);
    return result;
  }

  /// The document's record, locked while the guard lives.
  struct Locked {
    explicit Locked(lm_ref r) : ref(r), rec(static_cast<lorim_rec*>(UseMemory(r))) {}
    ~Locked() { UnuseMemory(ref); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    lorim_rec* operator->() const { return rec; }
    lm_ref ref;
    lorim_rec* rec;
  };

  /// The text of a document's blocks.
  std::u16string Text(lm_ref target) {
    auto* record = static_cast<lorim_rec*>(UseMemory(target));
    std::u16string text = TextOf(*record);
    UnuseMemory(target);
    return text;
  }

  std::string root;

 private:
  std::vector<lm_ref> made_;
  std::vector<memory_ref> cacheBlocks_;
};

}  // namespace npoveq::richtext::objects::testing
