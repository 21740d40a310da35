// Text rules shared by the request writers and the local-file reader: what
// may stand in a request line or a header, and how a "file:" path is
// decoded and kept inside the plug-in's own directory.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// The native path of a path in the system code page (a Windows path
/// through the Win32 layer's path map; an existing file found without
/// regard to case).
std::string NativeSystemPath(std::string_view path);

/// The native path of a decoded local path, when it stays inside the
/// plug-in's directory; empty when it does not, when decodedFileName is
/// absolute (a leading "/" or "\", or a drive), or when either has a ".."
/// step.
std::string NativeOwnFilePath(std::string_view decodedPath, std::string_view decodedFileName);

/// The verdict on the head of a GET reply received so far.
enum class ReplyHead { NeedMore, Refused, Accepted };

/// Judges reply, the bytes of a GET reply received so far. Interim "1xx"
/// replies at its start are removed from it. Accepted: the status is 200,
/// the blank line ends within the first 1000 characters and the head
/// announces "Content-length:" (any case, at the start of a line, blanks
/// allowed) of at most 2^31-1; *bodyStart and *announced are set. Refused:
/// any of these fails. NeedMore: the head has not arrived whole yet.
ReplyHead JudgeGetReplyHead(std::string& reply, std::size_t* bodyStart, std::int64_t* announced);

/// Holds back the start of a post's response until its status line is
/// known, so that interim "1xx" replies are dropped and only the final
/// reply reaches the response buffer.
class InterimReplyFilter {
 public:
  /// The bytes that may be passed on now (possibly none).
  std::string Take(const char* bytes, std::size_t length);
  /// Whatever is still held when the connection ends.
  std::string Finish();

 private:
  std::string pending;
  std::size_t held = 0;
  bool decided = false;
};

}  // namespace npoveq::shell
