// Symbols in equation texts: symbol embeds of older documents replaced by
// their Unicode characters, and the characters that the basic fonts may
// lack given a font that holds them, from two fixed character tables.
#include <algorithm>
#include <string>
#include <vector>

#include "EqTreeInt.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/WinBase.h"

// Zero-terminated list that IsInCharTable scans up to its final 0. On systems below
// kCoverageMajorVersion, AssignFont puts a character found here in the kLucida font unless
// SymbolFontCharTable also holds it.
extern const uint16_t LucidaCharTable[108] = {
    0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397, 0x0398, 0x0399, 0x039A, 0x039B, 0x039C,
    0x039D, 0x039E, 0x039F, 0x03A0, 0x03A1, 0x03A2, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7, 0x03A8,
    0x03A9, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03D1, 0x2011, 0x207A, 0x207B, 0x2110, 0x2111, 0x2112, 0x211B, 0x211D, 0x2196,
    0x2197, 0x2198, 0x2199, 0x21CC, 0x21D0, 0x21D2, 0x21D4, 0x21D5, 0x2200, 0x2205, 0x2207, 0x2208,
    0x2209, 0x220D, 0x2213, 0x2217, 0x2218, 0x2220, 0x2223, 0x2225, 0x2227, 0x2228, 0x2234, 0x223C,
    0x2245, 0x2250, 0x2262, 0x226E, 0x226F, 0x2270, 0x2271, 0x2282, 0x2283, 0x2284, 0x2285, 0x2286,
    0x2287, 0x2288, 0x2289, 0x2295, 0x2297, 0x2298, 0x2299, 0x22A5, 0x25AD, 0x25B1, 0x25B3, 0};

// Zero-terminated like LucidaCharTable. On older systems a character found here ends in
// kSymbolFont, because AssignFont applies this table after the other one.
extern const uint16_t SymbolFontCharTable[111] = {
    0x0020, 0x002B, 0x002D, 0x003C, 0x003D, 0x003E, 0x007E, 0x00B1, 0x00B7, 0x00D7, 0x00F7, 0x2010, 0x207A,
    0x207B, 0x2110, 0x2112, 0x2113, 0x211B, 0x211D, 0x212F, 0x2135, 0x2190, 0x2191, 0x2192, 0x2193, 0x2194,
    0x2195, 0x2196, 0x2197, 0x2198, 0x2199, 0x21CC, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x21D4, 0x21D5, 0x2200,
    0x2202, 0x2203, 0x2205, 0x2207, 0x2208, 0x2209, 0x220B, 0x220F, 0x2210, 0x2211, 0x2213, 0x2217, 0x2218,
    0x2219, 0x221E, 0x2220, 0x2223, 0x2225, 0x2227, 0x2228, 0x2229, 0x222A, 0x222B, 0x2234, 0x2245, 0x2248,
    0x2250, 0x2260, 0x2261, 0x2262, 0x2264, 0x2265, 0x226E, 0x226F, 0x2270, 0x2271, 0x2282, 0x2283, 0x2284,
    0x2285, 0x2286, 0x2287, 0x2288, 0x2289, 0x2295, 0x2297, 0x2298, 0x2299, 0x22A5, 0x25A1, 0x25AD, 0x25B1,
    0x25B3, 0x25CB, 0x25CF, 0x2713, 0x2921, 0x2922, 0x299C, 0x2A09, 0x2A38, 0x2AFD, 0xE001, 0xE002, 0xE003,
    0xE004, 0xE005, 0xE006, 0xE007, 0xE008, 0xE009, 0};

namespace npoveq::equation {

namespace {

// eqIsOperatorChar reports these characters, so NeedsFont selects them even though they lie below
// kFirstFontChar.
constexpr uint16_t kOperators[] = {u'+', u'-', u'<', u'=', u'>', u'~', 0x00D7, 0x00B1};
/// From this character up every character may lack a glyph in the basic
/// fonts.
constexpr uint16_t kFirstFontChar = 0x00FF;
/// Systems before this major version lack the fonts' wider coverage.
constexpr DWORD kCoverageMajorVersion = 5;
// Only the low 16 bits of an embed's type are compared with LM_EMBED_TEXT; the upper bits are
// ignored.
constexpr uint32_t kKindMask = 0xFFFF;

const std::u16string kPalatinoLinotype = u"Palatino Linotype";
// Used as a prefix in AssignFont, so a current font named kPalatinoLinotype also takes the prefix
// branch.
const std::u16string kPalatino = u"Palatino";
const std::u16string kLucida = u"Lucida Sans Unicode";
const std::u16string kSymbolFont = u"Orvanta";

// Returns 0 when GetVersionExW fails, and AssignFont then takes the older-system branch because 0
// is below kCoverageMajorVersion.
DWORD OsMajorVersion() {
  OSVERSIONINFOW info{};
  // GetVersionExW requires the size field to be set before the call.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) ? info.dwMajorVersion : 0;
}

// The string's buffer is passed as raw UTF-16 units and only has to stay alive for the call.
void SetFont(lm_ref ref, const std::u16string& name) {
  eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(name.c_str()), /*flag=*/0);
}

/// The characters of the current text, one per offset (0 where a damaged
/// block holds less text than its range).
std::vector<uint16_t> CurrentText(lorim_rec* doc) {
  // A negative text_size gives an empty vector. Offsets that no block fills stay 0, and NeedsFont
  // rejects 0, so they are skipped.
  std::vector<uint16_t> text(static_cast<size_t>(std::max(0, doc->text_size)), 0);
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    // Skips blocks that start before 0, are empty or reversed, or start past the text, because the
    // copy below writes at text.begin() + block.begin. block.end is used only in this test.
    if (block.begin < 0 || block.end <= block.begin || block.begin >= doc->text_size) {
      continue;
    }
    memory_ref chars = 0;
    int32_t count = 0;
    const uint16_t* first = lmTextFromOffset(doc, block.begin, &chars, &count);
    if (!first) {
      continue;
    }
    // The copy is bounded by the locked chars, by count and by the room left. For example, with
    // text_size 10, begin 7 and count 5, three units are copied.
    const int32_t available = std::min({GetMemorySize(chars), count, doc->text_size - block.begin});
    std::copy_n(first, std::max(0, available), text.begin() + block.begin);
    UnuseMemory(chars);
  }
  return text;
}

/// The unit at the offset of the current text; -1 outside it.
int32_t UnitAt(lorim_rec* doc, int32_t offset) {
  // Out-of-range offsets return -1, which matches no character.
  if (offset < 0 || offset >= doc->text_size) {
    return -1;
  }
  memory_ref chars = 0;
  int32_t count = 0;
  const uint16_t* unit = lmTextFromOffset(doc, offset, &chars, &count);
  if (!unit) {
    return -1;
  }
  // The unit is read before UnuseMemory releases the chars it points into.
  const int32_t value = *unit;
  UnuseMemory(chars);
  return value;
}

/// Keeps a subref entered for the scope (nothing for 0).
class Entered {
 public:
  // lmUseSubRef runs only for a nonzero subref, and the destructor pairs it with lmUnuseSubRef.
  // With subref 0 the text worked on is the one already current.
  Entered(lorim_rec* doc, memory_ref subref) : doc_(doc), subref_(subref) {
    if (subref_) {
      lmUseSubRef(doc_, subref_, nullptr, nullptr);
    }
  }
  ~Entered() {
    if (subref_) {
      lmUnuseSubRef(doc_);
    }
  }
  // Copying is deleted so that lmUnuseSubRef cannot run twice for one enter.
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  lorim_rec* doc_;
  memory_ref subref_;
};

/// Replaces the symbol embeds of the current text, from the last one;
/// whether one was there.
bool ReplaceSymbolEmbeds(lm_ref ref, lorim_rec* doc) {
  const select_pair all{0, doc->text_size};
  const int32_t count = lmNumEmbeds(ref, &all);
  bool found = false;
  // Walks the embeds from the last to the first (n is 1-based). Replacing one embed's text
  // therefore leaves the offsets of the earlier embeds, still to be visited, unchanged.
  for (int32_t n = count; n >= 1; --n) {
    int32_t offset = 0;
    int32_t length = 0;
    const memory_ref embed = lmGetIndEmbed(ref, &all, n, &offset, &length, nullptr);
    // Only text embeds that have "[" and "]" at their offset are treated as symbols; see
    // eqIsSymbolEmbedAt.
    if (!embed || !eqIsSymbolEmbedAt(ref, embed, offset)) {
      continue;
    }
    // Set before translation, so a symbol embed whose name yields no character still makes the
    // caller invalidate the subref chain.
    found = true;
    int32_t id = 0;
    {
      // The lock is scoped so that the embed is released before the text is edited.
      richtext::MemoryLock lock(embed);
      id = eqSymbolEmbedId(lock.As<lm_embed_rec>());
    }
    // One unit larger than the name and zero-filled, so the name stays terminated and an unfound
    // id leaves name[0] at 0.
    uint16_t name[EQ_SYMBOL_NAME_UNITS + 1] = {};
    eqFindSymbolNameForID(ref, id, name);
    const uint32_t character = name[0] ? eqTranslateGreekChar(name) : 0;
    if (character == 0) {
      continue;
    }
    style_info style{};
    style_info mask{};
    // The style is read at offset + 1, inside the embed's text, before the delete removes it.
    const select_pair after{offset + 1, offset + 1};
    lmGetStyleInfo(ref, &after, 0, &style, &mask);
    const select_pair covered{offset, offset + length};
    lmDelete(ref, &covered, 0);
    // One character for every two the embed covered.
    const std::vector<uint16_t> characters(static_cast<size_t>(length / 2), static_cast<uint16_t>(character));
    // An odd length of 1 yields no characters. In that case the embed's text is already deleted
    // and no style is set.
    if (characters.empty()) {
      continue;
    }
    const auto inserted = static_cast<int32_t>(characters.size());
    lmInsert(ref, characters.data(), inserted, offset, /*data_type=*/2, 0, 0);
    // Clears the embed reference, the embed id and the user fields, and takes procs from the
    // default style. The inserted characters therefore carry plain style rather than the embed's.
    style.procs = doc->globals->default_style.procs;
    style.embed_ref = 0;
    style.embed_id = 0;
    style.aux_short_1 = 0;
    style.aux_short_2 = 0;
    style.user_longs[0] = 0;
    std::fill(std::begin(style.user_longs_2), std::end(style.user_longs_2), 0);
    lmInitStyleMask(&mask, -1);
    const select_pair range{offset, offset + inserted};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  return found;
}

void TranslateSymbolEmbeds(lm_ref ref, memory_ref subref, int32_t depth) {
  // Stops recursion past LM_MAX_SUBREF_DEPTH.
  if (depth > LM_MAX_SUBREF_DEPTH) {
    return;
  }
  DocLock doc(ref);
  // Style-sheet embeds are relinked once, at the top-level call only, before any text is
  // translated.
  if (!subref) {
    eqFixSymbolRefCons(ref);
  }
  // Children are collected before the subref is entered and edited. The Entered scope closes
  // before the recursion, so each child is entered from the parent's level.
  const std::vector<memory_ref> children = ChildrenOf(doc, subref);
  bool found = false;
  {
    Entered entered(doc, subref);
    found = ReplaceSymbolEmbeds(ref, doc);
  }
  if (found && subref) {
    eqInvalidateSubrefChain(ref, subref);
  }
  for (memory_ref child : children) {
    const int16_t code = eqGetTemplateCode(child);
    // Children with code 0 and graphic or function-plot children are not descended into.
    if (code != 0 && code != EQ_GRAPHIC && code != EQ_FUNCTION_PLOT) {
      TranslateSymbolEmbeds(ref, child, depth + 1);
    }
  }
  if (subref) {
    lmSetSelectionEx(ref, 0, 0, 0, 0, 0);
  }
}

// For example, 'A' gives false, '+' gives true through kOperators, and any unit from 0x00FF up
// gives true.
bool NeedsFont(uint16_t character) { return character >= kFirstFontChar || eqIsOperatorChar(character); }

/// The three settings of the font rule for one selected character.
void AssignFont(lm_ref ref, uint16_t character, DWORD major) {
  uint16_t name[EQ_FONT_NAME_UNITS] = {};
  // The font of the current one-character selection is read before any SetFont changes it.
  eqGetSelectionFont(ref, name);
  const std::u16string current(reinterpret_cast<const char16_t*>(name));
  if (major < kCoverageMajorVersion) {
    // Later settings win: a character in both tables ends in the symbol font.
    SetFont(ref, kPalatinoLinotype);
    if (IsInCharTable(LucidaCharTable, character)) {
      SetFont(ref, kLucida);
    }
    if (IsInCharTable(SymbolFontCharTable, character)) {
      SetFont(ref, kSymbolFont);
    }
    return;
  }
  // A font that cannot show the character leaves it in the one before: the
  // last setting that can show it wins.
  if (current.starts_with(kPalatino)) {
    // A current font whose name starts with kPalatino is reapplied first and kSymbolFont applied
    // after it. For any other font the order is symbol font, kPalatinoLinotype, then the current
    // font. An empty current name takes this second path.
    SetFont(ref, current);
    SetFont(ref, kSymbolFont);
    return;
  }
  SetFont(ref, kSymbolFont);
  SetFont(ref, kPalatinoLinotype);
  SetFont(ref, current);
}

// Unlike TranslateSymbolEmbeds, this function descends into children with code 0 and does not
// relink style sheets.
void AssignSymbolFonts(lm_ref ref, memory_ref subref, int32_t depth, DWORD major) {
  if (depth > LM_MAX_SUBREF_DEPTH) {
    return;
  }
  DocLock doc(ref);
  const std::vector<memory_ref> children = ChildrenOf(doc, subref);
  bool handled = false;
  {
    Entered entered(doc, subref);
    // The text is read once. Each qualifying offset of this snapshot is then selected alone and
    // given its font.
    const std::vector<uint16_t> text = CurrentText(doc);
    for (size_t i = 0; i < text.size(); ++i) {
      if (!NeedsFont(text[i])) {
        continue;
      }
      const auto at = static_cast<int32_t>(i);
      lmSetSelection(ref, at, at + 1, 0, 0);
      AssignFont(ref, text[i], major);
      handled = true;
    }
    // The selection is collapsed to 0 before the subref is left.
    lmSetSelection(ref, 0, 0, 0, 0);
  }
  if (handled && subref) {
    eqInvalidateSubrefChain(ref, subref);
  }
  for (memory_ref child : children) {
    const int16_t code = eqGetTemplateCode(child);
    if (code != EQ_FUNCTION_PLOT && code != EQ_GRAPHIC) {
      AssignSymbolFonts(ref, child, depth + 1, major);
    }
  }
  if (subref) {
    lmSetSelectionEx(ref, 0, 0, 0, 0, 0);
  }
}

}  // namespace

bool IsInCharTable(const uint16_t* table, uint16_t character) {
  // Linear scan that stops at the table's 0, so a character of 0 is never found and the table must
  // be zero-terminated.
  for (; *table; ++table) {
    if (*table == character) {
      return true;
    }
  }
  return false;
}

}  // namespace npoveq::equation

using namespace npoveq::equation;

extern "C" {

int16_t eqIsOperatorChar(uint16_t character) {
  // Returns 1 or 0 as int16_t for C callers.
  return std::find(std::begin(kOperators), std::end(kOperators), character) != std::end(kOperators) ? 1 : 0;
}

int16_t eqIsSymbolEmbedAt(lm_ref ref, memory_ref embed, int32_t position) {
  // A null ref or embed gives 0.
  if (!ref || !embed) {
    return 0;
  }
  uint32_t type = 0;
  {
    // The type is read under a lock that ends before the document is locked.
    npoveq::richtext::MemoryLock lock(embed);
    type = lock.As<lm_embed_rec>()->type;
  }
  if ((type & kKindMask) != LM_EMBED_TEXT) {
    return 0;
  }
  DocLock doc(ref);
  // At the last offset of the text, UnitAt returns -1 for position + 1, so the test fails there.
  return UnitAt(doc, position) == u'[' && UnitAt(doc, position + 1) == u']' ? 1 : 0;
}

int16_t eqTranslateSymbolEmbeds(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return 0;
  }
  // Always returns 0, whether or not any embed was replaced.
  TranslateSymbolEmbeds(ref, subref, 0);
  return 0;
}

int16_t eqAssignSymbolFonts(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return 0;
  }
  // The OS version is read once per call and passed down the whole recursion.
  AssignSymbolFonts(ref, subref, 0, OsMajorVersion());
  return 0;
}

}  // extern "C"
