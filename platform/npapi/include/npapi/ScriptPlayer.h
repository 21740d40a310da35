// Playing a script's actions on the plug-in's window in the browser
// stand-in, as a student would act: clicks on named widgets of the
// plug-in's toolkit windows, typed text and keys into the focused native
// window, time on the Win32 layer's manual clock, answers for the message
// boxes and print dialogs to come, and the result server's statuses. After
// each step it saves the window as a PNG and gathers what the plug-in did
// meanwhile: the message boxes it showed, the documents it printed and the
// requests the result server received; with each snapshot, and whenever
// they change, it lists the answer cells and the texts of the question
// shown.
//
// The stand-in shares the Win32 layer and the toolkit with the plug-in (one
// of each per process), so it acts through their test interfaces, and the
// plug-in sees what it would see of a student.
//
// Every wait is bounded: time moves only on the manual clock, the messages
// of a step are dispatched in bounded rounds, and the result server and
// the sockets have their own timeouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "npapi/PlayScript.h"

namespace npoveq::npapi {

namespace testing {
class TestHttpServer;
}

/// One line of the stand-in's report.
struct PlayStep {
  std::string name;
  std::string detail;
  bool ok = true;
};

class ScriptPlayer {
 public:
  /// Files go into outputDirectory (none are written when it is empty):
  /// "NN-<step>.png" per step, "printed-N.pdf" per printed document and
  /// "post-N.http" per request the server received. The server is
  /// borrowed and may be null. Printed documents are gathered from a
  /// directory of the player's own inside outputDirectory, to which the
  /// Win32 layer's printer is pointed while the player lives.
  ScriptPlayer(std::string outputDirectory, testing::TestHttpServer* server);
  /// Points the printer back and removes the player's print directory.
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  /// The browser's native window of the plug-in (an HWND), or null.
  void SetEmbedWindow(void* window) { embedWindow = window; }

  /// Plays an action as step number (from 1): the step's line first, then
  /// what happened meanwhile. The step's line is not ok when the action
  /// could not be done or an expectation was not met.
  std::vector<PlayStep> Play(const PlayAction& action, int number);

  /// What happened outside the steps since the last look (message boxes,
  /// printed documents, received requests).
  std::vector<PlayStep> Gather();

  /// The step's picture: "NN-<name>.png".
  static std::string PictureName(const PlayAction& action, int number);

 private:
  struct ScriptedPrint {
    PrintAnswer answer = PrintAnswer::Ok;
    std::uint32_t error = 0;
  };

  bool Click(const PlayAction& action, std::string& detail);
  bool Choose(const PlayAction& action, std::string& detail);
  bool Type(const PlayAction& action, std::string& detail);
  bool Keys(const PlayAction& action, std::string& detail);
  bool Wait(const PlayAction& action, std::string& detail);
  bool Server(const PlayAction& action, std::string& detail);
  bool ExpectText(const PlayAction& action, std::string& detail);
  bool ExpectBox(const PlayAction& action, std::string& detail);

  /// The answer cells of the question shown (choice marks, true/false
  /// cells, the answer field) and its texts whose first line shows, each
  /// with its first glyph's box; one report line each.
  std::vector<PlayStep> ShownCells() const;
  /// The native window keys go to, or null.
  void* KeyTarget() const;
  /// Hands the pending answers to the Win32 layer and the toolkit.
  void ScriptAnswers();
  void GatherBoxes(std::vector<PlayStep>& notes);
  void GatherPrints(std::vector<PlayStep>& notes);
  void GatherPosts(std::vector<PlayStep>& notes);
  /// Writes bytes as a file of the output directory; false when it cannot.
  bool WriteOutput(const std::string& name, const std::string& bytes);

  std::string outputDirectory;
  testing::TestHttpServer* server;
  void* embedWindow = nullptr;
  std::string printDirectory;
  std::string savedPrintDirectory;
  std::string lastPrinted;
  std::deque<int> boxAnswers;
  std::deque<ScriptedPrint> printAnswers;
  std::size_t boxesSeen = 0;
  /// The first box an "expect box" has not checked yet (an index into the
  /// layer's record); set when the first step plays.
  std::size_t boxesChecked = 0;
  bool started = false;
  std::size_t toolkitDialogsSeen = 0;
  std::size_t commonDialogsSeen = 0;
  std::size_t postsSaved = 0;
  std::vector<std::string> cellsListed;
  int printedSaved = 0;
};

}  // namespace npoveq::npapi
