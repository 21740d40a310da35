// File objects and memory streams: line reading that keeps empty lines,
// the three line ends, the missing-file answer, file services; and the
// dynamic arrays with their errors.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Containers.h"
#include "toolkit/Streams.h"

#include <optional>
#include <vector>

namespace npoveq::toolkit {
namespace {

// Collects lines until ReadLine returns an empty optional at the end of the stream.
std::vector<std::string> AllLines(Stream& stream) {
  std::vector<std::string> lines;
  while (auto line = stream.ReadLine()) {
    lines.push_back(*line);
  }
  return lines;
}

TEST_F(ToolkitFixture, LineReadingKeepsEmptyLinesWhateverTheLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line end after the last line adds no empty line, but two line ends in a row inside the text
  // give one. A lone "\n" is one empty line, and "" gives none.
  const Case cases[] = {
      {"host\n8080\n", {"host", "8080"}},
      {"host\n\n8080", {"host", "", "8080"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MemoryStream memory(c.text.data(), c.text.size());
    EXPECT_EQ(AllLines(memory), c.lines);
    // The same text is read again from a file, which must split it into the same lines.
    FileObject file(WriteFile("lines.txt", c.text));
    ASSERT_TRUE(file.OpenRead());
    EXPECT_EQ(AllLines(file), c.lines);
  }
}

TEST_F(ToolkitFixture, FileObjectsOpenReadAndManageFiles) {
  std::string path = WriteFile("Proxy.TXT", "proxy.example\n3128\n");
  FileObject missing(root + "/none.txt");
  EXPECT_FALSE(missing.OpenRead());
  EXPECT_FALSE(FileObject::Exists(root + "/none.txt"));
  // Names are found without regard to case.
  FileObject file(root + "/proxy.txt");
  ASSERT_TRUE(file.OpenRead());
  // Size counts every byte: "proxy.example\n" is 14 and "3128\n" is 5, so 19 in all.
  EXPECT_EQ(file.Size(), 19u);
  char bytes[5] = {0};
  EXPECT_EQ(file.Read(bytes, 5), 5u);
  EXPECT_EQ(std::string(bytes, 5), "proxy");
  EXPECT_TRUE(file.Seek(0));
  EXPECT_EQ(file.ReadLine(), std::optional<std::string>("proxy.example"));
  // A seek past the 19 bytes fails.
  EXPECT_FALSE(file.Seek(100));
  file.Close();
  // After Close, a read returns 0 bytes.
  EXPECT_EQ(file.Read(bytes, 1), 0u);

  EXPECT_TRUE(FileObject::Copy(path, root + "/copy.txt"));
  EXPECT_TRUE(FileObject::Exists(root + "/copy.txt"));
  EXPECT_TRUE(FileObject::Delete(root + "/copy.txt"));
  EXPECT_FALSE(FileObject::Exists(root + "/copy.txt"));
  // Deleting a file that is already gone answers false.
  EXPECT_FALSE(FileObject::Delete(root + "/copy.txt"));

  FileObject out(root + "/out.bin");
  ASSERT_TRUE(out.OpenWrite());
  EXPECT_TRUE(out.Write("abc", 3));
  out.Close();
  EXPECT_TRUE(FileObject::Exists(root + "/out.bin"));
}

TEST_F(ToolkitFixture, MemoryStreamsWriteSeekAndReadTheRest) {
  MemoryStream stream;
  stream.Write("hello", 5);
  EXPECT_TRUE(stream.Seek(1));
  // Writing after Seek(1) overwrites in place, turning "hello" into "hELlo" without growing it.
  stream.Write("EL", 2);
  EXPECT_TRUE(stream.Seek(0));
  auto rest = stream.ReadRest(100);
  ASSERT_TRUE(rest);
  EXPECT_EQ(std::string(rest->begin(), rest->end()), "hELlo");
  EXPECT_TRUE(stream.Seek(0));
  // Five bytes remain but the limit is 4, so ReadRest gives nothing rather than part of them.
  EXPECT_FALSE(stream.ReadRest(4));  // more than the limit
  // The stream holds 5 bytes, so position 6 is refused.
  EXPECT_FALSE(stream.Seek(6));
}

TEST_F(ToolkitFixture, DynamicArraysInsertRemoveAndRaiseOnBadIndexes) {
  LongArray array;
  array.Append(10);
  array.Append(30);
  array.Insert(1, 20);
  array.Insert(0, 5);
  // The appends and inserts give 5, 10, 20, 30. Removing index 0 leaves 10, 20, 30, so 30 is at
  // index 2 and 99 gives -1.
  EXPECT_EQ(array.Count(), 4);
  EXPECT_EQ(array.Get(2), 20);
  EXPECT_EQ(array.Remove(0), 5);
  EXPECT_EQ(array.IndexOf(30), 2);
  EXPECT_EQ(array.IndexOf(99), -1);
  // With three elements, both -1 and 3 fall outside 0..2 and raise kErrorArrayIndex.
  for (int bad : {-1, 3}) {
    SCOPED_TRACE(bad);
    try {
      array.Get(bad);
      FAIL() << "a bad index raises";
    } catch (const ToolkitError& error) {
      EXPECT_EQ(error.Code(), kErrorArrayIndex);
    }
  }
  // Inserting at 4, past the count of 3, raises and leaves the array unchanged.
  EXPECT_THROW(array.Insert(4, 1), ToolkitError);
  EXPECT_EQ(array.Count(), 3);

  int x = 0;
  PointerArray pointers;
  pointers.Append(&x);
  EXPECT_EQ(pointers.Get(0), &x);
}

// Each Counted adds one to the shared counter while it lives, so the counter tells how many
// elements are still undeleted.
struct Counted {
  explicit Counted(int* live) : live(live) { ++*live; }
  ~Counted() { --*live; }
  int* live;
};

TEST_F(ToolkitFixture, OwningListsDeleteTheirElements) {
  int live = 0;
  {
    OwningPointerList<Counted> list;
    list.Append(new Counted(&live));
    list.Append(new Counted(&live));
    list.Append(new Counted(&live));
    EXPECT_EQ(live, 3);
    // Remove hands the element back without deleting it, so the test deletes it itself. Clear, and
    // then the list's destruction, delete what remains.
    Counted* taken = list.Remove(1);
    EXPECT_EQ(list.Count(), 2);
    delete taken;
    EXPECT_EQ(live, 2);
    list.Clear();
    EXPECT_EQ(live, 0);
    list.Append(new Counted(&live));
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace npoveq::toolkit
