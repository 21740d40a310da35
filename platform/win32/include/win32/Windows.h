// The Win32 layer in one include: types, error codes, kernel32, user32,
// advapi32, version, gdi32 and comdlg32. Sockets come from win32/WinSock.h
// alone: their names are also the C library's (see there).
#pragma once

#include "win32/WinError.h"
#include "win32/WinTypes.h"
#if __has_include("win32/WinBase.h")
#include "win32/WinBase.h"
#endif
#if __has_include("win32/WinNls.h")
#include "win32/WinNls.h"
#endif
#if __has_include("win32/WinUser.h")
#include "win32/WinUser.h"
#endif
#if __has_include("win32/WinReg.h")
#include "win32/WinReg.h"
#endif
#if __has_include("win32/WinVer.h")
#include "win32/WinVer.h"
#endif
#if __has_include("win32/WinGdi.h")
#include "win32/WinGdi.h"
#endif
#if __has_include("win32/CommDlg.h")
#include "win32/CommDlg.h"
#endif
