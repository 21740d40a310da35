// The engine's C++ side of the core: failures as exceptions with RAII
// frames, the seams through which the Windows layer and the objects layer
// plug their standard procedures into the core (so the core never links
// upward), and the engine log. Not exported from the plug-in library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// A procedure as it is kept in a slot of the globals' procedure tables.
template <typename Proc>
lm_proc AsSlot(Proc proc) {
  return reinterpret_cast<lm_proc>(proc);
}

/// What lmFailure throws to reach the innermost frame's catch part. It is
/// a std::exception, so a boundary that catches those reports it too.
struct EngineFailure : std::exception {
  EngineFailure(int16_t failureCode, int32_t failureInfo) : code(failureCode), info(failureInfo) {}
  const char* what() const noexcept override { return "engine failure"; }

  int16_t code;
  int32_t info;
};

/// Thrown when a failure finds no frame at all: the failing operation must
/// not carry on. Outer boundaries (entry points, callbacks) catch it; it
/// has already been reported through the no-handler path and logged.
class FatalEngineError : public std::exception {
 public:
  explicit FatalEngineError(int16_t code);
  FatalEngineError(int16_t code, std::string message) : code_(code), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int16_t code() const { return code_; }

 private:
  int16_t code_;
  std::string message_;
};

/// A handler frame that links itself on construction. Call Success() on
/// normal completion; if neither Success() nor a failure unlinked it (an
/// early return or a foreign exception), the destructor unlinks it so the
/// chain never holds a frame of a returned function.
class HandlerFrame {
 public:
  explicit HandlerFrame(lmm_globals* globals);
  ~HandlerFrame();
  HandlerFrame(const HandlerFrame&) = delete;
  HandlerFrame& operator=(const HandlerFrame&) = delete;
  void Success();

 private:
  lmm_globals* globals_;
  lm_handler_frame frame_;
};

/// Runs body inside a protected section. A failure raised in it lands in
/// onFailure(const EngineFailure&) with the frame already unlinked; the
/// handler usually cleans up and raises again with lmFailure.
template <typename Body, typename OnFailure>
void Protected(lmm_globals* globals, Body&& body, OnFailure&& onFailure) {
  HandlerFrame frame(globals);
  try {
    body();
  } catch (const EngineFailure& failure) {
    onFailure(failure);
    return;
  }
  frame.Success();
}

/// Raises the globals' last error again with the given info.
[[noreturn]] void RaiseAgain(lmm_globals* globals, int32_t info);

/// Raises code with info; never returns (with no frame it is fatal).
[[noreturn]] void Raise(lmm_globals* globals, int16_t code, int32_t info);

/// Runs body, in which memory that operator new could not give (a reader's
/// own containers) fails as an engine block would, with the out-of-memory
/// code: so the enclosing section's failure path runs, and the caller gets
/// the engine's code instead of an exception.
template <typename Body>
void RaisingOutOfMemory(lmm_globals* globals, Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    Raise(globals, LM_ERR_NO_MEMORY, 0);
  }
}

/// File access of the purge file, supplied by the machine layer.
struct EngineFileProcs {
  /// Moves to position from the start; the new position or -1.
  int32_t (*seek)(int32_t file, int32_t position) = nullptr;
  /// Reads count bytes at the current position; 0, or -1 when nothing was read.
  int16_t (*read)(int32_t file, int32_t count, void* buffer) = nullptr;
  /// Writes count bytes at the current position; 0, or -1 when fewer were written.
  int16_t (*write)(int32_t file, int32_t count, const void* bytes) = nullptr;
};

/// What the Windows layer plugs into the core.
struct MachineLayer {
  void (*machineInit)(lm_globals* globals) = nullptr;
  void (*machineShutdown)(lm_globals* globals) = nullptr;
  /// Writes the layer's default procedures into the globals' tables.
  void (*setStandardProcs)(lm_globals* globals) = nullptr;
  lm_io_proc standardReadProc = nullptr;
  lm_io_proc standardWriteProc = nullptr;
  EngineFileProcs files;
  /// A document's device: LM_DEFAULT_DEVICE (the focus window's), or a
  /// window or device context to open. False when none could be made.
  bool (*initDocumentDevice)(lm_globals* globals, intptr_t device, graf_device* out) = nullptr;
  void (*closeDevice)(lm_globals* globals, graf_device* device) = nullptr;
  /// Applies the document's scaling to its device.
  void (*scaleGrafDevice)(lorim_rec* doc) = nullptr;
  /// Makes the platform font of a style and font (its ranges included).
  void (*makeStyleFont)(lorim_rec* doc, style_info* style, font_info* font) = nullptr;
  /// -1 when the system writes right to left, else 1.
  int16_t (*systemDirection)(lm_globals* globals) = nullptr;
  /// True when the style's init proc, called once more on the record it
  /// has just filled with nothing done in between, would leave the record
  /// and the document's device as they are: the layer's own init, on a
  /// device that records nothing.
  bool (*styleInitRepeatable)(lorim_rec* doc, const style_info* style) = nullptr;
};

/// The subref flag of a nested document that holds a table (placed past
/// the paragraph's left spacing), and the document flags it carries:
/// unlike other subrefs its text wraps (no 0x1), is kept as UTF-16 (0x4000)
/// and keeps its last paragraph run (0x1000000). Every layer that makes a
/// table subref uses these two values.
inline constexpr uint32_t kTableSubrefFlag = 0x00100000;
inline constexpr uint32_t kTableSubrefDocFlags = 0x01004000;

/// The spare word of a line's pieces: how many wrap areas past the line's
/// first the rows of a table standing in the line were spread over (0 for
/// any other line). Drawing keeps the rows where they were spread and
/// printing shows each area's rows on its own page.
inline uint16_t SpreadAreas(const line_segment& piece) { return piece.spare; }

/// What the objects layer plugs into the core.
struct ObjectsLayer {
  void (*setStandardProcs)(lm_globals* globals) = nullptr;
  lm_handler_proc readHandler = nullptr;
  lm_handler_proc writeHandler = nullptr;
  // Embedded objects: what frames and style records need of an embed
  // (memory_ref of an lm_embed_rec). A null entry leaves the embed alone.
  /// lmEmbedDispose.
  void (*embedDispose)(memory_ref embed) = nullptr;
  /// Adds delta to the embed's use count (not below 0); the new count.
  int32_t (*addEmbedUse)(memory_ref embed, int32_t delta) = nullptr;
  /// Stores the embed callback (null: the default) into a frame's style.
  void (*setEmbedCallback)(style_info* style, lm_proc callback) = nullptr;
  /// lmDefaultEmbedCallback drawing the embed into r (message 1).
  void (*drawEmbed)(lorim_rec* doc, memory_ref embed, const rectangle* r) = nullptr;
  /// The embed follows its frame: clipped, sized to the inner rectangle,
  /// placed at the content rectangle relative to the inner one.
  void (*placeEmbed)(memory_ref embed, const rectangle* inner, const rectangle* content) = nullptr;
  /// Whether a style carrying an embed may share the record of another
  /// (both carry embeds): the objects and the visible style fields agree.
  bool (*sameEmbedStyles)(const style_info* a, const style_info* b) = nullptr;
  /// Scales the sizes of the style's embed; true when the style's ascent
  /// and descent scale too.
  bool (*scaleEmbed)(lorim_rec* doc, style_info* style, int32_t factor) = nullptr;
  /// The width of the embed (lm_embed_rec's width); unset: 0.
  int32_t (*embedWidth)(memory_ref embed) = nullptr;
  // Keyed format: the packing the core's frame records go through (the
  // packer argument is the format's packer_rec). Unset: frames are neither
  // packed nor read.
  void (*packNum)(void* packer, int16_t code, int32_t value) = nullptr;
  int32_t (*unpackNum)(void* packer) = nullptr;
  void (*packBytes)(void* packer, const void* bytes, int32_t length) = nullptr;
  /// Reads the next byte string into ref (1-byte records), sized to it; the length.
  int32_t (*unpackBytes)(void* packer, memory_ref ref) = nullptr;
  void (*packRect)(void* packer, const rectangle* r) = nullptr;
  void (*unpackRect)(void* packer, rectangle* r) = nullptr;

  // Nested documents (subrefs): entering, leaving and saving them, and what
  // edits, style changes and disposal ask of them. The core calls these
  // through SubrefSeam.h, whose stand-ins for null entries enter nothing.
  /// Bytes of one record of a document's subref chain (4 without the layer).
  uint16_t subrefChainRecordSize = 0;
  /// lmUseSubRef; 0 when the subref cannot be entered (none, or the
  /// nesting-depth cap reached).
  int16_t (*enterSubref)(lorim_rec* doc, memory_ref subref) = nullptr;
  memory_ref (*leaveSubref)(lorim_rec* doc) = nullptr;
  memory_ref (*getSubrefState)(lorim_rec* doc, int16_t leave) = nullptr;
  void (*restoreSubrefs)(lorim_rec* doc, memory_ref state) = nullptr;
  int32_t (*subrefTopPosition)(lorim_rec* doc) = nullptr;
  /// The position, in the text of level (0: the main text), of the entered
  /// subref one below it; -1 when level is not entered above the active one.
  int32_t (*positionInLevel)(lorim_rec* doc, memory_ref level) = nullptr;
  memory_ref (*setNestedFocus)(lorim_rec* doc, memory_ref subref, const select_pair* selection,
                               int16_t draw_mode) = nullptr;
  void (*deleteSubrefs)(text_block* block, int32_t offset, int32_t length) = nullptr;
  void (*disposeAllSubrefs)(memory_ref blocks) = nullptr;
  void (*disposeBackgroundList)(memory_ref list) = nullptr;
  void (*invalActiveSubset)(lorim_rec* doc) = nullptr;
  void (*invalSubrefSelect)(lorim_rec* doc, const select_pair* range) = nullptr;
  void (*applyStylesToSubrefs)(lorim_rec* doc, const select_pair* range, const style_info* style,
                               const style_info* mask) = nullptr;
  /// Converts the texts of the block's subrefs (to 16-bit, or back to bytes).
  void (*convertSubrefTexts)(lorim_rec* doc, text_block* block, int16_t to_unicode) = nullptr;
  /// A new nested document placed at offset of the current text (-1: the
  /// insertion point): flags are ORed into its flags, doc_flags become its
  /// document flags; select enters it with the caret at its start. 0 when
  /// it could not be made (nothing placed).
  memory_ref (*insertNewSubref)(lm_ref doc, int32_t offset, uint32_t flags, uint32_t doc_flags,
                                int16_t select) = nullptr;
  /// lmMapCharacters over a block whose 8-bit text was just widened.
  void (*mapWidenedCharacters)(lorim_rec* doc, text_block* block) = nullptr;

  // Subref layout: what measuring, line building and drawing ask of a
  // nested document. The core calls these through SubrefLayoutSeam.h,
  // whose stand-ins make a placeholder 10 wide and draw it as text.
  /// The placeholder's width: the subref's text laid out where it waits
  /// for a rebuild, then the greater of its bounds' width and forced width.
  int32_t (*subrefWidth)(lorim_rec* doc, memory_ref subref) = nullptr;
  /// lmGetThisSubset.
  memory_ref (*thisSubset)(const line_build_state* state, int32_t index) = nullptr;
  /// The subref of the placeholder at index of the block when it is a valid
  /// one (lmIsValidSubref), else 0.
  memory_ref (*placeholderSubref)(const text_block* block, int32_t index) = nullptr;
  /// The subref's box about the baseline; 0 (nothing written) for none.
  int16_t (*subrefLineMetrics)(memory_ref subref, int32_t* ascent, int32_t* descent) = nullptr;
  /// lmUpdateSubRefBounds.
  void (*updateSubrefBounds)(lorim_rec* doc, text_block* block) = nullptr;
  /// lmGetSubrefCharLocs.
  int32_t* (*getSubrefCharLocs)(lorim_rec* doc, text_block* block, memory_ref* positions,
                                memory_ref* classes) = nullptr;
  /// Takes the active matrix's request for a second layout pass; nonzero
  /// when there was one.
  int16_t (*takeMatrixSecondPass)(lorim_rec* doc) = nullptr;
  /// lmDrawSubRef.
  void (*drawSubref)(lorim_rec* doc, style_walk* walk, const rectangle* clip, struct draw_points* points,
                     int16_t position, const co_ordinate* origin, int16_t draw_mode) = nullptr;
  /// The bounds (display 0, laid-out subrefs only) or the display rectangle
  /// (display 1, when not empty) of the subref's current alternative; 0
  /// when there is none.
  int16_t (*subrefRectangle)(memory_ref subref, int16_t display, rectangle* r) = nullptr;
  /// After an edit inside entered subrefs: every enclosing level's text is
  /// marked for layout again.
  void (*invalidateEnclosingLevels)(lorim_rec* doc) = nullptr;
  /// lmSubrefPageBreak: the rows of a table standing in the measured line
  /// spread over the wrap areas from the state's current one on; nonzero
  /// when they were (the state then stands in the area of the last row).
  int16_t (*subrefPageBreak)(lorim_rec* doc, line_build_state* state) = nullptr;
  // Control library: what the control's general messages ask of embedded
  // objects.
  /// True when an embedded object lies under the window point (lmPtInEmbed
  /// without notice). Unset: never.
  bool (*ptInEmbed)(lm_ref doc, const co_ordinate* point) = nullptr;
  // Drag selection: a click lets the nested document under the window
  // point take the focus (lmClickSelectSubRef). Unset: the main text keeps it.
  int16_t (*clickSelectSubref)(lm_ref doc, const co_ordinate* point) = nullptr;
  /// lmSetPtToSubref: enters the nested documents under the window point
  /// and returns the state before (the caller restores it). Unset: the
  /// main text is searched.
  memory_ref (*setPtToSubref)(lm_ref doc, const co_ordinate* point) = nullptr;
  // Scraps and undo records: the subrefs and link ids that copied text
  // carries. Unset: copies carry no subrefs and links keep their ids.
  /// lmCopySubRefs.
  void (*copySubRefs)(lorim_rec* source, lorim_rec* target, const select_pair* range,
                      int32_t offset) = nullptr;
  /// lmAssignLinkID.
  int32_t (*assignLinkID)(memory_ref list) = nullptr;
  /// lmGetSourceSubRef, lmDuplicateRef and lmDisposeSubRef.
  memory_ref (*sourceSubref)(lorim_rec* doc, int32_t offset) = nullptr;
  memory_ref (*duplicateRef)(lorim_rec* source, lorim_rec* target, memory_ref subref,
                             memory_ref parent) = nullptr;
  void (*disposeSubref)(memory_ref subref) = nullptr;
  /// lmInsertSubRef of a whole subref at the offset, without drawing.
  void (*insertSubref)(lm_ref doc, memory_ref subref, int32_t offset) = nullptr;
};

/// Installs a layer process-wide (copied); null removes it. Start-up code
/// installs the layers before lmInit; without a machine layer lmInit leaves
/// the machine part of the globals cleared.
void InstallMachineLayer(const MachineLayer* layer);
void InstallObjectsLayer(const ObjectsLayer* layer);
const MachineLayer& InstalledMachineLayer();
const ObjectsLayer& InstalledObjectsLayer();

/// Where the engine's log lines go (default: standard error). The plug-in
/// shell points it at its log file.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);
void Log(const std::string& line);
/// A fixed line takes no memory, so it can be written when none is left.
void Log(const char* line);

/// Where the memory manager gets raw memory from. The plug-in's start-up
/// installs its memory layer (PluginAlloc, PluginRealloc, PluginFree)
/// before lmMemStartup; until then, and in tests, the C heap serves. The
/// allocator must not change while any memory globals are started.
struct EngineAllocator {
  void* (*allocate)(std::size_t size) = nullptr;
  /// Null on failure, leaving the block as it was.
  void* (*resize)(void* block, std::size_t size) = nullptr;
  void (*release)(void* block) = nullptr;
};
/// Installs an allocator (copied); null restores the C heap.
void InstallEngineAllocator(const EngineAllocator* allocator);

/// The memory manager's own allocation, routed through the installed
/// allocator.
void* EngineAllocate(std::size_t size, bool clear);
void* EngineResize(void* block, std::size_t size);
void EngineFree(void* block);

/// DisposeAllMemory of each id, the blocks of all of them in slot order; an
/// id of 0 stands for every block, as there.
void DisposeAllMemoryOf(lmm_globals* globals, const std::vector<int32_t>& ids);

/// UseMemory, with the record count from the same look-up.
void* UseMemoryCounted(memory_ref ref, int32_t* count);

/// UseMemory and UnuseMemory at once, with the record count: the records
/// where they stand now (read back first when purged). No lock is kept,
/// so the pointer holds only while a lock of the caller's own does; for
/// code that reaches into a list it holds locked again and again.
void* RecordsNow(memory_ref ref, int32_t* count);

/// lmAddStyleInfo for a record its init proc has just filled: the init
/// proc is not called again where the machine layer says a repeat changes
/// nothing.
int16_t AddInitializedStyleInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info* style);

/// The memory manager's own counts: live blocks, master blocks and the ids
/// that hold blocks. All zero for globals not started.
struct MemoryCensus {
  int32_t blocks = 0;
  int32_t masters = 0;
  int32_t ids = 0;
};
MemoryCensus TakeMemoryCensus(const lmm_globals* globals);

/// lmGetTabList, with the count of the range's paragraphs that carry each
/// stop alike into counts (32-bit records) when it is given.
void GatherTabList(lm_ref doc, const select_pair* range, memory_ref tabs, memory_ref masks, memory_ref counts,
                   int32_t* left_edge);

/// The engine globals of a document: the first field of every lorim_rec.
inline lm_globals* DocumentGlobals(const lorim_rec* doc) {
  lm_globals* globals;
  std::memcpy(&globals, static_cast<const void*>(doc), sizeof globals);
  return globals;
}

/// Locks a block for the guard's lifetime.
/// Where a block stands in its changes: a new value, never given before in
/// the process, whenever its records may have changed (a writable pointer
/// handed out or given back, a resize, a new block in the slot).
uint64_t ChangeStamp(memory_ref ref);
/// The records for reading only: locked as UseMemory locks, but the block
/// keeps its change stamp. Released with EndRead.
const void* ReadMemory(memory_ref ref);
void EndRead(memory_ref ref);
/// Adds delta to a format record's use count (the 32-bit field at
/// field_offset), never below 0, without counting as a change of the
/// records unless the record was free (-1); the new count.
int32_t AddRecordUse(memory_ref ref, int32_t index, std::size_t field_offset, int32_t delta);

/// The indents of a format as it enters a list: left and right never
/// negative, and a first-line indent that would start the first line left
/// of the page edge puts it on the edge.
void KeepIndentsOnPage(par_info* par);

/// An indent or a sum of indents as layout takes it. A file may store any
/// 32-bit indent; layout keeps each within this distance of the page, far
/// past any page, so sums of indents and coordinates stay in range.
constexpr int32_t kFarthestIndent = 1 << 24;
inline int32_t LayoutIndent(int64_t indent) {
  return static_cast<int32_t>(indent < -kFarthestIndent  ? -kFarthestIndent
                              : indent > kFarthestIndent ? kFarthestIndent
                                                         : indent);
}

/// The paragraph format at the offset, as lmFindParStyle finds it, copied:
/// the format list is neither locked nor counted as changed.
par_info ParFormatAt(lorim_rec* doc, int32_t offset);

/// A block disposed of when the guard ends.
class OwnedBlock {
 public:
  explicit OwnedBlock(memory_ref ref) : ref_(ref) {}
  ~OwnedBlock() { DisposeNonNilMemory(ref_); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  memory_ref get() const { return ref_; }

 private:
  memory_ref ref_;
};

/// A style walk prepared for a scope and ended on every way out of it, so
/// that a failure inside leaves the document's lists unheld.
class StyleWalkScope {
 public:
  StyleWalkScope(lorim_rec* doc, int32_t offset, style_walk* walk, int16_t mode) : doc_(doc), mode_(mode) {
    lmPrepareStyleWalk(doc, offset, walk, mode);
  }
  ~StyleWalkScope() { lmPrepareStyleWalk(doc_, 0, nullptr, mode_); }
  StyleWalkScope(const StyleWalkScope&) = delete;
  StyleWalkScope& operator=(const StyleWalkScope&) = delete;

 private:
  lorim_rec* doc_;
  int16_t mode_;
};

/// ReadMemory for a scope.
class ReadLock {
 public:
  explicit ReadLock(memory_ref ref) : ref_(ref), records_(ReadMemory(ref)) {}
  ~ReadLock() { EndRead(ref_); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  template <typename T>
  const T* As() const {
    return static_cast<const T*>(records_);
  }

 private:
  memory_ref ref_;
  const void* records_;
};

class MemoryLock {
 public:
  explicit MemoryLock(memory_ref ref) : ref_(ref), records_(UseMemory(ref)) {}
  ~MemoryLock() { UnuseMemory(ref_); }
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;
  template <typename T>
  T* As() const {
    return static_cast<T*>(records_);
  }

 private:
  memory_ref ref_;
  void* records_;
};

}  // namespace npoveq::richtext
