// Messages of calculations: one printf-style message box, silenced while the
// process-wide quiet flag is set (restoring stored values, counting variants).
#pragma once

namespace npoveq::algo {

/// Formats into at most 151 characters and shows the text in the plug-in's
/// error box, unless the quiet flag is set.
void ReportCalcMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Sets the quiet flag; returns the previous value.
bool SetCalcMessagesQuiet(bool quiet);

/// Developer diagnostics that never reach the student.
void CalcDebugOutput(const char* text);

}  // namespace npoveq::algo
