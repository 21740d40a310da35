// Tests of the path rules: separators by kind, the parts of a path, and a
// native path keeping its place when a working-copy name is made from it.
#include "base/PathString.h"

#include <gtest/gtest.h>

#include <string>

#include "base/PluginDirectories.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

std::string Text(const UnicodeString& text) { return text.SystemText(); }

TEST(PathStringTest, NormalizeTurnsSeparatorsIntoThePathsOwn) {
  struct Row {
    const char* path;
    const char* normalised;
  };
  const Row rows[] = {
      {"C:/data/x.tst", "C:\\data\\x.tst"},
      {"C:\\data\\x.tst", "C:\\data\\x.tst"},
      // A colon after the drive's is a separator; a leading one stays.
      {"C:a:b", "C:a\\b"},
      {":a:b", ":a\\b"},
      {"HTTP://host\\dir/x.tst", "HTTP///host/dir/x.tst"},
      {"http://host:80/x.tst", "http///host/80/x.tst"},
      // A native absolute path keeps its root.
      {"/tmp/x/b.tst", "\\tmp\\x\\b.tst"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    PathString path(row.path);
    path.Normalize();
    EXPECT_EQ(Text(path), row.normalised);
  }
}

TEST(PathStringTest, PartsOfAPath) {
  struct Row {
    const char* path;
    const char* fileName;
    const char* baseName;
    const char* directory;
    const char* extension;
    const char* withoutExtension;
  };
  const Row rows[] = {
      {"C:/data/x.tst", "x.tst", "x", "C:\\data", "tst", "C:/data/x"},
      {"http://host/dir/x.tst", "x.tst", "x", "http///host/dir", "tst", "http://host/dir/x"},
      // No "." in the file name: the directory is the whole path.
      {"C:\\dir\\name", "name", "name", "C:\\dir\\name", "", "C:\\dir\\name"},
      // The last "." of the whole text, even in a directory.
      {"C:\\dir.old\\name", "name", "name", "C:\\dir.old\\name", "", "C:\\dir"},
      {"x.tar.gz", "x.tar.gz", "x.tar", "x.tar.gz", "gz", "x.tar"},
      {"D:\\a\\b.tst", "b.tst", "b", "D:\\a", "tst", "D:\\a\\b"},
      {"/tmp/x/b.tst", "b.tst", "b", "\\tmp\\x", "tst", "/tmp/x/b"},
      {"", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    PathString path(row.path);
    EXPECT_EQ(Text(path.FileName()), row.fileName);
    EXPECT_EQ(Text(path.BaseName()), row.baseName);
    EXPECT_EQ(Text(path.Directory()), row.directory);
    EXPECT_EQ(Text(path.Extension()), row.extension);
    EXPECT_EQ(Text(path.WithoutExtension()), row.withoutExtension);
    // Each works on a copy.
    EXPECT_EQ(Text(path), row.path);
  }
}

TEST(PathStringTest, WithExtensionReplacesOnlyTheFileNamesExtension) {
  struct Row {
    const char* path;
    const char* extension;
    const char* result;
  };
  const Row rows[] = {
      {"C:\\dir.old\\name", "TMP", "C:\\dir.old\\name.TMP"},
      {"C:\\dir\\name.tst", "", "C:\\dir\\name"},
      {"C:\\dir\\name.tst", "TMP", "C:\\dir\\name.TMP"},
      {"D:\\a\\b.tst", "TMP", "D:\\a\\b.TMP"},
      {"/tmp/x/b.tst", "TMP", "/tmp/x/b.TMP"},
      {"name", "xml", "name.xml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Text(PathString(row.path).WithExtension(row.extension)), row.result);
  }
}

TEST(PathStringTest, PortableNameAndKind) {
  EXPECT_EQ(Text(PathString("\\base:file").PortableName()), "base/file");
  EXPECT_EQ(Text(PathString("chapter:chapter.tst").PortableName()), "chapter/chapter.tst");
  EXPECT_EQ(Text(PathString("a\\b/c").PortableName()), "a/b/c");
  EXPECT_TRUE(PathString("Http://x").IsUrl());
  EXPECT_FALSE(PathString("https://x").IsUrl());
  EXPECT_FALSE(PathString("C:\\http://x").IsUrl());
  EXPECT_EQ(PathString("http://x").Separator(), u'/');
  EXPECT_EQ(PathString("C:\\x").Separator(), u'\\');
  PathString assigned;
  assigned.AssignString(UnicodeString("C:\\y"));
  EXPECT_EQ(Text(assigned), "C:\\y");
}

// A working copy's name is made from the directory and the base name; for a
// native path both must lead back beside the document through the path map.
TEST(PathStringTest, ANativePathKeepsItsPlaceThroughTheWorkingCopyNames) {
  PathString document("/var/tests/b.tst");
  PathString sibling =
      MakeFilePath(document.Directory().SystemText(), (Text(document.BaseName()) + "a.TMP").c_str());
  EXPECT_EQ(win32::NativePath(std::string_view(sibling.SystemText())), "/var/tests/ba.TMP");
  EXPECT_EQ(win32::NativePath(std::string_view(document.WithExtension("TMP").SystemText())),
            "/var/tests/b.TMP");
}

}  // namespace
}  // namespace npoveq::shell
