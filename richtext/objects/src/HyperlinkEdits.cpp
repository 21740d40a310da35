// Creating, changing and deleting hyperlinks, their states, URLs and whole
// records: the steps on the current text of a locked document, and the
// plain exported calls over them.
//
// Design notes:
//  1. Creating merges: every record meeting [start, end] (overlapping or
//     touching) leaves the list, its callback is told (command 3) and the
//     range grows over it. The links met are those of the range as given;
//     growing does not reach further links.
//  2. Records are taken out before their callbacks run, so a callback that
//     changes the lists never meets a record half deleted, and nothing
//     here holds a pointer into a list across a callback.
//  3. A list owns its records' long URLs: records from outside (the info
//     calls) have their URL copied, never their block taken.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "HyperlinkInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

// Draw mode passed to lmUpdateText when the caller's redraw is 1.
constexpr int16_t kDisplayLines = 5;
// Data kind passed to lmInsert for a link's display text.
constexpr int16_t kPlainData = 2;

/// The range given (ordered, within the text) or the selection's.
select_pair RangeOrSelection(lorim_rec* doc, const select_pair* range) {
  // A null range uses the current selection. A reversed pair is swapped, then both ends are
  // clamped to [0, text_size]. For example, {50, 10} with 30 characters gives {10, 30}.
  select_pair r{};
  if (range) {
    r = *range;
  } else {
    lmGetSelection(doc->self, &r.begin, &r.end);
  }
  if (r.begin > r.end) {
    std::swap(r.begin, r.end);
  }
  r.begin = std::clamp(r.begin, 0, doc->text_size);
  r.end = std::clamp(r.end, 0, doc->text_size);
  return r;
}

/// Lays out and, with a draw mode, redraws the text of [begin, end) from
/// the start of the line holding begin.
void RedrawRange(lorim_rec* doc, int32_t begin, int32_t end, int16_t redraw) {
  // Clamps end to the text and keeps it at or above begin, so the calls below never get a reversed
  // range.
  end = std::max(begin, std::min(end, doc->text_size));
  // A link's style may change the font: its characters are measured again.
  lmInvalSelect(doc->self, begin, end);
  lmInvalTextMeasure(doc, begin, end);
  // With redraw 0, the range is only marked for new measuring and nothing is drawn.
  if (!redraw) {
    return;
  }
  int32_t lineBegin = begin;
  int32_t lineEnd = end;
  // Widens the update to the whole line holding begin. min and max keep the span over both the
  // line and the given range.
  lmFindLine(doc->self, begin, &lineBegin, &lineEnd);
  lmUpdateText(doc, nullptr, std::min(lineBegin, begin), std::max(end, lineEnd), 0, 0, nullptr,
               redraw == 1 ? kDisplayLines : redraw, 1);
}

/// Frees a long URL unless it was handed on.
struct UrlGuard {
  // Points at the long_url field of a record under construction; set to nullptr once the list owns
  // the block.
  memory_ref* url;
  ~UrlGuard() {
    if (url && *url) {
      DisposeMemory(*url);
      *url = 0;
    }
  }
};

}  // namespace

// The list holds one element more than its links, and that last element is left out: a list of
// size 3 gives 2 links. A null or empty list gives none.
std::vector<lm_hyperlink> LinksOf(memory_ref list) {
  const int32_t count = list ? GetMemorySize(list) : 0;
  std::vector<lm_hyperlink> links(static_cast<size_t>(std::max(count - 1, 0)));
  if (!links.empty()) {
    MemoryLock lock(list);
    // Copies the records, so later changes to the list do not touch the vector.
    std::copy_n(lock.As<lm_hyperlink>(), links.size(), links.begin());
  }
  return links;
}

// First match in list order; -1 when no record has the id.
int32_t IndexOfId(memory_ref list, int32_t id) {
  const std::vector<lm_hyperlink> links = LinksOf(list);
  for (size_t i = 0; i < links.size(); ++i) {
    if (links[i].id == id) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Uses the long block when present, reading half its byte size in units and stopping at the first
// zero. Otherwise it reads the inline short URL up to LM_SHORT_URL_UNITS or its first zero. The
// result is a copy independent of the record's block.
std::vector<uint16_t> UrlOf(const lm_hyperlink& link) {
  std::vector<uint16_t> units;
  if (link.long_url) {
    const int32_t count = GetByteSize(link.long_url) / 2;
    MemoryLock lock(link.long_url);
    const uint16_t* text = lock.As<uint16_t>();
    for (int32_t i = 0; i < count && text[i]; ++i) {
      units.push_back(text[i]);
    }
    return units;
  }
  for (int i = 0; i < LM_SHORT_URL_UNITS && link.short_url[i]; ++i) {
    units.push_back(link.short_url[i]);
  }
  return units;
}

// Returns the new record's id, or 0 when the final range is empty; in that case no record is
// added.
int32_t MakeLink(lorim_rec* doc, int16_t kind, const select_pair* range, NewLink link, int16_t redraw) {
  const memory_ref list = ListOf(doc, kind);
  select_pair r = RangeOrSelection(doc, range);
  {
    // Design note 1: the records meeting the range as given.
    RemovedLinks met(doc);
    // Snapshot of the range before growing, so a link reached only by the grown range is not
    // merged.
    const select_pair given = r;
    const std::vector<lm_hyperlink> links = LinksOf(list);
    std::vector<int32_t> meeting;
    for (size_t i = 0; i < links.size(); ++i) {
      const lm_hyperlink& old = links[i];
      // Touching ends count. For example, an old link [5, 10] and the range [10, 20] merge into
      // [5, 20].
      if (old.end >= given.begin && old.start <= given.end) {
        r.begin = std::min(r.begin, old.start);
        r.end = std::max(r.end, old.end);
        meeting.push_back(static_cast<int32_t>(i));
      }
    }
    TakeLinks(list, meeting, &met);
    met.Notify();
  }
  // Starts from the caller's record but with no URL. lmInsertURL frees any long_url it finds, and
  // the caller's block must not be freed.
  lm_hyperlink record = link.record;
  record.long_url = 0;
  std::fill(std::begin(record.short_url), std::end(record.short_url), uint16_t{0});
  UrlGuard guard{&record.long_url};
  if (link.url) {
    // A urlLength of 0 or less makes lmInsertURL measure the URL up to its zero.
    lmInsertURL(doc, &record, link.url, link.urlLength);
  }
  // Clamped again after the callbacks of Notify, keeping end at or above begin.
  r.begin = std::clamp(r.begin, 0, doc->text_size);
  r.end = std::clamp(r.end, r.begin, doc->text_size);
  // The display text is inserted at r.begin, and the link then covers just that text. For example,
  // begin 12 with "Home" gives [12, 16]. Empty display text leaves an empty range, so the function
  // returns 0.
  if (link.display) {
    const int32_t length = lmCStrLength(link.display);
    if (length > 0) {
      lmInsert(doc->self, link.display, length, r.begin, kPlainData, 0, 0);
    }
    r.end = r.begin + std::max(length, 0);
  }
  // Returning here lets the guard free any long URL made above.
  if (r.begin >= r.end) {
    return 0;
  }
  record.start = r.begin;
  record.end = r.end;
  int32_t index = 0;
  // Finds the index that keeps the list ordered by start; the list is released right after.
  lmFindHypertextRun(list, record.start, &index);
  UnuseMemory(list);
  *static_cast<lm_hyperlink*>(InsertMemory(list, index, 1)) = record;
  UnuseMemory(list);
  // The list now owns the URL block, so the guard must not free it.
  guard.url = nullptr;
  ++doc->change_ctr;
  // Text inserted for the link moved everything after it.
  RedrawRange(doc, record.start, link.display ? doc->text_size : record.end, redraw);
  return record.id;
}

// Takes the record at offset out (its callback is told), then rebuilds it through MakeLink from
// the old values plus the given changes.
void ChangeLink(lorim_rec* doc, int16_t kind, int32_t offset, const LinkChange& change, int16_t redraw) {
  const memory_ref list = ListOf(doc, kind);
  const int32_t index = LinkIndexAt(list, offset);
  if (index < 0) {
    return;
  }
  const lm_hyperlink old = LinkAt(list, index);
  // Copied before the record is taken out, so the old URL stays available for the rebuilt link.
  const std::vector<uint16_t> oldUrl = UrlOf(old);
  {
    RemovedLinks removed(doc);
    TakeLink(list, index, &removed);
    removed.Notify();
  }
  // Without a new range, the link keeps its old span.
  select_pair range = change.range ? *change.range : select_pair{old.start, old.end};
  if (change.display) {
    const select_pair text{old.start, old.end};
    lmDelete(doc->self, &text, 0);
    // The old text is gone, so new display text goes in at the old start.
    if (!change.range) {
      range = select_pair{old.start, old.start};
    }
  }
  NewLink link;
  link.record = old;
  if (change.callback) {
    link.record.callback = change.callback;
  }
  // Only nonzero styles replace the old ones. A new style 0 also becomes the current style.
  for (int s = 0; s < 3; ++s) {
    if (change.styles[s]) {
      link.record.styles[s] = change.styles[s];
    }
  }
  if (change.styles[0]) {
    link.record.current_style = change.styles[0];
  }
  // Applied after the style copies, so clearing wins over any style given.
  if (change.clearStyles) {
    std::fill(std::begin(link.record.styles), std::end(link.record.styles), int16_t{0});
    link.record.current_style = 0;
  }
  if (change.url) {
    link.url = change.url;
    link.urlLength = change.urlLength;
  } else if (!oldUrl.empty()) {
    // oldUrl outlives the MakeLink call below, so this pointer stays valid.
    link.url = oldUrl.data();
    link.urlLength = static_cast<int32_t>(oldUrl.size());
  }
  link.display = change.display;
  // MakeLink may also merge neighbouring links; the new id it returns is not passed on.
  MakeLink(doc, kind, &range, link, redraw);
}

void DeleteLink(lorim_rec* doc, int16_t kind, int32_t offset, int16_t redraw) {
  const memory_ref list = ListOf(doc, kind);
  const int32_t index = LinkIndexAt(list, offset);
  if (index < 0) {
    return;
  }
  const lm_hyperlink old = LinkAt(list, index);
  RemovedLinks removed(doc);
  // The change counter is raised before the callbacks run, and the text is redrawn after them.
  TakeLink(list, index, &removed);
  ++doc->change_ctr;
  removed.Notify();
  RedrawRange(doc, old.start, old.end, redraw);
}

// state picks one of styles[0..2]; anything else is ignored.
void SetLinkState(lorim_rec* doc, int16_t kind, int32_t offset, int16_t state, int16_t redraw) {
  if (state < 0 || state > 2) {
    return;
  }
  const memory_ref list = ListOf(doc, kind);
  int32_t first = 0;
  int32_t last = -1;
  if (offset >= 0) {
    first = last = LinkIndexAt(list, offset);
    if (first < 0) {
      return;
    }
  } else {
    // A negative offset means every link: from index 0 to size - 2, leaving out the list's last
    // element. A list with no links gives last = -1, and the check below returns.
    last = GetMemorySize(list) - 2;
  }
  if (last < first) {
    return;
  }
  int32_t begin = 0;
  int32_t end = 0;
  {
    MemoryLock lock(list);
    lm_hyperlink* links = lock.As<lm_hyperlink>();
    for (int32_t i = first; i <= last; ++i) {
      links[i].current_style = links[i].styles[state];
    }
    // The redraw span runs from the first link's start to the last link's end.
    begin = links[first].start;
    end = links[last].end;
  }
  ++doc->change_ctr;
  RedrawRange(doc, begin, end, redraw);
}

bool SetLinkUrl(lorim_rec* doc, int16_t kind, int32_t offset, const uint16_t* url, int32_t length) {
  const memory_ref list = ListOf(doc, kind);
  const int32_t index = LinkIndexAt(list, offset);
  if (index < 0) {
    return false;
  }
  lm_hyperlink link = LinkAt(list, index);
  // The old long URL is freed once the new URL is safely stored.
  const memory_ref old = link.long_url;
  // Cleared so lmInsertURL does not free the old block before the record holding it is replaced.
  link.long_url = 0;
  lmInsertURL(doc, &link, url, length);
  PutLink(list, index, link);
  DisposeNonNilMemory(old);
  ++doc->change_ctr;
  return true;
}

// Returns true whenever a link is at offset, even with no buffer.
bool CopyLinkUrl(lorim_rec* doc, int16_t kind, int32_t offset, uint16_t* buffer, int32_t size) {
  const memory_ref list = ListOf(doc, kind);
  const int32_t index = LinkIndexAt(list, offset);
  if (index < 0) {
    return false;
  }
  if (buffer && size > 0) {
    const std::vector<uint16_t> url = UrlOf(LinkAt(list, index));
    // Keeps one unit for the terminating zero. For example, size 4 and a 10-unit URL give 3 units
    // and a 0; size 1 gives an empty string.
    const size_t copied = std::min(url.size(), static_cast<size_t>(size - 1));
    std::copy_n(url.begin(), copied, buffer);
    buffer[copied] = 0;
  }
  return true;
}

// Puts the record in place without callbacks or redraw; only the change counter moves.
void ReplaceLink(lorim_rec* doc, int16_t kind, int32_t index, const lm_hyperlink& record) {
  const memory_ref list = ListOf(doc, kind);
  const lm_hyperlink old = LinkAt(list, index);
  lm_hyperlink link = record;
  // The same block means the list already owns it, and the record is stored as it is.
  if (record.long_url != old.long_url) {
    // Design note 3: the URL is copied, the list keeps a block of its own.
    const std::vector<uint16_t> url = UrlOf(record);
    link.long_url = 0;
    std::fill(std::begin(link.short_url), std::end(link.short_url), uint16_t{0});
    if (!url.empty()) {
      lmInsertURL(doc, &link, url.data(), static_cast<int32_t>(url.size()));
    }
    PutLink(list, index, link);
    // Freed only after the new record replaces the old one.
    DisposeNonNilMemory(old.long_url);
  } else {
    PutLink(list, index, link);
  }
  ++doc->change_ctr;
}

// A nonzero id wins over offset. next = false gives the link holding offset. next = true gives the
// run lmFindHypertextRun finds from offset, if it is not the list's last element and starts inside
// the text; otherwise -1.
int32_t InfoIndex(lorim_rec* doc, int16_t kind, int32_t offset, int32_t id, bool next) {
  const memory_ref list = ListOf(doc, kind);
  if (id) {
    return IndexOfId(list, id);
  }
  if (!next) {
    return LinkIndexAt(list, offset);
  }
  const int32_t count = GetMemorySize(list);
  int32_t index = 0;
  const lm_hyperlink* link = lmFindHypertextRun(list, offset, &index);
  const bool found = link && index + 1 < count && link->start < doc->text_size;
  UnuseMemory(list);
  return found ? index : -1;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

namespace {

/// Runs an operation on the locked document's current text.
template <typename Operation>
auto OnDocument(lm_ref ref, Operation operation) {
  // The lock lasts for the whole operation, and the operation's result is returned as it is.
  MemoryLock lock(ref);
  return operation(lock.As<lorim_rec>());
}

}  // namespace

extern "C" {

// Clears both URL forms and frees any long block first, so a null url leaves the link with no URL.
void lmInsertURL(lorim_rec* doc, lm_hyperlink* link, const uint16_t* url, int32_t length) {
  std::fill(std::begin(link->short_url), std::end(link->short_url), uint16_t{0});
  DisposeNonNilMemory(link->long_url);
  link->long_url = 0;
  if (!url) {
    return;
  }
  if (length <= 0) {
    length = lmCStrLength(url);
  }
  // Short enough to leave at least one zero unit in short_url.
  if (length < LM_SHORT_URL_UNITS) {
    std::copy_n(url, length, link->short_url);
    return;
  }
  // A cleared block of length + 1 two-byte units, so the last unit is the zero that UrlOf stops
  // at.
  const memory_ref block = MemoryAllocClearID(doc->globals->mem_globals, 2, length + 1, 0, doc->mem_id);
  {
    MemoryLock lock(block);
    std::copy_n(url, length, lock.As<uint16_t>());
  }
  link->long_url = block;
}

int32_t lmSetHyperlinkSource(lm_ref ref, const select_pair* range, const uint16_t* url, int32_t url_length,
                             const uint16_t* display, lm_hyperlink_proc callback, int32_t type, int32_t id,
                             int16_t style0, int16_t style1, int16_t style2, int16_t redraw) {
  return OnDocument(ref, [&](lorim_rec* doc) {
    NewLink link;
    // Each zero style is replaced by the document's default for that state (0, 1, 2), and state 0
    // becomes the current style.
    link.record.callback = callback ? callback : lmStandardSourceCallback;
    const int16_t given[3] = {style0, style1, style2};
    for (int s = 0; s < 3; ++s) {
      link.record.styles[s] = given[s] ? given[s] : DefaultSourceStyle(doc, s);
    }
    link.record.current_style = link.record.styles[0];
    link.record.type = type;
    link.record.id = id;
    link.url = url;
    link.urlLength = url_length;
    link.display = display;
    return MakeLink(doc, LM_LINK_SOURCES, range, link, redraw);
  });
}

int32_t lmSetHyperlinkTarget(lm_ref ref, const select_pair* range, const uint16_t* url, int32_t url_length,
                             lm_hyperlink_proc callback, int32_t type, int32_t id, int16_t style,
                             int16_t redraw) {
  // An id of 0 gets a newly assigned one before the document is locked. Sources keep the id they
  // are given.
  if (id == 0) {
    id = lmAssignLinkIDEx(ref, LM_LINK_TARGETS);
  }
  return OnDocument(ref, [&](lorim_rec* doc) {
    NewLink link;
    link.record.callback = callback ? callback : lmStandardTargetCallback;
    // A negative style leaves the style fields as NewLink starts them. A style of 0 takes the
    // default target style.
    if (style >= 0) {
      link.record.styles[0] = style ? style : DefaultTargetStyle(doc);
      link.record.current_style = link.record.styles[0];
    }
    link.record.type = type;
    link.record.id = id;
    link.url = url;
    link.urlLength = url_length;
    return MakeLink(doc, LM_LINK_TARGETS, range, link, redraw);
  });
}

void lmChangeHyperlinkSource(lm_ref ref, int32_t offset, const select_pair* range, const uint16_t* url,
                             int32_t url_length, const uint16_t* display, lm_hyperlink_proc callback,
                             int16_t style0, int16_t style1, int16_t style2, int16_t redraw) {
  // Aggregate order: range, url, length, display, callback, then the three styles; clearStyles
  // stays false.
  LinkChange change{range, url, url_length, display, callback, {style0, style1, style2}};
  OnDocument(ref, [&](lorim_rec* doc) { ChangeLink(doc, LM_LINK_SOURCES, offset, change, redraw); });
}

void lmChangeHyperlinkTarget(lm_ref ref, int32_t offset, const select_pair* range, const uint16_t* url,
                             int32_t url_length, lm_hyperlink_proc callback, int16_t style, int16_t redraw) {
  // A negative style clears every style. A style of 0 leaves styles as they are. A positive style
  // replaces styles[0] and the current style.
  LinkChange change{range,    url, url_length, nullptr, callback, {std::max<int16_t>(style, 0), 0, 0},
                    style < 0};
  OnDocument(ref, [&](lorim_rec* doc) { ChangeLink(doc, LM_LINK_TARGETS, offset, change, redraw); });
}

void lmDeleteHyperlinkSource(lm_ref ref, int32_t offset, int16_t redraw) {
  OnDocument(ref, [&](lorim_rec* doc) { DeleteLink(doc, LM_LINK_SOURCES, offset, redraw); });
}

void lmDeleteHyperlinkTarget(lm_ref ref, int32_t offset, int16_t redraw) {
  OnDocument(ref, [&](lorim_rec* doc) { DeleteLink(doc, LM_LINK_TARGETS, offset, redraw); });
}

void lmSetHyperlinkSourceState(lm_ref ref, int32_t offset, int16_t state, int16_t redraw) {
  OnDocument(ref, [&](lorim_rec* doc) { SetLinkState(doc, LM_LINK_SOURCES, offset, state, redraw); });
}

void lmSetHyperlinkTargetState(lm_ref ref, int32_t offset, int16_t state, int16_t redraw) {
  OnDocument(ref, [&](lorim_rec* doc) { SetLinkState(doc, LM_LINK_TARGETS, offset, state, redraw); });
}

// The bool result becomes 1 or 0 for C callers.
int16_t lmSetSourceURL(lm_ref ref, int32_t offset, const uint16_t* url, int32_t length) {
  return OnDocument(ref,
                    [&](lorim_rec* doc) { return SetLinkUrl(doc, LM_LINK_SOURCES, offset, url, length); })
             ? 1
             : 0;
}

int16_t lmSetTargetURL(lm_ref ref, int32_t offset, const uint16_t* url, int32_t length) {
  return OnDocument(ref,
                    [&](lorim_rec* doc) { return SetLinkUrl(doc, LM_LINK_TARGETS, offset, url, length); })
             ? 1
             : 0;
}

void lmSetHyperlinkSourceInfo(lm_ref ref, int32_t offset, int32_t id, const lm_hyperlink* record) {
  OnDocument(ref, [&](lorim_rec* doc) {
    // Looks the record up by id when id is nonzero, else by offset. A null record or no match
    // changes nothing.
    const int32_t index = InfoIndex(doc, LM_LINK_SOURCES, offset, id, /*next=*/false);
    if (index >= 0 && record) {
      ReplaceLink(doc, LM_LINK_SOURCES, index, *record);
    }
  });
}

void lmSetHyperlinkTargetInfo(lm_ref ref, int32_t offset, int32_t id, const lm_hyperlink* record) {
  OnDocument(ref, [&](lorim_rec* doc) {
    const int32_t index = InfoIndex(doc, LM_LINK_TARGETS, offset, id, /*next=*/false);
    if (index >= 0 && record) {
      ReplaceLink(doc, LM_LINK_TARGETS, index, *record);
    }
  });
}

}  // extern "C"
