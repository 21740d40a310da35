// Throughput of the RDC1 coder and the GZIP buffer path on a 10 MB mixed
// input, beside zlib's own level-6 compress in the same run. Run by hand:
// configure with -DNPOVEQ_BENCHMARKS=ON and start model_pack_bench.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "model/PackCodec.h"

using namespace npoveq::model;

namespace {

// 10 << 20 is 10,485,760 bytes, the input size for every benchmark.
constexpr std::uint32_t kSize = 10u << 20;

// Store-file-like bytes: repeated words, runs, small numbers and noise.
const std::vector<std::uint8_t>& Input() {
  // Built once, on the first call, and shared. The fixed seed 42 gives every run the same bytes,
  // so timings and ratios can be compared.
  static const std::vector<std::uint8_t> input = [] {
    std::mt19937 random(42);
    const char* words[] = {"question ", "answer ",           "variable ", "plot ",
                           "{\\rtf1 ",  "Palatino Linotype", "\r\n"};
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    while (out.size() < kSize) {
      // Out of ten picks, 0–4 add a word (half), 5–6 a run (a fifth), and 7–9 twelve random bytes
      // (the rest).
      unsigned pick = random() % 10;
      if (pick < 5) {
        const char* word = words[random() % 7];
        while (*word) out.push_back(static_cast<std::uint8_t>(*word++));
      } else if (pick < 7) {
        // A run is 4 to 63 copies of one byte valued 0 to 3.
        out.insert(out.end(), 4 + random() % 60, static_cast<std::uint8_t>(random() % 4));
      } else {
        for (int i = 0; i < 12; ++i) out.push_back(static_cast<std::uint8_t>(random()));
      }
    }
    // The last piece added can go past kSize, so the input is trimmed to exactly 10 MiB.
    out.resize(kSize);
    return out;
  }();
  return input;
}

void Pack(benchmark::State& state, std::uint32_t method) {
  const auto& input = Input();
  // Sized by the codec's own bound for this method, so even input that does not shrink fits.
  std::vector<std::uint8_t> packed(PackedSizeBound(kSize, method));
  std::uint32_t length = 0, used = 0;
  for (auto _ : state) {
    // Each pass packs the whole input again. The length and used values from the final pass are
    // what the ratio reports.
    PackBlock(input.data(), packed.data(), kSize, method, &length, &used);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
  // Packed length over input length; below 1 means the output is smaller.
  state.counters["ratio"] = static_cast<double>(length) / kSize;
}

void Unpack(benchmark::State& state, std::uint32_t method) {
  const auto& input = Input();
  std::vector<std::uint8_t> packed(PackedSizeBound(kSize, method));
  std::uint32_t length = 0, used = 0;
  // Packs once, before the timed loop, so only unpacking is measured. The used value PackBlock
  // returns is handed on to UnpackBlock.
  PackBlock(input.data(), packed.data(), kSize, method, &length, &used);
  std::vector<std::uint8_t> output(kSize);
  for (auto _ : state) {
    // SkipWithError marks the run as failed instead of reporting a time for bad output.
    if (!UnpackBlock(packed.data(), length, output.data(), kSize, used)) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Rdc1Pack(benchmark::State& state) { Pack(state, kPackRdc1); }
void BM_Rdc1Unpack(benchmark::State& state) { Unpack(state, kPackRdc1); }
void BM_GzipPack(benchmark::State& state) { Pack(state, kPackGzip); }
void BM_GzipUnpack(benchmark::State& state) { Unpack(state, kPackGzip); }

void BM_ZlibLevel6Compress(benchmark::State& state) {
  const auto& input = Input();
  std::vector<std::uint8_t> packed(compressBound(kSize));
  uLongf length = 0;
  for (auto _ : state) {
    // compress2 takes the buffer capacity in length and overwrites it with the produced size.
    // Without this reset, each later pass would see a smaller capacity.
    length = packed.size();
    // Level 6 is zlib's default level, used as the comparison point.
    compress2(packed.data(), &length, input.data(), kSize, 6);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
  state.counters["ratio"] = static_cast<double>(length) / kSize;
}

void BM_ZlibUncompress(benchmark::State& state) {
  const auto& input = Input();
  std::vector<std::uint8_t> packed(compressBound(kSize));
  uLongf length = packed.size();
  compress2(packed.data(), &length, input.data(), kSize, 6);
  std::vector<std::uint8_t> output(kSize);
  for (auto _ : state) {
    // Reset every pass for the same reason: uncompress overwrites the capacity with the produced
    // size.
    uLongf produced = kSize;
    uncompress(output.data(), &produced, packed.data(), length);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

// Times are reported in milliseconds, which suits whole passes over 10 MiB.
BENCHMARK(BM_Rdc1Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rdc1Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLevel6Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
