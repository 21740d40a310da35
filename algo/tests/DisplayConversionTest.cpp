// Tests of the conversion of displayed math: the value the evaluator gives
// for each converted text, the texts that must fail, the hook, and the
// limits on nesting.
#include "algo/DisplayConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "algo/ConvertHook.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "algo/RealMath.h"

namespace npoveq::algo {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Converts and evaluates with every free variable worth `x`.
bool ConvertAndEvaluate(const std::u16string& display, std::u16string_view letters, double x, double& value) {
  std::u16string code;
  if (!ConvertDisplayToEval(display, code, letters)) return false;
  std::unique_ptr<EvalNode> root = ParseExpression(code.c_str());
  EXPECT_TRUE(root) << "converted to unparsable code " << Narrow(code);
  if (!root) return false;
  SetEvalXY(x);
  ClearEvalError();
  value = root->Evaluate();
  SetEvalXY(0);
  return true;
}

TEST(DisplayConversionTest, ValuesOfConvertedTexts) {
  struct Case {
    std::u16string display;
    double expected;
    std::u16string letters = u"x";
    double x = 2;
  };
  const double pi = kPi;
  const Case cases[] = {
      {u"[2+3]", 5},
      {u"{2+3}*2", 10},
      {u"1,234+1", 1235},
      {u"3 1/2", 3.5},
      {u"3div1/2", 3.5},
      {u"(3)div(2)", 6},  // not after a digit "div" is only removed
      {u"3 x/2", 4},      // the numerator may hold letters
      {u"|x-1|", 1, u"x", 0},
      {u"|x-1|", 2, u"x", 3},
      {u"|(|x|)-3|", 2, u"x", -1},  // bars inside parentheses pair among themselves
      {u"log(100)", 2},
      {u"log\u00C82^(8)", 3},
      {u"log\u00C8(4)^16", 2},
      {u"log\u00C82^2*4+1", 4},  // the bare operand, 2*4, ends at the '+'
      {u"5\u22123*2", -1},
      {u"5-3*2", -1},
      {u"2--3", 5},
      {u"2+-3", -1},
      {u"--3", 3},
      {u"+--3", 3},
      {u"2*+--3", 6},
      {u"2*-3", -6},
      {u"2*+3", 6},
      {u"8-3-2", 3},  // left to right
      {u"8/4/2", 1},
      {u"+3", 3},
      {u"pi", pi},
      {u"\u03C0", pi},
      {u"2pi", 2 * pi},
      {u"xy", 6, u"xy", 0},  // both variables read the current plot value... see below
      {u"2x+1", 5},
      {u"x^2", 4},
      {u"-x^2", -4},
      {u"2^3+1", 9},
      {u"2^3*4", 4096},
      {u"2^-1", 0.5},
      {u"sin^2\u00C8(x)+cos^2\u00C8(x)", 1, u"x", 0.7},
      {u"sqrt(16)", 4},
      {u"abs(-3)", 3},
      {u"(1+2)(3+4)", 21},
      {u"2(3)", 6},
      {u"(2)3", 6},
      {u"2\u03B8", 3, u"\u03B8", 1.5},  // the polar variable
      {u"0.5+.25", 0.75},
      {u"3.+1", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.display));
    double value = 0;
    double x = c.letters == u"xy" ? 2.449489742783178 : c.x;  // x * y = x^2 = 6
    ASSERT_TRUE(ConvertAndEvaluate(c.display, c.letters, x, value));
    EXPECT_NEAR(value, c.expected, 1e-9);
  }
}

TEST(DisplayConversionTest, TextsThatFail) {
  const std::u16string failing[] = {
      u"",
      u"   ",
      u"-",
      u"(2+3",
      u"2+3)",
      u"(1,2)+1",
      u"1,23",
      u"|x",
      u"sinx",
      u"e",
      u"3.5e",
      u"1.2.3",
      u".",
      u"2+",
      u"*2",
      u"()",
      u"sin",
      u"sin2",
      u"log",
      u"log2",
      u"2#3",
      u"2\\n+3",  // a stop code does not end the text: the code left in it fails
      u"\\v\\o$2\\v+1",
      u"\\v\\o\\v\\o1\\v\\v+1",
      u"y+1",
      u"log\u00C82(8)",
  };
  for (const std::u16string& display : failing) {
    SCOPED_TRACE(Narrow(display));
    std::u16string out = u"kept";
    EXPECT_FALSE(ConvertDisplayToEval(display, out, u"x"));
    EXPECT_EQ(out, u"kept");
  }
}

TEST(DisplayConversionTest, PostfixFormAndNames) {
  std::u16string out;
  ASSERT_TRUE(ConvertDisplayToEval(u"2x+1", out, u"x"));
  EXPECT_EQ(out, u"(2e\u001651*1+)");
  ASSERT_TRUE(ConvertDisplayToEval(u"xy", out, u"xy"));
  EXPECT_EQ(out, u"(\u001651e\u001652*)");
  ASSERT_TRUE(ConvertDisplayToEval(u"\u00B1x", out, u"x"));
  EXPECT_EQ(out, u"(\u001651\u00B1)");
  ASSERT_TRUE(ConvertDisplayToEval(u"-x", out, u"x"));
  EXPECT_EQ(out, u"(\u001651i)") << "a leading minus is the negation code";
  ASSERT_TRUE(ConvertDisplayToEval(u"SIN(X)", out, u"x"));
  EXPECT_EQ(out, u"(\u001651s)") << "letters are lower-cased";

  // Every name of the table converts to its code.
  struct Name {
    std::u16string name;
    char16_t code;
  };
  for (const Name& n : {Name{u"arccotangent", u'H'}, Name{u"cosecant", u'b'}, Name{u"tanh", u'q'},
                        Name{u"ln", u'l'}, Name{u"arcsech", u'K'}, Name{u"squareroot", u'D'}}) {
    ASSERT_TRUE(ConvertDisplayToEval(n.name + u"(1)", out, u"x")) << Narrow(n.name);
    EXPECT_EQ(out, std::u16string(u"(1") + n.code + u")");
  }
}

TEST(DisplayConversionTest, ExponentsNestTenDeep) {
  auto tower = [](int carets) {
    std::u16string text = u"x";
    for (int i = 0; i < carets; ++i) text += u"^x";
    return text;
  };
  double value = 0;
  EXPECT_TRUE(ConvertAndEvaluate(tower(2), u"x", 2, value));
  EXPECT_EQ(value, 16) << "2^(2^2)";
  std::u16string out;
  // Ten converts, though the evaluator's ten-node stack cannot hold the
  // eleven operands of the result.
  EXPECT_TRUE(ConvertDisplayToEval(tower(10), out, u"x"));
  EXPECT_FALSE(ConvertDisplayToEval(tower(11), out, u"x"));
  EXPECT_FALSE(ConvertDisplayToEval(std::u16string(300, u'(') + u"1" + std::u16string(300, u')'), out, u"x"));
  EXPECT_FALSE(ConvertDisplayToEval(std::u16string(5000, u'1'), out, u"x"));
}

void SubstituteVariableOne(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), text.Length());
  for (std::size_t at = units.find(u"\\v\\o1\\v"); at != std::u16string::npos;
       at = units.find(u"\\v\\o1\\v")) {
    units.replace(at, 7, u"(-3)");
  }
  text.SetUtf16(units.c_str(), static_cast<int32_t>(units.size()));
}

TEST(DisplayConversionTest, HookAndReferences) {
  ConvertHookProc previous = SetConvertHook(SubstituteVariableOne);
  double value = 0;
  ASSERT_TRUE(ConvertAndEvaluate(u"x - \\v1", u"x", 2, value));
  EXPECT_EQ(value, 5);
  SetConvertHook(previous);

  // Without a hook a reference stays a variable node.
  std::u16string out;
  ASSERT_TRUE(ConvertDisplayToEval(u"\\v12+1", out, u""));
  EXPECT_EQ(out, u"(\u001612e1+)");

  shell::UnicodeString display(u"2+2");
  shell::UnicodeString output(u"before");
  bool ok = false;
  ConvertDisplayToEval(display, output, shell::UnicodeString(u"x"), ok);
  EXPECT_FALSE(ok) << "ok must be true on entry";
  EXPECT_EQ(std::u16string(output.Chars(), output.Length()), u"before");
  ok = true;
  ConvertDisplayToEval(display, output, shell::UnicodeString(u"x"), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::u16string(output.Chars(), output.Length()), u"(2e2+)");
}

TEST(DisplayConversionTest, InsertAndDeleteAreClamped) {
  std::u16string text = u"abc";
  StrInsertAt(u"X", text, 1);
  EXPECT_EQ(text, u"aXbc");
  StrInsertAt(u"Y", text, 99);
  EXPECT_EQ(text, u"aXbcY");
  StrDeleteAt(text, 1, 1);
  EXPECT_EQ(text, u"abcY");
  StrDeleteAt(text, 2, 99);
  EXPECT_EQ(text, u"ab");
  StrDeleteAt(text, 7, 1);
  EXPECT_EQ(text, u"ab");
}

}  // namespace
}  // namespace npoveq::algo
