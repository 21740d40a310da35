// The rich-text engine's flat interface, control share: the control library
// that makes a document an editable text control. One process-wide start
// (InitLorimLibs) owns the engine globals; every control has a control
// instance (lm_control_inst) reached from its document; one window
// procedure (lorim_wnd_proc) answers every message, whether it comes from a
// hosted control drawn in somebody else's window (NewLorimControl,
// SendLorimMessage, IsLorimEvent) or is sent to a windowless document
// (SendDirectMessage); owners hear back through numbered notifications.
// Included by LorimWindows.h; every function here is exported from the
// plug-in.
//
// Who owns what:
//  - a control instance belongs to its document: WM_DESTROY (hosted
//    controls) or UnInitDirectEQRef (windowless documents) frees it; the
//    pointer in lorim_rec::control and lm_control_rec::instance is valid
//    until then (the instance's block stays locked for its whole life);
//  - an lm_control_rec belongs to whoever made it with NewLorimControl and
//    is freed with DisposeLorimControl, which also disposes of its
//    document;
//  - the pens of an instance are the control's: they are deleted with it;
//  - records handed to owners with a notification are borrowed for the
//    call.
#pragma once

#include "richtext/windows/LorimWindows.h"

/// Entry points that the window system and start-up call: nothing thrown
/// inside leaves them.
#ifdef __cplusplus
#define LM_NOEXCEPT noexcept
#else
#define LM_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lm_control_rec lm_control_rec;

/// A notification to the owner of a hosted control: the control, the
/// notification code, the control id and a number or a pointer to a
/// record. The answer's meaning depends on the code.
typedef intptr_t (*lm_control_proc)(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value);
/// The process-wide receiver of the notifications of controls that have no
/// notify window: the document (0 when there is no control instance), the
/// code, the control id and the value.
typedef intptr_t (*lm_global_callback)(lm_ref doc, int16_t code, uint16_t id, intptr_t value);

/// The record behind every text control; one locked block per control,
/// kept in its document's lorim_rec::control.
struct lm_control_inst {
  lm_ref doc;
  memory_ref undo_list;  ///< 32-bit undo refs; entry 0 is never filled by a push; 0 until first used
  int16_t undo_index;    ///< the current undo step; 0 = nothing to undo
  HWND notify_window;    ///< receives WM_COMMAND change notices; the host window; 0 for a windowless document
  lm_control_rec* owner;   ///< a hosted control's record; lParam of the WM_COMMAND notice
  uint16_t id;             ///< passed with every notification
  uint16_t click_keys;     ///< mouse-key flags of the last button-down
  uint16_t tracking_area;  ///< hit-test result of the button-down that started tracking; 0 when not tracking
  int16_t kept_scroll_mode;  ///< kept for the control information messages; 9 at creation
  int16_t edit_mode;         ///< draw mode of edits; 1 at creation
  int16_t scroll_mode;       ///< draw mode of scrolling; 9 at creation
  int16_t insert_mode;       ///< lmInsert's insert mode for typed characters; 0 at creation
  int16_t kept_edit_mode;    ///< kept for the control information messages; 1 at creation
  uint16_t state_bits;       ///< LM_CONTROL_STATE_*
  int16_t left_margin;
  int16_t right_margin;
  int16_t top_margin;
  int16_t bottom_margin;
  int16_t columns;  ///< 1 at creation; 0 counts as 1
  int16_t column_gap;
  int16_t view_frame_width;  ///< forced to 0 without a view frame pen
  int16_t page_frame_width;  ///< forced to 0 without a page frame pen
  int16_t column_rule_width;
  int16_t doc_value;       ///< handed to the document's doc_info
  rectangle page_rect;     ///< what the page area is made from
  rectangle view_rect;     ///< what the visible area is made from
  uint32_t style_bits;     ///< LM_STYLE_BIT_*
  uint32_t notify_mask;    ///< LMN_MASK_*; 0x80000 at creation; copied into lorim_rec::control_notify
  uint32_t control_flags;  ///< LM_CONTROL_FLAG_*
  int32_t modified;        ///< nonzero marks the text modified besides the change counter
  HPEN view_frame_pen;
  HPEN page_frame_pen;
  HPEN column_pen;
  int32_t text_limit;    ///< most characters; 0 = no limit
  int16_t h_slack;       ///< 16 at creation
  int16_t v_slack;       ///< 0 at creation
  memory_ref user_data;  ///< 1-byte records, made on first use
  memory_ref embed_under_mouse;
  int16_t background_notices;  ///< nonzero: button-downs send LMN_BACKGROUNDCLICK
  int32_t last_height;         ///< text height last reported to the owner
  memory_ref self;             ///< the instance's own block, for freeing it
};

/// State bits of an instance.
enum {
  LM_CONTROL_STATE_SCROLL_BARS = 0x1,  ///< the scroll bars need an update
  LM_CONTROL_STATE_CONTAINERS = 0x4,   ///< the page area is left alone (made of containers by messages)
  LM_CONTROL_STATE_DOUBLE = 0x8,       ///< the last button-down was a double click
  LM_CONTROL_STATE_CREATED = 0x10
};

/// Style bits (those of an edit control).
enum {
  LM_STYLE_BIT_CENTER = 0x1,
  LM_STYLE_BIT_RIGHT = 0x2,
  LM_STYLE_BIT_UPPERCASE = 0x8,
  LM_STYLE_BIT_LOWERCASE = 0x10,
  LM_STYLE_BIT_AUTO_VSCROLL = 0x40,
  LM_STYLE_BIT_AUTO_HSCROLL = 0x80,
  LM_STYLE_BIT_KEEP_HILITE = 0x100,
  LM_STYLE_BIT_READ_ONLY = 0x800,
  LM_STYLE_BIT_WANT_ALL_KEYS = 0x1000,
  LM_STYLE_BIT_HSCROLL = 0x100000,
  LM_STYLE_BIT_VSCROLL = 0x200000
};

/// Control flags.
enum {
  LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW = 0x10,
  LM_CONTROL_FLAG_NO_UNDO = 0x400,
  LM_CONTROL_FLAG_NO_PAGE_FRAME = 0x800,
  LM_CONTROL_FLAG_NO_WRAP = 0x1000,
  LM_CONTROL_FLAG_CARET_KEEPS_PLACE = 0x2000
};

/// What WM_CREATE receives in lParam (NewLorimControl fills it).
typedef struct lm_control_create {
  HWND host_window;       ///< the notify window and the document's drawing window
  lm_control_rec* owner;  ///< becomes the instance's owner
  int32_t id;             ///< low 16 bits become the control id
  uint32_t style_bits;
  uint32_t control_flags;
  rectangle view_rect;
  rectangle page_rect;
} lm_control_create;

/// The record of the mouse notifications; its layout is read by owners.
typedef struct lm_control_click {
  co_ordinate point;  ///< client coordinates of the window
  uint16_t keys;      ///< mouse-key flags of the message or of the last button-down
  uint16_t area;      ///< hit-test result (0x200 added over an embedded object), or a container or exclusion
  int16_t is_double;
  int16_t is_triple;
  int32_t sel_begin;
  int32_t sel_end;
} lm_control_click;

/// A control hosted in another window; one zero-filled heap block each.
struct lm_control_rec {
  HWND host_window;
  rectangle bounds;  ///< where mouse messages hit it (the view rectangle)
  rectangle view_rect;
  int16_t host_height;  ///< of the host window at creation
  int16_t host_width;
  lm_control_proc proc;  ///< never null: a procedure answering 0 when none was given
  lm_control_inst* instance;
  intptr_t ref_con;  ///< given at creation; the host's device context (SetLorimClip)
  uint32_t style_bits;
};

/// The block of LM_SETCONTROLINFO and LM_GETCONTROLINFO.
typedef struct lm_control_info {
  uint32_t flags;
  uint32_t notify;
  int16_t scroll_h_slack;
  int16_t scroll_v_slack;
  RECT page_rect;
  RECT view_rect;
  int32_t left_margin;  ///< only the low 16 bits are kept
  int32_t top_margin;
  int32_t right_margin;
  int32_t bottom_margin;
  HPEN page_frame_pen;
  HPEN view_frame_pen;
  HPEN column_pen;
  int16_t columns;
  int16_t column_gap;
  int16_t column_rule_width;
  int16_t doc_value;  ///< read back from the document's doc_info
  int16_t kept_scroll_mode;
  int16_t edit_mode;
  int16_t scroll_mode;
  int16_t kept_edit_mode;
} lm_control_info;

/// A character style as the style group's callers give it (style sheets,
/// named styles).
typedef struct lm_style_spec {
  uint16_t font_name[64];  ///< NUL-terminated; at most 63 characters are taken
  int32_t point_size;      ///< whole points
  int32_t relative_size;   ///< style element 20 (16 bits used)
  uint32_t style_word;     ///< bit k = style element k
  uint16_t text_color[3];  ///< red, green, blue
  uint16_t back_color[3];
} lm_style_spec;

/// A named style in and out of LM_NEWNAMEDSTYLE and LM_GETNAMEDSTYLE.
typedef struct lm_named_style_block {
  uint16_t name[64];
  lm_style_spec spec;
  int32_t left_indent;
  int32_t right_indent;
  int32_t first_indent;  ///< from the left indent
  int16_t justification;
  int16_t tab_count;
  tab_stop tabs[LM_MAX_TABS];
  int16_t space_after;
  int16_t space_before;
  int16_t extra_spacing;  ///< the format's extra leading
  uint16_t par_flags;     ///< the format's class word
} lm_named_style_block;

/// A container or an exclusion in and out of the container group.
typedef struct lm_area_record {
  int32_t spare_1;
  rectangle bounds;
  int32_t spare_2;
  co_ordinate scroll;  ///< filled by the get messages: minus the scroll position
  int32_t spare_3;
} lm_area_record;

/// LM_GETPAGEPOSITION's block.
typedef struct lm_page_position {
  int32_t page;        ///< from 1 (in)
  rectangle bounds;    ///< the page's rectangle (out)
  co_ordinate scroll;  ///< the document's scroll position (out)
} lm_page_position;

/// LM_GETTEXT's block.
typedef struct lm_text_request {
  int32_t offset;    ///< the first character; -1 the insertion point
  int32_t count;     ///< at most this many characters
  uint16_t* buffer;  ///< receives them, without a terminator
} lm_text_request;

/// LM_GETCHARRECT's block.
typedef struct lm_char_rect {
  int32_t offset;      ///< in
  rectangle rect;      ///< out: the character's rectangle
  co_ordinate scroll;  ///< out: minus the document's scroll position
} lm_char_rect;

/// The record the subref and embed message groups exchange with the
/// equation engine. Two views of one record: the fields up to empty_width
/// lie at the same places in both; the rest differ by group.
typedef struct eq_subref_object {
  int16_t unused_1;
  int16_t kind;  ///< 256 for a template object
  int16_t width;
  int16_t forced_width;
  int16_t reserved;
  int16_t height;
  int16_t top_inset;
  int16_t left_inset;
  int16_t bottom_inset;
  int16_t right_inset;
  int32_t flags;  ///< 0x200000: the focus subref, or select the new subref
  int32_t ascent;
  int32_t empty_width;
  const uint16_t* initial_text;
  uint8_t data[88];  ///< background pictures
  int32_t text_length;
  int32_t saved_doc_word;
  int32_t template_word_2;
  int32_t parent_offset;  ///< for creation the placeholder's offset, -1 the insertion point
  int32_t alternative;
  intptr_t style_sheet_key;  ///< low 16 bits; in the subset hooks a pointer to the bounds rectangle
  intptr_t alignment;        ///< set-text length (low 16 bits), draw points or text block in the hooks
  uint16_t* text_buffer;
  int32_t unused_24;
  memory_ref subref;
  intptr_t owner_value;
  lm_ref doc;
  HDC dc;
  uint8_t unused_29[8];
  memory_ref walk_stack;
  memory_ref walk_state;
  memory_ref walk_text;
  int16_t walk_depth;
  int16_t raise;
  int16_t lower;
  int16_t template_code;
  int32_t fence_code;
  uint8_t symbol_id[8];
  int16_t template_word_3;
  int16_t template_word_4;
  int32_t template_word_5;
} eq_subref_object;

typedef struct eq_embed_object {
  int16_t message;
  int16_t kind;
  int16_t width;
  int16_t min_width;
  int16_t unused_5;
  int16_t height;
  int16_t top_extra;
  int16_t left_extra;
  int16_t bottom_extra;
  int16_t right_extra;
  int32_t flags;
  int32_t descent;
  int32_t empty_width;
  intptr_t data;
  uint8_t kind_area[88];
  int32_t modifier;
  intptr_t user_value;
  intptr_t callback_value;
  int32_t text_offset;
  int32_t zero_1;      ///< the control sets it to 0
  intptr_t param_1;    ///< inserting: the embed parameter; LM_FINDNEXTEMBED: the mask; LM_GETSELEMBED: begin
  intptr_t param_2;    ///< inserting: a select_pair pointer; LM_GETSELEMBED: end
  void* embed_record;  ///< the lm_embed_rec
  memory_ref embed_ref;
  int32_t zero_2;
  HWND window;
  int32_t value_3;
  HDC dc;
  int32_t map_mode;
  int16_t extent_x;
  int16_t extent_y;
} eq_embed_object;

typedef union eq_object_rec {
  eq_subref_object subref;
  eq_embed_object embed;
} eq_object_rec;

/// Control message groups: a message goes to the highest group whose first
/// number it reaches (unsigned comparison).
enum {
  LM_GENERAL_GROUP = 0x1400,
  LM_STYLE_GROUP = 0x2600,
  LM_PARAGRAPH_GROUP = 0x2800,
  LM_EDIT_GROUP = 0x2C00,
  LM_FILE_GROUP = 0x2E00,
  LM_EMBED_GROUP = 0x3000,
  LM_SUBREF_GROUP = 0x3100,
  LM_DOCUMENT_GROUP = 0x3200,
  LM_CONTAINER_GROUP = 0x3400
};

/// Control messages.
enum {
  LM_GETGLOBALS = 0x1400,
  LM_SETGLOBALS = 0x1401,
  LM_GETFLAGS = 0x1403,
  LM_SETFLAGS = 0x1404,
  LM_GETNOTIFY = 0x1405,
  LM_SETNOTIFY = 0x1406,
  LM_SETCONTROLINFO = 0x1407,
  LM_GETCONTROLINFO = 0x1408,
  LM_GETDOCREF = 0x1409,
  LM_INITVIRTUALMEMORY = 0x140A,
  LM_PTINVIEW = 0x140B,
  LM_SETUSERDATA = 0x140C,
  LM_GETUSERDATA = 0x140D,
  LM_GETTEXTHEIGHT = 0x140E,
  LM_GETTEXTSIZE = 0x140F,
  LM_GETSCROLLPOS = 0x1410,
  LM_PAGINATE = 0x1411,
  LM_PTTOCHAR = 0x1412,
  LM_DISPLAY = 0x1413,
  LM_GETCHANGECTR = 0x1414,
  LM_SETCHANGECTR = 0x1415,
  LM_SHAREREFS = 0x1416,
  LM_UPDATESCROLLBARS = 0x1417,
  LM_SETNOTIFYWINDOW = 0x1418,
  LM_GETSUBREFSTATE = 0x1419,
  LM_RESTORESUBREFS = 0x141A,
  LM_PAGINATEALL = 0x141C,
  LM_IGNORED = 0x141D,
  LM_GETMODIFIERS = 0x141E,
  LM_QUERYOWNER = 0x141F,
  LM_ASKOWNER = 0x1420,
  LM_NOTIFYCHANGE = 0x1421,
  LM_GETOWNERREFCON = 0x1422,
  LM_SETLASTHEIGHT = 0x1423,
  LM_GETSTYLEBITS = 0x1424,
  LM_SETSTYLEBITS = 0x1425,

  LM_SETFONT = 0x2600,
  LM_SETFONTNAME = 0x2601,
  LM_GETLOGFONT = 0x2602,
  LM_GETFONTNAME = 0x2603,
  LM_SETSTYLE = 0x2604,
  LM_GETSTYLE = 0x2605,
  LM_SETPOINTSIZE = 0x2606,
  LM_GETPOINTSIZE = 0x2607,
  LM_SETTEXTCOLOR = 0x2608,
  LM_GETTEXTCOLOR = 0x2609,
  LM_SETBKCOLOR = 0x260A,
  LM_GETBKCOLOR = 0x260B,
  LM_SETBASELINE = 0x260C,
  LM_GETBASELINE = 0x260D,
  LM_SETSTYLEVALUEB = 0x260E,
  LM_GETSTYLEVALUEB = 0x260F,
  LM_SETSTYLEVALUEA = 0x2610,
  LM_GETSTYLEVALUEA = 0x2611,
  LM_STYLESHEETFROMLOGFONT = 0x2613,
  LM_SETSTYLESHEET = 0x2614,
  LM_STYLESHEETFROMSPEC = 0x2615,
  LM_NEWNAMEDSTYLE = 0x2616,
  LM_GETNAMEDSTYLE = 0x2617,
  LM_GETCURNAMEDSTYLE = 0x2618,
  LM_NUMNAMEDSTYLES = 0x2619,
  LM_APPLYNAMEDSTYLE = 0x261A,
  LM_FINDNAMEDSTYLE = 0x261B,
  LM_RENAMESTYLE = 0x261C,
  LM_DELETENAMEDSTYLE = 0x261D,

  LM_SETINDENT = 0x2800,
  LM_GETINDENT = 0x2801,
  LM_SETJUSTIFY = 0x2802,
  LM_GETJUSTIFY = 0x2803,
  LM_SETSPACING = 0x2804,
  LM_GETSPACING = 0x2805,
  LM_GETSPACEBEFORE = 0x2806,
  LM_SETSPACEBEFORE = 0x2807,
  LM_GETSPACEAFTER = 0x2808,
  LM_SETSPACEAFTER = 0x2809,
  LM_SETTAB = 0x280A,
  LM_GETTABCOUNT = 0x280B,
  LM_GETTABS = 0x280C,
  LM_GETTABCOUNTS = 0x280D,
  LM_SETKEEPWITHNEXT = 0x280E,
  LM_GETKEEPWITHNEXT = 0x280F,

  LM_GETSELECTION = 0x2C00,
  LM_SETSELECTION = 0x2C01,
  LM_INSERTTEXT = 0x2C02,
  LM_GETTEXT = 0x2C03,
  LM_COPYTEXT = 0x2C04,
  LM_PREPAREUNDO = 0x2C05,
  LM_UNDO = 0x2C06,
  LM_REDO = 0x2C07,
  LM_GETUNDOTYPE = 0x2C08,
  LM_CANUNDO = 0x2C09,
  LM_CANREDO = 0x2C0A,
  LM_SELECTALL = 0x2C0B,
  LM_HASSELECTION = 0x2C0C,
  LM_CANPASTE = 0x2C0D,
  LM_SETUNDOABLE = 0x2C0E,
  LM_MOVECARET = 0x2C0F,
  LM_GETHILITERGN = 0x2C10,
  LM_GETLINECOUNT = 0x2C11,
  LM_OFFSETTOLINE = 0x2C12,
  LM_LINETOOFFSET = 0x2C13,
  LM_GETPARCOUNT = 0x2C14,
  LM_OFFSETTOPAR = 0x2C15,
  LM_PARTOOFFSET = 0x2C16,
  LM_GETCHARRECT = 0x2C17,
  LM_FINDWORD = 0x2C18,
  LM_FINDPAR = 0x2C19,
  LM_COPY = 0x2C1A,
  LM_PASTE = 0x2C1B,
  LM_PASTETEXT = 0x2C1C,
  LM_PASTEMATCHSTYLE = 0x2C1D,
  LM_DISPOSESCRAP = 0x2C1E,
  LM_CARETRIGHT = 0x2C1F,
  LM_CARETLEFT = 0x2C20,

  LM_SAVE = 0x2E00,
  LM_CACHESAVE = 0x2E01,
  LM_SAVETEXT = 0x2E02,
  LM_SAVEUNICODETEXT = 0x2E03,
  LM_LOAD = 0x2E04,
  LM_CACHELOAD = 0x2E05,
  LM_LOADTEXT = 0x2E06,
  LM_REGISTERKEY = 0x2E07,
  LM_WRITEKEY = 0x2E08,
  LM_VERIFYFILE = 0x2E09,
  LM_SAVETOMEMORY = 0x2E0F,
  LM_LOADFROMMEMORY = 0x2E10,
  LM_VERIFYMEMORY = 0x2E11,
  LM_SYNCAREAS = 0x2E12,

  LM_INSERTEMBED = 0x3000,
  LM_SETEMBEDRANGE = 0x3001,
  LM_NUMEMBEDS = 0x3002,
  LM_GETEMBED = 0x3003,
  LM_SETEMBED = 0x3004,
  LM_GETEMBEDBOUNDS = 0x3005,
  LM_SETEMBEDBOUNDS = 0x3006,
  LM_PTINEMBED = 0x3007,
  LM_FINDNEXTEMBED = 0x3008,
  LM_DELETEEMBED = 0x3009,
  LM_GETSELEMBED = 0x300A,
  LM_UPDATEEMBED = 0x300B,
  LM_ADDBACKGROUND = 0x300C,
  LM_GETBACKGROUNDS = 0x300D,
  LM_SETBACKGROUNDS = 0x300E,
  LM_SETBACKGROUNDCLICKS = 0x300F,

  LM_SETPAGECOLOR = 0x3200,
  LM_GETPAGECOLOR = 0x3201,
  LM_SETVIEWFRAMEPEN = 0x3202,
  LM_GETVIEWFRAMEPEN = 0x3203,
  LM_SETPAGEFRAMEPEN = 0x3204,
  LM_GETPAGEFRAMEPEN = 0x3205,
  LM_SETCOLUMNPEN = 0x3206,
  LM_GETCOLUMNPEN = 0x3207,
  LM_SETCOLUMNS = 0x3208,
  LM_GETCOLUMNS = 0x3209,
  LM_SETSCALE = 0x320A,
  LM_GETSCALE = 0x320B,
  LM_SETMARGINS = 0x320C,
  LM_GETMARGINS = 0x320D,
  LM_SETDOCFLAG40 = 0x320E,
  LM_GETDOCFLAG40 = 0x320F,
  LM_SETDOCFLAG80 = 0x3210,
  LM_GETDOCFLAG80 = 0x3211,
  LM_INSERTBREAK = 0x3212,
  LM_OFFSETTOPAGE = 0x3213,
  LM_PTTOPAGE = 0x3214,
  LM_GETPAGEPOSITION = 0x3215,
  LM_SETPALETTE = 0x3216,
  LM_GETPALETTE = 0x3217,
  LM_SETDOCVALUES = 0x3218,
  LM_GETDOCVALUES = 0x3219,

  LM_SETPAGERECT = 0x3400,
  LM_GETPAGERECT = 0x3401,
  LM_SETVIEWRECT = 0x3402,
  LM_GETVIEWBOUNDS = 0x3403,
  LM_SETCONTAINER = 0x3404,
  LM_ADDCONTAINER = 0x3405,
  LM_NUMCONTAINERS = 0x3406,
  LM_GETCONTAINER = 0x3407,
  LM_REMOVECONTAINER = 0x3408,
  LM_REPLACECONTAINER = 0x3409,
  LM_PTINCONTAINER = 0x340A,
  LM_AUTOCONTAINERS = 0x340B,
  LM_ADDEXCLUSION = 0x340C,
  LM_NUMEXCLUSIONS = 0x340D,
  LM_GETEXCLUSION = 0x340E,
  LM_REMOVEEXCLUSION = 0x340F,
  LM_REPLACEEXCLUSION = 0x3410,
  LM_CLEAREXCLUSIONS = 0x3411,
  LM_PTINEXCLUSION = 0x3412,
  LM_SETEXCLUSIONREFCON = 0x3413,
  LM_GETEXCLUSIONREFCON = 0x3414,
  LM_SWAPEXCLUSIONS = 0x3415,
  LM_SETINSET = 0x3416
};

/// Owner notifications.
enum {
  LMN_WAIT = 0x3600,
  LMN_SETDEVICE = 0x3601,
  LMN_RELEASEDEVICE = 0x3602,
  LMN_LINEHILITE = 0x3603,
  LMN_DRAWPAGE = 0x3604,
  LMN_DRAWEXCLUSION = 0x3605,
  LMN_DRAWBACKGROUND = 0x3606,
  LMN_AUTOSCROLL = 0x3608,
  LMN_CLICK = 0x360A,
  LMN_DOUBLECLICK = 0x360B,
  LMN_MOUSEUP = 0x360C,
  LMN_DRAG = 0x360D,
  LMN_MOUSEOVER = 0x360E,
  LMN_CONTAINERCLICK = 0x360F,
  LMN_EXCLUSIONCLICK = 0x3610,
  LMN_EMBED = 0x3612,
  LMN_READKEY = 0x3613,
  LMN_PAGEMARGINSH = 0x3616,
  LMN_PAGEMARGINSV = 0x3617,
  LMN_KEYFILTER = 0x3618,
  LMN_CHANGE = 0x3619,
  LMN_HEIGHT = 0x361A,
  LMN_SUBSETDRAW = 0x361B,
  LMN_SUBSETMEASURE = 0x361C,
  LMN_FAILURE = 0x361D,
  LMN_PASTEREQUEST = 0x361E,
  LMN_COPYSCRAP = 0x361F,
  LMN_KEYDONE = 0x3620,
  LMN_SETFOCUS = 0x3621,
  LMN_BACKGROUNDCLICK = 0x3622,
  LMN_PASTESCRAP = 0x3623
};

/// Notification mask bits; notifications without one are always sent.
enum {
  LMN_MASK_WAIT = 0x1,
  LMN_MASK_DEVICE = 0x2,
  LMN_MASK_LINEHILITE = 0x4,
  LMN_MASK_DRAWPAGE = 0x8,
  LMN_MASK_DRAWEXCLUSION = 0x10,
  LMN_MASK_DRAWBACKGROUND = 0x20,
  LMN_MASK_KEYFILTER = 0x40,
  LMN_MASK_AUTOSCROLL = 0x100,
  LMN_MASK_CLICK = 0x200,
  LMN_MASK_DOUBLECLICK = 0x400,
  LMN_MASK_MOUSEUP = 0x800,
  LMN_MASK_DRAG = 0x1000,
  LMN_MASK_MOUSEOVER = 0x2000,
  LMN_MASK_CONTAINERCLICK = 0x4000,
  LMN_MASK_EXCLUSIONCLICK = 0x8000,
  LMN_MASK_EMBED = 0x20000,
  LMN_MASK_PAGEMARGINS = 0x40000,
  LMN_MASK_CHANGE = 0x80000,
  LMN_MASK_HEIGHT = 0x100000,
  LMN_MASK_PASTEREQUEST = 0x200000,
  LMN_MASK_COPYSCRAP = 0x400000
};

/// The modifier word shared by every control (LM_GETMODIFIERS).
enum {
  LM_MODIFIER_SHIFT = 0x1,
  LM_MODIFIER_DOUBLE = 0x2,
  LM_MODIFIER_TRIPLE = 0x4,
  LM_MODIFIER_ADD_RANGE = 0x20,
  LM_MODIFIER_CTRL = 0x200,
  LM_MODIFIER_ALT = 0x800
};

// ---------------------------------------------------------------------------
// Start-up, globals and notifications

/// Starts the library: the first start starts the engine's memory manager
/// and globals over the layers already installed, registers the window
/// class "lorim" and (once per process) the clipboard format "LORIM"; every
/// start with a font name (UTF-16, zero-terminated, cut to 63 units) makes
/// it the default font name. A null brush means the white stock brush.
/// Always 1.
LM_EXPORT int32_t InitLorimLibs(HINSTANCE instance, const uint16_t* font_name, HBRUSH background) LM_NOEXCEPT;
/// Undoes one start; the last shuts the engine down (the window class stays
/// registered). 0; a stop without a start does nothing.
LM_EXPORT int32_t CloseLorimLibs(void) LM_NOEXCEPT;
LM_EXPORT void GetLorimGlobals(lm_globals* destination);
LM_EXPORT void SetLorimGlobals(const lm_globals* source);
LM_EXPORT lm_globals* GetLorimGlobalsPtr(void);
/// A new block of one record of the size, cleared when asked.
LM_EXPORT memory_ref CreateMemoryRef(int16_t record_size, int16_t clear);
LM_EXPORT void SetGlobalCallback(lm_global_callback callback);
/// Sends a notification: to the global callback without an instance or
/// without a notify window, else to the owner's procedure; 0 when nobody
/// receives it. The value passed on is value2 when nonzero, else value1.
/// LMN_COPYSCRAP and LMN_PASTEREQUEST need their mask bits.
LM_EXPORT intptr_t notify_control_owner(lm_control_inst* instance, int16_t code, intptr_t value1,
                                        intptr_t value2);
/// The change notice after an edit: LMN_CHANGE with the mask bit, else
/// WM_COMMAND EN_CHANGE to the notify window; nothing without one.
LM_EXPORT intptr_t notify_change(lm_control_inst* instance);
/// The height notice (mask bit 0x100000): a height change the layout left
/// pending, else a laid-out height below the last reported one.
LM_EXPORT void notify_height(lm_control_inst* instance);

// ---------------------------------------------------------------------------
// The window procedure and its shared routines

/// The one procedure behind every control. Window 0 addresses the current
/// direct document, any other window the current hosted control. Engine
/// failures travel to the caller's failure frame.
LM_EXPORT LRESULT lorim_wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// The instance of the current hosted control (window nonzero) or of the
/// current direct document (window 0); null when there is none.
LM_EXPORT lm_control_inst* find_control_inst(HWND window);
/// Gives the window's scroll bars the document's values (only with a window
/// and a scroll-bar style bit), first scrolling the caret into view when
/// asked and the selection is an insertion point.
LM_EXPORT void update_scroll_bars(HWND window, lm_control_inst* instance, int16_t scroll_caret);
/// Makes the document's visible and page areas from the instance's
/// rectangles, frames, margins and columns; 1 when the areas changed.
LM_EXPORT int16_t apply_control_areas(lm_control_inst* instance);
LM_EXPORT void build_control_columns(lm_control_inst* instance);
/// Has the document's clip rebuilt and its text laid out again.
LM_EXPORT void mark_clip_changed(lorim_rec* doc, int16_t flag);
/// With invalidate_only and a window: invalidates the visible area; without
/// it: redraws the whole text and sends the height notice.
LM_EXPORT void redraw_control_area(HWND window, lm_control_inst* instance, int16_t invalidate_only);
/// Records a format-change undo step unless the control records none.
LM_EXPORT void prepare_format_undo(lm_control_inst* instance);
/// lParam's point: vertical from the high, horizontal from the low 16 bits,
/// both signed.
LM_EXPORT void split_point_param(LPARAM lParam, int32_t* vertical, int32_t* horizontal);
LM_EXPORT void fill_click_record(lm_control_click* click, const co_ordinate* point,
                                 lm_control_inst* instance);
/// Ends a drag started by a button-down (nothing when none runs): the
/// drag's last step at lParam's point, the click bits of the modifier word
/// cleared, capture released.
LM_EXPORT void end_mouse_tracking(lm_control_inst* instance, LPARAM lParam);
/// 1 for the globals' left, up, right and down arrow codes.
LM_EXPORT int16_t is_arrow_char(uint16_t character);

// ---------------------------------------------------------------------------
// Direct messages to windowless documents

/// Attaches a control instance when the document has none.
LM_EXPORT void InitDirectEQRef(lm_ref doc);
/// Frees the attached instance (its undo steps and user data with it).
LM_EXPORT void UnInitDirectEQRef(lm_ref doc);
/// Runs the window procedure with window 0 for the document; 0 when it has
/// no instance. The message is taken as a signed and wParam as an unsigned
/// 16-bit value.
LM_EXPORT LRESULT SendDirectMessage(lm_ref doc, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Hosted controls and event routing

/// A new control drawn in the host window with a document of its own
/// (null when the library is not started). Later controls lose overlapping
/// clicks to earlier ones.
LM_EXPORT lm_control_rec* NewLorimControl(HWND host, int32_t unused, const rectangle* view,
                                          const rectangle* page, uint32_t style_bits, uint32_t control_flags,
                                          lm_control_proc proc, intptr_t ref_con);
LM_EXPORT void DisposeLorimControl(lm_control_rec* control);
/// The message is taken as a signed and wParam as an unsigned 16-bit value.
LM_EXPORT LRESULT SendLorimMessage(lm_control_rec* control, UINT message, WPARAM wParam, LPARAM lParam);
/// The current hosted control's instance (the window is not consulted).
LM_EXPORT lm_control_inst* GetControlRef(HWND window, int32_t unused);
LM_EXPORT intptr_t GetLorimRefCon(lm_control_rec* control);
LM_EXPORT void SetLorimFocus(lm_control_rec* control);
LM_EXPORT lm_control_rec* GetLorimFocus(void);
/// Offers a host window's message to its controls; nonzero when one took
/// it. Never lets a failure escape: a failing control answers 1.
LM_EXPORT LRESULT IsLorimEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) LM_NOEXCEPT;
/// Selects no clip region into the control's reference value taken as a
/// device context (the focus control's with null).
LM_EXPORT void SetLorimClip(lm_control_rec* control);
LM_EXPORT int16_t isLorimTracking(void);

// ---------------------------------------------------------------------------
// The undo list of a control

LM_EXPORT void push_control_undo(lm_control_inst* instance, memory_ref undo);
LM_EXPORT void dispose_control_undo(lm_control_inst* instance);
/// 0 without a list or for an index outside it.
LM_EXPORT memory_ref get_control_undo(lm_control_inst* instance, int32_t index);
/// Replaces an entry, freeing the old step; nothing outside the list.
LM_EXPORT void set_control_undo(lm_control_inst* instance, int32_t index, memory_ref undo);

// ---------------------------------------------------------------------------
// Message groups

LM_EXPORT LRESULT handle_general_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Character formats of the selection, style sheets and named styles.
LM_EXPORT LRESULT handle_style_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Paragraph formats and tabs of the selection.
LM_EXPORT LRESULT handle_par_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// The whole document and its page frame.
LM_EXPORT LRESULT handle_docinfo_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Page and view rectangles, containers, exclusions and the inset.
LM_EXPORT LRESULT handle_container_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Selection, text, undo, caret moves, numbering and character queries
/// (0x2C00 to 0x2DFF); 0 without an instance, LM_CANPASTE aside.
LM_EXPORT LRESULT handle_edit_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// The edit-control messages the control answers, with their own argument
/// places; 0 without an instance.
LM_EXPORT LRESULT handle_edit_control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

/// What the control library asks of the equation engine, which fills the
/// seam at start-up. Null entries do nothing.
struct EquationSeam {
  /// Clears the equation globals (the library's first start).
  void (*clearGlobals)() = nullptr;
  /// eqInitInstance: attaches an equation instance to a document that has
  /// just got a control instance.
  void (*initInstance)(lm_ref doc) = nullptr;
  /// eqSetGlobalRefCon: the application value of a document's equation
  /// instance.
  void (*setGlobalRefCon)(lm_ref doc, intptr_t value) = nullptr;
};
/// Installs the seam process-wide (copied); null empties it.
void InstallEquationSeam(const EquationSeam* seam);
const EquationSeam& InstalledEquationSeam();

}  // namespace npoveq::richtext::windows
#endif
