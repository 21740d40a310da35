// Equation export, the part that needs no model: template classes and
// the finishing passes of the evaluator syntax.
#include "equation/EquationExport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/UnicodeString.h"
#include "equation/EquationTree.h"
#include "richtext/core/Engine.h"

namespace npoveq::equation {
namespace {

constexpr char16_t kStyleMarkerA = 12;
constexpr char16_t kStyleMarkerB = 14;
constexpr char16_t kStyleMarkerC = 5;
constexpr char16_t kNextStyleMarker = 6;
constexpr char16_t kEquationEnd = 15;
constexpr char16_t kRaise = 24;
constexpr char16_t kBaseline = 25;
constexpr char16_t kLower = 26;
constexpr char16_t kLowerSign = 0x00C8;
// A 26 here is left as it stands: right after the text's leading mark.
constexpr size_t kUntouchedLowerPosition = 1;

bool IsStyleMarker(char16_t c) { return c == kStyleMarkerA || c == kStyleMarkerB || c == kStyleMarkerC; }

bool IsContent(char16_t c) { return c != u' ' && !IsStyleMarker(c) && c != kNextStyleMarker; }

std::u16string UnitsOf(const shell::UnicodeString& text) {
  const char16_t* chars = text.Chars();
  return chars ? std::u16string(chars, static_cast<size_t>(text.Length())) : std::u16string();
}

void Store(shell::UnicodeString& text, const std::u16string& units) {
  text = shell::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

}  // namespace

// One pass, example: the text 6 x 12 becomes 12 x 12, and the second 12 is dropped because it
// matches the last style marker kept, giving 12 x. A marker is dropped whenever it equals the last
// kept marker, even with content between them.
void CollapseEvalMarkers(std::u16string& text) {
  // One pass: a 6 takes the first style marker after it in the text as it
  // came, which no earlier step of the pass can have changed.
  const size_t count = text.size();
  // Each entry holds the index of the first style marker at or after that position, or npos. The
  // extra slot lets a 6 in the last position read npos.
  std::vector<size_t> nextMarker(count + 1, std::u16string::npos);
  for (size_t i = count; i-- > 0;) {
    nextMarker[i] = IsStyleMarker(text[i]) ? i : nextMarker[i + 1];
  }
  std::u16string kept;
  kept.reserve(count);
  size_t lastKept = 0;
  size_t i = 0;
  for (; i < count; ++i) {
    char16_t c = text[i];
    if (c == kEquationEnd) break;
    if (c == kNextStyleMarker) {
      const size_t found = nextMarker[i + 1];
      // A 6 with no style marker anywhere after it is dropped.
      if (found == std::u16string::npos) continue;
      c = text[found];
    }
    if (IsStyleMarker(c)) {
      if (kept.empty()) {
        lastKept = 0;
      } else if (c == kept[lastKept]) {
        continue;
      } else {
        lastKept = kept.size();
      }
    }
    kept.push_back(c);
  }
  // Everything from the first 15 on, the 15 included, is kept unchanged.
  kept.append(text, i, std::u16string::npos);
  text.swap(kept);
}

// Example: x 24 2 25 becomes x^(2) followed by kLowerSign. A 24 or 26 before any content, and a 25
// with no script open, are erased. After an erase or a continue, the loop looks at the same index
// again without advancing.
void FinishEvalExport(std::u16string& text) {
  CollapseEvalMarkers(text);
  int32_t contentCount = 0;
  bool superscriptOpen = false;
  bool subscriptOpen = false;
  size_t i = 0;
  // The loop stops at the 15, so any text after it is never rewritten.
  while (i < text.size() && text[i] != kEquationEnd) {
    const char16_t c = text[i];
    if (c == kRaise) {
      if (contentCount == 0) {
        // Removed: what moved into its place is looked at in turn.
        text.erase(i, 1);
        continue;
      }
      // A raise while a subscript is open closes that subscript before it opens the superscript.
      text.replace(i, 1, subscriptOpen ? u")^^(" : u"^(");
      superscriptOpen = true;
      subscriptOpen = false;
    } else if (c == kBaseline) {
      const bool wasOpen = superscriptOpen || subscriptOpen;
      if (superscriptOpen) {
        text.replace(i, 1, std::u16string{u')', kLowerSign});
      } else if (subscriptOpen) {
        text.replace(i, 1, u")^");
      }
      superscriptOpen = subscriptOpen = false;
      if (!wasOpen) {
        text.erase(i, 1);
        continue;
      }
    } else if (c == kLower && i != kUntouchedLowerPosition) {
      if (contentCount == 0) {
        text.erase(i, 1);
        continue;
      }
      text.replace(
          i, 1, superscriptOpen ? std::u16string{u')', kLowerSign, u'('} : std::u16string{kLowerSign, u'('});
      subscriptOpen = true;
      superscriptOpen = false;
    }
    // After a replacement, text[i] is the first unit written, such as '^' or ')'. That unit is
    // counted, and i steps past only that one unit; the rest of the replacement is then checked in
    // turn.
    if (IsContent(text[i])) ++contentCount;
    ++i;
  }
  std::u16string closing;
  // At most one of the two flags is set, so at most one closing is inserted, just before the 15 or
  // at the end of the text.
  if (superscriptOpen) closing = std::u16string{u')', kLowerSign};
  if (subscriptOpen) closing = u")^";
  text.insert(i, closing);
}

void FinishEvalOutput(lm_ref doc, memory_ref output, bool outermost) {
  if (!output) return;
  std::u16string text;
  {
    const int32_t bytes = GetByteSize(output);
    // The buffer is read as little-endian 16-bit units. An odd last byte is ignored.
    if (bytes >= 2) {
      richtext::MemoryLock lock(output);
      const auto* data = lock.As<const uint8_t>();
      text.resize(static_cast<size_t>(bytes / 2));
      for (size_t k = 0; k < text.size(); ++k) {
        text[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
      }
    }
  }
  if (outermost) {
    // Only the outermost call adds a 15 and the document's attached text. Both collapse passes
    // stop at that 15, so the attached text passes through them unchanged.
    if (const memory_ref attached = doc ? eqGetDocAttachedRef(doc) : 0) {
      std::string bytes;
      if (const int32_t size = GetByteSize(attached); size > 0) {
        richtext::MemoryLock lock(attached);
        const char* data = lock.As<const char>();
        // Read as a C string: a terminator stored with it is no character.
        bytes.assign(data, strnlen(data, static_cast<size_t>(size)));
      }
      if (!bytes.empty()) {
        const shell::UnicodeString attachedText(bytes.data(), static_cast<int32_t>(bytes.size()));
        text.push_back(kEquationEnd);
        text.append(UnitsOf(attachedText));
      }
    }
    CollapseEvalMarkers(text);
  }
  FinishEvalExport(text);
  const int32_t byteCount = static_cast<int32_t>(text.size() * 2);
  // The size is set in records and rounded up. For example, 10 bytes with 4-byte records gives 3
  // records. Taking at least 1 keeps the division from dividing by zero.
  const int32_t recordSize = std::max<int32_t>(GetMemoryRecSize(output), 1);
  SetMemorySize(output, (byteCount + recordSize - 1) / recordSize);
  // An empty result leaves the output at zero records and returns without locking it.
  if (byteCount == 0) return;
  richtext::MemoryLock lock(output);
  auto* data = lock.As<uint8_t>();
  for (size_t k = 0; k < text.size(); ++k) {
    // Bytes are written low byte first, the same order in which they were read.
    data[2 * k] = static_cast<uint8_t>(text[k] & 0xFF);
    data[2 * k + 1] = static_cast<uint8_t>(text[k] >> 8);
  }
}

}  // namespace npoveq::equation

void CopyStyleInfo(style_info* destination, const style_info* source) {
  // Null pointers and a copy onto itself are skipped.
  if (destination && source && destination != source) *destination = *source;
}

// Works on a copy of the units, then stores the result back into text.
void CollapseEvalMarkers(npoveq::shell::UnicodeString& text) {
  std::u16string units = npoveq::equation::UnitsOf(text);
  npoveq::equation::CollapseEvalMarkers(units);
  npoveq::equation::Store(text, units);
}

void FinishEvalExport(npoveq::shell::UnicodeString& text) {
  std::u16string units = npoveq::equation::UnitsOf(text);
  npoveq::equation::FinishEvalExport(units);
  npoveq::equation::Store(text, units);
}

extern "C" {

int16_t eqIsGridTemplate(memory_ref subref) {
  if (!subref) return 0;
  const int16_t code = eqGetTemplateCode(subref);
  // A null subref gives 0. Only the two code ranges shown here return 1.
  return (code >= -107 && code <= -101) || (code >= -126 && code <= -124) ? 1 : 0;
}

int16_t eqIsStructuredTemplate(memory_ref subref) {
  if (!subref) return 0;
  // Every grid template also counts as structured.
  if (eqIsGridTemplate(subref)) return 1;
  const int16_t code = eqGetTemplateCode(subref);
  switch (code) {
    case -120:
    case -31:
    case -33:
    case -69:
    case -118:
    case -47:
    case -46:
    case -3:
    case -2:
    case -109:
    case -108:
    case -112:
    case -111:
      return 1;
    default:
      return (code >= -16 && code <= -5) || (code >= -205 && code <= -201) ? 1 : 0;
  }
}

}  // extern "C"
