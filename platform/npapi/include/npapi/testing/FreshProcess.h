// Running a test body in a fresh process: a plug-in library and the
// stand-in browser keep process-wide state (initialisation counts, the
// kept browser table, the current browser), so each body that starts them
// runs in a forked child of its own, whichever way the tests are run.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace npoveq::npapi::testing {

/// Runs body in a forked child and waits for it; a failure in the child
/// (reported there as it happens) or a crash fails the calling test.
inline void RunInFreshProcess(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_NE(child, -1) << "fork failed";
  if (child == 0) {
    body();
    std::fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test's own process failed: "
      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace npoveq::npapi::testing
