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
  static const char* words[] = {"question ", "answer ", "RDC1 ", "\x00\x00\x00\x01",
                                "variable ", "plot ",   "\n"};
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

/// Words, runs and copies of earlier bytes at the coder's limits (runs of
/// 4115, copies of 272 and 300 bytes, distances of 4098 and 4099), from a
/// small linear congruential generator that other tools can repeat.
inline Bytes Structured(std::size_t size) {
  static const char* words[] = {"question ", "answer ", "RDC1 ", "\x00\x00\x00\x01",
                                "variable ", "plot ",   "\n"};
  static const std::size_t runs[] = {3, 4, 18, 19, 4115};
  static const std::size_t distances[] = {3, 16, 271, 272, 4098, 4099, 5000};
  static const std::size_t lengths[] = {3, 15, 16, 271, 272, 300};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  Bytes out;
  while (out.size() < size) {
    std::uint32_t pick = next() % 10;
    if (pick < 3) {
      const char* word = words[next() % 7];
      std::size_t len = word[0] == 0 ? 4 : std::char_traits<char>::length(word);
      out.insert(out.end(), word, word + len);
    } else if (pick < 4) {
      auto value = static_cast<std::uint8_t>(next() & 0xFF);
      out.insert(out.end(), runs[next() % 5], value);
    } else if (pick < 7) {
      std::size_t distance = distances[next() % 7];
      std::size_t length = lengths[next() % 6];
      if (distance <= out.size()) {
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
      }
    } else {
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(next() & 0xFF));
    }
  }
  out.resize(size);
  return out;
}

/// Two blocks: the first hashes "aab" at offset 1, where the second holds
/// "aab" inside a run, so only a hash table left over from the first block
/// would find a copy for the second block's later "aab".
inline Bytes TwoBlocksSharingATriple() {
  Bytes out = {'w', 'a', 'a', 'b'};
  out.insert(out.end(), 16380, 'z');
  for (char c : std::string("aaab")) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), 100, 'z');
  for (char c : std::string("xaab!")) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

inline Bytes Bytes_(std::initializer_list<int> list) {
  Bytes out;
  for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

}  // namespace npoveq::model::testdata
