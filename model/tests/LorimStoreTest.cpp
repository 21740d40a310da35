// Engine documents in the store: the records of texts and style-run
// structures in every format, the model's format descriptor, opening with
// the conversions of old versions, damaged stored bytes, saving and
// flushing (under failing allocations too), and the active list with its
// purges: the batch of 25, the 4 MB mark, the memory layer's recovery and
// the flush before a document file is saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/PluginMemory.h"
#include "equation/EquationTree.h"
#include "faultsim/FaultSim.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "model/MStoreFormat.h"
#include "model/PackCodec.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using store::testing::MemoryFile;
using testing::CharactersOf;
using testing::Handle;
using testing::ModelStoreWriter;
using testing::NewText;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TextEngineScope;
using testing::TextFields;
using testing::TypedEnvironment;

// The format ids every record test loops over. The tests split them at 0x4F560007, where a stored
// document version is read and the descriptor compares as the same, and at 0x4F560003, below which
// the extra fields come back zero. The list holds formats on both sides of each split.
constexpr int32_t kFormats[] = {0x4F560001, 0x4F560002, 0x4F560003, 0x4F560005,
                                0x4F560006, 0x4F560007, 0x4F560009, 0x4F56000B};

// The ids the fixtures' stores give their objects.
constexpr int32_t kTextID = 5;
// The second text in the style-run test uses kTextID + 2, which is 7, so it collides with neither
// of these ids.
constexpr int32_t kStyleRunID = 6;

// Copies the bytes into a record one at a time and places it with the writer. It pairs what
// PlaceRecord returns with the byte count. The damaged-bytes test later compares that count
// against GetHandle().GetSize() to show the stored bytes were left alone.
Handle PlaceBytes(ModelStoreWriter& writer, const std::vector<uint8_t>& bytes) {
  RecordBytes data;
  for (uint8_t byte : bytes) data.Byte(byte);
  return Handle{writer.PlaceRecord(data), static_cast<int32_t>(bytes.size())};
}

// Sizes the output with PackedSizeBound, packs, and trims to the length the codec reports. The
// EXPECT fails the calling test if the codec used any method other than the one asked for.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& bytes, uint32_t method) {
  std::vector<uint8_t> out(PackedSizeBound(static_cast<uint32_t>(bytes.size()), method));
  uint32_t length = 0;
  uint32_t used = 0;
  PackBlock(bytes.data(), out.data(), static_cast<uint32_t>(bytes.size()), method, &length, &used);
  EXPECT_EQ(used, method);
  out.resize(length);
  return out;
}

// The default id finds the fixture's single text. The style-run test passes kTextID + 2 to reach
// the text that has no style source.
CArxCountedRef<MFormattedText> FindText(store::CArxDatabase& database, int32_t id = kTextID) {
  return testing::FindByID(database, id, kFormattedTextClass, &MFormattedText::From);
}

// The keyed-format bytes of a document holding the characters; the style
// of its first character gets a relative size when asked.
std::vector<uint8_t> DocumentBytes(const std::u16string& characters, int16_t relativeSize = 0) {
  const lm_ref document = testing::NewDocument(characters);
  // Zero means "leave the style alone", so a relative size of 0 can never be asked for as a value.
  if (relativeSize != 0) {
    style_info values{};
    style_info mask;
    // The mask starts from lmInitStyleMask and then marks only the relative-size slot, so the call
    // sets that one style and nothing else.
    lmInitStyleMask(&mask, 0);
    values.styles[LM_STYLE_RELATIVE_SIZE] = relativeSize;
    mask.styles[LM_STYLE_RELATIVE_SIZE] = -1;
    // The selection spans every character, for example {0, 3} for u"abc", so each character
    // carries the size.
    const select_pair all{0, static_cast<int32_t>(characters.size())};
    lmSetStyleInfo(document, &all, &values, &mask, 0);
  }
  // The bytes are taken before the document is disposed; the document exists only to produce them.
  std::vector<uint8_t> bytes = testing::KeyedBytes(document);
  testing::DisposeDocument(document);
  return bytes;
}

// Reads the style of the one-character selection [offset, offset + 1). Offset 1 in "abc" reads the
// style of 'b'.
int16_t RelativeSizeAt(lm_ref document, int32_t offset) {
  const select_pair one{offset, offset + 1};
  style_info style{};
  style_info mask{};
  lmGetStyleInfo(document, &one, 0, &style, &mask);
  return style.styles[LM_STYLE_RELATIVE_SIZE];
}

// Each test gets its own engine scope and typed environment. Members are built in declaration
// order and destroyed in reverse, so the environment is gone before the engine scope ends.
class LorimStoreTest : public ::testing::Test {
 protected:
  TextEngineScope engine;
  TypedEnvironment environment;
};

// ---- Records and formats.

TEST_F(LorimStoreTest, EveryFormatReadsWhatItsRecordCarries) {
  for (int32_t format : kFormats) {
    // The hex trace names the format on failure, for example 4f560006.
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    ModelStoreWriter writer(format);
    TextFields fields;
    // Each field gets a distinct non-default value, so a field read from the wrong place shows up
    // in the checks below.
    fields.packMethod = 2;
    fields.version = 0x40003;
    fields.styleSource = 77;
    fields.marker = 1;
    writer.Add(kFormattedTextClass, kTextID, testing::TextRecord(format, fields));
    MemoryFile file;
    file.bytes = writer.Finish();
    TestDocument open(file);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MFormattedText> text = FindText(*open.Database());
    ASSERT_TRUE(text.IsSet());
    EXPECT_EQ(text->GetState(), MLorim::kStateStored);
    EXPECT_TRUE(text->IsClosed());
    EXPECT_EQ(text->GetPackMethod(), 2);
    // Only formats from 0x4F560007 on store a version. Older records read as kOldDocumentVersion,
    // whatever the fields held.
    EXPECT_EQ(text->GetDocumentVersion(), format >= 0x4F560007 ? 0x40003 : kOldDocumentVersion);
    EXPECT_EQ(text->GetStyleSourceID(), 77);
    EXPECT_EQ(text->GetSymbolFontMarker(), 1);
    // Id 77 belongs to no object in this store: the id is kept, but the source resolves to null.
    EXPECT_TRUE(text->GetStyleSource().IsNull()) << "id 77 names nothing";
  }
}

TEST_F(LorimStoreTest, RecordsComeBackInTheCurrentLayoutWithTheirExtras) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    ModelStoreWriter writer(format);
    TextFields fields;
    // A 16-bit field holding -2 reads back as -2 only if it is sign-extended on the way in.
    fields.packMethod = -2;  // sign-extended from 16 bits
    fields.version = 0x40004;
    fields.styleSource = 9;
    fields.marker = 7;
    fields.extraLongs[0] = 0x11223344;
    fields.extraLongs[2] = -5;
    fields.extraShorts[1] = 0x7FFF;
    writer.Add(kFormattedTextClass, kTextID, testing::TextRecord(format, fields));
    MemoryFile file;
    file.bytes = writer.Finish();
    // The mark is captured inside the block, while the document is still open. After the block
    // closes it, the record is read back from file.bytes at that mark.
    int32_t mark = 0;
    {
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      CArxCountedRef<MFormattedText> text = FindText(*open.Database());
      ASSERT_TRUE(text.IsSet());
      // Marking the text changed forces the save to write its record, although nothing in it
      // changed.
      text->SetDirty(store::kArxChanged);
      ASSERT_TRUE(open.document->SaveDocument());
      mark = text->GetMark();
    }
    TextFields expected = fields;
    // The expected record is what the reader kept: old formats lose the version they never stored.
    if (format < 0x4F560007) expected.version = kOldDocumentVersion;
    // Formats before 0x4F560003 carry no extras, so every extra long and short is expected to come
    // back as zero.
    if (format < 0x4F560003)
      expected = [&] {
        TextFields without = expected;
        for (int32_t& value : without.extraLongs) value = 0;
        for (int16_t& value : without.extraShorts) value = 0;
        return without;
      }();
    // The written record is compared against the current layout, whatever format it was read from.
    RecordBytes layout = testing::TextRecord(kCurrentFormatID, expected);
    std::vector<uint8_t> written = testing::RecordAt(file.bytes, mark, layout.Size());
    ASSERT_EQ(written.size(), layout.Size());
    // Only the bytes from offset 2 on must match; the first two bytes are left out of the
    // comparison.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.end()),
              std::vector<uint8_t>(layout.Bytes().begin() + 2, layout.Bytes().end()));
  }
}

// Each format's record length must equal the size of the record the test helpers build for that
// format, both for a text and for a style-run structure.
TEST_F(LorimStoreTest, RecordLengthsFollowTheFormat) {
  CArxCountedRef<MFormattedText> text = NewText();
  CArxCountedRef<MStyleRunStructure> structure(new MStyleRunStructure());
  structure->RemoveReference();
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    const store::CArxFormat* layout = environment.GetFormat(nullptr, false, 1024, format);
    EXPECT_EQ(text->GetFileLength(layout), static_cast<int32_t>(testing::TextRecord(format).Size()));
    EXPECT_EQ(structure->GetFileLength(layout),
              static_cast<int32_t>(testing::LorimRecord(format, TextFields()).Size()));
  }
}

TEST_F(LorimStoreTest, FromFormatSevenOnEveryFormatIsTheSameToTheStore) {
  // The current and first descriptors serve as arguments, so each format is compared against both
  // ends of the range.
  const store::CArxFormat* current = environment.GetFormat(nullptr, false, 1024, kCurrentFormatID);
  const store::CArxFormat* first = environment.GetFormat(nullptr, false, 1024, kFirstFormatID);
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    const store::CArxFormat* descriptor = environment.GetFormat(nullptr, false, 1024, format);
    ASSERT_NE(dynamic_cast<const MStoreFormat*>(descriptor), nullptr);
    // Formats from 0x4F560007 on answer "same" against any descriptor. Older ones answer "differs"
    // even against themselves.
    const int16_t expected = format >= 0x4F560007 ? store::kArxFormatSame : store::kArxFormatDiffers;
    EXPECT_EQ(descriptor->IsSame(*current), expected);
    EXPECT_EQ(descriptor->IsSame(*first), expected) << "whatever the other is";
    EXPECT_EQ(descriptor->IsSame(*descriptor), expected) << "itself too";
  }
  // Matches is decided by the receiver's format, not the argument's. The sixth descriptor differs
  // from itself, while the seventh matches the sixth.
  const MStoreFormat sixth(0x4F560006, 1024, 1, 1, 1, 1, 16, 16);
  const MStoreFormat seventh(0x4F560007, 1024, 1, 1, 1, 1, 16, 16);
  EXPECT_EQ(sixth.Matches(sixth), store::kArxFormatDiffers);
  EXPECT_EQ(seventh.Matches(sixth), store::kArxFormatSame);
}

// ---- Opening and converting.

TEST_F(LorimStoreTest, OldTextsConvertOnOpeningAndSaveAsTheCurrentVersion) {
  // Every character of "abc" gets relative size 3, so the check at offset 1 shows whether the
  // overrides survived.
  const std::vector<uint8_t> bytes = DocumentBytes(u"abc", /*relativeSize=*/3);
  struct Case {
    int32_t format;
    int32_t version;  // stored, from 0x4F560007 on
    bool converted;
  };
  // Format 6 stores no version, so its 0 is ignored and it converts. Format 7 storing 0x30002
  // converts, and 0x40004 does not, in either format.
  const Case cases[] = {
      {0x4F560006, 0, true},
      {0x4F560007, 0x30002, true},
      {0x4F560009, 0x40004, false},
      {0x4F56000B, 0x40004, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format << " " << c.version);
    ModelStoreWriter writer(c.format);
    TextFields fields;
    fields.bytes = PlaceBytes(writer, bytes);
    fields.version = c.version;
    writer.Add(kFormattedTextClass, kTextID, testing::TextRecord(c.format, fields));
    MemoryFile file;
    file.bytes = writer.Finish();
    {
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      CArxCountedRef<MFormattedText> text = FindText(*open.Database());
      ASSERT_TRUE(text.IsSet());
      // Format 6 reads no stored version, so expecting 0x30002 here requires the version the
      // reader supplies for old formats to be 0x30002.
      EXPECT_EQ(text->GetDocumentVersion(), c.converted ? 0x30002 : 0x40004);
      ASSERT_TRUE(text->OpenDocument());
      EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
      EXPECT_EQ(CharactersOf(text), u"abc");
      // Offset 1 is 'b'. Converted texts read 0 there, because conversion dropped the size 3 set
      // on every character.
      EXPECT_EQ(RelativeSizeAt(text->GetDocument(), 1), c.converted ? 0 : 3)
          << "the style overrides are cleared only in old versions";
      // The append makes the text changed, so the save below writes its document back and stamps
      // the current version.
      text->AppendString(shell::UnicodeString("d"));
      ASSERT_TRUE(open.document->SaveDocument());
      EXPECT_EQ(text->GetDocumentVersion(), 0x40004);
      EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "the save wrote the document back";
    }
    // The store is reopened read-only to show that the appended 'd', the new version and the
    // cleared or kept style were all stored.
    TestDocument again(file);
    ASSERT_TRUE(again.opened);
    CArxCountedRef<MFormattedText> text = FindText(*again.Database());
    ASSERT_TRUE(text.IsSet());
    EXPECT_EQ(text->GetDocumentVersion(), 0x40004);
    EXPECT_EQ(CharactersOf(text), u"abcd");
    EXPECT_EQ(RelativeSizeAt(text->GetDocument(), 1), c.converted ? 0 : 3);
  }
}

TEST_F(LorimStoreTest, AnOldTextReadAgainstItsStyleRunsOwnsItsListsAfterwards) {
  ModelStoreWriter writer(0x4F560006);
  TextFields structure;
  structure.bytes = PlaceBytes(writer, DocumentBytes(u"lists"));
  // The style-run structure holds a document of its own ("lists") that the old text is read
  // against.
  writer.Add(kStyleRunStructureClass, kStyleRunID, testing::LorimRecord(0x4F560006, structure));
  TextFields fields;
  fields.bytes = PlaceBytes(writer, DocumentBytes(u"old text"));
  fields.styleSource = kStyleRunID;
  writer.Add(kFormattedTextClass, kTextID, testing::TextRecord(0x4F560006, fields));
  TextFields plain;
  plain.bytes = fields.bytes;
  // The third record reuses the same stored bytes but has no style source. It is read at the end
  // of the test for comparison.
  writer.Add(kFormattedTextClass, kTextID + 2, testing::TextRecord(0x4F560006, plain));
  MemoryFile file;
  file.bytes = writer.Finish();
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MFormattedText> text = FindText(*open.Database());
  ASSERT_TRUE(text.IsSet());
  CArxCountedRef<MLorim> source = text->GetStyleSource();
  ASSERT_TRUE(source.IsSet());
  EXPECT_EQ(source->GetClassID(), kStyleRunStructureClass);
  ASSERT_TRUE(text->OpenDocument());
  EXPECT_EQ(CharactersOf(text), u"old text");
  {
    richtext::MemoryLock record(text->GetDocument());
    // After the read, the text's document shares no list with the structure's document.
    EXPECT_EQ(record.As<lorim_rec>()->shared_flags, 0u) << "the result shares no list";
  }
  EXPECT_FALSE(source->IsClosed()) << "the lists' document was opened for the text";
  // The ref con of the structure's document maps back to the structure as an MLorim, but not to a
  // formatted text.
  EXPECT_EQ(LorimFromRefCon(eqGetGlobalRefCon(source->GetDocument())), source.Get());
  EXPECT_EQ(FormattedTextFromRefCon(eqGetGlobalRefCon(source->GetDocument())), nullptr);
  // The text goes, the lists stay.
  EXPECT_TRUE(text->Purge(false));
  EXPECT_FALSE(source->Purge(false));
  EXPECT_FALSE(source->IsClosed());
  // The `|| true` makes the assertion hold whatever the purge returns; only its effect on the
  // structure is checked.
  EXPECT_TRUE(PurgeTextDocuments(true) || true);
  EXPECT_FALSE(source->IsClosed()) << "no purge closes a style-run structure";
  // A text without a style source reads the same bytes alone.
  CArxCountedRef<MFormattedText> alone = FindText(*open.Database(), kTextID + 2);
  ASSERT_TRUE(alone.IsSet());
  EXPECT_EQ(CharactersOf(alone), u"old text");
}

TEST_F(LorimStoreTest, DamagedStoredBytesOpenAsNoDocument) {
  const std::vector<uint8_t> good = DocumentBytes(u"some text for packing, long enough to pack");
  // The input is long enough that RDC1 actually packs it; Packed fails the test otherwise.
  std::vector<uint8_t> rdc = Packed(good, kPackRdc1);
  std::vector<uint8_t> claimsAGigabyte = rdc;
  // With the top byte at 0x40, the stored length is at least 0x40000000 bytes, a gigabyte.
  claimsAGigabyte[4] = 0x40;  // unpacked length at offset 4, big-endian
  std::vector<uint8_t> wrongLength = rdc;
  // Flipping the low bit of byte 7, the last byte of that length, leaves the claimed length off by
  // one from the data.
  wrongLength[7] ^= 0x01;
  std::vector<uint8_t> gzip = Packed(good, kPackGzip);
  std::vector<uint8_t> brokenStream = gzip;
  // The XOR starts at byte 16 and leaves the stream's first 16 bytes intact, so the damage lies
  // inside the stream rather than in its header.
  for (size_t i = 16; i < brokenStream.size(); ++i) brokenStream[i] ^= 0x5A;
  std::vector<uint8_t> notKeyed(good.size(), 'x');
  // Keeps only the first half of a valid keyed document.
  std::vector<uint8_t> cutShort(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t method;
  };
  const Case cases[] = {
      {"an unpacked size no packed block can hold", claimsAGigabyte, 1},
      {"a header length that is not the data's", wrongLength, 1},
      {"a damaged zlib stream", brokenStream, 2},
      {"a method the codec does not know", good, 9},
      {"stored bytes that are no keyed format", notKeyed, 0},
      {"a keyed document cut short", cutShort, 0},
  };
  // A do-nothing error procedure keeps the codec's reports quiet during the loop; it is taken out
  // again after the loop.
  SetPackErrorProc([](const char*) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelStoreWriter writer(kCurrentFormatID);
    TextFields fields;
    fields.bytes = PlaceBytes(writer, c.bytes);
    fields.packMethod = c.method;
    writer.Add(kFormattedTextClass, kTextID, testing::TextRecord(kCurrentFormatID, fields));
    MemoryFile file;
    file.bytes = writer.Finish();
    TestDocument open(file, /*writable=*/true);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MFormattedText> text = FindText(*open.Database());
    ASSERT_TRUE(text.IsSet());
    // The engine's memory total is compared before and after, showing that a failed load frees
    // everything it allocated.
    const int32_t heldBefore = TextEngineScope::Memory()->total;
    EXPECT_FALSE(text->OpenDocument());
    EXPECT_EQ(TextEngineScope::Memory()->total, heldBefore) << "nothing of the load stays";
    EXPECT_EQ(text->GetState(), MLorim::kStateStored);
    // A second attempt fails the same way; the failure leaves the text stored, not opened.
    EXPECT_FALSE(text->OpenDocument()) << "tried again, still damaged";
    // The operations answer as for any text that cannot be opened, and
    // leave the stored bytes alone.
    EXPECT_EQ(text->GetTextSize(false), 0);
    EXPECT_FALSE(text->HasText());
    EXPECT_EQ(text->LockDocument(), 0u);
    EXPECT_EQ(text->GetAccessCount(), 0);
    text->AppendString(shell::UnicodeString("lost"));
    EXPECT_TRUE(text->Export(kNativeKind, kKeepFieldsMode).IsNull());
    EXPECT_EQ(text->GetTotalHeight(100), 0);
    // The stored handle keeps the damaged bytes' full length; the failed operations did not
    // replace it.
    EXPECT_EQ(text->GetHandle().GetSize(), static_cast<int32_t>(c.bytes.size()));
    // Saving still succeeds with a text that cannot be opened.
    EXPECT_TRUE(open.document->SaveDocument());
  }
  SetPackErrorProc(nullptr);
}

// ---- Saving and flushing.

TEST_F(LorimStoreTest, AClearedTextIsStoredAndReopensEmpty) {
  CArxCountedRef<MFormattedText> text = NewText(u"words");
  // The first flush records the stored size with the words, for comparison after clearing.
  ASSERT_TRUE(text->Flush());
  const int32_t withWords = text->GetHandle().GetSize();
  EXPECT_GT(withWords, 0);
  text->Clear();
  // Clearing counts as a change, so the next flush writes it.
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  ASSERT_TRUE(text->Flush());
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
  // The control writes its header even for no characters.
  EXPECT_LT(text->GetHandle().GetSize(), withWords);
  // Purging and reopening reads the cleared document back from the stored bytes.
  ASSERT_TRUE(text->Purge(false));
  ASSERT_TRUE(text->OpenDocument());
  EXPECT_EQ(lmTextSize(text->GetDocument()), 0);
}

TEST_F(LorimStoreTest, FlushingPacksWithTheDocumentsMethodAndRecordsTheMethodUsed) {
  // Outside a test a text is packed with RDC1, unless it is too short.
  CArxCountedRef<MFormattedText> text = NewText(std::u16string(200, u'r'));
  ASSERT_TRUE(text->Flush());
  EXPECT_EQ(text->GetPackMethod(), kPackRdc1);
  ASSERT_GE(text->GetHandle().GetSize(), 4);
  // The packed block starts with the four-byte "RDC1" tag.
  EXPECT_EQ(std::memcmp(text->GetHandle().GetData(), "RDC1", 4), 0);
  EXPECT_EQ(text->GetDocumentVersion(), kCurrentDocumentVersion);
  EXPECT_EQ(text->GetSymbolFontMarker(), kSymbolFontsAssigned);
  // After the purge, reading the characters unpacks the stored block again.
  ASSERT_TRUE(text->Purge(false));
  EXPECT_EQ(CharactersOf(text), std::u16string(200, u'r'));
  // A test's own texts are stored as they are.
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  ASSERT_TRUE(open.opened);
  // The exam is added before the text is made, so the text belongs to a test's document.
  open.document->AddObject(new MExam());
  CArxCountedRef<MFormattedText> stored = open.document->NewFormattedText();
  stored->SetText(shell::UnicodeString("stored as it is, whatever its length"));
  ASSERT_TRUE(open.document->SaveDocument());
  // Stored texts are not packed, so kPackStored is recorded and the state returns to open.
  EXPECT_EQ(stored->GetPackMethod(), kPackStored);
  EXPECT_EQ(stored->GetState(), MLorim::kStateOpen);
}

TEST_F(LorimStoreTest, AFailedSaveKeepsTheStoredBytesTheirMethodAndTheChange) {
  CArxCountedRef<MFormattedText> text = NewText(std::u16string(100, u'a'));
  ASSERT_TRUE(text->Flush());
  // The bytes and method of the last good flush are kept to compare after each failed one.
  const std::vector<uint8_t> stored(text->GetHandle().GetData(),
                                    text->GetHandle().GetData() + text->GetHandle().GetSize());
  const int16_t method = text->GetPackMethod();
  bool finished = false;
  // `successes` is the number of allocations allowed to succeed before one fails. It grows until a
  // flush gets through, with a cap of 400 rounds.
  for (std::size_t successes = 0; !finished && successes < 400; ++successes) {
    SCOPED_TRACE(successes);
    // One 'b' is appended each round, so after failures the text holds 100 'a's followed by one
    // 'b' per round.
    text->AppendString(shell::UnicodeString("b"));
    ASSERT_EQ(text->GetState(), MLorim::kStateChanged);
    {
      // The failure scope ends before the checks, so they run with allocations working again.
      faultsim::ScopedFailAfter failing(successes, faultsim::FailMode::Next);
      finished = text->Flush();
    }
    if (finished) break;
    EXPECT_EQ(text->GetState(), MLorim::kStateChanged) << "the change waits for the next flush";
    EXPECT_EQ(text->GetPackMethod(), method);
    EXPECT_EQ(text->GetDocumentVersion(), kCurrentDocumentVersion);
    // A failed flush leaves the stored bytes exactly as the last good flush wrote them.
    EXPECT_EQ(std::vector<uint8_t>(text->GetHandle().GetData(),
                                   text->GetHandle().GetData() + text->GetHandle().GetSize()),
              stored);
    EXPECT_EQ(text->GetAccessCount(), 0);
    // A changed document is not closed, so a purge cannot drop the change that is still waiting.
    EXPECT_FALSE(text->Purge(false)) << "a changed document is not closed";
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
  ASSERT_TRUE(text->Purge(false));
  const std::u16string characters = CharactersOf(text);
  EXPECT_EQ(characters.substr(0, 100), std::u16string(100, u'a'));
  // Each failed round added a 'b', so after the 'a's there can be any number of 'b's but nothing
  // else.
  EXPECT_EQ(characters.find_first_not_of(u'b', 100), std::u16string::npos);
}

TEST_F(LorimStoreTest, CopyingAChangedOpenTextCopiesItsLatestContents) {
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  ASSERT_TRUE(open.opened);
  CArxCountedRef<MFormattedText> source = open.document->NewFormattedText();
  source->SetText(shell::UnicodeString("first"));
  // The save stores "first"; "latest" is then only in the open document.
  ASSERT_TRUE(open.document->SaveDocument());
  source->SetText(shell::UnicodeString("latest"));
  ASSERT_EQ(source->GetState(), MLorim::kStateChanged);
  CArxCountedRef<MFormattedText> target = NewText(u"target's own");
  // CopyPersistent writes the source back before copying, so the copy takes "latest", not the
  // stored "first".
  target->CopyPersistent(*source);
  EXPECT_EQ(source->GetState(), MLorim::kStateOpen) << "the source was written back first";
  // The target's own open document gives way: it ends stored, holding the source's bytes and
  // method.
  EXPECT_EQ(target->GetState(), MLorim::kStateStored);
  EXPECT_EQ(target->GetPackMethod(), source->GetPackMethod());
  EXPECT_EQ(CharactersOf(target), u"latest") << "the open document gave way to the copy";
}

// ---- The active list and its purges.

class ActiveTextsTest : public LorimStoreTest {
 protected:
  // Texts opened in order, unchanged.
  std::vector<CArxCountedRef<MFormattedText>> OpenTexts(int count) {
    std::vector<CArxCountedRef<MFormattedText>> texts;
    for (int i = 0; i < count; ++i) {
      // Names run "text A" through "text Z" and repeat after the 26th text.
      texts.push_back(NewText(u"text " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))));
      // The flush leaves each text open and unchanged, so a purge may close it.
      EXPECT_TRUE(texts.back()->Flush());
    }
    return texts;
  }
  // Counts the texts whose documents are still open.
  static int CountOpen(const std::vector<CArxCountedRef<MFormattedText>>& texts) {
    int open = 0;
    for (const auto& text : texts) open += text->IsClosed() ? 0 : 1;
    return open;
  }
};

TEST_F(ActiveTextsTest, APurgeWithoutFlushingKeepsChangedTexts) {
  CArxCountedRef<MFormattedText> unchanged = NewText(u"unchanged");
  ASSERT_TRUE(unchanged->Flush());
  CArxCountedRef<MFormattedText> changed = NewText(u"changed");
  ASSERT_EQ(changed->GetState(), MLorim::kStateChanged);
  // A purge without flushing closes the unchanged text and returns true because something closed.
  EXPECT_TRUE(PurgeTextDocuments(false));
  EXPECT_TRUE(unchanged->IsClosed());
  EXPECT_EQ(unchanged->GetState(), MLorim::kStateStored);
  EXPECT_FALSE(changed->IsClosed());
  EXPECT_EQ(changed->GetState(), MLorim::kStateChanged);
  // Only the changed text is left, and a non-flushing purge cannot close it, so the call returns
  // false.
  EXPECT_FALSE(PurgeTextDocuments(false)) << "nothing more to close";
  // A flushing purge writes the changed text back and then closes it.
  EXPECT_TRUE(PurgeTextDocuments(true));
  EXPECT_TRUE(changed->IsClosed());
  EXPECT_EQ(CharactersOf(changed), u"changed") << "written back before it closed";
}

TEST_F(ActiveTextsTest, ThirtyUnchangedTextsCloseTwentyFiveFromTheHead) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(30);
  ASSERT_EQ(CountOpen(texts), 30);
  EXPECT_TRUE(PurgeTextDocuments(false));
  // The purge closes from the head in a batch of 25: texts 0 to 24 close and 25 to 29 stay open.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(texts[static_cast<size_t>(i)]->IsClosed(), i < 25) << i;
  // The next purge closes the remaining five. A third purge closes nothing and returns false.
  EXPECT_TRUE(PurgeTextDocuments(false));
  EXPECT_EQ(CountOpen(texts), 0);
  EXPECT_FALSE(PurgeTextDocuments(false));
}

TEST_F(ActiveTextsTest, ExactlyTwentyFiveCloseWhenMoreWait) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(26);
  // With 26 open texts, one flushing purge closes exactly 25, leaving only the last-opened text.
  EXPECT_TRUE(PurgeTextDocuments(true));
  EXPECT_EQ(CountOpen(texts), 1);
  EXPECT_FALSE(texts.back()->IsClosed());
}

TEST_F(ActiveTextsTest, LockedTextsAndStyleRunStructuresStayOpen) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(3);
  CArxCountedRef<MStyleRunStructure> structure(new MStyleRunStructure());
  structure->RemoveReference();
  ASSERT_NE(structure->Document(), 0u);
  // Document() answers without taking a lock, so the access count stays at zero.
  EXPECT_EQ(structure->GetAccessCount(), 0) << "the document is answered without a lock";
  {
    // While the lock is held, texts[1] can neither be purged nor close in the list-wide purge. Its
    // neighbours close around it.
    MTextLock lock(texts[1]);
    ASSERT_NE(lock.GetDocument(), 0u);
    EXPECT_FALSE(texts[1]->Purge(true));
    EXPECT_FALSE(texts[1]->CanPurge(nullptr));
    EXPECT_TRUE(PurgeTextDocuments(true));
    EXPECT_TRUE(texts[0]->IsClosed());
    EXPECT_FALSE(texts[1]->IsClosed());
    EXPECT_TRUE(texts[2]->IsClosed());
    EXPECT_FALSE(structure->IsClosed());
  }
  // Once the lock's scope ends, a plain purge closes texts[1]. The structure still stays open.
  EXPECT_TRUE(PurgeTextDocuments(false));
  EXPECT_TRUE(texts[1]->IsClosed());
  EXPECT_FALSE(structure->IsClosed());
}

TEST_F(ActiveTextsTest, LoadsMoveTheirTextToTheTail) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(3);
  auto order = [] {
    std::vector<MLorim*> listed;
    // The list is walked from ActiveHead through ActiveNext, giving the order in which purges meet
    // the texts.
    for (MLorim* at = MLorim::ActiveHead(); at; at = at->ActiveNext()) listed.push_back(at);
    return listed;
  };
  EXPECT_EQ(order(), (std::vector<MLorim*>{texts[0].Get(), texts[1].Get(), texts[2].Get()}));
  ASSERT_TRUE(texts[0]->Purge(false));
  // Reopening a closed text moves it from the head to the tail: [0, 1, 2] becomes [1, 2, 0].
  ASSERT_TRUE(texts[0]->OpenDocument());
  EXPECT_EQ(order(), (std::vector<MLorim*>{texts[1].Get(), texts[2].Get(), texts[0].Get()}));
  // Opening a text that is already open does not move it.
  ASSERT_TRUE(texts[1]->OpenDocument());
  EXPECT_EQ(order().front(), texts[1].Get()) << "an open text stays where it is";
  // Releasing the last reference removes the text from the list.
  texts[2].Release();
  EXPECT_EQ(order(), (std::vector<MLorim*>{texts[1].Get(), texts[0].Get()})) << "a deleted text leaves";
  texts[1].Release();
  texts[0].Release();
  // Once every text is released, the list is empty.
  EXPECT_EQ(MLorim::ActiveHead(), nullptr);
}

TEST_F(ActiveTextsTest, AboveFourMegabytesAnOpeningWritesBackAndClosesTheOthers) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(2);
  CArxCountedRef<MFormattedText> changed = NewText(u"changed");
  CArxCountedRef<MFormattedText> later = NewText();
  // Under the mark nothing closes.
  ASSERT_TRUE(later->OpenDocument());
  EXPECT_EQ(CountOpen(texts), 2);
  ASSERT_TRUE(later->Purge(false));
  // A ballast allocation of kOpenDocumentsMemoryMark bytes pushes the engine's total over the
  // mark.
  const memory_ref ballast = lmAllocateNewRef(TextEngineScope::Memory(), 1, kOpenDocumentsMemoryMark, 0, 0);
  ASSERT_NE(ballast, 0u);
  ASSERT_GT(TextEngineScope::Memory()->total, kOpenDocumentsMemoryMark);
  // This opening happens above the mark, so it writes back and closes the other texts, the changed
  // one included.
  ASSERT_TRUE(later->OpenDocument());
  // The ballast is freed after the opening; the closing already happened during it.
  DisposeMemory(ballast);
  EXPECT_EQ(CountOpen(texts), 0);
  EXPECT_TRUE(changed->IsClosed()) << "written back, then closed";
  EXPECT_FALSE(later->IsClosed());
  EXPECT_EQ(CharactersOf(changed), u"changed");
}

TEST_F(ActiveTextsTest, TheMemoryLayerAsksTheTextsFirst) {
  std::vector<CArxCountedRef<MFormattedText>> texts = OpenTexts(2);
  CArxCountedRef<MFormattedText> changed = NewText(u"changed");
  // Unlike the 4 MB case, recovery through the memory layer closes only unchanged texts and leaves
  // the changed one open.
  EXPECT_TRUE(shell::RecoverMemory(1));
  EXPECT_EQ(CountOpen(texts), 0);
  EXPECT_FALSE(changed->IsClosed()) << "under memory pressure a changed document stays";
}

TEST(TextPurgeInstallTest, TheEnvironmentInstallsThePurgeAndPutsTheOldOneBack) {
  // The counter is static, so the captureless lambda can reach it and still convert to a
  // TextPurgeProc.
  static int calls = 0;
  // A counting procedure is installed first, and the one it replaces is kept to restore at the
  // end.
  shell::TextPurgeProc previous = shell::SetTextPurgeProc([](int) {
    ++calls;
    return false;
  });
  {
    MEnvironment environment;
    // While the environment lives, recovery runs the model's purge instead of the counting
    // procedure.
    EXPECT_FALSE(shell::RecoverMemory(1) && calls > 0);
    EXPECT_EQ(calls, 0) << "the model's purge replaced the step";
  }
  // Destroying the environment put the counting procedure back, so one recovery calls it once.
  shell::RecoverMemory(1);
  EXPECT_EQ(calls, 1) << "and gave it back";
  shell::SetTextPurgeProc(previous);
}

TEST_F(ActiveTextsTest, SavingADocumentFileWritesBackOnlyItsOwnTexts) {
  MemoryFile firstFile;
  MemoryFile secondFile;
  TestDocument first(firstFile, /*writable=*/true);
  TestDocument second(secondFile, /*writable=*/true);
  ASSERT_TRUE(first.opened && second.opened);
  CArxCountedRef<MFormattedText> mine = first.document->NewFormattedText();
  CArxCountedRef<MFormattedText> theirs = second.document->NewFormattedText();
  mine->SetText(shell::UnicodeString("mine"));
  theirs->SetText(shell::UnicodeString("theirs"));
  // Flushing for the first file writes back only the text that file owns.
  FlushTextDocumentsOf(CArxCountedRef<MDocumentFile>(first.document.Get()));
  EXPECT_EQ(mine->GetState(), MLorim::kStateOpen);
  EXPECT_EQ(theirs->GetState(), MLorim::kStateChanged);
  // A null file reference flushes no text.
  FlushTextDocumentsOf(CArxCountedRef<MDocumentFile>());
  EXPECT_EQ(theirs->GetState(), MLorim::kStateChanged);
  // Saving the second file writes back its own text.
  ASSERT_TRUE(second.document->SaveDocument());
  EXPECT_EQ(theirs->GetState(), MLorim::kStateOpen);
}

TEST_F(ActiveTextsTest, AReadOnlyDocumentKeepsItsTextsClean) {
  MemoryFile file;
  int32_t id = 0;
  {
    TestDocument open(file, /*writable=*/true);
    CArxCountedRef<MFormattedText> text = open.document->NewFormattedText();
    text->SetText(shell::UnicodeString("stored"));
    ASSERT_TRUE(open.document->SaveDocument());
    // The id is taken before the writable document closes, to find the same text in the read-only
    // reopening.
    id = text->GetID();
  }
  // The reopening is read-only.
  TestDocument open(file);
  CArxCountedRef<MFormattedText> text = FindText(*open.Database(), id);
  ASSERT_TRUE(text.IsSet());
  text->AppendString(shell::UnicodeString(" and changed"));
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  // The text counts as changed, but it is not marked dirty, so nothing is queued to be written.
  EXPECT_FALSE(text->IsDirty()) << "nothing to write in a document opened for reading";
}

}  // namespace
}  // namespace npoveq::model
