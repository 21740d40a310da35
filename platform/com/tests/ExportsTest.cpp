// The reader of a library's dynamic symbol table, on good and damaged
// images: it answers the names or a clear refusal, never a read past the
// bytes.
#include "com/testing/ComTesting.h"

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

using testing::MinimalSharedLibrary;
using testing::ReadExportedSymbols;

// Names come back in the order they were given to the image builder.
TEST(ExportsTest, ReadsTheDefinedFunctionsOfAnImage) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(ReadExportedSymbols(MinimalSharedLibrary({"DllGetClassObject", "Other"}), &names, &error))
      << error;
  EXPECT_EQ(names, (std::vector<std::string>{"DllGetClassObject", "Other"}));
}

TEST(ExportsTest, DamagedImagesAreRefusedWithTheReason) {
  const std::vector<std::uint8_t> good = MinimalSharedLibrary({"f"});
  Elf64_Ehdr header;
  std::memcpy(&header, good.data(), sizeof header);
  const std::size_t dynsym = header.e_shoff + sizeof(Elf64_Shdr);
  Elf64_Shdr symbols;
  std::memcpy(&symbols, good.data() + dynsym, sizeof symbols);
  // Symbol 0 is the reserved null symbol, so the first real name is the st_name field of symbol 1.
  const std::size_t firstName = symbols.sh_offset + sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_name);
  Elf64_Shdr strings;
  std::memcpy(&strings, good.data() + dynsym + sizeof(Elf64_Shdr), sizeof strings);
  // This is the last byte of the string table, the NUL ending the final name. Overwriting it with
  // 'g' leaves that name unterminated.
  const std::size_t lastNul = strings.sh_offset + strings.sh_size - 1;
  struct Case {
    const char* what;
    std::size_t offset;  // where the damage goes
    std::vector<std::uint8_t> bytes;
    std::size_t keep;  // bytes kept (the image is cut there)
    std::string error;
  };
  // Each case either overwrites bytes at an offset or cuts the image at keep. The reader must
  // refuse it with exactly the message given, naming the header, section or symbol index where
  // reading stopped.
  const Case cases[] = {
      {"no magic", 0, {'X'}, good.size(), "not an ELF file"},
      {"32-bit", EI_CLASS, {ELFCLASS32}, good.size(), "not a 64-bit little-endian ELF file"},
      {"an executable", offsetof(Elf64_Ehdr, e_type), {ET_EXEC, 0}, good.size(), "not a shared library"},
      {"section headers past the end",
       offsetof(Elf64_Ehdr, e_shoff),
       {0xFF, 0xFF, 0xFF, 0x7F},
       good.size(),
       "section header 0 lies past the end"},
      {"cut short", 0, {}, good.size() - 10, "string table lies past the end"},
      {"string table missing",
       dynsym + offsetof(Elf64_Shdr, sh_link),
       {9},
       good.size(),
       "symbol table names a missing string table"},
      {"symbols past the end",
       dynsym + offsetof(Elf64_Shdr, sh_size),
       {0xFF, 0xFF},
       good.size(),
       "symbol 10 lies past the end"},
      {"a name past its table", firstName, {0xFF}, good.size(), "symbol 1 has a bad name"},
      {"an unterminated name", lastNul, {'g'}, good.size(), "symbol 1 has an unterminated name"},
      {"strings past the end",
       dynsym + sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_size),
       {0xFF, 0xFF},
       good.size(),
       "string table lies past the end"},
      {"no symbol table",
       dynsym + offsetof(Elf64_Shdr, sh_type),
       {SHT_PROGBITS},
       good.size(),
       "no dynamic symbol table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The image is copied up to keep bytes. Only the "cut short" case keeps fewer than all, losing
    // the last 10 bytes, where the string table lies.
    std::vector<std::uint8_t> image(good.begin(), good.begin() + static_cast<long>(c.keep));
    for (std::size_t i = 0; i < c.bytes.size(); ++i) image[c.offset + i] = c.bytes[i];
    std::vector<std::string> names;
    std::string error;
    bool read = ReadExportedSymbols(image, &names, &error);
    // Success and an empty error message go together. Every damaged case expects false with its
    // reason.
    EXPECT_EQ(read, c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace npoveq::com
