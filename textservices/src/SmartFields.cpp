// Date, page, picture and plot fields: collecting them from a text's
// templates and named background pictures, and what each kind writes,
// names and shows.
#include "textservices/SmartFields.h"

#include <type_traits>
#include <vector>

#include "base/DateTimeText.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/EmbeddedObjects.h"
#include "model/GraphicObject.h"
#include "model/MResourceManager.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotItem.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimControl.h"
#include "store/CArxDatabase.h"
#include "textservices/FieldTexts.h"
#include "textservices/VariableFields.h"

namespace npoveq::equation {

namespace {

using model::CArxCountedRef;
using model::MFormattedText;

// Control messages sent to the owner's document.
constexpr UINT kInsertObjectMessage = 0x3000;
constexpr UINT kSetStyleMessage = 9732;
constexpr UINT kRefreshMessage = 5148;

// The empty object a rebuilt picture or plot template holds until it is
// drawn from its resource.
constexpr int16_t kPlaceholderKind = 12;
constexpr int32_t kPlaceholderFlags = 1 << 28;
constexpr int16_t kPictureEmbedCode = 128;
constexpr int16_t kPlotEmbedCode = 129;

/// Plot graphs live in these slots.
constexpr int32_t kGraphSlots = 15;

const char16_t* const kGraphicEmbedPrefix = u"GR:";
const char16_t* const kPlotEmbedPrefix = u"FP:";

/// Picture and plot fields are also found by the names of background
/// pictures.
template <class Field>
constexpr bool kNamesPictures = std::is_base_of_v<ResourceField, Field>;

/// Adds a field for every background picture of the subref's text (the
/// main text for 0) whose name begins with the prefix, letter case
/// counting.
template <class Field>
void CollectNamedPictures(const CArxCountedRef<MFormattedText>& text, lm_ref doc, memory_ref subref,
                          const char16_t* prefix, model::TemplateFieldList<Field>& list) {
  if (subref) eqEnterSubref(doc, subref);
  {
    model::EmbedNameTable table;
    table.Attach(text);
    const shell::UnicodeString wanted(prefix);
    for (int32_t n = 0; n < table.Count(); ++n) {
      shell::UnicodeString name;
      table.GetName(n, name);
      if (name.StartsWith(wanted, /*ignoreCase=*/false)) list.Add(new Field(text, subref, n));
    }
  }
  if (subref) eqLeaveSubref(doc, subref);
}

/// The template walk below the subref: a template of the code is a field
/// and is not looked into; any other is walked, then its named pictures
/// collected for picture and plot fields.
template <class Field>
void CollectTemplates(const CArxCountedRef<MFormattedText>& text, lm_ref doc, memory_ref subref, int16_t code,
                      const char16_t* prefix, model::TemplateFieldList<Field>& list, int32_t depth) {
  if (depth >= LM_MAX_SUBREF_DEPTH) return;
  for (memory_ref child : ChildSubrefs(doc, subref)) {
    // A child that could not be copied is listed as 0.
    if (!child) continue;
    if (eqGetTemplateCode(child) == code) {
      list.Add(new Field(text, child));
      continue;
    }
    CollectTemplates(text, doc, child, code, prefix, list, depth + 1);
    if constexpr (kNamesPictures<Field>) CollectNamedPictures(text, doc, child, prefix, list);
  }
}

template <class Field>
void CollectFields(const CArxCountedRef<MFormattedText>& text, int16_t code, const char16_t* prefix,
                   model::TemplateFieldList<Field>& list) {
  if (text.IsNull()) return;
  model::MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  if (!doc) return;
  CollectTemplates(text, doc, 0, code, prefix, list, 0);
  if constexpr (kNamesPictures<Field>) CollectNamedPictures(text, doc, 0, prefix, list);
}

/// Calls the action on every field of the list, in order.
template <class Field, class Action>
void ForEachField(model::TemplateFieldList<Field>& list, Action&& action) {
  model::TemplateFieldIterator<Field> fields(list);
  if (fields.Count() <= 0) return;
  do {
    action(*fields.Current());
  } while (fields.Next());
}

/// The text's alternative 0 becomes the text.
void SetLabel(lm_ref doc, memory_ref subref, const shell::UnicodeString& text) {
  eqSetSubrefText(doc, subref, 0, reinterpret_cast<const uint16_t*>(text.Chars()), text.Length(), 0);
}

/// The resource manager of the database the text belongs to; empty when it
/// belongs to none.
CArxCountedRef<model::MResourceManager> ManagerOf(const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) return CArxCountedRef<model::MResourceManager>();
  return model::GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(text->GetDatabase()));
}

/// Empties the current variable context when it goes.
struct CurrentContextScope {
  explicit CurrentContextScope(const VariableContext& context) { SetCurrentVariableContext(context); }
  ~CurrentContextScope() { SetCurrentVariableContext(VariableContext()); }
  CurrentContextScope(const CurrentContextScope&) = delete;
  CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};

}  // namespace

// ---- Date and page fields.

void DateField::Update() {
  if (!GetDoc()) return;
  const shell::UnicodeString text = DateFieldText(shell::CurrentDateText());
  Commit();
  SetLabel(GetDoc(), GetSubref(), text);
}

void PageField::SetNumber(int16_t number, int16_t section) { SetText(PageFieldText(number, section)); }

void PageField::SetText(const shell::UnicodeString& text) {
  if (!GetDoc()) return;
  Commit();
  SetLabel(GetDoc(), GetSubref(), text);
}

// ---- Picture and plot fields.

void ResourceField::GetResourceName(shell::UnicodeString& name) const {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  if (IsTemplate()) {
    const memory_ref text = lmGetSubRefText(nullptr, GetSubref(), 0);
    if (!text) {
      name = shell::UnicodeString();
      return;
    }
    richtext::MemoryLock lock(text);
    name = shell::UnicodeString(lock.As<char16_t>(), GetMemorySize(text));
    return;
  }
  if (GetSubref()) eqEnterSubref(doc, GetSubref());
  {
    model::EmbedNameTable table;
    table.Attach(GetOwner());
    if (index_ < table.Count()) table.GetName(index_, name);
  }
  if (GetSubref()) eqLeaveSubref(doc, GetSubref());
}

void ResourceField::RebuildAs(const shell::UnicodeString& name, bool picture) {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  const memory_ref subref = GetSubref();
  MFormattedText& owner = *GetOwner();
  if (!IsTemplate()) {
    if (subref) eqEnterSubref(doc, subref);
    {
      model::EmbedNameTable table;
      table.Attach(GetOwner());
      if (index_ < table.Count()) table.SetName(index_, name);
    }
    if (subref) eqLeaveSubref(doc, subref);
    return;
  }
  Commit();
  // A plot's rebuild keeps the reader's place in the text.
  const memory_ref saved = picture ? 0 : eqSaveSelectionState(doc);
  eqEnterSubref(doc, subref);
  owner.SelectAll(0);
  if (!picture) owner.SendMessage(kSetStyleMessage, 0, 0);
  eq_object_rec placeholder{};
  placeholder.embed.kind = kPlaceholderKind;
  placeholder.embed.width = 1;
  placeholder.embed.height = 1;
  placeholder.embed.flags = kPlaceholderFlags;
  placeholder.embed.param_1 = picture ? kPictureEmbedCode : kPlotEmbedCode;
  placeholder.embed.text_offset = -1;
  owner.SendMessage(kInsertObjectMessage, picture ? 1 : 0, reinterpret_cast<LPARAM>(&placeholder));
  eqLeaveSubref(doc, subref);
  SetLabel(doc, subref, name);
  eqInvalidateSubrefChain(doc, subref);
  if (saved) eqRestoreSelectionState(doc, saved);
  owner.SendMessage(kRefreshMessage, 0, 0);
}

std::unique_ptr<plot::Plot> FunctionPlotField::LoadPlot() {
  shell::UnicodeString name;
  GetResourceName(name);
  model::GraphicObject object(ManagerOf(GetOwner()), model::MResourceName(name));
  return object.LoadPlot();
}

void FunctionPlotField::StorePlot(plot::Plot& plot) {
  shell::UnicodeString name;
  GetResourceName(name);
  {
    model::GraphicObject object(ManagerOf(GetOwner()), model::MResourceName(name));
    object.StorePlot(plot);
  }
  Commit();
  const lm_ref doc = GetDoc();
  if (doc && GetSubref()) {
    eqInvalidateSubrefChain(doc, GetSubref());
    GetOwner()->SendMessage(kRefreshMessage, 0, 0);
  }
}

void FunctionPlotField::Recompute(const VariableContext& context) {
  std::unique_ptr<plot::Plot> plot = LoadPlot();
  if (!plot) return;
  {
    // Plot texts take the context's values while they are computed again.
    CurrentContextScope current(context);
    if (plot::PlotFrame* frame = plot->GetFrame()) frame->RecomputeFromTexts();
    if (plot::GraphList* graphs = plot->GetGraphList()) {
      for (int32_t slot = 0; slot < kGraphSlots; ++slot) {
        if (plot::PlotItem* graph = graphs->GetGraph(slot)) graph->Refresh();
      }
    }
  }
  StorePlot(*plot);
}

// ---- Collectors and passes.

void CollectDateFields(const CArxCountedRef<MFormattedText>& text, DateFieldList& list) {
  CollectFields(text, kDateTemplate, nullptr, list);
}

void CollectPageFields(const CArxCountedRef<MFormattedText>& text, PageFieldList& list) {
  CollectFields(text, kPageTemplate, nullptr, list);
}

void CollectGraphicFields(const CArxCountedRef<MFormattedText>& text, GraphicFieldList& list) {
  CollectFields(text, kGraphicTemplate, kGraphicEmbedPrefix, list);
}

void CollectFunctionPlotFields(const CArxCountedRef<MFormattedText>& text, FunctionPlotFieldList& list) {
  CollectFields(text, kFunctionPlotTemplate, kPlotEmbedPrefix, list);
}

void CollectVariableFields(const CArxCountedRef<MFormattedText>& text, VariableFieldList& list) {
  CollectFields(text, kVariableTemplate, nullptr, list);
}

void UpdateDateFields(const CArxCountedRef<MFormattedText>& text) {
  DateFieldList list;
  CollectDateFields(text, list);
  ForEachField(list, [](DateField& field) { field.Update(); });
}

void SetPageFields(const CArxCountedRef<MFormattedText>& text, int16_t number, int16_t section) {
  PageFieldList list;
  CollectPageFields(text, list);
  ForEachField(list, [&](PageField& field) { field.SetNumber(number, section); });
}

void ResetPageFields(const CArxCountedRef<MFormattedText>& text) {
  PageFieldList list;
  CollectPageFields(text, list);
  const shell::UnicodeString reset(kResetPageText);
  ForEachField(list, [&](PageField& field) { field.SetText(reset); });
}

void RecomputeFunctionPlotFields(const CArxCountedRef<MFormattedText>& text, const VariableContext& context,
                                 int32_t* count) {
  FunctionPlotFieldList list;
  CollectFunctionPlotFields(text, list);
  if (count) *count = list.Count();
  ForEachField(list, [&](FunctionPlotField& field) { field.Recompute(context); });
}

}  // namespace npoveq::equation

namespace npoveq::equation {

void PreparePageFields(const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) return;
  text->PrepareUndo(model::kUndoInsertObject, 1);
  text->DeleteSelection();
  if (!text->InsertTemplate(kPageTemplate, false)) return;
  text->SendMessage(kRefreshMessage, 0, 0);
  text->MarkChanged();
  ResetPageFields(text);
}

}  // namespace npoveq::equation
