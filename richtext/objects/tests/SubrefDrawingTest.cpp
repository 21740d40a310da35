// Subrefs drawn into a window on the "Fixed Test" face: nested boxed
// subrefs, a matrix of two rows and three columns, an empty subref and a
// subref on a wrapped line, each at the place the layout gave it, with the
// subset-glitter hook told where; the offscreen modes give the same
// picture. Typing inside a nested level lays its outermost placeholder's
// line out as a full rebuild would. With NPOVEQ_SUBREF_PNG set to a file
// name the window is saved as a PNG to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr int kWidth = 420;
constexpr int kHeight = 260;
constexpr rectangle kPage{10, 10, 250, 400};
constexpr int kBoxedStyle = 3;
constexpr uint32_t kWhite = 0xFFFFFFu;

const std::u16string kText =
    u"Nested boxes: N and a quiet one Q here.\r"
    u"A matrix M sits on this line.\r"
    u"An empty box E stands here.\r"
    u"This line runs on long enough to wrap before the boxed word W at its end.\r";

int32_t Find(const std::u16string& part) { return static_cast<int32_t>(kText.find(part)); }

struct GlitterCall {
  memory_ref active;
  rectangle rect;
};
std::vector<GlitterCall>* gGlitters = nullptr;
void RecordingGlitter(void* document, void*, void* rect, void*, void*) {
  if (gGlitters) {
    gGlitters->push_back({static_cast<lorim_rec*>(document)->active_subref, *static_cast<rectangle*>(rect)});
  }
}

class SubrefDrawingTest : public windows::testing::WindowDocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"subref-drawing-test", kWidth, kHeight, kPage));
    windows::testing::UseFixedFace(doc);
    gGlitters = &glitters;
    doc->hooks.slot[LM_HOOK_SUBSET_DRAW] = HookSlot<LM_HOOK_SUBSET_DRAW>(RecordingGlitter);
    Build();
  }
  void TearDown() override {
    gGlitters = nullptr;
    WindowDocumentFixture::TearDown();
  }

  /// A new subref with text at offset of the current text, boxed when
  /// asked, its record changed by edit before it is inserted.
  memory_ref Add(int32_t offset, const std::u16string& text, bool boxed,
                 const std::function<void(subref_rec&)>& edit = {}) {
    const memory_ref subref = lmNewSubRef(&memory);
    if (edit) {
      MemoryLock lock(subref);
      edit(*lock.As<subref_rec>());
    }
    lmInsertSubRef(ref, subref, offset, 0, 0, reinterpret_cast<const uint16_t*>(text.data()),
                   static_cast<int32_t>(text.size()), 0);
    if (boxed) {
      // The placeholder's style reaches the subref's text too: only the
      // placeholder keeps the box.
      SetBoxed(select_pair{offset, offset + 1}, true);
      lmUseSubRef(doc, subref, nullptr, nullptr);
      SetBoxed(select_pair{0, doc->text_size}, false);
      lmUnuseSubRef(doc);
    }
    return subref;
  }
  void SetBoxed(const select_pair& range, bool boxed) {
    style_info style{};
    style_info mask{};
    style.styles[kBoxedStyle] = boxed ? -1 : 0;
    mask.styles[kBoxedStyle] = -1;
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  void Enter(memory_ref subref) { lmUseSubRef(doc, subref, nullptr, nullptr); }
  void LeaveAll() { lmRestoreSubRefs(doc, 0); }
  /// Replaces the marker character at offset with a subref.
  memory_ref Replace(int32_t offset, const std::u16string& text, bool boxed,
                     const std::function<void(subref_rec&)>& edit = {}) {
    const select_pair marker{offset, offset + 1};
    lmDelete(ref, &marker, 0);
    return Add(offset, text, boxed, edit);
  }

  void Build() {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(kText.data()), static_cast<int32_t>(kText.size()), -1, 2,
             0, 0);
    // From the last marker back, so the earlier offsets stand.
    wrapped = Replace(Find(u"W at"), u"word", true);
    empty = Replace(Find(u"E stands"), u"", true, [](subref_rec& r) { r.empty_width = 24; });
    matrix = Replace(Find(u"M sits"), u"", true, [](subref_rec& r) { r.flags |= SUBREF_MATRIX; });
    Enter(matrix);
    const std::u16string cells[2][3] = {{u"1", u"22", u"333"}, {u"4444", u"5", u"66"}};
    int32_t at = 0;
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 3; ++c) {
        matrixCells.push_back(
            Add(at++, cells[r][c], true, [](subref_rec& rec) { rec.left_inset = rec.right_inset = 2; }));
      }
      if (r == 0) {
        lmInsert(ref, reinterpret_cast<const uint16_t*>(u"\r"), 1, at++, 2, 0, 0);
      }
    }
    LeaveAll();
    quiet = Replace(Find(u"Q here"), u"q", true, [](subref_rec& r) {
      r.flags |= SUBREF_NO_FOCUS;
      r.left_inset = 3;
    });
    nested.push_back(
        Replace(Find(u"N and"), u"a", true, [](subref_rec& r) { r.left_inset = r.right_inset = 2; }));
    Enter(nested[0]);
    nested.push_back(Add(1, u"b", true, [](subref_rec& r) { r.left_inset = r.right_inset = 2; }));
    Enter(nested[1]);
    nested.push_back(Add(1, u"c", true, [](subref_rec& r) { r.left_inset = r.right_inset = 2; }));
    LeaveAll();
  }

  /// The window's pixels after drawing the text in the mode; only within
  /// the rectangle shown when one is given, moved by the offset when given.
  std::vector<uint32_t> Draw(int16_t mode, const rectangle* shown = nullptr,
                             const co_ordinate* offset = nullptr) {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    glitters.clear();
    const shape_ref shape = shown ? lmRectToShape(&memory, shown) : 0;
    lmDisplay(ref, nullptr, shape, 0, offset, mode);
    if (shape) lmDisposeShape(shape);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back(gdt::PixelAt(dc, x, y));
      }
    }
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  }
  static subref_rec Record(memory_ref subref) {
    subref_rec record;
    GetMemoryRecord(subref, 0, &record);
    return record;
  }
  /// Whether any pixel of the rectangle is dark (text drawn there).
  static bool Inked(const std::vector<uint32_t>& pixels, const rectangle& r) {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, kHeight); ++y) {
      for (int x = std::max(r.left, 0); x < std::min(r.right, kWidth); ++x) {
        if (At(pixels, x, y) < 0x808080u) {
          return true;
        }
      }
    }
    return false;
  }
  /// The pieces of the first block of a subref (or, for 0, of the main
  /// text's blocks).
  std::vector<line_segment> PiecesOf(memory_ref subref) {
    std::vector<line_segment> pieces;
    const memory_ref blocks = subref ? Record(subref).text_blocks : doc->text_blocks;
    for (int32_t b = 0; b < GetMemorySize(blocks); ++b) {
      text_block block;
      GetMemoryRecord(blocks, b, &block);
      for (int32_t i = 0; i < GetMemorySize(block.lines); ++i) {
        line_segment piece;
        GetMemoryRecord(block.lines, i, &piece);
        if (piece.flags == 0xFFFF) {
          break;
        }
        pieces.push_back(piece);
      }
    }
    return pieces;
  }
  /// The placed layout of the main text and of every subref, as values.
  std::vector<std::vector<int32_t>> Layout() {
    std::vector<std::vector<int32_t>> out;
    std::vector<memory_ref> all{0, wrapped, empty, matrix, quiet};
    all.insert(all.end(), matrixCells.begin(), matrixCells.end());
    all.insert(all.end(), nested.begin(), nested.end());
    for (memory_ref subref : all) {
      for (const line_segment& p : PiecesOf(subref)) {
        out.push_back({static_cast<int32_t>(subref), p.offset, p.flags, p.descent, p.bounds.top,
                       p.bounds.left, p.bounds.bottom, p.bounds.right});
      }
      if (subref) {
        const subref_rec r = Record(subref);
        out.push_back({static_cast<int32_t>(subref), r.bounds.top, r.bounds.left, r.bounds.bottom,
                       r.bounds.right, r.ascent, r.descent});
      }
    }
    return out;
  }
  /// Everything laid out again from nothing and drawn.
  void RebuildAndDraw() {
    testing::MarkWholeLayout(doc);
    Draw(5);
  }

  std::vector<GlitterCall> glitters;
  memory_ref wrapped = 0;
  memory_ref empty = 0;
  memory_ref matrix = 0;
  memory_ref quiet = 0;
  std::vector<memory_ref> matrixCells;
  std::vector<memory_ref> nested;
};

TEST_F(SubrefDrawingTest, SubrefsAreDrawnWhereTheLayoutPutThem) {
  const std::vector<uint32_t> pixels = Draw(2);
  if (const char* png = std::getenv("NPOVEQ_SUBREF_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // Every boxed subref that may hold the caret has its box: a black left
  // edge half way down and a black top edge, on the box of its placeholder.
  std::vector<memory_ref> boxed{wrapped, empty, matrix};
  boxed.insert(boxed.end(), matrixCells.begin(), matrixCells.end());
  boxed.insert(boxed.end(), nested.begin(), nested.end());
  for (memory_ref subref : boxed) {
    SCOPED_TRACE(subref);
    const subref_rec r = Record(subref);
    ASSERT_TRUE(r.flags & SUBREF_BOUNDS_VALID);
    const int32_t middle = (r.bounds.top + r.bounds.bottom) / 2;
    const int32_t left = r.bounds.left - (r.text_size == 0 ? r.empty_width / 2 : 0);
    EXPECT_EQ(At(pixels, left, middle), 0u);
    // The top edge too, where the subref's text, drawn opaque, meets it.
    EXPECT_EQ(At(pixels, r.display_rect.left - r.left_inset + 1, r.display_rect.top), 0u);
  }
  // The quiet subref never holds the caret: no box, its inset left blank.
  const subref_rec q = Record(quiet);
  EXPECT_EQ(At(pixels, q.bounds.left, (q.bounds.top + q.bounds.bottom) / 2), kWhite);
  // The nested levels' texts are inked inside their boxes, the innermost
  // within the middle one within the outer one.
  for (size_t level = 0; level < nested.size(); ++level) {
    SCOPED_TRACE(level);
    const subref_rec r = Record(nested[level]);
    const line_segment first = PiecesOf(nested[level]).front();
    EXPECT_TRUE(Inked(pixels, rectangle{first.bounds.top, first.bounds.left + 1, first.bounds.bottom - 1,
                                        first.bounds.left + 9}));
    if (level > 0) {
      const subref_rec outer = Record(nested[level - 1]);
      EXPECT_GE(r.bounds.left, outer.bounds.left);
      EXPECT_LE(r.bounds.right, outer.bounds.right);
    }
  }
  // The wrapped word sits on the second line of its paragraph.
  const subref_rec w = Record(wrapped);
  const std::vector<line_segment> main = PiecesOf(0);
  const auto line = std::find_if(main.begin(), main.end(),
                                 [&](const line_segment& p) { return p.bounds.left == w.bounds.left; });
  ASSERT_NE(line, main.end());
  EXPECT_EQ(w.bounds.top, line->bounds.top);
  EXPECT_FALSE(line->flags & 0x0200) << "not the paragraph's first line";
  // The glitter hook is told about every subref drawn, the innermost too,
  // with its display rectangle (here the device origin is 0).
  EXPECT_EQ(glitters.size(), 4u + matrixCells.size() + nested.size());
  const auto inner = std::find_if(glitters.begin(), glitters.end(),
                                  [&](const GlitterCall& g) { return g.active == nested.back(); });
  ASSERT_NE(inner, glitters.end());
  const subref_rec c = Record(nested.back());
  EXPECT_EQ(inner->rect.left, c.bounds.left + 2);
  EXPECT_EQ(inner->rect.right, c.bounds.right - 2);
  EXPECT_EQ(c.display_rect.left, inner->rect.left);
  EXPECT_EQ(doc->active_subref, 0u) << "drawing leaves no subref entered";
}

TEST_F(SubrefDrawingTest, TheOffscreenModesGiveTheSamePicture) {
  const std::vector<uint32_t> direct = Draw(2);
  const std::vector<uint32_t> offscreen = Draw(5);
  if (const char* png = std::getenv("NPOVEQ_SUBREF_PNG5")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  EXPECT_EQ(offscreen, direct);
}

// Off screen a line is drawn into a band of its own, with its origin moved
// there: its subrefs are clipped in the band's coordinates too. Shown from
// lower down or from the middle of the window, or moved, every subref still
// draws as it does on screen, and as it does unmoved: compared with each
// other alone, a clip moved wrongly for both would go unseen.
TEST_F(SubrefDrawingTest, TheOffscreenModesGiveTheSamePictureClippedAndMoved) {
  const std::vector<uint32_t> unmoved = Draw(2);
  const rectangle lower{60, 0, kHeight, kWidth};
  const co_ordinate down{40, 0};
  const co_ordinate up{-20, 0};
  const rectangle right{0, 200, kHeight, kWidth};
  const co_ordinate sideways{0, 150};
  struct Case {
    const char* name;
    const rectangle* shown;
    const co_ordinate* offset;
  } cases[] = {
      {"shown from lower down", &lower, nullptr},
      {"moved down", nullptr, &down},
      {"moved up and shown from lower down", &lower, &up},
      {"moved right and shown from the middle", &right, &sideways},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> direct = Draw(2, c.shown, c.offset);
    const std::vector<uint32_t> offscreen = Draw(5, c.shown, c.offset);
    EXPECT_EQ(offscreen, direct);
    // The pictures compared are not blank.
    EXPECT_NE(std::count(direct.begin(), direct.end(), 0u), 0);
    const rectangle in = c.shown ? *c.shown : rectangle{0, 0, kHeight, kWidth};
    const co_ordinate by = c.offset ? *c.offset : co_ordinate{0, 0};
    int differing = 0;
    for (int y = in.top; y < in.bottom; ++y) {
      for (int x = in.left; x < in.right; ++x) {
        const int fromX = x - by.h;
        const int fromY = y - by.v;
        if (fromX >= 0 && fromX < kWidth && fromY >= 0 && fromY < kHeight &&
            At(offscreen, x, y) != At(unmoved, fromX, fromY)) {
          ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0) << "pixels unlike the unmoved picture's";
  }
}

TEST_F(SubrefDrawingTest, TypingInANestedLevelLaysItsOutermostLineOutAsAFullRebuildWould) {
  Draw(5);
  struct Case {
    const char* name;
    std::function<memory_ref()> target;  ///< the level typed into, entered
    std::u16string typed;
  };
  const Case cases[] = {
      {"the innermost of three",
       [&] {
         DisposeNonNilMemory(lmSetNestedFocus(doc, nested.back(), nullptr, 0));
         return nested.back();
       },
       u"xyz"},
      {"the wrapped word, pushing the line",
       [&] {
         DisposeNonNilMemory(lmSetNestedFocus(doc, wrapped, nullptr, 0));
         return wrapped;
       },
       u"longer"},
      {"a matrix cell, widening its column",
       [&] {
         DisposeNonNilMemory(lmSetNestedFocus(doc, matrixCells[4], nullptr, 0));
         return matrixCells[4];
       },
       u"55555"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const memory_ref target = c.target();
    ASSERT_EQ(doc->active_subref, target);
    const int32_t before = Record(nested.front()).bounds.right;
    lmInsert(ref, reinterpret_cast<const uint16_t*>(c.typed.data()), static_cast<int32_t>(c.typed.size()), 0,
             2, 0, 1);
    EXPECT_EQ(doc->active_subref, target);
    lmRestoreSubRefs(doc, 0);
    const std::vector<std::vector<int32_t>> typed = Layout();
    RebuildAndDraw();
    EXPECT_EQ(typed, Layout());
    (void)before;
  }
  // The matrix's middle column took the widened cell's width.
  const int32_t column = Record(matrixCells[4]).bounds.right - Record(matrixCells[4]).bounds.left;
  EXPECT_EQ(Record(matrixCells[1]).forced_width, column);
}

TEST_F(SubrefDrawingTest, ABackspaceInANestedLevelRedrawsItsOutermostLine) {
  Draw(5);
  const select_pair end{1, 1};
  DisposeNonNilMemory(lmSetNestedFocus(doc, nested.back(), &end, 0));
  glitters.clear();
  const uint16_t backspace = 8;
  lmInsert(ref, &backspace, 1, -1, 0, 0, 1);
  EXPECT_EQ(Record(nested.back()).text_size, 0);
  // The line of the outermost placeholder is drawn again, down to the
  // innermost level.
  const bool innermostDrawn = std::any_of(glitters.begin(), glitters.end(),
                                          [&](const GlitterCall& g) { return g.active == nested.back(); });
  EXPECT_TRUE(innermostDrawn);
  lmRestoreSubRefs(doc, 0);
  const std::vector<std::vector<int32_t>> typed = Layout();
  RebuildAndDraw();
  EXPECT_EQ(typed, Layout());
}

TEST_F(SubrefDrawingTest, ARedrawToTheEndFromInsideASubrefStartsNoLaterThanItsPlaceholder) {
  Draw(5);
  EXPECT_LT(PiecesOf(0)[1].offset, 50) << "the first line ends before offset 50";
  DisposeNonNilMemory(lmSetNestedFocus(doc, nested.back(), nullptr, 0));
  glitters.clear();
  // An offset of the innermost text past the end of the main text's line
  // that holds the outermost placeholder.
  lmUpdateText(doc, nullptr, 50, -1, doc->active_subref, 0, nullptr, 5, 0);
  EXPECT_TRUE(std::any_of(glitters.begin(), glitters.end(),
                          [&](const GlitterCall& g) { return g.active == nested.back(); }));
  EXPECT_EQ(doc->active_subref, nested.back());
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefDrawingTest, TwoSubrefsOfOneLineRedrawThatLineOnce) {
  Draw(5);
  const size_t glittersPerDrawing = glitters.size();
  // The nested boxes and the quiet subref share the first line.
  glitters.clear();
  const int32_t first = lmRedrawSubsetLine(doc, nested.back(), -1);
  const size_t drawn = glitters.size();
  EXPECT_EQ(first, 0);
  // From the line to the end of its block (here the whole text): every
  // subref once.
  EXPECT_EQ(drawn, glittersPerDrawing);
  EXPECT_EQ(lmRedrawSubsetLine(doc, quiet, first), first);
  EXPECT_EQ(glitters.size(), drawn) << "the same line is not drawn again";
  // Another line is, from there on: the empty and the wrapped subref.
  EXPECT_NE(lmRedrawSubsetLine(doc, empty, first), first);
  EXPECT_EQ(glitters.size(), drawn + 2);
  EXPECT_EQ(lmRedrawSubsetLine(doc, 0, 7), 7);
}

}  // namespace
}  // namespace npoveq::richtext::objects
