// The interpreter of escape-code texts: UTF-16 text in which a backslash
// and a letter form a code, and a code followed by "\o" opens a group that
// the same code closes. Renderers derive from it and handle the codes.
#pragma once

#include <cstdint>

namespace npoveq::algo {

/// Walks an escape text and hands every code to `HandleCode`. The source is
/// borrowed, zero-terminated, and must outlive the interpreter. Every scan
/// stops at the end of the text.
class EscapeInterpreter {
 public:
  static constexpr int kMaxDepth = 50;

  explicit EscapeInterpreter(const char16_t* source);
  virtual ~EscapeInterpreter() = default;
  EscapeInterpreter(const EscapeInterpreter&) = delete;
  EscapeInterpreter& operator=(const EscapeInterpreter&) = delete;

  /// Interprets from the cursor to the end of the current part: plain
  /// characters are emitted, codes handed to their handler; "\n", "\o",
  /// "\x" (and "\f", "\q", "\s" when they open no group) end the part.
  /// Deeper than 50 levels it does nothing, leaving the text to the
  /// enclosing level. The outermost call ends with Emit(0).
  virtual void Dispatch();
  /// The character n places from the cursor (negative looks back); 0 past
  /// either end.
  virtual char16_t Peek(int n) const;
  /// The character at the cursor, moving past it; 0 at the end.
  virtual char16_t Next();
  /// Writes one character; 0 marks the end of the outermost rendering.
  virtual void Emit(char16_t c) = 0;
  /// Copies the code at the cursor, with its whole group when it opens one.
  virtual void CopyGroup();
  /// Moves past the code at the cursor and its group, without output.
  virtual void SkipGroup();
  /// The handler of code `letter` (a to z, "|", "~"): by default skips the
  /// group of a, w and z and copies every other group.
  virtual void HandleCode(char16_t letter);
  /// Writes the low byte of a character; for renderers of 8-bit output
  /// (the interpreter itself never calls it).
  virtual void EmitByte(char16_t c) { Emit(static_cast<char16_t>(c & 0xFF)); }

  /// Emits the code at the cursor (its two characters) and moves past it.
  void CopyCode();
  /// Moves past the code at the cursor, when it stands on a backslash.
  void SkipCode();
  /// The code at the cursor is followed by "\o".
  bool IsOpenCode() const;
  /// The cursor stands on code `letter`.
  bool IsCode(char16_t letter) const;

 protected:
  void WalkGroup(bool copy, int nesting);

  std::int32_t depth = 0;
  const char16_t* start;
  const char16_t* cursor;
};

}  // namespace npoveq::algo
