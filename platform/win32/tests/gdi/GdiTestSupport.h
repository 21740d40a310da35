// Small helpers for the gdi32 tests: a memory DC over a white bitmap.
#pragma once

#include "win32/WinError.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace gdt = npoveq::win32::testing;

namespace npoveq::win32::gditest {

using npoveq::win32::testing::MemoryCanvas;

inline LOGFONTW Font(const char16_t* face, int height, int weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  // Copies at most LF_FACESIZE - 1 characters, so a longer name is cut and the last slot keeps the
  // zero from lf{} as its terminator.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

/// How many faces EnumFontFamiliesExW lists for `face`.
inline int CountFaces(HDC dc, const char16_t* face) {
  LOGFONTW lf = Font(face, 0);
  // DEFAULT_CHARSET lists faces of every character set, so the count is not limited to one.
  lf.lfCharSet = DEFAULT_CHARSET;
  int calls = 0;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param) -> int {
        // Each callback is one listed face; returning 1 keeps the enumeration going.
        ++*reinterpret_cast<int*>(param);
        return 1;
      },
      reinterpret_cast<LPARAM>(&calls), 0);
  return calls;
}

inline std::string TempPath(const std::string& name) {
  // Falls back to /tmp when TEST_TMPDIR is unset.
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

}  // namespace npoveq::win32::gditest
