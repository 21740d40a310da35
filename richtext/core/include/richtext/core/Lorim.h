// The rich-text engine's flat interface, core share: the memory manager
// (relocatable blocks of fixed-size records reached through memory_ref
// handles, lock counts, group ids, purging to a scratch file), failure
// frames, the engine globals with their procedure tables, the byte
// utilities, the document record, geometry and shapes, style runs and
// walks, and the character style and font records. Every function here is
// exported from the plug-in library.
//
// Ownership in one line per kind:
//  - a memory_ref is owned by whoever allocated it and freed with
//    DisposeMemory (or a group dispose); the manager owns the block itself;
//  - a record address from UseMemory is borrowed: valid while the block is
//    locked and not resized;
//  - the lmm_globals and lm_globals records are owned by the caller (the
//    control library keeps one static pair);
//  - a document (lm_ref) is owned by its creator and freed with lmDispose;
//    a document that shares a master's lists is disposed before the master;
//  - functions that "leave a list locked" hand the caller one lock to give
//    back with UnuseMemory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/WinTypes.h"

#define LM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Basic types

/// Handle of a relocatable block: a 32-bit id of a master slot. 0 is none.
typedef uint32_t memory_ref;
/// Handle of one document: a memory_ref whose one record is its lorim_rec.
typedef memory_ref lm_ref;
/// A shape: a memory_ref of rectangles, record 0 their bounds.
typedef memory_ref shape_ref;

/// The engine's point: vertical, then horizontal.
typedef struct co_ordinate {
  int32_t v;
  int32_t h;
} co_ordinate;

/// The engine's rectangle: top-left, then bottom-right.
typedef struct rectangle {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
} rectangle;

/// A text range: two 32-bit offsets.
typedef struct select_pair {
  int32_t begin;
  int32_t end;
} select_pair;

/// Engine colour: four 16-bit channels; GDI receives the high byte of each.
typedef struct lm_color {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t spare;
} lm_color;

/// A scaling record: origin and a ratio (numerator high 16 bits,
/// denominator low 16 bits; 0 = unscaled).
typedef struct scale_rec {
  co_ordinate origin;
  int32_t ratio;
} scale_rec;

/// A generic procedure slot; callers cast to the slot's own signature.
typedef void (*lm_proc)(void);

typedef struct lm_globals lm_globals;
typedef struct lmm_globals lmm_globals;
typedef struct lorim_rec lorim_rec;

// ---------------------------------------------------------------------------
// Failure codes

enum {
  LM_ERR_NO_MEMORY = 256,
  LM_ERR_PURGE_SHORT = 257,
  LM_ERR_NO_SCRATCH_FILE = 258,
  LM_ERR_NO_HANDLER = 522,
  LM_ERR_STRING_RANGE = 523,
  LM_ERR_NO_DEVICE = 529,
  LM_ERR_NO_KEY_HANDLER = 768,
  LM_ERR_BAD_FILE = 776
};

// ---------------------------------------------------------------------------
// Memory manager

/// Header in front of every block's records. The records start directly
/// after it (the header is 32 bytes, so records are 16-byte aligned).
typedef struct memory_header {
  uint16_t rec_size;     ///< bytes per record
  int16_t extend_size;   ///< spare records added whenever the block grows
  int32_t num_recs;      ///< records in use
  int32_t num_alloc;     ///< records the block has room for
  memory_ref master;     ///< the block's own memory_ref
  uint16_t access;       ///< lock count
  uint16_t purge;        ///< low byte priority, high byte flags (LM_PURGE_*)
  int32_t mem_id;        ///< group id
  lmm_globals* globals;  ///< owner
} memory_header;

enum {
  LM_PURGE_PRIORITY_MASK = 0x00FF,
  LM_PURGE_DEFAULT = 128,
  LM_PURGE_NEVER_ABOVE = 224,   ///< a priority above this is never purged
  LM_PURGED = 0x8000,           ///< only the header and the file range are held
  LM_PURGE_DISCARD = 0x2000,    ///< no copy is kept when purged
  LM_PURGE_RELOADING = 0x0100,  ///< counts reloads in progress
  LM_PURGE_KEEP_MASK = 0x0F00   ///< any of these keeps a block resident
};

/// One handler frame of a protected section; lives on the stack of the
/// function that opened the section, linked from the globals' chain head.
typedef struct lm_handler_frame {
  struct lm_handler_frame* link;
  int32_t open;  ///< nonzero while linked
} lm_handler_frame;

typedef void (*lm_debug_proc)(int16_t code, int32_t value);
typedef int16_t (*lm_purge_proc)(memory_ref ref, lmm_globals* globals, int16_t verb);
typedef int32_t (*lm_cache_free_proc)(lmm_globals* globals, memory_ref excluded, int32_t wanted);
typedef void (*lm_no_handler_proc)(lmm_globals* globals);
typedef int16_t (*lm_free_memory_proc)(int32_t wanted);

/// All state of the memory manager.
struct lmm_globals {
  uint16_t mark;         ///< 0x7777
  uint16_t version;      ///< 207
  void* first_master;    ///< first master block
  void* reserve;         ///< 128 KB block given up when memory runs out
  void* current_master;  ///< where the next free slot is sought
  int32_t next_free;     ///< next free slot index there, -1 when none is known
  int32_t total;         ///< bytes held
  int32_t limit;         ///< purging starts above this
  int32_t purge_margin;  ///< extra bytes every purge asks for
  lm_debug_proc debug_proc;
  lm_purge_proc purge_proc;
  lm_cache_free_proc cache_free_proc;
  int32_t purge_file;  ///< file reference of the purge file, 0 = none
  memory_ref purge_free_list;
  memory_ref cache_list;
  int32_t id_counter;
  int32_t current_id;
  int32_t fail_info;
  lm_handler_frame* chain;
  int32_t fail_info2;
  lm_no_handler_proc no_handler;
  uint16_t last_error;
  lm_free_memory_proc free_memory_proc;
  // Bookkeeping of this implementation: which process slot the globals
  // occupy (the top bits of their memory_refs) and the master directory.
  uint32_t instance;
  void* master_directory;
};

enum { LM_MEM_RESERVE_SIZE = 131072, LM_MASTER_SLOTS = 255, LM_PURGE_MIN_BYTES = 256 };

/// Clears and starts the memory globals (limit 0: none). With no memory for
/// the first master block the failure (256) has no frame: it reaches the
/// debug proc and is a fatal engine error.
LM_EXPORT void lmMemStartup(lmm_globals* globals, int32_t limit);
/// Frees every block, the reserve, the master blocks and the purge-file
/// free list; refs of these globals are dead afterwards.
LM_EXPORT void lmMemShutdown(lmm_globals* globals);
/// A new block of count records with room for extend more (zero-filled when
/// clear is nonzero), purge priority 128, the current group id. When the heap
/// refuses, the reserve is given up and other blocks are purged; 257 (or the
/// purge proc's code) is raised when that is not enough, leaving nothing
/// allocated.
LM_EXPORT memory_ref lmAllocateNewRef(lmm_globals* globals, uint16_t rec_size, int32_t count,
                                      int16_t extend_size, int16_t clear);
LM_EXPORT memory_ref MemoryAllocID(lmm_globals* globals, uint16_t rec_size, int32_t count,
                                   int16_t extend_size, int32_t id);
LM_EXPORT memory_ref MemoryAllocClearID(lmm_globals* globals, uint16_t rec_size, int32_t count,
                                        int16_t extend_size, int32_t id);
LM_EXPORT memory_ref Bytes2Memory(lmm_globals* globals, const void* bytes, uint16_t rec_size, int32_t count);
LM_EXPORT memory_ref MemoryDuplicate(memory_ref ref);
LM_EXPORT memory_ref MemoryDuplicateID(memory_ref ref, int32_t id);
LM_EXPORT memory_ref DuplicateNonNilMemory(memory_ref ref);
LM_EXPORT memory_ref InitMemoryRef(lmm_globals* globals, void* block);
/// Plain zero-filled heap memory without a header, or null. Freed with
/// lmFreeMemory.
LM_EXPORT void* lmAllocMemoryClear(int32_t byte_count);
/// Frees memory from lmAllocMemoryClear or DetachMemory; null does nothing.
LM_EXPORT void lmFreeMemory(void* memory);
/// Reloads a purged block, locks it and returns its first record (valid
/// while locked and not resized). A failed reload raises its code with the
/// ref as fail info and leaves the block purged.
LM_EXPORT void* UseMemory(memory_ref ref);
LM_EXPORT void* UseForLongTime(memory_ref ref);
LM_EXPORT void* UseMemoryRecord(memory_ref ref, int32_t index, int32_t ignored, int16_t lock);
LM_EXPORT void UnuseMemory(memory_ref ref);
LM_EXPORT void GetMemoryRecord(memory_ref ref, int32_t index, void* destination);
LM_EXPORT void* lmMemoryPtr(memory_ref ref);
LM_EXPORT int16_t GetAccessCtr(memory_ref ref);
LM_EXPORT int32_t GetMemorySize(memory_ref ref);
/// Changes the record count, growing the block by the extend size when it
/// has no room; never shrinks the allocation. A failed growth raises with
/// the ref as fail info and leaves the block as it was.
LM_EXPORT void SetMemorySize(memory_ref ref, int32_t count);
LM_EXPORT int16_t GetMemoryRecSize(memory_ref ref);
LM_EXPORT void SetMemoryRecSize(memory_ref ref, uint16_t rec_size, int16_t extend_size);
LM_EXPORT int32_t GetByteSize(memory_ref ref);
LM_EXPORT int32_t lmGetByteSize(uint16_t rec_size, int32_t count);
LM_EXPORT int32_t lmMemorySize(memory_ref ref);
LM_EXPORT int16_t GetMemoryExtendSize(memory_ref ref);
LM_EXPORT void SetMemoryExtendSize(memory_ref ref, int16_t extend_size);
LM_EXPORT memory_ref ForceMinimumMemorySize(memory_ref ref);
LM_EXPORT void UnuseAndZero(memory_ref ref);
/// Opens count records at index (index = count appends without clearing)
/// and returns the first, locked: one lock more than an unlocked block had,
/// as many as a locked one had. Release with UnuseMemory.
LM_EXPORT void* InsertMemory(memory_ref ref, int32_t index, int32_t count);
LM_EXPORT void* AppendMemory(memory_ref ref, int32_t count, int16_t clear);
/// Closes count records at index; count 0 does nothing, not even a reload.
LM_EXPORT void DeleteMemory(memory_ref ref, int32_t index, int32_t count);
LM_EXPORT void MemoryCopy(memory_ref source, memory_ref target);
LM_EXPORT void MemoryAppend(memory_ref target, memory_ref source);
LM_EXPORT int16_t EqualMemory(memory_ref a, memory_ref b);
LM_EXPORT void lmMemInsert(memory_ref ref, int32_t offset, int32_t count, int32_t end);
LM_EXPORT void lmMemDelete(memory_ref ref, int32_t offset, int32_t count, int32_t end);
/// Frees the block and its purge-file range whatever its lock count.
LM_EXPORT void DisposeMemory(memory_ref ref);
LM_EXPORT void DisposeNonNilMemory(memory_ref ref);
LM_EXPORT void DisposeUsedMemory(memory_ref ref);
LM_EXPORT void DisposeFailedMemory(memory_ref ref);
LM_EXPORT int32_t DisposeNonNilFailedMemory(memory_ref ref);
LM_EXPORT void UnuseAndDispose(memory_ref ref);
LM_EXPORT void UnuseFailedMemory(memory_ref ref);
/// Takes the block out of the manager; the caller owns the returned memory
/// (header first) and frees it with lmFreeMemory.
LM_EXPORT void* DetachMemory(memory_ref ref);
LM_EXPORT int32_t lmUniqueMemoryID(lmm_globals* globals);
LM_EXPORT int32_t GetMemoryRefID(memory_ref ref);
LM_EXPORT void SetMemoryRefID(memory_ref ref, int32_t id);
LM_EXPORT void ChangeAllMemoryID(lmm_globals* globals, int32_t old_id, int32_t new_id);
/// Frees every block of the group (every block for id 0), locked or not,
/// except the manager's own purge-file free list.
LM_EXPORT void DisposeAllMemory(lmm_globals* globals, int32_t id);
LM_EXPORT void DisposeAllFailedMemory(lmm_globals* globals, int32_t id);
LM_EXPORT void UnuseAllMemory(lmm_globals* globals, int32_t id);
LM_EXPORT void UnuseAllFailedMemory(lmm_globals* globals, int32_t id);
LM_EXPORT int32_t GetAllMemorySize(lmm_globals* globals, int32_t id, int16_t bytes);
LM_EXPORT lmm_globals* GetGlobalsFromRef(memory_ref ref);
LM_EXPORT void SetMemoryPurge(memory_ref ref, int16_t priority, int16_t discard);
LM_EXPORT uint16_t GetMemoryPurge(memory_ref ref);
/// Frees at least wanted bytes: the free-memory proc alone when set, else
/// the cache free proc, then unlocked resident blocks of 256 bytes or more
/// by rising priority up to 224 (excluded skipped). 0, 257 when short, or
/// the purge proc's code.
LM_EXPORT int16_t MemoryPurge(lmm_globals* globals, int32_t wanted, memory_ref excluded);
/// Purges every unlocked resident block of exactly this id (of 256 bytes or
/// more, whatever its priority); 258 before virtual memory is on.
LM_EXPORT int16_t PurgeAllMemory(lmm_globals* globals, int32_t id);
/// Installs the purge proc (null: lmStandardPurgeProc) and the purge file,
/// and starts it with verb 0; returns its code.
LM_EXPORT int16_t InitVirtualMemory(lmm_globals* globals, lm_purge_proc proc, int32_t file);
/// The standard virtual memory: verb 0 start, 1 purge to the file, 2 reload
/// (256 when memory is short), 3 drop the file copy. 258 without a purge
/// file; -1 when the file cannot be positioned, read or written.
LM_EXPORT int16_t lmStandardPurgeProc(memory_ref ref, lmm_globals* globals, int16_t verb);
LM_EXPORT int32_t lmStandardFreeProc(lmm_globals* globals, memory_ref excluded, int32_t wanted);
LM_EXPORT int32_t MemoryToCStr(memory_ref ref);
LM_EXPORT int32_t CStrToMemory(memory_ref ref);
LM_EXPORT int32_t MemoryToPStr(memory_ref ref);
LM_EXPORT int32_t PStrToMemory(memory_ref ref);
LM_EXPORT void* UseMemoryToCStr(memory_ref ref);
/// Adds the count in front (16-bit lists) and locks; raises 523 for more
/// than 255 records.
LM_EXPORT void* UseMemoryToPStr(memory_ref ref);
LM_EXPORT int32_t UnuseMemoryFromCStr(memory_ref ref);
LM_EXPORT int32_t UnuseMemoryFromPStr(memory_ref ref);

// Byte utilities
/// A positive count moves bytes allowing overlap; zero or below copies the
/// negated count backwards, source and destination naming the ends (one
/// past the last byte) of the ranges.
LM_EXPORT void lmBlockMove(const void* source, void* destination, int32_t count);
LM_EXPORT void lmFillBlock(void* address, int32_t count, uint8_t value);
LM_EXPORT int16_t lmEqualStruct_1b(const void* a, const void* b, int32_t count);

// ---------------------------------------------------------------------------
// Failure frames

LM_EXPORT void lmPushHandler(lmm_globals* globals, lm_handler_frame* frame);
LM_EXPORT void lmSuccess(lmm_globals* globals);
/// With a frame: records the failure and leaves for the innermost frame's
/// catch part. With no frame: the no-handler path, then a fatal engine
/// error (the failing operation never carries on).
LM_EXPORT void lmFailure(lmm_globals* globals, int16_t code, int32_t info);
LM_EXPORT void lmFailNotError(lmm_globals* globals, int16_t allowed, int16_t code);
LM_EXPORT void lmSetFailInfo(lmm_globals* globals, int16_t code, int32_t info, int32_t info2);
LM_EXPORT int32_t lmProcessError(int32_t code);
/// The standard debug proc: asks the calling thread's message loop to quit.
LM_EXPORT void lmDebugProc(int16_t code, int32_t value);

// ---------------------------------------------------------------------------
// Engine globals

/// One display character: a count and up to three UTF-16 units.
typedef struct lm_display_char {
  int16_t count;
  uint16_t chars[3];
} lm_display_char;

/// The drawing device of a document and of the globals' offscreen drawing.
typedef struct graf_device {
  HWND window;       ///< window whose context is fetched on demand; 0 = bare context
  HPALETTE palette;  ///< selected and realised whenever the context is fetched
  lm_color bk_color;
  co_ordinate origin;
  HRGN clip_region;
  HRGN update_region;
  int32_t clip_state[13];  ///< copy of what the clip was last built from
  int32_t clip_changed;    ///< nonzero: rebuild the clip
  uint32_t color_flags;    ///< OR-ed into every colour given to GDI
  HGDIOBJ saved_font;
  HPALETTE saved_palette;
  HGDIOBJ saved_bitmap;
  HDC hdc;
  int32_t machine_ref;  ///< kept by the document code
  HDC screen_dc;
  HDC saved_dc;
  int32_t area_flags;  ///< kept by the document code
  memory_ref device_state_stack;
  memory_ref poly_ref;
  memory_ref picture_ref;
  uint32_t resolution;  ///< dpi: horizontal low 16 bits, vertical high 16 bits
  HDC print_dc;
  scale_rec scale;
  int32_t use_count;  ///< nesting of lmGetPlatformDevice
  int32_t measure_nesting;
  memory_ref hilite_shape;  ///< kept by the document code
} graf_device;

/// The 17 style procedure slots of every style_info.
enum {
  LM_STYLE_INIT,
  LM_STYLE_INSTALL_FONT,
  LM_STYLE_MEASURE,
  LM_STYLE_MERGE,
  LM_STYLE_CHAR_INFO,
  LM_STYLE_DRAW,
  LM_STYLE_DUP,
  LM_STYLE_DELETE,
  LM_STYLE_ALTER,
  LM_STYLE_SAVE,
  LM_STYLE_COPY_TEXT,
  LM_STYLE_DELETE_TEXT,
  LM_STYLE_SETUP_INSERT,
  LM_STYLE_TRACK_CTL,
  LM_STYLE_ACTIVATE,
  LM_STYLE_BYTES_TO_UNICODE,
  LM_STYLE_UNICODE_TO_BYTES,
  LM_STYLE_PROC_COUNT
};

/// The 7 paragraph procedure slots of every par_info.
enum {
  LM_PAR_LINE_MEASURE,
  LM_PAR_LINE_GLITTER,
  LM_PAR_TAB_MEASURE,
  LM_PAR_TAB_DRAW,
  LM_PAR_DUP,
  LM_PAR_DELETE,
  LM_PAR_ALTER,
  LM_PAR_PROC_COUNT
};

/// The 33 hook slots of lm_hooks.
enum {
  LM_HOOK_INIT_LINE,
  LM_HOOK_LINE_ADJUST,
  LM_HOOK_LINE_VALIDATE,
  LM_HOOK_LINE_PARSE,
  LM_HOOK_HYPHENATE,
  LM_HOOK_TEXT_LOAD,
  LM_HOOK_TEXT_BREAK,
  LM_HOOK_DRAW_CURSOR,
  LM_HOOK_IDLE,
  LM_HOOK_PT2OFFSET,
  LM_HOOK_INIT_FONT,
  LM_HOOK_SPECIAL_CHAR,
  LM_HOOK_AUTO_SCROLL,
  LM_HOOK_SCROLL_ADJUST,
  LM_HOOK_DRAW_SCROLL,
  LM_HOOK_DRAW_PAGE,
  LM_HOOK_BITMAP_MODIFY,
  LM_HOOK_WAIT,
  LM_HOOK_ENHANCE_UNDO,
  LM_HOOK_PAR_BOUNDARY,
  LM_HOOK_MODIFY_CONTAINER,
  LM_HOOK_SMART_QUOTES,
  LM_HOOK_POST_PAGINATE,
  LM_HOOK_TEXT_INCREMENT,
  LM_HOOK_EXAMINE_CLICK,
  LM_HOOK_SET_GRAF_DEVICE,
  LM_HOOK_PAGE_MODIFY,
  LM_HOOK_BREAK_INFO,
  LM_HOOK_CHAR_CLASS,
  LM_HOOK_INSERT_QUERY,
  LM_HOOK_SUBSET_DRAW,
  LM_HOOK_BK_IMAGE,
  LM_HOOK_SUBSET_MEASURE,
  LM_HOOK_COUNT
};

typedef struct style_procs {
  lm_proc slot[LM_STYLE_PROC_COUNT];
} style_procs;

typedef struct par_procs {
  lm_proc slot[LM_PAR_PROC_COUNT];
} par_procs;

typedef struct lm_hooks {
  lm_proc slot[LM_HOOK_COUNT];
} lm_hooks;

/// A font record. Names are a 16-bit length and up to 64 UTF-16 units (or a
/// zero-terminated string when flag 0x0001 / 0x0040 says so).
typedef struct font_info {
  uint16_t name[65];
  uint16_t alt_name[65];
  uint16_t font_flags;
  uint16_t aux_font_short_1;
  uint16_t family;  ///< pitch and family (low byte)
  uint16_t aux_font_short_2;
  uint16_t char_set;  ///< low 12 bits the set; 0x4000/0x2000 multi-byte, 0x8000 complex script
  uint16_t code_page;
  int32_t platform;         ///< 0x101 on this platform (the version word)
  int32_t aux_font_long_1;  ///< the font's locale (1024)
  /// Output precision, clip precision, quality, enumerated character set,
  /// a saved value, the font language information, two spare values.
  int32_t machine_values[8];
  int32_t aux_font_long_2;
} font_info;

enum {
  LM_FONT_NAME_CSTR = 0x0001,
  LM_FONT_NOT_FOUND_A = 0x0002,
  LM_FONT_EXISTS = 0x0004,
  LM_FONT_CHARSET_KNOWN = 0x0008,
  LM_FONT_USE_ALTERNATE = 0x0020,
  LM_FONT_ALT_CSTR = 0x0040,
  LM_FONT_TIMES_SUBSTITUTE = 0x0200,
  LM_FONT_OUT_PRECISION = 0,
  LM_FONT_CLIP_PRECISION = 1,
  LM_FONT_QUALITY = 2,
  LM_FONT_ENUM_CHARSET = 3,
  LM_FONT_SAVED_CHARSET = 4,  ///< the character set saved with the font (font flag 0x0100)
  LM_FONT_LANGUAGE_INFO = 5
};

/// The style elements the engine gives a meaning (index into styles).
enum {
  LM_STYLE_BOLD = 0,
  LM_STYLE_ITALIC = 1,
  LM_STYLE_UNDERLINE = 2,
  LM_STYLE_DOUBLE_UNDERLINE = 7,
  LM_STYLE_WORD_UNDERLINE = 8,
  LM_STYLE_DOTTED_UNDERLINE = 9,
  LM_STYLE_HIDDEN = 10,
  LM_STYLE_STRIKEOUT = 11,
  LM_STYLE_SUPERSCRIPT = 12,
  LM_STYLE_SUBSCRIPT = 13,
  LM_STYLE_ALL_CAPS = 15,
  LM_STYLE_ALL_LOWER = 16,
  LM_STYLE_SMALL_CAPS = 17,
  LM_STYLE_OVERLINE = 18,
  LM_STYLE_RELATIVE_SIZE = 20,
  LM_STYLE_SHEET_REF = 21,
  LM_STYLE_NESTED_SIZE = 23,
  LM_STYLE_ELEMENTS = 32
};

/// One point of a document's selection list (two per range; the first is
/// the insertion point when no range is selected).
typedef struct select_point {
  int32_t offset;
  memory_ref subref;  ///< the nested document the point lies in, or 0
  int32_t values[4];
  uint16_t line;   ///< index of the line piece holding the point
  uint16_t flags;  ///< 0x1 recalculate, 0x2 end of the previous line
  int32_t value;
  int32_t position;   ///< caret distance from the piece's left edge
  int32_t secondary;  ///< the second caret at a direction boundary
} select_point;

/// A character style record. Fields font_index to procs are the compared
/// part; style_flags and use_count are not.
typedef struct style_info {
  int16_t font_index;
  int16_t styles[LM_STYLE_ELEMENTS];
  uint16_t aux_short_1;  ///< extra code units per character (grouping)
  uint16_t aux_short_2;
  int16_t ascent;
  int16_t descent;
  int16_t leading;
  int16_t shift_mode;  ///< 1: super/subscript amounts are percentages
  uint16_t aux_short_3;
  uint16_t aux_short_4;
  uint16_t aux_short_5;
  uint16_t aux_short_6;
  lm_color fg_color;
  lm_color bg_color;
  uint32_t class_bits;
  int32_t style_sheet_id;
  int32_t named_style_index;
  int32_t small_caps_index;
  HGDIOBJ machine_font;        ///< platform font object
  int32_t machine_font_index;  ///< its number in the font cache
  memory_ref machine_ranges;   ///< Unicode ranges of the font, or 0
  int32_t char_width;          ///< 16.16; the integer part is the font width
  int32_t point_size;          ///< 16.16; 0 reads as 12 when measuring
  int32_t aux_long_2;
  int32_t overhang;
  int32_t aux_long_3;
  int32_t aux_long_4;
  int32_t aux_long_5;
  int32_t aux_long_6;
  int32_t procs_value_2;
  int32_t procs_value_1;
  int32_t aux_long_7[3];
  int32_t user_longs[3];
  int32_t no_continue;
  int32_t user_longs_2[2];
  int32_t embed_id;
  memory_ref embed_ref;
  int32_t aux_long_10;
  memory_ref user_data;
  style_procs procs;
  uint32_t style_flags;
  int32_t use_count;
} style_info;

/// One tab stop; in a table row the record of one column.
typedef struct tab_stop {
  int32_t tab_type;   ///< low 8 bits the kind (1 left, 2 centre, 3 right, 4 decimal), higher bits special
                      ///< flags; in a table row low 16 bits alignment + 1, bits 16 to 23 vertical alignment
  int32_t position;   ///< stops are identified by position
  int32_t leader;     ///< leader character (low 16 bits); in a table row the column's border word
  int32_t tab_value;  ///< in a table row the column's shading
} tab_stop;

/// Left, right and first-line indent (the last relative to the left one).
typedef struct par_indents {
  int32_t left_indent;
  int32_t right_indent;
  int32_t first_indent;
} par_indents;

enum { LM_MAX_TABS = 32, LM_TABLE_VALUES = 15 };

/// A paragraph format record. Every field before par_flags is the compared
/// part; par_flags, aux_par_long_15 and use_count are not.
typedef struct par_info {
  int16_t justification;    ///< 0 left, 1 centre, 2 right, 3 full
  int16_t aux_par_short_1;  ///< direction: 1 left to right, -1 right to left, 0 the system's
  uint16_t class_word;      ///< 0x0001 keep with next, 0x0004 page break before, 0x1000 bulleted
  uint16_t aux_par_short_2;
  uint16_t aux_par_short_3;
  uint16_t aux_par_short_4;
  uint16_t aux_par_short_5;
  uint16_t tab_count;  ///< 0 to 32
  tab_stop tabs[LM_MAX_TABS];
  int32_t table_columns;                  ///< 0: not a table row
  int32_t table_values[LM_TABLE_VALUES];  ///< values 1 to 15 at [0] to [14]
  int32_t style_sheet_id;
  int32_t named_style_index;
  int32_t tab_spacing;
  par_indents indents;
  int32_t aux_par_long_2;  ///< line spacing factor, 16.16; 0 single
  int32_t aux_par_long_3;  ///< extra leading
  int32_t aux_par_long_4;  ///< minimum line height
  int32_t aux_par_long_5;  ///< exact line height
  int32_t aux_par_long_6;  ///< space above
  int32_t aux_par_long_7;  ///< space below
  int32_t aux_par_long_8;  ///< left extra
  int32_t aux_par_long_9;  ///< right extra
  int32_t procs_value_2;
  int32_t procs_value_1;
  int32_t aux_par_long_10;
  int32_t aux_par_long_11;
  int32_t aux_par_long_12;
  int32_t aux_par_long_13;
  int32_t par_user_longs[8];
  int32_t aux_par_long_14;
  par_procs procs;
  uint32_t par_flags;  ///< 0x0002 style sheet
  int32_t aux_par_long_15;
  int32_t use_count;
} par_info;

/// One piece of a laid-out line.
typedef struct line_segment {
  uint16_t offset;  ///< first character, from the block's begin
  int16_t extra;
  int16_t descent;
  uint16_t flags;  ///< 0xFFFF closes a block's list
  uint16_t space_below;
  uint16_t space_above;
  uint16_t cell;
  uint16_t spare;
  int32_t container;
  rectangle bounds;
} line_segment;

/// One block of a document's text.
typedef struct text_block {
  int32_t begin;
  int32_t end;
  rectangle bounds;
  memory_ref text;  ///< UTF-16 units; 0 while still on file
  memory_ref lines;
  uint16_t flags;  ///< LM_BLOCK_*
  uint16_t line_count;
  uint16_t par_count;
  uint16_t text_flags;  ///< 0x1 changed, 0x4 16-bit on file, 0x8 rebuilding
  int32_t file_position;
  int32_t kind;
  int32_t first_line;
  int32_t first_par;
  line_segment last_line;
  memory_ref subrefs;
  int32_t saved_value;
} text_block;

enum {
  LM_BLOCK_REBUILD = 0x0001,
  LM_BLOCK_REPLACE = 0x0002,
  LM_BLOCK_LAID_OUT = 0x0004,
  LM_BLOCK_MERGE_NEXT = 0x0010,
  LM_BLOCK_HIDDEN = 0x0020,
  LM_BLOCK_WHOLE_REBUILD = 0x0080,
  LM_BLOCK_FAKE = 0x0100,
  LM_BLOCK_CONTINUES = 0x0400,
  LM_BLOCK_DIRECTION = 0x0800,
  LM_BLOCK_TABLE = 0x1000,
  LM_BLOCK_NEW = 0x4000,
  LM_TEXT_CHANGED = 0x1,
  LM_TEXT_WIDE_ON_FILE = 0x4,
  LM_TEXT_REBUILDING = 0x8
};

/// One run of a run list: where it begins and the record it uses.
typedef struct style_run {
  int32_t offset;
  uint16_t index;  ///< 0xFFFF: no record
  uint16_t spare;
} style_run;

/// A walk over the style (and paragraph) runs of a document.
typedef struct style_walk {
  int32_t offset;
  style_info* cur_style;
  par_info* cur_par;
  font_info* cur_font;
  style_run* next_style_run;
  style_run* next_par_run;
  style_run* cur_style_run;
  style_run* cur_par_run;
  style_info* style_base;
  par_info* par_base;
  font_info* font_base;
  void* source_links;
  void* cur_source_link;
  void* target_links;
  void* cur_target_link;
  style_info work_style;
  select_pair hilite_range;
  lorim_rec* hilite_doc;
  int32_t hilite_intensity;
  int32_t cur_font_index;
  int32_t text_size;
  uint32_t doc_flags;
  int16_t cur_sheet;
  lm_globals* globals;
  memory_ref style_runs_ref;
  memory_ref par_runs_ref;
  int32_t* last_style_offset;
  int32_t* last_par_offset;
  int32_t num_styles;
  int32_t num_pars;
} style_walk;

/// One tab, zero-width special character or jump over an exclusion area
/// inside the line being built; the list closes with offset 0x7FFFFFF0.
typedef struct line_special_rec {
  int32_t offset;
  int32_t width;
  int32_t gap_start;
  int32_t gap_left;
  int32_t resume;
  int32_t measured_width;
  uint16_t tab_word;
  uint16_t char_class;
} line_special_rec;

/// What every line procedure receives while one block is built into lines.
typedef struct line_build_state {
  uint16_t flags;  ///< last piece's flags of the previous line
  uint16_t saved_flags;
  uint16_t side_by_side;
  uint16_t repeating;
  int32_t extra_top;
  int32_t extra_left;
  int32_t extra_bottom;
  int32_t extra_right;
  int32_t line_chars;
  int32_t chars_left;
  style_walk* walk;
  text_block* block;
  line_segment* segment;  ///< where the next line starts
  uint16_t segments_free;
  uint16_t line_pieces;
  int32_t* locs;
  uint16_t* classes;
  int32_t* locs_base;
  uint16_t* classes_base;
  rectangle available;
  rectangle line;
  rectangle page_bounds;
  memory_ref lines_ref;
  memory_ref specials_ref;
  memory_ref exclusion_ref;
  rectangle* first_container;
  rectangle* current_container;
  rectangle* line_container;
  int32_t container_index;
  int32_t line_end_container;
  int32_t last_container;
  int32_t per_page;
  int32_t previous_container;
  int32_t saved_previous_container;
  int32_t saved_bottom;
  int32_t page_offset_v;
  int32_t page_offset_h;
  rectangle previous_line;
  uint8_t spare[4];
  int32_t left_limit;
  int32_t right_limit;
  int16_t placing;  ///< 1 or -3 while only re-placing lines
  uint16_t saved_offset;
  int32_t extra_height;
  int32_t extra_below;
  uint32_t table;
  int32_t table_fields[3];
  int32_t cell_extras[4];  ///< top, left, bottom, right
  uint16_t cell_word;
  int16_t no_spacing;
  rectangle cell_rect;
  rectangle row_bounds;
  rectangle cell_area;
  uint8_t table_spare[8];
  int32_t table_spare_longs[2];
  int16_t previous_class_word;
  int16_t tallest;
  // The table row being laid out: table is its ID, table_fields the cell's
  // justification, column (from 1) and column count, cell_extras[1] and [3]
  // the cell's insets, cell_rect the cell with its border halves,
  // cell_area its wrap rectangle within them, row_bounds the table's
  // rectangle.
  int32_t row_first_container;
  int32_t row_last_container;
  int32_t row_bottom;
  select_pair table_range;
  int32_t first_row_end;
  int32_t last_row_begin;
  int32_t row_first_piece;  ///< index of the row's first line piece in the block
} line_build_state;

/// One slot of the character-location cache.
typedef struct char_locs_slot {
  memory_ref positions;  ///< 32-bit positions, one more than the block's characters
  memory_ref classes;    ///< 16-bit classes
  int32_t begin;         ///< -1: empty
  int32_t end;
  int32_t doc_id;  ///< 0 in an empty slot
  int32_t use_count;
  uint32_t taken;  ///< when the slot was last given a block; the oldest idle slot is reused first
} char_locs_slot;

enum { LM_CHAR_LOCS_SLOTS = 16 };

typedef void (*lm_extend_proc)(void* globals_or_doc, int16_t verb);

/// Everything the documents of the engine share.
struct lm_globals {
  lmm_globals* mem_globals;
  int32_t max_offscreen;    ///< 128000: largest offscreen bitmap in bytes
  int32_t max_block_chars;  ///< 4096
  int32_t min_line_width;   ///< 16
  int32_t default_tab;      ///< 24
  uint16_t ctl_chars[14];
  lm_display_char display_chars[17];
  HGDIOBJ invisibles_font;
  uint32_t embed_value;
  lm_proc embed_callback;
  font_info default_font;
  style_info default_style;
  par_info default_par;
  lm_color default_bk;   ///< default device background
  lm_color transparent;  ///< a text background equal to it is not painted
  lm_display_char bullet;
  lm_hooks hooks;
  lm_proc embed_proc2;
  memory_ref file_handlers;
  memory_ref offscreen_shape;
  graf_device* current_device;
  graf_device offscreen_device;
  int32_t offscreen_nesting;
  rectangle offscreen_band;
  rectangle offscreen_whole;
  HBITMAP offscreen_bitmap;
  int16_t offscreen_state;
  int16_t machine_flag;
  uint32_t os_version;
  HDC screen_dc;
  int32_t bullet_indent;
  int32_t platform_kind;
  memory_ref font_cache;
  memory_ref width_buffer;
  char_locs_slot char_locs[LM_CHAR_LOCS_SLOTS];
  lm_extend_proc extend_proc;
  int32_t reserved_a;
  memory_ref machine_list;
  int32_t reserved_b;
  lm_color substitute_bk;
  int16_t whole_run_inval;
};

/// One entry of the file-key handler registry.
typedef int32_t (*lm_handler_proc)(void* doc, int16_t key, memory_ref data, int32_t* element, void* io,
                                   int32_t* out);
typedef int32_t (*lm_io_proc)(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file);

typedef struct file_handler_rec {
  int16_t key;
  uint16_t flags;  ///< 2: standard read handler, 1: standard write handler
  lm_handler_proc read_handler;
  lm_handler_proc write_handler;
  lm_io_proc read_proc;
  lm_io_proc write_proc;
} file_handler_rec;

LM_EXPORT void lmInit(lm_globals* globals, lmm_globals* mem_globals);
LM_EXPORT void lmShutdown(lm_globals* globals);
LM_EXPORT void lmSetStandardProcs(lm_globals* globals);
LM_EXPORT void lmInitStandardHandlers(lm_globals* globals);
LM_EXPORT void lmInitOneHandler(file_handler_rec* record, int16_t key);
LM_EXPORT void lmExtendProc(void* globals_or_doc, int16_t verb);
LM_EXPORT int32_t lmMergeProc(void* a, void* b, void* c, void* d, void* e, void* f);
LM_EXPORT void lmEnhanceUndo(void* a, void* b, void* c, void* d);
LM_EXPORT void lmWaitProc(void* a, void* b, void* c, void* d);
LM_EXPORT void lmDrawScrollProc(void* a, void* b, void* c, void* d);

// ---------------------------------------------------------------------------
// Document record

/// The document information record, read and replaced whole.
typedef struct doc_info {
  uint32_t attributes;  ///< LM_DOCINFO_*
  int32_t values_a[3];
  int16_t shorts_a[4];  ///< [LM_DOCINFO_PAGE_COUNT]: the number of pages
  int32_t value_b;
  int16_t geometry_a;       ///< A: part of the geometry
  int16_t geometry_b;       ///< B: part of the geometry
  int32_t page_values[17];  ///< LM_PAGE_* name the slots
  int16_t shorts_b[5];
  int16_t unused_b;
  int32_t values_c[3];
  int16_t shorts_c[4];
  int32_t values_d[2];
  int16_t shorts_d[3];
  int16_t unused_d;
  int32_t values_e[2];
  rectangle rects_a[5];
  int32_t refs_and_values[15];  ///< the first six are blocks freed with the document
  rectangle rects_b[2];
  int32_t value_f;
} doc_info;

enum {
  LM_DOCINFO_REPEAT_DOWN = 0x1,
  LM_DOCINFO_REPEAT_ACROSS = 0x2,
  LM_DOCINFO_PAGINATE = 0x4,
  LM_DOCINFO_STAY_IN_CONTAINER = 0x10,
  LM_DOCINFO_NOT_PAGINATED = 0x40,
  LM_DOCINFO_PAGE_INDENTS = 0x40000000,
  LM_DOCINFO_OWNED_REFS = 6
};

/// doc_info::shorts_a: the slot of the number of pages.
enum { LM_DOCINFO_PAGE_COUNT = 3 };

/// The slots of doc_info::page_values.
enum {
  LM_PAGE_GAP_DOWN = 0,    ///< C: the vertical gap between repeated pages
  LM_PAGE_GAP_ACROSS = 1,  ///< D: the horizontal gap between repeated pages
  LM_PAGE_RECT_TOP = 2,    ///< the page rectangle, [2..5]
  LM_PAGE_RECT_LEFT = 3,
  LM_PAGE_RECT_BOTTOM = 4,
  LM_PAGE_RECT_RIGHT = 5,
  LM_PAGE_INDENT_TOP = 6,  ///< the extra page indents, [6..9]
  LM_PAGE_INDENT_LEFT = 7,
  LM_PAGE_INDENT_BOTTOM = 8,
  LM_PAGE_INDENT_RIGHT = 9,
  LM_PAGE_COLOR = 15,  ///< RGB in the low 24 bits
  LM_PAGE_BORDER = 16
};

typedef struct lm_control_inst lm_control_inst;

/// The two marks of the last drawing, in lorim_rec::draw_marks (vertical
/// position) and lorim_rec::saved_values (container).
enum { LM_MARK_BOTTOM = 0, LM_MARK_TOP = 1 };

/// The slots of lorim_rec::values_g the layout fills.
enum {
  LM_LAYOUT_OVERFLOW = 0,    ///< the overflow state of the last block (a height notice reads and clears it)
  LM_LAYOUT_WIDEST_LINE = 1  ///< the widest laid-out line, from its block's left
};

/// One document: the single record of its lm_ref.
struct lorim_rec {
  lm_globals* globals;
  int32_t data_version;
  int32_t version;  ///< 0x40004
  int32_t value_257;
  int32_t author;
  uint32_t attributes;  ///< LM_ATTR_*
  uint32_t attributes2;
  uint32_t shared_flags;  ///< LM_SHARED_*
  int32_t type_value;
  lm_ref master;
  lm_ref self;
  int32_t text_size;
  select_pair saved_pairs[2];
  int32_t tab_base;
  co_ordinate scroll;
  co_ordinate saved_scroll;
  int32_t caret_values[2];
  rectangle doc_bounds;
  int32_t text_top;
  int32_t text_bottom;
  int32_t saved_values[2];  ///< LM_MARK_*: the marks' containers
  scale_rec scale;          ///< the working factor (0 when n = d)
  lm_color page_color;
  uint32_t resolution;
  int32_t given_scale;  ///< the factor as given to lmSetScaling
  int16_t saved_shorts[4];
  uint16_t insert_style;
  uint16_t num_selects;
  int16_t select_short_a;
  int16_t select_short_9;
  int16_t select_short_b;
  uint16_t default_style;
  int32_t default_named_style;
  int32_t minus_one[2];
  graf_device device;
  lm_ref self_again;
  memory_ref selections;
  memory_ref vis_area;
  memory_ref exclude_area;
  memory_ref page_area;
  int32_t forced_break;
  int32_t vis_top;
  int32_t vis_left;
  memory_ref text_blocks;
  memory_ref current_blocks;
  memory_ref style_list;
  memory_ref par_list;
  memory_ref font_list;
  memory_ref source_links;
  memory_ref target_links;
  memory_ref style_runs;
  memory_ref par_runs;
  memory_ref named_styles;
  memory_ref par_exclusions;
  lm_hooks hooks;
  lm_ref linked_doc;
  int32_t change_ctr;
  int32_t mem_id;
  memory_ref pending_keys;
  memory_ref owned_block;
  memory_ref long_list;
  doc_info info;
  memory_ref container_refs;
  memory_ref active_subref;
  int32_t direction;
  int32_t lock_id;
  int32_t unique_ctr;
  int32_t values_g[4];  ///< LM_LAYOUT_*
  int32_t saved_values2[2];
  lm_ref nested[8];
  memory_ref owned_block2;
  memory_ref import_base;
  memory_ref export_base;
  int16_t export_state;  ///< 2 while an export filter walks the text
  memory_ref embed_ref;
  lm_control_inst* control;
  memory_ref global_named_styles;
  memory_ref extra_structs;
  memory_ref caps_list;
  memory_ref subref_states;
  // Nested documents (subrefs): the subref that last took the focus by a
  // click or a focus move, the entered levels that can hold the caret, the
  // word exchanged with an entered subref, and the flag an import sets
  // while it runs (subrefs are then only appended to their block's list).
  memory_ref focus_subref;
  int32_t focusable_depth;
  int32_t subref_word;
  int32_t import_in_progress;
  int32_t cache_file;
  lm_proc cache_read_proc;  ///< an lm_io_proc: the cache file's own read procedure
  memory_ref background_list;
  // Kept by the editing, display and layout code.
  int32_t inserted_since_repair;
  int32_t anchor;
  int32_t draw_marks[2];  ///< LM_MARK_*: the marks' vertical positions
  int32_t line_char_limit;
  rectangle draw_rect;
  int16_t pending_draw_mode;  ///< the draw mode the pending keys go in with (0: none pending)
  // Keyed format: the character tables of 8-bit text (Macintosh, Windows,
  // Symbol, equation font), pointed at the built-in ones by the reader, and
  // the keys a save leaves out (set by the native export filter).
  const uint16_t* char_tables[4];
  uint32_t file_omit_flags;
  // Keyed format, document writer: the file a cached save is writing when
  // that file is the document's own cache file; 0 otherwise.
  int32_t save_target;
  // Keyed format: the seventh text of the document information (key 15),
  // which the information record has no slot for; freed with the document.
  memory_ref info_text_7;
  // Scrolling (with scroll the origin, saved_scroll the position,
  // saved_shorts the scroll parameters and minus_one the alignment masks):
  // the position before the last move, the scroll-bar values last handed
  // out (horizontal and vertical value, horizontal and vertical maximum),
  // the inset of the visible area before pixels are scrolled, and the
  // caret's offset from the visible area's top-left while it keeps its
  // place in the window.
  co_ordinate previous_scroll;
  int16_t reported_scroll[4];
  int16_t vis_inset;
  co_ordinate caret_place;
  // Control library: the document's copy of its control's notification
  // mask, which the engine hooks read (0 without a control).
  uint32_t control_notify;
  // The background image (an lm_bk_image record, 0 for none) that the
  // standard bitmap-modify hook hands to the background-image hook.
  memory_ref bk_image;
  // A scrap document (made by lmCopy): the copied ranges, rebased so the
  // first begins at 0, so that a paste keeps the gaps between them. Kept
  // apart from the kept ranges (owned_block), which edits move.
  memory_ref scrap_ranges;
  // Equation engine: the block the application keeps with the document and
  // the block attached to it (its text follows an evaluator export). Both
  // belong to the document and are freed with it; 0 when none. Neither is
  // stored in files nor carried by copies.
  memory_ref app_ref;
  memory_ref attached_ref;
};

/// What the standard bitmap-modify hook reads of a background image: it is
/// drawn while both state fields are 0.
typedef struct lm_bk_image {
  int32_t state;
  int16_t state_2;
} lm_bk_image;

/// The background-image hook (slot LM_HOOK_BK_IMAGE): the document, the
/// image record, a device context, three zero values and the drawing origin.
typedef void (*lm_bk_image_proc)(lorim_rec* doc, lm_bk_image* image, HDC dc, intptr_t zero_1, intptr_t zero_2,
                                 intptr_t zero_3, co_ordinate* origin);

enum {
  LM_ATTR_NO_WRAP = 0x1,
  LM_ATTR_LINE_END_JOINS = 0x2,
  LM_ATTR_NO_CARET = 0x8,
  LM_ATTR_NO_SCROLL = 0x10,
  LM_ATTR_HIDE_HIDDEN = 0x40,
  LM_ATTR_PLAIN_DEVICE = 0x800000,
  LM_ATTR_GEOMETRY_CHANGED = 0x2000000,
  LM_ATTR_NO_WRAP_EITHER = 0x40000000,
  LM_ATTR_DELETED = (int32_t)0x80000000,
  LM_ATTR2_CREATED = 0x8000,
  LM_ATTR2_LISTS_SHARED = 0x20000000,
  LM_SHARED_LISTS = 0x1,
  LM_SHARED_DEVICE = 0x2,
  LM_SHARED_VIS = 0x4,
  LM_SHARED_PAGE = 0x8,
  LM_SHARED_EXCLUDE = 0x10,
  LM_AREA_PAGE = 0x1,
  LM_AREA_VIS = 0x2,
  LM_AREA_EXCLUDE = 0x4,
  LM_AREA_SCALING = 0x8,
  LM_DOC_VERSION = 0x40004
};

/// Device argument of lmNew: the machine's default device, or a plain copy
/// of the globals' default device.
#define LM_DEFAULT_DEVICE ((intptr_t)0)
#define LM_COPY_DEVICE ((intptr_t)-1)

/// A new document, or 0 when making it failed (nothing is left behind).
/// device: LM_DEFAULT_DEVICE, LM_COPY_DEVICE, or an HWND / HDC value to open.
LM_EXPORT lm_ref lmNew(lm_globals* globals, intptr_t device, memory_ref vis_area, memory_ref page_area,
                       memory_ref exclude_area, uint32_t attributes);
LM_EXPORT lm_ref lmNewShell(lm_globals* globals);
LM_EXPORT lm_ref lmNewShared(lm_ref master, intptr_t device, memory_ref vis_area, memory_ref page_area,
                             memory_ref exclude_area, uint32_t attributes);
LM_EXPORT void lmShareRefs(lm_ref doc, lm_ref master, uint32_t flags);
/// An empty twin with the same areas, attributes and information. Raises
/// 256 when the new document cannot be made.
LM_EXPORT lm_ref lmDuplicate(lm_ref doc);
LM_EXPORT void lmDispose(lm_ref doc);
LM_EXPORT void lmFailureDispose(lm_ref doc);
LM_EXPORT void lmSetDefaultStyle(lm_ref doc, const style_info* style, int16_t draw_mode);
LM_EXPORT void lmGetDefaultStyle(lm_ref doc, style_info* style);
LM_EXPORT void lmSetDefaultPar(lm_ref doc, const par_info* par, int16_t draw_mode);
LM_EXPORT void lmSetDefaultFont(lm_ref doc, const font_info* font, int16_t draw_mode);
LM_EXPORT int32_t lmTextSize(lm_ref doc);
LM_EXPORT int32_t lmFileVersion(lm_ref doc);
LM_EXPORT uint32_t lmGetAttributes(lm_ref doc);
LM_EXPORT uint32_t lmGetAttributes2(lm_ref doc);
LM_EXPORT int16_t lmSetAttributes(lm_ref doc, uint32_t attributes);
LM_EXPORT int16_t lmSetAttributes2(lm_ref doc, uint32_t attributes);
LM_EXPORT void lmGetDocInfo(lm_ref doc, doc_info* info);
LM_EXPORT void lmSetDocInfo(lm_ref doc, const doc_info* info, int16_t invalidate, int16_t draw_mode);
LM_EXPORT int32_t lmGetChangeCtr(lm_ref doc);
LM_EXPORT void lmSetChangeCtr(lm_ref doc, int32_t value);
LM_EXPORT void lmSetAuthor(lm_ref doc, int32_t author);
LM_EXPORT int32_t lmGetAuthor(lm_ref doc);
LM_EXPORT int16_t lmSetLockID(lm_ref doc, int32_t id);
LM_EXPORT int32_t lmGetLockID(lm_ref doc);
LM_EXPORT void lmSetDefaultDevice(lm_ref doc, const graf_device* device);
LM_EXPORT void lmGetDefaultDevice(lm_ref doc, graf_device* device);
/// A device on the same window as the document's (a plain copy of the
/// document's device when it has no window).
LM_EXPORT void lmInitSameDevice(lm_ref doc, graf_device* device);
LM_EXPORT void lmSetDevicePalette(lm_ref doc, HPALETTE palette);
LM_EXPORT HPALETTE lmGetDevicePalette(lm_ref doc);
LM_EXPORT void lmSetHooks(lm_ref doc, const lm_hooks* hooks, int16_t invalidate);
LM_EXPORT void lmGetHooks(lm_ref doc, lm_hooks* hooks);
LM_EXPORT void lmSetOrigin(lm_ref doc, const co_ordinate* origin);
LM_EXPORT void lmGetOrigin(lm_ref doc, co_ordinate* origin);
LM_EXPORT lm_globals* lmGetGlobals(lm_ref doc);
LM_EXPORT void lmSetAreas(lm_ref doc, memory_ref vis_area, memory_ref page_area, memory_ref exclude_area);
LM_EXPORT void lmGetAreas(lm_ref doc, memory_ref vis_area, memory_ref page_area, memory_ref exclude_area);
LM_EXPORT memory_ref lmGetPageArea(lm_ref doc);
LM_EXPORT memory_ref lmGetVisArea(lm_ref doc);
LM_EXPORT memory_ref lmGetExcludeArea(lm_ref doc);
LM_EXPORT void lmGrowVisArea(lm_ref doc, const co_ordinate* top_left, const co_ordinate* bottom_right);
LM_EXPORT void lmOffsetAreas(lm_ref doc, int32_t h, int32_t v, int16_t page, int16_t visible,
                             int16_t exclusion);
/// Draws the pages in the shape with the erase mode (-32).
LM_EXPORT void lmErasePageArea(lm_ref doc, shape_ref shape);
LM_EXPORT void lmSetExtraStruct(lm_ref doc, int32_t value, int32_t index);
LM_EXPORT int32_t lmGetExtraStruct(lm_ref doc, int32_t index);
LM_EXPORT void lmInitExtraStruct(lorim_rec* doc);
LM_EXPORT int32_t lmExtraUniqueID(lm_ref doc);
LM_EXPORT void lmSetScaling(lm_ref doc, const scale_rec* scaling, int16_t draw_mode);
LM_EXPORT void lmGetScaling(lm_ref doc, scale_rec* scaling);
LM_EXPORT int32_t lmTotalTextHeight(lm_ref doc, int16_t paginate);
LM_EXPORT int32_t lmInCacheList(lmm_globals* globals, lm_ref doc);
LM_EXPORT void lmSetImportBase(lm_ref doc, memory_ref base);
LM_EXPORT void lmSetExportBase(lm_ref doc, memory_ref base);
LM_EXPORT memory_ref lmGetImportBase(lm_ref doc);
LM_EXPORT memory_ref lmGetExportBase(lm_ref doc);
/// The memory manager's cache free proc: drops off-screen text of cached
/// documents that can read it again from their file; the bytes freed.
LM_EXPORT int32_t lmCacheFree(lmm_globals* globals, memory_ref excluded, int32_t wanted);

// ---------------------------------------------------------------------------
// Geometry, numbers and scaling

LM_EXPORT int16_t lmEmptyRect(const rectangle* r);
LM_EXPORT int16_t lmTrulyEmptyRect(const rectangle* r);
LM_EXPORT void lmOffsetRect(rectangle* r, int32_t h, int32_t v);
LM_EXPORT void lmInsetRect(rectangle* r, int32_t h, int32_t v);
LM_EXPORT int16_t lmSectRect(const rectangle* a, const rectangle* b, rectangle* out);
LM_EXPORT int16_t lmSectOrTouchRect(const rectangle* a, const rectangle* b, rectangle* out);
LM_EXPORT void lmUnionRect(const rectangle* a, const rectangle* b, rectangle* out);
LM_EXPORT void lmTrueUnionRect(const rectangle* a, const rectangle* b, rectangle* out);
LM_EXPORT int16_t lmPtInRect(const co_ordinate* point, const rectangle* r);
LM_EXPORT int16_t lmPtInRectInset(const co_ordinate* point, const rectangle* r, const co_ordinate* inset,
                                  const scale_rec* scaling);
LM_EXPORT int32_t lmDistanceToRect(const co_ordinate* point, const rectangle* r, co_ordinate* distance);
LM_EXPORT int16_t lmCoversRect(const rectangle* a, const rectangle* b);
LM_EXPORT void lmSwapLongs(int32_t* a, int32_t* b);
LM_EXPORT int16_t lmLongToShort(int32_t value);
LM_EXPORT int32_t lmAbsoluteValue(int32_t value);
LM_EXPORT int16_t lmEqualStruct(const void* a, const void* b, int32_t count);
LM_EXPORT int16_t lmEqualStructMasked(const void* a, const void* b, const void* mask, int32_t count);
LM_EXPORT int16_t lmZeroStruct(const void* address, int32_t count);
LM_EXPORT int16_t lmGetOSConstant(int32_t code);
LM_EXPORT void lmScaleLong(int32_t factor, int32_t origin, int32_t* value);
LM_EXPORT void lmScaleShort(int32_t factor, int32_t origin, int16_t* value);
LM_EXPORT void lmScalePt(const scale_rec* scaling, const co_ordinate* offset, co_ordinate* point);
LM_EXPORT void lmScaleRect(const scale_rec* scaling, const co_ordinate* offset, rectangle* r);
LM_EXPORT void lmScaleRectToRect(const scale_rec* scaling, const rectangle* source, rectangle* destination,
                                 const co_ordinate* offset);
LM_EXPORT void lmScaleScrolledRect(const scale_rec* scaling, const co_ordinate* scroll, rectangle* r,
                                   int16_t flag);
LM_EXPORT void lmScaleVirtualRect(lorim_rec* doc, rectangle* r, int16_t numerator, int16_t denominator);

/// 16.16 fixed point: the product rounded at the last bit (0 when either is
/// 0); the quotient (0 for a zero divisor); a / (16-bit) b as 16.16.
LM_EXPORT int32_t lmMultiplyFixed(int32_t a, int32_t b);
LM_EXPORT int32_t lmDivideFixed(int32_t a, int32_t b);
LM_EXPORT int32_t lmFixedRatio(int32_t a, int16_t b);

/// 16.16 extras per space and per character that spread a justification
/// width over the text (per character, or over its spaces).
LM_EXPORT void lmJustifyExtra(const uint16_t* text, int16_t count, int32_t extra, int16_t per_character,
                              int32_t* per_space, int32_t* per_char);

// Document utilities
LM_EXPORT int32_t lmUniqueID(lm_ref doc);
/// The master at the end of the shared chain, left locked; its lm_ref goes
/// back through ref.
LM_EXPORT lorim_rec* lmUseSharedPg(lm_ref* ref);
LM_EXPORT int32_t lmGetLorimRefID(lm_ref doc);
LM_EXPORT int32_t lmGetType(lm_ref doc);
LM_EXPORT void lmSetType(lm_ref doc, int32_t value);
LM_EXPORT void lmAreaBounds(lm_ref doc, rectangle* page, rectangle* visible);
LM_EXPORT void lmSetAreaBounds(lm_ref doc, const rectangle* page, const rectangle* visible);
LM_EXPORT void lmWindowOriginChanged(lm_ref doc, const co_ordinate* old_origin,
                                     const co_ordinate* new_origin);
LM_EXPORT uint16_t lmLineBounds(const line_segment* first, rectangle* out);
LM_EXPORT void lmResetDocBounds(lorim_rec* doc);
LM_EXPORT int32_t lmFixOffset(lorim_rec* doc, int32_t offset);
LM_EXPORT void lmComputeDocHeight(lorim_rec* doc, int16_t paginate);
/// Calls a style procedure for the character runs of [begin, begin +
/// length) whose style has the class bit: kind 0 copy-text, 1 delete-text,
/// 2 activate.
LM_EXPORT void lmCallTextHook(lorim_rec* doc, int32_t value, int16_t verb, int32_t begin, int32_t length,
                              int16_t kind, int32_t e, int32_t f, int32_t g);
/// Calls the modify-container hook for one container with the two values
/// passed through (pointer-sized, so addresses pass intact).
LM_EXPORT void lmCallContainerProc(lorim_rec* doc, int32_t index, const co_ordinate* offset, int16_t verb,
                                   intptr_t x, intptr_t y);
/// A place in the page area: a container index (counting repeated pages)
/// and a vertical position.
typedef struct lm_container_point {
  int32_t index;
  int32_t v;
} lm_container_point;
/// Erases the containers from start to end (null: from the first, to the
/// last) through the modify-container hook.
LM_EXPORT void lmEraseContainerArea(lorim_rec* doc, const scale_rec* scaling, const co_ordinate* offset,
                                    const lm_container_point* start, const lm_container_point* end);
/// The signature of the modify-container hook.
typedef void (*lm_modify_container_proc)(lorim_rec* doc, int32_t container, rectangle* r,
                                         const scale_rec* scaling, const co_ordinate* offset, int16_t verb,
                                         int32_t* reference);
LM_EXPORT void lmWillDeleteFormats(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref styles,
                                   memory_ref pars);

/// Scales the page (when asked) and exclusion shapes and the sizes of every
/// style by numerator / denominator and marks the text for layout again.
LM_EXPORT void lmScaleDocument(lorim_rec* doc, int16_t numerator, int16_t denominator, int16_t scale_page);

// ---------------------------------------------------------------------------
// Style runs and style walks

/// The shared state of one run-change or run-gathering pass; zero it first.
typedef struct run_walk_rec {
  lorim_rec* doc;
  style_info* style;
  style_info* style_mask;
  par_info* par;
  par_info* par_mask;
  font_info* font;
  font_info* font_mask;
  void* tabs;
  int32_t callback_long;
  int16_t callback_short;
  int32_t max_offset;
  int32_t changed_begin;
  int32_t changed_end;
  void* list_base;
  int16_t changed;
  int16_t match_any;
  int32_t and_bits;
  int32_t or_bits;
  int16_t table_flag;
  int16_t whole_table;
} run_walk_rec;

/// Gives a run its new index: (pass, copy of the run) -> index.
typedef uint16_t (*lm_change_run_proc)(run_walk_rec* pass, style_run* run);
/// Visits a run: (pass, the run, its number within the pass from 0).
typedef void (*lm_gather_run_proc)(run_walk_rec* pass, style_run* run, int16_t number);

/// The run holding the offset; the run list is left locked.
LM_EXPORT style_run* lmFindRunFromRef(memory_ref runs, int32_t offset, int32_t* index);
LM_EXPORT style_run* lmFindStyleRun(lorim_rec* doc, int32_t offset, int32_t* index);
LM_EXPORT style_run* lmFindParStyleRun(lorim_rec* doc, int32_t offset, int32_t* index);
/// The style in force at the offset; the style list is left locked.
LM_EXPORT style_info* lmFindTextStyle(lorim_rec* doc, int32_t offset);
/// Locks what the walk needs and loads it at the offset; end every walk
/// with a null walk and the same flag.
LM_EXPORT int16_t lmPrepareStyleWalk(lorim_rec* doc, int32_t offset, style_walk* walk,
                                     int16_t walk_paragraphs);
LM_EXPORT int16_t lmWalkStyle(style_walk* walk, int32_t delta);
LM_EXPORT int16_t lmWalkNextStyle(style_walk* walk);
LM_EXPORT int16_t lmWalkPreviousStyle(style_walk* walk);
LM_EXPORT int16_t lmSetWalkStyle(style_walk* walk, int32_t offset);
LM_EXPORT void lmChangeStyleRun(memory_ref runs, run_walk_rec* pass, lm_change_run_proc change, int32_t begin,
                                int32_t end);
LM_EXPORT void lmReturnStyleInfo(memory_ref runs, run_walk_rec* pass, lm_gather_run_proc gather,
                                 int32_t begin, int32_t end);
LM_EXPORT void lmFinishStyleUpdate(lorim_rec* doc, run_walk_rec* pass, memory_ref range_runs, int16_t redraw,
                                   int16_t draw_mode);
LM_EXPORT void lmFixAllStyleRuns(lorim_rec* doc, run_walk_rec* pass);
LM_EXPORT void lmCleanupStyleRuns(lorim_rec* doc, int16_t character_runs, int16_t paragraph_runs);
/// The position (from 1) of the first bad run, 0 when none.
LM_EXPORT int32_t find_bad_style(int32_t text_size, memory_ref runs, int16_t* index);
LM_EXPORT void lmDescrementRunItems(memory_ref runs, int16_t removed, int16_t new_size);

/// The first paragraph-exclusion run at or after the offset (null for an
/// empty list; else the list is left locked) and how many follow.
LM_EXPORT style_run* lmFindParExclusionRun(lorim_rec* doc, int32_t offset, int32_t* count);
/// The paragraph format in force at the offset; the list is left locked.
LM_EXPORT par_info* lmFindParStyle(lorim_rec* doc, int32_t offset);
LM_EXPORT void lmGetPadStyles(lorim_rec* doc, int32_t offset, uint16_t* style, uint16_t* par,
                              int16_t add_use);
LM_EXPORT void lmSetPadStyles(lorim_rec* doc, uint16_t style, uint16_t par, int32_t offset);
/// The range runs of a range (null: the selection): ordered pairs that do
/// not overlap, widened to whole paragraphs when asked; null when only the
/// insertion point is meant. The caller disposes the result.
LM_EXPORT memory_ref lmSetupOffsetRun(lorim_rec* doc, const select_pair* range, int16_t whole_paragraphs,
                                      int16_t trim);
/// Marks in the mask the fields in which a and b agree (mode nonzero) or
/// clears those in which they differ (mode 0); kind 0 style, 2 font, or
/// 0x8000 and up a plain array of 32-bit values.
LM_EXPORT void lmSetMaskFromFlds(const void* a, const void* b, void* mask, int16_t kind, int16_t mode,
                                 int16_t table_flag);
LM_EXPORT uint16_t lmGetInsertionStyle(lorim_rec* doc);
LM_EXPORT void lmSetNextInsertIndex(lorim_rec* doc);
LM_EXPORT void lmSetupInsertStyle(lorim_rec* doc);
LM_EXPORT void lmSetInsertionStyles(lm_ref doc, const style_info* style, font_info* font);

// Character styles of a range
LM_EXPORT int32_t lmGetStyleInfo(lm_ref doc, const select_pair* range, int16_t match_any, style_info* style,
                                 style_info* mask);
LM_EXPORT void lmSetStyleInfo(lm_ref doc, const select_pair* range, const style_info* style,
                              const style_info* mask, int16_t draw_mode);
LM_EXPORT void lmChangeStyleInfo(lorim_rec* doc, const select_pair* range, const style_info* values,
                                 const style_info* mask, int16_t draw_mode, int16_t whole_paragraphs);
LM_EXPORT void lmSetStyleClassInfo(lm_ref doc, const select_pair* range, uint32_t and_bits, uint32_t or_bits,
                                   int16_t draw_mode);
LM_EXPORT uint32_t lmGetStyleClassInfo(lm_ref doc, int32_t offset, select_pair* range);
LM_EXPORT int16_t lmSetupInsertProc(lorim_rec* doc, style_info* style, int32_t offset);
LM_EXPORT int16_t lmBasicallyEqualStyles(const style_info* a, const style_info* b);
/// From the begin offset, the first run whose style matches; begin and end
/// become its range. 0 (offsets untouched) from the text's end on.
LM_EXPORT int16_t lmFindStyleInfo(lm_ref doc, int32_t* begin, int32_t* end, const style_info* compare,
                                  const style_info* mask, const style_info* and_mask);
LM_EXPORT void lmSetStyleProcs(lm_ref doc, const style_procs* procs, const style_info* compare,
                               const style_info* mask, const style_info* and_mask, int32_t value_1,
                               int32_t value_2, int16_t redraw, int16_t draw_mode);
LM_EXPORT void lmSetNCopyColor(lorim_rec* doc, style_walk* walk);
LM_EXPORT void lmAlterStyleProc(lorim_rec* doc, style_info* old_style, style_info* new_style,
                                style_info* mask);
LM_EXPORT void lmActivateStyleProc(lorim_rec* doc, style_info* style, select_pair* range, uint16_t* text,
                                   int32_t e, int32_t f, int32_t g);
LM_EXPORT void lmCopyTextProc(int32_t value, lorim_rec* doc, int16_t verb, style_info* style,
                              int32_t run_start, int32_t offset, uint16_t* text, int32_t length);
LM_EXPORT void lmDeleteTextProc(lorim_rec* doc, int16_t verb, style_info* style, int32_t run_start,
                                int32_t offset, uint16_t* text, int32_t length);

// ---------------------------------------------------------------------------
// Font, style and mask records

/// 1 when the names (0) or alternate names (nonzero) are equal; each side's
/// stored form follows its own flags.
LM_EXPORT int16_t lmEqualFontNames(const font_info* a, const font_info* b, int16_t alternate);
/// Equal in the name's length word and first 31 units.
LM_EXPORT int16_t lmBasicallyEqualFonts(const font_info* a, const font_info* b);
LM_EXPORT int16_t lmIsPlatformFont(int32_t platform);
/// The document's font list itself (borrowed).
LM_EXPORT memory_ref lmGetFontTable(lm_ref doc);
LM_EXPORT void lmGetFontInfoRec(lm_ref doc, int16_t index, font_info* font);
/// The index of an equal font (same name and alternate name) or of the
/// appended one; -1 for a font without any name.
LM_EXPORT int16_t lmAddNewFont(lorim_rec* doc, font_info* font);
LM_EXPORT int16_t lmCrossFont(lm_ref a, lm_ref b, int16_t index);
LM_EXPORT int16_t lmAddCrossFont(lorim_rec* source, lorim_rec* target, const int16_t* index);
/// Reads the fonts of a range into font and mask (match_any: marks where
/// the range agrees with the given font); the first range's begin.
LM_EXPORT int32_t lmGetFontInfo(lm_ref doc, const select_pair* range, int16_t match_any, font_info* font,
                                font_info* mask);
/// Gives the range the font made of font 0 and the masked fields of font;
/// characters the font cannot show keep theirs.
LM_EXPORT void lmSetFontInfo(lm_ref doc, const select_pair* range, const font_info* font, font_info* mask,
                             int16_t draw_mode);
LM_EXPORT void lmSetStyleAndFont(lm_ref doc, const select_pair* range, const style_info* style,
                                 const style_info* style_mask, const font_info* font, font_info* font_mask,
                                 int16_t draw_mode);
LM_EXPORT void lmInitStyleMask(style_info* mask, int32_t value);
LM_EXPORT void lmInitParMask(par_info* mask, int32_t value);
LM_EXPORT void lmInitFontMask(font_info* mask, int32_t value);
/// Copies every 16-bit word whose mask word is nonzero; 1 when any changed.
LM_EXPORT int16_t lmSetFldsFromMask(void* destination, const void* source, const void* mask, int16_t bytes);
LM_EXPORT int16_t lmStyleMatchesCriteria(const void* record, const void* compare, const void* mask,
                                         const void* and_mask, int16_t bytes);
/// 1 plus the index of the first equal record in use at or after first, or
/// 0. Size 292 compares character styles field by field.
LM_EXPORT int16_t lmFindMatchingStyle(memory_ref list, const void* record, int16_t first, int16_t size);
LM_EXPORT int16_t lmAddStyleInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info* style);
LM_EXPORT int16_t lmAddSmallCapsStyle(lorim_rec* doc, lorim_rec* source, int16_t reason,
                                      const style_info* style);
LM_EXPORT void lmGetStyleInfoRec(lm_ref doc, int16_t index, style_info* style);
/// The style sheet with the id (a linear search), left locked when found;
/// null when there is none.
LM_EXPORT style_info* lmLocateStyleSheet(lorim_rec* doc, int16_t id, int16_t* index);
/// The style with its style sheet (id 0: the style's own) laid over it.
LM_EXPORT void lmStyleSuperImpose(lorim_rec* doc, const style_info* style, style_info* out,
                                  font_info* font_out, int16_t id);
LM_EXPORT void lmScaleStyleInfo(lorim_rec* doc, style_info* style, int16_t numerator, int16_t denominator);

// ---------------------------------------------------------------------------
// Shapes: memory_refs of rectangles, record 0 the bounds

LM_EXPORT shape_ref lmRectToShape(lmm_globals* globals, const rectangle* r);
LM_EXPORT void lmSetShapeRect(shape_ref shape, const rectangle* r);
LM_EXPORT void lmResetBounds(shape_ref shape);
LM_EXPORT void lmDisposeShape(shape_ref shape);
LM_EXPORT int16_t lmEmptyShape(shape_ref shape);
LM_EXPORT int16_t lmEqualShapes(shape_ref a, shape_ref b);
LM_EXPORT void lmShapeBounds(shape_ref shape, rectangle* bounds);
LM_EXPORT int32_t lmNumRectsInShape(shape_ref shape);
LM_EXPORT void lmAddRectToShape(shape_ref shape, const rectangle* r);
/// Adds r keeping the rectangles free of overlaps; ends for every input and
/// covers exactly the old area plus r.
LM_EXPORT void lmMergeRectToShape(shape_ref shape, const rectangle* r);
LM_EXPORT int16_t lmSectShape(shape_ref a, shape_ref b, shape_ref out);
LM_EXPORT int32_t lmSectRectInShape(shape_ref shape, const rectangle* r, rectangle* out);
LM_EXPORT int32_t lmSectOrTouchRectInShape(shape_ref shape, const rectangle* r, rectangle* out);
/// out = b less a.
LM_EXPORT void lmDiffShape(shape_ref a, shape_ref b, shape_ref out);
LM_EXPORT void lmOffsetShape(shape_ref shape, int32_t h, int32_t v);
LM_EXPORT void lmInsetShape(shape_ref shape, int32_t h, int32_t v);
LM_EXPORT void lmScaleShape(lorim_rec* doc, shape_ref shape, int16_t numerator, int16_t denominator);
LM_EXPORT int16_t lmRectInShape(shape_ref shape, const rectangle* r, const co_ordinate* offset,
                                rectangle* out);
LM_EXPORT int32_t lmPtInShape(shape_ref shape, const co_ordinate* point, const co_ordinate* offset,
                              const co_ordinate* inset, const scale_rec* scaling);
LM_EXPORT int16_t lmMaxRectInShape(shape_ref shape, rectangle* r, int32_t min_width, int16_t* index,
                                   const co_ordinate* offset);
LM_EXPORT int32_t lmExcludeRectInShape(lorim_rec* doc, rectangle* line, int32_t min_width, int32_t* top_limit,
                                       int32_t par_offset, uint32_t flags, shape_ref out);
LM_EXPORT uint32_t lmShapeDimension(shape_ref shape);
/// Erases the shape's area (cut to clip) through the modify-container hook.
LM_EXPORT void lmEraseShape(lm_ref doc, shape_ref shape, const scale_rec* scaling, const co_ordinate* offset,
                            const rectangle* clip);
/// The container (from 0) that a rectangle lies in and its page offset;
/// with repeating pages the page of its top-left corner.
LM_EXPORT int32_t lmGetSectWrapRect(lorim_rec* doc, const rectangle* r, int16_t* page,
                                    co_ordinate* page_offset);
/// Fills the list with the text ranges whose lines lie in the shape.
LM_EXPORT void lmShapeToSelections(lm_ref doc, shape_ref shape, memory_ref selections);
LM_EXPORT int32_t lmGetWrapRect(lorim_rec* doc, int32_t index, co_ordinate* page_offset);

// ---------------------------------------------------------------------------
// Paragraph formats and tabs

/// The index of an equal format, or of the new record (free slot first):
/// negative side indents become 0 and the first line never starts left of 0.
LM_EXPORT int16_t lmAddParInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, par_info* par);
LM_EXPORT int16_t lmBasicallyEqualPars(const par_info* a, const par_info* b);
/// The pen size of one side (side mask 0xFF, 0xFF00, 0xFF0000 or 0xFF000000)
/// of a border word.
LM_EXPORT int16_t lmBorderPensize(int32_t value, int32_t side_mask);
LM_EXPORT void lmGetParInfoRec(lm_ref doc, int16_t index, par_info* par);
/// Reads the formats of a range's paragraphs; the first range's begin.
LM_EXPORT int32_t lmGetParInfo(lm_ref doc, const select_pair* range, int16_t match_any, par_info* par,
                               par_info* mask);
/// As lmGetParInfo; with whole_table 0 a table row reads as its cell.
LM_EXPORT int32_t lmGetParInfoEx(lm_ref doc, const select_pair* range, int16_t match_any, par_info* par,
                                 par_info* mask, int16_t whole_table);
LM_EXPORT void lmSetParInfo(lm_ref doc, const select_pair* range, const par_info* par, const par_info* mask,
                            int16_t draw_mode);
/// table_flag nonzero: only table rows change; 0: table rows keep their
/// columns and table values.
LM_EXPORT void lmSetParInfoEx(lm_ref doc, const select_pair* range, const par_info* par, const par_info* mask,
                              int16_t table_flag, int16_t draw_mode);
LM_EXPORT void lmSetIndents(lm_ref doc, const select_pair* range, const par_indents* indents,
                            const par_indents* mask, int16_t draw_mode);
LM_EXPORT int32_t lmParMaxWidth(lm_ref doc, int32_t offset);
/// Gives every matching format (free slots included) the procedures and
/// the two values.
LM_EXPORT void lmSetParProcs(lm_ref doc, const par_procs* procs, const par_info* compare,
                             const par_info* mask, const par_info* and_mask, int32_t value_1, int32_t value_2,
                             int16_t redraw, int16_t draw_mode);
/// The indents of the range and the left and right edges of its room.
LM_EXPORT void lmGetIndents(lm_ref doc, const select_pair* range, par_indents* indents, par_indents* mask,
                            int32_t* left, int32_t* right);
LM_EXPORT void lmSetTabBase(lm_ref doc, int32_t value);
LM_EXPORT int32_t lmGetTabBase(lm_ref doc);
/// Adds, changes or (type 0) removes one stop in every paragraph of the
/// range; a paragraph with 32 stops takes no request.
LM_EXPORT void lmSetTab(lm_ref doc, const select_pair* range, const tab_stop* stop, int16_t draw_mode);
/// Applies at most 32 stops; a stop whose switch is 0 is skipped.
LM_EXPORT void lmSetTabList(lm_ref doc, const select_pair* range, memory_ref tabs, memory_ref switches,
                            int16_t draw_mode);
/// The stops of the range; a mask is -1 when every paragraph with stops
/// has the same stop.
LM_EXPORT void lmGetTabList(lm_ref doc, const select_pair* range, memory_ref tabs, memory_ref masks,
                            int32_t* left_edge);
/// ORs the given types into the stops of the paragraphs of the first range
/// only (the others keep theirs). A display change, not an edit: the change
/// count stays. Redraw nonzero lays that range out again; a draw mode
/// redraws it.
LM_EXPORT void lmSetSpecialTabFlags(lm_ref doc, const select_pair* range, memory_ref tabs, int16_t redraw,
                                    int16_t draw_mode);
/// Keeps only the low 8 bits of each stop's type, likewise.
LM_EXPORT void lmClearSpecialTabFlags(lm_ref doc, const select_pair* range, int16_t redraw,
                                      int16_t draw_mode);
/// The horizontal room of the paragraph at the offset.
LM_EXPORT rectangle* lmGetScreenOffsets(lorim_rec* doc, int32_t offset, int32_t base, rectangle* room);

// ---------------------------------------------------------------------------
// Text blocks

/// Fills the block: text given (end = begin + its count), allocated empty,
/// or left null for a deferred load (no_text nonzero); lines and subrefs.
LM_EXPORT void lmInitTextblock(lorim_rec* doc, int32_t offset, memory_ref text, text_block* block,
                               int16_t no_text);
LM_EXPORT int32_t lmNumTextblocks(lm_ref doc);
/// The block holding the offset (the next block for a block's end; the last
/// block from the text end on). Leaves the block list locked.
LM_EXPORT text_block* lmFindTextBlock(lorim_rec* doc, int32_t offset, uint16_t* index, int16_t paginate,
                                      int16_t load);
LM_EXPORT int32_t lmGetTextblock(lm_ref doc, int32_t offset, text_block* block, int16_t flag);
/// The character at the offset, its block's text left locked; null at or
/// past the text size.
LM_EXPORT uint16_t* lmTextFromOffset(lorim_rec* doc, int32_t offset, memory_ref* text, int32_t* count);
/// Splits over-long blocks and merges empty or marked ones; 1 when changed.
LM_EXPORT int16_t lmFixBadBlocks(lorim_rec* doc);
LM_EXPORT void lmMergeNonTerminatedBlocks(lm_ref doc);
/// Reads a deferred block's text from the document's cache file.
LM_EXPORT void lmTextLoadProc(lorim_rec* doc, text_block* block);
/// Where an over-long block is split, from its begin; 0 nowhere.
LM_EXPORT int32_t lmTextBreakProc(lorim_rec* doc, text_block* block);
LM_EXPORT void lmBlockToUnicode(lorim_rec* doc, text_block* block);
LM_EXPORT void lmUnicodeToBlock(lorim_rec* doc, text_block* block);
/// Gives the state's block a provisional one-line layout below the page area.
LM_EXPORT text_block* lmBuildFakeBlock(lorim_rec* doc, line_build_state* state);
/// Moves the exclusion areas attached to the paragraph at the state's line to
/// the top of the line.
LM_EXPORT void lmAttachPExclusion(lorim_rec* doc, line_build_state* state);
/// Applies the page extra indents to the state's available rectangle.
LM_EXPORT void lmSetExtraIndents(lorim_rec* doc, int32_t index, line_build_state* state, int16_t top);
LM_EXPORT void lmLineUnionRect(const line_segment* line, rectangle* r);
/// The horizontal position of the point; optionally the rectangle of its
/// whole line and the descent of its piece.
LM_EXPORT int32_t lmRectFromSelection(lorim_rec* doc, text_block* block, const select_point* point,
                                      rectangle* line_rect, int16_t* descent);
/// Aligns the cells of the block's table rows vertically within their rows.
LM_EXPORT void lmCalcTableSpace(lorim_rec* doc, text_block* block);

// ---------------------------------------------------------------------------
// Character locations

/// The block's positions, locked (measured first when no slot holds them);
/// null when every slot is held. Unlock the positions, then release.
LM_EXPORT int32_t* lmGetCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions,
                                 memory_ref* classes);
LM_EXPORT memory_ref lmFindCharLocs(lorim_rec* doc, text_block* block, int16_t* slot, memory_ref* classes,
                                    int16_t existing_only, int16_t idle_only);
LM_EXPORT void lmReleaseCharLocs(lorim_rec* doc, memory_ref positions);
LM_EXPORT void lmFreeCharLocs(lorim_rec* doc, int16_t slot);
LM_EXPORT void lmInvalCharLocs(lorim_rec* doc);
LM_EXPORT void lmPartialTextMeasure(lorim_rec* doc, text_block* block, int16_t offset, int16_t count);
LM_EXPORT void lmDeleteTextMeasure(lorim_rec* doc, text_block* block, int32_t offset, int32_t count);
LM_EXPORT void lmTextReMeasure(lorim_rec* doc, text_block* block, int32_t index);
LM_EXPORT int32_t lmInvalTextBlock(lorim_rec* doc, text_block* block, int32_t offset, int32_t length);
/// Positions of count characters of one line piece as drawn (trailing
/// blanks of a justified line take no room); the caller disposes the list.
LM_EXPORT memory_ref lmGetSpecialLocs(lorim_rec* doc, text_block* block, const line_segment* line,
                                      int16_t count, int16_t measure_mode, int32_t value);

// ---------------------------------------------------------------------------
// Line building

/// Standard line-parse hook: a piece may hold every character offered.
LM_EXPORT int32_t lmLineParse(lorim_rec* doc, line_build_state* state, const uint16_t* text,
                              line_segment* piece, int32_t piece_start, int32_t count);
/// Standard init-line hook (mode 0 block start, 1 before each line, 2 block end).
LM_EXPORT void lmInitLineProc(lorim_rec* doc, line_build_state* state, int16_t mode);
/// Standard page-modify hook.
LM_EXPORT void lmPageModify(lorim_rec* doc, int32_t page, rectangle* r);
/// Nonzero when the line after one with the given flags must begin a new page.
LM_EXPORT int16_t lmShouldBreakPage(lorim_rec* doc, line_build_state* state, uint16_t previous_flags,
                                    int32_t offset);
/// The line that holds piece *index of the block: *index becomes its first
/// piece; start and end (either may be null) get its block-relative offsets.
/// Returns the pieces in the line.
LM_EXPORT int32_t lmLineBoundary(lorim_rec* doc, text_block* block, int16_t* index, uint16_t* start,
                                 uint16_t* end);
/// Greatest descent + leading of the styles on the line that holds line;
/// the walk is put back where it was.
LM_EXPORT int32_t lmGetLineRealDescent(text_block* block, const line_segment* line, style_walk* walk);
/// Standard line-measure procedure (par_procs slot 0): measures and breaks
/// the line that starts at state->segment, leaving state->segment on the
/// record where the next line starts.
LM_EXPORT void lmLineMeasureProc(lorim_rec* doc, line_build_state* state);
/// Standard line-validate hook: nonzero accepts the measured line; 0 asks
/// for lmResetStartingLine and another measure (the line may have moved to
/// another container).
LM_EXPORT int16_t lmLineValidate(lorim_rec* doc, line_build_state* state);
/// Standard hyphenate hook: moves *break_index (the overflow index within
/// the block) back to where the line breaks; nonzero when it breaks at a
/// soft hyphen, whose width then goes to *hyphen_width.
LM_EXPORT int16_t lmHyphenateProc(lorim_rec* doc, text_block* block, style_walk* walk, const uint16_t* text,
                                  int32_t line_start, int32_t* break_index, const int32_t* positions,
                                  const uint16_t* classes, int32_t* hyphen_width, int16_t exclusions);
/// Undoes the measured line: the state's current piece, positions,
/// classes, flags and available edges go back to the line's start.
LM_EXPORT void lmResetStartingLine(line_build_state* state);
/// Standard line-adjust hook: spacing and alignment of one part of a line
/// (count pieces from first, within part), full justification included.
LM_EXPORT void lmLineAdjustProc(lorim_rec* doc, line_build_state* state, line_segment* first, int16_t count,
                                rectangle* part, const par_info* par);
/// The justification extra of a piece (0 for tab-stop and subref words).
LM_EXPORT int32_t lmGetJExtra(const line_segment* piece);
/// Where tab positions of a line starting at line_left are measured from.
LM_EXPORT int32_t lmGetLeftTabBase(lorim_rec* doc, int32_t line_left);
/// Scales a paragraph format's sizes: indents and tab stops about the
/// document's horizontal origin, spacings and line heights about 0.
LM_EXPORT void lmScaleParInfo(lorim_rec* doc, par_info* par, int16_t numerator, int16_t denominator);
/// Halves a pen size; with upper_half an odd size gives the larger half.
LM_EXPORT void lmHalfPenSize(int32_t* pen_size, int16_t upper_half);
/// Narrows range to the next group of paragraphs kept with the next one
/// (the group ends at the start of the first paragraph not kept); 0 and an
/// empty range at its end when there is none.
LM_EXPORT int16_t lmTiedParagraphRange(lorim_rec* doc, select_pair* range);
/// Standard tab-measure procedure: the position of the stop a tab at
/// current moves to; *tab_word gets 0x8000 + the stop's index for a
/// paragraph stop, 0 for the indent or a default stop.
LM_EXPORT int32_t lmTabMeasureProc(lorim_rec* doc, style_walk* walk, int32_t current, int32_t offset,
                                   int32_t line_left, int32_t line_right, const uint16_t* text,
                                   int32_t chars_left, const int32_t* positions, uint16_t* tab_word);

#ifdef __cplusplus
}  // extern "C"
#endif

// The other shares of the core interface.
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimPagination.h"
#include "richtext/core/LorimQueries.h"
