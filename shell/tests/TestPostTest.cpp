// The test post: its request, and the status text of every outcome.
#include "shell/TestPost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NetSocket.h"
#include "StartedPlugin.h"
#include "base/PluginDirectories.h"
#include "base/UnicodeString.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/NetSettings.h"
#include "shell/PluginInstance.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using npapi::testing::ScriptedReply;
using npapi::testing::TestHttpServer;
using testing::NetTempDir;
using testing::NetTestFixture;
using testing::NetTestInstance;
using testing::StartedPlugin;
using testing::WriteWholeFile;

// Every expected request ends with this text: the headers after the Host line, then the form body.
// Content-length 33 is the body's exact length ("major=7&minor=4&bmajor=0&bminor=0" has 33
// characters), so the two must change together.
const std::string kFormTail =
    "User-Agent: OVEQ Plugin Win 7.4\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Content-length: 33\r\n"
    "\r\n"
    "major=7&minor=4&bmajor=0&bminor=0";

using TestPostTest = NetTestFixture;

TEST_F(TestPostTest, HiddenInstanceAsksTheBrowser) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    {
      // A hidden instance that names a machine does not open its own connection. It hands the
      // browser one request whose URL carries the form as a query, after the machine and target.
      NetTestInstance instance(plugin, {{"hidden", "TRUE"}, {"target_machine", "srv"}, {"target", "cgi/t"}});
      EXPECT_STREQ(TestPost(instance.Get()), "POST: Not valid using Hidden Tag.");
      ASSERT_EQ(plugin.browser.Requests().size(), 1u);
      EXPECT_EQ(plugin.browser.Requests()[0].url, "http://srv/cgi/t?major=7&minor=4&bmajor=0&bminor=0");
      // The browser request is made with no target window.
      EXPECT_FALSE(plugin.browser.Requests()[0].hasTarget);
    }
    // Without a target_machine, "true" and "no" get the same status. The hidden value then does
    // not matter for these two.
    for (const char* hidden : {"true", "no"}) {
      SCOPED_TRACE(hidden);
      NetTestInstance instance(plugin, {{"hidden", hidden}, {"target", "cgi/t"}});
      EXPECT_STREQ(TestPost(instance.Get()), "POST: No Target Specified for test.");
    }
    // The count is still one, so the two instances without a machine asked the browser for
    // nothing.
    EXPECT_EQ(plugin.browser.Requests().size(), 1u);
  });
}

// Each case runs in its own process against a server that plays one scripted reply. The status
// text comes from the status line's code alone, whatever the body holds.
TEST_F(TestPostTest, StatusOfEachServerAnswer) {
  const struct {
    const char* name;
    ScriptedReply reply;
    const char* status;
  } cases[] = {
      {"ok", {TestHttpServer::Reply(200, "fine")}, "Successful."},
      {"not found", {TestHttpServer::Reply(404, "", "Not Found")}, "Failed. Response Code: 404"},
      {"interim then ok", {"HTTP/1.1 100 Continue\r\n\r\n" + TestHttpServer::Reply(200, "")}, "Successful."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&] {
      StartedPlugin plugin;
      LoadProxySettings();
      TestHttpServer server({c.reply});
      NetTestInstance instance(plugin, {{"target_machine", "127.0.0.1"},
                                        {"target", "/cgi"},
                                        {"target_port", std::to_string(server.Port())}});
      EXPECT_STREQ(TestPost(instance.Get()), c.status);
      ASSERT_EQ(server.Requests().size(), 1u);
      // With no proxy, the request line carries only the target path, and the Host line carries
      // the machine.
      EXPECT_EQ(server.Requests()[0], "POST /cgi HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kFormTail);
    });
  }
}

TEST_F(TestPostTest, RefusedConnectionGivesTheSocketsCode) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    // ClosedPort gives a port where the connection is refused.
    NetTestInstance instance(plugin, {{"target_machine", "127.0.0.1"},
                                      {"target", "/cgi"},
                                      {"target_port", std::to_string(TestHttpServer::ClosedPort())}});
    // The status is "Failed: " followed by the socket's error number, with no response code.
    EXPECT_EQ(std::string(TestPost(instance.Get())), "Failed: " + std::to_string(kWsaConnectionRefused));
  });
}

TEST_F(TestPostTest, SilentServersKeepOrReportTheStatus) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    // Three replies in order: silence, a 200, and silence again. Each TestPost call below takes
    // the next one.
    TestHttpServer server({{""}, {TestHttpServer::Reply(200, "ok")}, {""}});
    NetTestInstance instance(plugin, {{"target_machine", "127.0.0.1"},
                                      {"target", "/cgi"},
                                      {"target_port", std::to_string(server.Port())}});
    // No response buffer at all yet.
    EXPECT_STREQ(TestPost(instance.Get()), "Successful no response. Proxy: , Port: 80");
    EXPECT_STREQ(TestPost(instance.Get()), "Successful.");
    // An empty response teaches nothing: the text stays, and the earlier
    // response is not read again.
    EXPECT_STREQ(TestPost(instance.Get()), "Successful.");
    // The response lands in the buffer named "pushbutton_data". After the silent third reply it is
    // empty, which shows the 200 body was not kept or read again.
    EXPECT_EQ(instance->DataBuffers()->Find("pushbutton_data")->Size(), 0);
  });
}

TEST_F(TestPostTest, ProxyGetsTheWholeAddressAndNamedInTheStatus) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer proxy({{TestHttpServer::Reply(200, "ok")},
                          {TestHttpServer::Reply(500, "", "Oops")},
                          {TestHttpServer::Reply(200, "ok")}});
    // UseProxy only records the proxy. TestPost sees it once LoadProxySettings has read it.
    UseProxy("127.0.0.1", proxy.Port());
    LoadProxySettings();
    std::string port = std::to_string(proxy.Port());
    NetTestInstance instance(plugin, {{"target_machine", "srv"}, {"target", "cgi"}, {"target_port", "1"}});
    // A success through a proxy names it as "Proxy: host, Port: n", with a comma.
    EXPECT_EQ(std::string(TestPost(instance.Get())), "Successful. Proxy: 127.0.0.1, Port: " + port);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // Through a proxy, the request line carries the whole address, with a "/" put between machine
    // and target. The target_port of 1 appears in neither line.
    EXPECT_EQ(proxy.Requests()[0], "POST http://srv/cgi HTTP/1.0\r\nHost: srv\r\n" + kFormTail);
    EXPECT_EQ(std::string(TestPost(instance.Get())),
              "Failed. Response Code: 500 Proxy: 127.0.0.1, Port: " + port);
    // A target with its own "/" gets no second one; line breaks in the
    // machine's name reach neither the address nor the Host line.
    NetTestInstance rooted(plugin, {{"target_machine", "srv\r\n"}, {"target", "/cgi"}});
    // This call uses the proxy's third reply, which is why three requests are counted below.
    TestPost(rooted.Get());
    ASSERT_EQ(proxy.Requests().size(), 3u);
    EXPECT_EQ(proxy.Requests()[2], "POST http://srv/cgi HTTP/1.0\r\nHost: srv\r\n" + kFormTail);
  });
}

// The instance's own calls answer what the process-wide ones do: the same
// status area, the proxy of the last proxy file read, the user agent.
TEST_F(TestPostTest, InstanceRunsTheTestPost) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    TestHttpServer server({{TestHttpServer::Reply(404, "", "Not Found")}});
    NetTestInstance instance(plugin, {{"target_machine", "127.0.0.1"},
                                      {"target", "/cgi"},
                                      {"target_port", std::to_string(server.Port())}});
    // The pointer points into the status area shared by all instances.
    const char* status = instance->TestPost();
    EXPECT_STREQ(status, "Failed. Response Code: 404");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "POST /cgi HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kFormTail);
    NetTestInstance hidden(plugin, {{"hidden", "true"}});
    // A second instance returns the same pointer. Its new text overwrites what the first
    // instance's status read, as the next check shows.
    EXPECT_EQ(hidden->TestPost(), status);
    EXPECT_STREQ(status, "POST: No Target Specified for test.");
  });
}

TEST_F(TestPostTest, InstanceGivesProxyHostAndUserAgent) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    UnicodeString text("stale");
    // UserAgentText fills the string it is given, replaces the old "stale" text, and returns that
    // same string.
    EXPECT_EQ(&instance->UserAgentText(text), &text);
    EXPECT_STREQ(text.SystemText(), "OVEQ Plugin Win 7.4");
    LoadProxySettings();
    EXPECT_EQ(&instance->ProxyHost(text), &text);
    // Before any proxy is configured, the proxy host is empty.
    EXPECT_STREQ(text.SystemText(), "");
    UseProxy("proxy.example", 3128);
    LoadProxySettings();
    EXPECT_STREQ(instance->ProxyHost(text).SystemText(), "proxy.example");
  });
}

TEST_F(TestPostTest, FailuresThroughAProxyNameItAndFitTheArea) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    std::uint16_t closed = TestHttpServer::ClosedPort();
    UseProxy("127.0.0.1", closed);
    LoadProxySettings();
    NetTestInstance instance(plugin, {{"target_machine", "srv"}, {"target", "cgi"}});
    // A failed connection through a proxy adds " Proxy: host Port: n", with no comma, unlike the
    // success text.
    EXPECT_EQ(std::string(TestPost(instance.Get())), "Failed: " + std::to_string(kWsaConnectionRefused) +
                                                         " Proxy: 127.0.0.1 Port: " + std::to_string(closed));
    UseProxy(std::string(600, 'h'), 8080);
    LoadProxySettings();
    const char* status = TestPost(instance.Get());
    // With a 600-character proxy name, the status is cut to 511 characters instead of running past
    // its area.
    EXPECT_EQ(std::strlen(status), 511u);
    // Only the start is checked, exactly as long as "Failed: ", the error number and one space.
    EXPECT_EQ(std::string(status, 14), "Failed: " + std::to_string(kWsaHostNotFound) + " ");
  });
}

}  // namespace
}  // namespace npoveq::shell
