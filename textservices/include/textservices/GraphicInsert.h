// Putting a picture resource into a formatted text: as a ~graphic
// template, as a named background picture of the document, or, for a text
// outside any test file, as a 16-bit metafile object played from the
// resource's enhanced metafile.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "win32/WinTypes.h"

namespace npoveq::model {
class MFormattedText;
class MGraphicResource;
}  // namespace npoveq::model

namespace npoveq::plot {
class Plot;
}

namespace npoveq::equation {

/// Insertion modes: 1 puts a picture or plot template at the selection;
/// any other value a named background picture.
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

/// Stores the plot as a new "FPlot" resource of the text's test file and
/// gives its name (empty, with nothing inserted, when it cannot be
/// stored). Mode 1 pastes a ~function_plot template showing it at the
/// text's selection; any other mode places a background picture carrying
/// its name at the plot's size. The caller keeps the plot.
void InsertFunctionPlot(shell::UnicodeString& name, const model::CArxCountedRef<model::MFormattedText>& text,
                        plot::Plot& plot, int32_t mode);

}  // namespace npoveq::equation
