// The page geometry of a printer: paper size, printable size and margins of
// the toolkit's print record (lengths in points of 1/72.27 inch), turned
// into pixels of the toolkit's logical resolution. The record is made on
// first use and kept, so its settings last as long as the owner.
#pragma once

#include <cstdint>
#include <memory>

namespace npoveq::toolkit {
class PrintRecord;
class Widget;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

/// The value of the record's setting after the margins.
inline constexpr int32_t kPrintScalingSetting = 2;

class PrintSettings {
 public:
  PrintSettings();
  virtual ~PrintSettings();
  PrintSettings(const PrintSettings&) = delete;
  PrintSettings& operator=(const PrintSettings&) = delete;

  virtual int32_t GetPrintableWidth();
  virtual int32_t GetPrintableHeight();
  virtual int32_t GetPaperWidth();
  virtual int32_t GetPaperHeight();
  /// Pixels, not rounded.
  virtual double GetLeftMargin();
  virtual double GetRightMargin();
  virtual double GetTopMargin();
  virtual double GetBottomMargin();
  virtual void ReadMargins() {}
  /// Called once on a new record.
  virtual void InitRecord(toolkit::PrintRecord& record) {}
  /// The widget that draws the pages; none here.
  virtual toolkit::Widget* GetPrintWidget() { return nullptr; }
  virtual int32_t GetPrintQuery1() { return 0; }
  virtual int32_t GetPrintQuery2() { return 0; }

  /// The kept record; made on first use (InitRecord, then the setting
  /// after the margins set to 2).
  toolkit::PrintRecord& GetPrinterRecord();
  /// Across (else down) in pixels, of the whole paper or without the
  /// margins of that direction. A paper width or height below the
  /// resolution number counts as 8.5 or 11 inches.
  int32_t GetPageExtent(bool across, bool whole);

 private:
  std::unique_ptr<toolkit::PrintRecord> record_;
};

}  // namespace npoveq::delivery
