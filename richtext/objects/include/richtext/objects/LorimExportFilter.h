// The base of the export translators: it walks a document's text in
// chunks (ending at style, paragraph, link and embed boundaries), hands
// each chunk to a virtual output operation and buffers what is stored, in
// 16-bit units written low byte first or converted to 8-bit text of the
// system code page. The base itself exports plain text.
#pragma once

#define LM_EXPORT_FILTER_OPENING 1
#include "richtext/objects/LorimTranslators.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

/// Feature bits: what a filter wants of the walk.
enum : uint32_t {
  kExportStyles = 0x2,          ///< chunks end at character-style changes
  kExportParagraphs = 0x4,      ///< chunks end at paragraph-format changes
  kExportEmbeds = 0x100,        ///< chunks with an object go to OutputEmbed
  kExportBuffered = 0x1000000,  ///< units are buffered
  kExportGatherLineEnds = 0x10000000
};

/// Export flag bits, given to ExportText.
enum : uint32_t {
  kExportHyperlinks = 0x800,
  kExportExpandLineEnds = 0x2000000,
  kExportWide = 0x8000000  ///< 16-bit output with its mark; otherwise 8-bit
};

class LorimExportFilter {
 public:
  LorimExportFilter();
  virtual ~LorimExportFilter();
  LorimExportFilter(const LorimExportFilter&) = delete;
  LorimExportFilter& operator=(const LorimExportFilter&) = delete;

  /// Readies the output: a null proc writes the file (lmOSWriteProc), or
  /// the memory block (lmScrapMemoryWrite) when one is given; a proc
  /// without a file writes to the block. Returns 0.
  int16_t BeginExport(lm_globals* globals, intptr_t file, memory_ref block, lm_io_proc proc,
                      int32_t position);
  /// Exports the whole text, or with useRange the range (the selection
  /// when null). The first error, 0 on success.
  int16_t ExportText(lm_ref doc, const select_pair* range, uint32_t flags, int16_t useRange);

  /// Stores one unit.
  void OutputChar(uint16_t c);
  /// before (unless 0), the zero-terminated string, after (unless 0).
  void OutputString(const uint16_t* text, uint16_t before, uint16_t after);
  /// Pairs bytes into units, the first as the high half.
  void OutputByte(uint8_t byte);

  // Slots 1 to 7.
  virtual int16_t PrepareExport();
  /// Writes the chunk in the translator record; false ends the walk.
  virtual bool OutputText();
  virtual bool OutputEmbed(int32_t begin, int32_t length);
  /// A subref character of the chunk at the document offset.
  virtual int16_t OutputSubref(int32_t offset, int32_t count);
  /// Flushes and ends the output at the output position.
  virtual int16_t FinishExport();
  /// The bytes of the embed's picture or data (null when none), their size
  /// and kind; handle receives the global memory a metafile was copied to.
  virtual const void* GetEmbedData(memory_ref embed, int32_t* size, HGLOBAL* handle, int32_t* kind);
  virtual void ReleaseEmbedData(memory_ref embed, HGLOBAL handle);

  int16_t Error() const { return error; }
  int32_t OutputPosition() const { return outputPosition; }
  const lm_translator_rec& Translator() const { return translator; }

 protected:
  /// Sends waiting units out (nothing with a growable buffer).
  void Flush();
  void StoreUnit(uint16_t unit);
  void Write(const void* bytes, int32_t count);

  int32_t kind = 1;
  int32_t version = 0x10000;
  intptr_t fileRef = 0;
  int32_t value2 = 2;
  memory_ref memoryBlock = 0;
  memory_ref spareBlock = 0;
  lm_ref document = 0;
  lorim_rec* docRecord = nullptr;
  lm_io_proc writeProc = nullptr;
  lm_globals* globals = nullptr;
  int32_t rangeBegin = 0;
  int32_t rangeEnd = 0;
  style_info* currentStyle = nullptr;
  par_info* currentPar = nullptr;
  font_info* currentFont = nullptr;
  int32_t blockOffset = 0;
  uint16_t fileType[4] = {u'T', u'X', u'T', 0};
  uint32_t features = kExportBuffered | kExportEmbeds | 0xF;
  uint32_t exportFlags = 1;
  int32_t bufferCapacity = 4096;
  int32_t outputPosition = 0;
  int16_t error = 0;
  memory_ref stateRecords = 0;
  int32_t sourceLinkId = 1;
  int32_t targetLinkId = 1;
  style_info styleCopy{};
  par_info parCopy{};
  int16_t abortFlag = 0;
  uint16_t* buffer = nullptr;
  int32_t bufferUnits = 0;
  memory_ref bufferRef = 0;
  memory_ref conversionBlock = 0;
  memory_ref lineEndBlock = 0;
  int32_t buffered = 0;
  int32_t startPosition = 0;
  int32_t unitsWritten = 0;
  int16_t notPlain = 0;
  uint16_t pendingByte = 0;
  uint16_t previousChar = 0;
  int16_t growable = 0;
  lm_translator_rec translator{};

 private:
  void Walk();
  void EndWalk();
  bool walking_ = false;
  style_walk walk_{};
};

}  // namespace npoveq::richtext::objects

#undef LM_EXPORT_FILTER_OPENING
#include "richtext/objects/LorimImportFilter.h"
