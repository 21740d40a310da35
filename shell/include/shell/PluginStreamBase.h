// The stream object of the instance framework: one per browser stream,
// kept in the stream record's pdata from NPP_NewStream to
// NPP_DestroyStream. The plain stream accepts and drops its data.
#pragma once

#include "npapi/NPAPI.h"
#include "shell/BrowserMemory.h"

namespace npoveq::shell {

/// Lives in browser memory. Its virtual operations keep their fixed order,
/// the destructor first; a derived class continues it.
class PluginStreamBase : public BrowserMemoryObject {
 public:
  /// Copies the MIME type (browser memory) and stores the object in the
  /// record's pdata.
  PluginStreamBase(NPMIMEType type, NPStream* stream, NPBool seekable, uint16 streamType);
  PluginStreamBase(const PluginStreamBase&) = delete;
  PluginStreamBase& operator=(const PluginStreamBase&) = delete;

  /// Clears the record's pdata and frees the MIME copy.
  virtual ~PluginStreamBase();

  /// Bytes the stream accepts next: 8192.
  virtual int32 WriteReady();

  /// Takes a block: its length (the data is dropped), or -1.
  virtual int32 Write(int32 offset, int32 length, void* buffer);

  /// The end of the stream with its reason: 0.
  virtual NPError Destroy(NPReason reason);

  /// The stream as a finished local file: nothing.
  virtual void AsFile(const char* fileName);

  NPStream* Stream() const { return stream; }
  /// The MIME type copy; the empty text when none could be kept.
  const char* MimeType() const { return mimeType != nullptr ? mimeType : ""; }
  bool IsSeekable() const { return seekable != 0; }
  /// 1 normal, 3 as file.
  uint16 Type() const { return type; }
  /// The stream's URL, or null.
  const char* Url() const { return stream != nullptr ? stream->url : nullptr; }

 private:
  NPStream* stream;
  char* mimeType;
  NPBool seekable;
  uint16 type;
};

}  // namespace npoveq::shell
