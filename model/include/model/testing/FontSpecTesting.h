// Test hook of the font descriptor: forgetting the shared toolkit font, so
// a test can measure without one.
#pragma once

namespace npoveq::model::testing {

/// Drops the shared toolkit font; the next descriptor made while the
/// toolkit runs makes it again.
void ForgetToolkitFont();

}  // namespace npoveq::model::testing
