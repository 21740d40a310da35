// Fuzz target: any page-parameter values through the readers of a test
// start and the colour readers. The input is split at zero bytes into the values of the
// parameters below, in order; missing ones read as empty. Any input must
// give a reading, never a crash or an over-read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/StartParameters.h"
#include "delivery/TestWindow.h"

using namespace npoveq;

namespace {

constexpr const char* kNames[] = {"displayscores", "review",        "printtest",     "instprint",
                                  "correctanswer", "studentanswer", "originalorder", "explanations",
                                  "answercolor",   "buttoncolor",   "rooturl",       "testtitle",
                                  "src",           "hidden",        "bgcolor"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> values(std::size(kNames));
  size_t field = 0;
  for (size_t i = 0; i < size && field < values.size(); ++i) {
    if (data[i] == 0) {
      ++field;
    } else {
      values[field].push_back(static_cast<char>(data[i]));
    }
  }
  auto lookup = [&](const char* name) -> const char* {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (std::string(kNames[i]) == name) return values[i].c_str();
    }
    return "";
  };
  delivery::StartParameters start = delivery::ReadStartParameters(lookup);
  (void)start;
  (void)delivery::ReadTestTitle(lookup("testtitle"), lookup("src"));
  (void)delivery::IsHiddenStart(lookup("hidden"));
  // Colours of any length, as the window reads them.
  (void)delivery::ColorCodeOfText(start.answerColor.c_str());
  (void)delivery::ColorCodeOfText(start.buttonColor.c_str());
  const std::string background = lookup("bgcolor");
  for (size_t at = 0; at <= background.size(); ++at)
    (void)delivery::HexPairToChannel(background.c_str() + at);
  return 0;
}
