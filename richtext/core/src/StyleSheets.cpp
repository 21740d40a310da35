// Style sheets: character and paragraph records that carry a positive
// sheet id and are never used by runs directly. Runs use records derived
// from a sheet (id -N); redefining a sheet changes each derived record only
// in the fields that still agree with the old sheet, so local overrides
// survive.
#include "StyleSheets.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

// Byte length of the leading part of a style record, everything before style_flags. lmChangeStyle
// copies only this prefix from the caller, and the mask copy and the match below are limited to
// it, so style_flags and every later field keep their stored values.
constexpr auto kStyleCompared = static_cast<int16_t>(offsetof(style_info, style_flags));
constexpr auto kParCompared = static_cast<int16_t>(offsetof(par_info, par_flags));

// A use_count of -1 marks a free slot in the list; every lookup and loop in this file skips such
// slots.
bool InUse(const style_info& style) { return style.use_count != -1; }
bool InUse(const par_info& par) { return par.use_count != -1; }

// Draw mode 1 is passed on as 5; any other mode, 0 included, is passed on unchanged.
int16_t DrawModeOf(int16_t drawMode) { return drawMode == 1 ? 5 : drawMode; }

// Copies the whole list into a vector. An empty list is never locked. The loops that write back
// through Put walk this copy, not a locked list.
template <typename Record>
std::vector<Record> Records(memory_ref list) {
  std::vector<Record> records(static_cast<size_t>(GetMemorySize(list)));
  if (!records.empty()) {
    MemoryLock lock(list);
    std::copy_n(lock.As<Record>(), records.size(), records.begin());
  }
  return records;
}

/// The records read in place, for the lookups that only read: they run at
/// every paragraph of an import, so copying the list each time cost more
/// than the search.
template <typename Record>
class InPlace {
 public:
  // A null or empty list gives size 0 and no base, so begin equals end and the loop body never
  // runs. ReadMemory is only taken when there is something to read.
  explicit InPlace(memory_ref list)
      : list_(list),
        size_(list ? static_cast<size_t>(GetMemorySize(list)) : 0),
        base_(size_ ? static_cast<const Record*>(ReadMemory(list)) : nullptr) {}
  // EndRead runs only when ReadMemory was taken, keeping the pair balanced.
  ~InPlace() {
    if (base_) EndRead(list_);
  }
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
  const Record* begin() const { return base_; }
  // With no base the result stays null, so no arithmetic is done on a null pointer.
  const Record* end() const { return base_ + (base_ ? size_ : 0); }

 private:
  memory_ref list_;
  size_t size_;
  const Record* base_;
};

// Writes one record in place and releases the list's use straight after.
template <typename Record>
void Put(memory_ref list, int32_t index, const Record& record) {
  *static_cast<Record*>(UseMemoryRecord(list, index, 0, 1)) = record;
  UnuseMemory(list);
}

/// A mask of every data field of a record (padding left 0).
style_info FieldMask(const style_info& any) {
  style_info mask;
  lmInitStyleMask(&mask, 0);
  lmSetMaskFromFlds(&any, &any, &mask, 0, 1, 0);
  return mask;
}

/// Every word of a paragraph format but the padding before its procedures.
par_info ParFieldMask() {
  par_info mask;
  lmInitParMask(&mask, -1);
  // kAfterLongs is the first byte past aux_par_long_14. The bytes from there up to procs are
  // zeroed, so they never take part in matching.
  constexpr size_t kAfterLongs = offsetof(par_info, aux_par_long_14) + sizeof(int32_t);
  std::memset(reinterpret_cast<uint8_t*>(&mask) + kAfterLongs, 0, offsetof(par_info, procs) - kAfterLongs);
  return mask;
}

// Calls the record's LM_STYLE_INIT procedure, if it has one, with the font the record names.
// Callers run this after changing a record's fields and before storing it.
void InitStyleRecord(lorim_rec* doc, style_info* style) {
  font_info font = FontOfStyle(doc, *style);
  if (auto init = StyleProc<LM_STYLE_INIT>(style->procs)) {
    init(doc, style, &font);
  }
}

// Derived records carry negative ids and removed sheets carry 0, so neither raises the result, and
// an empty list gives 0. For example, ids 1, 3 and -3 give 3, so lmNewStyle hands out 4.
template <typename Record>
int16_t MaxSheetId(memory_ref list) {
  int32_t greatest = 0;
  for (const Record& record : InPlace<Record>(list)) {
    if (InUse(record)) {
      greatest = std::max(greatest, record.style_sheet_id);
    }
  }
  return static_cast<int16_t>(greatest);
}

// Only records with a positive id are counted; derived records are not.
template <typename Record>
int32_t SheetCount(memory_ref list) {
  int32_t count = 0;
  for (const Record& record : InPlace<Record>(list)) {
    count += InUse(record) && record.style_sheet_id > 0 ? 1 : 0;
  }
  return count;
}

/// The n-th sheet (from 0, list order) and its id, 0 when there is none.
template <typename Record>
int16_t IndSheet(memory_ref list, int16_t n, Record* out) {
  // The post-increment compares before counting, so n = 0 is the first sheet. A negative n, or one
  // past the last sheet, finds nothing and gives 0; out may be null.
  int32_t seen = 0;
  for (const Record& record : InPlace<Record>(list)) {
    if (!InUse(record) || record.style_sheet_id <= 0) {
      continue;
    }
    if (seen++ == n) {
      if (out) {
        *out = record;
      }
      return static_cast<int16_t>(record.style_sheet_id);
    }
  }
  return 0;
}

/// The list index of sheet id, -1 when there is none.
template <typename Record>
int32_t SheetIndex(memory_ref list, int16_t id) {
  // Only a positive id names a sheet, so derived (negative) and removed (0) ids are never found.
  if (id <= 0) {
    return -1;
  }
  const InPlace<Record> records(list);
  for (const Record& record : records) {
    if (InUse(record) && record.style_sheet_id == id) {
      // The index is taken from the pointer while the records are still read; it stays valid as an
      // index after the read ends.
      return static_cast<int32_t>(&record - records.begin());
    }
  }
  return -1;
}

/// Marks the blocks that hold [begin, end) for layout again, and the
/// selection points there for recomputing.
void MarkRange(lorim_rec* doc, int32_t begin, int32_t end) {
  // A sheet's new metrics reach every cached measure of its text.
  lmInvalCharLocs(doc);
  // The selection points inside [begin, end) are recomputed after the character locations are
  // dropped.
  InvalSelect(doc, begin, end);
}

/// [begin, end) of the runs whose record carries id or -id; begin above
/// end when none does.
template <typename Record>
select_pair SheetRange(lorim_rec* doc, memory_ref runsRef, memory_ref list, int16_t id) {
  // begin starts at the text size and end at 0, so the first matching run sets both. When no run
  // matches, begin stays at or above end, which InvalidateSheetText tests.
  select_pair range{doc->text_size, 0};
  std::vector<Record> records = Records<Record>(list);
  std::vector<style_run> runs = Records<style_run>(runsRef);
  // The last run only closes the one before it, so it is never tested itself. For example, runs at
  // offsets 0, 10 and 25, where only the run at 10 carries id, give [10, 25).
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    // A run naming a record past the end of the list is skipped.
    if (runs[i].index >= records.size()) {
      continue;
    }
    auto carried = static_cast<int16_t>(records[runs[i].index].style_sheet_id);
    if (carried != id && carried != -id) {
      continue;
    }
    range.begin = std::min(range.begin, runs[i].offset);
    range.end = std::max(range.end, runs[i + 1].offset);
  }
  return range;
}

/// Rebuilds the small-caps companion of a record whose state changed.
void RefreshCompanion(lorim_rec* doc, const style_info& before, style_info* after) {
  // A record without small caps needs no companion, and its old companion is left as it is.
  if (!after->styles[LM_STYLE_SMALL_CAPS]) {
    return;
  }
  // If the record already had small caps and gets the same companion back, the use counts are
  // already right.
  int16_t companion = lmAddSmallCapsStyle(doc, nullptr, 9, after);
  if (before.styles[LM_STYLE_SMALL_CAPS] && companion == before.small_caps_index) {
    return;
  }
  // The list is locked after lmAddSmallCapsStyle returns, so the lock covers whatever that call
  // left in the list.
  MemoryLock lock(doc->style_list);
  style_info* styles = lock.As<style_info>();
  int32_t count = GetMemorySize(doc->style_list);
  // The old companion loses one use only if it was valid and in range. The new one always gains
  // one, and its index goes into after, which the caller stores.
  if (before.styles[LM_STYLE_SMALL_CAPS] && before.small_caps_index >= 0 && before.small_caps_index < count) {
    --styles[before.small_caps_index].use_count;
  }
  ++styles[companion].use_count;
  after->small_caps_index = companion;
}

/// The sheet gives up its own use and its id.
template <typename Record>
void RemoveSheet(lorim_rec* doc, memory_ref list, int16_t id) {
  // An unknown id changes nothing, not even change_ctr.
  int32_t at = SheetIndex<Record>(list, id);
  if (at < 0) {
    return;
  }
  auto* sheet = static_cast<Record*>(UseMemoryRecord(list, at, 0, 1));
  --sheet->use_count;
  // With id 0 the record is no longer found, counted or listed as a sheet. Records derived from it
  // keep their negative id.
  sheet->style_sheet_id = 0;
  UnuseMemory(list);
  ++doc->change_ctr;
}

/// Sets the applying-a-sheet bit for a scope and restores it.
class ApplyingSheet {
 public:
  // Keeps the bit's earlier state, so the destructor restores only that bit. An enclosing scope
  // that had already set it keeps it set.
  explicit ApplyingSheet(lorim_rec* doc) : doc_(doc), was_(doc->attributes2 & LM_ATTR2_APPLYING_SHEET) {
    doc->attributes2 |= LM_ATTR2_APPLYING_SHEET;
  }
  ~ApplyingSheet() {
    doc_->attributes2 = (doc_->attributes2 & ~static_cast<uint32_t>(LM_ATTR2_APPLYING_SHEET)) | was_;
  }
  ApplyingSheet(const ApplyingSheet&) = delete;
  ApplyingSheet& operator=(const ApplyingSheet&) = delete;

 private:
  lorim_rec* doc_;
  uint32_t was_;
};

// An unknown sheet id applies nothing.
void ApplyCharSheet(lm_ref ref, const select_pair* range, int16_t id, int16_t drawMode,
                    int16_t wholeParagraphs) {
  DocumentLock doc(ref);
  style_info sheet;
  if (!CharSheet(doc.get(), id, &sheet)) {
    return;
  }
  style_info mask;
  lmInitStyleMask(&mask, -1);
  // Declared after the DocumentLock, so the bit is restored before the document is released.
  ApplyingSheet applying(doc.get());
  lmChangeStyleInfo(doc.get(), range, &sheet, &mask, drawMode, wholeParagraphs);
}

/// Narrows a mask by the caller's, byte for byte.
template <typename Record>
void NarrowMask(Record* mask, const Record* given) {
  // A null caller mask leaves the full mask. Otherwise a zero byte in the caller's mask drops that
  // byte from the comparison.
  if (!given) {
    return;
  }
  auto* m = reinterpret_cast<uint8_t*>(mask);
  const auto* g = reinterpret_cast<const uint8_t*>(given);
  for (size_t i = 0; i < sizeof *mask; ++i) {
    m[i] &= g[i];
  }
}

}  // namespace

bool CharSheet(lorim_rec* doc, int16_t id, style_info* sheet) {
  int32_t at = SheetIndex<style_info>(doc->style_list, id);
  if (at < 0) {
    return false;
  }
  // The sheet record is copied out; the stored record is not changed.
  GetMemoryRecord(doc->style_list, at, sheet);
  return true;
}

bool ParSheet(lorim_rec* doc, int16_t id, par_info* sheet) {
  int32_t at = SheetIndex<par_info>(doc->par_list, id);
  if (at < 0) {
    return false;
  }
  GetMemoryRecord(doc->par_list, at, sheet);
  return true;
}

font_info FontOfStyle(const lorim_rec* doc, const style_info& style) {
  font_info font{};
  int32_t count = GetMemorySize(doc->font_list);
  if (count > 0) {
    // A font_index outside the font list falls back to font 0. With an empty font list the font
    // stays value-initialized.
    int32_t at = style.font_index < 0 || style.font_index >= count ? 0 : style.font_index;
    GetMemoryRecord(doc->font_list, at, &font);
  }
  return font;
}

void MoveDerivedStyles(lorim_rec* doc, const style_info& fromSheet, int16_t fromId, const style_info& toSheet,
                       int16_t toId, int32_t namedIndex) {
  // Only records that carry -fromId and have no embed_ref move. A sheet itself (positive id) is
  // never touched here.
  std::vector<style_info> records = Records<style_info>(doc->style_list);
  for (size_t i = 0; i < records.size(); ++i) {
    const style_info before = records[i];
    if (!InUse(before) || before.style_sheet_id != -fromId || before.embed_ref) {
      continue;
    }
    // Only the fields still as the old sheet had them follow the new one.
    style_info mask;
    lmInitStyleMask(&mask, -1);
    // For example, the old sheet had size 12 and font A; a derived record kept font A but set size
    // 14. After the sheet changes to size 16 and font B, the record takes font B and keeps size
    // 14.
    lmSetMaskFromFlds(&before, &fromSheet, &mask, 0, 0, 0);
    if (before.aux_long_10 != fromSheet.aux_long_10) {
      mask.aux_long_10 = 0;
    }
    if (before.user_data != fromSheet.user_data) {
      mask.user_data = 0;
    }
    // The id is kept out of the copy so it can be set to -toId explicitly.
    mask.style_sheet_id = 0;
    style_info after = before;
    lmSetFldsFromMask(&after, &toSheet, &mask, kStyleCompared);
    after.style_sheet_id = -toId;
    // A namedIndex of 0 keeps the record's own named style index.
    if (namedIndex) {
      after.named_style_index = namedIndex;
    }
    // The init procedure and the small-caps companion are brought up to date before the record is
    // stored at its old index.
    InitStyleRecord(doc, &after);
    RefreshCompanion(doc, before, &after);
    Put(doc->style_list, static_cast<int32_t>(i), after);
  }
}

void MoveDerivedPars(lorim_rec* doc, const par_info& fromSheet, int16_t fromId, const par_info& toSheet,
                     int16_t toId, int32_t namedIndex) {
  // Unlike character records, no embed_ref test, no init procedure and no companion apply here.
  std::vector<par_info> records = Records<par_info>(doc->par_list);
  for (size_t i = 0; i < records.size(); ++i) {
    const par_info before = records[i];
    if (!InUse(before) || before.style_sheet_id != -fromId) {
      continue;
    }
    par_info mask;
    lmInitParMask(&mask, -1);
    lmSetMaskFromFlds(&before, &fromSheet, &mask, 1, 0, 1);
    mask.style_sheet_id = 0;
    par_info after = before;
    lmSetFldsFromMask(&after, &toSheet, &mask, kParCompared);
    after.style_sheet_id = -toId;
    if (namedIndex) {
      after.named_style_index = namedIndex;
    }
    Put(doc->par_list, static_cast<int32_t>(i), after);
  }
}

void InvalidateSheetText(lorim_rec* doc, int16_t id, bool paragraphs, int16_t drawMode, SavedSubrefs* saved) {
  select_pair range = paragraphs ? SheetRange<par_info>(doc, doc->par_runs, doc->par_list, id)
                                 : SheetRange<style_info>(doc, doc->style_runs, doc->style_list, id);
  // When no run uses the sheet, nothing is marked, saved is not restored here, and nothing is
  // redrawn.
  if (range.begin >= range.end) {
    return;
  }
  MarkRange(doc, range.begin, range.end);
  // With saved, the nested texts inside the range are marked too, and saved is re-entered before
  // any redraw.
  if (saved) {
    InvalSubrefSelect(doc, range.begin, range.end);
    saved->Restore();
  }
  // Draw mode 0 marks the text but does not redraw it.
  if (drawMode) {
    lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, DrawModeOf(drawMode), 0);
  }
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int16_t lmNewStyle(lm_ref ref, const style_info* style, const font_info* font) {
  DocumentLock doc(ref);
  style_info sheet = *style;
  // Ids are never reused below the greatest sheet id. With sheets 1 and 4 in the list, the new
  // sheet gets 5.
  auto id = static_cast<int16_t>(MaxSheetId<style_info>(doc->style_list) + 1);
  sheet.style_sheet_id = id;
  sheet.style_flags |= LM_STYLE_SHEET_FLAG;
  // With a font given, the sheet's font_index points to a font added to the document; otherwise
  // the caller's index is kept.
  if (font) {
    font_info copy = *font;
    sheet.font_index = lmAddNewFont(doc.get(), &copy);
  }
  lmAddStyleInfo(doc.get(), nullptr, 8, &sheet);
  ++doc->change_ctr;
  return id;
}

void lmRemoveStyle(lm_ref ref, int16_t id) {
  DocumentLock doc(ref);
  RemoveSheet<style_info>(doc.get(), doc->style_list, id);
}

int32_t lmNumStyles(lm_ref ref) { return SheetCount<style_info>(DocumentLock(ref)->style_list); }

int16_t lmMaxStylesheetID(lm_ref ref) { return MaxSheetId<style_info>(DocumentLock(ref)->style_list); }

int16_t lmGetStyle(lm_ref ref, int16_t id, style_info* style) {
  DocumentLock doc(ref);
  return CharSheet(doc.get(), id, style) ? 1 : 0;
}

void lmChangeStyle(lm_ref ref, int16_t id, const style_info* style, const font_info* font,
                   int16_t draw_mode) {
  DocumentLock doc(ref);
  // An unknown id changes nothing.
  int32_t at = SheetIndex<style_info>(doc->style_list, id);
  if (at < 0) {
    return;
  }
  // The sheet's text is the main text's.
  SavedSubrefs saved(doc.get(), /*leave=*/true);
  style_info old;
  GetMemoryRecord(doc->style_list, at, &old);
  style_info sheet = old;
  // Only the compared prefix comes from the caller. style_flags and the fields after it keep the
  // sheet's stored values, and the id is then forced back to id.
  std::memcpy(static_cast<void*>(&sheet), style, static_cast<size_t>(kStyleCompared));
  sheet.style_sheet_id = id;
  // The sheet stays bound to its named style whatever the caller's record
  // says: derived records find their named style through it.
  sheet.named_style_index = old.named_style_index;
  if (font) {
    font_info copy = *font;
    sheet.font_index = lmAddNewFont(doc.get(), &copy);
  }
  InitStyleRecord(doc.get(), &sheet);
  // The sheet is stored first, and derived records are then compared with old, the record as it
  // stood before the change. fromId equals toId, so derived records keep -id.
  Put(doc->style_list, at, sheet);
  MoveDerivedStyles(doc.get(), old, id, sheet, id, 0);
  ++doc->change_ctr;
  InvalidateSheetText(doc.get(), id, /*paragraphs=*/false, draw_mode, &saved);
}

void lmSetStyleSheet(lm_ref ref, const select_pair* range, int16_t id, int16_t draw_mode) {
  ApplyCharSheet(ref, range, id, draw_mode, 0);
}

void lmSetStyleSheetAsPar(lm_ref ref, const select_pair* range, int16_t id, int16_t draw_mode) {
  ApplyCharSheet(ref, range, id, draw_mode, 1);
}

int16_t lmGetStyleSheet(lm_ref ref, const select_pair* range, int16_t* id) {
  style_info style;
  style_info mask;
  lmGetStyleInfo(ref, range, 0, &style, &mask);
  // A derived record's id is reported as its sheet's id: -3 gives 3.
  if (id) {
    *id = static_cast<int16_t>(std::abs(style.style_sheet_id));
  }
  // Returns 1 only when lmGetStyleInfo leaves the mask's id field set.
  return mask.style_sheet_id ? 1 : 0;
}

int16_t lmFindStyleSheet(lm_ref ref, const style_info* compare, const style_info* given) {
  DocumentLock doc(ref);
  style_info mask = FieldMask(*compare);
  NarrowMask(&mask, given);
  mask.style_sheet_id = 0;
  // The sheet id, the line metrics, the machine font fields and the user longs never take part in
  // the match, whatever the caller's mask says.
  mask.ascent = mask.descent = mask.leading = 0;
  mask.machine_font = 0;
  mask.machine_font_index = 0;
  std::fill(std::begin(mask.user_longs), std::end(mask.user_longs), 0);
  // Sheets are tried in list order, and the first match wins; 0 means none matched.
  for (const style_info& record : Records<style_info>(doc->style_list)) {
    if (InUse(record) && record.style_sheet_id > 0 &&
        lmStyleMatchesCriteria(&record, compare, &mask, nullptr, kStyleCompared)) {
      return static_cast<int16_t>(record.style_sheet_id);
    }
  }
  return 0;
}

int16_t lmGetIndStyleSheet(lm_ref ref, int16_t n, style_info* style) {
  return IndSheet<style_info>(DocumentLock(ref)->style_list, n, style);
}

int16_t lmNewParStyle(lm_ref ref, const par_info* par) {
  DocumentLock doc(ref);
  par_info sheet = *par;
  // Paragraph sheet ids are numbered apart from character sheet ids, from the paragraph list's own
  // greatest id.
  auto id = static_cast<int16_t>(MaxSheetId<par_info>(doc->par_list) + 1);
  sheet.style_sheet_id = id;
  sheet.par_flags |= LM_STYLE_SHEET_FLAG;
  lmAddParInfo(doc.get(), nullptr, 8, &sheet);
  ++doc->change_ctr;
  return id;
}

void lmRemoveParStyle(lm_ref ref, int16_t id) {
  DocumentLock doc(ref);
  RemoveSheet<par_info>(doc.get(), doc->par_list, id);
}

int32_t lmNumParStyles(lm_ref ref) { return SheetCount<par_info>(DocumentLock(ref)->par_list); }

int16_t lmMaxParStylesheetID(lm_ref ref) { return MaxSheetId<par_info>(DocumentLock(ref)->par_list); }

int16_t lmGetParStyle(lm_ref ref, int16_t id, par_info* par) {
  DocumentLock doc(ref);
  return ParSheet(doc.get(), id, par) ? 1 : 0;
}

void lmChangeParStyle(lm_ref ref, int16_t id, const par_info* par, int16_t draw_mode) {
  DocumentLock doc(ref);
  int32_t at = SheetIndex<par_info>(doc->par_list, id);
  if (at < 0) {
    return;
  }
  par_info old;
  GetMemoryRecord(doc->par_list, at, &old);
  par_info sheet = old;
  // As with character sheets, only the prefix before par_flags comes from the caller. Unlike
  // lmChangeStyle, no subrefs are saved and no init procedure is run.
  std::memcpy(static_cast<void*>(&sheet), par, static_cast<size_t>(kParCompared));
  sheet.style_sheet_id = id;
  sheet.named_style_index = old.named_style_index;
  Put(doc->par_list, at, sheet);
  MoveDerivedPars(doc.get(), old, id, sheet, id, 0);
  ++doc->change_ctr;
  InvalidateSheetText(doc.get(), id, /*paragraphs=*/true, draw_mode);
}

void lmSetParStyleSheet(lm_ref ref, const select_pair* range, int16_t id, int16_t draw_mode) {
  DocumentLock doc(ref);
  par_info sheet;
  if (!ParSheet(doc.get(), id, &sheet)) {
    return;
  }
  par_info mask;
  lmInitParMask(&mask, -1);
  // Declared after the DocumentLock, so the bit is restored while the document is still held.
  ApplyingSheet applying(doc.get());
  lmSetParInfoEx(ref, range, &sheet, &mask, 0, draw_mode);
}

int16_t lmGetParStyleSheet(lm_ref ref, const select_pair* range, int16_t* id) {
  par_info par;
  par_info mask;
  lmGetParInfo(ref, range, 0, &par, &mask);
  if (id) {
    *id = static_cast<int16_t>(std::abs(par.style_sheet_id));
  }
  // Returns 1 only when lmGetParInfo leaves the mask's id field set.
  return mask.style_sheet_id ? 1 : 0;
}

int16_t lmFindParStyleSheet(lm_ref ref, const par_info* compare, const par_info* given) {
  DocumentLock doc(ref);
  par_info mask = ParFieldMask();
  NarrowMask(&mask, given);
  // Only the sheet id is always left out of a paragraph match, unlike the character search.
  mask.style_sheet_id = 0;
  for (const par_info& record : Records<par_info>(doc->par_list)) {
    if (InUse(record) && record.style_sheet_id > 0 &&
        lmStyleMatchesCriteria(&record, compare, &mask, nullptr, kParCompared)) {
      return static_cast<int16_t>(record.style_sheet_id);
    }
  }
  return 0;
}

int16_t lmGetIndParStyleSheet(lm_ref ref, int16_t n, par_info* par) {
  return IndSheet<par_info>(DocumentLock(ref)->par_list, n, par);
}

par_info* lmLocateParStyleSheet(lorim_rec* doc, int16_t id) {
  int32_t at = SheetIndex<par_info>(doc->par_list, id);
  if (at < 0) {
    return nullptr;
  }
  // Unlike Put, the list's use is not released here: the returned pointer points into the list
  // while it is in use. When the id is not found, nothing is taken.
  return static_cast<par_info*>(UseMemory(doc->par_list)) + at;
}

}  // extern "C"
