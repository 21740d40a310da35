// buttonart: draws the plug-in's button pictures in code: the palette
// icons of every template and symbol key (face and pressed face), the
// language button icons, the character button faces, the theme faces of
// the command buttons, and a small downloadable button-image file for
// tests. Shapes are cairo paths; characters come from the fonts the setup
// installs, opened by file (not through fontconfig) with hinting off, so
// the same machine setup draws the same bytes every time.
//
// usage: buttonart <resources directory> [<sheet>]
//            writes icons/<module>-<name>.png for every picture and
//            testing/npextra.dat, and the sheet (a PNG of all pictures at
//            three times their size) when named
//        buttonart --check <resources directory>
//            draws everything and compares it with the files there; 1 when
//            any differs or is missing
#include "toolkit/Image.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using npoveq::toolkit::Image;

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

constexpr Rgb Hex(unsigned v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// ---------------------------------------------------------------------------
// Fonts, by file. A character is drawn in the first font that has it.

const char* const kMathFont = "/usr/share/fonts/opentype/stix/STIXGeneral-Regular.otf";
const char* const kMathItalicFont = "/usr/share/fonts/opentype/stix/STIXGeneral-Italic.otf";
const char* const kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSansBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Fonts {
 public:
  Fonts() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~Fonts() {
    for (auto& [path, face] : faces_) {
      cairo_font_face_destroy(face.cairo);
      FT_Done_Face(face.ft);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Null when the file cannot be read (the caller reports it).
  cairo_font_face_t* Face(const std::string& path) {
    Entry* entry = Load(path);
    return entry != nullptr ? entry->cairo : nullptr;
  }
  bool Has(const std::string& path, char32_t c) {
    Entry* entry = Load(path);
    return entry != nullptr && FT_Get_Char_Index(entry->ft, c) != 0;
  }
  bool Failed() const { return failed_; }

 private:
  struct Entry {
    FT_Face ft = nullptr;
    cairo_font_face_t* cairo = nullptr;
  };
  Entry* Load(const std::string& path) {
    auto it = faces_.find(path);
    if (it != faces_.end()) return &it->second;
    Entry entry;
    if (library_ == nullptr || FT_New_Face(library_, path.c_str(), 0, &entry.ft) != 0) {
      std::cerr << "buttonart: cannot read the font " << path << "\n";
      failed_ = true;
      return nullptr;
    }
    entry.cairo = cairo_ft_font_face_create_for_ft_face(entry.ft, FT_LOAD_NO_HINTING);
    return &faces_.emplace(path, entry).first->second;
  }
  FT_Library library_ = nullptr;
  std::map<std::string, Entry> faces_;
  bool failed_ = false;
};

Fonts& TheFonts() {
  static Fonts fonts;
  return fonts;
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// ---------------------------------------------------------------------------
// A picture being drawn: a cairo surface with a few helpers.

class Art {
 public:
  Art(int width, int height)
      : width_(width),
        height_(height),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_)) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  }
  ~Art() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Art(const Art&) = delete;
  Art& operator=(const Art&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  cairo_t* Cr() { return cr_; }

  void Colour(Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha); }

  void RoundedRect(double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr_, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr_, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr_);
  }

  // A button body over the whole picture: a vertical gradient from `top` to
  // `bottom`, partly transparent so that a dimming pattern behind it shows,
  // inside an opaque rim.
  void Body(Rgb top, Rgb bottom, Rgb rim, double radius) {
    RoundedRect(0.5, 0.5, width_ - 1, height_ - 1, radius);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height_);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.r, top.g, top.b, 0.8);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.r, bottom.g, bottom.b, 0.8);
    cairo_set_source(cr_, gradient);
    cairo_fill_preserve(cr_);
    cairo_pattern_destroy(gradient);
    Colour(rim);
    cairo_set_line_width(cr_, 1.0);
    cairo_stroke(cr_);
  }

  // An empty box of a template, on whole pixels.
  void Slot(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x + 0.5, y + 0.5, w - 1, h - 1);
    Colour(kSlotFill);
    cairo_fill_preserve(cr_);
    Colour(kSlotEdge);
    cairo_set_line_width(cr_, 1.0);
    cairo_stroke(cr_);
  }

  void Line(std::initializer_list<std::pair<double, double>> points, double width = 1.2, Rgb c = kInk) {
    bool first = true;
    for (const auto& [x, y] : points) {
      if (first) {
        cairo_move_to(cr_, x, y);
      } else {
        cairo_line_to(cr_, x, y);
      }
      first = false;
    }
    Colour(c);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
  }

  void Dot(double x, double y, double r, Rgb c = kInk) {
    cairo_arc(cr_, x, y, r, 0, 2 * kPi);
    Colour(c);
    cairo_fill(cr_);
  }

  void Triangle(double ax, double ay, double bx, double by, double cx, double cy, Rgb c = kInk) {
    cairo_move_to(cr_, ax, ay);
    cairo_line_to(cr_, bx, by);
    cairo_line_to(cr_, cx, cy);
    cairo_close_path(cr_);
    Colour(c);
    cairo_fill(cr_);
  }

  // Text whose ink is centred on (cx, cy); the size shrinks until the ink
  // fits maxW x maxH. With keepBaseline the text's baseline stays where
  // the centring of a plain "x" would put it (for raised characters).
  void CentredText(const std::string& text, const char* font, double size, double cx, double cy, double maxW,
                   double maxH, Rgb c = kInk, bool keepBaseline = false) {
    cairo_font_face_t* face = TheFonts().Face(font);
    if (face == nullptr) return;
    cairo_set_font_face(cr_, face);
    cairo_text_extents_t ink;
    for (;;) {
      cairo_set_font_size(cr_, size);
      cairo_text_extents(cr_, text.c_str(), &ink);
      if ((ink.width <= maxW && ink.height <= maxH) || size <= 6) break;
      size -= 0.5;
    }
    double baseline = cy - (ink.y_bearing + ink.height / 2);
    if (keepBaseline) {
      cairo_text_extents_t x;
      cairo_text_extents(cr_, "x", &x);
      baseline = cy - (x.y_bearing + x.height / 2);
    }
    cairo_move_to(cr_, cx - (ink.x_bearing + ink.width / 2), baseline);
    Colour(c);
    cairo_show_text(cr_, text.c_str());
    cairo_new_path(cr_);
  }

  // Text with its left end at x and its baseline at y.
  void TextAt(const std::string& text, const char* font, double size, double x, double y, Rgb c = kInk) {
    cairo_font_face_t* face = TheFonts().Face(font);
    if (face == nullptr) return;
    cairo_set_font_face(cr_, face);
    cairo_set_font_size(cr_, size);
    cairo_move_to(cr_, x, y);
    Colour(c);
    cairo_show_text(cr_, text.c_str());
    cairo_new_path(cr_);
  }

  // The picture, straight (not premultiplied) ARGB.
  std::unique_ptr<Image> ToImage() {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    auto image = Image::Create(width_, height_, 32);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        std::uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        const std::uint32_t a = p >> 24;
        std::uint32_t out = 0;
        if (a != 0) {
          out = a << 24;
          for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t v = (p >> shift) & 0xFF;
            out |= std::min<std::uint32_t>(255, (v * 255 + a / 2) / a) << shift;
          }
        }
        std::memcpy(image->Row(y) + x * 4, &out, 4);
      }
    }
    return image;
  }

  static constexpr Rgb kInk = Hex(0x1E2430);
  static constexpr Rgb kSlotFill = Hex(0xE4ECFA);
  static constexpr Rgb kSlotEdge = Hex(0x3A68B4);

 private:
  int width_;
  int height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

using Drawing = std::function<void(Art&)>;

struct Picture {
  std::string module;
  std::string name;
  std::unique_ptr<Image> image;
};

// ---------------------------------------------------------------------------
// Palette buttons: 28 x 28, a light face, pressed darker with the drawing a
// pixel down and right.

constexpr int kPaletteSize = 28;

std::unique_ptr<Image> PaletteFace(const Drawing& draw, bool pressed) {
  Art art(kPaletteSize, kPaletteSize);
  if (pressed) {
    art.Body(Hex(0xB9C4D4), Hex(0xDCE3EC), Hex(0x4E5A6C), 3);
    cairo_translate(art.Cr(), 1, 1);
  } else {
    art.Body(Hex(0xFFFFFF), Hex(0xDDE2EA), Hex(0x8A94A4), 3);
  }
  draw(art);
  return art.ToImage();
}

// Template drawings, in the 28 x 28 face (the body's rim takes the outer
// pixel).
Drawing Fraction() {
  return [](Art& a) {
    a.Slot(10, 4, 8, 8);
    a.Line({{6, 13.5}, {22, 13.5}}, 1.0);
    a.Slot(10, 16, 8, 8);
  };
}
Drawing MixedNumber() {
  return [](Art& a) {
    a.Slot(3, 8, 8, 12);
    a.Slot(15, 4, 7, 7);
    a.Line({{13, 13.5}, {24, 13.5}}, 1.0);
    a.Slot(15, 16, 7, 7);
  };
}
Drawing Superscript() {
  return [](Art& a) {
    a.Slot(5, 11, 11, 12);
    a.Slot(17, 4, 7, 7);
  };
}
Drawing Subscript() {
  return [](Art& a) {
    a.Slot(5, 5, 11, 12);
    a.Slot(17, 17, 7, 7);
  };
}
Drawing SuperSubscript() {
  return [](Art& a) {
    a.Slot(4, 8, 11, 12);
    a.Slot(16, 3, 7, 7);
    a.Slot(16, 18, 7, 7);
  };
}
Drawing Root(bool index) {
  return [index](Art& a) {
    if (index) a.Slot(2, 6, 6, 6);
    a.Line({{4, 16}, {6.5, 14.5}, {9, 23}, {12, 5.5}, {25, 5.5}}, 1.1);
    a.Slot(14, 8, 10, 13);
  };
}
Drawing Primes(const char* primes) {
  return [primes](Art& a) {
    a.Slot(4, 9, 11, 13);
    a.TextAt(primes, kMathFont, 18, 16, 20);
  };
}
// The integral sign as a path: a stem leaning right with a hook at each
// end (a font's sign is too thin at this size).
void IntegralSign(Art& a, double top, double bottom) {
  cairo_t* cr = a.Cr();
  cairo_move_to(cr, 12.5, top + 1.5);
  cairo_curve_to(cr, 11.5, top - 0.5, 9.5, top, 9.2, top + 3);
  cairo_line_to(cr, 7.8, bottom - 3);
  cairo_curve_to(cr, 7.5, bottom, 5.5, bottom + 0.5, 4.5, bottom - 1.5);
  a.Colour(Art::kInk);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

// A big operator: the sign at the left, with limit boxes when `limits`,
// and the box of its body at the right.
Drawing BigOperator(char32_t sign, bool limits) {
  return [=](Art& a) {
    const std::string text = Utf8(sign);
    if (!limits) {
      a.CentredText(text, kMathFont, 22, 8.5, 14, 11, 20);
    } else {
      a.CentredText(text, kMathFont, 15, 8.5, 14, 10, 11);
      a.Slot(6, 2, 6, 5);
      a.Slot(6, 21, 6, 5);
    }
    a.Slot(17, 9, 8, 11);
  };
}
Drawing Integral(bool limits) {
  return [=](Art& a) {
    if (limits) {
      IntegralSign(a, 5, 22);
      a.Slot(14, 2, 5, 5);
      a.Slot(9, 20, 5, 5);
      a.Slot(18, 9, 7, 10);
    } else {
      IntegralSign(a, 4, 23);
      a.Slot(15, 9, 9, 11);
    }
  };
}
// A box with an accent over it.
Drawing Accent(const Drawing& accent) {
  return [accent](Art& a) {
    a.Slot(8, 11, 12, 12);
    accent(a);
  };
}
Drawing Overbar() {
  return Accent([](Art& a) { a.Line({{7, 6.5}, {21, 6.5}}); });
}
Drawing Ray(bool right) {
  return Accent([right](Art& a) {
    if (right) {
      a.Line({{6, 6.5}, {19, 6.5}});
      a.Triangle(22.5, 6.5, 18, 3.8, 18, 9.2);
    } else {
      a.Line({{9, 6.5}, {22, 6.5}});
      a.Triangle(5.5, 6.5, 10, 3.8, 10, 9.2);
    }
  });
}
Drawing Arc() {
  return Accent([](Art& a) {
    cairo_arc(a.Cr(), 14, 14, 9, kPi + 0.6, 2 * kPi - 0.6);
    a.Colour(Art::kInk);
    cairo_set_line_width(a.Cr(), 1.2);
    cairo_stroke(a.Cr());
  });
}
Drawing Hat() {
  return Accent([](Art& a) { a.Line({{9, 9}, {14, 4}, {19, 9}}); });
}
Drawing Tilde() {
  return Accent([](Art& a) {
    cairo_move_to(a.Cr(), 8, 7.5);
    cairo_curve_to(a.Cr(), 11, 2.5, 17, 10.5, 20, 5.5);
    a.Colour(Art::kInk);
    cairo_set_line_width(a.Cr(), 1.3);
    cairo_stroke(a.Cr());
  });
}
Drawing AcuteAccent() {
  return Accent([](Art& a) { a.Line({{12.5, 8.5}, {16.5, 3.5}}, 1.4); });
}
Drawing Umlaut() {
  return Accent([](Art& a) {
    a.Dot(11, 6.5, 1.5);
    a.Dot(17, 6.5, 1.5);
  });
}
// Actuarial notation: a letter with a subscript box under an angle.
Drawing Annuity(const char* letter) {
  return [letter](Art& a) {
    a.TextAt(letter, kMathItalicFont, 20, 3, 18);
    a.Slot(13, 15, 7, 7);
    a.Line({{12, 13.5}, {22.5, 13.5}, {22.5, 23.5}}, 1.0);
  };
}
Drawing Stacked() {
  return [](Art& a) {
    a.Slot(9, 4, 10, 9);
    a.Slot(9, 15, 10, 9);
  };
}
Drawing Permutation() {
  return [](Art& a) {
    a.Slot(2, 15, 6, 6);
    a.CentredText("P", kMathItalicFont, 17, 14, 12.5, 12, 13);
    a.Slot(20, 15, 6, 6);
  };
}

// A character centred in the face, in the first font that has it.
// Small signs (a dot, a ring) are drawn larger; raised ones keep their
// height above the baseline.
Drawing Character(char32_t c, bool italic, double size = 19, bool raised = false) {
  return [=](Art& a) {
    const char* font = italic ? kMathItalicFont : kMathFont;
    if (!TheFonts().Has(font, c)) font = kSansFont;
    a.CentredText(Utf8(c), font, size, 14, 14, 20, 20, Art::kInk, raised);
  };
}

enum class Kind { Template, Symbol, Greek };

struct Key {
  const char* name;  // the key without its "~"
  Kind kind;
  Drawing draw;
};

// Every key of the palette's template table, each once.
std::vector<Key> PaletteKeys() {
  using K = Kind;
  return {
      {"fraction_templ", K::Template, Fraction()},
      {"mixed_number", K::Template, MixedNumber()},
      {"superscript", K::Template, Superscript()},
      {"subscript", K::Template, Subscript()},
      {"square_root_templ", K::Template, Root(false)},
      {"nth_root_templ", K::Template, Root(true)},
      {"prime", K::Template, Primes("\u2032")},
      {"double_prime", K::Template, Primes("\u2033")},
      {"triple_prime", K::Template, Primes("\u2034")},
      {"plain_integral", K::Template, Integral(false)},
      {"super_sub_integral", K::Template, Integral(true)},
      {"plain_summation", K::Template, BigOperator(U'\u2211', false)},
      {"super_sub_summation", K::Template, BigOperator(U'\u2211', true)},
      {"iterated_product", K::Template, BigOperator(U'\u220F', false)},
      {"coproduct", K::Template, BigOperator(U'\u2210', false)},
      {"intersection", K::Symbol, Character(U'\u22C2', false)},
      {"union", K::Symbol, Character(U'\u222A', false)},
      {"overbar", K::Template, Overbar()},
      {"right_ray", K::Template, Ray(true)},
      {"left_ray", K::Template, Ray(false)},
      {"combining_arc", K::Template, Arc()},
      {"sinking_fund", K::Template, Annuity("s")},
      {"amortization", K::Template, Annuity("a")},
      {"stackedtext", K::Template, Stacked()},
      {"super_subscript", K::Template, SuperSubscript()},
      {"permutation", K::Template, Permutation()},
      {"combining_hat", K::Template, Hat()},
      {"combining_tilde", K::Template, Tilde()},
      {"combining_accent", K::Template, AcuteAccent()},
      {"combining_umlaut", K::Template, Umlaut()},
      {"plusminus", K::Symbol, Character(U'\u00B1', false)},
      {"minusplus", K::Symbol, Character(U'\u2213', false)},
      {"divide", K::Symbol, Character(U'\u00F7', false)},
      {"dotmath", K::Symbol, Character(U'\u22C5', false, 30)},
      {"lt", K::Symbol, Character(U'<', false)},
      {"lessoreq", K::Symbol, Character(U'\u2264', false)},
      {"gt", K::Symbol, Character(U'>', false)},
      {"gretoreq", K::Symbol, Character(U'\u2265', false)},
      {"equal", K::Symbol, Character(U'=', false)},
      {"notequal", K::Symbol, Character(U'\u2260', false)},
      {"equiv", K::Symbol, Character(U'\u2261', false)},
      {"nequiv", K::Symbol, Character(U'\u2262', false)},
      {"theta_l", K::Greek, Character(U'\u03B8', true)},
      {"mu_l", K::Greek, Character(U'\u03BC', true)},
      {"pi_l", K::Greek, Character(U'\u03C0', true)},
      {"sigma_l", K::Greek, Character(U'\u03C3', true)},
      {"phi_l", K::Greek, Character(U'\u03C6', true)},
      {"omega_l", K::Greek, Character(U'\u03C9', true)},
      {"Mu", K::Greek, Character(U'\u039C', false)},
      {"Pi", K::Greek, Character(U'\u03A0', false)},
      {"Sigma", K::Greek, Character(U'\u03A3', false)},
      {"Phi", K::Greek, Character(U'\u03A6', false)},
      {"Omega", K::Greek, Character(U'\u03A9', false)},
      {"infinity", K::Symbol, Character(U'\u221E', false)},
      {"derivative", K::Symbol, Character(U'\u2202', false)},
      {"nabla", K::Symbol, Character(U'\u2207', false)},
      {"circle", K::Symbol, Character(U'\u25CB', false)},
      {"square", K::Symbol, Character(U'\u25A1', false)},
      {"rectang", K::Symbol, Character(U'\u25AD', false)},
      {"paragram", K::Symbol, Character(U'\u25B1', false)},
      {"trapezoid", K::Symbol, Character(U'\u23E2', false)},
      {"triangle", K::Symbol, Character(U'\u25B3', false)},
      {"perpndto", K::Symbol, Character(U'\u22A5', false)},
      {"parallel", K::Symbol, Character(U'\u2225', false)},
      {"congruent", K::Symbol, Character(U'\u2245', false)},
      {"tilde", K::Symbol, Character(U'~', false)},
      {"intersect", K::Symbol, Character(U'\u2229', false)},
      {"element", K::Symbol, Character(U'\u2208', false)},
      {"noteleme", K::Symbol, Character(U'\u2209', false)},
      {"reflexsub", K::Symbol, Character(U'\u2286', false)},
      {"propersub", K::Symbol, Character(U'\u2282', false)},
      {"nsupe", K::Symbol, Character(U'\u2288', false)},
      {"notsubse", K::Symbol, Character(U'\u2284', false)},
      {"supe", K::Symbol, Character(U'\u2287', false)},
      {"sup", K::Symbol, Character(U'\u2283', false)},
      {"nsupet", K::Symbol, Character(U'\u2289', false)},
      {"nsup", K::Symbol, Character(U'\u2285', false)},
      {"arrowdbri", K::Symbol, Character(U'\u21D2', false)},
      {"arrowdbbo", K::Symbol, Character(U'\u21D4', false)},
      {"compfunc", K::Symbol, Character(U'\u2218', false, 26)},
      {"circleplus", K::Symbol, Character(U'\u2295', false)},
      {"circletimes", K::Symbol, Character(U'\u2297', false)},
      {"circledivide", K::Symbol, Character(U'\u2298', false)},
      {"raised_plus", K::Symbol, Character(U'\u207A', false, 26, true)},
      {"raised_minus", K::Symbol, Character(U'\u207B', false, 26, true)},
  };
}

const char* ModuleOf(Kind kind) {
  switch (kind) {
    case Kind::Template:
      return "templateicons";
    case Kind::Symbol:
      return "symbolicons";
    case Kind::Greek:
      return "greekicons";
  }
  return "";
}

// ---------------------------------------------------------------------------
// The language button (28 x 28) and the character buttons' faces (18 x 18).

std::unique_ptr<Image> Globe() {
  return PaletteFace(
      [](Art& a) {
        cairo_t* cr = a.Cr();
        const Rgb blue = Hex(0x2B5FA8);
        cairo_arc(cr, 14, 14, 9, 0, 2 * kPi);
        a.Colour(Hex(0xD6E6FA));
        cairo_fill_preserve(cr);
        a.Colour(blue);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, 14, 14);
        cairo_scale(cr, 4, 9);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        a.Line({{14, 5}, {14, 23}}, 1.0, blue);
        a.Line({{5, 14}, {23, 14}}, 1.0, blue);
        a.Line({{7, 9.5}, {21, 9.5}}, 0.9, blue);
        a.Line({{7, 18.5}, {21, 18.5}}, 0.9, blue);
      },
      false);
}

std::unique_ptr<Image> LanguageFace(const char* code) {
  return PaletteFace(
      [code](Art& a) { a.CentredText(code, kSansBoldFont, 12, 14, 14, 22, 14, Hex(0x1F4E9C)); }, false);
}

std::unique_ptr<Image> CharacterKey(bool rolled) {
  Art art(18, 18);
  if (rolled) {
    art.Body(Hex(0xFFF3C4), Hex(0xF0D27A), Hex(0xA07C1C), 3);
  } else {
    art.Body(Hex(0xFFFFFF), Hex(0xE3E7EE), Hex(0x8C96A5), 3);
  }
  return art.ToImage();
}

// ---------------------------------------------------------------------------
// Command button faces: a labelled face at the size of the button, and a
// pressed face darker with the label a pixel down and right.

struct Stem {
  const char* stem;
  const char* label;
  int width;  // the narrowest button that shows it
};

const Stem kStems[] = {
    {"previous", "Previous", 66}, {"next", "Next", 56},   {"summary", "Go to", 56}, {"mark", "Mark", 56},
    {"unmark", "Unmark", 56},     {"score", "Score", 64}, {"done", "Done", 64},     {"print", "Print", 50},
    {"review", "Review", 66},     {"back", "Return", 64}, {"help", "Help", 50},     {"check", "Check", 56},
    {"regen", "Regenerate", 80},  {"save", "Save", 64},
};
constexpr int kCommandHeight = 24;

struct FaceColours {
  Rgb top, bottom, rim, label;
};

std::unique_ptr<Image> CommandFace(const Stem& stem, bool pressed, const FaceColours& up,
                                   const FaceColours& down) {
  Art art(stem.width, kCommandHeight);
  const FaceColours& c = pressed ? down : up;
  art.Body(c.top, c.bottom, c.rim, 4);
  if (pressed) cairo_translate(art.Cr(), 1, 1);
  art.CentredText(stem.label, kSansFont, 11, stem.width / 2.0, kCommandHeight / 2.0, stem.width - 8, 14,
                  c.label, true);
  return art.ToImage();
}

const FaceColours kThemeUp{Hex(0xF8FBFF), Hex(0xC9D7EC), Hex(0x5E7394), Hex(0x17263D)};
const FaceColours kThemeDown{Hex(0xA9BCD8), Hex(0xD7E2F2), Hex(0x3C4F6E), Hex(0x0E1828)};
// The test file's faces are green, so a test tells them from the theme's.
const FaceColours kExtraUp{Hex(0xF2FFF2), Hex(0xA8DCA8), Hex(0x3C7A3C), Hex(0x123812)};
const FaceColours kExtraDown{Hex(0x86C486), Hex(0xC6ECC6), Hex(0x245424), Hex(0x0A240A)};

// ---------------------------------------------------------------------------

std::vector<Picture> AllPictures() {
  std::vector<Picture> pictures;
  for (const Key& key : PaletteKeys()) {
    const std::string module = ModuleOf(key.kind);
    const std::string name = std::string("Icon") + key.name;
    pictures.push_back({module, name, PaletteFace(key.draw, false)});
    pictures.push_back({module + "_dwn", name + "_Dwn", PaletteFace(key.draw, true)});
  }
  pictures.push_back({"NPIcons", "IconLanguage", Globe()});
  pictures.push_back({"NPIcons", "IconSpanishButton", LanguageFace("ES")});
  pictures.push_back({"NPIcons", "IconFrenchButton", LanguageFace("FR")});
  pictures.push_back({"NPIcons", "IconGermanButton", LanguageFace("DE")});
  pictures.push_back({"NPIcons", "IconItalianButton", LanguageFace("IT")});
  pictures.push_back({"NPIcons", "IconCharBut", CharacterKey(false)});
  pictures.push_back({"NPIcons", "IconCharButRoll", CharacterKey(true)});
  for (const Stem& stem : kStems) {
    pictures.push_back({"themeicons", std::string(stem.stem) + "_but_active",
                        CommandFace(stem, false, kThemeUp, kThemeDown)});
    pictures.push_back({"themeicons", std::string(stem.stem) + "_but_depressed",
                        CommandFace(stem, true, kThemeUp, kThemeDown)});
  }
  return pictures;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// The downloadable button-image file of the tests: library "npextra",
// module "npGIFS", images inline (a downloaded file may name no file).
// Some buttons only: previous and next with both faces, score with its
// face alone; the rest are left to the theme.
std::string ExtraButtonFile(std::vector<Picture>& pictures) {
  std::string text =
      "toolkit-resources 1\n"
      "library npextra\n"
      "# Button images a page may name (\"buttondat\"), for tests: green\n"
      "# faces of previous and next with their pressed faces, and the face\n"
      "# of score alone. Written by tools/buttonart; do not edit.\n"
      "module npGIFS\n";
  auto add = [&](const Stem& stem, bool pressed) {
    const std::string name = std::string(stem.stem) + (pressed ? "_but_depressed" : "_but_active");
    auto image = CommandFace(stem, pressed, kExtraUp, kExtraDown);
    const std::vector<std::uint8_t> png = npoveq::toolkit::EncodePng(*image);
    text += "  image " + name + " bytes=" + std::to_string(png.size()) + " png=\"" + Base64(png) + "\"\n";
    pictures.push_back({"npGIFS", name, std::move(image)});
  };
  add(kStems[0], false);
  add(kStems[0], true);
  add(kStems[1], false);
  add(kStems[1], true);
  add(kStems[5], false);
  return text;
}

// Every picture three times its size on a grey and white checker, in
// rows of at most 336 pixels (1008 on the sheet).
std::vector<std::uint8_t> ContactSheet(const std::vector<Picture>& pictures) {
  constexpr int kScale = 3, kRowWidth = 336, kGap = 3;
  std::vector<std::pair<int, int>> places;  // left, top, unscaled
  int x = kGap, y = kGap, rowHeight = 0;
  for (const Picture& picture : pictures) {
    if (x + picture.image->Width() + kGap > kRowWidth) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    places.emplace_back(x, y);
    x += picture.image->Width() + kGap;
    rowHeight = std::max(rowHeight, picture.image->Height());
  }
  auto sheet = Image::Create(kRowWidth * kScale, (y + rowHeight + kGap) * kScale, 32);
  for (int sy = 0; sy < sheet->Height(); ++sy) {
    for (int sx = 0; sx < sheet->Width(); ++sx) {
      const std::uint32_t v = ((sx / 6 + sy / 6) % 2) ? 0xFFFFFFFFu : 0xFFE2E2E2u;
      std::memcpy(sheet->Row(sy) + sx * 4, &v, 4);
    }
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Image& image = *pictures[i].image;
    const int left = places[i].first * kScale, top = places[i].second * kScale;
    for (int py = 0; py < image.Height() * kScale; ++py) {
      for (int px = 0; px < image.Width() * kScale; ++px) {
        const std::uint32_t src = image.Argb(px / kScale, py / kScale);
        std::uint32_t dst;
        std::memcpy(&dst, sheet->Row(top + py) + (left + px) * 4, 4);
        const std::uint32_t a = src >> 24;
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
          out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
        }
        std::memcpy(sheet->Row(top + py) + (left + px) * 4, &out, 4);
      }
    }
  }
  return npoveq::toolkit::EncodePng(*sheet);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if ((argc != 2 && argc != 3) || (argc == 3 && std::string(argv[1]).starts_with("-") && !check)) {
    std::cerr
        << "usage: buttonart <resources directory> [<sheet>] | buttonart --check <resources directory>\n";
    return 2;
  }
  const std::string directory = check ? argv[2] : argv[1];
  const std::string sheet = !check && argc == 3 ? argv[2] : "";

  std::vector<Picture> pictures = AllPictures();
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  for (const Picture& picture : pictures) {
    const std::vector<std::uint8_t> png = npoveq::toolkit::EncodePng(*picture.image);
    if (png.empty()) {
      std::cerr << "buttonart: cannot encode " << picture.name << "\n";
      return 1;
    }
    files.emplace_back(directory + "/icons/" + picture.module + "-" + picture.name + ".png",
                       std::string(png.begin(), png.end()));
  }
  files.emplace_back(directory + "/testing/npextra.dat", ExtraButtonFile(pictures));
  if (TheFonts().Failed()) return 1;

  int faults = 0;
  for (const auto& [path, bytes] : files) {
    if (check) {
      if (ReadBytes(path) != bytes) {
        std::cerr << "buttonart: " << path << " differs from what the program draws\n";
        ++faults;
      }
    } else if (!WriteBytes(path, bytes)) {
      std::cerr << "buttonart: cannot write " << path << "\n";
      return 1;
    }
  }
  if (!sheet.empty()) {
    const std::vector<std::uint8_t> png = ContactSheet(pictures);
    if (!WriteBytes(sheet, std::string(png.begin(), png.end()))) {
      std::cerr << "buttonart: cannot write " << sheet << "\n";
      return 1;
    }
  }
  return faults ? 1 : 0;
}
