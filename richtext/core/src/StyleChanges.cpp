// Reading and changing the character styles and fonts of a range: range
// runs, masks, the change and gather passes, style classes and the
// insertion style.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

// The compared part of a style, its procedure slots included: what a
// masked change copies. (Its 32-bit size was 292 bytes; here the slots are
// pointer-wide, and copying a cut-off size would split a slot.)
constexpr int16_t kStyleBytes = static_cast<int16_t>(offsetof(style_info, style_flags));
// Marks an insertion style that names no record. Every reader here maps it to record 0, and
// SetInsertionStyle's bounds check keeps it from ever being counted as a use.
constexpr uint16_t kNoRecord = 0xFFFF;

/// The paragraph-boundary hook's answer: for a range, its paragraph around
/// range->begin; without one, whether the insertion point starts a paragraph.
int16_t ParBoundary(lorim_rec* doc, select_pair* range) {
  // A hook installed on the document replaces lmParBoundaryProc. Both receive the same pair, and
  // Paragraph relies on that pair being rewritten in place.
  auto hook = Hook<LM_HOOK_PAR_BOUNDARY>(doc->hooks);
  return hook ? hook(doc, range) : lmParBoundaryProc(doc, range);
}

/// The paragraph around an offset: [begin, end) ending after its paragraph end.
select_pair Paragraph(lorim_rec* doc, int32_t offset) {
  // The pair starts empty at the offset and the boundary call widens it. The call's return value
  // is ignored; only the rewritten pair is used.
  select_pair paragraph{offset, offset};
  ParBoundary(doc, &paragraph);
  return paragraph;
}

// Every use in this file that needs the insertion offset goes through this call. One example is
// the point pair built when nothing is selected.
int32_t Insertion(lorim_rec* doc) { return lmFixOffset(doc, -1); }

// Returns a copy, so callers may edit it freely. An index at or past the list size reads record 0
// instead. For example, with 5 styles, index 7 or kNoRecord both yield style 0.
style_info StyleAt(lorim_rec* doc, uint16_t index) {
  style_info style;
  int32_t count = GetMemorySize(doc->style_list);
  GetMemoryRecord(doc->style_list, index < count ? index : 0, &style);
  return style;
}

// lmFindStyleRun leaves style_runs in use. The index is copied out before UnuseMemory, so the run
// pointer is never touched after release. The index is not checked against style_list here.
uint16_t RunIndexAt(lorim_rec* doc, int32_t offset) {
  uint16_t index = lmFindStyleRun(doc, offset, nullptr)->index;
  UnuseMemory(doc->style_runs);
  return index;
}

/// State of one style-change pass.
struct ChangeState {
  // Must stay the first member. The walk hands callbacks a run_walk_rec*, and SetCallback casts it
  // back to ChangeState, which works only while pass sits at offset zero.
  run_walk_rec pass;
  // values holds what to copy in, and mask says which bytes to copy. SetCallback narrows only a
  // local copy of the mask, so each run starts from the caller's mask.
  style_info values;
  style_info mask;
};

// Returns the style index the run should carry from now on. Returning run->index leaves the run as
// it was and does not mark the pass changed.
uint16_t SetCallback(run_walk_rec* pass, style_run* run) {
  auto* state = reinterpret_cast<ChangeState*>(pass);
  lorim_rec* doc = pass->doc;
  style_info old = StyleAt(doc, run->index);
  style_info updated = old;
  style_info mask = state->mask;
  // A negative sheet id refers to sheet -id; for example, -3 locates sheet 3. Embedded styles are
  // left out of this narrowing.
  if ((doc->attributes2 & 0x100) && !old.embed_ref && old.style_sheet_id < 0) {
    // While a named style is applied, a style derived from a sheet keeps
    // the elements and colours in which it departs from its sheet.
    if (style_info* sheet = lmLocateStyleSheet(doc, static_cast<int16_t>(-old.style_sheet_id), nullptr)) {
      // Starting from an all-zero mask in mode 1, the mask gets all-ones only on the fields where
      // the sheet and the old style agree.
      style_info agreement;
      lmInitStyleMask(&agreement, 0);
      lmSetMaskFromFlds(sheet, &old, &agreement, 0, 1, 0);
      // Releases style_list, which the sheet pointer came from. The sheet is not read after this
      // point.
      UnuseMemory(doc->style_list);
      for (int i = 0; i < LM_STYLE_ELEMENTS; ++i) {
        // ANDing drops every element on which the style already departs from its sheet, so the
        // change cannot overwrite those elements.
        mask.styles[i] = static_cast<int16_t>(mask.styles[i] & agreement.styles[i]);
      }
      for (auto field : {&lm_color::red, &lm_color::green, &lm_color::blue, &lm_color::spare}) {
        mask.fg_color.*field &= agreement.fg_color.*field;
        mask.bg_color.*field &= agreement.bg_color.*field;
      }
      // A nonzero mask field means copy, so the new style always takes the sheet id from values.
      mask.style_sheet_id = -1;
    }
  }
  // The copy is limited to kStyleBytes. A zero result means no masked field changed, and the run
  // keeps its record.
  if (!lmSetFldsFromMask(&updated, &state->values, &mask, kStyleBytes)) {
    return run->index;
  }
  NoteRunChanged(pass);
  // The old style's alter procedure sees the old style, the updated style and the narrowed mask
  // before the result is registered. It may still edit the updated style.
  if (auto alter = StyleProc<LM_STYLE_ALTER>(old.procs)) {
    alter(doc, &old, &updated, &mask);
  }
  // The changed style is registered in the list, and the resulting index becomes the run's index.
  return static_cast<uint16_t>(lmAddStyleInfo(doc, nullptr, 9, &updated));
}

uint16_t ClassCallback(run_walk_rec* pass, style_run* run) {
  style_info style = StyleAt(pass->doc, run->index);
  // Clears bits not in and_bits, then sets or_bits. For example, 0b1010 with and 0b1110 and or
  // 0b0001 gives 0b1011.
  uint32_t bits =
      (style.class_bits & static_cast<uint32_t>(pass->and_bits)) | static_cast<uint32_t>(pass->or_bits);
  // An unchanged class leaves the run on its record and does not count as a change.
  if (bits == style.class_bits) {
    return run->index;
  }
  style.class_bits = bits;
  NoteRunChanged(pass);
  return static_cast<uint16_t>(lmAddStyleInfo(pass->doc, nullptr, 9, &style));
}

struct GatherState {
  // This must stay first for the same reason as in ChangeState: GatherCallback casts the walk
  // pointer back to GatherState.
  run_walk_rec pass;
  style_info* out;
  style_info* mask;
};

// In match_any mode, out holds the caller's pattern, and each run adds agreement bits to the mask.
// Otherwise, the first run (number 0) seeds out, and every later run clears the mask fields where
// it differs. Only fields common to all runs stay set.
void GatherCallback(run_walk_rec* pass, style_run* run, int16_t number) {
  auto* state = reinterpret_cast<GatherState*>(pass);
  style_info style = StyleAt(pass->doc, run->index);
  if (pass->match_any) {
    lmSetMaskFromFlds(&style, state->out, state->mask, 0, 1, 0);
  } else if (number == 0) {
    *state->out = style;
  } else {
    lmSetMaskFromFlds(&style, state->out, state->mask, 0, 0, 0);
  }
}

// Forces a nonzero number, so pairs after the first only narrow the mask and never reseed out.
void GatherLaterCallback(run_walk_rec* pass, style_run* run, int16_t) { GatherCallback(pass, run, 1); }

// Every run in the walked range is set to the index stored in callback_short. Callers use this for
// the empty range 0..0 of an empty document.
uint16_t InsertionCallback(run_walk_rec* pass, style_run*) {
  return static_cast<uint16_t>(pass->callback_short);
}

/// Pairs that keep only the characters the font can show: the characters
/// above 31 outside its ranges are cut out.
std::vector<select_pair> ShowablePieces(lorim_rec* doc, const select_pair& pair, memory_ref ranges) {
  // With no range table from the font, the whole pair is kept.
  if (!ranges) {
    return {pair};
  }
  std::vector<select_pair> pieces;
  MemoryLock lock(ranges);
  const auto* set = lock.As<uint8_t>();
  uint32_t count;
  // The table keeps a 32-bit entry count at byte 12, followed by 4-byte entries from byte 16. Each
  // entry is a 16-bit low code and a 16-bit glyph count.
  std::memcpy(&count, set + 12, 4);
  // The count is capped to what fits after the 16-byte header. For example, a size of 40 allows at
  // most 6 entries, whatever the header claims.
  count = std::min<uint32_t>(count, static_cast<uint32_t>((GetMemorySize(ranges) - 16) / 4));
  auto shown = [&](uint16_t c) {
    // Control codes always count as shown, so they never split a piece. CharAt's 0 for text not in
    // memory counts as shown too.
    if (c <= 31) {
      return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t low, glyphs;
      std::memcpy(&low, set + 16 + 4 * i, 2);
      std::memcpy(&glyphs, set + 18 + 4 * i, 2);
      // low + glyphs is computed in int, so a range ending at the top of the 16-bit space does not
      // wrap.
      if (c >= low && c < low + glyphs) {
        return true;
      }
    }
    return false;
  };
  int32_t start = -1;
  // Each unshown character ends the open piece. For example, [10,15) with an unshown character at
  // 12 gives [10,12) and [13,15).
  for (int32_t offset = pair.begin; offset < pair.end; ++offset) {
    bool ok = shown(CharAt(doc, offset));
    if (ok && start < 0) {
      start = offset;
    } else if (!ok && start >= 0) {
      pieces.push_back(select_pair{start, offset});
      start = -1;
    }
  }
  if (start >= 0) {
    pieces.push_back(select_pair{start, pair.end});
  }
  return pieces;
}

/// Whether the character is a blank (and not a control) for its style.
bool IsTrailingBlank(lorim_rec* doc, style_walk* walk, int32_t offset, const uint16_t* text, int32_t index) {
  lmSetWalkStyle(walk, offset);
  auto proc = StyleProc<LM_STYLE_CHAR_INFO>(walk->cur_style->procs);
  // Without a char-info procedure, only U+0020 counts as a blank. With one, bit 0x1 must be set
  // and bit 0x40 clear.
  int32_t bits = proc ? proc(doc, walk, text, -1, 0, 0, index, 0x3041) : (text[index] == 0x20 ? 1 : 0);
  return (bits & 0x1) && !(bits & 0x40);
}

/// Moves the end back over trailing blanks, never past the begin's
/// character nor before the block that holds the last character.
int32_t TrimmedEnd(lorim_rec* doc, const select_pair& pair) {
  // A pair with fewer than two characters is never trimmed, because trimming must leave at least
  // one character.
  if (pair.end - pair.begin < 2) {
    return pair.end;
  }
  int32_t last = pair.end - 1;
  MemoryLock blocks(doc->text_blocks);
  const text_block* block = blocks.As<text_block>();
  int32_t b = 0;
  // Finds the first block whose end lies past the last character, or the final block if none does.
  while (b + 1 < GetMemorySize(doc->text_blocks) && block[b].end <= last) {
    ++b;
  }
  // Text that is not loaded cannot be inspected, so the end is returned unchanged.
  if (!block[b].text) {
    return pair.end;
  }
  MemoryLock chars(block[b].text);
  const uint16_t* text = chars.As<uint16_t>();
  style_walk walk{};
  lmPrepareStyleWalk(doc, last, &walk, 0);
  int32_t end = pair.end;
  // The floor keeps one character of the pair and stays within this block's text. For example,
  // with [5,12) and blanks at 9, 10 and 11 in one block, end becomes 9.
  int32_t floor = std::max(pair.begin + 1, block[b].begin);
  while (end - 1 >= floor && IsTrailingBlank(doc, &walk, end - 1, text, end - 1 - block[b].begin)) {
    --end;
  }
  // This call pairs with the preparation above; the walk is not used after it.
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  return end;
}

/// One pair per selected range, from its two selection points.
std::vector<select_pair> SelectedPairs(lorim_rec* doc, bool trim) {
  std::vector<select_pair> pairs;
  int32_t count = GetMemorySize(doc->selections);
  // The points are copied out, so the selection memory is locked only while copying.
  std::vector<select_point> points(static_cast<size_t>(count));
  if (count > 0) {
    MemoryLock lock(doc->selections);
    std::copy_n(lock.As<select_point>(), count, points.begin());
  }
  // No points, or flag 4 on the first point, yields no pairs. lmSetupOffsetRun then falls back to
  // the insertion point or returns nothing.
  if (points.empty() || (points[0].flags & 4)) {
    return pairs;
  }
  // Pair i is built from points 2i and 2i+1. The loop stops at num_selects or at the last complete
  // pair, so an odd trailing point is ignored.
  for (int32_t i = 0; i < doc->num_selects && 2 * i + 1 < count; ++i) {
    const select_point& first = points[static_cast<size_t>(2 * i)];
    const select_point& second = points[static_cast<size_t>(2 * i + 1)];
    select_pair pair{std::min(first.offset, second.offset), std::max(first.offset, second.offset)};
    pair.begin = std::clamp(pair.begin, 0, doc->text_size);
    pair.end = std::clamp(pair.end, 0, doc->text_size);
    // Trailing blanks are trimmed only when the caller asks, the first point carries flag 0x10,
    // and attribute 0x1000 is clear.
    if (trim && (first.flags & 0x10) && !(doc->attributes & 0x1000)) {
      pair.end = TrimmedEnd(doc, pair);
    }
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace

void SetInsertionStyle(lorim_rec* doc, uint16_t index) {
  // Returning early on an unchanged index keeps the use count from moving twice for the same
  // record.
  if (doc->insert_style == index) {
    return;
  }
  int32_t count = GetMemorySize(doc->style_list);
  MemoryLock lock(doc->style_list);
  // One use moves from the old record to the new one. kNoRecord and out-of-range indices are never
  // counted, so they are never decremented either.
  if (doc->insert_style != kNoRecord && doc->insert_style < count) {
    --lock.As<style_info>()[doc->insert_style].use_count;
  }
  if (index < count) {
    ++lock.As<style_info>()[index].use_count;
  }
  doc->insert_style = index;
}

/// The character at an offset, 0 when it is not in memory.
uint16_t CharAt(lorim_rec* doc, int32_t offset) {
  MemoryLock blocks(doc->text_blocks);
  const text_block* block = blocks.As<text_block>();
  // A linear scan over all blocks. A block whose text is not loaded is skipped, so the result is
  // 0.
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    if (offset >= block[i].begin && offset < block[i].end && block[i].text) {
      uint16_t c;
      GetMemoryRecord(block[i].text, offset - block[i].begin, &c);
      return c;
    }
  }
  return 0;
}

std::vector<select_pair> Pairs(memory_ref runs) {
  // A null memory reference gives an empty vector. The caller still owns the memory and must
  // dispose of it or hand it on.
  std::vector<select_pair> pairs(static_cast<size_t>(runs ? GetMemorySize(runs) : 0));
  if (!pairs.empty()) {
    MemoryLock lock(runs);
    std::copy_n(lock.As<select_pair>(), pairs.size(), pairs.begin());
  }
  return pairs;
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

style_run* lmFindParExclusionRun(lorim_rec* doc, int32_t offset, int32_t* count) {
  // With no exclusion list, or an empty one, the result is null and *count is 0.
  int32_t size = doc->par_exclusions ? GetMemorySize(doc->par_exclusions) : 0;
  if (count) {
    *count = 0;
  }
  if (size == 0) {
    return nullptr;
  }
  auto* runs = static_cast<style_run*>(UseMemory(doc->par_exclusions));
  int32_t i = 0;
  // i becomes the first run starting at or after the offset, and *count is the number of runs from
  // there on. For example, with offsets {0,10,20}: offset 15 gives the run at 20 with count 1, and
  // offset 25 gives count 0.
  while (i < size && runs[i].offset < offset) {
    ++i;
  }
  if (count) {
    *count = size - i;
  }
  // When every run starts before the offset, the pointer is clamped to the last run.
  // par_exclusions stays in use for the caller to release.
  return runs + std::min(i, size - 1);
}

par_info* lmFindParStyle(lorim_rec* doc, int32_t offset) {
  style_run* run = lmFindParStyleRun(doc, offset, nullptr);
  // An index past par_list is rewritten to 0 inside the run list itself, so the repair persists.
  if (run->index >= GetMemorySize(doc->par_list)) {
    run->index = 0;
  }
  uint16_t index = run->index;
  UnuseMemory(doc->par_runs);
  // par_list is left in use after this call; releasing it is up to the caller.
  return static_cast<par_info*>(UseMemory(doc->par_list)) + index;
}

}  // extern "C"

namespace npoveq::richtext {

// Applies the same repair as lmFindParStyle, but returns a copy and leaves no memory in use.
par_info ParFormatAt(lorim_rec* doc, int32_t offset) {
  style_run* run = lmFindParStyleRun(doc, offset, nullptr);
  if (run->index >= GetMemorySize(doc->par_list)) {
    run->index = 0;
  }
  uint16_t index = run->index;
  UnuseMemory(doc->par_runs);
  par_info par;
  GetMemoryRecord(doc->par_list, index, &par);
  return par;
}

}  // namespace npoveq::richtext

extern "C" {

// Both indices fall back to 0 when out of range, so the use counts below never go past the lists.
void lmGetPadStyles(lorim_rec* doc, int32_t offset, uint16_t* style, uint16_t* par, int16_t add_use) {
  uint16_t styleIndex = RunIndexAt(doc, offset);
  if (styleIndex >= GetMemorySize(doc->style_list)) {
    styleIndex = 0;
  }
  *style = styleIndex;
  uint16_t parIndex = lmFindParStyleRun(doc, offset, nullptr)->index;
  UnuseMemory(doc->par_runs);
  if (parIndex >= GetMemorySize(doc->par_list)) {
    parIndex = 0;
  }
  if (par) {
    *par = parIndex;
  }
  // With add_use set, the character style, its small-caps companion (when small caps is on and the
  // index is valid and above 0), and the paragraph record each gain one use.
  if (!add_use) {
    return;
  }
  {
    // The block scope ends the style_list lock before par_list is locked.
    MemoryLock styles(doc->style_list);
    style_info& record = styles.As<style_info>()[styleIndex];
    ++record.use_count;
    if (record.styles[LM_STYLE_SMALL_CAPS] && record.small_caps_index > 0 &&
        record.small_caps_index < GetMemorySize(doc->style_list)) {
      ++styles.As<style_info>()[record.small_caps_index].use_count;
    }
  }
  MemoryLock pars(doc->par_list);
  ++pars.As<par_info>()[parIndex].use_count;
}

void lmSetPadStyles(lorim_rec* doc, uint16_t style, uint16_t par, int32_t offset) {
  // Undoes one use that lmGetPadStyles added. It ignores out-of-range indices, and for a character
  // style it also releases the small-caps companion.
  auto loseUse = [&](memory_ref list, uint16_t index, bool character) {
    if (index >= GetMemorySize(list)) {
      return;
    }
    if (character) {
      MemoryLock lock(list);
      style_info& record = lock.As<style_info>()[index];
      --record.use_count;
      if (record.styles[LM_STYLE_SMALL_CAPS] && record.small_caps_index > 0 &&
          record.small_caps_index < GetMemorySize(list)) {
        --lock.As<style_info>()[record.small_caps_index].use_count;
      }
      return;
    }
    MemoryLock lock(list);
    --lock.As<par_info>()[index].use_count;
  };
  // At or past the end of the text no run is placed, so the carried use is dropped instead.
  if (offset >= doc->text_size) {
    loseUse(doc->style_list, style, /*character=*/true);
  } else {
    int32_t at = 0;
    style_run* run = lmFindStyleRun(doc, offset, &at);
    // A run that starts exactly at the offset is reused. Otherwise, a new run is inserted just
    // after the run that contains the offset.
    bool exact = run->offset == offset;
    if (exact) {
      run->index = style;
    }
    UnuseMemory(doc->style_runs);
    if (!exact) {
      *static_cast<style_run*>(InsertMemory(doc->style_runs, at + 1, 1)) = style_run{offset, style, 0};
      UnuseMemory(doc->style_runs);
    }
  }
  select_pair paragraph = Paragraph(doc, offset);
  int32_t endIndex = 0;
  style_run* endRun = lmFindParStyleRun(doc, paragraph.end, &endIndex);
  // If no paragraph run starts at the paragraph end, one is inserted there with par. If one does
  // and the offset begins the paragraph, the new run goes before it at the offset. Otherwise the
  // paragraph style is not placed, and its use is dropped.
  bool runAtEnd = endRun->offset == paragraph.end;
  UnuseMemory(doc->par_runs);
  if (!runAtEnd) {
    *static_cast<style_run*>(InsertMemory(doc->par_runs, endIndex + 1, 1)) = style_run{paragraph.end, par, 0};
    UnuseMemory(doc->par_runs);
  } else if (offset == paragraph.begin) {
    *static_cast<style_run*>(InsertMemory(doc->par_runs, endIndex, 1)) = style_run{offset, par, 0};
    UnuseMemory(doc->par_runs);
  } else {
    loseUse(doc->par_list, par, /*character=*/false);
  }
}

memory_ref lmSetupOffsetRun(lorim_rec* doc, const select_pair* range, int16_t whole_paragraphs,
                            int16_t trim) {
  select_pair given{};
  if (range) {
    // Range ends are clamped to [0, text_size] before any test.
    given =
        select_pair{std::clamp(range->begin, 0, doc->text_size), std::clamp(range->end, 0, doc->text_size)};
  }
  bool selected = doc->num_selects > 0;
  // Returns 0 (no runs) when nothing is selected, whole paragraphs are not asked for, and the
  // range is absent or empty.
  if (!selected && !whole_paragraphs && (!range || given.begin == given.end)) {
    return 0;
  }
  std::vector<select_pair> pairs;
  // An explicit range wins, then the insertion point when nothing is selected, then one pair per
  // selection.
  if (range) {
    pairs.push_back(given);
  } else if (!selected) {
    int32_t at = Insertion(doc);
    pairs.push_back(select_pair{at, at});
  } else {
    pairs = SelectedPairs(doc, trim != 0);
  }
  if (pairs.empty()) {
    if (!whole_paragraphs) {
      return 0;
    }
    int32_t at = Insertion(doc);
    pairs.push_back(select_pair{at, at});
  }
  for (select_pair& pair : pairs) {
    if (pair.begin > pair.end) {
      std::swap(pair.begin, pair.end);
    }
    if (whole_paragraphs) {
      // The end takes the paragraph holding the last character, never before begin. For example,
      // with paragraphs [0,10) and [10,25): [12,12) becomes [10,25), and [5,10) uses offset 9,
      // giving [0,10).
      pair.begin = Paragraph(doc, pair.begin).begin;
      pair.end = Paragraph(doc, std::max(pair.begin, pair.end - 1)).end;
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const select_pair& a, const select_pair& b) { return a.begin < b.begin; });
  // Overlaps are removed by raising each begin to the previous end, or emptying the pair. For
  // example, [0,8),[5,12),[6,7) becomes [0,8),[8,12),[7,7).
  for (size_t i = 1; i < pairs.size(); ++i) {
    pairs[i].begin = std::max(pairs[i].begin, pairs[i - 1].end);
    if (pairs[i].end < pairs[i].begin) {
      pairs[i].begin = pairs[i].end;
    }
  }
  // The caller owns the returned memory.
  memory_ref runs = MemoryAllocID(lmmGlobals(doc), sizeof(select_pair), static_cast<int32_t>(pairs.size()),
                                  static_cast<int16_t>(2 * std::max<int>(doc->num_selects, 1)), doc->mem_id);
  MemoryLock lock(runs);
  std::copy(pairs.begin(), pairs.end(), lock.As<select_pair>());
  return runs;
}

// Mode nonzero sets mask bytes to all-ones where a and b agree and leaves other bytes alone, so
// the mask accumulates agreement. Mode zero clears bytes where they differ, so it narrows. kind
// selects the record layout; unknown kinds change nothing.
void lmSetMaskFromFlds(const void* a, const void* b, void* mask, int16_t kind, int16_t mode,
                       int16_t table_flag) {
  auto words16 = [&](size_t offset, size_t count) {
    const auto* x = static_cast<const uint8_t*>(a) + offset;
    const auto* y = static_cast<const uint8_t*>(b) + offset;
    auto* m = static_cast<uint8_t*>(mask) + offset;
    for (size_t i = 0; i < count; ++i) {
      bool same = std::memcmp(x + 2 * i, y + 2 * i, 2) == 0;
      if (mode && same) {
        std::memset(m + 2 * i, 0xFF, 2);
      } else if (!mode && !same) {
        std::memset(m + 2 * i, 0, 2);
      }
    }
  };
  auto fields = [&](size_t offset, size_t bytes) {
    const auto* x = static_cast<const uint8_t*>(a) + offset;
    const auto* y = static_cast<const uint8_t*>(b) + offset;
    auto* m = static_cast<uint8_t*>(mask) + offset;
    bool same = std::memcmp(x, y, bytes) == 0;
    if (mode && same) {
      std::memset(m, 0xFF, bytes);
    } else if (!mode && !same) {
      std::memset(m, 0, bytes);
    }
  };
  // A negative kind means a raw record of -kind bytes compared in 4-byte fields. For example, -16
  // gives four fields, and -10 gives two, with the last two bytes ignored.
  if (kind & 0x8000) {
    int32_t count = -kind / 4;
    for (int32_t i = 0; i < count; ++i) {
      fields(static_cast<size_t>(4 * i), 4);
    }
    return;
  }
  if (kind == 0) {
    // The 16-bit words up to the colours, then each wider field whole.
    words16(0, offsetof(style_info, class_bits) / 2);
    for (size_t offset : {offsetof(style_info, class_bits),        offsetof(style_info, style_sheet_id),
                          offsetof(style_info, named_style_index), offsetof(style_info, small_caps_index),
                          offsetof(style_info, machine_font),      offsetof(style_info, machine_font_index),
                          offsetof(style_info, machine_ranges),    offsetof(style_info, char_width),
                          offsetof(style_info, point_size),        offsetof(style_info, aux_long_2),
                          offsetof(style_info, overhang),          offsetof(style_info, aux_long_3),
                          offsetof(style_info, aux_long_4),        offsetof(style_info, aux_long_5),
                          offsetof(style_info, aux_long_6),        offsetof(style_info, procs_value_2),
                          offsetof(style_info, procs_value_1),     offsetof(style_info, no_continue),
                          offsetof(style_info, embed_id),          offsetof(style_info, embed_ref)}) {
      // machine_font is compared at handle width and every other listed field as 4 bytes.
      // Procedure slots are compared pointer-wide below, so no slot is split.
      fields(offset, offset == offsetof(style_info, machine_font) ? sizeof(HGDIOBJ) : 4);
    }
    for (int i = 0; i < 3; ++i) {
      fields(offsetof(style_info, aux_long_7) + 4 * i, 4);
      fields(offsetof(style_info, user_longs) + 4 * i, 4);
    }
    fields(offsetof(style_info, user_longs_2), 4);
    fields(offsetof(style_info, user_longs_2) + 4, 4);
    for (int i = 0; i < LM_STYLE_PROC_COUNT; ++i) {
      fields(offsetof(style_info, procs) + sizeof(lm_proc) * i, sizeof(lm_proc));
    }
    return;
  }
  if (kind == 2) {
    const auto* x = static_cast<const font_info*>(a);
    const auto* y = static_cast<const font_info*>(b);
    auto* m = static_cast<font_info*>(mask);
    for (int alternate = 0; alternate < 2; ++alternate) {
      // Font names are compared through lmEqualFontNames, primary and then alternate, and the
      // whole 65-unit name mask follows the result.
      bool same = lmEqualFontNames(x, y, static_cast<int16_t>(alternate));
      uint16_t* units = alternate ? m->alt_name : m->name;
      if (mode && same) {
        std::fill(units, units + 65, uint16_t{0xFFFF});
      } else if (!mode && !same) {
        std::fill(units, units + 65, uint16_t{0});
      }
    }
    words16(offsetof(font_info, font_flags), 6);
    for (size_t i = 0; i < 11; ++i) {
      fields(offsetof(font_info, platform) + 4 * i, 4);
    }
    return;
  }
  if (kind == 1) {
    const auto* first = static_cast<const par_info*>(a);
    words16(0, 7);
    // When table_flag is set and a has table columns, tabs and column data are left out of the
    // comparison entirely.
    if (!(table_flag && first->table_columns)) {
      words16(offsetof(par_info, tab_count), 1);
      for (size_t i = 0; i < 4 * LM_MAX_TABS; ++i) {
        fields(offsetof(par_info, tabs) + 4 * i, 4);
      }
      for (size_t i = 0; i < 1 + LM_TABLE_VALUES; ++i) {
        fields(offsetof(par_info, table_columns) + 4 * i, 4);
      }
    }
    for (size_t i = 0; i < 24; ++i) {
      fields(offsetof(par_info, style_sheet_id) + 4 * i, 4);
    }
    for (int i = 0; i < LM_PAR_PROC_COUNT; ++i) {
      fields(offsetof(par_info, procs) + sizeof(lm_proc) * i, sizeof(lm_proc));
    }
    const auto* second = static_cast<const par_info*>(b);
    auto* out = static_cast<par_info*>(mask);
    // Value 6 is skipped. In mode 1 each value is overwritten with its bitwise agreement; for
    // example, 0b1100 and 0b1010 give ~0b0110. Mode 0 zeroes a value that differs.
    for (int value = 2; value <= LM_TABLE_VALUES; ++value) {
      if (value == 6) {
        continue;
      }
      int32_t x = first->table_values[value - 1];
      int32_t y = second->table_values[value - 1];
      if (mode) {
        out->table_values[value - 1] = ~(x ^ y);
      } else if (x != y) {
        out->table_values[value - 1] = 0;
      }
    }
    return;
  }
}

int32_t lmGetStyleInfo(lm_ref ref, const select_pair* range, int16_t match_any, style_info* style,
                       style_info* mask) {
  // Returns the offset where the examined text begins.
  DocumentLock doc(ref);
  // A caller that wants only the style passes no mask.
  style_info unwanted;
  if (!mask) {
    mask = &unwanted;
  }
  // Without match_any, the style is zeroed and every mask field starts set, then runs clear what
  // varies. With match_any, the caller's style is the pattern and the mask starts clear.
  if (!match_any) {
    std::memset(static_cast<void*>(style), 0, sizeof *style);
    lmInitStyleMask(mask, -1);
  } else {
    lmInitStyleMask(mask, 0);
  }
  // Trimming is on, so trailing blanks of a selection do not spoil the gathered style.
  memory_ref runs = lmSetupOffsetRun(doc.get(), range, 0, 1);
  if (!runs) {
    // Without runs, a single style is read, either at the range's begin or the insertion style.
    // Outside match_any the mask stays fully set.
    uint16_t index = range ? RunIndexAt(doc.get(), lmFixOffset(doc.get(), range->begin)) : doc->insert_style;
    style_info found = StyleAt(doc.get(), index == kNoRecord ? 0 : index);
    if (match_any) {
      lmSetMaskFromFlds(&found, style, mask, 0, 1, 0);
    } else {
      *style = found;
    }
    return range ? range->begin : Insertion(doc.get());
  }
  std::vector<select_pair> pairs = Pairs(runs);
  GatherState state{};
  state.pass.doc = doc.get();
  state.pass.match_any = match_any;
  state.out = style;
  state.mask = mask;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Only the very first run seeds the style; later pairs compare with it.
    lmReturnStyleInfo(doc->style_runs, &state.pass, i == 0 ? GatherCallback : GatherLaterCallback,
                      pairs[i].begin, pairs[i].end);
  }
  DisposeMemory(runs);
  return pairs.front().begin;
}

void lmChangeStyleInfo(lorim_rec* doc, const select_pair* range, const style_info* values,
                       const style_info* mask, int16_t draw_mode, int16_t whole_paragraphs) {
  // The work is done in two passes. The first pass runs with the font field removed from the mask.
  // If a font was asked for, a second pass changes the font only on characters that font can show.
  memory_ref runs = lmSetupOffsetRun(doc, range, whole_paragraphs, 1);
  if (runs) {
    std::vector<select_pair> pairs = Pairs(runs);
    ChangeState state{};
    state.pass.doc = doc;
    // The walk's style pointer refers to the values carried in this state.
    state.pass.style = &state.values;
    state.values = *values;
    state.mask = *mask;
    // A nonzero font field in the mask is the signal for the font pass.
    bool fontWord = state.mask.font_index != 0;
    state.mask.font_index = 0;
    for (const select_pair& pair : pairs) {
      if (pair.begin < pair.end) {
        lmChangeStyleRun(doc->style_runs, &state.pass, SetCallback, pair.begin, pair.end);
        // The nested texts take the whole change, their own font pass included.
        ApplyStylesToSubrefs(doc, pair, *values, *mask);
      }
    }
    if (fontWord) {
      style_info fontMask;
      lmInitStyleMask(&fontMask, 0);
      fontMask.font_index = -1;
      state.mask = fontMask;
      memory_ref ranges = 0;
      // Probing the machine layer with the default style and the target font yields its range
      // table. Without a font maker, ranges stays 0 and whole pairs get the font.
      if (auto make = InstalledMachineLayer().makeStyleFont) {
        style_info probe = doc->globals->default_style;
        font_info font{};
        int32_t index = values->font_index < 0 ? 0 : values->font_index;
        if (index < GetMemorySize(doc->font_list)) {
          GetMemoryRecord(doc->font_list, index, &font);
        }
        make(doc, &probe, &font);
        ranges = probe.machine_ranges;
      }
      for (const select_pair& pair : pairs) {
        for (const select_pair& piece : ShowablePieces(doc, pair, ranges)) {
          if (piece.begin < piece.end) {
            lmChangeStyleRun(doc->style_runs, &state.pass, SetCallback, piece.begin, piece.end);
          }
        }
      }
    }
    // runs is handed to lmFinishStyleUpdate here and is not disposed of in this function.
    lmFinishStyleUpdate(doc, &state.pass, runs, 1, draw_mode);
    return;
  }
  int32_t insertion = Insertion(doc);
  // Without runs, only a range at the insertion point, or no range, changes anything, and then it
  // changes the insertion style.
  if (range && range->begin != insertion) {
    return;
  }
  style_info style = StyleAt(doc, doc->insert_style == kNoRecord ? 0 : doc->insert_style);
  lmSetFldsFromMask(&style, values, mask, kStyleBytes);
  auto setup = StyleProc<LM_STYLE_SETUP_INSERT>(style.procs);
  if (setup) {
    setup(doc, &style, insertion);
  } else {
    lmSetupInsertProc(doc, &style, insertion);
  }
  uint16_t index = static_cast<uint16_t>(lmAddStyleInfo(doc, nullptr, 9, &style));
  SetInsertionStyle(doc, index);
  // In an empty document, the lone run also takes the new style, and the first block is rebuilt
  // and repaginated so the empty line reflects it. This is skipped for embedded styles or a
  // nonzero aux_short_1.
  if (doc->text_size == 0 && !style.embed_ref && style.aux_short_1 == 0) {
    run_walk_rec pass{};
    pass.doc = doc;
    pass.callback_short = static_cast<int16_t>(index);
    lmChangeStyleRun(doc->style_runs, &pass, InsertionCallback, 0, 0);
    {
      MemoryLock blocks(doc->text_blocks);
      blocks.As<text_block>()->flags |= LM_BLOCK_REBUILD;
      InvalActiveSubset(doc);
      lmPaginateBlock(doc, blocks.As<text_block>(), nullptr, 1);
    }
    if (draw_mode) {
      lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, draw_mode, 1);
    }
  }
}

void lmSetStyleInfo(lm_ref ref, const select_pair* range, const style_info* style, const style_info* mask,
                    int16_t draw_mode) {
  DocumentLock doc(ref);
  // Clearing the font field means the font pass never runs and the font index is never copied.
  // Whole paragraphs are never used.
  style_info withoutFont = *mask;
  withoutFont.font_index = 0;
  lmChangeStyleInfo(doc.get(), range, style, &withoutFont, draw_mode, 0);
}

void lmSetStyleClassInfo(lm_ref ref, const select_pair* range, uint32_t and_bits, uint32_t or_bits,
                         int16_t draw_mode) {
  DocumentLock doc(ref);
  memory_ref runs = lmSetupOffsetRun(doc.get(), range, 0, 1);
  // With no runs, only the insertion style's class bits change.
  if (!runs) {
    style_info style = StyleAt(doc.get(), doc->insert_style == kNoRecord ? 0 : doc->insert_style);
    style.class_bits = (style.class_bits & and_bits) | or_bits;
    SetInsertionStyle(doc.get(), static_cast<uint16_t>(lmAddStyleInfo(doc.get(), nullptr, 9, &style)));
    return;
  }
  run_walk_rec pass{};
  pass.doc = doc.get();
  pass.style = &doc->globals->default_style;
  pass.and_bits = static_cast<int32_t>(and_bits);
  pass.or_bits = static_cast<int32_t>(or_bits);
  // Unlike lmChangeStyleInfo, empty pairs are walked too.
  for (const select_pair& pair : Pairs(runs)) {
    lmChangeStyleRun(doc->style_runs, &pass, ClassCallback, pair.begin, pair.end);
  }
  lmFinishStyleUpdate(doc.get(), &pass, runs, 1, draw_mode);
}

uint32_t lmGetStyleClassInfo(lm_ref ref, int32_t offset, select_pair* range) {
  DocumentLock doc(ref);
  int32_t at = lmFixOffset(doc.get(), offset);
  int32_t index = 0;
  style_run* run = lmFindStyleRun(doc.get(), at, &index);
  style_run here = run[0];
  // The next run's offset marks where this run ends. Both ends of the returned range are clipped
  // to the text size.
  style_run next = run[1];
  UnuseMemory(doc->style_runs);
  if (range) {
    *range = select_pair{std::min(here.offset, doc->text_size), std::min(next.offset, doc->text_size)};
  }
  return StyleAt(doc.get(), here.index).class_bits;
}

int16_t lmSetupInsertProc(lorim_rec* doc, style_info* style, int32_t) {
  // Element 26 is always cleared. The hidden element is cleared only when hidden text is being
  // hidden. Returning 1 lets lmSetupInsertStyle continue.
  style->styles[26] = 0;
  if (doc->attributes & LM_ATTR_HIDE_HIDDEN) {
    style->styles[LM_STYLE_HIDDEN] = 0;
  }
  return 1;
}

// Default procedures that do nothing.
void lmAlterStyleProc(lorim_rec*, style_info*, style_info*, style_info*) {}

void lmActivateStyleProc(lorim_rec*, style_info*, select_pair*, uint16_t*, int32_t, int32_t, int32_t) {}

void lmCopyTextProc(int32_t, lorim_rec*, int16_t, style_info*, int32_t, int32_t, uint16_t*, int32_t) {}

void lmDeleteTextProc(lorim_rec*, int16_t, style_info*, int32_t, int32_t, uint16_t*, int32_t) {}

int16_t lmFindStyleInfo(lm_ref ref, int32_t* begin, int32_t* end, const style_info* compare,
                        const style_info* mask, const style_info* and_mask) {
  DocumentLock doc(ref);
  // A begin outside the text finds nothing.
  if (*begin >= doc->text_size || *begin < 0) {
    return 0;
  }
  int32_t index = 0;
  lmFindStyleRun(doc.get(), *begin, &index);
  UnuseMemory(doc->style_runs);
  // The last run record is only read as an end boundary and is never tested as a match.
  int32_t count = GetMemorySize(doc->style_runs) - 1;
  auto matches = [&](int32_t i) {
    style_run run;
    GetMemoryRecord(doc->style_runs, i, &run);
    style_info style = StyleAt(doc.get(), run.index);
    return lmStyleMatchesCriteria(&style, compare, mask, and_mask, kStyleBytes) != 0;
  };
  // The search finds the first matching run from begin, then extends over every following matching
  // run. For example, runs at 0(A), 5(B), 9(B) and 14(end), searched for B from 2, give [5,14).
  for (int32_t i = index; i < count; ++i) {
    if (!matches(i)) {
      continue;
    }
    style_run run;
    GetMemoryRecord(doc->style_runs, i, &run);
    *begin = std::max(run.offset, *begin);
    int32_t j = i + 1;
    while (j < count && matches(j)) {
      ++j;
    }
    if (end) {
      style_run after;
      GetMemoryRecord(doc->style_runs, j, &after);
      *end = std::min(after.offset, doc->text_size);
    }
    return 1;
  }
  return 0;
}

void lmSetStyleProcs(lm_ref ref, const style_procs* procs, const style_info* compare, const style_info* mask,
                     const style_info* and_mask, int32_t value_1, int32_t value_2, int16_t redraw,
                     int16_t draw_mode) {
  DocumentLock doc(ref);
  bool any = false;
  {
    MemoryLock lock(doc->style_list);
    // Every matching record in the list gets the procedures and both values. Use counts and run
    // assignments are untouched.
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      style_info& style = lock.As<style_info>()[i];
      if (!lmStyleMatchesCriteria(&style, compare, mask, and_mask, kStyleBytes)) {
        continue;
      }
      style.procs = *procs;
      style.procs_value_1 = value_1;
      style.procs_value_2 = value_2;
      any = true;
    }
  }
  if (any && redraw) {
    InvalidateWholeText(doc.get());
  }
  if (any && draw_mode) {
    // Draw mode 1 is passed to Redraw as 5; other modes pass through unchanged.
    Redraw(doc.get(), draw_mode == 1 ? 5 : draw_mode);
  }
}

void lmSetNCopyColor(lorim_rec* doc, style_walk* walk) {
  const lm_color& substitute = doc->globals->substitute_bk;
  // The substitute background applies only with element 27 set and the attribute bit on. A
  // substitute with red, green and blue all zero is treated as no substitute.
  if (walk->cur_style->styles[27] && (doc->attributes2 & 0x40000000) &&
      (substitute.red || substitute.green || substitute.blue)) {
    walk->work_style.bg_color = substitute;
  }
}

int16_t lmBasicallyEqualStyles(const style_info* a, const style_info* b) {
  // Only the style elements, both colours, the point size and aux_long_5/6 are compared. Font,
  // class bits, procedures and sheet id are ignored.
  return std::equal(a->styles, a->styles + LM_STYLE_ELEMENTS, b->styles) &&
         a->fg_color.red == b->fg_color.red && a->fg_color.green == b->fg_color.green &&
         a->fg_color.blue == b->fg_color.blue && a->fg_color.spare == b->fg_color.spare &&
         a->bg_color.red == b->bg_color.red && a->bg_color.green == b->bg_color.green &&
         a->bg_color.blue == b->bg_color.blue && a->bg_color.spare == b->bg_color.spare &&
         a->point_size == b->point_size && a->aux_long_5 == b->aux_long_5 && a->aux_long_6 == b->aux_long_6;
}

uint16_t lmGetInsertionStyle(lorim_rec* doc) {
  int32_t at = Insertion(doc);
  // Typing takes the style of the character before the insertion point, unless the point starts a
  // paragraph.
  if (at > 0 && !ParBoundary(doc, nullptr)) {
    --at;
  }
  uint16_t index = RunIndexAt(doc, at);
  // A style marked no_continue passes on the style after instead. For example, with the caret at
  // 10, the style at 9 is used, or the style at 10 if that style is no_continue.
  if (StyleAt(doc, index).no_continue && at + 1 <= doc->text_size) {
    index = RunIndexAt(doc, at + 1);
  }
  return index;
}

void lmSetupInsertStyle(lorim_rec* doc) {
  uint16_t current = doc->insert_style == kNoRecord ? 0 : doc->insert_style;
  style_info copy = StyleAt(doc, current);
  int32_t insertion = Insertion(doc);
  auto setup = StyleProc<LM_STYLE_SETUP_INSERT>(copy.procs);
  // A setup procedure returning 0 stops the rest of the setup, leaving the insertion style
  // unchanged.
  int16_t goOn = setup ? setup(doc, &copy, insertion) : lmSetupInsertProc(doc, &copy, insertion);
  if (!goOn) {
    return;
  }
  font_info font{};
  int32_t fontCount = GetMemorySize(doc->font_list);
  int32_t fontIndex = copy.font_index < 0 || copy.font_index >= fontCount ? 0 : copy.font_index;
  GetMemoryRecord(doc->font_list, fontIndex, &font);
  // The product's equation faces are never typed in: text typed after them
  // takes the font of the text before.
  static const char16_t kOrvanta[] = u"orvanta";
  // The name is length-prefixed. Any name of seven or more units whose first seven equal the
  // constant, ignoring ASCII case, matches, so longer names with that prefix match too.
  bool orvanta = font.name[0] >= 7 && !(font.font_flags & LM_FONT_NAME_CSTR);
  for (int i = 0; orvanta && i < 7; ++i) {
    uint16_t c = font.name[1 + i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<uint16_t>(c + 32);
    }
    orvanta = c == kOrvanta[i];
  }
  if (orvanta) {
    int16_t replacement = 0;
    // The scan walks back one offset at a time to the nearest text with another font index. With
    // none found, font 0 is used.
    for (int32_t at = insertion; at >= 0; --at) {
      int16_t other = StyleAt(doc, RunIndexAt(doc, at)).font_index;
      if (other != copy.font_index) {
        replacement = other < 0 ? 0 : other;
        break;
      }
    }
    copy.font_index = replacement;
    GetMemoryRecord(doc->font_list, replacement < fontCount ? replacement : 0, &font);
  }
  bool initialized = false;
  if (auto init = StyleProc<LM_STYLE_INIT>(copy.procs)) {
    init(doc, &copy, &font);
    initialized = true;
  }
  // A style already set up by its init procedure is registered through AddInitializedStyleInfo
  // instead.
  uint16_t index = static_cast<uint16_t>(initialized ? AddInitializedStyleInfo(doc, nullptr, 7, &copy)
                                                     : lmAddStyleInfo(doc, nullptr, 7, &copy));
  SetInsertionStyle(doc, index);
  // In an empty document, the lone run takes the insertion style too.
  if (doc->text_size == 0) {
    run_walk_rec pass{};
    pass.doc = doc;
    pass.callback_short = static_cast<int16_t>(index);
    lmChangeStyleRun(doc->style_runs, &pass, InsertionCallback, 0, 0);
  }
}

void lmSetNextInsertIndex(lorim_rec* doc) {
  // With a selection active, the insertion style is left alone.
  if (doc->num_selects > 0) {
    return;
  }
  // The order matters: lmSetupInsertStyle reads the insertion style that this line has just set.
  SetInsertionStyle(doc, lmGetInsertionStyle(doc));
  lmSetupInsertStyle(doc);
}

void lmSetInsertionStyles(lm_ref ref, const style_info* style, font_info* font) {
  DocumentLock doc(ref);
  // The given style, or the current insertion style, is registered without running its setup or
  // init procedures.
  style_info copy =
      style ? *style : StyleAt(doc.get(), doc->insert_style == kNoRecord ? 0 : doc->insert_style);
  if (font) {
    // The font is added to the list, and a negative result falls back to font 0.
    int16_t index = lmAddNewFont(doc.get(), font);
    copy.font_index = index < 0 ? 0 : index;
  }
  SetInsertionStyle(doc.get(), static_cast<uint16_t>(lmAddStyleInfo(doc.get(), nullptr, 7, &copy)));
}

}  // extern "C"
