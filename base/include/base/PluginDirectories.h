// The process's two directories, the plug-in directory (library, resource
// file, fonts, configuration files) and the temporary directory, the
// start-up checks of the preferences and temporary directories, and path
// joins. Directories are kept whole, in the system code page; the Win32
// layer maps the Windows locations they name to configurable directories.
#pragma once

#include "base/PathString.h"

namespace npoveq::shell {

void SetPluginDirectory(const char* directory);
const char* PluginDirectory();
const char* TempDirectory();

/// SetPluginDirectory, then CheckPreferencesDirectory, then CheckTempDirectory.
void InitDirectories(const char* pluginDirectory);

/// Reports (only) a Windows directory that is missing, not a directory or
/// not writable; without a Windows directory, "GetWindowsDirectory()
/// Failed." and the plug-in directory is checked instead.
void CheckPreferencesDirectory();

/// Checks "TMP", else "TEMP", else the Windows directory the same way; after
/// any complaint the plug-in directory becomes the temporary directory.
void CheckTempDirectory();

/// The plug-in directory joined with the name; the directory itself for an
/// empty name.
PathString PluginDirPath(const char* name);
PathString TempDirPath(const char* name);
/// Directory and file name joined as a file path.
PathString MakeFilePath(const char* directory, const char* name);
/// Directory and name joined as a directory path (with a final separator).
PathString MakeDirectoryPath(const char* directory, const char* name);

}  // namespace npoveq::shell
