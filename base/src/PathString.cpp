// Path rules of the document files.
#include "base/PathString.h"

#include <string>

namespace npoveq::shell {
namespace {

// The units are copied by length, so embedded zero units survive.
std::u16string UnitsOf(const UnicodeString& text) { return std::u16string(text.Chars(), text.Length()); }

PathString PathOf(const std::u16string& units) {
  PathString path;
  path.SetUtf16(units.c_str(), static_cast<int32_t>(units.size()));
  return path;
}

// The file name of normalised units: after the last separator, else all.
std::u16string FileNameOf(const std::u16string& normalised, char16_t separator) {
  std::size_t last = normalised.rfind(separator);
  return last == std::u16string::npos ? normalised : normalised.substr(last + 1);
}

}  // namespace

bool PathString::IsUrl() const { return StartsWith(UnicodeString("http://"), /*ignoreCase=*/true); }

char16_t PathString::Separator() const { return IsUrl() ? u'/' : u'\\'; }

// Outside URLs every '/' first becomes ':', then every ':' from the third unit on becomes '\'. So
// "C:/x/y" becomes "C::x:y" and then "C:\x\y". A leading '/' becomes '\'.
void PathString::Normalize() {
  std::u16string units = UnitsOf(*this);
  if (IsUrl()) {
    for (char16_t& unit : units) {
      if (unit == u'\\' || unit == u':') unit = u'/';
    }
  } else {
    bool nativeAbsolute = !units.empty() && units[0] == u'/';
    for (char16_t& unit : units) {
      if (unit == u'/') unit = u':';
    }
    // A drive colon at the second character stays.
    for (std::size_t i = 2; i < units.size(); ++i) {
      if (units[i] == u':') units[i] = u'\\';
    }
    if (nativeAbsolute) units[0] = u'\\';
  }
  SetUtf16(units.c_str(), static_cast<int32_t>(units.size()));
}

PathString PathString::FileName() const {
  // The kind is the original text's: a normalised URL no longer reads as one.
  char16_t separator = Separator();
  PathString normalised(*this);
  normalised.Normalize();
  // Without a separator, the whole normalised text is the file name.
  return PathOf(FileNameOf(UnitsOf(normalised), separator));
}

// The name is cut at its last dot, so "a.tar.gz" gives "a.tar".
PathString PathString::BaseName() const {
  std::u16string name = UnitsOf(FileName());
  std::size_t dot = name.rfind(u'.');
  return PathOf(dot == std::u16string::npos ? name : name.substr(0, dot));
}

// A last part without a dot counts as a directory, so "C:\docs\notes" comes back whole while
// "C:\docs\a.txt" gives "C:\docs". A text with no separator also comes back whole, normalised.
PathString PathString::Directory() const {
  char16_t separator = Separator();
  PathString normalised(*this);
  normalised.Normalize();
  std::u16string units = UnitsOf(normalised);
  std::size_t last = units.rfind(separator);
  if (last == std::u16string::npos) return normalised;
  if (FileNameOf(units, separator).find(u'.') == std::u16string::npos) return normalised;
  return PathOf(units.substr(0, last));
}

// This is the part after the last dot of the file name, empty when the name has none.
PathString PathString::Extension() const {
  std::u16string name = UnitsOf(FileName());
  std::size_t dot = name.rfind(u'.');
  return PathOf(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1));
}

// The last dot is sought in the whole unnormalised text, not just the file name as in
// WithExtension.
PathString PathString::WithoutExtension() const {
  std::u16string units = UnitsOf(*this);
  std::size_t dot = units.rfind(u'.');
  return PathOf(dot == std::u16string::npos ? units : units.substr(0, dot));
}

// An old extension is erased only when the file name holds a dot. An empty extension then leaves
// the path with none, so "a.txt" with "pov" gives "a.pov".
PathString PathString::WithExtension(const char* extension) const {
  std::u16string units = UnitsOf(*this);
  if (UnitsOf(FileName()).find(u'.') != std::u16string::npos) units.erase(units.rfind(u'.'));
  UnicodeString added(extension);
  if (!added.IsEmpty()) units += u'.' + UnitsOf(added);
  return PathOf(units);
}

// Colons and backslashes all become '/', and one leading '/' is dropped, so ":a:b" gives "a/b".
PathString PathString::PortableName() const {
  std::u16string units = UnitsOf(*this);
  for (char16_t& unit : units) {
    if (unit == u':' || unit == u'\\') unit = u'/';
  }
  if (!units.empty() && units[0] == u'/') units.erase(0, 1);
  return PathOf(units);
}

}  // namespace npoveq::shell
