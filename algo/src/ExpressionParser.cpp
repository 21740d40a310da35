// The evaluator code parser. Code text is postfix, so a stack of at most ten
// nodes is all the parser needs; the one construction that is not postfix,
// "(condition ? then : else)", is cut into three texts parsed on their own.
#include "algo/ExpressionParser.h"

#include <algorithm>
#include <array>
#include <string>

#include "EvalProgram.h"
#include "MathRules.h"
#include "TextCharacters.h"
#include "algo/RealMath.h"
#include "algo/RelationCodes.h"

namespace npoveq::algo {
namespace {

// NodeStack holds at most this many entries. A push onto a full stack reports "Stack overflow."
// and drops the entry.
constexpr int kParseStackCapacity = 10;
// CopyRun stores at most 99 units and sets overlong for the rest. A 120-digit run keeps 99 units
// and is then refused by the parser.
constexpr int kTokenCapacity = 99;  // units; the token buffer holds 100

enum class TokenKind { Variable, Number, Code };

// text is not null-terminated: length counts the stored units, and overlong marks a run whose
// extra units were consumed but not kept. code is only set for the Code kind.
struct Token {
  TokenKind kind = TokenKind::Code;
  char16_t code = 0;
  std::array<char16_t, kTokenCapacity> text{};
  int length = 0;
  bool overlong = false;
};

// position advances through the text. stop ends the parse loop and error makes it fail.
// ReportParseError sets both on the active reader.
struct Reader {
  const char16_t* position;
  bool stop = false;
  bool error = false;
};

// The parse that ReportParseError ends; nested parses save and restore it.
Reader* activeReader = nullptr;

// Installs a reader as activeReader and restores the previous one on exit. A nested parse of an if
// form part or a relation side then reports to its own reader, and the outer reader is active
// again afterwards.
class ActiveReaderScope {
 public:
  explicit ActiveReaderScope(Reader& reader) : previous(activeReader) { activeReader = &reader; }
  ~ActiveReaderScope() { activeReader = previous; }
  ActiveReaderScope(const ActiveReaderScope&) = delete;
  ActiveReaderScope& operator=(const ActiveReaderScope&) = delete;

 private:
  Reader* previous;
};

// The end of the text and the delimiters of relations, connectives and the if form. Each ends an
// expression without error.
bool IsStopCode(char16_t c) {
  return c == 0 || c == u'&' || c == u')' || c == u':' || c == u'<' || c == u'=' || c == u'>';
}

bool IsBinaryCode(char16_t c) {
  return std::u16string_view(u"+-\u2212*/^LmgdZ").find(c) != std::u16string_view::npos;
}

bool IsUnaryCode(char16_t c) {
  return std::u16string_view(u"BCDHJKNQRSTUVYabcfhijklnpqrstuyz!").find(c) != std::u16string_view::npos;
}

// Copies the run of digits (and points when alsoPoints) at the position, always moving past the
// whole run even beyond capacity, so the next token starts after it. For "12.5+" with points it
// keeps "12.5", length 4, and leaves the position at '+'.
void CopyRun(Reader& reader, Token& token, bool alsoPoints) {
  token.length = 0;
  token.overlong = false;
  const char16_t*& p = reader.position;
  while (IsDigit(*p) || (alsoPoints && *p == u'.')) {
    if (token.length < kTokenCapacity) {
      token.text[token.length++] = *p;
    } else {
      token.overlong = true;
    }
    ++p;
  }
}

// Skips spaces, then reads one token. A variable is kEvalVariableCode or the two units "\v", then
// digits, optionally opened by a 0x0F unit. A backslash before anything else is dropped. At the
// end of the text the code is 0 and the position stays, so later calls keep returning 0.
void NextEvalToken(Reader& reader, Token& token) {
  const char16_t*& p = reader.position;
  while (*p == u' ') ++p;
  if (*p == kEvalVariableCode || (p[0] == u'\\' && p[1] == u'v')) {
    p += *p == kEvalVariableCode ? 1 : 2;
    bool closed = *p == 0x0F;
    if (closed) ++p;
    CopyRun(reader, token, false);
    // When 0x0F opened the run, one unit after the digits is skipped as its closer, whatever it
    // is, but never the terminator.
    if (closed && *p != 0) ++p;
    token.kind = TokenKind::Variable;
    return;
  }
  if (*p == u'\\') ++p;
  if (*p == u'.' || IsDigit(*p)) {
    CopyRun(reader, token, true);
    token.kind = TokenKind::Number;
    return;
  }
  token.kind = TokenKind::Code;
  token.code = *p;
  if (*p != 0) ++p;
}

// A node with the depth of the tree below it, so nesting stays bounded.
struct Entry {
  std::unique_ptr<EvalNode> node;
  // Height of the subtree, with a leaf counting 1. Push refuses entries deeper than kMaxEvalDepth.
  int depth = 0;
};

class NodeStack {
 public:
  // Both refusals report and drop the entry. Because the report stops the reader, the parse loop
  // ends after it.
  void Push(Entry entry) {
    if (count == kParseStackCapacity) {
      ReportParseError("Stack overflow.");
      return;  // the entry and its node are released here
    }
    if (entry.depth > kMaxEvalDepth) {
      ReportParseError("Stack overflow.");
      return;
    }
    entries[count++] = std::move(entry);
  }
  // On an empty stack it reports underflow, returns false and leaves entry unchanged.
  bool Pop(Entry& entry) {
    if (count == 0) {
      ReportParseError("Stack underflow.");
      return false;
    }
    entry = std::move(entries[--count]);
    return true;
  }
  int Count() const { return count; }

 private:
  std::array<Entry, kParseStackCapacity> entries;
  int count = 0;
};

// Removes every space and parenthesis, so " (12) " becomes "12".
std::u16string WithoutSpacesAndParentheses(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c != u' ' && c != u'(' && c != u')') out += c;
  }
  return out;
}

// Declared ahead because the if form, condition and relation parses call one another.
Entry ParseWithDepth(const char16_t* text);
Entry ParseConditionWithDepth(std::u16string_view text);
Entry ParseRelationWithDepth(std::u16string_view text);

// "(condition?then:else)": `rest` is the text after the '('.
Entry ParseIfThenElse(std::u16string_view rest) {
  // The then text runs from after the first '?' to the next ':', and the else text from after the
  // first ':' to the end. For "a>b?c:d)" this gives "a>b", "c" and "d" once the closing ')' is
  // removed.
  std::size_t question = rest.find(u'?');
  std::size_t thenEnd = rest.find(u':', question + 1);
  std::size_t colon = rest.find(u':');
  std::u16string conditionText = WithoutSpacesAndParentheses(rest.substr(0, question));
  std::u16string thenText = WithoutSpacesAndParentheses(rest.substr(question + 1, thenEnd - (question + 1)));
  // With no ':' the else text is empty. Its parse pops from an empty stack, so the whole form
  // fails.
  std::u16string elseText = colon == std::u16string_view::npos
                                ? std::u16string()
                                : WithoutSpacesAndParentheses(rest.substr(colon + 1));
  Entry condition = ParseConditionWithDepth(conditionText);
  Entry thenPart = ParseWithDepth(thenText.c_str());
  Entry elsePart = ParseWithDepth(elseText.c_str());
  if (!condition.node || !thenPart.node || !elsePart.node) return {};
  int depth = 1 + std::max({condition.depth, thenPart.depth, elsePart.depth});
  // A failed allocation gives a null node, which callers treat as a failed parse.
  auto* node = new (std::nothrow)
      EvalIfNode(std::move(condition.node), std::move(thenPart.node), std::move(elsePart.node));
  return {std::unique_ptr<EvalNode>(node), depth};
}

Entry ParseWithDepth(const char16_t* text) {
  if (text == nullptr) return {};
  Reader reader{text};
  ActiveReaderScope scope(reader);
  // Where the last '?' stands: a '(' before it opens the if-then-else form.
  const char16_t* lastQuestion = nullptr;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (*p == u'?') lastQuestion = p;
  }
  NodeStack stack;
  Token token;
  // Runs until a stop code, the if form, or any ReportParseError sets stop.
  while (!reader.stop) {
    NextEvalToken(reader, token);
    if (token.kind == TokenKind::Variable) {
      int index = 0;
      double value = 0;
      // The index stays 0 when the digits are overlong, unreadable, absent or above the int range.
      // Index 0 is then refused, as is "\v0".
      if (!token.overlong && ReadWholeDecimal(std::u16string_view(token.text.data(), token.length), value) &&
          value <= 2147483647.0) {
        index = static_cast<int>(value);
      }
      if (index < 1) {
        ReportParseError("Unknown variable.");
        break;
      }
      auto* node = new (std::nothrow) EvalVariableNode(index);
      if (node == nullptr) {
        ReportParseError("Stack overflow.");
        break;
      }
      stack.Push({std::unique_ptr<EvalNode>(node), 1});
      SetEvalXY(0);
      continue;
    }
    if (token.kind == TokenKind::Number) {
      // A number longer than the token buffer cannot be read whole.
      if (token.overlong) {
        ReportParseError("Unknown operator.");
        break;
      }
      auto* node = new (std::nothrow) EvalNumberNode();
      if (node == nullptr) {
        ReportParseError("Stack overflow.");
        break;
      }
      node->SetValue(ReadDecimalPrefix(std::u16string_view(token.text.data(), token.length)));
      stack.Push({std::unique_ptr<EvalNode>(node), 1});
      continue;
    }
    char16_t code = token.code;
    // A stop code ends the parse. Success still needs exactly one entry on the stack.
    if (IsStopCode(code)) {
      reader.stop = true;
      continue;
    }
    // Three constant characters: 0x212F gives kE and the other two give kPi.
    if (code == 0x03C0 || code == 0x03A0 || code == 0x212F) {
      auto* node = new (std::nothrow) EvalNumberNode();
      if (node == nullptr) {
        ReportParseError("Stack overflow.");
        break;
      }
      node->SetValue(code == 0x212F ? kE : kPi);
      stack.Push({std::unique_ptr<EvalNode>(node), 1});
      continue;
    }
    // These codes are skipped without making a node.
    if (code == u'O' || code == u'e' || code == u'o') continue;
    if (code == u'(') {
      // The position is already past this '(', so the form opens only when the last '?' lies after
      // it. Any other '(' is ignored.
      if (lastQuestion == nullptr || lastQuestion < reader.position) continue;
      std::u16string_view rest(reader.position);
      // The form takes the rest of the text.
      reader.position += rest.size();
      // The form consumes the rest of the text. Anything pushed before it stays on the stack and
      // makes the final count check fail.
      reader.stop = true;
      Entry entry = ParseIfThenElse(rest);
      if (!entry.node) {
        // The parts reported to their own readers, so this reader is marked failed here.
        reader.error = true;
        break;
      }
      stack.Push(std::move(entry));
      continue;
    }
    if (IsBinaryCode(code)) {
      Entry b;
      Entry a;
      // b is popped first because the right operand is on top. A failed pop has already reported
      // underflow.
      if (!stack.Pop(b) || !stack.Pop(a)) break;
      int depth = 1 + std::max(a.depth, b.depth);
      auto node = MakeEvalBinaryNode(code, std::move(a.node), std::move(b.node));
      // A null node is reported as a stack overflow.
      if (!node) {
        ReportParseError("Stack overflow.");
        break;
      }
      stack.Push({std::move(node), depth});
      continue;
    }
    if (IsUnaryCode(code)) {
      Entry x;
      if (!stack.Pop(x)) break;
      int depth = 1 + x.depth;
      auto node = MakeEvalUnaryNode(code, std::move(x.node));
      if (!node) {
        ReportParseError("Stack overflow.");
        break;
      }
      stack.Push({std::move(node), depth});
      continue;
    }
    // An unknown code reports and stops the parse.
    ReportParseError("Unknown operator.");
  }
  // Nodes still on the stack are released with it.
  if (reader.error) return {};
  Entry result;
  if (!stack.Pop(result)) return {};
  // "1 2" leaves two entries and yields null. Empty text leaves none and reports underflow.
  if (stack.Count() != 0) return {};
  return result;
}

Entry ParseRelationWithDepth(std::u16string_view text) {
  // Candidates are tried in this fixed order, and the first whose text occurs after the first unit
  // wins.
  static constexpr int kSearchOrder[] = {0, 3, 5, 2, 4, 1};
  int kind = -1;
  for (int candidate : kSearchOrder) {
    std::size_t at = text.find(RelationText(candidate), 1);
    if (at != std::u16string_view::npos && at > 0) {
      kind = candidate;
      break;
    }
  }
  if (kind < 0) return {};
  // The left side ends at the first '<', '>' or '='. The right side starts after the first
  // occurrence of the chosen text.
  std::size_t leftEnd = text.find_first_of(u"<>=");
  std::size_t rightStart = text.find(RelationText(kind)) + RelationText(kind).size();
  std::u16string leftText = WithoutSpacesAndParentheses(text.substr(0, leftEnd));
  std::u16string rightText = WithoutSpacesAndParentheses(text.substr(rightStart));
  Entry left = ParseWithDepth(leftText.c_str());
  Entry right = ParseWithDepth(rightText.c_str());
  if (!left.node || !right.node) return {};
  int depth = 1 + std::max(left.depth, right.depth);
  auto* node = new (std::nothrow) EvalRelationNode(kind, std::move(left.node), std::move(right.node));
  return {std::unique_ptr<EvalNode>(node), depth};
}

// Returns -1 for any non-connective, which is how the splitting loops find piece ends.
int ConnectiveKind(char16_t c) {
  switch (c) {
    case u'&':
      return 0;
    case u'|':
      return 1;
    case u'!':
      return 2;
  }
  return -1;
}

Entry ParseConditionWithDepth(std::u16string_view text) {
  std::size_t pieceStart = 0;
  std::size_t at = 0;
  while (at < text.size() && ConnectiveKind(text[at]) < 0) ++at;
  // Text with no connective is parsed as a single relation.
  if (at == text.size()) return ParseRelationWithDepth(text);

  // Connectives combine strictly left to right, with no precedence.
  auto nextPiece = [&](std::size_t end) {
    std::u16string piece = WithoutSpacesAndParentheses(text.substr(pieceStart, end - pieceStart));
    pieceStart = end + 1;
    return piece;
  };
  std::u16string piece = nextPiece(at);
  // An empty piece, as in "A&&B" or a trailing '&', fails the whole condition.
  if (piece.empty()) return {};
  Entry built = ParseRelationWithDepth(piece);
  if (!built.node) return {};
  while (at < text.size()) {
    int kind = ConnectiveKind(text[at]);
    std::size_t end = at + 1;
    while (end < text.size() && ConnectiveKind(text[end]) < 0) ++end;
    piece = nextPiece(end);
    if (piece.empty()) return {};
    Entry relation = ParseRelationWithDepth(piece);
    if (!relation.node) return {};
    int depth = 1 + std::max(built.depth, relation.depth);
    if (depth > kMaxEvalDepth) return {};
    auto* node = new (std::nothrow) EvalConnectiveNode(kind, std::move(built.node), std::move(relation.node));
    if (node == nullptr) return {};
    built = {std::unique_ptr<EvalNode>(node), depth};
    at = end;
  }
  return built;
}

}  // namespace

std::unique_ptr<EvalNode> ParseExpression(const char16_t* text) {
  std::unique_ptr<EvalNode> root = ParseWithDepth(text).node;
  // MarkRoot marks an operator root as waiting, so EvalProgram::Flat lowers it only at a later
  // evaluation. Leaf roots stay unmarked.
  if (root) EvalProgram::MarkRoot(*root);
  return root;
}

std::unique_ptr<EvalConditionNode> ParseCondition(const shell::UnicodeString& text) {
  Entry entry = ParseConditionWithDepth(std::u16string_view(text.Chars(), text.Length()));
  // Only relations and connectives come out of a condition parse.
  return std::unique_ptr<EvalConditionNode>(static_cast<EvalConditionNode*>(entry.node.release()));
}

std::unique_ptr<EvalRelationNode> ParseRelation(const shell::UnicodeString& text) {
  Entry entry = ParseRelationWithDepth(std::u16string_view(text.Chars(), text.Length()));
  // Relies on the relation parse building only an EvalRelationNode. A null result stays null.
  return std::unique_ptr<EvalRelationNode>(static_cast<EvalRelationNode*>(entry.node.release()));
}

void ReportParseError(const char* message) {
  // The message sink is empty: callers tell the user from the null result.
  (void)message;
  // Outside any parse there is no reader, and nothing happens. Inside one, setting stop and error
  // ends the loop and makes the parse return null.
  if (activeReader == nullptr) return;
  activeReader->stop = true;
  activeReader->error = true;
}

}  // namespace npoveq::algo
