// The sample test run through as a student runs it: opened, answered with
// fixed answers, scored, and its results posted to the loopback server by
// the instance, plain and signed.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "algo/testing/RandomSeed.h"
#include "delivery/ExamSession.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MQuizOptions.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "shell/DataBuffer.h"
#include "shell/PluginInstance.h"
#include "shell/ResultFields.h"
#include "shell/ResultSigner.h"
#include "store/testing/MemoryStore.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Toolkit.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using npapi::testing::RunInFreshProcess;
using npapi::testing::TestHttpServer;
using shell::UnicodeString;
using shell::testing::NetTestInstance;
using shell::testing::ReadWholeFile;
using shell::testing::StartedPlugin;
using shell::testing::TestSigningKey;

// The student's answers by question name: a letter chooses, any other text
// is written.
const std::map<std::string, std::string> kAnswers = {
    {"Q1 wheel", "C"},      {"Q2 square root", "F"},  {"Q6 picture", "A"},      {"Q7 pool a", "B"},
    {"Q8 pool b", "C"},     {"Q10 pair first", "T"},  {"Q11 pair second", "T"}, {"Q12 tolerance", "3.14159"},
    {"Q13 digits", "1230"}, {"Q14 expression", "2x"}, {"Q15 text", "Paris"},
};

// The sample opened from its store form, every question answered from the
// table, scored, and the values of its post.
shell::ResultValues ScoredSample() {
  // The sample's store form is read whole into a memory file, and the document's database takes
  // that file as its stream.
  store::testing::MemoryFile file;
  std::string bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
  file.bytes.assign(bytes.begin(), bytes.end());
  CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
  // EXPECT rather than ASSERT: a failed stream or open is reported, but the session below still
  // runs.
  EXPECT_TRUE(document->Open(/*writable=*/true));
  shell::ResultValues values;
  {
    // The session lives in its own block, so it is destroyed before the document is closed; the
    // values are copied out inside the block first.
    ExamSession session(nullptr, document);
    // The outline as stored, the choices in their order, the values as
    // written: the answers below stay right or wrong.
    session.SetScrambleQuestions(false);
    session.SetQuestionPool(0);
    session.SetShuffleAnswers(false);
    session.SetRegenerate(false);
    // The start time is fixed so the posted DATE and CLOCKTIMESTART fields match kScoreLines.
    session.SetStartTime(UnicodeString("12/14/2026 10:45 AM"));
    // The seed is set just before Begin, so whatever Begin draws repeats on every run.
    algo::testing::SetRandomSeed(4242);
    session.Begin();
    // 12 minutes 34 seconds.
    for (int i = 0; i < 12 * 60 + 34; ++i) session.CheckTimeWarning();
    // Questions are numbered from 1 to the count inclusive and are looked up by name. Q3, Q4, Q5
    // and Q9 are not in the table, so they stay unanswered, which kScoreLines reports as SKIPPED
    // (4 in all).
    for (int n = 1; n <= session.GetQuestionCount(); ++n) {
      auto answer = kAnswers.find(session.GetAnswerText(n).SystemText());
      if (answer == kAnswers.end()) continue;
      // A single capital letter is an identity choice, sent with two trailing spaces: "C" becomes
      // "C  ". Longer values such as "1230" or "2x" take the written path.
      if (answer->second.size() == 1 && answer->second[0] >= 'A' && answer->second[0] <= 'Z') {
        session.SetIdentityText(n, UnicodeString((answer->second + "  ").c_str()));
      } else {
        // The document makes the formatted text, which then becomes the student's answer for
        // question n.
        CArxCountedRef<model::MFormattedText> text = document->NewFormattedText();
        text->SetText(UnicodeString(answer->second.c_str()));
        session.SetStudentAnswer(n, text);
      }
    }
    // The results text is built first and its return value is not used; the values are read only
    // after it.
    session.GetResultsText();
    values = session.GetResultValues();
  }
  document->Close();
  return values;
}

// The fields the sample's scores give, in the order the request carries
// them after the page parameters.
const char kScoreLines[] =
    "x-TOTAL: 15\r\n"
    "x-CORRECT: 8\r\n"
    "x-INCORRECT: 3\r\n"
    "x-SKIPPED: 4\r\n"
    "x-PERCENTSCORE: 65\r\n"
    "x-POINTSTOTAL: 23\r\n"
    "x-POINTSCORRECT: 15\r\n"
    "x-POINTSINCORRECT: 4\r\n"
    "x-POINTSSKIPPED: 4\r\n"
    "x-POINTSPERCENT: 65\r\n"
    "x-TOTALTESTTIME: 00:13\r\n"
    "x-DATE: 12/14/2026\r\n"
    "x-CLOCKTIMESTART: 10:45\r\n"
    "x-CLOCKTIMEEND: 10:58\r\n"
    "x-Q1: Q1 wheel\r\n"
    "x-Q1.STATUS: CORRECT\r\n"
    "x-Q2: Q2 square root\r\n"
    "x-Q2.STATUS: INCORRECT\r\n"
    "x-Q3: Q3 pond\r\n"
    "x-Q3.STATUS: SKIPPED\r\n"
    "x-Q4: Q4 angle\r\n"
    "x-Q4.STATUS: SKIPPED\r\n"
    "x-Q5: Q5 garden\r\n"
    "x-Q5.STATUS: SKIPPED\r\n"
    "x-Q6: Q6 picture\r\n"
    "x-Q6.STATUS: CORRECT\r\n"
    "x-Q7: Q7 pool a\r\n"
    "x-Q7.STATUS: CORRECT\r\n"
    "x-Q8: Q8 pool b\r\n"
    "x-Q8.STATUS: INCORRECT\r\n"
    "x-Q9: Q9 pool c\r\n"
    "x-Q9.STATUS: SKIPPED\r\n"
    "x-Q10: Q10 pair first\r\n"
    "x-Q10.STATUS: CORRECT\r\n"
    "x-Q11: Q11 pair second\r\n"
    "x-Q11.STATUS: INCORRECT\r\n"
    "x-Q12: Q12 tolerance\r\n"
    "x-Q12.STATUS: CORRECT\r\n"
    "x-Q13: Q13 digits\r\n"
    "x-Q13.STATUS: CORRECT\r\n"
    "x-Q14: Q14 expression\r\n"
    "x-Q14.STATUS: CORRECT\r\n"
    "x-Q15: Q15 text\r\n"
    "x-Q15.STATUS: CORRECT\r\n";

// The same scores as the signed message carries them.
const char kScoreMessage[] =
    "TOTAL=15&CORRECT=8&INCORRECT=3&SKIPPED=4&PERCENTSCORE=65&POINTSTOTAL23&POINTSCORRECT15"
    "&POINTSINCORRECT4&POINTSSKIPPED4&POINTSPERCENT65&TOTALTESTTIME=00:13&DATE=12/14/2026"
    "&CLOCKTIMESTART=10:45&CLOCKTIMEEND=10:58"
    "&Q15.STATUS=CORRECT&Q15=Q15 text&Q14.STATUS=CORRECT&Q14=Q14 expression"
    "&Q13.STATUS=CORRECT&Q13=Q13 digits&Q12.STATUS=CORRECT&Q12=Q12 tolerance"
    "&Q11.STATUS=INCORRECT&Q11=Q11 pair second&Q10.STATUS=CORRECT&Q10=Q10 pair first"
    "&Q9.STATUS=SKIPPED&Q9=Q9 pool c&Q8.STATUS=INCORRECT&Q8=Q8 pool b&Q7.STATUS=CORRECT&Q7=Q7 pool a"
    "&Q6.STATUS=CORRECT&Q6=Q6 picture&Q5.STATUS=SKIPPED&Q5=Q5 garden&Q4.STATUS=SKIPPED&Q4=Q4 angle"
    "&Q3.STATUS=SKIPPED&Q3=Q3 pond&Q2.STATUS=INCORRECT&Q2=Q2 square root&Q1.STATUS=CORRECT&Q1=Q1 wheel";

std::string HeaderValue(const std::string& request, const std::string& name) {
  std::string key = "\r\nx-" + name + ": ";
  std::size_t at = request.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return request.substr(at, request.find("\r\n", at) - at);
}

// Everything after the first blank line, that is, the packed test that follows the headers.
std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// The fixture's one helper runs a whole post, from plug-in start to the request check, in a fresh
// process.
class ResultPostTest : public shell::testing::NetTestFixture {
 protected:
  // Inside the test's process: the plug-in started from its built home (its
  // resource file and equation data), the sample scored, and an instance
  // aimed at the server, holding the sample as its received test in a
  // buffer of the kind, posts the scores. check gets the request, the port
  // and the packed test as sent.
  void Post(const shell::testing::NetParameters& more, int kind,
            const std::function<void(const std::string&, const std::string&)>& check) {
    // The lambda captures more, kind and check by reference; the plug-in, the server and the
    // instance all live and die inside it.
    RunInFreshProcess([&] {
      // The home directory is set before StartedPlugin is made, so the plug-in starts from the
      // built resource folder.
      toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      StartedPlugin plugin;
      shell::ResultValues values = ScoredSample();
      // The server holds a single 200 reply, and the check below demands exactly one request.
      TestHttpServer server({{TestHttpServer::Reply(200, "ok")}});
      shell::testing::NetParameters parameters = {{"src", "sample.tst"},
                                                  {"target", "cgi/post"},
                                                  {"target_machine", "127.0.0.1"},
                                                  {"target_port", std::to_string(server.Port())}};
      // The extra parameters follow the four page ones. The signed message lists them in this
      // order (src … target_port, then secure), while the plain request's x- headers list the page
      // ones reversed (x-target_port first, x-src last).
      parameters.insert(parameters.end(), more.begin(), more.end());
      NetTestInstance instance(plugin, parameters);
      std::string sample = ReadWholeFile(NPOVEQ_SAMPLE_FILE);
      ASSERT_FALSE(sample.empty());
      // The sample's full size is written from offset 0, narrowed to the buffer's 32-bit length
      // type.
      auto* test = new shell::DataBuffer("test_data", kind);
      test->Write(sample.data(), static_cast<std::int32_t>(sample.size()), 0);
      instance->DataBuffers()->Insert(test);
      EXPECT_TRUE(instance->SendResults(values));
      ASSERT_EQ(server.Requests().size(), 1u);
      check(server.Requests()[0], std::to_string(server.Port()));
    });
  }
};

TEST_F(ResultPostTest, SampleScoredAndPostedPlain) {
  // No extra parameters and a memory buffer: the scores go out as separate x- headers.
  Post({}, shell::DataBuffer::kMemoryKind, [](const std::string& request, const std::string& port) {
    std::string body = Body(request);
    // The whole request is compared byte for byte. Content-length comes from the body found after
    // the headers, and the score lines sit between the parameter headers and the blank line.
    EXPECT_EQ(request, "POST http://127.0.0.1:" + port +
                           "/cgi/post HTTP/1.0\r\n"
                           "Host: 127.0.0.1:" +
                           port +
                           "\r\n"
                           "User-Agent: OVEQ Plugin Win 7.4\r\n"
                           "Content-Type: application/x-tst-file\r\n"
                           "Content-length: " +
                           std::to_string(body.size()) +
                           "\r\n"
                           "x-target_port: " +
                           port +
                           "\r\n"
                           "x-target_machine: 127.0.0.1\r\n"
                           "x-target: cgi/post\r\n"
                           "x-src: sample.tst\r\n" +
                           kScoreLines + "\r\n" + body);
    // The body is the received test packed "RDC1" in memory.
    std::unique_ptr<shell::DataBuffer> packed(new shell::DataBuffer("copy", shell::DataBuffer::kMemoryKind));
    // The expected body is built by packing a fresh memory copy of the same sample and reading
    // back all Size() bytes.
    std::string sample = ReadWholeFile(NPOVEQ_SAMPLE_FILE);
    packed->Write(sample.data(), static_cast<std::int32_t>(sample.size()), 0);
    ASSERT_TRUE(packed->Compress());
    std::string expected(static_cast<std::size_t>(packed->Size()), '\0');
    packed->Read(expected.data(), packed->Size(), 0);
    EXPECT_EQ(body.substr(0, 4), "RDC1");
    EXPECT_EQ(body, expected);
  });
}

TEST_F(ResultPostTest, SampleScoredAndPostedSigned) {
  const TestSigningKey key;
  ASSERT_TRUE(key.Made());
  // The key is set for the signed post and cleared again once the post is done.
  shell::SetResultSigningKey(key.Hex().c_str());
  // The secure parameter with a file buffer: the scores travel only inside the signed MESSAGE
  // header, not as separate fields.
  Post({{"secure", "Yes"}}, shell::DataBuffer::kFileKind,
       [&](const std::string& request, const std::string& port) {
         std::string message = HeaderValue(request, "MESSAGE");
         // The message is the score text, then the page parameters in the order given, then
         // secure=Yes.
         EXPECT_EQ(message, std::string(kScoreMessage) +
                                "&src=sample.tst&target=cgi/post&target_machine=127.0.0.1&target_port=" +
                                port + "&secure=Yes");
         EXPECT_EQ(HeaderValue(request, "KEYLABEL"), "OV001PUB.KEY");
         EXPECT_EQ(HeaderValue(request, "TOTAL"), "<none>");
         std::string body = Body(request);
         EXPECT_EQ(body.substr(0, 2), "\x1f\x8b") << "the test packed as gzip";
         // Each signature is checked with the test key: one over the message text, one over the
         // raw body bytes.
         EXPECT_TRUE(key.Verifies(HeaderValue(request, "MESSAGE_SIGNATURE"), message));
         EXPECT_TRUE(key.Verifies(HeaderValue(request, "TEST_SIGNATURE"), body));
       });
  shell::SetResultSigningKey(nullptr);
}

}  // namespace
}  // namespace npoveq::delivery
