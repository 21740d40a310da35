// Message boxes and the log file.
#include "base/MessageBoxes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "MessageText.h"
#include "base/PluginMemory.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::shell {
namespace {

constinit HWND errorBoxOwner = nullptr;

}  // namespace

void FormatMessageText(char* text, const char* format, va_list args) {
  if (format == nullptr) format = "";
  if (std::strlen(format) > kLongestFormat) {
    std::memcpy(text, format, kLongestFormat + 1);
    text[kLongestFormat + 1] = '\0';
    return;
  }
  std::vsnprintf(text, kMessageTextSize, format, args);
}

int ShowBox(HWND owner, const char* text, const char* caption, unsigned type) {
  // On the stack: boxes are shown when memory has run out, too.
  char16_t wideText[kMessageTextSize * 2 + 8];
  char16_t wideCaption[128];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wideText, static_cast<int>(std::size(wideText))) == 0)
    wideText[0] = 0;
  if (MultiByteToWideChar(CP_ACP, 0, caption, -1, wideCaption, static_cast<int>(std::size(wideCaption))) ==
      0) {
    wideCaption[0] = 0;
  }
  return MessageBoxW(owner, wideText, wideCaption, type);
}

namespace {

// The text of one box by the text rule, with the heading in front when
// there is one; shown to the error-box owner under the plug-in's title.
int ShowFormatted(unsigned type, const char* heading, const char* format, va_list args) {
  char text[kMessageTextSize];
  FormatMessageText(text, format, args);
  if (heading == nullptr) return ShowBox(errorBoxOwner, text, kBoxTitle, type);
  char joined[kMessageTextSize * 2];
  std::snprintf(joined, sizeof joined, "%s\n\n%s", heading, text);
  return ShowBox(errorBoxOwner, joined, kBoxTitle, type);
}

}  // namespace

void ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ShowFormatted(MB_OK, nullptr, format, args);
  va_end(args);
}

bool AskYesNo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = ShowFormatted(MB_YESNO, nullptr, format, args);
  va_end(args);
  return answer == IDYES;
}

bool AskRetry(bool retry, const char* heading, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer =
      ShowFormatted(retry ? MB_RETRYCANCEL : MB_YESNO, heading != nullptr ? heading : "", format, args);
  va_end(args);
  return answer == (retry ? IDRETRY : IDYES);
}

void ReportErrorWithHeading(const char* heading, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ShowFormatted(MB_OK, heading != nullptr ? heading : "", format, args);
  va_end(args);
}

void SetErrorBoxOwner(HWND owner) { errorBoxOwner = owner; }

HWND ErrorBoxOwner() { return errorBoxOwner; }

void ShowMessageBoxOwned(const char* caption, const char* text, HWND owner) {
  ShowBox(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_OK);
}

void ShowMessageBox(const char* caption, const char* text) { ShowMessageBoxOwned(caption, text, nullptr); }

const char* LogFilePath() {
  // Mapped afresh each time: tests move the layer's root between cases. A
  // plain array, so the path is usable on the exit path too.
  static char path[1024];
  std::string mapped = win32::NativePath(std::string_view("C:\\npoveqplugin.log"));
  std::snprintf(path, sizeof path, "%s", mapped.c_str());
  return path;
}

void LogMessage(const char* format, ...) {
  char text[kMessageTextSize];
  va_list args;
  va_start(args, format);
  FormatMessageText(text, format, args);
  va_end(args);
  std::FILE* log = std::fopen(LogFilePath(), "a");
  if (log == nullptr) {
    // The drive's folder under the layer's root may not exist yet.
    CreateDirectoryW(u"C:\\", nullptr);
    log = std::fopen(LogFilePath(), "a");
  }
  if (log == nullptr) return;
  std::fputs(text, log);
  std::fclose(log);
}

}  // namespace npoveq::shell
