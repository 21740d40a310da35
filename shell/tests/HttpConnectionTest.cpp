// The HTTP layer against a real loopback server: proxy file, GET into data
// buffers, the connection of a post, status lines and local "file:" URLs.
#include "shell/HttpConnection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "NetRequestText.h"
#include "NetSocket.h"
#include "StartedPlugin.h"
#include "base/PluginDirectories.h"
#include "base/UnicodeString.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/NetSettings.h"
#include "shell/NetStatus.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using npapi::testing::ScriptedReply;
using npapi::testing::TestHttpServer;
using testing::NetParameters;
using testing::NetTempDir;
using testing::NetTestFixture;
using testing::NetTestInstance;
using testing::StartedPlugin;
using testing::WriteWholeFile;

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string Contents(DataBuffer* buffer) {
  if (buffer == nullptr) return "<none>";
  std::string bytes(static_cast<std::size_t>(buffer->Size()), '\0');
  if (!bytes.empty() && buffer->Read(bytes.data(), buffer->Size(), 0) != buffer->Size())
    return "<unreadable>";
  return bytes;
}

// Restores the network settings and proxy after each test.
using NetTest = NetTestFixture;

using ProxyFileTest = NetTest;

TEST_F(ProxyFileTest, LinesGiveHostPortAndEnabledFlag) {
  // The first line of the file is the host and the second the port. With no file, the host is
  // empty, the port 80 and the proxy disabled. A file with a host but a missing, empty or
  // non-numeric port line gives port 0 with the proxy still enabled, and a trailing blank after
  // the digits is accepted.
  const struct {
    const char* name;
    const char* fileName;
    const char* contents;  // null: no file
    const char* host;
    std::int32_t port;
    bool enabled;
  } cases[] = {
      {"no file", "ovproxy.txt", nullptr, "", 80, false},
      {"host only", "ovproxy.txt", "proxy.example", "proxy.example", 0, true},
      {"host and port", "ovproxy.txt", "proxy.example\r\n8080\r\n", "proxy.example", 8080, true},
      {"port with trailing blank", "ovproxy.txt", "p\n3128 \n", "p", 3128, true},
      {"port not a number", "ovproxy.txt", "p\n80x\n", "p", 0, true},
      {"empty port line", "ovproxy.txt", "p\n\n", "p", 0, true},
      {"name in capitals", "OVPROXY.TXT", "upper\n81\n", "upper", 81, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both spellings are removed first, so a file left by the case before cannot be read by this
    // one.
    std::filesystem::remove(dir.File("ovproxy.txt"));
    std::filesystem::remove(dir.File("OVPROXY.TXT"));
    if (c.contents) WriteWholeFile(dir.File(c.fileName), c.contents);
    LoadProxySettings();
    EXPECT_STREQ(ProxyHost(), c.host);
    // The overload taking a UnicodeString replaces its earlier "stale" text and returns it.
    UnicodeString host("stale");
    EXPECT_STREQ(ProxyHost(host).SystemText(), c.host);
    EXPECT_EQ(ProxyPort(), c.port);
    EXPECT_EQ(ProxyEnabled(), c.enabled);
  }
}

TEST(HttpTextTest, UserAgentText) {
  UnicodeString text("stale");
  // Both overloads give the same text; the UnicodeString one overwrites its old contents.
  EXPECT_STREQ(UserAgentText(text).SystemText(), "OVEQ Plugin Win 7.4");
  EXPECT_STREQ(UserAgentText(), "OVEQ Plugin Win 7.4");
}

TEST(HttpTextTest, FindTextNoCase) {
  const struct {
    const char* text;
    const char* pattern;
    std::int32_t limit;
    std::int32_t expected;
  } cases[] = {
      {"abc.txt", ".txt", -1, 3},
      {"abc.txt", ".TXT", -1, 3},
      {"abc.txt", ".txt", 7, 3},
      {"abc.txt", ".txt", 6, -1},
      {"abc.txt", "x", 100, 5},
      {"abc", "abcd", -1, -1},
      {"Content-LENGTH: 4", "content-length:", -1, 0},
  };
  // The result is the index of the first match regardless of case, or -1. A limit of -1 searches
  // the whole text, otherwise a match must end within the limit. ".txt" at 3 ends at 7, so a limit
  // of 7 finds it and 6 does not. A limit of 100, past the end, acts as the whole text.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(FindTextNoCase(c.text, c.pattern, c.limit), c.expected);
  }
  // A null text or a null pattern gives -1.
  EXPECT_EQ(FindTextNoCase(nullptr, "a", -1), -1);
  EXPECT_EQ(FindTextNoCase("a", nullptr, -1), -1);
}

TEST(HttpTextTest, StatusCodeComesFromTheOpeningStatusLineOnly) {
  const struct {
    const char* response;
    std::int32_t code;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
      {"http/1.1 200 OK\r\n", 200},
      {"HTTP/1.1 201 Created\r\n", 201},  // only 200 is OK
      {"HTTP/1.0 204 No Content\r\n", 204},
      {"HTTP/1.1   500 Oops\r\n", 500},
      {"HTTP/1.0\r\n 200 OK\r\n", 0},  // no blank before the CR
      {"HTTP/1.0 abc\r\n", 0},
      {"no status here", 0},
      {"<html>HTTP/1.0 200 OK\r\n", 0},  // not at the start
      {"", 0},
      {"HTTP/1.1 99999999999999 big\r\n", 0},
  };
  // A code is read only where the reply opens with an HTTP status line, "http/" in any case
  // included, with blanks before the digits. Anything else, or a number too large, gives 0.
  // HttpIsOk holds for 200 alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(HttpStatusCode(c.response), c.code);
    EXPECT_EQ(HttpIsOk(c.response), c.code == 200);
  }
  EXPECT_EQ(HttpStatusCode(nullptr), 0);
}

TEST(HttpTextTest, StatusLineEndsAtTheFirstCarriageReturn) {
  // The buffers are writable char arrays. The result is the text up to the first CR, or the whole
  // string when there is none.
  char reply[] = "HTTP/1.0 500 Server Error\r\nContent-length: 0\r\n\r\n";
  EXPECT_STREQ(HttpStatusLine(reply), "HTTP/1.0 500 Server Error");
  char noReturn[] = "HTTP/1.0 500 Server Error";
  EXPECT_STREQ(HttpStatusLine(noReturn), "HTTP/1.0 500 Server Error");
  char other[] = "garbage\r\nmore";
  // Text that is not a status line comes back as the same pointer with its contents unchanged.
  EXPECT_EQ(HttpStatusLine(other), other);
  EXPECT_STREQ(other, "garbage\r\nmore");
}

TEST(HttpTextTest, UrlToLocalPathDecodes) {
  const struct {
    const char* base;
    const char* name;
    const char* expected;  // null: refused
  } cases[] = {
      {"http://file:///C|/tests/", "next%20on.gif", "C:/tests/next on.gif"},
      {"HTTP://FILE:///C|/tests/", "a.gif", "C:/tests/a.gif"},
      {"http://file://localhost/C|/t/", "a.gif", "C:/t/a.gif"},
      {"file:///srv/plug/", "b%41.gif", "srv/plug/bA.gif"},
      {"http://file:///d/", "x%4", "d/x\x04"},
      {"http://file:///d/", "x%G1", "d/x"},  // no hex digit: a zero byte ends the path
      {"http://file:///d/", "%2e%2E", "d/.."},
      {"http://server/dir/", "a.gif", nullptr},
      {"http://", "a.gif", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + c.name);
    const char* path = UrlToLocalPath(c.base, c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(path, nullptr);
    } else {
      ASSERT_NE(path, nullptr);
      EXPECT_STREQ(path, c.expected);
    }
  }
  // A name of 300 characters is refused, as is a null base.
  std::string longName(300, 'a');
  EXPECT_EQ(UrlToLocalPath("http://file:///d/", longName.c_str()), nullptr);
  EXPECT_EQ(UrlToLocalPath(nullptr, "a"), nullptr);
}

TEST(HttpTextTest, InterimRepliesAreDroppedWhateverTheirPieces) {
  const std::string final = "HTTP/1.0 200 OK\r\n\r\nbody";
  const std::string reply = "HTTP/1.1 100 Continue\r\n\r\nhttp/1.1 102 Processing\r\nX: 1\r\n\r\n" + final;
  // Every 1xx reply, headers and blank line included, is dropped and the final reply passed on
  // unchanged. This holds whether the bytes come one at a time, seven at a time or all at once;
  // Finish hands on whatever is still held.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, reply.size()}) {
    SCOPED_TRACE(piece);
    InterimReplyFilter filter;
    std::string passed;
    for (std::size_t at = 0; at < reply.size(); at += piece)
      passed += filter.Take(reply.data() + at, std::min(piece, reply.size() - at));
    passed += filter.Finish();
    EXPECT_EQ(passed, final);
  }
  // Not a reply at all: passed on whole.
  InterimReplyFilter other;
  // Text that does not open as a reply is passed on at once.
  EXPECT_EQ(other.Take("garbage", 7), "garbage");
  // Interim replies without end are passed on once 64 KB are held.
  InterimReplyFilter endless;
  std::string passed;
  // Each 25-byte interim reply is held. Holding 64 KB takes about 2622 calls, well inside 5000 ×
  // 25 = 125000 bytes, and the loop stops at the first output.
  for (int i = 0; i < 5000 && passed.empty(); ++i) passed = endless.Take("HTTP/1.1 100 Continue\r\n\r\n", 25);
  EXPECT_FALSE(passed.empty());
}

TEST(HttpTextTest, AbsoluteValue) {
  EXPECT_EQ(AbsoluteValue(-5), 5);
  EXPECT_EQ(AbsoluteValue(7), 7);
  // INT32_MIN has no positive counterpart, so the result is INT32_MAX.
  EXPECT_EQ(AbsoluteValue(INT32_MIN), INT32_MAX);
}

using LocalFileUrlTest = NetTest;

TEST_F(LocalFileUrlTest, ReadsOnlyInsideThePluginDirectory) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    std::filesystem::create_directories(dir.Path() / "images");
    // The explicit length of 8 keeps the zero byte inside the file's contents.
    WriteWholeFile(dir.File("images/next on.gif"), std::string("GIF89a\0\x01", 8));
    WriteWholeFile(dir.File("images/packed.zip"), "PK\x03\x04rest");
    WriteWholeFile(dir.File("images/empty.gif"), "");
    NetTempDir outside;
    WriteWholeFile(outside.File("secret.gif"), "secret");
    // The link itself lies inside the images directory but points outside it; it must still give
    // no buffer.
    std::filesystem::create_symlink(outside.File("secret.gif"), dir.File("images/link.gif"));
    // A named pipe is not a regular file; it must give no buffer rather than be opened and read.
    ASSERT_EQ(::mkfifo(dir.File("images/fifo.gif").c_str(), 0600), 0);

    std::string base = "http://file://" + (dir.Path() / "images").string() + "/";
    std::string outsideBase = "http://file://" + outside.Path().string() + "/";
    const struct {
      std::string base;
      std::string name;
      std::string expected;  // "<none>": no buffer
    } cases[] = {
        {base, "next%20on.gif", std::string("GIF89a\0\x01", 8)},
        {base, "packed.zip", "PK\x03\x04rest"},
        {base, "empty.gif", "<none>"},
        {base, "missing.gif", "<none>"},
        {base, "../images/next%20on.gif", "<none>"},
        {base, "%2e%2e/images/next%20on.gif", "<none>"},
        {base, outside.File("secret.gif"), "<none>"},
        {base, "link.gif", "<none>"},
        {base, "fifo.gif", "<none>"},
        {base, "", "<none>"},
        {outsideBase, "secret.gif", "<none>"},
        {"http://file:///C|/tests/", "next%20on.gif", "<none>"},
    };
    // A buffer comes only from a non-empty regular file that lies under the plugin directory when
    // reached by the decoded name. "..", in plain or encoded form, an absolute outside path, an
    // empty name, a base outside the directory and an unmapped drive path all give no buffer.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.base + " + " + c.name);
      std::unique_ptr<DataBuffer> buffer(
          LoadLocalFileBuffer(c.base.c_str(), c.name.c_str(), "next_but_active"));
      EXPECT_EQ(Contents(buffer.get()), c.expected);
      if (buffer) {
        EXPECT_STREQ(buffer->Name(), "next_but_active");
        EXPECT_EQ(buffer->Kind(), DataBuffer::kFileKind);
      }
    }
    std::unique_ptr<DataBuffer> zip(LoadLocalFileBuffer(base.c_str(), "packed.zip", "z"));
    ASSERT_NE(zip, nullptr);
    // A body opening with the "PK\x03\x04" bytes is marked with compression 3, as in
    // PackedKindComesFromTheFirstBodyBytes.
    EXPECT_EQ(zip->Compression(), 3);
  });
}

TEST_F(LocalFileUrlTest, DrivePathsGoThroughThePathMap) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    win32::PathConfig paths;
    paths.root = dir.Path().string();
    // The path map sets the root for drive paths under dir. The test then expects "C:" to lead to
    // dir/c, with "plugins" finding "Plugins" and "next.gif" finding "Next.GIF" regardless of
    // case.
    win32::SetPathConfig(paths);
    std::filesystem::create_directories(dir.Path() / "c" / "Plugins");
    WriteWholeFile(dir.File("c/Plugins/Next.GIF"), "NEXT");
    WriteWholeFile(dir.File("c/outside.gif"), "OUT");
    SetPluginDirectory("C:\\plugins");
    for (const auto& [name, expected] :
         {std::pair<std::string, std::string>{"next.gif", "NEXT"}, {"%2e%2e/outside.gif", "<none>"}}) {
      SCOPED_TRACE(name);
      std::unique_ptr<DataBuffer> buffer(
          LoadLocalFileBuffer("http://file:///C|/plugins/", name.c_str(), "b"));
      EXPECT_EQ(Contents(buffer.get()), expected);
    }
  });
}

class HttpGetTest : public NetTest {
 protected:
  std::string Local(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
};

TEST_F(HttpGetTest, TargetPortStandsInRequestLineAndHost) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "image")}});
    NetTestInstance instance(plugin, {{"target_port", std::to_string(server.Port())}});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    // With a target_port parameter, the request goes to that port. The request line carries an
    // absolute URL with "host:port", and the Host header repeats it. The base's "dir/" does not
    // appear in it.
    std::unique_ptr<DataBuffer> buffer(context.Get("http://127.0.0.1/dir/", "a.gif", "img", "", 80));
    EXPECT_EQ(Contents(buffer.get()), "image");
    ASSERT_EQ(server.Requests().size(), 1u);
    std::string host = Local(server.Port());
    EXPECT_EQ(server.Requests()[0], "GET http://" + host + "/a.gif HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  });
}

TEST_F(HttpGetTest, WithoutTargetPortThePathOfTheUrlIsSentToPort80) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "on 80")}}, 80);
    // Port 80 of the loopback interface is needed; when it cannot be had, the server reports port
    // 0 and the test is skipped.
    if (server.Port() == 0) GTEST_SKIP() << "port 80 of the loopback interface is taken";
    NetTestInstance instance(plugin, {});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    std::unique_ptr<DataBuffer> buffer(context.Get("http://127.0.0.1/dir/", "a.gif", "img", "", 80));
    EXPECT_EQ(Contents(buffer.get()), "on 80");
    ASSERT_EQ(server.Requests().size(), 1u);
    // Without a target port, the request line holds only the path, directory included, and Host
    // has no port.
    EXPECT_EQ(server.Requests()[0], "GET /dir/a.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  });
}

TEST_F(HttpGetTest, ProxyGetsTheWholeUrl) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer proxy({{TestHttpServer::Reply(200, "via proxy")}});
    NetTestInstance instance(plugin, {});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    std::unique_ptr<DataBuffer> buffer(
        context.Get("http://example.invalid/dir/", "a.gif", "img", "127.0.0.1", proxy.Port()));
    EXPECT_EQ(Contents(buffer.get()), "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // Through a proxy, the request line carries the whole URL, and Host names the URL's host, not
    // the proxy.
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://example.invalid/dir/a.gif HTTP/1.1\r\nHost: example.invalid\r\n\r\n");
  });
}

TEST_F(HttpGetTest, RequestTargetIsPercentEncodedWhereNeeded) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer proxy({{TestHttpServer::Reply(200, "x")}});
    NetTestInstance instance(plugin, {});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    std::unique_ptr<DataBuffer> buffer(
        context.Get("http://h/dir/", "next on%20it\r\nX-Evil: 1\xe9.gif", "img", "127.0.0.1", proxy.Port()));
    EXPECT_EQ(Contents(buffer.get()), "x");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://h/dir/next%20on%20it%0D%0AX-Evil:%201%E9.gif HTTP/1.1\r\nHost: h\r\n\r\n");
  });
}

TEST_F(HttpGetTest, RepliesThatGiveNoBufferOrAnExactOne) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const std::string head200 = "HTTP/1.1 200 OK\r\n";
    const struct {
      const char* name;
      std::vector<ScriptedReply> script;
      std::string expected;  // "<none>": no buffer
    } cases[] = {
        {"plain", {{TestHttpServer::Reply(200, "body")}}, "body"},
        {"length 0", {{TestHttpServer::Reply(200, "")}}, ""},
        {"404", {{TestHttpServer::Reply(404, "missing", "Not Found")}}, "<none>"},
        {"201", {{TestHttpServer::Reply(201, "made", "Created")}}, "<none>"},
        {"no length", {{head200 + "Server: t\r\n\r\nbody"}}, "<none>"},
        {"length not a number", {{head200 + "Content-length: x\r\n\r\nbody"}}, "<none>"},
        {"length too large", {{head200 + "Content-length: 99999999999\r\n\r\nbody"}}, "<none>"},
        {"early close", {{head200 + "Content-Length: 10\r\n\r\n12345"}}, "<none>"},
        {"close inside the head", {{head200 + "Content-Le"}}, "<none>"},
        {"no reply at all", {{""}}, "<none>"},
        {"bytes past the length", {{head200 + "content-length:  3\r\n\r\nabcdef"}}, "abc"},
        {"length in the body only", {{head200 + "\r\nContent-length: 3\r\n\r\nabc"}}, "<none>"},
        {"head after 1000 characters",
         {{head200 + "X: " + std::string(1000, 'a') + "\r\nContent-length: 1\r\n\r\nz"}},
         "<none>"},
        {"interim reply first",
         {{"HTTP/1.1 100 Continue\r\n\r\n" + TestHttpServer::Reply(200, "final")}},
         "final"},
        {"interim replies without end", {{Repeated("HTTP/1.1 100 Continue\r\n\r\n", 4000)}}, "<none>"},
        {"large body", {{TestHttpServer::Reply(200, std::string(70000, 'q'))}}, std::string(70000, 'q')},
    };
    // A buffer comes only from a 200 reply whose head has a numeric Content-length, matched in any
    // case with blanks after the colon. The body is cut to that length. A missing, bad or
    // oversized length, an early close, a length seen only after the blank line, a head running
    // past 1000 characters, or interim replies with no end all give no buffer. A 70000-byte body
    // comes back whole.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      TestHttpServer proxy(c.script);
      NetTestInstance instance(plugin, {});
      HttpConnection context(instance->StreamRouter(), instance.Get());
      std::unique_ptr<DataBuffer> buffer(context.Get("http://h/", "f", "img", "127.0.0.1", proxy.Port()));
      EXPECT_EQ(Contents(buffer.get()), c.expected);
    }
  });
}

TEST_F(HttpGetTest, PackedKindComesFromTheFirstBodyBytes) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const struct {
      std::string body;
      int kind;
    } cases[] = {{"GZIP....", 2}, {std::string("\x1f\x8b\x08\x00", 4), 2},
                 {"RDC1xxxx", 1}, {"PK\x03\x04", 3},
                 {"GIF89a", 0},   {"PK", 0}};
    // The first body bytes choose the kind: "GZIP" or "\x1f\x8b" gives 2, "RDC1" gives 1, and
    // "PK\x03\x04" gives 3. Anything else gives 0, including a bare "PK", which is too short.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.body);
      TestHttpServer proxy({{TestHttpServer::Reply(200, c.body)}});
      NetTestInstance instance(plugin, {});
      HttpConnection context(instance->StreamRouter(), instance.Get());
      std::unique_ptr<DataBuffer> buffer(context.Get("http://h/", "f", "img", "127.0.0.1", proxy.Port()));
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->Compression(), c.kind);
    }
  });
}

TEST_F(HttpGetTest, HeadAndBodyArrivingInPiecesAreJoined) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const std::string reply = TestHttpServer::Reply(200, "two pieces");
    // The server pauses 100 ms after 3 bytes (inside the status line), after 20 (inside the head)
    // and 4 bytes before the end (inside the body). Reading must carry on across each pause.
    for (std::size_t pauseAt : {std::size_t{3}, std::size_t{20}, reply.size() - 4}) {
      SCOPED_TRACE(pauseAt);
      ScriptedReply split{reply};
      split.pauseAt = pauseAt;
      split.pauseMilliseconds = 100;
      TestHttpServer proxy({split});
      NetTestInstance instance(plugin, {});
      HttpConnection context(instance->StreamRouter(), instance.Get());
      std::unique_ptr<DataBuffer> buffer(context.Get("http://h/", "f", "img", "127.0.0.1", proxy.Port()));
      EXPECT_EQ(Contents(buffer.get()), "two pieces");
    }
  });
}

TEST_F(HttpGetTest, FailuresBeforeAnyReply) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    {
      SCOPED_TRACE("no http scheme");
      EXPECT_EQ(context.Get("ftp://127.0.0.1/", "f", "img", "", 80), nullptr);
      EXPECT_EQ(context.Get("file:///tmp/", "f", "img", "", 80), nullptr);
      // Not even a proxy is asked.
      TestHttpServer proxy({{TestHttpServer::Reply(200, "x")}});
      // A scheme other than http is refused before any connection, even when a proxy is given.
      EXPECT_EQ(context.Get("file://h/dir/", "f", "img", "127.0.0.1", proxy.Port()), nullptr);
      EXPECT_EQ(proxy.Connections(), 0);
    }
    {
      SCOPED_TRACE("refused");
      EXPECT_EQ(context.Get("http://h/", "f", "img", "127.0.0.1", TestHttpServer::ClosedPort()), nullptr);
      // LastError holds the reason for the latest failure: the socket's refusal here,
      // kHttpHostUnknown for a name that does not resolve.
      EXPECT_EQ(context.LastError(), kWsaConnectionRefused);
    }
    {
      SCOPED_TRACE("unknown host");
      EXPECT_EQ(context.Get("http://h/", "f", "img", "no-such-host.invalid", 80), nullptr);
      EXPECT_EQ(context.LastError(), kHttpHostUnknown);
    }
    {
      SCOPED_TRACE("host longer than 255");
      std::string url = "http://" + std::string(300, 'h') + "/";
      TestHttpServer proxy({{TestHttpServer::Reply(200, "x")}});
      // A 300-character host is refused before the proxy is contacted.
      EXPECT_EQ(context.Get(url.c_str(), "f", "img", "127.0.0.1", proxy.Port()), nullptr);
      EXPECT_EQ(proxy.Connections(), 0);
    }
  });
}

TEST_F(HttpGetTest, BadTargetPortIsRefusedBeforeConnecting) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // target_port must be a whole number from 1 to 65535 with nothing after it. Zero, 65536,
    // trailing letters and an embedded CR LF are all refused before any connection.
    for (const char* port : {"0", "65536", "80x", "8080\r\nX: y"}) {
      SCOPED_TRACE(port);
      NetTestInstance instance(plugin, {{"target_port", std::string(port)}});
      HttpConnection context(instance->StreamRouter(), instance.Get());
      TestHttpServer proxy({{TestHttpServer::Reply(200, "x")}});
      EXPECT_EQ(context.Get("http://h/", "f", "img", "127.0.0.1", proxy.Port()), nullptr);
      EXPECT_EQ(proxy.Connections(), 0);
    }
  });
}

TEST_F(HttpGetTest, SilentServerTimesOut) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetSettings settings = GetNetSettings();
    // The timeout is set to 200 ms, so the Get must give up well within the 3 s allowed and report
    // kWsaTimedOut.
    settings.timeoutMilliseconds = 200;
    SetNetSettings(settings);
    TestHttpServer silent({{"", 0, std::string::npos, true}});
    NetTestInstance instance(plugin, {});
    HttpConnection context(instance->StreamRouter(), instance.Get());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(context.Get("http://h/", "f", "img", "127.0.0.1", silent.Port()), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(context.LastError(), kWsaTimedOut);
  });
}

using HttpConnectionTest = NetTest;

TEST_F(HttpConnectionTest, ResponseLandsInTheNamedBufferAfterInterimReplies) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({
        {TestHttpServer::Reply(500, "a long first response", "Server Error")},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\n" +
         TestHttpServer::Reply(200, "ok")},
    });
    NetTestInstance instance(plugin, {});
    for (const char* expected :
         {"HTTP/1.0 500 Server Error\r\nContent-length: 21\r\n\r\na long first response",
          "HTTP/1.0 200 OK\r\nContent-length: 2\r\n\r\nok"}) {
      SCOPED_TRACE(expected);
      // The named buffer receives the whole final response, head included, with interim replies
      // dropped. Each pass uses a new connection on the same instance.
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                server.Port());
      ASSERT_EQ(connection.Connect(), 0);
      const char request[] = "POST /x HTTP/1.0\r\nContent-length: 0\r\n\r\n";
      // Send returns the number of bytes sent; Connect, ReceiveResponse and Close return 0 on
      // success.
      EXPECT_EQ(connection.Send(request, sizeof request - 1), static_cast<std::int32_t>(sizeof request - 1));
      EXPECT_EQ(connection.ReceiveResponse(), 0);
      EXPECT_EQ(connection.Close(), 0);
      // The second, shorter response leaves nothing of the first behind.
      EXPECT_EQ(Contents(instance->DataBuffers()->Find("pushbutton_data")), expected);
    }
  });
}

TEST_F(HttpConnectionTest, EndlessResponseStopsAtTheLimit) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // 16 << 20 is 16777216 bytes. The server sends 4096 bytes more than that after the head, and
    // the stored response, head included, stops at exactly the limit.
    const std::size_t limit = 16u << 20;
    ScriptedReply endless{"HTTP/1.0 200 OK\r\n\r\n" + std::string(limit + 4096, 'z')};
    // The server does not wait for a request, since this test sends none.
    endless.skipRequest = true;
    TestHttpServer server({endless});
    NetTestInstance instance(plugin, {});
    HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                              server.Port());
    ASSERT_EQ(connection.Connect(), 0);
    connection.ReceiveResponse();
    connection.Close();
    DataBuffer* response = instance->DataBuffers()->Find("pushbutton_data");
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(response->Size()), limit);
  });
}

TEST_F(HttpConnectionTest, CallsOutOfOrderAndFailuresGiveTheirCodes) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    HttpConnection noAddress(instance->StreamRouter(), instance.Get());
    // With no address, Connect gives -1 and kHttpNotConnected.
    EXPECT_EQ(noAddress.Connect(), -1);
    EXPECT_EQ(noAddress.LastError(), kHttpNotConnected);

    HttpConnection refused(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                           TestHttpServer::ClosedPort());
    // Send, ReceiveResponse and Close before a connection give -1. A failed Connect returns the
    // socket's own error code and stores it as LastError.
    EXPECT_EQ(refused.Send("x", 1), -1);
    EXPECT_EQ(refused.LastError(), kHttpNotConnected);
    EXPECT_EQ(refused.ReceiveResponse(), -1);
    EXPECT_EQ(refused.Close(), -1);
    EXPECT_EQ(refused.Connect(), kWsaConnectionRefused);
    EXPECT_EQ(refused.LastError(), kWsaConnectionRefused);
    EXPECT_FALSE(refused.IsConnected());

    // A host that resolves to nothing must not reach this machine by way of
    // the all-zero address.
    HttpConnection unknown(instance->StreamRouter(), instance.Get(), "pushbutton_data",
                           "no-such-host.invalid", 80);
    // A name that does not resolve gives kWsaHostNotFound from Connect without any connection
    // being tried.
    EXPECT_EQ(unknown.Connect(), kWsaHostNotFound);
  });
}

TEST_F(HttpConnectionTest, BrowserMemoryRunningOutIsReportedNotFatal) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
    NetTestInstance instance(plugin, {});
    {
      SCOPED_TRACE("no copy of the buffer name");
      // The browser allocation that copies the buffer name in the constructor fails. The
      // connection records kHttpOutOfMemory, sets the instance status to 6, and afterwards refuses
      // to connect.
      plugin.browser.FailAllocationsAfter(0, false);
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                server.Port());
      plugin.browser.StopFailingAllocations();
      EXPECT_EQ(connection.LastError(), kHttpOutOfMemory);
      EXPECT_EQ(instance->Status()->Code(), 6);
      EXPECT_EQ(connection.Connect(), -1);
      EXPECT_EQ(connection.LastError(), kHttpNotConnected);
    }
    {
      SCOPED_TRACE("no receive area");
      // The status is reset to 0, so the 6 seen below comes from this failure alone.
      instance->Status()->SetCode(0);
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                server.Port());
      ASSERT_EQ(connection.Connect(), 0);
      plugin.browser.FailAllocationsAfter(0, false);
      // The receive area cannot be allocated, so ReceiveResponse gives -1. The connection still
      // closes normally with 0.
      EXPECT_EQ(connection.ReceiveResponse(), -1);
      plugin.browser.StopFailingAllocations();
      EXPECT_EQ(connection.LastError(), kHttpOutOfMemory);
      EXPECT_EQ(instance->Status()->Code(), 6);
      EXPECT_EQ(connection.Close(), 0);
    }
  });
}

}  // namespace
}  // namespace npoveq::shell
