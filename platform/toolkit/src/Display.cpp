// The display of a toolkit window and metafile recording over it (see
// toolkit/Display.h).
#include "toolkit/Display.h"

#include "ToolkitInternals.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

#include "win32/WinGdi.h"
#include "win32/WinUser.h"

#include <cmath>

namespace npoveq::toolkit {

namespace {

// Ends the recording's drawing and closes its metafile, on every way out.
class Recording {
 public:
  explicit Recording(HDC dc) : dc_(dc) {}
  ~Recording() {
    if (drawing_) {
      EndDrawing();
    }
    if (dc_) {
      DeleteEnhMetaFile(CloseEnhMetaFile(dc_));
    }
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  void SetDrawing() { drawing_ = true; }
  HENHMETAFILE Finish() {
    EndDrawing();
    drawing_ = false;
    HENHMETAFILE metafile = CloseEnhMetaFile(dc_);
    dc_ = nullptr;
    return metafile;
  }

 private:
  HDC dc_;
  bool drawing_ = false;
};

// Drawings begun on the display's widget go to the recording while it
// lasts; the target it replaced comes back on every way out.
class RecordingRedirect {
 public:
  explicit RecordingRedirect(const detail::RecordingTarget& target)
      : saved_(detail::SetRecordingTarget(target)) {}
  ~RecordingRedirect() { detail::SetRecordingTarget(saved_); }
  RecordingRedirect(const RecordingRedirect&) = delete;
  RecordingRedirect& operator=(const RecordingRedirect&) = delete;

 private:
  detail::RecordingTarget saved_;
};

}  // namespace

HDC Display::DC() const {
  Window* window = widget_ ? widget_->GetWindow() : nullptr;
  return window ? window->OutputDC() : nullptr;
}

int Display::DpiX() const {
  HDC dc = DC();
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  return dpi > 0 ? dpi : LogicalDpi();
}

int Display::DpiY() const {
  HDC dc = DC();
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : LogicalDpi();
}

HENHMETAFILE Display::RecordEnhMetaFile(const Rect& rect, const std::function<void()>& body) const {
  if (rect.IsEmpty()) {
    return nullptr;
  }
  HDC reference = DC();
  bool ownReference = reference == nullptr;
  if (ownReference) {
    reference = GetDC(nullptr);
  }
  // The frame is in 0.01 mm of the reference device.
  auto hundredths = [&](int pixels, int sizeIndex, int resIndex) {
    int millimetres = GetDeviceCaps(reference, sizeIndex);
    int resolution = GetDeviceCaps(reference, resIndex);
    return resolution > 0 ? static_cast<LONG>(std::lround(pixels * 100.0 * millimetres / resolution)) : 0;
  };
  RECT frame{hundredths(rect.left, HORZSIZE, HORZRES), hundredths(rect.top, VERTSIZE, VERTRES),
             hundredths(rect.Right(), HORZSIZE, HORZRES), hundredths(rect.Bottom(), VERTSIZE, VERTRES)};
  HDC metafileDC = CreateEnhMetaFileW(reference, nullptr, &frame, nullptr);
  if (ownReference) {
    ReleaseDC(nullptr, reference);
  }
  if (!metafileDC) {
    return nullptr;
  }
  Recording recording(metafileDC);
  if (!BeginDrawingOnDC(metafileDC, rect)) {
    return nullptr;
  }
  recording.SetDrawing();
  {
    RecordingRedirect redirect({widget_, metafileDC, rect});
    body();
  }
  return recording.Finish();
}

}  // namespace npoveq::toolkit
