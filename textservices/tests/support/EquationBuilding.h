// Building equations inside a formatted text's document for the exporter
// tests: entering a template's text at its end, typing there, inserting
// templates, and reading exported UTF-16 bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "equation/EquationTemplates.h"
#include "model/CArxCountedRef.h"
#include "model/MMemoryHolder.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefs.h"

namespace npoveq::equation::testing {

/// The little-endian UTF-16 units an export left in the holder.
inline std::u16string UnitsOf(const model::CArxCountedRef<model::MMemoryHolder>& holder) {
  std::u16string text;
  if (holder.IsNull() || holder->GetSize() < 2) return text;
  text.resize(static_cast<size_t>(holder->GetSize() / 2));
  richtext::MemoryLock lock(holder->GetMemory());
  const auto* bytes = lock.As<const uint8_t>();
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return text;
}

/// The document's record, locked while the helper runs.
class Record {
 public:
  explicit Record(lm_ref doc) : doc_(doc), record_(static_cast<lorim_rec*>(UseMemory(doc))) {}
  ~Record() { UnuseMemory(doc_); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  lorim_rec* operator->() const { return record_; }
  lorim_rec* get() const { return record_; }

 private:
  lm_ref doc_;
  lorim_rec* record_;
};

/// Leaves every entered template: the insertion point is back in the main
/// text.
inline void Leave(lm_ref doc) { lmRestoreSubRefs(Record(doc).get(), 0); }

/// Puts the insertion point at the end of the subref's text (the main text
/// for 0).
inline void EnterAtEnd(lm_ref doc, memory_ref subref) {
  Leave(doc);
  if (!subref) {
    lmSetSelection(doc, 0x0FFFFFFF, 0x0FFFFFFF, 0, 0);
    return;
  }
  Record record(doc);
  subref_rec first;
  GetMemoryRecord(subref, 0, &first);
  const select_pair end{first.text_size, first.text_size};
  DisposeNonNilMemory(lmSetNestedFocus(record.get(), subref, &end, 0));
}

/// Inserts a template at the end of the subref's text; nothing is left
/// entered.
inline memory_ref InsertAt(lm_ref doc, memory_ref subref, int16_t code) {
  EnterAtEnd(doc, subref);
  eq_object_rec out{};
  eqInsertTemplate(doc, code, &out, 0, 0, 0);
  Leave(doc);
  return out.subref.subref;
}

/// Types at the end of the subref's text; nothing is left entered.
inline void TypeIn(lm_ref doc, memory_ref subref, const std::u16string& text) {
  EnterAtEnd(doc, subref);
  lmInsert(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
  Leave(doc);
}

}  // namespace npoveq::equation::testing
