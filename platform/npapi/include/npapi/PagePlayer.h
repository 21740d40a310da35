// Playing a page in the browser stand-in: the plug-in's entry points, one
// instance made from the page's embed element, its window, the embedded
// file streamed in as the plug-in asks (block by block or as a local
// file), a script of a student's actions on the painted window, then
// destroy and shutdown, each step recorded with its result.
//
// The stand-in's time is the Win32 layer's manual clock, started at 0 when
// a play begins: it moves only when the script waits (or the plug-in
// sleeps), so a play is the same every time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "npapi/EmbedPage.h"
#include "npapi/NPAPI.h"
#include "npapi/PlayScript.h"
#include "npapi/ScriptPlayer.h"

namespace npoveq::npapi {

class Browser;
class PluginLibrary;

namespace testing {
class TestHttpServer;
}

/// The name of a plug-in interface error code ("NPERR_NO_ERROR").
std::string ErrorName(NPError error);

class PagePlayer {
 public:
  /// Largest block handed to NPP_Write.
  static constexpr int32 kBlockSize = 8192;

  PagePlayer(Browser& browser, PluginLibrary& library) : browser(browser), library(library) {}

  /// Plays element, whose src is taken relative to pageDirectory. False
  /// when a step failed.
  bool Play(const EmbedElement& element, const std::string& pageDirectory);

  /// Called with the instance after its file was streamed and the script
  /// played, just before NPP_Destroy, so an in-process test can look at
  /// what the plug-in holds.
  void SetBeforeDestroy(std::function<void(NPP)> hook) { beforeDestroy = std::move(hook); }

  /// The actions to play once the file has been streamed and the window
  /// painted. The first step that fails ends the script.
  void SetScript(std::vector<PlayAction> actions) { script = std::move(actions); }
  /// Where each step's picture, the printed documents and the result
  /// server's requests are written (see ScriptPlayer); empty for nowhere.
  void SetOutputDirectory(std::string directory) { outputDirectory = std::move(directory); }
  /// The stand-in's result server (borrowed; null for none).
  void SetResultServer(testing::TestHttpServer* server) { resultServer = server; }

  /// Where to save a PNG of the instance's window once the file has been
  /// streamed and the window painted; empty for none.
  void SetWindowSnapshot(std::string path) { snapshotPath = std::move(path); }
  /// The browser's native window of the instance (an HWND of the Win32
  /// layer) from NPP_SetWindow to NPP_Destroy; null otherwise.
  void* EmbedWindow() const { return embedWindow; }

  /// Appends a step of the caller's own (unloading, for example).
  void Note(std::string name, std::string detail, bool ok) {
    steps.push_back({std::move(name), std::move(detail), ok});
  }

  const std::vector<PlayStep>& Steps() const { return steps; }
  bool AllOk() const;
  /// One line per step: "[ok] NPP_New: NPERR_NO_ERROR ...".
  std::string ReportText() const;

  /// What the last stream did: the stream type the plug-in chose, the bytes
  /// it took through NPP_Write, the blocks written and the end reason.
  uint16 StreamType() const { return streamType; }
  std::int64_t BytesTaken() const { return bytesTaken; }
  int BlocksWritten() const { return blocksWritten; }
  NPReason EndReason() const { return endReason; }

 private:
  bool StreamFile(NPP instance, const EmbedElement& element, const std::string& pageDirectory);
  void PlayActions(ScriptPlayer& player);
  void NoteAll(std::vector<PlayStep> notes);
  void DeliverBlocks(NPP instance, NPStream& stream, const std::string& bytes);
  void CompleteNotifyingRequests(NPP instance);

  Browser& browser;
  PluginLibrary& library;
  NPPluginFuncs funcs{};
  std::vector<PlayStep> steps;
  uint16 streamType = 0;
  std::int64_t bytesTaken = 0;
  int blocksWritten = 0;
  NPReason endReason = NPRES_DONE;
  std::function<void(NPP)> beforeDestroy;
  std::vector<PlayAction> script;
  std::string outputDirectory;
  testing::TestHttpServer* resultServer = nullptr;
  std::string snapshotPath;
  void* embedWindow = nullptr;
};

}  // namespace npoveq::npapi
