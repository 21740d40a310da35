// A real packed test file played through the browser stand-in into the
// plug-in linked here: streamed block by block or handed over as a local
// file, it must land in "test_data" with its packed kind, marked received,
// and unpack in place to the original bytes (the window's start unpacks
// what the router recognised before it looks for a test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "base/PathString.h"
#include "model/PackCodec.h"
#include "model/ZipArchive.h"
#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PluginLibrary.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/DataBuffer.h"
#include "shell/PluginEntryPoints.h"
#include "shell/PluginInstance.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;

// Store-like bytes that pack to several stream blocks.
std::string Sample() {
  std::mt19937 random(5);
  std::string text;
  while (text.size() < 120000) {
    text += "question " + std::to_string(random() % 100000) + " answer " + std::to_string(random()) + "\n";
  }
  return text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh root for the layer's paths, with its temporary directory.
fs::path MakeRoot(const char* name) {
  fs::path root = fs::temp_directory_path() / (name + std::to_string(::getpid()));
  fs::create_directories(root / "temp");
  win32::PathConfig config;
  config.root = root.string();
  config.tempDirectory = (root / "temp").string();
  win32::SetPathConfig(config);
  return root;
}

// Plays a page that embeds root/exam.tst into the plug-in linked here and
// hands the instance's "test_data" to inspect before the instance goes; its
// temporary files must go with it.
void PlayExam(const char* userAgent, const fs::path& root, const std::function<void(DataBuffer&)>& inspect) {
  npapi::Browser browser;
  browser.SetUserAgent(userAgent);
  auto library = npapi::PluginLibrary::FromEntryPoints(NP_GetEntryPoints, NP_Initialize, NP_Shutdown);
  npapi::PagePlayer player(browser, *library);
  bool inspected = false;
  player.SetBeforeDestroy([&](NPP npp) {
    auto* instance = static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(npp->pdata));
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->IsDocumentReceived());
    DataBuffer* data = instance->DataBuffers()->Find("test_data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Kind(), DataBuffer::kFileKind);
    inspect(*data);
    inspected = true;
  });
  npapi::EmbedPage page =
      npapi::ParseEmbedPage(R"(<html><embed src="exam.tst" width="640" height="480"></html>)");
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_TRUE(player.Play(page.element, root.string())) << player.ReportText();
  EXPECT_TRUE(inspected);
  EXPECT_TRUE(fs::is_empty(root / "temp")) << "the instance's temporary files went with it";
}

// Unpacks the buffer in place and compares it with the original bytes.
void ExpectUnpacksTo(DataBuffer& data, const std::string& original) {
  ASSERT_TRUE(data.Decompress());
  EXPECT_EQ(data.Compression(), DataBuffer::kPlain);
  std::string back(static_cast<std::size_t>(data.Size()), '\0');
  EXPECT_EQ(data.Read(back.data(), data.Size(), 0), data.Size());
  EXPECT_TRUE(back == original) << "unpacked " << back.size() << " bytes of " << original.size();
}

TEST(StandInStreamTest, APackedTestFileArrivesWholeAndUnpacksInPlace) {
  struct Case {
    const char* userAgent;
    std::uint32_t method;
    int state;
  };
  const Case cases[] = {
      {"Mozilla/4.0 (stand-in)", model::kPackGzip, DataBuffer::kPackedGzip},
      {"AxHolder 1.1b", model::kPackGzip, DataBuffer::kPackedGzip},
      {"Mozilla/4.0 (stand-in)", model::kPackRdc1, DataBuffer::kPackedRdc1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.userAgent << ", method " << c.method);
    RunInFreshProcess([&] {
      fs::path root = MakeRoot("standin-stream-");
      std::string sample = Sample();
      std::ofstream((root / "plain").string(), std::ios::binary) << sample;
      ASSERT_EQ(model::PackFile((root / "plain").c_str(), (root / "exam.tst").c_str(), c.method), 0);
      std::string packed = ReadFile(root / "exam.tst");
      ASSERT_GT(packed.size(), 8192u * 2) << "several blocks";

      PlayExam(c.userAgent, root, [&](DataBuffer& data) {
        // The window's start unpacked what the router recognised, in
        // place, before it looked for a test.
        ExpectUnpacksTo(data, sample);
      });
      fs::remove_all(root);
    });
  }
}

// A test saved as a zip archive (its store file first, then its summary)
// lands in "test_data" as an archive and unpacks to its first entry, streamed
// block by block or handed over as a local file.
TEST(StandInStreamTest, AZippedTestFileUnpacksToItsFirstEntry) {
  for (const char* userAgent : {"Mozilla/4.0 (stand-in)", "AxHolder 1.1b"}) {
    SCOPED_TRACE(userAgent);
    RunInFreshProcess([&] {
      fs::path root = MakeRoot("standin-zip-");
      std::string sample = Sample();
      {
        model::ZipArchive zip(PathString((root / "exam.tst").c_str()));
        ASSERT_TRUE(zip.WriteBlockEntry(sample.data(), static_cast<std::int32_t>(sample.size()),
                                        PathString("exam:exam.tst")));
        ASSERT_TRUE(zip.WriteBlockEntry("<orvanta/>", 10, PathString("exam:exam.xml")));
        ASSERT_TRUE(zip.Close());
      }
      std::string zipped = ReadFile(root / "exam.tst");
      ASSERT_GT(zipped.size(), 8192u) << "several blocks";

      PlayExam(userAgent, root, [&](DataBuffer& data) {
        // The window's start unpacked the archive in place.
        ExpectUnpacksTo(data, sample);
      });
      fs::remove_all(root);
    });
  }
}

}  // namespace
}  // namespace npoveq::shell
