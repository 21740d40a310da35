// The shipped equation data text ("eqfonts.win"): its bytes, its load, the
// font characters of its symbols against the equation fonts' family
// tables, the names the rest of the system asks it for, and the glyphs of
// its characters in the faces they are drawn with.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MCalcVariant.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimTranslators.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::equation {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& name) {
  std::ifstream file(std::string(NPOVEQ_EQUATION_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

const uint16_t* U(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.c_str()); }

uint32_t CharOf(const std::u16string& name) { return eqTranslateGreekChar(U(name)); }

/// The shipped data text loaded into the process's tables, as start-up
/// loads it.
class EqDataTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    root = fs::temp_directory_path() / ("eq-data-text-" + std::to_string(::getpid()));
    fs::create_directories(root);
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
    lmMemStartup(&memory, 0);
    globals = eq_globals{};
    bytes = ReadBytes("eqfonts.win");
    const std::u16string text(bytes.begin(), bytes.end());
    loaded = InitEQLibs(U(text), &globals, &memory, nullptr);
  }
  void TearDown() override {
    CloseEQLibs(&globals);
    globals = eq_globals{};
    lmMemShutdown(&memory);
    win32::SetPathConfig(win32::PathConfig{});
    win32::testing::ResetLayer();
    fs::remove_all(root);
  }

  std::vector<eq_symbol_rec> Symbols() const {
    std::vector<eq_symbol_rec> records;
    if (!globals.symbol_table) return records;
    for (int32_t i = 0; i < GetMemorySize(globals.symbol_table); ++i) {
      eq_symbol_rec record;
      GetMemoryRecord(globals.symbol_table, i, &record);
      records.push_back(record);
    }
    return records;
  }
  static std::u16string NameOf(const eq_symbol_rec& record) {
    return std::u16string(reinterpret_cast<const char16_t*>(record.name));
  }

  fs::path root;
  lmm_globals memory{};
  eq_globals& globals = *GetEQGlobalsPtr();
  std::string bytes;
  int16_t loaded = 0;
};

TEST_F(EqDataTextTest, IsAsciiWithLfLinesAndLoadsWithoutTheFatalPath) {
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find('\r'), std::string::npos) << "LF line ends";
  EXPECT_EQ(bytes.back(), '\n') << "a last line without a line end would be ignored";
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 128) << "ASCII only (so no 0xFF), offset " << i;
  }
  ASSERT_EQ(loaded, 1);
  EXPECT_EQ(globals.loaded, 1);
  EXPECT_TRUE(win32::testing::MessageBoxCalls().empty()) << "no fatal stop";

  // Every line after the sixth style line counts toward the 167-line limit
  // of the symbol part, separators and blanks included.
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  int styles = 0;
  size_t firstSymbolLine = 0;
  for (size_t i = 0; i < lines.size() && styles < 6; ++i) {
    if (!lines[i].empty() && static_cast<unsigned char>(lines[i][0]) >= 32) ++styles;
    firstSymbolLine = i + 1;
  }
  ASSERT_EQ(styles, 6);
  const size_t symbolPartLines = lines.size() - firstSymbolLine;
  EXPECT_LE(symbolPartLines, 167u);
  RecordProperty("symbol_part_lines", static_cast<int>(symbolPartLines));
  EXPECT_EQ(Symbols().size(),
            symbolPartLines -
                static_cast<size_t>(std::count_if(
                    lines.begin() + static_cast<std::ptrdiff_t>(firstSymbolLine), lines.end(),
                    [](const std::string& line) { return line.empty() || line[0] == '-' || line[0] < 32; })))
      << "every other line of the symbol part is a symbol";

  const eq_style_rec* styleTable = eqGetStyleTable();
  const char16_t* styleNames[] = {u"Equation Text", u"Variable", u"Function",
                                  u"Greek",         u"Symbol",   u"Small Symbol"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(styleTable[i].name)), styleNames[i]);
  }
}

TEST_F(EqDataTextTest, NamesAndIdsAreUniqueAndEveryCharacterHasALookup) {
  ASSERT_EQ(loaded, 1);
  std::set<std::u16string> names;
  std::set<int32_t> ids;
  for (const eq_symbol_rec& record : Symbols()) {
    const std::u16string name = NameOf(record);
    SCOPED_TRACE(Narrow(name));
    EXPECT_EQ(name[0], u'~');
    EXPECT_TRUE(names.insert(name).second) << "a second line of a name is never found";
    EXPECT_TRUE(ids.insert(record.symbol_id).second);
    EXPECT_GT(record.symbol_id, 0) << "0 marks an embed not linked yet";
    EXPECT_NE(record.unicode, 0u);
    // A palette key is tried as a template and a fence before a symbol.
    EXPECT_EQ(TemplateCodeForName(shell::UnicodeString(name.c_str())), 0);
    EXPECT_EQ(FenceCodeForName(shell::UnicodeString(name.c_str())), 0);
    EXPECT_EQ(CharOf(name), record.unicode);
    const eq_symbol_rec* first = eqTranslateUnicodeChar(static_cast<uint16_t>(record.unicode));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->unicode, record.unicode);
    uint16_t found[EQ_SYMBOL_NAME_UNITS] = {};
    eqFindSymbolNameForID(0, record.symbol_id, found);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(found)), name);
  }
  // Symbols of documents stored before keep their ids.
  const std::pair<std::u16string, int32_t> kept[] = {{u"~alpha_l", 1}, {u"~omega_l", 24}, {u"~Alpha", 25},
                                                     {u"~Omega", 48},  {u"~plus", 49},    {u"~tilde", 54}};
  for (const auto& [name, id] : kept) {
    int32_t out = -1;
    eqFindSymbolIDForNameFor(0, &out, U(name));
    EXPECT_EQ(out, id) << Narrow(name);
  }
}

/// The character a font character of an equation font stands for, by the
/// family tables that importing and re-linking use: "OVEQS" the Symbol
/// layout from 32, "OVEQA" itself below 128 and its table above, "OVEQM"
/// itself below 65.
uint32_t FamilyCharacter(int16_t fontNumber, uint32_t fontChar) {
  using richtext::objects::EquationFamilyTable;
  switch (fontNumber) {
    case 7:
      return fontChar >= 32 && fontChar < 256 ? EquationFamilyTable(u'S')[fontChar - 32] : 0;
    case 8:
      return fontChar < 128 ? fontChar : fontChar < 256 ? EquationFamilyTable(u'A')[fontChar - 128] : 0;
    case 9:
    case 11:
      return fontChar < 65 ? fontChar : fontChar < 256 ? EquationFamilyTable(u'M')[fontChar - 32] : 0;
    default:
      return 0;
  }
}

TEST_F(EqDataTextTest, FontCharactersMapToTheSymbolsCharacters) {
  ASSERT_EQ(loaded, 1);
  std::set<uint32_t> reachable;
  for (int16_t font : {7, 8, 9}) {
    for (uint32_t c = 0; c < 256; ++c) reachable.insert(FamilyCharacter(font, c));
  }
  int withoutFont = 0;
  for (const eq_symbol_rec& record : Symbols()) {
    SCOPED_TRACE(Narrow(NameOf(record)));
    if (record.font_number == 10) {
      // Font 10 (no equation font) only where no family holds the character.
      EXPECT_EQ(record.font_char, 0u);
      EXPECT_EQ(reachable.count(record.unicode), 0u);
      ++withoutFont;
      continue;
    }
    EXPECT_TRUE(record.font_number >= 7 && record.font_number <= 11);
    EXPECT_EQ(FamilyCharacter(record.font_number, record.font_char), record.unicode)
        << "font " << record.font_number << " character " << record.font_char;
  }
  RecordProperty("symbols_without_font", withoutFont);
}

// The names other code asks for: the 8-bit definition table (byte and
// name), the palette rows, keyboard shortcuts and answer-field operators,
// and the Greek names that definition texts are rewritten from.
const std::pair<int, const char16_t*> kLegacyBytes[] = {
    {133, u"~existent"},   {134, u"~absvalue"},  {135, u"~universa"},    {147, u"~perpndto"},
    {151, u"~Pi"},         {152, u"~dotmath"},   {153, u"~divide"},      {154, u"~plusminus"},
    {155, u"~notequal"},   {156, u"~lessoreq"},  {157, u"~gretoreq"},    {158, u"~dbtiprox"},
    {159, u"~dotprox"},    {160, u"~infinity"},  {161, u"~infinity"},    {165, u"~degree"},
    {178, u"~nabla"},      {179, u"~reflexsub"}, {180, u"~supe"},        {181, u"~tilde"},
    {182, u"~angle"},      {183, u"~rightang"},  {184, u"~triangle"},    {185, u"~circle"},
    {186, u"~square"},     {187, u"~rectang"},   {189, u"~therefor"},    {190, u"~arrowrig"},
    {191, u"~arrowlef"},   {192, u"~arrowbot"},  {193, u"~arrowdbri"},   {194, u"~arrowdble"},
    {195, u"~arrowup"},    {196, u"~arrowdow"},  {197, u"~propersub"},   {198, u"~notsubse"},
    {199, u"~nsupe"},      {200, u"~noteleme"},  {201, u"~union"},       {202, u"~intersect"},
    {203, u"~Gamma"},      {204, u"~Delta"},     {205, u"~theta_l"},     {206, u"~Lambda"},
    {207, u"~Sigma"},      {208, u"~Omega"},     {209, u"~alpha_l"},     {210, u"~beta_l"},
    {211, u"~gamma_l"},    {212, u"~delta_l"},   {213, u"~epsilon_l"},   {214, u"~zeta_l"},
    {215, u"~eta_l"},      {216, u"~iota_l"},    {217, u"~kappa_l"},     {218, u"~lambda_l"},
    {219, u"~mu_l"},       {220, u"~nu_l"},      {221, u"~xi_l"},        {222, u"~pi_l"},
    {223, u"~rho_l"},      {224, u"~sigma"},     {225, u"~tau_l"},       {226, u"~Upsilon"},
    {227, u"~Phi"},        {228, u"~chi_l"},     {229, u"~Psi"},         {230, u"~omega_l"},
    {231, u"~derivative"}, {233, u"~emptyset"},  {234, u"~parallel"},    {235, u"~congruent"},
    {236, u"~absvalue"},   {237, u"~dotmath"},   {240, u"~exponential"}, {241, u"~equiv"},
    {242, u"~psi_l"},      {248, u"~cir"},       {249, u"~ccir"},        {254, u"~upsilon_l"},
    {255, u"~phi_l"},
};

const char16_t* const kPaletteAndKeyNames[] = {
    // Palette rows that are not templates.
    u"~intersection",
    u"~union",
    u"~plusminus",
    u"~minusplus",
    u"~divide",
    u"~dotmath",
    u"~lt",
    u"~lessoreq",
    u"~gt",
    u"~gretoreq",
    u"~equal",
    u"~notequal",
    u"~equiv",
    u"~nequiv",
    u"~theta_l",
    u"~mu_l",
    u"~pi_l",
    u"~sigma_l",
    u"~phi_l",
    u"~omega_l",
    u"~Mu",
    u"~Pi",
    u"~Sigma",
    u"~Phi",
    u"~Omega",
    u"~infinity",
    u"~derivative",
    u"~nabla",
    u"~circle",
    u"~square",
    u"~rectang",
    u"~paragram",
    u"~trapezoid",
    u"~triangle",
    u"~perpndto",
    u"~parallel",
    u"~congruent",
    u"~tilde",
    u"~intersect",
    u"~element",
    u"~noteleme",
    u"~reflexsub",
    u"~propersub",
    u"~nsupe",
    u"~notsubse",
    u"~supe",
    u"~sup",
    u"~nsupet",
    u"~nsup",
    u"~arrowdbri",
    u"~arrowdbbo",
    u"~compfunc",
    u"~circleplus",
    u"~circletimes",
    u"~circledivide",
    u"~raised_plus",
    u"~raised_minus",
    // Keyboard shortcuts.
    u"~alpha_l",
    u"~beta_l",
    u"~exponential",
    u"~gamma_l",
    // The answer field's operators.
    u"~plus",
    u"~minus",
    u"~lt",
    u"~equal",
    u"~gt",
    u"~tilde",
    // Arithmetic a student inserts.
    u"~times",
};

const char16_t* const kRewrittenGreek[] = {
    u"alpha",  u"beta",  u"chi", u"delta", u"epsilon", u"eta", u"gamma",    u"iota", u"kappa",
    u"lambda", u"mu",    u"nu",  u"omega", u"omicron", u"phi", u"thetaphi", u"pi",   u"psi",
    u"rho",    u"sigma", u"tau", u"theta", u"upsilon", u"xi",  u"zeta",
};

TEST_F(EqDataTextTest, EveryNameTheSystemUsesResolves) {
  ASSERT_EQ(loaded, 1);
  for (const auto& [byte, name] : kLegacyBytes) {
    SCOPED_TRACE(Narrow(name));
    EXPECT_NE(CharOf(name), 0u);
    EXPECT_EQ(model::LegacyByteChar(static_cast<uint8_t>(byte)), CharOf(name)) << "byte " << byte;
  }
  for (const char16_t* name : kPaletteAndKeyNames) {
    SCOPED_TRACE(Narrow(name));
    EXPECT_NE(CharOf(name), 0u);
  }
  // A Greek name without "_l" is the same small letter: old definition
  // texts are rewritten to the "_l" names, and the 8-bit table keeps
  // "~sigma".
  for (const char16_t* greek : kRewrittenGreek) {
    const std::u16string bare = std::u16string(u"~") + greek;
    SCOPED_TRACE(Narrow(bare));
    EXPECT_NE(CharOf(bare + u"_l"), 0u);
    EXPECT_EQ(CharOf(bare), CharOf(bare + u"_l"));
    // The small letter's own name is what the character reads back as.
    EXPECT_EQ(Narrow(std::u16string(reinterpret_cast<const char16_t*>(
                  eqTranslateUnicodeChar(static_cast<uint16_t>(CharOf(bare)))->name))),
              Narrow(bare + u"_l"));
  }
  // The characters whose meaning other code relies on.
  const std::pair<const char16_t*, uint32_t> meanings[] = {
      {u"~plus", u'+'},
      {u"~minus", 0x2212},
      {u"~lt", u'<'},
      {u"~equal", u'='},
      {u"~gt", u'>'},
      {u"~tilde", u'~'},
      {u"~times", 0xD7},
      {u"~divide", 0xF7},
      {u"~plusminus", 0xB1},
      {u"~pi_l", 0x3C0},
      {u"~Pi", 0x3A0},
      {u"~exponential", 0x212F},
      {u"~theta_l", 0x3B8},
      {u"~absvalue", u'|'},
      {u"~sigma_l", 0x3C3},
      {u"~thetaphi_l", 0x3D1},
      {u"~raised_plus", 0x207A},
      {u"~raised_minus", 0x207B},
  };
  for (const auto& [name, character] : meanings) {
    EXPECT_EQ(CharOf(name), character) << Narrow(name);
  }
  for (const char16_t* unknown : {u"~alpha_", u"alpha_l", u"~Alpha_l", u"~template", u"~fraction_templ"}) {
    EXPECT_EQ(CharOf(unknown), 0u) << Narrow(unknown);
  }
}

/// The face file fontconfig gives a family, empty when it is not installed
/// under that name.
std::string FaceFile(const char* family) {
  std::string path;
  // A configuration of its own, given back whole.
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* matched = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(matched)) == family &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return path;
}

/// The characters of a face's character map.
class FaceGlyphs {
 public:
  explicit FaceGlyphs(const std::string& path) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~FaceGlyphs() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FaceGlyphs(const FaceGlyphs&) = delete;
  FaceGlyphs& operator=(const FaceGlyphs&) = delete;
  bool IsOpen() const { return face_ != nullptr; }
  bool Has(uint32_t character) const { return FT_Get_Char_Index(face_, character) != 0; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_F(EqDataTextTest, EveryCharacterHasAGlyphInTheFaceItIsDrawnWith) {
  ASSERT_EQ(loaded, 1);
  const std::string productFace = std::string(NPOVEQ_PRODUCT_FONT_DIR) + "/orvantarg.otf";
  if (!fs::exists(productFace)) GTEST_SKIP() << "the product fonts were not made: " << productFace;
  // The text face "Palatino Linotype" is drawn with this face here (the
  // Win32 layer's alias table).
  const std::string textFace = FaceFile("P052");
  if (textFace.empty()) GTEST_SKIP() << "no face P052 for Palatino Linotype";
  FaceGlyphs product(productFace);
  FaceGlyphs text(textFace);
  ASSERT_TRUE(product.IsOpen());
  ASSERT_TRUE(text.IsOpen());
  for (const eq_symbol_rec& record : Symbols()) {
    SCOPED_TRACE(Narrow(NameOf(record)));
    const auto c = static_cast<uint16_t>(record.unicode);
    // A character from 255 up, or an operator, takes the product face in a
    // text of the text face; any other keeps the text face.
    if (c >= 255 || eqIsOperatorChar(c)) {
      EXPECT_TRUE(product.Has(c)) << "U+" << std::hex << c << " in Orvanta";
    } else {
      EXPECT_TRUE(text.Has(c)) << "U+" << std::hex << c << " in the text face";
    }
  }
}

}  // namespace
}  // namespace npoveq::equation
