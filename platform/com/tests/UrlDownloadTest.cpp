// URLDownloadToCacheFileA against the loopback server and the sandbox's
// plug-in folders: where the file lands, what the callback hears, and each
// way a download fails without leaving a file.
#include "support/UrlFixture.h"

#include "UrlSource.h"

#include "com/WinInet.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

namespace npoveq::com {
namespace {

class UrlDownloadTest : public UrlFixture {
 protected:
  struct Result {
    HRESULT hr = E_UNEXPECTED;
    std::string name;
  };

  // The buffer holds size characters. The name is copied up to its first NUL, and only on S_OK, so
  // it is empty on every failure.
  static Result Download(const std::string& url, IBindStatusCallback* callback = nullptr,
                         IUnknown* caller = nullptr, DWORD size = 1024) {
    Result result;
    std::string buffer(size, '\0');
    result.hr = URLDownloadToCacheFileA(caller, url.c_str(), buffer.data(), size, 0, callback);
    if (result.hr == S_OK) result.name = buffer.c_str();
    return result;
  }

  // A Windows file name is mapped to its native path and read whole. A missing file yields an
  // empty string.
  static std::string Contents(const std::string& windowsName) {
    std::ifstream in(win32::NativePath(std::string_view(windowsName)), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The file is written into the IE plug-in folder inside the sandbox, where file URLs may reach
  // it.
  void PlacePluginFile(const std::string& name, const std::string& text) {
    std::ofstream(win32::NativePath(std::u16string(kIEPluginFolder) + win32::FromUtf8(name)),
                  std::ios::binary)
        << text;
  }
};

TEST_F(UrlDownloadTest, LandsInANewUnforeseeableFileOfTheCacheFolder) {
  // There are two replies because the same URL is downloaded twice.
  TestHttpServer server({Reply(200, "test file bytes"), Reply(200, "test file bytes")});
  Result first = Download(Url(server, "/tests/sample.tst"));
  ASSERT_EQ(first.hr, S_OK);
  // The name keeps the URL's stem and extension, with sixteen uppercase hex digits in brackets
  // between them.
  EXPECT_TRUE(std::regex_match(
      first.name, std::regex(R"(C:\\WINDOWS\\Temporary Internet Files\\sample\[[0-9A-F]{16}\]\.tst)")))
      << first.name;
  EXPECT_EQ(Contents(first.name), "test file bytes");
  struct stat info {};
  ASSERT_EQ(::stat(win32::NativePath(std::string_view(first.name)).c_str(), &info), 0);
  // Only the owner's read and write bits are set.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the owner reads a downloaded test";
  EXPECT_TRUE(
      IsInsideFolder(win32::NativePath(std::string_view(first.name)), win32::NativePath(kCacheFolder)));

  Result second = Download(Url(server, "/tests/sample.tst"));
  ASSERT_EQ(second.hr, S_OK);
  // Downloading the same URL twice gives two distinct files, and both stay in the cache.
  EXPECT_NE(second.name, first.name) << "every download gets a file of its own";
  EXPECT_EQ(CacheFiles().size(), 2u);
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request line and its Host header, including the server's port, show what was sent.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /tests/sample.tst HTTP/1.1");
  EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos);
}

TEST_F(UrlDownloadTest, NamesFromHostileUrlsStayInsideTheCacheFolder) {
  TestHttpServer server({});
  // The fallback reply answers every request, so each hostile path still yields a file to inspect.
  server.SetFallbackReply(Reply(200, "x"));
  for (const char* path : {"/a/..%2F..%2F..%2Fescape.tst", "/%2e%2e/%2e%2e/evil.sh", "/x/", "/name%00.tst",
                           "/con.tst?x=/../y", "/%C3%A9t%C3%A9.t%2Fst"}) {
    SCOPED_TRACE(path);
    Result result = Download(Url(server, path));
    ASSERT_EQ(result.hr, S_OK);
    std::string native = win32::NativePath(std::string_view(result.name));
    EXPECT_TRUE(IsInsideFolder(native, win32::NativePath(kCacheFolder))) << native;
    // What follows the cache folder and its separator contains no '/', so each file lies directly
    // in the folder.
    EXPECT_EQ(native.substr(win32::NativePath(kCacheFolder).size() + 1).find('/'), std::string::npos);
  }
}

TEST_F(UrlDownloadTest, TheCallbackHearsEachStepInOrder) {
  TestHttpServer server(
      {Raw("HTTP/1.1 200 OK\r\nContent-Type: application/x-tst-file\r\nContent-Length: 6\r\n\r\n"
           "abcdef")});
  // The recorder logs every OnProgress call with its status, text and progress values.
  ComPtr<ProgressRecorder> recorder(new ProgressRecorder);
  std::string url = Url(server, "/q.tst");
  Result result = Download(url, recorder.Get());
  ASSERT_EQ(result.hr, S_OK);
  // The statuses must arrive in exactly this order.
  std::vector<ULONG> expected = {BINDSTATUS_FINDINGRESOURCE,        BINDSTATUS_CONNECTING,
                                 BINDSTATUS_SENDINGREQUEST,         BINDSTATUS_MIMETYPEAVAILABLE,
                                 BINDSTATUS_BEGINDOWNLOADDATA,      BINDSTATUS_DOWNLOADINGDATA,
                                 BINDSTATUS_CACHEFILENAMEAVAILABLE, BINDSTATUS_ENDDOWNLOADDATA};
  EXPECT_EQ(recorder->Statuses(), expected);
  const auto& calls = recorder->calls;
  // The first call names the host. Call 3 carries the MIME type, and call 4 (begin download)
  // carries the URL and the length of 6.
  EXPECT_EQ(calls.front().text, u"127.0.0.1");
  EXPECT_EQ(calls[3].text, u"application/x-tst-file");
  EXPECT_EQ(calls[4].text, win32::FromUtf8(url));
  EXPECT_EQ(calls[4].progressMax, 6u);
  // The second-to-last call carries the Windows name of the cache file, the same name Download
  // returned.
  EXPECT_EQ(calls[calls.size() - 2].text, win32::FromUtf8(result.name));
  EXPECT_EQ(calls.back().progress, 6u);
  EXPECT_EQ(calls.back().progressMax, 6u);
  EXPECT_TRUE(recorder->unexpected.empty()) << "only OnProgress is called";
}

TEST_F(UrlDownloadTest, ACallbackThatAbortsStopsTheDownloadWithoutAFile) {
  // The abort is tried at two points: before any data has been received, and while data is
  // arriving.
  for (ULONG status : {ULONG(BINDSTATUS_CONNECTING), ULONG(BINDSTATUS_DOWNLOADINGDATA)}) {
    SCOPED_TRACE(status);
    // Each pass gets its own server; the large body keeps the download in progress.
    TestHttpServer server({Reply(200, std::string(200000, 'z'))});
    ComPtr<ProgressRecorder> recorder(new ProgressRecorder);
    recorder->abortAt = status;
    EXPECT_EQ(Download(Url(server, "/big.tst"), recorder.Get()).hr, E_ABORT);
    // An aborted download leaves no cache file behind.
    EXPECT_TRUE(CacheFiles().empty());
  }
}

TEST_F(UrlDownloadTest, FailuresAnswerAsThePlatformAndLeaveNoFile) {
  // The short socket timeout keeps the silent server case inside the five-second bound. The
  // 1000-byte limit makes a 1001-byte body one byte too long.
  win32::testing::SetSocketTimeout(300);
  testing::SetDownloadLimit(1000);
  struct Case {
    const char* what;
    ScriptedReply reply;
    HRESULT expected;
  };
  ScriptedReply silent;
  silent.silent = true;
  ScriptedReply cut = Reply(200, std::string(500, 'c'));
  // The connection closes 200 bytes into a 500-byte body.
  cut.closeAfter = 200;
  const Case cases[] = {
      {"not found", Reply(404, "<html>missing</html>"), INET_E_OBJECT_NOT_FOUND},
      {"gone", Reply(410, ""), INET_E_OBJECT_NOT_FOUND},
      {"a server error", Reply(500, "oops"), E_FAIL},
      {"no status line", Raw("just some bytes\r\n\r\nmore"), E_FAIL},
      {"cut short", cut, E_FAIL},
      {"over the limit by length", Reply(200, std::string(1001, 'l')), E_FAIL},
      {"over the limit to the close", Raw("HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'l')), E_FAIL},
      {"a silent server", silent, E_FAIL},
  };
  // Each case needs its own server, whose only reply is that case's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHttpServer server({c.reply});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(Url(server, "/file.tst")).hr, c.expected);
    // Each failure must come back within five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(CacheFiles().empty());
  }
  auto start = std::chrono::steady_clock::now();
  // ClosedPort gives a port with nothing listening on it.
  EXPECT_EQ(Download("http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/q.tst").hr,
            E_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "a closed port fails at once";
  // An https URL fails with E_FAIL.
  EXPECT_EQ(Download("https://127.0.0.1:1/q.tst").hr, E_FAIL) << "no secure transport here";
  // No socket stays open after any of these failures.
  EXPECT_EQ(win32::testing::OpenSocketCount(), 0u);
}

TEST_F(UrlDownloadTest, OtherSchemesAndShortBuffersFetchNothing) {
  TestHttpServer server({});
  // The fallback reply would answer any request, so zero connections below means nothing was
  // attempted.
  server.SetFallbackReply(Reply(200, "x"));
  for (const char* url : {"ftp://127.0.0.1/q.tst", "javascript:alert(1)", "gopher://h/", "mailto:a@b"})
    EXPECT_EQ(Download(url).hr, INET_E_UNKNOWN_PROTOCOL) << url;
  // A relative URL with no caller has no page to resolve against.
  EXPECT_EQ(Download("q.tst").hr, INET_E_UNKNOWN_PROTOCOL) << "relative, without a page";
  // "C:\WINDOWS\Temporary Internet Files\" (36) + "q" + 18 + ".tst" = 59, with the NUL 60.
  EXPECT_EQ(Download(Url(server, "/q.tst"), nullptr, nullptr, 59).hr, E_OUTOFMEMORY);
  // The short buffer is refused before any connection is made.
  EXPECT_EQ(server.Connections(), 0) << "nothing is fetched for a name that cannot be handed back";
  // A buffer of 60 characters fits the 59-character name and its NUL exactly.
  EXPECT_EQ(Download(Url(server, "/q.tst"), nullptr, nullptr, 60).hr, S_OK);
  // Null URL and buffer arguments are refused as invalid.
  EXPECT_EQ(URLDownloadToCacheFileA(nullptr, nullptr, nullptr, 0, 0, nullptr), E_INVALIDARG);
}

TEST_F(UrlDownloadTest, RelativeUrlsResolveAgainstThePage) {
  TestHttpServer server({Reply(200, "relative")});
  // PageSite, handed over as the caller's service provider, supplies the page URL that relative
  // names resolve against.
  ComPtr<PageSite> site(new PageSite(win32::FromUtf8(Url(server, "/tests/page.html"))));
  Result result = Download("q1.tst", nullptr, static_cast<IServiceProvider*>(site.Get()));
  ASSERT_EQ(result.hr, S_OK);
  EXPECT_EQ(Contents(result.name), "relative");
  ASSERT_EQ(server.Requests().size(), 1u);
  // q1.tst resolves against /tests/page.html to /tests/q1.tst.
  EXPECT_EQ(server.Requests()[0].rfind("GET /tests/q1.tst HTTP/1.1\r\n", 0), 0u);
}

TEST_F(UrlDownloadTest, RedirectionsAreFollowedAFewTimes) {
  std::string moved = "HTTP/1.1 302 Found\r\nLocation: /final.tst\r\nContent-Length: 0\r\n\r\n";
  TestHttpServer server({Raw(moved), Reply(200, "arrived")});
  ComPtr<ProgressRecorder> recorder(new ProgressRecorder);
  Result result = Download(Url(server, "/first.tst"), recorder.Get());
  ASSERT_EQ(result.hr, S_OK);
  EXPECT_EQ(Contents(result.name), "arrived");
  bool redirected = false;
  // Redirection is reported to the callback with BINDSTATUS_REDIRECTING.
  for (const auto& call : recorder->calls) redirected |= call.status == BINDSTATUS_REDIRECTING;
  EXPECT_TRUE(redirected);

  TestHttpServer loop({});
  loop.SetFallbackReply(Raw("HTTP/1.1 301 Moved\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(Download(Url(loop, "/again")).hr, E_FAIL);
  // The looping server answers every request with a redirect. The download gives up after the
  // first request plus kMaxRedirects more.
  EXPECT_EQ(loop.Connections(), 1 + kMaxRedirects);
  TestHttpServer toFile({Raw("HTTP/1.1 302 Found\r\nLocation: file:///C|/WINDOWS/win.ini\r\n\r\n")});
  EXPECT_EQ(Download(Url(toFile, "/x")).hr, INET_E_UNKNOWN_PROTOCOL) << "a server never sends us to a file";
  // Only the first, successful download left a cache file; the looping and file redirects left
  // none.
  EXPECT_EQ(CacheFiles().size(), 1u);
}

TEST_F(UrlDownloadTest, FileUrlsOpenOnlyInsideThePluginFolders) {
  PlacePluginFile("sample.tst", "local test");
  PlacePluginFile("my test.tst", "spaced");
  std::filesystem::create_directories(root + "/c/secret");
  std::ofstream(root + "/c/secret/answers.txt") << "secret";
  // The link sits in the plug-in folder but resolves to a file outside it, so it must be refused.
  std::filesystem::create_symlink(root + "/c/secret/answers.txt",
                                  win32::NativePath(std::u16string(kIEPluginFolder) + u"link.tst"));
  // The drive is written in the "C|" form with spaces escaped as %20.
  std::string folder = "file:///C|/Program%20Files/Internet%20Explorer/Plugins/";
  struct Case {
    std::string url;
    HRESULT expected;
    const char* contents;
  };
  // Case and host are ignored, climbing that lands back in the folder is allowed, and bad escapes
  // or a NUL fail with E_FAIL. Folders, paths outside the folder, hosts and links are refused.
  const Case cases[] = {
      {folder + "sample.tst", S_OK, "local test"},
      {"file:///C:/Program Files/Internet Explorer/Plugins/sample.tst", S_OK, "local test"},
      {"FILE://localhost/c|/program%20files/internet%20explorer/plugins/SAMPLE.TST", S_OK, "local test"},
      {folder + "my%20test.tst", S_OK, "spaced"},
      {"file://" + win32::NativePath(kNetscapePluginFolder) +
           "/../../../../Internet%20Explorer/Plugins/sample.tst",
       S_OK, "local test"},
      {folder + "missing.tst", INET_E_OBJECT_NOT_FOUND, nullptr},
      {"file:///C|/Program%20Files/Internet%20Explorer/Plugins", E_ACCESSDENIED, nullptr},
      {folder, E_ACCESSDENIED, nullptr},
      {"file:///C|/secret/answers.txt", E_ACCESSDENIED, nullptr},
      {folder + "..%2F..%2F..%2Fsecret%2Fanswers.txt", E_ACCESSDENIED, nullptr},
      {folder + "link.tst", E_ACCESSDENIED, nullptr},
      {"file://" + root + "/c/secret/answers.txt", E_ACCESSDENIED, nullptr},
      {"file://server/share/sample.tst", E_ACCESSDENIED, nullptr},
      {"file:sample.tst", E_ACCESSDENIED, nullptr},
      {folder + "bad%zzescape.tst", E_FAIL, nullptr},
      {folder + "nul%00.tst", E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result result = Download(c.url);
    EXPECT_EQ(result.hr, c.expected);
    if (c.contents) {
      EXPECT_EQ(Contents(result.name), c.contents);
    }
  }
  // The five successful cases each left one copy; the refused cases left nothing.
  EXPECT_EQ(CacheFiles().size(), 5u) << "one copy per successful download, nothing for the refused ones";
}

TEST_F(UrlDownloadTest, ThePreconfiguredProxyCarriesTheRequest) {
  TestHttpServer proxy({Reply(200, "via proxy")});
  // Only the http entry of the proxy list applies; the ftp entry is not used.
  SetInternetSettings(true,
                      u"http=127.0.0.1:" + win32::FromUtf8(std::to_string(proxy.Port())) + u";ftp=other:21");
  Result result = Download("http://tests.example.invalid/q.tst");
  ASSERT_EQ(result.hr, S_OK);
  EXPECT_EQ(Contents(result.name), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through the proxy, the request line carries the absolute URL and the Host header names the
  // target, so the .invalid host is never contacted itself.
  EXPECT_EQ(proxy.Requests()[0].rfind("GET http://tests.example.invalid/q.tst HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(proxy.Requests()[0].find("\r\nHost: tests.example.invalid\r\n"), std::string::npos);
}

}  // namespace
}  // namespace npoveq::com
