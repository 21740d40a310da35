// Test-side helpers for zip archives: a small reader of the central
// directory (byte by byte, little-endian), patches of its fields, and the
// zip and unzip programs that check our archives from the outside.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace npoveq::model::ziptest {

inline std::uint32_t Le16(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

inline void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// One central-directory entry:
//   OFFSET SIZE FIELD
//        0    4 signature 50 4B 01 02
//       10    2 method (8 deflate)
//       12    2 DOS time      14  2 DOS date
//       16    4 CRC-32        20  4 compressed size     24  4 size
//       28    2 name length   30  2 extra length        32  2 comment length
//       42    4 offset of the local header (CRC at +14, sizes at +18 and +22)
//       46      name
struct CentralEntry {
  std::string name;
  std::uint32_t method = 0;
  std::uint32_t dosDateTime = 0;  // date high, time low
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::size_t at = 0;       // of the central entry
  std::size_t localAt = 0;  // of the local header
};

/// The entries of the central directory; empty when there is no end record.
inline std::vector<CentralEntry> CentralDirectory(const std::string& bytes) {
  std::vector<CentralEntry> entries;
  std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return entries;
  std::uint32_t count = Le16(bytes, end + 10);
  std::size_t at = Le32(bytes, end + 16);
  for (std::uint32_t i = 0; i < count && at + 46 <= bytes.size(); ++i) {
    if (bytes.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) break;
    CentralEntry entry;
    entry.at = at;
    entry.method = Le16(bytes, at + 10);
    entry.dosDateTime = Le16(bytes, at + 14) << 16 | Le16(bytes, at + 12);
    entry.crc = Le32(bytes, at + 16);
    entry.compressedSize = Le32(bytes, at + 20);
    entry.size = Le32(bytes, at + 24);
    std::size_t nameLength = Le16(bytes, at + 28);
    entry.localAt = Le32(bytes, at + 42);
    entry.name = bytes.substr(at + 46, nameLength);
    entries.push_back(entry);
    at += 46 + nameLength + Le16(bytes, at + 30) + Le16(bytes, at + 32);
  }
  return entries;
}

/// Sets an entry's CRC in its central entry and its local header.
inline void PatchCrc(std::string& bytes, const CentralEntry& entry, std::uint32_t crc) {
  PutLe32(bytes, entry.at + 16, crc);
  PutLe32(bytes, entry.localAt + 14, crc);
}

/// Sets an entry's compressed size and size in its central entry and its
/// local header (where a writer that streams leaves them 0 and says so in
/// its flags, the reader takes the central entry's).
inline void PatchSizes(std::string& bytes, const CentralEntry& entry, std::uint32_t compressedSize,
                       std::uint32_t size) {
  PutLe32(bytes, entry.at + 20, compressedSize);
  PutLe32(bytes, entry.at + 24, size);
  if (Le16(bytes, entry.localAt + 6) & 0x0008) return;
  PutLe32(bytes, entry.localAt + 18, compressedSize);
  PutLe32(bytes, entry.localAt + 22, size);
}

/// Runs a shell command; its exit status (-1 when it could not run).
inline int RunCommand(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

/// The standard output of a command.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

/// The programs are there (they come from the setup script).
inline bool HaveZipTools() {
  return RunCommand("command -v zip") == 0 && RunCommand("command -v unzip") == 0;
}

/// A program is there.
inline bool HaveProgram(const std::string& name) { return RunCommand("command -v " + name) == 0; }

}  // namespace npoveq::model::ziptest
