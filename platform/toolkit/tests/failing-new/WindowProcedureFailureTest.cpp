// The catch-alls under memory exhaustion: what a handler threw is reported
// without the report itself throwing out of the window procedure, which the
// window system calls with C's conventions, or out of RunProtected, which
// promises never to throw. The
// program replaces operator new so that large allocations fail on demand;
// it holds nothing else, so no other test runs with that allocator.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Widget.h"

#include "win32/WinUser.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Allocations of at least this many bytes fail while it is below the
// maximum.
std::size_t failFrom = std::numeric_limits<std::size_t>::max();

void* Allocate(std::size_t size) {
  if (size >= failFrom) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace npoveq::toolkit {
namespace {

const char* const kWindowFile = R"(toolkit-resources 1
module RMod1
  window Win1 rect=100,50,400,300 text="Test"
    button Next parent=Win1 rect=5,6,80,24 text="Next"
)";

constexpr std::size_t kPart = 200;  // each half of a thrown error's text

// What the handler throws when the button is pressed, and whether memory
// for texts longer than either half then runs out.
enum class Thrown { ToolkitFailure, StandardFailure };
Thrown thrown = Thrown::ToolkitFailure;
bool exhaust = true;

std::intptr_t ThrowingProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventMouseDown) return widget->DefaultProc(event, data);
  ToolkitError toolkitFailure(1, std::string(kPart, 'm'), std::string(kPart, 't'));
  std::runtime_error standardFailure(std::string(kPart, 'm'));
  // From here on no text longer than one half can be made: a report built
  // of the error's parts fails, its message alone does not.
  if (exhaust) failFrom = kPart + 8;
  if (thrown == Thrown::ToolkitFailure) throw toolkitFailure;
  throw standardFailure;
}

class WindowProcedureFailureTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    ASSERT_TRUE(OpenText(kWindowFile)) << LastResourceError();
    window = LoadWindow("RMod1", "Win1");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Realize());
    window->Find("Next")->SetProc(ThrowingProc);
  }
  void TearDown() override {
    failFrom = std::numeric_limits<std::size_t>::max();
    ToolkitFixture::TearDown();
  }
  Window* window = nullptr;
};

TEST_F(WindowProcedureFailureTest, AnErrorWhoseReportCannotBeMadeIsStillReportedAndAnswered) {
  const std::string message(kPart, 'm');
  const std::string traceback(kPart, 't');
  const struct {
    Thrown thrown;
    bool exhaust;
    std::string reported;
  } rows[] = {
      // The whole text could not be made: the error's own message stands in.
      {Thrown::ToolkitFailure, true, message},
      {Thrown::StandardFailure, true, message},
      // With memory to spare the report is whole.
      {Thrown::ToolkitFailure, false, message + "\n" + traceback},
      {Thrown::StandardFailure, false, "window procedure: " + message},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(row.thrown) << " " << row.exhaust);
    thrown = row.thrown;
    exhaust = row.exhaust;
    ClearReportedErrors();
    // Next lies at (5, 6) in the window's native coordinates.
    EXPECT_EQ(ToolkitWindowProc(window->Native(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)), 0);
    failFrom = std::numeric_limits<std::size_t>::max();
    ToolkitWindowProc(window->Native(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    std::vector<std::string> reported = ReportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], row.reported);
  }
}

TEST(RunProtectedFailureTest, AnErrorWhoseReportCannotBeMadeIsStillReported) {
  const std::string message(kPart, 'm');
  const std::string where(kPart - 10, 'w');  // its traceback, "raised in " + where, fills one half
  const struct {
    Thrown thrown;  // what the body throws; unknown when neither
    bool standard;
    bool exhaust;
    std::string reported;
  } rows[] = {
      {Thrown::ToolkitFailure, false, true, message},
      {Thrown::StandardFailure, true, true, message},
      {Thrown::StandardFailure, false, true, "unknown error"},
      {Thrown::ToolkitFailure, false, false, message + "\nraised in " + where},
      {Thrown::StandardFailure, true, false, message + "\nraised in " + where},
      {Thrown::StandardFailure, false, false, "unknown error\nraised in " + where},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(row.thrown) << " " << row.standard << " " << row.exhaust);
    ClearReportedErrors();
    const bool finished = RunProtected(where.c_str(), [&] {
      ToolkitError toolkitFailure(1, message, "raised in " + where);
      std::runtime_error standardFailure(message);
      if (row.exhaust) failFrom = kPart + 8;
      if (row.thrown == Thrown::ToolkitFailure) throw toolkitFailure;
      if (row.standard) throw standardFailure;
      throw 42;
    });
    failFrom = std::numeric_limits<std::size_t>::max();
    EXPECT_FALSE(finished);
    std::vector<std::string> reported = ReportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], row.reported);
  }
}

}  // namespace
}  // namespace npoveq::toolkit
