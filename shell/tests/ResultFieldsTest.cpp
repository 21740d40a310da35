// The plain and signed field sets of a result post, byte for byte.
#include "shell/ResultFields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/HttpConnection.h"
#include "shell/PageParameters.h"
#include "shell/PostForm.h"
#include "shell/ResultSigner.h"
#include "support/NetTestFiles.h"
#include "support/NetTestInstance.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using npapi::testing::TestHttpServer;
using testing::NetTempDir;
using testing::NetTestInstance;
using testing::ReadWholeFile;
using testing::RunQuietly;
using testing::StartedPlugin;
using testing::WriteWholeFile;

ResultValues TwoQuestions() {
  ResultValues values;
  values.correct = 1;
  values.incorrect = 1;
  values.skipped = 0;
  values.percentScore = 50;
  values.pointsTotal = 20;
  values.pointsCorrect = 10;
  values.pointsIncorrect = 10;
  values.pointsSkipped = 0;
  values.elapsedTime = "00:12";
  values.date = "3/14/07";
  values.startTime = "09:30";
  values.endTime = "09:42";
  values.questions = {{"CORRECT", "x^2"}, {"INCORRECT", "a=b&c"}};
  return values;
}

// The "x-" lines of a head, one "name: value" per entry.
std::string FieldLines(const std::string& head) {
  // Each header line is found by its leading CR LF and cut at the next CR LF. For example, "POST /
  // HTTP/1.0\r\nx-a: 1\r\n" gives "x-a: 1\n". The search resumes at at + 2 so the same match is
  // not found again.
  std::string lines;
  for (std::size_t at = head.find("\r\nx-"); at != std::string::npos; at = head.find("\r\nx-", at + 2))
    lines += head.substr(at + 2, head.find("\r\n", at + 2) - at - 2) + "\n";
  return lines;
}

// Page parameters come first, then the result fields in a fixed order. Questions are numbered from
// 1, with each answer line before its status line. Answers such as "a=b&c" pass through unescaped.
TEST(ResultFieldsTest, PlainSetOfTwoQuestionsInRequestOrder) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    // Page parameters are lower-cased: "total" stands beside "TOTAL".
    NetTestInstance instance(plugin, {{"target", "r.txt"}, {"src", "t.tst"}, {"TOTAL", "999"}});
    PostForm form(instance.Get(), nullptr);
    SetPlainResultFields(form, TwoQuestions(), instance->Parameters()->Root());
    EXPECT_EQ(FieldLines(form.RequestHead(PostForm::Medium::File)),
              "x-src: t.tst\n"
              "x-total: 999\n"
              "x-target: r.txt\n"
              "x-TOTAL: 2\n"
              "x-CORRECT: 1\n"
              "x-INCORRECT: 1\n"
              "x-SKIPPED: 0\n"
              "x-PERCENTSCORE: 50\n"
              "x-POINTSTOTAL: 20\n"
              "x-POINTSCORRECT: 10\n"
              "x-POINTSINCORRECT: 10\n"
              "x-POINTSSKIPPED: 0\n"
              "x-POINTSPERCENT: 50\n"
              "x-TOTALTESTTIME: 00:12\n"
              "x-DATE: 3/14/07\n"
              "x-CLOCKTIMESTART: 09:30\n"
              "x-CLOCKTIMEEND: 09:42\n"
              "x-Q1: x^2\n"
              "x-Q1.STATUS: CORRECT\n"
              "x-Q2: a=b&c\n"
              "x-Q2.STATUS: INCORRECT\n");
  });
}

// The signed message uses "name=value" pairs joined by '&', but the POINTS fields have no '='.
// Questions appear last to first, each status before its answer, and the parameter chain follows
// the result fields.
TEST(ResultFieldsTest, SignedMessageOfTwoQuestions) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    // The tree: target at the root, src to its left, testtitle to its right.
    NetTestInstance instance(plugin, {{"target", "cgi"}, {"src", "t.tst"}, {"testtitle", "Unit 1"}});
    // ParameterList turns the parameter tree into a chain. For this tree, the expected output
    // shows the order target, testtitle, src.
    std::unique_ptr<PostParameter> chain(PostForm::ParameterList(instance->Parameters()->Root()));
    EXPECT_EQ(SignedResultMessage(TwoQuestions(), chain.get()),
              "TOTAL=2&CORRECT=1&INCORRECT=1&SKIPPED=0&PERCENTSCORE=50"
              "&POINTSTOTAL20&POINTSCORRECT10&POINTSINCORRECT10&POINTSSKIPPED0&POINTSPERCENT50"
              "&TOTALTESTTIME=00:12&DATE=3/14/07&CLOCKTIMESTART=09:30&CLOCKTIMEEND=09:42"
              "&Q2.STATUS=INCORRECT&Q2=a=b&c&Q1.STATUS=CORRECT&Q1=x^2"
              "&target=cgi&testtitle=Unit 1&src=t.tst");
    // With default values and a null chain, the counts print as 0 and the times and date print
    // empty. No question or parameter pairs are added.
    EXPECT_EQ(
        SignedResultMessage(ResultValues{}, nullptr),
        "TOTAL=0&CORRECT=0&INCORRECT=0&SKIPPED=0&PERCENTSCORE=0&POINTSTOTAL0&POINTSCORRECT0"
        "&POINTSINCORRECT0&POINTSSKIPPED0&POINTSPERCENT0&TOTALTESTTIME=&DATE=&CLOCKTIMESTART=&CLOCKTIMEEND=");
  });
}

// With a null last argument, TEST_SIGNATURE reads "Failed". The key label is the fixed name
// OV001PUB.KEY, whatever key is set.
TEST(ResultFieldsTest, SignedSetCarriesFourFieldsAndFailedForAMissingSignature) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {{"target", "r.txt"}});
    PostForm form(instance.Get(), nullptr);
    SetSignedResultFields(form, "TOTAL=1", "ABCD", nullptr);
    EXPECT_EQ(FieldLines(form.RequestHead(PostForm::Medium::File)),
              "x-MESSAGE: TOTAL=1\n"
              "x-KEYLABEL: OV001PUB.KEY\n"
              "x-TEST_SIGNATURE: Failed\n"
              "x-MESSAGE_SIGNATURE: ABCD\n");
  });
}

// This runs from end to end. A fresh RSA key signs the message, the post reaches a local server,
// and openssl checks the signature against the bytes the server received.
TEST(ResultFieldsTest, SignedPostCarriesTheMessageItsSignatureCovers) {
  NetTempDir keys;
  ASSERT_TRUE(
      RunQuietly("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + keys.File("k.pem")));
  ASSERT_TRUE(RunQuietly("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + keys.File("k.pem") + " -out " +
                         keys.File("k.der")));
  ASSERT_TRUE(RunQuietly("openssl pkey -pubout -in " + keys.File("k.pem") + " -out " + keys.File("pub.pem")));
  std::string der = ReadWholeFile(keys.File("k.der"));
  std::string hex;
  // Each DER byte becomes two upper-case hex digits, most significant first; for example, byte
  // 0x3C gives "3C".
  for (unsigned char c : der) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // The key is set before the fresh process runs, and the lambda captures keys and hex by
  // reference.
  SetResultSigningKey(hex.c_str());
  RunInFreshProcess([&] {
    StartedPlugin plugin;
    TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
    NetTestInstance instance(plugin, {{"src", "t.tst"},
                                      {"target", "/cgi"},
                                      {"target_machine", "127.0.0.1"},
                                      {"target_port", std::to_string(server.Port())}});
    ResultValues values = TwoQuestions();
    // The expected output shows the CR LF removed from the message. Since openssl verifies against
    // the received text, the message that was signed must also lack it.
    values.questions[0].answer = "line one\r\nline two";
    std::unique_ptr<PostParameter> chain(PostForm::ParameterList(instance->Parameters()->Root()));
    std::string message = SignedResultMessage(values, chain.get());
    const char* signature = SignResultText(message.c_str(), 0);
    ASSERT_NE(signature, nullptr);
    // The signature is copied because SignResultText hands back a shared area that a later call
    // overwrites.
    std::string messageSignature = signature;
    HttpConnection connection(instance->StreamRouter(), instance.Get(), "pushbutton_data", "127.0.0.1",
                              server.Port());
    PostForm form(instance.Get(), &connection);
    SetSignedResultFields(form, message, messageSignature.c_str(), nullptr);
    ASSERT_TRUE(form.Send());
    ASSERT_EQ(server.Requests().size(), 1u);
    std::string request = server.Requests()[0];
    // The offset 13 is the length of "\r\nx-MESSAGE: ": 2 for CR LF, 10 for "x-MESSAGE:" and 1 for
    // the space.
    std::size_t at = request.find("\r\nx-MESSAGE: ") + 13;
    std::string received = request.substr(at, request.find("\r\n", at) - at);
    EXPECT_NE(received.find("&Q1=line oneline two&"), std::string::npos);
    std::string signatureBytes;
    // Hex pairs are decoded back to raw bytes; a trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < messageSignature.size(); i += 2)
      signatureBytes.push_back(static_cast<char>(std::stoi(messageSignature.substr(i, 2), nullptr, 16)));
    WriteWholeFile(keys.File("sig.bin"), signatureBytes);
    WriteWholeFile(keys.File("received.txt"), received);
    // openssl dgst -md5 -verify checks an RSA signature over the MD5 digest of the received text,
    // using the public half of the key.
    EXPECT_TRUE(RunQuietly("openssl dgst -md5 -verify " + keys.File("pub.pem") + " -signature " +
                           keys.File("sig.bin") + " " + keys.File("received.txt")));
  });
  // Clearing the key restores the default signing key for later tests.
  SetResultSigningKey(nullptr);
}

}  // namespace
}  // namespace npoveq::shell
