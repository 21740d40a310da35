// The editing layer: lmInsert, lmInsertBytes and lmDelete. They delete the
// selection before inserting, cut large insertions into block-sized
// pieces, repair the block list, and redraw by the draw mode.
#include <algorithm>
#include <climits>
#include <vector>

#include "DocumentInt.h"
#include "EditInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

// A bit of attributes2 that, when set, stops lmInsert from repairing the block list after an
// insertion.
constexpr uint32_t kKeepBlocks2 = 0x1000;
// The threshold for inserted_since_repair. The piecewise path sets that count one above it, so the
// repair check after that path always passes unless the attributes2 bit is set.
constexpr int32_t kRepairAfter = 256;

int32_t MaxBlockChars(const lorim_rec* doc) {
  // A zero or negative limit in the globals falls back to 4096. lmInsert cuts insertions into
  // pieces of at most this many characters.
  return doc->globals->max_block_chars > 0 ? doc->globals->max_block_chars : 4096;
}

/// Collapses the selection to an insertion point at offset, marked for
/// recalculation; the anchor follows it.
void CollapseSelection(lorim_rec* doc, int32_t offset) {
  // The list is forced to exactly two points, the insertion point and its copy, which drops any
  // range or extra points.
  if (GetMemorySize(doc->selections) != 2) {
    SetMemorySize(doc->selections, 2);
  }
  MemoryLock lock(doc->selections);
  select_point* points = lock.As<select_point>();
  points[0].offset = offset;
  points[0].flags |= 0x1;
  points[1] = points[0];
  // With num_selects at 0, a later lmInsert at offset -1 deletes nothing before inserting.
  doc->num_selects = 0;
  doc->anchor = offset;
  doc->caret_values[0] = doc->caret_values[1] = 0;
}

/// The insertion style's record (the style at the insertion point when
/// none is set) and its font.
void InsertionStyle(lorim_rec* doc, style_info* style, font_info* font) {
  uint16_t index = doc->insert_style;
  // A style index of 0xFFFF, or one past the style list, falls back to the style at the insertion
  // point. If that is out of range too, style 0 is used.
  if (index == 0xFFFF || index >= GetMemorySize(doc->style_list)) {
    index = lmGetInsertionStyle(doc);
  }
  if (index >= GetMemorySize(doc->style_list)) {
    index = 0;
  }
  GetMemoryRecord(doc->style_list, index, style);
  int32_t fontIndex =
      style->font_index < 0 || style->font_index >= GetMemorySize(doc->font_list) ? 0 : style->font_index;
  GetMemoryRecord(doc->font_list, fontIndex, font);
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmInsert(lm_ref ref, const uint16_t* characters, int32_t count, int32_t offset, int16_t data_type,
                 int16_t modifiers, int16_t draw_mode) {
  if (count <= 0 || !characters) {
    return 0;
  }
  DocumentLock lock(ref);
  lorim_rec* doc = lock.get();
  if (data_type == 0 || data_type == 1 || data_type == 3) {
    return InsertTypedKeys(ref, doc, characters, count, offset, data_type, modifiers, draw_mode);
  }
  // Captured before pending keys are flushed and the selection deleted, so a full redraw can fall
  // back to it.
  memory_ref remembered = doc->active_subref;
  int32_t result = FlushPendingKeys(doc);
  if (draw_mode && !(doc->attributes & kAttrCaretKept)) {
    RemoveCaret(doc);
  }
  if (GetMemorySize(doc->selections) > 0) {
    MemoryLock points(doc->selections);
    points.As<select_point>()[0].flags &= static_cast<uint16_t>(~0x2);
  }
  ++doc->change_ctr;
  bool replaced = false;
  // With offset -1, a nonempty selection is deleted first. lmDelete is called with draw mode 0, so
  // it draws nothing itself, and the characters then go at the resulting insertion point.
  if (offset == -1) {
    if (doc->num_selects > 0) {
      lmDelete(ref, nullptr, 0);
      replaced = true;
    }
    offset = lmCurrentInsertion(doc);
  } else {
    offset = lmFixOffset(doc, offset);
  }

  const int32_t maxChars = MaxBlockChars(doc);
  int32_t first = 0;
  int32_t last = -1;
  memory_ref subref = remembered;
  bool inPlace = false;  // only the new characters need drawing
  // For example, with a limit of 4096 and 5000 characters, mode 1 becomes 5. The text then goes
  // through the piecewise loop and gets a full redraw.
  if (draw_mode == 1 && count > maxChars) {
    draw_mode = 5;
  }
  // This is a single raw insertion that reports what pagination rebuilt. kFastCharsOnly picks mode
  // 3, which draws just the new characters; otherwise mode 5 redraws first to last in the reported
  // subref.
  if (draw_mode == 1) {
    paginate_info info{};
    lmInsertRawData(doc, characters, count, offset, &info, data_type);
    draw_mode = (info.flags & kFastCharsOnly) ? 3 : 5;
    inPlace = draw_mode == 3;
    first = info.first;
    last = info.last;
    subref = info.subref;
    if (replaced) {
      inPlace = false;
      // Drawing only the new characters would leave the replaced ones on
      // the screen: everything is drawn again, as for typed text.
      draw_mode = 5;
      first = 0;
      last = -1;
      subref = remembered;
    }
  } else {
    if (count > maxChars) {
      lmInvalCharLocs(doc);
    }
    // For example, 10000 characters with a limit of 4096 go in as 4096, 4096 and 1808 at offset,
    // offset+4096 and offset+8192. A piece that leaves its block over the limit triggers a repair.
    for (int32_t done = 0; done < count;) {
      int32_t piece = std::min(count - done, maxChars);
      int32_t length = lmInsertRawData(doc, characters + done, piece, offset + done, nullptr, data_type);
      if (length > maxChars && lmFixBadBlocks(doc)) {
        lmInvalCharLocs(doc);
      }
      done += piece;
    }
    doc->inserted_since_repair = kRepairAfter + 1;
  }
  if (doc->inserted_since_repair > kRepairAfter && !(doc->attributes2 & kKeepBlocks2)) {
    // A repair that changes the blocks forces the redraw to start at 0 and rules out in-place
    // drawing.
    if (lmFixBadBlocks(doc)) {
      first = 0;
      inPlace = false;
    }
  }
  if (draw_mode) {
    // Only the new characters are drawn in place, from the insertion.
    if (!inPlace || subref || !DrawInsertedCharacters(doc, offset, count)) {
      UpdateText(doc, first, last, subref, draw_mode);
    }
    result = 1;
    RedrawPagesAfterInsertion(doc, draw_mode);
  }
  return result;
}

int32_t lmInsertBytes(lm_ref ref, const uint8_t* bytes, int32_t byte_count, int32_t offset, int16_t data_type,
                      int16_t modifiers, int16_t draw_mode) {
  if (byte_count <= 0 || !bytes) {
    return 0;
  }
  // The bytes are widened to 16-bit characters by the insertion style's conversion proc, or one
  // byte per character without one. The count is clamped to 0..byte_count, and any failure
  // disposes the buffer and returns 0.
  lmm_globals* memory = lmGetGlobals(ref)->mem_globals;
  memory_ref text = 0;
  int32_t result = 0;
  Protected(
      memory,
      [&] {
        style_info style;
        font_info font;
        {
          // This lock ends before lmInsert takes its own lock on the document.
          DocumentLock doc(ref);
          InsertionStyle(doc.get(), &style, &font);
          text = MemoryAllocID(memory, 2, byte_count, 0, doc->mem_id);
        }
        int32_t produced = byte_count;
        {
          MemoryLock chars(text);
          uint16_t* out = chars.As<uint16_t>();
          if (auto convert = StyleProc<LM_STYLE_BYTES_TO_UNICODE>(style.procs)) {
            produced = std::clamp(convert(bytes, out, &font, byte_count), 0, byte_count);
          } else {
            std::copy_n(bytes, byte_count, out);
          }
        }
        SetMemorySize(text, produced);
        if (produced > 0) {
          MemoryLock chars(text);
          result = lmInsert(ref, chars.As<uint16_t>(), produced, offset, data_type, modifiers, draw_mode);
        }
        DisposeMemory(text);
        // Zeroed so the failure handler, which disposes any nonzero buffer, cannot dispose it
        // again.
        text = 0;
      },
      [&](const EngineFailure&) {
        DisposeNonNilMemory(text);
        result = 0;
      });
  return result;
}

void lmDelete(lm_ref ref, const select_pair* range, int16_t draw_mode) {
  DocumentLock lock(ref);
  lorim_rec* doc = lock.get();
  FlushPendingKeys(doc);
  ++doc->change_ctr;
  if (draw_mode == 1) {
    draw_mode = 5;
  }
  // Split by table cells, so cells are emptied but never joined.
  memory_ref runs = CellSelections(doc, range);
  if (!runs) {
    return;
  }
  std::vector<select_pair> pairs = Pairs(runs);
  DisposeMemory(runs);
  if (pairs.empty()) {
    return;
  }
  // The selection collapses to the lowest begin before any raw deletion, so only one point has to
  // follow the changes.
  int32_t lowest = INT_MAX;
  for (const select_pair& pair : pairs) {
    lowest = std::min(lowest, pair.begin);
  }
  CollapseSelection(doc, lowest);
  int32_t removed = 0;
  for (const select_pair& pair : pairs) {
    // Each pair is reduced by what earlier pairs removed. With pairs 10–20 and 30–40, the first
    // removes 10 characters and the second then deletes 20–30.
    int32_t begin = pair.begin - removed;
    int32_t end = pair.end - removed;
    // Each raw call stops at its block's end.
    while (begin < end) {
      int32_t stop = end;
      lmDeleteRawData(doc, begin, &stop, nullptr);
      int32_t gone = stop - begin;
      // A raw call that removes nothing ends this pair, so the loop cannot spin.
      if (gone <= 0) {
        break;
      }
      end -= gone;
      removed += gone;
    }
  }
  // The minimum with text_size keeps the insertion point inside the shortened text.
  CollapseSelection(doc, std::min(lowest, doc->text_size));
  UpdateText(doc, 0, -1, doc->active_subref, draw_mode);
}

}  // extern "C"
