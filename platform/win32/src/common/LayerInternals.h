// Functions one part of the layer offers the others (and the reset).
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <string_view>

namespace npoveq::win32 {

/// Upper case for comparing names without regard to case (ASCII and the
/// Latin-1 letters), as class, property, clipboard and registry names are.
std::u16string FoldCase(std::u16string_view name);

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
