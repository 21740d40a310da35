// The built-in character tables of 8-bit text.
#include <gtest/gtest.h>

#include <set>

#include "richtext/core/CharTables.h"

namespace npoveq::richtext {
namespace {

TEST(CharTablesTest, KnownEntries) {
  // Each case names a table, the first byte it covers, a byte and the unit expected there; the
  // Symbol table starts at 32 and the other two at 128.
  struct Case {
    const char* table;
    const uint16_t* entries;
    int first;
    int byte;
    uint16_t unit;
  };
  const Case cases[] = {
      {"Macintosh", MacRomanTable(), 128, 0x80, 0x00C4},  {"Macintosh", MacRomanTable(), 128, 0xDB, 0x20AC},
      {"Macintosh", MacRomanTable(), 128, 0xF0, 0xF8FF},  {"Macintosh", MacRomanTable(), 128, 0xFF, 0x02C7},
      {"Windows", Windows1252Table(), 128, 0x80, 0x20AC}, {"Windows", Windows1252Table(), 128, 0x9F, 0x0178},
      {"Windows", Windows1252Table(), 128, 0xA0, 0x00A0}, {"Windows", Windows1252Table(), 128, 0xFF, 0x00FF},
      {"Symbol", SymbolTable(), 32, 0x20, 0x0020},        {"Symbol", SymbolTable(), 32, 0x22, 0x2200},
      {"Symbol", SymbolTable(), 32, 0x24, 0x2203},        {"Symbol", SymbolTable(), 32, 0x41, 0x0391},
      {"Symbol", SymbolTable(), 32, 0x44, 0x0394},        {"Symbol", SymbolTable(), 32, 0x70, 0x03C0},
      {"Symbol", SymbolTable(), 32, 0xE5, 0x2211},        {"Symbol", SymbolTable(), 32, 0xF0, 0x0000},
  };
  for (const Case& c : cases) {
    // The trace prints the byte in hex, so a failure shows, for example, "Symbol e5".
    SCOPED_TRACE(testing::Message() << c.table << " " << std::hex << c.byte);
    // Entries are indexed from the table's first byte: Symbol byte 0x41 with first 32 reads entry
    // 33.
    EXPECT_EQ(c.entries[c.byte - c.first], c.unit);
  }
}

TEST(CharTablesTest, WindowsHolesAreZeroAndNothingElseIs) {
  // Collects every Windows byte from 128 to 255 whose entry is 0.
  std::set<int> holes;
  for (int byte = 128; byte < 256; ++byte) {
    if (Windows1252Table()[byte - 128] == 0) {
      holes.insert(byte);
    }
    // The Macintosh table must have a nonzero entry for every byte from 128 to 255.
    EXPECT_NE(MacRomanTable()[byte - 128], 0) << byte;
  }
  // Exactly these five Windows bytes may be zero; any other zero entry, or a filled hole, fails.
  EXPECT_EQ(holes, (std::set<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
}

}  // namespace
}  // namespace npoveq::richtext
