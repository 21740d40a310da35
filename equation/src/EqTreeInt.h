// What the equation-tree sources share: locks on a document and on a
// subref's records, the children of a subref as a plain list, and the
// 16-bit arithmetic of insets and extents.
#pragma once

#include <cstdint>
#include <vector>

#include "equation/EquationTree.h"
#include "richtext/core/Engine.h"

namespace npoveq::equation {

/// Locks a document record for the guard's lifetime.
class DocLock {
 public:
  explicit DocLock(lm_ref ref) : lock_(ref), doc_(lock_.As<lorim_rec>()) {}
  lorim_rec* get() const { return doc_; }
  lorim_rec* operator->() const { return doc_; }
  operator lorim_rec*() const { return doc_; }

 private:
  richtext::MemoryLock lock_;
  lorim_rec* doc_;
};

/// Locks a subref's records for the guard's lifetime.
class SubrefRecords {
 public:
  explicit SubrefRecords(memory_ref subref)
      : lock_(subref), records_(lock_.As<subref_rec>()), count_(GetMemorySize(subref)) {}
  subref_rec& first() const { return records_[0]; }
  /// The current alternative's record (record 0 when its number is out of
  /// range): the one the layout reads and writes.
  subref_rec& current() const {
    const int32_t index = records_[0].current_alt;
    return records_[index > 0 && index < count_ ? index : 0];
  }
  int32_t count() const { return count_; }
  subref_rec& at(int32_t index) const { return records_[index]; }

 private:
  richtext::MemoryLock lock_;
  subref_rec* records_;
  int32_t count_;
};

/// Record 0 of a subref, copied out.
subref_rec FirstRecordOf(memory_ref subref);
/// The current alternative's record, copied out.
subref_rec LayoutRecordOf(memory_ref subref);

/// The entries of the subref list of the first block of a text block list
/// (0 entries kept); empty for no list.
std::vector<memory_ref> FirstBlockSubrefs(memory_ref blocks);

/// The subrefs of the subref's current alternative (of the current text
/// for 0), as eqGetChildSubrefs lists them, 0 entries left out.
std::vector<memory_ref> ChildrenOf(lorim_rec* doc, memory_ref subref);

/// Whether the subref's current alternative (the current text for 0) has
/// a text block to list children from.
bool HasTextBlocks(lorim_rec* doc, memory_ref subref);

/// Child n (from 1) of that list, 0 entries counted; 0 out of range.
memory_ref NthChild(lorim_rec* doc, memory_ref subref, int32_t n);

/// The box's height.
inline int32_t HeightOf(const rectangle& r) { return r.bottom - r.top; }

/// Insets and extents are 16-bit: arithmetic on them wraps.
inline int16_t Wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

}  // namespace npoveq::equation
