// WinInet sessions and requests against the loopback server: what is sent,
// what is read, and each way a request fails.
#include "support/UrlFixture.h"

#include "com/WinInet.h"

#include <fstream>
#include <string>

namespace npoveq::com {
namespace {

class WinInetTest : public UrlFixture {
 protected:
  // Closes the session OpenSession stored, if the test left one open, before the fixture's own
  // teardown runs. Tests that close the session themselves either set it to nullptr or open a new
  // one over it, so it is never closed twice.
  void TearDown() override {
    if (session) InternetCloseHandle(session);
    UrlFixture::TearDown();
  }

  /// Reads the request's body to its end in pieces of 1025 bytes; false
  /// when a read fails (its error in lastError).
  bool ReadAll(HINTERNET request, std::string* body) {
    // Each call delivers at most 1025 bytes. For the 5000-byte body below that means at least five
    // reads with data (5000 = 4 × 1025 + 900), then one read of zero bytes.
    char piece[1025];
    DWORD read = 0;
    while (true) {
      // The error is taken from GetLastError at once, before any other call can replace it. The
      // body keeps whatever was appended before the failing read, which lets the truncation tests
      // check its size.
      if (!InternetReadFile(request, piece, sizeof piece, &read)) {
        lastError = GetLastError();
        return false;
      }
      // A successful read of zero bytes marks the end of the body, and it is the only way this
      // loop returns true.
      if (read == 0) return true;
      body->append(piece, read);
    }
  }

  /// One request of the session read to its end.
  struct Fetched {
    // When opened is false, error comes from InternetOpenUrlA and body is empty.
    bool opened = false;
    // When opened is true and complete is false, a read failed partway and body holds the bytes
    // read before it.
    bool complete = false;
    DWORD error = 0;  ///< why the open or a read failed
    std::string body;
  };
  // Opens the URL on the current session with context 0, reads it to its end, and closes the
  // request handle whether or not the read completed.
  Fetched Fetch(const std::string& url, DWORD flags = INTERNET_FLAG_RELOAD) {
    Fetched fetched;
    HINTERNET request = InternetOpenUrlA(session, url.c_str(), nullptr, 0, flags, 0);
    fetched.opened = request != nullptr;
    if (!fetched.opened) {
      fetched.error = GetLastError();
      return fetched;
    }
    fetched.complete = ReadAll(request, &fetched.body);
    // lastError is only written on a failed read, so without this test a value left by an earlier
    // Fetch would show up as the error of a successful one.
    fetched.error = fetched.complete ? 0 : lastError;
    InternetCloseHandle(request);
    return fetched;
  }

  // A failed ASSERT_NE here returns only from this helper, not from the test, so the test goes on
  // with a null session.
  void OpenSession(DWORD access = INTERNET_OPEN_TYPE_PRECONFIG, const char* proxy = nullptr,
                   const char* bypass = nullptr) {
    // The agent text passed here must reappear as the User-Agent header checked in
    // AFetchWithReloadIsReadToItsEnd.
    session = InternetOpenA("AxHolder 1.1b", access, proxy, bypass, 0);
    ASSERT_NE(session, nullptr);
  }

  // Owned by the fixture and closed in TearDown while it is non-null.
  HINTERNET session = nullptr;
  DWORD lastError = 0;
};

TEST_F(WinInetTest, AFetchWithReloadIsReadToItsEnd) {
  std::string body(5000, 'b');
  // Making the last byte differ means a body that lost its tail fails the comparison, even when
  // everything before it matches.
  body[4999] = 'e';
  TestHttpServer server({Reply(200, body)});
  OpenSession();
  // The non-zero context value does not change what is sent or read.
  HINTERNET request = InternetOpenUrlA(session, Url(server, "/cgi/t?major=7&minor=4").c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD, 42);
  ASSERT_NE(request, nullptr) << GetLastError();
  std::string read;
  EXPECT_TRUE(ReadAll(request, &read));
  EXPECT_EQ(read, body);
  EXPECT_TRUE(InternetCloseHandle(request));
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string sent = server.Requests()[0];
  // rfind with position 0 succeeds only at the start, so this checks that the request line opens
  // the request.
  EXPECT_EQ(sent.rfind("GET /cgi/t?major=7&minor=4 HTTP/1.1\r\n", 0), 0u);
  // Each header is searched for with a leading CRLF, so it must start a line of its own rather
  // than appear inside another header's value. The two no-cache headers are the ones expected from
  // INTERNET_FLAG_RELOAD.
  for (const char* line : {"\r\nUser-Agent: AxHolder 1.1b\r\n", "\r\nPragma: no-cache\r\n",
                           "\r\nCache-Control: no-cache\r\n", "\r\nConnection: close\r\n"})
    EXPECT_NE(sent.find(line), std::string::npos) << line;
}

TEST_F(WinInetTest, BodiesOfEveryFramingAndStatusAreRead) {
  // The server gives these replies in order, one per request. The chunked reply decodes 4 + 3
  // bytes to "abcdefg", the 404 body is read like any other, and the HTTP/1.0 reply without a
  // length is read until the server closes.
  TestHttpServer server(
      {Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"),
       Reply(404, "<html>missing</html>"), Raw("HTTP/1.0 200 OK\r\n\r\nto the close")});
  OpenSession();
  for (const char* expected : {"abcdefg", "<html>missing</html>", "to the close"}) {
    Fetched fetched = Fetch(Url(server, "/x"));
    EXPECT_TRUE(fetched.complete);
    EXPECT_EQ(fetched.body, expected);
  }
}

TEST_F(WinInetTest, FailuresToOpenSetTheLastError) {
  // A 300 ms socket timeout keeps the silent-server case short, and that case is expected to end
  // in ERROR_INTERNET_TIMEOUT.
  win32::testing::SetSocketTimeout(300);
  ScriptedReply silent;
  silent.silent = true;
  struct Case {
    const char* what;
    std::vector<ScriptedReply> replies;
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {"no status line", {Raw("hello\r\n\r\n")}, "/x", ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"a silent server", {silent}, "/x", ERROR_INTERNET_TIMEOUT},
      {"nothing said before the close", {Raw("")}, "/x", ERROR_INTERNET_CONNECTION_RESET},
  };
  OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh server per case means every case starts with just its own scripted reply.
    TestHttpServer server(c.replies);
    EXPECT_EQ(InternetOpenUrlA(session, Url(server, c.path).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0),
              nullptr);
    // GetLastError is read right after the failing call, before any later call can replace it.
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Neither of the first two entries reaches a listener, so both fail to connect. Port 99999 is
  // above 65535 and makes the URL itself invalid, as do the space in a host name and the bracketed
  // address. A file URL outside the plug-in folders is refused with ERROR_ACCESS_DENIED, while a
  // missing file inside one gives ERROR_FILE_NOT_FOUND.
  const std::pair<std::string, DWORD> urls[] = {
      {"http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/",
       ERROR_INTERNET_CANNOT_CONNECT},
      {"https://127.0.0.1:1/", ERROR_INTERNET_CANNOT_CONNECT},
      {"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"relative/page.html", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"http://bad host/", ERROR_INTERNET_INVALID_URL},
      {"http://[::1]/", ERROR_INTERNET_INVALID_URL},
      {"http://127.0.0.1:99999/", ERROR_INTERNET_INVALID_URL},
      {"file:///C|/WINDOWS/win.ini", ERROR_ACCESS_DENIED},
      {"file:///C|/Program%20Files/Internet%20Explorer/Plugins/none.tst", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& [url, error] : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(InternetOpenUrlA(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0), nullptr);
    EXPECT_EQ(GetLastError(), error);
  }
  // A name that does not resolve fails as such, or as a look-up out of time.
  EXPECT_EQ(InternetOpenUrlA(session, "http://no-such-host.invalid/", nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(GetLastError() == ERROR_INTERNET_NAME_NOT_RESOLVED || GetLastError() == ERROR_INTERNET_TIMEOUT)
      << GetLastError();
}

TEST_F(WinInetTest, RepliesCutShortOrTooLongFailWhileRead) {
  // With a 3000-byte limit, the three replies cover each way it can be hit: a connection cut
  // short, a body without a length that grows past the limit, and a length announced above it.
  testing::SetDownloadLimit(3000);
  ScriptedReply cut = Reply(200, std::string(2000, 'c'));
  // The server closes after 1500 bytes, before the 2000-byte body is complete, so the read ends in
  // a reset and the body stays under 2000.
  cut.closeAfter = 1500;
  TestHttpServer server(
      {cut, Raw("HTTP/1.0 200 OK\r\n\r\n" + std::string(4000, 'l')), Reply(200, std::string(3001, 'l'))});
  OpenSession();
  Fetched cutShort = Fetch(Url(server, "/cut"));
  EXPECT_TRUE(cutShort.opened);
  EXPECT_FALSE(cutShort.complete);
  EXPECT_EQ(cutShort.error, DWORD(ERROR_INTERNET_CONNECTION_RESET));
  EXPECT_LT(cutShort.body.size(), 2000u);

  Fetched tooLong = Fetch(Url(server, "/long"));
  EXPECT_TRUE(tooLong.opened);
  EXPECT_FALSE(tooLong.complete);
  EXPECT_EQ(tooLong.error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
  EXPECT_LE(tooLong.body.size(), 3000u);

  Fetched announced = Fetch(Url(server, "/announced"));
  EXPECT_FALSE(announced.opened) << "a length over the limit fails at once";
  EXPECT_EQ(announced.error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
}

TEST_F(WinInetTest, TheRequestTimeLimitBoundsASlowReply) {
  // The body is larger than one receive: after the pause the limit has
  // passed, and the next receive stops the reply.
  testing::SetRequestTimeLimit(150);
  ScriptedReply slow = Reply(200, std::string(200000, 's'));
  slow.pauseAt = 60;
  slow.pauseMilliseconds = 300;
  TestHttpServer server({slow});
  OpenSession();
  Fetched fetched = Fetch(Url(server, "/slow"));
  EXPECT_TRUE(fetched.opened);
  EXPECT_FALSE(fetched.complete);
  EXPECT_EQ(fetched.error, DWORD(ERROR_INTERNET_TIMEOUT));
}

TEST_F(WinInetTest, HandlesAreCheckedAndASessionClosesItsRequests) {
  TestHttpServer server({Reply(200, "one"), Reply(200, "two")});
  OpenSession();
  HINTERNET request = InternetOpenUrlA(session, Url(server, "/a").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  // A request handle passed where a session is expected, and a session passed to InternetReadFile,
  // are both rejected by handle type.
  EXPECT_EQ(InternetOpenUrlA(request, Url(server, "/b").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  char buffer[8];
  DWORD read = 0;
  EXPECT_FALSE(InternetReadFile(session, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));

  EXPECT_TRUE(InternetCloseHandle(session));
  // Cleared so that TearDown does not close the session a second time.
  session = nullptr;
  // Closing the session also invalidated its request, so the request's handle is now simply
  // invalid.
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read))
      << "the session took its request along";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  // 0x1234 is a pointer value never returned by any open call here, and it is rejected as an
  // invalid handle.
  EXPECT_EQ(InternetOpenUrlA(reinterpret_cast<HINTERNET>(0x1234), "http://127.0.0.1/", nullptr, 0, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // After every close above, the session and request leave no socket open.
  EXPECT_EQ(win32::testing::OpenSocketCount(), 0u);
}

TEST_F(WinInetTest, ProxiesPreconfiguredOrGivenAndTheirBypass) {
  // The proxy has no scripted replies, so every request it gets is answered with the fallback
  // reply.
  TestHttpServer proxy({});
  proxy.SetFallbackReply(Reply(200, "from the proxy"));
  std::string proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
  // The preconfigured settings enable the proxy and bypass both local names and any 127.0.0.*
  // address.
  SetInternetSettings(true, win32::FromUtf8(proxyText), u"<local>; 127.0.0.*");
  // Name look-ups are bounded by the socket timeout; nothing here needs one
  // to succeed.
  win32::testing::SetSocketTimeout(500);

  std::string direct = "http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/x";
  OpenSession(INTERNET_OPEN_TYPE_PRECONFIG);
  // Through the proxy, the request line carries the absolute URL with the fragment dropped.
  EXPECT_EQ(Fetch("http://www.example.invalid:8080/p?q=1#frag").body, "from the proxy");
  EXPECT_EQ(proxy.Requests().back().rfind("GET http://www.example.invalid:8080/p?q=1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(Fetch(direct).error, DWORD(ERROR_INTERNET_CANNOT_CONNECT)) << "a bypassed address goes direct";
  // "intranet" contains no dot, so it matches <local>, goes direct, and fails to open.
  EXPECT_FALSE(Fetch("http://intranet/x").opened) << "so does a local name";
  // Only the first fetch reached the proxy.
  EXPECT_EQ(proxy.Connections(), 1);
  InternetCloseHandle(session);

  // A direct session ignores the preconfigured proxy, so the connection count stays at 1.
  OpenSession(INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_FALSE(Fetch("http://www.example.invalid/").opened);
  EXPECT_EQ(proxy.Connections(), 1);
  InternetCloseHandle(session);

  OpenSession(INTERNET_OPEN_TYPE_PROXY, proxyText.c_str(), "www.other.invalid");
  EXPECT_EQ(Fetch("http://www.example.invalid/").body, "from the proxy");
  EXPECT_EQ(Fetch(direct).body, "from the proxy") << "only the given bypass counts";
  EXPECT_EQ(proxy.Connections(), 3);
  // Proxy text with a space in the host and a non-numeric port is rejected when the session opens.
  EXPECT_EQ(InternetOpenA("x", INTERNET_OPEN_TYPE_PROXY, "bad host:x", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(WinInetTest, UrlTextNeverSplitsTheRequest) {
  TestHttpServer server({Reply(200, "ok")});
  OpenSession();
  // The path carries a space, CR/LF pairs and a second request line.
  std::string url = Url(server, "/a b\r\nX-Injected: 1\r\n\r\nGET /other HTTP/1.1");
  HINTERNET request = InternetOpenUrlA(session, url.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  InternetCloseHandle(request);
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string sent = server.Requests()[0];
  // The space becomes %20, CR becomes %0D and LF becomes %0A, so the whole path stays inside a
  // single request line.
  EXPECT_EQ(sent.rfind("GET /a%20b%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/other%20HTTP/1.1 HTTP/1.1\r\n", 0),
            0u)
      << sent;
  EXPECT_EQ(sent.find("\r\nX-Injected"), std::string::npos);
  InternetCloseHandle(session);
  // The same check for the agent text: its CRLF must not start a header line of its own.
  session = InternetOpenA("Agent\r\nX-Injected: 1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  TestHttpServer second({Reply(200, "ok")});
  request = InternetOpenUrlA(session, Url(second, "/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  InternetCloseHandle(request);
  EXPECT_EQ(second.Requests()[0].find("\r\nX-Injected"), std::string::npos) << "nor does the agent";
}

TEST_F(WinInetTest, FileUrlsInsideThePluginFoldersAreRead) {
  // The file is written where the plug-in folder lies in the sandbox, so the percent-decoded file
  // URL below names it.
  std::ofstream(win32::NativePath(std::u16string(kNetscapePluginFolder) + u"page.html")) << "<html/>";
  OpenSession();
  HINTERNET request =
      InternetOpenUrlA(session, "file:///C|/Program%20Files/Netscape/Communicator/Program/Plugins/page.html",
                       nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  std::string read;
  EXPECT_TRUE(ReadAll(request, &read));
  EXPECT_EQ(read, "<html/>");
  InternetCloseHandle(request);
}

}  // namespace
}  // namespace npoveq::com
