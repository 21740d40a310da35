// The control's subref messages sent to a windowless document with a
// control instance: creating templates, their text, the record they are
// described in both ways, the reading walk, entering and leaving, the
// object lists and lookups, the arrow step into, out of and past
// templates, and the subset hooks that ask the owner to measure and draw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/windows/ControlObjects.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;

// Sends the control's subref messages through SendDirectMessage to a windowless document and
// checks the subref records, text and focus they leave. The fixture gives the document a control
// instance and a global callback. The callback copies each subset measure or draw notice and
// answers with gAnswer. Helpers read results back: TextOf follows record 0's current_alt to that
// alternative's first text block, and RunOf reads a walk's current run. TearDown leaves every
// entered subref before it removes the instance. A last fixture draws a template in a real window
// and lets the callback paint on it.
constexpr int32_t kFocusBit = 0x200000;

// A subset notice: its code and a copy of the subref object, taken while the record the value
// points at still exists.
struct Notice {
  int16_t code;
  eq_subref_object object;
};
std::vector<Notice>* gNotices = nullptr;
intptr_t gAnswer = 0;

// Records only the two subset notices and answers every notice with gAnswer, which tests set to
// stand for the owner's reply.
intptr_t RecordingCallback(lm_ref, int16_t code, uint16_t, intptr_t value) {
  if (gNotices && (code == LMN_SUBSETMEASURE || code == LMN_SUBSETDRAW)) {
    gNotices->push_back({code, reinterpret_cast<const eq_object_rec*>(value)->subref});
  }
  return gAnswer;
}

class ControlSubrefsTest : public testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InitDirectEQRef(ref);
    gNotices = &notices;
    gAnswer = 0;
    SetGlobalCallback(RecordingCallback);
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    gNotices = nullptr;
    // lmRestoreSubRefs leaves any subref a test entered, so the document is back in its main text
    // when the instance goes.
    lmRestoreSubRefs(doc, 0);
    UnInitDirectEQRef(ref);
    SubrefDocumentTest::TearDown();
  }
  LRESULT Send(UINT message, WPARAM wParam, const void* lParam) {
    return SendDirectMessage(ref, message, wParam, reinterpret_cast<LPARAM>(lParam));
  }
  // Copies one record of a subref; TextOf uses record 0's current_alt as the index of the
  // alternative's record.
  static subref_rec Record(memory_ref subref, int32_t index = 0) {
    subref_rec record;
    GetMemoryRecord(subref, index, &record);
    return record;
  }
  // Empty text skips the lock.
  static std::u16string TextOf(memory_ref subref) {
    const subref_rec r = Record(subref, Record(subref).current_alt);
    text_block block;
    GetMemoryRecord(r.text_blocks, 0, &block);
    std::u16string text(static_cast<size_t>(block.end - block.begin), u'\0');
    if (!text.empty()) {
      MemoryLock chars(block.text);
      std::copy_n(chars.As<char16_t>(), text.size(), text.begin());
    }
    return text;
  }
  static std::u16string RunOf(const eq_subref_object& object) {
    // walk_text is sized in characters, one per record.
    std::u16string run(static_cast<size_t>(GetMemorySize(object.walk_text)), u'\0');
    if (!run.empty()) {
      MemoryLock chars(object.walk_text);
      std::copy_n(chars.As<char16_t>(), run.size(), run.begin());
    }
    return run;
  }

  std::vector<Notice> notices;
};

TEST_F(ControlSubrefsTest, CreateInsertsAPlaceholderHoldingTheTemplate) {
  LayOut(u"ab");
  const std::u16string initial = u"xyz";
  struct Case {
    const char* name;
    int32_t offset;
    int32_t flags;
    int32_t expectedAt;
    bool focused;
  };
  // Offset -1 places the template at the insertion point, which lmSetSelection put at 0; the focus
  // bit also makes the new subref the document's focus.
  const Case cases[] = {
      {"at an offset", 1, 0, 1, false},
      {"at the insertion point", -1, 0, 0, false},
      {"selected", 2, kFocusBit, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts in the main text with the caret at 0; text_size grows by the one
    // placeholder character.
    lmRestoreSubRefs(doc, 0);
    lmSetSelection(ref, 0, 0, 0, 0);
    const int32_t before = doc->text_size;
    eq_object_rec record{};
    record.subref.parent_offset = c.offset;
    record.subref.flags = c.flags;
    record.subref.template_code = 12;
    record.subref.fence_code = 0x28;
    record.subref.empty_width = 9;
    record.subref.forced_width = -3;
    record.subref.initial_text = reinterpret_cast<const uint16_t*>(initial.data());
    record.subref.text_length = static_cast<int32_t>(initial.size());
    // Message 0x3100 creates the subref, answers 0 and writes its handle into
    // record.subref.subref.
    EXPECT_EQ(Send(0x3100, 0, &record), 0);
    const memory_ref subref = record.subref.subref;
    ASSERT_NE(subref, 0u);
    // The placeholder is looked up from the main text.
    lmRestoreSubRefs(doc, 0);
    EXPECT_EQ(doc->text_size, before + 1);
    EXPECT_EQ(lmGetSourceSubRef(doc, c.expectedAt), subref);
    EXPECT_EQ(TextOf(subref), initial);
    const subref_rec r = Record(subref);
    EXPECT_EQ(r.template_code, 12);
    EXPECT_EQ(r.fence_code, 0x28);
    EXPECT_EQ(r.empty_width, 9);
    EXPECT_EQ(r.forced_width, -3) << "sign-extended from 16 bits";
    EXPECT_EQ(doc->focus_subref == subref, c.focused);
  }
}

TEST_F(ControlSubrefsTest, TheRecordCarriesTheCurrentAlternativeBothWays) {
  LayOut(u"abc");
  const memory_ref subref = AddSubref(1, u"hello");
  {
    MemoryLock lock(subref);
    subref_rec& r = *lock.As<subref_rec>();
    // bounds top 10, left 20, bottom 35, right 70: the object reports width 70 - 20 = 50 and
    // height 35 - 10 = 25.
    r.bounds = rectangle{10, 20, 35, 70};
    r.alignment = 3;
    r.empty_width = 11;
    r.forced_width = 40;
    r.top_inset = 1;
    r.left_inset = 2;
    r.bottom_inset = 3;
    r.right_inset = 4;
    r.saved_doc_word = 0x1234;
    r.template_word_2 = 77;
    r.raise = 5;
    r.lower = -6;
    r.ascent = -7;
    r.template_code = -60;
    r.fence_code = 0x5B;
    std::memcpy(r.symbol_id, "SYMBOL!!", 8);
    r.template_word_3 = 8;
    r.template_word_4 = 9;
    r.template_word_5 = 10;
  }
  // Being the focus subref sets kFocusBit in the object's flags.
  doc->focus_subref = subref;
  eq_object_rec record{};
  // wParam 1 names the first subref; the answer is its handle, and 0 or a number past the count
  // answers 0.
  ASSERT_EQ(static_cast<memory_ref>(Send(0x310C, 1, &record)), subref);
  const eq_subref_object& o = record.subref;
  EXPECT_EQ(o.kind, 256);
  EXPECT_EQ(o.width, 50);
  EXPECT_EQ(o.height, 25);
  EXPECT_EQ(o.alignment, 3);
  EXPECT_EQ(o.subref, subref);
  EXPECT_EQ(o.alternative, 0);
  EXPECT_EQ(o.empty_width, 11);
  EXPECT_EQ(o.forced_width, 40);
  EXPECT_EQ(o.text_length, 5);
  EXPECT_EQ(o.flags & kFocusBit, kFocusBit);
  EXPECT_EQ(o.doc, ref);
  EXPECT_EQ(o.parent_offset, 1);
  EXPECT_EQ(o.top_inset, 1);
  EXPECT_EQ(o.left_inset, 2);
  EXPECT_EQ(o.bottom_inset, 3);
  EXPECT_EQ(o.right_inset, 4);
  EXPECT_EQ(o.saved_doc_word, 0x1234);
  EXPECT_EQ(o.template_word_2, 77);
  EXPECT_EQ(o.raise, 5);
  EXPECT_EQ(o.lower, -6);
  EXPECT_EQ(o.ascent, -7);
  EXPECT_EQ(o.template_code, -60);
  EXPECT_EQ(o.fence_code, 0x5B);
  EXPECT_EQ(std::memcmp(o.symbol_id, "SYMBOL!!", 8), 0);
  EXPECT_EQ(o.template_word_3, 8);
  EXPECT_EQ(o.template_word_4, 9);
  EXPECT_EQ(o.template_word_5, 10);

  // Changed and written back with the update message.
  record.subref.template_code = 44;
  record.subref.forced_width = -2;
  record.subref.text_length = 99;
  record.subref.left_inset = 12;
  record.subref.symbol_id[0] = 'Z';
  {
    MemoryLock lock(subref);
    lock.As<subref_rec>()->flags |= SUBREF_BOUNDS_VALID;
  }
  EXPECT_EQ(Send(0x310E, 0, &record), 0);
  const subref_rec r = Record(subref);
  EXPECT_EQ(r.template_code, 44);
  EXPECT_EQ(r.forced_width, -2);
  EXPECT_EQ(r.template_word_1, 99) << "the text-length field";
  EXPECT_EQ(r.left_inset, 12);
  EXPECT_EQ(r.symbol_id[0], 'Z');
  EXPECT_EQ(r.text_size, 5) << "the text is not the record's to change";
  EXPECT_EQ(doc->active_subref, 0u);
}

TEST_F(ControlSubrefsTest, MessagesWithoutWhatTheyNeedAnswerZeroAndChangeNothing) {
  LayOut(u"abc");
  const memory_ref subref = AddSubref(1, u"hello");
  {
    MemoryLock lock(subref);
    subref_rec& r = *lock.As<subref_rec>();
    text_block block;
    GetMemoryRecord(r.text_blocks, 0, &block);
    block.bounds = rectangle{5, 0, 23, 40};
    MemoryLock blocks(r.text_blocks);
    *blocks.As<text_block>() = block;
  }
  // 0x3101 answers the height of the subref's first text block, bottom 23 minus top 5 = 18, but
  // only for wParam 0 and a nonzero subref.
  EXPECT_EQ(SendDirectMessage(ref, 0x3101, 0, 0), 0);
  EXPECT_EQ(SendDirectMessage(ref, 0x3101, 1, static_cast<LPARAM>(subref)), 0);
  EXPECT_EQ(SendDirectMessage(ref, 0x3101, 0, static_cast<LPARAM>(subref)), 18);

  eq_object_rec record{};
  // Filled with a pattern so that any write by a refused request would show.
  std::memset(&record, 0x5A, sizeof record);
  const eq_object_rec before = record;
  EXPECT_EQ(Send(0x310C, 0, &record), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_EQ(Send(0x310C, 7, &record), 0) << "beyond the last subref";
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);

  // Codes in the range with no handler answer 0.
  for (UINT unused : {0x310Fu, 0x3180u, 0x31FFu}) {
    SCOPED_TRACE(unused);
    EXPECT_EQ(Send(unused, 1, &record), 0);
  }
  // With the instance gone, even a valid request answers 0; the instance is restored for TearDown.
  UnInitDirectEQRef(ref);
  EXPECT_EQ(SendDirectMessage(ref, 0x3101, 0, static_cast<LPARAM>(subref)), 0) << "no instance";
  InitDirectEQRef(ref);
}

TEST_F(ControlSubrefsTest, SetAndGetTextCopyExactlyTheCharacters) {
  LayOut(u"abc");
  const memory_ref subref = AddSubref(1, u"");
  const std::u16string five = u"12345";
  eq_object_rec record{};
  // When setting text, alignment carries the character count, 5 here.
  record.subref.subref = subref;
  record.subref.text_buffer = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(five.data()));
  record.subref.alignment = 5;
  EXPECT_EQ(Send(0x3102, 0, &record), 0);
  EXPECT_EQ(TextOf(subref), five);

  uint16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 0xEEEE);
  record.subref.text_buffer = buffer;
  // Getting text answers the character count and copies that many characters, 10 bytes, leaving
  // the rest of the buffer as it was.
  EXPECT_EQ(Send(0x3103, 0, &record), 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 5), five);
  EXPECT_EQ(buffer[5], 0xEEEE) << "ten bytes copied, no terminator";

  // A second alternative gets its own text.
  const std::u16string other = u"zz";
  // alternative picks whose text is set and read; 0 is the first, and each keeps its own.
  record.subref.alternative = 1;
  record.subref.text_buffer = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(other.data()));
  record.subref.alignment = 2;
  Send(0x3102, 0, &record);
  record.subref.text_buffer = buffer;
  EXPECT_EQ(Send(0x3103, 0, &record), 2);
  record.subref.alternative = 0;
  EXPECT_EQ(Send(0x3103, 0, &record), 5);

  // Without text there is nothing to copy.
  const memory_ref empty = AddSubref(0, u"");
  record.subref.subref = empty;
  std::fill(std::begin(buffer), std::end(buffer), 0xEEEE);
  EXPECT_EQ(Send(0x3103, 0, &record), 0);
  EXPECT_EQ(buffer[0], 0xEEEE);
  record.subref.subref = 0;
  EXPECT_EQ(Send(0x3103, 0, &record), 0);
}

TEST_F(ControlSubrefsTest, TheWalkHandsOutTemplatesAndTheirTextInReadingOrder) {
  // "ab\7cd"; its subref "x\7y"; in it "p\7q"; in it "deep".
  const std::vector<memory_ref> levels = BuildThreeLevels();
  struct Step {
    memory_ref subref;
    std::u16string run;
    int16_t depth;
  };
  // Each visit hands out the subref and the run of its text up to its next placeholder or its end;
  // depth counts nesting, with the outermost template at 2.
  const std::vector<Step> expected = {
      {levels[0], u"x", 2}, {levels[1], u"p", 3}, {levels[2], u"deep", 4},
      {levels[1], u"q", 3}, {levels[0], u"y", 2},
  };
  // The walk starts while levels[0] is entered, and wParam 1 still walks from the main text and
  // saves what was entered.
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  eq_object_rec record{};
  std::vector<Step> walked;
  LRESULT more = Send(0x3104, 1, &record);
  EXPECT_EQ(doc->active_subref, 0u) << "the walk leaves the entered subrefs";
  // 0x3105 steps to the next visit and answers 0 when none is left; the guard stops a walk that
  // never ends.
  for (int guard = 0; more && guard < 20; ++guard) {
    walked.push_back({record.subref.subref, RunOf(record.subref), record.subref.walk_depth});
    more = Send(0x3105, 0, &record);
  }
  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(walked[i].subref, expected[i].subref);
    EXPECT_EQ(walked[i].run, expected[i].run);
    EXPECT_EQ(walked[i].depth, expected[i].depth);
  }
  EXPECT_EQ(Send(0x3105, 0, &record), 0) << "a finished walk stays finished";
  // 0x3106 ends the walk, freeing its stack and run and putting back the saved entered state.
  EXPECT_EQ(Send(0x3106, 0, &record), 0);
  EXPECT_EQ(record.subref.walk_stack, 0u);
  EXPECT_EQ(record.subref.walk_text, 0u);
  EXPECT_EQ(doc->active_subref, levels[0]) << "the saved state is restored";
}

TEST_F(ControlSubrefsTest, TheWalkFromInsideATemplateVisitsOnlyItsChildren) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  eq_object_rec record{};
  std::vector<memory_ref> walked;
  // wParam 0 starts at the entered template, so only its descendants are visited: levels[1] once
  // on each side of levels[2].
  for (LRESULT more = Send(0x3104, 0, &record); more; more = Send(0x3105, 0, &record)) {
    walked.push_back(record.subref.subref);
    ASSERT_LT(walked.size(), 10u);
  }
  EXPECT_EQ(walked, (std::vector<memory_ref>{levels[1], levels[2], levels[1]}));
  Send(0x3106, 0, &record);
  EXPECT_EQ(doc->active_subref, 0u) << "with nothing saved the end leaves all";
}

TEST_F(ControlSubrefsTest, EnterLeaveFocusAndRestoreMoveThroughTheLevels) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  eq_object_rec record{};
  record.subref.subref = levels[0];
  // 0x3107 enters the named subref and 0x3108 leaves it.
  Send(0x3107, 0, &record);
  EXPECT_EQ(doc->active_subref, levels[0]);
  Send(0x3108, 0, &record);
  EXPECT_EQ(doc->active_subref, 0u);

  record.subref.subref = levels[2];
  // 0x3109 enters every level down to levels[2], makes it the focus and answers a handle to the
  // state before; 0x310A with that handle returns to it.
  const auto previous = static_cast<memory_ref>(Send(0x3109, 0, &record));
  EXPECT_EQ(Entered(), levels);
  EXPECT_EQ(doc->focus_subref, levels[2]);
  SendDirectMessage(ref, 0x310A, 0, static_cast<LPARAM>(previous));
  EXPECT_TRUE(Entered().empty());

  // The lookups: the active subref, and the one at the insertion point.
  EnterAll({levels[0]});
  eq_object_rec found{};
  // 0x310D with wParam 0 answers the active subref and with wParam 1 the one at the insertion
  // point, also writing it into the record.
  EXPECT_EQ(static_cast<memory_ref>(Send(0x310D, 0, &found)), levels[0]);
  EXPECT_EQ(found.subref.subref, levels[0]);
  lmSetSelection(ref, 0, 0, 0, 0);
  EXPECT_EQ(static_cast<memory_ref>(Send(0x310D, 1, &found)), levels[1]);
  EXPECT_EQ(found.subref.subref, levels[1]);
}

TEST_F(ControlSubrefsTest, ObjectListsDescribeEachSubrefOfTheFirstBlock) {
  LayOut(u"abcd");
  const memory_ref first = AddSubref(1, u"one");
  const memory_ref second = AddSubref(3, u"two!");
  struct Case {
    const char* name;
    memory_ref of;
    std::vector<memory_ref> subrefs;
  };
  // A subref is added inside first while first is entered, then the document goes back to the main
  // text.
  lmUseSubRef(doc, first, nullptr, nullptr);
  const memory_ref nested = AddSubref(0, u"n");
  lmRestoreSubRefs(doc, 0);
  const Case cases[] = {
      {"main text", 0, {first, second}},
      {"inside a template", first, {nested}},
      {"an empty template", nested, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x310B lists the subrefs in the named subref's first block, or in the main text for 0. The
    // caller frees the list. An empty template still gets a list, with no records.
    const auto list = static_cast<memory_ref>(SendDirectMessage(ref, 0x310B, 0, static_cast<LPARAM>(c.of)));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(GetMemoryRecSize(list), static_cast<int32_t>(sizeof(eq_object_rec)));
    ASSERT_EQ(GetMemorySize(list), static_cast<int32_t>(c.subrefs.size()));
    for (size_t i = 0; i < c.subrefs.size(); ++i) {
      eq_object_rec record;
      GetMemoryRecord(list, static_cast<int32_t>(i), &record);
      EXPECT_EQ(record.subref.subref, c.subrefs[i]);
      EXPECT_EQ(record.subref.kind, 256);
      EXPECT_EQ(record.subref.text_length, static_cast<int32_t>(TextOf(c.subrefs[i]).size()));
    }
    DisposeMemory(list);
  }
}

TEST_F(ControlSubrefsTest, ArrowsMoveIntoOutOfAndPastTemplates) {
  // "a\7b" holding "xy"; a second, unfocusable template "\7" after b
  // holding "pq".
  LayOut(u"ab");
  const memory_ref box = AddSubref(1, u"xy");
  const memory_ref quiet = AddSubref(3, u"pq", SUBREF_NO_FOCUS);
  // The control-character table; the cases use indices 7, 8, 9 and 10 for left, right, up and
  // down.
  const uint16_t* codes = globals->ctl_chars;
  struct Case {
    const char* name;
    memory_ref from;
    int32_t offset;
    int code;
    memory_ref to;
    int32_t expected;
  };
  // With box at offset 1 and quiet at 3, the main text is a, placeholder, b, placeholder, 4
  // characters. Offset 1 lies just before box's placeholder and 2 just after it; 3 and 4 sit the
  // same way around quiet's.
  const Case cases[] = {
      {"right before the placeholder enters at 0", 0, 1, 8, box, 0},
      {"right at the end leaves after it", box, 2, 8, 0, 2},
      {"left after the placeholder enters at the end", 0, 2, 7, box, 2},
      {"left at 0 leaves before it", box, 0, 7, 0, 1},
      {"up leaves before the placeholder", box, 1, 9, 0, 1},
      {"down leaves after the placeholder", box, 1, 10, 0, 2},
      {"an unfocusable template is passed over to the right", 0, 3, 8, 0, 4},
      {"and to the left", 0, 4, 7, 0, 3},
      {"an ordinary move", 0, 0, 8, 0, 1},
  };
  lm_control_inst* instance = doc->control;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmRestoreSubRefs(doc, 0);
    const select_pair at{c.offset, c.offset};
    // Each case enters from with the caret at offset; the memory returned is freed.
    DisposeNonNilMemory(lmSetNestedFocus(doc, c.from, &at, 0));
    ASSERT_EQ(doc->active_subref, c.from);
    // Every handled arrow answers 1.
    EXPECT_EQ(subref_arrow_step(instance, codes[c.code]), 1);
    EXPECT_EQ(doc->active_subref, c.to);
    int32_t begin = -1;
    int32_t end = -1;
    lmGetSelection(ref, &begin, &end);
    EXPECT_EQ(begin, c.expected);
    EXPECT_EQ(end, c.expected);
  }
  lmRestoreSubRefs(doc, 0);
  lmSetSelection(ref, 0, 0, 0, 0);
  EXPECT_EQ(subref_arrow_step(instance, codes[7]), 0) << "left at the start of the main text";
  EXPECT_EQ(subref_arrow_step(instance, u'q'), 0) << "not an arrow";
  EXPECT_EQ(doc->active_subref, 0u);
  (void)quiet;
}

TEST_F(ControlSubrefsTest, SubsetMeasureAsksTheOwnerAndTakesSixteenBits) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"x");
  {
    MemoryLock lock(subref);
    lock.As<subref_rec>()->template_code = 17;
  }
  // AsHook gives the installed measure hook its typed signature.
  const auto measure = AsHook<LM_HOOK_SUBSET_MEASURE>(windows::InstalledControlObjects().subsetMeasure);
  ASSERT_NE(measure, nullptr);
  lmUseSubRef(doc, subref, nullptr, nullptr);
  // Only the low 16 bits of the answer are kept: 0x10007 gives 7.
  gAnswer = 0x10007;
  int dummyBlock = 0;
  // The third argument reaches the owner as style_sheet_key cut to 16 bits, 0x12345 to 0x2345, and
  // the block pointer arrives as alignment.
  EXPECT_EQ(measure(doc, &dummyBlock, reinterpret_cast<void*>(intptr_t{0x12345})), 7);
  ASSERT_EQ(notices.size(), 1u);
  const eq_subref_object& o = notices[0].object;
  EXPECT_EQ(notices[0].code, LMN_SUBSETMEASURE);
  EXPECT_EQ(o.kind, 256);
  EXPECT_EQ(o.subref, subref);
  EXPECT_EQ(o.template_code, 17);
  EXPECT_EQ(o.style_sheet_key, 0x2345);
  EXPECT_EQ(o.alignment, reinterpret_cast<intptr_t>(&dummyBlock));
  EXPECT_EQ(o.doc, ref);

  // Without a control instance nothing is asked.
  lmRestoreSubRefs(doc, 0);
  UnInitDirectEQRef(ref);
  notices.clear();
  lmUseSubRef(doc, subref, nullptr, nullptr);
  EXPECT_EQ(measure(doc, &dummyBlock, nullptr), 0);
  EXPECT_TRUE(notices.empty());
  lmRestoreSubRefs(doc, 0);
  InitDirectEQRef(ref);
}

// Each subset slot is compared after InitLorimLibs answers 1; the draw hook must not be the
// engine's lmSubsetGlitter.
TEST(ControlSubrefsStartTest, TheLibraryPutsTheSubsetHooksOverTheDefaults) {
  InstallEngineLayers();
  ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
  const lm_globals* globals = GetLorimGlobalsPtr();
  const windows::ControlObjectsOps& ops = windows::InstalledControlObjects();
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_SUBSET_MEASURE], ops.subsetMeasure);
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_SUBSET_DRAW], ops.subsetDraw);
  EXPECT_NE(globals->hooks.slot[LM_HOOK_SUBSET_DRAW], HookSlot<LM_HOOK_SUBSET_DRAW>(lmSubsetGlitter));
  CloseLorimLibs();
}

// A template drawn in a window whose owner draws a fraction bar across
// the template's box, just under its text in its bottom inset, with the
// pen it is given. The box is the template's own, within its insets, not
// its line. With NPOVEQ_SUBSET_PNG set to a file name the window is saved
// as a PNG to look at.
constexpr int kWidth = 240;
constexpr int kHeight = 80;

// Set by the window fixture while it runs; null makes DrawFractionBar do nothing.
std::vector<eq_subref_object>* gDraws = nullptr;
rectangle gDrawnBox{};
// Keeps the object and the box it was given, then draws with the context's current pen along y =
// box bottom + 3, from box left to box right; any other notice answers 0.
intptr_t DrawFractionBar(lm_ref, int16_t code, uint16_t, intptr_t value) {
  if (code != LMN_SUBSETDRAW || !gDraws) {
    return 0;
  }
  const eq_subref_object& o = reinterpret_cast<const eq_object_rec*>(value)->subref;
  gDraws->push_back(o);
  const auto* box = reinterpret_cast<const rectangle*>(o.style_sheet_key);
  gDrawnBox = *box;
  // Under the numerator, in the box's bottom inset.
  const int y = box->bottom + 3;
  MoveToEx(o.dc, box->left, y, nullptr);
  LineTo(o.dc, box->right, y);
  return 0;
}

class SubsetDrawWindowTest : public windows::testing::WindowDocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        OpenWindowDocument(u"subset-draw-test", kWidth, kHeight, rectangle{10, 10, 70, 230}));
    windows::testing::UseFixedFace(doc);
    InitDirectEQRef(ref);
    // Only this document's own hook slot gets the control's subset draw hook.
    doc->hooks.slot[LM_HOOK_SUBSET_DRAW] = windows::InstalledControlObjects().subsetDraw;
    gDraws = &draws;
    SetGlobalCallback(DrawFractionBar);
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    gDraws = nullptr;
    UnInitDirectEQRef(ref);
    WindowDocumentFixture::TearDown();
  }
  std::vector<eq_subref_object> draws;
};

TEST_F(SubsetDrawWindowTest, TheOwnerDrawsAFractionBarWhereTheTemplateStands) {
  // The template's placeholder goes in at offset 4, among the spaces after the equals sign.
  const std::u16string text = u"a =     ";
  lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
           0);
  const memory_ref fraction = lmNewSubRef(&memory);
  {
    MemoryLock lock(fraction);
    subref_rec& r = *lock.As<subref_rec>();
    // Insets of 6 above and below and 2 at each side.
    r.template_code = 1;
    r.top_inset = 6;
    r.bottom_inset = 6;
    r.left_inset = 2;
    r.right_inset = 2;
  }
  const std::u16string numerator = u"1234";
  lmInsertSubRef(ref, fraction, 4, 0, 0, reinterpret_cast<const uint16_t*>(numerator.data()),
                 static_cast<int32_t>(numerator.size()), 0);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  // Saves the window only when the environment variable names a file.
  if (const char* png = std::getenv("NPOVEQ_SUBSET_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  ASSERT_EQ(draws.size(), 1u);
  const eq_subref_object& o = draws[0];
  EXPECT_EQ(o.subref, fraction);
  EXPECT_EQ(o.template_code, 1);
  EXPECT_NE(o.dc, nullptr) << "the current device's context";
  EXPECT_NE(o.alignment, 0) << "the draw points";
  const subref_rec r = [&] {
    subref_rec record;
    GetMemoryRecord(fraction, 0, &record);
    return record;
  }();
  // The owner got the template's box within its insets.
  EXPECT_EQ(gDrawnBox.top, r.bounds.top + r.top_inset);
  EXPECT_EQ(gDrawnBox.left, r.bounds.left + r.left_inset);
  EXPECT_EQ(gDrawnBox.bottom, r.bounds.bottom - r.bottom_inset);
  EXPECT_EQ(gDrawnBox.right, r.bounds.right - r.right_inset);
  // The bar: black across the box's bottom inset, white just off its ends.
  const int y = r.bounds.bottom - r.bottom_inset + 3;
  for (int x = r.display_rect.left; x < r.display_rect.right; x += 3) {
    SCOPED_TRACE(x);
    EXPECT_EQ(gdt::PixelAt(dc, x, y), 0u);
  }
  EXPECT_EQ(gdt::PixelAt(dc, r.display_rect.right + 3, y), 0xFFFFFFu);
  // Drawing leaves no subref entered.
  EXPECT_EQ(doc->active_subref, 0u);
}

}  // namespace
}  // namespace npoveq::richtext::objects
