// versionstamp: writes a version resource into a built library's
// ".npoveq_version" section, where GetFileVersionInfoW finds it.
//
//   versionstamp --version A.B.C.D [--product-version A.B.C.D]
//                [--string Name=Value]... [--output FILE] LIBRARY
//
// The resource holds the fixed file and product versions, the strings
// "FileVersion" and "ProductVersion" (the texts as given, the product
// version being the file version unless one is given), then each --string
// in order, in one US English Unicode table. Without --output the library
// is stamped in place; either way the file is written beside its target
// and renamed over it, so a failed stamp leaves the target as it was.
// Exit status: 0 done, 1 a bad command line, 2 a file that cannot be
// read, stamped or written.
#include "win32/LayerConfig.h"
#include "win32/WinVer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "versionstamp: %s\n"
               "usage: versionstamp --version A.B.C.D [--product-version A.B.C.D] [--string Name=Value]... "
               "[--output FILE] LIBRARY\n",
               why);
  return 1;
}

int Failure(const std::string& why) {
  std::fprintf(stderr, "versionstamp: %s\n", why.c_str());
  return 2;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes->resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

/// Writes bytes to a new file beside path and renames it over path, with
/// the mode the target had (or the source's).
bool WriteOver(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
  std::string temporary = path + ".stamp-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0)
      ok = false;
    else
      done += std::size_t(put);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using npoveq::win32::FromUtf8;
  std::string version;
  std::string productVersion;
  std::string output;
  std::string library;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--version" && hasValue) {
      version = argv[++i];
    } else if (argument == "--product-version" && hasValue) {
      productVersion = argv[++i];
    } else if (argument == "--output" && hasValue) {
      output = argv[++i];
    } else if (argument == "--string" && hasValue) {
      std::string_view entry = argv[++i];
      std::size_t equals = entry.find('=');
      if (equals == 0 || equals == std::string_view::npos) return Usage("a --string needs Name=Value");
      strings.emplace_back(FromUtf8(entry.substr(0, equals)), FromUtf8(entry.substr(equals + 1)));
    } else if (!argument.empty() && argument[0] != '-' && library.empty()) {
      library = argv[i];
    } else {
      return Usage(("unexpected argument " + std::string(argument)).c_str());
    }
  }
  if (version.empty() || library.empty()) return Usage("a version and a library are needed");
  if (productVersion.empty()) productVersion = version;

  npoveq::win32::VersionResourceSpec spec;
  if (!npoveq::win32::ParseFileVersion(version, &spec.fileVersionMS, &spec.fileVersionLS))
    return Usage(("not a file version: " + version).c_str());
  if (!npoveq::win32::ParseFileVersion(productVersion, &spec.productVersionMS, &spec.productVersionLS))
    return Usage(("not a product version: " + productVersion).c_str());
  spec.strings = {{u"FileVersion", FromUtf8(version)}, {u"ProductVersion", FromUtf8(productVersion)}};
  spec.strings.insert(spec.strings.end(), strings.begin(), strings.end());

  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::stat(library.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !ReadFile(library, &bytes))
    return Failure("cannot read " + library);
  std::vector<std::uint8_t> stamped;
  std::string error;
  if (!npoveq::win32::WriteVersionSection(bytes, npoveq::win32::MakeVersionResource(spec), &stamped, &error))
    return Failure(library + ": " + error);
  std::string target = output.empty() ? library : output;
  if (!WriteOver(target, stamped, info.st_mode & 07777)) return Failure("cannot write " + target);
  return 0;
}
