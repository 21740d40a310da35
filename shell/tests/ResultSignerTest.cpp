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
#include <memory>
#include <string>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/DataBuffer.h"
#include "support/NetTestFiles.h"

namespace npoveq::shell {
namespace {

using testing::NetTempDir;
using testing::ReadWholeFile;
using testing::RunQuietly;
using testing::WriteWholeFile;

// Public half of the built-in signing key, as the result server holds it.
constexpr char kBuiltInPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCVbBNjxs/nnnPS7GKpmPBBHYxu\n"
    "U/PKy8MnMqEmtbZvyAPaNdK4FuPwAToFf3Hu0VjAovK7CphRj/CYK4d4idxWJ5Td\n"
    "b8hqYlIZWvRavr615Jan0Ultw3six1vkUnX90OTE28FQSEcx5wL50bhZj8HyHuIE\n"
    "FKFtQMHHPzmTdc+h9QIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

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
  WriteWholeFile(dir.File("builtin.pem"), kBuiltInPublicKey);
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
