// Tests of the zip archive: entries of files, blocks, pieces and records
// checked by unzip and by our own reading of the central directory, portable
// and relative names, the name memory, DOS times, extraction of archives
// made by zip, and every way writing and extraction can fail.
#include "model/ZipArchive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "TempRootTest.h"
#include "ZipTestSupport.h"
#include "model/MMemoryHolder.h"
#include "model/MergeWriter.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;
using shell::PathString;
using namespace ziptest;
using testing::ReadFile;
using testing::WriteFile;

// Text that deflates well, and bytes that do not deflate at all.
std::string Mixed(std::size_t size, unsigned seed = 7) {
  // Each call with the same size and seed gives the same text. It repeats lines of the form "line
  // N of the test\r\n" with N below 1000, then cuts the result to exactly size bytes, which can
  // end it in the middle of a line.
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(random() % 1000) + " of the test\r\n";
  text.resize(size);
  return text;
}
// Fills every byte from the generator, so the result barely shrinks when deflated; tests use it to
// force many writes.
std::string Noise(std::size_t size, unsigned seed = 9) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Packs the date into the high half and the time into the low half, which keeps numeric order
// equal to time order for dates 1980 to 2107. Seconds are halved, so an odd second reads back one
// lower. For example, Dos(2003, 4, 5, 6, 7, 8) has date 23<<9 | 4<<5 | 5 = 11909 and time 6<<11 |
// 7<<5 | 4 = 12516.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

// Sets the file's last write to a local time.
void SetLocalWriteTime(const fs::path& path, int year, int month, int day, int hour, int minute, int second) {
  // The fields not set below start at zero.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that date, so the stored instant
  // reads back as the same local time.
  local.tm_isdst = -1;
  // The first time is the access time and the second the modification time; both get the same
  // instant.
  timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Reads the clock through the win32 layer's GetLocalTime, the same source the archive uses, so the
// values bracket the archive's own clock readings.
std::uint32_t DosNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return Dos(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// Shared with FailingWrite: the number of writes still let through before the disk counts as full.
int writesLeft = 0;
long FailingWrite(int fd, const void* buffer, std::size_t count) {
  // The decrement happens after the test, so writesLeft = 2 lets two writes through and fails the
  // third; 0 fails the first.
  if (writesLeft-- > 0) return ::write(fd, buffer, count);
  // The call fails the way a full disk fails a POSIX write: -1 with errno set.
  errno = ENOSPC;
  return -1;
}
long FailingRead(int, void*, std::size_t) {
  // Every read fails, so no byte of a source can be read.
  errno = EIO;
  return -1;
}

class ZipArchiveTest : public testing::TempRootTest {
 protected:
  // The tools are checked before the temporary root is made. The engine memory is started before
  // it is installed as the global, and record writers need it.
  void SetUp() override {
    ASSERT_TRUE(HaveZipTools()) << "zip and unzip are installed by scripts/setup.sh";
    TempRootTest::SetUp();
    lmMemStartup(&memory, 0);
    SetEngineMemoryGlobals(&memory);
  }
  void TearDown() override {
    // Restores the default calls first, so a test that stopped with failing calls installed does
    // not pass them on to the cleanup below.
    win32::testing::SetFileSystemCalls({});
    // Teardown runs in the reverse order of SetUp: the globals stop pointing at the memory before
    // it shuts down.
    SetEngineMemoryGlobals(nullptr);
    lmMemShutdown(&memory);
    // Checked after the archives have been destroyed, so any handle an archive or writer kept open
    // shows up here.
    EXPECT_EQ(win32::testing::OpenFileCount(), 0u) << "every file handle was closed";
    TempRootTest::TearDown();
  }

  // The names come from this test's own reader of the central directory, not from unzip, so order
  // and duplicates are kept exactly.
  static std::vector<std::string> Names(const fs::path& zip) {
    std::vector<std::string> names;
    for (const CentralEntry& entry : CentralDirectory(ReadFile(zip))) names.push_back(entry.name);
    return names;
  }
  static std::string Unzipped(const fs::path& zip, const std::string& name) {
    // With -p, unzip sends the entry's bytes to standard output, and Capture collects them.
    return Capture("unzip -p '" + zip.string() + "' '" + name + "'");
  }
  static bool PassesUnzipTest(const fs::path& zip) {
    // With -t and -q, unzip exits with 0 only when the test of every entry passes.
    return RunCommand("unzip -tq '" + zip.string() + "'") == 0;
  }
  // An archive at the drive path holding the entries (name, bytes) in order.
  static void WriteArchive(const char* path,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipArchive zip{PathString(path)};
    for (const auto& [name, bytes] : entries) {
      // A failed ASSERT returns only from this helper; the calling test is still marked failed and
      // goes on.
      ASSERT_TRUE(zip.WriteBlockEntry(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                      PathString(name.c_str())));
    }
    ASSERT_TRUE(zip.Close());
  }

  // Zero-initialised here, started in SetUp and shut down in TearDown.
  lmm_globals memory{};
};

TEST_F(ZipArchiveTest, WrittenArchivesPassUnzipAndHoldEveryEntry) {
  std::string story = Mixed(40000);
  WriteFile(root / "d" / "a" / "story.txt", story);
  // A fixed past date, so the file's entry can be told apart from the entries dated by the clock.
  SetLocalWriteTime(root / "d" / "a" / "story.txt", 2003, 4, 5, 6, 7, 8);
  std::string piece1 = Noise(20000), piece2 = "middle", piece3 = Mixed(17000, 3);

  std::uint32_t before = DosNow();
  {
    ZipArchive zip(PathString("D:\\a\\pack.zip"));
    EXPECT_TRUE(zip.IsArchive());
    // The archive file is only created by the first write.
    EXPECT_FALSE(zip.IsOpen()) << "nothing opens before the first write";
    // Names given with the archive's directory become relative, whatever
    // the case of that directory.
    EXPECT_TRUE(zip.AddFile(PathString("D:\\a\\story.txt"), PathString("D:\\a\\texts\\story.txt")));
    // The drive letter and directory are matched whatever their case, and the colon in the name
    // becomes a slash ("notes/one.txt").
    EXPECT_TRUE(zip.AddBlock("hello", 5, PathString("d:\\A\\notes:one.txt")));
    // A leading backslash goes, the others turn into slashes.
    ASSERT_TRUE(zip.BeginEntry(PathString("\\lead\\piece.bin")));
    // A second BeginEntry is refused while the first entry is still open.
    EXPECT_FALSE(zip.BeginEntry(PathString("second.bin"))) << "one entry at a time";
    EXPECT_TRUE(zip.WriteEntryData(piece1.data(), static_cast<std::int32_t>(piece1.size())));
    EXPECT_TRUE(zip.WriteEntryData(piece2.data(), static_cast<std::int32_t>(piece2.size())));
    EXPECT_TRUE(zip.WriteEntryData(piece3.data(), static_cast<std::int32_t>(piece3.size())));
    EXPECT_TRUE(zip.EndEntry());
    EXPECT_FALSE(zip.EndEntry()) << "no entry is open";
    {
      // The colon becomes a slash here too, giving "report/report.txt".
      std::unique_ptr<MergeWriter> writer = zip.NewWriter(PathString("report:report.txt"));
      writer->AddLine(u"<a>");
      writer->AddLine(u"caf\u00E9\nnext");
    }  // the writer flushes into the archive as it goes
    // A null block of length 0 still makes an entry, with size 0.
    EXPECT_TRUE(zip.WriteBlockEntry(nullptr, 0, PathString("empty")));
    EXPECT_TRUE(zip.Close());
    EXPECT_FALSE(zip.Close()) << "closed already";
  }
  std::uint32_t after = DosNow();

  fs::path archive = root / "d" / "a" / "pack.zip";
  EXPECT_TRUE(PassesUnzipTest(archive));
  std::vector<CentralEntry> entries = CentralDirectory(ReadFile(archive));
  std::vector<std::string> names;
  for (const CentralEntry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"texts/story.txt", "notes/one.txt", "lead/piece.bin",
                                             "report/report.txt", "empty"}));
  for (const CentralEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    // Every entry is deflated, even the empty one and the one written in pieces.
    EXPECT_EQ(entry.method, 8u) << "deflated";
    if (entry.name != "texts/story.txt") {
      EXPECT_GE(entry.dosDateTime, before);
      EXPECT_LE(entry.dosDateTime, after);
    }
  }
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].dosDateTime, Dos(2003, 4, 5, 6, 7, 8)) << "a file's entry is dated by its last write";
  // Text from Mixed deflates to well under half its 40000 bytes.
  EXPECT_LT(entries[0].compressedSize, story.size() / 2);
  EXPECT_EQ(Unzipped(archive, "texts/story.txt"), story);
  EXPECT_EQ(Unzipped(archive, "notes/one.txt"), "hello");
  // The three pieces are joined in order as one entry.
  EXPECT_EQ(Unzipped(archive, "lead/piece.bin"), piece1 + piece2 + piece3);
  EXPECT_EQ(Unzipped(archive, "report/report.txt"), "<a>\r\ncaf\xE9\r\nnext\r\n");
  EXPECT_EQ(entries[4].size, 0u);
  // No message box was shown.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZipArchiveTest, DosTimesComeFromTheLastWriteOrTheClock) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::uint32_t dos;
  } cases[] = {
      {2003, 4, 5, 6, 7, 8, Dos(2003, 4, 5, 6, 7, 8)},
      {1999, 12, 31, 23, 59, 59, Dos(1999, 12, 31, 23, 59, 58)},  // two-second steps
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {1975, 6, 1, 12, 0, 0, 0x00210000},  // before DOS dates began
      {2107, 12, 31, 23, 59, 58, Dos(2107, 12, 31, 23, 59, 58)},
      {2150, 1, 1, 0, 0, 0, Dos(2107, 12, 31, 23, 59, 58)},  // after they end
  };
  fs::path file = root / "d" / "a" / "dated.txt";
  WriteFile(file, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    SetLocalWriteTime(file, c.year, c.month, c.day, c.hour, c.minute, c.second);
    // The upper-case path finds the lower-case file.
    EXPECT_EQ(GetDosFileTime(PathString("D:\\A\\DATED.TXT")), c.dos);
  }
  // An empty path and a missing file both fall back to the clock.
  for (const char* path : {"", "D:\\a\\missing.txt"}) {
    SCOPED_TRACE(path);
    std::uint32_t before = DosNow();
    std::uint32_t dos = GetDosFileTime(PathString(path));
    EXPECT_GE(dos, before);
    EXPECT_LE(dos, DosNow());
  }
}

// The steps show the rule: a name that begins with a small "u" is remembered and refused the next
// time; other names may repeat.
TEST_F(ZipArchiveTest, NamesThatBeginWithUAreWrittenOnce) {
  WriteFile(root / "d" / "a" / "source.txt", "source");
  {
    ZipArchive zip(PathString("D:\\a\\names.zip"));
    struct Step {
      const char* name;
      bool written;
    } steps[] = {
        {"x.txt", true},          {"x.txt", true},            // the same name twice: two entries
        {"dir\\upper.txt", true}, {"dir\\upper.txt", false},  // the "u" rule
        {"dir:Upper.txt", true},  {"dir:Upper.txt", true},    // only a small "u"
        {"under", true},          {"under", false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      // AddBlock returns false exactly when the name is refused.
      EXPECT_EQ(zip.AddBlock("b", 1, PathString(step.name)), step.written);
    }
    // AddFile and AddBlock share the memory: once "ufile" has been written by either of them, both
    // refuse it.
    EXPECT_TRUE(zip.AddFile(PathString("D:\\a\\source.txt"), PathString("ufile")));
    EXPECT_FALSE(zip.AddBlock("b", 1, PathString("ufile")));
    EXPECT_FALSE(zip.AddFile(PathString("D:\\a\\source.txt"), PathString("ufile")));
    // The memory keeps names unchanged and case counting.
    EXPECT_TRUE(zip.HasName(PathString("dir\\upper.txt")));
    // The remembered name keeps its backslash, so the slashed form is a different name.
    EXPECT_FALSE(zip.HasName(PathString("dir/upper.txt")));
    EXPECT_FALSE(zip.HasName(PathString("DIR\\upper.txt")));
    // Records are refused under a remembered name, and never remembered.
    for (const char* name : {"dir\\upper.txt", "uwriter", "uwriter"}) {
      std::unique_ptr<MergeWriter> writer = zip.NewWriter(PathString(name));
      writer->AddLine(u"r");
      // Flush reports whether the record was written into the archive.
      EXPECT_EQ(writer->Flush(), std::string(name) == "uwriter") << name;
      writer->SetSink(nullptr);  // flushed once is enough
    }
    EXPECT_FALSE(zip.HasName(PathString("uwriter")));
  }
  fs::path archive = root / "d" / "a" / "names.zip";
  EXPECT_TRUE(PassesUnzipTest(archive));
  // The archive stores slashes. "dir/Upper.txt" appears twice because a capital U is not
  // remembered.
  EXPECT_EQ(Names(archive),
            (std::vector<std::string>{"x.txt", "x.txt", "dir/upper.txt", "dir/Upper.txt", "dir/Upper.txt",
                                      "under", "ufile", "uwriter", "uwriter"}));
}

TEST_F(ZipArchiveTest, ExtractsTheFirstEntryOfArchivesMadeByZip) {
  fs::path source = root / "src";
  fs::create_directories(source);
  // The first entry is large enough that -0, the default and -9 give visibly different data.
  std::string first = Mixed(30000, 11), second = "second entry";
  WriteFile(source / "first.tst", first);
  WriteFile(source / "second.xml", second);
  struct Case {
    const char* options;
    const char* archive;
  } cases[] = {{"-q", "made.zip"}, {"-q -0", "stored.zip"}, {"-q -9", "best.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::path made = root / "d" / "a" / c.archive;
    // Runs from the source directory, so the entries are named without a path and first.tst comes
    // first.
    ASSERT_EQ(RunCommand("cd '" + source.string() + "' && zip " + c.options + " '" + made.string() +
                         "' first.tst second.xml"),
              0);
    // A file in the target's place is replaced.
    WriteFile(root / "d" / "a" / "out.tst", "old contents");
    ZipArchive zip(PathString(("D:\\a\\" + std::string(c.archive)).c_str()));
    // The name passed is the second entry's, yet the target gets the first entry's bytes: this
    // call always takes the first entry.
    EXPECT_TRUE(zip.ExtractFirstEntry(PathString("second.xml"), PathString("D:\\a\\out.tst")));
    EXPECT_EQ(zip.GetResult(), 0);
    EXPECT_EQ(ReadFile(root / "d" / "a" / "out.tst"), first);
  }
}

TEST_F(ZipArchiveTest, ExtractionFailsCleanly) {
  fs::path dir = root / "d" / "a";
  std::string data = Mixed(5000);
  WriteArchive("D:\\a\\good.zip", {{"data.bin", data}, {"other", "other"}});
  std::string good = ReadFile(dir / "good.zip");
  std::vector<CentralEntry> entries = CentralDirectory(good);
  ASSERT_EQ(entries.size(), 2u);

  std::string badCrc = good;
  // XOR with a nonzero mask changes the CRC in both the central entry and the local header.
  PatchCrc(badCrc, entries[0], entries[0].crc ^ 0x01020304);
  std::string damagedData = good;
  // A local header has 30 fixed bytes, and "data.bin" takes 8 more. With no extra field, this
  // flips 40 bytes starting 50 bytes into the deflated data.
  for (std::size_t i = 0; i < 40; ++i) damagedData[entries[0].localAt + 30 + 8 + 50 + i] ^= 0x5A;
  // Half the file keeps the start of the data but loses the central directory and its end record.
  std::string cut = good.substr(0, good.size() / 2);

  struct Case {
    const char* name;
    std::string archive;
    bool targetWritten;  // the target holds the entry's data afterwards
  } cases[] = {
      {"not a zip", "plain text, not an archive at all", false},
      {"empty file", "", false},
      {"cut in two", cut, false},
      {"damaged data", damagedData, false},
      {"wrong crc", badCrc, true},  // false only after writing the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "case.zip", c.archive);
    // Removed before each case, so the result of an earlier case cannot satisfy this one.
    fs::remove(dir / "out.bin");
    ZipArchive zip(PathString("D:\\a\\case.zip"));
    // An empty name takes the first entry, which is data.bin.
    EXPECT_FALSE(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\out.bin")));
    EXPECT_NE(zip.GetResult(), 0);
    if (c.targetWritten) {
      EXPECT_EQ(ReadFile(dir / "out.bin"), data);
    } else {
      // Whatever out.bin holds afterwards, if anything, must not be the entry's data.
      EXPECT_NE(ReadFile(dir / "out.bin"), data);
    }
  }

  // A target that cannot be deleted is left as it was.
  fs::create_directories(dir / "busy.bin" / "inside");
  {
    ZipArchive zip(PathString("D:\\a\\good.zip"));
    // The target is a directory that is not empty, so it cannot be deleted and the extraction
    // fails.
    EXPECT_FALSE(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\busy.bin")));
  }
  EXPECT_TRUE(fs::is_directory(dir / "busy.bin" / "inside"));

  // Beyond the cap: nothing is extracted, and a target there stays.
  WriteFile(dir / "kept.bin", "kept");
  for (const char* target : {"D:\\a\\kept.bin", "D:\\a\\new.bin"}) {
    ZipArchive zip(PathString("D:\\a\\good.zip"));
    zip.SetExtractLimit(4999);
    EXPECT_FALSE(zip.ExtractFirstEntry(PathString(), PathString(target)));
  }
  EXPECT_EQ(ReadFile(dir / "kept.bin"), "kept");
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
  {
    ZipArchive zip(PathString("D:\\a\\good.zip"));
    zip.SetExtractLimit(5000);
    EXPECT_TRUE(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\new.bin")));
    EXPECT_EQ(ReadFile(dir / "new.bin"), data);
  }
  EXPECT_TRUE(Boxes().empty()) << "archive failures show no box";
}

// Archives made by other writers, with every method they offer: zip,
// 7z and bsdtar, run in the set-up. Only stored (0) and deflated (8)
// entries are read; any other method is refused before the target is
// touched, never passed through as if it were the data.
class ZipArchiveOtherWritersTest : public ZipArchiveTest {
 protected:
  static constexpr std::int32_t kCrcError = -105;  // minizip's UNZ_CRCERROR
  struct Made {
    const char* archive;
    std::uint32_t method;  // of the first entry, as the writer stores it
  };
  // Every archive listed here must also be made in SetUp, since the tests open them by these
  // names.
  static constexpr Made kMade[] = {
      {"zip-deflate.zip", 8}, {"zip-store.zip", 0},      {"zip-bzip2.zip", 12},   {"7z-deflate.zip", 8},
      {"7z-copy.zip", 0},     {"7z-deflate64.zip", 9},   {"7z-bzip2.zip", 12},    {"7z-lzma.zip", 14},
      {"7z-ppmd.zip", 98},    {"bsdtar-deflate.zip", 8}, {"bsdtar-store.zip", 0},
  };

  void SetUp() override {
    ZipArchiveTest::SetUp();
    // Each program must be present, or the test stops before anything is made.
    for (const char* program : {"zip", "7z", "bsdtar"}) {
      ASSERT_TRUE(HaveProgram(program))
          << program << " is missing: scripts/setup.sh installs it (zip, p7zip-full, libarchive-tools)";
    }
    fs::path source = root / "src";
    fs::create_directories(source);
    first = Mixed(30000, 11);
    WriteFile(source / "first.tst", first);
    WriteFile(source / "second.xml", "second entry");
    // Each command gets the archive path and the two sources appended, with first.tst first.
    const std::pair<const char*, std::string> commands[] = {
        {"zip-deflate.zip", "zip -q"},
        {"zip-store.zip", "zip -q -0"},
        {"zip-bzip2.zip", "zip -q -Z bzip2"},
        {"7z-deflate.zip", "7z a -tzip -mm=Deflate"},
        {"7z-copy.zip", "7z a -tzip -mm=Copy"},
        {"7z-deflate64.zip", "7z a -tzip -mm=Deflate64"},
        {"7z-bzip2.zip", "7z a -tzip -mm=BZip2"},
        {"7z-lzma.zip", "7z a -tzip -mm=LZMA"},
        {"7z-ppmd.zip", "7z a -tzip -mm=PPMd"},
        {"bsdtar-deflate.zip", "bsdtar --format zip -cf"},
        {"bsdtar-store.zip", "bsdtar --format zip --options zip:compression=store -cf"},
    };
    for (const auto& [archive, command] : commands) {
      fs::path made = root / "d" / "a" / archive;
      ASSERT_EQ(RunCommand("cd '" + source.string() + "' && " + command + " '" + made.string() +
                           "' first.tst second.xml"),
                0)
          << command;
    }
  }

  // Gives the drive form of an archive under root / "d" / "a".
  static std::string DrivePath(const std::string& name) { return "D:\\a\\" + name; }

  // The first entry's bytes, kept for comparing extraction results.
  std::string first;
};

TEST_F(ZipArchiveOtherWritersTest, StoredAndDeflatedEntriesAreReadOtherMethodsRefused) {
  fs::path dir = root / "d" / "a";
  for (const Made& made : kMade) {
    SCOPED_TRACE(made.archive);
    std::vector<CentralEntry> entries = CentralDirectory(ReadFile(dir / made.archive));
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].name, "first.tst");
    // Confirms the program really used the method it was asked for, so a refusal is tested against
    // that method and not a fallback.
    ASSERT_EQ(entries[0].method, made.method) << "the writer stored another method";
    WriteFile(dir / "out.tst", "old contents");
    ZipArchive zip(PathString(DrivePath(made.archive).c_str()));
    const bool readable = made.method == 0 || made.method == 8;
    // Extraction succeeds exactly when the method is stored or deflated.
    EXPECT_EQ(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\out.tst")), readable);
    if (readable) {
      EXPECT_EQ(zip.GetResult(), 0);
      // Compared inside EXPECT_TRUE so that a mismatch does not print the 30000-byte strings.
      EXPECT_TRUE(ReadFile(dir / "out.tst") == first);
    } else {
      EXPECT_NE(zip.GetResult(), 0);
      // The old target content shows the refusal came before the target was deleted or written.
      EXPECT_TRUE(ReadFile(dir / "out.tst") == "old contents") << "a refused entry leaves the target alone";
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

// Cut and damaged copies of the readable archives: none gives a wrong
// file as read. Data that ends short of the size its headers declare, or
// runs past it, is the CRC error, however the entry's data itself ended.
TEST_F(ZipArchiveOtherWritersTest, CutAndDamagedCopiesNeverGiveAWrongFile) {
  fs::path dir = root / "d" / "a";
  struct Copy {
    std::string name;
    std::string bytes;
    bool fails;             // else it may also give the whole entry
    bool crcError = false;  // fails with minizip's CRC error
  };
  for (const Made& made : kMade) {
    // Only the archives whose first entry is readable are cut and damaged.
    if (made.method != 0 && made.method != 8) continue;
    SCOPED_TRACE(made.archive);
    const std::string good = ReadFile(dir / made.archive);
    std::vector<CentralEntry> entries = CentralDirectory(good);
    ASSERT_EQ(entries.size(), 2u);
    const CentralEntry& entry = entries[0];
    // 30000 bytes, the base for the size patches below.
    ASSERT_EQ(entry.size, first.size());

    std::vector<Copy> copies;
    // A cut into the end record's last field leaves every entry whole.
    copies.push_back({"cut by 1", good.substr(0, good.size() - 1), false});
    // A cut of 22 removes the end record's 22 fixed bytes when there is no comment, and
    // good.size() - 1 leaves a single byte.
    for (std::size_t cut :
         {std::size_t{22}, std::size_t{60}, good.size() / 3, good.size() / 2, good.size() - 1}) {
      copies.push_back({"cut by " + std::to_string(cut), good.substr(0, good.size() - cut), true});
    }
    // The headers say the data is shorter than it is: reading ends early
    // (deflated data that stops in the middle is zlib's error instead).
    std::string shortData = good;
    // A stored entry of 30000 bytes is declared as 15000 compressed bytes while its size stays
    // 30000.
    PatchSizes(shortData, entry, entry.compressedSize / 2, entry.size);
    copies.push_back({"data cut to half its length", shortData, true, made.method == 0});
    // The data ends where it should, but the size says there is more.
    std::string longerSize = good;
    PatchSizes(longerSize, entry, entry.compressedSize, entry.size + 1);
    copies.push_back({"size 1 more than the data", longerSize, true, true});
    std::string muchLongerSize = good;
    PatchSizes(muchLongerSize, entry, entry.compressedSize, entry.size + 10000);
    copies.push_back({"size 10000 more than the data", muchLongerSize, true, true});
    std::string shorterSize = good;
    PatchSizes(shorterSize, entry, entry.compressedSize, entry.size - 10);
    copies.push_back({"size 10 less than the data", shorterSize, true, true});

    for (const Copy& copy : copies) {
      SCOPED_TRACE(copy.name);
      WriteFile(dir / "case.zip", copy.bytes);
      fs::remove(dir / "out.bin");
      ZipArchive zip(PathString("D:\\a\\case.zip"));
      bool read = zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\out.bin"));
      // A copy not marked as failing may either fail or give the whole entry.
      if (copy.fails) {
        EXPECT_FALSE(read);
        EXPECT_NE(zip.GetResult(), 0);
      }
      if (copy.crcError) {
        EXPECT_EQ(zip.GetResult(), kCrcError);
      }
      // Whatever else happened, a reported success must give exactly the first entry.
      if (read) {
        EXPECT_TRUE(ReadFile(dir / "out.bin") == first) << "a wrong file reported as read";
      }
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZipArchiveTest, EntryNamesNeverBecomePaths) {
  fs::create_directories(root / "d" / "a" / "inner");
  // Backslashes become slashes and the leading slash of the second name is dropped; nothing else
  // in the names changes.
  WriteArchive("D:\\a\\inner\\evil.zip", {{"..\\..\\escaped.txt", "payload"}, {"/abs/escaped.txt", "more"}});
  EXPECT_EQ(Names(root / "d" / "a" / "inner" / "evil.zip"),
            (std::vector<std::string>{"../../escaped.txt", "abs/escaped.txt"}));
  ZipArchive zip(PathString("D:\\a\\inner\\evil.zip"));
  EXPECT_TRUE(
      zip.ExtractFirstEntry(PathString("..\\..\\escaped.txt"), PathString("D:\\a\\inner\\target.tst")));
  EXPECT_EQ(ReadFile(root / "d" / "a" / "inner" / "target.tst"), "payload");
  std::vector<std::string> found;
  // Searches the whole temporary root, so a file written anywhere outside the target would be
  // found.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "escaped.txt") found.push_back(entry.path().string());
  }
  // The message after << is only built when the check fails, so front() is only read when found
  // holds a path.
  EXPECT_TRUE(found.empty()) << found.front();
}

TEST_F(ZipArchiveTest, FailedWritesCloseTheirEntryAndReportFailure) {
  std::string noise = Noise(300000);
  // The disk fills after K writes into an open entry, for K = 0, 1, 2 ...
  // until the entry is written whole.
  bool written = false;
  // Each round gives the entry one more successful write. The loop ends at the first k that lets
  // the whole 300000 bytes and the entry's end through, with 200 rounds as a bound.
  for (int k = 0; k < 200 && !written; ++k) {
    SCOPED_TRACE(::testing::Message() << "writes before the disk is full: " << k);
    ZipArchive zip(PathString("D:\\a\\full.zip"));
    // The block is written before the failing calls go in, so the archive already exists and only
    // the noise entry meets the full disk.
    ASSERT_TRUE(zip.AddBlock("kept", 4, PathString("kept")));
    ASSERT_TRUE(zip.BeginEntry(PathString("noise")));
    win32::testing::FileSystemCalls calls;
    calls.write = FailingWrite;
    writesLeft = k;
    win32::testing::SetFileSystemCalls(calls);
    // EndEntry runs only after the data was written, and it also runs under the failing calls, so
    // a failure while ending the entry counts too.
    written = zip.WriteEntryData(noise.data(), static_cast<std::int32_t>(noise.size())) && zip.EndEntry();
    // The default calls come back before the checks, so Close, unzip and the next round write
    // normally.
    win32::testing::SetFileSystemCalls({});
    EXPECT_TRUE(zip.IsOpen()) << "the archive stays open for the caller";
    if (written) {
      EXPECT_TRUE(zip.Close());
      EXPECT_TRUE(PassesUnzipTest(root / "d" / "a" / "full.zip"));
      EXPECT_EQ(Unzipped(root / "d" / "a" / "full.zip", "noise"), noise);
      break;
    }
    EXPECT_NE(zip.GetResult(), 0);
    // After the failure, no entry is left open to end or write into.
    EXPECT_FALSE(zip.EndEntry()) << "no entry was left open";
    EXPECT_FALSE(zip.WriteEntryData("x", 1)) << "nothing to write into";
    EXPECT_TRUE(zip.AddBlock("after", 5, PathString("after"))) << "the archive goes on";
  }
  EXPECT_TRUE(written);

  // A missing source writes no entry at all.
  {
    ZipArchive zip(PathString("D:\\a\\missing.zip"));
    // A missing source begins no entry: the archive ends up holding only "kept".
    EXPECT_FALSE(zip.WriteFileEntry(PathString("D:\\a\\missing.txt"), PathString("missing")));
    EXPECT_EQ(zip.GetResult(), -1);
    EXPECT_TRUE(zip.AddBlock("kept", 4, PathString("kept")));
  }
  EXPECT_EQ(Names(root / "d" / "a" / "missing.zip"), std::vector<std::string>{"kept"});

  // Records whose bytes cannot be had (no engine memory): no entry is
  // begun, and the archive goes on.
  {
    ZipArchive zip(PathString("D:\\a\\records.zip"));
    // Without engine memory the record's bytes cannot be produced, so the flush fails before any
    // entry is begun.
    SetEngineMemoryGlobals(nullptr);
    {
      std::unique_ptr<MergeWriter> writer = zip.NewWriter(PathString("records"));
      writer->AddLine(u"a record");
      EXPECT_FALSE(writer->Flush());
      writer->SetSink(nullptr);
    }
    // The memory is put back before the archive goes on and before TearDown shuts it down.
    SetEngineMemoryGlobals(&memory);
    EXPECT_TRUE(zip.AddBlock("after", 5, PathString("after")));
    EXPECT_TRUE(zip.Close());
  }
  fs::path records = root / "d" / "a" / "records.zip";
  EXPECT_TRUE(PassesUnzipTest(records));
  EXPECT_EQ(Names(records), (std::vector<std::string>{"after"}));
}

TEST_F(ZipArchiveTest, ASourceThatCannotBeReadLeavesAValidArchive) {
  WriteFile(root / "d" / "a" / "source.txt", Mixed(40000));
  {
    ZipArchive zip(PathString("D:\\a\\partial.zip"));
    win32::testing::FileSystemCalls calls;
    calls.read = FailingRead;
    win32::testing::SetFileSystemCalls(calls);
    // The entry is begun before any read fails, so it stays in the archive as an empty entry named
    // "unread".
    EXPECT_FALSE(zip.WriteFileEntry(PathString("D:\\a\\source.txt"), PathString("unread")));
    win32::testing::SetFileSystemCalls({});
    EXPECT_FALSE(zip.EndEntry()) << "no entry was left open";
    EXPECT_TRUE(zip.AddBlock("kept", 4, PathString("kept")));
  }  // the destructor closes
  fs::path archive = root / "d" / "a" / "partial.zip";
  EXPECT_TRUE(PassesUnzipTest(archive));
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"unread", "kept"}));
  // The entry exists but holds no bytes.
  EXPECT_EQ(Unzipped(archive, "unread"), "");
}

TEST_F(ZipArchiveTest, OneObjectReadsOrWritesNeverBoth) {
  WriteArchive("D:\\a\\good.zip", {{"data", "data"}});
  {
    ZipArchive zip(PathString("D:\\a\\good.zip"));
    // Extracting puts this object in reading mode.
    ASSERT_TRUE(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\out")));
    // Opening for reading again succeeds, since the object already reads.
    EXPECT_TRUE(zip.OpenForReading());
    EXPECT_FALSE(zip.OpenForWriting());
    EXPECT_FALSE(zip.AddBlock("x", 1, PathString("x")));
    EXPECT_FALSE(zip.BeginEntry(PathString("y")));
    // Every way of writing is refused in reading mode.
    EXPECT_FALSE(zip.WriteBlockEntry("z", 1, PathString("z")));
  }
  EXPECT_EQ(Names(root / "d" / "a" / "good.zip"), std::vector<std::string>{"data"}) << "left as it was";
  ZipArchive zip(PathString("D:\\a\\written.zip"));
  ASSERT_TRUE(zip.AddBlock("x", 1, PathString("x")));
  // Once this object has written, it cannot read.
  EXPECT_FALSE(zip.OpenForReading());
  EXPECT_FALSE(zip.ExtractFirstEntry(PathString(), PathString("D:\\a\\out2")));
  // The refused extraction creates no target.
  EXPECT_FALSE(fs::exists(root / "d" / "a" / "out2"));
  EXPECT_TRUE(zip.Close());
  EXPECT_TRUE(PassesUnzipTest(root / "d" / "a" / "written.zip"));
}

// The fuzz target's seeds, written by the archive itself (and one by zip).
TEST_F(ZipArchiveTest, WritesSeedsWhenAsked) {
  // The seeds are only written when the variable names a directory.
  const char* directory = std::getenv("NPOVEQ_ZIP_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_ZIP_SEEDS to a directory to write the fuzz seeds";
  }
  WriteArchive("D:\\a\\one.zip", {{"base:base.tst", Mixed(3000)}});
  WriteArchive("D:\\a\\two.zip", {{"base:base.tst", Mixed(600)}, {"base:base.xml", "<orvanta/>"}});
  WriteArchive("D:\\a\\empty-entry.zip", {{"empty", ""}});
  WriteArchive("D:\\a\\escaping-name.zip", {{"..\\..\\escaped.txt", "payload"}});
  std::string crc = ReadFile(root / "d" / "a" / "one.zip");
  // The fixed CRC goes into both headers of the first entry. at(0) throws if no entry is found.
  PatchCrc(crc, CentralDirectory(crc).at(0), 0x12345678);
  WriteFile(root / "d" / "a" / "wrong-crc.zip", crc);
  WriteFile(root / "d" / "a" / "plain.txt", Mixed(500));
  // This seed alone is made by zip, as a stored entry.
  ASSERT_EQ(RunCommand("cd '" + (root / "d" / "a").string() + "' && zip -q -0 stored.zip plain.txt"), 0);
  for (const char* name :
       {"one.zip", "two.zip", "empty-entry.zip", "escaping-name.zip", "wrong-crc.zip", "stored.zip"}) {
    // Overwriting lets a later run replace the seeds from an earlier one.
    fs::copy_file(root / "d" / "a" / name, fs::path(directory) / name, fs::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace npoveq::model
