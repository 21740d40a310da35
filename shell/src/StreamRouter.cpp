// The stream router of an instance.
//
// A second stream for a test or second-kind buffer: once the instance holds
// a received document, the buffer is finished, and blocks of another stream
// are refused (-1, so the browser ends that stream) instead of being written
// over it; the first document stays whole. Before that, a block at offset 0
// for a buffer that already holds bytes starts the file afresh (a stream
// sent again after a failed one), so two files are never mixed; a buffer
// whose storage could not be made gets it then.
#include "shell/StreamRouter.h"

#include <cstring>

#include "base/MessageBoxes.h"
#include "model/PackCodec.h"
#include "shell/DataBuffer.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {
namespace {

constexpr char kTestBufferName[] = "test_data";
constexpr char kSecondKindBufferName[] = "iwk_data";

// Only the first block of a stream tells the packed kind.
int PackedKindOf(std::int32_t offset, std::int32_t length, const unsigned char* bytes) {
  if (offset != 0 || length < 4 || bytes == nullptr) return 0;
  return model::PackCodec::DetectPackedKind(bytes, static_cast<std::size_t>(length));
}

int StorageOf(StreamRouter::UrlKind kind) {
  return kind == StreamRouter::UrlKind::Test ? DataBuffer::kFileKind : DataBuffer::kMemoryKind;
}

}  // namespace

StreamRouter::UrlKind StreamRouter::Classify(const char* url) {
  if (url == nullptr) return UrlKind::Other;
  std::size_t length = std::strlen(url);
  if (length < 4) return UrlKind::Other;
  const char* extension = url + length - 4;
  if (std::strcmp(extension, ".tst") == 0 || std::strcmp(extension, ".TST") == 0) return UrlKind::Test;
  if (std::strcmp(extension, ".iwk") == 0 || std::strcmp(extension, ".IWK") == 0) return UrlKind::SecondKind;
  return UrlKind::Other;
}

std::int32_t StreamRouter::Write(std::int32_t offset, std::int32_t length, const char* bufferName,
                                 const unsigned char* bytes, PluginInstance* owner, const char* url) {
  if (owner == nullptr || length < 0) return 0;
  DataBuffer* root = owner->DataBuffers();
  if (root == nullptr) return -1;
  int packedKind = PackedKindOf(offset, length, bytes);
  UrlKind kind = Classify(url);
  const char* name = kind == UrlKind::Test         ? kTestBufferName
                     : kind == UrlKind::SecondKind ? kSecondKindBufferName
                                                   : bufferName;
  if (name == nullptr) return -1;
  DataBuffer* buffer = root->Find(name);
  if (buffer != nullptr && kind != UrlKind::Other) {
    if (owner->IsDocumentReceived()) {
      LogMessage("stream %s: %s already holds a received document; block at %d refused\n", url, name,
                 static_cast<int>(offset));
      return -1;
    }
    // A buffer left without storage (its temporary file could not be made)
    // tries again at the next stream's start instead of refusing for good.
    if (offset == 0 && (buffer->Size() > 0 || buffer->Kind() == DataBuffer::kNoKind)) {
      int storage = buffer->Kind() != DataBuffer::kNoKind ? buffer->Kind() : StorageOf(kind);
      buffer->Discard();
      if (!buffer->SetKind(storage)) return -1;
      buffer->SetCompression(packedKind);
    }
  }
  if (buffer == nullptr) {
    buffer = new DataBuffer(name, StorageOf(kind));
    if (buffer == nullptr) return -1;
    buffer->SetCompression(packedKind);
    root->Insert(buffer);
    if (kind != UrlKind::Other) owner->SetBaseFromPath(url);
  }
  return buffer->Write(bytes, length, offset);
}

std::int32_t StreamRouter::AsFile(const char* fileName, const char* mimeType, PluginInstance* owner,
                                  const char* url) {
  if (owner == nullptr) return 0;
  DataBuffer* root = owner->DataBuffers();
  if (root == nullptr || fileName == nullptr) return 0;
  UrlKind kind = Classify(url);
  const char* name = nullptr;
  bool setsBase = false;
  if (kind == UrlKind::Test && root->Find(kTestBufferName) == nullptr) {
    name = kTestBufferName;
    setsBase = true;
  } else if (kind == UrlKind::SecondKind && root->Find(kSecondKindBufferName) == nullptr) {
    name = kSecondKindBufferName;
    setsBase = true;
  } else {
    // A file for a buffer that exists already goes under its MIME type; the
    // existing document stays as it was.
    if (mimeType == nullptr || root->Find(mimeType) != nullptr) return 0;
    name = mimeType;
  }
  auto* buffer = new DataBuffer(name, fileName);
  if (buffer == nullptr) return 0;
  bool copied = buffer->Kind() == DataBuffer::kFileKind;
  root->Insert(buffer);
  if (setsBase) owner->SetBaseFromPath(url);
  if (!copied) return 0;
  owner->SetDocumentReceived(true);
  return 1;
}

}  // namespace npoveq::shell
