// A small writer of Rich Text Format for the import tests and the fuzz
// seeds: a header with font and colour tables, then words, groups and
// escaped text appended in order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace npoveq::richtext::objects::testing {

class RtfWriter {
 public:
  struct Colour {
    int red, green, blue;
  };
  /// Starts the document group with \rtf1\ansi, the fonts (number, name)
  /// and the colours; entry 0 of the colour table is the automatic one.
  explicit RtfWriter(std::vector<std::pair<int, std::string>> fonts = {{0, "Times New Roman"}},
                     std::vector<Colour> colours = {}) {
    out_ = "{\\rtf1\\ansi\\deff0";
    if (!fonts.empty()) {
      out_ += "{\\fonttbl";
      for (const auto& [number, name] : fonts) {
        out_ += "{\\f" + std::to_string(number) + "\\fswiss\\fcharset0 " + name + ";}";
      }
      out_ += "}";
    }
    if (!colours.empty()) {
      out_ += "{\\colortbl;";
      for (const Colour& c : colours) {
        out_ += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" +
                std::to_string(c.blue) + ";";
      }
      out_ += "}";
    }
    out_ += "\n";
  }
  RtfWriter& Word(const std::string& word) {
    out_ += "\\" + word + " ";
    return *this;
  }
  RtfWriter& Open() {
    out_ += "{";
    return *this;
  }
  RtfWriter& Close() {
    out_ += "}";
    return *this;
  }
  /// Text with the RTF specials escaped and bytes above 0x7F as hex.
  RtfWriter& Text(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
      if (c == '\\' || c == '{' || c == '}') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c >= 0x80) {
        out_ += "\\'";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    return *this;
  }
  RtfWriter& Raw(const std::string& raw) {
    out_ += raw;
    return *this;
  }
  /// A table row of the cell edges (twips) and cell texts.
  RtfWriter& Row(const std::vector<int>& edges, const std::vector<std::string>& cells,
                 const std::string& cellWords = "") {
    out_ += "\\trowd ";
    for (int edge : edges) {
      out_ += cellWords + "\\cellx" + std::to_string(edge) + " ";
    }
    out_ += "\\intbl ";
    for (const std::string& cell : cells) {
      Text(cell);
      out_ += "\\cell ";
    }
    out_ += "\\row\n";
    return *this;
  }
  std::string Finish() const { return out_ + "}"; }
  std::vector<uint8_t> Bytes() const {
    std::string done = Finish();
    return {done.begin(), done.end()};
  }

 private:
  std::string out_;
};

}  // namespace npoveq::richtext::objects::testing
