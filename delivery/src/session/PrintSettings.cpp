/*
 * Converts page settings into logical-resolution sizes. The settings come from one print record
 * that is built lazily and kept in record_. Each getter reads that record's PageSetup and scales
 * point values by toolkit::LogicalDpi() over kPointsPerInch. The whole-page and printable sizes
 * share GetPageExtent, which differ only in the across and whole flags. The margin getters return
 * unrounded doubles.
 */
#include "delivery/PrintSettings.h"

#include <cmath>

#include "toolkit/Print.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

PrintSettings::PrintSettings() = default;
PrintSettings::~PrintSettings() = default;

// The first call creates and initializes the record and forces its scaling to
// kPrintScalingSetting; later calls return the same record.
toolkit::PrintRecord& PrintSettings::GetPrinterRecord() {
  if (!record_) {
    record_ = std::make_unique<toolkit::PrintRecord>();
    InitRecord(*record_);
    toolkit::PageSetup setup = record_->Setup();
    setup.scaling = kPrintScalingSetting;
    record_->SetSetup(setup);
  }
  return *record_;
}

// across picks the horizontal or vertical paper side. whole keeps the full paper length instead of
// subtracting the two margins on that side.
int32_t PrintSettings::GetPageExtent(bool across, bool whole) {
  const toolkit::PageSetup setup = GetPrinterRecord().Setup();
  const double resolution = toolkit::LogicalDpi();
  double length;
  // Across in portrait is the paper's width, across in landscape its height.
  if (setup.orientation == (across ? 1 : 0)) {
    length = setup.paperHeight;
    // A paper side shorter than one logical inch counts as unset and falls back to 11 inches for
    // the height or 8.5 inches for the width.
    if (length < resolution) length = 11 * toolkit::kPointsPerInch;
  } else {
    length = setup.paperWidth;
    if (length < resolution) length = 8.5 * toolkit::kPointsPerInch;
  }
  if (!whole) length -= across ? setup.leftMargin + setup.rightMargin : setup.topMargin + setup.bottomMargin;
  // The result is rounded to the nearest dot, with halves going up: 99.5 becomes 100 and 99.49
  // becomes 99. The tiny extra above 0.5 pushes values that floating error left just under a half
  // back up.
  return static_cast<int32_t>(std::floor(resolution * length / toolkit::kPointsPerInch + 0.5000000005));
}

int32_t PrintSettings::GetPrintableWidth() { return GetPageExtent(/*across=*/true, /*whole=*/false); }
int32_t PrintSettings::GetPrintableHeight() { return GetPageExtent(/*across=*/false, /*whole=*/false); }
int32_t PrintSettings::GetPaperWidth() { return GetPageExtent(/*across=*/true, /*whole=*/true); }
int32_t PrintSettings::GetPaperHeight() { return GetPageExtent(/*across=*/false, /*whole=*/true); }

// Margins are converted to the same logical dots as the extents but are not rounded.
double PrintSettings::GetLeftMargin() {
  return GetPrinterRecord().Setup().leftMargin * toolkit::LogicalDpi() / toolkit::kPointsPerInch;
}
double PrintSettings::GetRightMargin() {
  return GetPrinterRecord().Setup().rightMargin * toolkit::LogicalDpi() / toolkit::kPointsPerInch;
}
double PrintSettings::GetTopMargin() {
  return GetPrinterRecord().Setup().topMargin * toolkit::LogicalDpi() / toolkit::kPointsPerInch;
}
double PrintSettings::GetBottomMargin() {
  return GetPrinterRecord().Setup().bottomMargin * toolkit::LogicalDpi() / toolkit::kPointsPerInch;
}

}  // namespace npoveq::delivery
