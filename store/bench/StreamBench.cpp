// Store stream throughput on a 10 MB store-shaped file: records of typed
// fields written at their marks and read back with one prefetch per record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "store/CArxFileStream.h"
#include "store/testing/MemoryStore.h"

namespace {

using namespace npoveq::store;
using npoveq::store::testing::FakeObject;
using npoveq::store::testing::OpenStream;

// 10 << 20 is 10,485,760 bytes. Records start after a 256-byte lead, so (10,485,760 − 256) / 128 =
// 81,918 records. The last one starts at 10,485,632 and ends exactly at the file's end.
constexpr int32_t kFileBytes = 10 << 20;
constexpr int32_t kRecordBytes = 128;
constexpr int32_t kRecords = (kFileBytes - 256) / kRecordBytes;

// One record: object framing, an entry count, 20 longs, a string, a double,
// a blob reference.
void WriteRecord(CArxStream& stream, int32_t index) {
  // Field order and widths must match ReadRecord, since the reader has no framing beyond the
  // record's mark.
  const uint8_t flags[2] = {0x01, 0x80};
  stream.WriteFlagBytes(flags, 2);
  stream.WriteLong(1024);
  stream.WriteShort(20);
  for (int32_t i = 0; i < 20; ++i) stream.WriteLong(index + i);
  stream.WriteString("question text 0123456", 32);
  const double value = index * 0.5;
  stream.WriteDouble(&value);
  stream.WriteLong(index * 8);
  stream.WriteLong(index & 0xFF);
}

// Reads the fields back in WriteRecord's order and folds them into a sum, so no read can be
// optimized away. Only the first flag byte counts.
int64_t ReadRecord(CArxStream& stream) {
  uint8_t flags[2];
  stream.ReadFlagBytes(flags, 2);
  int64_t sum = stream.ReadLong() + stream.ReadShort();
  for (int32_t i = 0; i < 20; ++i) sum += stream.ReadLong();
  char text[32];
  stream.ReadString(text, sizeof text);
  sum += static_cast<int64_t>(stream.ReadDouble());
  sum += stream.ReadLong() + stream.ReadLong();
  return sum + flags[0];
}

// Every record at its mark, as a commit writes them.
void WriteStoreFile(OpenStream& io) {
  // The file is sized in full before any record is written, so the writes at later marks land
  // inside it.
  io.stream.SetLength(kFileBytes, true);
  for (int32_t r = 0; r < kRecords; ++r) {
    // Record r goes at 256 + r × 128. For example, r = 2 lands at 512.
    io.stream.SetMark(256 + r * kRecordBytes);
    WriteRecord(io.stream, r);
  }
  // Flushes buffered bytes into io.file before the stream is used for reading or discarded.
  io.stream.Flush();
}

void BM_StreamWrite(benchmark::State& state) {
  for (auto _ : state) {
    OpenStream io;
    // Reserving the full size keeps vector regrowth out of the timed writes.
    io.file.bytes.reserve(kFileBytes);
    WriteStoreFile(io);
    benchmark::DoNotOptimize(io.file.bytes.data());
  }
  // Counts whole 128-byte slots, not the bytes each record actually writes.
  state.SetBytesProcessed(state.iterations() * int64_t{kRecords} * kRecordBytes);
}
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);

void BM_StreamReadPrefetched(benchmark::State& state) {
  OpenStream io;
  WriteStoreFile(io);
  FakeObject record;
  // The FakeObject gives BeginObjectRead each record's mark and length, so the record can be
  // prefetched at once before its fields are read.
  record.recordLength = kRecordBytes;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t r = 0; r < kRecords; ++r) {
      record.mark = 256 + r * kRecordBytes;
      io.stream.BeginObjectRead(record);
      sum += ReadRecord(io.stream);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRecords} * kRecordBytes);
}
BENCHMARK(BM_StreamReadPrefetched)->Unit(benchmark::kMillisecond);

void BM_StreamReadUnbuffered(benchmark::State& state) {
  OpenStream io;
  WriteStoreFile(io);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t r = 0; r < kRecords; ++r) {
      // Seeks to each record with only SetMark and no prefetch, the contrast to
      // BM_StreamReadPrefetched.
      io.stream.SetMark(256 + r * kRecordBytes);
      sum += ReadRecord(io.stream);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRecords} * kRecordBytes);
}
BENCHMARK(BM_StreamReadUnbuffered)->Unit(benchmark::kMillisecond);

}  // namespace
