// Tests of the fixed string buffer and the case-insensitive comparison.
#include "store/CArxString.h"

#include <gtest/gtest.h>

#include <string>

namespace npoveq::store {
namespace {

TEST(CArxStringTest, CompareNoCaseFoldsWhileTheFirstLasts) {
  struct Case {
    const char* a;
    const char* b;
    int32_t sign;
  };
  const Case cases[] = {
      {"Abc", "aBC", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},       {"", "", 0},         {"", "x", -1},
      {"B", "a", 1},     {"a", "B", -1},    {"item[", "ITEM{", -1}, {"\xE9", "\xC9", 1},  // only ASCII
                                                                                          // letters fold
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.a) + " / " + test.b);
    int32_t result = ArxCompareNoCase(test.a, test.b);
    EXPECT_EQ((result > 0) - (result < 0), test.sign);
  }
  // When a ends, b's character is taken as it is, not folded.
  EXPECT_EQ(ArxCompareNoCase("ab", "abC"), -'C');
  EXPECT_EQ(ArxCompareNoCase(nullptr, "a"), -'a');
}

TEST(CArxStringTest, AssignKeeps255CharactersAndATerminator) {
  CArxString text;
  EXPECT_EQ(text.Length(), 0);
  text.Assign(std::string(300, 'x').c_str());
  EXPECT_EQ(text.Length(), 255);
  EXPECT_EQ(std::string(text.GetChars()), std::string(255, 'x'));
  text.Assign(std::string(255, 'y').c_str());
  EXPECT_EQ(text.Length(), 255);
  text.Assign("CArxPersist");
  EXPECT_TRUE(text.Equals("CArxPersist"));
  EXPECT_FALSE(text.Equals("carxpersist"));
  CArxString copy;
  copy.Copy(text);
  EXPECT_STREQ(copy.GetChars(), "CArxPersist");
  copy.Assign(copy.GetChars() + 4);  // from inside its own buffer
  EXPECT_STREQ(copy.GetChars(), "Persist");
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Equals(""));
  text.Clear();
  EXPECT_EQ(text.Length(), 0);
}

}  // namespace
}  // namespace npoveq::store
