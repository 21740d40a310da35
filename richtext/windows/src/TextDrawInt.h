// Shared by the text drawing hooks: style values they read, the display
// entries they draw, and small helpers around the style procedures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

/// Style values read by the drawing hooks.
constexpr int kOutlineValue = 3;  ///< a boxed run
constexpr int kRuleValue = 26;    ///< the run is drawn as a horizontal rule

/// Display entries of the globals.
enum DisplayEntry {
  kHyphenEntry = 0,
  kPilcrowEntry = 2,
  kSecondPilcrowEntry = 3,
  kArrowEntry = 4,
  kSpaceEntry = 5,
  kSecondYenEntry = 7,
  kMiddleDotEntry = 8
};

/// A boxed run: drawn with a frame that adjacent boxed runs share.
inline bool IsBoxed(const style_info* style) { return style->styles[kOutlineValue] != 0; }

/// The point form of the underline calls: horizontal high, vertical low.
inline int32_t PackPoint(int32_t h, int32_t v) {
  return static_cast<int32_t>((static_cast<uint32_t>(h) << 16) | (static_cast<uint32_t>(v) & 0xFFFF));
}

using CharInfoProc = StyleProcType<LM_STYLE_CHAR_INFO>::type;
inline CharInfoProc StyleCharInfo(const style_info* style) {
  auto slot = StyleProc<LM_STYLE_CHAR_INFO>(style->procs);
  return slot ? slot : lmCharInfoProc;
}

/// Runs the style's install-font procedure.
void InstallStyleFont(lorim_rec* doc, style_info* style, font_info* font, int16_t offscreen_too);

/// The device drawing goes to: the globals' current device, else the
/// document's.
graf_device* DrawingDevice(lorim_rec* doc);

/// Spreads target - total over the widths: an equal share (of n - 1) each,
/// then the rest one unit at a time at evenly spaced places. Fewer than
/// two widths stay as they are.
void SpreadWidths(std::vector<INT>& widths, int32_t total, int32_t target);

/// Break characters of the font in the context among the text.
inline int32_t BreakCount(HDC dc, const uint16_t* text, int32_t length) {
  if (!dc) {
    return 0;
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  auto breakChar = static_cast<uint16_t>(metrics.tmBreakChar);
  return static_cast<int32_t>(std::count(text, text + length, breakChar));
}

}  // namespace npoveq::richtext::windows
