// A fixture that gives each test a fresh sandbox under a temporary folder
// (the sandbox root is <folder>/root, so a test may plant files beside it),
// a reset Win32 and COM layer, and OLE initialised; everything goes again
// afterwards.
#pragma once

#include "com/ObjBase.h"
#include "com/Sandbox.h"
#include "com/testing/ComTesting.h"
#include "win32/testing/LayerTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace npoveq::com {

class SandboxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/com-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    root = folder + "/root";
    std::string error;
    ASSERT_TRUE(SetSandboxRoot(root, &error)) << error;
    win32::testing::ResetLayer();
    testing::ResetComLayer();
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    OleUninitialize();
    testing::ResetComLayer();
    win32::testing::ResetLayer();
    std::filesystem::remove_all(folder);
  }

  std::string folder;
  std::string root;
};

}  // namespace npoveq::com
