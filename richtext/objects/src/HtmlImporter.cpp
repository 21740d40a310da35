// What the HTML tags do. Every handler works on cur_style_, cur_font_ and
// cur_par_ and on the stacks; text goes out through the services, and a
// change of style while text is pending ends the chunk so that each run of
// text is flushed with the style it was read in.
#include "HtmlImporter.h"

#include <algorithm>
#include <cstring>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects::html {
namespace {

// The value a style element such as bold or italic gets when an element turns it on; 0 is off.
constexpr int16_t kOn = -1;
constexpr uint16_t kTab = 9;
constexpr uint16_t kLineFeed = 10;
// Line ends outside tables. StartTable switches par_char to line feed and EndTable switches it
// back to this.
constexpr uint16_t kReturn = 13;
// The face given to base_font when it arrives with no name.
constexpr char16_t kDefaultFace[] = u"Palatino Linotype";

// Named style slots, in the order CreateHTMLStyles fills them.
enum NamedSlot : int32_t {
  // Slots index named_styles_ and named_cache_. Heading slots are reached as kSlotHeading1 + (tag
  // - kTagH1), which needs h1 to h6 to have consecutive tag codes.
  kSlotBody = 0,
  kSlotPre = 1,
  kSlotTeletype = 2,
  kSlotBlockquote = 3,
  kSlotAddress = 4,
  kSlotCite = 5,
  kSlotCode = 6,
  kSlotCodeDef = 7,
  kSlotVar = 8,
  kSlotHeading1 = 9
};

// List kinds.
enum : uint16_t { kListOrdered = 1, kListBulleted = 2, kListDefinition = 3, kListDir = 5, kListMenu = 6 };

// Where a paragraph keeps its list kind and level, and a style its rule
// width and no-break flag.
uint16_t& ListKind(par_info& par) { return par.aux_par_short_3; }
uint16_t& ListLevel(par_info& par) { return par.aux_par_short_4; }
// Written for hr only: a positive width comes from size, a negative one from noshade, and it is
// reset to 0 after the rule.
uint16_t& RuleWidth(style_info& style) { return style.aux_short_5; }
constexpr uint32_t kNoBreak = 0x2;

// The named style whose font an element takes.
int32_t FontSlot(int32_t tag) {
  switch (tag) {
    case kTagAddress:
      return kSlotAddress;
    case kTagCite:
      return kSlotCite;
    case kTagCode:
      return kSlotCode;
    case kTagDfn:
      return kSlotCodeDef;
    default:
      return kSlotTeletype;
  }
}

// Picture placements of the embed's flags.
constexpr uint32_t kPlaceMiddle = 0x800000;
constexpr uint32_t kPlaceBottom = 0x400000;
constexpr uint32_t kPlaceTop = 0x20000000;

// Frame flags of a floating picture.
constexpr uint32_t kFrameFloating = 0x40401;
constexpr uint32_t kFrameLeft = 0x80;
constexpr uint32_t kFrameRight = 0x200;

// Table values of a row's format (values 1 to 15 at 0 to 14).
enum : int {
  kTableWidthValue = 1,
  kMinRowHeightValue = 2,
  kTableBorderValue = 3,
  kBorderSpacingValue = 4,
  kDefaultShadingValue = 5,
  kDefaultBorderValue = 6,
  kCellGridValue = 7,
  kTableIdValue = 8,
  kCellInsetHValue = 9,
  kCellInsetVValue = 10
};

// Skips leading spaces, takes one sign, then reads digits up to the first non-digit; with no
// digits the result is 0. Examples: "  50%" gives 50 with *percent true, "-3" gives -3, "12px"
// gives 12. The value is capped at 0x7FFFFFF, so a long run of digits cannot overflow.
int32_t ToNumber(std::u16string_view text, bool* percent = nullptr) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 0x7FFFFFF);
  }
  if (percent != nullptr) *percent = i < text.size() && text[i] == u'%';
  return static_cast<int32_t>(negative ? -value : value);
}

// %xx escapes decoded, at most limit characters.
std::u16string Unescape(std::u16string_view text, size_t limit) {
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  std::u16string out;
  for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char16_t>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Stores the name length-prefixed: the count in name[0] and up to 64 characters from name[1]. The
// C-string flag is cleared to match.
void SetFontName(font_info& font, std::u16string_view name) {
  std::memset(font.name, 0, sizeof font.name);
  size_t n = std::min<size_t>(name.size(), 64);
  std::copy_n(name.begin(), n, font.name + 1);
  font.name[0] = static_cast<uint16_t>(n);
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
}

bool FontNameEmpty(const font_info& font) {
  return (font.font_flags & LM_FONT_NAME_CSTR) != 0 ? font.name[0] == 0 : font.name[0] == 0;
}

void SetColour(lm_color& colour, const uint16_t components[3]) {
  colour.red = components[0];
  colour.green = components[1];
  colour.blue = components[2];
}

}  // namespace

// The reader is handed the importer itself, so it can call back into it while reading.
HtmlImporter::HtmlImporter(HtmlImportServices& services) : services_(services), reader_(*this) {}

HtmlImporter::~HtmlImporter() = default;

int32_t HtmlImporter::PrepareImport() {
  lm_globals* globals = services_.Globals();
  lm_ref doc = services_.ImportDoc();
  // Starting values come from the defaults and from the translator's paragraph. font_changed makes
  // the first flushed run carry the font.
  cur_style_ = globals->default_style;
  if (FontNameEmpty(base_font)) SetFontName(base_font, kDefaultFace);
  lm_translator_rec& translator = services_.Translator();
  cur_par_ = translator.par;
  translator.font_changed = 1;

  // The length-prefixed base font name as a string, used for the document's first font, the named
  // styles and cur_font_.
  std::u16string face(reinterpret_cast<const char16_t*>(base_font.name + 1), base_font.name[0]);
  {
    // The page's font becomes the document's first, which the default
    // style and the link styles use.
    DocLock record(doc);
    if (GetMemorySize(record->font_list) > 0) {
      font_info first;
      GetMemoryRecord(record->font_list, 0, &first);
      SetFontName(first, face);
      // An installed init-font hook sees the renamed font before it is written back over entry 0.
      if (auto hook =
              reinterpret_cast<void (*)(lorim_rec*, font_info*)>(record->hooks.slot[LM_HOOK_INIT_FONT])) {
        hook(record.get(), &first);
      }
      *static_cast<font_info*>(UseMemoryRecord(record->font_list, 0, 0, 1)) = first;
      UnuseMemory(record->font_list);
    }
  }
  // Zeroed first, so any slot CreateHTMLStyles leaves unfilled reads as not made, and
  // TakeNamedStyle then ignores it.
  named_styles_.fill(0);
  CreateHTMLStyles(doc, reinterpret_cast<const uint16_t*>(face.c_str()), named_styles_.data());
  // The named styles do not change while the page is read: taken once.
  for (size_t i = 0; i < named_styles_.size(); ++i) {
    NamedStyle& named = named_cache_[i];
    named.made = named_styles_[i] != 0;
    if (!named.made) continue;
    lmGetNamedStyleInfo(doc, named_styles_[i], &named.style, &named.font, &named.par);
    // These copies are later copied into cur_style_ and cur_par_ as values, so they carry no use
    // count of the named style.
    named.style.use_count = 0;
    named.par.use_count = 0;
  }
  // The renamed translator font stands in when the body slot was not made; when it was made,
  // TakeNamedStyle replaces it with the body font.
  cur_font_ = translator.font;
  SetFontName(cur_font_, face);
  TakeNamedStyle(kSlotBody, /*style=*/true, /*font=*/true, /*par=*/false, /*keep_colour=*/true);

  // Templates for the links EndAnchor writes. A body tag replaces the source styles with its link
  // colours.
  lmInitDefaultTarget(doc, &default_target_);
  lmInitDefaultSource(doc, &default_source_);

  uint32_t flags = services_.ImportFlags();
  if ((flags & kImportPageColour) != 0) {
    lm_color colour{page_colour[0], page_colour[1], page_colour[2], page_colour[3]};
    lmSetPageColor(doc, &colour);
  }
  if ((flags & kImportClearAttributes) != 0) {
    DocLock(doc)->attributes &= ~static_cast<uint32_t>(0x5);
  }

  rectangle page{};
  rectangle visible{};
  lmAreaBounds(doc, &page, &visible);
  // The visible width less 4, never negative. Percentage picture widths are taken from it: with
  // 600 visible, line_width_ is 596, and width="50%" gives 298.
  line_width_ = std::max(visible.right - visible.left - 4, 0);

  // One bullet embed per slot, numbered 1 upward. InlineBullet picks one by list depth, and
  // FinishTranslation disposes of those no text used.
  for (size_t i = 0; i < bullets_.size(); ++i) {
    bullets_[i] =
        lmNewEmbedRef(globals->mem_globals, LM_EMBED_BULLET, 0, static_cast<int32_t>(i + 1), 0, 0, 0, 0);
  }
  return 0;
}

int32_t HtmlImporter::TranslateNextChunk() {
  lm_translator_rec& translator = services_.Translator();
  // A picture that came while text was pending waits here. The chunk that held that text has been
  // flushed, so the picture goes out first, in a chunk of its own.
  if (picture_waiting_) {
    OutputObject();
    return 1;
  }
  // Resetting the translator to the current style makes RaiseChanges compare tag changes against
  // what this chunk starts with.
  translator.style = cur_style_;
  translator.font = cur_font_;
  bool more = reader_.TranslateChunk();
  // The reader ended inside a table: each open table, nested ones first, is closed, and their rows
  // are written now.
  if (!more && InTable()) {
    // A table without its end tag imports to the end of the page.
    while (InTable()) EndTable();
    more = translator.text_count > 0;
  }
  if (translator.text_count > 0) {
    translator.style_changed = 1;
    translator.font_changed = 1;
  }
  // A waiting picture asks for one more call, even at the end of the page.
  return more || picture_waiting_ ? 1 : 0;
}

int32_t HtmlImporter::FinishTranslation() {
  // A bullet that some text used stays with that text; the others are disposed of. Every slot ends
  // at 0.
  for (memory_ref& bullet : bullets_) {
    if (bullet == 0) continue;
    auto* embed = static_cast<lm_embed_rec*>(UseMemory(bullet));
    int32_t uses = embed->use_count;
    UnuseMemory(bullet);
    if (uses == 0) lmEmbedDispose(bullet);
    bullet = 0;
  }
  // The import's uses go back: a picture no text kept (the import failed
  // before its character was written, or its text was dropped) goes with
  // its image record.
  for (memory_ref picture : pictures_) {
    if (AddEmbedUse(picture, -1) == 0) lmEmbedDispose(picture);
  }
  pictures_.clear();
  open_anchor_.clear();
  return 0;
}

// Sizes table columns once all text is in place. First, each top-level table and each nested table
// with a subref is measured in mode 0. Then, from the deepest level out, each is measured in mode
// 1, and its subref's no-wrap flag is replaced. Held releases the document lock and any entered
// subrefs if a call fails part way.
void HtmlImporter::CompleteImport() {
  if (tables_.empty()) return;
  lm_ref doc = services_.ImportDoc();
  // Given back however the measuring ends: a failure leaves the document
  // unlocked and at its top level.
  struct Held {
    lm_ref doc;
    lorim_rec* record;
    size_t entered = 0;
    ~Held() {
      for (; entered > 0; --entered) lmUnuseSubRef(record);
      if (record) UnuseMemory(doc);
    }
  } held{doc, static_cast<lorim_rec*>(UseMemory(doc))};
  lorim_rec* record = held.record;
  // A table's subref is entered through the subrefs of the tables around it.
  auto enter = [&held](memory_ref subref) {
    std::vector<memory_ref> chain;
    for (memory_ref at = subref; at != 0 && chain.size() <= LM_MAX_SUBREF_DEPTH;) {
      chain.push_back(at);
      auto* rec = static_cast<subref_rec*>(UseMemory(at));
      at = rec->parent;
      UnuseMemory(chain.back());
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      lmUseSubRef(held.record, *it, nullptr, nullptr);
      ++held.entered;
    }
  };
  auto measure = [&](const HtmlTableRecord& table, int16_t mode) {
    enter(table.subref);
    select_pair range{table.start, table.end};
    lmMeasureMaxColumns(record, &range, mode);
    // Each measure leaves every subref it entered, so the next table starts from the top level.
    for (; held.entered > 0; --held.entered) lmUnuseSubRef(record);
  };
  for (const HtmlTableRecord& table : tables_) {
    // A nested table with no subref (lmNewSubRef failed, so its text joined the cell) has nothing
    // of its own to measure.
    if (table.measure.depth == 1 || table.subref != 0) measure(table, 0);
  }
  // Fitted from the deepest tables up, so each outer cell fits what it holds.
  int32_t deepest = 1;
  for (const HtmlTableRecord& table : tables_) deepest = std::max(deepest, table.measure.depth);
  for (int32_t depth = deepest; depth >= 1; --depth) {
    for (const HtmlTableRecord& table : tables_) {
      if (table.measure.depth != depth || (depth > 1 && table.subref == 0)) continue;
      measure(table, 1);
      if (table.subref == 0) continue;
      auto* subref = static_cast<subref_rec*>(UseMemory(table.subref));
      // Only done for nested tables, after their mode-1 measure.
      subref->doc_flags = (subref->doc_flags & ~LM_ATTR_NO_WRAP) | 0x1000000u;
      UnuseMemory(table.subref);
    }
  }
  // Cleared before the explicit unlock, so Held's destructor does not release the document a
  // second time.
  held.record = nullptr;
  UnuseMemory(doc);
  lmAdjustMaxTables(doc, 0, 0);
}

// ---------------------------------------------------------------------------
// Common steps

void HtmlImporter::Flush() {
  lm_translator_rec& translator = services_.Translator();
  // Does nothing when no text is pending; otherwise both changed flags are set, so the flushed run
  // is written with the translator's style and font.
  if (translator.text_count > 0) {
    translator.style_changed = 1;
    translator.font_changed = 1;
    services_.FlushText();
  }
}

// Inside tables paragraph formats are not applied as text goes in: EndRow gives each row its
// format. item_run_ records whether the paragraph just applied started a list item.
void HtmlImporter::ApplyParagraph() {
  if (InTable()) return;
  services_.ApplyParFormat(&cur_par_, -1, /*no_paragraph_end=*/false);
  item_run_ = (cur_par_.class_word & kParNewItem) != 0;
}

void HtmlImporter::EndItemParagraph() {
  // The bullet is the item's first paragraph's: a break after the item's
  // text (pre, a heading, a line in pre) starts one without it.
  if (!item_run_ || item_fresh_ || InTable()) return;
  Flush();
  ApplyParagraph();
}

// The paragraphs after a break carry no bullet of their own.
void HtmlImporter::NewItem() {
  Flush();
  cur_par_.class_word &= static_cast<uint16_t>(~kParNewItem);
  ApplyParagraph();
}

// Only a clear attribute on the current tag does anything. The break then goes in as a paragraph
// kept below floating frames, and the flag comes off again so that only this paragraph has it.
// true tells callers the break is done.
bool HtmlImporter::ClearBreak() {
  if (InTable()) return false;
  bool has_clear = false;
  for (const HtmlAttribute& attribute : reader_.Attributes()) {
    // Groups 1 and 2 both list clear; a group-2 tag names it code 2.
    has_clear = has_clear || attribute.code == kAttrS1Clear || attribute.code == kAttrF2Clear;
  }
  if (!has_clear) return false;
  cur_par_.class_word |= kParBelowFloats;
  ApplyParagraph();
  ParagraphBreak(/*force=*/true, /*blank_line=*/false);
  cur_par_.class_word &= static_cast<uint16_t>(~kParBelowFloats);
  return true;
}

// count is the run of par chars already at the end of the output, 0 to 2. Unforced, a plain break
// adds one only if none is there, and a blank line tops the run up to two. Example: one par char
// already out and blank_line gives one more write. force always writes one, or two with
// blank_line.
void HtmlImporter::ParagraphBreak(bool force, bool blank_line) {
  uint16_t par_char = reader_.par_char;
  int count = 0;
  if (services_.LastOutput() == par_char) count = services_.PreviousOutput() == par_char ? 2 : 1;
  int writes = 0;
  if (blank_line) {
    writes = force || count == 0 ? 2 : (count == 1 ? 1 : 0);
  } else {
    writes = force || count == 0 ? 1 : 0;
  }
  for (int i = 0; i < writes; ++i) services_.OutputChar(par_char);
  // A written break replaces any line feed a nested table left pending.
  pending_lf_ = false;
  EndItemParagraph();
}

void HtmlImporter::PushState() {
  // Past the cap a page nests deeper than any real one: the states are
  // counted, not kept, so that a page of open tags cannot take memory
  // without bound; their ends then leave the state as it is.
  if (state_stack_.size() >= kMaxStateDepth) {
    ++state_overflow_;
    return;
  }
  state_stack_.push_back({cur_style_, cur_font_, cur_size_});
}

// Pops balance pushes newest first, so pushes counted past the cap are undone first and change
// nothing. With keep_bold_italic, bold and italic set inside the element survive its end: in
// "<sub><b>x</sub>y", y stays bold. An empty stack leaves the state as it is.
void HtmlImporter::PopState(bool keep_bold_italic) {
  if (state_overflow_ > 0) {
    --state_overflow_;
    return;
  }
  if (state_stack_.empty()) return;
  int16_t bold = cur_style_.styles[kStyleBold];
  int16_t italic = cur_style_.styles[kStyleItalic];
  cur_style_ = state_stack_.back().style;
  cur_font_ = state_stack_.back().font;
  cur_size_ = state_stack_.back().size;
  state_stack_.pop_back();
  if (keep_bold_italic) {
    cur_style_.styles[kStyleBold] = bold;
    cur_style_.styles[kStyleItalic] = italic;
  }
}

int32_t HtmlImporter::Level() const {
  // Each list inside another goes one step further in.
  return dl_depth_ + list_depth_;
}

void HtmlImporter::SetIndentFromLevel() { cur_par_.indents.left_indent = Level() * indent_unit; }

// A leading sign makes the size relative to base_size_, otherwise it is absolute; the result is
// clamped to 1..7. Examples with base 3: "+2" gives 5, "-5" gives 1, "9" gives 7.
void HtmlImporter::SizeFromAttribute(std::u16string_view value, bool set_base) {
  while (!value.empty() && value.front() == u' ') value.remove_prefix(1);
  int32_t number = ToNumber(value);
  int32_t size =
      !value.empty() && (value.front() == u'+' || value.front() == u'-') ? base_size_ + number : number;
  size = std::clamp(size, 1, 7);
  cur_size_ = size;
  if (set_base) base_size_ = size;
  UsePointSize();
}

// A slot that was not made changes nothing. keep_colour keeps the current text colour, for example
// one from the body's text attribute.
void HtmlImporter::TakeNamedStyle(int32_t slot, bool style, bool font, bool par, bool keep_colour) {
  const NamedStyle& named = named_cache_[static_cast<size_t>(slot)];
  if (!named.made) return;
  if (style) {
    lm_color colour = cur_style_.fg_color;
    cur_style_ = named.style;
    if (keep_colour) cur_style_.fg_color = colour;
  }
  if (font) cur_font_ = named.font;
  if (par) cur_par_ = named.par;
}

// Compares byte-wise with what the translator holds. With text pending, it changes nothing and
// asks for the chunk to end, so the pending text is flushed in its old style and the next chunk
// starts with the new one. With nothing pending, the translator takes the change at once and only
// the differing part is flagged.
void HtmlImporter::RaiseChanges(bool* ask_chunk) {
  lm_translator_rec& translator = services_.Translator();
  bool style_differs = std::memcmp(&translator.style, &cur_style_, sizeof cur_style_) != 0;
  bool font_differs = std::memcmp(&translator.font, &cur_font_, sizeof cur_font_) != 0;
  if (!style_differs && !font_differs) return;
  if (translator.text_count > 0) {
    *ask_chunk = true;
    return;
  }
  translator.style = cur_style_;
  translator.font = cur_font_;
  if (style_differs) translator.style_changed = 1;
  if (font_differs) translator.font_changed = 1;
}

// Unlike RaiseChanges, this never ends the chunk. It flags what differs, and takes the new style
// and font only when no text is pending.
void HtmlImporter::UnknownTagTaken() {
  lm_translator_rec& translator = services_.Translator();
  if (std::memcmp(&translator.style, &cur_style_, sizeof cur_style_) != 0) translator.style_changed = 1;
  if (std::memcmp(&translator.font, &cur_font_, sizeof cur_font_) != 0) translator.font_changed = 1;
  if (translator.text_count == 0) {
    translator.style = cur_style_;
    translator.font = cur_font_;
  }
}

bool HtmlImporter::DispatchTag(int32_t group, int32_t code) {
  bool ask = false;
  // The application's filter sees every tag first. A tag it takes skips the importer's handlers
  // and ends the chunk.
  if (services_.HandleTag(group, code, reader_.Attributes())) {
    ask = true;
  } else {
    switch (group) {
      case kGroupStructure:
        ask = Structure(code);
        break;
      case kGroupFormat:
        ask = Format(code);
        break;
      case kGroupObjects:
        ask = Objects(code);
        break;
      case kGroupTables:
        ask = Tables(code);
        break;
      default:
        break;
    }
  }
  // Style and font changes made by the handler are pushed to the translator here, or end the chunk
  // when text is pending.
  RaiseChanges(&ask);
  return ask;
}

int16_t HtmlImporter::OutputText(uint16_t ch) {
  // Only printable text counts; spaces and control characters keep the item fresh.
  if (ch > 32 && item_fresh_) {
    // The item's paragraph has its bullet; what comes after it has none.
    item_fresh_ = false;
    cur_par_.class_word &= static_cast<uint16_t>(~kParNewItem);
  }
  if (InTable()) {
    if (ch > 32) {
      // Each center start or end in a cell adds one, so a count over 1 means at least two such
      // tags in this row. The next printable text logs this once, and the count starts again.
      if (table_.centers > 1) {
        int32_t at = services_.OutputOffset();
        services_.LogError(kErrorCenterInRow, at, at + 1, {}, /*once=*/false);
        table_.centers = 0;
      }
      // A nested table that ended leaves its line feed pending. It is written only before
      // printable text, so a cell that ends with a table gets no empty line.
      if (pending_lf_) {
        services_.OutputChar(kLineFeed);
        pending_lf_ = false;
      }
      cell_start_ = false;
    } else if (ch < 32) {
      pending_lf_ = false;
    }
  }
  int16_t full = services_.OutputChar(ch);
  if (ch == reader_.par_char) EndItemParagraph();
  return full;
}

// ---------------------------------------------------------------------------
// Group 1: structure

bool HtmlImporter::Structure(int32_t code) {
  // A negative code is the end tag of the same element.
  bool is_end = code < 0;
  int32_t tag = is_end ? -code : code;
  if (is_end) {
    switch (tag) {
      case kTagDir:
      case kTagMenu:
      case kTagOl:
      case kTagUl:
      case kTagDl: {
        Flush();
        int32_t& depth = tag == kTagDl ? dl_depth_ : list_depth_;
        // Floored at 0, so stray end tags cannot drive a list depth negative.
        depth = std::max(depth - 1, 0);
        if (!indent_stack_.empty()) {
          cur_par_.indents = indent_stack_.back();
          indent_stack_.pop_back();
        }
        if (list_depth_ == 0 && dl_depth_ == 0) {
          // Paragraphs after the last list are no items.
          ListKind(cur_par_) = 0;
        }
        // What follows a list inside an item goes on with that item: no
        // second bullet.
        cur_par_.class_word &= static_cast<uint16_t>(~kParNewItem);
        item_fresh_ = false;
        ListLevel(cur_par_) = static_cast<uint16_t>(list_depth_);
        ApplyParagraph();
        // A blank line follows only when the counter just decremented reaches 0 outside a table.
        ParagraphBreak(/*force=*/false, depth == 0 && !InTable());
        return false;
      }
      case kTagHead:
      case kTagTitle:
        capturing_title_ = false;
        return false;
      case kTagP:
        if (!InTable()) {
          Flush();
          // Inside pre no break is added here.
          if (!reader_.preformatted) ParagraphBreak(/*force=*/false, /*blank_line=*/false);
          ApplyParagraph();
        }
        return false;
      case kTagListing:
        // Ignored unless a listing is open. The end restores the output state, leaves preformatted
        // mode and the listing's style, reapplies the size, and ends the chunk.
        if (!reader_.in_listing) return false;
        services_.RestoreOutputState();
        reader_.in_listing = false;
        reader_.preformatted = false;
        ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        Flush();
        PopState(/*keep_bold_italic=*/true);
        UsePointSize();
        return true;
      default:
        return false;
    }
  }
  switch (tag) {
    case kTagBasefont:
      // basefont moves the base size as well, so later relative font sizes count from it.
      if (const HtmlAttribute* size = Attr(kAttrS1Size)) SizeFromAttribute(size->value, /*set_base=*/true);
      return false;
    case kTagBody: {
      capturing_title_ = false;
      lm_ref doc = services_.ImportDoc();
      // The link, alink and vlink colours go, in that order, to source styles 0 to 2. EndAnchor
      // uses style 0 for every link.
      const int16_t link_codes[3] = {kAttrLink, kAttrAlink, kAttrVlink};
      for (int i = 0; i < 3; ++i) {
        const HtmlAttribute* link = Attr(link_codes[i]);
        if (link == nullptr) continue;
        uint16_t colour[3];
        HtmlReader::ColourComponents(reader_.ParseColour(link->value), colour);
        default_source_.styles[i] = lmNewHyperlinkStyle(doc, colour[0], colour[1], colour[2], 4, 0);
      }
      if (Attr(kAttrBackground) != nullptr) {
        int32_t at = services_.OutputOffset();
        services_.LogError(kErrorBackground, at, at + 1, {}, /*once=*/false);
      }
      if (const HtmlAttribute* bg = Attr(kAttrS1Bgcolor);
          bg != nullptr && (services_.ImportFlags() & kImportPageColour)) {
        uint16_t colour[3];
        HtmlReader::ColourComponents(reader_.ParseColour(bg->value), colour);
        lm_color page{colour[0], colour[1], colour[2], 0};
        lmSetPageColor(doc, &page);
        if (services_.TargetDoc() != 0) lmSetPageColor(services_.TargetDoc(), &page);
      }
      if (const HtmlAttribute* text = Attr(kAttrText)) {
        uint16_t colour[3];
        HtmlReader::ColourComponents(reader_.ParseColour(text->value), colour);
        SetColour(cur_style_.fg_color, colour);
      }
      return false;
    }
    case kTagBr:
      // A clear attribute gives the break through ClearBreak; otherwise a forced break goes in.
      // Either way the next line has no bullet, and the chunk ends.
      if (!ClearBreak()) ParagraphBreak(/*force=*/true, /*blank_line=*/false);
      NewItem();
      return true;
    case kTagDir:
    case kTagMenu:
    case kTagOl:
    case kTagUl:
      // A blank line goes before an outermost list outside tables only.
      if (list_depth_ == 0 && dl_depth_ == 0 && !InTable())
        ParagraphBreak(/*force=*/false, /*blank_line=*/true);
      if (tag == kTagOl) {
        int32_t at = services_.OutputOffset();
        services_.LogError(kErrorOrderedList, at, at + 1, {}, /*once=*/false);
      }
      Flush();
      ++list_depth_;
      indent_stack_.push_back(cur_par_.indents);
      SetIndentFromLevel();
      ListKind(cur_par_) = tag == kTagDir    ? kListDir
                           : tag == kTagMenu ? kListMenu
                           : tag == kTagOl   ? kListOrdered
                                             : kListBulleted;
      // Paragraph formats are not applied in cells, so the list's indent is written as spaces.
      if (InTable()) {
        IndentWithSpaces(cur_par_.indents.left_indent);
      } else {
        ApplyParagraph();
      }
      return false;
    case kTagDl:
      // Unlike the other lists, dl sets no indent here: dd and dt set their own.
      ParagraphBreak(/*force=*/false, /*blank_line=*/true);
      Flush();
      ++dl_depth_;
      ListKind(cur_par_) = kListDefinition;
      indent_stack_.push_back(cur_par_.indents);
      ApplyParagraph();
      return false;
    case kTagHr: {
      if (!ClearBreak()) ParagraphBreak(/*force=*/false, /*blank_line=*/false);
      Flush();
      int32_t size = 1;
      if (const HtmlAttribute* value = Attr(kAttrS1Size)) size = ToNumber(value->value);
      // noshade gives -clamp(size, 1, 7); otherwise clamp(size - 2, 1, 7). Examples: no size gives
      // 1, size 5 gives 3, noshade with size 2 gives -2.
      int32_t width = Attr(kAttrNoshade) != nullptr ? -std::clamp(size, 1, 7) : std::clamp(size - 2, 1, 7);
      RuleWidth(cur_style_) = static_cast<uint16_t>(width);
      lm_translator_rec& translator = services_.Translator();
      translator.style = cur_style_;
      translator.style_changed = 1;
      // The rule is one character followed by a paragraph end, written in the rule-width style.
      // The width is then reset, so the text after it draws no rule.
      services_.OutputChar(u'-');
      services_.OutputChar(reader_.par_char);
      Flush();
      NewItem();
      RuleWidth(cur_style_) = 0;
      translator.style = cur_style_;
      translator.style_changed = 1;
      return false;
    }
    case kTagLi: {
      Flush();
      bool in_list = list_depth_ > 0 || dl_depth_ > 0;
      if (in_list) {
        // Each item starts again from the list's saved indent, then indents by level.
        cur_par_.indents = indent_stack_.empty() ? par_indents{} : indent_stack_.back();
        SetIndentFromLevel();
      }
      // Every item has its bullet, also one outside a list.
      if (InTable()) {
        if (!cell_start_) ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        InlineBullet();
      } else {
        cur_par_.class_word |= kParNewItem;
        ListLevel(cur_par_) = static_cast<uint16_t>(list_depth_);
        item_fresh_ = true;
        ApplyParagraph();
      }
      return false;
    }
    case kTagListing:
      reader_.in_listing = true;
      reader_.preformatted = true;
      if (InTable()) {
        // In a cell the listing only starts a new line; outside tables its paragraph is applied.
        ParagraphBreak(/*force=*/true, /*blank_line=*/false);
      } else {
        Flush();
        ApplyParagraph();
      }
      PushState();
      TakeNamedStyle(kSlotCode, /*style=*/true, /*font=*/true, /*par=*/false, /*keep_colour=*/true);
      return false;
    case kTagP:
      if (InTable()) {
        if (!cell_start_) ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        if (const HtmlAttribute* align = Attr(kAttrS1Align); align != nullptr && table_.cell_index > 0) {
          int32_t value = HtmlReader::ParseAlignment(align->value);
          tab_stop& cell = table_.cells[table_.cell_index - 1];
          // Writes the horizontal alignment into the low byte of the current cell's tab type as
          // value + 1, with values over 2 taken as 0.
          cell.tab_type = (cell.tab_type & ~0xFF) | ((value <= 2 ? value : 0) + 1);
        }
        return false;
      }
      if (item_fresh_) {
        // The first paragraph of a list item is the item's: it keeps the
        // bullet and needs no break of its own. Its first text takes the
        // bullet off what follows.
        Flush();
      } else {
        // The break is a blank line unless inside pre.
        if (!ClearBreak()) ParagraphBreak(/*force=*/false, !reader_.preformatted);
        Flush();
        cur_par_.class_word &= static_cast<uint16_t>(~kParNewItem);
      }
      if (const HtmlAttribute* align = Attr(kAttrS1Align)) {
        int32_t value = HtmlReader::ParseAlignment(align->value);
        // Values over 2 and negative ones give justification 0.
        cur_par_.justification = static_cast<int16_t>(value > 2 ? 0 : std::max(value, 0));
      }
      ApplyParagraph();
      return false;
    case kTagScript:
      // The element's content is passed over unread.
      reader_.SkipRawText(u"script");
      return false;
    case kTagStyle:
      reader_.SkipRawText(u"style");
      return false;
    case kTagTitle:
      title_.clear();
      // Text read from here until the title or head ends, or a body starts, goes to title_.
      capturing_title_ = true;
      return false;
    default:  // base, head, html, wbr
      return false;
  }
}

// ---------------------------------------------------------------------------
// Group 2: character and block formatting

bool HtmlImporter::Format(int32_t code) {
  bool is_end = code < 0;
  int32_t tag = is_end ? -code : code;
  bool ask = false;
  if (!is_end) {
    // The start of any group-2 tag can carry a clear, but only once something has been written.
    if (services_.OutputOffset() > 0) ClearBreak();
    switch (tag) {
      case kTagAddress:
      case kTagCite:
      case kTagCode:
      case kTagDfn:
      case kTagTt:
        // The font of the element's named style, nothing else.
        PushState();
        TakeNamedStyle(FontSlot(tag), /*style=*/false, /*font=*/true, /*par=*/false, /*keep_colour=*/true);
        break;
      case kTagB:
      case kTagStrong:
        // The previous bold value is saved, so nested b tags each restore what they found.
        bold_stack_.push_back(cur_style_.styles[kStyleBold]);
        cur_style_.styles[kStyleBold] = kOn;
        break;
      case kTagBig:
        // big and small keep to 1..7 and save nothing, so their end tags leave the size as it is.
        if (cur_size_ < 7) ++cur_size_;
        UsePointSize();
        break;
      case kTagSmall:
        if (cur_size_ > 1) --cur_size_;
        UsePointSize();
        break;
      case kTagBlockquote: {
        ParagraphBreak(/*force=*/false, /*blank_line=*/false);
        PushState();
        indent_stack_.push_back(cur_par_.indents);
        // The blockquote's paragraph format is taken only outside tables, and its colour replaces
        // the current one.
        TakeNamedStyle(kSlotBlockquote, /*style=*/true, /*font=*/true, !InTable(), /*keep_colour=*/false);
        ApplyParagraph();
        break;
      }
      case kTagCenter:
        if (InTable()) {
          // In a cell center sets the current cell's tab type and is counted for the warning in
          // OutputText; outside tables the old justification is saved for the end tag.
          if (table_.cell_index > 0) table_.cells[table_.cell_index - 1].tab_type = 2;
          ++table_.centers;
        } else {
          Flush();
          align_stack_.push_back(cur_par_.justification);
          cur_par_.justification = 1;
          ApplyParagraph();
        }
        break;
      case kTagDd:
      case kTagDt: {
        Flush();
        cur_par_.indents = indent_stack_.empty() ? par_indents{} : indent_stack_.back();
        if (tag == kTagDd) {
          // Example with one dl and no list: dd indents one indent_unit and dt none. Each further
          // dl adds a level to both.
          int32_t level = dl_depth_ + list_depth_ - (dl_depth_ > 1 ? 1 : 0);
          cur_par_.indents.left_indent = level * indent_unit;
        } else if (dl_depth_ != 0) {
          cur_par_.indents.left_indent = (dl_depth_ + list_depth_ - 1) * indent_unit;
        }
        if (InTable()) {
          IndentWithSpaces(cur_par_.indents.left_indent);
        } else {
          ApplyParagraph();
        }
        break;
      }
      case kTagEm:
      case kTagI:
        italic_stack_.push_back(cur_style_.styles[kStyleItalic]);
        cur_style_.styles[kStyleItalic] = kOn;
        break;
      case kTagFont:
        PushState();
        // Counted, so a </font> with no open font pops no other element's state.
        ++font_depth_;
        if (const HtmlAttribute* colour = Attr(kAttrF2Color)) {
          uint16_t components[3];
          HtmlReader::ColourComponents(reader_.ParseColour(colour->value), components);
          SetColour(cur_style_.fg_color, components);
        }
        if (const HtmlAttribute* face = Attr(kAttrFace)) FontFaces(face->value);
        if (const HtmlAttribute* size = Attr(kAttrF2Size)) SizeFromAttribute(size->value, /*set_base=*/false);
        break;
      case kTagH1:
      case kTagH2:
      case kTagH3:
      case kTagH4:
      case kTagH5:
      case kTagH6:
        // A blank line comes first, except at the start of the document or at the start of a cell.
        if (services_.OutputOffset() > 0 && !(InTable() && cell_start_))
          ParagraphBreak(/*force=*/false, /*blank_line=*/true);
        Flush();
        PushState();
        align_stack_.push_back(cur_par_.justification);
        TakeNamedStyle(kSlotHeading1 + (tag - kTagH1), /*style=*/true, /*font=*/true, /*par=*/false,
                       /*keep_colour=*/true);
        break;
      case kTagNobr:
        cur_style_.class_bits |= kNoBreak;
        break;
      case kTagPre: {
        reader_.preformatted = true;
        ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        PushState();
        int16_t values[LM_STYLE_ELEMENTS];
        // pre takes its named style's font and other settings, but the style elements such as bold
        // and italic stay as they were. The chunk ends.
        std::copy(std::begin(cur_style_.styles), std::end(cur_style_.styles), values);
        TakeNamedStyle(kSlotPre, /*style=*/true, /*font=*/true, /*par=*/false, /*keep_colour=*/true);
        std::copy(std::begin(values), std::end(values), cur_style_.styles);
        ask = true;
        break;
      }
      case kTagS:
      case kTagStrike:
        cur_style_.styles[kStyleStrikeout] = kOn;
        break;
      case kTagSub:
      case kTagSup: {
        PushState();
        int32_t size = cur_style_.point_size;
        // The size is cut to three quarters, with the shift rounded to whole points and at least
        // 2. Example: 12 pt (12 << 16) gives 9 pt and a shift of 3.
        int32_t smaller = size / 4 + size / 2;
        cur_style_.point_size = smaller;
        int32_t shift = std::max((size - smaller + 0x8000) >> 16, 2);
        cur_style_.styles[tag == kTagSub ? kStyleSubscript : kStyleSuperscript] = static_cast<int16_t>(shift);
        break;
      }
      case kTagU:
        cur_style_.styles[kStyleUnderline] = kOn;
        break;
      case kTagVar: {
        PushState();
        int32_t point_size = cur_style_.point_size;
        // var takes its slot's font but keeps the current point size.
        TakeNamedStyle(kSlotVar, /*style=*/false, /*font=*/true, /*par=*/false, /*keep_colour=*/true);
        cur_style_.point_size = point_size;
        break;
      }
      default:  // blink
        break;
    }
  } else {
    switch (tag) {
      case kTagAddress:
      case kTagCite:
      case kTagCode:
      case kTagVar:
        PopState();
        break;
      case kTagTt:
      case kTagDfn:
      case kTagBlockquote:
        PopState();
        // These ends reset justification to 0. Only blockquote restores its indent, and tt applies
        // no paragraph.
        cur_par_.justification = 0;
        Flush();
        if (tag == kTagBlockquote && !indent_stack_.empty()) {
          cur_par_.indents = indent_stack_.back();
          indent_stack_.pop_back();
        }
        if (tag != kTagTt) ApplyParagraph();
        break;
      case kTagB:
      case kTagStrong:
        // An end with nothing saved turns bold off.
        cur_style_.styles[kStyleBold] = bold_stack_.empty() ? 0 : bold_stack_.back();
        if (!bold_stack_.empty()) bold_stack_.pop_back();
        break;
      case kTagI:
      case kTagEm:
        cur_style_.styles[kStyleItalic] = italic_stack_.empty() ? 0 : italic_stack_.back();
        if (!italic_stack_.empty()) italic_stack_.pop_back();
        break;
      case kTagS:
      case kTagStrike:
        // Nothing is saved for these, so any end turns them off.
        cur_style_.styles[kStyleStrikeout] = 0;
        break;
      case kTagU:
        cur_style_.styles[kStyleUnderline] = 0;
        break;
      case kTagNobr:
        cur_style_.class_bits &= ~kNoBreak;
        break;
      case kTagSub:
      case kTagSup:
        PopState(/*keep_bold_italic=*/true);
        break;
      case kTagPre:
        Flush();
        ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        reader_.preformatted = false;
        PopState();
        // Flagged so the flush after the pop writes the restored style.
        services_.Translator().style_changed = 1;
        Flush();
        break;
      case kTagH1:
      case kTagH2:
      case kTagH3:
      case kTagH4:
      case kTagH5:
      case kTagH6:
        Flush();
        if (!align_stack_.empty()) {
          cur_par_.justification = align_stack_.back();
          align_stack_.pop_back();
        }
        PopState(/*keep_bold_italic=*/true);
        ParagraphBreak(/*force=*/false, /*blank_line=*/true);
        Flush();
        ApplyParagraph();
        break;
      case kTagFont:
        // Only a font start counted in font_depth_ is undone; a stray end does nothing. A real end
        // ends the chunk.
        if (font_depth_ != 0) {
          --font_depth_;
          PopState(/*keep_bold_italic=*/true);
          ask = true;
        }
        break;
      case kTagCenter:
        Flush();
        // In a cell, a center end counts toward the warning and starts a new line; outside tables
        // the saved justification comes back.
        if (InTable()) {
          ++table_.centers;
          ParagraphBreak(/*force=*/true, /*blank_line=*/false);
        } else {
          if (!align_stack_.empty()) {
            cur_par_.justification = align_stack_.back();
            align_stack_.pop_back();
          }
          ApplyParagraph();
        }
        break;
      default:  // big, small, blink, dd, dt: the size stays as it is
        break;
    }
  }
  // An align attribute on any group-2 tag outside tables sets the paragraph's justification, by
  // the same rule as p.
  if (!InTable()) {
    if (const HtmlAttribute* align = Attr(kAttrF2Align)) {
      Flush();
      int32_t value = HtmlReader::ParseAlignment(align->value);
      cur_par_.justification = static_cast<int16_t>(value > 2 ? 0 : std::max(value, 0));
      ApplyParagraph();
    }
  }
  return ask;
}

// Faces are split at commas and spaces, and empty pieces are skipped, so "A, B" tries A then B.
// The first one IsRealFont accepts becomes the font. Each face not found is logged once per
// import, its name cut to 63 characters.
void HtmlImporter::FontFaces(std::u16string_view faces) {
  size_t start = 0;
  while (start < faces.size()) {
    size_t end = faces.find_first_of(u", ", start);
    if (end == std::u16string_view::npos) end = faces.size();
    std::u16string_view face = faces.substr(start, end - start);
    start = end + 1;
    if (face.empty()) continue;
    font_info font = cur_font_;
    SetFontName(font, face);
    if (services_.IsRealFont(&font)) {
      cur_font_ = font;
      return;
    }
    std::u16string name(face.substr(0, 63));
    if (std::find(missing_faces_.begin(), missing_faces_.end(), name) == missing_faces_.end()) {
      missing_faces_.push_back(name);
      int32_t at = services_.OutputOffset();
      services_.LogError(kErrorMissingFace, at, at + 1, name, /*once=*/true);
    }
  }
}

// ---------------------------------------------------------------------------
// Group 3: links and pictures

bool HtmlImporter::Objects(int32_t code) {
  bool is_end = code < 0;
  int32_t tag = is_end ? -code : code;
  // Links are made only when the import asks for them. Variable tags are left to the application's
  // filter.
  if (tag == kTagA) return (services_.ImportFlags() & kImportLinks) != 0 ? Anchor(is_end) : false;
  if (tag == kTagImg && !is_end) return Picture();
  return false;  // variable: the application's
}

bool HtmlImporter::Anchor(bool is_end) {
  auto has = [](const std::vector<HtmlAttribute>& list, int16_t code) {
    return std::any_of(list.begin(), list.end(), [code](const HtmlAttribute& a) { return a.code == code; });
  };
  const std::vector<HtmlAttribute>& attributes = reader_.Attributes();
  int32_t offset = services_.OutputOffset();
  // An end tag with no open anchor does nothing.
  if (is_end) return anchor_open_ ? EndAnchor(offset) : false;
  bool ask = false;
  if (anchor_open_) {
    if (attributes.empty()) return EndAnchor(offset);
    // When nothing was written since the open anchor started and both carry the same kinds of
    // attributes, it was empty: the new one takes its place.
    if (offset == anchor_start_ && has(open_anchor_, kAttrName) == has(attributes, kAttrName) &&
        has(open_anchor_, kAttrHref) == has(attributes, kAttrHref)) {
      // Nothing was linked yet: the new anchor replaces the open one.
      anchor_open_ = false;
      open_anchor_.clear();
    } else {
      // Otherwise the open anchor ends one character back, but never before its start. Example:
      // opened at 10 and a new one at 15 gives an end at 14.
      ask = EndAnchor(std::max(offset - 1, anchor_start_));
    }
  }
  // A start tag with no attributes only closes.
  if (attributes.empty()) return ask;
  open_anchor_ = attributes;
  anchor_open_ = true;
  anchor_start_ = offset;
  return ask;
}

bool HtmlImporter::EndAnchor(int32_t anchor_end) {
  lm_translator_rec& translator = services_.Translator();
  lm_ref doc = services_.ImportDoc();
  DocLock record(doc);
  const HtmlAttribute* name = nullptr;
  const HtmlAttribute* href = nullptr;
  for (const HtmlAttribute& attribute : open_anchor_) {
    if (attribute.code == kAttrName) name = &attribute;
    if (attribute.code == kAttrHref) href = &attribute;
  }
  // A name makes a target link at the anchor's range.
  if (name != nullptr) {
    lm_hyperlink target = default_target_;
    target.start = anchor_start_;
    target.end = anchor_end;
    lmInsertURL(record.get(), &target, reinterpret_cast<const uint16_t*>(name->value.c_str()),
                static_cast<int32_t>(name->value.size()));
    translator.target_link = target;
    translator.target_present = 1;
  }
  // An href, or the absence of a name, makes a source link in link style 0. Its address is
  // %-decoded to at most 255 characters.
  if (name == nullptr || href != nullptr) {
    lm_hyperlink source = default_source_;
    source.start = anchor_start_;
    source.end = anchor_end;
    source.current_style = source.styles[0];
    if (href != nullptr) {
      std::u16string address = Unescape(href->value, 255);
      lmInsertURL(record.get(), &source, reinterpret_cast<const uint16_t*>(address.c_str()),
                  static_cast<int32_t>(address.size()));
    }
    translator.source_link = source;
    translator.source_present = 1;
  }
  anchor_open_ = false;
  open_anchor_.clear();
  // The chunk ends so that the translator's link records go out with it.
  return true;
}

bool HtmlImporter::Picture() {
  const HtmlAttribute* src = Attr(kAttrSrc);
  if (src == nullptr) return false;
  // The image record keeps 128 characters with its terminator.
  std::u16string file = Unescape(src->value, 127);
  std::u16string extension;
  // The picture kind is chosen by the file's extension, compared case-folded; a file with no dot
  // gets the last kind.
  if (size_t dot = file.rfind(u'.'); dot != std::u16string::npos) extension = file.substr(dot + 1);
  for (char16_t& c : extension) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  uint32_t picture_kind = extension == u"jpg" || extension == u"jpe" ? 19 : extension == u"pic" ? 8 : 18;

  int32_t width = 0;
  int32_t height = 0;
  int32_t hspace = 0;
  if (const HtmlAttribute* value = Attr(kAttrWidth)) {
    bool percent = false;
    width = ToNumber(value->value, &percent);
    // Computed in 64 bits, then kept to 0..0x7FFF with the other sizes so they fit the image
    // record's 16-bit fields.
    if (percent) width = static_cast<int32_t>(static_cast<int64_t>(line_width_) * width / 100);
  }
  if (const HtmlAttribute* value = Attr(kAttrHeight)) height = ToNumber(value->value);
  if (const HtmlAttribute* value = Attr(kAttrHspace)) hspace = std::max(ToNumber(value->value), 0);
  width = std::clamp(width, 0, 0x7FFF);
  height = std::clamp(height, 0, 0x7FFF);
  hspace = std::min(hspace, 0x7FFF);
  if (Attr(kAttrIsmap) != nullptr) {
    int32_t at = services_.OutputOffset();
    services_.LogError(kErrorIsmap, at, at + 1, {}, /*once=*/false);
  }

  lm_image_rec image{};
  // At most 127 characters, so the zeroed record keeps its terminator.
  std::copy_n(file.begin(), file.size(), image.source);
  if (const HtmlAttribute* alt = Attr(kAttrAlt)) {
    std::copy_n(alt->value.begin(), std::min<size_t>(alt->value.size(), 63), image.label);
  }
  image.width = static_cast<int16_t>(width);
  image.height = static_cast<int16_t>(height);
  image.picture_kind = picture_kind;
  lm_ref doc = services_.ImportDoc();
  lm_globals* globals = services_.Globals();
  // Room to hold the picture first: once made, nothing may fail before it
  // is either held or given back.
  pictures_.reserve(pictures_.size() + 1);
  memory_ref image_ref = lmNewImageRecord(doc, &image, embed_callback, 1);
  memory_ref embed = 0;
  // If making the embed fails, the use the image record was made with goes back, and the record is
  // disposed of when nothing else uses it. The failure is then raised again.
  Protected(
      globals->mem_globals,
      [&] {
        embed = lmNewEmbedRef(globals->mem_globals, LM_EMBED_IMAGE, static_cast<intptr_t>(image_ref), 0, 0,
                              -(static_cast<int32_t>(cur_style_.descent) << 16), 0, 0);
      },
      [&](const EngineFailure& failure) {
        // No object holds the image record: the use it was given for this
        // picture goes back, and with it a record nothing else uses.
        bool unused = false;
        {
          MemoryLock lock(image_ref);
          lm_image_rec* record = lock.As<lm_image_rec>();
          unused = --record->use_count <= 0;
        }
        if (unused) {
          DisposeMemory(image_ref);
        }
        Raise(globals->mem_globals, failure.code, failure.info);
      });
  // The import holds a use of its own until it ends, so the picture lives
  // whatever the text that took it does meanwhile.
  AddEmbedUse(embed, 1);
  // Cannot fail after the reserve above, so the embed is always either listed here or disposed of.
  pictures_.push_back(embed);

  int32_t align = 0;
  bool floating = false;
  uint32_t placement = kPlaceBottom;
  if (const HtmlAttribute* value = Attr(kAttrAlign)) {
    align = HtmlReader::ParseAlignment(value->value);
    // Only the exact lower-case spelling "left" floats to the left; right floats however it is
    // spelled.
    floating = (align == kAlignLeft && value->value == u"left") || align == kAlignRight;
    if (align == kAlignMiddle || align == kAlignAbsMiddle) placement = kPlaceMiddle;
    if (align == kAlignTop) placement = kPlaceTop;
  }
  // A picture is queued as a frame only when the import asks for floating pictures and it is not
  // in a cell. Otherwise it goes inline, and a float in a cell is logged.
  if (floating && (services_.ImportFlags() & kImportFloatingPictures) != 0 && !InTable()) {
    frame_rec frame{};
    std::u16string name =
        file.substr(file.find_last_of(u"/\\") == std::u16string::npos ? 0 : file.find_last_of(u"/\\") + 1);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), frame.name);
    // Example: width 100, height 50, no hspace gives inset 4, content {4, 4, 54, 104} and bounds
    // {0, 0, 58, 108}.
    int32_t inset = hspace != 0 ? hspace : 4;
    frame.content = {4, inset, 4 + height, inset + width};
    frame.bounds = {0, 0, height + 8, width + 2 * inset};
    frame.flags = kFrameFloating | (align == kAlignRight ? kFrameRight : kFrameLeft);
    // The high byte of each page colour component is packed as red in bits 0-7, green in bits 8-15
    // and blue in bits 16-23.
    frame.color = static_cast<int32_t>((page_colour[0] >> 8) | (page_colour[1] & 0xFF00) |
                                       (static_cast<uint32_t>(page_colour[2] >> 8) << 16));
    frame.embed = embed;
    services_.QueueFrame(&frame);
    // The frame holds it from here: a failed import drops it with the frame.
    AddEmbedUse(embed, -1);
    pictures_.pop_back();
    return true;
  }
  if (floating) {
    int32_t at = services_.OutputOffset();
    if (InTable()) services_.LogError(kErrorFloatInTable, at, at + 1, {}, /*once=*/false);
  }
  auto* record = static_cast<lm_embed_rec*>(UseMemory(embed));
  record->type |= placement;
  // hspace widens the embed by the same space on each side.
  record->width += 2 * hspace;
  record->left_extra = static_cast<int16_t>(hspace);
  record->right_extra = static_cast<int16_t>(hspace);
  UnuseMemory(embed);
  int16_t old_descent = cur_style_.descent;
  lmInitEmbedStyleInfo(DocLock(doc).get(), services_.OutputOffset(), embed, 0, embed_callback, 0, &cur_style_,
                       nullptr, nullptr, nullptr, 0);
  // The larger descent is kept, so a picture with a height does not shrink the line below the
  // text's descent.
  if (height != 0) cur_style_.descent = std::max(old_descent, cur_style_.descent);
  picture_waiting_ = true;
  // With text pending, the picture waits until that text is flushed; TranslateNextChunk writes it
  // at the start of the next chunk.
  if (services_.Translator().text_count == 0) OutputObject();
  return true;
}

void HtmlImporter::OutputObject() {
  lm_translator_rec& translator = services_.Translator();
  translator.style = cur_style_;
  translator.style_changed = 1;
  // The object goes out as two characters in the object's style, flushed as a run of their own
  // before the style is restored.
  services_.OutputChar(u'[');
  services_.OutputChar(u']');
  Flush();
  cur_style_.procs = services_.Globals()->default_style.procs;
  // Everything the picture put into the style goes: a grouping or object
  // class left behind makes the text after it measure as unbroken units
  // (cells then wrap at every character and no tab reaches the next cell).
  StripObjectFromStyle(&cur_style_);
  picture_waiting_ = false;
}

void HtmlImporter::InlineBullet() {
  // List depths 2 to 4 take bullets 1 to 3; any other depth takes bullet 0. Example: depth 3 gives
  // bullets_[2].
  size_t index = list_depth_ >= 2 && list_depth_ <= 4 ? static_cast<size_t>(list_depth_ - 1) : 0;
  memory_ref bullet = bullets_[index];
  if (bullet == 0) return;
  Flush();
  style_info saved = cur_style_;
  lm_ref doc = services_.ImportDoc();
  lmInitEmbedStyleInfo(DocLock(doc).get(), services_.OutputOffset(), bullet, 0, embed_callback, 0,
                       &cur_style_, nullptr, nullptr, nullptr, 0);
  lm_translator_rec& translator = services_.Translator();
  translator.style = cur_style_;
  translator.style_changed = 1;
  services_.OutputChar(u'[');
  services_.OutputChar(u']');
  Flush();
  cur_style_ = saved;
  translator.style = cur_style_;
  translator.style_changed = 1;
}

void HtmlImporter::IndentWithSpaces(int32_t width) {
  Flush();
  PushState();
  TakeNamedStyle(kSlotPre, /*style=*/false, /*font=*/true, /*par=*/false, /*keep_colour=*/true);
  int32_t space = 7;
  // A space is taken as 60% of the point size in whole points, at least 1, or 7 with no size.
  // Example: 12 pt gives 7, so a width of 36 is written as 5 spaces.
  if (cur_style_.point_size > 0) space = std::max((cur_style_.point_size >> 16) * 6 / 10, 1);
  lm_translator_rec& translator = services_.Translator();
  translator.style = cur_style_;
  translator.font = cur_font_;
  translator.font_changed = 1;
  for (int32_t i = 0; i < width / space; ++i) {
    services_.SetLastOutput(u'!');
    services_.OutputChar(u' ');
  }
  Flush();
  PopState();
  translator.style = cur_style_;
  translator.font = cur_font_;
}

// ---------------------------------------------------------------------------
// Group 4: tables

bool HtmlImporter::Tables(int32_t code) {
  bool is_end = code < 0;
  int32_t tag = is_end ? -code : code;
  // While a table is skipped as too deep, only table tags are counted, so the matching end resumes
  // handling. Rows and cells inside it are ignored, and their text joins the enclosing cell.
  if (too_deep_ > 0) {
    if (tag == kTagTable) too_deep_ += is_end ? -1 : 1;
    return false;
  }
  switch (tag) {
    case kTagTable:
      if (is_end) {
        if (InTable()) EndTable();
      } else {
        StartTable();
      }
      return true;
    case kTagTr:
      if (!InTable()) return false;
      if (is_end) {
        // A row's end only closes it; its text and format are written by the next StartRow or by
        // EndTable.
        table_.in_row = false;
        cell_start_ = true;
        table_.centers = 0;
      } else {
        StartRow();
      }
      return true;
    default:  // td, th
      // td and th end tags are ignored: a cell ends at the next cell or row.
      if (!InTable() || is_end) return false;
      StartCell(tag == kTagTh);
      return true;
  }
}

void HtmlImporter::StartTable() {
  if (table_depth_ + 1 > LM_MAX_SUBREF_DEPTH) {
    // Its text joins the enclosing cell.
    ++too_deep_;
    int32_t at = services_.OutputOffset();
    services_.LogError(kErrorTableTooDeep, at, at + 1, {}, /*once=*/true);
    return;
  }
  TableState table;
  if (const HtmlAttribute* align = Attr(kAttrAlign)) {
    int32_t value = HtmlReader::ParseAlignment(align->value);
    // Only a top-level table aligned other than center or right is logged. Values over 2 are taken
    // as 0, and valign goes to bits 16-23.
    if (!InTable() && value != kAlignCenter && value != kAlignRight) {
      int32_t at = services_.OutputOffset();
      services_.LogError(kErrorTableAlign, at, at + 1, {}, /*once=*/false);
    }
    table.align = static_cast<uint32_t>(value <= 2 ? value : 0);
  }
  if (const HtmlAttribute* valign = Attr(kAttrValign)) {
    table.align |= static_cast<uint32_t>(HtmlReader::ParseAlignment(valign->value) & 0xFF) << 16;
  }
  if (const HtmlAttribute* border = Attr(kAttrBorder)) {
    // An empty border means 1 and 0 means no border. Widths 1..7 go into all four bytes as 8 +
    // width: border=2 gives 0x0A0A0A0A.
    int32_t width = border->value.empty() ? 1 : ToNumber(border->value);
    if (width != 0) {
      width = std::clamp(width, 1, 7);
      table.border = static_cast<int32_t>(0x08080808u + static_cast<uint32_t>(width) * 0x01010101u);
    }
  }
  int32_t spacing = Attr(kAttrCellspacing) != nullptr ? ToNumber(Attr(kAttrCellspacing)->value) : 0;
  int32_t padding = Attr(kAttrCellpadding) != nullptr ? ToNumber(Attr(kAttrCellpadding)->value) : 0;
  // Spacing goes into the high 16 bits and padding into the low 16: cellspacing 3 with cellpadding
  // 5 gives 0x00030005. Rows use only the padding, for their insets.
  table.spacing = static_cast<int32_t>((static_cast<uint32_t>(std::clamp(spacing, 0, 0x7FFF)) << 16) |
                                       static_cast<uint32_t>(std::clamp(padding, 0, 0xFFFF)));
  if (const HtmlAttribute* width = Attr(kAttrWidth)) {
    bool percent = false;
    table.width = ToNumber(width->value, &percent);
    // A percentage width is stored negative: "50%" gives -50.
    if (percent) table.width = -std::clamp(table.width, 0, 100);
  }
  if (const HtmlAttribute* colour = Attr(kAttrBgcolor)) {
    table.colour = static_cast<int32_t>(reader_.ParseColourRef(colour->value, /*keep_black=*/false));
  }

  if (!InTable()) {
    Flush();
    ApplyParagraph();
    ParagraphBreak(/*force=*/true, /*blank_line=*/false);
    // Columns must be known before the first row is written: read the
    // table ahead, recording, then read it again from the recording.
    services_.StartRecording();
    std::vector<HtmlTableMeasure> measures = MeasureTables(reader_, *this, LM_MAX_SUBREF_DEPTH);
    services_.ReplayRecorded();
    next_table_ = tables_.size();
    // One record per measured table, in the order the tables start; next_table_ points at the
    // first one this top-level table uses.
    for (const HtmlTableMeasure& measure : measures) tables_.push_back({measure});
  } else {
    // A table in a cell: one placeholder there, and its rows in a subref.
    if (!table_.in_row || table_.cell_index == 0) StartCell(/*header=*/false);
    if (pending_lf_) services_.OutputChar(kLineFeed);
    pending_lf_ = false;
    cell_start_ = false;
    int32_t at = services_.OutputOffset();
    services_.OutputChar(LM_SUBREF_CHAR);
    Flush();
    memory_ref subref = lmNewSubRef(services_.Globals()->mem_globals);
    if (subref == 0) {
      // Without memory for it the table's text joins the cell; its measure
      // is passed over so the tables after it keep theirs.
      ++too_deep_;
      if (next_table_ < tables_.size()) ++next_table_;
      return;
    }
    auto* made = static_cast<subref_rec*>(UseMemory(subref));
    // The subref is placed where its character was written, under the enclosing table's subref (0
    // at the top level). CompleteImport follows these parents to enter it.
    made->parent_offset = at;
    made->parent = table_.subref;
    made->flags |= kTableSubrefFlag;
    made->doc_flags = kTableSubrefDocFlags;
    UnuseMemory(subref);
    services_.AddSubref(subref);
    table.subref = subref;
    // The enclosing table's state is saved here and restored by EndTable.
    table_stack_.push_back(table_);
    services_.BeginNestedImport();
  }
  if (next_table_ < tables_.size()) {
    // Records go to tables in the order they start, which is the order they were measured.
    table.record = static_cast<int32_t>(next_table_++);
    HtmlTableRecord& record = tables_[static_cast<size_t>(table.record)];
    record.table_id = lmUniqueID(services_.ImportDoc());
    record.start = services_.OutputOffset();
    record.subref = table.subref;
    table.columns = record.measure.columns;
  }
  // Marks that cell and row starts unwind to, so states and indents pushed inside a cell do not
  // reach the next one.
  table.state_mark = state_stack_.size();
  table.indent_mark = indent_stack_.size();
  table.list_depth = list_depth_;
  table.dl_depth = dl_depth_;
  table.list_kind = ListKind(cur_par_);
  table.list_level = ListLevel(cur_par_);
  table.row_start = services_.OutputOffset();
  table_ = table;
  ++table_depth_;
  // Inside a table line ends are line feeds; only EndRow writes a return, which ends the row.
  reader_.par_char = kLineFeed;
  cell_start_ = true;
}

void HtmlImporter::EndTable() {
  EndRow();
  // Closes any row still open before the table's end offset is taken.
  if (table_.record >= 0) tables_[static_cast<size_t>(table_.record)].end = services_.OutputOffset();
  --table_depth_;
  // A table inside a list item leaves the list open.
  list_depth_ = table_.list_depth;
  dl_depth_ = table_.dl_depth;
  ListKind(cur_par_) = table_.list_kind;
  ListLevel(cur_par_) = table_.list_level;
  if (table_.subref != 0) {
    Flush();
    services_.EndNestedImport(table_.subref);
  }
  if (!table_stack_.empty() && table_depth_ > 0) {
    table_ = table_stack_.back();
    table_stack_.pop_back();
    // The outer cell resumes, with a line feed pending before its next printable text.
    pending_lf_ = true;
    reader_.par_char = kLineFeed;
    return;
  }
  // Past the outermost table, the paragraph's table fields are cleared, so the next paragraph is
  // not a row.
  reader_.par_char = kReturn;
  table_ = TableState{};
  cur_par_.table_columns = 0;
  std::fill(std::begin(cur_par_.table_values), std::end(cur_par_.table_values), 0);
  cur_par_.tab_count = 0;
  std::fill(std::begin(cur_par_.tabs), std::end(cur_par_.tabs), tab_stop{});
  ApplyParagraph();
  ParagraphBreak(/*force=*/false, /*blank_line=*/false);
}

void HtmlImporter::StartRow() {
  // Any cells written so far go out as the previous row first.
  EndRow();
  for (tab_stop& cell : table_.cells) cell = tab_stop{};
  if (const HtmlAttribute* align = Attr(kAttrAlign)) {
    int32_t value = HtmlReader::ParseAlignment(align->value);
    // The row's alignment replaces the table's low 16 bits, and its valign replaces bits 16-23.
    table_.align = (table_.align & 0xFFFF0000u) | static_cast<uint32_t>(value <= 2 ? value : 0);
  }
  if (const HtmlAttribute* valign = Attr(kAttrValign)) {
    table_.align = (table_.align & 0xFFFFu) |
                   (static_cast<uint32_t>(HtmlReader::ParseAlignment(valign->value) & 0xFF) << 16);
  }
  if (const HtmlAttribute* colour = Attr(kAttrBgcolor)) {
    table_.colour = static_cast<int32_t>(reader_.ParseColourRef(colour->value, /*keep_black=*/false));
  }
  table_.in_row = true;
  table_.cell_index = 0;
  table_.row_height = 0;
  cell_start_ = true;
}

uint32_t HtmlImporter::CellAlignment() const {
  // The horizontal alignment goes into the low bits as value + 1, and valign into bits 16-23.
  // Example: align 0 with valign 1 gives 0x00010001.
  return ((table_.align & 0xFFFF) + 1) | (((table_.align >> 16) & 0xFF) << 16);
}

void HtmlImporter::StartCell(bool header) {
  if (!table_.in_row) StartRow();
  // Past kMaxColumns cells, a cell tag changes nothing, and its text joins the last cell.
  if (table_.cell_index >= kMaxColumns) return;
  while (state_stack_.size() > table_.state_mark || state_overflow_ > 0) PopState();
  while (indent_stack_.size() > table_.indent_mark) {
    cur_par_.indents = indent_stack_.back();
    indent_stack_.pop_back();
  }
  // Lists and fonts do not carry over from one cell to the next.
  list_depth_ = 0;
  dl_depth_ = 0;
  font_depth_ = 0;
  int32_t at = services_.OutputOffset();
  if (const HtmlAttribute* colspan = Attr(kAttrColspan); colspan != nullptr && ToNumber(colspan->value) > 1) {
    services_.LogError(kErrorColspan, at, at + 1, {}, /*once=*/false);
  }
  if (Attr(kAttrRowspan) != nullptr) services_.LogError(kErrorRowspan, at, at + 1, {}, /*once=*/false);
  if (const HtmlAttribute* height = Attr(kAttrHeight)) {
    // A row's minimum height is the tallest height any of its cells asks for.
    table_.row_height = std::max(table_.row_height, std::clamp(ToNumber(height->value), 0, 0x7FFF));
  }
  // Each cell after the first starts with a tab.
  if (table_.cell_index > 0) {
    services_.SetLastOutput(u'!');
    services_.OutputChar(kTab);
  }
  tab_stop& cell = table_.cells[table_.cell_index];
  cell.tab_type = static_cast<int32_t>(CellAlignment());
  if (const HtmlAttribute* align = Attr(kAttrAlign)) {
    int32_t value = HtmlReader::ParseAlignment(align->value);
    cell.tab_type = (cell.tab_type & ~0xFF) | ((value <= 2 ? value : 0) + 1);
  }
  if (const HtmlAttribute* valign = Attr(kAttrValign)) {
    cell.tab_type = (cell.tab_type & ~0xFF0000) | ((HtmlReader::ParseAlignment(valign->value) & 0xFF) << 16);
  }
  // A cell's width is clamped to 0..0xFFFF.
  if (const HtmlAttribute* width = Attr(kAttrWidth))
    cell.position = std::clamp(ToNumber(width->value), 0, 0xFFFF);
  cell.leader = table_.border;
  cell.tab_value = table_.colour;
  if (const HtmlAttribute* colour = Attr(kAttrBgcolor)) {
    cell.tab_value = static_cast<int32_t>(reader_.ParseColourRef(colour->value, /*keep_black=*/false));
  }
  ++table_.cell_index;
  cell_start_ = true;
  pending_lf_ = false;
  // Header cells start bold. The stack is cleared, so a </b> in this cell restores off and not a
  // value saved in an earlier cell.
  cur_style_.styles[kStyleBold] = header ? kOn : 0;
  bold_stack_.clear();
}

void HtmlImporter::EndRow() {
  if (table_.cell_index == 0) return;
  // The row has as many columns as were measured, or as cells were written if more, capped at
  // kMaxColumns. Example: 3 measured and 2 written adds one tab.
  int32_t columns = std::min(std::max(table_.columns, table_.cell_index), kMaxColumns);
  for (int32_t i = table_.cell_index; i < columns; ++i) {
    services_.SetLastOutput(u'!');
    services_.OutputChar(kTab);
  }
  services_.OutputChar(kReturn);
  Flush();
  // The row's format starts from the current paragraph, with its table values, tabs, indents and
  // item flag replaced.
  par_info row = cur_par_;
  row.table_columns = columns;
  std::fill(std::begin(row.table_values), std::end(row.table_values), 0);
  row.table_values[kTableWidthValue] = table_.width;
  row.table_values[kMinRowHeightValue] = table_.row_height;
  row.table_values[kTableBorderValue] = table_.border;
  row.table_values[kBorderSpacingValue] = 1;
  row.table_values[kDefaultShadingValue] = table_.colour;
  row.table_values[kDefaultBorderValue] = table_.border;
  row.table_values[kCellGridValue] = services_.CellBorder();
  HtmlTableRecord* record = table_.record >= 0 ? &tables_[static_cast<size_t>(table_.record)] : nullptr;
  row.table_values[kTableIdValue] = record != nullptr ? record->table_id : lmUniqueID(services_.ImportDoc());
  row.table_values[kCellInsetHValue] = table_.spacing & 0xFFFF;
  row.table_values[kCellInsetVValue] = table_.spacing & 0xFFFF;
  row.tab_count = static_cast<uint16_t>(columns);
  std::fill(std::begin(row.tabs), std::end(row.tabs), tab_stop{});
  std::copy_n(table_.cells, columns, row.tabs);
  // Nested table rows are not justified; top-level rows take the table's horizontal alignment.
  row.justification = table_.subref != 0 ? 0 : static_cast<int16_t>(table_.align & 0xFFFF);
  row.class_word &= static_cast<uint16_t>(~kParNewItem);
  row.indents = par_indents{};
  row.use_count = 0;
  // The format covers the row's text from row_start, and the next row starts where this one ended.
  services_.ApplyParFormat(&row, table_.row_start, /*no_paragraph_end=*/true);
  table_.row_start = services_.OutputOffset();
  while (state_stack_.size() > table_.state_mark || state_overflow_ > 0) PopState();
  while (indent_stack_.size() > table_.indent_mark) {
    cur_par_.indents = indent_stack_.back();
    indent_stack_.pop_back();
  }
  for (tab_stop& cell : table_.cells) cell.tab_type &= 0xFF;
  table_.cell_index = 0;
  table_.centers = 0;
}

}  // namespace npoveq::richtext::objects::html
