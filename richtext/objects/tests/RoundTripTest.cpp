// Every standard key written by the standard write handler and read back
// by the reader gives an equal document, part by part, from a memory block
// and from a real file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/FormatFixture.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

// Each test starts from the fixture's doc filled with three text blocks, the last of them empty;
// every case compares against that same source.
class RoundTripTest : public FormatFixture {
 protected:
  void SetUp() override {
    FormatFixture::SetUp();
    SetBlocks({u"Hello ", u"world", u""});
    FillDocument(doc, &memory);
  }
};

using Same = std::function<void(const lorim_rec&, const lorim_rec&)>;

// A named part of the document: the keys saved for it and the check that compares the source with
// what was read back.
struct KeyCase {
  const char* name;
  std::vector<int16_t> keys;
  Same same;
};

// Every key set here includes key 0; both tests below walk this list, one set per save or all of
// them against one whole save.
std::vector<KeyCase> KeyCases() {
  return {
      {"document scalars", {0}, ExpectSameScalars},
      {"blocks and their text", {0, 1, 2}, ExpectSameBlocks},
      {"character and paragraph runs",
       {0, 1, 2, 4, 5, 6, 7, 8},
       [](const lorim_rec& a, const lorim_rec& b) {
         ExpectSameRuns(a.style_runs, b.style_runs);
         ExpectSameRuns(a.par_runs, b.par_runs);
       }},
      {"character styles", {0, 6, 8}, ExpectSameStyles},
      {"paragraph formats", {0, 7}, ExpectSamePars},
      {"fonts", {0, 8}, ExpectSameFonts},
      {"named styles",
       {0, 23},
       [](const lorim_rec& a, const lorim_rec& b) {
         // Records copies a block's records into a vector; past the count only the first named
         // style is compared.
         std::vector<named_style> x = Records<named_style>(a.named_styles);
         std::vector<named_style> y = Records<named_style>(b.named_styles);
         ASSERT_EQ(x.size(), y.size());
         // Style names are compared as null-terminated 16-bit strings.
         EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(x[0].style_name)),
                   std::u16string(reinterpret_cast<const char16_t*>(y[0].style_name)));
         EXPECT_EQ(x[0].char_sheet, y[0].char_sheet);
         EXPECT_EQ(x[0].par_sheet, y[0].par_sheet);
       }},
      {"document information",
       {0, 15},
       [](const lorim_rec& a, const lorim_rec& b) {
         EXPECT_EQ(a.info.values_a[1], b.info.values_a[1]);
         EXPECT_EQ(a.info.shorts_a[3], b.info.shorts_a[3]);
         EXPECT_EQ(a.info.page_values[16], b.info.page_values[16]);
         EXPECT_EQ(a.info.rects_a[4].right, b.info.rects_a[4].right);
         EXPECT_EQ(a.info.refs_and_values[10], b.info.refs_and_values[10]);
         EXPECT_EQ(a.info.shorts_d[2], b.info.shorts_d[2]);
         // Entries 0 and 5 are compared through BytesOf, by the content of the blocks they name
         // rather than by the values themselves.
         EXPECT_EQ(BytesOf(static_cast<memory_ref>(a.info.refs_and_values[0])),
                   BytesOf(static_cast<memory_ref>(b.info.refs_and_values[0])));
         EXPECT_EQ(BytesOf(static_cast<memory_ref>(a.info.refs_and_values[5])),
                   BytesOf(static_cast<memory_ref>(b.info.refs_and_values[5])));
         // Entry 1 reads back as 0 whatever the source held.
         EXPECT_EQ(b.info.refs_and_values[1], 0);
       }},
      {"visible area",
       {0, 9},
       [](const lorim_rec& a, const lorim_rec& b) {
         std::vector<rectangle> x = Records<rectangle>(a.vis_area);
         std::vector<rectangle> y = Records<rectangle>(b.vis_area);
         ASSERT_EQ(x.size(), y.size());
         EXPECT_EQ(x[2].bottom, y[2].bottom);
       }},
      {"container values",
       {0, 16},
       [](const lorim_rec& a, const lorim_rec& b) {
         EXPECT_EQ(Records<int32_t>(a.container_refs), Records<int32_t>(b.container_refs));
       }},
      {"kept ranges",
       {0, 14},
       [](const lorim_rec& a, const lorim_rec& b) {
         std::vector<select_pair> x = Records<select_pair>(a.owned_block);
         std::vector<select_pair> y = Records<select_pair>(b.owned_block);
         ASSERT_EQ(x.size(), y.size());
         EXPECT_EQ(x[1].end, y[1].end);
       }},
      {"background pictures",
       {0, 299},
       [](const lorim_rec& a, const lorim_rec& b) {
         std::vector<lm_background_rec> x = Records<lm_background_rec>(a.background_list);
         std::vector<lm_background_rec> y = Records<lm_background_rec>(b.background_list);
         ASSERT_EQ(x.size(), y.size());
         EXPECT_EQ(x[0].template_code, y[0].template_code);
         EXPECT_EQ(x[0].bounds.right, y[0].bounds.right);
         EXPECT_EQ(BytesOf(x[0].picture), BytesOf(y[0].picture));
       }},
      {"hyperlinks",
       {0, 1, 2, 296, 297},
       [](const lorim_rec& a, const lorim_rec& b) {
         EXPECT_EQ(Links(a.source_links), Links(b.source_links));
         EXPECT_EQ(Links(a.target_links), Links(b.target_links));
       }},
  };
}

TEST_F(RoundTripTest, EachKeyReadsBackWhatItWrote) {
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    // Only the case's keys are saved, and they are read into a new document each time, so nothing
    // carries over from another case.
    std::vector<uint8_t> bytes = SaveDocument(ref, c.keys).bytes;
    lm_ref target = NewDoc();
    ASSERT_EQ(ReadFromMemory(target, bytes), 0);
    Locked read(target);
    c.same(*doc, *read.rec);
    // The read document carries the current file version, and while read holds it its access
    // counter is exactly 1, so the read left no lock of its own behind.
    EXPECT_EQ(read->version, LM_FILE_VERSION);
    EXPECT_EQ(GetAccessCtr(target), 1);
  }
}

TEST_F(RoundTripTest, WholeDocumentFromMemoryAndFromAFile) {
  // One save of every standard key, with the signature, is read once from memory and once from a
  // file; both reads must pass every part's check.
  std::vector<uint8_t> bytes = SaveDocument(ref, StandardKeys(), /*signature=*/true).bytes;
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    lm_ref target = NewDoc();
    ASSERT_EQ(fromFile ? ReadFromFile(target, bytes) : ReadFromMemory(target, bytes), 0);
    Locked read(target);
    for (const KeyCase& c : KeyCases()) {
      SCOPED_TRACE(c.name);
      c.same(*doc, *read.rec);
    }
    // A second save of what was read writes the same records, but for what
    // the fix-ups make anew (style metrics and fonts from the platform, the
    // read-document bit, selections marked for recalculation).
    for (int16_t key : StandardKeys()) {
      if (key == LM_DOC_KEY || key == LM_STYLES_KEY || key == LM_FONTS_KEY || key == LM_SELECTIONS_KEY) {
        continue;
      }
      SCOPED_TRACE(key);
      // Each remaining key, saved alone from the read document, must give the same bytes as the
      // same key saved alone from the source.
      EXPECT_EQ(SaveDocument(target, {key}, false, false).bytes,
                SaveDocument(ref, {key}, false, false).bytes);
    }
  }
}

TEST_F(RoundTripTest, WritesFuzzSeedsWhenAsked) {
  // The test runs only when the variable names a directory, so ordinary runs write no files.
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  }
  const struct {
    const char* name;
    std::vector<int16_t> keys;
    bool signature;
  } seeds[] = {{"whole.lmf", StandardKeys(), true},
               {"text-only.lmf", {0, 1, 2, 4, 5}, false},
               {"formats.lmf", {6, 7, 8, 23}, true},
               {"areas-and-links.lmf", {0, 1, 2, 9, 12, 14, 15, 16, 296, 297, 299}, false}};
  // Each seed is its own file in the directory, the key sets and the signature varying from seed
  // to seed.
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes = SaveDocument(ref, seed.keys, seed.signature).bytes;
    // Binary mode keeps the stream from changing line-end bytes in the saved data.
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
