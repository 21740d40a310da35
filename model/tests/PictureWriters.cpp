// Writers of OO and PCX pictures (see PictureWriters.h).
#include "PictureWriters.h"

#include <algorithm>

namespace npoveq::model::testwriters {

namespace {

// Rows may be shorter than the widest one, so any pixel past a row's end or below the last row
// counts as clear; both writers rely on this to pad the art out to whole bytes, units or bands.
bool IsSet(const Art& art, int x, int y) {
  return y < static_cast<int>(art.size()) && x < static_cast<int>(art[y].size()) && art[y][x] == '#';
}

// The width is the longest row's length; empty art gives 0.
int Columns(const Art& art) {
  std::size_t widest = 0;
  for (const std::string& row : art) {
    widest = std::max(widest, row.size());
  }
  return static_cast<int>(widest);
}

// Low byte first, and only the low 16 bits of the value are kept.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> WriteOO(const Art& art) {
  // Both counts round up: 21 columns make 3 units of 8, and 17 rows make 3 bands of 6. The header
  // bytes below keep only the low 8 bits of each count.
  int units = (Columns(art) + 7) / 8;
  int bands = (static_cast<int>(art.size()) + 5) / 6;
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(units), static_cast<std::uint8_t>(bands)};
  for (int band = 0; band < bands; ++band) {
    // One byte per column of the band, with bit k holding row band * 6 + k; bits 6 and 7 stay 0.
    std::vector<std::uint8_t> columns(static_cast<std::size_t>(units) * 8);
    for (std::size_t x = 0; x < columns.size(); ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        if (IsSet(art, static_cast<int>(x), band * 6 + bit)) {
          columns[x] |= static_cast<std::uint8_t>(1 << bit);
        }
      }
    }
    // Column bytes are at most 0x3F, so a byte with its top bit set can only be a run byte. A run
    // is capped at 127 so that 0x80 | run still fits in one byte. For example, 8 equal columns
    // become 0x88 followed by the value.
    for (std::size_t x = 0; x < columns.size();) {
      std::size_t run = 1;
      while (x + run < columns.size() && run < 127 && columns[x + run] == columns[x]) {
        ++run;
      }
      if (run >= 3) {
        out.push_back(static_cast<std::uint8_t>(0x80 | run));
        out.push_back(columns[x]);
        x += run;
      } else {
        out.push_back(columns[x]);
        ++x;
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> PcxHeaderOnly(int xMax, int yMax, int bytesPerLine) {
  // Fields that are not set here stay 0, including the window's origin, which WritePcx then
  // overwrites.
  std::vector<std::uint8_t> header(128, 0);
  header[0] = 10;  // manufacturer
  header[1] = 5;   // version
  header[2] = 1;   // run-length coded
  header[3] = 1;   // bits per pixel
  Put16(header, 8, xMax);
  Put16(header, 10, yMax);
  Put16(header, 12, 72);  // resolution, not read
  Put16(header, 14, 72);
  header[65] = 1;  // planes
  Put16(header, 66, bytesPerLine);
  Put16(header, 68, 1);  // palette kind, not read
  return header;
}

std::vector<std::uint8_t> WritePcx(const Art& art, const PcxOptions& options) {
  int width = Columns(art);
  int height = static_cast<int>(art.size());
  int rowBytes = (width + 7) / 8;
  // The default rounds the row's bytes up to an even count: a width of 21 gives 3 bytes, and so 4
  // a line.
  int bytesPerLine = options.bytesPerLine > 0 ? options.bytesPerLine : (rowBytes + 1) / 2 * 2;
  // The window's maximum is inclusive: xMin 0 and width 21 give xMax 20.
  std::vector<std::uint8_t> out =
      PcxHeaderOnly(options.xMin + width - 1, options.yMin + height - 1, bytesPerLine);
  Put16(out, 4, options.xMin);
  Put16(out, 6, options.yMin);
  for (int y = 0; y < height; ++y) {
    // Only the bits inside the window are rewritten. For a width of 21, bits 21 to 23 of byte 2
    // and all of byte 3 keep the padding value.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bytesPerLine), options.padWithZero ? 0x00 : 0xFF);
    for (int x = 0; x < rowBytes * 8; ++x) {
      // The leftmost pixel is the byte's top bit, 0x80.
      std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
      bool inside = x < width;
      if (inside && IsSet(art, x, y)) {
        row[static_cast<std::size_t>(x >> 3)] &= static_cast<std::uint8_t>(~mask);
      } else if (inside) {
        row[static_cast<std::size_t>(x >> 3)] |= mask;
      }
    }
    for (std::size_t x = 0; x < row.size();) {
      std::size_t run = 1;
      // A run is capped at 63 so the count fits the low six bits of 0xC0 | run. Each row is coded
      // on its own, so no run crosses into the next row.
      while (x + run < row.size() && run < 63 && row[x + run] == row[x]) {
        ++run;
      }
      // A single byte of 0xC0 or more would otherwise read as a count, so it goes out as the run
      // 0xC1 followed by the value.
      if (run > 1 || row[x] >= 0xC0) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | run));
      }
      out.push_back(row[x]);
      x += run;
    }
  }
  return out;
}

// The art is static so the returned reference stays valid for every caller.
const Art& OOArt() {
  static const Art art = {
      "########################", "#                      #", "# ##  ############     #",
      "# ##  ############     #", "#     ##               #", "#     ##               #",
      "#     ##########       #", "#     ##########       #", "#     ##               #",
      "#     ##               #", "#     ##               #", "#     ##               #",
      "#     ##               #", "#     ##               #", "#     ##               #",
      "#                      #", "#                     ##", "########################",
  };
  return art;
}

const Art& PcxArt() {
  static const Art art = {
      "#####################", "#                   #", "#  ##########       #", "#  ###########      #",
      "#  ##       ###     #", "#  ##        ##     #", "#  ##       ###     #", "#  ###########      #",
      "#  ##########       #", "#  ##               #", "#  ##               #", "#  ##               #",
      "#  ##               #", "#  ##               #", "#                   #", "#                  ##",
      "#####################",
  };
  return art;
}

}  // namespace npoveq::model::testwriters
