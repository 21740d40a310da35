// The data text read into the style and symbol tables, the fatal texts
// that fail the start, the symbol lookups and the byte helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "equation/EquationEngine.h"
#include "richtext/core/Engine.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::equation {
namespace {

namespace fs = std::filesystem;

// U's pointer is valid only while its string lives. Calls like U(Styles() + …) therefore rely on
// the temporary lasting until the end of the full expression.
const uint16_t* U(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.c_str()); }
std::u16string S(const uint16_t* units) { return std::u16string(reinterpret_cast<const char16_t*>(units)); }

/// Six style lines with the given line end.
std::u16string Styles(const std::u16string& end = u"\n") {
  // Each line reads "Style_N\t1\tN\t2\t3\t4\t5": a name followed by six numbers. The third field,
  // N, is read into value2, and the last field, 5, into value6.
  std::u16string text;
  for (int i = 1; i <= 6; ++i) {
    text += u"Style_" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\t1\t" +
            std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\t2\t3\t4\t5" + end;
  }
  return text;
}

/// count symbol lines named s1, s2, ... with ids 1, 2, ...
std::u16string Symbols(int count, const std::u16string& end = u"\n") {
  std::u16string text;
  for (int i = 1; i <= count; ++i) {
    const std::string line =
        "s" + std::to_string(i) + "\t65\t7\t" + std::to_string(1000 + i) + "\t" + std::to_string(i);
    text += std::u16string(line.begin(), line.end()) + end;
  }
  return text;
}

// SetUp points the path configuration at a temporary directory for this process, so the log file
// lands there. It also starts a memory manager and clears the engine globals. TearDown closes the
// libraries before shutting memory down, then removes the directory.
class EqGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    root = fs::temp_directory_path() / ("eq-globals-" + std::to_string(::getpid()));
    fs::create_directories(root);
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
    lmMemStartup(&memory, 0);
    globals = eq_globals{};
  }
  void TearDown() override {
    CloseEQLibs(&globals);
    lmMemShutdown(&memory);
    win32::SetPathConfig(win32::PathConfig{});
    win32::testing::ResetLayer();
    fs::remove_all(root);
  }

  /// Starts the engine over the text; the result of InitEQLibs.
  int16_t Load(const std::u16string& text) {
    // Closing before the reset frees any table from an earlier Load in the same test.
    CloseEQLibs(&globals);
    globals = eq_globals{};
    return InitEQLibs(U(text), &globals, &memory, nullptr);
  }
  // Returns -1 when no symbol table exists, so "no table" is told apart from an empty one.
  int32_t SymbolCount() const { return globals.symbol_table ? GetMemorySize(globals.symbol_table) : -1; }
  eq_symbol_rec Symbol(int32_t index) const {
    eq_symbol_rec record;
    GetMemoryRecord(globals.symbol_table, index, &record);
    return record;
  }
  // Collects the text of each message box that the testing layer recorded since the last reset,
  // converted to UTF-8.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) {
      texts.push_back(win32::ToUtf8(call.text));
    }
    return texts;
  }

  fs::path root;
  lmm_globals memory{};
  // This binds to the engine's own globals. Lookups that take no globals argument, such as
  // eqTranslateGreekChar, therefore see the tables that Load built.
  eq_globals& globals = *GetEQGlobalsPtr();
};

// Every accepted text must mark the globals loaded, install the default readers and give six
// styles named "Style 1" to "Style 6", with no message box shown.
TEST_F(EqGlobalsTest, TheDataTextFillsBothTables) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t symbols;
  };
  const std::u16string crlfStyles = Styles(u"\r\n");
  const Case cases[] = {
      {"LF line ends", Styles() + Symbols(3), 3},
      {"CR LF line ends", crlfStyles + Symbols(3, u"\r\n"), 3},
      {"blank lines before and between styles", u"\n\n" + Styles().insert(20, u"\n\n") + Symbols(2), 2},
      {"separators and blanks among symbols", Styles() + u"-----\n" + Symbols(1) + u"\n-\n" + Symbols(1), 2},
      {"a separator ends the styles", Styles() + u"-\n" + Symbols(1), 1},
      {"last line without a line end", Styles() + Symbols(2) + u"s9\t1\t7\t9\t9", 2},
      {"no symbols", Styles(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.text), 1);
    EXPECT_EQ(globals.loaded, 1);
    EXPECT_EQ(globals.memory_globals, &memory);
    EXPECT_EQ(globals.style_reader, &eqGetGlobalsStyles);
    EXPECT_EQ(globals.symbol_reader, &eqGetGreekSymbols);
    EXPECT_EQ(SymbolCount(), c.symbols);
    const eq_style_rec* styles = eqGetStyleTable();
    for (int i = 0; i < EQ_STYLE_COUNT; ++i) {
      // Underscores in style names read as spaces.
      EXPECT_EQ(S(styles[i].name), u"Style " + std::u16string(1, static_cast<char16_t>(u'1' + i)));
      EXPECT_EQ(styles[i].value2, i + 1);
      EXPECT_EQ(styles[i].value6, 5);
    }
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(EqGlobalsTest, StyleNamesAndNumbersReadAsWritten) {
  std::u16string text =
      u"Style_Name__\t99999\t12-\t-12\t1a\t65535\t-32768\n" + Styles().substr(Styles().find(u'\n') + 1);
  text += u"an_extremely_long_name\t65535\t11\t945\t-7\n";
  ASSERT_EQ(Load(text), 1);
  const eq_style_rec& style = eqGetStyleTable()[0];
  EXPECT_EQ(S(style.name), u"Style Name");
  EXPECT_EQ(style.value2, -12);
  EXPECT_EQ(style.value3, -12);
  EXPECT_EQ(style.value4, 11);
  EXPECT_EQ(style.value5, -1) << "16-bit outputs keep the low 16 bits";
  EXPECT_EQ(style.value6, -32768);
  ASSERT_EQ(SymbolCount(), 1);
  const eq_symbol_rec symbol = Symbol(0);
  // Symbol names keep 15 units plus a terminator.
  EXPECT_EQ(S(symbol.name), u"an_extremely_lo") << "15 characters kept";
  EXPECT_EQ(symbol.name[15], 0);
  EXPECT_EQ(symbol.font_char, 65535u) << "unsigned 16-bit";
  EXPECT_EQ(symbol.font_number, 11);
  EXPECT_EQ(symbol.unicode, 945u);
  EXPECT_EQ(symbol.symbol_id, -7);
}

// A malformed text makes Load return 0, leaves no table, shows exactly one message box and writes
// the same text as one line to the log.
TEST_F(EqGlobalsTest, MalformedDataFailsTheStartWithItsMessage) {
  struct Case {
    const char* name;
    std::u16string text;
    const char* message;
  };
  const std::string styles = "wrong number of styles in eqInitGreekTable";
  const std::string symbols = "To many symbols in eqInitGreekTable";
  // Cuts the style text at the start of "Style_6", leaving the first five style lines.
  const std::u16string five = Styles().substr(0, Styles().rfind(u"Style_6"));
  const Case cases[] = {
      {"five styles then the end", five, styles.c_str()},
      {"a separator after five styles", five + u"-\n" + Styles(), styles.c_str()},
      {"style lines without line ends", u"a\t1\t1\t1\t1\t1\t1", styles.c_str()},
      {"168 symbol lines", Styles() + Symbols(168), symbols.c_str()},
      {"166 symbols and two blank lines", Styles() + Symbols(166) + u"\n-\n", symbols.c_str()},
      {"84 symbols with CR LF", Styles() + Symbols(84, u"\r\n"), symbols.c_str()},
      {"an empty text", u"", styles.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32::testing::ResetLayer();
    // Removing the log first means each case reads only its own message.
    fs::remove(shell::LogFilePath());
    EXPECT_EQ(Load(c.text), 0);
    EXPECT_EQ(globals.loaded, 0);
    EXPECT_EQ(globals.symbol_table, 0u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
    std::ifstream log(shell::LogFilePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()),
              std::string(c.message) + "\n");
  }
  EXPECT_EQ(Load(Styles() + Symbols(167)), 1) << "167 lines are the most";
  EXPECT_EQ(SymbolCount(), 167);
  EXPECT_EQ(Load(Styles() + Symbols(83, u"\r\n")), 1);
}

// The engine's memory manager is missing. richtext::Protected passes the raised failure to the
// second lambda, whose code must be -1000, and no table is left behind.
TEST_F(EqGlobalsTest, WithoutEngineMemoryTheTableFailsWithMinus1000) {
  lm_globals engine{};  // an engine whose memory manager is missing
  eq_globals bare{};
  bare.engine_globals = &engine;
  bare.memory_globals = &memory;
  const std::u16string text = Styles();
  const uint16_t* cursor = U(text);
  int16_t code = 0;
  richtext::Protected(
      &memory, [&] { EXPECT_EQ(eqInitGreekTable(&cursor, &bare), 0); },
      [&](const richtext::EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, -1000);
  EXPECT_EQ(bare.symbol_table, 0u);
}

// With no data text, the start returns 0 and builds no table. A style reader the caller set stays
// in place, but the default symbol reader is installed, and lookups find nothing.
TEST_F(EqGlobalsTest, WithoutADataTextNoTableIsBuilt) {
  eq_style_reader_proc custom = [](const uint16_t**, uint16_t*, int32_t*, int16_t*, int16_t*, int16_t*,
                                   int16_t*, int16_t*) -> int16_t { return 0; };
  globals.style_reader = custom;
  EXPECT_EQ(InitEQLibs(nullptr, &globals, &memory, nullptr), 0);
  EXPECT_EQ(globals.loaded, 0);
  EXPECT_EQ(globals.symbol_table, 0u);
  EXPECT_EQ(globals.style_reader, custom) << "a caller's reader is kept";
  EXPECT_EQ(globals.symbol_reader, &eqGetGreekSymbols);
  EXPECT_EQ(eqTranslateGreekChar(U(u"s1")), 0u);
}

// A close clears loaded and the table handle. Lookups after it return 0 or nullptr, a second close
// is harmless, and a new start builds a fresh table that holds only the new symbols.
TEST_F(EqGlobalsTest, ClosingForgetsTheTablesAndAnotherStartBuildsThemAgain) {
  const std::u16string text = Styles() + u"alpha\t97\t7\t945\t11\n";
  ASSERT_EQ(InitEQLibs(U(text), &globals, &memory, nullptr), 1);
  ASSERT_EQ(eqTranslateGreekChar(U(u"alpha")), 945u);
  CloseEQLibs(&globals);
  EXPECT_EQ(globals.loaded, 0);
  EXPECT_EQ(globals.symbol_table, 0u);
  // Nothing reads the freed table, and a second close frees nothing twice.
  EXPECT_EQ(eqTranslateGreekChar(U(u"alpha")), 0u);
  EXPECT_EQ(eqTranslateUnicodeChar(945), nullptr);
  CloseEQLibs(&globals);

  ASSERT_EQ(InitEQLibs(U(Styles() + u"beta\t98\t8\t946\t12\n"), &globals, &memory, nullptr), 1);
  EXPECT_EQ(globals.loaded, 1);
  EXPECT_EQ(SymbolCount(), 1);
  EXPECT_EQ(eqTranslateGreekChar(U(u"beta")), 946u);
  EXPECT_EQ(eqTranslateGreekChar(U(u"alpha")), 0u);
}

TEST_F(EqGlobalsTest, TheReadersReportBlankSeparatorAndEndLines) {
  // The text holds, in order, a blank line, a line starting with '-', a full symbol line, and
  // "last", which has no line end.
  const std::u16string text = u"\n-sep\t1\nname\t1\t2\t3\t4\nlast";
  const uint16_t* cursor = U(text);
  uint16_t name[EQ_STYLE_NAME_UNITS] = {u'x'};
  int16_t a = 0, b = 0;
  int32_t c = 0, d = 0;
  // A blank line returns 0 with the name's first unit set to 10, a line feed. A '-' line returns 0
  // with the line copied into the name. A full line returns 1 and fills all four numbers.
  EXPECT_EQ(eqGetGreekSymbols(&cursor, name, &a, &b, &c, &d), 0);
  EXPECT_EQ(name[0], 10) << "blank line";
  EXPECT_EQ(eqGetGreekSymbols(&cursor, name, &a, &b, &c, &d), 0);
  EXPECT_EQ(S(name), u"-sep");
  EXPECT_EQ(eqGetGreekSymbols(&cursor, name, &a, &b, &c, &d), 1);
  EXPECT_EQ(S(name), u"name");
  EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{1, 2, 3, 4}));
  const uint16_t* end = cursor;
  EXPECT_EQ(eqGetGreekSymbols(&cursor, name, &a, &b, &c, &d), 0);
  EXPECT_EQ(name[0], 0xFFFF) << "end of text";
  EXPECT_EQ(eqGetGreekSymbols(&cursor, name, &a, &b, &c, &d), 0) << "the end stays the end";
  // At the end, the cursor has moved past the four units of "last" and rests on the terminator.
  // Later calls keep it there and report 0xFFFF again.
  EXPECT_EQ(cursor, end + 4);
  EXPECT_EQ(*cursor, 0);

  cursor = end;
  name[0] = u'k';
  name[1] = 0;
  int32_t first = 0;
  int16_t values[5]{};
  EXPECT_EQ(
      eqGetGlobalsStyles(&cursor, name, &first, &values[0], &values[1], &values[2], &values[3], &values[4]),
      0);
  EXPECT_EQ(S(name), u"k") << "the style reader leaves the name alone at the end";
}

// A line is cut after 511 characters. The 512th character is lost, and what follows it starts a
// new line. The cut line keeps 15 units of its name and reads zeros for its missing numbers.
TEST_F(EqGlobalsTest, LongLinesSplitAfter511Characters) {
  // The 512th character is dropped and the rest reads as the next line.
  const std::u16string longName(511, u'n');
  const std::u16string text = Styles() + longName + u"X" + u"s2\t1\t7\t66\t2\n";
  ASSERT_EQ(Load(text), 1);
  ASSERT_EQ(SymbolCount(), 2);
  EXPECT_EQ(S(Symbol(0).name), std::u16string(15, u'n'));
  EXPECT_EQ(Symbol(0).unicode, 0u) << "a line short of numbers reads zeros";
  EXPECT_EQ(S(Symbol(1).name), u"s2");
  EXPECT_EQ(Symbol(1).unicode, 66u);
}

// Lookups match names exactly and case-sensitively, and return the first line with that name. The
// second "alpha" (946, id 13) is never found by name, but it can be found by id or by unicode. A
// name that is not found leaves id unchanged, and an unknown id empties the name buffer.
TEST_F(EqGlobalsTest, LookupsFindTheFirstMatchOrNothing) {
  const std::u16string text = Styles() +
                              u"alpha\t97\t7\t945\t11\n"
                              u"Alpha\t65\t7\t913\t12\n"
                              u"alpha\t98\t8\t946\t13\n"
                              u"al\t99\t9\t947\t11\n";
  ASSERT_EQ(Load(text), 1);
  struct NameCase {
    std::u16string name;
    uint32_t unicode;
    int32_t id;  ///< -5: left unchanged
  };
  const NameCase names[] = {
      {u"alpha", 945, 11}, {u"Alpha", 913, 12}, {u"al", 947, 11},
      {u"alp", 0, -5},     {u"alphas", 0, -5},  {u"", 0, -5},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(eqTranslateGreekChar(U(c.name)), c.unicode);
    int32_t id = -5;
    eqFindSymbolIDForNameFor(0, &id, U(c.name));
    EXPECT_EQ(id, c.id);
  }
  uint16_t name[EQ_SYMBOL_NAME_UNITS] = {u'z', u'z'};
  eqFindSymbolNameForID(0, 11, name);
  EXPECT_EQ(S(name), u"alpha");
  eqFindSymbolNameForID(0, 13, name);
  EXPECT_EQ(S(name), u"alpha");
  eqFindSymbolNameForID(0, 99, name);
  EXPECT_EQ(S(name), u"") << "unknown id";

  const eq_symbol_rec* found = eqTranslateUnicodeChar(946);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->font_char, 98u);
  // font_number 8 of the 946 entry maps to the font name "OVEQA".
  EXPECT_EQ(eqFontNameForNumber(found->font_number), std::u16string(u"OVEQA"));
  EXPECT_EQ(eqTranslateUnicodeChar(948), nullptr);
}

// eqLStrNCompare returns the difference of the first differing bytes, read as signed. For example,
// 0xF0 is -16, and -16 minus 16 gives -32. A length of 0 still compares the first byte: 'z' minus
// 'a' is 25.
TEST(EqByteHelpersTest, CompareAndBytes) {
  struct Compare {
    const char* first;
    const char* second;
    int32_t length;
    int8_t result;
  };
  const Compare compares[] = {
      {"ab", "ac", 2, -1},      {"ab", "ab", 2, 0},  {"ax", "bx", 0, -1},
      {"\xF0", "\x10", 1, -32}, {"zb", "ab", 0, 25},
  };
  for (const Compare& c : compares) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    EXPECT_EQ(eqLStrNCompare(c.length, reinterpret_cast<const uint8_t*>(c.first),
                             reinterpret_cast<const uint8_t*>(c.second)),
              c.result);
  }
  // lmHiByte returns the high byte as a signed value, so 0x8000 gives -128. lmLoByte gives the low
  // byte unsigned.
  EXPECT_EQ(lmHiByte(static_cast<int16_t>(0x8000)), -128);
  EXPECT_EQ(lmHiByte(0x1234), 0x12);
  EXPECT_EQ(lmLoByte(static_cast<int16_t>(0x80FE)), 0xFE);

  uint8_t buffer[9] = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0xAA};
  // The five text bytes move right by four, and a 4-byte little-endian length goes in front. This
  // needs 5 + 4 = 9 bytes, which fits the 9-byte buffer exactly.
  lmConvertToLongPascalString(5, buffer, 9);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
            (std::vector<uint8_t>{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}));
  uint8_t small[8] = {'h', 'e', 'l', 'l', 'o', 1, 2, 3};
  // An 8-byte buffer is one byte short of 5 + 4, so it is left unchanged.
  lmConvertToLongPascalString(5, small, 8);
  EXPECT_EQ(small[0], 'h') << "a buffer without room for the length is left alone";
  EXPECT_EQ(small[7], 3);
}

}  // namespace
}  // namespace npoveq::equation

namespace npoveq::equation {
namespace {

// The data file named by the build must be ASCII with LF ends. It must load without a message box,
// map the listed names to their code points, and name style 6 "Small Symbol".
TEST_F(EqGlobalsTest, TheShippedDataTextLoads) {
  std::ifstream file(NPOVEQ_EQUATION_DATA_TEXT, std::ios::binary);
  ASSERT_TRUE(file) << NPOVEQ_EQUATION_DATA_TEXT;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.find('\r'), std::string::npos) << "LF line ends";
  std::u16string text;
  // Each ASCII byte becomes one UTF-16 unit, matching what InitEQLibs reads.
  for (char c : bytes) {
    ASSERT_LT(static_cast<unsigned char>(c), 128) << "ASCII";
    text += static_cast<char16_t>(c);
  }
  ASSERT_EQ(Load(text), 1);
  EXPECT_TRUE(Boxes().empty());
  const std::pair<std::u16string, uint32_t> names[] = {
      {u"~alpha_l", 0x3B1}, {u"~omega_l", 0x3C9}, {u"~sigma_l", 0x3C3}, {u"~Gamma", 0x393},
      {u"~Omega", 0x3A9},   {u"~plus", u'+'},     {u"~minus", 0x2212},  {u"~lt", u'<'},
      {u"~equal", u'='},    {u"~gt", u'>'},       {u"~tilde", u'~'},
  };
  for (const auto& [name, unicode] : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(eqTranslateGreekChar(U(name)), unicode);
  }
  EXPECT_EQ(S(eqGetStyleTable()[5].name), u"Small Symbol");
}

}  // namespace
}  // namespace npoveq::equation

namespace npoveq::equation {
namespace {

/// The data-text fuzz target's seeds: texts of this file's writers as
/// UTF-16LE bytes.
TEST(EqDataSeedTest, WritesFuzzSeedsWhenAsked) {
  // The test is skipped unless the environment variable names a directory. Each seed is written to
  // its own file there as UTF-16LE, low byte first.
  const char* directory = std::getenv("NPOVEQ_EQUATION_SEEDS");
  if (!directory) GTEST_SKIP() << "set NPOVEQ_EQUATION_SEEDS to a directory to write the fuzz seeds";
  const std::pair<const char*, std::u16string> seeds[] = {
      {"lf", Styles() + Symbols(5)},
      {"crlf", Styles(u"\r\n") + Symbols(3, u"\r\n")},
      {"separators", u"\n" + Styles() + u"-----\n" + Symbols(2) + u"\n-\n"},
      {"short", Styles().substr(0, 60)},
      {"numbers", u"Style_Name__\t99999\t12-\t-12\t1a\t65535\t-32768\n" + Styles() +
                      u"an_extremely_long_name\t65535\t11\t945\t-7\n"},
      {"too-many", Styles() + Symbols(168)},
  };
  for (const auto& [name, text] : seeds) {
    std::string bytes;
    for (char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    std::ofstream(fs::path(directory) / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
}  // namespace npoveq::equation
