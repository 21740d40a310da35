// Small writers of test inputs for the packing tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace npoveq::model::testdata {

using Bytes = std::vector<std::uint8_t>;

/// Text-like bytes with repeats, runs and some noise, like a store file.
inline Bytes Mixed(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  static const char* words[] = {"question ", "answer ", "RDC1 ", "\x00\x00\x00\x01", "variable ", "plot ", "\n"};
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    unsigned pick = random() % 10;
    if (pick < 6) {
      const char* word = words[random() % 7];
      std::size_t len = word[0] == 0 ? 4 : std::char_traits<char>::length(word);
      out.insert(out.end(), word, word + len);
    } else if (pick < 8) {
      out.insert(out.end(), 3 + random() % 40, static_cast<std::uint8_t>(random()));
    } else {
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  out.resize(size);
  return out;
}

inline Bytes Random(std::size_t size, unsigned seed = 11) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

/// An RDC1 form claiming 16384 bytes whose one compressed block expands to
/// exactly 16384 bytes (four long runs: 3 x 4114 + 4042) and then holds one
/// more item, a literal, that no longer fits.
inline Bytes OverfullRdcBlock() {
  Bytes packed = {'R', 'D', 'C', '1', 0x00, 0x40, 0, 0};  // 16384 bytes
  // The block: its length, the control word 0xF000 (four codes, then one
  // literal), the items, then the end mark.
  const Bytes block = {15,   0,    0x00, 0xF0, 0x1F, 0xFF, 'a', 0x1F, 0xFF, 'b',
                       0x1F, 0xFF, 'c',  0x17, 251,  'd',  'X', 0,    0};
  packed.insert(packed.end(), block.begin(), block.end());
  return packed;
}

inline Bytes Bytes_(std::initializer_list<int> list) {
  Bytes out;
  for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

}  // namespace npoveq::model::testdata
