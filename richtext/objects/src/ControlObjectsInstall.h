// The control library's message groups and hooks that the objects layer
// gives the Windows layer (richtext/windows/ControlObjects.h).
#pragma once

namespace npoveq::richtext::objects {

/// The subref group, the arrow step and the subset hooks.
void InstallControlSubrefs();

/// Everything above, in one go (InstallEngineLayers).
inline void InstallControlObjects() { InstallControlSubrefs(); }

}  // namespace npoveq::richtext::objects
