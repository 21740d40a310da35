// The container stand-in playing a page and its script.
#include "ContainerPlay.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "com/Sandbox.h"
#include "npapi/ScriptPlayer.h"
#include "npapi/StandIn.h"
#include "npapi/testing/ProcessStreams.h"
#include "npapi/testing/TestHttpServer.h"
#include "win32/LayerConfig.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::com {
namespace {

namespace fs = std::filesystem;

// Both servers are reached at this address: PageUrl builds the page's address from it,
// FillResultServer puts it into the params, and the report notes use it.
constexpr char kLoopbackHost[] = "127.0.0.1";
// The folder of the page's address on the page server.
constexpr char kPageFolder[] = "/tests/";

// What the plug-in keeps beside itself: its resource file, fonts,
// equation data and help page.
bool KeptBesidePlugin(const fs::path& path) {
  // The extension is compared exactly and with case, so "font.OTF" is not copied beside the
  // plug-in while "font.otf" is.
  static constexpr const char* kExtensions[] = {".dat", ".otf", ".win", ".exp", ".html"};
  std::string extension = path.extension().string();
  for (const char* kept : kExtensions)
    if (extension == kept) return true;
  return false;
}

// A src that names a file beside the page (or below it): relative, without
// a scheme, a query or "..".
bool IsBesidePage(const std::string& src) {
  // An empty src is refused, as is "://" (a scheme) and any of ?, #, a backslash or a colon (a
  // query, a fragment or a drive such as "C:x"). A leading slash is refused too, since it would
  // not resolve below the page's folder.
  if (src.empty() || src.find("://") != std::string::npos ||
      src.find_first_of("?#\\:") != std::string::npos || src[0] == '/')
    return false;
  // Each path part is checked, so "data/eq.txt" passes while "../eq.txt" and "a/./b" are refused.
  for (const fs::path& part : fs::path(src))
    if (part == ".." || part == ".") return false;
  return true;
}

// Without "\r\n", find gives npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

bool AllDigits(std::string_view text) {
  // Empty text is not all digits, so a name such as "post-.http" is never taken for a numbered
  // output.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an earlier play left in the output directory (step pictures,
// printed documents, saved posts), so a check of this play sees only its
// own.
void RemoveEarlierOutputs(const std::string& directory) {
  std::error_code error;
  std::vector<fs::path> earlier;
  // The error_code form does not throw: an output directory that does not exist yet gives no
  // entries. Paths are gathered first and removed after the loop, so the directory is not changed
  // while it is being iterated.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    std::string_view view(name);
    auto numbered = [&](std::string_view prefix, std::string_view suffix) {
      // For example "post-12.http" matches: the part between prefix and suffix is "12". The size
      // test needs at least one character there.
      return view.size() > prefix.size() + suffix.size() && view.starts_with(prefix) &&
             view.ends_with(suffix) &&
             AllDigits(view.substr(prefix.size(), view.size() - prefix.size() - suffix.size()));
    };
    // A step picture has two or more digits before its first dash and ends in ".png".
    // "01-click.png" is removed, "1-x.png" and "control.png" are not.
    std::size_t dash = name.find('-');
    bool picture =
        dash != std::string::npos && dash >= 2 && AllDigits(view.substr(0, dash)) && view.ends_with(".png");
    if (entry.is_regular_file(error) &&
        (picture || numbered("post-", ".http") || numbered("printed-", ".pdf")))
      earlier.push_back(entry.path());
  }
  for (const fs::path& path : earlier) fs::remove(path, error);
}

}  // namespace

bool PlacePluginBesideControl(const std::string& builtPath, ContainerStandIn& report, std::string* error) {
  std::u16string windowsPath = std::u16string(kIEPluginFolder) + u"npoveqplugin.dll";
  // PlaceLibrary answers the host path of the placed library; an empty answer stands for failure.
  std::string placed = PlaceLibrary(builtPath, windowsPath, error);
  if (placed.empty()) return false;
  std::error_code code;
  int copied = 0;
  // The kept files come from the folder of the built library and go to the folder the library was
  // placed in.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(builtPath).parent_path(), code)) {
    if (!entry.is_regular_file(code) || !KeptBesidePlugin(entry.path())) continue;
    // Overwriting lets a second run replace what an earlier run copied.
    fs::copy_file(entry.path(), fs::path(placed).parent_path() / entry.path().filename(),
                  fs::copy_options::overwrite_existing, code);
    if (code) {
      *error = "cannot copy " + entry.path().string() + " beside the plug-in: " + code.message();
      // The first file that cannot be copied ends the placing. Files copied before it stay.
      return false;
    }
    ++copied;
  }
  report.Note("plug-in", win32::ToUtf8(windowsPath) + " with " + std::to_string(copied) + " files beside it",
              true);
  return true;
}

ContainerPlay::ContainerPlay() = default;
ContainerPlay::~ContainerPlay() = default;

bool ContainerPlay::Prepare(const std::string& page, const std::string& html, const std::string& scriptFile,
                            std::string* error, bool* scriptFault) {
  pagePath = page;
  scriptPath = scriptFile;
  *scriptFault = false;
  // A faulty script is refused before anything is played.
  std::string text;
  // A script that cannot be read becomes a PlayScript with ok false carrying the read error. So a
  // missing or oversize script is also reported as a script fault.
  script = npapi::ReadInputFile(scriptPath, npapi::kMaxScriptBytes, &text, error)
               ? npapi::ParsePlayScript(text, scriptPath)
               : npapi::PlayScript{false, {}, *error};
  if (!script.ok) {
    *error = script.error;
    *scriptFault = true;
    return false;
  }
  object = npapi::ParseObjectPage(html);
  if (!object.ok) {
    *error = pagePath + ": " + object.error;
    return false;
  }
  // The params are wrapped so Find and FillResultServer can work on them. They are moved back into
  // object.params once the placeholders are filled.
  npapi::EmbedElement params{object.params};
  // Without a src param, src stays as it is, and IsBesidePage refuses an empty src.
  if (const std::string* value = params.Find("src")) src = *value;
  if (!IsBesidePage(src)) {
    *error =
        pagePath + ": the object element's src param must name a file beside the page, not \"" + src + "\"";
    return false;
  }
  std::string bytes;
  // src is resolved against the page's own folder, the same folder PageUrl puts it beside.
  fs::path file = fs::path(pagePath).parent_path() / src;
  if (!npapi::ReadInputFile(file.string(), npapi::kMaxSampleBytes, &bytes, error)) return false;

  // Neither server gets scripted replies. A port of 0 means it could not start listening.
  pageServer = std::make_unique<npapi::testing::TestHttpServer>(std::vector<npapi::testing::ScriptedReply>{});
  resultServer =
      std::make_unique<npapi::testing::TestHttpServer>(std::vector<npapi::testing::ScriptedReply>{});
  if (pageServer->Port() == 0 || resultServer->Port() == 0) {
    *error = "cannot start the page and result servers on the loopback interface";
    return false;
  }
  // The page server answers every request with the file; the report names
  // any request for something else.
  pageServer->SetFallbackReply({npapi::testing::TestHttpServer::Reply(200, bytes)});
  // Each post is answered 200 with an empty body.
  resultServer->SetFallbackReply({npapi::testing::TestHttpServer::Reply(200, "")});
  npapi::FillResultServer(params, kLoopbackHost, resultServer->Port());
  object.params = std::move(params.attributes);
  // PageUrl needs only this file name, so Prepare must have succeeded before PageUrl or Run is
  // called.
  pageName = fs::path(pagePath).filename().string();
  return true;
}

std::u16string ContainerPlay::PageUrl() const {
  return win32::FromUtf8(std::string("http://") + kLoopbackHost + ":" + std::to_string(pageServer->Port()) +
                         kPageFolder + pageName);
}

void ContainerPlay::Run(ContainerStandIn& container, const std::string& outDir) {
  container.Note(
      "page", pagePath + ": object element with " + std::to_string(object.params.size()) + " params", true);
  container.Note("script", scriptPath + ": " + std::to_string(script.actions.size()) + " actions", true);
  container.Note("page server", win32::ToUtf8(PageUrl()) + " serves " + src, true);
  container.Note("result server",
                 std::string(kLoopbackHost) + ":" + std::to_string(resultServer->Port()) +
                     "; each request is saved as post-N.http",
                 true);
  RemoveEarlierOutputs(outDir);
  // Time moves only when the script waits, as in the browser stand-in.
  win32::testing::UseManualClock(0);
  // The player saves what the result server receives as post files in outDir.
  npapi::ScriptPlayer player(outDir, resultServer.get());
  bool created = false;
  {
    // The control never destroys the stream it opens, and the plug-in frees
    // a stream object only when its stream is destroyed: that object (and
    // its copy of the MIME type) stays behind. Only the start is exempt
    // from the leak check; what the script makes happen is checked.
    npapi::testing::LeakCheckPause pause;
    // The pause ends with this block, so the leak check covers every script step and the
    // destruction of the control.
    created = container.CreateFromObject(object);
    container.PumpMessages();
  }
  HWND control = created ? container.ControlWindow() : nullptr;
  // The plug-in's window is the control window's first child. Without it nothing is played, though
  // the control is still destroyed and requests are still noted.
  HWND panel = control != nullptr ? GetWindow(control, GW_CHILD) : nullptr;
  if (created) {
    container.Note("plug-in window",
                   panel != nullptr ? "the control's panel" : "the control shows no window for the plug-in",
                   panel != nullptr);
  }
  player.SetEmbedWindow(panel);
  // Notes the player gathered while the control was being created go into the report before any
  // step.
  for (npapi::PlayStep& note : player.Gather()) container.Note(note.name, note.detail, note.ok);
  if (created && panel != nullptr) {
    // control.png shows the control before the first step.
    container.SavePng((fs::path(outDir) / "control.png").string());
    for (std::size_t i = 0; i < script.actions.size(); ++i) {
      std::vector<npapi::PlayStep> notes = player.Play(script.actions[i], static_cast<int>(i + 1));
      // A step's outcome is the ok of its first note; a step with no notes counts as passed.
      bool ok = notes.empty() || notes.front().ok;
      for (npapi::PlayStep& note : notes) container.Note(note.name, note.detail, note.ok);
      // Messages are pumped after each step, so the control handles what the step posted before
      // the next one.
      container.PumpMessages();
      if (ok) continue;
      // With 5 actions and step 2 failing, the note reads "ended at step 2; steps 3 to 5 were not
      // played". A failing last step adds no such note.
      if (i + 1 < script.actions.size()) {
        container.Note("script",
                       "ended at step " + std::to_string(i + 1) + "; steps " + std::to_string(i + 2) +
                           " to " + std::to_string(script.actions.size()) + " were not played",
                       false);
      }
      break;
    }
  }
  // The player lets go of the panel before the control is destroyed. Notes made during destruction
  // are gathered after it.
  player.SetEmbedWindow(nullptr);
  container.Destroy();
  for (npapi::PlayStep& note : player.Gather()) container.Note(note.name, note.detail, note.ok);
  NoteRequests(container);
}

void ContainerPlay::NoteRequests(ContainerStandIn& container) {
  // The prefix "HTTP/1." accepts both "HTTP/1.0" and "HTTP/1.1" request lines.
  std::string wanted = std::string("GET ") + kPageFolder + src + " HTTP/1.";
  std::vector<std::string> requests = pageServer->Requests();
  for (const std::string& request : requests) {
    std::string line = FirstLine(request);
    bool ok = line.starts_with(wanted);
    container.Note("page request", "\"" + line + "\"" + (ok ? "" : "; only " + src + " is served"), ok);
  }
  // A play in which the control fetched nothing is noted as failed.
  if (requests.empty()) container.Note("page request", "none: the control did not fetch " + src, false);
}

}  // namespace npoveq::com
