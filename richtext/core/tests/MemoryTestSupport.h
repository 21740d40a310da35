// Shared fixture pieces of the core tests: started memory globals, a purge
// file kept in memory with injectable faults, and a way to run code inside
// a protected section and see the failure it raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "EngineHeap.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::testing {

/// The purge file of the tests: bytes in memory, with a failure switch for
/// each operation.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  int32_t position = 0;
  bool failSeek = false;
  bool failRead = false;
  bool failWrite = false;
  int writes = 0;

  static MemoryFile& Current() {
    static MemoryFile file;
    return file;
  }
  static int32_t Seek(int32_t, int32_t to) {
    MemoryFile& f = Current();
    if (f.failSeek || to < 0) {
      return -1;
    }
    f.position = to;
    return to;
  }
  static int16_t Read(int32_t, int32_t count, void* buffer) {
    MemoryFile& f = Current();
    if (f.failRead) {
      return -1;
    }
    int64_t available = static_cast<int64_t>(f.bytes.size()) - f.position;
    int64_t got = std::min<int64_t>(available, count);
    if (got <= 0) {
      return -1;
    }
    std::memcpy(buffer, f.bytes.data() + f.position, static_cast<size_t>(got));
    f.position += static_cast<int32_t>(got);
    return 0;
  }
  static int16_t Write(int32_t, int32_t count, const void* data) {
    MemoryFile& f = Current();
    if (f.failWrite) {
      return -1;
    }
    ++f.writes;
    if (f.bytes.size() < static_cast<size_t>(f.position) + count) {
      f.bytes.resize(static_cast<size_t>(f.position) + count);
    }
    std::memcpy(f.bytes.data() + f.position, data, static_cast<size_t>(count));
    f.position += count;
    return 0;
  }
};

/// Started memory globals with no layers installed and allocation failures
/// off; everything is shut down afterwards.
class MemoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallMachineLayer(nullptr);
    InstallObjectsLayer(nullptr);
    faultsim::ClearFailures();
    MemoryFile::Current() = MemoryFile{};
    lmMemStartup(&g, 0);
    g.debug_proc = RecordDebug;
    debugCodes().clear();
  }
  void TearDown() override {
    faultsim::ClearFailures();
    lmMemShutdown(&g);
    InstallMachineLayer(nullptr);
  }

  /// Installs the in-memory purge file and switches virtual memory on.
  void UseMemoryFile() {
    MachineLayer layer;
    layer.files.seek = MemoryFile::Seek;
    layer.files.read = MemoryFile::Read;
    layer.files.write = MemoryFile::Write;
    InstallMachineLayer(&layer);
    ASSERT_EQ(InitVirtualMemory(&g, nullptr, 7), 0);
  }

  /// Runs body in a protected section; the failure code it raised, if any.
  template <typename Body>
  std::optional<EngineFailure> Failure(Body&& body) {
    std::optional<EngineFailure> failure;
    Protected(&g, body, [&](const EngineFailure& f) { failure = f; });
    return failure;
  }

  /// The purge-file free list as {begin, end} values.
  std::vector<int32_t> FreeList() {
    std::vector<int32_t> values(static_cast<size_t>(GetMemorySize(g.purge_free_list)) / 4);
    MemoryLock lock(g.purge_free_list);
    std::memcpy(values.data(), lock.As<char>(), values.size() * 4);
    return values;
  }

  memory_ref Filled(int32_t count, uint8_t seed, int16_t extend = 0) {
    memory_ref ref = lmAllocateNewRef(&g, 1, count, extend, 0);
    MemoryLock lock(ref);
    for (int32_t i = 0; i < count; ++i) {
      lock.As<uint8_t>()[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return ref;
  }

  static void RecordDebug(int16_t code, int32_t) { debugCodes().push_back(code); }
  static std::vector<int16_t>& debugCodes() {
    static std::vector<int16_t> codes;
    return codes;
  }

  lmm_globals g{};
};

}  // namespace npoveq::richtext::testing
