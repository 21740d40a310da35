// Failure frames of the object store.
//
// Store code reports every failure by a numeric code that travels to the
// innermost failure frame. The jump is a C++ exception (ArxFailure) so that
// destructors run on the way; a frame is an object that links itself into
// the process-wide chain while it lives. A failure with no frame in place is
// reported as a fatal store error and still leaves its caller: it never
// returns as if nothing happened.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <source_location>
#include <type_traits>

namespace npoveq::store {

/// The store's failure codes.
inline constexpr int16_t kArxOutOfMemory = 12;
inline constexpr int16_t kArxFileFailed = -1;
inline constexpr int16_t kArxNoHeader = 32355;
inline constexpr int16_t kArxIndexOwnerInOldFile = -84;
inline constexpr int16_t kArxUnknownValueType = 30062;
/// A caller's position or argument outside what it indexes.
inline constexpr int16_t kArxBadArgument = -50;

inline constexpr const char* kArxReadFailedMessage = "File read failed!";
inline constexpr const char* kArxWriteFailedMessage = "File write failed!";

/// The jump of a store failure: the code and the message (a static text or
/// null) carried to the innermost frame's catch site.
class ArxFailure : public std::exception {
 public:
  ArxFailure(int16_t code, const char* message, std::source_location where = std::source_location::current())
      : code_(code), message_(message), where_(where) {}
  int16_t Code() const { return code_; }
  /// Static text or null.
  const char* Message() const { return message_; }
  /// Where the failure was first raised.
  const std::source_location& Where() const { return where_; }
  const char* what() const noexcept override;

 private:
  int16_t code_;
  const char* message_;
  std::source_location where_;
};

/// One link of the frame chain: the propagate flag (1 when pushed) and the
/// next outer frame.
struct ArxFailureFrame {
  uint8_t propagate = 0;
  ArxFailureFrame* next = nullptr;
};

/// Sets the propagate flag and makes the frame the innermost.
void ArxPushFailureFrame(ArxFailureFrame* frame);
/// Unlinks the innermost frame; nothing when there is none.
void ArxPopFailureFrame();
/// The innermost frame, or null.
ArxFailureFrame* ArxInnermostFailureFrame();

/// Records the code and message, unlinks the innermost frame and jumps to it.
/// Without a frame the failure is reported through the unframed-failure
/// reporter and thrown all the same; outer boundaries catch it.
[[noreturn]] void ArxFail(int16_t code, const char* message = nullptr,
                          std::source_location where = std::source_location::current());
/// Fails with 12 when the pointer is null.
void ArxFailIfNull(const void* pointer, std::source_location where = std::source_location::current());
/// Fails with the code when it is not 0.
void ArxFailIfError(int32_t code, std::source_location where = std::source_location::current());

/// A std::bad_alloc that reached a failure frame: the store's own failure 12
/// (an allocation failed), recorded as the most recent failure.
ArxFailure ArxOutOfMemoryFailure(std::source_location where = std::source_location::current());

/// Code and message of the most recent failure.
int16_t ArxLastFailureCode();
const char* ArxLastFailureMessage();
/// Where the most recent failure was raised.
std::source_location ArxLastFailureLocation();

/// Called for a failure that finds no frame; the default writes one line to
/// standard error. The shell installs its log here.
using ArxUnframedFailureReporter = void (*)(int16_t code, const char* message,
                                            const std::source_location& where);
ArxUnframedFailureReporter ArxSetUnframedFailureReporter(ArxUnframedFailureReporter reporter);

/// A failure frame for the lifetime of a scope. It is pushed on construction;
/// a failure unlinks it before the jump, otherwise its destructor pops it.
/// Frames must end in reverse order of their construction.
class CArxFailureFrame : public ArxFailureFrame {
 public:
  CArxFailureFrame() { ArxPushFailureFrame(this); }
  ~CArxFailureFrame() { Leave(); }
  CArxFailureFrame(const CArxFailureFrame&) = delete;
  CArxFailureFrame& operator=(const CArxFailureFrame&) = delete;

  /// Unlinks the frame when it is still in the chain; a catch site calls it
  /// before undoing its work so that a failure raised again reaches the next
  /// outer frame.
  void Leave();
  bool IsLinked() const;
};

/// The protected-section pattern: runs the work (given the frame, when it
/// takes one, so it can clear the propagate flag) inside a frame; on a failure
/// leaves the frame, runs the cleanup and, when the frame's propagate flag is
/// still set, fails again with the same code and message.
template <class Work, class Cleanup>
void ArxProtect(Work&& work, Cleanup&& cleanup) {
  CArxFailureFrame frame;
  try {
    if constexpr (std::is_invocable_v<Work, CArxFailureFrame&>) {
      work(frame);
    } else {
      work();
    }
  } catch (const ArxFailure& failure) {
    frame.Leave();
    cleanup(failure);
    if (frame.propagate) ArxFail(failure.Code(), failure.Message(), failure.Where());
  } catch (const std::bad_alloc&) {
    // C++ allocations fail by exception, not by a null the store checks: at
    // a frame they are the store's failure 12, with the same undoing.
    frame.Leave();
    const ArxFailure failure = ArxOutOfMemoryFailure();
    cleanup(failure);
    if (frame.propagate) ArxFail(failure.Code(), failure.Message(), failure.Where());
  }
}

/// Runs the work inside a frame that absorbs a store failure: the answer is 0
/// on success, else the failure's code (12 for a std::bad_alloc). The frame
/// leaves the chain as it ends, however the work ended.
template <class Work>
[[nodiscard]] int16_t ArxCatch(Work&& work) {
  CArxFailureFrame frame;
  try {
    work();
  } catch (const ArxFailure& failure) {
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return ArxOutOfMemoryFailure().Code();
  }
  return 0;
}

}  // namespace npoveq::store
