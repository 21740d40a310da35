// The control library's start and stop, its globals, and the routing of
// owner notifications: which receiver gets a notification, with which
// document, id and value, and the change and height notices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ControlInt.h"
#include "faultsim/FaultSim.h"
#include "support/ControlFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;
using testing::Notice;

// Reads the default font's name as a counted string: element 0 holds the character count and the
// characters follow from element 1. After a start with "Arial", element 0 is 5 and elements 1 to 5
// hold the letters.
std::u16string DefaultFontName() {
  const font_info& font = GetLorimGlobalsPtr()->default_font;
  return std::u16string(reinterpret_cast<const char16_t*>(font.name + 1), font.name[0]);
}

class ControlStartTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallWindowsLayer(); }
  // Stops as many times as the start count says, so every start a test made is undone. Otherwise
  // the next test would begin with the library still started and the class and globals already
  // set.
  void TearDown() override {
    while (Library().startCount > 0) {
      CloseLorimLibs();
    }
    InstallMachineLayer(nullptr);
    win32::testing::ResetLayer();
  }
};

TEST_F(ControlStartTest, FirstStartSetsUpEngineClassAndFormat) {
  EXPECT_EQ(InitLorimLibs(nullptr, reinterpret_cast<const uint16_t*>(u"Fixed Test"), nullptr), 1);
  EXPECT_EQ(Library().startCount, 1);
  lm_globals* globals = GetLorimGlobalsPtr();
  EXPECT_EQ(globals->mem_globals, &Library().memory);
  EXPECT_EQ(Library().memory.mark, 0x7777);
  EXPECT_EQ(DefaultFontName(), u"Fixed Test");

  WNDCLASSW windowClass{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"lorim", &windowClass));
  EXPECT_EQ(windowClass.style, 0x408Bu);
  EXPECT_EQ(windowClass.cbWndExtra, 4);
  EXPECT_EQ(windowClass.hbrBackground, GetStockObject(WHITE_BRUSH));
  EXPECT_NE(windowClass.lpfnWndProc, nullptr);

  char16_t name[16] = {};
  ASSERT_NE(Library().clipboardFormat, 0u);
  // GetClipboardFormatNameW returns the name's length in characters without the terminator, so
  // "LORIM" gives 5.
  EXPECT_EQ(GetClipboardFormatNameW(Library().clipboardFormat, reinterpret_cast<LPWSTR>(name), 16), 5);
  EXPECT_EQ(std::u16string(name), u"LORIM");
  EXPECT_NE(Library().arrowCursor, nullptr);
  EXPECT_NE(Library().ibeamCursor, nullptr);
}

TEST_F(ControlStartTest, SecondStartOnlyChangesTheFontNameAndOneStopShutsNothing) {
  InitLorimLibs(nullptr, reinterpret_cast<const uint16_t*>(u"Fixed Test"), nullptr);
  lm_globals* globals = GetLorimGlobalsPtr();
  // State made after the first start that a second start must not touch.
  globals->default_style.point_size = 33 << 16;
  // This document lives in memory from the first start. Its text size, read again after each later
  // start and stop, shows whether that memory was set up again or torn down.
  lm_ref doc = lmNew(globals, LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(doc, 0u);

  EXPECT_EQ(InitLorimLibs(nullptr, reinterpret_cast<const uint16_t*>(u"Arial"), nullptr), 1);
  EXPECT_EQ(DefaultFontName(), u"Arial");
  EXPECT_EQ(globals->default_style.point_size, 33 << 16);
  EXPECT_EQ(lmTextSize(doc), 0);  // the memory manager was not started again

  // A start without a name keeps the one set.
  InitLorimLibs(nullptr, nullptr, nullptr);
  EXPECT_EQ(DefaultFontName(), u"Arial");

  // Three starts were made (with "Fixed Test", with "Arial" and with no name). So the first two
  // stops only lower the count from 3 to 1 and return 0, and the memory mark stays as the first
  // start left it.
  EXPECT_EQ(CloseLorimLibs(), 0);
  EXPECT_EQ(CloseLorimLibs(), 0);
  EXPECT_EQ(Library().startCount, 1);
  EXPECT_EQ(Library().memory.mark, 0x7777);
  EXPECT_EQ(lmTextSize(doc), 0);  // still alive
  lmDispose(doc);
  // The document is disposed while memory is still up. This third stop takes the count to zero and
  // clears the master directory.
  CloseLorimLibs();
  EXPECT_EQ(Library().startCount, 0);
  EXPECT_EQ(Library().memory.master_directory, nullptr);
  // A stop too many changes nothing.
  EXPECT_EQ(CloseLorimLibs(), 0);
  EXPECT_EQ(Library().startCount, 0);
}

TEST_F(ControlStartTest, AStartThatFailsCountsNothingAndTheNextOneTriesAgain) {
  // Each allowance lets the start get a different distance before faults begin. In every case the
  // start must end with a count of 0 and no memory directory.
  for (long allowed : {0L, 1L, 3L}) {
    SCOPED_TRACE(allowed);
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    // The start returns 1 even when it fails. Failure is therefore judged only by the start count
    // and the memory directory.
    EXPECT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
    // Faults are cleared before the checks, so the checks themselves and the next pass run without
    // injected failures.
    faultsim::ClearFailures();
    EXPECT_EQ(Library().startCount, 0);
    EXPECT_EQ(Library().memory.master_directory, nullptr);  // nothing half started is kept
  }
  // With no faults, the next start succeeds and documents can be made. No failed try left anything
  // that blocks a start.
  EXPECT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Library().startCount, 1);
  lm_ref doc = lmNew(GetLorimGlobalsPtr(), LM_COPY_DEVICE, 0, 0, 0, 0);
  EXPECT_NE(doc, 0u);
  lmDispose(doc);
}

TEST_F(ControlStartTest, LongFontNamesAreCutToTheRecord) {
  std::u16string longName(200, u'x');
  InitLorimLibs(nullptr, reinterpret_cast<const uint16_t*>(longName.c_str()), nullptr);
  // The 200-character name is kept as its first 63 characters.
  EXPECT_EQ(DefaultFontName(), std::u16string(63, u'x'));
}

TEST_F(ControlStartTest, TheFormatIsRegisteredOnceEvenAcrossAFullRestart) {
  InitLorimLibs(nullptr, nullptr, nullptr);
  // The id is taken after the first start. A full stop and a start after another format was
  // registered must give the same id back.
  const UINT format = Library().clipboardFormat;
  CloseLorimLibs();
  // Another program's format registered in between gets the next id; the
  // library keeps its own.
  RegisterClipboardFormatW(u"Somebody Else");
  InitLorimLibs(nullptr, nullptr, nullptr);
  EXPECT_EQ(Library().clipboardFormat, format);
  WNDCLASSW windowClass{};
  EXPECT_TRUE(GetClassInfoW(nullptr, u"lorim", &windowClass));
}

TEST_F(ControlStartTest, ABrushGivenBecomesTheClassBackground) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  InitLorimLibs(nullptr, nullptr, brush);
  WNDCLASSW windowClass{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"lorim", &windowClass));
  EXPECT_EQ(windowClass.hbrBackground, brush);
  CloseLorimLibs();
  DeleteObject(brush);
}

TEST_F(ControlStartTest, TheEquationGlobalsAreClearedOnTheFirstStartOnly) {
  // The counter is static so that the capture-less lambda can reach it. It is reset on the next
  // line because a static keeps its value across runs.
  static int clears = 0;
  clears = 0;
  EquationSeam seam;
  seam.clearGlobals = [] { ++clears; };
  InstallEquationSeam(&seam);
  InitLorimLibs(nullptr, nullptr, nullptr);
  // Two starts but one clear: the clear happens only when the count goes from 0 to 1.
  InitLorimLibs(nullptr, nullptr, nullptr);
  EXPECT_EQ(clears, 1);
  // Removing the seam stops later tests from calling the lambda that counts into this test's
  // static.
  InstallEquationSeam(nullptr);
}

TEST_F(ControlStartTest, GlobalsCopyInAndOutWhole) {
  InitLorimLibs(nullptr, nullptr, nullptr);
  lm_globals copy;
  GetLorimGlobals(&copy);
  // Comparing every byte of the struct shows that the copy out is whole, not field by field.
  EXPECT_EQ(std::memcmp(&copy, GetLorimGlobalsPtr(), sizeof copy), 0);
  copy.default_tab = 99;
  SetLorimGlobals(&copy);
  EXPECT_EQ(GetLorimGlobalsPtr()->default_tab, 99);
}

TEST_F(ControlStartTest, CreateMemoryRefMakesOneRecordClearedWhenAsked) {
  InitLorimLibs(nullptr, nullptr, nullptr);
  for (int16_t clear : {0, 1}) {
    SCOPED_TRACE(clear);
    // Makes a handle holding one 24-byte record. When clear is nonzero, the 24 bytes are checked
    // to be zero through UseMemory, which is paired with UnuseMemory before the handle is
    // disposed.
    memory_ref ref = CreateMemoryRef(24, clear);
    EXPECT_EQ(GetMemorySize(ref), 1);
    EXPECT_EQ(GetMemoryRecSize(ref), 24);
    if (clear) {
      EXPECT_TRUE(lmZeroStruct(UseMemory(ref), 24));
      UnuseMemory(ref);
    }
    DisposeMemory(ref);
  }
}

// Notifications ------------------------------------------------------------

class NotificationTest : public ControlFixture {};

TEST_F(NotificationTest, EachNotificationReachesOneReceiver) {
  lm_ref direct = MakeDirectDocument();
  // The control is made with id 0x10007, but the owner is handed a 16-bit id, so its notices carry
  // 7.
  lm_control_rec* hosted = MakeControl({0, 0, 50, 100}, testing::RecordOwnerNotice, 0, 0, 0x10007);
  lm_control_inst* directInstance = InstanceOf(direct);
  lm_control_inst* hostedInstance = hosted->instance;
  // A zero mask does not stop LMN_KEYFILTER, because the mask only gates the scrap codes tested
  // below.
  hostedInstance->notify_mask = 0;
  // A control whose notify window was set but that has no owner record.
  lm_ref orphan = MakeDirectDocument();
  // The notify window is set but no owner record exists. The last row shows such a control reaches
  // nobody and answers 0.
  InstanceOf(orphan)->notify_window = host;

  struct Row {
    const char* name;
    lm_control_inst* instance;
    intptr_t value1, value2;
    bool global;
    lm_ref doc;
    uint16_t id;
    intptr_t value;
  };
  // A direct document hands the global callback value2 together with the document. Every other
  // receiver gets value1 and document 0: in the second row 9 arrives, and elsewhere 5.
  const Row rows[] = {
      {"no instance: the global callback, document 0", nullptr, 5, 0, true, 0, 0, 5},
      {"direct document: the global callback with it", directInstance, 5, 9, true, direct, 0, 9},
      {"hosted: the owner's procedure", hostedInstance, 5, 0, false, 0, 7, 5},
      {"notify window without owner: nobody", InstanceOf(orphan), 5, 0, false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    notices.notices.clear();
    // The receiver is set to answer 3, so a result of 3 shows that one receiver was reached and
    // its answer returned.
    notices.Answer(LMN_KEYFILTER, 3);
    intptr_t answer = notify_control_owner(row.instance, LMN_KEYFILTER, row.value1, row.value2);
    if (row.instance == InstanceOf(orphan)) {
      EXPECT_EQ(answer, 0);
      EXPECT_TRUE(notices.notices.empty());
      continue;
    }
    EXPECT_EQ(answer, 3);
    ASSERT_EQ(notices.notices.size(), 1u);
    const Notice& notice = notices.notices[0];
    EXPECT_EQ(notice.control == nullptr, row.global);
    if (!row.global) {
      EXPECT_EQ(notice.control, hosted);
    }
    EXPECT_EQ(notice.doc, row.doc);
    EXPECT_EQ(notice.code, LMN_KEYFILTER);
    EXPECT_EQ(notice.id, row.id);
    EXPECT_EQ(notice.value, row.value);
  }

  // Without a global callback nobody answers.
  SetGlobalCallback(nullptr);
  notices.notices.clear();
  // Even a direct document answers 0 and records nothing once the global callback is gone.
  EXPECT_EQ(notify_control_owner(directInstance, LMN_KEYFILTER, 1, 0), 0);
  EXPECT_TRUE(notices.notices.empty());
}

TEST_F(NotificationTest, ScrapRequestsNeedTheirMaskBits) {
  lm_control_rec* hosted = MakeControl({0, 0, 50, 100}, testing::RecordOwnerNotice);
  lm_control_inst* instance = hosted->instance;
  notices.Answer(LMN_COPYSCRAP, 1);
  notices.Answer(LMN_PASTEREQUEST, 44);
  struct Row {
    int16_t code;
    uint32_t mask;
    intptr_t answer;
  };
  // Each scrap code needs its own bit. The copy bit does not pass a paste request, and a blocked
  // code returns 0 and records no notice.
  for (const Row& row :
       {Row{LMN_COPYSCRAP, 0, 0}, Row{LMN_COPYSCRAP, LMN_MASK_COPYSCRAP, 1},
        Row{LMN_PASTEREQUEST, LMN_MASK_COPYSCRAP, 0}, Row{LMN_PASTEREQUEST, LMN_MASK_PASTEREQUEST, 44}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.code << " mask " << row.mask);
    notices.notices.clear();
    instance->notify_mask = row.mask;
    EXPECT_EQ(notify_control_owner(instance, row.code, 77, 0), row.answer);
    EXPECT_EQ(notices.notices.size(), row.answer ? 1u : 0u);
  }
  // Every other code is the sender's to gate.
  instance->notify_mask = 0;
  notices.notices.clear();
  notify_control_owner(instance, LMN_DRAG, 0, 0);
  EXPECT_EQ(notices.notices.size(), 1u);
}

TEST_F(NotificationTest, ChangeNoticeGoesByMaskOrAsCommandAndNeverForDirectDocuments) {
  lm_control_rec* hosted = MakeControl({0, 0, 50, 100}, testing::RecordOwnerNotice, 0, 0, 12);
  lm_control_inst* instance = hosted->instance;
  // Created with the change notification on.
  EXPECT_EQ(instance->notify_mask, uint32_t{LMN_MASK_CHANGE});
  // With the change bit set, the change goes out as an LMN_CHANGE notice with value 0 and no
  // WM_COMMAND is posted.
  notify_change(instance);
  ASSERT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_CHANGE)[0].value, 0);
  EXPECT_TRUE(HostMessagesOf(WM_COMMAND).empty());

  instance->notify_mask = 0;
  // With the mask cleared, no new notice appears. Instead the host gets WM_COMMAND with the
  // control id 12 in the low word of wParam, 0x0300 in the high word, and the control record as
  // lParam.
  notify_change(instance);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
  ASSERT_EQ(HostMessagesOf(WM_COMMAND).size(), 1u);
  EXPECT_EQ(HostMessagesOf(WM_COMMAND)[0].wParam, MAKEWPARAM(12, 0x0300));
  EXPECT_EQ(HostMessagesOf(WM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(hosted));

  lm_ref direct = MakeDirectDocument();
  InstanceOf(direct)->notify_mask = LMN_MASK_CHANGE;
  notices.notices.clear();
  hostMessages.clear();
  // A direct document returns 0 and sends nothing, even with the change bit set.
  EXPECT_EQ(notify_change(InstanceOf(direct)), 0);
  EXPECT_TRUE(notices.notices.empty());
  EXPECT_TRUE(HostMessagesOf(WM_COMMAND).empty());
}

TEST_F(NotificationTest, HeightNoticeSendsThePendingChangeElseAShrink) {
  lm_ref doc = MakeDirectDocument();
  lm_control_inst* instance = InstanceOf(doc);
  InsertText(doc, u"one line");
  const int32_t height = lmTotalTextHeight(doc, 1);
  ASSERT_GT(height, 0);

  // Without the mask bit nothing goes out.
  Record(doc)->values_g[0] = 5;
  // The reported height is 40 above the current text height, so a shrink is pending along with the
  // stored value 5.
  instance->last_height = height + 40;
  notify_height(instance);
  EXPECT_TRUE(notices.Of(LMN_HEIGHT).empty());

  instance->notify_mask = LMN_MASK_HEIGHT;
  // The pending value 5 goes first and is reset to 0 once taken. The shrink waits for the next
  // call.
  notify_height(instance);
  ASSERT_EQ(notices.Of(LMN_HEIGHT).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_HEIGHT)[0].value, 5);
  EXPECT_EQ(Record(doc)->values_g[0], 0);  // taken

  // With nothing stored, the notice carries the height difference: height minus (height + 40)
  // gives -40.
  notify_height(instance);
  ASSERT_EQ(notices.Of(LMN_HEIGHT).size(), 2u);
  EXPECT_EQ(notices.Of(LMN_HEIGHT)[1].value, -40);

  // A taller text than reported is no notice of its own.
  instance->last_height = height;
  notify_height(instance);
  EXPECT_EQ(notices.Of(LMN_HEIGHT).size(), 2u);
}

}  // namespace
}  // namespace npoveq::richtext::windows
