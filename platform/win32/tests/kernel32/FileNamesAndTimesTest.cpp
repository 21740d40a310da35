// kernel32: short (8.3) paths both ways, file times, the current
// directory, the error mode and the system's error texts.
#include "common/LayerFixture.h"

#include "win32/Windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace npoveq::win32 {
namespace {

// Tests the layer's kernel32 path, time, directory, error-mode and message calls against real
// files built under the fixture's root, where a path "C:\name" lives at root + "/c/name". Each
// test first creates its files natively with Touch and then checks what the Windows calls report
// for them. ShortPath wraps GetShortPathNameW so that any failure or overlong result becomes a
// string no expected path can equal, which makes mismatches show up as plain string differences.
// The current-directory and error-mode tests change state kept by the process or the layer, so
// each restores or walks that state in a fixed order.
class FileNamesAndTimesTest : public LayerFixture {
 protected:
  // Creates the missing parent folders first, because std::ofstream does not; the file gets one
  // byte, "x".
  void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
  }

  static std::u16string ShortPath(const std::u16string& path) {
    WCHAR buffer[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    // A zero length means failure, and a length of MAX_PATH or more is the size that was needed,
    // so the buffer holds no valid answer in either case.
    return length && length < MAX_PATH ? std::u16string(buffer, length) : u"<failed>";
  }
};

TEST_F(FileNamesAndTimesTest, ShortNamesOfSingleNames) {
  struct Case {
    const char* name;
    const char16_t* shortName;
  };
  // Names that already fit 8.3 come back unchanged in their own case, even one that looks like a
  // generated short name. Every other name is uppercased, has spaces and a leading dot dropped,
  // has characters such as "+" and "=" turned into "_", and keeps only its last extension cut to
  // three letters, with "~1" appended.
  const Case cases[] = {
      {"readme.txt", u"readme.txt"},
      {"Plugins", u"Plugins"},
      {"axholder.ocx", u"axholder.ocx"},
      {"npoveqplugin.dll", u"NPOVEQ~1.DLL"},
      {"Program Files", u"PROGRA~1"},
      {"my file.html", u"MYFILE~1.HTM"},
      {".hidden", u"HIDDEN~1"},
      {"a+b=c.txt", u"A_B_C~1.TXT"},
      {"caf\xC3\xA9.tst", u"CAF_~1.TST"},
      {"x.tar.gz", u"XTAR~1.GZ"},
      {"abc.", u"ABC~1"},
      {"UPPER~1.TXT", u"UPPER~1.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder per name ("case0" is a short name itself), so no two collide.
    std::u16string folder = u"case" + FromUtf8(std::to_string(&c - cases));
    Touch(root + "/c/" + ToUtf8(folder) + "/" + c.name);
    EXPECT_EQ(ShortPath(u"C:\\" + folder + u"\\" + FromUtf8(c.name)),
              u"C:\\" + folder + u"\\" + std::u16string(c.shortName));
  }
}

// With three long names sharing the stem "PROGRA", the expected numbers follow the names' order
// ("Program Data" ~1, "Program Files" ~2, "Programmer Tools" ~4) and skip ~3, which a real entry
// already has.
TEST_F(FileNamesAndTimesTest, ShortPathsNumberCollisionsAndLeadBackToTheSameFile) {
  Touch(root + "/c/Program Files/Internet Explorer/Plugins/axholder.ocx");
  Touch(root + "/c/Program Data/x");
  Touch(root + "/c/PROGRA~3/x");  // a real entry with a short-looking name is skipped
  Touch(root + "/c/Programmer Tools/x");
  std::u16string folder = u"C:\\Program Files\\Internet Explorer\\Plugins\\";
  EXPECT_EQ(ShortPath(folder), u"C:\\PROGRA~2\\INTERN~1\\Plugins\\") << "the trailing separator stays";
  // Forward slashes come back as backslashes, the drive letter keeps the case it was given, and
  // components that already fit 8.3 take their on-disk spelling ("Plugins").
  EXPECT_EQ(ShortPath(u"c:/program files/internet explorer/plugins"), u"c:\\PROGRA~2\\INTERN~1\\Plugins");
  EXPECT_EQ(ShortPath(u"C:\\Program Data"), u"C:\\PROGRA~1");
  EXPECT_EQ(ShortPath(u"C:\\Programmer Tools"), u"C:\\PROGRA~4");
  EXPECT_EQ(ShortPath(u"C:\\"), u"C:\\");

  // The short path names the same file for every file call.
  std::u16string shortName = u"C:\\PROGRA~2\\INTERN~1\\Plugins\\axholder.ocx";
  EXPECT_EQ(GetFileAttributesW(shortName.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  // The short folders resolve to their long names even for a file that does not exist yet, whose
  // own last name is kept as given; this is what lets the copy below target a short path.
  EXPECT_EQ(NativePath(std::u16string_view(u"C:\\progra~2\\intern~1\\plugins\\axholder.tmp")),
            root + "/c/Program Files/Internet Explorer/Plugins/axholder.tmp");
  EXPECT_TRUE(CopyFileW(shortName.c_str(), u"C:\\PROGRA~2\\INTERN~1\\Plugins\\axholder.tmp", FALSE));
  EXPECT_TRUE(std::filesystem::exists(root + "/c/Program Files/Internet Explorer/Plugins/axholder.tmp"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\PROGRA~9\\x"), INVALID_FILE_ATTRIBUTES) << "no such short name";

  // Ten names on one stem: the base is cut so the number fits.
  for (int i = 0; i < 10; ++i) Touch(root + "/c/many/longname " + std::to_string(i) + ".txt");
  EXPECT_EQ(ShortPath(u"C:\\many\\longname 0.txt"), u"C:\\many\\LONGNA~1.TXT");
  // With ten names, "~10" needs three characters, so the base is cut to five: "LONGN" + "~10" is
  // eight.
  EXPECT_EQ(ShortPath(u"C:\\many\\longname 9.txt"), u"C:\\many\\LONGN~10.TXT");
  // A lowercase spelling of a generated short name still finds the file.
  EXPECT_EQ(GetFileAttributesW(u"C:\\many\\longn~10.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));

  // A native path keeps its form. (Only its end is checked: the folders
  // above the root are shared with other tests.)
  std::u16string nativeShort = ShortPath(FromUtf8(root + "/c/Program Files"));
  ASSERT_GT(nativeShort.size(), 9u);
  EXPECT_EQ(nativeShort.substr(0, 5), u"/tmp/");
  EXPECT_EQ(nativeShort.substr(nativeShort.size() - 11), u"/c/PROGRA~2");
}

TEST_F(FileNamesAndTimesTest, ShortPathFailuresAndBufferRule) {
  Touch(root + "/c/Long Folder Name/file.txt");
  WCHAR buffer[64];
  // A missing file in an existing folder and a missing folder give different errors,
  // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Long Folder Name\\missing.txt", buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetShortPathNameW(u"C:\\No Folder\\file.txt", buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetShortPathNameW(nullptr, buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // "C:\LONGFO~1\file.txt" is 20 characters: 21 are needed with the NUL.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Long Folder Name\\file.txt", buffer, 20), 21u);
  // When the buffer fits, the result is the length without the NUL, one less than the size asked
  // for on the failing call above.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Long Folder Name\\file.txt", buffer, 21), 20u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\LONGFO~1\\file.txt");
}

TEST_F(FileNamesAndTimesTest, FileTimesReadAndCompare) {
  Touch(root + "/c/old.dll");
  Touch(root + "/c/new.dll");
  // 2001-09-09 01:46:40 UTC and one second later.
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/c/old.dll").c_str(), times, 0), 0);
  // Only the modification time of new.dll is moved, so the two files differ in write time alone.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/c/new.dll").c_str(), times, 0), 0);
  auto writeTime = [](LPCWSTR name) {
    FILETIME write{};
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &write));
    CloseHandle(file);
    return write;
  };
  FILETIME old = writeTime(u"C:\\old.dll");
  FILETIME recent = writeTime(u"C:\\new.dll");
  // 100 ns steps since 1601: (1000000000 + 11644473600) * 10^7.
  EXPECT_EQ(std::uint64_t(old.dwHighDateTime) << 32 | old.dwLowDateTime, 126444736000000000ull);
  EXPECT_EQ(CompareFileTime(&old, &recent), -1);
  EXPECT_EQ(CompareFileTime(&recent, &old), 1);
  EXPECT_EQ(CompareFileTime(&old, &old), 0);
  // FILETIME lists dwLowDateTime before dwHighDateTime, so highOnly is high 1, low 0 and lowOnly
  // is high 0, low 0xFFFFFFFF.
  FILETIME highOnly{0, 1};
  FILETIME lowOnly{0xFFFFFFFF, 0};
  EXPECT_EQ(CompareFileTime(&lowOnly, &highOnly), -1) << "the high part decides first";
  EXPECT_FALSE(GetFileTime(INVALID_HANDLE_VALUE, nullptr, nullptr, &old));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FileNamesAndTimesTest, CurrentDirectoryChangesAndRelativeNamesFollow) {
  char saved[4096];
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  Touch(root + "/c/Program Files/Plugins/here.txt");
  EXPECT_TRUE(SetCurrentDirectoryW(u"C:\\PROGRAM FILES\\plugins"));
  WCHAR current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  // The answer is the native path with the on-disk spelling, not the Windows spelling given to
  // SetCurrentDirectoryW.
  EXPECT_EQ(ToUtf8(std::u16string(current, length)), root + "/c/Program Files/Plugins");
  // A relative name is resolved against the directory set just before.
  EXPECT_EQ(GetFileAttributesW(u"here.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(SetCurrentDirectoryW(current)) << "the native answer goes back in";

  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Missing"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // A path naming a file rather than a folder fails with ERROR_DIRECTORY.
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Program Files\\Plugins\\here.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(FileNamesAndTimesTest, ErrorModeIsKeptAndAnsweredBack) {
  // Each call returns the mode set by the one before, so the three calls must run in this order;
  // the first expects a previous mode of 0.
  EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), 0u);
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | 0x40000), UINT(SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(SetErrorMode(0), UINT(SEM_FAILCRITICALERRORS)) << "bits the platform lacks are not kept";
}

TEST_F(FileNamesAndTimesTest, SystemErrorTexts) {
  struct Case {
    DWORD code;
    const char16_t* text;
  };
  const Case cases[] = {
      {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
      {ERROR_SHARING_VIOLATION,
       u"The process cannot access the file because it is being used by another process.\r\n"},
      {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n"},
      {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
  };
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WCHAR buffer[256];
    // The returned length leaves out the NUL, which the next check finds right after the text.
    DWORD length = FormatMessageW(kFlags, nullptr, c.code, 0, buffer, 256, nullptr);
    EXPECT_EQ(std::u16string(buffer, length), c.text);
    EXPECT_EQ(buffer[length], 0);
  }
  WCHAR small[19];
  EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, small, 19, nullptr), 0u)
      << "\"Access is denied.\\r\\n\" and its NUL need 20";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  WCHAR exact[20];
  // A 20-character buffer fits the 19 characters and the NUL, and naming US English explicitly
  // gives the same text as language 0.
  EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           exact, 20, nullptr),
            19u);
  WCHAR buffer[256];
  // An unknown message number fails with ERROR_MR_MID_NOT_FOUND.
  EXPECT_EQ(FormatMessageW(kFlags, nullptr, 0x1234567, 0, buffer, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(
      FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, MAKELANGID(0x07, 0x01), buffer, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND)) << "there are no German texts";
}

}  // namespace
}  // namespace npoveq::win32
