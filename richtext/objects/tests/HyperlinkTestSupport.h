// The fixture of the hyperlink tests: the subref tests' document on the
// "Fixed Test" face (20 characters a line, the engine's layers installed)
// with a callback that records what links are told, and helpers that make
// links and read the lists back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects::testing {

struct LinkCall {
  int16_t command;
  int32_t id;
  int32_t start;
  int32_t position;
  std::u16string url;
  bool operator==(const LinkCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LinkCall& call) {
  return out << "{command " << call.command << ", id " << call.id << ", start " << call.start << ", at "
             << call.position << ", url of " << call.url.size() << "}";
}

struct LinkRange {
  int32_t start;
  int32_t end;
  bool operator==(const LinkRange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LinkRange& r) {
  return out << "[" << r.start << "," << r.end << ")";
}

inline const uint16_t* U16(const std::u16string& text) {
  return reinterpret_cast<const uint16_t*>(text.c_str());
}

/// Forty characters: two lines of the fixture's page.
inline const std::u16string kForty = u"0123456789012345678901234567890123456789";

class LinkDocumentTest : public SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    calls.clear();
  }

  /// Records every call and answers 0.
  static int32_t Recorder(lorim_rec*, lm_hyperlink* link, int16_t command, int16_t, int32_t position,
                          const uint16_t* url) {
    calls.push_back(LinkCall{command, link->id, link->start, position,
                             url ? reinterpret_cast<const char16_t*>(url) : u""});
    return 0;
  }

  /// A source over [start, end) of the current text with the URL and ID,
  /// told through the recorder.
  int32_t Source(int32_t start, int32_t end, const std::u16string& url, int32_t id) {
    const select_pair range{start, end};
    return lmSetHyperlinkSource(ref, &range, U16(url), 0, nullptr, Recorder, 0, id, 0, 0, 0, 0);
  }
  int32_t Target(int32_t start, int32_t end, const std::u16string& url, int32_t id, int32_t type = 0) {
    const select_pair range{start, end};
    return lmSetHyperlinkTarget(ref, &range, U16(url), 0, Recorder, type, id, 0, 0);
  }

  /// Sources [2, 5) ID 1 with styles 11, 12, 13 and [8, 12) ID 2 with
  /// styles 21, 22, 23 over kForty.
  void TwoStyledLinks() {
    LayOut(kForty);
    const select_pair first{2, 5};
    const select_pair second{8, 12};
    lmSetHyperlinkSource(ref, &first, nullptr, 0, nullptr, nullptr, 0, 1, 11, 12, 13, 0);
    lmSetHyperlinkSource(ref, &second, nullptr, 0, nullptr, nullptr, 0, 2, 21, 22, 23, 0);
  }

  /// The links (sentinel excluded) of the current text's list of the kind.
  std::vector<lm_hyperlink> Links(int16_t kind = LM_LINK_SOURCES) {
    memory_ref list = kind == LM_LINK_SOURCES ? doc->source_links : doc->target_links;
    std::vector<lm_hyperlink> links;
    for (int32_t i = 0; i + 1 < GetMemorySize(list); ++i) {
      lm_hyperlink link;
      GetMemoryRecord(list, i, &link);
      links.push_back(link);
    }
    return links;
  }
  std::vector<LinkRange> Ranges(int16_t kind = LM_LINK_SOURCES) {
    std::vector<LinkRange> out;
    for (const lm_hyperlink& link : Links(kind)) {
      out.push_back(LinkRange{link.start, link.end});
    }
    return out;
  }
  /// The last record: the sentinel.
  lm_hyperlink Sentinel(int16_t kind = LM_LINK_SOURCES) {
    memory_ref list = kind == LM_LINK_SOURCES ? doc->source_links : doc->target_links;
    lm_hyperlink link;
    GetMemoryRecord(list, GetMemorySize(list) - 1, &link);
    return link;
  }
  /// The URL of the link holding the offset through a buffer of size units.
  std::u16string UrlAt(int32_t offset, int16_t kind = LM_LINK_SOURCES, int32_t size = 300) {
    std::vector<uint16_t> buffer(static_cast<size_t>(size) + 1, 0xBEEF);
    if (!lmGetLinkURL(ref, kind, offset, buffer.data(), size)) {
      return u"(none)";
    }
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
  }
  /// A style sheet's text and background colours and its underline.
  style_info SheetOf(int16_t id) {
    style_info sheet{};
    EXPECT_EQ(lmGetStyle(ref, id, &sheet), 1) << "sheet " << id;
    return sheet;
  }

  static inline std::vector<LinkCall> calls;
};

}  // namespace npoveq::richtext::objects::testing
