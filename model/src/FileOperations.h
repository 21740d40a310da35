// The file operations of the document files, on paths as the system writes
// them (drive paths, native paths), through the Win32 layer's path map.
#pragma once

#include <string>

#include "base/PathString.h"

namespace npoveq::model::files {

/// The native path a path names on this machine.
std::string NativePathOf(const shell::PathString& path);
/// A file or directory exists at the path.
bool Exists(const shell::PathString& path);

enum class CreateResult { Created, Exists, Failed };
/// Makes a new empty file at the path, only when nothing is there yet.
CreateResult CreateExclusively(const shell::PathString& path);
/// Removes the file; false when it could not (a missing one included).
bool Delete(const shell::PathString& path);
/// Puts the file at from in the place of the one at to, in one step: to
/// is either the old file or the new one, never missing. False when it
/// could not; both files are then as they were.
bool Replace(const shell::PathString& from, const shell::PathString& to);
/// A new empty file with an unpredictable name (prefix, then random hex
/// digits, ".TMP") made exclusively in the directory; the empty path when
/// none could be made.
shell::PathString MakeUniqueFile(const shell::PathString& directory, const char16_t* prefix);
/// The system's temporary directory (the Win32 layer's own); empty when it
/// cannot be had.
shell::PathString SystemTempDirectory();

}  // namespace npoveq::model::files
