// The reset between tests: every part of the layer drops its state.
#include "win32/testing/LayerTesting.h"

#include "common/LayerInternals.h"

namespace npoveq::win32::testing {

void ResetLayer() {
  ResetUser32();
  ResetClipboard();
  ResetMessageBoxes();
  ResetPrintDialog();
  ResetGdiFailures();
  CloseAllSockets();
  CloseAllRegistryKeys();
  CloseAllFiles();
  FreeAllGlobalBlocks();
  ResetSystemState();
  SetFileSystemCalls(FileSystemCalls{});
  SetMessageWaitLimit(0);
}

}  // namespace npoveq::win32::testing
