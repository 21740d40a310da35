// kernel32 global memory, code pages, the clock, modules and system facts.
#include "common/LayerFixture.h"

#include "win32/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace npoveq::win32 {
namespace {

using MemoryAndSystemTest = LayerFixture;

// Exercises the layer's kernel32 functions through their Windows signatures and checks the results
// against hooks in the testing namespace. LiveGlobalBlocks and GlobalMisuses count global-memory
// blocks and their misuse, and AdvanceClock drives the tick count. SetMemoryStatus and
// HideProcedure shape what the memory and export lookups report, and ResetLayer undoes those
// changes. Windows-1252 and UTF-8 text is converted both ways. Each last-error value is read right
// after the call that set it.
TEST_F(MemoryAndSystemTest, GlobalSizeIsExactlyTheSizeAskedFor) {
  // Zero and odd sizes show that GlobalSize reports the exact request, not a rounded allocation;
  // even size 0 yields a handle.
  for (SIZE_T size : {SIZE_T(0), SIZE_T(1), SIZE_T(3), SIZE_T(17), SIZE_T(4096), SIZE_T(100001)}) {
    SCOPED_TRACE(size);
    HGLOBAL block = GlobalAlloc(GHND, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), size);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "GHND zero-fills";
    GlobalUnlock(block);
    // Growing a moveable block keeps its handle; for size 17 the block becomes 17*2+5 = 39 bytes,
    // and for size 0 it becomes 5.
    ASSERT_EQ(GlobalReAlloc(block, size * 2 + 5, GMEM_MOVEABLE | GMEM_ZEROINIT), block)
        << "the handle survives";
    EXPECT_EQ(GlobalSize(block), size * 2 + 5);
    // Shrinking uses integer halving, so 17 becomes 8 and 1 becomes 0, which GlobalSize must then
    // report.
    ASSERT_EQ(GlobalReAlloc(block, size / 2, GMEM_MOVEABLE), block);
    EXPECT_EQ(GlobalSize(block), size / 2);
    // GlobalFree returns null on success; a non-null return would be the handle handed back on
    // failure.
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
  // Every block made in the loop was freed, so the live table must be empty again.
  EXPECT_EQ(testing::LiveGlobalBlocks(), 0u);
}

TEST_F(MemoryAndSystemTest, ContentsSurviveAReallocAndLocksCount) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);
  // After one GlobalLock the flags value carries the lock count, here 1.
  EXPECT_EQ(GlobalFlags(block), 1u);
  // With flags 0 the block may not move, and it is locked, so growing it fails and returns null
  // while the handle stays valid.
  EXPECT_EQ(GlobalReAlloc(block, 8, 0), nullptr) << "a locked block may not move unless allowed";
  // Dropping the count from 1 to 0 returns FALSE, and the last error must stay at ERROR_SUCCESS so
  // this can be told apart from a failure.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "the last unlock reports FALSE without an error";
  // Now the block is unlocked and allowed to move, so it grows to 8 and the 4 new bytes are
  // zeroed, giving abcd followed by four zeros.
  ASSERT_EQ(GlobalReAlloc(block, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  auto* bytes = static_cast<char*>(GlobalLock(block));
  EXPECT_EQ(std::string(bytes, 8), std::string("abcd\0\0\0\0", 8));
  GlobalUnlock(block);
  // Unlocking a block whose count is already 0 fails with ERROR_NOT_LOCKED, unlike the
  // count-to-zero case above.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
  GlobalFree(block);
}

TEST_F(MemoryAndSystemTest, LiveBlockTableCatchesLeaksAndDoubleFrees) {
  HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE, 10);
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_EQ(testing::LiveGlobalBlocks(), 2u);
  EXPECT_EQ(GlobalFree(freed), nullptr);
  // The snapshot isolates the three misuses that follow: the second free, the lock and the size
  // query on the freed handle.
  std::size_t before = testing::GlobalMisuses();
  EXPECT_EQ(GlobalFree(freed), freed) << "a double free fails and hands the handle back";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(freed), nullptr);
  EXPECT_EQ(GlobalSize(freed), 0u);
  EXPECT_EQ(testing::GlobalMisuses(), before + 3);
  EXPECT_EQ(testing::LiveGlobalBlocks(), 1u) << "the leak is visible";
  GlobalFree(kept);
  EXPECT_EQ(testing::LiveGlobalBlocks(), 0u);
}

TEST_F(MemoryAndSystemTest, FixedBlocksAreRefused) {
  // In debug builds the block must abort with a message containing moveable; in other builds it
  // runs and must return null with ERROR_INVALID_PARAMETER, so GMEM_FIXED is refused either way.
  EXPECT_DEBUG_DEATH(
      {
        EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 4), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
      },
      "moveable");
}

TEST_F(MemoryAndSystemTest, Windows1252BothWays) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  };
  // Each pair is a byte and the UTF-16 unit it must map to; 0x80 maps to the euro sign U+20AC,
  // while 0x81, which Windows-1252 leaves unassigned, maps straight to U+0081 so it still
  // round-trips.
  const Case cases[] = {{0x41, 0x41}, {0x80, 0x20AC}, {0x81, 0x81}, {0x8A, 0x160}, {0x9F, 0x178},
                        {0xA0, 0xA0}, {0xE9, 0xE9},   {0xFF, 0xFF}, {0x96, 0x2013}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    char in = char(c.byte);
    WCHAR wide = 0;
    // CP_ACP must resolve to Windows-1252, the page that is named outright in the call below.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &wide, 1), 1);
    EXPECT_EQ(wide, c.unit);
    char back = 0;
    // usedDefault starts as TRUE so the check below proves that the call cleared it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, &wide, 1, &back, 1, nullptr, &usedDefault), 1);
    EXPECT_EQ(static_cast<unsigned char>(back), c.byte);
    EXPECT_FALSE(usedDefault);
  }
  WCHAR greek = 0x3B1;
  char out = 0;
  BOOL usedDefault = FALSE;
  // U+03B1 has no byte in page 1252, so the supplied default "_" is written and the flag is set.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, &greek, 1, &out, 1, "_", &usedDefault), 1);
  EXPECT_EQ(out, '_');
  EXPECT_TRUE(usedDefault);
}

TEST_F(MemoryAndSystemTest, Utf8AndBufferRules) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  // With length -1 the terminator is converted too: a, é and € take one unit each, the emoji takes
  // a surrogate pair, and the null brings the total to 6.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 6) << "the terminator counts with -1";
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8), 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"a\u00E9\u20AC\U0001F600");
  // A 3-unit buffer cannot hold all 6 units, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  char back[16];
  // Back in UTF-8 the count is 1+2+3+4 bytes plus the terminator, which is 11.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 16, nullptr, nullptr), 11);
  EXPECT_STREQ(back, text);

  struct Bad {
    const char* bytes;
    int size;
  };
  // Each input is malformed UTF-8: an overlong encoding of zero, an encoded surrogate, a sequence
  // cut short, and a byte that never occurs in UTF-8.
  for (Bad bad : {Bad{"\xC0\x80", 2}, Bad{"\xED\xA0\x80", 3}, Bad{"\xE2\x82", 2}, Bad{"\xFF", 1}}) {
    SCOPED_TRACE(bad.size);
    // With MB_ERR_INVALID_CHARS the whole call fails; without it the bad bytes become U+FFFD and
    // the conversion goes on.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad.bytes, bad.size, wide, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    int n = MultiByteToWideChar(CP_UTF8, 0, bad.bytes, bad.size, wide, 8);
    ASSERT_GE(n, 1);
    EXPECT_EQ(wide[0], 0xFFFD);
  }
}

TEST_F(MemoryAndSystemTest, OtherCodePagesAndTheirLeadBytes) {
  struct Row {
    UINT codePage;
    const char* bytes;
    std::u16string text;
  };
  // Lengths come from strlen, so no row may contain a zero byte; the 950 row is split into two
  // literals because a trailing a would otherwise be read as another hex digit of \xE5.
  const Row rows[] = {
      {437, "\x80\xB0\xE1", u"\u00C7\u2591\u00DF"},
      {850, "\x9B\xD0", u"\u00F8\u00F0"},
      {1251, "\xC0\xFF", u"\u0410\u044F"},
      {1250, "\x8A\xB9", u"\u0160\u0105"},
      {10000, "\xD0\xD1\xDB", u"\u2013\u2014\u20AC"},
      {950,
       "\xA4\xA4\xA4\xE5"
       "a",
       u"\u4E2D\u6587a"},
      {932, "\x82\xA0\xB1", u"\u3042\uFF71"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    WCHAR wide[8] = {};
    // n is 0 on failure, so it is clamped before being used as a length, and the comparison then
    // fails against the expected text.
    int n =
        MultiByteToWideChar(row.codePage, 0, row.bytes, static_cast<int>(std::strlen(row.bytes)), wide, 8);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide), static_cast<size_t>(std::max(n, 0))),
              row.text);
  }
  EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(950, 'a'));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x82));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xB1)) << "a half-width katakana stands alone";
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(1251, 0xC0));

  WCHAR wide[8] = {};
  // A lead byte cut off at the end begins no character.
  ASSERT_EQ(MultiByteToWideChar(950, 0, "a\xA4", 2, wide, 8), 2);
  // The cut-off lead byte becomes U+FFFD, so the count is 2: the a and the replacement character.
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, "a\xA4", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, wide, 8), 0) << "a code page nobody knows is refused";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(MemoryAndSystemTest, CharacterTypes) {
  const WCHAR text[] = {u'A', u'a', u'1', u' ', 0x3042, 0x30A2, 0xFF71, 0x4E00, 0xFF21};
  WORD types[9];
  // CT_CTYPE3 fills one WORD per input unit; the mask 0x1F0 keeps only the katakana, hiragana,
  // half-width, full-width and ideograph flags, so other C3 bits do not affect the comparison.
  ASSERT_TRUE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE3, text, 9, types));
  EXPECT_EQ(types[4] & 0x1F0, C3_HIRAGANA | C3_FULLWIDTH);
  EXPECT_EQ(types[5] & 0x1F0, C3_KATAKANA | C3_FULLWIDTH);
  EXPECT_EQ(types[6] & 0x1F0, C3_KATAKANA | C3_HALFWIDTH);
  EXPECT_EQ(types[7] & 0x1F0, C3_IDEOGRAPH | C3_FULLWIDTH);
  // U+FF21 is a full-width Latin letter, so it carries the width flag but no script flag.
  EXPECT_EQ(types[8] & 0x1F0, C3_FULLWIDTH);
  EXPECT_EQ(types[0] & 0x1F0, 0);
  // Only the first four units are classified with CT_CTYPE1, which overwrites the start of types.
  ASSERT_TRUE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE1, text, 4, types));
  EXPECT_TRUE(types[0] & C1_UPPER);
  EXPECT_TRUE(types[1] & C1_LOWER);
  EXPECT_TRUE(types[2] & C1_DIGIT);
  EXPECT_TRUE(types[3] & C1_SPACE);
}

TEST_F(MemoryAndSystemTest, LettersWithoutCaseAreAlphabetic) {
  // Hiragana, a CJK ideograph, Hangul, Hebrew, Arabic; then a mark and a digit.
  const WCHAR text[] = {0x3042, 0x4E00, 0xAC00, 0x05D0, 0x05EA, 0x0627, 0x3001, u'7'};
  const bool alpha[] = {true, true, true, true, true, true, false, false};
  WORD types[8];
  ASSERT_TRUE(GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE1, text, 8, types));
  // Every entry must lack both case flags, so its alphabetic flag cannot come from being upper- or
  // lowercase.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((types[i] & C1_ALPHA) != 0, alpha[i]);
    EXPECT_EQ(types[i] & (C1_UPPER | C1_LOWER), 0);
  }
}

TEST_F(MemoryAndSystemTest, MulDivRoundsAndGuards) {
  struct Case {
    int a, b, c, expected;
  };
  // MulDiv rounds a*b/c to the nearest integer, with halves going away from zero: 5*96/72 is 6.67,
  // giving 7; 3/2 gives 2 and -3/2 gives -2. A zero divisor, or a result past the int range such
  // as 0x40000000*4, gives -1. 2000000000*3 overflows int, yet dividing by 4 gives 1500000000, so
  // the product must be formed in 64 bits.
  const Case cases[] = {{5, 96, 72, 7},         {10, 96, 72, 13},   {-10, 96, 72, -13},
                        {3, 1, 2, 2},           {-3, 1, 2, -2},     {1, 1, 0, -1},
                        {0x40000000, 4, 1, -1}, {12, -96, 72, -16}, {2000000000, 3, 4, 1500000000}};
  for (const Case& c : cases) {
    // The three inputs are printed together so that a failure names its case.
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.a, c.b, c.c}));
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

TEST_F(MemoryAndSystemTest, TickCountAndSleepFollowTheManualClock) {
  EXPECT_EQ(GetTickCount(), 0u);
  testing::AdvanceClock(1500);
  EXPECT_EQ(GetTickCount(), 1500u);
  // Sleep advances the manual clock by its argument, and SleepEx with zero returns 0 without
  // advancing it, which gives 1500+20.
  Sleep(20);
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
  EXPECT_EQ(GetTickCount(), 1520u);
}

TEST_F(MemoryAndSystemTest, MemoryStatusCanBeSetAndIsLookedUpByName) {
  // The forced values exceed 32 bits, so the capped older structure can be told apart from the new
  // one.
  MEMORYSTATUSEX forced{};
  forced.dwLength = sizeof forced;
  forced.ullAvailVirtual = 0x180000000ull;
  forced.ullTotalPhys = 0x200000000ull;
  testing::SetMemoryStatus(forced);
  HMODULE kernel = GetModuleHandleW(u"Kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // The export is fetched by name so that HideProcedure can later make the same lookup fail.
  auto ex = reinterpret_cast<BOOL (*)(LPMEMORYSTATUSEX)>(GetProcAddress(kernel, "GlobalMemoryStatusEx"));
  ASSERT_NE(ex, nullptr);
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(ex(&status));
  EXPECT_EQ(status.ullAvailVirtual, 0x180000000ull);
  MEMORYSTATUS old{};
  GlobalMemoryStatus(&old);
  // MEMORYSTATUS uses SIZE_T fields here, so 0x180000000 is clamped to 0xFFFFFFFF.
  EXPECT_EQ(old.dwAvailVirtual, SIZE_T(0xFFFFFFFF)) << "the old call is capped";

  testing::HideProcedure("GlobalMemoryStatusEx");
  EXPECT_EQ(GetProcAddress(kernel, "GlobalMemoryStatusEx"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // ResetLayer brings the export back and drops the forced status, so the next call reports real,
  // non-zero memory.
  testing::ResetLayer();
  EXPECT_NE(GetProcAddress(kernel, "GlobalMemoryStatusEx"), nullptr);
  MEMORYSTATUSEX real{};
  real.dwLength = sizeof real;
  ASSERT_TRUE(GlobalMemoryStatusEx(&real));
  EXPECT_GT(real.ullTotalPhys, 0u);
}

TEST_F(MemoryAndSystemTest, ModulesLoadNameAndResolve) {
  // Any address inside the layer finds the layer's module; the address of GlobalAlloc serves as
  // one.
  HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&GlobalAlloc));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self, GetModuleHandleW(u"GDI32.DLL")) << "the Windows libraries are this layer";
  WCHAR name[MAX_PATH];
  DWORD length = GetModuleFileNameW(self, name, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_NE(ToUtf8(reinterpret_cast<char16_t*>(name)).find("libnpoveq_win32.so"), std::string::npos);
  // With room for 4 units the name is cut to 3 characters plus a terminator, and the return value
  // is the buffer size, 4.
  EXPECT_EQ(GetModuleFileNameW(self, name, 4), 4u) << "a short buffer is cut and terminated";
  EXPECT_EQ(name[3], 0);

  // A host shared library loads by its plain file name, and its exports resolve through
  // GetProcAddress.
  HMODULE math = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(math, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(math, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(math, "no_such_function"), nullptr);
  EXPECT_TRUE(FreeLibrary(math));
  // Each LoadLibrary is matched by one FreeLibrary; the second call has no reference left to
  // release.
  EXPECT_FALSE(FreeLibrary(math)) << "one load, one free";
  EXPECT_EQ(LoadLibraryW(u"no-such-library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(MemoryAndSystemTest, VersionAndLanguageAreConfigurable) {
  VersionConfig saved = GetVersionConfig();
  VersionConfig config;
  config.major = 4;
  config.minor = 10;
  config.build = 1998;
  config.platformId = VER_PLATFORM_WIN32_WINDOWS;
  config.systemLanguage = MAKELANGID(0x0D, SUBLANG_DEFAULT);
  SetVersionConfig(config);
  // The packed value sets the high bit for the 9x platform and puts the build in the high word,
  // the minor version in the second byte and the major version in the low byte.
  EXPECT_EQ(GetVersion(), 0x80000000u | (1998u << 16) | (10u << 8) | 4u);
  OSVERSIONINFOW info{};
  // 276 is the exact size of OSVERSIONINFOW, as the static_assert below checks; the size 100 given
  // later is refused.
  info.dwOSVersionInfoSize = 276;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
  EXPECT_EQ(PRIMARYLANGID(GetSystemDefaultLangID()), 0x0D);
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&info));
  // The saved configuration is put back so that later tests see the previous version.
  SetVersionConfig(saved);
  static_assert(sizeof(OSVERSIONINFOW) == 276);
}

TEST_F(MemoryAndSystemTest, EnvironmentVariables) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"NPOVEQ_TEST_VAR", u"C:\\Temp"));
  WCHAR value[4];
  // C:\Temp is 7 units long, so a short buffer returns 8, the size including the terminator, and a
  // large one returns 7, the length without it.
  EXPECT_EQ(GetEnvironmentVariableW(u"NPOVEQ_TEST_VAR", value, 4), 8u) << "too small: size needed";
  WCHAR full[16];
  EXPECT_EQ(GetEnvironmentVariableW(u"NPOVEQ_TEST_VAR", full, 16), 7u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(full)), u"C:\\Temp");
  // Passing a null value deletes the variable.
  ASSERT_TRUE(SetEnvironmentVariableW(u"NPOVEQ_TEST_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"NPOVEQ_TEST_VAR", full, 16), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
}

}  // namespace
}  // namespace npoveq::win32
