// A control's clipboard messages over the real clipboard formats: WM_COPY
// and WM_CUT put the selection, WM_PASTE takes the best format back with
// its undo step and notices, the owner may take or offer scraps, and
// LM_PREPAREUNDO reads the clipboard for a paste step. The document is a
// windowless one with a control instance, so its notices go to the global
// callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/objects/LorimClipboard.h"
#include "richtext/windows/LorimScrap.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {
namespace {

// One record per notice the owner received, in arrival order.
struct Heard {
  int16_t code;
  intptr_t value;
};
std::vector<Heard> gHeard;
intptr_t gCopyAnswer = 0;
lm_ref gOfferedScrap = 0;

// Records every notice. It answers LMN_COPYSCRAP with gCopyAnswer, where nonzero leaves the
// clipboard untouched. It answers LMN_PASTEREQUEST with gOfferedScrap only when the value is 1.
// Anything else gets 0.
intptr_t Owner(lm_ref, int16_t code, uint16_t, intptr_t value) {
  gHeard.push_back({code, value});
  if (code == LMN_COPYSCRAP) {
    return gCopyAnswer;
  }
  if (code == LMN_PASTEREQUEST && value == 1) {
    return static_cast<intptr_t>(gOfferedScrap);
  }
  return 0;
}

class ControlClipboardTest : public testing::EmbedFixture {
 protected:
  // The clipboard is left closed after SetUp because the control's messages open and close it
  // themselves, as the checks on GetOpenClipboardWindow show.
  void SetUp() override {
    EmbedFixture::SetUp();
    gHeard.clear();
    gCopyAnswer = 0;
    gOfferedScrap = 0;
    direct = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    ASSERT_NE(direct, 0u);
    InitDirectEQRef(direct);
    instance = DocLock(direct)->control;
    SetGlobalCallback(Owner);
    Empty();
  }
  void TearDown() override {
    // The callback is unhooked before the control is taken down and the document disposed.
    SetGlobalCallback(nullptr);
    UnInitDirectEQRef(direct);
    lmDispose(direct);
    Empty();
    EmbedFixture::TearDown();
  }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDirectMessage(direct, message, wParam, lParam);
  }
  void Put(const std::u16string& text) {
    lmInsert(direct, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2,
             0, 0);
  }
  // The buffer is sized to the whole text, and LM_GETTEXT's result, the count written, trims it.
  std::u16string Text() {
    std::u16string out(static_cast<size_t>(lmTextSize(direct)), u'\0');
    lm_text_request request{0, lmTextSize(direct), reinterpret_cast<uint16_t*>(out.data())};
    out.resize(static_cast<size_t>(Send(LM_GETTEXT, 0, reinterpret_cast<LPARAM>(&request))));
    return out;
  }
  static void Empty() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  static std::u16string ClipboardText() {
    EXPECT_TRUE(OpenClipboard(nullptr));
    std::u16string text;
    if (auto* block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
      // Reads up to the first terminator; the result is empty when no wide text is there.
      text = static_cast<const char16_t*>(GlobalLock(block));
      GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
  }
  static void PutClipboardText(const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Copies size + 1 units, so the terminator from c_str goes into the block too.
    const size_t bytes = (text.size() + 1) * 2;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text.c_str(), bytes);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
  }
  size_t HeardOf(int16_t code) const {
    size_t n = 0;
    for (const Heard& heard : gHeard) {
      n += heard.code == code ? 1 : 0;
    }
    return n;
  }
  void Select(int32_t begin, int32_t end) { lmSetSelection(direct, begin, end, 0, 0); }

  lm_ref direct = 0;
  lm_control_inst* instance = nullptr;
};

TEST_F(ControlClipboardTest, CopyAndCutPutTheSelection) {
  struct Row {
    const char* name;
    UINT message;
    std::u16string left;
    int steps;
  };
  // Cutting 4..7 of "one two three" removes "two" and leaves both spaces; it records one undo
  // step, while copy records none. Neither sends a change notice.
  const Row rows[] = {
      {"copy", WM_COPY, u"one two three", 0},
      {"cut", WM_CUT, u"one  three", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Select(0, lmTextSize(direct));
    lmDelete(direct, nullptr, 0);
    Put(u"one two three");
    Select(4, 7);
    Empty();
    const int steps = instance->undo_index;
    gHeard.clear();
    EXPECT_EQ(Send(row.message), 0);
    EXPECT_EQ(Text(), row.left);
    EXPECT_EQ(ClipboardText(), u"two");
    // Text too; the private format needs the started library's id.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(instance->undo_index - steps, row.steps);
    EXPECT_EQ(HeardOf(LMN_CHANGE), 0u) << "no change notice";
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    EXPECT_TRUE(OpenClipboard(nullptr)) << "the clipboard was closed again";
    CloseClipboard();
  }
}

TEST_F(ControlClipboardTest, AnOwnerThatTakesTheScrapLeavesTheClipboardAlone) {
  Put(u"words");
  Select(0, 5);
  instance->notify_mask |= LMN_MASK_COPYSCRAP;
  // An answer of 1 takes the scrap, so the clipboard stays as SetUp emptied it.
  gCopyAnswer = 1;
  Send(WM_COPY);
  EXPECT_EQ(HeardOf(LMN_COPYSCRAP), 1u);
  EXPECT_EQ(ClipboardText(), u"");
}

TEST_F(ControlClipboardTest, NothingSelectedIsAFailureToldToTheOwner) {
  Put(u"words");
  // A collapsed selection is told to the owner as a failure whose value is LM_ERR_NO_MEMORY, and
  // the clipboard is closed again.
  Select(2, 2);
  Send(WM_COPY);
  ASSERT_EQ(HeardOf(LMN_FAILURE), 1u);
  EXPECT_EQ(gHeard.back().value, LM_ERR_NO_MEMORY);
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
}

TEST_F(ControlClipboardTest, PasteTakesTheClipboardWithAStepAndNotices) {
  Put(u"ab");
  Select(1, 1);
  PutClipboardText(u"X\r\nY");
  EXPECT_EQ(Send(WM_PASTE), 0);
  // Pasting "X\r\nY" at offset 1 gives "aX\rYb", recorded as one paste step that undo reverses.
  EXPECT_EQ(Text(), u"aX\rYb");
  EXPECT_EQ(instance->undo_index, 1);
  EXPECT_EQ(lmUndoType(get_control_undo(instance, 1)), LM_UNDO_PASTE_SCRAP);
  EXPECT_EQ(HeardOf(LMN_PASTESCRAP), 1u);
  EXPECT_EQ(HeardOf(LMN_CHANGE), 0u) << "a windowless control has no change notice to send";
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  Send(LM_UNDO);
  EXPECT_EQ(Text(), u"ab");
  // An empty clipboard pastes nothing and records nothing.
  Empty();
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"ab");
  EXPECT_EQ(HeardOf(LMN_PASTESCRAP), 1u);
}

TEST_F(ControlClipboardTest, AnOwnersScrapIsPastedAsText) {
  Put(u"ab");
  Select(2, 2);
  // The owner is asked with value 1 and its scrap is pasted; the clipboard, emptied in SetUp, is
  // not needed.
  instance->notify_mask |= LMN_MASK_PASTEREQUEST;
  gOfferedScrap = lmNewShell(globals.get());
  lmInsert(gOfferedScrap, reinterpret_cast<const uint16_t*>(u"cd"), 2, 0, 2, 0, 0);
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"abcd");
  // The offered scrap was the control's to dispose of.
}

TEST_F(ControlClipboardTest, PrepareUndoReadsThePasteFromTheClipboard) {
  Put(u"ab");
  Select(1, 1);
  PutClipboardText(u"xyz");
  // Held is taken before the step is prepared and checked after the undo buffer is emptied,
  // showing the scrap read for the step leaves nothing behind.
  const int32_t held = Held();
  const auto record = static_cast<memory_ref>(Send(LM_PREPAREUNDO, LM_UNDO_PASTE_SCRAP, 0));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(lmUndoType(record), LM_UNDO_PASTE_SCRAP);
  EXPECT_EQ(instance->undo_index, 1);
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  // The scrap read for the step is gone with it: nothing else is left.
  Send(EM_EMPTYUNDOBUFFER);
  EXPECT_EQ(Held(), held);
  Empty();
  EXPECT_EQ(Send(LM_PREPAREUNDO, LM_UNDO_PASTE_SCRAP, 0), 0) << "an empty clipboard makes no record";
  // Emptying the undo buffer above left the index at 0, and the failed prepare adds no step.
  EXPECT_EQ(instance->undo_index, 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects
