// Tests of the evaluator code parser: tokens, the node stack, stop codes,
// the if-then-else form, relations and connectives.
#include "algo/ExpressionParser.h"

#include <gtest/gtest.h>

#include <string>

#include "algo/EvalNode.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '#';
  return out;
}

// Parses and evaluates with a clear error word; nullopt when the parse fails.
std::optional<double> ValueOf(const std::u16string& text) {
  // The error word is cleared before evaluation; a failed parse yields nullopt rather than a
  // value.
  std::unique_ptr<EvalNode> root = ParseExpression(text.c_str());
  if (!root) return std::nullopt;
  ClearEvalError();
  return root->Evaluate();
}

TEST(ExpressionParserTest, ParsesOrRefuses) {
  struct Case {
    std::u16string text;
    std::optional<double> expected;
  };
  // A parse succeeds only when exactly one node remains. Adjacent digits join, so "23+" leaves '+'
  // without a second operand. The stop characters ')', '&', ':', '<', '=', '>' end reading and the
  // rest is ignored. The node stack holds ten: eleven numbers fail even though operators follow.
  // 'o' and 'O' separate numbers like 'e'.
  const Case cases[] = {
      {u"", std::nullopt},
      {u"   ", std::nullopt},
      {u"(2e3+)", 5},
      {u"2 3+", 5},
      {u"2e3", std::nullopt},  // two nodes left
      {u"23+", std::nullopt},  // the number read is 23
      {u"2e3+)4", 5},          // ')' stops reading
      {u"2e3+&9", 5},
      {u"2e3+:9", 5},
      {u"2e3+<9", 5},
      {u"2e3+=9", 5},
      {u"2e3+>9", 5},
      {u"1e2e3e4e5e6e7e8e9e10", std::nullopt},
      {u"1e2e3e4e5e6e7e8e9e10e11", std::nullopt},  // eleven: overflow
      {u"1e2e3e4e5e6e7e8e9e10e11++++++++++", std::nullopt},
      {u"1e2e3e4e5e6e7e8e9e10+++++++++", 55},
      {u"x", std::nullopt},
      {u"2#", std::nullopt},
      {u"\u03c0", 3.141592653589793},
      {u"\u03a0", 3.141592653589793},
      {u"\u212f", 2.718281828459045},
      {u"2o3O+", 5},
      {u"7e2\u2212", 5},
      {u"1.5.7e1+", 2.5},  // the longest prefix that reads: 1.5
      {u".5e.5+", 1},
      {u"\\2\\e3+", 5},  // a backslash before a code is dropped
      {u"2\\", 2},       // a final backslash reads the end of the text
      {u"2i", -2},
      {u"+", std::nullopt},
      {u"2+", std::nullopt},
      {u"s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    std::optional<double> value = ValueOf(c.text);
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_NEAR(*value, *c.expected, 1e-12);
    }
  }
}

TEST(ExpressionParserTest, VariableTokens) {
  struct Case {
    std::u16string text;
    bool parses;
    int index;
  };
  // A variable is U+0016 or "\v" followed by digits. Index 0 or an overlong index refuses the
  // whole expression. The closed form carries one more unit after the digits.
  const Case cases[] = {
      {u"\u00167", true, 7},
      {u"\\v12", true, 12},
      {u"\u0016\u000f51\u0001", true, 51},  // closed form: one more unit after the digits
      {u"\u0016", false, 0},
      {u"\u00160", false, 0},
      {u"2 \u00160", false, 0},  // the whole expression fails, not only the variable
      {u"\\v", false, 0},
      {u"\u001699999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    std::unique_ptr<EvalNode> root = ParseExpression(c.text.c_str());
    ASSERT_EQ(root != nullptr, c.parses);
    if (!root) continue;
    ASSERT_EQ(root->Code(), kEvalVariableCode);
    EXPECT_EQ(static_cast<EvalVariableNode&>(*root).Index(), c.index);
  }
}

TEST(ExpressionParserTest, ParsingAVariableResetsThePlotValue) {
  // The plot value is shared. Parsing any variable resets it to 0, so the earlier root then reads
  // 0 with no hook installed.
  SetEvalXY(4);
  auto root = ParseExpression(u"\u001651 2*");
  ASSERT_TRUE(root);
  SetEvalXY(3);
  EXPECT_EQ(root->Evaluate(), 6);
  SetEvalXY(5);
  ParseExpression(u"\u001651");
  ClearEvalError();
  EXPECT_EQ(root->Evaluate(), 0) << "the plot value is 0 and no hook is installed";
}

TEST(ExpressionParserTest, TokensLongerThanTheBufferAreRefused) {
  // A token of 99 units parses and one of 100 is refused. The variable is refused for its length,
  // even though its value would be 5.
  std::u16string digits(99, u'1');
  EXPECT_TRUE(ParseExpression(digits.c_str()));
  digits += u'1';
  EXPECT_FALSE(ParseExpression(digits.c_str()));
  std::u16string variable = u"\u0016" + std::u16string(120, u'0') + u"5";
  EXPECT_FALSE(ParseExpression(variable.c_str()));
}

TEST(ExpressionParserTest, DeepTreesAreRefused) {
  std::u16string shallow = u"1";
  // 1 under kMaxEvalDepth - 1 negations is still accepted, while 100000 nested sums are refused.
  for (int i = 0; i < kMaxEvalDepth - 1; ++i) shallow += u"i";
  EXPECT_TRUE(ParseExpression(shallow.c_str()));
  std::u16string deep = u"1";
  for (int i = 0; i < 100000; ++i) deep += u"e1+";
  EXPECT_FALSE(ParseExpression(deep.c_str()));
}

TEST(ExpressionParserTest, IfThenElse) {
  struct Case {
    std::u16string text;
    std::optional<double> expected;
  };
  // The relations are =, <>, <, <=, > and >=. Connectives combine strictly left to right, and '!'
  // gives true for true-false and false for true-true. Without '?' the parenthesis is only
  // skipped. Values are compared exactly.
  const Case cases[] = {
      {u"(1<2?5:7)", 5},
      {u"(2<1?5:7)", 7},
      {u"( (1e2+) = 3 ? (5) : 7 )", 5},
      {u"(1e2+<>3?5:7)", 7},
      {u"(2<=2?5:7)", 5},
      {u"(2<2?5:7)", 7},
      {u"(2>2?5:7)", 7},
      {u"(2>=2?5:7)", 5},
      {u"(3>=2?5:7)", 5},
      {u"(3>2?1e1+:7)", 2},
      {u"(1<2&3>4?1:0)", 0},
      {u"(1<2|3>4?1:0)", 1},
      {u"(1<2!3>4?1:0)", 1},
      {u"(1<2!3<4?1:0)", 0},
      {u"(1<2&3<4|5<4?1:0)", 1},  // (1<2 and 3<4) or 5<4
      {u"(5<4&3<4|1<2?1:0)", 1},  // (5<4 and 3<4) or 1<2: strictly left to right
      {u"(1<2&?1:0)", std::nullopt},
      {u"(12?1:0)", std::nullopt},  // no relation
      {u"(<2?1:0)", std::nullopt},  // relation at the first position
      {u"(1<2?1:)", std::nullopt},
      {u"(1<2?:3)", std::nullopt},
      {u"(1<2?1)", std::nullopt},
      {u"(1<2:3?5:7)", std::nullopt},  // the else part starts at the first ':'
      {u"4(1<2?1:0)", std::nullopt},   // anything before the form leaves two nodes
      {u"(2e3+)", 5},                  // no '?': the parenthesis is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    std::optional<double> value = ValueOf(c.text);
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.expected);
    }
  }
}

TEST(ExpressionParserTest, ConditionsAndTheirTexts) {
  // The text is fully parenthesized in left-nested order, and the same string is reused because
  // each AppendText replaces it.
  auto condition = ParseCondition(u"1<2&3<4|5<4");
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->Code(), u'|');
  std::u16string text;
  EXPECT_EQ(condition->AppendText(text), u"(((1<2)&(3<4))|(5<4))");
  EXPECT_EQ(condition->Evaluate(), 1);

  auto relation = ParseRelation(u"(1e2+) >= 3");
  ASSERT_TRUE(relation);
  // A >= relation has kind 5 and reports U+2265 as its code, while its text shows >=.
  EXPECT_EQ(relation->Kind(), 5);
  EXPECT_EQ(relation->Code(), u'\u2265');
  EXPECT_EQ(relation->AppendText(text), u"((1) + (2)>=3)");

  auto ifNode = ParseExpression(u"(1<2?5:7)");
  ASSERT_TRUE(ifNode);
  EXPECT_EQ(ifNode->Code(), u'?');
  EXPECT_EQ(ifNode->AppendText(text), u"ifthenelse((1<2),5,7)");

  auto fromString = ParseCondition(shell::UnicodeString(u"1<2!3<4"));
  ASSERT_TRUE(fromString);
  EXPECT_EQ(fromString->Evaluate(), 0);
  EXPECT_TRUE(ParseRelation(shell::UnicodeString("2<>3")));

  EXPECT_FALSE(ParseRelation(u"12"));
  EXPECT_FALSE(ParseRelation(u"=12"));
  EXPECT_FALSE(ParseCondition(u"1<2|"));
}

TEST(ExpressionParserTest, ReportParseErrorOutsideAParseDoesNothing) {
  // A report outside a parse leaves no state behind: the next parse still succeeds.
  ReportParseError("Unknown operator.");
  EXPECT_TRUE(ParseExpression(u"2e3+"));
}

}  // namespace
}  // namespace npoveq::algo
