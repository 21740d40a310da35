// The RDC1 coder: block compression and expansion and the buffer forms.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "RdcFormat.h"
#include "model/PackCodec.h"

namespace npoveq::model {

using namespace rdc;

// Grows linearly with n: for n = 32768 it gives 32768 + 4 + 60 = 32832.
std::uint32_t RdcSizeBound(std::uint32_t n) { return n + 2 * (n >> 14) + 60; }

// Codes one block into output and returns its length, or -n after copying the input raw when
// coding would not pay. The coded form is a series of groups: a 16-bit little-endian control word,
// then up to 16 items, each a literal byte (bit 0) or a code (bit 1), with the first item in the
// top bit.
int RdcCompressBlock(const std::uint8_t* input, int n, std::uint8_t* output, std::int32_t* hashTable,
                     int tableSize) {
  // Blocks shorter than kStoreBelow are always stored raw.
  if (n < kStoreBelow) {
    std::memcpy(output, input, static_cast<std::size_t>(n));
    return -n;
  }
  std::uint8_t* const limit = output + n;
  // Holds the place of the current group's control word, which is written once the group is
  // complete.
  std::uint8_t* controlSlot = output;
  std::uint8_t* out = output + 2;
  std::uint32_t control = 0;
  int items = 0;
  int pos = 0;
  auto store = [&] {
    std::memcpy(output, input, static_cast<std::size_t>(n));
    return -n;
  };
  while (pos < n) {
    if (items == 16) {
      PutLe16(controlSlot, control);
      controlSlot = out;
      out += 2;
      control = 0;
      items = 0;
      // Checked only when a group starts; passing n bytes means the coded form would be no
      // shorter, so the raw copy is used.
      if (out > limit) return store();
    }
    const std::uint8_t value = input[pos];
    int run = 1;
    while (pos + run < n && run < kMaxRun && input[pos + run] == value) ++run;
    // Runs of 3 to 18 take two bytes (run - 3, then the value); longer ones take three, with run -
    // 19 split into a low nibble behind command 1 and a high byte. Five equal bytes become 0x02
    // and the value.
    if (run >= 3) {
      if (run <= 18) {
        *out++ = static_cast<std::uint8_t>(run - 3);
      } else {
        int count = run - 19;
        *out++ = static_cast<std::uint8_t>(0x10 | (count & 0x0F));
        *out++ = static_cast<std::uint8_t>(count >> 4);
      }
      *out++ = value;
      control = (control << 1) | 1;
      ++items;
      pos += run;
      continue;
    }
    if (n - pos > 2) {
      std::uint32_t b0 = input[pos], b1 = input[pos + 1], b2 = input[pos + 2];
      // Hashes the next three bytes; the table keeps the last position seen for each hash and must
      // be filled with -1 beforehand, as positions are relative to this block.
      int hash = static_cast<int>(((((b0 & 0x0F) << 8) | b1) ^ ((b2 << 4) | (b0 >> 4))) %
                                  static_cast<unsigned>(tableSize));
      std::int32_t candidate = hashTable[hash];
      hashTable[hash] = pos;
      if (candidate >= 0 && pos - candidate <= kMaxDistance) {
        int count = 0;
        // A match never reaches pos, so source and destination never overlap; this lets the
        // expander use memcpy and reject count > distance.
        while (pos + count < n && candidate + count < pos && count < kMaxCopy &&
               input[candidate + count] == input[pos + count]) {
          ++count;
        }
        if (count >= 3) {
          // The offset is the distance minus 3. Matches of 3 to 15 bytes carry their length in the
          // command nibble; longer ones use command 2 and a third byte, count - 16. Four bytes at
          // distance 10 give offset 7, coded 0x47, 0x00.
          int offset = pos - candidate - 3;
          if (count <= 15) {
            *out++ = static_cast<std::uint8_t>((count << 4) | (offset & 0x0F));
            *out++ = static_cast<std::uint8_t>(offset >> 4);
          } else {
            *out++ = static_cast<std::uint8_t>(0x20 | (offset & 0x0F));
            *out++ = static_cast<std::uint8_t>(offset >> 4);
            *out++ = static_cast<std::uint8_t>(count - 16);
          }
          control = (control << 1) | 1;
          ++items;
          pos += count;
          continue;
        }
      }
    }
    *out++ = value;
    control <<= 1;
    ++items;
    ++pos;
  }
  // Moves the last group's bits to the top; the unused low bits are never read, since the expander
  // stops at the end of the data.
  control <<= (16 - items);
  PutLe16(controlSlot, control);
  // A result no longer than n is kept, so a coded block may equal the input size.
  if (out - output > n) return store();
  return static_cast<int>(out - output);
}

// Returns the number of bytes written, or -1 when the data is malformed or runs short, or when an
// item would write past capacity or copy from before the start of the output.
int RdcExpandBlock(const std::uint8_t* data, int length, std::uint8_t* output, int capacity) {
  const std::uint8_t* in = data;
  const std::uint8_t* const end = data + length;
  int produced = 0;
  std::uint32_t control = 0;
  int bitsLeft = 0;
  while (in < end) {
    if (bitsLeft == 0) {
      if (end - in < 2) return -1;
      control = GetLe16(in);
      in += 2;
      bitsLeft = 16;
      // A control word may close the data when the last group is full.
      if (in == end) break;
    }
    // Items left once the output is full would expand past the block (or
    // past the bytes still expected): the block is damaged, and dropping
    // them would pass a short file off as whole.
    if (produced >= capacity) return -1;
    // The top bit belongs to the next item; 0 copies one literal byte.
    bool code = (control & 0x8000) != 0;
    control <<= 1;
    --bitsLeft;
    if (!code) {
      output[produced++] = *in++;
      continue;
    }
    std::uint32_t first = *in++;
    std::uint32_t command = first >> 4, number = first & 0x0F;
    std::uint32_t needed = (command == 1 || command == 2) ? 2 : 1;
    if (static_cast<std::size_t>(end - in) < needed) return -1;
    if (command <= 1) {
      // Command 0 is a short run (number + 3) and command 1 a long one (number + 16 * next byte +
      // 19); the repeated byte comes last.
      std::uint32_t count = command == 0 ? number + 3 : number + 16 * std::uint32_t{in[0]} + 19;
      std::uint8_t value = command == 0 ? in[0] : in[1];
      in += needed;
      if (count > static_cast<std::uint32_t>(capacity - produced)) return -1;
      std::memset(output + produced, value, count);
      produced += static_cast<int>(count);
      continue;
    }
    // Commands 3 to 15 copy that many bytes, and command 2 takes its count from the third byte
    // plus 16; the distance counts back from the current end of the output.
    std::uint32_t distance = number + 16 * std::uint32_t{in[0]} + 3;
    std::uint32_t count = command == 2 ? std::uint32_t{in[1]} + 16 : command;
    in += needed;
    if (distance > static_cast<std::uint32_t>(produced) || count > distance ||
        count > static_cast<std::uint32_t>(capacity - produced)) {
      return -1;
    }
    std::memcpy(output + produced, output + produced - distance, count);
    produced += static_cast<int>(count);
  }
  return produced;
}

// Writes "RDC1", n as a 32-bit little-endian size, then each block behind a signed 16-bit length
// (negative when raw), and a zero length as the end mark. For n = 0 only the header and the end
// mark are written.
void RdcCompressBuffer(const void* inputData, void* outputData, std::uint32_t n, std::uint32_t* outLength) {
  if (outputData == nullptr) {
    if (outLength != nullptr) *outLength = 0;
    return;
  }
  const auto* input = static_cast<const std::uint8_t*>(inputData);
  auto* out = static_cast<std::uint8_t*>(outputData);
  std::memcpy(out, "RDC1", 4);
  PutLe32(out + 4, n);
  out += kHeaderSize;
  std::int32_t hashTable[kHashSize];
  std::uint32_t done = 0;
  while (done < n) {
    int blockSize = static_cast<int>(std::min<std::uint32_t>(kRdcBlockSize, n - done));
    // Reset for each block because the coder stores block-relative positions.
    std::fill(std::begin(hashTable), std::end(hashTable), -1);
    int length = RdcCompressBlock(input + done, blockSize, out + 2, hashTable, kHashSize);
    PutLe16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(length)));
    out += 2 + (length < 0 ? -length : length);
    done += static_cast<std::uint32_t>(blockSize);
    // A short block can only be the last; when n is an exact multiple of the block size, the loop
    // condition ends the loop instead.
    if (blockSize < static_cast<int>(kRdcBlockSize)) break;
  }
  PutLe16(out, 0);
  out += 2;
  if (outLength != nullptr)
    *outLength = static_cast<std::uint32_t>(out - static_cast<std::uint8_t*>(outputData));
}

// Succeeds only when the header matches, the stated size equals n and the blocks yield exactly n
// bytes; nothing after the last needed block, the end mark included, is read.
bool RdcExpandBuffer(const void* packedData, std::uint32_t packedLength, void* outputData, std::uint32_t n) {
  const auto* in = static_cast<const std::uint8_t*>(packedData);
  auto* output = static_cast<std::uint8_t*>(outputData);
  if (packedData == nullptr || packedLength < kHeaderSize || std::memcmp(in, "RDC1", 4) != 0) return false;
  if (GetLe32(in + 4) != n || !IsPlausibleUnpackedSize(packedLength, n)) return false;
  if (n > 0 && output == nullptr) return false;
  std::uint32_t left = packedLength - kHeaderSize;
  in += kHeaderSize;
  std::uint32_t expected = n;
  while (expected > 0) {
    if (left < 2) return false;
    int length = static_cast<std::int16_t>(GetLe16(in));
    in += 2;
    left -= 2;
    if (length == 0) return false;  // the end mark before every byte arrived
    std::uint32_t size = static_cast<std::uint32_t>(length < 0 ? -length : length);
    if (size > kRdcBlockSize || size > left) return false;
    // A block may produce at most one block size or the bytes still expected, whichever is less,
    // so a block that expands too far fails rather than overrunning outputData.
    int capacity = static_cast<int>(std::min(expected, kRdcBlockSize));
    if (length < 0) {
      if (size > expected) return false;
      std::memcpy(output, in, size);
      output += size;
      expected -= size;
    } else {
      int produced = RdcExpandBlock(in, length, output, capacity);
      // A coded block that yields nothing counts as damaged.
      if (produced <= 0) return false;
      output += produced;
      expected -= static_cast<std::uint32_t>(produced);
    }
    in += size;
    left -= size;
  }
  return true;
}

}  // namespace npoveq::model
