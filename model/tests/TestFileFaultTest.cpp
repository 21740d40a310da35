// Allocation-failure sweeps over the readers of a test file: the packed
// forms a test arrives in (an RDC1 or GZIP buffer, an RDC1 file, a file
// holding one GZIP buffer, a gzip file, a zip archive) and the store and
// model read behind them (open the store, find the exam, walk its outline,
// load every question with its texts and answers). Request K fails for
// K = 0, 1, ... until a read runs whole; every run must end whole, or be
// refused through the reader's own failure path, never succeed with part
// of the test; and what a failed run leaves must read whole afterwards.
//
// This program's operator new asks the countdown too (it links
// faultsim_counting_new), as inside the plug-in, where new goes through the
// heap kit: the readers' std containers and objects fail here as there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "model/PackCodec.h"
#include "model/ZipArchive.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;
using faultsim::FailMode;
using store::testing::MemoryFile;
using testing::TestDocument;
using testing::TextEngineScope;
using testing::TypedEnvironment;

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the read with request K failing, for K = 0, 1, ... until a run sees
// no injected failure; `check` gets each run's result and whether a
// failure was injected into it. The result is made before the countdown is
// armed; filling it must allocate nothing beyond what the read does.
template <class Result, class Read, class Check>
void SweepAllocations(FailMode mode, std::size_t limit, Read read, Check check) {
  for (std::size_t successes = 0;; ++successes) {
    ASSERT_LT(successes, limit) << "the read never ran whole";
    SCOPED_TRACE(::testing::Message() << "request " << successes + 1 << " fails"
                                      << (mode == FailMode::AllLater ? ", and every later one" : ""));
    Result result;
    bool injected = false;
    {
      faultsim::ScopedFailAfter failing(successes, mode);
      read(result);
      injected = faultsim::InjectedFailures() > 0;
    }
    check(result, injected);
    if (!injected) return;
  }
}

constexpr FailMode kModes[] = {FailMode::Next, FailMode::AllLater};

// ---- The test read: what the plug-in reads of a test when it starts one.

// What a read saw: the test's contents as one text (made in room reserved
// beforehand, so building it allocates nothing), and how it ended.
struct TestRead {
  TestRead() { contents.reserve(1 << 15); }
  std::u16string contents;
  int16_t failure = 0;    // the store's failure code
  bool refused = false;   // the store would not open, or has no exam
  bool badAlloc = false;  // std::bad_alloc left the read
  int emptyCopies = 0;    // names handed out empty for want of memory

  bool Whole() const { return failure == 0 && !refused && !badAlloc; }
  /// Whole, with every name handed out that the clean read had.
  bool WholeAs(const TestRead& clean) const { return Whole() && emptyCopies == clean.emptyCopies; }
};

void AddNumber(std::u16string& out, int64_t value) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld ", static_cast<long long>(value));
  out.append(digits, digits + length);
}

// A text as the store keeps it: its id, method and stored bytes. Opening
// its engine document is the keyed reader's work, swept with the engine.
void AddText(TestRead& read, const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) {
    read.contents += u"[none]";
    return;
  }
  AddNumber(read.contents, text->GetID());
  AddNumber(read.contents, text->GetPackMethod());
  store::CArxHandle& handle = text->GetHandle();
  const int32_t size = handle.GetSize();
  const uint8_t* bytes = size > 0 ? handle.GetData() : nullptr;
  AddNumber(read.contents, size);
  uint32_t sum = 0;
  for (int32_t i = 0; bytes != nullptr && i < size; ++i) sum = sum * 31 + bytes[i];
  AddNumber(read.contents, sum);
}

void AddNode(TestRead& read, MNode& node, int depth) {
  ASSERT_LT(depth, 8);
  const shell::UnicodeString name = node.GetName();
  // A copy the memory did not suffice for reads as empty.
  if (name.IsEmpty()) ++read.emptyCopies;
  read.contents.append(name.Chars(), static_cast<std::size_t>(name.Length()));
  read.contents += u"{";
  if (CArxCountedRef<MQuestion> question = node.GetQuestion(); question.IsSet()) {
    AddNumber(read.contents, question->GetKind());
    AddNumber(read.contents, question->GetPoints());
    AddText(read, question->GetQuestionText());
    AddText(read, question->GetAnswerText());
    for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
      CArxCountedRef<MAnswer> answer = question->GetAnswer(i);
      if (answer.IsNull()) {
        read.contents += u"[lost answer]";
        continue;
      }
      AddNumber(read.contents, answer->GetFlag2());
      AddText(read, answer->GetText());
    }
  }
  for (int i = 0; i < node.CountChildren(); ++i) {
    CArxCountedRef<MNode> child = node.GetChild(i);
    if (child.IsSet()) AddNode(read, *child, depth + 1);
  }
  read.contents += u"}";
}

// Opens the test in the database as the plug-in's start does (the version,
// the store read-only, the exam and its options, inside one failure frame)
// and reads every question; closes it again.
void ReadTest(MTestDocumentFile& document, TestRead& read) {
  CArxCountedRef<MProblemSet> exam;
  try {
    read.failure = store::ArxCatch([&] {
      if (document.GetVersionStatus() != kCurrentVersion || !document.Open(/*writable=*/false)) {
        read.refused = true;
        return;
      }
      exam = document.GetExam();
      if (exam.IsNull()) {
        read.refused = true;
        return;
      }
      CArxCountedRef<MQuizOptions> options = static_cast<MExam*>(exam.Get())->GetQuizOptions();
      AddNumber(read.contents, options.IsSet() ? options->GetFlags() : -1);
      CArxCountedRef<MNode> root = exam->GetRootNode();
      if (root.IsSet()) AddNode(read, *root, 0);
    });
  } catch (const std::bad_alloc&) {
    read.badAlloc = true;
  }
  exam.Release();
  document.Close();
}

void ReadTest(MemoryFile& file, TestRead& read) {
  CArxCountedRef<MTestDocumentFile> document;
  try {
    document = CArxCountedRef<MTestDocumentFile>(new MTestDocumentFile(shell::PathString()));
    if (!document->GetDatabase()->SetStreamParameter(&file)) read.refused = true;
  } catch (const std::bad_alloc&) {
    // Nothing was made, so there is nothing to read: the caller's refusal.
    read.refused = true;
  }
  if (!read.refused) ReadTest(*document, read);
}

TestRead ReadTest(MemoryFile& file) {
  TestRead read;
  ReadTest(file, read);
  return read;
}

// ---- Fixtures.

// A test with one question of every kind, each with its text, a correct
// and a wrong answer, saved by the model into memory.
Bytes EveryKindTest() {
  MemoryFile file;
  {
    TestDocument open(file, /*writable=*/true);
    auto* exam = new MExam();
    CArxCountedRef<MProblemSet> held(exam);
    open.document->AddObject(exam);
    EXPECT_TRUE(exam->GetQuizOptions().IsSet());
    CArxCountedRef<MNode> root = exam->NewSectionNode();
    exam->SetRootNode(root.Get());
    for (int32_t kind = 0; kind <= 8; ++kind) {
      auto* question = new MQuestion();
      CArxCountedRef<MQuestion> heldQuestion(question);
      open.document->AddObject(question);
      question->SetKind(kind);
      question->SetPoints(static_cast<int16_t>(kind + 1));
      const std::u16string text =
          u"Question of kind " + std::u16string(1, static_cast<char16_t>(u'0' + kind));
      question->SetQuestionText(testing::NewText(text));
      for (bool correct : {true, false}) {
        CArxCountedRef<MAnswer> answer = open.document->NewAnswer(question);
        answer->SetFlag2(correct);
        answer->GetText()->SetText(shell::UnicodeString(correct ? "right" : "wrong"));
      }
      CArxCountedRef<MNode> node = exam->NewQuestionNode(nullptr);
      node->SetName(shell::UnicodeString("Q") + shell::UnicodeString(static_cast<char16_t>(u'0' + kind)));
      node->SetQuestion(question);
      root->AddChild(node.Get());
    }
    EXPECT_TRUE(open.document->SaveDocument());
  }
  return file.bytes;
}

class TestFileFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    planetsStore = ReadBytes(NPOVEQ_OTHER_WRITER_STORE);
    planetsGzip = ReadBytes(NPOVEQ_OTHER_WRITER_GZIP);
    everyKind = EveryKindTest();
  }

  // The whole read of the store, with nothing failing.
  TestRead CleanRead(const Bytes& bytes) {
    MemoryFile file;
    file.bytes = bytes;
    TestRead read = ReadTest(file);
    EXPECT_TRUE(read.Whole());
    EXPECT_EQ(file.bytes, bytes) << "reading changes nothing";
    return read;
  }

  TextEngineScope engine;
  TypedEnvironment environment;
  Bytes planetsStore;
  Bytes planetsGzip;
  Bytes everyKind;
};

// ---- The packed forms.

// The texts the packing code shows, caught for the test in room of their
// own: catching them must not allocate while the countdown runs.
struct ShownTexts {
  char first[128] = {};
  int count = 0;
};
ShownTexts* gShown = nullptr;
void CatchPackError(const char* text) {
  if (gShown == nullptr) return;
  if (gShown->count++ == 0) std::snprintf(gShown->first, sizeof gShown->first, "%s", text);
}

class PackErrors {
 public:
  PackErrors() : previous_(SetPackErrorProc(CatchPackError)) { gShown = &shown; }
  ~PackErrors() {
    SetPackErrorProc(previous_);
    gShown = nullptr;
  }
  PackErrors(const PackErrors&) = delete;
  PackErrors& operator=(const PackErrors&) = delete;

  void Clear() { shown = ShownTexts(); }

  ShownTexts shown;

 private:
  PackErrorProc previous_;
};

// A GZIP buffer of another writer's test, unpacked with nothing failing.
Bytes UnpackedCleanly(const Bytes& packed, uint32_t method) {
  Bytes plain(PackedOriginalSize(packed.data(), static_cast<uint32_t>(packed.size()), method));
  EXPECT_TRUE(UnpackBlock(packed.data(), static_cast<uint32_t>(packed.size()), plain.data(),
                          static_cast<uint32_t>(plain.size()), method));
  return plain;
}

TEST_F(TestFileFaultTest, AFailedAllocationWhileUnpackingABufferIsReportedNeverPassedOffAsTheTest) {
  Bytes rdc1(PackedSizeBound(static_cast<uint32_t>(everyKind.size()), kPackRdc1));
  uint32_t length = 0;
  uint32_t method = 0;
  PackBlock(everyKind.data(), rdc1.data(), static_cast<uint32_t>(everyKind.size()), kPackRdc1, &length,
            &method);
  ASSERT_EQ(method, kPackRdc1);
  rdc1.resize(length);
  const Bytes planets = UnpackedCleanly(planetsGzip, kPackGzip);
  ASSERT_TRUE(CleanRead(planets).Whole()) << "the buffer holds a test";
  struct Row {
    const char* name;
    const Bytes* packed;
    uint32_t method;
    const Bytes* plain;
  };
  const Row rows[] = {
      {"GZIP buffer of another writer", &planetsGzip, kPackGzip, &planets},
      {"RDC1 buffer", &rdc1, kPackRdc1, &everyKind},
  };
  struct Unpacking {
    bool unpacked = false;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes output(row.plain->size());
    for (FailMode mode : kModes) {
      PackErrors errors;
      SweepAllocations<Unpacking>(
          mode, 100,
          [&](Unpacking& result) {
            std::fill(output.begin(), output.end(), 0);
            result.unpacked = UnpackBlock(row.packed->data(), static_cast<uint32_t>(row.packed->size()),
                                          output.data(), static_cast<uint32_t>(output.size()), row.method);
          },
          [&](const Unpacking& result, bool injected) {
            if (result.unpacked) {
              EXPECT_EQ(output, *row.plain);
            } else {
              EXPECT_TRUE(injected) << "only the failure makes the unpacking fail";
              EXPECT_EQ(errors.shown.count, 1);
              EXPECT_STREQ(errors.shown.first, "Error = -4, in uncompress.");
            }
            errors.Clear();
          });
    }
  }
}

class PackedFileFaultTest : public TestFileFaultTest {
 protected:
  void SetUp() override {
    TestFileFaultTest::SetUp();
    directory = fs::temp_directory_path() / ("model-fault-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string PathOf(const char* name) const { return (directory / name).string(); }

  fs::path directory;
};

TEST_F(PackedFileFaultTest, AFailedAllocationWhileUnpackingAFileFailsTheUnpackingAndShowsWhy) {
  WriteBytes(directory / "store", everyKind);
  WriteBytes(directory / "planets.gzipbuffer", planetsGzip);
  const Bytes planets = UnpackedCleanly(planetsGzip, kPackGzip);
  ASSERT_EQ(RdcCompressFile(PathOf("store").c_str(), PathOf("rdc1").c_str()), 0);
  ASSERT_EQ(GzipCompressFile(PathOf("store").c_str(), PathOf("gzip").c_str()), 0);
  {
    ZipArchive archive{shell::PathString(PathOf("zip").c_str())};
    ASSERT_TRUE(
        archive.WriteFileEntry(shell::PathString(PathOf("store").c_str()), shell::PathString("t/t.tst")));
    ASSERT_TRUE(archive.Close());
  }
  struct Row {
    const char* file;
    const Bytes* plain;
  };
  const Row rows[] = {
      {"rdc1", &everyKind},
      {"planets.gzipbuffer", &planets},
      {"gzip", &everyKind},
      {"zip", &everyKind},
  };
  const std::string target = PathOf("target");
  struct Unpacking {
    int code = -1;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Bytes packed = ReadBytes(directory / row.file);
    const std::string source = PathOf(row.file);
    for (FailMode mode : kModes) {
      PackErrors errors;
      SweepAllocations<Unpacking>(
          mode, 100,
          [&](Unpacking& result) { result.code = PackCodec::UnpackFile(source.c_str(), target.c_str()); },
          [&](const Unpacking& result, bool injected) {
            EXPECT_EQ(ReadBytes(directory / row.file), packed) << "the packed file stays";
            if (result.code == 0) {
              EXPECT_EQ(ReadBytes(target), *row.plain) << "an unpacking that succeeds gives the whole test";
            } else {
              EXPECT_TRUE(injected) << "only the failure makes the unpacking fail";
              EXPECT_GT(errors.shown.count, 0) << "a failure is shown";
            }
            errors.Clear();
            fs::remove(target);
          });
    }
  }
}

// ---- The store and model read.

TEST_F(TestFileFaultTest, EveryFailedAllocationWhileReadingATestIsRefusedOrReadAgainWhole) {
  for (const auto& [name, bytes] :
       {std::pair{"other writer", &planetsStore}, std::pair{"every kind", &everyKind}}) {
    SCOPED_TRACE(name);
    const TestRead clean = CleanRead(*bytes);
    ASSERT_GT(clean.contents.size(), 100u);
    for (FailMode mode : kModes) {
      int refusals = 0;
      MemoryFile file;
      file.bytes = *bytes;
      SweepAllocations<TestRead>(
          mode, 4000, [&](TestRead& read) { ReadTest(file, read); },
          [&](const TestRead& read, bool injected) {
            EXPECT_EQ(file.bytes, *bytes) << "a read never writes the test";
            if (!injected || read.WholeAs(clean)) {
              EXPECT_TRUE(read.WholeAs(clean));
              EXPECT_EQ(read.contents, clean.contents) << "a read that ends whole has read everything";
              return;
            }
            ++refusals;
            if (read.failure != 0) EXPECT_EQ(read.failure, store::kArxOutOfMemory);
            EXPECT_FALSE(read.badAlloc) << "the store's frame reports running out of memory by its code";
            // Nothing of the failed read stays behind: the same file reads whole.
            const TestRead again = ReadTest(file);
            EXPECT_TRUE(again.WholeAs(clean));
            EXPECT_EQ(again.contents, clean.contents);
          });
      EXPECT_GT(refusals, 0);
    }
  }
}

}  // namespace
}  // namespace npoveq::model
