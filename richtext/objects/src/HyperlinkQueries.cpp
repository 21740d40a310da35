// Asking about hyperlinks: the records, URLs and IDs of the links at an
// offset or under a point, the finds by URL and by ID, URL comparison,
// trimming a range for a link, counting links and choosing unused IDs.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "HyperlinkInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

// Character-class bit passed to lmCharType; lmValidateLinkSelection treats a character whose
// result has this bit set as a blank and trims it from either end of the range.
constexpr uint32_t kBlankClass = 0x0001;

// Folds only ASCII a to z to upper case, so other letters compare exactly as they are; for example
// u'q' (0x71) becomes 0x51, u'Q'.
uint16_t FoldCase(uint16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<uint16_t>(c - (u'a' - u'A')) : c;
}

// Locks the document and asks InfoIndex for the record's index, chosen by offset or by id with the
// next flag. A negative index means no such link and gives false. out may be null, which turns the
// call into a test of whether the link exists.
bool GetInfo(lm_ref ref, int16_t kind, int32_t offset, int32_t id, bool next, lm_hyperlink* out) {
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  const int32_t index = InfoIndex(doc, kind, offset, id, next);
  if (index < 0) {
    return false;
  }
  if (out) {
    *out = LinkAt(ListOf(doc, kind), index);
  }
  return true;
}

// Gives 0 when no link of the kind covers the offset, so callers cannot tell that case from a link
// whose id is 0.
int32_t LinkId(lm_ref ref, int16_t kind, int32_t offset) {
  MemoryLock lock(ref);
  const memory_ref list = ListOf(lock.As<lorim_rec>(), kind);
  const int32_t index = LinkIndexAt(list, offset);
  return index < 0 ? 0 : LinkAt(list, index).id;
}

/// The start and end of the first link from the offset on that matches,
/// scrolled to when asked; -1 when none.
template <typename Match>
int32_t Find(lm_ref ref, int16_t kind, int32_t offset, int32_t* end, bool scroll, Match match) {
  // The lock is held through the scroll, so the record read from the list stays valid while
  // ScrollToOffset works on the same document.
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  // FindLinkFrom applies the match to the kind's links from the offset on; the result is an index
  // into ListOf(doc, kind).
  const int32_t index = FindLinkFrom(doc, kind, offset, match);
  if (index < 0) {
    return -1;
  }
  const lm_hyperlink link = LinkAt(ListOf(doc, kind), index);
  if (end) {
    *end = link.end;
  }
  // The scroll targets the link's start, the value the call returns.
  if (scroll) {
    ScrollToOffset(doc, link.start);
  }
  return link.start;
}

/// The IDs of the links of the kind in every group.
std::set<int32_t> IdsInUse(lorim_rec* doc, int16_t kind) {
  std::set<int32_t> ids;
  // The callback returns false for each group, so the walk covers every group and each group's IDs
  // land in one set.
  ForEachGroup(doc, kind, [&](memory_ref list, memory_ref) {
    for (const lm_hyperlink& link : LinksOf(list)) {
      ids.insert(link.id);
    }
    return false;
  });
  return ids;
}

/// The first value from the candidate upward that is not in use (a search
/// that would pass the largest ID stops there).
int32_t FirstUnused(const std::set<int32_t>& ids, int32_t candidate) {
  // Steps up from the candidate past each ID in the set. For example, with IDs {1, 2, 3} a
  // candidate of 2 gives 4 and a candidate of 5 gives 5. INT32_MAX is returned even when it is in
  // use.
  int64_t value = candidate;
  while (value < INT32_MAX && ids.count(static_cast<int32_t>(value))) {
    ++value;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// UrlOf gives the URL without a terminator, so a 0 is appended before lmCompareURL reads it as a
// zero-terminated string. A nonzero result means the URLs are equal.
bool UrlMatches(const lm_hyperlink& link, const uint16_t* url, int32_t limit, int16_t ignoreCase) {
  std::vector<uint16_t> text = UrlOf(link);
  text.push_back(0);
  return lmCompareURL(text.data(), url, limit, ignoreCase) != 0;
}

int32_t LinkUnderPoint(lorim_rec* doc, int16_t kind, const co_ordinate* point) {
  // The point is turned into a character offset, and the link covering that offset decides the
  // result: its start, or -1 when no link covers it.
  const int32_t offset = lmPtToChar(doc->self, point, nullptr);
  const memory_ref list = ListOf(doc, kind);
  const int32_t index = LinkIndexAt(list, offset);
  return index < 0 ? -1 : LinkAt(list, index).start;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmGetHyperlinkSourceInfo(lm_ref ref, int32_t offset, int32_t id, int16_t next, lm_hyperlink* out) {
  // The nonzero flag becomes a bool; 1 means a record was found and, when out is given, copied
  // there.
  return GetInfo(ref, LM_LINK_SOURCES, offset, id, next != 0, out) ? 1 : 0;
}

int16_t lmGetHyperlinkTargetInfo(lm_ref ref, int32_t offset, int32_t id, int16_t next, lm_hyperlink* out) {
  return GetInfo(ref, LM_LINK_TARGETS, offset, id, next != 0, out) ? 1 : 0;
}

// Returns the first target link with a nonempty range. A key of 0 matches any type; otherwise only
// the low 16 bits of key and type are compared, so a key of 0x10005 matches type 5.
int16_t lmAnyHyperlinkTarget(lm_ref ref, int32_t key, lm_hyperlink* out) {
  MemoryLock lock(ref);
  for (const lm_hyperlink& link : LinksOf(lock.As<lorim_rec>()->target_links)) {
    if (link.start < link.end && (key == 0 || (link.type & 0xFFFF) == (key & 0xFFFF))) {
      if (out) {
        *out = link;
      }
      return 1;
    }
  }
  return 0;
}

// Gives the start offset of the source link under the point, or -1.
int32_t lmPtInHyperlinkSource(lm_ref ref, const co_ordinate* point) {
  MemoryLock lock(ref);
  return LinkUnderPoint(lock.As<lorim_rec>(), LM_LINK_SOURCES, point);
}

int32_t lmPtInHyperlinkTarget(lm_ref ref, const co_ordinate* point) {
  MemoryLock lock(ref);
  return LinkUnderPoint(lock.As<lorim_rec>(), LM_LINK_TARGETS, point);
}

// 1 when some source link covers the offset, found the same way the ID and URL queries find
// theirs.
int16_t lmIsHyperlinkSource(lm_ref ref, int32_t offset) {
  MemoryLock lock(ref);
  return LinkIndexAt(lock.As<lorim_rec>()->source_links, offset) >= 0 ? 1 : 0;
}

int16_t lmIsHyperlinkTarget(lm_ref ref, int32_t offset) {
  MemoryLock lock(ref);
  return LinkIndexAt(lock.As<lorim_rec>()->target_links, offset) >= 0 ? 1 : 0;
}

// CopyLinkUrl writes the URL of the link of this kind at the offset into the caller's buffer of
// size units; 1 means it succeeded.
int16_t lmGetLinkURL(lm_ref ref, int16_t kind, int32_t offset, uint16_t* buffer, int32_t size) {
  MemoryLock lock(ref);
  return CopyLinkUrl(lock.As<lorim_rec>(), kind, offset, buffer, size) ? 1 : 0;
}

int16_t lmGetSourceURL(lm_ref ref, int32_t offset, uint16_t* buffer, int32_t size) {
  return lmGetLinkURL(ref, LM_LINK_SOURCES, offset, buffer, size);
}

int16_t lmGetTargetURL(lm_ref ref, int32_t offset, uint16_t* buffer, int32_t size) {
  return lmGetLinkURL(ref, LM_LINK_TARGETS, offset, buffer, size);
}

// 0 when no source link covers the offset.
int32_t lmGetSourceID(lm_ref ref, int32_t offset) { return LinkId(ref, LM_LINK_SOURCES, offset); }

int32_t lmGetTargetID(lm_ref ref, int32_t offset) { return LinkId(ref, LM_LINK_TARGETS, offset); }

// Looks from offset on for the first source link whose URL matches under limit and ignore_case. It
// returns the link's start or -1, writes its end when end is given, and scrolls to it when scroll
// is nonzero.
int32_t lmFindHyperlinkSource(lm_ref ref, int32_t offset, int32_t* end, const uint16_t* url, int32_t limit,
                              int16_t ignore_case, int16_t scroll) {
  return Find(ref, LM_LINK_SOURCES, offset, end, scroll != 0,
              [&](const lm_hyperlink& link) { return UrlMatches(link, url, limit, ignore_case); });
}

int32_t lmFindHyperlinkTarget(lm_ref ref, int32_t offset, int32_t* end, const uint16_t* url, int32_t limit,
                              int16_t ignore_case, int16_t scroll) {
  return Find(ref, LM_LINK_TARGETS, offset, end, scroll != 0,
              [&](const lm_hyperlink& link) { return UrlMatches(link, url, limit, ignore_case); });
}

// The ID must match exactly; the offset, end and scroll work as in lmFindHyperlinkSource.
int32_t lmFindHyperlinkSourceByID(lm_ref ref, int32_t offset, int32_t* end, int32_t id, int16_t scroll) {
  return Find(ref, LM_LINK_SOURCES, offset, end, scroll != 0,
              [&](const lm_hyperlink& link) { return link.id == id; });
}

int32_t lmFindHyperlinkTargetByID(lm_ref ref, int32_t offset, int32_t* end, int32_t id, int16_t scroll) {
  return Find(ref, LM_LINK_TARGETS, offset, end, scroll != 0,
              [&](const lm_hyperlink& link) { return link.id == id; });
}

int16_t lmCompareURL(const uint16_t* first, const uint16_t* second, int32_t limit, int16_t ignore_case) {
  static const uint16_t kEmpty[1] = {0};
  const uint16_t* a = first ? first : kEmpty;
  const uint16_t* b = second ? second : kEmpty;
  for (int64_t i = 0; limit <= 0 || i < limit; ++i) {
    uint16_t ca = a[i];
    uint16_t cb = b[i];
    if (ignore_case) {
      ca = FoldCase(ca);
      cb = FoldCase(cb);
    }
    if (ca != cb) {
      return 0;
    }
    // The units are equal here, so a zero means both strings ended at the same point.
    if (ca == 0) {
      return 1;
    }
  }
  return 1;
}

// Without a range the current selection is used. A reversed range is swapped, then blanks are
// trimmed from both ends. For example, [5, 2] with blanks at 2 and 4 becomes [3, 4]. 1 means
// something is left to link.
int16_t lmValidateLinkSelection(lm_ref ref, const select_pair* range, select_pair* out) {
  select_pair r{};
  if (range) {
    r = *range;
  } else {
    lmGetSelection(ref, &r.begin, &r.end);
  }
  if (r.begin > r.end) {
    std::swap(r.begin, r.end);
  }
  while (r.begin < r.end && (lmCharType(ref, r.begin, kBlankClass) & kBlankClass)) {
    ++r.begin;
  }
  while (r.end > r.begin && (lmCharType(ref, r.end - 1, kBlankClass) & kBlankClass)) {
    --r.end;
  }
  if (out) {
    *out = r;
  }
  return r.begin < r.end ? 1 : 0;
}

// Counts, across every group, only links whose start is before their end; empty links are skipped.
int32_t lmTotalLinkQty(lm_ref ref, int16_t kind) {
  MemoryLock lock(ref);
  int32_t total = 0;
  ForEachGroup(lock.As<lorim_rec>(), kind, [&](memory_ref list, memory_ref) {
    for (const lm_hyperlink& link : LinksOf(list)) {
      total += link.start < link.end ? 1 : 0;
    }
    return false;
  });
  return total;
}

// The candidate is the list's record count plus 1 (1 for a null list), then moved up past any ID
// already in that list.
int32_t lmAssignLinkID(memory_ref list) { return lmValidateID(list, (list ? GetMemorySize(list) : 0) + 1); }

int32_t lmValidateID(memory_ref list, int32_t candidate) {
  std::set<int32_t> ids;
  for (const lm_hyperlink& link : LinksOf(list)) {
    ids.insert(link.id);
  }
  return FirstUnused(ids, candidate);
}

// The candidate is the number of nonempty links of the kind plus 1; lmValidateIDEx then moves it
// past the IDs used in every group.
int32_t lmAssignLinkIDEx(lm_ref ref, int16_t kind) {
  return lmValidateIDEx(ref, kind, lmTotalLinkQty(ref, kind) + 1);
}

int32_t lmValidateIDEx(lm_ref ref, int16_t kind, int32_t candidate) {
  MemoryLock lock(ref);
  return FirstUnused(IdsInUse(lock.As<lorim_rec>(), kind), candidate);
}

}  // extern "C"
