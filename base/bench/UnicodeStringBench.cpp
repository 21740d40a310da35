// UnicodeString concatenation and code-page conversion; appending beside
// std::u16string doing the same.
#include <benchmark/benchmark.h>

#include <string>

#include "base/UnicodeString.h"

namespace {

using npoveq::shell::UnicodeString;

// Times one operator+ of two fixed texts per iteration. Passing Chars to DoNotOptimize keeps the
// joined result from being optimised away.
void BM_ConcatTwo(benchmark::State& state) {
  UnicodeString a("The quick brown fox ");
  UnicodeString b("jumps over the lazy dog");
  for (auto _ : state) {
    UnicodeString joined = a + b;
    benchmark::DoNotOptimize(joined.Chars());
  }
}
BENCHMARK(BM_ConcatTwo);

// Each iteration starts from an empty text and appends range(0) pieces, so the timing includes
// every growth of the buffer. One item is one append.
void BM_AppendGrowing(benchmark::State& state) {
  UnicodeString piece("word ");
  for (auto _ : state) {
    UnicodeString text;
    for (int i = 0; i < state.range(0); ++i) text.Append(piece);
    benchmark::DoNotOptimize(text.Length());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendGrowing)->Arg(100)->Arg(1000)->Arg(10000);

// The same appends to a std::u16string, the reference for the figure above.
void BM_U16StringAppendGrowing(benchmark::State& state) {
  const std::u16string piece = u"word ";
  for (auto _ : state) {
    std::u16string text;
    for (int i = 0; i < state.range(0); ++i) text.append(piece);
    benchmark::DoNotOptimize(text.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_U16StringAppendGrowing)->Arg(100)->Arg(1000)->Arg(10000);

// Adding 0x40 to every seventh letter lifts that byte above 0x7F, so the conversion meets
// non-ASCII bytes across the whole 100-byte text, not only ASCII.
void BM_FromSystemText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>(0x41 + i % 26 + (i % 7 == 0 ? 0x40 : 0));
  text[10] = '\x93';
  text[20] = '\x80';
  for (auto _ : state) {
    UnicodeString s(text.c_str());
    benchmark::DoNotOptimize(s.Chars());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FromSystemText);

// Every ninth unit is 0x20AC, outside ASCII. FreeConversions runs each iteration so that
// SystemText has to convert the text again each time.
void BM_ToSystemText(benchmark::State& state) {
  std::u16string units;
  for (int i = 0; i < 100; ++i) units.push_back(static_cast<char16_t>(i % 9 == 0 ? 0x20AC : 0x61 + i % 26));
  UnicodeString s(units.c_str());
  for (auto _ : state) {
    s.FreeConversions();
    benchmark::DoNotOptimize(s.SystemText());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units.size()));
}
BENCHMARK(BM_ToSystemText);

// The block is 101 bytes: 100 stored bytes with one above 0x7F, then a zero byte. Each iteration
// stores it with SetBytes and then reads it back widened through Chars.
void BM_WidenStored8Bit(benchmark::State& state) {
  std::string stored(100, 'x');
  stored[50] = '\x93';
  stored.push_back('\0');
  for (auto _ : state) {
    UnicodeString s;
    s.SetBytes(stored.data(), static_cast<int32_t>(stored.size()));
    benchmark::DoNotOptimize(s.Chars());
  }
}
BENCHMARK(BM_WidenStored8Bit);

}  // namespace
