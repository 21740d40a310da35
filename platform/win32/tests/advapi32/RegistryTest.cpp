// The registry: keys and values through the calls the installer and the
// host use, the file behind them, and a reader that refuses bad files.
#include "common/LayerFixture.h"

#include "advapi32/RegistryFile.h"
#include "win32/Windows.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace npoveq::win32 {
namespace {

// Works on the layer fixture, whose root holds registry/registry.dat, the file behind the
// registry.
class RegistryTest : public LayerFixture {
 protected:
  // The size is in bytes and counts the terminating null. For "{0000-1111}", with 11 units, that
  // is (11+1)*2 = 24.
  static LSTATUS SetString(HKEY key, LPCWSTR name, std::u16string_view text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          DWORD((text.size() + 1) * 2));
  }
  static std::u16string GetString(HKEY key, LPCWSTR name) {
    WCHAR buffer[256] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
      return u"<none>";
    EXPECT_EQ(type, DWORD(REG_SZ));
    return std::u16string(reinterpret_cast<char16_t*>(buffer));
  }
  std::vector<std::uint8_t> FileBytes() {
    std::ifstream in(root + "/registry/registry.dat", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(RegistryTest, CreateSetQueryAndReadBackFromTheFile) {
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"\\MIME\\Database\\Content Type\\application/x-tst-file", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // The path did not exist yet, so the call reports REG_CREATED_NEW_KEY.
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetString(key, u"CLSID", u"{0000-1111}"), ERROR_SUCCESS);
  DWORD count = 3;
  ASSERT_EQ(RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&count), 4), ERROR_SUCCESS);
  // A REG_DWORD value must be four bytes long, so two bytes are refused.
  EXPECT_EQ(RegSetValueExW(key, u"Bad", 0, REG_DWORD, reinterpret_cast<BYTE*>(&count), 2),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle is invalid after its first close.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "a closed key is refused";

  // A fresh load from the file sees the same tree; names ignore case.
  testing::SetRegistryRoot(root + "/registry");
  // SetRegistryRoot reloads the registry from the file that was just written.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"mime\\DATABASE\\content type\\APPLICATION/X-TST-FILE", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, u"clsid"), u"{0000-1111}");
  DWORD type = 0, size = 0;
  // A null data pointer asks for the type and size only.
  ASSERT_EQ(RegQueryValueExW(key, u"Count", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(size, 4u);
  BYTE small[2];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"CLSID", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  // 24 bytes are the 11 characters plus the null, the same size SetString wrote.
  EXPECT_EQ(size, 24u) << "the size needed comes back";
  // A KEY_READ handle refuses writes.
  EXPECT_EQ(SetString(key, u"x", u"y"), ERROR_ACCESS_DENIED) << "opened for reading";
  EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Nothing has created this key, so it is absent.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Explorer", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerateAndDeleteATree) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test\\A\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  SetString(key, u"Path", u"C:\\Program Files\\Browser;");
  SetString(key, u"", u"default");
  HKEY test;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, KEY_ALL_ACCESS, &test), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD length = 64;
    LSTATUS status = RegEnumKeyExW(test, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    // Each sub-key name is one letter, and the length comes back without the terminator.
    EXPECT_EQ(length, 1u);
    names.emplace_back(reinterpret_cast<char16_t*>(name));
  }
  // The sub-keys come back in the order A, then B.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B"}));
  WCHAR valueName[8];
  DWORD valueLength = 8;
  // Index 1 names Path, so the unnamed default value, though set second, enumerates first.
  ASSERT_EQ(RegEnumValueW(key, 1, valueName, &valueLength, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(valueName)), u"Path");
  // Two units cannot hold "Path" and its terminator.
  valueLength = 2;
  EXPECT_EQ(RegEnumValueW(key, 1, valueName, &valueLength, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);

  // Deletion is refused while sub-keys remain, so the deep key has to go first.
  EXPECT_EQ(RegDeleteKeyW(test, u"A"), ERROR_ACCESS_DENIED) << "a key with sub-keys stays";
  EXPECT_EQ(RegDeleteKeyW(test, u"A\\Deep"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(test, u"A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(test, u"B"), ERROR_SUCCESS);
  // The handle to B stays open after B is deleted. Reads through it fail, and writes report
  // ERROR_KEY_DELETED.
  EXPECT_EQ(GetString(key, u"Path"), u"<none>");
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED)
      << "the open key was deleted";
  RegCloseKey(key);
  RegCloseKey(test);
}

TEST_F(RegistryTest, TheFileReaderRefusesBadBytes) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  SetString(key, u"V", u"abc");
  RegCloseKey(key);
  // The bytes the registry wrote must read back cleanly before any of them is damaged.
  std::vector<std::uint8_t> good = FileBytes();
  std::string error;
  ASSERT_TRUE(ReadRegistryFile(good, &error).has_value()) << error;

  // The file: magic, 1 root, "HKLM" (2+8), 0 values, 1 sub-key "Software"...
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    const char* what;
  };
  // The offsets follow the layout in the comment above. The name length at 12 takes two bytes and
  // "HKLM" takes eight, so the value count starts at 22 and the sub-key count at 26.
  const Case cases[] = {
      {0, 'X', "not a registry file"}, {8, 9, "root keys"},       {12, 0, "name length 0"},
      {12, 0xFF, "runs past the end"}, {22, 0xFF, "value count"}, {26, 0xFF, "sub-key count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good;
    bad[c.offset] = c.value;
    EXPECT_FALSE(ReadRegistryFile(bad, &error).has_value());
    // Each error text must name what was wrong.
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
  // Every strict prefix, from empty up to one byte short, must be refused.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> shortened(good.begin(), good.begin() + std::ptrdiff_t(cut));
    ASSERT_FALSE(ReadRegistryFile(shortened, &error).has_value()) << cut;
  }

  // A damaged file makes the registry unavailable and is left alone.
  std::vector<std::uint8_t> bad = good;
  bad[26] = 0xFF;
  std::ofstream(root + "/registry/registry.dat", std::ios::binary)
      .write(reinterpret_cast<char*>(bad.data()), std::streamsize(bad.size()));
  testing::SetRegistryRoot(root + "/registry");
  // A damaged file fails to load, and both reads and creates then report ERROR_BADDB.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_BADDB);
  // The registry neither rewrites nor repairs a damaged file.
  EXPECT_EQ(FileBytes(), bad);

  // So does a registry file that cannot be read at all.
  std::filesystem::remove(root + "/registry/registry.dat");
  // A directory with the file's name makes the file unreadable.
  std::filesystem::create_directories(root + "/registry/registry.dat");
  testing::SetRegistryRoot(root + "/registry");
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
}

}  // namespace
}  // namespace npoveq::win32
