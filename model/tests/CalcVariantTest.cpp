// Tests of calculation variants: the stored record in every document
// format (entries in either byte order, counts stored as bytes, damaged
// sizes), the decoding of definition texts, generation with rejection,
// counting, rendering, and a variant saved and read back.
#include "model/MCalcVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "algo/VariableTable.h"
#include "algo/testing/RandomSeed.h"
#include "equation/EquationEngine.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MQuestion.h"
#include "model/PackCodec.h"
#include "model/testing/PreferenceTesting.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::Handle;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;

// Copies exactly Length() characters, so a text holding zeros compares in full and nothing depends
// on a terminator.
std::u16string Text(const UnicodeString& text) { return std::u16string(text.Chars(), text.Length()); }

// One stored value: the variable's number and the float written for it.
struct StoredEntry {
  int32_t index;
  float value;
};

// Entries as this system writes them, or in the other byte order.
RecordBytes EntryBytes(const std::vector<StoredEntry>& entries, bool swapped) {
  // Each entry takes 12 bytes: a 2-byte index and two zero bytes, then the 4 bytes of the float,
  // then four zero bytes.
  RecordBytes bytes;
  for (const StoredEntry& entry : entries) {
    uint32_t bits = 0;
    // memcpy takes the float's bit pattern without reinterpreting the pointer, so the exact bits
    // reach the record.
    std::memcpy(&bits, &entry.value, sizeof bits);
    // Only the low 16 bits are kept: 200 stays 200, while -3 is written as 0xFFFD.
    auto index = static_cast<uint16_t>(entry.index);
    if (swapped) {
      // The other byte order puts the high byte of the index first and writes the float's bits
      // most significant byte first.
      bytes.Byte(index >> 8).Byte(index & 0xFF).Byte(0).Byte(0);
      for (int i = 3; i >= 0; --i) bytes.Byte((bits >> (8 * i)) & 0xFF);
    } else {
      // Native order puts the low byte first for both the index and the float.
      bytes.Byte(index & 0xFF).Byte(index >> 8).Byte(0).Byte(0);
      for (int i = 0; i < 4; ++i) bytes.Byte((bits >> (8 * i)) & 0xFF);
    }
    // Four zero bytes pad the entry to 12, the size the save test later checks through
    // kVariantEntrySize.
    bytes.Byte(0).Byte(0).Byte(0).Byte(0);
  }
  return bytes;
}

// The variant record's fields, in the order VariantRecord writes them. By default the values flag
// is set, there is one variant, no backup is held and both texts are unpacked.
struct VariantFields {
  Handle variables, calculations, values, backup;
  uint8_t hasValues = 1;
  int16_t attempts = 0;
  int16_t valueCount = 0;
  int16_t variantCount = 1;
  uint8_t backupHeld = 0;
  int16_t unused = 0x1234;
  int16_t variablesPack = 0;
  int16_t calculationsPack = 0;
};

// Writes the persist header, then the four handles, then the flags and counts at fixed positions,
// so one field out of order shifts every later one.
RecordBytes VariantRecord(const VariantFields& f) {
  RecordBytes r;
  r.Persist(0, 0, 1);
  for (Handle handle : {f.variables, f.calculations, f.values, f.backup}) testing::AppendHandle(r, handle);
  r.Byte(f.hasValues).Short(f.attempts).Short(f.valueCount).Short(f.variantCount).Byte(f.backupHeld);
  r.Short(f.unused).Short(f.variablesPack).Short(f.calculationsPack);
  return r;
}

// FileWithVariant adds the record under this ID and FindVariant looks it up by the same ID.
constexpr int32_t kVariantID = 5;

// The block's size is taken from the bytes placed, so the handle always matches what was written.
Handle PlaceBytes(ModelStoreWriter& writer, const RecordBytes& bytes) {
  return Handle{writer.PlaceRecord(bytes), static_cast<int32_t>(bytes.Size())};
}

// The file of the writer's blocks with the variant's record added.
std::vector<uint8_t> FileWithVariant(ModelStoreWriter& writer, const VariantFields& fields) {
  // The record must be added before Finish, which returns the complete file bytes.
  writer.Add(kCalcVariantClass, kVariantID, VariantRecord(fields));
  return writer.Finish();
}

CArxCountedRef<MCalcVariant> FindVariant(store::CArxDatabase& database) {
  return testing::FindByID(database, kVariantID, kCalcVariantClass, &MCalcVariant::From);
}

class CalcVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting nullptr returns the procedure in place, and installing it again at once keeps it
    // active, so TearDown can restore it after a test installs its own.
    installedSymbols = SetSymbolCharProc(nullptr);
    SetSymbolCharProc(installedSymbols);
    // Clearing the current variant and the variable table keeps a value drawn in one test out of
    // the next.
    MCalcVariant::ForgetCurrent();
    algo::CurrentVariableTable().Clear();
  }
  void TearDown() override {
    // Each setting a test may change is put back: developer level, preferences and symbol
    // procedure.
    testing::SetDeveloperLevel(0);
    testing::ResetPreferenceTable();
    SetSymbolCharProc(installedSymbols);
  }
  // A variant outside any database, held by the answer alone.
  static CArxCountedRef<MCalcVariant> Loose() {
    // The new object starts with a reference of its own. The held ref adds one and RemoveReference
    // drops the first, leaving a count of one, as FieldsAreTheirTextsRendered checks.
    auto* made = new MCalcVariant();
    CArxCountedRef<MCalcVariant> held(made);
    made->RemoveReference();
    return held;
  }
  // Calculations default to none, so most cases give only variable definitions.
  static CArxCountedRef<MCalcVariant> Variant(const char16_t* variables, const char16_t* calculations = u"") {
    CArxCountedRef<MCalcVariant> variant = Loose();
    variant->SetDefinitions(UnicodeString(variables), UnicodeString(calculations));
    return variant;
  }
  static std::u16string Render(MCalcVariant& variant, const char16_t* text) {
    UnicodeString output;
    variant.RenderText(output, UnicodeString(text));
    return Text(output);
  }

  TypedEnvironment environment;
  SymbolCharProc installedSymbols = nullptr;
};

TEST_F(CalcVariantTest, StoredValuesReadInEveryFormat) {
  struct Case {
    const char* name;
    std::vector<StoredEntry> entries;
    bool swapped;
    int16_t storedCount;
    // storedCount is the raw count field written in the record, which the reader may treat as an
    // entry count or as a byte size.
    int32_t count;  // the count after reading
    std::map<int, float> values;
  };
  // A count of 24 is 2 entries of 12 bytes, read back as 2. A count of 3 needs 36 bytes but only
  // 24 are there, so nothing is read and the count is 0. Indices 200 and -3 fill none of the
  // checked slots, so only index 1 lands while the count stays 3.
  const Case cases[] = {
      {"little-endian", {{1, 3.5f}, {2, -2.0f}}, false, 2, 2, {{1, 3.5f}, {2, -2.0f}}},
      {"other byte order", {{1, 3.5f}, {2, -2.0f}}, true, 2, 2, {{1, 3.5f}, {2, -2.0f}}},
      {"count stored as bytes", {{1, 3.5f}, {2, -2.0f}}, false, 24, 2, {{1, 3.5f}, {2, -2.0f}}},
      {"size that does not match", {{1, 3.5f}, {2, -2.0f}}, false, 3, 0, {}},
      {"index outside the record", {{1, 3.5f}, {200, 9.0f}, {-3, 8.0f}}, false, 3, 3, {{1, 3.5f}}},
  };
  // Each case is tried in every format from the first to the current one.
  for (int32_t format = kFirstFormatID; format <= kCurrentFormatID; ++format) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << format << " " << c.name);
      ModelStoreWriter writer(format);
      VariantFields fields;
      // The variables text is placed too, so reading it is checked alongside the values. The
      // calculations handle stays empty and reads as "".
      fields.variables = writer.PlaceText(u"\\v1(1,9) \\v2(-5,5)");
      fields.values = PlaceBytes(writer, EntryBytes(c.entries, c.swapped));
      fields.valueCount = c.storedCount;
      MemoryFile file;
      file.bytes = FileWithVariant(writer, fields);
      TestDocument open(file);
      ASSERT_TRUE(open.opened);
      CArxCountedRef<MCalcVariant> variant = FindVariant(*open.Database());
      ASSERT_TRUE(variant.IsSet());
      EXPECT_EQ(Text(variant->GetVariablesText()), u"\\v1(1,9) \\v2(-5,5)");
      EXPECT_EQ(Text(variant->GetCalculationsText()), u"");
      algo::VariantValues record;
      variant->ReadStoredValues(record);
      EXPECT_EQ(variant->GetValueCount(), c.count);
      EXPECT_EQ(record.count, c.count);
      // HasValues follows the count read, not the stored flag: the mismatched-size case stores the
      // flag as 1 yet reports no values.
      EXPECT_EQ(variant->HasValues(), c.count > 0);
      // Every slot is checked, so a slot not named in the case must read as zero.
      for (int i = 0; i < algo::VariantValues::kSlotCount; ++i) {
        auto expected = c.values.find(i);
        EXPECT_EQ(record.values[i], expected == c.values.end() ? 0.0f : expected->second) << i;
      }
    }
  }
}

TEST_F(CalcVariantTest, DefinitionBytesDecode) {
  // Only "~alpha_l" is known to this procedure; every other name returns 0, meaning no symbol.
  SetSymbolCharProc(
      [](const char16_t* name) -> char16_t { return std::u16string(name) == u"~alpha_l" ? u'\u03B1' : 0; });
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  // Plain bytes stop at the first zero. Byte 209 decodes through the name "~alpha_l", and a name
  // the procedure does not know gives '_'. A leading FE FF marks UTF-16 read low byte first, and
  // FF FE read high byte first. A trailing odd byte is dropped, the mark alone gives "", and a
  // single FE is read as a plain byte and gives '_'.
  const Case cases[] = {
      {"8-bit up to its zero", {'a', '+', 'b', 0, 'c'}, u"a+b"},
      {"a symbol by name", {'x', 209}, u"x\u03B1"},
      {"a name the engine does not know", {133}, u"_"},
      {"characters of the table", {130, 140, 166, 177, 253}, u"\u2713\u00C5\u2076\u2087\u2921"},
      {"bytes without a symbol", {128, 188, 252}, u"___"},
      {"UTF-16 little-endian", {0xFE, 0xFF, 'h', 0, 0xB1, 0x03, 0, 0}, u"h\u03B1"},
      {"UTF-16 big-endian", {0xFF, 0xFE, 0, 'h', 0x03, 0xB1}, u"h\u03B1"},
      {"UTF-16 with an odd byte", {0xFE, 0xFF, 'h', 0, 'i'}, u"h"},
      {"a mark alone", {0xFE, 0xFF}, u""},
      {"one byte", {0xFE}, u"_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(DecodeDefinitionBytes(c.bytes.data(), c.bytes.size())), c.text);
  }
  // With no procedure installed, a named byte falls back to '_' while plain ASCII still maps to
  // itself.
  SetSymbolCharProc(nullptr);
  EXPECT_EQ(LegacyByteChar(209), u'_') << "without the engine's names";
  EXPECT_EQ(LegacyByteChar('Q'), u'Q');
}

TEST_F(CalcVariantTest, TheEquationEnginesSymbolsNameOldCharacters) {
  lmm_globals memory{};
  // The equation engine needs its memory started and its globals reset to zero before InitEQLibs
  // builds the symbol table.
  lmMemStartup(&memory, 0);
  eq_globals& globals = *GetEQGlobalsPtr();
  globals = eq_globals{};
  std::u16string table;
  // The table is tab-separated: six style lines, then two symbol lines. InitEQLibs must return 1
  // before any decoding relies on it.
  for (int i = 1; i <= 6; ++i)
    table += u"Style_" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\t1\t1\t2\t3\t4\t5\n";
  table += u"~alpha_l\t97\t7\t945\t11\n~Omega\t87\t7\t937\t12\n";
  ASSERT_EQ(InitEQLibs(reinterpret_cast<const uint16_t*>(table.c_str()), &globals, &memory, nullptr), 1);
  // Bytes 209 and 208 name symbols in this table and decode to α and Ω. Byte 133 names one the
  // table lacks and gives '_'.
  const uint8_t bytes[] = {'a', 209, 208, 133};
  EXPECT_EQ(Text(DecodeDefinitionBytes(bytes, sizeof bytes)), u"a\u03B1\u03A9_") << "a name the table lacks";
  // The libraries are closed and the globals zeroed before memory shuts down, the reverse of
  // startup, so no later test sees this table.
  CloseEQLibs(&globals);
  globals = eq_globals{};
  lmMemShutdown(&memory);
}

TEST_F(CalcVariantTest, EightBitAndPackedTextsReadFromAFile) {
  // Every name decodes to π here, so the named byte 222 becomes π.
  SetSymbolCharProc([](const char16_t*) -> char16_t { return u'\u03C0'; });
  ModelStoreWriter writer(kCurrentFormatID);
  VariantFields fields;
  RecordBytes eightBit;
  // The 8-bit variables text ends at its zero byte.
  for (uint8_t byte : std::vector<uint8_t>{'\\', 'v', '1', '(', '1', ',', '3', ')', ' ', 222, 0})
    eightBit.Byte(byte);
  fields.variables = PlaceBytes(writer, eightBit);
  // The calculations packed as this system packs them.
  std::vector<uint8_t> plain = {0xFE, 0xFF};
  for (char16_t c : std::u16string(u"\\v2=\\v1 2 *) \\v3=\\v2 1 +) \\v4=\\v3 3 *)")) {
    plain.push_back(c & 0xFF);
    plain.push_back(c >> 8);
  }
  plain.push_back(0);
  plain.push_back(0);
  // The output buffer is sized by PackedSizeBound. PackBlock reports the bytes written in length,
  // and only those are placed.
  std::vector<uint8_t> packed(PackedSizeBound(static_cast<uint32_t>(plain.size()), 1));
  uint32_t length = 0;
  uint32_t used = 0;
  PackBlock(plain.data(), packed.data(), static_cast<uint32_t>(plain.size()), 1, &length, &used);
  // The test requires PackBlock to report 1 here before it relies on the packed block.
  ASSERT_EQ(used, 1u);
  RecordBytes packedBytes;
  for (uint32_t i = 0; i < length; ++i) packedBytes.Byte(packed[i]);
  fields.calculations = PlaceBytes(writer, packedBytes);
  // The pack flag makes the reader unpack the calculations. The variables keep flag 0 and are
  // decoded as 8-bit text.
  fields.calculationsPack = 1;
  // With the values flag cleared and no values block, only the two texts are read.
  fields.hasValues = 0;
  MemoryFile file;
  file.bytes = FileWithVariant(writer, fields);
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MCalcVariant> variant = FindVariant(*open.Database());
  ASSERT_TRUE(variant.IsSet());
  EXPECT_EQ(Text(variant->GetVariablesText()), u"\\v1(1,3) \u03C0");
  EXPECT_EQ(Text(variant->GetCalculationsText()), u"\\v2=\\v1 2 *) \\v3=\\v2 1 +) \\v4=\\v3 3 *)");
}

TEST_F(CalcVariantTest, DamagedBlocksFailTheReadOrGiveNoText) {
  // A block beyond the file is damage the store reports.
  {
    ModelStoreWriter writer(kCurrentFormatID);
    VariantFields fields;
    // This handle lies far beyond the end of the file. With a count of 1 the reader tries to load
    // the block, so finding the variant throws even though the document itself opened.
    fields.values = Handle{0x7FFF0000, 12};
    fields.valueCount = 1;
    MemoryFile file;
    file.bytes = FileWithVariant(writer, fields);
    TestDocument open(file);
    ASSERT_TRUE(open.opened);
    EXPECT_ANY_THROW(FindVariant(*open.Database()));
  }
  // A packed text that does not unpack is no text.
  ModelStoreWriter writer(kCurrentFormatID);
  VariantFields fields;
  RecordBytes junk;
  // These bytes do not unpack. With the pack flag set, the variables text comes back empty instead
  // of failing the read.
  for (uint8_t byte : std::vector<uint8_t>{'R', 'D', 'C', '1', 0, 0, 0, 40, 1, 2, 3}) junk.Byte(byte);
  fields.variables = PlaceBytes(writer, junk);
  fields.variablesPack = 1;
  MemoryFile file;
  file.bytes = FileWithVariant(writer, fields);
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MCalcVariant> variant = FindVariant(*open.Database());
  ASSERT_TRUE(variant.IsSet());
  EXPECT_EQ(Text(variant->GetVariablesText()), u"");
}

TEST_F(CalcVariantTest, SavedVariantRendersTheSameWhenReadAgain) {
  const char16_t* question = u"\\v1 + \\v2 = \\v3, \\v4";
  MemoryFile file;
  std::u16string before;
  std::vector<uint8_t> entries;
  int32_t id = 0;
  {
    TestDocument open(file, /*writable=*/true);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MCalcVariant> variant = open.document->NewCalcVariant();
    // Three drawn variables, with \v3 computed from \v1 and \v2. The :2 on \v4 is a rendering
    // option of that variable.
    variant->SetDefinitions(UnicodeString(u"\\v1(1,1000) \\v2(1,1000) \\v4(0,1):2"),
                            UnicodeString(u"\\v3=\\v1 \\v2 +)"));
    ASSERT_TRUE(variant->GenerateVariant());
    before = Render(*variant, question);
    // The entries and ID are taken before saving so the reopened variant can be compared against
    // them.
    entries = variant->StoredEntries();
    id = variant->GetID();
    ASSERT_TRUE(open.document->SaveDocument());
  }
  // Entries in definition order, little-endian, 12 bytes each.
  ASSERT_EQ(entries.size(), 3u * kVariantEntrySize);
  // Each entry's first bytes hold its index: 1, 2, then 4. The computed \v3 is not stored, which
  // is why there are three entries.
  EXPECT_EQ(std::vector<uint8_t>(entries.begin(), entries.begin() + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(entries.begin() + 12, entries.begin() + 16),
            (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(entries[24], 4);

  // The current variant and the variable table are cleared, so the render after reopening depends
  // only on what was read from the file.
  MCalcVariant::ForgetCurrent();
  algo::CurrentVariableTable().Clear();
  TestDocument reopened(file);
  ASSERT_TRUE(reopened.opened);
  CArxCountedRef<MCalcVariant> variant =
      testing::FindByID(*reopened.Database(), id, kCalcVariantClass, &MCalcVariant::From);
  ASSERT_TRUE(variant.IsSet());
  EXPECT_EQ(Render(*variant, question), before);
  EXPECT_EQ(variant->StoredEntries(), entries);
  EXPECT_EQ(Text(variant->GetCalculationsText()), u"\\v3=\\v1 \\v2 +)");
}

TEST_F(CalcVariantTest, GenerationCountsAndRendering) {
  struct Case {
    const char16_t* variables;
    const char16_t* calculations;
    bool generated;
    std::u16string countText;
    std::u16string rendered;  // "\v1" rendered after generating
  };
  const Case cases[] = {
      {u"\\v1(7,8)", u"", true, u"2", u""},
      {u"\\v1(1,60)", u"", true, u"50+", u""},
      {u"\\v1(1,40)", u"", true, u"40", u""},
      {u"\\v1(3,3)", u"\\v2=\\v1 2 *)", true, u"1", u"3"},
      {u"", u"", true, u"1", u"NaN"},
      {u"\\v1(1,5) (1<2)", u"", false, u"0", u""},  // every draw rejected
      {u"\\v1(1,2) (\\v1=1)", u"", true, u"1", u"2"},
  };
  // The global seed is saved and restored after the loop, so other tests keep their own sequence.
  int32_t seed = algo::testing::GetRandomSeed();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variables, c.variables + std::char_traits<char16_t>::length(c.variables)));
    // Counts depend on the draws: the same ones every run.
    algo::testing::SetRandomSeed(algo::testing::kInitialRandomSeed);
    CArxCountedRef<MCalcVariant> variant = Variant(c.variables, c.calculations);
    EXPECT_EQ(variant->GenerateVariant(), c.generated);
    if (!c.generated) {
      // A failed generation uses up every allowed attempt.
      EXPECT_EQ(variant->GetAttempts(), kMaxVariantAttempts);
    }
    // An empty expected render means the case does not check \v1.
    if (!c.rendered.empty()) {
      EXPECT_EQ(Render(*variant, u"\\v1"), c.rendered);
    }
    // GetVariantCountText draws more values to count them. The entries are compared before and
    // after to show the generated variant survives the counting.
    std::vector<uint8_t> entries = variant->StoredEntries();
    EXPECT_EQ(Text(variant->GetVariantCountText()), c.countText);
    EXPECT_EQ(variant->StoredEntries(), entries) << "counting keeps the stored variant";
  }
  algo::testing::SetRandomSeed(seed);
}

TEST_F(CalcVariantTest, ADrawWhoseCalculationFailsDoesNotDoomTheNext) {
  // Half the draws take the root of -1; from many starting points some
  // first draw does, and generation must still find the good one.
  size_t before = win32::testing::MessageBoxCalls().size();
  int32_t seed = algo::testing::GetRandomSeed();
  for (int32_t start = 1; start <= 40; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(algo::testing::SetRandomSeed(start));
    // From -1 to 1 only \v1 = 1 passes both the calculation and the render check, so each seed
    // must end there.
    CArxCountedRef<MCalcVariant> variant = Variant(u"\\v1(-1,1)", u"\\v2=5 \\v1 D)");
    EXPECT_TRUE(variant->GenerateVariant());
    EXPECT_EQ(Render(*variant, u"\\v1"), u"1");
  }
  algo::testing::SetRandomSeed(seed);
  // At least one message box shows that some seed's draw did fail its calculation, so the loop
  // really crossed a failing first draw.
  EXPECT_GT(win32::testing::MessageBoxCalls().size(), before) << "no draw failed";
}

TEST_F(CalcVariantTest, SameValuesCopiesAndSettingValues) {
  CArxCountedRef<MCalcVariant> five = Variant(u"\\v1(5,5) \\v2(1,1)");
  CArxCountedRef<MCalcVariant> alsoFive = Variant(u"\\v1(5,5) \\v2(1,1)");
  CArxCountedRef<MCalcVariant> six = Variant(u"\\v1(6,6) \\v2(1,1)");
  // With single-value ranges, each draw is fixed, so five and alsoFive must hold equal values.
  for (MCalcVariant* variant : {five.Get(), alsoFive.Get(), six.Get()})
    ASSERT_TRUE(variant->GenerateVariant());
  EXPECT_TRUE(five->SameValues(*alsoFive));
  EXPECT_FALSE(five->SameValues(*six));

  CArxCountedRef<MCalcVariant> copy = Loose();
  // CopyFrom takes the definitions and the generated values, so the copy renders 6 without
  // generating again.
  copy->CopyFrom(*six);
  EXPECT_TRUE(copy->SameValues(*six));
  EXPECT_EQ(Text(copy->GetVariablesText()), u"\\v1(6,6) \\v2(1,1)");
  EXPECT_EQ(Render(*copy, u"\\v1"), u"6");

  // Setting \v1 to 7.5 leaves \v2 at its drawn 1.
  EXPECT_TRUE(copy->SetVariable(1, UnicodeString("7.5"), false));
  EXPECT_EQ(Render(*copy, u"\\v1 \\v2"), u"7.5 1");
  // Index 9 is not a defined variable, so the call fails.
  EXPECT_FALSE(copy->SetVariable(9, UnicodeString("3"), false)) << "not one of its variables";
  EXPECT_FALSE(copy->SetVariable(1, UnicodeString("3"), true)) << "a check changes nothing";
  // After \v1 became 7.5 the copy no longer matches six.
  EXPECT_FALSE(copy->SameValues(*six));
}

TEST_F(CalcVariantTest, FieldsAreTheirTextsRendered) {
  CArxCountedRef<MCalcVariant> variant = Variant(u"\\v1(5,5)");
  FieldProvider* provider = variant.Get();
  // The reference added for the interface is balanced by Release, and the count returning to 1
  // shows the two agree.
  provider->AddReference();
  // GetField returns a new string that the caller owns, so the unique_ptr deletes it.
  std::unique_ptr<UnicodeString> field(provider->GetField(UnicodeString(u"x = \\v1")));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Text(*field), u"x = 5");
  provider->Release();
  EXPECT_EQ(variant->GetRefCount(), 1);
}

TEST_F(CalcVariantTest, DestroyingTheCurrentVariantLeavesNoneCurrent) {
  CArxCountedRef<MCalcVariant> variant = Variant(u"\\v1(2,2)");
  variant->MakeCurrent();
  EXPECT_EQ(MCalcVariant::Current(), variant.Get());
  EXPECT_TRUE(variant->IsCurrent());
  // Releasing the only reference destroys the variant, and its destruction clears Current.
  variant.Release();
  EXPECT_EQ(MCalcVariant::Current(), nullptr);
}

TEST_F(CalcVariantTest, RegenerateGivesGreekNamesTheirLowerCaseForm) {
  CArxCountedRef<MCalcVariant> variant = Variant(u"\\v$1(\\h\\o~alpha\\h\\x) \\v2(4,4)");
  // Regenerate rewrites ~alpha inside \h\o…\h\x as ~alpha_l, makes the variant current and fills
  // the shared variable table, where \v2 holds 4.
  ASSERT_TRUE(variant->Regenerate());
  EXPECT_EQ(Text(variant->GetVariablesText()), u"\\v$1(\\h\\o~alpha_l\\h\\x) \\v2(4,4)");
  EXPECT_EQ(MCalcVariant::Current(), variant.Get());
  EXPECT_EQ(algo::CurrentVariableTable().values[2], 4);
}

TEST_F(CalcVariantTest, TheTestsOptionsReachTheFormatter) {
  MemoryFile file;
  // A saved exam document gives the variant a test whose options reach the formatter. A loose
  // variant has none.
  file.bytes = testing::SavedExamDocument();
  TestDocument open(file, /*writable=*/true);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MCalcVariant> variant = open.document->NewCalcVariant();
  variant->SetDefinitions(UnicodeString(u"\\v1(12345.5,12345.5):1"), UnicodeString(u""));
  // With these two built-in options set, '.' groups thousands and ',' marks the decimal.
  testing::SetBuiltInOption(1400, '.');
  testing::SetBuiltInOption(1401, ',');
  EXPECT_EQ(Render(*variant, u"\\v1"), u"12.345,5");

  // A loose variant keeps the default separators.
  CArxCountedRef<MCalcVariant> loose = Variant(u"\\v1(12345.5,12345.5):1");
  EXPECT_EQ(Render(*loose, u"\\v1"), u"12,345.5");

  // The size warning needs the developer option above 6.
  size_t before = win32::testing::MessageBoxCalls().size();
  // Asking for 40 characters exceeds the limit of 30, but below developer level 7 no box is shown.
  // TearDown puts the level back to 0.
  Render(*loose, u"\\v1:40");
  EXPECT_EQ(win32::testing::MessageBoxCalls().size(), before);
  testing::SetDeveloperLevel(7);
  Render(*loose, u"\\v1:40");
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().text, u"Warning, variable exceeded 30 characters.");
}

TEST_F(CalcVariantTest, QuestionsReachTheirVariants) {
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MQuestion> first(new MQuestion());
  CArxCountedRef<MQuestion> second(new MQuestion());
  open.document->AddObject(first.Get());
  open.document->AddObject(second.Get());
  // A question without a variant reports one variant, and two such questions have the same
  // variables.
  EXPECT_EQ(first->GetVariantCount(), 1);
  EXPECT_TRUE(first->SameVariables(*second));
  // Nothing to draw from.
  EXPECT_FALSE(first->Regenerate(CArxCountedRef<MCalcVariant>(), /*quiet=*/false));

  CArxCountedRef<MCalcVariant> a = open.document->NewCalcVariant();
  a->SetDefinitions(UnicodeString(u"\\v1(1,60)"), UnicodeString(u""));
  first->SetCalcVariant(a.Get());
  EXPECT_FALSE(first->SameVariables(*second));
  // Regenerating draws from the question's own variant, whose 60 possible values are counted as
  // "50+".
  ASSERT_TRUE(first->Regenerate(CArxCountedRef<MCalcVariant>(), /*quiet=*/false));
  EXPECT_EQ(Text(first->GetVariantText()), u"50+");

  CArxCountedRef<MCalcVariant> b = open.document->NewCalcVariant();
  // A copy gives the second question variables equal to the first's.
  b->CopyFrom(*a);
  second->SetCalcVariant(b.Get());
  EXPECT_TRUE(first->SameVariables(*second));

  CArxCountedRef<MCalcVariant> never = open.document->NewCalcVariant();
  never->SetDefinitions(UnicodeString(u"\\v1(1,5) (1<2)"), UnicodeString(u""));
  second->SetCalcVariant(never.Get());
  // Failures are told to developers only.
  testing::SetDeveloperLevel(kReportRegenerationLevel);
  size_t before = win32::testing::MessageBoxCalls().size();
  EXPECT_FALSE(second->Regenerate(CArxCountedRef<MCalcVariant>(), /*quiet=*/false));
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().text, u"Boolean count exceeded 255.");
}

}  // namespace
}  // namespace npoveq::model
