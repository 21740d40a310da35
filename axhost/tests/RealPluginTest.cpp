// The control hosting the system's own plug-in library, as a browser that
// offers ActiveX controls shows a test: the page's object element names the
// sample test over loopback HTTP, the control loads "npoveqplugin.dll" from
// the sandbox's IE plug-in folder, the plug-in asks for a file stream, the
// download is handed over and the plug-in reports its document received.
// The picture of the page shows the plug-in's window inside the control.
#include "support/HostFixture.h"

#include "npapi/StandIn.h"
#include "npapi/testing/ProcessStreams.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace npoveq::axhost::testing {
namespace {

namespace fs = std::filesystem;

using RealPluginTest = HostFixture;

#ifdef NPOVEQ_PLUGIN_PATH

// Places the plug-in with the files it keeps beside itself (its resource
// file and fonts).
void PlaceRealPlugin() {
  fs::path built(NPOVEQ_PLUGIN_PATH);
  std::string folder = win32::NativePath(com::kIEPluginFolder);
  for (const auto& entry : fs::directory_iterator(built.parent_path())) {
    std::string extension = entry.path().extension().string();
    if (extension == ".dat" || extension == ".otf")
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  }
}

using npapi::testing::CaptureStderr;
using npapi::testing::LeakCheckPause;

TEST_F(RealPluginTest, TheSampleTestReachesThePluginThroughTheControl) {
  RunInFreshProcess([&] {
    InstallControl();
    PlacePlugin(NPOVEQ_PLUGIN_PATH);
    PlaceRealPlugin();
    std::string error;
    std::string samplePage = npapi::WriteSamplePage(folder, NPOVEQ_SAMPLE_FILE, &error);
    ASSERT_FALSE(samplePage.empty()) << error;
    const std::string sample = ReadFile(folder + "/sample.tst");
    TestHttpServer server({});
    server.SetFallbackReply(ScriptedReply{TestHttpServer::Reply(200, sample)});
    std::string picture = folder + "/axholder.png";
    if (const char* keep = std::getenv("NPOVEQ_AXHOST_PNG")) picture = keep;
    // The host never destroys the stream it opens, and the plug-in frees a
    // stream object only when its stream is destroyed: that one object (and
    // its copy of the MIME type) stays behind when the library goes. The
    // same flows run under the leak check with the recording plug-in.
    // Until the plug-in lets go of streams still open when its instance is
    // destroyed, its allocations here are not leak-checked.
    LeakCheckPause pause;
    std::string errors = CaptureStderr(folder + "/stderr.txt", [&] {
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(
          Param("src", "sample.tst") + Param("type", "application/x-tst-file") + Param("width", "640") +
              Param("height", "480") + Param("testtitle", "Sample test") + Param("userid", "student"),
          640, 480)))
          << container.ReportText();
      EXPECT_TRUE(container.AllOk()) << container.ReportText();
      container.PumpMessages();
      // The plug-in takes the control's panel as its window and covers it
      // with its main panel; the page beyond the control stays white.
      HWND control = container.ControlWindow();
      ASSERT_NE(control, nullptr);
      HWND panel = GetWindow(control, GW_CHILD);
      ASSERT_NE(panel, nullptr);
      EXPECT_NE(GetPropW(panel, u"instance->pdata"), nullptr) << "the plug-in took the panel's window";
      HDC page = GetDC(container.PageWindow());
      // Question 1 of the sample: its counter in the header strip and its
      // text in the page area below it.
      auto dark = [&](int left, int top, int width, int height) {
        int inked = 0;
        for (int y = top; y < top + height; ++y) {
          for (int x = left; x < left + width; ++x)
            inked += (win32::testing::PixelAt(page, x, y) & 0xFF) < 0x80;
        }
        return inked;
      };
      EXPECT_GT(dark(12, 12, 360, 22), 30) << "the counter";
      EXPECT_GT(dark(14, 42, 612, 270), 100) << "question 1";
      EXPECT_EQ(win32::testing::PixelAt(page, 700, 550), 0xFFFFFFu);
      ReleaseDC(container.PageWindow(), page);
      EXPECT_TRUE(container.SavePng(picture));
      EXPECT_TRUE(container.Destroy());
    });
    (void)errors;
    ASSERT_EQ(server.Requests().size(), 1u) << "the file was downloaded once, and nothing else asked for";
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /tests/sample.tst HTTP/1.")) << server.Requests()[0];
    EXPECT_TRUE(BoxesTitled(u"Error").empty());
    EXPECT_GT(fs::file_size(picture), 100u);
  });
}

#endif

}  // namespace
}  // namespace npoveq::axhost::testing
