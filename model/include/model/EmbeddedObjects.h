// Walkers over the objects embedded in a formatted text: the chapter-number
// fields, a flat list of every equation template, and the names of the
// document's background pictures (the "GR:" and "FP:" embeds of the smart
// fields are found by those names). Each walker keeps the text's document
// locked while it works.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "model/TemplateField.h"

namespace npoveq::model {

/// The template code of a chapter-number field.
inline constexpr int16_t kChapterTemplateCode = -73;
/// The template code EmbedEntry::GetTemplateCode answers for a symbol embed.
inline constexpr int16_t kSymbolEntryCode = -206;
/// A background picture's name block: bytes, of which 31 characters and the
/// terminating zero.
inline constexpr int32_t kEmbedNameBytes = 32;

/// One ~chapter template of a text.
class ChapterField : public TemplateField {
 public:
  using TemplateField::TemplateField;
  /// The number's decimal text becomes alternative 0's text; the owner is
  /// marked changed first.
  void SetNumber(int16_t number);
};
using ChapterFieldList = TemplateFieldList<ChapterField>;
using ChapterFieldIterator = TemplateFieldIterator<ChapterField>;

/// Appends a field for every ~chapter template below the subref (the top
/// level for 0), depth first, not looking inside a ~chapter. Nothing for an
/// empty text or one that cannot be opened.
void CollectChapterFields(const CArxCountedRef<MFormattedText>& text, memory_ref subref,
                          ChapterFieldList& list);
/// Shows the number in every ~chapter field of the text.
void NumberChapterFields(const CArxCountedRef<MFormattedText>& text, int16_t number);

/// One template of a text (index -1) or one symbol embed inside a template
/// (index: its text offset there).
class EmbedEntry : public TemplateField {
 public:
  EmbedEntry(const CArxCountedRef<MFormattedText>& owner, memory_ref subref, int32_t index)
      : TemplateField(owner, subref), index_(index) {}
  int32_t GetIndex() const { return index_; }
  /// The template's code; -206 for a symbol.
  int16_t GetTemplateCode() const;
  /// The template's fence code; 0 for a symbol.
  int16_t GetFence() const;
  /// The template's "~" name, or the symbol's name. Nothing when the owner
  /// has no document.
  void GetText(shell::UnicodeString& out) const;

 private:
  int32_t index_;
};
using EmbedEntryList = TemplateFieldList<EmbedEntry>;
using EmbedEntryIterator = TemplateFieldIterator<EmbedEntry>;

/// Appends an entry for every template of the text, parent before its
/// children, in document order.
void CollectEmbeds(const CArxCountedRef<MFormattedText>& text, EmbedEntryList& list);

/// The names of a document's background pictures: system-code-page text of
/// at most 31 characters in a 32-byte block per picture.
class EmbedNameTable {
 public:
  EmbedNameTable() = default;
  ~EmbedNameTable() { Detach(); }
  EmbedNameTable(const EmbedNameTable&) = delete;
  EmbedNameTable& operator=(const EmbedNameTable&) = delete;

  /// Takes the text's list of background pictures (of the text being
  /// edited: a template's when one is entered) and keeps it locked.
  void Attach(const CArxCountedRef<MFormattedText>& text);
  /// Unlocks the list and drops the text.
  void Detach();
  /// Pictures in the list; 0 without one.
  int32_t Count() const;
  /// The name of picture index; nothing for an index outside the count. A
  /// block without a zero ends the name at its size.
  void GetName(int32_t index, shell::UnicodeString& out) const;
  /// Picture index's name becomes the first 31 characters of the name;
  /// nothing for an index outside the count.
  void SetName(int32_t index, const shell::UnicodeString& name);

 private:
  CArxCountedRef<MFormattedText> text_;
  memory_ref list_ = 0;
  void* records_ = nullptr;
};

}  // namespace npoveq::model
