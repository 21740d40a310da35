// Tests of a store stream over an instance's data buffer.
#include "shell/DataBufferFileObject.h"

#include <gtest/gtest.h>

#include <memory>

// Buffers live in browser memory: the test runs with a started plug-in in a
// fresh process, once those test helpers are part of the tree.
#if __has_include("StartedPlugin.h") && __has_include("npapi/testing/FreshProcess.h")
#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#define SHELL_TEST_HAS_STARTED_PLUGIN 1
#endif
#include "shell/DataBuffer.h"
#include "store/ArxFailure.h"
#include "store/CArxFileStream.h"

namespace npoveq::shell {
namespace {

#ifdef SHELL_TEST_HAS_STARTED_PLUGIN
using npapi::testing::RunInFreshProcess;

TEST(DataBufferFileObjectTest, StoreStreamRoundTripsThroughTheBuffer) {
  RunInFreshProcess([] {
    testing::StartedPlugin plugin;
    for (int kind : {DataBuffer::kMemoryKind, DataBuffer::kFileKind}) {
      SCOPED_TRACE(kind);
      std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", kind));
      ASSERT_EQ(buffer->Kind(), kind);
      DataBufferFileObject file(*buffer);
      store::CArxFileStream stream;
      stream.SetFile(&file);
      stream.Open(2);
      EXPECT_EQ(stream.GetLength(), 0);
      stream.SetLength(256, true);
      EXPECT_GE(buffer->Size(), 256);
      stream.SetMark(256);
      stream.WriteLong(0x4F56000B);
      stream.WriteString("question", 32);
      stream.Flush();
      stream.SetLength(buffer->Size());
      stream.SetMark(256);
      EXPECT_EQ(stream.ReadLong(), 0x4F56000B);
      char text[32];
      stream.ReadString(text, sizeof text);
      EXPECT_STREQ(text, "question");
      // Reading past the buffer is the store's read failure.
      EXPECT_EQ(store::ArxCatch([&] { stream.ReadLong(); }), store::kArxFileFailed);
    }
  });
}
#endif

}  // namespace
}  // namespace npoveq::shell
