// One hyperlink of a document's source or target list. The core keeps the
// two lists (sorted by start, closed by a sentinel beyond the text) in step
// with every raw change of the text and lets the style walk report the
// style sheet of the link it stands in; the objects share packs them in
// the keyed format and owns the operations.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lm_hyperlink lm_hyperlink;

/// A link's callback: (document record, link record, command, modifiers,
/// position, the link's URL) -> a 32-bit value. Command 3: the link is
/// being deleted.
typedef int32_t (*lm_hyperlink_proc)(lorim_rec* doc, lm_hyperlink* link, int16_t command, int16_t modifiers,
                                     int32_t position, const uint16_t* url);

enum { LM_SHORT_URL_UNITS = 64 };

/// Commands a link's callback is called with.
enum { LM_LINK_CLICK = 0, LM_LINK_CLICK_WORD = 1, LM_LINK_RELEASE = 2, LM_LINK_DELETED = 3 };

/// Bit of the document's attributes2 word that shows target links in their
/// style sheet as source links always are.
enum { LM_ATTR2_SHOW_TARGETS = 0x1000000 };

struct lm_hyperlink {
  int32_t start;                           ///< first text offset of the link
  int32_t end;                             ///< offset after its last character
  uint16_t short_url[LM_SHORT_URL_UNITS];  ///< a URL under 64 characters, zero-terminated
  uint16_t spare_short;                    ///< copied with the record, never set
  memory_ref long_url;                     ///< 16-bit units and a terminator for 64 characters or more
  lm_hyperlink_proc callback;
  int16_t current_style;  ///< style sheet the link is shown in now
  int16_t styles[3];      ///< style sheets of states 0, 1 and 2
  int32_t id;
  int32_t spare1;  ///< kept for the caller
  int32_t type;    ///< the caller's kind; low 16 bits the target key
  int32_t spare2;  ///< kept for the caller
};

/// Locks the list and returns the first record whose end lies after the
/// offset (the link holding it, the next link, or the sentinel), its
/// index through index when given. The caller unlocks the list. Never
/// steps past the last record; null (the list still locked) for a list
/// without records, and null with nothing locked for no list.
LM_EXPORT lm_hyperlink* lmFindHypertextRun(memory_ref list, int32_t offset, int32_t* index);
/// Moves the links of the list after a raw insertion (delta > 0) or a
/// deletion of -delta characters at the offset. A link the deletion
/// empties leaves the list; its callback is told (command 3) once the list
/// is whole again and unlocked, and its long URL freed afterwards.
LM_EXPORT void lmAdvanceHyperlinks(lorim_rec* doc, memory_ref list, int32_t offset, int32_t delta);

#ifdef __cplusplus
}  // extern "C"

#include <vector>

namespace npoveq::richtext {

/// Links taken out of a list. Notify tells each one's callback (command 3,
/// position its start) with nothing of the lists locked; the long URLs go
/// with the object, told or not (a failure in a callback leaks nothing).
class RemovedLinks {
 public:
  explicit RemovedLinks(lorim_rec* doc) : doc_(doc) {}
  ~RemovedLinks();
  RemovedLinks(const RemovedLinks&) = delete;
  RemovedLinks& operator=(const RemovedLinks&) = delete;
  void Add(const lm_hyperlink& link) { links_.push_back(link); }
  bool Empty() const { return links_.empty(); }
  /// Calls the callbacks in the order the links were taken, once.
  void Notify();

 private:
  lorim_rec* doc_;
  std::vector<lm_hyperlink> links_;
  size_t told_ = 0;
};

/// Takes the records at the indexes (ascending) out of the list into
/// removed, in list order.
void TakeLinks(memory_ref list, const std::vector<int32_t>& indexes, RemovedLinks* removed);
inline void TakeLink(memory_ref list, int32_t index, RemovedLinks* removed) {
  TakeLinks(list, {index}, removed);
}
/// The arithmetic of lmAdvanceHyperlinks: the list shifted, the links the
/// change emptied moved into removed, no callback called.
void ShiftLinks(memory_ref list, int32_t offset, int32_t delta, RemovedLinks* removed);
/// A copy of the list under the memory id whose records own copies of
/// their long URLs (under the id too). Raises 256 when memory is short;
/// what was copied then carries no URL of the original.
memory_ref DuplicateLinkList(memory_ref list, int32_t id);
/// The index of the link holding the offset (start <= offset < end), the
/// sentinel and empty records never; -1 when none.
int32_t LinkIndexAt(memory_ref list, int32_t offset);
/// Calls the link's callback (a copy of the record and of a long URL is
/// what it gets, so it may change the lists); 0 without a callback.
int32_t CallLinkProc(lorim_rec* doc, const lm_hyperlink& link, int16_t command, int16_t modifiers,
                     int32_t position);
/// A click's offer to the links of one list: when the link holding begin
/// meets [begin, end], its callback gets the command and modifiers; the
/// callback's answer, 0 when no link was hit or the modifiers carry 0x8000.
int32_t OfferClickToLinks(lorim_rec* doc, memory_ref list, int32_t begin, int32_t end, int16_t command,
                          int16_t modifiers);
/// Characters from the walk's offset to the next start or end of its
/// current source or target link; INT32_MAX when none lies ahead.
int32_t CharsToLinkBoundary(const style_walk* walk);

}  // namespace npoveq::richtext
#endif
