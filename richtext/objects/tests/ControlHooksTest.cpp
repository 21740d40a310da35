// The control's drawing hooks in a window: page frames and their scaling,
// printing, the page notice, page margins from the owner, progress, device
// hand-over, automatic scrolling left to the owner, line highlights and
// background pictures; and each hook without a control instance or its
// notification bit doing just what the standard one does.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimScrolling.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;

// Runs the control's hooks against a real window device context and checks the pixels and owner
// notices they produce. The fixture opens a window document, installs the control hooks, gives the
// document a control instance and sends every notification through Recording. Recording copies the
// structure each notice points at into gNotices while the call is still running, and gAnswer can
// supply the owner's reply. Each test picks the notices to send with Mask and calls the hook under
// test. It then checks screen rows read back with Row, or recorded structures decoded with As.
constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr rectangle kPage{20, 20, 120, 200};
// Document attribute bit that makes the hooks act as when printing; the frame and background tests
// set or clear it for each case.
constexpr uint32_t kPrinting = 0x200000;

// One callback as received: its code, the raw value and, for codes Recording knows, a byte copy of
// the structure the value pointed at.
struct Notice {
  int16_t code;
  intptr_t value;
  std::vector<uint8_t> record;
};
// Plain globals, because Recording is a C-style callback with no context argument; SetUp points
// gNotices at the fixture's list and TearDown clears both, so a later test records nothing stale.
std::vector<Notice>* gNotices = nullptr;
// Optional owner reply for each notice; null makes every notice answer 0.
intptr_t (*gAnswer)(int16_t code, intptr_t value) = nullptr;

// Copies sizeof(T) bytes from the address carried in value, so the notice outlives the hook's
// stack structure; value must point at a live T.
template <typename T>
Notice Keep(int16_t code, intptr_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  return {code, value, std::vector<uint8_t>(bytes, bytes + sizeof(T))};
}

// Global callback installed by SetUp. It records the notice, picking the snapshot type by code,
// then returns the owner reply or 0.
intptr_t Recording(lm_ref, int16_t code, uint16_t, intptr_t value) {
  if (gNotices) {
    switch (code) {
      case LMN_DRAWPAGE:
      case LMN_DRAWEXCLUSION:
        gNotices->push_back(Keep<lm_control_draw>(code, value));
        break;
      case LMN_WAIT:
        gNotices->push_back(Keep<lm_control_wait>(code, value));
        break;
      case LMN_LINEHILITE:
        gNotices->push_back(Keep<lm_control_hilite>(code, value));
        break;
      case LMN_AUTOSCROLL:
        gNotices->push_back(Keep<lm_control_autoscroll>(code, value));
        break;
      case LMN_DRAWBACKGROUND: {
        // The object record is copied first and the rectangle its style_sheet_key points at is
        // appended, so the snapshot is the record followed by one rectangle.
        Notice n = Keep<eq_object_rec>(code, value);
        // The rectangle lives only for the call.
        const auto* r = reinterpret_cast<const rectangle*>(
            reinterpret_cast<const eq_object_rec*>(value)->subref.style_sheet_key);
        const auto* b = reinterpret_cast<const uint8_t*>(r);
        n.record.insert(n.record.end(), b, b + sizeof(rectangle));
        gNotices->push_back(n);
        break;
      }
      default:
        // No structure is copied here, so As must not be used on these notices.
        gNotices->push_back({code, value, {}});
    }
  }
  return gAnswer ? gAnswer(code, value) : 0;
}

// Reads a T back out of a snapshot; the notice must hold at least sizeof(T) bytes.
template <typename T>
T As(const Notice& n) {
  T out;
  std::memcpy(&out, n.record.data(), sizeof out);
  return out;
}

class ControlHooksTest : public windows::testing::WindowDocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"control-hooks-test", kWidth, kHeight, kPage));
    windows::testing::UseFixedFace(doc);
    windows::InstallControlHooks(globals.get());
    // The document has its control instance only after InitDirectEQRef, so instance is read after
    // it.
    InitDirectEQRef(ref);
    instance = doc->control;
    gNotices = &notices;
    gAnswer = nullptr;
    SetGlobalCallback(Recording);
    // The globals' current device is this document's, drawing into the window's context; hooks
    // that report a context are compared against this dc.
    globals->current_device = &doc->device;
    doc->device.hdc = dc;
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    gNotices = nullptr;
    gAnswer = nullptr;
    globals->current_device = nullptr;
    doc->device.hdc = nullptr;
    // GiveFrame creates a GDI pen each time, so a pen left by a failing test is deleted here.
    if (instance && instance->page_frame_pen) {
      DeleteObject(instance->page_frame_pen);
      instance->page_frame_pen = nullptr;
    }
    UnInitDirectEQRef(ref);
    WindowDocumentFixture::TearDown();
  }
  // Writes the same notify bits to the instance and to the document; a notice goes out only when
  // its bit is set, and 0 silences them all.
  void Mask(uint32_t bits) {
    instance->notify_mask = bits;
    doc->control_notify = bits;
  }
  // Reads one screen row back from the window context; black pixels read as 0.
  std::vector<uint32_t> Row(int y) {
    std::vector<uint32_t> row;
    for (int x = 0; x < kWidth; ++x) {
      row.push_back(gdt::PixelAt(dc, x, y));
    }
    return row;
  }
  void Clear() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  /// Draws the one page through the control's draw-page hook.
  int32_t DrawPage(int16_t draw_mode = 1, int16_t call_flags = 0, const co_ordinate* offset = nullptr) {
    // Both records hold kPage, so page 1 is kPage whichever record the hook reads; the list is
    // freed after the call.
    shape_ref pages = lmAllocateNewRef(&memory, sizeof(rectangle), 2, 0, 1);
    {
      MemoryLock lock(pages);
      lock.As<rectangle>()[0] = kPage;
      lock.As<rectangle>()[1] = kPage;
    }
    const int32_t result = ControlDrawPageProc(doc, pages, 1, 0, offset, draw_mode, call_flags);
    DisposeMemory(pages);
    return result;
  }
  // Gives the instance a black one-pixel pen and a frame width, and turns on the document's
  // repeat-down attribute.
  void GiveFrame(int16_t width) {
    instance->page_frame_pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    instance->page_frame_width = width;
    doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN;
  }

  lm_control_inst* instance = nullptr;
  std::vector<Notice> notices;
};

// InitLorimLibs must answer 1 before its globals are read; the wait slot is checked only for being
// filled.
TEST_F(ControlHooksTest, TheLibraryStartPutsTheControlHooksOverTheStandardOnes) {
  ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
  const lm_globals* started = GetLorimGlobalsPtr();
  EXPECT_EQ(started->hooks.slot[LM_HOOK_DRAW_PAGE], reinterpret_cast<lm_proc>(ControlDrawPageProc));
  EXPECT_EQ(started->hooks.slot[LM_HOOK_PAGE_MODIFY], reinterpret_cast<lm_proc>(ControlPageModifyProc));
  EXPECT_EQ(started->hooks.slot[LM_HOOK_SET_GRAF_DEVICE], reinterpret_cast<lm_proc>(ControlSetGrafDevice));
  EXPECT_EQ(started->hooks.slot[LM_HOOK_AUTO_SCROLL], reinterpret_cast<lm_proc>(ControlAutoScrollProc));
  EXPECT_EQ(started->hooks.slot[LM_HOOK_BITMAP_MODIFY], windows::InstalledControlObjects().bitmapModify);
  EXPECT_NE(started->hooks.slot[LM_HOOK_WAIT], nullptr);
  EXPECT_EQ(started->default_par.procs.slot[LM_PAR_LINE_GLITTER],
            reinterpret_cast<lm_proc>(ControlLineGlitterProc));
  CloseLorimLibs();
}

TEST_F(ControlHooksTest, PageFramesStandOutsideThePageAndFollowTheScale) {
  struct Case {
    const char* name;
    int16_t width;
    int32_t ratio;  // 0: unscaled
    bool printing;
    bool framed;
  };
  // In the scaled case the page is expected at a quarter size. Top 20 becomes 5, so row 4 holds
  // the top edge. Left 20 becomes 5, so columns 10 and 4 are read. Right 200 becomes 50. A width
  // of 1 at a quarter would round to 0, yet one pixel is still drawn.
  const Case cases[] = {
      {"width 1 at scale 1", 1, 0, false, true},
      {"a width that scales to 0 still draws 1", 1, (1 << 16) | 4, false, true},
      {"printing draws no frame", 1, 0, true, false},
      {"no width, no frame", 0, 0, false, false},
  };
  Mask(LMN_MASK_DRAWPAGE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GiveFrame(c.width);
    // Scaling is reset for each case with origin 0,0; a ratio of 0 leaves the view unscaled.
    scale_rec scaling{{0, 0}, c.ratio};
    lmSetScaling(ref, &scaling, 0);
    doc->attributes = c.printing ? doc->attributes | kPrinting : doc->attributes & ~kPrinting;
    Clear();
    notices.clear();
    DrawPage();
    // The frame lies one pixel outside the page: in row top-1, column left-1 and column right,
    // while row top at left+5 is inside the page.
    const int top = c.ratio ? kPage.top / 4 : kPage.top;
    const int left = c.ratio ? kPage.left / 4 : kPage.left;
    const int right = c.ratio ? kPage.right / 4 : kPage.right;
    const std::vector<uint32_t> above = Row(top - 1);
    EXPECT_EQ(above[static_cast<size_t>(left + 5)] == 0, c.framed) << "the top edge one pixel above the page";
    EXPECT_EQ(Row(top)[static_cast<size_t>(left + 5)] == 0, false) << "not on the page";
    EXPECT_EQ(Row(top + 5)[static_cast<size_t>(left - 1)] == 0, c.framed);
    EXPECT_EQ(Row(top + 5)[static_cast<size_t>(right)] == 0, c.framed);
    // The page notice goes out whatever is drawn.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, LMN_DRAWPAGE);
    const auto page = As<lm_control_draw>(notices[0]);
    EXPECT_EQ(page.value, 1);
    EXPECT_EQ(page.dc, dc);
    // The pen is freed for each case because GiveFrame makes a new one next time.
    DeleteObject(instance->page_frame_pen);
    instance->page_frame_pen = nullptr;
  }
}

TEST_F(ControlHooksTest, WithoutAnInstanceOrItsBitEachHookIsTheStandardOne) {
  GiveFrame(1);
  // Draw page: the same result, no frame, no notice.
  Mask(0);
  Clear();
  // Only record 1 is set to kPage here.
  shape_ref pages = lmAllocateNewRef(&memory, sizeof(rectangle), 2, 0, 1);
  {
    MemoryLock lock(pages);
    lock.As<rectangle>()[1] = kPage;
  }
  // Page 1 is drawn once by the standard hook and again by the control hook after
  // UnInitDirectEQRef has removed the instance. Results and the row above the page must match, so
  // no frame appears even though GiveFrame gave one.
  const int32_t standard = lmDrawPageProc(doc, pages, 1, 0, nullptr, 1, 0);
  const std::vector<uint32_t> standardRow = Row(kPage.top - 1);
  UnInitDirectEQRef(ref);
  Clear();
  EXPECT_EQ(ControlDrawPageProc(doc, pages, 1, 0, nullptr, 1, 0), standard);
  EXPECT_EQ(Row(kPage.top - 1), standardRow);
  DisposeMemory(pages);
  // The others: nothing told, the standard done.
  rectangle margins{1, 2, 3, 4};
  // Margins are ordered top, left, bottom, right; with no instance the page-0 modify leaves left
  // at 2.
  ControlPageModifyProc(doc, 0, &margins);
  EXPECT_EQ(margins.left, 2);
  ControlWaitProc(doc, 1, 2, 3);
  ControlSetGrafDevice(doc, 0, &doc->device, nullptr);
  ControlSetGrafDevice(doc, 1, &doc->device, nullptr);
  EXPECT_TRUE(notices.empty());
  // The instance comes back and gets a fresh pen, so TearDown reads a current instance pointer.
  InitDirectEQRef(ref);
  instance = doc->control;
  instance->page_frame_pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
}

TEST_F(ControlHooksTest, TheOwnerSetsPageMargins) {
  Mask(LMN_MASK_PAGEMARGINS);
  struct Case {
    const char* name;
    intptr_t horizontal;
    intptr_t vertical;
    rectangle expected;
  };
  // Each answer packs two margins into 16-bit halves. Horizontal (16 << 16) | 32 gives left 16 and
  // right 32; vertical (8 << 16) | 4 gives top 8 and bottom 4. A zero answer leaves that pair as
  // it was. 0xFFFF0001 gives left 65535, not -1.
  const Case cases[] = {
      {"both answered", (16 << 16) | 32, (8 << 16) | 4, rectangle{8, 16, 4, 32}},
      {"zero keeps them", 0, 0, rectangle{1, 2, 3, 4}},
      {"high words are unsigned", static_cast<intptr_t>(0xFFFF0001u), 0, rectangle{1, 0xFFFF, 3, 1}},
  };
  // gAnswer is a plain function pointer, so the lambda can capture nothing and reads the case
  // through this static.
  static const Case* current = nullptr;
  gAnswer = [](int16_t code, intptr_t) -> intptr_t {
    return code == LMN_PAGEMARGINSH ? current->horizontal : code == LMN_PAGEMARGINSV ? current->vertical : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    notices.clear();
    rectangle margins{1, 2, 3, 4};
    ControlPageModifyProc(doc, 4, &margins);
    EXPECT_EQ(margins.top, c.expected.top);
    EXPECT_EQ(margins.left, c.expected.left);
    EXPECT_EQ(margins.bottom, c.expected.bottom);
    EXPECT_EQ(margins.right, c.expected.right);
    // One notice for each direction, horizontal and vertical.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].value, 5) << "page numbers from 1";
  }
}

TEST_F(ControlHooksTest, ProgressAndDevicesGoToTheOwner) {
  Mask(LMN_MASK_WAIT | LMN_MASK_DEVICE);
  // Verb 3, progress 40 of 100, sent as one wait notice.
  ControlWaitProc(doc, 3, 40, 100);
  ASSERT_EQ(notices.size(), 1u);
  const auto wait = As<lm_control_wait>(notices[0]);
  EXPECT_EQ(wait.verb, 3);
  EXPECT_EQ(wait.progress, 40);
  EXPECT_EQ(wait.total, 100);

  // The owner hands back another context on set-up and the original on
  // release; the standard set-up runs first, the release last.
  static HDC other = nullptr;
  static HDC original = nullptr;
  // A made-up handle value that the test only compares.
  other = reinterpret_cast<HDC>(intptr_t{0x5150});
  original = dc;
  // value points at the device's context handle, so the reply writes through it; the release
  // branch also checks that it still sees the handle it gave.
  gAnswer = [](int16_t code, intptr_t value) -> intptr_t {
    if (code == LMN_SETDEVICE) {
      *reinterpret_cast<HDC*>(value) = other;
    } else if (code == LMN_RELEASEDEVICE) {
      EXPECT_EQ(*reinterpret_cast<HDC*>(value), other);
      *reinterpret_cast<HDC*>(value) = original;
    }
    return 0;
  };
  notices.clear();
  ControlSetGrafDevice(doc, 0, &doc->device, nullptr);
  EXPECT_EQ(doc->device.hdc, other);
  ControlSetGrafDevice(doc, 1, &doc->device, nullptr);
  EXPECT_EQ(doc->device.hdc, dc);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].code, LMN_SETDEVICE);
  EXPECT_EQ(notices[1].code, LMN_RELEASEDEVICE);
}

TEST_F(ControlHooksTest, WithTheAutoScrollNoticeTheEngineNeverScrollsByItself) {
  // Enough text that, once paginated, the standard scroll can change the position.
  const std::u16string text(400, u'x');
  lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
  lmPaginateNow(ref, doc->text_size, 0);
  // A direct document scrolls by itself only when allowed to.
  doc->attributes2 &= ~0x180000u;
  // Run once with the notice off, where the standard hook scrolls, and once with it on.
  for (bool told : {false, true}) {
    SCOPED_TRACE(told);
    Mask(told ? LMN_MASK_AUTOSCROLL : 0);
    // Static so the captureless lambda can reach it and still convert to gAnswer's
    // function-pointer type.
    static co_ordinate moved{};
    moved = co_ordinate{7, 9};
    gAnswer = [](int16_t code, intptr_t value) -> intptr_t {
      if (code == LMN_AUTOSCROLL) {
        reinterpret_cast<lm_control_autoscroll*>(value)->point = moved;
      }
      return 0;
    };
    notices.clear();
    co_ordinate before{};
    lmScrollPosition(ref, &before);
    co_ordinate point{200, 50};
    // h verb 0 and v verb -1 at point v 200, h 50.
    ControlAutoScrollProc(doc, 0, -1, &point, 0);
    co_ordinate after{};
    lmScrollPosition(ref, &after);
    if (told) {
      // With the notice on, the vertical position stays put and the owner's point {7, 9} is copied
      // back into point.
      EXPECT_EQ(after.v, before.v);
      ASSERT_EQ(notices.size(), 1u);
      const auto record = As<lm_control_autoscroll>(notices[0]);
      EXPECT_EQ(record.v_verb, -1);
      EXPECT_EQ(record.h_verb, 0);
      EXPECT_EQ(record.point.v, 200);
      EXPECT_EQ(point.v, 7) << "the owner's point comes back";
    } else {
      EXPECT_NE(after.v, before.v) << "the standard scroll";
      EXPECT_TRUE(notices.empty());
    }
  }
}

TEST_F(ControlHooksTest, BackgroundPicturesAreOfferedToTheOwnerCutToTheDataArea) {
  Mask(LMN_MASK_DRAWBACKGROUND);
  struct Picture {
    int16_t code;
    rectangle bounds;
    int32_t bytes;
  };
  // Picture 3 lies inside the band. Picture 4 starts at top 200, below the band's bottom of 100,
  // so only 3 is offered when printing.
  const Picture pictures[] = {{3, {10, 20, 30, 40}, 120}, {4, {200, 0, 260, 10}, 4}};
  // A two-record background list, each record owning a picture whose bytes run 1, 2, 3 and on, so
  // copied data can be checked by value.
  doc->background_list = MemoryAllocClearID(&memory, sizeof(lm_background_rec), 2, 0, doc->mem_id);
  for (int i = 0; i < 2; ++i) {
    lm_background_rec record{};
    record.template_code = pictures[i].code;
    record.bounds = pictures[i].bounds;
    record.picture = MemoryAllocClearID(&memory, 1, pictures[i].bytes, 0, doc->mem_id);
    {
      MemoryLock bytes(record.picture);
      for (int32_t k = 0; k < pictures[i].bytes; ++k) {
        bytes.As<uint8_t>()[k] = static_cast<uint8_t>(k + 1);
      }
    }
    MemoryLock list(doc->background_list);
    list.As<lm_background_rec>()[i] = record;
  }
  const auto modify =
      reinterpret_cast<lm_bitmap_modify_proc>(windows::InstalledControlObjects().bitmapModify);
  ASSERT_NE(modify, nullptr);
  struct Case {
    const char* name;
    bool printing;
    int16_t post;
    size_t offered;
  };
  // post 1 stands for the call made after the band; no picture is offered then.
  const Case cases[] = {
      {"on screen every picture", false, 0, 2},
      {"printing only those in the band", true, 0, 1},
      {"after the band nothing", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc->attributes = c.printing ? doc->attributes | kPrinting : doc->attributes & ~kPrinting;
    notices.clear();
    rectangle band{0, 0, 100, 240};
    // The offset shifts the offered rectangle: bounds top 10 and left 20 plus offset 5, 3 give 15
    // and 23.
    co_ordinate offset{5, 3};
    modify(doc, &doc->device, c.post, &band, &offset, 0);
    ASSERT_EQ(notices.size(), c.offered);
    if (c.offered == 0) {
      continue;
    }
    const auto record = As<eq_object_rec>(notices[0]);
    EXPECT_EQ(record.subref.template_code, 3);
    EXPECT_EQ(record.subref.doc, ref);
    EXPECT_EQ(record.subref.dc, dc);
    EXPECT_EQ(record.subref.data[0], 1);
    EXPECT_EQ(record.subref.data[87], 88) << "the first 88 bytes";
    EXPECT_EQ(record.subref.text_length, 0) << "nothing past the data area";
    EXPECT_EQ(record.subref.saved_doc_word, 0);
    rectangle where;
    std::memcpy(&where, notices[0].record.data() + sizeof(eq_object_rec), sizeof where);
    EXPECT_EQ(where.top, 15);
    EXPECT_EQ(where.left, 23);
  }
  // With the mask cleared and no offset, nothing is offered even on screen.
  doc->attributes &= ~kPrinting;
  Mask(0);
  notices.clear();
  rectangle band{0, 0, 100, 240};
  modify(doc, &doc->device, 0, &band, nullptr, 0);
  EXPECT_TRUE(notices.empty()) << "without its bit";
}

TEST_F(ControlHooksTest, LineHighlightsTellTheOwnerWhichTextTheyCover) {
  // The \r ends the first paragraph, so the first line covers offsets 0 to 8, the \r included, and
  // the second 8 to 13.
  const std::u16string text = u"one two\rthree";
  lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
  lmPaginateNow(ref, doc->text_size, 0);
  {
    // Each existing paragraph gets the control's glitter proc in its slot.
    MemoryLock pars(doc->par_list);
    for (int32_t i = 0; i < GetMemorySize(doc->par_list); ++i) {
      pars.As<par_info>()[i].procs.slot[LM_PAR_LINE_GLITTER] =
          reinterpret_cast<lm_proc>(ControlLineGlitterProc);
    }
  }
  for (bool told : {false, true}) {
    SCOPED_TRACE(told);
    Mask(told ? LMN_MASK_LINEHILITE : 0);
    notices.clear();
    Clear();
    // Draws the whole document; the glitter proc sends one highlight notice per line when the bit
    // is set.
    lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
    std::vector<lm_control_hilite> lines;
    for (const Notice& n : notices) {
      if (n.code == LMN_LINEHILITE) {
        lines.push_back(As<lm_control_hilite>(n));
      }
    }
    if (!told) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << "one per line drawn";
    EXPECT_EQ(lines[0].start, 0);
    EXPECT_EQ(lines[0].end, 8);
    EXPECT_EQ(lines[1].start, 8);
    EXPECT_EQ(lines[1].end, doc->text_size);
    EXPECT_EQ(lines[0].flags & 0x2000, 0);
    EXPECT_EQ(lines[1].flags & 0x2000, 0x2000) << "the line that ends the text";
    EXPECT_EQ(lines[0].flags & 0x1000, 0x1000) << "no line before the first";
    EXPECT_EQ(lines[1].flags & 0x1000, 0);
    // The first line starts at the page's left edge and the second lies below it.
    EXPECT_EQ(lines[0].first.left, kPage.left);
    EXPECT_LT(lines[0].first.bottom, lines[1].first.bottom);
    EXPECT_NE(lines[0].dc, nullptr) << "the current device's context";
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
