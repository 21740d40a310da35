// The control library's message groups and hooks that the objects layer
// gives the Windows layer (richtext/windows/ControlObjects.h).
#pragma once

namespace npoveq::richtext::objects {

/// The subref group, the arrow step and the subset hooks.
void InstallControlSubrefs();

/// The embed group.
void InstallControlEmbeds();

/// The bitmap-modify hook that has the owner draw background pictures.
void InstallControlBackgrounds();

/// The keyed format of the file group and the control key.
void InstallControlFile();

/// The clipboard the edit messages read and write.
void InstallControlClipboard();

/// Everything above, in one go (InstallEngineLayers).
inline void InstallControlObjects() {
  InstallControlSubrefs();
  InstallControlBackgrounds();
  InstallControlEmbeds();
  InstallControlFile();
  InstallControlClipboard();
}

}  // namespace npoveq::richtext::objects
