// The test window's command buttons and the hand-over of the results.
#include <cstdio>

#include "delivery/TestWindow.h"

namespace npoveq::delivery {

namespace {

// A command that a window with nothing to work on ignores (after closing,
// say); otherwise it says that it is not there yet.
void NotAvailable(toolkit::Window* window, const char* command) {
  TestWindow* self = TestWindow::FromToolkitWindow(window);
  if (self == nullptr || !self->HasContent()) return;
  std::fprintf(stderr, "npoveqplugin: %s is not available yet [TEST-COMMANDS]\n", command);
}

}  // namespace

// TODO [TEST-COMMANDS]: every handler below.
void TestWindow::OnScore(toolkit::Window* window) { NotAvailable(window, "Score"); }
void TestWindow::OnExit(toolkit::Window* window) { OnScore(window); }
void TestWindow::OnCheck(toolkit::Window* window) { NotAvailable(window, "Check"); }
void TestWindow::OnRegenerate(toolkit::Window* window) { NotAvailable(window, "Regenerate"); }
void TestWindow::PrintTest(toolkit::Window* window) { NotAvailable(window, "Print"); }
void TestWindow::OnReview(toolkit::Window* window) { NotAvailable(window, "Review"); }
void TestWindow::OnDoneUrl(toolkit::Window* window) { NotAvailable(window, "Done"); }
void TestWindow::OnFinish(toolkit::Window* window) { NotAvailable(window, "Done"); }

// TODO [TEST-COMMANDS]: the busy window "Sending file..."; the shell's
// base keeps the progress meanwhile.
void TestWindow::BeginSending() { shell::TestWindow::BeginSending(); }
void TestWindow::SetSendingProgress(double percent) { shell::TestWindow::SetSendingProgress(percent); }
void TestWindow::EndSending() { shell::TestWindow::EndSending(); }

}  // namespace npoveq::delivery
