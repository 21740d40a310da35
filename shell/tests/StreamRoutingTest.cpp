// Tests of stream routing: blocks into the named buffer with the packed kind
// of the first block, a second stream for a finished document, and ends
// that do or do not mark the document received.
#include "shell/StreamRouter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/DataBuffer.h"
#include "shell/PluginInstance.h"
#include "shell/PluginStream.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;

// One instance of a started plug-in, its temporary files in a test directory.
struct Routed {
  Routed() {
    root = fs::temp_directory_path() / ("routing-" + std::to_string(::getpid()));
    fs::remove_all(root);  // left by a dead process of the same id
    fs::create_directories(root / "temp");
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = (root / "temp").string();
    win32::SetPathConfig(config);
    const char* names[] = {"src"};
    const char* values[] = {"exam.tst"};
    EXPECT_EQ(plugin.funcs.newp(const_cast<char*>("application/x-tst-file"), &record, NP_EMBED, 1,
                                const_cast<char**>(names), const_cast<char**>(values), nullptr),
              NPERR_NO_ERROR);
  }
  ~Routed() {
    plugin.funcs.destroy(&record, nullptr);
    fs::remove_all(root);
  }
  PluginInstance* Instance() {
    return static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(record.pdata));
  }
  DataBuffer* Buffer(const char* name) { return Instance()->DataBuffers()->Find(name); }

  // A browser stream: open, blocks, end.
  struct Stream {
    Routed& routed;
    std::string url;
    const char* mime = "application/x-tst-file";
    NPStream record{};
    uint16 type = NP_NORMAL;
    NPError Open() {
      record.url = url.c_str();
      return routed.plugin.funcs.newstream(&routed.record, const_cast<char*>(mime), &record, 0, &type);
    }
    int32 Write(int32 offset, const std::string& bytes) {
      return routed.plugin.funcs.write(&routed.record, &record, offset, static_cast<int32>(bytes.size()),
                                       const_cast<char*>(bytes.data()));
    }
    NPError End(NPReason reason) {
      return routed.plugin.funcs.destroystream(&routed.record, &record, reason);
    }
  };

  fs::path root;
  testing::StartedPlugin plugin;
  NPP_t record{};
};

std::string Contents(DataBuffer& buffer) {
  std::string bytes(static_cast<std::size_t>(buffer.Size()), '\0');
  EXPECT_EQ(buffer.Read(bytes.data(), buffer.Size(), 0), buffer.Size());
  return bytes;
}

TEST(StreamRoutingTest, ATestArrivesInBlocksIntoTestData) {
  RunInFreshProcess([] {
    Routed routed;
    Routed::Stream stream{routed, "http://h/t/exam.TST"};
    ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
    std::string block(8192, 'q');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stream.Write(i * 8192, block), 8192);
    DataBuffer* data = routed.Buffer("test_data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(data->Size(), 3 * 8192);
    EXPECT_EQ(data->Compression(), DataBuffer::kPlain);
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived());
    EXPECT_EQ(stream.End(NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_TRUE(routed.Instance()->IsDocumentReceived());
  });
}

TEST(StreamRoutingTest, TheFirstBlockTellsThePackedKind) {
  struct Case {
    std::string first;
    int state;
  };
  const Case cases[] = {
      {"PK\x03\x04rest", DataBuffer::kZipArchive},
      {std::string("\x1F\x8B\x08\x00", 4), DataBuffer::kPackedGzip},
      {"GZIP....", DataBuffer::kPackedGzip},
      {"RDC1\x19\0\0\0", DataBuffer::kPackedRdc1},
      {"PK", DataBuffer::kPlain},
      {"plain text", DataBuffer::kPlain},
  };
  for (const Case& c : cases) {
    RunInFreshProcess([&] {
      Routed routed;
      Routed::Stream stream{routed, "http://h/t/exam.tst"};
      ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
      EXPECT_EQ(stream.Write(0, c.first), static_cast<int32>(c.first.size()));
      EXPECT_EQ(stream.Write(static_cast<int32>(c.first.size()), "PK\x03\x04"), 4)
          << "later blocks tell nothing";
      ASSERT_NE(routed.Buffer("test_data"), nullptr);
      EXPECT_EQ(routed.Buffer("test_data")->Compression(), c.state) << c.first;
    });
  }
}

// Only a stream's block at offset 0 tells the packed kind: a buffer that a
// later block makes records none.
TEST(StreamRoutingTest, ABufferMadeByALaterBlockRecordsNoPackedKind) {
  RunInFreshProcess([] {
    Routed routed;
    Routed::Stream stream{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(stream.Write(8, "PK\x03\x04rest"), 8);
    ASSERT_NE(routed.Buffer("test_data"), nullptr);
    EXPECT_EQ(routed.Buffer("test_data")->Compression(), DataBuffer::kPlain);
    EXPECT_EQ(routed.Buffer("test_data")->Size(), 16);
  });
}

// A block of negative length is nothing: no buffer is made for it.
TEST(StreamRoutingTest, ANegativeLengthWritesNothing) {
  RunInFreshProcess([] {
    Routed routed;
    const unsigned char bytes[4] = {'P', 'K', 3, 4};
    StreamRouter* router = routed.Instance()->StreamRouter();
    EXPECT_EQ(router->Write(0, -4, "application/x-tst-file", bytes, routed.Instance(), "http://h/t/exam.tst"),
              0);
    EXPECT_EQ(routed.Buffer("test_data"), nullptr);
    EXPECT_EQ(router->Write(0, 4, "x", bytes, nullptr, "http://h/t/exam.tst"), 0) << "no instance";
  });
}

// A stream takes 8192 bytes at a time; one without an instance to mark
// ends with a failure.
TEST(StreamRoutingTest, StreamsTakeEightKilobytesAndNeedTheirInstance) {
  RunInFreshProcess([] {
    Routed routed;
    Routed::Stream stream{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(routed.plugin.funcs.writeready(&routed.record, &stream.record), 8192);
    EXPECT_EQ(stream.End(NPRES_DONE), NPERR_NO_ERROR);
    NPStream record{};
    record.url = "http://h/t/exam.tst";
    auto* orphan = new PluginStream(nullptr, nullptr, const_cast<char*>("application/x-tst-file"), &record, 0,
                                    NP_NORMAL);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Destroy(NPRES_DONE), NPERR_GENERIC_ERROR);
    EXPECT_EQ(orphan->Destroy(NPRES_USER_BREAK), NPERR_NO_ERROR) << "a broken stream ends quietly";
    delete orphan;
  });
}

// Files delivered whole: a test and a document of the second kind go to
// their buffers and set the base URL, anything else goes under its MIME
// type; only a copy that succeeded marks the document received; a stream
// that was not asked to come as a file copies nothing.
TEST(StreamRoutingTest, FilesDeliveredWholeGoToTheirBuffers) {
  struct Case {
    const char* url;
    const char* mime;
    bool exists;
    uint16 type;
    const char* buffer;
    bool received;
    const char* base;
  };
  const Case cases[] = {
      {"http://h/a/exam.tst", "application/x-tst-file", true, NP_ASFILE, "test_data", true, "http://h/a/"},
      {"http://h/b/notes.iwk", "application/x-iwk-file", true, NP_ASFILE, "iwk_data", true, "http://h/b/"},
      {"http://h/c/next.gif", "image/gif", true, NP_ASFILE, "image/gif", true, nullptr},
      {"http://h/d/exam.tst", "application/x-tst-file", false, NP_ASFILE, "test_data", false, "http://h/d/"},
      {"http://h/e/exam.tst", "application/x-tst-file", true, NP_NORMAL, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    RunInFreshProcess([&] {
      Routed routed;
      std::string local = (routed.root / "delivered").string();
      if (c.exists) std::ofstream(local) << "RDC1 delivered";
      Routed::Stream stream{routed, c.url, c.mime};
      stream.type = c.type;
      ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
      routed.plugin.funcs.asfile(&routed.record, &stream.record, local.c_str());
      EXPECT_EQ(routed.Instance()->IsDocumentReceived(), c.received);
      for (const char* name : {"test_data", "iwk_data", c.mime}) {
        bool expected = c.buffer != nullptr && std::string(name) == c.buffer;
        EXPECT_EQ(routed.Buffer(name) != nullptr, expected) << name;
      }
      if (c.buffer != nullptr && c.exists) {
        EXPECT_EQ(Contents(*routed.Buffer(c.buffer)), "RDC1 delivered");
      }
      if (c.base != nullptr) {
        ASSERT_NE(routed.Instance()->BaseUrl(), nullptr);
        EXPECT_STREQ(routed.Instance()->BaseUrl(), c.base);
      } else {
        EXPECT_EQ(routed.Instance()->BaseUrl(), nullptr);
      }
    });
  }
}

TEST(StreamRoutingTest, OtherFilesGoUnderTheirMimeTypeAndAUserBreakOpensNothing) {
  RunInFreshProcess([] {
    Routed routed;
    Routed::Stream picture{routed, "http://h/t/button.gif", "image/gif"};
    ASSERT_EQ(picture.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(picture.Write(0, "GIF89a"), 6);
    EXPECT_EQ(picture.End(NPRES_DONE), NPERR_NO_ERROR);
    ASSERT_NE(routed.Buffer("image/gif"), nullptr);
    EXPECT_EQ(routed.Buffer("image/gif")->Kind(), DataBuffer::kMemoryKind);
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived());

    // Only ".tst" and ".TST" name a test.
    Routed::Stream mixedCase{routed, "http://h/t/exam.Tst"};
    ASSERT_EQ(mixedCase.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(mixedCase.Write(0, "RDC1 mixed"), 10);
    EXPECT_EQ(mixedCase.End(NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_EQ(routed.Buffer("test_data"), nullptr);
    ASSERT_NE(routed.Buffer("application/x-tst-file"), nullptr);
    EXPECT_EQ(routed.Buffer("application/x-tst-file")->Compression(), DataBuffer::kPackedRdc1);
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived());

    Routed::Stream broken{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(broken.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(broken.Write(0, "half a test"), 11);
    EXPECT_EQ(broken.End(NPRES_USER_BREAK), NPERR_NO_ERROR);
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived()) << "reason 2 does not open the document";
    EXPECT_EQ(Contents(*routed.Buffer("test_data")), "half a test") << "the partial buffer stays";
  });
}

TEST(StreamRoutingTest, TwoFilesAreNeverMixedInOneBuffer) {
  RunInFreshProcess([] {
    // A stream that broke off, then the file sent again, shorter: the buffer
    // starts afresh instead of keeping the first stream's tail, and takes
    // the packed kind of the second. A single byte is a start too.
    for (const std::string first : {"first file, longer", "x"}) {
      Routed routed;
      Routed::Stream broken{routed, "http://h/t/exam.tst"};
      ASSERT_EQ(broken.Open(), NPERR_NO_ERROR);
      EXPECT_EQ(broken.Write(0, first), static_cast<int32>(first.size()));
      broken.End(NPRES_NETWORK_ERR);
      Routed::Stream again{routed, "http://h/t/exam.tst"};
      ASSERT_EQ(again.Open(), NPERR_NO_ERROR);
      EXPECT_EQ(again.Write(0, "GZIPsecond"), 10);
      EXPECT_EQ(again.End(NPRES_DONE), NPERR_NO_ERROR);
      DataBuffer* data = routed.Buffer("test_data");
      EXPECT_EQ(Contents(*data), "GZIPsecond") << first;
      EXPECT_EQ(data->Compression(), DataBuffer::kPackedGzip) << first;
    }
    Routed routed;
    Routed::Stream sent{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(sent.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(sent.Write(0, "GZIPsecond"), 10);
    EXPECT_EQ(sent.End(NPRES_DONE), NPERR_NO_ERROR);
    DataBuffer* data = routed.Buffer("test_data");
    // Once the document is received, another stream cannot write over it.
    Routed::Stream late{routed, "http://h/t/other.TST"};
    ASSERT_EQ(late.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(late.Write(0, "third"), -1);
    EXPECT_EQ(late.Write(5, "more"), -1);
    late.End(NPRES_NETWORK_ERR);
    EXPECT_EQ(Contents(*data), "GZIPsecond");
  });
}

// A test sent again from its start needs a new temporary file. When none
// can be made the block is refused, and the buffer holds neither the first
// stream's bytes nor a piece of the second.
TEST(StreamRoutingTest, AFileSentAgainWithoutANewTemporaryFileIsRefused) {
  RunInFreshProcess([] {
    Routed routed;
    Routed::Stream broken{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(broken.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(broken.Write(0, "first file, longer"), 18);
    broken.End(NPRES_NETWORK_ERR);
    DataBuffer* data = routed.Buffer("test_data");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->FilePath(), nullptr);
    const std::string firstFile = data->FilePath();

    // No file can be created under a regular file, even by root.
    std::ofstream(routed.root / "blocker") << "not a directory";
    win32::PathConfig config = win32::GetPathConfig();
    config.tempDirectory = (routed.root / "blocker" / "temp").string();
    win32::SetPathConfig(config);

    Routed::Stream again{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(again.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(again.Write(0, "GZIPsecond"), -1);
    EXPECT_EQ(routed.Buffer("test_data"), data);
    EXPECT_EQ(data->Kind(), DataBuffer::kNoKind);
    EXPECT_EQ(data->Size(), 0);
    EXPECT_EQ(data->FilePath(), nullptr);
    EXPECT_FALSE(fs::exists(firstFile)) << "the first stream's file is removed";
    // The rest of the stream is refused too, not written after a hole.
    EXPECT_EQ(again.Write(10, "more"), -1);
    EXPECT_EQ(data->Size(), 0);
    again.End(NPRES_NETWORK_ERR);
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived());
    EXPECT_TRUE(fs::is_empty(routed.root / "temp"));

    // Once files can be made again, the test sent once more is received.
    config.tempDirectory = (routed.root / "temp").string();
    win32::SetPathConfig(config);
    Routed::Stream third{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(third.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(third.Write(0, "PK third"), 8);
    EXPECT_EQ(third.End(NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_EQ(routed.Buffer("test_data"), data);
    EXPECT_EQ(data->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(Contents(*data), "PK third");
    EXPECT_EQ(data->Compression(), DataBuffer::kZipArchive);
    EXPECT_TRUE(routed.Instance()->IsDocumentReceived());
  });
}

// The first stream of a test cannot make its temporary file: its blocks are
// refused, and the test sent again once files can be made is received whole,
// from a block at its start only.
TEST(StreamRoutingTest, ATestWhoseFirstStreamHadNoTemporaryFileCanBeSentAgain) {
  RunInFreshProcess([] {
    Routed routed;
    std::ofstream(routed.root / "blocker") << "not a directory";
    win32::PathConfig config = win32::GetPathConfig();
    const std::string temp = config.tempDirectory;
    config.tempDirectory = (routed.root / "blocker" / "temp").string();
    win32::SetPathConfig(config);
    Routed::Stream first{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(first.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(first.Write(0, "RDC1 first"), -1);
    first.End(NPRES_NETWORK_ERR);
    DataBuffer* data = routed.Buffer("test_data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Kind(), DataBuffer::kNoKind);

    config.tempDirectory = temp;
    win32::SetPathConfig(config);
    Routed::Stream midway{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(midway.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(midway.Write(8192, "a later block"), -1) << "storage is made only at a stream's start";
    midway.End(NPRES_NETWORK_ERR);
    EXPECT_EQ(data->Kind(), DataBuffer::kNoKind);

    Routed::Stream again{routed, "http://h/t/exam.tst"};
    ASSERT_EQ(again.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(again.Write(0, "GZIPagain"), 9);
    EXPECT_EQ(again.Write(9, " whole"), 6);
    EXPECT_EQ(again.End(NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_EQ(routed.Buffer("test_data"), data);
    EXPECT_EQ(data->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(Contents(*data), "GZIPagain whole");
    EXPECT_EQ(data->Compression(), DataBuffer::kPackedGzip);
    EXPECT_TRUE(routed.Instance()->IsDocumentReceived());
  });
}

TEST(StreamRoutingTest, AFileDeliveredForAnExistingTestGoesUnderItsMimeType) {
  RunInFreshProcess([] {
    Routed routed;
    std::string local = (routed.root / "exam.tst").string();
    std::ofstream(local) << "RDC1 local test";
    StreamRouter* router = routed.Instance()->StreamRouter();
    EXPECT_EQ(
        router->AsFile(local.c_str(), "application/x-tst-file", routed.Instance(), "file:///c/exam.tst"), 1);
    EXPECT_TRUE(routed.Instance()->IsDocumentReceived());
    ASSERT_NE(routed.Buffer("test_data"), nullptr);
    EXPECT_EQ(Contents(*routed.Buffer("test_data")), "RDC1 local test");
    std::ofstream(local) << "another";
    EXPECT_EQ(
        router->AsFile(local.c_str(), "application/x-tst-file", routed.Instance(), "file:///c/exam.tst"), 1);
    EXPECT_EQ(Contents(*routed.Buffer("test_data")), "RDC1 local test") << "the first document stays";
    EXPECT_EQ(Contents(*routed.Buffer("application/x-tst-file")), "another");
    EXPECT_EQ(
        router->AsFile(local.c_str(), "application/x-tst-file", routed.Instance(), "file:///c/exam.tst"), 0);
  });
}

// The URL's last four characters choose the buffer: only these exact forms
// of the two extensions name a test or a document of the second kind, which
// go to a file and to memory; anything else lands under its MIME type.
TEST(StreamRoutingTest, TheUrlsExtensionChoosesTheBufferAndItsStorage) {
  const struct {
    const char* url;
    const char* buffer;
    int kind;
  } cases[] = {
      {"http://h/t/exam.tst", "test_data", DataBuffer::kFileKind},
      {"http://h/t/exam.TST", "test_data", DataBuffer::kFileKind},
      {"http://h/t/notes.iwk", "iwk_data", DataBuffer::kMemoryKind},
      {"http://h/t/notes.IWK", "iwk_data", DataBuffer::kMemoryKind},
      {"http://h/t/notes.Iwk", "application/x-iwk-file", DataBuffer::kMemoryKind},
      {"http://h/t/exam.tsts", "application/x-iwk-file", DataBuffer::kMemoryKind},
      {"iwk", "application/x-iwk-file", DataBuffer::kMemoryKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RunInFreshProcess([&] {
      Routed routed;
      Routed::Stream stream{routed, c.url, "application/x-iwk-file"};
      ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
      EXPECT_EQ(stream.Write(0, "block"), 5);
      DataBuffer* buffer = routed.Buffer(c.buffer);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->Kind(), c.kind);
      EXPECT_EQ(Contents(*buffer), "block");
    });
  }
}

// Delivered as a file, a stream of any MIME type that arrives whole marks a
// fresh instance's document received, though it names no test.
TEST(StreamRoutingTest, AnAsFileStreamOfAnotherTypeMarksTheDocumentReceived) {
  RunInFreshProcess([] {
    Routed routed;
    std::string local = (routed.root / "button.gif").string();
    std::ofstream(local) << "GIF89a";
    Routed::Stream picture{routed, "http://h/t/button.gif", "image/gif"};
    picture.type = NP_ASFILE;
    ASSERT_EQ(picture.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(picture.type, NP_ASFILE);
    EXPECT_EQ(picture.Write(0, "dropped"), 7) << "blocks of an as-file stream are taken and dropped";
    EXPECT_FALSE(routed.Instance()->IsDocumentReceived());
    routed.plugin.funcs.asfile(&routed.record, &picture.record, local.c_str());
    EXPECT_TRUE(routed.Instance()->IsDocumentReceived());
    ASSERT_NE(routed.Buffer("image/gif"), nullptr);
    EXPECT_EQ(routed.Buffer("image/gif")->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(Contents(*routed.Buffer("image/gif")), "GIF89a");
    EXPECT_EQ(routed.Buffer("test_data"), nullptr);
    EXPECT_EQ(picture.End(NPRES_DONE), NPERR_NO_ERROR);
  });
}

}  // namespace
}  // namespace npoveq::shell
