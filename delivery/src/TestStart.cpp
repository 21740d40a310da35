// Starting a test in the test window.
#include "delivery/TestWindow.h"

namespace npoveq::delivery {

// TODO [TEST-WINDOW]: the test start replaces this file whole; until then
// the shell's base opens and shows the received test.
bool TestWindow::StartTest() { return shell::TestWindow::StartTest(); }

}  // namespace npoveq::delivery
