// Resource names and lists of them. Every resource of a test document is
// named by a text that begins with a two-character prefix telling its
// family and a colon: "GR" pictures, "FP" function plots, "SR" strings,
// "IR" instructions, "NT" notes, "FT" formatted texts, "OT" outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/UnicodeString.h"

namespace npoveq::model {

/// The prefixes of the resource families.
inline constexpr const char* kGraphicPrefix = "GR";
inline constexpr const char* kFunctionPlotPrefix = "FP";
inline constexpr const char* kStringPrefix = "SR";
inline constexpr const char* kInstructionPrefix = "IR";
inline constexpr const char* kNotePrefix = "NT";
inline constexpr const char* kFormattedTextPrefix = "FT";
inline constexpr const char* kOutlinePrefix = "OT";

class MResourceName : public shell::UnicodeString {
 public:
  MResourceName() = default;
  MResourceName(const char* text) : UnicodeString(text) {}
  MResourceName(const shell::UnicodeString& text) : UnicodeString(text) {}
  MResourceName(const MResourceName& other) : UnicodeString(other) {}
  /// An empty name whose characters live in the owner's store.
  explicit MResourceName(OwnedBy owner) : UnicodeString(owner) {}
  MResourceName& operator=(const MResourceName& other) {
    Assign(other);
    return *this;
  }

  /// The first two characters (fewer for a shorter name).
  shell::UnicodeString Prefix() const { return Substring(0, 2); }
  /// True when the name is not empty and its first two characters, as
  /// system-code-page text, are those of the text.
  bool HasPrefix(const char* text) const;
  /// True when both names are not empty and their first two characters are
  /// equal.
  bool SamePrefix(const MResourceName& other) const;
  /// Order of the two names' system-code-page texts; 0 when equal.
  int Compare(const MResourceName& other) const;
  bool Equals(const MResourceName& other) const { return Compare(other) == 0; }
};

/// Names in the order they were added, each once; empty names are left
/// out.
class MResourceNameList {
 public:
  /// Nothing for an empty name or one the list holds already.
  void Add(const MResourceName& name);
  void Clear() { names_.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(names_.size()); }
  const MResourceName& At(int32_t index) const { return names_[static_cast<size_t>(index)]; }

 private:
  std::vector<MResourceName> names_;
};

/// Walks a list from its first name. The list must outlive the iterator
/// and stay unchanged while it walks.
class MResourceNameIterator {
 public:
  explicit MResourceNameIterator(const MResourceNameList& list) : list_(list) {}
  /// A current name exists.
  bool IsValid() const { return index_ < list_.GetCount(); }
  /// Copies the current name into name and advances; false (name left as
  /// it was) past the end.
  bool Next(MResourceName& name);

 private:
  const MResourceNameList& list_;
  int32_t index_ = 0;
};

}  // namespace npoveq::model
