// The raw insertion: characters go into the one block that holds the
// offset, everything addressed by offset follows, the block's cached
// positions and line starts are updated in place, and (when asked) the
// block is laid out at once and the fast-drawing decision is made.
#include <algorithm>

#include "DocumentInt.h"
#include "EditInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

constexpr uint32_t kBlankClass = 0x1;
constexpr uint32_t kNoFastClass = 0x400;

bool HasStyleElement(const style_info& style) {
  return std::any_of(std::begin(style.styles), std::end(style.styles),
                     [](int16_t element) { return element != 0; });
}

/// Every character of [from, to) is blank by its style's character
/// information (a space without one).
bool AllBlank(lorim_rec* doc, int32_t from, int32_t to) {
  to = std::min(to, doc->text_size);
  if (from >= to) {
    return true;
  }
  style_walk walk{};
  lmPrepareStyleWalk(doc, from, &walk, 0);
  bool blank = true;
  for (int32_t at = from; at < to && blank; ++at) {
    lmSetWalkStyle(&walk, at);
    uint16_t c = CharAt(doc, at);
    auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk.cur_style->procs);
    blank = info ? (info(doc, &walk, &c, at, 0, 1, 0, kBlankClass) & kBlankClass) != 0 : c == u' ';
  }
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  return blank;
}

}  // namespace

uint32_t FastDrawFlags(lorim_rec* doc, int32_t offset, int32_t count, const paginate_info& info) {
  if (info.lines != 1 || info.subref != doc->active_subref) {
    return 0;
  }
  uint32_t flags = kFastOneLine;
  if (info.flags & kInfoTabLine) {
    return flags;
  }
  style_info style = *lmFindTextStyle(doc, offset);
  UnuseMemory(doc->style_list);
  if (HasStyleElement(style) || style.aux_long_6 || (style.class_bits & kNoFastClass) ||
      (doc->attributes & kAttrNoFastDraw)) {
    return flags;
  }
  par_info par = npoveq::richtext::ParFormatAt(doc, offset + count);
  if (par.justification != 0 || lmPrimaryTextDirection(doc->globals, &par) != 1) {
    return flags;
  }
  // Characters after the insertion that move on the line must be blank,
  // or drawing only the new ones would leave the old ones where they were.
  if (!AllBlank(doc, offset + count, info.last)) {
    return flags;
  }
  return flags | kFastCharsOnly;
}

void PaginateChange(lorim_rec* doc, int32_t blockIndex, paginate_info* info) {
  if (doc->active_subref) {
    // Inside a subref the outermost placeholder's line of the main text is
    // laid out, and with it every level down to the edited one.
    PaginateNestedEdit(doc, info);
    return;
  }
  *info = paginate_info{};
  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  BlockListLock listLock(doc->text_blocks);
  text_block* block = blocks + blockIndex;
  lmPaginateBlock(doc, block, info, 1);
  int32_t count = GetMemorySize(doc->text_blocks);
  if (blockIndex + 1 >= count) {
    return;
  }
  // The change flowed into the next block when the block's last line goes
  // on there, the change reached the block's end and the next block waits
  // for a rebuild: it is laid out too and the info covers both.
  text_block* next = blocks + blockIndex + 1;
  bool flowed =
      (block->flags & LM_BLOCK_CONTINUES) && info->last >= block->end && (next->flags & LM_BLOCK_REBUILD);
  if (!flowed) {
    return;
  }
  paginate_info more{};
  lmPaginateBlock(doc, next, &more, 1);
  info->last = std::max(info->last, more.last);
  info->lines =
      info->lines < 0 || more.lines < 0 ? int16_t{-1} : static_cast<int16_t>(info->lines + more.lines);
  info->pieces =
      info->pieces < 0 || more.pieces < 0 ? int16_t{-1} : static_cast<int16_t>(info->pieces + more.pieces);
  info->flags = 0;
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmInsertRawData(lorim_rec* doc, const uint16_t* characters, int32_t count, int32_t offset,
                        paginate_info* info, int16_t data_type) {
  uint16_t index = 0;
  text_block* block = lmFindTextBlock(doc, offset, &index, 0, 1);
  BlockListLock listLock(doc->text_blocks);
  if (count <= 0 || !characters) {
    return block->end - block->begin;
  }
  doc->inserted_since_repair += count;
  block->text_flags |= LM_TEXT_CHANGED;
  // Text led by the fourteenth control code is a key stand-in, never data.
  if (data_type != 2 && characters[0] == doc->globals->ctl_chars[13]) {
    return block->end - block->begin;
  }
  offset = std::clamp(offset, block->begin, block->end);
  int32_t relative = offset - block->begin;
  bool atInsertion = offset == lmCurrentInsertion(doc);
  if (!block->text) {
    // A deferred block whose text could not be loaded takes none.
    listLock.Release();
    lmFailure(lmmGlobals(doc), -1, offset);
    return 0;
  }
  {
    auto* text = static_cast<uint16_t*>(InsertMemory(block->text, relative, count));
    std::copy_n(characters, count, text);
    UnuseMemory(block->text);
  }
  doc->text_size += count;
  AdvanceOffsets(doc, index, offset, count);

  bool restyled = false;
  if (atInsertion && doc->insert_style != 0xFFFF && doc->insert_style < GetMemorySize(doc->style_list)) {
    style_run* run = lmFindStyleRun(doc, offset, nullptr);
    bool differs = run->index != doc->insert_style;
    UnuseMemory(doc->style_runs);
    if (differs) {
      style_info style;
      GetMemoryRecord(doc->style_list, doc->insert_style, &style);
      style_info mask;
      lmInitStyleMask(&mask, -1);
      select_pair range{offset, offset + count};
      lmChangeStyleInfo(doc, &range, &style, &mask, 0, 0);
      restyled = true;
    }
  }

  lmPartialTextMeasure(doc, block, static_cast<int16_t>(relative),
                       static_cast<int16_t>(std::min(count, 0x7FFF)));
  ShiftLineStarts(doc, block, relative, count);
  int32_t invalidFrom = offset;
  int32_t invalidCount = count;
  if (doc->globals->whole_run_inval) {
    style_run* run = lmFindStyleRun(doc, offset, nullptr);
    invalidFrom = std::max(run->offset, block->begin);
    UnuseMemory(doc->style_runs);
    invalidCount = offset + count - invalidFrom;
    lmInvalCharLocs(doc);
  }
  int32_t first = lmInvalTextBlock(doc, block, invalidFrom, invalidCount);
  int32_t length = block->end - block->begin;
  listLock.Release();

  if (info && doc->active_subref) {
    // The info tells what changed in the main text.
    PaginateChange(doc, index, info);
  } else if (info) {
    PaginateChange(doc, index, info);
    info->first = std::min(info->first, first);
    if (info->last < info->first) {
      info->last = doc->text_size;  // nothing was laid out: all may move
    }
    info->flags |= FastDrawFlags(doc, offset, count, *info);
  } else {
    InvalidateNestedEdit(doc);
  }
  if (offset + count == doc->text_size) {
    lmSetTerminatorFlag(doc);
  }
  if (restyled) {
    lmSetNextInsertIndex(doc);
  }
  return length;
}

}  // extern "C"
