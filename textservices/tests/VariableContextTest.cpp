// Tests of the variable context and the process-wide current context:
// which variable sets become current, how plot texts get their values
// substituted, and that nothing is substituted without a context.
#include "textservices/VariableContext.h"

#include <gtest/gtest.h>

#include <string>

#include "algo/VariableTable.h"
#include "model/MCalcVariant.h"
#include "support/ModelRecords.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MCalcVariant;
using shell::UnicodeString;

std::u16string Text(const UnicodeString& text) { return std::u16string(text.Chars(), text.Length()); }

// A provider that answers fields but is no variable set.
class PlainProvider : public model::FieldProvider {
 public:
  void AddReference() override { ++count; }
  void Release() override { --count; }
  UnicodeString* GetField(const UnicodeString& name) override { return new UnicodeString(name); }
  int count = 1;
};

class VariableContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MCalcVariant::ForgetCurrent();
    algo::CurrentVariableTable().Clear();
  }
  void TearDown() override { SetCurrentVariableContext(static_cast<MCalcVariant*>(nullptr)); }

  // A variant outside any database with one fixed variable.
  static CArxCountedRef<MCalcVariant> Variant(const char16_t* variables) {
    auto* made = new MCalcVariant();
    CArxCountedRef<MCalcVariant> held(made);
    made->RemoveReference();
    held->SetDefinitions(UnicodeString(variables), UnicodeString(u""));
    return held;
  }

  model::testing::TypedEnvironment environment;
};

TEST_F(VariableContextTest, AContextHoldsItsEvaluatorCounted) {
  PlainProvider provider;
  {
    VariableContext empty;
    EXPECT_FALSE(empty.HasEvaluator());
    EXPECT_EQ(empty.GetEvaluator(), nullptr);
    VariableContext held(&provider);
    EXPECT_EQ(provider.count, 2);
    VariableContext copy = held;
    EXPECT_EQ(provider.count, 3);
    EXPECT_TRUE(copy.HasEvaluator());
    EXPECT_EQ(copy.GetEvaluator(), &provider);
  }
  EXPECT_EQ(provider.count, 1) << "every hold let go";
}

TEST_F(VariableContextTest, AnEmptyContextSubstitutesNothing) {
  UnicodeString text(u"\\v1+x");
  EXPECT_FALSE(SubstituteCurrentVariables(text));
  EXPECT_EQ(Text(text), u"\\v1+x");
}

TEST_F(VariableContextTest, TheCurrentVariantSubstitutesItsValues) {
  CArxCountedRef<MCalcVariant> variant = Variant(u"\\v1(6,6)");
  SetCurrentVariableContext(VariableContext(variant.Get()));
  ASSERT_EQ(CurrentVariableContext(), variant.Get());
  UnicodeString text(u"\\v1*x");
  EXPECT_TRUE(SubstituteCurrentVariables(text));
  EXPECT_EQ(Text(text), u"6*x");

  UnicodeString empty;
  EXPECT_FALSE(SubstituteCurrentVariables(empty));
  EXPECT_EQ(Text(empty), u"");

  // Emptying it again stops the substitution.
  SetCurrentVariableContext(VariableContext());
  EXPECT_EQ(CurrentVariableContext(), nullptr);
  UnicodeString after(u"\\v1");
  EXPECT_FALSE(SubstituteCurrentVariables(after));
  EXPECT_EQ(Text(after), u"\\v1");
}

TEST_F(VariableContextTest, OnlyAVariantWithValuesBecomesCurrent) {
  CArxCountedRef<MCalcVariant> good = Variant(u"\\v1(2,2)");
  SetCurrentVariableContext(good.Get());
  ASSERT_EQ(CurrentVariableContext(), good.Get());

  // No variables: its current variant number is 0, and the context empties.
  CArxCountedRef<MCalcVariant> none = Variant(u"");
  ASSERT_EQ(none->GetCurrentVariant(), 0);
  SetCurrentVariableContext(none.Get());
  EXPECT_EQ(CurrentVariableContext(), nullptr);

  SetCurrentVariableContext(good.Get());
  ASSERT_EQ(CurrentVariableContext(), good.Get());
  // A provider that is not a variable set empties it too.
  PlainProvider provider;
  SetCurrentVariableContext(VariableContext(&provider));
  EXPECT_EQ(CurrentVariableContext(), nullptr);
  EXPECT_EQ(provider.count, 1);
}

TEST_F(VariableContextTest, TheCurrentContextKeepsItsVariantAlive) {
  auto* made = new MCalcVariant();
  made->SetDefinitions(UnicodeString(u"\\v1(3,3)"), UnicodeString(u""));
  SetCurrentVariableContext(made);
  // The creation reference goes; the context's hold keeps the variant.
  made->RemoveReference();
  ASSERT_EQ(CurrentVariableContext(), made);
  UnicodeString text(u"\\v1");
  EXPECT_TRUE(SubstituteCurrentVariables(text));
  EXPECT_EQ(Text(text), u"3");
  // Letting go deletes it (the sanitizer sees a leak otherwise).
  SetCurrentVariableContext(static_cast<MCalcVariant*>(nullptr));
  EXPECT_EQ(CurrentVariableContext(), nullptr);
}

}  // namespace
}  // namespace npoveq::equation
