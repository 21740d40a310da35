// The standard line-measure procedure: one line of a block measured from
// the cached character positions and classes, broken where the room,
// an exclusion area or a line-ending character says, cut into pieces by
// style runs, specials and jumps, given its height and handed part by part
// to the line-adjust hook. Also the paragraph indents of a line.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "LineBuild.h"
#include "LinePieces.h"
#include "Paginate.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

/// Passes of one measure (exclusion areas make a line measure again) before
/// the line is taken as it stands.
constexpr int32_t kMaxPasses = 4096;

// Style class bits a piece carries into its flags.
constexpr uint32_t kStyleClassMarked = 0x20;
constexpr uint32_t kStyleClassRightToLeft = 0x4000;
/// A piece's extra word: the piece is one nested-document character.
constexpr int16_t kExtraSubref = 0x2000;
/// A paragraph's class word: the paragraph carries a bullet.
constexpr uint32_t kParBulleted = 0x1000;

// Sign-extends the low half of value, so 0x0001FFFF gives -1. This is how the style's extra longs
// carry signed adjustments.
int32_t Low16(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

bool IsHidden(const lorim_rec* doc, const style_info& style) {
  return (doc->attributes & LM_ATTR_HIDE_HIDDEN) && style.styles[LM_STYLE_HIDDEN];
}

/// The style as lines measure it: its style sheet laid over it, and a
/// relative size made real by its init procedure (which computes the size).
const style_info& EffectiveStyle(lorim_rec* doc, style_walk* walk, const style_info& style,
                                 style_info* scratch) {
  // With neither a style sheet nor a relative size, the style itself is returned and scratch is
  // left untouched. Otherwise the returned reference is scratch.
  const bool sheet = style.styles[LM_STYLE_SHEET_REF] != 0;
  const bool relative = style.styles[LM_STYLE_RELATIVE_SIZE] || style.styles[LM_STYLE_NESTED_SIZE];
  if (!sheet && !relative) return style;
  *scratch = style;
  if (sheet) lmStyleSuperImpose(doc, &style, scratch, nullptr, 0);
  // The init procedure runs only for a relative size without a sheet, and only with a current font
  // to hand it (as a copy).
  if (!sheet && relative && walk && walk->cur_font) {
    if (auto init = StyleProc<LM_STYLE_INIT>(scratch->procs)) {
      font_info font = *walk->cur_font;
      init(doc, scratch, &font);
    }
  }
  return *scratch;
}

/// The maxima of the line being measured.
struct LineMetrics {
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t leading = 0;
};

struct StyleMetrics {
  int32_t ascent, descent, leading, up, down;
};

// Ascent and leading take signed low-half adjustments. A negative aux_long_4 also shrinks the
// descent. Leading and descent never go below 0. Cell extras 0 and 2 add to ascent and descent.
StyleMetrics MetricsOf(const line_build_state* state, const style_info& style, const par_info* par) {
  StyleMetrics m{};
  m.ascent = style.ascent + Low16(style.aux_long_3);
  m.descent = style.descent;
  m.leading = std::max(0, style.leading + Low16(style.aux_long_4) + (par ? par->aux_par_long_3 : 0));
  if (style.aux_long_4 < 0) m.descent = std::max(0, m.descent + Low16(style.aux_long_4));
  m.ascent += state->cell_extras[0];
  m.descent += state->cell_extras[2];
  m.up = style.styles[LM_STYLE_SUPERSCRIPT];
  m.down = style.styles[LM_STYLE_SUBSCRIPT];
  // With shift mode 1, the superscript and subscript values are percentages of the text height.
  // For ascent 12, descent 4 and up 33, this gives 16*33/100 = 5.
  if (style.shift_mode == 1) {
    m.up = (m.descent + m.ascent) * m.up / 100;
    m.down = (m.descent + m.ascent) * m.down / 100;
  }
  return m;
}

/// The paragraph's exact and minimum heights applied to a line of height h.
int32_t ParagraphHeight(int32_t h, int32_t* leading, const par_info* par) {
  // A height below aux_par_long_5 is raised to it and the leading is dropped. Otherwise, a nonzero
  // aux_par_long_4 raises a shorter line to it. For h=14, long_5=0 and long_4=20, the result is
  // 20.
  if (!par) return h;
  if (h < par->aux_par_long_5) {
    *leading = 0;
    return par->aux_par_long_5;
  }
  if (par->aux_par_long_4 != 0 && h < par->aux_par_long_4) return par->aux_par_long_4;
  return h;
}

bool HasStretch(const uint16_t* classes, int32_t from, int32_t to) {
  // Looks for a blank followed by a non-blank inside [from, to). The last character is not
  // compared with the one after the range.
  for (int32_t i = from; i + 1 < to; ++i) {
    if ((classes[i] & kClassBlank) && !(classes[i + 1] & kClassBlank)) return true;
  }
  return false;
}

/// One part of a line between jumps over exclusion areas.
struct LinePart {
  int32_t first;  ///< index of its first piece in the line list
  int32_t count;
  rectangle room;
};

// Measures one line. Measure calls Pass again and again while a pass asks for a new measure, such
// as after exclusion areas were found or the line was moved below them. Pass leaves the pieces,
// the specials list and the next line's start record in state.
class LineMeasurer {
 public:
  LineMeasurer(lorim_rec* doc, line_build_state* state)
      : doc_(doc),
        state_(state),
        block_(state->block),
        walk_(state->walk),
        begin_(state->block->begin),
        length_(state->block->end - state->block->begin),
        positions_(state->locs_base),
        classes_(state->classes_base),
        minWidth_(MinLineWidth(doc)) {}

  void Measure();

 private:
  // Without a position cache every position is 0, and without a class cache every class is 0.
  int32_t Pos(int32_t i) const { return positions_ ? positions_[i] : 0; }
  uint16_t Class(int32_t i) const { return classes_ ? classes_[i] : 0; }
  /// Walks to block index i and reloads the run's end and overhang.
  void SyncRun(int32_t i);
  void InsertSpecial(const line_special_rec& record);
  /// Drops the specials after the break and sums the extra of the rest.
  int32_t UndoTo(int32_t index);
  /// subref: the nested document the piece stands for, 0 for text.
  void AddPieceHeight(int32_t first, int32_t index, const style_info& style, memory_ref subref);
  /// One pass; true when the line must be measured again.
  bool Pass();
  void StoreSpecials();

  lorim_rec* doc_;
  line_build_state* state_;
  text_block* block_;
  style_walk* walk_;
  const int32_t begin_;
  const int32_t length_;
  const int32_t* positions_;
  const uint16_t* classes_;
  const uint16_t* text_ = nullptr;
  const int32_t minWidth_;
  // rememberedTop_ is the available top when the measure began, restored when a pass with
  // exclusions fits nothing. freeTop_ is where the room is free of the areas found.
  int32_t rememberedTop_ = 0;
  int32_t freeTop_ = 0;
  bool exclusionsActive_ = false;
  std::vector<rectangle> exclusions_;
  std::vector<line_special_rec> specials_;
  par_info par_{};
  LineMetrics metrics_;
  // runEnd_ is the block index where the current style run ends, always past the index last
  // synced.
  int32_t runEnd_ = 0;
  int32_t overhang_ = 0;
};

void LineMeasurer::SyncRun(int32_t i) {
  lmSetWalkStyle(walk_, begin_ + i);
  overhang_ = walk_->cur_style->overhang;
  // The run's end is clamped to at least i+1. For example, a next run starting beyond the block
  // gives the block length, so the run always advances.
  runEnd_ = std::clamp(walk_->next_style_run->offset - begin_, i + 1, std::max(length_, i + 1));
}

void LineMeasurer::InsertSpecial(const line_special_rec& record) {
  // upper_bound inserts after any record with the same offset, so specials at one offset keep the
  // order they were added in and stay sorted.
  auto at = std::upper_bound(specials_.begin(), specials_.end(), record.offset,
                             [](int32_t offset, const line_special_rec& r) { return offset < r.offset; });
  specials_.insert(at, record);
}

// Removes every special lying past index, jumps included, and sums the width differences of the
// rest. A jump's measured width stays 0, so its whole width counts as extra.
int32_t LineMeasurer::UndoTo(int32_t index) {
  while (!specials_.empty() && specials_.back().offset > index) specials_.pop_back();
  int32_t extra = 0;
  for (const line_special_rec& r : specials_) extra += r.width - r.measured_width;
  return extra;
}

void LineMeasurer::AddPieceHeight(int32_t first, int32_t index, const style_info& style, memory_ref subref) {
  line_segment* piece = LinePiece(state_, index);
  piece->bounds.top = state_->line.top;
  // A hidden piece takes the line's current height and adds nothing to the line's maxima.
  if (IsHidden(doc_, style)) {
    piece->bounds.bottom = state_->line.bottom;
    return;
  }
  style_info scratch;
  const style_info& s = EffectiveStyle(doc_, walk_, style, &scratch);
  StyleMetrics m = MetricsOf(state_, s, &par_);
  // The tallest style on the line is kept, clamped to fit 16 bits.
  state_->tallest = static_cast<int16_t>(
      std::min(0x7FFF, std::max<int32_t>(state_->tallest, m.ascent + m.descent + m.leading)));
  const int32_t oldTotal = metrics_.ascent + metrics_.descent + metrics_.leading;
  // A subref piece makes room for its box about the baseline. The box's
  // raise and lower words only move it when it is placed.
  int32_t boxAscent = 0;
  int32_t boxDescent = 0;
  if (SubrefLineMetrics(subref, &boxAscent, &boxDescent)) {
    m.ascent = std::max(m.ascent, boxAscent);
    m.descent = std::max(m.descent, boxDescent + m.down);
  }
  // Growth counts only descent and leading increases. A larger ascent moves the baseline down
  // without changing an earlier piece's distance from baseline to bottom.
  int32_t growth = 0;
  metrics_.ascent = std::max(metrics_.ascent, m.ascent);
  m.ascent = metrics_.ascent;
  if (m.descent > metrics_.descent) {
    growth += m.descent - metrics_.descent;
    metrics_.descent = m.descent;
  } else {
    m.descent = metrics_.descent;
  }
  if (m.leading > metrics_.leading) {
    growth += m.leading - metrics_.leading;
    metrics_.leading = m.leading;
  } else {
    m.leading = metrics_.leading;
  }
  int32_t h = ParagraphHeight(m.ascent + m.descent + m.leading, &m.leading, &par_);
  // Without a minimum height set, the line never becomes shorter than it was before this piece.
  if (h < oldTotal && par_.aux_par_long_4 == 0) h = oldTotal;
  state_->line.bottom = state_->line.top + h;
  // Earlier pieces of the line are given the new bottom, and their descent grows by the same
  // amount, so the baselines stay together.
  if (growth != 0 || oldTotal != h) {
    for (int32_t k = first; k < index; ++k) {
      line_segment* earlier = LinePiece(state_, k);
      earlier->bounds.bottom = state_->line.bottom;
      earlier->descent = static_cast<int16_t>(earlier->descent + growth);
    }
    piece = LinePiece(state_, index);
  }
  // The piece's descent also includes its superscript raise less its subscript drop.
  piece->descent = static_cast<int16_t>(m.leading + m.descent + m.up - m.down);
  piece->bounds.bottom = state_->line.bottom;
}

void LineMeasurer::StoreSpecials() {
  // One more record than there are specials, for the closing record at kSpecialsEnd that the list
  // ends with.
  SetMemorySize(state_->specials_ref, static_cast<int32_t>(specials_.size()) + 1);
  auto* records = static_cast<line_special_rec*>(UseMemory(state_->specials_ref));
  std::copy(specials_.begin(), specials_.end(), records);
  records[specials_.size()] = line_special_rec{};
  records[specials_.size()].offset = kSpecialsEnd;
  UnuseMemory(state_->specials_ref);
}

bool LineMeasurer::Pass() {
  line_build_state* s = state_;
  const int32_t first = SegmentIndex(s);
  const int32_t start = s->segment->offset;
  specials_.clear();

  line_segment* piece = s->segment;
  // The first piece is cleared except for its offset, so a repeated pass starts from the same
  // character.
  const uint16_t oldOffset = piece->offset;
  *piece = line_segment{};
  piece->offset = oldOffset;
  piece->flags = static_cast<uint16_t>(
      kPieceFirstOfLine | kPieceMeasured |
      ((s->flags & (kLineEndsParagraph | kLineEndsAtContainerBreak)) ? kLineStartsParagraph : 0));
  piece->container = s->container_index;
  piece->cell = s->cell_word;

  // Exclusion pieces of the previous pass narrow the room.
  size_t nextExclusion = 0;
  // The areas found by the previous pass narrow the room. An area that reaches the available right
  // pulls the right edge to its left. Leading areas that lie at the available left, or start
  // within the first character's width of it, push the left edge past them.
  if (exclusionsActive_ && !exclusions_.empty()) {
    if (exclusions_.back().right >= s->available.right) s->available.right = exclusions_.back().left;
    const int32_t firstWidth = start < length_ ? Pos(start + 1) - Pos(start) : 0;
    while (nextExclusion < exclusions_.size() &&
           (exclusions_[nextExclusion].left <= s->available.left ||
            (nextExclusion > 0 && exclusions_[nextExclusion].left < s->available.left + firstWidth))) {
      s->available.left = std::max(s->available.left, exclusions_[nextExclusion].right);
      ++nextExclusion;
    }
  }

  lmSetWalkStyle(walk_, begin_ + start);
  par_ = *walk_->cur_par;
  rectangle line = s->available;
  ApplyParIndents(doc_, s, par_, *piece, &line);
  line.bottom = line.top;
  s->line = line;
  s->line_pieces = 0;
  s->tallest = 0;
  metrics_ = LineMetrics{};
  // Cell inset 1 moves where text begins, but not the line's left edge.
  int32_t origin = line.left + s->cell_extras[1];
  int32_t extra = 0;
  int32_t hyphenWidth = 0;
  int16_t hyphenated = 0;
  int32_t endCharWidth = 0;
  const int32_t charsLeft = std::min(s->chars_left, length_ - start);
  int32_t end = start;
  const uint32_t attributes = doc_->attributes;

  if (charsLeft > 0 && positions_ && classes_) {
    // With no wrapping the width limit is kNoLimit. Otherwise it is the indented room less cell
    // insets 1 and 3.
    const int32_t maxWidth = (attributes & kAttrNoWrap)
                                 ? kNoLimit
                                 : (line.right - line.left) - s->cell_extras[1] - s->cell_extras[3];
    // The distance from the line's left to the k-th area's left. This is kNoLimit when there is no
    // such area or the areas are not active.
    auto boundaryOf = [&](size_t k) {
      return k < exclusions_.size() && exclusionsActive_ ? exclusions_[k].left - line.left : kNoLimit;
    };
    int32_t boundary = boundaryOf(nextExclusion);
    SyncRun(start);
    const int32_t limitIndex = start + charsLeft;
    int32_t partStart = start;
    int32_t i = start;
    end = limitIndex;
    while (i < limitIndex) {
      const uint16_t c = Class(i);
      // With paired line ends outside tables, a lone line-end character (without a paragraph,
      // container or page break bit) does not end the line here. It is taken after a paragraph end
      // further down.
      const bool pairedLineEnd = !s->table && (attributes & kAttrPairLineEnds) && (c & kClassLineEnd) &&
                                 !(c & (kClassEndsLine & ~kClassLineEnd));
      if ((c & kClassEndsLine) && !pairedLineEnd) {
        // The ending character belongs to the line; its width does not count.
        end = i + 1;
        endCharWidth = Pos(i + 1) - Pos(i);
        break;
      }
      if (c & kClassSpecial) {
        line_special_rec record{};
        // A special is recorded just after its character, where the piece holding it must end.
        record.offset = i + 1;
        record.char_class = c;
        record.measured_width = Pos(i + 1) - Pos(i);
        if ((c & kClassTab) && s->table) {
          // A tab inside a table moves on to the next cell: the line ends.
          record.width = record.measured_width;
          InsertSpecial(record);
          end = i + 1;
          break;
        }
        if (c & kClassTab) {
          lmSetWalkStyle(walk_, begin_ + i);
          // The tab's position on the line, including the extra of earlier specials.
          const int32_t current = origin + Pos(i) - Pos(start) + extra;
          auto slot = ParProc<LM_PAR_TAB_MEASURE>(par_.procs);
          auto tab = slot ? slot : lmTabMeasureProc;
          const int32_t stop = tab(doc_, walk_, current, begin_ + i + 1, s->available.left, line.right,
                                   text_ + i + 1, limitIndex - i - 1, positions_ + i + 1, &record.tab_word);
          // The tab takes the distance to its stop, never a negative one.
          record.width = std::max(0, stop - current);
          // The tab procedure can move the walk, so the run is reloaded.
          SyncRun(i);
        }
        extra += record.width - record.measured_width;
        InsertSpecial(record);
      }
      ++i;
      if (i >= runEnd_ && i < length_) SyncRun(i);
      // The width reached so far from the line's start, including the specials' extra and the
      // current run's overhang.
      const int32_t width = Pos(i) - Pos(start) + extra + overhang_;
      // A character whose right edge only reaches the limit has not crossed
      // it: a word that fills the room exactly stays whole.
      if (width <= maxWidth && width <= boundary) continue;

      // Full: find the break, then take what may follow a break.
      const bool full = width > maxWidth;
      // The break search is shared by a full line and an exclusion area. full tells the two apart
      // afterwards.
      int32_t index = i;
      lmSetWalkStyle(walk_, begin_ + index);
      auto slot = Hook<LM_HOOK_HYPHENATE>(doc_->hooks);
      auto hyphenate = slot ? slot : lmHyphenateProc;
      hyphenWidth = 0;
      hyphenated = hyphenate(doc_, block_, walk_, text_, partStart, &index, positions_, classes_,
                             &hyphenWidth, exclusionsActive_ ? 1 : 0);
      // Whatever the hyphenate hook returns, the break stays within the current part and the
      // line's limit.
      index = std::clamp(index, partStart, limitIndex);
      extra = UndoTo(index);
      // Takes the blanks and soft hyphens after the break onto the line. It stops before a tab
      // that is not the line's first character, and after the first control character.
      while (index < limitIndex) {
        // The mask is exactly the blank, soft-hyphen, control and tab bits tested in this loop.
        const uint32_t k = CharClass(doc_, walk_, text_, begin_, index, 0x449);
        if ((k & kClassTab) && index > start) break;
        if (!(k & (kClassBlank | kClassSoftHyphen))) break;
        ++index;
        if (k & kClassControl) break;
      }
      if (!hyphenated) hyphenWidth = 0;
      i = index;
      // Clamped so the walk is never synced past the last character.
      SyncRun(std::min(i, std::max(length_ - 1, 0)));
      if (full || nextExclusion >= exclusions_.size()) {
        end = index;
        break;
      }
      // An exclusion area: jump over it and go on beside it.
      const rectangle& area = exclusions_[nextExclusion];
      // A jump is a special with char class 0. gap_start is the break's distance from the line's
      // left, gap_left is the area's left, and resume is where the text reached.
      line_special_rec jump{};
      jump.offset = index;
      jump.gap_start = boundary;
      jump.gap_left = area.left;
      jump.resume = origin + Pos(index) - Pos(start) + extra;
      // For an area ending at 300, with text reaching 240, the jump is 60 wide, so the text after
      // it continues at 300.
      jump.width = std::max(0, area.right - jump.resume);
      InsertSpecial(jump);
      extra += jump.width;
      boundary = boundaryOf(++nextExclusion);
      partStart = index;
      hyphenated = 0;
      hyphenWidth = 0;
    }
  }

  // Pieces.
  lmSetWalkStyle(walk_, begin_ + start);
  // The line ends where its last character ends, plus the hyphen and overhang, less the width of a
  // line-ending character.
  int32_t lineRight =
      origin + Pos(end) - Pos(start) + extra + hyphenWidth + walk_->cur_style->overhang - endCharWidth;
  int32_t lineChars = end - start;
  std::vector<LinePart> parts;
  int32_t partFirst = first;
  int32_t index = first;
  int32_t p = start;
  size_t k = 0;
  int32_t localOrigin = origin;
  auto parseSlot = Hook<LM_HOOK_LINE_PARSE>(doc_->hooks);
  auto parse = parseSlot ? parseSlot : lmLineParse;
  // One piece per step. A piece ends at the end of a style run, a link boundary, the next special,
  // or before a nested-document character. A nested-document character is always a piece of its
  // own.
  for (;;) {
    lmSetWalkStyle(walk_, begin_ + p);
    const style_info& style = *walk_->cur_style;
    line_segment* pc = LinePiece(s, index);
    const int32_t left = localOrigin + Pos(p) - Pos(start);
    pc->bounds = rectangle{line.top, left, s->line.bottom, left};
    pc->descent = 0;
    pc->extra = 0;
    pc->container = s->container_index;
    if (style.class_bits & kStyleClassMarked) pc->flags |= kPieceMarkedStyle;
    if (style.class_bits & kStyleClassRightToLeft) pc->flags |= kPieceRightToLeft;
    if (IsHidden(doc_, style)) pc->flags |= kPieceHidden;

    int32_t length = end - p;
    const bool subref = p < end && (Class(p) & kClassSubref) == kClassSubref;
    memory_ref nested = 0;
    if (subref) {
      nested = ThisSubset(s, p);
      length = 1;
      pc->extra = static_cast<int16_t>(pc->extra | kExtraSubref);
    }
    AddPieceHeight(first, index, style, nested);
    pc = LinePiece(s, index);
    // The style run's end is always at least one character away, so a piece can take something.
    length = std::min(length, std::max(walk_->next_style_run->offset - begin_ - p, 1));
    length = std::min(length, CharsToLinkBoundary(walk_));
    if (k < specials_.size()) length = std::min(length, specials_[k].offset - p);
    if (!subref) {
      for (int32_t q = p; q < p + length; ++q) {
        if ((Class(q) & kClassSubref) == kClassSubref) {
          length = q - p;
          break;
        }
      }
    }
    if (end > p) {
      // The line-parse hook may accept fewer characters. The line's end and right edge are then
      // pulled back to what it took.
      const int32_t n = parse(doc_, s, text_, pc, p, end - p);
      if (n < end - p) {
        end = p + std::max(n, 0);
        lineChars = end - start;
        lineRight = std::min(lineRight, localOrigin + Pos(end) - Pos(start) + walk_->cur_style->overhang);
      }
      length = std::min(length, std::max(n, 0));
      pc = LinePiece(s, index);
    }
    length = std::max(length, 0);
    const int32_t pieceStart = p;
    p += length;
    if (par_.justification == 3 && HasStretch(classes_, pieceStart, p)) pc->flags |= kPieceStretches;
    pc->bounds.right = localOrigin + Pos(p) - Pos(start);
    bool endsAtSpecial = false;
    while (k < specials_.size() && specials_[k].offset == p) {
      endsAtSpecial = true;
      const line_special_rec& r = specials_[k];
      // At a jump, the piece ends where the text reached. The text after it is offset by the
      // jump's width, and the part closed here has its room ending at the area's left.
      if (r.char_class == 0) {
        pc->bounds.right = r.resume;
        pc->flags |= kPieceEndsAtJump;
        localOrigin += r.width;
        // The line's first part starts at the line, before any cell inset.
        const int32_t partLeft = partFirst == first ? line.left : LinePiece(s, partFirst)->bounds.left;
        pc = LinePiece(s, index);
        parts.push_back(
            LinePart{partFirst, index - partFirst + 1, rectangle{line.top, partLeft, 0, r.gap_left}});
        partFirst = index + 1;
      } else {
        // At a tab or another special, the piece widens by the difference between the special's
        // width and its measured width, and the extra word keeps the tab's word.
        const int32_t d = r.width - r.measured_width;
        pc->bounds.right += d;
        localOrigin += d;
        pc->flags |= (r.char_class & kClassTab) ? kPieceEndsAtTab : kPieceEndsAtJump;
        pc->extra = static_cast<int16_t>(r.tab_word);
      }
      ++k;
    }
    if (style.styles[26]) {
      // Extend to edge.
      pc->bounds.right = s->available.right;
      lineRight = s->available.right;
    }
    if (p >= end) break;
    if (length == 0 && !endsAtSpecial) {
      // A line-parse hook that lets the piece take nothing ends the line.
      end = p;
      lineChars = end - start;
      break;
    }
    // A reversed later piece is put back into left-to-right order. The first piece is left as
    // measured.
    if (index > first && pc->bounds.right < pc->bounds.left) std::swap(pc->bounds.left, pc->bounds.right);
    ++index;
    line_segment* next = LinePiece(s, index);
    *next = line_segment{};
    next->offset = static_cast<uint16_t>(p);
    next->flags = kPieceMeasured;
    next->cell = s->cell_word;
  }
  const int32_t lastIndex = index;

  line_segment* last = LinePiece(s, lastIndex);
  // A hidden last piece is not marked as the line's last.
  if (!(last->flags & kPieceHidden)) last->flags |= kPieceLastOfLine;
  if (hyphenated) last->flags |= kLineHyphenated;
  if (lineChars > 0) {
    const uint16_t c = Class(end - 1);
    // With paired line ends, a line-end character directly after a paragraph end, still in the
    // block and within chars_left, is taken onto this line.
    if (c & kClassParEnd) {
      last->flags |= kLineEndsParagraph;
      if ((attributes & kAttrPairLineEnds) && end < length_ && end < start + charsLeft &&
          (Class(end) & kClassLineEnd)) {
        ++end;
        ++lineChars;
        last->flags |= kLineEndsAtLineEnd;
      }
    } else if ((c & kClassLineEnd) && !(attributes & kAttrPairLineEnds)) {
      last->flags |= kLineEndsAtLineEnd;
    }
    if (c & kClassContainerBreak) last->flags |= kLineEndsAtContainerBreak;
    if (c & kClassPageBreak) last->flags |= kLineEndsAtPageBreak;
  }
  // An empty line is a point at its left; any other ends at the line's right.
  last->bounds.right = lineChars > 0 ? lineRight : last->bounds.left;

  // Forced progress: the last container has nowhere else to send the line.
  if (lineChars == 0 && charsLeft > 0 && !exclusionsActive_ && IsLastContainer(s, s->container_index)) {
    lmSetWalkStyle(walk_, begin_ + start);
    // Takes the style's aux_short_1 plus one characters, at least one and within the block, so the
    // build always moves on.
    end = std::min(start + walk_->cur_style->aux_short_1 + 1, length_);
    lineChars = end - start;
    last->bounds.right = origin + Pos(end) - Pos(start);
  }
  // saved_flags, saved_offset and saved_previous_container keep the values from before this line
  // was taken.
  s->saved_flags = s->flags;
  s->flags = last->flags;

  // The record where the next line starts.
  line_segment* next = LinePiece(s, lastIndex + 1);
  s->saved_offset = next->offset;
  s->saved_previous_container = s->previous_container;
  // The record after the last piece is where the next line starts. Its offset is the line's end,
  // in 16 bits.
  next->offset = static_cast<uint16_t>(end);
  next->cell = s->cell_word;
  next->space_above = next->space_below = 0;
  s->line_pieces = static_cast<uint16_t>(lastIndex + 1 - first);
  s->segment = LinePiece(s, lastIndex + 1);
  // The count of records past the next line's start record, clamped to 0..0xFFFF.
  s->segments_free =
      static_cast<uint16_t>(std::max(0, std::min(GetMemorySize(s->lines_ref) - (lastIndex + 1), 0xFFFF)));
  s->line_chars = lineChars;
  if (s->locs_base) s->locs = s->locs_base + end;
  if (s->classes_base) s->classes = s->classes_base + end;
  StoreSpecials();

  // Exclusion areas crossing the line: measure again around or below them.
  if (exclusionsActive_ && lineChars == 0) {
    exclusionsActive_ = false;
    exclusions_.clear();
    SetMemorySize(s->exclusion_ref, 0);
    lmResetStartingLine(s);
    s->available.top = rememberedTop_;
    const int32_t height = std::max(1, s->line.bottom - s->line.top);
    MoveDownTo(doc_, s, std::max(freeTop_, rememberedTop_ + height));
    return true;
  }
  // A first pass that placed text probes the whole line against the document's exclusion areas. If
  // any cross it, the areas are kept and the line is measured again around them.
  if (!exclusionsActive_ && lineChars > 0 && s->exclusion_ref && !lmEmptyShape(doc_->exclude_area)) {
    rectangle probe = s->line;
    int32_t freeTop = 0;
    const int32_t crossing =
        lmExcludeRectInShape(doc_, &probe, minWidth_, &freeTop, begin_ + start,
                             static_cast<uint16_t>(s->previous_class_word), s->exclusion_ref);
    if (crossing > 0) {
      exclusions_.resize(static_cast<size_t>(crossing));
      {
        MemoryLock lock(s->exclusion_ref);
        std::copy_n(lock.As<rectangle>(), crossing, exclusions_.begin());
      }
      SetMemorySize(s->exclusion_ref, crossing);
      exclusionsActive_ = true;
      // The free top is at least one below the line's top, so a later move down always makes
      // progress.
      freeTop_ = std::max(freeTop, s->line.top + 1);
      lmResetStartingLine(s);
      block_->flags |= kBlockFlowsAround;
      // The probe rectangle has been narrowed by the exclusion call. When what is left is narrower
      // than the narrowest room, the line goes below the areas instead.
      if (probe.right - probe.left < minWidth_) {
        // Too little room beside the areas: go below them.
        exclusionsActive_ = false;
        exclusions_.clear();
        SetMemorySize(s->exclusion_ref, 0);
        MoveDownTo(doc_, s, freeTop_);
      }
      return true;
    }
  }

  // The last part, then each part aligned by the line-adjust hook.
  if (partFirst <= lastIndex) {
    LinePart part{partFirst, lastIndex - partFirst + 1,
                  rectangle{line.top, partFirst == first ? line.left : LinePiece(s, partFirst)->bounds.left,
                            0, line.right}};
    if (exclusionsActive_) {
      struct ShapeGuard {
        shape_ref shape;
        ~ShapeGuard() { lmDisposeShape(shape); }
      } crossing{lmRectToShape(DocumentGlobals(doc_)->mem_globals, nullptr)};
      rectangle probe{line.top, part.room.left, s->line.bottom, part.room.right};
      int32_t freeTop = 0;
      const int32_t n = lmExcludeRectInShape(doc_, &probe, minWidth_, &freeTop, begin_ + start,
                                             static_cast<uint16_t>(s->previous_class_word), crossing.shape);
      for (int32_t r = 0; r < n; ++r) {
        rectangle area;
        GetMemoryRecord(crossing.shape, r, &area);
        if (area.left > part.room.left && area.left < part.room.right) {
          part.room.right = area.left;
          break;
        }
      }
    }
    parts.push_back(part);
  } else if (!specials_.empty() && specials_.back().char_class == 0 && specials_.back().offset == end &&
             !parts.empty()) {
    // The line ends at a jump: its last part ends where the area begins.
    parts.back().room.right = parts.back().room.left + specials_.back().gap_start;
  }
  // Parts are only handed to the line-adjust hook when no nested document is active.
  if (!doc_->active_subref) {
    LineAdjustProc adjust = AdjustHookOf(doc_);
    // Every part is adjusted from the measured bottom: handing a part the
    // bottom the part before it grew to would add the paragraph's spacing
    // once per part. The line then takes the lowest bottom, the space
    // lying under the text of every part.
    const int32_t measured = s->line.bottom;
    int32_t bottom = measured;
    for (LinePart& part : parts) {
      part.room.bottom = measured;
      adjust(doc_, s, LinePiece(s, part.first), static_cast<int16_t>(part.count), &part.room, &par_);
      bottom = std::max(bottom, part.room.bottom);
    }
    s->line.bottom = bottom;
    // With more than one part, each piece is brought down to the common bottom, and its descent
    // grows by the same amount so the baselines stay put.
    if (parts.size() > 1) {
      for (int32_t q = first; q <= lastIndex; ++q) {
        line_segment* pc = LinePiece(s, q);
        if (pc->bounds.bottom >= bottom) continue;
        pc->descent = static_cast<int16_t>(pc->descent + bottom - pc->bounds.bottom);
        pc->bounds.bottom = bottom;
      }
    }
  }

  // On repeating pages no line is taller than the page.
  if (s->repeating) {
    // The cap is the line's top plus the page height.
    const int32_t cap = s->line.top + (s->page_bounds.bottom - s->page_bounds.top);
    if (s->line.bottom > cap) {
      s->line.bottom = cap;
      for (int32_t q = first; q <= lastIndex; ++q) {
        line_segment* pc = LinePiece(s, q);
        pc->bounds.bottom = std::min(pc->bounds.bottom, cap);
      }
    }
  }
  // The walk is left at the line's first character.
  lmSetWalkStyle(walk_, begin_ + start);
  return false;
}

void LineMeasurer::Measure() {
  // Remembered so a pass that fits nothing beside the exclusion areas can start again from here.
  rememberedTop_ = state_->available.top;
  const int32_t lineStart = begin_ + state_->segment->offset;
  state_->previous_class_word = 0;
  // A line that starts a paragraph takes the class word of the paragraph before it. This word is
  // passed to the exclusion probes.
  if ((state_->flags & kLineEndsParagraph) && lineStart > 0) {
    state_->previous_class_word =
        static_cast<int16_t>(npoveq::richtext::ParFormatAt(doc_, lineStart - 1).class_word);
  }
  lmAttachPExclusion(doc_, state_);
  if (state_->exclusion_ref) SetMemorySize(state_->exclusion_ref, 0);
  // Block text is loaded when the block has characters but no text yet. text_ points into it only
  // while it is locked, and stays null without text.
  if (length_ > 0 && !block_->text) LoadBlockText(doc_, block_);
  if (block_->text) {
    MemoryLock text(block_->text);
    text_ = text.As<uint16_t>();
    // Passes repeat while Pass asks for another, up to kMaxPasses more. After that, the line is
    // kept as the last pass left it.
    for (int32_t pass = 0; Pass() && pass < kMaxPasses; ++pass) {
    }
    text_ = nullptr;
    return;
  }
  for (int32_t pass = 0; Pass() && pass < kMaxPasses; ++pass) {
  }
}

}  // namespace

int32_t LineHeightOfStyle(lorim_rec* doc, const line_build_state* state, const style_info& style,
                          const par_info* par) {
  // A hidden style adds no height.
  if (IsHidden(doc, style)) return 0;
  StyleMetrics m = MetricsOf(state, style, par);
  return ParagraphHeight(m.ascent + m.descent + m.leading, &m.leading, par);
}

void ApplyParIndents(lorim_rec* doc, const line_build_state* state, const par_info& par,
                     const line_segment& piece, rectangle* rect) {
  // The indents are summed in 64 bits, and negative sums are clamped to 0 before the first-line
  // indent is added.
  int64_t left = 0;
  int64_t right = 0;
  int64_t first = 0;
  // Inside a table no paragraph indents apply. Only a bullet can still move the left edge.
  if (!state->table) {
    left = int64_t{par.aux_par_long_8} + par.indents.left_indent;
    right = int64_t{par.indents.right_indent} + par.aux_par_long_9;
    if (!par.table_columns) {
      first = par.indents.first_indent;
      int32_t leftBorder = 0;
      int32_t rightBorder = 0;
      lmAdjustBorders(&par, &leftBorder, &rightBorder);
      left += leftBorder;
      right += rightBorder;
    } else if (par.indents.first_indent < 0) {
      left += par.indents.first_indent;
    }
  }
  if (par.class_word & kParBulleted) left += (doc->globals ? int64_t{doc->globals->bullet_indent} : 0) + 5;
  left = std::max<int64_t>(left, 0);
  right = std::max<int64_t>(right, 0);
  // The first indent applies only to a paragraph's first line: the block's first piece, or one
  // flagged as starting a paragraph.
  if (piece.offset == 0 || (piece.flags & kLineStartsParagraph)) left += first;
  rect->left += LayoutIndent(left);
  rect->right -= LayoutIndent(right);
}

}  // namespace npoveq::richtext

extern "C" {

// A new measurer for each line, so nothing carries over from one line to the next except what is
// stored in state.
void lmLineMeasureProc(lorim_rec* doc, line_build_state* state) {
  npoveq::richtext::LineMeasurer(doc, state).Measure();
}

}  // extern "C"
