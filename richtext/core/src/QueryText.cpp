// The character reader shared by the queries, typing and line queries.
#include "QueryText.h"

#include <algorithm>

#include "DocumentInt.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {}  // namespace

// The constructor starts a style walk at offset 0. The destructor first drops any held block text,
// then passes a null walk to the same routine.
TextReader::TextReader(lorim_rec* doc) : doc_(doc) { lmPrepareStyleWalk(doc, 0, &walk_, 0); }

TextReader::~TextReader() {
  Release();
  lmPrepareStyleWalk(doc_, 0, nullptr, 0);
}

// Setting end_ to -1 makes the range test in Load fail, so the next read locks a block again.
void TextReader::Release() {
  if (text_) {
    UnuseMemory(text_);
  }
  text_ = 0;
  chars_ = nullptr;
  end_ = -1;
}

// Load keeps one block's text locked. An offset inside [begin_, end_) of the loaded block returns
// at once. Any other offset in the text releases the old text and locks the text of the block that
// holds it.
bool TextReader::Load(int32_t offset) {
  if (offset < 0 || offset >= doc_->text_size) {
    return false;
  }
  if (chars_ && offset >= begin_ && offset < end_) {
    return true;
  }
  Release();
  text_block* block = lmFindTextBlock(doc_, offset, nullptr, 0, 1);
  begin_ = block->begin;
  end_ = block->end;
  memory_ref text = block->text;
  // lmFindTextBlock leaves the block list in use, so it is released once begin, end and the text
  // handle are copied. The block pointer is not used after this.
  UnuseMemory(doc_->text_blocks);
  // A block whose text could not be loaded reads as nothing; its length is
  // checked so a short list is never read past.
  if (!text || GetMemorySize(text) < end_ - begin_) {
    end_ = -1;
    return false;
  }
  text_ = text;
  chars_ = static_cast<const uint16_t*>(UseMemory(text));
  return true;
}

uint32_t TextReader::Classes(int32_t offset, uint32_t mask) {
  if (!Load(offset)) {
    return 0;
  }
  lmSetWalkStyle(&walk_, offset);
  auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk_.cur_style->procs);
  if (!info) {
    return 0;
  }
  // The procedure gets the units from the offset to the block's end. For example, offset 10 in
  // block [4, 20) gives at = 6: it reads from unit 6 with 10 units left. Its result is masked
  // again on return.
  int32_t at = offset - begin_;
  return static_cast<uint32_t>(
             info(doc_, &walk_, chars_ + at, offset, 0, end_ - begin_ - at, 0, static_cast<int32_t>(mask))) &
         mask;
}

// A failed load and a stored unit 0 both read as 0.
uint16_t TextReader::Char(int32_t offset) { return Load(offset) ? chars_[offset - begin_] : 0; }

const style_info& TextReader::StyleAt(int32_t offset) {
  lmSetWalkStyle(&walk_, offset);
  return *walk_.cur_style;
}

int32_t TextReader::RunStart(int32_t offset) {
  lmSetWalkStyle(&walk_, offset);
  // When the walk has no current run, the start reads as 0.
  return walk_.cur_style_run ? walk_.cur_style_run->offset : 0;
}

select_pair TextReader::BlockRange(int32_t offset) {
  // The offset is clamped to [0, text_size], so -5 gives the first block. The cached text in
  // chars_ is not touched.
  text_block* block = lmFindTextBlock(doc_, std::clamp(offset, 0, doc_->text_size), nullptr, 0, 0);
  select_pair range{block->begin, block->end};
  UnuseMemory(doc_->text_blocks);
  return range;
}

int32_t InsertionOffset(lorim_rec* doc) { return lmFixOffset(doc, -1); }

void PaginateIfNeeded(lorim_rec* doc, int32_t blockIndex, int16_t mode) {
  // The list is locked before the range check, so the block pointer stays put during layout. An
  // index outside the list does nothing.
  MemoryLock blocks(doc->text_blocks);
  if (blockIndex < 0 || blockIndex >= GetMemorySize(doc->text_blocks)) {
    return;
  }
  lmPaginateBlock(doc, blocks.As<text_block>() + blockIndex, nullptr, mode);
}

}  // namespace npoveq::richtext
