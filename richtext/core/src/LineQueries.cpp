// Line and paragraph queries: numbering over the laid-out text (from the
// blocks' running counts), the text and rectangle of a numbered line or
// paragraph, the bounds of the word, control word, line or paragraph around
// an offset, and the standard paragraph-boundary hook.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// The line-counting attribute gates all numbering: with it off, the totals, the number-to-range
// lookups and both offset-to-number queries return 0 or an empty range at 0.
bool Counting(const lorim_rec* doc) { return (doc->attributes & kAttrLineCounting) != 0; }

// A block with either flag set has stale line records and counts, so callers paginate it before
// reading first_line, line_count, first_par or par_count.
bool NeedsLayout(const text_block& block) {
  return (block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE)) != 0;
}

/// The running number of the last block plus its count.
int32_t DocumentTotal(lorim_rec* doc, bool lines) {
  if (!Counting(doc)) {
    return 0;
  }
  // Only the last block is laid out here; the total is its running start plus its own count. For
  // example, first_line 40 with 12 lines gives 52.
  int32_t last = GetMemorySize(doc->text_blocks) - 1;
  if (NeedsLayout(BlockAt(doc, last))) {
    PaginateIfNeeded(doc, last, 0);
  }
  text_block block = BlockAt(doc, last);
  return lines ? block.first_line + block.line_count : block.first_par + block.par_count;
}

/// The text range of the number-th line (or paragraph) of the document:
/// the begin, and the offset of its last character (the block's end for
/// the block's last one).
select_pair NumberToRange(lorim_rec* doc, int32_t number, bool lines) {
  // Numbers are 1-based, so anything below 1 yields the empty range {0, 0}.
  if (!Counting(doc) || number < 1) {
    return {0, 0};
  }
  const uint16_t startFlag = lines ? kPieceFirstOfLine : kLineStartsParagraph;
  const int32_t count = GetMemorySize(doc->text_blocks);
  text_block block{};
  for (int32_t i = 0; i < count; ++i) {
    if (NeedsLayout(BlockAt(doc, i))) {
      PaginateIfNeeded(doc, i, 1);
    }
    block = BlockAt(doc, i);
    int32_t first = lines ? block.first_line : block.first_par;
    int32_t inBlock = lines ? block.line_count : block.par_count;
    if (first + inBlock >= number) {
      break;
    }
  }
  std::vector<line_segment> records = LinesOf(block);
  // A block without line records gives an empty range at its start.
  if (records.empty()) {
    return {block.begin, block.begin};
  }
  // The number of line (or paragraph) starts to skip inside the block. Number 13 with first_line
  // 10 gives 2 steps, landing on the block's third line.
  int32_t steps = number - (lines ? block.first_line : block.first_par) - 1;
  // Finds the next record that carries the start flag, or the end record. The result is capped at
  // the last index, so it can equal from when nothing follows.
  auto nextStart = [&](size_t from) {
    size_t j = from + 1;
    while (j < records.size() && records[j].flags != kEndRecord && !(records[j].flags & startFlag)) {
      ++j;
    }
    return std::min(j, records.size() - 1);
  };
  size_t current = 0;
  // Stopping at the end record keeps a number beyond the block's lines on that record rather than
  // walking past the list.
  for (; steps > 0 && records[current].flags != kEndRecord; --steps) {
    current = nextStart(current);
  }
  int32_t begin = records[current].offset;
  size_t next = nextStart(current);
  // When no later start exists, the range runs to the block's length. Otherwise it ends one unit
  // before the next start, never before begin. A next start at 30 gives an end of 29.
  int32_t end = records[next].flags == kEndRecord || next == current
                    ? block.end - block.begin
                    : std::max(begin, static_cast<int32_t>(records[next].offset) - 1);
  return {block.begin + begin, block.begin + end};
}

/// The shared worker of lmFindWord and lmFindCtlWord.
void FindWordBounds(lorim_rec* doc, int32_t offset, uint32_t mask, int32_t* begin, int32_t* end,
                    int16_t leftBias) {
  int32_t b = 0;
  int32_t e = 0;
  if (doc->text_size > 0) {
    // Blanks are not a break while scanning; kClassBlank only asks for trailing blanks to be taken
    // in after the word end.
    const uint32_t breaks = mask & ~kClassBlank;
    const bool wordMode = (mask & kClassWordBreak) != 0;
    const int32_t size = doc->text_size;
    offset = std::clamp(offset, 0, size);
    TextReader reader(doc);
    auto multiUnit = [&](int32_t at) { return reader.StyleAt(at).aux_short_1 != 0; };
    if (wordMode && offset < size && multiUnit(offset)) {
      // In a style of several code units per character the word is the
      // one character.
      int32_t units = reader.StyleAt(offset).aux_short_1 + 1;
      int32_t runStart = reader.RunStart(offset);
      b = runStart + (offset - runStart) / units * units;
      e = std::min(b + units, size);
    } else {
      select_pair block = reader.BlockRange(offset);
      b = offset;
      // The scan backward stops at the block start, at a multi-unit character in word mode, or
      // just after a break that is not a later code unit.
      while (b > block.begin) {
        if (wordMode && multiUnit(b - 1)) {
          break;
        }
        uint32_t c = reader.Classes(b - 1, mask | kClassLaterUnit);
        if (!(c & kClassLaterUnit) && (c & breaks)) {
          break;
        }
        --b;
      }
      e = offset;
      // The scan forward takes a break into the range when it is a letter in word mode, or any
      // break when paragraph ends or controls are the breaks.
      while (e < block.end) {
        if (wordMode && multiUnit(e)) {
          break;
        }
        uint32_t c = reader.Classes(e, mask | kClassLaterUnit | kClassLetter);
        if (!(c & kClassLaterUnit) && (c & breaks)) {
          if ((wordMode && (c & kClassLetter)) || (mask & (kClassParEnd | kClassControl))) {
            ++e;
          }
          break;
        }
        ++e;
      }
      // Blanks that are not controls, and the later units of characters, are added after the end.
      if (mask & kClassBlank) {
        while (e < block.end) {
          uint32_t c = reader.Classes(e, kClassLaterUnit | kClassControl | kClassBlank);
          if (!(c & kClassLaterUnit) && (!(c & kClassBlank) || (c & kClassControl))) {
            break;
          }
          ++e;
        }
      }
      // An empty range grows by one character: backward with leftBias, stepping to the character's
      // first code unit, otherwise forward when not at the text end.
      if (b == e) {
        if (leftBias && b > 0) {
          --b;
          while (b > 0 && (reader.Classes(b, kClassLaterUnit) & kClassLaterUnit)) {
            --b;
          }
        } else if (e < size) {
          ++e;
        }
      }
    }
    // Moves both ends forward off later code units, so neither boundary falls inside a character.
    while (b < size && (reader.Classes(b, kClassLaterUnit) & kClassLaterUnit)) {
      ++b;
    }
    while (e < size && (reader.Classes(e, kClassLaterUnit) & kClassLaterUnit)) {
      ++e;
    }
  }
  if (begin) {
    *begin = b;
  }
  if (end) {
    *end = e;
  }
}

/// The rectangle of a range through lmTextRect with the caller's options;
/// the core's stand-in, used before the Windows layer is installed, knows
/// neither window nor scale.
int16_t RangeBounds(lorim_rec* doc, const select_pair& range, int16_t inWindow, int16_t scaled,
                    rectangle* r) {
  // The installed textRect gets the document's self reference and the caller's options. The
  // fallback TextRect ignores inWindow and scaled.
  if (auto textRect = InstalledSelectionServices().textRect) {
    return textRect(doc->self, &range, inWindow, scaled, r);
  }
  return TextRect(doc, &range, r);
}

/// A paragraph end that counts: not of a style class that owns it and not
/// hidden.
bool IsCountingParEnd(lorim_rec* doc, TextReader& reader, int32_t offset) {
  // Only ctl_chars[0] can end a paragraph here, and only when its style has neither class bit
  // 0x100 nor the hidden style.
  if (reader.Char(offset) != doc->globals->ctl_chars[0]) {
    return false;
  }
  const style_info& style = reader.StyleAt(offset);
  return !(style.class_bits & 0x100) && !style.styles[LM_STYLE_HIDDEN];
}

}  // namespace
}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmNumLines(lm_ref ref) {
  DocumentLock doc(ref);
  return DocumentTotal(doc.get(), /*lines=*/true);
}

int32_t lmNumPars(lm_ref ref) {
  DocumentLock doc(ref);
  return DocumentTotal(doc.get(), /*lines=*/false);
}

int32_t lmOffsetToLineNum(lm_ref ref, int32_t offset, int16_t bias) {
  DocumentLock doc(ref);
  if (!Counting(doc.get())) {
    return 0;
  }
  offset = lmFixOffset(doc.get(), offset);
  text_block block = HoldingBlock(doc.get(), offset, nullptr);
  std::vector<line_segment> lines = LinesOf(block);
  int32_t n = block.first_line;
  for (size_t j = 0; j + 1 < lines.size() && lines[j].flags != kEndRecord; ++j) {
    const line_segment& next = lines[j + 1];
    const bool closing = next.flags == kEndRecord;
    if (!closing && !(next.flags & kPieceFirstOfLine)) {
      continue;
    }
    int32_t candidate = n + 1;
    int32_t nextStart = block.begin + next.offset;
    if (nextStart >= offset) {
      // An offset at a line's start belongs to that line, unless the bias
      // puts it at the end of the line before.
      return nextStart == offset && !closing && !bias ? n + 2 : candidate;
    }
    n = candidate;
  }
  // When no line end is passed, the block's running line number is returned, but never less than
  // 1.
  return std::max(n, 1);
}

void lmLineNumToOffset(lm_ref ref, int32_t number, int32_t* begin, int32_t* end) {
  DocumentLock doc(ref);
  select_pair range = NumberToRange(doc.get(), number, /*lines=*/true);
  if (begin) {
    *begin = range.begin;
  }
  if (end) {
    *end = range.end;
  }
}

int32_t lmOffsetToParNum(lm_ref ref, int32_t offset) {
  DocumentLock doc(ref);
  if (!Counting(doc.get())) {
    return 0;
  }
  text_block block = HoldingBlock(doc.get(), std::clamp(offset, 0, doc->text_size), nullptr);
  std::vector<line_segment> lines = LinesOf(block);
  // The block's first paragraph is first_par + 1. Record 0 is skipped, so only later paragraph
  // starts at or before the offset add to the count.
  int32_t count = block.first_par + 1;
  for (size_t j = 1; j < lines.size() && lines[j].flags != kEndRecord; ++j) {
    if (!(lines[j].flags & kLineStartsParagraph)) {
      continue;
    }
    if (block.begin + lines[j].offset > offset) {
      break;
    }
    ++count;
  }
  return count;
}

void lmParNumToOffset(lm_ref ref, int32_t number, int32_t* begin, int32_t* end) {
  DocumentLock doc(ref);
  select_pair range = NumberToRange(doc.get(), number, /*lines=*/false);
  if (begin) {
    *begin = range.begin;
  }
  if (end) {
    *end = range.end;
  }
}

int16_t lmLineNumToBounds(lm_ref ref, int32_t number, int16_t in_window, int16_t scaled, rectangle* r) {
  DocumentLock doc(ref);
  select_pair range = NumberToRange(doc.get(), number, /*lines=*/true);
  return RangeBounds(doc.get(), range, in_window, scaled, r);
}

int16_t lmParNumToBounds(lm_ref ref, int32_t number, int16_t in_window, int16_t scaled, rectangle* r) {
  DocumentLock doc(ref);
  select_pair range = NumberToRange(doc.get(), number, /*lines=*/false);
  // The last character of the range, the paragraph end, is dropped before measuring, unless the
  // range is empty.
  if (range.end > range.begin) {
    --range.end;
  }
  return RangeBounds(doc.get(), range, in_window, scaled, r);
}

void lmFindWord(lm_ref ref, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias,
                int16_t trailing_blanks) {
  DocumentLock doc(ref);
  // trailing_blanks adds kClassBlank, which extends the end over the blanks after the word.
  uint32_t mask = trailing_blanks ? kClassWordBreak | kClassBlank : kClassWordBreak;
  FindWordBounds(doc.get(), lmFixOffset(doc.get(), offset), mask, begin, end, left_bias);
}

void lmFindCtlWord(lm_ref ref, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias) {
  DocumentLock doc(ref);
  // Only control characters break, so the range is the run between controls.
  FindWordBounds(doc.get(), lmFixOffset(doc.get(), offset), kClassControl, begin, end, left_bias);
}

void lmFindPar(lm_ref ref, int32_t offset, int32_t* begin, int32_t* end) {
  DocumentLock doc(ref);
  select_pair range{offset, offset};
  // An installed paragraph-boundary hook replaces the standard rule entirely.
  if (auto hook = Hook<LM_HOOK_PAR_BOUNDARY>(doc->hooks)) {
    hook(doc.get(), &range);
  } else {
    lmParBoundaryProc(doc.get(), &range);
  }
  if (begin) {
    *begin = range.begin;
  }
  if (end) {
    *end = range.end;
  }
}

void lmFindLine(lm_ref ref, int32_t offset, int32_t* begin, int32_t* end) {
  DocumentLock doc(ref);
  CallSetGrafDevice(doc.get(), 0);
  offset = lmFixOffset(doc.get(), offset);
  uint16_t index = 0;
  // The block is copied before UnuseMemory releases text_blocks, so the copy stays valid while its
  // lines are read.
  text_block* found = lmFindTextBlock(doc.get(), offset, &index, 1, 1);
  text_block block = *found;
  UnuseMemory(doc->text_blocks);
  std::vector<line_segment> lines = LinesOf(block);
  int16_t piece = 0;
  // piece becomes the last record starting at or before the offset; lmLineBoundary then widens it
  // to its whole line.
  for (size_t j = 0; j < lines.size() && lines[j].flags != kEndRecord; ++j) {
    if (block.begin + lines[j].offset > offset) {
      break;
    }
    piece = static_cast<int16_t>(j);
  }
  uint16_t start = 0;
  uint16_t stop = 0;
  // With no line records, start and stop stay 0, giving an empty range at the block start.
  if (!lines.empty()) {
    lmLineBoundary(doc.get(), &block, &piece, &start, &stop);
  }
  if (begin) {
    *begin = block.begin + start;
  }
  if (end) {
    *end = block.begin + stop;
  }
  CallSetGrafDevice(doc.get(), 1);
}

int16_t lmParBoundaryProc(lorim_rec* doc, select_pair* range) {
  TextReader reader(doc);
  // With no range, reports whether the insertion point starts a paragraph: at offset 0, or right
  // after a counting paragraph end.
  if (!range) {
    int32_t insertion = InsertionOffset(doc);
    return insertion <= 0 || IsCountingParEnd(doc, reader, insertion - 1);
  }
  const int32_t given = std::clamp(range->begin, 0, doc->text_size);
  int32_t b = given;
  // Widens to the paragraph and includes its ending character. For "ab¶cd" with ¶ at 2, a given
  // offset of 1 gives 0 to 3 and a given offset of 4 gives 3 to 5. The result is 1 only when the
  // given offset already starts a paragraph.
  while (b > 0 && !IsCountingParEnd(doc, reader, b - 1)) {
    --b;
  }
  int32_t e = given;
  while (e < doc->text_size && !IsCountingParEnd(doc, reader, e)) {
    ++e;
  }
  if (e < doc->text_size) {
    ++e;
  }
  range->begin = b;
  range->end = e;
  return b == given;
}

}  // extern "C"
