// One hyperlink of a document's source or target list. The core keeps the
// two lists (sorted by start, closed by a sentinel beyond the text); the
// objects share packs them in the keyed format and owns the operations.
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

#ifdef __cplusplus
}  // extern "C"
#endif
