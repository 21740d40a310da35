// A byte writer for plot stream tests: builds streams field by field,
// little-endian, independently of the plot library's own writers, so the
// tests can make streams of every version and damage them at will. Also
// keeps streams as seeds of the stream fuzz target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace npoveq::plot {

class StreamBytes {
 public:
  StreamBytes& Byte(std::uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  StreamBytes& Short(std::int32_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return Byte(bits & 0xFF).Byte(bits >> 8);
  }
  /// A flag is an int16.
  StreamBytes& Id(std::int32_t value) { return Short(value); }
  StreamBytes& Long(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  StreamBytes& Float(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Long(static_cast<std::int32_t>(bits));
  }
  /// A value: int16 kind, float number.
  StreamBytes& Value(std::int32_t kind, float number) { return Short(kind).Float(number); }
  /// The UTF-16 form: FF FE, the units, 00 00.
  StreamBytes& Text(std::u16string_view text) {
    Byte(0xFF).Byte(0xFE);
    for (char16_t unit : text) Short(unit);
    return Short(0);
  }
  /// The legacy form: the bytes and a zero byte.
  StreamBytes& Legacy(std::string_view text) {
    for (char c : text) Byte(static_cast<std::uint8_t>(c));
    return Byte(0);
  }

  std::vector<std::uint8_t> bytes;
};

/// With NPOVEQ_PLOT_STREAM_CORPUS set to a directory, keeps the bytes there
/// as a seed of the stream fuzz target.
inline void KeepStreamSeed(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const char* directory = std::getenv("NPOVEQ_PLOT_STREAM_CORPUS");
  if (directory == nullptr) return;
  std::ofstream(std::string(directory) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace npoveq::plot
