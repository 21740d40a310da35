// The hyperlink lists as the core keeps them: finding the link at an
// offset, moving the links with every raw change of the text, taking
// links out and telling their callbacks, and the offer of a click.
//
// Design notes:
//  1. A list is sorted by start, its links do not overlap, and its last
//     record is a sentinel beyond the text that is never a link; every
//     walk over the links stops before it, and no search steps past it.
//  2. Callbacks may change the lists. They are therefore called only when
//     the list they came from is whole again and unlocked, with a copy of
//     the record (and of a long URL), never with a pointer into a list.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <tuple>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"

namespace npoveq::richtext {

namespace {

constexpr int16_t kNoCallbacks = static_cast<int16_t>(0x8000);

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// Calls the callback with the record and the URL text it is given.
int32_t Invoke(lorim_rec* doc, lm_hyperlink* copy, const uint16_t* url, int16_t command, int16_t modifiers,
               int32_t position) {
  return copy->callback(doc, copy, command, modifiers, position, url);
}

/// Moves one record for an insertion of delta characters at the offset.
void ShiftForInsertion(lm_hyperlink& link, int32_t offset, int32_t delta) {
  if (link.start >= offset) {
    link.start = Clamp32(int64_t{link.start} + delta);
  }
  if (link.end > offset) {
    link.end = Clamp32(int64_t{link.end} + delta);
  }
}

/// Moves one record (not the sentinel) for a deletion of [offset,
/// offset - delta); false when the link is left empty.
bool ShiftForDeletion(lm_hyperlink& link, int32_t offset, int32_t delta) {
  const int64_t rangeEnd = int64_t{offset} - delta;
  int64_t start = link.start;
  int64_t end = link.end;
  if (start >= offset && start < rangeEnd) {
    start = rangeEnd;
  }
  if (start > offset) {
    start += delta;
  }
  if (end > offset && end <= rangeEnd) {
    end = offset;
  } else if (end > rangeEnd) {
    end += delta;
  }
  start = std::max<int64_t>(start, 0);
  link.start = Clamp32(start);
  link.end = Clamp32(end);
  return link.start < link.end;
}

}  // namespace

RemovedLinks::~RemovedLinks() {
  for (const lm_hyperlink& link : links_) {
    DisposeNonNilMemory(link.long_url);
  }
}

void RemovedLinks::Notify() {
  // A callback may add to or take from the lists, never from this object.
  while (told_ < links_.size()) {
    lm_hyperlink copy = links_[told_++];
    if (!copy.callback) {
      continue;
    }
    if (copy.long_url) {
      MemoryLock url(copy.long_url);
      Invoke(doc_, &copy, url.As<uint16_t>(), LM_LINK_DELETED, 0, copy.start);
      continue;
    }
    Invoke(doc_, &copy, copy.short_url, LM_LINK_DELETED, 0, copy.start);
  }
}

void TakeLinks(memory_ref list, const std::vector<int32_t>& indexes, RemovedLinks* removed) {
  std::vector<lm_hyperlink> taken;
  for (int32_t index : indexes) {
    lm_hyperlink link;
    GetMemoryRecord(list, index, &link);
    taken.push_back(link);
  }
  // From the back, so the indexes still to take stay valid.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    DeleteMemory(list, *it, 1);
  }
  for (const lm_hyperlink& link : taken) {
    removed->Add(link);
  }
}

void ShiftLinks(memory_ref list, int32_t offset, int32_t delta, RemovedLinks* removed) {
  const int32_t count = list ? GetMemorySize(list) : 0;
  if (count == 0 || delta == 0) {
    return;
  }
  int32_t first = 0;
  lmFindHypertextRun(list, offset, &first);
  UnuseMemory(list);
  std::vector<int32_t> emptied;
  {
    MemoryLock lock(list);
    lm_hyperlink* links = lock.As<lm_hyperlink>();
    const int32_t sentinel = count - 1;
    for (int32_t i = first; i < count; ++i) {
      lm_hyperlink& link = links[i];
      if (delta > 0) {
        ShiftForInsertion(link, offset, delta);
        continue;
      }
      if (i == sentinel) {
        // The sentinel only follows the text after the deletion.
        if (link.start > offset) {
          link.start = Clamp32(int64_t{link.start} + delta);
        }
        if (link.end > offset) {
          link.end = Clamp32(int64_t{link.end} + delta);
        }
        continue;
      }
      if (!ShiftForDeletion(link, offset, delta)) {
        emptied.push_back(i);
      }
    }
  }
  TakeLinks(list, emptied, removed);
}

memory_ref DuplicateLinkList(memory_ref list, int32_t id) {
  const memory_ref copy = MemoryDuplicateID(list, id);
  const int32_t count = GetMemorySize(copy);
  std::vector<memory_ref> urls(static_cast<size_t>(count));
  {
    // Cleared first: a failure below leaves no block of the original in
    // the copy.
    MemoryLock lock(copy);
    lm_hyperlink* links = lock.As<lm_hyperlink>();
    for (int32_t i = 0; i < count; ++i) {
      urls[static_cast<size_t>(i)] = links[i].long_url;
      links[i].long_url = 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (const memory_ref url = urls[static_cast<size_t>(i)]) {
      const memory_ref own = MemoryDuplicateID(url, id);
      MemoryLock lock(copy);
      lock.As<lm_hyperlink>()[i].long_url = own;
    }
  }
  return copy;
}

int32_t LinkIndexAt(memory_ref list, int32_t offset) {
  const int32_t count = list ? GetMemorySize(list) : 0;
  if (count < 2) {
    return -1;
  }
  int32_t index = 0;
  const lm_hyperlink* link = lmFindHypertextRun(list, offset, &index);
  const bool holds = index + 1 < count && link->start <= offset && offset < link->end;
  UnuseMemory(list);
  return holds ? index : -1;
}

int32_t CallLinkProc(lorim_rec* doc, const lm_hyperlink& link, int16_t command, int16_t modifiers,
                     int32_t position) {
  if (!link.callback) {
    return 0;
  }
  lm_hyperlink copy = link;
  if (!link.long_url) {
    return Invoke(doc, &copy, copy.short_url, command, modifiers, position);
  }
  // The callback gets a URL block of its own, freed after the call.
  copy.long_url = MemoryDuplicate(link.long_url);
  struct FreeCopy {
    memory_ref ref;
    ~FreeCopy() { DisposeNonNilMemory(ref); }
  } freeCopy{copy.long_url};
  MemoryLock url(copy.long_url);
  return Invoke(doc, &copy, url.As<uint16_t>(), command, modifiers, position);
}

int32_t OfferClickToLinks(lorim_rec* doc, memory_ref list, int32_t begin, int32_t end, int16_t command,
                          int16_t modifiers) {
  const int32_t count = list ? GetMemorySize(list) : 0;
  if ((modifiers & kNoCallbacks) || count < 2) {
    return 0;
  }
  int32_t index = 0;
  lm_hyperlink link = *lmFindHypertextRun(list, begin, &index);
  UnuseMemory(list);
  if (index + 1 >= count || link.start == link.end || link.end < begin || end < link.start) {
    return 0;
  }
  return CallLinkProc(doc, link, command, modifiers, link.start);
}

int32_t CharsToLinkBoundary(const style_walk* walk) {
  const lorim_rec* doc = walk->hilite_doc;
  if (!doc) {
    return INT32_MAX;
  }
  int64_t nearest = INT32_MAX;
  const std::tuple<memory_ref, const void*, const void*> lists[] = {
      {doc->source_links, walk->source_links, walk->cur_source_link},
      {doc->target_links, walk->target_links, walk->cur_target_link}};
  for (auto [list, first, current] : lists) {
    if (!current || !first) {
      continue;
    }
    const auto* link = static_cast<const lm_hyperlink*>(current);
    // The sentinel and empty records are no links (design note 1).
    const auto index = link - static_cast<const lm_hyperlink*>(first);
    if (index + 1 >= GetMemorySize(list) || link->start >= link->end) {
      continue;
    }
    const int64_t boundary = walk->offset < link->start ? link->start : link->end;
    if (boundary > walk->offset) {
      nearest = std::min(nearest, boundary - walk->offset);
    }
  }
  return static_cast<int32_t>(nearest);
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

lm_hyperlink* lmFindHypertextRun(memory_ref list, int32_t offset, int32_t* index) {
  if (index) {
    *index = 0;
  }
  if (!list) {
    return nullptr;
  }
  int32_t count = 0;
  auto* links = static_cast<lm_hyperlink*>(UseMemoryCounted(list, &count));
  if (count == 0) {
    return nullptr;
  }
  // Sorted and apart, so the ends rise too.
  const auto i = static_cast<int32_t>(
      std::partition_point(links, links + count - 1,
                           [offset](const lm_hyperlink& link) { return link.end <= offset; }) -
      links);
  if (index) {
    *index = i;
  }
  return links + i;
}

void lmAdvanceHyperlinks(lorim_rec* doc, memory_ref list, int32_t offset, int32_t delta) {
  RemovedLinks removed(doc);
  ShiftLinks(list, offset, delta, &removed);
  removed.Notify();
}

}  // extern "C"
