// The embed element of an HTML page, as the browser stand-in reads it: the
// attributes of the first embed element outside comments, in page order,
// names as written and values with their character references decoded.
// And the object element with its params, as a control container reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::npapi {

struct EmbedAttribute {
  std::string name;
  std::string value;
};

struct EmbedElement {
  /// In page order; names keep their case and may repeat.
  std::vector<EmbedAttribute> attributes;

  /// The value of the first attribute of this name (A to Z compared without
  /// regard to case), or null.
  const std::string* Find(std::string_view name) const;
};

struct EmbedPage {
  bool ok = false;
  EmbedElement element;
  /// Why the page was refused ("embed element at byte 12 is not closed").
  std::string error;
};

// Limits a page must keep; beyond them it is refused.
inline constexpr std::size_t kMaxPageBytes = 4u << 20;
inline constexpr std::size_t kMaxEmbedAttributes = 1024;
inline constexpr std::size_t kMaxAttributeBytes = 64u << 10;

/// An object element with the param elements inside it, as a container
/// reads a page for an ActiveX control.
struct ObjectPage {
  bool ok = false;
  /// The object element's own attributes (classid, width, height, ...).
  EmbedElement element;
  /// Each param's name and value, in page order.
  std::vector<EmbedAttribute> params;
  std::string error;
};

/// Reads an input file (a page or a script) of at most limit bytes; false
/// with error set when it cannot be read or is larger.
bool ReadInputFile(const std::string& path, std::size_t limit, std::string* bytes, std::string* error);

/// Reads the page file at path, of at most kMaxPageBytes.
bool ReadPageFile(const std::string& path, std::string* html, std::string* error);

/// Finds and reads the embed element of html. Refuses, with a clear error, a
/// page without one, an unclosed element, quote or comment, an attribute
/// without a name, a NUL byte inside the element, and pages or attributes
/// beyond the limits.
EmbedPage ParseEmbedPage(std::string_view html);

/// Finds and reads the first object element of html outside comments and
/// its param elements up to "</object>", with the same limits and refusals
/// as ParseEmbedPage; also refuses an object element without an end tag, a
/// param without a name, and more than kMaxEmbedAttributes params.
ObjectPage ParseObjectPage(std::string_view html);

}  // namespace npoveq::npapi
