// Data buffers in memory and in anonymous temporary files.
#include "shell/DataBuffer.h"

#include <cstring>

#include "shell/BrowserFunctions.h"

namespace npoveq::shell {
namespace {

constexpr std::int64_t kLargestSize = INT32_MAX;
constexpr std::size_t kCopyPiece = 16384;

int CompressionOf(const unsigned char* head, std::size_t length) {
  if (length >= 2 && head[0] == 0x1F && head[1] == 0x8B) return 2;
  if (length >= 2 && head[0] == 'P' && head[1] == 'K') return 3;
  return 0;
}

}  // namespace

DataBuffer::DataBuffer(const char* bufferName)
    : name(CopyToBrowserMemory(bufferName != nullptr ? bufferName : "")) {}

DataBuffer::DataBuffer(const char* bufferName, int newKind) : DataBuffer(bufferName) { SetKind(newKind); }

DataBuffer::DataBuffer(const char* bufferName, const char* localFile) : DataBuffer(bufferName) {
  std::FILE* source = localFile != nullptr ? std::fopen(localFile, "rb") : nullptr;
  if (source == nullptr) return;
  if (SetKind(kFileKind) && !CopyFrom(source)) Discard();
  std::fclose(source);
}

DataBuffer::~DataBuffer() {
  delete smaller;
  delete greater;
  Discard();
  NPN_MemFree(name);
}

bool DataBuffer::CopyFrom(std::FILE* source) {
  unsigned char piece[kCopyPiece];
  std::int64_t offset = 0;
  for (;;) {
    std::size_t got = std::fread(piece, 1, sizeof piece, source);
    if (got == 0) break;
    if (offset == 0) compression = CompressionOf(piece, got);
    if (offset + static_cast<std::int64_t>(got) > kLargestSize) return false;
    std::int32_t put = WriteFile(piece, static_cast<std::int32_t>(got), static_cast<std::int32_t>(offset));
    if (put != static_cast<std::int32_t>(got)) return false;
    offset += put;
  }
  return std::ferror(source) == 0;
}

bool DataBuffer::SetKind(int newKind) {
  if (kind != kNoKind) return false;
  if (newKind == kFileKind) {
    file = std::tmpfile();
    if (file == nullptr) return false;
    kind = kFileKind;
    return true;
  }
  if (newKind == kMemoryKind) {
    kind = kMemoryKind;
    return true;
  }
  return false;
}

std::int32_t DataBuffer::Write(const void* bytes, std::int32_t length, std::int32_t offset) {
  if (length < 0 || offset < 0 || (bytes == nullptr && length > 0)) return -1;
  if (static_cast<std::int64_t>(offset) + length > kLargestSize) return -1;
  if (kind == kFileKind) return WriteFile(bytes, length, offset);
  if (kind == kMemoryKind) return WriteMemory(bytes, length, offset);
  return -1;
}

std::int32_t DataBuffer::WriteFile(const void* bytes, std::int32_t length, std::int32_t offset) {
  if (file == nullptr) return -1;
  if (offset > size) {
    if (std::fseek(file, size, SEEK_SET) != 0) return 0;
    static const unsigned char zeros[4096] = {};
    for (std::int32_t gap = offset - size; gap > 0;) {
      std::size_t piece =
          gap < static_cast<std::int32_t>(sizeof zeros) ? static_cast<std::size_t>(gap) : sizeof zeros;
      if (std::fwrite(zeros, 1, piece, file) != piece) return 0;
      gap -= static_cast<std::int32_t>(piece);
    }
    size = capacity = offset;
  }
  if (std::fseek(file, offset, SEEK_SET) != 0) return 0;
  auto written = static_cast<std::int32_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file));
  if (offset + written > size) size = capacity = offset + written;
  return written;
}

std::int32_t DataBuffer::WriteMemory(const void* bytes, std::int32_t length, std::int32_t offset) {
  std::int32_t end = offset + length;
  if (end > capacity) {
    auto* grown = static_cast<unsigned char*>(NPN_MemAlloc(static_cast<uint32>(end)));
    if (grown == nullptr) return -1;
    if (size > 0) std::memcpy(grown, memory, static_cast<std::size_t>(size));
    NPN_MemFree(memory);
    memory = grown;
    capacity = end;
  }
  if (offset > size) std::memset(memory + size, 0, static_cast<std::size_t>(offset - size));
  if (length > 0) std::memcpy(memory + offset, bytes, static_cast<std::size_t>(length));
  if (end > size) size = end;
  return length;
}

std::int32_t DataBuffer::Read(void* target, std::int32_t length, std::int32_t offset) {
  if (length < 0 || offset < 0 || (target == nullptr && length > 0)) return -1;
  if (kind == kFileKind) {
    if (file == nullptr || std::fseek(file, offset, SEEK_SET) != 0) return -1;
    return static_cast<std::int32_t>(std::fread(target, 1, static_cast<std::size_t>(length), file));
  }
  if (kind == kMemoryKind) {
    if (static_cast<std::int64_t>(offset) + length > size) return -1;
    if (length > 0) std::memcpy(target, memory + offset, static_cast<std::size_t>(length));
    return length;
  }
  return -1;
}

std::int32_t DataBuffer::Extend(std::int32_t newSize) {
  if (size >= newSize) return size;
  static const unsigned char kMark = 0xFF;
  return Write(&kMark, 1, newSize - 1);
}

DataBuffer* DataBuffer::Find(const char* bufferName) {
  if (bufferName == nullptr) return nullptr;
  DataBuffer* buffer = this;
  while (buffer != nullptr) {
    int order = std::strcmp(bufferName, buffer->Name());
    if (order == 0) return buffer;
    buffer = order < 0 ? buffer->smaller : buffer->greater;
  }
  return nullptr;
}

void DataBuffer::Insert(DataBuffer* buffer) {
  if (buffer == nullptr) return;
  DataBuffer* at = this;
  for (;;) {
    int order = std::strcmp(buffer->Name(), at->Name());
    if (order == 0) {
      delete buffer;
      return;
    }
    DataBuffer*& child = order < 0 ? at->smaller : at->greater;
    if (child == nullptr) {
      child = buffer;
      buffer->parent = at;
      return;
    }
    at = child;
  }
}

bool DataBuffer::Discard() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  NPN_MemFree(memory);
  memory = nullptr;
  kind = kNoKind;
  size = capacity = 0;
  return true;
}

}  // namespace npoveq::shell
