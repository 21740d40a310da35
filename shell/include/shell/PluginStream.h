// The system's stream object: it hands the browser's blocks, or the
// finished local file, to the instance's stream router, and at the normal
// end of a test or document stream marks the document received and asks
// the instance to open it.
#pragma once

#include "shell/PluginStreamBase.h"

namespace npoveq::shell {

class PluginInstance;
class StreamRouter;

class PluginStream : public PluginStreamBase {
 public:
  PluginStream(PluginInstance* instance, StreamRouter* router, NPMIMEType type, NPStream* stream,
               NPBool seekable, uint16 streamType);

  /// As-file streams take and drop each block (its length); others write it
  /// into the instance's buffer through the router (its result; -1 when
  /// the write failed).
  int32 Write(int32 offset, int32 length, void* buffer) override;

  /// Reason 0 on a URL ending in ".tst", ".TST", ".iwk" or ".IWK": marks the
  /// document received and calls StartDocument. 1 without an instance.
  NPError Destroy(NPReason reason) override;

  /// As-file streams hand the file to the router.
  void AsFile(const char* fileName) override;

  PluginInstance* Instance() const { return instance; }

 private:
  PluginInstance* instance;
  StreamRouter* router;
};

}  // namespace npoveq::shell
