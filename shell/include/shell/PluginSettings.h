// The plug-in's settings file: what a deployment sets without rebuilding
// the library. "npoveqplugin.cfg" in the plug-in directory (found without
// regard to case), read afresh whenever a setting is asked for, so a
// changed file takes effect at once.
//
// Format: text lines of "name=value". Names are compared without regard to
// case; blanks (spaces and tabs) around names and values are dropped; a
// line may end in CR LF. Empty lines, lines that begin with "#" or ";",
// lines without "=" and unknown names are passed over. The first line that
// names a setting gives its value. Only the first 64 KiB are read.
//
// Settings:
//   SigningKey   the result-signing key: the hex text of a DER PKCS#8 RSA
//                private key (ResultSigner.h); absent or empty: the
//                built-in key. A secret: never logged or shown.
//
// Example:
//   # this site's key; its public half is with our result server
//   SigningKey=30820276020100300D06...
#pragma once

#include <string>
#include <string_view>

namespace npoveq::shell {

inline constexpr char kPluginSettingsFileName[] = "npoveqplugin.cfg";
inline constexpr char kSigningKeySetting[] = "SigningKey";

/// The value of a setting of the settings file; empty when the file, or a
/// line naming the setting, is missing. A caller that asks for a secret
/// wipes its copy with WipeText after use.
std::string PluginSetting(std::string_view name);

/// Overwrites a text's characters with zeros, so that a secret does not
/// linger in memory that is freed afterwards.
void WipeText(std::string& text) noexcept;

}  // namespace npoveq::shell
