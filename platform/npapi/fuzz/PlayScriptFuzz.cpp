// Fuzz target: the stand-in's play-script reader. Looks for crashes and
// out-of-bounds reads, and checks that every script read is written back
// as lines that read as the same actions (or, where escapes made a line
// longer than a script line may be, is refused for it), and that every
// step's file name stays a plain name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "npapi/PlayScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace npoveq::npapi;
  PlayScript script =
      ParsePlayScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.play");
  if (!script.ok) {
    if (script.error.empty() || !script.actions.empty()) std::abort();
    return 0;
  }
  std::string written;
  bool overlong = false;
  for (const PlayAction& action : script.actions) {
    std::string line = FormatPlayAction(action);
    // Escapes lengthen a line: one near the limit can write back past it.
    overlong = overlong || line.size() > kMaxScriptLineBytes;
    written += line + "\n";
    std::string name = PlayStepName(action);
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) std::abort();
  }
  PlayScript again = ParsePlayScript(written, "again.play");
  if (overlong) {
    if (again.ok || again.error.find("line is longer than") == std::string::npos) std::abort();
    return 0;
  }
  if (!again.ok || again.actions.size() != script.actions.size()) std::abort();
  for (std::size_t i = 0; i < script.actions.size(); ++i) {
    PlayAction action = again.actions[i];
    action.line = script.actions[i].line;
    if (!(action == script.actions[i])) std::abort();
  }
  return 0;
}
