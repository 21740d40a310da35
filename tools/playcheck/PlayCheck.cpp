// Checking a play's outputs.
#include "PlayCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "TextInk.h"
#include "ToolRun.h"
#include "npapi/PlayScript.h"
#include "toolkit/Image.h"

namespace npoveq::playcheck {
namespace {

namespace fs = std::filesystem;

// These caps bound the lists that ParsePost and ParseResultMessage build: a post's head lines, and
// the TOTAL that sets how many question pairs are read.
constexpr std::size_t kMaxHeadLines = 10000;
constexpr std::size_t kMaxQuestions = 100000;

// Only space and tab count as blanks here, so any other whitespace stays part of a word or a name.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lengths must match first, then bytes compare after std::tolower, so only letters the current
// locale folds compare without case.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An empty text is not a number, so no caller reads "" as 0.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// At most nine digits are taken, so the value fits an int before the `most` check: "0012" gives
// 12, while "1234567890" is refused by its length alone. Signs and blanks are refused too.
std::optional<int> SmallNumber(std::string_view text, int most = kMaxFileNumber) {
  if (!AllDigits(text) || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value > most) return std::nullopt;
  return value;
}

// The words of a line; a quoted word is marked so "" stays a word.
struct Word {
  std::string text;
  // Set for a word read as a quoted text, so callers can refuse a quoted number or step name and
  // still keep an empty quoted word.
  bool quoted = false;
};

// Splits on runs of spaces and tabs. A word starting with '"' goes to ReadQuotedScriptText, and
// whatever follows the quoted text must be a blank or the line's end. On a false return, `words`
// may already hold the words read before the fault.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& fault) {
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return true;
    Word word;
    if (line[at] == '"') {
      word.quoted = true;
      if (!npapi::ReadQuotedScriptText(line, at, word.text, fault)) return false;
      if (at < line.size() && !IsBlank(line[at])) {
        fault = "a quoted text must end its word";
        return false;
      }
    } else {
      while (at < line.size() && !IsBlank(line[at])) word.text += line[at++];
    }
    words.push_back(std::move(word));
  }
}

// Strips only spaces and tabs from both ends; an all-blank text gives "".
std::string Trimmed(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// A step name is 1 to 63 letters, digits, '_', '-' or '.', and it may not start with '.', so "."
// and ".." are never names.
bool ValidStepName(std::string_view name) {
  if (name.empty() || name.size() > 63 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// Any other byte is allowed, blanks included, but ParseField cuts the name at the first blank, so
// a parsed name never holds one.
bool ValidFieldName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == '&' || c == '=' || c == '"' || static_cast<unsigned char>(c) < 0x20;
  });
}

// "field NAME VALUE" after its keyword.
bool ParseField(std::string_view rest, int currentPost, Expectation& item, std::string& fault) {
  item.kind = ExpectKind::Field;
  // A field belongs to the latest post line; currentPost 0 means no post line has been read yet.
  if (currentPost == 0) {
    fault = "a field line comes after a post line";
    return false;
  }
  item.post = currentPost;
  // `rest` starts right after the keyword, so it begins with the blanks that follow it.
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    fault = "expected field NAME VALUE";
    return false;
  }
  // When the name ends the line, find_first_of gives npos and min maps it to rest.size(), so the
  // value below is "".
  std::size_t end = std::min(rest.find_first_of(" \t", start), rest.size());
  item.name = std::string(rest.substr(start, end - start));
  if (!ValidFieldName(item.name)) {
    fault = "a field's name holds neither '&' nor '=' nor control characters";
    return false;
  }
  // The value is the rest of the line, or one quoted text.
  std::string value = Trimmed(rest.substr(end));
  // An unquoted value is kept as written, apart from trimming, inner blanks included: `field NAME
  // a  b ` expects "a  b". An empty value expects an empty field.
  if (value.empty() || value[0] != '"') {
    item.text = value;
    return true;
  }
  std::size_t at = 0;
  if (!npapi::ReadQuotedScriptText(value, at, item.text, fault)) return false;
  // The value was trimmed, so this refuses only non-blank text after the closing quote.
  if (at != value.size()) {
    fault = "a quoted value is the whole rest of the line";
    return false;
  }
  return true;
}

// Drops leading and trailing whitespace and turns each inner run into one space: "  a \t\n b "
// becomes "a b". `blank` is set only once something has been written, so leading whitespace never
// yields a space.
std::string Collapsed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (space) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The text without its blanks: pdftotext guesses where the blanks of a
// laid-out line fall from the glyphs' places, so they do not count.
std::string WithoutBlanks(std::string_view text) {
  // After Collapsed, spaces are the only whitespace left, so erasing ' ' removes every blank.
  std::string out = Collapsed(text);
  std::erase(out, ' ');
  return out;
}

// One line of an expectation file; false with fault set.
bool ParseLine(std::string_view line, int number, int currentPost, Expectation& item, std::string& fault) {
  // Only lines with a non-blank first character other than '#' reach here, so keywordStart is
  // never npos.
  item.line = number;
  std::size_t keywordStart = line.find_first_not_of(" \t");
  std::size_t keywordEnd = std::min(line.find_first_of(" \t", keywordStart), line.size());
  // The field keyword is matched before splitting, so its value can hold quotes and blanks that
  // SplitWords would treat as word breaks or faults.
  if (EqualNoCase(line.substr(keywordStart, keywordEnd - keywordStart), "field"))
    return ParseField(line.substr(keywordEnd), currentPost, item, fault);
  std::vector<Word> words;
  if (!SplitWords(line, words, fault)) return false;
  // The line has a non-blank, so words[0] exists. Only the keyword is lowercased: "POST" equals
  // "post", but the later words keep their case.
  std::string keyword = words[0].text;
  std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  auto count = [&](std::size_t wanted, const char* shape) {
    if (words.size() == wanted) return true;
    fault = std::string("expected ") + shape;
    return false;
  };
  // A quoted word is never a number, so "\"3\"" is refused; the range is 0 to kMaxFileNumber.
  auto numberAt = [&](std::size_t index, int& value, const char* what) {
    std::optional<int> read = words[index].quoted ? std::nullopt : SmallNumber(words[index].text);
    if (!read) {
      fault = std::string(what) + " must be a number from 0 to " + std::to_string(kMaxFileNumber);
      return false;
    }
    value = *read;
    return true;
  };
  if (keyword == "post") {
    item.kind = ExpectKind::Post;
    if (!count(2, "post N") || !numberAt(1, item.number, "the post's number")) return false;
    // "post 0" passes numberAt, but 0 is the value ParseField reads as "no post yet", so posts
    // start at 1.
    if (item.number < 1) {
      fault = "posts are numbered from 1";
      return false;
    }
    return true;
  }
  // The count is compared with the number of post-N.http files; 0 is allowed.
  if (keyword == "noposts") {
    item.kind = ExpectKind::NoPosts;
    return count(2, "noposts N") && numberAt(1, item.number, "the count");
  }
  if (keyword == "png") {
    item.kind = ExpectKind::Png;
    if (!count(2, "png NAME")) return false;
    item.name = words[1].text;
    // A quoted step name is refused even when its text would be valid.
    if (words[1].quoted || !ValidStepName(item.name)) {
      fault = "a step's name is 1 to 63 letters, digits, '_', '-' and '.', not first '.'";
      return false;
    }
    return true;
  }
  if (keyword == "report") {
    item.kind = ExpectKind::Report;
    // The text may be bare or quoted, but a bare one is a single word, so a text with blanks must
    // be quoted.
    if (!count(2, "report \"TEXT\"")) return false;
    item.text = words[1].text;
    return true;
  }
  if (keyword == "pdf") {
    if (words.size() != 4) {
      fault = "expected pdf N pages P, pdf N text \"TEXT\" or pdf N line \"TEXT\"";
      return false;
    }
    if (!numberAt(1, item.number, "the document's number")) return false;
    if (item.number < 1) {
      fault = "printed documents are numbered from 1";
      return false;
    }
    // Unlike the keyword, "pages", "text" and "line" are matched case-sensitively and must not be
    // quoted.
    if (words[2].text == "pages" && !words[2].quoted) {
      item.kind = ExpectKind::PdfPages;
      return numberAt(3, item.pages, "the page count");
    }
    if ((words[2].text == "text" || words[2].text == "line") && !words[2].quoted) {
      item.kind = words[2].text == "text" ? ExpectKind::PdfText : ExpectKind::PdfLine;
      item.text = words[3].text;
      // A text of only whitespace collapses to "", which would be found in every document, so it
      // is refused.
      if (Collapsed(item.text).empty()) {
        fault = "the text to look for is empty";
        return false;
      }
      return true;
    }
    fault = "expected pages, text or line after pdf N";
    return false;
  }
  fault = "unknown keyword \"" + words[0].text + "\"";
  return false;
}

// Type and size are checked before reading, so a directory, a missing path or an oversized file
// yields a message instead; `most` bounds the memory taken. The bytes come back with no newline
// translation.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t most, std::string& problem) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    problem = "no file " + path;
    return std::nullopt;
  }
  auto size = fs::file_size(path, error);
  if (error || size > most) {
    problem = error ? "cannot read " + path : path + " is larger than " + std::to_string(most) + " bytes";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    problem = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

// The stream is closed before it is tested, so a failed flush counts as a failed write.
bool WriteScratch(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

// The numbered files "<prefix>N<suffix>" of a directory.
std::map<int, fs::path> NumberedFiles(const std::string& directory, std::string_view prefix,
                                      std::string_view suffix) {
  // With an error_code, a directory that cannot be read gives an empty range and so an empty map.
  // The number part must be non-empty and go through SmallNumber, so "post-01.http" is 1. emplace
  // keeps the first entry met for a number, and the map yields them in ascending number order.
  std::map<int, fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    std::optional<int> number = SmallNumber(
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    std::error_code kind;
    if (number && entry.is_regular_file(kind)) files.emplace(*number, entry.path());
  }
  return files;
}

// Matches "NN-step.png" with one or more digits before the dash: "03-login.png" matches step
// "login", "x3-login.png" does not.
bool HasStepPicture(const std::string& directory, const std::string& step) {
  std::error_code error;
  std::string suffix = "-" + step + ".png";
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        AllDigits(std::string_view(name).substr(0, name.size() - suffix.size())))
      return true;
  }
  return false;
}

// The checker's view of one run: its scratch directory and the key.
class Checker {
 public:
  // `options` is held by reference; CheckPlay's Checker lives only within that call, so the
  // reference never outlives the caller's options.
  explicit Checker(const CheckOptions& options) : options(options) {}

  std::vector<std::string> Run();

 private:
  // Failures are gathered, not thrown, so each check goes on after one and a run reports
  // everything it finds.
  void Fail(std::string line) { failures.push_back(std::move(line)); }
  bool PrepareKey();
  /// Whether the hex signature verifies over the file at dataPath.
  bool Verifies(const std::string& label, const std::string& hexSignature, const std::string& dataPath);
  void CheckReport(const std::vector<Expectation>& items);
  void CheckPosts(const std::vector<Expectation>& items);
  void CheckPdfs(const std::vector<Expectation>& items);

  const CheckOptions& options;
  // Holds the files each check writes for the tools (key.pem, signature.bin, message.txt,
  // body.bin, printed.txt); each name is reused, and the next check overwrites it.
  ScratchDirectory scratch;
  // The PEM key handed to openssl: options.keyPath itself, or the converted copy in scratch.
  std::string keyPath;
  // keyTried and keyReady cache PrepareKey's outcome, so the key is read, converted and, when bad,
  // reported at most once per run.
  bool keyReady = false;
  bool keyTried = false;
  // Set by Run only when the test file is a regular file; left empty, it makes CheckPosts skip the
  // test signature of a post without a body.
  std::string testPath;
  std::vector<std::string> failures;
};

bool Checker::PrepareKey() {
  if (keyTried) return keyReady;
  keyTried = true;
  std::string problem;
  std::optional<std::string> key = ReadSmallFile(options.keyPath, 1u << 20, problem);
  if (!key) {
    Fail("key: " + problem);
    return false;
  }
  // A key file that holds the text "PRIVATE KEY" anywhere is refused before any conversion.
  if (key->find("PRIVATE KEY") != std::string::npos) {
    Fail("key: " + options.keyPath + " holds a private key; the check takes only the public half");
    return false;
  }
  // A file starting with the PEM public-key header is used as it is; any other content is taken as
  // DER and converted.
  if (key->starts_with("-----BEGIN PUBLIC KEY-----")) {
    keyPath = options.keyPath;
  } else {
    // A key in DER form is converted to PEM for openssl, in the scratch
    // directory.
    keyPath = scratch.Path() + "/key.pem";
    ToolResult converted =
        RunTool({"openssl", "pkey", "-pubin", "-inform", "DER", "-in", options.keyPath, "-out", keyPath},
                scratch.Path());
    // A tool that never started reports its own problem; one that failed reports openssl's trimmed
    // error output.
    if (!converted.started || converted.exitCode != 0) {
      Fail("key: " + (converted.started ? options.keyPath + " is not a public key openssl reads: " +
                                              Trimmed(converted.errors)
                                        : converted.problem));
      return false;
    }
  }
  keyReady = true;
  return true;
}

bool Checker::Verifies(const std::string& label, const std::string& hexSignature,
                       const std::string& dataPath) {
  std::string signature;
  // "Failed" is the literal the plug-in puts in place of a signature. These hex checks come before
  // PrepareKey, so a malformed signature is reported without reading the key.
  if (hexSignature == "Failed") {
    Fail(label + " is \"Failed\": the plug-in could not sign");
    return false;
  }
  // An empty string would decode to no bytes without fault, so it is refused here.
  if (hexSignature.empty() || !DecodeHex(hexSignature, signature)) {
    Fail(label + " is not a hexadecimal signature");
    return false;
  }
  if (!PrepareKey()) return false;
  std::string signaturePath = scratch.Path() + "/signature.bin";
  if (!WriteScratch(signaturePath, signature)) {
    Fail(label + ": cannot write the signature in " + scratch.Path());
    return false;
  }
  ToolResult run = RunTool(
      {"openssl", "dgst", "-md5", "-verify", keyPath, "-signature", signaturePath, dataPath}, scratch.Path());
  if (!run.started || !run.problem.empty()) {
    Fail(label + ": " + run.problem);
    return false;
  }
  // Success needs both a zero exit and "Verified OK" in openssl's output; anything else is
  // reported with that output collapsed to one line.
  if (run.exitCode == 0 && run.output.find("Verified OK") != std::string::npos) return true;
  Fail(label + " does not verify" + (Trimmed(run.output).empty() ? "" : ": " + Collapsed(run.output)));
  return false;
}

void Checker::CheckReport(const std::vector<Expectation>& items) {
  std::string problem;
  std::string path = (fs::path(options.outDir) / "report.txt").string();
  // Reads the whole report at once, capped at 64 MiB.
  std::optional<std::string> report = ReadSmallFile(path, 64u << 20, problem);
  if (!report) {
    Fail("report.txt: " + problem);
    return;
  }
  std::size_t start = 0;
  int number = 0;
  // The step picture the text lines after a step line describe, read once.
  std::string pictureName;
  std::map<std::string, std::unique_ptr<toolkit::Image>> pictures;
  // Each line ends at '\n'; the last needs none, and a final '\n' adds no empty line, because the
  // loop stops at the end of the text.
  while (start < report->size()) {
    std::size_t end = report->find('\n', start);
    if (end == std::string::npos) end = report->size();
    std::string_view line = std::string_view(*report).substr(start, end - start);
    ++number;
    const std::string where = "report.txt:" + std::to_string(number) + ": ";
    // Any line starting "[failed]", in any case, becomes a failure as it stands, with its line
    // number.
    if (line.size() >= 8 && EqualNoCase(line.substr(0, 8), "[failed]")) Fail(where + std::string(line));
    start = end + 1;
    // A step line switches pictureName; the text lines after it are checked against that picture
    // until the next step line. Text lines before the first step line are ignored.
    if (std::string step = StepPicture(line); !step.empty()) {
      pictureName = step;
      continue;
    }
    std::optional<ReportedText> text = ParseTextCell(line);
    if (!text || pictureName.empty()) continue;
    // try_emplace makes each picture be read and decoded at most once. A failed read leaves a null
    // entry, which is reported on the first line only, and later lines for that picture are
    // skipped.
    auto [known, added] = pictures.try_emplace(pictureName);
    if (added) {
      std::optional<std::string> bytes =
          ReadSmallFile((fs::path(options.outDir) / pictureName).string(), 64u << 20, problem);
      std::string error = bytes ? std::string() : problem;
      if (bytes) {
        known->second =
            toolkit::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), error);
      }
      if (!known->second) Fail(where + "cannot read " + pictureName + ": " + error);
    }
    if (!known->second) continue;
    if (std::string fault = CheckFirstGlyph(*known->second, *text); !fault.empty())
      Fail(where + pictureName + ": " + fault);
  }
  // Report expectations are case-sensitive substring searches of the whole file, so a text may
  // span lines.
  for (const Expectation& item : items) {
    if (item.kind == ExpectKind::Report && report->find(item.text) == std::string::npos)
      Fail("expect:" + std::to_string(item.line) + ": report.txt does not hold \"" + item.text + "\"");
  }
}

void Checker::CheckPosts(const std::vector<Expectation>& items) {
  // Post files are visited in ascending number order; each is capped at kMaxPostBytes.
  std::map<int, fs::path> posts = NumberedFiles(options.outDir, "post-", ".http");
  std::map<int, ResultMessage> messages;
  for (const auto& [number, path] : posts) {
    std::string name = path.filename().string();
    std::string problem;
    std::optional<std::string> bytes = ReadSmallFile(path.string(), kMaxPostBytes, problem);
    if (!bytes) {
      Fail(name + ": " + problem);
      continue;
    }
    PostFile post = ParsePost(*bytes);
    if (!post.ok) {
      Fail(name + ": " + post.error);
      continue;
    }
    // A post with none of the signed fields is left out of `messages`: a "post N" line naming it
    // fails, while "noposts" still counts it.
    if (!HasSignedSet(post)) continue;
    bool whole = true;
    // Each signed field must appear exactly once; header names compare without case, so
    // "x-message" and "X-MESSAGE" count together.
    for (const char* field : kSignedFields) {
      std::string header = std::string("x-") + field;
      int count = post.HeaderCount(header);
      if (count != 1) {
        Fail(name + ": " +
             (count == 0 ? "no " + header + " field"
                         : header + " appears " + std::to_string(count) + " times"));
        whole = false;
      }
    }
    // The Header results below are used without a null check; that holds only while each x- field
    // read is one of kSignedFields, which the loop above has just shown present once.
    if (!whole) continue;
    const std::string& label = *post.Header("x-KEYLABEL");
    // A wrong KEYLABEL is reported, but both signatures are still verified.
    if (label != kKeyLabel)
      Fail(name + ": KEYLABEL is \"" + label + "\", not \"" + std::string(kKeyLabel) + "\"");
    const std::string& message = *post.Header("x-MESSAGE");
    std::string messagePath = scratch.Path() + "/message.txt";
    // openssl verifies a file, so MESSAGE goes to scratch first; if the write fails, its signature
    // is not checked.
    if (!WriteScratch(messagePath, message)) {
      Fail(name + ": cannot write MESSAGE in " + scratch.Path());
    } else {
      Verifies(name + ": MESSAGE_SIGNATURE", *post.Header("x-MESSAGE_SIGNATURE"), messagePath);
    }
    // The plug-in signs the test as it sends it (packed, with the answers
    // in it): the body. Only a post without one is checked against the
    // test file itself.
    std::string bodyPath = scratch.Path() + "/body.bin";
    // When the body cannot be written, the test signature is not checked. A post with no body is
    // checked against the test file, and skipped if Run found none.
    if (!post.body.empty() && !WriteScratch(bodyPath, post.body)) {
      Fail(name + ": cannot write the attached test in " + scratch.Path());
    } else if (!post.body.empty() || !testPath.empty()) {
      Verifies(name + ": TEST_SIGNATURE", *post.Header("x-TEST_SIGNATURE"),
               post.body.empty() ? testPath : bodyPath);
    }
    // The parsed message is kept even when parsing failed, so field lines for this post are
    // skipped further down instead of being reported a second time.
    ResultMessage parsed = ParseResultMessage(message);
    if (!parsed.ok) Fail(name + ": MESSAGE: " + parsed.error);
    messages.emplace(number, std::move(parsed));
  }

  for (const Expectation& item : items) {
    std::string where = "expect:" + std::to_string(item.line) + ": ";
    switch (item.kind) {
      // Every numbered post file counts, including unreadable, malformed and unsigned ones.
      case ExpectKind::NoPosts:
        if (static_cast<int>(posts.size()) != item.number)
          Fail(where + std::to_string(posts.size()) + " post files, not " + std::to_string(item.number));
        break;
      case ExpectKind::Post:
        // A post missing from `messages` was unreadable, malformed, unsigned, or had a partial
        // signed set.
        if (!posts.contains(item.number))
          Fail(where + "no post-" + std::to_string(item.number) + ".http");
        else if (!messages.contains(item.number))
          Fail(where + "post-" + std::to_string(item.number) + ".http carries no whole signed set");
        break;
      case ExpectKind::Field: {
        auto message = messages.find(item.post);
        // The post line has said what is missing.
        if (message == messages.end() || !message->second.ok) break;
        // The name must match exactly, case included, and the first field of that name is used;
        // the value must equal the expected text exactly.
        const MessageField* field = message->second.Find(item.name);
        if (field == nullptr)
          Fail(where + "post-" + std::to_string(item.post) + "'s MESSAGE has no field " + item.name);
        else if (field->value != item.text)
          Fail(where + "post-" + std::to_string(item.post) + "'s " + item.name + " is \"" + field->value +
               "\", not \"" + item.text + "\"");
        break;
      }
      case ExpectKind::Png:
        if (!HasStepPicture(options.outDir, item.name))
          Fail(where + "no step picture NN-" + item.name + ".png");
        break;
      default:
        break;
    }
  }
}

void Checker::CheckPdfs(const std::vector<Expectation>& items) {
  // Each document's text as pdftotext gives it, blanks collapsed; and its
  // lines as laid out on the page, each collapsed.
  std::map<int, std::string> texts;
  std::map<int, std::vector<std::string>> lines;
  for (const Expectation& item : items) {
    if (item.kind != ExpectKind::PdfPages && item.kind != ExpectKind::PdfText &&
        item.kind != ExpectKind::PdfLine)
      continue;
    std::string where = "expect:" + std::to_string(item.line) + ": ";
    // Document N is printed-N.pdf; each item naming a missing document fails on its own.
    std::string name = "printed-" + std::to_string(item.number) + ".pdf";
    fs::path path = fs::path(options.outDir) / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      Fail(where + "no " + name);
      continue;
    }
    if (item.kind == ExpectKind::PdfPages) {
      // pdfinfo runs for each "pages" item; its output is not cached.
      ToolResult info = RunTool({"pdfinfo", path.string()}, scratch.Path());
      if (!info.started || !info.problem.empty() || info.exitCode != 0) {
        Fail(where + "pdfinfo " + name + ": " +
             (info.problem.empty() ? Collapsed(info.errors) : info.problem));
        continue;
      }
      // "Pages:" must begin the output or a line, so a key that only ends in "Pages:" on some line
      // is not taken. The value runs to the line's end; SmallNumber's nine digits bound it more
      // tightly than INT32_MAX.
      std::size_t at = info.output.find("\nPages:");
      if (info.output.starts_with("Pages:")) at = 0;
      std::optional<int> pages;
      if (at != std::string::npos) {
        std::size_t start = info.output.find_first_not_of(" \t", info.output.find(':', at) + 1);
        std::size_t end = info.output.find('\n', start);
        if (start != std::string::npos)
          pages = SmallNumber(Trimmed(std::string_view(info.output).substr(start, end - start)), INT32_MAX);
      }
      if (!pages)
        Fail(where + "pdfinfo gave no page count for " + name);
      else if (*pages != item.pages)
        Fail(where + name + " has " + std::to_string(*pages) + " pages, not " + std::to_string(item.pages));
      continue;
    }
    const bool laidOut = item.kind == ExpectKind::PdfLine;
    // pdftotext runs at most once per document and mode, with plain text and laid-out lines cached
    // apart because -layout changes the spacing. A failed run caches nothing, so the next item for
    // that document tries again.
    if (laidOut ? !lines.contains(item.number) : !texts.contains(item.number)) {
      // Each run overwrites printed.txt, and it is read at once.
      std::string textPath = scratch.Path() + "/printed.txt";
      std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8", path.string(), textPath};
      if (laidOut) argv.insert(argv.begin() + 1, "-layout");
      ToolResult run = RunTool(argv, scratch.Path());
      if (!run.started || !run.problem.empty() || run.exitCode != 0) {
        Fail(where + "pdftotext " + name + ": " +
             (run.problem.empty() ? Collapsed(run.errors) : run.problem));
        continue;
      }
      std::string problem;
      // An unreadable text file is cached as empty, so the items that use it fail as "not found".
      std::optional<std::string> text = ReadSmallFile(textPath, 256u << 20, problem);
      if (!laidOut) {
        texts.emplace(item.number, Collapsed(text ? *text : std::string()));
      } else {
        std::vector<std::string>& split = lines[item.number];
        std::string_view rest = text ? std::string_view(*text) : std::string_view();
        while (!rest.empty()) {
          // Lines break at '\n' and at form feed, which pdftotext puts between pages, so a page's
          // first line stands alone.
          const std::size_t end = std::min(rest.find_first_of("\n\f"), rest.size());
          split.push_back(WithoutBlanks(rest.substr(0, end)));
          rest.remove_prefix(std::min(end + 1, rest.size()));
        }
      }
    }
    if (!laidOut) {
      // Both sides are collapsed, so a text broken across lines in the PDF still matches: "Total
      // score" finds "Total\nscore".
      if (texts[item.number].find(Collapsed(item.text)) == std::string::npos)
        Fail(where + name + " does not hold \"" + item.text + "\"");
      continue;
    }
    const std::vector<std::string>& printed = lines[item.number];
    // The item must equal one whole laid-out line once all blanks are gone: "Score: 80 %" matches
    // a printed "Score:    80%" (both become "Score:80%"), but not "Your Score: 80%".
    if (std::find(printed.begin(), printed.end(), WithoutBlanks(item.text)) == printed.end())
      Fail(where + name + " has no line \"" + item.text + "\"");
  }
}

std::vector<std::string> Checker::Run() {
  // Setup problems end the run at once with a single message. A missing test file is only a
  // failure, so the other checks still run.
  if (scratch.Path().empty()) return {"cannot make a scratch directory"};
  std::string problem;
  std::error_code error;
  if (!fs::is_directory(options.outDir, error)) return {"no output directory " + options.outDir};
  std::optional<std::string> text = ReadSmallFile(options.expectPath, kMaxExpectationBytes, problem);
  if (!text) return {"expect: " + problem};
  Expectations expectations = ParseExpectations(*text, options.expectPath);
  if (!expectations.ok) return {expectations.error};
  if (fs::is_regular_file(options.testPath, error)) {
    testPath = options.testPath;
  } else {
    Fail("test: no file " + options.testPath);
  }
  CheckReport(expectations.items);
  CheckPosts(expectations.items);
  CheckPdfs(expectations.items);
  // An empty list means every check passed.
  return failures;
}

}  // namespace

Expectations ParseExpectations(std::string_view text, std::string_view source) {
  Expectations result;
  // The size check is repeated here, so direct callers get the same limit as Run's read.
  if (text.size() > kMaxExpectationBytes) {
    result.error = std::string(source) + ": larger than " + std::to_string(kMaxExpectationBytes) + " bytes";
    return result;
  }
  std::size_t start = 0;
  int number = 0;
  int currentPost = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // CRLF line ends are accepted by dropping a final '\r'. Line numbers count every line, blanks
    // and comments included.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    // Blank lines, and lines whose first non-blank is '#', are skipped.
    if (first == std::string_view::npos || line[first] == '#') continue;
    Expectation item;
    std::string fault;
    if (line.find('\0') != std::string_view::npos) fault = "a NUL byte";
    // The first fault ends parsing, and the items are cleared, so a result holds either every line
    // or none.
    if (!fault.empty() || !ParseLine(line, number, currentPost, item, fault)) {
      result.items.clear();
      result.error = std::string(source) + ":" + std::to_string(number) + ": " + fault;
      return result;
    }
    // Later field lines attach to this post: "post 2" followed by "field SCORE 80" gives a field
    // item with post 2.
    if (item.kind == ExpectKind::Post) currentPost = item.number;
    result.items.push_back(std::move(item));
  }
  result.ok = true;
  return result;
}

// Case-insensitive; a repeated header yields its first value. The pointer points into `headers`,
// so it is valid only while the post is unchanged.
const std::string* PostFile::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualNoCase(key, name)) return &value;
  return nullptr;
}

int PostFile::HeaderCount(std::string_view name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(),
                                        [&](const auto& header) { return EqualNoCase(header.first, name); }));
}

PostFile ParsePost(std::string_view bytes) {
  PostFile post;
  // The head ends at the first CRLF CRLF, and everything after it is the body; a blank line made
  // of bare LFs does not end the head.
  std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    post.error = "the request has no empty line ending its head";
    return post;
  }
  std::string_view head = bytes.substr(0, headEnd);
  std::size_t start = 0;
  bool first = true;
  // `<=` lets the last line, or the whole head if it has no CRLF, be read; start = end + 2 then
  // passes the size and the loop stops.
  while (start <= head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    start = end + 2;
    // A line cut at CRLF should hold no CR, LF or NUL at all, so any of them here is stray.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      post.error = "a head line holds a stray CR, LF or NUL";
      return post;
    }
    if (first) {
      first = false;
      // The first line must start with "POST " and hold " HTTP/1." somewhere after that.
      if (!line.starts_with("POST ") || line.find(" HTTP/1.") == std::string_view::npos) {
        post.error = "the request line is not a POST: \"" + std::string(line.substr(0, 80)) + "\"";
        return post;
      }
      post.requestLine = line;
      continue;
    }
    if (post.headers.size() >= kMaxHeadLines) {
      post.error = "more than " + std::to_string(kMaxHeadLines) + " head lines";
      return post;
    }
    std::size_t colon = line.find(':');
    // A colon at 0 means an empty name. The name is not trimmed, so in "Name : v" the name is
    // "Name " and matches no lookup for "Name".
    if (colon == std::string_view::npos || colon == 0) {
      post.error = "a head line is not \"name: value\": \"" + std::string(line.substr(0, 80)) + "\"";
      return post;
    }
    std::string_view value = line.substr(colon + 1);
    // Only one leading space is dropped from the value; other leading and trailing blanks stay.
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    post.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  post.body = bytes.substr(headEnd + 4);
  const std::string* length = post.Header("Content-length");
  if (length == nullptr) {
    post.error = "the request has no Content-length";
    return post;
  }
  // Twelve digits at most keep std::stoull within range.
  if (!AllDigits(*length) || length->size() > 12) {
    post.error = "Content-length \"" + *length + "\" is not a number";
    return post;
  }
  // The body must be exactly Content-length bytes, no more and no fewer.
  if (std::stoull(*length) != post.body.size()) {
    post.error =
        "the body has " + std::to_string(post.body.size()) + " bytes, Content-length says " + *length;
    return post;
  }
  post.ok = true;
  return post;
}

bool HasSignedSet(const PostFile& post) {
  // True when any one signed field is present; CheckPosts then requires all of them.
  return std::any_of(std::begin(kSignedFields), std::end(kSignedFields),
                     [&](const char* field) { return post.Header(std::string("x-") + field) != nullptr; });
}

const MessageField* ResultMessage::Find(std::string_view name) const {
  // Exact, case-sensitive match; the first field of a name wins.
  for (const MessageField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

ResultMessage ParseResultMessage(std::string_view message) {
  ResultMessage result;
  std::size_t at = 0;
  // Clears the fields, so a failed result carries only its error.
  auto fail = [&](std::string error) {
    result.fields.clear();
    result.error = std::move(error);
    return result;
  };
  // A number: an optional minus and digits, up to the next '&'.
  auto number = [&](const std::string& label) -> bool {
    // The label must come next in the message. Its name drops a leading '&' and a trailing '=', so
    // "&CORRECT=7" gives field CORRECT with value "7", any minus sign kept.
    if (!message.substr(at).starts_with(label)) return false;
    at += label.size();
    std::size_t end = std::min(message.find('&', at), message.size());
    std::string_view digits = message.substr(at, end - at);
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (!AllDigits(digits) || digits.size() > 10) return false;
    std::string name = label.substr(label[0] == '&' ? 1 : 0);
    if (!name.empty() && name.back() == '=') name.pop_back();
    result.fields.push_back({name, std::string(message.substr(at, end - at))});
    at = end;
    return true;
  };
  static const char* const kCounts[] = {"TOTAL=", "&CORRECT=", "&INCORRECT=", "&SKIPPED=", "&PERCENTSCORE="};
  static const char* const kPoints[] = {"&POINTSTOTAL", "&POINTSCORRECT", "&POINTSINCORRECT",
                                        "&POINTSSKIPPED", "&POINTSPERCENT"};
  for (const char* label : kCounts)
    if (!number(label))
      return fail(std::string("expected ") + label + " and a number at byte " + std::to_string(at));
  for (const char* label : kPoints)
    if (!number(label))
      return fail(std::string("expected ") + label + " and a number at byte " + std::to_string(at));
  // fields[0] is TOTAL, and it sets how many question pairs follow.
  std::size_t questions = std::stoul(result.fields[0].value);
  if (questions > kMaxQuestions) return fail("TOTAL is larger than " + std::to_string(kMaxQuestions));

  // The first '&' from `from` that begins a page parameter ("&name=").
  auto parameterStart = [&](std::size_t from) {
    // An '&' starts a parameter only if an '=' follows before the next '&' with a name of at least
    // one character: "&a=b" starts one, "&=b" and "&x" do not. With none found, the result is the
    // message's size.
    for (std::size_t amp = message.find('&', from); amp != std::string_view::npos;
         amp = message.find('&', amp + 1)) {
      std::size_t next = std::min(message.find('&', amp + 1), message.size());
      std::size_t equals = message.find('=', amp + 1);
      if (equals != std::string_view::npos && equals < next && equals > amp + 1) return amp;
    }
    return message.size();
  };
  // A text field up to the delimiter that follows it; empty or the fault.
  auto text = [&](const std::string& label, const std::string& next) -> std::string {
    // With `next` given, the value ends at the first occurrence of `next`; with `next` empty, it
    // ends at the first page parameter or at the end of the message. The field name is the label
    // without its '&' and '='.
    if (!message.substr(at).starts_with(label)) return "expected " + label + " at byte " + std::to_string(at);
    std::size_t end =
        next.empty() ? parameterStart(at + label.size()) : message.find(next, at + label.size());
    if (end == std::string_view::npos) return "expected " + next + " after " + label;
    result.fields.push_back({label.substr(1, label.size() - 2),
                             std::string(message.substr(at + label.size(), end - at - label.size()))});
    at = end;
    return {};
  };
  auto statusLabel = [](std::size_t n) { return "&Q" + std::to_string(n) + ".STATUS="; };
  auto answerLabel = [](std::size_t n) { return "&Q" + std::to_string(n) + "="; };
  // With TOTAL 0, CLOCKTIMEEND runs up to the first page parameter.
  std::string afterTimes = questions > 0 ? statusLabel(questions) : std::string();
  const std::string times[] = {"&TOTALTESTTIME=", "&DATE=", "&CLOCKTIMESTART=", "&CLOCKTIMEEND="};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string fault = text(times[i], i + 1 < 4 ? times[i + 1] : afterTimes);
    if (!fault.empty()) return fail(fault);
  }
  // Questions come highest first: for TOTAL=2 the text reads "&Q2.STATUS=…&Q2=…&Q1.STATUS=…&Q1=…",
  // and Q1's answer ends at the first page parameter.
  for (std::size_t n = questions; n >= 1; --n) {
    std::string fault = text(statusLabel(n), answerLabel(n));
    if (fault.empty()) fault = text(answerLabel(n), n > 1 ? statusLabel(n - 1) : std::string());
    if (!fault.empty()) return fail(fault);
  }
  // The page parameters: "&name=value" each; a piece without "=" belongs to
  // the value before it.
  while (at < message.size()) {
    // `at` sits on an '&' here; each piece runs from just after it to the next '&' or the end.
    std::size_t end = std::min(message.find('&', at + 1), message.size());
    std::string_view piece = message.substr(at + 1, end - at - 1);
    std::size_t equals = piece.find('=');
    // A piece with no name is glued back onto the field before it: a value "a" followed by the
    // piece "b" becomes "a&b".
    if (equals == std::string_view::npos || equals == 0) {
      if (result.fields.empty()) return fail("a parameter without a name at byte " + std::to_string(at));
      result.fields.back().value += "&" + std::string(piece);
    } else {
      result.fields.push_back({std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1))});
    }
    at = end;
  }
  result.ok = true;
  return result;
}

bool DecodeHex(std::string_view hex, std::string& bytes) {
  bytes.clear();
  // Two digits make one byte, either case: "0aFF" gives 0x0A 0xFF. An odd length or a non-hex
  // character returns false, possibly with a prefix already decoded; an empty input gives true and
  // no bytes.
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = digit(hex[i]);
    int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

// Each call builds a fresh Checker, and with it a fresh scratch directory and key cache.
std::vector<std::string> CheckPlay(const CheckOptions& options) { return Checker(options).Run(); }

}  // namespace npoveq::playcheck
