// The shipped export definition files "text.exp" and "eval.exp": their
// layout and keys, and what their definitions give once a template's parts
// are put in: readable text, and evaluator input that the conversion of
// displayed math accepts and the parser evaluates, or refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "equation/EquationTemplates.h"
#include "richtext/core/CharTables.h"

namespace npoveq::equation {
namespace {

// Files come from the directory given as NPOVEQ_EQUATION_DATA_DIR; binary mode keeps every byte,
// and a missing file fails the test but returns an empty string so callers go on.
std::string ReadBytes(const std::string& name) {
  std::ifstream file(std::string(NPOVEQ_EQUATION_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Characters outside ASCII become '?', so keys and definitions print as plain ASCII in failure
// messages.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

/// Bytes of the Windows code page as the plug-in reads a file.
std::u16string FromCodePage(const std::string& bytes) {
  std::u16string text;
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    text += b < 128 ? static_cast<char16_t>(b) : static_cast<char16_t>(richtext::Windows1252Table()[b - 128]);
  }
  return text;
}

// Splits at LF only. A final LF adds no empty last line ("a\n" gives one line), but two LFs in a
// row give an empty line, which Read reports as missing its TAB.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// One definition file's three sections, key to definition, in file order.
struct Definitions {
  // Vectors rather than maps keep file order and any duplicate key, which the key checks count.
  std::vector<std::pair<std::u16string, std::u16string>> symbols, templates, fences;

  // Returns the first entry with the key. A missing key records a failure and yields a static
  // empty string, so the caller's expansion still runs and later checks still report.
  static const std::u16string& Find(const std::vector<std::pair<std::u16string, std::u16string>>& section,
                                    const std::u16string& key) {
    for (const auto& entry : section) {
      if (entry.first == key) return entry.second;
    }
    ADD_FAILURE() << "no line for " << Narrow(key);
    static const std::u16string none;
    return none;
  }
  // Returns a copy, so callers may change it freely.
  std::u16string Symbol(const std::u16string& key) const { return Find(symbols, key); }
  std::u16string Template(const std::u16string& key) const { return Find(templates, key); }
  std::u16string Fence(const std::u16string& key) const { return Find(fences, key); }
};

/// Reads a file as the export tables read it: symbols up to "~template",
/// templates up to "~fence", fences to the end.
Definitions Read(const std::string& name) {
  Definitions definitions;
  auto* section = &definitions.symbols;
  for (const std::u16string& line : Lines(FromCodePage(ReadBytes(name)))) {
    if (line.rfind(u"~template", 0) == 0 && section == &definitions.symbols) {
      section = &definitions.templates;
      continue;
    }
    if (line.rfind(u"~fence", 0) == 0 && section == &definitions.templates) {
      section = &definitions.fences;
      continue;
    }
    const size_t tab = line.find(u'\t');
    if (tab == std::u16string::npos) {
      ADD_FAILURE() << name << ": a line without a TAB after its key: " << Narrow(line);
      continue;
    }
    section->emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return definitions;
}

/// The text with every "~%n" replaced by the nth part.
std::u16string Expand(std::u16string text, const std::vector<std::u16string>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::u16string placeholder = u"~%" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    for (size_t at = text.find(placeholder); at != std::u16string::npos;
         at = text.find(placeholder, at + parts[i].size())) {
      text.replace(at, placeholder.size(), parts[i]);
    }
  }
  return text;
}

/// A fenced part as the exporters write it: the left fence's text with its
/// placeholder taken by the right fence's text, then by the part.
std::u16string Fenced(const Definitions& d, const std::u16string& kind, const std::u16string& inside) {
  const std::u16string both = Expand(d.Fence(u"~left_" + kind), {d.Fence(u"~right_" + kind)});
  return Expand(both, {inside});
}

/// A grid of rows x columns cells numbered row by row, as the exporters
/// build it from the "~row" and "~cell" texts.
std::u16string Grid(const Definitions& d, const std::u16string& key, int rows, int columns) {
  std::u16string rowsText;
  int n = 1;
  for (int r = 0; r < rows; ++r) {
    std::u16string row = d.Template(u"~row");
    for (int c = 0; c < columns; ++c, ++n) {
      std::u16string cell = d.Template(u"~cell");
      const std::u16string numbered = u"~%" + std::u16string(1, static_cast<char16_t>(u'0' + n));
      for (size_t at = cell.find(u"~%1"); at != std::u16string::npos; at = cell.find(u"~%1", at + 3)) {
        cell.replace(at, 3, numbered);
      }
      // The appended "~cell" leaves a fresh marker after each inserted cell for the next column;
      // the search resumes past the whole inserted text, so it never finds the marker just placed
      // in the same pass.
      cell += u"~cell";
      for (size_t at = row.find(u"~cell"); at != std::u16string::npos;
           at = row.find(u"~cell", at + cell.size())) {
        row.replace(at, 5, cell);
      }
    }
    // The markers left after the last column are removed; the search restarts at the front each
    // time.
    for (size_t at = row.find(u"~cell"); at != std::u16string::npos; at = row.find(u"~cell"))
      row.erase(at, 5);
    rowsText += row;
  }
  // The joined rows go in at each "~row" of the grid template.
  std::u16string text = d.Template(key);
  for (size_t at = text.find(u"~row"); at != std::u16string::npos;
       at = text.find(u"~row", at + rowsText.size())) {
    text.replace(at, 4, rowsText);
  }
  return text;
}

/// Every name of the data text's symbol lines, in order.
std::vector<std::u16string> DataTextSymbolNames() {
  std::vector<std::u16string> names;
  int styles = 0;
  for (const std::u16string& line : Lines(FromCodePage(ReadBytes("eqfonts.win")))) {
    if (line.empty() || line[0] < 32) continue;
    if (styles < 6) {
      ++styles;
      continue;
    }
    if (line[0] == u'-') continue;
    names.push_back(line.substr(0, line.find(u'\t')));
  }
  return names;
}

TEST(EqExportDefinitionsTest, BothFilesHoldALineForEveryKeyAndNoBlankLine) {
  std::vector<std::u16string> templateKeys;
  for (const TemplateName& row : kTemplateNames) templateKeys.emplace_back(row.name);
  templateKeys.emplace_back(u"~expression");
  std::vector<std::u16string> fenceKeys;
  for (const FenceName& fence : kFenceNames) fenceKeys.emplace_back(fence.name);
  const std::vector<std::u16string> symbolKeys = DataTextSymbolNames();
  // kTemplateNames holds 101 names, and "~expression" makes 102.
  ASSERT_EQ(templateKeys.size(), 102u);
  ASSERT_EQ(fenceKeys.size(), 24u);
  ASSERT_FALSE(symbolKeys.empty());

  // Multisets compare keys regardless of order but count duplicates, so a key written twice or
  // missing fails; order is checked at the end.
  auto keysOf = [](const std::vector<std::pair<std::u16string, std::u16string>>& section) {
    std::multiset<std::u16string> keys;
    for (const auto& entry : section) keys.insert(entry.first);
    return keys;
  };
  for (const char* name : {"text.exp", "eval.exp"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadBytes(name);
    ASSERT_FALSE(bytes.empty());
    // LF only: Lines splits at LF alone, so a CR would stay at the end of each definition.
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "LF line ends";
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos) << "a blank line would be skipped, not end a section";
    // Every byte must be a TAB, an LF or printable; 0xFF is refused, and any other high byte must
    // be a character of the code page, a nonzero table entry.
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      ASSERT_TRUE(b == '\t' || b == '\n' || b >= 32) << "control byte at " << i;
      ASSERT_NE(b, 0xFF) << "offset " << i;
      ASSERT_TRUE(b < 128 || richtext::Windows1252Table()[b - 128] != 0)
          << "byte " << int{b} << " at " << i << " is no character of the code page";
    }
    const Definitions d = Read(name);
    EXPECT_EQ(keysOf(d.symbols), std::multiset<std::u16string>(symbolKeys.begin(), symbolKeys.end()));
    EXPECT_EQ(keysOf(d.templates), std::multiset<std::u16string>(templateKeys.begin(), templateKeys.end()));
    EXPECT_EQ(keysOf(d.fences), std::multiset<std::u16string>(fenceKeys.begin(), fenceKeys.end()));
    // A fence key is found by its beginning alone, so none begins another.
    for (const std::u16string& key : fenceKeys) {
      for (const std::u16string& other : fenceKeys) {
        EXPECT_TRUE(key == other || other.rfind(key, 0) != 0) << Narrow(key) << " begins " << Narrow(other);
      }
    }
    // Placeholders name parts 1 to 9.
    for (const auto* section : {&d.symbols, &d.templates, &d.fences}) {
      for (const auto& [key, definition] : *section) {
        for (size_t at = definition.find(u"~%"); at != std::u16string::npos;
             at = definition.find(u"~%", at + 2)) {
          // A "~%" at the very end of a definition has no digit after it.
          ASSERT_LT(at + 2, definition.size()) << Narrow(key);
          EXPECT_TRUE(definition[at + 2] >= u'1' && definition[at + 2] <= u'9') << Narrow(key);
        }
      }
    }
    // Grids build their rows from "~row" and "~cell".
    for (const TemplateName& row : kTemplateNames) {
      if ((row.code <= -101 && row.code >= -107) || (row.code <= -124 && row.code >= -126)) {
        EXPECT_NE(d.Template(row.name).find(u"~row"), std::u16string::npos) << Narrow(row.name);
      }
    }
    EXPECT_NE(d.Template(u"~row").find(u"~cell"), std::u16string::npos);
    EXPECT_NE(d.Template(u"~cell").find(u"~%1"), std::u16string::npos);
  }
  // Same keys in the same order in both files.
  const Definitions text = Read("text.exp");
  const Definitions eval = Read("eval.exp");
  // Keys are compared index by index, so both files must list them in the same order.
  for (auto [a, b] : {std::pair{&text.symbols, &eval.symbols}, std::pair{&text.templates, &eval.templates},
                      std::pair{&text.fences, &eval.fences}}) {
    ASSERT_EQ(a->size(), b->size());
    for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ(Narrow((*a)[i].first), Narrow((*b)[i].first));
  }
}

TEST(EqExportDefinitionsTest, TextFormsReadAsPlainText) {
  const Definitions d = Read("text.exp");
  // t fills a template's placeholders with its parts in order.
  auto t = [&](const char16_t* key, const std::vector<std::u16string>& parts) {
    return Expand(d.Template(key), parts);
  };
  const std::pair<std::u16string, std::u16string> cases[] = {
      {t(u"~square_root_templ", {u"16"}) + u" + " + t(u"~fraction_templ", {u"1", u"4"}), u"sqrt(16) + 1/4"},
      {t(u"~superscript", {Fenced(d, u"paren", u"2 + 3"), t(u"~exponent", {u"2"})}), u"(2 + 3)^2"},
      {t(u"~mixed_number", {u"3", t(u"~fraction_templ", {u"1", u"2"})}), u"3 1/2"},
      {t(u"~nth_root_templ", {u"3", t(u"~nth_root_base", {u"8"})}), u"root(3, 8)"},
      {Fenced(d, u"vertical_bar", u"-3"), u"|-3|"},
      {t(u"~subscript", {u"x", t(u"~subscript_element", {u"1"})}), u"x_1"},
      {t(u"~super_subscript", {u"x", t(u"~stacked", {u"2", u"i"})}), u"x_i^2"},
      {t(u"~super_sub_summation", {t(u"~sub_stacked", {u"10", u"n=1"}), u"n"}), u"sum from n=1 to 10 of n"},
      {t(u"~overbar", {u"AB"}), u"overbar(AB)"},
      {t(u"~prime", {u"f"}), u"f'"},
      {Expand(Grid(d, u"~matrix", 2, 2), {u"1", u"2", u"3", u"4"}), u"matrix[( 1 2 )( 3 4 )]"},
      {Fenced(d, u"none", u"x"), u"x"},
      {Expand(d.Fence(u"~left_none"), {d.Fence(u"~right_paren")}), u"~%1)"},
      {d.Symbol(u"~lessoreq") + d.Symbol(u"~alpha_l") + d.Symbol(u"~plusminus"), u"<=alpha\u00B1"},
  };
  // Both sides go through Narrow, so a failure prints as ASCII.
  for (const auto& [got, expected] : cases) EXPECT_EQ(Narrow(got), Narrow(expected)) << Narrow(expected);
  // No text form may contain '#', which in eval.exp starts a layout form the conversion refuses.
  for (const auto* section : {&d.symbols, &d.templates, &d.fences}) {
    for (const auto& [key, definition] : *section) {
      EXPECT_EQ(definition.find(u'#'), std::u16string::npos) << Narrow(key);
    }
  }
}

/// Converts display math as answer checking does and evaluates it with the
/// free variables worth x; false when the conversion refuses it.
bool ConvertAndEvaluate(const std::u16string& display, std::u16string_view letters, double x, double& value) {
  std::u16string code;
  if (!algo::ConvertDisplayToEval(display, code, letters)) return false;
  // Text the conversion accepted must parse; a null root fails the test and counts as a refusal.
  std::unique_ptr<algo::EvalNode> root = algo::ParseExpression(code.c_str());
  EXPECT_TRUE(root) << Narrow(display) << " converted to unparsable code " << Narrow(code);
  if (!root) return false;
  algo::SetEvalXY(x);
  algo::ClearEvalError();
  value = root->Evaluate();
  algo::SetEvalXY(0);
  return true;
}

TEST(EqExportDefinitionsTest, EvaluatorFormsConvertAndEvaluate) {
  const Definitions d = Read("eval.exp");
  auto t = [&](const char16_t* key, const std::vector<std::u16string>& parts) {
    return Expand(d.Template(key), parts);
  };
  auto s = [&](const char16_t* key) { return d.Symbol(key); };
  // Parts used by several cases below.
  const std::u16string half = t(u"~fraction_templ", {u"1", u"2"});
  const std::u16string cubeRootOf8 = t(u"~nth_root_templ", {u"3", t(u"~nth_root_base", {u"8"})});
  const std::u16string xSquared = t(u"~superscript", {u"x", t(u"~exponent", {u"2"})});
  const double pi = std::acos(-1.0);
  struct Case {
    const char* what;
    std::u16string display;
    double expected;
  };
  // The minus before a mixed number negates all of it: -3 1/2 is -3.5, not -3 + 1/2. With x = 3, x
  // squared is 9 and 2 to the x squared is 2^9 = 512; a subscript on "log" is the base, so log
  // base 2 of 8 is 3, with or without brackets.
  const Case cases[] = {
      {"root 16 + 1/4", t(u"~square_root_templ", {u"16"}) + u"+" + t(u"~fraction_templ", {u"1", u"4"}), 4.25},
      {"(2 + 3) squared", t(u"~superscript", {Fenced(d, u"paren", u"2+3"), u"2"}), 25},
      {"mixed 3 1/2", t(u"~mixed_number", {u"3", half}), 3.5},
      {"minus mixed 3 1/2", u"-" + t(u"~mixed_number", {u"3", half}), -3.5},
      {"cube root of 8", cubeRootOf8, 2},
      {"cube root of 8, times 3", cubeRootOf8 + u"*3", 6},
      {"|-3| with a minus sign", Fenced(d, u"vertical_bar", u"\u22123"), 3},
      {"2 pi", u"2" + s(u"~pi_l"), 2 * pi},
      {"2 Pi", u"2" + s(u"~Pi"), 2 * pi},
      {"x squared at 3", xSquared, 9},
      {"x squared, times 2", xSquared + u"*2", 18},
      {"x squared, plus 1", xSquared + u"+1", 10},
      {"2 to the x squared", t(u"~superscript", {u"2", xSquared}), 512},
      {"compound fraction", t(u"~fraction_templ", {u"2+3", u"5-3"}), 2.5},
      {"a power over 4", t(u"~fraction_templ", {t(u"~superscript", {u"2", u"3"}), u"4"}), 2},
      {"small fraction", t(u"~small_fraction", {u"3", u"4"}), 0.75},
      {"log base 2 of 8", t(u"~subscript", {u"log", t(u"~subscript_element", {u"2"})}) + u"(8)", 3},
      {"log base 2 of 8, no brackets", t(u"~subscript", {u"log", u"2"}) + u"8", 3},
      {"log base 10 of 100, plus 1", t(u"~subscript", {u"log", u"10"}) + u"100+1", 3},
      {"brackets", Fenced(d, u"bracket", u"1+1") + u"*2", 4},
      {"braces", Fenced(d, u"brace", u"1+2") + u"x", 9},
      {"double parentheses", Expand(d.Fence(u"~double_paren"), {u"1+2"}) + u"^2", 9},
      {"no fence", Fenced(d, u"none", u"7"), 7},
      {"e", s(u"~exponential"), std::exp(1.0)},
      {"2e", u"2" + s(u"~exponential"), 2 * std::exp(1.0)},
      {"plus", u"6" + s(u"~plus") + u"3", 9},
      {"minus", u"6" + s(u"~minus") + u"3", 3},
      {"times", u"6" + s(u"~times") + u"3", 18},
      {"dot", u"6" + s(u"~dotmath") + u"3", 18},
      {"divide", u"6" + s(u"~divide") + u"3", 2},
      {"absolute value bars", s(u"~absvalue") + u"-4" + s(u"~absvalue"), 4},
      {"a general part", t(u"~general_templ", {u"5"}) + t(u"~container", {u"+1"}), 6},
      {"an expression", t(u"~expression", {u"2*3"}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Narrow(c.display));
    double value = 0;
    // Every case evaluates with x = 3; ASSERT because a refused conversion leaves value unset.
    ASSERT_TRUE(ConvertAndEvaluate(c.display, u"x", 3, value));
    EXPECT_NEAR(value, c.expected, 1e-9);
  }
  // A leading plus-minus sign is the only place the conversion takes one.
  std::u16string code;
  EXPECT_TRUE(algo::ConvertDisplayToEval(s(u"~plusminus") + u"3", code, u""));
  EXPECT_FALSE(algo::ConvertDisplayToEval(u"2" + s(u"~plusminus") + u"3", code, u""));
}

TEST(EqExportDefinitionsTest, EvaluatorFormsWithoutAValueAreRefused) {
  const Definitions d = Read("eval.exp");
  // The templates whose evaluator text is math; every other one is a
  // layout written after "#", which the conversion refuses.
  const std::set<std::u16string> withValue = {
      u"~variable", u"~general_templ", u"~container", u"~page", u"~chapter", u"~date", u"~fraction_templ",
      u"~small_fraction", u"~mixed_number", u"~square_root_templ", u"~nth_root_templ", u"~nth_root_base",
      u"~superscript", u"~subscript", u"~exponent", u"~subscript_element", u"~expression",
      // Parts that only layouts hold.
      u"~dividend", u"~left_synth_div", u"~stacked", u"~sub_stacked", u"~quotient", u"~synth_stacked",
      u"~cell", u"~row"};
  // Nine parts, so every placeholder from ~%1 to ~%9 is filled with a plain number.
  const std::vector<std::u16string> ones = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
  for (const auto& [key, definition] : d.templates) {
    SCOPED_TRACE(Narrow(key) + ": " + Narrow(definition));
    if (withValue.count(key)) {
      // A template with a value must not begin with '#'.
      EXPECT_NE(definition[0], u'#');
      continue;
    }
    ASSERT_EQ(definition[0], u'#');
    // Grid templates are first built as 2 x 2 grids so their "~row" and "~cell" markers become
    // placeholders.
    const std::u16string display =
        Expand(definition.find(u"~row") != std::u16string::npos ? Grid(d, key, 2, 2) : definition, ones);
    double value = 0;
    // Refused alone and after "1+", so neither at the start nor inside an expression; a parse
    // failure instead of a refusal also fails the test.
    EXPECT_FALSE(ConvertAndEvaluate(display, u"x", 3, value));
    EXPECT_FALSE(ConvertAndEvaluate(u"1+" + display, u"x", 3, value));
  }
  // A subscript that is no logarithm base, and fences without a value.
  const std::u16string refused[] = {
      Expand(d.Template(u"~subscript"), {u"x", u"1"}) + u"+2",
      Expand(d.Template(u"~subscript"), {u"x", u"1"}),
      u"2*" + Expand(d.Template(u"~subscript"), {u"x", u"1"}) + u"*3",
      Fenced(d, u"norm", u"3"),
      Fenced(d, u"gr_integer", u"3.5"),
      Fenced(d, u"angle_bracket", u"3"),
  };
  for (const std::u16string& display : refused) {
    double value = 0;
    EXPECT_FALSE(ConvertAndEvaluate(display, u"x", 3, value)) << Narrow(display);
  }
  // Symbols without a value, relations included, between two numbers.
  const std::set<std::u16string> withValueSymbols = {
      u"~plus", u"~minus", u"~times", u"~dotmath", u"~divide", u"~pi_l", u"~pi", u"~Pi", u"~exponential"};
  for (const auto& [key, definition] : d.symbols) {
    if (withValueSymbols.count(key)) continue;
    double value = 0;
    EXPECT_FALSE(ConvertAndEvaluate(u"1" + definition + u"2", u"x", 3, value)) << Narrow(key);
  }
}

}  // namespace
}  // namespace npoveq::equation
