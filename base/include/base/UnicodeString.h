// The system's UTF-16 text type.
//
// A UnicodeString keeps its characters in a store handle, so a stored
// object's text can live in the store file and be loaded, purged and written
// back like any other stored data. The data block is the mark 0xFFFE, the
// UTF-16 units and one zero unit; the empty string has no block. Older
// stored forms are read too: a block starting with 0xFEFF holds the other
// byte order and is swapped in place on first use, and a block starting with
// neither mark holds 8-bit text and a zero byte, widened as Windows-1252.
// Converted copies (system code page, widened 8-bit text) are cached until
// the text changes or is purged.
#pragma once

#include <cstdint>

#include "store/CArxHandle.h"

namespace npoveq::store {
class ArxStoredObject;
}

namespace npoveq::shell {

class UnicodeString : public store::CArxHandle {
 public:
  /// Tag of the constructor whose handle belongs to a stored object.
  struct OwnedBy {
    store::ArxStoredObject* owner;
  };

  UnicodeString();
  /// Text in the system code page; null gives the empty string.
  UnicodeString(const char* text);
  /// The first length bytes, converted; length 0 gives the empty string.
  UnicodeString(const char* text, int32_t length);
  /// One character of the byte's value (0 gives the empty string).
  explicit UnicodeString(unsigned char byte);
  /// One character of the value sign-extended to 16 bits: 0xE9 gives 0xFFE9.
  explicit UnicodeString(signed char value);
  explicit UnicodeString(char value);
  /// One unit (0 gives the empty string).
  explicit UnicodeString(char16_t unit);
  /// Zero-terminated UTF-16; null gives the empty string.
  UnicodeString(const char16_t* text);
  /// count units; count 0 gives the empty string.
  UnicodeString(const char16_t* text, int32_t count);
  UnicodeString(const UnicodeString& other);
  /// Formatted with "%ld", "%d", "%f".
  explicit UnicodeString(long value);
  explicit UnicodeString(int value);
  explicit UnicodeString(double value);
  /// An empty string whose data block lives in the owner's store.
  explicit UnicodeString(OwnedBy owner);
  ~UnicodeString() override;

  UnicodeString& operator=(const UnicodeString& other);

  /// Frees the caches and then the handle's data; true when no data is left.
  virtual bool Purge(int32_t& request);
  bool PurgeData(int32_t& amount) override;

  /// Number of UTF-16 characters; never negative.
  int32_t Length() const;
  /// Size of the data block in bytes.
  int32_t DataSize() const { return GetSize(); }
  /// The characters (after the mark), zero-terminated; a shared empty text
  /// when there are none. Borrowed: valid until the text changes or is purged.
  const char16_t* Chars() const;
  const char16_t* Utf16() const { return Chars(); }
  /// The text in the 0xFFFE form, mark first: the data block itself, or the
  /// widened copy of 8-bit data; null without data.
  const char16_t* EnsureUtf16() const {
    if (widened_) return widened_;
    // Loaded text in its own form, mark first and terminated: the block is
    // the text. Everything else (not loaded, other stored forms, damage)
    // takes the long way.
    const uint8_t* data = PeekData();
    const int32_t size = GetSize();
    if (data && size >= 4 && size % 2 == 0) {
      const auto* units = reinterpret_cast<const char16_t*>(data);
      if (units[0] == kUtf16Mark && units[size / 2 - 1] == 0) return units;
    }
    return ReadUtf16();
  }
  /// As Chars, after replacing widened 8-bit data by its UTF-16 form; null
  /// for the empty string.
  char16_t* WritableChars();
  /// The character at the index; the shared empty text outside 0 .. length-1.
  const char16_t* CharAt(int32_t index) const;
  /// Writes the unit at an index below the length; nothing otherwise.
  void SetCharAt(int32_t index, char16_t unit);
  /// The cached zero-terminated system-code-page copy; valid until the text
  /// changes. Never null.
  const char* SystemText() const;
  const char* AsSystemText() const { return SystemText(); }

  void Assign(const UnicodeString& other);
  /// Bytes of the given length (0: up to the first zero byte). Bytes that
  /// begin with the unit 0xFFFE or 0xFEFF are UTF-16; others are system
  /// code-page text, kept as raw byte values when raw is set.
  void SetSystemText(const char* bytes, int32_t length = 0, bool raw = false);
  /// count units (0: up to the zero unit); a leading 0xFEFF means the other
  /// byte order, a leading 0xFFFE is dropped.
  void SetUtf16(const char16_t* units, int32_t count = 0);
  void Append(const UnicodeString& other);
  void Concat10(const UnicodeString* s0, const UnicodeString* s1, const UnicodeString* s2,
                const UnicodeString* s3, const UnicodeString* s4, const UnicodeString* s5,
                const UnicodeString* s6, const UnicodeString* s7, const UnicodeString* s8,
                const UnicodeString* s9);
  void Concat2(const UnicodeString& a, const UnicodeString& b);
  void Concat3(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c);
  void Concat4(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
               const UnicodeString& d);
  void Concat5(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c, const UnicodeString& d,
               const UnicodeString& e);
  void ConcatSix(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                 const UnicodeString& d, const UnicodeString& e, const UnicodeString& f);
  void Concat8(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c, const UnicodeString& d,
               const UnicodeString& e, const UnicodeString& f, const UnicodeString& g,
               const UnicodeString& h);
  void Concat9(const UnicodeString& a, const UnicodeString& b, const UnicodeString& c, const UnicodeString& d,
               const UnicodeString& e, const UnicodeString& f, const UnicodeString& g, const UnicodeString& h,
               const UnicodeString& i);

  bool Equals(const UnicodeString& other, bool ignoreCase = false) const;
  /// An empty prefix always matches.
  bool StartsWith(const UnicodeString& prefix, bool ignoreCase = false) const;
  /// Index of the first occurrence at or after start; -1 when absent, when
  /// start is negative or not below the length, or when the needle is empty.
  int32_t Find(const UnicodeString& needle, int32_t start = 0, bool ignoreCase = false) const;
  bool Contains(const UnicodeString& needle, bool ignoreCase = false) const;
  /// One system-code-page character.
  bool ContainsChar(char character, bool ignoreCase = false) const;
  /// The first character is 0.
  bool IsEmpty() const;
  /// Replaces the first occurrence at or after start, or every one when all
  /// is set (never inside an inserted replacement); the number replaced.
  int32_t Replace(const UnicodeString& needle, const UnicodeString& replacement, bool all = false,
                  int32_t start = 0, bool ignoreCase = false);
  /// Up to count characters from start; empty when start (as unsigned) is
  /// not below the length or count is 0.
  UnicodeString Substring(int32_t start, int32_t count) const;
  /// Lower-cases A to Z in place.
  void FoldCase();
  /// True when the whole text, trailing white space aside, is one number in
  /// the base; the value (else 0) goes out.
  bool ToLong(long* value, int base = 10) const;
  bool ToDouble(double* value) const;
  /// Loads the data, frees the caches and the data's space in the store file.
  void ReleaseFileSpace();

  /// Drops both cached conversions.
  void FreeConversions();

 private:
  static constexpr char16_t kUtf16Mark = 0xFFFE;

  friend bool operator==(const UnicodeString& a, const UnicodeString& b);
  // EnsureUtf16 for data that is not loaded or not in the 0xFFFE form.
  const char16_t* ReadUtf16() const;
  friend bool operator<(const UnicodeString& a, const UnicodeString& b);

  void ClearCaches() {
    // Every change comes through here; most strings have nothing cached.
    if (systemText_ || widened_ || cacheCharge_ != 0) FreeCaches();
  }
  void FreeCaches();
  // Every change of the data goes through here: the caches go, and the
  // owning store's stream position is kept across the change.
  void ChangeData(uint8_t* block, int32_t size);
  void SetUnits(const char16_t* units, int32_t count);
  void CommitUtf16();
  // Const readers load data on demand, which changes only caches.
  UnicodeString& Self() const { return const_cast<UnicodeString&>(*this); }
  // Charges cache bytes to the store budget while the string belongs to an
  // open store.
  void ChargeCache(int32_t bytes);
  void SetWidened(char16_t* units, int32_t bytes);

  char* systemText_ = nullptr;
  int32_t systemTextSize_ = 0;
  char16_t* widened_ = nullptr;
  int32_t widenedSize_ = 0;
  int32_t cacheCharge_ = 0;
};

bool operator==(const UnicodeString& a, const UnicodeString& b);
inline bool operator!=(const UnicodeString& a, const UnicodeString& b) { return !(a == b); }
bool operator==(const char* a, const UnicodeString& b);
inline bool operator!=(const char* a, const UnicodeString& b) { return !(a == b); }
/// Code-unit order.
bool operator<(const UnicodeString& a, const UnicodeString& b);
inline bool operator>(const UnicodeString& a, const UnicodeString& b) { return b < a; }
UnicodeString operator+(const UnicodeString& a, const UnicodeString& b);
UnicodeString operator+(const UnicodeString& a, const char* b);
UnicodeString operator+(const char* a, const UnicodeString& b);
/// The character is taken as an unsigned byte.
UnicodeString operator+(const UnicodeString& a, char b);

/// A new block of ten (pointer, length) parts: the mark, every part with a
/// length above 0, and the terminator; null when the lengths sum to 0. The
/// sum goes out. The caller frees the block with std::free.
uint8_t* ConcatUtf16Parts(const char16_t* const parts[10], const int32_t lengths[10], int32_t* total);

/// The system code-page conversions of the text engine, in place over
/// count units (lmUnicodeToSystemCodePage, lmUnicodeFromSystemCodePage).
/// The plug-in's start-up installs them; without them (programs that do
/// not start the engine) a Windows-1252 conversion of the same table
/// serves. Null entries keep that conversion.
struct CodePageConversions {
  int32_t (*toSystem)(uint16_t* units, int32_t count) = nullptr;
  int32_t (*fromSystem)(uint16_t* units, int32_t count) = nullptr;
};
/// Installs the conversions process-wide (copied); null removes them.
void InstallCodePageConversions(const CodePageConversions* conversions);
const CodePageConversions& InstalledCodePageConversions();

/// printf-style: a format longer than 254 characters is taken unformatted
/// (its first 255 characters); otherwise the result is cut at 511.
UnicodeString FormatToUnicodeString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace npoveq::shell
