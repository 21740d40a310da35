// sampletest: writes the sample test through the model.
//
//   sampletest <plug-in directory> <sample.tst> [<directory of every form>]
//
// The plug-in directory holds the resource file and the equation data the
// engines start with. The second argument receives the zip form; the
// optional directory receives store.tst, rdc1.tst, gzip.tst and zip.tst, and
// garden.tst, a test of the algorithmic question alone.
// Exit 0 when every form was written, 1 (with a message) otherwise.
#include <cstdio>
#include <string>

#include "SampleWriter.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: sampletest <plug-in directory> <sample.tst> [<directory of every form>]\n");
    return 1;
  }
  npoveq::sampletest::SampleForms forms;
  forms.zip = argv[2];
  if (argc == 4) {
    const std::string directory = std::string(argv[3]) + "/";
    forms.store = directory + "store.tst";
    forms.rdc1 = directory + "rdc1.tst";
    forms.gzip = directory + "gzip.tst";
    forms.zipCopy = directory + "zip.tst";
    forms.garden = directory + "garden.tst";
  }
  const std::string error = npoveq::sampletest::WriteSample(argv[1], forms);
  if (!error.empty()) {
    std::fprintf(stderr, "sampletest: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
