// The developer option, answered by whoever installed it.
#include "algo/DeveloperOption.h"

#include <utility>

namespace npoveq::algo {
namespace {

DeveloperOptionProc developerOptionProc = nullptr;

}  // namespace

DeveloperOptionProc SetDeveloperOptionProc(DeveloperOptionProc proc) {
  return std::exchange(developerOptionProc, proc);
}

int DeveloperOption() { return developerOptionProc ? developerOptionProc() : 0; }

}  // namespace npoveq::algo
