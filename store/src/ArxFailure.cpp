// Failure frames of the object store: the process-wide chain, the last code
// and message, and the jump.
#include "store/ArxFailure.h"

#include <cassert>
#include <cstdio>

namespace npoveq::store {
namespace {

// Head of the failure-frame chain, innermost first; each push puts a frame in front and each pop
// unlinks the front one.
ArxFailureFrame* gInnermost = nullptr;
// The last failure's code, message and location, overwritten by each ArxFail and
// ArxOutOfMemoryFailure and read back by the ArxLastFailure accessors.
int16_t gLastCode = 0;
const char* gLastMessage = nullptr;
std::source_location gLastLocation;

void ReportToStandardError(int16_t code, const char* message, const std::source_location& where) {
  std::fprintf(stderr, "store failure %d (%s) with no failure frame at %s:%u\n", code,
               message ? message : "no message", where.file_name(), static_cast<unsigned>(where.line()));
}

// Called only when ArxFail finds no frame; ArxSetUnframedFailureReporter puts the default back
// when given null.
ArxUnframedFailureReporter gReporter = ReportToStandardError;

}  // namespace

const char* ArxFailure::what() const noexcept { return message_ ? message_ : "store failure"; }

void ArxPushFailureFrame(ArxFailureFrame* frame) {
  assert(frame && "pushing a null failure frame");
  frame->propagate = 1;
  frame->next = gInnermost;
  gInnermost = frame;
}

// Popping an empty chain does nothing; the popped frame's next is cleared so it no longer points
// into the chain.
void ArxPopFailureFrame() {
  if (!gInnermost) return;
  ArxFailureFrame* frame = gInnermost;
  gInnermost = frame->next;
  frame->next = nullptr;
}

ArxFailureFrame* ArxInnermostFailureFrame() { return gInnermost; }

// Records the failure, then either reports it (no frame) or unlinks the innermost frame before
// throwing, so a handler catching the throw is already outside that frame.
void ArxFail(int16_t code, const char* message, std::source_location where) {
  gLastCode = code;
  gLastMessage = message;
  gLastLocation = where;
  if (!gInnermost) {
    gReporter(code, message, where);
  } else {
    ArxPopFailureFrame();
  }
  throw ArxFailure(code, message, where);
}

// Records the failure like ArxFail but neither pops a frame nor throws; the caller throws the
// returned value.
ArxFailure ArxOutOfMemoryFailure(std::source_location where) {
  gLastCode = kArxOutOfMemory;
  gLastMessage = nullptr;
  gLastLocation = where;
  return ArxFailure(kArxOutOfMemory, nullptr, where);
}

void ArxFailIfNull(const void* pointer, std::source_location where) {
  if (!pointer) ArxFail(kArxOutOfMemory, nullptr, where);
}

void ArxFailIfError(int32_t code, std::source_location where) {
  if (code != 0) ArxFail(static_cast<int16_t>(code), nullptr, where);
}

int16_t ArxLastFailureCode() { return gLastCode; }
const char* ArxLastFailureMessage() { return gLastMessage; }
std::source_location ArxLastFailureLocation() { return gLastLocation; }

ArxUnframedFailureReporter ArxSetUnframedFailureReporter(ArxUnframedFailureReporter reporter) {
  ArxUnframedFailureReporter old = gReporter;
  gReporter = reporter ? reporter : ReportToStandardError;
  return old;
}

bool CArxFailureFrame::IsLinked() const {
  for (const ArxFailureFrame* frame = gInnermost; frame; frame = frame->next) {
    if (frame == this) return true;
  }
  return false;
}

// A frame that is not the innermost is found by its predecessor and spliced out; a frame not in
// the chain at all is left as it is.
void CArxFailureFrame::Leave() {
  if (gInnermost == this) {
    ArxPopFailureFrame();
    return;
  }
  // A frame left out of order is a programming error; unlink it anyway so the
  // chain never points at a dead frame.
  for (ArxFailureFrame* frame = gInnermost; frame; frame = frame->next) {
    if (frame->next == this) {
      assert(false && "failure frames must end in reverse order");
      frame->next = next;
      next = nullptr;
      return;
    }
  }
}

}  // namespace npoveq::store
