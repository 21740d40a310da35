// version.dll: a file's version resource and queries into it.
//
// On this platform a file's version resource is the content of its ELF
// section ".npoveq_version": a VS_VERSIONINFO block laid out as in a Windows
// module (UTF-16LE keys, 32-bit alignment). MakeVersionResource builds such
// a block and WriteVersionSection puts it into a built file; the build does
// so for the deliverables with tools/versionstamp. A file without the
// section has no version resource (ERROR_RESOURCE_TYPE_NOT_FOUND).
#pragma once

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

extern "C" {

/// The size of the file's version resource; 0 when it has none. *handle is
/// set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
/// Copies the resource (at most size bytes) into data.
BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
/// "\" gives the VS_FIXEDFILEINFO; "\VarFileInfo\Translation" the language
/// and code-page pairs; "\StringFileInfo\<8 hex digits>\<name>" a string
/// (length in characters with its terminator). Keys ignore case. The pointer
/// points into block. False when the path names nothing or the block is bad.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

}  // extern "C"

namespace npoveq::win32 {

struct VersionResourceSpec {
  DWORD fileVersionMS = 0;  ///< major << 16 | minor
  DWORD fileVersionLS = 0;  ///< build << 16 | revision
  DWORD productVersionMS = 0;
  DWORD productVersionLS = 0;
  WORD language = 0x0409;
  WORD codePage = 1200;
  /// StringFileInfo entries ("FileVersion", "ProductName", ...), in order.
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

/// A VS_VERSIONINFO block for spec: fixed info, one string table for the
/// language and code page, and the translation.
std::vector<std::uint8_t> MakeVersionResource(const VersionResourceSpec& spec);

/// The bytes of an ELF file's ".npoveq_version" section; false when the
/// file is not a 64-bit little-endian ELF file or has no such section.
bool ReadVersionSection(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* section);

/// The ELF file with section as its ".npoveq_version" section, added or
/// replacing the one it has. The new section's bytes, the section name
/// table (when the name is new) and a new section header table are
/// appended and the file header is pointed at them; nothing the loader
/// reads changes, so the library loads as before. False, with error set,
/// when the file is not a 64-bit little-endian ELF file with a section
/// header table and name table inside it.
bool WriteVersionSection(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& section,
                         std::vector<std::uint8_t>* stamped, std::string* error);

/// Reads "major.minor.build.revision" (one to four numbers of at most
/// 65535; missing ones are 0) into the fixed info's two version words.
bool ParseFileVersion(std::string_view text, DWORD* versionMS, DWORD* versionLS);

}  // namespace npoveq::win32
