// The text control's window procedure: what WM_CREATE makes, what
// WM_DESTROY frees, focus, the dialog code, the modifier keys, dispatch by
// message number, and the shared routines that turn a control's rectangles
// into its document's areas, keep its scroll bars and redraw it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlInt.h"
#include "support/ControlFixture.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;

// Edge-by-edge equality for rectangle, whose fields are top, left, bottom and right.
bool SameRect(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Record 0 of the shape is skipped; each later record is read as one rectangle, in order.
std::vector<rectangle> ShapeRects(shape_ref shape) {
  std::vector<rectangle> rects;
  for (int32_t i = 1; i < GetMemorySize(shape); ++i) {
    rectangle r;
    GetMemoryRecord(shape, i, &r);
    rects.push_back(r);
  }
  return rects;
}

class ControlWindowTest : public ControlFixture {
 protected:
  lm_control_inst* Instance(lm_control_rec* control) { return control->instance; }
  lorim_rec* Doc(lm_control_rec* control) { return Record(control->instance->doc); }
  // Reads the document info through lmGetDocInfo on every call, so each check sees the values
  // after the latest change.
  doc_info Info(lm_control_rec* control) {
    doc_info info;
    lmGetDocInfo(control->instance->doc, &info);
    return info;
  }
  void Areas(lm_control_rec* control, rectangle* page, rectangle* visible) {
    lmAreaBounds(control->instance->doc, page, visible);
  }
};

TEST_F(ControlWindowTest, CreationGivesTheInstanceAndDocumentTheirStart) {
  // Static so that the captureless lambda below, which has to convert to a plain function pointer
  // for the seam, can record the document it is handed.
  static lm_ref seen = 0;
  seen = 0;
  EquationSeam seam;
  seam.initInstance = [](lm_ref doc) { seen = doc; };
  InstallEquationSeam(&seam);
  const rectangle view{10, 20, 110, 220};
  const rectangle page{15, 25, 100, 200};
  MakeHost();
  // The last argument becomes ref_con whole, while the instance id keeps only its low 16 bits:
  // 0x12345 gives ref_con 0x12345 and id 0x2345.
  lm_control_rec* control = NewLorimControl(host, 0, &view, &page, 0, 0, testing::RecordOwnerNotice, 0x12345);
  ASSERT_NE(control, nullptr);
  controls.push_back(control);

  EXPECT_EQ(control->host_window, host);
  EXPECT_TRUE(SameRect(control->bounds, view));
  EXPECT_TRUE(SameRect(control->view_rect, view));
  EXPECT_EQ(control->host_width, 400);
  EXPECT_EQ(control->host_height, 300);
  EXPECT_EQ(control->ref_con, 0x12345);

  lm_control_inst* instance = control->instance;
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->owner, control);
  EXPECT_EQ(instance->notify_window, host);
  EXPECT_EQ(instance->id, 0x2345);
  EXPECT_EQ(instance->h_slack, 16);
  EXPECT_EQ(instance->v_slack, 0);
  EXPECT_EQ(instance->kept_scroll_mode, 9);
  EXPECT_EQ(instance->scroll_mode, 9);
  EXPECT_EQ(instance->edit_mode, 1);
  EXPECT_EQ(instance->kept_edit_mode, 1);
  EXPECT_EQ(instance->insert_mode, 0);
  EXPECT_EQ(instance->columns, 1);
  EXPECT_EQ(instance->notify_mask, uint32_t{LMN_MASK_CHANGE});
  EXPECT_EQ(instance->state_bits, LM_CONTROL_STATE_CREATED);
  EXPECT_EQ(instance->undo_index, 0);
  EXPECT_EQ(instance->undo_list, 0u);

  lorim_rec* doc = Doc(control);
  EXPECT_EQ(doc->control, instance);
  EXPECT_EQ(doc->control_notify, uint32_t{LMN_MASK_CHANGE});
  EXPECT_EQ(doc->device.window, host);
  EXPECT_EQ(doc->attributes & 0x222u, 0x222u);
  EXPECT_EQ(doc->info.value_b, 32);
  EXPECT_EQ(doc->info.page_values[0], 16);
  EXPECT_NE(doc->info.attributes & 0x10000000u, 0u);
  EXPECT_EQ(doc->saved_shorts[2], 16);
  EXPECT_EQ(doc->saved_shorts[3], 24);
  EXPECT_EQ(lmGetTabBase(instance->doc), -1);
  rectangle pageArea;
  rectangle visible;
  // The document's areas start as given: the visible area is the view rectangle and the page area
  // is the page rectangle.
  Areas(control, &pageArea, &visible);
  EXPECT_TRUE(SameRect(visible, view));
  EXPECT_TRUE(SameRect(pageArea, page));
  // The seam's initInstance hook was called with the new control's own document reference.
  EXPECT_EQ(seen, instance->doc);
}

TEST_F(ControlWindowTest, StyleBitsAndFlagsSetDocumentAttributesAndAlignment) {
  struct Row {
    uint32_t style;
    uint32_t flags;
    uint32_t attributes;   // expected among 0x1 | 0x8
    uint32_t attributes2;  // expected among 0x100000 | 0x80000
    int16_t justification;
  };
  // Centre and right together give 1, the centre value. Read-only with no-wrap sets both 0x1 and
  // 0x8. Against the default 0x180000, auto vertical scroll clears 0x100000 and auto horizontal
  // scroll clears 0x80000, so both together clear the pair.
  const Row rows[] = {
      {0, 0, 0, 0x180000, 0},
      {LM_STYLE_BIT_CENTER, 0, 0, 0x180000, 1},
      {LM_STYLE_BIT_RIGHT, 0, 0, 0x180000, 2},
      {LM_STYLE_BIT_CENTER | LM_STYLE_BIT_RIGHT, 0, 0, 0x180000, 1},
      {LM_STYLE_BIT_READ_ONLY, LM_CONTROL_FLAG_NO_WRAP, 0x9, 0x180000, 0},
      {LM_STYLE_BIT_AUTO_VSCROLL, 0, 0, 0x80000, 0},
      {LM_STYLE_BIT_AUTO_HSCROLL, 0, 0, 0x100000, 0},
      {LM_STYLE_BIT_AUTO_VSCROLL | LM_STYLE_BIT_AUTO_HSCROLL, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << "style " << row.style << " flags " << row.flags);
    lm_control_rec* control = MakeControl({0, 0, 100, 200}, testing::ClaimingOwner, row.style, row.flags);
    lorim_rec* doc = Doc(control);
    EXPECT_EQ(doc->attributes & 0x9u, row.attributes);
    EXPECT_EQ(doc->attributes2 & 0x180000u, row.attributes2);
    // The globals keep the alignment for every document made afterwards.
    EXPECT_EQ(Globals()->default_par.justification, row.justification);
    // Each row disposes its control so the next row starts from a fresh one.
    Dispose(control);
  }
}

TEST_F(ControlWindowTest, DestroyFreesPensUndoStepsUserDataDocumentAndInstance) {
  // Made first so the baseline record count already includes the list. Otherwise the final
  // comparison would be off by the list's records.
  MakeControl({0, 0, 50, 50});  // the control list exists from now on
  const int32_t records = GetAllMemorySize(Memory(), 0, 0);
  // Pens are counted so the three pens set below can be seen to be freed by the disposal.
  const size_t pens = win32::testing::LiveGdiObjects(OBJ_PEN);

  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lm_control_inst* instance = Instance(control);
  instance->page_frame_pen = CreatePen(PS_SOLID, 1, 0);
  instance->view_frame_pen = CreatePen(PS_SOLID, 2, 0);
  instance->column_pen = CreatePen(PS_SOLID, 3, 0);
  InsertText(instance->doc, u"text to go");
  // An empty undo record held by the instance, so the final count also covers the freeing of undo
  // steps.
  push_control_undo(instance, lmAllocateNewRef(Memory(), sizeof(lm_undo_rec), 1, 0, 1));  // an empty record
  const char data[] = "user data";
  SendLorimMessage(control, LM_SETUSERDATA, sizeof data, reinterpret_cast<LPARAM>(data));
  EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pens + 3);

  Dispose(control);
  EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pens);
  // Equal to the baseline: the text, undo step and list, user data, document and instance all went
  // with the control.
  EXPECT_EQ(GetAllMemorySize(Memory(), 0, 0), records);
}

TEST_F(ControlWindowTest, AControlWhoseInstanceWentAnswersNothing) {
  lm_control_rec* destroyed = MakeControl({0, 0, 100, 200});
  // WM_DESTROY clears the instance pointer. Later messages find no instance and return 0.
  EXPECT_EQ(SendLorimMessage(destroyed, WM_DESTROY, 0, 0), 0);
  EXPECT_EQ(destroyed->instance, nullptr);
  EXPECT_EQ(SendLorimMessage(destroyed, LM_GETDOCREF, 0, 0), 0);
  // Detached from its document as a windowless one would be.
  lm_control_rec* detached = MakeControl({0, 0, 100, 200});
  lm_ref doc = Instance(detached)->doc;
  // Uninitialising the direct reference detaches the instance in the same way, while the document
  // itself stays alive.
  UnInitDirectEQRef(doc);
  EXPECT_EQ(detached->instance, nullptr);
  EXPECT_EQ(SendLorimMessage(detached, LM_GETDOCREF, 0, 0), 0);
  documents.push_back(doc);  // the document is no control's any more
}

TEST_F(ControlWindowTest, FocusMessagesNotifyAndSwitchTheHighlight) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lm_ref doc = Instance(control)->doc;
  InsertText(doc, u"some text");
  int16_t hilite = 0;

  // Losing the focus gives highlight state 2 and gaining it gives 1. Only WM_SETFOCUS sends an
  // owner notice, and that notice names the control.
  SendLorimMessage(control, WM_KILLFOCUS, 0, 0);
  lmGetHiliteStates(doc, &hilite, nullptr);
  EXPECT_EQ(hilite, 2);
  SendLorimMessage(control, WM_SETFOCUS, 0, 0);
  lmGetHiliteStates(doc, &hilite, nullptr);
  EXPECT_EQ(hilite, 1);
  ASSERT_EQ(notices.Of(LMN_SETFOCUS).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_SETFOCUS)[0].control, control);

  // Keeping the highlight without the focus keeps a selected range shown,
  // never a caret.
  Instance(control)->style_bits = LM_STYLE_BIT_KEEP_HILITE;
  lmSetSelection(doc, 1, 4, 0, 0);
  // With the keep-highlight style and the range 1..4 selected, losing the focus leaves state 1.
  // With a caret at 2 it drops to 2, as it does without the style.
  SendLorimMessage(control, WM_KILLFOCUS, 0, 0);
  lmGetHiliteStates(doc, &hilite, nullptr);
  EXPECT_EQ(hilite, 1);
  lmSetSelection(doc, 2, 2, 0, 0);
  SendLorimMessage(control, WM_KILLFOCUS, 0, 0);
  lmGetHiliteStates(doc, &hilite, nullptr);
  EXPECT_EQ(hilite, 2);
}

TEST_F(ControlWindowTest, DialogCodeAsksForAllKeysOnlyWithItsStyleBit) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  // Without the style bit the code is 0x89. The bit adds only 0x4, DLGC_WANTALLKEYS, giving 0x8D.
  EXPECT_EQ(SendLorimMessage(control, WM_GETDLGCODE, 0, 0), 0x89);
  Instance(control)->style_bits |= LM_STYLE_BIT_WANT_ALL_KEYS;
  EXPECT_EQ(SendLorimMessage(control, WM_GETDLGCODE, 0, 0), 0x8D);
  // No control current: nobody answers.
  EXPECT_EQ(lorim_wnd_proc(host, WM_GETDLGCODE, 0, 0), 0);
  EXPECT_EQ(lorim_wnd_proc(nullptr, WM_GETDLGCODE, 0, 0), 0);
  // WM_MOVE is not handled and returns 0.
  EXPECT_EQ(SendLorimMessage(control, WM_MOVE, 0, 0), 0);
}

TEST_F(ControlWindowTest, ModifierKeysKeepTheSharedModifierWord) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  struct Row {
    UINT message;
    WPARAM key;
    LRESULT result;
    uint16_t modifiers;
  };
  // The rows run in order over one shared word. Shift sets 0x1, control 0x200 and VK_MENU 0x800;
  // shift and VK_MENU return 1, control returns 0. Releasing VK_MENU from 0xA00 also clears the
  // control bit and leaves 0, so control is pressed again to check its own key-up. A letter key
  // changes nothing.
  const Row rows[] = {
      {WM_KEYDOWN, VK_SHIFT, 1, 0x1},  {WM_KEYDOWN, VK_CONTROL, 0, 0x201},
      {WM_KEYDOWN, VK_MENU, 1, 0xA01}, {WM_KEYUP, VK_SHIFT, 1, 0xA00},
      {WM_KEYUP, VK_MENU, 1, 0},       {WM_KEYDOWN, VK_CONTROL, 0, 0x200},
      {WM_KEYUP, VK_CONTROL, 0, 0},    {WM_KEYDOWN, 'A', 0, 0},
      {WM_KEYUP, 'A', 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.message == WM_KEYDOWN ? "down " : "up ") << row.key);
    EXPECT_EQ(SendLorimMessage(control, row.message, row.key, 0), row.result);
    // Prefilled with 0xFFFF so that a message which writes nothing fails the check.
    uint16_t modifiers = 0xFFFF;
    SendLorimMessage(control, LM_GETMODIFIERS, 0, reinterpret_cast<LPARAM>(&modifiers));
    EXPECT_EQ(modifiers, row.modifiers);
  }
  // The word is the library's: a key-up with no control current still
  // counts.
  SendLorimMessage(control, WM_KEYDOWN, VK_SHIFT, 0);
  // With no window at all, the procedure still updates the library's word and returns 1 for the
  // shift key-up.
  EXPECT_EQ(lorim_wnd_proc(nullptr, WM_KEYUP, VK_SHIFT, 0), 1);
  EXPECT_EQ(Library().modifiers, 0);
}

TEST_F(ControlWindowTest, MessagesOfLaterGroupsNeverReachTheGeneralGroup) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  // An arbitrary value, so LM_GETFLAGS can be seen returning it.
  Instance(control)->control_flags = 0x4321;
  // LM_GETFLAGS is the general group's fourth message; the same place in
  // every later group, and numbers beyond the last, answer 0.
  EXPECT_EQ(SendLorimMessage(control, LM_GETFLAGS, 0, 0), 0x4321);
  const UINT groups[] = {
      LM_STYLE_GROUP,  LM_PARAGRAPH_GROUP, LM_EDIT_GROUP,      LM_FILE_GROUP, LM_EMBED_GROUP,
      LM_SUBREF_GROUP, LM_DOCUMENT_GROUP,  LM_CONTAINER_GROUP, 0x3603u,       0x7403u};
  for (UINT group : groups) {
    SCOPED_TRACE(::testing::Message() << std::hex << group);
    // Keeps the group's high byte and puts 0x03 in the low byte, the place LM_GETFLAGS holds in
    // the general group.
    const UINT message = (group & ~0xFFu) | 0x03;
    EXPECT_EQ(SendLorimMessage(control, message, 0, 0), 0);
  }
  // Above 0x7FFF the send makes the message negative: the highest group.
  EXPECT_EQ(SendLorimMessage(control, 0x9403, 0, 0), 0);
  // The last numbers before the style group are the general group's own
  // and do nothing; 0x141D is answered before anything else.
  EXPECT_EQ(SendLorimMessage(control, 0x25FF, 0, 0), 0);
  // LM_IGNORED returns 0 even with nonzero parameters.
  EXPECT_EQ(SendLorimMessage(control, LM_IGNORED, 1, 1), 0);
  // Windows messages the procedure does not know are answered 0.
  EXPECT_EQ(SendLorimMessage(control, WM_PAINT, 0, 0), 0);
}

TEST_F(ControlWindowTest, ARealWindowOfTheClassLeavesTheControlsAlone) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  // A window made straight from the "lorim" class, not through NewLorimControl, so no control
  // record stands behind it.
  HWND real =
      CreateWindowExW(0, u"lorim", u"real", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(SendMessageW(real, LM_GETFLAGS, 0, 0), 0);
  // The control is current while the real window is destroyed, to show that the destruction does
  // not detach that control's document.
  SaveAndRestore<lm_control_rec*> current(Library().currentControl, control);
  EXPECT_TRUE(DestroyWindow(real));
  EXPECT_EQ(Doc(control)->control, Instance(control));
}

// Areas ---------------------------------------------------------------------

class ControlAreasTest : public ControlWindowTest {};

TEST_F(ControlAreasTest, RectanglesFramesAndMarginsMakeTheAreas) {
  const rectangle view{10, 20, 110, 220};
  struct Row {
    const char* name;
    void (*set)(lm_control_inst* instance);
    rectangle visible;
    rectangle page;
    int32_t gap;
  };
  // The rows start from the view {10,20,110,220}, as top, left, bottom, right. A view frame pen of
  // width 2 insets the visible area by 2 on each side. The page frame and margins inset the page:
  // top 10+3+5=18, left 20+3+6=29, bottom 110-3-7=100, right 220-3-8=209. With the follows-view
  // flag, page_rect is ignored and the page copies the inset view.
  const Row rows[] = {
      {"plain", [](lm_control_inst*) {}, view, view, 0},
      {"view frame pen",
       [](lm_control_inst* i) {
         i->view_frame_pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
         i->view_frame_width = 2;
       },
       {12, 22, 108, 218},
       view,
       0},
      {"a frame width without its pen counts 0", [](lm_control_inst* i) { i->view_frame_width = 2; }, view,
       view, 0},
      {"page follows the inset view",
       [](lm_control_inst* i) {
         i->view_frame_pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
         i->view_frame_width = 2;
         i->page_rect = rectangle{0, 0, 500, 500};
         i->control_flags = LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW;
       },
       {12, 22, 108, 218},
       {12, 22, 108, 218},
       0},
      {"page frame and margins",
       [](lm_control_inst* i) {
         i->page_frame_pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
         i->page_frame_width = 3;
         i->top_margin = 5;
         i->left_margin = 6;
         i->bottom_margin = 7;
         i->right_margin = 8;
         i->column_rule_width = 4;
       },
       view,
       {18, 29, 100, 209},
       16},
      {"no page frame: no margins",
       [](lm_control_inst* i) {
         i->top_margin = 5;
         i->bottom_margin = 7;
         i->control_flags = LM_CONTROL_FLAG_NO_PAGE_FRAME;
       },
       view, view, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_control_rec* control = MakeControl(view);
    lm_control_inst* instance = Instance(control);
    // Each row changes a fresh instance. doc_value is set afterwards so the check below can see it
    // copied into value_b.
    row.set(instance);
    instance->doc_value = 77;
    // apply_control_areas returns 1 when the areas differ from those made at creation, which were
    // the view itself, and 0 when they match.
    EXPECT_EQ(apply_control_areas(instance), SameRect(row.visible, view) && SameRect(row.page, view) ? 0 : 1);
    rectangle page;
    rectangle visible;
    Areas(control, &page, &visible);
    EXPECT_TRUE(SameRect(visible, row.visible))
        << visible.top << " " << visible.left << " " << visible.bottom << " " << visible.right;
    EXPECT_TRUE(SameRect(page, row.page))
        << page.top << " " << page.left << " " << page.bottom << " " << page.right;
    EXPECT_EQ(Info(control).page_values[0], row.gap);
    EXPECT_EQ(Info(control).value_b, 77);
    // The same areas again are no change.
    EXPECT_EQ(apply_control_areas(instance), 0);
    Dispose(control);
  }
}

TEST_F(ControlAreasTest, TheRightMarginWidensTheScrollRangeAndTheCaretFlagFollows) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lm_control_inst* instance = Instance(control);
  // A right margin of 10 leaves saved_shorts[2] at its starting 16; a margin of 30 raises it to
  // 30.
  instance->right_margin = 10;
  apply_control_areas(instance);
  EXPECT_EQ(Doc(control)->saved_shorts[2], 16);
  instance->right_margin = 30;
  // Attribute 0x400 of the document info is set while LM_CONTROL_FLAG_CARET_KEEPS_PLACE is set,
  // and cleared again once it is not.
  instance->control_flags = LM_CONTROL_FLAG_CARET_KEEPS_PLACE;
  apply_control_areas(instance);
  EXPECT_EQ(Doc(control)->saved_shorts[2], 30);
  EXPECT_NE(Info(control).attributes & 0x400u, 0u);
  instance->control_flags = 0;
  apply_control_areas(instance);
  EXPECT_EQ(Info(control).attributes & 0x400u, 0u);
}

TEST_F(ControlAreasTest, ContainersMadeByMessagesKeepThePageArea) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lm_control_inst* instance = Instance(control);
  // With the containers state bit, the page area keeps the control's bounds {0,0,100,200} instead
  // of page_rect, and stays one rectangle even with three columns. The visible area still follows
  // view_rect.
  instance->state_bits |= LM_CONTROL_STATE_CONTAINERS;
  instance->columns = 3;
  instance->page_rect = rectangle{0, 0, 50, 50};
  instance->view_rect = rectangle{0, 0, 80, 150};
  EXPECT_EQ(apply_control_areas(instance), 1);
  rectangle page;
  rectangle visible;
  Areas(control, &page, &visible);
  EXPECT_TRUE(SameRect(page, rectangle{0, 0, 100, 200}));
  EXPECT_TRUE(SameRect(visible, rectangle{0, 0, 80, 150}));
  EXPECT_EQ(lmNumRectsInShape(Doc(control)->page_area), 1);
}

TEST_F(ControlAreasTest, ColumnsShareThePageWidthLessTheirGaps) {
  struct Row {
    int16_t columns;
    int16_t gap;
    std::vector<rectangle> rects;
    uint32_t pageBits;
  };
  // Column width is (page width - columns * gap) / columns, truncated. The bounds {0,10,100,200}
  // give a width of 190. Three columns with gap 10 give (190-30)/3 = 53, so the columns are
  // 10..63, 73..126 and 136..189. Two columns with gap 4 give (190-8)/2 = 91, so 10..101 and
  // 105..196. One or zero columns keep a single full-width rectangle and leave page bits 0x5
  // clear.
  const Row rows[] = {
      {3, 10, {{0, 10, 100, 63}, {0, 73, 100, 126}, {0, 136, 100, 189}}, 0x5},
      {2, 4, {{0, 10, 100, 101}, {0, 105, 100, 196}}, 0x5},
      {1, 10, {{0, 10, 100, 200}}, 0},
      {0, 10, {{0, 10, 100, 200}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.columns << " columns, gap " << row.gap);
    lm_control_rec* control = MakeControl({0, 10, 100, 200});
    lm_control_inst* instance = Instance(control);
    instance->columns = row.columns;
    instance->column_gap = row.gap;
    // Cleared so the check below shows that build_control_columns sets bit 0x1 itself.
    Doc(control)->device.clip_changed = 0;
    build_control_columns(instance);
    std::vector<rectangle> rects = ShapeRects(Doc(control)->page_area);
    ASSERT_EQ(rects.size(), row.rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_TRUE(SameRect(rects[i], row.rects[i]))
          << "column " << i << ": " << rects[i].left << ".." << rects[i].right;
    }
    EXPECT_EQ(Info(control).attributes & 0x5u, row.pageBits);
    EXPECT_NE(Doc(control)->device.clip_changed & 0x1, 0);
    Dispose(control);
  }
}

TEST_F(ControlAreasTest, MarkingTheClipChangedAsksForAFullRebuildWithItsFlag) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lorim_rec* doc = Doc(control);
  doc->device.clip_changed = 0;
  // The flag decides bit 0x4: a flag of 0 sets only 0x1, and a flag of 1 sets 0x1 and 0x4.
  mark_clip_changed(doc, 0);
  EXPECT_EQ(doc->device.clip_changed, 0x1);
  mark_clip_changed(doc, 1);
  EXPECT_EQ(doc->device.clip_changed, 0x5);
}

TEST_F(ControlAreasTest, ScrollBarsFollowTheDocumentOnlyWithTheirStyleBits) {
  lm_control_rec* control =
      MakeControl({0, 0, 60, 200}, testing::ClaimingOwner, LM_STYLE_BIT_VSCROLL | LM_STYLE_BIT_AUTO_VSCROLL);
  lm_control_inst* instance = Instance(control);
  std::u16string text;
  // Forty lines, more than the 60-unit-high control shows, so a vertical scroll range is needed.
  for (int i = 0; i < 40; ++i) {
    text += u"line\r";
  }
  InsertText(instance->doc, text);
  // Paginates the whole text so the scroll values account for all forty lines.
  lmPaginateNow(instance->doc, lmTextSize(instance->doc), 0);
  // Set so the update has pending work. The update clears it once it has set the bars.
  instance->state_bits |= LM_CONTROL_STATE_SCROLL_BARS;

  update_scroll_bars(host, instance, 0);
  int16_t h = 0;
  int16_t v = 0;
  int16_t hMax = 0;
  int16_t vMax = 0;
  lmGetScrollValues(instance->doc, &h, &v, &hMax, &vMax);
  int low = -1;
  int high = -1;
  ASSERT_TRUE(GetScrollRange(host, SB_VERT, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_GT(vMax, 1);
  // The vertical range runs from 0 to the document's vertical maximum, and the thumb starts at 0.
  EXPECT_EQ(high, vMax);
  EXPECT_EQ(GetScrollPos(host, SB_VERT), 0);
  EXPECT_EQ(instance->state_bits & LM_CONTROL_STATE_SCROLL_BARS, 0);
  // Only the bar the style asks for.
  ASSERT_TRUE(GetScrollRange(host, SB_HORZ, &low, &high));
  EXPECT_EQ(high, 0);

  // The caret at the end scrolled into view moves the thumb.
  lmSetSelection(instance->doc, lmTextSize(instance->doc), lmTextSize(instance->doc), 0, 0);
  update_scroll_bars(host, instance, 1);
  lmGetScrollValues(instance->doc, &h, &v, &hMax, &vMax);
  EXPECT_GT(v, 0);
  EXPECT_EQ(GetScrollPos(host, SB_VERT), v);

  // Without a window or the style bits nothing is touched.
  SetScrollRange(host, SB_VERT, 0, 3, FALSE);
  instance->state_bits |= LM_CONTROL_STATE_SCROLL_BARS;
  update_scroll_bars(nullptr, instance, 0);
  instance->style_bits = 0;
  update_scroll_bars(host, instance, 0);
  GetScrollRange(host, SB_VERT, &low, &high);
  EXPECT_EQ(high, 3);
  EXPECT_NE(instance->state_bits & LM_CONTROL_STATE_SCROLL_BARS, 0);
}

TEST_F(ControlAreasTest, RedrawInvalidatesTheScaledViewOrRedrawsAndNotifies) {
  lm_control_rec* control = MakeControl({10, 20, 60, 120}, testing::RecordOwnerNotice);
  lm_control_inst* instance = Instance(control);
  ValidateRect(host, nullptr);
  // Flag 1 only invalidates. The view {10,20,60,120} becomes the RECT left 20, top 10, right 120,
  // bottom 60.
  redraw_control_area(host, instance, 1);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(host, &update, FALSE));
  EXPECT_EQ(update.left, 20);
  EXPECT_EQ(update.top, 10);
  EXPECT_EQ(update.right, 120);
  EXPECT_EQ(update.bottom, 60);

  ValidateRect(host, nullptr);
  // With this scaling the far edges double: right goes from 120 to 240 and bottom from 60 to 120.
  scale_rec twice{{0, 0}, (2 << 16) | 1};
  lmSetScaling(instance->doc, &twice, 0);
  redraw_control_area(host, instance, 1);
  ASSERT_TRUE(GetUpdateRect(host, &update, FALSE));
  EXPECT_EQ(update.right, 240);
  EXPECT_EQ(update.bottom, 120);

  // Without a window nothing is invalidated.
  ValidateRect(host, nullptr);
  redraw_control_area(nullptr, instance, 1);
  EXPECT_FALSE(GetUpdateRect(host, nullptr, FALSE));

  // Redrawing now sends the height notice.
  instance->notify_mask |= LMN_MASK_HEIGHT;
  // A nonzero first entry of values_g, together with the height mask, makes the flag-0 redraw send
  // one LMN_HEIGHT notice.
  Doc(control)->values_g[0] = 1;
  redraw_control_area(host, instance, 0);
  ASSERT_EQ(notices.Of(LMN_HEIGHT).size(), 1u);
}

TEST_F(ControlAreasTest, ClickRecordsTakeTheInstancesStateAndTheSelection) {
  lm_control_rec* control = MakeControl({0, 0, 100, 200});
  lm_control_inst* instance = Instance(control);
  InsertText(instance->doc, u"abcdefgh");
  // The selection is set as 5..2; the click record holds it in order, with begin 2 and end 5.
  lmSetSelection(instance->doc, 5, 2, 0, 0);
  instance->click_keys = 0x9;
  instance->tracking_area = 0x209;
  // is_double comes from the instance's state bit and is_triple from the library's shared modifier
  // word.
  instance->state_bits |= LM_CONTROL_STATE_DOUBLE;
  Library().modifiers = LM_MODIFIER_TRIPLE;
  lm_control_click click{};
  // co_ordinate is vertical then horizontal, so v is 12 and h is 34.
  co_ordinate point{12, 34};
  fill_click_record(&click, &point, instance);
  EXPECT_EQ(click.point.v, 12);
  EXPECT_EQ(click.point.h, 34);
  EXPECT_EQ(click.keys, 0x9);
  EXPECT_EQ(click.area, 0x209);
  EXPECT_EQ(click.is_double, 1);
  EXPECT_EQ(click.is_triple, 1);
  EXPECT_EQ(click.sel_begin, 2);
  EXPECT_EQ(click.sel_end, 5);
}

TEST(SplitPointParamTest, HalvesAreSignedVerticalHighHorizontalLow) {
  struct Row {
    LPARAM param;
    int32_t v;
    int32_t h;
  };
  // The high 16 bits become v and the low 16 bits become h, each sign-extended: 0xFFFF0001 gives
  // -1 and 1, and 0x80007FFF gives -32768 and 32767.
  for (const Row& row : {Row{0x00050003, 5, 3}, Row{static_cast<LPARAM>(0xFFFF0001u), -1, 1},
                         Row{static_cast<LPARAM>(0x80007FFFu), -32768, 32767}, Row{0x1234FFFF, 0x1234, -1}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.param);
    int32_t v = 0;
    int32_t h = 0;
    split_point_param(row.param, &v, &h);
    EXPECT_EQ(v, row.v);
    EXPECT_EQ(h, row.h);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
