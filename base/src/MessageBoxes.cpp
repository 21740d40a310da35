// Message boxes and the log file.
#include "base/MessageBoxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "MessageText.h"
#include "base/PluginMemory.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::shell {
namespace {

constinit HWND errorBoxOwner = nullptr;

}  // namespace

namespace {

bool IsIntegerConversion(char c) { return std::strchr("diouxX", c) != nullptr; }
bool IsRealConversion(char c) { return std::strchr("eEfFgGaA", c) != nullptr; }

// The length of the conversion at `at` (which points after its "%") when
// the formatter knows it, else 0. Known: "%%" and the C conversions of
// numbers, characters, texts and pointers with their flags, width,
// precision and size. Unknown, among others: "%n", which would write
// through an argument, and the wide "%S", "%C", "%ls" and "%lc", whose
// arguments would be read as wide texts.
std::size_t KnownConversionLength(const char* at) {
  const char* p = at;
  if (*p == '%') return 1;
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
  if (*p == '*') {
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  char size[3] = {};
  for (std::size_t n = 0; n < 2 && *p != '\0' && std::strchr("hlLjzt", *p) != nullptr; ++n) size[n] = *p++;
  const char c = *p;
  if (c == '\0') return 0;
  const std::string_view sized(size);
  bool known = false;
  if (IsIntegerConversion(c)) {
    known = sized.empty() || sized == "hh" || sized == "h" || sized == "l" || sized == "ll" || sized == "j" ||
            sized == "z" || sized == "t";
  } else if (IsRealConversion(c)) {
    known = sized.empty() || sized == "l" || sized == "L";
  } else if (c == 'c' || c == 's' || c == 'p') {
    known = sized.empty();
  }
  return known ? static_cast<std::size_t>(p + 1 - at) : 0;
}

// Where the first conversion the formatter does not know starts (its "%"),
// or the format's length when it knows them all.
std::size_t FirstUnknownConversion(const char* format) {
  std::size_t at = 0;
  while (format[at] != '\0') {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    std::size_t length = KnownConversionLength(format + at + 1);
    if (length == 0) return at;
    at += 1 + length;
  }
  return at;
}

}  // namespace

void FormatMessageText(char* text, const char* format, va_list args) {
  if (format == nullptr) format = "";
  const std::size_t length = std::strlen(format);
  if (length > kLongestFormat) {
    std::memcpy(text, format, kLongestFormat + 1);
    text[kLongestFormat + 1] = '\0';
    return;
  }
  const std::size_t known = FirstUnknownConversion(format);
  if (known == length) {
    std::vsnprintf(text, kMessageTextSize, format, args);
    return;
  }
  // The part before the unknown conversion is filled in; from there on the
  // format is copied as it stands, and no further argument is read.
  char head[kLongestFormat + 1];
  std::memcpy(head, format, known);
  head[known] = '\0';
  int filled = std::vsnprintf(text, kMessageTextSize, head, args);
  std::size_t used =
      filled < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(filled), kMessageTextSize - 1);
  std::size_t rest = std::min(length - known, kMessageTextSize - 1 - used);
  std::memcpy(text + used, format + known, rest);
  text[used + rest] = '\0';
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
