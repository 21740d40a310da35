// The escape-code walk shared by every renderer.
#include "algo/EscapeInterpreter.h"

namespace npoveq::algo {
namespace {

// A null source is read as this empty text, so every dereference of the cursor finds a terminator.
constexpr char16_t kEmpty[] = u"";
// Groups nested deeper than this are walked as plain codes, so a hostile
// text cannot exhaust the stack.
constexpr int kMaxGroupNesting = 200;

}  // namespace

EscapeInterpreter::EscapeInterpreter(const char16_t* source)
    : start(source != nullptr ? source : kEmpty), cursor(source != nullptr ? source : kEmpty) {}

// A negative n looks back and gives 0 if that would reach before start. A positive n checks each
// earlier character for the terminator, so it never reads past the end: on "\\a" from the start,
// Peek(3) meets the 0 at offset 2 and returns 0.
char16_t EscapeInterpreter::Peek(int n) const {
  if (n < 0) return cursor - start >= -static_cast<long>(n) ? cursor[n] : 0;
  for (int i = 0; i < n; ++i) {
    if (cursor[i] == 0) return 0;
  }
  return cursor[n];
}

char16_t EscapeInterpreter::Next() {
  char16_t c = *cursor;
  if (c != 0) ++cursor;
  return c;
}

// The second Emit is guarded so that a trailing backslash does not also emit the terminator.
void EscapeInterpreter::CopyCode() {
  Emit(Next());
  if (*cursor != 0) Emit(Next());
}

void EscapeInterpreter::SkipCode() {
  if (*cursor != u'\\') return;
  Next();
  Next();
}

// A code opens a group when "\\o" follows it directly, as in "\\f\\o". Peek keeps this from
// reading past a short text.
bool EscapeInterpreter::IsOpenCode() const { return Peek(2) == u'\\' && Peek(3) == u'o'; }

bool EscapeInterpreter::IsCode(char16_t letter) const { return cursor[0] == u'\\' && cursor[1] == letter; }

// Walks a group from "\\x\\o" to the first plain "\\x", either emitting or dropping everything. On
// "\\f\\oab\\f" it passes "\\f", then "\\o" as a plain code, then a and b, and stops at the
// closing "\\f", which it passes too. Groups nested past kMaxGroupNesting are passed as plain
// codes.
void EscapeInterpreter::WalkGroup(bool copy, int nesting) {
  auto pass = [&](char16_t c) {
    if (copy) Emit(c);
  };
  auto passCode = [&] {
    pass(Next());
    if (*cursor != 0) pass(Next());
  };
  if (*cursor != u'\\') {
    if (*cursor != 0) pass(Next());
    return;
  }
  const char16_t letter = cursor[1];
  if (!IsOpenCode() || nesting > kMaxGroupNesting) {
    passCode();
    return;
  }
  passCode();
  // Nested open groups, of this code too, are walked whole; the first
  // plain code of this letter closes the group.
  while (*cursor != 0 && !(IsCode(letter) && !IsOpenCode())) {
    if (*cursor != u'\\') {
      pass(Next());
    } else if (cursor[1] != 0 && cursor[1] != u'o' && IsOpenCode()) {
      WalkGroup(copy, nesting + 1);
    } else {
      passCode();
    }
  }
  // If the text ends first, there is no closer to pass.
  if (IsCode(letter)) passCode();
}

void EscapeInterpreter::CopyGroup() { WalkGroup(true, 0); }

void EscapeInterpreter::SkipGroup() { WalkGroup(false, 0); }

void EscapeInterpreter::HandleCode(char16_t letter) {
  // Groups of a, w and z are dropped; every other group is copied.
  if (letter == u'a' || letter == u'w' || letter == u'z') return SkipGroup();
  CopyGroup();
}

// depth counts reentrant calls, and past kMaxDepth nothing is walked. The walk stops with the
// cursor left on "\\n", "\\o" or "\\x", or on f, q or s when they do not open a group. Codes that
// are not a lowercase letter, '|' or '~' are copied as two characters.
void EscapeInterpreter::Dispatch() {
  ++depth;
  if (depth <= kMaxDepth) {
    for (bool more = true; more && *cursor != 0;) {
      if (*cursor != u'\\') {
        Emit(Next());
        continue;
      }
      const char16_t letter = cursor[1];
      switch (letter) {
        case u'f':
        case u'q':
        case u's':
          if (IsOpenCode()) {
            HandleCode(letter);
          } else {
            more = false;
          }
          break;
        case u'n':
        case u'o':
        case u'x':
          more = false;
          break;
        default:
          if ((letter >= u'a' && letter <= u'z') || letter == u'|' || letter == u'~') {
            HandleCode(letter);
          } else {
            CopyCode();
          }
          break;
      }
    }
  }
  --depth;
  // Only the outermost call ends the output with a terminator.
  if (depth == 0) Emit(0);
}

}  // namespace npoveq::algo
