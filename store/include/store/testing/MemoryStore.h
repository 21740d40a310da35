// Small stand-ins for tests of the store and its users: an in-memory file object that can
// fail or fall short on request, a stored object, and a database that hands
// out extents at the end of its file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxFileObject.h"
#include "store/ArxStoredObject.h"
#include "store/CArxFileStream.h"
#include "store/CArxFormat.h"
#include "store/CArxPersist.h"

namespace npoveq::store::testing {

class MemoryFile : public ArxFileObject {
 public:
  std::vector<uint8_t> bytes;
  int reads = 0;
  int writes = 0;
  int failReadAt = -1;                                // fail the read with this number (from 0) with -1
  int failWriteAt = -1;                               // fail the write with this number with -1
  bool shortReads = false;                            // answer one byte fewer than asked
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

/// A database that hands out extents at the end of its file, ids from 1, and
/// keeps dirty requests in a log with the queue's plain state rules.
class FakeDatabase : public ArxStoreSpace {
 public:
  OpenStream io;
  int32_t end = 256;
  std::vector<std::pair<int32_t, int32_t>> freed;
  std::vector<std::pair<int32_t, int32_t>> deferred;
  int32_t firstFree = 0;  // 0: the file end
  CArxFormat format{kArxDefaultFileType, kArxVersion1024, 1, 1, 1, 1, 16, 6};
  int32_t nextID = 1;
  std::vector<int16_t> dirtyRequests;
  std::vector<CArxPersist*> added;
  int forgotten = 0;
  int flushes = 0;
  int32_t spaceBefore = 0;  // what FindSpaceBefore answers (0: none)
  int failAllocateAt = -1;  // fail this AllocateExtent call (from 0) with 12
  int allocations = 0;
  int failFreeAt = -1;  // fail this FreeExtent call (from 0) with -1
  int frees = 0;

  FakeDatabase() {
    io.stream.SetLength(end, true);
    io.stream.SetReadFormat(&format);
    io.stream.SetWriteFormat(&format);
    io.stream.SetStoreSpace(this);
  }
  CArxStream* GetMainStream() override { return &io.stream; }
  int32_t AllocateExtent(int32_t size) override {
    if (allocations++ == failAllocateAt) ArxFail(kArxOutOfMemory);
    int32_t mark = (end + 7) & ~7;
    end = mark + ((size + 7) & ~7);
    io.stream.SetLength(end, true);
    return mark;
  }
  void FreeExtent(int32_t mark, int32_t size) override {
    if (frees++ == failFreeAt) ArxFail(kArxFileFailed);
    freed.emplace_back(mark, size);
  }
  int32_t GetFirstFreeMark() override { return firstFree ? firstFree : end; }
  const CArxFormat* GetCurrentFormat() override { return &format; }
  int32_t AllocateIDs(int32_t count) override {
    int32_t id = nextID;
    nextID += count;
    return id;
  }
  void AddObject(CArxPersist& object) override { added.push_back(&object); }
  void SetObjectDirty(CArxPersist& object, int16_t request) override {
    dirtyRequests.push_back(request);
    // An added object stays added until written; removal wins over all.
    int16_t state = object.GetDirtyState();
    if (request == kArxClean || request == kArxRemoved || state != kArxAdded) object.SetDirtyState(request);
  }
  void DirtyObjectForgotten() override { ++forgotten; }
  int32_t FindSpaceBefore(int32_t size, int32_t mark) override {
    return spaceBefore != 0 && spaceBefore < mark ? spaceBefore : 0;
  }
  void DeferFree(int32_t mark, int32_t size) override { deferred.emplace_back(mark, size); }
  void FlushStreams() override {
    ++flushes;
    io.stream.Flush();
  }
  CArxIndex* GetFreeList() override { return freeList; }
  void ReplaceRoot(int32_t treeID, CArxIndex* root) override {
    if (treeID == 5) freeList = root;
    rootChanges.emplace_back(treeID, root);
  }
  int32_t GetLength() override { return end; }
  void SetLength(int32_t length) override {
    end = length;
    io.stream.SetLength(length, true);
  }
  int16_t GetNoReuseCount() override { return noReuse; }

  CArxIndex* freeList = nullptr;
  std::vector<std::pair<int32_t, CArxIndex*>> rootChanges;
  int16_t noReuse = 0;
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
