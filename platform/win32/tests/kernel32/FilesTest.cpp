// kernel32 files: the old file calls, handles, the path map, attributes,
// copies, search and temporary names.
#include "common/LayerFixture.h"

#include "win32/Windows.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace npoveq::win32 {
namespace {

// Exercises the layer's kernel32 file calls against native files under the fixture's root. These
// cover the old _l/_h handle calls, CreateFileW handles, the mapping of drive paths onto that
// root, attributes, copy, move and delete, pattern search, and temporary names. Results are
// checked natively through ReadNative or std::filesystem, and handle leaks through
// testing::OpenFileCount. The last test swaps the layer's read and write calls through
// testing::SetFileSystemCalls so that short reads and a full disk can be produced on demand.
class FilesTest : public LayerFixture {
 protected:
  // Reads in binary mode so the bytes compare exactly with what the calls wrote.
  std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(FilesTest, OldFileCallsWriteSeekReadAndTruncate) {
  std::string name = root + "/data.bin";
  HFILE file = _lcreat(name.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(_hwrite(file, "0123456789", 10), 10);
  // After ten bytes, seeking to 4 places the zero-length write below, which cuts the file to
  // "0123".
  EXPECT_EQ(_llseek(file, 4, FILE_BEGIN), 4);
  // A write of nothing ends the file where the position is.
  EXPECT_EQ(_lwrite(file, "", 0), 0u);
  EXPECT_EQ(_llseek(file, 0, FILE_END), 4);
  EXPECT_EQ(_llseek(file, 1, FILE_BEGIN), 1);
  char buffer[16] = {};
  // From position 1 only three bytes remain, "123"; the zeroed buffer keeps them NUL-terminated
  // for EXPECT_STREQ.
  EXPECT_EQ(_hread(file, buffer, 16), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(_lread(file, buffer, 16), 0u) << "at the end a read gives nothing";
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(ReadNative(name), "0123");

  // The handle stays refused after its first close rather than being reused.
  EXPECT_EQ(_lclose(file), HFILE_ERROR) << "closing twice is refused";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(_hread(file, buffer, 1), HFILE_ERROR) << "a closed handle is refused";
}

TEST_F(FilesTest, NamesInTheSystemCodePageBecomeUtf8Names) {
  HFILE file = _lcreat("C:\\caf\xE9 \x80.txt", 0);  // "café €.txt" in Windows-1252
  ASSERT_NE(file, HFILE_ERROR);
  _lclose(file);
  EXPECT_TRUE(std::filesystem::exists(root + "/c/caf\xC3\xA9 \xE2\x82\xAC.txt"));
  // The UTF-8 name on disk is found again through a wide path whose ASCII letters differ in case.
  EXPECT_EQ(GetFileAttributesW(u"C:\\CAF\u00E9 \u20AC.TXT"), DWORD(FILE_ATTRIBUTE_NORMAL));
}

TEST_F(FilesTest, OpenModesAndMissingFiles) {
  std::string name = root + "/ro.txt";
  std::ofstream(name) << "abc";
  HFILE reader = _lopen(name.c_str(), OF_READ | OF_SHARE_DENY_NONE);
  ASSERT_NE(reader, HFILE_ERROR);
  EXPECT_EQ(_hwrite(reader, "x", 1), HFILE_ERROR) << "a read-only open cannot write";
  _lclose(reader);
  // OF_READWRITE opens without truncating, so the write at position 0 replaces only the first
  // byte: "abc" becomes "Xbc".
  HFILE writer = _lopen(name.c_str(), OF_READWRITE);
  ASSERT_NE(writer, HFILE_ERROR);
  EXPECT_EQ(_hwrite(writer, "X", 1), 1);
  _lclose(writer);
  EXPECT_EQ(ReadNative(name), "Xbc");

  EXPECT_EQ(_lopen((root + "/missing").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // Zero open files shows that the failed open left no handle behind and that every earlier close
  // freed its handle.
  EXPECT_EQ(testing::OpenFileCount(), 0u);
}

TEST_F(FilesTest, WindowsPathsMapUnderTheRootAndIgnoreCase) {
  std::filesystem::create_directories(root + "/c/Plugin");
  std::ofstream(root + "/c/Plugin/npOVEQPlugin.DAT") << "resources";
  for (const char16_t* spelling : {u"C:\\Plugin\\npOVEQPlugin.DAT", u"c:\\plugin\\npoveqplugin.dat",
                                   u"C:/PLUGIN/NPOVEQPLUGIN.DAT", u"file:C|\\plugin\\npoveqplugin.dat"}) {
    std::u16string path(spelling);
    // The test strips "file:" itself, so the layer sees the "C|" drive form.
    if (path.rfind(u"file:", 0) == 0) path = path.substr(5);
    SCOPED_TRACE(ToUtf8(path));
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Nine bytes is the length of "resources".
    EXPECT_EQ(GetFileSize(file, nullptr), 9u);
    EXPECT_TRUE(CloseHandle(file));
  }
  // A new file keeps the spelling it was given, inside the folded directory.
  HANDLE made = CreateFileW(u"C:\\PLUGIN\\New.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(made, "hi", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  CloseHandle(made);
  EXPECT_EQ(ReadNative(root + "/c/Plugin/New.log"), "hi");
  EXPECT_EQ(CreateFileW(u"C:\\plugin\\new.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  // OPEN_ALWAYS over an existing file neither fails nor truncates it, so the end is still at the
  // two bytes written before.
  HANDLE again = CreateFileW(u"C:\\plugin\\new.log", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << "success over an existing file says so";
  EXPECT_EQ(SetFilePointer(again, 0, nullptr, FILE_END), 2u);
  CloseHandle(again);
}

TEST_F(FilesTest, PathMapTable) {
  struct Case {
    const char* given;
    std::string expected;
  };
  // Separators of both kinds are accepted and trailing ones dropped, a bare drive maps to its
  // lowercase letter, and "." and ".." are resolved. A ".." above the drive's top stays at root +
  // "/c", and a native absolute path only has doubled slashes collapsed.
  const Case cases[] = {
      {"C:\\npoveqplugin.log", root + "/c/npoveqplugin.log"},
      {"c:/Dir\\Sub/", root + "/c/Dir/Sub"},
      {"D:", root + "/d"},
      {"C|/x.htm", root + "/c/x.htm"},
      {"C:\\a\\.\\b\\..\\c", root + "/c/a/c"},
      {"C:\\..\\..\\etc\\passwd", root + "/c/etc/passwd"},
      {"/usr//lib/", "/usr/lib"},
  };
  for (const Case& c : cases) EXPECT_EQ(NativePath(std::string_view(c.given)), c.expected) << c.given;
}

TEST_F(FilesTest, AttributesCopyRenameDelete) {
  std::filesystem::create_directories(root + "/c");
  std::ofstream(root + "/c/a.txt") << "text";
  EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(SetFileAttributesW(u"C:\\a.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt") & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
  // The file is set back to FILE_ATTRIBUTE_NORMAL before it is copied and renamed.
  EXPECT_TRUE(SetFileAttributesW(u"C:\\a.txt", FILE_ATTRIBUTE_NORMAL));

  // With TRUE an existing target makes the copy fail; with FALSE at 554 it is overwritten.
  EXPECT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", TRUE));
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", TRUE)) << "the target exists";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", FALSE));
  EXPECT_FALSE(CopyFileW(u"C:\\none", u"C:\\c.txt", FALSE));
  EXPECT_EQ(GetFileAttributesW(u"C:\\c.txt"), INVALID_FILE_ATTRIBUTES) << "a failed copy leaves nothing";

  // b.txt exists from the copies, so this rename is refused.
  EXPECT_FALSE(MoveFileW(u"C:\\a.txt", u"C:\\b.txt")) << "rename never replaces";
  EXPECT_TRUE(MoveFileW(u"C:\\a.txt", u"C:\\moved.txt"));
  EXPECT_EQ(ReadNative(root + "/c/moved.txt"), "text");
  EXPECT_TRUE(DeleteFileW(u"C:\\moved.txt"));
  EXPECT_FALSE(DeleteFileW(u"C:\\moved.txt"));

  EXPECT_TRUE(CreateDirectoryW(u"C:\\dir", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\dir", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Removing uses a different case from the one created, and still finds the folder.
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\DIR"));
}

TEST_F(FilesTest, SearchFindsFilesAndDirectoriesByPattern) {
  std::filesystem::create_directories(root + "/c/fonts/sub");
  for (const char* name : {"one.ttf", "Two.TTF", "three.txt"})
    std::ofstream(root + "/c/fonts/" + name) << "x";
  auto names = [](LPCWSTR pattern) {
    std::set<std::string> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    // A pattern that matches nothing gives an empty set, without the checks that follow.
    if (find == INVALID_HANDLE_VALUE) return found;
    do found.insert(ToUtf8(reinterpret_cast<const char16_t*>(data.cFileName)));
    while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return found;
  };
  EXPECT_EQ(names(u"C:\\fonts\\*.ttf"), (std::set<std::string>{"one.ttf", "Two.TTF"}));
  // Four entries means the three files and "sub", with no "." or ".." entries.
  EXPECT_EQ(names(u"C:\\fonts\\*.*").size(), 4u);
  EXPECT_EQ(names(u"C:\\fonts\\t?o.ttf"), (std::set<std::string>{"Two.TTF"}));
  // A pattern without wildcards finds the entry itself, reported in its on-disk spelling.
  EXPECT_EQ(names(u"C:\\FONTS"), (std::set<std::string>{"fonts"}));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"C:\\fonts\\*.png", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  HANDLE find = FindFirstFileW(u"C:\\fonts\\sub", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(CloseHandle(find)) << "CloseHandle also closes a search";
}

TEST_F(FilesTest, SearchMarksSymbolicLinks) {
  std::filesystem::create_directories(root + "/c/real");
  std::ofstream(root + "/c/real/file.txt") << "x";
  std::filesystem::create_directory_symlink(root + "/c/real", root + "/c/linked");
  std::filesystem::create_symlink(root + "/c/real/file.txt", root + "/c/link.txt");
  struct Row {
    const char16_t* pattern;
    DWORD attributes;
  };
  // A link to a folder is marked as both directory and reparse point, while a link to a file
  // carries only FILE_ATTRIBUTE_REPARSE_POINT, without FILE_ATTRIBUTE_NORMAL.
  const Row rows[] = {{u"C:\\real", FILE_ATTRIBUTE_DIRECTORY},
                      {u"C:\\linked", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
                      {u"C:\\link.txt", FILE_ATTRIBUTE_REPARSE_POINT},
                      {u"C:\\real\\file.txt", FILE_ATTRIBUTE_NORMAL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.pattern));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(reinterpret_cast<LPCWSTR>(row.pattern), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, row.attributes);
    FindClose(find);
  }
}

TEST_F(FilesTest, TempNamesAreCreatedExclusivelyInTheLayersDirectory) {
  WCHAR dir[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, dir);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(ToUtf8(reinterpret_cast<const char16_t*>(dir)), root + "/temp/");
  // The short call may leave dir incomplete, so the path is fetched again on the next line.
  EXPECT_EQ(GetTempPathW(2, dir), length + 1) << "a short buffer gets the size needed";
  GetTempPathW(MAX_PATH, dir);

  std::set<std::u16string> seen;
  for (int i = 0; i < 20; ++i) {
    WCHAR name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(dir, u"npv", 0, name), 0u);
    std::u16string made(reinterpret_cast<const char16_t*>(name));
    EXPECT_TRUE(seen.insert(made).second);
    // The name is the folder, the three-letter prefix, eight characters of number and ".TMP".
    EXPECT_EQ(made.size(), std::u16string(reinterpret_cast<const char16_t*>(dir)).size() + 3 + 8 + 4);
    EXPECT_EQ(GetFileAttributesW(name), DWORD(FILE_ATTRIBUTE_NORMAL)) << "the file exists at once";
    struct stat info;
    ASSERT_EQ(::stat(ToUtf8(made).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  WCHAR fixed[MAX_PATH];
  EXPECT_EQ(GetTempFileNameW(dir, u"abcdef", 0x1234, fixed), 0x1234u);
  // The prefix is cut to three letters, and the given number is written as hex without padding and
  // returned as the result.
  EXPECT_EQ(ToUtf8(reinterpret_cast<const char16_t*>(fixed)), root + "/temp/abc1234.TMP");
}

TEST_F(FilesTest, ShortAndFailingSystemCalls) {
  // Static, so the lambda below, which captures nothing, can still use it.
  static int writesLeft;
  testing::FileSystemCalls calls;
  // Reads come back one byte at a time; they are continued to the full count.
  calls.read = [](int fd, void* buffer, std::size_t count) {
    // A count of zero is passed on as zero; any other count reads a single byte.
    return long(::read(fd, buffer, count ? 1 : 0));
  };
  calls.write = [](int fd, const void* buffer, std::size_t count) -> long {
    // Only the first write gets through; every later one fails with ENOSPC, which the layer
    // reports as ERROR_DISK_FULL.
    if (writesLeft-- <= 0) {
      errno = ENOSPC;
      return -1;
    }
    return long(::write(fd, buffer, count));
  };
  writesLeft = 1;
  testing::SetFileSystemCalls(calls);
  HFILE file = _lcreat((root + "/short").c_str(), 0);
  EXPECT_EQ(_hwrite(file, "abcdef", 6), 6);
  EXPECT_EQ(_hwrite(file, "g", 1), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  _llseek(file, 0, FILE_BEGIN);
  char buffer[8] = {};
  // The six bytes come back in one call although each underlying read gives a single byte.
  EXPECT_EQ(_hread(file, buffer, 8), 6);
  EXPECT_STREQ(buffer, "abcdef");
  _lclose(file);
}

}  // namespace
}  // namespace npoveq::win32
