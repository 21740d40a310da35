// The import: translated text, its style, font and paragraph changes,
// objects, links, frames and subref references are collected into a side
// record of the document and merged into it in one step at the end.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "EmbedInt.h"
#include "TranslatorInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimTranslators.h"

using namespace npoveq::richtext;
using npoveq::richtext::objects::DocLock;

namespace {

constexpr int16_t kPlainData = 2;
constexpr int32_t kFontNameUnits = 64;

lmm_globals* Memory(const lorim_rec* doc) { return doc->globals->mem_globals; }

template <typename T>
std::vector<T> Load(memory_ref ref) {
  std::vector<T> out(ref ? static_cast<size_t>(GetMemorySize(ref)) : 0);
  if (!out.empty()) {
    MemoryLock lock(ref);
    std::copy_n(lock.As<T>(), out.size(), out.begin());
  }
  return out;
}

template <typename T>
void Store(memory_ref ref, const std::vector<T>& records) {
  SetMemorySize(ref, static_cast<int32_t>(records.size()));
  if (!records.empty()) {
    MemoryLock lock(ref);
    std::copy(records.begin(), records.end(), lock.As<T>());
  }
}

template <typename T>
void Put(memory_ref ref, int32_t index, const T& record) {
  *static_cast<T*>(UseMemoryRecord(ref, index, 0, 1)) = record;
  UnuseMemory(ref);
}

/// The index of the run holding the offset (runs before the sentinel).
size_t HoldingRun(const std::vector<style_run>& runs, int32_t offset) {
  size_t held = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].offset <= offset) {
      held = i;
    }
  }
  return held;
}

/// Adds delta to the use count of record index of a style or paragraph list.
template <typename Record>
void AddUse(memory_ref list, int32_t index, int32_t delta) {
  if (index < 0 || index >= GetMemorySize(list)) {
    return;
  }
  AddRecordUse(list, index, offsetof(Record, use_count), delta);
}

/// Records a run of index at the offset in a collected run list; before
/// the first, a run at 0 keeps what was in force (initial).
template <typename Record>
void RecordRun(memory_ref runs, memory_ref records, int32_t at, int16_t index, int16_t initial) {
  // Only the last run changes: a long import must not copy the whole list
  // for each piece it collects.
  auto append = [runs](style_run run) {
    *static_cast<style_run*>(AppendMemory(runs, 1, 0)) = run;
    UnuseMemory(runs);
  };
  if (GetMemorySize(runs) == 0) {
    append({0, static_cast<uint16_t>(initial), 0});
    AddUse<Record>(records, initial, 1);
  }
  const int32_t last = GetMemorySize(runs) - 1;
  style_run back;
  GetMemoryRecord(runs, last, &back);
  if (back.offset == at) {
    AddUse<Record>(records, back.index, -1);
    static_cast<style_run*>(UseMemoryRecord(runs, last, 0, 1))->index = static_cast<uint16_t>(index);
    UnuseMemory(runs);
  } else {
    append({at, static_cast<uint16_t>(index), 0});
  }
  AddUse<Record>(records, index, 1);
}

/// The counted font name of a zero-terminated one (cut to 64 units).
void SetFontName(font_info& font, const uint16_t* name) {
  std::memset(font.name, 0, sizeof font.name);
  uint16_t n = 0;
  while (n < kFontNameUnits && name[n]) {
    font.name[n + 1] = name[n];
    ++n;
  }
  font.name[0] = n;
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
}

class BaseLock {
 public:
  explicit BaseLock(memory_ref ref) : ref_(ref), base_(static_cast<lm_import_base*>(UseMemory(ref))) {}
  ~BaseLock() { UnuseMemory(ref_); }
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  lm_import_base* operator->() const { return base_; }

 private:
  memory_ref ref_;
  lm_import_base* base_;
};

std::vector<uint16_t> BlockText(const text_block& block) {
  std::vector<uint16_t> text;
  if (block.text && GetMemoryRecSize(block.text) == 2) {
    text = Load<uint16_t>(block.text);
  }
  return text;
}

/// Appends characters to a collected block (only its length when the
/// document keeps its text in a cache file).
void AppendToBlock(lorim_rec* doc, lm_import_base* base, text_block& block, const uint16_t* text,
                   int32_t length) {
  if (length <= 0) {
    return;
  }
  if (doc->cache_file) {
    if (block.end == block.begin) {
      block.file_position = base->cache_position;
    }
  } else {
    int32_t had = GetMemorySize(block.text);
    auto* to = static_cast<uint16_t*>(AppendMemory(block.text, length, 0));
    std::copy(text, text + length, to);
    UnuseMemory(block.text);
    (void)had;
  }
  block.end += length;
}

/// The characters a collected block holds in memory, read in place; none
/// when the document keeps its text in a cache file.
class BlockChars {
 public:
  explicit BlockChars(const text_block& block)
      : ref_(block.text && GetMemoryRecSize(block.text) == 2 ? block.text : 0),
        size_(ref_ ? GetMemorySize(ref_) : 0),
        chars_(size_ > 0 ? static_cast<const uint16_t*>(UseMemory(ref_)) : nullptr) {}
  ~BlockChars() {
    if (chars_) UnuseMemory(ref_);
  }
  BlockChars(const BlockChars&) = delete;
  BlockChars& operator=(const BlockChars&) = delete;
  int32_t size() const { return chars_ ? size_ : 0; }
  uint16_t operator[](int32_t i) const { return chars_[i]; }

 private:
  memory_ref ref_;
  int32_t size_;
  const uint16_t* chars_;
};

/// Where the last paragraph of the collected text starts: just past the
/// last paragraph end before the text's last character (that character
/// possibly the paragraph's own end), 0 when there is none.
int32_t ParagraphStart(lorim_rec* doc, lm_import_base& base) {
  if (base.par_mode == 1) {
    return std::clamp(base.par_offset, 0, base.count);
  }
  const int32_t blockCount = base.blocks ? GetMemorySize(base.blocks) : 0;
  if (base.par_mode == 2) {
    if (blockCount <= 0) return 0;
    text_block last;
    GetMemoryRecord(base.blocks, blockCount - 1, &last);
    return last.begin;
  }
  if (blockCount <= 0) return 0;
  // Asked at every paragraph format change: each collected character is
  // read once over the whole import, from the end back to where the last
  // search ended. A block's characters start at its offset in the import.
  const uint16_t parEnd = doc->globals->ctl_chars[0];
  MemoryLock lock(base.blocks);
  const auto* blocks = lock.As<text_block>();
  const text_block& lastBlock = blocks[blockCount - 1];
  const int32_t searchEnd = lastBlock.begin + BlockChars(lastBlock).size() - 1;
  int32_t found = 0;
  for (int32_t b = blockCount - 1; b >= 0 && found == 0; --b) {
    const text_block& block = blocks[b];
    const BlockChars text(block);
    if (block.begin + text.size() <= base.par_searched) break;
    for (int32_t i = std::min(text.size(), searchEnd - block.begin) - 1;
         i >= 0 && block.begin + i >= base.par_searched; --i) {
      if (text[i] == parEnd) {
        found = block.begin + i + 1;
        break;
      }
    }
  }
  if (found > 0) base.par_found = found;
  base.par_searched = searchEnd;
  return base.par_found;
}

int32_t InsertOutsideImport(lm_ref ref, const uint16_t* text, int32_t length, const uint16_t* fontName,
                            style_info* style, par_info* par, int16_t drawMode) {
  int32_t insertion = 0;
  {
    DocLock lock(ref);
    lorim_rec* doc = lock.get();
    select_point points[2]{};
    GetMemoryRecord(doc->selections, 0, &points[0]);
    points[1] = points[0];
    if (GetMemorySize(doc->selections) > 1) {
      GetMemoryRecord(doc->selections, 1, &points[1]);
    }
    if (points[0].offset != points[1].offset && doc->num_selects > 1) {
      lmDelete(ref, nullptr, 0);
    }
    insertion = lmCurrentInsertion(doc);
  }
  select_pair at{insertion, insertion};
  font_info font{};
  font_info fontMask;
  std::memset(&fontMask, 0xFF, sizeof fontMask);
  style_info styleMask;
  lmInitStyleMask(&styleMask, -1);
  if (fontName) {
    DocLock lock(ref);
    font = lock.get()->globals->default_font;
    SetFontName(font, fontName);
  }
  if (fontName && style) {
    lmSetStyleAndFont(ref, &at, style, &styleMask, &font, &fontMask, 0);
  } else if (fontName) {
    lmSetFontInfo(ref, &at, &font, &fontMask, 0);
  } else if (style) {
    lmSetStyleInfo(ref, &at, style, &styleMask, 0);
  }
  int32_t result = lmInsert(ref, text, length, insertion, kPlainData, 0, par ? 0 : drawMode);
  if (par) {
    par_info parMask;
    lmInitParMask(&parMask, -1);
    select_pair range{insertion, insertion + length};
    lmSetParInfo(ref, &range, par, &parMask, drawMode);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Merging

/// The collected runs that lie inside the collected text, in order.
std::vector<style_run> CheckedRuns(memory_ref runs, int32_t count, int32_t records) {
  std::vector<style_run> out;
  for (const style_run& run : Load<style_run>(runs)) {
    if (run.offset < 0 || run.offset >= count || run.index >= records) {
      continue;  // past the collected text: never merged
    }
    if (!out.empty() && run.offset <= out.back().offset) {
      continue;
    }
    out.push_back(run);
  }
  return out;
}

struct RunMerge {
  std::vector<style_run> runs;  // with the sentinel
  int32_t replaced = -1;        // index whose use drops
  int32_t repeated = -1;        // index whose use rises
};

/// The document's runs with the collected ones (relative) put in at offset.
RunMerge MergeRuns(memory_ref list, const std::vector<style_run>& collected, int32_t offset, int32_t count,
                   int32_t textSize) {
  std::vector<style_run> old = Load<style_run>(list);
  RunMerge merge;
  style_run sentinel = old.empty() ? style_run{0, 0, 0} : old.back();
  if (!old.empty()) {
    old.pop_back();
  }
  if (old.empty()) {
    old.push_back({0, 0, 0});
  }
  uint16_t endIndex = old[HoldingRun(old, offset)].index;
  for (const style_run& run : old) {
    if (run.offset < offset || (run.offset == offset && collected.empty())) {
      merge.runs.push_back(run);
    } else if (run.offset == offset) {
      merge.replaced = run.index;
    }
  }
  for (const style_run& run : collected) {
    merge.runs.push_back({run.offset + offset, run.index, 0});
  }
  // The text after the import keeps the style it had.
  if (!collected.empty() && offset < textSize && collected.back().index != endIndex) {
    merge.runs.push_back({offset + count, endIndex, 0});
    merge.repeated = endIndex;
  }
  for (const style_run& run : old) {
    if (run.offset > offset) {
      merge.runs.push_back({run.offset + count, run.index, 0});
    }
  }
  sentinel.offset = textSize + count + 2;
  merge.runs.push_back(sentinel);
  return merge;
}

/// The document's links moved past the import with the collected ones in.
std::vector<lm_hyperlink> MergeLinks(memory_ref list, memory_ref collectedList, int32_t offset, int32_t count,
                                     int32_t textSize) {
  std::vector<lm_hyperlink> old = Load<lm_hyperlink>(list);
  lm_hyperlink sentinel{};
  if (!old.empty()) {
    sentinel = old.back();
    old.pop_back();
  }
  std::vector<lm_hyperlink> out;
  for (lm_hyperlink link : old) {
    if (link.start >= offset) {
      link.start += count;
      link.end += count;
    } else if (link.end > offset) {
      link.end += count;
    }
    out.push_back(link);
  }
  for (lm_hyperlink link : Load<lm_hyperlink>(collectedList)) {
    if (link.start < 0 || link.start >= count || link.end <= link.start) {
      continue;  // past the collected text: never merged
    }
    link.end = std::min(link.end, count);
    link.start += offset;
    link.end += offset;
    auto at = std::upper_bound(out.begin(), out.end(), link.start,
                               [](int32_t start, const lm_hyperlink& l) { return start < l.start; });
    out.insert(at, link);
  }
  sentinel.start = sentinel.end = textSize + count + 2;
  out.push_back(sentinel);
  return out;
}

void DisposeCollected(const lm_import_base& base, bool blocksToo) {
  if (blocksToo && base.blocks) {
    // Record by record: a failed import ends here and may have no memory.
    for (int32_t i = 0; i < GetMemorySize(base.blocks); ++i) {
      text_block block;
      GetMemoryRecord(base.blocks, i, &block);
      DisposeNonNilMemory(block.text);
      DisposeNonNilMemory(block.lines);
      DisposeNonNilMemory(block.subrefs);
    }
  }
  DisposeNonNilMemory(base.blocks);
  DisposeNonNilMemory(base.style_runs);
  DisposeNonNilMemory(base.par_runs);
  DisposeNonNilMemory(base.source_links);
  DisposeNonNilMemory(base.target_links);
  DisposeNonNilMemory(base.frames);
  DisposeNonNilMemory(base.subrefs);
}

/// Where each subref goes: the block and the place in its subref list of
/// each placeholder character 7 of [offset, offset + count), in text order.
struct SubrefPlace {
  int32_t block;
  int32_t index;
};

std::vector<SubrefPlace> SubrefPlaces(const std::vector<text_block>& blocks, int32_t offset, int32_t count) {
  std::vector<SubrefPlace> places;
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::vector<uint16_t> text = BlockText(blocks[b]);
    int32_t k = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != 7) {
        continue;
      }
      int32_t at = blocks[b].begin + static_cast<int32_t>(i);
      if (at >= offset && at < offset + count) {
        places.push_back({static_cast<int32_t>(b), k});
      }
      ++k;
    }
  }
  return places;
}

/// Merges into the document; a failure leaves the document as it was.
void Merge(lm_ref ref, lorim_rec* doc, lm_import_base& base) {
  lmm_globals* memory = Memory(doc);
  std::vector<text_block> collected = Load<text_block>(base.blocks);
  if (collected.size() > 1 && collected.back().end == collected.back().begin) {
    const text_block& last = collected.back();
    DisposeNonNilMemory(last.text);
    DisposeNonNilMemory(last.lines);
    DisposeNonNilMemory(last.subrefs);
    collected.pop_back();
    Store(base.blocks, collected);
  }
  // A cache-file import reads its text back from the source itself, so the
  // merge takes block text from memory only.
  // The count is what the blocks hold; nothing merged may point past it.
  int32_t count = 0;
  for (const text_block& block : collected) {
    count += std::max(block.end - block.begin, 0);
  }
  if (count <= 0) {
    return;
  }
  int32_t textSize = doc->text_size;
  int32_t offset = std::clamp(base.offset, 0, textSize);
  std::vector<style_run> styleRuns = CheckedRuns(base.style_runs, count, GetMemorySize(doc->style_list));
  std::vector<style_run> parRuns = CheckedRuns(base.par_runs, count, GetMemorySize(doc->par_list));
  RunMerge styles = MergeRuns(doc->style_runs, styleRuns, offset, count, textSize);
  RunMerge pars = MergeRuns(doc->par_runs, parRuns, offset, count, textSize);
  std::vector<lm_hyperlink> sources =
      MergeLinks(doc->source_links, base.source_links, offset, count, textSize);
  std::vector<lm_hyperlink> targets =
      MergeLinks(doc->target_links, base.target_links, offset, count, textSize);
  std::vector<memory_ref> subrefs = Load<memory_ref>(base.subrefs);

  // Every list the merge writes gets its room first: running out of memory
  // here changes nothing.
  struct Sized {
    memory_ref ref;
    int32_t old;
  };
  std::vector<Sized> sized;
  bool emptyTarget = textSize == 0;
  std::vector<text_block> docBlocks = Load<text_block>(doc->text_blocks);
  int32_t inserted = 0;
  std::vector<std::pair<int32_t, int32_t>> handed;  // (block, index) in the document
  size_t placed = 0;                                // the subrefs that have a placeholder to stand at
  Protected(
      memory,
      [&] {
        RaisingOutOfMemory(memory, [&] {
          auto grow = [&](memory_ref list, int32_t records) {
            if (!list) {
              return;
            }
            sized.push_back({list, GetMemorySize(list)});
            SetMemorySize(list, std::max(records, GetMemorySize(list)));
          };
          grow(doc->style_runs, static_cast<int32_t>(styles.runs.size()));
          grow(doc->par_runs, static_cast<int32_t>(pars.runs.size()));
          grow(doc->source_links, static_cast<int32_t>(sources.size()));
          grow(doc->target_links, static_cast<int32_t>(targets.size()));
          if (emptyTarget) {
            grow(doc->text_blocks, static_cast<int32_t>(docBlocks.size() + collected.size() - 1));
            docBlocks.reserve(docBlocks.size() + collected.size() - 1);
            // The subrefs go into the collected blocks' own lists.
            std::vector<SubrefPlace> places = SubrefPlaces(collected, 0, count);
            placed = places.size();
            for (size_t i = 0; i < places.size() && i < subrefs.size(); ++i) {
              *static_cast<memory_ref*>(
                  InsertMemory(collected[places[i].block].subrefs, places[i].index, 1)) = subrefs[i];
              UnuseMemory(collected[places[i].block].subrefs);
            }
          } else {
            // A document with text keeps it: the import goes in at its offset.
            for (const text_block& block : collected) {
              std::vector<uint16_t> text = BlockText(block);
              lmInsertRawData(doc, text.data(), static_cast<int32_t>(text.size()), offset + inserted, nullptr,
                              kPlainData);
              inserted += static_cast<int32_t>(text.size());
            }
            docBlocks = Load<text_block>(doc->text_blocks);
            std::vector<SubrefPlace> places = SubrefPlaces(docBlocks, offset, count);
            placed = places.size();
            handed.reserve(places.size());
            for (size_t i = 0; i < places.size() && i < subrefs.size(); ++i) {
              memory_ref list = docBlocks[places[i].block].subrefs;
              *static_cast<memory_ref*>(InsertMemory(list, places[i].index, 1)) = subrefs[i];
              UnuseMemory(list);
              handed.push_back({places[i].block, places[i].index});
            }
          }
        });
      },
      [&](const EngineFailure& failure) {
        for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
          DeleteMemory(docBlocks[it->first].subrefs, it->second, 1);
        }
        if (emptyTarget) {
          for (text_block& block : collected) {
            SetMemorySize(block.subrefs, 0);
          }
        }
        while (inserted > 0) {
          int32_t end = offset + inserted;
          lmDeleteRawData(doc, offset, &end, nullptr);
          inserted -= std::max(end - offset, 1);
        }
        for (const Sized& s : sized) {
          SetMemorySize(s.ref, s.old);
        }
        Raise(memory, failure.code, failure.info);
      });

  // From here on nothing allocates.
  if (emptyTarget) {
    text_block& first = docBlocks[0];
    DisposeNonNilMemory(first.text);
    DisposeNonNilMemory(first.subrefs);
    first.text = collected[0].text;
    first.subrefs = collected[0].subrefs;
    first.end = first.begin + (collected[0].end - collected[0].begin);
    first.flags |= LM_BLOCK_REBUILD;
    first.text_flags |= LM_TEXT_CHANGED;
    DisposeNonNilMemory(collected[0].lines);
    int32_t at = first.end;
    for (size_t i = 1; i < collected.size(); ++i) {
      text_block block = collected[i];
      int32_t length = block.end - block.begin;
      block.begin = at;
      block.end = at + length;
      block.flags |= LM_BLOCK_REBUILD;
      block.text_flags |= LM_TEXT_CHANGED;
      at = block.end;
      docBlocks.push_back(block);
    }
    Store(doc->text_blocks, docBlocks);
    doc->text_size = textSize + count;
  }
  Store(doc->style_runs, styles.runs);
  Store(doc->par_runs, pars.runs);
  if (doc->source_links) {
    Store(doc->source_links, sources);
  }
  if (doc->target_links) {
    Store(doc->target_links, targets);
  }
  AddUse<style_info>(doc->style_list, styles.replaced, -1);
  AddUse<style_info>(doc->style_list, styles.repeated, 1);
  AddUse<par_info>(doc->par_list, pars.replaced, -1);
  AddUse<par_info>(doc->par_list, pars.repeated, 1);
  // Subrefs beyond the placeholders have no character to stand at.
  for (size_t i = placed; i < subrefs.size(); ++i) {
    Log("import: a subref without a placeholder character is dropped");
  }
  (void)ref;
}

}  // namespace

namespace npoveq::richtext::objects {

namespace {

/// Gives back a queued frame's object when nothing holds it: it is held by
/// nothing until its frame is placed.
void DisposeUnplacedObject(const frame_rec& frame) {
  if (frame.kind == 0 && frame.embed && AddEmbedUse(frame.embed, 0) == 0) {
    lmEmbedDispose(frame.embed);
  }
}

}  // namespace

void DropImport(lorim_rec* doc) {
  memory_ref baseRef = doc->import_base;
  if (!baseRef) {
    return;
  }
  lm_import_base base;
  GetMemoryRecord(baseRef, 0, &base);
  doc->import_base = base.previous;
  doc->import_in_progress = base.previous != 0;
  for (int32_t i = 0; base.frames && i < GetMemorySize(base.frames); ++i) {
    frame_rec frame;
    GetMemoryRecord(base.frames, i, &frame);
    DisposeUnplacedObject(frame);
  }
  DisposeCollected(base, /*blocksToo=*/true);
  DisposeMemory(baseRef);
}

}  // namespace npoveq::richtext::objects

extern "C" {

void lmBeginImport(lm_ref ref, int32_t offset) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  lmm_globals* memory = Memory(doc);
  lm_import_base base{};
  base.offset = std::clamp(offset, 0, doc->text_size);
  std::vector<style_run> styleRuns = Load<style_run>(doc->style_runs);
  std::vector<style_run> parRuns = Load<style_run>(doc->par_runs);
  base.style_index =
      styleRuns.empty() ? 0 : static_cast<int16_t>(styleRuns[HoldingRun(styleRuns, base.offset)].index);
  base.par_index =
      parRuns.empty() ? 0 : static_cast<int16_t>(parRuns[HoldingRun(parRuns, base.offset)].index);
  if (base.style_index >= GetMemorySize(doc->style_list)) {
    base.style_index = 0;
  }
  style_info style;
  GetMemoryRecord(doc->style_list, base.style_index, &style);
  base.font_index =
      style.font_index < 0 || style.font_index >= GetMemorySize(doc->font_list) ? 0 : style.font_index;
  base.embed_flag = style.embed_ref != 0;
  base.previous = doc->import_base;
  memory_ref made = 0;
  Protected(
      memory,
      [&] {
        int32_t id = doc->mem_id;
        base.blocks = MemoryAllocClearID(memory, sizeof(text_block), 0, 4, id);
        base.style_runs = MemoryAllocClearID(memory, sizeof(style_run), 0, 16, id);
        base.par_runs = MemoryAllocClearID(memory, sizeof(style_run), 0, 16, id);
        base.source_links = MemoryAllocClearID(memory, sizeof(lm_hyperlink), 0, 4, id);
        base.target_links = MemoryAllocClearID(memory, sizeof(lm_hyperlink), 0, 4, id);
        base.frames = MemoryAllocClearID(memory, sizeof(frame_rec), 0, 2, id);
        base.subrefs = MemoryAllocClearID(memory, sizeof(memory_ref), 0, 8, id);
        text_block block;
        lmInitTextblock(doc, 0, 0, &block, 0);
        *static_cast<text_block*>(AppendMemory(base.blocks, 1, 0)) = block;
        UnuseMemory(base.blocks);
        made = MemoryAllocClearID(memory, sizeof(lm_import_base), 1, 0, id);
        Put(made, 0, base);
      },
      [&](const EngineFailure& failure) {
        DisposeCollected(base, /*blocksToo=*/true);
        DisposeNonNilMemory(made);
        Raise(memory, failure.code, failure.info);
      });
  doc->import_base = made;
  doc->import_in_progress = 1;
}

int32_t lmInsertText(lm_ref ref, const uint16_t* text, int32_t length, const uint16_t* font_name,
                     style_info* style, par_info* par, int16_t draw_mode) {
  if (length <= 0 || !text) {
    return 0;
  }
  memory_ref baseRef;
  {
    DocLock lock(ref);
    baseRef = lock.get()->import_base;
  }
  if (!baseRef) {
    return InsertOutsideImport(ref, text, length, font_name, style, par, draw_mode);
  }
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  BaseLock base(baseRef);

  // 1. The text goes into the last block; a full block takes it only up to
  // its first paragraph end, a new block the rest.
  int32_t blockCount = GetMemorySize(base->blocks);
  text_block last;
  GetMemoryRecord(base->blocks, blockCount - 1, &last);
  int32_t take = length;
  int32_t limit = doc->globals->max_block_chars / 4 * 3;
  if (last.end - last.begin >= limit) {
    uint16_t parEnd = doc->globals->ctl_chars[0];
    const BlockChars held(last);
    if (held.size() > 0 && held[held.size() - 1] == parEnd) {
      // Already closed at a paragraph end (readers that write each
      // paragraph end alone): the new paragraph opens the next block, or
      // one block would take the whole page.
      take = 0;
    } else {
      const uint16_t* found = std::find(text, text + length, parEnd);
      if (found != text + length) {
        take = static_cast<int32_t>(found - text) + 1;
      }
    }
  }
  AppendToBlock(doc, base.operator->(), last, text, take);
  Put(base->blocks, blockCount - 1, last);
  if (take < length) {
    text_block next;
    lmInitTextblock(doc, last.end, 0, &next, 0);
    next.saved_value = base->block_value;
    AppendToBlock(doc, base.operator->(), next, text + take, length - take);
    *static_cast<text_block*>(AppendMemory(base->blocks, 1, 0)) = next;
    UnuseMemory(base->blocks);
  }

  // 2. Where the change takes effect: after an object's two placeholders.
  int32_t start = base->count;
  base->count += length;
  int32_t previous = base->change_point;
  int32_t change = start;
  if (base->embed_flag && start > previous + 2) {
    change = previous + 2;
  }
  base->change_point = change;

  // 3. Font and style.
  int16_t styleIndex = base->style_index;
  if (font_name) {
    font_info font;
    GetMemoryRecord(doc->font_list, base->font_index, &font);
    SetFontName(font, font_name);
    // A nameless font is refused; its text takes the first font, as a
    // style naming no font reads it, and no later step sees index -1.
    int16_t added = lmAddNewFont(doc, &font);
    base->font_index = added < 0 ? 0 : added;
  }
  if (font_name || style) {
    style_info record;
    if (style) {
      record = *style;
    } else {
      GetMemoryRecord(doc->style_list, base->style_index, &record);
    }
    record.font_index = base->font_index;
    styleIndex = lmAddStyleInfo(doc, doc, 0, &record);
    if (record.embed_ref) {
      auto* embed = static_cast<lm_embed_rec*>(UseMemory(record.embed_ref));
      embed->style_index = styleIndex;
      UnuseMemory(record.embed_ref);
    }
    base->embed_flag = record.embed_ref != 0;
  }
  // 4. A character style run where the style changes.
  if (styleIndex != base->style_index) {
    RecordRun<style_info>(base->style_runs, doc->style_list, change, styleIndex, base->style_index);
    base->style_index = styleIndex;
  }
  // 5. A paragraph run at the paragraph's start.
  if (par) {
    par_info record = *par;
    int16_t parIndex = lmAddParInfo(doc, doc, 0, &record);
    if (parIndex != base->par_index) {
      RecordRun<par_info>(base->par_runs, doc->par_list, ParagraphStart(doc, *base.operator->()), parIndex,
                          base->par_index);
      base->par_index = parIndex;
    }
  }
  return 0;
}

int32_t lmInsertEmbed(lm_ref ref, memory_ref embed, int16_t kind, lm_embed_callback callback,
                      int32_t callback_value, style_info* style, const uint16_t* font_name,
                      int16_t draw_mode) {
  bool importing;
  {
    DocLock lock(ref);
    importing = lock.get()->import_base != 0;
  }
  if (importing) {
    style_info record;
    {
      DocLock lock(ref);
      lorim_rec* doc = lock.get();
      record = style ? *style : doc->globals->default_style;
      lmInitEmbedStyleInfo(doc, 0, embed, kind, callback, callback_value, &record, nullptr, nullptr, nullptr,
                           0);
    }
    const uint16_t placeholders[2] = {u'[', u']'};
    return lmInsertText(ref, placeholders, 2, font_name, &record, nullptr, draw_mode);
  }
  if (style || font_name) {
    int32_t insertion;
    font_info font{};
    {
      DocLock lock(ref);
      insertion = lmCurrentInsertion(lock.get());
      font = lock.get()->globals->default_font;
    }
    select_pair at{insertion, insertion};
    style_info styleMask;
    lmInitStyleMask(&styleMask, -1);
    font_info fontMask;
    std::memset(&fontMask, 0xFF, sizeof fontMask);
    if (font_name) {
      SetFontName(font, font_name);
    }
    if (style && font_name) {
      lmSetStyleAndFont(ref, &at, style, &styleMask, &font, &fontMask, 0);
    } else if (style) {
      lmSetStyleInfo(ref, &at, style, &styleMask, 0);
    } else {
      lmSetFontInfo(ref, &at, &font, &fontMask, 0);
    }
  }
  return lmInsertEmbedRef(ref, embed, -1, kind, callback, callback_value, draw_mode);
}

uint16_t lmGetLastInsert(lorim_rec* doc) {
  if (!doc || !doc->import_base) {
    return 0;
  }
  BaseLock base(doc->import_base);
  const int32_t count = base->blocks ? GetMemorySize(base->blocks) : 0;
  // Only the last two blocks are read: an empty last block looks at the
  // one before.
  for (int32_t i = count - 1; i >= 0 && i >= count - 2; --i) {
    text_block block;
    GetMemoryRecord(base->blocks, i, &block);
    const BlockChars text(block);
    if (text.size() > 0) {
      return text[text.size() - 1];
    }
    if (count == 1) {
      break;
    }
  }
  return 0;
}

void lmRemoveLastInsert(lorim_rec* doc, uint16_t c) {
  if (!doc || !doc->import_base) {
    return;
  }
  BaseLock base(doc->import_base);
  int32_t count = GetMemorySize(base->blocks);
  if (count <= 0) {
    return;
  }
  text_block last;
  GetMemoryRecord(base->blocks, count - 1, &last);
  int32_t length = last.text ? GetMemorySize(last.text) : 0;
  if (length <= 0 || last.end <= last.begin) {
    return;
  }
  uint16_t lastChar;
  GetMemoryRecord(last.text, length - 1, &lastChar);
  if (c != 0 && c != lastChar) {
    return;
  }
  SetMemorySize(last.text, length - 1);
  --last.end;
  Put(base->blocks, count - 1, last);
  base->count = std::max(base->count - 1, 0);
  // What the paragraph search read may now be written over.
  base->par_searched = 0;
  base->par_found = 0;
}

void lmEndImport(lm_ref ref, int16_t insertion, int16_t draw_mode) {
  memory_ref baseRef;
  lm_import_base base;
  bool outer;
  std::vector<frame_rec> frames;
  {
    DocLock lock(ref);
    lorim_rec* doc = lock.get();
    baseRef = doc->import_base;
    if (!baseRef) {
      return;
    }
    GetMemoryRecord(baseRef, 0, &base);
    // Taken while the import still stands, so running out of memory here
    // leaves it to be ended again or dropped.
    frames = Load<frame_rec>(base.frames);
    doc->import_base = base.previous;
    doc->import_in_progress = base.previous != 0;
    outer = base.previous != 0;
    lmm_globals* memory = Memory(doc);
    if (base.count > 0) {
      Protected(
          memory, [&] { RaisingOutOfMemory(memory, [&] { Merge(ref, doc, base); }); },
          [&](const EngineFailure& failure) {
            // The import still runs: the caller may end it again or drop
            // the document.
            doc->import_base = baseRef;
            doc->import_in_progress = 1;
            Raise(memory, failure.code, failure.info);
          });
    }
  }
  // Nothing from here to the frames asks for memory: the import is over.
  int32_t count = 0;
  for (int32_t i = 0; base.blocks && i < GetMemorySize(base.blocks); ++i) {
    text_block block;
    GetMemoryRecord(base.blocks, i, &block);
    count += std::max(block.end - block.begin, 0);
  }
  // The blocks (their text, lines and subref lists) now belong to the
  // document when text was merged.
  DisposeCollected(base, base.count <= 0 || count <= 0);
  DisposeMemory(baseRef);
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  size_t placed = 0;
  try {
    if (count > 0) {
      int32_t at = std::clamp(base.offset, 0, doc->text_size);
      int32_t caret = insertion ? at : std::min(at + count, doc->text_size);
      lmSetSelection(ref, caret, caret, 0, 0);
      ++doc->change_ctr;
    }
    for (; placed < frames.size(); ++placed) {
      lmInsertFrame(ref, &frames[placed], nullptr, 0);
    }
  } catch (...) {
    // The objects of the frames not placed are nobody's.
    for (size_t i = placed; i < frames.size(); ++i) {
      objects::DisposeUnplacedObject(frames[i]);
    }
    throw;
  }
  lmSetTerminatorFlag(doc);
  // Empty target links stay as the import made them: the document's hooks
  // have no slot to announce them through.
  lmInvalCharLocs(doc);
  if (draw_mode && !outer) {
    lmUpdateText(doc, &doc->device, 0, -1, 0, 0, nullptr, draw_mode, 1);
  }
}

}  // extern "C"
