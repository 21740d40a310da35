// The fields of a result post, from the scores of a finished test: the
// plain set (one field per score, per question and per page parameter) or
// the signed set (one message text with its signature, the signature of the
// attached test file and the label of the key that checks both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::shell {

class PageParameter;
class PostForm;
class PostParameter;

/// What the running exam reports, texts in the system code page.
struct ResultValues {
  struct Question {
    std::string status;  ///< CORRECT, INCORRECT, SKIPPED, ANSWERED or UNANSWERED
    std::string answer;
  };
  std::int32_t correct = 0;
  std::int32_t incorrect = 0;
  std::int32_t skipped = 0;
  std::int32_t percentScore = 0;
  std::int32_t pointsTotal = 0;
  std::int32_t pointsCorrect = 0;
  std::int32_t pointsIncorrect = 0;
  std::int32_t pointsSkipped = 0;
  std::string elapsedTime;
  std::string date;
  std::string startTime;
  std::string endTime;
  /// Question 1 first; the question count is its size.
  std::vector<Question> questions;
};

/// Sets the plain field set on form: per question from the last down
/// ("Qn.STATUS", then "Qn"), the times, the points, the counts and "TOTAL",
/// then every page parameter under root. The request carries them in the
/// reverse order, page parameters first; a page parameter never replaces a
/// result field.
void SetPlainResultFields(PostForm& form, const ResultValues& values, PageParameter* root);

/// The message text of the signed set, exactly: the scores (the five
/// "POINTS" labels without "="), the times, per question from the last down
/// "&Qn.STATUS=" and "&Qn=", then "&name=value" for every node of chain.
/// Nothing is escaped; CR and LF are left out, as the "MESSAGE" header line
/// that carries the text drops them, so a signature of this text matches
/// what the server receives.
std::string SignedResultMessage(const ResultValues& values, const PostParameter* chain);

/// Sets the signed field set on form in the order "MESSAGE_SIGNATURE",
/// "TEST_SIGNATURE", "KEYLABEL", "MESSAGE"; a null signature is sent as
/// "Failed".
void SetSignedResultFields(PostForm& form, const std::string& message, const char* messageSignature,
                           const char* testSignature);

}  // namespace npoveq::shell
