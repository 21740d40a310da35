// Rendering escape texts into formatted texts: templates with their parts,
// numeric fractions and roots worked out, styles, symbols, pictures, inline
// plots and variable fields; and the symbolic form the formula view shows.
#include "textservices/EscapeRenderers.h"

#include <cmath>
#include <memory>

#include "algo/CalculationParser.h"
#include "algo/NumberFormat.h"
#include "algo/RealMath.h"
#include "base/UnicodeString.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/GraphicObject.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "plot/InlinePlot.h"
#include "plot/Plot.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "store/CArxDatabase.h"
#include "textservices/GraphicInsert.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;

constexpr int16_t kFractionTemplate = -2;
constexpr int16_t kSquareRootTemplate = -4;
constexpr int16_t kNthRootTemplate = -5;
constexpr int16_t kLongDivisionTemplate = -6;
constexpr int16_t kSuperscriptTemplate = -11;
constexpr int16_t kSubscriptTemplate = -12;
constexpr int16_t kPlainIntegralTemplate = -30;
constexpr int16_t kLimitsIntegralTemplate = -31;
constexpr int16_t kPlainSummationTemplate = -32;
constexpr int16_t kLimitsSummationTemplate = -33;

// A template never goes deeper than the engine keeps subrefs, with room
// for the two levels one template may add.
constexpr int32_t kMaxTemplateDepth = LM_MAX_SUBREF_DEPTH - 4;
// Room the symbol name has.
constexpr size_t kMaxSymbolName = 31;
// Resource names are short; a longer "name" is not one.
constexpr size_t kMaxPictureName = 255;
// Radicands up to this size are searched for factors exactly; larger
// ones stay as they are.
constexpr double kMaxExactRadicand = 1e12;
// Upper bound on the first k that SimplifyRoot tries. Example: radicand 1e12 with index 2 gives k
// = 1e6 + 1, which is over the bound, so the root is left as written.
constexpr double kMaxFactorSearch = 1e6;
// Nested references the symbolic form writes out.
constexpr int kMaxReferenceNesting = 50;

constexpr char16_t kMinusSign = 0x2212;

// IsDigit covers ASCII digits only, and IsSign also accepts the typographic minus.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSign(char16_t c) { return c == u'+' || c == u'-' || c == kMinusSign; }
// Only ASCII a–z are folded; every other character comes back unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

/// The code at p opens a group ("\X\o", X not "o").
bool OpensGroup(const char16_t* p) {
  // The && chain stops at the terminator, so it never reads past the end of the text. "\o\o" opens
  // nothing, because "\o" is the part separator.
  return p[0] == u'\\' && p[1] != 0 && p[1] != u'o' && p[2] == u'\\' && p[3] == u'o';
}

/// A code that ends a part: "\n", "\o", "\x", and "\f", "\q", "\s" that
/// open no group.
bool IsStopCode(const char16_t* p) {
  if (p[0] != u'\\') return false;
  // "\n", "\o" and "\x" always end a part. "\f", "\q" and "\s" end one only when they close a
  // group, that is, when they do not start "\X\o".
  switch (p[1]) {
    case u'n':
    case u'o':
    case u'x':
      return true;
    case u'f':
    case u'q':
    case u's':
      return !OpensGroup(p);
    default:
      return false;
  }
}

/// Moves p past the group opened at p (to its closing code's end, or the
/// end of the text), nested groups included.
const char16_t* PastGroup(const char16_t* p) {
  // A stack of the group letters still open. A code closes a group only when it matches the
  // innermost letter. Example: "\f\o1\x\s\o2\s\f" pushes f, passes "\x", pushes s, pops at "\s"
  // and stops just past "\f".
  std::vector<char16_t> open;
  open.push_back(p[1]);
  p += 4;
  while (*p != 0 && !open.empty()) {
    if (*p != u'\\') {
      ++p;
    } else if (OpensGroup(p)) {
      open.push_back(p[1]);
      p += 4;
    } else if (p[1] == open.back()) {
      open.pop_back();
      p += 2;
    } else {
      // A backslash at the very end moves p by one, so p stops on the terminator instead of
      // running past it.
      p += p[1] != 0 ? 2 : 1;
    }
  }
  return p;
}

/// The first code at the top level of a group's text from p that ends the
/// part, nested groups passed over; 0 at the end of the text.
char16_t FirstStopCode(const char16_t* p) {
  // Nested groups are passed over whole, so an inner group's "\o" never counts.
  // RenderStructuralRoot and the symbolic RenderRoot use the result to tell an indexed root ("\o"
  // first) from a square root.
  while (*p != 0) {
    if (*p != u'\\') {
      ++p;
    } else if (OpensGroup(p)) {
      p = PastGroup(p);
    } else if (IsStopCode(p)) {
      return p[1];
    } else {
      p += p[1] != 0 ? 2 : 1;
    }
  }
  return 0;
}

/// The first code from p; 0 at the end of the text.
char16_t FirstCode(const char16_t* p) {
  // FirstCode does not pass over nested groups: any backslash counts, even one inside a group.
  for (; *p != 0; ++p) {
    if (*p == u'\\') return p[1];
  }
  return 0;
}

// Only the selection's start is used. With no document the result is 0.
int32_t InsertionPoint(lm_ref doc) {
  int32_t start = 0;
  int32_t end = 0;
  if (doc) lmGetSelection(doc, &start, &end);
  return start;
}

/// The character of the current text at the offset; 0 outside it.
char16_t CharAt(lm_ref doc, int32_t offset) {
  if (offset < 0) return 0;
  uint16_t units[2] = {0, 0};
  // Any result other than 1 from lmCharByte gives 0, so the comparison in TakePrecedingSign then
  // fails.
  return lmCharByte(doc, offset, units) == 1 ? static_cast<char16_t>(units[0]) : 0;
}

/// The largest k (k^index dividing the radicand) taken out of the root:
/// coefficient and what stays under it.
void SimplifyRoot(double index, double& radicand, double& coefficient) {
  // The search starts one above floor(radicand^(1/index)), which covers a pow result that rounds
  // down, and walks k down to 2. Example: index 2, radicand 72 tries 9 (81), 8 (64), 7 (49), then
  // 6 (36, which divides 72), giving coefficient 6 and radicand 2. A radicand of 0 gives
  // coefficient 0 over radicand 1, so the caller writes "0" and no root.
  coefficient = 1;
  if (radicand == 0) {
    coefficient = 0;
    radicand = 1;
    return;
  }
  // Below these bounds, or when no k above 1 divides, the radicand stays and the coefficient stays
  // 1.
  if (index < 1 || radicand > kMaxExactRadicand) return;
  double k = std::floor(std::pow(radicand, 1 / index)) + 1;
  if (k > kMaxFactorSearch) return;
  for (; k > 1; k -= 1) {
    const double power = std::trunc(std::pow(k, index));
    if (power != 0 && std::fmod(std::trunc(radicand), power) == 0) {
      coefficient = k;
      radicand /= std::pow(k, index);
      return;
    }
  }
}

}  // namespace

// ---- The renderer and its output.

RichTextEscapeRenderer::RichTextEscapeRenderer(const char16_t* source,
                                               const CArxCountedRef<MFormattedText>& target,
                                               int32_t templateFlag)
    : EscapeInterpreter(source), target_(target), lock_(target), templateFlag_(templateFlag) {}

// The edits went to the engine's document behind the text's back: without
// the mark a save would write the text as it was before.
RichTextEscapeRenderer::~RichTextEscapeRenderer() {
  if (Document()) target_->MarkChanged();
}

// Emit, ToggleStyle and CurrentStyle do nothing when this is null. The template helpers further
// down do not check it.
lm_ref RichTextEscapeRenderer::Document() const { return lock_.GetDocument(); }

// A zero character is dropped. Insertions go in without notification, and the destructor marks the
// text changed.
void RichTextEscapeRenderer::Emit(char16_t c) {
  if (c == 0 || !Document()) return;
  Target().InsertChar(c, /*notify=*/false);
}

void RichTextEscapeRenderer::EmitText(const std::u16string& text) {
  for (char16_t c : text) Emit(c);
}

// Most letters map to one renderer. "d", "u", "l" and "r" consume their code with SkipGroup and
// then flip a style bit. "e" and "t" are only consumed. Letters not listed go to the base
// interpreter.
void RichTextEscapeRenderer::HandleCode(char16_t letter) {
  switch (letter) {
    case u'd':
      SkipGroup();
      return ToggleStyle(kEscapeBold);
    case u'u':
      SkipGroup();
      return ToggleStyle(kEscapeItalic);
    case u'e':
    case u't':
      return SkipGroup();
    case u'l':
      SkipGroup();
      // While raised text is on, "\l" turns raised off instead of adding lowered, and "\r" does
      // the same for lowered. Through these codes the two bits are never both set.
      return ToggleStyle((CurrentStyle() & kEscapeRaised) ? kEscapeRaised : kEscapeLowered);
    case u'r':
      SkipGroup();
      return ToggleStyle((CurrentStyle() & kEscapeLowered) ? kEscapeLowered : kEscapeRaised);
    case u'f':
      return RenderFraction();
    case u's':
      return RenderRoot();
    case u'i':
      return RenderBigOperator(kPlainIntegralTemplate, kLimitsIntegralTemplate);
    case u'k':
      return RenderBigOperator(kPlainSummationTemplate, kLimitsSummationTemplate);
    case u'q':
      return RenderLongDivision();
    case u'~':
      return RenderScripts();
    case u'h':
      return RenderSymbol();
    case u'g':
      return RenderPicture();
    case u'j':
      return RenderInlinePlot();
    case u'v':
      return RenderReference();
    default:
      return EscapeInterpreter::HandleCode(letter);
  }
}

void RichTextEscapeRenderer::ToggleStyle(uint32_t bit) {
  if (!Document()) return;
  SendDirectMessage(Document(), LM_SETSTYLE, 0, static_cast<LPARAM>(bit));
}

uint32_t RichTextEscapeRenderer::CurrentStyle() const {
  if (!Document()) return 0;
  uint32_t mask = 0;
  // The style bits are the message's return value.
  return static_cast<uint32_t>(
      SendDirectMessage(Document(), LM_GETSTYLE, 0, reinterpret_cast<LPARAM>(&mask)));
}

// ---- Templates.

memory_ref RichTextEscapeRenderer::BeginTemplate(int16_t code, std::vector<memory_ref>& parts) {
  // Returns 0, and makes no template, when there is no document, when the current subref is
  // already kMaxTemplateDepth deep, or when the engine gives back no subref. Callers then fall
  // back to plain text or CopyGroup. On success, parts is never empty: a template without children
  // stands in as its own part.
  const lm_ref doc = Document();
  if (!doc) return 0;
  if (eqSubrefDepth(doc, eqGetCurrentSubref(doc, 0)) >= kMaxTemplateDepth) return 0;
  eq_object_rec made{};
  eqInsertTemplate(doc, code, &made, 0, /*stay_inside=*/0, templateFlag_);
  const memory_ref subref = made.subref.subref;
  if (!subref) return 0;
  parts = ChildSubrefs(doc, subref);
  if (parts.empty()) parts.push_back(subref);
  return subref;
}

void RichTextEscapeRenderer::EndTemplate(int32_t home, memory_ref made) {
  const lm_ref doc = Document();
  // The parts were written after the template was laid out.
  eqInvalidateSubrefTree(doc, made);
  // home is the insertion point read before the template went in. The caret goes one position past
  // it, so later text follows the template instead of landing inside its last part.
  lmSetSelection(doc, home + 1, home + 1, 0, 0);
}

void RichTextEscapeRenderer::RenderPart(memory_ref part) {
  const lm_ref doc = Document();
  // The subref is entered before lmTextSize is read, so the size and the caret refer to the part
  // itself. The text then appends after anything already in the part, and leaving afterwards
  // returns to the enclosing text.
  eqEnterSubref(doc, part);
  const int32_t end = lmTextSize(doc);
  lmSetSelection(doc, end, end, 0, 0);
  Dispatch();
  eqLeaveSubref(doc, part);
}

void RichTextEscapeRenderer::RenderRestOfGroup(memory_ref part, char16_t letter) {
  // The part ends at the group's closing code, which Dispatch would take
  // for a code of its own: the rest is rendered on its own.
  const char16_t* end = cursor;
  // The scan looks for the first "\letter" that opens no group, passing nested groups whole.
  while (*end != 0 && !(end[0] == u'\\' && end[1] == letter && !OpensGroup(end))) {
    end = OpensGroup(end) ? PastGroup(end) : end + (end[0] == u'\\' && end[1] != 0 ? 2 : 1);
  }
  const std::u16string piece(cursor, end);
  const char16_t* savedStart = start;
  // Pointing start and cursor at the copy makes Dispatch see the end of the text where the closing
  // code stood. start is restored before piece goes out of scope. cursor is left on the closing
  // code, for SkipRestOfGroup to consume.
  start = piece.c_str();
  cursor = piece.c_str();
  RenderPart(part);
  start = savedStart;
  cursor = end;
}

void RichTextEscapeRenderer::WriteIntoPart(memory_ref part, const std::u16string& text) {
  const lm_ref doc = Document();
  // This works like RenderPart, but it writes ready text and leaves the source cursor alone.
  eqEnterSubref(doc, part);
  const int32_t end = lmTextSize(doc);
  lmSetSelection(doc, end, end, 0, 0);
  EmitText(text);
  eqLeaveSubref(doc, part);
}

void RichTextEscapeRenderer::SkipRestOfGroup(char16_t letter) {
  // Everything up to the closing "\letter" is dropped, with nested groups passed whole. The
  // closing code is consumed only if it was found before the end of the text.
  while (*cursor != 0 && !(IsCode(letter) && !IsOpenCode())) {
    if (OpensGroup(cursor)) {
      SkipGroup();
    } else if (*cursor == u'\\') {
      SkipCode();
    } else {
      Next();
    }
  }
  if (IsCode(letter)) SkipCode();
}

void RichTextEscapeRenderer::RenderStructuralFraction() {
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(kFractionTemplate, parts);
  if (!made) return CopyGroup();
  // These two calls pass "\f\o". The numerator goes into part 0. After the "\x" separator, the
  // denominator goes into part 1 when the template has one. The closing "\f" is consumed last.
  SkipCode();
  SkipCode();
  RenderPart(parts[0]);
  if (IsCode(u'x')) SkipCode();
  if (parts.size() > 1) RenderPart(parts[1]);
  if (IsCode(u'x')) SkipCode();
  if (IsCode(u'f') && !IsOpenCode()) SkipCode();
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderStructuralRoot() {
  // cursor + 4 is the text just past "\s\o". A top-level "\o" there marks the "\s\o n \o r \s"
  // form. As in RenderRoot, parts[0] then takes the index.
  const bool indexed = FirstStopCode(cursor + 4) == u'o';
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(indexed ? kNthRootTemplate : kSquareRootTemplate, parts);
  if (!made) return CopyGroup();
  SkipCode();
  SkipCode();
  RenderPart(parts[0]);
  if (indexed && IsCode(u'o')) {
    SkipCode();
    if (parts.size() > 1) RenderPart(parts[1]);
  }
  if (IsCode(u's') && !IsOpenCode()) SkipCode();
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderFraction() {
  const char16_t kind = Upper(Peek(4));
  // Numeric fractions look like "\f\oR\o a \x b \f" (reduced) or the same with M (mixed number).
  // The kind letter is case-folded.
  const bool numeric = (kind == u'R' || kind == u'M') && Peek(5) == u'\\' && Peek(6) == u'o';
  if (!numeric) return RenderStructuralFraction();

  const char16_t* group = cursor;
  SkipCode();
  SkipCode();
  // Next passes the kind letter, and SkipCode passes the "\o" after it.
  Next();
  SkipCode();
  double numerator = 0;
  double denominator = 0;
  bool isNumber = false;
  cursor = algo::ParseNumberText(cursor, numerator, isNumber);
  if (isNumber) {
    SkipCode();
    cursor = algo::ParseNumberText(cursor, denominator, isNumber);
  }
  // If either text is not a number, the cursor rewinds to the group's start, and the whole group
  // becomes a variable field's formula.
  if (!isNumber) {
    cursor = group;
    return InsertVariableField([this] { CopyGroup(); });
  }
  if (IsCode(u'x')) SkipCode();
  if (IsCode(u'f') && !IsOpenCode()) SkipCode();

  // With a zero denominator no reduction is done, and the numbers stay as written.
  if (denominator != 0) {
    const double divisor = algo::RealGcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
  }
  // The sign is written once, in front of both the whole part and the fraction.
  if (numerator * denominator < 0) EmitText(u"- ");
  numerator = std::fabs(numerator);
  denominator = std::fabs(denominator);
  // Example: "\f\oM\o14\x4\f" reduces to 7/2 and writes "3", leaving 1/2 for the template. The R
  // kind keeps 7/2 whole. "\f\oR\o6\x3\f" reduces to 2/1: it writes "2", the remainder is 0, and
  // no template follows.
  if ((numerator >= denominator && kind == u'M' && denominator != 0) ||
      (numerator == 0 && denominator != 0) || denominator == 1) {
    EmitText(algo::FormatValue(std::floor(numerator / denominator), nullptr));
    numerator = std::fmod(numerator, denominator);
  }
  if (numerator == 0 || denominator == 1) return;
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(kFractionTemplate, parts);
  if (!made) {
    EmitText(algo::FormatValue(numerator, nullptr) + u"/" + algo::FormatValue(denominator, nullptr));
    return;
  }
  WriteIntoPart(parts[0], algo::FormatValue(numerator, nullptr));
  if (parts.size() > 1) WriteIntoPart(parts[1], algo::FormatValue(denominator, nullptr));
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderRoot() {
  const char16_t kind = Peek(4);
  // Here the kind letter is matched as R or r without case-folding. With two numbers, the first is
  // the index.
  const bool numeric = (kind == u'R' || kind == u'r') && Peek(5) == u'\\' && Peek(6) == u'o';
  if (!numeric) return RenderStructuralRoot();

  const char16_t* group = cursor;
  SkipCode();
  SkipCode();
  Next();
  SkipCode();
  double index = 2;
  double radicand = 0;
  bool isNumber = false;
  cursor = algo::ParseNumberText(cursor, radicand, isNumber);
  if (isNumber && IsCode(u'o')) {
    SkipCode();
    index = radicand;
    cursor = algo::ParseNumberText(cursor, radicand, isNumber);
  }
  if (!isNumber) {
    cursor = group;
    return InsertVariableField([this] { CopyGroup(); });
  }
  if (IsCode(u's') && !IsOpenCode()) SkipCode();

  const bool negative = radicand < 0;
  radicand = std::fabs(radicand);
  double coefficient = 1;
  SimplifyRoot(index, radicand, coefficient);
  // An odd index carries the minus sign out of the root. An even index with a negative radicand
  // gives "i" instead.
  const bool odd = std::fmod(index, 2) == 1;
  const bool imaginary = negative && !odd;
  if (negative && odd) Emit(u'-');
  // Example: "\s\oR\o3\o-54\s" simplifies to coefficient 3 over 2 and writes "-3" before a cube
  // root of 2. The square root of -4 writes "2i" and no root. The square root of -1 writes "i"
  // alone, and the square root of 1 writes "1".
  if (coefficient != 1 || (radicand == 1 && !imaginary)) EmitText(algo::FormatValue(coefficient, nullptr));
  if (imaginary) Emit(u'i');
  if (radicand == 1) return;
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const bool square = index == 2;
  const memory_ref made = BeginTemplate(square ? kSquareRootTemplate : kNthRootTemplate, parts);
  if (!made) {
    EmitText(u"root(" + algo::FormatValue(index, nullptr) + u", " + algo::FormatValue(radicand, nullptr) +
             u")");
    return;
  }
  if (square) {
    WriteIntoPart(parts[0], algo::FormatValue(radicand, nullptr));
  } else {
    WriteIntoPart(parts[0], algo::FormatValue(index, nullptr));
    if (parts.size() > 1) WriteIntoPart(parts[1], algo::FormatValue(radicand, nullptr));
  }
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderBigOperator(int16_t plainCode, int16_t limitsCode) {
  // A "\i" or "\k" that opens no group is dropped.
  if (!IsOpenCode()) return SkipCode();
  const char16_t letter = cursor[1];
  const char16_t* opening = cursor + 4;
  // A kind letter may stand first: "\i\oD\o...".
  const char16_t* body = opening;
  if (body[0] != 0 && body[0] != u'\\' && body[1] == u'\\' && body[2] == u'o') body += 3;
  // A "\x" as the first code of the body selects the template with limits. A group nested before
  // any "\x" makes the first code its own letter instead, which picks the plain template.
  const bool limits = FirstCode(body) == u'x';
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(limits ? limitsCode : plainCode, parts);
  if (!made) return CopyGroup();
  cursor = body;
  if (parts.size() >= 2) {
    // The limits are the two texts of the first part; the body follows.
    const std::vector<memory_ref> bounds = ChildSubrefs(Document(), parts[0]);
    for (size_t n = 0; n < 2 && n < bounds.size(); ++n) {
      RenderPart(bounds[n]);
      if (IsCode(u'x')) SkipCode();
    }
    RenderRestOfGroup(parts[1], letter);
  } else {
    RenderRestOfGroup(parts[0], letter);
  }
  SkipRestOfGroup(letter);
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderLongDivision() {
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(kLongDivisionTemplate, parts);
  if (!made) return CopyGroup();
  SkipCode();
  SkipCode();
  // Only one text is rendered: into parts[1] when the template has two parts, otherwise into
  // parts[0]. The rest, up to the closing "\q", is dropped.
  RenderPart(parts.size() > 1 ? parts[1] : parts[0]);
  SkipRestOfGroup(u'q');
  EndTemplate(home, made);
}

void RichTextEscapeRenderer::RenderScripts() {
  if (!IsOpenCode()) return SkipCode();
  // "^" as the fourth character after the cursor, just past "\~\o", picks a superscript. Any other
  // character picks a subscript.
  const bool raised = Peek(4) == u'^';
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(raised ? kSuperscriptTemplate : kSubscriptTemplate, parts);
  if (!made) return CopyGroup();
  SkipCode();
  SkipCode();
  // The "^" (or the character standing for "_") and the code after it.
  if (*cursor != 0 && *cursor != u'\\') Next();
  if (*cursor == u'\\') SkipCode();
  RenderPart(parts[0]);
  // The code between the two texts is passed unless it is the closing "\~". The remainder up to
  // that closing code goes into the second part.
  if (*cursor == u'\\' && !IsCode(u'~')) SkipCode();
  if (parts.size() > 1) RenderRestOfGroup(parts[1], u'~');
  SkipRestOfGroup(u'~');
  EndTemplate(home, made);
}

// ---- Symbols, pictures and plots.

void RichTextEscapeRenderer::RenderSymbol() {
  if (!IsOpenCode()) return CopyGroup();
  SkipCode();
  SkipCode();
  std::u16string name;
  // The whole name is read up to "\h", but only the low 8 bits of at most 31 characters are kept.
  while (*cursor != 0 && !IsCode(u'h')) {
    const char16_t c = Next();
    if (name.size() < kMaxSymbolName) name.push_back(static_cast<char16_t>(c & 0xFF));
  }
  if (IsCode(u'h')) SkipCode();
  // An empty name, or no document, inserts nothing, though the group has still been consumed.
  if (name.empty() || !Document()) return;
  Target().InsertSymbol(shell::UnicodeString(name.c_str(), static_cast<int32_t>(name.size())), 0);
}

void RichTextEscapeRenderer::RenderPicture() {
  if (!IsOpenCode()) return CopyGroup();
  SkipCode();
  SkipCode();
  std::u16string name;
  // At most 255 characters are kept, while the rest of the name is still read up to "\g".
  while (*cursor != 0 && !IsCode(u'g')) {
    const char16_t c = Next();
    if (name.size() < kMaxPictureName) name.push_back(c);
  }
  if (IsCode(u'g')) SkipCode();
  if (name.empty() || !Document()) return;
  const shell::UnicodeString resourceName(name.c_str(), static_cast<int32_t>(name.size()));
  CArxCountedRef<model::MGraphicResource> picture;
  {
    auto* database = dynamic_cast<store::CArxDatabase*>(Target().GetDatabase());
    const model::GraphicObject object(model::GetResourceManagerOf(database),
                                      model::MResourceName(resourceName));
    object.CopyPictureTo(picture);
  }
  // When no resource of that name yields a picture, the name is written as plain text.
  if (picture.IsNull()) return EmitText(name);
  InsertGraphicIntoText(target_, picture, kInsertAsTemplate);
}

void RichTextEscapeRenderer::RenderInlinePlot() {
  if (Document()) {
    // The whole rest of the source from the cursor is handed to the plot parser. SkipGroup then
    // consumes the group, whether or not a plot was made.
    const shell::UnicodeString rest(cursor);
    std::unique_ptr<plot::Plot> plot = plot::ParseInlinePlot(rest.SystemText());
    if (plot) {
      shell::UnicodeString name;
      InsertFunctionPlot(name, target_, *plot, kInsertAsTemplate);
    }
  }
  SkipGroup();
}

// ---- Variable fields.

std::u16string RichTextEscapeRenderer::TakePrecedingSign() {
  size_t length = 0;
  // A sign just before the group, alone or followed by one space, is looked for in the source.
  // Example: in "x - \v\o1\v", Peek(-2) is "-" and Peek(-1) is a space, so two characters are
  // taken.
  if (Peek(-1) == u' ' && IsSign(Peek(-2))) {
    length = 2;
  } else if (IsSign(Peek(-1))) {
    length = 1;
  }
  if (length == 0) return std::u16string();
  const lm_ref doc = Document();
  const int32_t at = InsertionPoint(doc) - static_cast<int32_t>(length);
  std::u16string sign;
  for (size_t n = 0; n < length; ++n) {
    const char16_t written = CharAt(doc, at + static_cast<int32_t>(n));
    // Each written character must equal the matching source character, Peek(-length) first. On any
    // mismatch nothing is deleted and no sign is returned.
    if (written != Peek(static_cast<int>(n) - static_cast<int>(length))) return std::u16string();
    sign.push_back(written);
  }
  const select_pair range{at, at + static_cast<int32_t>(length)};
  // The sign moves from the text into the field, so the field's formula starts with it.
  lmDelete(doc, &range, 0);
  return sign;
}

template <class Writer>
void RichTextEscapeRenderer::InsertVariableField(Writer&& writeFormula) {
  const lm_ref doc = Document();
  // With no document, the group is consumed and nothing is written.
  if (!doc) return SkipGroup();
  const std::u16string sign = TakePrecedingSign();
  const int32_t home = InsertionPoint(doc);
  eq_object_rec record{};
  eqInsertTemplate(doc, kVariableTemplate, &record, 0, /*stay_inside=*/0, templateFlag_);
  const memory_ref subref = record.subref.subref;
  // Without a field template, the sign and the formula go back inline, where the sign was taken
  // from.
  if (!subref) {
    EmitText(sign);
    return writeFormula();
  }
  VariableField field(target_, subref);
  field.SetValueText(shell::UnicodeString(u"V"));
  field.SetLabelText(shell::UnicodeString(u"ungenerated!"));
  // The formula is written while the field is in formula mode, and only afterwards is the field
  // switched to show its result. "V" and the label are placeholders set before any writing.
  field.SetMode(kShowFormula);
  eqEnterSubref(doc, subref);
  const int32_t end = lmTextSize(doc);
  lmSetSelection(doc, end, end, 0, 0);
  EmitText(sign);
  writeFormula();
  eqLeaveSubref(doc, subref);
  field.SetMode(kShowResult);
  EndTemplate(home, subref);
}

void RichTextEscapeRenderer::CopyReference() {
  // open counts the "\v" groups still unclosed. Before any digit, "\v\o" opens another level.
  // After the first digit, every "\v" counts as closing. Example: "\v\o12\v" copies "\v\o", then
  // "12", then "\v", and returns.
  int32_t open = 0;
  bool digitSeen = false;
  while (*cursor != 0) {
    if (IsCode(u'v')) {
      if (IsOpenCode() && !digitSeen) {
        CopyCode();
        CopyCode();
        ++open;
        continue;
      }
      CopyCode();
      if (--open <= 0) return;
      continue;
    }
    if (IsDigit(*cursor)) digitSeen = true;
    // Other characters, including the backslashes and letters of other codes, are copied one at a
    // time.
    Emit(Next());
  }
}

void RichTextEscapeRenderer::RenderReference() {
  // A "\v" that opens no group is copied as it is.
  if (!IsOpenCode()) return CopyCode();
  InsertVariableField([this] { CopyReference(); });
}

// ---- The symbolic form.

void SymbolicEscapeRenderer::HandleCode(char16_t letter) {
  switch (letter) {
    case u'v':
      // The symbolic form writes references as "v(...)" and keeps numeric fractions and roots as
      // written. Every other letter renders as in rich text.
      return WriteReference(0);
    case u'f':
      return RenderFraction();
    case u's':
      return RenderRoot();
    default:
      return RichTextEscapeRenderer::HandleCode(letter);
  }
}

void SymbolicEscapeRenderer::WriteReference(int nesting) {
  // A bare "\v" takes only the digits and ":" runs after it, and stops at the first other
  // character without consuming it.
  const bool closed = IsOpenCode();
  SkipCode();
  if (closed) SkipCode();
  Emit(u'v');
  Emit(u'(');
  // A leading "$" is kept. After ":", either a run of digits or one character that starts no code
  // is copied.
  if (*cursor == u'$') Emit(Next());
  while (*cursor != 0) {
    if (IsDigit(*cursor)) {
      Emit(Next());
    } else if (*cursor == u':') {
      Emit(Next());
      if (IsDigit(*cursor)) {
        while (IsDigit(*cursor)) Emit(Next());
      } else if (*cursor != 0 && *cursor != u'\\') {
        Emit(Next());
      }
    } else if (closed && IsCode(u'v')) {
      if (!IsOpenCode()) {
        SkipCode();
        break;
      }
      if (nesting >= kMaxReferenceNesting) {
        SkipGroup();
        continue;
      }
      WriteReference(nesting + 1);
    } else {
      break;
    }
  }
  Emit(u')');
}

void SymbolicEscapeRenderer::RenderFraction() {
  // A numeric fraction's kind letter and its options stand before the
  // numbers; the numbers show as written.
  const char16_t kind = Upper(Peek(4));
  // options starts at the kind letter and runs to the next backslash, which must begin "\o".
  const char16_t* options = cursor + 4;
  while (*options != 0 && *options != u'\\') ++options;
  const bool numeric =
      (kind == u'R' || kind == u'M' || kind == u'U') && options[0] == u'\\' && options[1] == u'o';
  if (!numeric) return RenderStructuralFraction();
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(kFractionTemplate, parts);
  if (!made) return CopyGroup();
  // The numbers are rendered from the source as they stand, not parsed. A mixed "M" fraction
  // therefore stays a single fraction, with no whole part.
  cursor = options + 2;
  RenderPart(parts[0]);
  // The code between the two texts, such as "\x", is passed unless it is the closing "\f".
  if (*cursor == u'\\' && !IsCode(u'f')) SkipCode();
  if (parts.size() > 1) RenderPart(parts[1]);
  if (IsCode(u'x')) SkipCode();
  if (IsCode(u'f') && !IsOpenCode()) SkipCode();
  EndTemplate(home, made);
}

void SymbolicEscapeRenderer::RenderRoot() {
  const char16_t kind = Peek(4);
  if (!((kind == u'R' || kind == u'r') && Peek(5) == u'\\' && Peek(6) == u'o')) return RenderStructuralRoot();
  // "\s\oR\o": the kind goes, the numbers are the parts.
  const char16_t* body = cursor + 7;
  const bool indexed = FirstStopCode(body) == u'o';
  const int32_t home = InsertionPoint(Document());
  std::vector<memory_ref> parts;
  const memory_ref made = BeginTemplate(indexed ? kNthRootTemplate : kSquareRootTemplate, parts);
  if (!made) return CopyGroup();
  cursor = body;
  RenderPart(parts[0]);
  if (indexed && IsCode(u'o')) {
    SkipCode();
    if (parts.size() > 1) RenderPart(parts[1]);
  }
  if (IsCode(u's') && !IsOpenCode()) SkipCode();
  EndTemplate(home, made);
}

void RenderEscapeTextInto(const std::u16string& source, const CArxCountedRef<MFormattedText>& target,
                          int32_t templateFlag) {
  // The renderer keeps a pointer into source, which outlives it here. Its destructor runs when the
  // function returns and marks the text changed if there was a document.
  RichTextEscapeRenderer renderer(source.c_str(), target, templateFlag);
  renderer.Dispatch();
}

}  // namespace npoveq::equation
