// Tests of the equation exporters over formatted texts on a running
// engine: equations built in a text and written out as plain text (kind
// 1) and in the evaluator's syntax (kind 7) under small definition sets of
// the tests' own: expressions, fractions and their placeholders, grids,
// fences, picture fields, nesting, the evaluator's markers and the
// attached text.
#include "textservices/EquationExporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/PluginDirectories.h"
#include "equation/EquationExport.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "model/tests/support/ExamDocument.h"
#include "model/tests/support/ModelRecords.h"
#include "model/tests/support/TextEngine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimSubrefs.h"
#include "textservices/ExportTable.h"
#include "textservices/tests/support/EquationBuilding.h"

namespace npoveq::equation {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;
using model::MFormattedText;
using model::MMemoryHolder;
using model::MTextLock;
using model::testing::NewText;
using model::testing::TextEngineScope;
using model::testing::TypedEnvironment;
using shell::UnicodeString;
using TextRef = CArxCountedRef<MFormattedText>;
using testing::InsertAt;
using testing::Leave;
using testing::Record;
using testing::TypeIn;
using testing::UnitsOf;

// Expected right after the main text in the evaluator export, ahead of any attached text.
constexpr char16_t kE = 0x00C8;

// A null Chars() gives an empty string, so an empty UnicodeString compares equal to u"".
std::u16string Units(const UnicodeString& text) {
  return text.Chars() ? std::u16string(text.Chars(), static_cast<size_t>(text.Length())) : std::u16string();
}

// Inserts the text at the current selection. The tests use it to append after moving the selection
// to the end.
void Type(lm_ref doc, const std::u16string& text) {
  lmInsert(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
}

/// Inserts the template at the insertion point; nothing is left entered.
memory_ref Insert(lm_ref doc, int16_t code) {
  // Leaving first puts the template into the main text rather than into a subref entered earlier.
  // Leaving after lets the next step start from the main level.
  Leave(doc);
  eq_object_rec out{};
  eqInsertTemplate(doc, code, &out, 0, 0, 0);
  Leave(doc);
  return out.subref.subref;
}

memory_ref InsertGrid(lm_ref doc, int16_t code, int16_t rows, int16_t columns, bool rowFlag = false) {
  Leave(doc);
  eq_object_rec out{};
  eqInsertMatrixTemplate(doc, code, rows, columns, rowFlag ? 1 : 0, 0, &out);
  Leave(doc);
  // The grid is the last subref of the main text.
  const memory_ref list = eqGetChildSubrefs(doc, 0);
  memory_ref grid = 0;
  if (list) {
    if (GetMemorySize(list) > 0) GetMemoryRecord(list, GetMemorySize(list) - 1, &grid);
    DisposeMemory(list);
  }
  return grid;
}

/// Types into child n (from 1) of the subref.
void TypeInto(lm_ref doc, memory_ref subref, int32_t n, const std::u16string& text) {
  // A failing ASSERT returns only from this helper, so the calling test goes on and reports the
  // failure.
  const memory_ref child = eqGetChildSubref(doc, subref, n);
  ASSERT_NE(child, 0u) << "child " << n;
  TypeIn(doc, child, text);
}

// Overwrites the template code in the subref's record directly, without going through the engine.
void SetCode(memory_ref subref, int16_t code) {
  richtext::MemoryLock lock(subref);
  lock.As<subref_rec>()->template_code = code;
}

class EquationExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh directory, so one test's definition files never reach another test.
    char pattern[] = "/tmp/eq-export-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory = pattern;
    shell::SetPluginDirectory(directory.c_str());
    InstallEquationExporters();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order. Freeing the tables makes the next test read its own files.
    RemoveEquationExporters();
    FreeExportTables();
    shell::SetPluginDirectory(nullptr);
    fs::remove_all(directory);
  }

  /// Writes both definition files and lets the tables read them again.
  void Definitions(const std::string& text, const std::string& eval = "") {
    std::ofstream(directory + "/text.exp", std::ios::binary) << text;
    // eval.exp gets the same definitions unless a separate set is given.
    std::ofstream(directory + "/eval.exp", std::ios::binary) << (eval.empty() ? text : eval);
    // The tables are cached, so freeing them makes the next export read the files just written.
    FreeExportTables();
  }

  static std::u16string Plain(const TextRef& text) {
    UnicodeString out;
    text->GetPlainText(out);
    return Units(out);
  }
  static std::u16string Eval(const TextRef& text) {
    return UnitsOf(text->Export(model::kEvaluatorKind, model::kKeepFieldsMode));
  }

  // Members are built in declaration order and destroyed in reverse, so the engine outlives the
  // environment.
  TextEngineScope engine;
  TypedEnvironment environment;
  std::string directory;
};

// A fraction exports as its first part, "/", then its second part; %1 and %2 are filled by those
// parts.
const char kBasics[] =
    "~template\n"
    "~expression\t~%1\n"
    "~general_templ\t~%1\n"
    "~fraction_templ\t~%1/~%2\n";

// x=a/b: a fraction in a text, its parts typed in.
TextRef FractionText(const std::u16string& numerator = u"a", const std::u16string& denominator = u"b") {
  TextRef text = NewText(u"x=");
  MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  // Position 2 is just after "x=", so the fraction goes at the end. Template -2 is the fraction,
  // as the expectations below show.
  lmSetSelection(doc, 2, 2, 0, 0);
  const memory_ref fraction = Insert(doc, -2);
  TypeInto(doc, fraction, 1, numerator);
  TypeInto(doc, fraction, 2, denominator);
  return text;
}

TEST_F(EquationExportTest, AFractionIsWrittenOutThroughItsDefinitions) {
  Definitions(kBasics);
  TextRef text = FractionText();
  EXPECT_EQ(Plain(text), u"x=a/b");
  // The stored bytes begin with the mark, which the text drops.
  const std::u16string bytes = UnitsOf(text->Export(model::kPlainTextKind, model::kKeepFieldsMode));
  EXPECT_EQ(bytes, u"\xFFFEx=a/b");

  TextRef same = FractionText();
  TextRef other = FractionText(u"a", u"c");
  // Two texts built the same way compare equal, a different denominator does not, and a null ref
  // never does.
  EXPECT_TRUE(text->SameText(same));
  EXPECT_FALSE(text->SameText(other));
  EXPECT_FALSE(text->SameText(TextRef()));
}

TEST_F(EquationExportTest, WithoutDefinitionsEveryEquationIsEmpty) {
  // The fresh directory has no definition files, so the fraction exports as nothing and only "x="
  // remains.
  TextRef text = FractionText();
  EXPECT_EQ(Plain(text), u"x=");
  Definitions("~template\n~expression\t[~%1]\n");
  // The expression is defined but the fraction inside it is not, so only the brackets come out.
  EXPECT_EQ(Plain(text), u"x=[]") << "an undefined template is the empty text";
}

TEST_F(EquationExportTest, NoExporterInstalledAnswersNoSuchFilter) {
  Definitions(kBasics);
  TextRef text = FractionText();
  RemoveEquationExporters();
  for (int32_t kind : {1, 7}) {
    SCOPED_TRACE(kind);
    MTextLock lock(text);
    const memory_ref block = lmAllocateNewRef(TextEngineScope::Memory(), 1, 0, 0, 0);
    // With no exporter installed, each kind fails with the code the test expects and writes no
    // bytes.
    EXPECT_EQ(lmExportFileFromC(lock.GetDocument(), kind, 0, 0, nullptr, 0, block), 776);
    EXPECT_EQ(GetByteSize(block), 0);
    DisposeMemory(block);
  }
  // Plain text is empty while no exporter is installed. Installing again brings the fraction back.
  EXPECT_EQ(Plain(text), u"");
  InstallEquationExporters();
  EXPECT_EQ(Plain(text), u"x=a/b");
}

TEST_F(EquationExportTest, LeftoverPlaceholdersCountOnAmongTheParentsParts) {
  // b is structured with one child, and its own definition is placeholder
  // 4: placeholder 3 at b's level, placeholder 1 in the fraction.
  Definitions(std::string(kBasics) + "~superscript\t~%4\n");
  TextRef text = FractionText(u"a", u"");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    const memory_ref fraction = eqGetChildSubref(doc, 0, 1);
    const memory_ref b = eqGetChildSubref(doc, fraction, 2);
    InsertAt(doc, b, -1);
    // The new code makes b export through the superscript line added above.
    SetCode(b, -11);
  }
  EXPECT_EQ(Plain(text), u"x=a/~%1");
  // The same as the parent's own definition goes through both levels.
  Definitions(
      "~template\n~expression\t~%1\n~general_templ\t~%1\n~fraction_templ\t~%1/~%2 ~%3\n"
      "~superscript\t~%4\n");
  EXPECT_EQ(Plain(text), u"x=a/~%1 ~%1") << "the fraction's own leftover is lowered by its two parts";
  // One of two digits has its number lowered at each level.
  Definitions(std::string(kBasics) + "~superscript\t~%13\n");
  EXPECT_EQ(Plain(text), u"x=a/~%10");
}

TEST_F(EquationExportTest, APlaceholderFilledOnlyOnceIsLoweredWithTheRest) {
  Definitions("~template\n~expression\t~%1\n~general_templ\t~%1\n~fraction_templ\t~%1+~%1/~%2\n");
  TextRef text = FractionText();
  // The first occurrence is the part; the second one is a leftover.
  EXPECT_EQ(Plain(text), u"x=a+~%//b");
}

TEST_F(EquationExportTest, PartsThatKeepBringingPlaceholdersStop) {
  Definitions(kBasics);
  // The part's own text is a placeholder: filling it brings it back.
  TextRef text = FractionText(u"~%1", u"b");
  {
    MTextLock lock(text);
    // A position beyond the end puts the caret at the end, so " end" follows the fraction.
    lmSetSelection(lock.GetDocument(), 0x0FFFFFFF, 0x0FFFFFFF, 0, 0);
    Type(lock.GetDocument(), u" end");
  }
  EXPECT_EQ(Plain(text), u"x=~%//b end") << "the filling stopped, and the export went on";
}

TEST_F(EquationExportTest, GridsSpellOutTheirRowsAndCells) {
  Definitions(
      "~template\n~expression\t~%1\n~row\t(~cell)\n~cell\t~%1,\n~matrix\t[~row]\n~generic_table\t{~row}\n"
      "~determinant\t|~%1|\n");
  struct Row {
    const char* name;
    int16_t code;
    int16_t rows;
    int16_t columns;
    bool rowFlag;
    std::u16string expected;
  };
  // Cells are typed in child order: child n of the grid is cell n, counted row by row from 1.
  const Row rows[] = {
      {"two by two, row by row", -102, 2, 2, false, u"[(c1,c2,)(c3,c4,)]"},
      {"a row flag gives no rows", -102, 2, 2, true, u"[]"},
      {"four by three numbers beyond nine", -107, 4, 3, false,
       u"{(c1,c2,c3,)(c4,c5,c6,)(c7,c8,c9,)(c10,c11,c12,)}"},
      // A grid definition without rows keeps its placeholders: the cells.
      {"no rows in the definition", -101, 1, 2, false, u"|c1|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextRef text = NewText();
    {
      MTextLock lock(text);
      const lm_ref doc = lock.GetDocument();
      const memory_ref grid = InsertGrid(doc, row.code, row.rows, row.columns, row.rowFlag);
      ASSERT_NE(grid, 0u);
      const int32_t cells = row.rows * row.columns;
      for (int32_t n = 1; n <= cells; ++n) {
        const std::string label = "c" + std::to_string(n);
        // Labels such as c10 check that cells past the ninth keep both digits.
        TypeInto(doc, grid, n, std::u16string(label.begin(), label.end()));
      }
    }
    const std::u16string expected = row.expected;
    EXPECT_EQ(Plain(text), expected);
  }
}

TEST_F(EquationExportTest, FencesWrapTheTemplatesText) {
  Definitions(std::string(kBasics) +
              "~fence\n"
              "~left_paren(~%1\n"
              "~right_paren~%1)\n"
              "~left_bracket\t<~%1\n"
              "~right_none~%1\n");
  TextRef text = FractionText();
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    // Describes the fraction, the main text's first child, so the fence can be applied to it.
    eq_object_rec record{};
    record.subref.kind = EQ_TEMPLATE_KIND;
    record.subref.subref = eqGetChildSubref(doc, 0, 1);
    record.subref.template_code = -2;
    // The expectation below shows this value giving parentheses on both sides.
    eqApplyFence(doc, &record, 0x0101, 0);
  }
  EXPECT_EQ(Plain(text), u"x=(a/b)");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    eq_object_rec record{};
    record.subref.kind = EQ_TEMPLATE_KIND;
    record.subref.subref = eqGetChildSubref(doc, 0, 1);
    record.subref.template_code = -2;
    // Replaces the earlier fence. Afterwards only the left_bracket line applies, and no right side
    // is written.
    eqApplyFence(doc, &record, 0x0004, 0);
  }
  EXPECT_EQ(Plain(text), u"x=<a/b");
}

TEST_F(EquationExportTest, APictureFieldWritesItsDisplayName) {
  Definitions(
      "~template\n~expression\t~%1\n~graphic\t{~%1}\n"
      "~fence\n~left_paren(~%1\n~right_paren~%1)\n");
  TextRef text = NewText(u"p ");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    lmSetSelection(doc, 2, 2, 0, 0);
    // Template -61 is the picture field, and its subref text is the resource name it looks up.
    const memory_ref field = Insert(doc, -61);
    ASSERT_NE(field, 0u);
    const std::u16string name = u"GR:none";
    lmSetSubRefText(doc, field, 0, reinterpret_cast<const uint16_t*>(name.data()),
                    static_cast<int16_t>(name.size()), 0, 0);
  }
  // A text in no test has no pictures: the field names the null resource.
  EXPECT_EQ(Plain(text), u"p {Null Resource}");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    richtext::MemoryLock subref(eqGetChildSubref(doc, 0, 1));
    // Sets the fence straight on the record, without eqApplyFence; the export still wraps the
    // field.
    subref.As<subref_rec>()->fence_code = 0x0101;
  }
  EXPECT_EQ(Plain(text), u"p ({Null Resource})");
}

// Symbols of older equation documents stand as embeds over two units
// each; the style carries the embed with its symbol id.
void MakeSymbols(lm_ref doc, int32_t begin, int32_t end, int32_t symbolId, char16_t character) {
  // The embed record carries the character and the symbol id. It is attached to the range through
  // the style, and the mask selects only embed_ref.
  const memory_ref embed = lmAllocateNewRef(TextEngineScope::Memory(), sizeof(lm_embed_rec), 1, 0, 1);
  {
    richtext::MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    record->type = LM_EMBED_TEXT;
    record->kind_area[0] = character;
    record->extra_value = symbolId;
  }
  style_info values{};
  style_info mask;
  lmInitStyleMask(&mask, 0);
  values.embed_ref = embed;
  mask.embed_ref = ~memory_ref{0};
  const select_pair range{begin, end};
  lmSetStyleInfo(doc, &range, &values, &mask, 0);
}

TEST_F(EquationExportTest, SymbolsAreWrittenOncePerTwoUnits) {
  Definitions("~pi_l\tpi\n~alpha_l\tal\tpha\n~template\n");
  struct Row {
    const char* name;
    std::u16string characters;
    int32_t begin, end;
    int32_t id;
    char16_t character;
    std::u16string plain;
  };
  // Ids 16 and 1 come out through the pi_l and alpha_l lines. The tab inside alpha_l's value does
  // not appear in the output.
  const Row rows[] = {
      {"one symbol", u"a[]b", 1, 3, 16, u'p', u"apib"},
      {"two symbols in one run", u"a[][]b", 1, 5, 1, u'a', u"aalphaalphab"},
      {"an odd unit over", u"a[][b", 1, 4, 16, u'p', u"apib"},
      // A symbol with no name stands as a replacement character, and the
      // text after it still comes out.
      {"no name", u"a[]b", 1, 3, 0, u'Z', u"a\uFFFDb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextRef text = NewText(row.characters);
    {
      MTextLock lock(text);
      MakeSymbols(lock.GetDocument(), row.begin, row.end, row.id, row.character);
    }
    EXPECT_EQ(Plain(text), row.plain);
  }
}

TEST_F(EquationExportTest, EvaluatorSymbolsCarryTheirMarkers) {
  Definitions("~pi_l\tpi\n~template\n");
  TextRef text = NewText(u"2[]r");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    MakeSymbols(doc, 1, 3, 16, u'p');
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    // Entry 28 is set only on the symbol, so the text after it carries no marker.
    values.styles[28] = 1;
    mask.styles[28] = -1;
    const select_pair symbol{1, 3};
    lmSetStyleInfo(doc, &symbol, &values, &mask, 0);
  }
  // The 12 of the symbol's style, its baseline marker removed; the text
  // after it has no style marker.
  EXPECT_EQ(Eval(text),
            u"\xFFFE"
            u"2\x0C"
            u"pir");
  // Without entry 28 and with id 0, no marker appears, and the replacement character stands for
  // the symbol.
  TextRef unnamed = NewText(u"2[]r");
  {
    MTextLock lock(unnamed);
    MakeSymbols(lock.GetDocument(), 1, 3, 0, u'Z');
  }
  EXPECT_EQ(Eval(unnamed),
            u"\xFFFE"
            u"2\uFFFDr")
      << "the evaluator export goes on";
}

TEST_F(EquationExportTest, TheEvaluatorTextCarriesItsMarkersAndTheAttachedText) {
  Definitions(kBasics);
  TextRef text = NewText(u"x2");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    // Superscript on the "2" alone shows in the evaluator syntax as "^(2)" and leaves no trace in
    // plain text.
    values.styles[LM_STYLE_SUPERSCRIPT] = 1;
    mask.styles[LM_STYLE_SUPERSCRIPT] = -1;
    const select_pair two{1, 2};
    lmSetStyleInfo(doc, &two, &values, &mask, 0);
  }
  EXPECT_EQ(Eval(text), std::u16string(u"\xFFFEx^(2)") + kE);
  EXPECT_EQ(Plain(text), u"x2") << "plain text has no markers";

  {
    MTextLock lock(text);
    const char attached[] = "ans";
    // sizeof counts the terminator, so the block holds four bytes, yet only "ans" appears after
    // the \x0F.
    const memory_ref block = lmAllocateNewRef(TextEngineScope::Memory(), 1, sizeof attached, 0, 1);
    {
      richtext::MemoryLock bytes(block);
      std::copy_n(attached, sizeof attached, bytes.As<char>());
    }
    eqSetDocAttachedRef(lock.GetDocument(), block);
    DisposeMemory(block);
  }
  EXPECT_EQ(Eval(text), std::u16string(u"\xFFFEx^(2)") + kE +
                            u"\x0F"
                            u"ans");
}

TEST_F(EquationExportTest, StyleMarkersFollowEntry28AndAreRestatedAfterNestedTexts) {
  Definitions(kBasics);
  TextRef text = FractionText();
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    values.styles[28] = 2;
    mask.styles[28] = -1;
    // Entry 28 is set over the whole main text, parts included, before the numerator gets a value
    // of its own.
    const select_pair all{0, lmTextSize(doc)};
    lmSetStyleInfo(doc, &all, &values, &mask, 0);
  }
  // One chunk, marker 14: the parts' texts are exported on their own (their
  // style has no marker) and the 14 restated after each collapses away.
  EXPECT_EQ(Eval(text),
            u"\xFFFE\x0E"
            u"x=a/b");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    const memory_ref fraction = eqGetChildSubref(doc, 0, 1);
    const memory_ref numerator = eqGetChildSubref(doc, fraction, 1);
    Leave(doc);
    {
      Record record(doc);
      subref_rec first;
      GetMemoryRecord(numerator, 0, &first);
      const select_pair all{0, first.text_size};
      // Enters the numerator with its whole text as the focus, so the style call below acts inside
      // it.
      DisposeNonNilMemory(lmSetNestedFocus(record.get(), numerator, &all, 0));
    }
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    values.styles[28] = 4;
    mask.styles[28] = -1;
    // Inside the entered numerator, 0..1 is just "a". Its own marker precedes it, and 14 is
    // restated after it.
    const select_pair all{0, 1};
    lmSetStyleInfo(doc, &all, &values, &mask, 0);
    Leave(doc);
  }
  EXPECT_EQ(Eval(text),
            u"\xFFFE\x0E"
            u"x=\x05"
            u"a\x0E/b");
}

// A text of a test: its pictures are the test's resources.
class EquationExportDocumentTest : public model::testing::ExamDocumentTest {
 protected:
  // The document fixture is set up first. Only text.exp is written, and here a picture exports in
  // angle brackets.
  void SetUp() override {
    ExamDocumentTest::SetUp();
    char pattern[] = "/tmp/eq-export-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory = pattern;
    shell::SetPluginDirectory(directory.c_str());
    std::ofstream(directory + "/text.exp", std::ios::binary)
        << "~template\n~expression\t~%1\n~graphic\t<~%1>\n";
    InstallEquationExporters();
  }
  void TearDown() override {
    RemoveEquationExporters();
    FreeExportTables();
    shell::SetPluginDirectory(nullptr);
    fs::remove_all(directory);
    ExamDocumentTest::TearDown();
  }

  TextEngineScope engine;
  std::string directory;
};

TEST_F(EquationExportDocumentTest, APictureFieldNamesTheTestsPicture) {
  CArxCountedRef<model::MResourceManager> manager = Document().GetResourceManager();
  ASSERT_TRUE(manager.IsSet());
  CArxCountedRef<model::MGraphicResource> picture = manager->NewGraphic(UnicodeString("Graphic"));
  ASSERT_TRUE(picture.IsSet());
  // The file name contains ":", which the expectation below shows as "_".
  picture->SetFileName(UnicodeString("sun:set.png"));
  const std::u16string name = Units(picture->GetName());
  ASSERT_FALSE(name.empty());

  TextRef text = Document().NewFormattedText();
  text->SetText(UnicodeString("see "));
  // Appends two picture fields at the end: one naming the test's picture and one naming nothing
  // the test holds.
  for (const std::u16string& field : {name, std::u16string(u"GR:missing")}) {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    lmSetSelection(doc, 0x0FFFFFFF, 0x0FFFFFFF, 0, 0);
    const memory_ref subref = Insert(doc, -61);
    ASSERT_NE(subref, 0u);
    lmSetSubRefText(doc, subref, 0, reinterpret_cast<const uint16_t*>(field.data()),
                    static_cast<int16_t>(field.size()), 0, 0);
  }
  UnicodeString plain;
  text->GetPlainText(plain);
  // Each ":" of the display name shows as "_"; a name the test lacks is
  // the null resource.
  EXPECT_EQ(Units(plain), u"see <sun_set.png><Null Resource>");
  // Releases the text first, then the picture and the manager, all before the fixture's TearDown.
  text.Release();
  picture.Release();
  manager.Release();
}

}  // namespace
}  // namespace npoveq::equation
