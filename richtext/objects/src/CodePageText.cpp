// 8-bit text of a code page as UTF-16 for the import filters. The engine's
// own tables serve the code pages it has them for; the others are asked of
// the system's conversion once per byte and kept.
#include "CodePageText.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "richtext/core/CharTables.h"
#include "richtext/objects/LorimTranslators.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

/// Bytes 128 to 255 of a code page the engine has no table for, and which
/// of all 256 bytes begin two-byte characters, learnt from the system once.
struct LearntPage {
  bool known = false;
  std::array<char16_t, kUpperHalfSize> upper{};
  std::array<bool, 256> lead{};
};

const LearntPage& Learnt(int32_t codePage) {
  static std::mutex mutex;
  static std::map<int32_t, std::unique_ptr<LearntPage>> pages;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<LearntPage>& page = pages[codePage];
  if (page) {
    return *page;
  }
  page = std::make_unique<LearntPage>();
  WCHAR probe = 0;
  page->known = MultiByteToWideChar(static_cast<UINT>(codePage), 0, "a", 1, &probe, 1) == 1;
  if (!page->known) {
    return *page;
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    page->lead[static_cast<size_t>(b)] =
        IsDBCSLeadByteEx(static_cast<UINT>(codePage), static_cast<BYTE>(b)) != 0;
    WCHAR c = 0;
    if (!page->lead[static_cast<size_t>(b)] &&
        MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, &byte, 1, &c, 1) == 1) {
      page->upper[static_cast<size_t>(b - 0x80)] = c;
    }
  }
  return *page;
}

/// The engine's own table of bytes 128 to 255, null when it has none.
const uint16_t* OwnTable(int32_t codePage) {
  if (codePage == kMacRomanCodePage) {
    return MacRomanTable();
  }
  return WindowsCodePageTable(codePage);
}

}  // namespace

int32_t CodePageOfCharSet(int32_t charSet) {
  switch (charSet) {
    case 0:
      return kWindowsCodePage;
    case 2:
      return kSymbolCodePage;
    case 77:
      return kMacRomanCodePage;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
    case 255:
      return 437;
    default:
      return 0;
  }
}

bool IsKnownCodePage(int32_t codePage) {
  if (codePage == kSymbolCodePage || codePage == kUtf8CodePage || OwnTable(codePage)) {
    return true;
  }
  return codePage > 0 && Learnt(codePage).known;
}

bool IsDoubleByteCodePage(int32_t codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
      return true;
    default:
      return false;
  }
}

bool IsLeadByte(int32_t codePage, uint8_t byte) {
  return byte >= 0x80 && IsDoubleByteCodePage(codePage) && Learnt(codePage).lead[byte];
}

char16_t ByteCharacter(int32_t codePage, uint8_t byte) {
  if (codePage == kSymbolCodePage) {
    return byte < 32 ? byte : static_cast<char16_t>(SymbolTable()[byte - 32]);
  }
  if (byte < 0x80) {
    return byte;
  }
  if (const uint16_t* table = OwnTable(codePage)) {
    return static_cast<char16_t>(table[byte - 0x80]);
  }
  const LearntPage& page = Learnt(codePage);
  return page.known ? page.upper[static_cast<size_t>(byte - 0x80)] : char16_t{0};
}

char16_t PairCharacter(int32_t codePage, uint8_t lead, uint8_t trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  WCHAR c[2] = {};
  if (MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, bytes, 2, c, 2) != 1) {
    return 0;
  }
  return c[0];
}

}  // namespace npoveq::richtext::objects
