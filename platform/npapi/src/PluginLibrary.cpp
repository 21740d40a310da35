// Loading a plug-in library.
#include "npapi/PluginLibrary.h"

#include <dlfcn.h>

namespace npoveq::npapi {

// RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
// first call, and RTLD_LOCAL keeps the library's symbols out of the global namespace. All three
// NP_ entry points are required. error may be null.
std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    if (error != nullptr)
      *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  // The handle is stored before the lookups, so if one is missing, destroying the unique_ptr runs
  // Unload, which closes it.
  std::unique_ptr<PluginLibrary> library(new PluginLibrary);
  library->handle = handle;
  library->getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(handle, "NP_GetEntryPoints"));
  library->initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(handle, "NP_Initialize"));
  library->shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(handle, "NP_Shutdown"));
  if (library->getEntryPoints == nullptr || library->initialize == nullptr || library->shutdown == nullptr) {
    if (error != nullptr) *error = path + " lacks NP_GetEntryPoints, NP_Initialize or NP_Shutdown";
    return nullptr;
  }
  return library;
}

// Wraps functions that are already linked in: there is no handle, so Unload only clears the
// pointers.
std::unique_ptr<PluginLibrary> PluginLibrary::FromEntryPoints(NP_GetEntryPointsFunc getEntryPoints,
                                                              NP_InitializeFunc initialize,
                                                              NP_ShutdownFunc shutdown) {
  std::unique_ptr<PluginLibrary> library(new PluginLibrary);
  library->getEntryPoints = getEntryPoints;
  library->initialize = initialize;
  library->shutdown = shutdown;
  return library;
}

PluginLibrary::~PluginLibrary() { Unload(); }

// Can be called more than once. The pointers are cleared so nothing calls into a library after
// dlclose.
void PluginLibrary::Unload() {
  if (handle != nullptr) dlclose(handle);
  handle = nullptr;
  getEntryPoints = nullptr;
  initialize = nullptr;
  shutdown = nullptr;
}

}  // namespace npoveq::npapi
