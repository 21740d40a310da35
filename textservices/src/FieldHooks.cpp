// The field library's hooks into the equation engine and the model.
#include "textservices/FieldHooks.h"

#include "equation/EquationTree.h"
#include "model/GraphicObject.h"
#include "model/MFormattedText.h"
#include "model/MResourceManager.h"
#include "model/PreferenceTable.h"
#include "store/CArxDatabase.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"

namespace npoveq::equation {

namespace {

// The width and height that mean "size not known"; FieldResourceSize leaves both at this value
// whenever it cannot reach a resource.
constexpr int32_t kUnknownSize = -1;

using model::CArxCountedRef;
using model::MFormattedText;

/// The resource name each field of the list shows.
template <class Field>
void AddNames(model::TemplateFieldList<Field>& list, model::MResourceNameList& names) {
  // Adds one name per field, in list order; nothing here checks whether the name is already in the
  // list.
  for (int32_t i = 0; i < list.Count(); ++i) {
    shell::UnicodeString name;
    list.At(i)->GetResourceName(name);
    names.Add(model::MResourceName(name));
  }
}

template <class Field>
bool HasNamedPicture(const model::TemplateFieldList<Field>& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Returns true at the first field that reports it is not a template; an empty list gives
    // false.
    if (!list.At(i)->IsTemplate()) return true;
  }
  return false;
}

template <class Field>
void Rename(model::TemplateFieldList<Field>& list, const model::MResourceName& oldName,
            const model::MResourceName& newName) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    shell::UnicodeString name;
    list.At(i)->GetResourceName(name);
    // Names are compared as resource names, and only the matching fields are rebuilt with the new
    // name.
    if (model::MResourceName(name).Equals(oldName)) list.At(i)->Rebuild(newName);
  }
}

void CollectTextResourceNames(MFormattedText& text, model::MResourceNameList& names) {
  // The collectors take a counted reference, so the caller's text is wrapped once and shared by
  // both collection passes.
  CArxCountedRef<MFormattedText> held(&text);
  GraphicFieldList graphics;
  CollectGraphicFields(held, graphics);
  AddNames(graphics, names);
  FunctionPlotFieldList plots;
  CollectFunctionPlotFields(held, plots);
  AddNames(plots, names);
}

bool TextHasPictureEmbedFields(MFormattedText& text) {
  CArxCountedRef<MFormattedText> held(&text);
  GraphicFieldList graphics;
  CollectGraphicFields(held, graphics);
  if (HasNamedPicture(graphics)) return true;
  FunctionPlotFieldList plots;
  CollectFunctionPlotFields(held, plots);
  return HasNamedPicture(plots);
}

void RenameTextResource(MFormattedText& text, const model::MResourceName& oldName,
                        const model::MResourceName& newName) {
  CArxCountedRef<MFormattedText> held(&text);
  {
    FunctionPlotFieldList plots;
    CollectFunctionPlotFields(held, plots);
    Rename(plots, oldName, newName);
  }
  GraphicFieldList graphics;
  CollectGraphicFields(held, graphics);
  Rename(graphics, oldName, newName);
}

void SetTextVariableFieldsMode(MFormattedText& text, int32_t mode) {
  SetVariableFieldsMode(CArxCountedRef<MFormattedText>(&text), mode);
}

void EvaluateTextVariableFields(MFormattedText& text, model::FieldProvider* variables) {
  // Null is passed for the count because nothing here uses it.
  EvaluateVariableFields(CArxCountedRef<MFormattedText>(&text), VariableContext(variables), nullptr);
}

void RecomputeTextFunctionPlots(MFormattedText& text, model::FieldProvider* variables) {
  // RecomputeFunctionPlotFields writes the number of plots only when given a pointer, so null
  // skips it.
  RecomputeFunctionPlotFields(CArxCountedRef<MFormattedText>(&text), VariableContext(variables), nullptr);
}

}  // namespace

// Both sizes start at the unknown value, so every early return reports an unknown size. The name
// is count UTF-16 units with no terminator needed. The size comes from the resource manager of the
// database that holds the text.
void FieldResourceSize(const char16_t* name, int32_t count, toolkit::Display*, intptr_t text, int32_t* width,
                       int32_t* height) {
  *width = kUnknownSize;
  *height = kUnknownSize;
  model::MFormattedText* owner = model::FormattedTextFromRefCon(text);
  // A text that cannot be found from the reference, a null name, or a count of zero or less all
  // leave the size unknown.
  if (!owner || !name || count <= 0) return;
  model::CArxCountedRef<model::MFormattedText> held(owner);
  auto* database = dynamic_cast<store::CArxDatabase*>(held->GetDatabase());
  model::CArxCountedRef<model::MResourceManager> manager = model::GetResourceManagerOf(database);
  // A text in no database has no resource manager, so its size stays unknown.
  if (manager.IsNull()) return;
  model::GraphicObject object(manager, model::MResourceName(shell::UnicodeString(name, count)));
  object.GetSize(*width, *height);
}

// Fills the equation engine's measuring hooks and the model's text hooks with the functions above,
// then registers each set.
void InstallFieldHooks() {
  equation::FieldMeasureHooks measure;
  measure.resourceSize = FieldResourceSize;
  measure.developerOption = model::GetDeveloperOption;
  equation::SetFieldMeasureHooks(measure);

  model::TextFieldHooks text;
  text.setVariableFieldsMode = SetTextVariableFieldsMode;
  text.collectResourceNames = CollectTextResourceNames;
  text.hasPictureEmbedFields = TextHasPictureEmbedFields;
  text.renameResource = RenameTextResource;
  text.evaluateVariableFields = EvaluateTextVariableFields;
  text.recomputeFunctionPlotFields = RecomputeTextFunctionPlots;
  model::SetTextFieldHooks(text);
}

}  // namespace npoveq::equation
