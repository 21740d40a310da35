// Tests of the export definition tables: sections split at their marker
// lines, lookups where the last matching line wins, the resource that
// stands in for a missing file, and the tables kept between calls.
#include "textservices/ExportTable.h"

#include <gtest/gtest.h>

#include <string>

#include "base/PluginDirectories.h"
#include "toolkit/testing/ToolkitFixture.h"

namespace npoveq::equation {
namespace {

using shell::UnicodeString;

std::u16string Units(const UnicodeString& text) {
  return text.Chars() ? std::u16string(text.Chars(), static_cast<size_t>(text.Length())) : std::u16string();
}

class ExportTableTest : public toolkit::ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    shell::SetPluginDirectory(root.c_str());
  }
  void TearDown() override {
    FreeExportTables();
    shell::SetPluginDirectory(nullptr);
    ToolkitFixture::TearDown();
  }
};

TEST_F(ExportTableTest, SectionsEndAtTheirMarkerLinesOnly) {
  WriteFile("text.exp",
            "alpha\tAL\r\n"
            "\r\n"  // passed over: no section ends here
            "beta\tBE\n"
            "~template section\n"
            "~fraction_templ\t~%1/~%2\n"
            "\n"
            "~fence\n"
            "~left_paren(~%1\n");
  ExportTable table(UnicodeString("text.exp"));
  EXPECT_EQ(table.Symbols().Count(), 2);
  EXPECT_EQ(table.Templates().Count(), 1);
  EXPECT_EQ(table.Fences().Count(), 1);
  EXPECT_EQ(Units(table.FindSymbolText(UnicodeString("beta"))), u"BE");
  EXPECT_EQ(Units(table.FindTemplateText(UnicodeString("~fraction_templ"))), u"~%1/~%2");
  EXPECT_EQ(Units(table.FindFenceText(UnicodeString("~left_paren"))), u"(~%1");
  // The marker lines are in no section.
  EXPECT_TRUE(table.FindTemplateText(UnicodeString("~template")).IsEmpty());
  EXPECT_TRUE(table.FindFenceText(UnicodeString("~fence")).IsEmpty());
  // Each section is looked up in itself only.
  EXPECT_TRUE(table.FindSymbolText(UnicodeString("~fraction_templ")).IsEmpty());
  EXPECT_TRUE(table.FindTemplateText(UnicodeString("alpha")).IsEmpty());
}

TEST_F(ExportTableTest, MarkersAreTakenInTheirOrder) {
  // A fence marker among the symbols is a symbol line; a template marker
  // after the first is a template line.
  WriteFile("eval.exp",
            "~fence\tF\n"
            "~template\n"
            "~template\tT\n"
            "~fence\n"
            "~template\tX\n");
  ExportTable table(UnicodeString("eval.exp"));
  EXPECT_EQ(Units(table.FindSymbolText(UnicodeString("~fence"))), u"F");
  EXPECT_EQ(Units(table.FindTemplateText(UnicodeString("~template"))), u"T");
  EXPECT_EQ(table.Fences().Count(), 1);
}

TEST_F(ExportTableTest, LookupsFindTheLastMatchingLine) {
  WriteFile("text.exp",
            "pi\tfirst\n"
            "pi\tsecond\n"
            "pin\tother\n"
            "sigma no tab\n"
            "theta\tt\th\te\tt\ta\n"
            "rho\tx rho\ty rho\n"
            "~template\n"
            "~sqrt_templ\tsqrt(~%1)\n"
            "~sqrt_templ\tSQRT(~%1)\n"
            "~root_templ root(~%1)\n"
            "~fence\n"
            "~left_bracket[~%1\n"
            "~left_bracket\t<~%1 ~left_bracket\n"
            "~right_bracket]\n");
  ExportTable table(UnicodeString("text.exp"));
  struct Row {
    const char* key;
    int section;  // 0 symbols, 1 templates, 2 fences
    std::u16string expected;
  };
  const Row rows[] = {
      {"pi", 0, u"second"},
      {"pin", 0, u"other"},
      // No TAB after the key: never matches, in symbols and templates.
      {"sigma", 0, u""},
      {"sigma no tab", 0, u""},
      {"~root_templ", 1, u""},
      // Every TAB goes, and every key + TAB.
      {"theta", 0, u"theta"},
      {"rho", 0, u"x y rho"},
      {"~sqrt_templ", 1, u"SQRT(~%1)"},
      // A fence line needs no TAB; every occurrence of the key goes.
      {"~left_bracket", 2, u"<~%1 "},
      {"~right_bracket", 2, u"]"},
      {"~left_paren", 2, u""},
      {"", 0, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const UnicodeString key(row.key);
    const UnicodeString found = row.section == 0   ? table.FindSymbolText(key)
                                : row.section == 1 ? table.FindTemplateText(key)
                                                   : table.FindFenceText(key);
    EXPECT_EQ(Units(found), row.expected);
  }
}

TEST_F(ExportTableTest, TheResourceStandsInForAMissingFile) {
  ASSERT_TRUE(
      OpenText("toolkit-resources 1\n"
               "library TestLib\n"
               "module eqdata\n"
               "  string eval_exp \"x\\tfrom the resource\\r\\n~template\\r\\n~expression\\t[~%1]\"\n"))
      << toolkit::LastResourceError();
  ExportTable fromResource(UnicodeString("eval.exp"));
  EXPECT_EQ(Units(fromResource.FindSymbolText(UnicodeString("x"))), u"from the resource");
  EXPECT_EQ(Units(fromResource.FindTemplateText(UnicodeString("~expression"))), u"[~%1]");

  // The file comes first when both are there.
  WriteFile("eval.exp", "x\tfrom the file\n");
  ExportTable fromFile(UnicodeString("eval.exp"));
  EXPECT_EQ(Units(fromFile.FindSymbolText(UnicodeString("x"))), u"from the file");
}

TEST_F(ExportTableTest, WithoutFileOrResourceEveryLookupIsEmpty) {
  ExportTable table(UnicodeString("text.exp"));
  EXPECT_EQ(table.Symbols().Count() + table.Templates().Count() + table.Fences().Count(), 0);
  EXPECT_TRUE(table.FindSymbolText(UnicodeString("alpha")).IsEmpty());
  EXPECT_TRUE(table.FindTemplateText(UnicodeString("~expression")).IsEmpty());
  EXPECT_TRUE(table.FindFenceText(UnicodeString("~left_paren")).IsEmpty());
}

TEST_F(ExportTableTest, TablesAreReadOnceAndAgainAfterFreeing) {
  WriteFile("text.exp", "a\tplain\n");
  WriteFile("eval.exp", "a\teval\n");
  ExportTable* text = GetTextExportTable();
  ExportTable* eval = GetEvalExportTable();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(eval, nullptr);
  EXPECT_NE(text, eval);
  EXPECT_EQ(Units(text->FindSymbolText(UnicodeString("a"))), u"plain");
  EXPECT_EQ(Units(eval->FindSymbolText(UnicodeString("a"))), u"eval");

  // Kept: a changed file is not read again until the tables are freed.
  WriteFile("text.exp", "a\tchanged\n");
  EXPECT_EQ(GetTextExportTable(), text);
  EXPECT_EQ(Units(GetTextExportTable()->FindSymbolText(UnicodeString("a"))), u"plain");
  FreeExportTables();
  EXPECT_EQ(Units(GetTextExportTable()->FindSymbolText(UnicodeString("a"))), u"changed");
  EXPECT_EQ(Units(GetEvalExportTable()->FindSymbolText(UnicodeString("a"))), u"eval");
  FreeExportTables();
  FreeExportTables();  // twice is harmless
}

}  // namespace
}  // namespace npoveq::equation
