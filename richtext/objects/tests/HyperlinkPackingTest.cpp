// The hyperlink lists in the keyed format: URLs in the record or in their
// own block, version gates, empty links and the sentinel, and refusal of
// URL lengths that do not match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FormatFixture.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds link lists by hand, packs them, and reads them back into fresh lists.
class HyperlinkPackingTest : public FormatFixture {
 protected:
  lm_hyperlink Link(int32_t start, int32_t end, const std::u16string& url, int32_t id = 0) {
    lm_hyperlink link{};
    link.start = start;
    link.end = end;
    link.id = id;
    link.type = 3;
    link.styles[1] = 9;
    if (url.size() < LM_SHORT_URL_UNITS) {
      std::copy(url.begin(), url.end(), link.short_url);
    } else {
      link.long_url = UnitsBlock(&memory, url + u'\0');
    }
    return link;
  }
  memory_ref List(const std::vector<lm_hyperlink>& links) {
    memory_ref list = lmAllocateNewRef(&memory, sizeof(lm_hyperlink), 0, 2, 1);
    for (const lm_hyperlink& link : links) {
      *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = link;
      UnuseMemory(list);
    }
    lm_hyperlink sentinel{};
    sentinel.start = sentinel.end = doc->text_size + 2;
    *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = sentinel;
    UnuseMemory(list);
    return list;
  }
  /// Packs the list; the data and the number of links written.
  Bytes Pack(memory_ref list, int32_t* written) {
    memory_ref data = lmAllocateNewRef(&memory, 1, 0, 0, 0);
    packer_rec packer;
    lmSetupPacker(&packer, data, 0);
    int32_t size = 0;
    *written = lmPackHyperlinks(&packer, list, &size);
    EXPECT_EQ(size, GetMemorySize(list) * static_cast<int32_t>(sizeof(lm_hyperlink)));
    lmFinishPack(&packer);
    Bytes bytes = BytesOf(data);
    DisposeMemory(data);
    return bytes;
  }
  /// Reads count links in a document of the version; the failure code.
  int16_t Unpack(const Bytes& bytes, int32_t count, int32_t version, memory_ref list) {
    memory_ref data = BlockOf(&memory, bytes);
    packer_rec packer;
    lmSetupPacker(&packer, data, 0);
    int32_t saved = doc->version;
    doc->version = version;
    int16_t code = 0;
    Protected(
        &memory, [&] { lmUnpackHyperlinks(doc, &packer, lmStandardTargetCallback, count, list); },
        [&](const EngineFailure& failure) { code = failure.code; });
    doc->version = saved;
    UnuseMemory(data);
    DisposeMemory(data);
    return code;
  }
};

TEST_F(HyperlinkPackingTest, UrlsInTheRecordOrInTheirOwnBlock) {
  SetText(u"0123456789");
  std::u16string short63(63, u'a');
  std::u16string long64(64, u'b');
  // The middle link starts where it ends, so it is empty.
  memory_ref list = List({Link(0, 2, short63, 4), Link(3, 3, u"empty"), Link(5, 8, long64, 5)});
  int32_t written = 0;
  Bytes bytes = Pack(list, &written);
  // Neither the empty link nor the end marker is counted.
  EXPECT_EQ(written, 2) << "a link whose start is its end is not one";
  std::string text(bytes.begin(), bytes.end());
  // The length argument 7 keeps the embedded zero byte in the pattern.
  EXPECT_NE(text.find("\x02"
                      "7E\x00"
                      "7E,",
                      0, 7),
            std::string::npos)
      << "63 characters: 126 bytes";
  EXPECT_NE(text.find("\x02"
                      "80\x00"
                      "80,",
                      0, 7),
            std::string::npos)
      << "64 characters: 128 bytes";

  memory_ref back = lmAllocateNewRef(&memory, sizeof(lm_hyperlink), 0, 2, 1);
  ASSERT_EQ(Unpack(bytes, written, LM_FILE_VERSION, back), 0);
  std::vector<lm_hyperlink> links = Records<lm_hyperlink>(back);
  // Two links are read back, plus a rebuilt end marker.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].long_url, 0u);
  // Because the empty link was dropped, links[1] is the 64-unit one.
  EXPECT_NE(links[1].long_url, 0u);
  EXPECT_EQ(GetMemorySize(links[1].long_url), 65);
  // The callback given to lmUnpackHyperlinks is stored in every read link.
  EXPECT_EQ(links[0].callback, lmStandardTargetCallback);
  EXPECT_EQ(links[2].start, 12);
  EXPECT_EQ(links[2].end, 12);
  std::vector<LinkView> expected = Links(list);
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Links(back), expected);
  // Saved and read again, nothing changes.
  int32_t again = 0;
  // Packing the read list again must give the same bytes.
  EXPECT_EQ(Pack(back, &again), bytes);
  DisposeMemory(list);
  DisposeMemory(back);
}

TEST_F(HyperlinkPackingTest, OlderFilesHoldFewerItems) {
  struct Case {
    int32_t version;
    int32_t id;
    int32_t spare1;
    int32_t spare2;
  };
  const Case cases[] = {{0x2000E, 0, 0, 0}, {0x2000F, 7, 0, 0}, {0x30001, 7, 8, 0}, {0x30002, 7, 8, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Items items;
    items.N32s({1, 4}).N16s({1, 2, 3, 4});
    if (c.version > 0x2000E) {
      // The ID and the type, 7 and 6, are present only after the first version gate.
      items.N32s({7, 6});
    }
    if (c.version > 0x2000F) {
      items.N32(8);
    }
    if (c.version > 0x30001) {
      items.N32(9);
    }
    // The 4 is the URL's length in bytes: two units, "h" and "i".
    items.N32(4).Bytes(Bytes{'h', 0, 'i', 0}).End();
    memory_ref list = lmAllocateNewRef(&memory, sizeof(lm_hyperlink), 0, 2, 1);
    ASSERT_EQ(Unpack(items.bytes, 1, c.version, list), 0);
    std::vector<LinkView> links = Links(list);
    // One link, plus the end marker.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].id, c.id);
    EXPECT_EQ(links[0].type, c.id ? 6 : 0);
    EXPECT_EQ(links[0].spare1, c.spare1);
    EXPECT_EQ(links[0].spare2, c.spare2);
    EXPECT_EQ(links[0].url, u"hi");
    EXPECT_EQ(links[0].end, 4);
    DisposeMemory(list);
  }
}

TEST_F(HyperlinkPackingTest, LengthsThatDoNotMatchTheirUrlAreRefused) {
  SetText(u"0123456789");
  struct Case {
    const char* name;
    Items items;
    int32_t count;
  };
  // Start and end, four 16-bit items and four 32-bit items: a link of the current version, before
  // its URL.
  auto head = [](int32_t start, int32_t end) {
    return Items().N32s({start, end}).N16s({0, 0, 0, 0}).N32s({0, 0, 0, 0});
  };
  const Case cases[] = {
      {"odd length", head(1, 2).N32(3).Bytes(Bytes{'a', 0, 'b'}).End(), 1},
      {"longer than its string", head(1, 2).N32(6).Bytes(Bytes{'a', 0, 'b', 0}).End(), 1},
      {"shorter than its string", head(1, 2).N32(2).Bytes(Bytes{'a', 0, 'b', 0}).End(), 1},
      {"no string", head(1, 2).N32(2).End(), 1},
      {"ends before it starts", head(5, 2).N32(0).End(), 1},
      {"more links than data", head(1, 2).N32(0).End(), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref list = lmAllocateNewRef(&memory, sizeof(lm_hyperlink), 0, 2, 1);
    // Every case must be refused with LM_ERR_BAD_FILE.
    EXPECT_EQ(Unpack(c.items.bytes, c.count, LM_FILE_VERSION, list), LM_ERR_BAD_FILE);
    DisposeMemory(list);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
