// A file path or URL as text, with the path rules the document files use:
// normalising separators, and taking the file name, base name, directory
// and extension apart.
//
// A URL (text beginning "http://", in any case) separates with "/", every
// other path with "\". Normalising turns the other separators into the
// path's own: a URL's "\" and ":" become "/"; elsewhere "/" and every ":"
// after the drive letter's become "\". A path that begins with "/" is a
// native absolute path of this machine: its leading "/" becomes "\" too, so
// it keeps its place through Directory and WithExtension (the Win32 layer's
// path map turns "\tmp\x" back into "/tmp/x").
//
// Every operation but Normalize and AssignString works on a copy.
#pragma once

#include "base/UnicodeString.h"

namespace npoveq::shell {

class PathString : public UnicodeString {
 public:
  PathString() = default;
  /// Text in the system code page; null gives the empty path.
  explicit PathString(const char* text) : UnicodeString(text) {}
  /// The characters of any string.
  explicit PathString(const UnicodeString& text) : UnicodeString(text) {}
  PathString(const PathString& other) = default;
  PathString& operator=(const PathString& other) = default;

  /// Takes the characters of another string.
  void AssignString(const UnicodeString& text) { Assign(text); }

  /// True when the text begins with "http://", in any case.
  bool IsUrl() const;
  /// "/" for a URL, else "\".
  char16_t Separator() const;

  /// Turns the separators into the path's own (rules above).
  void Normalize();
  /// The normalised part after the last separator; the whole normalised
  /// text when there is none.
  PathString FileName() const;
  /// The file name without the part from its last "." on.
  PathString BaseName() const;
  /// Normalised: the part before the last separator when there is one and
  /// the file name has a "."; otherwise the whole normalised text.
  PathString Directory() const;
  /// The characters of the file name after its last "."; empty without one.
  PathString Extension() const;
  /// The whole text (not normalised) up to its last "."; unchanged without
  /// one.
  PathString WithoutExtension() const;
  /// When the file name has a ".", the text from the last "." on goes; a
  /// non-empty extension is then appended after a ".".
  PathString WithExtension(const char* extension) const;
  /// Every ":" and then every "\" become "/"; a leading "/" is dropped.
  PathString PortableName() const;
};

}  // namespace npoveq::shell
