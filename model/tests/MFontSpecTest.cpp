// The font and colour descriptor: its defaults, its stored form written and
// read through the store (every field but the background colour), the
// mapping of old font names on reading, copies, the store-handle operations
// on both names, and the line heights with and without a toolkit font.
#include "model/MFontSpec.h"

#include "PictureTestFixture.h"

#include "model/testing/FontSpecTesting.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/testing/MemoryStore.h"
#include "toolkit/Drawing.h"
#include "toolkit/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::FakeDatabase;
using store::testing::FakeObject;

// The tag passed to every ReadFrom and WriteTo call in these tests.
constexpr std::int32_t kTag = store::kArxTagNull;
// The record's size in the file: two 8-byte name handles (16 bytes), then the flag (4), the size
// (2), the style (4), the text colour (4) and three extra shorts (6), giving 16 + 20 = 36.
constexpr std::int32_t kRecordLength = 36;

// Converts to system text so that names can be compared with plain std::string literals.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// GetFontName fills an out-parameter, so the helper turns it into a returned string.
std::string FontName(const MFontSpec& spec) {
  UnicodeString name;
  spec.GetFontName(name);
  return Text(name);
}

std::string FamilyName(const MFontSpec& spec) {
  UnicodeString name;
  spec.GetFamilyName(name);
  return Text(name);
}

// The fields of a stored descriptor, for the record writer.
struct Record {
  // The defaults name Arial, which reading leaves unchanged (see the Helvetica/Arial mapping
  // case), so tests that set no names get a record with no mapping in play.
  const char* family = "Arial";
  const char* font = "Arial";
  // The test of copies shows that setting a font name puts this flag back to 1, so other values
  // here show whether reading and copying keep it.
  std::int32_t flag = 1;
  std::int16_t size = 12;
  std::int32_t style = 0;
  // The same colour a new descriptor has by default.
  ColorCode textColor = 3;
  // Written and read as three shorts after the colour; the descriptor keeps them and writes them
  // back as they were.
  std::int16_t extra[3] = {0, 0, 0};
};

// Each test gets a fresh fake database, plus two fake objects in it: one owns the texts of
// hand-written records, the other owns the descriptors under test.
class MFontSpecTest : public ::testing::Test {
 protected:
  // The budget is reset before and after every test, so allocations from one test have no effect
  // on the next.
  void SetUp() override {
    store::testing::ResetMemoryBudget();
    writer.space = &database;
    writer.mark = 8;
    owner.space = &database;
    owner.mark = 16;
  }
  void TearDown() override { store::testing::ResetMemoryBudget(); }

  // Every helper shares this one stream, so each one sets the stream's mark before it reads or
  // writes.
  store::CArxStream& Stream() { return *database.GetMainStream(); }

  // Writes a record field by field, its strings in their own extents, and
  // answers the record's mark.
  std::int32_t WriteRecord(const Record& record) {
    // Both strings belong to the writer object, so each Write below puts an 8-byte handle into the
    // record while the text itself goes into its own extent.
    UnicodeString family(UnicodeString::OwnedBy{&writer});
    UnicodeString font(UnicodeString::OwnedBy{&writer});
    family.SetSystemText(record.family);
    font.SetSystemText(record.font);
    // A fresh 36-byte extent for each record, so records written in one test never overlap.
    std::int32_t mark = database.AllocateExtent(kRecordLength);
    Stream().SetMark(mark);
    // The family handle takes bytes 0..7 and the font handle bytes 8..15; the damaged-handle test
    // relies on this order when it writes to byte 12.
    family.Write(Stream());
    font.Write(Stream());
    Stream().WriteLong(record.flag);
    Stream().WriteShort(record.size);
    Stream().WriteLong(record.style);
    // The colour goes out as a big-endian 32-bit value: 0x336699FF becomes the bytes 33 66 99 FF.
    Stream().WriteLong(static_cast<std::int32_t>(record.textColor));
    for (std::int16_t value : record.extra) Stream().WriteShort(value);
    // The flush puts the bytes into the file image that RecordBytes copies and that ReadFrom
    // reads.
    Stream().Flush();
    return mark;
  }

  // The record's bytes as they stand in the file.
  std::vector<std::uint8_t> RecordBytes(std::int32_t mark) {
    // The flush comes first, so that bytes still waiting in the stream show up in the copy.
    Stream().Flush();
    const auto& file = database.io.file.bytes;
    return std::vector<std::uint8_t>(file.begin() + mark, file.begin() + mark + kRecordLength);
  }

  // The check below means ReadFrom must consume exactly 36 bytes, no more and no fewer.
  void ReadAt(MFontSpec& spec, std::int32_t mark) {
    Stream().SetMark(mark);
    spec.ReadFrom(Stream(), kTag);
    EXPECT_EQ(Stream().GetMark(), mark + kRecordLength)
        << "the record ends where the owner's next field starts";
  }

  // Each call takes a new extent, so two writes of the same descriptor land at different marks.
  std::int32_t WriteSpec(MFontSpec& spec) {
    std::int32_t mark = database.AllocateExtent(kRecordLength);
    Stream().SetMark(mark);
    spec.WriteTo(Stream(), kTag);
    EXPECT_EQ(Stream().GetMark(), mark + kRecordLength);
    Stream().Flush();
    return mark;
  }

  FakeDatabase database;
  FakeObject writer;
  FakeObject owner;
};

TEST_F(MFontSpecTest, ANewDescriptorHasTheDefaults) {
  MFontSpec spec;
  EXPECT_EQ(FontName(spec), "Palatino Linotype");
  EXPECT_EQ(FamilyName(spec), "Palatino Linotype");
  EXPECT_EQ(spec.GetSize(), 10);
  EXPECT_EQ(spec.GetStyle(), 0);
  EXPECT_EQ(spec.GetTextColor(), 3u);
  EXPECT_EQ(spec.GetBackColor(), 2u);
  EXPECT_EQ(spec.GetFileLength(), kRecordLength);
  // An owned one starts with empty names and answers the default font name.
  MFontSpec owned(&owner);
  EXPECT_EQ(FontName(owned), "Palatino Linotype");
  EXPECT_EQ(FamilyName(owned), "");
  owned.SetFontName(UnicodeString(""));
  EXPECT_EQ(FontName(owned), "Palatino Linotype");
}

TEST_F(MFontSpecTest, EveryFieldButTheBackgroundColourIsStoredAndReadBack) {
  Record record;
  record.family = "Helvetica";
  record.font = "Arial Narrow";
  record.flag = 7;
  record.size = 14;
  record.style = 0x805;
  record.textColor = 0x336699FF;
  record.extra[0] = 1;
  record.extra[1] = -2;
  record.extra[2] = 0x1234;
  std::int32_t mark = WriteRecord(record);
  // Trace of the expected tail: flag 7 gives 00 00 00 07, size 14 gives 00 0E, style 0x805 gives
  // 00 00 08 05, then the colour, then the extras 1, -2 and 0x1234 as 00 01, FF FE and 12 34.
  std::vector<std::uint8_t> bytes = RecordBytes(mark);
  // Big-endian fields after the two 8-byte handles.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end()),
            (std::vector<std::uint8_t>{0,    0,    0,    7,    0, 14, 0,    0,    8,    5,
                                       0x33, 0x66, 0x99, 0xFF, 0, 1,  0xFF, 0xFE, 0x12, 0x34}));

  MFontSpec spec(&owner);
  // The background is set before reading. Because the record has no background field, the 9 must
  // survive the read.
  spec.SetBackColor(9);
  ReadAt(spec, mark);
  EXPECT_EQ(FontName(spec), "Arial Narrow");
  EXPECT_EQ(FamilyName(spec), "Helvetica");
  EXPECT_EQ(spec.GetSize(), 14);
  EXPECT_EQ(spec.GetStyle(), 0x805);
  EXPECT_EQ(spec.GetTextColor(), 0x336699FFu);
  EXPECT_EQ(spec.GetBackColor(), 9u) << "not stored: the reader's value stays";

  // Written again, the record is the same byte for byte (flag and extra
  // values kept), the handles aside, whose marks belong to this descriptor.
  spec.SetBackColor(4);
  // Only the tail after the handles is compared. The background of 4 set above must not appear
  // anywhere in the bytes.
  std::vector<std::uint8_t> again = RecordBytes(WriteSpec(spec));
  EXPECT_EQ(std::vector<std::uint8_t>(again.begin() + 16, again.end()),
            std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end()));
  // A fresh descriptor reads the rewritten record and keeps its own default background of 2, which
  // shows the background was never stored.
  MFontSpec fresh(&owner);
  ReadAt(fresh, WriteSpec(spec));
  EXPECT_EQ(FontName(fresh), "Arial Narrow");
  EXPECT_EQ(fresh.GetBackColor(), 2u);
}

// The table shows the mapping is case-blind and whole-name: "OVEQ" and "oveq times" change, but
// "The OVEQ font" does not. A mapped font also replaces the family, while an unmapped or empty
// font leaves the family as it was read.
TEST_F(MFontSpecTest, OldFontNamesAreMappedOnReading) {
  struct Case {
    const char* family;
    const char* font;
    const char* wantFont;
    const char* wantFamily;
  };
  const Case cases[] = {
      {"OVEQ Times", "oveq times", "Palatino Linotype", "Palatino Linotype"},
      {"X", "OVEQ", "Palatino Linotype", "Palatino Linotype"},
      {"X", "Orvanta Bold", "Orvanta", "Orvanta"},
      {"X", "ORVANTA", "Orvanta", "Orvanta"},
      {"Palatino", "Palatino", "Palatino Linotype", "Palatino Linotype"},
      {"X", "palatino linotype", "Palatino Linotype", "Palatino Linotype"},
      {"Helvetica", "Arial", "Arial", "Helvetica"},
      {"Times", "The OVEQ font", "The OVEQ font", "Times"},
      {"Times", "", "Palatino Linotype", "Times"},
  };
  for (const Case& c : cases) {
    // The trace labels each failure with the font name of its case.
    SCOPED_TRACE(c.font);
    Record record;
    record.family = c.family;
    record.font = c.font;
    // A new descriptor for each case, so no name is carried over from the case before.
    MFontSpec spec(&owner);
    ReadAt(spec, WriteRecord(record));
    EXPECT_EQ(FontName(spec), c.wantFont);
    EXPECT_EQ(FamilyName(spec), c.wantFamily);
  }
}

TEST_F(MFontSpecTest, ADamagedHandleTakesTheStoresFailurePath) {
  std::int32_t mark = WriteRecord(Record{});
  // Byte 12 lies inside the font handle (bytes 8..15). Writing 0x7F there makes the handle
  // describe text that runs past the end of the file.
  database.io.file.bytes[static_cast<std::size_t>(mark) + 12] = 0x7F;  // the font name's length
  MFontSpec spec(&owner);
  Stream().SetMark(mark);
  // The failure may be raised by ReadFrom or later, when GetFontName loads the text. The try block
  // covers both, and FAIL is reached only if neither one throws.
  try {
    spec.ReadFrom(Stream(), kTag);
    UnicodeString name;
    spec.GetFontName(name);
    FAIL() << "a text beyond the file was read";
  } catch (const store::ArxFailure& failure) {
    EXPECT_EQ(failure.Code(), store::kArxFileFailed);
  }
}

TEST_F(MFontSpecTest, CopiesTakeEveryFieldAndAssigningToItselfChangesNothing) {
  Record record;
  record.family = "Courier";
  record.font = "Courier New";
  record.flag = 3;
  // A non-default extra value, so the later byte comparisons show that copies keep it.
  record.extra[1] = 77;
  MFontSpec source(&owner);
  ReadAt(source, WriteRecord(record));
  source.SetBackColor(8);
  source.SetTextColor(0x010203FF);
  // The bytes the source writes, taken after both colours were set; each copy must write the same
  // tail.
  std::vector<std::uint8_t> stored = RecordBytes(WriteSpec(source));

  MFontSpec copy(source);
  // Assignment is tested onto a free-standing default descriptor, so every field has to change.
  MFontSpec assigned;
  assigned = source;
  for (MFontSpec* spec : {&copy, &assigned}) {
    EXPECT_EQ(FontName(*spec), "Courier New");
    EXPECT_EQ(FamilyName(*spec), "Courier");
    // The background is not in the stored bytes, so it is checked directly on each copy.
    EXPECT_EQ(spec->GetBackColor(), 8u);
    std::vector<std::uint8_t> bytes = RecordBytes(WriteSpec(*spec));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end()),
              std::vector<std::uint8_t>(stored.begin() + 16, stored.end()));
  }
  // Self-assignment goes through a reference, and the checks that follow show that nothing
  // changed.
  MFontSpec& self = assigned;
  assigned = self;
  EXPECT_EQ(FontName(assigned), "Courier New");
  EXPECT_EQ(assigned.GetBackColor(), 8u);
  // Setting the font name leaves the family name and sets the flag back to 1.
  assigned.SetFontName(UnicodeString("Symbol"));
  EXPECT_EQ(FamilyName(assigned), "Courier");
  std::vector<std::uint8_t> bytes = RecordBytes(WriteSpec(assigned));
  // Byte 19 is the last byte of the big-endian flag (bytes 16..19): flag 3 was written as 00 00 00
  // 03, and after SetFontName it is written as 00 00 00 01.
  EXPECT_EQ(bytes[19], 1);
}

TEST_F(MFontSpecTest, StoredNamesAreForgottenAndPurgedAndComeBackFromTheFile) {
  Record record;
  record.family = "Gill Sans";
  record.font = "Gill Sans MT";
  MFontSpec spec(&owner);
  ReadAt(spec, WriteRecord(record));
  // Asking for the font name loads the stored text, so the purge below has loaded text to drop.
  EXPECT_EQ(FontName(spec), "Gill Sans MT");  // loaded now
  std::int32_t amount = 1;
  // After the purge, both getters read their names back from the handles' extents in the file.
  EXPECT_TRUE(spec.PurgeData(amount)) << "clean text with a place in the file can go";
  EXPECT_EQ(FamilyName(spec), "Gill Sans") << "and is read again";
  EXPECT_EQ(FontName(spec), "Gill Sans MT");

  // Free-standing names have nowhere to come back from: they stay.
  MFontSpec loose;
  EXPECT_FALSE(loose.PurgeData(amount));
  EXPECT_FALSE(loose.Forget());
  EXPECT_EQ(FontName(loose), "Palatino Linotype");
  // Forget succeeds on the stored descriptor, and afterwards its name reads as empty, so the
  // getter answers the default.
  EXPECT_TRUE(spec.Forget());
  EXPECT_EQ(FontName(spec), "Palatino Linotype") << "a forgotten stored text is empty";
}

TEST_F(MFontSpecTest, NewNamesOfAStoredOwnerGetSpaceAndAreCommitted) {
  MFontSpec spec(&owner);
  spec.SetFontName(UnicodeString("Verdana"));
  // The end of the database is recorded before AllocateSpace; the new name's space may come from
  // that end.
  std::int32_t before = database.end;
  spec.AllocateSpace();
  EXPECT_GE(database.end, before);
  std::int32_t mark = WriteSpec(spec);
  // After WriteSpec there is nothing left for Commit to write, and it reports false.
  EXPECT_FALSE(spec.Commit(Stream(), /*force=*/false, /*relocate=*/false)) << "nothing left to write";
  MFontSpec back(&owner);
  ReadAt(back, mark);
  EXPECT_EQ(FontName(back), "Verdana");
  // Releasing the file space adds to the database's freed list, but the name already loaded stays
  // readable.
  spec.ReleaseFileSpace();
  EXPECT_EQ(FontName(spec), "Verdana") << "loaded before its space went";
  EXPECT_FALSE(database.freed.empty());
}

class MFontSpecHeightTest : public PictureTestFixture {};

// The descriptor's heights are checked against the toolkit's metrics for the same font at 72,
// times 4/3 with integer division. For example, a sum of 32 for the line gives 128 / 3 = 42.
TEST_F(MFontSpecHeightTest, HeightsAreFourThirdsOfTheFontsPointMetrics) {
  // Any toolkit font cached by an earlier test is dropped, so the heights come from this test's
  // size.
  testing::ForgetToolkitFont();
  MFontSpec spec;
  spec.SetSize(24);
  // The same name, size and style the descriptor has after SetSize(24).
  toolkit::Font font{"Palatino Linotype", 24, 0, "Palatino Linotype"};
  toolkit::FontMetrics m = toolkit::GetFontMetrics(font, 72);
  EXPECT_EQ(spec.GetLineHeight(), (m.ascent + m.descent + m.externalLeading + m.internalLeading) * 4 / 3);
  EXPECT_EQ(spec.GetAscentHeight(), (m.ascent + m.internalLeading) * 4 / 3);
  // Bounds that follow from the size: 24 * 4 / 3 = 32, and at most twice that's 48 half; the line
  // height must lie between 32 and 48.
  EXPECT_GE(spec.GetLineHeight(), 32);
  EXPECT_LE(spec.GetLineHeight(), 48);
  EXPECT_LT(spec.GetAscentHeight(), spec.GetLineHeight());
  // A default descriptor has size 10, so its line must be shorter than the one at 24.
  MFontSpec small;
  EXPECT_LT(small.GetLineHeight(), spec.GetLineHeight());
  // A bold copy is only checked for a positive height.
  MFontSpec bold = spec;
  bold.SetStyle(toolkit::kStyleBold);
  EXPECT_GT(bold.GetLineHeight(), 0);
}

// Without the toolkit module, both heights are a fixed 12 whatever the size, as the size of 48
// here shows.
TEST(MFontSpecWithoutToolkitTest, HeightsAreTwelveWithoutAToolkitFont) {
  // The test needs a process in which the toolkit module has never been started.
  ASSERT_EQ(toolkit::ModuleStartCount(), 0);
  testing::ForgetToolkitFont();
  MFontSpec spec;
  spec.SetSize(48);
  EXPECT_EQ(spec.GetLineHeight(), 12);
  EXPECT_EQ(spec.GetAscentHeight(), 12);
}

}  // namespace
}  // namespace npoveq::model
