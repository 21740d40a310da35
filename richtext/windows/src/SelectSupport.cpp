// The small helpers the selection files share: selection points and line
// pieces copied out of their blocks, laying a block out, and the device
// and caret hooks.
#include "SelectInt.h"

#include <algorithm>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

// Returns max(count, 2) records, where count is the list's memory size. A missing or empty list
// gives two zeroed records. A one-record list gives that record twice: for example, a single
// insertion point P comes back as {P, P}. Callers can therefore always read records 0 and 1.
std::vector<select_point> GetPoints(lorim_rec* doc) {
  const int32_t count = doc->selections ? GetMemorySize(doc->selections) : 0;
  std::vector<select_point> points(static_cast<size_t>(std::max(count, 2)));
  if (count > 0) {
    MemoryLock lock(doc->selections);
    std::copy_n(lock.As<select_point>(), count, points.begin());
  }
  if (count == 1) {
    points[1] = points[0];
  }
  return points;
}

// Creates the list on first use. It then resizes the list to exactly points.size() before copying,
// so padding that GetPoints added is stored too: a one-record list read and put back holds two
// records.
void PutPoints(lorim_rec* doc, const std::vector<select_point>& points) {
  if (!doc->selections) {
    doc->selections = lmAllocateNewRef(doc->globals->mem_globals, sizeof(select_point), 0, 2, 1);
  }
  SetMemorySize(doc->selections, static_cast<int32_t>(points.size()));
  MemoryLock lock(doc->selections);
  std::copy(points.begin(), points.end(), lock.As<select_point>());
}

// With no ranges counted, an insertion point takes two records. Otherwise each range takes two,
// capped by what is available: num_selects 3 with 8 records available gives 6.
size_t UsedPoints(const lorim_rec* doc, size_t available) {
  if (doc->num_selects == 0) {
    return std::min<size_t>(2, available);
  }
  return std::min(available, size_t{2} * doc->num_selects);
}

// Copies the whole list, so callers can index pieces without keeping block.lines locked.
std::vector<line_segment> PiecesOf(const text_block& block) {
  if (!block.lines) {
    return {};
  }
  std::vector<line_segment> pieces(static_cast<size_t>(GetMemorySize(block.lines)));
  MemoryLock lock(block.lines);
  std::copy_n(lock.As<line_segment>(), pieces.size(), pieces.begin());
  return pieces;
}

// Stops at the first record flagged kEndPiece and never counts the last record, whatever its
// flags. For example, flags {a, b, 0xFFFF, x} give 2, and an empty or one-record list gives 0.
int32_t PieceCount(const std::vector<line_segment>& pieces) {
  int32_t count = 0;
  while (count + 1 < static_cast<int32_t>(pieces.size()) && pieces[count].flags != kEndPiece) {
    ++count;
  }
  return count;
}

text_block BlockRecord(lorim_rec* doc, int32_t index) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, index, &block);
  return block;
}

// The block array stays locked only while lmPaginateBlock works on the record in place. The record
// is read again afterwards, so the caller sees what pagination changed.
text_block PaginateBlockAt(lorim_rec* doc, int32_t index) {
  {
    MemoryLock blocks(doc->text_blocks);
    lmPaginateBlock(doc, blocks.As<text_block>() + index, nullptr, 1);
  }
  return BlockRecord(doc, index);
}

// The found index is held in 16 bits, so blocks beyond 65535 cannot be reported.
int32_t BlockIndexAt(lorim_rec* doc, int32_t offset) {
  uint16_t index = 0;
  lmFindTextBlock(doc, offset, &index, 1, 1);
  UnuseMemory(doc->text_blocks);
  return index;
}

// Does nothing when no device hook is installed, so callers need not check first.
void CallDeviceHook(lorim_rec* doc, int16_t verb) {
  if (auto hook = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks)) {
    hook(doc, verb, &doc->device, nullptr);
  }
}

// The hook works on a copy of record 0, which is then written back into the still-existing list.
// Without a hook or with an empty list, nothing is called or changed.
void CallCursorHook(lorim_rec* doc, int16_t verb) {
  auto hook = Hook<LM_HOOK_DRAW_CURSOR>(doc->hooks);
  if (!hook || !doc->selections || GetMemorySize(doc->selections) < 1) {
    return;
  }
  select_point insertion;
  GetMemoryRecord(doc->selections, 0, &insertion);
  hook(doc, &insertion, verb);
  // The hook may have computed the point's line and carets; keep them.
  MemoryLock lock(doc->selections);
  *lock.As<select_point>() = insertion;
}

// The device is prepared and clipped before the cursor is drawn and released after it. Every call
// pairs verb 0 with verb 1.
void DrawCursorBracketed(lorim_rec* doc, int16_t verb) {
  CallDeviceHook(doc, 0);
  lmClipGrafDevice(doc, 0, 0);
  CallCursorHook(doc, verb);
  CallDeviceHook(doc, 1);
}

// The count is clamped to 0..0x7FFF because it is passed on as int16_t. A zero count, or a piece
// without a successor in the list, yields count + 1 zeros with no call made.
std::vector<int32_t> PiecePositions(lorim_rec* doc, int32_t blockIndex,
                                    const std::vector<line_segment>& pieces, int32_t index, int32_t count) {
  count = std::clamp(count, 0, 0x7FFF);
  std::vector<int32_t> out(static_cast<size_t>(count) + 1, 0);
  if (count == 0 || index < 0 || index + 1 >= static_cast<int32_t>(pieces.size())) {
    return out;
  }
  // lmGetSpecialLocs reads the piece's successor, so the piece is passed
  // inside its list.
  const line_segment* piece = &pieces[static_cast<size_t>(index)];
  memory_ref positions = 0;
  {
    MemoryLock blocks(doc->text_blocks);
    positions = lmGetSpecialLocs(doc, blocks.As<text_block>() + blockIndex, piece,
                                 static_cast<int16_t>(count), static_cast<int16_t>(lmGetJExtra(piece)), 2);
  }
  {
    MemoryLock lock(positions);
    // Copies no more than count + 1 values. If the returned list is shorter, the tail stays 0.
    const int32_t size = std::min(GetMemorySize(positions), count + 1);
    std::copy_n(lock.As<int32_t>(), size, out.begin());
  }
  DisposeMemory(positions);
  return out;
}

int32_t BoundaryPosition(lorim_rec* doc, int32_t blockIndex, const std::vector<line_segment>& pieces,
                         int32_t index, int32_t count) {
  // The last of the count + 1 positions is the boundary itself. It is 0 whenever PiecePositions
  // returns early.
  return PiecePositions(doc, blockIndex, pieces, index, count).back();
}

}  // namespace npoveq::richtext::windows
