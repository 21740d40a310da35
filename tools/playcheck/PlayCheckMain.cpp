// playcheck: checks a play's outputs.
//
//   playcheck --out DIR --expect FILE --key KEYFILE --test TESTFILE
//
// Exits 0 when every check passes, 1 with one line per failure on the
// error stream, 2 on bad usage.
#include <iostream>
#include <string>

#include "PlayCheck.h"

namespace {

int Usage(const std::string& problem) {
  std::cerr << "playcheck: " << problem << "\n"
            << "usage: playcheck --out DIR --expect FILE --key KEYFILE --test TESTFILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  npoveq::playcheck::CheckOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string* target = argument == "--out"      ? &options.outDir
                          : argument == "--expect" ? &options.expectPath
                          : argument == "--key"    ? &options.keyPath
                          : argument == "--test"   ? &options.testPath
                                                   : nullptr;
    if (target == nullptr) return Usage("unknown option " + argument);
    if (i + 1 >= argc) return Usage(argument + " takes a value");
    if (!target->empty()) return Usage(argument + " is given twice");
    *target = argv[++i];
    if (target->empty()) return Usage(argument + " takes a value");
  }
  if (options.outDir.empty() || options.expectPath.empty() || options.keyPath.empty() ||
      options.testPath.empty())
    return Usage("--out, --expect, --key and --test are all needed");
  std::vector<std::string> failures = npoveq::playcheck::CheckPlay(options);
  for (const std::string& failure : failures) std::cerr << "playcheck: " << failure << "\n";
  if (!failures.empty()) return 1;
  std::cout << "playcheck: every check passed in " << options.outDir << "\n";
  return 0;
}
