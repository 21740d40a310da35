// comdlg32's test interface: the print dialog's scripted answers and the
// record of its calls. Used by tests, tools and the browser stand-in, never
// by system code. testing::ResetLayer clears both.
#pragma once

#include "win32/WinTypes.h"

#include <vector>

namespace npoveq::win32::testing {

/// How one PrintDlgW call answers.
struct PrintDialogAnswer {
  enum class Kind { Ok, Cancel, Error };
  Kind kind = Kind::Ok;
  DWORD error = 0;  ///< Kind::Error: what CommDlgExtendedError reports (PDERR_*, CDERR_*)

  static PrintDialogAnswer Ok() { return {}; }
  static PrintDialogAnswer Cancel() { return {Kind::Cancel, 0}; }
  static PrintDialogAnswer Error(DWORD code) { return {Kind::Error, code}; }
};

/// Answers for the next print dialogs shown, in order; a call with
/// PD_RETURNDEFAULT shows none and takes none (PrinterSettings says
/// whether there is a default printer). Once the script runs out every
/// call answers OK. Calls refused for a bad record
/// take no answer.
void ScriptPrintDialog(std::vector<PrintDialogAnswer> answers);

struct PrintDialogCall {
  HWND owner = nullptr;
  DWORD flags = 0;     ///< the caller's flags
  bool shown = false;  ///< false for PD_RETURNDEFAULT
  PrintDialogAnswer answer;
};
/// The PrintDlgW calls past the record checks, shown or not, in order.
std::vector<PrintDialogCall> PrintDialogCalls();

}  // namespace npoveq::win32::testing
