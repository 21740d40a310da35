// Symbol embeds of older equation documents linked to the symbol ids of
// the table: by the embed's character and the font of its style sheet.
#include <algorithm>

#include "equation/EquationEngine.h"

namespace {

// In Relink, a tilde embed links to a tilde symbol whatever the fonts are.
constexpr uint32_t kTilde = u'~';

/// The units of a font name field, length word first or zero-terminated.
std::u16string NameOf(const uint16_t* field, bool zeroTerminated) {
  // The field must hold at least 65 units. A zero-terminated name ends at the first 0 or after 65
  // units. A length-first name reads field[0] units, capped at 64, from index 1; for example
  // {3,'A','B','C'} gives "ABC".
  std::u16string name;
  if (zeroTerminated) {
    for (int i = 0; i < 65 && field[i]; ++i) {
      name += static_cast<char16_t>(field[i]);
    }
  } else {
    const int length = std::min<int>(field[0], 64);
    for (int i = 1; i <= length; ++i) {
      name += static_cast<char16_t>(field[i]);
    }
  }
  return name;
}

/// Links the embed of the style to the first matching symbol; with reset
/// the style sheet's metrics are set for symbols first.
void Relink(lm_ref ref, const style_info* style, bool reset) {
  // A missing style or embed leaves the embed unlinked.
  if (!style || !style->embed_ref) {
    return;
  }
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  int16_t index = 0;
  style_info* sheet = lmLocateStyleSheet(doc, style->styles[LM_STYLE_SHEET_REF], &index);
  // Every early return pairs UseMemory(ref) with UnuseMemory.
  if (!sheet) {
    UnuseMemory(ref);
    return;
  }
  // With reset, the metrics are written into the located sheet itself, not into the caller's
  // style.
  if (reset) {
    sheet->ascent = 10;
    sheet->descent = 2;
    sheet->styles[LM_STYLE_RELATIVE_SIZE] = 12;
  }
  // The font index is copied out because the sheet pointer is not used after the releases below.
  // lmGetFontInfoRec then takes ref itself.
  const int16_t fontIndex = sheet->font_index;
  UnuseMemory(doc->style_list);
  UnuseMemory(ref);

  font_info font{};
  lmGetFontInfoRec(ref, fontIndex, &font);
  // LM_FONT_ALT_CSTR selects the zero-terminated reading of the alternate name.
  const std::u16string fontName = NameOf(font.alt_name, (font.font_flags & LM_FONT_ALT_CSTR) != 0);

  auto* embed = static_cast<lm_embed_rec*>(UseMemory(style->embed_ref));
  const uint32_t character = eqSymbolEmbedChar(embed);
  const eq_globals* globals = GetEQGlobalsPtr();
  if (globals->symbol_table) {
    const auto* symbols = static_cast<const eq_symbol_rec*>(UseMemory(globals->symbol_table));
    const int32_t count = GetMemorySize(globals->symbol_table);
    // The first matching symbol wins. If none matches, the embed's id is left as it was.
    for (int32_t i = 0; i < count; ++i) {
      const eq_symbol_rec& symbol = symbols[i];
      const bool sameChar = symbol.font_char == character;
      const bool anyTilde = symbol.font_char == kTilde && character == kTilde;
      // Outside the tilde case, a match needs both the same character and a font name equal to the
      // name of the symbol's font number.
      if ((sameChar && fontName == eqFontNameForNumber(symbol.font_number)) || anyTilde) {
        eqSetSymbolEmbedId(embed, symbol.symbol_id);
        break;
      }
    }
    UnuseMemory(globals->symbol_table);
  }
  UnuseMemory(style->embed_ref);
}

}  // namespace

extern "C" {

uint16_t eqSymbolEmbedChar(const lm_embed_rec* embed) {
  // The embed's character is the first record of second_data when it has one, and otherwise
  // kind_area[0].
  if (embed->second_data && GetMemorySize(embed->second_data) > 0) {
    uint16_t first = 0;
    GetMemoryRecord(embed->second_data, 0, &first);
    return first;
  }
  return embed->kind_area[0];
}

// The symbol id lives in extra_value, and eqFindSymbolName treats 0 there as unlinked.
int32_t eqSymbolEmbedId(const lm_embed_rec* embed) { return embed->extra_value; }

void eqSetSymbolEmbedId(lm_embed_rec* embed, int32_t symbol_id) { embed->extra_value = symbol_id; }

void eqFindSymbolName(lm_ref doc, const style_info* style, uint16_t* name) {
  // Cleared first, so every early return leaves an empty name.
  name[0] = 0;
  if (!style || !style->embed_ref) {
    return;
  }
  int32_t id = 0;
  {
    auto* embed = static_cast<lm_embed_rec*>(UseMemory(style->embed_ref));
    id = eqSymbolEmbedId(embed);
    UnuseMemory(style->embed_ref);
  }
  // An unlinked embed is relinked without resetting metrics and its id read again. The id may
  // still be 0, and the name lookup runs either way.
  if (id == 0) {
    Relink(doc, style, /*reset=*/false);
    auto* embed = static_cast<lm_embed_rec*>(UseMemory(style->embed_ref));
    id = eqSymbolEmbedId(embed);
    UnuseMemory(style->embed_ref);
  }
  eqFindSymbolNameForID(doc, id, name);
}

void eqFixSymbolRefCons(lm_ref ref) {
  if (!ref) {
    return;
  }
  memory_ref list = 0;
  {
    // Only the list reference is kept, and the document is released before the loop, since Relink
    // locks ref itself.
    auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
    list = doc->style_list;
    UnuseMemory(ref);
  }
  const int32_t count = list ? GetMemorySize(list) : 0;
  for (int32_t i = 0; i < count; ++i) {
    style_info style;
    // The style is copied out. Relink writes to the located sheet and to the embed, not to this
    // copy.
    GetMemoryRecord(list, i, &style);
    // Entries whose use_count is -1 are skipped.
    if (style.use_count != -1 && style.embed_ref) {
      Relink(ref, &style, /*reset=*/true);
    }
  }
}

}  // extern "C"
