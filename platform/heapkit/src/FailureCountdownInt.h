// The kit's side of the failure countdown: every allocate or resize request
// asks it once whether to fail.
#pragma once

namespace npoveq::heapkit::detail {

/// Counts one request; true when the countdown says it must fail.
bool ShouldInjectFailure();

}  // namespace npoveq::heapkit::detail
