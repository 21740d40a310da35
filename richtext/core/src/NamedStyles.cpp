// Named styles: a name bound to at most one character and one paragraph
// sheet, applied, renamed, deleted and merged, and kept in step with a
// linked document that holds the global named styles.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DocumentInt.h"
#include "StyleSheets.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

using Name = std::vector<uint16_t>;

// The named-style list is a memory_ref whose record count is the number of named styles. The
// public API numbers these one-based, while record positions are zero-based.
memory_ref NamedList(lorim_rec* doc) { return doc->named_styles; }

// Copies every record into a vector so callers can scan without holding the list locked. An empty
// list returns at once without taking a lock.
std::vector<named_style> Named(lorim_rec* doc) {
  memory_ref list = NamedList(doc);
  std::vector<named_style> styles(static_cast<size_t>(GetMemorySize(list)));
  if (!styles.empty()) {
    MemoryLock lock(list);
    std::copy_n(lock.As<named_style>(), styles.size(), styles.begin());
  }
  return styles;
}

// Takes a one-based index and reads record index - 1 into a local copy. Callers check the index
// with ValidIndex first.
named_style NamedAt(lorim_rec* doc, int32_t index) {
  named_style style;
  GetMemoryRecord(NamedList(doc), index - 1, &style);
  return style;
}

// Writes a named style back by one-based index. UseMemoryRecord is paired with UnuseMemory on the
// same list.
void PutNamed(lorim_rec* doc, int32_t index, const named_style& style) {
  *static_cast<named_style*>(UseMemoryRecord(NamedList(doc), index - 1, 0, 1)) = style;
  UnuseMemory(doc->named_styles);
}

// Valid indexes run from 1 to the record count. With three named styles, 1 to 3 pass and 0 and 4
// fail, so the 0 that IndexOfName returns on a miss is never valid.
bool ValidIndex(lorim_rec* doc, int32_t index) {
  return index >= 1 && index <= GetMemorySize(NamedList(doc));
}

/// A caller's name as stored: at most 63 characters.
Name StoredName(const uint16_t* name) {
  Name units;
  // Copying stops at a null pointer, at LM_NAMED_STYLE_CHARS units or at the first zero unit. A
  // null name therefore gives an empty name.
  for (int32_t i = 0; name && i < LM_NAMED_STYLE_CHARS && name[i]; ++i) {
    units.push_back(name[i]);
  }
  return units;
}

// Names compare as whole unit vectors, so two names are equal only when every unit and the length
// match.
Name NameOf(const named_style& style) { return StoredName(style.style_name); }

void SetName(named_style* style, const Name& name) {
  // Zeroing the whole field first keeps the stored name terminated and drops any units of a longer
  // previous name.
  std::memset(style->style_name, 0, sizeof style->style_name);
  std::copy(name.begin(), name.end(), style->style_name);
}

// Scans linearly and returns the one-based index of the first match. When two named styles share a
// name, the earlier one wins. 0 means not found.
int32_t IndexOfName(lorim_rec* doc, const Name& name) {
  std::vector<named_style> styles = Named(doc);
  for (size_t i = 0; i < styles.size(); ++i) {
    if (NameOf(styles[i]) == name) {
      return static_cast<int32_t>(i) + 1;
    }
  }
  return 0;
}

/// Suspends a document's link to its global document for a scope.
class LinkSuspended {
 public:
  // While the scope lasts, anything that reads this document's global_named_styles sees no link.
  // The destructor restores it on every exit path, including early returns.
  explicit LinkSuspended(lorim_rec* doc) : doc_(doc), link_(doc->global_named_styles) {
    doc->global_named_styles = 0;
  }
  ~LinkSuspended() { doc_->global_named_styles = link_; }
  LinkSuspended(const LinkSuspended&) = delete;
  LinkSuspended& operator=(const LinkSuspended&) = delete;
  // The saved link, because the field itself reads 0 during the scope.
  lm_ref link() const { return link_; }

 private:
  lorim_rec* doc_;
  lm_ref link_;
};

/// The formats of a named style: its sheets (when present) and the
/// character sheet's font.
struct Formats {
  // True only when CharSheet found the character sheet. style and font hold meaningful values only
  // then.
  bool hasStyle = false;
  // True only when ParSheet found the paragraph sheet. par holds meaningful values only then.
  bool hasPar = false;
  style_info style{};
  font_info font{};
  par_info par{};
};

Formats FormatsOf(lorim_rec* doc, const named_style& named) {
  Formats formats;
  // The font is derived only for a character sheet that was found. Otherwise it stays
  // value-initialized.
  formats.hasStyle = CharSheet(doc, named.char_sheet, &formats.style);
  if (formats.hasStyle) {
    formats.font = FontOfStyle(doc, formats.style);
  }
  formats.hasPar = ParSheet(doc, named.par_sheet, &formats.par);
  return formats;
}

/// Copies of another document's formats carry this document's default
/// procedures.
Formats WithProcsOf(const lorim_rec* doc, Formats formats) {
  // Sheets read from another document carry that document's procedures. Swapping in this
  // document's defaults comes before the formats are used to create or change sheets here.
  formats.style.procs = doc->globals->default_style.procs;
  formats.par.procs = doc->globals->default_par.procs;
  return formats;
}

/// The first named style (skip excepted) whose formats pass the test; 0
/// when none does.
template <typename Test>
int32_t FirstNamedWhere(lorim_rec* doc, int32_t skip, Test test) {
  // Scans a snapshot of the list. A skip of 0 excludes nothing, since indexes start at 1.
  std::vector<named_style> styles = Named(doc);
  for (size_t i = 0; i < styles.size(); ++i) {
    auto index = static_cast<int32_t>(i) + 1;
    if (index != skip && test(FormatsOf(doc, styles[i]))) {
      return index;
    }
  }
  return 0;
}

int32_t FindSame(lorim_rec* doc, const style_info* style, const font_info* font, const par_info* par,
                 int32_t skip) {
  // A null style, font or par puts no constraint on that side. With only style given, the first
  // named style whose character sheet equals it matches, whatever its paragraph sheet.
  return FirstNamedWhere(doc, skip, [&](const Formats& formats) {
    if (style && !(formats.hasStyle && lmBasicallyEqualStyles(&formats.style, style))) {
      return false;
    }
    if (font && !(formats.hasStyle && lmBasicallyEqualFonts(&formats.font, font))) {
      return false;
    }
    // A named style with no paragraph sheet still passes when par is given. Only a present
    // paragraph sheet that differs rejects it.
    return !(par && formats.hasPar && !lmBasicallyEqualPars(&formats.par, par));
  });
}

/// Renumbers the named-style index of every style and paragraph record
/// after named style `removed` was deleted.
void RenumberRecords(lorim_rec* doc, int32_t removed) {
  // Worked example with removed 2: index 2 becomes 0, meaning no named style, 3 becomes 2, 4
  // becomes 3, and 1 is unchanged.
  auto renumber = [&](int32_t& index) {
    if (index == removed) {
      index = 0;
    } else if (index > removed) {
      --index;
    }
  };
  {
    // The scope releases the style-list lock before the paragraph list is locked.
    int32_t count = GetMemorySize(doc->style_list);
    MemoryLock lock(doc->style_list);
    for (int32_t i = 0; i < count; ++i) {
      renumber(lock.As<style_info>()[i].named_style_index);
    }
  }
  int32_t count = GetMemorySize(doc->par_list);
  MemoryLock lock(doc->par_list);
  for (int32_t i = 0; i < count; ++i) {
    renumber(lock.As<par_info>()[i].named_style_index);
  }
}

void DeleteLocal(lorim_rec* doc, int32_t index) {
  // An invalid index is a no-op, including the 0 that a failed IndexOfName lookup passes in from
  // the rename, delete and merge paths.
  if (!ValidIndex(doc, index)) {
    return;
  }
  DeleteMemory(doc->named_styles, index - 1, 1);
  // The default is zero-based: it names named style default + 1.
  if (doc->default_named_style + 1 > index) {
    // Worked example: default 2 names style 3. Deleting style 1 or 2 makes the default 1, which
    // still names the same style. Deleting style 3 or a later one leaves it at 2. The value never
    // drops below 0.
    doc->default_named_style = std::max(doc->default_named_style - 1, 0);
  }
  // Records that point past the removed slot must shift down to follow the shortened list.
  RenumberRecords(doc, index);
}

void RenameLocal(lorim_rec* doc, int32_t index, const Name& name) {
  // The name is stored as given. No other named style with that name is looked for, and
  // IndexOfName later finds whichever comes first.
  if (!ValidIndex(doc, index)) {
    return;
  }
  named_style style = NamedAt(doc, index);
  SetName(&style, name);
  PutNamed(doc, index, style);
}

/// Gives every record of named style `from` the index `to`.
void ReassignRecords(lorim_rec* doc, int32_t from, int32_t to) {
  // Unlike RenumberRecords, only records equal to from change. Worked example: reassigning 2 to 5
  // and then deleting style 2 makes RenumberRecords turn those 5s into 4s, which matches the
  // shifted list.
  int32_t count = GetMemorySize(doc->style_list);
  MemoryLock styles(doc->style_list);
  for (int32_t i = 0; i < count; ++i) {
    if (styles.As<style_info>()[i].named_style_index == from) {
      styles.As<style_info>()[i].named_style_index = to;
    }
  }
  int32_t pars = GetMemorySize(doc->par_list);
  MemoryLock formats(doc->par_list);
  for (int32_t i = 0; i < pars; ++i) {
    if (formats.As<par_info>()[i].named_style_index == from) {
      formats.As<par_info>()[i].named_style_index = to;
    }
  }
}

/// Binds the sheet to named style index in the sheet's own record.
template <typename Record>
void BindSheet(memory_ref list, int16_t id, int32_t index) {
  // Only the first record with that sheet id and a use_count other than -1 is bound. Records with
  // use_count -1 are skipped.
  int32_t count = GetMemorySize(list);
  MemoryLock lock(list);
  for (int32_t i = 0; i < count; ++i) {
    Record& record = lock.As<Record>()[i];
    if (record.use_count != -1 && record.style_sheet_id == id) {
      record.named_style_index = index;
      return;
    }
  }
}

// Removes one use from the first matching live sheet record. An id of 0 or below changes nothing.
template <typename Record>
void DropSheetUse(memory_ref list, int16_t id) {
  int32_t count = GetMemorySize(list);
  MemoryLock lock(list);
  for (int32_t i = 0; i < count; ++i) {
    Record& record = lock.As<Record>()[i];
    if (id > 0 && record.use_count != -1 && record.style_sheet_id == id) {
      --record.use_count;
      return;
    }
  }
}

int32_t AddNamed(lorim_rec* doc, const Name& name, int16_t charSheet, int16_t parSheet) {
  // Adding an existing name rebinds that named style in place. The uses its current sheets held
  // are dropped before the new ones are bound.
  int32_t index = IndexOfName(doc, name);
  named_style style{};
  if (index) {
    style = NamedAt(doc, index);
    DropSheetUse<style_info>(doc->style_list, style.char_sheet);
    DropSheetUse<par_info>(doc->par_list, style.par_sheet);
  } else {
    SetName(&style, name);
    // A new name gets one appended record. Its one-based index is the list size after the append.
    AppendMemory(NamedList(doc), 1, 1);
    UnuseMemory(doc->named_styles);
    index = GetMemorySize(doc->named_styles);
  }
  // A zero sheet argument leaves that side as it was: the old id for an existing name, 0 for a new
  // one.
  if (charSheet) {
    style.char_sheet = charSheet;
    BindSheet<style_info>(doc->style_list, charSheet, index);
  }
  if (parSheet) {
    style.par_sheet = parSheet;
    BindSheet<par_info>(doc->par_list, parSheet, index);
  }
  PutNamed(doc, index, style);
  return index;
}

/// Makes sheets of the formats given and binds the name to them.
int32_t NewNamed(lm_ref ref, const Name& name, const style_info* style, const font_info* font,
                 const par_info* par) {
  // Sheets are made through the public calls before the document is locked for AddNamed. The font
  // is used only together with a style, and a null style or par makes no sheet for that side.
  int16_t charSheet = style ? lmNewStyle(ref, style, font) : 0;
  int16_t parSheet = par ? lmNewParStyle(ref, par) : 0;
  DocumentLock doc(ref);
  return AddNamed(doc.get(), name, charSheet, parSheet);
}

int32_t NewNamedFrom(lm_ref ref, const Name& name, const Formats& formats) {
  // Only the sides the formats actually have are passed, so a missing side creates no sheet.
  return NewNamed(ref, name, formats.hasStyle ? &formats.style : nullptr,
                  formats.hasStyle ? &formats.font : nullptr, formats.hasPar ? &formats.par : nullptr);
}

bool CharSidesDiffer(const Formats& a, const Formats& b) {
  // The character sides differ when only one of the two has a character sheet, or when both have
  // one but the style or font differs. Two missing sides count as equal.
  if (a.hasStyle != b.hasStyle) {
    return true;
  }
  return a.hasStyle &&
         !(lmBasicallyEqualStyles(&a.style, &b.style) && lmBasicallyEqualFonts(&a.font, &b.font));
}

bool ParSidesDiffer(const Formats& a, const Formats& b) {
  // The paragraph sides differ by the same rule: presence first, then equality when both are
  // present.
  if (a.hasPar != b.hasPar) {
    return true;
  }
  return a.hasPar && !lmBasicallyEqualPars(&a.par, &b.par);
}

/// The first named style (skip excepted) whose formats equal a named
/// style's as a whole. Unlike lmFindSameNamedStyle, a side that one of the
/// two lacks matches nothing: otherwise linking would merge a paragraph-only
/// named style into a character-only one and lose it.
int32_t FindSameFormats(lorim_rec* doc, const Formats& formats, int32_t skip) {
  // The skip lets a caller search for a style other than the one whose formats it passes.
  return FirstNamedWhere(doc, skip, [&](const Formats& other) {
    return !CharSidesDiffer(other, formats) && !ParSidesDiffer(other, formats);
  });
}

/// Brings named style index of the document to the global formats.
void TakeGlobalFormats(lm_ref ref, int32_t index, const Formats& global, bool redefineOnly) {
  named_style named;
  Formats local;
  {
    // The lock is released before lmChangeStyle and the other public calls run on the same ref.
    DocumentLock doc(ref);
    named = NamedAt(doc.get(), index);
    local = FormatsOf(doc.get(), named);
  }
  // When both sides have a sheet, it is redefined in place under its existing id. When only the
  // global side has one, a new sheet is created and bound. When only the local side has one, the
  // sheet is unbound. The last two happen only when redefineOnly is false.
  if (CharSidesDiffer(local, global)) {
    if (global.hasStyle && local.hasStyle) {
      lmChangeStyle(ref, named.char_sheet, &global.style, &global.font, 0);
    } else if (global.hasStyle && !redefineOnly) {
      named.char_sheet = lmNewStyle(ref, &global.style, &global.font);
      DocumentLock doc(ref);
      BindSheet<style_info>(doc->style_list, named.char_sheet, index);
    } else if (!redefineOnly) {
      named.char_sheet = 0;
    }
  }
  // Same three cases for the paragraph sheet.
  if (ParSidesDiffer(local, global)) {
    if (global.hasPar && local.hasPar) {
      lmChangeParStyle(ref, named.par_sheet, &global.par, 0);
    } else if (global.hasPar && !redefineOnly) {
      named.par_sheet = lmNewParStyle(ref, &global.par);
      DocumentLock doc(ref);
      BindSheet<par_info>(doc->par_list, named.par_sheet, index);
    } else if (!redefineOnly) {
      named.par_sheet = 0;
    }
  }
  // The record is written back because a sheet id may have changed or been cleared.
  DocumentLock doc(ref);
  PutNamed(doc.get(), index, named);
}

/// Applies the named style's character sheet (over whole paragraphs when
/// asked), redrawing only when no paragraph sheet follows, then its
/// paragraph sheet; 0 for an invalid index.
int16_t ApplyNamed(lm_ref ref, const select_pair* range, int32_t index, int16_t drawMode,
                   bool wholeParagraphs) {
  named_style named;
  Formats formats;
  {
    DocumentLock doc(ref);
    if (!ValidIndex(doc.get(), index)) {
      return 0;
    }
    named = NamedAt(doc.get(), index);
    // A sheet removed since it was bound applies nothing.
    formats = FormatsOf(doc.get(), named);
  }
  if (formats.hasStyle) {
    // With both sheets present, the character sheet is applied with mode 0. The caller's drawMode
    // is then used once, on the paragraph sheet.
    int16_t mode = formats.hasPar ? 0 : drawMode;
    if (wholeParagraphs) {
      lmSetStyleSheetAsPar(ref, range, named.char_sheet, mode);
    } else {
      lmSetStyleSheet(ref, range, named.char_sheet, mode);
    }
  }
  if (formats.hasPar) {
    lmSetParStyleSheet(ref, range, named.par_sheet, drawMode);
  }
  // Returns 1 when at least one sheet was applied. A valid index whose sheets have both vanished
  // returns 0.
  return formats.hasStyle || formats.hasPar ? 1 : 0;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmNewNamedStyle(lm_ref ref, const uint16_t* name, const style_info* style, const font_info* font,
                        const par_info* par) {
  Name stored = StoredName(name);
  // The style is created here first. Then, with this document's link suspended, a style with the
  // same name and formats is made in the linked global document, unless the link points back at
  // ref.
  int32_t index = NewNamed(ref, stored, style, font, par);
  DocumentLock doc(ref);
  LinkSuspended suspended(doc.get());
  if (lm_ref global = suspended.link(); global && global != ref) {
    NewNamed(global, stored, style, font, par);
  }
  return index;
}

int32_t lmNewNamedStyleMerge(lm_ref ref, uint16_t* name, const style_info* style, const font_info* font,
                             const par_info* par) {
  // When an existing named style matches by FindSame, nothing new is made. Its name is written
  // into the caller's buffer, which must hold the name plus a terminator.
  named_style found{};
  int32_t index;
  {
    DocumentLock doc(ref);
    index = FindSame(doc.get(), style, font, par, 0);
    if (index) {
      found = NamedAt(doc.get(), index);
    }
  }
  if (!index) {
    return lmNewNamedStyle(ref, name, style, font, par);
  }
  Name existing = NameOf(found);
  std::copy(existing.begin(), existing.end(), name);
  name[existing.size()] = 0;
  return index;
}

void lmMergeNamedStyles(lm_ref ref, const uint16_t* merged, const uint16_t* kept, int16_t) {
  Name from = StoredName(merged);
  Name to = StoredName(kept);
  // The merge runs in the global document first, with this document's link suspended, and then
  // locally.
  DocumentLock doc(ref);
  LinkSuspended suspended(doc.get());
  if (lm_ref global = suspended.link(); global && global != ref) {
    lmMergeNamedStyles(global, merged, kept, 0);
  }
  int32_t a = IndexOfName(doc.get(), from);
  int32_t b = IndexOfName(doc.get(), to);
  // Derived records move to b only when both names exist and differ.
  if (a && b && a != b) {
    named_style namedA = NamedAt(doc.get(), a);
    named_style namedB = NamedAt(doc.get(), b);
    par_info parA;
    par_info parB;
    // Paragraph records move only when both paragraph sheets are found. Character records below
    // follow the same rule.
    if (ParSheet(doc.get(), namedA.par_sheet, &parA) && ParSheet(doc.get(), namedB.par_sheet, &parB)) {
      MoveDerivedPars(doc.get(), parA, namedA.par_sheet, parB, namedB.par_sheet, b);
    }
    style_info styleA;
    style_info styleB;
    if (CharSheet(doc.get(), namedA.char_sheet, &styleA) &&
        CharSheet(doc.get(), namedB.char_sheet, &styleB)) {
      MoveDerivedStyles(doc.get(), styleA, namedA.char_sheet, styleB, namedB.char_sheet, b);
    }
    // The change counter is bumped and the text using b's sheets is invalidated so that it is
    // re-laid out.
    ++doc->change_ctr;
    InvalidateSheetText(doc.get(), namedB.char_sheet, /*paragraphs=*/false, 0);
    InvalidateSheetText(doc.get(), namedB.par_sheet, /*paragraphs=*/true, 0);
  }
  // When merged exists but kept does not, merged is still deleted. Worked example: merged at 3 and
  // kept missing deletes style 3, and RenumberRecords sets records that pointed at 3 to 0.
  if (a && a != b) {
    DeleteLocal(doc.get(), a);
  }
}

int32_t lmAddNamedStyle(lm_ref ref, const uint16_t* name, int16_t char_sheet, int16_t par_sheet) {
  // Binds existing sheet ids by name. Unlike lmNewNamedStyle, nothing is mirrored into the global
  // document.
  DocumentLock doc(ref);
  return AddNamed(doc.get(), StoredName(name), char_sheet, par_sheet);
}

int16_t lmApplyNamedStyle(lm_ref ref, const select_pair* range, const uint16_t* name, int16_t draw_mode) {
  // The temporary DocumentLock lasts only for this full expression, so the lock is released before
  // the style is applied.
  int32_t index = IndexOfName(DocumentLock(ref).get(), StoredName(name));
  return index ? lmApplyNamedStyleIndex(ref, range, index, draw_mode) : 0;
}

int16_t lmApplyNamedStyleAsPar(lm_ref ref, const select_pair* range, const uint16_t* name,
                               int16_t draw_mode) {
  int32_t index = IndexOfName(DocumentLock(ref).get(), StoredName(name));
  return index ? lmApplyNamedStyleIndexAsPar(ref, range, index, draw_mode) : 0;
}

int16_t lmApplyNamedStyleIndex(lm_ref ref, const select_pair* range, int32_t index, int16_t draw_mode) {
  return ApplyNamed(ref, range, index, draw_mode, /*wholeParagraphs=*/false);
}

int16_t lmApplyNamedStyleIndexAsPar(lm_ref ref, const select_pair* range, int32_t index, int16_t draw_mode) {
  return ApplyNamed(ref, range, index, draw_mode, /*wholeParagraphs=*/true);
}

// The count is also the highest valid index.
int32_t lmNumNamedStyles(lm_ref ref) { return GetMemorySize(NamedList(DocumentLock(ref).get())); }

int32_t lmGetNamedStyleIndex(lm_ref ref, const uint16_t* name) {
  // With a name, looks it up. With a null name, reads the named-style index from the current
  // selection instead.
  if (name) {
    return IndexOfName(DocumentLock(ref).get(), StoredName(name));
  }
  style_info style;
  style_info styleMask;
  lmGetStyleInfo(ref, nullptr, 0, &style, &styleMask);
  // The character side is taken only when its mask field and its index are both nonzero. Otherwise
  // the paragraph side's value is returned whenever its mask field is set, even when that value is
  // 0.
  if (style.named_style_index && styleMask.named_style_index) {
    return style.named_style_index;
  }
  par_info par;
  par_info parMask;
  lmGetParInfo(ref, nullptr, 0, &par, &parMask);
  return parMask.named_style_index ? par.named_style_index : 0;
}

int16_t lmGetNamedStyle(lm_ref ref, int32_t index, named_style* style) {
  DocumentLock doc(ref);
  if (!ValidIndex(doc.get(), index)) {
    return 0;
  }
  // The return value is 1 for any valid index, even with a null style, so the call also works as a
  // validity test.
  if (style) {
    *style = NamedAt(doc.get(), index);
  }
  return 1;
}

void lmGetNamedStyleInfo(lm_ref ref, int32_t index, style_info* style, font_info* font, par_info* par) {
  lmGetNamedStyleInfoEx(ref, index, style, font, par, 1, 1, 1);
}

void lmGetNamedStyleInfoEx(lm_ref ref, int32_t index, style_info* style, font_info* font, par_info* par,
                           int16_t style_flag, int16_t font_flag, int16_t par_flag) {
  // The flags decide which out-parameters receive full records. A present out-parameter whose flag
  // is zero gets only its sheet id and named-style index.
  DocumentLock doc(ref);
  const lm_globals* globals = doc->globals;
  if (!ValidIndex(doc.get(), index)) {
    // For an invalid index, par and font are filled regardless of their flags. font receives
    // record 0 of font_list.
    if (style && style_flag) {
      *style = globals->default_style;
    }
    if (par) {
      *par = globals->default_par;
    }
    if (font) {
      GetMemoryRecord(doc->font_list, 0, font);
    }
    return;
  }
  named_style named = NamedAt(doc.get(), index);
  style_info sheet;
  if (CharSheet(doc.get(), named.char_sheet, &sheet)) {
    if (style && style_flag) {
      *style = sheet;
    } else if (style) {
      style->style_sheet_id = sheet.style_sheet_id;
      style->named_style_index = sheet.named_style_index;
    }
    if (font && font_flag) {
      *font = FontOfStyle(doc.get(), sheet);
    }
  } else {
    // A missing character sheet yields the global default style and font, subject to their flags.
    if (style && style_flag) {
      *style = globals->default_style;
    }
    if (font && font_flag) {
      *font = globals->default_font;
    }
  }
  par_info parSheet;
  if (ParSheet(doc.get(), named.par_sheet, &parSheet)) {
    if (par && par_flag) {
      *par = parSheet;
    } else if (par) {
      par->style_sheet_id = parSheet.style_sheet_id;
      par->named_style_index = parSheet.named_style_index;
    }
  } else if (par && par_flag) {
    *par = globals->default_par;
  }
}

void lmRenameStyle(lm_ref ref, int32_t index, const uint16_t* name) {
  DocumentLock doc(ref);
  if (!ValidIndex(doc.get(), index)) {
    return;
  }
  Name old = NameOf(NamedAt(doc.get(), index));
  Name renamed = StoredName(name);
  // The global counterpart is found by the old name before the local rename. When the global
  // document lacks that name, the 0 index makes RenameLocal a no-op.
  if (lm_ref global = doc->global_named_styles; global && global != ref) {
    DocumentLock other(global);
    RenameLocal(other.get(), IndexOfName(other.get(), old), renamed);
  }
  RenameLocal(doc.get(), index, renamed);
}

void lmDeleteNamedStyle(lm_ref ref, int32_t index) {
  DocumentLock doc(ref);
  if (!ValidIndex(doc.get(), index)) {
    return;
  }
  // The global counterpart is looked up by this style's name while both documents are locked.
  if (lm_ref global = doc->global_named_styles; global && global != ref) {
    DocumentLock other(global);
    DeleteLocal(other.get(), IndexOfName(other.get(), NameOf(NamedAt(doc.get(), index))));
  }
  DeleteLocal(doc.get(), index);
}

void lmSetDefaultNamedStyle(lm_ref ref, int32_t index) {
  // Stored zero-based, so index 3 stores 2, and index 0 or 1 both store 0.
  DocumentLock(ref)->default_named_style = std::max(index - 1, 0);
}

// Returns the stored zero-based value, so after setting 3 this returns 2.
int32_t lmGetDefaultNamedStyle(lm_ref ref) { return DocumentLock(ref)->default_named_style; }

int16_t lmGetAppliedNamedStyle(lm_ref ref, const select_pair* range, uint16_t* name) {
  int16_t charId = 0;
  int16_t parId = 0;
  // A failed sheet query counts as no sheet. Only positive ids take part in the search below.
  if (!lmGetStyleSheet(ref, range, &charId)) {
    charId = 0;
  }
  if (!lmGetParStyleSheet(ref, range, &parId)) {
    parId = 0;
  }
  if (charId <= 0 && parId <= 0) {
    return 0;
  }
  if (name) {
    // Cleared before the search, so the caller sees an empty name when no named style matches.
    name[0] = 0;
  }
  DocumentLock doc(ref);
  for (const named_style& style : Named(doc.get())) {
    // The first named style that uses either sheet wins.
    if ((charId > 0 && style.char_sheet == charId) || (parId > 0 && style.par_sheet == parId)) {
      if (name) {
        Name found = NameOf(style);
        std::copy(found.begin(), found.end(), name);
        name[found.size()] = 0;
      }
      return 1;
    }
  }
  return 0;
}

int32_t lmSetGlobalNamedStyles(lm_ref ref, lm_ref global, int16_t delete_flag, int16_t match_flag) {
  if (!global || global == ref) {
    return 0;
  }
  DocumentLock doc(ref);
  // The link is cleared for the whole operation and set only at the end, after both documents have
  // been brought into step.
  doc->global_named_styles = 0;
  // Equal named styles of the document become one first.
  if (match_flag) {
    // After a deletion, i is not advanced, because the next style shifts into slot i. Worked
    // example: with styles 1 and 3 equal, records move to 3, style 1 is deleted, old 3 becomes 2
    // through RenumberRecords, and i = 1 then checks old style 2.
    for (int32_t i = 1; i <= GetMemorySize(NamedList(doc.get()));) {
      int32_t j = FindSameFormats(doc.get(), FormatsOf(doc.get(), NamedAt(doc.get(), i)), i);
      if (!j) {
        ++i;
        continue;
      }
      ReassignRecords(doc.get(), i, j);
      DeleteLocal(doc.get(), i);
    }
  }
  // n advances only when style n is kept.
  for (int32_t n = 1; n <= GetMemorySize(NamedList(doc.get()));) {
    named_style named = NamedAt(doc.get(), n);
    Formats local = FormatsOf(doc.get(), named);
    Name name = NameOf(named);
    int32_t counterpart = 0;
    Formats globalFormats;
    bool sameName = false;
    {
      DocumentLock other(global);
      if (match_flag) {
        // A counterpart is first sought by equal formats, when asked, and only then by name.
        counterpart = FindSameFormats(other.get(), local, 0);
      }
      if (!counterpart) {
        counterpart = IndexOfName(other.get(), name);
      }
      if (counterpart) {
        named_style theirs = NamedAt(other.get(), counterpart);
        // Only a counterpart with the same name pushes global formats into the local style. A
        // match by formats under another name leaves the local style unchanged.
        sameName = NameOf(theirs) == name;
        globalFormats = WithProcsOf(doc.get(), FormatsOf(other.get(), theirs));
      }
    }
    if (!counterpart) {
      // With no counterpart, the local style is either deleted or copied up into the global
      // document under its own name.
      if (delete_flag) {
        DeleteLocal(doc.get(), n);
        continue;
      }
      NewNamedFrom(global, name, local);
    } else if (sameName) {
      TakeGlobalFormats(ref, n, globalFormats, /*redefineOnly=*/false);
    }
    ++n;
  }
  // The snapshot is taken after the loop above may have added styles to the global document. Those
  // already exist locally by name and are skipped.
  std::vector<named_style> globalStyles;
  {
    DocumentLock other(global);
    globalStyles = Named(other.get());
  }
  for (const named_style& theirs : globalStyles) {
    Name name = NameOf(theirs);
    if (IndexOfName(doc.get(), name)) {
      continue;
    }
    Formats formats;
    {
      DocumentLock other(global);
      formats = WithProcsOf(doc.get(), FormatsOf(other.get(), theirs));
    }
    if (match_flag) {
      // With matching on, a local style with equal formats takes the global name instead of a
      // duplicate being created.
      if (int32_t same = FindSameFormats(doc.get(), formats, 0)) {
        RenameLocal(doc.get(), same, name);
        continue;
      }
    }
    NewNamedFrom(ref, name, formats);
  }
  doc->global_named_styles = global;
  return 0;
}

void lmUnsetGlobalNamedStyles(lm_ref ref) { DocumentLock(ref)->global_named_styles = 0; }

int32_t lmUpdateNamedStyleChild(lm_ref ref, const uint16_t* name, int16_t delete_flag) {
  Name wanted = StoredName(name);
  lm_ref global;
  int32_t index;
  {
    DocumentLock doc(ref);
    global = doc->global_named_styles;
    index = IndexOfName(doc.get(), wanted);
    // Without a link or a local style of that name, nothing happens. Every path returns 0.
    if (!global || !index) {
      return 0;
    }
    if (delete_flag) {
      // Only the local style is deleted. The global document is not touched.
      DeleteLocal(doc.get(), index);
      return 0;
    }
  }
  Formats globalFormats;
  {
    DocumentLock other(global);
    int32_t theirs = IndexOfName(other.get(), wanted);
    if (!theirs) {
      return 0;
    }
    // Both documents stay locked while the global formats are read and this document's procedures
    // are applied to them.
    DocumentLock doc(ref);
    globalFormats = WithProcsOf(doc.get(), FormatsOf(other.get(), NamedAt(other.get(), theirs)));
  }
  Formats local;
  {
    DocumentLock doc(ref);
    local = FormatsOf(doc.get(), NamedAt(doc.get(), index));
  }
  // Only sides the global style has can count as different. Worked example: global with only a
  // character sheet, local with both and an equal character sheet, gives false.
  bool differs = (globalFormats.hasStyle && (!local.hasStyle || CharSidesDiffer(local, globalFormats))) ||
                 (globalFormats.hasPar && (!local.hasPar || ParSidesDiffer(local, globalFormats)));
  if (differs) {
    // redefineOnly changes only sheets present on both sides. Local sheets are never added or
    // unbound here.
    TakeGlobalFormats(ref, index, globalFormats, /*redefineOnly=*/true);
  }
  return 0;
}

int32_t lmFindSameNamedStyle(lm_ref ref, const style_info* style, const font_info* font, const par_info* par,
                             int32_t skip) {
  // skip is a one-based index to ignore, and 0 ignores none. Returns the first match, or 0.
  return FindSame(DocumentLock(ref).get(), style, font, par, skip);
}

}  // extern "C"
