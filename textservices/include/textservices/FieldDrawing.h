// Drawing the smart fields the text control hands to the global callback:
// picture and plot fields from their resources, variable fields as
// templates.
#pragma once

#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::toolkit {
class Display;
}

namespace npoveq::equation {

/// The stand-in size of a picture or plot whose size is unknown.
inline constexpr int32_t kStandInFieldSize = 96;
/// From this developer level on an unknown picture is drawn at the
/// stand-in size.
inline constexpr int32_t kStandInPictureLevel = 7;

/// Draws the template object of the record (its rectangle, device context,
/// subref, template code) for the text:
/// - a plot (-62) at its resource's size (96 x 96 when unknown), standing
///   on the template's baseline;
/// - a picture (-61), only with a display: the template's resource, or for
///   a placed picture without subref the name the record carries; "[]"
///   draws nothing, nor does a picture of unknown size below developer
///   level 7 (from 7 on it is drawn at 96 x 96);
/// - a variable field (-60) as a template;
/// - nothing for any other code.
void DrawFieldTemplate(eq_object_rec* record, toolkit::Display* display,
                       const model::CArxCountedRef<model::MFormattedText>& text);

}  // namespace npoveq::equation
