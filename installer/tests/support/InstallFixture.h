// What the installer's tests share: a fresh sandbox with OLE up, the
// installer's state reset, a signing key whose public half is the package
// key setting, a writer of signed packages under the temporary folder, and
// libraries stamped with any FileVersion.
#pragma once

#include "installer/XInstall.h"

#include "com/Sandbox.h"
#include "npapi/testing/FreshProcess.h"
#include "support/SandboxFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinReg.h"
#include "win32/WinVer.h"
#include "win32/testing/LayerTesting.h"

#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace npoveq::installer::testing {

namespace fs = std::filesystem;

/// The file's bytes, or none when it cannot be read. Read in one piece: a
/// character at a time takes seconds for a built library under the
/// sanitizers.
inline std::string ReadNative(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
inline void WriteNative(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A copy of a built library whose version resource says fileVersion.
inline std::string StampedLibrary(const std::string& fileVersion, const char* built = AXHOLDER_PATH) {
  std::string bytes = ReadNative(built);
  win32::VersionResourceSpec spec;
  spec.strings = {{u"FileVersion", win32::FromUtf8(fileVersion)}, {u"ProductName", u"Test"}};
  std::vector<std::uint8_t> section = win32::MakeVersionResource(spec), stamped;
  std::string error;
  std::vector<std::uint8_t> file(bytes.size());
  std::memcpy(file.data(), bytes.data(), bytes.size());
  if (!win32::WriteVersionSection(file, section, &stamped, &error)) ADD_FAILURE() << error;
  return std::string(reinterpret_cast<const char*>(stamped.data()), stamped.size());
}

/// An RSA key pair for signing packages (small, for speed).
struct SigningKey {
  SigningKey() {
    CryptoPP::AutoSeededRandomPool random;
    privateKey.GenerateRandomWithKeySize(random, 1024);
  }
  std::string PublicHex() const {
    CryptoPP::RSA::PublicKey publicKey(privateKey);
    std::string der, hex;
    CryptoPP::StringSink sink(der);
    publicKey.Save(sink);
    CryptoPP::StringSource(der, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    return hex;
  }
  std::string Sign(const std::string& message) const {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer(privateKey);
    std::string signature;
    CryptoPP::StringSource(message, true,
                           new CryptoPP::SignerFilter(random, signer, new CryptoPP::StringSink(signature)));
    return signature;
  }
  CryptoPP::RSA::PrivateKey privateKey;
};

inline std::string Sha256Hex(const std::string& bytes) {
  std::string digest, hex;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(
      bytes, true,
      new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

/// Files of a package, written with their signed manifest.
struct Package {
  std::map<std::string, std::string> files;  ///< name -> bytes
  /// Files left out of the manifest (present in the folder only).
  std::map<std::string, std::string> unlisted;

  std::string Manifest() const {
    std::string text;
    for (const auto& [name, bytes] : files) text += Sha256Hex(bytes) + " " + name + "\r\n";
    return text;
  }
  /// Writes the package into folder (native) signed by key.
  void Write(const std::string& folder, const SigningKey& key) const {
    for (const auto& [name, bytes] : files) WriteNative(folder + "/" + name, bytes);
    for (const auto& [name, bytes] : unlisted) WriteNative(folder + "/" + name, bytes);
    std::string manifest = Manifest();
    WriteNative(folder + "/xinstall.lst", manifest);
    WriteNative(folder + "/xinstall.sig", key.Sign(manifest));
  }
};

inline bool WriteRegistryText(HKEY root, const std::u16string& key, const std::u16string& name,
                              const std::u16string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS status =
      RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

inline std::u16string ReadRegistry(HKEY root, const std::u16string& key, const std::u16string& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[1024] = {};
  DWORD size = sizeof buffer - 2, type = 0;
  LSTATUS status = RegQueryValueExW(handle, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                    reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return u"<no value>";
  if (type == REG_DWORD) return win32::FromUtf8(std::to_string(*reinterpret_cast<DWORD*>(buffer)));
  return std::u16string(buffer);
}

inline bool KeyExists(HKEY root, const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

class InstallFixture : public com::SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    State() = InstallState{};
    win32::SetVersionConfig(win32::VersionConfig{});
    ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kSettingsKey, kPackageKeyValue,
                                  win32::FromUtf8(Key().PublicHex())));
  }
  void TearDown() override {
    win32::SetVersionConfig(win32::VersionConfig{});
    SandboxFixture::TearDown();
  }

  /// One row of a table, in a fresh process with a fresh sandbox of its own.
  void RunRow(const std::function<void()>& body) {
    npapi::testing::RunInFreshProcess([&] {
      SetUp();
      body();
      TearDown();
    });
  }

  static const SigningKey& Key() {
    static SigningKey key;
    return key;
  }

  static std::string Native(std::u16string_view windowsPath) { return win32::NativePath(windowsPath); }
  static std::string TempFolder() {
    char16_t buffer[MAX_PATH] = {};
    DWORD length = GetTempPathW(MAX_PATH, buffer);
    return win32::NativePath(std::u16string_view(buffer, length));
  }
  static std::u16string TempWindowsFolder() {
    char16_t buffer[MAX_PATH] = {};
    DWORD length = GetTempPathW(MAX_PATH, buffer);
    return std::u16string(buffer, length);
  }
  static std::string IEFolder() { return Native(com::kIEPluginFolder); }
  static std::string NetscapeFolder() { return Native(com::kNetscapePluginFolder); }

  /// A package holding a plug-in of version pluginVersion with its files,
  /// the fonts of that version and the host control.
  static Package PluginPackage(const std::string& pluginVersion, const std::string& hostVersion = "") {
    Package package;
    package.files["npoveqplugin.dll"] = StampedLibrary(pluginVersion);
    package.files["npoveqplugin.dat"] = "resources " + pluginVersion;
    package.files["npoveqhelp.html"] = "<html>help</html>";
    for (const char16_t* font : kTrueTypeFonts) package.files[win32::ToUtf8(font)] = "truetype";
    for (const char16_t* font : kOpenTypeFonts) package.files[win32::ToUtf8(font)] = "opentype";
    package.files["axholder.ocx"] =
        hostVersion.empty() ? ReadNative(AXHOLDER_PATH) : StampedLibrary(hostVersion);
    return package;
  }
  /// Writes package below the temporary folder, in sub (as a download
  /// leaves it).
  static std::string PlacePackage(const Package& package, const std::string& sub = "pkg1/cab") {
    std::string folder = TempFolder() + "/" + sub;
    package.Write(folder, Key());
    return folder;
  }

  static std::vector<std::string> LogLines() {
    std::string text = ReadNative(Native(kLogFile));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  /// The log's texts without their "v1.6 <date> <time>: " heads.
  static std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : LogLines()) {
      std::size_t colon = line.find(": ");
      texts.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return texts;
  }
  static std::string LogText() {
    std::string all;
    for (const std::string& text : LogTexts()) all += text + "\n";
    return all;
  }
  static bool Logged(const std::string& text) {
    for (const std::string& line : LogTexts())
      if (line == text) return true;
    return false;
  }
  static std::vector<win32::testing::MessageBoxCall> Boxes(std::u16string_view caption) {
    std::vector<win32::testing::MessageBoxCall> boxes;
    for (const auto& box : win32::testing::MessageBoxCalls())
      if (box.caption == caption) boxes.push_back(box);
    return boxes;
  }
};

}  // namespace npoveq::installer::testing
