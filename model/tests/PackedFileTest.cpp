// Tests of the packed-file codecs and whole-file packing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PackTestData.h"
#include "model/PackCodec.h"
#include "model/ZipArchive.h"

using namespace npoveq::model;
using namespace npoveq::model::testdata;
namespace fs = std::filesystem;

namespace {

// Capture-less lambdas handed to SetPackErrorProc can reach the fixture's messages only through
// this global. SetUp points it at the current test's vector and TearDown clears it.
std::vector<std::string>* shownMessages = nullptr;

class PackedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep each test's directory apart, both across tests and
    // across concurrent runs.
    dir = fs::temp_directory_path() / ("packedfile-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    shownMessages = &messages;
    // Every message the codecs report during a test is collected in messages, and the earlier
    // handler is kept so TearDown can put it back.
    previousProc = SetPackErrorProc([](const char* text) { shownMessages->push_back(text); });
  }
  void TearDown() override {
    // The handler is restored before shownMessages is cleared, so no collected message can reach a
    // null pointer.
    SetPackErrorProc(previousProc);
    shownMessages = nullptr;
    fs::remove_all(dir);
  }
  std::string Path(const char* name) { return (dir / name).string(); }
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const char* name) {
    std::ifstream in(Path(name), std::ios::binary);
    // Reads the whole file as raw bytes. A missing file yields an empty vector rather than an
    // error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir;
  std::vector<std::string> messages;
  PackErrorProc previousProc = nullptr;
};

TEST_F(PackedFileTest, RdcFileIsTheBufferFormAndExpandsBack) {
  // The inputs cover empty input, less than one block, exactly 16384 bytes, several blocks, and a
  // two-block input whose second block repeats a triple from the first. In each case the file form
  // must equal RdcCompressBuffer's output byte for byte.
  const Bytes inputs[] = {Mixed(0), Mixed(20), Mixed(16384), Mixed(40000), TwoBlocksSharingATriple()};
  for (const Bytes& input : inputs) {
    const std::size_t size = input.size();
    SCOPED_TRACE(size);
    Write("plain", input);
    ASSERT_EQ(RdcCompressFile(Path("plain").c_str(), Path("packed").c_str()), 0);
    Bytes buffer(RdcSizeBound(static_cast<std::uint32_t>(size)));
    std::uint32_t length = 0;
    RdcCompressBuffer(input.data(), buffer.data(), static_cast<std::uint32_t>(size), &length);
    buffer.resize(length);
    EXPECT_EQ(Read("packed"), buffer);
    ASSERT_EQ(PRESSUM_DecompressFile(Path("packed").c_str(), Path("back").c_str()), 0);
    EXPECT_EQ(Read("back"), input);
  }
}

TEST_F(PackedFileTest, GzipFileRoundTripAndPlainFilesPassThrough) {
  Bytes input = Mixed(50000);
  Write("plain", input);
  // PackCodec::PackFile is expected to write a standard gzip file, shown by the 0x1F 0x8B leading
  // bytes.
  ASSERT_EQ(PackCodec::PackFile(Path("plain").c_str(), Path("packed").c_str()), 0);
  Bytes packed = Read("packed");
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(packed[1], 0x8B);
  EXPECT_EQ(DetectPackedKind(packed.data(), packed.size()), kPackedGzip);
  ASSERT_EQ(PackCodec::UnpackFile(Path("packed").c_str(), Path("back").c_str()), 0);
  EXPECT_EQ(Read("back"), input);
  // Neither RDC1 nor gzip: an exact copy.
  ASSERT_EQ(PRESSUM_DecompressFile(Path("plain").c_str(), Path("copy").c_str()), 0);
  EXPECT_EQ(Read("copy"), input);
}

// A GZIP buffer written field by field: "GZIP", the unpacked length, the
// total with the 12-byte header, then zlib's stream at the given level.
Bytes GzipBufferOf(const Bytes& input, int level) {
  // compressBound gives the largest stream zlib can produce for this size, and the vector is
  // trimmed to the real length afterwards.
  uLongf streamLength = compressBound(static_cast<uLong>(input.size()));
  Bytes stream(streamLength);
  EXPECT_EQ(compress2(stream.data(), &streamLength, input.data(), static_cast<uLong>(input.size()), level),
            Z_OK);
  stream.resize(streamLength);
  // Encodes a value as four little-endian bytes, matching the GetLe32 layout checked in the codec
  // tests.
  auto le32 = [](std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  Bytes packed = {'G', 'Z', 'I', 'P'};
  // The fields are appended in header order: the unpacked length, the total (the stream plus the
  // 12 header bytes), then the stream itself.
  for (const Bytes& field : {le32(static_cast<std::uint32_t>(input.size())),
                             le32(static_cast<std::uint32_t>(stream.size() + 12)), stream})
    packed.insert(packed.end(), field.begin(), field.end());
  return packed;
}

// A file that holds one GZIP buffer, as a test may be downloaded, unpacks
// to its data whichever level packed it; the gzip reader alone would pass
// it through unchanged.
TEST_F(PackedFileTest, AGzipBufferFileUnpacks) {
  Bytes input = Mixed(40000);
  Bytes withTail = GzipBufferOf(input, 6);
  // Four zero bytes follow the stated total. The case expects them to be ignored, with only the
  // first total bytes read.
  withTail.insert(withTail.end(), {0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes packed;
    Bytes plain;
  };
  const Case cases[] = {
      {"default level", GzipBufferOf(input, Z_DEFAULT_COMPRESSION), input},
      {"best compression", GzipBufferOf(input, Z_BEST_COMPRESSION), input},
      {"deflate's stored blocks", GzipBufferOf(input, Z_NO_COMPRESSION), input},
      {"empty", GzipBufferOf(Bytes(), Z_DEFAULT_COMPRESSION), Bytes()},
      {"bytes after the stated total", withTail, input},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("packed", c.packed);
    // The old output is removed before each call, so a file left by an earlier call cannot pass
    // the comparison.
    std::remove(Path("out").c_str());
    ASSERT_EQ(PRESSUM_DecompressFile(Path("packed").c_str(), Path("out").c_str()), 0);
    EXPECT_EQ(Read("out"), c.plain);
    std::remove(Path("out").c_str());
    ASSERT_EQ(PackCodec::UnpackFile(Path("packed").c_str(), Path("out").c_str()), 0);
    EXPECT_EQ(Read("out"), c.plain);
  }
  // No case may report anything, because every buffer here is valid.
  EXPECT_TRUE(messages.empty());
}

TEST_F(PackedFileTest, PackFileByMethodAndItsFallbacks) {
  Bytes input = Mixed(1000);
  Write("plain", input);
  // The stored method writes the input unchanged, and RDC1 output begins with its 'R' signature.
  ASSERT_EQ(PackFile(Path("plain").c_str(), Path("stored").c_str(), kPackStored), 0);
  EXPECT_EQ(Read("stored"), input);
  ASSERT_EQ(PackFile(Path("plain").c_str(), Path("rdc").c_str(), kPackRdc1), 0);
  EXPECT_EQ(Read("rdc")[0], 'R');
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(PackFile(Path("missing").c_str(), Path("out").c_str(), kPackGzip), 1);
  EXPECT_EQ(PRESSUM_DecompressFile(Path("missing").c_str(), Path("out").c_str()), 1);
  // Across the two calls on a missing file, three messages are expected in this order: two "Can't
  // open" messages and one "Unable open" message.
  std::vector<std::string> expected = {"Can't open " + Path("missing") + " for input.",
                                       "Can't open " + Path("missing") + " for input.",
                                       "Unable open " + Path("missing") + " in PRESSUM_DecompressFile."};
  EXPECT_EQ(messages, expected);
  // A destination inside a directory that does not exist makes PackFile return 1.
  EXPECT_EQ(PackFile(Path("plain").c_str(), (dir / "no" / "such" / "dir").c_str(), kPackRdc1), 1);
}

TEST_F(PackedFileTest, DamagedPackedFilesFail) {
  Bytes input = Mixed(40000);
  Write("plain", input);
  ASSERT_EQ(RdcCompressFile(Path("plain").c_str(), Path("rdc").c_str()), 0);
  ASSERT_EQ(GzipCompressFile(Path("plain").c_str(), Path("gz").c_str()), 0);
  Write("noise", Random(20000));
  // The random noise file is used to get stored blocks, as the "rdc cut in a stored block" case
  // relies on.
  ASSERT_EQ(RdcCompressFile(Path("noise").c_str(), Path("stored").c_str()), 0);
  Bytes rdc = Read("rdc"), gz = Read("gz"), stored = Read("stored");
  Bytes badLength = rdc;
  // Bytes 8 and 9 follow the 8-byte "RDC1" and size header and hold the first block's length, here
  // set to 0x4001, which is 16385.
  badLength[8] = 0x01;
  badLength[9] = 0x40;  // 16385
  Bytes hugeSize = rdc;
  // Setting the top byte of the little-endian size at offsets 4 to 7 claims far more data than the
  // blocks hold.
  hugeSize[7] = 0x7F;
  Bytes oneMore = rdc;
  // 40000 is 0x9C40, so adding one to the low byte gives 0x9C41, which is 40001, with no carry.
  oneMore[4] += 1;  // 40001: one byte more than the blocks hold
  Bytes gzBadCrc = gz;
  // A gzip file ends with the CRC-32 and then the 4-byte length, so size minus 6 falls inside the
  // CRC.
  gzBadCrc[gz.size() - 6] ^= 0xFF;
  const Bytes buffer = GzipBufferOf(input, Z_DEFAULT_COMPRESSION);
  // Like the earlier with lambda, this overwrites one little-endian 32-bit header field in a copy
  // of the buffer.
  auto bufferWith = [&](std::size_t at, std::uint32_t value) {
    Bytes bytes = buffer;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  const auto total = static_cast<std::uint32_t>(buffer.size());
  Bytes bufferBadStream = buffer;
  bufferBadStream[40] ^= 0xFF;
  const std::string damaged = "Damaged compressed data in " + Path("bad") + ".";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {"rdc cut in a block", Bytes(rdc.begin(), rdc.begin() + 500), "Can't read compressed block."},
      {"rdc cut in a stored block", Bytes(stored.begin(), stored.begin() + 500),
       "Can't read uncompressed block."},
      {"rdc without end mark", Bytes(rdc.begin(), rdc.end() - 2), "Can't read block length."},
      {"rdc header only", Bytes(rdc.begin(), rdc.begin() + 6), "Can't decompressed size."},
      {"rdc block length above 16384", badLength, damaged},
      {"rdc size beyond its data", hugeSize, damaged},
      {"rdc header longer than its blocks", oneMore, damaged},
      {"rdc block expanding past 16384", OverfullRdcBlock(), damaged},
      {"gzip cut short", Bytes(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2)),
       "Error = -5, in uncompress."},
      {"gzip checksum wrong", gzBadCrc, "Error = -3, in uncompress."},
      {"gzip buffer header only", Bytes(buffer.begin(), buffer.begin() + 8), damaged},
      {"gzip buffer cut short", Bytes(buffer.begin(), buffer.begin() + 500), damaged},
      {"gzip buffer total below its header", bufferWith(8, 11), damaged},
      {"gzip buffer total beyond the file", bufferWith(8, total + 1), damaged},
      {"gzip buffer size beyond its data", bufferWith(4, 0x7FFFFFFF), damaged},
      {"gzip buffer size one short", bufferWith(4, 39999), "Error = -5, in uncompress."},
      {"gzip buffer size one more", bufferWith(4, 40001), "Error = -3, in uncompress."},
      {"gzip buffer stream damaged", bufferBadStream, "Error = -3, in uncompress."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("bad", c.bytes);
    messages.clear();
    EXPECT_EQ(PRESSUM_DecompressFile(Path("bad").c_str(), Path("out").c_str()), 1);
    // Each case must report exactly one message, and that message must be the one expected.
    EXPECT_EQ(messages, std::vector<std::string>{c.message}) << "each failure shows one message";
  }

  // A plain file has neither signature, so both expanders stop when they read the type.
  for (auto expand : {RdcExpandFile, GzipBufferExpandFile}) {
    messages.clear();
    EXPECT_EQ(expand(Path("plain").c_str(), Path("out").c_str()), 1);
    EXPECT_EQ(messages, std::vector<std::string>{"Can't read compression type."});
  }
}

// Seeking to the end of this file gives 0, but reading it gives its text: the
// header would state a false length.
TEST_F(PackedFileTest, AFileWhoseLengthIsNotWhatSeekingSaysIsRefused) {
  // The status file reports a length of 0 when seeked to its end but gives text when read.
  // Compression must refuse it rather than write a header with the wrong length.
  EXPECT_EQ(RdcCompressFile("/proc/self/status", Path("out").c_str()), 1);
  EXPECT_EQ(messages, std::vector<std::string>{"Can't read uncompressed block."});
}

TEST_F(PackedFileTest, UnpackFileTakesTheFirstEntryOfAZipArchive) {
  Bytes first = Mixed(30000);
  {
    // The inner block ends the archive object's lifetime before UnpackFile opens the file.
    ZipArchive zip{npoveq::shell::PathString(Path("test.zip").c_str())};
    ASSERT_TRUE(zip.WriteBlockEntry(first.data(), static_cast<std::int32_t>(first.size()),
                                    npoveq::shell::PathString("base:base.tst")));
    ASSERT_TRUE(zip.WriteBlockEntry("<xml/>", 6, npoveq::shell::PathString("base:base.xml")));
  }
  // Only the first entry's bytes are written out, and the second entry is ignored.
  EXPECT_EQ(PackCodec::UnpackFile(Path("test.zip").c_str(), Path("out").c_str()), 0);
  EXPECT_EQ(Read("out"), first);
  EXPECT_TRUE(messages.empty());

  // Other files go to PRESSUM_DecompressFile: gzip files are unpacked, and a
  // damaged archive (or any other file) arrives unchanged.
  Write("plain", first);
  ASSERT_EQ(GzipCompressFile(Path("plain").c_str(), Path("gzipped").c_str()), 0);
  // These bytes carry the four-byte ZIP signature but are otherwise damaged. UnpackFile is
  // expected to copy them through unchanged, with no error and no message.
  Bytes damaged = Bytes_({'P', 'K', 3, 4, 20, 0, 0, 0});
  Write("damaged.zip", damaged);
  struct Case {
    const char* source;
    Bytes out;
  } cases[] = {{"gzipped", first}, {"damaged.zip", damaged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::remove(Path("out").c_str());
    EXPECT_EQ(PackCodec::UnpackFile(Path(c.source).c_str(), Path("out").c_str()), 0);
    EXPECT_EQ(Read("out"), c.out);
  }
  EXPECT_TRUE(messages.empty());
}

}  // namespace
