// The sample test as the build writes it, in each of its four forms (the
// bare store, packed "RDC1", packed "GZIP", and the zip archive of store and
// summary), streamed block by block into an instance through the stand-in.
// The received buffer opens as the test window opens it; its texts, values,
// resources and summary read back as written, the same for every form. A
// form cut short in the stream is refused with a clear text. A test written
// by another program opens the same way in every form the plug-in unpacks,
// streamed or handed over whole.
//
// The expected texts and summary are goldens in tests/golden; after a
// change to the sample, run this test with NPOVEQ_UPDATE_GOLDENS=1 to
// write them again (then look at the difference before committing it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "base/MessageBoxes.h"
#include "base/UnicodeString.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MFormattedText.h"
#include "model/MFunctionPlotResource.h"
#include "model/MGraphicResource.h"
#include "model/MMemoryHolder.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MResourceName.h"
#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PluginLibrary.h"
#include "npapi/testing/FreshProcess.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimControl.h"
#include "shell/DataBuffer.h"
#include "shell/PluginEntryPoints.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "support/ReceivedTest.h"
#include "toolkit/Toolkit.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;
using npapi::testing::RunInFreshProcess;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::u16string& text) { return win32::ToUtf8(text); }

std::u16string Units(const CArxCountedRef<model::MMemoryHolder>& holder) {
  std::u16string text;
  if (holder.IsNull() || holder->GetSize() < 2) return text;
  text.resize(static_cast<std::size_t>(holder->GetSize() / 2));
  richtext::MemoryLock lock(holder->GetMemory());
  const auto* bytes = lock.As<const std::uint8_t>();
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  if (!text.empty() && text[0] == 0xFFFE) text.erase(0, 1);
  return text;
}

// The text exported in the translator's kind, its fields as they show.
std::u16string Exported(const CArxCountedRef<model::MFormattedText>& text, int16_t kind) {
  return text.IsSet() ? Units(text->Export(kind, model::kKeepFieldsMode)) : std::u16string();
}

std::u16string Utf16(const UnicodeString& text) {
  return text.Chars() ? std::u16string(text.Chars(), static_cast<std::size_t>(text.Length()))
                      : std::u16string();
}

// Compares with the golden file, or writes it when NPOVEQ_UPDATE_GOLDENS is set.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const fs::path path = fs::path(NPOVEQ_GOLDEN_DIR) / name;
  if (std::getenv("NPOVEQ_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing: run with NPOVEQ_UPDATE_GOLDENS=1";
  EXPECT_EQ(actual, ReadFile(path)) << "differs from " << path << " (NPOVEQ_UPDATE_GOLDENS=1 rewrites it)";
}

// Every question as plain text: number, kind, text, and each answer with
// its flags.
std::string DescribeQuestions(ReceivedTest& test) {
  std::string out = "title: " + Utf8(Utf16(test.Title())) + "\n";
  int number = 0;
  for (const CArxCountedRef<model::MQuestion>& question : test.Questions()) {
    out += "\nquestion " + std::to_string(++number) + " " + question->GetKindName().SystemText() + "\n";
    out += "text: " + Utf8(Exported(question->GetQuestionText(), model::kPlainTextKind)) + "\n";
    if (question->GetKind() == 4)
      out += std::string("statement: ") + (question->GetTrueFalseAnswer() ? "true\n" : "false\n");
    for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
      CArxCountedRef<model::MAnswer> answer = question->GetAnswer(i);
      out += "answer " + std::to_string(i) + (answer->GetFlag2() ? " correct" : "") +
             (answer->GetFlag1() ? " locked" : "") + ": " +
             Utf8(Exported(answer->GetText(), model::kPlainTextKind)) + "\n";
    }
  }
  return out;
}

// The instance's received test, opened; *message says why not.
std::unique_ptr<ReceivedTest> OpenReceived(PluginInstance& instance, std::string* message) {
  DataBuffer* data = instance.DataBuffers() != nullptr ? instance.DataBuffers()->Find("test_data") : nullptr;
  if (data == nullptr) {
    *message = "no test_data";
    return nullptr;
  }
  return ReceivedTest::Open(*data, message);
}

// What one play of a form saw.
struct Played {
  std::string report;
  bool inspected = false;
};

// A fresh root for the layer's paths, and the toolkit's home where the
// plug-in's resource file and data lie.
fs::path MakeRoot(const char* name) {
  fs::path root = fs::temp_directory_path() / (name + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "temp");
  win32::PathConfig config;
  config.root = root.string();
  config.tempDirectory = (root / "temp").string();
  win32::SetPathConfig(config);
  toolkit::SetHomeDirectory(fs::path(NPOVEQ_SAMPLE_FILE).parent_path().string());
  return root;
}

// Streams root/exam.tst into an instance of the plug-in linked here, block
// by block (or whole, as a local file, for the container host's user
// agent), and hands the instance to inspect before it goes.
Played PlayForm(const fs::path& root, const std::function<void(PluginInstance&)>& inspect,
                const char* userAgent = nullptr) {
  Played played;
  npapi::Browser browser;
  if (userAgent != nullptr) browser.SetUserAgent(userAgent);
  auto library = npapi::PluginLibrary::FromEntryPoints(NP_GetEntryPoints, NP_Initialize, NP_Shutdown);
  npapi::PagePlayer player(browser, *library);
  player.SetBeforeDestroy([&](NPP npp) {
    auto* instance = static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(npp->pdata));
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->Window(), nullptr);
    EXPECT_TRUE(instance->Window()->ReachedTestStart())
        << "the whole file arrived and the window was painted";
    inspect(*instance);
    played.inspected = true;
  });
  npapi::EmbedPage page =
      npapi::ParseEmbedPage(R"(<html><embed src="exam.tst" width="640" height="480"></html>)");
  EXPECT_TRUE(page.ok) << page.error;
  player.Play(page.element, root.string());
  played.report = player.ReportText();
  for (const std::string& status : browser.StatusTexts()) played.report += "status: " + status + "\n";
  return played;
}

struct Form {
  const char* file;
  int compression;  // as the stream router found it
};
const Form kForms[] = {
    {"store.tst", DataBuffer::kPlain},
    {"rdc1.tst", DataBuffer::kPackedRdc1},
    {"gzip.tst", DataBuffer::kPackedGzip},
    {"zip.tst", DataBuffer::kZipArchive},
};

std::string BlocksLine(std::size_t size) {
  return "NPP_Write: " + std::to_string((size + 8191) / 8192) + " blocks, " + std::to_string(size) + " of " +
         std::to_string(size) + " bytes taken";
}

TEST(SampleStreamTest, EveryFormStreamsOpensAndReadsBackTheSample) {
  std::vector<std::string> descriptions;
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.file);
    // Named after this process, so runs of the tests side by side never
    // read each other's.
    const fs::path seen =
        fs::temp_directory_path() / ("sample-seen-" + std::to_string(::getpid()) + "-" + form.file);
    RunInFreshProcess([&] {
      fs::path root = MakeRoot("sample-stream-");
      const fs::path source = fs::path(NPOVEQ_SAMPLE_FORMS_DIR) / form.file;
      fs::copy_file(source, root / "exam.tst");
      const std::size_t size = fs::file_size(source);
      Played played = PlayForm(root, [&](PluginInstance& instance) {
        std::string message;
        std::unique_ptr<ReceivedTest> opened = OpenReceived(instance, &message);
        ASSERT_NE(opened, nullptr) << message;
        ReceivedTest* test = opened.get();
        EXPECT_EQ(test->Document().GetVersionStatus(), 1);
        ASSERT_EQ(test->Questions().size(), 15u);
        const std::string description = DescribeQuestions(*test);
        ExpectGolden("sample-questions.txt", description);
        // Every form reads back the same texts; the child process tells the
        // parent through a file beside the root.
        std::ofstream(seen) << description;

        // The short answer's correct answer converts to the evaluator's
        // syntax and evaluates to its value; its options follow the mark.
        CArxCountedRef<model::MQuestion> pond = test->Questions()[2];
        const std::u16string evaluator = Exported(pond->GetAnswer(1)->GetText(), model::kEvaluatorKind);
        const std::size_t options = evaluator.find(u'\x0F');
        ASSERT_NE(options, std::u16string::npos) << Utf8(evaluator);
        EXPECT_NE(evaluator.find(u"expressiontolerance=\"0.001\"", options), std::u16string::npos);
        std::u16string display = evaluator.substr(0, options);
        std::u16string marked;
        for (char16_t c : display) {
          if (c != 0x05 && c != 0x0C && c != 0x0E) marked += c;
        }
        std::u16string code;
        ASSERT_TRUE(algo::ConvertDisplayToEval(marked, code, u"")) << Utf8(marked);
        std::unique_ptr<algo::EvalNode> expression = algo::ParseExpression(code.c_str());
        ASSERT_TRUE(expression) << Utf8(code);
        algo::ClearEvalError();
        EXPECT_NEAR(expression->Evaluate(), 26 + std::acos(-1.0), 1e-9) << Utf8(code);

        // The algorithmic question shows its variant's values, and its
        // answer is their product.
        CArxCountedRef<model::MQuestion> garden = test->Questions()[4];
        CArxCountedRef<model::MCalcVariant> variant = garden->GetCalcVariant();
        ASSERT_TRUE(variant.IsSet());
        UnicodeString lengthText;
        UnicodeString widthText;
        variant->RenderText(lengthText, UnicodeString(u"\\v1"));
        variant->RenderText(widthText, UnicodeString(u"\\v2"));
        const int length = std::atoi(lengthText.SystemText());
        const int width = std::atoi(widthText.SystemText());
        EXPECT_GE(length, 4);
        EXPECT_LE(length, 9);
        EXPECT_GE(width, 2);
        EXPECT_LE(width, length) << "the condition holds";
        const std::string question = Utf8(Exported(garden->GetQuestionText(), model::kPlainTextKind));
        EXPECT_NE(question.find("is " + std::to_string(length) + " m long and " + std::to_string(width) +
                                " m wide"),
                  std::string::npos)
            << question;
        EXPECT_EQ(Utf8(Exported(garden->GetAnswer(1)->GetText(), model::kPlainTextKind)),
                  std::to_string(length * width));

        // The picture and the plots, with their sizes.
        CArxCountedRef<model::MResourceManager> manager = test->Exam().GetResourceManager();
        ASSERT_TRUE(manager.IsSet());
        std::vector<std::string> resources;
        for (int q : {4, 5}) {
          model::MResourceNameList names;
          test->Questions()[q]->GetQuestionText()->CollectResourceNames(names);
          for (int32_t i = 0; i < names.GetCount(); ++i) {
            CArxCountedRef<model::MResource> resource = manager->FindByName(names.At(i));
            ASSERT_TRUE(resource.IsSet()) << names.At(i).SystemText();
            int32_t w = 0;
            int32_t h = 0;
            if (auto* picture = model::MGraphicResource::From(resource.Get())) {
              w = picture->GetWidth();
              h = picture->GetHeight();
            } else if (auto* plot = model::MFunctionPlotResource::From(resource.Get())) {
              plot->GetPixelSize(w, h);
            }
            resources.push_back(Utf8(Utf16(resource->GetKindText())) + " " + std::to_string(w) + "x" +
                                std::to_string(h) +
                                (resource->GetResourceSize() > 0 ? " with data" : " empty"));
          }
        }
        EXPECT_EQ(resources, (std::vector<std::string>{"FPlot 160x160 with data", "FPlot 200x200 with data",
                                                       "WindowsMetaFile 160x120 with data"}));

        ExpectGolden("sample-summary.xml", Utf8(Utf16(test->Document().ExportXml())));
      });
      EXPECT_TRUE(played.inspected);
      EXPECT_NE(played.report.find(BlocksLine(size)), std::string::npos) << played.report;
      fs::remove_all(root);
    });
    descriptions.push_back(ReadFile(seen));
    fs::remove(seen);
  }
  for (const std::string& description : descriptions) EXPECT_EQ(description, descriptions.front());
}

// Each form cut short or damaged in the stream, and a store whose file
// type is that of a newer or of no test, is refused with its text; the
// instance goes as usual.
TEST(SampleStreamTest, ACutOrForeignFormIsRefusedClearly) {
  struct Case {
    const char* what;
    fs::path file;
    std::size_t keep;        // bytes kept; 0 keeps all
    std::uint32_t fileType;  // written over the first long; 0 leaves it
    std::size_t flip;        // a byte inverted; 0 none
    const char* expected;
  };
  const fs::path sample(NPOVEQ_SAMPLE_FORMS_DIR);
  const fs::path otherWriter(NPOVEQ_OTHER_WRITER_DIR);
  const Case cases[] = {
      {"store cut to half", sample / "store.tst", 20000, 0, 0, kDamagedTestText},
      {"store cut in its header", sample / "store.tst", 200, 0, 0, kNotCompatibleText},
      {"rdc1 cut short", sample / "rdc1.tst", 3000, 0, 0, kDamagedTestText},
      {"gzip cut short", sample / "gzip.tst", 2000, 0, 0, kDamagedTestText},
      // An archive without its directory is no archive: taken as it came,
      // it is no store either.
      {"zip cut short", sample / "zip.tst", 2500, 0, 0, kNotCompatibleText},
      {"store of a newer version", sample / "store.tst", 0, 0x4F56000C, 0, kNewerVersionText},
      {"store of another kind", sample / "store.tst", 0, 0x12345678, 0, kNotCompatibleText},
      {"GZIP buffer cut short", otherWriter / "planets.tst", 2000, 0, 0, kDamagedTestText},
      {"GZIP buffer with a damaged stream", otherWriter / "planets.tst", 0, 0, 1000, kDamagedTestText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunInFreshProcess([&] {
      fs::path root = MakeRoot("sample-cut-");
      std::string bytes = ReadFile(c.file);
      ASSERT_GT(bytes.size(), std::max(c.keep, c.flip));
      if (c.keep != 0) bytes.resize(c.keep);
      if (c.fileType != 0) {
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(c.fileType >> (24 - 8 * i));
      }
      if (c.flip != 0) bytes[c.flip] = static_cast<char>(~bytes[c.flip]);
      std::ofstream(root / "exam.tst", std::ios::binary) << bytes;
      Played played = PlayForm(root, [&](PluginInstance& instance) {
        std::string message;
        EXPECT_EQ(OpenReceived(instance, &message), nullptr);
        EXPECT_EQ(message, c.expected);
      });
      EXPECT_TRUE(played.inspected);
      fs::remove_all(root);
    });
  }
}

// ---- A test written by another program.

std::string OtherWriterFile(const char* name) { return ReadFile(fs::path(NPOVEQ_OTHER_WRITER_DIR) / name); }

std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The forms the plug-in unpacks, written field by field here rather than
// by our packers: a GZIP buffer around zlib's stream at a given level, and
// RDC1 of stored blocks.
std::string GzipBuffer(const std::string& plain, int level) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  std::string stream(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                      reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), level),
            Z_OK);
  stream.resize(length);
  return "GZIP" + Le32(static_cast<std::uint32_t>(plain.size())) +
         Le32(static_cast<std::uint32_t>(stream.size() + 12)) + stream;
}

std::string StoredRdc1(const std::string& plain) {
  std::string packed = "RDC1" + Le32(static_cast<std::uint32_t>(plain.size()));
  for (std::size_t at = 0; at < plain.size(); at += 16384) {
    const std::size_t size = std::min<std::size_t>(16384, plain.size() - at);
    const auto mark = static_cast<std::uint16_t>(-static_cast<int>(size));
    packed += static_cast<char>(mark & 0xFF);
    packed += static_cast<char>(mark >> 8);
    packed += plain.substr(at, size);
  }
  return packed + std::string(2, '\0');
}

// A gzip file, as zlib's own gzip writer makes it.
std::string GzipFile(const fs::path& scratch, const std::string& plain) {
  gzFile file = gzopen(scratch.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(gzwrite(file, plain.data(), static_cast<unsigned>(plain.size())), static_cast<int>(plain.size()));
  EXPECT_EQ(gzclose(file), Z_OK);
  return ReadFile(scratch);
}

// Each question: points and text, then its answers (correct ones marked)
// or its true/false statement, a line each; texts as plain text.
std::vector<std::string> ListQuestions(ReceivedTest& test) {
  std::vector<std::string> lines = {"title: " + Utf8(Utf16(test.Title()))};
  for (const CArxCountedRef<model::MQuestion>& question : test.Questions()) {
    lines.push_back(std::to_string(question->GetPoints()) +
                    " pt: " + Utf8(Exported(question->GetQuestionText(), model::kPlainTextKind)));
    if (question->GetKind() == 4) lines.push_back(question->GetTrueFalseAnswer() ? "  true" : "  false");
    for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
      CArxCountedRef<model::MAnswer> answer = question->GetAnswer(i);
      lines.push_back("  " + Utf8(Exported(answer->GetText(), model::kPlainTextKind)) +
                      (answer->GetFlag2() ? " *" : ""));
    }
  }
  return lines;
}

// A test written by another program from the format's description alone,
// as it packed it (a GZIP buffer) and as its bare store, and that store in
// every other form a test may arrive in, streamed block by block and handed
// over whole: each opens with the questions and answers its summary
// (planets.json) lists.
TEST(SampleStreamTest, ATestFromAnotherWriterOpensInEveryForm) {
  const std::string store = OtherWriterFile("planets-store.tst");
  ASSERT_EQ(store.size(), 49032u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"planets.tst, a GZIP buffer", OtherWriterFile("planets.tst")},
      {"planets-store.tst, a bare store", store},
      {"a GZIP buffer over several stream blocks", GzipBuffer(store, Z_NO_COMPRESSION)},
      {"a GZIP buffer at the best compression", GzipBuffer(store, Z_BEST_COMPRESSION)},
      {"RDC1 of stored blocks", StoredRdc1(store)},
      {"a gzip file", GzipFile(fs::temp_directory_path() / ("planets-" + std::to_string(::getpid())), store)},
  };
  using ::testing::StartsWith;
  // The equation after question 5's words is left to the texts' own tests.
  const auto expected =
      ::testing::ElementsAre("title: planets", "2 pt: Which planet is the largest?", "  Mars", "  Jupiter *",
                             "  Venus", "1 pt: Pick the odd number.", "  2", "  7 *", "  4",
                             "1 pt: Venus is closer to the sun than the earth is.", "  true",
                             "1 pt: Which of these is not a planet?", "  Moon *", "  Mars", "  Earth",
                             StartsWith("3 pt: Solve for y: "), "  y = 3", "  y = 7 *", "  y = 10",
                             "1 pt: How many moons has the earth?", "  1 *");
  for (const Case& c : cases) {
    for (const char* userAgent : {"Mozilla/4.0 (stand-in)", "AxHolder 1.1b"}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << userAgent);
      RunInFreshProcess([&] {
        fs::path root = MakeRoot("other-writer-");
        std::ofstream(root / "exam.tst", std::ios::binary) << c.bytes;
        Played played = PlayForm(
            root,
            [&](PluginInstance& instance) {
              std::string message;
              std::unique_ptr<ReceivedTest> opened = OpenReceived(instance, &message);
              ASSERT_NE(opened, nullptr) << message;
              EXPECT_EQ(opened->Document().GetVersionStatus(), 1);
              EXPECT_THAT(ListQuestions(*opened), expected);
            },
            userAgent);
        EXPECT_TRUE(played.inspected);
        fs::remove_all(root);
      });
    }
  }
  fs::remove(fs::temp_directory_path() / ("planets-" + std::to_string(::getpid())));
}

}  // namespace
}  // namespace npoveq::shell
