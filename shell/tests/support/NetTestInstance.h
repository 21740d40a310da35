// A plug-in instance for the network tests, made by NPP_New from page
// parameters inside a started plug-in (which runs in a fresh process of
// its own: see StartedPlugin) and destroyed by NPP_Destroy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "StartedPlugin.h"
#include "npapi/NPAPI.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell::testing {

using NetParameters = std::vector<std::pair<std::string, std::string>>;

class NetTestInstance {
 public:
  NetTestInstance(StartedPlugin& plugin, const NetParameters& parameters);
  ~NetTestInstance();
  NetTestInstance(const NetTestInstance&) = delete;
  NetTestInstance& operator=(const NetTestInstance&) = delete;

  PluginInstance* Get() const { return instance; }
  PluginInstance* operator->() const { return instance; }

 private:
  StartedPlugin& plugin;
  NPP_t record{};
  PluginInstance* instance = nullptr;
};

}  // namespace npoveq::shell::testing
