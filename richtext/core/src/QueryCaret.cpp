// The caret verbs: start and end of the text, start and end of the line,
// next and previous word, each moving the caret or extending the selection.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {
namespace {

constexpr uint16_t kExtend = 0x8000;
constexpr uint16_t kEndsWithBreak =
    kLineEndsParagraph | kLineEndsAtLineEnd | kLineEndsAtPageBreak | kLineEndsAtContainerBreak;

enum CaretMove : uint16_t {
  kStartOfText = 0,
  kEndOfText = 1,
  kStartOfLine = 2,
  kEndOfLine = 3,
  kNextWord = 4,
  kPreviousWord = 5,
};

/// The point at the start (or end) of the line that holds it.
void ToLineEdge(lorim_rec* doc, select_point& point, bool toEnd) {
  if (point.flags & 0x1) {
    CalcSelect(doc, &point);
  }
  text_block block = HoldingBlock(doc, point.offset, nullptr);
  // A point at the end of a piece lies in the block before the next start.
  if ((point.flags & 0x2) && point.offset == block.begin && block.begin > 0) {
    block = HoldingBlock(doc, point.offset - 1, nullptr);
  }
  std::vector<line_segment> lines = LinesOf(block);
  if (lines.size() < 2) {
    return;
  }
  size_t piece = std::min<size_t>(point.line, lines.size() - 2);
  if (!toEnd) {
    while (piece > 0 && !(lines[piece].flags & kPieceFirstOfLine)) {
      --piece;
    }
    point.position = 0;
    point.offset = block.begin + lines[piece].offset;
    point.flags &= static_cast<uint16_t>(~0x2);
    point.line = static_cast<uint16_t>(piece);
    return;
  }
  while (piece + 2 < lines.size() && !IsLineEnd(lines.data(), piece, lines.size())) {
    ++piece;
  }
  const line_segment& last = lines[piece];
  point.position = last.bounds.right - last.bounds.left;
  point.offset = block.begin + lines[piece + 1].offset;
  point.line = static_cast<uint16_t>(piece);
  if ((last.flags & kEndsWithBreak) && point.offset != 0) {
    // The caret goes before the character that ends the line.
    --point.offset;
    point.flags &= static_cast<uint16_t>(~0x2);
  } else {
    point.flags |= 0x2;
  }
}

int32_t StepOverLastUnit(TextReader& reader, int32_t at, int32_t step, int32_t size) {
  if (at > 0 && at < size && (reader.Classes(at, kClassLastUnit) & kClassLastUnit)) {
    at += step;
  }
  return std::clamp(at, 0, size);
}

int32_t NextWordTarget(lorim_rec* doc, int32_t from) {
  const int32_t size = doc->text_size;
  int32_t at = std::min(from + 1, size);
  {
    TextReader reader(doc);
    at = StepOverLastUnit(reader, at, 1, size);
  }
  int32_t controlBegin = 0;
  lmFindCtlWord(doc->self, at, &controlBegin, nullptr, 0);
  if (controlBegin == at) {
    return at;
  }
  // The end of the word there with its trailing blanks is where the next
  // word starts.
  int32_t wordEnd = 0;
  lmFindWord(doc->self, at, nullptr, &wordEnd, 0, 1);
  int32_t begin = 0;
  int32_t end = 0;
  lmFindWord(doc->self, wordEnd, &begin, &end, 0, 0);
  return begin == from ? end : begin;
}

int32_t PreviousWordTarget(lorim_rec* doc, int32_t from) {
  int32_t at = std::max(from - 1, 0);
  {
    TextReader reader(doc);
    at = StepOverLastUnit(reader, at, -1, doc->text_size);
  }
  int32_t controlBegin = 0;
  lmFindCtlWord(doc->self, from, &controlBegin, nullptr, 0);
  if (controlBegin == at) {
    return at;
  }
  int32_t begin = 0;
  lmFindWord(doc->self, at, &begin, nullptr, 1, 0);
  return begin;
}

void MoveToLineEdge(lorim_rec* doc, bool toEnd, bool extend, int16_t draw) {
  std::vector<select_point> points = SelectionPoints(doc);
  const int32_t insertion = points[0].offset;
  select_point copy = toEnd && extend ? points[1] : points[0];
  const int32_t size = doc->text_size;
  // Extending from a line's edge goes on to the edge of the next line.
  for (int guard = 0; guard <= size; ++guard) {
    ToLineEdge(doc, copy, toEnd);
    if (!extend) {
      break;
    }
    if (!toEnd) {
      if (copy.offset < insertion || copy.offset == 0) {
        break;
      }
      copy.offset -= 1;
    } else {
      if (copy.offset > insertion || copy.offset == size) {
        break;
      }
      copy.offset += 1;
    }
    copy.flags = static_cast<uint16_t>((copy.flags | 0x1) & ~0x2);
  }
  if (toEnd) {
    uint16_t keep = copy.flags & 0x2;
    copy.flags |= 0x1;
    CalcSelect(doc, &copy);
    copy.flags = static_cast<uint16_t>((copy.flags & ~0x2) | keep);
  }
  if (extend) {
    // The amount counts from the end that moves: the second point going to
    // a line's end, the first going to its start.
    int32_t moving = toEnd && doc->num_selects ? points[1].offset : insertion;
    ExtendSelection(doc, copy.offset - moving, 0, draw);
    return;
  }
  points.resize(2);
  points[0] = copy;
  points[1] = copy;
  PutSelectionPoints(doc, points);
  doc->num_selects = 0;
  doc->anchor = copy.offset;
  if (draw) {
    SetCursorState(doc, 3);
  }
}

}  // namespace
}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmSetCaretPosition(lm_ref ref, int16_t verb, int16_t draw) {
  DocumentLock lock(ref);
  lorim_rec* doc = lock.get();
  CallSetGrafDevice(doc, 0);
  if ((doc->attributes & 0x8040000) && !doc->num_selects) {
    SetCursorState(doc, 4);
  }
  const bool extend = (static_cast<uint16_t>(verb) & kExtend) != 0;
  const int32_t size = doc->text_size;
  const int32_t insertion = InsertionOffset(doc);
  switch (static_cast<uint16_t>(verb) & 0x0FFF) {
    case kStartOfText:
      if (extend) {
        ExtendSelection(doc, -insertion, 0, draw);
      } else {
        SetSelection(doc, 0, 0, 0, draw);
        if (draw) {
          SetCursorState(doc, 3);
        }
      }
      break;
    case kEndOfText:
      if (extend && insertion < size) {
        int32_t moving = doc->num_selects ? SelectionPoints(doc)[1].offset : insertion;
        ExtendSelection(doc, size - moving, 0, draw);
      } else {
        SetSelection(doc, size, size, 0, draw);
        if (draw) {
          SetCursorState(doc, 3);
        }
      }
      break;
    case kStartOfLine:
    case kEndOfLine:
      MoveToLineEdge(doc, (verb & 0x0FFF) == kEndOfLine, extend, draw);
      break;
    case kNextWord:
    case kPreviousWord: {
      int32_t from = insertion;
      if ((verb & 0x0FFF) == kNextWord && extend && doc->num_selects) {
        from = SelectionPoints(doc)[1].offset;
      }
      int32_t target =
          (verb & 0x0FFF) == kNextWord ? NextWordTarget(doc, from) : PreviousWordTarget(doc, from);
      if (extend) {
        ExtendSelection(doc, target - from, 0, draw);
      } else {
        SetSelection(doc, target, target, 0, draw);
      }
      break;
    }
    default:
      break;
  }
  lmSetNextInsertIndex(doc);
  CallSetGrafDevice(doc, 1);
}

}  // extern "C"
