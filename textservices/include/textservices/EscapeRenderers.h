// The escape-code renderers that write into a formatted text: codes become
// equation templates with their parts rendered, style changes, symbols,
// pictures, inline plots and variable fields. The symbolic renderer shows
// variable references by name and keeps fractions and roots as written;
// the variable fields' formula view uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "algo/EscapeInterpreter.h"
#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "richtext/core/Lorim.h"

namespace npoveq::equation {

/// Style bits of the control's style message (bit k is style index k).
inline constexpr uint32_t kEscapeBold = 0x0001;
inline constexpr uint32_t kEscapeItalic = 0x0002;
inline constexpr uint32_t kEscapeRaised = 0x1000;
inline constexpr uint32_t kEscapeLowered = 0x2000;

/// Renders an escape text at the target's insertion point (in the template
/// text entered there, if any). The source is borrowed, zero-terminated,
/// and must outlive the renderer; the target stays locked while the
/// renderer lives. `templateFlag` goes to every template inserted. Groups
/// that cannot be built (no document, templates nested past the engine's
/// depth) are written as their codes.
class RichTextEscapeRenderer : public algo::EscapeInterpreter {
 public:
  RichTextEscapeRenderer(const char16_t* source, const model::CArxCountedRef<model::MFormattedText>& target,
                         int32_t templateFlag);
  ~RichTextEscapeRenderer() override;

  /// Types the character at the insertion point; 0 writes nothing.
  void Emit(char16_t c) override;
  void HandleCode(char16_t letter) override;

 protected:
  lm_ref Document() const;
  model::MFormattedText& Target() const { return *target_.Get(); }

  /// Inserts the template at the insertion point; its subref. Its parts
  /// are its child texts, or its own text when it has none. 0, with nothing
  /// inserted, when there is no document or the nesting is too deep.
  memory_ref BeginTemplate(int16_t code, std::vector<memory_ref>& parts);
  /// Lays the template out again with its parts, and puts the insertion
  /// point just after it (home is where it was inserted).
  void EndTemplate(int32_t home, memory_ref made);
  /// Renders from the cursor to the end of the current part into the part.
  void RenderPart(memory_ref part);
  /// Renders the rest of the group of `letter` (up to its closing code, or
  /// the end of the text) into the part; the cursor stops on the closing
  /// code.
  void RenderRestOfGroup(memory_ref part, char16_t letter);
  /// Writes the text into the part (entered, written, left).
  void WriteIntoPart(memory_ref part, const std::u16string& text);
  /// Moves past the rest of the group of `letter` and its closing code.
  void SkipRestOfGroup(char16_t letter);
  void EmitText(const std::u16string& text);
  /// Structural fraction: both parts rendered.
  void RenderStructuralFraction();
  /// Structural root: with an index when the first part ends at "\o".
  void RenderStructuralRoot();
  /// A ~variable template whose formula `writeFormula` writes; a sign
  /// written just before moves into the formula.
  template <class Writer>
  void InsertVariableField(Writer&& writeFormula);

 private:
  void ToggleStyle(uint32_t bit);
  uint32_t CurrentStyle() const;
  void RenderFraction();
  void RenderRoot();
  void RenderBigOperator(int16_t plainCode, int16_t limitsCode);
  void RenderLongDivision();
  void RenderScripts();
  void RenderSymbol();
  void RenderPicture();
  void RenderInlinePlot();
  void RenderReference();
  /// Copies the closed reference at the cursor, nested ones counted.
  void CopyReference();
  /// Removes a sign (and one space) that the source and the document both
  /// hold just before the insertion point; the removed text.
  std::u16string TakePrecedingSign();

  model::CArxCountedRef<model::MFormattedText> target_;
  model::MTextLock lock_;
  int32_t templateFlag_;
};

/// The rich-text renderer that shows variable references by name
/// ("v(12)"), and every fraction and root as a template of its parts as
/// written, numeric ones included.
class SymbolicEscapeRenderer : public RichTextEscapeRenderer {
 public:
  using RichTextEscapeRenderer::RichTextEscapeRenderer;
  void HandleCode(char16_t letter) override;

 private:
  void RenderFraction();
  void RenderRoot();
  /// Writes the reference at the cursor as "v(" its content ")".
  void WriteReference(int nesting);
};

/// The variable fields' formula view: the symbolic renderer, rendering into
/// the text (template flag 1).
class FormulaTextRenderer : public SymbolicEscapeRenderer {
 public:
  FormulaTextRenderer(const char16_t* source, const model::CArxCountedRef<model::MFormattedText>& target)
      : SymbolicEscapeRenderer(source, target, /*templateFlag=*/1) {}
};

/// Renders the text at the target's insertion point with a
/// RichTextEscapeRenderer; a convenience for one call.
void RenderEscapeTextInto(const std::u16string& source,
                          const model::CArxCountedRef<model::MFormattedText>& target, int32_t templateFlag);

}  // namespace npoveq::equation
