// Putting a picture resource into a formatted text: as a ~graphic
// template, as a named background picture of the document, or, for a text
// outside any test file, as a 16-bit metafile object played from the
// resource's enhanced metafile.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "win32/WinTypes.h"

namespace npoveq::model {
class MFormattedText;
class MGraphicResource;
}  // namespace npoveq::model

namespace npoveq::equation {

/// Insertion modes: 1 puts a ~graphic template at the selection; any
/// other value a named background picture.
inline constexpr int32_t kInsertAsTemplate = 1;
/// Kind word of a named background picture.
inline constexpr int16_t kNamedPictureKind = static_cast<int16_t>(0xFFC3);
/// Bytes of the name a background picture carries (zero-terminated).
inline constexpr int32_t kEmbedNameBytes = 32;

/// A new 16-bit metafile of the enhanced one's records whose window is the
/// enhanced picture's frame, so that a player mapping it onto any
/// rectangle draws the whole picture there (the caller deletes it). Null
/// when the picture has no frame or cannot be played.
HMETAFILE ConvertToWindowsMetafile(HENHMETAFILE metafile);

/// Puts the picture into the text at its selection. In a text of a test
/// file the resource counts one more use; mode 1 inserts a ~graphic
/// template naming it, any other mode a background picture carrying its
/// name at its scaled size. A text outside any test file gets the
/// picture's metafile, as a 16-bit metafile object at the insertion point
/// at its pixel size (nothing when it has none). Nothing for an empty
/// picture.
void InsertGraphicIntoText(const model::CArxCountedRef<model::MFormattedText>& text,
                           const model::CArxCountedRef<model::MGraphicResource>& picture, int32_t mode);

}  // namespace npoveq::equation
