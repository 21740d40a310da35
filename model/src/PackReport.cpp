// Failure messages of the packing code.
#include "PackReport.h"

#include <cstdarg>
#include <cstdio>

namespace npoveq::model {

void ReportPackError(const char* format, ...) {
  // TODO(shell message boxes): show through ReportError once the shell's
  // boxes are linked in; until then the message goes to the diagnostic stream.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace npoveq::model
