// The switch of the counting operator new (CountingNew.cpp), for a program
// that links faultsim_counting_new.
#pragma once

namespace npoveq::faultsim::testing {

/// Whether operator new's requests ask the countdown (on from the start):
/// off, a sweep fails only the allocators that count by themselves.
void CountNewRequests(bool counting);

}  // namespace npoveq::faultsim::testing
