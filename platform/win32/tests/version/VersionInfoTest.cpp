// version.dll: resources built by MakeVersionResource, found in an ELF
// section, and queried by path; bad blocks and files are refused.
#include "common/LayerFixture.h"

#include "win32/WinVer.h"
#include "win32/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace npoveq::win32 {
namespace {

class VersionInfoTest : public LayerFixture {
 protected:
  static VersionResourceSpec Spec() {
    VersionResourceSpec spec;
    spec.fileVersionMS = 0x00070000;
    spec.fileVersionLS = 0x00010002;
    spec.language = 0x0409;
    spec.codePage = 0x04B0;
    spec.strings = {{u"ProductName", u"Orvanta Plug-in"}, {u"FileVersion", u"7.0.1.2"}};
    return spec;
  }

  /// A minimal ELF64 file: the header, the section's bytes, the name table
  /// and three section headers (none, names, the version section).
  static std::vector<std::uint8_t> ElfWith(const std::vector<std::uint8_t>& section, const char* name) {
    // The 64-byte ELF64 header starts all zero, and only the fields written below get values. The
    // section's bytes follow it directly, so they begin at offset 64.
    std::vector<std::uint8_t> out(64, 0);
    out.reserve(64 + section.size() + 64);
    // Writes the low `size` bytes of v at `at`, least significant first, which matches the
    // little-endian data byte in the identification below.
    auto put = [&out](std::size_t at, std::uint64_t v, int size) {
      for (int i = 0; i < size; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // The identification bytes: the magic number, then the 64-bit class, little-endian data and
    // version 1.
    std::memcpy(out.data(),
                "\x7F"
                "ELF\x02\x01\x01",
                7);
    std::size_t dataAt = out.size();
    out.insert(out.end(), section.begin(), section.end());
    // The name table is a leading NUL for the empty name, then ".shstrtab" at offset 1, then the
    // caller's name at offset 1 + 9 + 1 = 11. That is why header 2's name field below is 11.
    std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
    std::size_t namesAt = out.size();
    out.insert(out.end(), names.begin(), names.end());
    while (out.size() % 8) out.push_back(0);
    // The header table starts at the next multiple of 8 after the name table and ends the file,
    // which later tests rely on when they count back from elf.size().
    std::size_t headersAt = out.size();
    // Header 0 stays all zero as the null section.
    out.resize(out.size() + 3 * 64, 0);
    // e_shoff, e_shentsize, e_shnum and e_shstrndx sit at their ELF64 offsets 0x28, 0x3A, 0x3C and
    // 0x3E, so the name table is section 1.
    put(0x28, headersAt, 8);
    put(0x3A, 64, 2);
    put(0x3C, 3, 2);
    put(0x3E, 1, 2);
    // In each section header, the name offset is at 0, the file offset at 0x18 and the size at
    // 0x20. The type and flags stay zero.
    put(headersAt + 64 + 0, 1, 4);
    put(headersAt + 64 + 0x18, namesAt, 8);
    put(headersAt + 64 + 0x20, names.size(), 8);
    put(headersAt + 128 + 0, 11, 4);
    put(headersAt + 128 + 0x18, dataAt, 8);
    put(headersAt + 128 + 0x20, section.size(), 8);
    return out;
  }

  // Writes the bytes under the fixture's root and returns the path as UTF-16 for the W functions.
  std::u16string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return FromUtf8(root + "/" + name);
  }

  // Reads a NUL-terminated UTF-16 string, so value must point at a terminated string inside the
  // block.
  static std::u16string Text(LPVOID value) { return std::u16string(static_cast<const char16_t*>(value)); }
};

TEST_F(VersionInfoTest, QueriesFindFixedInfoTranslationAndStrings) {
  std::vector<std::uint8_t> block = MakeVersionResource(Spec());
  // The whole block is padded to a 4-byte boundary.
  ASSERT_EQ(block.size() % 4, 0u);
  LPVOID value = nullptr;
  UINT length = 0;
  // The path "\\" alone names the root's value, the fixed file info.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, DWORD(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00070000u);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  // Translation holds one language and code page pair, 2 bytes each.
  ASSERT_EQ(length, 4u);
  WORD pair[2];
  std::memcpy(pair, value, 4);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 0x04B0);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
  EXPECT_EQ(Text(value), u"7.0.1.2");
  EXPECT_EQ(length, 8u) << "characters with the terminator";
  // Key lookup ignores case, including the hex digits of the table's key.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\stringfileinfo\\040904b0\\PRODUCTNAME", &value, &length));
  EXPECT_EQ(Text(value), u"Orvanta Plug-in");
  // A table key with a language that the block lacks fails with ERROR_RESOURCE_DATA_NOT_FOUND.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704B0\\FileVersion", &value, &length));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// Each case overwrites one 16-bit little-endian field. At a block's start that field is its total
// length, and 2 bytes further on it is its value length.
TEST_F(VersionInfoTest, DamagedBlocksAreRefused) {
  std::vector<std::uint8_t> good = MakeVersionResource(Spec());
  // Where the "Translation" block starts: 6 bytes before its key.
  std::u16string key = u"Translation";
  // Searches the block's bytes for the key's UTF-16 code units. "Translation" occurs only once in
  // this block.
  auto found = std::search(good.begin(), good.end(), reinterpret_cast<const std::uint8_t*>(key.data()),
                           reinterpret_cast<const std::uint8_t*>(key.data() + key.size()));
  ASSERT_NE(found, good.end());
  // The three 16-bit fields before the key are the length, the value length and the type.
  std::size_t translation = std::size_t(found - good.begin()) - 6;
  struct Case {
    std::size_t offset;
    std::uint8_t low, high;
    const char* what;
  };
  const Case cases[] = {
      {0, 4, 0, "a root shorter than its header"},
      {2, 0xFF, 0xFF, "a root value longer than the root"},
      {translation, 0xFF, 0x7F, "a child longer than its parent"},
      {translation + 2, 0xFF, 0x0F, "a child value longer than the child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good;
    bad[c.offset] = c.low;
    bad[c.offset + 1] = c.high;
    LPVOID value;
    UINT length;
    // Every case has to fail with ERROR_INVALID_DATA, not with a not-found code.
    EXPECT_FALSE(VerQueryValueW(bad.data(), u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  }
}

TEST_F(VersionInfoTest, FilesCarryTheResourceInAnElfSection) {
  std::vector<std::uint8_t> block = MakeVersionResource(Spec());
  std::u16string file = WriteFile("npoveqplugin.so", ElfWith(block, ".npoveq_version"));
  // The handle starts nonzero so the test can show that the size call sets it to 0.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(file.c_str()), &handle);
  // The size reported is the exact size of the section, not a rounded-up one.
  ASSERT_EQ(size, block.size());
  EXPECT_EQ(handle, 0u);
  std::vector<std::uint8_t> copy(size);
  ASSERT_TRUE(GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(file.c_str()), 0, size, copy.data()));
  EXPECT_EQ(copy, block);

  // The same bytes under another section name are not found, so the lookup goes by section name.
  std::u16string other = WriteFile("other.so", ElfWith(block, ".data"));
  EXPECT_EQ(GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(other.c_str()), nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A two-byte file that is not ELF gives size 0. Its error code is not checked.
  std::u16string text = WriteFile("readme.txt", {'h', 'i'});
  EXPECT_EQ(GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(text.c_str()), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\missing.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  // Section headers that point outside the file are refused, whatever field.
  std::vector<std::uint8_t> elf = ElfWith(block, ".npoveq_version");
  std::vector<std::uint8_t> section;
  // The offsets are e_shoff, e_shnum, the version section's offset and size in the last header,
  // and the name table's size. For the 8-byte fields, setting byte 3 to 0x7F pushes the value to
  // at least 0x7F000000, far past the file's end.
  for (std::size_t at : {std::size_t(0x28), std::size_t(0x3C), elf.size() - 64 + 0x18, elf.size() - 64 + 0x20,
                         elf.size() - 128 + 0x20}) {
    std::vector<std::uint8_t> bad = elf;
    bad[at + 3] = 0x7F;
    EXPECT_FALSE(ReadVersionSection(bad, &section)) << at;
  }
}

TEST_F(VersionInfoTest, ASectionAddedByObjcopyIsFound) {
  // The test is skipped, not failed, on machines without objcopy.
  if (std::system("objcopy --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
  std::vector<std::uint8_t> block = MakeVersionResource(Spec());
  WriteFile("version.bin", block);
  std::string empty = root + "/empty.c";
  // The object file only needs to be a real ELF file made by the compiler, so the source defines a
  // single int.
  std::ofstream(empty) << "int npoveq_version_probe;\n";
  std::string object = root + "/probe.o";
  // The command compiles the object and then adds the section from version.bin. Its output is
  // silenced, and a nonzero status from either step leads to the skip below.
  std::string command = "cc -c -o " + object + " " + empty +
                        " && objcopy --add-section .npoveq_version=" + root + "/version.bin " + object +
                        " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no C compiler to make an object file";
  std::u16string path = FromUtf8(object);
  DWORD size = GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr);
  ASSERT_EQ(size, block.size());
  std::vector<std::uint8_t> copy(size);
  ASSERT_TRUE(GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(path.c_str()), 0, size, copy.data()));
  LPVOID value;
  UINT length;
  ASSERT_TRUE(VerQueryValueW(copy.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
  EXPECT_EQ(Text(value), u"7.0.1.2");
}

}  // namespace
}  // namespace npoveq::win32

namespace npoveq::win32 {
namespace {

class VersionStampTest : public VersionInfoTest {
 protected:
  /// An ELF file as ElfWith makes it, but without a version section.
  static std::vector<std::uint8_t> PlainElf() { return ElfWith({0xAA, 0xBB}, ".data"); }
};

TEST_F(VersionStampTest, StampingAddsTheSectionThenReplacesIt) {
  std::vector<std::uint8_t> original = PlainElf();
  std::vector<std::uint8_t> first = MakeVersionResource(Spec());
  std::vector<std::uint8_t> stamped;
  std::string error;
  ASSERT_TRUE(WriteVersionSection(original, first, &stamped, &error)) << error;
  std::vector<std::uint8_t> section;
  ASSERT_TRUE(ReadVersionSection(stamped, &section));
  EXPECT_EQ(section, first);
  // The low byte of e_shnum goes from 3 to 4 once the section is added.
  EXPECT_EQ(stamped[0x3C], 4) << "one section more";
  // Only the table's place and count change in what was there.
  for (std::size_t i = 0; i < original.size(); ++i) {
    // Only e_shoff (0x28 to 0x2F) and e_shnum (0x3C to 0x3D) may differ. Every other original
    // byte, including the old header table, stays in place.
    if ((i >= 0x28 && i < 0x30) || (i >= 0x3C && i < 0x3E)) continue;
    ASSERT_EQ(stamped[i], original[i]) << "byte " << i;
  }

  VersionResourceSpec second = Spec();
  second.strings = {{u"FileVersion", u"7.4.0.2"}};
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(WriteVersionSection(stamped, MakeVersionResource(second), &again, &error));
  // Stamping a file that already has the section keeps the count at 4 and swaps the contents.
  EXPECT_EQ(again[0x3C], 4) << "the section is replaced, not added twice";
  ASSERT_TRUE(ReadVersionSection(again, &section));
  EXPECT_EQ(section, MakeVersionResource(second));

  std::u16string file = WriteFile("stamped.so", again);
  std::vector<std::uint8_t> copy(GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(file.c_str()), nullptr));
  ASSERT_FALSE(copy.empty());
  ASSERT_TRUE(
      GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(file.c_str()), 0, DWORD(copy.size()), copy.data()));
  LPVOID value;
  UINT length;
  ASSERT_TRUE(VerQueryValueW(copy.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
  EXPECT_EQ(Text(value), u"7.4.0.2");
}

TEST_F(VersionStampTest, OnlyTheNewSectionBearsTheName) {
  // A name table of size 0: the null section's name (offset 0) would point
  // at a name added at the table's start.
  std::vector<std::uint8_t> elf = PlainElf();
  // The name table's header is the second of the three 64-byte headers that end the file.
  std::size_t namesHeader = elf.size() - 3 * 64 + 64;
  // Zeroes the 8-byte size of the name table.
  for (int i = 0; i < 8; ++i) elf[namesHeader + 0x20 + std::size_t(i)] = 0;
  std::vector<std::uint8_t> stamped;
  // A null error pointer is accepted.
  ASSERT_TRUE(WriteVersionSection(elf, {1, 2, 3, 4, 5}, &stamped, nullptr));
  std::vector<std::uint8_t> section;
  ASSERT_TRUE(ReadVersionSection(stamped, &section));
  EXPECT_EQ(section, std::vector<std::uint8_t>({1, 2, 3, 4, 5}));

  // A name table that calls itself the version section cannot be told apart.
  std::vector<std::uint8_t> named = ElfWith({9}, ".npoveq_version");
  std::size_t namesHeaderOfNamed = named.size() - 3 * 64 + 64;
  // Header 1's name offset becomes 11, so the name table and section 2 both carry
  // ".npoveq_version". Stamping then fails with a message.
  named[namesHeaderOfNamed] = 11;  // the table's name is ".npoveq_version"
  std::string error;
  EXPECT_FALSE(WriteVersionSection(named, {1}, &stamped, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(VersionStampTest, FilesThatCannotBeStampedAreRefused) {
  std::vector<std::uint8_t> good = PlainElf();
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  std::size_t table = good.size() - 3 * 64;
  // Each case changes one byte. 0x2B is byte 3 of e_shoff. 40 is not the 64-byte entry size. 0x3C
  // zeroes the section count. 9 is past the three sections. The last case pushes the name table's
  // offset past the end.
  const Case cases[] = {
      {"not ELF", 1, 'X'},
      {"32-bit", 4, 1},
      {"big-endian", 5, 2},
      {"a table past the end", 0x2B, 0x7F},
      {"an odd entry size", 0x3A, 40},
      {"no sections", 0x3C, 0},
      {"a name table index out of range", 0x3E, 9},
      {"a name table past the end", table + 64 + 0x1B, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good;
    bad[c.offset] = c.value;
    std::vector<std::uint8_t> stamped;
    std::string error;
    EXPECT_FALSE(WriteVersionSection(bad, {1, 2, 3, 4}, &stamped, &error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<std::uint8_t> stamped;
  // A 40-byte file is shorter than the 64-byte header, and even an empty section is refused.
  EXPECT_FALSE(
      WriteVersionSection(std::vector<std::uint8_t>(good.begin(), good.begin() + 40), {}, &stamped, nullptr));
}

// Up to four dot-separated decimal parts, each at most 65535, fill the high and low halves of ms
// and then ls, and missing parts count as 0. For example, "65535.0.1.65535" gives 0xFFFF0000 and
// 0x0001FFFF. An empty part, a fifth part, a non-digit or 65536 is refused.
TEST(FileVersionTextTest, NumbersReadIntoTheTwoWords) {
  struct Case {
    const char* text;
    bool ok;
    DWORD ms, ls;
  };
  const Case cases[] = {
      {"7.4.0.1", true, 0x00070004, 0x00000001},
      {"7.4.0.2", true, 0x00070004, 0x00000002},
      {"7.4", true, 0x00070004, 0},
      {"65535.0.1.65535", true, 0xFFFF0000, 0x0001FFFF},
      {"7", true, 0x00070000, 0},
      {"", false, 0, 0},
      {"7.x", false, 0, 0},
      {"1.2.3.4.5", false, 0, 0},
      {"65536.0", false, 0, 0},
      {"7..4", false, 0, 0},
      {"7.4.", false, 0, 0},
      {" 7.4", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs start at sentinel values and are checked only on success. What a failed parse
    // leaves in them is not tested.
    DWORD ms = 0xDEAD, ls = 0xBEEF;
    EXPECT_EQ(ParseFileVersion(c.text, &ms, &ls), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
      EXPECT_EQ(ls, c.ls) << c.text;
    }
  }
}

}  // namespace
}  // namespace npoveq::win32
