// The sample writer: engines up, document made, forms saved, engines down.
#include "SampleWriter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include "SampleBuilder.h"
#include "algo/testing/RandomSeed.h"
#include "base/PathString.h"
#include "base/UnicodeString.h"
#include "model/MExam.h"
#include "model/MNodeArray.h"
#include "model/PackCodec.h"
#include "model/testing/ResourceTesting.h"
#include "shell/PluginStartup.h"
#include "toolkit/Toolkit.h"
#include "win32/LayerConfig.h"

namespace npoveq::sampletest {
namespace {

namespace fs = std::filesystem;
using model::CArxCountedRef;

constexpr const char* kStorePath = "C:\\sample\\store\\sample.tst";
constexpr const char* kZipPath = "C:\\sample\\zip\\sample.tst";
// The garden store shares the main store's directory, which WriteSample makes ahead of time under
// the work root as c/sample/store.
constexpr const char* kGardenPath = "C:\\sample\\store\\garden.tst";
constexpr const char* kExamTitle = "Sample test: measures, roots and a garden";
constexpr const char* kGardenTitle = "The garden bed";
// 1 December 2026, 09:00 UTC: the date every resource of the sample carries.
constexpr std::time_t kSampleTime = 1796115600;
// WriteSample installs this as the resource clock, so every resource carries the same time.
// Together with the fixed random seed and UTC, two runs give byte-identical stores, as
// SampleToolTest checks.
std::time_t SampleClock() { return kSampleTime; }

constexpr const char* kExamDescription = "A sample test written by the sample tool.";

// Returns false only when the file cannot be opened or a read fails. An empty file still returns
// true, so WriteForms rejects empty bytes separately.
bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes the bytes under a fresh name beside the target and renames it into
// place; nothing is left behind when any step fails.
std::string WriteInPlace(const std::string& target, const std::string& bytes) {
  fs::path path(target);
  fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // The temporary name sits in the target's own directory, so the later rename never crosses
  // filesystems. For example, out/sample.tst gets out/.sample.tst.XXXXXX. An empty parent means
  // the current directory.
  std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp rewrites the XXXXXX in pattern itself, so pattern then holds the real temporary name.
  // The same string is used later to set permissions, rename and remove.
  int fd = ::mkstemp(pattern.data());
  // A missing directory, or one that is really a file, fails here before anything is created. The
  // tool test expects this message.
  if (fd < 0) return "cannot write in " + directory.string();
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from done. A zero or negative
  // return stops it with done short of the size.
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  // fsync runs only when every byte went out, so the data is on disk before the name appears.
  const bool whole = done == bytes.size() && ::fsync(fd) == 0;
  // Closed whether or not the write succeeded, so the descriptor never leaks.
  const bool closed = ::close(fd) == 0;
  std::error_code error;
  if (whole && closed) {
    // Widened to owner read/write plus group and others read, in place of the owner-only mode
    // mkstemp creates the file with.
    fs::permissions(
        pattern,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
        error);
    // The rename replaces any earlier file at the target in one step. A reader sees either the old
    // form or the new one, never half of either.
    fs::rename(pattern, path, error);
    if (!error) return {};
  }
  // Reached on any failed step, so no temporary file is left beside the target.
  fs::remove(pattern, error);
  return "cannot write " + target;
}

// A directory of the layer's own for the run, removed when it goes.
class WorkRoot {
 public:
  WorkRoot() {
    std::string pattern = (fs::temp_directory_path() / "sampletest-XXXXXX").string();
    // If mkdtemp fails, path_ stays empty; WriteSample checks for that and gives up before
    // configuring anything.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkRoot() {
    std::error_code error;
    // Uses the error_code overload so the destructor cannot throw; an empty path means nothing was
    // made.
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  WorkRoot(const WorkRoot&) = delete;
  WorkRoot& operator=(const WorkRoot&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the saved store back: every question the builder made is there
// with its text.
std::string CheckStore(const char* path, int32_t questions) {
  CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString(path)));
  // Read-only, so the check cannot alter the store it verifies.
  if (!document->Open(/*writable=*/false)) return "the saved store cannot be opened";
  std::string error;
  {
    CArxCountedRef<model::MProblemSet> exam = document->GetExam();
    CArxCountedRef<model::MNode> root;
    if (exam.IsSet()) root = exam->GetRootNode();
    model::MNodeArray nodes;
    if (root.IsSet()) root->CollectQuestionNodes(nodes);
    // A count mismatch sets error, which also keeps the loop below from running.
    if (nodes.Count() != questions) error = "the saved store does not hold every question";
    // Stops at the first question without text; the message counts questions from 1.
    for (int32_t i = 0; error.empty() && i < nodes.Count(); ++i) {
      CArxCountedRef<model::MQuestion> question = nodes.At(i)->GetQuestion();
      CArxCountedRef<model::MFormattedText> text;
      if (question.IsSet()) text = question->GetQuestionText();
      if (text.IsNull() || !text->HasText()) error = "the saved store lost question " + std::to_string(i + 1);
    }
  }
  document->Close();
  return error;
}

using QuestionGroup = void (*)(SampleBuilder&);

// Builds an exam of the groups in a new store at path and saves it.
std::string WriteStore(const char* path, const char* title, std::initializer_list<QuestionGroup> groups) {
  CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString(path)));
  // CreateFile makes the store and Open makes it writable; either failing ends the write.
  if (!document->CreateFile() || !document->Open(/*writable=*/true)) return "cannot make the test's store";
  std::string error;
  int32_t questions = 0;
  {
    auto* exam = new model::MExam();
    // held keeps a counted reference to the exam while the raw pointer is used below.
    CArxCountedRef<model::MProblemSet> held(exam);
    document->AddObject(exam);
    exam->SetDescription(shell::UnicodeString(kExamDescription));
    CArxCountedRef<model::MNode> root = exam->NewSectionNode();
    exam->SetRootNode(root.Get());
    root->SetTitle(shell::UnicodeString(title));
    {
      // Every group runs, even after one has called Fail; only the builder's first recorded error
      // comes back. The builder's scope closes before the save.
      SampleBuilder builder(*document, *exam, *root);
      for (QuestionGroup group : groups) group(builder);
      error = builder.Error();
      questions = builder.QuestionCount();
    }
    // Saved only when no group failed.
    if (error.empty() && !document->SaveDocument()) error = "cannot save the test's store";
  }
  document->Close();
  // Checked only after Close, by reopening the file from disk with the builder's own question
  // count.
  if (error.empty()) error = CheckStore(path, questions);
  return error;
}

// Saves the packed store again as authoring saves a test: a zip archive of
// the store file and its XML summary.
std::string WriteZip(const fs::path& packed) {
  std::error_code code;
  // Copying the gzip pack to kZipPath gives authoring's save a packed test to open.
  // overwrite_existing lets repeated runs replace it.
  fs::path zipped(win32::NativePath(std::string_view(kZipPath)));
  fs::create_directories(zipped.parent_path(), code);
  fs::copy_file(packed, zipped, fs::copy_options::overwrite_existing, code);
  if (code) return "cannot copy the packed test";
  CArxCountedRef<model::MTestDocumentFile> document(
      new model::MTestDocumentFile(shell::PathString(kZipPath)));
  std::string error;
  // These steps short-circuit, so the first one that fails ends the sequence; the document is
  // closed either way.
  if (!document->OpenWorkingCopy() || !document->Open(/*writable=*/true) || !document->SaveDocument() ||
      !document->SaveWorkingCopy()) {
    error = "cannot save the test as a zip archive";
  }
  document->Close();
  return error;
}

// The full store is always written, because every packed form and the zip are made from it.
std::string WriteForms(const SampleForms& forms) {
  // Further groups of questions come here, each in a source of its own.
  if (std::string error = WriteStore(kStorePath, kExamTitle,
                                     {AddChoiceQuestions, AddShortAnswerQuestions, AddAngleQuestions,
                                      AddAlgorithmicQuestions, AddPictureQuestions, AddDeliveryQuestions});
      !error.empty()) {
    return error;
  }
  // The algorithmic question alone, for a page that previews it.
  if (!forms.garden.empty()) {
    // The garden store holds only AddAlgorithmicQuestions, so its bytes differ from the full
    // store's.
    if (std::string error = WriteStore(kGardenPath, kGardenTitle, {AddAlgorithmicQuestions}); !error.empty())
      return error;
  }
  const fs::path store(win32::NativePath(std::string_view(kStorePath)));
  const fs::path garden(win32::NativePath(std::string_view(kGardenPath)));
  const fs::path rdc1 = store.parent_path() / "sample.rdc1";
  const fs::path gzip = store.parent_path() / "sample.gzip";
  // PackFile returns 0 on success; both packs sit beside the store, and WriteZip is built from the
  // gzip one.
  if (model::PackFile(store.c_str(), rdc1.c_str(), model::kPackRdc1) != 0 ||
      model::PackFile(store.c_str(), gzip.c_str(), model::kPackGzip) != 0) {
    return "cannot pack the test";
  }
  if (std::string error = WriteZip(gzip); !error.empty()) return error;
  // Each target is paired with the file it copies. zip and zipCopy read the same source, so their
  // bytes match.
  const std::pair<const std::string*, fs::path> made[] = {
      {&forms.store, store},
      {&forms.rdc1, rdc1},
      {&forms.gzip, gzip},
      {&forms.zip, fs::path(win32::NativePath(std::string_view(kZipPath)))},
      {&forms.zipCopy, fs::path(win32::NativePath(std::string_view(kZipPath)))},
      {&forms.garden, garden},
  };
  for (const auto& [target, source] : made) {
    // An empty path skips the form; main always sets zip from its second argument.
    if (target->empty()) continue;
    std::string bytes;
    if (!ReadWhole(source, &bytes) || bytes.empty()) return "cannot read back " + source.string();
    // Forms are placed in table order and stop at the first failure. Those already renamed stay;
    // later ones are never touched.
    if (std::string error = WriteInPlace(*target, bytes); !error.empty()) return error;
  }
  return {};
}

}  // namespace

std::string WriteSample(const std::string& homeDirectory, const SampleForms& forms) {
  // Checked before anything is configured or started, so this failure leaves no work directory.
  if (homeDirectory.empty() || !fs::is_directory(homeDirectory)) {
    return "no plug-in directory " + homeDirectory;
  }
  WorkRoot root;
  if (root.Path().empty()) return "cannot make a work directory";
  std::error_code code;
  // The work root gets a temp directory and the directory the store paths need; code is tested
  // once, after both calls.
  fs::create_directories(root.Path() / "temp", code);
  fs::create_directories(root.Path() / "c" / "sample" / "store", code);
  if (code) return "cannot make a work directory";
  win32::PathConfig config;
  config.root = root.Path().string();
  config.tempDirectory = (root.Path() / "temp").string();
  // The layer's paths and the home directory are set before PluginStartup, which starts the
  // engines with them.
  win32::SetPathConfig(config);
  toolkit::SetHomeDirectory(homeDirectory);
  // Shutdown runs even when startup fails.
  if (shell::PluginStartup() != 0) {
    shell::PluginShutdown();
    return "the engines did not start";
  }
  algo::testing::SetRandomSeed(kSampleRandomSeed);
  // Dates are written in universal time whatever the machine's zone.
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // The previous clock is kept and restored after the forms are written, before the engines go
  // down.
  model::testing::ResourceClock clock = model::testing::SetResourceClock(SampleClock);
  std::string error = WriteForms(forms);
  model::testing::SetResourceClock(clock);
  shell::PluginShutdown();
  return error;
}

}  // namespace npoveq::sampletest
