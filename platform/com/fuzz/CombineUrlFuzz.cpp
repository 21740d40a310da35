// Fuzz target: InternetCombineUrlA over arbitrary base and relative texts.
// The first byte chooses the flags, the second the buffer's size; the rest
// is the base, a NUL, and the relative text. A combination that does not
// fit reports the size that does, and then fits; an escaped result holds
// no byte that must be escaped; splitting and joining give any text back.
#include "Url.h"
#include "com/WinInet.h"

#include "win32/WinBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr DWORD kFlags[] = {0,
                                     ICU_NO_ENCODE,
                                     ICU_NO_META,
                                     ICU_ENCODE_SPACES_ONLY,
                                     ICU_NO_ENCODE | ICU_NO_META,
                                     ICU_ENCODE_SPACES_ONLY | ICU_NO_META};
  DWORD flags = kFlags[data[0] % (sizeof kFlags / sizeof kFlags[0])];
  DWORD bufferSize = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t split = text.find('\0');
  std::string base = text.substr(0, split);
  std::string relative = split == std::string::npos ? std::string() : text.substr(split + 1);
  relative = relative.substr(0, relative.find('\0'));

  if (npoveq::com::JoinUrl(npoveq::com::SplitUrl(base)) != base) std::abort();

  std::vector<char> buffer(bufferSize + 1, '#');
  DWORD length = bufferSize;
  if (InternetCombineUrlA(base.c_str(), relative.c_str(), buffer.data(), &length, flags)) {
    if (length >= bufferSize || std::strlen(buffer.data()) != length) std::abort();
  } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    if (length <= bufferSize || buffer[0] != '#') std::abort();
    std::vector<char> fitted(length);
    DWORD fittedLength = length;
    if (!InternetCombineUrlA(base.c_str(), relative.c_str(), fitted.data(), &fittedLength, flags) ||
        fittedLength + 1 != length)
      std::abort();
    if (flags == 0) {
      for (char c : std::string(fitted.data()))
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
    }
  } else if (GetLastError() != ERROR_INTERNET_INVALID_URL) {
    std::abort();
  }
  return 0;
}
