// Text rules shared by the request writers and the local-file reader: what
// may stand in a request line or a header, and how a "file:" path is
// decoded and kept inside the plug-in's own directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace npoveq::shell {

/// Host names longer than this are refused.
inline constexpr std::size_t kHostLimit = 255;

/// text without its CR and LF bytes, so a value can never end its header
/// line or start another.
std::string StripLineBreaks(std::string_view text);

/// A request target with every byte that cannot stand in a request line
/// (controls, blank, DEL, bytes above 127) written as %XX in upper case;
/// everything else, "%" included, is kept, so an encoded name stays as it
/// was written.
std::string PercentEncodeRequestTarget(std::string_view target);

/// True for a host text of 1 to 255 bytes without blanks, controls or
/// "/".
bool IsPlainHostText(std::string_view host);

/// Decodes a local path text: "%" and up to two hex digits (either case) is
/// that byte (with no digit, a zero byte, which ends the path); "|" is ":";
/// every other byte is copied.
std::string DecodeLocalPathText(std::string_view text);

/// The native path of a decoded local path, when it stays inside the
/// plug-in's directory; empty when it does not, when decodedFileName is
/// absolute (a leading "/" or "\", or a drive), or when either has a ".."
/// step.
std::string NativeOwnFilePath(std::string_view decodedPath, std::string_view decodedFileName);

}  // namespace npoveq::shell
