// The stream object of the instance framework.
#include "shell/PluginStreamBase.h"

#include "shell/BrowserFunctions.h"

namespace npoveq::shell {

// Base behaviour for a browser stream: the constructor links the browser's stream back to this
// object through pdata, and the destructor clears that link.
PluginStreamBase::PluginStreamBase(NPMIMEType type, NPStream* stream, NPBool seekable, uint16 streamType)
    : stream(stream),
      mimeType(CopyToBrowserMemory(type != nullptr ? type : "")),
      seekable(seekable),
      type(streamType) {
  if (stream != nullptr) stream->pdata = this;
}

PluginStreamBase::~PluginStreamBase() {
  if (stream != nullptr) stream->pdata = nullptr;
  NPN_MemFree(mimeType);
}

// Accepts up to 8192 bytes per round; Write then reports the whole offered length as consumed and
// discards the data.
int32 PluginStreamBase::WriteReady() { return 8192; }

int32 PluginStreamBase::Write(int32, int32 length, void*) { return length; }

NPError PluginStreamBase::Destroy(NPReason) { return NPERR_NO_ERROR; }

void PluginStreamBase::AsFile(const char*) {}

}  // namespace npoveq::shell
