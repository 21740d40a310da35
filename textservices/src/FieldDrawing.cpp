// Drawing picture, plot and variable fields for the global callback.
#include "textservices/FieldDrawing.h"

#include <algorithm>
#include <cstring>

#include "equation/EquationDraw.h"
#include "model/GraphicObject.h"
#include "model/MResourceManager.h"
#include "model/PreferenceTable.h"
#include "store/CArxDatabase.h"
#include "textservices/SmartFields.h"

namespace npoveq::equation {

namespace {

constexpr int32_t kUnknownSize = -1;
const char16_t* const kEmptyPictureName = u"[]";

/// The name a placed picture carries in the record: system-code-page text
/// ending at its first zero or at the end of the area.
shell::UnicodeString CarriedName(const eq_subref_object& object) {
  const auto* bytes = reinterpret_cast<const char*>(object.data);
  const size_t length = strnlen(bytes, sizeof object.data);
  return shell::UnicodeString(bytes, static_cast<int32_t>(length));
}

bool IsUnknown(int32_t width, int32_t height) { return width == kUnknownSize || height == kUnknownSize; }

}  // namespace

void DrawFieldTemplate(eq_object_rec* record, toolkit::Display* display,
                       const model::CArxCountedRef<model::MFormattedText>& text) {
  if (!record) return;
  eq_subref_object& object = record->subref;
  const auto* bounds = reinterpret_cast<const rectangle*>(object.style_sheet_key);
  if (!bounds || !object.dc) return;
  const int16_t code = object.template_code;
  if (code == kVariableTemplate) {
    eqDrawTemplate(record, bounds);
    return;
  }
  if (code != kGraphicTemplate && code != kFunctionPlotTemplate) return;
  if (code == kGraphicTemplate && !display) return;

  shell::UnicodeString name;
  if (object.subref || code == kFunctionPlotTemplate) {
    ResourceField field(text, object.subref);
    field.GetResourceName(name);
  } else {
    name = CarriedName(object);
  }
  if (code == kGraphicTemplate && name.Equals(shell::UnicodeString(kEmptyPictureName))) return;

  model::CArxCountedRef<model::MResourceManager> manager;
  if (text.IsSet()) {
    manager = model::GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(text->GetDatabase()));
  }
  model::GraphicObject graphic(manager, model::MResourceName(name));
  int32_t width = kUnknownSize;
  int32_t height = kUnknownSize;
  graphic.GetSize(width, height);
  if (IsUnknown(width, height)) {
    // A picture without a resource would be handed a negative rectangle:
    // below the developer level that shows stand-ins it draws nothing.
    if (code == kGraphicTemplate && model::GetDeveloperOption() < kStandInPictureLevel) return;
    width = height = kStandInFieldSize;
  }
  int32_t top = bounds->top;
  // A template's picture stands on the bottom of its laid-out box, less
  // what the record's ascent word keeps below it (the measuring leaves 0);
  // a placed picture hangs from its top.
  if (object.subref || code == kFunctionPlotTemplate) top = bounds->bottom - height - object.ascent;
  graphic.Draw(object.dc, static_cast<int16_t>(bounds->left), static_cast<int16_t>(top),
               static_cast<int16_t>(width), static_cast<int16_t>(height));
}

}  // namespace npoveq::equation
