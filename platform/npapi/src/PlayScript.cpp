// Reading and writing the stand-in's play scripts.
#include "npapi/PlayScript.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "win32/LayerConfig.h"
#include "win32/WinUser.h"

namespace npoveq::npapi {
namespace {

constexpr std::uint32_t kLargestCoordinate = 32767;

// One piece of a script line: a run of non-blank bytes, or the unescaped content of a quoted text.
// quoted keeps "\"ok\"" from counting as a keyword, a number or a key name.
struct Token {
  std::string text;
  bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds only A to Z; every other byte, including UTF-8 sequence bytes, passes unchanged.
char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive ASCII equality of two strings of the same length, so "CLICK" matches "click"
// but "click" never matches "clicks".
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAsciiChar(x) == LowerAsciiChar(y);
         });
}

bool IsWord(const Token& token, std::string_view word) { return !token.quoted && SameWord(token.text, word); }

// Text counts as UTF-8 only when converting it to UTF-16 and back gives exactly the same bytes.
bool IsUtf8(std::string_view text) { return win32::ToUtf8(win32::FromUtf8(text)) == text; }

bool IsPlainName(std::string_view name) {
  // Accepts 1 to kMaxScriptNameLength bytes of ASCII letters, digits, '_', '-' and '.', with no
  // leading '.'; a dot inside is allowed, so "Panel.Ok" is a plain name.
  if (name.empty() || name.size() > kMaxScriptNameLength || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          // The buffer fits the six-character escape plus its terminating NUL.
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Gives 0 to 15 for a hex digit in either case, and -1 for anything else.
int HexDigit(char c) {
  c = LowerAsciiChar(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct NamedKey {
  std::string_view name;
  std::uint8_t virtualKey;
};

// Key names shared by VirtualKeyNamed when reading and KeyName when writing, so a key written out
// reads back as the same virtual key.
constexpr NamedKey kNamedKeys[] = {
    {"Tab", VK_TAB},       {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Backspace", VK_BACK},
    {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Home", VK_HOME},     {"End", VK_END},
    {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT}, {"Left", VK_LEFT},     {"Right", VK_RIGHT},
    {"Up", VK_UP},         {"Down", VK_DOWN},     {"Space", VK_SPACE},
};

// F1 is 0x70, F12 0x7B.
constexpr std::uint8_t kFirstFunctionKey = 0x70;
// F1 to F12 occupy the virtual keys from kFirstFunctionKey to kFirstFunctionKey + 11.
constexpr int kFunctionKeys = 12;

// Tries the named keys first (case-insensitive), then a single letter or digit, whose virtual key
// is its uppercase ASCII code ("q" gives 0x51), then F1 to F12 ("f10" gives 0x70 + 9 = 0x79).
// "F0", "F13" and anything else give nullopt.
std::optional<std::uint8_t> VirtualKeyNamed(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (SameWord(key.name, name)) return key.virtualKey;
  }
  if (name.size() == 1) {
    char c = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint8_t>(c);
  }
  // The size limit allows at most two digits after 'F'; "F01" still reads as F1.
  if (name.size() >= 2 && name.size() <= 3 && LowerAsciiChar(name[0]) == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= kFunctionKeys)
      return static_cast<std::uint8_t>(kFirstFunctionKey + number - 1);
  }
  return std::nullopt;
}

// Script names of message-box results; Button matches them case-insensitively and
// MessageBoxButtonName maps a result back to its name.
constexpr struct {
  std::string_view name;
  int result;
} kButtons[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
                {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};

// Reads one line. The first fault sticks: later reads give defaults, and
// the caller looks at fault once the line is read.
class LineReader {
 public:
  // Empty while the line reads well; otherwise holds the first problem found on it.
  std::string fault;

  // Splits the line and then builds its action. A split that fails returns a default action with
  // fault set. The caller passes only lines with a non-blank byte, so Action always gets at least
  // one token.
  PlayAction Read(std::string_view line) {
    std::vector<Token> tokens = Tokens(line);
    if (!fault.empty()) return {};
    return Action(tokens);
  }

 private:
  // Keeping only the first message means checks that run on default values after a failure cannot
  // hide its real cause.
  void Fail(std::string message) {
    if (fault.empty()) fault = std::move(message);
  }

  // Splits a line into words and quoted texts.
  std::vector<Token> Tokens(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    // The loop ends at the end of the line or as soon as any fault is recorded.
    while (fault.empty()) {
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at == line.size()) break;
      Token token;
      // A bare word runs to the next blank. A quote inside it records a fault, but the rest of the
      // word is still consumed before the loop stops.
      if (line[at] != '"') {
        while (at < line.size() && !IsBlank(line[at])) {
          if (line[at] == '"') Fail("a quote inside a word");
          token.text += line[at++];
        }
        tokens.push_back(std::move(token));
        continue;
      }
      token.quoted = true;
      std::string quoteFault;
      // On success this moves at just past the closing quote.
      if (!ReadQuotedScriptText(line, at, token.text, quoteFault)) {
        Fail(quoteFault);
        break;
      }
      // A closing quote must be followed by a blank or the end of the line, so "a"b is refused.
      if (at < line.size() && !IsBlank(line[at])) Fail("quoted text runs into a word");
      tokens.push_back(std::move(token));
    }
    return tokens;
  }

  // A decimal or "0x" hexadecimal number from minimum to maximum.
  std::uint32_t Number(const Token& token, std::uint32_t minimum, std::uint32_t maximum,
                       std::string_view what) {
    std::string_view text = token.text;
    // The prefix counts only when a digit follows it; a bare "0x" is read as decimal and fails on
    // the 'x'.
    bool hex = text.size() > 2 && text[0] == '0' && LowerAsciiChar(text[1]) == 'x';
    if (hex) text.remove_prefix(2);
    std::uint64_t value = 0;
    // At most ten digits keeps value far below the uint64 limit, even for ten hex digits (under
    // 2^40), so the range check below sees the true value. Quoted tokens are never numbers.
    bool number = !token.quoted && !text.empty() && text.size() <= 10;
    for (std::size_t i = 0; number && i < text.size(); ++i) {
      int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
      number = digit >= 0;
      // After a bad digit, number is already false; the clamp keeps the arithmetic from using -1.
      value = value * (hex ? 16 : 10) + static_cast<unsigned>(std::max(digit, 0));
    }
    if (!number || value < minimum || value > maximum) {
      Fail(std::string(what) + " \"" + token.text + "\" is not a number from " + std::to_string(minimum) +
           " to " + std::to_string(maximum));
      // On failure the minimum is returned, so the action holds an in-range value beside the
      // fault.
      return minimum;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::string PlainName(const Token& token, std::string_view what) {
    // The token's text is returned even when it fails the check; the fault makes the caller
    // discard the line.
    if (token.quoted || !IsPlainName(token.text)) {
      Fail(std::string(what) + " \"" + token.text +
           "\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', not beginning with '.')");
    }
    return token.text;
  }

  // Each part before a '+' must be ctrl, alt or shift (in any case), and none may appear twice;
  // the rest must name a key. "Ctrl+Shift+F5" gives ctrl, shift and 0x74. "Ctrl+Ctrl+A", "Ctrl+"
  // and "+" all fail as unknown keys, and the virtual key is then 0.
  KeyChord Chord(const Token& token) {
    KeyChord chord;
    std::string_view rest = token.text;
    bool known = !token.quoted;
    for (std::size_t plus = rest.find('+'); known && plus != std::string_view::npos; plus = rest.find('+')) {
      std::string_view modifier = rest.substr(0, plus);
      bool* flag = SameWord(modifier, "ctrl")    ? &chord.ctrl
                   : SameWord(modifier, "alt")   ? &chord.alt
                   : SameWord(modifier, "shift") ? &chord.shift
                                                 : nullptr;
      known = flag != nullptr && !*flag;
      if (known) *flag = true;
      rest.remove_prefix(plus + 1);
    }
    std::optional<std::uint8_t> key = known ? VirtualKeyNamed(rest) : std::nullopt;
    if (!key) Fail("unknown key \"" + token.text + "\"");
    chord.virtualKey = key.value_or(0);
    return chord;
  }

  // Falls back to IDOK after recording the fault.
  int Button(const Token& token) {
    for (const auto& button : kButtons) {
      if (IsWord(token, button.name)) return button.result;
    }
    Fail("unknown message-box button \"" + token.text + "\" (ok, cancel, abort, retry, ignore, yes, no)");
    return IDOK;
  }

  // The counts include the keyword, so a least of 2 means at least one argument.
  bool Count(const std::vector<Token>& tokens, std::size_t least, std::size_t most, std::string_view usage) {
    if (tokens.size() >= least && tokens.size() <= most) return true;
    Fail("usage: " + std::string(usage));
    return false;
  }

  // The items after the keyword, each read by read.
  template <typename Read>
  auto Items(const std::vector<Token>& tokens, std::string_view usage, Read read) {
    // The element type is whatever read returns; tokens[0] appears only in decltype, so it is not
    // evaluated here.
    std::vector<decltype(read(tokens[0]))> items;
    // A line must give from one to kMaxItemsPerLine items after its keyword.
    if (!Count(tokens, 2, 1 + kMaxItemsPerLine, usage)) return items;
    for (std::size_t i = 1; i < tokens.size(); ++i) items.push_back(read(tokens[i]));
    return items;
  }

  // Picks the action by its first token. A line whose arguments fail still returns an action, but
  // its fault makes ParsePlayScript drop it.
  PlayAction Action(const std::vector<Token>& tokens) {
    const Token& keyword = tokens[0];
    PlayAction action;
    if (IsWord(keyword, "click")) {
      action.kind = PlayActionKind::Click;
      // A point has two coordinates.
      if (!Count(tokens, 2, tokens.size() == 3 ? 2 : 4, "click WIDGET [X Y]")) return action;
      action.name = PlainName(tokens[1], "widget");
      if (tokens.size() == 4) {
        action.x = static_cast<int>(Number(tokens[2], 0, kLargestCoordinate, "X"));
        action.y = static_cast<int>(Number(tokens[3], 0, kLargestCoordinate, "Y"));
      }
    } else if (IsWord(keyword, "choose")) {
      action.kind = PlayActionKind::Choose;
      if (Count(tokens, 2, 2, "choose N"))
        action.choice = static_cast<int>(Number(tokens[1], 1, kMaxChoice, "N"));
    } else if (IsWord(keyword, "type")) {
      action.kind = PlayActionKind::Type;
      if (!Count(tokens, 2, 2, "type \"TEXT\"")) return action;
      // The text may be quoted or a bare word; only an empty quoted text "" can be empty.
      action.text = tokens[1].text;
      if (action.text.empty()) Fail("type needs a text of at least one character");
    } else if (IsWord(keyword, "key")) {
      action.kind = PlayActionKind::Key;
      action.keys = Items(tokens, "key KEY ...", [this](const Token& token) { return Chord(token); });
    } else if (IsWord(keyword, "wait")) {
      action.kind = PlayActionKind::Wait;
      if (Count(tokens, 2, 2, "wait MILLISECONDS")) {
        action.milliseconds = Number(tokens[1], 0, kMaxWaitMilliseconds, "wait");
      }
    } else if (IsWord(keyword, "answer")) {
      action.kind = PlayActionKind::Answer;
      action.numbers =
          Items(tokens, "answer BUTTON ...", [this](const Token& token) { return Button(token); });
    } else if (IsWord(keyword, "print")) {
      static constexpr std::string_view kUsage = "print ok|cancel|error [CODE]";
      action.kind = PlayActionKind::Print;
      if (!Count(tokens, 2, 3, kUsage)) return action;
      // "print error" without a code uses kDefaultPrintError. A code may be decimal or 0x hex,
      // from 1 to 0xFFFFFFFF. "ok" and "cancel" take no code.
      if (IsWord(tokens[1], "error")) {
        action.print = PrintAnswer::Error;
        action.printError =
            tokens.size() == 3 ? Number(tokens[2], 1, 0xFFFFFFFF, "error code") : kDefaultPrintError;
      } else if (IsWord(tokens[1], "ok") && tokens.size() == 2) {
        action.print = PrintAnswer::Ok;
      } else if (IsWord(tokens[1], "cancel") && tokens.size() == 2) {
        action.print = PrintAnswer::Cancel;
      } else {
        Fail("usage: " + std::string(kUsage));
      }
    } else if (IsWord(keyword, "server")) {
      action.kind = PlayActionKind::Server;
      // Each status must lie between 100 and 599.
      action.numbers = Items(tokens, "server STATUS ...", [this](const Token& token) {
        return static_cast<int>(Number(token, 100, 599, "status"));
      });
    } else if (IsWord(keyword, "expect")) {
      static constexpr std::string_view kUsage =
          "expect text WIDGET \"TEXT\" | expect part WIDGET \"TEXT\" | expect box \"TEXT\"";
      // The kind is set only once the form is recognised; on a usage fault it keeps its default,
      // which is harmless because the line is discarded.
      if (!Count(tokens, 3, 4, kUsage)) return action;
      const bool part = IsWord(tokens[1], "part");
      if ((part || IsWord(tokens[1], "text")) && tokens.size() == 4) {
        action.kind = part ? PlayActionKind::ExpectPart : PlayActionKind::ExpectText;
        action.name = PlainName(tokens[2], "widget");
        // The expected text may be quoted or a bare word.
        action.text = tokens[3].text;
      } else if (IsWord(tokens[1], "box") && tokens.size() == 3) {
        action.kind = PlayActionKind::ExpectBox;
        action.text = tokens[2].text;
      } else {
        Fail("usage: " + std::string(kUsage));
      }
    } else if (IsWord(keyword, "snapshot")) {
      action.kind = PlayActionKind::Snapshot;
      // The name is checked as plain because PlayStepName uses it as a picture file name.
      if (Count(tokens, 2, 2, "snapshot NAME")) action.name = PlainName(tokens[1], "snapshot");
    } else {
      Fail("unknown action \"" + keyword.text +
           "\" (click, choose, type, key, wait, answer, print, server, expect, snapshot)");
    }
    return action;
  }
};

// Writes uppercase hex with a 0x prefix, so 255 becomes "0xFF". Number reads this back, because
// both the prefix and the digits are matched case-insensitively.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool ReadQuotedScriptText(std::string_view line, std::size_t& at, std::string& text, std::string& fault) {
  for (++at;; ++at) {
    if (at >= line.size()) {
      fault = "quoted text is not closed";
      return false;
    }
    char c = line[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash at the very end of the line falls into the '\0' case and reports the text as not
    // closed.
    char escape = ++at < line.size() ? line[at] : '\0';
    switch (escape) {
      case '\\':
      case '"':
        text += escape;
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u': {
        char16_t code = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
          int digit = at + i < line.size() ? HexDigit(line[at + i]) : -1;
          if (digit < 0) {
            fault = "\\u needs four hexadecimal digits";
            return false;
          }
          code = static_cast<char16_t>(code * 16 + digit);
        }
        if (code == 0) {
          fault = "\\u0000 is not a character a script may hold";
          return false;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
          fault = "\\u cannot name half of a surrogate pair";
          return false;
        }
        text += win32::ToUtf8(std::u16string(1, code));
        // This skips the four digits; the loop's ++at then steps past the last of them.
        at += 4;
        break;
      }
      case '\0':
        fault = "quoted text is not closed";
        return false;
      default:
        fault = std::string("unknown escape \\") + escape;
        return false;
    }
  }
}

// All or nothing: either ok with every action, or an error "source:line: message" with no actions.
// Lines are split on '\n' and lose a trailing '\r', so CRLF scripts read the same. Empty text, or
// text of only comments, gives ok with no actions.
PlayScript ParsePlayScript(std::string_view text, std::string_view source) {
  PlayScript script;
  std::string where(source);
  if (text.size() > kMaxScriptBytes) {
    script.error = where + ": script of " + std::to_string(text.size()) + " bytes is larger than " +
                   std::to_string(kMaxScriptBytes) + " bytes";
    return script;
  }
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Line numbers count every line, including blanks and comments, so errors point at the real
    // line of the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineReader reader;
    std::size_t first = line.find_first_not_of(" \t");
    bool comment = first == std::string_view::npos || line[first] == '#';
    // The length, NUL and UTF-8 checks run before comments are skipped, so a comment line must
    // pass them too.
    if (line.size() > kMaxScriptLineBytes) {
      reader.fault = "line is longer than " + std::to_string(kMaxScriptLineBytes) + " bytes";
    } else if (line.find('\0') != std::string_view::npos) {
      reader.fault = "line holds a NUL byte";
    } else if (!IsUtf8(line)) {
      reader.fault = "line is not UTF-8 text";
    } else if (comment) {
      continue;
    } else if (script.actions.size() == kMaxScriptActions) {
      reader.fault = "more than " + std::to_string(kMaxScriptActions) + " actions";
    } else {
      PlayAction action = reader.Read(line);
      action.line = number;
      if (reader.fault.empty()) script.actions.push_back(std::move(action));
    }
    if (!reader.fault.empty()) {
      script.actions.clear();
      script.error = where + ":" + std::to_string(number) + ": " + reader.fault;
      return script;
    }
  }
  script.ok = true;
  return script;
}

// The reverse of VirtualKeyNamed. A key it cannot name gives an empty string, so FormatPlayAction
// would then write "Ctrl+" with nothing after it.
std::string KeyName(std::uint8_t virtualKey) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.virtualKey == virtualKey) return std::string(key.name);
  }
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
    return std::string(1, static_cast<char>(virtualKey));
  }
  if (virtualKey >= kFirstFunctionKey && virtualKey < kFirstFunctionKey + kFunctionKeys) {
    return "F" + std::to_string(virtualKey - kFirstFunctionKey + 1);
  }
  return {};
}

// A result with no script name is written in decimal.
std::string MessageBoxButtonName(int result) {
  for (const auto& button : kButtons) {
    if (button.result == result) return std::string(button.name);
  }
  return std::to_string(result);
}

std::string QuotedScriptText(std::string_view text) { return Quote(text); }

// Writes an action back as one script line in the syntax Action reads. The numbers helper replaces
// line with the keyword, then appends each number as name formats it.
std::string FormatPlayAction(const PlayAction& action) {
  std::string line;
  auto numbers = [&](std::string_view keyword, auto name) {
    line = keyword;
    for (int number : action.numbers) line += " " + name(number);
  };
  switch (action.kind) {
    case PlayActionKind::Click:
      line = "click " + action.name;
      // A click point is written only when both coordinates are non-negative; otherwise the line
      // names just the widget.
      if (action.x >= 0 && action.y >= 0)
        line += " " + std::to_string(action.x) + " " + std::to_string(action.y);
      break;
    case PlayActionKind::Choose:
      line = "choose " + std::to_string(action.choice);
      break;
    case PlayActionKind::Type:
      line = "type " + Quote(action.text);
      break;
    case PlayActionKind::Key:
      line = "key";
      for (const KeyChord& chord : action.keys) {
        line += " ";
        if (chord.ctrl) line += "Ctrl+";
        if (chord.alt) line += "Alt+";
        if (chord.shift) line += "Shift+";
        line += KeyName(chord.virtualKey);
      }
      break;
    case PlayActionKind::Wait:
      line = "wait " + std::to_string(action.milliseconds);
      break;
    case PlayActionKind::Answer:
      numbers("answer", MessageBoxButtonName);
      break;
    case PlayActionKind::Print:
      line = action.print == PrintAnswer::Ok       ? "print ok"
             : action.print == PrintAnswer::Cancel ? "print cancel"
                                                   : "print error " + Hex(action.printError);
      break;
    case PlayActionKind::Server:
      numbers("server", [](int status) { return std::to_string(status); });
      break;
    case PlayActionKind::ExpectText:
      line = "expect text " + action.name + " " + Quote(action.text);
      break;
    case PlayActionKind::ExpectPart:
      line = "expect part " + action.name + " " + Quote(action.text);
      break;
    case PlayActionKind::ExpectBox:
      line = "expect box " + Quote(action.text);
      break;
    case PlayActionKind::Snapshot:
      line = "snapshot " + action.name;
      break;
  }
  return line;
}

// A short label for the step, used in picture file names: a click on "Ok" gives "click-Ok", and a
// snapshot gives its own name. The final return is reached only for a kind outside the listed
// ones.
std::string PlayStepName(const PlayAction& action) {
  switch (action.kind) {
    case PlayActionKind::Click:
      return "click-" + action.name;
    case PlayActionKind::Choose:
      return "choose-" + std::to_string(action.choice);
    case PlayActionKind::Type:
      return "type";
    case PlayActionKind::Key:
      return "key";
    case PlayActionKind::Wait:
      return "wait";
    case PlayActionKind::Answer:
      return "answer";
    case PlayActionKind::Print:
      return "print";
    case PlayActionKind::Server:
      return "server";
    case PlayActionKind::ExpectText:
    case PlayActionKind::ExpectPart:
      return "expect-" + action.name;
    case PlayActionKind::ExpectBox:
      return "expect-box";
    case PlayActionKind::Snapshot:
      return action.name;
  }
  return "step";
}

}  // namespace npoveq::npapi
