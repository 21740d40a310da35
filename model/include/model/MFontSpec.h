// The font and colour descriptor of one part of a test: two font names, a
// size, style bits and two colour codes, stored inside its owner's record,
// with line heights measured through the toolkit.
//
// Stored form, inside the owner's record (the store's big-endian typed
// stream; 36 bytes in a store file):
//
//   OFFSET  SIZE  FIELD        MEANING
//        0     8  family name  the string handle: its mark and length (its
//                              text is stored apart by the handle)
//        8     8  font name    the same
//       16     4  flag         1 at construction and after SetFontName; kept
//       20     2  size         points
//       22     4  style        style bits in the model's numbering
//       26     4  text colour  a colour code (model/ColorCodes.h)
//       30     6  extra        three 16-bit values, kept as they are
//
// The background colour is not stored: reading leaves it as it was.
// Reading maps the font name: one that begins with "OVEQ" (case ignored)
// makes both names "Palatino Linotype", then one that begins with
// "Orvanta" makes both "Orvanta", then one that begins with "Palatino"
// makes both "Palatino Linotype". Written by WriteTo, read by ReadFrom;
// tested in MFontSpecTest.
#pragma once

#include "base/UnicodeString.h"
#include "model/ColorCodes.h"

#include <cstdint>

namespace npoveq::store {
class ArxStoredObject;
class CArxStream;
}  // namespace npoveq::store

namespace npoveq::model {

/// "Palatino Linotype", the font name of a new descriptor and of one whose
/// font name is empty.
const shell::UnicodeString& DefaultFontName();

class MFontSpec {
 public:
  /// Both names "Palatino Linotype" in free-standing strings, flag 1, size
  /// 10, style 0, text colour 3 (Black), background colour 2 (White),
  /// extra values 0.
  MFontSpec();
  /// Both names empty, their text kept in the owner's store (borrowed: the
  /// owner outlives the descriptor); the rest as above.
  explicit MFontSpec(store::ArxStoredObject* owner);
  /// Every field, the background colour and the extra values included; the
  /// copy's strings are free-standing.
  MFontSpec(const MFontSpec& other);
  /// Every field; the strings keep their own owner. Assigning to itself
  /// does nothing.
  MFontSpec& operator=(const MFontSpec& other);
  ~MFontSpec();

  /// The font name, or "Palatino Linotype" when it is empty.
  void GetFontName(shell::UnicodeString& name) const;
  /// The font name becomes the text and the flag 1; the family name, which
  /// the height measurements use, stays as it is.
  void SetFontName(const shell::UnicodeString& name);
  /// The family name as it stands (empty in a new owned descriptor).
  void GetFamilyName(shell::UnicodeString& name) const;

  std::int16_t GetSize() const { return size_; }
  void SetSize(std::int16_t size) { size_ = size; }
  std::int32_t GetStyle() const { return style_; }
  void SetStyle(std::int32_t style) { style_ = style; }
  ColorCode GetTextColor() const { return textColor_; }
  void SetTextColor(ColorCode code) { textColor_ = code; }
  ColorCode GetBackColor() const { return backColor_; }
  void SetBackColor(ColorCode code) { backColor_ = code; }

  /// The line height in pixels: four thirds of the sum of the toolkit
  /// font's four vertical metrics in points (modulo 65536), truncated; 12
  /// when there is no toolkit font (the toolkit has not started).
  std::int32_t GetLineHeight() const;
  /// The same with the ascent and the internal leading only.
  std::int32_t GetAscentHeight() const;

  // Persistence, called by the owner's own persistent operations. Each
  // works on the family name first, then on the font name.
  /// Reads the stored form (both strings first drop their loaded text)
  /// and maps the font name; the tag goes with every value.
  void ReadFrom(store::CArxStream& stream, std::int32_t tag);
  void WriteTo(store::CArxStream& stream, std::int32_t tag);
  /// The two handles' lengths and 20: 36.
  std::int32_t GetFileLength() const;
  /// True when either string handle wrote.
  bool Commit(store::CArxStream& stream, bool force, bool relocate);
  void ConvertFormat();
  /// Store file space for both strings.
  void AllocateSpace();
  /// Both strings loaded, then their file space freed.
  void ReleaseFileSpace();
  /// Both strings forget their loaded text; true when neither holds any.
  bool Forget();
  /// Both strings give up what text the store can give back; true when
  /// neither holds any.
  bool PurgeData(std::int32_t& amount);

  /// Makes the toolkit font the measurements use, once the toolkit runs;
  /// it is kept for the library's life.
  static void EnsureToolkitFont();

 private:
  /// The shared toolkit font with this descriptor's names, size and style;
  /// null when there is none.
  const toolkit::Font* SelectToolkitFont() const;
  std::int32_t MeasureHeight(bool ascentOnly) const;

  shell::UnicodeString familyName_;
  shell::UnicodeString fontName_;
  std::int32_t flag_ = 1;
  std::int16_t size_ = 10;
  std::int32_t style_ = 0;
  ColorCode textColor_ = kColorCodeBlack;
  ColorCode backColor_ = kColorCodeWhite;
  std::int16_t extra_[3] = {0, 0, 0};
};

}  // namespace npoveq::model
