// Fuzz target for the reader of a library's dynamic symbol table. An input
// that is not an ELF image is taken as patches to a small one made here
// (pairs of a 16-bit offset and a byte), so the fuzzer reaches the tables.
#include "com/testing/ComTesting.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> image;
  if (size >= 4 && std::memcmp(data,
                               "\x7F"
                               "ELF",
                               4) == 0) {
    image.assign(data, data + size);
  } else {
    image = npoveq::com::testing::MinimalSharedLibrary({"DllGetClassObject", "DllCanUnloadNow"});
    for (size_t i = 0; i + 3 <= size; i += 3) {
      std::size_t offset = (data[i] | data[i + 1] << 8) % (image.size() + 1);
      if (offset == image.size()) {
        image.resize(image.size() / 2);  // cut it short
        continue;
      }
      image[offset] = data[i + 2];
    }
  }
  std::vector<std::string> names;
  std::string error;
  npoveq::com::testing::ReadExportedSymbols(image, &names, &error);
  return 0;
}
