// The toolkit's process-wide services: its modules and their start-up and
// shutdown, the home directory, the error module with its native error
// dialog texts, the tick clock, the system's font faces, the message
// filter, exception frames and the system version recorded at start-up.
//
// A host brings the toolkit up in this order: InitModules,
// InstallDefaultHooks, SetHomeDirectory (DirectoryOfModuleFile of its own
// library), OpenResourceLibrary with the resource file in that directory,
// SetErrorTexts from the texts of its error module; then LoadWindow,
// Window::Realize and Window::HostIn for its window. It goes down with
// DeleteWindow and ShutdownModules, calling UpdateWindows after each.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::toolkit {

// ---- Modules -------------------------------------------------------------

/// Starts the error module alone (once per process; later calls do
/// nothing). InitModules starts it too.
void InitErrorModule();
bool ErrorModuleStarted();
/// Starts every module of the toolkit (error, resources, windows, images
/// and printing, in that order). Counted: each call needs one
/// ShutdownModules, and only the first starts anything.
void InitModules();
/// Lowers the count; at zero closes every window and resource library and
/// shuts the modules down in the reverse order. A call with the count at
/// zero does nothing.
void ShutdownModules();
int ModuleStartCount();

/// Installs the toolkit's default hooks where none is set: the error
/// reporter (the native error dialog) and the image formats of the image
/// module.
void InstallDefaultHooks();

/// The directory where the toolkit finds its files (resource files among
/// them); native path, no trailing separator. Default ".".
void SetHomeDirectory(const std::string& directory);
const std::string& HomeDirectory();
/// The directory of a module file name, cut before its last "\", "/" or
/// ":" (a Windows name is mapped through the Win32 layer's path map).
std::string DirectoryOfModuleFile(std::u16string_view fileName);

// ---- Error module ---------------------------------------------------------

/// The texts of the native error dialogs. The message texts hold "%s"
/// where the error's own text goes.
struct ErrorTexts {
  std::u16string errorMessage;         ///< "NatErrorDialogMsg"
  std::u16string errorTitle;           ///< "NatErrorDialogTitle"
  std::u16string confirmAbortMessage;  ///< "NatConfirmAbortDialogMsg"
  std::u16string confirmAbortTitle;    ///< "NatConfirmAbortDialogTitle"
  std::u16string abortMessage;         ///< "AbortMsg"
};
void SetErrorTexts(const ErrorTexts& texts);
const ErrorTexts& GetErrorTexts();

/// Reports an error through the error module: the reporter hook, by
/// default the native error dialog (a message box with the error texts,
/// owned by ErrorDialogOwner()). Never throws.
void ReportError(std::string_view message) noexcept;
/// Reports first + separator + second from a handler that must not throw:
/// when memory for the whole text runs short, the part that says most is
/// reported as it stands: first, or with detailAlone the second.
void ReportCaught(std::string_view first, std::string_view separator, std::string_view second,
                  bool detailAlone = false) noexcept;
using ErrorReporter = void (*)(const std::string& message);
/// Replaces the reporter; returns the previous one. Null restores none.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
void SetErrorDialogOwner(HWND owner);
HWND ErrorDialogOwner();
/// Asks the confirm-abort question; true for Yes.
bool ConfirmAbort() noexcept;
/// Every message reported since start-up or the last clear (for tests and
/// for the host's log).
std::vector<std::string> ReportedErrors();
void ClearReportedErrors();

// ---- Exception frames ------------------------------------------------------

/// An error raised inside the toolkit or by its callers. The traceback
/// names the frames that were open when it was raised, innermost first.
class ToolkitError : public std::exception {
 public:
  ToolkitError(int code, std::string message, std::string traceback)
      : code_(code), message_(std::move(message)), traceback_(std::move(traceback)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int Code() const { return code_; }
  const std::string& Message() const { return message_; }
  /// "raised in A\n  called from B\n..." for the open frames.
  const std::string& Traceback() const { return traceback_; }

 private:
  int code_;
  std::string message_;
  std::string traceback_;
};

/// A named frame; it links itself on construction and unlinks on
/// destruction, so the traceback of a raise lists the frames it crossed.
class ExceptionFrame {
 public:
  explicit ExceptionFrame(const char* where);
  ~ExceptionFrame();
  ExceptionFrame(const ExceptionFrame&) = delete;
  ExceptionFrame& operator=(const ExceptionFrame&) = delete;

  const char* Where() const { return where_; }
  /// The traceback text of the frames open now, innermost first.
  static std::string CurrentTraceback();

 private:
  const char* where_;
  ExceptionFrame* outer_;
};

/// Raises a ToolkitError carrying the current traceback.
[[noreturn]] void Raise(int code, std::string message);

/// Runs body inside a frame named where. A ToolkitError (or any other
/// exception) raised inside is reported through the error module with its
/// message and traceback, and the result is false; true when body returned.
template <typename Body>
bool RunProtected(const char* where, Body&& body) noexcept {
  try {
    ExceptionFrame frame(where);
    body();
    return true;
  } catch (const ToolkitError& error) {
    ReportCaught(error.Message(), "\n", error.Traceback());
  } catch (const std::exception& error) {
    ReportCaught(error.what(), "\nraised in ", where);
  } catch (...) {
    ReportCaught("unknown error", "\nraised in ", where);
  }
  return false;
}

// ---- Clock, faces, message filter -------------------------------------------

/// The toolkit's tick count: ticks of 10 ms on the Win32 layer's clock.
std::uint32_t TickCount();

/// The font faces of the system (the Win32 layer's faces; fontconfig's
/// families when the layer offers none), sorted, without duplicates.
std::vector<std::string> FontFaceNames();

/// Called first with every message the toolkit's window procedure gets;
/// true means consumed, and the toolkit does not handle the message.
using MessageFilter = bool (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Installs the filter; returns the previous one (null: none).
MessageFilter SetMessageFilter(MessageFilter filter);
MessageFilter GetMessageFilter();

/// The operating system's major version as the toolkit recorded it when
/// its modules started (InitModules), from the Win32 layer's version
/// information; read then, when asked before any start. Later changes of
/// the layer's version show only after the next start.
int OsMajorVersion();

/// The module instance handle the toolkit was started for (the library
/// that holds the toolkit's caller), or null.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();

}  // namespace npoveq::toolkit
