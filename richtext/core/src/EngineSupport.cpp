// The core's seams: the installed Windows and objects layers, the engine
// log, and the one place the memory manager gets raw memory from.
#include "richtext/core/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineHeap.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {

namespace {

MachineLayer machineLayer;
ObjectsLayer objectsLayer;
LogSink logSink = nullptr;

long allocationCount = 0;

}  // namespace

void InstallMachineLayer(const MachineLayer* layer) { machineLayer = layer ? *layer : MachineLayer{}; }

void InstallObjectsLayer(const ObjectsLayer* layer) { objectsLayer = layer ? *layer : ObjectsLayer{}; }

const MachineLayer& InstalledMachineLayer() { return machineLayer; }
const ObjectsLayer& InstalledObjectsLayer() { return objectsLayer; }

void SetLogSink(LogSink sink) { logSink = sink; }

void Log(const char* line) {
  if (logSink) {
    logSink(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line);
}

void Log(const std::string& line) { Log(line.c_str()); }

namespace {

// The default takes memory from the system, so it is where injected
// failures strike; an installed allocator asks the harness itself if it
// means to (the heap kit does).
void* HeapAllocate(std::size_t size) { return faultsim::ShouldFail() ? nullptr : std::malloc(size); }
void* HeapResize(void* block, std::size_t size) {
  return faultsim::ShouldFail() ? nullptr : std::realloc(block, size);
}
void HeapRelease(void* block) { std::free(block); }

EngineAllocator allocator{HeapAllocate, HeapResize, HeapRelease};

}  // namespace

void InstallEngineAllocator(const EngineAllocator* replacement) {
  allocator = replacement ? *replacement : EngineAllocator{HeapAllocate, HeapResize, HeapRelease};
}

void* EngineAllocate(std::size_t size, bool clear) {
  ++allocationCount;
  void* block = allocator.allocate(size ? size : 1);
  if (block && clear) {
    std::memset(block, 0, size);
  }
  return block;
}

void* EngineResize(void* block, std::size_t size) {
  ++allocationCount;
  return allocator.resize(block, size ? size : 1);
}

void EngineFree(void* block) {
  if (block) {
    allocator.release(block);
  }
}

long EngineAllocationCount() { return allocationCount; }

}  // namespace npoveq::richtext
