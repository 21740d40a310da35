// Process-wide toolkit state: module start-up counting, home directory,
// the error module, exception frames, the tick clock and the message
// filter, and the system version recorded at start-up.
#include "toolkit/Toolkit.h"

#include "ToolkitInternals.h"
#include "toolkit/Resources.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinUser.h"

#include <cstdio>

namespace npoveq::toolkit {

namespace {

// Until the application hands over its own texts.
ErrorTexts DefaultErrorTexts() {
  // errorMessage holds "%s" where the reported message is put by ReplacePercentS.
  ErrorTexts texts;
  texts.errorMessage = u"An error has occurred:\n%s";
  texts.errorTitle = u"Error";
  texts.confirmAbortMessage = u"Do you want to abort the operation?";
  texts.confirmAbortTitle = u"Confirm";
  texts.abortMessage = u"The operation was aborted.";
  return texts;
}

// moduleCount counts nested InitModules calls. reported keeps every message given to ReportError
// until cleared. innermost is the top of the ExceptionFrame chain, linked through each frame's
// outer_.
struct CoreState {
  bool errorModule = false;
  int moduleCount = 0;
  std::string home = ".";
  ErrorTexts texts = DefaultErrorTexts();
  ErrorReporter reporter = nullptr;
  bool defaultHooks = false;
  HWND dialogOwner = nullptr;
  std::vector<std::string> reported;
  MessageFilter filter = nullptr;
  HINSTANCE instance = nullptr;
  ExceptionFrame* innermost = nullptr;
  int osMajorVersion = -1;  // -1: not recorded yet
};

CoreState& Core() {
  static CoreState state;
  return state;
}

// Only the first "%s" is replaced; a pattern without one is returned unchanged and the text is
// dropped. Example: "An error has occurred:\n%s" with "disk full" gives "An error has
// occurred:\ndisk full".
std::u16string ReplacePercentS(const std::u16string& pattern, const std::u16string& text) {
  std::u16string out = pattern;
  if (auto at = out.find(u"%s"); at != std::u16string::npos) {
    out.replace(at, 2, text);
  }
  return out;
}

// The native error dialog: the error texts around the message.
void NativeErrorDialog(const std::string& message) {
  const ErrorTexts& texts = Core().texts;
  std::u16string body = ReplacePercentS(texts.errorMessage, win32::FromUtf8(message));
  MessageBoxW(Core().dialogOwner, body.c_str(), texts.errorTitle.c_str(), MB_OK | MB_ICONERROR);
}

// Returns 0 when GetVersionExW fails, so -1 keeps meaning "not read yet".
int ReadOsMajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) ? static_cast<int>(info.dwMajorVersion) : 0;
}

}  // namespace

void InitErrorModule() { Core().errorModule = true; }
bool ErrorModuleStarted() { return Core().errorModule; }

// Only the call that raises the count from 0 to 1 starts anything; nested calls just count. The
// start order is: error module, system version, window module, image module.
void InitModules() {
  CoreState& core = Core();
  if (core.moduleCount++ > 0) {
    return;
  }
  InitErrorModule();
  core.osMajorVersion = ReadOsMajorVersion();
  detail::StartWindowModule();
  detail::StartImageModule();
}

// A call at count 0 is ignored. Only the call that brings the count to 0 stops the modules: print,
// window and image, then all libraries are closed and the hook flag and filter are reset. The
// reporter stays in place.
void ShutdownModules() {
  CoreState& core = Core();
  if (core.moduleCount == 0 || --core.moduleCount > 0) {
    return;
  }
  detail::StopPrintModule();
  detail::StopWindowModule();
  detail::StopImageModule();
  CloseAllResourceLibraries();
  core.defaultHooks = false;
  core.filter = nullptr;
}

int ModuleStartCount() { return Core().moduleCount; }

// A reporter already set is kept; the native dialog is installed only when there is none.
void InstallDefaultHooks() {
  CoreState& core = Core();
  if (!core.reporter) {
    core.reporter = NativeErrorDialog;
  }
  detail::InstallDefaultImageFormats();
  core.defaultHooks = true;
}

// An empty directory becomes "."; trailing slashes are removed but a lone "/" is kept. Example:
// "data//" becomes "data".
void SetHomeDirectory(const std::string& directory) {
  std::string d = directory.empty() ? "." : directory;
  while (d.size() > 1 && d.back() == '/') {
    d.pop_back();
  }
  Core().home = d;
}

const std::string& HomeDirectory() { return Core().home; }

// Cuts at the last "\", "/" or ":". A name without any of them gives "."; a cut at position 0
// gives "/". Example: u"C:\\app\\x.dll" gives the native path of "C:\\app".
std::string DirectoryOfModuleFile(std::u16string_view fileName) {
  std::size_t cut = fileName.find_last_of(u"\\/:");
  if (cut == std::u16string_view::npos) {
    return ".";
  }
  std::u16string_view dir = fileName.substr(0, cut);
  if (dir.empty()) {
    return "/";
  }
  return win32::NativePath(dir);
}

void SetErrorTexts(const ErrorTexts& texts) { Core().texts = texts; }
const ErrorTexts& GetErrorTexts() { return Core().texts; }

// Records the message, prints it to stderr, then calls the reporter. An exception from the
// reporter is swallowed as well, after the message was recorded.
void ReportError(std::string_view message) noexcept {
  try {
    CoreState& core = Core();
    core.reported.emplace_back(message);
    std::fprintf(stderr, "toolkit: %.*s\n", static_cast<int>(message.size()), message.data());
    if (core.reporter) {
      core.reporter(std::string(message));
    }
  } catch (...) {
    // Reporting must never fail its caller; an allocation failure here
    // leaves the report unrecorded.
  }
}

// Joins the three parts. If building the text throws, only second (when detailAlone) or first is
// reported, which needs no new allocation for the join.
void ReportCaught(std::string_view first, std::string_view separator, std::string_view second,
                  bool detailAlone) noexcept {
  try {
    std::string text;
    text.reserve(first.size() + separator.size() + second.size());
    text.append(first).append(separator).append(second);
    ReportError(text);
  } catch (...) {
    ReportError(detailAlone ? second : first);
  }
}

// Returns the previous reporter so the caller can put it back.
ErrorReporter SetErrorReporter(ErrorReporter reporter) {
  ErrorReporter previous = Core().reporter;
  Core().reporter = reporter;
  return previous;
}

void SetErrorDialogOwner(HWND owner) { Core().dialogOwner = owner; }
HWND ErrorDialogOwner() { return Core().dialogOwner; }

// True only when the user answers Yes.
bool ConfirmAbort() noexcept {
  const ErrorTexts& texts = Core().texts;
  return MessageBoxW(Core().dialogOwner, texts.confirmAbortMessage.c_str(), texts.confirmAbortTitle.c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::vector<std::string> ReportedErrors() { return Core().reported; }
void ClearReportedErrors() { Core().reported.clear(); }

// The constructor makes the frame innermost and the destructor restores the outer one. Frames must
// end in reverse order of creation, as objects on the stack do.
ExceptionFrame::ExceptionFrame(const char* where) : where_(where), outer_(Core().innermost) {
  Core().innermost = this;
}

ExceptionFrame::~ExceptionFrame() { Core().innermost = outer_; }

// Lists frames innermost first. Example: a frame "Load" inside a frame "Open" gives "raised in
// Load\n  called from Open".
std::string ExceptionFrame::CurrentTraceback() {
  std::string text;
  for (ExceptionFrame* frame = Core().innermost; frame; frame = frame->outer_) {
    text += text.empty() ? "raised in " : "\n  called from ";
    text += frame->where_;
  }
  return text.empty() ? "raised outside any frame" : text;
}

// The traceback is taken here, before unwinding destroys the frames it lists.
void Raise(int code, std::string message) {
  throw ToolkitError(code, std::move(message), ExceptionFrame::CurrentTraceback());
}

// The clock in units of 10 ms; it wraps along with GetTickCount.
std::uint32_t TickCount() { return GetTickCount() / 10; }

MessageFilter SetMessageFilter(MessageFilter filter) {
  MessageFilter previous = Core().filter;
  Core().filter = filter;
  return previous;
}

MessageFilter GetMessageFilter() { return Core().filter; }

// Read on demand when not recorded yet, that is before InitModules or after ResetCore.
int OsMajorVersion() {
  CoreState& core = Core();
  if (core.osMajorVersion < 0) {
    core.osMajorVersion = ReadOsMajorVersion();
  }
  return core.osMajorVersion;
}

void SetModuleInstance(HINSTANCE instance) { Core().instance = instance; }
HINSTANCE ModuleInstance() { return Core().instance; }

namespace detail {
// Forces the count to 1 so that ShutdownModules runs the full stop however many starts there were;
// the count ends at 0. The errorModule flag and the instance are left as they were.
void ResetCore() {
  CoreState& core = Core();
  core.moduleCount = 1;
  ShutdownModules();
  core.reporter = nullptr;
  core.reported.clear();
  core.dialogOwner = nullptr;
  core.home.assign(1, '.');  // not from a literal: GCC 12 warns falsely (-Wrestrict) on that
  core.texts = DefaultErrorTexts();
  core.osMajorVersion = -1;
}
}  // namespace detail

}  // namespace npoveq::toolkit
