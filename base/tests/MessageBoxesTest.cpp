// Tests of the message boxes, the text rule and the log file.
#include "base/MessageBoxes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;

class MessageBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    root = fs::temp_directory_path() / ("boxes-" + std::to_string(::getpid()));
    fs::remove_all(root);  // left by a dead process of the same id
    fs::create_directories(root);
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
  }
  void TearDown() override {
    SetErrorBoxOwner(nullptr);
    win32::SetPathConfig(win32::PathConfig{});
    win32::testing::ResetLayer();
    fs::remove_all(root);
  }
  static win32::testing::MessageBoxCall LastBox() {
    auto calls = win32::testing::MessageBoxCalls();
    EXPECT_FALSE(calls.empty());
    return calls.empty() ? win32::testing::MessageBoxCall{} : calls.back();
  }
  static std::string Text(const win32::testing::MessageBoxCall& call) { return win32::ToUtf8(call.text); }
  fs::path root;
};

TEST_F(MessageBoxesTest, FormatsOf254CharactersAreFilledIn255AreShownAsTheyAre) {
  std::string format254 = std::string(250, 'a') + "%d!";  // 253 + 1
  format254 += "b";
  ASSERT_EQ(format254.size(), 254u);
  ReportError(format254.c_str(), 42);
  EXPECT_EQ(Text(LastBox()), std::string(250, 'a') + "42!b");

  std::string format255 = format254 + "c";
  ReportError(format255.c_str(), 42);
  EXPECT_EQ(Text(LastBox()), format255) << "unformatted, with its %d visible";

  std::string format300 = std::string(300, 'x');
  ReportError(format300.c_str(), 1);
  EXPECT_EQ(Text(LastBox()), std::string(255, 'x')) << "the first 255 characters only";

  ReportError("%s", std::string(600, 'y').c_str());
  EXPECT_EQ(Text(LastBox()), std::string(511, 'y')) << "a filled-in text is cut to 511 characters";
}

// The formatter fills in the conversions it knows and copies the format
// unchanged from the first one it does not know: no argument is read for
// it or after it, so a "%S" meant for another formatter shows as written.
TEST_F(MessageBoxesTest, AnUnknownConversionAndWhatFollowsItAreCopiedUnchanged) {
  struct Row {
    const char* format;
    std::string expected;
  };
  // Every row is given the same arguments: 7, "txt", 2.5; only those that
  // the known conversions before the first unknown one name are read.
  const Row rows[] = {
      {"%S", "%S"},
      {"file %S not found", "file %S not found"},
      {"%d then %S then %d", "7 then %S then %d"},
      {"%d %s %S %s", "7 txt %S %s"},
      {"%d%C", "7%C"},
      {"%ls", "%ls"},  // a wide text: the system's texts are bytes
      {"%d %lc", "7 %lc"},
      {"%n%d", "%n%d"},  // never writes through an argument
      {"%d %hn", "7 %hn"},
      {"%m %d", "%m %d"},
      {"%I64d", "%I64d"},
      {"%d %Ld", "7 %Ld"},
      {"%d %hs", "7 %hs"},
      {"%Z", "%Z"},
      {"%d %", "7 %"},  // a lone percent sign at the end
      {"%d %5", "7 %5"},
      {"%d %-08.", "7 %-08."},
      {"100%% of %d%", "100% of 7%"},
      // Known conversions with their flags, widths, precisions and sizes.
      {"%d|%s|%.2f", "7|txt|2.50"},
      {"%5d|%-5s|%+08.3f", "    7|txt  |+002.500"},
      {"%#x|%s|%e", "0x7|txt|2.500000e+00"},
      {"%hd|%.1s|%G", "7|t|2.5"},
      {"%c|%s|%g", "\a|txt|2.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ReportError(row.format, 7, "txt", 2.5);
    EXPECT_EQ(Text(LastBox()), row.expected);
  }
  // The same rule for the log and the headed boxes. (Held in variables:
  // the compiler refuses a literal "%S" for these functions.)
  const char* logFormat = "%d %S\n";
  LogMessage(logFormat, 3);
  std::ifstream in(LogFilePath());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "3 %S\n");
  const char* headedFormat = "%s%S";
  ReportErrorWithHeading("Head", headedFormat, "a");
  EXPECT_EQ(Text(LastBox()), "Head\n\na%S");
  // The copied rest still ends at the text's size.
  std::string longFormat = "%s %S" + std::string(240, 'z');
  ReportError(longFormat.c_str(), std::string(400, 'y').c_str());
  EXPECT_EQ(Text(LastBox()), std::string(400, 'y') + " %S" + std::string(511 - 403, 'z'));
}

TEST_F(MessageBoxesTest, BoxesCarryTheTitleTheOwnerAndTheirButtons) {
  HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  SetErrorBoxOwner(owner);
  ReportError("Unable to create file.");
  auto box = LastBox();
  EXPECT_EQ(win32::ToUtf8(box.caption), "Orvanta Plug-in");
  EXPECT_EQ(box.owner, owner);
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  SetErrorBoxOwner(nullptr);
  ReportErrorWithHeading("Heading", "count %d", 3);
  box = LastBox();
  EXPECT_EQ(Text(box), "Heading\n\ncount 3");
  EXPECT_EQ(box.owner, nullptr);
  ShowMessageBoxOwned("Caption", "100% as it is %d", owner);
  box = LastBox();
  EXPECT_EQ(win32::ToUtf8(box.caption), "Caption");
  EXPECT_EQ(Text(box), "100% as it is %d");
  EXPECT_EQ(box.owner, owner);
}

TEST_F(MessageBoxesTest, QuestionsAnswerTrueOnlyForTheirButton) {
  struct Case {
    bool retry;
    int answer;
    bool expected;
    UINT type;
  };
  const Case cases[] = {
      {true, IDRETRY, true, MB_RETRYCANCEL},
      {true, IDCANCEL, false, MB_RETRYCANCEL},
      {false, IDYES, true, MB_YESNO},
      {false, IDNO, false, MB_YESNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.retry << " " << c.answer);
    win32::testing::ScriptMessageBoxAnswers({c.answer});
    EXPECT_EQ(AskRetry(c.retry, "Server", "try %d", 2), c.expected);
    EXPECT_EQ(LastBox().type, c.type);
    EXPECT_EQ(Text(LastBox()), "Server\n\ntry 2");
  }
  // A missing heading still leaves its empty line pair.
  win32::testing::ScriptMessageBoxAnswers({IDRETRY});
  EXPECT_TRUE(AskRetry(true, nullptr, "try %d", 3));
  EXPECT_EQ(Text(LastBox()), "\n\ntry 3");
  win32::testing::ScriptMessageBoxAnswers({IDYES, IDNO});
  EXPECT_TRUE(AskYesNo("Quit %s?", "now"));
  EXPECT_FALSE(AskYesNo("Quit?"));
}

TEST_F(MessageBoxesTest, LogAppendsTextUnchangedUnderTheLayersRoot) {
  std::string path = LogFilePath();
  EXPECT_EQ(path.rfind(root.string(), 0), 0u) << path << " lies outside the configured root";
  LogMessage("fopen Failed %s\n", "a%b");
  LogMessage("GetLastError() = %d\n", 5);
  LogMessage("no line break");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "fopen Failed a%b\nGetLastError() = 5\nno line break");
}

}  // namespace
}  // namespace npoveq::shell
