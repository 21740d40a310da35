// The toolkit resources that plots draw with: the plot fonts of class
// "RFont", the named colours of class "Color", the pens of class "Pen" and
// the fill patterns of classes "Patt" and "patterns". A class is the
// resource module of that name.
#pragma once

#include <string_view>

#include "toolkit/Drawing.h"
#include "toolkit/Types.h"

namespace npoveq::plot {

/// "FPLOT1", the font of numbers, names, captions and labels.
inline constexpr char kPlotFontName[] = "FPLOT1";
/// "FPLOTSYMBOL", the face that shows 'p' as π and 'e' as ℯ.
inline constexpr char kPlotSymbolFontName[] = "FPLOTSYMBOL";

/// A plot font at a size in points (the default font's face when the
/// resource is missing).
toolkit::Font PlotFont(std::string_view name, int size);
/// A named colour of class "Color"; the toolkit's own colour of that name
/// when the class lacks it, black when neither knows it.
toolkit::Colour PlotColour(std::string_view name);
/// A pattern of a class ("Patt", "patterns"); solid when unknown.
toolkit::Pattern PlotPattern(std::string_view className, std::string_view name);
/// A pen of class "Pen" ("Solid", "Dash1x1"); a solid black 1 x 1 pen when
/// unknown.
toolkit::Pen PlotPen(std::string_view name);

}  // namespace npoveq::plot
