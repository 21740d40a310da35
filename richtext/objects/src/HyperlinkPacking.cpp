// The hyperlink lists in the keyed format (keys 296 for sources, 297 for
// targets), and the standard link callbacks the reader gives every link.
//
// Per link whose start differs from its end, in list order:
//
//   ITEM  WIDTH  CONTENT                     IN FILES OF VERSION
//   1-2   32     start, end                  all
//   3-6   16     current style, styles 0-2   all
//   7-8   32     ID, type                    above 0x2000E (older links read 0)
//   9     32     spare 1                     above 0x2000F
//   10    32     spare 2                     above 0x30001
//   11    32     URL length in bytes         all; even, equal to item 12's length
//   12    str    the URL, UTF-16LE, no terminator, only when item 11 is not 0
//
// A length that is odd or disagrees with the string, and a link that ends
// before it starts, are refused (776). A URL under 64 characters goes into
// the record, a longer one into its own block. The key's element value is
// the number of links. Example: a link [3, 7) to "ab" with styles 1, 1, 2,
// 3 and ID 5 is 02 "3" 02 "7" 01 "1" 81 01 "2" 01 "3" 02 "5" 02 "0" 82 82
// 02 "4" 00 "4" "," 61 00 62 00 before compaction.
// Written by lmPackHyperlinks, read by lmUnpackHyperlinks; tested in
// HyperlinkPackingTest.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HyperlinkInt.h"
#include "PackerInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kMinLinkBytes = 20;  // start, end, four styles, the length

void DisposeLongUrls(memory_ref list) {
  int32_t count = GetMemorySize(list);
  for (int32_t i = 0; i < count; ++i) {
    lm_hyperlink link;
    GetMemoryRecord(list, i, &link);
    DisposeNonNilMemory(link.long_url);
  }
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmPackHyperlinks(packer_rec* packer, memory_ref list, int32_t* size) {
  int32_t count = GetMemorySize(list);
  int32_t written = 0;
  // The last record is the sentinel beyond the text, never a link.
  for (int32_t i = 0; i + 1 < count; ++i) {
    lm_hyperlink link;
    GetMemoryRecord(list, i, &link);
    if (link.start == link.end) {
      continue;
    }
    PackLong(packer, link.start);
    PackLong(packer, link.end);
    PackShort(packer, link.current_style);
    for (int16_t style : link.styles) {
      PackShort(packer, style);
    }
    PackLong(packer, link.id);
    PackLong(packer, link.type);
    PackLong(packer, link.spare1);
    PackLong(packer, link.spare2);
    std::vector<uint16_t> url = UrlOf(link);
    auto bytes = static_cast<int32_t>(2 * url.size());
    PackLong(packer, bytes);
    if (bytes) {
      std::vector<uint8_t> raw;
      for (uint16_t unit : url) {
        raw.push_back(static_cast<uint8_t>(unit & 0xFF));
        raw.push_back(static_cast<uint8_t>(unit >> 8));
      }
      lmPackBytes(packer, raw.data(), bytes);
    }
    ++written;
  }
  if (size) {
    *size = count * static_cast<int32_t>(sizeof(lm_hyperlink));
  }
  return written;
}

void lmUnpackHyperlinks(lorim_rec* doc, packer_rec* packer, lm_hyperlink_proc callback, int32_t count,
                        memory_ref list) {
  CheckCount(packer, count, kMinLinkBytes, "hyperlinks");
  int32_t version = doc->version;
  DisposeLongUrls(list);
  SetMemorySize(list, count + 1);
  {
    MemoryLock lock(list);
    std::memset(static_cast<void*>(lock.As<lm_hyperlink>()), 0, sizeof(lm_hyperlink) * (count + 1));
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    lm_hyperlink link{};
    link.start = lmUnpackNum(packer);
    link.end = lmUnpackNum(packer);
    link.current_style = UnpackShort(packer);
    for (int16_t& style : link.styles) {
      style = UnpackShort(packer);
    }
    if (version > 0x2000E) {
      link.id = lmUnpackNum(packer);
      link.type = lmUnpackNum(packer);
    }
    if (version > 0x2000F) {
      link.spare1 = lmUnpackNum(packer);
    }
    if (version > 0x30001) {
      link.spare2 = lmUnpackNum(packer);
    }
    int32_t length = lmUnpackNum(packer);
    int32_t stringLength = 0;
    const uint8_t* bytes = lmGetUnpackedPtr(packer, &stringLength);
    if (length < 0 || length % 2 != 0 || (length != 0 && stringLength != length)) {
      RefuseData(packer, "hyperlink " + std::to_string(i) + ": URL length " + std::to_string(length) +
                             " does not match its " + std::to_string(stringLength) + "-byte string");
    }
    if (link.end < link.start) {
      RefuseData(packer, "hyperlink " + std::to_string(i) + " ends at " + std::to_string(link.end) +
                             " before it starts at " + std::to_string(link.start));
    }
    int32_t units = length / 2;
    if (units < LM_SHORT_URL_UNITS) {
      for (int32_t u = 0; u < units; ++u) {
        link.short_url[u] = static_cast<uint16_t>(bytes[2 * u] | (bytes[2 * u + 1] << 8));
      }
    } else {
      link.long_url = lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, 2, units + 1, 0, 1);
      MemoryLock lock(link.long_url);
      for (int32_t u = 0; u < units; ++u) {
        lock.As<uint16_t>()[u] = static_cast<uint16_t>(bytes[2 * u] | (bytes[2 * u + 1] << 8));
      }
    }
    if (length) {
      lmUnpackBytes(packer, 0);
    }
    link.callback = callback;
    if (link.start == link.end) {
      DisposeNonNilMemory(link.long_url);
      continue;
    }
    MemoryLock lock(list);
    lock.As<lm_hyperlink>()[kept++] = link;
  }
  lm_hyperlink sentinel{};
  sentinel.start = sentinel.end = doc->text_size + 2;
  {
    MemoryLock lock(list);
    lock.As<lm_hyperlink>()[kept] = sentinel;
  }
  SetMemorySize(list, kept + 1);
}

int32_t lmStandardSourceCallback(lorim_rec* doc, lm_hyperlink* link, int16_t command, int16_t, int32_t,
                                 const uint16_t*) {
  if (command != LM_LINK_CLICK || !doc || !link) {
    return 0;
  }
  // A click shows every source link as not followed, then the clicked one
  // as followed.
  constexpr int16_t kRedraw = 1;
  lmSetHyperlinkSourceState(doc->self, -1, 0, kRedraw);
  lmSetHyperlinkSourceState(doc->self, link->start, 1, kRedraw);
  return 0;
}

int32_t lmStandardTargetCallback(lorim_rec*, lm_hyperlink*, int16_t, int16_t, int32_t, const uint16_t*) {
  return 0;
}

}  // extern "C"
