// playcheck: checks what a play of a page left in its output directory
// (the stand-ins' report.txt, step pictures, printed documents and the
// requests their result server saved as post-N.http) against an
// expectation file, and the signatures of every signed result post against
// the public half of the signing key.
//
// Expectation file: UTF-8 lines; blank lines and lines whose first
// non-blank character is '#' are ignored. Words are separated by blanks; a
// quoted text "..." takes the escapes \\ \" \n \r \t and \uXXXX.
//
//   post N              post-N.http exists and carries a signed set; the
//                       field lines after it apply to it
//   field NAME VALUE    the current post's MESSAGE holds NAME with exactly
//                       VALUE: the rest of the line without its outer
//                       blanks, or a quoted text ("" for an empty value)
//   noposts N           exactly N post files exist
//   pdf N pages P       printed-N.pdf has P pages
//   pdf N text "TEXT"   the text of printed-N.pdf holds TEXT; runs of
//                       blanks and line breaks count as one space on both
//                       sides
//   pdf N line "TEXT"   a line of printed-N.pdf's text as laid out on its
//                       page is TEXT; blanks do not count on either side
//                       (pdftotext guesses them from the glyphs' places)
//   png NAME            a step picture NN-NAME.png exists
//   report "TEXT"       report.txt holds TEXT
//
// The MESSAGE of a signed set has one exact shape (the plug-in's
// SignedResultMessage): TOTAL, CORRECT, INCORRECT, SKIPPED and
// PERCENTSCORE as NAME=number; the five labels POINTSTOTAL, POINTSCORRECT,
// POINTSINCORRECT, POINTSSKIPPED and POINTSPERCENT with their number
// straight after them, without "="; TOTALTESTTIME, DATE, CLOCKTIMESTART,
// CLOCKTIMEEND; per question from the last down Qn.STATUS and Qn; then the
// page parameters, all joined by '&' and nothing escaped. A label without
// "=" is addressed by its label as any other field ("field POINTSTOTAL
// 12"). Values may hold '&': the question fields end where the next
// question's field begins, and a parameter piece without "=" belongs to the
// value before it. The first field of a name counts, so a page parameter
// named like a result field never hides it.
//
// Whatever the expectations, every text the report lists after a step (the
// texts of the question shown, with where their first glyph lies) must
// begin whole in that step's picture: its first glyph not left of its own
// rectangle, and ink in the glyph's left half (TextInk.h).
//
// Every post that carries a signed set must carry all four of its fields
// once, KEYLABEL "OV001PUB.KEY", a MESSAGE_SIGNATURE that verifies over
// MESSAGE and a TEST_SIGNATURE that verifies over the attached test as the
// post carries it (its body: the plug-in packs the running test, answers
// and all, and signs what it sends; the test file the page named stands in
// only for a post without a body).
//
// Tested in PlayCheckTest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::playcheck {

enum class ExpectKind { Post, Field, NoPosts, PdfPages, PdfText, PdfLine, Png, Report };

struct Expectation {
  ExpectKind kind = ExpectKind::Post;
  int line = 0;
  /// Post, NoPosts, PdfPages, PdfText, PdfLine: the file's number (or the
  /// count).
  int number = 0;
  /// PdfPages: the page count.
  int pages = 0;
  /// Field: the post its line applies to.
  int post = 0;
  /// Field: the field's name; Png: the step's name.
  std::string name;
  /// Field: the value; PdfText, PdfLine, Report: the text.
  std::string text;
};

struct Expectations {
  bool ok = false;
  std::vector<Expectation> items;
  /// "<source>:<line>: <fault>" when refused.
  std::string error;
};

inline constexpr std::size_t kMaxExpectationBytes = 1u << 20;
inline constexpr std::size_t kMaxPostBytes = 256u << 20;
inline constexpr int kMaxFileNumber = 100000;

Expectations ParseExpectations(std::string_view text, std::string_view source);

/// A request as the result server saved it: the head's lines and the body.
struct PostFile {
  bool ok = false;
  std::string error;
  std::string requestLine;
  /// (name, value) in order; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// The value of the first header of that name (without regard to case),
  /// or null.
  const std::string* Header(std::string_view name) const;
  /// How many headers have that name.
  int HeaderCount(std::string_view name) const;
};

/// Reads the bytes of a post-N.http: a request line, header lines ending
/// in CR LF, an empty line, and as many body bytes as "Content-length"
/// says.
PostFile ParsePost(std::string_view bytes);

/// The signed set's four header fields, as "x-<NAME>".
inline constexpr const char* kSignedFields[] = {"MESSAGE_SIGNATURE", "TEST_SIGNATURE", "KEYLABEL", "MESSAGE"};
/// The label every signed set must carry.
inline constexpr std::string_view kKeyLabel = "OV001PUB.KEY";

/// Whether the post carries any field of a signed set.
bool HasSignedSet(const PostFile& post);

struct MessageField {
  std::string name;
  std::string value;
};

struct ResultMessage {
  bool ok = false;
  std::string error;
  std::vector<MessageField> fields;
  /// The first field of that name, or null.
  const MessageField* Find(std::string_view name) const;
};

ResultMessage ParseResultMessage(std::string_view message);

/// Bytes from hexadecimal digits (either case); false for an odd count or
/// any other character.
bool DecodeHex(std::string_view hex, std::string& bytes);

struct CheckOptions {
  std::string outDir;
  std::string expectPath;
  std::string keyPath;
  std::string testPath;
};

/// Runs every check; one line per failure, none when all pass. Problems of
/// the options themselves (an unreadable expectation file, key or test)
/// are failures too.
std::vector<std::string> CheckPlay(const CheckOptions& options);

}  // namespace npoveq::playcheck
