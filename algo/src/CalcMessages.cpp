// Calculation messages and the one place where they leave the subsystem.
#include "algo/CalcMessages.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

#include "CalcMessageDelivery.h"
#include "algo/testing/CalcMessageLog.h"
#include "base/MessageBoxes.h"

namespace npoveq::algo {
namespace {

constexpr std::size_t kMessageCapacity = 151;
constexpr std::size_t kLogCapacity = 256;

// Silences ReportCalcMessage only: while it is set, nothing is formatted, recorded or delivered,
// but CalcDebugOutput lines are still recorded.
bool quietFlag = false;
std::deque<testing::CalcMessage> messageLog;

// The text goes in as the argument of "%s", so percent signs in a message are printed and not read
// as format codes.
void ShowInErrorBox(const char* text) { shell::ReportError("%s", text); }

CalcMessageReporter reporter = ShowInErrorBox;

// At 256 entries the oldest is dropped first, so the log holds the newest 256.
void Record(const char* text, bool debugOnly) {
  if (messageLog.size() == kLogCapacity) messageLog.pop_front();
  messageLog.push_back({text, debugOnly});
}

// Recorded too, for tests.
void ShowCalcMessageBox(const char* text) {
  Record(text, false);
  DeliverCalcMessage(text);
}

}  // namespace

// Null puts the error box back. The previous reporter is returned so a caller can restore it.
CalcMessageReporter SetCalcMessageReporter(CalcMessageReporter next) {
  CalcMessageReporter previous = reporter;
  reporter = next != nullptr ? next : ShowInErrorBox;
  return previous;
}

// The one place where calculation messages leave the subsystem.
void DeliverCalcMessage(const char* text) { reporter(text); }

void ReportCalcMessage(const char* format, ...) {
  if (quietFlag) return;
  char text[kMessageCapacity + 1];
  va_list args;
  va_start(args, format);
  // Longer texts are cut to 151 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowCalcMessageBox(text);
}

bool SetCalcMessagesQuiet(bool quiet) {
  bool previous = quietFlag;
  quietFlag = quiet;
  return previous;
}

void CalcDebugOutput(const char* text) { Record(text, true); }

namespace testing {

std::vector<CalcMessage> TakeCalcMessages() {
  std::vector<CalcMessage> taken(messageLog.begin(), messageLog.end());
  messageLog.clear();
  return taken;
}

}  // namespace testing
}  // namespace npoveq::algo
