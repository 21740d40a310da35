// Process attach and detach of the plug-in library: the library's
// constructor and destructor play the entry routine's part, so loading and
// unloading the library count like a process attaching and detaching it.
#include <dlfcn.h>

#include "shell/PluginEntryPoints.h"

namespace {

// The library's load address stands for its module handle.
void* ModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleHandle), &info) == 0) return nullptr;
  return info.dli_fbase;
}

__attribute__((constructor)) void ProcessAttach() {
  DllMain(ModuleHandle(), npoveq::shell::kDllProcessAttach, nullptr);
}

// Set, as the entry routine's reserved argument, when the detach is the
// process's exit rather than an unload.
int exitMarker = 0;

__attribute__((destructor)) void ProcessDetach() {
  DllMain(ModuleHandle(), npoveq::shell::kDllProcessDetach,
          npoveq::shell::ProcessIsExiting() ? &exitMarker : nullptr);
}

}  // namespace
