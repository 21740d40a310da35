// The standard bitmap-modify hook hands a document's background image to
// the background-image hook only while both its state fields are 0.
#include <gtest/gtest.h>

#include <vector>

#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// Checks that lmBitmapModifyProc passes the document's background image to the background-image
// hook only when an image exists, that hook is set, and both state fields of the image are 0.
// lmBitmapModifyProc is the document's default bitmap-modify hook. RecordImage is installed in the
// background-image slot and appends each call it gets to the vector gCalls points at. The fixture
// points gCalls at its own calls in SetUp and back to null in TearDown, so RecordImage must only
// run in between.
struct Call {
  lorim_rec* doc;
  lm_bk_image* image;
  HDC dc;
  co_ordinate* origin;
};
// Non-null only while a BitmapModifyTest runs; RecordImage dereferences it.
std::vector<Call>* gCalls = nullptr;

void RecordImage(lorim_rec* doc, lm_bk_image* image, HDC dc, intptr_t a, intptr_t b, intptr_t c,
                 co_ordinate* origin) {
  // The OR is 0 only when all three integer arguments arrive as 0.
  EXPECT_EQ(a | b | c, 0);
  gCalls->push_back({doc, image, dc, origin});
}

class BitmapModifyTest : public testing::SelectDocumentTest {
 protected:
  void SetUp() override {
    SelectDocumentTest::SetUp();
    gCalls = &calls;
  }
  void TearDown() override {
    gCalls = nullptr;
    SelectDocumentTest::TearDown();
  }
  std::vector<Call> calls;
};

TEST_F(BitmapModifyTest, TheImageGoesToItsHookWhileBothStatesAreZero) {
  EXPECT_EQ(doc->hooks.slot[LM_HOOK_BITMAP_MODIFY], reinterpret_cast<lm_proc>(lmBitmapModifyProc));
  co_ordinate origin{3, 4};
  // No image: nothing, hook or not.
  doc->hooks.slot[LM_HOOK_BK_IMAGE] = reinterpret_cast<lm_proc>(RecordImage);
  // With doc->bk_image still 0 there is nothing to hand on, so the hook is not reached even though
  // its slot is set.
  lmBitmapModifyProc(doc, &doc->device, 0, nullptr, &origin, 0);
  EXPECT_TRUE(calls.empty());

  doc->bk_image = lmAllocateNewRef(&memory, sizeof(lm_bk_image), 1, 0, 1);
  struct Case {
    const char* name;
    int32_t state;
    int16_t state2;
    bool hook;
    bool called;
  };
  const Case cases[] = {
      {"both states 0", 0, 0, true, true},
      {"the first state set", 1, 0, true, false},
      {"the second state set", 0, 2, true, false},
      {"no background-image hook", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so the size check counts only this case's calls.
    calls.clear();
    {
      // The lock ends with this scope, before lmBitmapModifyProc runs.
      MemoryLock lock(doc->bk_image);
      *lock.As<lm_bk_image>() = lm_bk_image{c.state, c.state2};
    }
    // The slot is rewritten in every case, so the last case has a zero-state image but an empty
    // slot.
    doc->hooks.slot[LM_HOOK_BK_IMAGE] = c.hook ? reinterpret_cast<lm_proc>(RecordImage) : nullptr;
    lmBitmapModifyProc(doc, &doc->device, 0, nullptr, &origin, 0);
    ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(calls[0].doc, doc);
      // The hook gets the device's own DC and the caller's origin pointer itself.
      EXPECT_EQ(calls[0].dc, doc->device.hdc);
      EXPECT_EQ(calls[0].origin, &origin);
      EXPECT_EQ(calls[0].image->state, 0);
    }
  }
  // The document frees its image with itself.
}

}  // namespace
}  // namespace npoveq::richtext::windows
