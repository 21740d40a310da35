#include "store/CArxString.h"

#include <cstring>

namespace npoveq::store {
namespace {

// The C locale's case mapping, fixed here so the locale cannot change how
// stored names compare.
int32_t Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

void CArxString::Assign(const char* text) {
  size_t length = text ? strnlen(text, kCapacity - 1) : 0;
  // memmove: the text may be this buffer's own.
  if (length) std::memmove(chars_, text, length);
  chars_[length] = 0;
}

bool CArxString::Equals(const char* text) const { return std::strcmp(chars_, text ? text : "") == 0; }

int32_t CArxString::Length() const { return static_cast<int32_t>(strnlen(chars_, kCapacity)); }

int32_t ArxCompareNoCase(const char* a, const char* b) {
  const auto* left = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* right = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (; *left; ++left, ++right) {
    int32_t difference = Fold(*left) - Fold(*right);
    if (difference != 0) return difference;
  }
  return 0 - static_cast<int32_t>(*right);
}

}  // namespace npoveq::store
