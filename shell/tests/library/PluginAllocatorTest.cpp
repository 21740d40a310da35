// The plug-in's operator new and delete stay inside the library: loading it
// must not put them in place of the host's.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(PluginAllocatorTest, TheLibraryExportsNoAllocationOperators) {
  void* library = dlopen(NPOVEQ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  std::filesystem::path pluginPath = std::filesystem::canonical(NPOVEQ_PLUGIN_PATH);
  for (const char* name :
       {"_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZnwmRKSt9nothrow_t", "malloc", "free"}) {
    SCOPED_TRACE(name);
    void* found = dlsym(library, name);
    if (found == nullptr) continue;  // neither the library nor what it needs has it
    Dl_info info{};
    ASSERT_NE(dladdr(found, &info), 0);
    EXPECT_NE(std::filesystem::canonical(info.dli_fname), pluginPath) << "the plug-in exports " << name;
  }
  // What it does export: its entry points only.
  EXPECT_NE(dlsym(library, "NP_GetEntryPoints"), nullptr);
  void* global = dlsym(RTLD_DEFAULT, "_Znwm");
  Dl_info info{};
  ASSERT_NE(dladdr(global, &info), 0);
  EXPECT_NE(std::filesystem::canonical(info.dli_fname), pluginPath) << "the host's operator new was replaced";
  dlclose(library);
}

}  // namespace
