// The stream router of an instance.
#include "shell/StreamRouter.h"

#include <cstring>

#include "shell/DataBuffer.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {
namespace {

constexpr char kTestBufferName[] = "test_data";
constexpr char kSecondKindBufferName[] = "iwk_data";

// TODO(issue 6): the model's packed-kind detection of the first block.
int PackedKindOf(std::int32_t offset, std::int32_t length, const unsigned char* bytes) { return 0; }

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
  if (buffer == nullptr) {
    buffer = new DataBuffer(name, kind == UrlKind::Test ? DataBuffer::kFileKind : DataBuffer::kMemoryKind);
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
