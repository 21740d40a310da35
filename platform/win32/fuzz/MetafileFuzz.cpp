// Fuzz target for the metafile readers: any bytes are taken as a 16-bit
// metafile (played into a memory DC, enumerated, and as the picture of an
// enhanced metafile, and into a recording that is played back) and as an
// enhanced metafile (played scaled). Each is refused or played without a
// crash, writes back to bytes that read again, and leaves no GDI object or
// DC behind. Under libFuzzer, run with
// -detect_leaks=0: fontconfig keeps caches that the per-input leak check
// takes for leaks (the replay's check at exit sees none).
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

namespace gdt = npoveq::win32::testing;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int CALLBACK EveryRecord(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM) {
  PlayMetaFileRecord(dc, table, record, static_cast<UINT>(objects));
  return 1;
}

/// A 32 x 32 memory DC over a bitmap; frees both.
class Canvas {
 public:
  Canvas() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(32, 32, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void PlayEnhanced(HENHMETAFILE emf) {
  if (!emf) return;
  {
    Canvas canvas;
    RECT target{2, 3, 30, 29};
    PlayEnhMetaFile(canvas.dc, emf, &target);
  }
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  Check(GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data()) == bytes.size());
  HENHMETAFILE again = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  Check(again != nullptr);
  DeleteEnhMetaFile(again);
  DeleteEnhMetaFile(emf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t objects = gdt::LiveGdiObjects();
  size_t dcs = gdt::LiveDeviceContexts();
  UINT length = static_cast<UINT>(size);

  if (HMETAFILE metafile = SetMetaFileBitsEx(length, data)) {
    {
      Canvas canvas;
      PlayMetaFile(canvas.dc, metafile);
      EnumMetaFile(canvas.dc, metafile, EveryRecord, 0);
    }
    // Played into a recording, the records are written again by our writer.
    RECT frame{0, 0, 800, 600};
    HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    PlayMetaFile(recorder, metafile);
    PlayEnhanced(CloseEnhMetaFile(recorder));
    std::vector<uint8_t> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
    Check(GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data()) == bytes.size());
    HMETAFILE again = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
    Check(again != nullptr);
    DeleteMetaFile(again);
    DeleteMetaFile(metafile);
  }
  METAFILEPICT picture{MM_ANISOTROPIC, 1000, 800, nullptr};
  PlayEnhanced(SetWinMetaFileBits(length, data, nullptr, &picture));
  PlayEnhanced(SetEnhMetaFileBits(length, data));

  Check(gdt::LiveGdiObjects() == objects);
  Check(gdt::LiveDeviceContexts() == dcs);
  return 0;
}
