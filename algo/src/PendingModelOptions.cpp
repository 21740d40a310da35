// The stand-in for the model's developer option (see PendingModelOptions.h).
#include "PendingModelOptions.h"

#include "algo/testing/DeveloperOption.h"

namespace npoveq::algo {
namespace {

int developerOption = 0;

}  // namespace

int DeveloperOption() { return developerOption; }

namespace testing {

int SetDeveloperOptionForTesting(int option) {
  int previous = developerOption;
  developerOption = option;
  return previous;
}

}  // namespace testing
}  // namespace npoveq::algo
