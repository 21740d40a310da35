// 16-bit metafile bytes: writing records, reading them with every size
// checked, and playing them back through the gdi32 calls.
#include "gdi/MetafileFormat.h"
#include "gdi/GdiMath.h"

#include "gdi/DeviceContext.h"
#include "gdi/Dib.h"
#include "gdi/GdiObjects.h"
#include "win32/WinNls.h"

#include <algorithm>
#include <cstring>

namespace npoveq::win32 {
namespace {
// The 32-bit little-endian value that opens a placeable header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// The standard header is 9 words. The placeable header that may precede it is 11.
constexpr size_t kHeaderBytes = 18;
constexpr size_t kPlaceableBytes = 22;

// Reinterprets a record word as signed, so 0xFFFF reads as -1.
int16_t S(uint16_t v) { return static_cast<int16_t>(v); }
// A colour spans two words, low word first. Words 0x00FF and 0x0000 give 0x000000FF.
COLORREF Color(const std::vector<uint16_t>& p, size_t i) { return p[i] | uint32_t(p[i + 1]) << 16; }

// Expands words from index `from` into little-endian bytes, so 0x4241 becomes 0x41, 0x42.
std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words, size_t from) {
  std::vector<uint8_t> bytes;
  for (size_t i = from; i < words.size(); ++i) {
    bytes.push_back(static_cast<uint8_t>(words[i]));
    bytes.push_back(static_cast<uint8_t>(words[i] >> 8));
  }
  return bytes;
}

/// The words of a META_CREATEREGION record (layout in the header).
std::vector<uint16_t> EncodeRegion(const RectList& region) {
  // Consecutive rectangles sharing a top form one scan. Each scan is written as its word count,
  // top, bottom, the left/right pairs, then the count again.
  std::vector<uint16_t> scans;
  size_t scanCount = 0, maxScan = 0;
  const std::vector<IntRect>& rects = region.Rects();
  for (size_t i = 0; i < rects.size();) {
    size_t j = i;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    uint16_t count = static_cast<uint16_t>(2 * (j - i));
    scans.push_back(count);
    scans.push_back(static_cast<uint16_t>(rects[i].top));
    scans.push_back(static_cast<uint16_t>(rects[i].bottom));
    for (size_t k = i; k < j; ++k) {
      scans.push_back(static_cast<uint16_t>(rects[k].left));
      scans.push_back(static_cast<uint16_t>(rects[k].right));
    }
    scans.push_back(count);
    ++scanCount;
    maxScan = std::max<size_t>(maxScan, j - i);
    i = j;
  }
  IntRect box = region.Bounds();
  // The fixed part is 11 words, or 22 bytes. Word 4 is the record's byte size, word 5 the scan
  // count, word 6 the widest scan, and words 7 to 10 the bounding box. One scan holding one
  // rectangle adds 6 words, so its size is 22 + 12 = 34.
  std::vector<uint16_t> words{0,
                              6,
                              0,
                              0,
                              static_cast<uint16_t>(22 + 2 * scans.size()),
                              static_cast<uint16_t>(scanCount),
                              static_cast<uint16_t>(maxScan),
                              static_cast<uint16_t>(box.left),
                              static_cast<uint16_t>(box.top),
                              static_cast<uint16_t>(box.right),
                              static_cast<uint16_t>(box.bottom)};
  words.insert(words.end(), scans.begin(), scans.end());
  return words;
}

/// The region of a META_CREATEREGION record; false on a malformed one.
bool DecodeRegion(const std::vector<uint16_t>& p, RectList& region) {
  // Only the scan count in word 5 is read from the fixed part. The byte size and bounding box are
  // not checked.
  if (p.size() < 11) return false;
  size_t scanCount = p[5];
  size_t pos = 11;
  std::vector<IntRect> rects;
  for (size_t scan = 0; scan < scanCount; ++scan) {
    if (pos + 3 > p.size()) return false;
    size_t count = p[pos];
    int16_t top = S(p[pos + 1]), bottom = S(p[pos + 2]);
    // Each scan needs an even count and a trailing copy of that count inside the record. A scan of
    // count 2 spans 3 + 2 + 1 = 6 words.
    if (count % 2 || pos + 3 + count + 1 > p.size() || p[pos + 3 + count] != count) return false;
    for (size_t k = 0; k < count; k += 2)
      rects.push_back(IntRect{S(p[pos + 3 + k]), top, S(p[pos + 4 + k]), bottom});
    pos += 4 + count;
  }
  region = RectList::FromRects(rects);
  return true;
}

/// Copies decoded DIB pixels onto a DC through a memory DC, as the
/// records' StretchBlt would.
void BlitPixels(HDC dc, const std::shared_ptr<Pixels>& pixels, int x, int y, int w, int h, int sx, int sy,
                int sw, int sh, DWORD rop) {
  // The pixels are wrapped in a temporary bitmap sharing the same Pixels, then blitted through a
  // memory DC. The bitmap is deselected before deletion, and both the bitmap and the memory DC are
  // deleted before returning.
  HDC memory = CreateCompatibleDC(nullptr);
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->pixels = pixels;
  bitmap->bitsPixel = 24;  // a DIB keeps its own colours
  HBITMAP handle = IdToHandle<HBITMAP>(InsertGdi(std::move(bitmap)));
  HGDIOBJ old = SelectObject(memory, handle);
  StretchBlt(dc, x, y, w, h, memory, sx, sy, sw, sh, rop);
  SelectObject(memory, old);
  DeleteObject(handle);
  DeleteDC(memory);
}

}  // namespace

std::u16string FromCodePage1252(const uint8_t* bytes, size_t count) {
  if (count == 0) return {};
  // Each code page 1252 byte becomes one UTF-16 unit, so `count` units is always enough. A failed
  // conversion gives an empty string.
  std::u16string out(count, u'\0');
  int n = MultiByteToWideChar(1252, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count),
                              out.data(), static_cast<int>(count));
  out.resize(n > 0 ? n : 0);
  return out;
}

std::vector<uint8_t> ToCodePage1252(const std::u16string& text) {
  if (text.empty()) return {};
  // The buffer allows two bytes per character plus one. A failed conversion gives an empty vector.
  std::vector<uint8_t> out(text.size() * 2 + 1);
  int n = WideCharToMultiByte(1252, 0, text.data(), static_cast<int>(text.size()),
                              reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), nullptr,
                              nullptr);
  out.resize(n > 0 ? n : 0);
  return out;
}

void MetafileWriter::RecordWords(uint16_t function, const std::vector<uint16_t>& params) {
  // Record sizes are in words and include the 3-word header of a 32-bit size and a 16-bit
  // function. Two parameters make a 5-word, 10-byte record. The largest size seen goes into the
  // file header.
  uint32_t words = static_cast<uint32_t>(3 + params.size());
  PutLe32(records_, words);
  PutLe16(records_, function);
  for (uint16_t w : params) PutLe16(records_, w);
  maxRecordWords_ = std::max(maxRecordWords_, words);
}

void MetafileWriter::Record(uint16_t function, const std::vector<int32_t>& params) {
  std::vector<uint16_t> words;
  // Only the low 16 bits of each value are kept, so -1 is written as 0xFFFF.
  for (int32_t v : params) words.push_back(static_cast<uint16_t>(v));
  RecordWords(function, words);
}

bool MetafileWriter::Knows(uint32_t objectId) const {
  return std::find(slots_.begin(), slots_.end(), objectId) != slots_.end();
}

int MetafileWriter::SlotFor(uint32_t objectId) {
  auto found = std::find(slots_.begin(), slots_.end(), objectId);
  // An object already in a slot is reused without a new creation record.
  if (found != slots_.end()) return static_cast<int>(found - slots_.begin());
  GdiObject* object = GdiObjects().Lookup(objectId);
  // An id that is no longer in the GDI table, or a kind without a creation record, yields -1, and
  // nothing is written.
  if (!object) return -1;
  std::vector<uint16_t> p;
  uint16_t function = 0;
  switch (object->tag) {
    case HandleTag::Pen: {
      const LOGPEN& pen = static_cast<PenObject*>(object)->pen;
      function = META_CREATEPENINDIRECT;
      p = {static_cast<uint16_t>(pen.lopnStyle), static_cast<uint16_t>(pen.lopnWidth.x),
           static_cast<uint16_t>(pen.lopnWidth.y), static_cast<uint16_t>(pen.lopnColor),
           static_cast<uint16_t>(pen.lopnColor >> 16)};
      break;
    }
    case HandleTag::Brush: {
      auto* brush = static_cast<BrushObject*>(object);
      if (brush->style == BS_PATTERN && brush->pattern) {
        function = META_DIBCREATEPATTERNBRUSH;
        // BS_PATTERN marks a two-colour pattern that paints in the text and
        // background colours; BS_DIBPATTERN one with its own colours.
        p = {static_cast<uint16_t>(brush->monoPattern ? BS_PATTERN : BS_DIBPATTERN), DIB_RGB_COLORS};
        std::vector<uint8_t> dib = EncodePackedDib(*brush->pattern, 0, 0, brush->pattern->width,
                                                   brush->pattern->height, brush->monoPattern);
        // The packed DIB is padded with one zero byte when its length is odd, so it packs into
        // whole little-endian words.
        dib.resize((dib.size() + 1) & ~size_t(1), 0);
        for (size_t i = 0; i < dib.size(); i += 2)
          p.push_back(static_cast<uint16_t>(dib[i] | dib[i + 1] << 8));
        break;
      }
      function = META_CREATEBRUSHINDIRECT;
      p = {static_cast<uint16_t>(brush->style), static_cast<uint16_t>(brush->color),
           static_cast<uint16_t>(brush->color >> 16), static_cast<uint16_t>(brush->hatch)};
      break;
    }
    case HandleTag::Font: {
      const LOGFONTW& lf = static_cast<FontObject*>(object)->logFont;
      function = META_CREATEFONTINDIRECT;
      // Nine words, with byte fields paired low byte first. The META_CREATEFONTINDIRECT player
      // unpacks them the same way.
      p = {static_cast<uint16_t>(lf.lfHeight),
           static_cast<uint16_t>(lf.lfWidth),
           static_cast<uint16_t>(lf.lfEscapement),
           static_cast<uint16_t>(lf.lfOrientation),
           static_cast<uint16_t>(lf.lfWeight),
           static_cast<uint16_t>(lf.lfItalic | lf.lfUnderline << 8),
           static_cast<uint16_t>(lf.lfStrikeOut | lf.lfCharSet << 8),
           static_cast<uint16_t>(lf.lfOutPrecision | lf.lfClipPrecision << 8),
           static_cast<uint16_t>(lf.lfQuality | lf.lfPitchAndFamily << 8)};
      std::u16string face;
      for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face.push_back(lf.lfFaceName[i]);
      std::vector<uint8_t> name = ToCodePage1252(face);
      // The face name is padded or cut to LF_FACESIZE bytes (16 words), and the last byte is
      // forced to zero, so a reader always finds a terminator.
      name.resize(LF_FACESIZE, 0);
      name[LF_FACESIZE - 1] = 0;
      for (size_t i = 0; i < name.size(); i += 2)
        p.push_back(static_cast<uint16_t>(name[i] | name[i + 1] << 8));
      break;
    }
    case HandleTag::Palette: {
      auto* palette = static_cast<PaletteObject*>(object);
      function = META_CREATEPALETTE;
      p = {0x300, static_cast<uint16_t>(palette->entries.size())};
      for (const PALETTEENTRY& e : palette->entries) {
        // Each palette entry takes two words: red with green, then blue with flags.
        p.push_back(static_cast<uint16_t>(e.peRed | e.peGreen << 8));
        p.push_back(static_cast<uint16_t>(e.peBlue | e.peFlags << 8));
      }
      break;
    }
    default:
      return -1;
  }
  // The creation record is written before the slot is taken. This keeps the order a player
  // follows: create, then put the object in the lowest free slot.
  RecordWords(function, p);
  return static_cast<int>(TakeSlot(objectId));
}

size_t MetafileWriter::TakeSlot(uint32_t objectId) {
  // A new object takes the lowest free slot, as players fill their tables.
  auto freeSlot = std::find(slots_.begin(), slots_.end(), 0u);
  // Id 0 marks a free slot. For example, slots [5, 0, 7] given id 9 become [5, 9, 7] at index 1,
  // and the high-water mark stays 3.
  size_t index = freeSlot - slots_.begin();
  if (freeSlot == slots_.end())
    slots_.push_back(objectId);
  else
    *freeSlot = objectId;
  // The high-water mark becomes the object count in the file header, which sizes the player's
  // table.
  highWater_ = std::max(highWater_, slots_.size());
  return index;
}

void MetafileWriter::RecordClipRegion(const RectList* region) {
  if (!region) {
    // Slot 0xFFFF is beyond any table a player makes from a 16-bit count, so the player selects a
    // null region and the clip is removed.
    Record(META_SELECTCLIPREGION, {0xFFFF});
    return;
  }
  RecordWords(META_CREATEREGION, EncodeRegion(*region));
  constexpr uint32_t kTransient = 0xFFFFFFFF;  // a slot held for this record only
  // The marker holds the slot while the select and delete records are written. The slot is freed
  // straight after, so a region never stays in the table.
  size_t index = TakeSlot(kTransient);
  Record(META_SELECTCLIPREGION, {static_cast<int32_t>(index)});
  Record(META_DELETEOBJECT, {static_cast<int32_t>(index)});
  slots_[index] = 0;
}

void MetafileWriter::Forget(uint32_t objectId) {
  auto found = std::find(slots_.begin(), slots_.end(), objectId);
  if (found == slots_.end()) return;
  // Only objects that got a slot produce a delete record. The freed slot becomes the lowest free
  // one for the next creation.
  Record(META_DELETEOBJECT, {static_cast<int32_t>(found - slots_.begin())});
  *found = 0;
}

std::vector<uint8_t> MetafileWriter::Finish(bool disk) const {
  std::vector<uint8_t> out;
  // The total covers the 18-byte header, the records and the 3-word end record. Ten bytes of
  // records give (18 + 10) / 2 + 3 = 17 words.
  uint32_t totalWords = static_cast<uint32_t>((kHeaderBytes + records_.size()) / 2 + 3);
  PutLe16(out, disk ? 2 : 1);
  PutLe16(out, 9);
  PutLe16(out, 0x0300);
  PutLe32(out, totalWords);
  // Header words in order: type (2 for disk), header size 9, version, total words, object count,
  // largest record, and a zero parameter count.
  PutLe16(out, static_cast<uint16_t>(highWater_));
  PutLe32(out, maxRecordWords_);
  PutLe16(out, 0);
  out.insert(out.end(), records_.begin(), records_.end());
  // The end record has 3 words and function 0, which ParseMetafile stops at.
  PutLe32(out, 3);
  PutLe16(out, 0);
  return out;
}

bool ParseMetafile(const uint8_t* data, size_t size, MetafileHeader& header,
                   std::vector<MetafileRecordView>& records, std::string& error) {
  records.clear();
  size_t pos = 0;
  if (size >= 4 && ReadLe32(data) == kPlaceableKey) {
    if (size < kPlaceableBytes) {
      error = "metafile: placeable header cut short";
      return false;
    }
    header.placeable = true;
    // The placeable bounding box is read as signed words from bytes 6 to 13, and the units per
    // inch from bytes 14 and 15.
    header.left = S(ReadLe16(data + 6));
    header.top = S(ReadLe16(data + 8));
    header.right = S(ReadLe16(data + 10));
    header.bottom = S(ReadLe16(data + 12));
    header.inch = ReadLe16(data + 14);
    pos = kPlaceableBytes;
  }
  // pos never exceeds size here, so the subtraction cannot wrap.
  if (size - pos < kHeaderBytes) {
    error = "metafile: " + std::to_string(size) + " bytes is too short for a header";
    return false;
  }
  const uint8_t* h = data + pos;
  header.type = ReadLe16(h);
  uint16_t headerWords = ReadLe16(h + 2);
  uint16_t version = ReadLe16(h + 4);
  header.sizeWords = ReadLe32(h + 6);
  header.objects = ReadLe16(h + 10);
  header.maxRecord = ReadLe32(h + 12);
  if ((header.type != 1 && header.type != 2) || headerWords != 9 ||
      (version != 0x0300 && version != 0x0100)) {
    error = "metafile: bad header (type " + std::to_string(header.type) + ", size " +
            std::to_string(headerWords) + ", version " + std::to_string(version) + ")";
    return false;
  }
  size_t end = size;
  // Taken in 64 bits so a huge declared size cannot wrap. A header claiming more words than the
  // buffer holds is refused.
  if (uint64_t(header.sizeWords) * 2 > size - pos) {
    error = "metafile: header says " + std::to_string(header.sizeWords) + " words but " +
            std::to_string((size - pos) / 2) + " are there";
    return false;
  }
  // A declared size smaller than the header is ignored, and parsing runs to the buffer end.
  // Otherwise bytes past the declared size are not read.
  if (header.sizeWords * 2 >= kHeaderBytes) end = pos + size_t(header.sizeWords) * 2;
  pos += kHeaderBytes;
  // A record needs 6 bytes for its size and function. A shorter tail is ignored.
  while (pos + 6 <= end) {
    uint32_t words = ReadLe32(data + pos);
    uint16_t function = ReadLe16(data + pos + 4);
    // Sizes under 3 words, or that reach past the end, fail the whole parse, and records collected
    // so far are discarded by the caller.
    if (words < 3 || uint64_t(words) * 2 > end - pos) {
      error = "metafile: record at offset " + std::to_string(pos) + " has size " + std::to_string(words) +
              " words, past the end";
      return false;
    }
    // Function 0 ends the metafile, and anything after it is ignored.
    if (function == 0) return true;
    MetafileRecordView record;
    record.function = function;
    record.offset = pos;
    for (uint32_t i = 3; i < words; ++i) record.params.push_back(ReadLe16(data + pos + 2 * i));
    records.push_back(std::move(record));
    pos += size_t(words) * 2;
  }
  // A metafile without its end record still plays what it has.
  return true;
}

void MetafilePlayer::Place(HGDIOBJ object) {
  for (HGDIOBJ& slot : table_) {
    // The lowest empty slot is taken, the same rule the writer's TakeSlot follows, so record
    // indices name the same objects on both sides.
    if (!slot) {
      slot = object;
      return;
    }
  }
  // A full table: the object cannot be referred to, so it goes at once.
  if (object) DeleteObject(object);
}

// Parameters come in reverse argument order, so a coordinate pair is y at p[0] and x at p[1]. A
// record too short for its function returns false. Functions not handled here return true and
// change nothing.
bool MetafilePlayer::Play(uint16_t function, const std::vector<uint16_t>& p) {
  HDC dc = target_;
  size_t n = p.size();
  auto need = [&](size_t words) { return n >= words; };
  auto slot = [&](uint16_t index) -> HGDIOBJ { return index < table_.size() ? table_[index] : nullptr; };
  switch (function) {
    case META_SETBKCOLOR:
      if (!need(2)) return false;
      SetBkColor(dc, Color(p, 0));
      return true;
    case META_SETTEXTCOLOR:
      if (!need(2)) return false;
      SetTextColor(dc, Color(p, 0));
      return true;
    case META_SETBKMODE:
      if (!need(1)) return false;
      SetBkMode(dc, p[0]);
      return true;
    case META_SETMAPMODE:
      if (!need(1)) return false;
      SetMapMode(dc, p[0]);
      return true;
    case META_SETROP2:
      if (!need(1)) return false;
      SetROP2(dc, p[0]);
      return true;
    case META_SETPOLYFILLMODE:
      if (!need(1)) return false;
      SetPolyFillMode(dc, p[0]);
      return true;
    case META_SETSTRETCHBLTMODE:
      if (!need(1)) return false;
      SetStretchBltMode(dc, p[0]);
      return true;
    case META_SETTEXTALIGN:
      if (!need(1)) return false;
      SetTextAlign(dc, p[0]);
      return true;
    case META_SETTEXTCHAREXTRA:
      if (!need(1)) return false;
      SetTextCharacterExtra(dc, S(p[0]));
      return true;
    case META_SETTEXTJUSTIFICATION:
      if (!need(2)) return false;
      // p[1] is the extra break space and p[0] the break count.
      SetTextJustification(dc, S(p[1]), S(p[0]));
      return true;
    case META_SETWINDOWORG:
      if (!need(2)) return false;
      SetWindowOrgEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_SETWINDOWEXT:
      if (!need(2)) return false;
      SetWindowExtEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_SETVIEWPORTORG:
      if (!need(2)) return false;
      SetViewportOrgEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_SETVIEWPORTEXT:
      if (!need(2)) return false;
      SetViewportExtEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_OFFSETWINDOWORG:
      if (!need(2)) return false;
      OffsetWindowOrgEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_OFFSETVIEWPORTORG:
      if (!need(2)) return false;
      OffsetViewportOrgEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_SCALEWINDOWEXT:
      if (!need(4)) return false;
      ScaleWindowExtEx(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]), nullptr);
      return true;
    case META_SCALEVIEWPORTEXT:
      if (!need(4)) return false;
      ScaleViewportExtEx(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]), nullptr);
      return true;
    case META_MOVETO:
      if (!need(2)) return false;
      MoveToEx(dc, S(p[1]), S(p[0]), nullptr);
      return true;
    case META_LINETO:
      if (!need(2)) return false;
      LineTo(dc, S(p[1]), S(p[0]));
      return true;
    case META_EXCLUDECLIPRECT:
      if (!need(4)) return false;
      ExcludeClipRect(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    case META_INTERSECTCLIPRECT:
      if (!need(4)) return false;
      IntersectClipRect(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    case META_RECTANGLE:
      if (!need(4)) return false;
      Rectangle(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    case META_ELLIPSE:
      if (!need(4)) return false;
      Ellipse(dc, S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    case META_ROUNDRECT:
      if (!need(6)) return false;
      RoundRect(dc, S(p[5]), S(p[4]), S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
      if (!need(8)) return false;
      // All three calls share one signature, so a single call takes the same reversed coordinates.
      auto call = function == META_ARC ? Arc : function == META_PIE ? Pie : Chord;
      call(dc, S(p[7]), S(p[6]), S(p[5]), S(p[4]), S(p[3]), S(p[2]), S(p[1]), S(p[0]));
      return true;
    }
    case META_PATBLT:
      if (!need(6)) return false;
      PatBlt(dc, S(p[5]), S(p[4]), S(p[3]), S(p[2]), Color(p, 0));
      return true;
    case META_SETPIXEL:
      if (!need(4)) return false;
      SetPixel(dc, S(p[3]), S(p[2]), Color(p, 0));
      return true;
    case META_SAVEDC:
      SaveDC(dc);
      return true;
    case META_RESTOREDC:
      if (!need(1)) return false;
      RestoreDC(dc, S(p[0]));
      return true;
    case META_POLYGON:
    case META_POLYLINE: {
      // The point count must be non-negative as a signed word, and two words per point must
      // follow. Three points need 7 words.
      if (!need(1) || n < 1 + size_t(S(p[0]) < 0 ? 0 : p[0]) * 2 || S(p[0]) < 0) return false;
      std::vector<POINT> pts;
      for (size_t i = 0; i < p[0]; ++i) pts.push_back(POINT{S(p[1 + 2 * i]), S(p[2 + 2 * i])});
      if (function == META_POLYGON)
        Polygon(dc, pts.data(), static_cast<int>(pts.size()));
      else
        Polyline(dc, pts.data(), static_cast<int>(pts.size()));
      return true;
    }
    case META_POLYPOLYGON: {
      // p[0] polygons, then one count per polygon, then all points. Polygons of 3 and 4 points
      // need 1 + 2 + 14 = 17 words.
      if (!need(1) || n < 1 + size_t(p[0])) return false;
      std::vector<INT> counts;
      size_t total = 0;
      for (size_t i = 0; i < p[0]; ++i) {
        counts.push_back(p[1 + i]);
        total += p[1 + i];
      }
      size_t base = 1 + p[0];
      if (n < base + total * 2) return false;
      std::vector<POINT> pts;
      for (size_t i = 0; i < total; ++i) pts.push_back(POINT{S(p[base + 2 * i]), S(p[base + 2 * i + 1])});
      PolyPolygon(dc, pts.data(), counts.data(), static_cast<int>(counts.size()));
      return true;
    }
    case META_TEXTOUT: {
      if (!need(1)) return false;
      size_t count = p[0];
      // Without Unicode, text is bytes packed two per word, so 5 characters take 3 words. With
      // Unicode, each character takes one word. The y and x positions follow the text.
      size_t textWords = unicodeText_ ? count : (count + 1) / 2;
      if (n < 1 + textWords + 2) return false;
      std::vector<uint8_t> bytes = Bytes(std::vector<uint16_t>(p.begin() + 1, p.begin() + 1 + textWords), 0);
      std::u16string text;
      if (unicodeText_)
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(p[1 + i]));
      else
        text = FromCodePage1252(bytes.data(), count);
      TextOutW(dc, S(p[2 + textWords]), S(p[1 + textWords]), text.data(), static_cast<int>(text.size()));
      return true;
    }
    case META_EXTTEXTOUT: {
      if (!need(4)) return false;
      int y = S(p[0]), x = S(p[1]);
      size_t count = p[2];
      UINT options = p[3];
      size_t pos = 4;
      RECT rect{};
      // A clipping or opaque rectangle adds 4 words (left, top, right, bottom) before the text.
      bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (hasRect) {
        if (!need(8)) return false;
        rect = RECT{S(p[4]), S(p[5]), S(p[6]), S(p[7])};
        pos = 8;
      }
      size_t textWords = unicodeText_ ? count : (count + 1) / 2;
      if (n < pos + textWords) return false;
      std::u16string text;
      if (unicodeText_) {
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(p[pos + i]));
      } else {
        std::vector<uint8_t> bytes =
            Bytes(std::vector<uint16_t>(p.begin() + pos, p.begin() + pos + textWords), 0);
        text = FromCodePage1252(bytes.data(), count);
      }
      pos += textWords;
      std::vector<INT> dx;
      // Per-character advances are used only when all of them are present and the text converted
      // to exactly `count` units. Otherwise spacing is left to the DC.
      if (n >= pos + count && count > 0 && text.size() == count)
        for (size_t i = 0; i < count; ++i) dx.push_back(S(p[pos + i]));
      ExtTextOutW(dc, x, y, options, hasRect ? &rect : nullptr, text.data(), static_cast<UINT>(text.size()),
                  dx.empty() ? nullptr : dx.data());
      return true;
    }
    case META_SELECTOBJECT: {
      if (!need(1)) return false;
      // An index outside the table or naming an empty slot is ignored.
      if (HGDIOBJ object = slot(p[0])) SelectObject(dc, object);
      return true;
    }
    case META_SELECTPALETTE: {
      if (!need(1)) return false;
      if (HGDIOBJ object = slot(p[0])) SelectPalette(dc, static_cast<HPALETTE>(object), FALSE);
      return true;
    }
    case META_SELECTCLIPREGION: {
      if (!need(1)) return false;
      // An index outside the table or naming an empty slot passes a null region, which removes the
      // clip. The writer relies on this for clip-removal records.
      SelectClipRgn(dc, static_cast<HRGN>(slot(p[0])));
      return true;
    }
    case META_DELETEOBJECT: {
      if (!need(1)) return false;
      // Deleting frees the slot, so the next creation record fills it.
      if (p[0] < table_.size() && table_[p[0]]) {
        DeleteObject(table_[p[0]]);
        table_[p[0]] = nullptr;
      }
      return true;
    }
    case META_CREATEPENINDIRECT: {
      if (!need(5)) return false;
      // Style, width as a point, then the colour's two words.
      LOGPEN pen{p[0], POINT{S(p[1]), S(p[2])}, Color(p, 3)};
      Place(CreatePenIndirect(&pen));
      return true;
    }
    case META_CREATEBRUSHINDIRECT: {
      if (!need(4)) return false;
      LOGBRUSH brush{p[0], Color(p, 1), p[3]};
      Place(CreateBrushIndirect(&brush));
      return true;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      if (!need(2)) return false;
      std::vector<uint8_t> dib = Bytes(p, 2);
      std::shared_ptr<Pixels> pixels = DecodePackedDib(dib.data(), dib.size());
      if (!pixels) {
        // An undecodable DIB still fills a slot, with a solid black brush, so later indices line
        // up.
        Place(CreateSolidBrush(0));
        return true;
      }
      auto brush = std::make_unique<BrushObject>();
      brush->style = BS_PATTERN;
      brush->pattern = pixels;
      // Mirrors the writer: BS_PATTERN marks a two-colour pattern painted in the text and
      // background colours.
      brush->monoPattern = p[0] == BS_PATTERN;
      Place(IdToHandle<HBRUSH>(InsertGdi(std::move(brush))));
      return true;
    }
    case META_CREATEFONTINDIRECT: {
      if (!need(9)) return false;
      LOGFONTW lf{};
      lf.lfHeight = S(p[0]);
      lf.lfWidth = S(p[1]);
      lf.lfEscapement = S(p[2]);
      lf.lfOrientation = S(p[3]);
      lf.lfWeight = S(p[4]);
      lf.lfItalic = static_cast<BYTE>(p[5]);
      lf.lfUnderline = static_cast<BYTE>(p[5] >> 8);
      lf.lfStrikeOut = static_cast<BYTE>(p[6]);
      lf.lfCharSet = static_cast<BYTE>(p[6] >> 8);
      lf.lfOutPrecision = static_cast<BYTE>(p[7]);
      lf.lfClipPrecision = static_cast<BYTE>(p[7] >> 8);
      lf.lfQuality = static_cast<BYTE>(p[8]);
      lf.lfPitchAndFamily = static_cast<BYTE>(p[8] >> 8);
      std::vector<uint8_t> name = Bytes(p, 9);
      size_t length = 0;
      while (length < name.size() && length < LF_FACESIZE - 1 && name[length]) ++length;
      std::u16string face = FromCodePage1252(name.data(), length);
      std::copy(face.begin(), face.end(), lf.lfFaceName);
      Place(CreateFontIndirectW(&lf));
      return true;
    }
    case META_CREATEPALETTE: {
      // p[1] entries of two words each must follow. 16 entries need 34 words.
      if (!need(2) || n < 2 + size_t(p[1]) * 2) return false;
      // Storage holds at least one entry, since LOGPALETTE declares one.
      std::vector<uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * std::max<size_t>(p[1], 1));
      auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
      palette->palVersion = 0x300;
      palette->palNumEntries = p[1];
      for (size_t i = 0; i < p[1]; ++i)
        palette->palPalEntry[i] =
            PALETTEENTRY{static_cast<BYTE>(p[2 + 2 * i]), static_cast<BYTE>(p[2 + 2 * i] >> 8),
                         static_cast<BYTE>(p[3 + 2 * i]), static_cast<BYTE>(p[3 + 2 * i] >> 8)};
      Place(CreatePalette(palette));
      return true;
    }
    case META_CREATEREGION: {
      // A malformed region still takes its slot, so later numbers match.
      RectList region;
      bool ok = DecodeRegion(p, region);
      Place(NewRegion(ok ? region : RectList()));
      return ok;
    }
    case META_CREATEPATTERNBRUSH:
      // The old device-dependent pattern is painted grey; it keeps its slot.
      Place(CreateSolidBrush(RGB(128, 128, 128)));
      return true;
    case META_SETDIBTODEV: {
      // Usage, scan count, start scan, DIB y and x, height, width, then the
      // destination y and x; the DIB counts its rows from the bottom.
      if (!need(9)) return false;
      std::vector<uint8_t> dib = Bytes(p, 9);
      std::shared_ptr<Pixels> pixels = DecodePackedDib(dib.data(), dib.size());
      if (!pixels) return true;
      int h = S(p[5]), w = S(p[6]);
      // DIB rows count up from the bottom, so the source y from the top is height - dibY - h. A
      // 100-row DIB with dibY 10 and h 20 gives sy 70.
      int sy = pixels->height - S(p[3]) - h;
      BlitPixels(dc, pixels, S(p[8]), S(p[7]), w, h, S(p[4]), sy, w, h, SRCCOPY);
      return true;
    }
    case META_STRETCHDIB: {
      if (!need(11)) return false;
      std::vector<uint8_t> dib = Bytes(p, 11);
      std::shared_ptr<Pixels> pixels = DecodePackedDib(dib.data(), dib.size());
      if (!pixels) return true;
      // The raster operation is in words 0 and 1 and the usage in word 2. Source height, width, y
      // and x are in words 3 to 6, and destination height, width, y and x in words 7 to 10.
      BlitPixels(dc, pixels, S(p[10]), S(p[9]), S(p[8]), S(p[7]), S(p[6]), S(p[5]), S(p[4]), S(p[3]),
                 Color(p, 0));
      return true;
    }
    case META_DIBSTRETCHBLT:
    case META_DIBBITBLT: {
      bool stretch = function == META_DIBSTRETCHBLT;
      size_t fixed = stretch ? 10 : 8;
      if (!need(fixed)) return false;
      DWORD rop = Color(p, 0);
      // Without a source bitmap the record has one more word and is a PatBlt.
      bool usesSource = ((rop >> 2) ^ rop) & 0x330000;
      if (!usesSource || n == fixed + 1) {
        // A no-source record one word longer than the fixed part is painted as a pattern. One too
        // short to hold its destination draws nothing and still counts as played.
        if (stretch && need(11))
          PatBlt(dc, S(p[10]), S(p[9]), S(p[8]), S(p[7]), rop);
        else if (!stretch && need(9))
          PatBlt(dc, S(p[8]), S(p[7]), S(p[6]), S(p[5]), rop);
        return true;
      }
      std::vector<uint8_t> dib = Bytes(p, fixed);
      std::shared_ptr<Pixels> pixels = DecodePackedDib(dib.data(), dib.size());
      if (!pixels) return true;
      if (stretch)
        BlitPixels(dc, pixels, S(p[9]), S(p[8]), S(p[7]), S(p[6]), S(p[5]), S(p[4]), S(p[3]), S(p[2]), rop);
      else
        BlitPixels(dc, pixels, S(p[7]), S(p[6]), S(p[5]), S(p[4]), S(p[3]), S(p[2]), S(p[5]), S(p[4]), rop);
      return true;
    }
    default:
      // Escapes, palette animation, mapper flags and the rest change nothing
      // we draw.
      return true;
  }
}

bool PlayMetafileBytes(HDC dc, const std::vector<uint8_t>& bytes, bool unicodeText, bool skipMapping,
                       bool skipWindow) {
  MetafileHeader header;
  std::vector<MetafileRecordView> records;
  std::string error;
  if (!ParseMetafile(bytes.data(), bytes.size(), header, records, error)) return false;
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT), palette = GetCurrentObject(dc, OBJ_PAL);
  // The table is sized from the header's object count, with at least one slot. These are the slots
  // the writer's high-water mark counted.
  std::vector<HGDIOBJ> table(std::max<size_t>(header.objects, 1), nullptr);
  MetafilePlayer player(dc, table, unicodeText);
  // A picture restores only the states it saved itself. A level recorded as
  // a number counts from the depth the DC has now (its recording began on a
  // fresh DC); no level reaches a state saved before the playing began.
  auto depth = [dc] {
    DeviceContext* context = LookupDc(dc);
    return context ? static_cast<int>(context->saved.size()) : 0;
  };
  // For example, with baseDepth 2, a picture that saved twice is at depth 4. RestoreDC -1 targets
  // level 4 and RestoreDC 1 targets level 3, while level 2 and below are never restored.
  const int baseDepth = depth();
  for (const MetafileRecordView& record : records) {
    uint16_t f = record.function;
    if (f == META_RESTOREDC) {
      if (record.params.empty()) continue;
      int which = static_cast<int16_t>(record.params[0]);
      int now = depth();
      int level = which < 0 ? now + 1 + which : baseDepth + which;
      if (level > baseDepth && level <= now) RestoreDC(dc, level);
      continue;
    }
    bool mapping = f == META_SETMAPMODE || f == META_SETVIEWPORTORG || f == META_SETVIEWPORTEXT ||
                   f == META_OFFSETVIEWPORTORG || f == META_SCALEVIEWPORTEXT;
    bool window = f == META_SETWINDOWORG || f == META_SETWINDOWEXT || f == META_OFFSETWINDOWORG ||
                  f == META_SCALEWINDOWEXT;
    // Pictures played into a caller's rectangle drop their own mode and viewport records, or their
    // window records, so the mapping set up for them stays in force.
    if ((skipMapping && mapping) || (skipWindow && window)) continue;
    // A malformed record is skipped without stopping playback.
    player.Play(f, record.params);
  }
  // States the picture saved and left are dropped with it.
  if (depth() > baseDepth) RestoreDC(dc, baseDepth + 1);
  // The saved objects are reselected before the table is emptied, so none of the objects deleted
  // below is still selected.
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  SelectObject(dc, font);
  SelectPalette(dc, static_cast<HPALETTE>(palette), FALSE);
  for (HGDIOBJ object : table)
    if (object) DeleteObject(object);
  // Once the bytes parse, playback reports success however the individual records fared.
  return true;
}

}  // namespace npoveq::win32
