// Tests of the text sources: lines of files and of toolkit resource
// strings, line ends of every kind, the byte 0xFF, missing sources.
#include "model/TextSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempRootTest.h"
#include "toolkit/testing/ToolkitFixture.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;
using shell::PathString;
using shell::UnicodeString;

using testing::Units;

std::vector<std::u16string> LinesOf(TextSource& source) {
  std::vector<std::u16string> lines;
  for (int guard = 0; guard < 100; ++guard) {
    UnicodeString line = source.ReadLine();
    if (line.IsEmpty()) break;
    lines.push_back(Units(line));
  }
  return lines;
}

// A source that cannot be read answers nothing and leaves a target alone.
void ExpectNothingToRead(TextSource& source) {
  EXPECT_FALSE(source.Exists());
  EXPECT_FALSE(source.Open());
  EXPECT_TRUE(source.ReadLine().IsEmpty());
  UnicodeString target("kept");
  EXPECT_FALSE(source.ReadAll(target));
  EXPECT_EQ(Units(target), u"kept");
}

class TextSourceTest : public toolkit::ToolkitFixture {};

TEST_F(TextSourceTest, FileLinesEndAtEveryKindOfLineEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
    std::u16string all;
  };
  std::string longLine(5000, 'x');
  const Case cases[] = {
      {"crlf", "a\r\nb", {u"a", u"b"}, u"a\rb\r"},
      {"empty lines skipped", "a\n\nb\n", {u"a", u"b"}, u"a\rb\r"},
      {"one line", "x", {u"x"}, u"x\r"},
      {"cr only", "one\rtwo\r\r", {u"one", u"two"}, u"one\rtwo\r"},
      // 0xFF is the character ÿ, never the end of the text.
      {"byte ff", "\xFFnext\n\xFF\nlast", {u"\u00FFnext", u"\u00FF", u"last"}, u"\u00FFnext\r\u00FF\rlast\r"},
      {"code page", "caf\xE9 \x80", {u"caf\u00E9 \u20AC"}, u"caf\u00E9 \u20AC\r"},
      {"nothing", "", {}, u""},
      {"only line ends", "\r\n\n\r", {}, u""},
      {"beyond the read-ahead",
       longLine + "\nend",
       {std::u16string(5000, u'x'), u"end"},
       std::u16string(5000, u'x') + u"\rend\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathString path(WriteFile("lines.txt", c.bytes).c_str());
    FileTextSource lines(path);
    EXPECT_TRUE(lines.Exists());
    EXPECT_EQ(LinesOf(lines), c.lines);
    EXPECT_TRUE(lines.ReadLine().IsEmpty()) << "the end stays the end";

    FileTextSource all(path);
    UnicodeString target("<");
    EXPECT_TRUE(all.ReadAll(target));
    EXPECT_EQ(Units(target), u"<" + c.all);
  }
}

TEST_F(TextSourceTest, FilesOpenOnDemandAndCloseOnce) {
  fs::create_directories(root + "/c/eq");
  WriteFile("c/eq/Defs.txt", "first\nsecond\n");
  // A drive path, found without regard to case.
  FileTextSource source(PathString("C:\\EQ\\defs.TXT"));
  EXPECT_FALSE(source.Close()) << "not open yet";
  EXPECT_EQ(Units(source.ReadLine()), u"first");
  EXPECT_TRUE(source.Open()) << "open already";
  EXPECT_EQ(Units(source.ReadLine()), u"second");
  EXPECT_TRUE(source.Close());
  EXPECT_FALSE(source.Close());
  // Opened again, it reads from the start.
  EXPECT_EQ(Units(source.ReadLine()), u"first");

  FileTextSource missing(PathString((root + "/missing.txt").c_str()));
  ExpectNothingToRead(missing);
  // A directory is no text file.
  FileTextSource directory(PathString((root + "/c").c_str()));
  EXPECT_FALSE(directory.Open());
}

TEST_F(TextSourceTest, ResourceStringsAreReadByGroupAndName) {
  WriteFile("eqdata.txt", "\xEF\xBB\xBFsymbol 1\r\nsymbol \xCF\x80\r\n");
  ASSERT_TRUE(
      OpenText("toolkit-resources 1\n"
               "library TestLib\n"
               "module eqgroup\n"
               "  string text_exp \"line one\\r\\nline two\\n\\nthree\"\n"
               "  string eqdata file=\"eqdata.txt\"\n"
               "  string blank \"\"\n"))
      << toolkit::LastResourceError();

  // "." in the name looks up "_".
  StringTextSource exp(UnicodeString("eqgroup"), PathString("text.exp"));
  EXPECT_EQ(Units(exp.GetName()), u"text_exp");
  EXPECT_TRUE(exp.Exists());
  EXPECT_TRUE(exp.Open());
  EXPECT_EQ(LinesOf(exp), (std::vector<std::u16string>{u"line one", u"line two", u"three"}));
  EXPECT_TRUE(exp.Close());
  UnicodeString all;
  StringTextSource again(UnicodeString("eqgroup"), PathString("text.exp"));
  EXPECT_TRUE(again.ReadAll(all));
  EXPECT_EQ(Units(all), u"line one\rline two\rthree\r");

  // A text file behind the string: UTF-8 with a byte-order mark.
  StringTextSource data(UnicodeString("eqgroup"), PathString("eqdata"));
  EXPECT_EQ(LinesOf(data), (std::vector<std::u16string>{u"symbol 1", u"symbol \u03C0"}));
  EXPECT_TRUE(toolkit::ReportedErrors().empty());

  // A missing string answers nothing, and the toolkit says so itself.
  for (const char* name : {"nothing.here", "text_exp_"}) {
    SCOPED_TRACE(name);
    toolkit::ClearReportedErrors();
    StringTextSource missing(UnicodeString("eqgroup"), PathString(name));
    ExpectNothingToRead(missing);
    EXPECT_FALSE(toolkit::ReportedErrors().empty());
  }
  // An empty string exists but cannot be opened.
  StringTextSource blank(UnicodeString("eqgroup"), PathString("blank"));
  EXPECT_TRUE(blank.Exists());
  EXPECT_FALSE(blank.Open());
}

}  // namespace
}  // namespace npoveq::model
