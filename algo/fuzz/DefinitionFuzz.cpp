// Fuzz target for algorithmic variable definitions: generation, restoring
// and formatting over arbitrary variables and calculations texts.
#include <cstddef>
#include <cstdint>

#include "DefinitionHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  npoveq::algo::fuzzing::RunDefinitionInput(data, size);
  return 0;
}
