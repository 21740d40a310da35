// The stream router of an instance: it puts streamed data into a named
// data buffer of the instance. A test file goes into "test_data", a
// document of the second kind into "iwk_data", anything else into a buffer
// named by its MIME type (for a stream) or by the caller's buffer name.
#pragma once

#include <cstdint>

namespace npoveq::shell {

class PluginInstance;

/// Lives on the plug-in heap, one per instance.
class StreamRouter {
 public:
  enum class UrlKind { Test, SecondKind, Other };

  explicit StreamRouter(PluginInstance* instance) : instance(instance) {}

  /// By the URL's last four characters: ".tst" or ".TST" a test, ".iwk" or
  /// ".IWK" the second kind, anything else (a null or shorter URL too)
  /// other.
  static UrlKind Classify(const char* url);

  /// Writes length bytes at offset into the buffer for url (made on first
  /// use): the buffer's Write result, or 0 without an instance or for a
  /// negative length.
  std::int32_t Write(std::int32_t offset, std::int32_t length, const char* bufferName,
                     const unsigned char* bytes, PluginInstance* instance, const char* url);

  /// Makes the buffer for url as a copy of the local file: 1 when a
  /// file-backed copy was made and the document marked received, else 0.
  std::int32_t AsFile(const char* fileName, const char* mimeType, PluginInstance* instance, const char* url);

  PluginInstance* Instance() const { return instance; }

 private:
  PluginInstance* instance;
};

}  // namespace npoveq::shell
