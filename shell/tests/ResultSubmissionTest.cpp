// Result submission against the loopback server: the plain request byte for
// byte, the signed request with both signatures checked by the openssl tool,
// the retry budget and its boxes answered from the message-box script, the
// 5-second wait on the manual clock, the verdict by status line, one
// submission at a time, and the post's progress reaching the window.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/DeliveryHooks.h"
#include "shell/HttpConnection.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "shell/PostForm.h"
#include "shell/ResultFields.h"
#include "shell/ResultSigner.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Toolkit.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using npapi::testing::ScriptedReply;
using npapi::testing::TestHttpServer;
using testing::NetParameters;
using testing::NetTestFixture;
using testing::NetTestInstance;
using testing::ReadWholeFile;
using testing::StartedPlugin;
using testing::TestSigningKey;

const char kRetryText[] =
    "Warning!  Sending of results failed.\n\nAn error occurred when trying to send your results.  Click "
    "Retry to submit your results again.  If the problem persists, notify the system administrator at your "
    "location.";
const char kTooManyText[] =
    "Warning!  Sending of results failed too many times.\n\nAn error occurred when trying to send your "
    "results.\n\nDo you want to print the test summary?";
const char kFailedText[] =
    "Warning!  Sending of results failed.\n\nAn error occurred when trying to send your results.  If the "
    "problem persists, notify the system administrator at your location.";
const char kStatus500[] = "HTTP/1.0 500 Internal Server Error";

// One correct and one skipped question out of two, so the expected requests carry a percent score
// of 50, and INCORRECT and POINTSINCORRECT of 0.
ResultValues TwoQuestions() {
  ResultValues values;
  values.correct = 1;
  values.skipped = 1;
  values.percentScore = 50;
  values.pointsTotal = 2;
  values.pointsCorrect = 1;
  values.pointsSkipped = 1;
  values.elapsedTime = "00:12";
  values.date = "12/14/26";
  values.startTime = "10:45";
  values.endTime = "10:57";
  // Each pair is a status and then the answer text: Q1 is answered "x+1" and marked CORRECT, and
  // Q2 is SKIPPED with an empty answer, which yields the header "x-Q2: ".
  values.questions = {{"CORRECT", "x+1"}, {"SKIPPED", ""}};
  return values;
}

// Adds a buffer named "test_data" of the given kind to the instance's list. The buffer is made
// with new and not deleted here.
void AddTestData(PluginInstance* instance, int kind, const std::string& bytes) {
  auto* buffer = new DataBuffer("test_data", kind);
  // An empty string writes nothing, so the buffer is inserted with nothing in it.
  if (!bytes.empty()) buffer->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  instance->DataBuffers()->Insert(buffer);
}

// The value of the "x-name: " line of a request head.
std::string HeaderValue(const std::string& request, const std::string& name) {
  // The leading CRLF makes only a whole header line match, never the request line or the middle of
  // a value. For example, "MESSAGE" gives "\r\nx-MESSAGE: ".
  std::string key = "\r\nx-" + name + ": ";
  std::size_t at = request.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  // The value runs up to the next CRLF. The last header is followed by the blank line's CRLF, so
  // it also ends there.
  return request.substr(at, request.find("\r\n", at) - at);
}

// Everything after the first blank line, which is where the head of the request ends.
std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// The boxes shown since the mark, each as its type's buttons and its text.
struct Box {
  // Only the button group of the box type, such as MB_OK, MB_RETRYCANCEL or MB_YESNO.
  UINT buttons;
  std::string text;
  // The defaulted comparison lets whole vectors of boxes be checked with EXPECT_EQ.
  bool operator==(const Box&) const = default;
};
// Pass the count taken here to BoxesSince so that boxes recorded earlier in the process are left
// out.
std::size_t BoxMark() { return win32::testing::MessageBoxCalls().size(); }
std::vector<Box> BoxesSince(std::size_t mark) {
  std::vector<Box> boxes;
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  for (std::size_t i = mark; i < calls.size(); ++i)
    boxes.push_back({calls[i].type & 0xFu, win32::ToUtf8(calls[i].text)});
  return boxes;
}
// Lets gtest print a box as "buttons: text" when an expectation fails.
void PrintTo(const Box& box, std::ostream* out) { *out << box.buttons << ": " << box.text; }

// Counted by the summary hook. RetryBudgetAndBoxes compares it with each case's value, so each
// case relies on the count starting at zero in its own process.
int summariesPrinted = 0;
void CountSummary(toolkit::Window*) { ++summariesPrinted; }

class ResultSubmissionTest : public NetTestFixture {
 protected:
  // The post's usual parameters, aimed at the server.
  static NetParameters Aimed(const TestHttpServer& server, NetParameters more = {}) {
    // Listed in this order. The plain request shows them as x- headers in reverse order, so an
    // extra added after them, such as "secure", comes first.
    NetParameters parameters = {{"src", "t.tst"},
                                {"target", "cgi/post"},
                                {"target_machine", "127.0.0.1"},
                                {"target_port", std::to_string(server.Port())}};
    // Extra parameters go after the usual four.
    parameters.insert(parameters.end(), more.begin(), more.end());
    return parameters;
  }
};

TEST_F(ResultSubmissionTest, PlainRequestIsExact) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
    NetTestInstance instance(plugin, Aimed(server, {{"secure", "NO"}}));
    // Under 25 bytes a memory buffer stays plain when packed.
    AddTestData(instance.Get(), DataBuffer::kMemoryKind, "TESTFILE-BYTES");
    std::size_t mark = BoxMark();
    // The expected request has Content-length 14, the length of "TESTFILE-BYTES". The page
    // parameters come first in reverse order, then the score fields, then Q1 before Q2 with each
    // answer ahead of its status.
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    ASSERT_EQ(server.Requests().size(), 1u);
    std::string port = std::to_string(server.Port());
    EXPECT_EQ(server.Requests()[0], "POST http://127.0.0.1:" + port + "/cgi/post HTTP/1.0\r\n" +
                                        "Host: 127.0.0.1:" + port +
                                        "\r\n"
                                        "User-Agent: OVEQ Plugin Win 7.4\r\n"
                                        "Content-Type: application/x-tst-file\r\n"
                                        "Content-length: 14\r\n"
                                        "x-secure: NO\r\n"
                                        "x-target_port: " +
                                        port +
                                        "\r\n"
                                        "x-target_machine: 127.0.0.1\r\n"
                                        "x-target: cgi/post\r\n"
                                        "x-src: t.tst\r\n"
                                        "x-TOTAL: 2\r\n"
                                        "x-CORRECT: 1\r\n"
                                        "x-INCORRECT: 0\r\n"
                                        "x-SKIPPED: 1\r\n"
                                        "x-PERCENTSCORE: 50\r\n"
                                        "x-POINTSTOTAL: 2\r\n"
                                        "x-POINTSCORRECT: 1\r\n"
                                        "x-POINTSINCORRECT: 0\r\n"
                                        "x-POINTSSKIPPED: 1\r\n"
                                        "x-POINTSPERCENT: 50\r\n"
                                        "x-TOTALTESTTIME: 00:12\r\n"
                                        "x-DATE: 12/14/26\r\n"
                                        "x-CLOCKTIMESTART: 10:45\r\n"
                                        "x-CLOCKTIMEEND: 10:57\r\n"
                                        "x-Q1: x+1\r\n"
                                        "x-Q1.STATUS: CORRECT\r\n"
                                        "x-Q2: \r\n"
                                        "x-Q2.STATUS: SKIPPED\r\n"
                                        "\r\n"
                                        "TESTFILE-BYTES");
    // A successful send shows exactly one OK box.
    EXPECT_EQ(BoxesSince(mark), (std::vector<Box>{{MB_OK, "Results sent successfully."}}));
    // The packed copy is gone; the received test stays.
    EXPECT_EQ(instance->DataBuffers()->Find("TEST"), nullptr);
    // The received test keeps all 14 bytes it was given.
    EXPECT_EQ(instance->DataBuffers()->Find("test_data")->Size(), 14);
  });
}

TEST_F(ResultSubmissionTest, SignedRequestCarriesTheMessageAndBothSignaturesVerify) {
  // The key is made in the parent and captured by reference in the child, which installs it.
  const TestSigningKey key;
  ASSERT_TRUE(key.Made());
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // Installed for this process only. It is cleared again before the child ends.
    SetResultSigningKey(key.Hex().c_str());
    TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
    NetTestInstance instance(plugin, Aimed(server, {{"secure", "yes"}}));
    // 6000 repeated bytes pack well, so the gzip body must come out smaller than the test (checked
    // below).
    std::string test(6000, 'q');
    AddTestData(instance.Get(), DataBuffer::kFileKind, test);
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    ASSERT_EQ(server.Requests().size(), 1u);
    std::string request = server.Requests()[0];
    std::string port = std::to_string(server.Port());
    std::string message = HeaderValue(request, "MESSAGE");
    // The score fields come first, then the questions from last to first with each status before
    // its answer, then the page parameters in their list order, ending with secure=yes.
    EXPECT_EQ(message,
              "TOTAL=2&CORRECT=1&INCORRECT=0&SKIPPED=1&PERCENTSCORE=50&POINTSTOTAL2&POINTSCORRECT1"
              "&POINTSINCORRECT0&POINTSSKIPPED1&POINTSPERCENT50&TOTALTESTTIME=00:12&DATE=12/14/26"
              "&CLOCKTIMESTART=10:45&CLOCKTIMEEND=10:57&Q2.STATUS=SKIPPED&Q2=&Q1.STATUS=CORRECT&Q1=x+1"
              "&src=t.tst&target=cgi/post&target_machine=127.0.0.1&target_port=" +
                  port + "&secure=yes");
    EXPECT_EQ(HeaderValue(request, "KEYLABEL"), "OV001PUB.KEY");
    // Only the four signed fields: no score or page parameter of its own.
    EXPECT_EQ(HeaderValue(request, "TOTAL"), "<none>");
    EXPECT_EQ(HeaderValue(request, "src"), "<none>");
    // Limits the searches to the head, so bytes in the gzip body cannot produce a false match.
    std::string head = request.substr(0, request.find("\r\n\r\n"));
    // The signed headers must appear in this order: MESSAGE, KEYLABEL, TEST_SIGNATURE,
    // MESSAGE_SIGNATURE.
    EXPECT_LT(head.find("x-MESSAGE:"), head.find("x-KEYLABEL:"));
    EXPECT_LT(head.find("x-KEYLABEL:"), head.find("x-TEST_SIGNATURE:"));
    EXPECT_LT(head.find("x-TEST_SIGNATURE:"), head.find("x-MESSAGE_SIGNATURE:"));
    std::string body = Body(request);
    // The body is the packed copy (gzip), smaller than the test.
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(body.size(), test.size());
    // Each signature must verify over the exact header text or body bytes that the server
    // received.
    EXPECT_TRUE(key.Verifies(HeaderValue(request, "MESSAGE_SIGNATURE"), message));
    EXPECT_TRUE(key.Verifies(HeaderValue(request, "TEST_SIGNATURE"), body));
    // The test signature covers the body only, so checking it against the message must fail.
    EXPECT_FALSE(key.Verifies(HeaderValue(request, "TEST_SIGNATURE"), message));
    SetResultSigningKey(nullptr);
  });
}

// A key that cannot be used does not stop the post: both signature headers carry "Failed" and the
// request still goes out.
TEST_F(ResultSubmissionTest, SigningThatFailsStillSends) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    SetResultSigningKey("00");  // does not decode
    TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
    // "on" also turns signing on, just as "yes" does above.
    NetTestInstance instance(plugin, Aimed(server, {{"secure", "on"}}));
    AddTestData(instance.Get(), DataBuffer::kFileKind, "T");
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(HeaderValue(server.Requests()[0], "MESSAGE_SIGNATURE"), "Failed");
    EXPECT_EQ(HeaderValue(server.Requests()[0], "TEST_SIGNATURE"), "Failed");
    SetResultSigningKey(nullptr);
  });
}

// None of the three cases may send anything: SendResults returns false, no box is shown, and the
// server sees no connection.
TEST_F(ResultSubmissionTest, NothingIsSentWithoutTestOrMachine) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // The server has no replies, so any connection would be counted by the check after the loop.
    TestHttpServer server({});
    const struct {
      const char* name;
      NetParameters parameters;
      bool testData;
    } cases[] = {
        {"no test_data", Aimed(server), false},
        {"no machine", {{"src", "t.tst"}, {"target", "cgi/post"}}, true},
        {"both machines empty", {{"src", "t.tst"}, {"target_machine", ""}, {"targetmachine", ""}}, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::size_t mark = BoxMark();
      // A new instance for each case, all within one plug-in process.
      NetTestInstance instance(plugin, c.parameters);
      if (c.testData) AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      EXPECT_FALSE(instance->SendResults(TwoQuestions()));
      EXPECT_TRUE(BoxesSince(mark).empty());
    }
    // Zero for all three cases together.
    EXPECT_EQ(server.Connections(), 0);
  });
}

TEST_F(ResultSubmissionTest, RetryBudgetAndBoxes) {
  // The retry box text is followed by a blank line and the status line of the server's 500 reply.
  const std::string statusText = std::string(kRetryText) + "\n\n" + kStatus500;
  const struct {
    const char* name;
    const char* serverRetry;  // null: absent
    std::vector<ScriptedReply> script;
    // Answers taken in turn by the scripted message boxes.
    std::vector<int> answers;
    // The expected number of connections, and also of requests received.
    int attempts;
    std::vector<Box> boxes;
    int printed = 0;  // the summary, after Yes in the last box
  } cases[] = {
      {"default budget: four attempts, then the print question",
       nullptr,
       {},
       {IDRETRY, IDRETRY, IDRETRY, IDNO},
       4,
       {{MB_RETRYCANCEL, statusText},
        {MB_RETRYCANCEL, statusText},
        {MB_RETRYCANCEL, statusText},
        {MB_YESNO, kTooManyText}}},
      {"cancel ends at once", "3", {}, {IDCANCEL}, 1, {{MB_RETRYCANCEL, statusText}}},
      {"a later 200 is success",
       "2",
       {{TestHttpServer::Reply(500, "no", "Internal Server Error")}, {TestHttpServer::Reply(200, "ok")}},
       {IDRETRY},
       2,
       {{MB_RETRYCANCEL, statusText}, {MB_OK, "Results sent successfully."}}},
      {"zero: one attempt and the plain box",
       "0",
       {},
       {},
       1,
       {{MB_OK, std::string(kFailedText) + "\n\n" + kStatus500}}},
      {"negative counts as zero", "-5", {}, {}, 1, {{MB_OK, std::string(kFailedText) + "\n\n" + kStatus500}}},
      {"one retry, then print",
       "1",
       {},
       {IDRETRY, IDYES},
       2,
       {{MB_RETRYCANCEL, statusText}, {MB_YESNO, kTooManyText}},
       1},
      {"closed unanswered has no status line", "0", {{"", 0, 0}}, {}, 1, {{MB_OK, kFailedText}}},
      {"a status line cut short is no answer",
       "0",
       {{"HTTP/1.0 200", 0, 12}},
       {},
       1,
       {{MB_OK, std::string(kFailedText) + "\n\nHTTP/1.0 200"}}},
  };
  // Each case runs in its own fresh process, so clock, hooks, counters and box records start anew.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&] {
      StartedPlugin plugin;
      TestHttpServer server(c.script);
      // The fallback reply answers once the script runs out, so an empty script gives a 500 on
      // every attempt.
      server.SetFallbackReply({TestHttpServer::Reply(500, "no", "Internal Server Error")});
      NetParameters more;
      // The cases show the budget counts retries after the first attempt. Absent gives 3 retries
      // (4 attempts), "1" gives 2 attempts, and "0" or "-5" gives a single attempt.
      if (c.serverRetry != nullptr) more.push_back({"serverretry", c.serverRetry});
      NetTestInstance instance(plugin, Aimed(server, more));
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      std::size_t mark = BoxMark();
      // The clock starts at 1000, so the time waited is the tick count minus 1000.
      win32::testing::UseManualClock(1000);
      win32::testing::ScriptMessageBoxAnswers(c.answers);
      // The hook is set only around the send, so a printed summary can come only from the last
      // box's Yes.
      SetPrintTestSummaryHook(CountSummary);
      // SendResults returns true in every case here, whether the results reached the server or
      // not.
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      SetPrintTestSummaryHook(nullptr);
      EXPECT_EQ(summariesPrinted, c.printed);
      EXPECT_EQ(server.Connections(), c.attempts);
      EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.attempts));
      EXPECT_EQ(BoxesSince(mark), c.boxes);
      // Each retry waits 5 seconds on the toolkit's clock.
      DWORD waited = GetTickCount() - 1000;
      // For the default case's 4 attempts, 3 waits of 5 seconds must give between 15000 and 15999
      // ms.
      EXPECT_GE(waited, 5000u * static_cast<DWORD>(c.attempts - 1));
      EXPECT_LT(waited, 5000u * static_cast<DWORD>(c.attempts - 1) + 1000);
      // Once SendResults has returned, no submission is still running.
      EXPECT_FALSE(instance->IsSendingResults());
    });
  }
}

// A budget of 1000 is capped at 99 retries.
TEST_F(ResultSubmissionTest, ATooLargeBudgetCountsAsNinetyNine) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({});
    server.SetFallbackReply({TestHttpServer::Reply(500, "no", "Internal Server Error")});
    NetTestInstance instance(plugin, Aimed(server, {{"serverretry", "1000"}}));
    AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
    std::size_t mark = BoxMark();
    // No answers are scripted here, so each box returns its default, as the comment below says.
    win32::testing::UseManualClock(0);
    // Every box takes its default: Retry, and at the end Yes (to print).
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    // 100 connections: the first attempt plus 99 retries.
    EXPECT_EQ(server.Connections(), 100);
    std::vector<Box> boxes = BoxesSince(mark);
    // 99 retry boxes, then the Yes/No print question as the 100th.
    ASSERT_EQ(boxes.size(), 100u);
    EXPECT_EQ(boxes.back(), (Box{MB_YESNO, kTooManyText}));
  });
}

// With "srv" as machine and no port, the post goes to the result file ResultFile("r.txt"). Only a
// written file counts as sent.
TEST_F(ResultSubmissionTest, MediumDecidesWhatCountsAsSent) {
  const struct {
    const char* name;
    NetParameters parameters;
    std::vector<Box> boxes;
    bool fileWritten;
  } cases[] = {
      {"result file written",
       {{"src", "t.tst"}, {"target", "r.txt"}, {"target_machine", "srv"}, {"serverretry", "0"}},
       {{MB_OK, "Results sent successfully."}},
       true},
      // "targetmachine" stands in for a "target_machine" that is absent or
      // empty: without it nothing would be sent at all.
      {"targetmachine alone",
       {{"src", "t.tst"}, {"target", "r.txt"}, {"targetmachine", "srv"}, {"serverretry", "0"}},
       {{MB_OK, "Results sent successfully."}},
       true},
      {"targetmachine behind an empty target_machine",
       {{"src", "t.tst"},
        {"target", "r.txt"},
        {"target_machine", ""},
        {"targetmachine", "srv"},
        {"serverretry", "0"}},
       {{MB_OK, "Results sent successfully."}},
       true},
      {"no src: nothing went anywhere",
       {{"target", "r.txt"}, {"target_machine", "srv"}, {"serverretry", "0"}},
       {{MB_OK, kFailedText}},
       false},
      {"result file refused",
       {{"src", "t.tst"}, {"target", "../r.txt"}, {"target_machine", "srv"}, {"serverretry", "0"}},
       {{MB_OK, "Unable to open file for output:\r\n../r.txt"}, {MB_OK, kFailedText}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so its existence reflects only that case.
    std::filesystem::remove(ResultFile("r.txt"));
    RunInFreshProcess([&] {
      StartedPlugin plugin;
      NetTestInstance instance(plugin, c.parameters);
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "TESTFILE");
      std::size_t mark = BoxMark();
      // True even when the file is refused or src is missing. The boxes and the file tell the
      // outcome.
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      EXPECT_EQ(BoxesSince(mark), c.boxes);
      EXPECT_EQ(std::filesystem::exists(ResultFile("r.txt")), c.fileWritten);
      if (c.fileWritten) {
        std::string written = ReadWholeFile(ResultFile("r.txt"));
        // 24 characters: "POST r.txt HTTP/1.0" (19), CRLF (2), then "Hos". The request line
        // carries the bare target.
        EXPECT_EQ(written.substr(0, 24), "POST r.txt HTTP/1.0\r\nHos");
        // The last 12 bytes are the blank line's 4 and the 8 test bytes.
        EXPECT_EQ(written.substr(written.size() - 12), "\r\n\r\nTESTFILE");
      }
    });
  }
}

TEST_F(ResultSubmissionTest, AServerNamedOnlyAsTargetmachineGetsTheResults) {
  // The post connected to "targetmachine" and then refused to send without
  // "target_machine": four empty connections and the results lost.
  const struct {
    const char* name;
    NetParameters machine;
  } cases[] = {
      {"alone", {{"targetmachine", "127.0.0.1"}}},
      {"behind an empty target_machine", {{"target_machine", ""}, {"targetmachine", "127.0.0.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&] {
      StartedPlugin plugin;
      TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
      std::string port = std::to_string(server.Port());
      // No target_machine here: each case appends its own machine parameters.
      NetParameters parameters = {{"src", "t.tst"}, {"target", "cgi/post"}, {"target_port", port}};
      parameters.insert(parameters.end(), c.machine.begin(), c.machine.end());
      NetTestInstance instance(plugin, parameters);
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      std::size_t mark = BoxMark();
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      // A single connection, and it carries the request.
      EXPECT_EQ(server.Connections(), 1);
      ASSERT_EQ(server.Requests().size(), 1u);
      // The request line and the Host header both name the address given as targetmachine.
      EXPECT_EQ(server.Requests()[0].substr(0, server.Requests()[0].find("\r\nUser-Agent")),
                "POST http://127.0.0.1:" + port + "/cgi/post HTTP/1.0\r\nHost: 127.0.0.1:" + port);
      EXPECT_EQ(BoxesSince(mark), (std::vector<Box>{{MB_OK, "Results sent successfully."}}));
    });
  }
}

TEST_F(ResultSubmissionTest, AddressAndPortOfTheConnection) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    {
      SCOPED_TRACE("a path after the host is not part of the address");
      TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
      std::string port = std::to_string(server.Port());
      NetTestInstance instance(plugin, {{"src", "t.tst"},
                                        {"target", "cgi/post"},
                                        {"target_machine", "127.0.0.1/dir"},
                                        {"target_port", port}});
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      ASSERT_EQ(server.Requests().size(), 1u);
      EXPECT_EQ(server.Requests()[0].substr(0, server.Requests()[0].find("\r\n")),
                "POST http://127.0.0.1:" + port + "/dir/cgi/post HTTP/1.0");
    }
    {
      SCOPED_TRACE("an enabled proxy takes the connection");
      TestHttpServer proxy({{TestHttpServer::Reply(200, "ok")}});
      // Proxy settings are written and then loaded, so the next post connects to the proxy server.
      UseProxy("127.0.0.1", proxy.Port());
      LoadProxySettings();
      NetTestInstance instance(plugin, {{"src", "t.tst"},
                                        {"target", "cgi/post"},
                                        {"target_machine", "results.invalid"},
                                        {"target_port", "9"}});
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      ASSERT_EQ(proxy.Requests().size(), 1u);
      // The request line still names the target's host and port 9, so the proxy's request shows
      // the target was never contacted directly.
      EXPECT_EQ(proxy.Requests()[0].substr(0, proxy.Requests()[0].find("\r\n")),
                "POST http://results.invalid:9/cgi/post HTTP/1.0");
      // The settings file is removed and reloaded, so later code in this process runs without the
      // proxy.
      std::filesystem::remove(dir.File("ovproxy.txt"));
      LoadProxySettings();
    }
  });
}

// State shared with ResubmitProc. Setting the instance to null makes the window ignore WM_USER.
PluginInstance* resubmitInstance = nullptr;
int resubmitCalls = 0;
bool resubmitResult = true;
LRESULT CALLBACK ResubmitProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs while the outer SendResults handles messages during its retry wait, which is how a second
  // submission arrives mid-send.
  if (message == WM_USER && resubmitInstance != nullptr) {
    ++resubmitCalls;
    // Records the nested call's result. The test expects false, because the first submission is
    // still running.
    resubmitResult = resubmitInstance->SendResults(TwoQuestions());
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(ResultSubmissionTest, ASecondSubmissionDuringTheRetryWaitIsRefused) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    // A 500 and then a 200 serve the first submission and its retry. The third reply serves the
    // submission made after it finishes.
    TestHttpServer server({{TestHttpServer::Reply(500, "no", "Internal Server Error")},
                           {TestHttpServer::Reply(200, "ok")},
                           {TestHttpServer::Reply(200, "ok")}});
    NetTestInstance instance(plugin, Aimed(server));
    AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
    WNDCLASSW wc{};
    wc.lpfnWndProc = ResubmitProc;
    wc.lpszClassName = u"Resubmit";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND clicker =
        CreateWindowExW(0, u"Resubmit", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(clicker, nullptr);
    resubmitInstance = instance.Get();
    // Starting the manual clock at 0 lets the 5-second retry wait pass without real time.
    win32::testing::UseManualClock(0);
    win32::testing::ScriptMessageBoxAnswers({IDRETRY});
    // Posted before the send, so it is handled only while the send is waiting.
    PostMessageW(clicker, WM_USER, 0, 0);
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    EXPECT_EQ(resubmitCalls, 1);
    EXPECT_FALSE(resubmitResult);
    // Two requests: the first attempt and its retry. The refused nested call sent nothing.
    EXPECT_EQ(server.Requests().size(), 2u);
    // Once done, the next submission runs.
    resubmitInstance = nullptr;
    EXPECT_TRUE(instance->SendResults(TwoQuestions()));
    // The later submission took the third reply.
    EXPECT_EQ(server.Requests().size(), 3u);
    DestroyWindow(clicker);
  });
}

// A test file whose every read notes the window's progress at that moment.
class ProgressNotingBuffer : public DataBuffer {
 public:
  // The steps vector is held by reference and must outlive the buffer. The buffer is named "TEST"
  // so it can serve as the post's attachment.
  ProgressNotingBuffer(PluginInstance* instance, std::vector<int>& steps)
      : DataBuffer("TEST", DataBuffer::kMemoryKind), instance(instance), steps(steps) {}
  std::int32_t Read(void* target, std::int32_t length, std::int32_t offset) override {
    // The step is noted before the read, so the first entry shows the progress before any body
    // byte.
    steps.push_back(instance->Window()->ProgressStep());
    return DataBuffer::Read(target, length, offset);
  }

 private:
  PluginInstance* instance;
  std::vector<int>& steps;
};

TEST_F(ResultSubmissionTest, EveryBodyPieceMovesTheWindowsProgress) {
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
    NetTestInstance instance(plugin, Aimed(server));
    ASSERT_EQ(instance->SetWindow(nullptr), NPERR_NO_ERROR);  // the window object without a window
    ASSERT_NE(instance->Window(), nullptr);
    std::vector<int> steps;
    ProgressNotingBuffer test(instance.Get(), steps);
    std::string bytes(10240, 'p');
    test.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
    // A connection made directly, so the post can be driven without SendResults.
    HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                              server.Port());
    PostForm form(instance.Get(), &connection);
    form.AddAttachment("TEST", &test);
    // Begins the window's send state before the form is sent, so its progress is updated while the
    // body is read.
    instance->Window()->BeginSending();
    ASSERT_TRUE(form.Send());
    // 80 pieces of 128 bytes: the progress before each read rises from 0.
    ASSERT_EQ(steps.size(), 80u);
    EXPECT_EQ(steps.front(), 0);
    // Strictly rising: every piece moves the progress.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]) << i;
    // After the last piece the progress is complete at 100.
    EXPECT_EQ(instance->Window()->ProgressStep(), 100);
    instance->Window()->EndSending();
  });
}

// A bare window that stands in for the browser's page window and only does default handling.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(ResultSubmissionTest, BoxesOfThePostAreOwnedByTheBrowserWindow) {
  RunInFreshProcess([&] {
    // The window object hosts "Win1" of the plug-in's resource file.
    toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
    WNDCLASSW wc{};
    wc.lpfnWndProc = BrowserProc;
    wc.lpszClassName = u"BrowserEmbed";
    // The class is registered once, before the cases, which each create a window of it.
    ASSERT_TRUE(RegisterClassW(&wc));
    StartedPlugin plugin;
    const struct {
      const char* name;
      const char* target;
      std::vector<Box> boxes;
      std::vector<bool> owned;
    } cases[] = {
        {"written", "r.txt", {{MB_OK, "Results sent successfully."}}, {true}},
        {"refused",
         "sub/r.txt",
         {{MB_OK, "Unable to open file for output:\r\nsub/r.txt"}, {MB_OK, kFailedText}},
         {true, false}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      NetTestInstance instance(
          plugin, {{"src", "t.tst"}, {"target", c.target}, {"target_machine", "srv"}, {"serverretry", "0"}});
      HWND browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                     nullptr, nullptr, nullptr, nullptr);
      NPWindow record{};
      record.window = browser;
      record.width = 300;
      record.height = 200;
      // NPRect is top, left, bottom, right: a clip of 200 high and 300 wide, matching the window.
      record.clipRect = NPRect{0, 0, 200, 300};
      record.type = NPWindowTypeWindow;
      // Gives the instance the browser window, which the boxes should take as owner.
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      AddTestData(instance.Get(), DataBuffer::kMemoryKind, "T");
      std::size_t before = BoxMark();
      EXPECT_TRUE(instance->SendResults(TwoQuestions()));
      EXPECT_EQ(BoxesSince(before), c.boxes);
      std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
      // The bound stops at the recorded calls, so a missing box fails the vector check above
      // rather than indexing past the end. In the refused case, the second box is expected without
      // the browser as owner.
      for (std::size_t i = 0; i < c.owned.size() && before + i < calls.size(); ++i)
        EXPECT_EQ(calls[before + i].owner == browser, c.owned[i]) << i;
    }
  });
}

}  // namespace
}  // namespace npoveq::shell
