// The type of the procedure each slot of the three procedure tables holds
// (lm_hooks, style_procs, par_procs). A slot keeps its procedure as a bare
// lm_proc; calling it through any type other than the one the procedure was
// defined with is undefined, so every procedure put in a slot goes in through
// HookSlot, StyleSlot or ParSlot, which take exactly the slot's type, and
// every call takes it out again through Hook, StyleProc or ParProc.
//
// A slot without a type here has no caller yet: its procedures are installed
// with AsSlot, and the code that first calls one gives the slot its type.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimPagination.h"

namespace npoveq::richtext {

template <int Slot>
struct HookType;
template <int Slot>
struct StyleProcType;
template <int Slot>
struct ParProcType;

#define NPOVEQ_PROC_SLOT(Table, Slot, ...) \
  template <>                              \
  struct Table<Slot> {                     \
    using type = __VA_ARGS__;              \
  }

// lm_hooks.
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_INIT_LINE,
                 void (*)(lorim_rec* doc, line_build_state* state, int16_t mode));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_LINE_ADJUST,
                 void (*)(lorim_rec* doc, line_build_state* state, line_segment* first, int16_t count,
                          rectangle* part, const par_info* par));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_LINE_VALIDATE, int16_t (*)(lorim_rec* doc, line_build_state* state));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_LINE_PARSE,
                 int32_t (*)(lorim_rec* doc, line_build_state* state, const uint16_t* text,
                             line_segment* piece, int32_t piece_start, int32_t count));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_HYPHENATE,
                 int16_t (*)(lorim_rec* doc, text_block* block, style_walk* walk, const uint16_t* text,
                             int32_t line_start, int32_t* break_index, const int32_t* positions,
                             const uint16_t* classes, int32_t* hyphen_width, int16_t exclusions));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_TEXT_LOAD, void (*)(lorim_rec* doc, text_block* block));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_TEXT_BREAK, int32_t (*)(lorim_rec* doc, text_block* block));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_DRAW_CURSOR, lm_draw_cursor_proc);
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_IDLE, void (*)(lorim_rec* doc, int16_t verb));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_PT2OFFSET,
                 void (*)(lorim_rec* doc, co_ordinate* point, int32_t conversion, select_point* result));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_INIT_FONT, void (*)(lorim_rec* doc, font_info* font));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SPECIAL_CHAR,
                 void (*)(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset,
                          int16_t length, draw_points* points, int32_t extra, int16_t value));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SCROLL_ADJUST, void (*)(void* doc, void* a, void* b, void* c));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_DRAW_SCROLL, void (*)(void* a, void* b, void* c, void* d));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_DRAW_PAGE, lm_draw_page_proc);
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_BITMAP_MODIFY, lm_bitmap_modify_proc);
/// (document, verb, done, total), the three numbers passed as pointers.
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_WAIT, void (*)(void* doc, void* verb, void* done, void* total));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_ENHANCE_UNDO, void (*)(void* a, void* b, void* c, void* d));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_PAR_BOUNDARY, int16_t (*)(lorim_rec* doc, select_pair* range));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_MODIFY_CONTAINER, lm_modify_container_proc);
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SMART_QUOTES,
                 void (*)(lorim_rec* doc, int32_t offset, uint32_t classes, uint16_t* character,
                          int16_t* count));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_POST_PAGINATE,
                 void (*)(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first, int32_t last,
                          int16_t result));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_TEXT_INCREMENT, void (*)(lorim_rec* doc, int32_t offset, int32_t amount));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_EXAMINE_CLICK,
                 void (*)(lorim_rec* doc, int16_t verb, int16_t modifiers, int32_t result,
                          select_point* first, select_point* last));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SET_GRAF_DEVICE, lm_set_graf_device_proc);
/// (document, horizontal and vertical direction, window point, scroll step).
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_AUTO_SCROLL,
                 void (*)(lorim_rec* doc, int16_t h_verb, int16_t v_verb, co_ordinate* point, int16_t step));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_PAGE_MODIFY, void (*)(lorim_rec* doc, int32_t page, rectangle* r));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_BREAK_INFO,
                 int32_t (*)(lorim_rec* doc, const uint16_t* character, int32_t units,
                             const style_info* style, const font_info* font, int32_t classes));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_CHAR_CLASS,
                 int32_t (*)(void* unused_a, const uint16_t* text, int16_t length, void* unused_b,
                             const font_info* font));
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_INSERT_QUERY,
                 int16_t (*)(lorim_rec* doc, const uint16_t* characters, int32_t count));
/// (document, draw points, the subref's display rectangle, drawing offset,
/// style walk).
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SUBSET_DRAW,
                 void (*)(void* doc, void* points, void* bounds, void* offset, void* walk));
/// (document, the subref's locked text-block list, verb: 0 before, 1 after)
/// → nonzero when the hook set the bounds itself.
NPOVEQ_PROC_SLOT(HookType, LM_HOOK_SUBSET_MEASURE, int32_t (*)(void* doc, void* blocks, void* verb));

// style_procs.
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_INIT, void (*)(lorim_rec* doc, style_info* style, font_info* font));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_INSTALL_FONT, lm_install_font_proc);
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_MEASURE,
                 void (*)(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t length,
                          uint16_t extra, int32_t* positions, uint16_t* types, int16_t verb,
                          int32_t text_offset, int16_t scale_verb, int16_t flag));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_MERGE,
                 int32_t (*)(void* a, void* b, void* c, void* d, void* e, void* f));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_CHAR_INFO,
                 int32_t (*)(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t text_position,
                             int32_t unused_a, int32_t unused_b, int32_t index, int32_t mask));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_DRAW, lm_draw_proc);
/// (source document or null, document, reason, list, the record just added).
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_DUP,
                 void (*)(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list,
                          style_info* style));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_DELETE,
                 void (*)(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref list,
                          style_info* style));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_ALTER,
                 void (*)(lorim_rec* doc, style_info* old_style, style_info* new_style, style_info* mask));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_SAVE, void (*)(void* a, void* b));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_COPY_TEXT,
                 void (*)(int32_t value, lorim_rec* doc, int16_t verb, style_info* style, int32_t run_start,
                          int32_t offset, uint16_t* text, int32_t length));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_DELETE_TEXT,
                 void (*)(lorim_rec* doc, int16_t verb, style_info* style, int32_t run_start, int32_t offset,
                          uint16_t* text, int32_t length));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_SETUP_INSERT,
                 int16_t (*)(lorim_rec* doc, style_info* style, int32_t offset));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_TRACK_CTL,
                 int32_t (*)(lorim_rec* doc, int16_t verb, select_point* anchor, select_point* current,
                             style_walk* walk, const uint16_t* text, line_segment* line, int16_t modifiers,
                             int32_t value));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_ACTIVATE,
                 void (*)(lorim_rec* doc, style_info* style, select_pair* range, uint16_t* text, int32_t e,
                          int32_t f, int32_t g));
/// (bytes, units out or null, the run's font, byte count).
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_BYTES_TO_UNICODE,
                 int32_t (*)(const void* source, uint16_t* destination, const font_info* font,
                             int32_t count));
NPOVEQ_PROC_SLOT(StyleProcType, LM_STYLE_UNICODE_TO_BYTES,
                 int32_t (*)(const uint16_t* source, uint8_t* destination, const void* code_page,
                             int32_t count));

// par_procs.
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_LINE_MEASURE, void (*)(lorim_rec* doc, line_build_state* state));
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_LINE_GLITTER, lm_line_glitter_proc);
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_TAB_MEASURE,
                 int32_t (*)(lorim_rec* doc, style_walk* walk, int32_t current, int32_t offset,
                             int32_t line_left, int32_t line_right, const uint16_t* text, int32_t chars_left,
                             const int32_t* positions, uint16_t* tab_word));
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_TAB_DRAW, lm_tab_draw_proc);
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_DUP,
                 void (*)(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list, par_info* par));
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_DELETE,
                 void (*)(lorim_rec* doc, int16_t verb, memory_ref list, par_info* par));
NPOVEQ_PROC_SLOT(ParProcType, LM_PAR_ALTER, void (*)(lorim_rec* doc, par_info* old_par, par_info* new_par));

#undef NPOVEQ_PROC_SLOT

/// The procedure as the hook slot keeps it; only a procedure of the slot's
/// exact type is taken.
template <int Slot>
lm_proc HookSlot(typename HookType<Slot>::type proc) {
  return reinterpret_cast<lm_proc>(proc);
}
template <int Slot>
lm_proc StyleSlot(typename StyleProcType<Slot>::type proc) {
  return reinterpret_cast<lm_proc>(proc);
}
template <int Slot>
lm_proc ParSlot(typename ParProcType<Slot>::type proc) {
  return reinterpret_cast<lm_proc>(proc);
}

/// The procedure in the slot (null when there is none), to be called.
template <int Slot>
typename HookType<Slot>::type Hook(const lm_hooks& hooks) {
  return reinterpret_cast<typename HookType<Slot>::type>(hooks.slot[Slot]);
}
template <int Slot>
typename StyleProcType<Slot>::type StyleProc(const style_procs& procs) {
  return reinterpret_cast<typename StyleProcType<Slot>::type>(procs.slot[Slot]);
}
template <int Slot>
typename ParProcType<Slot>::type ParProc(const par_procs& procs) {
  return reinterpret_cast<typename ParProcType<Slot>::type>(procs.slot[Slot]);
}

/// The same for a procedure already taken out of its slot.
template <int Slot>
typename HookType<Slot>::type AsHook(lm_proc proc) {
  return reinterpret_cast<typename HookType<Slot>::type>(proc);
}
template <int Slot>
typename StyleProcType<Slot>::type AsStyleProc(lm_proc proc) {
  return reinterpret_cast<typename StyleProcType<Slot>::type>(proc);
}
template <int Slot>
typename ParProcType<Slot>::type AsParProc(lm_proc proc) {
  return reinterpret_cast<typename ParProcType<Slot>::type>(proc);
}

}  // namespace npoveq::richtext
