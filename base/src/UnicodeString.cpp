// The system's UTF-16 text type over the store's purgeable handle, with its
// stored forms, cached conversions and text operations.
#include "base/UnicodeString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "store/ArxMemory.h"
#include "store/ArxStoredObject.h"
#include "store/CArxStream.h"

#if __has_include("win32/WinNls.h")
#include "win32/WinNls.h"
#define NPOVEQ_SHELL_CODE_PAGES_FROM_WIN32 1
#else
#define NPOVEQ_SHELL_CODE_PAGES_FROM_WIN32 0
#endif

namespace npoveq::shell {
namespace {

constexpr char16_t kMark = 0xFFFE;
constexpr char16_t kSwappedMark = 0xFEFF;
constexpr char16_t kEmptyText[1] = {0};
constexpr char16_t kUnderscore = 0x5F;
// Pieces of up to this many units are appended unit by unit.
constexpr int32_t kShortPiece = 16;

CodePageConversions installedConversions;

#if NPOVEQ_SHELL_CODE_PAGES_FROM_WIN32
// The built-in system code-page conversions, one character at a time,
// through the Win32 layer's Windows-1252 conversion: what serves when the
// engine's conversions are not installed.
char16_t BuiltInToUnicode(char16_t byteValue) {
  if (byteValue < 0x80 || byteValue > 0xFF) return byteValue;
  const char byte = static_cast<char>(byteValue);
  WCHAR unit = 0;
  if (MultiByteToWideChar(CP_WINDOWS_1252, 0, &byte, 1, &unit, 1) != 1) return kUnderscore;
  // The layer maps the five undefined bytes to themselves, as Windows does;
  // the engine's table has no entry for them.
  if (byteValue <= 0x9F && unit == byteValue) return kUnderscore;
  return unit;
}

char16_t BuiltInToSystemCodePage(char16_t unit) {
  if (unit < 0x100) return unit;
  const WCHAR wide = unit;
  char byte = 0;
  BOOL usedDefault = FALSE;
  int written =
      WideCharToMultiByte(CP_WINDOWS_1252, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, nullptr, &usedDefault);
  auto value = static_cast<uint8_t>(byte);
  // Only the bytes 0x80 to 0xA0 stand for characters above 0xFF.
  if (written != 1 || usedDefault || value < 0x80 || value > 0xA0) return kUnderscore;
  return value;
}
#else
// Windows-1252 for the bytes 0x80 to 0x9F; 0 where the code page leaves the
// byte undefined. 0xA0 to 0xFF equal their code points. Used only while the
// Win32 layer is not part of the build.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t BuiltInToUnicode(char16_t byteValue) {
  if (byteValue < 0x80 || byteValue > 0x9F) return byteValue;
  char16_t mapped = kWindows1252High[byteValue - 0x80];
  return mapped ? mapped : kUnderscore;
}

char16_t BuiltInToSystemCodePage(char16_t unit) {
  if (unit < 0x100) return unit;
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] == unit) return static_cast<char16_t>(0x80 + i);
  }
  return kUnderscore;
}
#endif

// The system code page, one character at a time: the only place it is
// consulted.
char16_t SystemCodePageToUnicode(char16_t byteValue) {
  if (!installedConversions.fromSystem) return BuiltInToUnicode(byteValue);
  uint16_t unit = byteValue;
  installedConversions.fromSystem(&unit, 1);
  return unit;
}

char16_t UnicodeToSystemCodePage(char16_t unit) {
  if (!installedConversions.toSystem) return BuiltInToSystemCodePage(unit);
  uint16_t converted = unit;
  installedConversions.toSystem(&converted, 1);
  return converted;
}

// Stored 8-bit text: the five undefined bytes keep their value.
char16_t WidenStoredByte(uint8_t byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  char16_t mapped = SystemCodePageToUnicode(byte);
  return mapped == kUnderscore ? byte : mapped;
}

char16_t FoldUnit(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

bool UnitsEqual(char16_t a, char16_t b, bool ignoreCase) {
  return ignoreCase ? FoldUnit(a) == FoldUnit(b) : a == b;
}

int32_t Utf16Length(const char16_t* text) {
  int32_t length = 0;
  while (text[length]) ++length;
  return length;
}

bool MatchesAt(const char16_t* text, const char16_t* needle, int32_t needleLength, bool ignoreCase) {
  for (int32_t i = 0; i < needleLength; ++i) {
    if (!UnitsEqual(text[i], needle[i], ignoreCase)) return false;
  }
  return true;
}

int32_t FindIn(const char16_t* text, int32_t length, const char16_t* needle, int32_t needleLength,
               int32_t start, bool ignoreCase) {
  if (needleLength <= 0 || start < 0 || start >= length) return -1;
  for (int32_t at = start; at + needleLength <= length; ++at) {
    if (MatchesAt(text + at, needle, needleLength, ignoreCase)) return at;
  }
  return -1;
}

// Busy for a scope, so a purge cannot drop the data being read.
class BusyScope {
 public:
  explicit BusyScope(store::CArxHandle& handle) : handle_(handle), was_(handle.IsBusy()) {
    handle_.SetBusy(true);
  }
  ~BusyScope() { handle_.SetBusy(was_); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  store::CArxHandle& handle_;
  bool was_;
};

}  // namespace

uint8_t* ConcatUtf16Parts(const char16_t* const parts[10], const int32_t lengths[10], int32_t* total) {
  int64_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (lengths[i] > 0) sum += lengths[i];
  }
  // The block size must fit the handle's 32-bit size.
  if (sum > (INT32_MAX - 4) / 2) sum = 0;
  *total = static_cast<int32_t>(sum);
  if (sum <= 0) return nullptr;
  auto* block = static_cast<uint8_t*>(store::ArxAlloc(static_cast<size_t>(2 * sum + 4)));
  if (!block) {
    *total = 0;
    return nullptr;
  }
  auto* units = reinterpret_cast<char16_t*>(block);
  *units++ = kMark;
  for (int i = 0; i < 10; ++i) {
    if (lengths[i] <= 0) continue;
    std::memcpy(units, parts[i], static_cast<size_t>(lengths[i]) * 2);
    units += lengths[i];
  }
  *units = 0;
  return block;
}

UnicodeString::UnicodeString() : CArxHandle(nullptr, true) {}

// A C string from outside may begin with a byte-order mark: its marked
// units are read within its bytes, never on to a zero unit past its end.
UnicodeString::UnicodeString(const char* text) : CArxHandle(nullptr, true) {
  if (text) SetSystemText(text, static_cast<int32_t>(strnlen(text, INT32_MAX)));
}

UnicodeString::UnicodeString(const char* text, int32_t length) : CArxHandle(nullptr, true) {
  if (text && length > 0) SetSystemText(text, length);
}

UnicodeString::UnicodeString(unsigned char byte) : CArxHandle(nullptr, true) {
  char16_t unit = byte;
  if (unit) SetUnits(&unit, 1);
}

UnicodeString::UnicodeString(signed char value) : CArxHandle(nullptr, true) {
  auto unit = static_cast<char16_t>(static_cast<int16_t>(value));
  if (unit) SetUnits(&unit, 1);
}

UnicodeString::UnicodeString(char value) : UnicodeString(static_cast<signed char>(value)) {}

UnicodeString::UnicodeString(char16_t unit) : CArxHandle(nullptr, true) {
  if (unit) SetUnits(&unit, 1);
}

UnicodeString::UnicodeString(const char16_t* text) : CArxHandle(nullptr, true) {
  if (text) SetUtf16(text, 0);
}

UnicodeString::UnicodeString(const char16_t* text, int32_t count) : CArxHandle(nullptr, true) {
  if (text && count > 0) SetUtf16(text, count);
}

UnicodeString::UnicodeString(const UnicodeString& other) : CArxHandle(nullptr, true) { Assign(other); }

UnicodeString::UnicodeString(long value) : CArxHandle(nullptr, true) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  SetSystemText(text);
}

UnicodeString::UnicodeString(int value) : CArxHandle(nullptr, true) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SetSystemText(text);
}

UnicodeString::UnicodeString(double value) : CArxHandle(nullptr, true) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  SetSystemText(text);
}

UnicodeString::UnicodeString(OwnedBy owner) : CArxHandle(owner.owner, true) {}

UnicodeString::~UnicodeString() { ClearCaches(); }

UnicodeString& UnicodeString::operator=(const UnicodeString& other) {
  Assign(other);
  return *this;
}

void UnicodeString::ChargeCache(int32_t bytes) {
  if (!GetDatabase()) return;
  store::ArxReserveMemory(bytes);
  cacheCharge_ += bytes;
}

void UnicodeString::FreeCaches() {
  store::ArxFree(systemText_);
  systemText_ = nullptr;
  systemTextSize_ = 0;
  store::ArxFree(widened_);
  widened_ = nullptr;
  widenedSize_ = 0;
  store::ArxReleaseMemory(cacheCharge_);
  cacheCharge_ = 0;
}

void UnicodeString::FreeConversions() { ClearCaches(); }

bool UnicodeString::PurgeData(int32_t& amount) {
  ClearCaches();
  return CArxHandle::PurgeData(amount);
}

bool UnicodeString::Purge(int32_t& request) { return PurgeData(request); }

void UnicodeString::SetWidened(char16_t* units, int32_t bytes) {
  widened_ = units;
  widenedSize_ = bytes;
  ChargeCache(bytes);
}

const char16_t* UnicodeString::ReadUtf16() const {
  UnicodeString& self = Self();
  uint8_t* data = self.GetData();
  int32_t size = GetSize();
  if (!data || size <= 0) return nullptr;
  char16_t first = 0;
  if (size >= 2) std::memcpy(&first, data, 2);
  if (first == kSwappedMark) {
    // Text of the other byte order is turned round once, in place.
    for (int32_t i = 0; i + 1 < size; i += 2) std::swap(data[i], data[i + 1]);
    first = kMark;
  }
  if (first == kMark) {
    auto* units = reinterpret_cast<char16_t*>(data);
    int32_t count = size / 2;
    if (size % 2 == 0 && count >= 2 && units[count - 1] == 0) return units;
    // A damaged block (odd size, no terminator) is read through a mended
    // copy, so no reader runs past its end.
    auto* mended = static_cast<char16_t*>(store::ArxAlloc(static_cast<size_t>(count + 1) * 2));
    if (!mended) return nullptr;
    std::memcpy(mended, units, static_cast<size_t>(count) * 2);
    mended[count] = 0;
    self.SetWidened(mended, (count + 1) * 2);
    return widened_;
  }
  // 8-bit text and its zero byte: the mark, then one unit per stored byte,
  // the terminating byte becoming the last unit.
  auto* units = static_cast<char16_t*>(store::ArxAlloc(static_cast<size_t>(size + 1) * 2));
  if (!units) return nullptr;
  units[0] = kMark;
  for (int32_t i = 0; i + 1 < size; ++i) units[i + 1] = WidenStoredByte(data[i]);
  units[size] = 0;
  self.SetWidened(units, (size + 1) * 2);
  // Clean 8-bit data can be read again from the file: the copy stands for it.
  if (!IsDirty() && !IsBusy() && GetMark() != 0) self.FreeData();
  return widened_;
}

int32_t UnicodeString::Length() const {
  const char16_t* text = EnsureUtf16();
  if (!text) return 0;
  int32_t bytes = widened_ ? widenedSize_ : GetSize();
  int32_t length = bytes / 2 - 2;
  return length > 0 ? length : 0;
}

const char16_t* UnicodeString::Chars() const {
  const char16_t* text = EnsureUtf16();
  return text ? text + 1 : kEmptyText;
}

void UnicodeString::CommitUtf16() {
  EnsureUtf16();
  if (!widened_) return;
  int32_t length = Length();
  SetUnits(widened_ + 1, length);
}

char16_t* UnicodeString::WritableChars() {
  CommitUtf16();
  const char16_t* text = EnsureUtf16();
  return text ? const_cast<char16_t*>(text) + 1 : nullptr;
}

const char16_t* UnicodeString::CharAt(int32_t index) const {
  if (index < 0 || index >= Length()) return kEmptyText;
  return Chars() + index;
}

void UnicodeString::SetCharAt(int32_t index, char16_t unit) {
  if (index < 0 || index >= Length()) return;
  char16_t* chars = WritableChars();
  if (!chars) return;
  chars[index] = unit;
  FreeConversions();
  SetDirty(true);
}

const char* UnicodeString::SystemText() const {
  if (systemText_) return systemText_;
  UnicodeString& self = Self();
  int32_t length = Length();
  const char16_t* chars = Chars();
  auto* text = static_cast<char*>(store::ArxAlloc(static_cast<size_t>(length) + 1));
  if (!text) return "";
  for (int32_t i = 0; i <= length; ++i) {
    char16_t unit = i < length ? chars[i] : 0;
    text[i] = static_cast<char>(UnicodeToSystemCodePage(unit) & 0xFF);
  }
  self.systemText_ = text;
  self.systemTextSize_ = length + 1;
  self.ChargeCache(length + 1);
  return systemText_;
}

void UnicodeString::ChangeData(uint8_t* block, int32_t size) {
  FreeConversions();
  store::CArxStream* stream = nullptr;
  if (store::ArxStoreSpace* space = GetDatabase()) stream = space->GetMainStream();
  if (!stream) {
    SetData(block, size);
    return;
  }
  // Replacing the data may load, write or move blocks through the store's
  // stream; its position belongs to whoever is reading a record.
  int32_t saved = stream->GetMark();
  try {
    SetData(block, size);
  } catch (...) {
    stream->SetMark(saved);
    throw;
  }
  stream->SetMark(saved);
}

void UnicodeString::SetUnits(const char16_t* units, int32_t count) {
  if (!units || count < 1 || count > (INT32_MAX - 4) / 2) {
    ChangeData(nullptr, 0);
    return;
  }
  const char16_t* parts[10] = {units};
  int32_t lengths[10] = {count};
  int32_t total = 0;
  uint8_t* block = ConcatUtf16Parts(parts, lengths, &total);
  ChangeData(block, block ? 2 * total + 4 : 0);
}

void UnicodeString::Assign(const UnicodeString& other) {
  if (&other == this) return;
  SetUnits(other.Chars(), other.Length());
}

void UnicodeString::SetUtf16(const char16_t* units, int32_t count) {
  if (!units) {
    SetUnits(nullptr, 0);
    return;
  }
  if (count == 0) count = Utf16Length(units);
  if (count < 1) {
    SetUnits(nullptr, 0);
    return;
  }
  if (units[0] == kSwappedMark) {
    // The other byte order is turned round in a copy: the caller's text may
    // be constant.
    std::vector<char16_t> swapped(units + 1, units + count);
    for (char16_t& unit : swapped) unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
    SetUnits(swapped.data(), static_cast<int32_t>(swapped.size()));
    return;
  }
  if (units[0] == kMark) {
    ++units;
    --count;
  }
  SetUnits(units, count);
}

void UnicodeString::SetSystemText(const char* bytes, int32_t length, bool raw) {
  if (!bytes) {
    SetUnits(nullptr, 0);
    return;
  }
  bool untilZero = length == 0;
  if (untilZero) length = static_cast<int32_t>(std::strlen(bytes));
  if (length < 1) {
    SetUnits(nullptr, 0);
    return;
  }
  if (length >= 2) {
    char16_t first = 0;
    std::memcpy(&first, bytes, 2);
    if (first == kMark || first == kSwappedMark) {
      std::vector<char16_t> units;
      if (untilZero) {
        for (const char* at = bytes;; at += 2) {
          char16_t unit = 0;
          std::memcpy(&unit, at, 2);
          if (!unit) break;
          units.push_back(unit);
        }
      } else {
        units.resize(static_cast<size_t>(length / 2));
        std::memcpy(units.data(), bytes, units.size() * 2);
      }
      SetUtf16(units.data(), static_cast<int32_t>(units.size()));
      return;
    }
  }
  std::vector<char16_t> units(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    char16_t value = static_cast<uint8_t>(bytes[i]);
    units[static_cast<size_t>(i)] = raw ? value : SystemCodePageToUnicode(value);
  }
  SetUnits(units.data(), length);
}

void UnicodeString::Append(const UnicodeString& other) {
  // A string built piece by piece grows its block in place, with room to
  // spare, instead of being copied whole at every step. The block's size
  // stays exactly the text's (2n + 4 bytes); only its allocation is larger.
  // Strings in an open store keep their exact blocks (the store counts and
  // places them), as do 8-bit and damaged data and a string appended to
  // itself: those take the copying path.
  if (&other == this || GetDatabase()) {
    Concat2(*this, other);
    return;
  }
  const char16_t* text = EnsureUtf16();
  if (!text || widened_ || text != reinterpret_cast<const char16_t*>(PeekData())) {
    Concat2(*this, other);
    return;
  }
  // The other text's form once, for both its length and its characters.
  const char16_t* otherText = other.EnsureUtf16();
  const int32_t otherBytes = other.widened_ ? other.widenedSize_ : other.GetSize();
  const int32_t count = otherText && otherBytes / 2 - 2 > 0 ? otherBytes / 2 - 2 : 0;
  const char16_t* chars = otherText ? otherText + 1 : kEmptyText;
  const int64_t size = GetSize();
  const int64_t newSize = size + 2 * static_cast<int64_t>(count);
  if (newSize > INT32_MAX) {
    Concat2(*this, other);
    return;
  }
  if (newSize > GetCapacity()) {
    const int64_t doubled = std::min<int64_t>(2 * static_cast<int64_t>(GetCapacity()), INT32_MAX);
    if (!ReserveData(static_cast<int32_t>(std::max(newSize, doubled))) &&
        !ReserveData(static_cast<int32_t>(newSize))) {
      // Out of memory: the copying path fails as it always did.
      Concat2(*this, other);
      return;
    }
  }
  auto* units = reinterpret_cast<char16_t*>(PeekData());
  // The new characters go where the terminator stood, then a new one.
  char16_t* end = units + size / 2 - 1;
  if (count > kShortPiece) {
    std::memcpy(end, chars, static_cast<size_t>(count) * 2);
  } else {
    // A word or two at a time is the usual piece: copied in place, without
    // a library call.
    for (int32_t i = 0; i < count; ++i) end[i] = chars[i];
  }
  units[newSize / 2 - 1] = 0;
  FreeConversions();
  ResizeData(static_cast<int32_t>(newSize));
}

void UnicodeString::Concat10(const UnicodeString* s0, const UnicodeString* s1, const UnicodeString* s2,
                             const UnicodeString* s3, const UnicodeString* s4, const UnicodeString* s5,
                             const UnicodeString* s6, const UnicodeString* s7, const UnicodeString* s8,
                             const UnicodeString* s9) {
  const UnicodeString* strings[10] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9};
  const char16_t* parts[10] = {};
  int32_t lengths[10] = {};
  for (int i = 0; i < 10; ++i) {
    if (!strings[i]) continue;
    lengths[i] = strings[i]->Length();
    parts[i] = strings[i]->Chars();
  }
  int32_t total = 0;
  // The parts are copied before this string's own data goes, so it may be
  // one of them.
  uint8_t* block = ConcatUtf16Parts(parts, lengths, &total);
  ChangeData(block, block ? 2 * total + 4 : 0);
}

void UnicodeString::Concat2(const UnicodeString& a, const UnicodeString& b) {
  Concat10(&a, &b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void UnicodeString::Concat3(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c) {
  Concat10(&a, &b, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void UnicodeString::Concat4(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                            const UnicodeString& d) {
  Concat10(&a, &b, &c, &d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void UnicodeString::Concat5(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                            const UnicodeString& d, const UnicodeString& e) {
  Concat10(&a, &b, &c, &d, &e, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void UnicodeString::ConcatSix(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                              const UnicodeString& d, const UnicodeString& e, const UnicodeString& f) {
  Concat10(&a, &b, &c, &d, &e, &f, nullptr, nullptr, nullptr, nullptr);
}

void UnicodeString::Concat8(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                            const UnicodeString& d, const UnicodeString& e, const UnicodeString& f,
                            const UnicodeString& g, const UnicodeString& h) {
  Concat10(&a, &b, &c, &d, &e, &f, &g, &h, nullptr, nullptr);
}

void UnicodeString::Concat9(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                            const UnicodeString& d, const UnicodeString& e, const UnicodeString& f,
                            const UnicodeString& g, const UnicodeString& h, const UnicodeString& i) {
  Concat10(&a, &b, &c, &d, &e, &f, &g, &h, &i, nullptr);
}

bool UnicodeString::Equals(const UnicodeString& other, bool ignoreCase) const {
  int32_t length = Length();
  if (other.Length() != length) return false;
  BusyScope busyThis(Self());
  BusyScope busyOther(other.Self());
  return MatchesAt(Chars(), other.Chars(), length, ignoreCase);
}

bool UnicodeString::StartsWith(const UnicodeString& prefix, bool ignoreCase) const {
  int32_t prefixLength = prefix.Length();
  if (prefixLength == 0) return true;
  if (prefixLength > Length()) return false;
  return MatchesAt(Chars(), prefix.Chars(), prefixLength, ignoreCase);
}

int32_t UnicodeString::Find(const UnicodeString& needle, int32_t start, bool ignoreCase) const {
  return FindIn(Chars(), Length(), needle.Chars(), needle.Length(), start, ignoreCase);
}

bool UnicodeString::Contains(const UnicodeString& needle, bool ignoreCase) const {
  return Find(needle, 0, ignoreCase) != -1;
}

bool UnicodeString::ContainsChar(char character, bool ignoreCase) const {
  const char text[2] = {character, 0};
  return Contains(UnicodeString(text), ignoreCase);
}

bool UnicodeString::IsEmpty() const { return Chars()[0] == 0; }

int32_t UnicodeString::Replace(const UnicodeString& needle, const UnicodeString& replacement, bool all,
                               int32_t start, bool ignoreCase) {
  int32_t needleLength = needle.Length();
  if (needleLength == 0) return 0;
  std::u16string text(Chars(), static_cast<size_t>(Length()));
  std::u16string find(needle.Chars(), static_cast<size_t>(needleLength));
  std::u16string with(replacement.Chars(), static_cast<size_t>(replacement.Length()));
  auto length = static_cast<int32_t>(text.size());
  if (start > length) start = length;
  int32_t count = 0;
  int32_t at = start;
  for (;;) {
    at = FindIn(text.data(), static_cast<int32_t>(text.size()), find.data(), needleLength, at, ignoreCase);
    if (at < 0) break;
    text.replace(static_cast<size_t>(at), static_cast<size_t>(needleLength), with);
    ++count;
    // The search goes on after the inserted text, never inside it.
    at += static_cast<int32_t>(with.size());
    if (!all) break;
  }
  if (count > 0) SetUnits(text.data(), static_cast<int32_t>(text.size()));
  return count;
}

UnicodeString UnicodeString::Substring(int32_t start, int32_t count) const {
  int32_t length = Length();
  // Both are taken as unsigned, so a count of -1 takes the rest.
  if (static_cast<uint32_t>(start) >= static_cast<uint32_t>(length) || count == 0) return UnicodeString();
  if (static_cast<uint32_t>(count) > static_cast<uint32_t>(length - start)) count = length - start;
  return UnicodeString(Chars() + start, count);
}

void UnicodeString::FoldCase() {
  int32_t length = Length();
  char16_t* chars = WritableChars();
  if (!chars) return;
  for (int32_t i = 0; i < length; ++i) chars[i] = FoldUnit(chars[i]);
  FreeConversions();
  SetDirty(true);
}

namespace {

// The C library's wide conversions take wchar_t text.
std::wstring WideText(const UnicodeString& text) {
  const char16_t* chars = text.Chars();
  return std::wstring(chars, chars + text.Length());
}

bool OnlyTrailingSpace(const std::wstring& text, const wchar_t* end) {
  for (const wchar_t* at = end; at < text.data() + text.size(); ++at) {
    if (!std::iswspace(static_cast<wint_t>(*at))) return false;
  }
  return true;
}

}  // namespace

bool UnicodeString::ToLong(long* value, int base) const {
  std::wstring text = WideText(*this);
  wchar_t* end = nullptr;
  long parsed = std::wcstol(text.c_str(), &end, base);
  bool whole = !text.empty() && end != text.c_str() && OnlyTrailingSpace(text, end);
  if (value) *value = whole ? parsed : 0;
  return whole;
}

bool UnicodeString::ToDouble(double* value) const {
  std::wstring text = WideText(*this);
  wchar_t* end = nullptr;
  double parsed = std::wcstod(text.c_str(), &end);
  bool whole = !text.empty() && end != text.c_str() && OnlyTrailingSpace(text, end);
  if (value) *value = whole ? parsed : 0;
  return whole;
}

void UnicodeString::ReleaseFileSpace() {
  GetData();
  FreeConversions();
  FreeSpace();
}

bool operator==(const UnicodeString& a, const UnicodeString& b) {
  int32_t length = a.Length();
  if (b.Length() != length) return false;
  BusyScope busyA(a.Self());
  BusyScope busyB(b.Self());
  return std::memcmp(a.Chars(), b.Chars(), static_cast<size_t>(length) * 2) == 0;
}

bool operator==(const char* a, const UnicodeString& b) { return UnicodeString(a) == b; }

bool operator<(const UnicodeString& a, const UnicodeString& b) {
  const char16_t* left = a.Chars();
  const char16_t* right = b.Chars();
  while (*left && *left == *right) {
    ++left;
    ++right;
  }
  return *left < *right;
}

UnicodeString operator+(const UnicodeString& a, const UnicodeString& b) {
  UnicodeString result;
  result.Concat2(a, b);
  return result;
}

UnicodeString operator+(const UnicodeString& a, const char* b) { return a + UnicodeString(b); }
UnicodeString operator+(const char* a, const UnicodeString& b) { return UnicodeString(a) + b; }
UnicodeString operator+(const UnicodeString& a, char b) {
  return a + UnicodeString(static_cast<unsigned char>(b));
}

void InstallCodePageConversions(const CodePageConversions* conversions) {
  installedConversions = conversions ? *conversions : CodePageConversions{};
}

const CodePageConversions& InstalledCodePageConversions() { return installedConversions; }

UnicodeString FormatToUnicodeString(const char* format, ...) {
  if (!format) return UnicodeString();
  size_t formatLength = std::strlen(format);
  if (formatLength > 254) return UnicodeString(format, 255);
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return UnicodeString(text);
}

}  // namespace npoveq::shell
