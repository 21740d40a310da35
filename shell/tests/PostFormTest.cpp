// The post form: field and parameter order, the request head byte for byte,
// the choice of medium, the result file and the socket post.
#include "shell/PostForm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NetSocket.h"
#include "StartedPlugin.h"
#include "base/PluginDirectories.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/NetSettings.h"
#include "shell/PageParameters.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using npapi::testing::TestHttpServer;
using testing::NetParameters;
using testing::NetTempDir;
using testing::NetTestFixture;
using testing::NetTestInstance;
using testing::ReadWholeFile;
using testing::StartedPlugin;
using testing::WriteWholeFile;

// Builds a buffer of the memory kind holding the given bytes from offset 0. An empty string skips
// the write, so the buffer stays at size zero. The caller owns the buffer through the returned
// pointer.
std::unique_ptr<DataBuffer> MemoryBuffer(const char* name, const std::string& bytes) {
  std::unique_ptr<DataBuffer> buffer(new DataBuffer(name, DataBuffer::kMemoryKind));
  if (!bytes.empty()) buffer->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  return buffer;
}

std::string Contents(DataBuffer* buffer) {
  if (buffer == nullptr) return "<none>";
  std::string bytes(static_cast<std::size_t>(buffer->Size()), '\0');
  if (!bytes.empty()) buffer->Read(bytes.data(), buffer->Size(), 0);
  return bytes;
}

// These two header lines follow the Host line and come before Content-length in every head these
// tests build, for the file and the socket medium alike. The socket checks cut the head at this
// text so that only the request and Host lines are compared.
const std::string kFixedHead =
    "User-Agent: OVEQ Plugin Win 7.4\r\n"
    "Content-Type: application/x-tst-file\r\n";

using PostFormTest = NetTestFixture;

// Fields are kept newest name first, so B heads the list although A was set first. Setting a name
// again changes neither its value nor its place.
TEST_F(PostFormTest, FirstValueStaysAndTheLastNewNameLeads) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, NetParameters{{"target", "out.txt"}});
    PostForm form(instance.Get(), nullptr);
    PostField* first = form.SetField("A", "1");
    // A repeated name hands back the field already there instead of making a second one.
    EXPECT_EQ(form.SetField("A", "2"), first);
    form.SetField("B", "3");
    // A field without a name has no header line.
    form.SetField("", "lost");
    EXPECT_STREQ(first->Value(), "1");
    EXPECT_EQ(first->Length(), 2u);
    // With no target_machine, the Host line carries the placeholder text. With no attachment, the
    // length is 0. x-B comes before x-A, and the field without a name is absent.
    EXPECT_EQ(form.RequestHead(PostForm::Medium::File),
              "POST out.txt HTTP/1.0\r\n"
              "Host: (No TARGET_MACHINE tag provided)\r\n" +
                  kFixedHead +
                  "Content-length: 0\r\n"
                  "x-B: 3\r\n"
                  "x-A: 1\r\n"
                  "\r\n");
  });
}

// Each case is checked against both media. An empty target_machine alone gives an empty Host in
// the file head and no socket head at all. With neither parameter, the placeholder appears only in
// the file head.
TEST_F(PostFormTest, BothMediaNameTheResultServerTheSubmissionConnectsTo) {
  // "targetmachine" stands in for an empty or absent "target_machine".
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const struct {
      const char* name;
      NetParameters parameters;
      std::string fileHost;
      std::string socketHost;  // empty: the socket medium has no server
    } cases[] = {
        {"target_machine", {{"target_machine", "srv"}}, "srv", "srv"},
        {"targetmachine alone", {{"targetmachine", "alt/dir"}}, "alt/dir", "alt/dir"},
        {"targetmachine behind an empty target_machine",
         {{"target_machine", ""}, {"targetmachine", "alt"}},
         "alt",
         "alt"},
        {"target_machine first", {{"target_machine", "srv"}, {"targetmachine", "alt"}}, "srv", "srv"},
        {"target_machine empty alone", {{"target_machine", ""}}, "", ""},
        {"neither", {}, "(No TARGET_MACHINE tag provided)", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      NetParameters parameters = c.parameters;
      // A target is added to every case so the request line ends in "c".
      parameters.push_back({"target", "c"});
      NetTestInstance instance(plugin, parameters);
      PostForm form(instance.Get(), nullptr);
      // The head is cut at the blank line that ends it; with no fields set, Content-length is the
      // last header.
      std::string file = form.RequestHead(PostForm::Medium::File);
      EXPECT_EQ(file.substr(0, file.find("\r\n\r\n")),
                "POST c HTTP/1.0\r\nHost: " + c.fileHost + "\r\n" + kFixedHead + "Content-length: 0");
      std::string socket = form.RequestHead(PostForm::Medium::Socket);
      // An empty expected host means the socket medium builds no head, so the whole head must be
      // the empty string and nothing more is checked.
      if (c.socketHost.empty()) {
        EXPECT_EQ(socket, "");
        continue;
      }
      EXPECT_EQ(socket.substr(0, socket.find(kFixedHead)),
                "POST http://" + c.socketHost + "/c HTTP/1.0\r\nHost: " + c.socketHost + "\r\n");
    }
  });
}

TEST_F(PostFormTest, ParameterChainRunsNodeRightSubtreeLeftSubtree) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // The tree: m at the root; c (a, d) to its left; x (z) to its right.
    NetTestInstance instance(plugin,
                             {{"m", "1"}, {"c", "2"}, {"x", "3"}, {"a", "4"}, {"d", "5"}, {"Z", "6"}});
    // ParameterList flattens the parameter tree into a chain: node, then right subtree, then left
    // subtree. Here that gives m, x, z, c, d, a, and the parameter given as "Z" is read back as
    // "z". The unique_ptr frees the chain from its head.
    std::unique_ptr<PostParameter> chain(PostForm::ParameterList(instance->Parameters()->Root()));
    std::string order;
    for (PostParameter* node = chain.get(); node != nullptr; node = node->Next()) order += node->Name();
    EXPECT_EQ(order, "mxzcda");

    // A result field set before the parameters keeps its value.
    PostForm form(instance.Get(), nullptr);
    form.SetField("d", "result");
    form.AddPageParameters(instance->Parameters()->Root());
    std::string fields;
    for (PostField* field = form.Fields(); field != nullptr; field = field->Next())
      fields += std::string(field->Name()) + "=" + field->Value() + ";";
    // AddPageParameters adds the chain's names in chain order to the newest-first list and skips
    // d, which is already set. Adding m, x, z, c and a in turn leaves a, c, z, x, m in front and
    // the earlier d=result last.
    EXPECT_EQ(fields, "a=4;c=2;z=6;x=3;m=1;d=result;");
    ASSERT_NE(form.Parameters(), nullptr);
    // The form keeps the chain too, headed by the tree's root.
    EXPECT_STREQ(form.Parameters()->Name(), "m");
  });
}

TEST_F(PostFormTest, DeletingAnyParameterDeletesTheWholeChain) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {{"m", "1"}, {"c", "2"}, {"x", "3"}});
    // The chain's head is held by a raw pointer and is never deleted here. Deleting only the
    // second node must free m, c and x together.
    PostParameter* chain = PostForm::ParameterList(instance->Parameters()->Root());
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->Next(), nullptr);
    delete chain->Next();  // the leak check of the sanitizer build sees the rest
  });
}

// CR and LF vanish from the target, the server, field names and field values. Spaces in the target
// become %20, while a space in the server stays as it is.
TEST_F(PostFormTest, LineBreaksNeverReachTheHead) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin,
                             {{"target", "a b\r\nInjected: 1.txt"}, {"target_machine", "srv\r\nX: y"}});
    PostForm form(instance.Get(), nullptr);
    form.SetField("Q1", "line one\r\nline two\n");
    form.SetField("bad\r\nname", "v");
    // Traced: "a b\r\nInjected: 1.txt" becomes "a%20bInjected:%201.txt", "srv\r\nX: y" becomes
    // "srvX: y", and "bad\r\nname" becomes "badname", which is listed before Q1 as the newer
    // field.
    EXPECT_EQ(form.RequestHead(PostForm::Medium::File),
              "POST a%20bInjected:%201.txt HTTP/1.0\r\n"
              "Host: srvX: y\r\n" +
                  kFixedHead +
                  "Content-length: 0\r\n"
                  "x-badname: v\r\n"
                  "x-Q1: line oneline two\r\n"
                  "\r\n");
  });
}

// In the socket head, the port follows the host name and comes before any path in target_machine:
// "host/dir" with port 8081 gives "host:8081/dir". A target starting with a slash gets no second
// slash. With a proxy, an empty target_port leaves the port out, while a missing one writes ":80".
TEST_F(PostFormTest, SocketHostTextCarriesThePort) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const struct {
      const char* name;
      NetParameters parameters;
      bool proxy;
      std::string requestLine;
      std::string hostLine;
    } cases[] = {
        {"port before the path",
         {{"target_machine", "host/dir"}, {"target_port", "8081"}, {"target", "cgi/post"}},
         false,
         "POST http://host:8081/dir/cgi/post HTTP/1.0",
         "Host: host:8081/dir"},
        {"target with slash",
         {{"target_machine", "host"}, {"target", "/cgi"}},
         false,
         "POST http://host/cgi HTTP/1.0",
         "Host: host"},
        {"empty port with proxy",
         {{"target_machine", "host"}, {"target_port", ""}, {"target", "c"}},
         true,
         "POST http://host/c HTTP/1.0",
         "Host: host"},
        {"no port with proxy",
         {{"target_machine", "host"}, {"target", "c"}},
         true,
         "POST http://host:80/c HTTP/1.0",
         "Host: host:80"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case starts without a proxy file; a proxy case writes the proxy's host and port on
      // two lines.
      std::filesystem::remove(dir.File("ovproxy.txt"));
      if (c.proxy) WriteWholeFile(dir.File("ovproxy.txt"), "proxy\r\n3128\r\n");
      // The settings are read again after the file changes, so each case's head sees that case's
      // proxy file or its absence.
      LoadProxySettings();
      NetTestInstance instance(plugin, c.parameters);
      PostForm form(instance.Get(), nullptr);
      std::string head = form.RequestHead(PostForm::Medium::Socket);
      EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
      // The Host line starts two characters after the first CRLF and runs to the next one.
      std::size_t host = head.find("\r\n") + 2;
      EXPECT_EQ(head.substr(host, head.find("\r\n", host) - host), c.hostLine);
    }
  });
}

// Without src or target, Send reports success but writes nothing. A lower-case ".txt" target is
// written to a file, while ".TXT" or a three-character target goes to the socket. mediumtype "CGI"
// writes a file even for ".cgi", and "cgi" sends to the socket even for ".txt".
TEST_F(PostFormTest, MediumFollowsTheParameters) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    const struct {
      const char* name;
      NetParameters parameters;
      bool result;
      bool fileWritten;
    } cases[] = {
        {"no src", {{"target", "r.txt"}}, true, false},
        {"no target", {{"src", "t.tst"}}, true, false},
        {"txt target", {{"src", "t.tst"}, {"target", "r.txt"}}, true, true},
        {"TXT in capitals goes to the socket", {{"src", "t.tst"}, {"target", "r.TXT"}}, false, false},
        {"three characters", {{"src", "t.tst"}, {"target", "r.t"}}, false, false},
        {"CGI in capitals writes a file",
         {{"src", "t.tst"}, {"target", "r.cgi"}, {"mediumtype", "CGI"}},
         true,
         true},
        {"cgi posts", {{"src", "t.tst"}, {"target", "r.txt"}, {"mediumtype", "cgi"}}, false, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The results directory is removed so that "written" reflects this case alone.
      std::filesystem::remove_all(resultRoot.Path() / "results");
      NetTestInstance instance(plugin, c.parameters);
      // The socket medium has no connection here, so it fails.
      PostForm form(instance.Get(), nullptr);
      EXPECT_EQ(form.Send(), c.result);
      bool written = std::filesystem::exists(resultRoot.Path() / "results") &&
                     !std::filesystem::is_empty(resultRoot.Path() / "results");
      EXPECT_EQ(written, c.fileWritten);
    }
  });
}

// Attachments go into the body newest first, so the 20000-byte buffer precedes "FIRST".
// Content-length 20005 is their sum, 20000 + 5.
TEST_F(PostFormTest, ResultFileHoldsHeadAndBodyInAttachmentOrder) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {{"src", "t.tst"}, {"target", "result.txt"}, {"target_machine", "srv"}});
    std::string big(20000, 'b');
    // The capital B marks where the big body starts.
    big[0] = 'B';
    auto first = MemoryBuffer("one", "FIRST");
    auto second = MemoryBuffer("two", big);
    PostForm form(instance.Get(), nullptr);
    form.AddAttachment("ONE", first.get());
    form.AddAttachment("TWO", second.get());
    form.AddAttachment("ONE", second.get());  // the name is taken: nothing happens
    form.SetField("KEYLABEL", "OV001PUB.KEY");
    ASSERT_TRUE(form.Send());
    EXPECT_EQ(ReadWholeFile(ResultFile("result.txt")),
              "POST result.txt HTTP/1.0\r\n"
              "Host: srv\r\n" +
                  kFixedHead + "Content-length: 20005\r\n" + "x-KEYLABEL: OV001PUB.KEY\r\n\r\n" + big +
                  "FIRST");
    // Progress reads 100 once the file is written.
    EXPECT_EQ(form.Progress(), 100);
    // The results directory is made for its owner alone: read, write and search for the owner and
    // nothing for anyone else.
    EXPECT_EQ(
        std::filesystem::status(resultRoot.Path() / "results").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
  });
}

TEST_F(PostFormTest, NoBrowserMemoryWritesAndSendsNothing) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
    NetTestInstance instance(plugin,
                             {{"src", "t.tst"}, {"target", "result.txt"}, {"target_machine", "127.0.0.1"}});
    HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                              server.Port());
    PostForm form(instance.Get(), &connection);
    // Every allocation through the browser fails from the first one on.
    plugin.browser.FailAllocationsAfter(0, true);
    // SetField gets no memory, so it returns null and adds nothing. Both media then refuse without
    // touching the disk or the server.
    EXPECT_EQ(form.SetField("A", "1"), nullptr);
    EXPECT_FALSE(form.WriteToFile());
    EXPECT_FALSE(form.PostOverSocket());
    plugin.browser.StopFailingAllocations();
    // After allocations work again, the form still holds no field, no result file exists and the
    // server saw no connection.
    EXPECT_EQ(form.Fields(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ResultFile("result.txt")));
    EXPECT_EQ(server.Connections(), 0);
  });
}

// The target must name a file directly in the results directory. An absolute path, a parent
// reference, a subdirectory, a drive path and ".." each fail with a message box that names the
// target after "Unable to open file for output:" and a line break.
TEST_F(PostFormTest, TargetNamingAnotherPlaceIsRefused) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    NetTempDir elsewhere;
    std::filesystem::create_directories(resultRoot.Path() / "results");
    // The link in the results directory points at a file in another temporary directory, and that
    // file does not exist yet.
    std::filesystem::create_symlink(elsewhere.File("planted.txt"), ResultFile("link.txt"));
    const std::string targets[] = {
        elsewhere.File("abs.txt"), "../up.txt", "sub/dir.txt", "C:\\win.txt", "..",
    };
    for (const auto& target : targets) {
      SCOPED_TRACE(target);
      NetTestInstance instance(plugin, {{"src", "t.tst"}, {"target", target}});
      PostForm form(instance.Get(), nullptr);
      EXPECT_FALSE(form.WriteToFile());
      auto boxes = win32::testing::MessageBoxCalls();
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(win32::ToUtf8(boxes.back().text), "Unable to open file for output:\r\n" + target);
    }
    // A link planted under the name is replaced, never followed.
    NetTestInstance instance(plugin, {{"src", "t.tst"}, {"target", "link.txt"}});
    PostForm form(instance.Get(), nullptr);
    EXPECT_TRUE(form.WriteToFile());
    // symlink_status looks at the name itself, so a regular file here means the link was replaced.
    // An empty elsewhere means the planted file was never made.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ResultFile("link.txt"))));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    // "../up.txt" would have landed in resultRoot itself.
    EXPECT_FALSE(std::filesystem::exists(resultRoot.File("up.txt")));
  });
}

// The socket medium sends the file's head layout, with a full URL in the request line and the port
// inserted before "/dir". Content-length 303 is the 300 x characters plus "end".
TEST_F(PostFormTest, SocketPostSendsTheSameBytesAndKeepsTheResponse) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "thanks")}});
    std::string port = std::to_string(server.Port());
    NetTestInstance instance(plugin, {{"src", "t.tst"},
                                      {"target", "cgi/post"},
                                      {"target_machine", "127.0.0.1/dir"},
                                      {"target_port", port}});
    std::string body(300, 'x');
    body += "end";
    auto test = MemoryBuffer("TEST", body);
    HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                              server.Port());
    PostForm form(instance.Get(), &connection);
    form.AddAttachment("TEST", test.get());
    form.SetField("TOTAL", "2");
    ASSERT_TRUE(form.Send());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "POST http://127.0.0.1:" + port +
                                        "/dir/cgi/post HTTP/1.0\r\nHost: 127.0.0.1:" + port + "/dir\r\n" +
                                        kFixedHead + "Content-length: 303\r\nx-TOTAL: 2\r\n\r\n" + body);
    // The server's reply, exactly as Reply built it, is kept in the data buffer named after the
    // connection's "pushbutton_data". The connection is closed once the post ends.
    EXPECT_EQ(Contents(instance->DataBuffers()->Find("pushbutton_data")),
              TestHttpServer::Reply(200, "thanks"));
    EXPECT_FALSE(connection.IsConnected());
  });
}

TEST_F(PostFormTest, SocketPostFailuresLeaveTheConnectionClosed) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    {
      SCOPED_TRACE("refused");
      NetTestInstance instance(plugin,
                               {{"src", "t.tst"}, {"target", "cgi/post"}, {"target_machine", "127.0.0.1"}});
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                TestHttpServer::ClosedPort());
      PostForm form(instance.Get(), &connection);
      EXPECT_FALSE(form.Send());
      // A refused connect leaves the socket error code on the connection.
      EXPECT_EQ(connection.LastError(), kWsaConnectionRefused);
    }
    {
      SCOPED_TRACE("no result server");
      TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
      NetTestInstance instance(plugin, {{"src", "t.tst"}, {"target", "cgi/post"}});
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                server.Port());
      PostForm form(instance.Get(), &connection);
      // With no target_machine the socket head is empty, so Send fails without opening the
      // connection.
      EXPECT_FALSE(form.Send());
      EXPECT_FALSE(connection.IsConnected());
    }
    {
      // A three-character target fails Send before any connect: the server counts no connection.
      SCOPED_TRACE("target too short to tell its medium");
      TestHttpServer server({{TestHttpServer::Reply(200, "x")}});
      NetTestInstance instance(plugin,
                               {{"src", "t.tst"}, {"target", "cgi"}, {"target_machine", "127.0.0.1"}});
      HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                                server.Port());
      PostForm form(instance.Get(), &connection);
      EXPECT_FALSE(form.Send());
      EXPECT_EQ(server.Connections(), 0);
    }
  });
}

}  // namespace
}  // namespace npoveq::shell
