// Reading the stand-in's play scripts, faulty and hostile ones included, and
// writing actions back as script lines.
#include "npapi/PlayScript.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32/WinUser.h"

namespace npoveq::npapi {
namespace {

// Parses one line as a whole script named "t.play" and requires exactly one action from it. When
// the list is empty it returns a default PlayAction, so the caller's own checks fail instead of
// reading past an empty vector.
PlayAction Only(const std::string& line) {
  PlayScript script = ParsePlayScript(line, "t.play");
  EXPECT_TRUE(script.ok) << script.error;
  EXPECT_EQ(script.actions.size(), 1u);
  return script.actions.empty() ? PlayAction{} : script.actions[0];
}

TEST(PlayScriptTest, ReadsEveryAction) {
  PlayAction action = Only("click Send");
  EXPECT_EQ(action.kind, PlayActionKind::Click);
  EXPECT_EQ(action.name, "Send");
  // A click with no coordinates leaves both x and y at -1.
  EXPECT_EQ(action.x, -1);
  EXPECT_EQ(action.y, -1);

  action = Only("choose 64");
  EXPECT_EQ(action.kind, PlayActionKind::Choose);
  EXPECT_EQ(action.choice, 64);
  // Action words are matched without regard to case, so "Choose" here and "CLICK" below parse like
  // their lower-case forms.
  EXPECT_EQ(Only("Choose 1").choice, 1);

  // Leading and trailing blanks are dropped, and a tab separates words like a space. Numbers may
  // be written in hex, so 0x10 reads as 16.
  action = Only("  CLICK\tEcho 3 0x10  ");
  EXPECT_EQ(action.kind, PlayActionKind::Click);
  EXPECT_EQ(action.x, 3);
  EXPECT_EQ(action.y, 16);

  action = Only(R"(type "a \"b\"\\\n\t\u00e9")");
  EXPECT_EQ(action.kind, PlayActionKind::Type);
  EXPECT_EQ(action.text, "a \"b\"\\\n\t\xC3\xA9");
  // A single unquoted word is also taken as the text.
  EXPECT_EQ(Only("type word").text, "word");

  // Each space-separated word becomes one KeyChord, in order. Key and modifier names ignore case,
  // so "enter" and "ctrl+c" are accepted, and a letter key keeps its upper-case code 'C'.
  action = Only("key Tab enter ctrl+c Alt+Shift+F12 Ctrl+Alt+Shift+0 PageDown");
  ASSERT_EQ(action.kind, PlayActionKind::Key);
  std::vector<KeyChord> keys = {
      {VK_TAB}, {VK_RETURN}, {'C', true}, {0x7B, false, true, true}, {'0', true, true, true}, {VK_NEXT}};
  EXPECT_EQ(action.keys, keys);

  // 3600000 ms is the largest wait accepted; 3600001 is refused in the fault cases.
  action = Only("wait 3600000");
  EXPECT_EQ(action.kind, PlayActionKind::Wait);
  EXPECT_EQ(action.milliseconds, 3600000u);

  // Button words ignore case, and each maps to its Win32 dialog id in the order written.
  action = Only("answer retry Cancel OK yes no abort ignore");
  EXPECT_EQ(action.kind, PlayActionKind::Answer);
  std::vector<int> buttons = {IDRETRY, IDCANCEL, IDOK, IDYES, IDNO, IDABORT, IDIGNORE};
  EXPECT_EQ(action.numbers, buttons);

  struct PrintCase {
    std::string line;
    PrintAnswer answer;
    std::uint32_t error;
  };
  // "print error" with no code takes kDefaultPrintError. An explicit code may be hex and may go up
  // to 0xFFFFFFFF, the top of the uint32 range.
  for (const PrintCase& c :
       {PrintCase{"print ok", PrintAnswer::Ok, 0}, PrintCase{"print cancel", PrintAnswer::Cancel, 0},
        PrintCase{"print error", PrintAnswer::Error, kDefaultPrintError},
        PrintCase{"print error 0xFFFFFFFF", PrintAnswer::Error, 0xFFFFFFFF},
        PrintCase{"print error 4", PrintAnswer::Error, 4}}) {
    SCOPED_TRACE(c.line);
    action = Only(c.line);
    EXPECT_EQ(action.kind, PlayActionKind::Print);
    EXPECT_EQ(action.print, c.answer);
    EXPECT_EQ(action.printError, c.error);
  }

  // Statuses are kept in the order written.
  action = Only("server 500 200 599 100");
  EXPECT_EQ(action.kind, PlayActionKind::Server);
  EXPECT_EQ(action.numbers, (std::vector<int>{500, 200, 599, 100}));

  // "expect text" accepts an empty quoted text, while "type" with an empty text is refused.
  action = Only(R"(expect text Echo "")");
  EXPECT_EQ(action.kind, PlayActionKind::ExpectText);
  EXPECT_EQ(action.name, "Echo");
  EXPECT_EQ(action.text, "");

  // The sub-kind word ("PART") also ignores case.
  action = Only(R"(expect PART Counter "of 20")");
  EXPECT_EQ(action.kind, PlayActionKind::ExpectPart);
  EXPECT_EQ(action.name, "Counter");
  EXPECT_EQ(action.text, "of 20");

  // "expect box" takes only a text and no widget name.
  action = Only(R"(expect box "Posted: HTTP/1.0 200 OK")");
  EXPECT_EQ(action.kind, PlayActionKind::ExpectBox);
  EXPECT_EQ(action.text, "Posted: HTTP/1.0 200 OK");

  // Snapshot names may mix letters, digits, '.', '-' and '_'.
  action = Only("snapshot after.typing-2_x");
  EXPECT_EQ(action.kind, PlayActionKind::Snapshot);
  EXPECT_EQ(action.name, "after.typing-2_x");
}

TEST(PlayScriptTest, SkipsBlankAndCommentLinesAndKeepsLineNumbers) {
  PlayScript script =
      ParsePlayScript("# intro\r\n\r\n  \t\n   # indented comment\nclick A\r\n\nwait 5", "t.play");
  ASSERT_TRUE(script.ok) << script.error;
  ASSERT_EQ(script.actions.size(), 2u);
  EXPECT_EQ(script.actions[0].line, 5);
  EXPECT_EQ(script.actions[1].line, 7);
  // An empty script parses as valid, with no actions.
  EXPECT_TRUE(ParsePlayScript("", "empty.play").ok);
}

// Each case is a whole script. The error names the file and the line of the first fault, and no
// actions are kept even when earlier lines were good.
TEST(PlayScriptTest, RefusesTheWholeScriptAtItsFirstFault) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Adding "type " and the two quotes pushes this line past kMaxScriptLineBytes.
  const std::string longLine = "type \"" + std::string(kMaxScriptLineBytes, 'x') + "\"";
  const Case cases[] = {
      {"click A\nclik B\nfoo",
       "s.play:2: unknown action \"clik\" (click, choose, type, key, wait, answer, print, server, "
       "expect, snapshot)"},
      {"\"click\" A",
       "s.play:1: unknown action \"click\" (click, choose, type, key, wait, answer, print, server, expect, "
       "snapshot)"},
      {"choose", "s.play:1: usage: choose N"},
      {"choose 1 2", "s.play:1: usage: choose N"},
      {"choose 0", "s.play:1: N \"0\" is not a number from 1 to 64"},
      {"choose 65", "s.play:1: N \"65\" is not a number from 1 to 64"},
      {"click", "s.play:1: usage: click WIDGET [X Y]"},
      {"click A 1", "s.play:1: usage: click WIDGET [X Y]"},
      {"click A 1 2 3", "s.play:1: usage: click WIDGET [X Y]"},
      {"click A -1 2", "s.play:1: X \"-1\" is not a number from 0 to 32767"},
      {"click A 1 32768", "s.play:1: Y \"32768\" is not a number from 0 to 32767"},
      {"click A 0x 1", "s.play:1: X \"0x\" is not a number from 0 to 32767"},
      {"click ../etc",
       "s.play:1: widget \"../etc\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', "
       "not beginning with '.')"},
      {"snapshot a/b",
       "s.play:1: snapshot \"a/b\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', "
       "not beginning with '.')"},
      {"snapshot ..",
       "s.play:1: snapshot \"..\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', "
       "not beginning with '.')"},
      {"snapshot \"x\"",
       "s.play:1: snapshot \"x\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', "
       "not beginning with '.')"},
      {"snapshot " + std::string(64, 'a'),
       "s.play:1: snapshot \"" + std::string(64, 'a') +
           "\" is not a plain name (1 to 63 letters, digits, '_', '-' and '.', not beginning with '.')"},
      {"snapshot a b", "s.play:1: usage: snapshot NAME"},
      {"type \"\"", "s.play:1: type needs a text of at least one character"},
      {"type \"abc", "s.play:1: quoted text is not closed"},
      {"type \"abc\\", "s.play:1: quoted text is not closed"},
      {"type \"a\"b", "s.play:1: quoted text runs into a word"},
      {"type a\"b\"", "s.play:1: a quote inside a word"},
      {"type \"\\q\"", "s.play:1: unknown escape \\q"},
      {"type \"\\u12\"", "s.play:1: \\u needs four hexadecimal digits"},
      {"type \"\\u0000\"", "s.play:1: \\u0000 is not a character a script may hold"},
      {"type \"\\uD800\"", "s.play:1: \\u cannot name half of a surrogate pair"},
      {"type a b", "s.play:1: usage: type \"TEXT\""},
      {"key", "s.play:1: usage: key KEY ..."},
      {"key Ctrl+", "s.play:1: unknown key \"Ctrl+\""},
      {"key Ctrl+Ctrl+A", "s.play:1: unknown key \"Ctrl+Ctrl+A\""},
      {"key Hyper+A", "s.play:1: unknown key \"Hyper+A\""},
      {"key F13", "s.play:1: unknown key \"F13\""},
      {"key F0", "s.play:1: unknown key \"F0\""},
      {"key \"Tab\"", "s.play:1: unknown key \"Tab\""},
      {"wait 3600001", "s.play:1: wait \"3600001\" is not a number from 0 to 3600000"},
      {"wait 99999999999", "s.play:1: wait \"99999999999\" is not a number from 0 to 3600000"},
      {"wait", "s.play:1: usage: wait MILLISECONDS"},
      {"answer maybe",
       "s.play:1: unknown message-box button \"maybe\" (ok, cancel, abort, retry, ignore, yes, no)"},
      {"print error 0", "s.play:1: error code \"0\" is not a number from 1 to 4294967295"},
      {"print error 0x100000000",
       "s.play:1: error code \"0x100000000\" is not a number from 1 to 4294967295"},
      {"print ok 5", "s.play:1: usage: print ok|cancel|error [CODE]"},
      {"print later", "s.play:1: usage: print ok|cancel|error [CODE]"},
      {"server 99", "s.play:1: status \"99\" is not a number from 100 to 599"},
      {"server 600", "s.play:1: status \"600\" is not a number from 100 to 599"},
      {"expect text Echo",
       "s.play:1: usage: expect text WIDGET \"TEXT\" | expect part WIDGET \"TEXT\" | expect box \"TEXT\""},
      {"expect part Echo",
       "s.play:1: usage: expect text WIDGET \"TEXT\" | expect part WIDGET \"TEXT\" | expect box \"TEXT\""},
      {"expect box Echo \"x\"",
       "s.play:1: usage: expect text WIDGET \"TEXT\" | expect part WIDGET \"TEXT\" | expect box \"TEXT\""},
      {"expect colour Echo \"x\"",
       "s.play:1: usage: expect text WIDGET \"TEXT\" | expect part WIDGET \"TEXT\" | expect box \"TEXT\""},
      {"click A\n" + longLine, "s.play:2: line is longer than 4096 bytes"},
      {std::string("click A\nclick B\0", 16), "s.play:2: line holds a NUL byte"},
      {"# \xC3\x28 not UTF-8\n", "s.play:1: line is not UTF-8 text"},
      {"type \"\xED\xA0\x80\"", "s.play:1: line is not UTF-8 text"},
  };
  // Only the first 60 characters are traced, so the long-line case does not flood the output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    PlayScript script = ParsePlayScript(c.text, "s.play");
    EXPECT_FALSE(script.ok);
    EXPECT_EQ(script.error, c.error);
    // A refused script carries no actions at all.
    EXPECT_TRUE(script.actions.empty());
  }
}

TEST(PlayScriptTest, RefusesScriptsBeyondTheLimits) {
  std::string many;
  // The loop runs kMaxScriptActions + 1 times, one action too many, and the error points at that
  // extra line, 10001.
  for (std::size_t i = 0; i <= kMaxScriptActions; ++i) many += "wait 1\n";
  PlayScript script = ParsePlayScript(many, "many.play");
  EXPECT_FALSE(script.ok);
  EXPECT_EQ(script.error, "many.play:10001: more than 10000 actions");

  std::string answers = "answer";
  // kMaxItemsPerLine + 1 buttons on one line are reported as a usage error, not as a separate
  // limit message.
  for (std::size_t i = 0; i <= kMaxItemsPerLine; ++i) answers += " ok";
  EXPECT_EQ(ParsePlayScript(answers, "a.play").error, "a.play:1: usage: answer BUTTON ...");

  // One byte over kMaxScriptBytes. The message carries only the file name, with no line number.
  std::string huge(kMaxScriptBytes + 1, '#');
  script = ParsePlayScript(huge, "huge.play");
  EXPECT_FALSE(script.ok);
  EXPECT_EQ(script.error, "huge.play: script of 1048577 bytes is larger than 1048576 bytes");
}

TEST(PlayScriptTest, WrittenActionsReadBackAsTheSame) {
  const char* text = R"(click Send
click Echo 0 32767
choose 3
type "quote \" backslash \\ line\nend\ttab \u0001 é ∑"
key Tab Ctrl+Alt+Shift+F1 Alt+Q Shift+Home 7
wait 0
answer ok cancel abort retry ignore yes no
print ok
print cancel
print error 0x1008
server 500 200
expect text Echo "a \"b\""
expect part Echo "\\"
expect box "two\r\nlines"
snapshot done
)";
  PlayScript script = ParsePlayScript(text, "round.play");
  ASSERT_TRUE(script.ok) << script.error;
  std::string written;
  // Each formatted action is followed by a newline, matching the text's final newline.
  for (const PlayAction& action : script.actions) written += FormatPlayAction(action) + "\n";
  EXPECT_EQ(written, text);
  PlayScript again = ParsePlayScript(written, "again.play");
  ASSERT_TRUE(again.ok) << again.error;
  // Parsing the written text again must give equal actions, line numbers included, since each
  // action keeps its line.
  EXPECT_EQ(again.actions, script.actions);
}

// A step name is the action joined to the widget for click and expect, "expect-box" for a box, the
// number for choose, and the snapshot's own name for a snapshot. Every other action uses the bare
// action word. Typed or expected text never appears in it, so "../x" and "a/b" do not.
TEST(PlayScriptTest, StepNamesArePlainNames) {
  struct Case {
    std::string line;
    std::string name;
  };
  for (const Case& c :
       {Case{"click Send", "click-Send"}, Case{"choose 2", "choose-2"},
        Case{"expect text Echo \"\"", "expect-Echo"}, Case{"expect part Echo \"x\"", "expect-Echo"},
        Case{"expect box \"a/b\"", "expect-box"}, Case{"type \"../x\"", "type"},
        Case{"snapshot opened", "opened"}, Case{"wait 5", "wait"}, Case{"key Tab", "key"},
        Case{"answer ok", "answer"}, Case{"print ok", "print"}, Case{"server 200", "server"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PlayStepName(Only(c.line)), c.name);
  }
}

}  // namespace
}  // namespace npoveq::npapi
