// The equation exporters: translators of the rich-text engine that write a
// document's text with its equations spelled out, as plain text for people
// (export kind 1) or in the evaluator's syntax (kind 7). What each symbol,
// template and fence becomes comes from the export definition tables
// (ExportTable.h); lmExportFileFromC makes the exporters through the
// factory that InstallEquationExporters puts in place.
//
// A template's text is its definition with the placeholders "~%1", "~%2"
// ... filled: a structured template's (eqIsStructuredTemplate) by the texts
// of its child templates in order, any other's "~%1" by its own text,
// exported again through lmExportFileFromC. Placeholders a child leaves
// over count on among the parent's parts.
//
// The evaluator exporter writes marker units (equation/EquationExport.h)
// before every chunk: the chunk style's marker, then its position marker;
// a nested text is followed by the style marker of the chunk that held it.
#pragma once

#include <cstdint>
#include <string>

#include "richtext/objects/LorimExportFilter.h"
#include "textservices/ExportTable.h"

namespace npoveq::equation {

class EquationExporter : public richtext::objects::LorimExportFilter {
 public:
  EquationExporter() = default;
  ~EquationExporter() override = default;

  /// A chunk carrying an embed: a symbol of an older equation document.
  bool OutputEmbed(int32_t begin, int32_t length) override;
  /// A subref character: the template exported at that offset.
  int16_t OutputSubref(int32_t offset, int32_t count) override;

  /// Writes the symbol's definition once per symbol of the chunk (two
  /// units each). A symbol without a name writes U+FFFD in its place.
  /// True: the walk goes on.
  virtual bool ExportSymbol(int32_t begin, int32_t length);
  /// The subref at the offset: a picture or plot field writes the display
  /// name of its resource, any other template ExportExpression. True.
  virtual bool ExportSubref(int32_t offset, int32_t kind);
  /// The "~expression" definition with its "~%1" filled by the template's
  /// text. True, also when no subref stands at the offset.
  virtual bool ExportExpression(int32_t offset, int32_t kind);

  /// Definition texts of the exporter's table; empty when not defined.
  virtual std::u16string SymbolText(const std::u16string& key);
  virtual std::u16string TemplateText(const std::u16string& key);
  virtual std::u16string FenceText(const std::u16string& key);
  /// The definition of one template; a grid's rows and cells are spelled
  /// out, its cells numbered on as placeholders row by row.
  virtual std::u16string ExportTemplate(memory_ref subref);
  /// The template's own text exported on its own, then FinishNestedText.
  virtual std::u16string ExportNestedText(memory_ref subref);
  /// The export kind: 1 plain text, 7 evaluator syntax.
  virtual int32_t ExportKind() const = 0;
  /// The definition table of the kind.
  virtual ExportTable* Table() const = 0;
  /// What a nested text becomes: unchanged here.
  virtual std::u16string FinishNestedText(std::u16string text) { return text; }

  /// The text of one template, its placeholders filled (see the header).
  std::u16string ExportTemplateText(memory_ref subref);

  /// Rounds of filling placeholders in one template before the filling
  /// stops: a definition set whose parts keep bringing placeholders back
  /// would otherwise never end.
  static constexpr int kMaxPlaceholderRounds = 64;

 protected:
  void OutputUnits(const std::u16string& text);

 private:
  std::u16string ExportGraphicName(memory_ref subref, int16_t code);
  std::u16string FillPlaceholders(memory_ref subref, std::u16string text);
  int32_t templateDepth_ = 0;
};

/// Plain text for people (kind 1, "text.exp").
class EquationTextExporter : public EquationExporter {
 public:
  int32_t ExportKind() const override { return 1; }
  ExportTable* Table() const override { return GetTextExportTable(); }
};

/// The evaluator's syntax (kind 7, "eval.exp"), with its marker units.
class EquationEvalExporter : public EquationTextExporter {
 public:
  EquationEvalExporter() = default;

  /// The markers of the current style, then the symbol; true whatever the
  /// symbol gave.
  bool ExportSymbol(int32_t begin, int32_t length) override;
  int32_t ExportKind() const override { return 7; }
  ExportTable* Table() const override { return GetEvalExportTable(); }
  /// The text, then the style marker of the last chunk's style.
  std::u16string FinishNestedText(std::u16string text) override;
  /// The mark 0xFFFE first; per chunk its style and position markers, then
  /// its characters (subrefs exported, zeros dropped).
  bool OutputText() override;

 private:
  void OutputMarkers(const style_info& style);
  style_info lastChunkStyle_{};
};

/// Puts the exporters behind lmExportFileFromC's kinds 1 and 7, and kind
/// 7's finishing of its output.
void InstallEquationExporters();
/// Takes them away again: kinds 1 and 7 answer 776.
void RemoveEquationExporters();

}  // namespace npoveq::equation
