// The plot stream's primitives: the stream version in force, the failure
// mark of a read, and the encodings of numbers, values and texts.
#include "plot/PlotStream.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "PlotStreamFormat.h"
#include "base/MessageBoxes.h"
#include "plot/PlotItem.h"

namespace npoveq::plot {
namespace {

std::int32_t streamVersion = kPlotStreamVersion;
bool streamFailed = false;

constexpr std::uint8_t kMarkFirstByte = 0xFF;
constexpr std::uint8_t kMarkSecondByte = 0xFE;

// Reads exactly `count` bytes or marks the stream failed; the bytes that
// were not there read as 0.
void ReadBytes(toolkit::Stream& source, std::uint8_t* bytes, std::size_t count) {
  std::size_t got = source.Read(bytes, count);
  if (got == count) return;
  std::memset(bytes + got, 0, count - got);
  MarkPlotStreamFailed();
}

void WriteBytes(toolkit::MemoryStream& sink, const std::uint8_t* bytes, std::size_t count) {
  sink.Write(bytes, count);
}

// The string of the units read. A string the memory did not suffice for
// comes out empty, which a plot would take for a text it never had: that
// is memory running out, not a shorter text.
shell::UnicodeString WholeText(const std::u16string& text) {
  shell::UnicodeString made(text.data(), static_cast<std::int32_t>(text.size()));
  if (made.Length() != static_cast<std::int32_t>(text.size())) throw std::bad_alloc();
  return made;
}

// Legacy bytes after the first `first` (already read, none of them 0), up
// to and including the zero byte.
shell::UnicodeString ReadLegacyText(toolkit::Stream& source, const std::uint8_t* first, int firstCount) {
  std::u16string text;
  for (int i = 0; i < firstCount; ++i) text.push_back(stream::LegacyCharacter(first[i]));
  int used = firstCount;
  while (true) {
    std::uint8_t byte = 0;
    if (source.Read(&byte, 1) != 1) {
      MarkPlotStreamFailed();
      break;
    }
    ++used;
    if (byte == 0) break;
    if (used == kMaxLegacyTextBytes) {
      // No zero byte within the limit: what fits is kept, the stream is bad.
      MarkPlotStreamFailed();
      break;
    }
    text.push_back(stream::LegacyCharacter(byte));
  }
  return WholeText(text);
}

shell::UnicodeString ReadUtf16Text(toolkit::Stream& source) {
  std::u16string text;
  while (true) {
    std::uint8_t unit[2];
    if (source.Read(unit, 2) != 2) {
      MarkPlotStreamFailed();
      break;
    }
    const auto value = static_cast<char16_t>(unit[0] | (unit[1] << 8));
    if (value == 0) break;
    if (static_cast<std::int32_t>(text.size()) == kMaxPlotTextLength) {
      MarkPlotStreamFailed();
      break;
    }
    text.push_back(value);
  }
  return WholeText(text);
}

std::int32_t WrittenLength(const shell::UnicodeString& text) {
  return std::min(text.Length(), kMaxPlotTextLength);
}

}  // namespace

std::int32_t PlotStreamVersion() { return streamVersion; }
void SetPlotStreamVersion(std::int32_t version) { streamVersion = version; }
bool PlotStreamFailed() { return streamFailed; }
void MarkPlotStreamFailed() { streamFailed = true; }
void ResetPlotStreamFailure() { streamFailed = false; }

void PlotWriteString(toolkit::MemoryStream& sink, const shell::UnicodeString& text) {
  const std::int32_t length = WrittenLength(text);
  if (length < text.Length()) {
    shell::LogMessage("plot stream: text of %d characters cut to %d\n", static_cast<int>(text.Length()),
                      static_cast<int>(length));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length) * 2 + 4);
  bytes.push_back(static_cast<char>(kMarkFirstByte));
  bytes.push_back(static_cast<char>(kMarkSecondByte));
  const char16_t* units = text.Chars();
  for (std::int32_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<char>(units[i] & 0xFF));
    bytes.push_back(static_cast<char>(units[i] >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  sink.Write(bytes.data(), bytes.size());
}

shell::UnicodeString PlotReadString(toolkit::Stream& source) {
  std::uint8_t first[2] = {0, 0};
  if (source.Read(first, 1) != 1) {
    MarkPlotStreamFailed();
    return {};
  }
  if (first[0] == 0) return {};
  if (first[0] != kMarkFirstByte) return ReadLegacyText(source, first, 1);
  if (source.Read(first + 1, 1) != 1) {
    MarkPlotStreamFailed();
    return WholeText(std::u16string(1, stream::LegacyCharacter(first[0])));
  }
  if (first[1] == kMarkSecondByte) return ReadUtf16Text(source);
  if (first[1] == 0) return WholeText(std::u16string(1, stream::LegacyCharacter(first[0])));
  return ReadLegacyText(source, first, 2);
}

std::int32_t PlotStringSize(const shell::UnicodeString& text) { return WrittenLength(text) * 2 + 4; }

void PlotWriteId(toolkit::MemoryStream& sink, std::int32_t value) {
  PlotWriteShort(sink, static_cast<std::int16_t>(value & 0xFFFF));
}

std::int32_t PlotReadId(toolkit::Stream& source) { return PlotReadShort(source); }

void PlotWriteShort(toolkit::MemoryStream& sink, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(bits & 0xFF),
                                 static_cast<std::uint8_t>(bits >> 8)};
  WriteBytes(sink, bytes, 2);
}

std::int16_t PlotReadShort(toolkit::Stream& source) {
  std::uint8_t bytes[2];
  ReadBytes(source, bytes, 2);
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void PlotWriteLong(toolkit::MemoryStream& sink, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16),
                                 static_cast<std::uint8_t>(bits >> 24)};
  WriteBytes(sink, bytes, 4);
}

std::int32_t PlotReadLong(toolkit::Stream& source) {
  std::uint8_t bytes[4];
  ReadBytes(source, bytes, 4);
  const std::uint32_t bits =
      bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  return static_cast<std::int32_t>(bits);
}

void PlotWriteByte(toolkit::MemoryStream& sink, std::uint8_t value) { WriteBytes(sink, &value, 1); }

std::uint8_t PlotReadByte(toolkit::Stream& source) {
  std::uint8_t byte;
  ReadBytes(source, &byte, 1);
  return byte;
}

void PlotWriteFloat(toolkit::MemoryStream& sink, double value) {
  // Narrowing a double beyond the float range is undefined; such a value
  // is stored as the infinity of its sign.
  float narrowed;
  if (std::isnan(value)) {
    narrowed = std::numeric_limits<float>::quiet_NaN();
  } else if (value > std::numeric_limits<float>::max()) {
    narrowed = std::numeric_limits<float>::infinity();
  } else if (value < -std::numeric_limits<float>::max()) {
    narrowed = -std::numeric_limits<float>::infinity();
  } else {
    narrowed = static_cast<float>(value);
  }
  std::uint32_t bits;
  std::memcpy(&bits, &narrowed, sizeof bits);
  PlotWriteLong(sink, static_cast<std::int32_t>(bits));
}

double PlotReadFloat(toolkit::Stream& source) {
  const auto bits = static_cast<std::uint32_t>(PlotReadLong(source));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PlotWriteValue(toolkit::MemoryStream& sink, const PlotValue& value) {
  PlotWriteShort(sink, static_cast<std::int16_t>(value.GetKind()));
  PlotWriteFloat(sink, value.IsKind(PlotValue::kFinite) ? value.GetReal() : 0.0);
}

PlotValue PlotReadValue(toolkit::Stream& source) {
  const std::int16_t kind = PlotReadShort(source);
  const double number = PlotReadFloat(source);
  PlotValue value;
  if (kind == PlotValue::kFinite) {
    value.SetReal(number);
  } else {
    value.SetKind(kind);
  }
  return value;
}

namespace stream {
namespace {

struct Section {
  std::int16_t type;
  std::u16string_view keyword;
};

// Type 17 shares the point keyword and reads back as a plane point.
constexpr Section kSections[] = {
    {kFunctionGraphType, u".Y_EQUAL"},
    {kXFunctionGraphType, u".X_EQUAL"},
    {kParametricGraphType, u".PARAM"},
    {kPointGraphType, u".FPOINT"},
    {kParabolaGraphType, u".PARABOLA"},
    {kCircleGraphType, u".CIRCLE"},
    {kEllipseGraphType, u".ELLIPSE"},
    {kHyperbolaGraphType, u".HYPERBOLA"},
    {kSegmentGraphType, u".SEGMENT"},
    {kPolarGraphType, u".R_EQUAL"},
    {kNumberLinePointType, u".NLNPOINT"},
    {kCompoundGraphType, u".COMPOUND"},
    {kNumberLineSegmentType, u".NLNSEG"},
    {kNumberLineRayType, u".NLNRAY"},
    {kNumberLineLineType, u".NLNLINE"},
    {kPolarPointType, u".FPOINT"},
    {kCurveGraphType, u".CURVE"},
    {kNormalCurveGraphType, u".NORMAL"},
    {kLabelType, u".LABEL"},
};

}  // namespace

char16_t LegacyCharacter(std::uint8_t byte) {
  switch (byte) {
    case 0x97:
    case 0xB8:
      return u'\u03C0';
    case 0xF0:
    case 0xCD:
      return u'\u212F';
    case 0xCE:
      return u'\u03B8';
    case 0xC4:
      return u'\u221E';
    case 0x9A:
      return u'\u00B1';
    default:
      break;
  }
  if (byte < 0x80) return byte;
  static const std::array<char16_t, 128> high = [] {
    std::array<char16_t, 128> table{};
    for (int i = 0; i < 128; ++i) {
      const char one = static_cast<char>(0x80 + i);
      // One byte at a time, so no pair of bytes is taken for a byte-order mark.
      shell::UnicodeString converted(&one, 1);
      table[i] = converted.Length() == 1 ? converted.Chars()[0] : static_cast<char16_t>(0x80 + i);
    }
    return table;
  }();
  return high[byte - 0x80];
}

std::u16string_view SectionKeyword(std::int32_t type) {
  for (const Section& section : kSections) {
    if (section.type == type) return section.keyword;
  }
  return {};
}

std::int16_t SectionType(std::u16string_view keyword) {
  // The first entry of a keyword is the type it reads back as.
  for (const Section& section : kSections) {
    if (section.keyword == keyword) return section.type;
  }
  return 0;
}

}  // namespace stream
}  // namespace npoveq::plot
