// The plug-in's message boxes and its diagnostic log. Every box but
// ShowMessageBoxOwned is titled "Orvanta Plug-in" and owned by the current
// error-box owner.
//
// Text rule of boxes and log lines: a format longer than 254 characters is
// shown as its first 255 characters, unformatted; otherwise the format is
// filled in and the result cut to 511 characters. From a conversion the
// formatter does not know (such as "%S" or "%n") on, the format is copied
// unchanged and no further argument is read.
#pragma once

#include "win32/WinTypes.h"

namespace npoveq::shell {

inline constexpr char kBoxTitle[] = "Orvanta Plug-in";

/// An OK box.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// A Yes/No box; true when the user chose Yes.
bool AskYesNo(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The heading, two line breaks, then the text. With retry set a
/// Retry/Cancel box, true on Retry; else a Yes/No box, true on Yes.
bool AskRetry(bool retry, const char* heading, const char* format, ...) __attribute__((format(printf, 3, 4)));
/// An OK box with the heading, two line breaks, then the text.
void ReportErrorWithHeading(const char* heading, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/// The owner window of later boxes (null allowed).
void SetErrorBoxOwner(HWND owner);
HWND ErrorBoxOwner();
/// A plain OK box with this caption and owner; the text shown unchanged.
void ShowMessageBoxOwned(const char* caption, const char* text, HWND owner);

/// Appends the text to the log file; no line break is added. Failures to
/// open or write the log are ignored.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The log file: "C:\npoveqplugin.log" through the Win32 layer's path map,
/// so it lands under the layer's configurable root.
const char* LogFilePath();

}  // namespace npoveq::shell
