// While a reader fills a document, the same few styles are added again
// and again; each addition measures the style's font before it looks for
// an equal record. Within a scope the measured result of a style is kept,
// keyed by everything the measuring reads, so a style met again is looked
// up without measuring it again.
#pragma once

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

/// Keeps measured styles of the document while it lives; scopes of the
/// same document nest and the outermost one forgets them.
class StyleInitMemoScope {
 public:
  explicit StyleInitMemoScope(const lorim_rec* doc);
  ~StyleInitMemoScope();
  StyleInitMemoScope(const StyleInitMemoScope&) = delete;
  StyleInitMemoScope& operator=(const StyleInitMemoScope&) = delete;

 private:
  const lorim_rec* doc_;
};

/// How many measured styles the document's scope holds (0 without one).
size_t StyleInitMemoSize(const lorim_rec* doc);

}  // namespace npoveq::richtext
