// Sample pictures made with the test writer: one of each kind of opcode the
// translator draws, for damage tests, the fuzz target's seeds and the PNG
// look at a translated picture.
#pragma once

#include <cstdint>
#include <vector>

#include "support/PictWriter.h"

namespace npoveq::richtext::windows::testing {

/// An 8-bit pixel map of `width` x `height` with a 6-colour table, a
/// diagonal band pattern, drawn at (top, left).
inline PictPixMap SampleColourMap(int16_t top, int16_t left, int16_t width, int16_t height) {
  PictPixMap map;
  map.rowBytes = static_cast<uint16_t>(width);
  map.bounds = {0, 0, height, width};
  map.source = map.bounds;
  map.destination = {top, left, static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
  map.pixelSize = 8;
  map.colors = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xDD00, 0x0800, 0x0600}, {0xFC00, 0xF300, 0x0500},
                {0x0000, 0x8000, 0x1100}, {0x0200, 0xAB00, 0xEA00}, {0x0000, 0x0000, 0xD400}};
  for (int16_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int16_t x = 0; x < width; ++x) {
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(1 + ((x + y) / 6) % 5);
    }
    map.rows.push_back(row);
  }
  return map;
}

/// A version-2 picture of 200 x 140: shapes, a pattern fill, an arc and a
/// pie, text in two sizes, a line chain, a polygon, a region and an 8-bit
/// pixel map, with comments and skipped opcodes between.
inline std::vector<uint8_t> SampleVersion2() {
  PictWriter w = PictWriter::Version2({0, 0, 140, 200});
  w.Op(0xA1).Word(100).Word(3).Raw({1, 2, 3});
  w.Op(0x01).Region({0, 0, 140, 200});
  w.Op(0x1A).Word(0x0000).Word(0x0000).Word(0xD400);  // blue
  w.Op(0x07).Point(2, 2);
  w.Op(0x30).Box({10, 10, 60, 90});
  w.Op(0x0A).Raw({0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11});
  w.Op(0x0E).Long(341);  // green
  w.Op(0x34).Box({14, 14, 56, 86});
  w.Op(0x0A).Raw({0, 0, 0, 0, 0, 0, 0, 0});
  w.Op(0x0E).Long(205);  // red
  w.Op(0x0B).Point(12, 12);
  w.Op(0x41).Box({10, 100, 40, 190});
  w.Op(0x0E).Long(33);
  w.Op(0x40).Box({10, 100, 40, 190});
  w.Op(0x1A).Word(0xFC00).Word(0xF300).Word(0x0500);  // yellow
  w.Op(0x61).Box({45, 110, 95, 160}).Word(30).Word(240);
  w.Op(0x0E).Long(33);
  w.Op(0x07).Point(1, 1);
  w.Op(0x60).Box({45, 110, 95, 160}).Word(30).Word(240);
  w.Op(0x0E).Long(137);  // magenta
  w.Op(0x51).Box({66, 164, 90, 194});
  w.Op(0x0E).Long(33);
  w.Op(0x2C).Word(12).Word(2).Byte(9).Raw({'H', 'e', 'l', 'v', 'e', 't', 'i', 'c', 'a'});
  w.Op(0x0D).Word(14);
  w.Op(0x04).Byte(1);
  w.Op(0x28).Point(80, 12).Text("PICT text");
  w.Op(0x0D).Word(10);
  w.Op(0x04).Byte(2);
  w.Op(0x2A).Byte(14).Text("second line");
  w.Op(0x22).Point(100, 10).Byte(20).Byte(10);
  w.Op(0x23).Byte(20).Byte(0xF6);
  w.Op(0x23).Byte(20).Byte(10);
  w.Op(0x0E).Long(409);
  w.Op(0x70).Polygon({{104, 80}, {132, 90}, {112, 110}, {104, 80}});
  w.Op(0x1B).Word(0xFFFF).Word(0xFFFF).Word(0xFFFF);
  w.Op(0x0E).Long(273);  // cyan
  w.Op(0x81).Region({118, 10, 136, 60});
  w.Op(0x0200);
  w.Op(0xA0).Word(7);
  w.Op(0x98).PixMap(SampleColourMap(98, 120, 72, 36));
  w.Op(0x0E).Long(33);
  w.Op(0x30).Box({97, 119, 135, 193});
  return w.Finish();
}

/// A version-2 picture of direct pixels (16-bit words, 32-bit planes and
/// RGB rows), a pixel pattern and a bitmap with a mask region.
inline std::vector<uint8_t> SampleDirectPixels() {
  PictWriter w = PictWriter::Version2({0, 0, 24, 32});
  PictPixMap map;
  map.pixelType = 16;
  map.bounds = {0, 0, 4, 8};
  map.source = map.bounds;
  for (int kind = 0; kind < 3; ++kind) {
    map.destination = {static_cast<int16_t>(4 * kind), 0, static_cast<int16_t>(4 * kind + 4), 8};
    map.pixelSize = kind == 0 ? 16 : 32;
    map.packType = kind == 0 ? 3 : kind == 1 ? 4 : 2;
    map.cmpCount = 3;
    map.cmpSize = kind == 0 ? 5 : 8;
    map.rowBytes = static_cast<uint16_t>(8 * map.pixelSize / 8);
    map.rows.clear();
    for (int y = 0; y < 4; ++y) {
      std::vector<uint8_t> row(map.rowBytes);
      for (size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<uint8_t>(i < row.size() / 2 ? 0x7C : 17 * (y + 1));
      }
      map.rows.push_back(row);
    }
    w.Op(kind == 1 ? 0x9B : 0x9A).Long(0xFF).PixMap(map, kind == 1);
  }
  PictPixMap pattern;
  pattern.rowBytes = 2;
  pattern.bounds = {0, 0, 2, 2};
  pattern.colors = {{0, 0, 0}, {0xFFFF, 0, 0}};
  pattern.rows = {{0, 1}, {1, 0}};
  w.Op(0x14).Word(1).Raw(std::vector<uint8_t>(8, 0x55)).PixMapHead(pattern).PixMapRows(pattern);
  w.Op(0x12).Word(2).Raw(std::vector<uint8_t>(8, 0xAA)).Word(1).Word(2).Word(3);
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(8, 0x3C));
  w.Op(0x99).BitMap(8, {0, 0, 4, 64}, {0, 0, 4, 64}, {12, 0, 16, 32}, 1, rows, true, true);
  w.Op(0x91).BitMap(1, {0, 0, 2, 8}, {0, 0, 2, 8}, {16, 0, 18, 8}, 0, {{0x81}, {0x7E}}, false, true);
  return w.Finish();
}

/// A version-1 picture with bitmaps, patterns and the classic colours.
inline std::vector<uint8_t> SampleVersion1() {
  PictWriter w = PictWriter::Version1({0, 0, 64, 96});
  w.Op(0x0E).Long(205);
  w.Op(0x31).Box({-4, 4, 20, 40});
  w.Op(0x0E).Long(33);
  w.Op(0x0A).Raw({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  w.Op(0x54).Box({4, 44, 30, 90});
  w.Op(0x50).Box({4, 44, 30, 90});
  w.Op(0x22).Point(40, 4).Byte(10).Byte(5);
  w.Op(0x23).Byte(10).Byte(0xFB);
  w.Op(0x28).Point(60, 4).Text("v1");
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 16; ++y) {
    rows.push_back({static_cast<uint8_t>(0xF0 >> (y % 4)), 0x0F, 0xFF, 0x00, 0x81, 0x42, 0x24, 0x18});
  }
  w.Op(0x98).BitMap(8, {0, 0, 16, 64}, {0, 0, 16, 64}, {40, 30, 56, 94}, 0, rows, true);
  w.Op(0x68).Word(0).Word(90);
  w.Op(0x1A).Raw({1, 2, 3, 4, 5, 6});  // skipped in version 1
  w.Op(0xA1).Word(1).Word(1).Raw({9});
  return w.Finish();
}

}  // namespace npoveq::richtext::windows::testing
