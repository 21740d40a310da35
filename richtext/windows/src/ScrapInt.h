// What the undo records share with the scrap documents.
#pragma once

#include <vector>

#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

/// Bits of the second flag word: a copy or paste is running in the
/// document; undo records are being prepared (scraps then apply their
/// paragraph formats whole).
enum : uint32_t { kMovingTextBit = 0x1000, kPreparingUndoBit = 0x200000 };

/// Merges the scrap into the target at the offset (-1: the insertion
/// point). par_flag 1 lets the first pasted paragraph's format win over a
/// paragraph that began before the paste.
void PasteScrapDocument(lm_ref target, lm_ref scrap, int32_t offset, int16_t text_only, int16_t draw_mode,
                        int16_t par_flag);

/// The records of a list (none for 0).
template <typename T>
std::vector<T> ListRecords(memory_ref list) {
  std::vector<T> records;
  if (list) {
    records.resize(static_cast<size_t>(GetMemorySize(list)));
    if (!records.empty()) {
      MemoryLock lock(list);
      std::memcpy(records.data(), lock.As<T>(), records.size() * sizeof(T));
    }
  }
  return records;
}

}  // namespace npoveq::richtext::windows
