// Functions one part of the layer offers the others (and the reset).
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace npoveq::win32 {

/// Upper case for comparing names without regard to case (ASCII and the
/// Latin-1 letters), as class, property, clipboard and registry names are.
std::u16string FoldCase(std::u16string_view name);

/// The entry of the folder dir named name without regard to case, or by
/// its short name; name itself when there is none.
std::string MatchInDirectory(const std::string& dir, const std::string& name);

/// Whether anything (a link too, even a dangling one) is at path.
bool PathExists(const std::string& path);

/// The names of a '/'-separated path with "." dropped and ".." taken back,
/// never above the first name.
std::vector<std::string> Normalised(const std::string& path);

/// The Win32 error code for an errno value of a file call.
DWORD ErrorFromErrno(int error);

/// Makes path and its parents (mode 0700) when missing; returns path.
std::string EnsureDirectory(const std::string& path);

// Reset hooks, one per part, called by testing::ResetLayer.
void CloseAllFiles();
void FreeAllGlobalBlocks();
void ResetSystemState();
void ResetUser32();
void ResetClipboard();
void ResetMessageBoxes();
void CloseAllRegistryKeys();
void CloseAllSockets();
void ResetPrintDialog();
void ResetGdiFailures();

}  // namespace npoveq::win32
