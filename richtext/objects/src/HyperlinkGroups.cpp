// Hyperlinks in nested groups: the walker over the lists of the main text
// and every nested subref, and the extended operations that address a link
// by a (group, offset) position or find one by ID or URL in any group.
//
// Every extended operation saves the entered subrefs first and restores
// them on every way out (also when an engine failure leaves early); a
// group beyond the nesting-depth cap cannot be entered and finds nothing.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "HyperlinkInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefs.h"

namespace npoveq::richtext::objects {

namespace {

/// Runs the operation on the position's group entered; none when there is
/// no position or the group cannot be entered.
template <typename Result, typename Operation>
Result InGroup(lm_ref ref, const lm_link_position* position, Result none, Operation operation) {
  if (!position) {
    return none;
  }
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  EnteredGroup group(doc, position->group);
  if (!group.entered()) {
    return none;
  }
  return operation(doc, position->offset);
}

/// The first link of the kind in walker order that matches: found gets its
/// list index, group and record while its group is entered.
template <typename Match, typename Found>
bool FindInGroups(lorim_rec* doc, int16_t kind, Match match, Found found) {
  return ForEachGroup(doc, kind, [&](memory_ref list, memory_ref group) {
    const std::vector<lm_hyperlink> links = LinksOf(list);
    for (size_t i = 0; i < links.size(); ++i) {
      if (links[i].start < links[i].end && match(links[i])) {
        found(static_cast<int32_t>(i), group, links[i]);
        return true;
      }
    }
    return false;
  });
}

// Two modes: a nonzero ID is looked for in every group, in walker order, and the position is
// ignored on input; an ID of 0 looks up the link at the position's offset, with next passed on to
// InfoIndex.
int16_t GetInfoEx(lm_ref ref, int16_t kind, lm_link_position* position, int32_t id, bool next,
                  lm_hyperlink* out) {
  // The ID search writes the position as the found group and the link's start, so a later
  // positional call lands on the same link.
  if (id) {
    MemoryLock lock(ref);
    return FindInGroups(
               lock.As<lorim_rec>(), kind, [&](const lm_hyperlink& link) { return link.id == id; },
               [&](int32_t, memory_ref group, const lm_hyperlink& link) {
                 if (out) {
                   *out = link;
                 }
                 if (position) {
                   *position = lm_link_position{group, link.start};
                 }
               })
               ? 1
               : 0;
  }
  // InfoIndex gets ID 0 here, so only the offset and next decide the link, inside the entered
  // group's text.
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    const int32_t index = InfoIndex(doc, kind, offset, 0, next);
    // When nothing is found, 0 is returned and out is left untouched.
    if (index < 0) {
      return 0;
    }
    // With the group entered, ListOf returns that group's list, which is the list the index
    // belongs to.
    if (out) {
      *out = LinkAt(ListOf(doc, kind), index);
    }
    return 1;
  });
}

// Does nothing when record is null, so the position is not written either.
void SetInfoEx(lm_ref ref, int16_t kind, lm_link_position* position, int32_t id, const lm_hyperlink* record) {
  if (!record) {
    return;
  }
  // Only the first link with the ID in walker order is replaced; links in later groups that share
  // the ID keep their old fields.
  if (id) {
    MemoryLock lock(ref);
    lorim_rec* doc = lock.As<lorim_rec>();
    FindInGroups(
        doc, kind, [&](const lm_hyperlink& link) { return link.id == id; },
        [&](int32_t index, memory_ref group, const lm_hyperlink& link) {
          // ReplaceLink runs inside the found callback while the walker still has the group
          // entered, so ListOf(doc, kind) is that group's list and the index is valid in it.
          ReplaceLink(doc, kind, index, *record);
          // link refers to the vector copy read before ReplaceLink, so the position gets the start
          // the link had before the replacement.
          if (position) {
            *position = lm_link_position{group, link.start};
          }
        });
    return;
  }
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    // With next false and ID 0, InfoIndex applies its rules for the link at the offset.
    const int32_t index = InfoIndex(doc, kind, offset, 0, /*next=*/false);
    // No link there means no change and no report.
    if (index >= 0) {
      ReplaceLink(doc, kind, index, *record);
    }
    return 0;
  });
}

/// The first link from the position on, through the following groups,
/// that matches: its start (or -1), position and end set to it.
template <typename Match>
int32_t FindEx(lm_ref ref, int16_t kind, lm_link_position* position, int32_t* end, bool scroll, Match match) {
  // Without a position there is no place to start, so -1 is returned and end is not written.
  if (!position) {
    return -1;
  }
  // Groups before the position's group in walker order are skipped. The position's group is
  // searched from its offset, and each later group from 0.
  bool started = false;
  bool found = false;
  lm_link_position at{};
  int32_t atEnd = 0;
  {
    MemoryLock lock(ref);
    lorim_rec* doc = lock.As<lorim_rec>();
    ForEachGroup(doc, kind, [&](memory_ref list, memory_ref group) {
      int32_t from = 0;
      if (!started) {
        // If the walk never meets the position's group, for example a group beyond the depth cap,
        // nothing is found and -1 is returned.
        if (group != position->group) {
          return false;
        }
        started = true;
        // FindLinkFrom takes starts at or after from, so a link starting exactly at the offset is
        // found again. With offset 10 and a link [10, 15), 10 is returned, and the caller must
        // advance the offset to reach the next link.
        from = position->offset;
      }
      // FindLinkFrom reads ListOf(doc, kind), the list of the entered group, so the index fits the
      // list passed to this visit.
      const int32_t index = FindLinkFrom(doc, kind, from, match);
      if (index < 0) {
        return false;
      }
      const lm_hyperlink link = LinkAt(list, index);
      at = lm_link_position{group, link.start};
      atEnd = link.end;
      found = true;
      return true;
    });
  }
  // When nothing is found, the position and end keep the values the caller passed.
  if (!found) {
    return -1;
  }
  *position = at;
  if (end) {
    *end = atEnd;
  }
  if (scroll) {
    // Scrolls to the local copy, which equals the position written above.
    lmScrollToLinkEx(ref, &at);
  }
  // The returned offset is relative to the found group's text, not the main text.
  return at.offset;
}

// lmSetPtToSubref enters the subref under the point and returns the saved state, which Restore
// puts back.
int32_t PtInEx(lm_ref ref, int16_t kind, const co_ordinate* point, lm_link_position* hit) {
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  // Restore is declared after the lock, so its destructor restores the subrefs while the document
  // is still locked, after the hit has been read.
  struct Restore {
    lorim_rec* doc;
    memory_ref state;
    ~Restore() { lmRestoreSubRefs(doc, state); }
  } restore{doc, lmSetPtToSubref(ref, nullptr, point)};
  const int32_t start = LinkUnderPoint(doc, kind, point);
  if (start >= 0 && hit) {
    *hit = lm_link_position{doc->active_subref, start};
  }
  return start;
}

}  // namespace

// saved_ saves and leaves the entered subrefs before anything is entered, and restores them when
// this object is destroyed.
EnteredGroup::EnteredGroup(lorim_rec* doc, memory_ref group) : saved_(doc, /*leave=*/true) {
  // A null group is the main text, which is reached by leaving the subrefs, so it always counts as
  // entered.
  if (!group) {
    entered_ = true;
    return;
  }
  // Entered as a focus move enters it (ancestors first, within the depth
  // cap), without taking the focus.
  const memory_ref focus = doc->focus_subref;
  // Entering through lmSetNestedFocus enters the ancestors too; its returned memory is not needed
  // and is disposed. Putting focus_subref back on the next line leaves the focus where it was.
  DisposeNonNilMemory(lmSetNestedFocus(doc, group, nullptr, 0));
  doc->focus_subref = focus;
  // A group beyond the depth cap leaves a different active subref, so entered_ stays false and
  // callers return their none value.
  entered_ = doc->active_subref == group;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

// The walker starts on the current text's list with group 0, which is the state ForEachGroup
// visits before the first Next.
void lmNewLinkWalker(lorim_rec* doc, lm_link_walker* walker, int16_t kind) {
  *walker = lm_link_walker{};
  walker->kind = kind;
  lmNewSubrefWalker(doc, &walker->groups);
  walker->list = ListOf(doc, kind);
}

// Each successful call moves to the next subref group and takes its list. At the end, list and
// group are zeroed so a finished walker names no group.
int16_t lmNextNestedGroup(lorim_rec* doc, lm_link_walker* walker) {
  if (!lmNextSubrefGroup(doc, &walker->groups)) {
    walker->list = 0;
    walker->group = 0;
    return 0;
  }
  walker->list = ListOf(doc, walker->kind);
  // The group is whichever subref the subref walker has just entered.
  walker->group = doc->active_subref;
  return 1;
}

// Zeroing list and group keeps the walker from naming a group after the walk ends.
void lmDisposeLinkWalker(lorim_rec* doc, lm_link_walker* walker) {
  lmDisposeSubrefWalker(doc, &walker->groups);
  walker->list = 0;
  walker->group = 0;
}

void lmSetHyperlinkSourceStateEx(lm_ref ref, const lm_link_position* position, int16_t state,
                                 int16_t redraw) {
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    SetLinkState(doc, LM_LINK_SOURCES, offset, state, redraw);
    return 0;
  });
}

void lmSetHyperlinkTargetStateEx(lm_ref ref, const lm_link_position* position, int16_t state,
                                 int16_t redraw) {
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    SetLinkState(doc, LM_LINK_TARGETS, offset, state, redraw);
    return 0;
  });
}

void lmChangeHyperlinkSourceEx(lm_ref ref, const lm_link_position* position, const select_pair* range,
                               const uint16_t* url, int32_t url_length, const uint16_t* display,
                               lm_hyperlink_proc callback, int16_t style0, int16_t style1, int16_t style2,
                               int16_t redraw) {
  // A zero style or null callback in change keeps the old value, as LinkChange describes.
  const LinkChange change{range, url, url_length, display, callback, {style0, style1, style2}};
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    ChangeLink(doc, LM_LINK_SOURCES, offset, change, redraw);
    return 0;
  });
}

void lmChangeHyperlinkTargetEx(lm_ref ref, const lm_link_position* position, const select_pair* range,
                               const uint16_t* url, int32_t url_length, lm_hyperlink_proc callback,
                               int16_t style, int16_t redraw) {
  // A negative target style becomes style 0 and sets clearStyles. Style -1 gives styles {0, 0, 0}
  // with clearStyles true, while style 2 gives {2, 0, 0} with clearStyles false.
  const LinkChange change{range,    url, url_length, nullptr, callback, {std::max<int16_t>(style, 0), 0, 0},
                          style < 0};
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    ChangeLink(doc, LM_LINK_TARGETS, offset, change, redraw);
    return 0;
  });
}

void lmDeleteHyperlinkSourceEx(lm_ref ref, const lm_link_position* position, int16_t redraw) {
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    DeleteLink(doc, LM_LINK_SOURCES, offset, redraw);
    return 0;
  });
}

void lmDeleteHyperlinkTargetEx(lm_ref ref, const lm_link_position* position, int16_t redraw) {
  InGroup(ref, position, 0, [&](lorim_rec* doc, int32_t offset) {
    DeleteLink(doc, LM_LINK_TARGETS, offset, redraw);
    return 0;
  });
}

int16_t lmGetHyperlinkSourceInfoEx(lm_ref ref, lm_link_position* position, int32_t id, int16_t next,
                                   lm_hyperlink* out) {
  // next is reduced to a bool, so any nonzero value counts as true.
  return GetInfoEx(ref, LM_LINK_SOURCES, position, id, next != 0, out);
}

int16_t lmGetHyperlinkTargetInfoEx(lm_ref ref, lm_link_position* position, int32_t id, int16_t next,
                                   lm_hyperlink* out) {
  return GetInfoEx(ref, LM_LINK_TARGETS, position, id, next != 0, out);
}

void lmSetHyperlinkSourceInfoEx(lm_ref ref, lm_link_position* position, int32_t id,
                                const lm_hyperlink* record) {
  SetInfoEx(ref, LM_LINK_SOURCES, position, id, record);
}

void lmSetHyperlinkTargetInfoEx(lm_ref ref, lm_link_position* position, int32_t id,
                                const lm_hyperlink* record) {
  SetInfoEx(ref, LM_LINK_TARGETS, position, id, record);
}

int32_t lmPtInHyperlinkSourceEx(lm_ref ref, const co_ordinate* point, lm_link_position* hit) {
  return PtInEx(ref, LM_LINK_SOURCES, point, hit);
}

int32_t lmPtInHyperlinkTargetEx(lm_ref ref, const co_ordinate* point, lm_link_position* hit) {
  return PtInEx(ref, LM_LINK_TARGETS, point, hit);
}

int16_t lmIsHyperlinkSourceEx(lm_ref ref, const lm_link_position* position) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    // Inside the entered group, doc->source_links is that group's list.
    return LinkIndexAt(doc->source_links, offset) >= 0 ? 1 : 0;
  });
}

int16_t lmIsHyperlinkTargetEx(lm_ref ref, const lm_link_position* position) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    return LinkIndexAt(doc->target_links, offset) >= 0 ? 1 : 0;
  });
}

int16_t lmGetSourceURLEx(lm_ref ref, const lm_link_position* position, uint16_t* buffer, int32_t size) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    return CopyLinkUrl(doc, LM_LINK_SOURCES, offset, buffer, size) ? 1 : 0;
  });
}

int16_t lmGetTargetURLEx(lm_ref ref, const lm_link_position* position, uint16_t* buffer, int32_t size) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    return CopyLinkUrl(doc, LM_LINK_TARGETS, offset, buffer, size) ? 1 : 0;
  });
}

int16_t lmSetSourceURLEx(lm_ref ref, const lm_link_position* position, const uint16_t* url, int32_t length) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    return SetLinkUrl(doc, LM_LINK_SOURCES, offset, url, length) ? 1 : 0;
  });
}

int16_t lmSetTargetURLEx(lm_ref ref, const lm_link_position* position, const uint16_t* url, int32_t length) {
  return InGroup(ref, position, int16_t{0}, [&](lorim_rec* doc, int32_t offset) -> int16_t {
    return SetLinkUrl(doc, LM_LINK_TARGETS, offset, url, length) ? 1 : 0;
  });
}

int32_t lmGetSourceIDEx(lm_ref ref, const lm_link_position* position) {
  return InGroup(ref, position, int32_t{0}, [&](lorim_rec* doc, int32_t offset) -> int32_t {
    const int32_t index = LinkIndexAt(doc->source_links, offset);
    // 0 is returned both when no link holds the offset and when the link's ID is 0.
    return index < 0 ? 0 : LinkAt(doc->source_links, index).id;
  });
}

int32_t lmGetTargetIDEx(lm_ref ref, const lm_link_position* position) {
  return InGroup(ref, position, int32_t{0}, [&](lorim_rec* doc, int32_t offset) -> int32_t {
    const int32_t index = LinkIndexAt(doc->target_links, offset);
    return index < 0 ? 0 : LinkAt(doc->target_links, index).id;
  });
}

// A key of 0 matches any target. Otherwise only the low 16 bits of key and type are compared, so
// key 0x10003 matches type 0x3.
int16_t lmAnyHyperlinkTargetEx(lm_ref ref, int32_t key, lm_hyperlink* out, lm_link_position* found) {
  MemoryLock lock(ref);
  return FindInGroups(
             lock.As<lorim_rec>(), LM_LINK_TARGETS,
             [&](const lm_hyperlink& link) { return key == 0 || (link.type & 0xFFFF) == (key & 0xFFFF); },
             [&](int32_t, memory_ref group, const lm_hyperlink& link) {
               if (out) {
                 *out = link;
               }
               if (found) {
                 *found = lm_link_position{group, link.start};
               }
             })
             ? 1
             : 0;
}

int32_t lmFindHyperlinkSourceEx(lm_ref ref, lm_link_position* position, int32_t* end, const uint16_t* url,
                                int32_t limit, int16_t ignore_case, int16_t scroll) {
  // Searches from the position for a source whose URL matches, by UrlMatches with limit and
  // ignore_case.
  return FindEx(ref, LM_LINK_SOURCES, position, end, scroll != 0,
                [&](const lm_hyperlink& link) { return UrlMatches(link, url, limit, ignore_case); });
}

int32_t lmFindHyperlinkTargetEx(lm_ref ref, lm_link_position* position, int32_t* end, const uint16_t* url,
                                int32_t limit, int16_t ignore_case, int16_t scroll) {
  return FindEx(ref, LM_LINK_TARGETS, position, end, scroll != 0,
                [&](const lm_hyperlink& link) { return UrlMatches(link, url, limit, ignore_case); });
}

int32_t lmFindHyperlinkSourceByIDEx(lm_ref ref, lm_link_position* position, int32_t* end, int32_t id,
                                    int16_t scroll) {
  return FindEx(ref, LM_LINK_SOURCES, position, end, scroll != 0,
                [&](const lm_hyperlink& link) { return link.id == id; });
}

int32_t lmFindHyperlinkTargetByIDEx(lm_ref ref, lm_link_position* position, int32_t* end, int32_t id,
                                    int16_t scroll) {
  return FindEx(ref, LM_LINK_TARGETS, position, end, scroll != 0,
                [&](const lm_hyperlink& link) { return link.id == id; });
}

// Does nothing when position is null.
void lmScrollToLinkEx(lm_ref ref, const lm_link_position* position) {
  if (!position) {
    return;
  }
  {
    MemoryLock lock(ref);
    // Unlike EnteredGroup, this enters the group by taking the focus and does not put focus_subref
    // back, and the lock is released before lmScrollToLink runs.
    DisposeNonNilMemory(lmSetNestedFocus(lock.As<lorim_rec>(), position->group, nullptr, 0));
  }
  // The offset is relative to the group just entered.
  lmScrollToLink(ref, position->offset);
}

}  // extern "C"
