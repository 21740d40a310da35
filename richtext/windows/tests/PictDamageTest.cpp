// Damaged and hostile pictures: every truncation, lying lengths and counts,
// negative rectangles, random damage and failing memory all end in "no
// metafile" with nothing left behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PictTestSupport.h"
#include "faultsim/FaultSim.h"
#include "support/PictSamples.h"

namespace npoveq::richtext::windows::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class PictDamageTest : public PictTest {
 protected:
  // Failure injection is cleared before the base teardown, so a test that stops early cannot leave
  // allocations failing for the cleanup or for the next test.
  void TearDown() override {
    faultsim::ClearFailures();
    PictTest::TearDown();
  }
};

TEST_F(PictDamageTest, SamplesTranslate) {
  // The undamaged samples must translate first, so a null result in the later tests comes from the
  // damage and not from a broken sample.
  for (const Bytes& sample : {SampleVersion1(), SampleVersion2(), SampleDirectPixels()}) {
    HMETAFILE metafile = Translate(sample);
    ASSERT_NE(metafile, nullptr);
    DeleteMetaFile(metafile);
  }
}

TEST_F(PictDamageTest, EveryTruncationFails) {
  for (const Bytes& sample : {SampleVersion1(), SampleVersion2(), SampleDirectPixels()}) {
    // Every strict prefix is tried, from the empty input up to one byte short of the full sample.
    for (size_t length = 0; length < sample.size(); ++length) {
      SCOPED_TRACE(length);
      EXPECT_EQ(Translate(Bytes(sample.begin(), sample.begin() + static_cast<long>(length))), nullptr);
    }
  }
}

TEST_F(PictDamageTest, LyingLengthsAndCountsFail) {
  auto v2 = [] { return PictWriter::Version2({0, 0, 50, 50}); };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, PictWriter w, bool finish = true) {
    cases.push_back({name, finish ? w.Finish() : Bytes()});
  };
  add("long comment of 0xFFFF bytes", v2().Op(0xA1).Word(1).Word(0xFFFF).Raw({1, 2, 3}));
  add("32-bit length 0xFFFFFFFF", v2().Op(0x8100).Long(0xFFFFFFFFu).Raw({1, 2}));
  add("16-bit length past the end", v2().Op(0x24).Word(0x7000).Raw({1, 2}));
  add("region of 0xFFFF bytes", v2().Op(0x81).Word(0xFFFF).Box({0, 0, 5, 5}));
  // A region's size counts its own size word and its 8-byte box, so any size below 10 (9 here, 2
  // for the clip region, 0 for the skipped one) cannot hold them.
  add("region size 9", v2().Op(0x81).Word(9).Box({0, 0, 5, 5}));
  add("clip region size 2", v2().Op(0x01).Word(2));
  add("skipped region size 0", v2().Op(0x83).Word(0).Box({0, 0, 5, 5}));
  // Polygons also start with a size word and a bounding box, so sizes 9 and 4 are too small for
  // their own header.
  add("polygon size 9", v2().Op(0x70).Word(9).Box({0, 0, 5, 5}));
  add("skipped polygon size 4", v2().Op(0x72).Word(4).Box({0, 0, 5, 5}));
  add("polygon of 0x7FFF bytes", v2().Op(0x71).Word(0x7FFF).Box({0, 0, 5, 5}).Point(1, 1));
  add("text count past the end", v2().Op(0x28).Point(5, 5).Byte(200).Raw({'a', 'b', 'c'}));
  add("font name past its data", v2().Op(0x2C).Word(5).Word(1).Byte(10).Raw({'a', 'b'}));
  add("font data past the end", v2().Op(0x2C).Word(0x4000).Word(1).Byte(1).Raw({'a'}));
  add("unknown opcode 0x0011", v2().Op(0x0011).Word(0x02FF));
  add("DirectBits base address cut", v2().Op(0x9A).Word(0));
  add("pixel pattern cut", v2().Op(0x12).Word(1).Raw(Bytes(8, 0)).Word(0x8008));
  // One 8-pixel row of an 8-bit map, packed as the given bytes.
  auto packedRow = [&](const Bytes& row) {
    PictPixMap map;
    map.rowBytes = 8;
    map.bounds = {0, 0, 1, 8};
    map.source = map.destination = map.bounds;
    map.colors = {{0, 0, 0}};
    PictWriter w = v2();
    w.Op(0x98).PixMapHead(map).Box(map.source).Box(map.destination).Word(0).Raw(row);
    return w;
  };
  // A count of 200 points far past the two bytes that follow. In the next case 0xF6 as a signed
  // byte is -10, a repeat of 11 bytes that overruns the 8-byte row.
  add("packed row count past the data", packedRow({200, 0xF9, 0}));
  add("run crossing the row's end", packedRow({2, 0xF6, 0}));
  // The box is top, left, bottom, right, so a bottom and right of -20 below -10 give a negative
  // size.
  add("negative frame", PictWriter::Version1({-10, -10, -20, -20}));
  add("negative pixel bounds",
      v2().Op(0x90).BitMap(1, {-1, -1, -5, -9}, {0, 0, 1, 8}, {0, 0, 1, 8}, 0, {{0xFF}}, false));
  add("bitmap rows past the end",
      v2().Op(0x90).Word(8).Box({0, 0, 1000, 64}).Box({0, 0, 1, 8}).Box({0, 0, 1, 8}).Word(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Translate(c.bytes), nullptr);
  }
}

// A short, fixed run of random damage to the samples (the fuzz target goes
// further): never a crash, a hang, a leak or a left engine block.
TEST_F(PictDamageTest, RandomDamageNeverHurts) {
  // A fixed seed makes every run apply the same damage, so a failing round can be replayed from
  // its number.
  std::mt19937 random(20261212);
  const std::vector<Bytes> samples = {SampleVersion1(), SampleVersion2(), SampleDirectPixels()};
  int translated = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes bytes = samples[static_cast<size_t>(round) % samples.size()];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      size_t at = random() % bytes.size();
      // Five kinds of edit: a random byte, 0xFF or 0x80, one flipped bit, a deleted byte, or an
      // inserted random byte. Deletions can empty the input, which the loop condition above guards
      // against.
      switch (random() % 5) {
        case 0:
          bytes[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          bytes[at] = (random() % 2) ? 0xFF : 0x80;
          break;
        case 2:
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 3:
          bytes.erase(bytes.begin() + static_cast<long>(at));
          break;
        default:
          bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
          break;
      }
    }
    HMETAFILE metafile = Translate(bytes);
    if (metafile) {
      ++translated;
      DeleteMetaFile(metafile);
    }
    // Checked after every round against the fixture's starting count, so a leak is pinned to the
    // round that caused it.
    ASSERT_EQ(gdt::LiveGdiObjects(), liveObjects) << "round " << round;
  }
  // Some damage misses everything that matters.
  EXPECT_GT(translated, 0);
}

TEST_F(PictDamageTest, FailingMemoryLeavesNothingBehind) {
  const Bytes sample = SampleVersion2();
  // Taken before any failure is injected, so both passes compare against the same count.
  size_t liveContexts = gdt::LiveDeviceContexts();
  for (bool failAll : {false, true}) {
    SCOPED_TRACE(failAll);
    bool done = false;
    // Allows 0, 1, 2 ... successful allocations before the failure. In one pass only the next
    // allocation fails, in the other every later one does. Each pass stops at the first count that
    // lets translation succeed, and it must succeed within 200.
    for (long allowed = 0; allowed < 200 && !done; ++allowed) {
      SCOPED_TRACE(allowed);
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      HMETAFILE metafile = Translate(sample);
      // Failures are cleared before the metafile is deleted and the counts are read, so the
      // cleanup itself cannot be made to fail.
      faultsim::ClearFailures();
      if (metafile) {
        DeleteMetaFile(metafile);
        done = true;
      }
      EXPECT_EQ(gdt::LiveGdiObjects(), liveObjects);
      EXPECT_EQ(gdt::LiveDeviceContexts(), liveContexts);
    }
    EXPECT_TRUE(done);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows::testing
