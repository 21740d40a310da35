// Failure messages of the packing code.
#include "PackReport.h"

#include <cstdarg>
#include <cstdio>

#include "model/PackCodec.h"

namespace npoveq::model {
namespace {
// While null, failure messages go to stderr.
constinit PackErrorProc packErrorProc = nullptr;
}

// Returns the previous handler so a caller can put it back.
PackErrorProc SetPackErrorProc(PackErrorProc proc) {
  PackErrorProc previous = packErrorProc;
  packErrorProc = proc;
  return previous;
}

void ReportPackError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are cut short.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (packErrorProc != nullptr) {
    packErrorProc(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace npoveq::model
