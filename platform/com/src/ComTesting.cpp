// The COM layer's test interface, and the reader of a built library's
// dynamic symbol table.
#include "com/testing/ComTesting.h"

#include "ComInternals.h"
#include "FormsInternals.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace npoveq::com::testing {
namespace {

// A bounded little-endian reader over the file's bytes: every read past the
// end gives 0 and marks the reader failed.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
  template <typename T>
  T At(std::uint64_t offset) {
    T value{};
    // The comparison is written as a subtraction, so offset + sizeof(T) is never computed and
    // cannot overflow. For example, with 100 bytes, offset 96 and an 8-byte T, 4 < 8, so the read
    // fails and returns zero.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
      failed = true;
      return value;
    }
    // memcpy is used because the offset need not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }
  bool Failed() const { return failed; }
  std::size_t Size() const { return bytes.size(); }
  const std::uint8_t* Data() const { return bytes.data(); }

 private:
  std::span<const std::uint8_t> bytes;
  // Once set, failed stays true, so callers can check once after several reads.
  bool failed = false;
};

// Always returns false, so callers can write return Fail(...).
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

// Returns the layer to its starting state between tests: unloadable servers and counts, the modal
// handler and records, and both limits set to 0.
void ResetComLayer() {
  ResetComLibrary();
  SetModalHandlerInternal(nullptr);
  ClearModalRecordsInternal();
  SetDownloadLimit(0);
  SetRequestTimeLimit(0);
}

// The qualified names reach the internal functions in npoveq::com rather than these functions of
// the same name.
int ComInitializeCount() { return com::ComInitializeCount(); }
int OleInitializeCount() { return com::OleInitializeCount(); }
std::size_t LoadedServerCount() { return com::LoadedServerCount(); }
long LiveStrings() { return LiveStringCount(); }
long LiveTaskBlocks() { return com::LiveTaskBlocks(); }

void SetModalHandler(ModalHandler handler) { SetModalHandlerInternal(std::move(handler)); }
std::vector<ModalDialog> ModalDialogs() { return ModalRecordsInternal(); }

// Only 64-bit little-endian files are read: the machine's own libraries.
bool ReadExportedSymbols(std::span<const std::uint8_t> bytes, std::vector<std::string>* names,
                         std::string* error) {
  // names is cleared first. A failure partway through leaves the names read before it.
  names->clear();
  Cursor file(bytes);
  // The size is checked before e_ident is read, so the EI_CLASS and EI_DATA indices are in range.
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return Fail(error, "not an ELF file");
  if (bytes[EI_CLASS] != ELFCLASS64 || bytes[EI_DATA] != ELFDATA2LSB)
    return Fail(error, "not a 64-bit little-endian ELF file");
  auto header = file.At<Elf64_Ehdr>(0);
  if (header.e_type != ET_DYN) return Fail(error, "not a shared library");
  // Headers are found by index times sizeof(Elf64_Shdr), so the entry size must match exactly.
  if (header.e_shentsize != sizeof(Elf64_Shdr))
    return Fail(error, "section header size " + std::to_string(header.e_shentsize));
  // Only the first SHT_DYNSYM section is read, and the function returns after it.
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    auto section = file.At<Elf64_Shdr>(header.e_shoff + std::uint64_t(i) * sizeof(Elf64_Shdr));
    if (file.Failed()) return Fail(error, "section header " + std::to_string(i) + " lies past the end");
    if (section.sh_type != SHT_DYNSYM) continue;
    // sh_link gives the section index of the symbol names' string table.
    if (section.sh_link >= header.e_shnum) return Fail(error, "symbol table names a missing string table");
    auto strings = file.At<Elf64_Shdr>(header.e_shoff + std::uint64_t(section.sh_link) * sizeof(Elf64_Shdr));
    if (file.Failed() || strings.sh_offset > file.Size() || file.Size() - strings.sh_offset < strings.sh_size)
      return Fail(error, "string table lies past the end");
    if (section.sh_entsize != sizeof(Elf64_Sym))
      return Fail(error, "symbol size " + std::to_string(section.sh_entsize));
    // Trailing bytes that are too short to hold a whole symbol are ignored.
    std::uint64_t count = section.sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t s = 0; s < count; ++s) {
      auto symbol = file.At<Elf64_Sym>(section.sh_offset + s * sizeof(Elf64_Sym));
      if (file.Failed()) return Fail(error, "symbol " + std::to_string(s) + " lies past the end");
      unsigned binding = ELF64_ST_BIND(symbol.st_info), type = ELF64_ST_TYPE(symbol.st_info);
      // Undefined imports and local symbols are skipped. Only defined global or weak functions,
      // objects and indirect functions are kept.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC) continue;
      // st_name is an offset into the string table, so it must lie inside it.
      if (symbol.st_name >= strings.sh_size)
        return Fail(error, "symbol " + std::to_string(s) + " has a bad name");
      const char* start = reinterpret_cast<const char*>(file.Data() + strings.sh_offset + symbol.st_name);
      std::size_t room = strings.sh_size - symbol.st_name;
      // strnlen stops at the end of the table, so a length equal to room means no terminator was
      // found.
      std::size_t length = strnlen(start, room);
      if (length == room) return Fail(error, "symbol " + std::to_string(s) + " has an unterminated name");
      names->emplace_back(start, length);
    }
    return true;
  }
  return Fail(error, "no dynamic symbol table");
}

// Builds a small shared library that ReadExportedSymbols accepts, with each given name exported as
// a global function.
std::vector<std::uint8_t> MinimalSharedLibrary(const std::vector<std::string>& functions) {
  // Layout: ELF header, then the name table, the symbol table (a null
  // symbol first) and three section headers (null, .dynsym, .dynstr).
  std::string names(1, '\0');
  // Entry 0 is the all-zero null symbol, which ReadExportedSymbols skips because it is SHN_UNDEF.
  std::vector<Elf64_Sym> symbols(1);
  for (const std::string& function : functions) {
    Elf64_Sym symbol{};
    // names starts with one null, so the first name sits at offset 1. For {"f", "gh"} the offsets
    // are 1 and 3, in the 6-byte table "\0f\0gh\0".
    symbol.st_name = static_cast<Elf64_Word>(names.size());
    symbol.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    // Index 1 is the .dynsym section. Any nonzero index avoids SHN_UNDEF, so the symbol counts as
    // defined.
    symbol.st_shndx = 1;
    symbols.push_back(symbol);
    names += function;
    names += '\0';
  }
  std::uint64_t namesAt = sizeof(Elf64_Ehdr);
  // Rounds up to 8 bytes. With a 64-byte header and a 6-byte name table, the names fill 64 to 69
  // and the symbols start at 72.
  std::uint64_t symbolsAt = (namesAt + names.size() + 7) / 8 * 8;
  std::uint64_t sectionsAt = symbolsAt + symbols.size() * sizeof(Elf64_Sym);
  // The vector is zero-filled, so section 0 and the padding need no writes.
  std::vector<std::uint8_t> bytes(sectionsAt + 3 * sizeof(Elf64_Shdr));
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shoff = sectionsAt;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + namesAt, names.data(), names.size());
  std::memcpy(bytes.data() + symbolsAt, symbols.data(), symbols.size() * sizeof(Elf64_Sym));
  Elf64_Shdr sections[3]{};
  sections[1].sh_type = SHT_DYNSYM;
  sections[1].sh_offset = symbolsAt;
  sections[1].sh_size = symbols.size() * sizeof(Elf64_Sym);
  // Links the symbol table to section 2, the string table.
  sections[1].sh_link = 2;
  sections[1].sh_entsize = sizeof(Elf64_Sym);
  sections[2].sh_type = SHT_STRTAB;
  sections[2].sh_offset = namesAt;
  sections[2].sh_size = names.size();
  std::memcpy(bytes.data() + sectionsAt, sections, sizeof sections);
  return bytes;
}

bool ExportedSymbols(const std::string& path, std::vector<std::string>* names, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "cannot open " + path);
  // The whole file is read into memory. The extra parentheses stop the declaration from being
  // parsed as a function.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ReadExportedSymbols(bytes, names, error);
}

}  // namespace npoveq::com::testing
