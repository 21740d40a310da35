// The plot stream's layout, and the section keywords (private to the plot
// library).
//
// Little-endian, no padding. Field types:
//   int16 2, int32 4, byte 1, float 4 (IEEE single), flag 2 (an int16 read
//   sign-extended into a 32-bit field), value 6 (int16 kind 0 -inf, 1
//   finite, 2 +inf, 3 undefined; then a float, 0 unless finite),
//   text: FF FE, UTF-16 units, 00 00 (at most 1022 units; written cut
//   there), or, read only, legacy bytes up to a zero byte (at most 1024
//   with the zero): Windows-1252 but 0x97, 0xB8 π, 0xF0, 0xCD ℯ, 0xCE θ,
//   0xC4 ∞, 0x9A ±.
//
// Stream:
//   int32 version (6 written; below 7 read; it gates every record below)
//   text  kind "cartesian" | "polar" | "numberline"; an empty frame writes
//         the empty text and no frame record, so its sections still read
//   frame record of that kind
//   per graph in slot order: text keyword, graph record (at most 15)
//   text  ".END"
//
// Frame base: int16 top, left, height, width; text title; byte font size;
//   version < 4: int16 skipped; else flag hidden.
// Axis: int16 tick spacing (>= 1 when read), int16 label interval (>= 1);
//   text step; float step (0 or not finite: set from the step text as
//   SetStepText does, 1 when that is 0); text name; int16 pen width, pen
//   height; flag show ticks, show numbers; version >= 5: text step
//   evaluator (else the step text); version >= 6: flag arrow low, arrow
//   high (else 1, 1).
// AxisFrame: frame base, horizontal axis, flag centred, text x minimum,
//   float x minimum, text x centre, float x centre; version >= 6: text x
//   caption, flag horizontal (else 1).
// PlaneFrame: AxisFrame, vertical axis, int16 grid style, byte reserved,
//   text y minimum, float y minimum, text y centre, float y centre; version
//   >= 6: text y caption, flag horizontal (else 0).
// "numberline" is an AxisFrame whose axis name is cleared after reading.
//
// Graph header: flag shown, int16 colour, int16 dash, int16 pattern (8).
// Sampled part: int16 sampling mode, int32 resolution (clamped to
//   1 .. kMaxSamplingResolution when read), int16 relation (8).
// Function: header, sampled, text display, text evaluator; version >= 2:
//   text lower, text upper, value lower, value upper; else the two texts,
//   evaluated. Curve: int16 n (0 .. 8), n point records, int16 kind, texts
//   A, B, C, lower, upper. Normal: texts mean, deviation, flag, texts shade
//   from, shade to.
// X-function: as a function, but version >= 5: upper text, lower text,
//   upper value, lower value; else upper text, lower text.
// Polar: header, sampled, display, evaluator; version >= 5: θ start text,
//   θ end text, floats θ start, θ end; else the texts, evaluated.
// Parametric: header, sampled, f, g display, f, g evaluator, t start text,
//   t end text, float h, float k, flag mirror; version >= 4: floats t start,
//   t end. Parabola: texts a, along, across; int16 form; version >= 1:
//   float a. Circle, ellipse: texts a, b, h, k; int16 translated (t texts
//   "-3.15" .. "3.15" and resolution 20 after reading). Hyperbola: texts a,
//   b, h, k; int16 form; version >= 1: floats a, b (resolution 15 after
//   reading).
// Point: header, int16 kind, texts x, x evaluator, y, y evaluator; label:
//   version >= 2 a text, else one byte; int16 label angle; float arrow
//   angle; int16 style; int16 label mode; version >= 3: flag polar.
// Segment: header, then both ends as whole point records (read as type 0).
// Compound: header, int16 n (0 .. 15), n int16 slots (as after compacting).
//
// Example: a plot with an empty frame and no graphs is
//   06 00 00 00  FF FE 00 00  FF FE 2E 00 45 00 4E 00 44 00 00 00
//   (version 6, the empty kind text, ".END").
//
// Written by WritePlot and the Write operations, measured by
// GetPlotStreamSize and the AddSize operations, read by ReadPlot and the
// reading constructors; tested in PlotStreamTest.
#pragma once

#include <cstdint>
#include <string_view>

namespace npoveq::plot::stream {

inline constexpr char16_t kCartesianKindText[] = u"cartesian";
inline constexpr char16_t kPolarKindText[] = u"polar";
inline constexpr char16_t kNumberLineKindText[] = u"numberline";
inline constexpr char16_t kEndKeyword[] = u".END";

/// A compound stores at most this many slots; a curve at most this many
/// points.
inline constexpr std::int32_t kMaxCompoundSlots = 15;
inline constexpr std::int32_t kMaxCurvePoints = 8;

/// The character of a byte of a legacy 8-bit text: the system code page,
/// except the seven bytes that older plots used for their symbols.
char16_t LegacyCharacter(std::uint8_t byte);

/// The section keyword of a type code; empty for a type without one.
std::u16string_view SectionKeyword(std::int32_t type);
/// The type code a keyword reads back as; 0 for an unknown keyword.
std::int16_t SectionType(std::u16string_view keyword);

}  // namespace npoveq::plot::stream
