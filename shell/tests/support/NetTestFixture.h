// The common fixture of the network tests: a private plug-in directory and
// result directory, a short socket timeout, and the process-wide proxy and
// directory settings put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shell/HttpConnection.h"
#include "shell/NetSettings.h"
#include "shell/PluginDirectories.h"
#include "support/NetTestFiles.h"

namespace npoveq::shell::testing {

class NetTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    NetSettings settings;
    settings.resultDirectory = (resultRoot.Path() / "results").string();
    settings.timeoutMilliseconds = 2000;
    SetNetSettings(settings);
    savedPluginDirectory = PluginDirectory();
    SetPluginDirectory(dir.Path().string().c_str());
    LoadProxySettings();
  }
  void TearDown() override {
    SetPluginDirectory(savedPluginDirectory.c_str());
    SetNetSettings(NetSettings{});
    LoadProxySettings();
  }

  /// Writes the proxy file of the plug-in directory (LoadProxySettings
  /// still has to read it).
  void UseProxy(const std::string& host, std::uint16_t port) {
    WriteWholeFile(dir.File("ovproxy.txt"), host + "\r\n" + std::to_string(port) + "\r\n");
  }
  std::string ResultFile(const std::string& name) { return (resultRoot.Path() / "results" / name).string(); }

  std::string savedPluginDirectory;
  NetTempDir dir;  ///< the plug-in directory
  NetTempDir resultRoot;
};

}  // namespace npoveq::shell::testing
