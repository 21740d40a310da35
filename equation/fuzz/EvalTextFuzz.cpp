// Arbitrary bytes, read as UTF-16 units, finished as an exported evaluator
// text: the marker collapsing and the raise and lower groups. The passes
// must end, and what they leave before the end marker holds no position
// marker (24, 25, 26) but one at position 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "equation/EquationExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) {
    text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::u16string collapsed = text;
  npoveq::equation::CollapseEvalMarkers(collapsed);
  if (collapsed.size() > text.size()) std::abort();
  npoveq::equation::FinishEvalExport(text);
  for (size_t i = 0; i < text.size() && text[i] != 15; ++i) {
    const char16_t c = text[i];
    if ((c == 24 || c == 25 || (c == 26 && i != 1)) || c == 6) std::abort();
  }
  return 0;
}
