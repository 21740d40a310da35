// Tests of the merge writer: texts split into records, XML indentation and
// line ends, the spill store from the 1001st record on, and what happens
// when the spill store cannot be made.
#include "model/MergeWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempRootTest.h"
#include "base/MessageBoxes.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MMemoryHolder.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;
using shell::PathString;
using shell::UnicodeString;
using testing::Units;

// Collects every record through RecordAt, from 0 up to Count() - 1, as UTF-16 text.
std::vector<std::u16string> Records(MergeWriter& writer) {
  std::vector<std::u16string> records;
  for (std::int32_t i = 0; i < writer.Count(); ++i) records.push_back(Units(writer.RecordAt(i)));
  return records;
}

// The text is ASCII only, so widening each char to a char16_t gives the same characters, for
// example "record 7".
std::u16string Numbered(int i) {
  std::string text = "record " + std::to_string(i);
  return std::u16string(text.begin(), text.end());
}

class MergeWriterTest : public testing::TempRootTest {
 protected:
  // The spill store's files are expected under the test root's "temp" directory.
  std::vector<std::string> TempFiles() { return NamesIn(root / "temp"); }
  std::string Log() { return testing::ReadFile(win32::NativePath(std::string_view(shell::LogFilePath()))); }

  // The records a second reader finds in the store file.
  static std::int32_t CommittedRecords(const fs::path& file) {
    CArxCountedRef<MDocumentFile> reader(new MDocumentFile(PathString(file.c_str())));
    if (!reader->Open(/*writable=*/false)) return -1;
    return reader->GetDatabase()->GetObjectCount(kPreferenceClass, false);
  }

  MEnvironment environment;
};

TEST_F(MergeWriterTest, TextsAreSplitIntoRecordsAtEveryLineEnd) {
  struct Case {
    std::vector<const char16_t*> texts;
    std::int32_t added;
    std::vector<std::u16string> records;
  };
  // The cases show that "\r\n" and "\n\r" each count as one line end, as does a lone "\r" or "\n".
  // A line end that ends the text adds no record, and the texts are joined before splitting, so a
  // "\r" and a "\n" in two texts make one line end.
  const Case cases[] = {
      {{u"a\r\nb"}, 2, {u"a", u"b"}},
      {{u"a\n\nb"}, 3, {u"a", u"", u"b"}},
      {{u"x"}, 1, {u"x"}},
      {{u""}, 1, {u""}},
      {{u"a\r"}, 1, {u"a"}},  // a final line end adds no record
      {{u"a\n\rb"}, 2, {u"a", u"b"}},
      {{u"\r\n"}, 1, {u""}},
      {{u"<q", nullptr, u" a=\"1\"", u"/>"}, 1, {u"<q a=\"1\"/>"}},  // absent texts are empty
      {{u"one\r", u"\ntwo", u"\rthree"}, 3, {u"one", u"two", u"three"}},
      {{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"}, 1, {u"12345678"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.records));
    // Unused arguments stay null, which AddLine treats as empty text.
    const char16_t* t[8] = {};
    for (std::size_t i = 0; i < c.texts.size(); ++i) t[i] = c.texts[i];
    // An empty path, line-end kind 2, and indentation off.
    MergeWriter writer(PathString(), 2, false);
    // AddLine answers the number of records it added.
    EXPECT_EQ(writer.AddLine(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]), c.added);
    EXPECT_EQ(Records(writer), c.records);
  }

  // AddText puts its lines at the index, one after the other.
  MergeWriter writer(PathString(), 3, false);
  writer.AddLine(u"first\nlast");
  EXPECT_EQ(writer.AddText(1, u"p\nq"), 2);
  EXPECT_EQ(writer.AddText(0, u"top"), 1);
  EXPECT_EQ(writer.AddText(99, u"end1\nend2"), 2);
  EXPECT_EQ(writer.AddText(-1, u"end3"), 1);
  EXPECT_EQ(writer.AddRecord(2, UnicodeString("mid")), 1);
  EXPECT_EQ(Records(writer), (std::vector<std::u16string>{u"top", u"first", u"mid", u"p", u"q", u"last",
                                                          u"end1", u"end2", u"end3"}));
  // An index outside 0..Count()-1 answers an empty record.
  EXPECT_TRUE(writer.RecordAt(-1).IsEmpty());
  EXPECT_TRUE(writer.RecordAt(writer.Count()).IsEmpty());
}

TEST_F(MergeWriterTest, IndentationFollowsTheNestingAndLineEndsTheKind) {
  MergeWriter writer(PathString(), 2, false);
  // The list holds a declaration, a comment, a self-closing tag, an open tag and its close on one
  // line, text, and an end tag with no matching start.
  for (const char16_t* record : {u"<?xml version=\"1.0\"?>", u"<a>", u"<!-- note -->", u"<b/>", u"<c>",
                                 u"text", u"</c>", u"<d x=\"1\"></d>", u"</a>", u"</z>", u"tail"}) {
    writer.AddLine(record);
  }
  EXPECT_EQ(
      Units(writer.GetText()),
      u"<?xml version=\"1.0\"?>\r\n<a>\r\n<!-- note -->\r\n<b/>\r\n<c>\r\ntext\r\n</c>\r\n<d x=\"1\"></d>\r\n"
      u"</a>\r\n</z>\r\ntail\r\n")
      << "no indentation until it is asked for";
  // With indentation on, each record gets one tab per open element. The declaration, the comment,
  // self-closing tags and an open-and-close on one line leave the depth unchanged.
  writer.SetIndent(true);
  EXPECT_EQ(Units(writer.GetText()),
            u"<?xml version=\"1.0\"?>\r\n<a>\r\n\t<!-- note -->\r\n\t<b/>\r\n\t<c>\r\n\t\ttext\r\n\t</c>\r\n"
            u"\t<d x=\"1\"></d>\r\n</a>\r\n</z>\r\ntail\r\n")
      << "a stray end tag never gives a negative indentation";

  // The kind picks the line end: 1 gives "\r", 2 gives "\r\n", 3 gives "\n", and any other value,
  // such as 0 or 7, gives none. The indentation tabs are written either way.
  struct Case {
    std::int32_t kind;
    std::u16string text;
  } cases[] = {{1, u"<a>\r\t<b/>\r</a>\r"},
               {2, u"<a>\r\n\t<b/>\r\n</a>\r\n"},
               {3, u"<a>\n\t<b/>\n</a>\n"},
               {0, u"<a>\t<b/></a>"},
               {7, u"<a>\t<b/></a>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A true third argument turns indentation on from construction.
    MergeWriter kind(PathString(), c.kind, true);
    kind.AddLine(u"<a>\n<b/>\n</a>");
    EXPECT_EQ(Units(kind.GetText()), c.text);
  }
}

TEST_F(MergeWriterTest, RecordBytesGoOutIndentedInTheSystemCodePage) {
  // The memory holder that GetRecordBytes fills needs the engine's memory globals, so they are
  // started and installed for this test only.
  lmm_globals memory{};
  lmMemStartup(&memory, 0);
  SetEngineMemoryGlobals(&memory);
  {
    MergeWriter writer(PathString(), 2, true);
    // Left open at the end: the next round must not inherit the depth.
    writer.AddLine(u"<a>\n<b>caf\u00E9 \u20AC</b>\n<c/>");
    // One holder is reused: each GetRecordBytes call replaces its contents with one record.
    CArxCountedRef<MMemoryHolder> holder(new MMemoryHolder(0, 1, false));
    std::vector<std::string> lines;
    // Twice: record 0 starts the depth again.
    for (int round = 0; round < 2; ++round) {
      for (std::int32_t i = 0; i < writer.Count(); ++i) {
        // Each record comes out with its indentation and the kind-2 line end already added.
        writer.GetRecordBytes(i, *holder);
        std::int32_t size = 0;
        // The bytes are copied out while the block is locked, then it is unlocked, so no lock is
        // held for the next call.
        const char* bytes = static_cast<const char*>(holder->Lock(&size));
        lines.emplace_back(bytes, static_cast<std::size_t>(size));
        holder->Unlock();
      }
    }
    // The expected bytes hold é and € as one byte each, which is the system code page form this
    // test asks for.
    std::vector<std::string> once = {"<a>\r\n", "\t<b>caf\xE9 \x80</b>\r\n", "\t<c/>\r\n"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(lines, twice);
  }
  // The globals are uninstalled before shutdown, so nothing is left pointing at memory that is
  // being freed.
  SetEngineMemoryGlobals(nullptr);
  lmMemShutdown(&memory);
}

TEST_F(MergeWriterTest, RecordsSpillIntoATemporaryStoreAfterAThousand) {
  struct Case {
    int records;
    bool spilled;
  } cases[] = {{1000, false}, {1001, true}, {2001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::string expected;
    {
      // An output path is given so that the spill file's name can be checked to be free of it, and
      // so that the log line can name it.
      MergeWriter writer(PathString("D:\\out\\summary.xml"), 2, true);
      for (int i = 0; i < c.records; ++i) {
        ASSERT_EQ(writer.AddLine(Numbered(i).c_str()), 1);
        // The store is committed after every 1000th record.
        if (i == 1998) {
          EXPECT_LT(CommittedRecords(root / "temp" / TempFiles().at(0)), 1);
        } else if (i == 1999) {
          EXPECT_EQ(CommittedRecords(root / "temp" / TempFiles().at(0)), 2000);
        }
      }
      EXPECT_EQ(writer.IsSpilled(), c.spilled);
      EXPECT_EQ(writer.Count(), c.records);
      if (c.spilled) {
        // One store of an unpredictable name, in the system's temporary
        // directory.
        std::vector<std::string> files = TempFiles();
        ASSERT_EQ(files.size(), 1u);
        // An rfind from position 0 checks that the name starts with "ovt".
        EXPECT_EQ(files[0].rfind("ovt", 0), 0u) << files[0];
        EXPECT_EQ(files[0].find("summary"), std::string::npos);
      } else {
        EXPECT_TRUE(TempFiles().empty());
      }
      // The first record, the 1000th and the last are checked; with 1001 or more records this
      // reads from the spill store.
      for (int i : {0, 999, c.records - 1}) EXPECT_EQ(Units(writer.RecordAt(i)), Numbered(i));
      EXPECT_TRUE(writer.RecordAt(c.records).IsEmpty());
      EXPECT_TRUE(writer.RecordAt(-1).IsEmpty());

      // Records still go where they are asked to.
      writer.AddText(1, u"inserted");
      EXPECT_EQ(Units(writer.RecordAt(1)), u"inserted");
      EXPECT_EQ(Units(writer.RecordAt(2)), Numbered(1));
      EXPECT_EQ(writer.Count(), c.records + 1);
      // The expected text is every numbered record in order, with "inserted" placed right after
      // record 0, each ending in "\r\n" (kind 2).
      for (int i = 0; i < c.records; ++i) {
        expected += "record " + std::to_string(i) + "\r\n";
        if (i == 0) expected += "inserted\r\n";
      }
      EXPECT_EQ(win32::ToUtf8(Units(writer.GetText())), expected);
    }
    // Once the writer goes out of scope, its store file is gone from the temporary directory.
    EXPECT_TRUE(TempFiles().empty()) << "the spill store goes with the writer";
  }
  // No message box appears on any normal path.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MergeWriterTest, WithoutASpillStoreNothingIsLost) {
  // The temporary directory is a file: no store can be made there.
  std::ofstream(root / "afile") << "a file where the directory should be";
  // The path configuration is changed so that the temporary directory lies beneath a regular file,
  // which makes creating the store there fail.
  win32::PathConfig config = win32::GetPathConfig();
  config.tempDirectory = (root / "afile" / "temp").string();
  win32::SetPathConfig(config);
  {
    MergeWriter writer(PathString("D:\\out\\summary.xml"), 3, false);
    // 1500 records go past the 1000 mark, so a spill is attempted and fails, yet every record is
    // still added.
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(writer.AddLine(Numbered(i).c_str()), 1);
    EXPECT_FALSE(writer.IsSpilled());
    ASSERT_EQ(writer.Count(), 1500);
    // Records on both sides of the 1000 mark come back from memory.
    for (int i : {0, 999, 1000, 1499}) EXPECT_EQ(Units(writer.RecordAt(i)), Numbered(i));
  }
  // Told once, not once a record.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unable to create file."}));
  // The log line names the writer's output path.
  EXPECT_NE(Log().find("merge writer D:\\out\\summary.xml: no spill store could be made"), std::string::npos)
      << Log();
}

// Used as the file system's write call: every write fails with errno set to ENOSPC (no space left
// on device).
long FailingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(MergeWriterTest, ASpillStoreThatFailsGivesItsRecordsBack) {
  {
    MergeWriter writer(PathString("D:\\out\\summary.xml"), 3, false);
    // 1999 records means the writer has spilled, but the commit made at the 2000th record has not
    // happened yet.
    for (int i = 0; i < 1999; ++i) ASSERT_EQ(writer.AddLine(Numbered(i).c_str()), 1);
    ASSERT_TRUE(writer.IsSpilled());
    // The disk is full when the store is committed at the 2000th record.
    win32::testing::FileSystemCalls calls;
    calls.write = FailingWrite;
    // The failing write is installed only around the 2000th record; passing an empty set of calls
    // afterwards restores the normal ones.
    win32::testing::SetFileSystemCalls(calls);
    // The record is still added, with a count of 1, although the commit it causes fails.
    EXPECT_EQ(writer.AddLine(Numbered(1999).c_str()), 1);
    win32::testing::SetFileSystemCalls({});
    EXPECT_FALSE(writer.IsSpilled());
    EXPECT_TRUE(TempFiles().empty()) << "the failed store is deleted at once";
    // Every record is back in memory, and later ones stay there.
    for (int i = 2000; i < 2100; ++i) ASSERT_EQ(writer.AddLine(Numbered(i).c_str()), 1);
    EXPECT_FALSE(writer.IsSpilled());
    ASSERT_EQ(writer.Count(), 2100);
    // All 2100 records read back in order, whether they were taken back from the failed store or
    // added afterwards.
    for (int i = 0; i < 2100; ++i) ASSERT_EQ(Units(writer.RecordAt(i)), Numbered(i)) << i;
  }
  EXPECT_NE(Log().find("merge writer D:\\out\\summary.xml: spill store given up (its commit failed); 2000 "
                       "records come back into memory"),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace npoveq::model
