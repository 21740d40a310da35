// Direct messages to windowless documents: attaching and detaching an
// instance, what a send carries, nesting, and what window 0 means to the
// window procedure.
#include <gtest/gtest.h>

#include <vector>

#include "ControlInt.h"
#include "support/ControlFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;
using testing::Notice;

class DirectMessagesTest : public ControlFixture {};

TEST_F(DirectMessagesTest, AnAttachedInstanceStartsPlain) {
  // Static because the captureless lambda below can only reach static storage. It is reset here
  // because a static keeps its value from any earlier run.
  static lm_ref seen = 0;
  seen = 0;
  EquationSeam seam;
  seam.initInstance = [](lm_ref doc) { seen = doc; };
  // The seam is installed before the document is made, so its initInstance hook runs during the
  // attach that MakeDirectDocument performs.
  InstallEquationSeam(&seam);
  lm_ref doc = MakeDirectDocument();
  lm_control_inst* instance = InstanceOf(doc);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->doc, doc);
  EXPECT_EQ(instance->notify_window, nullptr);
  EXPECT_EQ(instance->owner, nullptr);
  EXPECT_EQ(instance->id, 0);
  // Both scroll modes start at 9 and both edit modes at 1, so each kept copy begins equal to the
  // live value.
  EXPECT_EQ(instance->scroll_mode, 9);
  EXPECT_EQ(instance->kept_scroll_mode, 9);
  EXPECT_EQ(instance->edit_mode, 1);
  EXPECT_EQ(instance->kept_edit_mode, 1);
  EXPECT_EQ(instance->notify_mask, 0u);
  EXPECT_EQ(instance->h_slack, 0);
  EXPECT_EQ(instance->columns, 0);
  // Attaching sets both bits of the 0x180000 mask in the record's attributes2, not just one of
  // them.
  EXPECT_EQ(Record(doc)->attributes2 & 0x180000u, 0x180000u);
  EXPECT_EQ(seen, doc);
}

TEST_F(DirectMessagesTest, ADocumentWithoutInstanceAnswersNothing) {
  // Made with LM_COPY_DEVICE and never passed to InitDirectEQRef, so the document has no instance
  // to answer with.
  lm_ref doc = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
  documents.push_back(doc);
  // An answer is staged for LM_ASKOWNER so that any notice that did reach the callback would be
  // recorded. The empty notice list below then shows that none was raised.
  notices.Answer(LM_ASKOWNER, 9);
  EXPECT_EQ(SendDirectMessage(doc, LM_GETDOCREF, 0, 0), 0);
  EXPECT_EQ(SendDirectMessage(doc, LM_ASKOWNER, 1, 0), 0);
  EXPECT_TRUE(notices.notices.empty());
  // Document 0 gets the same 0 answer as a document without an instance.
  EXPECT_EQ(SendDirectMessage(0, LM_GETDOCREF, 0, 0), 0);
  // The lock taken for the send is given back.
  EXPECT_EQ(GetAccessCtr(doc), 0);
}

TEST_F(DirectMessagesTest, TheMessageTravelsAsSigned16BitsAndWParamAsUnsigned16Bits) {
  lm_ref doc = MakeDirectDocument();
  // 0x10041 carries a 1 above the low 16 bits. The notice sees 0x41, which shows wParam is cut to
  // its low 16 bits.
  SendDirectMessage(doc, LM_ASKOWNER, 0x10041, 0);
  ASSERT_EQ(notices.Of(LM_ASKOWNER).size(), 1u);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].value, 0x41);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].doc, doc);
  // The high half of the message number is dropped.
  EXPECT_EQ(SendDirectMessage(doc, 0x50000 | LM_GETDOCREF, 0, 0), static_cast<LRESULT>(doc));
  // lParam passes whole.
  SendDirectMessage(doc, LM_SETCHANGECTR, 0, 0x12345678);
  // 0x12345678 needs more than 16 bits, so this shows lParam is not narrowed.
  EXPECT_EQ(lmGetChangeCtr(doc), 0x12345678);
}

TEST_F(DirectMessagesTest, AttachingTwiceKeepsTheFirstInstanceAndItsUndoSteps) {
  lm_ref doc = MakeDirectDocument();
  lm_control_inst* first = InstanceOf(doc);
  // One undo step raises undo_index from 0 to 1. A second attach that made a new instance would
  // lose this step.
  push_control_undo(first, 0);
  InitDirectEQRef(doc);
  EXPECT_EQ(InstanceOf(doc), first);
  EXPECT_EQ(first->undo_index, 1);
}

TEST_F(DirectMessagesTest, DetachingEndsTheAnswersUntilAttachedAgain) {
  lm_ref doc = MakeDirectDocument();
  // The id-0 record count is taken after the attach. The id-77 step and the user data are
  // allocated after this point, so the check after the detach measures what the detach freed.
  const int32_t records = GetAllMemorySize(Memory(), 0, 0);
  lm_control_inst* instance = InstanceOf(doc);
  // A step kept under another id (as a scrap is) and user data.
  push_control_undo(instance, MemoryAllocClearID(Memory(), sizeof(lm_undo_rec), 1, 0, 77));
  // The size travels in wParam and the bytes are read through the pointer in lParam.
  const char data[4] = {1, 2, 3, 4};
  SendDirectMessage(doc, LM_SETUSERDATA, sizeof data, reinterpret_cast<LPARAM>(data));
  UnInitDirectEQRef(doc);
  EXPECT_EQ(InstanceOf(doc), nullptr);
  EXPECT_EQ(SendDirectMessage(doc, LM_GETDOCREF, 0, 0), 0);
  // The instance, its undo list and steps, and its user data are gone.
  EXPECT_EQ(GetAllMemorySize(Memory(), 0, 0), records - 1);
  // No record is left under id 77, so the step stored under another id is freed along with the
  // list.
  EXPECT_EQ(GetAllMemorySize(Memory(), 77, 0), 0);
  UnInitDirectEQRef(doc);  // twice is harmless
  // Attaching again after a detach restores the answers, because the detach left the document
  // itself in place.
  InitDirectEQRef(doc);
  EXPECT_EQ(SendDirectMessage(doc, LM_GETDOCREF, 0, 0), static_cast<LRESULT>(doc));
}

// These globals are shared with AskTheOther, which the notice hook calls in the middle of a send.
// gCurrentSeen is cleared at the end of the test that sets it.
lm_ref gOuter = 0;
lm_ref gInner = 0;
std::vector<lm_ref>* gCurrentSeen = nullptr;

// Answers a question about one document by asking another.
void AskTheOther(const Notice& notice) {
  // Every notice records which document is current at that moment.
  gCurrentSeen->push_back(CurrentDirectDocument());
  if (notice.doc == gOuter) {
    // The nested send to the inner document is made from inside the outer document's callback. It
    // must answer for the inner document.
    EXPECT_EQ(SendDirectMessage(gInner, LM_GETDOCREF, 0, 0), static_cast<LRESULT>(gInner));
    SendDirectMessage(gInner, LM_ASKOWNER, 2, 0);
    // Recorded after the inner send returns, to show that the outer document is current again.
    gCurrentSeen->push_back(CurrentDirectDocument());
  }
}

TEST_F(DirectMessagesTest, NestedSendsRestoreTheCurrentDocument) {
  gOuter = MakeDirectDocument();
  gInner = MakeDirectDocument();
  std::vector<lm_ref> seen;
  gCurrentSeen = &seen;
  notices.during = AskTheOther;
  SendDirectMessage(gOuter, LM_ASKOWNER, 1, 0);
  // Trace: the outer notice pushes gOuter. The inner LM_ASKOWNER notice pushes gInner and does not
  // nest further, because its doc is not gOuter. The return then pushes gOuter.
  EXPECT_EQ(seen, (std::vector<lm_ref>{gOuter, gInner, gOuter}));
  // After the outermost send returns, no document is current.
  EXPECT_EQ(CurrentDirectDocument(), 0u);
  ASSERT_EQ(notices.Of(LM_ASKOWNER).size(), 2u);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].doc, gOuter);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[1].doc, gInner);
  gCurrentSeen = nullptr;
}

TEST_F(DirectMessagesTest, AFailureInsideTheSendRestoresAndUnlocks) {
  lm_ref doc = MakeDirectDocument();
  // The callback raises LM_ERR_NO_MEMORY while the send is under way. Protected catches the
  // failure and runs the handler with it.
  notices.during = [](const Notice&) { lmFailure(&Library().memory, LM_ERR_NO_MEMORY, 0); };
  bool failed = false;
  Protected(
      Memory(), [&] { SendDirectMessage(doc, LM_ASKOWNER, 1, 0); },
      [&](const EngineFailure& failure) {
        failed = true;
        EXPECT_EQ(failure.code, LM_ERR_NO_MEMORY);
      });
  EXPECT_TRUE(failed);
  // Even though the failure unwound through the send, the current document is cleared and its lock
  // count is back to 0.
  EXPECT_EQ(CurrentDirectDocument(), 0u);
  EXPECT_EQ(GetAccessCtr(doc), 0);
}

TEST_F(DirectMessagesTest, WindowZeroNeverTouchesWindowsOrNotifyWindows) {
  lm_ref doc = MakeDirectDocument();
  lm_control_inst* instance = InstanceOf(doc);
  // These mask, style and state bits would trigger a change notice and a scroll-bar update if the
  // document had a window.
  instance->notify_mask = LMN_MASK_CHANGE;
  instance->style_bits = LM_STYLE_BIT_VSCROLL;
  instance->state_bits = LM_CONTROL_STATE_SCROLL_BARS;
  SendDirectMessage(doc, LM_NOTIFYCHANGE, 0, 0);
  SendDirectMessage(doc, LM_UPDATESCROLLBARS, 1, 0);
  EXPECT_TRUE(notices.Of(LMN_CHANGE).empty());
  // The scroll-bar state bit is still set, so the update did not act on any window.
  EXPECT_NE(instance->state_bits & LM_CONTROL_STATE_SCROLL_BARS, 0);
  // Other notifications go to the global callback with the document.
  SendDirectMessage(doc, LM_QUERYOWNER, 0, 0);
  ASSERT_EQ(notices.Of(LM_QUERYOWNER).size(), 1u);
  EXPECT_EQ(notices.Of(LM_QUERYOWNER)[0].doc, doc);
}

TEST_F(DirectMessagesTest, DestroyingADirectDocumentLeavesNothingToUnlock) {
  lm_ref keep = MakeDirectDocument();
  // The count is taken after keep exists but before doc, so matching it again after WM_DESTROY
  // shows that all of doc's records are gone.
  const int32_t records = GetAllMemorySize(Memory(), 0, 0);
  lm_ref doc = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
  InitDirectEQRef(doc);
  // WM_DESTROY answers 0 and disposes of the document inside the send itself.
  EXPECT_EQ(SendDirectMessage(doc, WM_DESTROY, 0, 0), 0);
  EXPECT_EQ(GetAllMemorySize(Memory(), 0, 0), records);
  // The block a later allocation reuses is not unlocked by the old send.
  memory_ref next = lmAllocateNewRef(Memory(), 4, 1, 0, 0);
  // The new block's lock count is 0, so the ending send did not unlock it.
  EXPECT_EQ(GetAccessCtr(next), 0);
  DisposeMemory(next);
  // The other direct document still answers normally after the destroy.
  EXPECT_EQ(SendDirectMessage(keep, LM_GETDOCREF, 0, 0), static_cast<LRESULT>(keep));
}

}  // namespace
}  // namespace npoveq::richtext::windows
