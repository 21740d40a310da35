// The common fixture of the network tests: a private plug-in directory and
// result directory, short socket timeouts, and the process-wide proxy,
// directory and timeout settings put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/PluginDirectories.h"
#include "shell/HttpConnection.h"
#include "shell/NetSettings.h"
#include "support/NetTestFiles.h"
#include "toolkit/Toolkit.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell::testing {

class NetTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    NetSettings settings;
    settings.resultDirectory = (resultRoot.Path() / "results").string();
    settings.timeoutMilliseconds = 2000;
    SetNetSettings(settings);
    // Connects and name lookups wait the sockets layer's time; keep it short
    // so a test on a machine without a resolver cannot stall.
    win32::testing::SetSocketTimeout(2000);
    savedPluginDirectory = PluginDirectory();
    SetPluginDirectory(dir.Path().string().c_str());
    // A plug-in started inside a test takes the toolkit's home as its
    // directory.
    savedHomeDirectory = toolkit::HomeDirectory();
    toolkit::SetHomeDirectory(dir.Path().string());
    LoadProxySettings();
  }
  void TearDown() override {
    SetPluginDirectory(savedPluginDirectory.c_str());
    toolkit::SetHomeDirectory(savedHomeDirectory);
    SetNetSettings(NetSettings{});
    win32::testing::SetSocketTimeout(30000);
    LoadProxySettings();
  }

  /// Writes the proxy file of the plug-in directory (LoadProxySettings
  /// still has to read it).
  void UseProxy(const std::string& host, std::uint16_t port) {
    WriteWholeFile(dir.File("ovproxy.txt"), host + "\r\n" + std::to_string(port) + "\r\n");
  }
  std::string ResultFile(const std::string& name) { return (resultRoot.Path() / "results" / name).string(); }

  std::string savedPluginDirectory;
  std::string savedHomeDirectory;
  NetTempDir dir;  ///< the plug-in directory
  NetTempDir resultRoot;
};

}  // namespace npoveq::shell::testing
