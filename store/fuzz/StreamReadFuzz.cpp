// Fuzz target: reads a store stream of outside bytes through every typed
// read, record prefetch, lists and strings, driven by the input itself. Any
// damage must end in a store failure, never a crash or an over-read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BytesFile.h"
#include "store/ArxFailure.h"
#include "store/ArxFileObject.h"
#include "store/ArxMemory.h"
#include "store/ArxStoredObject.h"
#include "store/CArxFileStream.h"

namespace {

using namespace npoveq::store;

using fuzzing::BytesFile;

class Record : public ArxStoredObject {
 public:
  Record(int32_t mark, int32_t length) : mark_(mark), length_(length) {}
  int32_t GetObjectMark() const override { return mark_; }
  int32_t GetObjectFileLength(const CArxFormat*) const override { return length_; }
  bool IsObjectBusy() const override { return false; }
  void SetObjectBusy(bool) override {}
  void MarkObjectChanged() override {}
  ArxStoreSpace* GetObjectSpace() const override { return nullptr; }

 private:
  int32_t mark_;
  int32_t length_;
};

void ReadAll(CArxFileStream& stream) {
  // The first bytes choose the record to prefetch, then each opcode byte
  // picks the next read.
  int32_t mark = stream.ReadShort();
  int32_t length = stream.ReadShort();
  Record record(mark, length);
  stream.BeginObjectRead(record);
  for (int step = 0; step < 4096; ++step) {
    switch (static_cast<uint8_t>(stream.ReadChar()) % 12) {
      case 0:
        stream.ReadLong();
        break;
      case 1:
        stream.ReadShort();
        break;
      case 2:
        stream.ReadDouble();
        break;
      case 3:
        stream.ReadFloat();
        break;
      case 4: {
        char text[16];
        stream.ReadString(text, sizeof text);
        break;
      }
      case 5:
        stream.BeginList();
        break;
      case 6:
        stream.EndList();
        break;
      case 7:
        stream.NextListElement();
        break;
      case 8: {
        uint8_t flags[3];
        stream.ReadFlagBytes(flags, 3);
        break;
      }
      case 9: {
        int32_t size = stream.ReadLong();
        uint8_t* block = stream.ReadBlock(stream.ReadLong(), &size);
        ArxFree(block);
        break;
      }
      case 10:
        stream.SetMark(stream.ReadLong());
        break;
      default:
        stream.PeekLong();
        stream.ReadLong();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesFile file(data, size);
  CArxFileStream stream;
  stream.SetFile(&file);
  stream.Open(0);
  (void)ArxCatch([&] { ReadAll(stream); });
  return 0;
}
