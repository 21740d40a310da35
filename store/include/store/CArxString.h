// The store's fixed string buffer (class names, stream names) and its
// case-insensitive comparison.
#pragma once

#include <cstdint>

namespace npoveq::store {

/// A 256-byte buffer holding a C string of at most 255 characters.
class CArxString {
 public:
  static constexpr int32_t kCapacity = 256;

  CArxString() = default;
  explicit CArxString(const char* text) { Assign(text); }

  void Clear() { chars_[0] = 0; }
  /// Copies the text; a longer one is cut to its first 255 characters.
  /// Null is the empty string.
  void Assign(const char* text);
  void Copy(const CArxString& other) { Assign(other.chars_); }
  const char* GetChars() const { return chars_; }
  /// Exact comparison with the text (null equals the empty string).
  bool Equals(const char* text) const;
  int32_t Length() const;

 private:
  char chars_[kCapacity] = {};
};

/// Compares a and b without regard to ASCII case: the folded characters'
/// difference at the first pair that differs while a lasts; when a ends,
/// 0 minus b's (unfolded) character there. Null reads as the empty string.
int32_t ArxCompareNoCase(const char* a, const char* b);

}  // namespace npoveq::store
