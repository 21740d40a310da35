// eqdataresource: writes the plug-in's toolkit resource file with the
// equation data inside it, so that the plug-in starts without the data
// files beside it. The build runs it on the resource file and the files of
// equation/data.
//
// usage: eqdataresource <resource file> <output file> <name=file>...
//
// The output is the resource file unchanged, followed by a module "eqdata"
// with one string per data file, named after the file with "." as "_"
// ("text.exp" is "text_exp"). A data file is text in the Windows code page
// (as the plug-in reads it); each string holds the same characters, written
// as escapes where they are not printable ASCII.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Bytes 0x80 to 0x9F of the Windows code page; 0 where it has no character.
constexpr uint16_t kWindowsHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The quoted resource text of a data file; false (with the offset) at a
// byte the code page does not define.
bool QuoteText(const std::string& bytes, std::string& quoted, size_t& badOffset) {
  quoted = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    uint16_t c = byte;
    if (byte >= 0x80 && byte < 0xA0) c = kWindowsHigh[byte - 0x80];
    if (c == 0) {
      badOffset = i;
      return false;
    }
    switch (c) {
      case '\\':
        quoted += "\\\\";
        continue;
      case '"':
        quoted += "\\\"";
        continue;
      case '\n':
        quoted += "\\n";
        continue;
      case '\r':
        quoted += "\\r";
        continue;
      case '\t':
        quoted += "\\t";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
    quoted += escape;
  }
  quoted += '"';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: eqdataresource <resource file> <output file> <name=file>...\n";
    return 2;
  }
  std::string output;
  if (!ReadBytes(argv[1], output)) {
    std::cerr << "eqdataresource: cannot read " << argv[1] << "\n";
    return 1;
  }
  if (!output.empty() && output.back() != '\n') output += '\n';
  output += "\n# The equation data, written here from the data files at build time.\nmodule eqdata\n";
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::cerr << "eqdataresource: \"" << argument << "\" is not name=file\n";
      return 2;
    }
    std::string name = argument.substr(0, equals);
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    const std::string path = argument.substr(equals + 1);
    std::string bytes;
    if (!ReadBytes(path, bytes)) {
      std::cerr << "eqdataresource: cannot read " << path << "\n";
      return 1;
    }
    std::string quoted;
    size_t badOffset = 0;
    if (!QuoteText(bytes, quoted, badOffset)) {
      std::cerr << "eqdataresource: " << path << ": byte " << badOffset
                << " is no character of the code page\n";
      return 1;
    }
    output += "  string " + name + " " + quoted + "\n";
  }
  // Written aside and renamed, so an interrupted build leaves no half file.
  const std::string target = argv[2];
  const std::string partial = target + ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(output.data(), static_cast<std::streamsize>(output.size()));
    if (!file) {
      std::cerr << "eqdataresource: cannot write " << partial << "\n";
      return 1;
    }
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    std::cerr << "eqdataresource: cannot write " << target << "\n";
    return 1;
  }
  return 0;
}
