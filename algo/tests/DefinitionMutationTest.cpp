// Replays the definition fuzz seeds with a fixed set of mutations (bytes
// flipped, definition tokens inserted, pieces cut or repeated), so every CI
// run covers a few thousand hostile definition texts in a fixed time. Only
// crashes, sanitizer reports and hangs count as failures here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DefinitionHarness.h"

namespace npoveq::algo {
namespace {

// Each seed runs once unmutated and then through this many mutants, so N seeds give N × 201
// harness calls.
constexpr int kMutationsPerSeed = 200;

// Reads every file in the corpus directory as raw bytes. Sorting removes the dependence on
// directory iteration order, so the fixed random stream meets the seeds in the same order on every
// run.
std::vector<std::vector<uint8_t>> ReadSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(ALGO_DEFINITION_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

// Applies one of five edits picked by random: flip a bit, insert a token, cut up to 8 bytes,
// truncate, or duplicate up to 32 bytes. No edit moves or changes byte 0 of a non-empty input.
void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random) {
  static const char* const kTokens[] = {"\\v", "\\o", "\\x", "\\v$", "{",           "(", ")", ",",
                                        ":",   ":p",  ":9",  "-",    "x",           "?", "&", "<",
                                        "=",   ">",   "|",   "n(",   "99999999999", "0"};
  // Returns a position from 0 to limit inclusive, so an insertion or truncation can land at the
  // very end.
  auto at = [&](std::size_t limit) { return limit == 0 ? 0 : random() % (limit + 1); };
  switch (random() % 5) {
    case 0:
      if (bytes.size() > 1)
        bytes[1 + random() % (bytes.size() - 1)] ^= static_cast<uint8_t>(1u << (random() % 8));
      break;
    case 1: {
      const char* token = kTokens[random() % std::size(kTokens)];
      std::size_t where = std::max<std::size_t>(1, at(bytes.size()));
      // For empty input where is 1, and the min clamps the insertion to position 0.
      bytes.insert(bytes.begin() + std::min(where, bytes.size()), token, token + std::strlen(token));
      break;
    }
    case 2:
      if (bytes.size() > 2) {
        std::size_t from = 1 + random() % (bytes.size() - 1);
        std::size_t count = std::min<std::size_t>(bytes.size() - from, 1 + random() % 8);
        bytes.erase(bytes.begin() + from, bytes.begin() + from + count);
      }
      break;
    case 3:
      // Keeps a random prefix of 1 to size bytes; an empty input becomes a single zero byte.
      bytes.resize(std::max<std::size_t>(1, at(bytes.size())));
      break;
    default:
      // The 4096-byte cap keeps repeated duplication across 200 chained mutants from growing
      // inputs without bound.
      if (bytes.size() > 2 && bytes.size() < 4096) {
        std::size_t from = 1 + random() % (bytes.size() - 1);
        std::size_t count = std::min<std::size_t>(bytes.size() - from, 1 + random() % 32);
        std::vector<uint8_t> piece(bytes.begin() + from, bytes.begin() + from + count);
        bytes.insert(bytes.begin() + from, piece.begin(), piece.end());
      }
      break;
  }
}

TEST(DefinitionMutationTest, MutatedSeedsGenerateSafely) {
  std::vector<std::vector<uint8_t>> seeds = ReadSeeds();
  ASSERT_FALSE(seeds.empty());
  // A fixed seed makes the mutant sequence, and so any failure, repeat identically.
  std::mt19937 random(20261212);
  for (const std::vector<uint8_t>& seed : seeds) {
    fuzzing::RunDefinitionInput(seed.data(), seed.size());
    std::vector<uint8_t> bytes = seed;
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      // Mostly build on the last mutant, sometimes start over.
      if (random() % 8 == 0) bytes = seed;
      Mutate(bytes, random);
      fuzzing::RunDefinitionInput(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
}  // namespace npoveq::algo
