// Named styles for imports: the styles the HTML import uses, tying
// paragraphs to the paragraph sheets of their named styles, and point
// sizes to and from screen pixels.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimTranslators.h"
#include "richtext/windows/LorimWindows.h"

using namespace npoveq::richtext;

namespace {

// The HTML default font name is read up to 66 units, but SetName stores at most kFontNameUnits.
constexpr int32_t kHtmlFontNameUnits = 66;
constexpr int32_t kFontNameUnits = 64;
constexpr intptr_t kWaitRead = 4;

// slot indexes the caller's indices array, points are whole points and fontStyle goes through
// QDStyleToLorim.
struct HtmlStyle {
  int slot;
  const char16_t* name;
  uint32_t fontStyle;  // 1 bold, 2 italic
  int32_t points;
  bool courier;
  int32_t indent;  // the blockquote's indent
  uint16_t level;  // heading level
};

// In the order they are made.
constexpr std::array<HtmlStyle, LM_HTML_STYLE_COUNT> kHtmlStyles{{
    {0, u"HTML Body", 0, 10, false, 0, 0},
    {1, u"HTML Pre-tag", 0, 10, true, 0, 0},
    {2, u"HTML Teletype", 0, 10, true, 0, 0},
    {6, u"HTML Code", 0, 9, true, 0, 0},
    {7, u"HTML Code Def", 2, 9, true, 0, 0},
    {8, u"HTML Var", 2, 10, false, 0, 0},
    {3, u"HTML Blockquote", 0, 10, false, 36, 0},
    {4, u"HTML Address", 2, 10, false, 0, 0},
    {5, u"HTML Cite", 2, 10, false, 0, 0},
    {9, u"HTML Heading 1", 0, 24, false, 0, 1},
    {10, u"HTML Heading 2", 0, 18, false, 0, 2},
    {11, u"HTML Heading 3", 0, 14, false, 0, 3},
    {12, u"HTML Heading 4", 0, 10, false, 0, 4},
    {13, u"HTML Heading 5", 0, 9, false, 0, 0},
    {14, u"HTML Heading 6", 0, 9, false, 0, 0},
}};

// Stores a length-prefixed name: unit 0 holds the count (at most 64), the characters follow from
// unit 1 and the rest is zero; "Courier New" gives name[0] = 11. The C-string flag is cleared to
// match.
void SetName(font_info& font, const std::u16string& name) {
  std::memset(font.name, 0, sizeof font.name);
  size_t n = std::min<size_t>(name.size(), kFontNameUnits);
  std::copy_n(name.begin(), n, font.name + 1);
  font.name[0] = static_cast<uint16_t>(n);
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
}

}  // namespace

extern "C" {

// Table entries whose slot in indices is already non-zero are skipped; an existing style of the
// same name is reused, otherwise one is built from the document's default style, its font and
// paragraph format 0. indices, when given, needs room for slot 14.
void CreateHTMLStyles(lm_ref doc, const uint16_t* default_font, int32_t* indices) {
  // The name is cut to 66 characters as the filters keep it; the font
  // record then holds what fits.
  std::u16string fontName;
  for (int32_t i = 0; default_font && i < kHtmlFontNameUnits && default_font[i]; ++i) {
    fontName.push_back(static_cast<char16_t>(default_font[i]));
  }
  style_info base;
  lmGetDefaultStyle(doc, &base);
  font_info baseFont{};
  par_info par{};
  {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    int32_t fonts = GetMemorySize(record->font_list);
    // An out-of-range font index falls back to font 0.
    GetMemoryRecord(record->font_list, base.font_index >= 0 && base.font_index < fonts ? base.font_index : 0,
                    &baseFont);
    GetMemoryRecord(record->par_list, 0, &par);
    // The document is released before the loop calls back into doc.
    UnuseMemory(doc);
  }
  for (const HtmlStyle& html : kHtmlStyles) {
    if (indices && indices[html.slot]) {
      continue;
    }
    const auto* name = reinterpret_cast<const uint16_t*>(html.name);
    int32_t index = lmGetNamedStyleIndex(doc, name);
    if (!index) {
      style_info style = base;
      font_info font = baseFont;
      if (html.courier) {
        SetName(font, u"Courier New");
      } else if (!fontName.empty()) {
        SetName(font, fontName);
      }
      // Bold and italic are cleared first so that only the table's fontStyle bits set them; other
      // styles come from the default.
      for (int element : {LM_STYLE_BOLD, LM_STYLE_ITALIC}) {
        style.styles[element] = 0;
      }
      QDStyleToLorim(html.fontStyle, &style);
      // Whole points shifted into the high 16 bits: 10 becomes 655360.
      style.point_size = html.points << 16;
      style.aux_short_6 = static_cast<uint16_t>(html.slot);
      par_info format = par;
      // A zero table indent keeps the default paragraph's left indent; only the blockquote sets
      // 36.
      format.indents.left_indent = html.indent ? html.indent : format.indents.left_indent;
      // Headings 5 and 6 carry level 0 in the table.
      format.aux_par_short_5 = html.level;
      index = lmNewNamedStyle(doc, name, &style, &font, &format);
    }
    if (indices) {
      indices[html.slot] = index;
    }
  }
}

// A first pass lists paragraph starts and notes each paragraph whose format lacks its named
// style's index or sheet; the changes are applied only afterwards, so the run lookups of the first
// pass see an unmodified document.
void lmMatchParStyles(lorim_rec* doc, int32_t value1, int32_t value2) {
  lm_ref ref = doc->self;
  uint16_t parEnd = doc->globals->ctl_chars[0];
  // Paragraph starts, from the text.
  std::vector<int32_t> starts{0};
  for (const text_block& block : [&] {
         std::vector<text_block> blocks(static_cast<size_t>(GetMemorySize(doc->text_blocks)));
         for (size_t i = 0; i < blocks.size(); ++i) {
           GetMemoryRecord(doc->text_blocks, static_cast<int32_t>(i), &blocks[i]);
         }
         return blocks;
       }()) {
    if (!block.text) {
      continue;
    }
    // Scans no further than both the stored text and the block's span allow.
    int32_t length = std::min(GetMemorySize(block.text), block.end - block.begin);
    MemoryLock lock(block.text);
    const uint16_t* text = lock.As<uint16_t>();
    for (int32_t i = 0; i < length; ++i) {
      // An end-of-paragraph character at the last position adds no start: with text_size 10, an
      // end at 9 would give 10, which is not below 10.
      if (text[i] == parEnd && block.begin + i + 1 < doc->text_size) {
        starts.push_back(block.begin + i + 1);
      }
    }
  }
  using WaitProc = void (*)(void*, void*, void*, void*);
  int16_t sharedSheet = 0;
  std::vector<std::pair<int32_t, int32_t>> noted;  // (start, named index)
  for (int32_t start : starts) {
    // The wait hook, when set, is called once per paragraph start with kWaitRead and the caller's
    // two values.
    if (auto hook = reinterpret_cast<WaitProc>(doc->hooks.slot[LM_HOOK_WAIT])) {
      hook(doc, reinterpret_cast<void*>(kWaitRead), reinterpret_cast<void*>(static_cast<intptr_t>(value1)),
           reinterpret_cast<void*>(static_cast<intptr_t>(value2)));
    }
    style_info* style = lmFindTextStyle(doc, start);
    int32_t named = style ? style->named_style_index : 0;
    // style is read before this release and not used afterwards.
    UnuseMemory(doc->style_list);
    named_style record{};
    // Paragraphs with no named style, or one that cannot be fetched, are left as they are.
    if (!named || !lmGetNamedStyle(ref, named, &record)) {
      continue;
    }
    if (!record.par_sheet) {
      // One sheet of the default paragraph format serves every named
      // style that has none.
      if (!sharedSheet) {
        // Created on first need, so one call makes at most one shared sheet.
        sharedSheet = lmNewParStyle(ref, &doc->globals->default_par);
      }
      // named is 1-based; the stored record is updated so later lookups find the sheet.
      if (named >= 1 && named <= GetMemorySize(doc->named_styles)) {
        auto* stored = static_cast<named_style*>(UseMemoryRecord(doc->named_styles, named - 1, 0, 1));
        stored->par_sheet = sharedSheet;
        UnuseMemory(doc->named_styles);
      }
      record.par_sheet = sharedSheet;
    }
    par_info par;
    {
      style_run* run = lmFindParStyleRun(doc, start, nullptr);
      int32_t index = run->index;
      UnuseMemory(doc->par_runs);
      // An out-of-range run index falls back to paragraph format 0.
      GetMemoryRecord(doc->par_list, index < GetMemorySize(doc->par_list) ? index : 0, &par);
    }
    // Sheet ids are kept negated in the paragraph format: sheet 5 is stored as -5.
    if (par.named_style_index != named || par.style_sheet_id != -record.par_sheet) {
      noted.push_back({start, named});
    }
  }
  for (auto [start, named] : noted) {
    named_style record{};
    lmGetNamedStyle(ref, named, &record);
    par_info par{};
    par_info mask{};
    par.named_style_index = named;
    par.style_sheet_id = -record.par_sheet;
    // The mask marks just these two fields; everything else stays zero in both par and mask.
    mask.named_style_index = -1;
    mask.style_sheet_id = -1;
    // An empty selection at the paragraph's start.
    select_pair at{start, start};
    lmSetParInfoEx(ref, &at, &par, &mask, 0, 0);
  }
}

// Point size to screen pixels, through lmPointsizeToScreen.
int32_t lmConvertResolution(lm_ref doc, int32_t value) { return lmPointsizeToScreen(doc, value); }

// Screen pixels back to point size, through lmScreenToPointsize.
int32_t lmResolutionConvert(lm_ref doc, int32_t value) { return lmScreenToPointsize(doc, value); }

}  // extern "C"
