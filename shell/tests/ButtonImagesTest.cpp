// Navigation-button images: fetched over HTTP, through a proxy or from the
// plug-in's directory into buffers named like their parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StartedPlugin.h"
#include "base/PluginDirectories.h"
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
using npapi::testing::TestHttpServer;
using testing::NetParameters;
using testing::NetTempDir;
using testing::NetTestFixture;
using testing::NetTestInstance;
using testing::StartedPlugin;
using testing::WriteWholeFile;

std::string Contents(PluginInstance* instance, const char* name) {
  DataBuffer* buffer = instance->DataBuffers()->Find(name);
  if (buffer == nullptr) return "<none>";
  std::string bytes(static_cast<std::size_t>(buffer->Size()), '\0');
  if (!bytes.empty()) buffer->Read(bytes.data(), buffer->Size(), 0);
  return bytes;
}

using ButtonImagesTest = NetTestFixture;

// The server stands ready, but with no button-image parameters no connection is opened and no
// image buffer is made.
TEST_F(ButtonImagesTest, NoImageParametersOpenNoConnection) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
    NetTestInstance instance(plugin, {{"target_port", std::to_string(server.Port())}, {"src", "t.tst"}});
    instance->SetServerUrl("http://127.0.0.1/img/");
    LoadProxySettings();
    HttpConnection(instance->StreamRouter(), instance.Get()).FetchButtonImages();
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(instance->DataBuffers()->Find("next_but_active"), nullptr);
  });
}

// The server answers requests in the order they arrive, so each reply lands on the image of that
// position in the table order, not the order the parameters are given in.
TEST_F(ButtonImagesTest, ImagesArriveInTableOrderAndHeldOnesStay) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "NEXT")},
                           {TestHttpServer::Reply(404, "", "Not Found")},
                           {TestHttpServer::Reply(200, "NEW MARK")},
                           {TestHttpServer::Reply(200, "SAVE")}});
    std::string port = std::to_string(server.Port());
    // The parameters are given in a different order from the one the requests below show: next
    // active, next depressed, mark active, save depressed.
    NetTestInstance instance(plugin, {{"save_but_depressed", "s.gif"},
                                      {"next_but_active", "n.gif"},
                                      {"next_but_depressed", "missing.gif"},
                                      {"mark_but_active", "m.gif"},
                                      {"target_port", port}});
    LoadProxySettings();
    // A buffer already held under an image's name is still requested, but the fetched bytes ("NEW
    // MARK") do not replace it.
    auto* held = new DataBuffer("mark_but_active", DataBuffer::kMemoryKind);
    held->Write("OLD", 3, 0);
    instance->DataBuffers()->Insert(held);
    instance->SetServerUrl("http://127.0.0.1/img/");
    HttpConnection(instance->StreamRouter(), instance.Get()).FetchButtonImages();
    EXPECT_EQ(Contents(instance.Get(), "next_but_active"), "NEXT");
    // A 404 reply stores nothing under the name.
    EXPECT_EQ(Contents(instance.Get(), "next_but_depressed"), "<none>");
    EXPECT_EQ(Contents(instance.Get(), "save_but_depressed"), "SAVE");
    EXPECT_EQ(Contents(instance.Get(), "mark_but_active"), "OLD");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    std::string host = "127.0.0.1:" + port;
    // Even without a proxy, the request names the whole address with the port and uses HTTP/1.1,
    // and it has a Host header with the port and no other headers.
    EXPECT_EQ(requests[0], "GET http://" + host + "/n.gif HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    // find(' ', 4) stops at the space after the address, so only the method and address are
    // compared.
    EXPECT_EQ(requests[1].substr(0, requests[1].find(' ', 4)), "GET http://" + host + "/missing.gif");
    EXPECT_EQ(requests[2].substr(0, requests[2].find(' ', 4)), "GET http://" + host + "/m.gif");
    EXPECT_EQ(requests[3].substr(0, requests[3].find(' ', 4)), "GET http://" + host + "/s.gif");
  });
}

TEST_F(ButtonImagesTest, ProxyFetchesTheWholeAddress) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer proxy({{TestHttpServer::Reply(200, "PREV")}});
    // The proxy file in the test directory holds the host on one line and the port on the next.
    WriteWholeFile(dir.File("ovproxy.txt"), "127.0.0.1\r\n" + std::to_string(proxy.Port()) + "\r\n");
    LoadProxySettings();
    // Port 9 only goes into the address the proxy is asked for; nothing connects to it, and the
    // "%20" stays escaped in the request.
    NetTestInstance instance(plugin, {{"previous_but_active", "p%20v.gif"}, {"target_port", "9"}});
    instance->SetServerUrl("images.example/tests/");
    HttpConnection(instance->StreamRouter(), instance.Get()).FetchButtonImages();
    EXPECT_EQ(Contents(instance.Get(), "previous_but_active"), "PREV");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://images.example:9/p%20v.gif HTTP/1.1\r\nHost: images.example:9\r\n\r\n");
  });
}

// From a file base, "%20" is unescaped to a space to find the local file, and a name that climbs
// out with "../" is not read.
TEST_F(ButtonImagesTest, FileBaseReadsFromThePluginDirectory) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    WriteWholeFile(dir.File("help on.gif"), "HELP");
    NetTestInstance instance(plugin,
                             {{"help_but_active", "help%20on.gif"}, {"help_but_depressed", "../x.gif"}});
    instance->SetServerUrl(("file://" + dir.Path().string() + "/").c_str());
    HttpConnection(instance->StreamRouter(), instance.Get()).FetchButtonImages();
    EXPECT_EQ(Contents(instance.Get(), "help_but_active"), "HELP");
    EXPECT_EQ(Contents(instance.Get(), "help_but_depressed"), "<none>");
  });
}

// A plain Windows path is neither an http nor a file base, so nothing is fetched and no connection
// is made.
TEST_F(ButtonImagesTest, BaseWithoutHttpOrFileStoresNothing) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    LoadProxySettings();
    TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
    NetTestInstance instance(plugin,
                             {{"back_but_active", "b.gif"}, {"target_port", std::to_string(server.Port())}});
    instance->SetBaseFromPath("C:\\tests\\a.tst");
    HttpConnection(instance->StreamRouter(), instance.Get()).FetchButtonImages();
    EXPECT_EQ(Contents(instance.Get(), "back_but_active"), "<none>");
    EXPECT_EQ(server.Connections(), 0);
  });
}

}  // namespace
}  // namespace npoveq::shell
