// The model's store environment as the plug-in starts it: made once with
// the busy window's step as the store's progress hook, stepped while an
// older test converts, and a test streamed by the browser stand-in into an
// instance's data buffer opening as a document database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "StartedPlugin.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/PackCodec.h"
#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PluginLibrary.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/BusyWindowStepTop.h"
#include "shell/DataBuffer.h"
#include "shell/DataBufferFileObject.h"
#include "shell/DeliveryHooks.h"
#include "shell/PluginEntryPoints.h"
#include "shell/PluginInstance.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/testing/MemoryStore.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;
using npapi::testing::RunInFreshProcess;

// The model's environment with the file type of new stores chosen, to make
// stores as an older version wrote them.
class TypedFilesEnvironment : public model::MEnvironment {
 public:
  explicit TypedFilesEnvironment(int32_t type) : type_(type) {}
  int32_t GetFileType(store::ArxStoreSpace*) override { return type_; }

 private:
  int32_t type_;
};

// A test store of the file type with an exam and `adornments` adornments,
// made before the plug-in starts (its environment then takes over).
std::vector<uint8_t> MakeStore(int32_t type, int adornments) {
  TypedFilesEnvironment environment(type);
  store::testing::MemoryFile file;
  {
    CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(PathString()));
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
    document->AddObject(new model::MExam());
    for (int i = 0; i < adornments; ++i) document->NewAdornment()->SetText(document->NewFormattedText());
    EXPECT_TRUE(document->SaveDocument());
  }
  return file.bytes;
}

TEST(StoreEnvironmentTest, StartUpMakesTheEnvironmentOnce) {
  RunInFreshProcess([] {
    store::CArxEnvironment* first = nullptr;
    {
      testing::StartedPlugin plugin;
      first = store::CArxEnvironment::Current();
      ASSERT_NE(dynamic_cast<model::MEnvironment*>(first), nullptr);
      EXPECT_EQ(store::ArxGetMemoryLimit(), model::kModelMemoryBudget);
      EXPECT_TRUE(store::CArxMetaClass::IsRegistered(model::kAdornmentClass));
      store::ArxProgressHook hook = store::ArxSetProgressHook(nullptr);
      EXPECT_EQ(hook, &BusyWindowStepTop);
      store::ArxSetProgressHook(hook);
    }
    // Shutdown leaves it; the next start-up keeps it.
    EXPECT_EQ(store::CArxEnvironment::Current(), first);
    testing::StartedPlugin again;
    EXPECT_EQ(store::CArxEnvironment::Current(), first);
  });
}

// Steps the store reports through the busy window's hook.
int64_t hookSteps = 0;
void CountStep() { ++hookSteps; }

TEST(StoreEnvironmentTest, AnOlderTestConvertsUnderTheBusyWindow) {
  RunInFreshProcess([] {
    std::vector<uint8_t> older = MakeStore(0x4F560006, 12);
    testing::StartedPlugin plugin;
    store::testing::MemoryFile file;
    file.bytes = older;
    CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(PathString()));
    ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_EQ(document->GetVersionStatus(), model::kOlderVersion);
    SetBusyWindowStepHook(CountStep);
    hookSteps = 0;
    ASSERT_TRUE(document->Open(/*writable=*/true));
    SetBusyWindowStepHook(nullptr);
    // The exam and every text convert from this type.
    EXPECT_GE(hookSteps, 13);
    EXPECT_EQ(document->GetDatabase()->GetFileType(), model::kCurrentFormatID);
    EXPECT_TRUE(document->GetExam().IsSet());
  });
}

TEST(StoreEnvironmentTest, AStreamedTestOpensAsADocumentDatabase) {
  RunInFreshProcess([] {
    fs::path root = fs::temp_directory_path() / ("store-environment-" + std::to_string(::getpid()));
    fs::remove_all(root);  // left by a dead process of the same id
    fs::create_directories(root / "temp");
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = (root / "temp").string();
    win32::SetPathConfig(config);
    std::vector<uint8_t> bytes = MakeStore(model::kCurrentFormatID, 400);
    std::ofstream((root / "plain").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(model::PackFile((root / "plain").c_str(), (root / "exam.tst").c_str(), model::kPackGzip), 0);

    npapi::Browser browser;
    auto library = npapi::PluginLibrary::FromEntryPoints(NP_GetEntryPoints, NP_Initialize, NP_Shutdown);
    npapi::PagePlayer player(browser, *library);
    bool opened = false;
    player.SetBeforeDestroy([&](NPP npp) {
      auto* instance = static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(npp->pdata));
      ASSERT_NE(instance, nullptr);
      DataBuffer* data = instance->DataBuffers()->Find("test_data");
      ASSERT_NE(data, nullptr);
      ASSERT_TRUE(data->Decompress());
      // As the test window opens it: a test document without a path over
      // the instance's buffer.
      DataBufferFileObject file(*data);
      CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(PathString()));
      ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
      EXPECT_EQ(document->GetVersionStatus(), model::kCurrentVersion);
      ASSERT_TRUE(document->Open(/*writable=*/true));
      EXPECT_TRUE(document->GetExam().IsSet());
      EXPECT_EQ(document->GetDatabase()->GetObjectCount(model::kAdornmentClass, false), 400);
      document.Release();
      opened = true;
    });
    npapi::EmbedPage page =
        npapi::ParseEmbedPage(R"(<html><embed src="exam.tst" width="640" height="480"></html>)");
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_TRUE(player.Play(page.element, root.string())) << player.ReportText();
    EXPECT_TRUE(opened);
    fs::remove_all(root);
  });
}

}  // namespace
}  // namespace npoveq::shell
