// InternetCombineUrlA: reference resolution, escapes and the buffer rule.
#include "com/WinInet.h"

#include "win32/WinBase.h"

#include <gtest/gtest.h>

#include <string>

namespace npoveq::com {
namespace {

/// The combined URL, or "<error N>" with the last error.
std::string Combine(const char* base, const char* relative, DWORD flags = 0) {
  // 1030 bytes leaves ample room for every URL these tests build; length goes in as the buffer's
  // full size.
  char buffer[1030];
  DWORD length = sizeof buffer;
  if (!InternetCombineUrlA(base, relative, buffer, &length, flags))
    return "<error " + std::to_string(GetLastError()) + ">";
  // On success the returned length counts the characters written without the NUL, so it must match
  // the buffer's string length.
  EXPECT_EQ(length, std::char_traits<char>::length(buffer));
  return buffer;
}

TEST(CombineUrlTest, ReferenceResolutionExamples) {
  // Every example of the URI standard's resolution section, normal and
  // abnormal, against its base.
  const char* base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [relative, expected] : cases) EXPECT_EQ(Combine(base, relative), expected) << relative;
}

TEST(CombineUrlTest, PageRelativeNamesOfTheHost) {
  const char* page = "http://h/a/b/page.html";
  EXPECT_EQ(Combine(page, "q1.tst"), "http://h/a/b/q1.tst");
  EXPECT_EQ(Combine(page, "../x"), "http://h/a/x");
  EXPECT_EQ(Combine(page, "http://other/q2.tst"), "http://other/q2.tst");
  // The scheme is lower-cased on output, and a base with a host but no path merges as if its path
  // were "/".
  EXPECT_EQ(Combine("HTTP://h", "q.tst"), "http://h/q.tst") << "an empty path with a host merges as \"/\"";
  // The base's own path is escaped too: the space in "Program Files" comes out as %20 though the
  // relative part has none, while "|" stays under ICU_ENCODE_SPACES_ONLY.
  EXPECT_EQ(Combine("file:///C|/Program Files/page.html", "q1.tst", ICU_ENCODE_SPACES_ONLY),
            "file:///C|/Program%20Files/q1.tst");
}

TEST(CombineUrlTest, EscapesFollowTheFlags) {
  const char* page = "http://h/dir/page.html";
  // With flags 0, the space, "<" and ">" are escaped, and a byte above 0x7F such as 0xE9 becomes
  // %E9 byte for byte, not as UTF-8.
  EXPECT_EQ(Combine(page, "my test<1>.tst"), "http://h/dir/my%20test%3C1%3E.tst");
  EXPECT_EQ(Combine(page, "caf\xE9.tst"), "http://h/dir/caf%E9.tst");
  EXPECT_EQ(Combine(page, "a%20b.tst"), "http://h/dir/a%20b.tst") << "escapes stay escapes";
  // ICU_ENCODE_SPACES_ONLY escapes the space but keeps the angle brackets; ICU_NO_ENCODE, below,
  // escapes nothing.
  EXPECT_EQ(Combine(page, "my test<1>.tst", ICU_ENCODE_SPACES_ONLY), "http://h/dir/my%20test<1>.tst");
  EXPECT_EQ(Combine(page, "my test.tst", ICU_NO_ENCODE), "http://h/dir/my test.tst");
  // ICU_NO_META stops dot-segment removal, so "../x/./y" is appended to the base directory
  // unchanged.
  EXPECT_EQ(Combine(page, "../x/./y", ICU_NO_META), "http://h/dir/../x/./y");
}

TEST(CombineUrlTest, BufferRuleAndErrors) {
  // "http://h/a/b/q1.tst" is 19 characters: 20 with the NUL.
  char buffer[32];
  // length goes in as the buffer size with room for the NUL: 20 is exactly enough for the 19
  // characters, and it comes back as 19.
  DWORD length = 20;
  ASSERT_TRUE(InternetCombineUrlA("http://h/a/b/page.html", "q1.tst", buffer, &length, 0));
  EXPECT_EQ(length, 19u);
  EXPECT_STREQ(buffer, "http://h/a/b/q1.tst");

  std::string untouched(32, '#');
  // One byte short: the call fails with ERROR_INSUFFICIENT_BUFFER, sets length to the 20 needed
  // and leaves every byte of the buffer as it was.
  length = 19;
  EXPECT_FALSE(InternetCombineUrlA("http://h/a/b/page.html", "q1.tst", untouched.data(), &length, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, 20u) << "the size needed, with the NUL";
  EXPECT_EQ(untouched, std::string(32, '#'));
  length = 0;
  // A null buffer with length 0 asks for the size alone.
  EXPECT_FALSE(InternetCombineUrlA("http://h/", "x", nullptr, &length, 0));
  EXPECT_EQ(length, 11u) << "\"http://h/x\" and its NUL";

  // Neither side has a scheme, so there is nothing to resolve against; a scheme must also start
  // with a letter, so "1http" is not a scheme.
  EXPECT_EQ(Combine("page.html", "q1.tst"), "<error 12005>") << "no scheme on either side";
  EXPECT_EQ(Combine("1http://h/", "x"), "<error 12005>") << "a scheme begins with a letter";
  length = sizeof buffer;
  // A null base is a parameter error, distinct from the URL error above; a null length pointer
  // also fails.
  EXPECT_FALSE(InternetCombineUrlA(nullptr, "x", buffer, &length, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InternetCombineUrlA("http://h/", "x", buffer, nullptr, 0));
}

}  // namespace
}  // namespace npoveq::com
