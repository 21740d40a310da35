// The installer's rules that need no files: version texts compared as
// numbers, the IE version that gets the host control, page origins, and
// the manifest's lines.
#include "installer/XInstall.h"

#include "win32/LayerConfig.h"

#include <gtest/gtest.h>

namespace npoveq::installer {
namespace {

// Each row compares the installed text a with the packaged text b: -1 when a is newer, 1 when b is
// newer, 0 when equal. For "10.0" against "9.9" the first numbers are 10 and 9, so the installed
// side wins (-1), although character order would put "1" before "9".
TEST(VersionRulesTest, VersionsCompareNumberByNumber) {
  struct Row {
    std::u16string_view a, b;
    int expected;
  };
  const Row rows[] = {
      {u"7.4.0.2", u"7.4.0.1", -1},  // installed newer
      {u"7.4.0.1", u"7.4.0.2", 1},   // packaged newer
      {u"7.4.0.0", u"7.4.0.0", 0},   // equal
      {u"7,4", u"7.4.1", 1},         // a missing number counts as 0
      {u"7.4", u"7.4.0.0", 0},
      {u"7, 4, 0, 1", u"7.4.0.1", 0},  // spaces before numbers
      {u"10.0", u"9.9", -1},           // whole numbers, not characters
      {u"0.0", u"7.4.0.0", 1},
      {u"", u"7.4", 1},  // no version at all counts as 0
      {u"", u"", 0},
  };
  for (const Row& row : rows) {
    // Labels a failing row with both texts, turned into UTF-8 because gtest's trace takes narrow
    // strings.
    SCOPED_TRACE(win32::ToUtf8(row.a) + " vs " + win32::ToUtf8(row.b));
    EXPECT_EQ(CompareVersions(row.a, row.b), row.expected);
  }
}

TEST(VersionRulesTest, AVersionThatDoesNotParseIsAnError) {
  // An empty whole text counts as 0, but an empty number between or after dots ("7..4", "7.4."), a
  // letter, a semicolon or an eleven-digit number must throw.
  for (std::u16string_view bad : {u"7.x", u"beta", u"7..4", u"7.4.", u"99999999999.1", u"7;4"}) {
    SCOPED_TRACE(win32::ToUtf8(bad));
    // Both argument positions are tried, so a bad text is rejected whether it is the installed or
    // the packaged side.
    EXPECT_THROW(CompareVersions(bad, u"7.4"), VersionError);
    EXPECT_THROW(CompareVersions(u"7.4", bad), VersionError);
  }
}

// The answer is true from major version 5 on: "4.72.3110.8" is false and "5.0" is true. An empty
// text is false, matching the rule that it counts as 0, while "x6" throws, so leading letters are
// not skipped.
TEST(VersionRulesTest, IEFromVersionFiveOnGetsTheHost) {
  struct Row {
    std::u16string_view version;
    bool above4;
  };
  const Row rows[] = {{u"6.0.2800.1106", true}, {u"4.72.3110.8", false}, {u"5.0", true},
                      {u"10.0.9200", true},     {u"11.0.9600", true},    {u"", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(win32::ToUtf8(row.version));
    EXPECT_EQ(IsIEVersionAbove4(row.version), row.above4);
  }
  EXPECT_THROW(IsIEVersionAbove4(u"x6"), VersionError);
}

// "12.0" must give 12, so the first number is read as a whole and not as its first digit.
TEST(VersionRulesTest, MajorVersionIsTheWholeFirstNumber) {
  EXPECT_EQ(MajorVersion(u"5.1.0.3"), 5u);
  EXPECT_EQ(MajorVersion(u"12.0"), 12u);
  EXPECT_EQ(MajorVersion(u"7"), 7u);
}

// The host is lower-cased, a non-default port is kept, and path and query are dropped. Addresses
// with a user part, relative names and empty text all give an empty origin.
TEST(VersionRulesTest, OriginsOfPageAddresses) {
  struct Row {
    const char* url;
    const char* origin;
  };
  const Row rows[] = {
      {"http://Install.Example.test/page.html", "http://install.example.test"},
      {"https://example.test:8443/a/b?c", "https://example.test:8443"},
      {"http://example.test", "http://example.test"},
      {"http://user@evil.test/page", ""},  // user parts are no origin
      {"page.html", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(UrlOrigin(row.url), row.origin);
  }
}

TEST(VersionRulesTest, ManifestLinesAreCheckedBeforeUse) {
  const std::string digest(64, 'a');
  PackageManifest manifest;
  std::string reason;
  // Lines are a 64-digit hex digest, one space and a name. Both "\r\n" and "\n" end a line, and
  // the blank line between them is skipped.
  ASSERT_TRUE(
      ParseManifest(digest + " npoveqplugin.dll\r\n\r\n" + digest + " Axholder.OCX\n", &manifest, &reason))
      << reason;
  EXPECT_EQ(manifest.files.size(), 2u);
  // Names are stored upper-cased, so "Axholder.OCX" is found as "AXHOLDER.OCX".
  EXPECT_TRUE(manifest.files.contains(u"AXHOLDER.OCX"));
  // The digest is kept as bytes, not text: "aa" becomes the byte 0xAA.
  EXPECT_EQ(manifest.files.at(u"NPOVEQPLUGIN.DLL")[0], 0xAA);

  struct Row {
    std::string text;
    const char* why;
  };
  // Every name here must be refused: anything other than a bare file name in the package folder, a
  // digest one digit short, non-hex digits, a name run into the digest, or no name at all.
  const Row bad[] = {
      {digest + " ..\\evil.dll", "a path leaving the folder"},
      {digest + " sub/evil.dll", "a sub-path"},
      {digest + " c:evil.dll", "a drive"},
      {digest + " ..", "the parent folder"},
      {std::string(63, 'a') + " short.dll", "a short digest"},
      {std::string(64, 'g') + " bad.dll", "a digest that is no hex"},
      {digest + "npoveqplugin.dll", "no space"},
      {digest + " ", "no name"},
  };
  for (const Row& row : bad) {
    SCOPED_TRACE(row.why);
    // The same manifest and reason are reused across rows; each failure must also fill in a
    // reason.
    EXPECT_FALSE(ParseManifest(row.text, &manifest, &reason));
    EXPECT_FALSE(reason.empty());
  }
}

}  // namespace
}  // namespace npoveq::installer
