// A print run: the toolkit's print job over a widget that draws the pages,
// the print dialog, a busy window with page progress and a Cancel button,
// and print-dialog failures reported in plain words.
#pragma once

#include <cstdint>
#include <string>

namespace npoveq::toolkit {
class PrintJob;
class PrintRecord;
class Widget;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

/// Modes of PrintPages: with kPrepareMode the widget prepares its pages
/// for the record's page setup (toolkit event 130) before the job is made.
inline constexpr int kPlainPrintMode = 0;
inline constexpr int kPrepareMode = 1;

/// Prints the widget's pages. A null record means a temporary one; an
/// empty job name means the name of the widget's window (or the plug-in's
/// name) and page progress in a busy window. False when the dialog was
/// cancelled (no message) or printing failed (a message was shown).
bool PrintPages(toolkit::Widget* widget, toolkit::PrintRecord* record, bool showDialog, int mode,
                bool reuseSetup, const std::string& jobName);

/// The job's progress: a busy window "Printing..." with a Cancel button at
/// the start, a step per page, closed at the end. Cancel aborts the job
/// before its next page.
void PrintProgress(toolkit::PrintJob* job, int event);

/// The failure path of a print run: ends the printing state, closes the
/// progress window, lets events run and shows the message of the print
/// dialog's extended error code. Always false.
bool PrinterErrorText(uint32_t code);
/// That message: the driver failed to load, no drivers, no default
/// printer, or a general print error.
const char* PrinterErrorMessage(uint32_t code);

/// The name a window's print job goes by: its title, without " - " and
/// the plug-in's name; the plug-in's name for an empty title or "WINDOW".
std::string PrintJobName(const std::string& windowTitle);

}  // namespace npoveq::delivery
