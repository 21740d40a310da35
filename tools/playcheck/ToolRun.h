// Running the outside programs the check needs (openssl, pdfinfo,
// pdftotext) as processes: argv only, never a shell, so no outside text
// can change what is run. Their output goes to files of a scratch
// directory the check owns.
#pragma once

#include <string>
#include <vector>

namespace npoveq::playcheck {

struct ToolResult {
  /// False when the program could not be started (not installed).
  bool started = false;
  int exitCode = -1;
  std::string output;
  std::string errors;
  /// Why it could not be started or did not finish.
  std::string problem;
};

/// Runs argv[0] (looked up on PATH) with argv, standard input from
/// /dev/null; stdout and stderr are kept in files of scratchDirectory. A
/// program still running after two minutes is killed.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratchDirectory);

/// A new private directory under the system's temporary directory, removed
/// with everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  /// Empty when none could be made.
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

}  // namespace npoveq::playcheck
