// The core's seams: the installed Windows and objects layers, the engine
// log, and the one place the memory manager gets raw memory from.
#include "richtext/core/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineHeap.h"

namespace npoveq::richtext {

namespace {

MachineLayer machineLayer;
ObjectsLayer objectsLayer;
LogSink logSink = nullptr;

// Test countdown: allocations left before failing (-1: never fail).
long failCountdown = -1;
bool failAllAfter = false;

bool ShouldFail() {
  if (failCountdown < 0) {
    return false;
  }
  if (failCountdown == 0) {
    if (!failAllAfter) {
      failCountdown = -1;
    }
    return true;
  }
  --failCountdown;
  return false;
}

}  // namespace

void InstallMachineLayer(const MachineLayer* layer) {
  machineLayer = layer ? *layer : MachineLayer{};
}

void InstallObjectsLayer(const ObjectsLayer* layer) {
  objectsLayer = layer ? *layer : ObjectsLayer{};
}

const MachineLayer& InstalledMachineLayer() { return machineLayer; }
const ObjectsLayer& InstalledObjectsLayer() { return objectsLayer; }

void SetLogSink(LogSink sink) { logSink = sink; }

void Log(const std::string& line) {
  if (logSink) {
    logSink(line.c_str());
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// TODO(issue 6): take these blocks from the plug-in's memory layer
// (PluginAlloc and its companions) once it lands, instead of the C heap.
void* EngineAllocate(std::size_t size, bool clear) {
  if (ShouldFail()) {
    return nullptr;
  }
  return clear ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}

void* EngineResize(void* block, std::size_t size) {
  if (ShouldFail()) {
    return nullptr;
  }
  return std::realloc(block, size ? size : 1);
}

void EngineFree(void* block) { std::free(block); }

void SetEngineAllocationFailure(long allowed, bool failAll) {
  failCountdown = allowed;
  failAllAfter = failAll;
}

}  // namespace npoveq::richtext
