// Arbitrary bytes, read as UTF-16 units, given to the engine as its data
// text; the tables it builds are then looked up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "equation/EquationEngine.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Malformed texts are logged: the log goes to a scratch root, removed at
  // exit.
  static const bool configured = [] {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("eq-fuzz-" + std::to_string(::getpid()));
    npoveq::win32::PathConfig config;
    config.root = root.string();
    npoveq::win32::SetPathConfig(config);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    return true;
  }();
  (void)configured;
  std::vector<uint16_t> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) {
    text[i / 2] = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
  }
  lmm_globals memory{};
  lmMemStartup(&memory, 0);
  eq_globals& globals = *GetEQGlobalsPtr();
  globals = eq_globals{};
  if (InitEQLibs(text.data(), &globals, &memory, nullptr)) {
    static const uint16_t alpha[] = {u'a', u'l', u'p', u'h', u'a', 0};
    eqTranslateGreekChar(alpha);
    eqTranslateUnicodeChar(945);
    uint16_t name[EQ_SYMBOL_NAME_UNITS];
    eqFindSymbolNameForID(0, 1, name);
    int32_t id = 0;
    eqFindSymbolIDForNameFor(0, &id, name);
  }
  CloseEQLibs(&globals);
  lmMemShutdown(&memory);
  npoveq::win32::testing::ResetLayer();
  return 0;
}
