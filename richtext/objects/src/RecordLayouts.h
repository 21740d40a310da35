// Packing and unpacking of the document's own records in the keyed
// format, one pair per record; the standard handlers call them per key.
#pragma once

#include <string>

#include "KeyLayouts.h"
#include "richtext/core/Lorim.h"

namespace npoveq::richtext::objects {

/// Key 0: the document scalars. Reading sets the document's version first
/// (a version above the writer's reads as the writer's); a scale factor
/// with a half not above 0 reads as none.
void PackDocScalars(packer_rec* packer, lorim_rec* doc);
void UnpackDocScalars(packer_rec* packer, lorim_rec* doc);

/// Key 6: one character style (the copy given to its save procedure is
/// what is written). Reading resets the procedure slots, gives a point
/// size that is not above 0 ten points, and refuses a style that refers to
/// an embed.
void PackStyleRecord(lorim_rec* doc, packer_rec* packer, const style_info& style);
void UnpackStyleRecord(lorim_rec* doc, packer_rec* packer, int32_t version, style_info& style);

/// Key 7: one paragraph format; at most 32 tab stops are kept, the items of
/// any further stop are read and dropped.
void PackParRecord(packer_rec* packer, const par_info& par);
void UnpackParRecord(lorim_rec* doc, packer_rec* packer, int32_t version, par_info& par);

/// Key 8: one font, names as 128-byte texts; reading applies the name
/// replacements ("OVEQ" faces of older files, "Palatino", "Orvanta").
void PackFontRecord(packer_rec* packer, const font_info& font);
void UnpackFontRecord(lorim_rec* doc, packer_rec* packer, int32_t version, font_info& font);

/// A font record's name: counted, or zero-terminated when the flag says so.
std::u16string FontNameText(const uint16_t* name, bool zeroTerminated);

/// Key 23: one named style.
void PackNamedStyleRecord(packer_rec* packer, const named_style& style);
void UnpackNamedStyleRecord(lorim_rec* doc, packer_rec* packer, named_style& style);

/// Key 15: the document information with its text blocks; reading derives
/// the pagination bits as setting the information does.
void PackDocInfo(packer_rec* packer, const lorim_rec* doc);
void UnpackDocInfo(lorim_rec* doc, packer_rec* packer, int32_t version);

/// A byte block of document text as UTF-16: the mark removed from 16-bit
/// text, 8-bit text widened. Takes the block; returns the converted one.
memory_ref InfoTextToUnicode(lmm_globals* memory, memory_ref bytes, bool unicode);

/// Key 19: the engine's character definitions and colours.
void PackGlobalsRecord(packer_rec* packer, const lm_globals& globals);
void UnpackGlobalsRecord(packer_rec* packer, lm_globals& globals);
bool SameCharacterDefinitions(const lm_globals& a, const lm_globals& b);

}  // namespace npoveq::richtext::objects
