// The installer control: its identifiers, its settings, and the operations
// with which it finds a downloaded package, checks it, and installs the
// plug-in files for both kinds of browser, the host control and its MIME
// types. Everything goes through the platform layers, so it all lands
// inside the sandbox the host has chosen.
#pragma once

#include "com/ComTypes.h"
#include "win32/WinReg.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::installer {

inline constexpr CLSID kOrvantaXInstallClass{
    0x6A2D4C10, 0x5B3E, 0x4F71, {0x8C, 0x92, 0x1E, 0x47, 0xA0, 0x3B, 0x66, 0xD5}};
inline constexpr IID kIOrvantaXInstall{
    0x6A2D4C11, 0x5B3E, 0x4F71, {0x8C, 0x92, 0x1E, 0x47, 0xA0, 0x3B, 0x66, 0xD5}};
inline constexpr GUID kOrvantaXInstallProjLibrary{
    0x6A2D4C13, 0x5B3E, 0x4F71, {0x8C, 0x92, 0x1E, 0x47, 0xA0, 0x3B, 0x66, 0xD5}};
inline constexpr char16_t kProgId[] = u"OrvantaXInstallProj.OrvantaXInstall";
inline constexpr char16_t kDescription[] = u"OrvantaXInstall Object";
inline constexpr DISPID kDispDoInstall = 1;

inline constexpr char16_t kLogFile[] = u"c:\\xinstall.log";
inline constexpr char16_t kPluginLibrary[] = u"npoveqplugin.dll";
inline constexpr char16_t kPluginResources[] = u"npoveqplugin.dat";
inline constexpr char16_t kPluginHelp[] = u"npoveqhelp.html";
inline constexpr char16_t kHostControl[] = u"axholder.ocx";
inline constexpr std::array<const char16_t*, 8> kTrueTypeFonts{u"oveqa.ttf",   u"oveqab.ttf", u"oveqai.ttf",
                                                               u"oveqabi.ttf", u"oveqas.ttf", u"oveqasi.ttf",
                                                               u"oveqm.ttf",   u"oveqs.ttf"};
inline constexpr std::array<const char16_t*, 4> kOpenTypeFonts{u"orvantabd.otf", u"orvantabdit.otf",
                                                               u"orvantait.otf", u"orvantarg.otf"};

// The package's signed manifest, beside the packaged library: one line per
// file, "<SHA-256 as 64 hex digits> <file name>", and the RSA signature
// (PKCS#1 v1.5 over SHA-256) of the manifest's bytes.
inline constexpr char16_t kManifestFile[] = u"xinstall.lst";
inline constexpr char16_t kSignatureFile[] = u"xinstall.sig";

// The settings, under HKEY_LOCAL_MACHINE: the key that signs packages (hex
// of a DER X.509 public key) and the page origins ("scheme://host[:port]",
// separated by ';') that may have the control install. Neither has a
// default: without them nothing is installed.
inline constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Orvanta\\XInstall";
inline constexpr char16_t kPackageKeyValue[] = u"PackageKey";
inline constexpr char16_t kTrustedOriginsValue[] = u"TrustedOrigins";

/// A version text whose parts are not numbers.
class VersionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Digest = std::array<std::uint8_t, 32>;

/// The files a verified manifest names (lower-case names) and their digests.
struct PackageManifest {
  std::map<std::u16string, Digest> files;
};

/// Reads manifest lines; false with reason when a line is malformed or a
/// name is not a plain file name.
bool ParseManifest(std::string_view text, PackageManifest* manifest, std::string* reason);

/// What the installer keeps for the process.
struct InstallState {
  std::u16string sourceFolder;  ///< with a trailing backslash; empty: none found
  bool errorFlag = false;
  int logMajor = 1;
  int logMinor = 6;
  bool packageVerified = false;
  PackageManifest manifest;
};
InstallState& State();

void InstallLog(std::u16string_view text);
void ShowLoggedMessage(std::u16string_view text, std::u16string_view caption);
/// The text of the last log line's date and time ("12/13/2026 2:05:09 AM").
std::u16string LogStamp(const SYSTEMTIME& time);

void FindPackagedFile(const std::u16string& folder, std::u16string_view fileName, bool recursive);
/// Checks the package in the source folder against the key setting; false
/// with reason when it does not count.
bool VerifyPackage(std::u16string* reason);
/// Copies a file of the verified package to target from bytes whose digest
/// matched the manifest. Sets the last error and answers false otherwise.
bool CopyPackagedFile(const std::u16string& source, const std::u16string& target);

LSTATUS DeleteRegistryTree(HKEY root, const std::u16string& key);
std::u16string GetIEPluginDir();
std::u16string GetNetscapePluginDir();
std::u16string GetIEVersion();
/// Throws VersionError when a non-empty version does not begin with a number.
bool IsIEVersionAbove4(std::u16string_view version);
std::u16string GetFileVersionText(const std::u16string& file);
/// 1 when a is lower, -1 when higher, 0 when equal; throws VersionError.
int CompareVersions(std::u16string_view a, std::u16string_view b);
/// The first number of a version; throws VersionError.
unsigned MajorVersion(std::u16string_view version);
bool IsFileOlder(const std::u16string& installed, const std::u16string& packaged);
bool IsFileInUse(const std::u16string& file);
bool IsWindowsNT();
void ReplaceFileAtReboot(const std::u16string& source, const std::u16string& target);
bool InstallFile(const std::u16string& source, const std::u16string& target, bool force);
bool RegisterServerDll(const std::u16string& file);
bool UnregisterServerDll(const std::u16string& file);
DWORD SetSharedDllCount(const std::u16string& file, DWORD count);
int ReadLinesFromFile(const std::u16string& file, std::vector<std::u16string>* lines);
int WriteLinesToFile(const std::u16string& file, const std::vector<std::u16string>& lines);

bool CopyPluginFiles(const std::u16string& source, const std::u16string& target);
bool RegisterMimeTypes(REFCLSID hostClass);
void RemoveOwnRegistration();
std::u16string OwnServerPath();
void ShowInstallErrors();

/// The origin "scheme://host[:port]" of a URL, lower-cased; empty when it
/// has none.
std::string UrlOrigin(std::string_view url);
/// Whether the origins setting names the origin of pageUrl.
bool IsTrustedPage(std::string_view pageUrl);

/// The installation. S_OK, or the error of an unexpected failure (E_FAIL
/// when it ended with the error flag set).
HRESULT DoInstall();

}  // namespace npoveq::installer
