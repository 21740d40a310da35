// The auto-release and busy stacks of persistent objects (fixed arrays, so
// marking objects around a write costs no allocation).
#pragma once

namespace npoveq::store {

/// Forgets both stacks without touching the objects on them (the
/// environment's end, and tests).
void ArxResetStacks();

}  // namespace npoveq::store
