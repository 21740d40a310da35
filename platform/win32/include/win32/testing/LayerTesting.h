// The Win32 layer's test interface: a manual clock, scripted message-box
// answers and their record, the memory-status override, the registry root,
// file-call overrides, recorded PostQuitMessage calls, counts of live
// objects, and a reset between tests. Used by tests, tools and the browser
// stand-in, never by system code.
#pragma once

#include "win32/WinBase.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::win32::testing {

/// Destroys every window, window class registered since start-up, timer,
/// queued message, clipboard format data, open file and global block;
/// clears focus, capture, caret, the message-box and print-dialog scripts
/// and records, the quit record, the memory-status override and the
/// file-call overrides. The clock stays in its mode; registered clipboard
/// format names stay (their ids are stable for the process).
void ResetLayer();

// Clock. In manual mode GetTickCount reads the manual value, Sleep advances
// it, and timers fall due when it passes their time.
void UseManualClock(std::uint64_t startMs = 0);
void UseRealClock();
void AdvanceClock(std::uint64_t ms);

// Message boxes. Answers are used in order; once the script runs out, a box
// answers with its default button: the first (OK, Yes, Retry, Abort) unless
// MB_DEFBUTTON2 or MB_DEFBUTTON3 names another.
struct MessageBoxCall {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  int answer = 0;
};
void ScriptMessageBoxAnswers(std::vector<int> answers);
std::vector<MessageBoxCall> MessageBoxCalls();

// Memory status: GlobalMemoryStatus(Ex) report this instead of the machine.
void SetMemoryStatus(const MEMORYSTATUSEX& status);
void ClearMemoryStatus();
/// GetProcAddress answers null for this name (as on a system without it).
void HideProcedure(const std::string& name);

// Global memory.
std::size_t LiveGlobalBlocks();
/// Calls with a freed or unknown block handle (double frees among them).
std::size_t GlobalMisuses();

// Files: the read and write calls under every file call; null = the system's.
struct FileSystemCalls {
  long (*read)(int fd, void* buffer, std::size_t count) = nullptr;
  long (*write)(int fd, const void* buffer, std::size_t count) = nullptr;
};
FileSystemCalls GetFileSystemCalls();
void SetFileSystemCalls(const FileSystemCalls& calls);
std::size_t OpenFileCount();

/// The directory that holds the registry file ("registry.dat"); default
/// <path root>/registry. Keys open before the change stay valid.
void SetRegistryRoot(const std::string& directory);

/// A rename left for the next restart: by MoveFileExW with
/// MOVEFILE_DELAY_UNTIL_REBOOT, or a line of the [Rename] section of
/// "wininit.ini" in the Windows directory (a 9x platform's way).
struct PendingRename {
  std::string from;      ///< native path
  std::string to;        ///< native path; empty: from is deleted
  bool replace = false;  ///< an existing target is replaced
};
/// What MoveFileExW has recorded, in order.
std::vector<PendingRename> PendingRenames();
struct RestartStep {
  PendingRename rename;
  DWORD error = 0;  ///< ERROR_SUCCESS when it was done
};
/// The machine's restart as far as files go: applies the renames MoveFileExW
/// recorded, in order (a later rename to the same target wins when it may
/// replace; without MOVEFILE_REPLACE_EXISTING an existing target stays and
/// the step fails with ERROR_ALREADY_EXISTS), then forgets them; on a 9x
/// platform (SetVersionConfig) then also the [Rename] section of
/// "wininit.ini" ("NUL=path" deletes, "target=source" moves, replacing),
/// which is kept as "wininit.bak". The layer never applies them on its own.
std::vector<RestartStep> SimulateRestart();

/// The time every blocking socket call may take when the socket sets none
/// (default 30000 ms).
void SetSocketTimeout(int ms);
std::size_t OpenSocketCount();

/// How long GetMessageW waits, in real time, when no timer is set and
/// nothing is posted, before it answers -1 (default 5000 ms; 0 restores it).
void SetMessageWaitLimit(int ms);

/// Exit codes passed to PostQuitMessage, in order. The host never ends.
std::vector<int> QuitMessages();

// Windows.
std::size_t LiveWindowCount();
struct CaretState {
  HWND owner = nullptr;  ///< null when no caret exists
  POINT pos{};
  int width = 0;
  int height = 0;
  bool visible = false;  ///< shown as often as hidden since it was made
};
CaretState GetCaretState();
/// DCs handed out by GetDC/BeginPaint for hwnd and not yet given back.
int OutstandingDCs(HWND hwnd);

}  // namespace npoveq::win32::testing
