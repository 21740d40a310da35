// The HTML import's word lists and tables. Named character references are
// the HTML standard's, from a table made at build time; the import's first
// list, whose entities are listed with the Mac OS Roman byte they stood for,
// still answers for the few names the standard lacks ("emdash").
#include "HtmlVocabulary.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "richtext/core/CharTables.h"

namespace npoveq::richtext::objects::html {
namespace {

// One list per tag group, read as kTags[group - 1]. Words are split on single spaces, and a word's
// 1-based position is its code, so the order must match the enum of that group in the header. For
// example, "p" is the 14th word of group 1, which is kTagP.
constexpr std::u16string_view kTags[kGroupCount] = {
    u"base basefont body br dir dl head hr html li listing menu ol p script title ul wbr style ",
    u"address b big blink blockquote center cite code dd dfn dt em font h1 h2 h3 h4 h5 h6 i nobr pre s small "
    u"strike strong sub sup tt u var ",
    u"a img variable ",
    u"table td th tr ",
};

// Positions follow StructureAttribute. "align" is 1 and "width" is 17, so a word added or moved
// here shifts every code after it.
constexpr std::u16string_view kStructureAttributes =
    u"align alink background bgcolor clear color href leftmargin link noshade size start text topmargin type "
    u"vlink width ";
// Positions follow FormatAttribute; for example, "face" is 4 (kAttrFace).
constexpr std::u16string_view kFormatAttributes = u"align clear color face size ";
// Groups 3 and 4 share this one list. The literals join into one string, and the space after "src"
// keeps it apart from "valign".
constexpr std::u16string_view kObjectAttributes =
    u"align alt bgcolor border cellpadding cellspacing colspan height hspace href ismap lowsrc name rowspan "
    u"src "
    u"valign vspace width ";

// Read in step with kSkippedErrors below: the word at position n is logged with kSkippedErrors[n -
// 1].
constexpr std::u16string_view kSkipped = u"applet form frame input ";
// Same order as kSkipped. For example, "form" is position 2 and gives kErrorForm.
constexpr int16_t kSkippedErrors[] = {kErrorApplet, kErrorForm, kErrorFrame, kErrorInput};

// Nine words, read in step with kAlignValues. AlignmentValue lowers its input before looking here,
// so the words stay lower case.
constexpr std::u16string_view kAlignWords =
    u"absbottom absmiddle baseline bottom center left middle right top ";
// kAlignValues[n - 1] is the value of word n of kAlignWords. For example, "middle" is word 7 and
// gives kAlignMiddle (6).
constexpr int32_t kAlignValues[] = {kAlignBottom, kAlignAbsMiddle, kAlignBaseline, kAlignBottom, kAlignCenter,
                                    kAlignLeft,   kAlignMiddle,    kAlignRight,    kAlignTop};

struct Entity {
  std::u16string_view name;
  // Byte of the Mac OS Roman set; 0x2A for names without a character. The
  // no-break space is that set's 0xCA (its 0xA0 is a dagger); the currency
  // sign is 0, since the set's 0xDB became the euro.
  uint8_t roman;
};

// NamedEntity searches this table linearly and by exact case, so the order of the entries carries
// no meaning. "Iacute" and "iacute" are separate entries.
constexpr std::array kEntities = std::to_array<Entity>({
    {u"AElig", 0xAE},  {u"Aacute", 0xE7}, {u"Acirc", 0xE5},  {u"Agrave", 0xCB}, {u"Aring", 0x81},
    {u"Atilde", 0xCC}, {u"Auml", 0x80},   {u"Ccedil", 0x82}, {u"ETH", 0x2A},    {u"Eacute", 0x83},
    {u"Ecirc", 0xE6},  {u"Egrave", 0xE9}, {u"Euml", 0xE8},   {u"Ntilde", 0x84}, {u"Oacute", 0xEE},
    {u"Ocirc", 0xEF},  {u"Ograve", 0xF1}, {u"Oslash", 0xAF}, {u"Otilde", 0xCD}, {u"Ouml", 0x85},
    {u"THORN", 0x2A},  {u"Uacute", 0xF2}, {u"Ucirc", 0xF3},  {u"Ugrave", 0xF4}, {u"Uuml", 0x86},
    {u"Yacute", 0x2A}, {u"aacute", 0x87}, {u"acute", 0xAB},  {u"acirc", 0x89},  {u"aelig", 0xBE},
    {u"agrave", 0x88}, {u"aring", 0x8C},  {u"atilde", 0x8B}, {u"auml", 0x8A},   {u"brvbar", 0x7C},
    {u"ccedil", 0x8D}, {u"cedil", 0x2A},  {u"cent", 0xA2},   {u"copy", 0xA9},   {u"curren", 0x00},
    {u"deg", 0xA1},    {u"divide", 0xD6}, {u"eacute", 0x8E}, {u"ecirc", 0x90},  {u"egrave", 0x8F},
    {u"emdash", 0xD1}, {u"eth", 0x2A},    {u"euml", 0x91},   {u"frac12", 0x2A}, {u"frac14", 0x2A},
    {u"frac34", 0x2A}, {u"iacute", 0x92}, {u"icirc", 0x94},  {u"iexcl", 0xC1},  {u"igrave", 0x93},
    {u"iquest", 0xC0}, {u"iuml", 0x95},   {u"laquo", 0xC7},  {u"Iacute", 0xEA}, {u"Icirc", 0xEB},
    {u"Igrave", 0xED}, {u"Iuml", 0xEC},   {u"macr", 0xF8},   {u"micro", 0xB5},  {u"middot", 0x2A},
    {u"nbsp", 0xCA},   {u"not", 0xC2},    {u"ntilde", 0x96}, {u"oacute", 0x97}, {u"ocirc", 0x99},
    {u"ograve", 0x98}, {u"ordf", 0xBB},   {u"ordm", 0xBC},   {u"oslash", 0xBF}, {u"otilde", 0x9B},
    {u"ouml", 0x9A},   {u"para", 0xA6},   {u"plusmn", 0xB1}, {u"pound", 0xA3},  {u"raquo", 0xC8},
    {u"reg", 0xA8},    {u"sect", 0xA4},   {u"shy", 0xD0},    {u"szlig", 0xA7},  {u"thorn", 0x2A},
    {u"times", 0x58},  {u"trade", 0xAA},  {u"uacute", 0x9C}, {u"ucirc", 0x9E},  {u"ugrave", 0x9D},
    {u"uml", 0xAC},    {u"uuml", 0x9F},   {u"yacute", 0x2A}, {u"yen", 0xB4},    {u"yuml", 0xD8},
});

// Last fallback of NamedEntity. A word's position indexes kBasicValues; for example, "gt" is 2 and
// gives '>'.
constexpr std::u16string_view kBasicEntities = u"amp gt lt quot ";
constexpr char16_t kBasicValues[] = {u'&', u'>', u'<', u'"'};

struct Colour {
  std::u16string_view name;
  // 0xRRGGBB, red in the high byte.
  uint32_t rgb;
};

// The extended colour keywords of CSS level 3 in their alphabetical order,
// without darkgrey, darkslategrey, dimgrey, grey, lightgray, lightslategrey
// and slategrey.
constexpr std::array kColours = std::to_array<Colour>({
    {u"aliceblue", 0xF0F8FF},
    {u"antiquewhite", 0xFAEBD7},
    {u"aqua", 0x00FFFF},
    {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF},
    {u"beige", 0xF5F5DC},
    {u"bisque", 0xFFE4C4},
    {u"black", 0x000000},
    {u"blanchedalmond", 0xFFEBCD},
    {u"blue", 0x0000FF},
    {u"blueviolet", 0x8A2BE2},
    {u"brown", 0xA52A2A},
    {u"burlywood", 0xDEB887},
    {u"cadetblue", 0x5F9EA0},
    {u"chartreuse", 0x7FFF00},
    {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50},
    {u"cornflowerblue", 0x6495ED},
    {u"cornsilk", 0xFFF8DC},
    {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF},
    {u"darkblue", 0x00008B},
    {u"darkcyan", 0x008B8B},
    {u"darkgoldenrod", 0xB8860B},
    {u"darkgray", 0xA9A9A9},
    {u"darkgreen", 0x006400},
    {u"darkkhaki", 0xBDB76B},
    {u"darkmagenta", 0x8B008B},
    {u"darkolivegreen", 0x556B2F},
    {u"darkorange", 0xFF8C00},
    {u"darkorchid", 0x9932CC},
    {u"darkred", 0x8B0000},
    {u"darksalmon", 0xE9967A},
    {u"darkseagreen", 0x8FBC8F},
    {u"darkslateblue", 0x483D8B},
    {u"darkslategray", 0x2F4F4F},
    {u"darkturquoise", 0x00CED1},
    {u"darkviolet", 0x9400D3},
    {u"deeppink", 0xFF1493},
    {u"deepskyblue", 0x00BFFF},
    {u"dimgray", 0x696969},
    {u"dodgerblue", 0x1E90FF},
    {u"firebrick", 0xB22222},
    {u"floralwhite", 0xFFFAF0},
    {u"forestgreen", 0x228B22},
    {u"fuchsia", 0xFF00FF},
    {u"gainsboro", 0xDCDCDC},
    {u"ghostwhite", 0xF8F8FF},
    {u"gold", 0xFFD700},
    {u"goldenrod", 0xDAA520},
    {u"gray", 0x808080},
    {u"green", 0x008000},
    {u"greenyellow", 0xADFF2F},
    {u"honeydew", 0xF0FFF0},
    {u"hotpink", 0xFF69B4},
    {u"indianred", 0xCD5C5C},
    {u"indigo", 0x4B0082},
    {u"ivory", 0xFFFFF0},
    {u"khaki", 0xF0E68C},
    {u"lavender", 0xE6E6FA},
    {u"lavenderblush", 0xFFF0F5},
    {u"lawngreen", 0x7CFC00},
    {u"lemonchiffon", 0xFFFACD},
    {u"lightblue", 0xADD8E6},
    {u"lightcoral", 0xF08080},
    {u"lightcyan", 0xE0FFFF},
    {u"lightgoldenrodyellow", 0xFAFAD2},
    {u"lightgreen", 0x90EE90},
    {u"lightgrey", 0xD3D3D3},
    {u"lightpink", 0xFFB6C1},
    {u"lightsalmon", 0xFFA07A},
    {u"lightseagreen", 0x20B2AA},
    {u"lightskyblue", 0x87CEFA},
    {u"lightslategray", 0x778899},
    {u"lightsteelblue", 0xB0C4DE},
    {u"lightyellow", 0xFFFFE0},
    {u"lime", 0x00FF00},
    {u"limegreen", 0x32CD32},
    {u"linen", 0xFAF0E6},
    {u"magenta", 0xFF00FF},
    {u"maroon", 0x800000},
    {u"mediumaquamarine", 0x66CDAA},
    {u"mediumblue", 0x0000CD},
    {u"mediumorchid", 0xBA55D3},
    {u"mediumpurple", 0x9370DB},
    {u"mediumseagreen", 0x3CB371},
    {u"mediumslateblue", 0x7B68EE},
    {u"mediumspringgreen", 0x00FA9A},
    {u"mediumturquoise", 0x48D1CC},
    {u"mediumvioletred", 0xC71585},
    {u"midnightblue", 0x191970},
    {u"mintcream", 0xF5FFFA},
    {u"mistyrose", 0xFFE4E1},
    {u"moccasin", 0xFFE4B5},
    {u"navajowhite", 0xFFDEAD},
    {u"navy", 0x000080},
    {u"oldlace", 0xFDF5E6},
    {u"olive", 0x808000},
    {u"olivedrab", 0x6B8E23},
    {u"orange", 0xFFA500},
    {u"orangered", 0xFF4500},
    {u"orchid", 0xDA70D6},
    {u"palegoldenrod", 0xEEE8AA},
    {u"palegreen", 0x98FB98},
    {u"paleturquoise", 0xAFEEEE},
    {u"palevioletred", 0xDB7093},
    {u"papayawhip", 0xFFEFD5},
    {u"peachpuff", 0xFFDAB9},
    {u"peru", 0xCD853F},
    {u"pink", 0xFFC0CB},
    {u"plum", 0xDDA0DD},
    {u"powderblue", 0xB0E0E6},
    {u"purple", 0x800080},
    {u"red", 0xFF0000},
    {u"rosybrown", 0xBC8F8F},
    {u"royalblue", 0x4169E1},
    {u"saddlebrown", 0x8B4513},
    {u"salmon", 0xFA8072},
    {u"sandybrown", 0xF4A460},
    {u"seagreen", 0x2E8B57},
    {u"seashell", 0xFFF5EE},
    {u"sienna", 0xA0522D},
    {u"silver", 0xC0C0C0},
    {u"skyblue", 0x87CEEB},
    {u"slateblue", 0x6A5ACD},
    {u"slategray", 0x708090},
    {u"snow", 0xFFFAFA},
    {u"springgreen", 0x00FF7F},
    {u"steelblue", 0x4682B4},
    {u"tan", 0xD2B48C},
    {u"teal", 0x008080},
    {u"thistle", 0xD8BFD8},
    {u"tomato", 0xFF6347},
    {u"turquoise", 0x40E0D0},
    {u"violet", 0xEE82EE},
    {u"wheat", 0xF5DEB3},
    {u"white", 0xFFFFFF},
    {u"whitesmoke", 0xF5F5F5},
    {u"yellow", 0xFFFF00},
    {u"yellowgreen", 0x9ACD32},
});
// Keeps the table and ColourNameCount honest if an entry is added or dropped.
static_assert(kColours.size() == 140);

}  // namespace

// Any group outside 1..kGroupCount gives an empty view. AddWords then adds nothing, and
// FindListWord finds nothing in it.
std::u16string_view TagList(int32_t group) {
  return group >= 1 && group <= kGroupCount ? kTags[group - 1] : std::u16string_view{};
}

// Groups 3 and 4 return the same list, so an ObjectAttribute code means the same for links,
// pictures and tables. Any other group value gives an empty list.
std::u16string_view AttributeList(int32_t group) {
  switch (group) {
    case kGroupStructure:
      return kStructureAttributes;
    case kGroupFormat:
      return kFormatAttributes;
    case kGroupObjects:
    case kGroupTables:
      return kObjectAttributes;
    default:
      return {};
  }
}

std::u16string_view SkippedList() { return kSkipped; }

// The position comes from FindListWord(SkippedList(), word). A word not found gives position 0,
// which maps to 0 here, as does any position past the four entries.
int16_t SkippedError(int32_t position) {
  return position >= 1 && position <= static_cast<int32_t>(std::size(kSkippedErrors))
             ? kSkippedErrors[position - 1]
             : 0;
}

// Compares exact code units, so case matters. FindListWord(kBasicEntities, u"quot") returns 4, and
// u"Quot" returns 0.
int32_t FindListWord(std::u16string_view list, std::u16string_view word) {
  int32_t position = 1;
  size_t start = 0;
  while (start < list.size()) {
    // A list without a final space ends at list.size(), and start then passes the end and stops
    // the loop.
    size_t end = list.find(u' ', start);
    if (end == std::u16string_view::npos) end = list.size();
    // The shown lists never produce an empty piece, so an empty word is not found in them.
    if (list.substr(start, end - start) == word) return position;
    ++position;
    // Steps over the single separating space. Two spaces in a row would make an empty word and
    // count a position.
    start = end + 1;
  }
  return 0;
}

namespace {

using WordTable = std::unordered_map<std::u16string_view, int32_t>;

/// Each word of the list with its 1-based position or'ed with high; a word
/// already in the table keeps its first entry. The views point into the
/// static list.
void AddWords(WordTable& table, std::u16string_view list, int32_t high) {
  // Same splitting as FindListWord, so a word's code here equals its position there.
  int32_t position = 1;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(u' ', start);
    if (end == std::u16string_view::npos) end = list.size();
    // emplace does not overwrite, so when groups are added in order, a tag found in two groups
    // keeps the lower group.
    table.emplace(list.substr(start, end - start), high | position);
    ++position;
    start = end + 1;
  }
}

int32_t Lookup(const WordTable& table, std::u16string_view word) {
  // An empty name returns 0 without touching the table.
  if (word.empty()) return 0;
  auto found = table.find(word);
  return found == table.end() ? 0 : found->second;
}

}  // namespace

int32_t TagCode(std::u16string_view name) {
  // Built once, on the first call, from all groups in order; the views in the map point into the
  // static lists.
  static const WordTable table = [] {
    WordTable words;
    // The group goes in the high 16 bits. For example, "td" is group 4, position 2, giving
    // 0x40002; code >> 16 gives the group back and code & 0xFFFF the position.
    for (int32_t group = 1; group <= kGroupCount; ++group) AddWords(words, TagList(group), group << 16);
    return words;
  }();
  return Lookup(table, name);
}

int32_t AttributeCode(int32_t group, std::u16string_view word) {
  // One table per group with high set to 0, so each code is the plain position. For example,
  // AttributeCode(kGroupFormat, u"face") returns 4.
  static const std::array<WordTable, kGroupCount> tables = [] {
    std::array<WordTable, kGroupCount> all;
    for (int32_t group = 1; group <= kGroupCount; ++group) AddWords(all[group - 1], AttributeList(group), 0);
    return all;
  }();
  // Checked before indexing, because tables has only kGroupCount entries.
  if (group < 1 || group > kGroupCount) return 0;
  return Lookup(tables[static_cast<size_t>(group - 1)], word);
}

namespace {

struct StandardEntity {
  std::u16string_view name;
  bool bare;  ///< also known without its semicolon
  // A string rather than one unit, so a reference can expand to more than one code unit.
  std::u16string_view value;
};

// The HTML standard's named character references, sorted by name.
constexpr StandardEntity kStandardEntities[] = {
#include "HtmlEntities.inc"
};

// Binary search, so the included table must stay sorted by name in code-unit order, the same order
// as operator< on u16string_view. The pointer returned points into the static table.
const StandardEntity* FindStandardEntity(std::u16string_view name) {
  const auto* end = std::end(kStandardEntities);
  const auto* found =
      std::lower_bound(std::begin(kStandardEntities), end, name,
                       [](const StandardEntity& e, std::u16string_view n) { return e.name < n; });
  // lower_bound gives where name would go. Only an equal name at that place counts as found.
  return found != end && found->name == name ? found : nullptr;
}

}  // namespace

std::u16string NamedEntity(std::u16string_view name, bool semicolon) {
  // With a semicolon, any standard name matches. Without one, only names marked bare match. A
  // standard name that is not bare and has no semicolon falls through to the older lists below.
  if (const StandardEntity* standard = FindStandardEntity(name); standard && (semicolon || standard->bare)) {
    return std::u16string(standard->value);
  }
  // The import's first list, for the names the standard lacks ("emdash").
  for (const Entity& entity : kEntities) {
    if (entity.name == name) {
      if (entity.roman == 0) return u"\u00a4";  // the set's currency sign became the euro
      // Bytes below 0x80 stand for themselves. Higher bytes index MacRomanTable from 0x80, so byte
      // 0x80 reads entry 0.
      return std::u16string(1, entity.roman < 0x80
                                   ? char16_t{entity.roman}
                                   : static_cast<char16_t>(MacRomanTable()[entity.roman - 0x80]));
    }
  }
  // An empty result tells the caller the name is unknown in every list.
  int32_t basic = FindListWord(kBasicEntities, name);
  return basic != 0 ? std::u16string(1, kBasicValues[basic - 1]) : std::u16string();
}

// Tries prefixes from longest to shortest, so the first bare hit is the longest. For example,
// "copyx" fails as a whole, then "copy" matches and 4 is returned. Prefixes of one unit are never
// tried.
size_t BareEntityPrefix(std::u16string_view name) {
  for (size_t length = name.size(); length > 1; --length) {
    // Each try is a binary search, so the cost grows with the length of name times the log of the
    // table size.
    const StandardEntity* standard = FindStandardEntity(name.substr(0, length));
    if (standard && standard->bare) return length;
  }
  return 0;
}

int32_t StandardEntityCount() { return static_cast<int32_t>(std::size(kStandardEntities)); }

// Linear scan with exact case: "Red" is not found, so callers lower the name first.
std::optional<uint32_t> ColourName(std::u16string_view name) {
  for (const Colour& colour : kColours) {
    if (colour.name == name) return colour.rgb;
  }
  return std::nullopt;
}

int32_t ColourNameCount() { return static_cast<int32_t>(kColours.size()); }

int32_t AlignmentValue(std::u16string_view word) {
  // Only ASCII A-Z are lowered (adding 32); other units are left as they are. For example,
  // "Center" becomes "center", which is position 5 and gives kAlignCenter (1).
  std::u16string lowered(word);
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  int32_t position = FindListWord(kAlignWords, lowered);
  return position != 0 ? kAlignValues[position - 1] : 0;
}

}  // namespace npoveq::richtext::objects::html
