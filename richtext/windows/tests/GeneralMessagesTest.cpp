// The general message group: control flags and how they map onto the
// document, the notification mask, the control information block, user
// data, hit tests, display, counters, owner questions and the small
// setters, on hosted controls and windowless documents alike.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ControlInt.h"
#include "support/ControlFixture.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;

// Each test gets a fresh control whose owner notices go to testing::RecordOwnerNotice, and caches
// its instance and document so tests can set engine state directly and compare it with what the
// messages return.
class GeneralMessagesTest : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    control = MakeControl({10, 20, 110, 220}, testing::RecordOwnerNotice);
    instance = control->instance;
    doc = instance->doc;
  }
  // Every message goes through SendLorimMessage to this test's control, with wParam and lParam
  // defaulting to zero.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendLorimMessage(control, message, wParam, lParam);
  }
  // The document information is read again on each call, so it shows the state after the most
  // recent message.
  doc_info Info() {
    doc_info info;
    lmGetDocInfo(doc, &info);
    return info;
  }
  // Only the first output of lmAreaBounds is used here; the second is passed as nullptr.
  rectangle PageBounds() {
    rectangle page;
    lmAreaBounds(doc, &page, nullptr);
    return page;
  }

  lm_control_rec* control = nullptr;
  lm_control_inst* instance = nullptr;
  lm_ref doc = 0;
};

TEST_F(GeneralMessagesTest, FlagsMapOntoTheDocument) {
  struct Row {
    uint32_t flags;
    uint32_t infoBits;    // doc_info flag word, bits 0x1 0x4 0x20 0x400 0x10000000
    uint32_t attributes;  // document attributes, bits 0x2 0x4 0x800 0x1000 0x80000 0x40000000
  };
  // The engine's attribute setter ties 0x2 to 0x40000000: the 0x2 a flag
  // mapping asks for without it does not stay.
  const Row rows[] = {
      {0, 0x10000000, 0x1000},      {0x1, 0x10000000, 0x1000},
      {0x2, 0x10000000, 0x1800},    {0x4, 0x10000000, 0x1004},
      {0x8, 0x10000000, 0x0},       {0x8000, 0x10000000, 0x81000},
      {0x40, 0x4, 0x1000},          {0x40 | 0x10000, 0x10000004, 0x1000},
      {0x20, 0x25, 0x1000},         {0x20 | 0x10000, 0x10000025, 0x1000},
      {0x2000, 0x10000400, 0x1000}, {0x1000 | 0x40, 0x0, 0x40001002},
  };
  // Comparing under these masks keeps other bits the engine sets from breaking the table, which
  // states only these bits. For example, flag 0x20 alone gives info bits 0x25 with 0x10000000
  // cleared, and adding 0x10000 brings 0x10000000 back.
  const uint32_t infoMask = 0x1 | 0x4 | 0x20 | 0x400 | 0x10000000;
  const uint32_t attributeMask = 0x2 | 0x4 | 0x800 | 0x1000 | 0x80000 | 0x40000000;
  const doc_info start = Info();
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.flags);
    // Each row restores the starting information first, so no bit from an earlier row leaks into
    // the next.
    lmSetDocInfo(doc, &start, 0, 0);
    Send(LM_SETFLAGS, 0, row.flags);
    // Every row reads its flags back unchanged, even 0x8, which clears attribute 0x1000 instead of
    // adding anything.
    EXPECT_EQ(Send(LM_GETFLAGS), static_cast<LRESULT>(row.flags));
    EXPECT_EQ(Info().attributes & infoMask, row.infoBits);
    EXPECT_EQ(lmGetAttributes(doc) & attributeMask, row.attributes);
    // The scroll-bar state bit stays set under every flag combination in the table.
    EXPECT_NE(instance->state_bits & LM_CONTROL_STATE_SCROLL_BARS, 0);
  }
}

TEST_F(GeneralMessagesTest, OnlyFlagsOfTheLayoutLayTheControlOutAgain) {
  // A new page rectangle waits for the next layout.
  instance->page_rect = rectangle{10, 20, 60, 120};
  const rectangle old = PageBounds();
  ValidateRect(host, nullptr);
  Send(LM_SETFLAGS, 1, 0x2000 | 0x8000);  // outside 0x61: stored and mapped only
  // 0xA000 is 0x2000 | 0x8000: the flags are stored even though the bounds do not move.
  EXPECT_EQ(Send(LM_GETFLAGS), 0xA000);
  EXPECT_EQ(PageBounds().bottom, old.bottom);
  EXPECT_EQ(PageBounds().right, old.right);
  // wParam is 0 here. The layout comes from 0x1, which lies inside 0x61, so the bounds take up
  // page_rect.
  Send(LM_SETFLAGS, 0, 0x2000 | 0x8000 | 0x1);
  EXPECT_EQ(PageBounds().bottom, 60);
  EXPECT_EQ(PageBounds().right, 120);
}

TEST_F(GeneralMessagesTest, TheNotificationMaskIsKeptInTheDocumentToo) {
  Send(LM_SETNOTIFY, 0, LMN_MASK_HEIGHT | LMN_MASK_CLICK);
  EXPECT_EQ(Send(LM_GETNOTIFY), LMN_MASK_HEIGHT | LMN_MASK_CLICK);
  EXPECT_EQ(Record(doc)->control_notify, uint32_t{LMN_MASK_HEIGHT | LMN_MASK_CLICK});
  // Dropping LMN_MASK_HEIGHT while keeping LMN_MASK_CLICK clears this bit, so it follows the
  // height request.
  EXPECT_NE(Record(doc)->attributes2 & 0x2000u, 0u);
  Send(LM_SETNOTIFY, 0, LMN_MASK_CLICK);
  EXPECT_EQ(Record(doc)->attributes2 & 0x2000u, 0u);
}

TEST_F(GeneralMessagesTest, ControlInformationGoesOutAndComesBack) {
  lm_control_info info{};
  info.flags = 0x2000;
  info.notify = LMN_MASK_CHANGE | LMN_MASK_HEIGHT;
  info.scroll_h_slack = 5;
  info.scroll_v_slack = 6;
  info.page_rect = RECT{30, 20, 200, 100};
  info.view_rect = RECT{20, 10, 210, 110};
  // 0x10004 keeps only its low half, so it reads back as 4.
  info.left_margin = 0x10004;  // only the low 16 bits are kept
  // A negative margin comes back as -3, so the kept margin is signed.
  info.top_margin = -3;
  info.right_margin = 7;
  info.bottom_margin = 8;
  info.page_frame_pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  info.columns = 2;
  info.column_gap = 12;
  info.column_rule_width = 3;
  info.doc_value = 41;
  info.kept_scroll_mode = 2;
  info.edit_mode = 3;
  info.scroll_mode = 4;
  info.kept_edit_mode = 5;
  Send(LM_SETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(Record(doc)->control_notify, info.notify);

  lm_control_info back{};
  Send(LM_GETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back.flags, info.flags);
  EXPECT_EQ(back.notify, info.notify);
  EXPECT_EQ(back.scroll_h_slack, 5);
  EXPECT_EQ(back.scroll_v_slack, 6);
  EXPECT_EQ(std::memcmp(&back.page_rect, &info.page_rect, sizeof(RECT)), 0);
  EXPECT_EQ(std::memcmp(&back.view_rect, &info.view_rect, sizeof(RECT)), 0);
  EXPECT_EQ(back.left_margin, 4);
  EXPECT_EQ(back.top_margin, -3);
  EXPECT_EQ(back.right_margin, 7);
  EXPECT_EQ(back.bottom_margin, 8);
  EXPECT_EQ(back.page_frame_pen, info.page_frame_pen);
  // view_frame_pen was never set in the zero-initialised block, so it comes back as nullptr.
  EXPECT_EQ(back.view_frame_pen, nullptr);
  EXPECT_EQ(back.columns, 2);
  EXPECT_EQ(back.column_gap, 12);
  EXPECT_EQ(back.column_rule_width, 3);
  EXPECT_EQ(back.doc_value, 41);  // read back from the document
  // The same value can be seen as value_b in the document information.
  EXPECT_EQ(Info().value_b, 41);
  EXPECT_EQ(back.kept_scroll_mode, 2);
  EXPECT_EQ(back.edit_mode, 3);
  EXPECT_EQ(back.scroll_mode, 4);
  EXPECT_EQ(back.kept_edit_mode, 5);
  // The areas follow: two columns inside the margins of the page.
  EXPECT_EQ(lmNumRectsInShape(Record(doc)->page_area), 2);
  // Info bit 0x400 comes from flag 0x2000, as the 0x2000 row of the flag table shows.
  EXPECT_NE(Info().attributes & 0x400u, 0u);
}

TEST_F(GeneralMessagesTest, ControlInformationRedrawsOnlyWhatChangedAndWhenAsked) {
  lm_control_info info{};
  // The rows start from the control's current block, so the first row sends back exactly what is
  // already there.
  Send(LM_GETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  struct Row {
    const char* name;
    void (*change)(lm_control_info* info);
    WPARAM redraw;
    bool invalidated;
  };
  const Row rows[] = {
      {"nothing changed", [](lm_control_info*) {}, 1, false},
      {"only the column count", [](lm_control_info* i) { i->columns = 3; }, 1, true},
      {"only the gap", [](lm_control_info* i) { i->column_gap = 9; }, 1, true},
      {"a pen", [](lm_control_info* i) { i->column_pen = static_cast<HPEN>(GetStockObject(BLACK_PEN)); }, 1,
       true},
      {"a layout flag", [](lm_control_info* i) { i->flags ^= 0x40; }, 1, true},
      {"the view", [](lm_control_info* i) { i->view_rect.bottom -= 5; }, 1, true},
      {"changed but not asked", [](lm_control_info* i) { i->columns = 1; }, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing the update region before each row means that any region found afterwards comes from
    // this send alone. The changes build up, because info is reused from row to row.
    ValidateRect(host, nullptr);
    row.change(&info);
    Send(LM_SETCONTROLINFO, row.redraw, reinterpret_cast<LPARAM>(&info));
    // A region is expected only when the block differs from the control's state and wParam asks
    // for a redraw.
    EXPECT_EQ(GetUpdateRect(host, nullptr, FALSE) != FALSE, row.invalidated);
  }
}

TEST_F(GeneralMessagesTest, ControlInformationDeletesThePensItReplaces) {
  // Pens are counted against this baseline, so pens the fixture already holds do not affect the
  // checks.
  const size_t pensBefore = win32::testing::LiveGdiObjects(OBJ_PEN);
  lm_control_info info{};
  Send(LM_GETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  HPEN first[3] = {CreatePen(PS_SOLID, 1, 0), CreatePen(PS_SOLID, 1, 0), CreatePen(PS_DOT, 1, 0)};
  info.view_frame_pen = first[0];
  info.page_frame_pen = first[1];
  info.column_pen = first[2];
  Send(LM_SETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  // After the send, the control keeps all three pens alive.
  EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pensBefore + 3);
  // The same block again keeps the pens; a new pen replaces only its own.
  Send(LM_SETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  HPEN rule = CreatePen(PS_SOLID, 2, 0);
  info.column_pen = rule;
  Send(LM_SETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pensBefore + 3);
  // GetObjectType returns 0 for a deleted handle: the replaced column pen was deleted.
  EXPECT_EQ(GetObjectType(first[2]), 0u);
  // The view frame pen was not replaced, so it is still live.
  EXPECT_EQ(GetObjectType(first[0]), static_cast<DWORD>(OBJ_PEN));
  EXPECT_EQ(GetObjectType(rule), static_cast<DWORD>(OBJ_PEN));
  // No pens at all: the control gives up the ones it had.
  info.view_frame_pen = info.page_frame_pen = info.column_pen = nullptr;
  Send(LM_SETCONTROLINFO, 0, reinterpret_cast<LPARAM>(&info));
  // Setting every pen to null deletes all of the control's pens, including the newer column pen,
  // bringing the count back to the baseline.
  EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pensBefore);
}

TEST_F(GeneralMessagesTest, UserDataIsKeptAndCopiedOutWithinItsSize) {
  uint8_t buffer[64];
  // Before any data is set, the get copies nothing and returns 0.
  EXPECT_EQ(Send(LM_GETUSERDATA, 0, reinterpret_cast<LPARAM>(buffer)), 0);  // never had any
  uint8_t data[28];
  for (int i = 0; i < 28; ++i) {
    data[i] = static_cast<uint8_t>(i + 1);
  }
  Send(LM_SETUSERDATA, sizeof data, reinterpret_cast<LPARAM>(data));
  // The stored copy carries the document's memory reference id.
  EXPECT_EQ(GetMemoryRefID(instance->user_data), GetMemoryRefID(doc));
  struct Row {
    WPARAM asked;
    LRESULT copied;
  };
  // The asked size caps the copy, and 0 means all of it: asking 0 copies 28, 10 copies 10, and 60
  // is cut down to the 28 stored.
  for (const Row& row : {Row{0, 28}, Row{10, 10}, Row{28, 28}, Row{60, 28}}) {
    SCOPED_TRACE(row.asked);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(Send(LM_GETUSERDATA, row.asked, reinterpret_cast<LPARAM>(buffer)), row.copied);
    EXPECT_EQ(std::memcmp(buffer, data, static_cast<size_t>(row.copied)), 0);
    // Filling with 0xEE and then checking the first byte after the copy shows that nothing was
    // written past the returned count.
    EXPECT_EQ(buffer[row.copied], 0xEE);  // nothing beyond the copy
  }
  // Setting a size of 0 with no pointer drops the data, so the next get returns 0 again.
  Send(LM_SETUSERDATA, 0, 0);
  EXPECT_EQ(Send(LM_GETUSERDATA, 0, reinterpret_cast<LPARAM>(buffer)), 0);
}

TEST_F(GeneralMessagesTest, HitTestsReadTheirPointHalvesInOppositeOrders) {
  InsertText(doc, u"abcdefghijklmnopqrstuvwxyz");
  lmPaginateNow(doc, lmTextSize(doc), 0);
  // x in the low, y in the high half for LM_PTINVIEW, both signed: (150,
  // 50) lies in the view, (50, 150) below it.
  const co_ordinate inView{50, 150};
  const co_ordinate belowView{150, 50};
  // The two points must give different zones; otherwise a wrong half order could not be told apart
  // from the right one.
  ASSERT_NE(lmPtInView(doc, &inView, nullptr), lmPtInView(doc, &belowView, nullptr));
  EXPECT_EQ(Send(LM_PTINVIEW, 0, PointParam(150, 50)), lmPtInView(doc, &inView, nullptr));
  EXPECT_NE(Send(LM_PTINVIEW, 0, PointParam(150, 50)) & LM_ZONE_VISIBLE, 0);
  // PointParam(-7, -5) puts x = -7 and y = -5 in the two halves. Sign-extended, these give v -5
  // and h -7, and the answer is compared as a 16-bit signed value.
  const co_ordinate negative{-5, -7};
  EXPECT_EQ(Send(LM_PTINVIEW, 0, PointParam(-7, -5)),
            static_cast<int16_t>(lmPtInView(doc, &negative, nullptr)));
  // Vertical in the low, horizontal in the high half for LM_PTTOCHAR, both
  // unsigned: (v 15, h 80) lies inside the line, (v 80, h 15) below the
  // text.
  const co_ordinate inLine{15, 80};
  const co_ordinate swapped{80, 15};
  ASSERT_NE(lmPtToChar(doc, &inLine, nullptr), lmPtToChar(doc, &swapped, nullptr));
  // (80 << 16) | 15 carries v 15 in the low half and h 80 in the high half, which matches inLine.
  EXPECT_EQ(Send(LM_PTTOCHAR, 0, (80 << 16) | 15), lmPtToChar(doc, &inLine, nullptr));
  // A positive offset shows the point did not simply fall back to the start of the text.
  EXPECT_GT(Send(LM_PTTOCHAR, 0, (80 << 16) | 15), 0);
}

TEST_F(GeneralMessagesTest, SizesCountersAndSimpleSetters) {
  InsertText(doc, u"some text");
  EXPECT_EQ(Send(LM_GETDOCREF), static_cast<LRESULT>(doc));
  // "some text" is 9 characters long.
  EXPECT_EQ(Send(LM_GETTEXTSIZE), 9);
  EXPECT_EQ(Send(LM_GETTEXTHEIGHT), lmTotalTextHeight(doc, 1));
  EXPECT_GT(Send(LM_GETTEXTHEIGHT), 0);
  Send(LM_SETCHANGECTR, 0, 17);
  EXPECT_EQ(Send(LM_GETCHANGECTR), 17);
  // The last height travels in wParam, unlike the setters around it, which use lParam.
  Send(LM_SETLASTHEIGHT, 321);
  EXPECT_EQ(instance->last_height, 321);
  Send(LM_SETSTYLEBITS, 0, 0x300000);
  EXPECT_EQ(Send(LM_GETSTYLEBITS), 0x300000);
  Send(LM_SETNOTIFYWINDOW, 0, 0);
  EXPECT_EQ(instance->notify_window, nullptr);
  // The position is filled with -1 first, so the zeroes prove the message wrote both fields.
  co_ordinate position{-1, -1};
  Send(LM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
  EXPECT_EQ(position.v, 0);
  EXPECT_EQ(position.h, 0);
  // The library-wide modifiers are set directly and reset at the end, so later tests see 0.
  Library().modifiers = LM_MODIFIER_SHIFT | LM_MODIFIER_CTRL;
  uint16_t modifiers = 0;
  Send(LM_GETMODIFIERS, 0, reinterpret_cast<LPARAM>(&modifiers));
  EXPECT_EQ(modifiers, LM_MODIFIER_SHIFT | LM_MODIFIER_CTRL);
  Send(LM_GETMODIFIERS, 0, 0);  // no place to put it: nothing
  Library().modifiers = 0;
}

TEST_F(GeneralMessagesTest, AMessageWithoutHandlerChangesNothing) {
  // A non-zero value makes any reset of the flags by an unhandled message visible.
  instance->control_flags = 0x40;
  const int32_t counter = lmGetChangeCtr(doc);
  const doc_info before = Info();
  for (UINT message : {0x1402u, 0x141Bu, 0x1426u, 0x2000u}) {
    SCOPED_TRACE(message);
    // Each unhandled message returns 0, even with non-zero parameters.
    EXPECT_EQ(Send(message, 1, 1), 0);
  }
  EXPECT_EQ(instance->control_flags, 0x40u);
  EXPECT_EQ(lmGetChangeCtr(doc), counter);
  EXPECT_EQ(Info().attributes, before.attributes);
}

TEST_F(GeneralMessagesTest, OwnerQuestionsPassTheirDataAndAnswer) {
  // The recorder is told in advance which answer to return for each owner question.
  notices.Answer(LM_QUERYOWNER, 1);
  notices.Answer(LM_ASKOWNER, 55);
  notices.Answer(LM_GETOWNERREFCON, 66);
  EXPECT_EQ(Send(LM_QUERYOWNER), 1);
  // wParam 12 reaches the owner as the notice's value.
  EXPECT_EQ(Send(LM_ASKOWNER, 12), 55);
  int32_t where = 0;
  EXPECT_EQ(Send(LM_GETOWNERREFCON, 3, reinterpret_cast<LPARAM>(&where)), 66);
  ASSERT_EQ(notices.Of(LM_ASKOWNER).size(), 1u);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].value, 12);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].id, 7);
  // lParam wins over wParam as the data.
  ASSERT_EQ(notices.Of(LM_GETOWNERREFCON).size(), 1u);
  EXPECT_EQ(notices.Of(LM_GETOWNERREFCON)[0].value, reinterpret_cast<intptr_t>(&where));
}

TEST_F(GeneralMessagesTest, ChangeAndHeightNoticesOnRequest) {
  instance->notify_mask = LMN_MASK_CHANGE | LMN_MASK_HEIGHT;
  // With wParam 0 only a change notice is sent; wParam 1 also asks for a height notice.
  Send(LM_NOTIFYCHANGE, 0);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
  EXPECT_TRUE(notices.Of(LMN_HEIGHT).empty());
  // Before each message that should send a height notice, the test moves values_g[0] to a new
  // value.
  Record(doc)->values_g[0] = 1;
  Send(LM_NOTIFYCHANGE, 1);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 2u);
  EXPECT_EQ(notices.Of(LMN_HEIGHT).size(), 1u);
  Record(doc)->values_g[0] = 2;
  Send(LM_UPDATESCROLLBARS, 0);
  EXPECT_EQ(notices.Of(LMN_HEIGHT).size(), 2u);
  Record(doc)->values_g[0] = 3;
  Send(LM_PAGINATEALL);
  EXPECT_EQ(notices.Of(LMN_HEIGHT).size(), 3u);
}

TEST_F(GeneralMessagesTest, PaginationLaysTheTextOutUpToTheOffset) {
  std::u16string text;
  for (int i = 0; i < 30; ++i) {
    // Each "\r" ends a paragraph, giving 30 lines, which comes to more than 100 pixels of height.
    text += u"a line of text\r";
  }
  InsertText(doc, text);
  Send(LM_PAGINATEALL);
  const int32_t height = lmTotalTextHeight(doc, 0);
  // After pagination, the heights returned for argument 0 and argument 1 agree.
  EXPECT_EQ(height, lmTotalTextHeight(doc, 1));
  EXPECT_GT(height, 100);
}

TEST_F(GeneralMessagesTest, GlobalsCopyThroughTheControl) {
  lm_globals copy;
  Send(LM_GETGLOBALS, 0, reinterpret_cast<LPARAM>(&copy));
  // A byte-for-byte comparison shows the whole globals block was copied out.
  EXPECT_EQ(std::memcmp(&copy, Globals(), sizeof copy), 0);
  copy.default_tab = 48;
  Send(LM_SETGLOBALS, 0, reinterpret_cast<LPARAM>(&copy));
  EXPECT_EQ(Globals()->default_tab, 48);
  Send(LM_GETGLOBALS, 0, 0);  // no buffer: nothing
}

TEST_F(GeneralMessagesTest, SharingNeedsAnotherDocument) {
  lm_ref master = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
  // Adding the master to the fixture's documents list lets it be disposed along with the others.
  documents.push_back(master);
  // Without another document in lParam, no master is recorded.
  Send(LM_SHAREREFS, 0, 0);
  EXPECT_EQ(Record(doc)->master, 0u);
  Send(LM_SHAREREFS, 0x1, master);
  EXPECT_EQ(Record(doc)->master, master);
  // The sharing document goes before its master.
  Dispose(control);
}

TEST_F(GeneralMessagesTest, VirtualMemoryStartsOnlyWithAFile) {
  // A zero file starts nothing: neither a purge file nor a purge procedure is set.
  Send(LM_INITVIRTUALMEMORY, 0);
  EXPECT_EQ(Memory()->purge_file, 0);
  EXPECT_EQ(Memory()->purge_proc, nullptr);
  HFILE file = 0;
  memory_ref descriptor = lmOpenTempFile(Globals(), &file);
  ASSERT_GT(file, 0);
  // The layer's file handles do not fit the 16 bits a send carries: the
  // window procedure takes the message whole.
  SaveAndRestore<lm_control_rec*> current(Library().currentControl, control);
  lorim_wnd_proc(host, LM_INITVIRTUALMEMORY, static_cast<WPARAM>(file), 0);
  EXPECT_EQ(Memory()->purge_file, file);
  EXPECT_EQ(Memory()->purge_proc, lmStandardPurgeProc);
  // Cleanup runs in order: close the file, delete it, then free its descriptor.
  lmCloseFile(file);
  lmDeleteFile(descriptor);
  DisposeMemory(descriptor);
}

TEST_F(GeneralMessagesTest, NestingStateWithoutTheObjectsLayerIsEmpty) {
  // Without the objects layer the state is 0, and restoring from 0 completes without failing.
  EXPECT_EQ(Send(LM_GETSUBREFSTATE), 0);
  Send(LM_RESTORESUBREFS, 0, 0);
}

TEST_F(GeneralMessagesTest, DisplayDrawsTheTextInTheGivenRectangleOrWhole) {
  InsertText(doc, u"Display me");
  HDC dc = GetDC(host);
  RECT all{0, 0, 400, 300};
  // The lambda counts pixels that are not white within the given rectangle, with right and bottom
  // excluded.
  auto inked = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        count += win32::testing::PixelAt(dc, x, y) != 0xFFFFFF;
      }
    }
    return count;
  };
  // The window is filled white before each display, so any ink counted comes from that display
  // alone.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT left{20, 10, 60, 110};
  // The text is drawn only inside the given rectangle; the area to its right stays white.
  Send(LM_DISPLAY, 2, reinterpret_cast<LPARAM>(&left));
  EXPECT_GT(inked(20, 10, 60, 110), 0);
  EXPECT_EQ(inked(60, 10, 220, 110), 0);  // clipped to the rectangle
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // With no rectangle, the display reaches beyond the earlier rectangle, so ink appears to its
  // right.
  Send(LM_DISPLAY, 2, 0);
  EXPECT_GT(inked(60, 10, 220, 110), 0);
  ReleaseDC(host, dc);
}

}  // namespace
}  // namespace npoveq::richtext::windows
