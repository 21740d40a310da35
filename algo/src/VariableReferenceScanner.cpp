// Rewriting of variable references into their closed form.
#include "algo/VariableReferenceScanner.h"

#include "TextCharacters.h"

namespace npoveq::algo {

VariableReferenceScanner::VariableReferenceScanner(const char16_t* source, shell::UnicodeString& output)
    : EscapeInterpreter(source), output(output) {
  // Output is emptied at once; it is written again only when a zero character reaches Emit.
  output.SetUtf16(u"", 0);
}

// Characters gather in text; a zero character is not added but copies the whole gathered text into
// output in one call.
void VariableReferenceScanner::Emit(char16_t c) {
  if (c != 0) {
    text.push_back(c);
    return;
  }
  output.SetUtf16(text.c_str(), static_cast<int32_t>(text.size()));
}

void VariableReferenceScanner::ScanAll() {
  for (;;) {
    Dispatch();
    // A zero under the cursor after Dispatch ends the scan; otherwise the code there is copied
    // unchanged and dispatching resumes.
    if (*cursor == 0) return;
    CopyCode();
  }
}

void VariableReferenceScanner::EmitText(const char16_t* piece) {
  for (; *piece != 0; ++piece) Emit(*piece);
}

void VariableReferenceScanner::HandleCode(char16_t letter) {
  if (letter != u'v') return EscapeInterpreter::HandleCode(letter);
  if (IsOpenCode()) return CopyClosedReference();
  RewriteOpenReference();
}

// Digits, "$" and ":" options are copied and nested references counted; any
// other character ends the reference, closed there.
void VariableReferenceScanner::CopyClosedReference() {
  // open counts unclosed \v\o groups: "\v\o12\v" opens one, copies 1 and 2, and returns on the
  // closing \v; if another character breaks in first, the final loop adds one \v per open group,
  // so "\v\o12 " becomes "\v\o12\v".
  int open = 0;
  while (*cursor != 0) {
    if (IsCode(u'v') && IsOpenCode()) {
      CopyCode();
      CopyCode();
      ++open;
    } else if (IsCode(u'v')) {
      CopyCode();
      if (--open == 0) return;
    } else if (IsDigit(*cursor) || *cursor == u'$') {
      Emit(Next());
    } else if (*cursor == u':') {
      Emit(Next());
      if (!IsDigit(*cursor) && *cursor != 0 && *cursor != u'\\') Emit(Next());
    } else {
      break;
    }
  }
  for (; open > 0; --open) EmitText(u"\\v");
}

// The open form gains its \o and a closing \v: "\v12" is written as "\v\o12\v", and "\v$3:x" as
// "\v\o$3:x\v".
void VariableReferenceScanner::RewriteOpenReference() {
  SkipCode();
  EmitText(u"\\v\\o");
  if (*cursor == u'$') Emit(Next());
  while (IsDigit(*cursor)) Emit(Next());
  while (*cursor == u':') {
    Emit(Next());
    if (IsDigit(*cursor)) {
      while (IsDigit(*cursor)) Emit(Next());
    } else if (*cursor != 0 && *cursor != u'\\') {
      Emit(Next());
    }
  }
  EmitText(u"\\v");
}

}  // namespace npoveq::algo
