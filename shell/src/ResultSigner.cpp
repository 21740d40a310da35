// Result signing with Crypto++: the key text is decoded afresh for every
// call, so a changed setting takes effect at once and nothing but the last
// signature stays in memory.
#include "shell/ResultSigner.h"

#include "base/PluginMemory.h"
#include "shell/PluginSettings.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/files.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/md5.h>
#include <crypto++/pkcspad.h>
#include <crypto++/rng.h>
#include <crypto++/rsa.h>

#include <string>

namespace npoveq::shell {
namespace {

// The built-in signing key: DER PKCS#8 PrivateKeyInfo (rsaEncryption, null
// parameters) around a 1024-bit RSAPrivateKey, 633 bytes as hex. Its public
// half is what the result server holds as "OV001PUB.KEY" (shell/keys). A
// deployment sets its own key in the plug-in's settings file instead of
// rebuilding.
constexpr char kBuiltInKey[] =
    "30820275020100300D06092A864886F70D01010105000482025F3082025B02010002818100956C1363C6CFE79E73D2EC"
    "62A998F0411D8C6E53F3CACBC32732A126B5B66FC803DA35D2B816E3F0013A057F71EED158C0A2F2BB0A98518FF0982B"
    "877889DC562794DD6FC86A6252195AF45ABEBEB5E496A7D1496DC37B22C75BE45275FDD0E4C4DBC150484731E702F9D1"
    "B8598FC1F21EE20414A16D40C1C73F399375CFA1F5020301000102818033CAAE3DDB5F9CECF3409CE6E5DA390C98ED60"
    "2081543DA47B25B56DF17636F0A145357AC08C4E9D960F427096512D07125E68BC2443FFA160C79DEEEAFCFDFDE74860"
    "94A81CC4C166B4A1CBC2805FBE2315A5CAB608EE9FD54F8F654AB6AA0783DCAF43CF7BC9E89F3F463F5AFF55753E3FD8"
    "07D6E00573C5879C3450DBB1D1024100C6B644672DCCC00B620232CF2F86D563C8B4CE2D50327716FEB9AB17B89C2658"
    "A2B68855E4E69998640EB841071F4339C658843B01F9153270C9FC18BD728A63024100C0800661CE650CFF51725ADA2C"
    "398502C7533E9BF5AD1799F62B6F223180FCBEEA560D61B8CE2A2D11C77881B89A0D576E40AC1355E331C876A6A061D3"
    "2F65C7024033A9C9C905A85939DC6673ED580EF745F535C4F1150BB9D8B9AB6E2741B11F6B260ACD117FECD07C456F6A"
    "4A45DEC3ECAE7BEF0D246B2D2EAB1268BFC9E990BF02407E3F38704AB1412DED57873810CB046DC715D438EA8DC3ADC8"
    "A1C1B7F62977192A8C972820D0AD1E73CB933FD836C84B2FD6A043EA0F1FA62E12A79AA0AB341F024065045B30AD5B06"
    "33DF16366141AF0E0E4ADAD5871ACE52DD65BC2E2C31FBA7321AFC5B8949361735CE7805EC1EBD11D6544833F5654FBA"
    "67D00ADBF12998C6D2";

// The signer asks for a generator, but PKCS#1 version 1.5 signatures do not
// use it: the same input always signs the same.
constexpr unsigned kGeneratorSeed = 0x4F56u;

// The key set inside the library; empty when none is.
std::string& SetKey() {
  static std::string key;
  return key;
}

std::string& ResultArea() {
  static std::string area;
  return area;
}

using Md5Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::Weak::MD5>::Signer;

}  // namespace

void SetResultSigningKey(const char* hexKeyText) {
  std::string& key = SetKey();
  // Overwrite the old key before it is released, so it does not linger in
  // freed memory.
  WipeText(key);
  key = hexKeyText != nullptr ? hexKeyText : "";
}

const char* SignResultText(const char* input, std::int16_t kind) {
  std::string& area = ResultArea();
  area.clear();
  if (!input) return nullptr;
  // The key set in the library, else the settings file's, else the
  // built-in one. A key that does not decode signs nothing: no other key
  // stands in for the one a deployment chose.
  std::string settingsKey;
  if (SetKey().empty()) settingsKey = PluginSetting(kSigningKeySetting);
  struct Wipe {
    std::string& text;
    ~Wipe() { WipeText(text); }
  } wipeSettingsKey{settingsKey};
  static const std::string builtInKey = kBuiltInKey;
  const std::string& key = !SetKey().empty() ? SetKey() : !settingsKey.empty() ? settingsKey : builtInKey;
  try {
    // The cryptography library frees, with the runtime's delete, objects
    // its headers' inline code makes here.
    RuntimeAllocationScope runtimeBlocks;
    CryptoPP::StringSource keySource(key, true, new CryptoPP::HexDecoder);
    Md5Signer signer(keySource);
    CryptoPP::LC_RNG generator(kGeneratorSeed);
    auto* sink = new CryptoPP::SignerFilter(generator, signer,
                                            new CryptoPP::HexEncoder(new CryptoPP::StringSink(area), true));
    if (kind == 0) {
      CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(input),
                                    std::char_traits<char>::length(input), true, sink);
    } else {
      CryptoPP::FileSource source(input, true, sink, true);
    }
  } catch (...) {
    // Every failure of the key, the input or the arithmetic means "no
    // signature"; the caller sends its own word in its place.
    area.clear();
    return nullptr;
  }
  if (area.empty()) return nullptr;
  return area.c_str();
}

}  // namespace npoveq::shell
