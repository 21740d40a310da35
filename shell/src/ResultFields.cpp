// The plain and signed field sets of a result post.
#include "shell/ResultFields.h"

#include "NetRequestText.h"
#include "shell/PostForm.h"
#include "shell/ResultSigner.h"

namespace npoveq::shell {
namespace {

constexpr char kSigningFailed[] = "Failed";

}  // namespace

// Fields are prepended and keep their first value, so the finished list reads TOTAL, CORRECT and
// the other scores, then CLOCKTIMEEND, then Q1, Q1.STATUS, Q2, and so on, with page parameters
// placed ahead of all of them.
void SetPlainResultFields(PostForm& form, const ResultValues& values, PageParameter* root) {
  // Each new field goes to the front, so the fields are set last-first.
  for (std::size_t n = values.questions.size(); n >= 1; --n) {
    std::string name = std::to_string(n);
    // The "Q" goes before the 1-based number, so the third question gives "Q3" and "Q3.STATUS".
    name.insert(name.begin(), 'Q');
    form.SetField((name + ".STATUS").c_str(), values.questions[n - 1].status.c_str());
    form.SetField(name.c_str(), values.questions[n - 1].answer.c_str());
  }
  form.SetField("CLOCKTIMEEND", values.endTime.c_str());
  form.SetField("CLOCKTIMESTART", values.startTime.c_str());
  form.SetField("DATE", values.date.c_str());
  form.SetField("TOTALTESTTIME", values.elapsedTime.c_str());
  form.SetField("POINTSPERCENT", std::to_string(values.percentScore).c_str());
  form.SetField("POINTSSKIPPED", std::to_string(values.pointsSkipped).c_str());
  form.SetField("POINTSINCORRECT", std::to_string(values.pointsIncorrect).c_str());
  form.SetField("POINTSCORRECT", std::to_string(values.pointsCorrect).c_str());
  form.SetField("POINTSTOTAL", std::to_string(values.pointsTotal).c_str());
  form.SetField("PERCENTSCORE", std::to_string(values.percentScore).c_str());
  form.SetField("SKIPPED", std::to_string(values.skipped).c_str());
  form.SetField("INCORRECT", std::to_string(values.incorrect).c_str());
  form.SetField("CORRECT", std::to_string(values.correct).c_str());
  form.SetField("TOTAL", std::to_string(values.questions.size()).c_str());
  // Page parameters are added last, so one named like a result field cannot replace that field's
  // value.
  form.AddPageParameters(root);
}

std::string SignedResultMessage(const ResultValues& values, const PostParameter* chain) {
  std::string message =
      "TOTAL=" + std::to_string(values.questions.size()) + "&CORRECT=" + std::to_string(values.correct) +
      "&INCORRECT=" + std::to_string(values.incorrect) + "&SKIPPED=" + std::to_string(values.skipped) +
      "&PERCENTSCORE=" + std::to_string(values.percentScore);
  // These five labels carry no "="; the server reads them so.
  message += "&POINTSTOTAL" + std::to_string(values.pointsTotal) + "&POINTSCORRECT" +
             std::to_string(values.pointsCorrect) + "&POINTSINCORRECT" +
             std::to_string(values.pointsIncorrect) + "&POINTSSKIPPED" +
             std::to_string(values.pointsSkipped) + "&POINTSPERCENT" + std::to_string(values.percentScore);
  message += "&TOTALTESTTIME=" + values.elapsedTime + "&DATE=" + values.date +
             "&CLOCKTIMESTART=" + values.startTime + "&CLOCKTIMEEND=" + values.endTime;
  // Questions run in descending order here; three questions give Q3.STATUS, Q3, Q2.STATUS, Q2,
  // Q1.STATUS, Q1.
  for (std::size_t n = values.questions.size(); n >= 1; --n) {
    std::string number = std::to_string(n);
    message += "&Q" + number + ".STATUS=" + values.questions[n - 1].status;
    message += "&Q" + number + "=" + values.questions[n - 1].answer;
  }
  // Page parameters follow in chain order (each node, then its right subtree, then its left), each
  // as "&name=value" with no escaping.
  for (const PostParameter* node = chain; node != nullptr; node = node->Next())
    message += std::string("&") + node->Name() + "=" + node->Value();
  // The message travels as a header value, which loses its line breaks; the
  // signature must cover exactly the text the server receives.
  return StripLineBreaks(message);
}

void SetSignedResultFields(PostForm& form, const std::string& message, const char* messageSignature,
                           const char* testSignature) {
  // A missing signature is sent as the word "Failed" rather than leaving the field out.
  form.SetField("MESSAGE_SIGNATURE", messageSignature != nullptr ? messageSignature : kSigningFailed);
  form.SetField("TEST_SIGNATURE", testSignature != nullptr ? testSignature : kSigningFailed);
  form.SetField("KEYLABEL", kResultKeyLabel);
  // MESSAGE is set last, so it heads the field list; any of these four names already set on the
  // form keeps its earlier value.
  form.SetField("MESSAGE", message.c_str());
}

}  // namespace npoveq::shell
