// A small QuickDraw picture writer for tests and fuzz seeds, written from
// the published PICT format on its own (it shares no code with the
// translator): version-1 and version-2 headers, byte or word opcodes with
// version-2 padding, regions, polygons, texts, PackBits rows on bytes,
// words and component planes, bitmaps and pixel maps.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace npoveq::richtext::windows::testing {

struct PictBox {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

/// PackBits: runs of equal items as (1 - n, item), others as (n - 1, items).
/// Items are `itemBytes` wide (1 for bytes, 2 for 16-bit pixels).
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& data, size_t itemBytes = 1) {
  std::vector<uint8_t> out;
  size_t count = data.size() / itemBytes;
  auto same = [&](size_t a, size_t b) {
    return std::memcmp(&data[a * itemBytes], &data[b * itemBytes], itemBytes) == 0;
  };
  auto put = [&](size_t first, size_t items) {
    out.insert(out.end(), data.begin() + static_cast<long>(first * itemBytes),
               data.begin() + static_cast<long>((first + items) * itemBytes));
  };
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) {
      ++run;
    }
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      put(i, 1);
      i += run;
      continue;
    }
    size_t first = i;
    size_t length = 0;
    while (i < count && length < 128 && !(i + 1 < count && same(i, i + 1))) {
      ++i;
      ++length;
    }
    out.push_back(static_cast<uint8_t>(length - 1));
    put(first, length);
  }
  return out;
}

/// A pixel map as stored in memory: rows of rowBytes bytes (32-bit pixels
/// as pad, red, green, blue), written out in the form packType asks for.
struct PictPixMap {
  uint16_t rowBytes = 0;
  PictBox bounds;
  uint16_t packType = 0;
  uint16_t pixelType = 0;  ///< 0 indexed, 16 direct
  uint16_t pixelSize = 8;
  uint16_t cmpCount = 1;
  uint16_t cmpSize = 8;
  std::vector<std::array<uint16_t, 3>> colors;  ///< indexed: the colour table
  PictBox source;
  PictBox destination;
  uint16_t mode = 0;
  std::vector<std::vector<uint8_t>> rows;
};

class PictWriter {
 public:
  /// A version-1 picture: byte opcodes after 0x11 0x01.
  static PictWriter Version1(PictBox frame) {
    PictWriter w(false);
    w.Word(0).Box(frame);
    w.Byte(0x11).Byte(0x01);
    return w;
  }

  /// A version-2 picture with the extended header (resolutions 16.16 and
  /// its source rectangle).
  static PictWriter Version2(PictBox frame, PictBox source, uint32_t hRes = 72u << 16,
                             uint32_t vRes = 72u << 16) {
    PictWriter w(true);
    w.Word(0).Box(frame);
    w.Word(0x0011).Word(0x02FF).Word(0x0C00);
    w.Long(0xFFFE0000u).Long(hRes).Long(vRes).Box(source).Long(0);
    return w;
  }
  static PictWriter Version2(PictBox frame) { return Version2(frame, frame); }

  /// Starts an opcode; in version 2 the data before it is padded to even.
  PictWriter& Op(uint16_t opcode) {
    if (!version2_) {
      assert(opcode <= 0xFF);
      return Byte(static_cast<uint8_t>(opcode));
    }
    Pad();
    return Word(opcode);
  }

  PictWriter& Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  PictWriter& Word(uint16_t value) {
    return Byte(static_cast<uint8_t>(value >> 8)).Byte(static_cast<uint8_t>(value));
  }
  PictWriter& Long(uint32_t value) {
    return Word(static_cast<uint16_t>(value >> 16)).Word(static_cast<uint16_t>(value));
  }
  PictWriter& Point(int16_t v, int16_t h) {
    return Word(static_cast<uint16_t>(v)).Word(static_cast<uint16_t>(h));
  }
  PictWriter& Box(PictBox r) {
    return Word(static_cast<uint16_t>(r.top))
        .Word(static_cast<uint16_t>(r.left))
        .Word(static_cast<uint16_t>(r.bottom))
        .Word(static_cast<uint16_t>(r.right));
  }
  PictWriter& Raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  /// A text's count byte and characters.
  PictWriter& Text(const std::string& text) {
    Byte(static_cast<uint8_t>(text.size()));
    return Raw(std::vector<uint8_t>(text.begin(), text.end()));
  }
  /// A rectangular region (size 10) or one with `scanBytes` more bytes.
  PictWriter& Region(PictBox bounds, uint16_t scanBytes = 0) {
    Word(static_cast<uint16_t>(10 + scanBytes)).Box(bounds);
    return Raw(std::vector<uint8_t>(scanBytes, 0x7F));
  }
  /// A polygon of (v, h) points with its bounds.
  PictWriter& Polygon(const std::vector<std::array<int16_t, 2>>& points) {
    PictBox bounds{32767, 32767, -32768, -32768};
    for (const auto& p : points) {
      bounds.top = std::min(bounds.top, p[0]);
      bounds.left = std::min(bounds.left, p[1]);
      bounds.bottom = std::max(bounds.bottom, p[0]);
      bounds.right = std::max(bounds.right, p[1]);
    }
    Word(static_cast<uint16_t>(10 + 4 * points.size())).Box(bounds);
    for (const auto& p : points) {
      Point(p[0], p[1]);
    }
    return *this;
  }

  /// One packed row: its byte count (16-bit above 250 row bytes) and runs.
  PictWriter& PackedRow(uint16_t rowBytes, const std::vector<uint8_t>& packed) {
    if (rowBytes > 250) {
      Word(static_cast<uint16_t>(packed.size()));
    } else {
      Byte(static_cast<uint8_t>(packed.size()));
    }
    return Raw(packed);
  }

  /// A one-bit bitmap record and its rows (packed for the PackBits
  /// opcodes, as the published format does for rows of 8 bytes or more).
  PictWriter& BitMap(uint16_t rowBytes, PictBox bounds, PictBox source, PictBox destination, uint16_t mode,
                     const std::vector<std::vector<uint8_t>>& rows, bool packed, bool withRegion = false) {
    Word(rowBytes).Box(bounds).Box(source).Box(destination).Word(mode);
    if (withRegion) {
      Region(destination);
    }
    for (const auto& row : rows) {
      if (packed && rowBytes >= 8) {
        PackedRow(rowBytes, PackBits(row));
      } else {
        Raw(row);
      }
    }
    return *this;
  }

  /// A pixel map record: header, colour table for indexed pixels, source,
  /// destination, mode, optional mask region, and the rows.
  PictWriter& PixMap(const PictPixMap& p, bool withRegion = false) {
    PixMapHead(p);
    Box(p.source).Box(p.destination).Word(p.mode);
    if (withRegion) {
      Region(p.destination);
    }
    return PixMapRows(p);
  }

  /// rowBytes (with the pixel-map bit), bounds, the fields and the table.
  PictWriter& PixMapHead(const PictPixMap& p) {
    Word(static_cast<uint16_t>(p.rowBytes | 0x8000)).Box(p.bounds);
    Word(0).Word(p.packType).Long(0).Long(72u << 16).Long(72u << 16);
    Word(p.pixelType).Word(p.pixelSize).Word(p.cmpCount).Word(p.cmpSize);
    Long(0).Long(0).Long(0);
    if (p.pixelType == 0) {
      Long(0).Word(0).Word(static_cast<uint16_t>(p.colors.size() - 1));
      for (size_t i = 0; i < p.colors.size(); ++i) {
        Word(static_cast<uint16_t>(i)).Word(p.colors[i][0]).Word(p.colors[i][1]).Word(p.colors[i][2]);
      }
    }
    return *this;
  }

  PictWriter& PixMapRows(const PictPixMap& p) {
    size_t width = static_cast<size_t>(p.bounds.right - p.bounds.left);
    for (const auto& row : p.rows) {
      if (p.rowBytes < 8 || p.packType == 1) {
        Raw(row);
      } else if (p.packType == 2) {
        for (size_t x = 0; x < p.rowBytes / 4u; ++x) {
          Byte(row[4 * x + 1]).Byte(row[4 * x + 2]).Byte(row[4 * x + 3]);
        }
      } else if (p.packType == 3) {
        PackedRow(p.rowBytes, PackBits(row, 2));
      } else if (p.packType == 4) {
        std::vector<uint8_t> planes;
        for (int c = 4 - p.cmpCount; c < 4; ++c) {
          for (size_t x = 0; x < width; ++x) {
            planes.push_back(row[4 * x + static_cast<size_t>(c)]);
          }
        }
        PackedRow(p.rowBytes, PackBits(planes));
      } else {
        PackedRow(p.rowBytes, PackBits(row));
      }
    }
    return *this;
  }

  size_t Size() const { return bytes_.size(); }
  bool IsVersion2() const { return version2_; }

  /// The picture with its end opcode and size word.
  std::vector<uint8_t> Finish() {
    Op(0x00FF);
    std::vector<uint8_t> out = bytes_;
    out[0] = static_cast<uint8_t>(out.size() >> 8);
    out[1] = static_cast<uint8_t>(out.size());
    return out;
  }

 private:
  explicit PictWriter(bool version2) : version2_(version2) {}

  void Pad() {
    if (bytes_.size() % 2 != 0) {
      bytes_.push_back(0);
    }
  }

  bool version2_;
  std::vector<uint8_t> bytes_;
};

}  // namespace npoveq::richtext::windows::testing
