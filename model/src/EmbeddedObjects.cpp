// Walkers over the templates, chapter fields and background-picture names
// of a formatted text.
#include "model/EmbeddedObjects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::model {
namespace {

// Depth-first, in the order ChildSubrefs gives. Each chapter template found becomes a field and is
// not searched further; every other child is searched for chapters nested inside it.
void CollectChapters(const CArxCountedRef<MFormattedText>& text, lm_ref document, memory_ref subref,
                     ChapterFieldList& list, int32_t depth) {
  // Templates nest no deeper than the engine lets them; a damaged chain
  // stops here.
  if (depth > LM_MAX_SUBREF_DEPTH) return;
  for (memory_ref child : equation::ChildSubrefs(document, subref)) {
    if (eqGetTemplateCode(child) == kChapterTemplateCode) {
      list.Add(new ChapterField(text, child));
      continue;
    }
    CollectChapters(text, document, child, list, depth + 1);
  }
}

// The code of a general template, which templates also use for their slots.
constexpr int16_t kGeneralTemplateCode = -1;

// Every child of the top level (subref 0) is listed. Deeper down, slots are skipped but still
// searched, so what they hold appears. The -1 index marks each entry as a template entry rather
// than a symbol one.
void CollectTemplates(const CArxCountedRef<MFormattedText>& text, lm_ref document, memory_ref subref,
                      EmbedEntryList& list, int32_t depth) {
  if (depth > LM_MAX_SUBREF_DEPTH) return;
  for (memory_ref child : equation::ChildSubrefs(document, subref)) {
    // Inside a template, general templates are its slots (a fraction's
    // numerator and denominator): only what they hold is listed.
    if (subref == 0 || eqGetTemplateCode(child) != kGeneralTemplateCode) {
      list.Add(new EmbedEntry(text, child, -1));
    }
    CollectTemplates(text, document, child, list, depth + 1);
  }
}

}  // namespace

// The number becomes its decimal digits (12 gives "12", -3 gives "-3"), which replace the chapter
// template's text. Commit marks the owner changed first. Nothing is written when the owner has no
// document.
void ChapterField::SetNumber(int16_t number) {
  const shell::UnicodeString digits(static_cast<int>(number));
  Commit();
  if (!GetDoc()) return;
  eqSetSubrefText(GetDoc(), GetSubref(), 0, reinterpret_cast<const uint16_t*>(digits.Chars()),
                  digits.Length(), 0);
}

// The lock only keeps the document open while the walk runs; each field made holds its own lock
// for as long as it lives.
void CollectChapterFields(const CArxCountedRef<MFormattedText>& text, memory_ref subref,
                          ChapterFieldList& list) {
  if (text.IsNull()) return;
  MTextLock lock(text);
  if (!lock.GetDocument()) return;
  CollectChapters(text, lock.GetDocument(), subref, list, 0);
}

// Every chapter field in the whole text gets the same number. The list deletes the fields, and
// with them their locks, when it goes out of scope.
void NumberChapterFields(const CArxCountedRef<MFormattedText>& text, int16_t number) {
  ChapterFieldList list;
  CollectChapterFields(text, 0, list);
  for (int32_t i = 0; i < list.Count(); ++i) list.At(i)->SetNumber(number);
}

// An index other than -1 marks a symbol embed at that offset, which reports kSymbolEntryCode
// rather than a template code.
int16_t EmbedEntry::GetTemplateCode() const {
  if (index_ != -1) return kSymbolEntryCode;
  return eqGetTemplateCode(GetSubref());
}

int16_t EmbedEntry::GetFence() const {
  if (index_ != -1) return 0;
  return static_cast<int16_t>(eqGetSubrefFence(GetSubref()));
}

// For a template entry, out gets the template's name, but only below the top level. For a symbol
// entry, the subref is entered, the first embed from the entry's offset is found, its symbol id is
// read and the id's name is looked up. out is left unchanged when there is no document or no embed
// is found.
void EmbedEntry::GetText(shell::UnicodeString& out) const {
  const lm_ref document = GetDoc();
  if (!document) return;
  if (index_ == -1) {
    if (GetSubref()) out = TemplateNameForCode(eqGetTemplateCode(GetSubref()));
    return;
  }
  eqEnterSubref(document, GetSubref());
  int32_t offset = index_;
  const memory_ref embed = lmFindNextEmbed(document, &offset, 0, 0);
  if (embed) {
    int32_t id = 0;
    {
      // The memory lock is scoped so the embed is unlocked before the name lookup runs.
      richtext::MemoryLock lock(embed);
      id = eqSymbolEmbedId(lock.As<lm_embed_rec>());
    }
    // One unit beyond the longest name, all zero, keeps the result terminated whatever the lookup
    // writes.
    uint16_t name[EQ_SYMBOL_NAME_UNITS + 1] = {};
    eqFindSymbolNameForID(document, id, name);
    out = shell::UnicodeString(reinterpret_cast<const char16_t*>(name));
  }
  eqLeaveSubref(document, GetSubref());
}

void CollectEmbeds(const CArxCountedRef<MFormattedText>& text, EmbedEntryList& list) {
  if (text.IsNull()) return;
  MTextLock lock(text);
  if (!lock.GetDocument()) return;
  CollectTemplates(text, lock.GetDocument(), 0, list, 0);
}

// Detach comes first so a list held from an earlier text is released. The new list is kept in use,
// so records_ stays valid until Detach.
void EmbedNameTable::Attach(const CArxCountedRef<MFormattedText>& text) {
  Detach();
  if (text.IsNull()) return;
  text_ = text;
  memory_ref list = 0;
  text_->SendMessage(LM_GETBACKGROUNDS, 0, reinterpret_cast<LPARAM>(&list));
  list_ = list;
  if (list_) records_ = UseMemory(list_);
}

void EmbedNameTable::Detach() {
  if (list_) UnuseMemory(list_);
  list_ = 0;
  records_ = nullptr;
  text_.Release();
}

// The number of background records is the size GetMemorySize reports for the list; 0 when nothing
// is attached.
int32_t EmbedNameTable::Count() const { return list_ ? GetMemorySize(list_) : 0; }

// An index outside 0 .. Count - 1, or a record without a picture block, leaves out unchanged.
void EmbedNameTable::GetName(int32_t index, shell::UnicodeString& out) const {
  if (!list_ || index < 0 || index >= Count()) return;
  const memory_ref block = static_cast<const lm_background_rec*>(records_)[index].picture;
  if (!block) return;
  // The name ends at its zero, or at the block's end when a damaged file
  // left none.
  const int32_t size = std::min(GetByteSize(block), kEmbedNameBytes);
  richtext::MemoryLock lock(block);
  const char* bytes = lock.As<const char>();
  const int32_t length = static_cast<int32_t>(std::find(bytes, bytes + size, '\0') - bytes);
  out = shell::UnicodeString(bytes, length);
}

// The name is cut to kEmbedNameBytes - 1 system-code-page bytes. The zeroed buffer keeps a
// terminating zero. The block is then reshaped to exactly kEmbedNameBytes one-byte records before
// it is overwritten.
void EmbedNameTable::SetName(int32_t index, const shell::UnicodeString& name) {
  if (!list_ || index < 0 || index >= Count()) return;
  const memory_ref block = static_cast<const lm_background_rec*>(records_)[index].picture;
  if (!block) return;
  char bytes[kEmbedNameBytes] = {};
  const char* text = name.SystemText();
  std::strncpy(bytes, text, kEmbedNameBytes - 1);
  // A block read from a file may hold records of another size.
  if (GetMemoryRecSize(block) != 1) SetMemoryRecSize(block, 1, kEmbedNameBytes);
  SetMemorySize(block, kEmbedNameBytes);
  richtext::MemoryLock lock(block);
  std::memcpy(lock.As<char>(), bytes, kEmbedNameBytes);
}

}  // namespace npoveq::model
