// Small file helpers for the network and signing tests: a private temporary
// directory per test, whole-file reads and writes, and running an outside
// command (the openssl tool) with its exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace npoveq::shell::testing {

/// A fresh directory under the system temp directory, removed with its
/// contents when the object goes.
class NetTempDir {
 public:
  NetTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "npoveq-net-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path = made;
  }
  ~NetTempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  NetTempDir(const NetTempDir&) = delete;
  NetTempDir& operator=(const NetTempDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::string File(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Runs command through the shell with its output discarded; true when it
/// exits with status 0.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

/// A signing key made with the openssl tool for one test: the private key
/// as the hex text the signer takes, and a check of a signature against its
/// public half. Made() is false when the tool failed.
class TestSigningKey {
 public:
  TestSigningKey() {
    made = RunQuietly("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
                      dir.File("key.pem")) &&
           RunQuietly("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + dir.File("key.pem") + " -out " +
                      dir.File("key.der")) &&
           RunQuietly("openssl pkey -pubout -in " + dir.File("key.pem") + " -out " + dir.File("pub.pem"));
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : ReadWholeFile(dir.File("key.der"))) {
      hex.push_back(digits[c >> 4]);
      hex.push_back(digits[c & 15]);
    }
  }

  bool Made() const { return made; }
  const std::string& Hex() const { return hex; }

  /// True when the signature, hex text, is the key's MD5 signature of data.
  bool Verifies(const std::string& signatureHex, const std::string& data) const {
    std::string signature;
    for (std::size_t i = 0; i + 1 < signatureHex.size(); i += 2)
      signature.push_back(static_cast<char>(std::stoi(signatureHex.substr(i, 2), nullptr, 16)));
    WriteWholeFile(dir.File("sig.bin"), signature);
    WriteWholeFile(dir.File("data.bin"), data);
    return RunQuietly("openssl dgst -md5 -verify " + dir.File("pub.pem") + " -signature " +
                      dir.File("sig.bin") + " " + dir.File("data.bin"));
  }

 private:
  NetTempDir dir;
  bool made = false;
  std::string hex;
};

}  // namespace npoveq::shell::testing
