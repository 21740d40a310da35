// Image records: shared by source among a document's image objects,
// announced when new, freed with their last object (picture included),
// and loaded on demand with the wait hook told the progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::objects::testing {
namespace {

// One call to the wait hook, with its three pointer-sized arguments turned back into integers so
// they can be compared.
struct WaitCall {
  intptr_t verb;
  intptr_t done;
  intptr_t total;
};

// A function-local static, so the record outlives each test; the tests that read it clear it
// first.
std::vector<WaitCall>& Waits() {
  static std::vector<WaitCall> waits;
  return waits;
}

void RecordingWait(void*, void* verb, void* done, void* total) {
  Waits().push_back(WaitCall{reinterpret_cast<intptr_t>(verb), reinterpret_cast<intptr_t>(done),
                             reinterpret_cast<intptr_t>(total)});
}

/// Loads a picture (a small block) into every image record asked for.
int32_t LoadingCallback(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message, int32_t value,
                        intptr_t param1, intptr_t param2) {
  // The call is recorded first so that CountOf sees every LOAD_IMAGE message. Only then is the
  // asked-for record filled in.
  RecordingCallback(doc, embed, kind, message, value, param1, param2);
  if (message == LM_EMBED_MSG_LOAD_IMAGE) {
    // For a load message, param1 carries the image record's memory_ref.
    auto image = static_cast<memory_ref>(param1);
    MemoryLock lock(image);
    lm_image_rec* record = lock.As<lm_image_rec>();
    // Setting load_state to 1 is the same mark the loading test gives a record that was tried and
    // failed. It is what keeps the second lmLoadImages pass from asking again.
    record->load_state = 1;
    record->picture = lmAllocateNewRef(doc->globals->mem_globals, 1, 16, 0, 1);
    record->picture_kind = LM_EMBED_DATA;
  }
  return 0;
}

class ImageRecordsTest : public EmbedFixture {
 protected:
  // Width 50 and height 20 reach the embed object itself, as the width check in the sharing test
  // shows.
  lm_image_rec Image(const std::u16string& source, const std::u16string& label = u"") {
    lm_image_rec image{};
    std::copy(source.begin(), source.end(), image.source);
    std::copy(label.begin(), label.end(), image.label);
    image.width = 50;
    image.height = 20;
    return image;
  }
  // Makes or finds the image record, wraps it as the data of an LM_EMBED_IMAGE object, and inserts
  // that object with the same callback. The callback therefore sees both the NEW_IMAGE and the
  // later messages.
  memory_ref InsertImage(const lm_image_rec& image, lm_embed_callback callback = RecordingCallback) {
    memory_ref record = lmNewImageRecord(ref, &image, callback, -1);
    memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(record), 0, 0, 0, 0, 0);
    lmInsertEmbedRef(ref, embed, -1, 0, callback, 0, 0);
    return embed;
  }
  // Reads the image record through the embed's data field, which is the ref objects of one source
  // share.
  lm_image_rec ImageRecord(memory_ref embed) {
    lm_image_rec image;
    GetMemoryRecord(Record(embed).data, 0, &image);
    return image;
  }
};

TEST_F(ImageRecordsTest, ObjectsOfOneSourceShareOneRecord) {
  memory_ref first = InsertImage(Image(u"pictures/a.png", u"A"));
  // The first object of a source announces a new image record.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_NEW_IMAGE), 1);
  Type(u" ");
  memory_ref second = InsertImage(Image(u"pictures/a.png", u"other label"));
  memory_ref third = InsertImage(Image(u"pictures/b.png"));
  // The second a.png object differs only in its label, so it reuses the record. Only b.png adds an
  // announcement, giving 2 in all.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_NEW_IMAGE), 2);
  EXPECT_EQ(Record(first).data, Record(second).data);
  EXPECT_NE(Record(first).data, Record(third).data);
  EXPECT_EQ(ImageRecord(first).use_count, 2);
  EXPECT_EQ(Record(first).width, 50);
  // Only the first count styles are searched.
  const lm_image_rec same = Image(u"pictures/a.png");
  // With a count of 0 no existing record is searched, so an identical source gets a record of its
  // own. The test disposes that record itself.
  memory_ref separate = lmNewImageRecord(ref, &same, nullptr, 0);
  EXPECT_NE(separate, Record(first).data);
  DisposeMemory(separate);
}

TEST_F(ImageRecordsTest, DisposingOneOfTwoObjectsKeepsTheSharedRecordAndItsPicture) {
  // Memory held before the record is made. Equality at the end proves that the record and its
  // picture were both freed.
  const int32_t held = Held();
  const lm_image_rec image = Image(u"pictures/a.png");
  memory_ref record = lmNewImageRecord(ref, &image, nullptr, -1);
  memory_ref first = lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(record), 0, 0, 0, 0, 0);
  // The duplicate shares the record. The DUPLICATE message lets the default callback count the
  // second user: after one dispose use_count is 1, so the duplicate raised it to 2.
  memory_ref copy = MemoryDuplicate(first);
  {
    MemoryLock lock(copy);
    lmDefaultEmbedCallback(doc, lock.As<lm_embed_rec>(), LM_EMBED_IMAGE, LM_EMBED_MSG_DUPLICATE, 0, 5, 0);
  }
  {
    MemoryLock lock(record);
    // The picture is attached after duplication, so only the last dispose may free it along with
    // the record.
    lock.As<lm_image_rec>()->picture = lmAllocateNewRef(&memory, 1, 32, 0, 1);
    lock.As<lm_image_rec>()->picture_kind = LM_EMBED_DATA;
  }
  lmEmbedDispose(first);
  EXPECT_EQ(GetMemorySize(record), 1);  // still alive, its picture too
  lm_image_rec shared;
  GetMemoryRecord(record, 0, &shared);
  EXPECT_EQ(shared.use_count, 1);
  EXPECT_EQ(GetByteSize(shared.picture), 32);
  lmEmbedDispose(copy);
  EXPECT_EQ(Held(), held);  // the record and its picture went with the last object
}

TEST_F(ImageRecordsTest, LoadingAsksOnlyForPicturesNotLoadedAndReportsProgress) {
  doc->hooks.slot[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(RecordingWait);
  InsertImage(Image(u"a.png"), LoadingCallback);
  Type(u" ");
  InsertImage(Image(u"b.png"), LoadingCallback);
  Type(u" ");
  memory_ref tried = InsertImage(Image(u"c.png"), LoadingCallback);
  {
    MemoryLock lock(Record(tried).data);
    // c.png is marked as tried, so lmLoadImages asks only for a.png and b.png. Progress still
    // counts all three images: the last wait reports done 3 of total 3.
    lock.As<lm_image_rec>()->load_state = 1;  // tried before and failed
  }
  // Both logs are emptied so the counts cover only the lmLoadImages call.
  Seen().clear();
  Waits().clear();
  lmLoadImages(ref, LoadingCallback, 4);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_LOAD_IMAGE), 2);
  ASSERT_FALSE(Waits().empty());
  EXPECT_EQ(Waits().back().done, 3);
  EXPECT_EQ(Waits().back().total, 3);
  for (const WaitCall& call : Waits()) {
    // The verb passed to lmLoadImages, 4, reaches every wait call unchanged.
    EXPECT_EQ(call.verb, 4);
    EXPECT_LE(call.done, call.total);
  }
  Seen().clear();
  lmLoadImages(ref, LoadingCallback, 4);  // all loaded or tried: nothing asked
  EXPECT_EQ(CountOf(LM_EMBED_MSG_LOAD_IMAGE), 0);
}

TEST_F(ImageRecordsTest, ADocumentWithoutImagesCallsNoWaitHook) {
  doc->hooks.slot[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(RecordingWait);
  Waits().clear();
  Type(u"plain");
  lmLoadImages(ref, nullptr, 4);
  EXPECT_TRUE(Waits().empty());
}

TEST_F(ImageRecordsTest, DrawingAnUnloadedImageAsksForItFirst) {
  InsertImage(Image(u"a.png", u"label"), LoadingCallback);
  Seen().clear();
  Draw();
  ASSERT_EQ(CountOf(LM_EMBED_MSG_LOAD_IMAGE), 1);
  ASSERT_GE(CountOf(LM_EMBED_MSG_DRAW), 1);
  size_t load = 0;
  size_t draw = 0;
  // The loop walks down from the end, so each match overwrites the last. Load and draw end up at
  // the index of the first such message.
  for (size_t i = Seen().size(); i-- > 0;) {
    load = Seen()[i].message == LM_EMBED_MSG_LOAD_IMAGE ? i : load;
    draw = Seen()[i].message == LM_EMBED_MSG_DRAW ? i : draw;
  }
  EXPECT_LT(load, draw);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
