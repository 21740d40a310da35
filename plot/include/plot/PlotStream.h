// The plot stream: the compact little-endian byte form in which a plot is
// stored (its frame and up to 15 graph sections), the operations that
// write, measure and read a whole plot, the "FPlot" resource wrapper around
// it, and the primitives with which every frame and graph record writes and
// reads its fields. The byte layout is described in src/PlotStreamFormat.h.
//
// Readers never pass the end of their source: a read past it gives 0 (an
// empty text) and marks the stream failed, as does a count or a text beyond
// its limit; the callers look at the mark once after a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/UnicodeString.h"
#include "plot/PlotValue.h"
#include "toolkit/Streams.h"

namespace npoveq::plot {

class Plot;

/// The version every writer writes; readers take every version below
/// kFirstUnsupportedPlotVersion.
inline constexpr std::int32_t kPlotStreamVersion = 6;
inline constexpr std::int32_t kFirstUnsupportedPlotVersion = 7;
/// A UTF-16 text holds at most this many characters.
inline constexpr std::int32_t kMaxPlotTextLength = 1022;
/// A legacy 8-bit text takes at most this many bytes, its zero included.
inline constexpr std::int32_t kMaxLegacyTextBytes = 1024;

/// The stream version in force: it gates the fields of every record from
/// the start of a read or write until the next one (process-wide).
std::int32_t PlotStreamVersion();
void SetPlotStreamVersion(std::int32_t version);
/// Set by a read past the end of the source or a value beyond its limit;
/// cleared by ReadPlot and by ResetPlotStreamFailure.
bool PlotStreamFailed();
void MarkPlotStreamFailed();
void ResetPlotStreamFailure();

// Primitives. Writers write at the sink's position; readers read at the
// source's position and advance.

/// The UTF-16 form: FF FE, the units, a 0 unit. A text longer than
/// kMaxPlotTextLength is cut there (and the cut logged).
void PlotWriteString(toolkit::MemoryStream& sink, const shell::UnicodeString& text);
/// Either form: FF FE selects UTF-16, anything else the legacy 8-bit form
/// (Windows-1252, with π, ℯ, θ, ∞ and ± at seven fixed bytes). A text
/// beyond its limit or cut by the end of the source fails the stream and
/// keeps only what fits.
shell::UnicodeString PlotReadString(toolkit::Stream& source);
/// The bytes PlotWriteString writes for the text.
std::int32_t PlotStringSize(const shell::UnicodeString& text);
/// A flag: the low 16 bits of the value; read back sign-extended.
void PlotWriteId(toolkit::MemoryStream& sink, std::int32_t value);
std::int32_t PlotReadId(toolkit::Stream& source);
void PlotWriteShort(toolkit::MemoryStream& sink, std::int16_t value);
std::int16_t PlotReadShort(toolkit::Stream& source);
void PlotWriteLong(toolkit::MemoryStream& sink, std::int32_t value);
std::int32_t PlotReadLong(toolkit::Stream& source);
void PlotWriteByte(toolkit::MemoryStream& sink, std::uint8_t value);
std::uint8_t PlotReadByte(toolkit::Stream& source);
/// IEEE single precision: the double is narrowed when written and widened
/// when read.
void PlotWriteFloat(toolkit::MemoryStream& sink, double value);
double PlotReadFloat(toolkit::Stream& source);
/// The int16 kind, then the number as a float (0 unless finite); a kind
/// outside 0 .. 3 reads as undefined.
void PlotWriteValue(toolkit::MemoryStream& sink, const PlotValue& value);
PlotValue PlotReadValue(toolkit::Stream& source);

/// Sizes of the fixed-width fields.
inline constexpr std::int32_t kPlotIdSize = 2;
inline constexpr std::int32_t kPlotShortSize = 2;
inline constexpr std::int32_t kPlotLongSize = 4;
inline constexpr std::int32_t kPlotByteSize = 1;
inline constexpr std::int32_t kPlotFloatSize = 4;
inline constexpr std::int32_t kPlotValueSize = 6;

/// Writes the whole stream of the plot (version 6) at the sink's position.
/// Compacts the plot's graph list first, so compounds store the slots their
/// members have afterwards; graphs of a type without a section are left out.
void WritePlot(Plot& plot, toolkit::MemoryStream& sink);
/// The exact number of bytes WritePlot writes for the plot; the list is not
/// compacted.
std::int32_t GetPlotStreamSize(const Plot& plot);
/// Builds a new plot from the stream at the source's position (the version
/// word). Always delivers a plot; true when the stream was read whole up to
/// ".END". A bad stream (a version from 7, an unknown keyword, data that
/// ends early or breaks a limit) keeps the graphs read whole before the
/// fault and gets an EmptyPlotFrame. Memory that runs out throws
/// std::bad_alloc and leaves the given plot as it was.
bool ReadPlot(toolkit::Stream& source, std::unique_ptr<Plot>& plot);

/// The data of an "FPlot" resource: a 32-bit zero, the stream, and 8 zero
/// bytes of no meaning.
std::vector<std::uint8_t> WritePlotResource(Plot& plot);
/// Reads the data of an "FPlot" resource: skips the leading word and reads
/// the stream; whatever follows ".END" is ignored. Data shorter than the
/// word gives an empty plot and false.
bool ReadPlotResource(const std::uint8_t* data, std::size_t size, std::unique_ptr<Plot>& plot);

}  // namespace npoveq::plot
