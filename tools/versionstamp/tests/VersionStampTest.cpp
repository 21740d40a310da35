// versionstamp: the build's stamp on the plug-in, copies stamped with other
// versions as an installation's tests need them, and what the tool refuses.
#include "npapi/NPAPI.h"
#include "npapi/PluginLibrary.h"
#include "npapi/testing/FreshProcess.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Declared here so posix_spawn can hand the test's own environment to the tool.
extern char** environ;

namespace npoveq::win32 {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory under /tmp, with the layer's path configuration pointed at it
// and the layer reset before and after, so no stamped copy or layer state carries from one test to
// the next.
class VersionStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/versionstamp-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    PathConfig config;
    // Windows paths resolve beneath this root; the second test builds "C:\Program Files\..." as
    // root + "/c/Program Files/...".
    config.root = root;
    config.tempDirectory = root + "/temp";
    SetPathConfig(config);
    testing::ResetLayer();
  }
  void TearDown() override {
    testing::ResetLayer();
    // Removes the directory tree, including every stamped copy a test made.
    fs::remove_all(root);
  }

  /// Runs the tool with arguments; its exit status, or -1.
  static int Stamp(std::vector<std::string> arguments) {
    // The tool's path serves both as the program to spawn and as its argv[0].
    arguments.insert(arguments.begin(), NPOVEQ_VERSIONSTAMP_PATH);
    std::vector<char*> argv;
    // data() gives non-const pointers into the strings of arguments, which outlive the spawn
    // because arguments is a local copy.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's stderr goes to /dev/null, so its usage and failure messages stay out of test
    // output; only the exit status is checked.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 lets a failed spawn, or a child that did not exit normally, be told apart from the tool's
    // own statuses 0, 1 and 2.
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  /// A string of the file's version resource, found as a host finds its
  /// "FileVersion": through the first translation.
  static std::u16string VersionString(const std::u16string& file, const char16_t* name) {
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    std::vector<std::uint8_t> block(size);
    // A size of 0 means the file has no version resource, and the empty block is never queried.
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return u"<none>";
    LPVOID value = nullptr;
    UINT length = 0;
    // Each translation is a pair of little-endian 16-bit values, language then code page; fewer
    // than 4 bytes means there is no whole pair.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
      return u"<no translation>";
    const auto* pair = static_cast<const std::uint8_t*>(value);
    char key[9];
    // Bytes 09 04 B0 04 give 0x0409 and 0x04B0, so the key is "040904B0".
    std::snprintf(key, sizeof key, "%04X%04X", pair[0] | pair[1] << 8, pair[2] | pair[3] << 8);
    std::u16string path = u"\\StringFileInfo\\" + FromUtf8(key) + u"\\" + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length))
      return u"<no " + std::u16string(name) + u">";
    // The value points into block, so it is copied into the returned string before block is freed.
    return static_cast<const char16_t*>(value);
  }

  static std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // tellg gives -1 when the file could not be opened; clamping it to 0 turns a missing file into
    // an empty vector.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  std::string root;
};

TEST_F(VersionStampTest, TheBuiltPluginCarriesItsVersionAndMimeTypes) {
  std::u16string plugin = FromUtf8(NPOVEQ_PLUGIN_PATH);
  EXPECT_EQ(VersionString(plugin, u"FileVersion"), FromUtf8(NPOVEQ_PLUGIN_VERSION));
  EXPECT_EQ(VersionString(plugin, u"MIMEType"), u"application/x-tst-file|application/x-iwk-file");
  EXPECT_EQ(VersionString(plugin, u"FileExtents"), u"tst|iwk");
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(ParseFileVersion(NPOVEQ_PLUGIN_VERSION, &ms, &ls));
  std::vector<std::uint8_t> block(GetFileVersionInfoSizeW(plugin.c_str(), nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(plugin.c_str(), 0, DWORD(block.size()), block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  // The root query "\" yields the fixed file info, which must match the parsed build version.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
}

TEST_F(VersionStampTest, CopiesOfTwoVersionsStillLoad) {
  std::string ie = root + "/c/Program Files/Internet Explorer/Plugins";
  std::string netscape = root + "/c/Program Files/Netscape/Communicator/Program/Plugins";
  fs::create_directories(ie);
  fs::create_directories(netscape);
  std::vector<std::uint8_t> original = Bytes(NPOVEQ_PLUGIN_PATH);
  // With --output the stamped image goes to a new file, and the built library is only read.
  ASSERT_EQ(Stamp({"--version", "7.4.0.2", "--output", ie + "/npoveqplugin.dll", NPOVEQ_PLUGIN_PATH}), 0);
  fs::copy_file(NPOVEQ_PLUGIN_PATH, netscape + "/npoveqplugin.dll");
  // The copy is stamped in place, with one extra string.
  ASSERT_EQ(Stamp({"--version", "7.4.0.1", "--string", "Comments=packaged", netscape + "/npoveqplugin.dll"}),
            0);
  EXPECT_EQ(Bytes(NPOVEQ_PLUGIN_PATH), original) << "stamping a copy leaves the built library alone";

  EXPECT_EQ(VersionString(u"C:\\Program Files\\Internet Explorer\\Plugins\\npoveqplugin.dll", u"FileVersion"),
            u"7.4.0.2");
  // A short-name and upper-case spelling of the Netscape path must reach the same file.
  EXPECT_EQ(
      VersionString(u"C:\\PROGRA~1\\Netscape\\COMMUN~1\\Program\\Plugins\\NPOVEQPLUGIN.DLL", u"FileVersion"),
      u"7.4.0.1");
  EXPECT_EQ(VersionString(FromUtf8(netscape + "/npoveqplugin.dll"), u"Comments"), u"packaged");
  EXPECT_EQ(VersionString(FromUtf8(netscape + "/npoveqplugin.dll"), u"MIMEType"), u"<no MIMEType>")
      << "a stamp replaces the whole resource";

  // Nothing a loader reads has moved: the file's bytes are the same up to
  // the header's pointer to its section table.
  std::vector<std::uint8_t> copy = Bytes(ie + "/npoveqplugin.dll");
  // The copy matches the original from 0x40 onward, so the stamp only appends bytes. Of the
  // 64-byte header only 0x28 to 0x40 may change, which in a 64-bit ELF header holds the section
  // table's offset, the flags and the counts.
  ASSERT_GT(copy.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin() + 0x40, original.end(), copy.begin() + 0x40));
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 0x28, copy.begin()));
  // The new file takes its mode from the source, since the target did not exist before.
  EXPECT_EQ(fs::status(ie + "/npoveqplugin.dll").permissions(), fs::status(NPOVEQ_PLUGIN_PATH).permissions());
  // The copy is loaded in a separate process; ie is captured by value.
  npapi::testing::RunInFreshProcess([ie] {
    std::string error;
    std::unique_ptr<npapi::PluginLibrary> library =
        npapi::PluginLibrary::Load(ie + "/npoveqplugin.dll", &error);
    ASSERT_NE(library, nullptr) << error;
    NPPluginFuncs funcs{};
    funcs.size = sizeof funcs;
    EXPECT_EQ(library->GetEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_NE(funcs.newp, nullptr);
  });
}

TEST_F(VersionStampTest, BadCommandsAndFilesChangeNothing) {
  std::string text = root + "/readme.txt";
  std::ofstream(text) << "not a library";
  std::string library = root + "/copy.so";
  fs::copy_file(NPOVEQ_PLUGIN_PATH, library);
  std::vector<std::uint8_t> before = Bytes(library);
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // Status 1 marks command-line errors: a malformed version, a part too large for 16 bits, an
  // empty string name, a missing version or library, or two libraries. Status 2 marks a missing
  // file, a directory, a non-library, or an output folder that does not exist.
  const Case cases[] = {
      {{"--version", "7.x", library}, 1},
      {{"--version", "1.2.3.4.5", library}, 1},
      {{"--version", "70000.0.0.0", library}, 1},
      {{"--version", "7.4.0.1", "--product-version", "7,4", library}, 1},
      {{"--version", "7.4.0.1", "--string", "=value", library}, 1},
      {{"--version", "7.4.0.1"}, 1},
      {{library}, 1},
      {{"--version", "7.4.0.1", library, library}, 1},
      {{"--version", "7.4.0.1", root + "/missing.so"}, 2},
      {{"--version", "7.4.0.1", root}, 2},
      {{"--version", "7.4.0.1", text}, 2},
      {{"--version", "7.4.0.1", "--output", root + "/no/such/folder/x.so", library}, 2},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    // A failure message names the command line that caused it.
    SCOPED_TRACE(line);
    EXPECT_EQ(Stamp(c.arguments), c.status);
  }
  EXPECT_EQ(Bytes(library), before);
  EXPECT_EQ(Bytes(text),
            std::vector<std::uint8_t>({'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y'}));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the two files placed here remain, so no ".stamp-" temporary file and no temp directory
  // were left.
  EXPECT_EQ(left, (std::vector<std::string>{"copy.so", "readme.txt"})) << "no temporary file stays behind";
}

}  // namespace
}  // namespace npoveq::win32
