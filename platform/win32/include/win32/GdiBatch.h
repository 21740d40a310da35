// A call of the layer's own, beyond the platform's: for the toolkit layer,
// which paints the many short strokes of a plot.
#pragma once

#include "win32/WinTypes.h"

namespace npoveq::win32 {

/// Fills `polygons` polygons (counts[i] points each, one after the other in
/// `points`) exactly as that many Polygon calls would: the same pixels, the
/// same metafile records and recorded calls. On a window or bitmap with no
/// pen and plain painting they are filled in one pass, which saves the
/// setting up of every call.
BOOL PolygonsEach(HDC dc, const POINT* points, const INT* counts, int polygons);

}  // namespace npoveq::win32
