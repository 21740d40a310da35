// Playing a page in the browser stand-in.
#include "npapi/PagePlayer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "npapi/Browser.h"
#include "npapi/PluginLibrary.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::npapi {
namespace {

// A plug-in that takes nothing this many times in a row ends the stream.
constexpr int kStallLimit = 100;

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Largest width or height a page may ask for. It also keeps both sides within the uint16 fields of
// the clip rectangle.
constexpr int kLargestSide = 10000;

// Gives a code both by name and by number, for example "NPERR_GENERIC_ERROR (1)".
std::string Result(NPError error) { return ErrorName(error) + " (" + std::to_string(error) + ")"; }

std::string StreamTypeName(uint16 type) {
  switch (type) {
    case NP_NORMAL:
      return "1 (normal)";
    case NP_SEEK:
      return "2 (seekable)";
    case NP_ASFILE:
      return "3 (as file)";
    case NP_ASFILEONLY:
      return "4 (as file only)";
    default:
      return std::to_string(type) + " (unknown)";
  }
}

bool EndsWithNoCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(
      end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
}

// A non-empty type attribute wins. Otherwise the src suffix, in any case, picks the type:
// "DATA.TST" gives application/x-tst-file, and an unknown suffix gives application/octet-stream.
std::string MimeTypeOf(const EmbedElement& element, const std::string& src) {
  if (const std::string* type = element.Find("type"); type != nullptr && !type->empty()) return *type;
  if (EndsWithNoCase(src, ".tst")) return "application/x-tst-file";
  if (EndsWithNoCase(src, ".iwk")) return "application/x-iwk-file";
  return "application/octet-stream";
}

// A window side from an attribute of digits; the default otherwise.
int SideOf(const EmbedElement& element, std::string_view name, int fallback) {
  const std::string* text = element.Find(name);
  // Six digits at most keeps the value under a million, so it cannot overflow. "0800" gives 800,
  // while "12px", "0" and "20000" give the fallback.
  if (text == nullptr || text->empty() || text->size() > 6) return fallback;
  int value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kLargestSide ? value : fallback;
}

// The browser's native window for the embedded element: a plain top-level
// window of the stand-in's own class, which the plug-in may subclass.
HWND MakeEmbedWindow(int width, int height) {
  // Registered once per process. If registration fails, every later call returns null, and Play
  // then notes that no native window could be made.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"NpBrowserEmbed";
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"NpBrowserEmbed", u"embed", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

}  // namespace

std::string ErrorName(NPError error) {
  // Indexed by code, so the order matters: entry n is the name of NPError n.
  static constexpr const char* kNames[] = {"NPERR_NO_ERROR",
                                           "NPERR_GENERIC_ERROR",
                                           "NPERR_INVALID_INSTANCE_ERROR",
                                           "NPERR_INVALID_FUNCTABLE_ERROR",
                                           "NPERR_MODULE_LOAD_FAILED_ERROR",
                                           "NPERR_OUT_OF_MEMORY_ERROR",
                                           "NPERR_INVALID_PLUGIN_ERROR",
                                           "NPERR_INVALID_PLUGIN_DIR_ERROR",
                                           "NPERR_INCOMPATIBLE_VERSION_ERROR",
                                           "NPERR_INVALID_PARAM",
                                           "NPERR_INVALID_URL",
                                           "NPERR_FILE_NOT_FOUND",
                                           "NPERR_NO_DATA",
                                           "NPERR_STREAM_NOT_SEEKABLE"};
  // Codes outside the table, negative ones included, come back as "error " and the number.
  if (error >= 0 && error < static_cast<NPError>(std::size(kNames))) return kNames[error];
  return "error " + std::to_string(error);
}

bool PagePlayer::AllOk() const {
  return std::all_of(steps.begin(), steps.end(), [](const PlayStep& step) { return step.ok; });
}

std::string PagePlayer::ReportText() const {
  std::ostringstream text;
  for (const PlayStep& step : steps) {
    text << (step.ok ? "[ok]     " : "[failed] ") << step.name;
    if (!step.detail.empty()) text << ": " << step.detail;
    text << '\n';
  }
  return text.str();
}

bool PagePlayer::Play(const EmbedElement& element, const std::string& pageDirectory) {
  win32::testing::UseManualClock(0);
  ScriptPlayer player(outputDirectory, resultServer);
  // The table is zeroed and given its size before NP_GetEntryPoints fills it. Entries the plug-in
  // leaves unset stay null, and each is checked before it is called below.
  funcs = NPPluginFuncs{};
  funcs.size = sizeof funcs;
  NPError result = library.GetEntryPoints(&funcs);
  Note("NP_GetEntryPoints", Result(result) + "; plug-in table version " + std::to_string(funcs.version),
       result == NPERR_NO_ERROR);
  if (result != NPERR_NO_ERROR) return false;

  std::ostringstream version;
  version << "0x" << std::hex << browser.Version();
  result = library.Initialize(browser.Functions());
  Note("NP_Initialize",
       Result(result) + " for browser version " + version.str() + "; URL notification " +
           (funcs.urlnotify != nullptr ? "entered" : "not entered"),
       result == NPERR_NO_ERROR);
  // A failed NP_Initialize ends the play without NP_Shutdown; the script notes gathered so far are
  // still kept.
  if (result != NPERR_NO_ERROR) {
    NoteAll(player.Gather());
    return false;
  }

  // Both entries are required, because an instance that cannot be destroyed is never made.
  bool played = funcs.newp != nullptr && funcs.destroy != nullptr;
  if (played) {
    std::vector<char*> names;
    std::vector<char*> values;
    std::vector<std::string> texts;
    // NPP_New takes the count as int16, so at most INT16_MAX attributes are passed and the rest
    // are left out.
    std::size_t count = std::min<std::size_t>(element.attributes.size(), INT16_MAX);
    // The reserve is needed: names and values point into the strings held in texts, and a
    // reallocation while filling would move those strings from under the pointers.
    texts.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      texts.push_back(element.attributes[i].name);
      names.push_back(texts.back().data());
      texts.push_back(element.attributes[i].value);
      values.push_back(texts.back().data());
    }
    const std::string* src = element.Find("src");
    std::string mime = MimeTypeOf(element, src != nullptr ? *src : "");
    // The instance starts with no plug-in data and with the browser as its browser data.
    NPP_t instance{nullptr, &browser};
    result = funcs.newp(mime.data(), &instance, NP_EMBED, static_cast<int16>(count), names.data(),
                        values.data(), nullptr);
    Note("NPP_New", Result(result) + " with " + std::to_string(count) + " page parameters, MIME type " + mime,
         result == NPERR_NO_ERROR);
    if (result == NPERR_NO_ERROR) {
      played = true;
      HWND nativeWindow = nullptr;
      if (funcs.setwindow != nullptr) {
        auto width = static_cast<uint32>(SideOf(element, "width", kDefaultWidth));
        auto height = static_cast<uint32>(SideOf(element, "height", kDefaultHeight));
        nativeWindow = MakeEmbedWindow(static_cast<int>(width), static_cast<int>(height));
        embedWindow = nativeWindow;
        player.SetEmbedWindow(nativeWindow);
        NPWindow window{};
        window.window = nativeWindow;
        window.width = width;
        window.height = height;
        // NPRect is top, left, bottom, right, so the clip covers the whole window; for 640x480 it
        // is {0, 0, 480, 640}.
        window.clipRect = NPRect{0, 0, static_cast<uint16>(height), static_cast<uint16>(width)};
        window.type = NPWindowTypeWindow;
        result = funcs.setwindow(&instance, &window);
        Note("NPP_SetWindow",
             Result(result) + " for " + std::to_string(width) + "x" + std::to_string(height) +
                 (nativeWindow != nullptr ? "; native window made" : "; no native window could be made"),
             result == NPERR_NO_ERROR);
      }
      if (src != nullptr) {
        // StreamFile comes first in the expression so the stream is always played; a failed stream
        // fails the whole play.
        played = StreamFile(&instance, element, pageDirectory) && played;
      } else {
        Note("stream", "the embed element names no src; nothing streamed", true);
      }
      // Answers the requests the plug-in made during NPP_New, NPP_SetWindow and the stream, before
      // the window is painted and the script runs.
      CompleteNotifyingRequests(&instance);
      if (nativeWindow != nullptr) {
        // Forces one paint, so the snapshot below shows what the plug-in drew.
        InvalidateRect(nativeWindow, nullptr, FALSE);
        UpdateWindow(nativeWindow);
        if (!snapshotPath.empty()) {
          bool saved = win32::testing::SaveWindowPng(nativeWindow, snapshotPath);
          Note("window snapshot", saved ? snapshotPath : "cannot write " + snapshotPath, saved);
        }
      }
      NoteAll(player.Gather());
      PlayActions(player);
      if (beforeDestroy) beforeDestroy(&instance);
      NPSavedData* saved = nullptr;
      result = funcs.destroy(&instance, &saved);
      Note("NPP_Destroy", Result(result), result == NPERR_NO_ERROR);
      NoteAll(player.Gather());
      if (nativeWindow != nullptr) DestroyWindow(nativeWindow);
      embedWindow = nullptr;
      player.SetEmbedWindow(nullptr);
      // Saved data is freed through the browser's allocator. Data the plug-in took with
      // NPN_MemAlloc thus balances the books, while data from any other allocator shows up as bad
      // frees in the check below.
      if (saved != nullptr) {
        browser.Free(saved->buf);
        browser.Free(saved);
      }
      // The check passes only with no block outstanding and no bad free. Blocks still held are
      // released later by the Browser destructor.
      Note("browser memory after NPP_Destroy",
           std::to_string(browser.OutstandingBlocks()) + " blocks (" +
               std::to_string(browser.OutstandingBytes()) + " bytes) outstanding of " +
               std::to_string(browser.Allocations()) + " allocations; " + std::to_string(browser.BadFrees()) +
               " bad frees",
           browser.OutstandingBlocks() == 0 && browser.BadFrees() == 0);
    }
  } else {
    Note("NPP_New", "the plug-in table has no new or destroy entry", false);
  }

  // Runs once NP_Initialize has succeeded, whether or not an instance was made.
  result = library.Shutdown();
  Note("NP_Shutdown", Result(result), result == NPERR_NO_ERROR);
  NoteAll(player.Gather());
  // Even when played is true, any failed note, script steps included, fails the play.
  return played && AllOk();
}

void PagePlayer::NoteAll(std::vector<PlayStep> notes) {
  for (PlayStep& note : notes) steps.push_back(std::move(note));
}

void PagePlayer::PlayActions(ScriptPlayer& player) {
  if (script.empty()) return;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Steps are numbered from 1, and a step counts as failed when its first note failed.
    std::vector<PlayStep> notes = player.Play(script[i], static_cast<int>(i + 1));
    bool ok = notes.empty() || notes.front().ok;
    NoteAll(std::move(notes));
    if (ok) continue;
    // With five steps, a failure at step 2 (i = 1) gives next = 3, so the note says steps 3 to 5
    // were not played. A failure at step 4 names only step 5. When the last step fails, nothing
    // more is noted.
    std::size_t next = i + 2;
    if (next == script.size()) {
      Note("script",
           "ended at step " + std::to_string(i + 1) + "; step " + std::to_string(next) + " was not played",
           false);
    } else if (next < script.size()) {
      Note("script",
           "ended at step " + std::to_string(i + 1) + "; steps " + std::to_string(next) + " to " +
               std::to_string(script.size()) + " were not played",
           false);
    }
    return;
  }
}

bool PagePlayer::StreamFile(NPP instance, const EmbedElement& element, const std::string& pageDirectory) {
  namespace fs = std::filesystem;
  // Play calls this only when src is present, so Find never returns null here.
  std::string src = *element.Find("src");
  static constexpr std::string_view kFileScheme = "file://";
  std::string pathText = src;
  if (src.compare(0, kFileScheme.size(), kFileScheme) == 0) {
    pathText = src.substr(kFileScheme.size());
  } else if (src.find("://") != std::string::npos) {
    Note("stream", "only local files can be streamed, not " + src, false);
    return false;
  }
  fs::path path(pathText);
  // Relative paths are resolved against the page's directory, not the working directory.
  if (path.is_relative()) path = fs::path(pageDirectory) / path;
  std::error_code error;
  path = fs::weakly_canonical(path, error);
  std::ifstream file(path, std::ios::binary);
  if (error || !fs::is_regular_file(path) || !file) {
    Note("stream", "cannot read " + path.string(), false);
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // NPP_Write takes offsets and lengths as int32, so a larger file could not be delivered.
  if (bytes.size() > INT32_MAX) {
    Note("stream", path.string() + " is larger than 2 GB", false);
    return false;
  }
  std::string url = "file://" + path.string();
  std::string mime = MimeTypeOf(element, src);
  NPStream stream{};
  stream.ndata = &browser;
  stream.url = url.c_str();
  stream.end = static_cast<uint32>(bytes.size());
  // NP_NORMAL is the starting type, and the plug-in may change it through the pointer it gets in
  // NPP_NewStream. The counters and the end reason start fresh for each stream.
  streamType = NP_NORMAL;
  bytesTaken = 0;
  blocksWritten = 0;
  endReason = NPRES_DONE;
  NPError result = funcs.newstream != nullptr
                       ? funcs.newstream(instance, mime.data(), &stream, 0, &streamType)
                       : NPERR_GENERIC_ERROR;
  Note("NPP_NewStream",
       Result(result) + " for " + url + " (" + std::to_string(bytes.size()) + " bytes); stream type " +
           StreamTypeName(streamType),
       result == NPERR_NO_ERROR);
  if (result != NPERR_NO_ERROR) return false;

  // NP_ASFILEONLY gets no NPP_Write calls, and an unknown type gets neither writes nor the file.
  if (streamType == NP_NORMAL || streamType == NP_SEEK || streamType == NP_ASFILE) {
    DeliverBlocks(instance, stream, bytes);
  }
  // The file is handed over only when delivery ended with NPRES_DONE.
  if ((streamType == NP_ASFILE || streamType == NP_ASFILEONLY) && endReason == NPRES_DONE) {
    if (funcs.asfile != nullptr) funcs.asfile(instance, &stream, path.c_str());
    // The note fails when the plug-in asked for a file but has no asfile entry.
    Note("NPP_StreamAsFile", path.string(), funcs.asfile != nullptr);
  }
  result = funcs.destroystream != nullptr ? funcs.destroystream(instance, &stream, endReason)
                                          : NPERR_GENERIC_ERROR;
  Note("NPP_DestroyStream", Result(result) + " with reason " + std::to_string(endReason),
       result == NPERR_NO_ERROR);
  // Success needs both a clean NPP_DestroyStream and every byte taken.
  return result == NPERR_NO_ERROR && endReason == NPRES_DONE;
}

void PagePlayer::DeliverBlocks(NPP instance, NPStream& stream, const std::string& bytes) {
  auto size = static_cast<std::int64_t>(bytes.size());
  std::int64_t offset = 0;
  int stalls = 0;
  std::string trouble;
  while (offset < size) {
    if (funcs.writeready == nullptr || funcs.write == nullptr) {
      trouble = "the plug-in table has no write entries";
      break;
    }
    int32 ready = funcs.writeready(instance, &stream);
    if (ready < 0) {
      trouble = "NPP_WriteReady gave " + std::to_string(ready);
      break;
    }
    // Each block is the smallest of what the plug-in says it can take, kBlockSize, and what is
    // left. For example, with 1000 bytes left and a ready of 4096, at most 1000 bytes are offered.
    auto block = static_cast<int32>(
        std::min<std::int64_t>({static_cast<std::int64_t>(ready), kBlockSize, size - offset}));
    int32 taken = 0;
    // A ready of 0 offers nothing, so NPP_Write is not called and the round counts as a stall.
    if (block > 0) {
      taken = funcs.write(instance, &stream, static_cast<int32>(offset), block,
                          const_cast<char*>(bytes.data()) + offset);
      ++blocksWritten;
    }
    if (taken < 0) {
      trouble = "NPP_Write gave " + std::to_string(taken) + " at offset " + std::to_string(offset);
      break;
    }
    // A plug-in that claims more than it was given is held to the block size, so offset never
    // passes the end.
    taken = std::min(taken, block);
    if (taken == 0) {
      // Stalls count only in an unbroken run, because any progress resets them. kStallLimit rounds
      // without progress end delivery.
      if (++stalls == kStallLimit) {
        trouble = "the plug-in took nothing " + std::to_string(kStallLimit) + " times in a row";
        break;
      }
      continue;
    }
    stalls = 0;
    offset += taken;
    bytesTaken += taken;
  }
  // Any trouble makes the end reason NPRES_NETWORK_ERR. StreamFile then passes it to
  // NPP_DestroyStream, skips the file hand-over and fails the stream.
  if (!trouble.empty()) endReason = NPRES_NETWORK_ERR;
  Note("NPP_Write",
       std::to_string(blocksWritten) + " blocks, " + std::to_string(bytesTaken) + " of " +
           std::to_string(size) + " bytes taken" + (trouble.empty() ? "" : "; " + trouble),
       trouble.empty());
}

void PagePlayer::CompleteNotifyingRequests(NPP instance) {
  // The stand-in fetches nothing: each notifying request ends with a
  // network error, as a browser ends a request it cannot serve.
  std::size_t count = 0;
  // A copy: the plug-in may make new requests while it is notified.
  std::vector<UrlRequest> requests = browser.Requests();
  for (const UrlRequest& request : requests) {
    // Requests from other instances are passed by. Requests the plug-in makes from inside
    // NPP_URLNotify are not in the copy, so they get no answer in this pass.
    if (request.instance != instance) continue;
    ++count;
    bool notifies =
        request.kind == UrlRequest::Kind::GetNotify || request.kind == UrlRequest::Kind::PostNotify;
    Note("URL request",
         request.url + (request.hasTarget ? " into \"" + request.target + "\"" : "") +
             (notifies ? "; notified as not fetched" : "; not fetched"),
         true);
    // Plain get and post requests are only noted; notifying ones are not notified when the plug-in
    // has no urlnotify entry.
    if (notifies && funcs.urlnotify != nullptr) {
      funcs.urlnotify(instance, request.url.c_str(), NPRES_NETWORK_ERR, request.notifyData);
    }
  }
  if (count == 0) Note("URL requests", "none", true);
}

}  // namespace npoveq::npapi
