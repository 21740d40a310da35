// Tests of variable generation: the exact random draws of every definition
// kind in store and restore mode, number reading, calculated variables,
// conditions, hooks, and the bounds that hostile definition texts meet.
#include "algo/CalculationParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "algo/CalcMessages.h"
#include "algo/Random.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"
#include "algo/testing/CalcMessageLog.h"
#include "algo/testing/RandomSeed.h"

namespace npoveq::algo {
namespace {

// Drains the message log, keeping only the texts not marked debug-only.
std::vector<std::string> ShownMessages() {
  std::vector<std::string> shown;
  for (const auto& m : testing::TakeCalcMessages()) {
    if (!m.debugOnly) shown.push_back(m.text);
  }
  return shown;
}

// Each UTF-16 unit is converted to char, which keeps ASCII texts readable in traces.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct Generated {
  int index;
  int group;
  bool isString;
};

// Records what the hooks are told.
class RecordingParser : public CalculationParser {
 public:
  // Each hook only records its arguments, so tests can check which variables, groups and
  // conditions the parser reports, and in what order.
  void OnGenerated(int index, int group, const char16_t*, const char16_t*, VariableTable&,
                   bool isString) override {
    generated.push_back({index, group, isString});
  }
  void OnCalculated(int index, const char16_t* start, const char16_t* end, VariableTable&) override {
    calculated.emplace_back(index, std::u16string(start, end));
  }
  void OnCondition(bool inVariables, const char16_t* start, const char16_t* end) override {
    conditions.emplace_back(inVariables, std::u16string(start, end));
  }

  std::vector<Generated> generated;
  std::vector<std::pair<int, std::u16string>> calculated;
  std::vector<std::pair<bool, std::u16string>> conditions;
};

class CalculationParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed makes every draw below predictable; TearDown restores it so other tests start
    // from the same point.
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    testing::TakeCalcMessages();
    SetCalcMessagesQuiet(false);
  }
  void TearDown() override {
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    SetCalcMessagesQuiet(false);
  }

  // Generates `text` in store mode (no record) and returns the offset of
  // the returned position.
  long Generate(const std::u16string& text) {
    // A null record and store mode true: values are drawn and nothing is saved.
    return parser.ParseVariableDefinitions(text.c_str(), table, nullptr, true) - text.c_str();
  }

  RecordingParser parser;
  VariableTable table;
};

// The seed after `draws` draws from the initial seed.
std::int32_t SeedAfter(int draws) {
  // Saves and restores the live seed, so it can be called between generation and the check;
  // comparing the seed against it counts the draws a text used.
  std::int32_t saved = testing::GetRandomSeed();
  testing::SetRandomSeed(testing::kInitialRandomSeed);
  SkipRandom(draws);
  std::int32_t after = testing::GetRandomSeed();
  testing::SetRandomSeed(saved);
  return after;
}

TEST_F(CalculationParserTest, DrawsInStoreAndRestoreMode) {
  // From the initial seed without the start-up skip the draws are
  // 0.470393, 0.799066, 0.883261, 0.407667 ...
  struct Case {
    std::u16string text;
    std::map<int, double> values;
    int draws;
  };
  // With the first draws 0.470393, 0.799066, 0.883261: \v1(1,10) gives 1 + trunc(10 * 0.470393) =
  // 5; \v1(-5,5) first gives -5 + trunc(11 * 0.470393) = 0, draws again and gets -5 + 8 = 3; three
  // (1,6) ranges give 3, 5 and 6. A list draws one item, trunc(items * draw) + 1, and stores the
  // item number at each of its variables + 60. In the last row a bare reference yields 4 from -4,
  // while a written sign of either kind yields -4.
  const Case cases[] = {
      {u"\\v1(1,10)", {{1, 5}}, 1},
      {u"\\v1(0,1):2", {{1, 0.47}}, 1},
      {u"\\v1,\\v2(0,1):2", {{1, 0.47}, {2, 0.79}}, 2},  // 0.799066 is cut, not rounded
      {u"\\v1(3,3)", {{1, 3}}, 0},
      {u"\\v1(-5,5)", {{1, 3}}, 2},  // the first draw gives 0 and is repeated
      {u"\\v1(10,30):p", {{1, 17}}, 1},
      {u"\\v1,\\v2(11,13):p", {{1, 11}, {2, 13}}, 2},  // bounds that are primes are included
      {u"\\v1(x10,x10)", {{1, 16}}, 0},
      {u"\\v1,\\v2({1,2{3,4)", {{1, 1}, {2, 2}, {61, 1}, {62, 1}}, 1},
      {u"\\v1({5{6{7)", {{1, 6}, {61, 2}}, 1},
      {u"\\v1(1,6) \\v2(1,6) \\v3(1,6)", {{1, 3}, {2, 5}, {3, 6}}, 3},
      {u"\\v1,\\v2(1,6)", {{1, 3}, {2, 5}}, 2},
      {u"\\v$3(hello\\x) \\v1(1,6)", {{1, 3}}, 1},
      {u"\\v1(-4,-4) \\v2(\\v1,\\v1) \\v3(-\\v1,-\\v1) \\v4(+\\v1,+\\v1) \\v5({\\v1)",
       {{1, -4}, {2, 4}, {3, -4}, {4, -4}, {5, -4}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    VariantValues record;
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    table.Clear();
    parser.ParseVariableDefinitions(c.text.c_str(), table, &record, true);
    for (auto [index, value] : c.values)
      EXPECT_DOUBLE_EQ(table.values[index], value) << "store, index " << index;
    // Slot 0 is set to 1 by each generation.
    EXPECT_EQ(table.values[0], 1.0);
    EXPECT_EQ(testing::GetRandomSeed(), SeedAfter(c.draws)) << "store";
    // The record mirrors the table: values are narrowed to float and order entries to one byte.
    EXPECT_EQ(record.count, table.count);
    for (int i = 0; i < VariantValues::kSlotCount; ++i) {
      EXPECT_EQ(record.values[i], static_cast<float>(table.values[i]));
      EXPECT_EQ(record.order[i], static_cast<std::uint8_t>(table.order[i]));
    }

    // Restoring from the record yields the stored values and leaves the
    // sequence where storing left it.
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    table.Clear();
    parser.ParseVariableDefinitions(c.text.c_str(), table, &record, false);
    for (auto [index, value] : c.values) {
      // Restored values have gone through float and five-decimal rounding, so the expected value
      // is passed through both before the comparison.
      double stored = static_cast<float>(value);
      RoundToFiveDecimals(stored);
      EXPECT_DOUBLE_EQ(table.values[index], stored) << "restore, index " << index;
    }
    // Restoring still makes the same draws, so the seed matches the one after storing.
    EXPECT_EQ(testing::GetRandomSeed(), SeedAfter(c.draws)) << "restore";
  }
}

TEST_F(CalculationParserTest, RestoreTakesTheRecordsValuesAndItem) {
  VariantValues record;
  const std::u16string text = u"\\v1(1,100) \\v2,\\v3({10,11{20,21{30,31)";
  // Storing first gives the record this text's layout; chosen slots are then overwritten before
  // restoring.
  parser.ParseVariableDefinitions(text.c_str(), table, &record, true);
  record.values[1] = 42.125f;
  record.values[63] = 3;  // the list item, stored at the last variable + 60
  record.values[2] = 99;  // restored over the item's own value
  table.Clear();
  parser.ParseVariableDefinitions(text.c_str(), table, &record, false);
  EXPECT_EQ(table.values[1], 42.125);
  EXPECT_EQ(table.values[2], 99);
  EXPECT_EQ(table.values[3], 31);
  // Item 3's position points at its text "31", so the restored item also decides where the text is
  // taken from.
  EXPECT_EQ(table.textPositions[3] - text.c_str(), long(text.find(u"31")));

  // A stored item this list does not have keeps the item drawn now.
  for (float badItem : {0.0f, 4.0f, -1.0f, 1e30f, NAN}) {
    record.values[63] = badItem;
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    table.Clear();
    parser.ParseVariableDefinitions(text.c_str(), table, &record, false);
    EXPECT_GE(table.values[63], 1);
    EXPECT_LE(table.values[63], 3);
  }
}

TEST_F(CalculationParserTest, RestoreNeverReadsPastTheRecord) {
  // String variable 45 has index 105, and a list whose last variable is 45
  // keeps its item at 105: the record has no slot for either.
  VariantValues record;
  // Every slot holds 2, so any value taken from the record reads 2.
  for (float& v : record.values) v = 2;
  const std::u16string text = u"\\v$45(abc\\x) \\v44,\\v45({1,2{3,4{5,6)";
  table.Clear();
  testing::SetRandomSeed(testing::kInitialRandomSeed);
  parser.ParseVariableDefinitions(text.c_str(), table, &record, false);
  EXPECT_EQ(table.values[44], 2);
  EXPECT_EQ(table.values[45], 2);
  EXPECT_EQ(table.values[105], 2) << "the drawn item: trunc(3 * 0.470393) + 1";
  // Order keeps 105 for the string first, then 44 and 45.
  EXPECT_EQ(record.order[1], 105);
  EXPECT_EQ(record.order[2], 44);
  EXPECT_EQ(record.order[3], 45);
}

TEST_F(CalculationParserTest, RangesAndPrimes) {
  std::set<double> primes;
  for (int i = 0; i < 300; ++i) {
    table.Clear();
    // Over 300 rounds, the integer range stays whole, (-5,5) never gives 0, and :2 keeps two
    // decimals in [0, 1) and records 2 as that variable's decimals, while the others get -1.
    Generate(u"\\v1(1,10) \\v2(-5,5) \\v3(10,30):p \\v4(0,1):2");
    EXPECT_GE(table.values[1], 1);
    EXPECT_LE(table.values[1], 10);
    EXPECT_EQ(table.values[1], std::floor(table.values[1]));
    EXPECT_NE(table.values[2], 0);
    EXPECT_GE(table.values[2], -5);
    EXPECT_LE(table.values[2], 5);
    primes.insert(table.values[3]);
    EXPECT_NEAR(table.values[4] * 100, std::round(table.values[4] * 100), 1e-9);
    EXPECT_GE(table.values[4], 0);
    EXPECT_LT(table.values[4], 1);
    EXPECT_EQ(table.decimals[4], 2);
    EXPECT_EQ(table.decimals[1], -1);
    EXPECT_EQ(table.decimals[3], -1);
  }
  // 300 draws are enough for every prime between 10 and 30 to appear.
  EXPECT_EQ(primes, (std::set<double>{11, 13, 17, 19, 23, 29}));

  struct Case {
    std::u16string text;
    std::set<double> allowed;
  };
  // 251 is the largest prime the generator reaches, so (300,400) falls back to it, and (24,28),
  // which holds no prime, moves up to 29.
  const Case cases[] = {
      {u"\\v1(300,400):P", {251}}, {u"\\v1(24,28):p", {29}},
      {u"\\v1(-30,-24):p", {29}},  // the magnitudes of the bounds
      {u"\\v1(0,1):p", {2}},       // no prime at or below 1
      {u"\\v1(1000,1):p", {}},     // anywhere in the table, never past it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    for (int i = 0; i < 50; ++i) {
      table.Clear();
      Generate(c.text);
      if (c.allowed.empty()) {
        EXPECT_GE(table.values[1], 2);
        EXPECT_LE(table.values[1], 251);
      } else {
        EXPECT_TRUE(c.allowed.count(table.values[1])) << table.values[1];
      }
    }
  }
}

TEST_F(CalculationParserTest, RangesThatCanOnlyDrawZero) {
  // Each range can only yield 0, which is refused with the structural bit before any draw, so the
  // seed is untouched.
  for (std::u16string text : {u"\\v1(0,0):2", u"\\v1(0.5,-0.4)", u"\\v1(0,0):5"}) {
    SCOPED_TRACE(Narrow(text));
    table.Clear();
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    Generate(text);
    EXPECT_EQ(table.errors, kCalcStructuralError);
    EXPECT_EQ(table.values[1], 0);
    EXPECT_EQ(testing::GetRandomSeed(), testing::kInitialRandomSeed) << "no draw is made";
  }
  table.Clear();
  // Equal bounds of zero are accepted, unlike the ranges above.
  Generate(u"\\v1(0,0)");
  EXPECT_EQ(table.errors, 0) << "equal bounds draw nothing";
}

TEST_F(CalculationParserTest, ListsAndStringTexts) {
  int counts[4] = {};
  for (int i = 0; i < 300; ++i) {
    table.Clear();
    Generate(u"\\v1({1{2{3)");
    int v = static_cast<int>(table.values[1]);
    ASSERT_TRUE(v >= 1 && v <= 3);
    ++counts[v];
    EXPECT_EQ(table.values[61], v);
  }
  // Each of the three items must take more than 60 of the 300 draws.
  for (int v = 1; v <= 3; ++v) EXPECT_GT(counts[v], 60);

  // A string with codes inside, a string list paired with numeric variable 5, and a string 6 left
  // open.
  const std::u16string text = u"\\v$3(a\\h\\o~x\\x\\hb\\x) \\v$4,\\v5({one\\x,7{two\\x,8) \\v$6(open";
  table.Clear();
  long end = Generate(text);
  // String 3 is kept at 63; its text starts after the five characters \v$3(.
  EXPECT_EQ(table.textPositions[63] - text.c_str(), 5);
  EXPECT_NE(table.textPositions[64], nullptr);
  EXPECT_EQ(table.values[64], table.values[65]) << "the string gets the item number";
  EXPECT_EQ(table.values[5], table.values[64] == 1 ? 7 : 8);
  // The open string's text starts at "open", four characters from the end.
  EXPECT_EQ(table.textPositions[66] - text.c_str(), long(text.size()) - 4);
  EXPECT_EQ(end, long(text.size())) << "generation goes on from the end of the text";
  // The message is shown, yet no error bit is set and all four variables are counted.
  EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Array overflow."});
  EXPECT_EQ(table.errors, 0);
  EXPECT_EQ(table.count, 4);
}

TEST_F(CalculationParserTest, HooksSeeGroupsAndKinds) {
  // Lists are numbered 1 and 2 in the order they appear; the plain range and the one-variable
  // string list report group 0, and the string is reported at 64.
  Generate(u"\\v1,\\v2({1,2{3,4) \\v3(1,5) \\v$4({a\\x) \\v5,\\v6({1,2)");
  const std::vector<std::tuple<int, int, bool>> expected = {{1, 1, false}, {2, 1, false}, {3, 0, false},
                                                            {64, 0, true}, {5, 2, false}, {6, 2, false}};
  ASSERT_EQ(parser.generated.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parser.generated[i].index, std::get<0>(expected[i]));
    EXPECT_EQ(parser.generated[i].group, std::get<1>(expected[i]));
    EXPECT_EQ(parser.generated[i].isString, std::get<2>(expected[i]));
  }
  EXPECT_EQ(table.count, 6);
  EXPECT_EQ(table.order[4], 64);
}

TEST_F(CalculationParserTest, HostileDefinitionsAreRefused) {
  struct Case {
    std::u16string text;
    std::string message;
    int count;
  };
  std::u16string many;
  // 111 definitions: the first 110 fill the table and the 111th overflows.
  for (int i = 0; i < 111; ++i) many += u"\\v1(1,1)";
  const Case cases[] = {
      {u"\\v51(1,2)", "Array overflow.", 0},
      {u"\\v0(1,2)", "Array overflow.", 0},
      {u"\\v1(1,2) \\v$51(abc\\x)", "String variable out of range.", 1},
      {u"\\v$0(abc\\x)", "String variable out of range.", 0},
      {u"\\v1,\\v99({1,2)", "Array overflow.", 0},
      {u"\\v999999999999999999999999(1,2)", "Array overflow.", 0},
      {many, "Array overflow.", 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text.substr(0, 40)));
    table.Clear();
    Generate(c.text);
    EXPECT_TRUE(table.errors & kCalcStructuralError);
    EXPECT_EQ(table.count, c.count);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{c.message});
  }
}

TEST_F(CalculationParserTest, ReadingNumbers) {
  // Values the references below will read: variable 1 is negative, and 60 and 110 lie above 50.
  table.values[1] = -4;
  table.values[60] = 6;
  table.values[110] = 7;
  struct Case {
    std::u16string text;
    double number;  // after ReadVariableReference
    char16_t sign;
    char16_t valueSign;
    double signedNumber;  // after ReadSignedNumber
    long end;
  };
  // ReadVariableReference leaves the magnitude in number and keeps the sign characters apart;
  // ReadSignedNumber applies them, so a reference to -4 reads 4 with valueSign '-'. Reading stops
  // at a second point or at a point with no digit after it, 'x' starts a hex number, and 111 or
  // more reads 0.
  const Case cases[] = {
      {u"12.5)", 12.5, 0, 0, 12.5, 4},
      {u"-3,", 3, u'-', u'-', -3, 2},
      {u"\u22123", 3, 0x2212, 0x2212, -3, 2},
      {u"+.5", 0.5, u'+', u'+', 0.5, 3},
      {u"1.2.3", 1.2, 0, 0, 1.2, 3},
      {u"7.x", 7, 0, 0, 7, 1},
      {u"x1F)", 31, 0, 0, 31, 3},
      {u"-xff", 255, u'-', u'-', -255, 4},
      {u"\\v1)", 4, 0, u'-', -4, 3},
      {u"-\\v1)", 4, u'-', u'-', -4, 4},
      {u"+\\v1)", 4, u'-', u'-', -4, 4},
      {u"\\v\\o1\\v)", 4, 0, u'-', -4, 7},
      {u"\\v60", 6, 0, u'+', 6, 4},
      {u"\\v110", 7, 0, u'+', 7, 5},
      {u"\\v111", 0, 0, u'+', 0, 5},
      {u"\\v99999999999999999999999999999999999999", 0, 0, u'+', 0, 40},
      {u"1234567890123456789012345678901234567890", 123456789012345678901234567890.0, 0, 0,
       123456789012345678901234567890.0, 40},
      {u"abc", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const char16_t* end = ReadVariableReference(c.text.c_str(), table, true);
    EXPECT_EQ(end - c.text.c_str(), c.end);
    EXPECT_DOUBLE_EQ(table.number, c.number);
    EXPECT_EQ(table.sign, c.sign);
    EXPECT_EQ(table.valueSign, c.valueSign);
    end = ReadSignedNumber(c.text.c_str(), table);
    EXPECT_EQ(end - c.text.c_str(), c.end);
    EXPECT_DOUBLE_EQ(table.number, c.signedNumber);
  }
  std::vector<std::string> shown = ShownMessages();
  // Four references above 50 (60, 110, 111 and the long one), each read by both functions, give 8
  // messages.
  ASSERT_EQ(shown.size(), 8u) << "each reference above 50 is reported, read twice";
  EXPECT_EQ(shown.front(), "Variable subscript over 50.");

  // Without variables a reference is not read.
  const std::u16string reference = u"\\v1";
  bool isNumber = true;
  // Without variables the reference is not consumed: the start comes back and isNumber is false.
  EXPECT_EQ(ReadVariableReference(reference.c_str(), table, false, &isNumber), reference.c_str());
  EXPECT_FALSE(isNumber);
}

TEST_F(CalculationParserTest, ParseNumberTextAndCodeGroups) {
  struct Case {
    std::u16string text;
    double value;
    bool isNumber;
    long end;
  };
  for (const Case& c : {Case{u"12.5abc", 12.5, true, 4}, Case{u"-3", -3, true, 2}, Case{u"abc", 0, false, 0},
                        Case{u"-", 0, false, 0}, Case{u"\\v1", 0, false, 0}}) {
    SCOPED_TRACE(Narrow(c.text));
    double value = 99;
    // isNumber starts at the opposite value, which proves each call writes it.
    bool isNumber = !c.isNumber;
    const char16_t* end = ParseNumberText(c.text.c_str(), value, isNumber);
    EXPECT_EQ(end - c.text.c_str(), c.end);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(isNumber, c.isNumber);
  }

  struct Group {
    std::u16string text;
    long end;
  };
  // Worked ends: \v\o12\vrest stops at 'r', offset 8; \h\o~alpha\v\h! stops at '!', offset 14;
  // groups left open run to the end of the text.
  for (const Group& g : {Group{u"\\v\\o12\\vrest", 8}, Group{u"\\h\\o~alpha\\v\\h!", 14},
                         Group{u"\\h\\o~x", 6}, Group{u"\\h\\o", 4}, Group{u"\\h", 2}}) {
    SCOPED_TRACE(Narrow(g.text));
    EXPECT_EQ(SkipCodeGroup(g.text.c_str()) - g.text.c_str(), g.end);
  }
}

TEST_F(CalculationParserTest, CalculatedVariables) {
  struct Case {
    std::u16string variables;
    std::u16string calculations;
    int index;
    double value;
    int decimals;
    long end;                   // offset of the returned position in the calculations text
    int significantDigits = 0;  // kept for the variable when no decimals are written
  };
  // \vN=expr) stores the expression's value. A :digits after the ')' sets decimals, while a ':'
  // before it ends the expression and is not read as decimals. (cond)?a:b) picks a branch. 3 Z
  // keeps 3 significant digits and 2 decimals unless decimals are written.
  const Case cases[] = {
      {u"\\v1(5,5)", u"\\v2=\\v1 2 *)", 2, 10, -1, 12},
      {u"\\v1(5,5)", u"\\v2=\\v1 2 *):2", 2, 10, 2, 14},
      {u"\\v1(5,5)", u"\\v2=\\v1 2 *:2", 2, 10, -1, 12},  // the ":" ended the expression
      {u"\\v1(5,5)", u"\\v\\o2\\v=\\v1 3 *)", 2, 15, -1, 16},
      {u"\\v1(5,5)", u"\\v2=3.14159 3 Z)", 2, 3.14, 2, 16, 3},
      {u"\\v1(5,5)", u"\\v2=3.14159 3 Z):1", 2, 3.14, 1, 18, 0},  // written decimals replace Z's
      {u"\\v1(5,5)", u"\\v2=(\\v1>2)?\\v1 10 *:\\v1 20 *)", 2, 50, -1, 30},
      {u"\\v1(1,1)", u"\\v2=(\\v1>2)?\\v1 10 *:\\v1 20 *)", 2, 20, -1, 30},
      {u"\\v1(1,1)", u"\\v2=(\\v1>2)(\\v1<2)?7:8):1", 2, 7, 1, 25},
      {u"\\v1(5,5)", u" \\v2=\\v1 1 +) \\v3=\\v2 2 *) (\\v3>1)", 3, 12, -1, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.calculations));
    table.Clear();
    parser.calculated.clear();
    Generate(c.variables);
    // The returned position is checked against each case's end.
    const char16_t* end = parser.EvaluateDefinitions(c.calculations.c_str(), table);
    EXPECT_EQ(end - c.calculations.c_str(), c.end);
    EXPECT_DOUBLE_EQ(table.values[c.index], c.value);
    EXPECT_EQ(table.decimals[c.index], c.decimals);
    EXPECT_EQ(table.variableDigits[c.index], c.significantDigits);
    EXPECT_EQ(table.errors, 0);
    ASSERT_FALSE(parser.calculated.empty());
    EXPECT_EQ(parser.calculated.back().first, c.index);
  }
  EXPECT_EQ(ShownMessages(), std::vector<std::string>{});
}

TEST_F(CalculationParserTest, CalculationFaults) {
  struct Case {
    std::u16string calculations;
    std::uint16_t errors;
    std::vector<std::string> messages;
  };
  // A division by zero sets both the arithmetic and the structural bit; indices 0 and 111 are
  // refused as overflows.
  const Case cases[] = {
      // A "?" inside the condition is an unknown operator to the evaluator.
      {u"\\v2=(1?2>1)?3:4)", kCalcStructuralError, {"Unknown operator."}},
      {u"\\v0=1)", kCalcStructuralError, {"Array overflow."}},
      {u"\\v111=1)", kCalcStructuralError, {"Array overflow."}},
      {u"\\v2=1 0 /) \\v3=5)", kCalcArithmeticError | kCalcStructuralError, {"Attempt to divide by 0."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.calculations));
    table.Clear();
    parser.calculated.clear();
    parser.EvaluateDefinitions(c.calculations.c_str(), table);
    EXPECT_EQ(table.errors, c.errors);
    EXPECT_EQ(ShownMessages(), c.messages);
    EXPECT_EQ(table.values[3], 0) << "later calculated variables are skipped";
    EXPECT_TRUE(parser.calculated.empty() || parser.calculated.back().first != 3)
        << "a skipped variable is not reported as calculated";
  }
  table.Clear();
  parser.EvaluateDefinitions(u"\\v110=4)", table);
  // 110 is the last accepted index, while 111 above was refused.
  EXPECT_EQ(table.values[110], 4) << "the last slot of the table";
}

TEST_F(CalculationParserTest, ConditionGroups) {
  struct Case {
    std::u16string text;
    int answer;
    int answerEvaluatingAll;
  };
  // Without evaluating all, the first group that holds answers 1; comparisons joined by & must all
  // hold; the second column evaluates every group and keeps the last answer. A leading space or
  // 'n' is accepted, while 'x' answers 0.
  const Case cases[] = {
      {u"(1<2)", 1, 1},
      {u"(2<1)", 0, 0},
      {u"(2<1)(1<2)", 1, 1},
      {u"(1<2)(2<1)", 1, 0},  // evaluating all, the last group decides
      {u" n(1<2)", 1, 1},
      {u"N(2>1&3>4)", 0, 0},
      {u"(2<1&3>2)", 0, 0},  // every comparison of a group must hold
      {u"(1==2)", 1, 1},     // "==" weighs 4: less than
      {u"(2==1)", 0, 0},
      {u"(1=1&1>=1&1<=1&1<>2&2>1)", 1, 1},
      {u"(1=>1&1=<1&1><2)", 1, 1},
      {u"(1<<2)", 0, 0},      // no usable operator: the answer so far
      {u"(1<2&1<<2)", 1, 1},  // ... or the comparison before it
      {u"(2<1&1<<2)", 0, 0},
      {u"(1.00000001=1)", 1, 1},  // compared in single precision
      {u"x(1<2)", 0, 0},
      {u"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    table.Clear();
    EXPECT_EQ(parser.EvaluateExpressionText(c.text.c_str(), table, false), c.answer);
    table.Clear();
    EXPECT_EQ(parser.EvaluateExpressionText(c.text.c_str(), table, true), c.answerEvaluatingAll);
  }
  table.Clear();
  table.errors = kCalcArithmeticError;
  // An error already in the table answers 0 without evaluating.
  EXPECT_EQ(parser.EvaluateExpressionText(u"(1=1)", table, false), 0) << "an earlier error answers 0 at once";

  table.Clear();
  parser.conditions.clear();
  Generate(u"\\v1(1,1)");
  // The hook receives each comparison of the group separately, split at '&'.
  parser.EvaluateExpressionText(u"(\\v1<2&3>\\v1)", table, false);
  ASSERT_EQ(parser.conditions.size(), 2u);
  EXPECT_TRUE(parser.conditions[0].first);
  EXPECT_EQ(parser.conditions[0].second, u"\\v1<2");
  EXPECT_EQ(parser.conditions[1].second, u"3>\\v1");
}

TEST_F(CalculationParserTest, CurrentInstancesAreProcessWide) {
  EXPECT_EQ(&CurrentVariableTable(), &CurrentVariableTable());
  // The formatter has a table of its own, apart from the current one.
  EXPECT_NE(&CurrentVariableTable(), &FormatterTable());
  CurrentVariantValues().count = 3;
  EXPECT_EQ(CurrentVariantValues().count, 3);
  CurrentVariantValues().Clear();
  EXPECT_EQ(CurrentVariantValues().count, 0);
  EXPECT_FALSE(SetCalcMessagesQuiet(true));
  EXPECT_TRUE(SetCalcMessagesQuiet(false));
}

TEST_F(CalculationParserTest, NullAndEmptyTexts) {
  // A null text returns a pointer to a zero character, and slot 0 is still set to 1.
  EXPECT_EQ(*parser.ParseVariableDefinitions(nullptr, table, nullptr, true), 0);
  EXPECT_EQ(table.values[0], 1.0);
  EXPECT_EQ(*parser.EvaluateDefinitions(nullptr, table), 0);
  EXPECT_EQ(parser.EvaluateExpressionText(nullptr, table, true), 0);
  // Each text stops partway through a definition; generation must consume all of it and stop at
  // the end without reading past.
  for (std::u16string text : {u"\\v", u"\\v1", u"\\v1(", u"\\v1(1", u"\\v1(1,", u"\\v1(1,2):", u"\\v1,",
                              u"\\v$", u"\\v1({", u"\\v1,\\v$2({1,"}) {
    SCOPED_TRACE(Narrow(text));
    table.Clear();
    EXPECT_EQ(Generate(text), long(text.size()));
  }
}

}  // namespace
}  // namespace npoveq::algo
