// What other layers pack through the keyed format's packer once start-up
// installs it: the core's frame records (key 17 of documents with frames)
// and the Windows layer's polygons and bitmaps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/FormatFixture.h"
#include "support/RichDocument.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class PackedObjectsTest : public FormatFixture {
 protected:
  // Both helpers work over the fixture's memory. Pack returns the bytes that `fill` wrote, and
  // Unpack returns the unpacking result code.
  Bytes Pack(const std::function<void(packer_rec*)>& fill) { return PackWith(&memory, fill); }
  int16_t Unpack(const Bytes& bytes, const std::function<void(packer_rec*)>& read) {
    return UnpackWith(&memory, bytes, read);
  }
  // frame{} zero-fills, so the copied name ends in 0 as long as it fits frame.name. The selected
  // and redraw bits sit beside tied, centred, 0x4000 and 3 << 16, so a round trip shows which bits
  // survive.
  frame_rec SampleFrame(const std::u16string& name) {
    frame_rec frame{};
    std::copy(name.begin(), name.end(), frame.name);
    frame.kind = 0;
    frame.flags =
        LM_FRAME_TIED | LM_FRAME_SELECTED | LM_FRAME_REDRAW | LM_FRAME_ALIGN_CENTRE | 0x4000 | (3 << 16);
    frame.border = 0x01010101;
    frame.color = 0x00FF00;
    frame.content = {12, 12, 40, 60};
    frame.bounds = {10, 10, 42, 62};
    return frame;
  }
};

TEST_F(PackedObjectsTest, FramesKeepTheirFieldsButNotTheirPassingState) {
  memory_ref frameRef = lmAllocateNewRef(&memory, sizeof(frame_rec), 1, 0, 1);
  {
    // The lock ends with the block, before the frame is packed.
    MemoryLock lock(frameRef);
    *lock.As<frame_rec>() = SampleFrame(u"Picture");
  }
  Bytes bytes = Pack([&](packer_rec* p) { lmPackFrame(doc, p, frameRef); });
  memory_ref back = 0;
  ASSERT_EQ(Unpack(bytes, [&](packer_rec* p) { back = lmUnpackFrame(doc, p); }), 0);
  ASSERT_NE(back, 0u);
  frame_rec frame;
  GetMemoryRecord(back, 0, &frame);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(frame.name)), u"Picture");
  // After unpacking, selected, redraw and 0x4000 are clear, while tied, centred and 3 << 16 stay.
  // The callback is set to the standard one.
  EXPECT_EQ(frame.flags, static_cast<uint32_t>(LM_FRAME_TIED | LM_FRAME_ALIGN_CENTRE | (3 << 16)));
  EXPECT_EQ(frame.callback, lmStandardFrameCallback);
  EXPECT_EQ(frame.border, 0x01010101);
  EXPECT_EQ(frame.color, 0x00FF00);
  EXPECT_EQ(frame.content.right, 60);
  EXPECT_EQ(frame.bounds.bottom, 42);
  EXPECT_EQ(frame.embed, 0u);
  // On file the selection and redraw bits are already gone.
  Unpack(bytes, [](packer_rec* p) {
    // Read field by field: first 7, the length of "Picture", then the name bytes and a number that
    // is skipped. Next come flags that still hold 0x4000 but not selected or redraw.
    EXPECT_EQ(lmUnpackNum(p), 7);
    lmUnpackBytes(p, 0);
    lmUnpackNum(p);
    EXPECT_EQ(static_cast<uint32_t>(lmUnpackNum(p)),
              static_cast<uint32_t>(LM_FRAME_TIED | LM_FRAME_ALIGN_CENTRE | 0x4000 | (3 << 16)));
  });
  DisposeMemory(back);
  DisposeMemory(frameRef);
}

TEST_F(PackedObjectsTest, FrameNamesAreCheckedAndCut) {
  // Builds a record by hand: a 16-bit name length, the name, four 32-bit values, eight zeros, the
  // embed number, and then the end.
  auto record = [](int32_t length, const Bytes& name, int32_t embed) {
    Items items;
    items.N16(length);
    if (!name.empty()) {
      items.Bytes(name);
    }
    return items.N32s({0, 1, 0, 0}).Repeat32(0, 8).N32(embed).End().bytes;
  };
  Bytes forty;
  // 40 two-byte characters cycling through a to z, each with a zero high byte.
  for (int i = 0; i < 40; ++i) {
    forty.push_back(static_cast<uint8_t>('a' + i % 26));
    forty.push_back(0);
  }
  memory_ref back = 0;
  ASSERT_EQ(Unpack(record(40, forty, 0), [&](packer_rec* p) { back = lmUnpackFrame(doc, p); }), 0);
  frame_rec frame;
  GetMemoryRecord(back, 0, &frame);
  std::u16string name(reinterpret_cast<const char16_t*>(frame.name));
  EXPECT_EQ(name.size(), 31u) << "characters past 31 are skipped";
  // The first 31 are kept, so index 30 is 'a' + 30 % 26, which is 'e'.
  EXPECT_EQ(name[30], u'a' + 30 % 26);
  DisposeMemory(back);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // A length of 3 with a single character, or a negative length, must fail with LM_ERR_BAD_FILE.
  const Case cases[] = {
      {"length that disagrees", record(3, Bytes{'a', 0}, 0)},
      {"negative length", record(-1, {}, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Unpack(c.bytes, [&](packer_rec* p) { lmUnpackFrame(doc, p); }), LM_ERR_BAD_FILE);
  }
  // An object's saved number waits there for key 20 to re-link it.
  ASSERT_EQ(Unpack(record(0, {}, 12), [&](packer_rec* p) { back = lmUnpackFrame(doc, p); }), 0);
  GetMemoryRecord(back, 0, &frame);
  // The embed number survives and 0x4000 is clear.
  EXPECT_EQ(frame.embed, 12u);
  EXPECT_EQ(frame.flags & 0x4000u, 0u);
  DisposeMemory(back);
}

TEST_F(PackedObjectsTest, KeySeventeenHoldsTheFramesOfADocument) {
  SetText(u"Some text around a frame");
  // The frames attribute goes with the document, and the target must come back with it set.
  doc->attributes2 |= LM_ATTR2_FRAMES;
  frame_rec frame = SampleFrame(u"Figure 1");
  lmInsertFrame(ref, &frame, nullptr, 0);
  ASSERT_EQ(GetMemorySize(doc->long_list), 1);
  int32_t element = 0;
  Bytes data = WriteKeyData(doc, LM_EXCLUSION_REFCONS_KEY, &element);
  // One element, matching the single entry in long_list.
  EXPECT_EQ(element, 1);

  lm_ref target = NewDoc();
  // Saved with keys 0, 1, 2, 11 and 17 and read into a fresh document; frame 1 is compared with
  // the source's.
  ASSERT_EQ(ReadFromMemory(target, SaveDocument(ref, {0, 1, 2, 11, 17}).bytes), 0);
  Locked read(target);
  EXPECT_NE(read->attributes2 & LM_ATTR2_FRAMES, 0u);
  frame_rec got;
  frame_rec written;
  lmGetFrame(target, 1, &got);
  lmGetFrame(ref, 1, &written);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got.name)), u"Figure 1");
  EXPECT_EQ(got.bounds.right, written.bounds.right);
  EXPECT_EQ(got.content.bottom, written.content.bottom);
  EXPECT_EQ(got.flags & (LM_FRAME_SELECTED | LM_FRAME_REDRAW | 0x4000), 0u);
}

TEST_F(PackedObjectsTest, PolygonsAndBitmapsRoundTrip) {
  auto canvas = std::make_unique<win32::testing::MemoryCanvas>(64, 32);
  graf_device device{};
  lmInitDevice(globals.get(), nullptr, canvas->dc, &device);

  rectangle bounds{0, 0, 20, 30};
  lmOpenPoly(&memory, &bounds, &device);
  co_ordinate from{3, -4};
  co_ordinate to{3, 70000};
  // The end points lie well outside the 20 by 30 bounds, yet the unpacked polygon must match byte
  // for byte.
  lmLineDraw(&device, &from, &to, 0, 1);
  memory_ref polygon = lmClosePoly(&device);
  Bytes packedPolygon = Pack([&](packer_rec* p) { lmPackPoly(p, polygon); });
  EXPECT_FALSE(packedPolygon.empty());
  memory_ref polygonBack = 0;
  ASSERT_EQ(Unpack(packedPolygon, [&](packer_rec* p) { polygonBack = lmUnpackPoly(p); }), 0);
  ASSERT_NE(polygonBack, 0u);
  EXPECT_EQ(BytesOf(polygonBack), BytesOf(polygon));

  rectangle area{0, 0, 5, 13};
  memory_ref bitmap = MemoryAllocID(&memory, 1, 0, 0, 0);
  lmInitBitMap(&device, &area, 1, 0, 77, 0x5A, bitmap);
  // Released before packing.
  UnuseMemory(bitmap);
  Bytes packedBitmap = Pack([&](packer_rec* p) { lmPackBitMap(p, bitmap); });
  memory_ref bitmapBack = 0;
  ASSERT_EQ(Unpack(packedBitmap, [&](packer_rec* p) { bitmapBack = lmUnpackBitMap(p); }), 0);
  ASSERT_NE(bitmapBack, 0u);
  EXPECT_EQ(BytesOf(bitmapBack), BytesOf(bitmap));

  // All four blocks are freed before the device closes.
  for (memory_ref ref : {polygon, polygonBack, bitmap, bitmapBack}) {
    DisposeMemory(ref);
  }
  lmCloseDevice(globals.get(), &device);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
