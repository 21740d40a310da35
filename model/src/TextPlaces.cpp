/*
 * Keeps a stored object's reference to a formatted text in step with the text it is given. Load
 * resolves the place's id to an object of the formatted-text class, and MakeIn creates a new text
 * in the owner's database. Store either shares an id, copies contents into the place's own text,
 * or removes the old text, and it marks the owner changed in every case. AnswerField hands the
 * text out as a pointer carrying an added reference.
 */
#include "TextPlaces.h"

#include "StoredFields.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"

namespace npoveq::model::texts {

store::CArxDatabase* DatabaseOf(const store::CArxPersist& object) {
  return dynamic_cast<store::CArxDatabase*>(object.GetDatabase());
}

CArxCountedRef<MFormattedText> Load(store::CArxObjectRef& place) {
  // An id of 0 means no text, answered without asking the store.
  if (place.GetID() == 0) return CArxCountedRef<MFormattedText>();
  return fields::LoadReference<MFormattedText>(place, kFormattedTextClass);
}

CArxCountedRef<MFormattedText> MakeIn(store::CArxPersist& owner, store::CArxObjectRef& place) {
  store::CArxDatabase* database = DatabaseOf(owner);
  // Fails with the out-of-memory code.
  if (!database) store::ArxFail(store::kArxOutOfMemory);
  CArxCountedRef<MFormattedText> made(new MFormattedText());
  // The counted pointer holds it from here; the creation reference goes.
  made->RemoveReference();
  database->AddObject(*made);
  place.SetID(made->GetID());
  return made;
}

void Store(store::CArxPersist& owner, store::CArxObjectRef& place,
           const CArxCountedRef<MFormattedText>& text) {
  if (text.IsSet() && text->GetID() != 0) {
    place.SetID(text->GetID());
  } else if (text.IsSet()) {
    CArxCountedRef<MFormattedText> target = Load(place);
    if (target.IsNull()) target = MakeIn(owner, place);
    // The store's copy would take the other object's id as well; only the
    // contents come along.
    target->CopyFrom(text);
  } else if (place.GetID() != 0) {
    CArxCountedRef<MFormattedText> old = Load(place);
    store::CArxDatabase* database = DatabaseOf(owner);
    // Removed only when the loaded text is still in the database (nonzero mark).
    if (old.IsSet() && database && old->GetMark() != 0) database->RemoveObject(*old);
    place.SetID(0);
  }
  owner.SetDirty(store::kArxChanged);
}

void AnswerField(const CArxCountedRef<MFormattedText>& text, int32_t type, void* value, int32_t capacity) {
  // Types other than pointer fail before any reference is added.
  if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
  MFormattedText* object = text.Get();
  // The added reference is the caller's; a null text answers a null pointer and adds none.
  if (object) object->AddReference();
  const void* pointer = object;
  store::CArxPersist::ConvertValue(store::kArxTypePointer, &pointer, type, value, capacity);
}

}  // namespace npoveq::model::texts
