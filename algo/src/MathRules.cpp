// Numeric helpers shared by the two evaluators.
#include "MathRules.h"

#include <charconv>
#include <cstdio>

#include "algo/RealMath.h"

namespace npoveq::algo {
namespace {

// Enough for any |x| up to 1e308 printed without decimals.
constexpr int kNumberTextCapacity = 400;

// Past this many factors of ten every non-zero double has become infinite,
// so stopping here gives the same result as any longer loop.
constexpr int kMaxDecimalScaling = 1000;

constexpr double kExactWholeLimit = 9007199254740992.0;  // 2^53

}  // namespace

double LargestSquareFactorRoot(double x) {
  double v = std::floor(std::fabs(x));
  if (std::isnan(v)) return v;
  if (v == 0 || std::isinf(v)) return 1;
  // Counting down from floor(sqrt v) takes up to 9.5e7 steps and never ends
  // where v - 1 == v. Instead remove every prime below the cube root; what
  // is left has at most two prime factors and adds to the root only when it
  // is the square of a prime. Above 2^53 doubles are not exact whole
  // numbers, so the search stops at the cube root of 2^53.
  double limit = std::cbrt(std::fmin(v, kExactWholeLimit)) + 1;
  double root = 1;
  for (double p = 2; p <= limit && p * p <= v; p += (p == 2 ? 1 : 2)) {
    while (std::fmod(v, p * p) == 0) {
      v /= p * p;
      root *= p;
    }
    while (std::fmod(v, p) == 0) v /= p;
  }
  double r = std::floor(std::sqrt(v));
  if (r > 1 && r * r == v) root *= r;
  return root;
}

double CountZeroDigits(double x) {
  char text[kNumberTextCapacity];
  std::snprintf(text, sizeof text, "%.0f", x);
  int zeros = 0;
  for (const char* c = text; *c != 0; ++c) zeros += (*c == '0');
  return zeros;
}

double RoundScaled(double a, double counter) {
  int scaled = 0;
  for (; counter > 0 && scaled < kMaxDecimalScaling; counter -= 1, ++scaled) a *= 10;
  a = std::floor(a + kRoundingBias);
  for (int i = 0; i < scaled; ++i) a /= 10;
  return a;
}

void AppendAscii(std::u16string& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
}

bool ReadWholeDecimal(std::u16string_view text, double& value) {
  value = 0;
  std::size_t begin = 0;
  while (begin < text.size() && text[begin] == u' ') ++begin;
  std::size_t end = text.size();
  while (end > begin && text[end - 1] == u' ') --end;
  if (begin == end || end - begin > 400) return false;
  char ascii[402] = {};
  std::size_t length = 0;
  for (std::size_t i = begin; i < end; ++i) {
    char16_t c = text[i];
    bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    if (!allowed) return false;
    ascii[length++] = static_cast<char>(c);
  }
  const char* start = ascii;
  if (*start == '+') ++start;  // from_chars takes no plus sign
  if (start == ascii + length || *start == '+') return false;
  double parsed = 0;
  auto [ptr, ec] = std::from_chars(start, ascii + length, parsed, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // A number beyond double range reads as infinity or 0 as strtod would.
    bool negative = *start == '-';
    bool tiny = false;
    for (const char* p = start; p < ascii + length; ++p) {
      if (*p == 'e' || *p == 'E') tiny = p[1] == '-';
    }
    parsed = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (ec != std::errc()) {
    return false;
  }
  if (ptr != ascii + length) return false;
  value = parsed;
  return true;
}

double ReadDecimalPrefix(std::u16string_view digits) {
  char ascii[128];
  std::size_t length = 0;
  for (char16_t c : digits) {
    if (length == sizeof ascii) break;
    ascii[length++] = static_cast<char>(c);
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(ascii, ascii + length, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) return HUGE_VAL;
  if (ec != std::errc()) return 0;
  return value;
}

double RealGcd(double a, double b) {
  double p = std::fabs(a);
  double q = std::fabs(b);
  if (p == 0) return 1;
  if (q == 0) return p;
  // Remainders of finite doubles shrink; the cap only guards values where
  // rounding could keep the loop alive.
  for (int step = 0; step < 2000; ++step) {
    double r = p - std::floor(p / q) * q;
    if (!(r > 0)) break;
    p = q;
    q = r;
  }
  return q;
}

void RoundToFiveDecimals(double& x) { x = RoundScaled(x, 5); }

}  // namespace npoveq::algo
