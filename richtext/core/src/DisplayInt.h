// What the display share keeps between its files: the attribute bits it
// reads and sets, the drawing origin, the border sides shared by the page
// and line-highlight procedures, the page background, and the calls into
// layout and frames (one block laid out, every frame drawn) that drawing
// makes.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

// Attribute bits of the document record that drawing reads.
inline constexpr uint32_t kAttrCaretShown = 0x40000;
inline constexpr uint32_t kAttrInactive = 0x30000;
inline constexpr uint32_t kAttrScaledClip = 0x80000;
inline constexpr uint32_t kAttrDrawing = 0x100000;  ///< set for the offscreen modes during one loop
inline constexpr uint32_t kAttrPrinting = 0x200000;
inline constexpr uint32_t kAttrDrawStarted = 0x400;
inline constexpr uint32_t kAttr2PagesChanged = 0x400000;
inline constexpr uint32_t kAttr2ExclusionChanged = 0x800000;

/// Block flags that ask for layout: rebuild, re-place, rebuild whole,
/// set the direction.
inline constexpr uint16_t kBlockNeedsWork = 0x0001 | 0x0002 | 0x0080 | 0x0800;

/// The offscreen copy asks for another band at most this many times; a
/// machine layer that never answers "done" cannot hang a display call.
inline constexpr int32_t kMaxBands = 4096;
/// Repeated pages visited by one page drawing, at most.
inline constexpr int32_t kMaxPages = 4096;

/// Gives an offscreen drawing up when a failure leaves it early (design
/// note 4 of Display.cpp): armed by the level that asks for the bitmap,
/// released once its last band is copied. When still armed at the end it
/// has the machine layer free the bitmap without copying it, and puts the
/// offscreen state and the current device back.
class OffscreenGuard {
 public:
  explicit OffscreenGuard(lorim_rec* doc);
  ~OffscreenGuard();
  OffscreenGuard(const OffscreenGuard&) = delete;
  OffscreenGuard& operator=(const OffscreenGuard&) = delete;
  void Arm() { armed_ = true; }
  void Release() { armed_ = false; }

 private:
  lorim_rec* doc_;
  graf_device* device_;
  bool armed_ = false;
};

/// Where document coordinates land on the device: its origin less the
/// scroll position, plus the offset when one is given.
co_ordinate DrawingOrigin(const lorim_rec* doc, const co_ordinate* offset);

enum class BorderSide { Top, Left, Right, Bottom };

/// Draws one side of a border word from one point to another (a cell word
/// of 0 outside table cells).
void DrawBorderSide(graf_device* device, const co_ordinate& from, const co_ordinate& to, int32_t border,
                    uint8_t sideByte, uint16_t cellWord, uint32_t color, uint32_t shadeBase, BorderSide side);

/// Spreads an RGB value (red in the low byte) over a colour record, each
/// byte times 257; a value below 0x10000 has no third component.
void LongToRGB(uint32_t value, lm_color* out);

/// Paints the page colour round the pages in the window and draws the
/// page borders, on the globals' current device; the first page lies at
/// minus the scroll position.
void DrawPageBackground(lorim_rec* doc, uint32_t color, int32_t border);

/// Calls every frame's drawing callback with the verb.
int32_t DrawAllFrames(lorim_rec* doc, int16_t verb);

/// Lays a block out when it needs it (by block index).
void PaginateBlock(lorim_rec* doc, int32_t index);

}  // namespace npoveq::richtext
