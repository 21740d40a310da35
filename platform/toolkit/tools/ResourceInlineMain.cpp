// resourceinline: writes a resource file whose images are inside it. The
// source file names its images as files beside it ("image NAME
// file=..."), which a person can review; the file that goes beside the
// plug-in, and that the installer copies alone, must carry them. The build
// runs this on the source file.
//
// usage: resourceinline <resource file> <output file>
//
// Every "image NAME file=..." line becomes "image NAME bytes=N png="...""
// with the file's bytes in base64 (and a comment naming the file); every
// other line is copied unchanged. Only PNG files of at most 32 KB are
// taken, as the reader takes no more inline.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr size_t kMaxInlineBytes = 32u << 10;

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Splits "  image NAME file="x.png"" into its indentation, name and file;
// false for any other line.
bool ImageFileRecord(const std::string& line, std::string& indent, std::string& name, std::string& file) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, 6, "image ") != 0) return false;
  indent = line.substr(0, start);
  const size_t nameStart = line.find_first_not_of(' ', start + 6);
  const size_t nameEnd = line.find(' ', nameStart);
  if (nameStart == std::string::npos || nameEnd == std::string::npos) return false;
  name = line.substr(nameStart, nameEnd - nameStart);
  const std::string rest = line.substr(line.find_first_not_of(' ', nameEnd));
  if (rest.size() < 8 || rest.compare(0, 6, "file=\"") != 0 || rest.back() != '"') return false;
  file = rest.substr(6, rest.size() - 7);
  return file.find_first_of("\"\\") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: resourceinline <resource file> <output file>\n";
    return 2;
  }
  const std::string source = argv[1];
  std::string text;
  if (!ReadBytes(source, text)) {
    std::cerr << "resourceinline: cannot read " << source << "\n";
    return 1;
  }
  const size_t slash = source.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : source.substr(0, slash);
  std::string output;
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string indent, name, file;
    if (!ImageFileRecord(line, indent, name, file)) {
      output += line + "\n";
      continue;
    }
    std::string bytes;
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos ||
        !ReadBytes(directory + "/" + file, bytes)) {
      std::cerr << "resourceinline: " << where << "cannot read image file \"" << file << "\"\n";
      return 1;
    }
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
      std::cerr << "resourceinline: " << where << "\"" << file << "\" is not a PNG file\n";
      return 1;
    }
    if (bytes.size() > kMaxInlineBytes) {
      std::cerr << "resourceinline: " << where << "\"" << file << "\" is larger than 32 KB\n";
      return 1;
    }
    output += indent + "# " + name + " from " + file + "\n";
    output += indent + "image " + name + " bytes=" + std::to_string(bytes.size()) + " png=\"" + Base64(bytes) + "\"\n";
  }
  // Written aside and renamed, so an interrupted build leaves no half file.
  const std::string target = argv[2];
  const std::string partial = target + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(output.data(), static_cast<std::streamsize>(output.size()));
    if (!out) {
      std::cerr << "resourceinline: cannot write " << partial << "\n";
      return 1;
    }
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    std::cerr << "resourceinline: cannot write " << target << "\n";
    return 1;
  }
  return 0;
}
