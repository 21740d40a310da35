// A test fixture that gives each test a fresh layer: a temporary root for
// the path map, the registry and temp files, the manual clock at 0, and a
// reset before and after.
#pragma once

#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace npoveq::win32 {

class LayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/win32-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    PathConfig config;
    config.root = root;
    config.tempDirectory = root + "/temp";
    SetPathConfig(config);
    testing::SetRegistryRoot(root + "/registry");
    testing::ResetLayer();
    testing::UseManualClock(0);
  }
  void TearDown() override {
    testing::ResetLayer();
    testing::UseRealClock();
    std::filesystem::remove_all(root);
  }

  std::string root;
};

}  // namespace npoveq::win32
