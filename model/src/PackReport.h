// How the packing code shows its failures to the user.
#pragma once

namespace npoveq::model {

/// Shows a printf-style failure message of the packing code in the
/// plug-in's error box.
void ReportPackError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace npoveq::model
