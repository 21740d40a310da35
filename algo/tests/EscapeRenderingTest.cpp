// Tests of escape texts: the interpreter's walk and nesting limit, the
// string renderer's references, fractions and roots, and the reference
// scanner's closed forms.
#include <gtest/gtest.h>

#include <string>

#include "algo/EscapeInterpreter.h"
#include "algo/StringEscapeRenderer.h"
#include "algo/VariableReferenceScanner.h"
#include "algo/VariableTable.h"

namespace npoveq::algo {
namespace {

// Drops the high byte of each unit; used only for trace labels, where non-ASCII characters come
// out garbled.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Runs the reference scanner over the whole source and returns what it wrote to output.
std::u16string Scan(const std::u16string& source) {
  shell::UnicodeString output;
  VariableReferenceScanner scanner(source.c_str(), output);
  scanner.Dispatch();
  return std::u16string(output.Chars(), output.Length());
}

class StringRenderTest : public ::testing::Test {
 protected:
  // Every variable starts with decimals -1; only variable 7 gets fixed decimals, which the \v7
  // case shows as 2.50. Variable 5's digit count of 3 makes its :s form 1.25 × 10 to the -1.
  void SetUp() override {
    table.decimals.fill(-1);
    table.values[1] = -3;
    table.values[2] = 3;
    table.values[3] = 7;
    table.values[4] = 12345.5;
    table.values[5] = 0.125;
    table.variableDigits[5] = 3;
    table.values[6] = 8;
    table.values[7] = 2.5;
    table.decimals[7] = 2;
  }

  // Checks that the buffer the renderer writes into and its Text() agree before returning the
  // text.
  std::u16string Render(const std::u16string& source) {
    shell::UnicodeString output;
    StringEscapeRenderer renderer(source.c_str(), output, table, NumberSeparators());
    renderer.Dispatch();
    EXPECT_EQ(std::u16string(output.Chars(), output.Length()), renderer.Text());
    return renderer.Text();
  }

  VariableTable table;
};

TEST_F(StringRenderTest, ReferencesFractionsAndRoots) {
  const std::u16string strings = u"ab\\x";
  // Slot 63 serves \v$3 and slot 64 serves \v$4, as the cases show; each text ends at \x. The
  // strings are locals of the test, so they stay alive for every Render call below.
  table.textPositions[63] = strings.c_str();
  const std::u16string nested = u"<\\v\\o2\\v>\\x";
  // The text of \v$4 itself holds a reference to variable 2, so it renders as <3>.
  table.textPositions[64] = nested.c_str();
  struct Case {
    std::u16string source;
    std::u16string expected;
  };
  // Variable 1 is -3, so the sign before it flips: x - \v1 becomes x + 3 and x + \v1 becomes x -
  // 3.
  const Case cases[] = {
      {u"x - \\v\\o1\\v", u"x + 3"},
      {u"x - \\v\\o2\\v", u"x - 3"},
      {u"x + \\v1", u"x - 3"},
      {u"x \u2212\\v1", u"x +3"},
      {u"\\v1 and \\v4", u"-3 and 12,345.5"},
      {u"\\v4:n", u"12345.5"},
      {u"\\v1:$:P", u"($3)"},
      {u"\\v5:s", u"1.25 \u00D7 10\\r-1\\l"},
      {u"[\\v2:5]", u"[    3]"},
      {u"\\v7", u"2.50"},              // the variable's own decimals
      {u"\\v\\o\\v\\o2\\v\\v", u"7"},  // a subscripted reference: variable 2 holds 3
      {u"\\v$3", u"ab"},
      {u"[\\v$3:4:C]", u"[ ab ]"},
      {u"[\\v$3:5:C]", u"[  ab ]"},  // the odd space goes in front
      {u"[\\v$3:5]", u"[   ab]"},
      {u"[\\v$3:1]", u"[a]"},
      {u"\\v$7", u"V$7=UNDEFINED"},
      {u"\\v$99", u"V$99=UNDEFINED"},
      {u"\\v$51", u"V$51=UNDEFINED"},
      {u"\\v$4", u"<3>"},
      {u"\\f\\oR\\o6\\x8\\x\\f", u"\\f\\o3\\x4\\x\\f"},
      {u"\\f\\oM\\o7\\x2\\x\\f", u"3\\f\\o1\\x2\\x\\f"},
      {u"\\f\\oR\\o7\\x2\\x\\f", u"\\f\\o7\\x2\\x\\f"},          // only kind M takes the whole part out
      {u"\\f\\oR\\o12345\\x2\\x\\f", u"\\f\\o12345\\x2\\x\\f"},  // without options, no grouping
      {u"\\f\\oR\\o4\\x2\\x\\f", u"2"},
      {u"\\f\\oR\\o-1\\x2\\x\\f", u"- \\f\\o1\\x2\\x\\f"},
      {u"x + \\f\\oR\\o-1\\x2\\x\\f", u"x - \\f\\o1\\x2\\x\\f"},
      {u"\\f\\oU\\o6\\x8\\x\\f", u"\\f\\o6\\x8\\x\\f"},
      {u"\\f\\oR\\o\\v6\\x\\v1\\x\\f", u"- \\f\\o8\\x3\\x\\f"},
      {u"\\f\\oR\\o0\\x5\\x\\f", u"0"},
      {u"\\f\\oR\\o5\\x0\\x\\f", u"\\f\\o5\\x0\\x\\f"},
      {u"\\f\\o1\\x\\v2\\x\\f", u"\\f\\o1\\x3\\x\\f"},
      {u"\\s\\oR\\o12\\s", u"2\\s\\o3\\s"},
      {u"\\s\\oR\\o3\\o-8\\s", u"-2"},
      {u"x + \\s\\oR\\o3\\o-8\\s", u"x - 2"},
      {u"\\s\\oR\\o-1\\s", u"i"},
      {u"\\s\\oR\\o-4\\s", u"2i"},
      {u"\\s\\oR\\o-3\\s", u"i\\s\\o3\\s"},
      {u"\\s\\oR\\o0\\s", u"0"},
      {u"\\s\\oR\\o3\\o54\\s", u"3\\s\\o3\\o2\\s"},
      {u"\\s\\oR\\o0.5\\o16\\s", u"\\s\\o0.5\\o16\\s"},          // index below 1: left alone
      {u"\\s\\oR\\o1000000000000000000\\s", u"\\s\\o1e+18\\s"},  // too large to search
      {u"\\s\\oR\\o999999500000\\s", u"500\\s\\o3,999,998\\s"},  // the search starts at its limit
      {u"\\s\\o\\v2\\s", u"\\s\\o3\\s"},
      {u"\\s\\o3\\o\\v2\\s", u"\\s\\o3\\o3\\s"},
      {u"\\h\\o~alpha\\h and \\a\\ohidden\\a.", u"\\h\\o~alpha\\h and ."},
      {u"1\\x2", u"1"},
      {u"\\f\\o1\\x2", u"\\f\\o1\\x2\\x\\f"},
      {u"end\\", u"end\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.source));
    EXPECT_EQ(Render(c.source), c.expected);
  }
}

TEST_F(StringRenderTest, NumericFractionFormatOptions) {
  // Options make the fraction numeric even with codes between the kind and
  // "\o"; the format kind is chosen once from the value formatted last.
  table.result = 1;
  table.fixedDecimals = -1;
  // With the :$ option the reduced parts 3 and 4 each get a dollar sign.
  EXPECT_EQ(Render(u"\\f\\oR:$\\o6\\x8\\x\\f"), u"\\f\\o$3\\x$4\\x\\f");

  // Without options every number is written with automatic decimals.
  table.fixedDecimals = 2;
  // fixedDecimals 2 would give 3.00; the expected 3 and 4 show it is not used without options.
  EXPECT_EQ(Render(u"\\f\\oR\\o6\\x8\\x\\f"), u"\\f\\o3\\x4\\x\\f");
}

TEST_F(StringRenderTest, NestingStopsAtFiftyLevels) {
  // Wraps the text in the given number of fractions, each with denominator d, innermost first.
  auto nestedFractions = [](int levels) {
    std::u16string text = u"a";
    for (int i = 0; i < levels; ++i) text = u"\\f\\o" + text + u"\\xd\\x\\f";
    return text;
  };
  // Forty-nine levels render unchanged, while fifty change the output.
  EXPECT_EQ(Render(nestedFractions(49)), nestedFractions(49));
  std::u16string deep = Render(nestedFractions(50));
  EXPECT_NE(deep, nestedFractions(50));
  EXPECT_NE(deep.find(u"\\f\\o\\x\\x\\fa"), std::u16string::npos) << "the 51st level's parts stay empty";

  // String variables that name themselves stop expanding.
  const std::u16string loop = u"\\v$3\\v$3\\x";
  // Variable 3 now expands to two copies of itself; the size bound only checks that expansion
  // stops.
  table.textPositions[63] = loop.c_str();
  EXPECT_LT(Render(u"\\v$3").size(), 10000u);
}

// Uses an empty table, so only the interpreter's group handling shapes the result: some groups are
// copied with their contents, others dropped whole, and \n ends the text.
TEST(EscapeInterpreterTest, GroupsAreCopiedWhole) {
  struct Case {
    std::u16string source;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"\\h\\o~x\\h rest", u"\\h\\o~x\\h rest"},
      {u"\\g\\opic\\g", u"\\g\\opic\\g"},
      {u"\\t\\o\\h\\o1\\h\\t!", u"\\t\\o\\h\\o1\\h\\t!"},
      {u"\\w\\oskipped\\w!", u"!"},
      {u"\\z\\o\\z\\o1\\z2\\z!", u"!"},  // a nested group of the same code is skipped whole
      {u"\\h\\ounterminated", u"\\h\\ounterminated"},
      {u"\\{\\}", u"\\{\\}"},
      {u"a\\nb", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.source));
    shell::UnicodeString output;
    VariableTable table;
    StringEscapeRenderer renderer(c.source.c_str(), output, table, NumberSeparators());
    renderer.Dispatch();
    EXPECT_EQ(renderer.Text(), c.expected);
  }
}

TEST(EscapeInterpreterTest, PeekAndNextStayInsideTheText) {
  // Probe discards emitted characters, so only the interpreter's cursor is exercised.
  struct Probe : EscapeInterpreter {
    using EscapeInterpreter::EscapeInterpreter;
    void Emit(char16_t) override {}
  };
  const std::u16string text = u"ab";
  Probe probe(text.c_str());
  // Peek is relative to the cursor and returns 0 outside the text in either direction.
  EXPECT_EQ(probe.Peek(-1), 0);
  EXPECT_EQ(probe.Peek(1), u'b');
  EXPECT_EQ(probe.Peek(5), 0);
  EXPECT_EQ(probe.Next(), u'a');
  EXPECT_EQ(probe.Peek(-1), u'a');
  EXPECT_EQ(probe.Next(), u'b');
  // Once at the end, Next keeps returning 0 instead of moving past the terminator.
  EXPECT_EQ(probe.Next(), 0);
  EXPECT_EQ(probe.Next(), 0);
  // A null text reads as empty.
  Probe empty(nullptr);
  EXPECT_EQ(empty.Next(), 0);
}

// The scanner rewrites open references such as \v5:12:C into the closed \v\o...\v form, closing an
// unterminated one at a space or the end; references inside a fraction, already closed ones and
// plain text pass unchanged.
TEST(VariableReferenceScannerTest, EveryReferenceInClosedForm) {
  struct Case {
    std::u16string source;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"\\v$2", u"\\v\\o$2\\v"},
      {u"\\v5:12:C+1", u"\\v\\o5:12:C\\v+1"},
      {u"2\\v12:2x", u"2\\v\\o12:2\\vx"},
      {u"\\v\\o3\\v", u"\\v\\o3\\v"},
      {u"\\v\\o\\v\\o1\\v\\v", u"\\v\\o\\v\\o1\\v\\v"},
      {u"\\v\\o3 x", u"\\v\\o3\\v x"},
      {u"\\v\\o3", u"\\v\\o3\\v"},
      {u"\\v", u"\\v\\o\\v"},
      {u"\\f\\o\\v1\\x2\\x\\f", u"\\f\\o\\v1\\x2\\x\\f"},
      {u"sin(x)", u"sin(x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.source));
    EXPECT_EQ(Scan(c.source), c.expected);
  }
}

}  // namespace
}  // namespace npoveq::algo
