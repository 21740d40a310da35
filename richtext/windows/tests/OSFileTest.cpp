// The OS file layer and the read/write procedures on real files in the
// Win32 layer's temporary directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Gives each test its own directory from mkdtemp under the system temp path. The Win32 layer's
// root and temp directory are placed inside it, and a memory manager is started with globals
// linked to it. TearDown undoes this in reverse order and then removes the directory.
class OSFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under TMPDIR: the test program removes it even if a later log line
    // makes it again.
    std::string pattern = (std::filesystem::temp_directory_path() / "lmfileXXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the buffer is passed and then copied into
    // root.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    // The layer's temp directory lies inside root; lmOpenTempFile's names are checked against root
    // + "/temp/" below.
    config.tempDirectory = root + "/temp";
    // The path configuration is set before the layer is installed.
    win32::SetPathConfig(config);
    InstallWindowsLayer();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    // globals share the fixture's memory manager, so refs from lmFileSpec2FileDescriptor and
    // lmOpenTempFile come from it.
    globals->mem_globals = &memory;
  }
  void TearDown() override {
    win32::testing::ResetLayer();
    lmMemShutdown(&memory);
    InstallMachineLayer(nullptr);
    // Single quotes keep the path as one shell word.
    std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
  }
  /// A descriptor for a file name in the layer's temporary directory.
  memory_ref Descriptor(const std::u16string& name) {
    // TempPath is prepended, so every file name lands in the temp directory.
    std::u16string path = TempPath() + name;
    return lmFileSpec2FileDescriptor(globals.get(), reinterpret_cast<const uint16_t*>(path.c_str()));
  }
  static std::u16string TempPath() {
    // One slot more than GetTempPathW may fill, and zeroed so the string is always terminated.
    WCHAR directory[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, directory);
    return std::u16string(directory);
  }
  // Creates the file from a descriptor, which is disposed at once while the handle stays open,
  // then writes contents when there are any. If creation fails the result is HFILE_ERROR.
  HFILE Created(const std::u16string& name, const std::string& contents) {
    HFILE file = HFILE_ERROR;
    memory_ref descriptor = Descriptor(name);
    EXPECT_EQ(lmCreateFile(descriptor, 0, &file), 0);
    DisposeMemory(descriptor);
    if (!contents.empty()) {
      EXPECT_EQ(lmWriteFileData(file, static_cast<int32_t>(contents.size()), contents.data()), 0);
    }
    return file;
  }

  std::string root;
  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
};

TEST_F(OSFileTest, DescriptorKeepsTheTerminatingZero) {
  memory_ref descriptor = Descriptor(u"a.txt");
  EXPECT_EQ(GetMemoryRecSize(descriptor), 2);
  // Traced: the path's units plus "a.txt" (5) plus the terminating zero, in 2-byte records.
  int32_t size = static_cast<int32_t>(TempPath().size()) + 6;
  EXPECT_EQ(GetMemorySize(descriptor), size);
  uint16_t last = 1;
  GetMemoryRecord(descriptor, size - 1, &last);
  EXPECT_EQ(last, 0);
}

TEST_F(OSFileTest, CreateWriteReadAndEndOfFile) {
  HFILE file = Created(u"data.bin", "0123456789");
  ASSERT_NE(file, HFILE_ERROR);
  // From offset 2, four bytes read "2345", leaving "6789".
  ASSERT_NE(_llseek(file, 2, FILE_BEGIN), -1);
  char buffer[16] = {};
  int32_t count = 4;
  EXPECT_EQ(lmReadFileBytes(file, &count, buffer), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  // Asking for more than is left reads what is there.
  count = 16;
  EXPECT_EQ(lmReadFileBytes(file, &count, buffer), 0);
  EXPECT_EQ(count, 4);
  // At the end of the file: -1 with a count of 0.
  count = 4;
  EXPECT_EQ(lmReadFileBytes(file, &count, buffer), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lmReadFileData(file, 4, buffer), -1);

  // Shortening to 3 moves the end, which a seek to FILE_END then reports. A negative length is
  // refused.
  EXPECT_EQ(lmSetFileEOF(file, 3), 0);  // shortens the file
  EXPECT_EQ(_llseek(file, 0, FILE_END), 3);
  EXPECT_EQ(lmSetFileEOF(file, -5), -1);
  EXPECT_EQ(lmCloseFile(file), 0);
  // A handle already closed gives -1.
  EXPECT_EQ(lmCloseFile(file), -1);
}

TEST_F(OSFileTest, AWriteThatCannotBeMadeAnswersMinusOneAndCountsNothing) {
  HFILE file = Created(u"gone.bin", "");
  ASSERT_NE(file, HFILE_ERROR);
  int32_t count = 3;
  EXPECT_EQ(lmWriteFileBytes(file, &count, "abc"), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(lmCloseFile(file), 0);
  count = 3;
  // Once the handle is closed the write fails and reports a count of 0.
  EXPECT_EQ(lmWriteFileBytes(file, &count, "abc"), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lmWriteFileData(file, 3, "abc"), -1);
}

TEST_F(OSFileTest, OpenRenameAndDelete) {
  EXPECT_EQ(lmCloseFile(Created(u"old.txt", "x")), 0);
  memory_ref descriptor = Descriptor(u"old.txt");
  std::u16string newName = TempPath() + u"new.txt";
  EXPECT_EQ(lmRenameFile(descriptor, reinterpret_cast<const uint16_t*>(newName.c_str())), 0);
  HFILE file = HFILE_ERROR;
  // After the rename the old descriptor no longer opens, and the handle stays HFILE_ERROR.
  EXPECT_EQ(lmOpenFile(descriptor, OF_READ, &file), -1);
  EXPECT_EQ(file, HFILE_ERROR);
  memory_ref renamed = Descriptor(u"new.txt");
  EXPECT_EQ(lmOpenFile(renamed, OF_READ, &file), 0);
  EXPECT_EQ(lmCloseFile(file), 0);
  EXPECT_EQ(lmDeleteFile(renamed), 0);
  // The file is gone after the first delete, so a second one fails.
  EXPECT_EQ(lmDeleteFile(renamed), -1);
  // A name without a system code page spelling cannot be opened.
  memory_ref foreign = Descriptor(u"\u4e2d.txt");
  EXPECT_EQ(lmCreateFile(foreign, 0, &file), -1);
}

TEST_F(OSFileTest, TempFilesAreNewFilesInTheTempDirectory) {
  HFILE first = HFILE_ERROR;
  HFILE second = HFILE_ERROR;
  memory_ref a = lmOpenTempFile(globals.get(), &first);
  memory_ref b = lmOpenTempFile(globals.get(), &second);
  ASSERT_NE(first, HFILE_ERROR);
  ASSERT_NE(second, HFILE_ERROR);
  std::vector<char16_t> nameA(static_cast<size_t>(GetMemorySize(a)));
  std::vector<char16_t> nameB(static_cast<size_t>(GetMemorySize(b)));
  // The names are copied out as UTF-16 units, two bytes each. The u16string constructors stop at
  // the first zero.
  std::memcpy(nameA.data(), UseMemory(a), nameA.size() * 2);
  std::memcpy(nameB.data(), UseMemory(b), nameB.size() * 2);
  UnuseMemory(a);
  UnuseMemory(b);
  EXPECT_NE(std::u16string(nameA.data()), std::u16string(nameB.data()));
  EXPECT_EQ(win32::NativePath(std::u16string(nameA.data())).rfind(root + "/temp/", 0), 0u);
  EXPECT_EQ(lmWriteFileData(first, 3, "abc"), 0);
  // A seek to the end confirms the three bytes reached the temp file.
  EXPECT_EQ(_llseek(first, 0, FILE_END), 3);
  lmCloseFile(first);
  lmCloseFile(second);
  EXPECT_EQ(lmDeleteFile(a), 0);
  EXPECT_EQ(lmDeleteFile(b), 0);
}

TEST_F(OSFileTest, NoTempFileRaises65535) {
  win32::PathConfig config = win32::GetPathConfig();
  config.tempDirectory = root + "/missing/deeper";
  std::string blocker = root + "/missing";
  // A regular file where a parent directory should be means the temp directory cannot be made.
  std::FILE* file = std::fopen(blocker.c_str(), "w");  // a file where the directory should be
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  win32::SetPathConfig(config);
  std::optional<int16_t> code;
  // Starts at 7 so the test can see lmOpenTempFile set it to HFILE_ERROR before raising.
  HFILE opened = 7;
  Protected(
      &memory, [&] { lmOpenTempFile(globals.get(), &opened); },
      [&](const EngineFailure& failure) { code = failure.code; });
  ASSERT_TRUE(code);
  // The 16-bit failure code read unsigned.
  EXPECT_EQ(static_cast<uint16_t>(*code), 65535);
  EXPECT_EQ(opened, HFILE_ERROR);
}

TEST_F(OSFileTest, ReadAndWriteProceduresByVerb) {
  HFILE file = Created(u"keyed.bin", "");
  int32_t handle = file;
  // The standard procedures take a memory_ref holding the handle as one 4-byte record. The OS
  // procedures take the handle itself.
  memory_ref standardRef = Bytes2Memory(&memory, &handle, 4, 1);
  auto standardFile = static_cast<intptr_t>(standardRef);
  auto osFile = static_cast<intptr_t>(file);

  int32_t position = 0;
  int32_t count = 5;
  char bytes[] = "hello";
  // Verb 0 writes from a plain buffer and moves position from 0 to 5.
  EXPECT_EQ(lmStandardWriteProc(bytes, 0, &position, &count, standardFile), 0);
  EXPECT_EQ(position, 5);
  memory_ref data = Bytes2Memory(&memory, " world", 1, 6);
  count = 6;
  EXPECT_EQ(
      lmOSWriteProc(reinterpret_cast<void*>(static_cast<uintptr_t>(data)), 1, &position, &count, osFile), 0);
  EXPECT_EQ(position, 11);

  int32_t end = 0;
  // Verb 2 reports the file's end, 11.
  EXPECT_EQ(lmOSReadProc(&end, 2, &position, &count, osFile), 0);
  EXPECT_EQ(end, 11);
  int32_t reported = 0;
  // Verb 5 reports the handle held in the standard reference.
  EXPECT_EQ(lmStandardReadProc(&reported, 5, &position, &count, standardFile), 0);
  EXPECT_EQ(reported, file);

  char read[12] = {};
  position = 6;
  count = 5;
  // Reading five bytes from 6 gives "world" and moves position to 11.
  EXPECT_EQ(lmStandardReadProc(read, 0, &position, &count, standardFile), 0);
  EXPECT_EQ(std::string(read, 5), "world");
  EXPECT_EQ(position, 11);

  // Verb 4: the OS read procedure does nothing, the standard one reads.
  std::memset(read, 0, sizeof read);
  position = 0;
  count = 5;
  EXPECT_EQ(lmOSReadProc(read, 4, &position, &count, osFile), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(read[0], 0);
  EXPECT_EQ(lmStandardReadProc(read, 4, &position, &count, standardFile), 0);
  EXPECT_EQ(std::string(read, 5), "hello");

  // Verb 1 reads into a memory_ref resized to the count.
  memory_ref into = lmAllocateNewRef(&memory, 1, 0, 0, 0);
  position = 0;
  count = 11;
  EXPECT_EQ(lmOSReadProc(reinterpret_cast<void*>(static_cast<uintptr_t>(into)), 1, &position, &count, osFile),
            0);
  // Eleven bytes in one-byte records: the ref is resized to 11 records.
  EXPECT_EQ(GetMemorySize(into), 11);
  EXPECT_EQ(std::memcmp(UseMemory(into), "hello world", 11), 0);
  UnuseMemory(into);
  // Records of four bytes: enough of them to hold every byte.
  memory_ref quads = lmAllocateNewRef(&memory, 4, 0, 0, 0);
  position = 0;
  count = 11;
  EXPECT_EQ(
      lmOSReadProc(reinterpret_cast<void*>(static_cast<uintptr_t>(quads)), 1, &position, &count, osFile), 0);
  // Eleven bytes need three 4-byte records (12 bytes).
  EXPECT_EQ(GetMemorySize(quads), 3);
  EXPECT_EQ(std::memcmp(UseMemory(quads), "hello world", 11), 0);
  UnuseMemory(quads);

  // Verb 4 of the write procedures ends the file at the position.
  position = 5;
  EXPECT_EQ(lmStandardWriteProc(nullptr, 4, &position, &count, standardFile), 0);
  // Ending the file at position 5 leaves "hello".
  EXPECT_EQ(_llseek(file, 0, FILE_END), 5);

  // Writing more than the memory_ref holds is refused, not read past.
  count = 100;
  position = 0;
  EXPECT_EQ(
      lmOSWriteProc(reinterpret_cast<void*>(static_cast<uintptr_t>(data)), 1, &position, &count, osFile), -1);
  lmCloseFile(file);
}

TEST_F(OSFileTest, EveryProcedureAnswers0xFFFFWhenTheSeekFails) {
  HFILE file = Created(u"seek.bin", "abc");
  int32_t handle = file;
  memory_ref standardRef = Bytes2Memory(&memory, &handle, 4, 1);
  using Proc = int32_t (*)(void*, int16_t, int32_t*, int32_t*, intptr_t);
  struct Case {
    const char* name;
    Proc proc;
    bool standard;
    int16_t verb;
  };
  const Case cases[] = {
      {"standard read 0", lmStandardReadProc, true, 0},
      {"standard read 3", lmStandardReadProc, true, 3},
      {"standard read 4", lmStandardReadProc, true, 4},
      {"os read 0", lmOSReadProc, false, 0},
      {"os read 1", lmOSReadProc, false, 1},
      {"os read 3", lmOSReadProc, false, 3},
      {"standard write 0", lmStandardWriteProc, true, 0},
      {"os write 0", lmOSWriteProc, false, 0},
      {"os write 1", lmOSWriteProc, false, 1},
      {"os write 4", lmOSWriteProc, false, 4},
  };
  // Four one-byte records for the cases whose verb 1 takes a memory_ref.
  memory_ref data = lmAllocateNewRef(&memory, 1, 4, 0, 1);
  char buffer[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with this refused seek, and each answers 0xFFFF, not -1.
    int32_t position = -10;  // the system refuses to seek before the start
    int32_t count = 2;
    void* argument = c.verb == 1 ? reinterpret_cast<void*>(static_cast<uintptr_t>(data)) : buffer;
    intptr_t reference = c.standard ? static_cast<intptr_t>(standardRef) : static_cast<intptr_t>(file);
    EXPECT_EQ(c.proc(argument, c.verb, &position, &count, reference), 0xFFFF);
  }
  // The standard procedure's end-of-file verb answers nothing.
  int32_t position = -10;
  int32_t count = 2;
  EXPECT_EQ(lmStandardWriteProc(nullptr, 4, &position, &count, static_cast<intptr_t>(standardRef)), 0);
  lmCloseFile(file);
}

TEST_F(OSFileTest, PurgeFileRoundTripThroughTheOSLayer) {
  HFILE file = HFILE_ERROR;
  memory_ref name = lmOpenTempFile(globals.get(), &file);
  ASSERT_EQ(InitVirtualMemory(&memory, nullptr, file), 0);
  // The temp file backs the virtual memory set up above: 1000 two-byte records filled with a
  // pattern cut to 16 bits.
  memory_ref block = lmAllocateNewRef(&memory, 2, 1000, 0, 0);
  std::vector<uint16_t> pattern(1000);
  for (size_t i = 0; i < pattern.size(); ++i) {
    pattern[i] = static_cast<uint16_t>(i * 31 + 7);
  }
  std::memcpy(UseMemory(block), pattern.data(), 2000);
  UnuseMemory(block);
  ASSERT_EQ(MemoryPurge(&memory, 1000, 0), 0);
  // The block is marked purged, yet UseMemory still gives back the same 2000 bytes.
  EXPECT_TRUE(GetMemoryPurge(block) & LM_PURGED);
  EXPECT_EQ(std::memcmp(UseMemory(block), pattern.data(), 2000), 0);
  UnuseMemory(block);
  lmCloseFile(file);
  EXPECT_EQ(lmDeleteFile(name), 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
