// What the engines and the model ask of the smart fields, installed once at
// start-up: the size of the picture or plot a field template shows, for
// measuring it; and the resource names a text's picture and plot fields
// show, which texts copied between test files carry along and rename.
#pragma once

#include <cstdint>

namespace npoveq::toolkit {
class Display;
}

namespace npoveq::equation {

/// Installs the field library's hooks into the equation engine (measuring
/// picture and plot fields) and the model (the modes of a text's variable
/// fields; the resource names of its picture and plot fields: collected,
/// picture embeds found, renamed; its variable fields evaluated and its
/// plots recomputed with a variable set).
void InstallFieldHooks();

/// The size in screen pixels of the picture or plot named by count UTF-16
/// units, in the database of the formatted text the ref-con value stands
/// for: a plot's pixel size, a picture's scaled size; -1 x -1 when there is
/// no such text, database or resource.
void FieldResourceSize(const char16_t* name, int32_t count, toolkit::Display* display, intptr_t text,
                       int32_t* width, int32_t* height);

}  // namespace npoveq::equation
