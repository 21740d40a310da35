// The shipped definition files under the exporters: equations built in a
// text come out of kind 1 as fixed plain text, and out of kind 7 as
// evaluator input that the conversion of displayed math takes and the
// parser evaluates to the expected value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "base/PluginDirectories.h"
#include "equation/EquationExport.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "model/tests/support/ModelRecords.h"
#include "model/tests/support/TextEngine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimSubrefs.h"
#include "textservices/EquationExporter.h"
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
using testing::EnterAtEnd;
using testing::InsertAt;
using testing::Leave;
using testing::Record;
using testing::TypeIn;
using testing::UnitsOf;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 128) {
      out += static_cast<char>(c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(c));
    out += escape;
  }
  return out;
}

void TypeAtEnd(lm_ref doc, const std::u16string& text) {
  Leave(doc);
  // Both ends of the selection are set to the same large offset, so the insertion is a caret at
  // the end of the main text and replaces nothing. Leave runs first so the caret is not inside an
  // entered template.
  lmSetSelection(doc, 0x0FFFFFFF, 0x0FFFFFFF, 0, 0);
  lmInsert(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
}

/// Part n (from 1) of the template, in text order.
memory_ref Child(lm_ref doc, memory_ref subref, int32_t n) {
  // Parts are numbered from 1, so record n-1 is read. If there is no list or n is out of range,
  // child stays 0; the EXPECT then fails and 0 is returned. The list is disposed in either case.
  const memory_ref list = eqGetChildSubrefs(doc, subref);
  memory_ref child = 0;
  if (list && n >= 1 && n <= GetMemorySize(list)) GetMemoryRecord(list, n - 1, &child);
  if (list) DisposeMemory(list);
  EXPECT_NE(child, 0u) << "part " << n;
  return child;
}

/// A fenced container at the end of the subref's text, its inside typed.
void FencedAt(lm_ref doc, memory_ref subref, uint16_t fence, const std::u16string& inside) {
  // Inserts template -70 at the end of the subref, describes it in an eq_object_rec as a template
  // of that code, and applies the fence to it before typing the inside.
  const memory_ref container = InsertAt(doc, subref, -70);
  eq_object_rec record{};
  record.subref.kind = EQ_TEMPLATE_KIND;
  record.subref.subref = container;
  record.subref.template_code = -70;
  eqApplyFence(doc, &record, fence, 0);
  TypeIn(doc, container, inside);
}

class ShippedDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the Xs in place, which is why the pattern is a writable array. The two
    // definition files are copied into the new directory, and it becomes the plugin directory
    // before the exporters are installed.
    char pattern[] = "/tmp/eq-shipped-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory = pattern;
    for (const char* name : {"text.exp", "eval.exp"}) {
      fs::copy_file(fs::path(NPOVEQ_EQUATION_DATA_DIR) / name, fs::path(directory) / name);
    }
    shell::SetPluginDirectory(directory.c_str());
    InstallEquationExporters();
    // FreeExportTables runs here after installation and again in TearDown, so each test starts and
    // ends without export tables held from another test.
    FreeExportTables();
  }
  void TearDown() override {
    // Teardown undoes the setup in reverse order. The directory is removed only after it is no
    // longer the plugin directory.
    RemoveEquationExporters();
    FreeExportTables();
    shell::SetPluginDirectory(nullptr);
    fs::remove_all(directory);
  }

  static std::u16string Plain(const TextRef& text) {
    UnicodeString out;
    text->GetPlainText(out);
    // A UnicodeString with no characters gives an empty string instead of building from a null
    // pointer.
    return out.Chars() ? std::u16string(out.Chars(), static_cast<size_t>(out.Length())) : std::u16string();
  }
  /// The evaluator text without its leading mark.
  static std::u16string Eval(const TextRef& text) {
    std::u16string units = UnitsOf(text->Export(model::kEvaluatorKind, model::kKeepFieldsMode));
    // A leading 0xFFFE unit is removed only when present; an empty export stays empty.
    if (!units.empty() && units[0] == 0xFFFE) units.erase(0, 1);
    return units;
  }

  /// Kind 1 gives the plain text; kind 7, converted and parsed, evaluates
  /// to the value at x.
  static void ExpectExports(const TextRef& text, const std::u16string& plain, const std::u16string& letters,
                            double x, double value) {
    // Both sides are narrowed, so a mismatch prints escapes instead of raw UTF-16.
    EXPECT_EQ(Narrow(Plain(text)), Narrow(plain));
    const std::u16string display = Eval(text);
    std::u16string code;
    // letters names the variables the conversion accepts, such as "x" for the x^2 cases. Both
    // failure messages include the display text.
    ASSERT_TRUE(algo::ConvertDisplayToEval(display, code, letters)) << Narrow(display);
    std::unique_ptr<algo::EvalNode> root = algo::ParseExpression(code.c_str());
    ASSERT_TRUE(root) << Narrow(display) << " gave " << Narrow(code);
    // x is set and any earlier evaluation error is cleared before evaluating; x is reset to 0
    // afterwards. For example, x^2 at x = 3 gives 9.
    algo::SetEvalXY(x);
    algo::ClearEvalError();
    EXPECT_NEAR(root->Evaluate(), value, 1e-9) << Narrow(display);
    algo::SetEvalXY(0);
  }

  TextEngineScope engine;
  TypedEnvironment environment;
  std::string directory;
};

struct Built {
  const char* what;
  void (*build)(lm_ref doc);
  std::u16string plain;
  std::u16string letters;
  double x;
  double value;
};

TEST_F(ShippedDefinitionsTest, EquationsExportToFixedTextAndEvaluate) {
  const double pi = std::acos(-1.0);
  const Built cases[] = {
      {"root 16 + 1/4",
       [](lm_ref doc) {
         TypeIn(doc, InsertAt(doc, 0, -4), u"16");
         TypeAtEnd(doc, u" + ");
         // The fraction is inserted after " + " is typed, so it lands after it in the main text.
         // Part 1 gets 1 and part 2 gets 4, and the whole evaluates to 4 + 0.25 = 4.25.
         const memory_ref fraction = InsertAt(doc, 0, -2);
         TypeIn(doc, Child(doc, fraction, 1), u"1");
         TypeIn(doc, Child(doc, fraction, 2), u"4");
       },
       u"sqrt(16) + 1/4", u"", 0, 4.25},
      {"(2 + 3) squared",
       [](lm_ref doc) {
         const memory_ref power = InsertAt(doc, 0, -11);
         // Fence 0x0101 around part 1 shows as parentheses in the plain text, so (2 + 3)^2
         // evaluates to 25.
         FencedAt(doc, Child(doc, power, 1), 0x0101, u"2 + 3");
         TypeIn(doc, Child(doc, power, 2), u"2");
       },
       u"(2 + 3)^2", u"", 0, 25},
      {"mixed 3 1/2",
       [](lm_ref doc) {
         // The insertion answers the fraction inside; the template is the
         // main text's part.
         InsertAt(doc, 0, -3);
         // Template 1 of the main text holds 3 in part 1 and a fraction in part 2, giving 3 + 1/2
         // = 3.5.
         const memory_ref mixed = Child(doc, 0, 1);
         TypeIn(doc, Child(doc, mixed, 1), u"3");
         const memory_ref fraction = Child(doc, mixed, 2);
         TypeIn(doc, Child(doc, fraction, 1), u"1");
         TypeIn(doc, Child(doc, fraction, 2), u"2");
       },
       u"3 1/2", u"", 0, 3.5},
      {"cube root of 8",
       [](lm_ref doc) {
         const memory_ref root = InsertAt(doc, 0, -5);
         // Part 1 holds the index 3 and part 2 the radicand 8, so root(3, 8) evaluates to 2.
         TypeIn(doc, Child(doc, root, 1), u"3");
         TypeIn(doc, Child(doc, root, 2), u"8");
       },
       u"root(3, 8)", u"", 0, 2},
      {"|-3|", [](lm_ref doc) { FencedAt(doc, 0, 0x0202, u"\u22123"); }, u"|\u22123|", u"", 0, 3},
      {"2 pi", [](lm_ref doc) { TypeAtEnd(doc, u"2\u03C0"); }, u"2\u03C0", u"", 0, 2 * pi},
      {"x squared at 3",
       [](lm_ref doc) {
         const memory_ref power = InsertAt(doc, 0, -11);
         TypeIn(doc, Child(doc, power, 1), u"x");
         TypeIn(doc, Child(doc, power, 2), u"2");
       },
       u"x^2", u"x", 3, 9},
      {"x squared, times 2",
       [](lm_ref doc) {
         const memory_ref power = InsertAt(doc, 0, -11);
         TypeIn(doc, Child(doc, power, 1), u"x");
         TypeIn(doc, Child(doc, power, 2), u"2");
         TypeAtEnd(doc, u"*2");
       },
       u"x^2*2", u"x", 3, 18},
      {"log base 2 of 8",
       [](lm_ref doc) {
         // The template's parts hold "log" and the base 2, and "(8)" is typed after it in the main
         // text, giving log_2(8) = 3.
         const memory_ref log = InsertAt(doc, 0, -12);
         TypeIn(doc, Child(doc, log, 1), u"log");
         TypeIn(doc, Child(doc, log, 2), u"2");
         TypeAtEnd(doc, u"(8)");
       },
       u"log_2(8)", u"", 0, 3},
  };
  for (const Built& c : cases) {
    SCOPED_TRACE(c.what);
    TextRef text = NewText();
    {
      MTextLock lock(text);
      // The lock covers only the build, so it is released before the exports read the text.
      c.build(lock.GetDocument());
    }
    ExpectExports(text, c.plain, c.letters, c.x, c.value);
  }
}

/// Types through the model: characters, and "~" names as symbols.
void Keys(const TextRef& text, const std::vector<std::u16string>& keys) {
  for (const std::u16string& key : keys) {
    // A key starting with "~" is inserted as one symbol by name; any other key is inserted one
    // character at a time.
    if (key[0] == u'~') {
      EXPECT_TRUE(text->InsertSymbol(UnicodeString(key.c_str()), 0));
      continue;
    }
    for (char16_t c : key) text->InsertChar(c, true);
  }
}

/// Moves the insertion point to the end of a part, found by its numbers
/// from the main text down ({1, 2}: part 2 of the main text's first
/// template).
void MoveTo(const TextRef& text, const std::vector<int32_t>& path) {
  MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  // Parts are counted from the main text, with nothing entered.
  Leave(doc);
  memory_ref part = 0;
  // Each number picks a part of the previous one, starting from the main text (0). {1, 2, 1} is
  // part 1 of the template in part 2 of the main text's first template.
  for (int32_t n : path) part = Child(doc, part, n);
  EnterAtEnd(doc, part);
}

void MoveToEnd(const TextRef& text) {
  MTextLock lock(text);
  // Entering the main text at its end moves the insertion point out of any template.
  EnterAtEnd(lock.GetDocument(), 0);
}

struct Typed {
  const char* what;
  void (*type)(const TextRef& text);
  std::u16string plain;
  std::u16string letters;
  double x;
  double value;
};

TEST_F(ShippedDefinitionsTest, EquationsTypedThroughTheModelExportAndEvaluate) {
  const double pi = std::acos(-1.0);
  const Typed cases[] = {
      {"root 16 + 1/4",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertTemplate(-4, true));
         Keys(text, {u"16"});
         MoveToEnd(text);
         Keys(text, {u"~plus"});
         ASSERT_TRUE(text->InsertTemplate(-2, true));
         Keys(text, {u"1"});
         // The fraction is the main text's second template, so {2, 2} is its second part. No
         // spaces are typed, which is why this case expects "sqrt(16)+1/4" without the spaces of
         // the built case.
         MoveTo(text, {2, 2});
         Keys(text, {u"4"});
       },
       u"sqrt(16)+1/4", u"", 0, 4.25},
      {"(2 + 3) squared",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertTemplate(-11, true));
         ASSERT_TRUE(text->InsertFence(0x0101, false));
         Keys(text, {u"2", u"~plus", u"3"});
         MoveTo(text, {1, 2});
         Keys(text, {u"2"});
       },
       u"(2+3)^2", u"", 0, 25},
      {"mixed 3 1/2",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertTemplate(-3, true));
         Keys(text, {u"3"});
         MoveTo(text, {1, 2, 1});
         Keys(text, {u"1"});
         MoveTo(text, {1, 2, 2});
         Keys(text, {u"2"});
       },
       u"3 1/2", u"", 0, 3.5},
      {"cube root of 8",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertTemplate(-5, true));
         Keys(text, {u"3"});
         MoveTo(text, {1, 2});
         Keys(text, {u"8"});
       },
       u"root(3, 8)", u"", 0, 2},
      {"|-3|",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertFence(0x0202, false));
         Keys(text, {u"~minus", u"3"});
       },
       u"|\u22123|", u"", 0, 3},
      {"2 pi",
       [](const TextRef& text) {
         Keys(text, {u"2", u"~pi_l"});
       },
       u"2\u03C0", u"", 0, 2 * pi},
      {"x squared at 3",
       [](const TextRef& text) {
         ASSERT_TRUE(text->InsertTemplate(-11, true));
         Keys(text, {u"x"});
         MoveTo(text, {1, 2});
         Keys(text, {u"2"});
       },
       u"x^2", u"x", 3, 9},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.what);
    TextRef text = NewText();
    {
      MTextLock lock(text);
      // Keys, MoveTo and MoveToEnd run while this lock is held; MoveTo and MoveToEnd take locks of
      // their own on the same text.
      c.type(text);
    }
    ExpectExports(text, c.plain, c.letters, c.x, c.value);
  }
}

// A symbol of an older document: an embed over two units whose style
// carries the symbol's id.
void MakeSymbol(lm_ref doc, int32_t begin, int32_t symbolId) {
  // The embed record is allocated and filled inside its own lock scope, so it is unlocked before
  // being attached through the style.
  const memory_ref embed = lmAllocateNewRef(TextEngineScope::Memory(), sizeof(lm_embed_rec), 1, 0, 1);
  {
    richtext::MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    record->type = LM_EMBED_TEXT;
    record->kind_area[0] = u'p';
    record->extra_value = symbolId;
  }
  style_info values{};
  style_info mask;
  lmInitStyleMask(&mask, 0);
  values.embed_ref = embed;
  // values carries the embed, and the mask marks embed_ref with all bits set as the field to
  // apply. The range covers two units from begin, so "[]" in "6[]3" becomes the symbol while 6 and
  // 3 stay.
  mask.embed_ref = ~memory_ref{0};
  const select_pair range{begin, begin + 2};
  lmSetStyleInfo(doc, &range, &values, &mask, 0);
}

TEST_F(ShippedDefinitionsTest, SymbolsOfOlderDocumentsExportThroughBothFiles) {
  const double pi = std::acos(-1.0);
  struct Case {
    std::u16string characters;
    int32_t id;
    std::u16string plain;
    double value;
  };
  // Ids of the shipped data text: 16 ~pi_l, 81 ~times, 82 ~divide, 95
  // ~exponential.
  const Case cases[] = {
      {u"2[]", 16, u"2pi", 2 * pi},
      {u"6[]3", 81, u"6\u00D73", 18},
      {u"6[]3", 82, u"6\u00F73", 2},
      {u"2[]", 95, u"2e", 2 * std::exp(1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TextRef text = NewText(c.characters);
    {
      MTextLock lock(text);
      MakeSymbol(lock.GetDocument(), 1, c.id);
    }
    // In plain text, symbol 16 shows as "pi" rather than the Greek letter, while ids 81 and 82
    // show as the multiplication and division signs. For example, 6×3 = 18 and 6÷3 = 2.
    EXPECT_EQ(Narrow(Plain(text)), Narrow(c.plain));
    std::u16string code;
    ASSERT_TRUE(algo::ConvertDisplayToEval(Eval(text), code, u"")) << Narrow(Eval(text));
    std::unique_ptr<algo::EvalNode> root = algo::ParseExpression(code.c_str());
    ASSERT_TRUE(root);
    algo::ClearEvalError();
    EXPECT_NEAR(root->Evaluate(), c.value, 1e-9);
  }
}

TEST_F(ShippedDefinitionsTest, LayoutsExportAsTextTheConversionRefuses) {
  TextRef text = NewText(u"A");
  {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    // Template -17 with "BC" inside follows the typed "A". Its plain text is "Aoverbar(BC)", and
    // the evaluator text is refused by the conversion even with a, b and c allowed as letters.
    TypeIn(doc, InsertAt(doc, 0, -17), u"BC");
  }
  EXPECT_EQ(Narrow(Plain(text)), "Aoverbar(BC)");
  std::u16string code;
  EXPECT_FALSE(algo::ConvertDisplayToEval(Eval(text), code, u"abc")) << Narrow(Eval(text));
}

}  // namespace
}  // namespace npoveq::equation
