// axcontainer: the container stand-in as a program.
//
//   axcontainer --out <dir> [--root <sandbox>] [--url <page address>]
//               [--server <built library>=<Windows path>]... [--call <member>]...
//               [--plugin <built plug-in>] [--script <play script>] page.html
//
// With a play script (--script, or the page's own beside it: "test.play"
// for "test.html") the page's src file is served over loopback HTTP, the
// result server takes the posts, and the script is played on the plug-in's
// window, as npbrowser plays it.
#include <iostream>
#include <string>

#include "com/Container.h"
#include "win32/LayerConfig.h"

namespace {

int Usage(const std::string& problem) {
  std::cerr << "axcontainer: " << problem << "\n"
            << "usage: axcontainer --out <dir> [--root <sandbox>] [--url <page address>]"
               " [--server <built library>=<Windows path>]... [--call <member>]..."
               " [--plugin <built plug-in>] [--script <play script>] page.html\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  npoveq::com::ContainerOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--out" && hasValue) {
      options.outDir = argv[++i];
    } else if (argument == "--root" && hasValue) {
      options.root = argv[++i];
    } else if (argument == "--url" && hasValue) {
      options.pageUrl = npoveq::win32::FromUtf8(argv[++i]);
    } else if (argument == "--server" && hasValue) {
      std::string value = argv[++i];
      std::size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        return Usage("--server takes <built library>=<Windows path>");
      options.servers.emplace_back(value.substr(0, equals),
                                   npoveq::win32::FromUtf8(value.substr(equals + 1)));
    } else if (argument == "--plugin" && hasValue) {
      options.pluginPath = argv[++i];
    } else if (argument == "--script" && hasValue) {
      options.scriptPath = argv[++i];
    } else if (argument == "--call" && hasValue) {
      options.calls.push_back(npoveq::win32::FromUtf8(argv[++i]));
    } else if (argument.rfind("--", 0) == 0) {
      return Usage("unknown or incomplete option " + argument);
    } else if (options.pagePath.empty()) {
      options.pagePath = argument;
    } else {
      return Usage("more than one page given");
    }
  }
  if (options.outDir.empty() || options.pagePath.empty()) return Usage("--out and a page are required");
  return npoveq::com::RunContainer(options, std::cout, std::cerr);
}
