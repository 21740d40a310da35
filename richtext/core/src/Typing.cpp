// Typed keys: buffering while more keys wait, the editing keys (backspace,
// forward delete, the arrows, the tab that moves between table cells),
// smart quotes, runs of ordinary characters, and caret moves by character
// and by line.
//
// A soft hyphen and the down arrow share a control code (31), so a typed
// 31 is always the down arrow. A typed Unicode soft hyphen (U+00AD) is
// taken in as the soft-hyphen code, so users can type one while stored
// documents keep their code.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "EditInt.h"
#include "LinePieces.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// Indexes of the globals' control codes.
enum : int {
  kParEndCode = 0,
  kLineEndCode = 1,
  kTabCode = 2,
  kSoftHyphenCode = 3,
  kBackspaceCode = 4,
  kContainerBreakCode = 6,
  kLeftCode = 7,
  kRightCode = 8,
  kUpCode = 9,
  kDownCode = 10,
  kForwardDeleteCode = 11,
};

constexpr uint16_t kUnicodeSoftHyphen = 0x00AD;
constexpr uint32_t kTypingOff = 0x30008;
constexpr uint32_t kTypingOff2 = 0x40000;
constexpr uint32_t kCaretShown = 0x40000;
constexpr uint32_t kSmartQuotes = 0x800;
constexpr uint16_t kShift = 0x0001;
constexpr uint16_t kByWord = 0x0200;
constexpr uint16_t kFromKey = 0x4000;
constexpr uint16_t kVertical = 0x8000;
constexpr uint32_t kAttrNoFastDraw = 0x80;
constexpr uint16_t kClassNoFastDraw = 0x400;
constexpr int32_t kRepairAfter = 256;

uint16_t Code(const lorim_rec* doc, int index) { return doc->globals->ctl_chars[index]; }

bool IsEditingKey(const lorim_rec* doc, uint16_t c) {
  for (int index : {kBackspaceCode, kLeftCode, kRightCode, kUpCode, kDownCode, kForwardDeleteCode}) {
    if (c == Code(doc, index)) {
      return true;
    }
  }
  return false;
}

bool IsHidden(lorim_rec* doc, TextReader& reader, int32_t offset) {
  return (doc->attributes & LM_ATTR_HIDE_HIDDEN) && offset >= 0 && offset < doc->text_size &&
         reader.StyleAt(offset).styles[LM_STYLE_HIDDEN];
}

/// The caret position one step from `from`, passing over later units of a
/// character, hidden text and (when line ends pair with paragraph ends) the
/// place just before a line end; soft hyphens are stepped over.
int32_t NextCaretPosition(lorim_rec* doc, int32_t from, int32_t step) {
  const int32_t size = doc->text_size;
  TextReader reader(doc);
  int32_t pos = std::clamp(from + step, 0, size);
  if (step > 0 && pos > 0 && pos < size && (reader.Classes(pos - 1, kClassSoftHyphen) & kClassSoftHyphen)) {
    ++pos;
  }
  auto passOver = [&](int32_t at) {
    if (at <= 0 || at >= size) {
      return false;
    }
    if (reader.Classes(at, kClassLaterUnit) & kClassLaterUnit) {
      return true;
    }
    if (IsHidden(doc, reader, at) && IsHidden(doc, reader, at - 1)) {
      return true;
    }
    return (doc->attributes & LM_ATTR_LINE_END_JOINS) && reader.Char(at) == Code(doc, kLineEndCode);
  };
  while (passOver(pos)) {
    pos += step;
  }
  if (step < 0 && pos > 0 && pos < size && (reader.Classes(pos, kClassSoftHyphen) & kClassSoftHyphen)) {
    --pos;
  }
  return std::clamp(pos, 0, size);
}

class KeyTyper {
 public:
  KeyTyper(lm_ref ref, lorim_rec* doc, int16_t modifiers, int16_t drawMode)
      : ref_(ref), doc_(doc), modifiers_(modifiers), drawMode_(drawMode) {}

  void Type(const uint16_t* keys, int32_t count) {
    if (!doc_->num_selects && (doc_->attributes & kCaretShown) && drawMode_) {
      RemoveCaret(doc_);
    }
    const bool smart = (doc_->attributes & kSmartQuotes) != 0;
    std::vector<uint16_t> run;
    for (int32_t i = 0; i < count; ++i) {
      uint16_t c = keys[i];
      bool editing = false;
      const bool inTable = PositionInTable(doc_, InsertionOffset(doc_)) != 0;
      if (inTable && c == Code(doc_, kParEndCode)) {
        c = Code(doc_, kLineEndCode);
      } else if (inTable && c == Code(doc_, kTabCode)) {
        c = Code(doc_, kContainerBreakCode);
        editing = true;
      } else if (c == kUnicodeSoftHyphen) {
        c = Code(doc_, kSoftHyphenCode);
      } else {
        editing = IsEditingKey(doc_, c);
      }
      if (editing) {
        InsertRun(run);
        EditingKey(c);
        continue;
      }
      uint32_t quote = smart ? KeyClasses(keys + i, count - i) & kClassQuotes : 0;
      if (quote) {
        InsertRun(run);
        uint16_t chars[2] = {c, 0};
        int16_t n = 1;
        if ((KeyClasses(keys + i, count - i) & kClassFirstUnit) && i + 1 < count) {
          chars[1] = keys[++i];
          n = 2;
        }
        if (auto hook = Hook<LM_HOOK_SMART_QUOTES>(doc_->hooks)) {
          hook(doc_, InsertionOffset(doc_), quote, chars, &n);
        }
        run.assign(chars, chars + std::clamp<int16_t>(n, 0, 2));
        InsertRun(run);
        continue;
      }
      run.push_back(c);
    }
    InsertRun(run);
  }

 private:
  /// The index of the style typed text takes.
  uint16_t InsertionStyleIndex() {
    uint16_t index = doc_->insert_style;
    if (index == 0xFFFF || index >= GetMemorySize(doc_->style_list)) {
      index = lmGetInsertionStyle(doc_);
    }
    return index < GetMemorySize(doc_->style_list) ? index : 0;
  }

  /// The classes of a typed key in the insertion style.
  uint32_t KeyClasses(const uint16_t* key, int32_t left) {
    const uint16_t index = InsertionStyleIndex();
    style_info style;
    GetMemoryRecord(doc_->style_list, index, &style);
    auto info = StyleProc<LM_STYLE_CHAR_INFO>(style.procs);
    if (!info) {
      return 0;
    }
    font_info font{};
    int32_t fonts = GetMemorySize(doc_->font_list);
    GetMemoryRecord(doc_->font_list, style.font_index >= 0 && style.font_index < fonts ? style.font_index : 0,
                    &font);
    const int32_t insertion = InsertionOffset(doc_);
    style_walk walk{};
    lmPrepareStyleWalk(doc_, insertion, &walk, 0);
    // The run at the insertion point starts the key's character only when
    // it has the insertion style.
    style_run run{};
    if (walk.cur_style_run) {
      run = *walk.cur_style_run;
    }
    if (run.index != index) {
      run.offset = 0;
    }
    walk.cur_style = &style;
    walk.cur_font = &font;
    walk.cur_style_run = &run;
    walk.offset = insertion;
    uint32_t classes = static_cast<uint32_t>(
        info(doc_, &walk, key, insertion, 0, left, 0, static_cast<int32_t>(kClassQuotes | kClassAnyUnit)));
    lmPrepareStyleWalk(doc_, 0, nullptr, 0);
    return classes;
  }

  /// Inserts a run of ordinary characters at the insertion point and draws
  /// it: in place when only the new characters changed, else their lines,
  /// and everything when a selected range went first or blocks were split.
  void InsertRun(std::vector<uint16_t>& run) {
    if (run.empty()) {
      return;
    }
    ++doc_->change_ctr;
    bool everything = false;
    if (doc_->num_selects) {
      lmDelete(ref_, nullptr, 0);
      everything = true;
    }
    paginate_info info{};
    const int32_t at = InsertionOffset(doc_);
    const int32_t count = static_cast<int32_t>(run.size());
    lmInsertRawData(doc_, run.data(), count, at, drawMode_ ? &info : nullptr, 0);
    run.clear();
    if (GetMemorySize(doc_->selections) > 0) {
      MemoryLock points(doc_->selections);
      points.As<select_point>()[0].flags &= static_cast<uint16_t>(~0x2);
    }
    if (doc_->inserted_since_repair > kRepairAfter && lmFixBadBlocks(doc_)) {
      everything = true;
    }
    if (!drawMode_) {
      return;
    }
    int32_t first = info.first;
    int32_t last = info.last;
    memory_ref subref = info.subref;
    if (everything) {
      first = 0;
      last = doc_->text_size;
      subref = doc_->active_subref;
    }
    int16_t mode = drawMode_;
    const bool inPlace = mode == 1 && !everything && (info.flags & kFastCharsOnly) && DrawsInPlace();
    if (mode == 1) {
      mode = inPlace ? 3 : 5;
    }
    // The vertical position of the bottom mark of the last drawing.
    const int32_t bottom = doc_->draw_marks[LM_MARK_BOTTOM];
    // In place: only the new characters, from the insertion, not the line
    // start the layout reports.
    if (!inPlace || subref || !DrawInsertedCharacters(doc_, at, count)) {
      lmUpdateText(doc_, nullptr, first, last, subref, 0, nullptr, mode, 1);
    }
    if (doc_->draw_marks[LM_MARK_BOTTOM] != bottom) {
      lmDrawPages(doc_, nullptr, nullptr, 0, drawMode_);
    }
  }

  /// Whether typed characters may be drawn alone in place: a plain
  /// insertion style, a document that allows it and an unscaled device,
  /// since the cached positions the in-place drawing uses are unscaled.
  bool DrawsInPlace() {
    style_info style;
    GetMemoryRecord(doc_->style_list, InsertionStyleIndex(), &style);
    return !(style.class_bits & kClassNoFastDraw) && !(doc_->attributes & kAttrNoFastDraw) &&
           !doc_->device.scale.ratio;
  }

  void ShowCaret() {
    if (!drawMode_ || doc_->num_selects) {
      return;
    }
    auto hook = Hook<LM_HOOK_DRAW_CURSOR>(doc_->hooks);
    if (!hook) {
      return;
    }
    select_point insertion = SelectionPoints(doc_)[0];
    if (insertion.subref != doc_->active_subref) {
      return;
    }
    CallSetGrafDevice(doc_, 0);
    hook(doc_, &insertion, 8);
    CallSetGrafDevice(doc_, 1);
  }

  void EditingKey(uint16_t c) {
    if (c == Code(doc_, kBackspaceCode) || c == Code(doc_, kForwardDeleteCode)) {
      if (!DeleteKey(c == Code(doc_, kBackspaceCode))) {
        return;
      }
    } else if (c == Code(doc_, kLeftCode) || c == Code(doc_, kRightCode)) {
      if (!ArrowKey(c == Code(doc_, kLeftCode) ? -1 : 1)) {
        return;
      }
    } else if (c == Code(doc_, kUpCode) || c == Code(doc_, kDownCode)) {
      VerticalMove(c == Code(doc_, kUpCode), static_cast<uint16_t>(modifiers_) | kFromKey | kVertical);
    } else if (c == Code(doc_, kContainerBreakCode)) {
      TabToCell(doc_, static_cast<int16_t>(modifiers_ & kShift));
    }
    doc_->caret_values[0] = doc_->caret_values[1] = 0;
    ShowCaret();
  }

  /// False when the key ended early.
  bool DeleteKey(bool backspace) {
    if (doc_->num_selects) {
      lmDelete(ref_, nullptr, 0);
      if (drawMode_) {
        UpdateText(doc_, 0, -1, doc_->active_subref, drawMode_ == 1 ? 5 : drawMode_);
      }
      return true;
    }
    const int32_t insertion = InsertionOffset(doc_);
    if ((backspace && insertion == 0) || (!backspace && insertion >= doc_->text_size)) {
      ShowCaret();
      return false;
    }
    int32_t begin = backspace ? NextCaretPosition(doc_, insertion, -1) : insertion;
    int32_t end = backspace ? insertion : NextCaretPosition(doc_, insertion, 1);
    {
      TextReader reader(doc_);
      // Hidden text that is hidden is never deleted by a key.
      if (IsHidden(doc_, reader, backspace ? insertion - 1 : insertion)) {
        ShowCaret();
        return false;
      }
    }
    ++doc_->change_ctr;
    if (FixCellBackspace(doc_, &begin, &end)) {
      SetInsertSelect(doc_, backspace ? end : begin);
    }
    int32_t firstChanged = begin;
    while (end > begin) {
      int32_t stop = end;
      firstChanged = std::min(firstChanged, lmDeleteRawData(doc_, begin, &stop, nullptr));
      if (stop <= begin) {
        break;
      }
      end -= stop - begin;
    }
    if (drawMode_) {
      UpdateText(doc_, firstChanged, -1, doc_->active_subref, 5);
    }
    return true;
  }

  bool ArrowKey(int32_t step) {
    const int32_t insertion = InsertionOffset(doc_);
    const bool atEnd = step < 0 ? insertion == 0 : insertion >= doc_->text_size;
    if (atEnd) {
      if (doc_->num_selects && (modifiers_ & kShift)) {
        bool stepAnyway = step < 0 ? doc_->anchor == 0 : doc_->anchor >= insertion;
        if (!stepAnyway) {
          return false;
        }
      } else if (doc_->num_selects) {
        int32_t to = step < 0 ? 0 : doc_->text_size;
        SetSelection(doc_, to, to, 0, 0);
        return false;
      } else {
        ShowCaret();
        return false;
      }
    }
    CaretStep(step, static_cast<uint16_t>(modifiers_) | kFromKey);
    return true;
  }

  void CaretStep(int32_t step, uint16_t modifiers) {
    if (modifiers & kByWord) {
      int16_t verb = static_cast<int16_t>((step < 0 ? 5 : 4) | ((modifiers & kShift) ? 0x8000 : 0));
      lmSetCaretPosition(ref_, verb, drawMode_ ? 1 : 0);
      return;
    }
    if (modifiers & kShift) {
      ExtendSelection(doc_, step, static_cast<int16_t>(modifiers), drawMode_ ? 1 : 0);
      return;
    }
    int32_t from = InsertionOffset(doc_);
    if (doc_->num_selects) {
      // The ends are read before the highlight goes, which collapses it.
      select_pair selected = GetSelection(doc_);
      if (drawMode_) {
        CallSetGrafDevice(doc_, 0);
        lmRedrawHighlight(doc_, 1, nullptr, 4);
        CallSetGrafDevice(doc_, 1);
      }
      // The range collapses to the end the key points at, and the step is
      // taken from there.
      from = step < 0 ? selected.begin : selected.end;
    }
    int32_t to = NextCaretPosition(doc_, from, step);
    SetSelection(doc_, to, to, 0, drawMode_ ? 1 : 0);
  }

  void VerticalMove(bool up, uint16_t modifiers);

  lm_ref ref_;
  lorim_rec* doc_;
  int16_t modifiers_;
  int16_t drawMode_;
};

/// Where a vertical move lands: a piece of the line above or below.
struct Target {
  bool found = false;
  line_segment piece{};
};

/// The first piece of the line holding index (within one block's lines).
size_t LineFirst(const std::vector<line_segment>& lines, size_t index) {
  while (index > 0 && !(lines[index].flags & 0x0400)) {
    --index;
  }
  return index;
}

size_t LineLast(const std::vector<line_segment>& lines, size_t index) {
  while (index + 2 < lines.size() && !IsLineEnd(lines.data(), index, lines.size())) {
    ++index;
  }
  return index;
}

/// The piece of the line above or below the piece at index of block b.
/// Across a block boundary the neighbouring block's nearest line is taken,
/// so no line is skipped; a line that continues into the next block counts
/// once.
Target LineBeside(lorim_rec* doc, int32_t b, size_t index, bool up) {
  Target target;
  const int32_t blocks = GetMemorySize(doc->text_blocks);
  std::vector<line_segment> lines = LinesOf(BlockAt(doc, b));
  if (lines.size() < 2) {
    return target;
  }
  if (up) {
    size_t first = LineFirst(lines, index);
    if (first > 0) {
      target.found = true;
      target.piece = lines[first - 1];
      return target;
    }
    for (int32_t p = b - 1; p >= 0; --p) {
      PaginateIfNeeded(doc, p, 1);
      text_block previous = BlockAt(doc, p);
      std::vector<line_segment> before = LinesOf(previous);
      if (before.size() < 2) {
        continue;
      }
      size_t last = before.size() - 2;
      // The line continues from the previous block: the line above is the
      // one before its part there.
      if ((previous.flags & LM_BLOCK_CONTINUES) && (before[last].flags & 0x0001)) {
        size_t start = LineFirst(before, last);
        if (start == 0) {
          continue;
        }
        last = start - 1;
      }
      target.found = true;
      target.piece = before[last];
      return target;
    }
    return target;
  }
  size_t last = LineLast(lines, index);
  if (last + 2 < lines.size()) {
    target.found = true;
    target.piece = lines[last + 1];
    return target;
  }
  bool continues = (BlockAt(doc, b).flags & LM_BLOCK_CONTINUES) && (lines[last].flags & 0x0001);
  for (int32_t n = b + 1; n < blocks; ++n) {
    PaginateIfNeeded(doc, n, 1);
    std::vector<line_segment> after = LinesOf(BlockAt(doc, n));
    if (after.size() < 2) {
      continue;
    }
    size_t first = 0;
    if (continues) {
      size_t end = LineLast(after, 0);
      if (end + 2 >= after.size()) {
        continues = (BlockAt(doc, n).flags & LM_BLOCK_CONTINUES) && (after[end].flags & 0x0001);
        continue;
      }
      first = end + 1;
    }
    target.found = true;
    target.piece = after[first];
    return target;
  }
  return target;
}

void KeyTyper::VerticalMove(bool up, uint16_t modifiers) {
  std::vector<select_point> points = SelectionPoints(doc_);
  const size_t last = doc_->num_selects ? std::min(points.size(), size_t{2} * doc_->num_selects) - 1 : 0;
  select_point start = points[0];
  if (!(modifiers & kShift)) {
    if (drawMode_ && doc_->num_selects) {
      CallSetGrafDevice(doc_, 0);
      lmRedrawHighlight(doc_, 1, nullptr, 4);
      CallSetGrafDevice(doc_, 1);
    }
    if (doc_->num_selects && !up) {
      start = points[1];
    }
    points.resize(2);
    points[0] = start;
    points[1] = start;
    PutSelectionPoints(doc_, points);
    doc_->num_selects = 0;
  } else if (doc_->num_selects && (((modifiers & kFromKey) && points[0].offset >= doc_->anchor) ||
                                   (!(modifiers & kFromKey) && !up))) {
    start = points[last];
  }
  if (start.flags & 0x1) {
    CalcSelect(doc_, &start);
  }
  int32_t blockIndex = 0;
  text_block block = HoldingBlock(doc_, start.offset, &blockIndex);
  if ((start.flags & 0x2) && start.offset == block.begin && blockIndex > 0) {
    block = HoldingBlock(doc_, start.offset - 1, &blockIndex);
  }
  std::vector<line_segment> lines = LinesOf(block);
  if (lines.size() < 2) {
    return;
  }
  const size_t index = std::min<size_t>(start.line, lines.size() - 2);
  const line_segment& piece = lines[index];
  int32_t h = piece.bounds.left + start.position;
  Target target = LineBeside(doc_, blockIndex, index, up);
  // At the first or last line the caret stays on its line.
  const line_segment& to = target.found ? target.piece : piece;
  int32_t unit = 1;
  if (doc_->device.scale.ratio) {
    lmScaleLong(-doc_->device.scale.ratio, 0, &unit);
  }
  unit = std::max(unit, 1);
  co_ordinate point{to.bounds.top + unit, h};
  if (to.container != piece.container) {
    co_ordinate pageOffset{};
    int32_t container = lmGetWrapRect(doc_, to.container, &pageOffset);
    rectangle r{};
    if (container + 1 < GetMemorySize(doc_->page_area)) {
      GetMemoryRecord(doc_->page_area, container + 1, &r);
      lmOffsetRect(&r, pageOffset.h, pageOffset.v);
      if (point.h < r.left) {
        point.h = r.left + unit;
      } else if (point.h > r.right) {
        point.h = r.right - unit;
      }
    }
  }
  co_ordinate window{point.v - doc_->scroll.v + doc_->device.origin.v,
                     point.h - doc_->scroll.h + doc_->device.origin.h};
  if (doc_->device.scale.ratio) {
    lmScalePt(&doc_->device.scale, nullptr, &window);
  }
  DragSelect(doc_, &window, 0, static_cast<int16_t>(modifiers));
  DragSelect(doc_, &window, 2, static_cast<int16_t>(modifiers));
}

}  // namespace

int32_t InsertTypedKeys(lm_ref ref, lorim_rec* doc, const uint16_t* characters, int32_t count, int32_t offset,
                        int16_t data_type, int16_t modifiers, int16_t draw_mode) {
  if ((doc->attributes & kTypingOff) || (doc->attributes2 & kTypingOff2)) {
    return 0;
  }
  bool mayBuffer = data_type == 1;
  if (data_type == 0) {
    auto query = Hook<LM_HOOK_INSERT_QUERY>(doc->hooks);
    mayBuffer = query && query(doc, characters, count) != 0;
  }
  // Editing keys never wait: they must act where the caret is now.
  for (int32_t i = 0; mayBuffer && i < count; ++i) {
    mayBuffer = !IsEditingKey(doc, characters[i]);
  }
  if (mayBuffer && draw_mode && !modifiers) {
    int32_t held = GetMemorySize(doc->pending_keys);
    auto* to = static_cast<uint16_t*>(AppendMemory(doc->pending_keys, count, 0));
    std::copy_n(characters, count, to);
    UnuseMemory(doc->pending_keys);
    if (!held) {
      doc->pending_draw_mode = draw_mode;
    }
    return 0;
  }
  int32_t result = lmInsertPendingKeys(ref);
  if (offset != -1) {
    SetInsertSelect(doc, lmFixOffset(doc, offset));
  }
  KeyTyper(ref, doc, modifiers, draw_mode).Type(characters, count);
  if (draw_mode) {
    result = 1;
    RedrawPagesAfterInsertion(doc, draw_mode);
  }
  return result;
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmInsertPendingKeys(lm_ref ref) {
  std::vector<uint16_t> keys;
  int16_t drawMode = 0;
  {
    DocumentLock doc(ref);
    int32_t count = doc->pending_keys ? GetMemorySize(doc->pending_keys) : 0;
    if (!count) {
      return 0;
    }
    keys.resize(static_cast<size_t>(count));
    {
      MemoryLock lock(doc->pending_keys);
      std::copy_n(lock.As<uint16_t>(), count, keys.begin());
    }
    // The buffer is emptied first so the insertion below cannot flush it again.
    SetMemorySize(doc->pending_keys, 0);
    drawMode = doc->pending_draw_mode;
    doc->pending_draw_mode = 0;
  }
  return lmInsert(ref, keys.data(), static_cast<int32_t>(keys.size()), -1, 3, 0, drawMode);
}

void lmSmartQuotesProc(lorim_rec* doc, int32_t offset, uint32_t classes, uint16_t* character,
                       int16_t* count) {
  if (!(classes & kClassQuote)) {
    return;
  }
  bool afterBlank = true;
  offset = std::clamp(offset, 0, doc->text_size);
  if (offset > 0) {
    TextReader reader(doc);
    select_pair block = reader.BlockRange(offset);
    if (offset > block.begin) {
      int32_t at = offset - 1;
      while (at > block.begin && (reader.Classes(at, kClassLaterUnit) & kClassLaterUnit)) {
        --at;
      }
      afterBlank = (reader.Classes(at, 0x3501) & kClassBlank) != 0;
    }
  }
  const bool single = (classes & kClassSingleQuote) != 0;
  const int entry = 11 + (single ? 0 : 2) + (afterBlank ? 0 : 1);
  *character = doc->globals->display_chars[entry].chars[0];
  *count = 1;
}

}  // extern "C"
