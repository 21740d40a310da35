// What the container, exclusion and frame code share: the rectangle lists
// of the page and exclusion shapes with their reference values, the first
// text a change can affect, and the paragraph attachments of exclusion
// areas.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// The rectangles of a shape after its bounds (record 0).
std::vector<rectangle> ShapeRects(shape_ref shape);

/// Exclusion areas of the document: 0 when its exclusion shape is empty.
int32_t ExclusionCount(const lorim_rec* doc);

/// Brings a reference list to exactly count values (new ones 0).
void SyncRefs(memory_ref refs, int32_t count);

/// The value at index (from 0) of a 32-bit list, 0 outside it.
int32_t RefAt(memory_ref refs, int32_t index);

/// Marks the text from the offset to the end for layout again.
void MarkTextFrom(lorim_rec* doc, int32_t offset);

/// The first offset an exclusion rectangle can affect; marks the text from
/// there.
int32_t ExclusionChangeOffset(lorim_rec* doc, const rectangle& r);

/// Lays the text out again from the offset and draws it (mode 0: nothing).
void UpdateFrom(lorim_rec* doc, int32_t offset, int16_t drawMode);

/// Draws the pages again after the exclusion areas changed.
void DrawPagesAgain(lorim_rec* doc, int16_t drawMode);

/// The paragraph [begin, end) around an offset.
select_pair ParagraphAround(lorim_rec* doc, int32_t offset);

/// Area rectangle n (of count) as lmGetContainer gives it; empty when
/// there is none.
void GetAreaRect(lorim_rec* doc, shape_ref shape, int32_t number, int32_t count, int16_t scrolled,
                 int16_t scaled, rectangle* r);

/// The area rectangle under a window point (unscaled, then scrolled); 0 in
/// none.
int16_t PointInArea(lorim_rec* doc, shape_ref shape, const co_ordinate* point, int32_t* number);

/// Paragraph attachments: the (paragraph begin, exclusion number) records.
std::vector<style_run> Attachments(const lorim_rec* doc);
void StoreAttachments(lorim_rec* doc, const std::vector<style_run>& runs);

}  // namespace npoveq::richtext
