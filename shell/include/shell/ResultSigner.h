// Result signing: RSA signatures in the PKCS#1 version 1.5 scheme over the
// MD5 digest of a text or of a file's bytes, given as upper-case hex. The
// result server checks them with the public half of the signing key, which a
// post names by the label "OV001PUB.KEY".
#pragma once

#include <cstdint>

namespace npoveq::shell {

/// Label of the public key with which the result server checks signatures.
inline constexpr char kResultKeyLabel[] = "OV001PUB.KEY";

/// Signs input: kind 0 signs the bytes of the text (without its terminating
/// zero); any other kind signs the bytes of the file at that path. Gives the
/// signature as upper-case hex (two digits per byte, most significant byte
/// first) in one process-wide area that the next call empties and
/// overwrites, so a caller copies it before signing again. Gives null when
/// anything fails (null input, a key that does not decode, a file that cannot
/// be read); nothing is shown or logged.
const char* SignResultText(const char* input, std::int16_t kind);

/// Sets the signing key inside the library: the hex text of a DER PKCS#8
/// RSA private key, used in place of the key of the settings file. Null or
/// the empty text takes the setting back: then the key named by the
/// plug-in's settings file ("SigningKey" in "npoveqplugin.cfg",
/// PluginSettings.h), read afresh for every signature, signs, and without
/// one the built-in key, whose public half is shell/keys/OV001PUB.KEY. A
/// key that does not decode signs nothing. The key is a secret: it is never
/// logged or shown, and only SignResultText reads it.
void SetResultSigningKey(const char* hexKeyText);

}  // namespace npoveq::shell
