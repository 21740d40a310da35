// Fuzz target: opens outside bytes as a store file and reads the header, the
// class-list root and the subclass nodes and blobs it leads to, under the
// format the header names; then reads the bytes as select records. Any damage must end in a store failure,
// never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ArxStoreHeader.h"
#include "BytesFile.h"
#include "CArxClass.h"
#include "CArxSubclass.h"
#include "store/ArxFailure.h"
#include "store/ArxFileObject.h"
#include "store/CArxBlob.h"
#include "store/CArxEnvironment.h"
#include "store/CArxFileStream.h"
#include "store/CArxIndex.h"

namespace {

using namespace npoveq::store;

using fuzzing::BytesFile;

// The database as loaded nodes see it: reads only.
class ReadOnlySpace : public ArxStoreSpace {
 public:
  explicit ReadOnlySpace(CArxStream& stream) : stream_(stream) {}
  CArxStream* GetMainStream() override { return &stream_; }
  int32_t AllocateExtent(int32_t) override { ArxFail(kArxFileFailed, kArxWriteFailedMessage); }
  void FreeExtent(int32_t, int32_t) override {}
  int32_t GetFirstFreeMark() override { return stream_.GetLength(); }
  const CArxFormat* GetCurrentFormat() override { return stream_.GetReadFormat(); }
  int32_t AllocateIDs(int32_t) override { return 0; }
  void AddObject(CArxPersist&) override {}
  void SetObjectDirty(CArxPersist&, int16_t) override {}
  void DirtyObjectForgotten() override {}
  int32_t FindSpaceBefore(int32_t, int32_t) override { return 0; }
  void DeferFree(int32_t, int32_t) override {}
  void FlushStreams() override {}
  CArxIndex* GetFreeList() override { return nullptr; }
  void ReplaceRoot(int32_t, CArxIndex*) override {}
  int32_t GetLength() override { return stream_.GetLength(); }
  void SetLength(int32_t) override { ArxFail(kArxFileFailed, kArxWriteFailedMessage); }
  int16_t GetNoReuseCount() override { return 0; }

 private:
  CArxStream& stream_;
};

template <class T>
std::unique_ptr<T> ReadAt(CArxStream& stream, int32_t mark) {
  auto object = std::make_unique<T>();
  object->SetFileMark(mark);
  object->ReadObject(stream, kArxTagObject);
  return object;
}

void ReadStore(CArxFileStream& stream, CArxEnvironment& environment) {
  ArxStoreHeader header = ArxOpenStoreHeader(stream, false, environment);
  if (header.freeListRoot != 0) {
    // The free list: inodes are walked down to their leaves.
    (void)ArxCatch([&] {
      ArxTreeScope tree(kArxFreeListClass);
      CArxIndex* root =
          CArxIndex::LoadNode(stream, kArxFreeListClass, header.freeListRoot, /*parent=*/nullptr, 0);
      std::unique_ptr<CArxIndex, void (*)(CArxIndex*)> held(root,
                                                            [](CArxIndex* node) { node->RemoveReference(); });
      for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      }
    });
  }
  if (header.classListRoot == 0) return;
  auto node = ReadAt<CArxClass>(stream, header.classListRoot);
  for (int16_t i = 0; i < node->GetCount(); ++i) {
    const CArxClassEntry& entry = node->GetClassEntry(i);
    if (entry.subclassRoot != 0) {
      (void)ArxCatch([&] { ReadAt<CArxSubclass>(stream, entry.subclassRoot); });
    }
    // ID-index roots as trees whose objects load on demand; other index
    // roots as blobs: any record must be safe to read as any class.
    for (int d = 0; d < entry.indexCount; ++d) {
      int32_t mark = entry.indexes[d].rootMark;
      if (mark == 0) continue;
      if (entry.indexes[d].keyID == 7) {
        (void)ArxCatch([&] {
          ArxTreeScope tree(kArxIDIndexClass);
          ArxCurrentTree().objectClass = 1;
          CArxIndex* root = CArxIndex::LoadNode(stream, kArxIDIndexClass, mark, /*parent=*/nullptr, 0);
          std::unique_ptr<CArxIndex, void (*)(CArxIndex*)> held(root,
                                                                [](CArxIndex* n) { n->RemoveReference(); });
          for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
            for (int16_t e = 0; e < leaf->GetCount(); ++e) leaf->GetEntry(e);
          }
        });
        continue;
      }
      (void)ArxCatch([&] {
        auto blob = ReadAt<CArxBlob>(stream, mark);
        blob->GetHandle().GetData();
      });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CArxEnvironment environment;
  BytesFile file(data, size);
  CArxFileStream stream;
  stream.SetFile(&file);
  stream.Open(0);
  ReadOnlySpace space(stream);
  stream.SetStoreSpace(&space);
  (void)ArxCatch([&] { ReadStore(stream, environment); });
  // The same bytes as a run of select records.
  (void)ArxCatch([&] {
    stream.SetMark(0);
    for (int i = 0; i < 4 && stream.GetMark() < stream.GetLength(); ++i) stream.ReadSelect();
  });
  return 0;
}
