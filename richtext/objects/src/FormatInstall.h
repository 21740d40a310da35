// What the keyed format plugs into the layers below it at start-up.
#pragma once

#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

/// Fills the objects layer's standard handlers and frame packing, and
/// installs the Windows layer's packer operations for pictures.
void InstallKeyedFormat(ObjectsLayer* layer);

}  // namespace npoveq::richtext::objects
