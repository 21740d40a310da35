// Fonts for gdi32: the alias table from the faces the system names to the
// fonts installed here, FreeType faces found through fontconfig, fonts
// realised at a device pixel size with whole-pixel advances, and the
// synthetic "Fixed Test" face.
//
// "Fixed Test" needs no font file. At an em height of E device pixels it has
// tmHeight E, tmAscent E*4/5 (integer division), tmDescent E - tmAscent, no
// leading, and every character advances E/2 pixels (at least 1). It covers
// U+0020..U+007E and U+00A0..U+00FF and draws each non-blank character as a
// filled box from the baseline up to three quarters of the ascent, one pixel
// narrower than its advance, so layout tests can state exact positions on
// any machine.
//
// Font files the process registers (AddFontResourceExW) are application
// fonts: fontconfig's application set holds them, so its lists see them,
// and a face that names a registered family resolves to the registered
// file before the alias table is asked. fontconfig cannot take one file
// out of that set, so removal clears the set and adds the files still
// registered back; each file keeps a use count, as Windows does.
#pragma once

#include "win32/WinGdi.h"

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;

namespace npoveq::win32 {

struct FontFile;

/// A font at one device size: metrics and advances in device pixels.
class RealizedFont {
 public:
  const TEXTMETRICW& Metrics() const { return metrics_; }
  /// Whole-pixel advance of one UTF-16 unit.
  int Advance(char16_t ch);
  bool HasGlyph(char16_t ch) const;
  bool IsSynthetic() const { return file_ == nullptr; }
  /// The face name GetTextFaceW reports.
  const std::u16string& FaceName() const { return faceName_; }
  const LOGFONTW& LogFont() const { return logFont_; }
  /// Unicode ranges of the BMP the face covers (low, count).
  std::vector<std::pair<char16_t, uint16_t>> UnicodeRanges() const;
  /// Draws `text` with its first character's origin on the baseline at
  /// (x, y) and each next one at the given device offsets.
  void Draw(cairo_t* cr, double x, double y, const std::u16string& text, const std::vector<double>& offsets,
            uint32_t rgb);
  double EmPixels() const { return em_; }

 private:
  friend class FontCache;
  FontFile* file_ = nullptr;
  LOGFONTW logFont_{};
  std::u16string faceName_;
  TEXTMETRICW metrics_{};
  double em_ = 0;
  double widthScale_ = 1.0;
  std::mutex mutex_;
  std::unordered_map<char16_t, int> advances_;
};

class FontCache {
 public:
  static FontCache& Instance();

  /// The font for `logFont` at a device em/cell height: `deviceHeight` keeps
  /// the sign convention of lfHeight (negative: em height, positive: cell
  /// height, 0: the default size). Never null: an unknown face falls back to
  /// the default face, as Windows maps it.
  std::shared_ptr<RealizedFont> Realize(const LOGFONTW& logFont, int deviceHeight, int deviceWidth);
  /// True when the face (an alias or an installed family) is there.
  bool FaceExists(const std::u16string& face);
  /// The faces EnumFontFamiliesExW lists: aliases whose fonts are there,
  /// installed families and "Fixed Test".
  std::vector<std::u16string> Families();
  /// The installed family a face resolves to; empty when it is not there
  /// ("Fixed Test" resolves to itself).
  std::string FamilyFor(const std::u16string& face);
  /// Registers a font file (native path) once more; returns the faces it
  /// holds, 0 when it cannot be read as a font.
  int AddResource(const std::string& path);
  /// Drops one registration of `path`; false when it was not registered.
  bool RemoveResource(const std::string& path);
  /// Grows whenever the set of fonts changes: a realisation kept from an
  /// earlier generation must be asked for again.
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  ~FontCache();

 private:
  FontCache();
  FontFile* FindFile(const std::u16string& face, bool bold, bool italic, std::u16string& reportedName);
  FontFile* FindFileUncached(const std::u16string& face, bool bold, bool italic);
  FontFile* FileFor(const std::string& family, bool bold, bool italic);
  /// The registered face a lower-case name (family or full name) picks for
  /// the style, or null when no registered file has that name.
  FontFile* FindRegistered(const std::string& lowerName, bool bold, bool italic);
  /// The font at face `index` of the file at `path`, loaded once.
  FontFile* LoadFile(const std::string& path, int index, const std::string& family);
  /// Forgets resolved requests and realized fonts after the set changed.
  void FontsChanged();
  /// Adds a realized font to the cache, first dropping unheld ones when it is full.
  void Keep(const std::string& key, const std::shared_ptr<RealizedFont>& font);

  std::mutex mutex_;
  std::atomic<uint64_t> generation_{1};
  void* library_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<FontFile>> files_;
  std::unordered_map<std::string, FontFile*> byRequest_;
  std::unordered_map<std::u16string, FontFile*> byFace_;  // FindFile's answers
  std::unordered_map<std::string, std::shared_ptr<RealizedFont>> realized_;
  struct RegisteredFace {
    std::string family;    // as the file spells it
    std::string fullName;  // lower case: family and style, "Regular" left out
    bool bold = false;
    bool italic = false;
    int index = 0;
  };
  struct RegisteredFile {
    std::string path;
    int uses = 0;
    std::vector<RegisteredFace> faces;
  };
  std::vector<RegisteredFile> registered_;
};

}  // namespace npoveq::win32
