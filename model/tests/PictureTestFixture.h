// A fixture for tests that read pictures through the toolkit: the
// toolkit's own fixture (a fresh Win32 layer under a temporary root, message
// boxes recorded and answered OK, a fresh toolkit) with the toolkit's
// default hooks and the system's picture formats registered.
#pragma once

#include "model/PictureFormats.h"
#include "toolkit/Toolkit.h"
#include "toolkit/testing/ToolkitFixture.h"

#include "win32/testing/LayerTesting.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace npoveq::model {

class PictureTestFixture : public toolkit::ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    toolkit::InstallDefaultHooks();
    RegisterPictureFormats();
  }

  /// Writes the bytes as root/name and returns the path.
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }

  /// The texts of the message boxes shown since the layer was reset.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) {
      texts.push_back(win32::ToUtf8(call.text));
    }
    return texts;
  }
};

}  // namespace npoveq::model
