// npbrowser: the browser stand-in behind the main command.
//
//   npbrowser --plugin <library> --out <dir> [--script <file>]
//             [--user-agent <text>] [--np-version <number>] [page.html]
//
// Without --script, the script beside the page ("page.play") is played when
// there is one.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "npapi/StandIn.h"

namespace {

// Prints the problem and the usage line to standard error; exit code 2 marks a bad command line,
// apart from whatever RunStandIn returns.
int Usage(const char* problem) {
  std::cerr << "npbrowser: " << problem << "\n"
            << "usage: npbrowser --plugin <library> --out <dir> [--script <file>] [--user-agent <text>]"
               " [--np-version <number>] [page.html]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  npoveq::npapi::StandInOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // An option given as the last argument has no value, so it misses its own branch and reaches
    // the "--" branch below as incomplete.
    bool hasValue = i + 1 < argc;
    if (argument == "--plugin" && hasValue) {
      options.pluginPath = argv[++i];
    } else if (argument == "--out" && hasValue) {
      options.outDir = argv[++i];
    } else if (argument == "--script" && hasValue) {
      options.scriptPath = argv[++i];
    } else if (argument == "--user-agent" && hasValue) {
      options.userAgent = argv[++i];
    } else if (argument == "--np-version" && hasValue) {
      char* end = nullptr;
      // Base 0 accepts decimal, hex ("0x0101") or octal. Trailing text is refused. So is an empty
      // value, where end stays at its start and the result is 0, and so is anything above 0xFFFF.
      unsigned long version = std::strtoul(argv[++i], &end, 0);
      if (*end != '\0' || version == 0 || version > 0xFFFF)
        return Usage("--np-version takes a number from 1 to 0xFFFF");
      options.version = static_cast<uint16>(version);
    } else if (argument.compare(0, 2, "--") == 0) {
      return Usage(("unknown or incomplete option " + argument).c_str());
    } else if (options.pagePath.empty()) {
      options.pagePath = argument;
    } else {
      return Usage("more than one page given");
    }
  }
  if (options.pluginPath.empty() || options.outDir.empty()) return Usage("--plugin and --out are required");
  return npoveq::npapi::RunStandIn(options, std::cout, std::cerr);
}
