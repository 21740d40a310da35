// The instance of the network tests.
#include "support/NetTestInstance.h"

#include "shell/PluginInstanceBase.h"

namespace npoveq::shell::testing {

// Builds two parallel arrays of C strings that point into the strings of parameters. They stay
// valid only while parameters lives, and New reads them within this constructor.
NetTestInstance::NetTestInstance(StartedPlugin& plugin, const NetParameters& parameters) : plugin(plugin) {
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (const auto& [name, value] : parameters) {
    names.push_back(name.c_str());
    values.push_back(value.c_str());
  }
  EXPECT_EQ(plugin.New(record, names, values), NPERR_NO_ERROR);
  // record starts zeroed, so pdata stays null unless New sets it. In that case instance is null
  // and the destructor skips NPP_Destroy.
  instance = static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(record.pdata));
}

NetTestInstance::~NetTestInstance() {
  if (instance != nullptr) plugin.funcs.destroy(&record, nullptr);
}

}  // namespace npoveq::shell::testing
