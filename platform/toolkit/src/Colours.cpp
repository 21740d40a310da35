// The toolkit's named colours.
#include "toolkit/Resources.h"
#include "toolkit/Types.h"

#include <iterator>

namespace npoveq::toolkit {

namespace {

// One table row: the name StandardColour matches against, and its red, green and blue as 0 to 255.
struct NamedEntry {
  const char* name;
  int r, g, b;
};

// Index order is the toolkit's colour numbering.
constexpr NamedEntry kNamed[] = {
    {"Transparent", 255, 255, 255}, {"Invert", 0, 0, 0},
    {"White", 255, 255, 255},       {"Black", 0, 0, 0},
    {"Gray", 128, 128, 128},        {"Red", 255, 0, 0},
    {"Green", 0, 255, 0},           {"Blue", 0, 0, 255},
    {"Yellow", 255, 255, 0},        {"Cyan", 0, 255, 255},
    {"Magenta", 255, 0, 255},       {"LightGray", 192, 192, 192},
};

}  // namespace

// Out-of-range indices give plain black. Otherwise the table's RGB is used, with index 0 marked
// transparent and index 1 marked invert. For example, index 5 gives 255, 0, 0 with neither flag.
Colour NamedColour(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kNamed))) {
    return Colour::FromRgb8(0, 0, 0);
  }
  Colour c = Colour::FromRgb8(kNamed[index].r, kNamed[index].g, kNamed[index].b);
  c.transparent = index == 0;
  c.invert = index == 1;
  return c;
}

// Scans in index order and fills colour through NamedColour on the first match, so a name carries
// its index's flags. On false, colour is left untouched.
bool StandardColour(std::string_view name, Colour& colour) {
  for (int i = 0; i < static_cast<int>(std::size(kNamed)); ++i) {
    if (SameName(kNamed[i].name, name)) {
      colour = NamedColour(i);
      return true;
    }
  }
  return false;
}

}  // namespace npoveq::toolkit
