// The control's embed messages sent to a windowless document with a
// control instance: objects made by kind, read back, changed, counted and
// deleted; kinds the control does not make; background pictures; and the
// control's embed callback, which asks the owner first and leaves the rest
// to the default callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"

namespace npoveq::richtext::objects {
namespace {

// Points at the fixture's vector only between SetUp and TearDown, so the plain-function Owner can
// record each embed message the control forwards; when null, Owner records nothing.
std::vector<int16_t>* gMessages = nullptr;
// The answer for the current case. When null, Owner answers 0, which the tests treat as "no answer
// from the owner".
intptr_t (*gOwner)(eq_embed_object* object) = nullptr;

// Every notice except LMN_EMBED gets 0. For LMN_EMBED the value is the address of an
// eq_object_rec; the message is logged from its embed part, and that part is handed to gOwner.
intptr_t Owner(lm_ref, int16_t code, uint16_t, intptr_t value) {
  if (code != LMN_EMBED) {
    return 0;
  }
  auto* object = &reinterpret_cast<eq_object_rec*>(value)->embed;
  if (gMessages) {
    gMessages->push_back(object->message);
  }
  return gOwner ? gOwner(object) : 0;
}

class ControlEmbedsTest : public testing::SubrefDocumentTest {
 protected:
  // Order matters: the base fixture creates doc and ref, the control instance is attached to ref,
  // and only then is Owner installed. The six characters give valid offsets 0 through 6 for
  // inserting objects.
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InitDirectEQRef(ref);
    gMessages = &messages;
    gOwner = nullptr;
    SetGlobalCallback(Owner);
    LayOut(u"abcdef");
  }
  // Undoes SetUp in reverse. The callback is removed before the globals are cleared, so no later
  // notice can push into a vector that is gone.
  void TearDown() override {
    SetGlobalCallback(nullptr);
    gMessages = nullptr;
    gOwner = nullptr;
    UnInitDirectEQRef(ref);
    SubrefDocumentTest::TearDown();
  }
  LRESULT Send(UINT message, WPARAM wParam, const void* lParam) {
    return SendDirectMessage(ref, message, wParam, reinterpret_cast<LPARAM>(lParam));
  }
  // A frame 40 by 20 at the given offset. The negative descent here is read back as 5 from the
  // stored lm_embed_rec. The callback value 77 is what LM_GETEMBED must return.
  eq_object_rec Frame(int32_t offset) {
    eq_object_rec record{};
    record.embed.kind = LM_EMBED_FRAME;
    record.embed.width = 40;
    record.embed.height = 20;
    record.embed.descent = -5;
    record.embed.text_offset = offset;
    record.embed.callback_value = 77;
    return record;
  }

  std::vector<int16_t> messages;
};

TEST_F(ControlEmbedsTest, AFrameIsInsertedAsTwoCharactersAndReadBack) {
  // Inserting at offset 2 adds two characters, so text_size goes from 6 to 8, and LM_INSERTEMBED
  // fills in embed_ref.
  eq_object_rec record = Frame(2);
  EXPECT_EQ(Send(LM_INSERTEMBED, 0, &record), 0);
  ASSERT_NE(record.embed.embed_ref, 0u);
  EXPECT_EQ(doc->text_size, 8);
  EXPECT_EQ(Send(LM_NUMEMBEDS, 0, nullptr), 1);
  EXPECT_TRUE(doc->control_notify & LMN_MASK_EMBED) << "the callback now asks the owner";
  lm_embed_rec e;
  GetMemoryRecord(record.embed.embed_ref, 0, &e);
  EXPECT_EQ(e.descent, 5) << "a descent argument of -0x50000";
  EXPECT_EQ(e.width, 40);
  EXPECT_EQ(e.height, 20);

  eq_object_rec read{};
  // Objects are numbered from 1. LM_GETEMBED returns 1 when the number names an object and fills
  // the whole record, including the offset it was inserted at.
  ASSERT_EQ(Send(LM_GETEMBED, 1, &read), 1);
  EXPECT_EQ(read.embed.kind, LM_EMBED_FRAME);
  EXPECT_EQ(read.embed.width, 40);
  EXPECT_EQ(read.embed.height, 20);
  EXPECT_EQ(read.embed.text_offset, 2);
  EXPECT_EQ(read.embed.embed_ref, record.embed.embed_ref);
  EXPECT_EQ(read.embed.callback_value, 77);

  // Numbers outside the objects leave the record alone.
  for (WPARAM n : {WPARAM{0}, WPARAM{2}}) {
    SCOPED_TRACE(n);
    eq_object_rec untouched;
    // A nonzero fill pattern, so the memcmp below catches any byte the refused read might write.
    std::memset(&untouched, 0x3C, sizeof untouched);
    const eq_object_rec before = untouched;
    EXPECT_EQ(Send(LM_GETEMBED, n, &untouched), 0);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    // With one object, 0 is below the range and 2 is above it, so the set is refused as well.
    EXPECT_EQ(Send(LM_SETEMBED, n, &untouched), 0);
  }

  // Changed through the record.
  read.embed.height = 30;
  read.embed.user_value = 1234;
  // LM_SETEMBED with a valid number returns 1 and writes height and user_value into the stored
  // lm_embed_rec, as the record read below shows.
  EXPECT_EQ(Send(LM_SETEMBED, 1, &read), 1);
  GetMemoryRecord(record.embed.embed_ref, 0, &e);
  EXPECT_EQ(e.height, 30);
  EXPECT_EQ(e.user_value, 1234);

  // Deleted without drawing: its two characters go.
  EXPECT_EQ(SendDirectMessage(ref, LM_DELETEEMBED, 1, 0), 0);
  EXPECT_EQ(doc->text_size, 6);
  EXPECT_EQ(Send(LM_NUMEMBEDS, 0, nullptr), 0);
}

TEST_F(ControlEmbedsTest, KindsTheControlDoesNotMakeInsertNothingAndLeakNothing) {
  // The block count is taken before the loop, so any allocation a refused kind leaves behind shows
  // up in the comparison at the end.
  const int32_t live = testing::LiveBlocks(&memory);
  // Kinds include 0, negative and large values. Each is tried with both the insert message and the
  // set-range message; each must return 0, leave embed_ref at 0 and keep the text at 6 characters.
  for (int16_t kind : {0, 5, 6, 10, 15, 20, 33, 1024, -1}) {
    SCOPED_TRACE(kind);
    for (UINT message : {UINT{LM_INSERTEMBED}, UINT{LM_SETEMBEDRANGE}}) {
      eq_object_rec record = Frame(1);
      record.embed.kind = kind;
      EXPECT_EQ(Send(message, 1, &record), 0);
      EXPECT_EQ(record.embed.embed_ref, 0u);
      EXPECT_EQ(doc->text_size, 6);
    }
  }
  EXPECT_EQ(testing::LiveBlocks(&memory), live);
  // Unlike a real insert, a refused kind never turns on the embed notify bit, so the owner would
  // not be asked later.
  EXPECT_FALSE(doc->control_notify & LMN_MASK_EMBED);
}

TEST_F(ControlEmbedsTest, TheCallbackAsksTheOwnerFirstAndTheDefaultDoesTheRest) {
  eq_object_rec record = Frame(0);
  // This insert sets LMN_MASK_EMBED in control_notify, which is what makes EmbedCallbackProc
  // consult the owner below.
  Send(LM_INSERTEMBED, 0, &record);
  // The lock keeps the record in place while the raw embed pointer is passed to both callbacks.
  MemoryLock lock(record.embed.embed_ref);
  lm_embed_rec* embed = lock.As<lm_embed_rec>();
  struct Case {
    const char* name;
    int16_t message;
    intptr_t (*owner)(eq_embed_object*);
    int32_t expected;  // -1: what the default callback gives
  };
  const Case cases[] = {
      {"no owner answer: the default", LM_EMBED_MSG_TEXT_LENGTH, nullptr, -1},
      {"the owner's character count", LM_EMBED_MSG_TEXT_LENGTH,
       [](eq_embed_object*) -> intptr_t { return 9; }, 9},
      {"the owner measures", LM_EMBED_MSG_MEASURE,
       [](eq_embed_object* o) -> intptr_t {
         o->width = 55;
         return 1;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gOwner = c.owner;
    messages.clear();
    // For -1 the expected value comes from calling the default callback directly with the same
    // arguments. This is how the first case, where the owner answers 0, is shown to fall through
    // to the default.
    const int32_t expected =
        c.expected >= 0 ? c.expected : lmDefaultEmbedCallback(doc, embed, LM_EMBED_FRAME, c.message, 0, 0, 0);
    // In the measuring case the owner answers 1 but the call is expected to give 0; the width the
    // owner wrote stays in the record.
    EXPECT_EQ(EmbedCallbackProc(doc, embed, LM_EMBED_FRAME, c.message, 0, 0, 0), expected);
    // Each case must reach the owner exactly once, with the case's own message.
    EXPECT_EQ(messages, std::vector<int16_t>{c.message});
  }
  EXPECT_EQ(embed->width, 55) << "the width the owner set while measuring";
  // Message 0 and no document give 0 without asking anyone.
  messages.clear();
  // Message 0 with a document, and message 4 with no document, both return 0 before any
  // forwarding. The empty log below shows this.
  EXPECT_EQ(EmbedCallbackProc(doc, embed, LM_EMBED_FRAME, 0, 0, 0, 0), 0);
  EXPECT_EQ(EmbedCallbackProc(nullptr, embed, LM_EMBED_FRAME, 4, 0, 0, 0), 0);
  EXPECT_TRUE(messages.empty());
  // Before the control inserted anything the owner is never asked.
  doc->control_notify &= ~static_cast<uint32_t>(LMN_MASK_EMBED);
  gOwner = [](eq_embed_object*) -> intptr_t { return 9; };
  EXPECT_EQ(EmbedCallbackProc(doc, embed, LM_EMBED_FRAME, LM_EMBED_MSG_TEXT_LENGTH, 0, 0, 0),
            lmDefaultEmbedCallback(doc, embed, LM_EMBED_FRAME, LM_EMBED_MSG_TEXT_LENGTH, 0, 0, 0));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ControlEmbedsTest, BackgroundPicturesAreAddedReadAndReplacedByCopies) {
  eq_object_rec picture{};
  // Kind 6 is one the insert message refuses, yet it is accepted here and stored as the template
  // code.
  picture.embed.kind = 6;
  picture.embed.top_extra = 10;
  picture.embed.left_extra = 20;
  picture.embed.height = -30;
  picture.embed.width = 40;
  // The bytes 1 through 88 are distinct, so the copied picture can be checked by position. It is
  // expected to hold 32 bytes whose last byte is 32, which is kind_area[31].
  for (int i = 0; i < 88; ++i) {
    picture.embed.kind_area[i] = static_cast<uint8_t>(i + 1);
  }
  EXPECT_EQ(Send(LM_ADDBACKGROUND, 0, &picture), 0);
  memory_ref list = 0;
  Send(LM_GETBACKGROUNDS, 0, &list);
  ASSERT_NE(list, 0u);
  ASSERT_EQ(GetMemorySize(list), 1);
  lm_background_rec added;
  GetMemoryRecord(list, 0, &added);
  EXPECT_EQ(added.template_code, 6);
  EXPECT_EQ(added.bounds.top, 20) << "top and left come crossed";
  EXPECT_EQ(added.bounds.left, 10);
  EXPECT_EQ(added.bounds.bottom, -30);
  EXPECT_EQ(added.bounds.right, 40);
  ASSERT_EQ(GetByteSize(added.picture), 32);
  {
    MemoryLock bytes(added.picture);
    EXPECT_EQ(bytes.As<uint8_t>()[31], 32);
  }

  // The document's own list given back: replaced by a copy of itself.
  SendDirectMessage(ref, LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
  memory_ref own = 0;
  Send(LM_GETBACKGROUNDS, 0, &own);
  ASSERT_NE(own, 0u);
  EXPECT_EQ(GetMemorySize(own), 1);
  // A caller's list: later changes to it stay the caller's.
  memory_ref mine = lmDuplicateBackgroundList(ref, own);
  SendDirectMessage(ref, LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(mine));
  SetMemorySize(mine, 0);
  Send(LM_GETBACKGROUNDS, 0, &own);
  EXPECT_EQ(GetMemorySize(own), 1);
  lmDisposeBackgroundList(mine);
  // None.
  SendDirectMessage(ref, LM_SETBACKGROUNDS, 0, 0);
  Send(LM_GETBACKGROUNDS, 0, &own);
  EXPECT_EQ(own, 0u);
  // The wParam is stored as the instance's background_notices.
  SendDirectMessage(ref, LM_SETBACKGROUNDCLICKS, 1, 0);
  EXPECT_EQ(doc->control->background_notices, 1);
}

TEST_F(ControlEmbedsTest, ObjectsAreFoundByValueByPointAndBySelection) {
  // The first object takes characters 1 and 2. The second, inserted at 5 into the 8-character
  // text, takes 5 and 6, leaving text_size at 10.
  eq_object_rec first = Frame(1);
  first.embed.callback_value = 0x10;
  Send(LM_INSERTEMBED, 0, &first);
  eq_object_rec second = Frame(5);
  second.embed.callback_value = 0x21;
  Send(LM_INSERTEMBED, 0, &second);
  // Pagination runs before the bounds and point queries, which need laid-out positions.
  lmPaginateNow(ref, doc->text_size, 0);
  ASSERT_EQ(Send(LM_NUMEMBEDS, 0, nullptr), 2);

  // By callback value under a mask, from an offset on.
  struct Find {
    int32_t from;
    intptr_t match;
    intptr_t mask;
    LRESULT number;
    int32_t offset;
  };
  // The mask is applied to the callback values before comparing. 0x21 & 0xF0 = 0x20 finds object 2
  // at 5, and 0x10 finds object 1 at 1. Starting at 2 there is no match, so the result is 0 and
  // the offset becomes 10, the end of the text. A mask of 0 matches the first object.
  const Find finds[] = {
      {0, 0x20, 0xF0, 2, 5},
      {0, 0x10, 0xF0, 1, 1},
      {2, 0x10, 0xF0, 0, 10},
      {0, 0, 0, 1, 1},
  };
  for (const Find& f : finds) {
    SCOPED_TRACE(f.match);
    eq_object_rec record{};
    record.embed.text_offset = f.from;
    record.embed.callback_value = f.match;
    record.embed.param_1 = f.mask;
    EXPECT_EQ(Send(LM_FINDNEXTEMBED, 0, &record), f.number);
    EXPECT_EQ(record.embed.text_offset, f.offset);
  }

  // Bounds, and the object under a point inside them.
  lm_embed_bounds bounds{};
  Send(LM_GETEMBEDBOUNDS, 2, &bounds);
  EXPECT_EQ(bounds.offset, 5);
  EXPECT_EQ(bounds.rect.right - bounds.rect.left, 40);
  // The centre of object 2's bounds must report object 2.
  const int32_t x = (bounds.rect.left + bounds.rect.right) / 2;
  const int32_t y = (bounds.rect.top + bounds.rect.bottom) / 2;
  // The point is packed as y in the high 16 bits and x in the low 16.
  EXPECT_EQ(SendDirectMessage(ref, LM_PTINEMBED, 0, static_cast<LPARAM>((y << 16) | x)), 2);
  // A point far outside both objects gives 0.
  EXPECT_EQ(SendDirectMessage(ref, LM_PTINEMBED, 0, static_cast<LPARAM>((900 << 16) | 900)), 0);
  lm_embed_bounds none{};
  // There is no object 3, so the offset comes back as -1.
  Send(LM_GETEMBEDBOUNDS, 3, &none);
  EXPECT_EQ(none.offset, -1);

  // By selection: one object throughout the range, else a zeroed record.
  struct Selected {
    const char* name;
    int32_t begin;
    int32_t end;
    LRESULT filled;
  };
  // Only a range that covers exactly one object's characters fills the record. A range covering
  // both objects, or plain text, returns 0 with embed_ref and param_1 cleared.
  const Selected selections[] = {
      {"the second object", 5, 7, 1},
      {"both objects", 1, 7, 0},
      {"plain text", 3, 4, 0},
  };
  for (const Selected& c : selections) {
    SCOPED_TRACE(c.name);
    eq_object_rec record{};
    record.embed.param_1 = c.begin;
    record.embed.param_2 = c.end;
    EXPECT_EQ(Send(LM_GETSELEMBED, 1, &record), c.filled);
    if (c.filled) {
      EXPECT_EQ(record.embed.embed_ref, second.embed.embed_ref);
      EXPECT_EQ(record.embed.text_offset, 5);
    } else {
      EXPECT_EQ(record.embed.embed_ref, 0u);
      EXPECT_EQ(record.embed.param_1, 0);
    }
  }

  // Updated through its reference, found through its style when the offset
  // is not given.
  for (int32_t offset : {5, -1}) {
    SCOPED_TRACE(offset);
    eq_object_rec record{};
    ASSERT_EQ(Send(LM_GETEMBED, 2, &record), 1);
    record.embed.text_offset = offset;
    record.embed.height = static_cast<int16_t>(offset < 0 ? 33 : 44);
    Send(LM_UPDATEEMBED, 0, &record);
    lm_embed_rec e;
    GetMemoryRecord(second.embed.embed_ref, 0, &e);
    EXPECT_EQ(e.height, record.embed.height);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
