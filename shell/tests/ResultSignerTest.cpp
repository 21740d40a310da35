// Result signatures, checked independently of Crypto++: every signature is
// verified by the openssl tool against the public half of a key made for the
// test (or of the built-in key), over exactly the bytes that were signed.
#include "shell/ResultSigner.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "StartedPlugin.h"
#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/DataBuffer.h"
#include "support/NetTestFiles.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

using testing::NetTempDir;
using testing::ReadWholeFile;
using testing::RunQuietly;
using testing::WriteWholeFile;

// Public half of the built-in signing key, as the result server holds it:
// the repository's copy.
std::string BuiltInPublicKey() { return ReadWholeFile(NPOVEQ_RESULT_PUBLIC_KEY); }

std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string BytesToUpperHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsUpperHex(const std::string& text) {
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

class ResultSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    // A fresh 1024-bit key for this test, in the form the setting takes:
    // DER PKCS#8 as hex.
    ASSERT_TRUE(RunQuietly("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
                           dir.File("key.pem")));
    ASSERT_TRUE(RunQuietly("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + dir.File("key.pem") +
                           " -out " + dir.File("key.der")));
    ASSERT_TRUE(
        RunQuietly("openssl pkey -pubout -in " + dir.File("key.pem") + " -out " + dir.File("pub.pem")));
    keyHex = BytesToUpperHex(ReadWholeFile(dir.File("key.der")));
    SetResultSigningKey(keyHex.c_str());
  }
  void TearDown() override { SetResultSigningKey(nullptr); }

  // True when openssl accepts signatureHex as an RSA PKCS#1 v1.5 MD5
  // signature of the file at dataPath under the public key at publicKeyPath.
  bool Verifies(const std::string& signatureHex, const std::string& dataPath,
                const std::string& publicKeyPath) {
    WriteWholeFile(dir.File("sig.bin"), HexToBytes(signatureHex));
    return RunQuietly("openssl dgst -md5 -verify " + publicKeyPath + " -signature " + dir.File("sig.bin") +
                      " " + dataPath);
  }

  NetTempDir dir;
  std::string keyHex;
};

TEST_F(ResultSignerTest, TextSignaturesVerifyOverExactlyTheTextBytes) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"message", "TOTAL=2&CORRECT=1&INCORRECT=1&SKIPPED=0&PERCENTSCORE=50&POINTSTOTAL20"},
      {"code page bytes", "caf\xe9 \x80 line\r\nend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* signature = SignResultText(c.text.c_str(), 0);
    ASSERT_NE(signature, nullptr);
    std::string hex = signature;
    EXPECT_EQ(hex.size(), 256u);
    EXPECT_TRUE(IsUpperHex(hex)) << hex;
    WriteWholeFile(dir.File("data.bin"), c.text);
    EXPECT_TRUE(Verifies(hex, dir.File("data.bin"), dir.File("pub.pem")));
    // One byte more is a different message.
    WriteWholeFile(dir.File("data.bin"), c.text + " ");
    EXPECT_FALSE(Verifies(hex, dir.File("data.bin"), dir.File("pub.pem")));
  }
}

TEST_F(ResultSignerTest, SameTextSignsTheSameInOneSharedArea) {
  const char* first = SignResultText("Q1=42", 0);
  ASSERT_NE(first, nullptr);
  std::string kept = first;
  const char* second = SignResultText("Q1=42", 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(kept, second);
  // The area is shared: a caller that did not copy sees the newest result.
  const char* other = SignResultText("Q1=43", 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first, other);
  EXPECT_NE(kept, std::string(other));
}

TEST_F(ResultSignerTest, FileSignaturesCoverTheRawBytes) {
  std::string bytes("GZIP\0\x01\r\n\x1a\xff", 10);
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
  WriteWholeFile(dir.File("packed.t0"), bytes);
  for (std::int16_t kind : {std::int16_t{1}, std::int16_t{7}}) {
    SCOPED_TRACE(kind);
    const char* signature = SignResultText(dir.File("packed.t0").c_str(), kind);
    ASSERT_NE(signature, nullptr);
    EXPECT_TRUE(Verifies(signature, dir.File("packed.t0"), dir.File("pub.pem")));
  }
}

TEST_F(ResultSignerTest, FailuresGiveNoSignatureAndEmptyTheArea) {
  const char* good = SignResultText("x", 0);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(SignResultText(dir.File("missing.t0").c_str(), 1), nullptr);
  EXPECT_STREQ(good, "");
  EXPECT_EQ(SignResultText(nullptr, 0), nullptr);

  const struct {
    const char* name;
    std::string key;
  } badKeys[] = {
      {"not hex", "ZZZZ"},
      {"truncated", keyHex.substr(0, keyHex.size() / 2)},
      {"public key only", BytesToUpperHex(ReadWholeFile(dir.File("pub.pem")))},
  };
  for (const auto& c : badKeys) {
    SCOPED_TRACE(c.name);
    SetResultSigningKey(c.key.c_str());
    EXPECT_EQ(SignResultText("x", 0), nullptr);
  }
}

TEST_F(ResultSignerTest, TooShortKeyForTheDigestPaddingFails) {
  // 320 bits cannot hold the MD5 DigestInfo with its padding; the openssl
  // tool refuses to make such a key, so Crypto++ makes it here.
  CryptoPP::AutoSeededRandomPool generator;
  CryptoPP::InvertibleRSAFunction small;
  small.Initialize(generator, 320);
  std::string smallHex;
  CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(smallHex), true);
  small.Save(encoder);
  encoder.MessageEnd();
  SetResultSigningKey(smallHex.c_str());
  EXPECT_EQ(SignResultText("x", 0), nullptr);
}

TEST_F(ResultSignerTest, BuiltInKeyIsTheDefaultAndRestoredByAnEmptySetting) {
  WriteWholeFile(dir.File("builtin.pem"), BuiltInPublicKey());
  WriteWholeFile(dir.File("data.bin"), "MESSAGE");
  for (const char* reset : {static_cast<const char*>(nullptr), ""}) {
    SetResultSigningKey(keyHex.c_str());
    SetResultSigningKey(reset);
    const char* signature = SignResultText("MESSAGE", 0);
    ASSERT_NE(signature, nullptr);
    EXPECT_TRUE(Verifies(signature, dir.File("data.bin"), dir.File("builtin.pem")));
    EXPECT_FALSE(Verifies(signature, dir.File("data.bin"), dir.File("pub.pem")));
  }
}

// The key a deployment sets in the plug-in's settings file, read afresh
// for every signature; the built-in key when the file names none.
class SigningKeySettingTest : public ResultSignerTest {
 protected:
  void SetUp() override {
    ResultSignerTest::SetUp();
    SetResultSigningKey(nullptr);
    savedPluginDirectory = PluginDirectory();
    SetPluginDirectory(dir.Path().string().c_str());
    WriteWholeFile(dir.File("builtin.pem"), BuiltInPublicKey());
    WriteWholeFile(dir.File("data.bin"), "MESSAGE");
  }
  void TearDown() override {
    SetPluginDirectory(savedPluginDirectory.c_str());
    ResultSignerTest::TearDown();
  }
  void WriteSettings(const std::string& name, const std::string& text) {
    std::filesystem::remove(dir.File("npoveqplugin.cfg"));
    std::filesystem::remove(dir.File("NPOVEQPLUGIN.CFG"));
    if (!name.empty()) WriteWholeFile(dir.File(name), text);
  }
  // Which key signed "MESSAGE": "test", "built-in", "none" or "other".
  std::string Signer() {
    const char* signature = SignResultText("MESSAGE", 0);
    if (signature == nullptr) return "none";
    std::string kept = signature;
    if (Verifies(kept, dir.File("data.bin"), dir.File("pub.pem"))) return "test";
    if (Verifies(kept, dir.File("data.bin"), dir.File("builtin.pem"))) return "built-in";
    return "other";
  }
  std::string savedPluginDirectory;
};

TEST_F(SigningKeySettingTest, TheSettingsFileNamesTheKeyTheBuiltInOneIsTheDefault) {
  const struct {
    const char* name;
    std::string file;  // empty: no settings file
    std::string text;
    const char* signer;
  } rows[] = {
      {"no settings file", "", "", "built-in"},
      {"the key", "npoveqplugin.cfg", "SigningKey=" + keyHex + "\n", "test"},
      {"comments, case, blanks and CR LF", "npoveqplugin.cfg",
       "# result signing\r\n; the key of this site\r\n\r\n  signingkey \t=  " + keyHex + " \t\r\n", "test"},
      {"a file named in other case", "NPOVEQPLUGIN.CFG", "SigningKey=" + keyHex, "test"},
      {"the first of two lines", "npoveqplugin.cfg", "SigningKey=" + keyHex + "\nSigningKey=ZZZZ\n", "test"},
      {"after other settings", "npoveqplugin.cfg", "Other=1\nSigningKey=" + keyHex, "test"},
      {"lower-case hex, as od writes it", "npoveqplugin.cfg", "SigningKey=" + Lower(keyHex) + "\n", "test"},
      {"an empty value", "npoveqplugin.cfg", "SigningKey=\n", "built-in"},
      {"another name", "npoveqplugin.cfg", "SigningKeys=" + keyHex + "\n", "built-in"},
      {"no equals sign", "npoveqplugin.cfg", "SigningKey " + keyHex + "\n", "built-in"},
      {"commented out", "npoveqplugin.cfg", "#SigningKey=" + keyHex + "\n", "built-in"},
      {"an empty file", "npoveqplugin.cfg", "", "built-in"},
      // Only the first 64 KiB are read: a line that ends there is taken,
      // one that begins there is not.
      {"a key that ends at 64 KiB", "npoveqplugin.cfg",
       "#" + std::string(65536 - 2 - 11 - keyHex.size() - 1, '-') + "\nSigningKey=" + keyHex + "\n", "test"},
      {"a key that begins at 64 KiB", "npoveqplugin.cfg",
       "#" + std::string(65536 - 2, '-') + "\nSigningKey=" + keyHex + "\n", "built-in"},
      // A key that does not decode signs nothing; it is not replaced by
      // the built-in key behind the deployment's back.
      {"a key that does not decode", "npoveqplugin.cfg", "SigningKey=ZZZZ\n", "none"},
      {"half a key", "npoveqplugin.cfg", "SigningKey=" + keyHex.substr(0, 600) + "\n", "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.file, row.text);
    EXPECT_EQ(Signer(), row.signer);
  }
}

TEST_F(SigningKeySettingTest, TheLibrarysOwnSettingComesFirstAndTheKeyIsNeverShown) {
  WriteSettings("npoveqplugin.cfg", "SigningKey=" + keyHex.substr(0, 600) + "\n");
  SetResultSigningKey(keyHex.c_str());
  EXPECT_EQ(Signer(), "test");
  SetResultSigningKey(nullptr);
  EXPECT_EQ(Signer(), "none");
  EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
  // The log holds no part of the key.
  std::string log = ReadWholeFile(LogFilePath());
  EXPECT_EQ(log.find(keyHex.substr(0, 40)), std::string::npos);
  EXPECT_EQ(log.find(keyHex.substr(500, 40)), std::string::npos);
}

TEST_F(ResultSignerTest, PackedTestCopyIsSignedAsItIsSent) {
  // The signed post packs a copy of the test, closes its file, signs the
  // file and reopens it to send: the signature must cover the sent bytes.
  npapi::testing::RunInFreshProcess([&] {
    testing::StartedPlugin plugin;
    std::unique_ptr<DataBuffer> copy(new DataBuffer("TEST", DataBuffer::kFileKind));
    ASSERT_EQ(copy->Kind(), DataBuffer::kFileKind);
    std::string test(20000, 't');
    ASSERT_EQ(copy->Write(test.data(), static_cast<std::int32_t>(test.size()), 0), 20000);
    ASSERT_TRUE(copy->Compress());
    copy->CloseFile();
    const char* signature = SignResultText(copy->FilePath(), 1);
    ASSERT_NE(signature, nullptr);
    std::string kept = signature;
    ASSERT_TRUE(copy->ReopenFile());
    std::string sent(static_cast<std::size_t>(copy->Size()), '\0');
    ASSERT_EQ(copy->Read(sent.data(), copy->Size(), 0), copy->Size());
    EXPECT_LT(sent.size(), test.size());
    WriteWholeFile(dir.File("sent.bin"), sent);
    EXPECT_TRUE(Verifies(kept, dir.File("sent.bin"), dir.File("pub.pem")));
  });
}

}  // namespace
}  // namespace npoveq::shell
