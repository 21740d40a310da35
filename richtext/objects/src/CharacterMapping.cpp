// Imported 8-bit text: characters 128 to 255 (33 to 255 in symbol fonts)
// mean what the font's character set says, so they are mapped to Unicode
// once the bytes have been widened.
#include <algorithm>
#include <string>
#include <vector>

#include "CodePageText.h"
#include "RecordLayouts.h"
#include "TranslatorInt.h"
#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimTranslators.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint16_t kUnmapped = u'_';

/// The family letter of an equation font (one whose name or alternate
/// name begins with "OVEQ", case ignored): the font record's family value;
/// 0 for any other font.
char16_t EquationFamily(const font_info& font) {
  for (bool alternate : {false, true}) {
    std::u16string name = alternate ? FontNameText(font.alt_name, (font.font_flags & LM_FONT_ALT_CSTR) != 0)
                                    : FontNameText(font.name, (font.font_flags & LM_FONT_NAME_CSTR) != 0);
    if (name.size() < 4) {
      continue;
    }
    bool prefix = true;
    for (size_t i = 0; i < 4; ++i) {
      char16_t c = name[i] >= u'a' && name[i] <= u'z' ? static_cast<char16_t>(name[i] - 32) : name[i];
      prefix = prefix && c == u"OVEQ"[i];
    }
    if (prefix) {
      // A family of 0 still marks the font as an equation font.
      return static_cast<char16_t>(font.family & 0xFF) ? static_cast<char16_t>(font.family & 0xFF) : u'?';
    }
  }
  return 0;
}

/// What one character becomes in the font; 0 when it has no mapping.
uint16_t MapOne(const lorim_rec* doc, const font_info& font, char16_t family, uint16_t c) {
  if (family) {
    const uint16_t* table = EquationFamilyTable(family);
    if (!table) {
      return c;
    }
    if (family == u'A') {
      return c >= 128 ? table[c - 128] : c;
    }
    return c >= 65 ? table[c - 32] : c;
  }
  int set = font.char_set & 0x0FFF;
  if (set == 2) {
    const uint16_t* symbol = doc->char_tables[2];
    return symbol ? symbol[c - 32] : c;
  }
  if (c < 128) {
    return c;
  }
  const uint16_t* table = nullptr;
  switch (set) {
    case 0:
    case 1:
      table = doc->char_tables[1];
      break;
    case 77:
    case 256:
      table = doc->char_tables[0];
      break;
    case 161:
      table = WindowsCodePageTable(1253);
      break;
    case 162:
      table = WindowsCodePageTable(1254);
      break;
    case 163:
      table = WindowsCodePageTable(1258);
      break;
    case 177:
      table = WindowsCodePageTable(1255);
      break;
    case 178:
      table = WindowsCodePageTable(1256);
      break;
    case 186:
      table = WindowsCodePageTable(1257);
      break;
    case 204:
      table = WindowsCodePageTable(1251);
      break;
    case 238:
      table = WindowsCodePageTable(1250);
      break;
    default:
      break;
  }
  return table ? table[c - 128] : 0;
}

}  // namespace

namespace {

/// Whether a name field begins with "OVEQ", case ignored; read in place,
/// since the import asks it for every byte it reads.
bool BeginsWithEquationPrefix(const uint16_t* name, bool zeroTerminated) {
  const uint16_t* chars = zeroTerminated ? name : name + 1;
  if (!zeroTerminated && name[0] < 4) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    const uint16_t c = chars[i] >= u'a' && chars[i] <= u'z' ? static_cast<uint16_t>(chars[i] - 32) : chars[i];
    if (c != u"OVEQ"[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsEquationFont(const font_info& font) {
  return BeginsWithEquationPrefix(font.name, (font.font_flags & LM_FONT_NAME_CSTR) != 0) ||
         BeginsWithEquationPrefix(font.alt_name, (font.font_flags & LM_FONT_ALT_CSTR) != 0);
}

uint16_t MapFontCharacter(const lorim_rec* doc, const font_info& font, uint16_t c) {
  return MapOne(doc, font, EquationFamily(font), c);
}

/// The hook the core's block conversion calls after widening 8-bit text.
void MapWidenedCharacters(lorim_rec* doc, text_block* block) {
  block->text_flags &= static_cast<uint16_t>(~LM_TEXT_MAPPED);
  lmMapCharacters(doc, block, 0);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

void lmMapCharacters(lorim_rec* doc, text_block* block, memory_ref errors) {
  if (!doc || !block || !block->text || (block->text_flags & LM_TEXT_MAPPED)) {
    return;
  }
  if (!std::any_of(doc->char_tables, doc->char_tables + 4, [](const uint16_t* t) { return t != nullptr; })) {
    return;
  }
  if (GetMemoryRecSize(block->text) != 2) {
    return;
  }
  // Never past the block's text, whatever the block's offsets claim.
  int32_t count = std::min(GetMemorySize(block->text), std::max(block->end - block->begin, 0));
  std::vector<int32_t> unmapped;
  if (count > 0) {
    style_walk walk{};
    // Ended however the mapping ends: a name or list that cannot grow
    // must not leave the walk holding the document's lists.
    StyleWalkScope walking(doc, block->begin, &walk, 0);
    {
      MemoryLock lock(block->text);
      uint16_t* text = lock.As<uint16_t>();
      int32_t i = 0;
      while (i < count) {
        // One font holds up to the next character style run.
        int32_t spanEnd = count;
        if (walk.next_style_run) {
          int32_t next = walk.next_style_run->offset - block->begin;
          spanEnd = next > i ? std::min(next, count) : i + 1;
        }
        const font_info* font = walk.cur_font;
        const char16_t family = font ? EquationFamily(*font) : 0;
        const int32_t spanStart = i;
        for (; i < spanEnd; ++i) {
          uint16_t c = text[i];
          if (c >= 33 && c <= 255 && font) {
            uint16_t mapped = MapOne(doc, *font, family, c);
            if (mapped == 0) {
              text[i] = kUnmapped;
              unmapped.push_back(block->begin + i);
            } else {
              text[i] = mapped;
            }
          }
        }
        lmWalkStyle(&walk, spanEnd - spanStart);
      }
    }
  }
  block->text_flags |= LM_TEXT_MAPPED;
  // Listed once the walk is over: running out of memory here leaves no
  // walk prepared.
  if (errors && !unmapped.empty()) {
    auto* out = static_cast<int32_t*>(AppendMemory(errors, static_cast<int32_t>(unmapped.size()), 0));
    std::copy(unmapped.begin(), unmapped.end(), out);
    UnuseMemory(errors);
  }
}
