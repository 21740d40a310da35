// The 16-bit Windows metafile: its byte format, a writer that metafile DCs
// record into, a checked reader, and a player that replays records through
// the gdi32 calls.
//
// All numbers are little-endian. A metafile is a header and a list of
// records, ended by a record of function 0.
//
// Header (18 bytes):
//   OFFSET SIZE FIELD          MEANING
//        0    2 mtType         1 memory, 2 disk; a reader refuses others
//        2    2 mtHeaderSize   9 (words); a reader refuses others
//        4    2 mtVersion      0x0300 (0x0100 accepted on read)
//        6    4 mtSize         whole metafile in 16-bit words; checked
//                              against the bytes given (a larger value is
//                              refused, a smaller one ends the records)
//       10    2 mtNoObjects    size of the object table; records naming a
//                              slot at or beyond it are refused
//       12    4 mtMaxRecord    largest record in words; not trusted
//       16    2 mtNoParameters 0
// An optional 22-byte placeable header (key 0x9AC6CDD7) before it is skipped.
//
// Record:
//        0    4 rdSize         record size in words, at least 3; a record
//                              running past the end is refused
//        4    2 rdFunction     META_* number; unknown ones are skipped
//        6  2*n rdParm         parameters, in reverse order of the call's
//                              arguments (META_LINETO holds y, then x)
//
// Example: 05 00 00 00 13 02 14 00 0A 00 is LineTo(10, 20).
//
// META_CREATEREGION holds: next-in-chain, object type 6, object count (2
// words), region size in bytes, scan count, largest scan, bounds (left, top,
// right, bottom), then per scan: x count n (even), top, bottom, n/2 pairs of
// left and right, n again. A reader refuses counts that overrun the record,
// odd counts and scans whose closing count differs.
//
// Text records hold 8-bit text of the system code page. Inside our own
// enhanced metafiles (see EnhMetafile.h) the same records hold UTF-16 text:
// META_TEXTOUT's and META_EXTTEXTOUT's count is then in UTF-16 units.
//
// Written by MetafileWriter, read by ParseMetafile, played by
// MetafilePlayer; tested in MetafileTest.
#pragma once

#include "common/RectList.h"
#include "win32/WinGdi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::win32 {

class DeviceContext;

class MetafileWriter {
 public:
  explicit MetafileWriter(bool unicodeText) : unicodeText(unicodeText) {}

  /// Appends a record; each parameter is cut to 16 bits.
  void Record(uint16_t function, const std::vector<int32_t>& params);
  void RecordWords(uint16_t function, const std::vector<uint16_t>& params);
  /// The object-table slot of a GDI object, recording its creation first
  /// when the metafile has not seen it; -1 for an object that cannot be
  /// recorded.
  int SlotFor(uint32_t objectId);
  /// Records META_DELETEOBJECT when the object has a slot.
  void Forget(uint32_t objectId);
  bool Knows(uint32_t objectId) const;
  /// Records SelectClipRgn: the region made, selected and deleted again,
  /// or, for none, META_SELECTCLIPREGION with slot 0xFFFF.
  void RecordClipRegion(const RectList* region);
  /// The whole metafile: header, records and the end record.
  std::vector<uint8_t> Finish(bool disk) const;

  const bool unicodeText;

 private:
  size_t TakeSlot(uint32_t objectId);
  std::vector<uint8_t> records_;
  uint32_t maxRecordWords_ = 3;
  std::vector<uint32_t> slots_;  // object id per slot, 0 when free
  size_t highWater_ = 0;
};

struct MetafileHeader {
  uint16_t type = 1;
  uint32_t sizeWords = 0;
  uint16_t objects = 0;
  uint32_t maxRecord = 0;
  // From a placeable header, when there was one.
  bool placeable = false;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t inch = 0;
};

struct MetafileRecordView {
  uint16_t function = 0;
  std::vector<uint16_t> params;
  size_t offset = 0;  // of the record in the bytes
};

/// Reads and checks a whole metafile. False with a message on bad bytes.
bool ParseMetafile(const uint8_t* data, size_t size, MetafileHeader& header,
                   std::vector<MetafileRecordView>& records, std::string& error);

/// Plays records onto a DC through the gdi32 calls, creating objects in the
/// handle table it is given.
class MetafilePlayer {
 public:
  MetafilePlayer(HDC target, std::vector<HGDIOBJ>& table, bool unicodeText)
      : target_(target), table_(table), unicodeText_(unicodeText) {}
  /// False when the record is malformed; unknown functions are skipped.
  bool Play(uint16_t function, const std::vector<uint16_t>& params);

 private:
  void Place(HGDIOBJ object);
  HDC target_;
  std::vector<HGDIOBJ>& table_;
  bool unicodeText_;
};

/// Plays a whole metafile: saves the DC's selected objects, plays, selects
/// them back and deletes what the metafile created. `skipMapping` drops the
/// records that change the mapping mode, the viewport or the window.
bool PlayMetafileBytes(HDC dc, const std::vector<uint8_t>& bytes, bool unicodeText, bool skipMapping,
                       bool skipWindow = false);

/// Windows-1252 conversions for metafile text.
std::u16string FromCodePage1252(const uint8_t* bytes, size_t count);
std::vector<uint8_t> ToCodePage1252(const std::u16string& text);

}  // namespace npoveq::win32
