// A plug-in library as the browser stand-in holds it: loaded with dlopen
// and its three entry points found by name, or, for tests in one process,
// given as the entry points themselves.
#pragma once

#include <memory>
#include <string>

#include "npapi/NPAPI.h"

namespace npoveq::npapi {

class PluginLibrary {
 public:
  /// Loads the library at path; null with error set when it cannot be
  /// loaded or lacks an entry point.
  static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error);

  /// Entry points linked into this process.
  static std::unique_ptr<PluginLibrary> FromEntryPoints(NP_GetEntryPointsFunc getEntryPoints,
                                                        NP_InitializeFunc initialize,
                                                        NP_ShutdownFunc shutdown);

  /// Unloads a loaded library.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  /// Unloads now (dlclose): the library's destructor runs when this was the
  /// last reference. The entry points are gone afterwards.
  void Unload();

  bool IsLoaded() const { return getEntryPoints != nullptr; }

  NPError GetEntryPoints(NPPluginFuncs* funcs) const { return getEntryPoints(funcs); }
  NPError Initialize(NPNetscapeFuncs* funcs) const { return initialize(funcs); }
  NPError Shutdown() const { return shutdown(); }

 private:
  PluginLibrary() = default;

  void* handle = nullptr;
  NP_GetEntryPointsFunc getEntryPoints = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;
};

}  // namespace npoveq::npapi
