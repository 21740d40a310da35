// The rich-text engine's flat interface, core share: the memory manager
// (relocatable blocks of fixed-size records reached through memory_ref
// handles, lock counts, group ids, purging to a scratch file), failure
// frames, the engine globals with their procedure tables, and the byte
// utilities. Every function here is exported from the plug-in library.
//
// Ownership in one line per kind:
//  - a memory_ref is owned by whoever allocated it and freed with
//    DisposeMemory (or a group dispose); the manager owns the block itself;
//  - a record address from UseMemory is borrowed: valid while the block is
//    locked and not resized;
//  - the lmm_globals and lm_globals records are owned by the caller (the
//    control library keeps one static pair).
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
  LM_PURGE_NEVER_ABOVE = 224,  ///< a priority above this is never purged
  LM_PURGED = 0x8000,          ///< only the header and the file range are held
  LM_PURGE_DISCARD = 0x2000,   ///< no copy is kept when purged
  LM_PURGE_RELOADING = 0x0100, ///< counts reloads in progress
  LM_PURGE_KEEP_MASK = 0x0F00  ///< any of these keeps a block resident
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
  uint16_t mark;        ///< 0x7777
  uint16_t version;     ///< 207
  void* first_master;   ///< first master block
  void* reserve;        ///< 128 KB block given up when memory runs out
  void* current_master; ///< where the next free slot is sought
  int32_t next_free;    ///< next free slot index there, -1 when none is known
  int32_t total;        ///< bytes held
  int32_t limit;        ///< purging starts above this
  int32_t purge_margin; ///< extra bytes every purge asks for
  lm_debug_proc debug_proc;
  lm_purge_proc purge_proc;
  lm_cache_free_proc cache_free_proc;
  int32_t purge_file;   ///< file reference of the purge file, 0 = none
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

enum {
  LM_MEM_RESERVE_SIZE = 131072,
  LM_MASTER_SLOTS = 255,
  LM_PURGE_MIN_BYTES = 256
};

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
LM_EXPORT memory_ref Bytes2Memory(lmm_globals* globals, const void* bytes, uint16_t rec_size,
                                  int32_t count);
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
  HWND window;            ///< window whose context is fetched on demand; 0 = bare context
  HPALETTE palette;       ///< selected and realised whenever the context is fetched
  lm_color bk_color;
  co_ordinate origin;
  HRGN clip_region;
  HRGN update_region;
  int32_t clip_state[13]; ///< copy of what the clip was last built from
  int32_t clip_changed;   ///< nonzero: rebuild the clip
  uint32_t color_flags;   ///< OR-ed into every colour given to GDI
  HGDIOBJ saved_font;
  HPALETTE saved_palette;
  HGDIOBJ saved_bitmap;
  HDC hdc;
  int32_t machine_ref;    ///< kept by the document code
  HDC screen_dc;
  HDC saved_dc;
  int32_t area_flags;     ///< kept by the document code
  memory_ref device_state_stack;
  memory_ref poly_ref;
  memory_ref picture_ref;
  uint32_t resolution;    ///< dpi: horizontal low 16 bits, vertical high 16 bits
  HDC print_dc;
  scale_rec scale;
  int32_t use_count;      ///< nesting of lmGetPlatformDevice
  int32_t measure_nesting;
  memory_ref hilite_shape; ///< kept by the document code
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

/// A font record. Holds the fields the start-up code sets; the font code
/// owns the rest of its meaning.
typedef struct font_info {
  uint16_t font_name[64];     ///< length in the first unit, then the name
  uint16_t alternate_name[64];
  uint32_t font_flags;
  int32_t char_set;
} font_info;

/// A character style record, as far as the default style needs it.
typedef struct style_info {
  style_procs procs;
  lm_color bk_color;
  int32_t size_base;          ///< the 32-bit value before the point size
  int32_t point;              ///< 16.16 point size
  HGDIOBJ font_object;
} style_info;

/// A paragraph format record, as far as the default format needs it.
typedef struct par_info {
  par_procs procs;
  int32_t tab_spacing;
} par_info;

/// One slot of the character-location cache.
typedef struct char_locs_slot {
  memory_ref positions;  ///< 32-bit positions
  memory_ref classes;    ///< 16-bit classes
  int32_t begin;
  int32_t doc_id;
  int16_t use_count;
} char_locs_slot;

enum { LM_CHAR_LOCS_SLOTS = 16 };

typedef void (*lm_extend_proc)(void* globals_or_doc, int16_t verb);

/// Everything the documents of the engine share.
struct lm_globals {
  lmm_globals* mem_globals;
  int32_t max_offscreen;      ///< 128000: largest offscreen bitmap in bytes
  int32_t max_block_chars;    ///< 4096
  int32_t min_line_width;     ///< 16
  int32_t default_tab;        ///< 24
  uint16_t ctl_chars[14];
  lm_display_char display_chars[17];
  HGDIOBJ invisibles_font;
  uint32_t embed_value;
  lm_proc embed_callback;
  font_info default_font;
  style_info default_style;
  par_info default_par;
  lm_color default_bk;        ///< default device background
  lm_color transparent;       ///< a text background equal to it is not painted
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
typedef int32_t (*lm_handler_proc)(void* doc, int16_t key, memory_ref data, int32_t* element,
                                   void* io, int32_t* out);
typedef int32_t (*lm_io_proc)(void* data, int16_t verb, int32_t* position, int32_t* count,
                              intptr_t file);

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

#ifdef __cplusplus
}  // extern "C"
#endif
