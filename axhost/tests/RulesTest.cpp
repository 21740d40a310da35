// The rules the control applies to a page's parameters and to URLs, and the
// texts it logs: MIME type, library, mode and size from the parameters,
// the URL check, the log's time stamps and a file's version.
#include "axhost/AxHolder.h"

#include "com/Sandbox.h"
#include "support/SandboxFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinVer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace npoveq::axhost {
namespace {

// DecideMimeType looks for hints in src before it uses type, and a hint beats a type that names
// another file kind. With no hint, a recognised type comes back as its constant whatever its
// letter case, an unknown type passes through unchanged, and empty input gives the empty text.
TEST(RulesTest, TheSourcesHintsWinOverTheTypeInTheirOrder) {
  struct Case {
    const char* type;
    const char* src;
    const char* mime;
  };
  // Which hint wins follows a fixed precedence, not where the hint sits in src. "tst.cvt" gives
  // the Convene test type even though "tst" comes first, and "iwk-tst" gives the tst type even
  // though "iwk" comes first.
  const Case cases[] = {
      {"", "quiz.tst", kTstType},
      {"", "http://h/tests/quiz.iwk", kIwkType},
      {"application/x-tst-file", "a.cvp.tst", kConveneType},  // "cvp" comes first
      {"", "tst.cvt", kConveneTestType},
      {"", "iwk-tst", kTstType},
      {"Application/X-TST-File", "quiz.bin", kTstType},
      {"APPLICATION/X-IWK-FILE", "", kIwkType},
      {"text/html", "QUIZ.TST", "text/html"},  // the hints are case-sensitive
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " | " + c.src);
    EXPECT_EQ(DecideMimeType(c.type, c.src), c.mime);
  }
}

// The lookup matches the type exactly: "application/x-tst-files", one letter longer than a known
// type, gets no library. Two libraries serve the four known types.
TEST(RulesTest, EachTypeHasItsLibrary) {
  EXPECT_EQ(PluginLibraryFor(kTstType), u"npoveqplugin.dll");
  EXPECT_EQ(PluginLibraryFor(kIwkType), u"npoveqplugin.dll");
  EXPECT_EQ(PluginLibraryFor(kConveneType), u"npqlrk32.dll");
  EXPECT_EQ(PluginLibraryFor(kConveneTestType), u"npqlrk32.dll");
  EXPECT_EQ(PluginLibraryFor("application/x-tst-files"), u"");
  EXPECT_EQ(PluginLibraryFor(""), u"");
}

// InstanceMode gives 2 for any text whose first character is 'y' or 'Y', so "YES!" counts.
// Anything else gives 1, including a leading space, "true" and the empty text.
TEST(RulesTest, ModeAndSizeParameters) {
  const std::pair<const char*, int> modes[] = {{"yes", 2}, {"Yes", 2}, {"y", 2},    {"YES!", 2},
                                               {"no", 1},  {"", 1},    {" yes", 1}, {"true", 1}};
  for (const auto& [text, mode] : modes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(InstanceMode(text), mode);
  }
  // The empty text gives 0, while a text of only spaces gives the fallback (-1). Surrounding
  // spaces and a leading '+' are accepted. A negative number gives 0, and any other character
  // (unit, percent sign, hex prefix, lone sign) gives the fallback. Values clamp at 32767, even
  // for 30 digits that would overflow a 64-bit integer.
  const std::pair<const char*, int> sizes[] = {
      {"", 0},   {"640", 640}, {" 480 ", 480},   {"+12", 12},
      {"-5", 0}, {"100%", -1}, {"12px", -1},     {"0x20", -1},
      {"-", -1}, {"  ", -1},   {"99999", 32767}, {"123456789012345678901234567890", 32767}};
  for (const auto& [text, size] : sizes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SizeFromParameter(text, -1), size);
  }
}

TEST(RulesTest, LogTimesUseTheShortDateAndTheLongTime) {
  struct Case {
    SYSTEMTIME time;
    const char* text;
  };
  // The initialisers follow SYSTEMTIME's field order: year, month, day of week, day, hour, minute,
  // second, milliseconds. So the first case is hour 1, minute 5, second 9, shown as "1:05:09 AM".
  // Hour 0 shows as 12 AM and hour 12 as 12 PM. A time of exactly midnight leaves out the time,
  // giving the date alone.
  const Case cases[] = {
      {{2026, 12, 0, 13, 1, 5, 9, 0}, "12/13/2026 1:05:09 AM"},
      {{2026, 1, 0, 2, 13, 0, 0, 0}, "1/2/2026 1:00:00 PM"},
      {{2026, 1, 0, 2, 12, 30, 0, 0}, "1/2/2026 12:30:00 PM"},
      {{2026, 1, 0, 2, 0, 0, 1, 0}, "1/2/2026 12:00:01 AM"},
      {{2026, 1, 0, 2, 0, 0, 0, 0}, "1/2/2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogTimeText(c.time), c.text);
}

// A backslash is added only when the path does not already end in one, so the result never ends in
// two.
TEST(RulesTest, TrailingBackslash) {
  EXPECT_EQ(AddTrailingBackslash(u"C:\\IE"), u"C:\\IE\\");
  EXPECT_EQ(AddTrailingBackslash(u"C:\\IE\\"), u"C:\\IE\\");
}

using SandboxRulesTest = com::SandboxFixture;

TEST_F(SandboxRulesTest, OnlyWebUrlsAndFilesInThePluginFoldersMayBeOpened) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Both http and https pass in any letter case. A file URL passes only when it points into one of
  // the two plug-in folders seen here, with or without %20 escapes, and also in the
  // "localhost/c|/" form. It fails for ".." that leaves the folder, another host, an escaped zero
  // byte, a malformed or trailing escape, or a bare "file:". Other schemes, relative and
  // scheme-relative URLs, and the empty text all fail.
  const Case cases[] = {
      {"http://127.0.0.1/a.tst", true},
      {"HTTPS://host/a.tst", true},
      {"file:///C:/Program%20Files/Internet%20Explorer/Plugins/a.tst", true},
      {"file://localhost/c|/program files/netscape/communicator/program/plugins/b.tst", true},
      {"file:///C:/Program%20Files/Internet%20Explorer/Plugins/../../../WINDOWS/win.ini", false},
      {"file:///C:/WINDOWS/win.ini", false},
      {"file://server/share/a.tst", false},
      {"file:///C:/Program%20Files/Internet%20Explorer/Plugins/%00a.tst", false},
      {"file:///C:/Program%20Files/Internet%20Explorer/Plugins/%zz", false},
      {"file:///C:/Program%20Files/Internet%20Explorer/Plugins%", false},
      {"file:", false},
      {"javascript:alert(1)", false},
      {"ftp://host/a.tst", false},
      {"a.tst", false},
      {"//host/a.tst", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsAllowedUrl(c.url), c.allowed);
  }
}

// The recording plug-in's image is stamped with a version resource whose only translation is
// language 0x0407 and code page 1252. GetFileVersion must therefore take the translation the
// resource lists, not a fixed language, to return the FileVersion string unchanged.
TEST_F(SandboxRulesTest, AFilesVersionComesFromItsFirstTranslation) {
  std::ifstream built(RECORDING_PLUGIN_PATH, std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
  win32::VersionResourceSpec spec;
  spec.language = 0x0407;
  spec.codePage = 1252;
  spec.strings = {{u"ProductName", u"Stamped"}, {u"FileVersion", u"3.2.1 beta"}};
  std::vector<std::uint8_t> stamped;
  std::string error;
  ASSERT_TRUE(win32::WriteVersionSection(image, win32::MakeVersionResource(spec), &stamped, &error)) << error;
  const std::string path = folder + "/stamped.dll";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stamped.data()), static_cast<std::streamsize>(stamped.size()));
  EXPECT_EQ(GetFileVersion(win32::FromUtf8(path)), u"3.2.1 beta") << "German, Western European";
  const std::string plain = folder + "/plain.dll";
  std::ofstream(plain, std::ios::binary) << "not an image";
  // A file that is not an image and a file that does not exist both give the empty text rather
  // than an error.
  EXPECT_EQ(GetFileVersion(win32::FromUtf8(plain)), u"") << "no version resource";
  EXPECT_EQ(GetFileVersion(win32::FromUtf8(folder + "/missing.dll")), u"");
  EXPECT_EQ(GetFileVersion(win32::FromUtf8(AXHOLDER_PATH)), u"1.1.0.2");
}

}  // namespace
}  // namespace npoveq::axhost
