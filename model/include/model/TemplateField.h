// The base of every field object that stands for one template (or one
// embed) inside a formatted text: chapter numbers, the embed walker's
// entries and the smart fields above the model. A field is made for one
// operation and thrown away; what it shows lives in the text itself.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "model/PointerArray.h"
#include "richtext/core/Lorim.h"

namespace npoveq::model {

class TemplateField {
 public:
  /// Holds the owner and keeps its document locked (opened) for the field's
  /// whole life. An empty owner, or one that cannot be opened, gives a
  /// field whose GetDoc is 0.
  TemplateField(const CArxCountedRef<MFormattedText>& owner, memory_ref subref);
  /// Unlocks the document, then releases the owner.
  virtual ~TemplateField();
  TemplateField(const TemplateField&) = delete;
  TemplateField& operator=(const TemplateField&) = delete;

  /// The locked document; 0 when the owner has none.
  lm_ref GetDoc() const { return lock_.GetDocument(); }
  /// The owner counts as changed (its document is locked for change and
  /// unlocked again). Nothing for an empty owner.
  void Commit();
  const CArxCountedRef<MFormattedText>& GetOwner() const { return lock_.GetText(); }
  /// The template subref; for an embed, the subref whose text holds it (0
  /// for the top level).
  memory_ref GetSubref() const { return subref_; }

 private:
  MTextLock lock_;
  memory_ref subref_;
};

/// An owning list of fields of one kind, in the order they were added.
/// Destroying the list destroys every field it holds.
template <class Field>
class TemplateFieldList {
 public:
  TemplateFieldList() = default;
  ~TemplateFieldList() {
    for (int32_t i = 0; i < items_.GetCount(); ++i) delete static_cast<Field*>(items_.At(i));
  }
  TemplateFieldList(const TemplateFieldList&) = delete;
  TemplateFieldList& operator=(const TemplateFieldList&) = delete;

  int32_t Count() const { return items_.GetCount(); }
  /// Takes ownership of the field (null is ignored).
  void Add(Field* field) {
    if (field) items_.Append(field);
  }
  /// The field at the position; null outside 0 .. Count - 1.
  Field* At(int32_t position) const { return static_cast<Field*>(items_.At(position)); }

 private:
  PointerArray items_;
};

/// Walks a list from position 0: when Count is above 0, handle Current and
/// repeat while Next answers true.
template <class Field>
class TemplateFieldIterator {
 public:
  explicit TemplateFieldIterator(const TemplateFieldList<Field>& list) : list_(list) {}
  int32_t Count() const { return list_.Count(); }
  Field* Current() const { return list_.At(position_); }
  /// Advances; true while the new position holds a field.
  bool Next() { return ++position_ < list_.Count(); }

 private:
  const TemplateFieldList<Field>& list_;
  int32_t position_ = 0;
};

}  // namespace npoveq::model
