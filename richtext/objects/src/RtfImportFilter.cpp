// The Rich Text Format import. Control words are looked up in eight word
// tables; groups keep their style, paragraph and font on a stack; text is
// handed out in chunks that end where the style, font or paragraph format
// changes, so each run reaches the document with its own format. Hostile
// sources (unbalanced braces, huge numbers, deep nesting, truncated bytes)
// end in what could be read, never past the source.
#include "richtext/objects/LorimRTFImportFilter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "CodePageText.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/windows/LorimWindows.h"
#include "richtext/windows/PictToWmf.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint32_t kRtfFeatures = 0x0100050F;
// PrepareImport gives up with kTooOld, before any state is reset, when there is no import record
// or its version is below this.
constexpr int32_t kMinimumVersion = 0x10015;
constexpr int32_t kTooOld = 528;
constexpr int32_t kDefaultVerticalMargin = 72;  // points
constexpr int32_t kDefaultHorizontalMargin = 90;
// Control words keep at most this many characters. ParseControlWord still reads the letters and
// digits past it, so an overlong word ends at the same place and only its stored form is cut.
constexpr size_t kMaxWord = 31;
// Font table names stop growing at this many characters. Bytes from plain text and from \'hh
// escapes both count, before DecodeName turns pairs of bytes into single characters.
constexpr size_t kMaxFontName = 62;
// The on value of a style switch. HandleCharacterWord uses 0 instead only when the word carries an
// explicit 0 parameter, as in b0.
constexpr int16_t kOn = -1;
constexpr uint16_t kLineBreak = 10;
constexpr uint16_t kSpace = 0x20;
constexpr int kOutlineStyle = 3;
constexpr int kShadowStyle = 4;
// The keep-together bit of class_word. keep and keepn set it, and HandleSymbol's paragraph case
// carries keepn's bit on to the next paragraph.
constexpr uint16_t kKeepTogether = 0x0001;
// Values of char_set set by the ansi and mac words. HandleSymbol uses its Windows bytes only for
// kWindowsSet, and the Mac Roman bytes for any other value.
constexpr int32_t kWindowsSet = 2;
constexpr int32_t kMacSet = 1;
// Codes handed to LogError for a group skipped whole, for merged cells, for character spacing that
// import_flags turn away, and for dotted borders that import_flags turn away.
constexpr int16_t kErrorSkipped = 1;
constexpr int16_t kErrorMergedCells = 20;
constexpr int16_t kErrorSpacing = 22;
constexpr int16_t kErrorDottedBorder = 23;
/// Binary data ("bin") whose count reaches past the end of the source.
constexpr int16_t kErrorBinaryPastEnd = 24;
// Bits of import_flags. Pictures and objects are made only with kImportPictures, and tc and xe
// entries become targets only with the bit for their own kind.
constexpr uint32_t kImportPictures = 0x100;
constexpr uint32_t kImportIndexTargets = 0x10000;
constexpr uint32_t kImportContentsTargets = 0x20000;
constexpr int32_t kIndexTarget = 2;
constexpr int32_t kContentsTarget = 4;
// With these bits set, expnd is logged instead of applied, brdrdot is logged and stored as another
// border kind, and sl goes into the extra-leading field instead of the line-height field.
constexpr uint32_t kNoSpacingImport = 0x400000;
constexpr uint32_t kNoDottedBorders = 0x800000;
constexpr uint32_t kLeadingAsExtra = 0x8000000;
constexpr uint32_t kResultPicture = 0x8000000;  ///< in an object's type: it is an object's result

// table_values indexes of a paragraph format.
constexpr int kBorderWord = 3;
constexpr int kBorderSpacing = 4;
constexpr int kShading = 5;
constexpr int kDefaultCellBorder = 6;
constexpr int kBorderSpacingValue = 7;
constexpr int kTableId = 8;
constexpr int kTableKind = 9;
// Written into table_values[kTableKind] of every row template that StartRow builds.
constexpr int32_t kRtfTableKind = 2;
constexpr int kLeftBorderColour = 11;
constexpr int kTopBorderColour = 12;
constexpr int kRightBorderColour = 13;
constexpr int kBottomBorderColour = 14;

// Each table holds one group's control words, every word ending in a space; a word's 1-based place
// in its table is its index. HandleSymbol and HandlePageWord switch on those places by number, so
// inserting or reordering a word in the first or fourth table changes what their cases mean. The
// other handlers find indexes by name through W.
constexpr std::u16string_view kWordTables[8] = {
    u"bullet emdash endash ldblquote line lquote page par rdblquote rquote sect tab ",
    u"comment footer footerl footerf footerr footnote ftncn ftnsep ftnsepc header headerl headerf headerr "
    u"rxe ",
    u"ansi ansicpg bin colortbl deff fonttbl jpegblip mac macpict objdata object objh objw pc pca pict pich "
    u"pichgoal "
    u"picscalex picscaley picw picwgoal result rtf sbasedon stylesheet trowd u uc wmetafile ",
    u"margb margl margr margt paperh paperw ",
    u"box brdrb brdrcf brdrdb brdrdot brdrl brdrr brdrs brdrsh brdrt brdrth brdrw brsp fi keep keepn li "
    u"pagebb "
    u"pard qc qj ql qr ri sa sb shading sl tldot tlhyph tqc tqdec tqr tx ",
    u"b bk blue caps cchs cf dn expnd f fcharset fs green i outl plain red s scaps shad strike sub super tc "
    u"tcl ul "
    u"uld uldb ulw up v xe ",
    u"cell cellx clbrdrb clbrdrl clbrdrr clbrdrt clcbpat clmgf clmrg clpadb clpadfb clpadfl clpadfr clpadft "
    u"clpadl "
    u"clpadr clpadt clshdng clvertalb clvertalc clvertalt intbl row trbrdrb trbrdrh trbrdrl trbrdrr trbrdrv "
    u"trbrdrt trgaph trhdr trkeep trleft trqc trql trqr trrh ",
    u"author buptim creatim doccomm dy edmins hr id keywords min mo nextfile noofchars nofpages nofwords "
    u"operator printtim revtim sec subject title verno version yr ",
};

// The groups in the order of kWordTables, starting at 1 so that IndexIn reaches table group - 1
// and 0 can mean no group.
enum Group { kSymbols = 1, kDestinations, kDocument, kPage, kParagraph, kCharacter, kTable, kInformation };

/// The 1-based index of the word in the group's table, 0 when it is not
/// there. Every word read, and every comparison of a handler, asks: the
/// tables are indexed once instead of scanned each time.
int32_t IndexIn(int group, std::u16string_view word) {
  // Built once, on the first call, and kept from then on. The map keys are views into the
  // constexpr string literals above, which last as long as the program, so no word is copied.
  static const auto kIndexes = [] {
    std::array<std::unordered_map<std::u16string_view, int32_t>, std::size(kWordTables)> indexes;
    for (size_t g = 0; g < std::size(kWordTables); ++g) {
      const std::u16string_view table = kWordTables[g];
      int32_t index = 1;
      // A word is taken only when a space follows it, so each table must end in a space or its
      // last word is never found. A word repeated inside one table keeps its first index, because
      // emplace does not replace an existing key.
      for (size_t at = 0, end; (end = table.find(u' ', at)) != std::u16string_view::npos; at = end + 1) {
        indexes[g].emplace(table.substr(at, end - at), index++);
      }
    }
    return indexes;
  }();
  // A group outside 1 to 8, such as the 0 of a Word that matched nothing, finds no word.
  if (group < 1 || group > static_cast<int>(std::size(kWordTables))) return 0;
  const auto& index = kIndexes[static_cast<size_t>(group - 1)];
  const auto found = index.find(word);
  return found == index.end() ? 0 : found->second;
}

/// The index of the word in its table by name, for the handlers.
int32_t W(int group, std::u16string_view word) { return IndexIn(group, word); }

/// A picture's size as the 16-bit value a subclass is given.
int16_t Size16(int32_t size) { return static_cast<int16_t>(std::clamp<int32_t>(size, 0, INT16_MAX)); }

// ASCII letters only; any other character ends a control word's name.
bool IsLetter(uint16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(uint16_t c) { return c >= u'0' && c <= u'9'; }
// The value of a hex digit in either case, or -1. Callers test for -1 before combining two digits,
// so a bad digit never makes a byte.
int HexValue(uint16_t c) {
  if (IsDigit(c)) {
    return c - u'0';
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  return -1;
}

// Writes the name length-first: name[0] holds the count and the characters follow it, cut to 64.
// The array is zeroed first so that characters of a longer earlier name do not remain after the
// new one. LM_FONT_NAME_CSTR is cleared to go with this form.
void SetPascalName(font_info& font, const std::u16string& name) {
  size_t length = std::min<size_t>(name.size(), 64);
  std::memset(font.name, 0, sizeof font.name);
  font.name[0] = static_cast<uint16_t>(length);
  for (size_t i = 0; i < length; ++i) {
    font.name[i + 1] = name[i];
  }
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
}

}  // namespace

// Marks a field as set by the style sheet entry being read. The masks mirror style_ and par_ byte
// for byte, so a field's offset inside its record is its offset inside the mask: a 4-byte field 8
// bytes into par_ zeroes parMask_ bytes 8 to 11. Outside the style sheet this does nothing, and a
// field in neither record changes no mask.
template <class T>
void LorimRTFImportFilter::Given(const T& field) {
  if (sheetDepth_ == 0) {
    return;
  }
  const auto at = reinterpret_cast<uintptr_t>(&field);
  auto clear = [&](const auto& record, auto& mask) {
    const auto base = reinterpret_cast<uintptr_t>(&record);
    if (at >= base && at + sizeof(T) <= base + sizeof record) {
      std::memset(reinterpret_cast<uint8_t*>(&mask) + (at - base), 0, sizeof(T));
    }
  };
  clear(style_, styleMask_);
  clear(par_, parMask_);
}

// previousRow_ starts with -1 columns, meaning no table row has gone out yet, so CommitParagraph
// does not compare the first row with anything. cell_border holds one bit in each of the four side
// bytes, the same value box sets for a paragraph.
LorimRTFImportFilter::LorimRTFImportFilter() {
  kind = LM_FILTER_KIND_RTF;
  features = kRtfFeatures;
  cell_border = 0x01010101;
  previousRow_.table_columns = -1;
}

// Returns 0 when lmVerifyRTF accepts the source at start_pos, and LM_NO_SUCH_FILTER for any other
// result.
int16_t LorimRTFImportFilter::VerifyFormat() {
  return lmVerifyRTF(file_ref, read_proc, start_pos) == 0 ? 0 : static_cast<int16_t>(LM_NO_SUCH_FILTER);
}

// Must run before the first TranslateNextChunk. It empties the group stack, the font and colour
// tables and the style sheet, and resets the row state, so one filter object can translate several
// sources. The starting style, paragraph and font come from the translator.
int32_t LorimRTFImportFilter::PrepareImport() {
  if (!import_rec || import_rec->version < kMinimumVersion) {
    return kTooOld;
  }
  stack_.clear();
  fonts_.clear();
  colours_.clear();
  sheet_.clear();
  sheetDepth_ = 0;
  style_ = translator.style;
  par_ = translator.par;
  font_ = translator.font;
  // defaultPar_ stands for the normal paragraph until a style sheet entry 0 replaces it. sheetPar_
  // stays the paragraph every style sheet entry starts from.
  defaultPar_ = translator.par;
  sheetPar_ = translator.par;
  // No font number is -1 in the usual case, so the first font table read applies the default font.
  lastDefaultFont_ = -1;
  unicodeSkip_ = 1;
  codePage_ = defaultCodePage_ = 0;
  leadByte_ = 0;
  rowDefinitions_ = inTable_ = cellIndex_ = 0;
  pendingParFlags_ = nextParFlags_ = 0;
  previousRow_.table_columns = -1;
  // Fills translator.info, whose page and margin rectangles are read and adjusted below.
  lmGetDocInfo(import_doc, &translator.info);
  // Tabs measured from a tab base of the document's own are moved by it
  // and by the page area's left edge; a base of -1 is the page area itself.
  tabShift_ = 0;
  if (const int32_t base = lmGetTabBase(import_doc); base >= 0) {
    rectangle area{};
    lmAreaBounds(import_doc, &area, nullptr);
    // HandleParagraphWord adds tabShift_ to every tx position.
    tabShift_ = base - area.left;
  }
  // rects_b[0] is the page and rects_b[1] holds the margins, the same pair that HandlePageWord
  // writes.
  rectangle& page = translator.info.rects_b[0];
  rectangle& margins = translator.info.rects_b[1];
  if (lmEmptyRect(&page)) {
    // No page yet: the page area with its margins, at the origin.
    rectangle area{};
    lmAreaBounds(import_doc, &area, nullptr);
    page.top = 0;
    page.left = 0;
    // For a page area 500 units high with top and bottom margins of 72, the page becomes 644 high.
    page.bottom = area.bottom - area.top + margins.top + margins.bottom;
    page.right = area.right - area.left + margins.left + margins.right;
    translator.info_changed = 1;
  }
  // The margins a document has when it names none.
  const int32_t vertical = lmPointsizeToScreen(import_doc, kDefaultVerticalMargin << 16) >> 16;
  const int32_t horizontal = lmPointsizeToScreen(import_doc, kDefaultHorizontalMargin << 16) >> 16;
  // Compared first so that info_changed is raised only when the margins really change. The
  // source's marg words may set them again later.
  if (margins.top != vertical || margins.bottom != vertical || margins.left != horizontal ||
      margins.right != horizontal) {
    margins.top = margins.bottom = vertical;
    margins.left = margins.right = horizontal;
    translator.info_changed = 1;
  }
  return 0;
}

// Releases the group stack's storage as well as emptying it. The style sheet and the row state
// stay until the next PrepareImport.
int32_t LorimRTFImportFilter::FinishTranslation() {
  stack_.clear();
  stack_.shrink_to_fit();
  fonts_.clear();
  colours_.clear();
  return 0;
}

// Skips the rest of the group the information word stands in, through its closing brace, which
// SkipGroup also pops.
void LorimRTFImportFilter::SkipInfoGroup(int32_t, int32_t) { SkipGroup(); }

void LorimRTFImportFilter::MapDocumentCharacters(lm_ref) {}

// Called for destination words and for words no table holds; here it ignores them.
void LorimRTFImportFilter::UnknownWord(const std::u16string&, int32_t) {}

// Returning 0 means the picture was not taken, so ReadPictureGroup and ReadObject go on to build
// an embed from the data themselves.
int32_t LorimRTFImportFilter::ImportPicture(int32_t, memory_ref, int16_t, int16_t) { return 0; }

void LorimRTFImportFilter::AddEntryTarget(const uint16_t* text, int32_t length) {
  // A trailing semicolon of the entry's text is dropped, so "Intro;" makes the target "Intro".
  // Nothing is made for empty text, for a kind import_flags do not ask for, or when there is no
  // import record.
  if (length > 0 && text[length - 1] == u';') {
    --length;
  }
  const uint32_t wanted = entryIsIndex_ ? kImportIndexTargets : kImportContentsTargets;
  if (length <= 0 || !(import_flags & wanted) || !import_rec) {
    return;
  }
  if (translator.target_present) {
    lmInsertURL(import_rec, &translator.target_link, nullptr, 0);  // frees a long URL not yet flushed
  }
  // The new link's type and range are filled in only after lmInsertURL has taken its text. The
  // link is then kept in translator.target_link with target_present set, so a later entry flushes
  // it first.
  lm_hyperlink link{};
  link.callback = lmStandardTargetCallback;
  link.styles[0] = target_styles[0];
  link.current_style = entryIsIndex_ ? target_styles[0] : target_styles[1];
  lmInsertURL(import_rec, &link, text, length);
  link.type = entryIsIndex_ ? kIndexTarget : kContentsTarget;
  link.start = entryStart_;
  // The range runs from the place where the entry word was read to the present output place, and
  // it covers at least one character: start 40 with output still at 40 gives end 41.
  link.end = std::max(OutputOffset(), entryStart_ + 1);
  translator.target_link = link;
  translator.target_present = 1;
}

// An object that was read but never emitted is still owned by the filter here.
LorimRTFImportFilter::~LorimRTFImportFilter() {
  if (waitingObject_) {
    lmEmbedDispose(waitingObject_);
  }
}

// Converts a twips parameter to screen units. The value is scaled in 16.16 fixed point, keeping as
// many fraction bits as hold the product below 1600 × 65536. 1440 keeps all 16 bits (product
// 94,371,840); 32767 needs 5 halvings and keeps 11 bits. The result is shifted back, and the
// division by 20 turns twips into points.
int32_t LorimRTFImportFilter::TwipsToUnits(int32_t value, bool is_unsigned) {
  // The parameter arrives already cut to 16 bits. With is_unsigned, 40000, which is stored as
  // -25536, is read back as 40000.
  int32_t v = is_unsigned ? static_cast<int32_t>(static_cast<uint16_t>(value)) : static_cast<int16_t>(value);
  int32_t magnitude = std::abs(v);
  int halvings = 0;
  while ((magnitude >> halvings) >= 1600) {
    ++halvings;
  }
  int shift = std::max(16 - halvings, 0);
  int32_t scaled = lmPointsizeToScreen(import_doc, v * (1 << shift));
  return (scaled / (1 << shift)) / 20;
}

// ---------------------------------------------------------------------------
// Lexing

LorimRTFImportFilter::Word LorimRTFImportFilter::ParseControlWord() {
  // Reads what follows a backslash, which the caller has already consumed. An escaped character
  // comes back with has_literal set, and a known word comes back with its group and index. The \*
  // mark gives group kDestinations with index 0, and anything not recognised gives group 0.
  Word out;
  uint16_t c = 0;
  if (GetNextChar(&c) != 0) {
    return out;
  }
  // \'hh gives the byte as a literal. When either digit is not hex, both characters are still
  // consumed and nothing is returned.
  if (c == u'\'') {
    uint16_t high = 0;
    uint16_t low = 0;
    if (GetNextChar(&high) == 0 && GetNextChar(&low) == 0 && HexValue(high) >= 0 && HexValue(low) >= 0) {
      out.has_literal = true;
      out.literal = static_cast<uint16_t>(HexValue(high) * 16 + HexValue(low));
    }
    return out;
  }
  // TranslateNextChunk skips the whole group on this mark, so any destination marked optional is
  // dropped, whether its word is known or not.
  if (c == u'*') {
    out.group = kDestinations;
    return out;
  }
  if (c == u'\r' || c == u'\n') {
    // A backslash ending a line is a paragraph mark.
    out.group = kSymbols;
    out.index = W(kSymbols, u"par");
    return out;
  }
  // These escaped characters come back as literals so that callers treat them as text and not as
  // group marks.
  if (c == u'\\' || c == u'{' || c == u'}' || c == u':') {
    out.has_literal = true;
    out.literal = c;
    return out;
  }
  if (!IsLetter(c)) {
    return out;  // control symbols other than the literal ones
  }
  std::u16string word(1, static_cast<char16_t>(c));
  if (c == u'u' && IsDigit(PeekChar())) {
    // \uN ends after its digits: a letter after them is the fallback.
    while (IsDigit(PeekChar()) && GetNextChar(&c) == 0) {
      if (word.size() < kMaxWord) {
        word.push_back(static_cast<char16_t>(c));
      }
    }
    // Only one space after the digits belongs to the word, so the fallback character stays in the
    // source for SkipUnicodeFallback. With "u233e", the word is u233 and the "e" is the fallback.
    if (PeekChar() == kSpace) {
      GetNextChar(&c);
    }
    LookupWord(word, kSpace, out);
    return out;
  }
  // Other words run until a delimiter. A backslash, a brace or a semicolon stays in the source for
  // the caller. Any other character outside letters, digits and "-" is consumed as the delimiter;
  // this is how the space that ends a word disappears.
  uint16_t delimiter = 0;
  for (;;) {
    uint16_t next = PeekChar();
    if (next == 0 || next == u'\\' || next == u'{' || next == u'}' || next == u';') {
      break;
    }
    if (GetNextChar(&c) != 0) {
      break;
    }
    if (!(IsLetter(c) || IsDigit(c) || c == u'-')) {
      delimiter = c;
      break;
    }
    if (word.size() < kMaxWord) {
      word.push_back(static_cast<char16_t>(c));
    }
  }
  LookupWord(word, delimiter, out);
  return out;
}

void LorimRTFImportFilter::LookupWord(const std::u16string& word, uint16_t delimiter, Word& out) {
  // The leading letters name the word; whatever follows them is its parameter.
  size_t letters = 0;
  while (letters < word.size() && IsLetter(word[letters])) {
    ++letters;
  }
  std::u16string_view name(word.data(), letters);
  // Digits accumulate unsigned in 32 bits, then are cut to 16.
  auto parameterFrom = [&](size_t at, int32_t& value) {
    bool negative = at < word.size() && word[at] == u'-';
    if (negative) {
      ++at;
    }
    uint32_t accumulated = 0;
    bool any = false;
    // unsigned_value keeps the whole 32-bit count, and only for a non-negative parameter, so bin
    // counts above 32767 are not cut.
    out.unsigned_value = 0;
    for (; at < word.size() && IsDigit(word[at]); ++at) {
      accumulated = accumulated * 10u + static_cast<uint32_t>(word[at] - u'0');
      any = true;
    }
    if (!negative) {
      out.unsigned_value = accumulated;
    } else {
      accumulated = 0u - accumulated;
    }
    // The count is cut to 16 bits and read as signed. fs70000 accumulates 70000, keeps 0x1170 and
    // gives 4464; li-100 negates 100 to 0xFFFFFF9C and gives -100.
    value = static_cast<int16_t>(static_cast<uint16_t>(accumulated & 0xFFFFu));
    return any;
  };
  // Tables are tried in group order, and the first table that holds the name wins.
  for (int group = kSymbols; group <= kInformation; ++group) {
    int32_t index = IndexIn(group, name);
    if (index == 0) {
      continue;
    }
    out.group = group;
    out.index = index;
    if (letters < word.size() && (IsDigit(word[letters]) || word[letters] == u'-')) {
      out.has_parameter = parameterFrom(letters, out.parameter);
    }
    // A word without digits takes the code of its delimiter as its parameter, so handlers that
    // need to know whether a parameter was given test has_parameter.
    if (!out.has_parameter) {
      out.parameter = delimiter;
    }
    // Destination words also go to UnknownWord, together with their parameter.
    if (group == kDestinations) {
      UnknownWord(word, out.parameter);
    }
    return;
  }
  // A word no table holds is split at its first digit, so "xyz12" is reported as "xyz" with 12.
  int32_t number = 0;
  size_t cut = 0;
  while (cut < word.size() && !IsDigit(word[cut])) {
    ++cut;
  }
  parameterFrom(cut, number);
  UnknownWord(word.substr(0, cut), number);
}

// ---------------------------------------------------------------------------
// Groups

void LorimRTFImportFilter::PushState() { stack_.push_back({style_, par_, font_, unicodeSkip_, codePage_}); }

// Restores the state pushed at the matching "{". A "}" with nothing pushed changes nothing, so
// unbalanced closing braces cannot pop past the document's own state.
int32_t LorimRTFImportFilter::PopState() {
  if (stack_.empty()) {
    return 0;  // a "}" without its "{"
  }
  const GroupState& top = stack_.back();
  style_ = top.style;
  par_ = top.par;
  font_ = top.font;
  unicodeSkip_ = top.unicode_skip;
  codePage_ = top.code_page;
  stack_.pop_back();
  // tc and xe record the stack size when they are read inside their group. Once a pop takes the
  // stack below that size, the group has closed and its collected text becomes a target. An entry
  // read with 3 states pushed fires at the pop that leaves 2.
  if (entryDepth_ > stack_.size()) {
    AddEntryTarget(reinterpret_cast<const uint16_t*>(entryText_.data()),
                   static_cast<int32_t>(entryText_.size()));
    entryDepth_ = 0;
    entryText_.clear();
  }
  bool styleChanged = std::memcmp(&style_, &translator.style, sizeof style_) != 0;
  bool fontChanged = std::memcmp(&font_, &translator.font, sizeof font_) != 0;
  // With no text waiting, the restored format goes to the translator at once and the chunk goes
  // on. With text waiting, the chunk ends so that text keeps the format it was written in, and
  // TranslateNextChunk hands style_ and font_ over at the start of the next chunk.
  if (!Pending()) {
    if (styleChanged) {
      translator.style = style_;
      translator.style_changed = 1;
    }
    if (fontChanged) {
      translator.font = font_;
      translator.font_changed = 1;
    }
    return 0;
  }
  // A target waiting in the translator also ends the chunk.
  return styleChanged || fontChanged || translator.target_present ? 1 : 0;
}

// Skips a group whose "{" has already been read and pushed. depth counts nested braces. Every
// backslash goes to SkipControl, so escaped braces are not counted and bin data is passed over.
// The matching "}" pops the pushed state and closes a style sheet level, as TranslateNextChunk
// does; running out of source marks the source ended without popping.
void LorimRTFImportFilter::SkipGroup() {
  int32_t depth = 1;
  uint16_t c = 0;
  while (!sourceEnded_ && GetNextChar(&c) == 0) {
    if (c == u'\\') {
      SkipControl();
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}' && --depth == 0) {
      popEnds_ |= PopState();
      CloseSheetGroup();
      return;
    }
  }
  sourceEnded_ = true;
}

// Passes over one control word or control symbol without looking it up in the tables.
void LorimRTFImportFilter::SkipControl() {
  uint16_t c = 0;
  if (GetNextChar(&c) != 0 || !IsLetter(c)) {
    return;  // a control symbol: the character is taken with the backslash
  }
  // Only "bin" matters here: its data may hold braces and backslashes.
  bool bin = c == u'b';
  size_t letters = 1;
  while (IsLetter(PeekChar()) && GetNextChar(&c) == 0) {
    // bin is matched letter by letter: "bin12" skips 12 bytes, while "b", "bi" or "binx" are other
    // words whose digits are only read.
    bin = bin && letters < 3 && c == u"bin"[letters];
    ++letters;
  }
  bin = bin && letters == 3;
  const bool negative = PeekChar() == u'-';
  if (negative) {
    GetNextChar(&c);
  }
  uint32_t count = 0;
  bool digits = false;
  while (IsDigit(PeekChar()) && GetNextChar(&c) == 0) {
    count = count * 10u + static_cast<uint32_t>(c - u'0');
    digits = true;
  }
  // One trailing space belongs to the word; any other delimiter is left in the source.
  if (PeekChar() == kSpace) {
    GetNextChar(&c);
  }
  // A negative or missing count skips nothing.
  if (bin && digits && !negative) {
    SkipBinary(count);
  }
}

// Reads count characters without looking at them. If the source ends first, the error is logged,
// the source is marked ended and false is returned. A count of 0 reads nothing.
bool LorimRTFImportFilter::SkipBinary(uint32_t count) {
  uint16_t c = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (GetNextChar(&c) != 0) {
      BinaryPastEnd();
      return false;
    }
  }
  return true;
}

// The error covers one character at the present output place. Ending the source stops
// TranslateNextChunk's loop and every reader that tests sourceEnded_.
void LorimRTFImportFilter::BinaryPastEnd() {
  const int32_t at = OutputOffset();
  LogError(kErrorBinaryPastEnd, at, at + 1, nullptr, 1);
  sourceEnded_ = true;
}

void LorimRTFImportFilter::SkipUnicodeFallback() {
  for (int16_t i = 0; i < unicodeSkip_; ++i) {
    uint16_t next = PeekChar();
    if (next == 0 || next == u'{' || next == u'}') {
      return;
    }
    uint16_t c = 0;
    GetNextChar(&c);
    if (c == u'\\') {
      ParseControlWord();  // a control word counts as one character
    }
  }
}

// ---------------------------------------------------------------------------
// Tables of the document

void LorimRTFImportFilter::ReadFontTable() {
  // Reads the font table group after its fonttbl word. TranslateNextChunk pushed the group's "{",
  // so level starts at 1 and the final "}" pops it. Entries such as "{\f0\fcharset0 Name;}" are
  // collected in entry and added at each semicolon.
  FontEntry entry;
  int32_t level = 1;
  int32_t ignoreFrom = 0;  // deeper levels are ignored after a destination
  uint16_t c = 0;
  while (GetNextChar(&c) == 0) {
    if (c == u'{') {
      ++level;
      continue;
    }
    if (c == u'}') {
      // Ignoring stops when the group that held the destination closes: a destination at level 3
      // is ignored until the "}" that brings level from 3 to 2.
      if (ignoreFrom && level <= ignoreFrom) {
        ignoreFrom = 0;
      }
      if (--level == 0) {
        popEnds_ |= PopState();
        break;
      }
      continue;
    }
    if (ignoreFrom) {
      if (c == u'\\') {
        SkipControl();
      }
      continue;
    }
    if (c == u'\\') {
      Word word = ParseControlWord();
      if (word.group == kDestinations) {
        ignoreFrom = level;
      } else if (word.group == kDocument && word.index == W(kDocument, u"bin")) {
        SkipBinary(word.unsigned_value);
      } else if (word.group == kCharacter && word.index == W(kCharacter, u"f")) {
        entry.number = static_cast<int16_t>(word.parameter);
      } else if (word.group == kCharacter &&
                 (word.index == W(kCharacter, u"fcharset") || word.index == W(kCharacter, u"cchs"))) {
        entry.char_set = word.parameter;
        entry.has_char_set = true;
      } else if (word.has_literal && entry.name.size() < kMaxFontName) {
        // An escaped byte is kept as its byte value, and DecodeName turns the bytes into text with
        // the font's own code page once the name is complete. Other words are ignored.
        entry.name.push_back(static_cast<char16_t>(word.literal));
      }
      continue;
    }
    // The semicolon ends an entry and resets it, so a field given in one entry never carries into
    // the next. An entry with no semicolon before the table ends is not added.
    if (c == u';') {
      if (!entry.name.empty() && entry.name[0] == u'@') {
        entry.name.erase(0, 1);  // a vertical face is the same face
      }
      entry.name = DecodeName(entry.name, entry.has_char_set ? CodePageOfCharSet(entry.char_set) : 0);
      fonts_.push_back(entry);
      entry = FontEntry{};
      continue;
    }
    // Characters below a space, such as the source's line ends, are not part of a name.
    if (c >= kSpace && entry.name.size() < kMaxFontName) {
      entry.name.push_back(static_cast<char16_t>(c));
    }
  }
  // A table cut off by the end of the source ends the import with what was read; its group state
  // was not popped.
  if (level != 0) {
    sourceEnded_ = true;
  }
  // The default font is applied once for each deff value. A deff that names no listed font leaves
  // the font as it was and is not tried again.
  if (defaultFont_ != lastDefaultFont_) {
    if (SelectFont(defaultFont_)) {
      defaultCodePage_ = codePage_;
      if (!Pending()) {
        translator.font = font_;
        translator.font_changed = 1;
      }
      // The default font becomes the document's first, which "plain" and
      // the default style use.
      if (import_rec && GetMemorySize(import_rec->font_list) > 0) {
        font_info first;
        GetMemoryRecord(import_rec->font_list, 0, &first);
        std::memcpy(first.name, font_.name, sizeof first.name);
        first.font_flags = static_cast<uint16_t>((first.font_flags & ~LM_FONT_NAME_CSTR) |
                                                 (font_.font_flags & LM_FONT_NAME_CSTR));
        first.char_set = font_.char_set;
        OnFontChange(&first, first.char_set, 2);
        if (auto hook = reinterpret_cast<void (*)(lorim_rec*, font_info*)>(
                import_rec->hooks.slot[LM_HOOK_INIT_FONT])) {
          hook(import_rec, &first);
        }
        *static_cast<font_info*>(UseMemoryRecord(import_rec->font_list, 0, 0, 1)) = first;
        UnuseMemory(import_rec->font_list);
      }
    }
    lastDefaultFont_ = defaultFont_;
  }
}

// Reads the colour table. Each semicolon adds the colour collected so far, so a leading lone
// semicolon gives entry 0 with all components zero. cf and brdrcf index this list.
void LorimRTFImportFilter::ReadColourTable() {
  lm_color entry{};
  int32_t level = 1;
  uint16_t c = 0;
  while (GetNextChar(&c) == 0) {
    if (c == u'{') {
      ++level;
    } else if (c == u'}') {
      if (--level == 0) {
        popEnds_ |= PopState();
        return;
      }
    } else if (c == u'\\') {
      Word word = ParseControlWord();
      if (word.group == kDocument && word.index == W(kDocument, u"bin")) {
        SkipBinary(word.unsigned_value);
      } else if (word.group == kCharacter) {
        // The parameter's low byte becomes the high byte of a 16-bit component. red255 gives
        // 0xFF00; red300 gives 0x2C00, since 300 is 0x12C.
        auto component = static_cast<uint16_t>((word.parameter & 0xFF) << 8);
        if (word.index == W(kCharacter, u"red")) {
          entry.red = component;
        } else if (word.index == W(kCharacter, u"green")) {
          entry.green = component;
        } else if (word.index == W(kCharacter, u"blue")) {
          entry.blue = component;
        }
      }
    } else if (c == u';') {
      colours_.push_back(entry);
      entry = lm_color{};
    }
  }
  // Reached only when the source ends before the table's closing brace.
  sourceEnded_ = true;
}

// Takes the first entry that has the number and a name. A font with no charset gets code page 0,
// so CurrentCodePage falls back to the document's code page. When no entry matches, it returns
// false and changes nothing.
bool LorimRTFImportFilter::SelectFont(int32_t number) {
  for (const FontEntry& entry : fonts_) {
    // A font without a name is no font: the document could not list it.
    if (entry.number == number && !entry.name.empty()) {
      SetPascalName(font_, entry.name);
      font_.char_set = static_cast<uint16_t>(entry.char_set);
      codePage_ = entry.has_char_set ? CodePageOfCharSet(entry.char_set) : 0;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

/// A block freed at the end of the scope unless it was handed on.
class OwnedBlock {
 public:
  // embed chooses lmEmbedDispose over DisposeMemory for freeing the held block.
  explicit OwnedBlock(memory_ref ref = 0, bool embed = false) : ref_(ref), embed_(embed) {}
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() { Reset(0); }
  // Frees the block it held before taking the new one; Reset(0) only frees.
  void Reset(memory_ref ref) {
    if (ref_ && embed_) {
      lmEmbedDispose(ref_);
    } else if (ref_) {
      DisposeMemory(ref_);
    }
    ref_ = ref;
  }
  memory_ref get() const { return ref_; }
  // Hands the block on: the caller now owns it, and the destructor frees nothing.
  memory_ref Release() { return std::exchange(ref_, 0); }

 private:
  memory_ref ref_;
  bool embed_;
};

}  // namespace

// Reads a picture group whose pict word was just read.
int32_t LorimRTFImportFilter::ReadPicture() {
  memory_ref embed = ReadPictureGroup(true);
  if (!embed) {
    // A subclass that took the picture may have filled the text buffer.
    return translator.text_count >= output_capacity ? 1 : 0;
  }
  // The object waits in waitingObject_. When text is pending, the chunk ends and the next
  // TranslateNextChunk emits the object before anything else.
  waitingObject_ = embed;
  // Text before the object goes out first in its own style.
  return Pending() ? 1 : EmitObject();
}

// Reads a picture group through its closing brace. Only words and hex digits at the group's own
// level count; nested groups are passed over, except that their bin data is skipped so its bytes
// are not read as braces. pop is false inside an object, because an object's inner groups are
// never pushed.
memory_ref LorimRTFImportFilter::ReadPictureGroup(bool pop) {
  enum { kNone = 0, kPict = 8, kMetafile = 9, kJpeg = 19 };
  int32_t pictureKind = kNone;
  int32_t mappingMode = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t scaleX = 100;
  int32_t scaleY = 100;
  std::vector<uint8_t> bytes;
  int high = -1;
  int32_t level = 1;
  uint16_t c = 0;
  while (level > 0 && GetNextChar(&c) == 0) {
    if (c == u'{') {
      ++level;
    } else if (c == u'}') {
      --level;
    } else if (c == u'\\') {
      Word word = ParseControlWord();
      const bool binary = word.group == kDocument && word.index == W(kDocument, u"bin");
      if (binary && level > 1) {
        SkipBinary(word.unsigned_value);  // data of a group inside the picture's
        continue;
      }
      if (word.group != kDocument || level > 1) {
        continue;
      }
      const int32_t i = word.index;
      const int32_t units = TwipsToUnits(word.parameter, true);
      if (i == W(kDocument, u"wmetafile")) {
        pictureKind = kMetafile;
        mappingMode = word.parameter;
      } else if (i == W(kDocument, u"macpict")) {
        pictureKind = kPict;
      } else if (i == W(kDocument, u"jpegblip")) {
        pictureKind = kJpeg;
      } else if (i == W(kDocument, u"picwgoal")) {
        // A goal size read first is kept against a later picw or pich, which only fill a size that
        // is still 0; a goal read later replaces picw. picw and pich are converted from twips only
        // for metafiles.
        width = units;
      } else if (i == W(kDocument, u"pichgoal")) {
        height = units;
      } else if ((i == W(kDocument, u"picw") || i == W(kDocument, u"objw")) && width == 0) {
        width = pictureKind == kMetafile ? units : word.parameter;
      } else if ((i == W(kDocument, u"pich") || i == W(kDocument, u"objh")) && height == 0) {
        height = pictureKind == kMetafile ? units : word.parameter;
      } else if (i == W(kDocument, u"picscalex") && word.parameter > 0) {
        // Scales are percents, and only positive ones are taken.
        scaleX = word.parameter;
      } else if (i == W(kDocument, u"picscaley") && word.parameter > 0) {
        scaleY = word.parameter;
      } else if (i == W(kDocument, u"bin")) {
        // The count is unsigned and never reaches past the source.
        for (uint32_t left = word.unsigned_value; left > 0; --left) {
          // ParseControlWord has already consumed the space after the count, so the first
          // character read is the first data byte.
          if (GetNextChar(&c) != 0) {
            BinaryPastEnd();
            break;
          }
          bytes.push_back(static_cast<uint8_t>(c));
        }
      }
    } else if (level == 1 && HexValue(c) >= 0) {
      // Hex digits pair into bytes. Other characters at this level, such as line ends, are
      // ignored, and an odd last digit is dropped.
      if (high < 0) {
        high = HexValue(c);
      } else {
        bytes.push_back(static_cast<uint8_t>(high * 16 + HexValue(c)));
        high = -1;
      }
    }
  }
  // A picture cut off by the end of the source ends the import, but its bytes may still become a
  // picture below.
  if (level > 0) {
    sourceEnded_ = true;
  } else if (pop) {
    popEnds_ |= PopState();
  }
  // Nothing is made when pictures are not imported, when no data came, or when no known picture
  // kind word was read.
  if (!(import_flags & kImportPictures) || bytes.empty() || pictureKind == kNone) {
    return 0;
  }
  lmm_globals* memory = globals->mem_globals;
  memory_ref data = Bytes2Memory(memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
  // Freed on every way out that does not hand it on.
  OwnedBlock owned(data);
  // Scales apply to the absolute size: width 1000 with picscalex50 gives 500.
  width = std::abs(width) * scaleX / 100;
  height = std::abs(height) * scaleY / 100;
  // An object's result picture stays the object's.
  if (pop && ImportPicture(pictureKind, data, Size16(width), Size16(height)) != 0) {
    owned.Release();  // the subclass took it
    return 0;
  }
  // A metafile that the object made of it fails to hold is deleted again.
  auto metafileObject = [&](HMETAFILE metafile) {
    // The block carries the mapping mode from wmetafile, or MM_ANISOTROPIC for a translated PICT,
    // and the size cut to 16 bits.
    lm_metafile_block block{metafile, mappingMode, static_cast<int16_t>(width), static_cast<int16_t>(height),
                            rectangle{0, 0, height, width}};
    memory_ref made = 0;
    Protected(
        memory,
        [&] {
          made = lmNewEmbedRef(memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0);
        },
        [&](const EngineFailure& failure) {
          DeleteMetaFile(metafile);
          Raise(memory, failure.code, failure.info);
        });
    return made;
  };
  memory_ref embed = 0;
  if (pictureKind == kPict) {
    // A PICT drawn again as a metafile; kept as it is when that fails.
    const auto* picture = static_cast<const uint8_t*>(UseMemory(data));
    int32_t frame[2] = {0, 0};
    HMETAFILE translated = TranslatePictToWMFInc(memory, &picture, static_cast<uint32_t>(bytes.size()),
                                                 nullptr, frame, globals->screen_dc);
    UnuseMemory(data);
    if (translated) {
      // Once the translation succeeds only the metafile is kept, so the PICT block is freed at
      // once, and data is set to 0 so that nothing below uses the freed block.
      owned.Reset(0);
      data = 0;
      pictureKind = kMetafile;
      mappingMode = MM_ANISOTROPIC;
      embed = metafileObject(translated);
    } else {
      embed = lmNewEmbedRef(memory, LM_EMBED_PICT, static_cast<intptr_t>(data), 0, 0, 0, 0, 0);
      owned.Release();
    }
  } else if (pictureKind == kMetafile) {
    // ConvertPictureData gives back the same reference when it cannot convert; owned then frees
    // the bytes on return.
    intptr_t converted = ConvertPictureData(data, kMetafile);
    if (converted == static_cast<intptr_t>(data)) {
      return 0;  // not a metafile
    }
    owned.Release();  // the metafile took its place
    embed = metafileObject(reinterpret_cast<HMETAFILE>(converted));
  } else {
    // The only kind left here is JPEG, which passes its kind value as the embed type together with
    // the byte count.
    embed = lmNewEmbedRef(memory, static_cast<uint32_t>(pictureKind), static_cast<intptr_t>(data),
                          static_cast<int32_t>(bytes.size()), 0, 0, 0, 0);
    owned.Release();
  }
  if (!embed) {
    return 0;
  }
  {
    // The size from the control words is used only when the embed reports a zero width or height.
    auto* record = static_cast<lm_embed_rec*>(UseMemory(embed));
    if (record->width == 0 || record->height == 0) {
      record->width = width;
      record->height = height;
    }
    UnuseMemory(embed);
  }
  return embed;
}

// Reads an object group whose object word was just read. Its inner groups are only counted, never
// pushed, and the final "}" pops the state pushed for the object group. Data comes as hex digits
// or bin bytes inside the objdata group, and a pict after result gives the picture shown for the
// object.
int32_t LorimRTFImportFilter::ReadObject() {
  // The object's words up to its data are kept as its text.
  DisposeNonNilMemory(record_ref);
  record_ref = 0;
  StartRecording();
  OwnedBlock text;
  OwnedBlock picture(0, true);
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
  int high = -1;
  int32_t level = 1;
  int32_t dataLevel = 0;  ///< the level of the data group while it is read
  bool dataSeen = false;
  bool resultSeen = false;
  uint16_t c = 0;
  while (level > 0 && GetNextChar(&c) == 0) {
    if (c == u'{') {
      ++level;
    } else if (c == u'}') {
      if (level == dataLevel) {
        dataLevel = 0;
      }
      --level;
    } else if (c == u'\\') {
      Word word = ParseControlWord();
      if (word.group != kDocument) {
        continue;
      }
      const int32_t i = word.index;
      // Only the first objdata counts. At that point the recording so far becomes the object's
      // text, owned by text, and record_ref goes back to 0.
      if (i == W(kDocument, u"objdata") && !dataSeen) {
        dataSeen = true;
        dataLevel = level;
        text.Reset(std::exchange(record_ref, 0));
      } else if (i == W(kDocument, u"objw") && width == 0) {
        width = TwipsToUnits(word.parameter, true);
      } else if (i == W(kDocument, u"objh") && height == 0) {
        height = TwipsToUnits(word.parameter, true);
      } else if (i == W(kDocument, u"result")) {
        resultSeen = true;
      } else if (i == W(kDocument, u"pict")) {
        // The picture reads through its own closing brace.
        memory_ref made = ReadPictureGroup(false);
        // ReadPictureGroup took the picture's closing brace, so the level raised by its "{" is
        // lowered here.
        --level;
        // Only the first picture after result is kept; any other picture made here is disposed at
        // once.
        if (resultSeen && !picture.get()) {
          picture.Reset(made);
        } else if (made) {
          lmEmbedDispose(made);
        }
      } else if (i == W(kDocument, u"bin") && level == dataLevel) {
        // Data bytes count only at the objdata group's own level; bin data elsewhere is skipped.
        for (uint32_t left = word.unsigned_value; left > 0; --left) {
          if (GetNextChar(&c) != 0) {
            BinaryPastEnd();
            break;
          }
          bytes.push_back(static_cast<uint8_t>(c));
        }
      } else if (i == W(kDocument, u"bin")) {
        SkipBinary(word.unsigned_value);
      }
    } else if (level == dataLevel && HexValue(c) >= 0) {
      if (high < 0) {
        high = HexValue(c);
      } else {
        bytes.push_back(static_cast<uint8_t>(high * 16 + HexValue(c)));
        high = -1;
      }
    }
  }
  // A recording still running, as when no objdata came, is dropped.
  DisposeNonNilMemory(record_ref);
  record_ref = 0;
  if (level > 0) {
    sourceEnded_ = true;
  } else {
    popEnds_ |= PopState();
  }
  // Without picture import nothing is made, and text and picture free their blocks on return.
  if (!(import_flags & kImportPictures)) {
    return 0;
  }
  memory_ref embed = 0;
  // An object with no data is shown by its result picture alone, which may be none.
  if (bytes.empty()) {
    embed = picture.Release();  // nothing but its picture to show
  } else {
    lmm_globals* memory = globals->mem_globals;
    const auto size = static_cast<int32_t>(bytes.size());
    OwnedBlock data(Bytes2Memory(memory, bytes.data(), 1, size));
    // When a subclass takes the data, the function returns here, and the object's text and picture
    // are freed by their owners.
    if (ImportPicture(LM_EMBED_BLOCK, data.get(), Size16(width), Size16(height)) != 0) {
      data.Release();  // the subclass has it
      return 0;
    }
    embed = lmNewEmbedRef(memory, LM_EMBED_BLOCK, static_cast<intptr_t>(data.get()), size, 0, 0, 0, 0);
    if (!embed) {
      return 0;
    }
    data.Release();
    auto* object = static_cast<lm_embed_rec*>(UseMemory(embed));
    if (object->width == 0 || object->height == 0) {
      object->width = width;
      object->height = height;
    }
    // The object now owns its recorded text as second data, and below it also takes its result
    // picture as alternate.
    object->second_data = text.Release();
    if (picture.get()) {
      // Drawn and measured through its result picture.
      auto* shown = static_cast<lm_embed_rec*>(UseMemory(picture.get()));
      shown->type |= kResultPicture;
      object->width = shown->width;
      object->height = shown->height;
      object->descent = shown->descent;
      std::memcpy(object->kind_area, shown->kind_area, sizeof object->kind_area);
      UnuseMemory(picture.get());
      object->alternate = picture.Release();
    }
    UnuseMemory(embed);
  }
  if (!embed) {
    return 0;
  }
  waitingObject_ = embed;
  return Pending() ? 1 : EmitObject();
}

// Sends the waiting object out as two characters in a style made for it, and ends the chunk so
// that no other text shares that style. The style before the object is kept; at the start of the
// next chunk, TranslateNextChunk restores it through afterObject_.
int32_t LorimRTFImportFilter::EmitObject() {
  memory_ref embed = waitingObject_;
  styleBeforeObject_ = style_;
  style_info objectStyle = style_;
  lmInitEmbedStyleInfo(import_rec, OutputOffset(), embed, 0, nullptr, 0, &objectStyle, nullptr, nullptr,
                       nullptr, 1);
  waitingObject_ = 0;  // the style holds it now
  translator.style = objectStyle;
  translator.style_changed = 1;
  OutputChar(u'[');
  OutputChar(u']');
  afterObject_ = true;
  return 1;
}

// ---------------------------------------------------------------------------
// The chunk

int32_t LorimRTFImportFilter::TranslateNextChunk() {
  // Each chunk starts empty. Changes to style_ and font_ that were held back while text was
  // pending are handed to the translator now, before any new text.
  translator.text_count = 0;
  if (std::memcmp(&style_, &translator.style, sizeof style_) != 0) {
    translator.style = style_;
    translator.style_changed = 1;
  }
  if (std::memcmp(&font_, &translator.font, sizeof font_) != 0) {
    translator.font = font_;
    translator.font_changed = 1;
  }
  int32_t endChunk = 0;
  // After an object, the style the object replaced comes back before any new text.
  if (afterObject_) {
    afterObject_ = false;
    style_ = styleBeforeObject_;
    translator.style = style_;
    translator.style_changed = 1;
  }
  // A waiting object goes out alone, as the whole chunk.
  if (waitingObject_) {
    endChunk = EmitObject();
  }
  // Each pass reads and handles one character. A handler returning 1 ends the chunk, and so does a
  // pop done inside a table reader or a skip, through popEnds_.
  while (!endChunk && !cancelled && !sourceEnded_) {
    uint16_t c = 0;
    if (GetNextChar(&c) != 0) {
      sourceEnded_ = true;
      break;
    }
    if (c == u'\\') {
      Word word = ParseControlWord();
      // Escaped bytes go through HandleByte like raw ones, so \'hh is decoded with the current
      // code page and can pair with a lead byte.
      if (word.has_literal) {
        endChunk = HandleByte(static_cast<uint8_t>(word.literal));
        continue;
      }
      switch (word.group) {
        case kSymbols:
          endChunk = HandleSymbol(word.index);
          break;
        case kDestinations:
          // Headers and footers are logged as skipped. Every destination, whether named or marked
          // with \*, is skipped whole.
          if (word.index == W(kDestinations, u"footer") || word.index == W(kDestinations, u"header")) {
            LogError(kErrorSkipped, 0, 1, nullptr, 0);
          }
          SkipGroup();
          break;
        case kDocument:
          endChunk = HandleDocumentWord(word);
          break;
        case kPage:
          endChunk = HandlePageWord(word);
          break;
        case kParagraph:
          endChunk = HandleParagraphWord(word);
          // Inside the style sheet, paragraph words set the entry's format, never end a chunk, and
          // mark that the entry gives a paragraph format.
          if (sheetDepth_ > 0 && !sheet_.empty()) {
            sheet_.back().par_given = true;
            endChunk = 0;
          }
          break;
        case kCharacter:
          endChunk = HandleCharacterWord(word);
          // Inside the style sheet, a character word never ends the chunk.
          if (sheetDepth_ > 0) {
            endChunk = 0;
          }
          break;
        case kTable:
          endChunk = HandleTableWord(word);
          break;
        case kInformation:
          SkipInfoGroup(word.index, word.parameter);
          break;
        default:
          break;
      }
    } else if (c == u'{') {
      if (stack_.size() >= kMaxDepth) {
        // Past the depth, the whole group is skipped: push so that its
        // closing brace pops what was pushed.
        LogError(kErrorSkipped, 0, 1, nullptr, 1);
        PushState();
        SkipGroup();
      } else {
        PushState();
        // Within the style sheet, each nested group adds a level, which CloseSheetGroup takes back
        // at its "}".
        if (sheetDepth_ > 0) {
          ++sheetDepth_;
        }
      }
    } else if (c == u'}') {
      endChunk = PopState();
      CloseSheetGroup();
    } else if (c > 0xFF || unicode_mark != 0) {
      // Characters above 0xFF, and every character of a 16-bit source, are already text; only
      // single bytes need a code page.
      endChunk = HandleText(c);  // a source of 16-bit text
    } else {
      endChunk = HandleByte(static_cast<uint8_t>(c));
    }
    // Pops done inside a reader report through popEnds_, which is cleared after each character.
    endChunk |= popEnds_;
    popEnds_ = 0;
  }
  // A lead byte with no second byte left becomes an unmapped character.
  if (sourceEnded_) {
    DropLeadByte();
  }
  // The paragraph format is handed over at the end of every chunk.
  CommitParagraph();
  // The bytes taken from the source: what was read from start_pos, less what is still buffered and
  // unread.
  consumed = file_pos - start_pos - (input_count - input_index);
  // Returns 0 only when the source has ended and no text, object or style restore is left for
  // another chunk.
  return sourceEnded_ && !Pending() && !waitingObject_ && !afterObject_ ? 0 : 1;
}

int32_t LorimRTFImportFilter::HandleText(uint16_t c) {
  // Inside the style sheet, text is the entry's name, up to LM_NAMED_STYLE_CHARS characters, and a
  // semicolon ends the entry; nothing goes out.
  if (sheetDepth_ > 0) {
    if (c == u';') {
      EndStyleEntry();
    } else if (c >= kSpace && sheetName_.size() < LM_NAMED_STYLE_CHARS) {
      sheetName_.push_back(static_cast<char16_t>(c));
    }
    return 0;
  }
  // Control characters, including the source's line ends, never reach the text.
  if (c < kSpace) {
    return 0;
  }
  // Entry text is gathered before the hidden test, so the text of a hidden tc or xe still names
  // its target.
  if (entryDepth_) {
    entryText_.push_back(static_cast<char16_t>(c));
  }
  if (style_.styles[LM_STYLE_HIDDEN] && !(import_flags & LM_IMPORT_HIDDEN)) {
    return 0;
  }
  return OutputChar(c);
}

// Decodes one source byte with the current code page, pairing it with a waiting lead byte when
// there is one.
int32_t LorimRTFImportFilter::HandleByte(uint8_t byte) {
  if (byte < kSpace) {
    return HandleText(byte);  // a line end in the source parts no pair
  }
  const int32_t codePage = CurrentCodePage();
  int32_t result = 0;
  // A lead byte and this byte form one character when the code page maps the pair. Otherwise the
  // lead byte alone is reported as unmapped, and this byte is decoded on its own below, possibly
  // as a new lead byte.
  if (leadByte_) {
    const uint8_t lead = std::exchange(leadByte_, 0);
    if (char16_t pair = PairCharacter(codePage, lead, byte)) {
      return HandleText(pair);
    }
    result = Unmapped();  // the lead alone; the byte stands for itself
  }
  if (IsLeadByte(codePage, byte)) {
    leadByte_ = byte;
    return result;
  }
  // An equation font maps bytes through MapFontCharacter instead of the code page.
  const char16_t c = IsEquationFont(font_) && import_rec
                         ? static_cast<char16_t>(MapFontCharacter(import_rec, font_, byte))
                         : ByteCharacter(codePage, byte);
  // A byte the code page cannot map goes out as "_" and an error is logged.
  return result | (c ? HandleText(c) : Unmapped());
}

int32_t LorimRTFImportFilter::DropLeadByte() {
  if (leadByte_ == 0) {
    return 0;
  }
  leadByte_ = 0;
  return Unmapped();
}

// The error is logged only for text that would show. The "_" itself still goes through HandleText,
// which adds it to a style name or drops it when the text is hidden.
int32_t LorimRTFImportFilter::Unmapped() {
  if (sheetDepth_ == 0 && !(style_.styles[LM_STYLE_HIDDEN] && !(import_flags & LM_IMPORT_HIDDEN))) {
    const int32_t at = OutputOffset();
    LogError(LM_ERROR_NO_EQUIVALENT, at, at + 1, nullptr, 0);
  }
  return HandleText(u'_');
}

int32_t LorimRTFImportFilter::CurrentCodePage() const {
  // A code page the system cannot read maps no byte above 127.
  return codePage_ != 0 ? codePage_ : DocumentCodePage();
}

// Turns a font name collected as bytes into text; in a 16-bit source the name is already text.
std::u16string LorimRTFImportFilter::DecodeName(const std::u16string& bytes, int32_t codePage) const {
  if (unicode_mark != 0) {
    return bytes;
  }
  // A Symbol font's name is no text in its own set.
  const int32_t page = codePage != 0 && codePage != kSymbolCodePage ? codePage : DocumentCodePage();
  std::u16string name;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (bytes[i] > 0xFF) {
      name.push_back(bytes[i]);
    } else if (IsLeadByte(page, byte) && i + 1 < bytes.size()) {
      // A lead byte pairs with the next byte of the name, and unmapped pairs or bytes become "_".
      // A lead byte at the end of the name is decoded alone.
      const char16_t pair = PairCharacter(page, byte, static_cast<uint8_t>(bytes[++i]));
      name.push_back(pair ? pair : u'_');
    } else {
      const char16_t c = ByteCharacter(page, byte);
      name.push_back(c ? c : u'_');
    }
  }
  return name;
}

// index is the word's place in the first table, from 1 for bullet to 12 for tab. Every symbol
// drops a waiting lead byte first.
int32_t LorimRTFImportFilter::HandleSymbol(int32_t index) {
  DropLeadByte();
  const bool windows = char_set == kWindowsSet;
  const uint16_t* codes = globals->ctl_chars;
  // Each column's codes are bytes of its own character set.
  auto one = [&](uint8_t windowsCode, uint8_t macCode) {
    return OutputChar(windows ? ByteCharacter(kWindowsCodePage, windowsCode)
                              : ByteCharacter(kMacRomanCodePage, macCode));
  };
  switch (index) {
    case 1:
      return one(0x95, 0xA5);  // bullet
    case 2:
      return one(0x97, 0xD1);  // em dash
    case 3:
      return one(0x96, 0xD0);  // en dash
    case 4:
      return one(0x93, 0xD2);  // left double quote
    case 5:
      return OutputChar(kLineBreak);
    case 6:
      return one(0x91, 0xD4);  // left single quote
    case 7:
      return OutputChar(codes[5]);  // page break
    case 8:
      // Within a row, par breaks the line inside a cell of a multi-column row and does nothing in
      // a single-column row.
      if (InRow()) {
        return rowTemplate_.table_columns > 1 ? OutputChar(kLineBreak) : 0;
      }
      // A paragraph mark. Keep bits carried over from the paragraph before are added to this one,
      // and keepn bits read in this one are carried to the next. With keepn in paragraph A, A's
      // mark moves the bits to pending and B's mark adds them to B. Returning 1 ends the chunk so
      // the paragraph's format goes out with it.
      OutputChar(codes[0]);
      par_.class_word |= pendingParFlags_;
      pendingParFlags_ = nextParFlags_;
      nextParFlags_ = 0;
      return 1;
    case 9:
      return one(0x94, 0xD3);  // right double quote
    case 10:
      return one(0x92, 0xD5);  // right single quote
    case 11:
      return 0;  // section
    case 12:
      // tab writes the same control character as cell, and it is dropped inside a row.
      return InRow() ? 0 : OutputChar(codes[2]);
    default:
      return 0;
  }
}

// Handles document words. Most of them return 0 and let the chunk go on.
int32_t LorimRTFImportFilter::HandleDocumentWord(const Word& word) {
  const int32_t i = word.index;
  if (i == W(kDocument, u"ansi")) {
    char_set = kWindowsSet;
    sourceCodePage_ = kWindowsCodePage;
  } else if (i == W(kDocument, u"mac")) {
    char_set = kMacSet;
    sourceCodePage_ = kMacRomanCodePage;
  } else if (i == W(kDocument, u"pc")) {
    // pc and pca select the IBM PC code pages 437 and 850.
    sourceCodePage_ = 437;
  } else if (i == W(kDocument, u"pca")) {
    sourceCodePage_ = 850;
  } else if (i == W(kDocument, u"ansicpg")) {
    // The code page of text whose font names none; one the system cannot
    // read leaves the one before.
    if (word.has_parameter && IsKnownCodePage(static_cast<uint16_t>(word.parameter))) {
      ansiCodePage_ = static_cast<uint16_t>(word.parameter);
    }
  } else if (i == W(kDocument, u"bin")) {
    SkipBinary(word.unsigned_value);  // binary data outside a picture is never text
  } else if (i == W(kDocument, u"colortbl")) {
    ReadColourTable();
  } else if (i == W(kDocument, u"fonttbl")) {
    ReadFontTable();
  } else if (i == W(kDocument, u"deff")) {
    defaultFont_ = word.parameter;
  } else if (i == W(kDocument, u"u")) {
    int32_t result = DropLeadByte();
    result |= HandleText(static_cast<uint16_t>(word.parameter));
    SkipUnicodeFallback();
    return result;
  } else if (i == W(kDocument, u"uc")) {
    // Clamped, so a negative uc skips nothing and a huge one skips at most 255 characters.
    unicodeSkip_ = static_cast<int16_t>(std::clamp<int32_t>(word.parameter, 0, 255));
  } else if (i == W(kDocument, u"trowd")) {
    StartRow();
    return Pending() ? 1 : 0;
  } else if (i == W(kDocument, u"pict")) {
    return ReadPicture();
  } else if (i == W(kDocument, u"object")) {
    return ReadObject();
  } else if (i == W(kDocument, u"objdata")) {
    SkipGroup();
  } else if (i == W(kDocument, u"stylesheet")) {
    // The stylesheet group's own "{" is already pushed, so sheetDepth_ 1 stands for that group,
    // and the first entry starts at once.
    sheet_.clear();
    sheetDepth_ = 1;
    BeginStyleEntry();
  } else if (i == W(kDocument, u"sbasedon") && sheetDepth_ > 0) {
    ApplyBasedOn(word.parameter);
  }
  return 0;
}

// When the style sheet's own group closes, the entry begun after the last semicolon has no named
// style and is removed.
void LorimRTFImportFilter::CloseSheetGroup() {
  if (sheetDepth_ > 0 && --sheetDepth_ == 0 && !sheet_.empty() && sheet_.back().named_index == 0) {
    sheet_.pop_back();  // the entry begun after the last one
  }
}

// Every entry starts from the document defaults, not from the entry before: style_, par_, font_
// and the code page are reset here. The outer state is not lost, because the pop at the style
// sheet's "}" restores it.
void LorimRTFImportFilter::BeginStyleEntry() {
  sheet_.emplace_back();
  sheetName_.clear();
  style_ = globals->default_style;
  style_.point_size = 12 << 16;
  par_ = sheetPar_;
  if (import_rec && GetMemorySize(import_rec->font_list) > 0) {
    GetMemoryRecord(import_rec->font_list, 0, &font_);
  }
  codePage_ = defaultCodePage_;
  // Nothing is set by the new entry yet; what tells a record's place, links
  // and use is never the entry's to inherit.
  std::memset(static_cast<void*>(&styleMask_), 0xFF, sizeof styleMask_);
  std::memset(static_cast<void*>(&parMask_), 0xFF, sizeof parMask_);
  auto keep = [](auto& field) { std::memset(static_cast<void*>(&field), 0, sizeof field); };
  keep(styleMask_.style_sheet_id);
  keep(styleMask_.named_style_index);
  keep(styleMask_.machine_font);
  keep(styleMask_.machine_font_index);
  keep(styleMask_.machine_ranges);
  keep(styleMask_.embed_id);
  keep(styleMask_.embed_ref);
  keep(styleMask_.user_data);
  keep(styleMask_.procs);
  keep(styleMask_.style_flags);
  keep(styleMask_.use_count);
  keep(parMask_.style_sheet_id);
  keep(parMask_.named_style_index);
  keep(parMask_.procs);
  keep(parMask_.par_flags);
  keep(parMask_.use_count);
}

// Fills the entry being read from the earlier entry it names; a base that was not completed is
// ignored. Only the parts the base gave itself are taken, and within them only the fields the mask
// leaves open, so words read before sbasedon keep their values. The entry then counts as giving
// those parts, so entries based on it inherit them.
void LorimRTFImportFilter::ApplyBasedOn(int32_t number) {
  const SheetEntry* base = FindSheetEntry(number);
  if (!base || sheet_.empty()) {
    return;
  }
  style_info baseStyle{};
  font_info baseFont{};
  par_info basePar{};
  lmGetNamedStyleInfo(import_doc, base->named_index, &baseStyle, &baseFont, &basePar);
  // What the entry takes from its base it hands on to entries based on it.
  SheetEntry& entry = sheet_.back();
  if (base->par_given) {
    lmSetFldsFromMask(&par_, &basePar, &parMask_, static_cast<int16_t>(sizeof par_));
    entry.par_given = true;
  }
  if (base->style_given) {
    lmSetFldsFromMask(&style_, &baseStyle, &styleMask_, static_cast<int16_t>(sizeof style_));
    entry.style_given = true;
  }
  // The font is taken whole, and only when the entry gave no font of its own.
  if (!entry.font_given && base->font_given) {
    font_ = baseFont;
    entry.font_given = true;
  }
}

const LorimRTFImportFilter::SheetEntry* LorimRTFImportFilter::FindSheetEntry(int32_t number) const {
  // The entry being read is last and has no named style yet.
  for (const SheetEntry& entry : sheet_) {
    // When two entries share a number, the first completed one is found.
    if (entry.number == number && entry.named_index > 0) {
      return &entry;
    }
  }
  return nullptr;
}

// Completes the entry at a semicolon. A semicolon with no name collected is ignored, and the entry
// keeps reading.
void LorimRTFImportFilter::EndStyleEntry() {
  if (sheet_.empty() || sheetName_.empty()) {
    return;
  }
  SheetEntry& entry = sheet_.back();
  entry.par = par_;
  std::u16string name = sheetName_;
  name.push_back(0);
  const auto* text = reinterpret_cast<const uint16_t*>(name.data());
  // Without LM_IMPORT_NAMED_STYLES, only the name is made, with no formatting.
  if (import_flags & LM_IMPORT_NAMED_STYLES) {
    if (!FindFont(&font_)) {
      OnFontChange(&font_, font_.char_set, 2);
    }
    entry.named_index = lmNewNamedStyle(import_doc, text, &style_, &font_, &par_);
  } else {
    entry.named_index = lmNewNamedStyle(import_doc, text, nullptr, nullptr, nullptr);
  }
  if (entry.number == 0 && import_rec && GetMemorySize(import_rec->par_list) > 0) {
    // Entry 0 is the document's normal paragraph: paragraphs reset by
    // "pard" and new rows start from it, and it is the default style.
    auto* first = static_cast<par_info*>(UseMemoryRecord(import_rec->par_list, 0, 0, 1));
    // The record's use count is kept and raised by one while its format is replaced.
    const int32_t uses = first->use_count;
    *first = par_;
    first->use_count = uses + 1;
    defaultPar_ = *first;
    UnuseMemory(import_rec->par_list);
    // default_named_style is the entry's index less one, and never below 0.
    import_rec->default_named_style = std::max(entry.named_index - 1, 0);
  }
  // The next entry begins right away, so words after the semicolon belong to it.
  BeginStyleEntry();
}

// index is the word's place in the fourth table: margb, margl, margr, margt, paperh, paperw. The
// paper size sets only the page's bottom and right edges.
int32_t LorimRTFImportFilter::HandlePageWord(const Word& word) {
  int32_t value = TwipsToUnits(word.parameter, false);
  rectangle& page = translator.info.rects_b[0];
  rectangle& margins = translator.info.rects_b[1];
  int32_t* field = nullptr;
  switch (word.index) {
    case 1:
      field = &margins.bottom;
      break;
    case 2:
      field = &margins.left;
      break;
    case 3:
      field = &margins.right;
      break;
    case 4:
      field = &margins.top;
      break;
    case 5:
      field = &page.bottom;
      break;
    case 6:
      field = &page.right;
      break;
    default:
      return 0;
  }
  // info_changed is raised only by a real change.
  if (*field != value) {
    *field = value;
    translator.info_changed = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Character words

int32_t LorimRTFImportFilter::StyleChanged() {
  // Returns 0 when the style did not change, or when the change could be handed to the translator
  // at once. Returns 1 when text is pending, so the chunk ends and that text keeps the old style.
  if (std::memcmp(&style_, &translator.style, sizeof style_) == 0) {
    return 0;
  }
  if (!Pending()) {
    translator.style = style_;
    translator.style_changed = 1;
    return 0;
  }
  return 1;
}

int32_t LorimRTFImportFilter::HandleCharacterWord(const Word& word) {
  const int32_t i = word.index;
  const int32_t n = word.parameter;
  // Switches are on unless a parameter of 0 is given: b and b1 turn bold on, b0 turns it off.
  // caps, scaps, shad, strike and the underline kinds below always turn on, whatever their
  // parameter.
  const int16_t onOff = word.has_parameter && n == 0 ? 0 : kOn;
  auto is = [&](std::u16string_view name) { return i == W(kCharacter, name); };
  if (is(u"b")) {
    Set(style_.styles[LM_STYLE_BOLD], onOff);
  } else if (is(u"i")) {
    Set(style_.styles[LM_STYLE_ITALIC], onOff);
  } else if (is(u"ul")) {
    Set(style_.styles[LM_STYLE_UNDERLINE], onOff);
  } else if (is(u"outl")) {
    Set(style_.styles[kOutlineStyle], onOff);
  } else if (is(u"v")) {
    Set(style_.styles[LM_STYLE_HIDDEN], onOff);
  } else if (is(u"caps")) {
    Set(style_.styles[LM_STYLE_ALL_CAPS], kOn);
  } else if (is(u"scaps")) {
    Set(style_.styles[LM_STYLE_SMALL_CAPS], kOn);
  } else if (is(u"shad")) {
    Set(style_.styles[kShadowStyle], kOn);
  } else if (is(u"strike")) {
    Set(style_.styles[LM_STYLE_STRIKEOUT], kOn);
  } else if (is(u"uld")) {
    Set(style_.styles[LM_STYLE_DOTTED_UNDERLINE], kOn);
  } else if (is(u"uldb")) {
    Set(style_.styles[LM_STYLE_DOUBLE_UNDERLINE], kOn);
  } else if (is(u"ulw")) {
    Set(style_.styles[LM_STYLE_WORD_UNDERLINE], kOn);
  } else if (is(u"up")) {
    // up and dn are in half points, so up6 raises the text by 3.
    Set(style_.styles[LM_STYLE_SUPERSCRIPT], n / 2);
  } else if (is(u"dn")) {
    Set(style_.styles[LM_STYLE_SUBSCRIPT], n / 2);
  } else if (is(u"fs")) {
    if (n > 0) {
      // fs is in half points and is capped at max_point_size before going into 16.16, so fs24
      // gives 12 << 16. A zero or negative size is ignored.
      Set(style_.point_size, std::min(n / 2, max_point_size) << 16);
    }
  } else if (is(u"cf")) {
    // A colour index outside the table is ignored.
    if (n >= 0 && static_cast<size_t>(n) < colours_.size()) {
      Set(style_.fg_color, colours_[static_cast<size_t>(n)]);
    }
  } else if (is(u"sub") || is(u"super")) {
    // sub and super shrink the size to three quarters and shift the text by the rounded
    // difference, at least 2. At 12 points this gives 9 points and a shift of (196608 + 32768) >>
    // 16 = 3.
    int32_t size = style_.point_size ? style_.point_size : 12 << 16;
    int32_t smaller = size / 4 + size / 2;
    int32_t shift = (size - smaller + 0x8000) >> 16;
    Set(style_.point_size, smaller);
    Set(style_.styles[is(u"sub") ? LM_STYLE_SUBSCRIPT : LM_STYLE_SUPERSCRIPT], std::max(shift, 2));
    Set(style_.shift_mode, 0);
  } else if (is(u"expnd")) {
    if (import_flags & kNoSpacingImport) {
      int32_t at = OutputOffset();
      LogError(kErrorSpacing, at, at + 1, nullptr, 0);
    } else {
      // Old writers stored small negative spacings as 57 to 63.
      const int32_t quarters = n >= 57 && n <= 63 ? n - 64 : n;
      // The spacing is the number of quarters over 4: expnd6 gives 6/4, and expnd60, an old
      // negative form, gives -4/4.
      Set(style_.aux_long_2, lmFixedRatio(quarters, 4));
    }
  } else if (is(u"plain")) {
    // plain goes back to the default style, the document's first font and the default code page,
    // at 12 points.
    style_ = globals->default_style;
    if (import_rec && GetMemorySize(import_rec->font_list) > 0) {
      GetMemoryRecord(import_rec->font_list, 0, &font_);
    }
    codePage_ = defaultCodePage_;
    style_.point_size = 12 << 16;
    // In the style sheet, plain counts as setting every style field, so no style field is later
    // taken from a base.
    if (sheetDepth_ > 0) {
      std::memset(static_cast<void*>(&styleMask_), 0, sizeof styleMask_);
    }
  } else if (is(u"cchs") || is(u"fcharset")) {
    // fcharset inside text changes the code page for the bytes that follow. The translator's font
    // char set is updated at once only when no text is pending.
    font_.char_set = static_cast<uint16_t>(n);
    codePage_ = CodePageOfCharSet(n);
    if (!Pending()) {
      translator.font.char_set = static_cast<uint16_t>(n);
    }
  } else if (is(u"f")) {
    SelectFont(n);
  } else if ((is(u"tc") || is(u"xe")) && (import_flags & LM_IMPORT_LINKS)) {
    // tc and xe start collecting their group's text, and PopState turns it into a target when the
    // group closes.
    entryDepth_ = stack_.size();
    entryIsIndex_ = is(u"xe");
    entryText_.clear();
    entryStart_ = OutputOffset();
  }
  // Inside the style sheet the word only marks the entry: s gives the entry's number, f marks that
  // it names a font, and any other word marks that it gives a character style. Nothing is handed
  // to the translator.
  if (sheetDepth_ > 0 && !sheet_.empty()) {
    SheetEntry& entry = sheet_.back();
    if (is(u"s")) {
      entry.number = static_cast<int16_t>(n);
    } else if (is(u"f")) {
      entry.font_given = true;
    } else {
      entry.style_given = true;
    }
    return 0;
  }
  // Outside the style sheet, s links the text and the paragraph to a completed entry's named style
  // by copying only the style identifiers. The other fields of style_ and par_ are left as they
  // are.
  if (is(u"s")) {
    if (const SheetEntry* entry = FindSheetEntry(n)) {
      style_info named{};
      font_info font{};
      par_info par{};
      lmGetNamedStyleInfo(import_doc, entry->named_index, &named, &font, &par);
      style_.style_sheet_id = named.style_sheet_id;
      style_.named_style_index = named.named_style_index;
      par_.style_sheet_id = par.style_sheet_id;
      par_.named_style_index = par.named_style_index;
    }
  }
  int32_t result = 0;
  // A font change, like a style change, ends the chunk when text is pending, and is handed over at
  // once otherwise.
  if (std::memcmp(&font_, &translator.font, sizeof font_) != 0) {
    if (!Pending()) {
      translator.font = font_;
      translator.font_changed = 1;
    } else {
      result = 1;
    }
  }
  return result | StyleChanged();
}

// ---------------------------------------------------------------------------
// Paragraph words

uint32_t* LorimRTFImportFilter::SideWord(int32_t column) {
  // Picks the 32-bit border word that border words edit: the row's word after a trbrdr word, the
  // column's leader after a clbrdr word, and the paragraph's word otherwise. Its bytes hold the
  // sides: left lowest, then right, top and bottom. column is -1 where no column is meant.
  if (InRow() && side_ == kRowBorder) {
    return reinterpret_cast<uint32_t*>(&rowTemplate_.table_values[kBorderWord]);
  }
  if (InRow() && sideInColumn_ && column >= 0 && column < LM_MAX_TABS) {
    return reinterpret_cast<uint32_t*>(&rowTemplate_.tabs[column].leader);
  }
  return reinterpret_cast<uint32_t*>(&par_.table_values[kBorderWord]);
}

int32_t LorimRTFImportFilter::HandleParagraphWord(const Word& word) {
  const int32_t i = word.index;
  const int32_t n = word.parameter;
  auto is = [&](std::u16string_view name) { return i == W(kParagraph, name); };
  // Paragraph words inside a tc or xe group are ignored.
  if (entryDepth_) {
    return 0;
  }
  // The byte of the side the last side word named, or all four bytes for box and when no single
  // side is set.
  auto sideMask = [&]() -> uint32_t {
    switch (side_) {
      case kLeft:
        return 0x000000FFu;
      case kRight:
        return 0x0000FF00u;
      case kTop:
        return 0x00FF0000u;
      case kBottom:
        return 0xFF000000u;
      default:
        return 0xFFFFFFFFu;
    }
  };
  // Spreads a border kind to the current side's byte: brdrdb's 0x40 with the top side gives
  // 0x40404040, masked to 0x00400000.
  auto intoSide = [&](uint32_t bits) {
    uint32_t* border = SideWord(rowTemplate_.table_columns);
    uint32_t each = bits & 0xFF;
    *border |= (each * 0x01010101u) & sideMask();
    Given(*border);
  };
  // A paragraph side word turns that side on and sets the border spacing to 2. The kind, width and
  // colour words that follow apply to that side.
  auto setSide = [&](Side side, uint32_t bit) {
    sideInColumn_ = false;
    side_ = side;
    Given(*SideWord(-1) |= bit);
    Set(par_.table_values[kBorderSpacing], 2);
  };
  // pard returns to the normal paragraph and leaves any table. In the style sheet it counts as
  // setting every paragraph field.
  if (is(u"pard")) {
    par_ = defaultPar_;
    inTable_ = 0;
    if (sheetDepth_ > 0) {
      std::memset(static_cast<void*>(&parMask_), 0, sizeof parMask_);
    }
    return 0;
  }
  // Outside rows, justification belongs to the paragraph: ql 0, qc 1, qr 2, qj 3. In a row it goes
  // into the low 16 bits of the current cell's tab_type as column + 1, in the template and the
  // paragraph alike, keeping the upper bits: ql 0, qc 2, qr 3, qj 4.
  auto justify = [&](int16_t paragraph, int32_t column) {
    if (InRow()) {
      // Cells of 32 and more have no column record.
      if (cellIndex_ < rowTemplate_.table_columns && cellIndex_ < LM_MAX_TABS) {
        for (par_info* row : {&rowTemplate_, &par_}) {
          if (row->table_columns > cellIndex_) {
            auto& type = row->tabs[cellIndex_].tab_type;
            type = (type & ~0xFFFF) | (column + 1);
          }
        }
      }
    } else {
      Set(par_.justification, paragraph);
    }
  };
  if (is(u"box")) {
    sideInColumn_ = false;
    side_ = kAllSides;
    Given(*SideWord(-1) |= 0x01010101u);
    Set(par_.table_values[kBorderSpacing], 2);
  } else if (is(u"brdrb")) {
    setSide(kBottom, 0x01000000u);
  } else if (is(u"brdrl")) {
    setSide(kLeft, 0x00000001u);
  } else if (is(u"brdrr")) {
    setSide(kRight, 0x00000100u);
  } else if (is(u"brdrt")) {
    setSide(kTop, 0x00010000u);
  } else if (is(u"brdrdb")) {
    intoSide(0x40);
  } else if (is(u"brdrdot")) {
    if (import_flags & kNoDottedBorders) {
      int32_t at = OutputOffset();
      LogError(kErrorDottedBorder, at, at + 1, nullptr, 0);
      intoSide(0x01);
    } else {
      intoSide(0x10);
    }
  } else if (is(u"brdrsh")) {
    intoSide(0x20);
  } else if (is(u"brdrth") || is(u"brdrw")) {
    // The border width lives in the low three bits of each side byte, so it runs from 0 to 7.
    // brdrth doubles the width already there, capped at 7; brdrw sets the converted width, at
    // least 1 for a nonzero parameter. Row border sides with no bits set are left alone.
    uint32_t* border = SideWord(rowTemplate_.table_columns);
    int32_t width = std::clamp(TwipsToUnits(n, false), n != 0 ? 1 : 0, 7);
    for (int byte = 0; byte < 4; ++byte) {
      uint32_t mask = 0xFFu << (8 * byte);
      if (!(sideMask() & mask)) {
        continue;
      }
      uint32_t value = (*border & mask) >> (8 * byte);
      uint32_t w = value & 7;
      if (is(u"brdrth")) {
        w = std::min<uint32_t>(w * 2, 7);
      } else if (side_ == kRowBorder && value == 0) {
        continue;
      } else {
        w = static_cast<uint32_t>(width);
      }
      value = (value & ~7u) | w;
      *border = (*border & ~mask) | (value << (8 * byte));
    }
    Given(*border);
  } else if (is(u"brsp")) {
    Set(par_.table_values[kBorderSpacing], TwipsToUnits(n, false));
  } else if (is(u"brdrcf")) {
    if (n >= 0 && static_cast<size_t>(n) < colours_.size()) {
      const lm_color& colour = colours_[static_cast<size_t>(n)];
      // The colour is stored as 0x00BBGGRR, built from each component's high byte: red 0xFF00
      // gives 0x0000FF.
      const int32_t rgb = (colour.blue >> 8) << 16 | (colour.green >> 8) << 8 | (colour.red >> 8);
      par_info& target = InRow() ? rowTemplate_ : par_;
      switch (side_) {
        case kLeft:
          Set(target.table_values[kLeftBorderColour], rgb);
          break;
        case kTop:
          Set(target.table_values[kTopBorderColour], rgb);
          break;
        case kRight:
          Set(target.table_values[kRightBorderColour], rgb);
          break;
        case kBottom:
          Set(target.table_values[kBottomBorderColour], rgb);
          break;
        default:
          for (int side = kLeftBorderColour; side <= kBottomBorderColour; ++side) {
            Set(target.table_values[side], rgb);
          }
          break;
      }
    }
  } else if (is(u"fi")) {
    Set(par_.indents.first_indent, TwipsToUnits(n, false));
  } else if (is(u"li")) {
    Set(par_.indents.left_indent, TwipsToUnits(n, false));
  } else if (is(u"ri")) {
    Set(par_.indents.right_indent, TwipsToUnits(n, false));
  } else if (is(u"keep")) {
    Given(par_.class_word |= kKeepTogether);
  } else if (is(u"keepn")) {
    Given(par_.class_word |= kKeepTogether);
    // keepn also carries the keep bit to the following paragraph through HandleSymbol.
    nextParFlags_ |= kKeepTogether;
  } else if (is(u"qc")) {
    justify(1, 1);
  } else if (is(u"qj")) {
    justify(3, 3);
  } else if (is(u"ql")) {
    justify(0, -1);
  } else if (is(u"qr")) {
    justify(2, 2);
  } else if (is(u"sa")) {
    Set(par_.aux_par_long_7, std::abs(TwipsToUnits(n, false)));
  } else if (is(u"sb")) {
    Set(par_.aux_par_long_6, std::abs(TwipsToUnits(n, false)));
  } else if (is(u"shading")) {
    // Shading is in hundredths of a percent and is mapped to a grey. shading5000 gives 127, which
    // puts grey 128 into all three bytes. A result of 0 sets nothing, and full shading stays at 1,
    // not 0.
    int32_t s = n * 255 / 10000;
    if (s != 0) {
      int32_t g = std::max(255 - s, 1);
      Set(par_.table_values[kShading], g | (g << 8) | (g << 16));
    }
  } else if (is(u"sl")) {
    // sl is taken as a size whatever its sign. With kLeadingAsExtra it becomes the room above the
    // point size: 16 at 12 points gives 4, and the value is never below 0.
    int32_t v = std::abs(TwipsToUnits(n, false));
    if (import_flags & kLeadingAsExtra) {
      Set(par_.aux_par_long_3, std::max(v - (style_.point_size >> 16), 0));
      Set(par_.aux_par_long_4, 0);
    } else {
      Set(par_.aux_par_long_4, v);
    }
  } else if (par_.tab_count < LM_MAX_TABS) {
    // Tab words fill the stop at tab_count, but only tx places and counts it, so tldot or tqr must
    // come before their tx. Once LM_MAX_TABS stops are set, tab words are ignored.
    tab_stop& stop = par_.tabs[par_.tab_count];
    if (is(u"tldot")) {
      stop.leader = u'.';
    } else if (is(u"tlhyph")) {
      stop.leader = u'-';
    } else if (is(u"tqc")) {
      stop.tab_type = 2;
    } else if (is(u"tqr")) {
      stop.tab_type = 3;
    } else if (is(u"tqdec")) {
      stop.tab_type = 4;
    } else if (is(u"tx")) {
      if (stop.tab_type == 0) {
        stop.tab_type = 1;
      }
      // Positions are moved by tabShift_ and are never below 0.
      stop.position = std::max(TwipsToUnits(n, false) + tabShift_, 0);
      ++par_.tab_count;
    }
    Given(stop);
    Given(par_.tab_count);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Tables

void LorimRTFImportFilter::StartRow() {
  // Begins a row definition. The template starts from the normal paragraph with the present
  // indents and no columns, and the first cellx is measured from 0.
  rowDefinitions_ = 1;
  inTable_ = 0;
  cellIndex_ = 0;
  rowTemplate_ = defaultPar_;
  rowTemplate_.indents = par_.indents;
  rowTemplate_.table_columns = 0;
  rowTemplate_.tab_count = 0;
  std::memset(rowTemplate_.tabs, 0, sizeof rowTemplate_.tabs);
  rowTemplate_.table_values[kBorderSpacingValue] = 1;
  rowTemplate_.table_values[kDefaultCellBorder] = cell_border;
  // Rows keep the table's id. CommitParagraph makes a new one when the table ends or when a row's
  // layout differs from the row before.
  if (tableId_ == 0) {
    tableId_ = lmUniqueID(import_doc);
  }
  rowTemplate_.table_values[kTableId] = tableId_;
  rowTemplate_.table_values[kTableKind] = kRtfTableKind;
  previousEdge_ = 0;
}

int32_t LorimRTFImportFilter::HandleTableWord(const Word& word) {
  const int32_t i = word.index;
  const int32_t n = word.parameter;
  auto is = [&](std::u16string_view name) { return i == W(kTable, name); };
  const int32_t columns = rowTemplate_.table_columns;
  // Column words past the 32 column records are ignored.
  auto column = [&]() -> tab_stop* { return columns < LM_MAX_TABS ? &rowTemplate_.tabs[columns] : nullptr; };
  // The cell count stops at LM_MAX_TABS, so it never indexes past the column records.
  if (is(u"cell")) {
    if (cellIndex_ < LM_MAX_TABS) {
      ++cellIndex_;
    }
    return OutputChar(globals->ctl_chars[2]);
  }
  if (is(u"cellx")) {
    if (tab_stop* stop = column()) {
      int32_t x = TwipsToUnits(n, false);
      // cellx gives a cell's right edge, and the column holds the cell's width, which is the
      // difference from the edge before: edges converted to 50 and 125 give widths 50 and 75.
      stop->position = x - previousEdge_;
      previousEdge_ = x;
      rowTemplate_.table_columns = columns + 1;
      rowTemplate_.tab_count = static_cast<uint16_t>(columns + 1);
    }
  } else if (is(u"clbrdrb") || is(u"clbrdrl") || is(u"clbrdrr") || is(u"clbrdrt")) {
    // The side bit goes into the column's leader, and the border words that follow edit that
    // column.
    if (tab_stop* stop = column()) {
      Side side = is(u"clbrdrb") ? kBottom : is(u"clbrdrl") ? kLeft : is(u"clbrdrr") ? kRight : kTop;
      // Indexed by Side. The bits match the bytes that sideMask gives to left, right, top and
      // bottom only if those sides are numbered 1 to 4.
      static constexpr uint32_t kBits[] = {0, 1, 0x100, 0x10000, 0x1000000};
      stop->leader = static_cast<int32_t>(static_cast<uint32_t>(stop->leader) | kBits[side]);
      side_ = side;
      sideInColumn_ = true;
    }
  } else if (is(u"clmgf") || is(u"clmrg")) {
    // Merged cells are only logged.
    int32_t at = OutputOffset();
    LogError(kErrorMergedCells, at, at + 1, nullptr, 1);
  } else if (is(u"clshdng")) {
    if (tab_stop* stop = column()) {
      int32_t s = n * 255 / 10000;
      if (s != 0) {
        int32_t g = std::max(255 - s, 1);
        stop->tab_value = g | (g << 8) | (g << 16);
      }
    }
  } else if (is(u"intbl")) {
    // intbl makes the paragraph take the row template, and inTable_ counts these words.
    par_ = rowTemplate_;
    ++inTable_;
  } else if (is(u"row")) {
    // The row mark replaces the separator of the last cell. While that separator is still pending
    // it is taken back from the buffer, one step only; otherwise lmRemoveLastInsert removes it
    // from the document.
    if (Pending()) {
      if (last_out == globals->ctl_chars[2]) {
        --translator.text_count;
        --translator.output_count;
        --output_ptr;
        last_out = prev_out;
      }
    } else if (import_rec) {
      lmRemoveLastInsert(import_rec, globals->ctl_chars[2]);
    }
    // A row paragraph without intbl still gets the template of the defined row.
    if (par_.table_columns == 0 && rowDefinitions_ > 0) {
      par_ = rowTemplate_;
    }
    OutputChar(globals->ctl_chars[0]);
    // rowDefinitions_ drops to 0 after one row, so the next row needs its own trowd.
    if (--rowDefinitions_ < 1) {
      rowDefinitions_ = inTable_ = 0;
    }
    cellIndex_ = 0;
    translator.par_changed = 1;
    return 1;
  } else if (is(u"trbrdrb") || is(u"trbrdrh") || is(u"trbrdrl") || is(u"trbrdrr") || is(u"trbrdrv") ||
             is(u"trbrdrt")) {
    // Row border words set a bit in the row's border word; trbrdrv counts as right, and trbrdrh as
    // bottom. side_ then makes the border kind and width words that follow edit the row.
    uint32_t bit = is(u"trbrdrl")                       ? 1u
                   : (is(u"trbrdrr") || is(u"trbrdrv")) ? 0x100u
                   : is(u"trbrdrt")                     ? 0x10000u
                                                        : 0x1000000u;
    auto& word32 = rowTemplate_.table_values[kBorderWord];
    word32 = static_cast<int32_t>(static_cast<uint32_t>(word32) | bit);
    side_ = kRowBorder;
  } else if (is(u"trqc")) {
    rowTemplate_.justification = 1;
  } else if (is(u"trql")) {
    rowTemplate_.justification = 0;
  } else if (is(u"trqr")) {
    rowTemplate_.justification = 2;
  }
  return 0;
}

// Hands the paragraph format to the translator at the end of each chunk, preparing table rows
// first. Within a row definition, a difference alone does not mark a change; the row mark sets
// par_changed itself.
void LorimRTFImportFilter::CommitParagraph() {
  if (!InRow() && std::memcmp(&par_, &translator.par, sizeof par_) != 0) {
    translator.par_changed = 1;
  }
  if (translator.par_changed) {
    if (par_.table_columns == 0) {
      // A plain paragraph after table rows gives the next table a new id and forgets the last row.
      if (previousRow_.table_columns > 0) {
        tableId_ = lmUniqueID(import_doc);
      }
      previousRow_.table_columns = -1;
    } else {
      const int32_t columns = std::min(par_.table_columns, static_cast<int32_t>(LM_MAX_TABS));
      for (int32_t c = 0; c < columns; ++c) {
        // The default cell border is added to each column's own border bits.
        par_.tabs[c].leader |= par_.table_values[kDefaultCellBorder];
      }
      // A first-line indent smaller than the left indent is folded into it: li100 with fi20 gives
      // left 120 and first 0.
      if (par_.indents.first_indent < par_.indents.left_indent) {
        par_.indents.left_indent += par_.indents.first_indent;
        par_.indents.first_indent = 0;
      }
      // Row justification is cleared in the paragraph; cells keep theirs in tab_type.
      par_.justification = 0;
      // A row that differs from the one before in column count, space before or after, or any
      // column width starts a new table, but only when a row went before it.
      bool differs = previousRow_.table_columns != par_.table_columns ||
                     previousRow_.aux_par_long_6 != par_.aux_par_long_6 ||
                     previousRow_.aux_par_long_7 != par_.aux_par_long_7;
      for (int32_t c = 0; !differs && c < columns; ++c) {
        differs = previousRow_.tabs[c].position != par_.tabs[c].position;
      }
      if (previousRow_.table_columns >= 0 && differs) {
        tableId_ = lmUniqueID(import_doc);
        par_.table_values[kTableId] = tableId_;
        rowTemplate_.table_values[kTableId] = tableId_;
      }
      previousRow_ = par_;
    }
  }
  // translator.par is set every chunk, whether the paragraph changed or not.
  translator.par = par_;
}

}  // namespace npoveq::richtext::objects
