// Widget helpers shared by the test window's sources: every widget they
// look for may be missing from a page's resource file.
#pragma once

#include <string_view>

#include "toolkit/Widget.h"

namespace npoveq::delivery {

/// The widget of that name under parent; null without a parent or widget.
inline toolkit::Widget* FindIn(toolkit::Widget* parent, std::string_view name) {
  return parent != nullptr ? parent->Find(name) : nullptr;
}

/// Shows or hides a widget that may be missing.
inline void SetShown(toolkit::Widget* widget, bool shown) {
  if (widget == nullptr) return;
  if (shown) {
    widget->Show();
  } else {
    widget->Hide();
  }
}

/// Whether widget is ancestor or lies inside it.
inline bool IsWithin(const toolkit::Widget* widget, const toolkit::Widget* ancestor) {
  if (ancestor == nullptr) return false;
  for (; widget != nullptr; widget = widget->Parent()) {
    if (widget == ancestor) return true;
  }
  return false;
}

}  // namespace npoveq::delivery
