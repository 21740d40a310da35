// The installer's operations over the platform layers.
#include "installer/XInstall.h"

#include "axhost/AxHolder.h"
#include "com/ObjBase.h"
#include "com/Sandbox.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinNls.h"
#include "win32/WinUser.h"
#include "win32/WinVer.h"

#include <crypto++/hex.h>
#include <crypto++/pssr.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <algorithm>
#include <cstdio>

namespace npoveq::installer {
namespace {

// Deepest folder level below the start folder that the package search enters; the start folder
// itself is level 0.
constexpr int kMaxFolderDepth = 32;
// Deepest subkey level DeleteRegistryTree descends to; below it the walk answers
// ERROR_INVALID_DATA without opening anything.
constexpr int kMaxKeyDepth = 64;
// Largest manifest ReadWhole accepts, 1 MiB; ReadLinesFromFile allows four times this for
// wininit.ini.
constexpr DWORD kMaxManifestBytes = 1u << 20;
// Largest packaged file that is hashed or copied, 256 MiB, so each file is read in one DWORD-sized
// ReadFile call.
constexpr DWORD kMaxPackageFileBytes = 256u << 20;

// Only ASCII a to z change, so the length never changes; GetIEPluginDir relies on that when it
// takes a position found in the upper-cased text back into the original.
std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return out;
}

std::u16string AsText(std::string_view ascii) { return win32::FromUtf8(ascii); }

std::u16string NumberText(unsigned long value) { return AsText(std::to_string(value)); }

// The system's text for an error code with the trailing line break removed; a code with no text
// gives an empty string, since the length is then 0.
std::u16string SystemErrorText(DWORD code) {
  char16_t buffer[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 512, nullptr);
  std::u16string text(buffer, length);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

// Text after the last backslash or slash; the whole path when there is none.
std::u16string LastName(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the separator, so a folder taken from a file path ends in a backslash like sourceFolder
// does and CopyPackagedFile can compare the two directly; no separator gives an empty folder.
std::u16string FolderOf(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

// True only for an existing entry that is not a directory; any failure of GetFileAttributesW
// counts as absent.
bool FileExists(const std::u16string& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A whole file through the layer, at most limit bytes.
bool ReadWhole(const std::u16string& file, DWORD limit, std::string* bytes) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(handle, &high);
  // A file of 4 GiB or more (high part set) or above limit is refused, with ERROR_INVALID_DATA set
  // so the caller's GetLastError has a reason.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= limit;
  if (ok) {
    bytes->assign(size, '\0');
    DWORD read = 0;
    // An empty file succeeds without a ReadFile call; otherwise a short read fails.
    ok = size == 0 || (ReadFile(handle, bytes->data(), size, &read, nullptr) && read == size);
  } else {
    SetLastError(ERROR_INVALID_DATA);
  }
  // The error is saved around CloseHandle, so the caller still sees why the open, the size or the
  // read failed.
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return ok;
}

// CREATE_ALWAYS creates or truncates the target, shared with no one while open; success needs
// every byte written, and the error survives CloseHandle as in ReadWhole.
bool WriteWhole(const std::u16string& file, std::string_view bytes) {
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok =
      WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return ok;
}

// Converts to the ANSI code page; a conversion that fails or returns 0 yields an empty string.
std::string Narrow(std::u16string_view text) {
  if (text.empty()) return {};
  std::string out(text.size() * 2 + 4, '\0');
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), int(out.size()),
                                   nullptr, nullptr);
  out.resize(std::size_t(length > 0 ? length : 0));
  return out;
}

// Each input byte gives at most one UTF-16 unit, so text.size() units are room enough; a failed
// conversion yields an empty string.
std::u16string Widen(std::string_view text) {
  if (text.empty()) return {};
  std::u16string out(text.size(), u'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), int(out.size()));
  out.resize(std::size_t(length > 0 ? length : 0));
  return out;
}

// keyFound lets a caller tell a missing key from a missing or non-text value; an empty value name
// reads the key's default value.
bool ReadRegistryText(HKEY root, const std::u16string& key, const std::u16string& value, std::u16string* text,
                      bool* keyFound = nullptr) {
  HKEY handle = nullptr;
  if (keyFound != nullptr) *keyFound = false;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  if (keyFound != nullptr) *keyFound = true;
  DWORD type = 0, size = 0;
  // The first query only learns the size in bytes; only REG_SZ and REG_EXPAND_SZ are accepted, and
  // expandable text is returned unexpanded.
  bool ok = RegQueryValueExW(handle, value.empty() ? nullptr : value.c_str(), nullptr, &type, nullptr,
                             &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    // One unit beyond size/2 leaves room for a terminator that the stored data may lack.
    std::u16string buffer(size / 2 + 1, u'\0');
    size = DWORD(buffer.size() * 2);
    ok = RegQueryValueExW(handle, value.empty() ? nullptr : value.c_str(), nullptr, &type,
                          reinterpret_cast<LPBYTE>(buffer.data()), &size) == ERROR_SUCCESS;
    if (ok) {
      // The size may count the stored NUL; every trailing NUL is then trimmed, so the text never
      // ends in one.
      buffer.resize(std::min<std::size_t>(buffer.size(), size / 2));
      while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
      *text = buffer;
    }
  }
  RegCloseKey(handle);
  return ok;
}

// A browser's "Path" made into its plug-in folder; only a full path
// counts, so nothing is ever copied relative to the current folder.
std::u16string PluginFolderFromPath(std::u16string path) {
  // A trailing ';' of the stored Path is dropped, so "C:\Browser;" becomes "C:\Browser\Plugins\";
  // an empty Path gives no folder.
  if (!path.empty() && path.back() == u';') path.pop_back();
  if (path.empty()) return {};
  if (path.back() != u'\\') path += u'\\';
  path += u"Plugins\\";
  return com::SandboxPath(path).empty() ? std::u16string() : path;
}

// Replaces the text from the last dot on: "axholder.ocx" with ".tmp" gives "axholder.tmp"; a name
// without a dot gets the extension appended. Callers pass a bare name, so a dot in a folder name
// never counts.
std::u16string ExtensionChanged(const std::u16string& name, std::u16string_view extension) {
  std::size_t dot = name.find_last_of(u'.');
  return (dot == std::u16string::npos ? name : name.substr(0, dot)) + std::u16string(extension);
}

// The short form of an existing path; the input unchanged when the call fails or the result would
// not fit MAX_PATH.
std::u16string ShortPath(const std::u16string& path) {
  char16_t buffer[MAX_PATH] = {};
  DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? path : std::u16string(buffer, length);
}

// Ignores case only for ASCII letters, through Upper.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return Upper(a) == Upper(b); }

// Parts are decimal numbers separated by '.' or ',', with spaces allowed around them: "6, 0, 2, 1"
// gives {6,0,2,1}. Empty text gives no parts and no error; a missing part, as in "5." or "5..1" or
// "beta", throws VersionError.
std::vector<unsigned> VersionNumbers(std::u16string_view text) {
  std::vector<unsigned> numbers;
  if (text.empty()) return numbers;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && text[at] == u' ') ++at;
    std::size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
      value = value * 10 + unsigned(text[at] - u'0');
      if (value > 0xFFFFFFFFul) throw VersionError("version number too large: " + win32::ToUtf8(text));
      ++at;
    }
    // No digit consumed since start means a part is missing where a number must be.
    if (at == start) throw VersionError("version is not a number: " + win32::ToUtf8(text));
    while (at < text.size() && text[at] == u' ') ++at;
    numbers.push_back(unsigned(value));
    // Text ending right after a number ends the list; anything else must be a separator, and
    // another number is then required.
    if (at == text.size()) break;
    if (text[at] != u'.' && text[at] != u',')
      throw VersionError("version is not a number: " + win32::ToUtf8(text));
    ++at;
  }
  return numbers;
}

Digest Sha256(std::string_view bytes) {
  Digest digest{};
  CryptoPP::SHA256().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                     bytes.size());
  return digest;
}

// Both letter cases count; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One InstallState per process, built on first call; the operations below read and update it, and
// DoInstall resets the fields it depends on before each run.
InstallState& State() {
  static InstallState state;
  return state;
}

std::u16string LogStamp(const SYSTEMTIME& time) {
  // 12-hour clock: hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
  int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
  char text[64];
  // Month and day without padding, year with four digits, minutes and seconds with two.
  std::snprintf(text, sizeof text, "%u/%u/%04u %d:%02u:%02u %s", time.wMonth, time.wDay, time.wYear, hour,
                time.wMinute, time.wSecond, time.wHour < 12 ? "AM" : "PM");
  return AsText(text);
}

void InstallLog(std::u16string_view text) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Each line is "v<major>.<minor> <stamp>: <text>" ending in CRLF.
  std::u16string line = u"v" + NumberText(unsigned(State().logMajor)) + u"." +
                        NumberText(unsigned(State().logMinor)) + u" " + LogStamp(now) + u": " +
                        std::u16string(text) + u"\r\n";
  // OPEN_ALWAYS creates the log on first use and the pointer moves to its end, so lines are
  // appended; a log that cannot be opened or written is ignored and never stops the installation.
  HANDLE handle = CreateFileW(kLogFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  SetFilePointer(handle, 0, nullptr, FILE_END);
  // Written in the ANSI code page.
  std::string bytes = Narrow(line);
  DWORD written = 0;
  WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(handle);
}

void ShowLoggedMessage(std::u16string_view text, std::u16string_view caption) {
  // Logged before the box appears, so the text is in the log even while the system-modal box waits
  // for the user.
  InstallLog(text);
  std::u16string body(text), title(caption);
  MessageBoxW(GetActiveWindow(), body.c_str(), title.c_str(), MB_OK | MB_SYSTEMMODAL);
}

namespace {
void FindPackagedFileAt(const std::u16string& folder, std::u16string_view fileName, bool recursive,
                        int depth) {
  // A match overwrites sourceFolder and a folder is checked before its subfolders, so the last
  // match in this depth-first order wins; nothing here clears an earlier result.
  if (FileExists(folder + std::u16string(fileName))) State().sourceFolder = folder;
  if (!recursive || depth >= kMaxFolderDepth) return;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + u"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::u16string> folders;
  do {
    // Because the attributes must equal FILE_ATTRIBUTE_DIRECTORY alone, hidden, system or
    // read-only folders are skipped as well.
    std::u16string name(reinterpret_cast<const char16_t*>(entry.cFileName));
    // Exactly "directory": a symbolic link to a folder is not followed.
    if (entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY && name != u"." && name != u"..")
      folders.push_back(name);
  } while (FindNextFileW(find, &entry));
  // Names are gathered and the find handle closed before recursing, so only one find handle is
  // open at a time.
  FindClose(find);
  for (const std::u16string& name : folders)
    FindPackagedFileAt(folder + name + u"\\", fileName, true, depth + 1);
}
}  // namespace

void FindPackagedFile(const std::u16string& folder, std::u16string_view fileName, bool recursive) {
  std::u16string start = folder;
  // Adds a backslash unless the folder already ends in a separator, since names are appended
  // directly.
  if (!start.empty() && start.back() != u'\\' && start.back() != u'/') start += u'\\';
  FindPackagedFileAt(start, fileName, recursive, 0);
}

bool ParseManifest(std::string_view text, PackageManifest* manifest, std::string* reason) {
  // Cleared first; on failure the manifest keeps the entries parsed before the bad line.
  manifest->files.clear();
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Blank lines are counted too, so a reported number matches the line in the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // 66 is 64 hex digits, one space and at least one name character.
    if (line.size() < 66 || line[64] != ' ') {
      *reason = "manifest line " + std::to_string(number) + " is malformed";
      return false;
    }
    Digest digest{};
    for (std::size_t i = 0; i < 32; ++i) {
      int high = HexValue(line[2 * i]), low = HexValue(line[2 * i + 1]);
      if (high < 0 || low < 0) {
        *reason = "manifest line " + std::to_string(number) + " has a bad digest";
        return false;
      }
      digest[i] = std::uint8_t(high << 4 | low);
    }
    // Everything after the space is the name, spaces included.
    std::string_view name = line.substr(65);
    // Names are limited to 200 bytes and may not be "." or "..", hold path, drive or wildcard
    // characters, or hold control bytes, so each name stands for a file directly in the package
    // folder.
    if (name.size() > 200 || name == "." || name == ".." ||
        name.find_first_of("\\/:*?\"<>|") != std::string_view::npos ||
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      *reason = "manifest line " + std::to_string(number) + " names no plain file";
      return false;
    }
    // Keys are upper-cased like the names CopyPackagedFile looks up; a repeated name keeps the
    // digest of its last line.
    manifest->files[Upper(AsText(name))] = digest;
  }
  return true;
}

bool VerifyPackage(std::u16string* reason) {
  InstallState& state = State();
  // Reset first, so any failure below leaves no verified package from an earlier call.
  state.packageVerified = false;
  state.manifest.files.clear();
  std::u16string keyText;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kSettingsKey, kPackageKeyValue, &keyText) || keyText.empty()) {
    *reason = u"Package not verified: no package key is set";
    return false;
  }
  std::string manifestBytes, signature;
  // The manifest may have up to 1 MiB and the signature up to 4096 bytes; a missing or larger file
  // fails here.
  if (!ReadWhole(state.sourceFolder + kManifestFile, kMaxManifestBytes, &manifestBytes) ||
      !ReadWhole(state.sourceFolder + kSignatureFile, 4096, &signature)) {
    *reason = u"Package not verified: its manifest or signature is missing";
    return false;
  }
  try {
    std::string der;
    // The setting holds hex of DER; RSA::PublicKey::Load reads it as an X.509
    // SubjectPublicKeyInfo, and a key that cannot be decoded throws a CryptoPP::Exception caught
    // below.
    CryptoPP::StringSource(win32::ToUtf8(keyText), true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    CryptoPP::RSA::PublicKey key;
    CryptoPP::StringSource source(der, true);
    key.Load(source);
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Verifier verifier(key);
    // The signature covers the manifest's exact bytes, so it is checked before those bytes are
    // parsed.
    if (!verifier.VerifyMessage(
            reinterpret_cast<const CryptoPP::byte*>(manifestBytes.data()), manifestBytes.size(),
            reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size())) {
      *reason = u"Package not verified: the signature does not match";
      return false;
    }
  } catch (const CryptoPP::Exception&) {
    *reason = u"Package not verified: the package key cannot be read";
    return false;
  }
  std::string why;
  PackageManifest manifest;
  if (!ParseManifest(manifestBytes, &manifest, &why)) {
    *reason = u"Package not verified: " + AsText(why);
    return false;
  }
  // A manifest must at least list the plug-in library, the file by which the package folder was
  // found.
  if (!manifest.files.contains(Upper(kPluginLibrary))) {
    *reason = u"Package not verified: the manifest does not name the plug-in";
    return false;
  }
  // Every listed file is hashed now, so one missing or altered file fails the whole package.
  for (const auto& [name, digest] : manifest.files) {
    std::string bytes;
    if (!ReadWhole(state.sourceFolder + name, kMaxPackageFileBytes, &bytes) || Sha256(bytes) != digest) {
      *reason = u"Package not verified: " + name + u" does not match its manifest";
      return false;
    }
  }
  // Only here does the state take the manifest and the verified flag that CopyPackagedFile
  // requires.
  state.manifest = std::move(manifest);
  state.packageVerified = true;
  return true;
}

bool CopyPackagedFile(const std::u16string& source, const std::u16string& target) {
  const InstallState& state = State();
  std::u16string name = Upper(LastName(source));
  auto entry = state.manifest.files.find(name);
  // Refused with ERROR_FILE_NOT_FOUND unless verification succeeded, the source lies directly in
  // the verified folder (compared ignoring case) and its name is in the manifest.
  if (!state.packageVerified || !EqualNoCase(FolderOf(source), state.sourceFolder) ||
      entry == state.manifest.files.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string bytes;
  // The bytes are hashed again at copy time and exactly these bytes are written, so a file changed
  // after VerifyPackage is refused instead of copied.
  if (!ReadWhole(source, kMaxPackageFileBytes, &bytes)) return false;
  if (Sha256(bytes) != entry->second) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // Read and write failures keep their own last error for ReportFailedCopy.
  return WriteWhole(target, bytes);
}

LSTATUS DeleteRegistryTree(HKEY root, const std::u16string& key) {
  struct Walk {
    static LSTATUS Delete(HKEY root, const std::u16string& key, int depth) {
      if (depth > kMaxKeyDepth) return ERROR_INVALID_DATA;
      HKEY handle = nullptr;
      LSTATUS status = RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &handle);
      if (status != ERROR_SUCCESS) return status;
      while (true) {
        // 256 units hold the longest key name the registry allows plus a terminator.
        char16_t name[256] = {};
        DWORD length = 256;
        // Index 0 is asked each time because deleting a subkey moves the next one into its place;
        // the loop ends when none is left or one cannot be deleted, and RegDeleteKeyW then fails
        // while children remain.
        if (RegEnumKeyExW(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break;
        if (Delete(handle, std::u16string(name, length), depth + 1) != ERROR_SUCCESS) break;
      }
      RegCloseKey(handle);
      // The key is deleted through its parent after its own handle is closed.
      return RegDeleteKeyW(root, key.c_str());
    }
  };
  return Walk::Delete(root, key, 0);
}

std::u16string GetIEPluginDir() {
  std::u16string path;
  // A readable App Paths value decides alone, even when it yields no full path.
  if (ReadRegistryText(HKEY_LOCAL_MACHINE,
                       u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", u"Path",
                       &path))
    return PluginFolderFromPath(path);
  HKEY clients = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Microsoft\\Shared Tools\\HTML\\Clients", 0, KEY_READ,
                    &clients) == ERROR_SUCCESS) {
    std::u16string found;
    // Each value name under HTML Clients that holds "\IEXPLORE.EXE", ignoring case, gives the text
    // before it as the Path; the last such name wins, and none gives an empty result without a
    // message.
    for (DWORD index = 0;; ++index) {
      char16_t name[1024] = {};
      DWORD length = 1024;
      if (RegEnumValueW(clients, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      std::u16string upper = Upper(std::u16string_view(name, length));
      std::size_t at = upper.find(u"\\IEXPLORE.EXE");
      if (at != std::u16string::npos) found = PluginFolderFromPath(std::u16string(name, at));
    }
    RegCloseKey(clients);
    return found;
  }
  // Reached only when neither key opens.
  ShowLoggedMessage(u"Error: Couldn't read registry key for path", u"Error");
  return {};
}

std::u16string GetNetscapePluginDir() {
  std::u16string path;
  if (ReadRegistryText(HKEY_LOCAL_MACHINE,
                       u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Netscape.exe", u"Path",
                       &path))
    return PluginFolderFromPath(path);
  // A missing Netscape key is only logged, with no box.
  InstallLog(u"Couldn't read Netscape registry key for path");
  return {};
}

std::u16string GetIEVersion() {
  std::u16string version;
  if (ReadRegistryText(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Internet Explorer", u"Version", &version))
    return version;
  // An unreadable version gives empty text, which IsIEVersionAbove4 answers false.
  ShowLoggedMessage(u"Error: Couldn't read IE Version", u"Error");
  return {};
}

// Empty text gives 0; "5.00.2920" gives 5; text not starting with a number throws.
unsigned MajorVersion(std::u16string_view version) {
  std::vector<unsigned> numbers = VersionNumbers(version);
  return numbers.empty() ? 0 : numbers[0];
}

// Empty text is false without parsing; "5.00.2920.0000" gives true and "4.72.3110" false.
bool IsIEVersionAbove4(std::u16string_view version) { return !version.empty() && MajorVersion(version) > 4; }

std::u16string GetFileVersionText(const std::u16string& file) { return axhost::GetFileVersion(file); }

// Both texts are parsed first, so either bad text throws. Missing parts count as zero, so "5.1"
// equals "5.1.0" and empty text equals "0"; parts compare as numbers, so "5.2" against "5.10"
// gives 1 (a is lower).
int CompareVersions(std::u16string_view a, std::u16string_view b) {
  std::vector<unsigned> left = VersionNumbers(a), right = VersionNumbers(b);
  std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    unsigned x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? 1 : -1;
  }
  return 0;
}

// False when either file is missing; otherwise true only when installed was last written strictly
// earlier than packaged.
bool IsFileOlder(const std::u16string& installed, const std::u16string& packaged) {
  WIN32_FIND_DATAW a{}, b{};
  HANDLE find = FindFirstFileW(installed.c_str(), &a);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  find = FindFirstFileW(packaged.c_str(), &b);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) < 0;
}

// A missing file is not in use. Otherwise an open for reading and writing with no sharing is
// tried, and any failure, access denied included, counts as in use and is logged with the system's
// reason.
bool IsFileInUse(const std::u16string& file) {
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    InstallLog(u"FileInUse: " + file + u" - " + SystemErrorText(GetLastError()));
    return true;
  }
  CloseHandle(handle);
  return false;
}

bool IsWindowsNT() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // A failed GetVersionExW counts as not NT.
  return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Lines split at LF with a trailing CR removed, widened from the ANSI code page; a last line
// without newline is kept, but a final newline adds no empty line. An unreadable, empty or
// over-limit file gives 0.
int ReadLinesFromFile(const std::u16string& file, std::vector<std::u16string>* lines) {
  lines->clear();
  std::string bytes;
  if (!ReadWhole(file, kMaxManifestBytes * 4, &bytes)) return 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines->push_back(Widen(line));
    at = end + 1;
  }
  return int(lines->size());
}

// Replaces the file, writing each line in the ANSI code page with CRLF; it stops at the first
// failed write and returns how many lines were written, which callers compare with the line count.
int WriteLinesToFile(const std::u16string& file, const std::vector<std::u16string>& lines) {
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  for (const std::u16string& line : lines) {
    std::string bytes = Narrow(line) + "\r\n";
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
      break;
    ++count;
  }
  CloseHandle(handle);
  return count;
}

namespace {
void ReportFailedCopy(const std::u16string& source, const std::u16string& target) {
  // GetLastError is read while the argument is built, before InstallLog's own file calls can
  // change it, so callers must call this right after the failing copy.
  InstallLog(SystemErrorText(GetLastError()));
  ShowLoggedMessage(u"Couldn't copy file from " + source + u" to: " + target, u"Error");
  // Any reported copy failure marks the whole installation as failed.
  State().errorFlag = true;
}
}  // namespace

void ReplaceFileAtReboot(const std::u16string& source, const std::u16string& target) {
  std::u16string folder = FolderOf(target);
  std::u16string shortFolder = ShortPath(folder);
  if (!shortFolder.empty() && shortFolder.back() == u'\\') shortFolder.pop_back();
  // The staged copy sits beside the target under the short folder name: a target "axholder.ocx" is
  // staged as "axholder.tmp".
  std::u16string temporary = shortFolder + u"\\" + ExtensionChanged(LastName(target), u".tmp");
  // On NT the rename is left to MoveFileExW; other systems get an entry in wininit.ini's [Rename]
  // section.
  if (IsWindowsNT()) {
    if (!CopyPackagedFile(source, temporary)) {
      ReportFailedCopy(source, temporary);
      return;
    }
    // The target is there (it is in use): the rename must replace it.
    MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    return;
  }
  char16_t windows[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  std::u16string iniFile = std::u16string(windows, length < MAX_PATH ? length : 0);
  if (!iniFile.empty() && iniFile.back() != u'\\' && iniFile.back() != u'/') iniFile += u'\\';
  iniFile += u"wininit.ini";
  std::vector<std::u16string> lines;
  // existed tells whether wininit.ini had any lines, which decides the blank line added below.
  bool existed = ReadLinesFromFile(iniFile, &lines) > 0;
  std::u16string shortTarget = ShortPath(target);
  std::size_t section = lines.size();
  // The header is matched ignoring case; section stays at lines.size() when none is found.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (EqualNoCase(lines[i], u"[Rename]")) {
      section = i;
      break;
    }
  bool found = false;
  bool added = section == lines.size();
  if (added) {
    lines.insert(lines.begin(), u"[Rename]");
    section = 0;
  } else {
    std::u16string upperShort = Upper(shortTarget), upperLong = Upper(target);
    // Only the section's own lines are searched, up to the next header; a line naming the target
    // in short or long form means it is already staged.
    for (std::size_t i = section + 1; i < lines.size() && !(lines[i].starts_with(u"[")); ++i) {
      std::u16string upper = Upper(lines[i]);
      if (!upper.empty() &&
          (upper.find(upperShort) != std::u16string::npos || upper.find(upperLong) != std::u16string::npos))
        found = true;
    }
  }
  // A staged target keeps its lines but gets the newest copy.
  if (!CopyPackagedFile(source, temporary)) {
    ReportFailedCopy(source, temporary);
    return;
  }
  if (found) return;
  // The NUL entry removes the target and the next one renames the temporary copy onto it.
  std::vector<std::u16string> entries{u"NUL=" + shortTarget, shortTarget + u"=" + temporary};
  // A new section placed before existing content is set apart from it by a blank line.
  if (added && existed) entries.push_back(u"");
  // For a file holding only "[boot]", the result reads "[Rename]", "NUL=<short target>", "<short
  // target>=<temporary>", "" and "[boot]".
  lines.insert(lines.begin() + std::ptrdiff_t(section + 1), entries.begin(), entries.end());
  if (WriteLinesToFile(iniFile, lines) < int(lines.size()))
    ShowLoggedMessage(u"Error writing to: " + iniFile, u"Error");
}

// With force the versions are not compared. Otherwise installed "1.2" and packaged "1.3" give
// order 1 and install, and an installed newer version returns false; a version text that does not
// parse throws VersionError out of here.
bool InstallFile(const std::u16string& source, const std::u16string& target, bool force) {
  if (!force) {
    std::u16string installed = GetFileVersionText(target), packaged = GetFileVersionText(source);
    int order = CompareVersions(installed, packaged);
    // Never a downgrade: the time stamp decides only between equal versions.
    if (!(order > 0 || (order == 0 && IsFileOlder(target, source)))) return false;
  }
  // A target in use is staged for the next restart and still counts as installed; a failed
  // ordinary copy is reported and sets the error flag.
  if (IsFileInUse(target)) {
    ReplaceFileAtReboot(source, target);
  } else if (!CopyPackagedFile(source, target)) {
    ReportFailedCopy(source, target);
    return false;
  }
  return true;
}

namespace {
// Runs a server's registration entry between OleInitialize and OleUninitialize, loading it without
// the open-file error box; an empty path or a failed load shows failure followed by the path,
// while a missing entry point or failing HRESULT gives false without a message.
bool CallServerEntry(const std::u16string& file, const char* entry, std::u16string_view failure) {
  OleInitialize(nullptr);
  HMODULE module = file.empty() ? nullptr : com::SafeLoadLibrary(file, SEM_NOOPENFILEERRORBOX);
  bool ok = false;
  if (module == nullptr) {
    ShowLoggedMessage(std::u16string(failure) + file, u"Error");
  } else {
    auto function = reinterpret_cast<::DllRegisterServerFunc>(GetProcAddress(module, entry));
    ok = function != nullptr && SUCCEEDED(function());
    // The library is released right after the call.
    FreeLibrary(module);
  }
  OleUninitialize();
  return ok;
}
}  // namespace

bool RegisterServerDll(const std::u16string& file) {
  return CallServerEntry(file, "DllRegisterServer", u"Error Registering: ");
}

bool UnregisterServerDll(const std::u16string& file) {
  return CallServerEntry(file, "DllUnregisterServer", u"Error UnRegistering: ");
}

DWORD SetSharedDllCount(const std::u16string& file, DWORD count) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", 0,
                      nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    InstallLog(u"Could not open SharedDLLs key for read/write");
    // Failure answers one below the count that would have been written.
    return count - 1;
  }
  // Other installations share the file: their count is kept and ours added.
  DWORD existing = 0, type = 0, size = sizeof existing;
  if (RegQueryValueExW(key, file.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&existing), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof existing)
    count = existing + 1;
  LSTATUS status =
      RegSetValueExW(key, file.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    InstallLog(u"Could not increment DLL count");
    // Here count may already be the stored count plus one, so the answer is the stored count
    // unchanged.
    return count - 1;
  }
  return count;
}

bool CopyPluginFiles(const std::u16string& source, const std::u16string& target) {
  // Paths are built by appending names, so both folders must end with a backslash.
  std::u16string packaged = GetFileVersionText(source + kPluginLibrary);
  if (packaged.empty()) {
    ShowLoggedMessage(u"Couldn't read packaged plug-in version", u"Error");
    return false;
  }
  // The font set follows the packaged major version: "5.3" copies the eight TrueType fonts, "6.0"
  // the four OpenType fonts; a text that does not parse throws VersionError.
  unsigned major = MajorVersion(packaged);
  // The library and its resources are required and copied in that order; help and fonts are
  // optional and their failures ignored.
  bool ok = CopyPackagedFile(source + kPluginLibrary, target + kPluginLibrary);
  if (ok) ok = CopyPackagedFile(source + kPluginResources, target + kPluginResources);
  if (!ok) return false;
  CopyPackagedFile(source + kPluginHelp, target + kPluginHelp);
  if (major < 6) {
    for (const char16_t* font : kTrueTypeFonts) CopyPackagedFile(source + font, target + font);
  } else {
    for (const char16_t* font : kOpenTypeFonts) CopyPackagedFile(source + font, target + font);
  }
  return true;
}

bool RegisterMimeTypes(REFCLSID hostClass) {
  std::u16string id = com::GuidText(hostClass);
  // Creates or opens a key under HKEY_CLASSES_ROOT; a null name only creates the key, and a value
  // is written as REG_SZ with its terminator counted in the byte size.
  auto write = [](const std::u16string& key, const char16_t* name, const std::u16string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
      return false;
    LSTATUS status = ERROR_SUCCESS;
    if (name != nullptr)
      status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * 2));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
  };
  // The writes stop at the first failure, so later keys may be missing after false: both content
  // types name the host class, the class enables full-page display for both extensions, and each
  // extension names its content type.
  bool ok = write(u"\\MIME\\Database\\Content Type\\application/x-tst-file", u"CLSID", id) &&
            write(u"\\MIME\\Database\\Content Type\\application/x-iwk-file", u"CLSID", id) &&
            write(u"\\CLSID\\" + id + u"\\EnableFullPage\\.tst", nullptr, {}) &&
            write(u"\\CLSID\\" + id + u"\\EnableFullPage\\.iwk", nullptr, {}) &&
            write(u"\\.tst", u"Content Type", u"application/x-tst-file") &&
            write(u"\\.iwk", u"Content Type", u"application/x-iwk-file");
  if (!ok)
    ShowLoggedMessage(
        u"Cannot write to registry.  Please make sure you are logged in an administrator account", u"Error");
  return ok;
}

void RemoveOwnRegistration() {
  // Results are ignored, so a key that is already gone is no error here.
  DeleteRegistryTree(HKEY_CLASSES_ROOT, u"\\OrvantaXInstallProj.OrvantaXInstall");
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"\\CLASSES\\OrvantaXInstallProj.OrvantaXInstall");
  DeleteRegistryTree(
      HKEY_LOCAL_MACHINE,
      u"\\Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\C:/WINDOWS/Downloaded Program "
      u"Files/OrvantaXInstall.dll");
}

std::u16string OwnServerPath() {
  // The installer's own class, so that the clean-up finds its server.
  std::u16string path;
  // The empty value name reads the default value; an unregistered class leaves the path empty.
  ReadRegistryText(HKEY_CLASSES_ROOT,
                   u"\\CLSID\\" + com::GuidText(kOrvantaXInstallClass) + u"\\InprocServer32", u"", &path);
  return path;
}

void ShowInstallErrors() {
  MessageBoxW(
      GetActiveWindow(),
      u"There were errors installing.  Generally this is due to running out of disk space or installing in "
      u"Windows 2000 without being logged in as an administrator.\r\n\r\n"
      u"If you can correct the errors, please close the browser and do so and then open this page to "
      u"retry.\r\n\r\n"
      u"If you cannot correct the errors, please e-mail support@orvanta.example with a detailed "
      u"description of the problem and attach the file c:\\xinstall.log.",
      u"Orvanta Install", MB_OK | MB_SYSTEMMODAL);
}

std::string UrlOrigin(std::string_view url) {
  // No "://" or an empty scheme gives no origin.
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin(url.substr(0, end == std::string_view::npos ? url.size() : end));
  // Text holding '@' gives empty, so user information never becomes part of an origin.
  if (origin.find('@') != std::string::npos) return {};
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return origin;
}

bool IsTrustedPage(std::string_view pageUrl) {
  std::string origin = UrlOrigin(pageUrl);
  std::u16string setting;
  if (origin.empty() || !ReadRegistryText(HKEY_LOCAL_MACHINE, kSettingsKey, kTrustedOriginsValue, &setting))
    return false;
  std::string list = win32::ToUtf8(setting);
  std::size_t at = 0;
  // Runs once more after the last ';' so the final entry is read; empty entries are skipped.
  while (at <= list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    // Spaces around an entry are trimmed; an entry of spaces only becomes empty.
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    // An entry counts only when it is itself a bare origin: a path or query after it makes its
    // origin shorter than the entry, so it never matches. Case is ignored on both sides through
    // UrlOrigin's lower-casing.
    if (!entry.empty() && UrlOrigin(entry) == origin && UrlOrigin(entry).size() == entry.size()) return true;
    at = end + 1;
  }
  return false;
}

HRESULT DoInstall() {
  InstallState& state = State();
  // Reset so that a second call in the same process inherits no earlier package or error.
  state.errorFlag = false;
  state.sourceFolder.clear();
  state.packageVerified = false;
  std::u16string installed = u"0.0";
  char16_t temp[MAX_PATH] = {};
  DWORD tempLength = GetTempPathW(MAX_PATH, temp);
  // Without a temporary folder, or without a package below it, the call ends quietly with S_OK,
  // since there is nothing to install.
  if (tempLength == 0 || tempLength >= MAX_PATH) return S_OK;
  // The package is found by its plug-in library anywhere below the temporary folder.
  FindPackagedFile(std::u16string(temp, tempLength), kPluginLibrary, true);
  if (state.sourceFolder.empty()) return S_OK;
  const std::u16string source = state.sourceFolder;

  // Downloaded code counts only when its signed manifest verifies.
  std::u16string reason;
  if (!VerifyPackage(&reason)) {
    ShowLoggedMessage(reason, u"Error");
    state.errorFlag = true;
    ShowInstallErrors();
    return E_FAIL;
  }

  std::u16string packaged, netscapeInstalled, ieInstalled, ieVersion;
  std::u16string ieFolder, netscapeFolder;
  bool ieHost = false;
  try {
    // Every version is read, and must parse, before anything changes.
    packaged = GetFileVersionText(source + kPluginLibrary);
    // Comparing the packaged version with itself only forces it to be parsed.
    CompareVersions(packaged, packaged);
    ieFolder = GetIEPluginDir();
    netscapeFolder = GetNetscapePluginDir();
    if (!netscapeFolder.empty()) {
      // A browser folder without the library counts as "0.0", which no packaged version is below,
      // so the files are then copied.
      netscapeInstalled = FileExists(netscapeFolder + kPluginLibrary)
                              ? GetFileVersionText(netscapeFolder + kPluginLibrary)
                              : std::u16string(u"0.0");
      CompareVersions(netscapeInstalled, packaged);
    }
    if (!ieFolder.empty()) {
      ieInstalled = FileExists(ieFolder + kPluginLibrary) ? GetFileVersionText(ieFolder + kPluginLibrary)
                                                          : std::u16string(u"0.0");
      CompareVersions(ieInstalled, packaged);
      ieVersion = GetIEVersion();
      ieHost = IsIEVersionAbove4(ieVersion);
      // Only parsed here, so a bad host control version is caught before InstallFile compares the
      // same pair.
      CompareVersions(GetFileVersionText(ieFolder + kHostControl), GetFileVersionText(source + kHostControl));
    }
  } catch (const VersionError& error) {
    ShowLoggedMessage(u"Error: " + AsText(error.what()), u"Error");
    return E_UNEXPECTED;
  }

  // Old extension entries and the installer's own registration are removed before anything is
  // copied.
  DeleteRegistryTree(HKEY_LOCAL_MACHINE,
                     u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.tst");
  DeleteRegistryTree(HKEY_LOCAL_MACHINE,
                     u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.iwk");
  RemoveOwnRegistration();
  // A missing IE folder is an error, but the Netscape copy still goes ahead.
  if (ieFolder.empty()) {
    ShowLoggedMessage(u"Couldn't locate IE registry key", u"Error");
    state.errorFlag = true;
  }

  if (!netscapeFolder.empty()) {
    InstallLog(u"Netscape Plug-ins Dir: " + netscapeFolder);
    // Below zero means the installed version is higher; equal versions are copied again.
    if (CompareVersions(netscapeInstalled, packaged) < 0) {
      InstallLog(u"Netscape NOT Updated - Version " + netscapeInstalled + u" is newer than " + packaged);
    } else {
      InstallLog(u"Netscape Updated - Version " + netscapeInstalled + u" to " + packaged);
      CopyPluginFiles(source, netscapeFolder);
    }
  }

  // Without an IE folder nothing is done for IE.
  if (!ieFolder.empty()) {
    InstallLog(u"IE Plug-ins Dir: " + ieFolder);
    installed = ieInstalled;
    if (CompareVersions(installed, packaged) < 0) {
      InstallLog(u"IE NOT Updated - Version " + installed + u" is newer than " + packaged);
    } else {
      InstallLog(u"IE Updated - Version " + installed + u" to " + packaged);
      if (!CopyPluginFiles(source, ieFolder)) {
        InstallLog(SystemErrorText(GetLastError()));
        ShowLoggedMessage(u"Couldn't copy plugin from " + source + u" to IE Plugins Dir: " + ieFolder,
                          u"Error");
        state.errorFlag = true;
      }
      // The host control, its registration, the MIME types and the shared count are handled only
      // for IE above version 4.
      if (ieHost) {
        if (InstallFile(source + kHostControl, ieFolder + kHostControl, false))
          InstallLog(u"IE Wrapper Installed");
        if (!RegisterServerDll(ieFolder + kHostControl)) state.errorFlag = true;
        if (!RegisterMimeTypes(axhost::kActiveFormXClass)) state.errorFlag = true;
        // 2 counts only when the control has no shared count yet.
        SetSharedDllCount(ieFolder + kHostControl, 2);
      }
    }
  }

  // On any error the installer unregisters its own server, found through its class, and shows the
  // error box.
  if (state.errorFlag) {
    UnregisterServerDll(OwnServerPath());
    ShowInstallErrors();
    return E_FAIL;
  }
  ShowLoggedMessage(u"Installation Complete", u"Orvanta Math Plug-in");
  return S_OK;
}

}  // namespace npoveq::installer
