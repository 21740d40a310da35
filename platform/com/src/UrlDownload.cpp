// URLDownloadToCacheFileA: a URL fetched into a new file of the cache
// folder, with progress told to the caller's status callback.
#include "com/UrlMon.h"

#include "Url.h"
#include "UrlSource.h"

#include "com/ComPtr.h"
#include "com/ExDisp.h"
#include "com/Sandbox.h"

#include "win32/LayerConfig.h"
#include "win32/WinNls.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

namespace npoveq::com {
namespace {

constexpr char kDownloadAgent[] = "Mozilla/4.0 (compatible)";
constexpr std::size_t kPiece = 64 * 1024;
constexpr int kNameAttempts = 16;

std::u16string FromAnsi(std::string_view text) {
  // The result is cut to the length the conversion reports, and to empty when it reports failure;
  // ToAnsi below does the same.
  std::u16string wide(text.size(), u'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                   static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return wide;
}

std::string ToAnsi(std::u16string_view text) {
  std::string narrow(text.size() * 2 + 1, '\0');
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                                   static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return narrow;
}

/// The address of the page that holds caller, through its service
/// provider's browser; empty when there is none.
std::string PageUrlOf(IUnknown* caller) {
  // Each step, caller to service provider to browser to its LocationURL, can fail; any failure
  // gives empty, and URLDownloadToCacheFileA then refuses a relative URL.
  if (caller == nullptr) return {};
  ComPtr<IServiceProvider> provider;
  if (FAILED(caller->QueryInterface(IID_IServiceProvider, provider.PutVoid())) || !provider) return {};
  ComPtr<IWebBrowserApp> browser;
  if (FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowserApp, browser.PutVoid())) || !browser)
    return {};
  Bstr url;
  if (FAILED(browser->get_LocationURL(url.Put()))) return {};
  return ToAnsi(url.Text());
}

/// Letters, digits, "-" and "_" of text, at most most of them.
std::string NameCharacters(std::string_view text, std::size_t most) {
  std::string out;
  for (char c : text) {
    // Only kept characters count toward most, so it bounds the result, not how much of text is
    // scanned.
    if (out.size() == most) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  }
  return out;
}

struct CacheName {
  std::string stem;       ///< before the random part
  std::string extension;  ///< with its dot, or empty
};

CacheName CacheNameFor(const std::string& url) {
  UrlParts parts = SplitUrl(url);
  // rfind gives npos when the path has no slash, and npos + 1 wraps to 0, taking the whole path.
  std::string last = parts.path.substr(parts.path.rfind('/') + 1);
  std::string decoded;
  if (!PercentDecode(last, &decoded)) decoded = last;
  std::size_t dot = decoded.rfind('.');
  CacheName name;
  // For a last segment My%20Report.v2.pdf the decoded text is My Report.v2.pdf, the stem
  // MyReportv2 and the extension .pdf; with no dot the whole text is the stem.
  name.stem = NameCharacters(decoded.substr(0, dot), 40);
  if (name.stem.empty()) name.stem = "download";
  if (dot != std::string::npos) {
    std::string extension = NameCharacters(decoded.substr(dot + 1), 8);
    if (!extension.empty()) name.extension = "." + extension;
  }
  return name;
}

/// A file of the cache folder being written; removed unless kept.
class CacheFile {
 public:
  CacheFile() = default;
  ~CacheFile() {
    // Every early return of the download after Create goes through here, so a partial file is
    // closed and removed.
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
  CacheFile(const CacheFile&) = delete;
  CacheFile& operator=(const CacheFile&) = delete;

  /// Creates the file exclusively under a name of 16 random hexadecimal
  /// digits between the stem and the extension, readable by its owner only.
  bool Create(const CacheName& name) {
    std::string folder = win32::NativePath(kCacheFolder);
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    // A new random name is tried only when the last one already exists; any other open error or a
    // short getrandom read ends the attempt.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      unsigned char random[8];
      if (::getrandom(random, sizeof random, 0) != sizeof random) return false;
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string leaf = name.stem + "[";
      for (unsigned char byte : random) {
        leaf += kHex[byte >> 4];
        leaf += kHex[byte & 15];
      }
      leaf += "]" + name.extension;
      std::string candidate = folder + "/" + leaf;
      // O_EXCL never opens an existing file and O_NOFOLLOW refuses a symbolic link as the last
      // component, so the name found is a newly made file.
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        path = candidate;
        // The name handed to the caller: the cache folder in the code page encoding followed by
        // the same leaf.
        windowsName = ToAnsi(kCacheFolder) + leaf;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool Write(const char* bytes, std::size_t size) {
    while (size > 0) {
      // Loops over partial writes and retries on EINTR; a write of zero bytes counts as failure,
      // so the loop cannot spin.
      ssize_t put = ::write(fd, bytes, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  /// Closes the file and keeps it; false when the close fails.
  bool Keep() {
    int closing = fd;
    // fd is cleared before close, so the destructor never closes it again; when close fails kept
    // stays false and the file is removed.
    fd = -1;
    if (::close(closing) != 0) return false;
    kept = true;
    return true;
  }

  std::string windowsName;

 private:
  int fd = -1;
  std::string path;
  bool kept = false;
};

HRESULT ResultOf(UrlError error) {
  switch (error) {
    case UrlError::FileNotFound:
      return INET_E_OBJECT_NOT_FOUND;
    case UrlError::AccessDenied:
      return E_ACCESSDENIED;
    case UrlError::UnknownScheme:
      return INET_E_UNKNOWN_PROTOCOL;
    case UrlError::Aborted:
      return E_ABORT;
    default:
      return E_FAIL;
  }
}

// OnProgress takes ULONG counts, so larger values saturate at the maximum instead of wrapping.
ULONG Clamped(std::uint64_t value) {
  return value > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                   : static_cast<ULONG>(value);
}

}  // namespace
}  // namespace npoveq::com

using namespace npoveq::com;

extern "C" HRESULT URLDownloadToCacheFileA(LPUNKNOWN caller, LPCSTR url, LPSTR fileName, DWORD size, DWORD,
                                           IBindStatusCallback* callback) {
  if (url == nullptr || fileName == nullptr) return E_INVALIDARG;
  std::string target = url;
  // A URL without a scheme is resolved against the address of the page holding caller, with dot
  // segments removed.
  if (SchemeOf(target).empty()) {
    std::string page = PageUrlOf(caller);
    std::string resolved;
    if (page.empty() || !ResolveReference(page, target, true, &resolved)) return INET_E_UNKNOWN_PROTOCOL;
    target = resolved;
  }
  std::string scheme = SchemeOf(target);
  if (scheme != "http" && scheme != "https" && scheme != "file") return INET_E_UNKNOWN_PROTOCOL;
  // The name's length is known before anything is fetched: the random part
  // has a fixed size.
  CacheName name = CacheNameFor(target);
  // 18 is the [ and ] around the 16 hexadecimal digits, so the name copied out later has exactly
  // this length; with a 20-byte folder, stem download and .pdf it is 50, and size must be at least
  // 51 to hold the NUL.
  std::size_t nameLength = ToAnsi(kCacheFolder).size() + name.stem.size() + 18 + name.extension.size();
  if (nameLength + 1 > size) return E_OUTOFMEMORY;

  auto report = [callback](std::uint64_t progress, std::uint64_t most, ULONG status,
                           const std::string& text) {
    // A null callback never stops the download; otherwise only an E_ABORT reply does, and other
    // failure codes are ignored.
    if (callback == nullptr) return true;
    std::u16string wide = FromAnsi(text);
    return callback->OnProgress(Clamped(progress), Clamped(most), status, wide.c_str()) != E_ABORT;
  };
  UrlOpenOptions options;
  options.agent = kDownloadAgent;
  ReadPreconfiguredProxy(&options);
  options.progress = [&report](UrlStep step, const std::string& text) {
    static constexpr ULONG kStatus[] = {BINDSTATUS_FINDINGRESOURCE, BINDSTATUS_CONNECTING,
                                        BINDSTATUS_SENDINGREQUEST, BINDSTATUS_REDIRECTING};
    // kStatus is indexed by the step's value, so its four entries must stay in the order of
    // UrlStep.
    return report(0, 0, kStatus[static_cast<int>(step)], text);
  };
  std::unique_ptr<UrlSource> source;
  if (UrlError error = OpenUrl(target, options, &source); error != UrlError::None) return ResultOf(error);
  int status = source->Status();
  // Only a 2xx status downloads; 404 and 410 map to not found, any other status to E_FAIL.
  if (status == 404 || status == 410) return INET_E_OBJECT_NOT_FOUND;
  if (status < 200 || status > 299) return E_FAIL;

  std::string type = source->ContentType();
  if (!type.empty() && !report(0, 0, BINDSTATUS_MIMETYPEAVAILABLE, type)) return E_ABORT;
  std::uint64_t most = source->Length().value_or(0);
  if (!report(0, most, BINDSTATUS_BEGINDOWNLOADDATA, target)) return E_ABORT;
  CacheFile file;
  // The file is created only after the response and the first reports succeed, so a refused or
  // aborted request leaves nothing in the cache folder.
  if (!file.Create(name)) return E_FAIL;
  std::string piece(kPiece, '\0');
  std::uint64_t done = 0;
  while (true) {
    std::size_t got = 0;
    if (source->Read(piece.data(), piece.size(), &got) != UrlError::None) return E_FAIL;
    // A read of zero bytes marks the end; a read error, write error or abort returns, and the
    // destructor removes the file.
    if (got == 0) break;
    if (!file.Write(piece.data(), got)) return E_FAIL;
    done += got;
    if (!report(done, most, BINDSTATUS_DOWNLOADINGDATA, target)) return E_ABORT;
  }
  if (!file.Keep()) return E_FAIL;
  // From here on the file is the caller's, even when it stops the report.
  std::string windowsName = file.windowsName;
  report(done, most, BINDSTATUS_CACHEFILENAMEAVAILABLE, windowsName);
  report(done, most, BINDSTATUS_ENDDOWNLOADDATA, target);
  // copy writes no terminator, so one is added; the length check before the download makes both
  // fit in size.
  windowsName.copy(fileName, windowsName.size());
  fileName[windowsName.size()] = '\0';
  return S_OK;
}
