// The stand-in plays scripts on the test plug-in (tests/plugin): every
// action reaches the plug-in as a student's would, each step leaves a
// picture, the result server answers and keeps the posts, printed
// documents are kept, and a faulty script or a failed step ends the run
// with exit code 1. Each run is a fresh process: the plug-in, the toolkit
// and the Win32 layer hold process-wide state.
#include "npapi/ScriptPlayer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "npapi/StandIn.h"
#include "npapi/testing/FreshProcess.h"
#include "toolkit/Image.h"
#include "win32/LayerConfig.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;
using testing::RunInFreshProcess;

// Where the test plug-in's widgets lie in its window (testplugin.dat).
struct Area {
  // Pixel rectangle of a widget within the saved picture of the plug-in's window.
  int left, top, width, height;
};
constexpr Area kEcho{10, 44, 300, 56};
constexpr Area kKeys{10, 110, 145, 24};
constexpr Area kClock{165, 110, 145, 24};
[[maybe_unused]] constexpr Area kStatus{10, 144, 300, 24};

// Reads the whole file as binary. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Pixels darker than mid-grey inside an area of a saved picture; -1 when
// the picture cannot be read.
int DarkPixels(const fs::path& png, Area area) {
  std::string bytes = ReadFile(png);
  std::string error;
  std::unique_ptr<toolkit::Image> image =
      toolkit::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
  if (image == nullptr) return -1;
  int dark = 0;
  // Inside the border, so only what the widget shows counts.
  for (int y = area.top + 2; y < area.top + area.height - 2; ++y) {
    for (int x = area.left + 2; x < area.left + area.width - 2; ++x) {
      std::uint32_t argb = image->Argb(x, y);
      // Red, green and blue are summed, giving 0 to 765. A pixel counts as dark below 3 * 128 =
      // 384, so black (0) counts and mid-grey 128,128,128 (384) does not.
      int light = static_cast<int>(((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF));
      if (light < 3 * 128) ++dark;
    }
  }
  return dark;
}

// The rows of an area as bytes, to see whether two pictures differ there.
std::string AreaBytes(const fs::path& png, Area area) {
  // Every pixel of the area, border included, is written row by row as its decimal ARGB followed
  // by a comma, so two strings compare equal only if the area is unchanged. An unreadable picture
  // gives an empty string.
  std::string bytes = ReadFile(png);
  std::string error;
  std::unique_ptr<toolkit::Image> image =
      toolkit::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
  std::string pixels;
  if (image == nullptr) return pixels;
  for (int y = area.top; y < area.top + area.height; ++y) {
    for (int x = area.left; x < area.left + area.width; ++x)
      pixels += std::to_string(image->Argb(x, y)) + ",";
  }
  return pixels;
}

class ScriptPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name go into the directory name, so different tests and
    // processes never share it. A directory left by an earlier run is removed before use.
    root = fs::temp_directory_path() / ("npapi-script-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    out = root / "out";
  }
  void TearDown() override { fs::remove_all(root); }

  // Writes the page (with extra attributes) and its script beside it, and
  // plays them; in the calling (fresh) process.
  int Play(const std::string& script, const std::string& attributes = "",
           const std::string& scriptPath = "") {
    // The Win32 layer's file root is set to root/layer before RunStandIn, so the play uses it.
    win32::PathConfig config;
    config.root = (root / "layer").string();
    win32::SetPathConfig(config);
    std::ofstream(root / "quiz.tst") << "a test file";
    // The @RESULT_HOST@ and @RESULT_PORT@ placeholders are left for the player to fill; the post
    // test checks that they are filled with the result server's address. Extra attributes such as
    // showafter or chatter are added to the embed tag.
    std::ofstream(root / "quiz.html") << "<html><body><embed src=\"quiz.tst\" width=320 height=240 "
                                         "target_machine=\"@RESULT_HOST@\" target_port=\"@RESULT_PORT@\" "
                                         "target=\"results\" userid=\"student 1\" "
                                      << attributes << "></body></html>";
    std::ofstream(root / "quiz.play") << script;
    StandInOptions options;
    options.pluginPath = NPAPI_TEST_PLUGIN;
    options.outDir = out.string();
    options.pagePath = (root / "quiz.html").string();
    // When scriptPath is empty, the quiz.play written beside the page is the one used, as the
    // fault test's expected error path shows.
    options.scriptPath = scriptPath;
    std::ostringstream text;
    std::ostringstream errors;
    // Ordinary output is dropped. Only the error text and report.txt are kept for the checks.
    int code = RunStandIn(options, text, errors);
    // The report is read even after a failed run. A missing report leaves it empty.
    report = ReadFile(out / "report.txt");
    errorText = errors.str();
    return code;
  }

  // The report holds each line, in this order.
  void ExpectLines(const std::vector<std::string>& lines) {
    // Each search starts just past the previous match, so the lines must appear in this order. A
    // line is matched as a substring, so a fragment of a report line is enough. A missing line
    // does not move the position.
    std::size_t at = 0;
    for (const std::string& line : lines) {
      std::size_t found = report.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << report;
      if (found != std::string::npos) at = found + line.size();
    }
  }

  fs::path root;
  fs::path out;
  std::string report;
  std::string errorText;
};

TEST_F(ScriptPlayerTest, ClicksTypingAndKeysReachThePluginAndEachStepLeavesItsPicture) {
  RunInFreshProcess([&] {
    EXPECT_EQ(Play("snapshot opened\n"
                   "click Echo 5 5\n"
                   "type \"Hi, x^2+(1)!\\u00e9\"\n"
                   "expect text Keys \"Shift+1\"\n"
                   "key Backspace Ctrl+Shift+Tab\n"
                   "expect text Echo \"Hi, x^2+(1)!\"\n"
                   "expect text Keys \"Ctrl+Shift+Tab\"\n"
                   "key Alt+F4\n"
                   "expect text Keys \"Alt+F4\"\n"
                   "key Shift+7 Ctrl+Enter\n"
                   "expect text Echo \"Hi, x^2+(1)!&\"\n"
                   "expect part Echo \"x^2+(1)\"\n"),
              0)
        << report << errorText;
    // Each step picture is named with its two-digit step number and its step name, for example
    // "02-click-Echo.png".
    ExpectLines({"[ok]     step 1 (line 1): snapshot opened: 01-opened.png",
                 "[ok]     step 2 (line 2): click Echo 5 5: 02-click-Echo.png",
                 "[ok]     step 3 (line 3): type \"Hi, x^2+(1)!\xC3\xA9\": 13 keys typed; 03-type.png",
                 "[ok]     step 5 (line 5): key Backspace Ctrl+Shift+Tab: 05-key.png",
                 "[ok]     step 11 (line 11): expect text Echo \"Hi, x^2+(1)!&\": 11-expect-Echo.png",
                 "[ok]     step 12 (line 12): expect part Echo \"x^2+(1)\": 12-expect-Echo.png",
                 "[ok]     NPP_Destroy"});
    // The pictures show what the student saw after each step.
    EXPECT_EQ(DarkPixels(out / "01-opened.png", kEcho), 0);
    EXPECT_EQ(DarkPixels(out / "01-opened.png", kKeys), 0);
    EXPECT_EQ(DarkPixels(out / "02-click-Echo.png", kEcho), 0);
    // After typing, Echo shows more than 50 dark pixels of text and Keys more than 10.
    EXPECT_GT(DarkPixels(out / "03-type.png", kEcho), 50);
    EXPECT_GT(DarkPixels(out / "03-type.png", kKeys), 10);
    // Step 5's keys change both the Keys and the Echo areas compared with step 3's picture.
    EXPECT_NE(AreaBytes(out / "05-key.png", kKeys), AreaBytes(out / "03-type.png", kKeys));
    EXPECT_NE(AreaBytes(out / "05-key.png", kEcho), AreaBytes(out / "03-type.png", kEcho))
        << "Backspace took the last character away";
    // For each step from 1 to 11, some file in out must begin with its number. Step 7, for
    // example, gives the prefix "07-", and rfind(prefix, 0) == 0 is a prefix test.
    for (int step = 1; step <= 11; ++step) {
      bool found = false;
      for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02d-", step);
        found = found || entry.path().filename().string().rfind(prefix, 0) == 0;
      }
      EXPECT_TRUE(found) << "no picture of step " << step;
    }
  });
}

TEST_F(ScriptPlayerTest, WaitsMoveTheManualClockSoTimersFireAsTheyFallDue) {
  RunInFreshProcess([&] {
    // The clock's one-second timer is restarted on each tick. wait 999 leaves it short. wait 1
    // reaches 1000 ms and fires once. wait 4000 fires four more times, for 5 s in all, and wait 0
    // fires none.
    EXPECT_EQ(Play("wait 999\n"
                   "expect text Clock \"0 s\"\n"
                   "wait 1\n"
                   "expect text Clock \"1 s\"\n"
                   "wait 4000\n"
                   "expect text Clock \"5 s\"\n"
                   "wait 0\n"),
              0)
        << report << errorText;
    // A clock that restarts its timer each second fires once a second, not
    // once per wait.
    ExpectLines({"step 1 (line 1): wait 999: 0 toolkit timers fired",
                 "step 3 (line 3): wait 1: 1 toolkit timers fired",
                 "step 5 (line 5): wait 4000: 4 toolkit timers fired",
                 "step 7 (line 7): wait 0: 0 toolkit timers fired"});
    // The clock area must differ between the first and the fifth step's pictures.
    EXPECT_NE(AreaBytes(out / "01-wait.png", kClock), AreaBytes(out / "05-wait.png", kClock));
  });
}

TEST_F(ScriptPlayerTest, TheResultServerAnswersAsScriptedAndKeepsEveryPost) {
  RunInFreshProcess([&] {
    // A post answered 500, retried and answered 200; then one answered 503
    // twice, retried once and given up (Cancel is not a box's default);
    // then one the server answers 200 of its own. Two boxes are answered
    // in one line each time.
    EXPECT_EQ(Play("server 500 200\n"
                   "answer retry ok\n"
                   "click Send\n"
                   "expect box \"Post failed: HTTP/1.0 500 Internal Server Error\"\n"
                   "expect box \"Posted: HTTP/1.0 200 OK\"\n"
                   "server 503 503\n"
                   "answer retry cancel\n"
                   "click Send\n"
                   "expect box \"Post failed: HTTP/1.0 503 Service Unavailable\"\n"
                   "expect box \"Post failed: HTTP/1.0 503 Service Unavailable\"\n"
                   "expect text Status \"failed: HTTP/1.0 503 Service Unavailable\"\n"
                   "click Send\n"
                   "expect box \"Posted: HTTP/1.0 200 OK\"\n"),
              0)
        << report << errorText;
    // Posts are numbered across the whole play. The first Send makes two posts. The second also
    // makes two: Retry, then Cancel, which is not IDRETRY, so Post returns. The third Send makes
    // one, so post-5 exists and post-6 does not.
    ExpectLines(
        {"[ok]     result server: 127.0.0.1:",
         "[ok]     step 1 (line 1): server 500 200: the next requests are answered 500 and 200",
         "[ok]     step 3 (line 3): click Send: 03-click-Send.png",
         "[ok]       message box: \"Test plug-in\": \"Post failed: HTTP/1.0 500 Internal Server Error\" "
         "answered retry",
         "[ok]       message box: \"Test plug-in\": \"Posted: HTTP/1.0 200 OK\" answered ok",
         "[ok]       request: post-1.http: \"POST /results HTTP/1.0\", ",
         "answered \"HTTP/1.0 500 Internal Server Error\"",
         "[ok]       request: post-2.http: \"POST /results HTTP/1.0\", ", "answered \"HTTP/1.0 200 OK\"",
         "[ok]     step 8 (line 8): click Send", "answered retry", "answered cancel",
         "[ok]       request: post-3.http: ", "answered \"HTTP/1.0 503 Service Unavailable\"",
         "[ok]       request: post-4.http: ", "answered \"HTTP/1.0 503 Service Unavailable\"",
         // Once the script's statuses are used up, the server answers 200.
         "[ok]     step 12 (line 12): click Send",
         "[ok]       request: post-5.http: ", "answered \"HTTP/1.0 200 OK\""});
    // The saved post is the raw request, starting with its request line and CRLF.
    std::string post = ReadFile(out / "post-1.http");
    EXPECT_EQ(post.rfind("POST /results HTTP/1.0\r\n", 0), 0u) << post;
    // The page's placeholders were filled with the server's address.
    EXPECT_NE(post.find("target_machine=127.0.0.1&target_port="), std::string::npos) << post;
    // No placeholder text remains anywhere in the request.
    EXPECT_EQ(post.find("RESULT_"), std::string::npos) << post;
    // "student 1" is percent-encoded, so its space becomes %20.
    EXPECT_NE(post.find("userid=student%201"), std::string::npos) << post;
    // The retried post sends the same bytes as the first.
    EXPECT_EQ(ReadFile(out / "post-2.http"), post);
    EXPECT_TRUE(fs::exists(out / "post-5.http"));
    EXPECT_FALSE(fs::exists(out / "post-6.http"));
  });
}

TEST_F(ScriptPlayerTest, PrintDialogsAreAnsweredAndPrintedDocumentsKept) {
  RunInFreshProcess([&] {
    // The first dialog is cancelled. The second is answered ok and prints "printed words". The
    // third fails with 0x1009, which the plug-in shows as decimal 4105. The fourth is answered ok
    // again. Only the two ok dialogs produce PDFs, numbered in print order.
    EXPECT_EQ(Play("print cancel\n"
                   "click Print\n"
                   "expect box \"Print cancelled\"\n"
                   "click Echo\n"
                   "type \"printed words\"\n"
                   "click Print\n"
                   "expect text Status \"printed\"\n"
                   "print error 0x1009\n"
                   "click Print\n"
                   "expect box \"Print failed: dialog error 4105\"\n"
                   "print ok\n"
                   "click Print\n"),
              0)
        << report << errorText;
    ExpectLines({"[ok]     step 1 (line 1): print cancel: the next print dialog is answered cancel",
                 "[ok]     step 2 (line 2): click Print", "[ok]       print dialog: answered cancel",
                 "[ok]     step 6 (line 6): click Print", "[ok]       print dialog: answered ok",
                 "[ok]       printed: printed-1.pdf (", "[ok]     step 9 (line 9): click Print",
                 "[ok]       print dialog: answered error 0x1009", "[ok]     step 12 (line 12): click Print",
                 "[ok]       printed: printed-2.pdf ("});
    // The first kept document starts with the PDF signature.
    EXPECT_EQ(ReadFile(out / "printed-1.pdf").rfind("%PDF", 0), 0u);
    EXPECT_TRUE(fs::exists(out / "printed-2.pdf"));
    EXPECT_FALSE(fs::exists(out / "printed-3.pdf"));
    // The print directory of the play is gone.
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      // No entry whose name begins with ".printing-" is left in out.
      EXPECT_NE(entry.path().filename().string().rfind(".printing-", 0), 0u) << entry.path();
    }
  });
}

TEST_F(ScriptPlayerTest, AStepThatFailsEndsTheScriptWithExitCode1) {
  struct Case {
    std::string script;
    std::string attributes;
    std::string failure;
  };
  // "Echo.Send" fails because Send is not inside Echo. Send is 90 pixels wide, so x = 90 is one
  // past its last column, 89. A hidden widget can be neither read nor clicked. With
  // showafter=1000, a click made before the native timer fires finds no window.
  const Case cases[] = {
      {"click Nowhere\nsnapshot never\n", "",
       "[failed] step 1 (line 1): click Nowhere: no widget \"Nowhere\" in the plug-in's toolkit windows; "
       "01-click-Nowhere.png"},
      // A path names the widget inside another: each part must be there.
      {"click Main.Nowhere\n", "",
       "[failed] step 1 (line 1): click Main.Nowhere: no widget \"Main.Nowhere\" in the plug-in's toolkit "
       "windows"},
      {"click Echo.Send\n", "",
       "[failed] step 1 (line 1): click Echo.Send: no widget \"Echo.Send\" in the plug-in's toolkit windows"},
      {"expect text Secret \"not for students\"\n", "",
       "[failed] step 1 (line 1): expect text Secret \"not for students\": widget Secret is hidden"},
      {"click Secret\n", "", "[failed] step 1 (line 1): click Secret: widget Secret is hidden"},
      {"click Send 90 5\n", "",
       "[failed] step 1 (line 1): click Send 90 5: point 90,5 lies outside widget Send (90x24)"},
      // The test plug-in shows no question, so it lists no answer cell.
      {"choose 1\n", "", "[failed] step 1 (line 1): choose 1: the question shown lists 0 answer cells"},
      {"type \"ab\"\nexpect text Echo \"ab\"\n", "",
       "[failed] step 2 (line 2): expect text Echo \"ab\": Echo shows \"\""},
      {"type \"ab\"\nexpect part Echo \"b\"\n", "",
       "[failed] step 2 (line 2): expect part Echo \"b\": Echo shows \"\""},
      {"expect box \"anything\"\n", "",
       "[failed] step 1 (line 1): expect box \"anything\": no message box left to check"},
      {"server 404\nclick Send\nexpect box \"Posted\"\n", "",
       "[failed] step 3 (line 3): expect box \"Posted\": the box showed \"Post failed: HTTP/1.0 404 Not "
       "Found\""},
      // The plug-in makes its window only after a second: a click before
      // then finds nothing to click; after a wait it finds the button.
      {"click Send\n", "showafter=1000",
       "[failed] step 1 (line 1): click Send: the plug-in shows no toolkit window yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunInFreshProcess([&] {
      // "snapshot after" is appended to every script. A failed step must give exit code 1 and
      // leave that snapshot unplayed, while NPP_Destroy and NP_Shutdown still run.
      EXPECT_EQ(Play(c.script + "snapshot after\n", c.attributes), 1) << report << errorText;
      ExpectLines({c.failure, "[failed] script: ended at step", "not played", "[ok]     NPP_Destroy",
                   "[ok]     NP_Shutdown"});
      EXPECT_EQ(report.find("snapshot after:"), std::string::npos) << report;
    });
  }
  RunInFreshProcess([&] {
    // With the same one-second delay, waiting 1000 ms lets the window appear, and the full path
    // TestWin.Main.Send then finds the button.
    EXPECT_EQ(Play("wait 1000\nclick TestWin.Main.Send\nexpect box \"Posted: HTTP/1.0 200 OK\"\n",
                   "showafter=1000"),
              0)
        << report;
  });
}

TEST_F(ScriptPlayerTest, AFaultyOrMissingScriptIsRefusedBeforeThePluginIsLoaded) {
  RunInFreshProcess([&] {
    EXPECT_EQ(Play("snapshot a\nclik Send\n"), 1);
    std::string expected =
        (root / "quiz.play").string() +
        ":2: unknown action \"clik\" (click, choose, type, key, wait, answer, print, server, expect, "
        "snapshot)";
    EXPECT_NE(errorText.find(expected), std::string::npos) << errorText;
    // The report holds only the script failure, with the same path and line as the error text.
    EXPECT_EQ(report, "[failed] script: " + expected + "\n");
    EXPECT_FALSE(fs::exists(out / "window.png")) << "the plug-in was not played";
  });
  RunInFreshProcess([&] {
    // A script path that does not exist also ends with exit code 1 and a "cannot read" message
    // naming the path.
    EXPECT_EQ(Play("snapshot a\n", "", (root / "missing.play").string()), 1);
    EXPECT_NE(errorText.find("cannot read " + (root / "missing.play").string()), std::string::npos)
        << errorText;
  });
}

TEST_F(ScriptPlayerTest, APluginThatKeepsPostingToItselfCannotHoldAStep) {
  RunInFreshProcess([&] {
    // With chatter=yes the plug-in's queue never empties, yet every step still finishes and the
    // play exits 0.
    EXPECT_EQ(Play("click Echo\ntype \"ok\"\nwait 50\nexpect text Echo \"ok\"\n", "chatter=yes"), 0)
        << report << errorText;
  });
}

TEST_F(ScriptPlayerTest, APlayReplacesWhatAnEarlierPlayLeft) {
  RunInFreshProcess([&] {
    // The first play leaves step pictures, a saved post and a printed PDF.
    EXPECT_EQ(Play("snapshot one\nsnapshot two\nclick Send\nclick Print\n"), 0) << report;
    EXPECT_TRUE(fs::exists(out / "04-click-Print.png"));
    EXPECT_TRUE(fs::exists(out / "post-1.http"));
    EXPECT_TRUE(fs::exists(out / "printed-1.pdf"));
    std::ofstream(out / "notes.txt") << "the user's own";
    // "12.png" has no step-number-dash prefix, so it does not look like a step picture.
    std::ofstream(out / "12.png") << "not a step picture";
  });
  RunInFreshProcess([&] {
    // After the second play, out holds only its own picture, report and window picture, plus the
    // two files placed by hand. The first play's pictures, post and PDF are gone.
    EXPECT_EQ(Play("snapshot only\n"), 0) << report;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"01-only.png", "12.png", "notes.txt", "report.txt", "window.png"}));
  });
}

}  // namespace
}  // namespace npoveq::npapi
