// kernel32: files and directories, global memory, the clock, modules,
// version and memory status, environment and a few helpers.
//
// File names may be Windows paths ("C:\dir\name", backslashes) or native
// ones; both go through the layer's path map (win32/LayerConfig.h), and an
// existing file is found without regard to case. Flags a call does not
// handle fail with ERROR_INVALID_PARAMETER (and assert in debug builds).
#pragma once

#include "win32/WinError.h"
#include "win32/WinTypes.h"

// Access, sharing and creation for CreateFileW.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
/// A symbolic link (FindFirstFileW adds it to what the link leads to).
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// The old file calls.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040

// Global memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GMEM_SHARE 0x2000
#define GMEM_MODIFY 0x0080
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// MoveFileExW.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

// SetErrorMode: which of the platform's error boxes a failure may show.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

// FormatMessageW.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define WAIT_OBJECT_0 0
#define WAIT_IO_COMPLETION 0x000000C0
#define INFINITE 0xFFFFFFFF

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

extern "C" {

// Files.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
/// Closes a file or find handle (other kinds have their own close calls).
BOOL CloseHandle(HANDLE object);

/// The old file calls. The name is in the system code page. A count-0
/// _lwrite ends the file at the current position.
HFILE _lopen(LPCSTR name, int mode);
HFILE _lcreat(LPCSTR name, int attributes);
HFILE _lclose(HFILE file);
LONG _llseek(HFILE file, LONG offset, int origin);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
long _hread(HFILE file, LPVOID buffer, long count);
long _hwrite(HFILE file, LPCSTR buffer, long count);

DWORD GetFileAttributesW(LPCWSTR name);
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL DeleteFileW(LPCWSTR name);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
/// Renames at once (MOVEFILE_REPLACE_EXISTING replaces an existing target),
/// or with MOVEFILE_DELAY_UNTIL_REBOOT records the rename (to null: the
/// deletion) as pending, in order, under the registry's
/// "SYSTEM\CurrentControlSet\Control\Session Manager" value
/// "PendingFileRenameOperations". Pending renames are applied only by the
/// restart of the test interface (testing::SimulateRestart), never by the
/// layer on its own. A 9x platform (SetVersionConfig) has no delayed
/// renames: ERROR_CALL_NOT_IMPLEMENTED.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR name);
/// Patterns: an exact name, or a directory followed by "*" or "*.*".
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
/// The layer's temporary directory, ending in a separator.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
/// With unique 0 the file is created exclusively under an unpredictable
/// name "<prefix up to 3><8 hex digits>.TMP"; otherwise the name is made
/// from unique and nothing is created.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
/// Changes the process's current directory (a Windows or native path).
BOOL SetCurrentDirectoryW(LPCWSTR name);
/// The 8.3 form of an existing path: each name that is not a valid 8.3 name
/// becomes the first six of its valid characters in upper case, "~" and a
/// number, and the first three characters of its extension. The numbers
/// are given in the order of the long names (bytewise) among the names of
/// the folder that share the six characters and the extension, so a short
/// name stays the same while the folder's names do. Every file call finds
/// a file by its short path as well. The answer has the form of the
/// question (drive and backslashes, or a native path) and its trailing
/// separator; the length without the NUL, or the size needed with it when
/// size is too small.
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
/// Creation, last access and last write times of an open file; null
/// pointers are skipped.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
/// -1 when a is earlier than b, 0 when equal, 1 when later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Global memory: handles are ids; GlobalLock gives the address. Only
// moveable blocks exist (GMEM_FIXED, whose handle would be an address, is
// refused). GlobalSize is exactly the size asked for.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
/// Null on success, the handle on failure (a stale or freed handle).
HGLOBAL GlobalFree(HGLOBAL memory);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
UINT GlobalFlags(HGLOBAL memory);
void GlobalMemoryStatus(LPMEMORYSTATUS status);
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);

// Time, on the layer's clock.
DWORD GetTickCount(void);
void Sleep(DWORD ms);
/// Alertable or not, nothing is queued to this thread: returns 0 after ms.
DWORD SleepEx(DWORD ms, BOOL alertable);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);

// Modules.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// System.
DWORD GetVersion(void);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
int MulDiv(int number, int numerator, int denominator);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
int lstrlenW(LPCWSTR text);
int lstrlenA(LPCSTR text);
DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);
/// Keeps the process's error mode (SEM_* bits) and answers the one before.
/// The platform's error boxes never show here, so it only keeps the value.
UINT SetErrorMode(UINT mode);
/// With FORMAT_MESSAGE_FROM_SYSTEM: the system's text for a Win32 error
/// code, ending in CR LF, in the system language (languageId 0, neutral,
/// the default languages or English). Inserts are never expanded, so
/// FORMAT_MESSAGE_IGNORE_INSERTS is implied; the width bits must be 0. The
/// characters written without the NUL, or 0 with ERROR_INSUFFICIENT_BUFFER
/// when size is too small, ERROR_MR_MID_NOT_FOUND for a code without text
/// and ERROR_RESOURCE_LANG_NOT_FOUND for another language.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, void* arguments);

}  // extern "C"
