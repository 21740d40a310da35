// What the layer's files share among themselves: counts and resets behind
// the test interface.
#pragma once

#include <cstddef>

namespace npoveq::com {

long LiveStringCount();
long LiveTaskBlocks();
int ComInitializeCount();
int OleInitializeCount();
std::size_t LoadedServerCount();
/// Unloads the servers that can go and zeroes the initialisation counts.
void ResetComLibrary();

}  // namespace npoveq::com
