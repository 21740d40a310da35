// version.dll: version resources read from an ELF section, and queries into
// a VS_VERSIONINFO block.
//
// Block layout (little-endian; every block starts at a 4-byte boundary of
// the resource):
//
//   OFFSET  SIZE   FIELD         MEANING
//        0     2   wLength       bytes of the block with its children; at
//                                least 6 and within the parent, else the
//                                block is refused
//        2     2   wValueLength  value size: bytes (binary) or UTF-16 units
//                                with the terminator (text)
//        4     2   wType         0 binary, 1 text
//        6     …   szKey         UTF-16 key with terminator
//        …     …   padding       to a 4-byte boundary
//        …     …   value         checked against wLength
//        …     …   padding, then child blocks up to wLength
//
// The root's key is "VS_VERSION_INFO" and its value a VS_FIXEDFILEINFO (52
// bytes). Children: "StringFileInfo" with one table per language and code
// page ("040904B0") of text values, and "VarFileInfo" with "Translation",
// pairs of 16-bit language and code page.
// Example: a root begins LL LL 34 00 00 00 56 00 53 00 5F 00 ...: its length,
// a 52-byte binary value, the key "VS_...". Written by MakeVersionResource,
// read by VerQueryValueW; tested in VersionInfoTest.
#include "win32/WinVer.h"

#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace npoveq::win32 {
namespace {

constexpr std::size_t kMaxResource = 0xFFFF;
constexpr std::size_t kMaxFile = std::size_t(1) << 30;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

std::uint16_t Read16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// The version resource lives in a section of the library's own ELF file.
bool IsElf64LittleEndian(const std::vector<std::uint8_t>& file) {
  static constexpr std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  return file.size() >= 64 && std::memcmp(file.data(), kMagic, 4) == 0 && file[4] == 2 && file[5] == 1;
}

std::uint64_t ReadLE(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint64_t(bytes[offset + std::size_t(i)]) << (8 * i);
  return v;
}

/// One block of a resource, located and checked.
struct Block {
  std::size_t start = 0;
  std::size_t end = 0;  ///< start + wLength
  std::u16string key;
  std::size_t value = 0;  ///< offset of the value
  std::size_t valueBytes = 0;
  std::uint16_t valueLength = 0;  ///< as stored
  std::size_t children = 0;       ///< offset of the first child
};

/// Reads the block at start within [start, limit); false when it breaks the
/// layout rules.
bool ReadBlock(const std::uint8_t* data, std::size_t start, std::size_t limit, Block* block) {
  if (start + 6 > limit) return false;
  std::size_t length = Read16(data + start);
  if (length < 6 || start + length > limit) return false;
  block->start = start;
  block->end = start + length;
  block->valueLength = Read16(data + start + 2);
  bool text = Read16(data + start + 4) == 1;
  block->key.clear();
  std::size_t pos = start + 6;
  while (true) {
    if (pos + 2 > block->end) return false;
    char16_t c = Read16(data + pos);
    pos += 2;
    if (c == 0) break;
    block->key.push_back(c);
  }
  block->value = Align4(pos);
  block->valueBytes = text ? std::size_t(block->valueLength) * 2 : block->valueLength;
  if (block->value > block->end || block->valueBytes > block->end - block->value) return false;
  block->children = Align4(block->value + block->valueBytes);
  return true;
}

// Writing: each block is built with its children, then its length filled in.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void Pad(std::vector<std::uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

std::vector<std::uint8_t> MakeBlock(const std::u16string& key, std::uint16_t type,
                                    const std::vector<std::uint8_t>& value, std::uint16_t valueLength,
                                    const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> out;
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, type);
  for (char16_t c : key) Put16(out, std::uint16_t(c));
  Put16(out, 0);
  Pad(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<std::uint8_t>& child : children) {
    Pad(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  out[0] = std::uint8_t(out.size());
  out[1] = std::uint8_t(out.size() >> 8);
  return out;
}

std::u16string HexKey(WORD language, WORD codePage) {
  char text[9];
  std::snprintf(text, sizeof text, "%04X%04X", language, codePage);
  return FromUtf8(text);
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || std::size_t(size) > kMaxFile) return false;
  in.seekg(0);
  bytes->resize(std::size_t(size));
  return bool(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

/// The resource of a file, or the error to report.
DWORD LoadResource(LPCWSTR file, std::vector<std::uint8_t>* resource) {
  std::vector<std::uint8_t> bytes;
  if (!file || !ReadFile(NativePath(std::u16string_view(file)), &bytes)) return ERROR_FILE_NOT_FOUND;
  if (!ReadVersionSection(bytes, resource) || resource->empty() || resource->size() > kMaxResource)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  return ERROR_SUCCESS;
}

}  // namespace

std::vector<std::uint8_t> MakeVersionResource(const VersionResourceSpec& spec) {
  VS_FIXEDFILEINFO fixed{VS_FFI_SIGNATURE,
                         VS_FFI_STRUCVERSION,
                         spec.fileVersionMS,
                         spec.fileVersionLS,
                         spec.productVersionMS,
                         spec.productVersionLS,
                         0x3F,
                         0,
                         0x40004 /* NT, 32-bit Windows */,
                         2 /* a library */,
                         0,
                         0,
                         0};
  std::vector<std::uint8_t> fixedBytes;
  for (DWORD v :
       {fixed.dwSignature, fixed.dwStrucVersion, fixed.dwFileVersionMS, fixed.dwFileVersionLS,
        fixed.dwProductVersionMS, fixed.dwProductVersionLS, fixed.dwFileFlagsMask, fixed.dwFileFlags,
        fixed.dwFileOS, fixed.dwFileType, fixed.dwFileSubtype, fixed.dwFileDateMS, fixed.dwFileDateLS})
    for (int i = 0; i < 4; ++i) fixedBytes.push_back(std::uint8_t(v >> (8 * i)));
  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& [name, text] : spec.strings) {
    std::vector<std::uint8_t> value;
    for (char16_t c : text) Put16(value, std::uint16_t(c));
    Put16(value, 0);
    strings.push_back(MakeBlock(name, 1, value, std::uint16_t(text.size() + 1), {}));
  }
  std::vector<std::uint8_t> table = MakeBlock(HexKey(spec.language, spec.codePage), 1, {}, 0, strings);
  std::vector<std::uint8_t> stringInfo = MakeBlock(u"StringFileInfo", 1, {}, 0, {table});
  std::vector<std::uint8_t> translation;
  Put16(translation, spec.language);
  Put16(translation, spec.codePage);
  std::vector<std::uint8_t> var = MakeBlock(u"Translation", 0, translation, 4, {});
  std::vector<std::uint8_t> varInfo = MakeBlock(u"VarFileInfo", 1, {}, 0, {var});
  return MakeBlock(u"VS_VERSION_INFO", 0, fixedBytes, 52, {stringInfo, varInfo});
}

bool ReadVersionSection(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* section) {
  // ELF64 little-endian: the section headers and their name table.
  if (!IsElf64LittleEndian(file)) return false;
  std::uint64_t sectionOffset = ReadLE(file, 0x28, 8);
  std::uint64_t entrySize = ReadLE(file, 0x3A, 2);
  std::uint64_t count = ReadLE(file, 0x3C, 2);
  std::uint64_t namesIndex = ReadLE(file, 0x3E, 2);
  if (entrySize < 64 || count == 0 || namesIndex >= count || sectionOffset > file.size() ||
      count > (file.size() - sectionOffset) / entrySize)
    return false;
  auto header = [&](std::uint64_t i) { return std::size_t(sectionOffset + i * entrySize); };
  std::uint64_t namesOffset = ReadLE(file, header(namesIndex) + 0x18, 8);
  std::uint64_t namesSize = ReadLE(file, header(namesIndex) + 0x20, 8);
  if (namesOffset > file.size() || namesSize > file.size() - namesOffset) return false;
  static const char kName[] = ".npoveq_version";
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t name = ReadLE(file, header(i), 4);
    if (name >= namesSize || namesSize - name < sizeof kName ||
        std::memcmp(file.data() + namesOffset + name, kName, sizeof kName) != 0)
      continue;
    std::uint64_t offset = ReadLE(file, header(i) + 0x18, 8);
    std::uint64_t size = ReadLE(file, header(i) + 0x20, 8);
    if (offset > file.size() || size > file.size() - offset || size > kMaxResource) return false;
    section->assign(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + size));
    return true;
  }
  return false;
}

namespace {

constexpr char kVersionSection[] = ".npoveq_version";
constexpr std::size_t kSectionHeader = 64;
constexpr std::uint64_t kNoIndex = 0xFF00;  // SHN_LORESERVE: counts that need an extension

void PutLE(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

void AlignTo8(std::vector<std::uint8_t>& bytes) {
  while (bytes.size() % 8) bytes.push_back(0);
}

bool Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool WriteVersionSection(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& section,
                         std::vector<std::uint8_t>* stamped, std::string* error) {
  // ELF64 little-endian header fields: e_shoff at 0x28, e_shentsize 0x3A,
  // e_shnum 0x3C, e_shstrndx 0x3E. Section header: sh_name 0x00, sh_type
  // 0x04, sh_flags 0x08, sh_addr 0x10, sh_offset 0x18, sh_size 0x20,
  // sh_link 0x28, sh_info 0x2C, sh_addralign 0x30, sh_entsize 0x38.
  if (!IsElf64LittleEndian(file)) return Refuse(error, "not a 64-bit little-endian ELF file");
  std::uint64_t tableOffset = ReadLE(file, 0x28, 8);
  std::uint64_t entrySize = ReadLE(file, 0x3A, 2);
  std::uint64_t count = ReadLE(file, 0x3C, 2);
  std::uint64_t namesIndex = ReadLE(file, 0x3E, 2);
  if (entrySize != kSectionHeader || count == 0 || count >= kNoIndex || namesIndex >= count ||
      tableOffset > file.size() || count > (file.size() - tableOffset) / entrySize)
    return Refuse(error, "the section header table is missing or damaged");
  auto header = [&](std::uint64_t i) { return std::size_t(tableOffset + i * entrySize); };
  std::uint64_t namesOffset = ReadLE(file, header(namesIndex) + 0x18, 8);
  std::uint64_t namesSize = ReadLE(file, header(namesIndex) + 0x20, 8);
  if (namesOffset > file.size() || namesSize > file.size() - namesOffset)
    return Refuse(error, "the section name table lies outside the file");
  std::uint64_t existing = count;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t name = ReadLE(file, header(i), 4);
    if (name < namesSize && namesSize - name >= sizeof kVersionSection &&
        std::memcmp(file.data() + namesOffset + name, kVersionSection, sizeof kVersionSection) == 0) {
      existing = i;
      break;
    }
  }

  if (existing == count && count + 1 >= kNoIndex)
    return Refuse(error, "the file has too many sections to add one");
  if (existing == namesIndex) return Refuse(error, "the section name table bears the version section's name");

  std::vector<std::uint8_t> out = file;
  AlignTo8(out);
  std::uint64_t dataOffset = out.size();
  out.insert(out.end(), section.begin(), section.end());
  std::uint64_t nameOffset = 0;
  std::uint64_t newNamesOffset = namesOffset;
  std::uint64_t newNamesSize = namesSize;
  if (existing == count) {
    // The name is new: a copy of the name table with it at the end.
    newNamesOffset = out.size();
    out.insert(out.end(), file.begin() + std::ptrdiff_t(namesOffset),
               file.begin() + std::ptrdiff_t(namesOffset + namesSize));
    // The name goes where no other section's name starts (a damaged table
    // may have names past its end), so only the new section bears it.
    nameOffset = namesSize;
    auto taken = [&](std::uint64_t offset) {
      for (std::uint64_t i = 0; i < count; ++i)
        if (ReadLE(file, header(i), 4) == offset) return true;
      return false;
    };
    while (taken(nameOffset)) {
      out.push_back(0);
      ++nameOffset;
    }
    out.insert(out.end(), kVersionSection, kVersionSection + sizeof kVersionSection);
    newNamesSize = out.size() - newNamesOffset;
  }
  AlignTo8(out);
  std::uint64_t newTableOffset = out.size();
  out.insert(out.end(), file.begin() + std::ptrdiff_t(tableOffset),
             file.begin() + std::ptrdiff_t(tableOffset + count * entrySize));
  std::uint64_t index = existing;
  if (existing == count) {
    out.resize(out.size() + kSectionHeader, 0);
    std::size_t at = std::size_t(newTableOffset + count * kSectionHeader);
    PutLE(out, at + 0x00, nameOffset, 4);
    PutLE(out, at + 0x04, 1, 4);  // SHT_PROGBITS
    PutLE(out, at + 0x30, 4, 8);  // 4-byte aligned, as the block is
    ++count;
  }
  std::size_t at = std::size_t(newTableOffset + index * kSectionHeader);
  PutLE(out, at + 0x18, dataOffset, 8);
  PutLE(out, at + 0x20, section.size(), 8);
  std::size_t names = std::size_t(newTableOffset + namesIndex * kSectionHeader);
  PutLE(out, names + 0x18, newNamesOffset, 8);
  PutLE(out, names + 0x20, newNamesSize, 8);
  PutLE(out, 0x28, newTableOffset, 8);
  PutLE(out, 0x3C, count, 2);
  *stamped = std::move(out);
  return true;
}

bool ParseFileVersion(std::string_view text, DWORD* versionMS, DWORD* versionLS) {
  DWORD parts[4] = {0, 0, 0, 0};
  std::size_t part = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || ++part == 4) return false;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 5) return false;
    parts[part] = parts[part] * 10 + DWORD(c - '0');
    if (parts[part] > 0xFFFF) return false;
  }
  if (digits == 0) return false;
  *versionMS = parts[0] << 16 | parts[1];
  *versionLS = parts[2] << 16 | parts[3];
  return true;
}

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<std::uint8_t> resource;
  DWORD error = LoadResource(file, &resource);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  return DWORD(resource.size());
}

extern "C" BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD size, LPVOID data) {
  std::vector<std::uint8_t> resource;
  DWORD error = LoadResource(file, &resource);
  if (error != ERROR_SUCCESS || !data) {
    SetLastError(data ? error : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(data, resource.data(), std::min<std::size_t>(size, resource.size()));
  return TRUE;
}

extern "C" BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* data = static_cast<const std::uint8_t*>(block);
  // The block tells its own size; nothing past it is read.
  std::size_t limit = Read16(data);
  Block current;
  if (!ReadBlock(data, 0, limit, &current)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::u16string path(reinterpret_cast<const char16_t*>(subBlock));
  std::size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == u'\\') ++pos;
    if (pos >= path.size()) break;
    std::size_t next = path.find(u'\\', pos);
    std::u16string key =
        FoldCase(path.substr(pos, next == std::u16string::npos ? std::u16string::npos : next - pos));
    pos = next == std::u16string::npos ? path.size() : next;
    bool found = false;
    Block child;
    for (std::size_t at = current.children; at < current.end; at = Align4(child.end)) {
      if (!ReadBlock(data, at, current.end, &child)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      if (FoldCase(child.key) == key) {
        found = true;
        break;
      }
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    current = child;
  }
  *buffer = const_cast<std::uint8_t*>(data + current.value);
  *length = current.valueLength;
  return TRUE;
}
