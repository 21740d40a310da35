// The font and colour descriptor (see model/MFontSpec.h).
#include "model/MFontSpec.h"

#include "model/testing/FontSpecTesting.h"
#include "store/ArxFailure.h"
#include "store/CArxStream.h"
#include "toolkit/Drawing.h"
#include "toolkit/Toolkit.h"

#include "win32/LayerConfig.h"

#include <optional>
#include <string>
#include <string_view>

namespace npoveq::model {

namespace {

// The toolkit's metrics are taken in points, 72 to the inch; four thirds of
// them are pixels at 96 to the inch.
constexpr int kPointsPerInch = 72;
constexpr std::uint16_t kHeightWithoutFont = 9;
constexpr char kDefaultFontText[] = "Palatino Linotype";

std::optional<toolkit::Font>& SharedToolkitFont() {
  static std::optional<toolkit::Font> font;
  return font;
}

std::string Utf8(const shell::UnicodeString& text) {
  return win32::ToUtf8(std::u16string_view(text.Chars(), static_cast<std::size_t>(text.Length())));
}

// Both names take the text, the font name first.
void SetBothNames(shell::UnicodeString& fontName, shell::UnicodeString& familyName,
                  const shell::UnicodeString& text) {
  fontName.Assign(text);
  familyName.Assign(text);
}

bool HasUnits(const shell::UnicodeString& text, const shell::UnicodeString& units) {
  return text.Length() == units.Length() &&
         std::u16string_view(text.Chars(), static_cast<std::size_t>(text.Length())) ==
             std::u16string_view(units.Chars(), static_cast<std::size_t>(units.Length()));
}

// The same while a record is read. Names that already read so stay as they
// are: a read changes nothing it need not, and a stored name whose new copy
// finds no memory is emptied and its file space given up. A name the memory
// did not suffice for fails the read.
void SetBothNamesOrFail(shell::UnicodeString& fontName, shell::UnicodeString& familyName,
                        const shell::UnicodeString& text) {
  if (text.IsEmpty()) store::ArxFail(store::kArxOutOfMemory);
  if (HasUnits(fontName, text) && HasUnits(familyName, text)) return;
  SetBothNames(fontName, familyName, text);
  if (fontName.Length() != text.Length() || familyName.Length() != text.Length()) {
    store::ArxFail(store::kArxOutOfMemory);
  }
}

void DropLoadedText(shell::UnicodeString& text) {
  text.FreeConversions();
  text.FreeData();
}

bool ForgetText(shell::UnicodeString& text) {
  text.FreeConversions();
  text.Forget();
  return !text.IsLoaded();
}

}  // namespace

const shell::UnicodeString& DefaultFontName() {
  static shell::UnicodeString name;
  // Made at the first use; a first use that ran out of memory left it empty,
  // and an empty name would stand for the default ever after.
  if (name.IsEmpty()) name.SetSystemText(kDefaultFontText);
  return name;
}

MFontSpec::MFontSpec() : familyName_(DefaultFontName()), fontName_(DefaultFontName()) { EnsureToolkitFont(); }

MFontSpec::MFontSpec(store::ArxStoredObject* owner)
    : familyName_(shell::UnicodeString::OwnedBy{owner}), fontName_(shell::UnicodeString::OwnedBy{owner}) {
  EnsureToolkitFont();
}

MFontSpec::MFontSpec(const MFontSpec& other)
    : familyName_(other.familyName_),
      fontName_(other.fontName_),
      flag_(other.flag_),
      size_(other.size_),
      style_(other.style_),
      textColor_(other.textColor_),
      backColor_(other.backColor_),
      extra_{other.extra_[0], other.extra_[1], other.extra_[2]} {
  EnsureToolkitFont();
}

MFontSpec& MFontSpec::operator=(const MFontSpec& other) {
  if (this == &other) {
    return *this;
  }
  familyName_.Assign(other.familyName_);
  fontName_.Assign(other.fontName_);
  flag_ = other.flag_;
  size_ = other.size_;
  style_ = other.style_;
  textColor_ = other.textColor_;
  backColor_ = other.backColor_;
  for (int i = 0; i < 3; ++i) {
    extra_[i] = other.extra_[i];
  }
  return *this;
}

MFontSpec::~MFontSpec() = default;

void MFontSpec::GetFontName(shell::UnicodeString& name) const {
  name.Assign(fontName_.IsEmpty() ? DefaultFontName() : fontName_);
}

void MFontSpec::SetFontName(const shell::UnicodeString& name) {
  fontName_.Assign(name);
  flag_ = 1;
}

void MFontSpec::GetFamilyName(shell::UnicodeString& name) const { name.Assign(familyName_); }

void MFontSpec::EnsureToolkitFont() {
  std::optional<toolkit::Font>& font = SharedToolkitFont();
  if (!font && toolkit::ModuleStartCount() > 0) {
    font.emplace();
  }
}

const toolkit::Font* MFontSpec::SelectToolkitFont() const {
  EnsureToolkitFont();
  std::optional<toolkit::Font>& font = SharedToolkitFont();
  if (!font) {
    return nullptr;
  }
  // The shared font takes this descriptor's attributes, every other one left
  // empty.
  *font = toolkit::Font{Utf8(familyName_), size_, style_, Utf8(fontName_)};
  return &*font;
}

std::int32_t MFontSpec::MeasureHeight(bool ascentOnly) const {
  std::uint16_t height = kHeightWithoutFont;
  if (const toolkit::Font* font = SelectToolkitFont()) {
    toolkit::FontMetrics m = toolkit::GetFontMetrics(*font, kPointsPerInch);
    int sum = ascentOnly ? m.ascent + m.internalLeading
                         : m.ascent + m.descent + m.externalLeading + m.internalLeading;
    height = static_cast<std::uint16_t>(sum);
  }
  return static_cast<std::int32_t>(height) * 4 / 3;
}

std::int32_t MFontSpec::GetLineHeight() const { return MeasureHeight(/*ascentOnly=*/false); }

std::int32_t MFontSpec::GetAscentHeight() const { return MeasureHeight(/*ascentOnly=*/true); }

void MFontSpec::ReadFrom(store::CArxStream& stream, std::int32_t tag) {
  DropLoadedText(familyName_);
  DropLoadedText(fontName_);
  familyName_.Read(stream);
  fontName_.Read(stream);
  flag_ = stream.ReadLong(tag);
  size_ = stream.ReadShort(tag);
  style_ = stream.ReadLong(tag);
  textColor_ = static_cast<ColorCode>(stream.ReadLong(tag));
  for (std::int16_t& value : extra_) {
    value = stream.ReadShort(tag);
  }
  // Names of older fonts are mapped to the fonts that replaced them; each
  // test sees what the one before it left. The names are made for each
  // record: one that ran out of memory must not stay empty (an empty prefix
  // matches every name).
  const shell::UnicodeString oldProductPrefix("OVEQ");
  const shell::UnicodeString productFont("Orvanta");
  const shell::UnicodeString palatinoPrefix("Palatino");
  if (oldProductPrefix.IsEmpty() || productFont.IsEmpty() || palatinoPrefix.IsEmpty()) {
    store::ArxFail(store::kArxOutOfMemory);
  }
  if (fontName_.StartsWith(oldProductPrefix, /*ignoreCase=*/true)) {
    SetBothNamesOrFail(fontName_, familyName_, DefaultFontName());
  }
  if (fontName_.StartsWith(productFont, /*ignoreCase=*/true)) {
    SetBothNamesOrFail(fontName_, familyName_, productFont);
  }
  if (fontName_.StartsWith(palatinoPrefix, /*ignoreCase=*/true)) {
    SetBothNamesOrFail(fontName_, familyName_, DefaultFontName());
  }
}

void MFontSpec::WriteTo(store::CArxStream& stream, std::int32_t tag) {
  familyName_.Write(stream);
  fontName_.Write(stream);
  stream.WriteLong(flag_, tag);
  stream.WriteShort(size_, tag);
  stream.WriteLong(style_, tag);
  stream.WriteLong(static_cast<std::int32_t>(textColor_), tag);
  for (std::int16_t value : extra_) {
    stream.WriteShort(value, tag);
  }
}

std::int32_t MFontSpec::GetFileLength() const {
  return familyName_.GetFileLength() + fontName_.GetFileLength() + 20;
}

bool MFontSpec::Commit(store::CArxStream& stream, bool force, bool relocate) {
  bool familyWrote = familyName_.Commit(stream, force, relocate);
  bool fontWrote = fontName_.Commit(stream, force, relocate);
  return familyWrote || fontWrote;
}

void MFontSpec::ConvertFormat() {
  familyName_.ConvertFormat();
  fontName_.ConvertFormat();
}

void MFontSpec::AllocateSpace() {
  familyName_.AllocateSpace();
  fontName_.AllocateSpace();
}

void MFontSpec::ReleaseFileSpace() {
  familyName_.ReleaseFileSpace();
  fontName_.ReleaseFileSpace();
}

bool MFontSpec::Forget() {
  bool familyForgotten = ForgetText(familyName_);
  bool fontForgotten = ForgetText(fontName_);
  return familyForgotten && fontForgotten;
}

bool MFontSpec::PurgeData(std::int32_t& amount) {
  bool familyPurged = familyName_.PurgeData(amount);
  bool fontPurged = fontName_.PurgeData(amount);
  return familyPurged && fontPurged;
}

namespace testing {

void ForgetToolkitFont() { SharedToolkitFont().reset(); }

}  // namespace testing

}  // namespace npoveq::model
