// Messages of calculations: one printf-style message box, silenced while the
// process-wide quiet flag is set (restoring stored values, counting variants).
// The evaluator does not show boxes itself: its messages leave through a
// reporter that the plug-in's start-up sets.
#pragma once

namespace npoveq::algo {

/// Shows one finished message text to the user.
using CalcMessageReporter = void (*)(const char* text);

/// Sets where calculation messages go; returns the reporter it replaced.
/// Null puts back the default, the base error box (ReportError).
CalcMessageReporter SetCalcMessageReporter(CalcMessageReporter reporter);

/// Formats into at most 151 characters and hands the text to the reporter,
/// unless the quiet flag is set.
void ReportCalcMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Sets the quiet flag; returns the previous value.
bool SetCalcMessagesQuiet(bool quiet);

/// Developer diagnostics that never reach the student.
void CalcDebugOutput(const char* text);

}  // namespace npoveq::algo
