// FreeType faces through fontconfig, with the alias table that gives the
// Windows and product face names metric-compatible Debian fonts.
#include "gdi/FontCache.h"
#include "gdi/GdiMath.h"

#include "win32/LayerConfig.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <set>

namespace npoveq::win32 {

// Finds and loads scalable font faces and turns logical font requests into realized fonts with
// device-pixel metrics. A face name is looked up first among files added with AddResource, then
// through an alias table of substitute families, then by name through fontconfig. Lookups are
// cached per request, and the caches are cleared, with a generation bump, when the registered set
// changes. Loaded FontFile entries each own a FreeType face and a cairo face with metrics read
// from the font's tables, and they stay until the cache is destroyed. Realize scales those metrics
// to a device height and width, and RealizedFont measures and draws glyphs through cairo at that
// scale.
struct FontFile {
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
  std::string family;
  std::string path;
  int index = 0;
  int unitsPerEm = 1000;
  int winAscent = 0, winDescent = 0;
  int lineGap = 0;
  int hheaAscent = 0, hheaDescent = 0;
  int avgWidth = 0, maxAdvance = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  bool fixedPitch = false;
  // The BMP ranges the face covers, read once: a face does not change, and
  // drawing asks for them with every symbol it draws.
  std::once_flag rangesRead;
  std::vector<std::pair<char16_t, uint16_t>> ranges;

  ~FontFile() {
    if (cairoFace) cairo_font_face_destroy(cairoFace);
    if (face) FT_Done_Face(face);
  }
};

namespace {
// This name skips every lookup. It always exists and realizes as a built-in box font with simple
// fixed metrics.
const char16_t kFixedTest[] = u"Fixed Test";

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::u16string FaceOf(const LOGFONTW& lf) {
  std::u16string face;
  // Copies at most LF_FACESIZE units, stopping at the first zero, so an unterminated name stays
  // bounded.
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face.push_back(lf.lfFaceName[i]);
  return face;
}

struct Alias {
  const char* name;  // lower case
  std::vector<const char*> families;
};

// Windows and product faces to Debian fonts, metric-compatible first. The
// dialog faces take Liberation Sans, whose widths are close to theirs;
// Lucida Sans Unicode takes DejaVu Sans for its wide coverage; the
// equation faces a math-capable STIX face. A name that begins with
// "orvanta" takes the "orvanta" row.
const std::vector<Alias>& AliasTable() {
  // Rows are matched by exact lower-case name, and each row lists families that are tried in
  // order.
  static const std::vector<Alias> table = {
      {"times new roman", {"Liberation Serif", "Nimbus Roman", "TeX Gyre Termes"}},
      {"times", {"Liberation Serif", "Nimbus Roman", "TeX Gyre Termes"}},
      {"arial", {"Liberation Sans", "Nimbus Sans", "TeX Gyre Heros"}},
      {"helvetica", {"Liberation Sans", "Nimbus Sans", "TeX Gyre Heros"}},
      {"courier new", {"Liberation Mono", "Nimbus Mono PS", "TeX Gyre Cursor"}},
      {"courier", {"Liberation Mono", "Nimbus Mono PS", "TeX Gyre Cursor"}},
      {"palatino linotype", {"P052", "TeX Gyre Pagella"}},
      {"palatino", {"P052", "TeX Gyre Pagella"}},
      {"book antiqua", {"P052", "TeX Gyre Pagella"}},
      {"symbol", {"Standard Symbols PS"}},
      {"ms sans serif", {"Liberation Sans", "DejaVu Sans"}},
      {"microsoft sans serif", {"Liberation Sans", "DejaVu Sans"}},
      {"ms shell dlg", {"Liberation Sans", "DejaVu Sans"}},
      {"ms shell dlg 2", {"Liberation Sans", "DejaVu Sans"}},
      {"system", {"Liberation Sans", "DejaVu Sans"}},
      {"tahoma", {"Liberation Sans", "DejaVu Sans"}},
      {"lucida sans unicode", {"DejaVu Sans", "Liberation Sans"}},
      {"orvanta", {"STIX Two Math", "STIX Two Text", "STIXGeneral", "DejaVu Sans"}},
  };
  return table;
}

const Alias* FindAlias(const std::string& lowerName) {
  for (const Alias& alias : AliasTable()) {
    if (lowerName == alias.name) return &alias;
  }
  // Any name beginning with this prefix takes the table's last row, so that row has to stay last.
  if (lowerName.rfind("orvanta", 0) == 0) return &AliasTable().back();
  return nullptr;
}

}  // namespace

FontCache& FontCache::Instance() {
  static FontCache cache;
  return cache;
}

FontCache::FontCache() {
  FT_Library library = nullptr;
  // If FreeType fails to start, library_ stays null and loading and registering return nothing.
  if (FT_Init_FreeType(&library) == 0) library_ = library;
  FcInit();
}

FontCache::~FontCache() {
  // Realized fonts and files are dropped before the library, because their faces were created from
  // it.
  realized_.clear();
  files_.clear();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
  FcFini();
}

FontFile* FontCache::LoadFile(const std::string& path, int index, const std::string& family) {
  // Entries are matched on path, index and family, so one face requested under two families gets
  // two entries.
  for (const auto& file : files_) {
    if (file->path == path && file->index == index && file->family == family) return file.get();
  }
  FT_Face face = nullptr;
  if (!library_ || FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), index, &face) != 0)
    return nullptr;
  // Only scalable faces are kept, since every metric is scaled from font units.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto file = std::make_unique<FontFile>();
  file->face = face;
  file->family = family;
  file->path = path;
  file->index = index;
  // A zero units-per-em falls back to 1000 so later divisions are defined.
  file->unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
  file->hheaAscent = face->ascender;
  file->hheaDescent = -face->descender;
  // FreeType's descender is negative. With ascender 900, descender -200 and height 1200, the gap
  // is 100.
  file->lineGap = face->height - (face->ascender - face->descender);
  file->maxAdvance = face->max_advance_width;
  file->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  file->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
  file->fixedPitch = FT_IS_FIXED_WIDTH(face);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // The OS/2 Windows ascent and descent are used when they are non-zero; a version of 0xFFFF is
  // treated as having no table.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    file->winAscent = os2->usWinAscent;
    file->winDescent = os2->usWinDescent;
    file->avgWidth = os2->xAvgCharWidth;
    if (os2->usWeightClass) file->weight = os2->usWeightClass;
  } else {
    file->winAscent = file->hheaAscent;
    file->winDescent = file->hheaDescent;
  }
  // Without an average width, the advance of 'x' stands in, or half an em when that glyph is
  // missing.
  if (file->avgWidth <= 0) {
    FT_Fixed advance = 0;
    FT_UInt glyph = FT_Get_Char_Index(face, 'x');
    if (glyph && FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0)
      file->avgWidth = static_cast<int>(advance);
    else
      file->avgWidth = file->unitsPerEm / 2;
  }
  // A face with no vertical extent gets four fifths of the em above and one fifth below, e.g. 800
  // and 200 for 1000 units.
  if (file->winAscent + file->winDescent <= 0) {
    file->winAscent = file->unitsPerEm * 4 / 5;
    file->winDescent = file->unitsPerEm / 5;
  }
  // Hinting is turned off for drawing, matching the advances that are read unhinted in font units.
  file->cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  files_.push_back(std::move(file));
  return files_.back().get();
}

FontFile* FontCache::FindRegistered(const std::string& lowerName, bool bold, bool italic) {
  // A full name picks its own face; a family name the face nearest the
  // style, slant before weight, as the system's font mapper does.
  const RegisteredFile* bestFile = nullptr;
  const RegisteredFace* best = nullptr;
  int bestScore = -1;
  for (const RegisteredFile& file : registered_) {
    for (const RegisteredFace& face : file.faces) {
      // A regular face's full name is its family's, which picks by style.
      int score;
      // A family match scores 0 to 3, with slant worth 2 and weight 1; a full-name match scores 4.
      // A full name therefore beats any family match, and among equal scores the first face found
      // is kept.
      if (Lower(face.family) == lowerName)
        score = (face.italic == italic ? 2 : 0) + (face.bold == bold ? 1 : 0);
      else if (face.fullName == lowerName)
        score = 4;
      else
        continue;
      if (score > bestScore) {
        bestScore = score;
        best = &face;
        bestFile = &file;
      }
    }
  }
  if (!best) return nullptr;
  // The '@' prefix sets these path keys apart from FileFor's family keys in the shared byRequest_
  // map.
  std::string key = "@" + bestFile->path + '|' + std::to_string(best->index);
  auto found = byRequest_.find(key);
  // A cached null is not trusted here, so loading is tried again.
  if (found != byRequest_.end() && found->second) return found->second;
  FontFile* file = LoadFile(bestFile->path, best->index, best->family);
  byRequest_[key] = file;
  return file;
}

int FontCache::AddResource(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path added again only counts one more use and reports its faces again, so it takes as many
  // RemoveResource calls to drop it.
  for (RegisteredFile& file : registered_) {
    if (file.path == path) {
      ++file.uses;
      return static_cast<int>(file.faces.size());
    }
  }
  if (!library_) return 0;
  RegisteredFile entry;
  entry.path = path;
  entry.uses = 1;
  // Every face of a collection is registered; a file FreeType cannot read,
  // or one without a scalable named face, adds nothing.
  FT_Long count = 1;
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), i, &face) != 0) break;
    count = std::min<FT_Long>(face->num_faces, 256);
    if (FT_IS_SCALABLE(face) && face->family_name && *face->family_name) {
      RegisteredFace added;
      std::string family = face->family_name;
      std::string style = face->style_name ? face->style_name : "";
      added.family = family;
      // Full names are lower case, and a regular or empty style uses the family alone; family Foo
      // with style Bold gives "foo bold".
      added.fullName = Lower(style.empty() || Lower(style) == "regular" ? family : family + " " + style);
      added.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      added.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
          os2 && os2->version != 0xFFFF)
        added.bold = added.bold || os2->usWeightClass >= FW_SEMIBOLD;
      added.index = static_cast<int>(i);
      entry.faces.push_back(added);
    }
    FT_Done_Face(face);
  }
  if (entry.faces.empty()) return 0;
  // The file is also given to fontconfig; if that fails, nothing is registered.
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str()))) return 0;
  int faces = static_cast<int>(entry.faces.size());
  registered_.push_back(std::move(entry));
  FontsChanged();
  return faces;
}

bool FontCache::RemoveResource(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find_if(registered_.begin(), registered_.end(),
                            [&](const RegisteredFile& file) { return file.path == path; });
  if (found == registered_.end()) return false;
  // The file stays registered until its last use is removed.
  if (--found->uses > 0) return true;
  registered_.erase(found);
  FcConfig* config = FcConfigGetCurrent();
  // The application font set is cleared and rebuilt from the files that remain.
  FcConfigAppFontClear(config);
  for (const RegisteredFile& file : registered_)
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.path.c_str()));
  FontsChanged();
  return true;
}

void FontCache::FontsChanged() {
  // Fonts already selected into DCs keep their files: files_ never shrinks.
  byRequest_.clear();
  byFace_.clear();
  realized_.clear();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

FontFile* FontCache::FileFor(const std::string& family, bool bold, bool italic) {
  // The key is the lower-case family plus weight and slant, e.g. "serif|bi" for bold italic.
  std::string key = Lower(family) + (bold ? "|b" : "|r") + (italic ? "i" : "");
  auto found = byRequest_.find(key);
  // Null answers are cached too, so a missing family is asked of fontconfig only once per set of
  // fonts.
  if (found != byRequest_.end()) return found->second;
  FontFile* result = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration and default substitution fill in the pattern before matching.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult fcResult;
  FcPattern* match = FcFontMatch(nullptr, pattern, &fcResult);
  FcPatternDestroy(pattern);
  if (match) {
    // fontconfig always answers with something; a face is there only when
    // the answer carries the family that was asked for.
    bool sameFamily = false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (Lower(reinterpret_cast<const char*>(name)) == Lower(family)) sameFamily = true;
    }
    FcChar8* path = nullptr;
    int index = 0;
    // The index picks a face within a collection and stays 0 when the match has none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      result = LoadFile(reinterpret_cast<const char*>(path), index, family);
    FcPatternDestroy(match);
  }
  byRequest_[key] = result;
  return result;
}

FontFile* FontCache::FindFile(const std::u16string& face, bool bold, bool italic,
                              std::u16string& reportedName) {
  // Every document asks whether its faces are there; the answer holds
  // until the set of fonts changes.
  std::u16string request = face;
  request += bold ? u"|b" : u"|r";
  request += italic ? u"i" : u"";
  // Found and missing faces are both cached, and reportedName is set only when a file is found.
  if (auto found = byFace_.find(request); found != byFace_.end()) {
    if (found->second) reportedName = face;
    return found->second;
  }
  FontFile* file = FindFileUncached(face, bold, italic);
  byFace_[request] = file;
  if (file) reportedName = face;
  return file;
}

FontFile* FontCache::FindFileUncached(const std::u16string& face, bool bold, bool italic) {
  std::string name = ToUtf8(face);
  std::string lower = Lower(name);
  // Registered files come first, so an added font overrides aliases and installed fonts of the
  // same name.
  if (FontFile* file = FindRegistered(lower, bold, italic)) {
    return file;
  }
  if (const Alias* alias = FindAlias(lower)) {
    for (const char* family : alias->families) {
      if (FontFile* file = FileFor(family, bold, italic)) {
        return file;
      }
    }
    // An aliased name that none of its families satisfy fails without trying the name itself.
    return nullptr;
  }
  if (!name.empty()) {
    if (FontFile* file = FileFor(name, bold, italic)) {
      return file;
    }
  }
  return nullptr;
}

bool FontCache::FaceExists(const std::u16string& face) {
  if (face == kFixedTest) return true;
  // FindFile and its helpers use the caches without locking, so callers take mutex_ first, as here
  // and in Realize.
  std::lock_guard<std::mutex> lock(mutex_);
  std::u16string reported;
  return FindFile(face, false, false, reported) != nullptr;
}

std::string FontCache::FamilyFor(const std::u16string& face) {
  if (face == kFixedTest) return "Fixed Test";
  std::lock_guard<std::mutex> lock(mutex_);
  std::u16string reported;
  FontFile* file = FindFile(face, false, false, reported);
  return file ? file->family : std::string();
}

std::vector<std::u16string> FontCache::Families() {
  std::vector<std::u16string> names;
  std::set<std::string> seen;
  auto add = [&](const std::u16string& name) {
    if (seen.insert(Lower(ToUtf8(name))).second) names.push_back(name);
  };
  // Alias names are listed only when their lookup succeeds. The seen set drops later duplicates
  // whatever their case.
  static const char16_t* const kAliasNames[] = {u"Times New Roman",     u"Arial",  u"Courier New",
                                                u"Palatino Linotype",   u"Symbol", u"MS Sans Serif",
                                                u"Lucida Sans Unicode", u"Orvanta"};
  for (const char16_t* alias : kAliasNames) {
    if (FaceExists(alias)) add(alias);
  }
  // The box font's name is always listed.
  add(kFixedTest);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RegisteredFile& file : registered_) {
      for (const RegisteredFace& face : file.faces) {
        add(FromUtf8(face.family));
      }
    }
  }
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern lists every family fontconfig knows.
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        add(FromUtf8(reinterpret_cast<const char*>(family)));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return names;
}

std::shared_ptr<RealizedFont> FontCache::Realize(const LOGFONTW& logFont, int deviceHeight, int deviceWidth) {
  std::u16string face = FaceOf(logFont);
  // Semibold or heavier asks for a bold face.
  bool bold = logFont.lfWeight >= FW_SEMIBOLD;
  bool italic = logFont.lfItalic != 0;
  // The key holds every request field that changes the result. Escapement is taken modulo 3600 so
  // that equal angles share an entry.
  std::string key = Lower(ToUtf8(face)) + '|' + std::to_string(deviceHeight) + '|' +
                    std::to_string(deviceWidth) + '|' + std::to_string(logFont.lfWeight) +
                    (italic ? "i" : "") + (logFont.lfUnderline ? "u" : "") +
                    (logFont.lfStrikeOut ? "s" : "") + '|' + std::to_string(logFont.lfEscapement % 3600) +
                    '|' + std::to_string(logFont.lfCharSet);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = realized_.find(key);
  if (found != realized_.end()) return found->second;
  auto font = std::make_shared<RealizedFont>();
  font->logFont_ = logFont;
  TEXTMETRICW& tm = font->metrics_;
  tm.tmWeight = logFont.lfWeight ? logFont.lfWeight : FW_NORMAL;
  tm.tmItalic = logFont.lfItalic ? 1 : 0;
  tm.tmUnderlined = logFont.lfUnderline ? 1 : 0;
  tm.tmStruckOut = logFont.lfStrikeOut ? 1 : 0;
  // The symbol face has only its own character set, whatever was asked.
  bool symbol = Lower(ToUtf8(face)) == "symbol";
  tm.tmCharSet = symbol                                 ? SYMBOL_CHARSET
                 : logFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET
                                                        : logFont.lfCharSet;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;

  FontFile* file = nullptr;
  std::u16string reported;
  if (face != kFixedTest) {
    file = FindFile(face, bold, italic, reported);
    if (!file) {
      // Windows maps a missing face to its default one; the system asks
      // whether a face is there through EnumFontFamiliesExW, which says no.
      file = FindFile(u"Arial", bold, italic, reported);
    }
    // The last resort is one fixed family, reported under its own name.
    if (!file) {
      file = FileFor("DejaVu Sans", bold, italic);
      reported = u"DejaVu Sans";
    }
  }
  if (!file) {
    // "Fixed Test", or no usable font file at all.
    int em = deviceHeight < 0 ? -deviceHeight : (deviceHeight > 0 ? deviceHeight : 16);
    font->faceName_ = kFixedTest;
    font->em_ = em;
    int advance = std::max(1, em / 2);
    tm.tmHeight = em;
    tm.tmAscent = em * 4 / 5;
    tm.tmDescent = em - tm.tmAscent;
    tm.tmAveCharWidth = tm.tmMaxCharWidth = deviceWidth > 0 ? deviceWidth : advance;
    tm.tmLastChar = 0xFF;
    tm.tmPitchAndFamily = FF_MODERN | TMPF_VECTOR | TMPF_TRUETYPE;  // pitch bit clear: fixed
    Keep(key, font);
    return font;
  }

  font->faceName_ = reported;
  font->file_ = file;
  double upem = file->unitsPerEm;
  int cell = file->winAscent + file->winDescent;
  double em;
  if (deviceHeight < 0)
    em = -deviceHeight;
  else if (deviceHeight > 0)
    em = deviceHeight * upem / cell;
  else
    em = 16.0 * upem / cell;
  font->em_ = em;
  tm.tmAscent = RoundToPixel(file->winAscent * em / upem);
  tm.tmDescent = RoundToPixel(file->winDescent * em / upem);
  // When a cell height is asked for, the descent takes whatever the ascent leaves, so tmHeight
  // equals the request despite rounding.
  if (deviceHeight > 0) tm.tmDescent = deviceHeight - tm.tmAscent;
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Internal leading is the cell less the rounded em, never negative.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - RoundToPixel(em));
  int hheaCell = file->hheaAscent + file->hheaDescent + file->lineGap;
  // External leading is how far the hhea line exceeds the Windows cell, scaled to pixels and
  // clamped at zero.
  tm.tmExternalLeading = std::max(0, RoundToPixel((hheaCell - cell) * em / upem));
  int naturalAverage = std::max(1, RoundToPixel(file->avgWidth * em / upem));
  // A requested width stretches glyphs horizontally so the average width matches it: width 10
  // against a natural 8 gives a scale of 1.25. The natural average is at least 1, so the division
  // is defined.
  if (deviceWidth > 0) font->widthScale_ = double(deviceWidth) / naturalAverage;
  tm.tmAveCharWidth = RoundToPixel(file->avgWidth * em / upem * font->widthScale_);
  tm.tmMaxCharWidth = RoundToPixel(file->maxAdvance * em / upem * font->widthScale_);
  tm.tmLastChar = 0xFFFC;
  // GDI sets TMPF_FIXED_PITCH for variable-pitch faces, hence the inverted test. The family bits
  // come from the request.
  tm.tmPitchAndFamily = static_cast<BYTE>((file->fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                          TMPF_TRUETYPE | (logFont.lfPitchAndFamily & 0xF0));
  Keep(key, font);
  return font;
}

void FontCache::Keep(const std::string& key, const std::shared_ptr<RealizedFont>& font) {
  // Each size a document or picture asks for is kept; past a bound, the
  // fonts nobody holds go, so sizes from a hostile picture cannot pile up.
  constexpr size_t kMaxRealized = 1024;
  // Eviction runs only when the map is full and removes only fonts whose sole owner is the map.
  // Fonts still held stay, so the map can grow past the bound.
  if (realized_.size() >= kMaxRealized) {
    for (auto it = realized_.begin(); it != realized_.end();)
      it = it->second.use_count() == 1 ? realized_.erase(it) : std::next(it);
  }
  realized_.emplace(key, font);
}

int RealizedFont::Advance(char16_t ch) {
  if (!file_) return metrics_.tmAveCharWidth;
  std::lock_guard<std::mutex> lock(mutex_);
  // Advances are memoised per character under the font's own mutex, since one realized font is
  // handed to every caller with the same key.
  auto found = advances_.find(ch);
  if (found != advances_.end()) return found->second;
  FT_UInt glyph = FT_Get_Char_Index(file_->face, ch);
  FT_Fixed advance = 0;
  // Font units are scaled by em over units per em and by the width scale: 1229 units at em 20 with
  // 2048 units per em gives 12 pixels.
  FT_Get_Advance(file_->face, glyph, FT_LOAD_NO_SCALE, &advance);
  int pixels = RoundToPixel(advance * em_ / file_->unitsPerEm * widthScale_);
  advances_[ch] = pixels;
  return pixels;
}

bool RealizedFont::HasGlyph(char16_t ch) const {
  // The box font claims printable ASCII and the printable Latin-1 range.
  if (!file_) return (ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF);
  return FT_Get_Char_Index(file_->face, ch) != 0;
}

std::vector<std::pair<char16_t, uint16_t>> RealizedFont::UnicodeRanges() const {
  std::vector<std::pair<char16_t, uint16_t>> ranges;
  auto add = [&](char32_t cp) {
    if (cp > 0xFFFF) return;
    // A code point just past the last range extends it, and any other starts a new one. For
    // example, 0x20 to 0x7E becomes (0x20, 95). Code points above the BMP are dropped.
    if (!ranges.empty() && ranges.back().first + ranges.back().second == cp) {
      ++ranges.back().second;
      return;
    }
    ranges.emplace_back(static_cast<char16_t>(cp), 1);
  };
  if (!file_) {
    for (char32_t cp = 0x20; cp <= 0x7E; ++cp) add(cp);
    for (char32_t cp = 0xA0; cp <= 0xFF; ++cp) add(cp);
    return ranges;
  }
  // The charmap is walked once per file. Later calls, from any realized font on the same file,
  // copy the stored ranges.
  std::call_once(file_->rangesRead, [&] {
    std::vector<char32_t> points;
    FT_UInt glyph = 0;
    for (FT_ULong cp = FT_Get_First_Char(file_->face, &glyph); glyph != 0;
         cp = FT_Get_Next_Char(file_->face, cp, &glyph))
      points.push_back(static_cast<char32_t>(cp));
    std::sort(points.begin(), points.end());
    for (char32_t cp : points) add(cp);
    file_->ranges = std::move(ranges);
  });
  return file_->ranges;
}

void RealizedFont::Draw(cairo_t* cr, double x, double y, const std::u16string& text,
                        const std::vector<double>& offsets, uint32_t rgb) {
  cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  if (!file_) {
    int ascent = metrics_.tmAscent;
    for (size_t i = 0; i < text.size(); ++i) {
      // Spaces draw nothing in the box font.
      if (text[i] == u' ' || text[i] == 0xA0) continue;
      int advance = Advance(text[i]);
      // ascent * 3 / 4 is integer arithmetic, so an ascent of 16 gives a 12-pixel box.
      double boxHeight = ascent * 3 / 4;
      cairo_rectangle(cr, x + offsets[i], y - boxHeight, std::max(1, advance - 1), boxHeight);
    }
    cairo_fill(cr);
    return;
  }
  std::vector<cairo_glyph_t> glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    cairo_glyph_t g;
    g.index = FT_Get_Char_Index(file_->face, text[i]);
    // Each glyph sits at the caller's precomputed offset, so the layout follows the caller's
    // advances rather than cairo's.
    g.x = x + offsets[i];
    g.y = y;
    glyphs.push_back(g);
  }
  cairo_set_font_face(cr, file_->cairoFace);
  cairo_matrix_t matrix;
  // The font matrix scales the em horizontally by widthScale_ and leaves it unscaled vertically.
  cairo_matrix_init_scale(&matrix, em_ * widthScale_, em_);
  cairo_set_font_matrix(cr, &matrix);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  // Large glyphs are filled as outlines: cairo would otherwise render and
  // cache a mask of the whole glyph, megabytes for a heading-sized one and
  // without bound for the sizes a picture from elsewhere may ask for.
  constexpr double kLargestMaskGlyph = 256;
  // A width scale below one never lowers the test. An em of 200 at width scale 1.5 counts as 300
  // and is filled as outlines.
  if (em_ * std::max(widthScale_, 1.0) > kLargestMaskGlyph) {
    // Save and restore keep the antialias and path changes out of the caller's context.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);  // as the glyph masks are
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

}  // namespace npoveq::win32
