// Hyperlinks made by the operations saved in the keyed format and read
// back: every field and the URLs in the record or their own block come
// back, every link with the standard callback of its kind. With
// NPOVEQ_HYPERLINK_SEEDS set to a directory the saved documents are also
// written there as seeds of the hyperlink fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::U16;

class HyperlinkFileTest : public testing::LinkDocumentTest {
 protected:
  /// The document saved whole into a new memory block.
  std::vector<uint8_t> Save(lm_ref from) {
    // The block grows as lmScrapMemoryWrite appends the saved bytes to it.
    memory_ref file = lmAllocateNewRef(&memory, 1, 0, 64, 0);
    // The same position runs through both writes, so the terminator is placed right after the
    // document.
    int32_t position = 0;
    EXPECT_EQ(lmSaveDoc(from, &position, nullptr, 0, lmScrapMemoryWrite, file, 0), 0);
    EXPECT_EQ(lmTerminateFile(from, &position, lmScrapMemoryWrite, file), 0);
    // The size is read after both writes, so the copy includes the terminator.
    std::vector<uint8_t> bytes(static_cast<size_t>(GetByteSize(file)));
    // An empty block is never locked; the vector simply stays empty.
    if (!bytes.empty()) {
      MemoryLock lock(file);
      std::copy_n(lock.As<uint8_t>(), bytes.size(), bytes.begin());
    }
    // The block is disposed here, so the caller holds only the copied bytes.
    DisposeMemory(file);
    return bytes;
  }
  /// A new document read from the bytes (the caller disposes it).
  lm_ref Read(const std::vector<uint8_t>& bytes) {
    // The block is sized to the bytes before it is locked and filled, so the copy never runs past
    // its end.
    memory_ref file = lmAllocateNewRef(&memory, 1, static_cast<int32_t>(bytes.size()), 0, 0);
    {
      MemoryLock lock(file);
      std::copy(bytes.begin(), bytes.end(), lock.As<uint8_t>());
    }
    // The document is new and empty, and uses the fixture's globals, so everything it holds comes
    // from the file.
    lm_ref read = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    int32_t position = 0;
    EXPECT_EQ(lmReadDoc(read, &position, nullptr, 0, lmScrapMemoryRead, file), 0);
    DisposeMemory(file);
    return read;
  }
  // Reads the list of the given document rather than the fixture's own, so a read copy can be
  // compared with the original.
  static std::vector<lm_hyperlink> LinksOf(lm_ref of, int16_t kind) {
    std::vector<lm_hyperlink> links;
    auto* d = static_cast<lorim_rec*>(UseMemory(of));
    const memory_ref list = kind == LM_LINK_SOURCES ? d->source_links : d->target_links;
    // The last record is left out; it is the list's end marker, not a link.
    for (int32_t i = 0; i + 1 < GetMemorySize(list); ++i) {
      lm_hyperlink link;
      GetMemoryRecord(list, i, &link);
      links.push_back(link);
    }
    UnuseMemory(of);
    return links;
  }
  // The buffer is zero-filled so the string ends at the first zero unit lmGetLinkURL leaves.
  static std::u16string UrlOf(lm_ref of, int16_t kind, int32_t offset) {
    std::vector<uint16_t> buffer(200, 0);
    lmGetLinkURL(of, kind, offset, buffer.data(), 200);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
  }
};

TEST_F(HyperlinkFileTest, LinksMadeByTheOperationsSaveAndReadBackWhole) {
  LayOut(u"Sources and targets of a document that is saved and read again.");
  // One URL lies on each side of the length at which a URL moves out of the record into its own
  // block, so both ways of saving are exercised.
  const std::u16string url63(63, u's');
  const std::u16string url64(64, u'l');
  Source(0, 7, url63, 11);
  Source(12, 19, url64, 12);
  Target(25, 33, u"aim", 0, 0x00020005);
  // Offset 13 lies inside the second source [12, 19). State 2 makes its current style differ from
  // the first, so the save must carry current_style.
  lmSetHyperlinkSourceState(ref, 13, 2, 0);
  lm_hyperlink spares{};
  // A nonzero ID picks the link by ID whatever the offset, so this fetches the first source.
  ASSERT_TRUE(lmGetHyperlinkSourceInfo(ref, 0, 11, 0, &spares));
  // Nonzero spares, one of them negative, show that both fields survive the round trip.
  spares.spare1 = 0x11223344;
  spares.spare2 = -5;
  lmSetHyperlinkSourceInfo(ref, 0, 11, &spares);

  const std::vector<uint8_t> bytes = Save(ref);
  const lm_ref read = Read(bytes);
  // Every field of every link is checked in both lists.
  for (int16_t kind : {LM_LINK_SOURCES, LM_LINK_TARGETS}) {
    SCOPED_TRACE(kind);
    const std::vector<lm_hyperlink> before = Links(kind);
    const std::vector<lm_hyperlink> after = LinksOf(read, kind);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(after[i].start, before[i].start);
      EXPECT_EQ(after[i].end, before[i].end);
      EXPECT_EQ(after[i].id, before[i].id);
      EXPECT_EQ(after[i].type, before[i].type);
      EXPECT_EQ(after[i].spare1, before[i].spare1);
      EXPECT_EQ(after[i].spare2, before[i].spare2);
      EXPECT_EQ(after[i].current_style, before[i].current_style);
      for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(after[i].styles[s], before[i].styles[s]);
      }
      EXPECT_EQ(after[i].long_url != 0, before[i].long_url != 0);
      // Every read link must get the standard callback of its kind.
      EXPECT_EQ(after[i].callback,
                kind == LM_LINK_SOURCES ? lmStandardSourceCallback : lmStandardTargetCallback);
      EXPECT_EQ(UrlOf(read, kind, after[i].start), UrlOf(ref, kind, before[i].start));
    }
  }
  // The read URLs are also checked against the literal strings, so a URL lost in both documents
  // cannot pass.
  EXPECT_EQ(UrlOf(read, LM_LINK_SOURCES, 0), url63);
  EXPECT_EQ(UrlOf(read, LM_LINK_SOURCES, 12), url64);
  // Read hands ownership of the document to its caller.
  lmDispose(read);

  // Seeds are written only when the variable is set. If the directory cannot be opened, the stream
  // fails and nothing is written.
  if (const char* directory = std::getenv("NPOVEQ_HYPERLINK_SEEDS")) {
    std::ofstream out(std::string(directory) + "/links.lmf", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// This test asserts nothing itself; beyond the EXPECTs inside Save, it only produces a seed file.
TEST_F(HyperlinkFileTest, WritesEditedSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_HYPERLINK_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_HYPERLINK_SEEDS to a directory to write the fuzz seeds";
  }
  // Touching links, a long URL, targets over them, then edits.
  LayOut(u"one two three four five six seven eight nine ten");
  // The three sources touch end to end, [0, 3), [3, 8) and [8, 14), and the third has a 100-unit
  // URL.
  Source(0, 3, u"1", 1);
  Source(3, 8, u"2", 2);
  Source(8, 14, std::u16string(100, u'q'), 3);
  // This target overlaps the first three sources.
  Target(4, 20, u"t", 0);
  Target(30, 35, u"u", 0, 7);
  // Cutting [2, 5) crosses the boundary between the first two sources before the seed is saved.
  const select_pair cut{2, 5};
  lmDelete(ref, &cut, 0);
  lmInsert(ref, U16(u"ab"), 2, 9, 2, 0, 0);
  lmSetHyperlinkSourceState(ref, -1, 1, 0);
  const std::vector<uint8_t> bytes = Save(ref);
  std::ofstream out(std::string(directory) + "/edited-links.lmf", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace npoveq::richtext::objects
