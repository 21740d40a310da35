// Plot resources looked up by class and name.
#include "plot/PlotResources.h"

#include "toolkit/Resources.h"

namespace npoveq::plot {

// Takes the named resource font and overrides only its size, so callers choose the size while the
// face comes from the resource.
toolkit::Font PlotFont(std::string_view name, int size) {
  toolkit::Font font = toolkit::ResourceFont(name);
  font.size = size;
  return font;
}

// A colour defined in the "Color" module wins; otherwise `StandardColour` is given the name and a
// starting value of `NamedColour(3)`.
toolkit::Colour PlotColour(std::string_view name) {
  if (const toolkit::Module* module = toolkit::FindModule("Color")) {
    if (const toolkit::ColourSpec* colour = module->FindColour(name)) return colour->colour;
  }
  toolkit::Colour colour = toolkit::NamedColour(3);
  toolkit::StandardColour(name, colour);
  return colour;
}

// Looks the pattern up in the module named by `className`; a missing module or pattern gives the
// solid pattern.
toolkit::Pattern PlotPattern(std::string_view className, std::string_view name) {
  if (const toolkit::Module* module = toolkit::FindModule(className)) {
    if (const toolkit::PatternSpec* pattern = module->FindPattern(name)) return pattern->rows;
  }
  return toolkit::kSolidPattern;
}

// A missing "Pen" module or pen name returns a default pen whose colour is `NamedColour(3)`.
toolkit::Pen PlotPen(std::string_view name) {
  toolkit::Pen pen;
  pen.colour = toolkit::NamedColour(3);
  const toolkit::Module* module = toolkit::FindModule("Pen");
  const toolkit::PenSpec* spec = module ? module->FindPen(name) : nullptr;
  if (spec == nullptr) return pen;
  pen.width = spec->width;
  pen.height = spec->height;
  pen.colour = spec->colour;
  // The pen's pattern is looked up in the same "Pen" module; an empty or unknown pattern name
  // keeps the default pattern.
  if (!spec->pattern.empty()) {
    if (const toolkit::PatternSpec* pattern = module->FindPattern(spec->pattern)) pen.pattern = pattern->rows;
  }
  return pen;
}

}  // namespace npoveq::plot
