// Writing and reading the enhanced-metafile frame around our recordings.
#include "gdi/EnhMetafile.h"
#include "gdi/GdiMath.h"

#include <cstring>

namespace npoveq::win32 {
namespace {
// Writes and reads the enhanced-metafile frame around recorded 16-bit metafile records.
// SerializeEnhMetafile emits a header, one comment record whose payload is an 8-byte tag followed
// by the records, and an end record, then patches the total size into the header. ParseEnhMetafile
// checks the header and walks the records by their sizes. It takes records back only from a
// comment carrying one of the two tags; otherwise the object stays opaque, with its bytes kept as
// given.
constexpr uint32_t kSignature = 0x464D4520;
constexpr uint32_t kHeaderType = 1, kCommentType = 70, kEofType = 14;
constexpr size_t kHeaderBytes = 108;
const char kOurs[] = "NPVQEMF1";
const char kWmf[] = "NPVQWMF0";

void PutRect(std::vector<uint8_t>& out, const RECT& r) {
  for (LONG v : {r.left, r.top, r.right, r.bottom}) PutLe32(out, static_cast<uint32_t>(v));
}
RECT ReadRect(const uint8_t* p) {
  return RECT{static_cast<LONG>(ReadLe32(p)), static_cast<LONG>(ReadLe32(p + 4)),
              static_cast<LONG>(ReadLe32(p + 8)), static_cast<LONG>(ReadLe32(p + 12))};
}

}  // namespace

void SerializeEnhMetafile(EnhMetafileObject& emf, const std::u16string& description, bool fromWmf) {
  std::vector<uint8_t> out;
  // Two bytes per UTF-16 unit, rounded up to a multiple of four: 3 units give 6 bytes, padded to
  // 8.
  size_t descriptionBytes = (description.size() * 2 + 3) & ~size_t(3);
  uint32_t headerSize = static_cast<uint32_t>(kHeaderBytes + descriptionBytes);
  PutLe32(out, kHeaderType);
  PutLe32(out, headerSize);
  PutRect(out, emf.bounds);
  PutRect(out, emf.frame);
  PutLe32(out, kSignature);
  PutLe32(out, 0x10000);
  // The total size is known only once the end record is written, so this offset is remembered and
  // patched at the end.
  size_t nBytesAt = out.size();
  PutLe32(out, 0);  // nBytes, filled below
  PutLe32(out, 3);
  PutLe32(out, 1);  // nHandles 1, sReserved 0
  PutLe32(out, static_cast<uint32_t>(description.size()));
  // The description offset is the fixed header length, or zero when there is no description.
  PutLe32(out, description.empty() ? 0 : static_cast<uint32_t>(kHeaderBytes));
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(emf.devicePixels.cx));
  PutLe32(out, static_cast<uint32_t>(emf.devicePixels.cy));
  PutLe32(out, static_cast<uint32_t>(emf.deviceMillimetres.cx));
  PutLe32(out, static_cast<uint32_t>(emf.deviceMillimetres.cy));
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(emf.deviceMillimetres.cx * 1000));
  PutLe32(out, static_cast<uint32_t>(emf.deviceMillimetres.cy * 1000));
  for (char16_t c : description) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  // Pads the description with zeros up to headerSize.
  out.resize(headerSize, 0);

  size_t dataBytes = 8 + emf.records.size();
  // The comment size is its 12-byte head plus the tag and records, rounded up to four. For
  // example, 100 bytes of records give dataBytes 108 and a size of 120.
  size_t commentSize = 12 + ((dataBytes + 3) & ~size_t(3));
  PutLe32(out, kCommentType);
  PutLe32(out, static_cast<uint32_t>(commentSize));
  PutLe32(out, static_cast<uint32_t>(dataBytes));
  const char* tag = fromWmf ? kWmf : kOurs;
  out.insert(out.end(), tag, tag + 8);
  out.insert(out.end(), emf.records.begin(), emf.records.end());
  out.resize(headerSize + commentSize, 0);

  PutLe32(out, kEofType);
  PutLe32(out, 20);
  PutLe32(out, 0);
  PutLe32(out, 16);
  PutLe32(out, 20);
  uint32_t total = static_cast<uint32_t>(out.size());
  // Stores the final length little-endian in the placeholder left above.
  for (int i = 0; i < 4; ++i) out[nBytesAt + i] = static_cast<uint8_t>(total >> (8 * i));
  emf.bytes = std::move(out);
}

bool ParseEnhMetafile(const uint8_t* data, size_t size, EnhMetafileObject& emf, bool& fromWmf,
                      std::string& error) {
  // 88 bytes is the least that covers every field read below, the last being the millimetre size
  // at offsets 80 to 87.
  if (size < 88 || ReadLe32(data) != kHeaderType || ReadLe32(data + 40) != kSignature) {
    error = "enhanced metafile: no header";
    return false;
  }
  uint32_t total = ReadLe32(data + 48);
  // The header's total bounds the record walk, so every record must lie within both that total and
  // the bytes given.
  if (total > size || total < 88) {
    error = "enhanced metafile: header says " + std::to_string(total) + " bytes, " + std::to_string(size) +
            " given";
    return false;
  }
  emf.bytes.assign(data, data + total);
  emf.bounds = ReadRect(data + 8);
  emf.frame = ReadRect(data + 24);
  emf.devicePixels = SIZE{static_cast<LONG>(ReadLe32(data + 72)), static_cast<LONG>(ReadLe32(data + 76))};
  emf.deviceMillimetres =
      SIZE{static_cast<LONG>(ReadLe32(data + 80)), static_cast<LONG>(ReadLe32(data + 84))};
  emf.opaque = true;
  emf.records.clear();
  fromWmf = false;
  size_t pos = 0;
  while (pos + 8 <= total) {
    uint32_t type = ReadLe32(data + pos);
    uint32_t recordSize = ReadLe32(data + pos + 4);
    // Refusing sizes below eight, sizes that are not a multiple of four, and sizes running past
    // the end also guarantees that pos advances on each step.
    if (recordSize < 8 || recordSize % 4 || recordSize > total - pos) {
      error = "enhanced metafile: record at offset " + std::to_string(pos) + " has size " +
              std::to_string(recordSize);
      return false;
    }
    if (type == kCommentType && recordSize >= 20) {
      uint32_t dataBytes = ReadLe32(data + pos + 8);
      // The payload must hold at least the tag and fit within the record after its 12-byte head.
      if (dataBytes >= 8 && dataBytes <= recordSize - 12) {
        const uint8_t* payload = data + pos + 12;
        bool ours = std::memcmp(payload, kOurs, 8) == 0;
        bool wmf = std::memcmp(payload, kWmf, 8) == 0;
        if (ours || wmf) {
          emf.records.assign(payload + 8, payload + dataBytes);
          emf.opaque = false;
          // A later tagged comment replaces the records taken from an earlier one.
          fromWmf = wmf;
        }
      }
    }
    if (type == kEofType) break;
    pos += recordSize;
  }
  if (emf.devicePixels.cx <= 0 || emf.devicePixels.cy <= 0 || emf.deviceMillimetres.cx <= 0 ||
      emf.deviceMillimetres.cy <= 0) {
    // Playing needs a reference device; a foreign header without one stays opaque.
    emf.devicePixels = SIZE{1280, 1024};
    emf.deviceMillimetres = SIZE{339, 271};
  }
  return true;
}

}  // namespace npoveq::win32
