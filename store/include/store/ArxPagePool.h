// Start-up and release of the two stream pages that every store stream of
// the process shares.
#pragma once

namespace npoveq::store {

/// Allocates both pages in one zero-filled block; true when they exist. A
/// stream that finds no pool allocates it on first use.
bool ArxAllocatePagePool();
/// Releases the block; refused (false) while a stream holds a page.
bool ArxReleasePagePool();

}  // namespace npoveq::store
