// The navigation buttons' images: a page's resource file over loopback
// HTTP or from a "file:" base, the image files a page names, the theme for
// the rest; damaged and hostile resource files; the image and plain
// buttons drawn, pressed and disabled, and the start that sets them up.
// The pictures go to out/ to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/Buttons.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "support/ButtonWindow.h"
#include "support/NetTestFiles.h"
#include "win32/LayerConfig.h"

namespace npoveq::delivery {
namespace {

using npapi::testing::TestHttpServer;
using shell::testing::WriteWholeFile;
using testing::ButtonTestWindow;
using testing::ExtraFile;
using testing::kBlue;
using testing::kGreen;
using testing::kOrange;
using testing::kPurple;
using testing::kRed;
using testing::kYellow;
using testing::PressScript;

// Indices into the window's button image sets, as ButtonImages and Count take them; only the
// buttons these tests look at are named.
constexpr int kPrevious = 0;
constexpr int kNext = 1;
constexpr int kMark = 3;
constexpr int kScore = 5;
constexpr int kDone = 6;
constexpr int kHelp = 10;
constexpr int kExit = 11;

class ButtonImagesTest : public testing::ButtonWindowTest {
 protected:
  // A "file:" URL for the test's own directory, ending in a slash so that a relative name such as
  // "extra.dat" or "n.png" resolves to a file written there with dir.File.
  std::string FileBase() const { return "file://" + dir.Path().string() + "/"; }
  // Gives 0 when the button has no image set at all, so one check tells a plain button (0) from a
  // one-image button (1) and from one with both an active and a pressed face (2).
  static int Count(const TestWindow& w, int index) {
    return w.ButtonImages(index) != nullptr ? w.ButtonImages(index)->Count() : 0;
  }
  /// The sample test as the page's stream delivers it, the window shown.
  static void ReceiveSampleTest(shell::PluginInstance* instance) {
    // An ASSERT in this static helper returns only from the helper, which is why the callers wrap
    // it in ASSERT_NO_FATAL_FAILURE; an empty read means the sample forms directory was not found.
    const std::string bytes =
        shell::testing::ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
    ASSERT_FALSE(bytes.empty());
    // Write returns the count it stored at offset 0, so comparing it with the size catches a short
    // write before the buffer is inserted into the instance's list.
    auto* test = new shell::DataBuffer("test_data", shell::DataBuffer::kMemoryKind);
    ASSERT_EQ(test->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0),
              static_cast<std::int32_t>(bytes.size()));
    instance->DataBuffers()->Insert(test);
    // Leaves the instance as if the page's stream had finished and its window were visible.
    instance->SetDocumentReceived(true);
    instance->SetShown(true);
  }
  // True when any reported error contains the text as a substring; the hostile-file test uses it
  // to see that a refused file is named in an error.
  static bool Reported(const char* text) {
    for (const std::string& message : toolkit::ReportedErrors()) {
      if (message.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// ---- Where the images come from ----------------------------------------------

TEST_F(ButtonImagesTest, WithoutPageImagesTheThemeServesAndTheOtherButtonsStayPlain) {
  // No page parameters, so nothing is fetched: Next gets two theme faces, Score one, and Previous,
  // with no theme entry, none.
  Options options;
  options.theme = {{"next_but_active", kGreen}, {"next_but_depressed", kBlue}, {"score_but_active", kOrange}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    StartButtons(w, instance);
    EXPECT_EQ(Count(w, kNext), 2);
    EXPECT_EQ(Count(w, kScore), 1);
    EXPECT_EQ(Count(w, kPrevious), 0);
    // PButExit shows the score images.
    ASSERT_EQ(Count(w, kExit), 1);
    // The exit button shares the score set's image object itself, not a copy with equal pixels.
    EXPECT_EQ(w.ButtonImages(kExit)->Get(0), w.ButtonImages(kScore)->Get(0));

    // A button with a set gets ImageButtonProc with the set as its owner; one without, such as
    // Previous or Done here, keeps PlainButtonProc.
    toolkit::Widget* next = In(window, "PanelTest", "PButNext");
    EXPECT_EQ(next->Proc(), &ImageButtonProc);
    EXPECT_EQ(next->Owner(), w.ButtonImages(kNext));
    EXPECT_EQ(In(window, "PanelTest", "PButExit")->Proc(), &ImageButtonProc);
    EXPECT_EQ(In(window, "PanelTest", "PButPrevious")->Proc(), &PlainButtonProc);
    EXPECT_EQ(In(window, "PanelReplay", "PButDone")->Proc(), &PlainButtonProc);
    // Centre reads drawn pixels, so the window is redrawn first.
    window->RedrawAll();
    EXPECT_EQ(Centre(window, next), kGreen);
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButScore")), kOrange);
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButExit")), kOrange);
  });
}

TEST_F(ButtonImagesTest, AResourceFileOverHttpGivesItsImagesAndThePageImagesAreNotFetched) {
  // The server is made in the window's process: a thread of this one
  // would not survive the fork.
  const std::uint16_t port = TestHttpServer::ClosedPort();
  // buttondat is resolved against the server URL, target_port points the request at the loopback
  // server, and the page's own previous_but_active must not be fetched once the resource file is
  // had.
  Options options;
  options.parameters = {{"buttondat", "art/extra.dat"},
                        {"target_port", std::to_string(port)},
                        {"previous_but_active", "p.png"}};
  options.theme = {
      {"next_but_active", kGreen}, {"previous_but_active", kGreen}, {"mark_but_active", kYellow}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    // One scripted reply holds the resource file; any other request gets the fallback "not an
    // image", so a stray page-image fetch would show up in Requests and give no picture.
    TestHttpServer server({{TestHttpServer::Reply(200, ExtraFile({{"next_but_active", kRed},
                                                                  {"next_but_depressed", kBlue},
                                                                  {"help_but_active", kPurple}}))}},
                          port);
    ASSERT_EQ(server.Port(), port);
    server.SetFallbackReply({TestHttpServer::Reply(200, "not an image")});
    instance->SetServerUrl("http://127.0.0.1/tests/");
    StartButtons(w, instance);
    ASSERT_EQ(server.Requests().size(), 1u) << "the page's own image parameters are not consulted";
    const std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(server.Requests()[0],
              "GET http://" + host + "/art/extra.dat HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    // The fetched file is held as the buffer "npextra.dat"; no previous_but_active buffer means
    // that page image was never requested.
    EXPECT_NE(instance->DataBuffers()->Find("npextra.dat"), nullptr);
    EXPECT_EQ(instance->DataBuffers()->Find("previous_but_active"), nullptr);
    // The file wins for each button it names (Next red over the theme's green, two faces; Help
    // one); Previous and Mark fall back to the theme, and Score, in neither, stays plain.
    EXPECT_EQ(Count(w, kNext), 2);
    EXPECT_EQ(Count(w, kHelp), 1);
    // The rest from the theme.
    EXPECT_EQ(Count(w, kPrevious), 1);
    EXPECT_EQ(Count(w, kMark), 1);
    EXPECT_EQ(Count(w, kScore), 0);
    window->RedrawAll();
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButNext")), kRed);
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButPrevious")), kGreen);
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButMark")), kYellow);
    // A successful load reports nothing.
    EXPECT_TRUE(toolkit::ReportedErrors().empty());
  });
}

TEST_F(ButtonImagesTest, AResourceFileFromAFileBaseIsReadBesideThePlugin) {
  WriteWholeFile(dir.File("extra.dat"),
                 ExtraFile({{"score_but_active", kRed}, {"score_but_depressed", kBlue}}));
  Options options;
  options.parameters = {{"buttondat", "extra.dat"}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    // As "rooturl" gives it: the shell puts "http://" before the "file:".
    instance->SetServerUrl(FileBase().c_str());
    StartButtons(w, instance);
    // Exit follows Score's set, so both have two faces; Next has neither a theme entry nor a
    // parameter and stays plain.
    EXPECT_EQ(Count(w, kScore), 2);
    EXPECT_EQ(Count(w, kExit), 2);
    EXPECT_EQ(Count(w, kNext), 0);
    window->RedrawAll();
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButExit")), kRed);
    EXPECT_EQ(In(window, "PanelTest", "PButNext")->Proc(), &PlainButtonProc);
  });
}

TEST_F(ButtonImagesTest, AResourceFileThatCannotBeHadLeavesThePageImagesToBeFetched) {
  // The page image n.png is valid; "missing.dat" does not exist and "../extra.dat" points outside
  // the base, and both are expected to fail.
  const std::vector<std::uint8_t> png = testing::SquarePng(kRed);
  WriteWholeFile(dir.File("n.png"), std::string(png.begin(), png.end()));
  for (const char* missing : {"missing.dat", "../extra.dat"}) {
    SCOPED_TRACE(missing);
    Options options;
    options.parameters = {{"buttondat", missing}, {"next_but_active", "n.png"}};
    Run(options, [&](ButtonTestWindow& w, toolkit::Window*, shell::PluginInstance* instance) {
      instance->SetServerUrl(FileBase().c_str());
      // A connection over the instance's stream router, needed to call LoadButtonImages directly.
      shell::HttpConnection connection(instance->StreamRouter(), instance);
      // The failed load returns false, and StartButtons then fetches n.png, giving Next one image.
      EXPECT_FALSE(w.LoadButtonImages(instance, connection));
      StartButtons(w, instance);
      EXPECT_EQ(Count(w, kNext), 1);
    });
  }
}

TEST_F(ButtonImagesTest, FetchedImagesAreTakenAndTheirBuffersDiscarded) {
  // Writes a PNG's bytes into the test directory under the given name.
  auto write = [&](const char* name, const std::vector<std::uint8_t>& png) {
    WriteWholeFile(dir.File(name), std::string(png.begin(), png.end()));
  };
  write("n.png", testing::SquarePng(kRed));
  write("nd.png", testing::SquarePng(kBlue));
  write("s.png", testing::SquarePng(kOrange));
  // A file that exists but is no picture, to see that a bad image is dropped rather than shown.
  WriteWholeFile(dir.File("bad.png"), "not a picture");
  Options options;
  options.parameters = {{"next_but_active", "n.png"},
                        {"next_but_depressed", "nd.png"},
                        {"score_but_depressed", "s.png"},
                        {"mark_but_active", "bad.png"},
                        {"done_but_active", "s.png"}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    instance->SetServerUrl(FileBase().c_str());
    StartButtons(w, instance);
    // The active face is Get(0) and the pressed face Get(1), as the red and blue corners show.
    ASSERT_EQ(Count(w, kNext), 2);
    EXPECT_EQ(w.ButtonImages(kNext)->Get(0)->Argb(0, 0) & 0xFFFFFF, kRed);
    EXPECT_EQ(w.ButtonImages(kNext)->Get(1)->Argb(0, 0) & 0xFFFFFF, kBlue);
    // Score has only a pressed face and gets no set, so an active face is required; Done reuses
    // s.png as its active face and gets one image.
    EXPECT_EQ(Count(w, kScore), 0) << "a pressed face alone gives no images";
    EXPECT_EQ(Count(w, kMark), 0) << "a buffer that is no picture gives none";
    EXPECT_EQ(Count(w, kDone), 1);
    // Every fetched buffer, picture or not, stays in the list but is emptied to size 0 and kNoKind
    // once its image is taken.
    for (const char* name : {"next_but_active", "next_but_depressed", "score_but_depressed",
                             "mark_but_active", "done_but_active"}) {
      shell::DataBuffer* buffer = instance->DataBuffers()->Find(name);
      ASSERT_NE(buffer, nullptr) << name;
      EXPECT_EQ(buffer->Size(), 0) << name;
      EXPECT_EQ(buffer->Kind(), shell::DataBuffer::kNoKind) << name;
    }
    window->RedrawAll();
    EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButNext")), kRed);
  });
}

// ---- Damaged and hostile resource files ---------------------------------------

TEST_F(ButtonImagesTest, ADamagedOrHostileResourceFileIsRefusedAndTheThemeServes) {
  // secret.png sits beside the resource file so the cases can check that a file naming a neighbour
  // is refused; n.png is the page image that shows only when no file was had.
  const std::vector<std::uint8_t> png = testing::SquarePng(kRed);
  WriteWholeFile(dir.File("secret.png"), std::string(png.begin(), png.end()));
  WriteWholeFile(dir.File("n.png"), std::string(png.begin(), png.end()));
  // An inline image appended to the string case, so that file still holds a usable next_but_active
  // entry next to the refused reference.
  std::string inline16 = testing::InlineImage("next_but_active", kRed);
  std::string truncated = ExtraFile({{"next_but_active", kRed}});
  // Cutting the last 40 bytes leaves the inline image incomplete.
  truncated.resize(truncated.size() - 40);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The std::string built with an explicit length of 11 keeps the embedded zero byte, which a
  // plain C string would end at.
  const std::vector<Case> cases = {
      {"an image named beside it",
       "toolkit-resources 1\nlibrary Extra\nmodule npGIFS\n  image next_but_active file=\"secret.png\"\n"},
      {"a string read from beside it",
       "toolkit-resources 1\nlibrary Extra\nmodule npGIFS\n  string Secret file=\"secret.png\"\n" + inline16},
      {"a cut inline image", truncated},
      {"no resource file", "GIF89a not a resource file"},
      {"a packed file that does not unpack", std::string("\x1F\x8B\x08\x00garbage", 11)},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(dir.File("extra.dat"), c.bytes);
    Options options;
    options.parameters = {{"buttondat", "extra.dat"}, {"next_but_active", "n.png"}};
    options.theme = {{"next_but_active", kGreen}};
    Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
      instance->SetServerUrl(FileBase().c_str());
      StartButtons(w, instance);
      ASSERT_EQ(Count(w, kNext), 1);
      const std::uint32_t shown = w.ButtonImages(kNext)->Get(0)->Argb(0, 0) & 0xFFFFFF;
      // An empty file counts as not obtained: the page's n.png is fetched and shows red. The
      // return ends only this case's lambda.
      if (c.bytes.empty()) {
        EXPECT_EQ(shown, kRed) << "nothing was obtained: the page's images serve";
        return;
      }
      // Every other case: the file was had but refused, so the theme's green shows, no page-image
      // buffer exists, and an error names npextra.dat.
      EXPECT_EQ(shown, kGreen) << "the theme: the file was had, so the page's images are not fetched";
      EXPECT_EQ(instance->DataBuffers()->Find("next_but_active"), nullptr);
      EXPECT_TRUE(Reported("npextra.dat")) << "a clear error";
      window->RedrawAll();
      EXPECT_EQ(Centre(window, In(window, "PanelTest", "PButNext")), kGreen);
    });
  }
}

TEST_F(ButtonImagesTest, AResourceFileCannotStandInForThePluginsOwnResources) {
  // Its other modules are never looked at: neither the character buttons'
  // picture nor the theme come from it.
  WriteWholeFile(dir.File("extra.dat"), ExtraFile({{"next_but_active", kRed}}) + "module npIcons\n" +
                                            testing::InlineImage("IconCharBut", kRed) +
                                            "module themeicons\n" +
                                            testing::InlineImage("previous_but_active", kRed));
  // The file also carries npIcons and themeicons modules holding red images.
  Options options;
  options.parameters = {{"buttondat", "extra.dat"}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window*, shell::PluginInstance* instance) {
    instance->SetServerUrl(FileBase().c_str());
    StartButtons(w, instance);
    // Only npGIFS is read: Next gets the file's image, while Previous, present in the file's
    // themeicons module, stays plain.
    EXPECT_EQ(Count(w, kNext), 1);
    EXPECT_EQ(Count(w, kPrevious), 0);
    // The plug-in's own character-button picture keeps its yellow, not the file's red.
    toolkit::Image* face = toolkit::ModuleImage("npIcons", "IconCharBut");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->Argb(0, 0) & 0xFFFFFF, kYellow);
    // The file's npGIFS module is not left registered once loading ends.
    EXPECT_EQ(toolkit::FindModule("npGIFS"), nullptr);
  });
}

TEST_F(ButtonImagesTest, EachLoadSeesTheResourceFileAsItIsThen) {
  // Loaded again after the file changed (as a later page of the same
  // plug-in run would): nothing of the first file is kept, although its
  // buffer is still held; the second buffer, which has no place in the
  // set, goes with its temporary file.
  WriteWholeFile(dir.File("extra.dat"), ExtraFile({{"next_but_active", kRed}}));
  Options options;
  options.parameters = {{"buttondat", "extra.dat"}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window*, shell::PluginInstance* instance) {
    // A temporary directory of this process's own, which no other test fills.
    win32::PathConfig paths = win32::GetPathConfig();
    paths.tempDirectory = dir.File("temp");
    win32::SetPathConfig(paths);
    // Sorted names, so two listings compare equal whatever order the directory iterator gives.
    const auto temporaryFiles = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(paths.tempDirectory))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    instance->SetServerUrl(FileBase().c_str());
    shell::HttpConnection connection(instance->StreamRouter(), instance);
    // After the first load a temporary file holds the first buffer, hence held is not empty.
    EXPECT_TRUE(w.LoadButtonImages(instance, connection));
    ASSERT_EQ(Count(w, kNext), 1);
    EXPECT_EQ(w.ButtonImages(kNext)->Get(0)->Argb(0, 0) & 0xFFFFFF, kRed);
    const std::vector<std::string> held = temporaryFiles();
    EXPECT_FALSE(held.empty());
    WriteWholeFile(dir.File("extra.dat"), ExtraFile({{"next_but_active", kBlue}}));
    // The second load sees the rewritten file and shows blue instead of the first file's red.
    EXPECT_TRUE(w.LoadButtonImages(instance, connection));
    ASSERT_EQ(Count(w, kNext), 1);
    EXPECT_EQ(w.ButtonImages(kNext)->Get(0)->Argb(0, 0) & 0xFFFFFF, kBlue);
    // The same temporary files as before: the first buffer's file is still held and the second
    // buffer's file is already gone.
    EXPECT_EQ(temporaryFiles(), held);
  });
}

// ---- Drawing -------------------------------------------------------------------

TEST_F(ButtonImagesTest, ImageButtonsPlainPressedAndDisabled) {
  Options options;
  // Next has both faces, Help only an active one, for the plain, pressed and disabled drawings
  // below.
  options.theme = {{"next_but_active", kGreen},
                   {"next_but_depressed", kBlue},
                   {"help_but_active", kOrange},
                   {"save_but_active", kPurple}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    StartButtons(w, instance);
    toolkit::Widget* next = In(window, "PanelTest", "PButNext");
    toolkit::Widget* help = In(window, "PanelTest", "PButHelp");
    window->RedrawAll();
    Snapshot(window, "buttons-plain");
    EXPECT_EQ(Centre(window, next), kGreen);
    EXPECT_EQ(Centre(window, help), kOrange);
    const toolkit::Rect helpRect = help->WindowRect();
    // A one-image button has no frame while nothing is pressed.
    const std::uint32_t helpEdge = Pixel(window, helpRect.left + 3, helpRect.top + 3);

    // Filled inside Check, which runs after the press and before the release, while Next is held.
    std::uint32_t nextPressed = 0;
    std::uint32_t helpEdgeWhileTracked = 0;
    PressScript(window)
        .Down(next, 30, 15)
        .Check([&] {
          Snapshot(window, "buttons-pressed");
          nextPressed = Centre(window, next);
          help->Redraw();
          helpEdgeWhileTracked = Pixel(window, helpRect.left + 3, helpRect.top + 3);
        })
        .Up(next, 30, 15)
        .Play();
    // While held, Next shows its blue pressed face; after the release it is back to green.
    EXPECT_EQ(nextPressed, kBlue) << "the pressed face";
    EXPECT_NE(helpEdgeWhileTracked, helpEdge) << "another button raised while one is tracked";
    EXPECT_EQ(Centre(window, next), kGreen);

    // A one-image button pressed: its face moved one pixel in a pressed frame.
    std::uint32_t shiftedCorner = 0;
    std::uint32_t corner = 0;
    // The face is taken as 16 pixels square and centred: for a 60 by 30 button, faceLeft is left +
    // 22 and faceTop is top + 7.
    const toolkit::Rect r = help->WindowRect();
    const int faceLeft = r.left + (r.width - 16) / 2;
    const int faceTop = r.top + (r.height - 16) / 2;
    corner = Pixel(window, faceLeft, faceTop);
    // The corner pixel is read while Help is held; because the face shifts one pixel right and
    // down, that pixel is no longer orange.
    PressScript(window)
        .Down(help, 30, 15)
        .Check([&] { shiftedCorner = Pixel(window, faceLeft, faceTop); })
        .Up(help, 80, 15)
        .Play();
    EXPECT_EQ(corner, kOrange);
    EXPECT_NE(shiftedCorner, kOrange) << "the face moved right and down";

    // A disabled button keeps its face (the centre stays green) while a two-pixel alternating grey
    // pattern shows around it: (2,2) and (3,2) differ, and (2,3) matches (3,2).
    next->Disable();
    window->Update();
    Snapshot(window, "buttons-disabled");
    EXPECT_EQ(Centre(window, next), kGreen);
    const toolkit::Rect n = next->WindowRect();
    const std::uint32_t a = Pixel(window, n.left + 2, n.top + 2);
    const std::uint32_t b = Pixel(window, n.left + 3, n.top + 2);
    EXPECT_NE(a, b) << "the grey pattern behind the face";
    EXPECT_EQ(Pixel(window, n.left + 2, n.top + 3), b);
  });
}

TEST_F(ButtonImagesTest, ADisabledDoneButtonWithImagesIsDrawnOnTheGreyPattern) {
  Options options;
  // Only Done and Review get theme images; the scores panel is shown so both are drawn.
  options.theme = {{"done_but_active", kRed}, {"review_but_active", kBlue}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    StartButtons(w, instance);
    window->Find("PanelTest")->Hide();
    window->Find("PanelScores")->Show();
    window->RedrawAll();
    Snapshot(window, "buttons-done-disabled");
    toolkit::Widget* done = In(window, "PanelScores", "PButDone");
    toolkit::Widget* reviewButton = In(window, "PanelScores", "PButReview");
    ASSERT_FALSE(done->IsEnabled()) << "no done address";
    EXPECT_EQ(done->Proc(), &ImageButtonProc);
    EXPECT_EQ(Centre(window, done), kRed);
    const toolkit::Rect d = done->WindowRect();
    // The disabled pattern alternates in both directions: (1,1) matches (3,1) and (2,2), and
    // differs from (2,1).
    const std::uint32_t first = Pixel(window, d.left + 1, d.top + 1);
    const std::uint32_t second = Pixel(window, d.left + 2, d.top + 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(Pixel(window, d.left + 3, d.top + 1), first);
    EXPECT_EQ(Pixel(window, d.left + 2, d.top + 2), first);
    // The enabled button beside it shows the panel behind its face.
    const toolkit::Rect v = reviewButton->WindowRect();
    // The enabled Review button shows an even panel behind its face, with no pattern.
    EXPECT_EQ(Pixel(window, v.left + 1, v.top + 1), Pixel(window, v.left + 2, v.top + 1));
  });
}

TEST_F(ButtonImagesTest, PlainButtonsAreLabelledInTheButtonColour) {
  // No theme and no parameters, so Previous is drawn as a plain labelled button.
  Run({}, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    StartButtons(w, instance);
    toolkit::Widget* previous = In(window, "PanelTest", "PButPrevious");
    ASSERT_EQ(previous->Proc(), &PlainButtonProc);
    // Pixels of the label that lean to red.
    auto reddish = [&] {
      window->RedrawAll();
      const toolkit::Rect r = previous->WindowRect();
      int count = 0;
      for (int y = r.top; y < r.top + r.height; ++y) {
        for (int x = r.left; x < r.left + r.width; ++x) {
          const std::uint32_t p = Pixel(window, x, y);
          // Counts pixels whose red exceeds both green and blue by more than 60: 0xC01020 gives
          // red 192, green 16, blue 32, and counts.
          const int red = static_cast<int>(p >> 16);
          const int green = static_cast<int>((p >> 8) & 0xFF);
          const int blue = static_cast<int>(p & 0xFF);
          count += red > green + 60 && red > blue + 60;
        }
      }
      return count;
    };
    w.SetButtonColor(model::PackColorCode(0xC0, 0x10, 0x20));
    EXPECT_GT(reddish(), 10);
    Snapshot(window, "buttons-plain-coloured");
    // A black label yields no reddish pixels, so the earlier count came from the button colour.
    w.SetButtonColor(model::kColorCodeBlack);
    EXPECT_EQ(reddish(), 0);
  });
}

// ---- Clicks --------------------------------------------------------------------

int g_saves = 0;
// Counts clicks routed to the save handler; reset before each run.
void CountSave(toolkit::Window*) { ++g_saves; }

TEST_F(ButtonImagesTest, ImageAndPlainButtonsRunTheirClickHandlers) {
  Options options;
  options.theme = {{"save_but_active", kPurple}};
  // The same checks run once with an image button and once with a plain one.
  for (const bool withImages : {true, false}) {
    SCOPED_TRACE(withImages);
    Run(withImages ? options : Options{},
        [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
          g_saves = 0;
          // Bound before StartButtons, so the handler is in place when the buttons are set up.
          w.BindForTest("PanelTest", "PButSave", CountSave);
          StartButtons(w, instance);
          toolkit::Widget* save = In(window, "PanelTest", "PButSave");
          EXPECT_EQ(save->Proc(), withImages ? &ImageButtonProc : &PlainButtonProc);
          ASSERT_TRUE(toolkit::testing::InjectClick(window, "PButSave"));
          EXPECT_EQ(g_saves, 1);
          // Released outside: no click.
          PressScript(window).Down(save).Move(save, -5, -5).Up(save, -5, -5).Play();
          EXPECT_EQ(g_saves, 1);
          EXPECT_EQ(window->Capture(), nullptr);
          // A disabled button ignores the injected click.
          save->Disable();
          toolkit::testing::InjectClick(window, "PButSave");
          EXPECT_EQ(g_saves, 1);
        });
  }
}

// ---- The start -------------------------------------------------------------------

TEST_F(ButtonImagesTest, TheStartSetsUpTheButtonsBeforeTheTestOpens) {
  const std::uint16_t port = TestHttpServer::ClosedPort();
  Options options;
  // rooturl has no scheme and buttondat is relative to it; the request still goes to the loopback
  // port given by target_port.
  options.parameters = {
      {"buttondat", "extra.dat"}, {"rooturl", "127.0.0.1/tests/"}, {"target_port", std::to_string(port)}};
  options.theme = {{"help_but_active", kOrange}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    TestHttpServer server({{TestHttpServer::Reply(200, ExtraFile({{"next_but_active", kRed}}))}}, port);
    ASSERT_EQ(server.Port(), port);
    ASSERT_NO_FATAL_FAILURE(ReceiveSampleTest(instance));
    // StartTest loads the resource file in one request and sets the buttons up: Next from the
    // file, Help from the theme, Previous plain.
    w.StartTest();
    EXPECT_NE(w.Exam(), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Count(w, kNext), 1);
    EXPECT_EQ(Count(w, kHelp), 1);
    EXPECT_EQ(In(window, "PanelTest", "PButNext")->Proc(), &ImageButtonProc);
    EXPECT_EQ(In(window, "PanelTest", "PButHelp")->Proc(), &ImageButtonProc);
    EXPECT_EQ(In(window, "PanelTest", "PButPrevious")->Proc(), &PlainButtonProc);
  });
}

TEST_F(ButtonImagesTest, WithoutAResourceFileTheStartFetchesThePageImages) {
  const std::vector<std::uint8_t> png = testing::SquarePng(kRed);
  WriteWholeFile(dir.File("n.png"), std::string(png.begin(), png.end()));
  Options options;
  options.parameters = {{"next_but_active", "n.png"}};
  Run(options, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance* instance) {
    // With no buttondat, StartTest fetches the page's n.png from the file base, and Next gets that
    // red image as its only face.
    instance->SetServerUrl(FileBase().c_str());
    ASSERT_NO_FATAL_FAILURE(ReceiveSampleTest(instance));
    w.StartTest();
    EXPECT_NE(w.Exam(), nullptr);
    ASSERT_EQ(Count(w, kNext), 1);
    EXPECT_EQ(w.ButtonImages(kNext)->Get(0)->Argb(0, 0) & 0xFFFFFF, kRed);
    EXPECT_EQ(In(window, "PanelTest", "PButNext")->Proc(), &ImageButtonProc);
  });
}

}  // namespace
}  // namespace npoveq::delivery
