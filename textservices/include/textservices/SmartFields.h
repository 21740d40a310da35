// The smart fields inside formatted texts: date and page fields, whose text
// the system writes, and picture and plot fields, which it draws from a
// resource. A field stands for one template of a text (its persistent
// state is the template's alternative 0 text) or, for pictures and plots,
// one named background picture ("GR:" or "FP:" names). Fields are made by
// the collectors for one operation and thrown away with their list.
//
// Every collector walks the text's templates depth first in document
// order; a template of the kind is a field and is not looked into. The
// walk stops LM_MAX_SUBREF_DEPTH levels down: the trees come from files.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "model/TemplateField.h"
#include "textservices/VariableContext.h"

namespace npoveq::plot {
class Plot;
}

namespace npoveq::equation {

/// Template codes of the smart fields.
inline constexpr int16_t kVariableTemplate = -60;
inline constexpr int16_t kGraphicTemplate = -61;
inline constexpr int16_t kFunctionPlotTemplate = -62;
inline constexpr int16_t kDateTemplate = -71;
inline constexpr int16_t kPageTemplate = -72;
/// The index of a field that is a template rather than a named picture.
inline constexpr int32_t kTemplateFieldIndex = -1;

/// A ~date template.
class DateField : public model::TemplateField {
 public:
  using TemplateField::TemplateField;
  /// Writes today's date, month/day/four-digit year.
  void Update();
};

/// A ~page template.
class PageField : public model::TemplateField {
 public:
  using TemplateField::TemplateField;
  /// The page label: the number, or the section's letter, "-" and the
  /// number.
  void SetNumber(int16_t number, int16_t section);
  void SetText(const shell::UnicodeString& text);
};

/// A picture or plot field: a template (index -1) or entry `index` of the
/// names of the background pictures of the subref's text.
class ResourceField : public model::TemplateField {
 public:
  ResourceField(const model::CArxCountedRef<model::MFormattedText>& owner, memory_ref subref,
                int32_t index = kTemplateFieldIndex)
      : TemplateField(owner, subref), index_(index) {}
  int32_t GetIndex() const { return index_; }
  bool IsTemplate() const { return index_ == kTemplateFieldIndex; }
  /// The resource name the field shows; unchanged when the owner has no
  /// document or the index is beyond the names.
  void GetResourceName(shell::UnicodeString& name) const;

 protected:
  /// An embed's name becomes the name (31 characters at most); a template
  /// shows an empty object of the embed code, then names the resource.
  void RebuildAs(const shell::UnicodeString& name, bool picture);

 private:
  int32_t index_;
};

/// A ~graphic template, or a "GR:" picture.
class GraphicField : public ResourceField {
 public:
  using ResourceField::ResourceField;
  /// Points the field at the resource name and rebuilds its display.
  void Rebuild(const shell::UnicodeString& name) { RebuildAs(name, /*picture=*/true); }
};

/// A ~function_plot template, or an "FP:" picture.
class FunctionPlotField : public ResourceField {
 public:
  using ResourceField::ResourceField;
  void Rebuild(const shell::UnicodeString& name) { RebuildAs(name, /*picture=*/false); }
  /// A new plot read from the field's "FPlot" resource; null without one.
  std::unique_ptr<plot::Plot> LoadPlot();
  /// Stores the plot into the field's resource and shows it again.
  void StorePlot(plot::Plot& plot);
  /// Recomputes the plot with the context current: the frame's scale, then
  /// every graph of slots 0 to 14; stored back. Nothing without a plot.
  void Recompute(const VariableContext& context);
};

using DateFieldList = model::TemplateFieldList<DateField>;
using DateFieldIterator = model::TemplateFieldIterator<DateField>;
using PageFieldList = model::TemplateFieldList<PageField>;
using PageFieldIterator = model::TemplateFieldIterator<PageField>;
using GraphicFieldList = model::TemplateFieldList<GraphicField>;
using GraphicFieldIterator = model::TemplateFieldIterator<GraphicField>;
using FunctionPlotFieldList = model::TemplateFieldList<FunctionPlotField>;
using FunctionPlotFieldIterator = model::TemplateFieldIterator<FunctionPlotField>;

/// Every ~date template of the text.
void CollectDateFields(const model::CArxCountedRef<model::MFormattedText>& text, DateFieldList& list);
/// Every ~page template of the text.
void CollectPageFields(const model::CArxCountedRef<model::MFormattedText>& text, PageFieldList& list);
/// Every ~graphic template, each template's "GR:" pictures after its
/// nested templates, and last the text's own "GR:" pictures.
void CollectGraphicFields(const model::CArxCountedRef<model::MFormattedText>& text, GraphicFieldList& list);
/// The same for ~function_plot templates and "FP:" pictures.
void CollectFunctionPlotFields(const model::CArxCountedRef<model::MFormattedText>& text,
                               FunctionPlotFieldList& list);

/// Today's date into every date field.
void UpdateDateFields(const model::CArxCountedRef<model::MFormattedText>& text);
/// The page label into every page field.
void SetPageFields(const model::CArxCountedRef<model::MFormattedText>& text, int16_t number, int16_t section);
/// "#" into every page field.
void ResetPageFields(const model::CArxCountedRef<model::MFormattedText>& text);
/// Puts a page field in place of the text's selection (one undo step) and
/// resets every page field to "#".
void PreparePageFields(const model::CArxCountedRef<model::MFormattedText>& text);
/// Recomputes every plot field with the context; the number of plot fields
/// goes to count when one is given.
void RecomputeFunctionPlotFields(const model::CArxCountedRef<model::MFormattedText>& text,
                                 const VariableContext& context, int32_t* count);

}  // namespace npoveq::equation
