// The page parameters of an instance: the attributes of the page element
// that embeds a file, as the browser passes them to NPP_New. Names are kept
// lower-cased (A to Z only) in an unbalanced binary search tree ordered by
// byte-wise comparison; the first occurrence of a name wins. Nodes and texts
// live in browser memory.
#pragma once

#include <cstdint>

#include "shell/BrowserMemory.h"

namespace npoveq::shell {

/// Lower-cases the letters A to Z of text in place; every other byte, bytes
/// above 127 included, stays as it is. Null is ignored.
void LowerCaseAscii(char* text);

/// One parameter: owns its name (lower-cased), its value (unchanged) and
/// both subtrees, all in browser memory.
class PageParameter : public BrowserMemoryObject {
 public:
  /// Takes ownership of name and value (browser memory, already copied).
  PageParameter(char* name, char* value);
  ~PageParameter();
  PageParameter(const PageParameter&) = delete;
  PageParameter& operator=(const PageParameter&) = delete;

  const char* Name() const { return name; }
  const char* Value() const { return value; }
  PageParameter* Left() const { return left; }
  PageParameter* Right() const { return right; }

  /// The node with exactly this (already lower-cased) name in this subtree,
  /// or null.
  PageParameter* Find(const char* lowerName);

  /// Places node in this subtree; a node whose name is present already is
  /// deleted instead, so the tree keeps the first occurrence.
  void Insert(PageParameter* node);

 private:
  static void DeleteSubtree(PageParameter* node);

  char* name;
  char* value;
  PageParameter* left = nullptr;
  PageParameter* right = nullptr;
};

/// The whole set of an instance's parameters.
class PageParameters : public BrowserMemoryObject {
 public:
  /// Builds the tree from count names and values, in order. No parameters
  /// (count 0 or less, or null arrays) give one node of empty name and
  /// value. A null name or value counts as the empty text; a parameter whose
  /// copy cannot be allocated is left out.
  PageParameters(std::int16_t count, const char* const* names, const char* const* values);
  ~PageParameters();
  PageParameters(const PageParameters&) = delete;
  PageParameters& operator=(const PageParameters&) = delete;

  /// The value of the named parameter (compared without regard to the case
  /// of A to Z), or the empty text when absent; never null. A name longer
  /// than 255 characters is never found.
  const char* Get(const char* name) const;

  /// The value read as a base-10 integer: leading blanks and one sign
  /// accepted, reading stops at the first non-digit, 0 without digits,
  /// clamped to the int range. The default when the parameter is absent or
  /// its value is empty.
  int GetInt(const char* name, int defaultValue) const;

  /// The root node, for walking every parameter; null only when not even
  /// the empty node could be allocated.
  PageParameter* Root() const { return root; }

 private:
  const PageParameter* Lookup(const char* name) const;

  PageParameter* root = nullptr;
  char emptyText[1] = {0};
};

}  // namespace npoveq::shell
