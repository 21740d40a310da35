// The font cache shared by the fonts, measuring and machine code of the
// Windows layer.
#pragma once

#include <string>

#include "richtext/core/Lorim.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

/// One record of the globals' font cache: one per distinct logical font,
/// for the life of the engine. The LOGFONTW that made the font is the key.
struct FontCacheRecord {
  HGDIOBJ font;
  int32_t point;
  LOGFONTW key;
  memory_ref ranges;  ///< GLYPHSET bytes, or 0
};

/// 1.0, except while text is written into a metafile for the PDF callback.
double& MetafileScale();

/// A font name (own or alternate) in either stored form, at most 64 units.
std::u16string FontName(const font_info& font, bool alternate);

/// The name the platform font is made with.
std::u16string FaceNameFor(const font_info& font);

}  // namespace npoveq::richtext::windows
