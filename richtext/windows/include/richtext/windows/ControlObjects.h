// The control library's message groups and hooks that work on the nested
// documents and embedded objects of the objects layer. The Windows layer
// does not link that layer: it fills this table at start-up
// (InstallControlObjects), and each entry left null does nothing (its
// messages answer 0, its hook keeps the engine's default).
#pragma once

#include "richtext/windows/LorimControl.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The records the control's drawing hooks hand their owner.
typedef struct lm_control_wait {
  intptr_t owner;  ///< the instance's owner record
  int16_t verb;
  int32_t progress;
  int32_t total;
} lm_control_wait;

typedef struct lm_control_draw {
  int32_t value;  ///< the page number from 1, or the exclusion's reference value
  rectangle rect;
  int32_t unused;
  co_ordinate offset;
  HDC dc;
} lm_control_draw;

typedef struct lm_control_hilite {
  HDC dc;
  RECT first;
  RECT second;  ///< zero when there is none
  int32_t line;
  int32_t paragraph;
  int32_t start;
  int32_t end;
  uint16_t flags;
} lm_control_hilite;

typedef struct lm_control_autoscroll {
  HDC dc;
  co_ordinate point;
  int16_t v_verb;
  int16_t h_verb;
} lm_control_autoscroll;

/// The control's hooks over the engine's standard ones; each does what the
/// standard does without a control instance or its notification bit.
LM_EXPORT int32_t ControlDrawPageProc(lorim_rec* doc, shape_ref containers, int32_t count, int32_t page,
                                      const co_ordinate* offset, int16_t draw_mode, int16_t call_flags);
LM_EXPORT void ControlPageModifyProc(lorim_rec* doc, int32_t page, rectangle* margins);
LM_EXPORT void ControlWaitProc(lorim_rec* doc, int16_t verb, int32_t progress, int32_t total);
LM_EXPORT void ControlLineGlitterProc(lorim_rec* doc, style_walk* walk, int32_t line, int32_t paragraph,
                                      text_block* block, line_segment* first, line_segment* next,
                                      line_segment* previous_first, line_segment* previous_next,
                                      const co_ordinate* origin, const rectangle* clip, int16_t verb);
LM_EXPORT void ControlSetGrafDevice(lorim_rec* doc, int16_t verb, graf_device* device,
                                    const lm_color* background);
LM_EXPORT void ControlAutoScrollProc(lorim_rec* doc, int16_t h_verb, int16_t v_verb, co_ordinate* point,
                                     int16_t draw_mode);
/// Outlines the rectangle moved by offset, scaled, inset (negative: out)
/// and narrowed by width at its right and bottom.
LM_EXPORT void draw_control_frame(HDC dc, const rectangle* r, const co_ordinate* offset,
                                  const scale_rec* scaling, int32_t inset, int32_t width);

/// The bounds block of LM_GETEMBEDBOUNDS and LM_SETEMBEDBOUNDS.
typedef struct lm_embed_bounds {
  int32_t offset;  ///< out: the object's text offset, -1 when there is none
  rectangle rect;
  int32_t descent;     ///< out sign-extended; its low 16 bits in
  co_ordinate origin;  ///< out: the document's drawing origin
} lm_embed_bounds;

/// The embed group (0x3000 to 0x30FF); 0 without an instance.
LM_EXPORT LRESULT handle_embed_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The file group (0x2E00 to 0x2FFF); 0 without an instance.
LM_EXPORT LRESULT handle_file_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The block of LM_WRITEKEY.
typedef struct lm_app_key_block {
  int32_t position;  ///< where the key is written
  int32_t element;
  const void* data;
  int32_t length;  ///< bytes
} lm_app_key_block;

/// What the owner gets with LMN_READKEY.
typedef struct lm_app_key_notice {
  int32_t unused;
  int32_t element;
  const void* data;  ///< locked while the notification runs
  int32_t length;    ///< bytes
} lm_app_key_notice;

/// The handlers of the control key (21): the reader fills the document's
/// control instance, the writer leaves the key empty. Both answer 1.
LM_EXPORT int32_t read_control_key(void* doc, int16_t key, memory_ref data, int32_t* element, void* extra,
                                   int32_t* out);
LM_EXPORT int32_t write_control_key(void* doc, int16_t key, memory_ref data, int32_t* element, void* extra,
                                    int32_t* out);

enum { LM_CONTROL_STATE_KEY = 1051, LM_APP_KEY = 1052 };

/// The subref group (0x3100 to 0x31FF); 0 without an instance.
LM_EXPORT LRESULT handle_subref_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Moves the caret into, out of or past templates for an arrow key; 1 when
/// it moved the caret.
LM_EXPORT int16_t subref_arrow_step(lm_control_inst* instance, uint16_t character);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

struct ControlObjectsOps {
  LRESULT (*subrefMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  LRESULT (*embedMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  int16_t (*arrowStep)(lm_control_inst* instance, uint16_t character) = nullptr;
  /// The embedded object under a window point (lmPtInEmbed without
  /// notice); 0 for none.
  memory_ref (*embedUnderPoint)(lm_ref doc, const co_ordinate* point) = nullptr;
  /// The control's subset hooks, put over the engine's defaults by the
  /// library's first start.
  lm_proc subsetMeasure = nullptr;
  lm_proc subsetDraw = nullptr;
  /// The control's bitmap-modify hook (it draws the background pictures).
  lm_proc bitmapModify = nullptr;
  // The file group: the keyed format that the objects layer reads and writes.
  /// The memory-block I/O procedures (the file reference is the block).
  lm_io_proc scrapRead = nullptr;
  lm_io_proc scrapWrite = nullptr;
  /// Saves the document and its embedded objects at *position; 0 or the error.
  int16_t (*saveKeyed)(lm_ref doc, int32_t* position, lm_io_proc proc, intptr_t file, bool cache) = nullptr;
  /// Loads the instance's document with the control-state key and the
  /// control's embed callback in force; 0 or the error.
  int16_t (*loadKeyed)(lm_control_inst* instance, int32_t* position, lm_io_proc proc, intptr_t file,
                       bool cache) = nullptr;
  /// lmVerifyFile.
  int16_t (*verifyFile)(intptr_t file, lm_io_proc proc, int32_t position) = nullptr;
  /// Installs the reader of one application key (it sends LMN_READKEY).
  void (*registerAppKey)(lm_globals* globals, int16_t key) = nullptr;
  /// lmWriteKeyData.
  int16_t (*writeKeyData)(lm_ref doc, int16_t key, const void* data, int32_t length, int32_t element,
                          lm_io_proc header_proc, lm_io_proc data_proc, int32_t* position,
                          intptr_t file) = nullptr;
  /// Gives every style of the document that carries an object the
  /// control's embed callback.
  void (*takeEmbedCallbacks)(lm_ref doc) = nullptr;
  /// Installs the handlers of the control key (21) into the globals.
  void (*installControlKey)(lm_globals* globals) = nullptr;
  // The clipboard (opened and closed by the control around each call).
  /// lmScrapAvail.
  int16_t (*scrapAvail)(UINT private_format) = nullptr;
  /// lmGetScrap with the control's embed callback: a new scrap or 0, and
  /// its clipboard kind.
  lm_ref (*getScrap)(lm_globals* globals, UINT private_format, int16_t* kind) = nullptr;
  /// lmPutScrap.
  void (*putScrap)(lm_ref scrap, UINT private_format, int16_t selector) = nullptr;
};

/// Puts the control's hooks over the standard ones of the globals.
void InstallControlHooks(lm_globals* globals);

/// The file group for one instance, wParam whole: direct and hosted sends
/// cut wParam to 16 bits, which no file handle of the platform layer fits.
LRESULT FileMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam);

/// Installs the table process-wide (copied); null empties it.
void InstallControlObjects(const ControlObjectsOps* ops);
const ControlObjectsOps& InstalledControlObjects();

}  // namespace npoveq::richtext::windows
#endif
