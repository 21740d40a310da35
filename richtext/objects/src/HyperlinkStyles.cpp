// The styles links are shown in, the callbacks they are given, the default
// records, and scrolling a link into view.
#include <algorithm>
#include <cstdint>

#include "HyperlinkInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/windows/LorimScrolling.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {

namespace {

// Style bit given to lmNewHyperlinkStyle for source styles; the two colour constants are its
// background argument, choosing the text or the background colour.
constexpr uint32_t kUnderline = 4;
constexpr int16_t kTextColour = 0;
constexpr int16_t kBackgroundColour = 1;
// Passed as the last argument of lmScrollPixels on every scroll step here.
constexpr int16_t kScrollAndDraw = 1;

// The view's band a link is scrolled into, below the view's top.
constexpr int32_t kBandTop = 8;
// The band is 8 to 32 pixels below the view's top; a character whose top lies in it is left where
// it is.
constexpr int32_t kBandBottom = 32;
// Each direction gets up to three scroll-and-measure rounds, so one scroll that misses the band
// does not end the attempt.
constexpr int kScrollTries = 3;

// Source colours by state 0 to 2, each as red, green, blue and 0.
constexpr lm_color kSourceColours[3] = {{0, 0, 0xE000, 0}, {0xE000, 0, 0, 0}, {0xE000, 0, 0xE000, 0}};
constexpr lm_color kTargetBackground = {0xFC00, 0xFD00, 0x7C00, 0};

// Makes or reuses a style on the document's own reference, setting only the colour the background
// flag selects.
int16_t NewStyle(lorim_rec* doc, const lm_color& colour, uint32_t bits, int16_t background) {
  return lmNewHyperlinkStyle(doc->self, colour.red, colour.green, colour.blue, bits, background);
}

/// The window rectangle of the character at the offset.
rectangle CharacterBox(lorim_rec* doc, int32_t offset) {
  rectangle r{};
  lmCharacterRect(doc->self, offset, /*in_window=*/1, /*scale=*/1, &r);
  return r;
}

}  // namespace

// state indexes kSourceColours, so it must be 0, 1 or 2.
int16_t DefaultSourceStyle(lorim_rec* doc, int state) {
  return NewStyle(doc, kSourceColours[state], kUnderline, kTextColour);
}

int16_t DefaultTargetStyle(lorim_rec* doc) { return NewStyle(doc, kTargetBackground, 0, kBackgroundColour); }

// Without a view area nothing is scrolled.
void ScrollToOffset(lorim_rec* doc, int32_t offset) {
  if (!doc->vis_area) {
    return;  // a document without a view
  }
  rectangle view{};
  lmShapeBounds(doc->vis_area, &view);
  const int32_t top = view.top + kBandTop;
  const int32_t bottom = view.top + kBandBottom;
  // Vertical pass: when the character's top is outside [top, bottom), the view scrolls by top -
  // r.top, which puts the top 8 pixels below the view. For example, view.top 0 and r.top 200
  // scroll by -192. The box is measured again after each scroll.
  for (int i = 0; i < kScrollTries; ++i) {
    const rectangle r = CharacterBox(doc, offset);
    if (r.top >= top && r.top < bottom) {
      break;
    }
    lmScrollPixels(doc->self, 0, top - r.top, kScrollAndDraw);
  }
  // Horizontal pass: the left edge is brought in first; only a character already right of the left
  // edge is checked against the right edge.
  for (int i = 0; i < kScrollTries; ++i) {
    const rectangle r = CharacterBox(doc, offset);
    int32_t amount = 0;
    if (r.left < view.left) {
      amount = view.left - r.left;
    } else if (r.right > view.right) {
      amount = view.right - r.right;
    }
    if (amount == 0) {
      break;
    }
    lmScrollPixels(doc->self, amount, 0, kScrollAndDraw);
  }
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmNewHyperlinkStyle(lm_ref ref, uint16_t red, uint16_t green, uint16_t blue, uint32_t style_bits,
                            int16_t background) {
  // The document lock is released before lmFindStyleSheet and lmNewStyle, which take the reference
  // themselves.
  style_info style{};
  {
    MemoryLock lock(ref);
    const lorim_rec* doc = lock.As<lorim_rec>();
    style_info base;
    const int32_t count = GetMemorySize(doc->style_list);
    // The procs come from the default style, or from style 0 when default_style is past the end of
    // the list.
    GetMemoryRecord(doc->style_list, doc->default_style < count ? doc->default_style : 0, &base);
    style.procs = base.procs;
  }
  const lm_color colour{red, green, blue, 0};
  (background ? style.bg_color : style.fg_color) = colour;
  QDStyleToLorim(style_bits, &style);
  // An equal sheet is one with the same style bits and both colours.
  style_info mask{};
  // A mask of -1 in every style field, together with the all-ones colours, makes the search
  // compare every style bit and both colours.
  std::fill(std::begin(mask.styles), std::end(mask.styles), int16_t{-1});
  mask.fg_color = mask.bg_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  if (int16_t found = lmFindStyleSheet(ref, &style, &mask)) {
    return found;
  }
  // Only when no equal sheet exists is a new style made, so repeated calls with the same colours
  // return the same index.
  return lmNewStyle(ref, &style, nullptr);
}

void lmSetHyperlinkSourceColors(lm_ref ref, const lm_color* color0, const lm_color* color1,
                                const lm_color* color2) {
  // Null colours fall back to the default source colours. All three styles are made before any
  // link changes, then each group's links get all three, with the state-0 style as their current
  // one.
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  const lm_color* given[3] = {color0, color1, color2};
  int16_t styles[3];
  for (int s = 0; s < 3; ++s) {
    styles[s] = NewStyle(doc, given[s] ? *given[s] : kSourceColours[s], kUnderline, kTextColour);
  }
  bool any = false;
  ForEachGroup(doc, LM_LINK_SOURCES, [&](memory_ref list, memory_ref) {
    // The list holds one record more than it has links; the last record is never touched here.
    const int32_t links = GetMemorySize(list) - 1;
    if (links > 0) {
      MemoryLock records(list);
      for (int32_t i = 0; i < links; ++i) {
        lm_hyperlink& link = records.As<lm_hyperlink>()[i];
        std::copy(std::begin(styles), std::end(styles), link.styles);
        link.current_style = styles[0];
      }
      any = true;
    }
    return false;
  });
  // Only when some group had links is the change counter raised and the text laid out again.
  if (any) {
    ++doc->change_ctr;
    // The main text and its groups are laid out again in the new styles.
    lmInvalSelect(ref, 0, doc->text_size);
    lmInvalCharLocs(doc);
  }
}

// Null callbacks fall back to the standard source and target callbacks. Every link of both kinds
// in every group gets the callback, and the change counter is raised even when there are no links.
void lmSetHyperlinkCallback(lm_ref ref, lm_hyperlink_proc source, lm_hyperlink_proc target) {
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  for (int16_t kind : {LM_LINK_SOURCES, LM_LINK_TARGETS}) {
    lm_hyperlink_proc callback = kind == LM_LINK_SOURCES ? (source ? source : lmStandardSourceCallback)
                                                         : (target ? target : lmStandardTargetCallback);
    ForEachGroup(doc, kind, [&](memory_ref list, memory_ref) {
      const int32_t links = GetMemorySize(list) - 1;
      if (links > 0) {
        MemoryLock records(list);
        for (int32_t i = 0; i < links; ++i) {
          records.As<lm_hyperlink>()[i].callback = callback;
        }
      }
      return false;
    });
  }
  ++doc->change_ctr;
}

// out must not be null. All three state styles are made, and the state-0 style becomes the current
// one.
void lmInitDefaultSource(lm_ref ref, lm_hyperlink* out) {
  MemoryLock lock(ref);
  *out = lm_hyperlink{};
  for (int s = 0; s < 3; ++s) {
    out->styles[s] = DefaultSourceStyle(lock.As<lorim_rec>(), s);
  }
  out->current_style = out->styles[0];
  out->callback = lmStandardSourceCallback;
}

// A target record gets a single style, in slot 0 and as the current style.
void lmInitDefaultTarget(lm_ref ref, lm_hyperlink* out) {
  MemoryLock lock(ref);
  *out = lm_hyperlink{};
  out->styles[0] = out->current_style = DefaultTargetStyle(lock.As<lorim_rec>());
  out->callback = lmStandardTargetCallback;
}

void lmScrollToLink(lm_ref ref, int32_t offset) {
  MemoryLock lock(ref);
  ScrollToOffset(lock.As<lorim_rec>(), offset);
}

}  // extern "C"
