// Small stand-ins for tests of the store and its users: an in-memory file object that can
// fail or fall short on request, a stored object, and a database that hands
// out extents at the end of its file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "store/ArxFileObject.h"
#include "store/ArxStoredObject.h"
#include "store/CArxFileStream.h"

namespace npoveq::store::testing {

class MemoryFile : public ArxFileObject {
 public:
  std::vector<uint8_t> bytes;
  int reads = 0;
  int writes = 0;
  int failReadAt = -1;   // fail the read with this number (from 0) with -1
  int failWriteAt = -1;  // fail the write with this number with -1
  bool shortReads = false;  // answer one byte fewer than asked
  std::vector<std::pair<int32_t, int32_t>> writeLog;  // offset, count

  int32_t WriteAt(int32_t offset, const void* data, int32_t count) override {
    if (writes++ == failWriteAt) return -1;
    writeLog.emplace_back(offset, count);
    if (bytes.size() < static_cast<size_t>(offset) + static_cast<size_t>(count)) {
      bytes.resize(static_cast<size_t>(offset) + static_cast<size_t>(count));
    }
    if (count > 0) std::memcpy(bytes.data() + offset, data, static_cast<size_t>(count));
    return count;
  }
  int32_t ReadAt(int32_t offset, void* data, int32_t count) override {
    if (reads++ == failReadAt) return -1;
    if (offset < 0 || static_cast<size_t>(offset) > bytes.size()) return -1;
    int32_t available = static_cast<int32_t>(bytes.size()) - offset;
    int32_t n = std::min(count, available);
    if (shortReads && n > 0) --n;
    if (n > 0) std::memcpy(data, bytes.data() + offset, static_cast<size_t>(n));
    return n;
  }
  int32_t GetSize() override { return static_cast<int32_t>(bytes.size()); }
  bool Extend(int32_t size) override {
    if (static_cast<size_t>(size) > bytes.size()) bytes.resize(static_cast<size_t>(size));
    return true;
  }
};

/// A stream opened for writing over a memory file.
struct OpenStream {
  MemoryFile file;
  CArxFileStream stream;
  explicit OpenStream(std::vector<uint8_t> initial = {}) {
    file.bytes = std::move(initial);
    stream.SetFile(&file);
    stream.Open(2);
  }
};

class FakeDatabase : public ArxStoreSpace {
 public:
  OpenStream io;
  int32_t end = 256;
  std::vector<std::pair<int32_t, int32_t>> freed;
  int32_t firstFree = 0;  // 0: the file end

  FakeDatabase() { io.stream.SetLength(end, true); }
  CArxStream* GetMainStream() override { return &io.stream; }
  int32_t AllocateExtent(int32_t size) override {
    int32_t mark = (end + 7) & ~7;
    end = mark + ((size + 7) & ~7);
    io.stream.SetLength(end, true);
    return mark;
  }
  void FreeExtent(int32_t mark, int32_t size) override { freed.emplace_back(mark, size); }
  int32_t GetFirstFreeMark() override { return firstFree ? firstFree : end; }
};

class FakeObject : public ArxStoredObject {
 public:
  int32_t mark = 0;
  int32_t recordLength = 0;
  bool busy = false;
  int changes = 0;
  ArxStoreSpace* space = nullptr;

  int32_t GetObjectMark() const override { return mark; }
  int32_t GetObjectFileLength(const CArxFormat*) const override { return recordLength; }
  bool IsObjectBusy() const override { return busy; }
  void SetObjectBusy(bool value) override { busy = value; }
  void MarkObjectChanged() override { ++changes; }
  ArxStoreSpace* GetObjectSpace() const override { return space; }
};

}  // namespace npoveq::store::testing
