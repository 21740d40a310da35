// Tests of data buffers: writes, reads and Extend in memory and in files,
// the name tree, temporary files, local files copied in, and packing and
// unpacking in place. Buffers live in browser memory, so each case runs with
// a started plug-in in a fresh process.
#include "shell/DataBuffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "model/PackCodec.h"
#include "npapi/Browser.h"
#include "npapi/testing/FreshProcess.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;
using Bytes = std::vector<unsigned char>;

// A started plug-in whose temporary files land in a directory of the test.
struct BufferWorld {
  // The root is named by the process id and its temp directory is set in the layer's path config,
  // so TempFiles sees only the files made by buffers in this case.
  BufferWorld() {
    root = fs::temp_directory_path() / ("buffers-" + std::to_string(::getpid()));
    // A process of the same id that died before its clean-up leaves files.
    fs::remove_all(root);
    fs::create_directories(root / "temp");
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = (root / "temp").string();
    win32::SetPathConfig(config);
  }
  ~BufferWorld() { fs::remove_all(root); }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "temp"))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // This writes the bytes to a file under the root and returns its path, for the local-file copy
  // cases.
  std::string Local(const char* name, const Bytes& bytes) const {
    std::string path = (root / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  fs::path root;
  testing::StartedPlugin plugin;
};

// The buffer is read whole from offset 0, and the expectation checks that every byte came back.
Bytes Contents(DataBuffer& buffer) {
  Bytes bytes(static_cast<std::size_t>(buffer.Size()));
  EXPECT_EQ(buffer.Read(bytes.data(), buffer.Size(), 0), buffer.Size());
  return bytes;
}

// The 16-character phrase repeats, shifted by 0, 1 or 2 every 997 bytes, so the data packs well
// but has no single period: i = 997 gives 'i' + 1 = 'j'.
Bytes Sample(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>("question answer "[i % 16] + (i / 997) % 3);
  return bytes;
}

TEST(DataBufferTest, WritesBeyondTheEndZeroFillAndExtendMarksTheLastByte) {
  RunInFreshProcess([] {
    BufferWorld world;
    for (int kind : {DataBuffer::kMemoryKind, DataBuffer::kFileKind}) {
      SCOPED_TRACE(kind);
      std::unique_ptr<DataBuffer> buffer(new DataBuffer("b", kind));
      ASSERT_EQ(buffer->Kind(), kind);
      // A write at offset 100 into an empty buffer makes it 110 bytes long, with the first 100
      // bytes zero.
      EXPECT_EQ(buffer->Write("0123456789", 10, 100), 10);
      EXPECT_EQ(buffer->Size(), 110);
      Bytes bytes = Contents(*buffer);
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 100), Bytes(100, 0));
      EXPECT_EQ(bytes[100], '0');
      // Extend below the current size changes nothing and returns the size, 110; growing returns
      // 1, zero-fills bytes 110 to 4094 (3985 bytes) and sets the last byte to 0xFF.
      EXPECT_EQ(buffer->Extend(50), 110) << "already large enough";
      EXPECT_EQ(buffer->Extend(4096), 1);
      EXPECT_EQ(buffer->Size(), 4096);
      bytes = Contents(*buffer);
      EXPECT_EQ(bytes[4095], 0xFF);
      EXPECT_EQ(Bytes(bytes.begin() + 110, bytes.begin() + 4095), Bytes(3985, 0));
      unsigned char beyond[4];
      if (kind == DataBuffer::kMemoryKind) {
        // A memory read from 4094 that runs past the 4096 bytes fails with -1; this is checked
        // only for the memory kind.
        EXPECT_EQ(buffer->Read(beyond, 4, 4094), -1);
      }
      // A negative offset or a negative length is refused with -1.
      EXPECT_EQ(buffer->Write("x", 1, -1), -1);
      EXPECT_EQ(buffer->Write("x", -1, 0), -1);
    }
    // A buffer made with only a name has no kind and takes no writes, and an unknown kind such as
    // 7 is refused.
    std::unique_ptr<DataBuffer> none(new DataBuffer("none"));
    EXPECT_EQ(none->Write("x", 1, 0), -1) << "kind 0 takes nothing";
    EXPECT_FALSE(none->SetKind(7)) << "no such kind";
    EXPECT_EQ(none->Kind(), DataBuffer::kNoKind);
    // A buffer keeps the kind it was given first.
    std::unique_ptr<DataBuffer> held(new DataBuffer("held", DataBuffer::kMemoryKind));
    ASSERT_EQ(held->Write("kept", 4, 0), 4);
    EXPECT_FALSE(held->SetKind(DataBuffer::kFileKind));
    EXPECT_EQ(held->Kind(), DataBuffer::kMemoryKind);
    // The refused change to the file kind made no temporary file.
    EXPECT_EQ(held->FilePath(), nullptr);
    EXPECT_EQ(Contents(*held), (Bytes{'k', 'e', 'p', 't'}));
  });
}

TEST(DataBufferTest, MemoryGrowsGeometricallyUnderStreamedBlocks) {
  RunInFreshProcess([] {
    BufferWorld world;
    std::unique_ptr<DataBuffer> buffer(new DataBuffer("b", DataBuffer::kMemoryKind));
    Bytes block = Sample(8192);
    // Allocations are counted from here, so the buffer's construction is not included.
    std::size_t before = world.plugin.browser.Allocations();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(buffer->Write(block.data(), 8192, i * 8192), 8192);
    EXPECT_EQ(buffer->Size(), 128 * 8192);
    // At most 16 allocations over 128 writes shows the block grows by multiples rather than by one
    // block per write.
    EXPECT_LE(world.plugin.browser.Allocations() - before, 16u) << "one block per write would copy 128 times";
    EXPECT_GE(buffer->Capacity(), buffer->Size());
  });
}

TEST(DataBufferTest, NoMemoryLeavesTheContentsAsTheyWere) {
  RunInFreshProcess([] {
    BufferWorld world;
    std::unique_ptr<DataBuffer> buffer(new DataBuffer("b", DataBuffer::kMemoryKind));
    Bytes plain = Sample(30000);
    ASSERT_EQ(buffer->Write(plain.data(), 30000, 0), 30000);
    ASSERT_TRUE(buffer->Compress());
    Bytes packed = Contents(*buffer);
    // Arguments 0 and true make this allocation and every later one fail.
    world.plugin.browser.FailAllocationsAfter(0, true);
    EXPECT_FALSE(buffer->Decompress()) << "no room for the unpacked bytes";
    EXPECT_EQ(buffer->Compression(), DataBuffer::kPackedRdc1);
    EXPECT_EQ(Contents(*buffer), packed);
    // Appending at the end needs the block to grow, so the write fails and the packed bytes stay
    // as they were.
    EXPECT_EQ(buffer->Write(plain.data(), 30000, buffer->Size()), -1) << "the block cannot grow";
    EXPECT_EQ(Contents(*buffer), packed);
    world.plugin.browser.StopFailingAllocations();
    ASSERT_TRUE(buffer->Decompress());
    EXPECT_EQ(Contents(*buffer), plain);
  });
}

// Every browser allocation of a buffer's life failed in turn, once alone and
// once with all later ones: each step either fails cleanly or does its work,
// the bytes held are always whole, and nothing is left behind.
TEST(DataBufferTest, EveryAllocationFailureIsCleanAndLeavesNoBlock) {
  RunInFreshProcess([] {
    BufferWorld world;
    npapi::Browser& browser = world.plugin.browser;
    Bytes plain = Sample(20000);
    for (bool failAll : {false, true}) {
      // For each k, the k-th allocation fails, alone or together with all later ones.
      for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE(::testing::Message() << "fail after " << k << (failAll ? ", all later" : ", one"));
        // The blocks counted before the run must be the same number after the buffer is gone.
        std::size_t outstanding = browser.OutstandingBlocks();
        std::size_t failedBefore = browser.FailedAllocations();
        browser.FailAllocationsAfter(k, failAll);
        {
          std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", DataBuffer::kMemoryKind));
          if (buffer) {
            Bytes held;
            // Streamed blocks: the browser ends a stream at its first failed write.
            for (int i = 0; i < 4; ++i) {
              // Writing stops at the first short write, as the browser does, and held collects
              // only the accepted blocks.
              if (buffer->Write(plain.data() + i * 5000, 5000, i * 5000) != 5000) break;
              held.insert(held.end(), plain.begin() + i * 5000, plain.begin() + (i + 1) * 5000);
            }
            ASSERT_EQ(Contents(*buffer), held);
            // A failed pack must leave the held bytes; after a successful one the bytes differ, so
            // they are not compared.
            bool packed = buffer->Compress();
            if (!packed) {
              EXPECT_EQ(Contents(*buffer), held);
            }
            // Decompress on plain data returns true, so the failing branch is only reached after a
            // successful Compress.
            if (buffer->Decompress()) {
              EXPECT_EQ(Contents(*buffer), held);
            } else {
              EXPECT_EQ(buffer->Compression(), DataBuffer::kPackedRdc1);
            }
          }
        }
        browser.StopFailingAllocations();
        EXPECT_EQ(browser.OutstandingBlocks(), outstanding) << "a block was left behind";
        // The loop ends when no allocation failed in a run, that is, when k was past the last
        // allocation the run made.
        if (browser.FailedAllocations() == failedBefore) break;  // the run ended before failure k + 1
      }
    }
  });
}

// When an equal name is inserted, the buffer already in the tree is kept with its bytes, and the
// new one is deleted.
TEST(DataBufferTest, NameTreeKeepsTheFirstOfTwoEqualNames) {
  RunInFreshProcess([] {
    BufferWorld world;
    DataBufferSet set;
    auto* first = new DataBuffer("test_data", DataBuffer::kMemoryKind);
    first->Write("first", 5, 0);
    set.Root()->Insert(first);
    set.Root()->Insert(new DataBuffer("image/gif", DataBuffer::kMemoryKind));
    set.Root()->Insert(new DataBuffer("iwk_data", DataBuffer::kMemoryKind));
    set.Root()->Insert(new DataBuffer("test_data", DataBuffer::kMemoryKind));
    EXPECT_EQ(set.Root()->Find("test_data"), first);
    EXPECT_EQ(first->Size(), 5);
    EXPECT_NE(set.Root()->Find("iwk_data"), nullptr);
    // Names are compared case-sensitively.
    EXPECT_EQ(set.Root()->Find("Test_data"), nullptr);
    // This pins the tree's shape, with iwk_data placed under image/gif.
    EXPECT_EQ(set.Root()->Find("iwk_data")->Parent(), set.Root()->Find("image/gif"));
    // The second of two equal names goes at once, with its temporary file.
    set.Root()->Insert(new DataBuffer("response", DataBuffer::kFileKind));
    ASSERT_EQ(world.TempFiles().size(), 1u);
    set.Root()->Insert(new DataBuffer("response", DataBuffer::kFileKind));
    EXPECT_EQ(world.TempFiles().size(), 1u);
  });
}

// Each file-kind buffer makes its own temporary file when it is constructed and removes it when
// destroyed.
TEST(DataBufferTest, TemporaryFilesAreMadeExclusivelyInTheLayersTempDirectoryAndRemoved) {
  RunInFreshProcess([] {
    BufferWorld world;
    {
      std::unique_ptr<DataBuffer> one(new DataBuffer("one", DataBuffer::kFileKind));
      std::unique_ptr<DataBuffer> two(new DataBuffer("two", DataBuffer::kFileKind));
      ASSERT_NE(one->FilePath(), nullptr);
      ASSERT_NE(two->FilePath(), nullptr);
      EXPECT_NE(std::string(one->FilePath()), std::string(two->FilePath()));
      auto files = world.TempFiles();
      ASSERT_EQ(files.size(), 2u);
      // rfind with position 0 tests whether the name starts with the prefix.
      for (const auto& name : files) EXPECT_EQ(name.rfind("oveqtemp.t", 0), 0u) << name;
      EXPECT_EQ(fs::path(one->FilePath()).parent_path(), world.root / "temp");
    }
    EXPECT_TRUE(world.TempFiles().empty()) << "buffers remove their files";
  });
}

TEST(DataBufferTest, LocalFilesAreCopiedWithTheirCompressionState) {
  RunInFreshProcess([] {
    BufferWorld world;
    struct Case {
      Bytes head;
      int state;
    };
    // Each head is written as a local file; the first bytes decide the state, and an unknown tag
    // such as RDC2 counts as plain.
    const Case cases[] = {
        {{0x50, 0x4B, 3, 4, 0}, DataBuffer::kZipArchive},
        {{0x1F, 0x8B, 8, 0, 0}, DataBuffer::kPackedGzip},
        // Handed over whole, a packed test is known as a streamed one is.
        {{'G', 'Z', 'I', 'P', 0}, DataBuffer::kPackedGzip},
        {{'R', 'D', 'C', '1', 0}, DataBuffer::kPackedRdc1},
        {{'R', 'D', 'C', '2', 0}, DataBuffer::kPlain},
        {{'a', 'b', 'c', 'd', 'e'}, DataBuffer::kPlain},
    };
    for (const Case& c : cases) {
      std::string local = world.Local("local.tst", c.head);
      std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", local.c_str()));
      EXPECT_EQ(buffer->Kind(), DataBuffer::kFileKind);
      EXPECT_EQ(buffer->Compression(), c.state);
      EXPECT_EQ(Contents(*buffer), c.head);
    }
    std::size_t boxes = win32::testing::MessageBoxCalls().size();
    // A missing local file leaves a buffer with no kind and size 0, shows one message box and
    // leaves no temporary file.
    std::unique_ptr<DataBuffer> missing(new DataBuffer("test_data", (world.root / "missing.tst").c_str()));
    EXPECT_EQ(missing->Kind(), DataBuffer::kNoKind);
    EXPECT_EQ(missing->Size(), 0);
    auto calls = win32::testing::MessageBoxCalls();
    ASSERT_EQ(calls.size(), boxes + 1);
    EXPECT_EQ(win32::ToUtf8(calls.back().text),
              "Unable to create temporary file. Please restart your computer and relaunch the plugin.");
    EXPECT_TRUE(world.TempFiles().empty()) << "a failed copy leaves no temporary file";
  });
}

TEST(DataBufferTest, PacksAndUnpacksInPlace) {
  RunInFreshProcess([] {
    BufferWorld world;
    Bytes plain = Sample(50000);
    for (int kind : {DataBuffer::kFileKind, DataBuffer::kMemoryKind}) {
      SCOPED_TRACE(kind);
      std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", kind));
      ASSERT_EQ(buffer->Write(plain.data(), 50000, 0), 50000);
      ASSERT_TRUE(buffer->Compress());
      // A file buffer packs to gzip and a memory buffer packs to RDC1.
      int packedState = kind == DataBuffer::kFileKind ? DataBuffer::kPackedGzip : DataBuffer::kPackedRdc1;
      EXPECT_EQ(buffer->Compression(), packedState);
      EXPECT_LT(buffer->Size(), 50000);
      Bytes packed = Contents(*buffer);
      // The detector finds the same state from the packed bytes alone.
      EXPECT_EQ(model::DetectPackedKind(packed.data(), packed.size()), packedState);
      {
        std::unique_ptr<DataBuffer> packedCopy(new DataBuffer(*buffer));
        EXPECT_EQ(packedCopy->Compression(), packedState) << "a copy keeps the packed state";
        EXPECT_EQ(Contents(*packedCopy), packed);
      }
      // Compress on an already packed buffer returns true without packing again.
      EXPECT_TRUE(buffer->Compress()) << "already packed";
      ASSERT_TRUE(buffer->Decompress());
      EXPECT_EQ(buffer->Compression(), DataBuffer::kPlain);
      EXPECT_EQ(Contents(*buffer), plain);
      EXPECT_TRUE(buffer->Decompress()) << "already plain";
      std::unique_ptr<DataBuffer> copy(new DataBuffer(*buffer));
      EXPECT_EQ(copy->Kind(), kind);
      EXPECT_EQ(Contents(*copy), plain);
    }
    // Every buffer is destroyed inside the loop, so no temporary file may remain.
    EXPECT_EQ(world.TempFiles().size(), 0u);
  });
}

TEST(DataBufferTest, AFailedUnpackKeepsThePackedData) {
  RunInFreshProcess([] {
    BufferWorld world;
    Bytes plain = Sample(20000);
    // A packed RDC1 buffer with one byte of a block damaged, and forms that
    // cannot be unpacked here.
    Bytes packed(model::RdcSizeBound(20000));
    std::uint32_t length = 0;
    model::RdcCompressBuffer(plain.data(), packed.data(), 20000, &length);
    packed.resize(length);
    Bytes damaged = packed;
    damaged[9] ^= 0x40;  // block length beyond the data
    Bytes zip = {'P', 'K', 3, 4, 1, 2, 3, 4};
    struct Case {
      int kind;
      Bytes bytes;
      int state;
    };
    const Case cases[] = {
        {DataBuffer::kMemoryKind, damaged, DataBuffer::kPackedRdc1},
        {DataBuffer::kMemoryKind, Bytes(packed.begin(), packed.begin() + 100), DataBuffer::kPackedRdc1},
        {DataBuffer::kFileKind, damaged, DataBuffer::kPackedRdc1},
        {DataBuffer::kMemoryKind, zip, DataBuffer::kZipArchive},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "kind " << c.kind << " state " << c.state << " size " << c.bytes.size());
      std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", c.kind));
      ASSERT_EQ(buffer->Write(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), 0),
                static_cast<std::int32_t>(c.bytes.size()));
      // The state is set by hand, as a caller would set it from detection.
      buffer->SetCompression(c.state);
      // A failed unpack keeps both the state and the bytes as they were.
      EXPECT_FALSE(buffer->Decompress());
      EXPECT_EQ(buffer->Compression(), c.state);
      EXPECT_EQ(Contents(*buffer), c.bytes);
    }
    // A file that only begins like a zip archive is no archive: it is taken
    // as it is, like any other file that is not packed.
    std::unique_ptr<DataBuffer> buffer(new DataBuffer("test_data", DataBuffer::kFileKind));
    ASSERT_EQ(buffer->Write(zip.data(), static_cast<std::int32_t>(zip.size()), 0),
              static_cast<std::int32_t>(zip.size()));
    buffer->SetCompression(DataBuffer::kZipArchive);
    // Unlike the memory case above, a file buffer in the zip state unpacks successfully, becomes
    // plain and keeps its bytes.
    EXPECT_TRUE(buffer->Decompress());
    EXPECT_EQ(buffer->Compression(), DataBuffer::kPlain);
    EXPECT_EQ(Contents(*buffer), zip);
    buffer.reset();
    EXPECT_EQ(world.TempFiles().size(), 0u);
  });
}

}  // namespace
}  // namespace npoveq::shell
