// The field library's hooks into the equation engine and the model.
#include "equation_app/FieldHooks.h"

#include "equation/EquationTree.h"
#include "model/GraphicObject.h"
#include "model/MFormattedText.h"
#include "model/MResourceManager.h"
#include "model/PreferenceTable.h"
#include "store/CArxDatabase.h"

namespace npoveq::equation {

namespace {

// Both size outputs keep this value when the size cannot be found.
constexpr int32_t kUnknownSize = -1;

}  // namespace

// Reports the size of the named graphic resource in the text's database. Both outputs are set to
// -1 first and stay so when the text cannot be found, the name is null, count is zero or less, or
// the database has no resource manager.
void FieldResourceSize(const char16_t* name, int32_t count, toolkit::Display*, intptr_t text, int32_t* width,
                       int32_t* height) {
  *width = kUnknownSize;
  *height = kUnknownSize;
  model::MFormattedText* owner = model::FormattedTextFromRefCon(text);
  if (!owner || !name || count <= 0) return;
  // A counted reference keeps the text alive while its database is queried.
  model::CArxCountedRef<model::MFormattedText> held(owner);
  auto* database = dynamic_cast<store::CArxDatabase*>(held->GetDatabase());
  model::CArxCountedRef<model::MResourceManager> manager = model::GetResourceManagerOf(database);
  if (manager.IsNull()) return;
  model::GraphicObject object(manager, model::MResourceName(shell::UnicodeString(name, count)));
  object.GetSize(*width, *height);
}

// Registers the resource-size lookup and the developer-option lookup as the equation engine's
// field measuring hooks.
void InstallFieldHooks() {
  equation::FieldMeasureHooks measure;
  measure.resourceSize = FieldResourceSize;
  measure.developerOption = model::GetDeveloperOption;
  equation::SetFieldMeasureHooks(measure);
}

}  // namespace npoveq::equation
