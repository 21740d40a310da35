// The one pseudo-random sequence of the system: a multiplicative generator
// shared by variable generation, answer shuffling and question selection.
#pragma once

namespace npoveq::algo {

/// Advances the sequence by one step and returns the new value, strictly
/// between 0 and 1, so trunc(NextRandom() * n) always lies in 0 .. n-1.
double NextRandom();

/// Advances the sequence by `count` steps, discarding the values. The count
/// is taken as a 16-bit value: a negative count wraps (-1 draws 65535 values).
void SkipRandom(int count);

}  // namespace npoveq::algo
