// What the hyperlink sources share: records read from and written to a
// list, the operations on the current text of a locked document (which the
// plain calls and the extended ones in an entered group both use), the
// default link styles, and the guards that enter a group or walk every
// group for a scope.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"
#include "richtext/objects/LorimHyperlinks.h"

namespace npoveq::richtext::objects {

/// The list of the kind of the current text.
inline memory_ref ListOf(const lorim_rec* doc, int16_t kind) {
  return kind == LM_LINK_TARGETS ? doc->target_links : doc->source_links;
}

/// The records of a list before its sentinel.
std::vector<lm_hyperlink> LinksOf(memory_ref list);
/// The index of the link (not the sentinel) with the ID; -1 when none.
int32_t IndexOfId(memory_ref list, int32_t id);
/// The link's URL as UTF-16 units, without terminator.
std::vector<uint16_t> UrlOf(const lm_hyperlink& link);
inline lm_hyperlink LinkAt(memory_ref list, int32_t index) {
  lm_hyperlink link;
  GetMemoryRecord(list, index, &link);
  return link;
}
inline void PutLink(memory_ref list, int32_t index, const lm_hyperlink& link) {
  MemoryLock lock(list);
  lock.As<lm_hyperlink>()[index] = link;
}

/// The style sheets links are shown in by default (made in the document
/// when it has none equal): a source's in the state (0 to 2), a target's.
int16_t DefaultSourceStyle(lorim_rec* doc, int state);
int16_t DefaultTargetStyle(lorim_rec* doc);

/// Everything a new link is made of besides its range: the record's
/// callback, styles, type and ID, and the URL and display text.
struct NewLink {
  lm_hyperlink record{};  ///< callback, styles, type and ID; no URL
  const uint16_t* url = nullptr;
  int32_t urlLength = 0;
  const uint16_t* display = nullptr;
};

// The operations on the current text (the plain calls and the extended
// ones once their group is entered). redraw is a draw mode.

/// The creating steps: merge, URL, display text, insertion; the ID (0 when
/// the range ends up empty and nothing is made).
int32_t MakeLink(lorim_rec* doc, int16_t kind, const select_pair* range, NewLink link, int16_t redraw);
/// A change of the link holding the offset: what is null or 0 in the
/// template's callback and styles keeps the old value.
struct LinkChange {
  const select_pair* range = nullptr;
  const uint16_t* url = nullptr;
  int32_t urlLength = 0;
  const uint16_t* display = nullptr;
  lm_hyperlink_proc callback = nullptr;
  int16_t styles[3] = {0, 0, 0};
  bool clearStyles = false;  ///< a target's negative style: every style 0
};
void ChangeLink(lorim_rec* doc, int16_t kind, int32_t offset, const LinkChange& change, int16_t redraw);
void DeleteLink(lorim_rec* doc, int16_t kind, int32_t offset, int16_t redraw);
void SetLinkState(lorim_rec* doc, int16_t kind, int32_t offset, int16_t state, int16_t redraw);
bool SetLinkUrl(lorim_rec* doc, int16_t kind, int32_t offset, const uint16_t* url, int32_t length);
bool CopyLinkUrl(lorim_rec* doc, int16_t kind, int32_t offset, uint16_t* buffer, int32_t size);
/// Replaces the fields of record index with the template's, the URL copied.
void ReplaceLink(lorim_rec* doc, int16_t kind, int32_t index, const lm_hyperlink& record);
/// The index of the link found by the info calls' rules (an ID is looked
/// for in the current text only); -1 when none.
int32_t InfoIndex(lorim_rec* doc, int16_t kind, int32_t offset, int32_t id, bool next);
/// The index of the first link of the list that starts at or after from
/// and before the text's end and matches; -1 when none.
template <typename Match>
int32_t FindLinkFrom(lorim_rec* doc, int16_t kind, int32_t from, Match match) {
  const std::vector<lm_hyperlink> links = LinksOf(ListOf(doc, kind));
  for (size_t i = 0; i < links.size(); ++i) {
    const lm_hyperlink& link = links[i];
    if (link.start >= from && link.start < doc->text_size && link.start < link.end && match(link)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}
/// Whether the link's URL equals the text by lmCompareURL.
bool UrlMatches(const lm_hyperlink& link, const uint16_t* url, int32_t limit, int16_t ignoreCase);
/// The start of the link of the kind under the window point, or -1.
int32_t LinkUnderPoint(lorim_rec* doc, int16_t kind, const co_ordinate* point);
void ScrollToOffset(lorim_rec* doc, int32_t offset);

/// Keeps the group of a position entered for a scope: the entered subrefs
/// are saved (and left), the group's ancestors and the group entered, and
/// the saved ones restored on every way out.
class EnteredGroup {
 public:
  EnteredGroup(lorim_rec* doc, memory_ref group);
  bool entered() const { return entered_; }

 private:
  SavedSubrefs saved_;
  bool entered_ = false;
};

/// A link walker for a scope, disposed on every way out.
class LinkWalk {
 public:
  LinkWalk(lorim_rec* doc, int16_t kind) : doc_(doc) { lmNewLinkWalker(doc, &walker_, kind); }
  ~LinkWalk() { lmDisposeLinkWalker(doc_, &walker_); }
  LinkWalk(const LinkWalk&) = delete;
  LinkWalk& operator=(const LinkWalk&) = delete;
  /// Enters the next group; false when the walk is over.
  bool Next() { return lmNextNestedGroup(doc_, &walker_) != 0; }
  memory_ref list() const { return walker_.list; }
  memory_ref group() const { return walker_.group; }

 private:
  lorim_rec* doc_;
  lm_link_walker walker_{};
};

/// Calls visit(list, group) for the main text and every nested group in
/// walker order, with the group entered, until it answers true; whether it
/// did.
template <typename Visit>
bool ForEachGroup(lorim_rec* doc, int16_t kind, Visit visit) {
  LinkWalk walk(doc, kind);
  do {
    if (visit(walk.list(), walk.group())) {
      return true;
    }
  } while (walk.Next());
  return false;
}

}  // namespace npoveq::richtext::objects
