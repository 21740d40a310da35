// The system's stream object.
#include "shell/PluginStream.h"

#include "shell/PluginInstance.h"
#include "shell/StreamRouter.h"

namespace npoveq::shell {

// The stream neither owns the instance nor the router.
PluginStream::PluginStream(PluginInstance* instance, StreamRouter* router, NPMIMEType type, NPStream* stream,
                           NPBool seekable, uint16 streamType)
    : PluginStreamBase(type, stream, seekable, streamType), instance(instance), router(router) {}

// Data of a file-delivered stream arrives through `AsFile`, so its bytes are counted as accepted
// and dropped here. Without a router, -1 reports an error to the browser.
int32 PluginStream::Write(int32 offset, int32 length, void* buffer) {
  if (Type() == NP_ASFILE) return length;
  if (router == nullptr) return -1;
  return router->Write(offset, length, MimeType(), static_cast<const unsigned char*>(buffer), instance,
                       Url());
}

// Only a stream that finished normally counts. A URL the router classifies as anything but `Other`
// marks the document as received and tries to open it.
NPError PluginStream::Destroy(NPReason reason) {
  if (reason != NPRES_DONE) return NPERR_NO_ERROR;
  if (instance == nullptr) return NPERR_GENERIC_ERROR;
  if (StreamRouter::Classify(Url()) != StreamRouter::UrlKind::Other) {
    instance->SetDocumentReceived(true);
    instance->StartDocument();
  }
  return NPERR_NO_ERROR;
}

void PluginStream::AsFile(const char* fileName) {
  if (Type() != NP_ASFILE || router == nullptr) return;
  router->AsFile(fileName, MimeType(), instance, Url());
}

}  // namespace npoveq::shell
