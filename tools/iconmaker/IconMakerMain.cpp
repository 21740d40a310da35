// iconmaker: draws the plug-in's own icons in code and writes them as PNG
// files, so that every picture of the resource file can be made again and
// reviewed as a program rather than as pixels.
//
// usage: iconmaker <directory> [<sheet>]  writes <module>-<name>.png for
//                                         every icon, and the sheet (a PNG
//                                         of all of them at four times
//                                         their size) when named
//        iconmaker --check <directory>    draws every icon and compares it
//                                         with the file there; 1 when any
//                                         differs or is missing
//
// Shapes are sampled 4 x 4 times a pixel, so edges are smooth and the
// output is the same on every machine (no fonts: letters come from a
// 5 x 7 table below).
#include "toolkit/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using npoveq::toolkit::Image;

struct Rgb {
  double r, g, b;
};

Rgb FromHex(unsigned v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// Straight (not premultiplied) colour and coverage per pixel, painted over.
class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width * height)) {}

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Paints `colour` where `inside` holds, weighted by the share of the
  // pixel's samples inside.
  void Fill(const std::function<bool(double, double)>& inside, Rgb colour, double opacity = 1.0) {
    constexpr int kSamples = 4;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
          }
        }
        if (hits) Over(x, y, colour, opacity * hits / (kSamples * kSamples));
      }
    }
  }

  // A whole pixel, no smoothing (letters).
  void Pixel(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) Over(x, y, colour, 1.0);
  }

  std::unique_ptr<Image> ToImage(int scale = 1) const {
    auto image = Image::Create(width_ * scale, height_ * scale, 32);
    for (int y = 0; y < height_ * scale; ++y) {
      for (int x = 0; x < width_ * scale; ++x) {
        const Px& p = pixels_[static_cast<size_t>((y / scale) * width_ + x / scale)];
        auto byte = [](double v) {
          return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        const std::uint32_t a = byte(p.a);
        const std::uint32_t argb =
            a == 0 ? 0 : (a << 24) | (byte(p.c.r) << 16) | (byte(p.c.g) << 8) | byte(p.c.b);
        std::memcpy(image->Row(y) + x * 4, &argb, 4);
      }
    }
    return image;
  }

 private:
  struct Px {
    Rgb c{0, 0, 0};
    double a = 0;
  };
  void Over(int x, int y, Rgb colour, double alpha) {
    Px& p = pixels_[static_cast<size_t>(y * width_ + x)];
    const double out = alpha + p.a * (1 - alpha);
    if (out <= 0) return;
    auto mix = [&](double src, double dst) { return (src * alpha + dst * p.a * (1 - alpha)) / out; };
    p.c = {mix(colour.r, p.c.r), mix(colour.g, p.c.g), mix(colour.b, p.c.b)};
    p.a = out;
  }

  int width_;
  int height_;
  std::vector<Px> pixels_;
};

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

auto Box(double left, double top, double right, double bottom) {
  return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

auto Disc(double cx, double cy, double radius) {
  return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; };
}

// A polyline of the given width.
auto Stroke(std::vector<std::pair<double, double>> points, double width) {
  return [points = std::move(points), width](double x, double y) {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      if (SegmentDistance(x, y, points[i].first, points[i].second, points[i + 1].first,
                          points[i + 1].second) <= width / 2) {
        return true;
      }
    }
    return false;
  };
}

// A filled triangle.
auto Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
  return [=](double x, double y) {
    auto side = [&](double x1, double y1, double x2, double y2) {
      return (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
    };
    const double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
  };
}

// Capital letters, 5 x 7, a row a string, top row first.
const char* const kLetters[26][7] = {
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
};

void Letter(Canvas& canvas, char letter, int left, int top, Rgb colour) {
  const auto& rows = kLetters[letter - 'A'];
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 5; ++x) {
      if (rows[y][x] == '#') canvas.Pixel(left + x, top + y, colour);
    }
  }
}

const Rgb kGreen = FromHex(0x1F9A2E);
const Rgb kDark = FromHex(0x3A3A3A);
const Rgb kRed = FromHex(0xD02020);
const Rgb kWhite = FromHex(0xFFFFFF);
const Rgb kBookBlue = FromHex(0x2B55A8);
const Rgb kPage = FromHex(0xF4F1E6);
const Rgb kButtonEdge = FromHex(0x5A6478);
const Rgb kButtonFace = FromHex(0xFAFAFA);
const Rgb kSelected = FromHex(0x1F4E9C);
const Rgb kMarkOrange = FromHex(0xE8741A);

Canvas Tick() {
  Canvas c(10, 10);
  c.Fill(Stroke({{1.3, 5.2}, {3.8, 7.9}, {8.8, 1.6}}, 2.0), kGreen);
  return c;
}

Canvas Padlock(Rgb colour) {
  Canvas c(10, 10);
  // The shackle: the upper half of a ring, legs down into the body.
  c.Fill(
      [](double x, double y) {
        const double d = std::hypot(x - 5, y - 4);
        const bool leg = (x >= 2 && x <= 3.4) || (x >= 6.6 && x <= 8);
        return (y <= 4 && d >= 1.6 && d <= 3.0) || (leg && y > 4 && y < 5.5);
      },
      colour);
  c.Fill(Box(1, 5, 9, 10), colour);
  c.Fill(Box(4.5, 6.5, 5.5, 8.5), kWhite);  // the keyhole
  return c;
}

// A closed book seen from the front, its pages showing at the right and
// bottom; `left` and `width` place it in the icon.
void Book(Canvas& c, double left, double width) {
  c.Fill(Box(left + 1, 1.5, left + width, 9.5), FromHex(0x8A8A8A));  // the pages' edge
  c.Fill(Box(left + 1, 1.5, left + width - 0.75, 8.75), kPage);
  c.Fill(Box(left, 0.5, left + width - 1, 8.5), kBookBlue);
  c.Fill(Box(left + 1.2, 0.5, left + 2, 8.5), FromHex(0x163572));  // the spine's edge
}

Canvas BookOnly() {
  Canvas c(10, 10);
  Book(c, 1, 8);
  return c;
}

Canvas BookArrow(bool up) {
  Canvas c(10, 10);
  Book(c, 0, 6);
  const double tip = up ? 0.5 : 9.5, base = up ? 4.5 : 5.5, end = up ? 9.5 : 0.5;
  c.Fill(Triangle(6.0, base, 10.0, base, 8.0, tip), kDark);
  c.Fill(Box(7.3, std::min(base, end), 8.7, std::max(base, end)), kDark);
  return c;
}

Canvas AnswerE() {
  Canvas c(12, 10);
  c.Fill(
      [](double x, double y) {
        const double rx = std::max({0.0, 2.0 - x, x - 10.0}), ry = std::max({0.0, 2.0 - y, y - 8.0});
        return std::hypot(rx, ry) <= 2.0;
      },
      kGreen);
  Letter(c, 'E', 4, 2, kWhite);  // the E sits at rows 1..7 a pixel lower: centred by eye
  return c;
}

Canvas Pin() {
  Canvas c(16, 16);
  // A push pin leaning right: the needle, then the head over it.
  c.Fill(Stroke({{6.0, 10.0}, {1.5, 14.5}}, 1.2), FromHex(0x707070));
  c.Fill(Stroke({{7.5, 8.5}, {11.5, 4.5}}, 5.0), kRed);
  c.Fill(Disc(12.0, 4.0, 3.4), FromHex(0xE04040));
  c.Fill(Stroke({{4.5, 7.5}, {8.5, 11.5}}, 1.8), FromHex(0xA01818));  // the plate under the head
  c.Fill(Disc(12.6, 3.0, 1.0), kWhite, 0.6);                          // a highlight
  return c;
}

Canvas AnswerButton(char letter, bool selected) {
  Canvas c(20, 20);
  c.Fill(Disc(10, 10, 9.5), kButtonEdge);
  c.Fill(Disc(10, 10, 8.3), selected ? kSelected : kButtonFace);
  Letter(c, letter, 8, 6, selected ? kWhite : FromHex(0x202020));
  return c;
}

// The marks of the question list, 12 x 12.

// A bookmark ribbon hanging from the top, its foot cut in a notch.
Canvas Bookmark() {
  Canvas c(12, 12);
  c.Fill(
      [](double x, double y) {
        if (x < 2.5 || x > 9.5 || y < 0.5) return false;
        return y <= 11.5 - 3.0 * (1.0 - std::abs(x - 6.0) / 3.5);
      },
      kMarkOrange);
  c.Fill(Box(2.5, 0.5, 9.5, 1.5), FromHex(0xA04A00));  // the fold at the top
  return c;
}

Canvas CorrectMark() {
  Canvas c(12, 12);
  c.Fill(Stroke({{1.5, 6.3}, {4.6, 9.6}, {10.6, 2.0}}, 2.2), kGreen);
  return c;
}

Canvas IncorrectMark() {
  Canvas c(12, 12);
  c.Fill(Stroke({{2.2, 2.2}, {9.8, 9.8}}, 2.2), kRed);
  c.Fill(Stroke({{9.8, 2.2}, {2.2, 9.8}}, 2.2), kRed);
  return c;
}

// An arrow pointing left, at the row of the question shown.
Canvas YouAreHere() {
  Canvas c(12, 12);
  c.Fill(Triangle(0.5, 6.0, 6.5, 0.5, 6.5, 11.5), kSelected);
  c.Fill(Box(6.0, 3.8, 11.5, 8.2), kSelected);
  return c;
}

struct Icon {
  std::string module;
  std::string name;
  Canvas canvas;
};

std::vector<Icon> AllIcons() {
  std::vector<Icon> icons;
  icons.push_back({"OVIcons", "CorrectAnswerMark", Tick()});
  icons.push_back({"OVIcons", "LockAnsPos", Padlock(kDark)});
  icons.push_back({"OVIcons", "LockAnsPosRed", Padlock(kRed)});
  icons.push_back({"OVIcons", "BookBI", BookOnly()});
  icons.push_back({"OVIcons", "BookArrowUp", BookArrow(true)});
  icons.push_back({"OVIcons", "BookArrowDown", BookArrow(false)});
  icons.push_back({"CExam", "IconEAnsGrn", AnswerE()});
  icons.push_back({"TBarIcons", "CMD_Pin", Pin()});
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    icons.push_back({"NPIcons", std::string("IconAns") + letter, AnswerButton(letter, false)});
    icons.push_back({"NPIcons", std::string("IconAns") + letter + "Select", AnswerButton(letter, true)});
  }
  icons.push_back({"NPIcons", "IconMark", Bookmark()});
  icons.push_back({"NPIcons", "IconCorrect", CorrectMark()});
  icons.push_back({"NPIcons", "IconIncorrect", IncorrectMark()});
  icons.push_back({"NPIcons", "IconYouAreHere", YouAreHere()});
  return icons;
}

// Every icon four times its size on a grey and white checker (so that
// transparency shows), eight a row.
std::vector<std::uint8_t> ContactSheet(const std::vector<Icon>& icons) {
  constexpr int kScale = 4, kCell = 22 * kScale, kPerRow = 8;
  const int rows = static_cast<int>((icons.size() + kPerRow - 1) / kPerRow);
  auto sheet = Image::Create(kCell * kPerRow, kCell * rows, 32);
  for (int y = 0; y < sheet->Height(); ++y) {
    for (int x = 0; x < sheet->Width(); ++x) {
      const std::uint32_t v = ((x / 8 + y / 8) % 2) ? 0xFFFFFFFFu : 0xFFDDDDDDu;
      std::memcpy(sheet->Row(y) + x * 4, &v, 4);
    }
  }
  for (size_t i = 0; i < icons.size(); ++i) {
    auto big = icons[i].canvas.ToImage(kScale);
    const int left = static_cast<int>(i % kPerRow) * kCell + kScale,
              top = static_cast<int>(i / kPerRow) * kCell + kScale;
    for (int y = 0; y < big->Height(); ++y) {
      for (int x = 0; x < big->Width(); ++x) {
        const std::uint32_t src = big->Argb(x, y);
        std::uint32_t dst;
        std::memcpy(&dst, sheet->Row(top + y) + (left + x) * 4, 4);
        const std::uint32_t a = src >> 24;
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
          out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
        }
        std::memcpy(sheet->Row(top + y) + (left + x) * 4, &out, 4);
      }
    }
  }
  return npoveq::toolkit::EncodePng(*sheet);
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if ((argc != 2 && argc != 3) || (argc == 3 && std::string(argv[1]).starts_with("-") && !check)) {
    std::cerr << "usage: iconmaker <directory> [<sheet>] | iconmaker --check <directory>\n";
    return 2;
  }
  const std::string directory = check ? argv[2] : argv[1];
  const std::string sheet = !check && argc == 3 ? argv[2] : "";
  const std::vector<Icon> icons = AllIcons();
  int faults = 0;
  for (const Icon& icon : icons) {
    const std::string path = directory + "/" + icon.module + "-" + icon.name + ".png";
    const std::vector<std::uint8_t> png = npoveq::toolkit::EncodePng(*icon.canvas.ToImage());
    if (png.empty()) {
      std::cerr << "iconmaker: cannot encode " << icon.name << "\n";
      return 1;
    }
    if (check) {
      if (ReadBytes(path) != png) {
        std::cerr << "iconmaker: " << path << " differs from what the program draws\n";
        ++faults;
      }
    } else if (!WriteBytes(path, png)) {
      std::cerr << "iconmaker: cannot write " << path << "\n";
      return 1;
    }
  }
  if (!sheet.empty() && !WriteBytes(sheet, ContactSheet(icons))) {
    std::cerr << "iconmaker: cannot write " << sheet << "\n";
    return 1;
  }
  return faults ? 1 : 0;
}
